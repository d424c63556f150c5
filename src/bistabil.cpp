#include "bistabil.hpp"

#include "experiment.hpp"
#include "placement.hpp"
#include "report.hpp"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>

namespace {

settings seeded(std::uint32_t seed) {
    settings s;
    s.seed = seed;
    return s;
}

// Draws of a whole set-up in exact mode before the gas counts as too dense: random sequential
// addition fills about 38 % of a volume at most, and long before that almost every draw
// lands on a sphere already placed.
constexpr double drawspersphere = 1000.0;

std::string crowdedmessage(int placedsofar, int wanted, const double (&box)[3], double R) {
    std::ostringstream text;
    text << "exact mode: only " << placedsofar << " of " << wanted << " spheres of radius " << R
         << " could be placed apart from each other and the walls of the box " << box[0] << " x "
         << box[1] << " x " << box[2]
         << " in reasonable time; the gas is too dense for a start without overlaps";
    return text.str();
}

// Random sequential addition of centre i: draws x, y, z again while the centre lies nearer
// than R to a wall or nearer than sigma to a centre placed before; counts the draws.
template <class Draw>
void placeapart(Draw& draw, placed& apart, bit& r, int i, int n, const double (&box)[3], double R,
                double& draws) {
    const double most = drawspersphere * n + 1e6;
    double c[3];
    bool fits = false;
    while (!fits) {
        if (++draws > most) {
            throw overcrowded(crowdedmessage(i, n, box, R));
        }
        for (int a = 0; a < 3; ++a) {
            c[a] = draw() * box[a] / 32767.0;
        }
        fits = c[0] >= R && c[0] <= box[0] - R && c[1] >= R && c[1] <= box[1] - R && c[2] >= R &&
               c[2] <= box[2] - R && apart.clear(r, c);
    }
    r.x[i] = c[0];
    r.y[i] = c[1];
    r.z[i] = c[2];
    apart.add(i, c);
}

} // namespace

bistabil::bistabil() : bistabil(static_cast<std::uint32_t>(std::time(nullptr))) {}

bistabil::bistabil(std::uint32_t seed) : bistabil(seeded(seed)) {}

bistabil::bistabil(const settings& s)
    : xmax(s.xmax), ymax(s.ymax), R(s.radius), sigma(2.0 * s.radius), n(s.particles), dt(s.dt),
      speed(s.speed), seed(s.seed), lattice(s.lattice), crew(s.threads), piston(s.piston),
      heating(s.walltemperature), thermal(s.walltemperature.empty() ? 0 : s.thermalwalls),
      height(s.zmax), endwall(s.zmax), onepass(s.particles, crew.shares()),
      resortevery(s.resortevery >= 0             ? s.resortevery
                  : s.particles >= cellorderfrom ? cellorderevery
                                                 : 0) {
    if (crew.size() > 1) {
        shares.resize(crew.shares());
        chainshares.resize(crew.shares());
        link.assign(n, -1);
    }
    r.x = std::make_unique<double[]>(n);
    r.y = std::make_unique<double[]>(n);
    r.z = std::make_unique<double[]>(n);
    v.x = std::make_unique<double[]>(n);
    v.y = std::make_unique<double[]>(n);
    v.z = std::make_unique<double[]>(n);

    // Draws 0 ... 32767, the top 15 of the generator's 32 bits; the far wall and a component
    // of `speed` are both reachable. Written out rather than std::uniform_int_distribution,
    // whose algorithm each standard library chooses: the same seed must give the same gas in
    // every build (GNU's library, and the browser build's LLVM one, which draws other bits).
    random.seed(s.seed);
    const auto draw = [&] { return static_cast<double>(random() >> 17); };
    const double box[3] = {xmax, ymax, zmax};
    std::unique_ptr<placed> apart;
    double draws = 0;
    if (s.lattice) {
        placelattice(n, box, R, r);
    } else if (s.exact) {
        apart = std::make_unique<placed>(n, box, sigma);
    }
    if (s.exact) {
        const statearrays state{r.x.get(), r.y.get(), r.z.get(), v.x.get(), v.y.get(), v.z.get()};
        // cells up to the piston's highest place; the wall stands at zmax
        const double top = piston.empty() ? zmax : std::max(zmax, piston.highest());
        events = std::make_unique<eventdriven>(n, xmax, ymax, top, R, m, state);
        if (top != zmax) {
            events->setlid(zmax);
        }
    }
    for (int i = 0; i < n; ++i) {
        if (apart) {
            placeapart(draw, *apart, r, i, n, box, R, draws);
        } else if (!s.lattice) {
            r.x[i] = draw() * xmax / 32767.0;
            r.y[i] = draw() * ymax / 32767.0;
            r.z[i] = draw() * zmax / 32767.0;
        }
        v.x[i] = draw() * s.speed / 32767.0;
        v.y[i] = draw() * s.speed / 32767.0;
        v.z[i] = draw() * s.speed / 32767.0;
    }
}

// For equal masses an elastic collision swaps the velocity parts along the line of
// centres and leaves the parts across it:
// - e is the unit vector from j towards i; ai and bj are the parts of i and j along it;
// - the pair collides only if it touches (rast <= 2R) and closes in (ai - bj < 0), so a pair
//   that has just exchanged and still overlaps is not turned back into itself;
// - coincident centres have no line of centres and do not collide; nor do centres closer
//   than 2^-511, whose squared distance falls below the normal doubles and keeps too few
//   bits to give a unit direction (an e that is not unit would change the pair's energy).
// - i receives the momentum m (bj - ai) along e, and r_i - r_j = rast e: the pair adds
//   rast m (bj - ai) to the collision virial.
// Changes only the velocities of i and j, so that pairs of four different spheres can be
// treated at once.
bool bistabil::exchange(const particlearrays& a, double sigma, int i, int j, double rast, parts& p,
                        double& virial) {
    constexpr double unresolved = 0x1p-511; // square root of the smallest normal double
    if (!(rast <= sigma) || rast < unresolved) {
        return false;
    }
    const double nx = (a.rx[i] - a.rx[j]) / rast;
    const double ny = (a.ry[i] - a.ry[j]) / rast;
    const double nz = (a.rz[i] - a.rz[j]) / rast;
    const double ai = a.vx[i] * nx + a.vy[i] * ny + a.vz[i] * nz;
    const double bj = a.vx[j] * nx + a.vy[j] * ny + a.vz[j] * nz;
    if (!(ai - bj < 0.0)) {
        return false;
    }
    virial = rast * m * (bj - ai);
    p.ex = nx;
    p.ey = ny;
    p.ez = nz;
    p.v1x = ai * p.ex;
    p.v1y = ai * p.ey;
    p.v1z = ai * p.ez;
    p.v2x = bj * p.ex;
    p.v2y = bj * p.ey;
    p.v2z = bj * p.ez;
    p.v1px = a.vx[i] - p.v1x;
    p.v1py = a.vy[i] - p.v1y;
    p.v1pz = a.vz[i] - p.v1z;
    p.v2px = a.vx[j] - p.v2x;
    p.v2py = a.vy[j] - p.v2y;
    p.v2pz = a.vz[j] - p.v2z;
    a.vx[i] = p.v1px + p.v2x;
    a.vy[i] = p.v1py + p.v2y;
    a.vz[i] = p.v1pz + p.v2z;
    a.vx[j] = p.v2px + p.v1x;
    a.vy[j] = p.v2py + p.v1y;
    a.vz[j] = p.v2pz + p.v1z;
    return true;
}

void bistabil::keepscratch(const parts& p) {
    ex = p.ex;
    ey = p.ey;
    ez = p.ez;
    v1x = p.v1x;
    v1y = p.v1y;
    v1z = p.v1z;
    v1px = p.v1px;
    v1py = p.v1py;
    v1pz = p.v1pz;
    v2x = p.v2x;
    v2y = p.v2y;
    v2z = p.v2z;
    v2px = p.v2px;
    v2py = p.v2py;
    v2pz = p.v2pz;
}

// Leaves the scratch fields, bum and vir untouched unless the pair collides.
void bistabil::collide(int i, int j, double rast) {
    parts p;
    double virial = 0;
    if (!exchange(arrays(), sigma, i, j, rast, p, virial)) {
        return;
    }
    bum = bum + 1;
    vir = vir + virial;
    keepscratch(p);
}

void bistabil::changespeedallpairs() {
    publish();
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            collide(i, j, centredistance(r, i, j));
        }
    }
}

// The same pairs as the all-pairs loop, in the same order, with the same arithmetic:
// positions do not change here, so the touching pairs can be found first and then treated
// in ascending i, then ascending j, each with the velocities the pairs before it left.
void bistabil::changespeed() {
    publish();
    changespeed(false);
}

void bistabil::changespeed(bool later) {
    if (allpairs) {
        changespeedallpairs();
        return;
    }
    grid.ordered = false;
    grid.build(r.x.get(), r.y.get(), r.z.get(), xmax, ymax, zmax, sigma, crew);
    if (crew.size() == 1) {
        grid.pairs([&](int i, int j) { collide(i, j, centredistance(r, i, j)); });
        return;
    }
    collideonthreads();
    if (later) {
        untallied = true;
    } else {
        tallycollisions();
    }
}

// The pairs in ascending order, as on one thread, cut into shares by their lower index:
// - a pair whose two spheres touch no other sphere shares none of its velocities with any
//   other pair, so the order among such pairs does not matter: each share treats its own at
//   once, and keeps its term of the virial;
// - a pair in a chain (a sphere touching two or more) must see the velocities the pairs before
//   it in the chain left; chains share no sphere, so each chain is treated on its own, its
//   pairs in ascending order, and the chains at once on the threads (chainsinorder);
// - then bum and vir add up the pairs' terms, and the scratch is that of the last pair that
//   collided, all in ascending order, as on one thread (tallycollisions; the step has it done
//   on the calling thread while the others fly the gas).
// The shares of the words are cut anew after every pass so that each holds as many pairs
// (cutwords): a pair has its lower index in the first words more often than in the last.
void bistabil::collideonthreads() {
    enum { apart, collided, inorder };
    const int words = grid.words();
    if (wordcut.size() != static_cast<std::size_t>(crew.shares()) + 1 || wordcut.back() != words) {
        wordcut.resize(crew.shares() + 1);
        for (int s = 0; s <= crew.shares(); ++s) {
            wordcut[s] = crew.share(s, words);
        }
    }
    const particlearrays a = arrays();
    crew.run([&](int t) {
        pairshare& share = shares[t];
        share.pairs.clear();
        share.inchains.clear();
        share.lastat = -1;
        grid.pairs(wordcut[t], wordcut[t + 1], share.partners, [&](int i, int j) {
            contact c{i, j, 0.0, inorder};
            if (grid.alone(i) && grid.alone(j)) {
                parts p;
                const bool hit = exchange(a, sigma, i, j, centredistance(r, i, j), p, c.virial);
                c.state = hit ? collided : apart;
                if (hit) {
                    share.last = p;
                    share.lastat = static_cast<int>(share.pairs.size());
                }
            } else {
                share.inchains.push_back(static_cast<int>(share.pairs.size()));
            }
            share.pairs.push_back(c);
        });
    });
    chain.clear();
    for (int t = 0; t < crew.shares(); ++t) {
        pairshare& share = shares[t];
        if (share.lastat >= 0) {
            share.lastat |= static_cast<long long>(t) << 32;
        }
        for (const int k : share.inchains) {
            chain.push_back({&share.pairs[k], static_cast<long long>(t) << 32 | k});
        }
    }
    chainsinorder();
}

void bistabil::tallycollisions() {
    enum { apart, collided };
    untallied = false;
    parts last{};
    long long lastat = -1;
    for (const pairshare& share : shares) {
        for (const contact& c : share.pairs) {
            if (c.state == collided) {
                bum = bum + 1;
                vir = vir + c.virial;
            }
        }
        if (share.lastat > lastat) {
            lastat = share.lastat;
            last = share.last;
        }
    }
    for (const pairshare& share : chainshares) {
        if (share.lastat > lastat) {
            lastat = share.lastat;
            last = share.last;
        }
    }
    cutwords();
    if (lastat >= 0) {
        keepscratch(last);
    }
}

// The words cut anew so that each share would have held as many of this pass's pairs, taken
// as spread evenly over the words of each share: the pairs of the next step lie much alike.
void bistabil::cutwords() {
    const int parts = crew.shares();
    double total = 0;
    for (const pairshare& share : shares) {
        total += static_cast<double>(share.pairs.size()) + 1;
    }
    std::vector<int>& cut = chainat; // scratch: the new cut
    cut.assign(parts + 1, wordcut[parts]);
    cut[0] = 0;
    double below = 0; // pairs before share t
    int t = 0;
    for (int s = 1; s < parts; ++s) {
        const double aim = total * s / parts;
        double here = static_cast<double>(shares[t].pairs.size()) + 1;
        while (t < parts - 1 && below + here <= aim) {
            below += here;
            ++t;
            here = static_cast<double>(shares[t].pairs.size()) + 1;
        }
        const double into = std::min(1.0, (aim - below) / here);
        cut[s] = std::max(cut[s - 1],
                          wordcut[t] + static_cast<int>(into * (wordcut[t + 1] - wordcut[t])));
    }
    wordcut.swap(cut);
}

// The root of i's chain, halving the path on the way.
int bistabil::rootof(int i) {
    if (link[i] == -1) {
        link[i] = i;
        linked.push_back(i);
    }
    while (link[i] >= 0 && link[i] != i) {
        const int up = link[i];
        if (link[up] >= 0) {
            link[i] = link[up];
        }
        i = up;
    }
    return i;
}

// The pairs in chains: the chains found and their pairs gathered chain by chain (gatherchains);
// then the chains cut into shares of about as many pairs, and each chain treated in order by the
// share that holds it. A few pairs are treated on the calling thread: starting the threads
// would cost more.
void bistabil::chainsinorder() {
    enum { apart, collided };
    for (pairshare& share : chainshares) {
        share.lastat = -1;
    }
    if (chain.empty()) {
        return;
    }
    const particlearrays a = arrays();
    const auto treat = [&](const chained& c, pairshare& share) {
        parts p;
        contact& pair = *c.pair;
        const bool hit =
            exchange(a, sigma, pair.i, pair.j, centredistance(r, pair.i, pair.j), p, pair.virial);
        pair.state = hit ? collided : apart;
        if (hit && c.at > share.lastat) { // a share's chains interleave in the order of pairs
            share.last = p;
            share.lastat = c.at;
        }
    };
    constexpr std::size_t few = 256; // pairs treated on one thread
    if (chain.size() <= few) {
        for (const chained& c : chain) {
            treat(c, chainshares[0]);
        }
        return;
    }
    gatherchains();
    const int total = static_cast<int>(chain.size());
    // share s takes the chains whose first pair lies in its part of the pairs
    const auto chainfrom = [&](int pair) {
        return static_cast<int>(std::lower_bound(chainfirst.begin(), chainfirst.end() - 1, pair) -
                                chainfirst.begin());
    };
    crew.run([&](int s) {
        const int to = chainfrom(crew.share(s + 1, total));
        for (int c = chainfrom(crew.share(s, total)); c < to; ++c) {
            for (int k = chainfirst[c]; k < chainfirst[c + 1]; ++k) {
                treat(bychain[k], chainshares[s]);
            }
        }
    });
}

// The chains found by joining the two spheres of every pair in `chain` (halving the paths to
// the roots), numbered in the order of their first pair; then their pairs gathered chain by
// chain into `bychain` by a counting sort, each chain's pairs in ascending order, chain c from
// chainfirst[c] on. Leaves `link` at -1 for every sphere again.
void bistabil::gatherchains() {
    for (const chained& c : chain) {
        const int u = rootof(c.pair->i), v = rootof(c.pair->j);
        if (u != v) {
            link[std::max(u, v)] = std::min(u, v);
        }
    }
    const int total = static_cast<int>(chain.size());
    int chains = 0;
    chainof.resize(total);
    for (int k = 0; k < total; ++k) {
        const int root = rootof(chain[k].pair->i);
        if (link[root] == root) {
            link[root] = -2 - chains++;
        }
        chainof[k] = -2 - link[root];
    }
    for (const int i : linked) {
        link[i] = -1;
    }
    linked.clear();
    // counting sort by chain: each chain's pairs stay in ascending order
    chainfirst.assign(chains + 1, 0);
    for (const int c : chainof) {
        ++chainfirst[c + 1];
    }
    for (int c = 0; c < chains; ++c) {
        chainfirst[c + 1] += chainfirst[c];
    }
    chainat.assign(chainfirst.begin(), chainfirst.end() - 1);
    bychain.resize(total);
    for (int k = 0; k < total; ++k) {
        bychain[chainat[chainof[k]]++] = chain[k];
    }
}

// Six tests per particle, in the order y = 0, y = ymax, x = xmax, x = 0, z = zmax, z = 0;
// each sees the velocity the earlier ones left. A wall turns back a component only when
// the sphere reaches it (bounds inclusive) and moves towards it, so a sphere outside the
// box is turned back once and then flies back in, and a NaN never hits.
void bistabil::changespeedwall() {
    publish();
    for (int i = 0; i < n; ++i) {
        reflect(i);
    }
}

void bistabil::reflect(int i) {
    if (r.y[i] - R <= 0 && v.y[i] < 0) {
        hits[2] += 1;
        if (isthermal(2)) {
            py1 = py1 + thermalize(i, 2);
        } else {
            v.y[i] = -v.y[i];
            py1 = py1 + v.y[i] * kick;
        }
    }
    if (r.y[i] + R >= ymax && v.y[i] > 0) {
        hits[3] += 1;
        if (isthermal(3)) {
            py2 = py2 + thermalize(i, 3);
        } else {
            v.y[i] = -v.y[i];
            py2 = py2 + v.y[i] * kick;
        }
    }
    if (r.x[i] + R >= xmax && v.x[i] > 0) {
        hits[1] += 1;
        if (isthermal(1)) {
            px1 = px1 + thermalize(i, 1);
        } else {
            v.x[i] = -v.x[i];
            px1 = px1 + v.x[i] * kick;
        }
    }
    if (r.x[i] - R <= 0 && v.x[i] < 0) {
        hits[0] += 1;
        if (isthermal(0)) {
            px2 = px2 + thermalize(i, 0);
        } else {
            v.x[i] = -v.x[i];
            px2 = px2 + v.x[i] * kick;
        }
    }
    // the piston: reversed in its frame, v' - u = u - v; for u = 0 the same bits as the
    // walls at rest
    if (r.z[i] + R >= zmax && v.z[i] > u) {
        hits[5] += 1;
        if (isthermal(5)) {
            pz1 = pz1 + thermalize(i, 5);
        } else {
            work = work + kick * u * (u - v.z[i]);
            v.z[i] = 2 * u - v.z[i];
            pz1 = pz1 + (v.z[i] - u) * kick;
        }
    }
    if (r.z[i] - R <= 0 && v.z[i] < 0) {
        hits[4] += 1;
        if (isthermal(4)) {
            pz2 = pz2 + thermalize(i, 4);
        } else {
            v.z[i] = -v.z[i];
            pz2 = pz2 + v.z[i] * kick;
        }
    }
}

// The energy the sphere gains is split into the work of the wall's motion, u times the
// momentum it gives, and the heat, the rest.
double bistabil::thermalize(int i, int code) {
    const int a = code / 2, side = code % 2;
    const double wallspeed = code == pistonwall ? u : 0.0;
    double* const c[3] = {&v.x[i], &v.y[i], &v.z[i]};
    const double before[3] = {*c[0], *c[1], *c[2]};
    double after[3];
    thermalvelocity(random, kTwall, m, a, side, wallspeed, after);
    for (int d = 0; d < 3; ++d) {
        *c[d] = after[d];
    }
    const double gained = 0.5 * m *
                          ((after[0] * after[0] + after[1] * after[1] + after[2] * after[2]) -
                           (before[0] * before[0] + before[1] * before[1] + before[2] * before[2]));
    const double given = m * (after[a] - before[a]);
    work = work + wallspeed * given;
    heat = heat + (gained - wallspeed * given);
    return given;
}

void bistabil::wallsandflight(double t) {
    publish();
    unwatched none;
    wallsandflight(t, none);
}

void bistabil::Verle(double t) {
    publish();
    // A local sum, added in the same order, lets the loop keep it in a register.
    double sum = Ek;
    for (int i = 0; i < n; ++i) {
        sum = sum + flight(r, v, i, t);
    }
    Ek = sum;
}

namespace {

// The runs of `all` that end at ends[0], ends[1], ... (each sorted by `before`) merged into one
// sorted list, two runs at a time through `spare` (kept, so that a step allocates nothing once
// the lists have grown).
template <class T, class Before>
void mergeruns(std::vector<T>& all, std::vector<T>& spare, std::vector<std::ptrdiff_t>& ends,
               Before before) {
    while (ends.size() > 1) {
        spare.resize(all.size());
        std::ptrdiff_t begin = 0;
        std::size_t kept = 0;
        for (std::size_t r = 0; r < ends.size(); r += 2) {
            const std::ptrdiff_t middle = ends[r];
            const std::ptrdiff_t end = r + 1 < ends.size() ? ends[r + 1] : middle;
            std::merge(all.begin() + begin, all.begin() + middle, all.begin() + middle,
                       all.begin() + end, spare.begin() + begin, before);
            begin = end;
            ends[kept++] = end;
        }
        ends.resize(kept);
        all.swap(spare);
    }
}

// Each share's list appended to `all` in share order, merged into one list sorted by `before`.
template <class T, class Share, class List, class Before>
void gathersorted(std::vector<T>& all, std::vector<T>& spare, std::vector<Share>& shares, List list,
                  Before before, std::vector<std::ptrdiff_t>& ends) {
    ends.clear();
    for (Share& share : shares) {
        const std::vector<T>& part = list(share);
        all.insert(all.end(), part.begin(), part.end());
        ends.push_back(static_cast<std::ptrdiff_t>(all.size()));
    }
    mergeruns(all, spare, ends, before);
}

} // namespace

// The slots in the column order of the last build: every array gathered in that order, the
// maps to and from the own numbers with them. Only where each sphere is kept changes, never a
// value.
void bistabil::resort() {
    if (ownof.empty()) {
        ownof.resize(n);
        slotof.resize(n);
        std::iota(ownof.begin(), ownof.end(), 0);
        scratch = std::make_unique<double[]>(n);
        energychunks.resize((n + wallflight::chunk - 1) / wallflight::chunk);
        watched.assign(energychunks.size(), -1);
        watchedenergy.resize(static_cast<std::size_t>(watchable) * wallflight::chunk);
        refolded.reserve(energychunks.size());
        cellshares.resize(crew.shares());
        for (cellshare& share : cellshares) {
            share.units.resize(energychunks.size());
        }
    }
    const int* const list = grid.list();
    const auto eachshare = [&](auto&& body) {
        crew.run([&](int t) {
            for (int p = crew.share(t, n), end = crew.share(t + 1, n); p < end; ++p) {
                body(p);
            }
        });
    };
    for (std::unique_ptr<double[]>* a : {&r.x, &r.y, &r.z, &v.x, &v.y, &v.z}) {
        const double* const from = a->get();
        double* const to = scratch.get();
        eachshare([&](int p) { to[p] = from[list[p]]; });
        a->swap(scratch);
    }
    int* const was = ownof.data();
    int* const now = slotof.data();
    eachshare([&](int p) { now[p] = was[list[p]]; });
    ownof.swap(slotof);
    int* const slot = slotof.data();
    const int* const number = ownof.data();
    eachshare([&](int p) { slot[number[p]] = p; });
    grid.renumbered(crew);
    shuffled = true;
    listed = false;
    sincesort = 0;
}

void bistabil::publish() {
    if (!shuffled) {
        return;
    }
    const int* const number = ownof.data();
    for (std::unique_ptr<double[]>* a : {&r.x, &r.y, &r.z, &v.x, &v.y, &v.z}) {
        const double* const from = a->get();
        double* const to = scratch.get();
        crew.run([&](int t) {
            for (int p = crew.share(t, n), end = crew.share(t + 1, n); p < end; ++p) {
                to[number[p]] = from[p];
            }
        });
        a->swap(scratch);
    }
    std::iota(ownof.begin(), ownof.end(), 0);
    shuffled = false;
    listed = false;
    sincesort = resortevery; // in cell order again after the next build
}

// The pairs the grid finds between slots, put in ascending own (i, j) and treated in that
// order, i as i and j as j: the collisions of the spheres in their own order.
void bistabil::changespeedbycell() {
    grid.ordered = true;
    grid.build(r.x.get(), r.y.get(), r.z.get(), xmax, ymax, zmax, sigma, crew);
    if (crew.size() > 1) {
        collidebycellonthreads();
        return;
    }
    const int* const number = ownof.data();
    ownpairs.clear();
    for (const cellgrid::touchingpair& p : grid.found()) {
        const int i = number[p.i], j = number[p.j];
        ownpairs.push_back(i < j ? ownpair{i, j, p.i, p.j} : ownpair{j, i, p.j, p.i});
    }
    std::sort(ownpairs.begin(), ownpairs.end(), [](const ownpair& p, const ownpair& q) {
        return p.i != q.i ? p.i < q.i : p.j < q.j;
    });
    // in own order the slots lie far apart: the spheres of the pairs a few ahead are fetched
    constexpr int ahead = 8;
    const particlearrays a = arrays();
    const int pairs = static_cast<int>(ownpairs.size());
    for (int k = 0; k < pairs; ++k) {
        if (k + ahead < pairs) {
            const ownpair& q = ownpairs[k + ahead];
            for (const double* array : {a.rx, a.ry, a.rz, a.vx, a.vy, a.vz}) {
                __builtin_prefetch(array + q.si);
                __builtin_prefetch(array + q.sj);
            }
        }
        const ownpair& p = ownpairs[k];
        collide(p.si, p.sj, centredistance(r, p.si, p.sj));
    }
}

// As collideonthreads() does it in own order, here with slots: a pair whose spheres touch no
// other sphere is treated at once, in its share; the pairs of chains after, on one thread, in
// ascending own (i, j); then bum, vir and the scratch from the collided pairs in that order
// (tallybycell(), while the threads fly the gas).
void bistabil::collidebycellonthreads() {
    const int words = grid.words();
    const particlearrays a = arrays();
    const int* const number = ownof.data();
    const auto keyof = [](const ownpair& p) {
        return (static_cast<std::uint64_t>(p.i) << 32) | static_cast<std::uint32_t>(p.j);
    };
    const auto byown = [](const ownpair& p, const ownpair& q) {
        return p.i != q.i ? p.i < q.i : p.j < q.j;
    };
    const auto bykey = [](const ownterm& p, const ownterm& q) { return p.key < q.key; };
    crew.run([&](int t) {
        cellshare& share = cellshares[t];
        share.chained.clear();
        share.collided.clear();
        share.lastkey = 0;
        grid.pairs(
            crew.share(t, words), crew.share(t + 1, words), share.partners, [&](int sa, int sb) {
                const int i = number[sa], j = number[sb];
                const ownpair p = i < j ? ownpair{i, j, sa, sb} : ownpair{j, i, sb, sa};
                if (!grid.alone(sa) || !grid.alone(sb)) {
                    share.chained.push_back(p);
                    return;
                }
                parts q;
                double virial = 0;
                if (exchange(a, sigma, p.si, p.sj, centredistance(r, p.si, p.sj), q, virial)) {
                    const std::uint64_t key = keyof(p) + 1; // 0 stays "none"
                    share.collided.push_back({key, virial});
                    if (key > share.lastkey) {
                        share.lastkey = key;
                        share.last = q;
                    }
                }
            });
        std::sort(share.chained.begin(), share.chained.end(), byown);
        std::sort(share.collided.begin(), share.collided.end(), bykey);
    });
    ownpairs.clear();
    gathersorted(
        ownpairs, sparepairs, cellshares,
        [](const cellshare& c) -> const auto& { return c.chained; }, byown, runends);
    chainterms.clear();
    chainlastkey = 0;
    for (const ownpair& p : ownpairs) {
        parts q;
        double virial = 0;
        if (exchange(a, sigma, p.si, p.sj, centredistance(r, p.si, p.sj), q, virial)) {
            const std::uint64_t key = keyof(p) + 1;
            chainterms.push_back({key, virial});
            chainlastkey = key;
            chainlast = q;
        }
    }
    celluntallied = true;
}

// bum, vir and the scratch from the collided pairs of collidebycellonthreads() in ascending own
// (i, j): done on the calling thread while the others fly the gas.
void bistabil::tallybycell() {
    celluntallied = false;
    const auto bykey = [](const ownterm& p, const ownterm& q) { return p.key < q.key; };
    std::vector<std::ptrdiff_t>& ends = runends;
    ownterms.clear();
    gathersorted(
        ownterms, spareterms, cellshares,
        [](const cellshare& c) -> const auto& { return c.collided; }, bykey, ends);
    std::uint64_t lastkey = chainlastkey;
    parts last = chainlast;
    for (const cellshare& share : cellshares) {
        if (share.lastkey > lastkey) {
            lastkey = share.lastkey;
            last = share.last;
        }
    }
    const auto single = static_cast<std::ptrdiff_t>(ownterms.size());
    ownterms.insert(ownterms.end(), chainterms.begin(), chainterms.end());
    ends.assign({single, static_cast<std::ptrdiff_t>(ownterms.size())});
    mergeruns(ownterms, spareterms, ends, bykey);
    for (const ownterm& term : ownterms) {
        bum = bum + 1;
        vir = vir + term.virial;
    }
    if (lastkey != 0) {
        keepscratch(last);
    }
}

// Each sphere's walls and flight only read and write its own slot, so the slots may go in
// any order and in shares on the threads; what must come in own order are the sums:
// - each wall's hits, kept with the own number and added in ascending own number (a sphere's
//   hits in the order of its tests);
// - the energies, as the left fold in own order that Verle() makes: each is rounded to the
//   grid of its own chunk's binade and added to the chunk's integer sum, the same in any order
//   (wallflight.hpp); a term halfway between two grid points makes the sum NaN. Then the
//   chunks are folded in order, and one that left its binade, had a tie or a term not finite,
//   or had no binade yet, is folded again term by term. Its spheres' energies are kept in own
//   order by the pass for the chunks that were folded again the step before, and their
//   neighbours (the sums of a step are much those of the step before); those of any other are
//   read through their slots, far apart in memory.
void bistabil::wallsandflightbycell(double t) {
    using namespace wallflightdetail;
    const particlearrays a = arrays();
    const wallbox walls = box();
    const int* const number = ownof.data();
    const wallflight::chunksum* const grids = energychunks.data();
    const int chunks = static_cast<int>(energychunks.size());
    constexpr int block = flagblock;
    const int* const watch = watched.data();
    double* const kept = watchedenergy.data();
    const auto tallied = [this] {
        if (celluntallied) {
            tallybycell();
        }
    };
    crew.run(
        [&](int share) {
            cellshare& mine = cellshares[share];
            std::vector<ownhit>& hits = mine.hits;
            double* const units = mine.units.data();
            std::fill(units, units + chunks, 0.0);
            hits.clear();
            const auto wallsof = [&](int s) {
                const int i = number[s];
                ::reflect(a, s, walls, [&](int wall, double p) { hits.push_back({i, wall, p}); });
            };
            const auto add = [grids, units, watch, kept](int i, double e) {
                const unsigned c = static_cast<unsigned>(i) / wallflight::chunk;
                if (watch[c] >= 0) {
                    kept[watch[c] * wallflight::chunk + i % wallflight::chunk] = e;
                }
                const double x = e * grids[c].scale;
                const double rounded = (x + integral) - integral;
                units[c] += std::fabs(x - rounded) == 0.5 ? std::numeric_limits<double>::quiet_NaN()
                                                          : rounded;
            };
            // as the vector pass: the walls of the flagged slots of a block, then its flight
            const nearbox near(walls);
            const pair step = splat(t);
            const int end = crew.share(share + 1, n, block);
            int s = crew.share(share, n, block);
            for (; s + block <= end; s += block) {
                for (std::uint64_t flagged = near.flagged(a, s); flagged != 0;
                     flagged &= flagged - 1) {
                    wallsof(s + __builtin_ctzll(flagged));
                }
                for (int k = 0; k < block; k += 2) {
                    const pair e = wallflightdetail::fly(a, s + k, step);
                    add(number[s + k], e[0]);
                    add(number[s + k + 1], e[1]);
                }
            }
            for (; s < end; ++s) {
                wallsof(s);
                wallflightdetail::fly(a, s, t);
                add(number[s], energy(a, s));
            }
            // a sphere meets each wall once at most, so (own number, wall) orders the hits wholly
            std::sort(hits.begin(), hits.end(), hitorder);
        },
        tallied);
    tallyhitsbycell();
    foldenergiesbycell();
}

bool bistabil::hitorder(const ownhit& p, const ownhit& q) {
    return p.i != q.i ? p.i < q.i : p.wall < q.wall;
}

void bistabil::tallyhitsbycell() {
    ownhits.clear();
    gathersorted(
        ownhits, sparehits, cellshares, [](const cellshare& c) -> const auto& { return c.hits; },
        hitorder, runends);
    double* const tally[6] = {&py1, &py2, &px1, &px2, &pz1, &pz2};
    for (const ownhit& h : ownhits) {
        *tally[h.wall] = *tally[h.wall] + h.momentum;
        hits[tallycode[h.wall]] += 1;
    }
}

void bistabil::foldenergiesbycell() {
    const particlearrays a = arrays();
    const int chunks = static_cast<int>(energychunks.size());
    const int* const watch = watched.data();
    const double* const kept = watchedenergy.data();
    wallflight::chunksum* const sums = energychunks.data();
    for (int c = 0; c < chunks; ++c) {
        double units = 0;
        for (const cellshare& share : cellshares) {
            units += share.units[c];
        }
        sums[c].units = sums[c].odd = units;
    }
    const int* const slot = slotof.data();
    double sum = Ek;
    refolded.clear();
    wallflight::fold(sums, 0, chunks, sum, [&](int c, double& total) {
        const int first = c * wallflight::chunk, last = std::min(n, first + wallflight::chunk);
        if (watch[c] >= 0) {
            const double* const e =
                kept + static_cast<std::ptrdiff_t>(watch[c]) * wallflight::chunk;
            for (int i = 0; i < last - first; ++i) {
                total = total + e[i];
            }
        } else {
            for (int i = first; i < last; ++i) {
                total = total + energy(a, slot[i]);
            }
        }
        refolded.push_back(c);
    });
    Ek = sum;
    watchnext();
}

// The chunks the next step may fold again: those folded again now and the chunks on either
// side (where a power of two the sum crosses moves to), and the first, which has no binade.
void bistabil::watchnext() {
    const int chunks = static_cast<int>(energychunks.size());
    std::fill(watched.begin(), watched.end(), -1);
    int places = 0;
    const auto keep = [&](int c) {
        if (c >= 0 && c < chunks && watched[c] < 0 && places < watchable) {
            watched[c] = places++;
        }
    };
    keep(0);
    for (const int c : refolded) {
        keep(c - 1);
        keep(c);
        keep(c + 1);
    }
}

void bistabil::zerotallies() {
    px1 = 0;
    px2 = 0;
    py1 = 0;
    py2 = 0;
    pz1 = 0;
    pz2 = 0;
    Ek = 0;
    vir = 0;
    work = 0;
    heat = 0;
    for (double& h : hits) {
        h = 0;
    }
}

// A sum in which two terms are NaN comes out as one of them, and which one (its sign, its
// payload) the machine code decides: an addition commutes, and the compiler may put either
// operand first, differently at each place and in each build. The paths of a step add the
// same terms in the same order but are different code (one pass or several, one thread or
// many, cell order or own order), so any sum that is NaN is made the one quiet NaN.
void bistabil::settlenans() {
    for (double* sum : {&px1, &px2, &py1, &py2, &pz1, &pz2, &Ek, &vir, &work, &heat}) {
        if (std::isnan(*sum)) {
            *sum = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

// The piston's speed is its mean over the step, so that it moves by u dt up to rounding
// whether or not a change of speed falls inside the step.
void bistabil::startwalls() {
    const double t = clock();
    if (!piston.empty()) {
        movewall(piston.value(t));
        u = piston.rate(t, t + dt);
        if (events) {
            height = piston.mean(t, t + dt);
        }
    }
    if (!heating.empty()) {
        kTwall = heating.value(t);
    }
}

void bistabil::endwalls() {
    if (!piston.empty()) {
        endwall = piston.value(clock() + dt);
    }
}

// - the engine plans the gas anew from r and v when they were changed from outside since
//   the last interval (or before the first); a lazy run changes them only between blocks,
//   where it plans anew anyway, and skips the comparison;
// - a piston whose speed changes inside the interval: the interval goes in pieces, one per
//   speed, so that the wall moves linearly in time within each;
// - the walls' tallies keep the time step's names and signs: px2, py1, pz2 are the walls at 0.
void bistabil::fly() {
    eventdriven& e = *events;
    e.tally = {};
    e.halt = halt;
    if (!lazy && !e.holds()) {
        e.replan();
    }
    double t = clock();
    const double end = t + dt;
    double left = dt;
    for (;;) {
        const double next = piston.nextchange(t);
        const bool last = !(next < end);
        e.drivewalls(piston.empty() ? zmax : piston.value(t), piston.rate(t, last ? end : next),
                     thermal, kTwall, &random);
        if (last ? !e.advance(left) : !e.advance(next - t)) {
            halted = true;
            return;
        }
        if (last) {
            break;
        }
        left = end - next;
        t = next;
    }
    if (!lazy) {
        e.publish();
    }
    const auto& w = e.tally.wall;
    for (int code = 0; code < 6; ++code) {
        hits[code] = e.tally.hits[code / 2][code % 2];
    }
    px2 = w[0][0];
    px1 = w[0][1];
    py1 = w[1][0];
    py2 = w[1][1];
    pz2 = w[2][0];
    pz1 = w[2][1];
    bum = bum + e.tally.collisions;
    vir = e.tally.virial;
    Ek = Ek + e.energy;
    work = e.tally.work;
    heat = e.tally.heat;
}

void publish(bistabil& gas) {
    if (gas.events) {
        gas.events->publish();
    }
    gas.publish();
}

// The lid at rest where the gas has it, as an engine made anew for the gas would have it: a
// piston's motion is taken up again from the gas's schedule at the first interval.
void replan(bistabil& gas) {
    if (gas.events) {
        gas.events->setlid(gas.zmax);
        gas.events->replan();
    }
}

double kineticenergy(const bistabil& gas, int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) {
        sum = sum + kinetic(gas.v.x[i], gas.v.y[i], gas.v.z[i], m);
    }
    return sum;
}

void bistabil::cycle() {
    textrun(*this, runlength{}, std::cout);
}
