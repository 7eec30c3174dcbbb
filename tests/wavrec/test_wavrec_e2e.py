#!/usr/bin/env python3
"""End-to-end tests of the wavrec program on simulated sound cards.

The program under test is the built binary named by the WAVREC environment variable
(or the first argument). Each test writes its own card file and WAV files into a
fresh temporary folder, runs the program as a real process, and reads every WAV file
back with Python's own wave module as well as byte by byte.
"""
import array
import fcntl
import os
import re
import pty
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "python"))
from held_thread import hold_main_thread_meanwhile  # noqa: E402

WAVREC = os.environ.get("WAVREC", "")
VERSION = os.environ.get("ONDIVAR_VERSION", "")

FRAMES_PER_BUFFER = 8192  # the component's default, which wavrec keeps
# Where standard input is no terminal (most tests here) no key can stop it.
RUNNING_LINE = b"Recorder running until its time is up; Ctrl-C or a signal (SIGTERM, SIGHUP) stops it sooner.\n"
KEY_RUNNING_LINE = b"Recorder running, press any key to stop.\n"


LOUDNESS_LINE = (r"^Loudness: ((-?[0-9.]+|-inf) LUFS integrated, LRA ([0-9.]+) LU, "
                 r"true peak (-?[0-9.]+|-inf) dBTP|not measured)\n$")


def usage_text(program):
    return (
        "Usage:\n"
        f"{program} -f filename [-(m,s)] [-(8|16|24|float)] [-bwf] [-l] [-loudness]\n"
        "     [-d device] [-r samplerate] [-n]\n"
        "     (-t seconds | -i milliseconds | -u minutes)\n"
        "-m = mono, -s = stereo (default), -8 = 8 bit, -16 = 16 bit (default)\n"
        "-24 = 24 bit, -float = 32 bit float, samplerate 1 to 192000\n"
        "-bwf = Broadcast WAV (RF64 beyond 4 GB); a filename ending\n"
        "in .flac gives a FLAC file.\n"
        "-l = also write the take's markers to a label file (filename.txt)\n"
        "-loudness = tell a WAV take's loudness at its end (Broadcast WAV\n"
        "and FLAC takes always carry and tell it)\n"
        "default samplerate = 44100\n"
        "device = number of wave record device to use, default 0,\n"
        "10 = wavemapper.\n"
        "Time can be given in seconds, milliseconds or minutes,\n"
        "maximum is about 470 houres.\n"
        "Don't forget to activate the desired input channel using\n"
        "your soundcard's mixer!\n"
        "Ctrl-C stops the recording like any key and leaves\n"
        "a complete wave file.\n"
        "Program will run in a terminal, and from a script without one.\n"
        "\n"
        "Free software under the GNU GPL, version 3 or later; no warranty.\n"
        f"wavrec {VERSION} of the Ondivar project\n"
        "Report problems to the Ondivar project's maintainers.\n"
        "\n"
    )


class Workspace:
    """A temporary folder holding one test's card file and recordings."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="wavrec-e2e-")
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name

    def file(self, name):
        return os.path.join(self.path, name)

    def card(self, pace="fast", signal_kind="ramp", ramp_start=None, wave_in=1, faults=()):
        lines = [
            "[card]",
            "name = wavrec test card",
            f"wave_in = {wave_in}",
            "wave_out = 1",
            "mixers = 0",
            f"pace = {pace}",
            f"signal = {signal_kind}",
        ]
        if ramp_start is not None:
            lines.append(f"ramp_start = {ramp_start}")
        if faults:
            lines.append("[fail]")
            lines += [f"{op} = {code}" for op, code in faults]
        path = self.file("card.ini")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def env(self, card_path):
        env = dict(os.environ)
        env["ONDIVAR_AUDIO"] = f"sim:{card_path}"
        return env

    def run(self, args, card_path, timeout=20, stdin=subprocess.DEVNULL):
        return subprocess.run([WAVREC] + args, cwd=self.path, env=self.env(card_path),
                              stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    def start(self, args, card_path, stdin=subprocess.DEVNULL):
        p = subprocess.Popen([WAVREC] + args, cwd=self.path, env=self.env(card_path),
                             stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        return Running(p)


class Running:
    """A wavrec process whose output is read as it comes, with bounded waits."""

    def __init__(self, process):
        self.process = process
        self.output = b""

    def _read_some(self, timeout):
        fd = self.process.stdout.fileno()
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            return False
        chunk = os.read(fd, 4096)
        self.output += chunk
        return bool(chunk)

    def wait_for_output(self, needle, timeout=10):
        deadline = time.monotonic() + timeout
        while needle not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read_some(left):
                if needle not in self.output:
                    raise AssertionError(f"{needle!r} not seen; output so far {self.output!r}")

    def is_running(self):
        return self.process.poll() is None

    def finish(self, timeout=10):
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.output += self.process.stdout.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode

    def kill(self):
        if self.is_running():
            self.process.kill()
            self.process.wait()
        for s in (self.process.stdout, self.process.stderr):
            if not s.closed:
                s.close()


def wait_for_growth(path, data_bytes, timeout=30):
    """Waits until the file at `path` has grown by `data_bytes` from its size now."""
    target = os.path.getsize(path) + data_bytes
    deadline = time.monotonic() + timeout
    while os.path.getsize(path) < target and time.monotonic() < deadline:
        time.sleep(0.05)


def flac_tags(test, path):
    """The Vorbis comments of a FLAC file as metaflac reads them: {NAME: value}."""
    out = subprocess.run(["metaflac", "--export-tags-to=-", path], capture_output=True, text=True)
    test.assertEqual(out.returncode, 0, out.stderr)
    return dict(line.split("=", 1) for line in out.stdout.splitlines())


def read_wav(test, path, channels, bits, rate, name=""):
    """Checks a finished WAV file byte by byte and with the wave module (which knows no
    float: 32 bits are float); returns the sample data."""
    with open(path, "rb") as f:
        raw = f.read()
    size = len(raw)
    test.assertGreaterEqual(size, 44, name)
    block = channels * bits // 8
    (riff, riff_size, wave_id, fmt, fmt_len, tag, nch, srate, bps, balign, bits_,
     data_id, data_size) = struct.unpack("<4sI4s4sIHHIIHH4sI", raw[:44])
    test.assertEqual((riff, wave_id, fmt, data_id), (b"RIFF", b"WAVE", b"fmt ", b"data"), name)
    test.assertEqual(riff_size, size - 8, f"{name}: RIFF size")
    test.assertEqual(data_size, size - 44, f"{name}: data size")
    test.assertEqual((fmt_len, tag), (16, 3 if bits == 32 else 1), name)
    test.assertEqual((nch, srate, bps, balign, bits_),
                     (channels, rate, rate * block, block, bits), f"{name}: format fields")
    test.assertEqual(data_size % block, 0, f"{name}: whole frames")
    if bits == 32:
        return raw[44:]

    with wave.open(path, "rb") as w:
        test.assertEqual(w.getnchannels(), channels, name)
        test.assertEqual(w.getsampwidth(), bits // 8, name)
        test.assertEqual(w.getframerate(), rate, name)
        test.assertEqual(w.getnframes(), data_size // block, name)
        frames = w.readframes(w.getnframes())
    test.assertEqual(frames, raw[44:], name)
    return raw[44:]


def ramp_values(data, channels, bits):
    """The left channel's values: int16 for 16 bits, 0..255 for 8 bits."""
    if bits == 16:
        samples = array.array("h")
        samples.frombytes(data)
        if sys.byteorder != "little":
            samples.byteswap()
    else:
        samples = array.array("B", data)
    return samples[::channels], samples[1::channels] if channels == 2 else None


def expected_ramp(first_frame, count, bits, offset=0):
    m = 65536 if bits == 16 else 256
    values = [(first_frame + offset + i) % m for i in range(count)]
    if bits == 16:
        values = [v - 65536 if v >= 32768 else v for v in values]
    return values


def read_mono_ramp(test, path, name=""):
    """Reads a finished 16-bit mono 44100 Hz recording of the ramp, checks that it is
    the unbroken ramp from its first frame, and returns the number of frames."""
    data = read_wav(test, path, 1, 16, 44100, name)
    frames = len(data) // 2
    left, _ = ramp_values(data, 1, 16)
    test.assertTrue(left == array.array("h", expected_ramp(0, frames, 16)),
                    f"{name}: not the unbroken ramp")
    return frames


class CommandLine(unittest.TestCase):
    def test_refused_command_lines_say_what_was_wrong_then_print_the_usage_text_and_exit_with_1(self):
        ws = Workspace(self)
        cases = [
            ("no arguments", [], ""),
            ("-f as the last argument", ["-t", "1", "-f"], "wavrec: -f needs a value\n"),
            ("-t without its value", ["-f", "a.wav", "-t"], "wavrec: -t needs a value\n"),
            ("-r without its value", ["-f", "a.wav", "-t", "1", "-r"], "wavrec: -r needs a value\n"),
            ("-d without its value", ["-f", "a.wav", "-t", "1", "-d"], "wavrec: -d needs a value\n"),
            ("an option in the wrong case", ["-F", "a.wav", "-t", "1"], 'wavrec: "-F" is not an option\n'),
            ("a value joined to its option", ["-fa.wav", "-t", "1"], 'wavrec: "-fa.wav" is not an option\n'),
            ("no time option", ["-f", "a.wav"], "wavrec: no recording time (-t, -i or -u, not 0)\n"),
            ("a time of 0", ["-f", "a.wav", "-t", "0"], "wavrec: no recording time (-t, -i or -u, not 0)\n"),
            ("-r 192001", ["-f", "a.wav", "-r", "192001", "-t", "1"],
             'wavrec: -r "192001": the sample rate must be 1 to 192000 Hz\n'),
            ("-r 262144 would wrap to 0", ["-f", "a.wav", "-r", "262144", "-t", "1"],
             'wavrec: -r "262144": the sample rate must be 1 to 192000 Hz\n'),
            ("-n is shown but not accepted", ["-f", "a.wav", "-n", "-t", "1"], 'wavrec: "-n" is not an option\n'),
            ("a bad number", ["-f", "a.wav", "-i", "12ms"], 'wavrec: -i "12ms" is not a whole number\n'),
            ("-t abc", ["-f", "a.wav", "-t", "abc"], 'wavrec: -t "abc" is not a whole number\n'),
            ("no -f", ["-t", "1"], "wavrec: no file name (-f filename)\n"),
        ]
        # The sound system is chosen only after the command line was accepted, so even
        # a wrong ONDIVAR_AUDIO does not change these answers.
        env = dict(os.environ, ONDIVAR_AUDIO="no-such-backend")
        for name, args, fault in cases:
            r = subprocess.run([WAVREC] + args, cwd=ws.path, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(r.returncode, 1, name)
            self.assertEqual(r.stdout.decode(), fault + usage_text(WAVREC), name)
            self.assertEqual(r.stderr, b"", name)
            self.assertFalse(os.path.exists(ws.file("a.wav")), name)

    def test_help_and_version_answer_on_standard_output_with_code_0(self):
        ws = Workspace(self)
        env = dict(os.environ, ONDIVAR_AUDIO="no-such-backend")
        cases = [
            ("--help", ["--help"], usage_text(WAVREC)),
            ("--help after other options", ["-f", "a.wav", "--help"], usage_text(WAVREC)),
            ("--version", ["--version"], f"wavrec {VERSION}\n"),
        ]
        for name, args, expected in cases:
            r = subprocess.run([WAVREC] + args, cwd=ws.path, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(r.returncode, 0, name)
            self.assertEqual(r.stdout.decode(), expected, name)
            self.assertEqual(r.stderr, b"", name)
            self.assertFalse(os.path.exists(ws.file("a.wav")), name)


class Formats(unittest.TestCase):
    def test_the_header_states_the_format_the_command_line_asked_for(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        cases = [
            ("default: stereo 16 bit 44100 Hz", [], 2, 16, 44100),
            ("mono 8 bit 11025 Hz", ["-m", "-8", "-r", "11025"], 1, 8, 11025),
            ("stereo 8 bit 22050 Hz", ["-8", "-r", "22050"], 2, 8, 22050),
            ("mono 16 bit 65535 Hz", ["-m", "-r", "65535"], 1, 16, 65535),
            ("-m then -s records stereo", ["-m", "-s", "-r", "8000"], 2, 16, 8000),
            ("-16 then -8 records 8 bit", ["-16", "-8", "-m", "-r", "8000"], 1, 8, 8000),
            ("-r 70000 records at 70000 Hz", ["-m", "-r", "70000"], 1, 16, 70000),
            ("stereo 24 bit 96000 Hz", ["-24", "-r", "96000"], 2, 24, 96000),
            ("mono float 192000 Hz", ["-m", "-float", "-r", "192000"], 1, 32, 192000),
            ("-float then -24 records 24 bit", ["-float", "-24", "-m", "-r", "8000"], 1, 24, 8000),
            ("-r 4464", ["-m", "-r", "4464"], 1, 16, 4464),
            ("-r in hex", ["-m", "-r", "$1F40"], 1, 16, 8000),
            ("-d 10 records from the mapper", ["-d", "10", "-r", "8000"], 2, 16, 8000),
            ("-d 12 records from the mapper", ["-d", "12", "-r", "8000"], 2, 16, 8000),
        ]
        for name, args, channels, bits, rate in cases:
            path = ws.file("format.wav")
            r = ws.run(["-f", path, "-i", "300"] + args, card)
            self.assertEqual(r.returncode, 0, f"{name}: {r.stdout!r}")
            self.assertIn(RUNNING_LINE, r.stdout, name)
            data = read_wav(self, path, channels, bits, rate, name)
            self.assertEqual(len(data), rate * 300 // 1000 * channels * bits // 8,
                             f"{name}: the frames of 300 ms")
            os.remove(path)

    def test_a_file_named_like_an_option_is_recorded_in_the_default_format(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="silence")
        r = ws.run(["-f", "-m", "-i", "200"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        read_wav(self, ws.file("-m"), 2, 16, 44100)


class RecordedData(unittest.TestCase):
    def test_a_fast_ramp_is_recorded_bit_exact_with_no_buffer_lost_or_repeated(self):
        ws = Workspace(self)
        card = ws.card(pace="fast", signal_kind="ramp")
        cases = [
            ("16 bit stereo", ["-s", "-16"], 2, 16),
            ("16 bit mono", ["-m", "-16"], 1, 16),
            ("8 bit stereo", ["-s", "-8"], 2, 8),
            ("8 bit mono", ["-m", "-8"], 1, 8),
        ]
        for name, args, channels, bits in cases:
            path = ws.file("ramp.wav")
            r = ws.run(["-f", path, "-r", "48000", "-i", "100"] + args, card)
            self.assertEqual(r.returncode, 0, f"{name}: {r.stdout!r}")
            data = read_wav(self, path, channels, bits, 48000, name)
            frames = len(data) // (channels * bits // 8)
            # The card delivers faster than real time: the file holds the frames of
            # the recording time, and the program ends as soon as they are in.
            self.assertEqual(frames, 4800, name)
            left, right = ramp_values(data, channels, bits)
            # The ramp starts at 0, so the trigger fires on the first buffer and the
            # file holds every frame from the first on.
            self.assertTrue(left == array.array(left.typecode, expected_ramp(0, frames, bits)),
                            f"{name}: left channel is not the unbroken ramp")
            if right is not None:
                half = 32768 if bits == 16 else 128
                self.assertTrue(
                    right == array.array(right.typecode, expected_ramp(0, frames, bits, half)),
                    f"{name}: right channel is not the unbroken ramp")
            self.assertNotIn(b"Input lost", r.stdout, name)
            os.remove(path)

    def test_a_16_bit_recording_begins_with_the_first_buffer_holding_a_sample_of_0_or_more(self):
        ws = Workspace(self)
        # Values from -32768 upwards: buffers 0 to 3 (frames 0..32767) hold only
        # negative samples; buffer 4 begins exactly with the value 0.
        # Real time, so that the fifth buffer surely arrives (at 0.63 s) before the time
        # runs out, however loaded the machine.
        card = ws.card(pace="realtime", signal_kind="ramp", ramp_start=32768)
        path = ws.file("trigger.wav")
        r = ws.run(["-f", path, "-m", "-16", "-r", "65535", "-i", "1300"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        data = read_wav(self, path, 1, 16, 65535)
        frames = len(data) // 2
        self.assertGreaterEqual(frames, FRAMES_PER_BUFFER)
        left, _ = ramp_values(data, 1, 16)
        self.assertEqual(left[0], 0, "the file must begin at the ramp's value 0")
        self.assertTrue(left == array.array("h", expected_ramp(0, frames, 16)),
                        "the data after the trigger must be the unbroken ramp")


class Failures(unittest.TestCase):
    def test_a_device_that_cannot_be_opened_ends_with_the_error_line_and_code_2(self):
        ws = Workspace(self)
        cases = [
            ("waveInOpen fails", [("waveInOpen", 4)], [],
             "Could not open the input device for recording: "),
            ("device 1 does not exist", [], ["-d", "1"],
             "Could not open the input device for recording: "),
            ("waveInStart fails", [("waveInStart", 1)], [], "Error starting wave record: "),
            ("waveInPrepareHeader fails", [("waveInPrepareHeader", 7)], [],
             "Error preparing header for recording: "),
        ]
        for name, faults, args, message in cases:
            card = ws.card(pace="fast", faults=faults)
            path = ws.file("never.wav")
            r = ws.run(["-f", path, "-t", "5"] + args, card)
            self.assertEqual(r.returncode, 2, f"{name}: {r.stdout!r}")
            lines = r.stdout.decode().split("\n")
            self.assertEqual(len(lines), 2, f"{name}: one line only: {r.stdout!r}")
            self.assertTrue(lines[0].startswith(message), f"{name}: {lines[0]!r}")
            self.assertGreater(len(lines[0]), len(message), f"{name}: the reason is given")
            self.assertNotIn("Recorder running", r.stdout.decode(), name)
            # A take that never started leaves no file behind.
            self.assertEqual(os.listdir(ws.path), [os.path.basename(card)], name)
            # Nor does it touch the file it was to replace.
            with open(path, "wb") as f:
                f.write(b"an earlier take")
            r = ws.run(["-f", path, "-t", "5"] + args, card)
            self.assertEqual(r.returncode, 2, f"{name}: {r.stdout!r}")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"an earlier take", name)
            os.remove(path)
            os.remove(card)

    def test_a_sound_system_that_cannot_be_chosen_ends_with_one_line_and_code_2(self):
        ws = Workspace(self)
        cases = [
            ("unknown backend", "no-such-backend"),
            ("missing card file", "sim:" + ws.file("missing.ini")),
        ]
        for name, value in cases:
            env = dict(os.environ, ONDIVAR_AUDIO=value)
            r = subprocess.run([WAVREC, "-f", ws.file("x.wav"), "-t", "1"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(r.returncode, 2, name)
            self.assertEqual(r.stdout.count(b"\n"), 1, f"{name}: {r.stdout!r}")
            self.assertGreater(len(r.stdout), 1, name)
            self.assertFalse(os.path.exists(ws.file("x.wav")), name)

    def test_a_file_that_cannot_be_created_is_reported_by_name_with_code_1(self):
        ws = Workspace(self)
        card = ws.card(pace="fast")
        path = ws.file("no/such/folder/take.wav")
        r = ws.run(["-f", path, "-t", "5"], card)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual(r.stdout.count(b"\n"), 1, r.stdout)
        self.assertIn(path.encode(), r.stdout)
        self.assertNotIn(b"Usage:", r.stdout)

    def test_a_buffer_that_cannot_be_queued_again_ends_with_code_3_and_a_finished_file(self):
        ws = Workspace(self)
        card = ws.card(pace="fast", signal_kind="ramp", faults=[("waveInAddBuffer", "1@10")])
        path = ws.file("broken.wav")
        r = ws.run(["-f", path, "-m", "-t", "10"], card)
        self.assertEqual(r.returncode, 3, r.stdout)
        out = r.stdout.decode()
        self.assertIn("Recorder running", out)
        last = out.split("\n")[-2].split("\r")[-1]
        self.assertTrue(last.startswith("Error adding input buffer"), repr(out))
        frames = read_mono_ramp(self, path)
        self.assertGreaterEqual(frames, FRAMES_PER_BUFFER)
        self.assertEqual(frames % FRAMES_PER_BUFFER, 0)

    def test_a_failed_requeue_is_reported_also_when_its_stop_cannot_close_the_device(self):
        ws = Workspace(self)
        cases = [
            ("the reset fails", ("waveInReset", "1")),
            ("unpreparing fails", ("waveInUnprepareHeader", "5")),
            ("closing fails", ("waveInClose", "5")),
        ]
        for name, fault in cases:
            # The first four buffers are queued by the start; the fifth call is the
            # first re-queue.
            # In real time, so that the recording time is not over before the first
            # re-queue.
            card = ws.card(pace="realtime", signal_kind="ramp",
                           faults=[("waveInAddBuffer", "6@5"), fault])
            path = ws.file("unclosed.wav")
            r = ws.run(["-f", path, "-m", "-r", "44100", "-i", "500"], card)
            self.assertEqual(r.returncode, 3, f"{name}: {r.stdout!r}")
            last = r.stdout.decode().split("\n")[-2].split("\r")[-1]
            self.assertTrue(last.startswith("Error adding input buffer "), f"{name}: {last!r}")
            self.assertGreater(len(last), len("Error adding input buffer "), f"{name}: reason")
            frames = read_mono_ramp(self, path, name)
            self.assertGreaterEqual(frames, FRAMES_PER_BUFFER, name)
            os.remove(path)

    def test_an_output_whose_sizes_cannot_be_filled_in_ends_with_code_3_and_the_reason(self):
        ws = Workspace(self)
        card = ws.card(pace="fast", signal_kind="ramp")
        path = ws.file("pipe")
        os.mkfifo(path)
        received = bytearray()

        def drain():
            with open(path, "rb") as f:
                while chunk := f.read(65536):
                    received.extend(chunk)

        reader = threading.Thread(target=drain)
        reader.start()
        try:
            r = ws.run(["-f", path, "-m", "-r", "8000", "-t", "1"], card)
        finally:
            reader.join(timeout=20)
        self.assertEqual(r.returncode, 3, r.stdout[-200:])
        last = r.stdout.decode().split("\n")[-2].split("\r")[-1]
        self.assertEqual(last, f"Error writing wave file {path}: Illegal seek")
        # Everything went down the pipe all the same, header first.
        self.assertEqual(len(received), 44 + 8000 * 2)
        self.assertEqual(received[:4], b"RIFF")

    def test_a_write_that_fails_mid_recording_ends_with_code_3_and_a_file_that_states_its_data(self):
        ws = Workspace(self)
        card = ws.card(pace="fast", signal_kind="ramp")
        path = ws.file("limited.wav")
        # A file size limit of 3.5 buffers: the fourth append is cut short, then fails.
        limit = 44 + 7 * FRAMES_PER_BUFFER

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        r = subprocess.run([WAVREC, "-f", path, "-m", "-t", "10"], cwd=ws.path,
                           env=ws.env(card), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=20, preexec_fn=limit_file_size)
        self.assertEqual(r.returncode, 3, r.stdout)
        last = r.stdout.decode().split("\n")[-2].split("\r")[-1]
        self.assertTrue(last.startswith("Error writing wave file "), repr(last))
        self.assertIn("limited.wav", last)
        frames = read_mono_ramp(self, path)
        self.assertEqual(44 + 2 * frames, limit)


    def test_a_take_whose_folder_is_deleted_ends_with_code_3_and_the_file_named(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        folder = ws.file("gone")
        os.mkdir(folder)
        running = ws.start(["-f", os.path.join(folder, "x.wav"), "-t", "30"], card)
        self.addCleanup(running.kill)
        running.wait_for_output(RUNNING_LINE)
        time.sleep(0.5)
        subprocess.run(["rm", "-rf", folder], check=True)
        # Noticed at the next refresh of the size fields, a second of sound at most.
        self.assertEqual(running.finish(timeout=20), 3, running.output)
        last = running.output.decode().split("\n")[-2].split("\r")[-1]
        self.assertEqual(last, f"Error writing wave file {folder}/x.wav: No such file or directory")

    def test_a_take_whose_file_another_program_empties_ends_with_code_3_whatever_its_type(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        cases = [("WAV", "emptied.wav", []), ("Broadcast WAV", "emptied.wav", ["-bwf"]),
                 ("FLAC", "emptied.flac", [])]
        for name, file_name, options in cases:
            path = ws.file(file_name)
            running = ws.start(options + ["-f", path, "-m", "-t", "30"], card)
            self.addCleanup(running.kill)
            running.wait_for_output(RUNNING_LINE)
            # Some sound in the file first (FLAC packs the ramp small).
            wait_for_growth(path, 44100 if name != "FLAC" else 2000)
            with open(path, "w"):
                pass  # what `: > emptied.wav` does
            self.assertEqual(running.finish(timeout=20), 3, f"{name}: {running.output}")
            last = running.output.decode().split("\n")[-2].split("\r")[-1]
            self.assertEqual(last, f"Error writing wave file {path}: emptied or cut short by another program", name)
            if name == "WAV":
                read_wav(self, path, 1, 16, 44100)
            elif name == "Broadcast WAV":  # still begins with a whole header
                with open(path, "rb") as f:
                    self.assertIn(f.read(4), (b"RIFF", b"RF64"), name)
            os.remove(path)

    def test_a_device_that_cannot_be_reset_or_closed_at_the_stop_ends_with_code_3_and_says_so(self):
        ws = Workspace(self)
        faults = [
            ("waveInReset", "Error in waveInReset"),
            ("waveInUnprepareHeader", "Error in waveInUnprepareHeader "),
            ("waveInClose", "Error closing input device"),
        ]
        for operation, message in faults:
            card = ws.card(pace="realtime", signal_kind="ramp", faults=[(operation, "1")])
            for ending in ("time", "signal"):
                name = f"{operation}, ended by {ending}"
                path = ws.file("unclosed.wav")
                rec = ws.start(["-f", path, "-m", "-i", "600" if ending == "time" else "20000"], card)
                try:
                    rec.wait_for_output(RUNNING_LINE)
                    if ending == "signal":
                        rec.wait_for_output(b"\\\r")
                        rec.process.send_signal(signal.SIGTERM)
                    self.assertEqual(rec.finish(), 3, f"{name}: {rec.output!r}")
                finally:
                    rec.kill()
                last = rec.output.decode().split("\n")[-2].split("\r")[-1]
                self.assertTrue(last.startswith(message), f"{name}: {last!r}")
                frames = read_mono_ramp(self, path, name)
                if ending == "time":
                    self.assertEqual(frames, 600 * 44100 // 1000, name)
                os.remove(path)

class Stopping(unittest.TestCase):
    def test_the_recording_time_ends_the_recording_with_code_0(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        cases = [
            ("-i 600", ["-i", "600"], 0.6),
            ("-t 5 then -i 250: the last time wins", ["-t", "5", "-i", "250"], 0.25),
        ]
        for name, args, seconds in cases:
            path = ws.file("timed.wav")
            started = time.monotonic()
            r = ws.run(["-f", path, "-m", "-r", "44100"] + args, card)
            took = time.monotonic() - started
            self.assertEqual(r.returncode, 0, f"{name}: {r.stdout!r}")
            self.assertGreaterEqual(took, seconds, name)
            self.assertLess(took, seconds + 3.0, name)
            data = read_wav(self, path, 1, 16, 44100, name)
            self.assertEqual(len(data) // 2, round(seconds * 44100), name)
            os.remove(path)

    def test_a_timed_recording_holds_exactly_the_frames_of_its_time(self):
        ws = Workspace(self)
        # Real time, so that the time runs out while the device is filling a buffer:
        # the frames of that partly filled buffer belong to the recording too.
        card = ws.card(pace="realtime", signal_kind="ramp")
        cases = [
            ("8000 Hz mono, -t 1", ["-m", "-r", "8000", "-t", "1"], 1, 8000, 8000),
            ("8000 Hz stereo, -i 700", ["-s", "-r", "8000", "-i", "700"], 2, 8000, 5600),
            ("11025 Hz mono, -i 700", ["-m", "-r", "11025", "-i", "700"], 1, 11025, 7717),
            ("11025 Hz stereo, -i 333", ["-s", "-r", "11025", "-i", "333"], 2, 11025, 3671),
            ("44100 Hz mono, -i 700", ["-m", "-r", "44100", "-i", "700"], 1, 44100, 30870),
            ("44100 Hz stereo, -i 450", ["-s", "-r", "44100", "-i", "450"], 2, 44100, 19845),
        ]
        for name, args, channels, rate, frames in cases:
            path = ws.file("exact.wav")
            r = ws.run(["-f", path] + args, card)
            self.assertEqual(r.returncode, 0, f"{name}: {r.stdout!r}")
            data = read_wav(self, path, channels, 16, rate, name)
            self.assertEqual(len(data) // (2 * channels), frames, name)
            left, right = ramp_values(data, channels, 16)
            self.assertTrue(left == array.array("h", expected_ramp(0, frames, 16)),
                            f"{name}: left channel is not the unbroken ramp")
            if right is not None:
                self.assertTrue(right == array.array("h", expected_ramp(0, frames, 16, 32768)),
                                f"{name}: right channel is not the unbroken ramp")
            os.remove(path)

    def test_a_timed_recording_ends_at_its_time_at_every_rate_with_exactly_its_frames(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        # A buffer holds 8192 frames, which at a low rate last long: 2 s at 4000 Hz, hours
        # at 1 Hz. The recording must not wait for whole buffers beyond its time.
        cases = [
            ("1 Hz, -i 300: no frame at all", ["-r", "1", "-i", "300"], 1, 300),
            ("1 Hz, -i 1500: the one frame is in before the time", ["-r", "1", "-i", "1500"], 1, 1500),
            ("1 Hz, -t 2", ["-r", "1", "-t", "2"], 1, 2000),
            ("500 Hz, -t 1", ["-r", "500", "-t", "1"], 500, 1000),
            ("1000 Hz, -t 1", ["-r", "1000", "-t", "1"], 1000, 1000),
            ("4000 Hz, -t 1", ["-r", "4000", "-t", "1"], 4000, 1000),
            ("192000 Hz, -i 300", ["-r", "192000", "-i", "300"], 192000, 300),
            ("-r 4464, -i 300", ["-r", "4464", "-i", "300"], 4464, 300),
            ("22050 Hz, -i 1100", ["-r", "22050", "-i", "1100"], 22050, 1100),
            ("65535 Hz, -i 1300: the last buffer is partly filled", ["-r", "65535", "-i", "1300"], 65535, 1300),
        ]
        # Generous for a loaded machine; before, the first of these never ended and a
        # second at 500 Hz took 16 s.
        slack = 3.0
        for name, args, rate, ms in cases:
            path = ws.file("rate.wav")
            started = time.monotonic()
            try:
                r = ws.run(["-f", path, "-m"] + args, card, timeout=ms / 1000 + slack)
            except subprocess.TimeoutExpired:
                self.fail(f"{name}: still recording {slack} s after its time")
            took = time.monotonic() - started
            self.assertEqual(r.returncode, 0, f"{name}: {r.stdout!r}")
            self.assertGreaterEqual(took, ms / 1000, f"{name}: ended before its time")
            data = read_wav(self, path, 1, 16, rate, name)
            frames = rate * ms // 1000
            self.assertEqual(len(data) // 2, frames, name)
            left, _ = ramp_values(data, 1, 16)
            self.assertTrue(left == array.array("h", expected_ramp(0, frames, 16)),
                            f"{name}: not the unbroken ramp")
            os.remove(path)

    def test_termination_signals_stop_the_recording_with_code_0_and_a_finished_file(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = sig.name
            path = ws.file("signalled.wav")
            rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "20"], card)
            try:
                rec.wait_for_output(RUNNING_LINE)
                # Let a few buffers arrive: the spinner has turned at least twice.
                rec.wait_for_output(b"|\r")
                rec.process.send_signal(sig)
                self.assertEqual(rec.finish(), 0, f"{name}: {rec.output!r}")
            finally:
                rec.kill()
            frames = read_mono_ramp(self, path, name)
            self.assertGreaterEqual(frames, 2 * FRAMES_PER_BUFFER, name)
            os.remove(path)

    def test_a_burst_of_signals_ends_the_recording_in_order_with_code_0(self):
        # The first signal stops the recording; the rest fall into the orderly end of
        # the program and must change nothing.
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        path = ws.file("burst.wav")
        rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "20"], card)
        bursts = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
        sent = 0
        try:
            rec.wait_for_output(RUNNING_LINE)
            rec.wait_for_output(b"|\r")
            while rec.is_running() and sent < 3000:
                try:
                    rec.process.send_signal(bursts[sent % 3])
                except ProcessLookupError:
                    break
                sent += 1
                time.sleep(0.0005)
            self.assertEqual(rec.finish(), 0, f"{sent} signals sent; {rec.output!r}")
        finally:
            rec.kill()
        self.assertGreaterEqual(read_mono_ramp(self, path), 2 * FRAMES_PER_BUFFER)

    def test_a_reader_that_goes_away_does_not_cut_the_recording_short(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        path = ws.file("unread.wav")
        rec = ws.start(["-f", path, "-m", "-r", "44100", "-i", "800"], card)
        try:
            rec.wait_for_output(RUNNING_LINE)
            rec.process.stdout.close()
            rec.process.wait(timeout=10)
            self.assertEqual(rec.process.returncode, 0)
        finally:
            rec.kill()
        data = read_wav(self, path, 1, 16, 44100)
        self.assertGreaterEqual(len(data) // 2, 3 * FRAMES_PER_BUFFER)

    def test_the_last_line_says_the_loudness_of_a_wav_take_asked_for_it(self):
        # The card's tone is a 1 kHz sine at half full scale on both channels: -6.0 LUFS
        # (as -23 dBFS is -23 LUFS), and its true peak -6.0 dBTP.
        ws = Workspace(self)
        card = ws.card(signal_kind="tone")
        r = ws.run(["-f", ws.file("plain.wav"), "-t", "1"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertNotIn(b"Loudness", r.stdout, "a plain WAV take is measured only when asked for")
        r = ws.run(["-f", ws.file("tone.wav"), "-loudness", "-t", "5"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        last = r.stdout.decode().split("\r")[-1]
        m = re.match(LOUDNESS_LINE, last)
        self.assertIsNotNone(m, repr(last))
        self.assertAlmostEqual(float(m.group(2)), -6.0, delta=0.15)
        self.assertAlmostEqual(float(m.group(3)), 0.0, delta=0.15)
        self.assertAlmostEqual(float(m.group(4)), -6.0, delta=0.15)
        self.assertFalse(os.path.exists(ws.file("tone.txt")), "no label file unless asked for")

    def test_a_label_file_beside_the_take_is_asked_for_with_l(self):
        ws = Workspace(self)
        card = ws.card(signal_kind="tone")
        r = ws.run(["-f", ws.file("take.wav"), "-l", "-t", "1"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        # Nothing was lost on the fast card. The recording waits, as ever, for the first
        # sample at or above the trigger level 0, which the sine's first one is.
        with open(ws.file("take.txt")) as f:
            self.assertEqual(f.read(), "0.000000\t0.000000\tTrigger\n")

    def test_a_broadcast_wav_take_carries_its_loudness_and_markers_when_finished(self):
        ws = Workspace(self)
        card = ws.card(signal_kind="tone")
        path = ws.file("take.wav")
        r = ws.run(["-bwf", "-f", path, "-t", "1"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:4], b"RIFF")
        self.assertEqual(struct.unpack("<I", data[4:8])[0], len(data) - 8, "the RIFF size takes in what was added")
        chunks = {}
        at = 12
        while at + 8 <= len(data):
            name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            chunks[name] = data[at + 8:at + 8 + size]
            at += 8 + size + (size & 1)
        self.assertEqual(at, len(data), "the chunks fill the file")
        bext = chunks[b"bext"]
        self.assertEqual(struct.unpack("<H", bext[346:348])[0], 2, "bext version 2")
        loudness, _, peak, _, _ = struct.unpack("<5h", bext[412:422])
        self.assertAlmostEqual(loudness / 100, -6.0, delta=0.15)
        self.assertAlmostEqual(peak / 100, -6.0, delta=0.15)
        # The trigger (the sine's first sample) is the one marker: a cue point at 0 and
        # its label.
        cue = chunks[b"cue "]
        self.assertEqual(struct.unpack("<I", cue[:4])[0], 1)
        self.assertEqual(struct.unpack("<I", cue[4 + 20:4 + 24])[0], 0, "the cue point's sample offset")
        self.assertIn(b"labl", chunks[b"LIST"])
        self.assertIn(b"Trigger", chunks[b"LIST"])
        self.assertEqual(len(chunks[b"data"]), 44100 * 4)

    def test_only_a_take_written_by_libsndfile_maps_it(self):
        # The default WAV needs none of it, nor of the codec libraries it brings along.
        for name, args, mapped in (("WAV", [], False), ("Broadcast WAV", ["-bwf"], True),
                                   ("FLAC", [], True)):
            ws = Workspace(self)
            path = ws.file("take.flac" if name == "FLAC" else "take.wav")
            rec = ws.start(args + ["-f", path, "-t", "30"], ws.card(pace="realtime"))
            try:
                rec.wait_for_output(RUNNING_LINE)
                with open(f"/proc/{rec.process.pid}/maps") as f:
                    self.assertEqual("libsndfile" in f.read(), mapped, name)
            finally:
                rec.kill()

    def test_a_flac_take_carries_the_loudness_it_printed_as_comments_and_one_cut_short_none(self):
        ws = Workspace(self)
        path = ws.file("take.flac")
        r = ws.run(["-f", path, "-t", "4"], ws.card(signal_kind="tone"))
        self.assertEqual(r.returncode, 0, r.stdout)
        m = re.match(LOUDNESS_LINE, r.stdout.decode().split("\r")[-1])
        self.assertIsNotNone(m, r.stdout)
        tags = flac_tags(self, path)
        self.assertEqual(tags["ENCODER"], f"wavrec {VERSION}")
        printed = {"LOUDNESSVALUE": (m.group(2), "LUFS"), "LOUDNESSRANGE": (m.group(3), "LU"),
                   "MAXTRUEPEAKLEVEL": (m.group(4), "dBTP")}
        for name, (value, unit) in printed.items():
            number, tag_unit = tags[name].split(" ")
            self.assertEqual(tag_unit, unit, name)
            # The line rounds to tenths, the comments to hundredths.
            self.assertAlmostEqual(float(number), float(value), delta=0.051, msg=name)
        for name in ("MAXMOMENTARYLOUDNESS", "MAXSHORTTERMLOUDNESS"):
            self.assertAlmostEqual(float(tags[name].split(" ")[0]), -6.0, delta=0.15, msg=name)
        self.assertEqual(subprocess.run(["flac", "-s", "-t", path]).returncode, 0)

        # Killed mid-take: the sound up to the last frame decodes, and no comment
        # claims a loudness nobody measured to the end.
        cut = ws.file("cut.flac")
        rec = ws.start(["-f", cut, "-t", "60"], ws.card(pace="realtime", signal_kind="tone"))
        try:
            rec.wait_for_output(RUNNING_LINE)
            wait_for_growth(cut, 20000)
            os.kill(rec.process.pid, signal.SIGKILL)
        finally:
            rec.kill()
        tags = flac_tags(self, cut)
        self.assertFalse([t for t in tags if "LOUDNESS" in t or "PEAK" in t], tags)
        decoded = subprocess.run(["sox", cut, "-t", "raw", "-"], capture_output=True)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        self.assertGreater(len(decoded.stdout), 0)

    def test_the_spinner_turns_one_step_per_recorded_buffer(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="silence")
        path = ws.file("spin.wav")
        r = ws.run(["-f", path, "-m", "-r", "65535", "-i", "900"], card)
        self.assertEqual(r.returncode, 0, r.stdout)
        out = r.stdout.decode()
        head, _, spins = out.partition(RUNNING_LINE.decode())
        self.assertEqual(head, "")
        shown = spins.split("\r")
        self.assertEqual(shown[-1], "", "every character is followed by a carriage return")
        steps = "-\\|/"
        turns = 0
        before = "-"
        for now in shown[:-1]:
            self.assertIn(now, steps, repr(out))
            if now != before:
                self.assertEqual(steps.index(now), (steps.index(before) + 1) % 4, repr(out))
                turns += 1
            before = now
        # Silence (0) fires the trigger at once, so every buffer is written, the last one
        # partly filled when the time ends inside it. The re-queue requests of the last
        # ones (at most the four queued buffers) may still be waiting when the time runs
        # out.
        buffers = -(-len(read_wav(self, path, 1, 16, 65535)) // (2 * FRAMES_PER_BUFFER))
        self.assertGreaterEqual(buffers, 3)
        self.assertLessEqual(turns, buffers, repr(out))
        self.assertGreaterEqual(turns, max(2, buffers - 4), repr(out))

    def test_input_lost_while_the_program_cannot_run_is_reported_after_the_end(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        path = ws.file("lost.wav")
        rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "20"], card)
        try:
            rec.wait_for_output(RUNNING_LINE)
            # Frozen for seven seconds: the device fills its four queued buffers (0.74 s)
            # and keeps five seconds more, but has nowhere to put the rest.
            rec.process.send_signal(signal.SIGSTOP)
            time.sleep(7.0)
            rec.process.send_signal(signal.SIGCONT)
            wait_for_growth(path, 6 * 44100 * 2)  # what was kept, then a second more
            rec.process.send_signal(signal.SIGTERM)
            self.assertEqual(rec.finish(), 0, rec.output)
        finally:
            rec.kill()
        lines = [l.split("\r")[-1] for l in rec.output.decode().split("\n")]
        lost = [l for l in lines if l.startswith("Input lost: ")]
        self.assertEqual(len(lost), 1, rec.output)
        ms = int(lost[0][len("Input lost: "):].split(" ")[0])
        self.assertEqual(lost[0], f"Input lost: {ms} ms (device overrun or no free buffer).")
        self.assertGreater(ms, 100)
        self.assertLess(ms, 5000)
        # One hole, as long as the line says (to the millisecond).
        left, _ = ramp_values(read_wav(self, path, 1, 16, 44100), 1, 16)
        jumps = [(b - a - 1) % 65536 for a, b in zip(left, left[1:]) if (b - a) % 65536 != 1]
        self.assertEqual(len(jumps), 1, jumps[:5])
        self.assertLessEqual(abs(jumps[0] - ms * 44100 / 1000 % 65536), 44.1, (jumps, ms))

    def test_a_stall_across_the_end_of_a_timed_take_writes_its_frames_and_calls_nothing_lost(self):
        # Held from 1.5 s to 4.5 s of a 3-s take: the device keeps what comes meanwhile,
        # and what lies past the take's last frame was never part of it.
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        path = ws.file("held.wav")
        rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "3"], card)
        try:
            rec.wait_for_output(RUNNING_LINE)
            time.sleep(1.5)
            rec.process.send_signal(signal.SIGSTOP)
            time.sleep(3.0)
            rec.process.send_signal(signal.SIGCONT)
            self.assertEqual(rec.finish(), 0, rec.output)
        finally:
            rec.kill()
        self.assertNotIn(b"Input lost", rec.output)
        self.assertEqual(read_mono_ramp(self, path), 3 * 44100)

    def test_a_stop_within_what_the_device_keeps_loses_nothing(self):
        # Frozen for longer than the queued buffers last (0.74 s), but not longer than
        # the device keeps input for a program that falls behind; the stop comes after,
        # or while it is frozen, when what the device kept is all still waiting.
        for seconds, stop_while_frozen in ((1.5, False), (4, False), (4.5, True)):
            with self.subTest(seconds=seconds, stop_while_frozen=stop_while_frozen):
                ws = Workspace(self)
                card = ws.card(pace="realtime", signal_kind="ramp")
                path = ws.file("stopped.wav")
                rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "60"], card)
                try:
                    rec.wait_for_output(RUNNING_LINE)
                    rec.process.send_signal(signal.SIGSTOP)
                    time.sleep(seconds)
                    if stop_while_frozen:
                        rec.process.send_signal(signal.SIGTERM)
                    rec.process.send_signal(signal.SIGCONT)
                    if not stop_while_frozen:
                        wait_for_growth(path, int((seconds + 1) * 44100) * 2)
                        rec.process.send_signal(signal.SIGTERM)
                    self.assertEqual(rec.finish(), 0, rec.output)
                finally:
                    rec.kill()
                self.assertNotIn(b"Input lost", rec.output)
                at_least = seconds + (0 if stop_while_frozen else 1)
                self.assertGreater(read_mono_ramp(self, path, f"stopped {seconds} s"), at_least * 44100)


    def test_a_signal_that_arrives_while_the_main_thread_is_held_ends_the_take_where_it_arrived(self):
        # The main thread held 4.5 s from second 3 of a 60-s take, the signal at second 6:
        # the device's thread runs on and keeps the input, and the take ends with what
        # came before the signal, unbroken, none of it called lost.
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                ws = Workspace(self)
                card = ws.card(pace="realtime", signal_kind="ramp")
                path = ws.file("held.wav")
                rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "60"], card)
                try:
                    rec.wait_for_output(RUNNING_LINE)
                    started = time.monotonic()
                    time.sleep(3)
                    holder = hold_main_thread_meanwhile(rec.process.pid, 4.5)
                    self.assertIsNotNone(holder, "the main thread could not be held")
                    time.sleep(max(0.0, started + 6 - time.monotonic()))
                    rec.process.send_signal(sig)
                    sent = time.monotonic()
                    holder.join()
                    self.assertEqual(rec.finish(), 0, rec.output)
                finally:
                    rec.kill()
                self.assertNotIn(b"Input lost", rec.output)
                seconds = read_mono_ramp(self, path, sig.name) / 44100
                # The device began a little before the line that says so was read.
                self.assertGreaterEqual(seconds, sent - started - 0.01, sig.name)
                self.assertLess(seconds, sent - started + 0.05, sig.name)

class Keys(unittest.TestCase):
    def test_a_key_stops_the_recording_within_a_buffer_and_one_typed_before_does_not(self):
        ws = Workspace(self)
        card = ws.card(pace="realtime", signal_kind="ramp")
        path = ws.file("key.wav")
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        modes_before = termios.tcgetattr(slave)
        # Typed before the recording starts; once the terminal has echoed it, it waits
        # in the terminal's input.
        os.write(master, b"a")
        deadline = time.monotonic() + 5
        echo = b""
        while b"a" not in echo and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                echo += os.read(master, 64)
        self.assertIn(b"a", echo)
        rec = ws.start(["-f", path, "-m", "-r", "44100", "-t", "20"], card, stdin=slave)
        try:
            rec.wait_for_output(KEY_RUNNING_LINE)
            rec.wait_for_output(b"|\r")  # two buffers recorded: the early key did not stop it
            self.assertTrue(rec.is_running())
            pressed = time.monotonic()
            os.write(master, b"q")
            self.assertEqual(rec.finish(), 0, rec.output)
            took = time.monotonic() - pressed
        finally:
            rec.kill()
        # One buffer lasts 0.19 s; allow a loaded machine plenty more.
        self.assertLess(took, 1.0)
        frames = read_mono_ramp(self, path)
        self.assertGreaterEqual(frames, 2 * FRAMES_PER_BUFFER)

        # The terminal is back as it was, the key was not echoed, and it does not
        # wait there for the shell.
        self.assertEqual(termios.tcgetattr(slave), modes_before)
        fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
        try:
            echoed = os.read(master, 1024)
        except BlockingIOError:
            echoed = b""
        self.assertNotIn(b"q", echoed)
        raw = termios.tcgetattr(slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(slave, termios.TCSANOW, raw)
        self.assertEqual(os.read(slave, 16), b"")

    def test_the_terminal_is_restored_however_the_recording_ends(self):
        ws = Workspace(self)
        cases = [
            ("Ctrl-C", signal.SIGINT, ["-t", "20"], [], 0),
            ("SIGHUP", signal.SIGHUP, ["-t", "20"], [], 0),
            ("recording time", None, ["-i", "400"], [], 0),
            ("failed re-queue", None, ["-t", "20"], [("waveInAddBuffer", "1@6")], 3),
        ]
        for name, sig, args, faults, code in cases:
            card = ws.card(pace="realtime", signal_kind="ramp", faults=faults)
            path = ws.file("restored.wav")
            master, slave = pty.openpty()
            try:
                modes_before = termios.tcgetattr(slave)
                rec = ws.start(["-f", path, "-m"] + args, card, stdin=slave)
                try:
                    rec.wait_for_output(KEY_RUNNING_LINE)
                    if sig is not None:
                        rec.wait_for_output(b"\\\r")
                        rec.process.send_signal(sig)
                    self.assertEqual(rec.finish(), code, f"{name}: {rec.output!r}")
                finally:
                    rec.kill()
                self.assertEqual(termios.tcgetattr(slave), modes_before, name)
            finally:
                os.close(master)
                os.close(slave)
            read_wav(self, path, 1, 16, 44100, name)
            os.remove(path)


if __name__ == "__main__":
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        WAVREC = sys.argv.pop(1)
    if not WAVREC:
        sys.exit("set WAVREC to the wavrec binary")
    if not VERSION:
        sys.exit("set ONDIVAR_VERSION to the project's version")
    unittest.main()
