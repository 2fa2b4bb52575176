#!/usr/bin/env bash
# A slice is the same bytes on any count of cores: rendered on two CPUs and on four (one and two
# on a smaller machine), its .mp4, .webm and .mov and their manifests are identical, so a slice
# re-rendered on another farm node fits the others.
source "$(dirname "$0")/common.sh"
command -v taskset >/dev/null || skip "taskset is not installed (util-linux)"

# The CPUs this process may run on.
allowed=()
for range in $(grep '^Cpus_allowed_list:' /proc/self/status | cut -f2 | tr , ' '); do
  mapfile -t -O "${#allowed[@]}" allowed < <(seq "${range%-*}" "${range#*-}")
done
comma() { local IFS=,; echo "$*"; }
case ${#allowed[@]} in
  0 | 1) skip "one CPU: no other count of cores to compare with" ;;
  2 | 3) few=${allowed[0]} many=$(comma "${allowed[@]}") ;;
  *) few=$(comma "${allowed[@]:0:2}") many=$(comma "${allowed[@]:0:4}") ;;
esac

run=(--size 320x180 --frames 40 --param "Speed=0@0s,1@0.5s")
for extension in mp4 webm mov; do
  for cpus in "$few" "$many"; do
    taskset -c "$cpus" "$ebs_render" --plugin "$plugin" "${run[@]}" --slice 2/2 \
      --out "on-$cpus.$extension" 2>/dev/null || fail "the .$extension slice on CPUs $cpus"
  done
  cmp "on-$few.$extension" "on-$many.$extension" ||
    fail "the .$extension slice on CPUs $few is not the bytes of the one on CPUs $many"
  cmp "on-$few.$extension.slice.json" "on-$many.$extension.slice.json" ||
    fail "the .$extension slice's manifest on CPUs $few differs from the one on CPUs $many"
done
echo "passed"
