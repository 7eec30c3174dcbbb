#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/test.sh            both builds
#   scripts/test.sh asan       only the named preset(s)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan)
jobs="$(nproc)"

for preset in "${presets[@]}"; do
  echo "=== $preset: configure ==="
  cmake --preset "$preset"
  echo "=== $preset: build ==="
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test ==="
  ctest --preset "$preset" -j "$jobs"
done
echo "=== all tests passed (${presets[*]}) ==="
