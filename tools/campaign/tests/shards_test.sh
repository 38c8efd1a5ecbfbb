#!/bin/sh
# shards_test.sh BUILD_DIR
#
# The shard contract without a cluster: --shard 2/4 of 1:200 runs seeds
# 51-100 and says so; four shards summarized, finished in either order,
# give coverage byte for byte one process's, which is itself the coverage
# quorvik-cov counts over the same images in one run; a clean campaign
# leaves no file per seed; a shard killed in the middle is named by
# summarize and never merged, leaves no process behind, and its rerun (--resume or not) restores the
# same coverage; --resume refuses a folder of other options.
set -u
b=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/cluster_common.sh"
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
q="$b/quorvik -l {bound} -f {image}"
json() {  # json FILE EXPR: a field of a result.json
    /usr/bin/python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}

# quorvik-cov over every program at once: the coverage the campaign's
# folded sum must equal.
"$b/tools/gen/quorvik-gen" --seed 1 --count 200 -o 'img/{seed}.mem' 2>/dev/null ||
    { mkdir img && "$b/tools/gen/quorvik-gen" --seed 1 --count 200 -o 'img/{seed}.mem'; }
"$b/tools/cov/quorvik-cov" run -o direct.cov $(seq -f 'img/%g.mem' 1 200) || fail "quorvik-cov run"
one_process 1:200 one
cmp direct.cov one/coverage.cov || fail "the campaign's coverage is not quorvik-cov's over the same programs"
[ -z "$(ls one/seeds)" ] || fail "a clean campaign left files per seed: $(ls one/seeds | head -3)"
left=$(du -sk --exclude=coverage.cov --exclude=coverage.txt --exclude=coverage.html one | cut -f1)
[ "$left" -lt 1024 ] || fail "a clean campaign left ${left} KiB besides its coverage"

# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 2/4 --jobs 2 --work part -- $q >part.log 2>&1 || fail "shard 2/4: $(cat part.log)"
[ "$(json part/result.json '(r["seeds"]["first"], r["seeds"]["last"], r["runs"], r["shard"]["index"], r["shard"]["count"], r["complete"])')" = \
    "(51, 100, 50, 2, 4, True)" ] || fail "shard 2/4: $(cat part/result.json)"
grep -q '^campaign: seeds 51..100: 50 programs' part.log || fail "shard 2/4 does not say its seeds: $(cat part.log)"

for order in "1 2 3 4" "4 2 3 1"; do
    d=order-$(echo "$order" | tr -d ' ')
    for k in $order; do
        # shellcheck disable=SC2086
        $campaign --seeds 1:200 --shard "$k/4" --jobs 2 --work "$d/$k" -- $q >"$d.$k.log" 2>&1 ||
            fail "shard $k/4: $(cat "$d.$k.log")"
    done
    $campaign summarize "$d" --expect 4 >"$d.log" 2>&1 || fail "summarize $d: status $?: $(cat "$d.log")"
    cmp "$d/coverage.cov" one/coverage.cov || fail "shards in the order $order: coverage differs from one process's"
done

# A shard killed while it runs: shard 3 (seeds 101-150) holds at seed 120.
gate=$work/gate
dut="sh $here/gated_dut.sh $gate 120 $b/quorvik {seed} {image} {bound}"
for k in 1 2 4; do
    # shellcheck disable=SC2086
    $campaign --seeds 1:200 --shard "$k/4" --jobs 2 --work "killed/$k" -- $dut >/dev/null 2>&1 || fail "gated shard $k"
done
touch "$gate"
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 3/4 --jobs 2 --checkpoint 0 --scratch "$work" --work killed/3 -- $dut >killed3.log 2>&1 &
pid=$!
for _ in $(seq 300); do [ -e "$gate.reached" ] && break; sleep 0.1; done
kill -9 "$pid"
wait "$pid" 2>/dev/null
# Its workers and their device runs end with it, though the gate still
# holds seed 120.
for _ in $(seq 50); do pgrep -f -- "$gate" >/dev/null || break; sleep 0.1; done
! pgrep -f -- "$gate" >/dev/null || fail "the killed shard's workers outlived it: $(pgrep -a -f -- "$gate")"
rm -f "$gate"
$campaign summarize killed --expect 4 >killed.log 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "summarize with shard 3 killed: status $rc, expected 2"
grep -q '^quorvik-campaign summarize: shard 3/4 did not finish: killed/3 has no result.json' killed.log ||
    fail "summarize does not name the killed shard: $(cat killed.log)"
[ ! -e killed/coverage.cov ] || fail "coverage merged without shard 3"
# Its rerun resumes from the checkpoint of the seeds it had done.
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 3/4 --jobs 2 --resume --work killed/3 -- $dut >resumed.log 2>&1 ||
    fail "resumed shard 3: $(cat resumed.log)"
grep -q '^campaign: [0-9]*/50 seeds' resumed.log || fail "no progress line: $(cat resumed.log)"
[ "$(json killed/3/result.json 'r["runs"]')" = 50 ] || fail "resumed shard 3 did not count 50 runs"
$campaign summarize killed --expect 4 >killed.log 2>&1 || fail "summarize after the rerun: $(cat killed.log)"
cmp killed/coverage.cov one/coverage.cov || fail "after the resumed shard, coverage differs from one process's"
# Run again into a folder that holds a finished shard: --resume says so,
# and without it the shard is replaced, not added to.
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 3/4 --jobs 2 --resume --work killed/3 -- $dut >again.log 2>&1 ||
    fail "resume of a finished shard: $(cat again.log)"
grep -q 'finished already' again.log || fail "resume of a finished shard: $(cat again.log)"
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 3/4 --jobs 2 --work killed/3 -- $dut >replaced.log 2>&1 || fail "replaced shard 3"
$campaign summarize killed --expect 4 >killed.log 2>&1 || fail "summarize after the replacement"
cmp killed/coverage.cov one/coverage.cov || fail "after the replaced shard, coverage differs"
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 3/4 --jobs 2 --resume --gen-options '--length 50' --work killed/3 -- $dut \
    >other.log 2>&1
rc=$?
[ "$rc" -eq 2 ] && grep -q 'of another campaign (its options differ)' other.log ||
    fail "--resume of other options: status $rc: $(cat other.log)"

# Shards that disagree are not merged: one of other generator options.
cp -r order-1234 mixed
# shellcheck disable=SC2086
$campaign --seeds 1:200 --shard 2/4 --jobs 2 --gen-options '--length 50' --work mixed/2 -- $q >/dev/null 2>&1
$campaign summarize mixed --expect 4 >mixed.log 2>&1
rc=$?
[ "$rc" -eq 2 ] && grep -q 'mixed/2: its options differ from mixed/1.s (gen_options)' mixed.log ||
    fail "shards of other options: status $rc: $(cat mixed.log)"
[ ! -e mixed/coverage.cov ] || fail "shards of other options merged"
exit "$failed"
