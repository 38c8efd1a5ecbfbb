#!/bin/sh
# elf_check.sh QUORVIK QV_REPLAY IMAGE ELF: the library's run of ELF (its
# own loading of it) prints what the CLI prints for IMAGE, which the
# converter made from the same ELF.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT HUP INT TERM
"$1" -l 100000 -f "$3" >"$work/cli.out"
"$2" -l 100000 -e "$4" >"$work/lib.out"
grep -q '^SLEEP' "$work/cli.out"
cmp "$work/cli.out" "$work/lib.out"
