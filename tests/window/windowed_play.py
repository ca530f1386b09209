#!/usr/bin/env python3
"""One real windowed play: the program in a window on a private virtual X
server, driven by real X input events (XTest), its screens read back through
the X server and compared with the pinned pictures of tests/fixtures/window/.

Two members (--member). The default one, "starts", plays the starts a
player meets first. A start signalled (SIGTERM) while its network question
is up must end within a second (the time a busy machine gives it no
processor left out). The first start then meets the question again,
answers it (No), passes the launcher and comes to the title by itself,
whose NEW GAME starts the story; it is killed during a quick save on the
story's first page, and the start that follows at once must show the
unclean-exit notice within 10 s and go on from it to the launcher. The
third start, of the profile used cleanly, must show its launcher within
10 s, show its settings tab with no help text the pointer did not ask for,
and end within a second of SIGTERM while the launcher is up; Escape there
with the resolution list open closes the list and leaves the launcher up.
The long member, "story" (labelled full), comes to the title the same way,
then plays the story's pages, the choice, the lanterns, the chapter box,
the first floor and its camp, and is killed there; the second start meets
the unclean-exit notice, goes on from it through the launcher to the title,
goes full screen over the whole screen and back to a window, and ends there
by Alt+F4 and the quit question's Yes, with exit code 0. Its last start
ticks the launcher's full screen and must start over the whole screen, as
Alt+Enter shows it. Clicks on the game's items are 20 ms. The windows must
lie inside the screen. Every start is the program started directly, as
from the build folder or a desktop menu (no TRELVASH_* variable): the title
comes by itself.

Every step waits for its handshake before it presses anything: the line the
program writes to its log and the screen it draws (a page takes its key
once its page mark shows), never a delay. A screen matches its picture
when at most a small share of its 16x16 blocks differ in mean colour: the
story's fireflies drift at random and the software renderer rounds its own
way. The floor is laid out at random, so on the floor and in the camp only
the HUD, the controls guide's table and the camp's panels are compared.
The places of the drawn pointer (both where the pointer is and where the
root window's coordinates would put it) are left out of the comparison.

With DV_UPDATE_GOLDEN=1 each screen is written as its new picture instead,
after its handshake and a settling moment; look at every one before
pinning it. Exit 77 (skipped) when there is no Xvfb, no XTest or no GLX.
"""
import argparse
import ctypes
import ctypes.util
import itertools
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
BLOCK = 16
BLOCK_LIMIT = 24        # mean difference over a block's three channels
STRICT_LIMIT = 40       # the same where no block may differ: missing glyphs
                        # differ more than a drifting firefly does
SHARE_LIMIT = 0.015     # share of blocks that may differ
STEP_SECONDS = 20.0     # the longest any screen may take to show
POLL_SECONDS = 0.1      # between two looks at the screen or the log
SCREEN = (1600, 900)    # the virtual screen
WINDOW_SECONDS = 10.0   # the longest a start may take to show its first window
SIGNAL_SECONDS = 1.0    # the longest the program may live on after SIGTERM,
                        # not counting the time its main thread stood ready
                        # to run while a busy machine gave it no processor
SIGNAL_CEILING = 10.0   # the longest it may live on however busy the machine
# The setting as the registry file holds it: its name, then the value's type
# (a 32-bit number), its size and the value 1.
FULL_SCREEN_STORED = b"Fullscreen" + struct.pack("<III", 4, 4, 1)


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


# ---------------------------------------------------------------- PNG files

def png_write(path, width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    stride = width * 3
    raw = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_read(path):
    """8-bit RGB or RGBA PNGs, as written above (any filter)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(path + ": only 8-bit RGB(A) pictures")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line if channels == 3 else b"".join(bytes(line[i:i + 3]) for i in range(0, stride, 4))
        prev = line
    return width, height, bytes(out)


# ------------------------------------------------------------- Xlib by ctypes

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class X:
    """The few Xlib and XTest calls the play needs."""

    def __init__(self, display_name):
        x11 = ctypes.util.find_library("X11")
        xtst = ctypes.util.find_library("Xtst")
        if not x11 or not xtst:
            skip("libX11 or libXtst is not installed")
        self.x = x = ctypes.CDLL(x11)
        self.t = t = ctypes.CDLL(xtst)
        vp, ul, ci, cu = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        x.XOpenDisplay.restype, x.XOpenDisplay.argtypes = vp, [ctypes.c_char_p]
        x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ul, [vp]
        x.XQueryExtension.argtypes = [vp, ctypes.c_char_p, ctypes.POINTER(ci), ctypes.POINTER(ci),
                                      ctypes.POINTER(ci)]
        x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(ctypes.POINTER(ul)),
                                 ctypes.POINTER(cu)]
        x.XGetWindowAttributes.argtypes = [vp, ul, ctypes.POINTER(XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, ci, ci, ctypes.POINTER(ci), ctypes.POINTER(ci),
                                            ctypes.POINTER(ul)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [vp, ul, ci, ci, cu, cu, ul, ci]
        x.XInternAtom.restype, x.XInternAtom.argtypes = ul, [vp, ctypes.c_char_p, ci]
        x.XGetWindowProperty.argtypes = [vp, ul, ul, ctypes.c_long, ctypes.c_long, ci, ul, ctypes.POINTER(ul),
                                         ctypes.POINTER(ci), ctypes.POINTER(ul), ctypes.POINTER(ul),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [vp]
        x.XSync.argtypes = [vp, ci]
        x.XStringToKeysym.restype, x.XStringToKeysym.argtypes = ul, [ctypes.c_char_p]
        x.XKeysymToKeycode.restype, x.XKeysymToKeycode.argtypes = ctypes.c_ubyte, [vp, ul]
        x.XSetErrorHandler.argtypes = [vp]
        t.XTestQueryExtension.argtypes = [vp, ctypes.POINTER(ci), ctypes.POINTER(ci), ctypes.POINTER(ci),
                                          ctypes.POINTER(ci)]
        t.XTestFakeKeyEvent.argtypes = [vp, cu, ci, ul]
        t.XTestFakeButtonEvent.argtypes = [vp, cu, ci, ul]
        t.XTestFakeMotionEvent.argtypes = [vp, ci, ci, ci, ul]
        # A window that goes away between listing and reading is no error of
        # the play: Xlib's default handler would end the process.
        self._handler = ctypes.CFUNCTYPE(ci, vp, vp)(lambda d, e: 0)
        x.XSetErrorHandler(self._handler)
        self.d = x.XOpenDisplay(display_name.encode())
        if not self.d:
            raise RuntimeError("cannot open the virtual display " + display_name)
        self.root = x.XDefaultRootWindow(self.d)
        a, b, c, e = ci(), ci(), ci(), ci()
        if not t.XTestQueryExtension(self.d, ctypes.byref(a), ctypes.byref(b), ctypes.byref(c), ctypes.byref(e)):
            skip("the virtual X server has no XTest extension")
        if not x.XQueryExtension(self.d, b"GLX", ctypes.byref(a), ctypes.byref(b), ctypes.byref(c)):
            skip("the virtual X server has no GLX extension: no OpenGL for the window")
        self.utf8 = x.XInternAtom(self.d, b"UTF8_STRING", 0)
        self.net_name = x.XInternAtom(self.d, b"_NET_WM_NAME", 0)

    def _name(self, window):
        for prop in (self.net_name, 39):  # 39: WM_NAME
            kind, fmt, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
            data = ctypes.c_void_p()
            if self.x.XGetWindowProperty(self.d, window, prop, 0, 256, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                         ctypes.byref(count), ctypes.byref(left), ctypes.byref(data)) == 0 \
                    and data.value:
                text = ctypes.string_at(data.value, count.value) if fmt.value == 8 else b""
                self.x.XFree(data)
                if text:
                    return text.decode("utf-8", "replace")
        return ""

    def windows(self):
        """The mapped top-level windows: (id, name, x, y, width, height)."""
        self.x.XSync(self.d, 0)
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, self.root, ctypes.byref(root_ret), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        found = []
        for w in ids:
            attrs = XWindowAttributes()
            if not self.x.XGetWindowAttributes(self.d, w, ctypes.byref(attrs)) or attrs.map_state != 2:
                continue
            rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            self.x.XTranslateCoordinates(self.d, w, self.root, 0, 0, ctypes.byref(rx), ctypes.byref(ry),
                                         ctypes.byref(child))
            found.append((w, self._name(w), rx.value, ry.value, attrs.width, attrs.height))
        return found

    def capture(self, x, y, width, height):
        """The screen's pixels in a rectangle, as RGB bytes (None when it fails)."""
        image = self.x.XGetImage(self.d, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        im = image.contents
        if im.bits_per_pixel != 32:
            raise RuntimeError("the virtual screen is not 24-bit colour")
        raw = ctypes.string_at(im.data, im.bytes_per_line * height)
        self.x.XFree(ctypes.c_void_p(im.data))
        self.x.XFree(ctypes.cast(image, ctypes.c_void_p))
        rgb = bytearray(width * height * 3)
        for row in range(height):
            line = raw[row * im.bytes_per_line:row * im.bytes_per_line + width * 4]
            out = row * width * 3
            rgb[out:out + width * 3:3] = line[2::4]
            rgb[out + 1:out + width * 3:3] = line[1::4]
            rgb[out + 2:out + width * 3:3] = line[0::4]
        return bytes(rgb)

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, 0, x, y, 0)
        self.x.XSync(self.d, 0)

    def code(self, keysym):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(keysym.encode()))
        if not code:
            raise RuntimeError("no key code for " + keysym)
        return code

    def press(self, keysym, hold=0.06, modifier=None):
        """A key pressed and let go as a player does: held a few frames,
        with `modifier` held around it."""
        code = self.code(keysym)
        if modifier:
            self.t.XTestFakeKeyEvent(self.d, self.code(modifier), 1, 0)
            self.x.XSync(self.d, 0)
            time.sleep(hold)
        self.t.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.x.XSync(self.d, 0)
        time.sleep(hold)
        self.t.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x.XSync(self.d, 0)
        if modifier:
            time.sleep(hold)
            self.t.XTestFakeKeyEvent(self.d, self.code(modifier), 0, 0)
            self.x.XSync(self.d, 0)

    def click(self, x, y, button=1, hold=0.06):
        """The pointer comes to rest, then the button is held `hold`."""
        self.move(x, y)
        time.sleep(max(hold, 0.06))
        self.t.XTestFakeButtonEvent(self.d, button, 1, 0)
        self.x.XSync(self.d, 0)
        time.sleep(hold)
        self.t.XTestFakeButtonEvent(self.d, button, 0, 0)
        self.x.XSync(self.d, 0)


# ------------------------------------------------------------ the comparison

def shrink(rgb, width, height, out_width, out_height):
    """A picture of width x height RGB bytes brought down to out_width x
    out_height, each pixel from the nearest one: the full screen stretches
    the game's picture over a larger screen."""
    stride = width * 3
    columns = [int(i * width / out_width) * 3 for i in range(out_width)]
    out = bytearray()
    for j in range(out_height):
        row = rgb[int(j * height / out_height) * stride:][:stride]
        out += bytes(itertools.chain.from_iterable(row[c:c + 3] for c in columns))
    return bytes(out)


def block_means(rgb, width, height, wanted=None):
    """Each block's mean colour (a flat list of r, g, b per block, row by
    row), from every second pixel of every fourth row: enough for a
    tolerance of this size, and what keeps the waiting cheap. `wanted`, a
    set of block rows, leaves the other rows' means at 0."""
    stride = width * 3
    across = width // BLOCK
    half = BLOCK // 2
    samples = half * (BLOCK // 4)
    means = []
    for j, by in enumerate(range(0, height - BLOCK + 1, BLOCK)):
        sums = [0] * (across * 3)
        if wanted is None or j in wanted:
            for y in range(by + 1, by + BLOCK, 4):
                row = rgb[y * stride:(y + 1) * stride]
                for c in range(3):
                    acc = [0, *itertools.accumulate(row[c::6])]
                    for bx in range(across):
                        sums[bx * 3 + c] += acc[(bx + 1) * half] - acc[bx * half]
        means.append([v / samples for v in sums])
    return means


def block_set(width, height, masks, only):
    """The blocks compared: those outside every mask and, where `only` gives
    rectangles, with their centre inside one of them."""
    kept = []
    for y0 in range(0, height - BLOCK + 1, BLOCK):
        for x0 in range(0, width - BLOCK + 1, BLOCK):
            if any(mx < x0 + BLOCK and x0 < mx + mw and my < y0 + BLOCK and y0 < my + mh for mx, my, mw, mh in masks):
                continue
            cx, cy = x0 + BLOCK // 2, y0 + BLOCK // 2
            if only is not None and not any(ox <= cx < ox + ow and oy <= cy < oy + oh for ox, oy, ow, oh in only):
                continue
            kept.append((x0, y0))
    return kept


def differing_blocks(a, g, blocks, limit=BLOCK_LIMIT):
    """The blocks of `blocks` whose means differ, from two images' block means."""
    off = []
    for x0, y0 in blocks:
        ra, rg, i = a[y0 // BLOCK], g[y0 // BLOCK], x0 // BLOCK * 3
        if (abs(ra[i] - rg[i]) + abs(ra[i + 1] - rg[i + 1]) + abs(ra[i + 2] - rg[i + 2])) / 3 > limit:
            off.append((x0, y0))
    return off


# ------------------------------------------------------------------ the play

def ready_seconds(pid):
    """The seconds the process's main thread has stood ready to run without
    a processor (the kernel's run-queue wait), or None where the kernel does
    not say."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[1]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


class Play:
    def __init__(self, args, display, home):
        self.args = args
        self.display = display
        self.home = home
        self.x = X(display)
        self.update = bool(os.environ.get("DV_UPDATE_GOLDEN"))
        self.pointer = (0, 0)
        self.process = None
        self.stderr_path = None
        self.shown = []
        self.started = 0.0
        self.repeats = []  # keys pressed again because the first was lost
        self.slow_ends = []  # ends after SIGTERM slowed by a busy machine

    def start(self, name):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("TRELVASH_", "SDL_", "XDG_", "DBUS_", "WAYLAND_"))}
        env.update({"DISPLAY": self.display, "HOME": self.home,
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "TMPDIR": os.path.join(self.home, "tmp"),
                    "SDL_AUDIODRIVER": "dummy", "DV_DEBUG_OUTPUT": "1"})
        os.makedirs(env["TMPDIR"], mode=0o700, exist_ok=True)
        self.stderr_path = os.path.join(self.home, name + ".stderr")
        self.started = time.monotonic()
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([self.args.program, "--data", self.args.data], env=env,
                                            stdin=subprocess.DEVNULL, stdout=err, stderr=err)

    def said(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended (exit code %d) while the play waited; its output:\n%s"
                                 % (self.process.returncode, self.said()[-4000:]))

    def wait_for(self, what, test, seconds=STEP_SECONDS):
        end = time.monotonic() + seconds
        while True:
            self.alive()
            got = test()
            if got:
                return got
            if time.monotonic() > end:
                raise AssertionError("waited %d s for %s" % (seconds, what))
            time.sleep(POLL_SECONDS)

    def window(self, what, pick):
        try:
            return self.wait_for(what, lambda: next((w for w in self.x.windows() if pick(w)), None))
        except AssertionError as fault:
            raise AssertionError("%s; the windows shown: %s" % (fault, self.x.windows())) from None

    def first_window(self, what, pick):
        """The first window of a start, which must come within WINDOW_SECONDS
        of the start."""
        left = WINDOW_SECONDS - (time.monotonic() - self.started)
        try:
            return self.wait_for(what, lambda: next((w for w in self.x.windows() if pick(w)), None), max(left, 0.0))
        except AssertionError:
            raise AssertionError("no window for %s within %d s of the start; the windows shown: %s"
                                 % (what, WINDOW_SECONDS, self.x.windows())) from None

    def terminate(self, what):
        """SIGTERM must end the program within SIGNAL_SECONDS, with exit code
        0. The time the main thread stood ready to run but got no processor
        (a machine loaded with other work) is not the program's: it is left
        out, up to SIGNAL_CEILING in all. The time it ran, slept or waited
        for anything else counts, so a loop or a hang at the end still
        fails. An end that took longer than SIGNAL_SECONDS is reported."""
        pid = self.process.pid
        queued_before = ready_seconds(pid)
        queued = queued_before
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        while True:
            try:
                code = self.process.wait(0.02)
                break
            except subprocess.TimeoutExpired:
                pass
            queued = ready_seconds(pid) if queued_before is not None else None
            if queued is None:
                queued, queued_before = 0.0, 0.0
            elapsed = time.monotonic() - start
            own = elapsed - (queued - queued_before)
            if own > SIGNAL_SECONDS or elapsed > SIGNAL_CEILING:
                raise AssertionError("the program still ran %.1f s after SIGTERM with %s up, %.1f s of it waiting "
                                     "for a processor" % (elapsed, what, queued - queued_before)) from None
        elapsed = time.monotonic() - start
        if elapsed > SIGNAL_SECONDS:
            self.slow_ends.append("%s: %.1f s, %.1f s of it waiting for a processor"
                                  % (what, elapsed, (queued or 0.0) - (queued_before or 0.0)))
        if code != 0:
            raise AssertionError("SIGTERM with %s up ended the program with exit code %d" % (what, code))

    def on_screen(self, win):
        x, y, width, height = win[2:6]
        if x < 0 or y < 0 or x + width > SCREEN[0] or y + height > SCREEN[1]:
            raise AssertionError("the window %r at %+d%+d, %dx%d, is not inside the %dx%d screen"
                                 % (win[1], x, y, width, height, SCREEN[0], SCREEN[1]))

    def registry(self):
        try:
            with open(os.path.join(self.home, "config", "trelvash", "registry", "registry.dat"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def wait_line(self, text):
        self.wait_for("the program to say " + repr(text), lambda: text in self.said())

    def masks(self, origin):
        # The drawn pointer where the pointer is, and where it would be drawn
        # if the window took the root window's coordinates for its own.
        px, py = self.pointer
        return [(px - origin[0] - 8, py - origin[1] - 8, 48, 56), (px - 8, py - 8, 48, 56)]

    def screen(self, name, win, region=None, strict=(), only=None, steady=False, seconds=STEP_SECONDS,
               share=SHARE_LIMIT, stretch=1.0):
        """Waits until the window (or a region of it) shows the picture `name`.
        Only the blocks whose centres lie in the `only` rectangles count,
        where they are given (the parts of a screen that do not depend on
        the random floor). No block may differ inside the `strict`
        rectangles: (x, y, width, height[, limit]), window coordinates. A
        `steady` screen must go on matching for a second. At most the `share`
        of the counted blocks may differ. A window that shows the picture
        stretched by `stretch` (the full screen) is brought down to its size
        first; such a screen is never written as a picture."""
        wx, wy = win[2], win[3]
        rx, ry, rw, rh = region or (0, 0, round(win[4] / stretch), round(win[5] / stretch))
        path = os.path.join(self.args.fixtures, name + ".png")
        if self.update and stretch != 1.0:
            return
        if self.update:
            time.sleep(1.5)
            rgb = self.x.capture(wx + rx, wy + ry, rw, rh)
            if rgb is None:
                raise AssertionError("could not read the screen %s at %s" % (name, (wx + rx, wy + ry, rw, rh)))
            png_write(path, rw, rh, rgb)
            print("wrote " + path)
            self.shown.append(name)
            return
        gw, gh, golden = png_read(path)
        if (gw, gh) != (rw, rh):
            raise AssertionError("%s is %dx%d; the screen is %dx%d" % (path, gw, gh, rw, rh))
        masks = [(int(mx / stretch) - rx, int(my / stretch) - ry, int(mw / stretch) + 2, int(mh / stretch) + 2)
                 for mx, my, mw, mh in self.masks((wx, wy))]
        local = None if only is None else [(ox - rx, oy - ry, ow, oh) for ox, oy, ow, oh in only]
        blocks = block_set(rw, rh, masks, local)
        wanted = {y0 // BLOCK for _, y0 in blocks}
        golden_means = block_means(golden, rw, rh, wanted)
        # Each strict rectangle with its limit and the blocks it covers.
        checks = []
        for rect in strict:
            sx, sy, sw, sh = rect[0] - rx, rect[1] - ry, rect[2], rect[3]
            limit = rect[4] if len(rect) > 4 else STRICT_LIMIT
            checks.append((limit, [b for b in blocks if sx < b[0] + BLOCK and b[0] < sx + sw and
                                   sy < b[1] + BLOCK and b[1] < sy + sh]))
        last = {}

        def matches():
            if stretch != 1.0:
                sw, sh = round(rw * stretch), round(rh * stretch)
                rgb = self.x.capture(wx + round(rx * stretch), wy + round(ry * stretch), sw, sh)
                rgb = rgb and shrink(rgb, sw, sh, rw, rh)
            else:
                rgb = self.x.capture(wx + rx, wy + ry, rw, rh)
            if rgb is None:
                return False
            means = block_means(rgb, rw, rh, wanted)
            off = differing_blocks(means, golden_means, blocks)
            last.update(rgb=rgb, off=off)
            good = len(off) <= share * len(blocks) and \
                not any(differing_blocks(means, golden_means, covered, limit) for limit, covered in checks)
            if not good:
                last.pop("since", None)
                return False
            since = last.setdefault("since", time.monotonic())
            return not steady or time.monotonic() - since >= 1.0
        try:
            self.wait_for("the screen " + name, matches, seconds)
        except AssertionError:
            if "rgb" not in last:
                raise
            written = os.path.join(self.args.out, "actual_window_" + name + ".png")
            png_write(written, rw, rh, last["rgb"])
            raise AssertionError("the screen %s never matched %s: %d of %d blocks differ (first at %s); "
                                 "the last screen read is at %s" % (name, path, len(last["off"]), len(blocks),
                                                                    last["off"][:3], written)) from None
        self.shown.append(name)

    def gone(self, name, win, rect, seconds=STEP_SECONDS):
        """Waits until most of `rect` (window coordinates) no longer shows
        what it shows in the picture `name`: a panel has closed."""
        wx, wy = win[2], win[3]
        gw, gh, golden = png_read(os.path.join(self.args.fixtures, name + ".png"))
        blocks = block_set(gw, gh, [], [rect])
        wanted = {y0 // BLOCK for _, y0 in blocks}
        golden_means = block_means(golden, gw, gh, wanted)

        def closed():
            rgb = self.x.capture(wx, wy, gw, gh)
            return rgb is not None and \
                len(differing_blocks(block_means(rgb, gw, gh, wanted), golden_means, blocks)) > 0.2 * len(blocks)
        if not self.update:
            self.wait_for("what %s shows at %s to go" % (name, rect), closed, seconds)

    def covered(self, name, win, stripes=8):
        """Fails when the window's backdrop changes colour across its width:
        a picture or layer that stops short of the screen's edge leaves a
        flat band of another colour. Each vertical stripe's median colour
        stands for its backdrop; a figure, a lantern or a firefly covers
        less than half of any stripe."""
        wx, wy, ww, wh = win[2], win[3], win[4], win[5]
        rgb = self.x.capture(wx, wy, ww, wh)
        if rgb is None:
            raise AssertionError("could not read the screen %s" % name)
        width = ww // stripes
        medians = []
        for s in range(stripes):
            colours = sorted(tuple(rgb[(y * ww + x) * 3:(y * ww + x) * 3 + 3])
                             for y in range(0, wh, 4) for x in range(s * width, (s + 1) * width, 4))
            medians.append(colours[len(colours) // 2])
        if any(max(abs(a - b) for a, b in zip(m, medians[0])) > 8 for m in medians):
            raise AssertionError("the backdrop of %s does not cover the screen: the stripes' colours are %s"
                                 % (name, medians))

    def point(self, win, x, y):
        self.pointer = (win[2] + x, win[3] + y)
        self.x.move(*self.pointer)

    def click(self, win, x, y, button=1, hold=0.06):
        self.pointer = (win[2] + x, win[3] + y)
        self.x.click(*self.pointer, button=button, hold=hold)

    def park(self, win):
        # Over the window's top right corner, where no screen has anything
        # to hover: the keyboard follows the pointer on a server without a
        # window manager, so it stays over the window.
        self.point(win, win[4] - 4, 4)


def main_window(w):
    return w[1] == "Trelvash"


def signalled_start(p):
    # A signal while the first start's network question is up ends the
    # program at once, and stores no answer: the next start asks again.
    p.start("signalled")
    p.first_window("the network question", lambda w: "Confirm" in w[1])
    p.terminate("the network question")


def first_start(p):
    """The fresh profile's first start, to the title's NEW GAME clicked; the
    game's window."""
    # First start: the network question, the launcher, the title.
    p.start("first")
    box = p.first_window("the network question", lambda w: "Confirm" in w[1])
    p.on_screen(box)
    p.screen("network_question", box)
    p.click(box, box[4] // 2 + 45, box[5] - 26)  # its "No"
    p.wait_for("the network question's No", lambda: "-> 7" in p.said())
    launcher = p.window("the launcher", lambda w: not main_window(w) and (w[4], w[5]) == (720, 520))
    # Off the browser button, where the network question's No left it.
    p.park(launcher)
    p.screen("launcher", launcher)
    p.click(launcher, 604, 494)  # Start the game
    game = p.window("the game's window", main_window)
    p.on_screen(game)
    p.wait_line("title: shown")
    # The title opens with NEW GAME lit: the pointer, left by the launcher's
    # button over no item of the title, is brought onto it; parked, nothing
    # is lit. It is not parked before: a move the game reads only after the
    # title has lit its item would put the light out again.
    p.screen("title_new_game_hover", game)
    p.park(game)
    p.screen("title", game)
    p.point(game, 640, 330)
    p.screen("title_new_game_hover", game)
    # Clicks are quick (20 ms): a click between two frames is one click.
    p.click(game, 640, 330, hold=0.02)
    p.park(game)
    return game


def story_to_the_camp(p, game):
    # The story: each page waits for its Enter, the choice for its keys. A
    # key goes in only once the page mark shows: a key pressed while the
    # text is still being written shows the rest of it at once instead of
    # turning the page.
    message = (0, 520, 1280, 200)
    mark = (1228, 640, 32, 32, 12)
    # The text's lines: a page that is still being written does not match.
    waits = [(256, 580, 760, 80), mark]
    p.wait_line("text: trelvash - The Lantern Road")
    p.screen("story_title_card", game, message, [(256, 624, 400, 40), mark])
    p.x.press("Return")
    p.wait_line("text: A traveller stops where the road divides.")
    p.screen("story_page", game, strict=waits)
    p.x.press("Return")
    p.wait_line("text: Which way does the traveller go?")
    p.screen("story_choice", game, strict=waits)
    p.x.press("Down")
    p.x.press("Return")
    p.wait_line("chose: Result 1, Code 20")
    p.wait_line("text: The right road drops into the fog.")
    p.screen("story_right_road", game, message, waits)
    p.x.press("Return")
    p.wait_line("text: The lantern {0} road goes on into the valley.")
    p.screen("story_lantern_road", game, message, waits)
    p.x.press("Return")
    p.screen("story_lanterns", game)
    p.covered("story_lanterns", game)
    p.click(game, 486, 413, hold=0.02)  # the western lantern
    p.park(game)
    p.wait_line("lantern: Code 1")
    p.screen("story_west_lamp", game, message, waits)
    p.x.press("Return")
    p.wait_line("text: Below the valley")
    p.screen("story_hall_doors", game, message, waits)
    p.x.press("Return")
    p.screen("story_chapter_box", game)
    p.x.press("Return")

    # The first floor, its controls guide, its camp. The floor is laid out
    # at random: only the guide's table, the HUD and the camp's panels are
    # compared, never the floor around them.
    hud = [(0, 8, 266, 44), (278, 8, 244, 38), (1158, 8, 124, 76)]
    guide = (72, 88, 1138, 562)
    p.wait_line("floor 3001: player at")
    p.wait_line("Screen: order guide_until_input")
    p.screen("floor_guide", game, only=hud + [guide])
    # The guide ends on any key, but at times it takes none for seconds
    # after it opens: an Enter then reaches the floor instead (the player
    # attacks, a turn passes: the log shows it) and the guide stays. Shift,
    # which the floor ignores alone, is pressed again while it stays; each
    # repeat is reported.
    for attempt, key in enumerate(("Return", "Shift_L", "Shift_L")):
        p.x.press(key)
        try:
            p.gone("floor_guide", game, guide, seconds=4 if attempt < 2 else STEP_SECONDS)
            break
        except AssertionError:
            if attempt == 2:
                raise
            p.repeats.append("the floor's guide stayed after %s" % key)
    # The HUD's panels are translucent, and a unit the random floor puts
    # behind one shows through it: a figure with its gauge covers up to six
    # of the HUD's blocks. A panel left undrawn differs in many more.
    p.screen("floor", game, only=hud, share=0.05)
    p.x.press("Escape")
    p.screen("camp", game, only=hud + [(54, 118, 164, 208), (910, 190, 324, 284), (480, 48, 320, 32)])

    # Killed in the camp: the next start finds the run unclean.
    p.process.send_signal(signal.SIGKILL)
    p.process.wait()


def second_start(p):
    # After the kill in the camp: the unclean-exit notice.
    p.start("second")
    notice = p.window("the unclean-exit notice", lambda w: not main_window(w))
    p.screen("unclean_exit_notice", notice)
    p.click(notice, 110, 342)  # ゲームを起動する
    launcher = p.window("the launcher after the notice",
                        lambda w: not main_window(w) and (w[4], w[5]) == (720, 520))
    p.park(launcher)
    p.screen("launcher", launcher)
    p.click(launcher, 604, 494)  # Start the game
    game = p.window("the game's window", main_window)
    p.wait_line("title: shown")
    p.screen("title_new_game_hover", game)
    p.park(game)
    p.screen("title", game)

    # Alt+Enter: the full screen covers the whole screen, larger than the
    # game's picture, which it shows stretched, the pointer following the
    # picture; again, and the window is back inside the screen.
    p.x.press("Return", modifier="Alt_L")
    full = p.window("the full screen", lambda w: main_window(w) and tuple(w[2:6]) == (0, 0) + SCREEN)
    stretch = SCREEN[0] / 1280
    p.screen("title", full, stretch=stretch)
    p.point(full, round(640 * stretch), round(330 * stretch))
    p.screen("title_new_game_hover", full, stretch=stretch)
    p.park(full)
    p.x.press("Return", modifier="Alt_L")
    game = p.window("the window after the full screen", lambda w: main_window(w) and (w[4], w[5]) == (1280, 720))
    p.on_screen(game)
    p.park(game)
    p.screen("title", game)

    # Alt+F4 asks before the game ends, on its No; its Yes ends it cleanly.
    p.x.press("F4", modifier="Alt_L")
    p.screen("quit_question", game)
    p.click(game, 640, 367, hold=0.02)  # Yes
    end = time.monotonic() + STEP_SECONDS
    while p.process.poll() is None:
        if time.monotonic() > end:
            raise AssertionError("the program did not end after the quit question's Yes")
        time.sleep(POLL_SECONDS)
    if p.process.returncode != 0:
        raise AssertionError("the program ended with exit code %d after the quit question's Yes; its output:\n%s"
                             % (p.process.returncode, p.said()[-4000:]))


def quick_save_kill(p, game):
    # Killed during a quick save on the story's first page, as a player's
    # machine may end it: the next start shows the unclean-exit notice,
    # never refuses to start.
    p.wait_line("text: A traveller stops where the road divides.")
    p.click(game, 1106, 704, hold=0.02)  # QSAVE
    time.sleep(0.1)
    p.process.send_signal(signal.SIGKILL)
    p.process.wait()
    p.start("after_kill")
    notice = p.first_window("the unclean-exit notice after a kill", lambda w: not main_window(w))
    p.screen("unclean_exit_notice", notice)
    p.click(notice, 110, 342)  # Start the game
    launcher = p.window("the launcher after the kill's notice",
                        lambda w: not main_window(w) and (w[4], w[5]) == (720, 520))
    p.terminate("the launcher after the kill's notice")


def third_start(p):
    # A used profile that ended cleanly: the launcher comes as soon as on
    # the first start, and a signal ends the program while it is up.
    p.start("third")
    launcher = p.first_window("the launcher of a used profile",
                              lambda w: not main_window(w) and (w[4], w[5]) == (720, 520))
    p.on_screen(launcher)
    p.park(launcher)
    p.screen("launcher", launcher)
    # Its settings tab: with the pointer resting on the tab no help text
    # shows, none over the full-screen box below it.
    p.click(launcher, 95, 23)  # Settings
    p.screen("launcher_settings", launcher, strict=[(20, 50, 300, 40)], steady=True)
    # Escape with the resolution list open closes the list, as every
    # drop-down list does, and leaves the launcher up.
    p.click(launcher, 425, 95)  # the Resolution arrow
    p.gone("launcher_settings", launcher, (136, 112, 290, 96))
    p.x.press("Escape")
    p.point(launcher, 95, 23)
    p.screen("launcher_settings", launcher, strict=[(20, 50, 300, 40), (136, 112, 290, 96)], steady=True)
    p.terminate("the launcher")


def full_screen_start(p):
    # Full screen chosen in the launcher: the game starts as Alt+Enter shows
    # it, over the whole screen with its picture stretched and the pointer
    # following the picture, not in a framed window of the game's size.
    p.start("full_screen")
    launcher = p.first_window("the launcher before a full-screen start",
                              lambda w: not main_window(w) and (w[4], w[5]) == (720, 520))
    p.park(launcher)
    p.screen("launcher", launcher)
    p.click(launcher, 95, 23)  # Settings
    p.screen("launcher_settings", launcher, strict=[(20, 50, 300, 40)])
    p.click(launcher, 43, 67)  # Full screen
    # The launcher stores the choice as it takes it. The pointer rests on
    # the box until then: the launcher reads where the pointer is as it draws.
    p.wait_for("the launcher to store full screen", lambda: FULL_SCREEN_STORED in p.registry())
    p.click(launcher, 604, 494)  # Start the game
    full = p.window("the full screen from the start", lambda w: main_window(w) and tuple(w[2:6]) == (0, 0) + SCREEN)
    p.park(full)
    p.wait_line("title: shown")
    stretch = SCREEN[0] / 1280
    p.screen("title_new_game_hover", full, stretch=stretch)
    p.park(full)
    p.screen("title", full, stretch=stretch)
    p.point(full, round(640 * stretch), round(330 * stretch))
    p.screen("title_new_game_hover", full, stretch=stretch)
    p.terminate("the full screen")


def starts(p):
    """The default member: the starts a player meets first. A signalled
    start, the first start to the title by itself and into the story, a kill
    during a quick save and the notice after it, a used profile's launcher
    with its resolution list."""
    signalled_start(p)
    quick_save_kill(p, first_start(p))
    third_start(p)


def story(p):
    """The long member (label full): the story to the camp, the start after
    the camp's kill with full screen and back and the quit, and a start in
    full screen."""
    story_to_the_camp(p, first_start(p))
    second_start(p)
    full_screen_start(p)


MEMBERS = {"starts": starts, "story": story}
play = starts


def run(args):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        skip("Xvfb is not installed (scripts/setup installs it)")
    home = tempfile.mkdtemp(prefix="trelvash-window-")  # mode 0700
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
                               "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    p = None
    try:
        number = b""
        end = time.monotonic() + 20
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                skip("Xvfb did not start: " + server.stderr.read().decode(errors="replace")[-500:]
                     if server.poll() is not None else "Xvfb did not start in time")
            number += chunk
        display = ":" + number.decode().strip()
        start = time.monotonic()
        p = Play(args, display, home)
        play(p)
        print("windowed play: %s matched in %.1f s (%.1f s of this script's own processor time)"
              % (", ".join(p.shown), time.monotonic() - start, time.process_time()))
        if p.repeats:
            print("keys pressed again because the program lost them: " + ", ".join(p.repeats))
        if p.slow_ends:
            print("ends after SIGTERM slowed by a busy machine: " + "; ".join(p.slow_ends))
        return 0
    finally:
        os.close(read_end)
        if p and p.process and p.process.poll() is None:
            p.process.kill()
            p.process.wait()
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        # The program's own output, next to the screens a failure writes.
        for start in ("signalled", "first", "second", "after_kill", "third", "full_screen"):
            said = os.path.join(home, start + ".stderr")
            if os.path.exists(said):
                shutil.copyfile(said, os.path.join(args.out, "actual_window_%s_start.log" % start))
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--member", choices=sorted(MEMBERS), default="starts")
    args = parser.parse_args()
    global play
    play = MEMBERS[args.member]
    try:
        return run(args)
    except AssertionError as fault:
        print("FAILED: %s" % fault)
        return 1


if __name__ == "__main__":
    sys.exit(main())
