#!/bin/sh
# Runs one command line of a tool and checks what it did.
# usage: run_case.sh DIR WANT_STATUS WANT_STDOUT WANT_STDERR -- COMMAND ARGS...
#   DIR          where the command runs, so file names in its output are short
#   WANT_STDOUT  a file holding the exact standard output, or - for none
#   WANT_STDERR  text standard error must contain, or - for nothing at all
set -u
dir=$1 want_status=$2 want_out=$3 want_err=$4
shift 5
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
cd "$dir" || exit 1
"$@" >"$out" 2>"$err"
status=$?
fail=0
if [ "$status" != "$want_status" ]; then
    echo "exit status $status, expected $want_status"
    fail=1
fi
if [ "$want_out" = - ]; then
    [ -s "$out" ] && { echo "unexpected standard output:"; cat "$out"; fail=1; }
else
    diff -u "$want_out" "$out" || fail=1
fi
if [ "$want_err" = - ]; then
    [ -s "$err" ] && { echo "unexpected standard error:"; cat "$err"; fail=1; }
elif ! grep -qF -- "$want_err" "$err"; then
    echo "standard error lacks \"$want_err\":"
    cat "$err"
    fail=1
fi
exit $fail
