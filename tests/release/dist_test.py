#!/usr/bin/python3
"""The release artefacts of `make dist` as a user gets them: the .deb installed into a scratch
root, its kestrin-convert run and its manual and documents read, lintian's verdict on it; the
zip unpacked and its kestrin.exe started under Wine.

Usage: dist_test.py DIST_DIR NATIVE_BUILD_DIR. The Wine part expects DISPLAY and WINEPREFIX
from its environment (tools/wine-session.sh).
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

DIST = BUILD = VERSION = COPYRIGHT = None
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import pmp_fixtures as pmp  # noqa: E402
from version_header import read_version_header  # noqa: E402


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=True,
                          **options).stdout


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

    def depends(self):
        return [entry.strip() for entry in self.field("Depends").split(",") if entry.strip()]

    def install(self):
        """The package installed into a scratch root by dpkg; the root's folder."""
        root = os.path.join(self.scratch, "root")
        if os.geteuid() != 0:
            print("not root: unpacking the package with dpkg-deb instead of installing it")
            run("dpkg-deb", "--extract", self.deb, root)
            return root
        # The scratch system's package database holds this machine's entries for the packages
        # the .deb depends on, so dpkg checks the computed Depends, versions included, against
        # the libraries the installed program will load.
        admin = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "available"), "w").close()
        with open(os.path.join(admin, "status"), "w") as status:
            for entry in self.depends():
                # Libraries' packages, of this architecture (another's may be installed too).
                package = entry.split()[0] + ":" + self.arch
                status.write(run("dpkg-query", "--status", package).rstrip("\n") + "\n\n")
        run("dpkg", "--root", root, "--install", self.deb)
        self.assertIn("install ok installed",
                      run("dpkg", "--root", root, "--status", "kestrin-convert"))
        return root

    def test_control_names_the_package_and_what_it_needs(self):
        self.assertEqual(self.field("Package"), "kestrin-convert")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertEqual(self.field("Maintainer"), "Kestrin developers <kestrin@example.org>")
        # Depends names the package of every shared library the program loads, each with the
        # least version that dpkg-shlibdeps finds the program needs.
        unpacked = os.path.join(self.scratch, "unpacked")
        run("dpkg-deb", "--extract", self.deb, unpacked)
        dynamic = run("readelf", "--dynamic", os.path.join(unpacked, "usr/bin/kestrin-convert"))
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", dynamic)
        self.assertTrue([library for library in needed if library.startswith("libexif.so.")],
                        f"the program does not load the system's libexif: {needed}")
        depends = self.depends()
        for entry in depends:
            self.assertRegex(entry, r"^[a-z0-9.+-]+ \(>= [^ )]+\)$")
        multiarch = run("dpkg-architecture", "--query", "DEB_HOST_MULTIARCH").strip()
        depended = {entry.split()[0] for entry in depends}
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
        for path in ("usr/bin/kestrin-convert", "usr/share/man/man1/kestrin-convert.1.gz",
                     "usr/share/doc/kestrin-convert/copyright",
                     "usr/share/doc/kestrin-convert/changelog.gz",
                     "usr/share/doc/kestrin-convert/changelog.Debian.gz"):
            self.assertIn(path, packaged)

    def test_installed_program_runs_and_converts(self):
        program = os.path.join(self.install(), "usr/bin/kestrin-convert")
        self.assertIn("stripped", run("file", "--brief", program).strip().split(", "))

        self.assertIn("Usage: kestrin-convert", run(program, "--help"))
        self.assertIn(VERSION, run(program, "--version"))

        data = pmp.make_pmp(pmp.make_body(1000), (9, 5, 20, 14, 30, 0), (12, 11, 3, 8, 15, 45))
        source = os.path.join(self.scratch, "DSC00012.PMP")
        pmp.write(source, data)
        run(program, source, env={"TZ": "UTC"})
        output = os.path.join(self.scratch, "DSC00012.jpg")
        self.assertEqual(pmp.read(output), pmp.full_output(data))
        self.assertEqual(os.stat(output).st_mtime, pmp.utc_seconds((12, 11, 3, 8, 15, 45)))

    def test_installed_manual_copyright_and_changelogs(self):
        root = self.install()
        doc = os.path.join(root, "usr/share/doc/kestrin-convert")
        page = os.path.join(root, "usr/share/man/man1/kestrin-convert.1.gz")
        changelog = os.path.join(doc, "changelog.gz")
        debian_changelog = os.path.join(doc, "changelog.Debian.gz")
        for path in (page, changelog, debian_changelog):
            self.assertEqual(gzip_header(path), (0, 0, 2), f"{path}: not made by gzip -n -9")

        with open(os.path.join(SOURCE_DIR, "CHANGELOG"), encoding="utf-8") as source:
            upstream = source.read()
        self.assertEqual(gunzip(changelog), upstream)
        date = re.search(r"^Kestrin %s \((\S+)\)$" % re.escape(VERSION), upstream, re.M)
        self.assertTrue(date, f"CHANGELOG has no entry for {VERSION}")

        # The page as man shows it, dated with its version's changelog entry.
        shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                               timeout=120, env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        # Without overstrikes, and with plain hyphens where a UTF-8 locale gets typographic ones.
        text = re.sub(r".\x08", "", shown.stdout).translate({0x2010: "-", 0x2212: "-"})
        self.assertIn("NAME kestrin-convert - converts the PMP picture files",
                      " ".join(text.split()))
        self.assertRegex(text.rstrip().splitlines()[-1],
                         r"^Kestrin %s +%s +KESTRIN-CONVERT\(1\)$"
                         % (re.escape(VERSION), re.escape(date.group(1))))

        # The Debian changelog as dpkg reads it: this version, the package's maintainer.
        plain = os.path.join(self.scratch, "changelog.Debian")
        with open(plain, "w", encoding="utf-8") as out:
            out.write(gunzip(debian_changelog))
        parsed = run("dpkg-parsechangelog", "--file", plain)
        for line in ("Source: kestrin-convert", f"Version: {VERSION}",
                     "Maintainer: Kestrin developers <kestrin@example.org>"):
            self.assertIn(line + "\n", parsed)

        # The machine-readable copyright names the one licence of what the package holds, with
        # its full text as LICENSE gives it.
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as copyright_file:
            paragraphs = copyright_file.read().split("\n\n")
        self.assertTrue(paragraphs[0].startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nUpstream-Name: Kestrin", paragraphs[0])
        self.assertEqual(len(paragraphs), 2, "one Files paragraph")
        files = paragraphs[1].rstrip("\n").split("\n")
        self.assertEqual(files[:3], ["Files: *", "Copyright: " + COPYRIGHT.removeprefix("Copyright (C) "),
                                     "License: MIT"])
        text = "\n".join("" if line == " ." else line.removeprefix(" ") for line in files[3:])
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
            self.assertEqual(text, licence.read().split("\n\n", 2)[2].rstrip("\n"))

    def test_lintian_finds_no_error_and_no_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (setup.sh installs it)")
        found = subprocess.run(["lintian", "--fail-on", "none", "--display-info", self.deb],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(found.returncode, 0, found.stderr)
        tags = found.stdout.splitlines()
        print("lintian: " + ("; ".join(tags) if tags else "no tags"))
        self.assertEqual([tag for tag in tags if tag.startswith(("E:", "W:"))], [])


def gzip_header(path):
    """The time stored, the flags (a name stored sets 8) and the compression level byte (2 for
    -9) of a gzip file."""
    with open(path, "rb") as f:
        header = f.read(10)
    assert header[:3] == b"\x1f\x8b\x08", path
    return int.from_bytes(header[4:8], "little"), header[3], header[8]


def gunzip(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return f.read()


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
        os.makedirs(photos)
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
    defines = read_version_header(os.path.join(BUILD, "generated", "kestrin_version.h"))
    VERSION, COPYRIGHT = defines["KESTRIN_VERSION"], defines["KESTRIN_COPYRIGHT"]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
