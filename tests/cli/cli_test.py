#!/usr/bin/python3
"""kestrin-convert as a user meets it: run on folders of fixtures, then files, messages and exit codes checked."""
import fcntl
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None  # set from the command line
VERSION = None

HEADER_SIZE = 124
CREATED = (9, 5, 20, 14, 30, 0)  # 2009-05-20 14:30:00
MODIFIED = (11, 2, 3, 5, 5, 6)  # 2011-02-03 05:05:06
TOO_SHORT = "too short for a PMP header"
CANNOT_READ = "cannot read: No such file or directory"
IN_USE = "in use by another program"
NOT_PMP = "not a PMP name"
FOLDER_SKIPPED = "a folder (add -r to convert the PMP files in it)"


def header(created=CREATED, modified=MODIFIED):
    # Every opaque byte differs, so a misplaced or altered byte in the trailer shows.
    data = bytearray((i * 7 + 3) & 0xFF for i in range(HEADER_SIZE))
    data[76:82] = bytes(b & 0xFF for b in created)
    data[84:90] = bytes(b & 0xFF for b in modified)
    return bytes(data)


def trailer(head):
    return b"\xff\xfe\x00\x80\x0a\x03" + head


def fake_body(size):
    return (b"\xff\xd8" + bytes(i & 0xFF for i in range(size - 4)) + b"\xff\xd9")[:size]


def local_seconds(record):
    year, month, day, hour, minute, second = record
    return int(time.mktime((2000 + year, month, day, hour, minute, second, 0, 0, -1)))


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(args, cwd, stderr=subprocess.PIPE):
    done = subprocess.run([PROGRAM] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=stderr)
    return done.returncode, done.stdout, done.stderr


def snapshot(root):
    """Every name below root with its bytes, to show that nothing was written."""
    found = {}
    for folder, _, files in os.walk(os.fsencode(root)):
        for name in files:
            path = os.path.join(folder, name)
            found[path] = read(path) if os.path.isfile(path) else None
    return found


class TempFolderTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrin-cli-")
        self.addCleanup(shutil.rmtree, self.root)

    def path(self, name):
        return os.path.join(os.fsencode(self.root), os.fsencode(name))


class BatchOfNamedFilesTest(TempFolderTest):
    """One run over paths that convert, skip and fail; each gets its line, its file and its count."""

    LONG = "d" * 120 + "/" + "e" * 120 + "/" + "f" * 120 + "/long.PMP"  # far past the window's 99
    # (path on the command line, how to make it, expected: output name, or skip/fail reason)
    CASES = [
        ("photo.PMP", ("pmp", 1000), ("converted", "photo.jpg")),
        ("PHOTO.pmp", ("pmp", 2000), ("converted", "PHOTO.jpg")),
        ("x.pmp.PMP", ("pmp", 300), ("converted", "x.pmp.jpg")),
        ("header-only.PMP", ("pmp", HEADER_SIZE), ("converted", "header-only.jpg")),
        (b"caf\xe9 \xff.PMP", ("pmp", 500), ("converted", b"caf\xe9 \xff.jpg")),
        (LONG, ("pmp", 400), ("converted", LONG[:-4] + ".jpg")),
        ("notes.txt", ("bytes", 500), ("skipped", NOT_PMP)),
        ("album.PMP", ("folder",), ("skipped", FOLDER_SKIPPED)),
        ("short.PMP", ("bytes", HEADER_SIZE - 1), ("failed", TOO_SHORT)),
        ("missing.PMP", ("nothing",), ("failed", CANNOT_READ)),
        ("held.PMP", ("held", 600), ("failed", IN_USE)),
        ("blocked.PMP", ("output is a folder", 600), ("failed", "output not writable: Is a directory")),
    ]

    def make(self, name, how):
        path = self.path(name)
        kind = how[0]
        if kind in ("pmp", "held", "output is a folder"):
            write(path, header() + fake_body(how[1] - HEADER_SIZE))
        if kind == "bytes":
            write(path, bytes(how[1]))
        if kind == "folder":
            os.makedirs(path)
        if kind == "output is a folder":
            os.makedirs(path[:-4] + b".jpg")
        if kind == "held":
            # Another program holding the file locked keeps it from being read half-written.
            held = open(path, "rb")
            self.addCleanup(held.close)
            fcntl.flock(held, fcntl.LOCK_EX)

    def test_each_path_is_reported_and_counted(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                self.setUp()
                for name, how, _ in self.CASES:
                    self.make(name, how)
                names = [os.fsencode(name) for name, _, _ in self.CASES]
                code, out, err = run(["-j", jobs] + [os.fsdecode(n) for n in names], self.root)

                expected_out, expected_err = [], []
                for (name, how, (verdict, detail)), raw in zip(self.CASES, names):
                    if verdict == "converted":
                        expected_out.append(raw + b" -> " + os.fsencode(detail))
                        self.check_full_conversion(self.path(name), self.path(detail))
                    else:
                        expected_err.append(b"kestrin-convert: " + raw + b": " + detail.encode())
                        if how[0] != "output is a folder":
                            self.assertFalse(os.path.exists(self.path(name)[:-4] + b".jpg"), name)
                expected_out.append(b"6 converted, 2 skipped, 4 failed")
                self.assertEqual(out.splitlines(), expected_out)
                self.assertEqual(err.splitlines(), expected_err)
                self.assertEqual(code, 1)
                self.assertEqual(os.listdir(self.path("blocked.jpg")), [])

    def check_full_conversion(self, source, output):
        pmp = read(source)
        self.assertEqual(read(output), pmp[HEADER_SIZE:] + trailer(pmp[:HEADER_SIZE]), output)
        self.assertEqual(int(os.stat(output).st_mtime), local_seconds(MODIFIED), output)

    def test_exit_status_is_zero_when_only_skips_remain(self):
        write(self.path("a.PMP"), header() + fake_body(800))
        write(self.path("readme.txt"), b"hello")
        os.makedirs(self.path("folder"))
        code, out, err = run(["a.PMP", "readme.txt", "folder"], self.root)
        self.assertEqual((code, out.splitlines()[-1]), (0, b"1 converted, 2 skipped, 0 failed"))
        self.assertEqual(len(err.splitlines()), 2)

    def test_quiet_reports_failures_only(self):
        write(self.path("a.PMP"), header() + fake_body(800))
        write(self.path("readme.txt"), b"hello")
        write(self.path("short.PMP"), b"tiny")
        code, out, err = run(["-q", "a.PMP", "readme.txt", "short.PMP"], self.root)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"kestrin-convert: short.PMP: " + TOO_SHORT.encode() + b"\n")
        self.assertTrue(os.path.exists(self.path("a.jpg")))

    def test_a_report_that_cannot_be_written_fails_the_run(self):
        write(self.path("a.PMP"), header() + fake_body(800))
        with open("/dev/full", "wb") as full:
            done = subprocess.run([PROGRAM, "a.PMP"], cwd=self.root, stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (1, b"kestrin-convert: cannot write to standard output\n"))
        self.assertTrue(os.path.exists(self.path("a.jpg")))

    def test_two_names_of_one_output_are_written_in_order_with_jobs(self):
        # a.PMP and a.pmp both write a.jpg: the later name wins, as it would one at a time.
        for i in range(40):
            write(self.path("%02d.PMP" % i), header() + fake_body(300 + i))
            write(self.path("%02d.pmp" % i), header() + fake_body(5000 + i))
        names = sorted(os.listdir(self.root))
        code, _, _ = run(["-j", "8"] + names, self.root)
        self.assertEqual(code, 0)
        for i in range(40):
            self.assertEqual(len(read(self.path("%02d.jpg" % i))), 5000 + i + 130)
        self.assertFalse([n for n in os.listdir(self.root) if n.endswith(".kestrin-partial")])


class RecursiveTest(TempFolderTest):
    """-r converts every PMP file below a folder, in byte order of the names, passing over the rest."""

    def make_tree(self):
        for name in ["B.PMP", "a.PMP", "sub/z.PMP", "sub/deeper/y.pmp", "sub.PMP/k.PMP", "\xe9t\xe9.PMP"]:
            write(self.path(os.path.join("root", name)), header() + fake_body(700))
        write(self.path(b"root/\xff.PMP"), header() + fake_body(700))  # not UTF-8 at all
        write(self.path("root/a.txt"), b"text")
        write(self.path("root/short.PMP"), b"too short")
        os.symlink("a.PMP", self.path("root/link.PMP"))  # a link to a file converts
        os.symlink(".", self.path("root/loop"))  # a link to a folder is never entered
        os.mkfifo(self.path("root/fifo.PMP"))  # not a regular file

    EXPECTED_ORDER = [b"B.PMP", b"a.PMP", b"link.PMP", b"sub/deeper/y.pmp", b"sub/z.PMP",
                      b"sub.PMP/k.PMP", "\xe9t\xe9.PMP".encode(), b"\xff.PMP"]

    def expected_lines(self):
        lines = [b"root/" + n + b" -> root/" + n[:-4] + b".jpg" for n in self.EXPECTED_ORDER]
        return lines + [b"8 converted, 0 skipped, 1 failed"]

    def test_tree_is_walked_in_byte_order_with_any_number_of_jobs(self):
        self.make_tree()
        for jobs in ("1", "3", "16"):
            with self.subTest(jobs=jobs):
                code, out, err = run(["-r", "-j", jobs, "root"], self.root)
                self.assertEqual(out.splitlines(), self.expected_lines())
                self.assertEqual(err, b"kestrin-convert: root/short.PMP: " + TOO_SHORT.encode() + b"\n")
                self.assertEqual(code, 1)
        self.assertFalse(os.path.exists(self.path("root/fifo.jpg")))

    def test_dry_run_says_the_same_and_writes_nothing(self):
        self.make_tree()
        before = snapshot(self.root)
        code, out, err = run(["-r", "-n", "root"], self.root)
        lines = self.expected_lines()
        lines[-1] = b"8 would be converted, 0 skipped, 1 would fail"
        self.assertEqual(out.splitlines(), lines)
        self.assertEqual(err, b"kestrin-convert: root/short.PMP: " + TOO_SHORT.encode() + b"\n")
        self.assertEqual(code, 1)
        self.assertEqual(snapshot(self.root), before)


    def test_a_folder_that_cannot_be_listed_fails_the_run(self):
        # Root reads every folder, so this runs the program as nobody where it can.
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if os.getuid() != 0 or subprocess.run(as_nobody + ["test", "-x", PROGRAM]).returncode != 0:
            self.skipTest("needs root, and a program that nobody may run")
        write(self.path("root/a.PMP"), header() + fake_body(700))
        os.makedirs(self.path("root/locked"))
        for folder in (self.root, self.path("root")):
            os.chmod(folder, 0o777)
        os.chmod(self.path("root/locked"), 0)
        done = subprocess.run(as_nobody + [PROGRAM, "-r", "root"], cwd=self.root, capture_output=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"kestrin-convert: root/locked: cannot read the folder\n")
        self.assertEqual(done.stdout.splitlines(), [b"root/a.PMP -> root/a.jpg", b"1 converted, 0 skipped, 1 failed"])


class PlainTest(TempFolderTest):
    def test_plain_writes_the_body_alone_without_times(self):
        pmp = header() + fake_body(3000)
        write(self.path("photo.PMP"), pmp)
        code, out, _ = run(["--plain", "photo.PMP", "notes.txt"], self.root)
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines(), [b"photo.PMP -> photo.JPG", b"1 converted, 1 skipped, 0 failed"])
        self.assertEqual(read(self.path("photo.JPG")), pmp[HEADER_SIZE:])
        self.assertGreater(os.stat(self.path("photo.JPG")).st_mtime, time.time() - 3600)
        self.assertFalse(os.path.exists(self.path("photo.jpg")))


class UsageTest(TempFolderTest):
    # (arguments, exit status, text expected in stdout, text expected in stderr)
    CASES = [
        ([], 2, b"", b"kestrin-convert: no PATH given"),
        (["--bogus", "a.PMP"], 2, b"", b"unrecognized option '--bogus'"),
        (["-j", "0", "a.PMP"], 2, b"", b"--jobs needs a number from 1 to 256, not '0'"),
        (["--jobs=many", "a.PMP"], 2, b"", b"--jobs needs a number"),
        (["--plain", "--exif", "a.PMP"], 2, b"", b"--exif cannot go with --plain"),
        (["--help"], 0, b"Usage: kestrin-convert [OPTIONS] PATH...", b""),
        (["--version"], 0, None, b""),
    ]

    def test_options_and_usage_errors(self):
        write(self.path("a.PMP"), header() + fake_body(500))
        for args, status, in_out, in_err in self.CASES:
            with self.subTest(args=args):
                code, out, err = run(args, self.root)
                self.assertEqual(code, status)
                if in_out is None:
                    self.assertEqual(out, ("kestrin-convert %s\n" % VERSION).encode())
                else:
                    self.assertIn(in_out, out)
                self.assertIn(in_err, err)
                if status == 2:
                    self.assertIn(b"Try 'kestrin-convert --help'", err)
                self.assertFalse(os.path.exists(self.path("a.jpg")))


class ExifTest(TempFolderTest):
    """--exif dates, read back by exiftool, on a real JPEG whose pixels must not change."""

    @classmethod
    def setUpClass(cls):
        cls.jpeg = subprocess.run(
            ["/usr/bin/convert", "-size", "640x480", "gradient:#2050e0-#f0c020", "-quality", "90", "jpg:-"],
            stdout=subprocess.PIPE, check=True).stdout
        cls.pixels = decode(cls.jpeg)

    # (file, created, modified, DateTimeOriginal, ModifyDate); a missing tag is None
    CASES = [
        ("both.PMP", CREATED, MODIFIED, "2009:05:20 14:30:00", "2011:02:03 05:05:06"),
        ("y1998.PMP", (98, 12, 31, 23, 59, 59), (0, 1, 1, 0, 0, 0), "1998:12:31 23:59:59", "2000:01:01 00:00:00"),
        ("bad-created.PMP", (9, 13, 1, 0, 0, 0), MODIFIED, None, "2011:02:03 05:05:06"),
        ("bad-modified.PMP", CREATED, (11, 2, 29, 12, 0, 0), "2009:05:20 14:30:00", None),
    ]

    def test_dates_are_recorded_and_the_image_is_unchanged(self):
        for name, created, modified, _, _ in self.CASES:
            write(self.path(name), header(created, modified) + self.jpeg)
        code, _, err = run(["--exif"] + [n for n, *_ in self.CASES], self.root)
        self.assertEqual((code, err), (0, b""))

        tags = exiftool([self.path(n[:-4] + ".jpg") for n, *_ in self.CASES])
        for (name, created, modified, original, modify), found in zip(self.CASES, tags):
            with self.subTest(name=name):
                self.assertEqual(found.get("DateTimeOriginal"), original)
                self.assertEqual(found.get("ModifyDate"), modify)
                self.assertNotIn("Warning", found)
                output = read(self.path(name[:-4] + ".jpg"))
                segment = app1_after_soi(self, output)
                head = header(created, modified)
                self.assertEqual(output, self.jpeg[:2] + segment + self.jpeg[2:] + trailer(head))
                self.assertEqual(decode(output), self.pixels)

    def test_no_valid_date_means_no_segment(self):
        head = header((9, 0, 1, 0, 0, 0), (9, 1, 1, 24, 0, 0))
        write(self.path("none.PMP"), head + self.jpeg)
        code, _, _ = run(["--exif", "none.PMP"], self.root)
        self.assertEqual(code, 0)
        self.assertEqual(read(self.path("none.jpg")), self.jpeg + trailer(head))

    def test_full_and_plain_outputs_decode_to_the_same_pixels(self):
        write(self.path("photo.PMP"), header() + self.jpeg)
        for args, output in ((["photo.PMP"], "photo.jpg"), (["--plain", "photo.PMP"], "photo.JPG")):
            with self.subTest(args=args):
                self.assertEqual(run(args, self.root)[0], 0)
                self.assertEqual(decode(read(self.path(output))), self.pixels)


def decode(jpeg):
    return subprocess.run(["djpeg", "-pnm"], input=jpeg, stdout=subprocess.PIPE, check=True).stdout


def exiftool(paths):
    done = subprocess.run(["exiftool", "-q", "-j", "-DateTimeOriginal", "-ModifyDate", "-Warning"]
                          + [os.fsdecode(p) for p in paths], stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def app1_after_soi(test, output):
    """The APP1 segment that must follow the start-of-image marker, checked for its frame."""
    test.assertEqual(output[:4], b"\xff\xd8\xff\xe1")
    length = int.from_bytes(output[4:6], "big")
    segment = output[2:4 + length]
    test.assertEqual(segment[4:10], b"Exif\x00\x00")
    return segment


class ProgressTest(TempFolderTest):
    """On a terminal a long batch shows a progress line that is wiped before every other line."""

    DRAW_OR_WIPE = re.compile(rb"\r\x1b\[K(kestrin-convert: \d+ of \d+ files)?")

    def run_on_terminal(self, count, stdout_too):
        for i in range(count):
            write(self.path("p%04d.PMP" % i), header() + fake_body(200))
        write(self.path("p0050.PMP"), b"short")
        names = sorted(os.listdir(self.root))
        controller, terminal = pty.openpty()
        stdout = terminal if stdout_too else subprocess.PIPE
        process = subprocess.Popen([PROGRAM] + names, cwd=self.root, stdout=stdout, stderr=terminal)
        os.close(terminal)
        screen = b""
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the terminal is gone once the program has exited
                break
            if not chunk:
                break
            screen += chunk
        out = b""
        if process.stdout:
            out = process.stdout.read()
            process.stdout.close()
        process.wait()
        os.close(controller)
        return process.returncode, out, screen

    def test_progress_only_on_long_batches(self):
        failure = b"kestrin-convert: p0050.PMP: " + TOO_SHORT.encode()
        # (files, standard output on the terminal too, progress expected)
        for count, stdout_too, shows_progress in ((60, False, False), (150, False, True), (150, True, True)):
            with self.subTest(count=count, stdout_too=stdout_too):
                self.setUp()
                code, out, screen = self.run_on_terminal(count, stdout_too)
                self.assertEqual(code, 1)
                results = [failure if i == 50 else b"p%04d.PMP -> p%04d.jpg" % (i, i) for i in range(count)]
                summary = b"%d converted, 0 skipped, 1 failed" % (count - 1)
                lines = self.DRAW_OR_WIPE.sub(b"", screen).split(b"\r\n")
                if stdout_too:
                    self.assertEqual(lines, results + [summary, b""])
                else:
                    self.assertEqual(out.splitlines(), [r for r in results if r != failure] + [summary])
                    self.assertEqual(lines, [failure, b""])
                draws = re.findall(rb"kestrin-convert: (\d+) of %d files" % count, screen)
                self.assertEqual(bool(draws), shows_progress)
                # Each drawing is wiped (or drawn over) before anything else reaches the screen.
                self.assertIsNone(re.search(rb"of \d+ files(?!\r\x1b\[K)", screen))
                if shows_progress:
                    self.assertEqual(draws[0], b"1")


if __name__ == "__main__":
    PROGRAM, VERSION = os.path.abspath(sys.argv[1]), sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
