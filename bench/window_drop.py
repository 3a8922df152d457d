#!/usr/bin/python3
"""Times a drop of camera-sized PMP files on the running window, under Wine, against Wine's own
xcopy of the same files in the same prefix followed by sync, while the driver asks the window
for an answer every 200 ms (each within 1 s).

Usage: window_drop.py KESTRIN_EXE GUI_DRIVER_EXE [--files N] [--runs N] [--small] [--target X].
--small makes files of 1 to 4 KiB, where each file's own cost counts most. --ole drags them
from a Win32 program (the driver) instead of through XDND, whose one selection did not carry the
names of 20,000 files to Wine. Expects DISPLAY and WINEPREFIX from its environment
(tools/wine-session.sh gives both).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from run import make_batch

HERE = os.path.dirname(os.path.abspath(__file__))
XDND_DROP = os.path.join(HERE, "..", "tests", "shell", "xdnd_drop.py")
TITLE = "KESTRIN"


def windows_path(path):
    """The name Wine gives a Linux path: drive Z: is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*command, timeout=120):
    """Runs a Windows program under Wine. Output goes to a file, not a pipe: Wine's service
    processes, when a call happens to start them, would keep a pipe open."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", *command], stdout=out, stderr=subprocess.STDOUT,
                              timeout=timeout).returncode
        out.seek(0)
        printed = out.read().decode(errors="replace")
    if code != 0:
        sys.exit("bench: %s failed: %s" % (" ".join(command), printed.strip()))
    return printed


def remove_outputs(batch, copy):
    for name in os.listdir(batch):
        if not name.endswith(".PMP"):
            os.remove(os.path.join(batch, name))
    shutil.rmtree(copy, ignore_errors=True)
    # The last tool's writes are not left for the next one to flush.
    os.sync()


def start_pinging(driver, stop_file):
    """The driver pinging the window in the background; its report goes to the returned file."""
    out = tempfile.TemporaryFile()
    process = subprocess.Popen(["wine", driver, "ping", "3600000", "200", windows_path(stop_file)],
                               stdout=out, stderr=subprocess.DEVNULL)
    return process, out


def stop_pinging(process, out, stop_file):
    """(pings, unanswered, slowest ms)."""
    with open(stop_file, "w"):
        pass
    process.wait(timeout=60)
    os.remove(stop_file)
    out.seek(0)
    fields = out.read().decode().split()
    out.close()
    return int(fields[1]), int(fields[3]), int(fields[5])


def time_drop(batch, names, driver, work, ole):
    """Seconds from the start of the drop until the last output is in place, and the pings
    meanwhile. Kestrin moves each output into place only once it is complete, stamped and
    flushed, and converts in drop order."""
    last = os.path.join(batch, names[-1][:-len(".PMP")] + ".jpg")
    last_size = os.path.getsize(os.path.join(batch, names[-1])) + 6
    stop_file = os.path.join(work, "stop pinging")
    pinger = start_pinging(driver, stop_file)
    listed = os.path.join(work, "dragged names")
    with open(listed, "w", encoding="utf-8") as f:
        f.writelines(windows_path(os.path.join(batch, n)) + "\n" for n in names)
    start = time.perf_counter()
    if ole:
        result = subprocess.run(["wine", driver, "ole-drag", "@" + windows_path(listed)],
                                capture_output=True, text=True, timeout=3700)
    else:
        result = subprocess.run(["/usr/bin/python3", XDND_DROP, "--title", TITLE, "--timeout",
                                 "3600", *(os.path.join(batch, n) for n in names)],
                                capture_output=True, text=True, timeout=3700)
    if result.returncode != 0:
        sys.exit("bench: the drop failed: " + result.stderr.strip())
    deadline = time.monotonic() + 3600
    while not (os.path.exists(last) and os.path.getsize(last) == last_size):
        if time.monotonic() > deadline:
            sys.exit("bench: the drop was not converted in time")
        time.sleep(0.005)
    seconds = time.perf_counter() - start
    return seconds, stop_pinging(*pinger, stop_file)


def time_xcopy(batch, copy):
    """Seconds of xcopy alone, and of xcopy followed by sync."""
    start = time.perf_counter()
    wine("xcopy", "/Q", "/Y", "/I", windows_path(batch) + "\\*.PMP", windows_path(copy) + "\\",
         timeout=3600)
    copied = time.perf_counter() - start
    subprocess.run(["sync"], check=True)
    return copied, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kestrin")
    parser.add_argument("driver")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--small", action="store_true")
    parser.add_argument("--ole", action="store_true")
    parser.add_argument("--target", type=float, default=1.3)
    args = parser.parse_args()
    kestrin, driver = os.path.abspath(args.kestrin), os.path.abspath(args.driver)
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX"):
        sys.exit("bench: run it through tools/wine-session.sh, which gives DISPLAY and WINEPREFIX")

    work = tempfile.mkdtemp(prefix="kestrin-bench-window-")
    program = None
    try:
        batch = os.path.join(work, "100MSDCF")
        copy = os.path.join(work, "copy")
        print("Generating %d PMP files in %s ..." % (args.files, batch), flush=True)
        sizes = (1024, 4096) if args.small else (40 * 1024, 200 * 1024)
        make_batch(batch, args.files, seed=1, sizes=sizes)
        names = sorted(os.listdir(batch))
        total = sum(os.path.getsize(os.path.join(batch, n)) for n in names)

        program = subprocess.Popen(["wine", kestrin], cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wine(driver, "wait", TITLE, "30000")
        # Warm cache: both read the same files from memory, none from the disk.
        subprocess.run(["cat"] + [os.path.join(batch, n) for n in names],
                       stdout=subprocess.DEVNULL, check=True)
        drops, copies, synced, pings = [], [], [], []
        for run in range(args.runs):
            print("Run %d of %d ..." % (run + 1, args.runs), flush=True)
            # Interleaved, so that a slow moment of the machine does not fall on one side only.
            remove_outputs(batch, copy)
            seconds, answers = time_drop(batch, names, driver, work, args.ole)
            drops.append(seconds)
            pings.append(answers)
            print("  drop: %.1f s; %d of %d pings unanswered, slowest %d ms"
                  % (seconds, answers[1], answers[0], answers[2]), flush=True)
            converted = sum(1 for n in os.listdir(batch) if n.endswith(".jpg"))
            if converted != len(names):
                sys.exit("bench: %d of %d files converted" % (converted, len(names)))
            remove_outputs(batch, copy)
            copied, with_sync = time_xcopy(batch, copy)
            if len(os.listdir(copy)) != len(names):
                sys.exit("bench: xcopy copied %d of %d files" % (len(os.listdir(copy)), len(names)))
            copies.append(copied)
            synced.append(with_sync)
        remove_outputs(batch, copy)
    finally:
        if program is not None and program.poll() is None:
            subprocess.run(["wine", driver, "close"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60)
            try:
                program.wait(timeout=20)
            except subprocess.TimeoutExpired:
                program.kill()
        shutil.rmtree(work, ignore_errors=True)

    drop, copy_only, copy_sync = (statistics.median(t) for t in (drops, copies, synced))
    print()
    print("%d files, %.1f MiB, %d to %d KiB each, dropped by %s; warm cache; median of %d runs; %s"
          % (args.files, total / 2**20, sizes[0] // 1024, sizes[1] // 1024,
             "an OLE drag" if args.ole else "XDND", args.runs,
             time.strftime("%Y-%m-%d", time.gmtime())))
    print()
    print("| %-35s | %8s | %15s | %12s |" % ("under Wine", "wall (s)", "fastest-slowest",
                                            "x xcopy+sync"))
    print("|%s|%s|%s|%s|" % ("-" * 37, "-" * 10, "-" * 17, "-" * 14))
    for name, times in (("drop on Kestrin, to the last output", drops),
                        ("xcopy, then sync", synced), ("xcopy alone", copies)):
        print("| %-35s | %8.3f | %7.3f-%-7.3f | %12.2f |"
              % (name, statistics.median(times), min(times), max(times),
                 statistics.median(times) / copy_sync))
    print()
    print("Target: the drop within %.1fx of xcopy followed by sync: %.2fx (%.2fx of xcopy alone)"
          % (args.target, drop / copy_sync, drop / copy_only))
    sent = sum(p[0] for p in pings)
    unanswered = sum(p[1] for p in pings)
    print("The window during the drops: %d of %d pings unanswered within 1 s, slowest answer "
          "%d ms (target: none unanswered)" % (unanswered, sent, max(p[2] for p in pings)))


if __name__ == "__main__":
    main()
