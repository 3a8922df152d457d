"""PMP files for the tests and the benchmark, and what Kestrin must make of them, built from
the bytes alone: the header, the body, the trailing comment and the times."""
import calendar
import os
import random
import struct
import time

HEADER_SIZE = 124
TRAILER_PREFIX = bytes([0xFF, 0xFE, 0x00, 0x80, 0x0A, 0x03])


def make_header(created=(11, 2, 3, 4, 5, 6), modified=(11, 2, 3, 5, 5, 6), seed=0,
                body_length=None):
    """A header with distinct filler bytes; bytes 8..15 laid out as the camera does when the
    body's length is given (124, then that length, big-endian)."""
    header = bytearray(random.Random(seed).randbytes(HEADER_SIZE))
    header[76:82] = bytes(v & 0xFF for v in created)
    header[84:90] = bytes(v & 0xFF for v in modified)
    if body_length is not None:
        header[8:12] = HEADER_SIZE.to_bytes(4, "big")
        header[12:16] = body_length.to_bytes(4, "big")
    return bytes(header)


def camera_header(body_length, width=640, height=480, orientation=0, quality=51, comment=b"",
                  created=(9, 5, 20, 14, 30, 0), modified=(11, 2, 3, 5, 5, 6), exposure=600, flash=0):
    """A header laid out as the camera writes it, so that exiftool reads it as a PMP file."""
    data = bytearray(HEADER_SIZE)
    data[0:4] = struct.pack(">I", HEADER_SIZE)
    data[8:16] = struct.pack(">II", HEADER_SIZE, body_length)
    data[22:26] = struct.pack(">HH", width, height)
    data[27], data[29] = orientation, quality
    data[52:71] = comment.ljust(19, b"\0")[:19]
    data[76:82] = bytes(b & 0xFF for b in created)
    data[84:90] = bytes(b & 0xFF for b in modified)
    data[102:104] = struct.pack(">h", exposure)
    data[118] = flash
    return bytes(data)


def make_body(size, seed=0):
    """A body that starts and ends like a JPEG stream (when long enough), noise between."""
    if size < 4:
        return bytes(size)
    return b"\xff\xd8" + random.Random(seed + 1).randbytes(size - 4) + b"\xff\xd9"


def make_pmp(body, created=(11, 2, 3, 4, 5, 6), modified=(11, 2, 3, 5, 5, 6), seed=0):
    """A PMP file: the header (laid out as the camera does), then the body."""
    return make_header(created, modified, seed, len(body)) + body


def trailer(pmp):
    return TRAILER_PREFIX + pmp[:HEADER_SIZE]


def full_output(pmp):
    """What a drop (or kestrin-convert) writes: the body, then the header as a comment."""
    return pmp[HEADER_SIZE:] + trailer(pmp)


def plain_output(pmp):
    """What the browse command writes: the body alone."""
    return pmp[HEADER_SIZE:]


def record_year(year_byte):
    value = year_byte - 256 if year_byte > 127 else year_byte
    return 2000 + value if value < 95 else 1900 + value


def local_seconds(record):
    """A header record as local time (TZ) with the rules of its date, in seconds since 1970 UTC."""
    year, month, day, hour, minute, second = record
    return int(time.mktime((record_year(year & 0xFF), month, day, hour, minute, second, 0, 0, -1)))


def utc_seconds(record):
    """A header record read as universal time (what it stamps under TZ=UTC)."""
    year, month, day, hour, minute, second = record
    return calendar.timegm((record_year(year & 0xFF), month, day, hour, minute, second))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder):
    """Temporary files of ours still there: there must never be any once a run is over."""
    return sorted(n for n in os.listdir(folder) if n.startswith(".kestrin-"))
