#!/usr/bin/env python3
"""ondivar beside wavrec: both record the same real-time source for the same time (60 s
by default) at 44100 Hz, 16 bit stereo, in the order A B A B. ondivar runs with its
window on Qt's offscreen platform (`ondivar --record FILE --length N`), its meters on the
recorded data and its level control in mode Down only, as it starts with no settings;
wavrec records from the wave mapper as well (`-d 10`).

Sources (--source):
  paced  the paced test PCM of tests/support/alsa as ALSA's `default` PCM, playing a
         tone, and the test mixer as ALSA's `default` control (the one the level
         control drives, and the mixer both programs open first);
  sim    the demo card (ONDIVAR_AUDIO=sim), which delivers in real time and whose
         signal clips at full volume, so that the level control really turns it down.

For every run it prints the CPU seconds (user + system) per recorded minute over the
whole process, start-up included, and the steady share of one core while recording
(from /proc, between 5 s after the start and 5 s before the end). Then per round the
ratios ondivar/wavrec, and the medians. The aim is ondivar at or below 2 % of one core
(1.2 CPU seconds per recorded minute); the ratio to wavrec, which wakes only a few times
a second, is for orientation (bench/ondivar_floor.py holds ondivar to a floor that wakes
as often as it does).

    bench/ondivar_vs_wavrec.py [--build DIR] [--source paced|sim|both] [--seconds N] [--rounds N]

DIR is a build folder holding ondivar, wavrec and alsa_test_conf (default build/default).
The load average is printed with every run: on a machine where others compile, the
figures are noisy, which is why the programs take turns.
"""
import argparse
import math
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

RATE, CHANNELS, BITS = 44100, 2, 16
FRAME = CHANNELS * BITS // 8
TICK = os.sysconf("SC_CLK_TCK")
PROGRAMS = ("ondivar", "wavrec")


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def cpu_of(pid):
    """CPU seconds (user + system) the running process has used so far, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_switches(pid):
    """{thread name and id: voluntary context switches}, i.e. how often each thread slept
    and was woken, or None once the process is gone."""
    counts = {}
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[(name, tid)] = int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return counts


class Run:
    def __init__(self, cpu, recorded, steady, wakeups):
        self.cpu, self.recorded, self.steady, self.wakeups = cpu, recorded, steady, wakeups

    @property
    def per_minute(self):
        return self.cpu / (self.recorded / 60)


def measure(cmd, env, cwd, out_file, seconds):
    """Runs cmd to its end: its whole CPU time from wait4; from /proc its steady share of
    a core and each thread's wake-ups per second (by thread name); and the seconds it
    recorded into out_file, or, for a program that records nothing (out_file None), the
    seconds it ran."""
    log = os.path.join(cwd, "run.log")
    with open(log, "wb") as out:
        started = time.monotonic()
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        samples = []
        for at in (5.0, seconds - 5.0):
            time.sleep(max(0.0, started + at - time.monotonic()))
            samples.append((time.monotonic(), cpu_of(p.pid), thread_switches(p.pid)))
        _, status, usage = os.wait4(p.pid, 0)
        ran = time.monotonic() - started
    with open(log, "rb") as f:
        output = f.read()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError(f"{cmd[0]} failed with {code}: {output!r}")
    (t0, c0, w0), (t1, c1, w1) = samples
    steady = math.nan
    if c0 is not None and c1 is not None and t1 > t0:
        steady = (c1 - c0) / (t1 - t0)
    wakeups = {}
    if w0 and w1 and t1 > t0:
        for key, n in w1.items():
            if key in w0:
                wakeups[key[0]] = wakeups.get(key[0], 0) + (n - w0[key]) / (t1 - t0)
    if out_file is not None:
        path = os.path.join(cwd, out_file)
        with open(path, "rb") as f:
            raw = f.read(44)
            size = os.fstat(f.fileno()).st_size
        os.remove(path)
        if raw[:4] != b"RIFF" or struct.unpack("<I", raw[40:44])[0] != size - 44 or size == 44:
            raise RuntimeError(f"{cmd[0]} wrote no complete recording: {output!r}")
        ran = (size - 44) / FRAME / RATE
    return Run(usage.ru_utime + usage.ru_stime, ran, steady, wakeups)


def tone(seconds, amplitude=0.5):
    """A 441 Hz tone, both channels, loopable: 100 frames per period."""
    period = b"".join(struct.pack("<hh", v, v) for v in
                      (round(amplitude * 32767 * math.sin(2 * math.pi * k / 100)) for k in range(100)))
    return period * (RATE * seconds // 100)


def paced_env(work, conf_tool, sound=None):
    """The environment for a program that records `sound` (16 bit stereo frames, looped;
    by default 10 s of tone) from the paced test PCM."""
    source = os.path.join(work, "source.raw")
    with open(source, "wb") as f:
        f.write(tone(10) if sound is None else sound)
    conf = os.path.join(work, "alsa.conf")
    state = os.path.join(work, "mixer.state")
    subprocess.run([conf_tool, "--out", conf, "--infile", source, "--format", "S16_LE", "--channels",
                    str(CHANNELS), "--rate", str(RATE), "--mixer-state", state], check=True)
    # The test PCM and mixer stand in for the machine's own: both programs record from
    # the wave mapper and open the `default` control first. alsa-lib reads this file
    # last, after the system's choice of `default` (PipeWire's, where it is installed).
    os.makedirs(os.path.join(work, "alsa"))
    with open(os.path.join(work, "alsa", "asoundrc"), "w") as f:
        f.write('pcm.!default { type empty slave.pcm "testsrc_paced" }\n')
        f.write(f'ctl.!default {{ type ondivar_mixer state "{state}" }}\n')
    env = dict(os.environ)
    env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + conf
    env["XDG_CONFIG_HOME"] = work
    for name in ("ONDIVAR_AUDIO", "ONDIVAR_ALSA_PCMS", "ONDIVAR_ALSA_MIXERS"):
        env.pop(name, None)
    return env


def commands(build, seconds):
    return {
        "ondivar": [os.path.join(build, "ondivar", "ui", "ondivar"), "--record", "out.wav", "--length", str(seconds)],
        "wavrec": [os.path.join(build, "wavrec", "wavrec"), "-f", "out.wav", "-d", "10", "-s", "-16", "-r",
                   str(RATE), "-t", str(seconds)],
    }


def compare(source, build, conf_tool, seconds, rounds):
    print(f"\nsource {source}: {seconds} s per run, {rounds} rounds; CPU s per recorded minute (whole process),"
          " steady % of one core")
    with tempfile.TemporaryDirectory(prefix="ondivar-vs-wavrec-") as work:
        env = paced_env(work, conf_tool) if source == "paced" else dict(os.environ, ONDIVAR_AUDIO="sim")
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["XDG_CONFIG_HOME"] = work  # no settings of the user's: ondivar's defaults
        env.pop("DISPLAY", None)
        cmds = commands(build, seconds)
        runs = {name: [] for name in PROGRAMS}
        for r in range(rounds):
            for name in PROGRAMS:
                before = load()
                run = measure(cmds[name], env, work, "out.wav", seconds)
                runs[name].append(run)
                print(f"round {r + 1} {name:8} {run.per_minute:6.3f} CPU s/min  steady {run.steady * 100:5.2f} %"
                      f"  recorded {run.recorded:.1f} s  ({before}, after {load()})")
        ratios = [a.per_minute / b.per_minute for a, b in zip(runs["ondivar"], runs["wavrec"])]
        steady_ratios = [a.steady / b.steady if b.steady > 0 else math.nan
                         for a, b in zip(runs["ondivar"], runs["wavrec"])]
        for name in PROGRAMS:
            print(f"median {name:8} {statistics.median(r.per_minute for r in runs[name]):6.3f} CPU s/min"
                  f"  steady {statistics.median(r.steady for r in runs[name]) * 100:5.2f} % of one core")
        print("ratio ondivar/wavrec per round: " + " ".join(f"{x:.2f}" for x in ratios) +
              f"  median {statistics.median(ratios):.2f}; steady: " + " ".join(f"{x:.2f}" for x in steady_ratios) +
              f"  median {statistics.median(steady_ratios):.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--source", choices=("paced", "sim", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    if args.seconds < 15:
        sys.exit("--seconds must be 15 or more (the steady share leaves out 5 s at each end)")

    build = os.path.abspath(args.build)
    conf_tool = os.path.join(build, "tests", "support", "alsa", "alsa_test_conf")
    for path in commands(build, args.seconds).values():
        if not os.access(path[0], os.X_OK):
            sys.exit(f"not built: {path[0]} (build the default preset first)")
    print(f"{os.cpu_count()} CPUs, {load()}")
    for source in (("paced", "sim") if args.source == "both" else (args.source,)):
        if source == "paced" and not os.access(conf_tool, os.X_OK):
            sys.exit(f"not built: {conf_tool}")
        compare(source, build, conf_tool, args.seconds, args.rounds)


if __name__ == "__main__":
    main()
