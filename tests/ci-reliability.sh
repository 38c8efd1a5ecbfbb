#!/bin/sh
# The reliability part of CI, in five steps; any failure fails the script.
#   1. a build with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the whole test suite under it;
#   3. a batch of generated programs under it, each of which must end with
#      a clean standard error and well-formed output, and give byte for
#      byte what an ordinary build gives;
#   4. a short fuzz session of the four fuzz targets (clang and libFuzzer);
#   5. the library's many-machines-on-many-threads test under
#      ThreadSanitizer (only that test is built there).
#
# QUORVIK_ASAN_BUILD      sanitizer build directory (default build-asan)
# QUORVIK_REFERENCE_BUILD ordinary build to compare against (default build,
#                         the one the README builds; configured if missing)
# QUORVIK_FUZZ_BUILD      fuzz build directory (default build-fuzz)
# QUORVIK_TSAN_BUILD      ThreadSanitizer build directory (default build-tsan)
# QUORVIK_RANDOM_IMAGES   generated programs in the batch (default 300)
# QUORVIK_FUZZ_SECONDS    fuzzing time in all (default 80)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
asan=${QUORVIK_ASAN_BUILD:-$root/build-asan}
ref=${QUORVIK_REFERENCE_BUILD:-$root/build}
images=${QUORVIK_RANDOM_IMAGES:-300}
fuzz_seconds=${QUORVIK_FUZZ_SECONDS:-80}
jobs=$(nproc 2>/dev/null || echo 2)

# A sanitizer report must never pass for an ordinary status-1 run: give
# it a status of its own. Leaks count as reports.
ASAN_OPTIONS=exitcode=86:detect_leaks=1:abort_on_error=0
UBSAN_OPTIONS=exitcode=86:print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS

step() { printf '\n== %s\n' "$*"; }

# Unoptimised: the sanitizers see the code as written, and the unit tests
# compile four times faster than with -O2, which more than pays for the
# slower runs.
step "sanitizer build ($asan)"
cmake -S "$root" -B "$asan" -G Ninja -DQUORVIK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$asan" -j "$jobs"

step "test suite under the sanitizers"
ctest --test-dir "$asan" --output-on-failure -j "$jobs"

step "$images random images under the sanitizers"
[ -f "$ref/CMakeCache.txt" ] || cmake -S "$root" -B "$ref" -G Ninja >/dev/null
cmake --build "$ref" -j "$jobs" --target quorvik
# In two halves side by side, one per core.
half=$((images / 2))
sh "$root/tests/random/run_batch.sh" "$asan/quorvik" "$asan/tests/random/randprog" "$half" 1 "$ref/quorvik" &
first=$!
sh "$root/tests/random/run_batch.sh" "$asan/quorvik" "$asan/tests/random/randprog" $((images - half)) \
    $((half + 1)) "$ref/quorvik" &
second=$!
batch=0
wait $first || batch=1
wait $second || batch=1
[ $batch -eq 0 ]

step "fuzzing, ${fuzz_seconds}s in all"
sh "$root/tests/fuzz/fuzz.sh" "$fuzz_seconds"

step "the library's thread test under ThreadSanitizer"
tsan=${QUORVIK_TSAN_BUILD:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DQUORVIK_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tsan" -j "$jobs" --target api_threads
TSAN_OPTIONS=exitcode=86:halt_on_error=1 ctest --test-dir "$tsan" -R '^api[.]threads$' --output-on-failure

step "reliability checks passed"
