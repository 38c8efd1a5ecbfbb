#!/bin/sh
# help.sh TOOL: --help is an answer, not an error: the usage on standard
# output, nothing on standard error, status 0; an unknown option is an
# error: nothing on standard output and a status other than 0.
t=$1
out=$("$t" --help 2>/dev/null); rc=$?
err=$("$t" --help 2>&1 >/dev/null)
[ $rc -eq 0 ] || { echo "FAIL: --help: status $rc"; exit 1; }
case $out in "usage: $(basename "$t") "*) ;; *) echo "FAIL: --help: standard output: $out"; exit 1 ;; esac
[ -z "$err" ] || { echo "FAIL: --help: standard error: $err"; exit 1; }
out=$("$t" --no-such-option 2>/dev/null); rc=$?
[ $rc -ne 0 ] || { echo "FAIL: --no-such-option: status 0"; exit 1; }
[ -z "$out" ] || { echo "FAIL: --no-such-option: standard output: $out"; exit 1; }
