#!/usr/bin/env bash
# Starts a private PipeWire server for tests: a session bus, pipewire, wireplumber and
# pipewire-pulse, all with XDG_RUNTIME_DIR=DIR, so nothing touches a user's session.
#
#   pipewire-up.sh DIR [RATE]
#
# Writes DIR/env (source it to reach this server) and DIR/pids (for pipewire-down.sh).
# It also makes a virtual microphone, the default source: what is played into the sink
# ondivar_test_mic_in comes out of the source ondivar_test_mic, whose volume is ALSA's
# `default` Capture control. (The monitor of a sink would tie Capture to that sink.)
# RATE (default 44100) is forced as the graph rate, so streams at that rate are not
# resampled. Exits 0 when the server answers, non-zero (and stops what it started) if not.
set -euo pipefail

dir=${1:?usage: pipewire-up.sh DIR [RATE]}
rate=${2:-44100}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir"
: > "$dir/pids"
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "pipewire-up: $*" >&2
  "$here/pipewire-down.sh" "$dir" || true
  exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local tries=$2
  while ! eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

export XDG_RUNTIME_DIR=$dir
export XDG_CONFIG_HOME=$dir/config
export XDG_STATE_HOME=$dir/state
export PIPEWIRE_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir/pulse
export PULSE_SERVER=unix:$dir/pulse/native
unset PIPEWIRE_REMOTE
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$PULSE_RUNTIME_PATH"

bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
        --address="unix:path=$dir/bus") || fail "cannot start a session bus"
bus_address=$(echo "$bus" | sed -n 1p)
echo "$bus" | sed -n 2p >> "$dir/pids"
export DBUS_SESSION_BUS_ADDRESS=$bus_address

cat > "$dir/env" <<ENV
export XDG_RUNTIME_DIR='$dir'
export XDG_CONFIG_HOME='$dir/config'
export XDG_STATE_HOME='$dir/state'
export PIPEWIRE_RUNTIME_DIR='$dir'
export PULSE_RUNTIME_PATH='$dir/pulse'
export PULSE_SERVER='unix:$dir/pulse/native'
export DBUS_SESSION_BUS_ADDRESS='$bus_address'
unset PIPEWIRE_REMOTE
ENV

pipewire > "$dir/pipewire.log" 2>&1 &
echo $! >> "$dir/pids"
wait_for "test -S '$dir/pipewire-0'" 100 || fail "pipewire did not start (see $dir/pipewire.log)"

wireplumber > "$dir/wireplumber.log" 2>&1 &
echo $! >> "$dir/pids"
pipewire-pulse > "$dir/pipewire-pulse.log" 2>&1 &
echo $! >> "$dir/pids"

wait_for "pactl info" 100 || fail "pipewire-pulse does not answer (see $dir/pipewire-pulse.log)"
pw-metadata -n settings 0 clock.force-rate "$rate" > /dev/null || fail "cannot force the rate"
# A large graph quantum: on a loaded machine without real-time scheduling a small one
# misses its deadlines, and the graph then drops audio.
pw-metadata -n settings 0 clock.force-quantum 4096 > /dev/null || fail "cannot set the quantum"
# wireplumber has made its default sink and source when pactl names them.
wait_for "pactl get-default-sink | grep -qv '^$'" 100 || fail "no default sink (see $dir/wireplumber.log)"

pw-loopback -m '[FL FR]' \
  --capture-props='media.class=Audio/Sink node.name=ondivar_test_mic_in node.description=ondivar_test_mic_in audio.position=[FL,FR]' \
  --playback-props='media.class=Audio/Source node.name=ondivar_test_mic node.description=ondivar_test_mic audio.position=[FL,FR]' \
  > "$dir/loopback.log" 2>&1 &
echo $! >> "$dir/pids"
wait_for "pactl list short sources | grep -q 'ondivar_test_mic[[:space:]]'" 100 \
  || fail "the virtual microphone did not appear (see $dir/loopback.log)"
pactl set-default-source ondivar_test_mic || fail "cannot make the virtual microphone the default source"
