#!/usr/bin/env python3
"""ondivar beside its floor: what ondivar costs while it records, against a bare Qt
window of the same size that wakes as often and paints as much, but records nothing.

The floor is bench/floor/floor_window.cpp (`ondivar_floor_window`): a thread that wakes
once per 100 ms block and hands it to the window thread through an eventfd, a 25 ms
meter tick, two 16-LED meters and a one-LED indicator that change with every block, and
an elapsed-time display. ondivar records `--record FILE --length N` with its window on
Qt's offscreen platform, its meters on the recorded data and its level control in mode
Down only, as it starts with no settings. Both run for the same time, in the order
A B A B, on each source:

  paced  the paced test PCM of tests/support/alsa as ALSA's `default` PCM, playing a
         tone whose level changes with every block (so ondivar's meters move as often
         as the floor's), and the test mixer as ALSA's `default` control;
  sim    the demo card (ONDIVAR_AUDIO=sim), whose signal clips at full volume, so that
         the level control really turns it down.

For every run it prints the CPU seconds (user + system) per minute over the whole
process, start-up included, the steady share of one core (from /proc, between 5 s after
the start and 5 s before the end) and the wake-ups per second of each of ondivar's
threads over the same span. Then the ratios ondivar/floor per round, and their medians.
The aim is a ratio of at most 1.5 on both sources.

    bench/ondivar_floor.py [--build DIR] [--source paced|sim|both] [--seconds N] [--rounds N]
                           [--ondivar PROGRAM]

DIR is a build folder holding ondivar, ondivar_floor_window and alsa_test_conf (default
build/default); PROGRAM is another ondivar to run instead of DIR's, to compare two
builds against the same floor. The load average is printed with every run: figures taken while others
compile are noisy, which is why the programs take turns.
"""
import argparse
import math
import os
import statistics
import struct
import sys
import tempfile

from ondivar_vs_wavrec import RATE, load, measure, paced_env

PROGRAMS = ("ondivar", "floor")


def stepped_tone(seconds):
    """A 441 Hz tone whose level changes every 100 ms, through levels that light 6 to 14
    of 16 LEDs in an order in which neighbours always differ."""
    levels = [0.40, 0.75, 0.55, 0.85, 0.45, 0.65, 0.80, 0.50, 0.70, 0.60]
    periods = []
    for a in levels:
        period = b"".join(struct.pack("<hh", v, v) for v in
                          (round(a * 32767 * math.sin(2 * math.pi * k / 100)) for k in range(100)))
        periods.append(period * (RATE // 10 // 100))
    return b"".join(periods) * seconds


def commands(build, seconds, ondivar=None):
    return {
        "ondivar": [ondivar or os.path.join(build, "ondivar", "ui", "ondivar"), "--record", "out.wav", "--length", str(seconds)],
        "floor": [os.path.join(build, "bench", "ondivar_floor_window"), str(seconds)],
    }


def compare(source, build, conf_tool, seconds, rounds, ondivar):
    print(f"\nsource {source}: {seconds} s per run, {rounds} rounds; CPU s per minute (whole process),"
          " steady % of one core, wake-ups/s per thread")
    with tempfile.TemporaryDirectory(prefix="ondivar-floor-") as work:
        env = paced_env(work, conf_tool, stepped_tone(10)) if source == "paced" \
            else dict(os.environ, ONDIVAR_AUDIO="sim")
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["XDG_CONFIG_HOME"] = work  # no settings of the user's: ondivar's defaults
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        cmds = commands(build, seconds, ondivar)
        runs = {name: [] for name in PROGRAMS}
        for r in range(rounds):
            for name in PROGRAMS:
                before = load()
                run = measure(cmds[name], env, work, "out.wav" if name == "ondivar" else None, seconds)
                runs[name].append(run)
                threads = "  ".join(f"{t} {w:.1f}" for t, w in sorted(run.wakeups.items(), key=lambda x: -x[1])
                                    if w >= 0.5)
                print(f"round {r + 1} {name:8} {run.per_minute:6.3f} CPU s/min  steady {run.steady * 100:5.2f} %"
                      f"  ({before}, after {load()})\n        wake-ups/s: {threads}", flush=True)
        ratios = [a.per_minute / b.per_minute for a, b in zip(runs["ondivar"], runs["floor"])]
        steady = [a.steady / b.steady if b.steady > 0 else math.nan for a, b in zip(runs["ondivar"], runs["floor"])]
        for name in PROGRAMS:
            print(f"median {name:8} {statistics.median(r.per_minute for r in runs[name]):6.3f} CPU s/min"
                  f"  steady {statistics.median(r.steady for r in runs[name]) * 100:5.2f} % of one core")
        print("ratio ondivar/floor per round: " + " ".join(f"{x:.2f}" for x in ratios) +
              f"  median {statistics.median(ratios):.2f} (aim: at most 1.5); steady: " +
              " ".join(f"{x:.2f}" for x in steady) + f"  median {statistics.median(steady):.2f}")
        return statistics.median(ratios), statistics.median(steady)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--source", choices=("paced", "sim", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--ondivar", help="another ondivar program to run (default: DIR's)")
    args = parser.parse_args()
    if args.seconds < 15:
        sys.exit("--seconds must be 15 or more (the steady share leaves out 5 s at each end)")

    build = os.path.abspath(args.build)
    conf_tool = os.path.join(build, "tests", "support", "alsa", "alsa_test_conf")
    ondivar = os.path.abspath(args.ondivar) if args.ondivar else None
    for path in commands(build, args.seconds, ondivar).values():
        if not os.access(path[0], os.X_OK):
            sys.exit(f"not built: {path[0]} (build the default preset first)")
    print(f"{os.cpu_count()} CPUs, {load()}")
    summary = {}
    for source in (("paced", "sim") if args.source == "both" else (args.source,)):
        if source == "paced" and not os.access(conf_tool, os.X_OK):
            sys.exit(f"not built: {conf_tool}")
        summary[source] = compare(source, build, conf_tool, args.seconds, args.rounds, ondivar)
    print(f"\n{'median ratio ondivar/floor':<28}{'whole':>8}{'steady':>8}")
    for source, (whole, steady) in summary.items():
        print(f"{source:<28}{whole:>8.2f}{steady:>8.2f}")


if __name__ == "__main__":
    main()
