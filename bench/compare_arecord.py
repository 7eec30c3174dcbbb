#!/usr/bin/env python3
"""wavrec beside arecord: both record the same real-time source (the paced test PCM of
tests/support/alsa) for the same time in the same format, in the order A B A B.

Prints each run's CPU seconds (user + system) per recorded minute and its peak memory
(maximum resident set size), then the ratio wavrec/arecord of each. Lower is better;
the aim is a ratio at or below 1.0.

    bench/compare_arecord.py [--build DIR] [--seconds N] [--rounds N] [--mixer card|default]

DIR is a build folder holding wavrec and alsa_test_conf (default build/default).

wavrec's audio component opens mixer device 0 when it starts. With --mixer card (the
default) that is the test card's own control, as on a machine where the card's mixer
comes first; with --mixer default it is ALSA's `default` control, which on a machine with
PipeWire's ALSA plugin loads PipeWire's client library (about 25 ms of CPU at start-up,
whether a server runs or not). arecord opens no mixer.
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

RATE, CHANNELS, BITS = 44100, 2, 16
FRAME = CHANNELS * BITS // 8


def measure(cmd, env, cwd, out_file, seconds):
    """Runs cmd; returns (CPU seconds user + system, max RSS KiB, recorded seconds).

    The CPU time is the resource usage that wait4 reports, to the microsecond. The peak
    memory is /usr/bin/time's: the program's own, where a child of this script would
    report the size of the Python process it was forked from."""
    rss_file = os.path.join(cwd, "rss.txt")
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, cwd=cwd, env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed with {p.returncode}")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    with open(os.path.join(cwd, out_file), "rb") as f:
        header = f.read(44)
        f.seek(0, os.SEEK_END)
        data = f.tell() - 44
    if header[:4] != b"RIFF" or struct.unpack("<I", header[40:44])[0] == 0:
        raise RuntimeError(f"{cmd[0]} wrote no recording")
    os.remove(os.path.join(cwd, out_file))
    return usage.ru_utime + usage.ru_stime, rss, data / FRAME / RATE


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--mixer", choices=("card", "default"), default="card")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    wavrec = os.path.join(build, "wavrec", "wavrec")
    conf_tool = os.path.join(build, "tests", "support", "alsa", "alsa_test_conf")
    for path in (wavrec, conf_tool):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path} (build the default preset first)")

    with tempfile.TemporaryDirectory(prefix="compare-arecord-") as work:
        source = os.path.join(work, "source.raw")
        with open(source, "wb") as f:  # ten seconds of noise, looped by the source
            f.write(random.Random(1).randbytes(RATE * FRAME * 10))
        conf = os.path.join(work, "alsa.conf")
        subprocess.run([conf_tool, "--out", conf, "--infile", source, "--format", "S16_LE",
                        "--channels", str(CHANNELS), "--rate", str(RATE),
                        "--mixer-state", os.path.join(work, "mixer.state")], check=True)
        env = dict(os.environ)
        env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + conf
        env["ONDIVAR_ALSA_PCMS"] = "testsrc_paced"
        env.pop("ONDIVAR_AUDIO", None)
        env.pop("ONDIVAR_ALSA_MIXERS", None)
        if args.mixer == "card":
            env["ONDIVAR_ALSA_MIXERS"] = "testmixer"

        def programs(seconds):
            return {
                "wavrec": ([wavrec, "-f", "out.wav", "-d", "0", "-s", "-16", "-r", str(RATE),
                            "-t", str(seconds)], "out.wav"),
                "arecord": (["arecord", "-q", "-D", "testsrc_paced", "-f", "S16_LE", "-c", str(CHANNELS),
                             "-r", str(RATE), "-d", str(seconds), "-t", "wav", "out.wav"], "out.wav"),
            }

        print(f"Recording {args.seconds} s of 16 bit stereo {RATE} Hz from the paced test source, "
              f"{args.rounds} rounds of wavrec then arecord; wavrec's mixer 0: "
              f"{'the test card' + chr(39) + 's control' if args.mixer == 'card' else 'ALSA default'}.")
        print(f"{'run':<12}{'CPU s/min':>12}{'max RSS KiB':>14}{'recorded s':>12}")
        results = {name: [] for name in programs(args.seconds)}
        for r in range(args.rounds):
            for name, (cmd, out) in programs(args.seconds).items():
                cpu, rss, recorded = measure(cmd, env, work, out, args.seconds)
                per_minute = cpu / (recorded / 60)
                results[name].append((per_minute, rss))
                print(f"{name + ' ' + str(r + 1):<12}{per_minute:>12.4f}{rss:>14}{recorded:>12.2f}",
                      flush=True)

        print()
        for r in range(args.rounds):
            (wc, wm), (ac, am) = results["wavrec"][r], results["arecord"][r]
            print(f"round {r + 1}: ratio wavrec/arecord  CPU {wc / ac if ac else float('inf'):.2f}"
                  f"  memory {wm / am:.2f}")
        mean = {n: (sum(c for c, _ in v) / len(v), max(m for _, m in v)) for n, v in results.items()}
        (wc, wm), (ac, am) = mean["wavrec"], mean["arecord"]
        print(f"mean:    CPU s/min wavrec {wc:.4f}  arecord {ac:.4f}  ratio {wc / ac if ac else float('inf'):.2f}")
        print(f"peak:    max RSS KiB wavrec {wm}  arecord {am}  ratio {wm / am:.2f}")

        # What a one-second recording costs: mostly starting up (opening the device,
        # reading the ALSA configuration), which the per-minute figures above include.
        startup = {name: measure(cmd, env, work, out, 1)[0] for name, (cmd, out) in programs(1).items()}
        print(f"start-up (a 1 s recording): CPU s wavrec {startup['wavrec']:.4f}  "
              f"arecord {startup['arecord']:.4f}")


if __name__ == "__main__":
    main()
