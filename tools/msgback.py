#!/usr/bin/env python3
"""Writes the demo's message back picture (content/demo/sprite/MsgBack.png).

The picture lies under the lower message window's frame, as wide as the
1280-pixel story screen: a dark shade whose opacity rises over its top 32
rows and then stays, so the scene darkens softly towards the text. The game
tints it with the window colour.

    tools/msgback.py [output.png]
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 1280, 232
RAMP = 32       # rows over which the shade fades in
OPACITY = 160   # the shade's alpha below the ramp
SHADE = (16, 20, 40)


def row(y):
    alpha = OPACITY if y >= RAMP else OPACITY * y // RAMP
    return b"\0" + bytes((*SHADE, alpha)) * WIDTH


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "content/demo/sprite/MsgBack.png"
    pixels = b"".join(row(y) for y in range(HEIGHT))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(pixels, 9))
           + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
