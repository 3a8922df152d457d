#!/usr/bin/python3
"""The release artefacts of `make dist` as a user gets them: the .deb installed into a scratch
root, its kestrin-convert run, its manual and documents read, its MIME type, thumbnailer and
desktop entry used as a desktop session uses them, lintian's and
hardening-check's verdicts on it; the .deb installed by apt into a Debian 12 root that
debootstrap makes, and purged again; the zip unpacked, its texts and its programs' version
blocks and manifests read, and its kestrin.exe started under Wine.

Usage: dist_test.py DIST_DIR NATIVE_BUILD_DIR. The Wine part expects DISPLAY and WINEPREFIX
from its environment (tools/wine-session.sh).
"""

import codecs
import configparser
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree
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

    def test_program_is_built_with_debians_hardening(self):
        if not shutil.which("hardening-check"):
            self.skipTest("hardening-check is not installed (setup.sh installs devscripts)")
        unpacked = os.path.join(self.scratch, "unpacked")
        run("dpkg-deb", "--extract", self.deb, unpacked)
        program = os.path.join(unpacked, "usr/bin/kestrin-convert")
        checked = subprocess.run(["hardening-check", program], capture_output=True, text=True,
                                 timeout=120)
        print(checked.stdout.rstrip())
        verdicts = dict(line.strip().split(": ", 1) for line in checked.stdout.splitlines()[1:])
        self.assertEqual(len(verdicts), 7, checked.stdout)
        # Debian 12 builds nothing with control-flow integrity by default.
        verdicts.pop("Control flow integrity")
        # hardening-check recognises stack clash protection by the loop that probes a frame of
        # many pages; a program whose largest frame is smaller shows its probes one page at a
        # time: a stack pointer moved by a page and that page touched.
        if verdicts["Stack clash protection"].startswith("unknown"):
            code = run("objdump", "--disassemble", "--no-show-raw-insn", program)
            self.assertRegex(code, r"sub +\$0x1000,%rsp\n\s*[0-9a-f]+:\s+orq +\$0x0,\(%rsp\)",
                             "no page of the stack probed")
            verdicts.pop("Stack clash protection")
        for check, verdict in verdicts.items():
            self.assertTrue(verdict.startswith("yes"), f"{check}: {verdict}")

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

    def desktop_environment(self, root):
        """The environment of a desktop session whose own data folder holds what the package
        installed there, and the installed program first in PATH."""
        data = os.path.join(self.scratch, "data")
        shutil.copytree(os.path.join(root, "usr/share"), data)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        environment.update(XDG_DATA_HOME=data, XDG_DATA_DIRS="/usr/share",
                           PATH=os.path.join(root, "usr/bin") + os.pathsep + os.environ["PATH"])
        return data, environment

    def test_mime_type_knows_pmp_files_by_name_and_by_content(self):
        # xdg-mime outside a known desktop asks mimetype, which reads the XDG data folders.
        for tool in ("update-mime-database", "xdg-mime", "mimetype"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed (setup.sh installs it)")
        data, environment = self.desktop_environment(self.install())
        run("update-mime-database", os.path.join(data, "mime"), env=environment)
        body = pmp.make_body(1000)
        files = {"DSC00001.PMP": pmp.make_pmp(body), "DSC00002.pmp": pmp.make_pmp(body, seed=2),
                 "DSC00003": pmp.make_pmp(body, seed=3),
                 "camera.jpg": body, "camera": body}
        found = {}
        for name, content in files.items():
            path = os.path.join(self.scratch, name)
            pmp.write(path, content)
            found[name] = run("xdg-mime", "query", "filetype", path, env=environment).strip()
        print(f"xdg-mime: {found}")
        self.assertEqual(found, {"DSC00001.PMP": "image/x-kestrin-pmp",
                                 "DSC00002.pmp": "image/x-kestrin-pmp",
                                 "DSC00003": "image/x-kestrin-pmp",
                                 "camera.jpg": "image/jpeg", "camera": "image/jpeg"})

    def test_thumbnailer_entry_runs_the_installed_program(self):
        root = self.install()
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(root, "usr/share/thumbnailers/kestrin.thumbnailer"))
        section = entry["Thumbnailer Entry"]
        self.assertEqual(section["MimeType"], "image/x-kestrin-pmp;")
        self.assertEqual(section["Exec"], "kestrin-convert --thumbnail --size %s %i %o")
        _, environment = self.desktop_environment(root)
        source = os.path.join(self.scratch, "DSC00016.PMP")
        shutil.copy(os.path.join(SOURCE_DIR, "tests/cli/golden/DSC00016.PMP"), source)
        output = os.path.join(self.scratch, "thumbnail.png")
        fields = {"%s": "128", "%i": source, "%o": output}
        run(*[fields.get(word, word) for word in shlex.split(section["Exec"])], env=environment)
        self.assertEqual(pmp.read(output)[:8], b"\x89PNG\r\n\x1a\n")

    def test_desktop_entry_is_valid_and_its_action_converts_the_chosen_files(self):
        if not shutil.which("desktop-file-validate"):
            self.skipTest("desktop-file-validate is not installed (setup.sh installs it)")
        root = self.install()
        path = os.path.join(root, "usr/share/applications/kestrin-convert.desktop")
        checked = subprocess.run(["desktop-file-validate", path], capture_output=True,
                                 text=True, timeout=120)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path)
        main = entry["Desktop Entry"]
        self.assertEqual((main["MimeType"], main["NoDisplay"]), ("image/x-kestrin-pmp;", "true"))
        action = entry["Desktop Action " + main["Actions"].rstrip(";")]
        self.assertEqual(action["Name"], "Convert to JPEG")
        _, environment = self.desktop_environment(root)
        for exec_line in (main["Exec"], action["Exec"]):
            with self.subTest(exec_line):
                chosen = os.path.join(self.scratch, "chosen " + str(len(os.listdir(self.scratch))))
                os.mkdir(chosen)
                datas = [pmp.make_pmp(pmp.make_body(500 + i), seed=i) for i in range(3)]
                names = ["DSC00001.PMP", "two words.pmp", "-DSC00003.PMP"]
                for name, data in zip(names, datas):
                    pmp.write(os.path.join(chosen, name), data)
                # %F: the chosen files, each an argument of its own.
                command = []
                for word in shlex.split(exec_line):
                    command += [os.path.join(chosen, n) for n in names] if word == "%F" else [word]
                done = subprocess.run(command, env=environment, capture_output=True, text=True,
                                      timeout=120)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
                for name, data in zip(names, datas):
                    output = os.path.join(chosen, os.path.splitext(name)[0] + ".jpg")
                    self.assertEqual(pmp.read(output), pmp.full_output(data))

    def test_lintian_finds_no_error_and_no_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (setup.sh installs it)")
        found = subprocess.run(["lintian", "--fail-on", "none", "--display-info", self.deb],
                               capture_output=True, text=True, timeout=600)
        self.assertEqual(found.returncode, 0, found.stderr)
        tags = found.stdout.splitlines()
        print("lintian: " + ("; ".join(tags) if tags else "no tags"))
        self.assertEqual([tag for tag in tags if tag.startswith(("E:", "W:"))], [])


def read_version_and_manifest(path):
    """A Windows program's version block (its numeric versions as tuples, its US English
    strings) and its manifest, parsed."""
    import pefile  # python3-pefile; only the Windows part needs it
    image = pefile.PE(path)
    fixed = image.VS_FIXEDFILEINFO[0]

    def numbers(most, least):
        return (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)

    block = {"FileVersion": numbers(fixed.FileVersionMS, fixed.FileVersionLS),
             "ProductVersion": numbers(fixed.ProductVersionMS, fixed.ProductVersionLS),
             "strings": {}}
    for info in image.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                if table.LangID.startswith(b"0409"):
                    block["strings"] = {key.decode(): value.decode()
                                        for key, value in table.entries.items()}
    manifests = [entry for entry in image.DIRECTORY_ENTRY_RESOURCE.entries
                 if entry.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
    assert len(manifests) == 1, f"{path}: {len(manifests)} manifest resources"
    data = manifests[0].directory.entries[0].directory.entries[0].data.struct
    xml = image.get_data(data.OffsetToData, data.Size)
    return block, ElementTree.fromstring(xml)


class CleanDebianRootTest(unittest.TestCase):
    """The .deb in a Debian 12 system that has nothing else: apt installs it with what it
    depends on, its manual page is there for man and whatis, it converts, and apt purge leaves
    the system's files as they were."""

    ENVIRONMENT = ["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8",
                   "DEBIAN_FRONTEND=noninteractive", "TZ=UTC", "MANWIDTH=80"]
    # What apt and man-db keep for themselves whatever they install or show: downloaded
    # packages, logs, apt's record of what was installed as a dependency, man-db's index and
    # formatted pages.
    BOOKKEEPING = ("var/cache/apt/", "var/log/", "var/lib/apt/extended_states", "var/cache/man/")

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("not root: debootstrap and chroot need root")
        if not shutil.which("debootstrap"):
            self.skipTest("debootstrap is not installed (setup.sh installs it)")
        # The archive apt installs Debian 12 from here, as its sources name it.
        targets = run("apt-get", "indextargets", "--format",
                      "$(SITE) $(RELEASE) $(COMPONENT) $(TARGET_OF)").split("\n")
        archives = [line.split()[0] for line in targets
                    if line.split()[1:] == ["bookworm", "main", "deb"]]
        if not archives:
            self.skipTest("apt's sources name no archive of Debian 12 (bookworm) main")
        self.arch = run("dpkg", "--print-architecture").strip()
        self.deb = os.path.join(DIST, f"kestrin-convert_{VERSION}_{self.arch}.deb")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = os.path.join(scratch.name, "root")
        # Half a minute here; an archive too slow for five counts as one it cannot reach.
        try:
            made = subprocess.run(["debootstrap", "--variant=minbase", "--include=man-db",
                                   "bookworm", self.root, archives[0]],
                                  capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            self.skipTest(f"debootstrap from {archives[0]} did not finish in 5 minutes")
        if made.returncode != 0:
            said = made.stdout.splitlines()[-3:] + made.stderr.splitlines()[-3:]
            self.skipTest(f"debootstrap from {archives[0]} could not make a root: "
                          + " / ".join(said))
        shutil.copy("/etc/resolv.conf", os.path.join(self.root, "etc/resolv.conf"))
        self.inside("apt-get", "update", "-q")

    def inside(self, *command):
        return run("chroot", self.root, *self.ENVIRONMENT, *command)

    def files(self):
        found = set()
        for folder, folders, names in os.walk(self.root):
            for name in folders + names:
                path = os.path.relpath(os.path.join(folder, name), self.root)
                if not (path + "/").startswith(self.BOOKKEEPING):
                    found.add(path)
        return found

    def packages(self):
        return set(self.inside("dpkg-query", "--show", "--showformat",
                               "${Package} ${db:Status-Abbrev}\n").split("\n")) - {""}

    def test_apt_installs_it_with_its_depends_and_purge_leaves_nothing(self):
        files_before, packages_before = self.files(), self.packages()
        installed_before = {line.split()[0] for line in packages_before}
        shutil.copy(self.deb, os.path.join(self.root, "tmp"))
        in_root = "/tmp/" + os.path.basename(self.deb)
        self.inside("apt-get", "install", "--yes", "-q", in_root)
        os.remove(self.root + in_root)
        depends = {entry.split()[0] for entry in
                   run("dpkg-deb", "--field", self.deb, "Depends").split(",")}
        added = {line.split()[0] for line in self.packages() - packages_before}
        self.assertEqual(added, {"kestrin-convert"} | (depends - installed_before))

        page = " ".join(self.inside("man", "-P", "cat", "kestrin-convert").split())
        self.assertIn("NAME kestrin-convert - converts the PMP picture files", page)
        self.assertRegex(self.inside("whatis", "kestrin-convert"), r"^kestrin-convert \(1\) +- ")

        data = pmp.make_pmp(pmp.make_body(1000), (9, 5, 20, 14, 30, 0), (12, 11, 3, 8, 15, 45))
        photos = os.path.join(self.root, "tmp/photos")
        os.mkdir(photos)
        pmp.write(os.path.join(photos, "DSC00012.PMP"), data)
        self.assertEqual(self.inside("kestrin-convert", "/tmp/photos/DSC00012.PMP").splitlines(),
                         ["/tmp/photos/DSC00012.PMP -> /tmp/photos/DSC00012.jpg",
                          "1 converted, 0 skipped, 0 failed"])
        output = os.path.join(photos, "DSC00012.jpg")
        self.assertEqual(pmp.read(output), pmp.full_output(data))
        self.assertEqual(os.stat(output).st_mtime, pmp.utc_seconds((12, 11, 3, 8, 15, 45)))
        shutil.rmtree(photos)

        self.inside("apt-get", "purge", "--yes", "-q", "--autoremove", "kestrin-convert")
        self.assertEqual(self.packages(), packages_before)
        files_after = self.files()
        self.assertEqual((sorted(files_after - files_before), sorted(files_before - files_after)),
                         ([], []))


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

    def test_texts_are_for_any_notepad(self):
        # Windows line ends; and ASCII, or UTF-8 marked as such: the Notepad of Windows 7 and 8
        # reads a file without the mark in the ANSI code page.
        texts = {}
        for name in ("README.txt", "LICENSE.txt"):
            data = self.read(name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"),
                             f"{name}: a line end without CR")
            if data.startswith(codecs.BOM_UTF8):
                texts[name] = data[len(codecs.BOM_UTF8):].decode("utf-8")
            else:
                texts[name] = data.decode("ascii")
            self.assertNotIn("\ufeff", texts[name])
        readme = texts["README.txt"]
        self.assertGreater(readme.count("\r\n"), 10)
        self.assertIn(f"Kestrin {VERSION}", readme)
        self.assertIn("kestrin.exe", readme)
        self.assertIn("kestrin-convert.exe --exif", readme)
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
            self.assertTrue(texts["LICENSE.txt"].startswith(licence.read().replace("\n", "\r\n")),
                            "LICENSE.txt does not start with Kestrin's licence")
        # The libraries' notices name their authors as they spell themselves.
        self.assertIn("Lutz Müller", texts["LICENSE.txt"])

    def test_programs_carry_their_version_blocks_and_manifests(self):
        major, minor, patch = (int(part) for part in VERSION.split("."))
        expected = {
            # The window keeps the version forms it has always shown.
            "kestrin.exe": ((major, minor, 0, patch), {
                "CompanyName": "The Kestrin developers", "FileDescription": "Kestrin",
                "FileVersion": f"{major}, {minor}, {patch}, 1", "InternalName": "kestrin.exe",
                "OriginalFilename": "kestrin.exe", "ProductName": "Kestrin",
                "ProductVersion": f"{major}, {minor}, {patch}, 1",
                "PrivateBuild": f"Version {VERSION}"}),
            "kestrin-convert.exe": ((major, minor, patch, 0), {
                "CompanyName": "The Kestrin developers",
                "FileDescription": "Kestrin command-line converter", "FileVersion": VERSION,
                "InternalName": "kestrin-convert", "OriginalFilename": "kestrin-convert.exe",
                "ProductName": "Kestrin", "ProductVersion": VERSION}),
        }
        windows_7_to_11 = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
        for name, (numbers, strings) in expected.items():
            with self.subTest(name):
                block, manifest = read_version_and_manifest(os.path.join(self.folder, name))
                self.assertEqual(block["FileVersion"], numbers)
                self.assertEqual(block["ProductVersion"], numbers)
                self.assertEqual({key: block["strings"].get(key) for key in strings}, strings)
                self.assertIn("Copyright (C) 2026 the Kestrin developers",
                              block["strings"]["LegalCopyright"])

                levels = [element.get("level") for element in manifest.iter()
                          if element.tag.endswith("}requestedExecutionLevel")]
                self.assertEqual(levels, ["asInvoker"])
                self.assertEqual({element.get("Id") for element in manifest.iter()
                                  if element.tag.endswith("}supportedOS")}, windows_7_to_11)
                settings = {element.tag.split("}")[1]: element.text for element in manifest.iter()
                            if element.tag.split("}")[0].endswith("WindowsSettings")}
                # The console's code page is the user's: no program of ours changes it.
                self.assertNotIn("activeCodePage", settings)
                if name == "kestrin-convert.exe":
                    self.assertEqual(settings.get("longPathAware"), "true")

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
