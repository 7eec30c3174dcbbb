#!/usr/bin/env python3
"""The ondivar window on Wayland: a headless weston is the compositor (no screen),
Qt's Wayland platform plugin the client side. The program starts there, records 2 s
from the demo card with --record, and ends with a complete file; while it records, the
compositor takes a screenshot, which must show the window (its green title). A take
whose compositor dies under it ends with a finished file, a line that says why, and
exit code 3.

Environment: ONDIVAR, the built program; SCREENSHOT_DIR, where the screenshot is kept
for people to look at (optional). Exits 77 (skipped) where weston or Qt's Wayland
plugin is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

ONDIVAR = os.environ.get("ONDIVAR", "")
SCREENSHOT_DIR = os.environ.get("SCREENSHOT_DIR", "")
FRAME, RATE = 4, 44100  # the window's format without settings: 16 bit stereo 44100 Hz
WIDTH, HEIGHT = 1024, 768

def title_green(pixel):
    """The title's classic green, (0, 128, 0), give or take the compositor's rounding."""
    r, g, b = pixel
    return r < 16 and b < 16 and 100 <= g <= 150


def wayland_plugin_present():
    for root in ("/usr/lib/x86_64-linux-gnu/qt6/plugins", "/usr/lib/qt6/plugins"):
        if os.path.exists(os.path.join(root, "platforms", "libqwayland-generic.so")):
            return True
    return False


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


class Wayland(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="ondivar-wayland-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="ondivar-test")
        # --debug lets the screenshot client in; pixman renders without a GPU.
        self.log_path = os.path.join(self.dir, "weston.log")
        self.log = open(self.log_path, "wb")
        # No fades: a picture taken while the desktop or the window still fades in (as on a
        # busy machine) shows every colour darker than it is.
        config = os.path.join(self.dir, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n"
                    "focus-animation=none\n")
        self.weston = subprocess.Popen(
            ["weston", f"--config={config}", "--backend=headless-backend.so", "--use-pixman", "--socket=ondivar-test", "--idle-time=0",
             "--debug", f"--width={WIDTH}", f"--height={HEIGHT}"],
            env=self.env, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_weston)
        socket = os.path.join(self.runtime, "ondivar-test")
        deadline = time.monotonic() + 30
        while not os.path.exists(socket) and self.weston.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(socket), "weston did not start: " + self.weston_log())

    def weston_log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop_weston(self):
        if self.weston.poll() is None:
            self.weston.terminate()
            try:
                self.weston.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.weston.kill()
                self.weston.wait()
        self.log.close()

    def test_the_window_starts_records_two_seconds_is_seen_and_ends_with_a_complete_file(self):
        path = os.path.join(self.dir, "take.wav")
        env = dict(self.env, QT_QPA_PLATFORM="wayland", ONDIVAR_AUDIO="sim",
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        # Under the leak checker: what libwayland-client still holds at exit (Qt's Wayland
        # plugin leaves it) is not ours; any other leak is still reported.
        suppressions = os.path.join(self.dir, "lsan.supp")
        with open(suppressions, "w") as f:
            f.write("leak:libwayland-client.so\n")
        env["LSAN_OPTIONS"] = ":".join(o for o in (env.get("LSAN_OPTIONS", ""), f"suppressions={suppressions}") if o)
        p = subprocess.Popen([ONDIVAR, "--record", path, "--length", "2"], env=env, cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Once data arrive the window is up and recording: the compositor's picture.
            deadline = time.monotonic() + 60
            while p.poll() is None and time.monotonic() < deadline and (
                    not os.path.exists(path) or os.path.getsize(path) <= 44):
                time.sleep(0.02)
            self.assertIsNone(p.poll(), "ondivar ended before it recorded")
            shots = os.path.join(self.dir, "shots")
            os.mkdir(shots)
            taken = subprocess.run(["weston-screenshooter"], env=self.env, cwd=shots, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
            self.assertEqual(taken.returncode, 0, taken.stdout)
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertEqual(p.returncode, 0, err)
        self.assertNotIn(b"qt.qpa", err, "Qt's Wayland plugin complained")

        with open(path, "rb") as f:
            raw = f.read()
        riff, riff_size, channels, rate, bits, data_size = struct.unpack("<4sI14xHI6xH4xI", raw[:44])
        self.assertEqual((riff, channels, rate, bits), (b"RIFF", 2, RATE, 16))
        self.assertEqual((riff_size, data_size), (len(raw) - 8, len(raw) - 44), "not finished")
        self.assertEqual(data_size, 2 * RATE * FRAME)

        pictures = [f for f in os.listdir(shots) if f.endswith(".png")]
        self.assertEqual(len(pictures), 1, pictures)
        picture = os.path.join(shots, pictures[0])
        if SCREENSHOT_DIR:
            os.makedirs(SCREENSHOT_DIR, exist_ok=True)
            shutil.copy(picture, os.path.join(SCREENSHOT_DIR, "wayland.png"))
        width, height, rows = read_png(picture)
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        green = sum(1 for row in rows for pixel in row if title_green(pixel))
        self.assertGreater(green, 50, "the window's green title is not on the screen")

    def test_a_take_whose_compositor_dies_ends_with_a_finished_file_says_why_and_exits_3(self):
        path = os.path.join(self.dir, "cut.wav")
        env = dict(self.env, QT_QPA_PLATFORM="wayland", ONDIVAR_AUDIO="sim",
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        p = subprocess.Popen([ONDIVAR, "--record", path, "--length", "30"], env=env, cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Past the first refresh of the size fields and into the next second.
            deadline = time.monotonic() + 60
            while p.poll() is None and time.monotonic() < deadline and (
                    not os.path.exists(path) or os.path.getsize(path) < 44 + 3 * RATE * FRAME // 2):
                time.sleep(0.02)
            self.assertIsNone(p.poll(), "ondivar ended before it recorded")
            self.weston.kill()
            out, err = p.communicate(timeout=60)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
        self.assertIn(b"The Wayland connection broke", err)
        self.assertIn(f"ondivar: the recording into {path} ended early: the program lost its display\n".encode(), err)
        self.assertEqual(p.returncode, 3, err)
        with open(path, "rb") as f:
            raw = f.read()
        riff_size, data_size = struct.unpack("<4xI32xI", raw[:44])
        self.assertEqual((riff_size, data_size), (len(raw) - 8, len(raw) - 44), "not finished")
        self.assertGreaterEqual(data_size, 3 * RATE * FRAME // 2)
        self.assertEqual(data_size % FRAME, 0, "not whole frames")


if __name__ == "__main__":
    if not ONDIVAR or not os.access(ONDIVAR, os.X_OK):
        print("ONDIVAR must name the built program", file=sys.stderr)
        sys.exit(2)
    missing = [name for name in ("weston", "weston-screenshooter") if not shutil.which(name)]
    if not wayland_plugin_present():
        missing.append("Qt's Wayland platform plugin (qt6-wayland)")
    if missing:
        print("skipped: not installed: " + ", ".join(missing), file=sys.stderr)
        sys.exit(77)
    unittest.main()
