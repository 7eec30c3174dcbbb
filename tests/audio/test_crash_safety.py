#!/usr/bin/env python3
"""What a SIGKILL leaves of a take, and a take on a disk whose syncs take seconds.

While a take runs, the size fields of its file are brought up to date every second of
sound, so a take killed at any moment (right after its start, right after a
continuation file begins, or anywhere else) leaves files that Python's wave module and
`sox --i` read, whose size fields agree with each other and state all but at most a
second of sound and the block being written, and whose frames are the simulated card's
ramp without a gap, from the first file to the last.

The syncs that make the data durable run on a thread of their own: with every
fdatasync delayed by 3 s (strace's fault injection), both programs still record every
frame. The device gives the recording thread (the window's own, in ondivar) four tenths
of a second at most to hand a block back; a thread that waited for the disk would lose
input, and the ramp would show the gap.

A take written as Broadcast WAV or FLAC, killed at any moment, opens in libsndfile and
in sox, decodes as the ramp without a gap, and has lost at most two seconds of sound
(FLAC: up to its last whole frame).

Groups: Component (the audio component through a small recording program, with short
continuation files), ComponentTypes (the same program writing Broadcast WAV and FLAC), Wavrec and Ondivar (the programs), SlowDisk (both, under strace). Environment: TAKE_UNTIL_KILLED,
WAVREC, ONDIVAR, the built programs. Each kill moment comes from a seeded random
generator; a failure names the seed.
"""
import array
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

TAKE_UNTIL_KILLED = os.environ.get("TAKE_UNTIL_KILLED", "")
READ_TAKE = os.environ.get("READ_TAKE", "")
WAVREC = os.environ.get("WAVREC", "")
ONDIVAR = os.environ.get("ONDIVAR", "")

RATE, CHANNELS, BITS = 44100, 2, 16
FRAME = CHANNELS * BITS // 8
REFRESH_BYTES = RATE * FRAME  # a second of sound

CARD = """[card]
name = crash test card
wave_in = 1
wave_out = 1
mixers = 1
pace = realtime
signal = ramp
"""


def raise_priority():
    """Runs the recording ahead of other work where the system allows it: on a shared
    machine busy compiling, a recorder starved for longer than its buffers last loses
    input, which would show as a gap in the ramp that no crash caused."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -10)
    except OSError:
        pass


def ramp_frames(data):
    """The frame numbers (mod 65536) the whole frames of 16-bit stereo ramp data hold;
    raises on a frame whose right channel does not match its left."""
    samples = array.array("H")
    whole = len(data) - len(data) % FRAME
    samples.frombytes(data[:whole])
    if sys.byteorder != "little":
        samples.byteswap()
    left, right = samples[0::2], samples[1::2]
    for i, (l, r) in enumerate(zip(left, right)):
        if r != (l + 32768) % 65536:
            raise AssertionError(f"frame {i} holds {l}/{r}, not a ramp frame")
    return left


class KilledTake(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="killed-take-")
        self.addCleanup(folder.cleanup)
        self.dir = folder.name
        self.card = os.path.join(self.dir, "card.ini")
        with open(self.card, "w") as f:
            f.write(CARD)
        self.env = dict(os.environ, ONDIVAR_AUDIO=f"sim:{self.card}", QT_QPA_PLATFORM="offscreen",
                        XDG_CONFIG_HOME=self.dir, XDG_RUNTIME_DIR=self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def launch(self, argv):
        p = subprocess.Popen(argv, cwd=self.dir, env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True,
                             preexec_fn=raise_priority)
        self.addCleanup(self._reap, p)
        return p

    @staticmethod
    def _reap(p):
        if p.poll() is None:
            p.kill()
        p.wait()
        p.stdout.close()

    def wait_for_line(self, p, needle, timeout=20):
        deadline = time.monotonic() + timeout
        seen = b""
        fd = p.stdout.fileno()
        while needle not in seen:
            left = deadline - time.monotonic()
            ready = select.select([fd], [], [], max(left, 0))[0] if left > 0 else []
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                self.fail(f"{needle!r} not seen; output {seen!r}")
            seen += chunk

    def wait_for_file(self, name, timeout=20, size=44):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if os.path.getsize(self.path(name)) >= size:
                    return
            except FileNotFoundError:
                pass
            time.sleep(0.001)
        self.fail(f"{name} did not appear")

    def kill(self, p):
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()

    def check_take(self, names, block_bytes, what):
        """Checks every file of a killed take; the last may state less than it holds."""
        next_frame = 0
        frames_in_take = 0
        for k, name in enumerate(names):
            label = f"{what}: {name}"
            with open(self.path(name), "rb") as f:
                raw = f.read()
            self.assertGreaterEqual(len(raw), 44, label)
            (riff, riff_size, wave_id, fmt, fmt_len, tag, nch, rate, bps, align, bits, data_id,
             data_size) = struct.unpack("<4sI4s4sIHHIIHH4sI", raw[:44])
            self.assertEqual((riff, wave_id, fmt, data_id), (b"RIFF", b"WAVE", b"fmt ", b"data"), label)
            self.assertEqual((fmt_len, tag, nch, rate, bps, align, bits), (16, 1, CHANNELS, RATE, RATE * FRAME,
                                                                           FRAME, BITS), label)
            self.assertEqual(riff_size, data_size + 36, f"{label}: the size fields disagree")
            self.assertEqual(data_size % FRAME, 0, label)
            self.assertLessEqual(44 + data_size, len(raw), f"{label}: states more than it holds")
            unstated = len(raw) - 44 - data_size
            if k + 1 < len(names):
                self.assertEqual(unstated, 0, f"{label}: a file before the last is finished")
            else:
                self.assertLess(unstated, REFRESH_BYTES + block_bytes,
                                f"{label}: more than a second and a block of sound not stated")
            with wave.open(self.path(name), "rb") as w:
                self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (CHANNELS, 2, RATE), label)
                self.assertEqual(w.getnframes(), data_size // FRAME, label)
                self.assertEqual(w.readframes(w.getnframes()), raw[44:44 + data_size], label)
            sox = subprocess.run(["sox", "--i", "-s", self.path(name)], capture_output=True, text=True, timeout=30)
            self.assertEqual(sox.returncode, 0, f"{label}: sox --i: {sox.stderr}")
            self.assertEqual(int(sox.stdout.strip()), data_size // FRAME, f"{label}: sox --i -s")
            # Every whole frame, stated or not, continues the ramp.
            frames = ramp_frames(raw[44:])
            for i, v in enumerate(frames):
                if v != (next_frame + i) % 65536:
                    self.fail(f"{label}: frame {i} is ramp frame {v}, expected {(next_frame + i) % 65536}")
            next_frame += len(frames)
            frames_in_take += data_size // FRAME
        return frames_in_take

    def files_of(self, base):
        stem, ext = os.path.splitext(base)
        names = [base]
        n = 2
        while os.path.exists(self.path(f"{stem}-{n}{ext}")):
            names.append(f"{stem}-{n}{ext}")
            n += 1
        return names


class KilledProgram:
    """The kills every recording program gets; each class says how it starts, the size
    of its blocks and how long the random moments may be."""
    RANDOM_SECONDS = 4.0

    def check_and_remove(self, what):
        names = self.files_of("take.wav")
        self.check_take(names, self.BLOCK, what)
        for name in names:
            os.remove(self.path(name))
        return names

    def test_killed_right_after_the_start(self):
        p = self.start()
        self.kill(p)
        self.check_and_remove("right after the start")

    def test_killed_at_random_moments(self):
        for seed in range(6):
            rng = random.Random(seed)
            p = self.start()
            time.sleep(rng.uniform(0.0, self.RANDOM_SECONDS))
            self.kill(p)
            self.check_and_remove(f"seed {seed}")


class Component(KilledProgram, KilledTake):
    """Continuation files every 2.5 s of sound, blocks of 16000 frames (0.36 s)."""
    FILE_BYTES = 110250 * FRAME
    BLOCK = 16000 * FRAME
    RANDOM_SECONDS = 6.0

    def start(self):
        p = self.launch([TAKE_UNTIL_KILLED, self.path("take.wav"), str(self.FILE_BYTES)])
        self.wait_for_line(p, b"recording\n")
        return p

    def test_killed_right_after_a_continuation_file_begins(self):
        for n in (2, 3):
            p = self.start()
            self.wait_for_file(f"take-{n}.wav")
            self.kill(p)
            self.assertEqual(len(self.files_of("take.wav")), n)
            self.check_and_remove(f"right after take-{n}.wav began")


class ComponentTypes(KilledTake):
    """Broadcast WAV and FLAC, which never continue in a second file."""
    LOST_SECONDS = 2.0

    def check_typed_take(self, name, seconds, what):
        read = subprocess.run([READ_TAKE, self.path(name)], capture_output=True, text=True, timeout=60)
        self.assertEqual(read.returncode, 0, f"{what}: libsndfile: {read.stdout}")
        stated, decoded, broken = (int(v) for v in read.stdout.split())
        self.assertEqual(broken, -1, f"{what}: libsndfile decodes frame {broken} off the ramp")
        if name.endswith(".wav"):
            self.assertEqual(stated, decoded, what)
        self.assertGreaterEqual(decoded, int((seconds - self.LOST_SECONDS) * RATE),
                                f"{what}: {decoded} frames after {seconds:.2f} s")
        sox = subprocess.run(["sox", "--i", self.path(name)], capture_output=True, text=True, timeout=30)
        self.assertEqual(sox.returncode, 0, f"{what}: sox --i: {sox.stderr}")
        if name.endswith(".flac"):
            # The room kept for the loudness is valid metadata, and claims nothing yet.
            tags = subprocess.run(["metaflac", "--export-tags-to=-", self.path(name)], capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(tags.returncode, 0, f"{what}: metaflac: {tags.stderr}")
            self.assertNotIn("LOUDNESS", tags.stdout, what)
        raw = subprocess.run(["sox", self.path(name), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"],
                             capture_output=True, timeout=60).stdout
        frames = ramp_frames(raw)
        self.assertEqual(len(frames), decoded, f"{what}: sox and libsndfile decode different lengths")
        for i, v in enumerate(frames):
            if v != i % 65536:
                self.fail(f"{what}: sox decodes frame {i} as ramp frame {v}")

    def kill_at(self, kind, name, seconds):
        p = self.launch([TAKE_UNTIL_KILLED, self.path(name), "0", kind])
        self.wait_for_line(p, b"recording\n")
        began = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        self.kill(p)
        self.check_typed_take(name, elapsed, f"{kind} killed after {elapsed:.2f} s")
        os.remove(self.path(name))

    def test_a_killed_broadcast_wav_or_flac_take_opens_and_lost_at_most_two_seconds(self):
        for kind, name in (("bwf", "take.wav"), ("flac", "take.flac")):
            self.kill_at(kind, name, 0.0)
            for seed in range(3):
                self.kill_at(kind, name, random.Random(seed).uniform(0.5, 5.0))


class Wavrec(KilledProgram, KilledTake):
    BLOCK = 8192 * FRAME  # the component's default buffer, which wavrec keeps

    def start(self):
        p = self.launch([WAVREC, "-f", "take.wav", "-s", "-16", "-r", str(RATE), "-t", "60"])
        self.wait_for_line(p, b"Recorder running")
        return p


class Ondivar(KilledProgram, KilledTake):
    BLOCK = RATE // 10 * FRAME  # the window records in blocks of a tenth of a second

    def start(self):
        p = self.launch([ONDIVAR, "--record", "take.wav", "--length", "60"])
        self.wait_for_file("take.wav")
        return p


class SlowDisk(KilledTake):
    DELAY_US = 3000000

    def run_traced(self, argv, name, seconds, inject=None):
        log = self.path("strace.log")
        # The leak checker cannot run under ptrace (in the sanitizer build); the other
        # groups run the same programs with it.
        options = ":".join(o for o in (os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0") if o)
        env = dict(self.env, ASAN_OPTIONS=options)
        inject = inject or f"delay_enter={self.DELAY_US}"
        p = subprocess.run(["strace", "-f", "--seccomp-bpf", "-o", log, "-e", "trace=fdatasync",
                            "-e", f"inject=fdatasync:{inject}", *argv],
                           cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120, preexec_fn=raise_priority)
        if inject.startswith("error="):
            return p
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotIn(b"Input lost", p.stdout + p.stderr)
        with open(log) as f:
            delayed = f.read().count("(DELAYED)")
        self.assertGreaterEqual(delayed, 2, "the syncs were not delayed")
        # A finished file that holds exactly the take's frames, the ramp without a gap.
        self.assertEqual(self.check_take([name], 0, "slow disk"), seconds * RATE)

    def test_wavrec_records_every_frame_while_each_sync_takes_three_seconds(self):
        self.run_traced([WAVREC, "-f", "slow.wav", "-s", "-16", "-r", str(RATE), "-t", "5"], "slow.wav", 5)

    def test_a_sync_that_fails_ends_the_take_with_code_3_and_the_file_named(self):
        # The disk lost data it had taken: no take of any type may go on as if it were
        # whole, nor end as if it were, when only the syncs at its end fail (a 3-s take
        # syncs at 1 s and 2 s, then at its end).
        cases = [
            ("wavrec, every sync", [WAVREC, "-f", "lost.wav", "-t", "10"], "lost.wav", "error=EIO"),
            ("wavrec Broadcast WAV, every sync", [WAVREC, "-bwf", "-f", "lost-bwf.wav", "-t", "10"], "lost-bwf.wav",
             "error=EIO"),
            ("wavrec FLAC, every sync", [WAVREC, "-f", "lost.flac", "-t", "10"], "lost.flac", "error=EIO"),
            ("wavrec, the syncs at the end", [WAVREC, "-f", "lost.wav", "-t", "3"], "lost.wav", "error=EIO:when=3+"),
            ("wavrec FLAC, the syncs at the end", [WAVREC, "-f", "lost.flac", "-t", "3"], "lost.flac",
             "error=EIO:when=3+"),
            ("ondivar, the syncs at the end", [ONDIVAR, "--record", "lost.wav", "--length", "3"], "lost.wav",
             "error=EIO:when=3+"),
        ]
        for name, argv, file, inject in cases:
            with self.subTest(name):
                p = self.run_traced(argv, file, 0, inject=inject)
                self.assertEqual(p.returncode, 3, p.stdout + p.stderr)
                said = (p.stdout if argv[0] == WAVREC else p.stderr).decode()
                self.assertIn(f"Error writing wave file {file}: Input/output error", said)
                os.remove(self.path(file))

    def test_ondivar_records_every_frame_while_each_sync_takes_three_seconds(self):
        self.run_traced([ONDIVAR, "--record", "slow.wav", "--length", "5"], "slow.wav", 5)


if __name__ == "__main__":
    for tool in ("sox", "strace"):
        if not shutil.which(tool):
            print(f"{tool} is not installed")
            sys.exit(1)
    unittest.main()
