#!/usr/bin/python3
"""Files dropped on the running program through XDND, as a file manager drops them."""

import os

import kestrin_session as ks


class DropTest(ks.KestrinTest):

    def assert_drops_still_convert(self):
        """The program runs on and still converts: the drop before was taken, not lost."""
        self.assert_still_running()
        pmp = ks.make_pmp(ks.make_body(200))
        ks.write(self.path("later.PMP"), pmp)
        self.drop(self.path("later.PMP"))
        self.assertEqual(ks.read(self.path("later.jpg")), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))

    def test_three_pmp_files_and_a_text_file_convert_the_three_in_list_order(self):
        records = {"café 100%": ((9, 5, 20, 14, 30, 0), (11, 2, 3, 5, 5, 6)),
                   "a": ((98, 1, 2, 3, 4, 5), (99, 12, 31, 23, 59, 58)),
                   "B": ((0, 6, 7, 8, 9, 10), (94, 7, 8, 9, 10, 11))}
        inputs = {}
        for seed, (base, (created, modified)) in enumerate(records.items()):
            body = ks.make_body(1000 + 333 * seed, seed)
            inputs[base] = ks.make_pmp(body, created, modified, seed)
        ks.write(self.path("café 100%.PMP"), inputs["café 100%"])
        ks.write(self.path("a.pmp"), inputs["a"])
        ks.write(self.path("B.Pmp"), inputs["B"])
        ks.write(self.path("notes.txt"), b"not a picture\n")
        notes_before = os.stat(self.path("notes.txt"))
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)

        self.drop(self.path("café 100%.PMP"), self.path("notes.txt"), self.path("a.pmp"),
                  self.path("B.Pmp"))

        # An output shows up when it is written and again when it is stamped; the first counts.
        outputs = list(dict.fromkeys(name for name in watch.arrived() if name.endswith(".jpg")))
        self.assertEqual(outputs, ["café 100%.jpg", "a.jpg", "B.jpg"])
        for base, (_, modified) in records.items():
            with self.subTest(base=base):
                output = ks.read(self.path(base + ".jpg"))
                self.assertEqual(output, inputs[base][ks.HEADER_SIZE:] + ks.trailer(inputs[base]))
                self.assertEqual(len(output), len(inputs[base]) + 6)
                self.assertEqual(os.stat(self.path(base + ".jpg")).st_mtime,
                                 ks.local_seconds(modified))
        self.assertEqual(ks.read(self.path("notes.txt")), b"not a picture\n")
        self.assertEqual(os.stat(self.path("notes.txt")).st_mtime_ns, notes_before.st_mtime_ns)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["B.Pmp", "B.jpg", "a.jpg", "a.pmp", "café 100%.PMP", "café 100%.jpg",
                          "notes.txt"])
        self.assert_still_running()

    def files_state(self):
        """The folder's state without its folders, whose times change as outputs arrive."""
        return {name: state for name, state in ks.folder_state(self.folder).items()
                if os.path.isfile(self.path(name))}

    def assert_converted(self, pmp_path, jpg_path):
        pmp = ks.read(pmp_path)
        self.assertEqual(ks.read(jpg_path), pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))

    def test_a_name_outside_the_ansi_code_page_converts_its_own_file(self):
        # The ANSI spelling of "Ωmega" is "Omega": the file beside it, and its earlier output.
        ks.write(self.path("Omega.PMP"), ks.make_pmp(ks.make_body(500, 1), seed=1))
        ks.write(self.path("Omega.jpg"), b"\xff\xd8 an earlier picture \xff\xd9")
        ks.write(self.path("Ωmega.PMP"), ks.make_pmp(ks.make_body(700, 2), seed=2))
        before = ks.folder_state(self.folder)
        contents = {name: ks.read(self.path(name)) for name in before}

        self.drop(self.path("Ωmega.PMP"))

        self.assert_converted(self.path("Ωmega.PMP"), self.path("Ωmega.jpg"))
        after = ks.folder_state(self.folder)
        del after["Ωmega.jpg"]
        self.assertEqual(after, before)
        self.assertEqual({name: ks.read(self.path(name)) for name in before}, contents)

    def test_names_in_any_script_convert_in_list_order(self):
        bases = ["Φωτογραφία Ελλάδα", "Снимок на даче", "写真の夏", "📷 Summer 🏔️"]
        for seed, base in enumerate(bases):
            pmp = ks.make_pmp(ks.make_body(400 + seed, seed), seed=seed)
            ks.write(self.path(base + ".PMP"), pmp)
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)

        self.drop(*(self.path(base + ".PMP") for base in bases))

        outputs = list(dict.fromkeys(name for name in watch.arrived() if name.endswith(".jpg")))
        self.assertEqual(outputs, [base + ".jpg" for base in bases])
        for base in bases:
            with self.subTest(base=base):
                self.assert_converted(self.path(base + ".PMP"), self.path(base + ".jpg"))
        self.assertEqual(len(os.listdir(self.folder)), 2 * len(bases))

    def test_names_of_any_length_convert_whole(self):
        prefix = len(ks.windows_path(self.folder)) + 1
        # Cut to 99 characters, the 150-character name would read as the name of this file.
        cut = "c" * (99 - prefix - len(".PMP")) + ".PMP"
        self.assertGreater(len(cut), 5, "the test folder's path is too long for this test")
        paths = {99: ks.path_of_length(self.folder, 99, stem="a"),
                 100: ks.path_of_length(self.folder, 100, stem="b"),
                 150: self.path(cut + "x" * (150 - 99 - len(".PMP")) + ".PMP"),
                 # Past the classic 260-character limit of Windows paths.
                 300: ks.path_of_length(self.folder, 300, stem="d")}
        for seed, (length, path) in enumerate(paths.items()):
            self.assertEqual(len(ks.windows_path(path)), length)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            ks.write(path, ks.make_pmp(ks.make_body(600 + seed, seed), seed=seed))
        ks.write(self.path(cut), ks.make_pmp(ks.make_body(300)))
        inputs = self.files_state()

        self.drop(*paths.values())

        outputs = {path[:-len(".PMP")] + ".jpg" for path in paths.values()}
        for length, path in paths.items():
            with self.subTest(length=length):
                self.assert_converted(path, path[:-len(".PMP")] + ".jpg")
        after = self.files_state()
        for output in outputs:
            after.pop(os.path.relpath(output, self.folder), None)
        self.assertEqual(after, inputs, "a file other than the outputs was written")
        self.assert_still_running()

    def test_dropped_folders_convert_nothing(self):
        os.mkdir(self.path("x.PMP"))
        os.mkdir(self.path("album"))
        ks.write(self.path("album/inside.PMP"), ks.make_pmp(ks.make_body(300)))
        ks.write(self.path("x.PMP/inside.PMP"), ks.make_pmp(ks.make_body(300)))
        before = ks.folder_state(self.folder)

        self.drop(self.path("x.PMP"), self.path("album"))

        self.assertEqual(ks.folder_state(self.folder), before)
        self.assertFalse(os.path.exists(self.path("x.jpg")))
        self.assert_drops_still_convert()

    def test_a_drop_with_nothing_to_convert_changes_nothing(self):
        ks.write(self.path("photo.pmpx"), ks.make_pmp(ks.make_body(300)))
        ks.write(self.path("photo.pm"), ks.make_pmp(ks.make_body(300)))
        ks.write(self.path("photo.jpg"), b"\xff\xd8 an earlier picture \xff\xd9")
        ks.write(self.path("readme"), b"text\n")
        before = ks.folder_state(self.folder)
        contents = {name: ks.read(self.path(name)) for name in before}

        self.drop(*(self.path(name) for name in sorted(before)))

        self.assertEqual(ks.folder_state(self.folder), before)
        self.assertEqual({name: ks.read(self.path(name)) for name in before}, contents)
        self.assert_drops_still_convert()

    def test_an_ole_drag_from_a_win32_program_converts_every_file_in_order(self):
        # A drag as Explorer starts one: a data object offering CF_HDROP, through DoDragDrop.
        bases = ["z last first", "Ωmega", "a", "m"]
        inputs = {}
        for seed, base in enumerate(bases):
            inputs[base] = ks.make_pmp(ks.make_body(800 + 91 * seed, seed), seed=seed)
            ks.write(self.path(base + ".PMP"), inputs[base])
        ks.write(self.path("notes.txt"), b"not a picture\n")
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)
        dragged = [self.path(base + ".PMP") for base in bases]
        dragged.insert(2, self.path("notes.txt"))

        report = ks.driver("ole-drag", *(ks.windows_path(path) for path in dragged))

        # DROPEFFECT_COPY, as the window said while the drag was over it and at the drop.
        self.assertEqual(report, "effect 1 feedback 1\n")
        self.wait_until_converted()
        outputs = list(dict.fromkeys(name for name in watch.arrived() if name.endswith(".jpg")))
        self.assertEqual(outputs, [base + ".jpg" for base in bases])
        for base in bases:
            self.assertEqual(ks.read(self.path(base + ".jpg")),
                             inputs[base][ks.HEADER_SIZE:] + ks.trailer(inputs[base]))
        self.assertEqual(len(os.listdir(self.folder)), 2 * len(bases) + 1)
        self.assert_drops_still_convert()


if __name__ == "__main__":
    ks.main()
