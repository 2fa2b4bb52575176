#!/usr/bin/env bash
# --join refuses slices that do not make one whole run, names what is wrong, exits 2 and leaves
# nothing under its output and the slices as they were; a slice that cannot be made is refused
# before it renders.
source "$(dirname "$0")/common.sh"

# A join that does not fit is a usage error (2); a slice that cannot be made fails as any run.
refused() { # MESSAGE_PART ebs-render arguments...
  local part=$1 status=0
  shift
  render "$@" 2>refusal.err || status=$?
  [ "$status" -ne 0 ] || fail "ebs-render $* succeeded"
  [ "$1" != --join ] || [ "$status" -eq 2 ] || fail "ebs-render $* exited $status, not 2"
  grep -qF -- "$part" refusal.err || { cat refusal.err; fail "ebs-render $*: no \"$part\""; }
}

run=(--size 64x36 --frames 20)
render "${run[@]}" --slice 1/2 --out a 2>/dev/null
render "${run[@]}" --slice 2/2 --out b 2>/dev/null
render "${run[@]}" --frames-from 8 --out late 2>/dev/null
render "${run[@]}" --fps 30 --slice 2/2 --out slow 2>/dev/null
render "${run[@]}" --out plain 2>/dev/null
render "${run[@]}" --slice 2/2 --param "Speed=1" --out fast 2>/dev/null
cp -r b other-gl && sed 's/"gl": "[^"]*"/"gl": "another driver"/' b.slice.json >other-gl.slice.json
render "${run[@]}" --slice 1/2 --out a.mp4 2>/dev/null
render "${run[@]}" --slice 2/2 --out b.mp4 2>/dev/null
# The same slice as if encoded on another count of threads, and as an older ebs-render, which
# recorded no encoder, wrote its manifest.
cp b.mp4 threads.mp4 && sed 's/"-threads": "[0-9]*"/"-threads": "3"/' b.mp4.slice.json >threads.mp4.slice.json
cp b.mp4 old.mp4 && sed -e '/"audio": null,/s/,$//' -e '/"encoder": {/,/^  }/d' b.mp4.slice.json >old.mp4.slice.json
before=$(find a b a.mp4 a.slice.json b.slice.json | sort | xargs ls -l --time-style=+%s)

refused 'differ in --fps: "60" and "30"' --join out a slow
refused 'differ in --param Speed: "default" and "1"' --join out a fast
refused "differ in the GL renderer" --join out a other-gl
refused '"a" and "late" overlap: both hold frames 8 to 10' --join out a late
refused "frames 11 to 20 are missing" --join out a
refused "frames 1 to 10 are missing" --join out b
# Nothing the join reads is its output, by any spelling or link.
ln -s a alias
refused 'is the slice "a"; it would be overwritten' --join ./a a b
refused 'is the slice "a"; it would be overwritten' --join alias a b
refused 'is the slice manifest "b.slice.json"; it would be overwritten' --join b.slice.json a b
refused 'is the slice "a.mp4"; it would be overwritten' --join "$work/a.mp4" a.mp4
refused '"plain" is not a slice: it has no "plain.slice.json"' --join out a plain
refused 'the slice "gone" is missing' --join out a gone b
refused "the slices are PNG folders; give a folder" --join out.mp4 a b
refused "the slices are .mp4 videos; give a name ending in .mp4" --join out.webm a.mp4
refused '--join needs the slices' --join out
refused "they differ in the encoder's -threads: " --join out.mp4 a.mp4 threads.mp4
grep -qF '"a.mp4" and "threads.mp4" were encoded differently' refusal.err &&
  grep -qF 'and "3"' refusal.err || { cat refusal.err; fail "the refusal names not both slices and their values"; }
refused '"old.mp4.slice.json" does not say how its video was encoded' --join out.mp4 a.mp4 old.mp4
[ ! -e out ] && [ ! -e out.mp4 ] && [ ! -e out.webm ] || fail "a refused join left its output"
[ "$(find a b a.mp4 a.slice.json b.slice.json | sort | xargs ls -l --time-style=+%s)" = "$before" ] || fail "a refused join changed the slices"

refused "a GIF cannot be sliced" "${run[@]}" --slice 1/2 --out part.gif
refused "--contact-sheet samples the whole run" "${run[@]}" --slice 1/2 --out p --contact-sheet s.png
refused "a slice needs --out" "${run[@]}" --slice 1/2
refused "--frames-from 21 is past the whole run's 20 frames" "${run[@]}" --frames-from 21 --out p
[ ! -e part.gif ] && [ ! -e p ] && [ ! -e s.png ] && [ ! -e p.slice.json ] || fail "a refused slice left output"

render --join out a b 2>/dev/null || fail "the fitting slices"
[ "$(find out -name 'frame_*.png' | wc -l)" -eq 20 ] || fail "the join holds not 20 frames"
[ ! -e a ] && [ ! -e b.slice.json ] || fail "the joined PNG slices are left behind"
echo "passed"
