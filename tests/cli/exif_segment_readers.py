#!/usr/bin/python3
"""The JPEG file that the Windows build's EXIF segment test leaves, read on the Linux side:
exiftool's validator finds nothing to warn about and reads the camera's tags, djpeg decodes it.

Usage: exif_segment_readers.py JPEG CAMERA_FILE (the PMP file the segment was made from)."""
import hashlib
import json
import subprocess
import sys
import unittest

JPEG = CAMERA_FILE = None


class ReadersTest(unittest.TestCase):

    def test_exiftool_validates_it_and_reads_the_camera_tags(self):
        done = subprocess.run(["exiftool", "-j", "-G1", "-a", "-validate", "-warning", "-Make",
                               "-Model", "-DateTimeOriginal", "-ModifyDate", "-ImageUniqueID", JPEG],
                              capture_output=True, text=True, check=True)
        self.assertEqual(done.stderr, "")
        found = json.loads(done.stdout)[0]
        del found["SourceFile"]
        with open(CAMERA_FILE, "rb") as camera_file:
            digest = hashlib.sha256(camera_file.read()).hexdigest()[:32]
        self.assertEqual(found, {
            "ExifTool:Validate": "OK",
            "IFD0:Make": "Sony",
            "IFD0:Model": "DSC-F1",
            "IFD0:ModifyDate": "2011:02:03 05:05:06",
            "ExifIFD:DateTimeOriginal": "2009:05:20 14:30:00",
            "ExifIFD:ImageUniqueID": digest,
        })

    def test_djpeg_decodes_it(self):
        done = subprocess.run(["djpeg", "-pnm", JPEG], capture_output=True, check=True)
        self.assertEqual(done.stderr, b"")
        self.assertTrue(done.stdout.startswith(b"P6\n16 16\n255\n"), done.stdout[:20])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: exif_segment_readers.py JPEG CAMERA_FILE")
    JPEG, CAMERA_FILE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
