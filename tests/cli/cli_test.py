#!/usr/bin/python3
"""kestrin-convert as a user meets it: run on folders of fixtures, then files, messages and exit codes checked.

Usage: cli_test.py PROGRAM VERSION_HEADER MAN_PAGE, or for kestrin-convert.exe under Wine
cli_test.py --wine PROGRAM VERSION_HEADER HOLD_FILE CONSOLE_SESSION, where VERSION_HEADER is the
build's generated/kestrin_version.h; cases that need what only POSIX
has are skipped under Wine, each saying why."""
import datetime
import fcntl
import functools
import json
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pmp_fixtures as fixtures  # noqa: E402
import run_moments  # noqa: E402
from shards import load_tests  # noqa: E402,F401
from terminal import chunks as terminal_output  # noqa: E402
import test_seed  # noqa: E402
from version_header import read_version_header  # noqa: E402

PROGRAM = None  # set from the command line
VERSION = COPYRIGHT = None  # from the build's version header
MAN_PAGE = None
UNDER_WINE = sys.argv[1:2] == ["--wine"]
HOLD_FILE = None  # under Wine: the Windows helper that holds a file open with no sharing
CONSOLE_SESSION = None  # under Wine: the helper that runs the program on a console of its own
# Set by the ThreadSanitizer build, whose runtime sometimes never hands a signal on.
UNDER_THREAD_SANITIZER = os.environ.get("KESTRIN_THREAD_SANITIZER") == "1"


def on_platform(posix, windows):
    """What the program says or does on the platform under test."""
    return windows if UNDER_WINE else posix


def posix_only(reason):
    """A case that needs what only POSIX has; under Wine it is skipped, saying why."""
    def mark(test):
        @functools.wraps(test)
        def unless_windows(self, *args, **kwargs):
            if UNDER_WINE:
                self.skipTest("POSIX only: " + reason)
            return test(self, *args, **kwargs)
        return unless_windows
    return mark


class PosixOnly(str):
    """The last item of a table's row that needs what only POSIX has: what that is."""


def here(rows):
    """The rows of a table that the platform under test runs, without their marks."""
    return [row[:-1] if isinstance(row[-1], PosixOnly) else row for row in rows
            if not (UNDER_WINE and isinstance(row[-1], PosixOnly))]


def program():
    return ["wine", PROGRAM] if UNDER_WINE else [PROGRAM]


def shown(name):
    """A name whose only character a shell reads apart is a space, as the report prints it: in
    quotes, single ones as a POSIX shell reads them, double ones on Windows as cmd and PowerShell
    do."""
    quote, space = on_platform("'", '"'), " "
    if isinstance(name, bytes):
        quote, space = quote.encode(), b" "
    return quote + name + quote if space in name else name


SEP = on_platform("/", "\\")  # between a folder and a name the walk found in it

HEADER_SIZE = fixtures.HEADER_SIZE
CREATED = (9, 5, 20, 14, 30, 0)  # 2009-05-20 14:30:00
MODIFIED = (11, 2, 3, 5, 5, 6)  # 2011-02-03 05:05:06
TOO_SHORT = "too short for a PMP header"
MISSING = on_platform("cannot read: No such file or directory", "cannot read: File not found")
MISSING_FOLDER = on_platform(MISSING, "cannot read: Path not found")
IN_THE_WAY = on_platform("output not writable: Is a directory", "output not writable: Access denied")
NOT_PMP = "not a PMP name"
FOLDER = "a folder (add -r to go through the files in it)"
LINK_SKIPPED = "a symbolic link (add -L to follow links inside folders)"


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run(args, cwd, stderr=subprocess.PIPE, stdin=None):
    done = subprocess.run(program() + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=stderr)
    return done.returncode, done.stdout, done.stderr


def snapshot(root):
    """Every name below root with its bytes, to show that nothing was written."""
    found = {}
    for folder, _, files in os.walk(os.fsencode(root)):
        for name in files:
            path = os.path.join(folder, name)
            found[path] = fixtures.read(path) if os.path.isfile(path) else None
    return found


def temporaries(root):
    return [os.path.join(f, n) for f, _, names in os.walk(root) for n in names if n.startswith(".kestrin-")]


def hold(test, path):
    """Another program holding the file, so that it is not read half-written: by a lock on POSIX,
    by an open that shares nothing on Windows (a Linux process's lock is no share mode)."""
    if UNDER_WINE:
        holder = subprocess.Popen(["wine", HOLD_FILE, as_given(os.fsdecode(path)), "0"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        test.addCleanup(holder.stdout.close)
        test.addCleanup(holder.wait, timeout=60)
        test.addCleanup(holder.stdin.close)
        test.assertEqual(holder.stdout.read(1), b"y")
        return
    held = open(path, "rb")
    test.addCleanup(held.close)
    fcntl.flock(held, fcntl.LOCK_EX)


def shell_reads(printed):
    """The words a shell makes of a printed name, to show it can be pasted back: a POSIX shell's,
    or bash's for the $'...' that only it reads."""
    shell = "bash" if b"$'" in printed else "sh"
    return subprocess.run([shell, "-c", 'eval "set -- $1"; printf "%s\\0" "$@"', "sh", printed],
                          stdout=subprocess.PIPE, check=True).stdout.split(b"\0")[:-1]


class TempFolderTest(unittest.TestCase):
    def setUp(self):
        self.fresh_folder()

    def fresh_folder(self):
        """A new empty folder to work in, for each case of a table."""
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
        # A disk that ignores letter case takes both outputs for one file.
        ("PHOTO.pmp", ("pmp", 2000), on_platform(("converted", "PHOTO.jpg"), (
            "failed", "its output PHOTO.jpg is written from photo.PMP already"))),
        ("x.pmp.PMP", ("pmp", 300), ("converted", "x.pmp.jpg")),
        ("header-only.PMP", ("pmp", HEADER_SIZE), ("converted", "header-only.jpg")),
        ("with space.PMP", ("pmp", 500), ("converted", "with space.jpg")),
        (LONG, ("pmp", 400), ("converted", LONG[:-4] + ".jpg")),
        ("notes.txt", ("bytes", 500), ("skipped", NOT_PMP)),
        ("gone.txt", ("nothing",), ("failed", MISSING)),
        ("missing.PMP", ("nothing",), ("failed", MISSING)),
        ("nowhere/x.PMP", ("nothing",), ("failed", MISSING_FOLDER)),
        ("album.PMP", ("folder",), ("failed", FOLDER)),
        ("short.PMP", ("bytes", HEADER_SIZE - 1), ("failed", TOO_SHORT)),
        ("held.PMP", ("held", 600), ("failed", "in use by another program")),
        ("blocked.PMP", ("output is a folder", 600), ("failed", IN_THE_WAY)),
    ]

    def make(self, name, how):
        path = self.path(name)
        kind = how[0]
        if kind in ("pmp", "held", "output is a folder"):
            write(path, fixtures.make_pmp(fixtures.make_body(how[1] - HEADER_SIZE)))
        if kind == "bytes":
            write(path, bytes(how[1]))
        if kind == "folder":
            os.makedirs(path)
        if kind == "output is a folder":
            os.makedirs(path[:-4] + b".jpg")
        if kind == "held":
            hold(self, path)

    def test_each_path_is_reported_and_counted(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                self.fresh_folder()
                for name, how, _ in self.CASES:
                    self.make(name, how)
                names = [name for name, _, _ in self.CASES]
                code, out, err = run(["-j", jobs] + names, self.root)

                expected_out, expected_err = [], []
                for name, how, (verdict, detail) in self.CASES:
                    if verdict == "converted":
                        expected_out.append(shown(name).encode() + b" -> " + shown(detail).encode())
                        self.check_full_conversion(self.path(name), self.path(detail))
                    else:
                        expected_err.append(b"kestrin-convert: " + name.encode() + b": " + detail.encode())
                        if how[0] != "output is a folder":
                            self.assertFalse(os.path.exists(self.path(name)[:-4] + b".jpg"), name)
                count = lambda verdict: sum(expected[0] == verdict for _, _, expected in self.CASES)
                expected_out.append(b"%d converted, %d skipped, %d failed"
                                    % (count("converted"), count("skipped"), count("failed")))
                self.assertEqual(out.splitlines(), expected_out)
                self.assertEqual(err.splitlines(), expected_err)
                self.assertEqual(code, 1)
                self.assertEqual(os.listdir(self.path("blocked.jpg")), [])

    def check_full_conversion(self, source, output):
        pmp = fixtures.read(source)
        self.assertEqual(fixtures.read(output), pmp[HEADER_SIZE:] + fixtures.trailer(pmp[:HEADER_SIZE]), output)
        self.assertEqual(int(os.stat(output).st_mtime), fixtures.local_seconds(MODIFIED), output)

    def test_exit_status_is_zero_when_only_skips_remain(self):
        write(self.path("a.PMP"), fixtures.make_pmp(fixtures.make_body(800)))
        write(self.path("readme.txt"), b"hello")
        code, out, err = run(["a.PMP", "readme.txt"], self.root)
        self.assertEqual((code, out.splitlines()[-1]), (0, b"1 converted, 1 skipped, 0 failed"))
        self.assertEqual(err, b"kestrin-convert: readme.txt: not a PMP name\n")

    def test_quiet_reports_failures_only(self):
        write(self.path("a.PMP"), fixtures.make_pmp(fixtures.make_body(800)))
        write(self.path("readme.txt"), b"hello")
        write(self.path("short.PMP"), b"tiny")
        code, out, err = run(["-q", "a.PMP", "readme.txt", "short.PMP"], self.root)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, b"kestrin-convert: short.PMP: " + TOO_SHORT.encode() + b"\n")
        self.assertTrue(os.path.exists(self.path("a.jpg")))

    @posix_only("hundreds of processes at once")
    def test_runs_of_one_file_each_end_while_the_machine_is_busy(self):
        # A thread that starts late must still find the run unfinished: one file converted
        # and flushed before the run's last thread started once left the run waiting forever.
        pmp = fixtures.make_pmp(fixtures.make_body(800))
        folders = []
        for n in range(30):
            folders.append(self.path("f%d" % n))
            os.mkdir(folders[-1])
            write(os.path.join(folders[-1], b"a.PMP"), pmp)
        hung = 0
        for _ in range(20):
            for folder in folders:
                if os.path.exists(os.path.join(folder, b"a.jpg")):
                    os.remove(os.path.join(folder, b"a.jpg"))
            runs = [subprocess.Popen(program() + ["-q", "a.PMP"], cwd=folder,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    for folder in folders]
            for process in runs:
                try:
                    self.assertEqual(process.wait(timeout=20), 0)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                    hung += 1
        self.assertEqual(hung, 0, "runs that never ended, of 600")
        for folder in folders:
            self.assertEqual(fixtures.read(os.path.join(folder, b"a.jpg")),
                             pmp[HEADER_SIZE:] + fixtures.trailer(pmp[:HEADER_SIZE]))

    def test_a_report_that_cannot_be_written_fails_the_run(self):
        write(self.path("a.PMP"), fixtures.make_pmp(fixtures.make_body(800)))
        with open("/dev/full", "wb") as full:
            done = subprocess.run(program() + ["a.PMP"], cwd=self.root, stdout=full, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr),
                         (1, b"kestrin-convert: cannot write to standard output: No space left on device\n"))
        self.assertTrue(os.path.exists(self.path("a.jpg")))


class QuotingTest(TempFolderTest):
    """Names print as the platform's shell reads them back: plain when they are plain text, quoted
    otherwise (for bash on POSIX; for cmd and PowerShell in double quotes on Windows)."""

    NO_WINDOWS_NAME = PosixOnly("a control character or bytes that are not UTF-8: no Windows name holds them")
    # (file name, as printed)
    CASES = here([
        (b"plain.PMP", b"plain.PMP"),
        (b"plain name.PMP", on_platform(b"'plain name.PMP'", b'"plain name.PMP"')),
        (b"x -> y.PMP", b"'x -> y.PMP'", PosixOnly("a '>', which no Windows name holds")),
        (b"$(touch owned).PMP", on_platform(b"'$(touch owned).PMP'", b'"$(touch owned).PMP"')),
        (b"back\\slash.PMP", b"'back\\slash.PMP'", PosixOnly("a backslash parts a Windows path")),
        (b"#hash.PMP", on_platform(b"'#hash.PMP'", b'"#hash.PMP"')),
        (b"~tilde.PMP", on_platform(b"'~tilde.PMP'", b'"~tilde.PMP"')),
        # A POSIX shell reads these as they are where they stand; cmd would not.
        (b"mid#dle~.PMP", on_platform(b"mid#dle~.PMP", b'"mid#dle~.PMP"')),
        (b"a;b&c(d)e[f!g{h}i`j.PMP", on_platform(b"'a;b&c(d)e[f!g{h}i`j.PMP'", b'"a;b&c(d)e[f!g{h}i`j.PMP"')),
        (b'p|q<r>s*t?u".PMP', b"'p|q<r>s*t?u\".PMP'", PosixOnly("characters no Windows name holds")),
        ("\u00e9t\u00e9\u65e5\u672c.PMP".encode(), "\u00e9t\u00e9\u65e5\u672c.PMP".encode()),
        ("\u00e9t\u00e9 \u65e5\u672c.PMP".encode(), on_platform("'\u00e9t\u00e9 \u65e5\u672c.PMP'".encode(),
                                                           '"\u00e9t\u00e9 \u65e5\u672c.PMP"'.encode())),
        (b"new\nline.PMP", b"'new'$'\\n''line.PMP'", NO_WINDOWS_NAME),
        (b"tab\t.PMP", b"'tab'$'\\t''.PMP'", NO_WINDOWS_NAME),
        (b"\x1b[31mred.PMP", b"$'\\033''[31mred.PMP'", NO_WINDOWS_NAME),
        (b"it's.PMP", on_platform(b"'it'\\''s.PMP'", b'"it\'s.PMP"')),
        (b"caf\xe9 \xff.PMP", b"'caf'$'\\351'' '$'\\377''.PMP'", NO_WINDOWS_NAME),
        ("c1\u0085.PMP".encode(), on_platform(b"'c1'$'\\302\\205''.PMP'", b'"c1<U+0085>.PMP"')),
        (b"\xed\xa0\x80.PMP", b"$'\\355\\240\\200''.PMP'", NO_WINDOWS_NAME),  # a surrogate is no UTF-8
    ])
    # (a file too short, as it is printed)
    SHORT = on_platform((b"short\n.PMP", b"'short'$'\\n''.PMP'"), (b"short'.PMP", b'"short\'.PMP"'))

    def test_names_print_as_a_shell_reads_them(self):
        for name, _ in self.CASES:
            write(self.path(name), fixtures.make_pmp(fixtures.make_body(300)))
        write(self.path(self.SHORT[0]), b"tiny")
        code, out, err = run([os.fsdecode(n) for n, _ in self.CASES] + [os.fsdecode(self.SHORT[0])], self.root)
        self.assertEqual(code, 1)
        lines = out.split(b"\n")
        for (name, printed), line in zip(self.CASES, lines):
            with self.subTest(name=name):
                self.assertEqual(line, printed + b" -> " + printed.replace(b".PMP", b".jpg"))
                # Each name, plain or quoted, is read back by a POSIX shell as one word, the name
                # (by cmd: WindowsCmdTest).
                if not UNDER_WINE:
                    self.assertEqual(shell_reads(printed), [name])
        self.assertEqual(err, b"kestrin-convert: " + self.SHORT[1] + b": " + TOO_SHORT.encode() + b"\n")


class SameOutputTest(TempFolderTest):
    """Two inputs of one run whose outputs are one file: the later fails, the earlier output stays."""

    def make(self):
        write(self.path("real/D.PMP"), fixtures.make_pmp(fixtures.make_body(500)))
        write(self.path("real/D.pmp"), fixtures.make_pmp(fixtures.make_body(900)))
        write(self.path("real/E.PMP"), fixtures.make_pmp(fixtures.make_body(700)))
        if not UNDER_WINE:
            os.symlink("real", self.path("linked"))

    LINKED = PosixOnly("a symbolic link to a folder made by the test")
    # (arguments, the inputs that convert, the later ones that fail with the earlier one named);
    # "real%" is the folder with the separator the walk puts after it
    CASES = here([
        (["real/D.PMP", "real/D.pmp"], ["real/D.PMP"], [("real/D.pmp", "real/D.PMP")]),
        (["real/D.pmp", "real/D.PMP"], ["real/D.pmp"], [("real/D.PMP", "real/D.pmp")]),
        (["real/E.PMP", "linked/E.PMP"], ["real/E.PMP"], [("linked/E.PMP", "real/E.PMP")], LINKED),
        (["-r", "real"], ["real%D.PMP", "real%E.PMP"], [("real%D.pmp", "real%D.PMP")]),
        (["-r", "linked/E.PMP", "real"], ["linked/E.PMP", "real%D.PMP"],
         [("real%D.pmp", "real%D.PMP"), ("real%E.PMP", "linked/E.PMP")], LINKED),
        (["-r", "real", "real"], ["real%D.PMP", "real%E.PMP"],
         [("real%D.pmp", "real%D.PMP"), ("real%D.PMP", "real%D.PMP"), ("real%D.pmp", "real%D.PMP"),
          ("real%E.PMP", "real%E.PMP")]),
    ])

    def test_the_later_input_fails_and_the_earlier_output_stays(self):
        for jobs in ("1", "8"):
            for args, converted, failed in self.CASES:
                failed = [(later.replace("%", SEP), earlier.replace("%", SEP)) for later, earlier in failed]
                with self.subTest(args=args, jobs=jobs):
                    self.fresh_folder()
                    self.make()
                    code, out, err = run(["-j", jobs] + args, self.root)
                    self.assertEqual(code, 1)
                    self.assertEqual(out.splitlines()[-1], b"%d converted, 0 skipped, %d failed"
                                     % (len(converted), len(failed)))
                    expected = ["kestrin-convert: %s: its output %s.jpg is written from %s already"
                                % (later, later[:-4], earlier) for later, earlier in failed]
                    self.assertEqual(err.decode().splitlines(), expected)
                    for name in (name.replace("%", "/") for name in converted):
                        pmp = fixtures.read(self.path(name))
                        self.assertEqual(fixtures.read(self.path(name[:-4] + ".jpg")), pmp[HEADER_SIZE:] + fixtures.trailer(pmp[:HEADER_SIZE]))

    def test_many_pairs_at_once(self):
        for i in range(40):
            write(self.path("%02d.PMP" % i), fixtures.make_pmp(fixtures.make_body(300 + i)))
            write(self.path("%02d.pmp" % i), fixtures.make_pmp(fixtures.make_body(5000 + i)))
        code, out, err = run(["-j", "8", "-r", "."], self.root)
        self.assertEqual((code, out.splitlines()[-1]), (1, b"40 converted, 0 skipped, 40 failed"))
        self.assertEqual(len(err.splitlines()), 40)
        for i in range(40):
            self.assertEqual(len(fixtures.read(self.path("%02d.jpg" % i))), 300 + i + 130)
        self.assertEqual(temporaries(self.root), [])


class RecursiveTest(TempFolderTest):
    """-r converts every PMP file below a folder, in byte order of the names, passing over the rest."""

    def make_tree(self):
        for name in ["B.PMP", "a.PMP", "sub/z.PMP", "sub/deeper/y.pmp", "sub.PMP/k.PMP", "\xe9t\xe9.PMP"]:
            write(self.path(os.path.join("root", name)), fixtures.make_pmp(fixtures.make_body(700)))
        write(self.path("root/a.txt"), b"text")
        write(self.path("root/short.PMP"), b"too short")
        if UNDER_WINE:
            return
        write(self.path(b"root/\xff.PMP"), fixtures.make_pmp(fixtures.make_body(700)))  # not UTF-8 at all
        os.symlink("a.PMP", self.path("root/link.PMP"))  # a link to a file: only with -L
        os.symlink(".", self.path("root/loop"))  # a link to a folder is never entered
        os.mkfifo(self.path("root/fifo.PMP"))  # not a regular file

    NOT_MADE = PosixOnly("symbolic links, a FIFO and a name that is not UTF-8: not made for Windows")
    ORDER = here([(b"B.PMP",), (b"a.PMP",), (b"link.PMP", NOT_MADE), (b"sub/deeper/y.pmp",), (b"sub/z.PMP",),
                  (b"sub.PMP/k.PMP",), ("\xe9t\xe9.PMP".encode(),), (b"\xff.PMP", NOT_MADE)])
    WALKED = b"root" + SEP.encode()  # the folder given, and the separator the walk adds

    def expected_lines(self, follow_links):
        lines = []
        for (n,) in self.ORDER:
            if n == b"link.PMP" and not follow_links:
                continue
            if n == b"\xff.PMP":
                lines.append(b"'root/'$'\\377''.PMP' -> 'root/'$'\\377''.jpg'")
            else:
                n = n.replace(b"/", SEP.encode())
                lines.append(self.WALKED + n + b" -> " + self.WALKED + n[:-4] + b".jpg")
        return lines + [b"%d converted, %d skipped, 1 failed" % (len(lines), self.skipped(follow_links))]

    def skipped(self, follow_links):
        return 0 if follow_links or UNDER_WINE else 1

    def expected_err(self, follow_links):
        link = b"" if self.skipped(follow_links) == 0 else b"kestrin-convert: root/link.PMP: " + LINK_SKIPPED.encode() + b"\n"
        return link + b"kestrin-convert: " + self.WALKED + b"short.PMP: " + TOO_SHORT.encode() + b"\n"

    def test_tree_is_walked_in_byte_order_with_any_number_of_jobs(self):
        self.make_tree()
        for jobs in ("1", "3", "16"):
            for follow_links in (False, True):
                with self.subTest(jobs=jobs, follow_links=follow_links):
                    for old in (b"root/link.jpg",):
                        if os.path.exists(self.path(old)):
                            os.remove(self.path(old))
                    args = ["-r", "-j", jobs, "root"] + (["-L"] if follow_links else [])
                    code, out, err = run(args, self.root)
                    self.assertEqual(out.splitlines(), self.expected_lines(follow_links))
                    self.assertEqual(err, self.expected_err(follow_links))
                    self.assertEqual(code, 1)
                    self.assertEqual(os.path.exists(self.path("root/link.jpg")), follow_links and not UNDER_WINE)
        self.assertFalse(os.path.exists(self.path("root/fifo.jpg")))

    @posix_only("symbolic links made by the test")
    def test_names_given_are_followed_even_when_they_are_links(self):
        write(self.path("private.PMP"), fixtures.make_pmp(fixtures.make_body(400)))
        os.symlink("private.PMP", self.path("given.PMP"))
        code, out, _ = run(["given.PMP"], self.root)
        self.assertEqual((code, out), (0, b"given.PMP -> given.jpg\n1 converted, 0 skipped, 0 failed\n"))

    @posix_only("strace holds the run before its open")
    def test_a_link_swapped_in_after_the_listing_is_never_read(self):
        # (options, what the run says of the name swapped for a link to a private photo)
        cases = [([], LINK_SKIPPED), (["-L"], "a symbolic link, or another file than the one listed")]
        for options, reason in cases:
            with self.subTest(options=options):
                self.fresh_folder()
                for i in range(1, 5):
                    write(self.path("cam/f%03d.PMP" % i), fixtures.make_pmp(fixtures.make_body(500 + i)))
                secret = fixtures.make_pmp(fixtures.make_body(999))
                write(self.path("secret.PMP"), secret)
                os.chmod(self.path("secret.PMP"), 0o600)
                self.assertEqual(run(["-r", "cam"], self.root)[0], 0)
                earlier = fixtures.read(self.path("cam/f002.jpg"))
                log = self.path("trace.log")
                # The run's open of that one name waits 10 s on entry; the swap is made in it.
                traced = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", log, "-e", "trace=openat", "-P", "f002.PMP",
                     "-e", "inject=openat:delay_enter=10000000"] + program() + ["-r"] + options + ["cam"],
                    cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=under_strace())
                deadline = time.monotonic() + 60
                while b"f002.PMP" not in (fixtures.read(log) if os.path.exists(log) else b""):
                    self.assertLess(time.monotonic(), deadline, "the run never opened cam/f002.PMP")
                    time.sleep(0.01)
                os.remove(self.path("cam/f002.PMP"))
                os.symlink("../secret.PMP", self.path("cam/f002.PMP"))
                out, err = traced.communicate(timeout=120)
                self.assertIn(b"3 converted, 1 skipped, 0 failed", out)
                self.assertIn(b"cam/f002.PMP: " + reason.encode(), err)
                self.assertEqual(fixtures.read(self.path("cam/f002.jpg")), earlier)
                self.assertEqual(traced.returncode, 0)

    @posix_only("strace holds the run before it enters the folder")
    def test_a_folder_inside_swapped_for_a_link_after_the_listing_is_never_entered(self):
        write(self.path("root/a.PMP"), fixtures.make_pmp(fixtures.make_body(500)))
        write(self.path("root/sub/b.PMP"), fixtures.make_pmp(fixtures.make_body(501)))
        write(self.path("elsewhere/c.PMP"), fixtures.make_pmp(fixtures.make_body(502)))
        log = self.path("trace.log")
        # The walk's open of the folder "sub" it listed (by that name in "root", or by its path)
        # waits 10 s on entry; the swap is made in it.
        traced = subprocess.Popen(
            ["strace", "-f", "-qq", "-o", log, "-e", "trace=openat", "-P", "sub", "-P", "root/sub",
             "-e", "inject=openat:delay_enter=10000000"] + program() + ["-r", "root"],
            cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=under_strace())
        deadline = time.monotonic() + 60
        while b'sub"' not in (fixtures.read(log) if os.path.exists(log) else b""):
            self.assertLess(time.monotonic(), deadline, "the walk never opened root/sub")
            time.sleep(0.01)
        os.rename(self.path("root/sub"), self.path("root/sub.listed"))
        os.symlink("../elsewhere", self.path("root/sub"))
        out, _ = traced.communicate(timeout=120)
        self.assertEqual((traced.returncode, out), (0, b"root/a.PMP -> root/a.jpg\n1 converted, 0 skipped, 0 failed\n"))
        self.assertEqual(sorted(os.listdir(self.path("elsewhere"))), [b"c.PMP"])
        self.assertEqual(sorted(os.listdir(self.path("root/sub.listed"))), [b"b.PMP"])

    @posix_only("strace stops the run after its open of an input")
    def test_a_folder_swapped_for_a_link_after_the_listing_keeps_its_outputs(self):
        for i in range(1, 4):
            write(self.path("cam/f%03d.PMP" % i), fixtures.make_pmp(fixtures.make_body(500 + i)))
        os.makedirs(self.path("elsewhere"))
        stop = run_moments.Stop(run_moments.opening("f001.PMP"))
        self.addCleanup(stop.close)
        errors = tempfile.NamedTemporaryFile(prefix="kestrin-errors-")
        self.addCleanup(errors.close)
        process = subprocess.Popen(stop.wrap(program() + ["-r", "cam"], errors.name), cwd=self.root,
                                   stdout=subprocess.PIPE, stderr=stop.notes, env=under_strace())
        stop.started(process)
        self.assertTrue(stop.stopped(), "the run ended before it opened cam/f001.PMP")
        # The first input is open, its output not yet made: the folder goes, a link comes.
        os.rename(self.path("cam"), self.path("cam.listed"))
        os.symlink("elsewhere", self.path("cam"))
        stop.resume()
        out, _ = process.communicate(timeout=120)
        # Nothing lands behind the link: each output goes beside its input, in the folder listed.
        self.assertEqual(os.listdir(self.path("elsewhere")), [])
        for i in range(1, 4):
            pmp, jpg = (self.path("cam.listed/f%03d.%s" % (i, kind)) for kind in ("PMP", "jpg"))
            self.assertEqual(fixtures.read(jpg), fixtures.full_output(fixtures.read(pmp)))
        self.assertEqual(fixtures.read(errors.name), b"")
        self.assertEqual(out.splitlines()[-1], b"3 converted, 0 skipped, 0 failed")

    def test_dry_run_says_the_same_and_writes_nothing(self):
        self.make_tree()
        before = snapshot(self.root)
        code, out, err = run(["-r", "-n", "root"], self.root)
        lines = self.expected_lines(False)
        lines[-1] = b"%d would be converted, %d skipped, 1 would fail" % (len(lines) - 1, self.skipped(False))
        self.assertEqual(out.splitlines(), lines)
        self.assertEqual(err, self.expected_err(False))
        self.assertEqual(code, 1)
        self.assertEqual(snapshot(self.root), before)

    @posix_only("permission bits for another user (setpriv)")
    def test_a_folder_that_cannot_be_listed_fails_the_run(self):
        # Root reads every folder, so this runs the program as nobody where it can.
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if os.getuid() != 0 or subprocess.run(as_nobody + ["test", "-x", PROGRAM]).returncode != 0:
            self.skipTest("needs root, and a program that nobody may run")
        write(self.path("root/a.PMP"), fixtures.make_pmp(fixtures.make_body(700)))
        os.makedirs(self.path("root/locked"))
        for folder in (self.root, self.path("root")):
            os.chmod(folder, 0o777)
        os.chmod(self.path("root/locked"), 0)
        done = subprocess.run(as_nobody + [PROGRAM, "-r", "root"], cwd=self.root, capture_output=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, b"kestrin-convert: root/locked: cannot read the folder: Permission denied\n")
        self.assertEqual(done.stdout.splitlines(), [b"root/a.PMP -> root/a.jpg", b"1 converted, 0 skipped, 1 failed"])


class FilesFromTest(TempFolderTest):
    """Names from a file or standard input, one a line or NUL-separated, as find -print0 writes them."""

    # (a file the names list, its output)
    FILES = here([("a.PMP", "a.jpg"), ("sub/b.PMP", "sub/b.jpg"),
                  ("sub/new\nline.PMP", "sub/new\nline.jpg", PosixOnly("a newline, which no Windows name holds"))])

    def make(self):
        for name, _ in self.FILES:
            write(self.path(name), fixtures.make_pmp(fixtures.make_body(600)))

    def test_names_from_find_print0_on_standard_input(self):
        self.make()
        found = subprocess.run(["find", ".", "-name", "*.PMP", "-print0"], cwd=self.root,
                               stdout=subprocess.PIPE, check=True).stdout
        code, out, err = run(["-0", "--files-from", "-"], self.root, stdin=found)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out.splitlines()[-1], b"%d converted, 0 skipped, 0 failed" % len(self.FILES))
        for _, name in self.FILES:
            self.assertTrue(os.path.isfile(self.path(name)), name)

    def test_names_one_a_line_from_a_file(self):
        self.make()
        write(self.path("list"), b"a.PMP\n\nsub/b.PMP\nmissing.PMP\nsub\n")
        code, out, err = run(["--files-from=list"], self.root)
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [b"a.PMP -> a.jpg", b"sub/b.PMP -> sub/b.jpg",
                                            b"2 converted, 0 skipped, 2 failed"])
        self.assertEqual(err.splitlines(), [b"kestrin-convert: missing.PMP: " + MISSING.encode(),
                                            b"kestrin-convert: sub: " + FOLDER.encode()])

    def test_lists_as_windows_writes_them(self):
        names = ["a.PMP", "\u00e9t\u00e9.PMP"]
        lines = lambda end: "".join(name + end for name in names)
        utf8_mark, utf16_mark = b"\xef\xbb\xbf", b"\xff\xfe"
        # (how the list is written, its bytes, whether it is read from standard input, whether
        # its lines end in CR LF: there a CR is a byte of the name on POSIX)
        cases = [
            ("UTF-8 with a mark, LF", utf8_mark + lines("\n").encode(), False, False),
            ("UTF-8 with a mark, CR LF", utf8_mark + lines("\r\n").encode(), False, True),
            ("UTF-8, CR LF, as dir /s /b > writes it", lines("\r\n").encode(), True, True),
            ("UTF-16LE with a mark, CR LF, as PowerShell 5 writes it",
             utf16_mark + lines("\r\n").encode("utf-16-le"), False, True),
            ("UTF-16LE with a mark, LF", utf16_mark + lines("\n").encode("utf-16-le"), True, False),
        ]
        for how, data, piped, crlf in cases:
            with self.subTest(how=how, piped=piped):
                self.fresh_folder()
                for name in names:
                    write(self.path(name), fixtures.make_pmp(fixtures.make_body(600)))
                write(self.path("list"), data)
                if piped:
                    code, out, err = run(["--files-from=-"], self.root, stdin=data)
                else:
                    code, out, err = run(["--files-from=list"], self.root)
                if crlf and not UNDER_WINE:
                    self.assertEqual((code, out), (1, b"0 converted, 0 skipped, 2 failed\n"))
                    self.assertEqual(err.count(MISSING.encode()), 2, err)
                    self.assertFalse(os.path.exists(self.path("a.jpg")))
                    continue
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().splitlines(), ["%s -> %s.jpg" % (n, n[:-4]) for n in names]
                                 + ["2 converted, 0 skipped, 0 failed"])
                for name in names:
                    self.assertTrue(os.path.isfile(self.path(name[:-4] + ".jpg")), name)

    def test_a_list_that_cannot_be_read(self):
        code, out, err = run(["--files-from", "nolist"], self.root)
        self.assertEqual((code, out), (1, b"0 converted, 0 skipped, 1 failed\n"))
        self.assertEqual(err, b"kestrin-convert: nolist: cannot read the list of names: No such file or directory\n")


class StopTest(TempFolderTest):
    """A signal or a closed pipe stops the run with no temporary file left and no output half written."""

    def make_batch(self, count, size):
        body = fixtures.make_body(size)
        for i in range(count):
            write(self.path("p%03d.PMP" % i), fixtures.make_pmp(body))
        return body

    def check_outputs(self, body):
        self.assertEqual(temporaries(self.root), [])
        for name in os.listdir(self.root):
            if name.endswith(".jpg"):
                self.assertEqual(fixtures.read(os.path.join(self.root, name)), fixtures.full_output(fixtures.make_pmp(body)), name)

    @posix_only("signals sent by kill (console events are WindowsConsoleTest's)")
    @unittest.skipIf(UNDER_THREAD_SANITIZER,
                     "GCC 12's ThreadSanitizer lost a signal sent as the outputs were begun about "
                     "one run in 60: the program's handler never ran and every file converted")
    def test_each_signal_stops_the_run_cleanly(self):
        if not shutil.which("strace"):
            self.skipTest("needs strace (not installed)")
        rng = test_seed.generator(self)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for attempt in range(4):
                # The run is stopped as it opens an input, the inputs before it being written;
                # the signal comes as it goes on. At least ten inputs are still to be opened.
                moment = run_moments.opening("p%03d.PMP" % rng.randrange(30))
                with self.subTest(seed=test_seed.seed(), signal=sig.name, moment=moment):
                    self.fresh_folder()
                    body = self.make_batch(40, 4 << 20)
                    stop = run_moments.Stop(moment)
                    self.addCleanup(stop.close)
                    errors = tempfile.NamedTemporaryFile(prefix="kestrin-errors-")
                    self.addCleanup(errors.close)
                    process = subprocess.Popen(stop.wrap(program() + ["-j", "2", "-r", "."], errors.name),
                                               cwd=self.root, stdout=subprocess.PIPE, stderr=stop.notes)
                    stop.started(process)
                    self.assertTrue(stop.stopped(), "the run ended before its moment")
                    stop.signal(sig)
                    stop.resume()
                    out, _ = process.communicate(timeout=60)
                    self.assertEqual(process.returncode, -sig)
                    self.assertEqual(fixtures.read(errors.name), b"")
                    self.assertNotIn(b"converted,", out)
                    self.check_outputs(body)
                    self.assertLess(len([n for n in os.listdir(self.root) if n.endswith(".jpg")]), 40)

    def test_a_closed_pipe_ends_the_run_with_status_1(self):
        # More report than a pipe holds (about 100 KiB): the run is still writing once the
        # reader has gone, however soon it writes.
        body = self.make_batch(4000, 200)
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                done = subprocess.run(["bash", "-c", '"$@" -r -j 4 . | head -n 1; exit "${PIPESTATUS[0]}"',
                                       "pipe"] + program(), cwd=self.root, capture_output=True)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout.count(b"\n"), 1)
                self.assertEqual(done.stderr, b"kestrin-convert: cannot write to standard output: Broken pipe\n")
                self.check_outputs(body)


def leftovers(root):
    """Every file or folder below root named as a run's temporaries are."""
    return sorted(os.path.join(f, n) for f, folders, files in os.walk(root) for n in folders + files
                  if n.startswith(".kestrin-"))


def wait_for_line(test, log, text, count=1):
    """Waits until strace has written `text` `count` times: the traced run is then held in the
    last of those calls."""
    deadline = time.monotonic() + 60
    while (fixtures.read(log) if os.path.exists(log) else b"").count(text) < count:
        test.assertLess(time.monotonic(), deadline, "the traced run never reached %r" % text)
        time.sleep(0.01)


RENAMES = "rename,renameat,renameat2"


def under_strace():
    """The environment for a run that strace traces: LeakSanitizer cannot work under a tracer."""
    return dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


class LeftoversTest(TempFolderTest):
    """What a killed run leaves, the next run in that folder clears; a live run's temporaries it
    never touches."""

    COUNT = 20

    def make_batch(self):
        """A folder of photos converted once, so that a run replaces each earlier output: it then
        gives each new file a hidden name before it moves it over the earlier one."""
        self.fresh_folder()
        body = fixtures.make_body(3000)
        for i in range(self.COUNT):
            write(self.path("cam/p%03d.PMP" % i), fixtures.make_pmp(body))
        self.assertEqual(run(["-q", "-r", "cam"], self.root)[0], 0)
        return fixtures.full_output(fixtures.make_pmp(body))

    def check_whole(self, output):
        self.assertEqual(leftovers(self.root), [])
        for i in range(self.COUNT):
            self.assertEqual(fixtures.read(self.path("cam/p%03d.jpg" % i)), output, i)

    def traced(self, inject, args):
        log = self.path("trace-%d.log" % len(os.listdir(self.root)))
        return log, subprocess.Popen(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + RENAMES, "-e",
                                      "inject=%s:%s" % (RENAMES, inject)] + program() + args,
                                     cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=under_strace())

    @posix_only("strace kills the run at its move")
    def test_a_run_killed_before_a_move_leaves_a_temporary_the_next_run_clears(self):
        rng = test_seed.generator(self)
        for _ in range(3):
            output = self.make_batch()
            move = rng.randrange(1, self.COUNT + 1)
            with self.subTest(seed=test_seed.seed(), killed_at_move=move):
                _, killed = self.traced("error=EIO:signal=SIGKILL:when=%d" % move, ["-q", "-r", "cam"])
                killed.communicate(timeout=120)
                self.assertEqual(killed.returncode, -signal.SIGKILL)
                left = leftovers(self.root)
                self.assertEqual(len(left), 1)  # the new file under its hidden name
                self.assertEqual(run(["-q", "-r", "cam"], self.root)[:2], (0, b""))
                self.check_whole(output)

    @posix_only("SIGKILL, and owners, links and FIFOs made by the test")
    def test_only_a_dead_runs_own_temporaries_go(self):
        self.make_batch()
        cam = self.path("cam")
        # (name, how it is made, whether the next run removes it)
        cases = [
            (b".kestrin-0123456789", lambda p: write(p, b"a dead run's"), True),
            (b".kestrin-abcdefghij", lambda p: os.mkdir(p) or write(p + b"/.kestrin-klmnopqrst", b"x"), True),
            (b".kestrin-emptyfoldr", os.mkdir, True),
            (b".kestrin-notoursbyx", lambda p: write(p, b"x") or os.chown(p, 65534, 65534), False),
            (b".kestrin-symlinkxxx", lambda p: os.symlink("p000.PMP", p), False),
            (b".kestrin-fifoxxxxxx", os.mkfifo, False),
            (b".kestrin-foreignxxx", lambda p: os.mkdir(p) or write(p + b"/notes.txt", b"x"), False),
            (b".kestrin-short", lambda p: write(p, b"x"), False),
            (b".kestrin-UPPERCASEX", lambda p: write(p, b"x"), False),
        ]
        for name, make, _ in cases:
            make(os.path.join(cam, name))
        self.assertEqual(run(["-q", "cam/p000.PMP"], self.root)[:2], (0, b""))
        self.assertEqual(sorted(n for n in os.listdir(cam) if n.startswith(b".kestrin-")),
                         sorted(name for name, _, goes in cases if not goes))
        self.assertEqual(os.listdir(os.path.join(cam, b".kestrin-foreignxxx")), [b"notes.txt"])

    @posix_only("SIGKILL at random moments, the moves slowed by strace")
    def test_runs_killed_at_random_moments_leave_nothing_after_the_next(self):
        rng = test_seed.generator(self)
        self.COUNT = 200
        for round in range(10):
            output = self.make_batch()
            with self.subTest(seed=test_seed.seed(), round=round):
                # Each move waits 2 ms, so that a kill often falls between a new file's hidden
                # name and its move over the earlier output.
                tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + RENAMES,
                                           "-e", "inject=%s:delay_enter=2000" % RENAMES]
                                          + program() + ["-q", "-r", "cam"],
                                          cwd=self.root, stderr=subprocess.DEVNULL, env=under_strace())
                time.sleep(rng.uniform(0.05, 0.5))
                children = "/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)
                for child in fixtures.read(children).split():
                    os.kill(int(child), signal.SIGKILL)
                tracer.wait(timeout=120)
                self.assertEqual(run(["-q", "-r", "cam"], self.root)[:2], (0, b""))
                self.check_whole(output)

    def test_windows_runs_killed_at_random_moments_leave_nothing_after_the_next(self):
        if not UNDER_WINE:
            self.skipTest("Windows only: the hidden folder a run under Wine makes its files in")
        rng = test_seed.generator(self)
        self.COUNT = 400
        for round in range(10):
            output = self.make_batch()
            with self.subTest(seed=test_seed.seed(), round=round):
                killed = subprocess.Popen(program() + ["-q", "-r", "cam"], cwd=self.root)
                # Killed while it writes: once its hidden folder is there, at a random moment.
                deadline = time.monotonic() + 60
                while not leftovers(self.root):
                    self.assertLess(time.monotonic(), deadline, "the run made no hidden folder")
                    time.sleep(0.005)
                time.sleep(rng.uniform(0, 0.2))
                killed.kill()
                killed.wait(timeout=60)
                time.sleep(0.5)  # for Wine's server to close what the dead process held
                self.assertEqual(run(["-q", "-r", "cam"], self.root)[:2], (0, b""))
                self.check_whole(output)

    @posix_only("strace holds the run at its move")
    def test_a_live_runs_temporary_is_left_alone(self):
        output = self.make_batch()
        write(self.path("cam/other.PMP"), fixtures.make_pmp(fixtures.make_body(500)))
        log, held = self.traced("delay_enter=10000000:when=5", ["-q", "-r", "cam"])
        wait_for_line(self, log, b"rename", 5)
        mid_run = leftovers(self.root)
        self.assertEqual(len(mid_run), 1)
        # A second run writes into the same folder meanwhile, and leaves the first one's be.
        self.assertEqual(run(["-q", "cam/other.PMP"], self.root)[:2], (0, b""))
        self.assertEqual(leftovers(self.root), mid_run)
        out, err = held.communicate(timeout=120)
        self.assertEqual((held.returncode, err), (0, b""))
        self.check_whole(output)


class PlainTest(TempFolderTest):
    def test_plain_writes_the_body_alone_without_times(self):
        pmp = fixtures.make_pmp(fixtures.make_body(3000))
        write(self.path("photo.PMP"), pmp)
        write(self.path("notes.txt"), b"notes")
        code, out, _ = run(["--plain", "photo.PMP", "notes.txt"], self.root)
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines(), [b"photo.PMP -> photo.JPG", b"1 converted, 1 skipped, 0 failed"])
        self.assertEqual(fixtures.read(self.path("photo.JPG")), pmp[HEADER_SIZE:])
        self.assertGreater(os.stat(self.path("photo.JPG")).st_mtime, time.time() - 3600)
        self.assertFalse(os.path.exists(self.path("photo.jpg")))


class UsageTest(TempFolderTest):
    # (arguments, exit status, text expected in stdout, text expected in stderr)
    CASES = [
        ([], 2, b"", b"kestrin-convert: no PATH given"),
        (["--bogus", "a.PMP"], 2, b"", b"unrecognized option '--bogus'"),
        (["-j", "0", "a.PMP"], 2, b"", b"--jobs needs a number from 1 to 256, not '0'"),
        (["--jobs=many", "a.PMP"], 2, b"", b"--jobs needs a number"),
        (["--restore", "--exif", "a.jpg"], 2, b"", b"--restore cannot go with --plain or --exif"),
        (["-0", "a.PMP"], 2, b"", b"-0 goes with --files-from"),
        (["--files-from", "-", "a.PMP"], 2, b"", b"--files-from cannot go with PATH arguments"),
        (["--help"], 0, b"Usage: kestrin-convert [OPTIONS] PATH...", b""),
    ]

    def test_options_and_usage_errors(self):
        write(self.path("a.PMP"), fixtures.make_pmp(fixtures.make_body(500)))
        for args, status, in_out, in_err in self.CASES:
            with self.subTest(args=args):
                code, out, err = run(args, self.root)
                self.assertEqual(code, status)
                self.assertIn(in_out, out)
                self.assertIn(in_err, err)
                if status == 2:
                    self.assertIn(b"Try 'kestrin-convert --help'", err)
                self.assertFalse(os.path.exists(self.path("a.jpg")))

    def test_version_names_the_program_and_its_licence(self):
        code, out, err = run(["--version"], self.root)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(out.decode().splitlines()[:3], [
            "kestrin-convert (Kestrin) %s" % VERSION,
            COPYRIGHT,
            "License MIT: <https://opensource.org/licenses/MIT>"])

    @posix_only("the man page, which the Windows zip does not carry")
    def test_the_man_page_reads_with_man_and_tells_what_help_tells(self):
        env = dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="0")
        done = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], env=env, capture_output=True)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        page = re.sub(r".\x08", "", done.stdout.decode())
        words = lambda text: re.sub(r"[\s\u2010\u00ad]+", "", text)  # man breaks and hyphenates lines
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "REPORT", "EXIT STATUS", "EXAMPLES"):
            self.assertIn("\n" + section + "\n", page)
        help_text = run(["--help"], self.root)[1].decode()
        options = re.findall(r"^ {2,6}(-\S.*?)(?:\s{2,}|$)", help_text, re.M)
        self.assertGreater(len(options), 10)
        for option in options:
            self.assertIn(option, page)
        # Every paragraph of the help is in the page, word for word.
        for paragraph in re.split(r"\n\s*\n", help_text):
            lines = [l for l in paragraph.splitlines()
                     if not re.fullmatch(r"[A-Z][A-Za-z ]*:", l) and not re.match(r"(Usage|  or):", l)]
            if lines and not lines[0].lstrip().startswith("-"):
                self.assertIn(words(" ".join(lines)), words(page))

    @posix_only("the man page, which the Windows zip does not carry")
    def test_the_man_page_passes_mandoc_lint(self):
        if not shutil.which("mandoc"):
            self.skipTest("mandoc is not installed (setup.sh installs it)")
        # Lint's every level, style notes included: a missing date, a paragraph macro that
        # does nothing, an overlong input line.
        done = subprocess.run(["mandoc", "-T", "lint", "-W", "style", MAN_PAGE], capture_output=True,
                              text=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


def camera_jpeg():
    """A real JPEG as the camera writes it: quantisation tables right after the start marker."""
    jpeg = subprocess.run(["/usr/bin/convert", "-size", "320x240", "gradient:#2050e0-#f0c020", "-quality", "90",
                           "jpg:-"], stdout=subprocess.PIPE, check=True).stdout
    assert jpeg[2:4] == b"\xff\xe0"  # ImageMagick's JFIF segment, which the camera does not write
    return jpeg[:2] + jpeg[4 + int.from_bytes(jpeg[4:6], "big"):]


def decode(jpeg):
    return subprocess.run(["djpeg", "-pnm"], input=jpeg, stdout=subprocess.PIPE, check=True).stdout


def exiftool(paths, *options):
    done = subprocess.run(["exiftool", "-q", "-j", "-G1", *options] + [os.fsdecode(p) for p in paths],
                          stdout=subprocess.PIPE, check=True)
    return json.loads(done.stdout)


def app1_after_soi(test, output):
    """The APP1 segment that must follow the start-of-image marker, checked for its frame."""
    test.assertEqual(output[:4], b"\xff\xd8\xff\xe1")
    length = int.from_bytes(output[4:6], "big")
    segment = output[2:4 + length]
    test.assertEqual(segment[4:10], b"Exif\x00\x00")
    return segment


def our_date(record):
    """A header date as our own year rule reads it; exiftool reads year bytes 70 to 94 as 19xx."""
    year, month, day, hour, minute, second = record
    year = 2000 + year if year < 95 else 1900 + year
    try:
        datetime.datetime(year, month, day, hour, minute, second)
    except ValueError:  # also for second 60, which a leap second would need
        return None
    return "%04d:%02d:%02d %02d:%02d:%02d" % (year, month, day, hour, minute, second)


class ExifTest(TempFolderTest):
    """--exif fields, read back by exiftool, equal what exiftool reads from the PMP file itself."""

    @classmethod
    def setUpClass(cls):
        cls.jpeg = camera_jpeg()
        cls.pixels = decode(cls.jpeg)

    # Each row takes the next value of every list, so that every value meets the others somewhere.
    ORIENTATIONS = [0, 1, 2, 3, 4, 255]
    FLASHES = [0, 1, 2, 255]
    # 0 and below mean none; 3199 is the shortest time a 32-bit fraction holds, 3200 is past it.
    EXPOSURES = [-32768, -1, 0, 1, 2, 99, 100, 600, 650, 800, 3199, 3200, 32767]
    SIZES = [(640, 480), (0, 0), (65535, 1), (1, 0)]
    COMMENTS = [b"HELLO", b"", b"\x01\x02binary\xff", b"  spaced out  ", b"abc\0\0\0", b"caf\xe9", b"   ",
                b"x" * 19]
    DATES = [(CREATED, MODIFIED), ((98, 12, 31, 23, 59, 59), (0, 1, 1, 0, 0, 0)), ((80, 6, 1, 8, 0, 0), (94, 7, 1, 9, 0, 0)),
             ((9, 13, 1, 0, 0, 0), (11, 2, 29, 12, 0, 0)), ((-1, 2, 29, 0, 0, 0), (127, 1, 1, 0, 0, 60))]

    def rows(self):
        lists = [self.ORIENTATIONS, self.FLASHES, self.EXPOSURES, self.SIZES, self.COMMENTS, self.DATES]
        count = max(len(values) for values in lists)
        for i in range(count):
            orientation, flash, exposure, (width, height), comment, (created, modified) = (
                values[i % len(values)] for values in lists)
            yield "row%02d.PMP" % i, fixtures.camera_header(
                len(self.jpeg), width=width, height=height, orientation=orientation, comment=comment,
                created=created, modified=modified, exposure=exposure, flash=flash)

    def expected(self, pmp, pmp_numbers, head):
        """The tags our output must hold, from exiftool's reading of the PMP file; None for absent."""
        exposure = struct.unpack(">h", head[102:104])[0]
        comment = head[52:71].split(b"\0")[0]
        printable = comment.strip(b" ") and all(0x20 <= c < 0x7F for c in comment)
        return {
            "IFD0:Make": "Sony",
            "IFD0:Model": "DSC-F1",
            "IFD0:Orientation": pmp["Sony:Orientation"] if head[27] <= 3 else None,
            "ExifIFD:Flash": pmp["Sony:Flash"] if head[118] <= 1 else None,
            # As cameras write it: 1/N, N the whole number nearest to the camera's 2^(v/100).
            "ExifIFD:ExposureTime": 1 / round(2 ** (exposure / 100)) if 0 < exposure < 3200 else None,
            "ExifIFD:ExifImageWidth": pmp["Sony:SonyImageWidth"] or None,
            "ExifIFD:ExifImageHeight": pmp["Sony:SonyImageHeight"] or None,
            "IFD0:ImageDescription": pmp["Sony:Comment"] if printable else None,
            "ExifIFD:DateTimeOriginal": our_date(struct.unpack("6b", head[76:82])),
            "IFD0:ModifyDate": our_date(struct.unpack("6b", head[84:90])),
        }

    def test_every_field_equals_the_reading_of_the_pmp_file(self):
        rows = list(self.rows())
        for name, head in rows:
            write(self.path(name), head + self.jpeg)
        code, _, err = run(["--exif"] + [n for n, _ in rows], self.root)
        self.assertEqual((code, err), (0, b""))

        pmps = [self.path(n) for n, _ in rows]
        outputs = [self.path(n[:-4] + ".jpg") for n, _ in rows]
        pmp_tags, pmp_numbers = exiftool(pmps), exiftool(pmps, "-n")
        out_tags, out_numbers = exiftool(outputs), exiftool(outputs, "-n")
        for (name, head), pmp, pmp_n, found, found_n, output in zip(
                rows, pmp_tags, pmp_numbers, out_tags, out_numbers, outputs):
            with self.subTest(name=name):
                self.assertEqual(pmp["File:FileType"], "PMP")  # exiftool did read the header
                for tag, value in self.expected(pmp, pmp_n, head).items():
                    if tag == "ExifIFD:ExposureTime" and value is not None:
                        # exiftool gives the number to 10 digits: compare to that, and the
                        # fraction as exiftool, exiv2 and jhead all print it.
                        self.assertAlmostEqual(found_n.get(tag, 0) / value, 1, delta=1e-9, msg=tag)
                        # exiftool prints longer times as decimals, and 1/x of its own
                        # floating-point reading, to the last digit of ten.
                        if 1e-6 < value < 0.25:
                            self.assertEqual(found[tag], "1/%d" % round(1 / value))
                    else:
                        self.assertEqual(found.get(tag), value, tag)
                if 100 <= struct.unpack(">h", head[102:104])[0] <= 800:
                    self.assertEqual(found["ExifIFD:ExposureTime"], pmp["Sony:ExposureTime"])  # "1/91" as "1/91"
                # Where the two year rules agree, our dates are exiftool's reading of the header.
                for offset, ours, theirs in ((76, "ExifIFD:DateTimeOriginal", "Sony:DateTimeOriginal"),
                                             (84, "IFD0:ModifyDate", "Sony:ModifyDate")):
                    if found.get(ours) and not 70 <= struct.unpack("b", head[offset:offset + 1])[0] <= 94:
                        self.assertEqual(found[ours], pmp[theirs], ours)
                self.assertNotIn("ExifTool:Warning", found)
                data = fixtures.read(output)
                segment = app1_after_soi(self, data)
                self.assertEqual(data, self.jpeg[:2] + segment + self.jpeg[2:] + fixtures.trailer(head))
                self.assertEqual(decode(data), self.pixels)

    def test_full_and_plain_outputs_decode_to_the_same_pixels(self):
        for args, output in ((["photo.PMP"], "photo.jpg"), (["--plain", "photo.PMP"], "photo.JPG")):
            with self.subTest(args=args):
                # Apart: where letter case is ignored, photo.JPG is photo.jpg.
                self.fresh_folder()
                write(self.path("photo.PMP"), fixtures.camera_header(len(self.jpeg)) + self.jpeg)
                self.assertEqual(run(args, self.root)[0], 0)
                self.assertEqual(decode(fixtures.read(self.path(output))), self.pixels)


class RestoreTest(TempFolderTest):
    """--restore gives the original PMP file back from either kind of output, and refuses any other file."""

    @classmethod
    def setUpClass(cls):
        cls.jpeg = camera_jpeg()

    def originals(self):
        made = {}
        for i, (name, comment) in enumerate([("plain.PMP", b""), ("exif.PMP", b"HOLIDAY"), ("sub/deep.pmp", b"x")]):
            made[name] = fixtures.camera_header(len(self.jpeg), comment=comment, exposure=600 + i, flash=i % 2) + self.jpeg
            write(self.path(name), made[name])
        return made

    def test_outputs_of_both_kinds_give_the_originals_back(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                self.fresh_folder()
                made = self.originals()
                self.assertEqual(run(["plain.PMP"], self.root)[0], 0)
                self.assertEqual(run(["--exif", "exif.PMP", "sub/deep.pmp"], self.root)[0], 0)
                self.assertEqual(fixtures.read(self.path("exif.jpg"))[2:4], b"\xff\xe1")
                for name in made:
                    os.remove(self.path(name))
                code, out, err = run(["--restore", "-j", jobs, "plain.jpg", "-r", "exif.jpg", "sub"], self.root)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.splitlines(), [b"plain.jpg -> plain.PMP", b"exif.jpg -> exif.PMP",
                                                    b"sub%sdeep.jpg -> sub%sdeep.PMP" % (SEP.encode(), SEP.encode()),
                                                    b"3 converted, 0 skipped, 0 failed"])
                for name, data in made.items():
                    restored = name[:-4] + ".PMP"
                    self.assertEqual(fixtures.read(self.path(restored)), data, restored)
                self.assertEqual(temporaries(self.root), [])

    def test_damaged_or_foreign_files_are_refused_and_nothing_is_written(self):
        self.originals()
        run(["--exif", "exif.PMP"], self.root)
        run(["plain.PMP"], self.root)
        good_exif, good_plain = fixtures.read(self.path("exif.jpg")), fixtures.read(self.path("plain.jpg"))
        os.remove(self.path("exif.PMP"))
        os.remove(self.path("plain.PMP"))
        make_index = good_exif.index(b"Sony")
        pixel_index = len(good_exif) - 500  # in the entropy-coded data
        no_comment = "no Kestrin comment at the end"

        def length(data):
            return "the length differs from the header's record: the JPEG data is %d bytes, the header records %d" % (
                len(data) - 130, len(self.jpeg))
        # (file, its bytes, the reason)
        cases = [
            ("cut.jpg", good_plain[:-1], no_comment),
            ("no-trailer.jpg", good_plain[:-130], no_comment),
            ("foreign.jpg", self.jpeg, no_comment),
            ("short.jpg", b"\xff\xd8", no_comment),
            ("byte-less.jpg", good_plain[:500] + good_plain[501:], length(good_plain[:-1])),
            ("byte-more.jpg", good_plain[:500] + b"\0" + good_plain[500:], length(good_plain + b"\0")),
            ("changed-exif.jpg", good_exif[:make_index] + b"Sonx" + good_exif[make_index + 4:],
             "the EXIF segment changed"),
            ("changed-pixel.jpg", good_exif[:pixel_index] + bytes([good_exif[pixel_index] ^ 1]) + good_exif[pixel_index + 1:],
             "the JPEG data changed"),
        ]
        for name, data, _ in cases:
            write(self.path(name), data)
        write(self.path("taken.jpg"), good_plain)
        write(self.path("taken.PMP"), b"someone else's file")
        before = snapshot(self.root)
        for dry in ([], ["-n"]):
            with self.subTest(dry=dry):
                code, out, err = run(["--restore"] + dry + [n for n, _, _ in cases] + ["taken.jpg", "gone.jpg"], self.root)
                self.assertEqual(code, 1)
                self.assertEqual(out, b"0 %sconverted, 0 skipped, %d %sfail%s\n" % (
                    b"would be " if dry else b"", len(cases) + 2, b"would " if dry else b"", b"" if dry else b"ed"))
                expected = ["kestrin-convert: %s: %s" % (n, reason) for n, _, reason in cases]
                expected += ["kestrin-convert: taken.jpg: a file of the original's name is already there",
                             "kestrin-convert: gone.jpg: " + MISSING]
                self.assertEqual(err.decode().splitlines(), expected)
                self.assertEqual(snapshot(self.root), before)

    def test_a_name_given_is_judged_by_its_contents_whatever_its_extension(self):
        made = self.originals()
        run(["--exif", "exif.PMP"], self.root)
        run(["plain.PMP"], self.root)
        os.rename(self.path("exif.jpg"), self.path("sub/renamed.jpeg"))
        os.rename(self.path("plain.jpg"), self.path("sub/no-extension"))
        os.remove(self.path("exif.PMP"))
        os.remove(self.path("plain.PMP"))
        code, out, err = run(["--restore", "sub/renamed.jpeg", "sub/no-extension"], self.root)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(fixtures.read(self.path("sub/renamed.PMP")), made["exif.PMP"])
        self.assertEqual(fixtures.read(self.path("sub/no-extension.PMP")), made["plain.PMP"])
        # Inside a folder only ".jpg" names are outputs of ours; the rest is passed over.
        os.remove(self.path("sub/renamed.PMP"))
        code, out, err = run(["--restore", "-r", "sub"], self.root)
        self.assertEqual((code, out, err), (0, b"0 converted, 0 skipped, 0 failed\n", b""))


GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


class GoldenTest(TempFolderTest):
    """Outputs of a small camera file, kept as the first build of each kind wrote them: any change of
    an output byte (by libexif or by us) fails here, and the kept outputs must keep restoring."""

    # (options, kept output, the name it is written to, what --restore makes of it)
    CASES = [
        ([], "full.jpg", "DSC00016.jpg", None),
        (["--exif"], "exif.jpg", "DSC00016.jpg", None),
        (["--plain"], "plain.jpg", "DSC00016.JPG", "no Kestrin comment at the end"),
        (["--plain", "--exif"], "plain-exif.jpg", "DSC00016.JPG", "no Kestrin comment at the end"),
    ]

    def test_each_kind_writes_the_kept_bytes_and_the_kept_output_restores(self):
        original = fixtures.read(os.path.join(GOLDEN, "DSC00016.PMP"))
        for options, kept, output, refusal in self.CASES:
            with self.subTest(kept=kept):
                self.fresh_folder()
                write(self.path("DSC00016.PMP"), original)
                self.assertEqual(run(options + ["DSC00016.PMP"], self.root)[:3:2], (0, b""))
                self.assertEqual(fixtures.read(self.path(output)), fixtures.read(os.path.join(GOLDEN, kept)))

                write(self.path("kept/" + kept), fixtures.read(os.path.join(GOLDEN, kept)))
                code, _, err = run(["--restore", "kept/" + kept], self.root)
                restored = self.path("kept/" + kept[:-4] + ".PMP")
                if refusal:
                    self.assertEqual((code, err.decode()), (1, "kestrin-convert: kept/%s: %s\n" % (kept, refusal)))
                    self.assertFalse(os.path.exists(restored))
                else:
                    self.assertEqual((code, err), (0, b""))
                    self.assertEqual(fixtures.read(restored), original)


def validation(paths):
    """exiftool's -validate verdict and every warning it gives, per file."""
    done = subprocess.run(["exiftool", "-q", "-j", "-G1", "-a", "-validate", "-warning"] + [os.fsdecode(p) for p in paths],
                          stdout=subprocess.PIPE, check=True)
    return [sorted(v for k, v in found.items() if k.startswith(("ExifTool:Validate", "ExifTool:Warning")))
            for found in json.loads(done.stdout)]


def exiv2_value(path, key):
    done = subprocess.run(["exiv2", "-q", "-K", key, "-Pv", os.fsdecode(path)], capture_output=True)
    return done.returncode, done.stdout.decode().strip(), done.stderr


class ReadersTest(TempFolderTest):
    """Every output kind of camera files read back by exiftool's validator, exiv2 and jhead: no warning,
    and the exposure time as the 1/N that cameras write."""

    # (exposure value in the header, the time as written: 1/N with N nearest to 2^(v/100))
    EXPOSURES = [(100, "1/2"), (600, "1/64"), (650, "1/91"), (833, "1/322"), (1000, "1/1024")]
    KINDS = [([], "jpg"), (["--exif"], "jpg"), (["--plain"], "JPG"), (["--plain", "--exif"], "JPG")]

    def test_every_kind_validates_and_reads_the_exposure_as_cameras_write_it(self):
        jpeg = camera_jpeg()
        for options, extension in self.KINDS:
            with self.subTest(options=options):
                self.fresh_folder()
                names = []
                for i, (exposure, _) in enumerate(self.EXPOSURES):
                    names.append("e%d.PMP" % exposure)
                    write(self.path(names[-1]), fixtures.camera_header(
                        len(jpeg), orientation=i % 4, exposure=exposure, flash=i % 2, comment=b"TRIP %d" % i) + jpeg)
                self.assertEqual(run(options + names, self.root)[::2], (0, b""))
                outputs = [self.path(n[:-3] + extension) for n in names]
                self.assertEqual(validation(outputs), [["OK"]] * len(outputs))
                for output, (_, time_written) in zip(outputs, self.EXPOSURES):
                    code, value, err = exiv2_value(output, "Exif.Photo.ExposureTime")
                    if "--exif" not in options:
                        self.assertEqual(value, "")  # nothing that is not there
                        continue
                    self.assertEqual((code, value, err), (0, time_written, b""))
                    code, tags, err = run_tool(["exiv2", "-q", "-pa", output])
                    self.assertEqual((code, err), (0, b""))
                    self.assertIn(b"Exif.Image.Make", tags)
                    if time_written != "1/2":  # exiftool prints longer times as decimals
                        self.assertEqual(exiftool([output])[0]["ExifIFD:ExposureTime"], time_written)
                    self.assertIn("(%s)" % time_written, run_tool(["jhead", output])[1].decode())


def run_tool(args):
    done = subprocess.run([os.fsdecode(a) for a in args], capture_output=True)
    return done.returncode, done.stdout, done.stderr


class EditedOutputTest(TempFolderTest):
    """Outputs changed by the tools people use, then restored: refused with what was found, or the
    original back byte for byte, never another file reported as restored."""

    LENGTH = "the length differs from the header's record"
    # (tool and arguments, the file last; restore's verdict on a full output, then on an --exif one:
    # None for the original back)
    EDITS = [
        (["exiftool", "-overwrite_original", "-Artist=Me"], LENGTH, "the EXIF segment changed"),
        (["exiftool", "-overwrite_original", "-JFIF:XResolution=300", "-JFIF:YResolution=300"],
         LENGTH, "the JPEG data changed"),
        (["exiv2", "-M", "set Exif.Image.Artist Me", "mo"], LENGTH, "the EXIF segment changed"),
        (["exiv2", "rm"], None, None),  # takes our segment out again: the PMP file's own body
        (["jhead", "-ts2020:01:01-00:00:00"], None, "the EXIF segment changed"),
        (["jhead", "-cl", "a note"], LENGTH, "the JPEG data changed"),
        (["jhead", "-de"], None, LENGTH),  # jhead adds a JFIF segment in place of ours
        (["sh", "-c", 'jpegtran -copy all "$0" > "$0.new" && mv "$0.new" "$0"'],
         "no Kestrin comment at the end", "no Kestrin comment at the end"),
    ]

    def test_each_edit_is_refused_for_what_it_changed_or_gives_the_original(self):
        jpeg = camera_jpeg()
        original = fixtures.camera_header(len(jpeg), comment=b"EDITED") + jpeg
        for options, column in (([], 1), (["--exif"], 2)):
            self.fresh_folder()
            write(self.path("made.PMP"), original)
            self.assertEqual(run(options + ["made.PMP"], self.root)[0], 0)
            made = fixtures.read(self.path("made.jpg"))
            for edit in self.EDITS:
                with self.subTest(edit=edit[0][:3], options=options):
                    name = "edit%d.jpg" % self.EDITS.index(edit)
                    write(self.path(name), made)
                    code, _, err = run_tool(edit[0] + [self.path(name)])
                    self.assertEqual(code, 0, err)
                    code, out, err = run(["--restore", name], self.root)
                    restored = self.path(name[:-4] + ".PMP")
                    if edit[column] is None:
                        self.assertEqual((code, err), (0, b""))
                        self.assertEqual(fixtures.read(restored), original)
                    else:
                        self.assertEqual(code, 1)
                        self.assertTrue(err.decode().startswith("kestrin-convert: %s: %s" % (name, edit[column])), err)
                        self.assertFalse(os.path.exists(restored))


class HeaderLengthTest(TempFolderTest):
    """A header whose recorded length disagrees with the file converts as always, with a warning."""

    def test_the_conversion_warns_and_an_exif_output_still_restores(self):
        jpeg = camera_jpeg()
        # (name, length the header records)
        cases = [("zero.PMP", 0), ("shorter.PMP", len(jpeg) - 200), ("right.PMP", len(jpeg))]
        originals = {}
        for name, recorded in cases:
            originals[name] = fixtures.camera_header(recorded) + jpeg
            write(self.path(name), originals[name])
        warnings = ["kestrin-convert: %s: warning: the header records %d bytes of JPEG data, the file holds %d"
                    % (name, recorded, len(jpeg)) for name, recorded in cases if recorded != len(jpeg)]
        for options in ([], ["-q"], ["-n"], ["--exif"]):
            with self.subTest(options=options):
                code, out, err = run(options + [n for n, _ in cases], self.root)
                self.assertEqual((code, err.decode().splitlines()), (0, warnings))
        for name, _ in cases:
            self.assertEqual(fixtures.read(self.path(name[:-4] + ".jpg")),
                             jpeg[:2] + app1_after_soi(self, fixtures.read(self.path(name[:-4] + ".jpg"))) + jpeg[2:]
                             + fixtures.trailer(originals[name]))
            os.remove(self.path(name))
        code, out, err = run(["--restore"] + [n[:-4] + ".jpg" for n, _ in cases], self.root)
        self.assertEqual((code, err), (0, b""))
        for name, _ in cases:
            self.assertEqual(fixtures.read(self.path(name)), originals[name])


class DryRunTest(TempFolderTest):
    """-n says what the real run then does, file by file, with the same exit status, and writes nothing."""

    def make(self, case):
        pmp = fixtures.make_pmp(fixtures.make_body(700))
        write(self.path("in.PMP"), pmp)
        if case == "output is a folder":
            os.makedirs(self.path("in.jpg"))
        if case == "input held":
            hold(self, self.path("in.PMP"))
        if case == "earlier output read-only":
            write(self.path("in.jpg"), b"earlier")
            os.chmod(self.path("in.jpg"), 0o444)
        if case == "earlier output replaced":
            write(self.path("in.jpg"), b"earlier")
        if case == "too short":
            write(self.path("in.PMP"), b"short")
        if case == "not a file":
            os.remove(self.path("in.PMP"))
            os.mkfifo(self.path("in.PMP"))
        if case == "missing":
            os.remove(self.path("in.PMP"))
        if case.startswith("restore"):
            write(self.path("in.jpg"), fixtures.full_output(pmp))
            os.remove(self.path("in.PMP"))
        if case == "restore, original there":
            write(self.path("in.PMP"), b"someone else's")
        if case == "restore, original is a folder":
            os.makedirs(self.path("in.PMP"))
        if case == "restore, damaged":
            write(self.path("in.jpg"), fixtures.full_output(pmp)[1:])

    # (case, options, input name)
    CASES = here([
        ("convertible", [], "in.PMP"),
        ("output is a folder", [], "in.PMP"),
        ("input held", [], "in.PMP"),
        ("earlier output read-only", [], "in.PMP"),
        ("earlier output replaced", [], "in.PMP"),
        ("too short", [], "in.PMP"),
        ("not a file", [], "in.PMP", PosixOnly("a FIFO in the input's place")),
        ("missing", [], "in.PMP"),
        ("output is a folder", ["--exif"], "in.PMP"),
        ("input held", ["--plain"], "in.PMP"),
        ("restore", ["--restore"], "in.jpg"),
        ("restore, original there", ["--restore"], "in.jpg"),
        ("restore, original is a folder", ["--restore"], "in.jpg"),
        ("restore, damaged", ["--restore"], "in.jpg"),
    ])

    def test_the_dry_run_tells_what_the_real_run_does(self):
        for case, options, name in self.CASES:
            with self.subTest(case=case, options=options):
                self.fresh_folder()
                self.make(case)
                before = snapshot(self.root)
                dry = run(["-n"] + options + [name], self.root)
                self.assertEqual(snapshot(self.root), before)
                real = run(options + [name], self.root)
                self.check_same(dry, real)
                self.assertEqual(real[0] == 0, case in ("convertible", "earlier output replaced", "restore"), real)

    def test_a_folder_that_takes_no_new_file(self):
        # Root may write anywhere, so this runs the program as nobody where it can; under Wine
        # in a prefix of nobody's own, as Wine runs only in a prefix its user owns.
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        may_run = ["test", "-r" if UNDER_WINE else "-x", PROGRAM]
        if os.getuid() != 0 or subprocess.run(as_nobody + may_run).returncode != 0:
            self.skipTest("needs root, and a program that nobody may run")
        command = as_nobody + [PROGRAM]
        if UNDER_WINE:
            prefix = tempfile.mkdtemp(prefix="kestrin-nobody-wine-")
            os.chown(prefix, 65534, 65534)
            os.chmod(prefix, 0o755)
            wine = as_nobody + ["env", "HOME=" + prefix, "WINEPREFIX=" + os.path.join(prefix, "prefix")]
            self.addCleanup(shutil.rmtree, prefix)
            self.addCleanup(subprocess.run, wine + ["wineserver", "-k"])
            subprocess.run(wine + ["wineboot", "-i"], capture_output=True, check=True)
            command = wine + ["wine", PROGRAM]
        write(self.path("locked/in.PMP"), fixtures.make_pmp(fixtures.make_body(700)))
        os.chmod(self.root, 0o755)
        os.chmod(self.path("locked/in.PMP"), 0o644)
        os.chmod(self.path("locked"), 0o555)
        results = []
        for options in (["-n"], []):
            done = subprocess.run(command + options + ["locked/in.PMP"], cwd=self.root, capture_output=True)
            results.append((done.returncode, done.stdout, done.stderr))
        self.check_same(*results)
        said = on_platform("Permission denied", "Access denied")
        self.assertEqual(results[1][::2], (1, b"kestrin-convert: locked/in.PMP: output not writable: %s\n" % said.encode()))
        self.assertEqual(os.listdir(self.path("locked")), [b"in.PMP"])

    @posix_only("a tmpfs remounted read-only: Wine shows a Windows program no sign of it (no "
                "read-only volume, a folder whose access list takes new files) until a file is "
                "made there; the real run's refusal is the fault tests'")
    def test_a_read_only_file_system(self):
        if os.getuid() != 0 or not shutil.which("mount"):
            self.skipTest("needs root to mount a file system")
        mounted = self.path("ro")
        os.makedirs(mounted)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mounted]).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", mounted])
        write(self.path("ro/in.PMP"), fixtures.make_pmp(fixtures.make_body(700)))
        subprocess.run(["mount", "-o", "remount,ro", mounted], check=True)
        dry, real = (run(options + ["ro/in.PMP"], self.root) for options in (["-n"], []))
        self.check_same(dry, real)
        self.assertEqual(real[::2], (1, b"kestrin-convert: ro/in.PMP: output not writable: Read-only file system\n"))

    def check_same(self, dry, real):
        self.assertEqual(dry[0], real[0])
        self.assertEqual(dry[2], real[2])
        said = dry[1].replace(b"would be converted", b"converted").replace(b"would fail", b"failed")
        self.assertEqual(said, real[1])


class FullOutputTest(TempFolderTest):
    """A standard output that cannot take what is written fails the program, as with coreutils."""

    # (arguments, what the program must say on standard error)
    CASES = [
        (["--help"], b"kestrin-convert: write error: No space left on device\n"),
        (["--version"], b"kestrin-convert: write error: No space left on device\n"),
        (["a.PMP"], b"kestrin-convert: cannot write to standard output: No space left on device\n"),
        (["-n", "a.PMP"], b"kestrin-convert: cannot write to standard output: No space left on device\n"),
    ]

    def test_dev_full(self):
        for args, said in self.CASES:
            with self.subTest(args=args):
                write(self.path("a.PMP"), fixtures.make_pmp(fixtures.make_body(300)))
                with open("/dev/full", "wb") as full:
                    done = subprocess.run(program() + args, cwd=self.root, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual((done.returncode, done.stderr), (1, said))


class ProgressTest(TempFolderTest):
    """On a terminal a long batch shows a progress line that is wiped before every other line."""

    DRAW_OR_WIPE = re.compile(rb"\r\x1b\[K(kestrin-convert: \d+ of \d+ files)?")

    def run_on_terminal(self, count, stdout_too):
        for i in range(count):
            write(self.path("p%04d.PMP" % i), fixtures.make_pmp(fixtures.make_body(200)))
        write(self.path("p0050.PMP"), b"short")
        names = sorted(os.listdir(self.root))
        controller, terminal = pty.openpty()
        stdout = terminal if stdout_too else subprocess.PIPE
        process = subprocess.Popen([PROGRAM] + names, cwd=self.root, stdout=stdout, stderr=terminal)
        os.close(terminal)
        screen = b"".join(terminal_output(controller))
        out = b""
        if process.stdout:
            out = process.stdout.read()
            process.stdout.close()
        process.wait()
        os.close(controller)
        return process.returncode, out, screen

    @posix_only("a pseudo-terminal (a Windows console is WindowsConsoleTest's)")
    def test_progress_only_on_long_batches(self):
        failure = b"kestrin-convert: p0050.PMP: " + TOO_SHORT.encode()
        # (files, standard output on the terminal too, progress expected)
        for count, stdout_too, shows_progress in ((60, False, False), (150, False, True), (150, True, True)):
            with self.subTest(count=count, stdout_too=stdout_too):
                self.fresh_folder()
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


def windows_only(reason):
    """A case of what only Windows has; natively it is skipped, saying why."""
    def mark(test):
        @functools.wraps(test)
        def unless_posix(self, *args, **kwargs):
            if not UNDER_WINE:
                self.skipTest("Windows only: " + reason)
            return test(self, *args, **kwargs)
        return unless_posix
    return mark


def as_given(path):
    """A path under the test's folder as a user of the platform types it in full."""
    return "Z:" + path.replace("/", "\\") if UNDER_WINE else path


# Seven folders of 41 characters: with the file's name well past Windows' 260, which only the
# long-path form reaches.
DEEP = "/".join("\u03b2" * 40 + str(level) for level in range(7))


class NamesInAnyScriptTest(TempFolderTest):
    """Names in any script and of any length, given, found by -r and restored, with --exif outputs
    that exiftool validates without a warning."""

    # (folder, file name): each folder holds one file; the folders are given to -r in this order
    CASES = [
        ("\u65e5\u672c\u8a9e", "\u5199\u771f.PMP"),
        ("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\u03c6\u03c9\u03c4\u03bf.pmp"),
        ("\U0001f4f7", "\U0001f985 \u9df9 \u03ba.PMP"),
        (DEEP, "\u03b4" * 20 + ".PMP"),
    ]

    def make(self, jpeg):
        made = {}
        for i, (folder, name) in enumerate(self.CASES):
            path = folder + "/" + name
            made[path] = fixtures.camera_header(len(jpeg), comment=b"SCRIPT %d" % i, exposure=600 + i) + jpeg
            write(self.path(path), made[path])
        return made

    def test_given_walked_and_restored(self):
        jpeg = camera_jpeg()
        self.assertGreater(len(self.root + "/" + DEEP + "/" + self.CASES[-1][1]), 320)
        # (how the names are given, each input as it is printed)
        ways = [
            ("relative names", lambda path: path, lambda path: path),
            ("full names", lambda path: as_given(os.path.join(self.root, path)),
             lambda path: as_given(os.path.join(self.root, path))),
            ("names with ..", lambda path: "x/../" + path, lambda path: "x/../" + path),
            ("folders with -r", None, lambda path: SEP.join(path.rsplit("/", 1))),
        ]
        for way, given, printed in ways:
            with self.subTest(way=way):
                self.fresh_folder()
                made = self.make(jpeg)
                os.makedirs(self.path("x"))
                paths = list(made)
                args = ["-r"] + [folder for folder, _ in self.CASES] if given is None else [given(p) for p in paths]
                code, out, err = run(["--exif", "-j", "2"] + args, self.root)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().splitlines(),
                                 ["%s -> %s" % (shown(printed(p)), shown(printed(p[:-4] + ".jpg"))) for p in paths]
                                 + ["%d converted, 0 skipped, 0 failed" % len(paths)])
                outputs = [self.path(p[:-4] + ".jpg") for p in paths]
                self.assertEqual(validation(outputs), [["OK"]] * len(outputs))
                for path, output in zip(paths, outputs):
                    data = fixtures.read(output)
                    self.assertEqual(data, jpeg[:2] + app1_after_soi(self, data) + jpeg[2:] + fixtures.trailer(made[path]))
                    os.remove(self.path(path))
                args = ["-r"] + [folder for folder, _ in self.CASES] if given is None else [given(p[:-4] + ".jpg") for p in paths]
                code, out, err = run(["--restore"] + args, self.root)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().splitlines(),
                                 ["%s -> %s" % (shown(printed(p[:-4] + ".jpg")), shown(printed(p[:-4] + ".PMP")))
                                  for p in paths]
                                 + ["%d converted, 0 skipped, 0 failed" % len(paths)])
                for path, data in made.items():
                    self.assertEqual(fixtures.read(self.path(path[:-4] + ".PMP")), data, path)
                self.assertEqual(temporaries(self.root), [])


class WindowsConsoleTest(TempFolderTest):
    """kestrin-convert.exe on a console window of its own: the report reaches the screen as the
    names' own characters, and Ctrl+C, Ctrl+Break and the closing of the console stop a run as
    signals do on Linux."""

    def session(self, mode, args, count=0, env=None, feed=None):
        """Runs the helper; with `feed`, it is called in a thread of its own with the program's
        standard input and an event set once the helper has ended. The output goes through
        files: Wine's console host, which the helper starts, would hold a pipe open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            helper = subprocess.Popen(["wine", CONSOLE_SESSION, mode, "Z:" + self.root.replace("/", "\\"),
                                       str(count), PROGRAM] + args, cwd=self.root,
                                      stdin=subprocess.DEVNULL if feed is None else subprocess.PIPE,
                                      stdout=out, stderr=err, env=dict(os.environ, **(env or {})))
            ended = threading.Event()
            feeder = threading.Thread(target=feed, args=(helper.stdin, ended)) if feed else None
            try:
                if feeder:
                    feeder.start()
                helper.wait(timeout=300)
            finally:
                ended.set()
                helper.kill()
                helper.wait()
                if feeder:
                    feeder.join()
                    try:
                        helper.stdin.close()
                    except BrokenPipeError:  # what the feeder wrote last had no reader
                        pass
            out.seek(0)
            err.seek(0)
            output, errors = out.read(), err.read()
        self.assertEqual(helper.returncode, 0, errors)
        lines = output.decode().splitlines()
        self.assertRegex(lines[-1], "^exit status 0x[0-9a-f]{8}$")
        return int(lines[-1].split()[-1], 16), lines[:-1], errors

    @windows_only("a Windows console")
    def test_the_screen_shows_the_names_in_their_own_scripts(self):
        names = ["\u65e5\u672c\u8a9e.PMP", "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.PMP", "\u00e9t\u00e9 \U0001f985.PMP"]
        for name in names:
            write(self.path(name), fixtures.make_pmp(fixtures.make_body(300)))
        status, screen, _ = self.session("screen", names + ["missing.PMP"])
        self.assertEqual(status, 1)
        # Written as UTF-8 bytes, each of these characters would show as two to four others.
        self.assertEqual([line for line in screen if line], ["%s -> %s" % (shown(n), shown(n[:-4] + ".jpg"))
                                                             for n in names] + [
            "kestrin-convert: missing.PMP: " + MISSING, "3 converted, 0 skipped, 1 failed"])
        # Redirected, the same report is UTF-8.
        code, out, _ = run(names, self.root)
        self.assertEqual((code, out), (0, "".join("%s -> %s\n" % (shown(n), shown(n[:-4] + ".jpg"))
                                                  for n in names).encode()
                                       + b"3 converted, 0 skipped, 0 failed\n"))

    @windows_only("a Windows console")
    def test_the_progress_line_is_drawn_and_wiped_on_the_screen(self):
        for i in range(150):
            write(self.path("p%03d.PMP" % i), fixtures.make_pmp(fixtures.make_body(100000)))
        write(self.path("p050.PMP"), b"short")
        # Wine's trace of the console calls shows each drawing, which the screen has wiped.
        status, screen, trace = self.session("screen", ["-r", "."], env={"WINEDEBUG": "+console"})
        self.assertEqual(status, 1)
        results = ["kestrin-convert: .%sp050.PMP: %s" % (SEP, TOO_SHORT) if i == 50
                   else ".%sp%03d.PMP -> .%sp%03d.jpg" % (SEP, i, SEP, i) for i in range(150)]
        # The console keeps the last lines its buffer holds.
        shown = [line for line in screen if line]
        self.assertGreater(len(shown), 100)
        self.assertEqual(shown, (results + ["149 converted, 0 skipped, 1 failed"])[-len(shown):])
        draws = re.findall(rb'WriteConsoleW \([0-9A-Fa-f]+,L"kestrin-convert: (\d+) of 150 files"', trace)
        self.assertEqual(draws[0], b"1")

    def feed_names(self, body, pipe, ended):
        """Names of new PMP files for a run reading its list, a few ahead of what it has converted,
        and one at least every 50 ms, until the run has ended: the list never ends, so only an
        event can end the run, however fast it converts, and a read of the list never waits
        long."""
        made, last = 0, 0.0
        while not ended.is_set() and made < 10000:
            converted = sum(1 for n in os.listdir(self.root) if n.endswith(".jpg"))
            if made - converted >= 10 and time.monotonic() - last < 0.05:
                time.sleep(0.005)
                continue
            name = "p%04d.PMP" % made
            write(self.path(name), fixtures.make_pmp(body))
            try:
                pipe.write(("." + SEP + name + "\n").encode())
                pipe.flush()
            except BrokenPipeError:
                return
            made, last = made + 1, time.monotonic()

    @windows_only("console events")
    def test_each_console_event_stops_the_run_cleanly(self):
        # (how the event is sent, the helper's mode)
        events = [("Ctrl+C by GenerateConsoleCtrlEvent", "c"),
                  ("Ctrl+Break to the process group by GenerateConsoleCtrlEvent", "break-group"),
                  ("Ctrl+Break as Windows delivers it", "break"),
                  ("the console closed, as Windows tells it", "close")]
        body = fixtures.make_body(64 << 10)
        for event, mode in events:
            for attempt in range(5):
                with self.subTest(event=event, attempt=attempt):
                    self.fresh_folder()
                    status, out, err = self.session(mode, ["-j", "2", "--files-from=-"], count=1 + attempt,
                                                    feed=functools.partial(self.feed_names, body))
                    if b"not sent" in err:
                        self.skipTest("Wine does not send it: " + err.decode().strip())
                    self.assertEqual(status, 0xC000013A)
                    self.assertEqual(err, b"")
                    self.assertNotIn("converted,", "\n".join(out))
                    # Its list never ended: only the event can have ended the run. Each output
                    # reported is whole; none is left half written or hidden.
                    jpegs = sorted(n for n in os.listdir(self.root) if n.endswith(".jpg"))
                    self.assertEqual(out, [".%sp%s.PMP -> .%sp%s.jpg" % (SEP, n[1:5], SEP, n[1:5]) for n in jpegs])
                    for name in jpegs:
                        self.assertEqual(fixtures.read(self.path(name)), fixtures.full_output(fixtures.make_pmp(body)), name)
                    self.assertEqual(sorted(n for n in os.listdir(self.root) if not n.endswith((".jpg", ".PMP"))), [])


class WindowsCmdTest(TempFolderTest):
    """kestrin-convert.exe typed into Wine's cmd.exe on a console of its own, the screen read back:
    the patterns, names and lists that cmd users type, and names pasted back from the report."""

    def typed(self, line, cwd=None):
        """The exit status of `line` typed into cmd in `cwd`, and the lines on the screen."""
        done = subprocess.run(["wine", CONSOLE_SESSION, "cmd", "Z:\\", "0", line], cwd=cwd or self.root,
                              capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.decode().splitlines()
        self.assertRegex(lines[-1], "^exit status 0x[0-9a-f]{8}$")
        return int(lines[-1].split()[-1], 16), [line for line in lines[:-1] if line]

    def exe(self):
        return '"%s"' % as_given(os.path.abspath(PROGRAM))

    @windows_only("cmd.exe")
    def test_wildcards_are_expanded_as_dir_lists_the_files(self):
        # Byte order would put b.PMP after the DSC files; dir's leaves letter case aside. Wine
        # shows a name starting with a dot as a hidden file.
        files = ["DSC00002.pmp", "b.PMP", "DSC00010.PMP", "A.PMP", "DSC00001.PMP", ".hidden.PMP"]
        # (the pattern as typed, the folder typed in, the files it stands for)
        cases = [
            ("*.PMP", "photos", ["A.PMP", "b.PMP", "DSC00001.PMP", "DSC00002.pmp", "DSC00010.PMP"]),
            ("{photos}\\*.pmp", ".", ["A.PMP", "b.PMP", "DSC00001.PMP", "DSC00002.pmp", "DSC00010.PMP"]),
            ("DSC0000?.PMP", "photos", ["DSC00001.PMP", "DSC00002.pmp"]),
            ('"DSC0001*"', "photos", ["DSC00010.PMP"]),
            ("photos\\nothing*.PMP", ".", []),
        ]
        for pattern, folder, matched in cases:
            with self.subTest(pattern=pattern):
                self.fresh_folder()
                for name in files:
                    write(self.path("photos/" + name), fixtures.make_pmp(fixtures.make_body(300)))
                pattern = pattern.format(photos=as_given(os.path.join(self.root, "photos")))
                status, screen = self.typed("%s %s" % (self.exe(), pattern), os.path.join(self.root, folder))
                prefix = pattern[:pattern.rfind("\\") + 1]
                if matched:
                    self.assertEqual(status, 0)
                    self.assertEqual(screen, ["%s%s -> %s%s.jpg" % (prefix, n, prefix, n[:-4]) for n in matched]
                                     + ["%d converted, 0 skipped, 0 failed" % len(matched)])
                else:
                    self.assertEqual(status, 1)
                    self.assertEqual(screen, ["kestrin-convert: %s: no file matches the pattern" % pattern,
                                              "0 converted, 0 skipped, 1 failed"])
                made = sorted(n for n in os.listdir(self.path("photos")) if n.endswith(b".jpg"))
                self.assertEqual(made, sorted(os.fsencode(n[:-4] + ".jpg") for n in matched))

    @windows_only("cmd.exe and drive C:")
    def test_names_are_made_whole_before_they_are_used(self):
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        top = tempfile.mkdtemp(prefix="kestrin-", dir=drive_c)
        self.addCleanup(shutil.rmtree, top)
        top_typed = "\\" + os.path.basename(top)
        os.makedirs(os.path.join(top, "b"))
        # (the folder of drive C typed in, the name as typed, its output as shown, the file)
        cases = [
            ("a", "C:b1.PMP", "C:b1.jpg", "b1"),
            ("b", "C:..\\a\\b2.PMP", "C:..\\a\\b2.jpg", "b2"),
            ("b", top_typed + "\\a\\b3.PMP", top_typed + "\\a\\b3.jpg", "b3"),
            ("b", '"..\\a\\.\\b4.PMP. "', "..\\a\\.\\b4.jpg", "b4"),
        ]
        for _, _, _, name in cases:
            write(os.path.join(top, "a", name + ".PMP"), fixtures.make_pmp(fixtures.make_body(300)))
        for folder, given, shown, name in cases:
            with self.subTest(given=given):
                status, screen = self.typed("cd /d C:%s\\%s && %s %s" % (top_typed, folder, self.exe(), given))
                self.assertEqual(status, 0)
                self.assertEqual(screen, ["%s -> %s" % (given, shown), "1 converted, 0 skipped, 0 failed"])
                self.assertEqual(fixtures.read(os.path.join(top, "a", name + ".jpg")),
                                 fixtures.full_output(fixtures.make_pmp(fixtures.make_body(300))))
        self.assertEqual(sorted(os.listdir(os.path.join(top, "a"))),
                         sorted(n + e for _, _, _, n in cases for e in (".PMP", ".jpg")))
        self.assertEqual(os.listdir(os.path.join(top, "b")), [])

    @windows_only("cmd.exe")
    def test_lists_that_dir_writes(self):
        names = ["DSC00001.PMP", "DSC00002.PMP"]
        for name in names:
            write(self.path("ff/" + name), fixtures.make_pmp(fixtures.make_body(300)))
        folder = as_given(os.path.join(self.root, "ff"))
        expected = ["%s\\%s -> %s\\%s.jpg" % (folder, n, folder, n[:-4]) for n in names]
        # (how the list reaches the program, as typed after it is written)
        for how in ["%s --files-from=list", "type list | %s --files-from=-"]:
            with self.subTest(how=how):
                line = "dir /s /b %s\\DSC*.PMP > list && " % folder + how % self.exe()
                status, screen = self.typed(line)
                self.assertEqual(status, 0, screen)
                self.assertEqual(sorted(screen[:-1]), expected)
                self.assertEqual(screen[-1], "2 converted, 0 skipped, 0 failed")
                self.assertIn(b"\r\n", fixtures.read(self.path("list")))

    @windows_only("cmd.exe")
    def test_a_name_shown_quoted_pastes_back_into_cmd(self):
        name = "Mary's camera & co (2).PMP"
        write(self.path(name), fixtures.make_pmp(fixtures.make_body(300)))
        status, screen = self.typed('%s "%s"' % (self.exe(), name))
        self.assertEqual((status, screen[1:]), (0, ["1 converted, 0 skipped, 0 failed"]))
        shown_in, shown_out = screen[0].split(" -> ")
        self.assertEqual(shown_out, '"%s.jpg"' % name[:-4])
        status, screen = self.typed("copy /b %s pasted.jpg && %s -n %s" % (shown_out, self.exe(), shown_in))
        self.assertEqual(status, 0, screen)
        self.assertEqual(fixtures.read(self.path("pasted.jpg")), fixtures.read(self.path(name[:-4] + ".jpg")))
        self.assertIn("%s -> %s" % (shown_in, shown_out), screen)

    @windows_only("cmd.exe")
    def test_help_tells_what_windows_users_type(self):
        status, screen = self.typed("%s --help" % self.exe())
        self.assertEqual(status, 0)
        text = "\n".join(screen)
        for said in ["Ctrl+C", "Ctrl+Break", "%ERRORLEVEL%", "$LASTEXITCODE", "dir /s /b D:\\Photos\\*.PMP > list",
                     "--files-from=list", 'A name on the command line whose last part holds "*" or "?"', "<U+0007>"]:
            self.assertIn(said, text)
        for unsaid in ["SIGINT", "SIGHUP", "find ~", "| head", "ls does"]:
            self.assertNotIn(unsaid, text)


if __name__ == "__main__":
    if UNDER_WINE:
        PROGRAM, version_header, HOLD_FILE, CONSOLE_SESSION = sys.argv[2:6]
        options = sys.argv[6:]
    else:
        PROGRAM, version_header, MAN_PAGE = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
        options = sys.argv[4:]
    defines = read_version_header(version_header)
    VERSION, COPYRIGHT = defines["KESTRIN_VERSION"], defines["KESTRIN_COPYRIGHT"]
    unittest.main(argv=sys.argv[:1] + options)
