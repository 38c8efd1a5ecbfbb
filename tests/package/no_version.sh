#!/bin/sh
# quorvik's command line stays as it was: --version is an unknown
# argument, so the usage text on standard error, nothing on standard
# output, status 1.
q=$1
out=$("$q" --version 2>/dev/null)
status=$?
err=$("$q" --version 2>&1 >/dev/null | head -n 1)
[ $status -eq 1 ] || { echo "FAIL: status $status, expected 1"; exit 1; }
[ -z "$out" ] || { echo "FAIL: standard output: $out"; exit 1; }
[ "$err" = "usage quorvik [-l loops] [-f rom_file]" ] || { echo "FAIL: standard error: $err"; exit 1; }
