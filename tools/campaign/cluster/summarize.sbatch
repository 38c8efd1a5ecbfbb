#!/bin/sh
# The summary of a campaign's job array, once every task has ended, however
# it ended (a task that failed or was cancelled is named, not skipped):
#
#   sbatch --dependency=afterany:JOBID summarize.sbatch RESULTS N
#
# Its exit status is the campaign's: 0 every seed agreed, 1 a mismatch
# (listed, the lowest shrunk), 2 a shard missing or unfinished, or trouble.
#SBATCH --job-name=qv-summary
#SBATCH --output=summary-%j.log
set -eu
[ $# -eq 2 ] || { echo "usage: sbatch --dependency=afterany:JOBID $0 RESULTS N" >&2; exit 2; }
# shellcheck disable=SC2086
exec ${QUORVIK_CAMPAIGN:-quorvik-campaign} summarize "$1" --expect "$2"
