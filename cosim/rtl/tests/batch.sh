#!/bin/sh
# batch.sh SIM QUORVIK TRACECMP RANDPROG FIRST COUNT
#
# COUNT generated programs (seeds FIRST..), each with the options the
# generator chose for it, through compare.sh. Fails if any differs; names
# the seeds that do.
sim=$1 quorvik=$2 tracecmp=$3 gen=$4 first=$5 count=$6
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$gen" images "$first" "$count" "$tmp" || exit 1
failed=0 skipped=0
seed=$first
while [ "$seed" -lt $((first + count)) ]; do
    # shellcheck disable=SC2046
    sh "$here/compare.sh" "$sim" "$quorvik" "$tracecmp" "$tmp/$seed.mem" $(cat "$tmp/$seed.opts") \
        >"$tmp/log" 2>&1
    rc=$?
    if [ "$rc" -eq 77 ]; then skipped=$((skipped + 1))
    elif [ "$rc" -ne 0 ]; then
        failed=$((failed + 1))
        echo "seed $seed ($(cat "$tmp/$seed.opts")):"
        head -n 40 "$tmp/log"
    fi
    seed=$((seed + 1))
done
echo "generated programs: $count run, $skipped skipped, $failed differ"
[ "$failed" -eq 0 ]
