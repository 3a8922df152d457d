#!/usr/bin/python3
"""Times kestrin-convert against cp -r, a tail loop and exiftool on one generated batch of PMP
files, on a tmpfs, on the disk and on XFS in a loop-mounted image; one big file against cp and
a sync on the tmpfs and the disk; measures its peak memory for single large files and counts
its system calls per file against cp -r."""
import argparse
import contextlib
import ctypes
import os
import random
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import pmp_fixtures as pmp  # noqa: E402

HEADER_SIZE = pmp.HEADER_SIZE
MIB = 2**20
MEMORY_LIMIT_KIB = 8 * 1024
SYSCALL_LIMIT = 15
XFS_IMAGE_BYTES = 2 * 2**30
LIBC = ctypes.CDLL(None, use_errno=True)
NOT_DISKS = {"tmpfs", "ramfs", "overlay", "devtmpfs", "squashfs", "fuse.sshfs", "nfs", "nfs4"}


def jpeg_body(size, rng):
    """A JPEG stream as a camera lays it out: markers up to the start of scan (exiftool takes a
    PMP body for JPEG only when it opens with SOI and DQT), then noise free of 0xFF, then EOI."""
    markers = (b"\xff\xd8"
               + b"\xff\xdb\x00\x43\x00" + bytes(rng.randint(1, 40) for _ in range(64))
               + b"\xff\xc0\x00\x11\x08" + struct.pack(">HH", 480, 640)
               + b"\x03\x01\x21\x00\x02\x11\x01\x03\x11\x01"
               + b"\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    noise = rng.randbytes(size - len(markers) - 2).replace(b"\xff", b"\xfe")
    return markers + noise + b"\xff\xd9"


def make_batch(folder, count, seed, sizes=(40 * 1024, 200 * 1024)):
    """PMP files, camera-sized (40 to 200 KiB) unless `sizes` says otherwise, with real dates and
    the body's place and length in the header; returns their names."""
    rng = random.Random(seed)
    os.makedirs(folder)
    names = []
    for i in range(count):
        size = rng.randint(*sizes)
        body = jpeg_body(size - HEADER_SIZE, rng)
        taken = (rng.randint(97, 99), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
                 rng.randint(0, 59), rng.randint(0, 59))
        header = pmp.make_header(taken, taken, seed=rng.getrandbits(32), body_length=len(body))
        names.append("DSC%05d.PMP" % i)
        pmp.write(os.path.join(folder, names[-1]), header + body)
    return names


def file_system(path):
    """(mount point, type, device) of the file system that holds path, from the mount table."""
    path = os.path.realpath(path)
    best = ("/", "?", "?")
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            point = fields[4].replace("\\040", " ")
            kind, device = fields[fields.index("-") + 1:][:2]
            inside = path == point or path.startswith(point.rstrip("/") + "/")
            if inside and len(point) >= len(best[0]):
                best = (point, kind, device)
    return best


def syncfs(folder):
    """Flushes the one file system that holds folder: sync would also wait for whatever else the
    shared machine is writing, and for the disk under a loop image twice."""
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if LIBC.syncfs(fd) != 0:
            raise OSError(ctypes.get_errno(), "syncfs", folder)
    finally:
        os.close(fd)


def timed(command, scratch, sync=None):
    """Wall seconds (from here, so no rounding; up to the end of a syncfs of the folder `sync`
    when given), CPU seconds and peak resident KiB of the command (from GNU time), and what it
    printed."""
    usage_file, output_file = scratch + ".usage", scratch + ".output"
    start = time.perf_counter()
    with open(output_file, "wb") as output:
        subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", usage_file] + command,
                       stdout=output, stderr=subprocess.STDOUT, check=False)
    if sync:
        syncfs(sync)
    wall = time.perf_counter() - start
    with open(usage_file) as f:
        peak_kib, user, system = f.read().split()[-3:]
    with open(output_file, "rb") as f:
        printed = f.read().decode(errors="replace")
    os.remove(usage_file)
    os.remove(output_file)
    return wall, float(user) + float(system), int(peak_kib), printed


def print_table(headings, rows):
    """A Markdown table, as the README holds it: text to the left, figures to the right."""
    widths = [max(len(str(cell)) for cell in column) for column in zip(headings, *rows)]

    def line(cells):
        aligned = (str(c).ljust(w) if i == 0 else str(c).rjust(w)
                   for i, (c, w) in enumerate(zip(cells, widths)))
        return "| " + " | ".join(aligned) + " |"

    print(line(headings))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for row in rows:
        print(line(row))


class Batch:
    """The generated folder, its copy's place, and the commands compared on it."""

    def __init__(self, root, program, count, jobs, copy_options=(), others=True):
        self.folder = os.path.join(root, "100MSDCF")
        self.copy = os.path.join(root, "copy")
        self.scratch = os.path.join(root, "scratch")
        self.names = make_batch(self.folder, count, seed=1)
        self.sizes = {n: os.path.getsize(os.path.join(self.folder, n)) for n in self.names}
        folder, copy = self.folder, self.copy

        def beside(name):
            return os.path.join(folder, name[:-4] + ".jpg")

        def copied(name):
            return os.path.join(copy, name)

        tail_loop = 'for f in "$1"/*.PMP; do tail -c +125 "$f" > "${f%.*}.jpg"; done'
        # name, command, where each output lands, its size less the input's
        self.tools = [("kestrin-convert", [program, "-r", folder], beside, 6)]
        self.tools += [("kestrin-convert -j %d" % j, [program, "-r", "-j", str(j), folder],
                        beside, 6) for j in jobs]
        self.copy_name = " ".join(("cp", "-r") + tuple(copy_options))
        self.tools += [(self.copy_name, ["cp", "-r", *copy_options, folder, copy], copied, 0)]
        if others:
            self.tools += [
                ("tail -c +125 loop", ["bash", "-c", tail_loop, "loop", folder], beside,
                 -HEADER_SIZE),
                ("exiftool -JpgFromRaw",
                 ["exiftool", "-b", "-JpgFromRaw", "-w", "%d%f.jpg", "-ext", "PMP", folder],
                 beside, -HEADER_SIZE),
            ]

    def remove_outputs(self):
        for name in os.listdir(self.folder):
            if not name.endswith(".PMP"):
                os.remove(os.path.join(self.folder, name))
        shutil.rmtree(self.copy, ignore_errors=True)

    def count_outputs(self, where, delta):
        """Outputs of the size the command must write, and any other file left in the folder."""
        right = sum(1 for n in self.names if os.path.isfile(where(n))
                    and os.path.getsize(where(n)) == self.sizes[n] + delta)
        stray = sum(1 for n in os.listdir(self.folder) if not n.endswith((".PMP", ".jpg")))
        return right, stray


def check_exiftool_reads(batch):
    """The peer must really extract: exiftool has to take the file as PMP with its JPEG inside."""
    name = batch.names[0]
    done = subprocess.run(["exiftool", "-s3", "-FileType", "-JpgFromRawStart", "-JpgFromRawLength",
                           "-DateTimeOriginal", os.path.join(batch.folder, name)],
                          capture_output=True, text=True, check=False)
    fields = done.stdout.split("\n")
    if len(fields) < 4 or fields[0] != "PMP" or fields[2] != str(batch.sizes[name] - HEADER_SIZE):
        sys.exit("bench: exiftool does not read %s as PMP with its JPEG: %r" % (name, done.stdout))
    return "exiftool reads %s as %s, JpgFromRaw at %s, %s bytes, taken %s" % (name, *fields[:4])


def measure_speed(batch, runs, sync):
    walls = {name: [] for name, *_ in batch.tools}
    cpus = {name: [] for name, *_ in batch.tools}
    peaks = {name: 0 for name, *_ in batch.tools}
    outputs, printed = {}, {}
    for run in range(runs):
        print("  run %d of %d ..." % (run + 1, runs), flush=True)
        # Interleaved, each run starting one tool further on, so that neither a slow moment of
        # the machine nor a place in the order falls on one tool only.
        shift = run % len(batch.tools)
        for name, command, where, delta in batch.tools[shift:] + batch.tools[:shift]:
            batch.remove_outputs()
            os.sync()  # the last tool's writes and the removals are not left for this one
            wall, cpu, peak, printed[name] = timed(command, batch.scratch,
                                                   batch.folder if sync else None)
            walls[name].append(wall)
            cpus[name].append(cpu)
            peaks[name] = max(peaks[name], peak)
            right, stray = batch.count_outputs(where, delta)
            fewest, most = outputs.get(name, (right, stray))
            outputs[name] = (min(fewest, right), max(most, stray))
    batch.remove_outputs()
    return {"walls": walls, "cpus": cpus, "peaks": peaks, "outputs": outputs, "printed": printed}


def print_speed(title, batch, speed, pick, pick_name):
    walls = speed["walls"]
    base = pick(walls["kestrin-convert"])
    rows = []
    for name, *_ in batch.tools:
        right, stray = speed["outputs"][name]
        rows.append((name, "%.3f" % pick(walls[name]),
                     "%.3f-%.3f" % (min(walls[name]), max(walls[name])),
                     "%.2f" % (pick(walls[name]) / base), "%.2f" % pick(speed["cpus"][name]),
                     "%.2f" % (speed["peaks"][name] / 1024),
                     "%d" % right if not stray else "%d, %d other" % (right, stray)))
    print()
    print(title)
    print()
    print_table(("command", "wall (s)", "fastest-slowest", "x kestrin-convert", "cpu (s)",
                 "peak RSS (MiB)", "outputs"), rows)
    print("(wall and cpu (user + system) of the %s; outputs: files of the right size, fewest over"
          " the runs)" % pick_name)


def ratios(walls, name, peer):
    """kestrin's time over the peer's, within each run."""
    return [k / p for k, p in zip(walls[name], walls[peer])]


def median_range(values):
    return "%.2fx (runs %.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def ratio_target(what, walls, name, peer, limit, strictly=False):
    """Judged on each command's best of the interleaved runs: the best of the ratios within a
    run would let one slow run of the peer decide. Those ratios' median and spread go beside."""
    best = min(walls[name]) / min(walls[peer])
    met = best < limit if strictly else best <= limit
    return "%s: best runs %.2fx (within a run %s); target %s %.2fx: %s" % (
        what, best, median_range(ratios(walls, name, peer)), "below" if strictly else "at most",
        limit, verdict(met))


def verdict(met):
    return "met" if met else "NOT met"


def strace_summary(command, trace, wall=False):
    """System calls of the command and its children from strace's summary: by name, the number
    of calls and the seconds spent in them (wall-clock with `wall`, else system time)."""
    subprocess.run(["strace", "-f", "-c", "-o", trace] + (["-w"] if wall else []) + command,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    found = {}
    with open(trace) as f:
        for line in f:
            fields = line.split()
            if len(fields) in (5, 6) and fields[3].isdigit() and fields[-1] != "total":
                found[fields[-1]] = (int(fields[3]), float(fields[1]))
    os.remove(trace)
    return found


def whole_calls(trace):
    """The lines of a strace -f file with each call that another thread split in two joined."""
    pending = {}
    with open(trace) as f:
        for line in f:
            pid, _, text = line.rstrip().partition(" ")
            text = text.lstrip()
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")]
                continue
            resumed = re.match(r"<\.\.\. \w+ resumed>(.*)", text)
            yield pending.pop(pid, "") + resumed.group(1) if resumed else text


def flush_split(program, batch):
    """Calls and seconds of fsync on outputs and on their folder, and of syncfs, each call timed
    by strace -T."""
    trace = batch.scratch + ".flushes"
    subprocess.run(["strace", "-f", "-T", "-e", "trace=openat,fsync,syncfs", "-o", trace,
                    program, "-r", batch.folder],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    folders = set()
    split = {"output": [0, 0.0], "folder": [0, 0.0], "file system (syncfs)": [0, 0.0]}
    for line in whole_calls(trace):
        opened = re.search(r"openat\(.*\) += (\d+)", line)
        if opened:
            fd = int(opened.group(1))
            (folders.add if "O_DIRECTORY" in line else folders.discard)(fd)
        flushed = re.search(r"^(f?sync(?:fs)?)\((\d+)\s*\) += 0 <([\d.]+)>", line)
        if flushed:
            if flushed.group(1) == "syncfs":
                kind = split["file system (syncfs)"]
            else:
                kind = split["folder" if int(flushed.group(2)) in folders else "output"]
            kind[0] += 1
            kind[1] += float(flushed.group(3))
    os.remove(trace)
    return split


def time_in_syscalls(program, batch):
    """Where a traced run of kestrin-convert spends its time on the disk, flushes included."""
    batch.remove_outputs()
    os.sync()
    start = time.perf_counter()
    found = strace_summary([program, "-r", batch.folder], batch.scratch + ".trace", wall=True)
    traced = time.perf_counter() - start
    batch.remove_outputs()
    os.sync()
    split = flush_split(program, batch)
    batch.remove_outputs()
    return traced, found, split


def print_time_in_syscalls(traced, found, split):
    print()
    print("Where kestrin-convert's time goes on the disk: one run under strace -f -c -w, %.3f s"
          " traced, no sync after it" % traced)
    print()
    # futex is the threads waiting for one another, summed over threads: not work of its own.
    waits = found.pop("futex", (0, 0.0))
    rows = [(name, calls, "%.3f" % seconds, "%.0f" % (seconds / calls * 1e6),
             "%.0f%%" % (seconds / traced * 100))
            for name, (calls, seconds) in sorted(found.items(), key=lambda item: -item[1][1])[:8]]
    print_table(("system call", "calls", "seconds", "us per call", "of the traced run"), rows)
    print("futex (a thread waiting for another, summed over the threads): %d calls, %.3f s"
          % waits)
    print("Flushes in another traced run (strace -T): " + "; ".join(
        "on the %s %d calls, %.3f s (%.0f us each)" % (kind, calls, seconds,
                                                       seconds / max(calls, 1) * 1e6)
        for kind, (calls, seconds) in split.items()))


def memory_input(folder, mib, sparse):
    """A single PMP file of real random bytes, or a sparse one whose body is a hole."""
    path = os.path.join(folder, "%s%dM.PMP" % ("SPARSE" if sparse else "REAL", mib))
    size = mib * MIB
    with open(path, "wb") as f:
        f.write(pmp.make_header(body_length=size - HEADER_SIZE) + b"\xff\xd8\xff\xdb")
        if sparse:
            f.truncate(size - 2)
            f.seek(size - 2)
            f.write(b"\xff\xd9")
            return path
        left = size - HEADER_SIZE - 4
        while left > 0:
            piece = os.urandom(min(left, 8 * MIB))
            f.write(piece)
            left -= len(piece)
    return path


def measure_memory(program, folder, sizes_mib, sparse_mib, scratch):
    """Rows of (input, bytes, peak KiB or None when skipped, output right, wall or why not)."""
    rows = []
    inputs = [(mib, False) for mib in sizes_mib] + ([(sparse_mib, True)] if sparse_mib else [])
    for mib, sparse in inputs:
        kind = "%d MiB, %s" % (mib, "sparse" if sparse else "real bytes")
        # The output is written out in full, the hole's zeros too.
        needed = (1 if sparse else 2) * mib * MIB
        room = os.statvfs(folder)
        free = room.f_bavail * room.f_frsize
        if free < needed + 64 * MIB:
            rows.append((kind, mib * MIB, None, False, "skipped: %d MiB free" % (free // MIB)))
            continue
        path = memory_input(folder, mib, sparse)
        wall, _, peak, _ = timed([program, path], scratch)
        output = path[:-4] + ".jpg"
        written = os.path.getsize(output) if os.path.exists(output) else -1
        rows.append((kind, mib * MIB, peak, written == mib * MIB + 6, "%.3f" % wall))
        os.remove(path)
        if os.path.exists(output):
            os.remove(output)
    return rows


def measure_big_file(program, folder, gib, runs):
    """Walls of converting one file of `gib` GiB against cp of it, each up to the end of a
    syncfs of its folder, interleaved; and whether every output was right."""
    path = memory_input(folder, gib * 1024, sparse=False)
    output, copy = path[:-4] + ".jpg", path[:-4] + ".copy"
    commands = [("kestrin-convert", [program, path]), ("cp", ["cp", path, copy])]
    walls = {name: [] for name, _ in commands}
    right = True
    scratch = os.path.join(folder, "big")
    try:
        for run in range(runs):
            print("  run %d of %d ..." % (run + 1, runs), flush=True)
            for name, command in commands[run % 2:] + commands[:run % 2]:
                for old in (output, copy):
                    if os.path.exists(old):
                        os.remove(old)
                syncfs(folder)
                wall, _, _, _ = timed(command, scratch, sync=folder)
                walls[name].append(wall)
                if name == "kestrin-convert":
                    right = (right and os.path.exists(output)
                             and os.path.getsize(output) == gib * 2**30 + 6)
    finally:
        for made in (path, output, copy):
            if os.path.exists(made):
                os.remove(made)
    return walls, right


def measure_syscalls(program, root, per):
    """Per converted file: the calls for 2N files less those for N, so start-up cancels out."""
    found = {}
    for label, make_command in (
            ("kestrin-convert", lambda folder: [program, "-r", folder]),
            ("cp -r", lambda folder: ["cp", "-r", folder, folder + ".copy"])):
        counts = []
        for count in (per, 2 * per):
            folder = os.path.join(root, "%s-%d" % (label.split()[0], count))
            make_batch(folder, count, seed=2)
            summary = strace_summary(make_command(folder), os.path.join(root, "trace"))
            counts.append({name: calls for name, (calls, _) in summary.items()})
        found[label] = {name: (counts[1].get(name, 0) - counts[0].get(name, 0)) / per
                        for name in set(counts[0]) | set(counts[1])}
    return found


def one_file_trace(program, root):
    """The calls kestrin-convert makes for one file, in order, from opening it to the end."""
    folder = os.path.join(root, "one")
    names = make_batch(folder, 1, seed=3)
    trace = os.path.join(root, "one.trace")
    subprocess.run(["strace", "-f", "-s", "0", "-o", trace, program, os.path.join(folder, names[0])],
                   stdout=subprocess.DEVNULL, check=True)
    with open(trace) as f:
        lines = [re.sub(r"^\d+\s+", "", line.rstrip()) for line in f]
    start = next(i for i, line in enumerate(lines)
                 if names[0] in line and line.startswith("openat"))
    return [line.replace(root, "...") for line in lines[start:]
            if not line.startswith(("exit", "+++"))]


def print_syscalls(per_file, per, trace):
    print()
    print("System calls per converted file (strace -f -c of %d files less that of %d, so that"
          " start-up cancels out)" % (2 * per, per))
    print()
    ours, theirs = per_file["kestrin-convert"], per_file["cp -r"]
    names = sorted((n for n in set(ours) | set(theirs) if ours.get(n) or theirs.get(n)),
                   key=lambda n: (-ours.get(n, 0), -theirs.get(n, 0), n))
    rows = [(n, "%.2f" % ours.get(n, 0), "%.2f" % theirs.get(n, 0)) for n in names]
    rows.append(("all", "%.2f" % sum(ours.values()), "%.2f" % sum(theirs.values())))
    print_table(("system call", "kestrin-convert", "cp -r"), rows)
    print()
    print("kestrin-convert on one file, from opening it (strace):")
    for line in trace:
        print("  " + line)


@contextlib.contextmanager
def loop_xfs(parent):
    """A fresh XFS in a sparse image file in parent, loop-mounted in a folder beside it: yields
    (mount point, None), or (None, why not) where it cannot be made. Unmounted and removed after,
    whatever happens inside."""
    why = None
    if os.geteuid() != 0:
        why = "not root"
    elif not shutil.which("mkfs.xfs"):
        why = "mkfs.xfs is missing (xfsprogs)"
    elif subprocess.run(["losetup", "-f"], capture_output=True).returncode != 0:
        why = "no free loop device"
    if why:
        yield None, why
        return
    work = tempfile.mkdtemp(prefix="kestrin-bench-xfs-", dir=parent)
    image, point = os.path.join(work, "xfs.img"), os.path.join(work, "mnt")
    mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(XFS_IMAGE_BYTES)
        os.mkdir(point)
        made = subprocess.run(["mkfs.xfs", "-q", image], capture_output=True, text=True)
        if made.returncode == 0:
            made = subprocess.run(["mount", "-o", "loop", image, point], capture_output=True,
                                  text=True)
        mounted = made.returncode == 0
        if mounted:
            yield point, None
        else:
            yield None, "%s failed: %s" % (made.args[0], made.stderr.strip())
    finally:
        if mounted and subprocess.run(["umount", point]).returncode != 0:
            # Something still holds it: detach it now, the kernel lets go when that ends.
            subprocess.run(["umount", "-l", point], check=False)
        shutil.rmtree(work, ignore_errors=True)


def remove_ending(folder, ending):
    for name in os.listdir(folder):
        if name.endswith(ending):
            os.remove(os.path.join(folder, name))


def measure_restore(program, root, files, runs):
    """--restore -r of a folder of the batch's full conversions against converting the batch,
    each timed to the end of a syncfs of the file system, interleaved; and the syncfs calls of
    one run of each under strace."""
    pmps, outputs = os.path.join(root, "restore-pmp"), os.path.join(root, "restore-jpg")
    make_batch(pmps, files, seed=3)
    subprocess.run([program, "-q", "-r", pmps], check=True)
    os.makedirs(outputs)
    for name in os.listdir(pmps):
        if name.endswith(".jpg"):
            os.rename(os.path.join(pmps, name), os.path.join(outputs, name))
    scratch = os.path.join(root, "restore-scratch")
    commands = {"convert -r": ([program, "-r", pmps], pmps, ".jpg"),
                "--restore -r": ([program, "--restore", "-r", outputs], outputs, ".PMP")}
    walls = {name: [] for name in commands}
    right = {name: True for name in commands}
    for run in range(runs):
        for name, (command, folder, made) in (list(commands.items())[run % 2:]
                                              + list(commands.items())[:run % 2]):
            remove_ending(folder, made)
            os.sync()
            wall, _, _, _ = timed(command, scratch, folder)
            walls[name].append(wall)
            right[name] &= sum(1 for n in os.listdir(folder) if n.endswith(made)) == files
    syncs = {}
    for name, (command, folder, made) in commands.items():
        remove_ending(folder, made)
        found = strace_summary(command, scratch + ".trace")
        syncs[name] = found.get("syncfs", (0, 0.0))[0]
    shutil.rmtree(pmps)
    shutil.rmtree(outputs)
    return walls, syncs, right


def measure_disk(program, root, args, jobs, copy_options=(), others=True):
    """The batch generated on the file system of root, every command timed to the end of a
    syncfs after it; and where a traced one-at-a-time run spends its time there."""
    batch = Batch(root, program, args.files, jobs, copy_options, others)
    speed = measure_speed(batch, args.disk_runs, sync=True)
    return batch, speed, time_in_syscalls(program, batch)


def disk_targets(place, batch, speed):
    walls, peer = speed["walls"], batch.copy_name + " + syncfs"
    one, four = "kestrin-convert", "kestrin-convert -j 4"
    return [
        ratio_target("%s, one at a time, against %s" % (place, peer), walls, one,
                     batch.copy_name, 1.00),
        ratio_target("%s, -j 4 against one at a time" % place, walls, four, one, 1.00,
                     strictly=True),
        ratio_target("%s, -j 4, against %s" % (place, peer), walls, four, batch.copy_name, 0.90),
    ] + ["%s, %s against %s: %s" % (place, name[len(one) + 1:], peer,
                                     median_range(ratios(walls, name, batch.copy_name)))
         for name, *_ in batch.tools if name.startswith(one + " -j") and name != four]


def print_disk(title, batch, speed, disk_time, runs):
    print_speed("%s, warm, each command timed to the end of a syncfs of that file system after"
                " it: best of %d interleaved runs" % (title, runs), batch, speed, min, "best run")
    print_time_in_syscalls(*disk_time)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the kestrin-convert to measure")
    parser.add_argument("--files", type=int, default=1200)
    parser.add_argument("--runs", type=int, default=11, help="interleaved runs on the tmpfs")
    parser.add_argument("--disk-runs", type=int, default=11,
                        help="interleaved runs on the disk and on the XFS image")
    parser.add_argument("--jobs", type=int, nargs="*", default=[2, 4, 8],
                        help="-j values to time besides one at a time (4 always, for its targets)")
    parser.add_argument("--tmpfs", default="/dev/shm", help="a folder on a tmpfs")
    parser.add_argument("--disk", default="/var/tmp",
                        help="a folder on a real disk; the XFS image is made there too")
    parser.add_argument("--no-xfs", action="store_true", help="no XFS image on a loop device")
    parser.add_argument("--memory-mib", type=int, nargs="*", default=[1, 100, 500])
    parser.add_argument("--sparse-mib", type=int, default=3900, help="0 for no sparse file")
    parser.add_argument("--big-gib", type=int, default=2,
                        help="the size of the one big file timed against cp + sync; 0 for none")
    parser.add_argument("--big-runs", type=int, default=5, help="interleaved runs of it")
    parser.add_argument("--syscall-files", type=int, default=128,
                        help="N of the 2N less N count; a group holds up to 128 outputs")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    jobs = sorted(set(args.jobs) | {4})
    for tool in ("exiftool", "cp", "tail", "strace", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("bench: %s is missing (run ./setup.sh)" % tool)
    tmpfs, disk = file_system(args.tmpfs), file_system(args.disk)
    if tmpfs[1] != "tmpfs":
        sys.exit("bench: %s is on %s, not a tmpfs (pass --tmpfs)" % (args.tmpfs, tmpfs[1]))
    on_disk = disk[1] not in NOT_DISKS
    if not on_disk:
        print("bench: %s is on %s, not a disk: no disk figures (pass --disk)"
              % (args.disk, disk[1]))
    # A stop from outside still unmounts the image and removes what the bench made.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))

    lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    model = next((line.split(":", 1)[1].strip() for line in lscpu.splitlines()
                  if line.startswith("Model name")), "?")
    loads = [os.getloadavg()[0]]
    work = tempfile.mkdtemp(prefix="kestrin-bench-", dir=args.tmpfs)
    disk_work = tempfile.mkdtemp(prefix="kestrin-bench-", dir=args.disk) if on_disk else None
    on_ext, on_xfs, no_xfs = None, None, "not asked for (--no-xfs)" if args.no_xfs else None
    try:
        print("Generating %d PMP files on the tmpfs ..." % args.files, flush=True)
        batch = Batch(work, program, args.files, jobs)
        batch_bytes = sum(batch.sizes.values())
        exiftool_check = check_exiftool_reads(batch)
        print(exiftool_check)
        print("On the tmpfs (%s, mounted at %s):" % (args.tmpfs, tmpfs[0]), flush=True)
        on_tmpfs = measure_speed(batch, args.runs, sync=False)
        shutil.rmtree(batch.folder)
        loads.append(os.getloadavg()[0])
        if on_disk:
            print("On the disk (%s: %s on %s, mounted at %s):"
                  % (args.disk, disk[1], disk[2], disk[0]), flush=True)
            on_ext = measure_disk(program, disk_work, args, jobs)
            shutil.rmtree(on_ext[0].folder)
            loads.append(os.getloadavg()[0])
        if on_disk and not args.no_xfs:
            with loop_xfs(args.disk) as (point, no_xfs):
                if point:
                    print("On XFS in a %d GiB image on a loop device, mounted at %s:"
                          % (XFS_IMAGE_BYTES // 2**30, point), flush=True)
                    on_xfs = measure_disk(program, point, args, [4], ["--reflink=never"],
                                          others=False)
                    loads.append(os.getloadavg()[0])
            if no_xfs:
                print("bench: no XFS figures: " + no_xfs)
        restore = None
        if on_disk:
            print("--restore -r of %d outputs against converting them, on the disk ..."
                  % args.files, flush=True)
            restore = measure_restore(program, disk_work, args.files, args.disk_runs)
            loads.append(os.getloadavg()[0])
        big = []
        if args.big_gib:
            for place, folder in [("tmpfs", work)] + ([("disk", disk_work)] if on_disk else []):
                print("One %d GiB file on the %s ..." % (args.big_gib, place), flush=True)
                big.append((place,) + measure_big_file(program, folder, args.big_gib,
                                                       args.big_runs))
            loads.append(os.getloadavg()[0])
        print("Peak memory for single files ...", flush=True)
        memory = measure_memory(program, work, args.memory_mib, args.sparse_mib, batch.scratch)
        _, _, idle_peak, _ = timed([program, "--version"], batch.scratch)
        print("System calls ...", flush=True)
        per_file = measure_syscalls(program, work, args.syscall_files)
        trace = one_file_trace(program, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if disk_work:
            shutil.rmtree(disk_work, ignore_errors=True)
    loads.append(os.getloadavg()[0])

    print()
    print("%s; %d cores (%s); Linux %s; load average (1 minute) %s: at the start, after each"
          " place, at the end"
          % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.cpu_count(), model,
             os.uname().release, ", ".join("%.1f" % load for load in loads)))
    print("%d files, %.1f MiB, 40 to 200 KiB each; %s"
          % (args.files, batch_bytes / MIB, exiftool_check))

    targets = []
    print_speed("On a tmpfs (%s), warm, no sync: median of %d interleaved runs"
                % (args.tmpfs, args.runs), batch, on_tmpfs, statistics.median, "median run")
    said = on_tmpfs["printed"]["exiftool -JpgFromRaw"].splitlines()[-3:]
    print("exiftool said: " + " / ".join(line.strip() for line in said))
    walls = on_tmpfs["walls"]
    targets.append(ratio_target("tmpfs, one at a time, against cp -r", walls, "kestrin-convert",
                                "cp -r", 1.10))
    to_exiftool = [1 / r for r in ratios(walls, "kestrin-convert", "exiftool -JpgFromRaw")]
    targets.append("tmpfs, one at a time, >= 15x faster than exiftool: %s, %s"
                   % (median_range(to_exiftool), verdict(statistics.median(to_exiftool) >= 15)))
    for j in jobs:
        name = "kestrin-convert -j %d" % j
        faster = [1 / r for r in ratios(walls, name, "exiftool -JpgFromRaw")]
        targets.append("tmpfs, -j %d: %s of cp -r, %.1fx faster than exiftool"
                       % (j, median_range(ratios(walls, name, "cp -r")), statistics.median(faster)))

    if on_ext:
        print_disk("On the disk (%s, %s on %s)" % (args.disk, disk[1], disk[2]), *on_ext,
                   args.disk_runs)
        targets += disk_targets("ext4 disk" if disk[1] == "ext4" else disk[1] + " disk",
                                on_ext[0], on_ext[1])
    if on_xfs:
        print_disk("On XFS in an image on a loop device (backed by %s)" % args.disk, *on_xfs,
                   args.disk_runs)
        targets += disk_targets("XFS loop image", on_xfs[0], on_xfs[1])
    elif no_xfs:
        targets.append("XFS loop image: no figures, " + no_xfs)

    if restore:
        walls, syncs, right = restore
        print()
        print("--restore -r of %d full conversions against converting their PMP files, on the disk"
              " (%s), each up to the end of a syncfs: %d interleaved runs"
              % (args.files, args.disk, args.disk_runs))
        print()
        print_table(("command", "best (s)", "median (s)", "fastest-slowest", "syncfs calls"),
                    [(name, "%.3f" % min(times), "%.3f" % statistics.median(times),
                      "%.3f-%.3f" % (min(times), max(times)), syncs[name])
                     for name, times in walls.items()])
        targets.append(ratio_target("--restore -r against converting, disk", walls,
                                    "--restore -r", "convert -r", 1.20)
                       + "; syncfs %d against %d: %s" % (
                           syncs["--restore -r"], syncs["convert -r"],
                           verdict(syncs["--restore -r"] == syncs["convert -r"]))
                       + ("" if all(right.values()) else "; outputs MISSING"))

    for place, walls, right in big:
        print()
        print("One %d GiB file on the %s, warm, each up to the end of a syncfs: %d interleaved"
              " runs" % (args.big_gib, place, args.big_runs))
        print()
        print_table(("command", "best (s)", "median (s)", "fastest-slowest"),
                    [(name, "%.3f" % min(times), "%.3f" % statistics.median(times),
                      "%.3f-%.3f" % (min(times), max(times))) for name, times in walls.items()])
        what = "one %d GiB file, %s, against cp + sync" % (args.big_gib, place)
        targets.append(ratio_target(what, walls, "kestrin-convert", "cp", 1.05)
                       + ("" if right else "; an output of the WRONG size"))

    print()
    print("Peak memory of kestrin-convert for one file (GNU time %%M), on the tmpfs; --version"
          " alone: %.2f MiB" % (idle_peak / 1024))
    print()
    print_table(("input", "bytes", "peak RSS (MiB)", "output right", "wall (s)"),
                [(kind, size, "-" if peak is None else "%.2f" % (peak / 1024),
                  "-" if peak is None else "yes" if ok else "NO", wall)
                 for kind, size, peak, ok, wall in memory])
    for kind, _, peak, ok, wall in memory:
        if peak is None:
            targets.append("memory, %s: %s" % (kind, wall))
        else:
            targets.append("memory, %s: %.2f MiB; target at most 8 MiB: %s"
                           % (kind, peak / 1024, verdict(ok and peak <= MEMORY_LIMIT_KIB)))

    print_syscalls(per_file, args.syscall_files, trace)
    calls = sum(per_file["kestrin-convert"].values())
    verdict_line = ("system calls a converted file, new outputs: %.2f (cp -r %.2f); target at most"
                    " %d: %s" % (calls, sum(per_file["cp -r"].values()), SYSCALL_LIMIT,
                                 verdict(calls <= SYSCALL_LIMIT)))
    print(verdict_line)
    targets.append(verdict_line)
    print()
    print("Targets (tree memory: tree_memory.py):")
    for line in targets:
        print("  " + line)


if __name__ == "__main__":
    main()
