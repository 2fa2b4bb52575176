#!/usr/bin/env bash
# The filter inside the real clients: ffmpeg's frei0r filter, melt (MLT) and gst-launch-1.0
# (GStreamer's frei0r element) each render a still PNG for 26 frames at 25 fps, with the defaults
# and with parameters set the client's way; every client hands RGBA through unchanged, so their
# frames at 0, 1/25 and 1 s equal ebs-render's byte for byte. MLT rendering on several threads
# gives the frames it gives in order. Without GL, ffmpeg's and GStreamer's runs fail and melt
# shows the input.
# Usage: clients_test.sh EBS_RENDER FILTER_DIR
set -euo pipefail
ebs_render=$(realpath "$1")
export FREI0R_PATH=$(realpath "$2")
work=$(mktemp -d /tmp/zanebs-frei0r-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A sanitizer build of the filter needs its runtimes loaded first into a client built without
# them; the clients' own leaks are theirs.
client() {
  if [ -n "${ZANEBS_CLIENT_PRELOAD:-}" ]; then
    LD_PRELOAD=$ZANEBS_CLIENT_PRELOAD ASAN_OPTIONS=detect_leaks=0:halt_on_error=1 "$@"
  else
    "$@"
  fi
}
# melt itself hangs with the sanitizer runtimes preloaded, our filter loaded or not: a sanitizer
# build leaves it to the release build's run.
with_melt=1
[ -z "${ZANEBS_CLIENT_PRELOAD:-}" ] || with_melt=0
skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in ffmpeg melt gst-launch-1.0 gst-inspect-1.0; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/install_deps.sh)"
done
client gst-inspect-1.0 frei0r-filter-zan-ebs-alert >/dev/null 2>&1 ||
  fail "GStreamer does not list frei0r-filter-zan-ebs-alert (gstreamer1.0-plugins-bad installed?)"

width=320 height=180 fps=25 frames=26
checked=(0001 0002 0026) # 0, 1/25 and 1 s
ffmpeg -v error -f lavfi -i "testsrc2=size=${width}x$height:rate=$fps" -frames:v 1 in.png
cat >profile <<PROFILE
description=${width}x$height $fps fps
frame_rate_num=$fps
frame_rate_den=1
width=$width
height=$height
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$width
display_aspect_den=$height
colorspace=709
PROFILE

# One line per frame of a folder of NNNN.png: the hash of its RGB pixels, worked out once.
pixels() {
  [ -f "$1.md5" ] ||
    ffmpeg -v error -i "$1/%04d.png" -pix_fmt rgb24 -f framemd5 - | grep -v '^#' | cut -d, -f6 >"$1.md5"
  cat "$1.md5"
}
frame_hash() { pixels "$1" | sed -n "$((10#$2))p"; }

# ebs-render, the reference, with the PNGs renamed NNNN.png like the clients'.
reference() { # FOLDER PARAM...
  local folder=$1
  shift
  "$ebs_render" --input in.png --size "${width}x$height" --fps "$fps" --frames "$frames" \
    --out "$folder" "$@" 2>/dev/null
  for f in "$folder"/frame_*.png; do mv "$f" "$folder/${f##*frame_}"; done
}
ffmpeg_run() { # FOLDER FILTER_ARGS [RATE FRAMES]
  mkdir -p "$1"
  client ffmpeg -v error -loop 1 -framerate "${3:-$fps}" -i in.png -vf "frei0r=$2" \
    -frames:v "${4:-$frames}" -pix_fmt rgb24 "$1/%04d.png"
}
melt_run() { # FOLDER [real_time=...] PROPERTY...
  local folder=$1 rate=$2
  shift 2
  mkdir -p "$folder"
  client melt -quiet -profile "$work/profile" in.png in=0 out=$((frames - 1)) \
    -filter frei0r.zanebs_alert "$@" \
    -consumer "avformat:$folder/%04d.png" vcodec=png pix_fmt=rgb24 "$rate" 2>melt.log ||
    fail "melt failed: $(cat melt.log)"
}
gst_run() { # FOLDER PROPERTY...
  local folder=$1
  shift
  mkdir -p "$folder"
  client gst-launch-1.0 -q filesrc location=in.png ! pngdec ! imagefreeze num-buffers="$frames" ! \
    "video/x-raw,framerate=$fps/1" ! videoconvert ! video/x-raw,format=RGBA ! \
    frei0r-filter-zan-ebs-alert "$@" ! videoconvert ! video/x-raw,format=RGB ! pngenc ! \
    multifilesink location="$folder/%04d.png" index=1 >/dev/null
}
same_as() { # REFERENCE CLIENT WHAT
  local frame
  for frame in "${checked[@]}"; do
    [ -f "$2/$frame.png" ] || fail "$3 wrote no frame $frame"
    [ "$(frame_hash "$1" "$frame")" = "$(frame_hash "$2" "$frame")" ] ||
      fail "$3: frame $frame differs from ebs-render's"
  done
  echo "$3: frames ${checked[*]} equal ebs-render's"
}

reference default
reference styled --param "Alert Style=EBS Classic" --param "Glitch Amount=0.5" \
  --param "Show Banner=off"
[ "$(frame_hash default 0026)" != "$(frame_hash styled 0026)" ] ||
  fail "ebs-render's frame with the parameters set equals the default one"

ffmpeg_run ffmpeg_default zanebs_alert
same_as default ffmpeg_default "ffmpeg, defaults"
ffmpeg_run ffmpeg_styled "zanebs_alert:EBS Classic|0.5|0.2|0.3|0.7|n"
same_as styled ffmpeg_styled "ffmpeg, parameters by position"
# The effect runs in real time: at 1 s a 60 fps run shows what a 25 fps one does.
ffmpeg_run ffmpeg_60 zanebs_alert 60 61
[ "$(frame_hash ffmpeg_60 0061)" = "$(frame_hash default 0026)" ] ||
  fail "ffmpeg at 60 fps: the frame at 1 s differs from the one at 25 fps"
echo "ffmpeg at 60 fps: the frame at 1 s is the one at 25 fps"

if [ "$with_melt" -eq 1 ]; then
  melt_run melt_default real_time=-1
  same_as default melt_default "melt, defaults"
  # By name, and by index (5 is "Show Banner").
  melt_run melt_styled real_time=-1 "Alert Style=EBS Classic" "Glitch Amount=0.5" 5=0
  same_as styled melt_styled "melt, parameters by name and index"
else
  echo "melt: left out of a sanitizer build"
fi

gst_run gst_default
same_as default gst_default "gst-launch-1.0, defaults"
gst_run gst_styled alert-style="EBS Classic" glitch-amount=0.5 show-banner=false
same_as styled gst_styled "gst-launch-1.0, properties"

# MLT on four threads asks frames a little out of order (real_time=-1 is one thread that drops no
# frame); every frame is the one in order.
if [ "$with_melt" -eq 1 ]; then
  start_ns=$(date +%s%N)
  melt_run melt_parallel real_time=-4
  parallel_ms=$((($(date +%s%N) - start_ns) / 1000000))
  [ "$(pixels melt_parallel)" = "$(pixels melt_default)" ] ||
    fail "melt with real_time=-4 gives other frames than in order"
  echo "melt, real_time=-4: the frames of the run in order (${parallel_ms} ms)"
fi

# No usable GL: ffmpeg and GStreamer cannot be told a frame failed, so their run is ended; an
# editor (melt) shows the input unchanged. Each says why.
no_gl=__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json
if client env "$no_gl" ffmpeg -v error -loop 1 -framerate "$fps" -i in.png -vf frei0r=zanebs_alert \
  -frames:v 3 -y no_gl.mp4 2>no_gl.log; then
  fail "ffmpeg finished without GL as if it had worked"
fi
grep -q "zanebs_alert: no usable OpenGL" no_gl.log || fail "ffmpeg without GL: $(cat no_gl.log)"
if client env "$no_gl" gst-launch-1.0 -q filesrc location=in.png ! pngdec ! \
  imagefreeze num-buffers=2 ! videoconvert ! video/x-raw,format=RGBA ! \
  frei0r-filter-zan-ebs-alert ! fakesink >/dev/null 2>gst_no_gl.log; then
  fail "gst-launch-1.0 finished without GL as if it had worked"
fi
grep -q "zanebs_alert: no usable OpenGL" gst_no_gl.log ||
  fail "gst-launch-1.0 without GL: $(cat gst_no_gl.log)"
if [ "$with_melt" -eq 0 ]; then
  echo "no GL: ffmpeg and gst-launch-1.0 failed and said why"
  exit 0
fi
mkdir -p input
cp in.png input/0001.png
client env "$no_gl" melt -quiet -profile "$work/profile" in.png in=0 out=0 -filter frei0r.zanebs_alert \
  -consumer "avformat:$work/melt_no_gl_%04d.png" vcodec=png pix_fmt=rgb24 2>melt_no_gl.log ||
  fail "melt without GL failed: $(cat melt_no_gl.log)"
grep -q "zanebs_alert: no usable OpenGL.*unchanged" melt_no_gl.log ||
  fail "melt without GL: $(cat melt_no_gl.log)"
mkdir -p melt_no_gl
mv melt_no_gl_0001.png melt_no_gl/0001.png
[ "$(pixels melt_no_gl)" = "$(pixels input)" ] || fail "melt without GL did not show the input"
echo "no GL: ffmpeg and gst-launch-1.0 failed, melt showed the input; each said why"
