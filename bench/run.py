#!/usr/bin/python3
"""Times kestrin-convert against cp -r, a tail loop and exiftool on one generated batch of PMP files."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER_SIZE = 124


def make_batch(folder, count, seed):
    """Camera-sized PMP files: a header with real dates, then a JPEG start marker and noise."""
    rng = random.Random(seed)
    os.makedirs(folder)
    largest = 0
    for i in range(count):
        header = bytearray(rng.randbytes(HEADER_SIZE))
        month, day = rng.randint(1, 12), rng.randint(1, 28)
        header[76:82] = bytes([rng.randint(97, 99), month, day, rng.randint(0, 23), rng.randint(0, 59), 0])
        header[84:90] = header[76:82]
        size = rng.randint(40 * 1024, 200 * 1024)
        body = b"\xff\xd8" + rng.randbytes(size - HEADER_SIZE - 4) + b"\xff\xd9"
        with open(os.path.join(folder, "DSC%05d.PMP" % i), "wb") as f:
            f.write(bytes(header) + body)
        largest = max(largest, size)
    return largest


def remove_outputs(batch, copy):
    for name in os.listdir(batch):
        if not name.endswith(".PMP"):
            os.remove(os.path.join(batch, name))
    shutil.rmtree(copy, ignore_errors=True)


def count_outputs(batch, copy):
    written = sum(1 for name in os.listdir(batch) if not name.endswith(".PMP"))
    return written + (len(os.listdir(copy)) if os.path.isdir(copy) else 0)


def timed(command, scratch):
    """Wall seconds (from here, so no rounding), peak resident KiB (from GNU time), and what it printed."""
    memory_file, output_file = scratch + ".memory", scratch + ".output"
    start = time.perf_counter()
    with open(output_file, "wb") as output:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_file] + command,
                       stdout=output, stderr=subprocess.STDOUT, check=False)
    wall = time.perf_counter() - start
    with open(memory_file) as f:
        peak_kib = int(f.read().split()[-1])
    with open(output_file, "rb") as f:
        printed = f.read().decode(errors="replace")
    return wall, peak_kib, printed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the kestrin-convert to measure")
    parser.add_argument("--files", type=int, default=1200)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jobs", type=int, nargs="*", default=[2, 4, 8])
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    for tool in ("exiftool", "cp", "tail"):
        if not shutil.which(tool):
            sys.exit("bench: %s is missing (run ./setup.sh)" % tool)

    work = tempfile.mkdtemp(prefix="kestrin-bench-")
    try:
        batch = os.path.join(work, "100MSDCF")
        copy = os.path.join(work, "copy")
        scratch = os.path.join(work, "scratch")
        print("Generating %d PMP files in %s ..." % (args.files, batch), flush=True)
        largest = make_batch(batch, args.files, seed=1)
        total = sum(os.path.getsize(os.path.join(batch, n)) for n in os.listdir(batch))

        tools = [("kestrin-convert", [program, "-r", batch])]
        tools += [("kestrin-convert -j %d" % j, [program, "-r", "-j", str(j), batch]) for j in args.jobs]
        tools += [
            ("cp -r", ["cp", "-r", batch, copy]),
            ("tail -c +125 loop", ["bash", "-c", 'for f in "$1"/*.PMP; do tail -c +125 "$f" > "${f%.*}.jpg"; done',
                                   "loop", batch]),
            ("exiftool -JpgFromRaw", ["exiftool", "-b", "-JpgFromRaw", "-w", "%d%f.jpg", "-ext", "PMP", batch]),
        ]
        # Warm cache: every tool reads the same files from memory, none from the disk.
        subprocess.run(["cat"] + [os.path.join(batch, n) for n in sorted(os.listdir(batch))],
                       stdout=subprocess.DEVNULL, check=True)
        walls = {name: [] for name, _ in tools}
        peaks = {name: 0 for name, _ in tools}
        outputs, printed = {}, {}
        for run in range(args.runs):
            print("Run %d of %d ..." % (run + 1, args.runs), flush=True)
            # Interleaved, so that a slow moment of the machine does not fall on one tool only.
            for name, command in tools:
                remove_outputs(batch, copy)
                os.sync()  # the last tool's writes are not left for this one to flush
                wall, peak, printed[name] = timed(command, scratch)
                walls[name].append(wall)
                peaks[name] = max(peaks[name], peak)
                outputs[name] = count_outputs(batch, copy)
        remove_outputs(batch, copy)
        _, idle_peak, _ = timed([program, "--version"], scratch)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    base = statistics.median(walls["kestrin-convert"])
    print()
    print("%d files, %.1f MiB, %d to %d KiB each (largest %.1f KiB); warm cache; median of %d runs;"
          % (args.files, total / 2**20, 40, 200, largest / 1024, args.runs))
    print("%d cores, %s" % (os.cpu_count(), time.strftime("%Y-%m-%d", time.gmtime())))
    print()
    print("| %-22s | %8s | %13s | %17s | %14s | %7s |"
          % ("command", "wall (s)", "fastest-slowest", "x kestrin-convert", "peak RSS (MiB)", "outputs"))
    print("|%s|%s|%s|%s|%s|%s|" % ("-" * 24, "-" * 10, "-" * 17, "-" * 19, "-" * 16, "-" * 9))
    for name, _ in tools:
        wall = statistics.median(walls[name])
        print("| %-22s | %8.3f | %7.3f-%-7.3f | %17.2f | %14.2f | %7d |"
              % (name, wall, min(walls[name]), max(walls[name]), wall / base, peaks[name] / 1024, outputs[name]))
    print()
    print("kestrin-convert --version alone (libraries, no work): peak RSS %.2f MiB" % (idle_peak / 1024))
    print("exiftool said: " + " / ".join(line.strip() for line in printed["exiftool -JpgFromRaw"].splitlines()[-3:]))

    floor = statistics.median(walls["cp -r"])
    exiftool = statistics.median(walls["exiftool -JpgFromRaw"])
    best = min((statistics.median(walls[n]), n) for n, _ in tools if n.startswith("kestrin"))
    limit_kib = largest / 1024 + 2048
    print()
    print("Targets:")
    print("  within 1.5x of cp -r:       kestrin-convert %.2fx, %s %.2fx" % (base / floor, best[1], best[0] / floor))
    print("  >= 15x faster than exiftool: kestrin-convert %.1fx, %s %.1fx" % (exiftool / base, best[1], exiftool / best[0]))
    print("  peak RSS <= largest file + 2 MiB (%.2f MiB): kestrin-convert %.2f MiB, %.2f MiB above --version alone"
          % (limit_kib / 1024, peaks["kestrin-convert"] / 1024, (peaks["kestrin-convert"] - idle_peak) / 1024))
    for j in args.jobs:
        name = "kestrin-convert -j %d" % j
        print("  %s: %.2f MiB above --version alone, %.2f MiB per worker"
              % (name, (peaks[name] - idle_peak) / 1024, (peaks[name] - idle_peak) / 1024 / j))


if __name__ == "__main__":
    main()
