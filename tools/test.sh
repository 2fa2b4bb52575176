#!/usr/bin/env bash
# Installs what is missing, builds the debug (ASan + UBSan) and release configurations and runs
# every test in both; then memcheck, the fuzzer and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# ffmpeg too, so the renderer's video tests run rather than skip.
tools/install_deps.sh ffmpeg
jobs=$(nproc)

for preset in debug release; do
  echo "== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  # The Wine run builds its own Windows tree; it runs once, below.
  ctest --preset "$preset" -j "$jobs" --timeout 900 -E windows_under_wine
done

# Memcheck of the library's face (no GL), and a bounded fuzzing run of plugMain.
if [ -x tools/valgrind.sh ]; then
  echo "== valgrind: plug-in face under memcheck" >&2
  tools/valgrind.sh
fi
if [ -x tools/fuzz.sh ]; then
  echo "== fuzz: plugMain" >&2
  tools/fuzz.sh
fi

if [ -x tools/test_windows.sh ]; then
  echo "== windows: build and tests under Wine" >&2
  tools/test_windows.sh
fi
