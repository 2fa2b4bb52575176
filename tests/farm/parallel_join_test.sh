#!/usr/bin/env bash
# Four slices rendered side by side by GNU parallel (tools/farm/render_parallel.sh) and joined
# equal the whole render: a PNG folder frame for frame, byte for byte; an mp4 as the slices
# decode, with the whole run's frame count, duration and frame times, and the input's sound taken
# once over the whole span, continuous across the joins.
source "$(dirname "$0")/common.sh"
command -v parallel >/dev/null || skip "GNU parallel is not installed (tools/install_deps.sh)"
seconds() { date +%s.%N; }

still=(--size 256x144 --frames 48 --param "Speed=0@0s,1@0.5s" --param "Alert Text=SLICED")
render "${still[@]}" --out whole 2>/dev/null
"$farm/render_parallel.sh" 4 joined "${still[@]}" 2>parallel.log || { cat parallel.log; fail "the PNG slices"; }
same_pngs whole joined
[ ! -e joined.slices ] || fail "the PNG slices' folder is left behind"

make_clip clip.mp4 24 4
clip=(clip.mp4 --start 0.5 --param "Speed=0@0s,1@2s")
start=$(seconds)
render "${clip[@]}" --out whole.mp4 2>/dev/null
middle=$(seconds)
KEEP_SLICES=1 "$farm/render_parallel.sh" 4 joined.mp4 "${clip[@]}" 2>parallel.log ||
  { cat parallel.log; fail "the mp4 slices"; }
end=$(seconds)
awk -v a="$start" -v b="$middle" -v c="$end" \
  'BEGIN { printf "whole run %.2f s, 4 slices in parallel and the join %.2f s\n", b - a, c - b }'

slices=()
for k in 1 2 3 4; do slices+=("joined.mp4.slices/part-$k.mp4"); done
for slice in "${slices[@]}"; do
  [ -z "$(stream_entry "$slice" a codec_name)" ] || fail "$slice carries sound of its own"
  decoded "$slice"
done >slices.md5
decoded joined.mp4 >joined.md5
cmp -s slices.md5 joined.md5 || fail "the joined mp4 does not decode to the slices' pictures"
for entry in nb_frames duration; do
  whole=$(stream_entry whole.mp4 v "$entry")
  joined=$(stream_entry joined.mp4 v "$entry")
  [ "$whole" = "$joined" ] || fail "the joined video's $entry is $joined, the whole run's $whole"
done
times() { ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$1" | cut -d, -f1 | grep .; }
cmp -s <(times whole.mp4) <(times joined.mp4) || fail "the joined frames' times are not the whole run's"

# The sound: the same packets as the whole run's, each starting where the one before ends.
packets() { ffprobe -v error -select_streams a:0 -show_entries packet=pts,duration,size -of csv=p=0 "$1" | grep .; }
packets whole.mp4 >whole.audio
packets joined.mp4 >joined.audio
[ -s joined.audio ] || fail "the joined mp4 has no sound"
cmp -s whole.audio joined.audio || fail "the joined sound is not the whole run's"
awk -F, 'NR > 1 && $1 != end { print "a gap or overlap of " $1 - end " at " $1; bad = 1 }
         { end = $1 + $2 } END { exit bad }' joined.audio || fail "the joined sound is not continuous"

# WebM (VP9, its Opus re-encoded once for the whole span) and ProRes, whose frames are coded
# alone, so its joined pictures are the whole run's too.
for extension in webm mov; do
  render clip.mp4 --size 160x90 --out "whole.$extension" 2>/dev/null
  KEEP_SLICES=1 "$farm/render_parallel.sh" 3 "joined.$extension" clip.mp4 --size 160x90 \
    2>parallel.log || { cat parallel.log; fail "the $extension slices"; }
  for k in 1 2 3; do decoded "joined.$extension.slices/part-$k.$extension"; done >slices.md5
  decoded "joined.$extension" >joined.md5
  cmp -s slices.md5 joined.md5 || fail "the joined $extension does not decode to the slices' pictures"
  counted() { ffprobe -v error -count_frames -show_entries stream=nb_read_frames:format=duration \
    -of csv=p=0 "$1"; }
  [ "$(counted "whole.$extension")" = "$(counted "joined.$extension")" ] ||
    fail "the joined $extension's frames or duration differ from the whole run's"
  [ -n "$(stream_entry "joined.$extension" a codec_name)" ] || fail "the joined $extension has no sound"
done
cmp -s <(decoded whole.mov) <(decoded joined.mov) || fail "the joined ProRes frames are not the whole run's"
echo "passed"
