#!/bin/sh
# golden.sh SIM QUORVIK TRACECMP CASE_DIR
#
# A golden case of tests/golden on the RTL: its program.lst turned into an
# image the way the golden check does it (comments stripped), run through
# compare.sh with the case's arguments. Images that only the simulator's
# scanf-style loader reads the intended way (fields longer than four
# digits, fields that stop the load) are loader cases and skip.
sim=$1 quorvik=$2 tracecmp=$3 dir=$4
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sed 's/;.*//' "$dir/program.lst" >"$tmp/rom.mem"
for field in $(cat "$tmp/rom.mem"); do
    case $field in
        *[!0-9a-fA-F]*|?????*) echo "skipped: field '$field' is a loader case"; exit 77 ;;
    esac
done
args=$(cat "$dir/args" 2>/dev/null)
# shellcheck disable=SC2086
sh "$here/compare.sh" "$sim" "$quorvik" "$tracecmp" "$tmp/rom.mem" $args
