#!/usr/bin/env python3
# make_seeds.py - write the fuzz targets' seed corpus (corpus/) from the
# card bitmaps in res/, the .res images and ZantBug.exe of a build and a few
# hand-made inputs, each a sound example of something the reader must
# handle.
#
#     python3 fuzz/make_seeds.py BUILD_DIR
#
# The corpus is committed; run this again only to change it.
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "native")


def write(kind, name, data):
    folder = os.path.join(here, "corpus", kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def dib(width, height, bpp, table, rows, compression=0, clr_used=None):
    """A packed DIB: BITMAPINFOHEADER, table (quads or masks), pixel bytes."""
    if clr_used is None:
        clr_used = len(table) if bpp <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression,
                         len(rows), 2835, 2835, clr_used, 0)
    return header + b"".join(struct.pack("<I", q) for q in table) + rows


def quad(r, g, b, reserved=0):
    return b | g << 8 | r << 16 | reserved << 24


def padded(row):
    return row + b"\0" * (-len(row) % 4)


# The real cards: the resource bytes are the .bmp files less their 14-byte
# file header.
for card in ("card-rsv00", "card-rsvff"):
    with open(os.path.join(root, "res", card + ".bmp"), "rb") as f:
        write("dib", card + ".dib", f.read()[14:])

# One sound DIB per kind the decoder tells apart, 5 x 3 so every row pads.
grey = [quad(0, 0, 0), quad(255, 255, 255), quad(255, 0, 0), quad(0, 255, 0),
        quad(0, 0, 255), quad(132, 132, 132)]
write("dib", "1bpp-white-first.dib",
      dib(9, 3, 1, [quad(255, 255, 255), quad(0, 0, 0, 0xFF)], padded(b"\xa5\x80") * 3))
write("dib", "1bpp-red-green.dib",
      dib(9, 3, 1, [quad(255, 0, 0), quad(0, 255, 0)], padded(b"\x0f\x00") * 3))
write("dib", "4bpp-topdown.dib",
      dib(5, -3, 4, grey, padded(b"\x01\x23\x40") * 3))
write("dib", "8bpp.dib", dib(5, 3, 8, grey, padded(bytes([0, 1, 2, 3, 5])) * 3))
write("dib", "16bpp-555.dib",
      dib(5, 3, 16, [], padded(struct.pack("<5H", 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x8000)) * 3))
write("dib", "16bpp-565-bitfields.dib",
      dib(5, 3, 16, [0xF800, 0x07E0, 0x001F],
          padded(struct.pack("<5H", 0xF800, 0x07E0, 0x001F, 0xFFFF, 0)) * 3, compression=3))
write("dib", "24bpp.dib", dib(5, 3, 24, [], padded(bytes(range(15))) * 3))
write("dib", "32bpp-bgr-bitfields.dib",
      dib(5, 3, 32, [0xFF, 0xFF00, 0xFF0000], bytes(range(60)), compression=3))


def res_entry(type_id, name_id, language, data):
    """One .res entry: header (ordinals or UTF-16 names) and padded data."""
    def ident(v):
        if isinstance(v, int):
            return struct.pack("<HH", 0xFFFF, v)
        return (v + "\0").encode("utf-16-le")
    ids = ident(type_id) + ident(name_id)
    ids += b"\0" * (-len(ids) % 4)
    header_size = 8 + len(ids) + 16
    header = struct.pack("<II", len(data), header_size) + ids + struct.pack("<IHHII", 0, 0x30, language, 0, 0)
    return header + data + b"\0" * (-len(data) % 4)


marker = res_entry(0, 0, 0, b"")
write("res", "names-and-languages.res",
      marker + res_entry("MYTYPE", "CARD", 0x0409, b"abc") + res_entry(10, 7, 0x0807, b"swiss")
      + res_entry(10, 7, 0, b"neutral") + res_entry(2, "Odd", 0, b""))
with open(os.path.join(here, "corpus", "dib", "8bpp.dib"), "rb") as f:
    write("res", "one-bitmap.res", marker + res_entry(2, 101, 0x0807, f.read()))
for built, name in (("zantbug.res", "zantbug.res"),
                    ("tests/kernel32/resources_test.res", "resources_test.res"),
                    ("tests/gdi32/load_bitmap_test.res", "load_bitmap_test.res")):
    with open(os.path.join(build, built), "rb") as f:
        write("res", name, f.read())

# Command lines: a Windows line up to the first NUL, an argv split at NULs.
for i, line in enumerate((b"zantbug", b"\"C:\\Program Files\\ZantBug.exe\" -x \"two words\"",
                          b"zantbug\t\ta \\\\\"b c\\\" d\\\\", b"./ZantBug\0--help\0two words\0\0\"q\"\0a\\\\",
                          b"/opt/Zant Bug/ZantBug\0x\\\"y\0\t")):
    write("cmdline", "line%d" % i, line)

# PE images: ZantBug.exe as built, and the same with a TLS directory (its
# callback list right after it) written into the slack of its headers.
with open(os.path.join(build, "win32-pe", "ZantBug.exe"), "rb") as f:
    exe = f.read()
write("pe", "ZantBug.exe", exe)
pe = struct.unpack_from("<I", exe, 0x3C)[0]
opt = pe + 24
base, entry = struct.unpack_from("<I", exe, opt + 28)[0], struct.unpack_from("<I", exe, opt + 16)[0]
tls = bytearray(exe)
struct.pack_into("<IIIIIIII", tls, 0x300, 0, 0, 0, base + 0x300 + 24, 0, 0, base + entry, 0)
struct.pack_into("<II", tls, opt + 96 + 8 * 9, 0x300, 24)
write("pe", "ZantBug-tls.exe", bytes(tls))

# Screenshots for zantbug-verdict: the client area as a correct platform and
# as one that counts the reserved byte draws it, cut small, scaled, on a
# larger picture; PNG written here, JPEG by ImageMagick's convert when it is
# installed.
import shutil
import subprocess
import zlib

with open(os.path.join(root, "res", "card-rsv00.bmp"), "rb") as f:
    bmp = f.read()[62:]
card = [[not (bmp[(95 - y) * 12 + x // 8] >> (7 - x % 8)) & 1 for x in range(71)] for y in range(96)]


def client(width, height, right_colour=False, scale=1):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            cx, cy = x // scale, y // scale
            rgb = b"\xff\xff\xff"
            for left, own in ((0, False), (100, right_colour)):
                if cy < 96 and left <= cx < left + 71:
                    ink = card[cy][cx - left]
                    rgb = (b"\0\0\0" if ink else b"\xff\xff\xff") if own else (b"\0\xff\0" if ink else b"\xff\0\0")
            row += rgb
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    width, height = len(rows[0]) // 3, len(rows)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def framed(rows, width, height, at_x, at_y):
    out = [bytearray(b"\x30\x60\x90" * width) for _ in range(height)]
    for y, r in enumerate(rows):
        out[at_y + y][at_x * 3:at_x * 3 + len(r)] = r
    return [bytes(r) for r in out]


seeds = {
    "client.png": client(234, 111),
    "client-counts.png": client(234, 111, right_colour=True),
    "client-120x60.png": client(120, 60),
    "client-200.png": client(468, 222, scale=2),
    "on-desktop.png": framed(client(234, 111, right_colour=True), 320, 180, 40, 50),
    "one-pixel.png": [b"\x80\x80\x80"],
}
for name, rows in seeds.items():
    write("verdict", name, png(rows))
if shutil.which("convert"):
    for name, quality in (("client", 75), ("client-counts", 90), ("on-desktop", 75)):
        path = os.path.join(here, "corpus", "verdict", name)
        subprocess.run(["convert", path + ".png", "-quality", str(quality), path + ".jpg"], check=True)

# ---- TAP, as zantbug-check --api reads it ---------------------------------------
# The first byte is the size of the pieces the target feeds it in.
tap_seeds = {
    "pass": b"TAP version 13\n1..3\nok 1 - resource 101\n# Bitmap 101 is a packed DIB.\n"
            b"ok 2 - resource 102\nok 3 - alike\n# The two drawings are the same.\n",
    "fault-crlf": b"TAP version 13\r\n1..2\r\nok 1 - format 101\r\nnot ok 2 - format 102\r\n"
                  b"# The right card was loaded as a colour bitmap.\r\n",
    "plan-at-end": b"ok 1\nnot ok 2 # TODO later\nok 3 # SKIP no bitmap\n  ---\n  at: 3\n  ...\n1..3\n# done\n",
    "broken": b"1..4\nok 1\nok 1\nok 3\n1..4\nTAP version 13\nok - a \\# b\n",
    "bail-out": b"1..5\nok 1\nBail out! no DIB section\nnot ok 2\n",
    "text": b"1..1\nnot ok 1 - \x1b[2J\xff\xc0\xaf\xe2\x80\xae\n# \xc2\x85\x00 and \x7f" + b"n" * 5000 + b"\n",
}
for i, (name, text) in enumerate(tap_seeds.items()):
    write("tap", name, bytes([i * 7 % 64]) + text)
