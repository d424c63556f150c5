// The parser itself, on argument vectors no shell test can pass everywhere.
#include "options.hpp"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
