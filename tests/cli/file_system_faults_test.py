#!/usr/bin/python3
"""kestrin-convert against what real file systems and real users do to it: a kill mid-run, the
folder moved away, power cuts on XFS and ext4 and through FUSE, a drop-box folder, small limits,
an older kernel's refusal to link a file by its descriptor, ACLs, a folder mounted inside
itself, a camera's FAT32 and exFAT card and a Samba share. Every report must be true and nothing left behind.
Usage: file_system_faults_test.py KESTRIN_CONVERT"""
import errno
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pmp_fixtures as fixtures  # noqa: E402
import real_file_systems as disks  # noqa: E402
import run_moments as moments  # noqa: E402
from run_moments import naming, opening, reporting  # noqa: E402
from terminal import chunks as terminal_output  # noqa: E402
import test_seed  # noqa: E402

try:
    import seccomp  # Debian's python3-seccomp
except ImportError:
    seccomp = None

PROGRAM = None  # set from the command line
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
AT_EMPTY_PATH = 0x1000
FOLDER_LOOP = "a folder that the walk is already inside (mounted inside itself)"


def modified_of(i):
    """Each photo its own last-write time, so a time taken from the wrong header shows."""
    return (11, 2, 3 + i // 1440 % 20, i // 60 % 24, i % 60, 0)


def make_batch(folder, count, body_size, earlier_every=0):
    """count PMP files p0000.PMP... in folder, each with its own header and times; every
    earlier_every-th one with an earlier output of other bytes. Returns {name: (pmp, earlier)}."""
    os.makedirs(folder, exist_ok=True)
    body = fixtures.make_body(body_size)
    photos = {}
    for i in range(count):
        name = "p%04d.PMP" % i
        pmp = fixtures.make_header(modified=modified_of(i), seed=i, body_length=len(body)) + body
        fixtures.write(os.path.join(folder, name), pmp)
        earlier = None
        if earlier_every and i % earlier_every == 0:
            earlier = b"the earlier output of %d" % i
            fixtures.write(os.path.join(folder, output_of(name)), earlier)
        photos[name] = (pmp, earlier)
    return photos


def output_of(name):
    return name[:-4] + ".jpg"


def hidden_files(root):
    return sorted(os.path.join(f, n) for f, _, names in os.walk(root) for n in names if n.startswith(".kestrin-"))


class Run:
    """kestrin-convert running on its own, its report read line by line as it prints it (on a
    terminal, so each line is written at once). Given a moment (see run_moments), the run stops
    there, every thread of it, until the test has acted and resumes it."""

    def __init__(self, args, cwd, moment=None):
        controller, terminal = pty.openpty()
        tty.setraw(terminal)  # no "\r\n" for "\n"
        self.errors = tempfile.NamedTemporaryFile(prefix="kestrin-errors-")
        self.stop = moments.Stop(moment, os.ttyname(terminal)) if moment else None
        command = [PROGRAM] + args
        if self.stop:
            command = self.stop.wrap(command, self.errors.name)
        self.process = subprocess.Popen(command, cwd=cwd, stdout=terminal,
                                        stderr=self.stop.notes if self.stop else self.errors,
                                        env=dict(os.environ, TZ="UTC"))
        if self.stop:
            self.stop.started(self.process)
        os.close(terminal)
        self.lines = []
        self.reader = threading.Thread(target=self.read, args=(controller,))
        self.reader.start()

    def read(self, controller):
        pending = b""
        for chunk in terminal_output(controller):
            pending += chunk
            *done, pending = pending.split(b"\n")
            self.lines.extend(done)
        os.close(controller)

    def stopped(self):
        """True once the run has stopped at its moment; False if it ended without meeting it."""
        if self.stop.stopped():
            return True
        print(self.stop.tracer_notes(), file=sys.stderr)
        return False

    def resume(self):
        self.stop.resume()

    def finish(self):
        """The exit status, the report's lines, standard error."""
        self.process.wait(timeout=300)
        self.reader.join(timeout=60)
        self.errors.seek(0)
        return self.process.returncode, self.lines, self.errors.read()

    def kill(self):
        """Kills the program (strace then ends as the program did)."""
        if self.process.poll() is None:
            if self.stop and self.stop.program():
                self.stop.signal(signal.SIGKILL)
            else:
                self.process.kill()

    def close(self):
        self.kill()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join()
        self.errors.close()
        if self.stop:
            self.stop.close()


def reported_outputs(lines):
    return [line.split(b" -> ")[1].decode() for line in lines if b" -> " in line]


class Case(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrin-fs-")
        self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)  # tests that run as nobody reach into it

    def start(self, args, cwd, moment=None):
        if moment:
            disks.need_programs("strace")
        run = Run(args, cwd, moment)
        self.addCleanup(run.close)
        return run

    def check_whole(self, path, pmp, earlier=None):
        self.assertTrue(os.path.isfile(path), "%s is not there" % path)
        data = fixtures.read(path)
        if data != fixtures.full_output(pmp):
            found = ("the earlier output" if data == earlier else "0 bytes" if not data
                     else "%d bytes that are not the output" % len(data))
            self.fail("%s holds %s" % (path, found))
        self.assertEqual(int(os.stat(path).st_mtime), fixtures.utc_seconds(tuple(pmp[84:90])), path)

    def check_after(self, folder, photos, reported, hidden_allowed=False, replacing=False):
        """Every output reported is whole with its times; every other one is as it was or whole."""
        reported = {os.path.normpath(path) for path in reported}
        for name, (pmp, earlier) in photos.items():
            output = os.path.join(folder, output_of(name))
            if output in reported:
                self.check_whole(output, pmp, earlier)
            elif os.path.lexists(output):
                if fixtures.read(output) != earlier:
                    self.check_whole(output, pmp)
            else:
                self.assertIsNone(earlier, "%s: the earlier output is gone" % output)
        hidden = hidden_files(folder)
        if hidden_allowed:
            return
        # An output that replaces an earlier one takes a hidden name just before it moves over
        # it: a cut between those two calls may leave that one whole copy, never more.
        self.assertLessEqual(len(hidden), 1 if replacing else 0, "%d hidden files left" % len(hidden))
        for path in hidden:
            self.assertIn(fixtures.read(path), [fixtures.full_output(pmp) for pmp, _ in photos.values()])

    def need_nobody(self):
        disks.need_root("running as nobody")
        if subprocess.run(AS_NOBODY + ["test", "-x", PROGRAM]).returncode != 0:
            self.skipTest("nobody may not run %s" % PROGRAM)


class KillTest(Case):
    def test_kill_mid_group_leaves_no_hidden_file(self):
        rng = test_seed.generator(self)
        # Killed as an input is opened (outputs before it written, unnamed, or on their way to
        # the disk) or as an output takes its name (its group being put in place), anywhere in
        # the run: a group holds at most 192 of the 1,500, so each kill finds groups half done.
        for attempt in range(6):
            number = rng.randrange(1500)
            moment = [opening("p%04d.PMP" % number), naming("p%04d.jpg" % number)][attempt % 2]
            with self.subTest(seed=test_seed.seed(), attempt=attempt, moment=moment):
                folder = os.path.join(self.root, "round%d" % attempt)
                photos = make_batch(folder, 1500, 48 << 10)
                run = self.start(["-r", "."], folder, moment)
                self.assertTrue(run.stopped(), "the run ended before its moment")
                run.kill()
                code, lines, _ = run.finish()
                self.assertEqual(code, -9)
                self.check_after(folder, photos, [os.path.join(folder, o) for o in reported_outputs(lines)])


class MovedFolderTest(Case):
    """The folder moved away in the middle of a run, or moved and a link to another folder put
    in its place: each output is in the moved folder whole, or nowhere; the report says which."""

    def test_a_folder_moved_mid_run_is_written_whole_or_not_at_all(self):
        rng = test_seed.generator(self)
        for number, swap in enumerate(("moved", "moved, a link in its place")):
            for attempt in range(2):
                # Moved as an input is opened, or as an output takes its name.
                photo = rng.randrange(3000)
                moment = [opening("p%04d.PMP" % photo), naming("p%04d.jpg" % photo)][attempt]
                with self.subTest(seed=test_seed.seed(), swap=swap, moment=moment):
                    base = os.path.join(self.root, "round-%d-%d" % (number, attempt))
                    photos = make_batch(os.path.join(base, "photos"), 3000, 2000)
                    run = self.start(["-r", "photos"], base, moment)
                    self.assertTrue(run.stopped(), "the run ended before its moment")
                    os.rename(os.path.join(base, "photos"), os.path.join(base, "moved"))
                    if swap != "moved":
                        os.mkdir(os.path.join(base, "elsewhere"))
                        os.symlink("elsewhere", os.path.join(base, "photos"))
                    run.resume()
                    code, lines, errors = run.finish()
                    moved = os.path.join(base, "moved")
                    reported = [os.path.join(moved, o[len("photos/"):]) for o in reported_outputs(lines)]
                    self.check_after(moved, photos, reported)
                    # Nothing made outside the moved folder: no copies, no outputs, no hidden files.
                    self.assertEqual(sorted(os.listdir(base)), sorted(["moved"] + (
                        [] if swap == "moved" else ["elsewhere", "photos"])))
                    if swap != "moved":
                        self.assertEqual(os.listdir(os.path.join(base, "elsewhere")), [])
                    # The report is the truth: what it says converted is there, nothing else is.
                    made = sorted(os.path.join(moved, n) for n in os.listdir(moved) if n.endswith(".jpg"))
                    self.assertEqual(made, sorted(reported))
                    failed = len(errors.splitlines())
                    self.assertEqual(lines[-1], b"%d converted, 0 skipped, %d failed" % (len(reported), failed))
                    self.assertEqual(len(reported) + failed, 3000)
                    self.assertEqual(code, 1 if failed else 0)


class PowerCutTest(Case):
    """A power cut (the file system stopped without writing out its log), then a reboot (mounted
    again): every output reported is whole with its times, every other is as it was or whole."""

    def cut_power(self, kind, fuse, moment, overlay=False):
        """One run over a batch with power cut at the moment given, or once the run is over;
        through bindfs (fuse), or through an overlay whose layers are both on the disk."""
        disk = disks.Image(kind)
        self.addCleanup(disk.close)
        lower = os.path.join(disk.mount_point, "lower") if overlay else disk.mount_point
        photos = make_batch(os.path.join(lower, "photos"), 1500, 48 << 10, earlier_every=3)
        disk.sync()
        where = disk.mount_point
        layers = (lower, os.path.join(disk.mount_point, "upper"), os.path.join(disk.mount_point, "work"),
                  os.path.join(disk.folder, "merged"))
        if fuse:
            view = disks.FuseView(disk.mount_point, os.path.join(disk.folder, "view"))
            where = view.mount_point
        if overlay:
            view = disks.Overlay(*layers)
            where = view.mount_point
        run = self.start(["-r", "photos"], where, moment)
        if moment:
            self.assertTrue(run.stopped(), "the run ended before its moment")
        else:
            run.process.wait(timeout=300)
        disk.power_cut()
        if moment:
            run.resume()
        # What it reports after the cut must be as true as what it reported before.
        _, lines, errors = run.finish()
        if fuse or overlay:
            view.close()
        disk.remount()
        where = disk.mount_point
        if overlay:
            view = disks.Overlay(*layers)
            self.addCleanup(view.close)
            where = view.mount_point
        folder = os.path.join(where, "photos")
        self.check_after(folder, photos, [os.path.join(where, o) for o in reported_outputs(lines)],
                         hidden_allowed=fuse and bool(moment), replacing=bool(moment))
        if not moment:
            # A run over before the cut met no stopped file system: every file converts.
            self.assertEqual((lines[-1], errors), (b"1500 converted, 0 skipped, 0 failed", b""))
        disk.close()

    def cut_at_random_moments(self, kinds, attempts):
        disks.need_images(*kinds)
        rng = test_seed.generator(self)
        for kind in kinds:
            for attempt in range(attempts):
                # Right after a report, while a group is written, and (half the cuts, the
                # narrowest and most telling) while a group is put in place: a new output just
                # named, or one just renamed over the earlier output it replaces (every third).
                number = rng.randrange(1500)
                moment = [reporting(rng.randrange(1, 1500)), opening("p%04d.PMP" % number),
                          naming("p%04d.jpg" % number, replacing=number % 3 == 0),
                          naming("p%04d.jpg" % number, replacing=number % 3 == 0)][attempt % 4]
                with self.subTest(seed=test_seed.seed(), kind=kind, attempt=attempt, moment=moment):
                    self.cut_power(kind, False, moment)

    def test_power_cut_at_random_moments_on_xfs_and_ext4(self):
        self.cut_at_random_moments(("xfs", "ext4"), 8)

    def test_power_cut_at_random_moments_on_btrfs(self):
        # btrfs's names are carried by the folder's flush, which goes to its log, and not by
        # a flush of the file system, which commits a transaction.
        self.cut_at_random_moments(("btrfs",), 4)

    def test_what_a_cut_while_replacing_leaves_the_next_run_clears(self):
        disks.need_images("xfs")
        disks.need_programs("strace")
        rng = test_seed.generator(self)
        for attempt in range(3):
            move = rng.randrange(1, 200)
            with self.subTest(seed=test_seed.seed(), attempt=attempt, move=move):
                disk = disks.Image("xfs")
                self.addCleanup(disk.close)
                folder = os.path.join(disk.mount_point, "photos")
                photos = make_batch(folder, 200, 4 << 10, earlier_every=1)
                disk.sync()
                # The run held as it is about to move a new file, under its hidden name, over
                # an earlier output; the log on the disk then holds that name (as the next
                # group's flush on another thread would put it there), and the power goes.
                log = os.path.join(disk.folder, "trace.log")
                renames = "rename,renameat,renameat2"
                traced = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + renames,
                     "-e", "inject=%s:delay_enter=5000000:when=%d" % (renames, move), PROGRAM, "-q", "-r", "photos"],
                    cwd=disk.mount_point, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    env=dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"))
                deadline = time.monotonic() + 120
                while (fixtures.read(log) if os.path.exists(log) else b"").count(b"rename") < move:
                    self.assertLess(time.monotonic(), deadline, "the run never reached its move")
                    time.sleep(0.01)
                disk.sync()
                disk.power_cut()
                traced.wait(timeout=120)
                disk.remount()
                left = hidden_files(folder)
                self.assertEqual(len(left), 1, "the hidden name the run was about to move")
                self.assertIn(fixtures.read(left[0]), [fixtures.full_output(pmp) for pmp, _ in photos.values()])
                done = subprocess.run([PROGRAM, "-q", "-r", "photos"], cwd=disk.mount_point,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(hidden_files(folder), [])
                for name, (pmp, _) in photos.items():
                    self.check_whole(os.path.join(folder, output_of(name)), pmp)
                disk.close()

    def test_power_cut_through_an_overlay(self):
        # An overlay's outputs go onto the disk with one flush of the overlay, which reaches
        # the file system of its upper layer: cut right after a report and once a run is over.
        disks.need_images("xfs")
        rng = test_seed.generator(self)
        for attempt, moment in enumerate([reporting(rng.randrange(1, 1500)), None]):
            with self.subTest(seed=test_seed.seed(), attempt=attempt, moment=moment):
                self.cut_power("xfs", False, moment, overlay=True)

    def test_power_cut_through_fuse_after_the_report(self):
        disks.need_images("xfs")
        disks.need_fuse()
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                self.cut_power("xfs", True, None)


class LeftoverThroughFuseTest(Case):
    """Through FUSE a lock may not reach a run on another machine: a dead run's temporary that
    changed under an hour ago stays there; the same one on the disk itself goes."""

    def test_a_recent_temporary_stays_through_fuse_and_goes_on_the_disk(self):
        disks.need_fuse()
        source = os.path.join(self.root, "disk")
        make_batch(os.path.join(source, "photos"), 2, 1000)
        left = os.path.join(source, "photos", ".kestrin-0123456789")
        fixtures.write(left, b"what a dead run left")
        with disks.FuseView(source, os.path.join(self.root, "view")) as view:
            done = subprocess.run([PROGRAM, "-q", "-r", "photos"], cwd=view.mount_point)
            self.assertEqual(done.returncode, 0)
        self.assertTrue(os.path.exists(left), "a recent temporary was removed through FUSE")
        done = subprocess.run([PROGRAM, "-q", "-r", "photos"], cwd=source)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(hidden_files(source), [])


class CardTest(Case):
    """A camera's card through the FUSE drivers for FAT32 (fusefat) and exFAT (exfat-fuse)."""

    KINDS = ("fat32", "exfat")

    def card(self, kind):
        card = disks.Card(kind)
        self.addCleanup(card.close)
        return card

    def test_the_times_stay_once_the_card_is_put_back(self):
        # fusefat stamps a renamed file with the time of the rename, which the kernel's cache
        # hides until the card is mounted again.
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                card = self.card(kind)
                folder = os.path.join(card.mount_point, "DCIM")
                photos = make_batch(folder, 3, 2000)
                named = ["DCIM/" + name for name in photos]
                done = subprocess.run([PROGRAM] + named, cwd=card.mount_point,
                                      capture_output=True, text=True)
                self.assertIn("3 converted, 0 skipped, 0 failed", done.stdout, done.stderr)
                card.remount()
                for name, (pmp, _) in photos.items():
                    self.check_whole(os.path.join(folder, output_of(name)), pmp)
                card.close()

    def test_a_walk_of_the_card_converts_every_photo(self):
        # fusefat lists no file numbers of its own: the walk must not take that for a file
        # swapped since the listing.
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                card = self.card(kind)
                folder = os.path.join(card.mount_point, "DCIM")
                photos = make_batch(folder, 3, 2000)
                done = subprocess.run([PROGRAM, "-r", "DCIM"], cwd=card.mount_point,
                                      capture_output=True, text=True)
                self.assertIn("3 converted, 0 skipped, 0 failed", done.stdout, done.stderr)
                self.assertEqual(done.returncode, 0, done.stderr)
                card.remount()
                for name, (pmp, _) in photos.items():
                    self.check_whole(os.path.join(folder, output_of(name)), pmp)
                self.assertEqual(hidden_files(card.mount_point), [])
                card.close()

    def test_what_a_dead_run_left_on_an_exfat_card_the_next_run_clears(self):
        # exfat-fuse makes no unnamed files: a run killed as it names its outputs leaves hidden
        # copies, which the next run must take for a dead run's, the card being this machine's.
        card = self.card("exfat")
        folder = os.path.join(card.mount_point, "DCIM")
        photos = make_batch(folder, 6, 2000)
        named = ["DCIM/" + name for name in sorted(photos)]
        # The move that names it: the calls exfat-fuse refused for the first output (a move
        # that replaces nothing, a link) are not asked again.
        run = self.start(named, card.mount_point, ("renameat", "p0002.jpg", 1))
        self.assertTrue(run.stopped(), "the run ended before its moment")
        run.kill()
        code, lines, _ = run.finish()
        self.assertEqual(code, -9)
        self.assertNotEqual(hidden_files(folder), [], "the killed run left nothing to clear")
        done = subprocess.run([PROGRAM] + named, cwd=card.mount_point, capture_output=True, text=True)
        self.assertIn("6 converted, 0 skipped, 0 failed", done.stdout, done.stderr)
        card.remount()
        self.check_after(folder, photos, [os.path.join(folder, output_of(name)) for name in photos])

    def test_two_names_of_one_file_write_one_output(self):
        # The card takes "A.PMP" and "a.pmp" for one file: the later name fails as it would
        # where the outputs' names are one, instead of both being reported for one output.
        for kind in self.KINDS:
            with self.subTest(kind=kind):
                card = self.card(kind)
                upper, lower = "DSC01.PMP", "dsc01.pmp"
                pmp = fixtures.make_header(modified=modified_of(0), seed=1, body_length=2000)
                fixtures.write(os.path.join(card.mount_point, upper), pmp + fixtures.make_body(2000))
                done = subprocess.run([PROGRAM, upper, lower], cwd=card.mount_point,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("%s -> %s" % (upper, output_of(upper)), done.stdout)
                self.assertIn("1 converted, 0 skipped, 1 failed", done.stdout)
                self.assertIn("%s: its output %s is written from %s already"
                              % (lower, output_of(lower), upper), done.stderr)
                self.assertEqual(sorted(os.listdir(card.mount_point)), sorted([output_of(upper), upper]))
                self.check_whole(os.path.join(card.mount_point, output_of(upper)),
                                 fixtures.read(os.path.join(card.mount_point, upper)))
                card.close()


class ShareTest(Case):
    def test_a_batch_on_a_share_that_will_not_move_an_open_file(self):
        # smbnetfs refuses to rename a file it holds open ("Device or resource busy"), new
        # names and replaced outputs alike.
        share = disks.SambaShare()
        self.addCleanup(share.close)
        photos = make_batch(os.path.join(share.mount_point, "cam"), 40, 3000, earlier_every=4)
        done = subprocess.run([PROGRAM] + ["cam/" + name for name in photos], cwd=share.mount_point,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("40 converted, 0 skipped, 0 failed", done.stdout)
        folder = os.path.join(share.share, "cam")
        reported = [os.path.join(share.share, line.split(" -> ")[1])
                    for line in done.stdout.splitlines() if " -> " in line]
        self.assertEqual(len(reported), 40)
        self.check_after(folder, photos, reported)
        share.close()


class FailingFlushTest(Case):
    def test_a_flush_that_fails_fails_that_output_alone(self):
        # Through FUSE each output of a group is flushed by itself, several at once: one whose
        # flush fails (its disk fails it) is reported failed and leaves its earlier output, and
        # the rest of the group is converted, whichever thread flushed which.
        backing = os.path.join(self.root, "backing")
        photos = make_batch(os.path.join(backing, "cam"), 12, 3000, earlier_every=1)
        failing = "p0005.PMP"
        body = fixtures.make_body(3000)[:-2] + disks.FAILING_FLUSH_MARK + b"\xff\xd9"
        photos[failing] = (fixtures.make_pmp(body, modified=modified_of(5), seed=5), photos[failing][1])
        fixtures.write(os.path.join(backing, "cam", failing), photos[failing][0])
        view = disks.FailingFlushView(backing, os.path.join(self.root, "view"))
        self.addCleanup(view.close)
        done = subprocess.run([PROGRAM, "-r", "cam"], cwd=view.mount_point, capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("11 converted, 0 skipped, 1 failed", done.stdout)
        self.assertRegex(done.stderr, r"p0005\.PMP.*Input/output error")
        reported = [os.path.join(backing, line.split(" -> ")[1])
                    for line in done.stdout.splitlines() if " -> " in line]
        self.assertEqual(len(reported), 11)
        self.assertNotIn(os.path.join(backing, "cam", output_of(failing)), reported)
        self.assertEqual(fixtures.read(os.path.join(backing, "cam", output_of(failing))), photos[failing][1])
        self.check_after(os.path.join(backing, "cam"), photos, reported)


class DropBoxTest(Case):
    def test_a_folder_others_may_write_but_not_read(self):
        # Mode 733: anyone may put a file in, only its owner may list it; we run as someone else.
        # After each run the power goes: what the report says converted must be on the disk.
        self.need_nobody()
        disks.need_images("xfs")
        disk = disks.Image("xfs")
        self.addCleanup(disk.close)
        drop = os.path.join(disk.mount_point, "drop")
        os.mkdir(drop)
        os.chmod(drop, 0o733)
        for attempt in range(3):  # first a new output, then ones replacing it
            with self.subTest(attempt=attempt):
                pmp = fixtures.make_pmp(fixtures.make_body(5000 + attempt), modified=modified_of(attempt))
                fixtures.write(os.path.join(drop, "x.PMP"), pmp)
                disk.sync()
                done = subprocess.run(AS_NOBODY + [PROGRAM, "drop/x.PMP"], cwd=disk.mount_point,
                                      capture_output=True, env=dict(os.environ, TZ="UTC"))
                disk.power_cut()
                disk.remount()
                self.assertEqual((done.stdout, done.stderr, done.returncode),
                                 (b"drop/x.PMP -> drop/x.jpg\n1 converted, 0 skipped, 0 failed\n", b"", 0))
                self.check_whole(os.path.join(drop, "x.jpg"), pmp)
                self.assertEqual(hidden_files(drop), [])


class LimitsTest(Case):
    def run_limited(self, limit, value, args):
        def limited():
            resource.setrlimit(limit, (value, value))
        return subprocess.run([PROGRAM] + args, cwd=self.root, capture_output=True, preexec_fn=limited,
                              env=dict(os.environ, TZ="UTC"))

    def test_few_open_files_allowed_still_convert_every_file(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                folder = os.path.join(self.root, "jobs" + jobs)
                photos = make_batch(folder, 200, 3000)
                done = self.run_limited(resource.RLIMIT_NOFILE, 64, ["-j", jobs, "-r", folder])
                self.assertEqual(done.stderr, b"")
                self.assertEqual(done.stdout.splitlines()[-1], b"200 converted, 0 skipped, 0 failed")
                self.assertEqual(done.returncode, 0)
                self.check_after(folder, photos, [os.path.join(folder, output_of(n)) for n in photos])

    def test_a_file_past_the_size_limit_fails_and_the_run_goes_on(self):
        photos = {}
        for name, size in (("a.PMP", 5000), ("big.PMP", 2 << 20), ("c.PMP", 7000)):
            photos[name] = fixtures.make_pmp(fixtures.make_body(size), modified=modified_of(size))
            fixtures.write(os.path.join(self.root, name), photos[name])
        fixtures.write(os.path.join(self.root, "big.jpg"), b"the earlier output")
        done = self.run_limited(resource.RLIMIT_FSIZE, 1 << 20, ["-r", "."])
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [b"./a.PMP -> ./a.jpg", b"./c.PMP -> ./c.jpg",
                                                    b"2 converted, 0 skipped, 1 failed"])
        self.assertRegex(done.stderr, rb"\Akestrin-convert: \./big\.PMP: [^\n]*File too large\n\Z")
        for name in ("a.PMP", "c.PMP"):
            self.check_whole(os.path.join(self.root, output_of(name)), photos[name])
        self.assertEqual(fixtures.read(os.path.join(self.root, "big.jpg")), b"the earlier output")
        self.assertEqual(hidden_files(self.root), [])


class OlderKernelTest(Case):
    def test_where_only_the_privileged_may_link_a_file_by_its_descriptor(self):
        # Such kernels answer an unprivileged linkat(fd, "", ..., AT_EMPTY_PATH) with ENOENT, and
        # newer ones let anyone do it: a filter gives this kernel the older answer, as root too.
        if seccomp is None:
            self.skipTest("needs Debian's python3-seccomp")
        disks.need_programs("strace")

        def refuse_linking_by_descriptor():
            refusing = seccomp.SyscallFilter(seccomp.ALLOW)
            refusing.add_rule(seccomp.ERRNO(errno.ENOENT), "linkat",
                              seccomp.Arg(4, seccomp.MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH))
            refusing.load()

        folder = os.path.join(self.root, "dir")
        photos = make_batch(folder, 4, 3000, earlier_every=2)  # new outputs, and two replacing
        trace = os.path.join(self.root, "linkat.trace")
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=linkat", "-o", trace, PROGRAM, "-r", folder],
                              capture_output=True, preexec_fn=refuse_linking_by_descriptor,
                              env=dict(os.environ, TZ="UTC"))
        self.assertEqual(done.stderr, b"")
        self.assertEqual(done.stdout.splitlines()[-1], b"4 converted, 0 skipped, 0 failed")
        self.assertEqual(done.returncode, 0)
        self.check_after(folder, photos, [os.path.join(folder, output_of(n)) for n in photos])
        with open(trace) as f:
            calls = f.read()
        self.assertRegex(calls, r'linkat\(\d+, "", \d+, "[^"]+", AT_EMPTY_PATH\) = -1 ENOENT')
        through_proc = re.findall(r'linkat\(AT_FDCWD, "/proc/self/fd/\d+", \d+, "[^"]+", AT_SYMLINK_FOLLOW\) = 0',
                                  calls)
        self.assertEqual(len(through_proc), 4, calls)


class AccessListTest(Case):
    def test_a_replaced_output_keeps_its_access_list(self):
        disks.need_programs("setfacl", "getfacl")
        for place in ("temporary folder", "xfs", "ext4"):
            with self.subTest(place=place):
                if place == "temporary folder":
                    folder = self.root
                    probe = os.path.join(folder, "probe")
                    fixtures.write(probe, b"")
                    if subprocess.run(["setfacl", "-m", "u:nobody:---", probe], capture_output=True).returncode:
                        self.skipTest("the temporary folder's file system keeps no ACLs")
                else:
                    disk = disks.Image(place)
                    self.addCleanup(disk.close)
                    folder = disk.mount_point
                output = os.path.join(folder, "x.jpg")
                for attempt in range(2):
                    pmp = fixtures.make_pmp(fixtures.make_body(4000 + attempt), modified=modified_of(attempt))
                    fixtures.write(os.path.join(folder, "x.PMP"), pmp)
                    done = subprocess.run([PROGRAM, "x.PMP"], cwd=folder, capture_output=True,
                                          env=dict(os.environ, TZ="UTC"))
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.check_whole(output, pmp)
                    if attempt == 0:
                        subprocess.run(["setfacl", "-m", "u:nobody:---", output], check=True)
                acl = subprocess.run(["getfacl", "-c", "-n", output], capture_output=True, check=True).stdout
                self.assertIn(b"user:65534:---", acl.splitlines())


class BindLoopTest(Case):
    def test_a_folder_mounted_inside_itself_is_gone_through_once(self):
        folder = os.path.join(self.root, "dir")
        photos = make_batch(folder, 2, 3000)
        os.mkdir(os.path.join(folder, "sub"))
        self.addCleanup(disks.BindMount(folder, os.path.join(folder, "sub")).close)
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                done = subprocess.run([PROGRAM, "-j", jobs, "-r", "dir"], cwd=self.root, capture_output=True,
                                      env=dict(os.environ, TZ="UTC"))
                self.assertEqual(done.stdout.splitlines(), [
                    b"dir/p0000.PMP -> dir/p0000.jpg", b"dir/p0001.PMP -> dir/p0001.jpg",
                    b"2 converted, 1 skipped, 0 failed"])
                self.assertEqual(done.stderr, b"kestrin-convert: dir/sub: %s\n" % FOLDER_LOOP.encode())
                self.assertEqual(done.returncode, 0)
                self.check_after(folder, photos, [os.path.join(folder, output_of(n)) for n in photos])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + ["-v"] + sys.argv[2:])
