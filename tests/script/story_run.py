#!/usr/bin/env python3
# Runs the program headless on the demo content for 3000 frames and checks
# that its story played in order: the title, the lines, the choice, the road
# it chose, and then the showcase opened on top of the story.
#   story_run.py PROGRAM DATA_FOLDER
import os
import subprocess
import sys
import tempfile

program, data = sys.argv[1], sys.argv[2]
expected = [
    "text: trelvash - The Lantern Road",
    "name: Traveller",
    "face: traveller",
    "text: Night falls over the {pass/mountain road}.",
    "text: A traveller stops where the road divides.",
    "text: Which way does the traveller go?",
    "select 1: The left road / The right road -> The left road",
    "text: The left road climbs toward a lit window.",
    "text: The lantern road goes on into the valley.",
    "pages read: 4",
    'Showcase: opened on top, over "Script"',
]
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    run = subprocess.run([program, "--headless", "--frames", "3000", "--data", data], env=env, timeout=120)
    if run.returncode != 0:
        sys.exit(f"the program ended with {run.returncode}")
    with open(os.path.join(home, "data", "dunvel", "trelvash_27", "trelvash_27.log"), encoding="utf-16") as f:
        log = f.read()
at = 0
for line in expected:
    found = log.find(line, at)
    if found < 0:
        sys.exit(f'"{line}" missing or out of order in the log:\n{log}')
    at = found + len(line)
if "The right road" in log.split("-> The left road", 1)[1]:
    sys.exit("the road not chosen was played too")
if any(mark in log for mark in ("script\\LuaScript :", "error: RunScript", "error: LoadScript", "script is not found")):
    sys.exit(f"the story logged a script failure:\n{log}")
print("the story played in order")
