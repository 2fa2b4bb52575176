#!/usr/bin/env bash
# What a slice pays to step the effect's clock to its first frame, per hour of output before it:
# ebs-render renders the one frame that follows an hour of output (--frames-from), and its
# summary says how long the stepping through the hour took. Measured at 1080p and 60 fps, with
# the parameters constant and with a ramp of "Speed" over the hour (set at every frame), and at
# 30 fps (two steps a frame); beside it, the same one frame rendered from the start.
# Usage: tools/bench_stepping.sh [EBS_RENDER]     (HOURS=1)
set -euo pipefail
cd "$(dirname "$0")/.."
ebs=${1:-}
if [ -z "$ebs" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 5 --target ebs-render >/dev/null
  ebs=build/release/ebs-render
fi
hours=${HOURS:-1}
work=$(mktemp -d /tmp/bench_stepping.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "$(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg); $hours hour(s) of output stepped"
printf '| %-34s | %12s | %14s | %12s |\n' "run" "steps" "stepping (s)" "s per hour"
measure() { # NAME FPS OPTIONS...
  local name=$1 fps=$2
  shift 2
  local frame
  frame=$(awk -v h="$hours" -v f="$fps" 'BEGIN { printf "%d", h * 3600 * f + 1 }')
  "$ebs" --size 1920x1080 --fps "$fps" --frames "$frame" --frames-from "$frame" \
    --out "$work/frames" "$@" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
  sed -n 's/.*stepped through the [0-9]* before in \([0-9.]*\) s (\([0-9]*\) steps).*/\1 \2/p' \
    "$work/log" | {
    read -r seconds steps
    printf '| %-34s | %12s | %14s | %12s |\n' "$name" "$steps" "$seconds" \
      "$(awk -v s="$seconds" -v h="$hours" 'BEGIN { printf "%.2f", s / h }')"
  }
  rm -rf "$work/frames" "$work/frames.slice.json"
}
measure "60 fps, constant parameters" 60
measure "60 fps, a ramp of Speed over it" 60 --param "Speed=0@0s,1@$((hours * 3600))s"
measure "30 fps, constant parameters" 30
start=$(date +%s.%N)
"$ebs" --size 1920x1080 --frames 1 --out "$work/frames" 2>/dev/null
echo "one 1080p frame rendered from the start: $(awk -v a="$start" -v b="$(date +%s.%N)" \
  'BEGIN { printf "%.2f", b - a }') s (the run's own start-up, in every row above)"
