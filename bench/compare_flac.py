#!/usr/bin/env python3
"""wavrec writing FLAC beside the pipeline a user would build for it,

    arecord -f S24_3LE -r 96000 -c 2 -t raw | flac --endian=little --sign=signed
            --channels=2 --bps=24 --sample-rate=96000 -o take.flac -

both recording the same real-time source (the paced test PCM of tests/support/alsa) for
the same time, in the order A B A B, at 96000 Hz 24 bit stereo and at 44100 Hz 16 bit
stereo. Both encode at FLAC's compression level 5: libsndfile's default, and flac's.

The source is a second of music-like sound (chords of sines that swell and fade, with
a little noise under them) played again and again; each recording must decode to the
source from its first frame on, so that a lost or repeated frame fails the run.

For every run it prints the CPU seconds (user + system) per recorded minute: wavrec's
own, and the pipeline's as both of its processes together (arecord's and flac's, also
shown apart), and the size of the file; then per round the ratio wavrec/pipeline and
the median. Lower is better; the goal is a median of at most 1.0 in both formats.

    bench/compare_flac.py [--build DIR] [--format 96k24|44k16|both] [--seconds N]
                          [--rounds N]

DIR is a build folder holding wavrec and alsa_test_conf (default build/default).
"""
import argparse
import math
import os
import random
import statistics
import subprocess
import tempfile

from compare_arecord import built_wavrec, clean_env, ratio

HERE = os.path.dirname(os.path.abspath(__file__))
CHANNELS = 2
GOAL = 1.0
FORMATS = {
    "96k24": {"rate": 96000, "bits": 24, "alsa": "S24_3LE", "wavrec": "-24"},
    "44k16": {"rate": 44100, "bits": 16, "alsa": "S16_LE", "wavrec": "-16"},
}


def music_second(rate, bits):
    """One second of interleaved little-endian frames: on each channel a chord of three
    sines whose loudness swells and fades, and quiet noise, peaking near -6 dBFS."""
    rng = random.Random(1)
    full = (1 << (bits - 1)) - 1
    chords = ((220.0, 277.2, 329.6), (146.8, 196.0, 246.9))
    out = bytearray()
    for n in range(rate):
        t = n / rate
        swell = 0.55 + 0.45 * math.sin(2 * math.pi * 1.5 * t)
        for ch in range(CHANNELS):
            v = sum(math.sin(2 * math.pi * f * t + ch) for f in chords[ch]) / 3 * swell * 0.5
            v += rng.uniform(-1, 1) * 0.003
            out += int(v * full).to_bytes(bits // 8, "little", signed=True)
    return bytes(out)


class Source:
    """The paced test PCM playing the music from its start at every open."""

    def __init__(self, work, build, fmt, seconds):
        self.fmt = fmt
        self.frame = CHANNELS * fmt["bits"] // 8
        second = music_second(fmt["rate"], fmt["bits"])
        self.data = second * (seconds + 15)
        raw = os.path.join(work, "source.raw")
        with open(raw, "wb") as f:
            f.write(self.data)
        conf = os.path.join(work, "alsa.conf")
        subprocess.run([os.path.join(build, "tests", "support", "alsa", "alsa_test_conf"), "--out", conf,
                        "--infile", raw, "--format", fmt["alsa"], "--channels", str(CHANNELS),
                        "--rate", str(fmt["rate"]), "--no-loop", "--mixer-state", os.path.join(work, "mixer.state")],
                       check=True)
        self.env = clean_env()
        self.env["ALSA_CONFIG_PATH"] = "/usr/share/alsa/alsa.conf:" + conf
        self.env["ONDIVAR_ALSA_PCMS"] = "testsrc_paced"
        self.env["ONDIVAR_ALSA_MIXERS"] = "testmixer"

    def check(self, name, path, output):
        """The recording's seconds; fails unless it is the source from its first frame on."""
        decoded = subprocess.run(["flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little",
                                  "--sign=signed", path], capture_output=True)
        if decoded.returncode != 0:
            raise RuntimeError(f"{name}: flac cannot decode the take: {decoded.stderr!r}")
        data = decoded.stdout
        if not data or data != self.data[:len(data)]:
            raise RuntimeError(f"{name}: the recording is not the source")
        if b"Input lost" in output or b"overrun" in output:
            raise RuntimeError(f"{name} lost input: {output!r}")
        return len(data) / self.frame / self.fmt["rate"]


def wait_cpu(p):
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def run_wavrec(source, wavrec, work, seconds):
    fmt = source.fmt
    log = os.path.join(work, "wavrec.log")
    with open(log, "wb") as out:
        p = subprocess.Popen([wavrec, "-f", "take.flac", "-d", "0", "-s", fmt["wavrec"], "-r", str(fmt["rate"]),
                              "-t", str(seconds)], cwd=work, env=source.env, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.STDOUT)
        cpu = wait_cpu(p)
    with open(log, "rb") as f:
        output = f.read()
    if p.returncode != 0:
        raise RuntimeError(f"wavrec failed with {p.returncode}: {output!r}")
    return {"cpu": cpu, "parts": None, "output": output}


def run_pipeline(source, work, seconds):
    fmt = source.fmt
    log = os.path.join(work, "pipeline.log")
    with open(log, "wb") as out:
        arecord = subprocess.Popen(["arecord", "-q", "-D", "testsrc_paced", "-f", fmt["alsa"], "-r", str(fmt["rate"]),
                                    "-c", str(CHANNELS), "-d", str(seconds), "-t", "raw"], cwd=work, env=source.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=out)
        flac = subprocess.Popen(["flac", "-s", "--endian=little", "--sign=signed", f"--channels={CHANNELS}",
                                 f"--bps={fmt['bits']}", f"--sample-rate={fmt['rate']}", "-o", "take.flac", "-"],
                                cwd=work, env=source.env, stdin=arecord.stdout, stdout=out, stderr=out)
        arecord.stdout.close()
        arecord_cpu = wait_cpu(arecord)
        flac_cpu = wait_cpu(flac)
    with open(log, "rb") as f:
        output = f.read()
    if arecord.returncode != 0 or flac.returncode != 0:
        raise RuntimeError(f"the pipeline failed ({arecord.returncode}, {flac.returncode}): {output!r}")
    return {"cpu": arecord_cpu + flac_cpu, "parts": (arecord_cpu, flac_cpu), "output": output}


def run_format(name, build, wavrec, seconds, rounds):
    fmt = FORMATS[name]
    print(f"\n== {fmt['bits']} bit stereo {fmt['rate']} Hz, {seconds} s, {rounds} rounds of wavrec then the pipeline")
    print(f"{'run':<14}{'CPU s/min':>11}{'arecord':>9}{'flac':>9}{'recorded s':>12}{'file KiB':>10}")
    with tempfile.TemporaryDirectory(prefix="compare-flac-") as work:
        source = Source(work, build, fmt, seconds)
        results = {"wavrec": [], "pipeline": []}
        for r in range(rounds):
            for program in results:
                run = run_wavrec(source, wavrec, work, seconds) if program == "wavrec" \
                    else run_pipeline(source, work, seconds)
                take = os.path.join(work, "take.flac")
                recorded = source.check(program, take, run["output"])
                size = os.path.getsize(take) // 1024
                os.remove(take)
                per_minute = run["cpu"] / (recorded / 60)
                results[program].append(per_minute)
                parts = "".join(f"{p / (recorded / 60):>9.3f}" for p in run["parts"]) if run["parts"] else " " * 18
                print(f"{program + ' ' + str(r + 1):<14}{per_minute:>11.3f}{parts}{recorded:>12.2f}{size:>10}",
                      flush=True)
    ratios = [ratio(w, p) for w, p in zip(results["wavrec"], results["pipeline"])]
    print("wavrec/pipeline per round: " + "  ".join(f"{x:.2f}" for x in ratios))
    median = statistics.median(ratios)
    print(f"median CPU s/min: wavrec {statistics.median(results['wavrec']):.3f}  "
          f"pipeline {statistics.median(results['pipeline']):.3f}  ratio {median:.2f}")
    return median


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--format", choices=("96k24", "44k16", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    wavrec = built_wavrec(build, ("arecord", "flac"))

    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    names = list(FORMATS) if args.format == "both" else [args.format]
    medians = {name: run_format(name, build, wavrec, args.seconds, args.rounds) for name in names}
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
    print(f"\n{'median wavrec/pipeline':<24}{'CPU':>6}   goal")
    for name, m in medians.items():
        print(f"{name:<24}{m:>6.2f}   <= {GOAL:.2f} {'met' if m <= GOAL else 'missed'}")


if __name__ == "__main__":
    main()
