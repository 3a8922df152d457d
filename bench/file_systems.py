#!/usr/bin/python3
"""Times kestrin-convert on the file systems of a camera's owner, each against the careful copy
that is its fair peer, on one batch of camera-sized PMP files: btrfs in a loop image against
cp -r --reflink=never and a sync; overlayfs against cp -r and a sync; an exFAT card (exfat-fuse on
a loop device) and a Samba share on loopback through smbnetfs against rsync -r --fsync, since a
sync does not reach a FUSE daemon and only a flush of each file puts a copy there on the disk.
Each command is timed to the end of a syncfs of its file system; best of N interleaved runs.
Needs root; each place it cannot make is skipped with the reason."""
import argparse
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)
import real_file_systems as disks  # noqa: E402
from run import file_system, make_batch, print_table, ratio_target, timed  # noqa: E402

BTRFS_IMAGE_BYTES = 2 * 2**30
CARD_BYTES = 1 * 2**30
TARGET = 1.00


def why_not(*programs, loop=False, fuse=False):
    """Why a place cannot be made here, or None."""
    if os.geteuid() != 0:
        return "not root"
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        return "%s missing" % ", ".join(missing)
    if loop and not os.path.exists("/dev/loop-control"):
        return "no loop devices"
    if fuse and not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


@contextlib.contextmanager
def btrfs(parent):
    why = why_not("mkfs.btrfs", loop=True)
    if why:
        yield None, why
        return
    work = tempfile.mkdtemp(prefix="kestrin-bench-btrfs-", dir=parent)
    image, point = os.path.join(work, "btrfs.img"), os.path.join(work, "mnt")
    os.mkdir(point)
    try:
        with open(image, "wb") as f:
            f.truncate(BTRFS_IMAGE_BYTES)
        made = disks.run(["mkfs.btrfs", "-q", image])
        if made.returncode == 0:
            made = disks.run(["mount", "-o", "loop", image, point])
        yield (point, None) if made.returncode == 0 else (None, made.stderr.strip())
    finally:
        if disks.is_mounted(point):
            disks.unmount(point)
        shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def overlay(parent):
    """An overlay whose lower and upper layers are folders on the disk of `parent`: the batch is
    made in the lower layer, so that the first output copies its folder up, as on a container's
    or a live system's root."""
    why = why_not("mount")
    if why:
        yield None, why
        return
    work = tempfile.mkdtemp(prefix="kestrin-bench-overlay-", dir=parent)
    lower, upper, scratch, point = (os.path.join(work, n) for n in ("lower", "upper", "work", "mnt"))
    for folder in (lower, upper, scratch, point):
        os.mkdir(folder)
    try:
        made = disks.run(["mount", "-t", "overlay", "overlay", "-o",
                          "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, scratch), point])
        yield (point, None) if made.returncode == 0 else (None, made.stderr.strip())
    finally:
        if disks.is_mounted(point):
            disks.unmount(point)
        shutil.rmtree(work, ignore_errors=True)


@contextlib.contextmanager
def exfat_card(_parent):
    why = why_not("mkfs.exfat", "mount.exfat-fuse", "losetup", loop=True, fuse=True)
    if why:
        yield None, why
        return
    try:
        card = disks.Card("exfat", size=CARD_BYTES)
    except unittest.SkipTest as reason:
        yield None, str(reason)
        return
    try:
        yield card.mount_point, None
    finally:
        card.close()


@contextlib.contextmanager
def samba_share(_parent):
    why = why_not("smbd", "smbnetfs", fuse=True)
    if why:
        yield None, why
        return
    try:
        share = disks.SambaShare()
    except unittest.SkipTest as reason:
        yield None, str(reason)
        return
    try:
        yield share.mount_point, None
    finally:
        share.close()


# name, how it is made, the peer's name and command (source folder, copy's place)
PLACES = [
    ("btrfs loop image", btrfs, "cp -r --reflink=never + sync",
     lambda source, copy: ["cp", "-r", "--reflink=never", source, copy]),
    ("overlayfs on the disk", overlay, "cp -r + sync",
     lambda source, copy: ["cp", "-r", source, copy]),
    ("exFAT card (exfat-fuse)", exfat_card, "rsync -r --fsync",
     lambda source, copy: ["rsync", "-r", "--fsync", source + "/", copy]),
    ("SMB share (smbnetfs)", samba_share, "rsync -r --fsync",
     lambda source, copy: ["rsync", "-r", "--fsync", source + "/", copy]),
]


def clear(folder, copy):
    for name in os.listdir(folder):
        if not name.endswith(".PMP"):
            os.remove(os.path.join(folder, name))
    shutil.rmtree(copy, ignore_errors=True)


def measure(program, point, peer, count, runs, seed):
    """Walls of kestrin-convert and of the peer on a batch made at `point`, interleaved, each to
    the end of a syncfs; and whether every run wrote every output and left nothing else."""
    folder, copy = os.path.join(point, "100MSDCF"), os.path.join(point, "copy")
    names = make_batch(folder, count, seed)
    commands = [("kestrin-convert", [program, "-r", folder]), ("peer", peer(folder, copy))]
    walls = {name: [] for name, _ in commands}
    whole = True
    work = tempfile.mkdtemp(prefix="kestrin-bench-fs-")  # GNU time's notes, off the mount
    scratch = os.path.join(work, "scratch")
    for run in range(runs):
        for name, command in commands[run % 2:] + commands[:run % 2]:
            clear(folder, copy)
            os.sync()  # the last command's writes and the removals are not left for this one
            wall, _, _, printed = timed(command, scratch, sync=point)
            walls[name].append(wall)
            outputs = sorted(os.listdir(copy if name == "peer" else folder))
            expected = sorted(names if name == "peer"
                              else names + [n[:-4] + ".jpg" for n in names])
            if outputs != expected:
                whole = False
                print("  %s wrote %d entries, not the %d expected: %s"
                      % (name, len(outputs), len(expected), printed.strip()[-200:]))
        print("  run %d of %d: kestrin-convert %.3f s, peer %.3f s"
              % (run + 1, runs, walls["kestrin-convert"][-1], walls["peer"][-1]), flush=True)
    clear(folder, copy)
    shutil.rmtree(folder)
    shutil.rmtree(work)
    return walls, whole


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the kestrin-convert to measure")
    parser.add_argument("--files", type=int, default=500)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--disk", default="/var/tmp", help="where the images and layers are made")
    parser.add_argument("--only", nargs="*", help="the places to measure (btrfs, overlayfs, exFAT, SMB)")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))
    rows, targets = [], []
    loads = [os.getloadavg()[0]]
    for place, make, peer_name, peer in PLACES:
        if args.only and not any(word.lower() in place.lower() for word in args.only):
            continue
        if peer(".", ".")[0] and shutil.which(peer(".", ".")[0]) is None:
            targets.append("%s: skipped, %s missing" % (place, peer(".", ".")[0]))
            continue
        with make(args.disk) as (point, why):
            if not point:
                targets.append("%s: skipped, %s" % (place, why))
                continue
            print("%s, at %s (%s):" % (place, point, file_system(point)[1]), flush=True)
            walls, whole = measure(program, point, peer, args.files, args.runs, seed=1)
        loads.append(os.getloadavg()[0])
        walls[peer_name] = walls.pop("peer")
        for name, times in walls.items():
            rows.append((place, name, "%.3f" % min(times), "%.3f-%.3f" % (min(times), max(times))))
        targets.append(ratio_target("%s, against %s" % (place, peer_name), walls,
                                    "kestrin-convert", peer_name, TARGET)
                       + ("" if whole else "; a run's outputs NOT all there"))
    print()
    print("%s; %d files, 40 to 200 KiB each; load average (1 minute) %s: at the start, after each"
          " place" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), args.files,
                      ", ".join("%.1f" % load for load in loads)))
    print()
    if rows:
        print_table(("place", "command", "best (s)", "fastest-slowest"), rows)
        print("(each timed to the end of a syncfs of its file system; %d interleaved runs)"
              % args.runs)
        print()
    print("Targets:")
    for line in targets:
        print("  " + line)


if __name__ == "__main__":
    main()
