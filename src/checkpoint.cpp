/*
 * Turns settings, run progress and the state of a gas into tagged, versioned sections of
 * little-endian bytes and back. Each write function fills a bytewriter of its own with the
 * contents, and `section` then puts tag, version and length before them. `next` splits such a
 * section off again, and the matching read function checks its contents, throwing `damaged` at the
 * first value that does not fit. The settings have to be read first, since progress and gas are
 * checked against them. A gas goes out through `snapshot` and `writegas`, and comes back through
 * `readgas` and `restore`.
 */
#include "checkpoint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// An unsigned integer as little-endian bytes, the lowest first, whatever the machine's order.
template <class Unsigned>
void appendlittle(std::string& out, Unsigned x) {
    // The shifts work on the value, not on its place in memory: 0x0102 as 32 bits goes out as 02
    // 01 00 00 on any machine.
    for (std::size_t b = 0; b < sizeof x; ++b) {
        out += static_cast<char>((x >> (8 * b)) & 0xffu);
    }
}

// The unsigned integer of the little-endian bytes at b.
template <class Unsigned>
Unsigned readlittle(const unsigned char* b) {
    Unsigned x = 0;
    // Runs from the highest byte down; the test comes before the decrement, so the unsigned index
    // stops after 0 without wrapping. From 02 01 00 00, x becomes 0, 0, 1, then 0x0102.
    for (std::size_t i = sizeof x; i-- > 0;) {
        x = static_cast<Unsigned>((x << 8) | b[i]);
    }
    return x;
}

} // namespace

void bytewriter::u32(std::uint32_t x) {
    appendlittle(out, x);
}

void bytewriter::u64(std::uint64_t x) {
    appendlittle(out, x);
}

void bytewriter::i64(std::int64_t x) {
    // The conversion is modulo 2^64, so -1 becomes eight bytes 0xff, and i64 of the reader copies
    // the same bits back.
    u64(static_cast<std::uint64_t>(x));
}

void bytewriter::f64(double x) {
    static_assert(sizeof(double) == 8, "doubles are IEEE 754 binary64");
    // The bit pattern is stored, not a decimal text, so a double comes back exactly, the sign of a
    // zero and infinities included.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    u64(bits);
}

void bytewriter::text(const std::string& s) {
    // The length goes first, so the text needs no terminator and may hold any byte.
    u32(static_cast<std::uint32_t>(s.size()));
    out += s;
}

// The header takes 16 bytes: 4 of tag, 4 of version, 8 of length. A tag is an array of five
// because of its closing zero, which is not written; a shorter name is filled up with a space. The
// contents must be complete by now, as their length precedes them.
void bytewriter::section(const char (&tag)[5], std::uint32_t version, const bytewriter& contents) {
    out.append(tag, 4);
    u32(version);
    u64(contents.out.size());
    out += contents.out;
}

// Every read comes through here, so this one check keeps the reader within its bytes. The result
// points into those bytes without a copy: they must outlive its use. A failed take leaves the
// reader where it was.
const unsigned char* bytereader::take(std::size_t size, const char* what) {
    if (size > left) {
        throw damaged(std::string("cut short in ") + what);
    }
    const unsigned char* start = at;
    at += size;
    left -= size;
    return start;
}

std::uint32_t bytereader::u32(const char* what) {
    return readlittle<std::uint32_t>(take(4, what));
}

std::uint64_t bytereader::u64(const char* what) {
    return readlittle<std::uint64_t>(take(8, what));
}

std::int64_t bytereader::i64(const char* what) {
    const std::uint64_t u = u64(what);
    std::int64_t x = 0;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Lets a NaN or an infinity pass, as the block rows need; `real` is for values that must be
// finite.
double bytereader::f64(const char* what) {
    const std::uint64_t bits = u64(what);
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

double bytereader::real(const char* what) {
    const double x = f64(what);
    if (!std::isfinite(x)) {
        throw damaged(std::string("a number that is not finite in ") + what);
    }
    return x;
}

std::string bytereader::text(const char* what) {
    const std::uint32_t size = u32(what);
    const unsigned char* b = take(size, what);
    return std::string(reinterpret_cast<const char*>(b), size);
}

// Called after the last field, so that contents longer than their fields account for are refused
// instead of being ignored.
void bytereader::finish(const char* what) const {
    if (left != 0) {
        throw damaged(std::to_string(left) + " bytes too many after " + what);
    }
}

bytesection bytereader::next() {
    const unsigned char* tag = take(4, "a section's tag");
    bytesection s{std::string(reinterpret_cast<const char*>(tag), 4), 0, {nullptr, 0}};
    s.version = u32("a section's version");
    const std::uint64_t size = u64("a section's length");
    // The length is compared as 64 bits, before the casts below could shorten it where std::size_t
    // is narrower.
    if (size > left) {
        throw damaged("cut short in section \"" + s.tag + "\"");
    }
    // The contents get a reader bounded to this section over the same bytes, while this reader
    // moves past all of them. Whatever is read from the contents, the next call starts at the
    // following tag.
    s.contents = bytereader(take(static_cast<std::size_t>(size), "a section"),
                            static_cast<std::size_t>(size));
    return s;
}

gasstate snapshot(const bistabil& gas) {
    gasstate g;
    // The arrays do not know their own length, so gas.n sets how much is copied.
    const auto copy = [&](const std::unique_ptr<double[]>& a) {
        return std::vector<double>(a.get(), a.get() + gas.n);
    };
    g.x = copy(gas.r.x);
    g.y = copy(gas.r.y);
    g.z = copy(gas.r.z);
    g.vx = copy(gas.v.x);
    g.vy = copy(gas.v.y);
    g.vz = copy(gas.v.z);
    g.bum = gas.bum;
    g.Ek = gas.Ek;
    g.temp = gas.temp;
    g.stepsdone = gas.stepsdone;
    g.endwall = gas.zmax;
    // The generator is kept as the text its stream operator writes; `readgas` accepts no other
    // form.
    std::ostringstream random;
    random << gas.random;
    g.random = random.str();
    return g;
}

// Checks nothing itself: each array of g must hold at least gas.n values, and the generator's text
// must be readable. A state from `readgas` has as many spheres as its settings, so the gas must be
// one of the same number.
void restore(const gasstate& g, bistabil& gas) {
    gas.publish(); // the state goes in under the spheres' own numbers
    for (int i = 0; i < gas.n; ++i) {
        gas.r.x[i] = g.x[i];
        gas.r.y[i] = g.y[i];
        gas.r.z[i] = g.z[i];
        gas.v.x[i] = g.vx[i];
        gas.v.y[i] = g.vy[i];
        gas.v.z[i] = g.vz[i];
    }
    gas.bum = g.bum;
    gas.Ek = g.Ek;
    gas.temp = g.temp;
    gas.stepsdone = g.stepsdone;
    // `snapshot` took endwall from gas.zmax. The wall is moved before the event engine is given
    // gas.zmax below.
    gas.movewall(g.endwall);
    std::istringstream random(g.random);
    random >> gas.random; // read and checked with readgas
    if (gas.events) {
        gas.events->setlid(gas.zmax); // plans from the state put in, at its next interval
    }
}

// ---------------------------------------------------------------- settings

namespace {

constexpr std::uint32_t settingsversion = 1;
// The same, then how the spheres started: written for a start on a lattice alone, so that the
// settings of a random start keep the bytes of version 1, which every reader takes.
constexpr std::uint32_t latticeversion = 2;
constexpr std::uint32_t progressversion = 1;
constexpr std::uint32_t gasversion = 1;

// A section of this tag, of a version from `version` up to `newest`.
void expect(const bytesection& in, const char* tag, std::uint32_t version,
            std::uint32_t newest = 0) {
    if (in.tag != tag) {
        throw damaged("section \"" + in.tag + "\" where \"" + tag + "\" belongs");
    }
    // With `newest` left at 0 this makes it equal to `version`, so exactly one version is
    // accepted.
    newest = std::max(newest, version);
    if (in.version < version || in.version > newest) {
        throw damaged("section \"" + in.tag + "\" of version " + std::to_string(in.version) +
                      "; this gas reads version " + std::to_string(version) +
                      (newest > version ? " to " + std::to_string(newest) : std::string()));
    }
}

// The ranges the command line allows.
double length(bytereader& in, const char* what) {
    const double x = in.real(what);
    // Both ends are allowed; zero and negative values fail the lower one.
    if (!(x >= 1e-100 && x <= 1e100)) {
        throw damaged(std::string(what) + " outside 1e-100 ... 1e+100");
    }
    return x;
}

int count(bytereader& in, const char* what, std::int64_t lo) {
    // Read as 64 bits and checked before the cast, so a value too large for an int is refused, not
    // cut down to a plausible one.
    const std::int64_t x = in.i64(what);
    if (x < lo || x > 2147483647) {
        throw damaged(std::string(what) + " outside " + std::to_string(lo) + " ... 2147483647");
    }
    return static_cast<int>(x);
}

// A schedule: its points, times finite and ascending, values finite.
schedule readschedule(bytereader& in, const char* what) {
    const std::uint64_t count = in.u64(what);
    // A point is two doubles, 16 bytes: with 40 bytes left at most 2 points pass. Checking before
    // the vector is made keeps a damaged count from asking for huge memory, and dividing avoids
    // the overflow of count * 16.
    if (count > in.remaining() / 16) {
        throw damaged(std::to_string(count) + " points of " + what + " in " +
                      std::to_string(in.remaining()) + " bytes");
    }
    std::vector<schedule::point> points(static_cast<std::size_t>(count));
    for (schedule::point& p : points) {
        p.time = in.real(what);
        p.value = in.real(what);
        // The first point has no predecessor to compare with. Equal times are refused too.
        if (&p != points.data() && !(p.time > (&p - 1)->time)) {
            throw damaged(std::string("times of ") + what + " that do not ascend");
        }
    }
    return schedule(std::move(points));
}

} // namespace

void writesettings(bytewriter& out, const settings& s) {
    bytewriter c;
    c.i64(s.particles);
    // The format has no field names: this order and these widths must match `readsettings`
    // exactly, and a change to either needs a new version.
    for (const double x : {s.radius, s.xmax, s.ymax, s.zmax, s.speed, s.dt}) {
        c.f64(x);
    }
    c.i64(s.blocks);
    c.i64(s.steps);
    c.i64(s.settle);
    c.u32(s.seed);
    c.u32(s.exact ? 1 : 0);
    for (const schedule* p : {&s.piston, &s.walltemperature}) {
        c.u64(p->at().size());
        for (const schedule::point& at : p->at()) {
            c.f64(at.time);
            c.f64(at.value);
        }
    }
    c.u32(s.thermalwalls);
    // Written last, so that version 2 is version 1 with one more field at its end.
    if (s.lattice) {
        c.u32(1);
    }
    out.section("SETS", s.lattice ? latticeversion : settingsversion, c);
}

settings readsettings(bytesection& sec) {
    expect(sec, "SETS", settingsversion, latticeversion);
    bytereader& in = sec.contents;
    settings s;
    s.particles = count(in, "the number of spheres", 1);
    s.radius = length(in, "the radius");
    s.xmax = length(in, "the box");
    s.ymax = length(in, "the box");
    s.zmax = length(in, "the box");
    s.speed = length(in, "the speed");
    s.dt = length(in, "the time step");
    s.blocks = count(in, "the blocks", 1);
    s.steps = count(in, "the steps per block", 1);
    s.settle = count(in, "the settling blocks", 0);
    s.seed = in.u32("the seed");
    const std::uint32_t exact = in.u32("the dynamics");
    if (exact > 1) {
        throw damaged("dynamics " + std::to_string(exact) + ", neither time-stepped nor exact");
    }
    s.exact = exact == 1;
    s.piston = readschedule(in, "the piston's schedule");
    s.walltemperature = readschedule(in, "the walls' temperatures");
    s.thermalwalls = in.u32("the thermal walls");
    if (s.thermalwalls > allwalls) {
        throw damaged("thermal walls " + std::to_string(s.thermalwalls) + ", not walls");
    }
    // Version 1 has no such field, and s.lattice keeps its default. A version 2 section holding 0
    // is read as a random start.
    if (sec.version == latticeversion) {
        const std::uint32_t start = in.u32("the start");
        if (start > 1) {
            throw damaged("start " + std::to_string(start) + ", neither random nor a lattice");
        }
        s.lattice = start == 1;
    }
    in.finish("the settings");
    // Checked once all fields are in, since it compares them with each other: with radius 0.5 an
    // edge of exactly 1 is refused.
    for (const double edge : {s.xmax, s.ymax, s.zmax}) {
        if (!(edge > 2 * s.radius)) {
            throw damaged("a box edge no larger than a sphere diameter");
        }
    }
    return s;
}

// ---------------------------------------------------------------- progress

void writeprogress(bytewriter& out, const runprogress& p) {
    bytewriter c;
    c.i64(p.blocksdone);
    c.i64(p.stepsdone);
    c.f64(p.bumsettled);
    c.u64(p.rows.size());
    for (const blockrow& r : p.rows) {
        // The same twelve, in the same order, as in `readprogress`.
        for (const double x : {r.P1, r.P2, r.collisions, r.Ek, r.P1x, r.P1y, r.P1z, r.Pvir,
                               r.volume, r.kT, r.work, r.heat}) {
            c.f64(x);
        }
    }
    out.section("PROG", progressversion, c);
}

// The rows are results as the run measured them: a gas of extreme settings may have
// measured an infinity, which the report then shows; nothing computes with them but sums.
runprogress readprogress(bytesection& sec, const settings& s) {
    expect(sec, "PROG", progressversion);
    bytereader& in = sec.contents;
    runprogress p;
    // Widened before adding, as two counts near 2147483647 would overflow an int.
    const std::int64_t total = static_cast<std::int64_t>(s.settle) + s.blocks;
    p.blocksdone = in.i64("the blocks done");
    if (p.blocksdone < 0 || p.blocksdone > total) {
        throw damaged("blocks done " + std::to_string(p.blocksdone) + " outside 0 ... " +
                      std::to_string(total));
    }
    p.stepsdone = in.i64("the steps done");
    // Progress is only taken at whole blocks. With 2 settling blocks, 5 measured ones and 100
    // steps each, 4 blocks done need 400 steps here and 2 rows below.
    if (p.stepsdone != p.blocksdone * s.steps) {
        throw damaged("steps done " + std::to_string(p.stepsdone) + " are not " +
                      std::to_string(p.blocksdone) + " blocks of " + std::to_string(s.steps));
    }
    p.bumsettled = in.real("the collisions before the measured blocks");
    const std::uint64_t rows = in.u64("the number of block rows");
    // Settling blocks leave no rows, so the number is 0 until they are over.
    const std::int64_t measured = p.blocksdone > s.settle ? p.blocksdone - s.settle : 0;
    if (rows != static_cast<std::uint64_t>(measured)) {
        throw damaged(std::to_string(rows) + " block rows after " + std::to_string(measured) +
                      " measured blocks");
    }
    // a row is twelve doubles: the count must fit the bytes before anything is allocated for it
    if (rows > in.remaining() / (std::size_t{12} * 8)) {
        throw damaged(std::to_string(rows) + " block rows in " + std::to_string(in.remaining()) +
                      " bytes");
    }
    p.rows.resize(static_cast<std::size_t>(rows));
    for (blockrow& r : p.rows) {
        for (double* x : {&r.P1, &r.P2, &r.collisions, &r.Ek, &r.P1x, &r.P1y, &r.P1z, &r.Pvir,
                          &r.volume, &r.kT, &r.work, &r.heat}) {
            *x = in.f64("a block row");
        }
    }
    in.finish("the progress");
    return p;
}

// ---------------------------------------------------------------- gas

void writegas(bytewriter& out, const gasstate& g) {
    bytewriter c;
    c.u64(g.x.size());
    // Array by array, not sphere by sphere: two spheres give x0 x1 y0 y1 and so on.
    for (const std::vector<double>* a : {&g.x, &g.y, &g.z, &g.vx, &g.vy, &g.vz}) {
        for (const double x : *a) {
            c.f64(x);
        }
    }
    for (const double x : {g.bum, g.Ek, g.temp}) {
        c.f64(x);
    }
    c.i64(g.stepsdone);
    c.f64(g.endwall);
    c.text(g.random);
    out.section("GAS ", gasversion, c);
}

// Positions and velocities must be finite; in exact mode every centre lies in the box, where
// the event engine's cells are.
gasstate readgas(bytesection& sec, const settings& s) {
    expect(sec, "GAS ", gasversion);
    bytereader& in = sec.contents;
    const std::uint64_t n = in.u64("the number of spheres");
    // Ties n to a count of at most 2147483647, so the product 6 * n * 8 below cannot overflow 64
    // bits.
    if (n != static_cast<std::uint64_t>(s.particles)) {
        throw damaged(std::to_string(n) + " spheres where the settings have " +
                      std::to_string(s.particles));
    }
    // Checked before the arrays are sized, so that memory is only asked for when the bytes to fill
    // it are there.
    if (in.remaining() < 6 * n * 8) {
        throw damaged("cut short in the particles");
    }
    gasstate g;
    const char* names[] = {"an x position", "a y position", "a z position",
                           "an x velocity", "a y velocity", "a z velocity"};
    std::vector<double>* arrays[] = {&g.x, &g.y, &g.z, &g.vx, &g.vy, &g.vz};
    for (int a = 0; a < 6; ++a) {
        std::vector<double>& v = *arrays[a];
        v.resize(static_cast<std::size_t>(n));
        for (double& x : v) {
            x = in.real(names[a]);
        }
    }
    g.bum = in.real("the collision count");
    g.Ek = in.real("the kinetic energy");
    g.temp = in.real("the temperature");
    g.stepsdone = in.i64("the steps of the gas");
    if (g.stepsdone < 0) {
        throw damaged("a gas of " + std::to_string(g.stepsdone) + " steps");
    }
    g.endwall = in.real("the piston's place");
    // Comes before the box test at the end, which uses this place as the upper edge in z: the
    // piston may have moved from s.zmax.
    if (!(g.endwall > 2 * s.radius && g.endwall <= 1e100)) {
        throw damaged("a piston no more than a sphere diameter from the floor");
    }
    g.random = in.text("the generator");
    std::istringstream text(g.random);
    std::mt19937 random;
    // Reading alone is too lenient: a number with leading zeros would be taken as well. Writing
    // the state out again and comparing the texts refuses such forms.
    text >> random;
    std::ostringstream again;
    again << random;
    // only the text the generator writes itself, which reads back to the same state
    if (!text || !(text >> std::ws).eof() || again.str() != g.random) {
        throw damaged("a generator state that is not one");
    }
    in.finish("the particles");
    const double edges[] = {s.xmax, s.ymax, g.endwall};
    // Only the first three arrays, the positions, are tested, each against its own edge. Without
    // s.exact the loop does not run, and a finite position outside the box is accepted.
    for (int a = 0; a < 3 && s.exact; ++a) {
        for (const double x : *arrays[a]) {
            if (!(x >= 0 && x <= edges[a])) {
                throw damaged(std::string(names[a]) + " outside the box");
            }
        }
    }
    return g;
}
