#!/usr/bin/env bash
# A slice shows exactly what the whole run shows at its frames: with a ramp of "Speed" (the
# clock's rates change frame by frame) and a video input read from --start, at its own rate and
# at others, so the slice's first picture must come from the right frame of the clip, not the
# keyframe nearest it.
source "$(dirname "$0")/common.sh"

check() { # CLIP RUN_OPTIONS... -- where each slice is given by the SLICES array
  render "$@" --out whole 2>/dev/null
  for slice in "${slices[@]}"; do
    local name=part${slice//[^0-9]/_}
    # shellcheck disable=SC2086
    render "$@" $slice --out "$name" 2>/dev/null || fail "slice $slice of $*"
    local count
    count=$(find "$name" -name 'frame_*.png' | wc -l)
    [ "$count" -gt 0 ] || fail "slice $slice of $* rendered nothing"
    for frame in "$name"/frame_*.png; do
      cmp -s "$frame" "whole/${frame##*/}" || fail "${frame##*/} of slice $slice of $* differs"
    done
    [ -s "$name.slice.json" ] || fail "slice $slice of $* has no manifest"
  done
  rm -rf whole part*
}

make_clip clip24.mp4 24 4
ramps=(--param "Speed=0@0s,1@1.5s" --param "Intensity=0.2@0s,1@2s")
# At the clip's own rate, every frame of it once.
slices=("--slice 3/4" "--frames-from 2 --frames-to 9" "--frames-from 37 --frames-to 61"
        "--frames-from 60")
check clip24.mp4 --start 0.7 --size 160x90 "${ramps[@]}"
# At a rate of the run's own, where a frame of the clip shows on two or three output frames.
slices=("--slice 3/4" "--frames-from 2 --frames-to 9" "--frames-from 37 --frames-to 61"
        "--frames-from 150")
check clip24.mp4 --start 0.7 --fps 60 --size 160x90 "${ramps[@]}"

make_clip clip25.mp4 25 3
slices=("--slice 2/3" "--frames-from 41 --frames-to 42")
check clip25.mp4 --start 0.37 --fps 30000/1001 --size 160x90 --param "Speed=1@0s,0@2s"

# The test card at a rate above 60, where frames repeat until the next step is due.
slices=("--slice 4/5" "--frames-from 7 --frames-to 7")
check --size 96x54 --fps 144 --frames 50 --param "Speed=0.5"
echo "passed"
