// The parser itself, on argument vectors no shell test can pass everywhere or that would
// flood a terminal.
#include "commandline.hpp"
#include "options.hpp"
#include "parameters.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

// Found by the command-line fuzz target: from a FROM far larger than TO, TO - FROM rounds to
// -FROM, and the last value of the range came out 0 (a sweep's last run with a step of 0).
// Every value lies between the two ends, the last one TO.
TEST(Options, ARangeEndsAtItsEndsHoweverFarApart) {
    const char* ranges[][3] = {
        {"dt", "8e30", "1024"}, {"speed", "1e100", "1e-100"}, {"dt", "1e-100", "1e100"}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::string(r[0]) + " " + r[1] + " " + r[2]);
        const char* argv[] = {"gas", "sweep", "--over", r[0], "--range", r[1], r[2], "8"};
        const options o = parseoptions(8, argv);
        const double from = std::stod(r[1]), to = std::stod(r[2]);
        ASSERT_EQ(o.sweep.values.size(), 8u);
        EXPECT_EQ(o.sweep.values.front(), from);
        EXPECT_EQ(o.sweep.values.back(), to);
        for (const double x : o.sweep.values) {
            EXPECT_TRUE(x >= std::min(from, to) && x <= std::max(from, to)) << x;
        }
    }
}

// Every refusal of the shape of a command line in the program's one style: the option, its
// values where it has them, what is allowed, and where to read on; a mistyped name is answered
// with the nearest known one.
TEST(Options, EveryRefusalNamesTheOptionWhatIsAllowedAndTheHelp) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--radios", "1"}, "--radios: must be an option of gas; did you mean --radius?"},
        {{"--partcles", "5"}, "--partcles: must be an option of gas; did you mean --particles?"},
        {{"--part", "5"}, "--part: must be an option of gas; did you mean --particles?"},
        {{"swep"}, "swep: must be an option of gas; did you mean sweep?"},
        {{"--frobnicate"}, "--frobnicate: must be an option of gas"},
        {{"--", "x"}, "--: must be an option of gas"},
        {{"--box", "10", "10"}, "--box 10 10: must be given 3 values, EDGE EDGE EDGE"},
        {{"--box", "10", "10", "--seed", "1"},
         "--box 10 10: must be given 3 values, EDGE EDGE EDGE"},
        {{"--seed"}, "--seed: must be given a value, S"},
        {{"--blocks", "3", "--blocks", "4"}, "--blocks: must be given once"},
        {{"-o", "a", "--output", "b"}, "-o: must be given once"},
        {{"--exact=1"}, "--exact 1: must be given without a value: it is a switch"},
        {{"--radius", "nan"}, "--radius nan: must be a number from 1e-100 to 1e+100"},
        {{"--format", "jsn"}, "--format jsn: must be text, csv or json; did you mean json?"},
    };
    const Case sweeps[] = {
        {{"--value", "1"}, "--value: must be an option of gas sweep; did you mean --values?"},
        {{"--range", "1", "2"}, "--range 1 2: must be given 3 values, FROM TO COUNT"},
        {{"--values", "0.1,,0.2"},
         "--values 0.1,,0.2: must be values separated by single commas, none empty"},
        {{"--values", "0.1,"}, "--values 0.1,: must be values separated by single commas"},
        {{"--values", ",0.1"}, "--values ,0.1: must be values separated by single commas"},
        {{"--values", "1", "--values", "2"}, "--values: must be given once"},
        // the checks after the shape: a sweep's options are those of a run as well
        {{"--values", "0.1", "--checkpoint-every", "2"},
         "--checkpoint-every 2: must be given with --checkpoint FILE"},
        {{"--values", "0.1", "--particles", "0"}, "--particles 0: must be a whole number"},
        {{"--values", "0.1", "--format", "xml"}, "--format xml: must be text, csv or json"},
        {{"--values", "0.1", "-o", "a", "--checkpoint", "a"},
         "--checkpoint a: must be another file than that of -o"},
        {{"--values", "9"}, "--values 9: --box 10: must be larger than a sphere diameter"},
    };
    const auto check = [](std::vector<const char*> argv, const std::string& message,
                          const std::string& help) {
        std::string line;
        for (const char* a : argv) {
            line += std::string(" ") + a;
        }
        SCOPED_TRACE(line);
        argv.insert(argv.begin(), "gas");
        const std::string refused = refusal(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(refused.rfind(message, 0), 0u) << refused;
        EXPECT_EQ(refused.substr(refused.size() - help.size()), help) << refused;
    };
    for (const Case& c : cases) {
        check(c.args, c.message, "(see gas --help)");
    }
    for (const Case& c : sweeps) {
        std::vector<const char*> argv = {"sweep", "--over", "radius"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        check(argv, c.message, "(see gas sweep --help)");
    }
    check({"--over", "radius"}, "--over: must be given after sweep", "(see gas sweep --help)");
    check({"sweep", "--values", "1"}, "sweep: must be given the parameter to run over, --over P",
          "(see gas sweep --help)");
    check({"sweep", "--over", "radiu", "--values", "1"},
          "--over radiu: must be particles, radius, speed or dt; did you mean radius?",
          "(see gas sweep --help)");
    check({"sweep", "--over", "mass", "--values", "1"},
          "--over mass: must be particles, radius, speed or dt", "(see gas sweep --help)");
}

#ifndef _WIN32
// An output named by a link (or a chain of links) to a file not there yet is made where the
// chain ends: another output named by that end, or by the end's FILE.part, is refused here,
// where before the two met only in the run ("another program is writing", exit status 1) or
// not at all (the renames at the end lost one file).
TEST(Options, AnOutputNamedThroughALinkMeetsNoOtherWhereTheLinkEnds) {
    const scratch folder("gas_options_");
    const auto at = [&folder](const char* name) { return (folder.path / name).string(); };
    std::filesystem::create_symlink("end.csv", at("link"));
    std::filesystem::create_symlink("link", at("chain"));
    const std::string link = at("link"), chain = at("chain"), end = at("end.csv"),
                      endpart = at("end.csv.part");
    const struct {
        std::vector<const char*> args;
        std::string refused; // how the line begins
    } cases[] = {
        {{"-o", link.c_str(), "--histogram", end.c_str()},
         "--histogram " + end + ": must be another file than that of -o"},
        {{"-o", chain.c_str(), "--histogram", end.c_str()},
         "--histogram " + end + ": must be another file than that of -o"},
        {{"-o", link.c_str(), "--trajectory", chain.c_str()},
         "--trajectory " + chain + ": must be another file than that of -o"},
        {{"-o", chain.c_str(), "--histogram", endpart.c_str()},
         "--histogram " + endpart + ": must be another file than " + endpart + ", where -o"},
        {{"-o", endpart.c_str(), "--checkpoint", chain.c_str()},
         "--checkpoint " + chain + ": must be another name: it is written as " + endpart},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"gas"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string refused = refusal(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(refused.rfind(c.refused, 0), 0u) << refused;
    }
    EXPECT_FALSE(std::filesystem::exists(end));
    // a sweep's report through a link into its checkpoint folder, onto a run's checkpoint
    std::filesystem::create_symlink("d/run-1", at("torun"));
    const std::string torun = at("torun"), d = at("d");
    const char* sweep[] = {"gas", "sweep",        "--over",  "speed", "--values",
                           "1,2", "--checkpoint", d.c_str(), "-o",    torun.c_str()};
    const std::string refused = refusal(10, sweep);
    EXPECT_EQ(refused.rfind("-o " + torun + ": must be another file than those of --checkpoint", 0),
              0u)
        << refused;
}
#endif

// The fuzzer's dictionary holds every name of an option, and no name that is none.
TEST(Options, TheFuzzDictionaryHoldsTheOptionsOfTheTable) {
    std::ifstream dict(GAS_OPTIONS_DICT);
    ASSERT_TRUE(dict) << GAS_OPTIONS_DICT;
    std::set<std::string> words;
    for (std::string line; std::getline(dict, line);) {
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
            words.insert(line.substr(1, line.size() - 2));
        }
    }
    const std::vector<std::string> names = optionnames();
    for (const std::string& name : names) {
        EXPECT_EQ(words.count(name), 1u) << name << " is not in the dictionary";
    }
    const std::set<std::string> known(names.begin(), names.end());
    for (const std::string& word : words) {
        if (word.size() > 2 && word.front() == '-' && word != "--") {
            EXPECT_EQ(known.count(word), 1u) << word << " is in the dictionary but no option";
        }
    }
}

// Exact mode has no step to pass over spheres, but a step it cannot resolve: where a sphere or
// the piston moves 2^52 radii in one, the rounding of the step's time moves it farther than a
// radius, and the step holds more events than a run can wait for. Such a step is warned about
// in both modes, with the words of each (before, exact mode said nothing and ran on forever); a
// step that is only long for the time step is no warning in exact mode.
TEST(Options, AStepNeitherModeResolvesIsWarnedAboutInBoth) {
    const struct {
        const char* args;
        const char* warning; // how it begins, or "" for none
    } cases[] = {
        {"--dt 1e100",
         "--dt 1e+100: a typical sphere moves 1e+101 in one step, more than its radius"},
        {"--exact --dt 1e100",
         "--dt 1e+100: a typical sphere moves 1e+101 in one step, more than 2^52 times its radius"},
        {"--exact --speed 1e100",
         "--dt 0.01: a typical sphere moves 1e+98 in one step, more than 2^52 times its radius"},
        {"--piston 50:1e-90", "--piston: the piston moves 5e+89 in one step, more than a sphere's"},
        {"--exact --piston 50:1e-90",
         "--piston: the piston moves 5e+89 in one step, more than 2^52 times a sphere's radius"},
        {"--exact --dt 0.1 --piston 50:100", ""},
        {"--exact --dt 1e14", ""},
        {"--exact --dt 1e15",
         "--dt 1e+15: a typical sphere moves 1e+16 in one step, more than 2^52"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const options o = parsedwords(c.args);
        if (*c.warning == '\0') {
            EXPECT_TRUE(o.warnings.empty()) << o.warnings.front();
            continue;
        }
        ASSERT_EQ(o.warnings.size(), 1u);
        EXPECT_EQ(o.warnings[0].rfind(c.warning, 0), 0u) << o.warnings[0];
    }
}

// The cautions the command line and the page both give: which settings call for one, about
// which parameter, with what measure against what limit.
TEST(Cautions, EachSettingThatMeansLittleNamesItsParameterAndMeasure) {
    struct row {
        const char* name;
        double radius, dt;
        bool exact;
        std::vector<std::string> about;
        double first; // the first caution's measure
    };
    const row rows[] = {
        {"the fixed run", 0.39, 0.01, false, {}, 0},
        {"spheres beyond the fluid", 1.5, 0.01, false, {"radius"}, 2.827433388},
        {"a step longer than a radius", 0.39, 0.05, false, {"dt"}, 0.5},
        {"both", 1.5, 0.2, false, {"radius", "dt"}, 2.827433388},
        {"both in exact mode", 1.5, 0.2, true, {}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        settings s;
        s.radius = r.radius;
        s.dt = r.dt;
        s.exact = r.exact;
        const std::vector<caution> found = cautions(s);
        ASSERT_EQ(found.size(), r.about.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].about->name, r.about[i]);
            EXPECT_GT(found[i].measure, found[i].limit);
        }
        if (!found.empty()) {
            EXPECT_NEAR(found[0].measure, r.first, 1e-9);
        }
    }
    settings s;
    s.dt = 0.05;
    EXPECT_EQ(commandwarning(cautions(s).front(), s),
              "--dt 0.05: a typical sphere moves 0.5 in one step, more than its radius 0.39; the "
              "result is then an artefact of the step");
}

} // namespace
