#!/usr/bin/env bash
# Stops the processes pipewire-up.sh DIR started, by their process ids, newest first.
set -uo pipefail
dir=${1:?usage: pipewire-down.sh DIR}
[ -f "$dir/pids" ] || exit 0
pids=$(tac "$dir/pids")
for pid in $pids; do kill "$pid" 2>/dev/null; done
# Give them a moment to leave, then make sure.
for _ in $(seq 50); do
  alive=0
  for pid in $pids; do kill -0 "$pid" 2>/dev/null && alive=1; done
  [ "$alive" = 0 ] && break
  sleep 0.1
done
for pid in $pids; do kill -9 "$pid" 2>/dev/null; done
: > "$dir/pids"
exit 0
