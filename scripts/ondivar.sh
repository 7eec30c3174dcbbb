#!/usr/bin/env bash
# Installs what is missing, builds, and starts the ondivar window. It records from
# ALSA's default device when that can capture, else from the simulated demo card, and
# says which in one line. ONDIVAR_AUDIO, when set and not empty, is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The configure step's chatter is left out; its errors go to standard error. The build
# shows its progress (a first build takes minutes) and any compiler error.
cmake --preset default >/dev/null
cmake --build --preset default --target ondivar

if [ -z "${ONDIVAR_AUDIO:-}" ]; then
  if timeout 5 arecord -q -D default -s 100 -f S16_LE -r 44100 -c 2 -t raw /dev/null 2>/dev/null; then
    export ONDIVAR_AUDIO=alsa
    echo "ondivar: recording from ALSA's default device"
  else
    export ONDIVAR_AUDIO=sim
    echo "ondivar: ALSA has no capture device here; using the simulated demo card"
  fi
else
  echo "ondivar: using ONDIVAR_AUDIO=$ONDIVAR_AUDIO"
fi
exec build/default/ondivar/ui/ondivar "$@"
