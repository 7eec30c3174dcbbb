#!/usr/bin/env bash
# Renders the windows into PNG files under build/screenshots/, for people to look at:
# at 100 % there, at 200 % (Qt's scale factor 2, as on a high-density screen) in
# build/screenshots/200/. The main window and the dialogs are also shown on a dark
# palette (*-dark.png). The README's picture (docs/screenshots/) is copied from them.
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
mkdir -p "$out/200"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
for scale in 1 2; do
  dir="$out"
  [ "$scale" = 1 ] || dir="$out/${scale}00"
  for shot in "${shots[@]}"; do
    read -r _ program env <<<"$shot"
    # shellcheck disable=SC2086  # the environment words are meant to split
    env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR="$scale" XDG_RUNTIME_DIR="$runtime" $env \
      "build/default/$program" --screenshot "$dir"
  done
done
# The README's picture of the window is the recording at 100 %.
cp "$out/main_window_recording.png" docs/screenshots/ondivar-recording.png
echo "Screenshots in $out:"
ls -R "$out"
