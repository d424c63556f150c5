// The state of a run at the end of a block, as bytes: what a run needs to go on exactly where
// it stopped.
//
// - Layout: plain little-endian, the same bytes from every build (Linux, 32-bit Windows):
//   whole numbers in 4 or 8 bytes, doubles as their 8 IEEE 754 bytes, a text as its length
//   (4 bytes) and its bytes. Nothing depends on the machine's word size or byte order.
// - Sections: a 4-letter tag, its own version, its length in bytes, then its contents. A new
//   kind of state (a random generator kept in the gas, a moving wall) is a new section or a
//   new version of one; a reader refuses a tag or a version it does not know rather than run
//   without state it needs.
// - Reading checks every length against the bytes left before it reserves memory, and every
//   number the gas will compute with: a damaged file is refused with what is wrong, never used.
// - The time-stepped gas is its particles and its run counters, with the clock of the walls'
//   schedules (steps done), the piston where it stands and the generator the thermal walls
//   draw from (std::mt19937's own text form, the same from every standard library of this
//   build). The exact dynamics plan afresh from the particles at the start of every block, so
//   at a block's end they too are that state, with nothing of the event engine to keep.
#pragma once

#include "bistabil.hpp"
#include "experiment.hpp"
#include "settings.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// What is wrong with bytes that were to be a checkpoint.
struct damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of a checkpoint as they are written, field after field, in the layout above.
class bytewriter {
  public:
    void u32(std::uint32_t x);
    void u64(std::uint64_t x);
    void i64(std::int64_t x);
    void f64(double x);
    void text(const std::string& s);
    void raw(const std::string& s) { out += s; }
    // A section: its tag, version and length, then the bytes `contents` wrote.
    void section(const char (&tag)[5], std::uint32_t version, const bytewriter& contents);
    const std::string& bytes() const { return out; }

  private:
    std::string out;
};

struct bytesection;

// The fields of checkpoint bytes read in order; a read past the end throws damaged, naming
// `what` was being read.
class bytereader {
  public:
    bytereader(const unsigned char* data, std::size_t size) : at(data), left(size) {}
    std::uint32_t u32(const char* what);
    std::uint64_t u64(const char* what);
    std::int64_t i64(const char* what);
    double f64(const char* what);
    // A double that must be finite.
    double real(const char* what);
    std::string text(const char* what);
    // Takes `size` bytes as they are.
    const unsigned char* take(std::size_t size, const char* what);
    std::size_t remaining() const { return left; }
    bool empty() const { return left == 0; }
    // Refuses bytes after the end of what was read.
    void finish(const char* what) const;

    // The next section.
    bytesection next();

  private:
    const unsigned char* at;
    std::size_t left;
};

// One section as next() finds it: its tag, its version and a reader of its contents.
struct bytesection {
    std::string tag;
    std::uint32_t version;
    bytereader contents;
};

// How far a run has gone.
struct runprogress {
    std::int64_t blocksdone = 0; // blocks finished, the settling ones first
    std::int64_t stepsdone = 0;  // steps since the start: the time is stepsdone * dt
    double bumsettled = 0;       // the gas's collision count when the measured blocks began
    std::vector<blockrow> rows;  // the measured blocks so far
};

// The particles and the gas's counters that carry from one block to the next.
struct gasstate {
    std::vector<double> x, y, z, vx, vy, vz; // positions and velocities, sphere i at index i
    double bum = 0, Ek = 0, temp = 0;        // collisions so far, kinetic energy and temperature
    std::int64_t stepsdone = 0;              // steps since the gas was made: the walls' clock
    double endwall = 0;                      // where the wall z = zmax (the piston) stands
    std::string random;                      // the gas's generator, as operator<< writes it
};

// The state of a gas whose r and v are the present in the spheres' own order (publish()).
gasstate snapshot(const bistabil& gas);
// Puts the particles and counters into a gas built from the same settings, under the spheres'
// own numbers; an exact gas's engine plans from them, the lid where it stands, at its next
// interval.
void restore(const gasstate& g, bistabil& gas);

// The sections of the core state: "SETS" settings, "PROG" progress, "GAS " particles.
void writesettings(bytewriter& out, const settings& s);
void writeprogress(bytewriter& out, const runprogress& p);
void writegas(bytewriter& out, const gasstate& g);

// Each reads its section's contents and checks them, alone and against the settings: throws
// damaged with what is wrong.
settings readsettings(bytesection& sec);
runprogress readprogress(bytesection& sec, const settings& s);
gasstate readgas(bytesection& sec, const settings& s);
