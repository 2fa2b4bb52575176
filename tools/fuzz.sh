#!/usr/bin/env bash
# Builds the fuzzers with Clang in build/fuzz and runs them: the plugMain fuzzer from the seed
# corpus in tests/fuzz/corpus, then every door's fuzzer that tests/fuzz/CMakeLists.txt names from
# its seeds in tests/fuzz/seeds/<door>. Prints each one's executions, speed and coverage, and
# exits non-zero when any finds a crash, a leak, undefined behaviour or a broken rule; the input
# that did it lands in build/fuzz/artifacts/.
#
# Usage: tools/fuzz.sh                 the CI run: plugMain 60 seconds, each door 30
#        tools/fuzz.sh --seconds N     N seconds each (so does FUZZ_SECONDS=N)
#        tools/fuzz.sh -- FLAGS...     extra libFuzzer flags (e.g. -- -jobs=4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

plug_seconds=${FUZZ_SECONDS:-60}
door_seconds=${FUZZ_SECONDS:-30}
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) plug_seconds="$2"; door_seconds="$2"; shift 2 ;;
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

mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# The frames are tiny: llvmpipe's worker threads cost more than they draw.
export LP_NUM_THREADS="${LP_NUM_THREADS:-1}"

# run NAME SECONDS SEEDS FLAGS...: one fuzzer from its seeds, its output in $build/NAME.log and
# its exit status in $build/NAME.status. New inputs go to a working corpus in the build folder;
# the committed seeds stay as they are.
run() {
  local name=$1 seconds=$2 seeds=$3
  shift 3
  local corpus="$build/corpus-$name"
  mkdir -p "$corpus"
  local status=0
  "$build/${name}_fuzzer" "$corpus" "$seeds" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$@" "${extra[@]}" >"$build/$name.log" 2>&1 ||
    status=$?
  echo "$status" >"$build/$name.status"
}

# summarize NAME SECONDS: its executions, speed and coverage from the log's last lines; its
# report when it found something. False then.
summarize() {
  local name=$1 seconds=$2 log="$build/$1.log"
  local status runs rate rss cov ft
  status=$(cat "$build/$name.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  cov=$(sed -n 's/^#[0-9].* cov: \([0-9]*\).*/\1/p' "$log" | tail -1)
  ft=$(sed -n 's/^#[0-9].* ft: \([0-9]*\).*/\1/p' "$log" | tail -1)
  echo "fuzz: $name: ${runs:-?} executions in $seconds s, ${rate:-?} per second," \
       "cov ${cov:-?}, ft ${ft:-?}, peak RSS ${rss:-?} MB" >&2
  [ "$status" -eq 0 ] && return 0
  # The report without libFuzzer's progress lines.
  grep -v -E "^#[0-9]+|^INFO:" "$log" | tail -n 80 >&2
  echo "fuzz: $name FAILED (exit $status); the input is in $build/artifacts/. Once fixed," \
       "keep it beside its seeds as regression-<what>." >&2
  return 1
}

# plugMain first, then every door (the file the fuzz build writes names them), as many at once
# as there are processors: with the default times the stage takes about as long as plugMain's
# run where the machine has a processor for each, and never more than their sum.
names=(plugmain)
times=("$plug_seconds")
while read -r door; do
  names+=("$door")
  times+=("$door_seconds")
done <"$build/doors.txt"
slots=$(nproc)
for i in "${!names[@]}"; do
  name=${names[$i]}
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n || true; done
  echo "== fuzz: $name for ${times[$i]} s" >&2
  rm -f "$build/$name.status"
  if [ "$name" = plugmain ]; then
    run plugmain "${times[$i]}" tests/fuzz/corpus -max_len=4096 -timeout=120 &
  else
    run "$name" "${times[$i]}" "tests/fuzz/seeds/$name" -timeout=30 &
  fi
done
wait

failed=()
for i in "${!names[@]}"; do
  summarize "${names[$i]}" "${times[$i]}" || failed+=("${names[$i]}")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}" >&2
  exit 1
fi
