#!/usr/bin/env python3
"""Writes the demo's pop-up pictures into content/demo/bmp/battle/pop.png,
192 x 256:

  (0, 0)-(128, 256)    the exclamation mark over an enemy that notices the
                       player: a yellow bar and dot with a dark red rim
  (128, 0)-(192, 64)   an item's picture rising where it is picked up: a
                       gold gem with a light rim

Plain shapes, drawn here so the picture can be made again.

    tools/poppics.py [folder]
"""
import math
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def capsule(x, y, ax, ay, bx, by):
    """Distance from (x, y) to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))) if dx or dy else 0.0
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def picture():
    width, height = 192, 256
    px = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for y in range(height):
        for x in range(128):
            cx, cy = x + 0.5, y + 0.5
            # The bar narrows downwards; the dot sits below it.
            bar = capsule(cx, cy, 64, 30, 64, 160) - (26 - (cy - 30) * 0.06)
            dot = math.hypot(cx - 64, cy - 212) - 24
            d = min(bar, dot)
            if d < 6:
                fill = max(0.0, min(1.0, -d))
                rim = max(0.0, min(1.0, 6 - d))
                r = clamp(130 + 125 * fill)
                g = clamp(20 + 200 * fill)
                b = clamp(20 + 20 * fill)
                px[y][x] = (r, g, b, clamp(255 * rim))
    for y in range(64):
        for x in range(64):
            dx, dy = abs(x + 0.5 - 32), abs(y + 0.5 - 34)
            d = dx + dy * 1.2 - 26
            if d < 3:
                fill = max(0.0, min(1.0, -d))
                shine = max(0.0, 1.0 - math.hypot(x - 24, y - 22) / 18)
                px[y][x + 128] = (clamp(200 + 55 * shine), clamp(150 + 90 * shine * fill + 20 * (1 - fill)),
                                  clamp(30 + 200 * shine), clamp(255 * max(0.0, min(1.0, 3 - d))))
    return width, height, [bytes(v for p in row for v in p) for row in px]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "content", "demo", "bmp", "battle")
    width, height, rows = picture()
    write_png(os.path.join(folder, "pop.png"), width, height, rows)


if __name__ == "__main__":
    main()
