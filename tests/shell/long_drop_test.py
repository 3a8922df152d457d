#!/usr/bin/python3
"""Long drops on the running program under Wine: the window keeps answering and shows that it
works, later drops wait their turn, and closing it stops the conversions between two files, at
once, for a drop and for the files of the command line."""

import os
import signal
import subprocess
import time

import kestrin_session as ks

# The busy and the idle taskbar states, as ITaskbarList3 numbers them.
TBPF_NOPROGRESS, TBPF_NORMAL = 0, 2
# The outputs of a drop put on the disk together (the engine's kGroupToStart).
GROUP_SIZE = 128


class LongDropTest(ks.KestrinTest):

    def make_inputs(self, prefix, count):
        """`count` distinct PMP files; their names in order and their contents by name."""
        names, contents = [], {}
        for i in range(count):
            name = f"{prefix}{i:04d}.PMP"
            contents[name] = ks.make_pmp(ks.make_body(300 + (i * 53) % 2000, i), seed=i)
            ks.write(self.path(name), contents[name])
            names.append(name)
        return names, contents

    def start_drop(self, names):
        """Drops the files and returns once the window has taken the drop, not its conversion."""
        result = subprocess.run(["/usr/bin/python3", ks.XDND_DROP, "--title", ks.TITLE,
                                 "--timeout", "120", *(self.path(n) for n in names)],
                                capture_output=True, text=True, timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.wait_until_handled()

    def assert_converted(self, name, pmp):
        output = self.path(name[:-len(".PMP")] + ".jpg")
        self.assertEqual(ks.read(output), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp), output)

    def test_a_drop_of_2000_files_leaves_the_window_answering_and_shows_its_progress(self):
        first, contents = self.make_inputs("a", 2000)
        second, more = self.make_inputs("b", 3)
        contents.update(more)
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)
        self.assertEqual(ks.driver("watch-taskbar", ks.windows_path(ks.PROBE_DLL)), "watching\n")
        self.assertEqual(ks.driver("cursor", ks.windows_path(ks.PROBE_DLL)), "idle\n")
        pinger = ks.Pinger(seconds=400)
        started = time.monotonic()

        self.start_drop(first)
        print(f"\nfirst drop taken {time.monotonic() - started:.1f} s after the pings began",
              flush=True)
        self.assertEqual(ks.driver("cursor", ks.windows_path(ks.PROBE_DLL)), "busy\n")
        # The second drop, in reverse order of its names, while the first converts.
        self.start_drop(list(reversed(second)))
        self.assertFalse(os.path.exists(self.path(first[-1][:-4] + ".jpg")),
                         "the first drop was over before the second came")
        self.wait_until_converted(timeout_ms=400_000)
        self.assertEqual(ks.driver("cursor", ks.windows_path(ks.PROBE_DLL)), "idle\n")
        taskbar = ks.driver("taskbar", ks.windows_path(ks.PROBE_DLL)).splitlines()
        pings, unanswered, slowest = pinger.result()
        ks.driver("close")
        self.assert_program_ends()

        # However fast the machine, the cursor and the second drop above were answered while the
        # first drop converted; the pings show that no message waited a second meanwhile.
        self.assertGreater(pings, 0)
        self.assertEqual(unanswered, 0, f"{unanswered} of {pings} pings unanswered: {pinger.misses}")
        order = list(dict.fromkeys(n for n in watch.arrived() if n.endswith(".jpg")))
        self.assertEqual(order, [n[:-4] + ".jpg" for n in first + list(reversed(second))])
        for name, pmp in contents.items():
            self.assert_converted(name, pmp)
        self.assertEqual(len(os.listdir(self.folder)), 2 * len(contents))
        # One bar for the whole run of drops: begun, moving up to all 2,003 files, cleared.
        self.assertEqual(taskbar[0], f"state {TBPF_NORMAL}")
        self.assertEqual(taskbar[-1], f"state {TBPF_NOPROGRESS}")
        values = [tuple(map(int, line.split()[1:])) for line in taskbar[1:-1]]
        self.assertTrue(all(line.startswith("value ") for line in taskbar[1:-1]), taskbar)
        self.assertEqual(values, sorted(values), "the progress went back")
        # Progress that comes faster than the window reads it is read at its latest.
        # The second drop joins the bar of the first.
        self.assertEqual({total for _, total in values}, {2000, 2003})
        self.assertEqual(values[-1][1], 2003)
        self.assertLess(values[0][0], 100)
        self.assertGreater(values[-1][0], 1900)
        self.assertTrue(all(done <= total for done, total in values))
        self.assertGreater(len(values), 10, "the progress was not shown as it moved")
        print(f"\n{pings} pings, none unanswered, slowest {slowest} ms", flush=True)

    def test_closing_during_a_drop_finishes_the_file_under_way_and_converts_no_more(self):
        ways = {"close button": lambda: ks.driver("close"),
                "Enter": lambda: self.press_key("Return"),
                "Esc": lambda: self.press_key("Escape")}
        for way, close in ways.items():
            with self.subTest(way=way):
                if way != "close button":
                    self.make_folder()
                    self.start_program()
                names, contents = self.make_inputs("c", 3000)
                before = ks.folder_state(self.folder)
                self.start_drop(names)
                # Some converted, most not yet.
                deadline = time.monotonic() + 60
                while not os.path.exists(self.path(names[20][:-4] + ".jpg")):
                    self.assertLess(time.monotonic(), deadline, "the drop did not begin")
                    time.sleep(0.05)

                close()
                self.assert_program_ends(timeout=30)

                converted = self.assert_a_start_converted(names, contents, before)
                self.assertLess(len(converted), len(names), "the drop went on after the close")

    def assert_a_start_converted(self, names, contents, before):
        """The names converted, a start of `names`, each output whole; nothing else in the folder
        changed since `before`, nothing left behind."""
        converted = [n for n in names if os.path.exists(self.path(n[:-4] + ".jpg"))]
        self.assertEqual(converted, names[:len(converted)], "not a start of the names")
        for name in converted:
            self.assert_converted(name, contents[name])
        after = ks.folder_state(self.folder)
        for name in converted:
            del after[name[:-4] + ".jpg"]
        self.assertEqual(after, before, "an input changed or something was left behind")
        return converted

    def stopped(self):
        """The program stopped where it is (SIGSTOP), and what the folder holds at that moment:
        the outputs published and the files of the drop written but not yet published."""
        os.kill(self.program.pid, signal.SIGSTOP)
        self.addCleanup(lambda: self.program.poll() is None and os.kill(self.program.pid, signal.SIGCONT))
        published = [n for n in os.listdir(self.folder) if n.endswith(".jpg")]
        unpublished = [n for root, _, names in os.walk(self.folder) if root != self.folder for n in names]
        return published, unpublished

    def window_is_there(self):
        return subprocess.run(["xdotool", "search", "--name", f"^{ks.TITLE}$"], capture_output=True,
                              timeout=30).returncode == 0

    def close_at_once(self, names, contents, start):
        """Starts the conversion of `names` and closes the window while the program is stopped,
        so that the close comes at a moment known: what the folder then holds."""
        before = ks.folder_state(self.folder)
        start()
        published, unpublished = self.stopped()
        ks.driver("close")
        os.kill(self.program.pid, signal.SIGCONT)
        closed = time.monotonic()
        while self.window_is_there():
            time.sleep(0.01)
        gone = time.monotonic()
        self.assert_program_ends(timeout=30)
        ended = time.monotonic()
        converted = self.assert_a_start_converted(names, contents, before)
        print(f"\n{len(names)} files: {len(published)} published and {len(unpublished)} written when"
              f" the close came, {len(converted)} published after; the window went"
              f" {gone - closed:.2f} s after the close, the process {ended - gone:.2f} s after it",
              flush=True)
        # The file under way, and those of the group being written when the close was taken.
        self.assertLessEqual(len(converted), len(published) + len(unpublished) + GROUP_SIZE)
        self.assertGreaterEqual(len(converted), len(published))
        self.assertLess(ended - gone, 1.0, "the process went on after its window")

    def test_a_close_right_away_stops_a_drop_or_a_command_line_at_once(self):
        # (what brings the names, how many)
        for what, count in [("a drop", 3000), ("the command line", 1500)]:
            with self.subTest(what=what):
                self.end_program()
                self.make_folder()
                names, contents = self.make_inputs("s", count)
                if what == "a drop":
                    self.start_program()
                    self.close_at_once(names, contents, lambda: self.start_drop(names))
                else:
                    self.close_at_once(names, contents, lambda: self.start_program(*names))

if __name__ == "__main__":
    ks.main()
