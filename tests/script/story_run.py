#!/usr/bin/env python3
# Runs the program headless on the demo content and checks that its story
# played in order: the title, the lines, the choice menu (answered with Down
# and Enter, which pick the right road), the road it chose, the way into the
# hall (unattended: the lantern links are passed by, the menu keys answer
# menus only), and the hall's first floor set up (the party, its enemies), saved
# and opened with its caption; there the story waits for the player, whom
# this run does not play (the end-to-end play test does). The demo's pages
# turn a second after their text is out when unattended (the title after
# five), and a headless run draws
# frames as fast as it can, so no frame count fits every machine: the run
# goes on until the floor's caption is in the log (or two minutes pass) and
# is then asked to close as a user would.
#   story_run.py PROGRAM DATA_FOLDER
import os
import signal
import subprocess
import sys
import tempfile
import time

program, data = sys.argv[1], sys.argv[2]
expected = [
    "text: trelvash - The Lantern Road",
    "text: Night falls over the {pass/mountain road}.",
    "text: A traveller stops where the road divides.",
    "text: Which way does the traveller go?",
    "chose: Result 1, Code 20",
    "text: The right road drops into the fog.",
    "text: The lantern {0} road goes on into the valley.",
    "pages read: 4",
    "text: Below the valley a hall of old stone opens its doors.",
    "floor 3001: player at ",
    "; 2 enemies",
    "Battle: auto save (",
    "Screen: caption The Lantern Hall",
]


def read_log(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-16", errors="replace")
    except FileNotFoundError:
        return ""


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TRELVASH_DEMO_UNATTENDED="1",
               TRELVASH_DEMO_TITLE="0")
    log_path = os.path.join(home, "data", "dunvel", "trelvash_27", "trelvash_27.log")
    run = subprocess.Popen([program, "--headless", "--frames", "10000000", "--data", data, "--menu-keys", "Down,Enter"],
                           env=env)
    deadline = time.monotonic() + 120
    while run.poll() is None and time.monotonic() < deadline and expected[-1] not in read_log(log_path):
        time.sleep(0.2)
    if run.poll() is None:
        run.send_signal(signal.SIGTERM)
    try:
        code = run.wait(timeout=30)
    except subprocess.TimeoutExpired:
        run.kill()
        sys.exit("the program did not close when asked")
    if code != 0:
        sys.exit(f"the program ended with {code}")
    log = read_log(log_path)
at = 0
for line in expected:
    found = log.find(line, at)
    if found < 0:
        sys.exit(f'"{line}" missing or out of order in the log:\n{log}')
    at = found + len(line)
if "The left road climbs" in log:
    sys.exit("the road not chosen was played too")
if any(mark in log for mark in ("script\\LuaScript :", "error: RunScript", "error: LoadScript", "script is not found")):
    sys.exit(f"the story logged a script failure:\n{log}")
# The demo's own content must not give the log an error: the run above
# starts the program, plays the story and sets up a floor from its tables.
errors = [line for line in log.splitlines() if "): error: " in line]
if errors:
    sys.exit("the run logged errors:\n" + "\n".join(errors))
print("the story played in order")
