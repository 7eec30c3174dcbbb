#!/usr/bin/env python3
"""End-to-end tests of wavrec on real ALSA: the test PCMs of tests/support/alsa, and a
private PipeWire server.

Environment:
  WAVREC          the wavrec program
  ALSA_TEST_CONF  the alsa_test_conf program (writes the ALSA test configuration)
  FIXTURES        the tests/support/alsa source folder (the PipeWire scripts)

Each test works in its own temporary folder with its own ALSA configuration, runs
wavrec as a real process and reads the WAV file back byte by byte.
"""
import array
import ctypes
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "python"))
from held_thread import hold_main_thread, hold_main_thread_meanwhile  # noqa: E402

WAVREC = os.environ.get("WAVREC", "")
ALSA_TEST_CONF = os.environ.get("ALSA_TEST_CONF", "")
FIXTURES = os.environ.get("FIXTURES", os.path.join(os.path.dirname(__file__), "..", "support", "alsa"))

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
LOST = re.compile(rb"Input lost: (\d+) ms")


def alsa_format(bits):
    return "U8" if bits == 8 else "S16_LE"


def wavrec_format_args(channels, bits, rate):
    return ["-m" if channels == 1 else "-s", "-8" if bits == 8 else "-16", "-r", str(rate)]


def counter_signal(frames, first=0):
    """16-bit stereo in which every frame names its own position: left the low 16 bits,
    right the high 16 bits. A recording then tells where each frame came from."""
    samples = array.array("H")
    for i in range(first, first + frames):
        samples.append(i & 0xFFFF)
        samples.append((i >> 16) & 0xFFFF)
    return samples.tobytes()


def frame_positions(data):
    samples = array.array("H")
    samples.frombytes(data)
    return [samples[i] | (samples[i + 1] << 16) for i in range(0, len(samples) - 1, 2)]


def read_wav(test, path, channels, bits, rate):
    """Checks the WAV header against the format and returns the sample data."""
    with open(path, "rb") as f:
        raw = f.read()
    test.assertGreaterEqual(len(raw), 44, path)
    (riff, riff_size, wave_id, fmt, _fmt_len, tag, nch, srate, _bps, balign, bits_, data_id,
     data_size) = struct.unpack("<4sI4s4sIHHIIHH4sI", raw[:44])
    test.assertEqual((riff, wave_id, fmt, data_id, tag), (b"RIFF", b"WAVE", b"fmt ", b"data", 1))
    test.assertEqual((nch, srate, bits_, balign), (channels, rate, bits, channels * bits // 8))
    test.assertEqual(data_size, len(raw) - 44)
    return raw[44:]


class Workspace:
    """A temporary folder with one test's raw source, ALSA configuration and recordings."""

    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="alsa-e2e-")
        test.addCleanup(self._dir.cleanup)
        self.path = self._dir.name
        self.conf = self.file("alsa.conf")

    def file(self, name):
        return os.path.join(self.path, name)

    def source(self, data, channels, bits, rate, loop=True):
        raw = self.file("source.raw")
        with open(raw, "wb") as f:
            f.write(data)
        args = [ALSA_TEST_CONF, "--out", self.conf, "--infile", raw, "--format", alsa_format(bits),
                "--channels", str(channels), "--rate", str(rate), "--mixer-state", self.file("mixer.state")]
        if not loop:
            args.append("--no-loop")
        subprocess.run(args, check=True, timeout=10)

    def env(self, pcms):
        env = dict(os.environ)
        env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + self.conf
        env["ONDIVAR_ALSA_PCMS"] = pcms
        env.pop("ONDIVAR_AUDIO", None)
        return env

    def wavrec(self, args, env, timeout=30):
        return subprocess.Popen([WAVREC] + args, cwd=self.path, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_until_recording(test, process, timeout=20):
    """Reads wavrec's output until it says the recorder runs; returns what it read."""
    out = b""
    deadline = time.monotonic() + timeout
    while b"Recorder running" not in out:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([process.stdout], [], [], max(left, 0))
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            process.kill()
            process.communicate()
            test.fail(f"wavrec did not start recording; output {out!r}")
        out += chunk
    return out


def finish(test, process, timeout=30, before=b""):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        test.fail(f"wavrec did not finish; output {before + out!r} {err!r}")
    test.assertEqual(process.returncode, 0, f"wavrec failed: {before + out!r} {err!r}")
    return before + out


FORMATS = [
    # name, channels, bits, rate
    ("8 bit mono 8000 Hz", 1, 8, 8000),
    ("8 bit stereo 22050 Hz", 2, 8, 22050),
    ("16 bit mono 11025 Hz", 1, 16, 11025),
    ("16 bit stereo 44100 Hz", 2, 16, 44100),
    ("16 bit stereo 48000 Hz", 2, 16, 48000),
]


class FilePlugin(unittest.TestCase):
    """Known data at full speed through the ALSA `file` plugin."""

    def test_recording_starts_with_the_source_bit_exact_in_every_format(self):
        for name, channels, bits, rate in FORMATS:
            with self.subTest(name):
                ws = Workspace(self)
                frame = channels * bits // 8
                # Unpaced: the device delivers as fast as it is read. The source is long
                # enough for what can be read before the recorder's queue runs dry.
                source = random.Random(name).randbytes(rate * frame * 20)
                ws.source(source, channels, bits, rate)
                p = ws.wavrec(["-f", "out.wav", "-d", "0", "-i", "200"] +
                              wavrec_format_args(channels, bits, rate), ws.env("testsrc_file"))
                out = finish(self, p)
                data = read_wav(self, ws.file("out.wav"), channels, bits, rate)
                self.assertGreater(len(data), 0, name)
                # Up to the first lost input the recording is the source itself.
                match = os.path.commonprefix([data[:len(source)], source])
                self.assertGreaterEqual(len(match), min(len(data), len(source), 8192 * frame), name)
                if len(match) < len(data):
                    self.assertRegex(out, LOST, f"{name}: data skipped without a lost-input line")


class PacedPlugin(unittest.TestCase):
    """A real-time source: the paced test PCM."""

    def test_recording_is_the_source_bit_exact_and_as_long_as_asked(self):
        for name, channels, bits, rate in FORMATS:
            with self.subTest(name):
                ws = Workspace(self)
                frame = channels * bits // 8
                source = random.Random(name).randbytes(rate * frame * 4)
                ws.source(source, channels, bits, rate)
                p = ws.wavrec(["-f", "out.wav", "-d", "0", "-i", "2000"] +
                              wavrec_format_args(channels, bits, rate), ws.env("testsrc_paced"))
                out = finish(self, p)
                data = read_wav(self, ws.file("out.wav"), channels, bits, rate)
                self.assertEqual(data, source[:len(data)], name)
                self.assertNotRegex(out, LOST, name)
                # Exactly the time asked for, though the device hands the last frames
                # over a wake-up's worth of buffers after the clock's time.
                self.assertEqual(len(data), 2 * rate * frame, name)

    def test_a_timed_take_ends_within_a_quarter_second_of_its_time_at_every_rate(self):
        # A period of three 8192-frame buffers lasts seconds at a low rate; the take
        # must not wait for its end, and must still hold exactly its frames.
        cases = [
            ("8000 Hz, -t 1", ["-r", "8000", "-t", "1"], 8000, 1000),
            ("1000 Hz, -t 5", ["-r", "1000", "-t", "5"], 1000, 5000),
            ("22050 Hz, -i 1300", ["-r", "22050", "-i", "1300"], 22050, 1300),
        ]
        for name, args, rate, ms in cases:
            with self.subTest(name):
                ws = Workspace(self)
                source = random.Random(name).randbytes(rate * 2 * (ms // 1000 + 2))
                ws.source(source, 1, 16, rate)
                p = ws.wavrec(["-f", "out.wav", "-d", "0", "-m"] + args, ws.env("testsrc_paced"))
                started = wait_until_recording(self, p)
                running = time.monotonic()
                out = finish(self, p, before=started)
                took = time.monotonic() - running
                self.assertLess(took, ms / 1000 + 0.25, name)
                data = read_wav(self, ws.file("out.wav"), 1, 16, rate)
                self.assertEqual(len(data), rate * ms // 1000 * 2, name)
                self.assertEqual(data, source[:len(data)], name)
                self.assertNotRegex(out, LOST, name)

    def test_a_recorder_that_falls_behind_loses_input_and_says_how_much(self):
        ws = Workspace(self)
        rate = 44100
        ws.source(counter_signal(rate * 8), 2, 16, rate)
        p = ws.wavrec(["-f", "out.wav", "-d", "0", "-i", "3500"], ws.env("testsrc_paced"))
        started = wait_until_recording(self, p)
        time.sleep(0.7)
        p.send_signal(signal.SIGSTOP)  # the whole recorder, its device thread too
        time.sleep(1.5)
        p.send_signal(signal.SIGCONT)
        out = finish(self, p, before=started)
        lost = LOST.search(out)
        self.assertIsNotNone(lost, out)
        reported_ms = int(lost.group(1))

        positions = frame_positions(read_wav(self, ws.file("out.wav"), 2, 16, rate))
        self.assertEqual(positions[0], 0)
        gaps = [(a, b) for a, b in zip(positions, positions[1:]) if b != a + 1]
        # The data after the pause continue where real time has got to: one jump forward.
        self.assertTrue(gaps, "no input missing from the recording")
        self.assertTrue(all(b > a for a, b in gaps), gaps)
        missing_ms = sum(b - a - 1 for a, b in gaps) * 1000 / rate
        self.assertGreater(missing_ms, 200)
        self.assertAlmostEqual(reported_ms, missing_ms, delta=max(100, 0.25 * missing_ms),
                               msg=f"reported {reported_ms} ms, missing {missing_ms:.0f} ms")


    def test_a_main_thread_held_longer_than_the_slack_loses_what_it_says_to_the_frame(self):
        # The device's thread reads on into its five seconds of slack, then loses what
        # finds it full; the take ends at its time with what the slack holds beyond its
        # last frame, which was never part of it.
        for held in (6.0, 7.0):
            with self.subTest(held=held):
                ws = Workspace(self)
                rate = 44100
                ws.source(counter_signal(rate * 12), 2, 16, rate)
                p = ws.wavrec(["-f", "out.wav", "-d", "0", "-i", "9000"], ws.env("testsrc_paced"))
                started = wait_until_recording(self, p)
                time.sleep(0.5)
                hold_main_thread(p.pid, held)
                out = finish(self, p, before=started)
                lost = LOST.search(out)
                self.assertIsNotNone(lost, out)
                positions = frame_positions(read_wav(self, ws.file("out.wav"), 2, 16, rate))
                self.assertEqual(len(positions), 9 * rate)
                missing = sum(b - a - 1 for a, b in zip(positions, positions[1:]) if b != a + 1)
                self.assertGreater(missing, 0)
                self.assertEqual(int(lost.group(1)), round(missing * 1000 / rate), out)


    def test_a_signal_that_arrives_while_the_main_thread_is_held_ends_the_take_where_it_arrived(self):
        # Held 4.5 s from second 3, SIGTERM at second 6: the device's thread reads on into
        # the slack, and the take ends with what came before the signal, unbroken and
        # none of it called lost.
        ws = Workspace(self)
        rate = 44100
        ws.source(counter_signal(rate * 12), 2, 16, rate)
        p = ws.wavrec(["-f", "out.wav", "-d", "0", "-t", "60"], ws.env("testsrc_paced"))
        started_out = wait_until_recording(self, p)
        started = time.monotonic()
        time.sleep(3)
        holder = hold_main_thread_meanwhile(p.pid, 4.5)
        self.assertIsNotNone(holder, "the main thread could not be held")
        time.sleep(max(0.0, started + 6 - time.monotonic()))
        p.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        holder.join()
        out = finish(self, p, before=started_out)
        self.assertNotRegex(out, LOST)
        positions = frame_positions(read_wav(self, ws.file("out.wav"), 2, 16, rate))
        self.assertEqual(positions, list(range(len(positions))), "not the source, unbroken, from its start")
        # Within a period of the signal: the device began a little before the line that
        # says so was read.
        self.assertGreaterEqual(len(positions) / rate, sent - started - 0.01)
        self.assertLess(len(positions) / rate, sent - started + 0.05)

class Fixtures(unittest.TestCase):
    """The test PCM and mixer themselves, seen through ALSA's own tools, so that a fault
    in a fixture is not taken for a fault of the program."""

    def arecord(self, ws, seconds, name="a.raw", stop_after=None):
        p = subprocess.Popen(["arecord", "-D", "testsrc_paced", "-f", "S16_LE", "-c", "2", "-r", "44100",
                              "-t", "raw", "-d", str(seconds), name], cwd=ws.path, env=ws.env(""),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if stop_after is not None:
            time.sleep(stop_after)
            p.send_signal(signal.SIGSTOP)
            time.sleep(1.0)
            p.send_signal(signal.SIGCONT)
        _, err = p.communicate(timeout=seconds * 4 + 10)
        self.assertEqual(p.returncode, 0, err)
        with open(ws.file(name), "rb") as f:
            return f.read(), err

    def test_the_paced_source_plays_its_file_bit_exact_at_the_real_rate(self):
        ws = Workspace(self)
        source = random.Random(3).randbytes(44100 * 4 * 3)
        ws.source(source, 2, 16, 44100)
        start = time.monotonic()
        data, _ = self.arecord(ws, 2)
        elapsed = time.monotonic() - start
        self.assertEqual(data, source[:44100 * 4 * 2])
        self.assertGreater(elapsed, 1.9, "faster than real time")

    def test_the_paced_source_overruns_when_not_read_and_the_data_meanwhile_are_lost(self):
        ws = Workspace(self)
        ws.source(counter_signal(44100 * 6), 2, 16, 44100)
        data, err = self.arecord(ws, 3, stop_after=0.8)
        self.assertIn(b"overrun", err)
        positions = frame_positions(data)
        jumps = [(a, b) for a, b in zip(positions, positions[1:]) if b != a + 1]
        self.assertEqual(len(jumps), 1, jumps[:5])
        self.assertGreater(jumps[0][1] - jumps[0][0], 44100 // 4)

    def test_the_paced_source_without_loop_gives_silence_after_its_file(self):
        ws = Workspace(self)
        source = random.Random(4).randbytes(44100 * 4 // 2)
        ws.source(source, 2, 16, 44100, loop=False)
        data, _ = self.arecord(ws, 1)
        self.assertEqual(data[:len(source)], source)
        self.assertEqual(data[len(source):], bytes(len(data) - len(source)))

    def test_the_test_mixer_is_one_mixer_for_every_process(self):
        ws = Workspace(self)
        ws.source(b"\0" * 4, 2, 16, 44100)
        env = ws.env("")

        def amixer(*args):
            return subprocess.run(["amixer", "-D", "testmixer"] + list(args), env=env, check=True,
                                  timeout=10, stdout=subprocess.PIPE).stdout

        watcher = subprocess.Popen(["stdbuf", "-oL", "amixer", "-D", "testmixer", "events"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(watcher.stdout.close)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.kill)
        seen = b""
        deadline = time.monotonic() + 10
        while b"Ready to listen" not in seen and time.monotonic() < deadline:
            if select.select([watcher.stdout], [], [], 0.2)[0]:
                seen += os.read(watcher.stdout.fileno(), 4096)
        self.assertIn(b"Ready to listen", seen)

        amixer("-q", "set", "CD", "20%", "nocap")
        self.assertIn(b"Capture 20 [20%] [off]", amixer("get", "CD"))
        seen = b""
        deadline = time.monotonic() + 10
        while not (b"CD Capture Volume" in seen and b"CD Capture Switch" in seen) and time.monotonic() < deadline:
            if select.select([watcher.stdout], [], [], 0.2)[0]:
                seen += os.read(watcher.stdout.fileno(), 4096)
        self.assertIn(b"event value: numid=8,iface=MIXER,name='CD Capture Switch'", seen)
        self.assertIn(b"name='CD Capture Volume'", seen)
        self.assertNotIn(b"Mic", seen)


class PipeWireServer:
    """A private PipeWire server with a virtual microphone (see tests/support/alsa)."""

    def __init__(self, test, rate):
        self._dir = tempfile.mkdtemp(prefix="alsa-e2e-pw-")
        up = subprocess.run([os.path.join(FIXTURES, "pipewire-up.sh"), self._dir, str(rate)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        test.addCleanup(self._down)
        if up.returncode != 0:
            raise unittest.SkipTest("PipeWire does not run here: " + up.stdout.decode(errors="replace"))
        self.env = dict(os.environ)
        with open(os.path.join(self._dir, "env")) as f:
            for line in f:
                m = re.match(r"export (\w+)='(.*)'$", line.strip())
                if m:
                    self.env[m.group(1)] = m.group(2)
        self.env.pop("PIPEWIRE_REMOTE", None)
        self.env.pop("ALSA_CONFIG_PATH", None)
        self.env.pop("ONDIVAR_AUDIO", None)
        self.env.pop("ONDIVAR_ALSA_PCMS", None)

    def _down(self):
        subprocess.run([os.path.join(FIXTURES, "pipewire-down.sh"), self._dir], timeout=30)
        shutil.rmtree(self._dir, ignore_errors=True)

    def run(self, args):
        return subprocess.run(args, env=self.env, check=True, timeout=30,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def play_into_microphone(self, path, rate):
        return subprocess.Popen(["pacat", "--playback", "-d", "ondivar_test_mic_in", "--raw",
                                 "--rate", str(rate), "--channels", "2", "--format", "s16le", path],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def peak(data):
    samples = array.array("h")
    samples.frombytes(data)
    return max(abs(s) for s in samples)


class PipeWire(unittest.TestCase):
    """wavrec's wave mapper (-d 10) is ALSA's `default`, which a PipeWire desktop routes
    to the default source."""

    RATE = 44100

    def record_while_playing(self, server, ws, name, played):
        p = subprocess.Popen([WAVREC, "-f", name, "-d", "10", "-i", "4000"], cwd=ws.path,
                             env=server.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started = wait_until_recording(self, p)
        player = server.play_into_microphone(played, self.RATE)
        try:
            player.wait(timeout=20)
        finally:
            if player.poll() is None:
                player.kill()
                player.wait()
        self.assertEqual(player.returncode, 0, player.stderr.read())
        player.stderr.close()
        finish(self, p, before=started)
        return read_wav(self, ws.file(name), 2, 16, self.RATE)

    def test_the_wave_mapper_records_a_played_signal_bit_exact_and_follows_the_capture_volume(self):
        server = PipeWireServer(self, self.RATE)
        ws = Workspace(self)
        # Silence around the known part: a stream's first and last frames may be cut.
        known = random.Random(7).randbytes(self.RATE * 4 * 3 // 2)
        known = array.array("h", known)
        for i in range(len(known)):
            known[i] //= 2  # keep clear of full scale
        known = known.tobytes()
        silence = bytes(self.RATE * 4 // 2)
        played = ws.file("played.raw")
        with open(played, "wb") as f:
            f.write(silence + known + silence)

        full = self.record_while_playing(server, ws, "full.wav", played)
        at = full.find(known[:4096])
        self.assertGreaterEqual(at, 0, "the known signal is not in the recording")
        self.assertEqual(at % 4, 0)
        self.assertEqual(full[at:at + len(known)], known, "not bit-exact")

        server.run(["amixer", "-q", "-D", "default", "set", "Capture", "50%"])
        quiet = self.record_while_playing(server, ws, "quiet.wav", played)
        level = peak(quiet) / peak(known)
        self.assertGreater(level, 0.01)
        self.assertLess(level, 0.6)


if __name__ == "__main__":
    for name, value in (("WAVREC", WAVREC), ("ALSA_TEST_CONF", ALSA_TEST_CONF)):
        if not value or not os.access(value, os.X_OK):
            print(f"{name} must name the built program", file=sys.stderr)
            sys.exit(2)
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIP if result.skipped and not result.testsRun - len(result.skipped) else 0)
