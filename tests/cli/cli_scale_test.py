#!/usr/bin/python3
"""kestrin-convert at scale: 10,000 files named on the command line, then found again with -r
and -j, and a folder tree 20 levels deep; every output checked, and the closing line.

Usage: cli_scale_test.py KESTRIN_CONVERT. Expects TZ=UTC.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pmp_fixtures as fixtures  # noqa: E402

CONVERT = None
OLD_TIME_NS = 1_086_000_000 * 10**9


def make_pmp(i):
    """A PMP file of its own for each i: distinct header bytes, dates and body length."""
    created = (11, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0)
    return fixtures.make_pmp(fixtures.make_body(104 + (i * 53) % 2000, i), created, modified(i), i)


def modified(i):
    return bytes((i % 30, 1 + (i + 5) % 12, 1 + (i + 3) % 28, (i + 1) % 24, (i + 2) % 60, i % 60))


def stamped(i):
    return fixtures.utc_seconds(modified(i))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))


class CliScaleTest(unittest.TestCase):

    def setUp(self):
        self.assertEqual(os.environ.get("TZ"), "UTC", "header times are checked as UTC")
        self.folder = tempfile.mkdtemp(prefix="kestrin-scale-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def convert(self, *args):
        return subprocess.run([CONVERT, *args], capture_output=True, text=True, timeout=300)

    def assert_converted(self, files):
        """Each (input path, i) has its exact output, stamped, and an unchanged input."""
        for path, i in files:
            output = path[:-4] + ".jpg"
            self.assertEqual(fixtures.read(output), fixtures.full_output(make_pmp(i)), output)
            self.assertEqual(os.stat(output).st_mtime, stamped(i), output)
            self.assertEqual(fixtures.read(path), make_pmp(i), path)
            self.assertEqual(os.stat(path).st_mtime_ns, OLD_TIME_NS, path)

    def test_ten_thousand_files_named_and_then_found_in_their_folder(self):
        files = [(os.path.join(self.folder, f"DSC{i:05d}.PMP"), i) for i in range(10000)]
        for path, i in files:
            write(path, make_pmp(i))
        missing = os.path.join(self.folder, "gone.PMP")

        named = self.convert(*[path for path, _ in files[:5000]], missing,
                             *[path for path, _ in files[5000:]])

        self.assertEqual(named.returncode, 1, named.stderr)
        lines = named.stdout.splitlines()
        self.assertEqual(lines[:-1], [f"{p} -> {p[:-4]}.jpg" for p, _ in files])
        self.assertEqual(lines[-1], "10000 converted, 0 skipped, 1 failed")
        self.assertEqual(named.stderr.splitlines(),
                         [f"kestrin-convert: {missing}: cannot read: No such file or directory"])
        self.assert_converted(files)
        outputs = [p[:-4] + ".jpg" for p, _ in files]
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(os.path.basename(p) for p in [p for p, _ in files] + outputs))

        # Again through the folder, four at a time: every earlier output is replaced alike.
        for output in outputs:
            os.utime(output, ns=(OLD_TIME_NS, OLD_TIME_NS))
        found = self.convert("-r", "-j", "4", self.folder)

        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stderr, "")
        lines = found.stdout.splitlines()
        self.assertEqual(lines[:-1], [f"{p} -> {p[:-4]}.jpg" for p, _ in files])
        self.assertEqual(lines[-1], "10000 converted, 0 skipped, 0 failed")
        self.assert_converted(files)
        self.assertEqual(len(os.listdir(self.folder)), 20000)

    def test_a_tree_twenty_levels_deep(self):
        files, others, level = [], [], self.folder
        for depth in range(1, 21):
            level = os.path.join(level, f"level {depth:02d}")
            os.mkdir(level)
            for name in ("a.PMP", "b.pmp"):
                i = len(files)
                files.append((os.path.join(level, name), i))
                write(files[-1][0], make_pmp(i))
            notes = os.path.join(level, "notes.txt")
            write(notes, b"not a picture\n")
            others.append(notes)

        result = self.convert("-r", self.folder)

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        lines = result.stdout.splitlines()
        self.assertEqual(sorted(lines[:-1]), sorted(f"'{p}' -> '{p[:-4]}.jpg'" for p, _ in files))  # quoted: a space
        self.assertEqual(lines[-1], "40 converted, 0 skipped, 0 failed")
        self.assertGreater(len(files[-1][0]), 200)
        self.assert_converted(files)
        for notes in others:
            self.assertEqual(fixtures.read(notes), b"not a picture\n")
            self.assertEqual(os.stat(notes).st_mtime_ns, OLD_TIME_NS)
            self.assertEqual(sorted(f for f in os.listdir(os.path.dirname(notes))
                                    if not os.path.isdir(os.path.join(os.path.dirname(notes), f))),
                             ["a.PMP", "a.jpg", "b.jpg", "b.pmp", "notes.txt"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: cli_scale_test.py KESTRIN_CONVERT")
    CONVERT = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
