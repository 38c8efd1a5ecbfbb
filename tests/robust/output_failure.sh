#!/bin/sh
# Standard output that cannot take the trace. A full disk, a file-size
# limit or a closed descriptor: quorvik stops, names the cause in one line
# on standard error and exits with status 1, never 0. A reader that went
# away (quorvik | head): it ends at once and says nothing.
. "$(dirname "$0")/lib.sh"

image short.mem e00f 9588        # ldi r16, 0x0F; sleep: a few lines, all at the end
image endless.mem e00f cffe      # ldi r16, 0x0F; rjmp -2: a line every other step
image undefined.mem e00f 91ad    # ldi, then ld r26, X+: an error diagnostic
lots="-l 2000000000"             # far more output than any disk: stopping is the only way out
line="L r16 = 0f : PC 0000 FLAGS 00 SP 0000"

# one_diagnostic NAME CAUSE: stderr is one line from quorvik naming CAUSE.
one_diagnostic() {
    if [ "$(wc -l <"$w/got.err")" -eq 1 ] && grep -q "^quorvik: .*$2" "$w/got.err"; then
        cp "$w/got.err" "$w/want.err"
    else
        err "quorvik: ... $2"
    fi
}

# timeout's own status 124 tells a run that did not stop from one that did.
for f in short.mem endless.mem undefined.mem; do
    # shellcheck disable=SC2086
    (cd "$w" && exec timeout 60 "$q" $lots -f "$f") >/dev/full 2>"$w/got.err"
    rc=$?
    : >"$w/got.out"
    one_diagnostic "$f" "No space left on device"
    verdict "$f to /dev/full" 1 $rc
done

# Nothing written, nothing lost: the warnings are the whole of stderr.
: >"$w/empty.mem"
(cd "$w" && exec "$q" -l 2 -f empty.mem) >/dev/full 2>"$w/got.err"
rc=$?
: >"$w/got.out"
warnings 2 ffff
verdict "no output to /dev/full" 0 $rc

# A closed descriptor.
(cd "$w" && exec "$q" -f short.mem) >&- 2>"$w/got.err"
rc=$?
: >"$w/got.out"
one_diagnostic "closed stdout" "Bad file descriptor"
verdict "closed stdout" 1 $rc

# A file-size limit, a disk that fills up part way: what got written is a
# byte-exact prefix of the trace, nothing lost or doubled before the cut.
(
    trap '' XFSZ
    ulimit -f 8
    cd "$w" && exec "$q" -l 100000 -f endless.mem
) >"$w/cut.out" 2>"$w/got.err"
rc=$?
size=$(wc -c <"$w/cut.out")
awk -v l="$line" 'BEGIN { for (i = 0; i < 50000; i++) print l }' | head -c "$size" >"$w/want.out"
cp "$w/cut.out" "$w/got.out"
one_diagnostic "file-size limit" "File too large"
if [ "$size" -eq 0 ]; then
    echo "FAIL file-size limit: nothing written before the limit" >&2
    failures=$((failures + 1))
fi
verdict "file-size limit after $size bytes" 1 $rc

# A reader that goes away. SIGPIPE ends the process where it is, the way
# it ends other tools; where the caller has SIGPIPE ignored, the failed
# write ends the run with status 1. Either way nothing on stderr, and no
# status 0.
for ignore in no yes; do
    (
        [ $ignore = yes ] && trap '' PIPE
        cd "$w" && timeout 60 "$q" $lots -f endless.mem 2>"$w/got.err"
        echo $? >"$w/rc"
    ) | head -c 100 >"$w/got.out"
    rc=$(cat "$w/rc")
    printf '%s\n' "$line" "$line" "$line" | head -c 100 >"$w/want.out"
    want=1
    # 141 is 128 + SIGPIPE, as the shell reports the signal.
    [ $ignore = no ] && [ "$rc" -eq 141 ] && want=141
    verdict "closed pipe, SIGPIPE ignored: $ignore" $want "$rc"
done

finish
