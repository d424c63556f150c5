// Checkpoint files: what is written reads back to the same state, and every damaged file is
// refused with what is wrong.
#include "atomicfile.hpp"
#include "checkpointfile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// Round-trips a small, hand-filled checkpoint through encode and decode, then spoils its bytes or
// its fields and matches the text of the refusal. The tests start from sample(), whose numbers
// agree with one another: 3 blocks of 10 steps give 30 steps done, and 3 less the settle count of
// 1 gives 2 rows. A test that changes one of them has to keep the rest in step, or another check
// may refuse first. Bytes are read through decoded(), or through refusal() where the outcome
// wanted is a message.
checkpoint sample() {
    checkpoint c;
    c.args = {"--seed", "5", "--particles", "3", "-o", "r.csv"};
    c.folder = "/some/folder";
    c.gas.particles = 3;
    c.gas.blocks = 4;
    c.gas.steps = 10;
    c.gas.settle = 1;
    c.gas.seed = 4000000000u;
    c.progress.blocksdone = 3;
    c.progress.stepsdone = 30;
    c.progress.bumsettled = 17;
    c.progress.rows.resize(2);
    c.progress.rows[0].P1 = 1.0 / 3.0;
    c.progress.rows[1].Pvir = -0.0;
    c.particles.x = {0.5, 1e-300, 9.75};
    c.particles.y = {1, 2, 3};
    c.particles.z = {4, 5, 99.999};
    c.particles.vx = {-1, 0, 1};
    c.particles.vy = {0.1, 0.2, 0.3};
    c.particles.vz = {7, 8, -9};
    c.particles.bum = 123;
    c.particles.Ek = 4.5;
    c.particles.temp = 1e23;
    c.particles.stepsdone = 30;
    c.particles.endwall = 100;
    std::ostringstream random;
    random << std::mt19937(9);
    c.particles.random = random.str();
    c.gas.piston = schedule({{0, 100}, {2.5, 80}});
    c.gas.thermalwalls = 16;
    c.trajectorybytes = 5000000000ull;
    c.trajectorycrc = 0xdeadbeef;
    return c;
}

// The length goes along with the pointer because the bytes hold zeros, which would end a C string
// early.
checkpoint decoded(const std::string& bytes) {
    return decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// What decode refuses the bytes with, or "" if it takes them.
std::string refusal(const std::string& bytes) {
    // Only damaged is caught: an exception of another type leaves the function and fails the test
    // that called it.
    try {
        decoded(bytes);
    } catch (const damaged& e) {
        return e.what();
    }
    return "";
}

TEST(Checkpoint, ReadsBackTheStateItWasWrittenWithToTheBit) {
    const checkpoint c = sample();
    const std::string bytes = encode(c);
    const checkpoint d = decoded(bytes);
    EXPECT_EQ(d.args, c.args);
    EXPECT_EQ(d.folder, c.folder);
    EXPECT_EQ(d.gas.seed, c.gas.seed);
    EXPECT_EQ(d.progress.rows.size(), 2u);
    EXPECT_EQ(d.progress.rows[0].P1, 1.0 / 3.0);
    // A plain comparison would not do here, since -0.0 == 0.0 holds; only the sign bit shows that
    // the zero came back negative.
    EXPECT_TRUE(std::signbit(d.progress.rows[1].Pvir));
    EXPECT_EQ(d.particles.x, c.particles.x);
    EXPECT_EQ(d.particles.vz, c.particles.vz);
    EXPECT_EQ(d.particles.temp, 1e23);
    EXPECT_EQ(d.trajectorybytes, 5000000000ull);
    EXPECT_EQ(d.trajectorycrc, 0xdeadbeefu);
    EXPECT_EQ(d.particles.random, c.particles.random);
    EXPECT_EQ(d.gas.piston.at().size(), 2u);
    EXPECT_EQ(d.gas.piston.at()[1].value, 80);
    // the same state, the same bytes: nothing of the machine gets in
    EXPECT_EQ(encode(d), bytes);
    EXPECT_FALSE(d.gas.lattice);
    // The sample leaves lattice false, so a reader that ignored the flag would pass the check
    // above; a second round trip with true rules that out.
    checkpoint lattice = c;
    lattice.gas.lattice = true;
    EXPECT_TRUE(decoded(encode(lattice)).gas.lattice);
}

TEST(Checkpoint, TheBytesAreLittleEndianWhateverTheMachine) {
    const std::string bytes = encode(sample());
    EXPECT_EQ(bytes.substr(0, 8), "GAS-CKPT");
    // The explicit length of 4 is needed, as a string built from the literal alone would stop at
    // its first zero byte and hold one character.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x00\x00\x00", 4));  // format version 1
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x01\x00\x00\x00", 4)); // a run's
    EXPECT_EQ(bytes.substr(16, 4), "ARGS");
}

TEST(Checkpoint, EveryCutAndEveryFlippedBitIsRefused) {
    const std::string bytes = encode(sample());
    // Size 0 is the empty file and the last size is one byte short of whole, so a file lacking
    // just its final byte must be refused too.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_NE(refusal(bytes.substr(0, size)), "") << "cut at " << size;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each flip works on a fresh copy, so exactly one bit differs from the good file, be
            // it in the magic, a section or the checksum.
            std::string flipped = bytes;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
            ASSERT_NE(refusal(flipped), "") << "byte " << at << " bit " << bit;
        }
    }
}

// Damage behind a valid checksum, as a hand-made file could hold: every number is checked.
struct Made {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*spoil)(checkpoint&);
    // A part of the expected message, searched for anywhere in it.
    const char* says;
};

TEST(Checkpoint, RefusesWhatNoRunCouldHaveWrittenEvenWithAValidChecksum) {
    // Each case departs from the sample's agreement: 6 blocks done is more than 4 blocks plus 1 to
    // settle, and 29 steps is not 3 times 10. The generator text with a space added would still
    // parse as a state, so it is refused only if the text itself is compared.
    const Made cases[] = {
        {"nan position", [](checkpoint& c) { c.particles.y[1] = std::nan(""); }, "not finite"},
        {"infinite velocity",
         [](checkpoint& c) { c.particles.vx[2] = -std::numeric_limits<double>::infinity(); },
         "not finite"},
        {"infinite energy",
         [](checkpoint& c) { c.particles.Ek = std::numeric_limits<double>::infinity(); },
         "not finite"},
        {"no spheres", [](checkpoint& c) { c.gas.particles = 0; }, "number of spheres"},
        {"sphere count", [](checkpoint& c) { c.gas.particles = 4; }, "3 spheres where"},
        {"radius", [](checkpoint& c) { c.gas.radius = 0; }, "the radius outside"},
        {"time step", [](checkpoint& c) { c.gas.dt = 1e101; }, "the time step outside"},
        {"box", [](checkpoint& c) { c.gas.xmax = 0.5; }, "box edge no larger"},
        {"blocks done", [](checkpoint& c) { c.progress.blocksdone = 6; }, "blocks done 6"},
        {"steps done", [](checkpoint& c) { c.progress.stepsdone = 29; }, "steps done 29"},
        {"rows", [](checkpoint& c) { c.progress.rows.pop_back(); }, "1 block rows"},
        {"gas steps", [](checkpoint& c) { c.particles.stepsdone = 31; }, "31 steps in a run of 30"},
        {"generator", [](checkpoint& c) { c.particles.random[0] = 'x'; }, "generator state"},
        {"generator, not its own text", [](checkpoint& c) { c.particles.random += " "; },
         "generator state"},
        {"piston", [](checkpoint& c) { c.particles.endwall = 0.5; }, "a piston no more"},
        {"schedule",
         [](checkpoint& c) {
             // Two equal times are enough to be refused, so the times must ascend strictly.
             c.gas.piston = schedule({{1, 100}, {1, 80}});
         },
         "do not ascend"},
        {"walls", [](checkpoint& c) { c.gas.thermalwalls = 64; }, "thermal walls 64"},
        {"exact, outside",
         [](checkpoint& c) {
             c.gas.exact = true;
             c.particles.z[0] = 100.5;
         },
         "a z position outside the box"},
    };
    for (const Made& m : cases) {
        SCOPED_TRACE(m.what);
        // A fresh sample for each case keeps one case's damage out of the next.
        checkpoint c = sample();
        m.spoil(c);
        // encode has to write the spoiled state without complaint, and its checksum then matches,
        // so the refusal comes from the checks on values. If decode took the file, why would be
        // empty and the search would fail.
        const std::string why = refusal(encode(c));
        EXPECT_NE(why.find(m.says), std::string::npos) << why;
    }
}

// A count of rows the file cannot hold, behind a valid checksum, is refused before anything is
// allocated for it rather than running the reader out of memory.
TEST(Checkpoint, RefusesMoreBlockRowsThanItsBytesHold) {
    checkpoint c = sample();
    // These counts agree with the forged row count, so that no earlier check refuses: 2000000001
    // blocks less 1 to settle gives 2000000000 rows, and times 10 steps gives 20000000010.
    c.gas.blocks = 2147483647;
    c.progress.blocksdone = 2000000001;
    c.progress.stepsdone = c.particles.stepsdone = 20000000010;
    std::string bytes = encode(c);
    // the count of rows follows the section's head and three numbers of 8 bytes
    const std::size_t count = bytes.find("PROG") + 16 + 24;
    const std::uint64_t rows = 2000000000;
    for (int k = 0; k < 8; ++k) {
        // Lowest byte first, the order the format stores its numbers in.
        bytes[count + k] = static_cast<char>(rows >> (8 * k) & 0xff);
    }
    // The last four bytes are the old checksum; it is cut off and computed again over the altered
    // bytes, or the mismatch would be reported instead of the rows.
    bytes.resize(bytes.size() - 4);
    bytewriter crc;
    crc.u32(crc32of(0, bytes.data(), bytes.size()));
    bytes += crc.bytes();
    EXPECT_EQ(refusal(bytes), "2000000000 block rows in 192 bytes");
}

TEST(Checkpoint, NamesAnotherVersionAndAnotherKindOfFile) {
    std::string bytes = encode(sample());
    // Byte 8 is the low byte of the version. The checksum is left stale, so the expected message
    // also requires the version to be looked at before the checksum.
    bytes[8] = 2;
    EXPECT_EQ(refusal(bytes), "a checkpoint of format version 2; this gas reads version 1");
    EXPECT_EQ(refusal("P1 5 - P2 4 = 1\n"), "not a checkpoint of gas");
    EXPECT_EQ(refusal(""), "not a checkpoint of gas");
}

TEST(Checkpoint, ASweepAndItsRunsKeepWhatTheyNeed) {
    checkpoint sweep = sample();
    // The sample still has its particles and the run below still has its args; the kind alone
    // decides which of them come back from the file.
    sweep.what = checkpoint::kind::sweep;
    const checkpoint s = decoded(encode(sweep));
    EXPECT_EQ(s.args, sweep.args);
    EXPECT_TRUE(s.particles.x.empty());
    checkpoint run = sample();
    run.what = checkpoint::kind::sweeprun;
    run.index = 41;
    const checkpoint r = decoded(encode(run));
    EXPECT_EQ(r.index, 41);
    EXPECT_TRUE(r.args.empty());
    EXPECT_EQ(r.particles.z, run.particles.z);
}

} // namespace
