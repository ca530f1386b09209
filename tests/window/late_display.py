#!/usr/bin/env python3
"""A start while its display refuses connections for a moment, as an X server
does while it resets when its last client (a run just killed) has left: the
real program waits for the display and shows its first window, instead of
ending with "a start-up dialog cannot be shown on this display".

The program is started on a display number no server holds yet; once it says
that the display cannot be reached, a virtual X server is started there. The
network question of the fresh profile must then show within WINDOW_SECONDS,
and SIGTERM ends the program with exit code 0. Exit 77 (skipped) when there
is no Xvfb, no XTest or no GLX.
"""
import argparse
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import windowed_play as wp  # noqa: E402

WAITING_LINE = "cannot be reached"


def free_display():
    """A display number with neither a server's lock nor its socket."""
    numbers = list(range(200, 400))
    random.shuffle(numbers)
    for n in numbers:
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    wp.skip("no free display number")


def run(args):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        wp.skip("Xvfb is not installed (scripts/setup installs it)")
    home = tempfile.mkdtemp(prefix="trelvash-late-display-")  # mode 0700
    number = free_display()
    display = ":%d" % number
    server = None
    process = None
    read_end = None
    said_path = os.path.join(home, "late.stderr")
    try:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("TRELVASH_", "SDL_", "XDG_", "DBUS_", "WAYLAND_"))}
        env.update({"DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_DATA_HOME": os.path.join(home, "data"), "TMPDIR": os.path.join(home, "tmp"),
                    "SDL_AUDIODRIVER": "dummy", "DV_DEBUG_OUTPUT": "1"})
        os.makedirs(env["TMPDIR"], mode=0o700, exist_ok=True)
        started = time.monotonic()
        with open(said_path, "wb") as err:
            process = subprocess.Popen([args.program, "--data", args.data], env=env,
                                       stdin=subprocess.DEVNULL, stdout=err, stderr=err)

        def said():
            with open(said_path, "rb") as f:
                return f.read().decode("utf-8", "replace")

        # The program meets a display nobody answers on.
        while WAITING_LINE not in said():
            if process.poll() is not None:
                raise AssertionError("the program ended (exit code %d) without waiting for its display; its "
                                     "output:\n%s" % (process.returncode, said()[-4000:]))
            if time.monotonic() - started > wp.STEP_SECONDS:
                raise AssertionError("the program never said its display %s %s" % (display, WAITING_LINE))
            time.sleep(wp.POLL_SECONDS)

        # The display comes back.
        read_end, write_end = os.pipe()
        server = subprocess.Popen([xvfb, display, "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % wp.SCREEN,
                                   "-nolisten", "tcp"],
                                  pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(write_end)
        # The server writes its number again at each reset: the pipe stays
        # open while it runs.
        ready, _, _ = select.select([read_end], [], [], 20)
        up = os.read(read_end, 16) if ready else b""
        if not up:
            wp.skip("Xvfb did not start on %s: %s" % (display, server.stderr.read().decode(errors="replace")[-500:]
                                                     if server.poll() is not None else "not in time"))
        back = time.monotonic()
        # The server resets whenever its last client leaves, and refuses
        # connections meanwhile: the test's own connection is tried again.
        x = None
        while x is None:
            try:
                x = wp.X(display)
            except RuntimeError:
                if time.monotonic() - back > wp.WINDOW_SECONDS:
                    raise AssertionError("the test could not open the display %s" % display) from None
                time.sleep(wp.POLL_SECONDS)

        # The start goes on as on any display: the fresh profile's network
        # question is its first window.
        while not any("Confirm" in w[1] for w in x.windows()):
            if process.poll() is not None:
                raise AssertionError("the program ended (exit code %d) though its display came back %.1f s after "
                                     "it started; its output:\n%s"
                                     % (process.returncode, back - started, said()[-4000:]))
            if time.monotonic() - back > wp.WINDOW_SECONDS:
                raise AssertionError("no window within %d s of the display's return; the windows shown: %s"
                                     % (wp.WINDOW_SECONDS, x.windows()))
            time.sleep(wp.POLL_SECONDS)
        if "cannot be shown" in said():
            raise AssertionError("the program said a dialog cannot be shown:\n" + said()[-4000:])

        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(wp.SIGNAL_CEILING)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still ran %d s after SIGTERM" % wp.SIGNAL_CEILING) from None
        if code != 0:
            raise AssertionError("SIGTERM ended the program with exit code %d; its output:\n%s"
                                 % (code, said()[-4000:]))
        print("late display: the network question showed %.1f s after the display came back"
              % (time.monotonic() - back))
        return 0
    finally:
        if process and process.poll() is None:
            process.kill()
            process.wait()
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        if read_end is not None:
            os.close(read_end)
        if os.path.exists(said_path):
            shutil.copyfile(said_path, os.path.join(args.out, "actual_window_late_display_start.log"))
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        return run(args)
    except AssertionError as fault:
        print("FAILED: %s" % fault)
        return 1


if __name__ == "__main__":
    sys.exit(main())
