#!/usr/bin/python3
"""How the file system's own work of making new files in one folder and naming them scales with
processes, without kestrin-convert: 1,200 files of one byte, made unnamed (O_TMPFILE) and named by
linkat through /proc/self/fd, as kestrin-convert makes its outputs, and, for comparison, made
exclusively under their names, as cp makes its copies. Where four processes take longer than one,
more workers cannot give the outputs of one folder their files and names any sooner."""
import argparse
import os
import sys
import struct
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402

FILES = 1200
RUNS = 5


def make_unnamed(folder, name):
    """A file of one byte made unnamed in the held folder, then given its name."""
    fd = os.open(".", os.O_TMPFILE | os.O_WRONLY, 0o644, dir_fd=folder)
    try:
        os.write(fd, b"x")
        # With a folder handle this is linkat, which follows the link to the open file.
        os.link("/proc/self/fd/%d" % fd, name, dst_dir_fd=folder, follow_symlinks=True)
    finally:
        os.close(fd)


def make_named(folder, name):
    """A file of one byte made exclusively under its name in the held folder."""
    fd = os.open(name, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644, dir_fd=folder)
    try:
        os.write(fd, b"x")
    finally:
        os.close(fd)


def timed_processes(root, make, processes):
    """Seconds for `processes` processes to make FILES files between them in a fresh folder,
    from their common start to the last one's end. Processes, not threads: Python's threads would
    take turns, and the file system's own locks are what is measured."""
    folder = tempfile.mkdtemp(prefix="scaling-", dir=root)
    share = FILES // processes
    go_read, go_write = os.pipe()
    ready_read, ready_write = os.pipe()
    ends_read, ends_write = os.pipe()
    children = []
    for index in range(processes):
        child = os.fork()
        if child == 0:
            status = 1
            try:
                held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
                os.write(ready_write, b"r")
                os.read(go_read, 1)
                for i in range(share):
                    make(held, "f%d_%d" % (index, i))
                os.write(ends_write, struct.pack("d", time.perf_counter()))
                status = 0
            finally:
                os._exit(status)
        children.append(child)
    waiting = 0
    while waiting < processes:
        waiting += len(os.read(ready_read, processes))
    start = time.perf_counter()
    os.write(go_write, b"x" * processes)
    failed = [c for c in children if os.waitstatus_to_exitcode(os.waitpid(c, 0)[1]) != 0]
    os.close(ends_write)
    ends = struct.unpack("%dd" % (processes - len(failed)), os.read(ends_read, 8 * processes))
    for fd in (go_read, go_write, ready_read, ready_write, ends_read):
        os.close(fd)
    made = len(os.listdir(folder))
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.rmdir(folder)
    if failed or made != share * processes:
        sys.exit("%d files made in %s, not %d" % (made, root, share * processes))
    return max(ends) - start


def measure(title, root):
    rows = []
    for label, make in (("unnamed, then linkat", make_unnamed),
                        ("under its name, O_EXCL", make_named)):
        best = {n: min(timed_processes(root, make, n) for _ in range(RUNS)) for n in (1, 4)}
        rows.append((label, "%.1f" % (best[1] * 1000), "%.1f" % (best[4] * 1000),
                     "%.2f" % (best[4] / best[1])))
    print("\n%s: %d files of one byte in one folder, best of %d runs\n" % (title, FILES, RUNS))
    bench.print_table(["files made", "1 process (ms)", "4 processes (ms)", "4 / 1"], rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--memory", default="/dev/shm", help="a folder on a tmpfs")
    parser.add_argument("--disk", default="/var/tmp", help="a folder on the disk")
    args = parser.parse_args()
    measure("On the tmpfs (%s)" % args.memory, args.memory)
    measure("On the disk (%s, %s)" % (args.disk, bench.file_system(args.disk)[1]), args.disk)
    with bench.loop_xfs(args.disk) as (point, why):
        if why:
            print("\nNo XFS figures: %s" % why)
        else:
            measure("On XFS in an image on a loop device", point)


if __name__ == "__main__":
    main()
