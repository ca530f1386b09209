#!/usr/bin/env python3
"""Writes the demo's battle HUD pictures (content/demo/bmp/battle/hud.png).

One sheet holds every picture the heads-up display cuts out through the
image table (tables/btImage.txt names the rectangles): the player's and a
valet's panel frames, the MP, TP, floor and DP plates, the MP pips (empty
and full), the level label, the DP card with its nine segments (three per
card, one colour per card), the caption's icon, the poison's condition
icon and the two anger marks shown over actors, and the actor footers'
gauge frames and fills (five colours, normal and large). Plain shapes in the
demo's dark blue, drawn here so the sheet can be made again.

    tools/hudpics.py [output.png]
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 600, 160

# (left, top, right, bottom) on the sheet; keep in step with btImage.txt.
PLAYER_FRAME = (0, 0, 264, 40)
VALET_FRAME = (264, 0, 424, 26)
MP_PLATE = (0, 40, 240, 74)
TP_PLATE = (240, 40, 360, 72)
FLOOR_PLATE = (360, 40, 480, 72)
DP_PLATE = (0, 120, 140, 148)
PIP_EMPTY = (480, 40, 490, 50)
PIP_FULL = (490, 40, 500, 50)
LABEL = (480, 52, 500, 62)
ICON = (500, 40, 520, 60)
CARD = (0, 80, 22, 108)
SEGMENT_W, SEGMENT_H = 18, 8   # segments from x = 24 on, nine side by side
POISON_ICON = (520, 40, 540, 60)
ANGER = ((540, 40, 564, 64), (564, 40, 588, 64))

# The footer gauges, by image id order (1212 to 1216 and their large forms
# 1217 to 1221; fills 1222 to 1231): party leader, party, other, rank 8,
# ranks 9 to 11. Each row holds five pictures side by side.
FOOTER_FRAME_ROWS = ((200, 80, 64, 8), (200, 90, 80, 10))   # left, top, width, height
FOOTER_FILL_ROWS = ((200, 102, 62, 6), (200, 110, 78, 8))
FOOTER_FILLS = ((90, 220, 120, 255), (80, 200, 230, 255), (230, 220, 90, 255), (240, 150, 50, 255),
                (230, 70, 60, 255))

PANEL = (16, 24, 56, 220)
EDGE = (96, 120, 200, 255)


def blank():
    return [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]


def fill(px, rect, colour):
    l, t, r, b = rect
    for y in range(t, b):
        for x in range(l, r):
            px[y][x] = colour


def framed(px, rect, inner=PANEL, edge=EDGE):
    fill(px, rect, edge)
    l, t, r, b = rect
    fill(px, (l + 1, t + 1, r - 1, b - 1), inner)


def disc(px, rect, colour):
    l, t, r, b = rect
    cx, cy, rad = (l + r - 1) / 2, (t + b - 1) / 2, (r - l) / 2
    for y in range(t, b):
        for x in range(l, r):
            if (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad:
                px[y][x] = colour


def draw():
    px = blank()
    for rect in (PLAYER_FRAME, VALET_FRAME, MP_PLATE, TP_PLATE, FLOOR_PLATE, DP_PLATE):
        framed(px, rect)
    disc(px, PIP_EMPTY, (40, 48, 80, 255))
    disc(px, PIP_FULL, (80, 200, 255, 255))
    # The level label: a bright tag with a dark notch.
    framed(px, LABEL, inner=(200, 180, 80, 255), edge=(255, 240, 160, 255))
    fill(px, (LABEL[0] + 8, LABEL[1] + 2, LABEL[0] + 10, LABEL[3] - 2), (60, 40, 0, 255))
    # The caption icon: a lantern-coloured diamond.
    l, t, r, b = ICON
    for y in range(t, b):
        for x in range(l, r):
            if abs(x - (l + 9.5)) + abs(y - (t + 9.5)) <= 9:
                px[y][x] = (255, 200, 90, 255)
    # The poison's icon: a green bubble with a dark core.
    disc(px, POISON_ICON, (60, 200, 80, 255))
    l, t, r, b = POISON_ICON
    disc(px, (l + 6, t + 6, r - 6, b - 6), (20, 80, 30, 255))
    # The anger marks: four red bars around a gap, the second turned a little.
    for n, (l, t, r, b) in enumerate(ANGER):
        o = 2 * n
        for bar in ((l + 2 + o, t + 4, l + 9 + o, t + 8), (l + 15 - o, t + 4, l + 22 - o, t + 8),
                    (l + 2 + o, t + 16, l + 9 + o, t + 20), (l + 15 - o, t + 16, l + 22 - o, t + 20)):
            fill(px, bar, (230, 40, 40, 255))
    framed(px, CARD, inner=(30, 20, 40, 230), edge=(200, 160, 220, 255))
    colours = [(200, 60, 60, 255), (230, 150, 40, 255), (240, 230, 80, 255)]
    for j in range(9):
        x = 24 + j * SEGMENT_W
        fill(px, (x, 80, x + SEGMENT_W, 80 + SEGMENT_H), colours[j // 3])
    for left, top, w, h in FOOTER_FRAME_ROWS:
        for k in range(5):
            framed(px, (left + k * w, top, left + (k + 1) * w, top + h), inner=(10, 12, 30, 200),
                   edge=(220, 220, 230, 255))
    for left, top, w, h in FOOTER_FILL_ROWS:
        for k, colour in enumerate(FOOTER_FILLS):
            fill(px, (left + k * w, top, left + (k + 1) * w, top + h), colour)
    return px


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "content/demo/bmp/battle/hud.png"
    px = draw()
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in px)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
