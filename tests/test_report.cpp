#include "report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace {

// Counts the flushes that reach the buffer.
struct flushcount : std::stringbuf {
    int syncs = 0;
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(Report, LinesHaveTheirExactTextAndFlushAtEachLineEnd) {
    flushcount buf;
    std::ostream out(&buf);
    blockline(out, 1.5, 0.25);
    EXPECT_EQ(buf.syncs, 1);
    summaryline(out, 2, 0.5);
    EXPECT_EQ(buf.syncs, 2);
    collisionline(out, 61.25);
    EXPECT_EQ(buf.syncs, 2); // the last line goes out with the program's final flush
    EXPECT_EQ(buf.str(), "P1 1.5 - P2 0.25 = 1.25\n"
                         "experiment P=2 - formula P=0.5 = 1.5\n"
                         "srednee stolknovenie 61.25");
}

TEST(Report, BlockWithoutWallHitsShowsMinusP2AsDifference) {
    std::ostringstream out;
    blockline(out, 0, 2.0 / 3.0 * 1000 / 10000);
    EXPECT_EQ(out.str(), "P1 0 - P2 0.0666667 = -0.0666667\n");
}

struct FormatCase {
    double value;
    const char* text;
};

// The sign of a NaN is the C runtime's to write. glibc shows it; the MinGW-w64 runtime that
// formats numbers in the Windows build never does. Both write at least two exponent digits
// (msvcrt's own printf would write three, 1e-005, but libstdc++ does not use it there).
#ifdef _WIN32
constexpr const char* negativenan = "nan";
#else
constexpr const char* negativenan = "-nan";
#endif

TEST(Report, NumbersHaveSixSignificantDigits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FormatCase cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {123456, "123456"},
        {1234567, "1.23457e+06"},
        {999999.7, "1e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {2.5e-05, "2.5e-05"},
        {-3.25, "-3.25"},
        {1e100, "1e+100"},
        {-2.5e-300, "-2.5e-300"},
        {nan, "nan"},
        {std::copysign(nan, -1.0), negativenan}, // 0 / 0 on x86 gives this one
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        collisionline(out, c.value);
        EXPECT_EQ(out.str(), std::string("srednee stolknovenie ") + c.text) << c.text;
    }
}

TEST(Report, NaNBlockShowsNaNInAllThreePlaces) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::ostringstream out;
    blockline(out, nan, nan);
    EXPECT_EQ(out.str(), "P1 nan - P2 nan = nan\n");
}

} // namespace
