#!/usr/bin/env python3
"""Writes the story scene's pictures of the demo into a content folder.

- bmp/stand/s_traveller01.png and s_traveller02.png: the traveller's two
  stand pictures (240 x 480), a cloaked figure facing left and the same
  figure turned to the road in a lighter cloak;
- bmp/trans/wipe.png: the rule picture of a left-to-right wipe (256 x 144,
  white whose alpha rises from 0 at the left to 255 at the right: a ruled
  object shows first where the rule is strongest);
- sprite/LANTERN.png: the link sprite's three frames (48 x 64 each, side by
  side): a dim lantern, a lit one and a bright one;
- sprite/VOICE.png: the backlog's voice icon in two frames (24 x 24 each,
  side by side): a speaker, then the speaker sounding.

    tools/storypics.py <content folder>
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


def figure(cloak, face_x):
    """A head over a cloak that widens towards the ground."""
    def pixel(x, y):
        hx, hy = x - face_x, y - 70
        if hx * hx + hy * hy < 40 * 40:
            return (236, 204, 170, 255)
        if 110 <= y < 470:
            half = 30 + (y - 110) * 80 // 360
            if abs(x - 120) < half:
                return (*cloak, 255)
        return (0, 0, 0, 0)
    return pixel


def wipe(x, y):
    return (255, 255, 255, x)


def lantern(x, y):
    frame, lx = divmod(x, 48)
    glow = (70, 170, 255)[frame]
    if 14 <= lx < 34 and 6 <= y < 12:
        return (90, 70, 40, 255)  # the handle
    if 10 <= lx < 38 and 12 <= y < 56:
        inner = 14 <= lx < 34 and 16 <= y < 52
        return (glow, glow * 3 // 4, 40, 255) if inner else (60, 50, 30, 255)
    return (0, 0, 0, 0)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def voice(x, y):
    frame, vx = divmod(x, 24)
    body = (240, 220, 120, 255)
    if 3 <= vx < 8 and 9 <= y < 15:
        return body  # the speaker's box
    if 8 <= vx < 13 and abs(y - 12) <= vx - 5:
        return body  # its cone
    if frame == 1 and ((15 <= vx < 17 and abs(y - 12) <= 3) or (18 <= vx < 20 and abs(y - 12) <= 6)):
        return (255, 255, 255, 255)  # the sound going out
    return (0, 0, 0, 0)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "content/demo"
    write(os.path.join(root, "bmp", "stand", "s_traveller01.png"), png(240, 480, figure((60, 70, 120), 100)))
    write(os.path.join(root, "bmp", "stand", "s_traveller02.png"), png(240, 480, figure((150, 160, 200), 140)))
    write(os.path.join(root, "bmp", "trans", "wipe.png"), png(256, 144, wipe))
    write(os.path.join(root, "sprite", "LANTERN.png"), png(144, 64, lantern))
    write(os.path.join(root, "sprite", "VOICE.png"), png(48, 24, voice))


if __name__ == "__main__":
    main()
