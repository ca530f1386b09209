#!/usr/bin/env python3
"""Dresses the demo's Lantern Hall with the demo field's tile set.

The hall's floors name the model set DEMO\\HALL; its models are the demo
field's tiles, walls, corridor pieces and water (mesh/map/field01/field01_*),
copied under the hall's names (mesh/map/demo/hall_*) together with the
pictures they use. The hall keeps its own environment file (hall_env.txt,
committed beside them).

usage: hallscenery.py STAGE
"""
import os
import shutil
import sys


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
            shutil.copyfile(path, os.path.join(target, "hall_" + name[len("field01_"):]))
        elif name.endswith(".png"):
            shutil.copyfile(path, os.path.join(target, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
