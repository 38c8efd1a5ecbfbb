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
    # Endless input must be answered, not read on: a hang fails the row.
    timeout 60 "$tracecmp" "$@" >out 2>err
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
sed '1s/= f0/= F0/' $good >upper.trace
# A byte order mark at the start of the file, and one before line 3.
{ printf '\357\273\277'; cat $good; } >bom.trace
{ head -n 2 $good; printf '\357\273\277'; tail -n +3 $good; } >bom_inside.trace
# One store more, printed with a space after it, and with a colour escape.
sed '6{p;s/= 10 :/= 5a :/;s/$/ /}' $good >extra_space.trace
sed '6{p;s/^/\x1b[32m/;s/$/\x1b[0m/}' $good >extra_escape.trace
# Every line stamped with its cycle, the report as the simulator prints it.
awk '/^\*\*\*/ { r = 1 } r { print; next } { printf "%d: %s\n", NR * 10, $0 }' $good >cycles.trace
sed 's/^0040: 10 31/0040: 10 32/' cycles.trace >cycles_ram.trace
echo 9588 >one_word.mem
sed -n '/^\*\*\* inst-count/,$p' $good >report_only.trace
sed 's/^SLEEP  : PC 0008/SLEEP  : PC 0009/' $good >sleep_moved.trace

row empty_files 2 err "EXPECTED empty: empty, so there is nothing to compare" -- empty empty
row empty_actual 2 err "ACTUAL empty: empty, so there is nothing to compare" -- $good empty
row source_file 2 err "ACTUAL source.c: 0 of 3 lines are trace lines" -- $good source.c
row binary_file 2 err "ACTUAL binary line 1 holds binary data (NUL bytes)" -- $good binary
row nul_bytes 2 err 'line 1 holds binary data (NUL bytes), not a text trace: L r16 = f0 \x00\x00 PC 0000' -- $good nul.trace
row dev_zero_actual 2 err "ACTUAL /dev/zero: line 1 holds binary data" -- $good /dev/zero
row dev_zero_expected 2 err "EXPECTED /dev/zero: line 1 holds binary data" -- /dev/zero $good
row dev_urandom_actual 2 err "holds binary data" -- $good /dev/urandom
row dev_urandom_expected 2 err "holds binary data" -- /dev/urandom $good
row bom_at_start 0 out "ACTUAL bom.trace: starts with a UTF-8 byte order mark (<U+FEFF>), left out" -- $good bom.trace
row bom_inside 1 out 'ACTUAL line 3: a non-ASCII character <U+FEFF>' -- $good bom_inside.trace
row extra_with_space 1 out "ACTUAL line 7: white space after the line" -- $good extra_space.trace
row extra_ignore_other 1 out "event 7: extra line in ACTUAL" -- $good extra_space.trace --ignore-other
row extra_escape 1 out 'ACTUAL line 7: an escape sequence "\x1b[32m"' -- $good extra_escape.trace
row prefix_cuts_report 2 err '--prefix takes "0040: " from ACTUAL cycles_ram.trace line 15, cutting into the whole report line' -- $good cycles_ram.trace --prefix '[0-9]+: '
row prefix_cuts_trace_line 2 err 'which is already a whole trace line' -- $good $good --prefix '[A-Z] '
row prefix_matches_nothing 2 err "--prefix takes nothing from any of the 18 lines of ACTUAL read" -- $good $good --prefix '@ [0-9]+ns: '
row prefix_not_on_expected 1 out 'EXPECTED line 1: text before the line: "10: "' -- cycles.trace cycles.trace --prefix '[1-9]0: '
row last_line_without_end 0 out "ACTUAL no_line_end.trace: the last line, 18, has no line end" -- $good no_line_end.trace
row truncated_mid_line 1 out "it is the last line and has no line end, so the trace may be cut short" -- $good truncated.trace
row crlf 0 out "ACTUAL crlf.trace: lines end in CR LF" -- $good crlf.trace
row mixed_line_ends 0 out "mixed line ends, 4 in CR LF (the first on line 1), 14 in LF alone (the first on line 5)" -- $good mixed.trace
row cr_only 2 err "holds trace lines that end in a carriage return alone (CR line ends)" -- $good cr_only.trace
row prefixed_lines 1 out 'ACTUAL line 1: text before the line: "@ 10ns: "' -- $good prefixed.trace
row prefix_stripped 0 out "traces agree: 10 events" -- $good prefixed.trace --prefix '@ [0-9]+ns: '
row upper_case 1 out "ACTUAL line 1: letters or digits in another case than quorvik's" -- $good upper.trace
row bad_prefix 2 err "--prefix: missing )" -- $good $good --prefix '(@'
row image_mismatch 1 out "the image holds 1 word, so PC 0008 lies beyond it" -- $good sleep_moved.trace --image one_word.mem
row report_only_left_out 2 err "its lines are a final report, which --no-report leaves out" -- $good report_only.trace --no-report
row missing_file 2 err "cannot read no-such.trace: No such file or directory" -- $good no-such.trace
row both_stdin 2 err "only one trace can come from standard input" -- - -
[ "$found" = 1 ] || { echo "no row named $want_row"; exit 1; }
exit $fail
