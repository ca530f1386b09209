#!/usr/bin/env python3
"""Writes the demo's battle figures into <stage>/sprite/UNIT/: for each unit
figure CH<number> a sheet CH<number>.png and its sprite file CH<number>.spr
(the description is written beside it and handed to sprwrite, then removed);
and, for the stone imp's jointed figure, its sheet in
<stage>/articulated/img/CH051/ and its animation packs beside the demo's.

Unit figures have their motions in the five direction variants _00 (seen
from behind) to _04 (facing the viewer), the side views facing right (the
figure engine mirrors them for the other side):

    STAND   two frames, a slow breath (STAND_1 as well: the front view,
            which the puppets shown outside the floor stand in)
    RUN     three frames, the walk
    DAMAGE  one frame, knocked back and flashing
    DEAD    two frames, falling and lying
    ATTACK0 to ATTACK2  three frames, the wind-up, the blow and the recovery

Floor objects (the stairs, the pressure plate, the item kinds, the lantern
stone, the stop marker) have one view and a STAND motion, as has the item
figure <stage>/sprite/BATTLE/ITEM (an item in flight, a bundle).

Each frame is a 24 x 24 cell standing on its bottom centre. The figures are
plain shapes with a dark outline, drawn here so that they can be made again.
On the sheet every cell has a transparent gutter of GUTTER pixels on each
side: a figure drawn scaled samples the sheet between texels, and without the
gutter its edge would pick up the neighbouring cell's pixels.

    tools/unitpics.py <stage folder> <sprwrite>
"""
import math
import os
import re
import struct
import subprocess
import sys
import zlib

CELL = 24
GUTTER = 2
PITCH = CELL + 2 * GUTTER
OUTLINE = (20, 16, 24, 255)


# ---------------------------------------------------------------- canvas

class Cell:
    def __init__(self):
        self.px = [[None] * CELL for _ in range(CELL)]

    def put(self, x, y, colour):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < CELL and 0 <= y < CELL:
            self.px[y][x] = colour

    def ellipse(self, cx, cy, rx, ry, colour):
        if rx <= 0 or ry <= 0:
            return
        for y in range(CELL):
            for x in range(CELL):
                dx, dy = (x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry
                if dx * dx + dy * dy <= 1.0:
                    self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, int(y0)), min(CELL, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(CELL, int(math.ceil(x1)))):
                self.px[y][x] = colour

    def polygon(self, points, colour):
        for y in range(CELL):
            for x in range(CELL):
                if inside(points, x + 0.5, y + 0.5):
                    self.px[y][x] = colour

    def outlined(self):
        out = Cell()
        for y in range(CELL):
            for x in range(CELL):
                if self.px[y][x] is not None:
                    out.px[y][x] = self.px[y][x]
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < CELL and 0 <= ny < CELL and self.px[ny][nx] is not None:
                        out.px[y][x] = OUTLINE
                        break
        return out

    def tinted(self, colour, amount):
        out = Cell()
        for y in range(CELL):
            for x in range(CELL):
                c = self.px[y][x]
                if c is not None:
                    out.px[y][x] = tuple(int(c[i] + (colour[i] - c[i]) * amount) for i in range(3)) + (c[3],)
        return out

    def faded(self, alpha):
        out = Cell()
        for y in range(CELL):
            for x in range(CELL):
                c = self.px[y][x]
                if c is not None:
                    out.px[y][x] = c[:3] + (int(c[3] * alpha),)
        return out


def inside(points, x, y):
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def shade(colour, factor):
    return tuple(max(0, min(255, int(c * factor))) for c in colour[:3]) + (255,)


# ---------------------------------------------------------------- poses

class Pose:
    """Where a frame stands: a lift, a lean, the step of the legs, a reach
    forward, a knock back, how far the figure has fallen (0 to 1)."""

    def __init__(self, lift=0.0, step=0, reach=0.0, knock=0.0, fall=0.0, wings=0.0):
        self.lift, self.step, self.reach, self.knock, self.fall, self.wings = lift, step, reach, knock, fall, wings


FRAMES = [
    ("STAND", [Pose(), Pose(lift=1)], 300, True),
    ("RUN", [Pose(lift=1, step=1, wings=1), Pose(step=0, wings=0), Pose(lift=1, step=-1, wings=-1)], 100, True),
    ("DAMAGE", [Pose(knock=2)], 150, True),
    ("DEAD", [Pose(fall=0.5), Pose(fall=1.0)], 200, True),
    ("ATTACK", [Pose(reach=-1.5, lift=1), Pose(reach=3.5, step=1), Pose(reach=1)], 90, True),
]
ATTACKS = ["ATTACK0", "ATTACK1", "ATTACK2"]

# A view: how far the face turns to the right (0 behind, 1 the side) and
# whether the face shows.
VIEWS = [(0.0, False), (0.6, False), (1.0, True), (0.6, True), (0.0, True)]


def facing(view):
    turn, front = VIEWS[view]
    return turn, front


# ---------------------------------------------------------------- figures

def person(cell, view, pose, look):
    turn, front = facing(view)
    fall = pose.fall
    base = 23 - pose.lift * 0.0
    dx = pose.reach * turn - pose.knock * turn
    if fall >= 1.0:
        # lying on the floor, seen from above
        cell.ellipse(12, 20, 9, 3, look["coat"])
        cell.ellipse(4 + 16 * (turn > 0.5), 19, 3, 3, look["skin"])
        cell.ellipse(4 + 16 * (turn > 0.5), 18, 3, 2, look["hair"])
        return
    sink = fall * 6
    top = 4 + sink - pose.lift
    # legs
    legs = look.get("legs", shade(look["coat"], 0.6))
    spread = pose.step * 2
    cell.rect(9 + dx - spread * turn, 17 + sink / 2 - pose.lift, 11 + dx - spread * turn, base, legs)
    cell.rect(13 + dx + spread * turn, 17 + sink / 2 - pose.lift, 15 + dx + spread * turn, base, legs)
    # body
    cell.polygon([(7 + dx, 19 + sink / 2 - pose.lift), (17 + dx, 19 + sink / 2 - pose.lift),
                  (15 + dx, top + 7), (9 + dx, top + 7)], look["coat"])
    if "belt" in look:
        cell.rect(8 + dx, 16 + sink / 2 - pose.lift, 16 + dx, 17 + sink / 2 - pose.lift, look["belt"])
    # arm: forward with the reach
    arm = look.get("arm", look["skin"])
    ax = 12 + dx + (4 + pose.reach) * turn + (-5 if turn < 0.3 else 0)
    cell.ellipse(ax + (5 if turn < 0.3 else 0), top + 10, 1.6, 3, arm)
    if turn < 0.3:
        cell.ellipse(ax, top + 10, 1.6, 3, arm)
    if pose.reach > 2 and "weapon" in look:
        cell.rect(ax + 1, top + 8, ax + 6, top + 9.4, look["weapon"])
    # head
    hx = 12 + dx + turn * 1.5
    cell.ellipse(hx, top + 3.5, 4.2, 4.2, look["skin"])
    hair = look["hair"]
    if front:
        cell.ellipse(hx - turn * 1.5, top + 1.5, 4.4, 2.6, hair)
        ex = hx + turn * 2.0
        if turn < 0.9:
            cell.put(ex - 1.6, top + 4, OUTLINE)
        cell.put(ex + 1.6 - (0.8 if turn >= 0.9 else 0), top + 4, OUTLINE)
    else:
        cell.ellipse(hx - turn * 0.8, top + 3, 4.3, 3.9, hair)
    if "hood" in look:
        cell.ellipse(hx - turn * 0.8, top + 0.6, 4.6, 2.0, look["hood"])
    if "horns" in look:
        cell.polygon([(hx - 4, top + 1), (hx - 2, top + 1), (hx - 4, top - 3)], look["horns"])
        cell.polygon([(hx + 2, top + 1), (hx + 4, top + 1), (hx + 4, top - 3)], look["horns"])


def slime(cell, view, pose, look):
    turn, front = facing(view)
    size = look.get("size", 1.0)
    dx = pose.reach * turn * 1.2 - pose.knock * turn
    if pose.fall >= 1.0:
        cell.ellipse(12, 21, 9 * size, 2.5, shade(look["body"], 0.8))
        return
    squash = 1.0 - pose.fall * 0.5 + pose.lift * 0.08 - (0.12 if pose.step == 0 and pose.wings == 0 and
                                                          pose.reach == 0 and pose.fall == 0 else 0)
    if pose.reach > 2:
        squash = 1.15
    rx = 8.0 * size / max(0.7, squash) ** 0.5
    ry = 7.0 * size * squash
    cy = 23 - ry - pose.lift * 0.5
    cell.ellipse(12 + dx, cy + 1, rx, ry, look["body"])
    cell.rect(12 + dx - rx + 1, 21, 12 + dx + rx - 1, 23, look["body"])
    cell.ellipse(12 + dx - rx * 0.35, cy - ry * 0.35, rx * 0.28, ry * 0.22, look["shine"])
    if front:
        ex = 12 + dx + turn * 3
        eye = 0.0 if pose.knock else 1.0
        if turn < 0.9:
            cell.rect(ex - 3, cy - eye, ex - 2, cy + 1, OUTLINE)
        cell.rect(ex + 2 - turn * 1.5, cy - eye, ex + 3 - turn * 1.5, cy + 1, OUTLINE)
    if "leaf" in look:
        cell.polygon([(12 + dx, cy - ry + 1), (9 + dx, cy - ry - 4), (13 + dx, cy - ry - 2)], look["leaf"])
        cell.polygon([(12 + dx, cy - ry + 1), (16 + dx, cy - ry - 4), (14 + dx, cy - ry - 1)], look["leaf"])


def bat(cell, view, pose, look):
    turn, front = facing(view)
    dx = pose.reach * turn - pose.knock * turn
    if pose.fall >= 1.0:
        cell.ellipse(12, 21, 4, 2.5, look["body"])
        cell.polygon([(8, 21), (2, 23), (6, 19)], look["wing"])
        cell.polygon([(16, 21), (22, 23), (18, 19)], look["wing"])
        return
    cy = 10 + pose.fall * 8 - pose.lift
    flap = pose.wings * 3
    span = 9 - turn * 4
    cell.polygon([(12 + dx, cy), (12 + dx - span, cy - 4 - flap), (12 + dx - span + 2, cy + 3),
                  (12 + dx - 3, cy + 2)], look["wing"])
    cell.polygon([(12 + dx, cy), (12 + dx + span, cy - 4 - flap), (12 + dx + span - 2, cy + 3),
                  (12 + dx + 3, cy + 2)], look["wing"])
    cell.ellipse(12 + dx, cy + 1, 3.5, 4, look["body"])
    cell.polygon([(9 + dx, cy - 2), (10 + dx, cy - 6), (11 + dx, cy - 2)], look["body"])
    cell.polygon([(13 + dx, cy - 2), (14 + dx, cy - 6), (15 + dx, cy - 2)], look["body"])
    if front:
        eyes = look.get("eyes", (250, 80, 60, 255))
        if look.get("dozing"):
            eyes = OUTLINE
        ex = 12 + dx + turn * 1.5
        if turn < 0.9:
            cell.put(ex - 1.5, cy, eyes)
        cell.put(ex + 1.5, cy, eyes)
    # a shadow of where it hovers
    cell.ellipse(12 + dx, 22.5, 3, 1, (0, 0, 0, 90))


def bomb(cell, view, pose, look):
    turn, front = facing(view)
    dx = pose.reach * turn - pose.knock * turn
    r = 6.5 + (1.0 if pose.reach > 2 else 0.0) - pose.fall * 2
    cy = 23 - r - pose.lift * 0.5
    cell.ellipse(12 + dx, cy, r, r, look["body"])
    cell.ellipse(10 + dx, cy - 2.5, 1.6, 1.3, (150, 150, 170, 255))
    cell.rect(11 + dx, cy - r - 2, 13 + dx, cy - r + 1, (120, 100, 70, 255))
    if pose.fall < 1.0:
        cell.ellipse(13 + dx, cy - r - 3, 1.4 + pose.lift * 0.5, 1.4, (255, 200, 60, 255))
    if front:
        ex = 12 + dx + turn * 2
        cell.put(ex - 2, cy, (240, 240, 240, 255))
        cell.put(ex + 2, cy, (240, 240, 240, 255))


def rock(cell, view, pose, look):
    turn, front = facing(view)
    dx = pose.reach * turn - pose.knock * turn
    sink = pose.fall * 8
    top = 6 + sink - pose.lift
    cell.polygon([(3 + dx, 23), (21 + dx, 23), (19 + dx, top + 3), (14 + dx, top), (6 + dx, top + 2)], look["body"])
    cell.polygon([(6 + dx, 23), (12 + dx, 23), (9 + dx, top + 6)], shade(look["body"], 0.8))
    if front and pose.fall < 1.0:
        ex = 12 + dx + turn * 3
        cell.rect(ex - 3, top + 6, ex - 1, top + 7, (250, 210, 80, 255))
        cell.rect(ex + 1, top + 6, ex + 3, top + 7, (250, 210, 80, 255))


UNITS = {
    # the traveller, Hina: a green hood over brown hair, a blue tunic, a knife
    1: (person, {"skin": (238, 206, 170, 255), "hair": (112, 72, 40, 255), "hood": (74, 124, 64, 255),
                 "coat": (70, 110, 200, 255), "belt": (120, 80, 40, 255), "legs": (60, 50, 60, 255),
                 "weapon": (220, 224, 235, 255)}),
    # the valets: the slime pup, the stone imp, the moss sprite
    50: (slime, {"body": (120, 210, 160, 255), "shine": (240, 250, 245, 255), "size": 0.8}),
    51: (person, {"skin": (150, 150, 160, 255), "hair": (110, 110, 122, 255), "coat": (120, 120, 134, 255),
                  "horns": (90, 86, 96, 255), "arm": (140, 140, 152, 255)}),
    52: (slime, {"body": (90, 170, 80, 255), "shine": (190, 230, 160, 255), "size": 0.7,
                 "leaf": (50, 120, 60, 255)}),
    # the enemies
    100: (slime, {"body": (70, 150, 230, 255), "shine": (220, 240, 255, 255)}),
    101: (rock, {"body": (130, 116, 100, 255)}),
    103: (person, {"skin": (150, 150, 160, 255), "hair": (110, 110, 122, 255), "coat": (120, 120, 134, 255),
                   "horns": (90, 86, 96, 255), "arm": (140, 140, 152, 255)}),
    104: (bat, {"body": (90, 70, 110, 255), "wing": (60, 44, 80, 255)}),
    116: (person, {"skin": (238, 206, 170, 255), "hair": (40, 36, 36, 255), "coat": (150, 60, 50, 255),
                   "belt": (60, 50, 40, 255), "weapon": (40, 40, 44, 255)}),
    119: (person, {"skin": (210, 80, 70, 255), "hair": (120, 30, 30, 255), "coat": (160, 50, 50, 255),
                   "horns": (60, 30, 30, 255), "arm": (210, 80, 70, 255), "weapon": (250, 200, 80, 255)}),
    121: (person, {"skin": (238, 206, 170, 255), "hair": (200, 200, 210, 255), "hood": (110, 60, 150, 255),
                   "coat": (110, 60, 150, 255), "weapon": (200, 170, 90, 255)}),
    122: (person, {"skin": (238, 206, 170, 255), "hair": (40, 40, 40, 255), "hood": (60, 60, 66, 255),
                   "coat": (70, 70, 78, 255), "weapon": (200, 200, 210, 255)}),
    216: (bomb, {"body": (40, 40, 48, 255)}),
    219: (bat, {"body": (110, 90, 70, 255), "wing": (80, 64, 50, 255), "dozing": True}),
    319: (person, {"skin": (238, 206, 170, 255), "hair": (230, 230, 240, 255), "hood": (40, 70, 140, 255),
                   "coat": (40, 70, 140, 255), "weapon": (150, 200, 250, 255)}),
}


# ---------------------------------------------------------------- objects

def stairs(cell):
    # steps going down into the floor, seen from above and in front
    cell.rect(2, 8, 22, 23, (40, 36, 44, 255))
    for i, y in enumerate(range(9, 23, 3)):
        tone = 200 - i * 30
        cell.rect(3 + i, y, 21 - i, y + 2, (tone, tone - 10, tone - 30, 255))
    cell.rect(2, 7, 22, 8, (230, 210, 160, 255))


def plate(cell):
    cell.polygon([(2, 19), (12, 14), (22, 19), (12, 24)], (150, 140, 120, 255))
    cell.polygon([(5, 19), (12, 15.5), (19, 19), (12, 22.5)], (190, 80, 60, 255))
    cell.ellipse(12, 19, 2, 1.2, (240, 220, 120, 255))


def coat(cell):
    cell.polygon([(6, 11), (9, 9), (15, 9), (18, 11), (20, 16), (17, 17), (16, 14), (16, 23), (8, 23), (8, 14),
                  (7, 17), (4, 16)], (200, 120, 60, 255))
    cell.rect(11, 9, 13, 23, (150, 80, 40, 255))


def ring(cell):
    cell.ellipse(12, 18, 5, 4, (230, 190, 60, 255))
    cell.ellipse(12, 18, 3, 2, None)
    cell.ellipse(12, 13.5, 2, 2, (120, 200, 250, 255))


def coin(cell):
    cell.ellipse(12, 18, 5, 5, (230, 190, 60, 255))
    cell.ellipse(12, 18, 3, 3, (250, 220, 110, 255))
    cell.rect(11.5, 16, 12.5, 20, (190, 150, 40, 255))


def pouch(cell):
    cell.ellipse(12, 18, 6, 5, (150, 110, 70, 255))
    cell.polygon([(9, 13), (15, 13), (13, 11), (11, 11)], (150, 110, 70, 255))
    cell.rect(9, 13, 15, 14, (90, 60, 40, 255))


def scroll(cell):
    cell.rect(6, 12, 18, 22, (240, 230, 200, 255))
    cell.ellipse(6, 17, 2, 5, (210, 190, 150, 255))
    cell.ellipse(18, 17, 2, 5, (210, 190, 150, 255))
    cell.rect(9, 15, 15, 16, (120, 90, 60, 255))
    cell.rect(9, 18, 14, 19, (120, 90, 60, 255))


def stone(cell):
    cell.ellipse(12, 19, 5, 3.5, (150, 150, 160, 255))
    cell.ellipse(10.5, 18, 1.5, 1, (200, 200, 210, 255))


def lantern_stone(cell):
    cell.ellipse(12, 20, 8, 3, (110, 110, 120, 255))
    cell.ellipse(12, 18.5, 6, 2, (250, 220, 120, 255))


def stop_marker(cell):
    cell.rect(11, 8, 13, 23, (120, 100, 80, 255))
    cell.polygon([(6, 8), (18, 8), (18, 13), (6, 13)], (200, 60, 50, 255))


OBJECTS = {
    900: stairs,        # the stairs, btUnit 0x1000A01
    901: plate,         # the pressure plates and traps of kind 4
    902: lantern_stone,  # the lantern stone 1014
    903: stop_marker,   # the stop object of kind 12
    930: coat,          # armour, class 0x21000030
    940: ring,          # accessories, class 0x21000040
    950: coin,          # the special items, class 0x21000050
    960: pouch,         # goods, class 0x21000060
    961: scroll,        # goods that are used, class 0x21000061
    962: stone,         # things thrown, class 0x21000062
}


# ---------------------------------------------------------------- output

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, cells, columns):
    rows_of_cells = (len(cells) + columns - 1) // columns
    width, height = columns * PITCH, rows_of_cells * PITCH
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            index = (y // PITCH) * columns + x // PITCH
            cx, cy = x % PITCH - GUTTER, y % PITCH - GUTTER
            inside_cell = index < len(cells) and 0 <= cx < CELL and 0 <= cy < CELL
            c = cells[index].px[cy][cx] if inside_cell else None
            raw.extend(c if c is not None else (0, 0, 0, 0))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def unit_cells(draw, look):
    cells, animations = [], []
    for view in range(5):
        for name, poses, step, _ in FRAMES:
            first = len(cells)
            for pose in poses:
                cell = Cell()
                draw(cell, view, pose, look)
                cell = cell.outlined()
                if name == "DAMAGE":
                    cell = cell.tinted((255, 255, 255), 0.45)
                if name == "DEAD" and pose.fall >= 1.0:
                    cell = cell.faded(0.8)
                cells.append(cell)
            frames = "p%d" % first if len(poses) == 1 else "p%d-%d" % (first, len(cells) - 1)
            names = ATTACKS if name == "ATTACK" else [name]
            for motion in names:
                animations.append("animation %s_%02d s%d%s" % (motion, view, step, frames))
            if name == "STAND" and view == 4:
                # the figure shown standing outside the floor (the valets' puppets)
                animations.append("animation STAND_1 s%d%s" % (step, frames))
    return cells, animations


def write_figure(folder, sprwrite, name, cells, animations, comment):
    columns = min(len(cells), 11)
    write_png(os.path.join(folder, name + ".png"), cells, columns)
    lines = ["# " + comment, "magic SPA4", "texture %s.png 0" % name]
    for i in range(len(cells)):
        x, y = (i % columns) * PITCH + GUTTER, (i // columns) * PITCH + GUTTER
        lines.append("cell 0 %d %d %d %d %d -12 -24" % (i, x, y, CELL, CELL))
    lines.extend(animations)
    description = os.path.join(folder, name + ".txt")
    with open(description, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run([sprwrite, description, os.path.join(folder, name + ".spr")], check=True)
    os.remove(description)


# ---------------------------------------------------------------- jointed figure

# The stone imp's jointed figure (articulated/UNIT/CH051.srpj) takes the
# cells of the demo cell map (articulated/demo.srcm: the body and the head
# 64 x 64, the arms and the legs 32 x 64 on a 128 x 128 sheet) from a sheet
# of its own, drawn here in the valet's colours: a stone-grey coat, a horned
# head with yellow eyes, grey arms and darker legs.
IMP_SHEET = 128
IMP = {"skin": (150, 150, 160, 255), "coat": (120, 120, 134, 255), "horns": (90, 86, 96, 255),
       "arm": (140, 140, 152, 255), "legs": (96, 94, 108, 255), "eyes": (250, 210, 80, 255)}


def imp_sheet():
    px = [[None] * IMP_SHEET for _ in range(IMP_SHEET)]

    def fill(x0, y0, x1, y1, test, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if test(x + 0.5, y + 0.5):
                    px[y][x] = colour

    def ellipse(cx, cy, rx, ry):
        return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0

    def box(x0, y0, x1, y1):
        return lambda x, y: x0 <= x < x1 and y0 <= y < y1

    # The body (0, 0): the coat, wider at the shoulders, with a belt.
    fill(0, 0, 64, 64, lambda x, y: inside([(12, 2), (52, 2), (46, 62), (18, 62)], x, y), IMP["coat"])
    fill(0, 0, 64, 64, lambda x, y: inside([(14, 2), (26, 2), (24, 62), (18, 62)], x, y), shade(IMP["coat"], 0.85))
    fill(0, 0, 64, 64, box(16, 40, 48, 46), shade(IMP["horns"], 0.8))
    # The head (64, 0): a round grey head under two horns, its eyes yellow.
    fill(64, 0, 128, 64, ellipse(96, 38, 20, 22), IMP["skin"])
    fill(64, 0, 128, 64, lambda x, y: inside([(78, 26), (84, 2), (90, 22)], x, y), IMP["horns"])
    fill(64, 0, 128, 64, lambda x, y: inside([(102, 22), (108, 2), (114, 26)], x, y), IMP["horns"])
    fill(64, 0, 128, 64, box(86, 34, 92, 40), IMP["eyes"])
    fill(64, 0, 128, 64, box(100, 34, 106, 40), IMP["eyes"])
    fill(64, 0, 128, 64, box(90, 48, 102, 51), shade(IMP["skin"], 0.6))
    # The arms (0, 64) and (32, 64), hanging from the shoulder at the top.
    for left in (0, 32):
        fill(left, 64, left + 32, 128, box(left + 10, 66, left + 22, 118), IMP["arm"])
        fill(left, 64, left + 32, 128, ellipse(left + 16, 120, 7, 6), shade(IMP["arm"], 0.8))
    # The legs (64, 64) and (96, 64), a foot at the bottom.
    for left in (64, 96):
        fill(left, 64, left + 32, 128, box(left + 9, 66, left + 23, 118), IMP["legs"])
        fill(left, 64, left + 32, 128, box(left + 7, 118, left + 26, 126), shade(IMP["legs"], 0.7))
    return px


def imp_packs(stage):
    """The stone imp's copies of the demo's animation packs (CH051_body.srpk,
    CH051_pose.srpk beside them): the demo's parts hang on the body's centre
    with the feet 120 pixels below it, and a unit's figure stands on its
    anchor, so the body is raised by 120 pixels in every animation and the
    feet come to rest on the floor instead of under it."""
    folder = os.path.join(stage, "articulated")
    for name in ("body", "pose"):
        with open(os.path.join(folder, "demo_%s.srpk" % name), encoding="utf-8") as f:
            text = f.read()
        raised, count = re.subn(
            r'(<partName>body</partName><attributes>(?:(?!</partAnime>).)*?'
            r'<attribute tag="POSY"><key time="0"><value>)0(</value>)', r"\g<1>120\g<2>", text)
        if count == 0:
            sys.exit("unitpics.py: no body position in demo_%s.srpk" % name)
        with open(os.path.join(folder, "CH051_%s.srpk" % name), "w", encoding="utf-8", newline="\n") as f:
            f.write(raised)


def write_sheet(path, px):
    raw = bytearray()
    for row in px:
        raw.append(0)
        for c in row:
            raw.extend(c if c is not None else (0, 0, 0, 0))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", len(px[0]), len(px), 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: unitpics.py <stage folder> <sprwrite>")
    folder = os.path.join(sys.argv[1], "sprite", "UNIT")
    os.makedirs(folder, exist_ok=True)
    for number, (draw, look) in UNITS.items():
        cells, animations = unit_cells(draw, look)
        write_figure(folder, sys.argv[2], "CH%03d" % number, cells, animations, "unit figure %d" % number)
    for number, draw in OBJECTS.items():
        cell = Cell()
        draw(cell)
        write_figure(folder, sys.argv[2], "CH%03d" % number, [cell.outlined()], ["animation STAND s1000p0"],
                     "floor object %d" % number)
    jointed = os.path.join(sys.argv[1], "articulated", "img", "CH051")
    os.makedirs(jointed, exist_ok=True)
    write_sheet(os.path.join(jointed, "demo.png"), imp_sheet())
    imp_packs(sys.argv[1])
    battle = os.path.join(sys.argv[1], "sprite", "BATTLE")
    os.makedirs(battle, exist_ok=True)
    cell = Cell()
    pouch(cell)
    write_figure(battle, sys.argv[2], "ITEM", [cell.outlined()], ["animation STAND s1000p0"], "the item figure")


if __name__ == "__main__":
    main()
