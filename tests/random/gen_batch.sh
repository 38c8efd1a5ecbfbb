#!/bin/sh
# gen_batch.sh QUORVIK QUORVIK_GEN QUORVIK_COV
#
# quorvik-gen's promises, checked on the real binaries:
#  - its command line: --help on standard output with status 0, a wrong
#    argument on standard error with status 1;
#  - the seed and options in a listing's header regenerate the same image;
#  - programs over many seeds and option sets each end at SLEEP (or, with
#    --undefined, at the undefined combination) within the bound their
#    listing states, with nothing on standard error but the warnings asked
#    for;
#  - the merged coverage of those runs reaches every bin the generator
#    targets (quorvik-cov report --require fails on a hole).
set -u
q=$1 gen=$2 cov=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
}

# The command line.
"$gen" --help >"$work/help" 2>"$work/help.err" || fail "--help status $?"
grep -q '^usage: quorvik-gen' "$work/help" && [ ! -s "$work/help.err" ] || fail "--help not on stdout alone"
for bad in "--bogus" "--length 0" "--length" "--seed -1" "--forms nosuch" "--regions nosuch" "--aliases 101" \
    "--count 2 -o same.mem" "-o $work/one.mem --listing $work/one.mem" \
    "--count 2 -o $work/{seed}.mem --listing $work/{seed}.mem"; do
    # shellcheck disable=SC2086
    "$gen" $bad >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 1 ] && [ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "'$bad': status $rc, or output misplaced"
done

# A listing that reaches the image's file through a link would replace it.
ln -s image.mem "$work/link.lst"
"$gen" -o "$work/image.mem" --listing "$work/link.lst" 2>/dev/null && fail "a listing over the image: status 0"
[ "$(head -n 1 "$work/image.mem")" = "$("$gen" | head -n 1)" ] || fail "a listing over the image replaced it"
[ -L "$work/link.lst" ] || fail "the listing's link was replaced"

# quorvik-cov's command line: trouble is status 2 with a message and no
# output, holes among the required bins status 1.
"$cov" --help >"$work/help" 2>"$work/help.err" && grep -q '^usage: quorvik-cov' "$work/help" && [ ! -s "$work/help.err" ] ||
    fail "quorvik-cov --help"
printf 'quorvik-cov coverage 1\nruns 1\n' >"$work/short.cov"
mkdir "$work/dir.mem"
printf '\177ELF\001\001\001\000' >"$work/prog.elf"
for bad in "" "bogus" "run" "run $work/no-such.mem" "run $work/dir.mem" "report $work/short.cov" \
    "report --format xml $work/short.cov" "merge --exbi $work/short.cov" "run -l 0 $work/dir.mem" "run $work/prog.elf" "run $work/short.cov"; do
    # shellcheck disable=SC2086
    "$cov" $bad >"$work/out" 2>"$work/err"
    rc=$?
    [ "$rc" -eq 2 ] && [ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "quorvik-cov '$bad': status $rc, or output misplaced"
done
# An endless input is refused, not held in memory.
timeout 20 "$cov" merge /dev/zero >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 2 ] && grep -q 'more than 16 MiB' "$work/err" && [ ! -s "$work/out" ] ||
    fail "quorvik-cov merge /dev/zero: status $rc: $(head -c 200 "$work/err")"
echo 9588 >"$work/sleep.mem"
"$cov" run -o "$work/sleep.cov" "$work/sleep.mem" || fail "quorvik-cov run of one SLEEP"
"$cov" report --require default -o /dev/null "$work/sleep.cov"
[ $? -eq 1 ] || fail "a lone SLEEP leaves holes, but --require did not say so"

# The header regenerates the program.
"$gen" --seed 77 --length 120 --forms add=3,load,-ld_x --regions -pmwrite --aliases 60 \
    -o "$work/a.mem" --listing "$work/a.lst" || fail "generation"
opts=$(sed -n 's/^; quorvik-gen //p' "$work/a.lst")
# shellcheck disable=SC2086
"$gen" $opts -o "$work/b.mem" || fail "regeneration with '$opts'"
cmp -s "$work/a.mem" "$work/b.mem" || fail "the header's options '$opts' give another image"

# One option set per line: the first word says what the run may print.
#   clean: nothing on stderr, status 0, a SLEEP line within the bound
#   undecodable: only unknown-opcode warnings on stderr, otherwise as clean
#   undefined: status 1 and one undefined-combination error, within the bound
cat >"$work/sets" <<'SETS'
clean 1 300
clean 1001 40 --aliases 100 --corners 100
clean 2001 30 --regions none
clean 3001 30 --forms alu,compare --regions corners,loops
clean 4001 30 --forms none --regions pmwrite,locks,page2
clean 5001 30 --regions stack,skips --forms call,ret,jump,branch,skip
clean 6001 10 --length 1500 --pad 2100
clean 7001 20 --length 8
undecodable 8001 30 --undecodable 20
undefined 9001 30 --undefined
SETS
runs=0
while read -r kind first count opts; do
    [ -n "$kind" ] || continue
    dir="$work/$kind.$first"
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    "$gen" --seed "$first" --count "$count" $opts -o "$dir/{seed}.mem" --listing "$dir/{seed}.lst" ||
        fail "generating $count from seed $first ($opts)"
    seed=$first
    while [ "$seed" -lt $((first + count)) ]; do
        bound=$(sed -n 's/^; bound: .* within \([0-9]*\) instructions.*/\1/p' "$dir/$seed.lst")
        "$q" -l "$bound" -f "$dir/$seed.mem" >"$dir/out" 2>"$dir/err"
        rc=$?
        runs=$((runs + 1))
        case $kind in
        clean) [ "$rc" -eq 0 ] && [ ! -s "$dir/err" ] && grep -q '^SLEEP ' "$dir/out" ;;
        undecodable) [ "$rc" -eq 0 ] && ! grep -qv '^decoder:59: WARNING: Unknown opcode: 0x' "$dir/err" &&
            grep -q '^SLEEP ' "$dir/out" ;;
        undefined) [ "$rc" -eq 1 ] && [ "$(grep -c 'ERROR: Results of operation are undefined' "$dir/err")" -eq 1 ] &&
            ! grep -q '^SLEEP ' "$dir/out" ;;
        esac || fail "seed $seed ($opts): status $rc within -l $bound: $(head -c 300 "$dir/err")"
        seed=$((seed + 1))
    done
done <"$work/sets"

# Coverage: the default set as it is and again under -exbi, the sets that
# ask for undefined and undecodable words; one file each, then a merge.
"$cov" run -o "$work/default.cov" "$work"/clean.1/*.mem || fail "coverage run"
"$cov" run --exbi -o "$work/exbi.cov" "$work"/clean.1/*.mem || fail "coverage run under -exbi"
"$cov" run -o "$work/undefined.cov" "$work"/undefined.9001/*.mem || fail "coverage run, undefined"
"$cov" run -o "$work/undecodable.cov" "$work"/undecodable.8001/*.mem || fail "coverage run, undecodable"
"$cov" merge -o "$work/all.cov" "$work"/default.cov "$work"/exbi.cov "$work"/undefined.cov "$work"/undecodable.cov ||
    fail "merge"
"$cov" report --require default -o "$work/default.txt" "$work/default.cov" ||
    fail "default options leave holes: $(sed -n '/^holes/,/^by group/p' "$work/default.txt" | grep '^  ' | grep -v 'needs ' | head)"
if ! "$cov" report --require default,exbi,undefined,undecodable -o "$work/all.txt" "$work/all.cov"; then
    fail "holes the generator targets: $(sed -n '/^holes/,/^by group/p' "$work/all.txt")"
fi
# What stays a hole is what no generated program can reach: the step limit.
holes=$(sed -n 's/^holes: //p' "$work/all.txt")
[ "$holes" = 1 ] && grep -q '^  end  *ended at the step limit' "$work/all.txt" || fail "expected one hole, got: $(cat "$work/all.txt" | head -20)"

echo "quorvik-gen: $runs programs run, $failed failures"
[ "$failed" -eq 0 ]
