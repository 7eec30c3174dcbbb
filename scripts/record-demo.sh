#!/usr/bin/env bash
# Records five seconds with wavrec from the built-in simulated sound card, so that the
# recorder can be tried without any sound hardware. Press any key or Ctrl-C to stop
# early; the file is complete either way.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wavrec

out="$PWD/build/demo.wav"
status=0
ONDIVAR_AUDIO=sim build/default/wavrec/wavrec -f "$out" -t 5 || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "wavrec ended with exit code $status" >&2
  exit "$status"
fi
echo "Recorded: $out"
sox --i "$out"
