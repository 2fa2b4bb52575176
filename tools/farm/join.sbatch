#!/usr/bin/env bash
# Joins the slices that slice.sbatch rendered into OUT.slices/ into OUT; submit it with
# --dependency=afterok on the slices' job array (see slice.sbatch). The join itself checks that
# every frame is there exactly once, from the same settings, programs and GL renderer.
#SBATCH --job-name=ebs-join
#SBATCH --output=join.log
set -euo pipefail
out=$1
ebs=${EBS_RENDER:-ebs-render}
slices=()
for manifest in "$out.slices"/part-*.slice.json; do slices+=("${manifest%.slice.json}"); done
"$ebs" --join "$out" "${slices[@]}"
rm -rf "$out.slices"
