// Nothing lost, as a user meets it: files that survive every refused or failed run, the seed
// on standard error, checkpoints that change nothing and resume to the same outputs, damaged
// checkpoints refused before anything is written.
#include "checkpointfile.hpp"
#include "commandline.hpp"
#include "options.hpp"
#include "program.hpp"
#include "run.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace program;

struct result {
    std::string out, err;
    int status = -1;
};

// A folder of this test's own, and gas run with these arguments, standard error caught.
struct folder : scratch {
    folder() : scratch("gas_resume_") {}
    std::string arg(const std::string& name) const { return quoted(file(name)); }

    result gas(const std::string& args, const char* exe = GAS_EXE) const {
        const std::string err = file("stderr.txt");
        const outcome o = run(quoted(exe) + " " + args + " 2>" + quoted(err));
        result r{o.out, slurp(err), o.status};
        fs::remove(err);
        return r;
    }

    // Every file in the folder with its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) {
                all[fs::relative(entry.path(), path).generic_string()] =
                    slurp(entry.path().string());
            }
        }
        return all;
    }
};

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// ---------------------------------------------------------------- every failure keeps the files

struct Kept {
    const char* what;
    std::string args; // $ stands for the folder
    int status;
    const char* says;
};

std::string infolder(const folder& f, const std::string& args) {
    std::string out;
    for (const char c : args) {
        out += c == '$' ? f.path.string() + "/" : std::string(1, c);
    }
    return out;
}

TEST(Files, EveryRunThatIsRefusedOrFailsLeavesEveryFileAsItWas) {
    std::vector<Kept> cases = {
        {"a report folder that is not there",
         "--seed 1 --trajectory $t.xyz --histogram $h.csv -o $no/such/r.txt", 1, "cannot create"},
        {"a gas too dense to start", "--exact --seed 1 --box 5 5 5 -o $r.txt --trajectory $t.xyz",
         2, "too dense"},
        {"no memory for the gas",
         "--particles 2147483647 --box 1e4 1e4 1e4 -o $r.txt --histogram $h.csv", 1,
         "cannot allocate memory"},
        {"a bad option", "--seed 1 --format xml -o $r.txt", 2, "--format xml"},
        {"two outputs to one file", "--seed 1 -o $r.txt --trajectory $r.txt", 2, "another file"},
        {"a report that is a folder", "--seed 1 -o $adir --trajectory $t.xyz", 1, "cannot create"},
        {"a checkpoint that cannot be made",
         "--seed 1 --blocks 1 --steps 5 -o $r.txt --trajectory $t.xyz --checkpoint $no/c.ckpt", 1,
         "cannot create"},
        {"a sweep too dense to start",
         "sweep --over radius --values 0.9 --exact --seed 1 --blocks 1 --steps 5 -o $r.txt", 2,
         "too dense"},
        {"a sweep's report folder that is not there",
         "sweep --over speed --values 1 --seed 1 --blocks 1 --steps 5 -o $no/r.txt", 1,
         "cannot create"},
        {"a checkpoint that is not there", "resume $c.missing", 1, "cannot be read"},
        {"a checkpoint that is a report", "resume $r.txt", 1, "not a checkpoint of gas"},
        {"resume given more", "resume $c.ckpt --seed 3", 2, "the checkpoint alone"},
        {"a sweep's checkpoint folder that holds the user's file sweep",
         "sweep --over speed --values 1 --seed 1 --blocks 1 --steps 5 -o $r.txt --checkpoint "
         "$notes",
         1, "sweep: not a sweep's checkpoint"},
        {"a sweep's checkpoint folder that holds the user's file run-1",
         "sweep --over speed --values 1 --seed 1 --blocks 1 --steps 5 -o $r.txt --checkpoint $runs",
         1, "run-1: not a sweep's checkpoint"},
    };
#ifndef _WIN32
    cases.push_back({"a report that cannot be written",
                     "--seed 1 --blocks 2 --steps 5 -o /dev/full --trajectory $t.xyz "
                     "--histogram $h.csv",
                     1, "cannot write"});
    // the trajectory's first 64 kB go out within the last block, which the run then ended as
    // if complete: the report (without the block's row) and the histogram put in place
    cases.push_back({"a trajectory that cannot be written in the last block",
                     "--seed 1 --particles 100 --blocks 1 --steps 10 -o $r.txt --trajectory "
                     "/dev/full --histogram $h.csv",
                     1, "cannot write /dev/full"});
#endif
    for (const Kept& c : cases) {
        SCOPED_TRACE(c.what);
        const folder f;
        fs::create_directories(f.file("adir"));
        fs::create_directories(f.file("notes"));
        fs::create_directories(f.file("runs"));
        for (const char* name :
             {"r.txt", "t.xyz", "h.csv", "c.ckpt", "notes/sweep", "runs/run-1"}) {
            put(f.file(name), std::string("the user's ") + name + "\n");
        }
        const auto before = f.files();
        const result r = f.gas(infolder(f, c.args));
        EXPECT_EQ(r.status, c.status);
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(f.files(), before); // nothing changed, nothing left beside
    }
}

// Wherever memory runs out (reading the command line, making the gas, in its steps), the run
// ends with one line and exit status 1 and leaves every file as it was: each allocation of a
// buffer fails in turn, until a run needs none of them to fail.
TEST(Files, MemoryRunningOutAnywhereLeavesEveryFileAsItWas) {
    const auto failat = [](int allocation) {
        const std::string k = std::to_string(allocation);
#ifdef _WIN32
        _putenv_s("GAS_FAIL_ALLOCATION", k.c_str());
#else
        setenv("GAS_FAIL_ALLOCATION", k.c_str(), 1);
#endif
    };
    const char* runs[] = {
        "--seed 1 --particles 3000 --blocks 2 --steps 3 --threads 2 --format csv -o $r.csv "
        "--trajectory $t.xyz --histogram $h.csv",
        "sweep --over speed --values 1,2 --seed 1 --particles 3000 --blocks 2 --steps 3 "
        "--format json -o $r.csv",
    };
    for (const char* args : runs) {
        SCOPED_TRACE(args);
        const folder f;
        for (const char* name : {"r.csv", "t.xyz", "h.csv"}) {
            put(f.file(name), std::string("the user's ") + name + "\n");
        }
        const auto before = f.files();
        int failing = 0;
        for (;; ++failing) {
            ASSERT_LT(failing, 1000) << "no run got through";
            failat(failing);
            const result r = f.gas(infolder(f, args), GAS_NOMEMAT_EXE);
            if (r.status == 0) {
                break;
            }
            SCOPED_TRACE("allocation " + std::to_string(failing) + " failed");
            EXPECT_EQ(r.status, 1);
            const std::vector<std::string> err = lines(r.err);
            ASSERT_EQ(err.size(), 1u) << r.err;
            EXPECT_NE(err[0].find("cannot allocate memory"), std::string::npos) << err[0];
            EXPECT_EQ(f.files(), before);
        }
        EXPECT_GT(failing, 0);
    }
    failat(-1);
}

// ---------------------------------------------------------------- the seed

TEST(Files, ASeedFromTheClockIsOnStandardErrorInTheJsonAndInTheCheckpoint) {
    const folder f;
    const result r =
        f.gas("--particles 30 --blocks 2 --steps 5 --format json --checkpoint " + f.arg("c.ckpt"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(r.err, m, std::regex("gas: seed ([0-9]+) \\(from the clock\\)\\s*")))
        << r.err;
    const std::uint32_t seed = static_cast<std::uint32_t>(std::stoul(m[1]));
    EXPECT_EQ(nlohmann::json::parse(r.out).at("parameters").at("seed"), seed);
    EXPECT_EQ(readcheckpoint(f.file("c.ckpt")).gas.seed, seed);
    // a given seed is not repeated
    EXPECT_EQ(f.gas("--seed 4 --particles 30 --blocks 1 --steps 5").err, "");
}

#ifndef _WIN32
// A run started with standard error closed (2>&-): the seed it says there went into the first
// file it opened (here the histogram), and the run ended with exit status 0. Its files hold
// their own bytes alone now, and its checkpoint resumes.
TEST(Files, AClosedStandardErrorWritesIntoNoFile) {
    const folder f;
    const std::string args = "--particles 30 --blocks 2 --steps 5 --format csv -o " +
                             f.arg("r.csv") + " --histogram " + f.arg("h.csv") + " --checkpoint " +
                             f.arg("c.ckpt");
    const outcome o = run(quoted(GAS_EXE) + " " + args + " 2>&-");
    ASSERT_EQ(o.status, 0);
    const std::string report = slurp(f.file("r.csv")), speeds = slurp(f.file("h.csv"));
    EXPECT_EQ(report.rfind("block,P1,", 0), 0u) << report;
    EXPECT_EQ(report.find("gas:"), std::string::npos) << report;
    EXPECT_EQ(speeds.rfind("lo,hi,count,maxwell\n", 0), 0u) << speeds;
    const outcome again = run(quoted(GAS_EXE) + " resume " + f.arg("c.ckpt") + " 2>&-");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(slurp(f.file("r.csv")), report);
}
#endif

// ---------------------------------------------------------------- checkpoints

// The outputs of a run: standard output and its files.
std::map<std::string, std::string> outputs(const folder& f, const result& r) {
    std::map<std::string, std::string> all = f.files();
    for (auto at = all.begin(); at != all.end();) {
        at = at->first.rfind("c.ckpt", 0) == 0 ? all.erase(at) : std::next(at);
    }
    all["stdout"] = r.out;
    return all;
}

TEST(Checkpoints, ChangeNothingInTheOutputsOfATimeSteppedRun) {
    for (const char* form : {"", "--format csv -o $r", "--format json -o $r",
                             "--format json -o $r --piston 95:0.2 --wall-temperature 0.5 "
                             "--thermal-walls all"}) {
        SCOPED_TRACE(form);
        const folder plain, saved;
        const std::string args = std::string("--seed 6 --particles 300 --blocks 3 --steps 40 "
                                             "--settle 1 --trajectory $t --every 15 "
                                             "--histogram $h ") +
                                 form;
        const result a = plain.gas(infolder(plain, args));
        const result b = saved.gas(infolder(saved, args) + " --checkpoint " + saved.arg("c.ckpt"));
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(outputs(saved, b), outputs(plain, a));
    }
}

TEST(Checkpoints, ResumingAFinishedRunWritesItsOutputsAgainToTheByte) {
    struct Case {
        const char* what;
        std::string args;
    };
    const Case cases[] = {
        {"time-stepped, text on standard output",
         "--seed 2 --particles 200 --blocks 3 --steps 30 --trajectory $t --histogram $h"},
        {"exact, csv", "--exact --seed 3 --particles 200 --radius 0.3 --blocks 3 --steps 20 "
                       "--format csv -o $r --trajectory $t --every 7"},
        {"json, every second block", "--seed 4 --particles 100 --blocks 4 --steps 10 --settle 1 "
                                     "--format json -o $r --checkpoint-every 2"},
        {"a piston and thermal walls, exact",
         "--exact --seed 6 --particles 200 --radius 0.3 --blocks 3 --steps 20 --piston 90:0.4 "
         "--wall-temperature 0.7 --thermal-walls z0 --format json -o $r --histogram $h"},
        {"a sweep", "sweep --over speed --values 2,5,9 --threads 2 --seed 5 --particles 100 "
                    "--blocks 2 --steps 10 --format csv -o $r"},
        {"a start on a lattice", "--start lattice --seed 7 --particles 100 --blocks 2 --steps 10 "
                                 "--format json -o $r"},
        {"a sweep from a lattice, exact",
         "sweep --over radius --values 0.2,0.3 --exact --start lattice --seed 7 --particles 100 "
         "--blocks 2 --steps 10 -o $r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const folder f;
        const result first = f.gas(infolder(f, c.args) + " --checkpoint " + f.arg("c.ckpt"));
        ASSERT_EQ(first.status, 0) << first.err;
        const auto before = outputs(f, first);
        // the report and the histogram are made again from the checkpoint; the trajectory is
        // taken from the file the finished run put in place
        for (const char* name : {"r", "h"}) {
            fs::remove(f.file(name));
        }
        const result again = f.gas("resume " + f.arg("c.ckpt"));
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(outputs(f, again), before);
    }
}

// A resumed run writes its checkpoint again after its blocks, under the name its command line
// gives, from the folder it is resumed in. One that cannot be written there is refused before
// a block runs, as a new run is (it used to run its next block first, and then fail); a
// finished run, which writes no checkpoint, still writes its outputs again.
TEST(Checkpoints, AResumeThatCannotWriteItsCheckpointIsRefusedBeforeItRuns) {
    const folder f;
    fs::create_directory(f.file("sub"));
    const result whole = f.gas("--seed 3 --particles 100 --blocks 2 --steps 10 --format csv "
                               "--checkpoint " +
                               f.arg("sub/c.ckpt"));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> rows = lines(whole.out);
    ASSERT_EQ(rows.size(), 3u) << whole.out;
    // the same run as its checkpoint after its first block would have held it
    checkpoint c = readcheckpoint(f.file("sub/c.ckpt"));
    fs::copy_file(f.file("sub/c.ckpt"), f.file("ended.ckpt"));
    c.progress.blocksdone = 1;
    c.progress.stepsdone = 10;
    c.particles.stepsdone = 10;
    c.progress.rows.resize(1);
    ASSERT_EQ(writecheckpoint(f.file("halfway.ckpt"), c), "");
    struct Case {
        const char* what;
        void (*spoil)(const folder&);
        const char* says;
    };
    const Case cases[] = {
        {"its folder is gone", [](const folder& g) { fs::remove_all(g.file("sub")); },
         "cannot create"},
        {"a folder has its name",
         [](const folder& g) { fs::create_directory(g.file("sub/c.ckpt")); }, "cannot create"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(f.file("sub"));
        fs::create_directory(f.file("sub"));
        k.spoil(f);
        const result r = f.gas("resume " + f.arg("halfway.ckpt"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.out), std::vector<std::string>(rows.begin(), rows.begin() + 2));
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(k.says), std::string::npos) << err[0];
        const result ended = f.gas("resume " + f.arg("ended.ckpt"));
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_EQ(ended.out, whole.out);
    }
}

// A gas too large for the caches keeps its arrays in the order of its cells: the program's
// report and speeds, and those of its checkpoint resumed, are those of the same run kept in
// the spheres' own order (run here in the test's process, never re-sorted), to the byte.
TEST(Checkpoints, AGasKeptInCellOrderWritesTheBytesOfOwnOrder) {
    ASSERT_GE(500000, bistabil::cellorderfrom);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string args = std::string("--seed 8 --particles 500000 --box 63 63 630 "
                                             "--blocks 2 --steps 3 --format csv -o $r "
                                             "--histogram $h --threads ") +
                                 threads;
        const folder plain, cells;
        options o = parsedwords(infolder(plain, args));
        o.gas.resortevery = 0;
        ASSERT_EQ(runexperiment(o), 0);
        const result r = cells.gas(infolder(cells, args) + " --checkpoint " + cells.arg("c.ckpt"));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto want = outputs(plain, result{});
        EXPECT_EQ(outputs(cells, r), want);
        for (const char* name : {"r", "h"}) {
            fs::remove(cells.file(name));
        }
        const result again = cells.gas("resume " + cells.arg("c.ckpt"));
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(outputs(cells, again), want);
    }
}

// A folder given to a sweep's --checkpoint may hold other files: a new sweep removes the runs'
// checkpoints of the old one and leaves every other file as it was.
TEST(Checkpoints, ANewSweepReplacesOnlyTheOldSweepsFiles) {
    const folder f;
    const std::string sweep = "sweep --seed 1 --particles 50 --blocks 1 --steps 5 --over speed "
                              "--checkpoint " +
                              f.arg("d") + " --values ";
    ASSERT_EQ(f.gas(sweep + "1,2,3").status, 0);
    put(f.file("d/run-all.sh"), "the user's script\n");
    put(f.file("d/sweep.txt"), "the user's notes\n");
    ASSERT_EQ(f.gas(sweep + "4").status, 0);
    std::map<std::string, std::string> left = f.files();
    for (const char* ours : {"d/sweep", "d/run-0"}) {
        EXPECT_EQ(left.erase(ours), 1u) << ours;
    }
    const std::map<std::string, std::string> theirs = {{"d/run-all.sh", "the user's script\n"},
                                                       {"d/sweep.txt", "the user's notes\n"}};
    EXPECT_EQ(left, theirs); // run-1 and run-2 of the old sweep gone
}

#ifndef _WIN32
// A sweep's file that is not a regular file (a pipe here, which a reader would wait on for a
// writer) is refused before anything is read or written: by a new sweep and by a resume.
TEST(Checkpoints, ASweepsFileThatIsNoRegularFileIsRefusedUnread) {
    const std::string sweep = "sweep --seed 1 --particles 50 --blocks 1 --steps 5 --over speed "
                              "--values 1,2 --checkpoint ";
    struct Case {
        const char* pipe; // made in the folder of a finished sweep
        const char* command;
    };
    const Case cases[] = {{"run-1", "sweep"}, {"run-1", "resume"}, {"sweep", "resume"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " with a pipe " + c.pipe);
        const folder f;
        ASSERT_EQ(f.gas(sweep + f.arg("d")).status, 0);
        fs::remove(f.file(std::string("d/") + c.pipe));
        ASSERT_EQ(run("mkfifo " + f.arg(std::string("d/") + c.pipe)).status, 0);
        const auto before = f.files();
        const std::string args =
            std::string(c.command) == "sweep" ? sweep + f.arg("d") : "resume " + f.arg("d");
        const result r = f.gas("-k 1 10 " + quoted(GAS_EXE) + " " + args, "timeout");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(f.file(std::string("d/") + c.pipe) + ": not a sweep's checkpoint"),
                  std::string::npos)
            << err[0];
        EXPECT_EQ(f.files(), before);
    }
}
#endif

// ---------------------------------------------------------------- damaged checkpoints

TEST(Checkpoints, ADamagedCheckpointIsRefusedAndNothingIsWritten) {
    const folder f;
    const std::string run = "--seed 8 --particles 50 --blocks 2 --steps 10 --format csv -o " +
                            f.arg("r.csv") + " --checkpoint " + f.arg("good.ckpt");
    ASSERT_EQ(f.gas(run).status, 0);
    const std::string good = slurp(f.file("good.ckpt"));
    checkpoint state = readcheckpoint(f.file("good.ckpt"));
    state.particles.vy[7] = std::numeric_limits<double>::quiet_NaN();
    const std::string nan = encode(state);
    std::string flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    std::string version = good;
    version[8] = 9;
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "not a checkpoint of gas"},
        {"cut in the header", good.substr(0, 11), "cut short"},
        {"cut in the middle", good.substr(0, good.size() / 2), "checksum does not match"},
        {"cut by one byte", good.substr(0, good.size() - 1), "checksum does not match"},
        {"one bit flipped", flipped, "checksum does not match"},
        {"another version", version, "format version 9"},
        {"a report", slurp(f.file("r.csv")), "not a checkpoint of gas"},
        {"a number that is not finite", nan, "not finite in a y velocity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(f.file("c.ckpt"), c.bytes);
        const auto before = f.files();
        const result r = f.gas("resume " + f.arg("c.ckpt"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_EQ(err[0].rfind("gas: " + f.file("c.ckpt") + ": ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(f.files(), before);
    }
}

#ifndef _WIN32
// A file that is no checkpoint is refused from its first bytes, not read to its end: a
// stream that never ends (here a writer that goes on until the reader is gone) too, within
// the time limit, which a reader of the whole would spend waiting.
TEST(Checkpoints, AFileThatIsNoCheckpointIsRefusedFromItsHead) {
    const folder f;
    const outcome o = run("(while printf 'not a checkpoint '; do sleep 0.1; done) | timeout -k 1 "
                          "10 " +
                          quoted(GAS_EXE) + " resume /dev/stdin 2>" + f.arg("err.txt"));
    EXPECT_EQ(o.status, 1);
    const std::vector<std::string> err = lines(slurp(f.file("err.txt")));
    ASSERT_EQ(err.size(), 1u) << slurp(f.file("err.txt"));
    EXPECT_EQ(err[0], "gas: /dev/stdin: not a checkpoint of gas");
}

TEST(Files, AStreamIsWrittenAsAStream) {
    const folder f;
    const result r =
        f.gas("--seed 1 --particles 20 --blocks 2 --steps 5 --format csv -o /dev/stdout");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f.gas("--seed 1 --particles 20 --blocks 2 --steps 5 --format csv").out);
}
#endif

} // namespace
