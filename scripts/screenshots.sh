#!/usr/bin/env bash
# Renders the windows into PNG files under build/screenshots/, for people to look at.
# Each program below is built and run as `PROGRAM --screenshot DIR` on Qt's offscreen
# platform; it writes its pictures into DIR and exits. To show another window or state,
# give its program that option and add a line to `shots`.
set -euo pipefail
cd "$(dirname "$0")/.."

# target  path of the program in the build  environment (optional)
shots=(
  "widget_gallery ondivar/ui/gallery/widget_gallery"
  "ondivar ondivar/ui/ondivar ONDIVAR_AUDIO=sim"
  "dialog_gallery ondivar/ui/gallery/dialog_gallery"
)

scripts/install-deps.sh
cmake --preset default >/dev/null
targets=()
for shot in "${shots[@]}"; do
  read -r target _ <<<"$shot"
  targets+=("$target")
done
cmake --build --preset default --target "${targets[@]}"

out="$PWD/build/screenshots"
mkdir -p "$out"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
for shot in "${shots[@]}"; do
  read -r _ program env <<<"$shot"
  # shellcheck disable=SC2086  # the environment words are meant to split
  env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" $env \
    "build/default/$program" --screenshot "$out"
done
echo "Screenshots in $out:"
ls "$out"
