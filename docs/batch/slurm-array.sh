#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# One batch over a Slurm job array: task K of N converts shard K/N.
# Submit with: sbatch docs/batch/slurm-array.sh
#SBATCH --job-name=lumivance-lot
#SBATCH --array=0-15
#SBATCH --cpus-per-task=8
#SBATCH --mem=8G
#SBATCH --output=lumivance-lot-%a.jsonl
set -eu
N=$SLURM_ARRAY_TASK_COUNT
exec lumivance-convert --to png --recursive --on-exists skip --json \
    --jobs "$SLURM_CPUS_PER_TASK" --memory 6G \
    --shard "$SLURM_ARRAY_TASK_ID/$N" \
    --output-dir /srv/photos/png /srv/photos/originaux
