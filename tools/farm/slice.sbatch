#!/usr/bin/env bash
# One slice of an ebs-render run, as a task of a Slurm job array: task K renders slice K of N
# into OUT.slices/ (part-K.mp4, or part-K/ for a PNG folder). join.sbatch, submitted to run
# after the whole array succeeded, joins them into OUT.
#
#   jobs=$(sbatch --parsable --array=1-N tools/farm/slice.sbatch N OUT [INPUT] [options...])
#   sbatch --dependency=afterok:$jobs tools/farm/join.sbatch OUT
#
# Re-running a failed task (sbatch --array=K ...) and then the join gives the same output.
# EBS_RENDER: the ebs-render to run (default: ebs-render on PATH); sbatch passes the
# environment on.
#SBATCH --job-name=ebs-slice
#SBATCH --cpus-per-task=2
#SBATCH --output=slice-%a.log
set -euo pipefail
count=$1
out=$2
shift 2
: "${SLURM_ARRAY_TASK_ID:?run this script with sbatch --array=1-N}"
case "${out,,}" in
  *.mp4 | *.webm | *.mov) extension=.${out##*.} ;;
  *) extension= ;;
esac
mkdir -p "$out.slices"
exec "${EBS_RENDER:-ebs-render}" "$@" --slice "$SLURM_ARRAY_TASK_ID/$count" \
  --out "$out.slices/part-$SLURM_ARRAY_TASK_ID$extension"
