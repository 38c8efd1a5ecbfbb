#!/bin/sh
# output_is_input.sh QUORVIK-COV IMAGE: an output that is one of the inputs
# (by its name, through a link, or as the standard output appended to it) is
# refused with status 2 and the input left byte for byte as it was, since
# writing it would replace the user's image or coverage with the answer.
set -u
cov=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
cp "$2" prog.mem
"$cov" run -o run.cov prog.mem || exit 1
ln -s run.cov link.cov
failed=0
while IFS='|' read -r input args; do
    cp "$input" before
    eval "\"\$cov\" $args" >/dev/null 2>err
    rc=$?
    [ "$rc" -eq 2 ] || { echo "FAIL: $args: status $rc, expected 2"; failed=1; }
    grep -q 'is the input file' err || { echo "FAIL: $args: $(cat err)"; failed=1; }
    cmp -s before "$input" || { echo "FAIL: $args: $input changed"; failed=1; }
done <<CASES
prog.mem|run -o prog.mem prog.mem
run.cov|merge -o run.cov run.cov
run.cov|report --format html -o link.cov run.cov
run.cov|report -o - run.cov >>run.cov
CASES
exit $failed
