#!/usr/bin/env bash
# CI hardening, after the normal tests: format, warnings as errors, clang-tidy, the test suite
# and a whole run under ASan + UBSan, and a whole run under valgrind memcheck. Any finding
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# What the tests need (.ci/run has installed it already; this script also runs on its own).
sh .ci/deps.sh tests
missing=()
for pkg in clang-format-14 clang-tidy-14 valgrind; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# Each step's heading, and after it how long the step before it took: where the time goes.
previous=""
began=$SECONDS
step() {
    if [ -n "$previous" ]; then
        printf '== %s: %d s\n' "$previous" $((SECONDS - began))
    fi
    previous=$*
    began=$SECONDS
    if [ $# -gt 0 ]; then
        printf '\n== %s\n' "$*"
    fi
}

step "clang-format: every tracked source as .clang-format lays it out"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-14 --dry-run --Werror

# GCC warns falsely under the sanitizers (-Wmaybe-uninitialized in std::regex, for one), so
# warnings are errors in this optimised build and not in the sanitizer build. The build is
# build-werror/, or the folder GAS_WERROR_BUILD names: .ci/run has its tests built so, and
# names that folder, so that the same sources are not compiled twice the same way.
werror=${GAS_WERROR_BUILD:-build-werror}
step "optimised build, warnings as errors ($werror)"
cmake -S . -B "$werror" -G Ninja -DGAS_WERROR=ON >/dev/null
cmake --build "$werror"

step "clang-tidy over every translation unit of that build"
run-clang-tidy-14 -quiet -p "$werror"

step "test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

# One whole run of the program: any sanitizer or memcheck report (leaks included) ends it with a
# failure and goes to standard error, which a clean run leaves empty. A whole report has 11 line
# ends: ten block lines and the summary; the collision line has none.
run_clean() {
    local name=$1
    shift
    local out err
    out=$(mktemp)
    err=$(mktemp)
    if ! "$@" >"$out" 2>"$err" || [ -s "$err" ] || [ "$(wc -l <"$out")" -ne 11 ]; then
        echo "$name: the run failed or reported something" >&2
        cat "$err" >&2
        exit 1
    fi
    tail -n 2 "$out"
    echo
    rm -f "$out" "$err"
}

step "one whole run of gas under the sanitizers, with leak detection"
ASAN_OPTIONS=detect_leaks=1 run_clean "sanitizers" ./build-sanitize/gas

step "one whole run of gas under valgrind memcheck"
run_clean "memcheck" valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all "./$werror/gas"

# The gas's threads share its arrays within a step: any data race ThreadSanitizer sees among
# them ends the run. The tests that step gases on several threads, and one threaded run.
step "threaded tests and a threaded run under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAS_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build-tsan --target gas_tests gas
export TSAN_OPTIONS=halt_on_error=1
# The tests in four processes at once, GoogleTest's shards (each test in exactly one of them),
# so that they take about as long as the longest test rather than as all of them one after
# the other; each shard's output is shown once all are done.
shards=4
logs=$(mktemp -d)
running=()
for shard in $(seq 0 $((shards - 1))); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard ./build-tsan/tests/gas_tests \
        --gtest_filter='Threads.*:Workers.*:CellGrid.RunningGasAllocatesNothing' \
        >"$logs/$shard" 2>&1 &
    running+=($!)
done
failed=0
for pid in "${running[@]}"; do
    wait "$pid" || failed=1
done
cat "$logs"/*
rm -rf "$logs"
[ "$failed" -eq 0 ] || { echo "ThreadSanitizer: a threaded test failed" >&2; exit 1; }
./build-tsan/gas --seed 3 --particles 30000 --box 23 23 230 --blocks 1 --steps 20 --threads 4 \
    --format csv
step # the time of the last step
