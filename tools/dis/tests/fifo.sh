#!/bin/sh
# fifo.sh QUORVIK-DIS FILE...: a program read through a FIFO (or a pipe
# behind /dev/stdin) is listed as the file itself is, since it can be read
# only once; and an endless input is refused, not held in memory.
set -u
dis=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failed=0
for file in "$@"; do
    "$dis" "$file" >"$work/want" 2>&1 || { echo "FAIL: $file: status $?"; failed=1; continue; }
    mkfifo "$work/fifo"
    cat "$file" >"$work/fifo" &
    timeout 60 "$dis" "$work/fifo" 2>&1 | sed "s|$work/fifo|$file|" >"$work/got"
    wait
    rm -f "$work/fifo"
    cmp -s "$work/want" "$work/got" || { echo "FAIL: $file through a FIFO:"; diff "$work/want" "$work/got" | head; failed=1; }
done
timeout 20 "$dis" /dev/zero >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 1 ] && [ ! -s "$work/out" ] && grep -q 'more than 64 MiB' "$work/err" ||
    { echo "FAIL: /dev/zero: status $rc: $(head -c 200 "$work/err")"; failed=1; }
exit $failed
