#!/usr/bin/env bash
# CI, the fuzzers: install clang 14 and its sanitizer and libFuzzer runtimes, build the fuzz
# targets under AddressSanitizer and UndefinedBehaviorSanitizer, and run every target for a
# minute, all at once, from the committed corpus. Any finding fails the run; the fuzzer's
# report names the input it wrote to build-fuzz/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

sh .ci/deps.sh fuzz
cmake --preset fuzz -DGAS_FUZZ_SECONDS="${GAS_FUZZ_SECONDS:-60}" >/dev/null
cmake --build --preset fuzz
status=0
ctest --preset fuzz || status=$?
# what each target did: executions, edges covered, corpus
grep -E '^([0-9]+/[0-9]+ Testing: |#[0-9]+[[:space:]]+DONE|Done [0-9]+ runs)' build-fuzz/Testing/Temporary/LastTest.log || true
exit "$status"
