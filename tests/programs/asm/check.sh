#!/bin/sh
# Runs one assembly case on quorvik and compares stdout, stderr and exit
# status with the expected files, worked out by hand from the instruction
# semantics (missing expected.err: empty; missing expected.rc: 0).
#   check.sh QUORVIK IMAGE CASE_DIR
quorvik=$1 image=$2 dir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=$(cat "$dir/args" 2>/dev/null)
# shellcheck disable=SC2086  # args holds several options
"$quorvik" $args -f "$image" >"$tmp/out" 2>"$tmp/err"
echo $? >"$tmp/rc"
[ -f "$dir/expected.err" ] && cp "$dir/expected.err" "$tmp/want.err" || : >"$tmp/want.err"
[ -f "$dir/expected.rc" ] && cp "$dir/expected.rc" "$tmp/want.rc" || echo 0 >"$tmp/want.rc"
status=0
diff -u "$dir/expected.out" "$tmp/out" || status=1
diff -u "$tmp/want.err" "$tmp/err" || status=1
diff -u "$tmp/want.rc" "$tmp/rc" || status=1
exit $status
