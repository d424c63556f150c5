// The program as a user runs it: the real executable, its standard output and exit status.
#include "program.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace program;

// The whole number is the one capturing group and the inner groups are (?:...), so match[1],
// match[2] and match[3] are a line's numbers in order. An exponent must carry its sign, as in
// 1.23457e+06.
const std::string number = R"((-?(?:nan|inf|[0-9]+(?:\.[0-9]+)?(?:e[-+][0-9]+)?)))";

TEST(Program, PrintsTwelveLinesOfTheReportAndExitsZero) {
    const outcome o = run(quoted(GAS_EXE));
    ASSERT_EQ(o.status, 0);
    // back() on an empty string is undefined, so an empty report has to end the test here.
    ASSERT_FALSE(o.out.empty());
    EXPECT_NE(o.out.back(), '\n'); // the last line has no line end

    const std::vector<std::string> report = lines(o.out);
    // Ten blocks, the summary and the collisions make twelve; the fixed indices up to report[11]
    // below rely on it.
    ASSERT_EQ(report.size(), 12u) << o.out;
    for (const std::string& line : report) {
        EXPECT_FALSE(haslineend(line)) << "a line end other than this platform's: " << line;
    }
    const std::regex block("P1 " + number + " - P2 " + number + " = " + number);
    const std::regex summary("experiment P=" + number + " - formula P=" + number + " = " + number);
    const std::regex collisions("srednee stolknovenie " + number);

    std::smatch match;
    std::string formula; // the kinetic energy is conserved: the same on every block
    for (int b = 0; b < 10; ++b) {
        ASSERT_TRUE(std::regex_match(report[b], match, block)) << report[b];
        if (b == 0) {
            formula = match[2];
        }
        // Compared as printed text, so even a change in the last digit shown fails.
        EXPECT_EQ(match[2], formula) << report[b];
        const double p1 = std::stod(match[1]), p2 = std::stod(match[2]);
        // All three numbers are rounded to six significant digits before they are read back, so
        // the difference can be off by a little. For P1 1.5 the tolerance is 1.5e-5, while
        // rounding moves P1 itself by at most 5e-6.
        EXPECT_NEAR(std::stod(match[3]), p1 - p2, 1e-5 * p1) << report[b];
        EXPECT_GT(p1, p2) << "hard spheres push harder than an ideal gas: " << report[b];
    }
    ASSERT_TRUE(std::regex_match(report[10], match, summary)) << report[10];
    EXPECT_EQ(match[2], formula);
    ASSERT_TRUE(std::regex_match(report[11], match, collisions)) << report[11];
    const double perstep = std::stod(match[1]);
    EXPECT_GT(perstep, 10); // a few dozen collisions per step
    EXPECT_LT(perstep, 200);
}

TEST(Program, AReportThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device like /dev/full that refuses every write";
#endif
    // The stream converts to false when the device can't be opened, as on systems without it.
    if (!std::ifstream("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system to refuse the report";
    }
    const std::string err = testing::TempDir() + "gas_full_err.txt";
    // The shell sends standard output to the device, so only the exit status and the caught
    // standard error can be checked.
    const outcome o = run(quoted(GAS_EXE) + " >/dev/full 2>" + quoted(err));
    EXPECT_EQ(o.status, 1);
    const std::vector<std::string> message = lines(slurp(err));
    ASSERT_EQ(message.size(), 1u);
    EXPECT_NE(message[0].find("cannot write the report"), std::string::npos) << message[0];
    // The system's own text for ENOSPC, the error /dev/full gives to every write.
    EXPECT_NE(message[0].find("No space left on device"), std::string::npos) << message[0];
}

TEST(Program, NoMemoryForTheParticlesIsReportedNotAborted) {
    const std::string err = testing::TempDir() + "gas_nomem_err.txt";
    const outcome o = run(quoted(GAS_NOMEM_EXE) + " 2>" + quoted(err));
    // An uncaught std::bad_alloc would end in std::terminate and an abort, not in this ordinary
    // exit status.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    const std::vector<std::string> message = lines(slurp(err));
    ASSERT_EQ(message.size(), 1u);
    EXPECT_NE(message[0].find("cannot allocate"), std::string::npos) << message[0];
}

} // namespace
