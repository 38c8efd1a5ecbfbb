#!/bin/sh
# A 1 GiB line without a line end, made on the fly and read from a pipe:
# the comparator names it as no trace line, by its length, and its memory
# stays bounded (the line is never held whole).
# usage: long_line.sh QUORVIK_TRACECMP EXPECTED_TRACE
set -u
tracecmp=$1 expected=$2
out=$(mktemp) rss=$(mktemp)
trap 'rm -f "$out" "$rss"' EXIT
lines=$(wc -l <"$expected")
{ cat "$expected"; head -c 1073741824 /dev/zero | tr '\0' x; } |
    /usr/bin/time -f %M -o "$rss" "$tracecmp" "$expected" - >"$out"
status=$?
fail=0
[ "$status" = 0 ] || { echo "exit status $status, expected 0 (every event agrees)"; fail=1; }
long=$((lines + 1))
for want in "line $long: xxxxxxxxxxxxxxxx" "(a line of 1,073,741,824 bytes, longer than the 65,536 bytes a line may have to be read as an event)" \
    "the last line, $long, has no line end"; do
    grep -qF -- "$want" "$out" || { echo "answer lacks \"$want\""; fail=1; }
done
# Bounded: far below the line's size (a sanitizer build needs more).
kb=$(cat "$rss")
[ "$kb" -lt 262144 ] || { echo "peak memory $kb KiB for a 1 GiB line"; fail=1; }
[ "$fail" = 0 ] || cat "$out"
exit $fail
