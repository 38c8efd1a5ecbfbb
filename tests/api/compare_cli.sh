#!/bin/sh
# compare_cli.sh QUORVIK QV_REPLAY RANDPROG SOURCE_DIR RANDOM_COUNT
#
# Every golden case, every shipped example (with and without -d) and
# RANDOM_COUNT generated programs, run through the CLI and through the
# library's records (qv_replay): standard output, standard error and exit
# status must agree byte for byte. Golden cases whose command line or image
# the CLI refuses with its usage text are the CLI's alone and are skipped.
# The cases take the API's three forms in turn (QV_REPLAY_FORM), so each
# form meets every kind of case.
set -u
q=$1 replay=$2 gen=$3 src=$4 count=$5
abs() { case $1 in /*) echo "$1" ;; *) echo "$(pwd)/$1" ;; esac; }
q=$(abs "$q") replay=$(abs "$replay") gen=$(abs "$gen")
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT HUP INT TERM
failed=0 compared=0 turn=0

# run_both DIR ARGS...: both programs in DIR, whose files they may name.
run_both() {
    dir=$1
    shift
    (cd "$dir" && "$q" "$@" >"$work/cli.out" 2>"$work/cli.err"; echo $? >"$work/cli.rc")
    case $((turn % 3)) in 0) form=step ;; 1) form=callback ;; *) form=batch ;; esac
    turn=$((turn + 1))
    (cd "$dir" && QV_REPLAY_FORM=$form "$replay" "$@" >"$work/lib.out" 2>"$work/lib.err"; echo $? >"$work/lib.rc")
    [ "$(cat "$work/lib.rc")" = 77 ] && return 0
    compared=$((compared + 1))
    for part in out err rc; do
        if ! cmp -s "$work/cli.$part" "$work/lib.$part"; then
            echo "compare_cli: $label ($form): std$part differs" >&2
            diff "$work/cli.$part" "$work/lib.$part" | head -5 >&2
            failed=1
        fi
    done
}

for d in "$src"/tests/golden/*/; do
    label=golden/$(basename "$d")
    rm -rf "$work/run" && mkdir "$work/run"
    image=rom_data.mem
    [ -f "$d/image_name" ] && image=$(cat "$d/image_name")
    sed -e 's/;.*$//' "$d/program.lst" >"$work/run/$image"
    args=
    [ -f "$d/args" ] && args=$(cat "$d/args")
    eval "set -- $args"
    run_both "$work/run" "$@"
done

for m in "$src"/examples/*/*.mem; do
    for opt in "" -d; do
        label="example/$(basename "$m") $opt"
        run_both "$work" -l 2000000 $opt -f "$m"
    done
done

mkdir "$work/random"
"$gen" images 1 "$count" "$work/random" >/dev/null || exit 2
for m in "$work"/random/*.mem; do
    label="random/$(basename "$m")"
    run_both "$work/random" $(cat "${m%.mem}.opts") -f "$m"
done

echo "compare_cli: $compared runs compared"
[ "$compared" -gt 0 ] || failed=1
exit $failed
