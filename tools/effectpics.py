#!/usr/bin/env python3
"""Writes placeholder effect textures for the names the effect recipes use.

Each is a 64 x 64 RGBA picture: a ring for the ring and circle names, a
square frame for the square names, a soft round glow for the others, tinted by a colour taken from the name so that
different textures tell apart on screen. A name whose picture is already in
the folder is left alone.

    tools/effectpics.py <folder>
"""
import os
import struct
import sys
import zlib

NAMES = [
    "blood_00", "bubble_00", "wind_00", "ice_00", "ice_01", "spark_ball", "stone_01", "circle_02",
    "circle_17", "circle_30", "hit1", "hit2", "heart_01", "s_spiderweb", "cross_01", "shine_00",
    "ring00", "s_ring0", "effect01", "ball_05", "Bubble_add", "mag_deff", "leaf00",
    "firefly", "blood_01", "fuda", "kyper0", "magic_01", "magic_02", "maple", "musical01", "sakura",
    "shikigami", "smoke", "spear_f", "spear_n", "sword_n",
    "circle_19", "beam_00", "beam_02",
    "wind_03",
    "square01", "square02", "square03", "yinyang",
    "ginkgo", "plume",
    "circle_10", "cutin", "cut007", "cut010", "cut020", "cutin12a", "cut090",
    "frypan",
    "par01",
    "galaxy01", "spear_p", "magic_00",
]
SIDE = 64


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def picture(name):
    h = zlib.crc32(name.encode())
    tint = (160 + (h & 0x5F), 160 + ((h >> 8) & 0x5F), 160 + ((h >> 16) & 0x5F))
    ring = "circle" in name or "ring" in name
    square = name.startswith("square")
    rows = []
    c = (SIDE - 1) / 2.0
    for y in range(SIDE):
        row = []
        for x in range(SIDE):
            d = (((x - c) ** 2 + (y - c) ** 2) ** 0.5) / c
            if square:
                a = max(0.0, 1.0 - abs(max(abs(x - c), abs(y - c)) / c - 0.8) / 0.15)
            elif ring:
                a = max(0.0, 1.0 - abs(d - 0.8) / 0.15)
            else:
                a = max(0.0, 1.0 - d) ** 1.5
            row += [tint[0], tint[1], tint[2], int(255 * min(1.0, a))]
        rows.append(row)
    return png(SIDE, SIDE, rows)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: effectpics.py <folder>\n")
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in NAMES:
        path = os.path.join(folder, name + ".png")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(picture(name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
