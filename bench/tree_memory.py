#!/usr/bin/python3
"""Peak memory of kestrin-convert -r on a tree of 10,000 and one of 300,000 PMP files, one and
eight at a time: the walk goes as it lists, so the larger tree should take about the same. Then
the same files named one by one through --files-from, as `find -print0` gives them, into a
fresh tree and over the outputs already there: what the run keeps of each name is 8 bytes of
memory, the rest in a scratch file."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HEADER_SIZE = 124
PER_FOLDER = 1000  # a camera card's folder holds up to a few thousand pictures


def make_tree(root, count):
    """`count` small PMP files, PER_FOLDER to a folder, two folder levels deep."""
    header = bytearray(HEADER_SIZE)
    header[76:82] = header[84:90] = bytes([98, 7, 14, 10, 30, 0])
    data = bytes(header) + b"\xff\xd8" + bytes(range(256)) * 2 + b"\xff\xd9"
    for i in range(count):
        folder = os.path.join(root, "%03dMSDCF" % (i // (PER_FOLDER * 10)), "%05d" % (i // PER_FOLDER))
        if i % PER_FOLDER == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, "DSC%06d.PMP" % i), "wb") as f:
            f.write(data)


def peak_kib(command):
    """Peak resident set size in KiB as GNU time reports it, and the wall time."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("bench: %s failed: %s" % (" ".join(command), done.stderr.decode(errors="replace")))
        return int(report.read().split()[-1]), wall


def remove_outputs(tree):
    for folder, _, names in os.walk(tree):
        for name in names:
            if name.endswith(".jpg"):
                os.unlink(os.path.join(folder, name))


def names_list(tree, path):
    with open(path, "wb") as listing:
        for folder, _, names in os.walk(tree):
            for name in sorted(names):
                if name.endswith(".PMP"):
                    listing.write(os.fsencode(os.path.join(folder, name)) + b"\0")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the kestrin-convert to measure")
    parser.add_argument("--sizes", type=int, nargs="*", default=[10_000, 300_000])
    parser.add_argument("--jobs", type=int, nargs="*", default=[1, 8])
    args = parser.parse_args()
    program = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="kestrin-tree-")
    rows = []
    named = []
    try:
        idle, _ = peak_kib([program, "--version"])
        for size in args.sizes:
            tree = os.path.join(work, "tree%d" % size)
            print("Generating %d PMP files in %s ..." % (size, tree), flush=True)
            make_tree(tree, size)
            for jobs in args.jobs:
                print("kestrin-convert -r -j %d on %d files ..." % (jobs, size), flush=True)
                kib, wall = peak_kib([program, "-r", "-j", str(jobs), tree])
                rows.append((size, jobs, kib, wall))
            listing = os.path.join(work, "names%d" % size)
            names_list(tree, listing)
            remove_outputs(tree)
            for when in ("fresh", "replacing"):
                print("kestrin-convert -0 --files-from on %d names, %s ..." % (size, when), flush=True)
                kib, wall = peak_kib([program, "-0", "--files-from=" + listing])
                named.append((size, when, kib, wall))
            shutil.rmtree(tree)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print()
    print("%d files a folder; the second run of each tree replaces the first run's outputs; %s"
          % (PER_FOLDER, time.strftime("%Y-%m-%d", time.gmtime())))
    print()
    print("| %-10s | %-4s | %14s | %8s |" % ("files", "-j", "peak RSS (MiB)", "wall (s)"))
    print("|%s|%s|%s|%s|" % ("-" * 12, "-" * 6, "-" * 16, "-" * 10))
    for size, jobs, kib, wall in rows:
        print("| %10d | %4d | %14.2f | %8.1f |" % (size, jobs, kib / 1024, wall))
    print()
    print("kestrin-convert --version alone: peak RSS %.2f MiB" % (idle / 1024))
    smallest, largest = min(args.sizes), max(args.sizes)
    for jobs in args.jobs:
        small = next(k for s, j, k, _ in rows if s == smallest and j == jobs)
        large = next(k for s, j, k, _ in rows if s == largest and j == jobs)
        print("Target, %d files within twice the memory of %d, -j %d: %.2fx (%s)"
              % (largest, smallest, jobs, large / small, "met" if large <= 2 * small else "NOT met"))
    most = max(kib for _, _, kib, _ in rows)
    print("Target, at most 8 MiB on any tree: %.2f MiB at most (%s)"
          % (most / 1024, "met" if most <= 8 * 1024 else "NOT met"))
    print()
    print("| %-10s | %-9s | %14s | %8s |" % ("names", "outputs", "peak RSS (MiB)", "wall (s)"))
    print("|%s|%s|%s|%s|" % ("-" * 12, "-" * 11, "-" * 16, "-" * 10))
    for size, when, kib, wall in named:
        print("| %10d | %-9s | %14.2f | %8.1f |" % (size, when, kib / 1024, wall))
    for when in ("fresh", "replacing"):
        kib = next(k for s, w, k, _ in named if s == max(args.sizes) and w == when)
        print("Target, %d names through --files-from, %s outputs, at most 8 MiB: %.2f MiB (%s)"
              % (max(args.sizes), when, kib / 1024, "met" if kib <= 8 * 1024 else "NOT met"))


if __name__ == "__main__":
    main()
