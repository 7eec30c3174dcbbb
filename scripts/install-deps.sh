#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing. Idempotent, and
# quick when everything is there.
#
#   scripts/install-deps.sh           what building and running the programs needs
#   scripts/install-deps.sh --tests   that, and the tools of the tests, benchmarks,
#                                     fuzzing and packaging (scripts/test.sh asks for it)
set -euo pipefail

# Building and running wavrec and ondivar.
build_packages=(
  g++ cmake ninja-build pkg-config make
  # the sound system, and libsndfile, which writes Broadcast WAV and FLAC takes
  libasound2-dev libsndfile1-dev
  # the window program: Qt 6 Widgets (Qt's CMake files want the GL and the XKB headers,
  # and say "Could NOT find XKB" at every configure without them), and a font so that
  # text never renders as boxes
  qt6-base-dev libgl-dev libxkbcommon-dev fonts-dejavu-core
  # the window on Wayland: Qt's Wayland platform plugin
  qt6-wayland
  # the icon, rendered at build time; gold, the linker that lays out wavrec's code in
  # the order it runs
  librsvg2-bin binutils
  # arecord, which scripts/ondivar.sh asks whether ALSA can capture; sox, with which
  # scripts/record-demo.sh shows the file it recorded
  alsa-utils sox
)

# The tests, benchmarks, fuzzing and packaging on top of that.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # libebur128, the reference the loudness meter's tests and benchmark measure beside
  libebur128-dev
  python3 procps time
  # weston, whose headless backend is the compositor of the Wayland test
  weston
  # callgrind, for listing the code a recording runs (bench/code_order.py)
  valgrind
  # a private X server and the accessibility bus, for driving the window as a screen
  # reader does (end-to-end tests through AT-SPI)
  xvfb at-spi2-core python3-pyatspi
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # packaging: the .deb's dependencies and hardening flags, and the checks of the
  # installation (desktop entry, AppStream metadata, manual pages, lintian)
  dpkg-dev file desktop-file-utils appstream man-db groff-base lintian
  # syscall fault injection: a disk whose syncs take seconds (the refresh tests)
  strace
  # a logind stand-in on a private bus, and gdbus to ask it, for the sleep inhibitor's
  # tests
  python3-dbusmock libglib2.0-bin
  # a real sound server for end-to-end tests
  dbus-daemon pipewire pipewire-bin pipewire-alsa pipewire-pulse wireplumber pulseaudio-utils
)

packages=("${build_packages[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
