#!/usr/bin/env python3
"""Writes the demo's radar and full-screen overlay pictures into
content/demo/bmp/battle/:

  radar.png    64 x 64, four white 32 x 32 quarters: the ping ring, a disc,
               a diamond and a square (the radar tints them by marker kind)
  hole.png     64 x 64, white, clear inside a soft-edged disc (the scope's
               hole; the veil's colour tints it)
  alert.png    1280 x 720, a red glow along the screen's edges
  miasma.png   1280 x 720, a purple haze, thicker at the edges
  silence.png  1280 x 720, a grey-blue glow along the edges

Plain shapes, drawn here so the pictures can be made again.

    tools/overlaypics.py [folder]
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


def radar():
    px = [[(0, 0, 0, 0)] * 64 for _ in range(64)]
    for y in range(32):
        for x in range(32):
            dx, dy = x - 15.5, y - 15.5
            r = math.hypot(dx, dy)
            # Ping ring.
            ring = max(0.0, 1.0 - abs(r - 13.5) / 2.0)
            px[y][x] = (255, 255, 255, clamp(255 * ring))
            # Disc.
            px[y][x + 32] = (255, 255, 255, clamp(255 * max(0.0, min(1.0, 13.5 - r))))
            # Diamond.
            d = abs(dx) + abs(dy)
            px[y + 32][x] = (255, 255, 255, clamp(255 * max(0.0, min(1.0, 15.0 - d))))
            # Square.
            inside = max(abs(dx), abs(dy)) <= 11.5
            px[y + 32][x + 32] = (255, 255, 255, 255 if inside else 0)
    return [bytes(v for p in row for v in p) for row in px]


def hole():
    rows = []
    for y in range(64):
        row = []
        for x in range(64):
            r = math.hypot(x - 31.5, y - 31.5)
            a = clamp(255 * max(0.0, min(1.0, (r - 24.0) / 7.0)))
            row += [255, 255, 255, a]
        rows.append(bytes(row))
    return rows


def edge_glow(colour, width, base_alpha, edge_alpha):
    w, h = 1280, 720
    rows = []
    for y in range(h):
        dy = min(y, h - 1 - y)
        row = bytearray()
        for x in range(w):
            d = min(dy, x, w - 1 - x)
            t = max(0.0, 1.0 - d / width)
            a = clamp(base_alpha + (edge_alpha - base_alpha) * t * t)
            row += bytes((colour[0], colour[1], colour[2], a))
        rows.append(bytes(row))
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "content/demo/bmp/battle"
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "radar.png"), 64, 64, radar())
    write_png(os.path.join(out, "hole.png"), 64, 64, hole())
    write_png(os.path.join(out, "alert.png"), 1280, 720, edge_glow((220, 30, 30), 160.0, 0, 200))
    write_png(os.path.join(out, "miasma.png"), 1280, 720, edge_glow((110, 40, 130), 240.0, 70, 180))
    write_png(os.path.join(out, "silence.png"), 1280, 720, edge_glow((70, 90, 150), 140.0, 0, 170))


if __name__ == "__main__":
    main()
