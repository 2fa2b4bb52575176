#!/usr/bin/env bash
# The GL call census benchmark: builds the release configuration and runs ebs-bench at
# 1920x1080 with the default parameters and with 1 MiB "Alert Text" and "Ticker Text" (and
# at 3840x2160 with the defaults), on llvmpipe and then on zink (Mesa's OpenGL over Vulkan,
# here on lavapipe). Each run prints the GL calls, draws, uploads and look-ups per frame and
# the frame times of the full frame, the processing pass alone, Intensity 0 and a host blit,
# side by side.
#
# Usage: tools/bench.sh [PLUGIN.so] [ebs-bench options ...]
#   PLUGIN.so defaults to the one just built, build/release/ZanEBS.so.
# Environment: FRAMES (timed rounds on llvmpipe, default 30), FRAMES_4K (the same at
# 3840x2160, default 10), ZINK_FRAMES (default 5),
# ZINK=0 skips zink.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh
echo "== build (release)" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-5}" --target ebs-bench ZanEBS >/dev/null

plugin=build/release/ZanEBS.so
if [ $# -gt 0 ] && [[ "$1" != --* ]]; then
  plugin=$1
  shift
fi
bench=(build/release/ebs-bench --plugin "$plugin" --size 1920x1080 "$@")

run() {
  local label=$1
  shift
  echo "== $label"
  "$@"
  echo
}

run "llvmpipe, defaults" "${bench[@]}" --frames "${FRAMES:-30}"
run "llvmpipe, 1 MiB texts" "${bench[@]}" --frames "${FRAMES:-30}" --big-texts
run "llvmpipe, 3840x2160 defaults" "${bench[@]}" --frames "${FRAMES_4K:-10}" --size 3840x2160

[ "${ZINK:-1}" = 0 ] && exit 0
if ! tools/install_deps.sh mesa-vulkan-drivers; then
  echo "== zink: skipped, mesa-vulkan-drivers (lavapipe) could not be installed" >&2
  exit 0
fi
# zink on lavapipe through the host's EGL context; the Vulkan loader wants a runtime folder.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
zink=(env XDG_RUNTIME_DIR="$runtime" LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink)
zink_frames=(--frames "${ZINK_FRAMES:-5}" --warm-up 1)
if ! "${zink[@]}" build/release/ebs-bench --plugin "$plugin" --size 64x64 --frames 1 \
     --warm-up 0 | grep -q " on zink"; then
  echo "== zink: skipped, the context did not come up on zink (see the run above)" >&2
  exit 0
fi
run "zink, defaults" "${zink[@]}" "${bench[@]}" "${zink_frames[@]}"
run "zink, 1 MiB texts" "${zink[@]}" "${bench[@]}" "${zink_frames[@]}" --big-texts
