#!/bin/sh
# testbench_doc.sh PREFIX DOC IMAGE QV_LOCKSTEP ADDER_IMAGE: runs the
# commands of docs/testbench.md as they stand, against the quorvik
# installed in PREFIX: each block after a `<!-- tested: NAME -->` line.
#   sv_top, cpp_harness  build lockstep/'s testbenches with the doc's
#                        Verilator lines, then run them on IMAGE to PASS
#                        and to a mismatch (check_runs)
#   retire_log           the line the doc shows must begin the retire log
#                        QV_LOCKSTEP writes for ADDER_IMAGE (the doc works
#                        it out field by field)
set -u
P=$1 doc=$2 image=$3 qv_lockstep=$4 adder=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lockstep_checks.sh"
export P
block() {
  awk -v name="$1" '$0 == "<!-- tested: " name " -->" { found = 1; next }
                    found == 1 && /^```/ { found = 2; next }
                    found == 2 && /^```/ { exit }
                    found == 2 { print }' "$doc"
}
dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
cp "$here"/lockstep/my_* "$image" "$dir/" || exit 1
cd "$dir" || exit 1
image=$dir/$(basename "$image")
for case in "sv_top my_tb nonzero" "cpp_harness my_harness 1"; do
  set -- $case
  commands=$(block "$1")
  [ -n "$commands" ] || fail "no block '$1' in $doc"
  rm -rf obj_dir
  echo "$commands" > "$1.sh"
  sh -e "$1.sh" > "$1.log" 2>&1 || { cat "$1.log"; fail "the commands of '$1' failed"; }
  check_runs "$dir/obj_dir/$2" "$image" "$P" "$3"
done

want=$(block retire_log)
[ -n "$want" ] || fail "no block 'retire_log' in $doc"
"$qv_lockstep" +qv_nocheck +image="$adder" +retire_log="$dir/retired.txt" > /dev/null ||
  fail "$qv_lockstep did not run"
first=$(head -1 "$dir/retired.txt")
case "$first " in "$want "*) ;; *) fail "the retire log begins '$first', the doc shows '$want'" ;; esac
[ "$(echo "$first" | wc -w)" -eq 23 ] || fail "the retire log's line has not 23 fields: $first"
echo "ok"
