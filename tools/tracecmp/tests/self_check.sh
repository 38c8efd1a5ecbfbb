#!/bin/sh
# The comparator must take every line quorvik prints as a trace line: a
# trace compared with itself (through standard input) agrees, with as many
# events as it has lines, less the lines of its final report beyond the
# first, and no line left over.
# usage: self_check.sh QUORVIK QUORVIK_TRACECMP IMAGE QUORVIK_ARGS...
set -eu
quorvik=$1 tracecmp=$2 image=$3
shift 3
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
"$quorvik" -f "$image" "$@" > "$trace" 2>/dev/null
lines=$(wc -l < "$trace")
report=$(grep -n '^\*\*\* inst-count' "$trace" | cut -d: -f1 || true)
if [ -n "$report" ]; then
    events=$((report))
else
    events=$lines
fi
# The count is written with thousands separators.
events=$(echo "$events" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta')
want="traces agree: $events events"
got=$("$tracecmp" "$trace" - < "$trace")
if [ "$got" != "$want" ]; then
    echo "wanted: $want"
    echo "got:"
    echo "$got"
    exit 1
fi
