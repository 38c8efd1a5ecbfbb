# What the cluster.* tests share; sourced with $here (this folder) and $b
# (the build folder) set.
src=$(cd "$here/../../.." && pwd)
campaign="/usr/bin/python3 $src/tools/campaign/quorvik-campaign --bin $b"
faulty="sh $here/faulty_dut.sh $b/quorvik $b/tools/dis/quorvik-dis"
work=$(mktemp -d)

# A failed check is said and counted; the test goes on to its other checks.
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# The coverage of one campaign process over SEEDS, into DIR/coverage.cov.
one_process() {
    $campaign --seeds "$1" --jobs 2 --work "$2" -- "$b/quorvik" -l {bound} -f {image} >"$2.log" 2>&1 ||
        fail "one process over $1: $(cat "$2.log")"
}

# The lowest seed of FIRST..LAST on which the faulty device's output is not
# quorvik's, found by running both on each program in turn.
lowest_faulty_seed() {
    d=$(mktemp -d)
    for seed in $(seq "$1" "$2"); do
        "$b/tools/gen/quorvik-gen" --seed "$seed" -o "$d/p.mem" --listing "$d/p.lst"
        bound=$(sed -n 's/^; bound: .* within \([0-9]*\) instructions.*/\1/p' "$d/p.lst")
        "$b/quorvik" -l "$bound" -f "$d/p.mem" >"$d/ref"
        # shellcheck disable=SC2086
        $faulty "$d/p.mem" "$bound" >"$d/dut"
        cmp -s "$d/ref" "$d/dut" || { echo "$seed"; break; }
    done
    rm -rf "$d"
}
