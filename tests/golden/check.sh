#!/bin/sh
# Runs one golden case and compares everything the binary produced with
# what the case expects.
#
#   check.sh QUORVIK DIR
#
# DIR holds:
#   program.lst   one hex word per line; ";" starts a comment, stripped so
#                 that words of an assembly comment are not loaded
#   args          the command line, in shell quoting ('' is an empty
#                 argument); missing or empty: no arguments
#   image_name    optional: the name the image is written under instead
#                 of rom_data.mem (for cases that use -f)
#   expected.out  exact standard output
#   expected.err  exact standard error; missing: empty
#   expected.rc   exit status; missing: 0
set -u

bin=$1
dir=$2
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac

# The run gets a fresh directory that holds nothing but the image.
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT HUP INT TERM
mkdir "$tmp/run" || exit 2

image=rom_data.mem
[ -f "$dir/image_name" ] && image=$(cat "$dir/image_name")
sed -e 's/;.*$//' "$dir/program.lst" > "$tmp/run/$image"

args=
[ -f "$dir/args" ] && args=$(cat "$dir/args")

(
    cd "$tmp/run" || exit 2
    eval "set -- $args"
    "$bin" "$@" > "$tmp/out" 2> "$tmp/err"
    echo $? > "$tmp/rc"
)

[ -f "$dir/expected.err" ] && cp "$dir/expected.err" "$tmp/want.err" || : > "$tmp/want.err"
[ -f "$dir/expected.rc" ] && cp "$dir/expected.rc" "$tmp/want.rc" || echo 0 > "$tmp/want.rc"

status=0
diff -u "$dir/expected.out" "$tmp/out" || { echo "golden: stdout differs" >&2; status=1; }
diff -u "$tmp/want.err" "$tmp/err" || { echo "golden: stderr differs" >&2; status=1; }
diff -u -w "$tmp/want.rc" "$tmp/rc" || { echo "golden: exit status differs" >&2; status=1; }
exit $status
