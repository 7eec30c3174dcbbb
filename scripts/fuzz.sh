#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ (clang, ASan, UBSan; the `fuzz` preset)
# and runs each for a fixed time, starting from its committed seed corpus. Inputs the
# fuzzer finds go to build/fuzz/corpus/NAME, never into the repository. Any finding
# (crash, sanitizer report, leak, timeout, memory beyond the limit) fails the run and
# leaves the input in build/fuzz/findings/NAME/.
#
#   scripts/fuzz.sh                    every target for 60 s
#   scripts/fuzz.sh 1800               every target for half an hour
#   scripts/fuzz.sh 600 wav_signal     only the named target(s)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(card_file command_line settings_file wav_signal)

cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

summary=()
for t in "${targets[@]}"; do
  echo "=== fuzz $t: ${seconds} s ==="
  corpus="build/fuzz/corpus/$t"
  findings="build/fuzz/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="build/fuzz/$t.log"
  # The first folder receives new inputs; the committed seeds are only read.
  if ! "build/fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "=== fuzz $t: FAILED (log in $log; the input of a finding is in $findings/) ==="
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary+=("$t: ${runs:-?} runs in ${seconds} s")
done
echo "=== fuzzing found nothing ==="
printf '  %s\n' "${summary[@]}"
