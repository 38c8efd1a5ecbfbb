#!/bin/sh
# One shard of a campaign per task of a Slurm job array:
#
#   sbatch --array=1-N campaign.sbatch SEEDS N RESULTS -- DEVICE COMMAND...
#
# Task K runs the K-th of the N equal parts of SEEDS into RESULTS/K, on the
# CPUs Slurm gave it. N is named here rather than read from Slurm, since a
# rerun of one task (`sbatch --array=K ...`) is an array of one.
# A task run again resumes its shard (a requeue after a node failure), or
# says it finished already; summarize.sbatch checks the lot.
# The campaign is `quorvik-campaign` on PATH unless QUORVIK_CAMPAIGN names
# it (a command line, split at spaces); sbatch passes the environment on.
#SBATCH --job-name=qv-campaign
#SBATCH --cpus-per-task=1
#SBATCH --output=campaign-%A_%a.log
set -eu
[ $# -ge 4 ] || { echo "usage: sbatch --array=1-N $0 SEEDS N RESULTS -- DEVICE COMMAND..." >&2; exit 2; }
seeds=$1 shards=$2 results=$3
shift 3
[ "$1" = "--" ] && shift
# shellcheck disable=SC2086
exec ${QUORVIK_CAMPAIGN:-quorvik-campaign} --seeds "$seeds" --shard "$SLURM_ARRAY_TASK_ID/$shards" \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --keep-going --resume --progress 300 \
    --work "$results/$SLURM_ARRAY_TASK_ID" -- "$@"
