// Walls and free flight of a whole gas in one pass over its arrays: the same result, to the
// bit, as the six wall tests of every particle in ascending index (changespeedwall()) and then
// the flight of every particle in ascending index with its energy added to Ek (Verle()).
//
// The pass takes the gas 64 particles at a time, a block that stays in the first-level cache:
// - flags: which particles a wall may turn back. A wall turns back only a centre within reach
//   of it, so a particle whose centre is in the middle of the box along all three axes, by
//   half the box less the reach and a margin for rounding, is left alone by all six tests.
//   The test is one subtraction, one absolute value and one comparison per axis, two
//   particles to a vector and no branch, and gives one bit per particle;
// - walls: the flagged particles, about one in eighty (centres come within reach of a wall
//   only in the step that carries them there), go through the six exact tests in ascending
//   index; the momentum each wall takes is added to its tally in ascending index;
// - flight: positions move on and the kinetic energies are computed two to a vector.
// The last particles of a gas whose size is not a multiple of the block go one at a time.
//
// On T threads the gas is cut into T shares of whole chunks of 2048 particles, and the sums
// must still come out as the one left fold in ascending index:
// - wall momentum: the first share adds to the tallies as it goes; the others list their hits,
//   which are added after the pass, share by share (a hit is rare: the lists are short);
// - kinetic energy: the first share adds its energies to Ek as it goes. Another share cannot
//   know the sum its chunks start from, but it can know its binade [2^E, 2^(E+1)): the same
//   chunk started there the step before, and the energy of a chunk changes little from step
//   to step. While a sum of non-negative terms stays in one binade, every addition rounds the
//   term alone to the grid of that binade (a multiple of u = 2^(E-52)) and adds it exactly:
//   the fold of the chunk is an integer sum of the terms rounded to u, the same in any order.
//   Each chunk sums its terms so, and after the pass the chunks are taken in order: a chunk
//   whose start lies in its binade and whose end stays below the next one adds its integer
//   sum at once; any other (a chunk that crosses a power of two, a term that is not finite,
//   the first step) is folded again term by term. A term exactly halfway between two
//   multiples of u rounds to the even sum: which one depends on the parity of the sum before
//   it, so a chunk with such a tie (velocities drawn on a coarse grid have them) is summed
//   twice, for a start of either parity, and the fold takes the one of its start. The result
//   is the sum Verle() computes, to the bit, whatever T.
// Walls that move (a piston) or draw new velocities from the gas's random numbers (thermal
// walls) must be taken in ascending index, the draws in the generator's order: the gas then
// runs reflectall(), the flags and its own reflect() on one thread, and the pass after it with
// the flight alone.
#pragma once

#include "hardspheres.hpp"
#include "lanes.hpp"
#include "settings.hpp"
#include "workers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

constexpr double kick = 2.0 * m; // momentum a wall takes per unit of reflected velocity
constexpr int flagblock = 64;    // particles per word of wall flags, a block of the pass

// Positions and velocities of a gas, one array per axis, element i for particle i.
struct particlearrays {
    double *rx, *ry, *rz, *vx, *vy, *vz;
};

// The closed box 0 ... x, 0 ... y, 0 ... z, and the spheres' radius: a wall is reached at R.
struct wallbox {
    double x, y, z, R;
};

// The tallies of the six walls, in the order of the tests: y = 0, y = ymax, x = xmax, x = 0,
// z = zmax, z = 0.
using walltallies = double* const (&)[6];

// Six tests on particle i, in the order of the tallies; each sees the velocity the earlier
// ones left. A wall turns back a component only when the sphere reaches it (bounds inclusive)
// and moves towards it, so a sphere outside the box is turned back once and then flies back
// in, and a NaN never hits. Calls hit(wall, momentum) for each component turned back.
template <class Hit>
void reflect(const particlearrays& a, int i, const wallbox& box, Hit&& hit) {
    const double R = box.R;
    if (a.ry[i] - R <= 0 && a.vy[i] < 0) {
        a.vy[i] = -a.vy[i];
        hit(0, a.vy[i] * kick);
    }
    if (a.ry[i] + R >= box.y && a.vy[i] > 0) {
        a.vy[i] = -a.vy[i];
        hit(1, a.vy[i] * kick);
    }
    if (a.rx[i] + R >= box.x && a.vx[i] > 0) {
        a.vx[i] = -a.vx[i];
        hit(2, a.vx[i] * kick);
    }
    if (a.rx[i] - R <= 0 && a.vx[i] < 0) {
        a.vx[i] = -a.vx[i];
        hit(3, a.vx[i] * kick);
    }
    if (a.rz[i] + R >= box.z && a.vz[i] > 0) {
        a.vz[i] = -a.vz[i];
        hit(4, a.vz[i] * kick);
    }
    if (a.rz[i] - R <= 0 && a.vz[i] < 0) {
        a.vz[i] = -a.vz[i];
        hit(5, a.vz[i] * kick);
    }
}

// Kinetic energy of particle i.
inline double energy(const particlearrays& a, int i) {
    return kinetic(a.vx[i], a.vy[i], a.vz[i], m);
}

class wallflight {
  public:
    wallflight(int n, int shares); // shares: those of the crew of every pass

    // The walls and then the flight over time t of every particle of a, on the crew's
    // threads; adds the walls' momentum to the tallies and the kinetic energy to Ek. After
    // the walls of each block of particles from ... to - 1 and before its flight, calls
    // watch.reflected(from, to): blocks in ascending order on one thread; on several, each
    // share's in ascending order, shares at once.
    // With first(): work for the calling thread while the threads fly (workers::run).
    template <class Watch>
    void pass(const particlearrays& a, int n, const wallbox& box, double t, workers& crew,
              Watch& watch, walltallies tally, double& Ek, bool reflecting = true) {
        pass(a, n, box, t, crew, watch, tally, Ek, reflecting, [] {});
    }
    template <class Watch, class First>
    void pass(const particlearrays& a, int n, const wallbox& box, double t, workers& crew,
              Watch& watch, walltallies tally, double& Ek, bool reflecting, First&& first);
    // The hits of the last pass: the components turned back at each wall, in the order of the
    // tallies.
    double counted[6] = {};

    // The walls alone, on the calling thread: reflect(i) for every particle a wall may turn
    // back, in ascending index (the flags of the pass pick them).
    template <class Reflect>
    void reflectall(const particlearrays& a, int n, const wallbox& box, Reflect&& reflect) const;

    static constexpr int chunk = 2048; // particles per chunk of the energy sum

    // The energy sum of one chunk, as a share other than the first computes it.
    struct chunksum {
        double lo = 0;    // the binade guessed for the sum: [lo, 2 lo); 0: none
        double scale = 0; // 1 / u, u = lo 2^-52
        double units = 0; // the chunk's energies rounded to multiples of u, in units of u,
        double odd = 0;   // for a start that is an even multiple of u, and an odd one
    };
    // The chunks from ... to - 1 added to `sum` in order, as the left fold of their terms: a
    // chunk whose start lies in its binade and whose end stays below the next adds its integer
    // sum; any other is refold(c, sum), term by term. Each chunk's binade is then its start's,
    // the guess for the next pass.
    template <class Refold>
    static void fold(chunksum* sums, int from, int to, double& sum, Refold&& refold);

  private:
    static constexpr int block = flagblock;

    struct hit {
        double momentum;
        int wall;
    };
    // The binade [lo, 2 lo) of a sum that starts a chunk, and the grid of its additions.
    static void binadeof(double start, double& lo, double& scale);

    // The flags, walls and flight of particles from ... to - 1, the hits to `hit`; returns
    // the energies in units of the chunk's u, or, for the first share, adds them to `sum`;
    // only the flight unless `reflecting`.
    template <class Watch, class Hit>
    void blocks(const particlearrays& a, int from, int to, const wallbox& box, double t,
                Watch& watch, Hit& hit, chunksum* guess, double& sum, bool reflecting);
    // The chunk of particles from ... to - 1 summed for a start of either parity.
    static void ties(const particlearrays& a, int from, int to, chunksum& k);
    // After the pass: the other shares' hits and chunks, in order.
    void finish(const particlearrays& a, int n, const workers& crew, walltallies tally, double& Ek);

    std::vector<chunksum> sums;         // by chunk
    std::vector<std::vector<hit>> hits; // by share, the first's unused
};

namespace wallflightdetail {

using simd::ints;
using simd::pair;
using simd::pairmask;
using simd::splat;

// Near a wall of an axis: not less than `inner` from the middle of the box, which every
// centre within reach of either wall is (the exact tests decide the rest). `inner` is half the
// box less the reach, less a margin far above the rounding of the two sides; a box or radius
// that is not finite flags everything, and so does a distance from the middle that is NaN (a
// centre at infinity in an infinite box, which the exact test of the far wall turns back).
struct nearwalls {
    pair middle, inner;

    nearwalls(double length, double R) {
        const double half = length / 2;
        double in = half - R - 1e-9 * (std::fabs(length) + std::fabs(R));
        if (!std::isfinite(in) || !std::isfinite(half)) {
            in = -std::numeric_limits<double>::infinity();
        }
        middle = splat(half);
        inner = splat(in);
    }

    ints inside(pair c) const { return pairmask(simd::magnitude(c - middle) < inner); }
};

// The three axes' reach of a box: which particles of a block a wall may turn back.
struct nearbox {
    nearwalls x, y, z;

    explicit nearbox(const wallbox& box) : x(box.x, box.R), y(box.y, box.R), z(box.z, box.R) {}

    // bit k for particle i + k
    std::uint64_t flagged(const particlearrays& a, int i) const {
        std::uint64_t bits = 0;
        for (int k = 0; k < flagblock; k += 2) {
            const ints inside = x.inside(simd::load<pair>(a.rx + i + k)) &
                                y.inside(simd::load<pair>(a.ry + i + k)) &
                                z.inside(simd::load<pair>(a.rz + i + k));
            bits |= std::uint64_t{simd::pairbits(inside)} << k;
        }
        return ~bits;
    }
};

// Particles i and i + 1 fly on over time t; returns their kinetic energies, kinetic() lane by
// lane.
inline pair fly(const particlearrays& a, int i, pair t) {
    const auto vx = simd::load<pair>(a.vx + i), vy = simd::load<pair>(a.vy + i);
    const auto vz = simd::load<pair>(a.vz + i);
    simd::store(a.rx + i, simd::load<pair>(a.rx + i) + vx * t);
    simd::store(a.ry + i, simd::load<pair>(a.ry + i) + vy * t);
    simd::store(a.rz + i, simd::load<pair>(a.rz + i) + vz * t);
    return (vx * vx + vy * vy + vz * vz) * m * 0.5;
}

// Particle i flies on over time t.
inline void fly(const particlearrays& a, int i, double t) {
    a.rx[i] = a.rx[i] + a.vx[i] * t;
    a.ry[i] = a.ry[i] + a.vy[i] * t;
    a.rz[i] = a.rz[i] + a.vz[i] * t;
}

// 2^52: x + 2^52 - 2^52 rounds 0 <= x < 2^52 to the nearest integer, ties to even.
constexpr double integral = 4503599627370496.0;

} // namespace wallflightdetail

template <class Watch, class Hit>
void wallflight::blocks(const particlearrays& a, int from, int to, const wallbox& box, double t,
                        Watch& watch, Hit& hit, chunksum* guess, double& sum, bool reflecting) {
    using namespace wallflightdetail;
    const nearbox near(box);
    const pair step = splat(t);
    const pair scale = splat(guess != nullptr ? guess->scale : 0.0);
    const pair big = splat(integral), half = splat(0.5);
    pair units = splat(0.0);
    ints tie = {0, 0, 0, 0};
    double s = sum;
    int i = from;
    for (; i + block <= to; i += block) {
        std::uint64_t flagged = reflecting ? near.flagged(a, i) : 0;
        for (; flagged != 0; flagged &= flagged - 1) {
            reflect(a, i + __builtin_ctzll(flagged), box, hit);
        }
        if (reflecting) {
            watch.reflected(i, i + block);
        }
        if (guess == nullptr) {
            for (int k = 0; k < block; k += 2) {
                const pair e = fly(a, i + k, step);
                s = s + e[0];
                s = s + e[1];
            }
        } else {
            for (int k = 0; k < block; k += 2) {
                const pair x = fly(a, i + k, step) * scale;
                const pair r = (x + big) - big;
                const pair d = simd::magnitude(x - r);
                units += r;
                tie |= pairmask(d == half);
            }
        }
    }
    for (int k = i; reflecting && k < to; ++k) {
        reflect(a, k, box, hit);
    }
    if (reflecting && i < to) {
        watch.reflected(i, to);
    }
    for (; i < to; ++i) {
        fly(a, i, t);
        const double e = energy(a, i);
        if (guess == nullptr) {
            s = s + e;
        } else {
            const double x = e * guess->scale;
            const double r = (x + integral) - integral;
            units[0] += r;
            tie[0] |= std::fabs(x - r) == 0.5 ? -1 : 0;
        }
    }
    sum = s;
    if (guess != nullptr) {
        guess->units = guess->odd = units[0] + units[1];
        if ((tie[0] | tie[1] | tie[2] | tie[3]) != 0) {
            ties(a, from, to, *guess);
        }
    }
}

template <class Watch, class First>
void wallflight::pass(const particlearrays& a, int n, const wallbox& box, double t, workers& crew,
                      Watch& watch, walltallies tally, double& Ek, bool reflecting, First&& first) {
    const int chunks = (n + chunk - 1) / chunk;
    std::fill(std::begin(counted), std::end(counted), 0.0);
    const auto byshare = [&](int share) {
        const int from = crew.share(share, chunks), to = crew.share(share + 1, chunks);
        if (share == 0) {
            const auto add = [&](int wall, double p) {
                *tally[wall] = *tally[wall] + p;
                counted[wall] += 1;
            };
            double sum = Ek;
            for (int c = from; c < to; ++c) {
                blocks(a, c * chunk, std::min(n, (c + 1) * chunk), box, t, watch, add, nullptr, sum,
                       reflecting);
            }
            Ek = sum;
            return;
        }
        std::vector<hit>& list = hits[share];
        list.clear();
        const auto add = [&](int wall, double p) { list.push_back({p, wall}); };
        double unused = 0;
        for (int c = from; c < to; ++c) {
            blocks(a, c * chunk, std::min(n, (c + 1) * chunk), box, t, watch, add, &sums[c], unused,
                   reflecting);
        }
    };
    crew.run(byshare, first);
    finish(a, n, crew, tally, Ek);
}

template <class Refold>
void wallflight::fold(chunksum* sums, int from, int to, double& sum, Refold&& refold) {
    for (int c = from; c < to; ++c) {
        chunksum& k = sums[c];
        const double start = sum;
        const bool inbinade = k.lo > 0 && start >= k.lo && start < 2 * k.lo;
        const double units =
            inbinade && (static_cast<std::int64_t>(start * k.scale) & 1) != 0 ? k.odd : k.units;
        const double end = start + units * (k.lo * 0x1p-52);
        const bool onegrid = inbinade && units < wallflightdetail::integral && end < 2 * k.lo;
        if (onegrid) {
            sum = end;
        } else {
            refold(c, sum);
        }
        binadeof(start, k.lo, k.scale);
    }
}

template <class Reflect>
void wallflight::reflectall(const particlearrays& a, int n, const wallbox& box,
                            Reflect&& reflect) const {
    using namespace wallflightdetail;
    const nearbox near(box);
    int i = 0;
    for (; i + block <= n; i += block) {
        for (std::uint64_t flagged = near.flagged(a, i); flagged != 0; flagged &= flagged - 1) {
            reflect(i + __builtin_ctzll(flagged));
        }
    }
    for (; i < n; ++i) {
        reflect(i);
    }
}
