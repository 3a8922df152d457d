#!/usr/bin/python3
"""The thumbnailer as file managers run it: the Exec line of the installed .thumbnailer file,
with %s, %i and %o filled in. Thumbnails are compared with the picture's own full decoding,
scaled down and turned upright by PIL; broken, hostile and foreign files must fail with
status 1 and leave the output folder as it was.

Usage: thumbnail_test.py KESTRIN_CONVERT THUMBNAILER_FILE
"""
import configparser
import io
import os
import random
import shlex
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pmp_fixtures as pmp  # noqa: E402

PROGRAM = THUMBNAILER = None
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "DSC00016.PMP")
# The mean difference per channel (of 255) allowed between a thumbnail and the full decoding
# scaled: scaled decoding and box averaging round differently, a wrong turn differs by far more.
MOST_MEAN_DIFFERENCE = 4.0
# The camera's orientation byte and how PIL turns the stored picture upright for it.
TURNS = {0: None, 1: Image.Transpose.ROTATE_90, 2: Image.Transpose.ROTATE_180,
         3: Image.Transpose.ROTATE_270}


def picture(width, height, progressive=False):
    """An asymmetric picture as JPEG bytes: smooth gradients, a red and a blue block in one
    corner each, so that every turn and mirror tells."""
    image = Image.new("RGB", (width, height))
    image.putdata([(x * 255 // width, y * 255 // height, 128)
                   for y in range(height) for x in range(width)])
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, width // 3, height // 4], fill=(230, 20, 20))
    draw.rectangle([width * 3 // 4, height * 2 // 3, width - 1, height - 1], fill=(20, 20, 230))
    data = io.BytesIO()
    image.save(data, "JPEG", quality=90, progressive=progressive)
    return data.getvalue()


def camera_file(body, orientation=0):
    return pmp.camera_header(len(body), orientation=orientation) + body


def mean_difference(png_path, body, orientation):
    with Image.open(png_path) as opened:
        thumbnail = opened.copy()
        kind = opened.format
    reference = Image.open(io.BytesIO(body)).convert("RGB")
    if TURNS[orientation]:
        reference = reference.transpose(TURNS[orientation])
    reference = reference.resize(thumbnail.size, Image.Resampling.BOX)
    ours = thumbnail.convert("RGB").tobytes()
    theirs = reference.tobytes()
    return kind, sum(abs(a - b) for a, b in zip(ours, theirs)) / len(ours)


def png_size(path):
    with Image.open(path) as image:
        return image.size


def run_thumbnailer(source, output, size):
    """The Exec line as a file manager runs it: (status, stderr, peak memory in KiB)."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(THUMBNAILER)
    fields = {"%s": str(size), "%i": source, "%o": output}
    command = [fields.get(word, word) for word in shlex.split(entry["Thumbnailer Entry"]["Exec"])]
    environment = dict(os.environ, PATH=os.path.dirname(PROGRAM) + os.pathsep + os.environ["PATH"])
    # GNU time measures the peak from a small process of its own: a child forked from this
    # large one would count the pages it shared at first.
    with tempfile.NamedTemporaryFile("w+") as peak:
        done = subprocess.run(["/usr/bin/time", "--format=%M", "--output=" + peak.name, *command],
                              env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, timeout=60)
        return done.returncode, done.stderr, int(peak.read().split()[-1])


class ThumbnailTest(unittest.TestCase):

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = scratch.name
        self.output = os.path.join(self.folder, "out", "thumbnail.png")
        os.mkdir(os.path.dirname(self.output))

    def source(self, data, name="DSC00001.PMP"):
        path = os.path.join(self.folder, name)
        pmp.write(path, data)
        return path

    def test_thumbnails_fit_the_size_and_match_the_picture_turned_upright(self):
        # (width, height, orientation byte, size, expected thumbnail size)
        cases = [
            (640, 480, 0, 128, (128, 96)),
            (640, 480, 0, 256, (256, 192)),
            (640, 480, 1, 128, (96, 128)),
            (640, 480, 2, 256, (256, 192)),
            (640, 480, 3, 256, (192, 256)),
            (1600, 1200, 0, 128, (128, 96)),  # even 1/8 is larger: boxes of several pixels
            (480, 640, 0, 256, (192, 256)),
            (100, 75, 0, 128, (100, 75)),  # never enlarged
        ]
        for width, height, orientation, size, expected in cases:
            for progressive in (False, True):
                with self.subTest(width=width, height=height, orientation=orientation,
                                  size=size, progressive=progressive):
                    body = picture(width, height, progressive)
                    status, error, _ = run_thumbnailer(
                        self.source(camera_file(body, orientation)), self.output, size)
                    self.assertEqual((status, error), (0, ""))
                    self.assertEqual(png_size(self.output), expected)
                    kind, difference = mean_difference(self.output, body, orientation)
                    print(f"{width}x{height} turn {orientation} at {size}"
                          f"{' progressive' if progressive else ''}: {expected[0]}x{expected[1]},"
                          f" mean difference {difference:.2f}")
                    self.assertEqual(kind, "PNG")
                    self.assertLess(difference, MOST_MEAN_DIFFERENCE)
                    self.assertEqual(os.listdir(os.path.dirname(self.output)), ["thumbnail.png"])

    def test_golden_file(self):
        data = pmp.read(GOLDEN)
        body, orientation = data[pmp.HEADER_SIZE:], data[27]
        for size in (128, 256):
            status, error, _ = run_thumbnailer(GOLDEN, self.output, size)
            self.assertEqual((status, error), (0, ""))
            kind, difference = mean_difference(self.output, body, orientation)
            print(f"golden file at {size}: {png_size(self.output)}, "
                  f"mean difference {difference:.2f}")
            self.assertEqual(kind, "PNG")
            self.assertLessEqual(max(png_size(self.output)), size)
            self.assertLess(difference, MOST_MEAN_DIFFERENCE)

    def test_output_a_file_manager_made_beforehand_is_written_into(self):
        # Xfce's tumbler makes the output file, keeps its descriptor and reads the thumbnail
        # back through it.
        with open(self.output, "w+b") as made:
            made.write(b"old bytes, longer than nothing")
            made.flush()
            status, _, _ = run_thumbnailer(self.source(camera_file(picture(64, 48))),
                                           self.output, 128)
            self.assertEqual(status, 0)
            made.seek(0)
            with Image.open(io.BytesIO(made.read())) as image:
                self.assertEqual((image.format, image.size), ("PNG", (64, 48)))
        self.assertEqual(os.listdir(os.path.dirname(self.output)), ["thumbnail.png"])

    def test_foreign_broken_and_hostile_files_fail_and_write_nothing(self):
        body = picture(640, 480)
        progressive = picture(640, 480, progressive=True)
        start_of_frame = body.index(b"\xff\xc0")
        huge = bytearray(body)
        huge[start_of_frame + 5:start_of_frame + 9] = bytes([0xFF, 0xDC, 0xFF, 0xDC])
        huge_progressive = bytearray(progressive)
        at = progressive.index(b"\xff\xc2")
        huge_progressive[at + 5:at + 9] = bytes([0xFF, 0xDC, 0xFF, 0xDC])
        scan = body.index(b"\xff\xda")
        garbled = body[:scan + 40] + bytes(range(256)) * 8 + body[scan + 40 + 2048:]
        cases = {
            "a JPEG file": body,
            "text": b"not a picture\n" * 20,
            "a header alone": pmp.camera_header(0),
            "an empty file": b"",
            "a noise body": pmp.make_pmp(pmp.make_body(5000)),
            "a body cut short": camera_file(body[:len(body) // 2]),
            "a garbled body": camera_file(garbled),
            "65500 by 65500 pixels, data for 640 by 480": camera_file(bytes(huge)),
            "the same, progressive": camera_file(bytes(huge_progressive)),
        }
        for name, data in cases.items():
            for existing in (None, b"kept"):
                with self.subTest(name, existing=existing):
                    if existing is not None:
                        pmp.write(self.output, existing)
                    elif os.path.exists(self.output):
                        os.unlink(self.output)
                    status, error, peak = run_thumbnailer(self.source(data), self.output, 256)
                    self.assertEqual(status, 1, error)
                    self.assertRegex(error, r"^kestrin-convert: .*DSC00001\.PMP: .+\n$")
                    expected = [] if existing is None else ["thumbnail.png"]
                    self.assertEqual(os.listdir(os.path.dirname(self.output)), expected)
                    if existing is not None:
                        self.assertEqual(pmp.read(self.output), existing)
                    self.assertLess(peak, 100 * 1024, "KiB at the peak")
                    if existing is None:
                        print(f"{name}: {error.strip()} ({peak} KiB at the peak)")
        os.unlink(self.output)
        for name, path in (("a missing file", os.path.join(self.folder, "missing.PMP")),
                           ("a folder", self.folder)):
            with self.subTest(name):
                status, error, _ = run_thumbnailer(path, self.output, 128)
                self.assertEqual(status, 1, error)
                self.assertFalse(os.path.exists(self.output))

    def test_mutated_pictures_give_a_thumbnail_or_fail_cleanly(self):
        # Random damage to a real picture, of every part of it: each run ends with a PNG of at
        # most the size, or with status 1 and nothing written; never a crash.
        seed = int(os.environ.get("KESTRIN_TEST_SEED", random.randrange(1 << 32)))
        print(f"seed {seed} (KESTRIN_TEST_SEED replays it)")
        chance = random.Random(seed)
        original = camera_file(picture(320, 240, progressive=True))
        outcomes = {0: 0, 1: 0}
        for _ in range(150):
            data = bytearray(original)
            for _ in range(chance.randint(1, 8)):
                at = chance.randrange(pmp.HEADER_SIZE, len(data))
                data[at] = chance.randrange(256)
            if chance.random() < 0.2:
                del data[chance.randrange(pmp.HEADER_SIZE, len(data)):]
            if os.path.exists(self.output):
                os.unlink(self.output)
            status, error, _ = run_thumbnailer(self.source(bytes(data)), self.output, 128)
            self.assertIn(status, (0, 1), error)
            outcomes[status] += 1
            if status == 0:
                self.assertEqual(error, "")
                self.assertLessEqual(max(png_size(self.output)), 128)
            else:
                # One line of ours: a sanitizer's report (its status is 1 too) is not.
                self.assertRegex(error, r"^kestrin-convert: [^\n]+\n$")
                self.assertEqual(os.listdir(os.path.dirname(self.output)), [])
        print(f"mutated pictures: {outcomes[0]} thumbnails, {outcomes[1]} refused")

    def test_two_gib_file_reads_only_its_picture(self):
        # A picture followed by 2 GiB (sparse): the decoding stops at the picture's last row.
        path = self.source(camera_file(picture(640, 480)))
        os.truncate(path, 2 << 30)
        status, error, peak = run_thumbnailer(path, self.output, 256)
        self.assertEqual((status, error), (0, ""))
        print(f"2 GiB file: peak memory {peak} KiB")
        self.assertLess(peak, 100 * 1024)

    def test_usage_errors(self):
        source = self.source(camera_file(picture(64, 48)))
        for arguments in (["--thumbnail", "--size", "0", source, self.output],
                          ["--thumbnail", "--size", "1025", source, self.output],
                          ["--thumbnail", "--size", "12x", source, self.output],
                          ["--thumbnail", source],
                          ["--thumbnail", source, self.output, self.output],
                          ["--size", "128", source]):
            with self.subTest(arguments):
                done = subprocess.run([PROGRAM, *arguments], capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertFalse(os.path.exists(self.output))


if __name__ == "__main__":
    PROGRAM, THUMBNAILER = (os.path.abspath(p) for p in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main(verbosity=2)
