#!/usr/bin/env python3
"""wavrec beside arecord: both record the same real-time source for the same time in the
same format (16 bit stereo 44100 Hz), in the order A B A B, on two setups:

  paced     the paced test PCM of tests/support/alsa, playing a ramp in which every
            frame names its own position, so that a lost or repeated frame shows;
  pipewire  ALSA's `default` PCM through a private PipeWire server (the start scripts of
            tests/support/alsa), recording its virtual microphone.

For every run it prints the CPU seconds (user + system) per recorded minute, the
wake-ups per second of the program's busiest thread and its peak memory (maximum
resident set size); then per round the ratios wavrec/arecord and their medians. Lower
is better. The goals, met by the medians of five rounds: a CPU ratio of at most 0.5 on
the paced PCM and 0.7 through PipeWire, and a memory ratio of at most 1.0 on both.

    bench/compare_arecord.py [--build DIR] [--setup paced|pipewire|both]
                             [--seconds N] [--rounds N]

DIR is a build folder holding wavrec and alsa_test_conf (default build/default). The
machine's load average is printed before and after: figures taken while others compile
are noisy, which is why the programs take turns.
"""
import argparse
import array
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

RATE, CHANNELS, BITS = 44100, 2, 16
# Highest median ratios wavrec/arecord that meet the goals: (CPU, memory) per setup.
GOALS = {"paced": (0.5, 1.0), "pipewire": (0.7, 1.0)}
FRAME = CHANNELS * BITS // 8
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "support", "alsa")
PROGRAMS = ("wavrec", "arecord")


class Run:
    """One program's figures."""

    def __init__(self, cpu, rss, recorded, wakeups, output, data):
        self.cpu, self.rss, self.recorded, self.wakeups = cpu, rss, recorded, wakeups
        self.output, self.data = output, data

    @property
    def per_minute(self):
        return self.cpu / (self.recorded / 60)


def thread_switches(pid):
    """{thread id: voluntary context switches}, i.e. how often each thread slept and
    was woken, or None once the process is gone."""
    counts = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[tid] = int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return counts


class WakeupWatch(threading.Thread):
    """Samples the threads of a running program; the busiest thread's wake-ups per
    second from the first sample after start-up to the last one before the end."""

    def __init__(self, time_pid, settle=1.0, every=0.25):
        super().__init__(daemon=True)
        self.time_pid, self.settle, self.every = time_pid, settle, every
        self.first, self.last = {}, {}

    def program_pid(self):
        path = f"/proc/{self.time_pid}/task/{self.time_pid}/children"
        for _ in range(200):
            try:
                with open(path) as f:
                    children = f.read().split()
            except FileNotFoundError:
                return None
            if children:
                return int(children[0])
            time.sleep(0.01)
        return None

    def run(self):
        pid = self.program_pid()
        if pid is None:
            return
        time.sleep(self.settle)
        while True:
            now = time.monotonic()
            counts = thread_switches(pid)
            if counts is None:
                return
            for tid, n in counts.items():
                self.first.setdefault(tid, (now, n))
                self.last[tid] = (now, n)
            time.sleep(self.every)

    def busiest(self):
        rates = [(self.last[t][1] - n0) / (self.last[t][0] - t0)
                 for t, (t0, n0) in self.first.items() if self.last[t][0] - t0 > 1.0]
        return max(rates) if rates else float("nan")


def measure(cmd, env, cwd, out_file):
    """Runs cmd to its end; returns its Run.

    The CPU time is the resource usage that wait4 reports, to the microsecond. The peak
    memory is /usr/bin/time's: the program's own, where a child of this script would
    report the size of the Python process it was forked from."""
    rss_file = os.path.join(cwd, "rss.txt")
    log = os.path.join(cwd, "run.log")
    with open(log, "wb") as out:
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, cwd=cwd, env=env,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        watch = WakeupWatch(p.pid)
        watch.start()
        _, status, usage = os.wait4(p.pid, 0)
        watch.join()
    with open(log, "rb") as f:
        output = f.read()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{cmd[0]} failed with {code}: {output!r}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    with open(os.path.join(cwd, out_file), "rb") as f:
        raw = f.read()
    os.remove(os.path.join(cwd, out_file))
    if raw[:4] != b"RIFF" or struct.unpack("<I", raw[40:44])[0] != len(raw) - 44 or len(raw) == 44:
        raise RuntimeError(f"{cmd[0]} wrote no complete recording")
    data = raw[44:]
    return Run(usage.ru_utime + usage.ru_stime, rss, len(data) / FRAME / RATE, watch.busiest(), output, data)


def ramp(frames):
    """16-bit stereo frames that name their own position: left the low 16 bits, right
    the high 16 bits of the frame number."""
    frames_as_words = array.array("I", range(frames))
    assert frames_as_words.itemsize == 4 and sys.byteorder == "little"
    return frames_as_words.tobytes()


class PacedSetup:
    name = "paced"
    title = "the paced test PCM"

    def __init__(self, work, build, seconds):
        self.source = ramp(RATE * (seconds + 15))
        raw = os.path.join(work, "source.raw")
        with open(raw, "wb") as f:
            f.write(self.source)
        conf = os.path.join(work, "alsa.conf")
        subprocess.run([os.path.join(build, "tests", "support", "alsa", "alsa_test_conf"), "--out", conf,
                        "--infile", raw, "--format", "S16_LE", "--channels", str(CHANNELS),
                        "--rate", str(RATE), "--no-loop", "--mixer-state", os.path.join(work, "mixer.state")],
                       check=True)
        self.env = clean_env()
        self.env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + conf
        self.env["ONDIVAR_ALSA_PCMS"] = "testsrc_paced"
        # Mixer device 0 is the test card's control, as on a machine with one card.
        self.env["ONDIVAR_ALSA_MIXERS"] = "testmixer"
        self.wavrec_device, self.arecord_device = "0", "testsrc_paced"

    def check(self, name, run):
        """Not a frame lost: the recording is the ramp from its start, and neither program
        saw an overrun."""
        if run.data != self.source[:len(run.data)]:
            raise RuntimeError(f"{name}: the recording is not the source ramp")
        if re.search(rb"Input lost|overrun", run.output):
            raise RuntimeError(f"{name} lost input: {run.output!r}")

    def close(self):
        pass


class PipeWireSetup:
    name = "pipewire"
    title = "ALSA default through PipeWire"

    def __init__(self, work, build, seconds):
        self.dir = os.path.join(work, "pw")
        up = subprocess.run([os.path.join(FIXTURES, "pipewire-up.sh"), self.dir, str(RATE)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if up.returncode != 0:
            self.close()
            raise RuntimeError("PipeWire does not start: " + up.stdout.decode(errors="replace"))
        self.env = clean_env()
        with open(os.path.join(self.dir, "env")) as f:
            for line in f:
                m = re.match(r"export (\w+)='(.*)'$", line.strip())
                if m:
                    self.env[m.group(1)] = m.group(2)
        # The wave mapper, ALSA's default PCM; mixer 0 is ALSA's default control.
        self.wavrec_device, self.arecord_device = "10", "default"

    def check(self, name, run):
        if re.search(rb"Input lost|overrun", run.output):
            raise RuntimeError(f"{name} lost input: {run.output!r}")

    def close(self):
        subprocess.run([os.path.join(FIXTURES, "pipewire-down.sh"), self.dir])


def clean_env():
    env = dict(os.environ)
    for name in ("ONDIVAR_AUDIO", "ONDIVAR_ALSA_PCMS", "ONDIVAR_ALSA_MIXERS", "ALSA_CONFIG_PATH",
                 "PIPEWIRE_REMOTE"):
        env.pop(name, None)
    return env


def commands(setup, wavrec, seconds):
    return {
        "wavrec": [wavrec, "-f", "out.wav", "-d", setup.wavrec_device, "-s", "-16", "-r", str(RATE),
                   "-t", str(seconds)],
        "arecord": ["arecord", "-q", "-D", setup.arecord_device, "-f", "S16_LE", "-c", str(CHANNELS),
                    "-r", str(RATE), "-d", str(seconds), "-t", "wav", "out.wav"],
    }


def ratio(a, b):
    return a / b if b else float("inf")


def run_setup(setup, wavrec, work, seconds, rounds):
    print(f"\n== {setup.title}: {seconds} s of 16 bit stereo {RATE} Hz, {rounds} rounds of wavrec then arecord")
    print(f"{'run':<12}{'CPU s/min':>11}{'wake-ups/s':>12}{'max RSS KiB':>13}{'recorded s':>12}")
    results = {name: [] for name in PROGRAMS}
    for r in range(rounds):
        for name, cmd in commands(setup, wavrec, seconds).items():
            run = measure(cmd, setup.env, work, "out.wav")
            setup.check(name, run)
            run.data = None
            results[name].append(run)
            print(f"{name + ' ' + str(r + 1):<12}{run.per_minute:>11.4f}{run.wakeups:>12.1f}{run.rss:>13}"
                  f"{run.recorded:>12.2f}", flush=True)

    print(f"{'wavrec/arecord':<16}{'CPU':>8}{'wake-ups':>10}{'memory':>9}")
    ratios = {"CPU": [], "wake-ups": [], "memory": []}
    for r in range(rounds):
        w, a = results["wavrec"][r], results["arecord"][r]
        ratios["CPU"].append(ratio(w.per_minute, a.per_minute))
        ratios["wake-ups"].append(ratio(w.wakeups, a.wakeups))
        ratios["memory"].append(ratio(w.rss, a.rss))
        print(f"{'round ' + str(r + 1):<16}{ratios['CPU'][-1]:>8.2f}{ratios['wake-ups'][-1]:>10.2f}"
              f"{ratios['memory'][-1]:>9.2f}")
    medians = {k: statistics.median(v) for k, v in ratios.items()}
    print(f"{'median':<16}{medians['CPU']:>8.2f}{medians['wake-ups']:>10.2f}{medians['memory']:>9.2f}")
    for name in PROGRAMS:
        runs = results[name]
        print(f"median {name:<8} CPU s/min {statistics.median(x.per_minute for x in runs):.4f}  "
              f"wake-ups/s {statistics.median(x.wakeups for x in runs):.1f}  "
              f"max RSS KiB {statistics.median(x.rss for x in runs):.0f}")

    # What a one-second recording costs: mostly starting up (loading libraries, reading
    # the ALSA configuration, opening the device), which the figures above include.
    startup = {name: measure(cmd, setup.env, work, "out.wav").cpu
               for name, cmd in commands(setup, wavrec, 1).items()}
    print(f"start-up (a 1 s recording): CPU s wavrec {startup['wavrec']:.4f}  arecord {startup['arecord']:.4f}")
    return medians


def built_wavrec(build, tools):
    """wavrec in the build folder, or the end with what is missing: it, the paced PCM's
    configuration tool or one of the tools the benchmark runs beside it."""
    wavrec = os.path.join(build, "wavrec", "wavrec")
    for path in (wavrec, os.path.join(build, "tests", "support", "alsa", "alsa_test_conf")):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path} (build wavrec and alsa_test_conf in the default preset first)")
    for tool in tools:
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps.sh installs it)")
    return wavrec


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--setup", choices=("paced", "pipewire", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    wavrec = built_wavrec(build, ("arecord", "/usr/bin/time"))

    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    setups = [PacedSetup, PipeWireSetup] if args.setup == "both" else \
        [PacedSetup if args.setup == "paced" else PipeWireSetup]
    summary = {}
    for make in setups:
        with tempfile.TemporaryDirectory(prefix="compare-arecord-") as work:
            setup = make(work, build, args.seconds)
            try:
                summary[setup.name] = run_setup(setup, wavrec, work, args.seconds, args.rounds)
            finally:
                setup.close()
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
    print(f"\n{'medians of wavrec/arecord':<28}{'CPU':>8}{'wake-ups':>10}{'memory':>9}   goals")
    for name, m in summary.items():
        cpu_goal, memory_goal = GOALS[name]
        verdict = ", ".join(f"{what} <= {goal:.2f} {'met' if m[what] <= goal else 'missed'}"
                            for what, goal in (("CPU", cpu_goal), ("memory", memory_goal)))
        print(f"{name:<28}{m['CPU']:>8.2f}{m['wake-ups']:>10.2f}{m['memory']:>9.2f}   {verdict}")


if __name__ == "__main__":
    main()
