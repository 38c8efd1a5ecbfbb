#!/bin/sh
# decode_map.sh DECODE_TB QUORVIK_DIS
#
# The RTL decoder must leave out exactly the words the simulator's opcode
# map leaves out: all 65536 words go through quorvik-dis, as eight images
# of 8192, and its undecodable words are held against DECODE_TB's list.
tb=$1 dis=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk 'BEGIN { for (w = 0; w < 65536; w++) printf "%04x\n", w > sprintf("'"$tmp"'/part%d.mem", int(w / 8192)) }'
: >"$tmp/want"
for part in 0 1 2 3 4 5 6 7; do
    "$dis" "$tmp/part$part.mem" | awk '/; undecodable/ { print $2 }' >>"$tmp/want" || exit 1
done
"$tb" >"$tmp/got" || exit 1
if ! cmp -s "$tmp/want" "$tmp/got"; then
    echo "undecodable words differ (- quorvik-dis, + RTL decoder):"
    diff "$tmp/want" "$tmp/got" | grep '^[<>]' | sed 's/^</-/; s/^>/+/' | head -n 20
    exit 1
fi
echo "$(wc -l <"$tmp/want") undecodable words, the same in both"
