#!/usr/bin/env bash
# Speed of ebs-render beside ffmpeg alone, on a clip and on the built-in test card, each pair run
# interleaved (ours, ffmpeg's, ours, ...) RUNS times and given as medians:
#   clip -> .mp4         vs  ffmpeg: the same clip to .mp4, same x264 settings and BT.709 conversion
#   clip -> PNG folder   vs  ffmpeg: the same clip to RGB PNGs at -compression_level 1
#   card -> .mp4 / .webm / .gif  vs  ffmpeg encoding the same raw frames alone
#   card -> PNG folder   vs  ffmpeg writing the same raw frames as RGB PNGs
# and, to show which stage sets the floor, the parts alone: ffmpeg decoding the clip to RGB, the
# plug-in alone (tests/render/plugin_alone: every frame finished, none read back), and ebs-render
# on the clip and on the card with no output. Ratios are wall times, ours over ffmpeg's (lower is
# better). Rows "clip/card" set the clip against the card with the same parameters (Intensity=0),
# size and output, measured in the same rounds: the card's seconds stand where ffmpeg's do, and
# the ratio is what reading the clip adds. Give a second ebs-render (e.g. one built from main) to
# measure it in the same rounds.
# Usage: tools/bench_render.sh [BEFORE_EBS_RENDER]
#   RUNS=5  FRAMES=240  SIZES="1280x720 1920x1080"  SOURCES="clip card"  KINDS="mp4 png"
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
frames=${FRAMES:-240}
sizes=${SIZES:-1280x720 1920x1080}
sources=${SOURCES:-clip card}
kinds=${KINDS:-mp4 png}  # any of mp4 webm gif png; webm and gif only for the card
before=${1:-}
cmake --preset release >/dev/null
cmake --build --preset release -j 5 --target ebs-render plugin_alone >/dev/null
work=$(mktemp -d /tmp/bench_render.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Copies, so that a rebuild during the run changes nothing.
mkdir "$work/bin"
cp build/release/ebs-render build/release/ZanEBS.so build/release/tests/render/plugin_alone \
  "$work/bin/"
after=$work/bin/ebs-render
alone=$work/bin/plugin_alone
plugin=(--plugin "$work/bin/ZanEBS.so")

now() { date +%s.%N; }
# Seconds a command takes; its output goes to $work/log.
timed() {
  local start end
  start=$(now)
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Runs each named function RUNS times in turn, round after round, and sets med_<name> to the
# median of its seconds. Each function leaves nothing behind between rounds.
interleaved() {
  local name round
  declare -gA times=()
  for ((round = 0; round < runs; round++)); do
    for name in "$@"; do
      times[$name]+=" $(timed "$name")"
    done
  done
  for name in "$@"; do
    # shellcheck disable=SC2086
    printf -v "med_$name" '%s' "$(median ${times[$name]})"
  done
}

# The encoders exactly as ebs-render runs them by default, with its conversion to BT.709.
to709="scale=out_color_matrix=bt709:out_range=tv,setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv"
mp4=(-vf "$to709" -c:v libx264 -pix_fmt yuv420p -crf 18 -preset medium -threads 16
     -movflags +faststart -f mp4)
webm=(-vf "$to709" -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 0 -crf 32 -row-mt 1 -deadline good -cpu-used 4
      -threads 16 -fflags +bitexact -f webm)
gif=(-filter_complex "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse" -f gif)
png=(-pix_fmt rgb24 -compression_level 1)

row() { printf '| %-9s | %-17s | %-9s | %9s | %s |\n' "$@"; }
cell() {  # ours reference [before]
  local text="$1 ($(ratio "$1" "$2"))"
  [ -n "${3:-}" ] && text="$3 ($(ratio "$3" "$2")) -> $text"
  echo "$text"
}
echo "$frames frames; medians of $runs interleaved runs; $(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg) at the start"
echo
row "input" "output" "size" "ffmpeg" "ebs-render: seconds (ratio)$([ -n "$before" ] && echo ", before -> after")"
row "---" "---" "---" "---" "---"

for size in $sizes; do
  w=${size%x*}
  h=${size#*x}
  seconds=$(awk -v f="$frames" 'BEGIN { printf "%g", f / 60 }')
  clip=$work/clip.mp4
  # 60 fps testsrc2, encoded as a camera or an editor would hand it over.
  ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=60:duration=$seconds" -c:v libx264 \
    -preset medium -crf 18 -pix_fmt yuv420p -y "$clip"
  # The card's frames as raw RGBA for ffmpeg, taken from our own PNG folder.
  "$after" "${plugin[@]}" --size "$size" --frames "$frames" --out "$work/cardpng" >/dev/null 2>&1
  ffmpeg -v error -i "$work/cardpng/frame_%04d.png" -f rawvideo -pix_fmt rgba -y "$work/raw"
  rm -rf "$work/cardpng"
  raw=(-f rawvideo -pix_fmt rgba -s "$size" -r 60 -i "$work/raw")
  card_same=(--size "$size" --frames "$frames" --param Intensity=0)  # as the clip is rendered

  for source in $sources; do
    if [ "$source" = clip ]; then
      input=("$clip" --param Intensity=0)
      ref_in=(-i "$clip")
    else
      input=(--size "$size" --frames "$frames")
      ref_in=("${raw[@]}")
    fi
    for kind in $kinds; do
      [ "$source" = clip ] && { [ "$kind" = webm ] || [ "$kind" = gif ]; } && continue
      declare -n encoder=$kind
      args=("${encoder[@]}")
      if [ "$kind" = png ]; then
        out=$work/out_dir
        ref_out=(-y "$work/ref_dir/frame_%04d.png")
      else
        out=$work/out.$kind
        ref_out=(-y "$work/ref.$kind")
      fi
      rate=()
      [ "$kind" = gif ] && rate=(-r 25)
      ours() { "$after" "${plugin[@]}" "${input[@]}" --out "$out"; rm -rf "$out"; }
      theirs() { mkdir -p "$work/ref_dir"; ffmpeg -v error "${ref_in[@]}" "${args[@]}" "${rate[@]}" "${ref_out[@]}"; rm -rf "$work/ref_dir" "$work/ref.$kind"; }
      old() { "$before" "${plugin[@]}" "${input[@]}" --out "$out"; rm -rf "$out"; }
      card_same() { "$after" "${plugin[@]}" "${card_same[@]}" --out "$out"; rm -rf "$out"; }
      old_card_same() { "$before" "${plugin[@]}" "${card_same[@]}" --out "$out"; rm -rf "$out"; }
      names=(ours theirs)
      [ -n "$before" ] && names+=(old)
      [ "$source" = clip ] && names+=(card_same)
      [ "$source" = clip ] && [ -n "$before" ] && names+=(old_card_same)
      interleaved "${names[@]}"
      label=".$kind"
      [ "$kind" = png ] && label="PNG folder"
      row "$source" "$label" "$size" "$med_theirs" "$(cell "$med_ours" "$med_theirs" "${med_old:-}")"
      if [ "$source" = clip ]; then
        same="$med_ours ($(ratio "$med_ours" "$med_card_same"))"
        [ -n "$before" ] && same="$med_old ($(ratio "$med_old" "$med_old_card_same")) -> $same"
        row "clip/card" "$label" "$size" "$med_card_same" "$same"
      fi
    done
  done

  # The parts alone: decoding, the plug-in, and our runs with no output.
  decode() { ffmpeg -v error -i "$clip" -an -vf "zscale=min=709:rin=tv:m=gbr:r=pc,format=gbrp" -f rawvideo -pix_fmt gbrp -y /dev/null; }
  plugin_alone() { "$alone" "$work/bin/ZanEBS.so" "$w" "$h" "$frames"; }
  clip_none() { "$after" "${plugin[@]}" "$clip" --param Intensity=0; }
  card_none() { "$after" "${plugin[@]}" --size "$size" --frames "$frames"; }
  card_same_none() { "$after" "${plugin[@]}" "${card_same[@]}"; }
  interleaved decode plugin_alone clip_none card_none card_same_none
  # No output: against decoding alone for the clip, against the plug-in alone for the card, and
  # the clip against the card with the same parameters.
  row "clip" "none (vs decode)" "$size" "$med_decode" "$(cell "$med_clip_none" "$med_decode")"
  row "card" "none (vs plug-in)" "$size" "$med_plugin_alone" "$(cell "$med_card_none" "$med_plugin_alone")"
  row "clip/card" "none" "$size" "$med_card_same_none" "$(cell "$med_clip_none" "$med_card_same_none")"
  rm -f "$work/raw" "$clip"
done
