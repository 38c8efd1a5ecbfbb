# Shared by the robustness tests: each one sources this with the binary as
# $1, states what standard output and standard error must hold with the
# helpers below, then calls `run NAME STATUS ARGS...`, which runs the binary
# in the work directory and compares status, stdout and stderr byte for byte.
set -u
q=$1
case $q in /*) ;; *) q=$(pwd)/$q ;; esac
w=$(mktemp -d)
trap 'chmod -R u+rwx "$w" 2>/dev/null; rm -rf "$w"' EXIT INT TERM
failures=0
: >"$w/want.out"
: >"$w/want.err"

# out LINE... / err LINE...: lines the stream must hold, in order.
out() { printf '%s\n' "$@" >>"$w/want.out"; }
err() { printf '%s\n' "$@" >>"$w/want.err"; }

usage() {
    err "usage quorvik [-l loops] [-f rom_file]" \
        "   * additinal options: [ -1 ] [ -exbi ]" \
        "      -1   : set processor id = 1" \
        "      -exbi: support cbi/sbi extension"
}

# warnings COUNT WORD: the unknown-opcode warning for WORD, COUNT times.
warnings() {
    n=$1
    while [ "$n" -gt 0 ]; do
        err "decoder:59: WARNING: Unknown opcode: 0x$2"
        n=$((n - 1))
    done
}

# report COUNT R16 ... R31: the final report after COUNT instructions with
# these register values (hex) and RAM 0x0040-0x013F all zero, which shows
# as one collapse mark.
report() {
    out "*** inst-count $1 ***" "*** gpr dump ***"
    shift
    printf ' r16:%s r17:%s r18:%s r19:%s r20:%s r21:%s r22:%s r23:%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8" \
        >>"$w/want.out"
    shift 8
    printf ' r24:%s r25:%s r26:%s r27:%s r28:%s r29:%s r30:%s r31:%s\n' "$@" >>"$w/want.out"
    out "*** ram dump ***" " * " "****************"
}

# image FILE WORD...: a ROM image, one word per line.
image() {
    f=$1
    shift
    printf '%s\n' "$@" >"$w/$f"
}

show() {
    echo "--- $1 (want | got)" >&2
    diff "$2" "$3" | head -n 20 >&2
}

# run NAME STATUS ARGS...: runs in $w, compares, and resets the expectations.
run() {
    name=$1 want_rc=$2
    shift 2
    (cd "$w" && exec "$q" "$@") >"$w/got.out" 2>"$w/got.err"
    verdict "$name" "$want_rc" $?
}

# verdict NAME WANT_STATUS STATUS: for cases that run the binary themselves
# into $w/got.out and $w/got.err.
verdict() {
    ok=1
    if [ "$3" -ne "$2" ]; then
        echo "FAIL $1: exit status $3, want $2" >&2
        ok=0
    fi
    if ! cmp -s "$w/want.out" "$w/got.out"; then
        echo "FAIL $1: standard output" >&2
        show stdout "$w/want.out" "$w/got.out"
        ok=0
    fi
    if ! cmp -s "$w/want.err" "$w/got.err"; then
        echo "FAIL $1: standard error" >&2
        show stderr "$w/want.err" "$w/got.err"
        ok=0
    fi
    [ $ok -eq 1 ] && echo "ok   $1"
    [ $ok -eq 1 ] || failures=$((failures + 1))
    : >"$w/want.out"
    : >"$w/want.err"
}

finish() {
    [ "$failures" -eq 0 ] || echo "$failures case(s) failed" >&2
    [ "$failures" -eq 0 ]
}
