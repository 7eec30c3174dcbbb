#!/usr/bin/env python3
"""Writes wavrec/code-order.txt: the code sections a recording runs, which wavrec's link
lays out together (see wavrec/CMakeLists.txt).

Memory is counted in pages. The kernel maps a program's code in when it runs and takes
the neighbouring pages with it, so a recorder whose few hot functions lie spread among
its error paths and the code it never calls carries most of its code resident. Listed,
they take a few pages at one place.

wavrec records for a few seconds under callgrind on the setups of compare_arecord.py
(the paced test PCM, and ALSA's default through PipeWire where PipeWire is installed).
Every function that ran is looked up in the link map the build writes beside wavrec,
which names the input section that holds it.

    bench/code_order.py [--build DIR] [--setup paced|pipewire|both] [--seconds N]

Run it again when the code a recording runs changes much; a stale list costs memory,
never correctness: sections it does not name are laid out as usual.
"""
import argparse
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

import compare_arecord as compare

OUTPUT = os.path.join(compare.HERE, "..", "wavrec", "code-order.txt")
HEADER = """\
# The code sections a wavrec recording runs, laid out together by the linker.
# Written by bench/code_order.py; run it again rather than edit this by hand.
"""


def functions_run(callgrind_out, binary):
    """Names of the functions of `binary` that ran, from a callgrind profile. Names and
    objects are written once in full and then by number."""
    objects, functions, ran = {}, {}, set()
    current = None
    with open(callgrind_out) as f:
        for line in f:
            m = re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = objects[m.group(2)]
                continue
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3):
                    functions[m.group(2)] = m.group(3)
                if m.group(1) == "fn" and current and os.path.realpath(current) == binary:
                    # A recursive call shows as name'2.
                    ran.add(re.sub(r"'\d+$", "", functions[m.group(2)]))
    return ran


def symbol_addresses(binary):
    """{function name: [addresses]}; local functions of different files may share a name."""
    out = subprocess.run(["nm", "--defined-only", binary], check=True, capture_output=True, text=True).stdout
    addresses = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            addresses.setdefault(fields[2], []).append(int(fields[0], 16))
    return addresses


def code_sections(map_file):
    """[(start, end, name)] of the input sections of code with a name of their own,
    sorted. A map line names the section and, on the same line or the next, gives its
    address and size."""
    sections, pending = [], None
    with open(map_file) as f:
        for line in f:
            m = re.match(r" (\.text\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s)?", line)
            if m:
                pending = None
                if m.group(2):
                    sections.append((int(m.group(2), 16), int(m.group(2), 16) + int(m.group(3), 16), m.group(1)))
                else:
                    pending = m.group(1)
                continue
            m = re.match(r"\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
            if m and pending:
                start = int(m.group(1), 16)
                sections.append((start, start + int(m.group(2), 16), pending))
            pending = None
    return sorted(s for s in sections if s[1] > s[0])


def sections_run(functions, addresses, sections):
    """The sections of `sections` that hold the functions, and the functions that lie in
    none of them."""
    starts = [s[0] for s in sections]
    found, unplaced = set(), []
    for name in functions:
        placed = False
        for address in addresses.get(name, []):
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < sections[i][1]:
                found.add(sections[i])
                placed = True
        if not placed:
            unplaced.append(name)
    return found, unplaced


def profile(setup, wavrec, work, seconds):
    out = os.path.join(work, f"callgrind.{setup.name}")
    cmd = ["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
           *compare.commands(setup, wavrec, seconds)["wavrec"]]
    run = subprocess.run(cmd, env=setup.env, cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
    if run.returncode != 0:
        sys.exit(f"wavrec failed under callgrind on {setup.title}:\n" + run.stderr.decode(errors="replace"))
    return functions_run(out, wavrec)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--setup", choices=("paced", "pipewire", "both"), default="both")
    parser.add_argument("--seconds", type=int, default=3)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    wavrec = os.path.realpath(os.path.join(build, "wavrec", "wavrec"))
    for path in (wavrec, wavrec + ".map"):
        if not os.path.exists(path):
            sys.exit(f"not built: {path} (build wavrec and alsa_test_conf in the default preset first)")
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing (scripts/install-deps.sh installs it)")

    setups = {"paced": [compare.PacedSetup], "pipewire": [compare.PipeWireSetup],
              "both": [compare.PacedSetup, compare.PipeWireSetup]}[args.setup]
    if compare.PipeWireSetup in setups and not shutil.which("pipewire"):
        if args.setup == "pipewire":
            sys.exit("PipeWire is missing (scripts/install-deps.sh installs it)")
        print("PipeWire is missing: the list holds what a recording on the paced test PCM runs")
        setups.remove(compare.PipeWireSetup)

    functions = set()
    for make in setups:
        with tempfile.TemporaryDirectory(prefix="code-order-") as work:
            setup = make(work, build, args.seconds)
            try:
                functions |= profile(setup, wavrec, work, args.seconds)
            finally:
                setup.close()

    sections = code_sections(wavrec + ".map")
    found, unplaced = sections_run(functions, symbol_addresses(wavrec), sections)
    size = sum(end - start for start, end, name in found)
    names = sorted({name for start, end, name in found})
    with open(OUTPUT, "w") as f:
        f.write(HEADER)
        f.writelines(name + "\n" for name in names)
    print(f"{len(functions)} functions ran, in {len(names)} sections of {size} bytes: {os.path.normpath(OUTPUT)}")
    # Callgrind names code without a symbol by its address or as "(below main)": the C
    # runtime's start files and the PLT, which lie outside named sections anyway.
    unplaced = [name for name in unplaced if not name.startswith(("0x", "("))]
    if unplaced:
        print(f"not in a section of their own: {', '.join(sorted(unplaced))}")


if __name__ == "__main__":
    main()
