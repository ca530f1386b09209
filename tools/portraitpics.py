#!/usr/bin/env python3
"""Writes the demo's HUD portraits into content/demo/bmp/battle/: the small
faces the player's and the valets' panels show at their top left corner,
named by the figure number of the unit's actor record (ch001 the traveller,
ch050 the slime valet, ch051 the stone imp, ch052 the moss sprite), 16 x 16
with a clear rim so that the panel's frame shows around them.

Each face is a grid of letters, one a pixel, read through a palette; plain
shapes, drawn here so the pictures can be made again.

    tools/portraitpics.py [folder]
"""
import os
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)
PALETTE = {
    ".": CLEAR,
    "k": (24, 20, 28, 255),     # outline and eyes
    "s": (238, 206, 170, 255),  # skin
    "p": (226, 150, 150, 255),  # cheeks
    "h": (112, 72, 40, 255),    # hair
    "g": (74, 104, 64, 255),    # hood
    "b": (70, 110, 200, 255),   # collar
    "l": (120, 210, 160, 255),  # slime
    "w": (240, 250, 245, 255),  # shine
    "r": (140, 140, 150, 255),  # stone
    "d": (96, 96, 108, 255),    # stone shade
    "y": (250, 210, 80, 255),   # imp's eyes
    "m": (90, 170, 80, 255),    # moss
    "n": (50, 120, 60, 255),    # moss shade
}

FACES = {
    "ch001": [
        "................",
        ".....gggggg.....",
        "....gggggggg....",
        "...gghhhhhhgg...",
        "...ghhhhhhhhg...",
        "...gssssssssg...",
        "...gsksssksg....",
        "...gsksssksg....",
        "...gpssssspg....",
        "...gsssksssg....",
        "....gsssssg.....",
        "....ggsssgg.....",
        "...gggbbbggg....",
        "..ggggbbbgggg...",
        "..ggggggggggg...",
        "................",
    ],
    "ch050": [
        "................",
        "................",
        "................",
        ".......kk.......",
        "......klll......",
        ".....kllwlk.....",
        "....kllwllllk...",
        "...klllllllllk..",
        "...kllkllllkllk.",
        "..kllkkllllkkllk",
        "..klllllllllllk.",
        "..kllllkkkllllk.",
        "..klllllllllllk.",
        "...kkkkkkkkkkk..",
        "................",
        "................",
    ],
    "ch051": [
        "................",
        "...k........k...",
        "...kk......kk...",
        "....kdkkkkdk....",
        "....krrrrrrk....",
        "...krrrrrrrrk...",
        "...kryrrrryrk...",
        "...krkyrrykrk...",
        "...krrrrrrrrk...",
        "...krrdrrdrrk...",
        "...krrrkkrrrk...",
        "....krrrrrrk....",
        "....kdrrrrdk....",
        ".....kkkkkk.....",
        "................",
        "................",
    ],
    "ch052": [
        "................",
        "......n..n......",
        ".....nmnnmn.....",
        "....nmmmmmmn....",
        "...nmmmmmmmmn...",
        "...nmsssssmmn...",
        "...nsksssksmn...",
        "...nsksssksmn...",
        "...nspsssspmn...",
        "...nssskkssmn...",
        "....nssssssn....",
        ".....nmmmmn.....",
        "....nmnmmnmn....",
        "....n.n..n.n....",
        "................",
        "................",
    ],
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for letter in row for c in PALETTE[letter]) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "content", "demo", "bmp", "battle")
    for name, rows in FACES.items():
        assert len(rows) == 16 and all(len(r) == 16 for r in rows), name
        write_png(os.path.join(folder, name + ".png"), rows)


if __name__ == "__main__":
    main()
