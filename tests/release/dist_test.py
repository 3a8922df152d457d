#!/usr/bin/python3
"""The release artefacts of `make dist` as a user gets them: the .deb installed into a scratch
root and its kestrin-convert run, the zip unpacked and its kestrin.exe started under Wine.

Usage: dist_test.py DIST_DIR NATIVE_BUILD_DIR. The Wine part expects DISPLAY and WINEPREFIX
from its environment (tools/wine-session.sh).
"""

import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

DIST = BUILD = VERSION = None
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import pmp_fixtures as pmp  # noqa: E402


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=True,
                          **options).stdout


def project_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M).group(1)


def files_below(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


class DebianPackageTest(unittest.TestCase):

    def setUp(self):
        self.arch = run("dpkg", "--print-architecture").strip()
        self.deb = os.path.join(DIST, f"kestrin-convert_{VERSION}_{self.arch}.deb")
        self.assertTrue(os.path.isfile(self.deb), f"no {self.deb}")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def test_control_names_the_package_and_what_it_needs(self):
        self.assertEqual(self.field("Package"), "kestrin-convert")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), self.arch)
        # Depends names the package of every shared library the program loads, and nothing
        # when it loads none (the static build).
        unpacked = os.path.join(self.scratch, "unpacked")
        run("dpkg-deb", "--extract", self.deb, unpacked)
        dynamic = run("readelf", "--dynamic", os.path.join(unpacked, "usr/bin/kestrin-convert"))
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
        depends = self.field("Depends")
        if not needed:
            self.assertEqual(depends, "", "a program that loads no library needs no package")
        multiarch = run("dpkg-architecture", "--query", "DEB_HOST_MULTIARCH").strip()
        depended = {entry.split()[0] for entry in depends.split(",") if entry.strip()}
        for library in needed:
            found = run("dpkg", "--search", f"*/{multiarch}/{library}")
            owners = {line.split(":")[0] for line in found.splitlines()}
            self.assertTrue(owners & depended, f"{library} comes from {owners}, not in Depends")

    def test_holds_what_the_build_installs(self):
        installed = os.path.join(self.scratch, "installed")
        run("cmake", "--install", BUILD, "--prefix", os.path.join(installed, "usr"))
        contents = run("dpkg-deb", "--contents", self.deb)
        packaged = sorted(line.split()[-1].removeprefix("./")
                          for line in contents.splitlines() if not line.startswith("d"))
        self.assertEqual(packaged, files_below(installed))
        self.assertIn("usr/bin/kestrin-convert", packaged)

    def test_installed_program_runs_and_converts(self):
        root = os.path.join(self.scratch, "root")
        if os.geteuid() == 0:
            # dpkg itself, into an empty system of its own: no dependency may be missing.
            for folder in ("info", "updates", "triggers"):
                os.makedirs(os.path.join(root, "var/lib/dpkg", folder))
            for name in ("status", "available"):
                open(os.path.join(root, "var/lib/dpkg", name), "w").close()
            run("dpkg", "--root", root, "--install", self.deb)
            self.assertIn("install ok installed",
                          run("dpkg", "--root", root, "--status", "kestrin-convert"))
        else:
            print("not root: unpacking the package with dpkg-deb instead of installing it")
            run("dpkg-deb", "--extract", self.deb, root)
        program = os.path.join(root, "usr/bin/kestrin-convert")

        self.assertIn("Usage: kestrin-convert", run(program, "--help"))
        self.assertIn(VERSION, run(program, "--version"))

        data = pmp.make_pmp(pmp.make_body(1000), (9, 5, 20, 14, 30, 0), (12, 11, 3, 8, 15, 45))
        source = os.path.join(self.scratch, "DSC00012.PMP")
        pmp.write(source, data)
        run(program, source, env={"TZ": "UTC"})
        output = os.path.join(self.scratch, "DSC00012.jpg")
        self.assertEqual(pmp.read(output), pmp.full_output(data))
        self.assertEqual(os.stat(output).st_mtime, pmp.utc_seconds((12, 11, 3, 8, 15, 45)))


class WindowsZipTest(unittest.TestCase):

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        with zipfile.ZipFile(os.path.join(DIST, f"kestrin-{VERSION}-win32.zip")) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             ["LICENSE.txt", "README.txt", "kestrin-convert.exe", "kestrin.exe"])
            archive.extractall(self.folder)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as text:
            return text.read()

    def test_command_line_program_converts_from_the_unpacked_folder(self):
        data = pmp.make_pmp(pmp.make_body(1000), (9, 5, 20, 14, 30, 0), (12, 11, 3, 8, 15, 45))
        photos = os.path.join(self.folder, "photos", "\u65e5\u672c")
        pmp.write(os.path.join(photos, "DSC00012.PMP"), data)
        done = subprocess.run(["wine", "kestrin-convert.exe", "-r", "photos"], cwd=self.folder,
                              capture_output=True, env=dict(os.environ, TZ="UTC"), timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout.decode().splitlines(), [
            "photos\\\u65e5\u672c\\DSC00012.PMP -> photos\\\u65e5\u672c\\DSC00012.jpg",
            "1 converted, 0 skipped, 0 failed"])
        output = os.path.join(photos, "DSC00012.jpg")
        self.assertEqual(pmp.read(output), pmp.full_output(data))
        self.assertEqual(os.stat(output).st_mtime, pmp.utc_seconds((12, 11, 3, 8, 15, 45)))
        version = subprocess.run(["wine", "kestrin-convert.exe", "--version"], cwd=self.folder,
                                 capture_output=True, timeout=120)
        self.assertTrue(version.stdout.startswith(f"kestrin-convert (Kestrin) {VERSION}\n".encode()))

    def test_program_is_stripped_but_keeps_its_flags_and_resources(self):
        sections = run("i686-w64-mingw32-objdump", "--section-headers",
                       os.path.join(self.folder, "kestrin.exe"))
        names = [line.split()[1] for line in sections.splitlines()
                 if line.split() and line.split()[0].isdigit()]
        self.assertIn(".rsrc", names)
        self.assertFalse([name for name in names if name.startswith(".debug")], names)
        header = run("i686-w64-mingw32-objdump", "--private-headers",
                     os.path.join(self.folder, "kestrin.exe"))
        for flag in ("DYNAMIC_BASE", "NX_COMPAT", "NO_SEH"):
            self.assertIn(flag, header)

    def test_texts_have_windows_line_ends(self):
        readme = self.read("README.txt")
        self.assertGreater(readme.count(b"\r\n"), 10)
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "a line end without CR")
        self.assertIn(f"Kestrin {VERSION}".encode(), readme)
        self.assertIn(b"kestrin.exe", readme)
        self.assertIn(b"kestrin-convert.exe --exif", readme)
        licence_file = self.read("LICENSE.txt")
        self.assertEqual(licence_file.count(b"\n"), licence_file.count(b"\r\n"), "a line end without CR")
        with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as licence:
            self.assertTrue(licence_file.startswith(licence.read().replace(b"\n", b"\r\n")),
                            "LICENSE.txt does not start with Kestrin's licence")

    def test_licence_file_carries_the_notices_of_the_libraries_built_in(self):
        text = self.read("LICENSE.txt").decode()
        # libexif: its version, the Debian source package it was built from and the offer of
        # that source, its copyright holders and the whole LGPL 2.1, word for word as Debian
        # keeps it (the copy in libexif's source differs in tabs only).
        version = re.search(r"kestrin-convert\.exe contains libexif (\d+\.\d+\.\d+),", text)
        self.assertTrue(version, "no libexif version")
        package = re.search(r'source package "libexif" version (%s-\S+),' % re.escape(version[1]),
                            " ".join(text.split()))
        self.assertTrue(package, "no Debian package version of libexif")
        for name in (f"libexif_{package[1]}.dsc", f"libexif_{version[1]}.orig.tar.gz",
                     "three years", "kestrin@example.org", "Lutz Müller", "Dan Fandrich"):
            self.assertIn(name, text)
        with open("/usr/share/common-licenses/LGPL-2.1") as lgpl:
            self.assertIn(" ".join(lgpl.read().split()), " ".join(text.split()))
        # The runtime linked into both programs: winpthreads' and mingw-w64's notices.
        for notice in ("Copyright (c) 2011-2016 mingw-w64 project", "Copyright (c) 2010 Lockless Inc.",
                       "Copyright (c) 2009-2016 the mingw-w64 project",
                       "Copyright (c) 1997-2001 Lucent Technologies"):
            self.assertIn(notice, text)

    def test_program_starts_from_the_unpacked_folder(self):
        with open(os.path.join(self.folder, "wine.log"), "w") as log:
            program = subprocess.Popen(["wine", "kestrin.exe"], cwd=self.folder, stdout=log,
                                       stderr=log)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        window = self.wait_for_window(program, "^KESTRIN$")
        # Esc ends the program; Wine needs the window focused to take the key.
        deadline = time.monotonic() + 10
        while self.xdotool("getwindowfocus") != [window]:
            self.assertLess(time.monotonic(), deadline, "the window never took the focus")
            self.xdotool("windowfocus", window)
            time.sleep(0.1)
        run("xdotool", "key", "Escape")
        self.assertEqual(program.wait(timeout=30), 0)

    @staticmethod
    def xdotool(*args):
        """The words xdotool prints; none when it finds nothing (and exits with 1)."""
        return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                              timeout=30).stdout.split()

    def wait_for_window(self, program, title):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.assertIsNone(program.poll(), f"the program ended without a window {title}")
            found = self.xdotool("search", "--name", title)
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail(f"no window titled {title} within a minute")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: dist_test.py DIST_DIR NATIVE_BUILD_DIR")
    DIST, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
    VERSION = project_version(BUILD)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
