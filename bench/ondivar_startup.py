#!/usr/bin/env python3
"""ondivar's start-up: the time from the start of the process to the first painted frame
of its main window, on the demo card (ONDIVAR_AUDIO=sim). The aim is 300 ms or less.

Each run starts `ondivar --first-paint`, which prints the CLOCK_MONOTONIC time at which
its window's first frame has been painted, and its CPU time until then, and closes; the
time taken is that minus the time just before this script started the process (so it
includes loading the program and its libraries). The CPU time shows what the start-up
costs when others keep the cores busy and the time taken grows with their load. Two
displays:

  offscreen  Qt's offscreen platform, no display server at all;
  x11        a private X server (Xvfb) with a session bus and the accessibility bus, as
             on a desktop (tests/support/atspi). Left out where Xvfb is not installed.

    bench/ondivar_startup.py [--build DIR] [--runs N] [--display offscreen|x11|both] [--fifo]

DIR is a build folder holding ondivar (default build/default). One run on each display
is made first and not counted, so that the files the program reads are in the page
cache. The load average is printed before and after: on a machine where others compile,
figures vary, which is why several runs and their median are given; --fifo (as root)
runs the program with real-time priority, so that it never waits for a core, and shows
the start-up as on an idle machine.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support", "atspi"))

PAINTED = re.compile(rb"first frame painted at (\d+\.\d+) s .*after (\d+\.\d+) s of CPU")


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def start_up(ondivar, env, fifo=False):
    """Seconds from the start of one process to its first painted frame, and the CPU
    seconds it used until then."""
    started = time.clock_gettime(time.CLOCK_MONOTONIC)
    p = subprocess.run((["chrt", "--fifo", "10"] if fifo else []) + [ondivar, "--first-paint"], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    painted = PAINTED.search(p.stdout)
    if p.returncode != 0 or not painted:
        raise RuntimeError(f"ondivar --first-paint failed ({p.returncode}): {p.stdout!r} {p.stderr!r}")
    return float(painted.group(1)) - started, float(painted.group(2))


def series(name, ondivar, env, runs, fifo):
    start_up(ondivar, env, fifo)  # not counted: fills the page cache
    runs = [start_up(ondivar, env, fifo) for _ in range(runs)]
    for what, values in (("to first frame", [r[0] * 1000 for r in runs]), ("CPU until then", [r[1] * 1000 for r in runs])):
        print(f"{name:9}  {what}: " + " ".join(f"{t:.0f}" for t in values) + " ms")
        print(f"{name:9}  {what}: median {statistics.median(values):.0f} ms, fastest {min(values):.0f} ms,"
              f" slowest {max(values):.0f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--display", choices=("offscreen", "x11", "both"), default="both")
    parser.add_argument("--fifo", action="store_true",
                        help="run ondivar with real-time priority (chrt --fifo 10, as root): on a busy "
                             "machine, the start-up when it never waits for a core")
    args = parser.parse_args()

    ondivar = os.path.join(os.path.abspath(args.build), "ondivar", "ui", "ondivar")
    if not os.access(ondivar, os.X_OK):
        sys.exit(f"not built: {ondivar} (build the default preset first)")

    with tempfile.TemporaryDirectory(prefix="ondivar-startup-") as home:
        env = dict(os.environ)
        env["ONDIVAR_AUDIO"] = "sim"
        env["XDG_CONFIG_HOME"] = home  # no settings of the user's: the defaults
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        print(f"{os.cpu_count()} CPUs, {load()}")
        print(f"start-up of ondivar on the demo card, {args.runs} runs each"
              + (", real-time priority" if args.fifo else ""))
        if args.display in ("offscreen", "both"):
            series("offscreen", ondivar, dict(env, QT_QPA_PLATFORM="offscreen"), args.runs, args.fifo)
        if args.display in ("x11", "both"):
            if not shutil.which("Xvfb"):
                print("x11        left out: Xvfb is not installed")
            else:
                from atspi_session import AtspiSession
                with AtspiSession() as session:
                    desktop = dict(env, QT_QPA_PLATFORM="xcb")
                    for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
                        desktop[name] = session.env[name]
                    series("x11", ondivar, desktop, args.runs, args.fifo)
        print(load())


if __name__ == "__main__":
    main()
