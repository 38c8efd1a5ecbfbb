#!/bin/sh
# files_from.sh QUORVIK-COV IMAGE: `--files-from LIST` adds the files LIST
# names as if they were on the command line (and with those that are);
# a list line that names no file, standard input asked to be both the
# list and a coverage file, and the option under `run` are refused with
# status 2.
set -u
cov=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
failed=0
"$cov" run -o a.cov "$2" && "$cov" run -l 5 -o b.cov "$2" || exit 1
"$cov" merge -o want.cov a.cov b.cov a.cov || exit 1
printf 'b.cov\na.cov\n' >list
"$cov" merge -o got.cov --files-from list a.cov || { echo "FAIL: merge --files-from"; failed=1; }
cmp -s want.cov got.cov || { echo "FAIL: --files-from list a.cov is not the merge of a b a"; failed=1; }
printf 'a.cov\nb.cov\na.cov' | "$cov" report --files-from - -o got.txt || { echo "FAIL: report --files-from -"; failed=1; }
"$cov" report -o want.txt want.cov
cmp -s want.txt got.txt || { echo "FAIL: report --files-from - differs"; failed=1; }
while IFS='|' read -r list args want; do
    printf '%b' "$list" | eval "\"\$cov\" $args" >/dev/null 2>err
    rc=$?
    [ "$rc" -eq 2 ] && grep -q -- "$want" err || { echo "FAIL: $args <'$list': status $rc: $(cat err)"; failed=1; }
done <<'CASES'
a.cov\n\nb.cov\n|merge --files-from -|-: line 2: an empty line names no coverage file
-\n|merge --files-from -|-: line 1: '-' names no coverage file
a.cov\n|merge --files-from - -|standard input is the --files-from list
a.cov\n|run --files-from - x.mem|unknown or incomplete option '--files-from'
nothing.cov\n|merge --files-from -|nothing.cov: cannot read
CASES
exit $failed
