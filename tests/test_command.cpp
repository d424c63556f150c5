// The command line as a user meets it: the real executable with options, its reports, files
// and errors; and what its data files hold against the gas run here in the test.
#include "bistabil.hpp"
#include "experiment.hpp"
#include "program.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace program;

struct result {
    std::string out; // standard output
    std::string err; // standard error
    int status = -1;
};

// gas with these arguments, standard error caught in a file of this test's own: ctest runs
// the tests in processes of their own, side by side.
result gas(const std::string& args) {
    static int calls = 0;
    const std::string err = testing::TempDir() + "gas_err_" +
                            testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                            std::to_string(++calls);
    const outcome o = run(quoted(GAS_EXE) + " " + args + " 2>" + quoted(err));
    result r{o.out, slurp(err), o.status};
    std::remove(err.c_str());
    return r;
}

std::string temp(const std::string& name) {
    return testing::TempDir() + name;
}

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, by);) {
        fields.push_back(f);
    }
    return fields;
}

// ---------------------------------------------------------------- bad command lines

struct Refused {
    const char* args;
    const char* says; // the stderr line holds this: the option and its value
    int status;
};

TEST(CommandLine, RefusesABadValueWithOneLineAndNothingElse) {
    const Refused cases[] = {
        {"--particles 10x", "--particles 10x: must be a whole number", 2},
        {"--particles 2.5", "--particles 2.5: must be a whole number", 2},
        {"--particles 0", "--particles 0: must be a whole number from 1", 2},
        {"--particles 4294967296", "--particles 4294967296", 2},
        {"--particles \"\"", "--particles \"\": must be a whole number", 2},
        {"--radius nan", "--radius nan: must be a number from 1e-100 to 1e+100", 2},
        {"--radius inf", "--radius inf: must be a number", 2},
        {"--radius \"\"", "--radius \"\"", 2},
        {"--radius -0.1", "--radius -0.1", 2},
        {"--radius 0", "--radius 0", 2},
        {"--radius 6", "--box 10: must be larger than a sphere diameter 2R = 12", 2},
        {"--dt 0", "--dt 0", 2},
        {"--dt 1e400", "--dt 1e400", 2},
        {"--dt 0.01x", "--dt 0.01x", 2},
        {"--dt 0x10", "--dt 0x10", 2},
        {"--speed -3", "--speed -3", 2},
        {"--speed 1e160", "--speed 1e160: must be a number from 1e-100 to 1e+100", 2},
        {"--seed -1", "--seed -1: must be a whole number from 0 to 4294967295", 2},
        {"--seed 4294967296", "--seed 4294967296", 2},
        {"--seed", "--seed", 2},
        {"--box 10 10", "--box", 2},
        {"--box 0.5 10 100", "--box 0.5: must be larger than a sphere diameter", 2},
        {"--blocks 0", "--blocks 0", 2},
        {"--steps -5", "--steps -5", 2},
        {"--settle -1", "--settle -1", 2},
        {"--blocks 2147483647 --settle 5 -o no/such/folder/r.txt",
         "--settle 5: must be at most 0 with --blocks 2147483647, 2147483647 blocks in all", 2},
        {"--trajectory t.xyz --every 0", "--every 0", 2},
        {"--every 5", "--every 5: must be given with --trajectory", 2},
        {"--format xml", "--format xml: must be text, csv or json", 2},
        {"--frobnicate", "--frobnicate", 2},
        {"-seed 1", "gas: -seed: must be an option of gas; did you mean --seed?", 2},
        {"--seed=", "--seed \"\": must be a whole number from 0", 2},
        {"--trajectory=", "--trajectory \"\": must be a file name", 2},
        {"sweep --over= --values 1", "--over \"\": must be particles, radius, speed or dt", 2},
        {"-o \"\"", "-o \"\": must be a file name", 2},
        {"-o r.txt --trajectory r.txt", "--trajectory r.txt: must be another file than that of -o",
         2},
        {"--trajectory t.txt --histogram t.txt", "--histogram t.txt: must be another file", 2},
        {"-o r.txt --trajectory ./r.txt", "--trajectory ./r.txt: must be another file", 2},
        {"-o no/../r.txt --histogram r.txt", "--histogram r.txt: must be another file", 2},
        // one written aside into the other's name: the renames at the end lost a file
        {"-o r.csv.part --histogram r.csv",
         "--histogram r.csv: must be another name: it is written as r.csv.part", 2},
        {"--trajectory t.xyz --checkpoint ./t.xyz.part",
         "--checkpoint ./t.xyz.part: must be another file than t.xyz.part, where --trajectory", 2},
        {"sweep --over mass --values 1", "--over mass: must be particles, radius, speed or dt", 2},
        {"sweep --over radius", "--values", 2},
        {"sweep --over particles --values 10,10.5", "--values 10.5", 2},
        {"sweep --over radius --values 0.1,7", "--values 7: --box 10", 2},
        {"sweep --over dt --values 0.1 --trajectory t.xyz", "--trajectory t.xyz", 2},
        {"sweep --over speed --values 1 --checkpoint d -o d/run-3",
         "-o d/run-3: must be another file than those of --checkpoint d", 2},
        {"sweep --over speed --values 1 --checkpoint d -o d/sweep.part",
         "-o d/sweep.part: must be another file than those of --checkpoint d", 2},
        {"--trajectory no/such/folder/t.xyz", "cannot create no/such/folder/t.xyz", 1},
        {"-o no/such/folder/r.txt", "cannot create no/such/folder/r.txt", 1},
        {"--histogram no/such/folder/h.csv", "cannot create no/such/folder/h.csv", 1},
        {"--particles 2147483647 --box 1e4 1e4 1e4", "cannot allocate memory for the particles", 1},
        {"--threads 0", "--threads 0: must be a whole number from 1 to 1024", 2},
        {"--threads 4x", "--threads 4x: must be a whole number from 1 to 1024", 2},
        {"--exact --box 5 5 5", "the gas is too dense for a start without overlaps", 2},
        {"--start lattice --exact --particles 30000",
         "30000 spheres of radius 0.39 do not fit on a face-centred cubic lattice", 2},
        {"--start grid", "--start grid: must be random or lattice", 2},
        {"--piston 0.7:10", "--piston 0.7: must be above a sphere diameter 2R = 0.78", 2},
        {"--piston 60", "--piston 60: must be Z:T points", 2},
        {"--piston 60:10,50:10", "--piston 60:10,50:10: must be Z:T points", 2},
        {"--piston 60:nan", "--piston 60:nan", 2},
        {"--piston 60:10,", "--piston 60:10,", 2},
        {"--exact --piston 9:10", "--piston 9: must be at most where 2000 spheres fill 49.4 %", 2},
        {"--wall-temperature 0", "--wall-temperature 0: must be kT[:T] points", 2},
        {"--wall-temperature 1:5,2:5", "--wall-temperature 1:5,2:5", 2},
        {"--thermal-walls all", "--thermal-walls all: must be given with --wall-temperature", 2},
        {"--wall-temperature 1 --thermal-walls z2", "--thermal-walls z2: must be walls among", 2},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = gas(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_EQ(err[0].rfind("gas: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }
}

// A file may be named with a line break in it; the line that names it stays one line, the
// break shown as an escape, as in a refused value.
TEST(CommandLine, AFileNamedWithALineBreakIsNamedInOneLine) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows command interpreter cannot pass a line break in an argument";
#else
    const Refused cases[] = {
        {"--blocks 1 --steps 1 -o \"no/such\nr.csv\"", "cannot create no/such\\nr.csv", 1},
        {"resume \"no/such\nc.ckpt\"", "no/such\\nc.ckpt: cannot be read", 1},
        {"sweep --over speed --values 1 --blocks 1 --steps 1 --checkpoint \"no/such\nd\"",
         "cannot create the folder no/such\\nd", 1},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = gas(c.args);
        EXPECT_EQ(r.status, c.status);
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }
#endif
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const result help = gas("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--seed", "--particles", "--radius", "--box", "--speed", "--dt", "--blocks", "--steps",
          "--settle", "--exact", "--format", "--trajectory", "--every", "--output", "--piston",
          "--wall-temperature", "--thermal-walls", "sweep"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const result version = gas("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("gas [0-9]+\\.[0-9]+\\.[0-9]+\\s*")))
        << version.out;
}

// The sweep's help names it as it is called and lists every option a sweep takes, its own and
// those of a run; --version answers after sweep as before it.
TEST(CommandLine, TheSweepsHelpIsWholeAndItsVersionAnswers) {
    const result help = gas("sweep --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("Usage: gas sweep"), std::string::npos) << help.out;
    for (const char* option : {"--seed", "--particles", "--radius", "--box", "--speed", "--dt",
                               "--exact", "--blocks", "--steps", "--settle", "--format", "--output",
                               "--over", "--values", "--range", "--threads", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.out.find("--trajectory"), std::string::npos) << "refused in a sweep";
    const std::string version = gas("--version").out;
    for (const char* args : {"sweep --version", "sweep --over radius --version"}) {
        SCOPED_TRACE(args);
        const result r = gas(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, version);
    }
}

TEST(CommandLine, ARunThatCannotStartLeavesTheReportFileAlone) {
    const std::string file = temp("gas_kept.txt");
    std::ofstream(file, std::ios::binary) << "an older report\n"; // read back as written
    const result r = gas("--seed 1 -o " + quoted(file) + " --trajectory no/such/folder/t.xyz");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(file), "an older report\n");
}

TEST(CommandLine, SpheresTooManyForAFluidRunButAreWarnedAbout) {
    const result r = gas("--seed 1 --radius 1.5 --blocks 1 --steps 5 --format json");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: --radius 1.5: 2000 spheres would fill 282.743 % of the box"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(nlohmann::json::parse(r.out).at("theory").at("P1").is_null());
}

TEST(CommandLine, ALongStepRunsButIsWarnedAbout) {
    const result r = gas("--seed 1 --dt 0.05 --blocks 2 --steps 10");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.out).size(), 4u) << r.out;
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_NE(err[0].find("warning: --dt 0.05"), std::string::npos) << err[0];
}

TEST(CommandLine, APistonTooFastForTheStepOrTooLowForAFluidIsWarnedAbout) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--piston 60:1", "warning: --piston: the piston moves 0.4 in one step"},
        {"--piston 9:10", "warning: --piston 9: 2000 spheres would fill 55.2166 % of the box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const result r = gas(std::string("--seed 1 --blocks 1 --steps 10 ") + c.args);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
    }
}

// Exact mode takes dt as its sampling interval: a long one is no artefact, and not warned of.
TEST(CommandLine, ExactModeRunsTheSameReportWithoutAStep) {
    const result r = gas("--exact --seed 1 --dt 0.05 --blocks 2 --steps 10");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_TRUE(std::regex_match(out[0], std::regex("P1 [0-9.]+ - P2 [0-9.]+ = [-0-9.e]+")))
        << out[0];
    const result crowded =
        gas("sweep --over radius --values 0.3,0.9 --exact --seed 1 --blocks 1 --steps 10");
    EXPECT_EQ(crowded.status, 2);
    const std::vector<std::string> err = lines(crowded.err);
    ASSERT_EQ(err.size(), 1u) << crowded.err;
    EXPECT_NE(err[0].find("0.9 could be placed"), std::string::npos) << err[0];
}

// A thermal wall far colder than the gas sends spheres back slower than the rounding of a
// grazing partner's velocity resolves: the pair would meet again and again at one instant, the
// clock standing still and the queue growing. The run, or the sweep, ends with one line and
// leaves the report file as it was. Where the shell has one, a time limit turns a run that never
// ends into a failure of its own (not a memory limit: the sanitizers' shadow memory would not
// fit under it).
TEST(CommandLine, AWallTooColdForTheVelocitiesToResolveEndsTheExactRun) {
    const std::string file = temp("gas_cold.txt");
    const std::string cold = " --exact --thermal-walls all --blocks 2 --steps 100 -o " +
                             quoted(file) + " --wall-temperature ";
    const std::string err = temp("gas_cold_err.txt");
#ifdef _WIN32
    const std::string limits;
#else
    const std::string limits = "timeout -k 1 20 ";
#endif
    const std::string cases[] = {"--seed 1" + cold + "1e-35", "--seed 2" + cold + "1e-30",
                                 "sweep --over speed --values 2,10 --seed 1" + cold + "1e-35"};
    for (const std::string& args : cases) {
        SCOPED_TRACE(args);
        std::ofstream(file, std::ios::binary) << "an older report\n";
        std::string command = limits;
        command += quoted(GAS_EXE) + " " + args + " 2>" + quoted(err);
        const outcome o = run(command);
        EXPECT_EQ(o.status, 1);
        const std::vector<std::string> message = lines(slurp(err));
        ASSERT_EQ(message.size(), 1u) << slurp(err);
        EXPECT_NE(message[0].find("the exact dynamics cannot go on"), std::string::npos)
            << message[0];
        EXPECT_EQ(slurp(file), "an older report\n");
    }
}

// ---------------------------------------------------------------- reports

// The fixed run's report of a gas with this seed, made here.
std::string fixedreport(std::uint32_t seed) {
    std::ostringstream captured;
    std::streambuf* const shown = std::cout.rdbuf(captured.rdbuf());
    bistabil g(seed);
    g.cycle();
    std::cout.rdbuf(shown);
    return captured.str();
}

TEST(Reports, ASeedGivesTheFixedRunOfThatGasAndTheSameRunTwice) {
    const result a = gas("--seed 424242");
    const result b = gas("--seed 424242");
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.out, b.out);
    std::string expected = fixedreport(424242);
    if (lineend != "\n") {
        expected = std::regex_replace(expected, std::regex("\n"), lineend);
    }
    EXPECT_EQ(a.out, expected);
    EXPECT_NE(gas("--seed 424243").out, a.out);
}

TEST(Reports, CsvReadsBackAsTheDoublesOfTheRun) {
    const result r = gas("--seed 77 --particles 500 --radius 0.5 --box 8 9 30 --speed 4 --dt "
                         "0.02 --blocks 3 --steps 50 --settle 1 --format csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> text = lines(r.out);
    ASSERT_EQ(text.size(), 4u) << r.out;
    EXPECT_EQ(text[0], "block,P1,P2,P1-P2,collisions,Ek,P1x,P1y,P1z,Pvir");

    settings s;
    s.seed = 77;
    s.particles = 500;
    s.radius = 0.5;
    s.xmax = 8;
    s.ymax = 9;
    s.zmax = 30;
    s.speed = 4;
    s.dt = 0.02;
    bistabil g(s);
    runblock(g, 50); // the settling block
    for (int b = 1; b <= 3; ++b) {
        const blockrow row = runblock(g, 50);
        const std::vector<std::string> f = split(text[b], ',');
        ASSERT_EQ(f.size(), 10u) << text[b];
        EXPECT_EQ(f[0], std::to_string(b));
        const double want[] = {row.P1,  row.P2,  row.P1 - row.P2, row.collisions, row.Ek,
                               row.P1x, row.P1y, row.P1z,         row.Pvir};
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(std::strtod(f[c + 1].c_str(), nullptr), want[c]) << text[0] << " col " << c;
        }
    }
}

TEST(Reports, JsonHoldsTheParametersUsedAndTheRun) {
    const std::string file = temp("gas_report.json");
    const result r = gas("--seed 5 --particles 300 --radius 0.3 --blocks 4 --steps 100 "
                         "--format json -o " +
                         quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ""); // the report went to the file
    const nlohmann::json doc = nlohmann::json::parse(slurp(file));
    const nlohmann::json& p = doc.at("parameters");
    EXPECT_EQ(p.at("seed"), 5);
    EXPECT_EQ(p.at("particles"), 300);
    EXPECT_EQ(p.at("radius"), 0.3);
    EXPECT_EQ(p.at("box"), nlohmann::json({10.0, 10.0, 100.0}));
    EXPECT_EQ(p.at("dt"), 0.01);
    EXPECT_EQ(doc.at("blocks").size(), 4u);
    const double P1 = doc.at("averages").at("P1").at("mean");
    double sum = 0;
    for (const auto& b : doc.at("blocks")) {
        sum += b.at("P1").get<double>();
    }
    EXPECT_NEAR(P1, sum / 4, 1e-15);
    double spheres = 0;
    for (const auto& bin : doc.at("speeds").at("bins")) {
        spheres += bin.at("count").get<double>();
    }
    EXPECT_EQ(spheres, 300);
    EXPECT_GT(doc.at("theory").at("P1/P2").get<double>(), 1.0);
}

// The parameters of a run's JSON are all that made its gas: those a sweep of the same options
// gives as its base, a start on a lattice among them; both name the program's version.
TEST(Reports, JsonNamesEverySettingOfTheGas) {
    const char* cases[] = {"", "--start lattice", "--exact --start lattice --radius 0.3",
                           "--piston 90:1 --wall-temperature 0.5 --thermal-walls all"};
    for (const char* extra : cases) {
        SCOPED_TRACE(extra);
        const std::string args =
            std::string("--seed 3 --particles 100 --blocks 1 --steps 5 --format json ") + extra;
        const result run = gas(args);
        const result sweep = gas("sweep --over speed --values 10 " + args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        const nlohmann::json ran = nlohmann::json::parse(run.out);
        const nlohmann::json swept = nlohmann::json::parse(sweep.out);
        EXPECT_EQ(ran.at("parameters"), swept.at("base"));
        EXPECT_EQ(ran.at("version"), swept.value("version", ""));
    }
    const result lattice = gas("--seed 3 --particles 100 --blocks 1 --steps 5 --format json "
                               "--start lattice");
    EXPECT_EQ(nlohmann::json::parse(lattice.out).at("parameters").value("start", ""), "lattice");
}

// A run whose walls move or exchange heat reports each block's volume, kT, work and heat, and
// the theory at the block's own volume and temperature; the schedules are in the parameters.
TEST(Reports, ADrivenRunReportsTheWallsOfEachBlock) {
    const std::string args = "--seed 3 --blocks 2 --steps 500 --piston 50:20 --wall-temperature 1 ";
    const result csv = gas(args + "--format csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> text = lines(csv.out);
    ASSERT_EQ(text.size(), 3u) << csv.out;
    EXPECT_EQ(text[0], "block,P1,P2,P1-P2,collisions,Ek,P1x,P1y,P1z,Pvir,volume,kT,work,heat");
    for (int b = 1; b <= 2; ++b) {
        const std::vector<std::string> f = split(text[b], ',');
        ASSERT_EQ(f.size(), 14u) << text[b];
        // the piston goes down 2.5 a time unit: the mean of the block's 500 steps
        const double height = 100 - 2.5 * (5 * (b - 1) + 0.01 * 499 / 2);
        EXPECT_NEAR(std::strtod(f[10].c_str(), nullptr), 100 * height, 1e-9);
        EXPECT_GT(std::strtod(f[12].c_str(), nullptr), 0); // compression does work
        EXPECT_NE(std::strtod(f[13].c_str(), nullptr), 0); // the floor exchanges heat
    }
    const result json = gas(args + "--format json");
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    const nlohmann::json& p = doc.at("parameters");
    EXPECT_EQ(p.at("piston"),
              nlohmann::json::parse(R"([{"time":0.0,"z":100.0},{"time":20.0,"z":50.0}])"));
    EXPECT_EQ(p.at("wall_temperature"), nlohmann::json::parse(R"([{"time":0.0,"kT":1.0}])"));
    EXPECT_EQ(p.at("thermal_walls"), nlohmann::json({"z0"}));
    for (int b = 0; b < 2; ++b) {
        const nlohmann::json& row = doc.at("blocks").at(b);
        const std::vector<std::string> f = split(text[b + 1], ',');
        EXPECT_EQ(row.at("volume").get<double>(), std::strtod(f[10].c_str(), nullptr));
        const double P2 = row.at("theory").at("P2");
        // the ideal gas law of the block's own box and temperature
        EXPECT_NEAR(P2, 2000 * row.at("kT").get<double>() / row.at("volume").get<double>(),
                    1e-12 * P2);
    }
    const nlohmann::json plain =
        nlohmann::json::parse(gas("--seed 3 --blocks 1 --steps 10 --format json").out);
    EXPECT_FALSE(plain.at("blocks").at(0).contains("volume"));
    EXPECT_FALSE(plain.at("parameters").contains("piston"));
}

// Without a seed the gas takes the clock's, as the fixed run does, and the JSON says which.
TEST(Reports, JsonNamesTheSeedItTookFromTheClock) {
    const auto now = [] { return static_cast<std::uint32_t>(std::time(nullptr)); };
    const std::uint32_t before = now();
    const result r = gas("--particles 50 --blocks 2 --steps 10 --format json");
    const std::uint32_t after = now();
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    const std::uint32_t taken = doc.at("parameters").at("seed");
    EXPECT_GE(taken, before);
    EXPECT_LE(taken, after);
    const std::string seed = std::to_string(taken);
    const nlohmann::json again = nlohmann::json::parse(
        gas("--particles 50 --blocks 2 --steps 10 --format json --seed " + seed).out);
    EXPECT_EQ(again.at("blocks"), doc.at("blocks"));
}

TEST(Reports, TheTrajectoryHasAFramePerKSteps) {
    const std::string file = temp("gas_film.xyz");
    const result r = gas("--seed 3 --particles 30 --blocks 2 --steps 100 --trajectory " +
                         quoted(file) + " --every 40");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream film(slurp(file));
    int frames = 0;
    for (std::string count; std::getline(film, count);) {
        EXPECT_EQ(count, "30");
        std::string comment;
        std::getline(film, comment);
        EXPECT_NE(comment.find("Properties=species:S:1:pos:R:3:velo:R:3"), std::string::npos);
        const std::size_t time = comment.find("Time=");
        ASSERT_NE(time, std::string::npos) << comment;
        EXPECT_NEAR(std::strtod(comment.c_str() + time + 5, nullptr), frames * 40 * 0.01, 1e-12);
        for (int i = 0; i < 30; ++i) {
            std::string sphere;
            std::getline(film, sphere);
            EXPECT_EQ(split(sphere, ' ').size(), 8u) << sphere;
        }
        ++frames;
    }
    EXPECT_EQ(frames, 1 + 200 / 40); // the start, then steps 40, 80, ... 200
}

TEST(Reports, AReportThatCannotBeWrittenStopsTheRun) {
    if (!std::ifstream("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system to refuse the report";
    }
    // a million blocks: the test ends only if the run stops at the first
    for (const char* form : {"text", "csv"}) {
        SCOPED_TRACE(form);
        const result r =
            gas(std::string("--blocks 1000000 --steps 1 --format ") + form + " -o /dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write the report to /dev/full: No space left"),
                  std::string::npos)
            << r.err;
    }
    const result s = gas("sweep --over dt --range 0.01 0.02 100000 --blocks 1 --steps 1 -o "
                         "/dev/full");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.err.find("cannot write the report"), std::string::npos) << s.err;
}

// ---------------------------------------------------------------- sweeps

TEST(Sweep, RowsDoNotDependOnTheNumberOfThreads) {
    const std::string args = "sweep --over radius --values 0.1,0.3,0.5,0.7,0.9 --seed 9 "
                             "--particles 400 --box 10 10 20 --blocks 3 --steps 100 --format csv "
                             "--threads ";
    const result one = gas(args + "1");
    const result many = gas(args + "4");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, many.out);
    const std::vector<std::string> rows = lines(one.out);
    ASSERT_EQ(rows.size(), 6u) << one.out;
    EXPECT_EQ(rows[0].rfind("radius,seed,P1,P1_error,P2,P2_error,P1/P2", 0), 0u) << rows[0];
    double last = 0;
    for (int i = 1; i <= 5; ++i) {
        const std::vector<std::string> f = split(rows[i], ',');
        const double ratio = std::strtod(f[6].c_str(), nullptr);
        EXPECT_GT(ratio, last) << "bigger spheres press harder: " << rows[i];
        last = ratio;
    }
}

// One block has no standard error: each format says so in the same bytes on every platform
// (a NaN's sign bit is printed by some C libraries and not by others).
TEST(Sweep, OneBlockHasNoStandardErrorAndSaysItAlike) {
    const std::string args = "sweep --over radius --values 0.2 --seed 3 --particles 100 "
                             "--blocks 1 --steps 5 --format ";
    const result csv = gas(args + "csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    const std::vector<std::string> f = split(rows[1], ',');
    ASSERT_EQ(f.size(), 14u) << rows[1];
    for (const int error : {3, 5, 7, 9}) {
        EXPECT_EQ(f[error], "nan") << rows[1];
    }
    const result text = gas(args + "text");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("-nan"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" nan "), std::string::npos) << text.out;
    const result json = gas(args + "json");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(nlohmann::json::parse(json.out).at("rows")[0].at("P1").at("error").is_null());
}

TEST(Sweep, ParticleCountsAndStepsGiveTheirOwnGases) {
    const result r = gas("sweep --over particles --range 100 300 3 --seed 2 --blocks 2 --steps "
                         "50 --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.at("rows").size(), 3u);
    EXPECT_EQ(doc.at("rows")[1].at("value"), 200);
    EXPECT_NE(doc.at("rows")[0].at("seed"), doc.at("rows")[1].at("seed"));
}

// ---------------------------------------------------------------- physics through the options

// Spheres of radius 0.01 hardly meet: an ideal gas, whose velocity components stay uniform
// in [0, V] while the walls flip their signs. A centre bounces between planes R inside the
// walls and is turned back at the first step that finds it there, on average |v_a| dt / 2
// farther out, so the wall pressure along an axis of length L is L / (L - 2R + s dt) times
// the formula's, with s = <|v_a|^3> / <v_a^2> = 3V / 4 (the weights of the fast spheres).
TEST(Physics, TinySpheresPressLikeAnIdealGas) {
    const result r = gas("--seed 11 --radius 0.01 --blocks 10 --steps 1000 --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json ratio = nlohmann::json::parse(r.out).at("averages").at("P1/P2");
    const double R = 0.01, reach = 0.75 * 10 * 0.01;
    const auto axis = [&](double L) { return L / (L - 2 * R + reach); };
    const double ideal = (axis(10) + axis(10) + axis(100)) / 3;
    const double mean = ratio.at("mean"), error = ratio.at("error");
    EXPECT_GT(error, 0);
    EXPECT_LT(error, 0.01);
    EXPECT_NEAR(mean, ideal, 3 * error);
}

} // namespace
