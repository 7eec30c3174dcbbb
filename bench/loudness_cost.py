#!/usr/bin/env python3
"""What measuring the loudness costs ondivar: a normal build and one configured with
-DONDIVAR_LOUDNESS=OFF (the same program without the meter) record the same real-time
source for a minute each, taking turns (A B A B), with the window offscreen, its meters on
the recorded data and its level control in mode Down only, as in bench/ondivar_floor.py.
For each run it prints the CPU seconds per recorded minute of the whole process and the
steady share of one core; then per round the ratio with/without and the medians. The aim
is less than 10 % added (a ratio below 1.10).

    bench/loudness_cost.py --without DIR2 [--build DIR] [--source paced|sim|both]
                           [--seconds N] [--rounds N]

DIR holds the normal build (default build/default), DIR2 the build without measuring:

    cmake -S . -B build/no-loudness -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDIVAR_LOUDNESS=OFF \\
          -DONDIVAR_TESTS=OFF -DONDIVAR_BENCH=OFF && cmake --build build/no-loudness --target ondivar
"""
import argparse
import math
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ondivar_floor import stepped_tone  # noqa: E402
from ondivar_vs_wavrec import load, measure, paced_env  # noqa: E402

PROGRAMS = ("with", "without")


def compare(source, programs, conf_tool, seconds, rounds):
    print(f"\nsource {source}: {seconds} s per run, {rounds} rounds; CPU s per recorded minute (whole process),"
          " steady % of one core")
    with tempfile.TemporaryDirectory(prefix="ondivar-loudness-") as work:
        env = paced_env(work, conf_tool, stepped_tone(10)) if source == "paced" \
            else dict(os.environ, ONDIVAR_AUDIO="sim")
        env["QT_QPA_PLATFORM"] = "offscreen"
        env["XDG_CONFIG_HOME"] = work  # no settings of the user's: ondivar's defaults
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        runs = {name: [] for name in PROGRAMS}
        for r in range(rounds):
            for name in PROGRAMS:
                before = load()
                cmd = [programs[name], "--record", "out.wav", "--length", str(seconds)]
                run = measure(cmd, env, work, "out.wav", seconds)
                runs[name].append(run)
                print(f"round {r + 1} {name:8} {run.per_minute:6.3f} CPU s/min  steady {run.steady * 100:5.2f} %"
                      f"  recorded {run.recorded:.1f} s  ({before}, after {load()})", flush=True)
        ratios = [a.per_minute / b.per_minute for a, b in zip(runs["with"], runs["without"])]
        steady = [a.steady / b.steady if b.steady > 0 else math.nan for a, b in zip(runs["with"], runs["without"])]
        for name in PROGRAMS:
            print(f"median {name:8} {statistics.median(r.per_minute for r in runs[name]):6.3f} CPU s/min"
                  f"  steady {statistics.median(r.steady for r in runs[name]) * 100:5.2f} % of one core")
        print("ratio with/without per round: " + " ".join(f"{x:.3f}" for x in ratios) +
              f"  median {statistics.median(ratios):.3f} (aim: below 1.10); steady: " +
              " ".join(f"{x:.3f}" for x in steady) + f"  median {statistics.median(steady):.3f}")
        return statistics.median(ratios), statistics.median(steady)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--without", required=True, help="the build configured with -DONDIVAR_LOUDNESS=OFF")
    parser.add_argument("--source", choices=("paced", "sim", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    if args.seconds < 15:
        sys.exit("--seconds must be 15 or more (the steady share leaves out 5 s at each end)")
    build = os.path.abspath(args.build)
    conf_tool = os.path.join(build, "tests", "support", "alsa", "alsa_test_conf")
    programs = {"with": os.path.join(build, "ondivar", "ui", "ondivar"),
                "without": os.path.join(os.path.abspath(args.without), "ondivar", "ui", "ondivar")}
    for path in programs.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")
    print(f"{os.cpu_count()} CPUs, {load()}")
    summary = {}
    for source in (("paced", "sim") if args.source == "both" else (args.source,)):
        if source == "paced" and not os.access(conf_tool, os.X_OK):
            sys.exit(f"not built: {conf_tool}")
        summary[source] = compare(source, programs, conf_tool, args.seconds, args.rounds)
    print(f"\n{'median ratio with/without':<28}{'whole':>8}{'steady':>8}")
    for source, (whole, steady) in summary.items():
        print(f"{source:<28}{whole:>8.3f}{steady:>8.3f}")


if __name__ == "__main__":
    main()
