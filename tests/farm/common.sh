# What the farm tests share; sourced with the arguments EBS_RENDER PLUGIN SOURCE_DIR.
set -euo pipefail
ebs_render=$(realpath "$1")
plugin=$(realpath "$2")
source_dir=$(realpath "$3")
farm=$source_dir/tools/farm
work=$(mktemp -d /tmp/ebs-farm-test.XXXXXX)
cleanups=()
cleanup() {
  local status=$?
  for step in "${cleanups[@]}"; do eval "$step" || true; done
  if [ "$status" -eq 0 ] && [ -s "$work/stand-ins/started" ]; then
    echo "FAILED: ebs-render started these:" >&2
    cat "$work/stand-ins/started" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
cd "$work"

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in ffmpeg ffprobe; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done

# ebs-render starts no ffmpeg or ffprobe: stand-ins of those names come first on its PATH, note
# that ebs-render started them and run the real one, and a script that passed fails if any was.
mkdir "$work/stand-ins"
for tool in ffmpeg ffprobe; do
  cat >"$work/stand-ins/$tool" <<SCRIPT
#!/bin/sh
case "\$(cat /proc/\$PPID/comm 2>/dev/null)" in
  ebs-render) printf '%s\\n' "$tool \$*" >>"$work/stand-ins/started" ;;
esac
exec "$(command -v "$tool")" "\$@"
SCRIPT
  chmod +x "$work/stand-ins/$tool"
done

# ebs-render with the plug-in under test, as a program for the farm scripts. Under the sanitizers
# LeakSanitizer's tracer now and then crashes as it stops a run's threads at exit on a loaded
# machine, failing a run that did its work: the sanitizer runtime's flake with the GL driver's
# threads, not a finding. As render_test.cpp does, such a run is made again, up to three times.
cat >ebs <<SCRIPT
#!/usr/bin/env bash
said=\$(mktemp)
for _ in 1 2 3; do
  PATH="$work/stand-ins:\$PATH" "$ebs_render" --plugin "$plugin" "\$@" 2>"\$said"
  status=\$?
  grep -q "LeakSanitizer has encountered a fatal error" "\$said" || break
done
cat "\$said" >&2
rm -f "\$said"
exit "\$status"
SCRIPT
chmod +x ebs
export EBS_RENDER=$work/ebs
render() { "$work/ebs" "$@"; }

# A clip whose every frame differs, with a tone, at an awkward rate for 60 fps output.
make_clip() { # NAME RATE SECONDS
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=192x108:rate=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$3" \
    -c:v libx264 -g 24 -pix_fmt yuv420p -c:a aac -shortest "$1"
}

# The decoded pictures of a video's first video stream, one hash a line.
decoded() { ffmpeg -v error -i "$1" -map 0:v:0 -f framemd5 - | grep -v '^#' | cut -d, -f6; }
stream_entry() { # FILE STREAM(v|a) ENTRY
  ffprobe -v error -select_streams "$2:0" -show_entries "stream=$3" -of csv=p=0 "$1"
}
same_pngs() { # WHOLE_FOLDER JOINED_FOLDER
  local count
  count=$(find "$1" -name 'frame_*.png' | wc -l)
  [ "$count" -gt 0 ] || fail "$1 holds no frames"
  [ "$(find "$2" -name 'frame_*.png' | wc -l)" -eq "$count" ] || fail "$2 does not hold $count frames"
  for frame in "$1"/frame_*.png; do
    cmp -s "$frame" "$2/${frame##*/}" || fail "${frame##*/} of $2 differs from $1's"
  done
}
