#!/bin/sh
# A command line quorvik-mkrom does not take: status 1, nothing on standard
# output, and standard error naming the argument it stopped at, then the
# usage.   usage.sh QUORVIK_MKROM
mkrom=$1
tmp=$(mktemp -d) && trap 'rm -rf "$tmp"' EXIT
failures=0
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  "$mkrom" $args >"$tmp/out" 2>"$tmp/err"; rc=$?
  [ $rc -eq 1 ] || { echo "FAIL: '$args': status $rc"; failures=$((failures + 1)); continue; }
  [ -s "$tmp/out" ] && { echo "FAIL: '$args': standard output: $(cat "$tmp/out")"; failures=$((failures + 1)); }
  head -1 "$tmp/err" | grep -qxF "quorvik-mkrom: $want" ||
    { echo "FAIL: '$args': first line of stderr is not 'quorvik-mkrom: $want':"; cat "$tmp/err"; failures=$((failures + 1)); }
  sed -n 2p "$tmp/err" | grep -q '^usage: quorvik-mkrom ' || { echo "FAIL: '$args': no usage"; failures=$((failures + 1)); }
done <<'ROWS'
--bogus prog.elf|unknown option '--bogus'
-x|unknown option '-x'
--lds-sts=never prog.elf|'--lds-sts=never': --lds-sts= takes warn, error or ignore
--lds-sts prog.elf|'--lds-sts': --lds-sts= takes warn, error or ignore
a.elf b.elf|'b.elf': a second program after 'a.elf' (one at a time)
|no program to convert
-o|-o needs a path after it
ROWS
[ $failures -eq 0 ] && echo ok
