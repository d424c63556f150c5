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
    const char* shown; // how the one line of the usage error shows the value
};

// The one line of the usage error for argv, or "accepted".
std::string refusal(int argc, const char* const argv[]) {
    try {
        parseoptions(argc, argv);
    } catch (const usageerror& e) {
        return e.what();
    }
    return "accepted";
}

// A value with a line break or another control character in it is refused in one line that
// shows the characters as escapes (found by the fuzzer: the message used to carry the break).
TEST(Options, AValueWithControlCharactersIsRefusedInOneLine) {
    const Refused cases[] = {
        {"--particles", "\n", "\\n"},
        {"--radius", "1\n2", "1\\n2"},
        {"--format", "a\tb\x01\x7f\r", "a\\tb\\x01\\x7f\\x0d"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.shown);
        const char* argv[] = {"gas", c.option, c.value};
        const std::string message = refusal(3, argv);
        EXPECT_EQ(message.rfind(std::string(c.option) + " " + c.shown + ": must be ", 0), 0u)
            << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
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

// Found by the command-line fuzz target: the values of a range were computed from ends up to
// the largest doubles, and on the way to 1e308 the product (TO - FROM) * i overflowed, so a
// sweep was given infinite step lengths. The values themselves are now bounded, and such a
// range is refused.
TEST(Options, ARangeBeyondTheBoundsIsRefused) {
    const char* argv[] = {"gas", "sweep", "--over", "dt", "--range", "2147483647", "1e308", "10"};
    const std::string message = refusal(8, argv);
    EXPECT_EQ(message.rfind("--range 1e308: must be ", 0), 0u) << message;
}

} // namespace
