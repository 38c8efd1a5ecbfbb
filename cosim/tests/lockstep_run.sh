#!/bin/sh
# Runs images in lockstep on a Verilated core + checker and judges the run.
#
#   lockstep_run.sh SIM END IMAGE [quorvik options]
#       one image; the options are the CLI's (-l N, -1, -exbi; -d changes
#       nothing here). END is "sleep" when the run must end at SLEEP, "any"
#       when it may also stop at -l or an undefined combination.
#   lockstep_run.sh SIM random RANDPROG FIRST COUNT
#       COUNT generated programs from seed FIRST, each with its options.
#   lockstep_run.sh SIM gen QUORVIK_GEN FIRST COUNT [quorvik-gen options]
#       COUNT programs of quorvik-gen from seed FIRST, run to their SLEEP
#       (to their undefined combination with --undefined) within the bound
#       their listing gives, with -1 and -exbi in turn.
#
# A run passes when the simulator exits 0 and the checker's one closing
# line is a PASS of at least one instruction with the end state equal;
# anything else, the mismatch report included, is shown and fails the test.
set -u
sim=$1 end=$2
shift 2
ulimit -c 0 2>/dev/null

# The CLI's options as the testbench's plusargs.
plusargs() {
    out="" next=""
    for a in "$@"; do
        if [ "$next" = l ]; then out="$out +max_insns=$a"; next=""; continue; fi
        case $a in
            -l) next=l ;;
            -1) out="$out +core_id" ;;
            -exbi) out="$out +exbi" ;;
        esac
    done
    echo "$out"
}

# run_one WANT IMAGE [options]: 0 when the run passed
run_one() {
    want=$1 image=$2
    shift 2
    log=$(mktemp)
    # shellcheck disable=SC2046  # separate plusargs
    "$sim" +image="$image" $(plusargs "$@") >"$log" 2>&1
    rc=$?
    ok=1
    if [ "$want" = refused ]; then
        # An image the model must refuse: the run must not start.
        [ "$rc" -ne 0 ] && grep -q 'more than 8192 words: program memory holds 8192' "$log" || ok=0
    elif [ "$rc" -ne 0 ]; then
        ok=0
    elif [ "$(grep -Ec '^quorvik lockstep: (PASS|FAIL|INCOMPLETE)' "$log")" -ne 1 ]; then
        ok=0
    elif ! grep -Eq '^quorvik lockstep: PASS [1-9][0-9]* instructions matched, .*; end state equal \(' "$log"; then
        ok=0
    elif [ "$want" = sleep ] && ! grep -q 'ended at SLEEP;' "$log"; then
        ok=0
    elif [ "$want" = undefined ] && ! grep -q 'ended at an undefined pointer combination;' "$log"; then
        ok=0
    fi
    if [ "$ok" -eq 0 ]; then
        echo "FAILED: $image $* (exit status $rc)"
        cat "$log"
    elif [ "$want" = refused ]; then
        echo "refused as too large ($image)"
    else
        ended=$(grep '^quorvik lockstep: PASS' "$log")
        echo "${ended#quorvik lockstep: } ($image)"
    fi
    rm -f "$log"
    [ "$ok" -eq 1 ]
}

if [ "$end" != random ] && [ "$end" != gen ]; then
    run_one "$end" "$@"
    exit $?
fi

mode=$end gen=$1 first=$2 count=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
if [ "$mode" = gen ]; then
    "$gen" --seed "$first" --count "$count" -o "$work/{seed}.mem" --listing "$work/{seed}.lst" "$@" || exit 1
else
    "$gen" images "$first" "$count" "$work" || exit 1
fi
want=any
if [ "$mode" = gen ]; then
    want=sleep
    case " $* " in *" --undefined "*) want=undefined ;; esac
fi
run_want=$want  # run_one sets want
failed=0 seed=$first sleep=0 undefined=0 stopped=0 refused=0
while [ "$seed" -lt $((first + count)) ]; do
    if [ "$mode" = gen ]; then
        bound=$(sed -n 's/^; bound:.* within \([0-9]*\) instructions.*/\1/p' "$work/$seed.lst" | head -n 1)
        [ -n "$bound" ] || { echo "no bound in $work/$seed.lst"; exit 1; }
        case $((seed % 4)) in 0) opts="" ;; 1) opts="-1" ;; 2) opts="-exbi" ;; *) opts="-1 -exbi" ;; esac
        opts="-l $bound $opts"
    else
        opts=$(cat "$work/$seed.opts")
        # Without -l the CLI runs its default 200 instructions.
        case " $opts " in *" -l "*) ;; *) opts="-l 200 $opts" ;; esac
    fi
    # The generator also makes images longer than program memory, which
    # the CLI cuts at 8192 words and the model refuses.
    this=$run_want
    [ "$(wc -w <"$work/$seed.mem")" -gt 8192 ] && this=refused
    # shellcheck disable=SC2086
    run_one "$this" "$work/$seed.mem" $opts >"$work/result" || {
        failed=$((failed + 1))
        cat "$work/result"
    }
    case $(cat "$work/result") in
        *"ended at SLEEP"*) sleep=$((sleep + 1)) ;;
        *"ended at an undefined"*) undefined=$((undefined + 1)) ;;
        *"configured end"*) stopped=$((stopped + 1)) ;;
        *"refused as too large"*) refused=$((refused + 1)) ;;
    esac
    seed=$((seed + 1))
done
echo "lockstep over $count generated programs: $sleep ended at SLEEP, $undefined at an undefined" \
     "combination, $stopped at their -l, $refused refused as too large; $failed failed"
[ "$failed" -eq 0 ]
