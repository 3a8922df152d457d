#!/usr/bin/python3
"""The window at the display scales of today's screens, set through Wine's registry: the camera
drawn for each scale where the template puts it, covering no text, the icons grow with it, and
the drop prompt stays on one line, also in a wider substitute for the dialog font."""

import os
import shutil
import subprocess
import tempfile
import time

import kestrin_session as ks

HERE = os.path.dirname(os.path.abspath(__file__))
DRAW_ART = os.path.join(HERE, "..", "..", "shell", "res", "draw_art.py")
PROMPT = "DSC-Fx PMP Files Drag & Drop here."
DESKTOP = r"HKCU\Control Panel\Desktop"
FONT_SUBSTITUTES = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes"


def reg(*arguments):
    """Runs Wine's reg.exe; its output, or None when it failed (a value that is not there)."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", "reg", *arguments], stdout=out, stderr=subprocess.DEVNULL,
                              timeout=60).returncode
        out.seek(0)
        return out.read().decode(errors="replace") if code == 0 else None


dlu = ks.dlu


def image_size(path):
    out = subprocess.run(["/usr/bin/identify", "-format", "%w %h", path], capture_output=True,
                         text=True, check=True, timeout=30).stdout
    return tuple(int(v) for v in out.split())


class ScaleTest(ks.KestrinTest):

    @classmethod
    def setUpClass(cls):
        # The art as the script draws it, not as the resources hold it.
        cls.art = tempfile.mkdtemp(prefix="kestrin-art-")
        subprocess.run(["/usr/bin/python3", DRAW_ART, cls.art], check=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.art, ignore_errors=True)

    def setUp(self):
        # Each case starts the program itself, once its setting is in place.
        self.make_folder()

    def set_value(self, key, name, kind, data):
        """Sets a registry value for the rest of the test; it is put back afterwards."""
        before = reg("query", key, "/v", name)
        old = None
        if before is not None:
            fields = [line.split(None, 2) for line in before.splitlines() if name in line]
            old = fields[0] if fields and len(fields[0]) == 3 else None
        if old is None:
            self.addCleanup(reg, "delete", key, "/v", name, "/f")
        else:
            self.addCleanup(reg, "add", key, "/v", name, "/t", old[1], "/d", old[2], "/f")
        self.assertIsNotNone(reg("add", key, "/v", name, "/t", kind, "/d", str(data), "/f"))

    def set_dpi(self, dpi):
        self.set_value(DESKTOP, "LogPixels", "REG_DWORD", dpi)

    def client(self, title=ks.TITLE):
        left, top, width, height = ks.driver("client-rect", title).split()[:4]
        return int(left), int(top), int(width), int(height)

    def test_the_camera_and_icons_are_drawn_for_the_scale_and_cover_no_text(self):
        arts = sorted((image_size(os.path.join(self.art, name))[1], name)
                      for name in os.listdir(self.art) if name.startswith("camera"))
        self.assertEqual(len(arts), 4)
        for dpi, (_, art) in zip((96, 120, 144, 192), arts):
            with self.subTest(dpi=dpi):
                self.set_dpi(dpi)
                self.start_program()
                try:
                    self.check_camera(dpi, os.path.join(self.art, art))
                    self.check_about_icon(dpi)
                finally:
                    self.end_program()

    def check_camera(self, dpi, art_path):
        """The art drawn for the scale where the template puts the picture, at its own size, as a
        bitmap control sizes itself; nothing it covers is text: where the place is smaller than
        the art, the window has grown and the note below moved down."""
        shot = ks.screenshot(f"scale-{dpi}.png")
        left, top, client_width, client_height = self.client()
        width, height = image_size(art_path)
        (px, py), (right, bottom) = dlu(8, 41), dlu(8 + 113, 41 + 88)
        grow_x, grow_y = max(0, px + width - right), max(0, py + height - bottom)
        print(f"\n{dpi} DPI: place {right - px} x {bottom - py}, {os.path.basename(art_path)} "
              f"{width} x {height}, window grown by {grow_x} x {grow_y}", flush=True)
        found = ks.controls()
        picture = [rect for control_id, _, rect in found if control_id == 1001]
        self.assertEqual(picture, [(px, py, px + width, py + height)],
                         f"the picture at {dpi} DPI is not at its template's place, art-sized")
        _, difference = ks.pixel_difference(ks.pixels(shot, left + px, top + py, width, height),
                                            ks.pixels(art_path, 0, 0, width, height), width,
                                            f"camera-{dpi}")
        self.assertIsNone(difference, f"the picture at {dpi} DPI is not its art: {difference}")
        self.assertEqual((client_width, client_height),
                         tuple(a + b for a, b in zip(dlu(130, 154), (grow_x, grow_y))))

        # Each text line (every visible control but the picture) beside the picture, not under
        # it, and showing its text; the note at its template's place moved down.
        lines = [rect for control_id, visible, rect in found if visible and control_id != 1001]
        self.assertEqual(len(lines), 3)
        background = ks.pixels(shot, left + 1, top + py, 1, 1)[0]
        for rect in lines:
            l, t, r, b = rect
            self.assertFalse(l < px + width and px < r and t < py + height and py < b,
                             f"at {dpi} DPI the picture covers the text line at {rect}")
            drawn = ks.pixels(shot, left + l, top + t, r - l, b - t)
            self.assertGreater(sum(p != background for p in drawn), 20,
                               f"at {dpi} DPI the text line at {rect} shows no text")
        note = [rect for rect in lines if rect[1] > py]
        self.assertEqual([rect[1] for rect in note], [dlu(7, 132)[1] + grow_y])

    def check_about_icon(self, dpi):
        ks.driver("about")
        ks.driver("wait", "About kestrin", "10000")
        about = ks.screenshot(f"about-{dpi}.png")
        left, top, _, _ = self.client("About kestrin")
        ks.driver("press", "About kestrin", "1")
        ks.driver("wait-gone", "About kestrin", "10000")
        # The icon's place, 14, 14 and 20 x 20 dialog units, and a margin round it.
        (ix, iy), (iw, ih) = dlu(8, 8), dlu(32, 32)
        area = ks.pixels(about, left + ix, top + iy, iw, ih)
        background = area[0]
        drawn = [i % iw for i, p in enumerate(area) if p != background]
        self.assertTrue(drawn, "no icon in the About box")
        span = max(drawn) - min(drawn) + 1
        size = round(32 * dpi / 96)
        self.assertGreater(span, 0.8 * size, f"the icon at {dpi} DPI is {span} px wide")
        self.assertLessEqual(span, size)

    def test_the_drop_prompt_stays_on_one_line(self):
        # The font's case last: the substitute stays until the test's end.
        cases = {"120 DPI": (120, None), "144 DPI": (144, None),
                 "96 DPI in DejaVu Serif": (96, "DejaVu Serif")}
        widened = []
        for case, (dpi, font) in cases.items():
            with self.subTest(case=case):
                self.set_dpi(dpi)
                if font is not None:
                    self.set_value(FONT_SUBSTITUTES, "MS Shell Dlg", "REG_SZ", font)
                self.start_program()
                try:
                    widened += self.check_prompt(case, dpi, font)
                finally:
                    self.end_program()
        # Otherwise the cases would not show the widening at all.
        self.assertTrue(widened, "no case needed more than the template's width")
        print(f"\nwidened: {', '.join(widened)}", flush=True)

    def check_prompt(self, case, dpi, font):
        """Compares the prompt with a reference drawn whole on one line; [case] if it had to
        grow for that."""
        left, top, client_width, _ = self.client()
        (px, py), (pw, ph) = dlu(4, 25), dlu(122, 8)
        width = ks.prompt_width(client_width, PROMPT)
        references = ks.PromptReferences(PROMPT, width)
        try:
            deadline = time.monotonic() + 10
            while True:
                shot = ks.screenshot(f"prompt-{dpi}-{font or 'default'}.png")
                expected = ks.pixels(shot, references.left + px, references.top + py, width, ph)
                if len(set(expected)) > 1:
                    break
                self.assertLess(time.monotonic(), deadline, "the reference did not paint")
                time.sleep(0.2)
        finally:
            references.close()
        _, difference = ks.pixel_difference(ks.pixels(shot, left + px, top + py, width, ph),
                                            expected, width, f"prompt-{dpi}-{font or 'default'}")
        self.assertIsNone(difference,
                          f"the prompt is not drawn whole on one line ({case}): {difference}")
        return [case] if width > pw else []


if __name__ == "__main__":
    ks.main()
