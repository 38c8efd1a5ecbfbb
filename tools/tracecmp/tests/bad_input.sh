#!/bin/sh
# The comparator's answer to each kind of input that is not a clean pair
# of traces, one row of the table per case.
# usage: bad_input.sh QUORVIK_TRACECMP EXAMPLE_DIR ROW
#   ROW  the name of the row to run
#
# Each row gives the exit status, the stream the answer goes to (out or
# err, the other one must stay empty for trouble), a piece of text the
# answer must hold, and the command line. The fixtures are made from the
# worked example's expected.trace (18 lines: 9 events and a report).
set -u
tracecmp=$1 example=$2 want_row=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$example/expected.trace" "$example/adder.mem" .
good=expected.trace

found=0 fail=0
# row NAME STATUS STREAM TEXT -- ARGS...
row() {
    name=$1 status=$2 stream=$3 text=$4
    shift 5
    [ "$name" = "$want_row" ] || return 0
    found=1
    "$tracecmp" "$@" >out 2>err
    got=$?
    if [ "$got" != "$status" ]; then
        echo "$name: exit status $got, expected $status"
        fail=1
    fi
    if ! grep -qF -- "$text" "$stream"; then
        echo "$name: standard $( [ "$stream" = out ] && echo output || echo error ) lacks \"$text\""
        fail=1
    fi
    # Trouble says nothing on standard output, an answer nothing on error.
    if [ "$status" = 2 ] && [ -s out ]; then echo "$name: trouble with standard output"; fail=1; fi
    if [ "$status" != 2 ] && [ -s err ]; then echo "$name: an answer with standard error"; fail=1; fi
    if [ "$fail" != 0 ]; then
        echo "--- stdout"; cat out; echo "--- stderr"; cat err
    fi
}

: >empty
printf 'int main(void) {\n    return 0;\n}\n' >source.c
printf '\177ELF\002\001\001\000\000\000\000\000\000\000\000\000\003\000>\000' >binary
# NUL bytes in the middle of the first trace line.
{ printf 'L r16 = f0 \000\000 PC 0000 FLAGS 00 SP 0000\n'; tail -n +2 $good; } >nul.trace
head -c -1 $good >no_line_end.trace
head -c 100 $good >truncated.trace
sed 's/$/\r/' $good >crlf.trace
sed '1,4s/$/\r/' $good >mixed.trace
tr '\n' '\r' <$good >cr_only.trace
awk '{ printf "@ %dns: %s\n", NR * 10, $0 }' $good >prefixed.trace
printf 'L r16 = F0 : PC 0000 FLAGS 00 SP 013F\nS mem[004A] = F0 : PC 0001 FLAGS 00 SP 013F\n' >upper.trace
echo 9588 >one_word.mem
sed -n '/^\*\*\* inst-count/,$p' $good >report_only.trace
sed 's/^SLEEP  : PC 0008/SLEEP  : PC 0009/' $good >sleep_moved.trace

row empty_files 2 err "EXPECTED empty: empty, so there is nothing to compare" -- empty empty
row empty_actual 2 err "ACTUAL empty: empty, so there is nothing to compare" -- $good empty
row source_file 2 err "ACTUAL source.c: 0 of 3 lines are trace lines" -- $good source.c
row binary_file 2 err "likely cause: binary data" -- $good binary
row nul_bytes 1 out 'line 1: L r16 = f0 \x00\x00 PC 0000' -- $good nul.trace
row last_line_without_end 0 out "ACTUAL no_line_end.trace: the last line, 18, has no line end" -- $good no_line_end.trace
row truncated_mid_line 1 out "ACTUAL's last line, 3, has no line end: the trace may be cut short" -- $good truncated.trace
row crlf 0 out "ACTUAL crlf.trace: lines end in CR LF" -- $good crlf.trace
row mixed_line_ends 0 out "mixed line ends, 4 in CR LF (the first on line 1), 14 in LF alone (the first on line 5)" -- $good mixed.trace
row cr_only 2 err "likely cause: lines that end in a carriage return alone" -- $good cr_only.trace
row prefixed_lines 2 err 'likely cause: a prefix before each trace line ("@ 10ns: "): --prefix REGEX strips it' -- $good prefixed.trace
row prefix_stripped 0 out "traces agree: 10 events" -- $good prefixed.trace --prefix '@ [0-9]+ns: '
row upper_case 2 err "likely cause: upper-case hexadecimal digits" -- $good upper.trace
row bad_prefix 2 err "--prefix: missing )" -- $good $good --prefix '(@'
row image_mismatch 1 out "the image holds 1 word, so PC 0008 lies beyond it" -- $good sleep_moved.trace --image one_word.mem
row report_only_left_out 2 err "its lines are a final report, which --no-report leaves out" -- $good report_only.trace --no-report
row missing_file 2 err "cannot read no-such.trace: No such file or directory" -- $good no-such.trace
row both_stdin 2 err "only one trace can come from standard input" -- - -
[ "$found" = 1 ] || { echo "no row named $want_row"; exit 1; }
exit $fail
