#!/usr/bin/python3
"""Files named on kestrin.exe's command line, as Windows passes them for a drop on the program's
icon or "Send To": converted as a drop of them would be, before the window opens."""

import os
import select
import threading
import time

from Xlib import X, display as xdisplay

import kestrin_session as ks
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

    def test_named_files_convert_in_order_before_the_window_opens(self):
        names = ["my photo 1.PMP", "Ωmega 写真.PMP"]
        inputs = [ks.make_pmp(ks.make_body(2**20 + seed, seed), seed=seed)
                  for seed in range(len(names))]
        for name, pmp in zip(names, inputs):
            ks.write(self.path(name), pmp)
        ks.write(self.path("notes.txt"), b"not a picture\n")
        notes_before = os.stat(self.path("notes.txt"))
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)

        shown = StateWhenShown(ks.TITLE, self.folder)

        self.start_program(ks.windows_path(self.path(names[0])),
                           ks.windows_path(self.path("notes.txt")),
                           ks.windows_path(self.path(names[1])))

        shown.join()
        self.assertIsNotNone(shown.state, "the window's mapping was not seen")
        for name, pmp in zip(names, inputs):
            with self.subTest(name=name):
                output = name[:-len(".PMP")] + ".jpg"
                # Complete, with its header time, when the window showed.
                self.assertEqual(shown.state.get(output),
                                 (len(pmp) + 6, ks.local_seconds(pmp[84:90]) * 10**9))
                self.assertEqual(ks.read(self.path(output)), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))
        arrived = list(dict.fromkeys(n for n in watch.arrived() if n.endswith(".jpg")))
        self.assertEqual(arrived, ["my photo 1.jpg", "Ωmega 写真.jpg"])
        self.assertEqual(os.stat(self.path("notes.txt")).st_mtime_ns, notes_before.st_mtime_ns)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(names + ["my photo 1.jpg", "Ωmega 写真.jpg", "notes.txt"]))

        # Then the window works as always.
        ks.write(self.path("later.PMP"), inputs[0])
        self.drop(self.path("later.PMP"))
        self.assertEqual(ks.read(self.path("later.jpg")), ks.read(self.path("my photo 1.jpg")))
        self.assert_still_running()

    def test_no_file_to_convert_still_opens_the_window(self):
        ks.write(self.path("photo.jpg"), b"\xff\xd8 an earlier picture \xff\xd9")
        before = ks.folder_state(self.folder)
        self.start_program(ks.windows_path(self.path("photo.jpg")),
                           ks.windows_path(self.path("missing.PMP")), ks.windows_path(self.folder))
        self.assert_still_running()
        self.assertEqual(ks.folder_state(self.folder), before)


if __name__ == "__main__":
    ks.main()
