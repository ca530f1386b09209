#!/usr/bin/env python3
"""Writes the demo title's pictures into a content folder (bmp/title/).

- logo.png (600 x 120): the title's name in block letters on a dark plate;
- button.png (600 x 180): the two menu buttons in three looks stacked
  (normal, hovered, pressed, 60 pixels each): "NEW GAME" at x 0 and
  "CONTINUE" at x 300;
- gallery.png (240 x 360): four gallery cells of 120 x 90, a page's worth,
  over the same four lit for the hover look below them;
- shut.png (240 x 180): the cells of unseen entries, a locked grey;
- page.png (260 x 120): the page turner in three looks of 40 pixels;
- label.png (260 x 30): the gallery's label, "GALLERY" on nothing.

    tools/titlepics.py <content folder>
"""
import os
import struct
import sys
import zlib

# 5 x 7 block letters, one string of 35 cells a letter.
FONT = {
    "A": ".###.#...##...#######...##...##...#",
    "C": ".#####....#....#....#....#.....####",
    "E": "######....#....####.#....#....#####",
    "G": ".#####....#....#..###...##...#.####",
    "H": "#...##...##...#######...##...##...#",
    "I": "#####..#....#....#....#....#..#####",
    "L": "#....#....#....#....#....#....#####",
    "M": "#...###.###.#.##...##...##...##...#",
    "N": "#...###..##.#.##..###...##...##...#",
    "O": ".###.#...##...##...##...##...#.###.",
    "P": "####.#...##...#####.#....#....#....",
    "R": "####.#...##...#####.#.#..#..#.#...#",
    "S": ".#####....#.....###.....#....#####.",
    "T": "#####..#....#....#....#....#....#..",
    "U": "#...##...##...##...##...##...#.###.",
    "V": "#...##...##...##...#.#.#..#.#...#..",
    "W": "#...##...##...##.#.##.#.##.#.#.#.#.",
    "X": "#...#.#.#...#...#.#.#...##...##...#",
    "Y": "#...##...#.#.#...#....#....#....#..",
    " ": "." * 35,
}


def png(width, height, pixel):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = []
    for y in range(height):
        rows.append(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def lettered(text, scale, width, height):
    """The set cells of a centred text: a function of (x, y) in a width x height box."""
    text_w = len(text) * 6 * scale - scale
    text_h = 7 * scale
    left, top = (width - text_w) // 2, (height - text_h) // 2

    def inside(x, y):
        cx, cy = (x - left) // scale, (y - top) // scale
        if cx < 0 or cy < 0 or cy >= 7 or x < left:
            return False
        letter, column = divmod(cx, 6)
        if letter >= len(text) or column == 5:
            return False
        return FONT[text[letter]][cy * 5 + column] == "#"
    return inside


def plate(x, y, w, h, fill, edge, ink, text_at):
    if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
        return edge + (255,)
    if text_at(x, y):
        return ink + (255,)
    return fill + (255,)


def logo():
    text = lettered("TRELVASH", 8, 600, 120)
    return png(600, 120, lambda x, y: plate(x, y, 600, 120, (24, 30, 64), (200, 170, 80), (240, 220, 150), text))


def buttons():
    labels = [lettered(word, 4, 300, 60) for word in ("NEW GAME", "CONTINUE")]
    looks = [((40, 48, 90), (120, 130, 180), (220, 224, 240)),
             ((70, 84, 150), (200, 210, 255), (255, 255, 255)),
             ((20, 24, 50), (240, 200, 90), (240, 200, 90))]

    def pixel(x, y):
        fill, edge, ink = looks[y // 60]
        text = labels[x // 300]
        return plate(x % 300, y % 60, 300, 60, fill, edge, ink, text)
    return png(600, 180, pixel)


def gallery():
    def pixel(x, y):
        lit = y >= 180
        cx, cy = x % 120, y % 90
        n = (x // 120) + 2 * ((y % 180) // 90)
        hue = [(180, 80, 60), (60, 150, 90), (70, 90, 190), (170, 150, 60)][n]
        fill = tuple(min(255, c + 60) for c in hue) if lit else hue
        edge = (255, 255, 255) if lit else (30, 30, 40)
        hill = cy > 60 - (cx - 60) ** 2 // 120
        return plate(cx, cy, 120, 90, tuple(c // 2 for c in fill) if hill else fill, edge, fill,
                     lambda a, b: False)
    return png(240, 360, pixel)


def shut():
    lock = lambda x, y: 50 <= x < 70 and 38 <= y < 56 or (52 <= x < 68 and 28 <= y < 38 and not 56 <= x < 64)
    return png(240, 180, lambda x, y: plate(x % 120, y % 90, 120, 90, (60, 60, 66), (30, 30, 36), (120, 120, 130), lock))


def page():
    text = lettered("NEXT PAGE", 3, 260, 40)
    looks = [((40, 48, 90), (120, 130, 180)), ((70, 84, 150), (200, 210, 255)), ((20, 24, 50), (240, 200, 90))]

    def pixel(x, y):
        fill, edge = looks[y // 40]
        return plate(x, y % 40, 260, 40, fill, edge, (230, 230, 240), text)
    return png(260, 120, pixel)


def label():
    text = lettered("GALLERY", 3, 260, 30)
    return png(260, 30, lambda x, y: (200, 170, 80, 255) if text(x, y) else (0, 0, 0, 0))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "content/demo"
    folder = os.path.join(root, "bmp", "title")
    for name, make in (("logo", logo), ("button", buttons), ("gallery", gallery), ("shut", shut), ("page", page),
                       ("label", label)):
        write(os.path.join(folder, name + ".png"), make())


if __name__ == "__main__":
    main()
