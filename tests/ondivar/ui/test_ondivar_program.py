#!/usr/bin/env python3
"""The ondivar program run without a person, on the demo card and Qt's offscreen
platform: --first-paint reports when its window was first painted, --record FILE
[--length SECONDS] records as a user would and ends with a complete file, --help and
--version answer without a display, and a command line these options cannot take is
one line on standard error and exit code 2, before the display is opened.

Environment: ONDIVAR, the built program; ONDIVAR_VERSION, the version it was built with.
"""
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "python"))
from held_thread import hold_main_thread_meanwhile  # noqa: E402

ONDIVAR = os.environ.get("ONDIVAR", "")
VERSION = os.environ.get("ONDIVAR_VERSION", "")
OPTIONS = ("--help", "--version", "--record", "--length", "--first-paint", "--screenshot")
PAINTED = re.compile(rb"^ondivar: first frame painted at (\d+\.\d+) s \(CLOCK_MONOTONIC\), "
                     rb"after (\d+\.\d+) s of CPU$", re.M)
LOST = re.compile(r"Aufnahme: Input lost: (\d+) ms \(device overrun or no free buffer\)\.")
FRAME, RATE = 4, 44100
SLACK_SECONDS = 5  # the input a capture device keeps for a program that falls behind  # the window's format without settings: 16 bit stereo 44100 Hz


class Program(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="ondivar-program-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        self.env = dict(os.environ, ONDIVAR_AUDIO="sim", QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=self.dir,
                        XDG_RUNTIME_DIR=self.dir)

    def start(self, *args):
        return subprocess.Popen([ONDIVAR, *args], cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self, p, timeout=60):
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.fail(f"ondivar did not end: {out!r} {err!r}")
        return p.returncode, out, err

    def wav_data(self, path):
        with open(path, "rb") as f:
            raw = f.read()
        self.assertGreaterEqual(len(raw), 44)
        riff, riff_size, channels, rate, bits, data_size = struct.unpack("<4sI14xHI6xH4xI", raw[:44])
        self.assertEqual((riff, channels, rate, bits), (b"RIFF", 2, RATE, 16))
        self.assertEqual((riff_size, data_size), (len(raw) - 8, len(raw) - 44), "not finished")
        return raw[44:]

    def without_display(self):
        env = {k: v for k, v in self.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def test_help_lists_every_option_and_version_names_the_build_without_a_display(self):
        self.env = self.without_display()
        self.env["ONDIVAR_AUDIO"] = "no-such-backend"  # not even read for these answers
        for args in (["--help"], ["-h"], ["--record", "x.wav", "--help"]):
            with self.subTest(" ".join(args)):
                code, out, err = self.finish(self.start(*args))
                self.assertEqual((code, err), (0, b""), args)
                self.assertTrue(out.startswith(b"Usage: ondivar [options]\n"), out)
                for option in OPTIONS:
                    self.assertRegex(out, rb"(?m)^  (-\w, )?" + re.escape(option.encode()) + rb"\b", option)
        for args in (["--version"], ["-v"]):
            with self.subTest(" ".join(args)):
                code, out, err = self.finish(self.start(*args))
                self.assertEqual((code, err), (0, b""), args)
                self.assertEqual(out, f"ondivar {VERSION}\n".encode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x.wav")))

    def test_qt_options_and_an_empty_backend_variable_are_accepted(self):
        # Qt's own options reach QApplication; ONDIVAR_AUDIO set but empty is the
        # default backend, as if unset.
        cases = [
            ("a style", ["-style", "Fusion"], "sim"),
            ("a platform", ["-platform", "offscreen"], "sim"),
            ("a reversed layout, spelt with two dashes", ["--reverse"], "sim"),
            ("empty ONDIVAR_AUDIO", [], ""),
        ]
        for name, args, backend in cases:
            with self.subTest(name):
                self.env["ONDIVAR_AUDIO"] = backend
                code, out, err = self.finish(self.start(*args, "--first-paint"))
                self.assertEqual(code, 0, f"{name}: {err!r}")
                self.assertIsNotNone(PAINTED.search(out), name)
                self.assertNotIn(b"ondivar:", err, name)

    def ramp_card(self):
        """The demo layout with a ramp, so that any frame lost or doubled shows."""
        path = os.path.join(self.dir, "ramp.card")
        with open(path, "w") as f:
            f.write("[card]\nname = ramp card\nwave_in = 1\nwave_out = 1\nmixers = 1\n"
                    "pace = realtime\nsignal = ramp\n")
        self.env["ONDIVAR_AUDIO"] = "sim:" + path

    def stopped_take(self, name, seconds):
        """A take whose window thread (the whole process) is stopped for `seconds` once it
        has recorded half a second; it ends on SIGTERM a second after it goes on."""
        path = os.path.join(self.dir, name)
        p = self.start("--record", path)
        self.wait_for_data(p, path, RATE * FRAME // 2)
        p.send_signal(signal.SIGSTOP)
        time.sleep(seconds)
        p.send_signal(signal.SIGCONT)
        # What the device kept comes first, then a second more.
        size = os.path.getsize(path)
        kept = min(seconds, SLACK_SECONDS)
        self.wait_for_data(p, path, size - 44 + int((kept + 1) * RATE) * FRAME)
        p.send_signal(signal.SIGTERM)
        code, _, err = self.finish(p)
        return code, err, self.wav_data(path)

    def wait_for_data(self, p, path, data_bytes):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and p.poll() is None and (
                not os.path.exists(path) or os.path.getsize(path) < 44 + data_bytes):
            time.sleep(0.05)
        self.assertIsNone(p.poll(), "ondivar ended by itself")

    def ramp_jumps(self, data):
        """(frame index, frames skipped modulo 65536) wherever the left channel's ramp
        does not go on by one."""
        left = struct.unpack(f"<{len(data) // 2}H", data)[0::2]
        return [(i, (b - a - 1) % 65536) for i, (a, b) in enumerate(zip(left, left[1:])) if (b - a) % 65536 != 1]

    def test_first_paint_prints_when_the_window_was_first_painted_and_ends(self):
        before = time.clock_gettime(time.CLOCK_MONOTONIC)
        code, out, err = self.finish(self.start("--first-paint"))
        after = time.clock_gettime(time.CLOCK_MONOTONIC)
        self.assertEqual(code, 0, err)
        painted = PAINTED.search(out)
        self.assertIsNotNone(painted, out)
        self.assertTrue(before < float(painted.group(1)) < after, (before, painted.group(1), after))
        self.assertGreater(float(painted.group(2)), 0)

    def test_a_recording_with_a_length_ends_the_program_with_exactly_that_length(self):
        code, _, err = self.finish(self.start("--record", "take.wav", "--length", "2"))
        self.assertEqual(code, 0, err)
        self.assertEqual(len(self.wav_data(os.path.join(self.dir, "take.wav"))), 2 * RATE * FRAME)

    def test_a_recording_without_a_length_ends_with_a_complete_file_on_sigterm(self):
        path = os.path.join(self.dir, "open.wav")
        p = self.start("--record", path)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and p.poll() is None and (
                not os.path.exists(path) or os.path.getsize(path) < 44 + RATE * FRAME // 2):
            time.sleep(0.05)
        self.assertIsNone(p.poll(), "ondivar ended by itself")
        p.send_signal(signal.SIGTERM)
        code, _, err = self.finish(p)
        self.assertEqual(code, 0, err)
        data = self.wav_data(path)
        self.assertGreaterEqual(len(data), RATE * FRAME // 2)
        # The block still filling at the stop is kept too: whole frames, not whole blocks.
        self.assertEqual(len(data) % FRAME, 0, "not whole frames")

    def test_a_take_whose_window_stops_for_seconds_loses_nothing(self):
        # Longer than the four queued blocks last (0.4 s), within what the device keeps.
        self.ramp_card()
        for seconds in (1.5, 4):
            with self.subTest(seconds=seconds):
                code, err, data = self.stopped_take(f"stopped-{seconds}.wav", seconds)
                self.assertEqual(code, 0, err)
                self.assertNotIn(b"Input lost", err)
                self.assertEqual(self.ramp_jumps(data), [])
                self.assertGreater(len(data), (seconds + 1.5) * RATE * FRAME)

    def test_a_signal_that_arrives_while_the_window_thread_is_held_ends_the_take_where_it_arrived(self):
        # The window's thread held 4.5 s from second 3, the signal at second 6: the
        # device's thread runs on and keeps the input, and the take ends with what came
        # before the signal, unbroken, none of it called lost.
        self.ramp_card()
        cases = [("SIGTERM, a take of 60 s", signal.SIGTERM, ["--length", "60"]),
                 ("SIGINT, a take without a length", signal.SIGINT, [])]
        for name, sig, length in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, "held.wav")
                p = self.start("--record", path, *length)
                # Blocks of a tenth of a second are written as they come, the first ones
                # late while the window is still being set up: the tenth tells when the
                # take began.
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and p.poll() is None and (
                        not os.path.exists(path) or os.path.getsize(path) < 44 + RATE * FRAME):
                    time.sleep(0.002)
                started = time.monotonic() - 1
                self.assertIsNone(p.poll(), "ondivar ended by itself")
                time.sleep(max(0.0, started + 3 - time.monotonic()))
                holder = hold_main_thread_meanwhile(p.pid, 4.5)
                self.assertIsNotNone(holder, "the window thread could not be held")
                time.sleep(max(0.0, started + 6 - time.monotonic()))
                p.send_signal(sig)
                sent = time.monotonic()
                holder.join()
                code, _, err = self.finish(p)
                self.assertEqual(code, 0, f"{name}: {err!r}")
                self.assertNotIn(b"Input lost", err, name)
                data = self.wav_data(path)
                self.assertEqual(self.ramp_jumps(data), [], name)
                self.assertAlmostEqual(len(data) / FRAME / RATE, sent - started, delta=0.05, msg=name)
                os.remove(path)

    def test_a_take_that_lost_input_says_how_much_on_standard_error_and_exits_3(self):
        # Stopped for longer than the device keeps input for a window that is not there.
        self.ramp_card()
        code, err, data = self.stopped_take("lost.wav", 7)
        self.assertEqual(code, 3, err)
        lines = [l for l in err.decode().splitlines() if "Input lost" in l]
        self.assertEqual(len(lines), 1, err)
        told = LOST.fullmatch(lines[0])
        self.assertIsNotNone(told, lines[0])
        # One hole in the file, and it is as long as the message says (to the millisecond).
        jumps = self.ramp_jumps(data)
        self.assertEqual(len(jumps), 1, jumps[:5])
        lost_ms = int(told.group(1))
        self.assertLessEqual(abs(jumps[0][1] - lost_ms * RATE / 1000 % 65536), RATE / 1000, (jumps, lost_ms))

    def test_a_recording_that_cannot_start_says_why_and_exits_2(self):
        code, _, err = self.finish(self.start("--record", os.path.join(self.dir, "missing", "take.wav")))
        self.assertEqual(code, 2)
        self.assertIn(b"missing/take.wav", err)
        self.assertIn(b"did not start", err)

    def test_a_recording_whose_folder_is_deleted_ends_with_a_message_naming_the_file(self):
        folder = os.path.join(self.dir, "gone")
        os.mkdir(folder)
        p = self.start("--record", "gone/x.wav", "--length", "30")
        deadline = time.monotonic() + 30
        path = os.path.join(folder, "x.wav")
        while time.monotonic() < deadline and p.poll() is None and (
                not os.path.exists(path) or os.path.getsize(path) < 44 + RATE * FRAME // 4):
            time.sleep(0.05)
        self.assertIsNone(p.poll(), "ondivar ended by itself")
        subprocess.run(["rm", "-rf", folder], check=True)
        # Noticed at the next refresh of the size fields, a second of sound at most.
        _, _, err = self.finish(p, timeout=20)
        self.assertIn(b"Aufnahme: Error writing wave file gone/x.wav: No such file or directory", err)

    def test_a_take_whose_file_another_program_empties_ends_with_code_3_whatever_its_type(self):
        folder = os.path.join(self.dir, "Kelvaro", "Ondivar")
        os.makedirs(folder)
        for name, filetype, file_name in [("WAV", 0, "emptied.wav"), ("Broadcast WAV", 1, "emptied.wav"),
                                          ("FLAC", 2, "emptied.flac")]:
            with self.subTest(name):
                with open(os.path.join(folder, "1.0.reg"), "w") as f:
                    f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kelvaro\\Ondivar\\1.0]\n"
                            '"Meter"=dword:00000000\n"Volume"=dword:00000000\n"Filename"=""\n"Audiodevice"=dword:00000000\n'
                            '"Triggerlevel"=dword:00000320\n"Trigger"=dword:00000000\n"ALCMode"=dword:00000002\n'
                            '"Levelmode"=dword:00000002\n"BPS"=hex:01\n"Channels"=hex:01\n"samplerate"=hex:44,ac\n'
                            f'"max8"=dword:00000078\n"max16"=dword:00007d00\n"Filetype"=dword:{filetype:08x}\n')
                path = os.path.join(self.dir, file_name)
                p = self.start("--record", file_name, "--length", "30")
                self.wait_for_data(p, path, 8000)
                with open(path, "w"):
                    pass  # what `: > emptied.wav` does
                code, _, err = self.finish(p, timeout=20)
                self.assertEqual(code, 3, f"{name}: {err!r}")
                self.assertIn(f"Aufnahme: Error writing wave file {file_name}: emptied or cut short by another program"
                              .encode(), err, name)
                if name != "FLAC":  # a WAV of either kind still begins with a whole header
                    with open(path, "rb") as f:
                        self.assertIn(f.read(4), (b"RIFF", b"RF64"), name)
                os.remove(path)

    def card(self, text):
        path = os.path.join(self.dir, "card.ini")
        with open(path, "w") as f:
            f.write(text)
        self.env["ONDIVAR_AUDIO"] = "sim:" + path

    def test_a_take_that_fails_after_its_start_says_why_and_exits_3(self):
        # Blocks of 4410 frames, a tenth of a second each; four are queued at the start.
        cases = [
            ("the device fails", "[fail]\nwaveInAddBuffer = 6@12\n", None, b"Error adding input buffer"),
            ("the file may not grow", "", 100_000, b"Error writing wave file"),
        ]
        for name, faults, size_limit, reason in cases:
            with self.subTest(name):
                self.card("[card]\npace = realtime\nsignal = tone\n" + faults)
                path = os.path.join(self.dir, "failed.wav")
                limit = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))) \
                    if size_limit else None
                p = subprocess.Popen([ONDIVAR, "--record", path, "--length", "20"], cwd=self.dir, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit)
                code, _, err = self.finish(p)
                self.assertEqual(code, 3, f"{name}: {err!r}")
                self.assertIn(reason, err, name)
                self.assertGreater(len(self.wav_data(path)), 0, name)
                os.remove(path)

    def test_a_card_without_a_mixer_records_with_the_level_control_off_and_says_so_once(self):
        self.card("[card]\nmixers = 0\npace = realtime\n")
        code, _, err = self.finish(self.start("--record", "plain.wav", "--length", "1"))
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count(b"The level control has no line to act on"), 1, err)
        self.assertEqual(len(self.wav_data(os.path.join(self.dir, "plain.wav"))), RATE * FRAME)

    def test_a_standard_error_nobody_reads_changes_nothing_and_a_fifo_nobody_reads_ends_the_take_with_3(self):
        # The card without a mixer says so on standard error as the take starts.
        self.card("[card]\nmixers = 0\npace = realtime\n")
        p = self.start("--record", "unread.wav", "--length", "1")
        p.stderr.close()
        code, _, _ = self.finish(p)
        self.assertEqual(code, 0)
        self.assertEqual(len(self.wav_data(os.path.join(self.dir, "unread.wav"))), RATE * FRAME)

        fifo = os.path.join(self.dir, "fifo.wav")
        os.mkfifo(fifo)
        p = self.start("--record", fifo, "--length", "20")
        with open(fifo, "rb") as reader:  # the program's open waits for a reader
            self.assertEqual(len(reader.read(RATE * FRAME // 2)), RATE * FRAME // 2)
        code, _, err = self.finish(p)
        self.assertEqual(code, 3, err)
        self.assertIn(b"Aufnahme: Error writing wave file " + fifo.encode(), err)

    def test_a_recording_that_cannot_start_leaves_the_file_it_was_to_replace_as_it_was(self):
        self.card("[card]\nmixers = 0\n[fail]\nwaveInOpen = 1\n")
        path = os.path.join(self.dir, "keep2.wav")
        with open(path, "wb") as f:
            f.write(b"an earlier take")
        code, _, err = self.finish(self.start("--record", path, "--length", "1"))
        self.assertEqual(code, 2, err)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"an earlier take")
        code, _, err = self.finish(self.start("--record", "new.wav", "--length", "1"))
        self.assertEqual(code, 2, err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "new.wav")), "no empty file is left")

    def test_a_file_name_that_is_not_utf8_reaches_the_file_system_byte_for_byte(self):
        code, _, err = self.finish(self.start(b"--record", b"take\xe9.wav", b"--length", b"1"))
        self.assertEqual(code, 0, err)
        self.assertIn(b"take\xe9.wav", os.listdir(os.fsencode(self.dir)))
        self.assertEqual(len(self.wav_data(os.path.join(os.fsencode(self.dir), b"take\xe9.wav"))), RATE * FRAME)

    def test_damaged_settings_are_set_aside_and_said_once_on_standard_error(self):
        folder = os.path.join(self.dir, "Kelvaro", "Ondivar")
        os.makedirs(folder)
        settings = os.path.join(folder, "1.0.reg")
        with open(settings, "w") as f:
            f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kelvaro\\Ondivar\\1.0]\n"
                    '"Meter"=dword:00000000\n"Volume"=dword:00000000\n"Filename"=""\n"Audiodevice"=dword:00000000\n'
                    '"Triggerlevel"=dword:00000320\n"Trigger"=dword:00000000\n"ALCMode"=dword:00000002\n'
                    '"Levelmode"=dword:00000002\n"BPS"=hex:01\n"Channels"=hex:01\n"samplerate"=hex:44,ac\n'
                    '"max8"=dword:00000078\n"max16"=dword:00007d00\n"Prerecord"=dword:0000000b\n')
        with open(settings, "rb") as f:
            text = f.read()
        code, _, err = self.finish(self.start("--record", "take.wav", "--length", "1"))
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count(b'"Prerecord" is 11'), 1, err)
        self.assertIn((settings + ".damaged").encode(), err)
        self.assertFalse(os.path.exists(settings))
        with open(settings + ".damaged", "rb") as f:
            self.assertEqual(f.read(), text)

    def test_a_card_that_cannot_capture_says_why_the_recording_did_not_start(self):
        self.card("[card]\nmixers = 0\nwave_in = 0\n")
        code, _, err = self.finish(self.start("--record", "none.wav", "--length", "1"))
        self.assertEqual(code, 2, err)
        self.assertIn(b"Aufnahme: Could not open the input device for recording: ", err)
        self.assertIn(b"did not start", err)

    def test_a_burst_of_signals_at_the_end_of_a_take_still_ends_it_in_order_with_0(self):
        # The first signal or the length ends the take; those that follow fall into the
        # orderly end and must change nothing.
        full = 44 + 2 * RATE * FRAME
        bursts = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        for name, share in (("in the take's last moments", 0.9), ("as its length runs out", 1.0)):
            with self.subTest(name):
                path = os.path.join(self.dir, "burst.wav")
                p = self.start("--record", path, "--length", "2")
                deadline = time.monotonic() + 30
                while p.poll() is None and time.monotonic() < deadline and (
                        not os.path.exists(path) or os.path.getsize(path) < full * share):
                    time.sleep(0.002)
                sent = 0
                while p.poll() is None and sent < 3000:
                    try:
                        p.send_signal(bursts[sent % 3])
                    except ProcessLookupError:
                        break
                    sent += 1
                    time.sleep(0.0005)
                code, _, err = self.finish(p)
                self.assertEqual(code, 0, f"{name}: {sent} signals sent; {err!r}")
                data = self.wav_data(path)
                self.assertEqual(len(data) % FRAME, 0, name)
                self.assertLessEqual(len(data), 2 * RATE * FRAME, name)
                os.remove(path)

    @unittest.skipUnless(shutil.which("Xvfb"), "Xvfb is not installed")
    def test_a_recording_whose_display_goes_away_ends_with_a_finished_file(self):
        # A private X server that dies under the window: Qt ends the program itself.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xvfb.poll() is None and xvfb.kill(), xvfb.wait()))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            display = f.readline().strip()
        self.assertTrue(display, "Xvfb gave no display")
        env = dict(self.env, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb")
        path = os.path.join(self.dir, "display.wav")
        p = subprocess.Popen([ONDIVAR, "--record", path], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Past the first refresh of the size fields and into the next second.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and p.poll() is None and (
                not os.path.exists(path) or os.path.getsize(path) < 44 + 3 * RATE * FRAME // 2):
            time.sleep(0.05)
        self.assertIsNone(p.poll(), "ondivar ended by itself")
        xvfb.terminate()
        code, _, err = self.finish(p)
        self.assertIn(b"X11 connection broke", err)
        # Said as the end of a take that a failure ended, with its exit code.
        self.assertIn(f"ondivar: the recording into {path} ended early: the program lost its display\n".encode(), err)
        self.assertEqual(code, 3, err)
        # Finished: the size fields state every frame the file holds.
        data = self.wav_data(path)
        self.assertGreaterEqual(len(data), 3 * RATE * FRAME // 2)
        self.assertEqual(len(data) % FRAME, 0, "not whole frames")

    def inhibitors(self, address):
        r = subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.login1",
                            "--object-path", "/org/freedesktop/login1",
                            "--method", "org.freedesktop.login1.Manager.ListInhibitors"],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.strip()

    def logind_bus(self):
        """A private bus with a logind stand-in, standing in for the system bus: the bus
        daemon and the environment that makes it the system bus."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (bus.send_signal(signal.SIGCONT), bus.kill(), bus.wait(), bus.stdout.close()))
        address = bus.stdout.readline().decode().strip()
        env = dict(self.env, DBUS_SYSTEM_BUS_ADDRESS=address)
        mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (mock.kill(), mock.wait()))
        deadline = time.monotonic() + 30
        while subprocess.run(["gdbus", "introspect", "--address", address, "--dest", "org.freedesktop.login1",
                              "--object-path", "/org/freedesktop/login1"], capture_output=True).returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the logind stand-in did not come up")
            time.sleep(0.1)
        return bus, env

    def test_a_recording_keeps_the_machine_awake_through_logind_until_it_ends(self):
        _, env = self.logind_bus()
        address = env["DBUS_SYSTEM_BUS_ADDRESS"]
        none = "(@a(ssssuu) [],)"
        self.assertEqual(self.inhibitors(address), none)
        p = subprocess.Popen([ONDIVAR, "--record", "awake.wav", "--length", "4"], cwd=self.dir, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        held = none
        while p.poll() is None and held == none:
            held = self.inhibitors(address)
            time.sleep(0.1)
        self.assertIn("('sleep', 'Ondivar', ", held)
        self.assertIn("'block'", held)
        code, _, err = self.finish(p)
        self.assertEqual(code, 0, err)
        # Let go with the end of the take.
        deadline = time.monotonic() + 30
        while self.inhibitors(address) != none:
            self.assertLess(time.monotonic(), deadline, "the inhibitor was not let go")
            time.sleep(0.1)

    def test_a_system_bus_that_hangs_costs_the_take_no_sound_and_holds_up_neither_its_end_nor_the_exit(self):
        self.ramp_card()
        bus, env = self.logind_bus()
        bus.send_signal(signal.SIGSTOP)
        path = os.path.join(self.dir, "hung.wav")
        p = subprocess.Popen([ONDIVAR, "--record", path], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # More than the four queued blocks last and than the device keeps for the window.
        self.wait_for_data(p, path, (SLACK_SECONDS + 2) * RATE * FRAME)
        p.send_signal(signal.SIGTERM)
        code, _, err = self.finish(p, timeout=20)
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(self.ramp_jumps(self.wav_data(path)), [])

    def test_a_recording_without_a_system_bus_or_logind_says_nothing_about_it(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (bus.kill(), bus.wait(), bus.stdout.close()))
        without_logind = bus.stdout.readline().decode().strip()
        for name, address in (("no system bus", "unix:path=" + os.path.join(self.dir, "no-bus")),
                              ("no logind", without_logind)):
            env = dict(self.env, DBUS_SYSTEM_BUS_ADDRESS=address)
            p = subprocess.Popen([ONDIVAR, "--record", "plain.wav", "--length", "1"], cwd=self.dir, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            code, out, err = self.finish(p)
            self.assertEqual((code, out, err), (0, b"", b""), name)
            self.assertEqual(len(self.wav_data(os.path.join(self.dir, "plain.wav"))), RATE * FRAME, name)

    def test_options_it_cannot_take_are_one_line_and_exit_2_before_any_window(self):
        cases = [
            ("length without a recording", ["--length", "5"], b"--length goes with --record FILE"),
            ("length beyond 99:59", ["--record", "x.wav", "--length", "6000"], b"from 0 to 5999"),
            ("length not a number", ["--record", "x.wav", "--length", "1:00"], b'not "1:00"'),
            ("negative length", ["--record", "x.wav", "--length", "-1"], b'not "-1"'),
            ("record without a file", ["--record"], b"Missing value after '--record'"),
            ("empty file name", ["--record", ""], b"--record needs a file name"),
            ("an unknown option", ["--bogus"], b"Unknown option 'bogus'"),
            ("a misspelt option", ["--record", "x.wav", "--lenght", "2"], b"Unknown option 'lenght'"),
            ("an unknown single-dash option", ["-x"], b"Unknown option 'x'"),
            ("a value given to a switch", ["--first-paint=yes"], b"first-paint"),
            ("a file name alone", ["x.wav"], b'"x.wav" is not an option'),
            ("a file name after the options", ["--record", "x.wav", "y.wav"], b'"y.wav" is not an option'),
            ("record given twice", ["--record", "x.wav", "--record", "y.wav"], b"--record is given more than once"),
            ("screenshots while recording", ["--record", "x.wav", "--screenshot", "shots"], b"--screenshot goes"),
        ]
        # With no display at all: reaching the window toolkit would end in its own error
        # (and code 134), not in one line and code 2.
        self.env = self.without_display()
        for name, args, reason in cases:
            with self.subTest(name):
                code, out, err = self.finish(self.start(*args))
                self.assertEqual(code, 2, name)
                self.assertEqual(err.count(b"\n"), 1, f"{name}: {err!r}")
                self.assertTrue(err.startswith(b"ondivar: ") and reason in err, f"{name}: {err!r}")
                self.assertEqual(out, b"", name)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "x.wav")), name)


if __name__ == "__main__":
    if not ONDIVAR or not os.access(ONDIVAR, os.X_OK):
        print("ONDIVAR must name the built program", file=sys.stderr)
        sys.exit(2)
    unittest.main()
