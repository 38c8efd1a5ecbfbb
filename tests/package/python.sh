#!/bin/sh
# python.sh PREFIX: /usr/bin/python3 imports the module installed in
# PREFIX, found through the installed quorvik-config alone, with a clean
# environment and a working directory of its own (no build tree on the
# path), and runs a two-word program on it: ldi r16, 0x2a; sleep.
set -u
prefix=$1
fail() { echo "FAIL: $*"; exit 1; }
path=$("$prefix/bin/quorvik-config" --pythonpath) || fail "quorvik-config --pythonpath failed"
case $path in "$prefix"/*) ;; *) fail "the module's directory $path is not under $prefix" ;; esac
dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
env -i PATH=/usr/bin:/bin PYTHONPATH="$path" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, quorvik
assert quorvik.__file__.startswith(sys.argv[1] + "/"), quorvik.__file__
m = quorvik.Machine()
m.load_words([0xE20A, 0x9588])
steps, why = m.run(10)
assert (steps, why) == (2, "sleep"), (steps, why)
assert m.reg(16) == 0x2A, m.reg(16)
print("imported", quorvik.__file__)
' "$path" || fail "the installed module did not import and run"
