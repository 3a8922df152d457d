#!/usr/bin/python3
"""Files named on kestrin.exe's command line, as Windows passes them for a drop on the program's
icon or "Send To": converted as a drop of them would be, once the window is open; a last name
that the system's limit on command lines may have cut is passed over."""

import os
import select
import sys
import threading
import time

from Xlib import X, display as xdisplay

import kestrin_session as ks
import test_seed
import xdnd_drop


class StateWhenShown(threading.Thread):
    """The folder's state at the moment the X server maps a window of the given title."""

    def __init__(self, title, folder):
        super().__init__(daemon=True)
        self.title, self.folder, self.state = title, folder, None
        self.disp = xdisplay.Display()
        # Top-level windows are children of the root: their mapping is reported here.
        self.disp.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.disp.sync()
        self.start()

    def run(self):
        deadline = time.monotonic() + 30
        while self.state is None and time.monotonic() < deadline:
            if not self.disp.pending_events():
                select.select([self.disp.fileno()], [], [], 0.1)
                continue
            event = self.disp.next_event()
            if event.type == X.MapNotify and \
                    xdnd_drop.window_title(self.disp, event.window) == self.title:
                self.state = ks.folder_state(self.folder)
        self.disp.close()


class CommandLineTest(ks.KestrinTest):

    def setUp(self):
        # Each test starts the program itself, with its own arguments.
        self.make_folder()

    def test_named_files_convert_in_order_once_the_window_is_open(self):
        names = ["my photo 1.PMP", "Ωmega 写真.PMP"] + [f"n{i:03d}.PMP" for i in range(400)]
        inputs = [ks.make_pmp(ks.make_body(2**16 + seed, seed), seed=seed)
                  for seed in range(len(names))]
        for name, pmp in zip(names, inputs):
            ks.write(self.path(name), pmp)
        ks.write(self.path("notes.txt"), b"not a picture\n")
        notes_before = os.stat(self.path("notes.txt"))
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)
        outputs = [name[:-len(".PMP")] + ".jpg" for name in names]

        shown = StateWhenShown(ks.TITLE, self.folder)
        arguments = [ks.windows_path(self.path(name)) for name in names]
        arguments.insert(1, ks.windows_path(self.path("notes.txt")))
        self.start_program(*arguments)
        pinger = ks.Pinger(seconds=600)
        self.wait_until_converted(timeout_ms=300_000)
        pings, unanswered, _ = pinger.result()
        ks.driver("close")
        self.assert_program_ends()

        shown.join()
        self.assertIsNotNone(shown.state, "the window's mapping was not seen")
        self.assertNotIn(outputs[-1], shown.state, "the files were converted before the window")
        self.assertGreater(pings, 0)
        self.assertEqual(unanswered, 0, f"{unanswered} of {pings} pings unanswered: {pinger.misses}")
        arrived = list(dict.fromkeys(n for n in watch.arrived() if n.endswith(".jpg")))
        self.assertEqual(arrived, outputs)
        for name, output, pmp in zip(names, outputs, inputs):
            self.assertEqual(ks.read(self.path(output)), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))
            self.assertEqual(os.stat(self.path(output)).st_mtime, ks.local_seconds(pmp[84:90]))
        self.assertEqual(os.stat(self.path("notes.txt")).st_mtime_ns, notes_before.st_mtime_ns)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(names + outputs + ["notes.txt"]))

    def test_the_last_name_of_a_command_line_as_long_as_windows_allows_is_passed_over(self):
        # 32,766 characters and the closing zero are the most Windows passes on; a line of that
        # length may have been cut inside its last name. One character less is whole.
        for length, last_converted in ((32766, False), (32765, True)):
            with self.subTest(length=length):
                self.make_folder()
                program = '"' + ks.windows_path(ks.KESTRIN_EXE) + '"'
                names, line = [], program
                while True:
                    name = f"{len(names):04d}" + "x" * 100 + ".PMP"
                    argument = ks.windows_path(self.path(name))
                    if len(line) + 1 + len(argument) > length - 60:
                        break
                    names.append(name)
                    line += " " + argument
                # The last name fills the line to its length exactly.
                last = "z" * (length - len(line) - 1 - len(ks.windows_path(self.path(".PMP"))))
                names.append(last + ".PMP")
                line += " " + ks.windows_path(self.path(names[-1]))
                self.assertEqual(len(line), length)
                for seed, name in enumerate(names):
                    ks.write(self.path(name), ks.make_pmp(ks.make_body(300, seed), seed=seed))
                command_file = self.path("command line")
                with open(command_file, "w", encoding="utf-8") as f:
                    f.write(line)

                ks.driver("start", ks.windows_path(command_file))
                ks.driver("wait", ks.TITLE, "20000")
                self.addCleanup(ks.driver, "wait-gone", ks.TITLE, "30000", check=False)
                self.addCleanup(ks.driver, "close", check=False)
                self.wait_until_converted(timeout_ms=120_000)
                ks.driver("close")
                ks.driver("wait-gone", ks.TITLE, "30000")

                converted = [n for n in names if os.path.exists(self.path(n[:-4] + ".jpg"))]
                self.assertEqual(converted, names if last_converted else names[:-1])
                for name in converted:
                    pmp = ks.read(self.path(name))
                    self.assertEqual(ks.read(self.path(name[:-4] + ".jpg")),
                                     pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))

    def test_a_run_killed_while_it_converts_leaves_nothing_after_the_next(self):
        rng = test_seed.generator(self)
        names = [f"n{i:03d}.PMP" for i in range(300)]
        pmp = ks.make_pmp(ks.make_body(3000, 1), seed=1)
        for name in names:
            ks.write(self.path(name), pmp)
        output = pmp[ks.HEADER_SIZE:] + ks.trailer(pmp)

        def hidden():
            return [n for n in os.listdir(self.folder) if n.startswith(".kestrin-")]

        for round in range(8):
            with self.subTest(seed=test_seed.seed(), round=round):
                # Killed while it writes: once its hidden folder is there, at a random moment.
                self.start_program(*[ks.windows_path(self.path(n)) for n in names])
                deadline = time.monotonic() + 60
                while not hidden():
                    self.assertLess(time.monotonic(), deadline, "the program made no hidden folder")
                    time.sleep(0.005)
                time.sleep(rng.uniform(0, 0.2))
                self.program.kill()
                self.program.wait()
                time.sleep(0.5)  # for Wine's server to close what the dead process held
                # A later run given one file of that folder clears what the dead one left.
                self.start_program(ks.windows_path(self.path(names[0])))
                self.wait_until_converted()
                ks.driver("close")
                self.assert_program_ends()
                self.assertEqual(hidden(), [])
                self.assertEqual(ks.read(self.path(names[0][:-4] + ".jpg")), output)
        for name in names:
            jpg = self.path(name[:-4] + ".jpg")
            self.assertTrue(not os.path.exists(jpg) or ks.read(jpg) == output, name)

    def test_a_power_cut_after_a_finished_run_brings_back_no_hidden_folder(self):
        sys.path.insert(0, os.path.join(ks.HERE, "..", "support"))
        import real_file_systems as disks
        disks.need_images("xfs")
        disk = disks.Image("xfs")
        self.addCleanup(disk.close)
        folder = os.path.join(disk.mount_point, "card")
        os.mkdir(folder)
        names = [f"n{i:03d}.PMP" for i in range(200)]
        pmp = ks.make_pmp(ks.make_body(3000, 1), seed=1)
        for name in names:
            ks.write(os.path.join(folder, name), pmp)
        disk.sync()
        self.start_program(*[ks.windows_path(os.path.join(folder, n)) for n in names])
        self.wait_until_converted()
        ks.driver("close")
        self.assert_program_ends()
        disk.power_cut()
        disk.remount()
        self.assertEqual([n for n in os.listdir(folder) if n.startswith(".kestrin-")], [])
        for name in names:
            self.assertEqual(ks.read(os.path.join(folder, name[:-4] + ".jpg")),
                             pmp[ks.HEADER_SIZE:] + ks.trailer(pmp), name)
        disk.close()

    def test_no_file_to_convert_still_opens_the_window(self):
        ks.write(self.path("photo.jpg"), b"\xff\xd8 an earlier picture \xff\xd9")
        before = ks.folder_state(self.folder)
        self.start_program(ks.windows_path(self.path("photo.jpg")),
                           ks.windows_path(self.path("missing.PMP")), ks.windows_path(self.folder))
        self.assert_still_running()
        self.assertEqual(ks.folder_state(self.folder), before)


if __name__ == "__main__":
    ks.main()
