#!/usr/bin/env bash
# Speed of ebs-render beside ffmpeg alone, each pair measured side by side in one run, on the
# built-in test card:
#   .mp4 / .webm / .gif at 720p and 1080p  vs  ffmpeg encoding the same raw frames alone
#   PNG folder at 1080p                    vs  ffmpeg writing the same frames as RGB PNGs
#   no output                              vs  the plug-in alone (tests/render/plugin_alone,
#                                              every frame finished, none read back)
# Ratios are wall times (ours / ffmpeg's), and frame rates for the no-output row (ours / the
# plug-in's). Give a second ebs-render (e.g. one built from main) to measure it in the same run.
# Usage: tools/bench_render.sh [BEFORE_EBS_RENDER]     (FRAMES=240, KINDS="mp4 webm gif")
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-240}
kinds=${KINDS:-mp4 webm gif}  # the video outputs to measure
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

now() { date +%s.%N; }
# Seconds a command takes; its output goes to $work/log.
timed() {
  local start end
  start=$(now)
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "failed: $*" >&2; exit 1; }
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The encoders exactly as ebs-render runs them by default, with its conversion to BT.709.
to709="scale=out_color_matrix=bt709:out_range=tv,setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv"
mp4=(-vf "$to709" -c:v libx264 -pix_fmt yuv420p -crf 18 -preset medium -movflags +faststart -f mp4)
webm=(-vf "$to709" -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 0 -crf 32 -row-mt 1 -deadline good -cpu-used 4
      -f webm)
gif=(-filter_complex "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse" -f gif)

row() { printf '| %-22s | %-9s | %9s | %s |\n' "$@"; }
echo "$frames frames of the test card; $(nproc) cores; load $(cut -d' ' -f1 /proc/loadavg)"
echo
row "output" "size" "reference" "ebs-render: seconds (ratio)$([ -n "$before" ] && echo ", before -> after")"
row "---" "---" "---" "---"

for size in 1280x720 1920x1080; do
  w=${size%x*}
  h=${size#*x}
  # The frames themselves, as raw RGBA for ffmpeg: taken from our own PNG folder.
  png_after=$(timed "$after" --size "$size" --frames "$frames" --out "$work/png")
  ffmpeg -v error -i "$work/png/frame_%04d.png" -f rawvideo -pix_fmt rgba -y "$work/raw"
  raw=(-f rawvideo -pix_fmt rgba -s "$size" -r 60 -i "$work/raw")
  if [ "$size" = 1920x1080 ]; then
    mkdir -p "$work/ffpng"
    ref=$(timed ffmpeg -v error "${raw[@]}" -pix_fmt rgb24 -y "$work/ffpng/frame_%04d.png")
    cell="$png_after ($(ratio "$png_after" "$ref"))"
    if [ -n "$before" ]; then
      png_before=$(timed "$before" --size "$size" --frames "$frames" --out "$work/png_before")
      cell="$png_before ($(ratio "$png_before" "$ref")) -> $cell"
    fi
    row "PNG folder" "$size" "$ref" "$cell"
  fi
  for kind in $kinds; do
    declare -n args=$kind
    rate=60
    [ "$kind" = gif ] && rate=25
    ref=$(timed ffmpeg -v error -f rawvideo -pix_fmt rgba -s "$size" -r "$rate" -i "$work/raw" \
      "${args[@]}" -y "$work/ref.$kind")
    ours=$(timed "$after" --size "$size" --frames "$frames" --out "$work/ours.$kind")
    cell="$ours ($(ratio "$ours" "$ref"))"
    if [ -n "$before" ]; then
      old=$(timed "$before" --size "$size" --frames "$frames" --out "$work/before.$kind")
      cell="$old ($(ratio "$old" "$ref")) -> $cell"
    fi
    row ".$kind" "$size" "$ref" "$cell"
  done
  # No output: frame rates.
  # Both whole runs, start-up included.
  alone_s=$(timed "$alone" "$work/bin/ZanEBS.so" "$w" "$h" "$frames")
  plugin=$(awk -v f="$frames" -v s="$alone_s" 'BEGIN { printf "%.1f", f / s }')
  ours_s=$(timed "$after" --size "$size" --frames "$frames")
  ours=$(awk -v f="$frames" -v s="$ours_s" 'BEGIN { printf "%.1f", f / s }')
  cell="$ours fps ($(ratio "$ours" "$plugin"))"
  if [ -n "$before" ]; then
    old_s=$(timed "$before" --size "$size" --frames "$frames")
    old=$(awk -v f="$frames" -v s="$old_s" 'BEGIN { printf "%.1f", f / s }')
    cell="$old fps ($(ratio "$old" "$plugin")) -> $cell"
  fi
  row "none (vs plug-in alone)" "$size" "$plugin fps" "$cell"
  rm -rf "$work/png" "$work/png_before" "$work/ffpng" "$work/raw"
done
