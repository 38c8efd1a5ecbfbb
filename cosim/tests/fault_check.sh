#!/bin/sh
# One row of the fault table: the fault build of the core runs a listing
# in lockstep with the checker's default settings and must fail exactly
# where the listing's worked-out lines (";= ...") say, with one closing
# line, a FAIL, and exit status 1.
#   fault_check.sh SIM LISTING [plusargs]
# The fault is the listing's name (faults/flag_v.lst: +qv_fault=flag_v)
# unless its ";+ " line of plusargs names one; a ";rc 0" line expects a run
# that passes instead (a PASS closing line, status 0).
sim=$1 listing=$2
shift 2
ulimit -c 0 2>/dev/null
kind=$(basename "$listing" .lst)
extra=$(sed -n 's/^;+ //p' "$listing")
case " $extra " in *" +qv_fault="*) fault="" ;; *) fault="+qv_fault=$kind" ;; esac
want_rc=$(sed -n 's/^;rc //p' "$listing")
want_rc=${want_rc:-1}
verdict=FAIL
[ "$want_rc" -eq 0 ] && verdict=PASS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed 's/;.*//; /^[[:space:]]*$/d' "$listing" >"$tmp/image.mem"
# A ";+ " line gives the run plusargs of its own (the reset's +reset_after).
# shellcheck disable=SC2046
out=$("$sim" +image="$tmp/image.mem" $fault $extra "$@" 2>&1)
rc=$?
status=0
fail() {
    echo "FAILED: $1"
    status=1
}
[ "$rc" -eq "$want_rc" ] || fail "exit status $rc, want $want_rc"
sed -n 's/^;= //p' "$listing" >"$tmp/want"
[ -s "$tmp/want" ] || fail "no worked-out lines in $listing"
while IFS= read -r want; do
    printf '%s\n' "$out" | grep -Fqx -- "$want" || fail "no line: $want"
done <"$tmp/want"
closing=$(printf '%s\n' "$out" | grep -Ec '^quorvik lockstep: (PASS|FAIL|INCOMPLETE)')
[ "$closing" -eq 1 ] || fail "$closing closing lines, want 1"
printf '%s\n' "$out" | grep -q "^quorvik lockstep: $verdict" || fail "the closing line is not a $verdict"
if [ "$status" -eq 0 ]; then
    echo "$kind: as worked out"
    printf '%s\n' "$out" | grep '^quorvik lockstep: '
else
    printf '%s\n' "$out"
fi
exit $status
