#!/bin/sh
# The real-log answer docs/tracecmp.md shows is the one the test of the
# example checks: the block after its marker, less the two command lines.
# usage: doc_example.sh DOC ANSWER
set -u
doc=$1 answer=$2
shown=$(mktemp)
trap 'rm -f "$shown"' EXIT
awk '/^<!-- real-log answer -->$/ { on = 1; next }
     on && /^```$/ { if (inside) exit; inside = 1; next }
     inside && !/^\$ / { print }' "$doc" >"$shown"
diff -u "$answer" "$shown"
