#!/usr/bin/env python3
"""A signal ends the game while its window's menu is open: the real program
in a window on a private virtual X server, as windowed_play.py drives it.

The start answers the network question (No), passes the launcher and waits
for the title; Alt then opens the window's menu, Enter opens its first
column's submenu and the next Enter that submenu's first one, and SIGTERM
must end the program within SIGNAL_SECONDS with exit code 0: a menu that
held the game open would keep it running. Exit 77 (skipped) when there is
no Xvfb, no XTest or no GLX.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowed_play as wp  # noqa: E402

SIGNAL_SECONDS = 3.0


def menu_window(p, before):
    """The menu's window: the one shown that was not there `before`. It
    widens as each submenu opens beside its column."""
    return next((w for w in p.x.windows() if w[0] not in before and not wp.main_window(w)), None)


def menus(p):
    p.start("menu_signal")
    box = p.first_window("the network question", lambda w: "Confirm" in w[1])
    p.click(box, box[4] // 2 + 45, box[5] - 26)  # its "No"
    p.wait_for("the network question's No", lambda: "-> 7" in p.said())
    launcher = p.window("the launcher", lambda w: not wp.main_window(w) and (w[4], w[5]) == (720, 520))
    p.park(launcher)
    p.screen("launcher", launcher)  # drawn, so it takes the click
    p.click(launcher, 604, 494)  # Start the game
    game = p.window("the game's window", wp.main_window)
    p.park(game)
    p.wait_line("title: shown")
    before = {w[0] for w in p.x.windows()}
    p.x.press("Alt_L")
    menu = p.wait_for("the window's menu", lambda: menu_window(p, before))
    for column in (2, 3):
        width = menu[4]
        p.x.press("Return")
        menu = p.wait_for("the menu's column %d" % column,
                          lambda: (lambda w: w if w and w[4] > width else None)(menu_window(p, before)))
    p.shown.append("the window's menu with two submenus open")
    wp.SIGNAL_SECONDS = SIGNAL_SECONDS
    p.terminate("the window's menu")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    # The launcher's picture tells when it takes a click.
    args.fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "window")
    wp.play = menus
    try:
        return wp.run(args)
    except AssertionError as fault:
        print("FAILED: %s" % fault)
        return 1


if __name__ == "__main__":
    sys.exit(main())
