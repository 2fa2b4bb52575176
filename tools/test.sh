#!/usr/bin/env bash
# Installs what is missing, builds the debug (ASan + UBSan) and release configurations and runs
# every test in both; the threaded-host tests under ThreadSanitizer; the release tests again on
# zink over lavapipe; then memcheck, the fuzzer, the Windows build under Wine and the release
# packages (tools/test_release.sh).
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

# The threaded-host tests built with ThreadSanitizer (tests/tsan.supp names only driver
# libraries).
echo "== tsan: build and the threaded-host tests" >&2
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target threaded_host_tests
ctest --preset tsan --timeout 300

# The release suite again on a second driver: zink (OpenGL over Vulkan) on lavapipe, every test
# but the Wine run (the frame-hash tests skip there: their hashes are llvmpipe's).
echo "== zink: release tests on zink over lavapipe" >&2
zink_skipped='^windows_under_wine$'
zink_runtime=$(mktemp -d)
ZANEBS_EXPECT_RENDERER=zink XDG_RUNTIME_DIR="$zink_runtime" \
  LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=zink \
  ctest --preset release -j "$jobs" --timeout 300 -E "$zink_skipped"
rm -rf "$zink_runtime"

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

# The release: tools/release.sh's zip and Debian package, as a user installs them.
if [ -x tools/test_release.sh ]; then
    echo "== release: the zip and the Debian package" >&2
    tools/test_release.sh
fi
