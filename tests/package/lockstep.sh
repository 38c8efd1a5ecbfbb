#!/bin/sh
# lockstep.sh PREFIX WORK GENERATOR IMAGE: builds lockstep/ (a testbench of
# its own) against the quorvik installed in PREFIX, through find_package
# and quorvik_add_lockstep, and runs it on IMAGE to PASS and to a mismatch
# (check_runs, lockstep_checks.sh).
set -u
prefix=$1 work=$2 generator=$3 image=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lockstep_checks.sh"
rm -rf "$work"
cmake -S "$here/lockstep" -B "$work" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" > "$work.log" 2>&1 &&
  cmake --build "$work" -j 2 >> "$work.log" 2>&1 || { cat "$work.log"; fail "the outside testbench did not build"; }
check_runs "$work/my_tb" "$image" "$prefix" 1
rm -rf "$work" "$work.log"
echo "ok"
