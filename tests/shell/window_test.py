#!/usr/bin/python3
"""The running program's window: system menu and About box, keys and closing, browse, minimised
painting, and what the window shows."""

import os
import subprocess
import time

import kestrin_session as ks

PROMPT = "DSC-Fx PMP Files Drag & Drop here."

# The camera bitmap in pixels; the picture control sizes itself to it.
PICTURE_SIZE = (170, 143)


def truncated_half(value):
    """Integer halving that truncates toward zero, as the program's C++ does."""
    return int(value / 2)


def x_window_geometry(title):
    """The X window Wine made for the top-level window `title`: id, x, y, width, height."""
    window_id = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True,
                               text=True, timeout=30).stdout.split()[0]
    info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True,
                          timeout=30).stdout
    field = {line.split(":")[0].strip(): line.split(":")[1].strip()
             for line in info.splitlines() if ":" in line}
    return (window_id, int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"]),
            int(field["Width"]), int(field["Height"]))


class SystemMenuAndAboutTest(ks.KestrinTest):

    def test_system_menu_ends_with_a_separator_and_the_about_item(self):
        items = ks.driver("menu", ks.windows_path(ks.PROBE_DLL)).splitlines()
        self.assertEqual(items[-2:], ["separator", "item 16 &About kestrin..."])
        self.assertEqual(sum("About kestrin" in item for item in items), 1)

    def test_about_command_opens_the_about_box_and_its_ok_closes_it(self):
        ks.driver("about")
        ks.driver("wait", "About kestrin", "10000")
        ks.screenshot("about.png")
        # Modal: the main window takes no input while the box is open.
        self.assertEqual(ks.driver("client-rect").split()[5], "0")
        ks.driver("press", "About kestrin", "1")
        ks.driver("wait-gone", "About kestrin", "10000")
        self.assert_still_running()
        self.assertEqual(ks.driver("client-rect").split()[5], "1")

    def test_alt_space_opens_the_system_menu_and_its_last_item_the_about_box(self):
        self.press_key("alt+space")
        ks.driver("wait-menu", "5000")
        ks.screenshot("system-menu.png")
        # A menu opened from the keyboard starts on its first item; Up wraps round to the last.
        ks.type_keys("Up", "Return")
        ks.driver("wait", "About kestrin", "10000")
        ks.driver("press", "About kestrin", "1")
        ks.driver("wait-gone", "About kestrin", "10000")
        self.assert_still_running()


class EndingTest(ks.KestrinTest):

    def test_enter_ends_the_program(self):
        self.press_key("Return")
        self.assert_program_ends()

    def test_escape_ends_the_program(self):
        self.press_key("Escape")
        self.assert_program_ends()

    def test_the_caption_close_button_ends_the_program(self):
        ks.driver("close")
        self.assert_program_ends()

    def test_a_key_that_is_no_command_leaves_it_running(self):
        self.press_key("a")
        time.sleep(1)
        self.assert_still_running()


class BrowseTest(ks.KestrinTest):

    def browse(self, choose):
        """Clicks the hidden browse button and, in the file dialog, either types a path and
        presses Open or, given None, presses Cancel."""
        ks.driver("browse")
        ks.driver("wait", "Open", "20000")
        if choose is None:
            ks.driver("press", "Open", "2")
        else:
            ks.driver("choose", choose)
        ks.driver("wait-gone", "Open", "20000")
        self.wait_until_handled()

    def test_choosing_a_file_writes_the_body_alone_to_the_jpg(self):
        pmp = ks.make_pmp(ks.make_body(876), created=(9, 5, 20, 14, 30, 0),
                          modified=(9, 5, 20, 14, 30, 0))
        ks.write(self.path("DSC00034.PMP"), pmp)
        started = time.time()
        self.browse(ks.windows_path(self.path("DSC00034.PMP")))
        output = self.path("DSC00034.JPG")
        self.assertEqual(ks.read(output), pmp[ks.HEADER_SIZE:])
        # Times of its writing, not the header's 2009.
        self.assertGreaterEqual(os.stat(output).st_mtime, started - 5)
        self.assertEqual(sorted(os.listdir(self.folder)), ["DSC00034.JPG", "DSC00034.PMP"])
        self.assert_still_running()

    def test_a_name_outside_the_ansi_code_page_writes_its_own_jpg(self):
        pmp = ks.make_pmp(ks.make_body(700, 3), seed=3)
        ks.write(self.path("Ωmega 写真.PMP"), pmp)
        self.browse(ks.windows_path(self.path("Ωmega 写真.PMP")))
        self.assertEqual(ks.read(self.path("Ωmega 写真.JPG")), pmp[ks.HEADER_SIZE:])
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["Ωmega 写真.JPG", "Ωmega 写真.PMP"])
        self.assert_still_running()

    def test_cancelling_writes_nothing(self):
        ks.write(self.path("DSC00035.PMP"), ks.make_pmp(ks.make_body(500)))
        before = ks.folder_state(self.folder)
        self.browse(None)
        self.assert_still_running()
        self.assertEqual(ks.folder_state(self.folder), before)

    def test_a_file_that_would_be_its_own_output_or_has_no_extension_writes_nothing(self):
        pmp = ks.make_pmp(ks.make_body(400))
        os.mkdir(self.path("cam.old"))
        ks.write(self.path("cam.old/photo"), pmp)
        ks.write(self.path("shot.jpg"), pmp)
        before = ks.folder_state(self.folder)
        for typed in ("cam.old\\photo", "shot.jpg", "SHOT.JPG"):
            with self.subTest(typed=typed):
                self.browse(ks.windows_path(self.folder) + "\\" + typed)
                self.assertEqual(ks.folder_state(self.folder), before)
                self.assertEqual(ks.read(self.path("shot.jpg")), pmp)
        self.assert_still_running()


class MinimisedTest(ks.KestrinTest):

    def test_a_minimised_window_draws_its_icon_centred(self):
        ks.driver("minimise")
        deadline = time.monotonic() + 10
        while ks.driver("client-rect").split()[4] != "1":
            self.assertLess(time.monotonic(), deadline, "the window did not minimise")
            time.sleep(0.1)
        report = ks.driver("paint-minimised", ks.windows_path(ks.PROBE_DLL)).splitlines()
        _, width, height, _, iconic, _, cx, cy = report[0].split()
        width, height, cx, cy = int(width), int(height), int(cx), int(cy)
        self.assertEqual(iconic, "1")
        self.assertGreater(width * height, 0)
        x = truncated_half(width - cx + 1)
        y = truncated_half(height - cy + 1)
        self.assertEqual(report[1:], ["WM_PAINT", "WM_ICONERASEBKGND window-dc",
                                      f"DrawIcon {x} {y} program-icon window-dc"])


class KeyboardAndScreenReaderTest(ks.KestrinTest):

    def test_ctrl_o_converts_the_files_chosen_in_the_file_dialog_as_a_drop(self):
        names = ["second.PMP", "first.PMP", "Ωmega.PMP"]
        inputs = {name: ks.make_pmp(ks.make_body(500 + i, i), seed=i) for i, name in enumerate(names)}
        for name, pmp in inputs.items():
            ks.write(self.path(name), pmp)
        watch = ks.FolderWatch(self.folder)
        self.addCleanup(watch.close)

        self.press_key("ctrl+o")
        ks.driver("wait", "Open", "10000")
        ks.driver("choose", " ".join(f'"{ks.windows_path(self.path(n))}"' for n in names))
        ks.driver("wait-gone", "Open", "10000")
        self.wait_until_converted()

        outputs = list(dict.fromkeys(n for n in watch.arrived() if n.endswith(".jpg")))
        self.assertEqual(outputs, [name[:-4] + ".jpg" for name in names])
        for name, pmp in inputs.items():
            self.assertEqual(ks.read(self.path(name[:-4] + ".jpg")),
                             pmp[ks.HEADER_SIZE:] + ks.trailer(pmp))
        self.assert_still_running()

    def test_ctrl_o_is_told_in_the_about_box(self):
        ks.driver("about")
        ks.driver("wait", "About kestrin", "10000")
        names = ks.driver("accessible-names", "About kestrin").splitlines()
        ks.driver("press", "About kestrin", "1")
        ks.driver("wait-gone", "About kestrin", "10000")
        self.assertIn("-1 Ctrl+O: choose files to convert", names)

    def test_screen_readers_hear_words_not_resource_numbers(self):
        main = ks.driver("accessible-names", ks.TITLE).splitlines()
        self.assertEqual(main, ["-1 DSC-Fx PMP Files Drag & Drop here.", f"{1001} Camera",
                                "-1 PMP header is added to bottom of JPG as COMMENT.",
                                "-1 PMP to JPG file converter"])
        ks.driver("about")
        ks.driver("wait", "About kestrin", "10000")
        about = ks.driver("accessible-names", "About kestrin").splitlines()
        ks.driver("press", "About kestrin", "1")
        ks.driver("wait-gone", "About kestrin", "10000")
        # The icon is decoration: no name at all.
        self.assertEqual(about[-1], "-1 (none)")
        self.assertFalse([line for line in main + about if "\uffff" in line], main + about)


class LookTest(ks.KestrinTest):

    def area(self, shot, left, top, x, y, width, height):
        """Pixels of a rectangle given in dialog units of the client area."""
        px, py = ks.dlu(x, y)
        pw, ph = ks.dlu(width, height)
        return ks.pixels(shot, left + px, top + py, pw, ph), pw

    def test_window_has_its_template_size_and_shows_its_lines_and_picture(self):
        shot = ks.screenshot("main-window.png")
        _, left, top, width, height = x_window_geometry(ks.TITLE)
        self.assertEqual(ks.driver("client-rect").split(),
                         [str(left), str(top), str(width), str(height), "0", "1"])
        # The picture control sits at 8, 41 dialog units and sizes itself to the bitmap; where the
        # font makes its place smaller than that, the window grows by the difference.
        (px, py), (right, bottom) = ks.dlu(8, 41), ks.dlu(8 + 113, 41 + 88)
        grow_x = max(0, px + PICTURE_SIZE[0] - right)
        grow_y = max(0, py + PICTURE_SIZE[1] - bottom)
        template_width, template_height = ks.dlu(130, 154)
        self.assertEqual((width, height), (template_width + grow_x, template_height + grow_y))
        print(f"\nclient {width} x {height}, grown by {grow_x} x {grow_y}", flush=True)

        margin, _ = self.area(shot, left, top, 0, 41, 7, 88)
        background = margin[0]
        self.assertEqual(set(margin), {background}, "the left margin is not plain background")
        picture = ks.pixels(shot, left + px, top + py, *PICTURE_SIZE)
        self.assertGreater(len(set(picture)), 32, "the picture area holds no picture")
        self.assertLess(picture.count(background), len(picture) // 2)

        # The three lines of text, the note below the picture moved down with the window's growth,
        # and the sunken edge of the title line's top.
        for name, (x, y, w, h), moved in (("title", (3, 9, 122, 11), 0),
                                          ("prompt", (4, 25, 122, 8), 0),
                                          ("note", (7, 132, 122, 17), grow_y)):
            with self.subTest(line=name):
                (lx, ly), (lw, lh) = ks.dlu(x, y), ks.dlu(w, h)
                drawn = ks.pixels(shot, left + lx, top + ly + moved, lw, lh)
                self.assertGreater(sum(p != background for p in drawn), 50, "no text drawn")
        top_edge, edge_width = self.area(shot, left, top, 3, 9, 122, 1)
        top_row = top_edge[:edge_width]
        self.assertGreater(sum(p != background for p in top_row), 0.9 * edge_width,
                           "the title line has no sunken edge")
        gap, _ = self.area(shot, left, top, 3, 35, 122, 5)
        self.assertEqual(set(gap), {background}, "something is drawn below the drop prompt")

    def test_the_drop_prompt_shows_its_ampersand(self):
        # The driver's own window draws the prompt's text at the same size, in the same font,
        # with mnemonic processing off and then on; the program's prompt must match the first.
        left, top, client_width = (int(v) for v in ks.driver("client-rect").split()[:3])
        width = ks.prompt_width(client_width, PROMPT)
        references = ks.PromptReferences(PROMPT, width)
        self.addCleanup(references.close)
        (px, py), (_, ph) = ks.dlu(4, 25), ks.dlu(122, 8)
        _, below = ks.dlu(4, 45)
        deadline = time.monotonic() + 10
        while True:
            shot = ks.screenshot("drop-prompt.png")
            without_prefix = ks.pixels(shot, references.left + px, references.top + py, width, ph)
            with_prefix = ks.pixels(shot, references.left + px, references.top + below, width, ph)
            if len(set(without_prefix)) > 1 and len(set(with_prefix)) > 1:
                break
            self.assertLess(time.monotonic(), deadline, "the reference window did not paint")
            time.sleep(0.2)
        count, _ = ks.pixel_difference(with_prefix, without_prefix, width, "prompt-references")
        self.assertGreater(count, 0, "the two references look the same")
        prompt = ks.pixels(shot, left + px, top + py, width, ph)
        _, difference = ks.pixel_difference(prompt, without_prefix, width, "drop-prompt")
        self.assertIsNone(difference, f"the prompt is not drawn with its \"&\": {difference}")


if __name__ == "__main__":
    ks.main()
