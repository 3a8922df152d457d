#!/usr/bin/python3
"""Real processes against one conversion: two runs racing into one output, a file that another
program is still writing, a FIFO in a PMP file's place, and the order in which the output is
flushed and moved into place. Usage: concurrent_test.py CONVERT_ONCE [--wine]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import pmp_fixtures as pmp  # noqa: E402

PROGRAM = None
UNDER_WINE = False


def command(*paths):
    if UNDER_WINE:
        return ["wine", PROGRAM] + ["Z:" + p.replace("/", "\\") for p in paths]
    return [PROGRAM] + list(paths)


def temporary_with_data(folder):
    """Whether one of our temporary files, in the folder or in a hidden folder of ours inside
    it, holds any data yet."""
    for name in pmp.leftovers(folder):
        path = os.path.join(folder, name)
        try:
            inside = [os.path.join(path, n) for n in pmp.leftovers(path)] if os.path.isdir(path) else [path]
            if any(os.path.getsize(p) > 0 for p in inside if os.path.isfile(p)):
                return True
        except OSError:
            pass  # gone meanwhile
    return False


def start(*paths):
    # Standard error goes to a file, not a pipe: a Wine server the run starts keeps it open,
    # and a pipe would end only when that server does.
    told = tempfile.TemporaryFile()
    process = subprocess.Popen(command(*paths), stdout=subprocess.PIPE, stderr=told)
    process.told = told
    return process


def reading(pid, path):
    """Whether the process has `path` open."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                return True
        except OSError:
            continue
    return False


def whole_calls(trace):
    """The calls of an `strace -f` trace, without process ids, each on one line in the order
    they ended: a call that another thread interrupted comes in two pieces, joined here."""
    calls, begun = [], {}
    for line in trace:
        pid, _, call = line.rstrip("\n").partition(" ")
        call = call.lstrip()
        if call.endswith("<unfinished ...>"):
            begun[pid] = call[:-len("<unfinished ...>")]
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>\s?(.*)$", call)
        if resumed:
            call = begun.pop(pid, "") + resumed.group(1)
        calls.append(call)
    return calls


def ended(process):
    """What the run printed once it ended, and the start of what it wrote to standard error."""
    out, _ = process.communicate(timeout=120)
    with process.told:
        process.told.seek(0)
        return out, process.told.read(500).decode(errors="replace").strip()


def said(process):
    out, told = ended(process)
    lines = [line.strip() for line in out.decode().splitlines()]
    # A run that says nothing at all is told apart by how it ended, and by what went to standard
    # error, where the program itself writes nothing.
    return lines or ["(nothing said; exit status %d)" % process.returncode] + ([told] if told else [])


def wine_could_not_start(verdict):
    """Whether Wine's loader failed before the program ran: it then says why in lines of its own
    ("wine: could not load kernel32.dll, ...", "wine client error: ...")."""
    return (UNDER_WINE and verdict[0].startswith("(nothing said;") and len(verdict) > 1
            and verdict[1].startswith("wine"))


class Case(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestrin-concurrent-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)


class RaceTest(Case):
    def test_two_runs_into_one_output_leave_one_whole_photo_with_its_times(self):
        # D.PMP and D.pmp both name D.jpg. Whichever move comes last stands; it must be one
        # photo whole, with that photo's times, from a run that said it converted.
        photos = {
            "D.PMP": pmp.make_pmp(pmp.make_body(3 << 20, 1), (5, 1, 2, 3, 4, 5), (5, 1, 2, 3, 4, 5), 1),
            "D.pmp": pmp.make_pmp(pmp.make_body(3 << 20, 2), (6, 7, 8, 9, 10, 11), (6, 7, 8, 9, 10, 11), 2),
        }
        for name, data in photos.items():
            pmp.write(self.path(name), data)
        expected = {pmp.full_output(data): name for name, data in photos.items()}
        refused = []
        rounds = 40 if UNDER_WINE else 60
        for round_number in range(rounds):
            # A round that Wine could not start is no race of ours: it is run again, twice at most.
            for _ in range(3):
                if os.path.exists(self.path("D.jpg")):
                    os.remove(self.path("D.jpg"))
                runs = {name: start(self.path(name)) for name in photos}
                verdicts = {name: said(process) for name, process in runs.items()}
                if not any(map(wine_could_not_start, verdicts.values())):
                    break
            with self.subTest(round=round_number, verdicts=verdicts):
                stood = expected.get(pmp.read(self.path("D.jpg")))
                self.assertIsNotNone(stood, "the output is neither photo")
                self.assertEqual(verdicts[stood], ["converted"])
                modified = tuple(photos[stood][84:90])
                self.assertEqual(int(os.stat(self.path("D.jpg")).st_mtime), pmp.utc_seconds(modified))
                self.assertEqual(pmp.leftovers(self.folder), [])
                if any(v != ["converted"] for v in verdicts.values()):
                    refused.append(verdicts)
        # Each run on its own input must succeed: a race is no reason to give up.
        self.assertEqual(refused, [])


class LinuxOnlyTest(Case):
    def setUp(self):
        if UNDER_WINE:
            self.skipTest("a Linux writer, FIFO or system call is not what a Windows build sees")
        super().setUp()

    def traced(self, calls, *args):
        """What the program printed, and the system calls it made of those named, in order."""
        trace = self.path("trace")
        run = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=" + calls, PROGRAM] +
                             list(args), check=True, stdout=subprocess.PIPE,
                             # LeakSanitizer cannot run under ptrace; the sanitizer build still traces.
                             env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        with open(trace) as f:
            made = whole_calls(f)
        os.remove(trace)
        return run.stdout.decode().splitlines(), made

    def test_a_file_still_being_written_is_not_converted(self):
        data = pmp.make_pmp(pmp.make_body(2 << 20, 3), seed=3)
        target = self.path("x.PMP")
        writer = subprocess.Popen([sys.executable, "-c", (
            "import sys, time\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "with open(sys.argv[2], 'wb') as f:\n"
            "    for i in range(0, len(data), 65536):\n"
            "        f.write(data[i:i + 65536]); f.flush(); time.sleep(0.02)\n"),
            self.source(data), target])
        self.addCleanup(writer.kill)
        tries = 0
        while writer.poll() is None:
            if not os.path.exists(target):
                continue
            verdict = said(start(target))
            if writer.poll() is None:
                tries += 1
                self.assertEqual(verdict, ["in use by another program"])
                self.assertFalse(os.path.exists(self.path("x.jpg")))
        self.assertGreater(tries, 3)
        self.assertEqual(said(start(target)), ["converted"])
        self.assertEqual(pmp.read(self.path("x.jpg")), pmp.full_output(data))

    def source(self, data):
        path = self.path("source.bin")
        pmp.write(path, data)
        return path

    def test_a_writer_that_opens_the_file_while_it_is_read_is_seen(self):
        # The lease taken on the input breaks when a writer opens the file: the conversion sees
        # it, gives the file up, and the process lives on (a break notice ends it by default).
        body = b"\xff\xd8" + os.urandom(200 << 20) + b"\xff\xd9"
        target = self.path("x.PMP")
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                pmp.write(target, pmp.make_pmp(body))
                # A file converted first: the notice must be dealt with for every input.
                pmp.write(self.path("a.PMP"), pmp.make_pmp(pmp.make_body(3000)))
                process = start(self.path("a.PMP"), target)
                while process.poll() is None and not reading(process.pid, target):
                    pass
                time.sleep(0.01 * attempt)
                writer = subprocess.Popen([sys.executable, "-c",
                                           "import sys; open(sys.argv[1], 'r+b').close()", target])
                out, _ = ended(process)
                writer.wait(timeout=120)
                self.assertEqual(process.returncode, 0)
                lines = out.decode().splitlines()
                self.assertEqual(lines[0], "converted")
                self.assertIn(lines[1:], (["changed while being read"], ["converted"]))
                self.assertEqual(pmp.leftovers(self.folder), [])

    def test_a_fifo_in_a_pmp_files_place_is_refused_at_once(self):
        os.mkfifo(self.path("pipe.PMP"))
        process = start(self.path("pipe.PMP"))
        self.assertEqual(said(process), ["not a regular file"])
        self.assertEqual(sorted(os.listdir(self.folder)), ["pipe.PMP"])

    def test_the_output_is_on_the_disk_before_it_takes_its_name(self):
        pmp.write(self.path("x.PMP"), pmp.make_pmp(pmp.make_body(5000)))
        _, calls = self.traced("openat,fsync,fdatasync,syncfs,linkat,rename,renameat,renameat2",
                               self.path("x.PMP"))
        folder_open = next(c for c in calls if "O_DIRECTORY" in c and c.startswith("openat("))
        folder_fd = re.search(r"= (\d+)$", folder_open.strip()).group(1)
        # An unnamed file in the held folder: nothing of it is left if the process dies.
        temporary = next(c for c in calls if "O_TMPFILE" in c)
        self.assertTrue(temporary.startswith(f"openat({folder_fd}, "), temporary)
        temp_fd = re.search(r"= (\d+)$", temporary.strip()).group(1)
        named = next(i for i, c in enumerate(calls) if c.startswith(("linkat(", "rename")))
        # The link names the temporary by its descriptor, itself or through /proc.
        self.assertTrue(calls[named].startswith(f'linkat({temp_fd}, "", ')
                        or f"/proc/self/fd/{temp_fd}" in calls[named], calls[named])
        self.assertIn(f"{folder_fd}, \"x.jpg\"", calls[named])
        self.assertTrue(any(c.startswith((f"fsync({temp_fd})", f"syncfs({temp_fd})"))
                            for c in calls[:named]), calls)
        # After it has its name, the file system is flushed, names and all: only that tells a
        # file system that shut down meanwhile.
        after = [c for c in calls[named + 1:] if c.startswith(("fsync(", "syncfs("))]
        self.assertEqual([c.split(")")[0] for c in after], [f"syncfs({temp_fd}"], after)

    def test_a_group_goes_onto_the_disk_with_one_flush_before_any_name(self):
        names = ["a.PMP", "b.PMP", "sub/c.PMP", "missing.PMP"]
        os.mkdir(self.path("sub"))
        for name in names[:3]:
            pmp.write(self.path(name), pmp.make_pmp(pmp.make_body(5000, len(name)), seed=len(name)))
        printed, calls = self.traced(
            "syncfs,fsync,fdatasync,linkat,rename,renameat,renameat2", "--group",
            *[self.path(n) for n in names])
        self.assertEqual(printed, ["converted"] * 3 + ["cannot read: No such file or directory"])
        flushes = [i for i, c in enumerate(calls) if c.startswith(("syncfs(", "fsync(", "fdatasync("))]
        names_given = [i for i, c in enumerate(calls) if c.startswith(("linkat(", "rename"))]
        self.assertEqual(len(names_given), 3)
        # Before any name: one flush of the file system the two folders' outputs are on.
        before = [calls[i].split("(")[0] for i in flushes if i < names_given[0]]
        self.assertEqual(before, ["syncfs"], calls)
        # After them: one more for the names in both folders.
        after = [calls[i].split("(")[0] for i in flushes if i > names_given[-1]]
        self.assertEqual(after, ["syncfs"], calls)
        for name in names[:3]:
            self.assertEqual(pmp.read(self.path(name[:-4] + ".jpg")),
                             pmp.full_output(pmp.read(self.path(name))))
        self.assertEqual(pmp.leftovers(self.folder), [])


class WindowsBuildTest(Case):
    """The Windows build's calls as Wine carries them out on Linux."""

    def setUp(self):
        if not UNDER_WINE:
            self.skipTest("the Windows build's calls are seen only under Wine")
        super().setUp()

    def test_the_folder_is_flushed_after_the_output_takes_its_name(self):
        pmp.write(self.path("x.PMP"), pmp.make_pmp(pmp.make_body(5000)))
        trace = self.path("trace")
        # Wine's server carries out the rename: it must be one this trace starts. The prefix is
        # this suite's alone, so the server of its earlier cases ends a moment after them.
        subprocess.run(["wineserver", "-w"], check=True, timeout=60)
        # -y names each descriptor's file: Wine's server and the program each hold the folder
        # under descriptors of their own.
        subprocess.run(["strace", "-f", "-y", "-o", trace, "-e", "trace=fsync,rename,renameat,renameat2"]
                       + command(self.path("x.PMP")), check=True, stdout=subprocess.DEVNULL)
        with open(trace) as f:
            calls = whole_calls(f)
        moves = [i for i, c in enumerate(calls)
                 if c.startswith("rename") and "/.kestrin-" in c and "x.jpg" in c]
        self.assertTrue(moves, [c for c in calls if "kestrin-c" in c or "rename" in c])
        moved = moves[0]
        folder = os.path.realpath(self.folder)
        # strace may split a call that another thread interrupts: "fsync(12</f> <unfinished ...>".
        flushed_after = [c for c in calls[moved + 1:] if c.startswith("fsync(") and "<%s>" % folder in c]
        self.assertTrue(flushed_after, calls[moved:])
        self.assertEqual(pmp.read(self.path("x.jpg")), pmp.full_output(pmp.read(self.path("x.PMP"))))
        self.assertEqual(pmp.leftovers(self.folder), [])

    def test_a_killed_conversion_leaves_no_temporary_file(self):
        body = b"\xff\xd8" + os.urandom(96 << 20) + b"\xff\xd9"
        pmp.write(self.path("big.PMP"), pmp.make_pmp(body))
        pmp.write(self.path("big.jpg"), b"the earlier output")
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                process = start(self.path("big.PMP"))
                # Killed once the output is being written. (Between the call that makes a
                # temporary and the one that marks it to go with its handle Windows has no way
                # to do both at once; that moment of microseconds is not aimed at.)
                while process.poll() is None and not temporary_with_data(self.folder):
                    time.sleep(0.005)
                time.sleep(0.02 * attempt)
                process.kill()
                ended(process)
                # Wine's server closes the dead program's handles, and with them the file; it is
                # waited for to end, so that the next test meets a server of its own.
                try:
                    subprocess.run(["wineserver", "-w"], timeout=60)
                except subprocess.TimeoutExpired:
                    subprocess.run(["wineserver", "-k"])
                self.assertEqual(pmp.leftovers(self.folder), [])
                self.assertEqual(pmp.read(self.path("big.jpg")), b"the earlier output")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    UNDER_WINE = "--wine" in sys.argv[2:]
    unittest.main(argv=[sys.argv[0], "-v"])
