#!/usr/bin/python3
"""Draws Kestrin's camera picture (camera.bmp, 170 x 143, 256 colours, and the same drawn for
125, 150 and 200 % as camera_125.bmp, camera_150.bmp and camera_200.bmp) and icon (kestrin.ico:
48/32/24/16 px in 16 colours, 64/40/20 px in true colour with alpha, and 256 px as PNG): a
compact 1990s digital camera whose lens block swivels.

Standard library only. Usage: draw_art.py [output folder]  (default: the folder of this script)
"""
import os
import struct
import sys
import zlib

SUBSAMPLES = 4  # per axis, for smooth edges


# --- shapes: each answers whether a point lies inside, and gives its bounding box -------------

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside, (x0, y0, x1, y1)


def ellipse(cx, cy, rx, ry):
    def inside(x, y):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
    return inside, (cx - rx, cy - ry, cx + rx, cy + ry)


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


# --- paints: a colour for each point ----------------------------------------------------------

def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def flat(colour):
    return lambda x, y: colour


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))


def horizontal(left, right, x0, x1):
    return lambda x, y: mix(left, right, (x - x0) / (x1 - x0))


def radial(centre, edge, cx, cy, r):
    return lambda x, y: mix(centre, edge, (((x - cx) ** 2 + (y - cy) ** 2) ** 0.5) / r)


# --- the canvas: premultiplied RGBA, painted shape over shape ----------------------------------

class Canvas:
    def __init__(self, width, height, scale=1.0, origin=(0.0, 0.0)):
        """Canvas pixel = (unit - origin) * scale."""
        self.width, self.height, self.scale = width, height, scale
        self.ox, self.oy = origin
        self.rgba = [[(0.0, 0.0, 0.0, 0.0) for _ in range(width)] for _ in range(height)]

    def fill(self, shape, paint, opacity=1.0):
        inside, (bx0, by0, bx1, by1) = shape
        s, ox, oy = self.scale, self.ox, self.oy
        px0, py0 = max(int((bx0 - ox) * s) - 1, 0), max(int((by0 - oy) * s) - 1, 0)
        px1 = min(int((bx1 - ox) * s) + 2, self.width)
        py1 = min(int((by1 - oy) * s) + 2, self.height)
        n = SUBSAMPLES
        for py in range(py0, py1):
            row = self.rgba[py]
            for px in range(px0, px1):
                hits = 0
                for sy in range(n):
                    for sx in range(n):
                        if inside((px + (sx + 0.5) / n) / s + ox, (py + (sy + 0.5) / n) / s + oy):
                            hits += 1
                if hits == 0:
                    continue
                a = opacity * hits / (n * n)
                r, g, b = paint((px + 0.5) / s + ox, (py + 0.5) / s + oy)
                dr, dg, db, da = row[px]
                row[px] = (r * a + dr * (1 - a), g * a + dg * (1 - a), b * a + db * (1 - a),
                           a + da * (1 - a))

    def pixels(self):
        """Opaque colours (straight, 0..255) and coverage per pixel, row by row from the top."""
        out = []
        for row in self.rgba:
            line = []
            for r, g, b, a in row:
                if a <= 0:
                    line.append(((0, 0, 0), 0.0))
                else:
                    line.append((tuple(int(min(max(c / a, 0), 255) + 0.5) for c in (r, g, b)), a))
            out.append(line)
        return out


# --- the camera --------------------------------------------------------------------------------

SILVER_TOP, SILVER_BOTTOM = (226, 228, 232), (146, 150, 160)
GRAPHITE_TOP, GRAPHITE_BOTTOM = (104, 108, 118), (44, 46, 52)
OUTLINE = (40, 42, 48)
WHITE = (255, 255, 255)


def draw_camera(c, detailed):
    """The camera in a 170 x 143 unit frame; c.scale maps it onto the canvas."""
    # Shutter button and mode dial on the top plate, behind the body's top edge.
    c.fill(rounded_rect(70, 35, 94, 48, 3), flat(OUTLINE))
    c.fill(rounded_rect(72, 37, 92, 48, 2), vertical((236, 238, 242), (150, 154, 162), 37, 46))
    if detailed:
        c.fill(rounded_rect(38, 38, 56, 48, 2), flat(OUTLINE))
        c.fill(rounded_rect(40, 40, 54, 48, 1.5), vertical((190, 194, 200), (120, 124, 132), 40, 46))

    # Body: a silver box with rounded corners.
    c.fill(rounded_rect(12, 44, 114, 114, 10), flat(OUTLINE))
    c.fill(rounded_rect(14, 46, 112, 112, 8.5), vertical(SILVER_TOP, SILVER_BOTTOM, 46, 112))
    if detailed:
        c.fill(rounded_rect(18, 48, 108, 50.5, 1.2), flat(WHITE), 0.55)   # top-edge light
        c.fill(rounded_rect(14, 84, 112, 86.5, 0.8), flat((90, 94, 104)), 0.8)  # seam
        c.fill(rounded_rect(14, 86.5, 112, 87.5, 0.4), flat(WHITE), 0.5)

    # Flash window with its ribbed lens.
    c.fill(rounded_rect(22, 54, 58, 72, 2.5), flat(OUTLINE))
    c.fill(rounded_rect(24, 56, 56, 70, 1.5), vertical((250, 250, 244), (196, 200, 206), 56, 70))
    if detailed:
        for x in range(28, 56, 4):
            c.fill(rounded_rect(x, 57, x + 0.8, 69, 0.3), flat((150, 154, 160)), 0.6)

    # Self-timer lamp.
    c.fill(circle(68, 62, 4.6), flat(OUTLINE))
    c.fill(circle(68, 62, 3.6), radial((255, 120, 100), (150, 20, 20), 67, 61, 4))
    if detailed:
        c.fill(circle(66.8, 60.8, 1.2), flat(WHITE), 0.8)

    # Grip ribs on the left of the body.
    if detailed:
        for y in range(92, 108, 4):
            c.fill(rounded_rect(20, y, 46, y + 1.6, 0.8), flat((110, 114, 124)), 0.8)
            c.fill(rounded_rect(20, y + 1.6, 46, y + 2.2, 0.3), flat(WHITE), 0.45)
        c.fill(rounded_rect(58, 97, 94, 105, 2), flat((70, 92, 150)))  # badge
        c.fill(rounded_rect(60, 98.5, 92, 100, 0.6), flat(WHITE), 0.35)

    # The swivel joint between body and lens block.
    c.fill(rounded_rect(104, 60, 118, 96, 3), flat(OUTLINE))
    c.fill(rounded_rect(106, 62, 116, 94, 2), horizontal((120, 124, 132), (196, 200, 206), 106, 116))

    # Lens block: a dark graphite drum standing beside the body.
    c.fill(rounded_rect(112, 28, 162, 120, 14), flat((24, 25, 28)))
    c.fill(rounded_rect(114, 30, 160, 118, 12.5), vertical(GRAPHITE_TOP, GRAPHITE_BOTTOM, 30, 118))
    if detailed:
        c.fill(rounded_rect(117, 33, 121, 115, 2), flat(WHITE), 0.22)  # edge light
        for y in (40, 104, 108, 112):
            c.fill(rounded_rect(116, y, 158, y + 1, 0.5), flat((20, 20, 24)), 0.6)

    # The lens: a bright ring, black barrel, inner rings and the blue glass.
    cx, cy = 137, 72
    c.fill(circle(cx, cy, 22), vertical((236, 238, 242), (120, 124, 132), cy - 22, cy + 22))
    c.fill(circle(cx, cy, 19), flat((14, 14, 18)))
    c.fill(circle(cx, cy, 15.5), vertical((84, 88, 98), (30, 32, 38), cy - 16, cy + 16))
    c.fill(circle(cx, cy, 12), flat((10, 10, 14)))
    c.fill(circle(cx, cy, 10.5), radial((70, 96, 170), (12, 16, 48), cx + 3, cy + 3, 12))
    c.fill(ellipse(cx - 4, cy - 4.5, 3.6, 2.6), flat(WHITE), 0.85)
    if detailed:
        c.fill(circle(cx + 4.5, cy + 4.5, 1.4), flat((180, 200, 255)), 0.6)
        c.fill(ellipse(cx - 9, cy - 12, 6, 2.2), flat(WHITE), 0.35)  # ring highlight


# The picture's size at 100 %; at other scales it is this rounded to whole pixels.
PICTURE_SIZE = (170, 143)
PICTURE_SCALES = {"camera.bmp": 1.0, "camera_125.bmp": 1.25, "camera_150.bmp": 1.5,
                  "camera_200.bmp": 2.0}


def draw_picture(scale=1.0):
    """The picture drawn afresh at `scale`, not stretched: edges stay sharp at every size."""
    width, height = PICTURE_SIZE
    c = Canvas(round(width * scale), round(height * scale), scale)
    c.fill(rounded_rect(0, 0, width, height, 0), vertical((242, 245, 250), (196, 204, 218), 0, height))
    c.fill(ellipse(88, 124, 76, 8), flat((40, 44, 60)), 0.28)  # shadow on the table
    draw_camera(c, detailed=True)
    return c.pixels()


def draw_icon(size):
    """The same camera redrawn for a 48-unit square in the 16 standard colours, with outlines of
    one pixel at every size so that it stays readable down to 16 pixels."""
    c = Canvas(size, size, size / 48)
    # Outlines one pixel wide up to 48 pixels; in the larger images they grow with the drawing.
    px = max(48 / size, 1.0)
    black, grey, silver, white = (0, 0, 0), (128, 128, 128), (192, 192, 192), (255, 255, 255)

    def outlined(x0, y0, x1, y1, r, paint):
        c.fill(rounded_rect(x0, y0, x1, y1, r), flat(black))
        c.fill(rounded_rect(x0 + px, y0 + px, x1 - px, y1 - px, max(r - px, 0)), paint)

    outlined(17, 12, 27, 19, 1.5, flat(silver))  # shutter button
    outlined(1, 16, 31, 41, 4, flat(silver))  # body
    c.fill(rounded_rect(1 + 2 * px, 16 + px, 31 - 2 * px, 16 + 2 * px, 0), flat(white))
    c.fill(rounded_rect(1 + 2 * px, 41 - 2 * px, 31 - 2 * px, 41 - px, 0), flat(grey))
    if size >= 24:
        outlined(4, 20, 15, 28, 1, flat(white))  # flash
        c.fill(circle(19.5, 24, max(1.6, px)), flat((255, 0, 0)))  # self-timer lamp
    outlined(27, 8, 47, 45, 5, flat(grey))  # lens block
    c.fill(circle(37, 26.5, 9), flat(black))
    c.fill(circle(37, 26.5, 9 - px), flat(silver))
    c.fill(circle(37, 26.5, 7 - px), flat(black))
    c.fill(circle(37, 26.5, 5), flat((0, 0, 128)))
    c.fill(circle(37 + 1.2, 26.5 + 1.2, 2.4), flat((0, 0, 255)))
    c.fill(circle(35, 24.5, max(1.4, px * 0.75)), flat(white))
    return c.pixels()


# --- colour reduction --------------------------------------------------------------------------

# The standard 16 colours, the only ones a 4-bit icon can rely on everywhere.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def nearest(palette, colour, cache):
    index = cache.get(colour)
    if index is None:
        index = min(range(len(palette)),
                    key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))
        cache[colour] = index
    return index


def median_cut(colours, count):
    """A palette of at most count colours that follows where the image's colours lie."""
    boxes = [list(colours)]
    while len(boxes) < count:
        boxes.sort(key=lambda b: max(max(c[k] for c in b) - min(c[k] for c in b) for k in range(3))
                   if len(b) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda k: max(c[k] for c in box) - min(c[k] for c in box))
        box.sort(key=lambda c: c[axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    palette = [tuple(sum(c[k] for c in b) // len(b) for k in range(3)) for b in boxes if b]
    return palette + [(0, 0, 0)] * (count - len(palette))


# --- file formats ------------------------------------------------------------------------------

def bmp_8bit(pixels):
    height, width = len(pixels), len(pixels[0])
    colours = [colour for row in pixels for colour, _ in row]
    palette = median_cut(colours, 256)
    cache = {}
    stride = (width + 3) & ~3
    rows = b""
    for row in reversed(pixels):  # bottom-up
        line = bytes(nearest(palette, colour, cache) for colour, _ in row)
        rows += line + b"\0" * (stride - width)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 256)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + len(info) + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + table + rows


def icon_image_4bit(pixels):
    size = len(pixels)
    cache = {}
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor, mask = b"", b""
    for row in reversed(pixels):
        indices = [nearest(VGA16, colour, cache) if alpha >= 0.5 else 0 for colour, alpha in row]
        line = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        xor += line + b"\0" * (xor_stride - len(line))
        bits = bytearray(and_stride)
        for x, (_, alpha) in enumerate(row):
            if alpha < 0.5:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA16)
    return info + table + xor + mask


def icon_image_32bit(pixels):
    """Blue, green, red and alpha per pixel, with the mask the format still asks for."""
    size = len(pixels)
    and_stride = ((size + 31) // 32) * 4
    colour, mask = b"", b""
    for row in reversed(pixels):
        for (r, g, b), alpha in row:
            colour += bytes((b, g, r, int(alpha * 255 + 0.5)))
        bits = bytearray(and_stride)
        for x, (_, alpha) in enumerate(row):
            if alpha < 0.5:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0,
                       0, 0, 0)
    return info + colour + mask


def png(pixels):
    """An 8-bit RGBA PNG, as icons of 256 pixels are stored."""
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for (r, g, b), alpha in row
                                 for v in (r, g, b, int(alpha * 255 + 0.5)))
                   for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """images: (size, colour count, bits per pixel, data); a size of 256 is written as 0."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, colours, bits, image in images:
        side = size % 256
        entries += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(image),
                               offset + len(data))
        data += image
    return header + entries + data


def icon_images():
    """The four 16-colour images first, as the program has always had them, then the larger and
    the in-between sizes that displays of 125 to 200 % ask for."""
    images = [(size, 16, 4, icon_image_4bit(draw_icon(size))) for size in (48, 32, 24, 16)]
    images += [(size, 0, 32, icon_image_32bit(draw_icon(size))) for size in (64, 40, 20)]
    images.append((256, 0, 32, png(draw_icon(256))))
    return images


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, scale in PICTURE_SCALES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bmp_8bit(draw_picture(scale)))
    with open(os.path.join(folder, "kestrin.ico"), "wb") as f:
        f.write(ico(icon_images()))


if __name__ == "__main__":
    main()
