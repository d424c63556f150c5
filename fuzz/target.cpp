// The libFuzzer entry point of one fuzz target; the build names its check in GAS_FUZZ_CHECK.
// A check that reports anything is a finding: the report goes to standard error and the
// process aborts, so that libFuzzer keeps the input.
#include "checks.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string wrong = GAS_FUZZ_CHECK(data, size);
    if (!wrong.empty()) {
        std::fprintf(stderr, "finding: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
