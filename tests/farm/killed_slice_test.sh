#!/usr/bin/env bash
# A slice killed in the middle leaves nothing under its output name; rendered again, its join
# is byte for byte the join of a farm where nothing failed. Through render_parallel.sh, a failed
# slice makes the script fail, and running it again re-runs only that slice.
source "$(dirname "$0")/common.sh"
command -v parallel >/dev/null || skip "GNU parallel is not installed (tools/install_deps.sh)"

make_clip clip.mp4 24 8
run=(clip.mp4 --size 320x180 --start 0.25 --param "Speed=0@0s,1@3s")
"$farm/render_parallel.sh" 4 reference.mp4 "${run[@]}" 2>/dev/null || fail "the reference farm"
"$farm/render_parallel.sh" 4 reference "${run[@]}" 2>/dev/null || fail "the reference PNG farm"

# Slice 2 of 4 is killed once it has written part of its output (retried should it finish first
# on a busy machine), then rendered again.
kill_in_the_middle() { # OUTPUT PATTERN_OF_A_TEMPORARY_WITH_DATA
  local victim
  for _ in 1 2 3 4 5; do
    "$ebs_render" --plugin "$plugin" "${run[@]}" --slice 2/4 --out "$1" 2>/dev/null &
    victim=$!
    while kill -0 "$victim" 2>/dev/null; do
      for temporary in $2; do
        [ -s "$temporary" ] && kill -KILL "$victim" 2>/dev/null && break 2
      done
      sleep 0.01
    done
    wait "$victim" 2>/dev/null || return 0
    rm -rf "$1" "$1.slice.json"
  done
  fail "slice 2 ended five times before it could be killed"
}

mkdir parts
for k in 1 3 4; do
  render "${run[@]}" --slice $k/4 --out parts/$k.mp4 2>/dev/null || fail "slice $k"
  render "${run[@]}" --slice $k/4 --out parts/$k 2>/dev/null || fail "PNG slice $k"
done
kill_in_the_middle parts/2.mp4 "parts/2.mp4.*.part"
[ ! -e parts/2.mp4 ] || fail "the killed slice left parts/2.mp4"
[ ! -e parts/2.mp4.slice.json ] || fail "the killed slice left its manifest"
kill_in_the_middle parts/2 "parts/2/frame_*.part"
[ -z "$(find parts/2 -name 'frame_*.png')" ] || fail "the killed PNG slice left frames"
[ ! -e parts/2.slice.json ] || fail "the killed PNG slice left its manifest"

if render --join joined.mp4 parts/1.mp4 parts/3.mp4 parts/4.mp4 2>join.err; then
  fail "three of four slices were joined"
fi
grep -q "are missing: no slice given holds them" join.err || { cat join.err; fail "the join's message"; }
[ ! -e joined.mp4 ] || fail "a refused join left its output"

render "${run[@]}" --slice 2/4 --out parts/2.mp4 2>again.err || { cat again.err; fail "slice 2 again"; }
render --join joined.mp4 parts/4.mp4 parts/2.mp4 parts/1.mp4 parts/3.mp4 2>/dev/null || fail "the join"
cmp reference.mp4 joined.mp4 || fail "the re-run slice's join differs from the reference"
render "${run[@]}" --slice 2/4 --out parts/2 2>again.err || { cat again.err; fail "PNG slice 2 again"; }
render --join joined parts/1 parts/2 parts/3 parts/4 2>/dev/null || fail "the PNG join"
same_pngs reference joined

# The script: slice 3 fails once; the script fails, and its second run renders only slice 3.
cat >flaky <<SCRIPT
#!/usr/bin/env bash
echo "\$*" >>"$work/calls"
case " \$* " in
  *" 3/4 "*) [ -e "$work/failed" ] || { touch "$work/failed"; exec "$work/ebs" "\$@" --frames 0; } ;;
esac
exec "$work/ebs" "\$@"
SCRIPT
chmod +x flaky
if EBS_RENDER=$work/flaky "$farm/render_parallel.sh" 4 again.mp4 "${run[@]}" 2>/dev/null; then
  fail "the farm with a failed slice succeeded"
fi
[ ! -e again.mp4 ] && [ ! -e again.mp4.slices/part-3.mp4 ] || fail "the failed slice left output"
: >calls
EBS_RENDER=$work/flaky "$farm/render_parallel.sh" 4 again.mp4 "${run[@]}" 2>/dev/null ||
  fail "the farm's second run"
[ "$(grep -c -- --slice calls)" -eq 1 ] && grep -q -- "--slice 3/4" calls ||
  { cat calls; fail "the second run rendered more than the failed slice"; }
cmp reference.mp4 again.mp4 || fail "the farm run again differs from the reference"
echo "passed"
