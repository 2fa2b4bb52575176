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

# LeakSanitizer stops every thread for its check at exit; now and then its own tracer crashes
# doing so ("Tracer caught signal 11" and "LeakSanitizer has encountered a fatal error", a flake
# of the sanitizer runtime with the driver's threads, not a finding). True when every failed test
# of the last run in build folder $1 failed that way and nothing else.
only_tracer_crashes() {
  python3 - "$1/ctest-results.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
failed = [case for case in ET.parse(sys.argv[1]).getroot().iter("testcase")
          if case.get("status") == "fail"]
crash = "LeakSanitizer has encountered a fatal error"
sys.exit(0 if failed and all(crash in (case.findtext("system-out") or "") for case in failed)
         else 1)
PY
}

for preset in debug release; do
  echo "== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  # The Wine run builds its own Windows tree; it runs once, below.
  if ! ctest --preset "$preset" -j "$jobs" --timeout 900 -E windows_under_wine \
       --output-junit ctest-results.xml; then
    only_tracer_crashes "build/$preset" || exit 1
    echo "== $preset: LeakSanitizer's tracer crashed (not a leak); those tests once more" >&2
    ctest --preset "$preset" --rerun-failed --timeout 900
  fi
done

# The threaded-host and frei0r filter tests built with ThreadSanitizer (tests/tsan.supp names
# only driver libraries).
echo "== tsan: build and the threaded-host and frei0r filter tests" >&2
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target threaded_host_tests frei0r_filter_tests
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

# Memcheck of the library's face (no GL), and bounded fuzzing runs of plugMain and every door.
if [ -x tools/valgrind.sh ]; then
  echo "== valgrind: plug-in face under memcheck" >&2
  tools/valgrind.sh
fi
if [ -x tools/fuzz.sh ]; then
  echo "== fuzz: plugMain and every door" >&2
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
