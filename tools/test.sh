#!/usr/bin/env bash
# Installs what is missing, builds the debug (ASan + UBSan) and release configurations and runs
# every test in both; then the Windows build under Wine when its script is present.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh
jobs=$(nproc)

for preset in debug release; do
  echo "== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  ctest --preset "$preset" -j "$jobs" --timeout 900
done

if [ -x tools/test_windows.sh ]; then
  echo "== windows: build and tests under Wine" >&2
  tools/test_windows.sh
fi
