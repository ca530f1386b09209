#!/usr/bin/env python3
"""Dresses the demo's Lantern Hall with the demo field's tile set.

The hall's floors name the model set DEMO\\HALL; its models are the demo
field's tiles, walls, corridor pieces and water (mesh/map/field01/field01_*),
copied under the hall's names (mesh/map/demo/hall_*) together with the
pictures they use. The hall keeps its own environment file (hall_env.txt,
committed beside them).

The hall's walls stand at half the field's height (1.5 to 2.1 units rather
than 3.0 to 4.2). Its camera looks down at 35 degrees on figures about 1.7
units tall, so a wall as tall as the field's, in the cell between the camera
and a unit, hid all of the unit but its head, or all of it; a wall no taller
than 2.1 leaves a unit beside it in view. The bricks of the lowered sides
keep their size: their texture is cut at the new height.

usage: hallscenery.py STAGE
"""
import os
import re
import shutil
import sys

WALL_SCALE = 0.5

# "x;y;z;" of a vertex list and "u;v;" of a texture coordinate list.
VERTEX = re.compile(r"(-?\d+(?:\.\d+)?);(-?\d+(?:\.\d+)?);(-?\d+(?:\.\d+)?);")
COORDS = re.compile(r"(-?\d+(?:\.\d+)?);(-?\d+(?:\.\d+)?);")
MESH = re.compile(r"(Mesh\s+\w*\s*\{\s*(\d+);\s*)(.*?;;)", re.S)
TEXCOORDS = re.compile(r"(MeshTextureCoords\s*\{\s*(\d+);\s*)(.*?;;)", re.S)


def number(value: float) -> str:
    return ("%.4f" % value).rstrip("0").rstrip(".") if value != int(value) else "%.1f" % value


def lower_walls(text: str) -> str:
    """A wall block at WALL_SCALE of its height; a flat tile unchanged."""
    mesh = MESH.search(text)
    coords = TEXCOORDS.search(text)
    if not mesh or not coords:
        return text
    vertices = [tuple(float(v) for v in m) for m in VERTEX.findall(mesh.group(3))]
    uvs = [tuple(float(v) for v in m) for m in COORDS.findall(coords.group(3))]
    if len(vertices) != int(mesh.group(2)) or len(uvs) != len(vertices):
        return text
    if max(y for _, y, _ in vertices) <= 0.0:
        return text
    # A side's top edge has v = 0 and its foot the largest v; the foot's v
    # shrinks with the side, so the texture is cut rather than squeezed.
    lowered = [(x, y * WALL_SCALE, z) for x, y, z in vertices]
    cut = [(u, v * WALL_SCALE if y == 0.0 else v) for (u, v), (_, y, _) in zip(uvs, vertices)]
    vertex_text = ", ".join("%s;%s;%s;" % tuple(number(c) for c in v) for v in lowered) + ";"
    uv_text = ", ".join("%s;%s;" % tuple(number(c) for c in uv) for uv in cut) + ";"
    # The texture coordinates come after the vertices: replace them first.
    text = text[: coords.start(3)] + uv_text + text[coords.end(3):]
    return text[: mesh.start(3)] + vertex_text + text[mesh.end(3):]


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    stage = sys.argv[1]
    source = os.path.join(stage, "mesh", "map", "field01")
    target = os.path.join(stage, "mesh", "map", "demo")
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(source)):
        path = os.path.join(source, name)
        if name.startswith("field01_") and name != "field01_env.txt":
            out = os.path.join(target, "hall_" + name[len("field01_"):])
            if re.fullmatch(r"field01_\d\d[a-z]\.x", name):
                with open(path, encoding="ascii") as f:
                    text = f.read()
                with open(out, "w", encoding="ascii", newline="") as f:
                    f.write(lower_walls(text))
            else:
                shutil.copyfile(path, out)
        elif name.endswith(".png"):
            shutil.copyfile(path, os.path.join(target, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
