#!/usr/bin/env python3
"""Writes the save and load menus' pictures of the demo into a content folder.

- bmp/save.png and bmp/load.png: the headings (160 x 48), a bar with a
  floppy-like block and three stripes, blue for saving and red for loading;
- bmp/new.png and bmp/quick.png: the cell labels (48 x 16), a yellow tag
  that reads NEW and a green one that reads QUICK (the quick save's slot);
- bmp/bin.png: the waste bin of dragging (48 x 56), a grey tub with a lid;
- bmp/thumbnail_empty.png: the thumbnail of a cell without one (160 x 90),
  dark grey with a lighter frame.

    tools/menupics.py <content folder>
"""
import os
import struct
import sys
import zlib


def png(width, height, pixel):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = []
    for y in range(height):
        rows.append(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def heading(colour):
    def pixel(x, y):
        if 6 <= x < 42 and 6 <= y < 42:
            inner = 14 <= x < 34 and 6 <= y < 18
            return (230, 230, 230, 255) if inner else (*colour, 255)
        if 52 <= x < 156 and y in range(10, 14) or 52 <= x < 140 and y in range(22, 26) or \
                52 <= x < 120 and y in range(34, 38):
            return (*colour, 255)
        return (0, 0, 0, 0)
    return pixel


# The tags' letters, five pixels wide and seven high.
LETTERS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
}


def tag(colour, word):
    width = len(word) * 6 - 1
    left, top = (48 - width) // 2, 4

    def lettered(x, y):
        column, row = x - left, y - top
        if not (0 <= column < width and 0 <= row < 7) or column % 6 == 5:
            return False
        return LETTERS[word[column // 6]][row][column % 6] == "1"

    def pixel(x, y):
        if lettered(x, y):
            return (24, 24, 24, 255)
        if 1 <= y < 15 and 1 <= x < 47:
            return (*colour, 230)
        return (0, 0, 0, 0)
    return pixel


def waste_bin(x, y):
    if 4 <= x < 44 and 4 <= y < 10:
        return (150, 150, 150, 255)  # the lid
    if 20 <= x < 28 and 0 <= y < 4:
        return (150, 150, 150, 255)  # its handle
    if 10 <= y < 56:
        half = 18 - (y - 10) // 8
        if abs(x - 24) < half:
            ridge = (x - 24) % 8 == 0
            return (110, 110, 110, 255) if ridge else (130, 130, 130, 255)
    return (0, 0, 0, 0)


def empty_thumbnail(x, y):
    edge = x < 2 or y < 2 or x >= 158 or y >= 88
    return (90, 90, 100, 255) if edge else (40, 40, 48, 255)


def main():
    root = sys.argv[1]
    folder = os.path.join(root, "bmp")
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "save.png": (160, 48, heading((70, 120, 220))),
        "load.png": (160, 48, heading((220, 90, 90))),
        "new.png": (48, 16, tag((240, 220, 60), "NEW")),
        "quick.png": (48, 16, tag((90, 210, 120), "QUICK")),
        "bin.png": (48, 56, waste_bin),
        "thumbnail_empty.png": (160, 90, empty_thumbnail),
    }
    for name, (width, height, pixel) in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(png(width, height, pixel))


if __name__ == "__main__":
    main()
