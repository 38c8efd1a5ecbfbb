#!/bin/sh
# compare.sh SIM QUORVIK TRACECMP IMAGE [quorvik options]
#
# Runs one image on the command-line simulator and on the Verilated RTL
# (core + trace printer) with the same options. It passes when
# quorvik-tracecmp finds the two traces equal and both runs end with the
# same exit status and byte for byte the same standard error (the
# unknown-opcode warnings and the error diagnostic). The
# options are the ones that set up the machine: -l N (a plain decimal
# number), -d, -1 and -exbi; any other is a command-line case and skips
# (status 77).
sim=$1 quorvik=$2 tracecmp=$3 image=$4
shift 4
opts="$*"
plus="" loops=""
while [ $# -gt 0 ]; do
    case $1 in
        -l) case ${2:-x} in
                ''|*[!0-9]*) echo "skipped: -l ${2:-} is a command-line case"; exit 77 ;;
            esac
            loops=" +loops=$2"; shift ;;  # the last one wins
        -d) plus="$plus +debug" ;;
        -1) plus="$plus +core_id" ;;
        -exbi) plus="$plus +exbi" ;;
        *) echo "skipped: option '$1' is a command-line case"; exit 77 ;;
    esac
    shift
done
plus="$plus$loops"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck disable=SC2086  # separate words
"$quorvik" $opts -f "$image" >"$tmp/cli.out" 2>"$tmp/cli.err"
cli_rc=$?
# shellcheck disable=SC2086
"$sim" +image="$image" $plus >"$tmp/rtl.out" 2>"$tmp/rtl.err"
rtl_rc=$?
status=0
# A run that prints no trace line gives the comparator nothing to judge
# (it refuses to call two empty traces equal): then both must be empty.
if [ ! -s "$tmp/cli.out" ] && [ ! -s "$tmp/rtl.out" ]; then
    echo "both traces empty" >"$tmp/cmp"
elif ! "$tracecmp" "$tmp/cli.out" "$tmp/rtl.out" --image "$image" >"$tmp/cmp" 2>&1; then
    cat "$tmp/cmp"; status=1
fi
if [ "$cli_rc" -ne "$rtl_rc" ]; then
    echo "exit status: $cli_rc from quorvik, $rtl_rc from the RTL"; status=1
fi
if ! cmp -s "$tmp/cli.err" "$tmp/rtl.err"; then
    echo "standard error differs:"
    diff -u "$tmp/cli.err" "$tmp/rtl.err" | head -n 20; status=1
fi
[ "$status" -eq 0 ] && echo "$(basename "$image") $opts: $(tail -n 1 "$tmp/cmp")"
exit $status
