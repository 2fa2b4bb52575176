#!/usr/bin/env bash
# One ebs-render run as N slices run by GNU parallel, on this machine's cores or on other machines
# over ssh, then joined into OUT: the same output the run makes on its own.
#
# Usage: tools/farm/render_parallel.sh N OUT [INPUT] [ebs-render options...]
#   PARALLEL_OPTS  more options for parallel: "-j 4", or "--sshlogin 8/alpha,8/beta" to run
#                  the slices on other machines, which must see the same paths (a shared file
#                  system) and have the same ebs-render, plug-in and GL driver
#   EBS_RENDER     the ebs-render to run (default: ebs-render on PATH)
#   KEEP_SLICES=1  keeps OUT.slices/ with the video slices after the join
#
# The slices go to OUT.slices/ (part-K.mp4, or part-K/ for a PNG folder). A slice that fails
# leaves nothing under its name and the script exits non-zero; running the same command again
# re-runs only the slices that failed (parallel's job log), then joins.
set -euo pipefail

if [ $# -lt 2 ]; then
  sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
count=$1
out=$2
shift 2
ebs=${EBS_RENDER:-ebs-render}
parts=$out.slices
case "${out,,}" in
  *.mp4 | *.webm | *.mov) extension=.${out##*.} ;;
  *) extension= ;;
esac
mkdir -p "$parts"

resume=()
[ -s "$parts/joblog" ] && resume=(--resume-failed)
# -q: each argument reaches ebs-render as it is, spaces and all, also over ssh.
# shellcheck disable=SC2086
parallel -q --joblog "$parts/joblog" "${resume[@]}" --wd "$PWD" ${PARALLEL_OPTS:-} \
  "$ebs" "$@" --slice "{}/$count" --out "$parts/part-{}$extension" ::: $(seq "$count")

slices=()
for k in $(seq "$count"); do slices+=("$parts/part-$k$extension"); done
"$ebs" --join "$out" "${slices[@]}"
[ "${KEEP_SLICES:-}" = 1 ] && exit 0
# A PNG join has moved the frames out of the slices; videos are copied and go now.
rm -rf "${slices[@]}"
rm -f "$parts"/*.slice.json "$parts/joblog"
rmdir "$parts"
