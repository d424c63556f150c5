// Every input of the committed fuzz corpus, the minimised findings among them, through the
// fuzz targets' checks in this build: the ordinary suite keeps every case the fuzzers found.
#include "checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* name; // its corpus is fuzz/corpus/<name>
    std::string (*check)(const std::uint8_t*, std::size_t);
};

TEST(FuzzCorpus, EveryCommittedInputPassesItsCheck) {
    const Target targets[] = {
        {"checkpoint", checkpointcheck},
        {"options", optionscheck},
        {"report", reportcheck},
        {"search", searchcheck},
    };
    for (const Target& t : targets) {
        int inputs = 0;
        for (const auto& file :
             std::filesystem::directory_iterator(std::filesystem::path(GAS_FUZZ_CORPUS) / t.name)) {
            SCOPED_TRACE(file.path().string());
            std::ifstream in(file.path(), std::ios::binary);
            const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
            EXPECT_EQ(t.check(data.data(), data.size()), "");
            ++inputs;
        }
        EXPECT_GT(inputs, 0) << "no corpus for " << t.name;
    }
}

} // namespace
