#!/bin/sh
# fuzz.sh [SECONDS]
#
# Builds the fuzz targets with clang and libFuzzer (plus AddressSanitizer
# and UndefinedBehaviorSanitizer) in a build directory of their own, then
# fuzzes them one after the other for SECONDS in all (default 80): a
# quarter for fuzz_api (random C API call sequences whose hooks and
# callbacks call back in), and of the rest half for fuzz_run, a quarter
# each for the simpler fuzz_load and fuzz_trace (the comparator against
# the plain second reader of the trace format, on traces mutated the way
# testbenches print them). Starts from the
# seed corpus in tests/fuzz/corpus; what it finds new is thrown away after.
# Any crash, broken invariant, leak or timeout fails the script; the input
# that caused it is kept and named, to be added under tests/fuzz/regress/
# once the fault is fixed.
#
# QUORVIK_FUZZ_BUILD  the build directory (default build-fuzz in the tree)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORVIK_FUZZ_BUILD:-$root/build-fuzz}
total=${1:-80}
api_seconds=$((total / 4))
rest=$((total - api_seconds))
run_seconds=$((rest / 2))
load_seconds=$((rest / 4))
trace_seconds=$((rest - run_seconds - load_seconds))

# libFuzzer comes with clang's runtime libraries, a package of its own on
# Debian; install it only when a fuzzer cannot be linked without it.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    echo "fuzz: installing clang and its libFuzzer runtime" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVIK_SANITIZE=ON -DQUORVIK_FUZZ_TARGETS=ON >"$probe/configure.log" ||
    { cat "$probe/configure.log"; exit 1; }
cmake --build "$build" --target fuzz_run fuzz_load fuzz_trace fuzz_api

failed=0
fuzz() {  # target seconds max_len
    target=$1 seconds=$2 max_len=$3
    work="$probe/$target"
    mkdir -p "$work/corpus" "$work/artifacts"
    dict=""
    [ -f "$here/$target.dict" ] && dict="-dict=$here/$target.dict"
    set +e
    "$build/tests/fuzz/fuzz_$target" "$work/corpus" "$here/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        $dict -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" >"$work/log" 2>&1
    rc=$?
    set -e
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
        failed=1
        # A fresh folder each time: a fixed name would remove an earlier
        # failure's evidence, or whatever else had that name.
        keep=$(mktemp -d "${TMPDIR:-/tmp}/quorvik-fuzz-$target.XXXXXX") &&
            cp "$work/artifacts/"* "$work/log" "$keep/" 2>/dev/null || true
        echo "fuzz_$target: FAILED (status $rc) after ${runs:-?} executions; input and log kept in $keep" >&2
        grep -E 'SUMMARY|ERROR|runtime error|invariant' "$work/log" | head -n 20 >&2 || tail -n 30 "$work/log" >&2
    else
        echo "fuzz_$target: $runs executions in ${seconds}s, corpus $(ls "$work/corpus" | wc -l) new inputs, no crash"
    fi
}
fuzz run "$run_seconds" 4096
fuzz load "$load_seconds" 20000
fuzz trace "$trace_seconds" 8192
fuzz api "$api_seconds" 1024
exit "$failed"
