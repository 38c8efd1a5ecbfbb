#!/bin/sh
# quorvik-mkrom -o over every kind of path a user may name: each case runs
# in a folder of its own, and afterwards every path in it must be of the
# kind it was (links still links, devices and FIFOs never replaced, no
# temporary file left behind), with the image's bytes where they belong.
#   output_paths.sh QUORVIK_MKROM
mkrom=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the stdout case runs elsewhere
tmp=$(mktemp -d)
# An immutable folder cannot even be removed, so it is cleared first.
trap 'chattr -R -i "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; }

# ldi r16, 1; sleep: the image of these two words is known without mkrom.
printf '\001\340\210\225' >"$tmp/prog.bin"
printf 'e001\n9588\n' >"$tmp/want.mem"
printf 'old\n' >"$tmp/old"

# Every path under DIR as "name kind[>target]", kinds as find's %y.
kinds() { (cd "$1" && find . -mindepth 1 -printf '%P %y%l\n' | sed 's/ l\(.\)/ l>\1/' | sort | tr '\n' ' '); }
# expect_kinds CASE WANT: the listing of case folder CASE.
expect_kinds() {
    got=$(kinds "$tmp/$1")
    [ "$got" = "$2" ] || fail "$1: paths afterwards: '$got', expected '$2'"
}
# check CASE RC PATTERN: the status in $rc must be RC and $tmp/CASE.err
# match PATTERN (grep -E; empty: stderr empty).
check() {
    [ "$rc" -eq "$2" ] || fail "$1: status $rc, expected $2: $(cat "$tmp/$1.err")"
    if [ -z "$3" ]; then
        [ -s "$tmp/$1.err" ] && fail "$1: unexpected stderr: $(cat "$tmp/$1.err")"
    else
        grep -Eq -- "$3" "$tmp/$1.err" || fail "$1: stderr lacks /$3/: $(cat "$tmp/$1.err")"
    fi
}
# run CASE RC PATTERN ARGS...: quorvik-mkrom ARGS with stdout to
# $tmp/CASE.out, then check.
run() {
    c=$1 want_rc=$2 pattern=$3
    shift 3
    "$mkrom" "$@" >"$tmp/$c.out" 2>"$tmp/$c.err"
    rc=$?
    check "$c" "$want_rc" "$pattern"
}
same() { cmp -s "$1" "$2" || fail "$3: $1 holds '$(cat "$1")', not '$(cat "$2")'"; }

mkdir "$tmp/new"
run new 0 '' -o "$tmp/new/out.mem" "$tmp/prog.bin"
expect_kinds new 'out.mem f '
same "$tmp/new/out.mem" "$tmp/want.mem" new

mkdir "$tmp/existing"
cp "$tmp/old" "$tmp/existing/out.mem" && chmod 0604 "$tmp/existing/out.mem"
run existing 0 '' -o "$tmp/existing/out.mem" "$tmp/prog.bin"
expect_kinds existing 'out.mem f '
same "$tmp/existing/out.mem" "$tmp/want.mem" existing
[ "$(stat -c %a "$tmp/existing/out.mem")" = 604 ] || fail "existing: mode $(stat -c %a "$tmp/existing/out.mem"), not 604"

mkdir "$tmp/symlink"
cp "$tmp/old" "$tmp/symlink/real.mem" && ln -s real.mem "$tmp/symlink/link.mem"
run symlink 0 '' -o "$tmp/symlink/link.mem" "$tmp/prog.bin"
expect_kinds symlink 'link.mem l>real.mem real.mem f '
same "$tmp/symlink/real.mem" "$tmp/want.mem" symlink

mkdir "$tmp/dangling"
ln -s made.mem "$tmp/dangling/link.mem"
run dangling 0 '' -o "$tmp/dangling/link.mem" "$tmp/prog.bin"
expect_kinds dangling 'link.mem l>made.mem made.mem f '
same "$tmp/dangling/made.mem" "$tmp/want.mem" dangling

mkdir "$tmp/fifo"
mkfifo "$tmp/fifo/pipe"
# The reader gives up after a while should mkrom replace the FIFO instead
# of opening it (its open would then wait for a writer forever).
timeout 10 cat "$tmp/fifo/pipe" >"$tmp/fifo.read" &
reader=$!
run fifo 0 '' -o "$tmp/fifo/pipe" "$tmp/prog.bin"
wait "$reader"
expect_kinds fifo 'pipe p '
same "$tmp/fifo.read" "$tmp/want.mem" fifo

mkdir "$tmp/chardev"
if mknod "$tmp/chardev/null" c 1 3 2>/dev/null; then
    run chardev 0 '' -o "$tmp/chardev/null" "$tmp/prog.bin"
    expect_kinds chardev 'null c '
else
    skip "character device: mknod is not permitted here"
fi

mkdir "$tmp/dir" "$tmp/dir/out.mem"
run dir 1 "^quorvik-mkrom: error: $tmp/dir/out.mem: Is a directory\$" -o "$tmp/dir/out.mem" "$tmp/prog.bin"
expect_kinds dir 'out.mem d '

# A folder no process can create a file in, root included: a path through
# a regular file.
mkdir "$tmp/under_file"
cp "$tmp/old" "$tmp/under_file/plain"
run under_file 1 "^quorvik-mkrom: error: $tmp/under_file/plain/out.mem: .*Not a directory\$" \
    -o "$tmp/under_file/plain/out.mem" "$tmp/prog.bin"
expect_kinds under_file 'plain f '
same "$tmp/under_file/plain" "$tmp/old" under_file

# A folder this process may not write in, holding the old image: as root
# (whom permission bits do not stop) an immutable folder, where the file
# system has the flag.
mkdir "$tmp/readonly"
cp "$tmp/old" "$tmp/readonly/out.mem"
locked=
if [ "$(id -u)" -ne 0 ]; then
    chmod 0555 "$tmp/readonly" && locked=chmod
elif chattr +i "$tmp/readonly" 2>/dev/null; then
    locked=chattr
fi
if [ -n "$locked" ]; then
    run readonly 1 "^quorvik-mkrom: error: $tmp/readonly/out.mem: cannot create a file in $tmp/readonly: " \
        -o "$tmp/readonly/out.mem" "$tmp/prog.bin"
    if [ "$locked" = chmod ]; then chmod 0755 "$tmp/readonly"; else chattr -i "$tmp/readonly"; fi
    expect_kinds readonly 'out.mem f '
    same "$tmp/readonly/out.mem" "$tmp/old" readonly
else
    skip "unwritable folder: root, and no immutable flag on this file system"
fi

# A write that fails part of the way (past the file size limit; the signal
# ignored so that the write reports it): the old file stays as it was.
mkdir "$tmp/failed_write"
cp "$tmp/old" "$tmp/failed_write/out.mem"
head -c 16384 /dev/zero >"$tmp/big.bin"
(trap '' XFSZ; ulimit -f 1 && exec "$mkrom" -o "$tmp/failed_write/out.mem" "$tmp/big.bin") \
    >"$tmp/failed_write.out" 2>"$tmp/failed_write.err"
rc=$?
check failed_write 1 'out.mem: cannot write it: File too large$'
expect_kinds failed_write 'out.mem f '
same "$tmp/failed_write/out.mem" "$tmp/old" failed_write

mkdir "$tmp/stdout"
(cd "$tmp/stdout" && "$mkrom" -o - "$tmp/prog.bin") >"$tmp/stdout.out" 2>"$tmp/stdout.err" ||
    fail "stdout: status $?"
same "$tmp/stdout.out" "$tmp/want.mem" stdout
expect_kinds stdout ''

# A link to /proc/self/fd/1 is the converter's standard output, wherever
# that goes: appended to a log between two lines of others, into a pipe.
mkdir "$tmp/descriptor"
ln -s /proc/self/fd/1 "$tmp/descriptor/out.mem"
{
    echo header
    "$mkrom" -o "$tmp/descriptor/out.mem" "$tmp/prog.bin" || fail "descriptor: status $?"
    echo footer
} >>"$tmp/descriptor.log" 2>"$tmp/descriptor.err"
{ echo header && cat "$tmp/want.mem" && echo footer; } >"$tmp/descriptor.want"
same "$tmp/descriptor.log" "$tmp/descriptor.want" descriptor
"$mkrom" -o "$tmp/descriptor/out.mem" "$tmp/prog.bin" 2>>"$tmp/descriptor.err" | cat >"$tmp/descriptor.pipe"
same "$tmp/descriptor.pipe" "$tmp/want.mem" descriptor_pipe
[ -s "$tmp/descriptor.err" ] && fail "descriptor: stderr: $(cat "$tmp/descriptor.err")"
expect_kinds descriptor 'out.mem l>/proc/self/fd/1 '

mkdir "$tmp/input"
cp "$tmp/prog.bin" "$tmp/input/prog.bin" && ln -s prog.bin "$tmp/input/link.mem"
run input 1 "^quorvik-mkrom: error: $tmp/input/prog.bin: is the input file; name another output\$" \
    -o "$tmp/input/prog.bin" "$tmp/input/prog.bin"
run input 1 "^quorvik-mkrom: error: $tmp/input/link.mem: is the input file $tmp/input/prog.bin; " \
    -o "$tmp/input/link.mem" "$tmp/input/prog.bin"
# Standard output appended to the input.
"$mkrom" "$tmp/input/prog.bin" >>"$tmp/input/prog.bin" 2>"$tmp/input.err"
rc=$?
check input 1 "^quorvik-mkrom: error: standard output: is the input file $tmp/input/prog.bin; "
expect_kinds input 'link.mem l>prog.bin prog.bin f '
same "$tmp/input/prog.bin" "$tmp/prog.bin" input

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures != 0))
