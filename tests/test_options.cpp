// The parser itself, on argument vectors no shell test can pass everywhere or that would
// flood a terminal.
#include "options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Refused {
    const char* option;
    const char* value;
    const char* message; // the whole usage error
};

// A value with a line break or another control character in it is refused in one line that
// shows the characters as escapes (found by the fuzzer: the message used to carry the break).
TEST(Options, AValueWithControlCharactersIsRefusedInOneLine) {
    const Refused cases[] = {
        {"--particles", "\n", "--particles \\n: must be a whole number from 1 to 2147483647"},
        {"--radius", "1\n2", "--radius 1\\n2: must be a finite number greater than 0"},
        {"--format", "a\tb\x01\x7f\r", "--format a\\tb\\x01\\x7f\\x0d: must be text, csv or json"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        const char* argv[] = {"gas", c.option, c.value};
        try {
            parseoptions(3, argv);
            ADD_FAILURE() << "accepted";
        } catch (const usageerror& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A hang the command-line fuzz target reports (its input is in the corpus, where the fuzz
// step's timeout guards the time): a sweep of 100 000 step lengths, each too long, has as many
// different warnings, and each new one used to be looked for in the whole list so far, which
// took the parser 18 s. Each distinct warning comes once, in the order of the values.
TEST(Options, ASweepWarnsOnceForEachDistinctWarning) {
    const char* repeats[] = {"gas", "sweep", "--over", "dt", "--values", "0.5,0.5,0.6,0.5,0.001"};
    const options few = parseoptions(6, repeats);
    ASSERT_EQ(few.warnings.size(), 2u);
    EXPECT_EQ(few.warnings[0].rfind("--dt 0.5: ", 0), 0u) << few.warnings[0];
    EXPECT_EQ(few.warnings[1].rfind("--dt 0.6: ", 0), 0u) << few.warnings[1];

    const char* many[] = {"gas", "sweep", "--over", "dt", "--range", "1", "2", "100000"};
    const options o = parseoptions(8, many);
    ASSERT_EQ(o.warnings.size(), 100000u);
    EXPECT_EQ(o.warnings.front().rfind("--dt 1: ", 0), 0u) << o.warnings.front();
    EXPECT_EQ(o.warnings.back().rfind("--dt 2: ", 0), 0u) << o.warnings.back();
}

// Found by the command-line fuzz target: the values of a range were FROM + (TO - FROM) * i /
// (COUNT - 1), whose product left the doubles on the way to 1e308, so a sweep was given
// infinite step lengths. They lie between the ends now, in order, and reach both.
TEST(Options, ARangeToTheLargestValuesStaysFinite) {
    const char* argv[] = {"gas", "sweep", "--over", "dt", "--range", "2147483647", "1e308", "10"};
    const std::vector<double> values = parseoptions(8, argv).sweep.values;
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values.front(), 2147483647.0);
    EXPECT_EQ(values.back(), 1e308);
    for (std::size_t k = 1; k < values.size(); ++k) {
        EXPECT_TRUE(std::isfinite(values[k]) && values[k] > values[k - 1]) << values[k];
    }
}

} // namespace
