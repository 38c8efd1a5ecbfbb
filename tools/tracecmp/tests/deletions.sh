#!/bin/sh
# Two adjacent events deleted from a generated program's trace, at every
# place: --keep-going counts exactly two missing events and nothing else,
# wherever they were. (A place where the trace repeats with a period of
# one or two events is left out: there another reading is as short.)
# usage: deletions.sh QUORVIK QUORVIK_GEN QUORVIK_TRACECMP
set -u
quorvik=$1 gen=$2 tracecmp=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$gen" --seed 7 --length 1500 -o g.mem || exit 1
"$quorvik" -f g.mem >e.trace
# Every line before a final report is one event; the report is one more.
events=$(awk '/^\*\*\* inst-count/ { print n + 1; done = 1; exit } { ++n } END { if (!done) print n }' e.trace)
lines=$(awk '/^\*\*\* inst-count/ { exit } { ++n } END { print n }' e.trace)
[ "$lines" -gt 10 ] || { echo "a trace of $lines lines is too short to test"; exit 1; }
commas=$(echo "$events" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
want="0 mismatches, 2 missing events, 0 extra events in $commas events"
fail=0 tried=0
k=1
while [ "$k" -lt "$lines" ]; do
    periodic=$(awk -v k="$k" 'NR >= k && NR < k + 6 { l[NR - k] = $0 }
        END { print (l[0] == l[1] || l[1] == l[2] || (l[0] == l[2] && l[1] == l[3]) || (l[2] == l[4] && l[3] == l[5])) ? 1 : 0 }' e.trace)
    if [ "$periodic" = 0 ]; then
        sed "${k},$((k + 1))d" e.trace >a.trace
        got=$("$tracecmp" e.trace a.trace --keep-going | tail -n 1)
        tried=$((tried + 1))
        [ "$got" = "$want" ] || { echo "lines $k-$((k + 1)) deleted: \"$got\", expected \"$want\""; fail=1; }
    fi
    k=$((k + 1))
done
[ "$tried" -gt 0 ] || { echo "no place to delete at"; exit 1; }
echo "$tried places"
exit $fail
