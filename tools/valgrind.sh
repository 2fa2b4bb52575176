#!/usr/bin/env bash
# Runs the plug-in's face tests (load, query, preview, failed instantiation; no GL context) under
# Valgrind's memcheck, from the release build, which has no sanitizers to get in the way. Any
# invalid access, use of an uninitialised value or leak fails the run.
#
# Usage: tools/valgrind.sh     (ZANEBS_VALGRIND_BUILD=<folder> uses another release build folder)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh valgrind

build=${ZANEBS_VALGRIND_BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target ZanEBS face_memcheck_tests

valgrind --error-exitcode=1 --leak-check=full --track-origins=yes \
  "$build/tests/reliability/face_memcheck_tests"
