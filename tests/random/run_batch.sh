#!/bin/sh
# run_batch.sh QUORVIK RANDPROG COUNT [FIRST_SEED] [REFERENCE]
#
# Runs COUNT generated programs (seeds FIRST_SEED.., default 1) through
# QUORVIK, meant to be a sanitizer build. A run fails the batch when its
# status is neither 0 nor 1, when standard error holds anything but the
# simulator's own warnings and errors (a sanitizer report among them), when
# status 1 comes without an error diagnostic or the other way round, or when
# standard output is not well-formed. With REFERENCE, an ordinary build,
# every run must also give byte for byte the same output and status there:
# a difference means behaviour that depends on undefined behaviour.
set -u
q=$1 gen=$2 count=$3 first=${4:-1} ref=${5:-}

# Sanitizer reports get a status of their own, since they would otherwise
# end with status 1 like an ordinary error run; stderr is checked as well.
ASAN_OPTIONS=${ASAN_OPTIONS:-exitcode=86:detect_leaks=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-exitcode=86:print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$gen" images "$first" "$count" "$work" || exit 1

diag='^decoder:59: WARNING: Unknown opcode: 0x[0-9a-f]{4}$|^$'
diag="$diag|^decoder:(1270|1306|1342|1378|1414|1450): ERROR: Results of operation are undefined$"
diag="$diag|^decoder:(2312|2348|2384|2420|2456|2492): ERROR: Results of operation are undefined: 0x[0-9a-f]{4}$"

failed=0 slept=0 errors=0
report() {
    failed=$((failed + 1))
    echo "seed $seed ($opts): $1" >&2
    keep=$(mktemp -d "${TMPDIR:-/tmp}/quorvik-random-$seed.XXXXXX") && cp "$w.mem" "$w.opts" "$w.out" "$w.err" "$keep/" 2>/dev/null &&
        echo "    kept in $keep" >&2
}

seed=$first
last=$((first + count - 1))
while [ "$seed" -le "$last" ]; do
    w="$work/$seed"
    opts=$(cat "$w.opts")
    # shellcheck disable=SC2086  # the options are separate words
    "$q" $opts -f "$w.mem" >"$w.out" 2>"$w.err"
    rc=$?
    bad=
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
        bad="exit status $rc: $(head -n 5 "$w.err")"
    elif grep -Eqv "$diag" "$w.err"; then
        bad="unexpected standard error: $(grep -Ev "$diag" "$w.err" | head -n 5)"
    elif grep -q ': ERROR: ' "$w.err"; then
        errors=$((errors + 1))
        [ "$rc" -eq 1 ] || bad="error diagnostic with status $rc"
    elif [ "$rc" -ne 0 ]; then
        bad="status 1 without an error diagnostic"
    fi
    if [ -z "$bad" ] && [ -n "$ref" ]; then
        # shellcheck disable=SC2086
        "$ref" $opts -f "$w.mem" >"$w.ref.out" 2>"$w.ref.err"
        ref_rc=$?
        if [ "$ref_rc" -ne "$rc" ] || ! cmp -s "$w.out" "$w.ref.out" || ! cmp -s "$w.err" "$w.ref.err"; then
            bad="differs from the reference build (status $rc, there $ref_rc)"
        fi
        rm -f "$w.ref.out" "$w.ref.err"
    fi
    [ -z "$bad" ] || report "$bad"
    grep -q '^SLEEP ' "$w.out" && slept=$((slept + 1))
    rm -f "$w.err"
    seed=$((seed + 1))
done

# All outputs at once: one process instead of one per image.
if ! bad=$("$gen" check "$work"); then
    echo "malformed output:" >&2
    echo "$bad" >&2
    failed=$((failed + $(echo "$bad" | wc -l)))
fi

echo "random images: $count run, $slept ended at SLEEP, $errors at an undefined combination, $failed failed"
[ "$failed" -eq 0 ]
