"""Real file systems for the tests: XFS and ext4 images on loop devices, a bindfs (FUSE) view of
a folder, a camera's FAT32 or exFAT card through its FUSE driver, a Samba share on loopback
through smbnetfs, and a power cut, simulated by stopping the file system at once without writing out
its log (as `xfs_io -x -c shutdown` does, on XFS and on ext4). Whatever is mounted is unmounted
again, also when a test fails half way; where the test cannot mount (not root, no loop device,
no /dev/fuse) it skips and says why."""
import fcntl
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

# How each kind of image is made and mounted. ext4 would otherwise write a replaced file's data
# at the rename for us, which hides a missing flush.
MAKE = {"xfs": ["mkfs.xfs", "-q", "-f"], "ext4": ["mkfs.ext4", "-q", "-F"],
        "btrfs": ["mkfs.btrfs", "-q", "-f"]}
MOUNT_OPTIONS = {"xfs": [], "ext4": ["-o", "noauto_da_alloc"], "btrfs": []}
# What `xfs_io -x -c shutdown` asks (FS_IOC_GOINGDOWN, which ext4 and btrfs take too), without its log
# flushed; made here on a handle opened beforehand, so that the cut falls within microseconds
# of the moment a test picks rather than after starting a program.
GOING_DOWN = 0x8004587D  # _IOR('X', 125, __u32)
LOG_NOT_FLUSHED = 2
# Below 300 MiB mkfs.xfs refuses; the image file is sparse, so the size costs nothing.
IMAGE_SIZE = 320 << 20


def run(command):
    return subprocess.run(command, capture_output=True, text=True)


def need_root(what):
    if os.geteuid() != 0:
        raise unittest.SkipTest("%s needs root" % what)


def need_programs(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        raise unittest.SkipTest("needs %s (not installed)" % ", ".join(missing))


def mount_points():
    """Every mount point, from the kernel's table: a stopped file system cannot even be
    stat()ed, so os.path.ismount would call it unmounted."""
    with open("/proc/self/mounts") as table:
        # Spaces and the like in a path are written as octal escapes.
        return [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[1]) for line in table]


def is_mounted(path):
    return os.path.realpath(path) in mount_points()


# How long a mount may stay busy before it is detached or the test fails: a process that has
# just ended, or a mount namespace being copied or torn down (unshare, elsewhere on the machine),
# lets go in its own time, which on a loaded machine can be many seconds.
UNMOUNT_WAIT_SECONDS = 120


def unmount(mount_point, or_detach=True):
    """Unmounts, waiting for whatever still holds it to let go; if it is still busy after
    UNMOUNT_WAIT_SECONDS, detaches it (or_detach) or fails: a stopped file system is never left
    mounted, nor mounted again on top of its own busy self."""
    deadline = time.monotonic() + UNMOUNT_WAIT_SECONDS
    pause = 0.05
    while True:
        done = run(["umount", mount_point])
        if done.returncode == 0 or not is_mounted(mount_point):
            return
        if time.monotonic() > deadline:
            break
        time.sleep(pause)
        pause = min(pause * 2, 1.0)
    if not or_detach:
        raise AssertionError("cannot unmount %s: %s" % (mount_point, done.stderr.strip()))
    run(["umount", "-l", mount_point])


def unmount_all_below(folder):
    """Unmounts whatever is mounted in folder, the innermost first."""
    folder = os.path.realpath(folder)
    for point in sorted((p for p in mount_points() if p.startswith(folder + "/")), reverse=True):
        unmount(point)


_mountable = {}  # kind: None when it mounts here, else the reason it cannot


def need_images(*kinds):
    """Skips, saying why, unless an image of each kind can be made and mounted here: tried once
    with a real mount, so that a test of many rounds skips whole rather than round by round."""
    for kind in kinds:
        if kind not in _mountable:
            try:
                Image(kind).close()
                _mountable[kind] = None
            except unittest.SkipTest as reason:
                _mountable[kind] = str(reason)
        if _mountable[kind]:
            raise unittest.SkipTest(_mountable[kind])


class Image:
    """A file system of the given kind in an image file in a folder of its own, loop-mounted at
    `mount_point` until close(). Use as a context manager, or hand close() to addCleanup."""

    def __init__(self, kind):
        need_root("a loop-mounted %s image" % kind)
        need_programs(MAKE[kind][0], "mount", "umount")
        if not os.path.exists("/dev/loop-control"):
            raise unittest.SkipTest("a loop-mounted %s image needs loop devices (no /dev/loop-control)" % kind)
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="kestrin-%s-" % kind)
        os.chmod(self.folder, 0o755)  # for tests that run as another user
        self.image = os.path.join(self.folder, "disk.img")
        self.mount_point = os.path.join(self.folder, "mounted")
        self.handle = None
        os.mkdir(self.mount_point)
        try:
            with open(self.image, "wb") as f:
                f.truncate(IMAGE_SIZE)
            made = run(MAKE[kind] + [self.image])
            if made.returncode != 0:
                raise unittest.SkipTest("cannot make a %s image: %s" % (kind, made.stderr.strip()))
            self.mount()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def mount(self):
        mounted = run(["mount", "-o", "loop"] + MOUNT_OPTIONS[self.kind] + [self.image, self.mount_point])
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot loop-mount a %s image: %s" % (self.kind, mounted.stderr.strip()))
        # Open to every user, as a shared photo folder is; tests running as nobody write here.
        os.chmod(self.mount_point, 0o777)
        self.handle = os.open(self.mount_point, os.O_RDONLY | os.O_DIRECTORY)

    def sync(self):
        """Writes out everything so far, so that a power cut later cannot take it."""
        subprocess.run(["sync", "-f", self.mount_point], check=True)

    def power_cut(self):
        """Stops the file system at once: nothing not yet in its log on the disk survives, as
        when the power goes."""
        fcntl.ioctl(self.handle, GOING_DOWN, struct.pack("I", LOG_NOT_FLUSHED))

    def remount(self):
        """Unmounts and mounts again: what a reboot after the power cut finds on the disk."""
        self.release()
        unmount(self.mount_point, or_detach=False)
        if not self.detached():
            # Something outside this process (a mount namespace copied while it was mounted)
            # still holds the stopped file system; mounting the image again would hand back
            # that same stopped one. A copy of the image is the disk as a reboot finds it.
            copy = self.image + ".again"
            subprocess.run(["cp", "--sparse=always", self.image, copy], check=True)
            self.image = copy
        self.mount()

    def detached(self):
        """True once no loop device holds the image: the file system is gone from the kernel.
        Waits a while for a mount namespace that holds it to end, then gives up (the caller
        copies the image)."""
        deadline = time.monotonic() + 30
        while run(["losetup", "-j", self.image]).stdout.strip():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def release(self):
        if self.handle is not None:
            os.close(self.handle)
            self.handle = None

    def close(self):
        self.release()
        # A FUSE view or bind mount of a folder in the image goes first.
        unmount_all_below(self.folder)
        shutil.rmtree(self.folder, ignore_errors=True)


def need_fuse():
    need_root("a bindfs mount")
    need_programs("bindfs")
    if not os.path.exists("/dev/fuse"):
        raise unittest.SkipTest("a bindfs mount needs /dev/fuse, which is missing here")


class Mounted:
    """A mount at `self.mount_point`, undone by close() or at the end of a with block."""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if is_mounted(self.mount_point):
            unmount(self.mount_point)


class FuseView(Mounted):
    """A bindfs (FUSE) mount showing `source` at `mount_point`, until close()."""

    def __init__(self, source, mount_point):
        need_fuse()
        self.mount_point = mount_point
        os.makedirs(mount_point, exist_ok=True)
        mounted = run(["bindfs", source, mount_point])
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot mount bindfs: %s" % mounted.stderr.strip())
        os.chmod(mount_point, 0o777)



# What a file holds for FailingFlushView to fail its flush.
FAILING_FLUSH_MARK = b"KESTRIN-FLUSH-FAILS-HERE"


class FailingFlushView(Mounted):
    """A FUSE view of `source` at `mount_point` whose flush fails for any file holding
    FAILING_FLUSH_MARK (failing_flush_fs.py, on Debian's python3-fusepy), until close()."""

    def __init__(self, source, mount_point):
        need_root("a FUSE view that fails flushes")
        if not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("a FUSE view needs /dev/fuse, which is missing here")
        if run(["/usr/bin/python3", "-c", "import fusepy"]).returncode != 0:
            raise unittest.SkipTest("needs python3-fusepy (not installed)")
        self.mount_point = mount_point
        os.makedirs(mount_point, exist_ok=True)
        server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "failing_flush_fs.py")
        self.server = subprocess.Popen(["/usr/bin/python3", server, source, mount_point],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not is_mounted(mount_point):
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise AssertionError("the failing FUSE view did not mount")
            time.sleep(0.05)

    def close(self):
        Mounted.close(self)
        if self.server.poll() is None:
            self.server.terminate()
        self.server.wait()
        self.server.stderr.close()


class Overlay(Mounted):
    """An overlay of the folder `upper` (its changes, with `work` beside it on the same file
    system) over `lower`, at `mount_point`, until close()."""

    def __init__(self, lower, upper, work, mount_point):
        need_root("an overlay mount")
        self.mount_point = mount_point
        for folder in (upper, work, mount_point):
            os.makedirs(folder, exist_ok=True)
        mounted = run(["mount", "-t", "overlay", "overlay", "-o",
                       "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work), mount_point])
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot mount an overlay: %s" % mounted.stderr.strip())


class BindMount(Mounted):
    """`source` mounted again at `mount_point` (mount --bind), until close()."""

    def __init__(self, source, mount_point):
        need_root("a bind mount")
        self.mount_point = mount_point
        mounted = run(["mount", "--bind", source, mount_point])
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot bind-mount: %s" % mounted.stderr.strip())



# A camera's card, by its FUSE driver: the program that makes its image, the one that mounts
# it, and whether that driver takes only a block device (a loop device over the image).
CARDS = {
    "fat32": (["mkfs.vfat", "-F", "32"], ["fusefat", "-o", "rw+"], False),
    "exfat": (["mkfs.exfat"], ["mount.exfat-fuse"], True),
}
CARD_SIZE = 64 << 20


class Card(Mounted):
    """A FAT32 or exFAT image in a folder of its own, mounted at `mount_point` through its FUSE
    driver until close(); remount() unmounts and mounts it again, as taking the card out and
    putting it back does."""

    def __init__(self, kind, size=CARD_SIZE):
        make, self.driver, self.on_device = CARDS[kind]
        need_root("a %s card through FUSE" % kind)
        need_programs(make[0], self.driver[0], "mount", "umount", "losetup")
        if not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("a %s card through FUSE needs /dev/fuse, which is missing here" % kind)
        if self.on_device and not os.path.exists("/dev/loop-control"):
            raise unittest.SkipTest("a %s card needs loop devices (no /dev/loop-control)" % kind)
        self.kind = kind
        self.folder = tempfile.mkdtemp(prefix="kestrin-%s-" % kind)
        self.image = os.path.join(self.folder, "card.img")
        self.mount_point = os.path.join(self.folder, "mounted")
        self.device = None
        os.mkdir(self.mount_point)
        try:
            with open(self.image, "wb") as f:
                f.truncate(size)
            made = run(make + [self.image])
            if made.returncode != 0:
                raise unittest.SkipTest("cannot make a %s image: %s" % (kind, made.stderr.strip()))
            if self.on_device:
                attached = run(["losetup", "-f", "--show", self.image])
                if attached.returncode != 0:
                    raise unittest.SkipTest("cannot attach a loop device: %s" % attached.stderr.strip())
                self.device = attached.stdout.strip()
            self.mount()
        except BaseException:
            self.close()
            raise

    def mount(self):
        mounted = run(self.driver + [self.device or self.image, self.mount_point])
        if mounted.returncode != 0 or not is_mounted(self.mount_point):
            raise unittest.SkipTest("cannot mount a %s card through %s: %s"
                                    % (self.kind, self.driver[0], mounted.stderr.strip()))

    def remount(self):
        unmount(self.mount_point, or_detach=False)
        self.mount()

    def close(self):
        Mounted.close(self)
        if self.device:
            run(["losetup", "-d", self.device])
            self.device = None
        shutil.rmtree(self.folder, ignore_errors=True)


SAMBA_CONFIG = """[global]
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = %(port)d
  state directory = %(folder)s/state
  private dir = %(folder)s/state
  lock directory = %(folder)s/state
  cache directory = %(folder)s/state
  pid directory = %(folder)s/state
  log file = %(folder)s/smbd.log
  map to guest = Bad User
  guest account = root
  load printers = no
  disable spoolss = yes
[photos]
  path = %(share)s
  read only = no
  guest ok = yes
  force user = root
"""
# smbnetfs reaches a host on the standard port only.
SMB_PORT = 445


class SambaShare(Mounted):
    """A Samba server on loopback, started here, sharing the folder `share` as "photos", seen
    through smbnetfs at `folder` (the share itself at `mount_point`) until close(), which
    unmounts and stops the server."""

    def __init__(self):
        need_root("a Samba server on loopback")
        need_programs("smbd", "smbnetfs", "umount")
        if not os.path.exists("/dev/fuse"):
            raise unittest.SkipTest("smbnetfs needs /dev/fuse, which is missing here")
        self.server = None
        self.folder = tempfile.mkdtemp(prefix="kestrin-smb-")
        self.share = os.path.join(self.folder, "share")
        self.view = os.path.join(self.folder, "view")
        self.mount_point = os.path.join(self.view, "127.0.0.1", "photos")
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        home = os.path.join(self.folder, "home")
        for folder in (self.share, self.view, os.path.join(self.folder, "state"), os.path.join(home, ".smb")):
            os.makedirs(folder)
        os.chmod(self.share, 0o777)
        config = os.path.join(self.folder, "smb.conf")
        with open(config, "w") as f:
            f.write(SAMBA_CONFIG % {"port": SMB_PORT, "folder": self.folder, "share": self.share})
        # Read only if no other user may: it holds the (empty) guest login.
        fuse_config = os.path.join(home, ".smb", "smbnetfs.conf")
        with open(fuse_config, "w") as f:
            f.write('auth "guest" ""\nsmb_query_browsers "false"\n')
        os.chmod(fuse_config, 0o600)
        if self.listening():
            raise unittest.SkipTest("another server holds 127.0.0.1:%d, which smbnetfs needs" % SMB_PORT)
        # In a session of its own: stopping, smbd signals its whole process group.
        self.server = subprocess.Popen(["smbd", "--foreground", "--no-process-group", "-s", config],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        deadline = time.monotonic() + 30
        while not self.listening():
            if self.server.poll() is not None or time.monotonic() > deadline:
                raise unittest.SkipTest("cannot start a Samba server on 127.0.0.1:%d (is the port taken?)"
                                        % SMB_PORT)
            time.sleep(0.1)
        mounted = subprocess.run(["smbnetfs", self.view], env=dict(os.environ, HOME=home),
                                 capture_output=True, text=True)
        if mounted.returncode != 0 or not is_mounted(self.view):
            raise unittest.SkipTest("cannot mount smbnetfs: %s" % mounted.stderr.strip())
        deadline = time.monotonic() + 30
        while not os.path.isdir(self.mount_point):
            if time.monotonic() > deadline:
                raise AssertionError("the share does not show through smbnetfs")
            time.sleep(0.2)

    def listening(self):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", SMB_PORT)) == 0

    def close(self):
        if is_mounted(self.view):
            unmount(self.view)
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None
        shutil.rmtree(self.folder, ignore_errors=True)
