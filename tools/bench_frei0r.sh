#!/usr/bin/env bash
# Speed of the frei0r filter inside ffmpeg beside ebs-render, on the same clip with the same
# (default) parameters, each pair run interleaved RUNS times and given as medians:
#   ffmpeg -i clip -vf frei0r=zanebs_alert -f null -   vs   ebs-render --input clip (no output)
# with ffmpeg decoding the clip alone for the floor, and an MLT export of the clip in order
# (real_time=-1) against one rendered on four threads (real_time=-4), whose frames must be the
# same. Both hosts draw the same frames with the plug-in; what the filter adds is handing each
# frame to its GL thread, uploading it and reading the result back without overlapping them.
# Usage: tools/bench_frei0r.sh    RUNS=3  SECONDS_LONG=4  SIZES="1280x720 1920x1080"
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
seconds=${SECONDS_LONG:-4}
sizes=${SIZES:-1280x720 1920x1080}
fps=25
cmake --preset release >/dev/null
cmake --build --preset release -j 5 --target ebs-render zanebs_alert >/dev/null
work=$(mktemp -d /tmp/bench_frei0r.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild during the run changes nothing.
mkdir -p "$work/bin/frei0r-1"
cp build/release/ebs-render build/release/ZanEBS.so "$work/bin/"
cp build/release/frei0r-1/zanebs_alert.so build/release/ZanEBS.so "$work/bin/frei0r-1/"
export FREI0R_PATH=$work/bin/frei0r-1

now() { date +%s.%N; }
timed() { # seconds a command takes; its output goes to $work/log
  local start end
  start=$(now)
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(now)
  echo "$end - $start" | bc
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '| %-9s | %-22s | %-22s | %-20s | %-14s |\n' size "ffmpeg -vf frei0r" "ebs-render" \
  "frei0r / ebs-render" "ffmpeg decoding"
printf '|%s|\n' "-----------|------------------------|------------------------|----------------------|----------------"
for size in $sizes; do
  clip=$work/clip_$size.mp4
  ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=$fps" -t "$seconds" -c:v libx264 \
    -pix_fmt yuv420p "$clip"
  frames=$((seconds * fps))
  filter=() render=() decode=()
  for _ in $(seq "$runs"); do
    filter+=("$(timed ffmpeg -v error -i "$clip" -vf frei0r=zanebs_alert -f null -)")
    render+=("$(timed "$work/bin/ebs-render" --input "$clip")")
    decode+=("$(timed ffmpeg -v error -i "$clip" -pix_fmt rgba -f null -)")
  done
  f=$(printf '%s\n' "${filter[@]}" | median)
  r=$(printf '%s\n' "${render[@]}" | median)
  d=$(printf '%s\n' "${decode[@]}" | median)
  fps_of() { echo "scale=1; $frames / $1" | bc; }
  printf '| %-9s | %6.2f s (%6s fps) | %6.2f s (%6s fps) | %20.2f | %6.2f s       |\n' "$size" \
    "$f" "$(fps_of "$f")" "$r" "$(fps_of "$r")" "$(echo "$f / $r" | bc -l)" "$d"
done

# MLT: the same export in order and on four threads.
size=${sizes%% *}
clip=$work/clip_$size.mp4
cat >"$work/profile" <<PROFILE
description=$size $fps fps
frame_rate_num=$fps
frame_rate_den=1
width=${size%x*}
height=${size#*x}
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=${size%x*}
display_aspect_den=${size#*x}
colorspace=709
PROFILE
melt_export() { # FOLDER REAL_TIME
  mkdir -p "$1"
  melt -quiet -profile "$work/profile" "$clip" -filter frei0r.zanebs_alert \
    -consumer "avformat:$1/%04d.png" vcodec=png pix_fmt=rgb24 "real_time=$2"
}
ordered=$(timed melt_export "$work/ordered" -1)
parallel=$(timed melt_export "$work/parallel" -4)
hashes() { ffmpeg -v error -i "$1/%04d.png" -f framemd5 - | grep -v '^#' | cut -d, -f6; }
same=no
[ "$(hashes "$work/ordered")" = "$(hashes "$work/parallel")" ] && same=yes
echo
echo "melt $size to PNGs: in order (real_time=-1) $ordered s, on four threads (real_time=-4)" \
  "$parallel s; the same frames: $same"
