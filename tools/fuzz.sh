#!/usr/bin/env bash
# Builds the plugMain fuzzer with Clang in build/fuzz and runs it, starting from the seed corpus
# in tests/fuzz/corpus. Exits non-zero when the fuzzer finds a crash, a leak, undefined
# behaviour or a broken rule; the input that did it lands in build/fuzz/artifacts/.
#
# Usage: tools/fuzz.sh                 the CI run: 60 seconds
#        tools/fuzz.sh --seconds N     a longer local run
#        tools/fuzz.sh -- FLAGS...     extra libFuzzer flags (e.g. -- -jobs=4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --) shift; extra+=("$@"); break ;;
    *) echo "usage: tools/fuzz.sh [--seconds N] [-- libFuzzer flags]" >&2; exit 2 ;;
  esac
done

# Clang and its runtime libraries (libFuzzer, the sanitizers); installed when run as root.
tools/install_deps.sh clang libclang-rt-14-dev

build=build/fuzz
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S tests/fuzz -B "$build" "${generator[@]}" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

# New inputs go to the working corpus in the build folder; the committed seeds stay as they are.
mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# The frames are tiny: llvmpipe's worker threads cost more than they draw.
export LP_NUM_THREADS="${LP_NUM_THREADS:-1}"

# The progress lines go to the log only.
log="$build/last_run.log"
set +e
"$build/plugmain_fuzzer" "$build/corpus" tests/fuzz/corpus \
  -max_total_time="$seconds" -max_len=4096 -timeout=120 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" "${extra[@]}" 2>&1 | tee "$log" | grep -v -E "^#[0-9]+"
status=${PIPESTATUS[0]}
set -e

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
echo "fuzz: ${runs:-?} executions in ${seconds} s, ${rate:-?} per second, peak RSS ${rss:-?} MB" >&2
if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); the input is in $build/artifacts/. Once fixed, keep it as" \
       "tests/fuzz/corpus/regression-<what>." >&2
fi
exit "$status"
