// Exact dynamics of hard spheres in a closed box: event by event, with no time step.
//
// Between events every sphere flies in a straight line. An event is one of:
// - a collision: two centres come to sigma = 2R apart while closing in; for equal masses
//   they exchange the parts of their velocities along the line of centres;
// - a wall contact: a centre reaches the plane R inside a wall and its velocity component
//   across it is reversed; the wall takes 2 m |v| of momentum. The wall z = lz may move at
//   a constant speed u over an interval (a piston): a centre meets the plane Z(t) - R, linear
//   in time, and its normal velocity is reversed in the wall's frame, v' = 2u - v. A thermal
//   wall instead sends the sphere back with a velocity drawn at the contact instant
//   (walls.hpp);
// - a cell crossing: a centre passes into the next cell of the grid below; nothing physical
//   happens, but the sphere now has new neighbours;
// - in a dense gas, a shell's edge instead: a centre has strayed half the skin from where its
//   neighbour list was made, and the list is made anew (below).
// Events are carried out one at a time, in time order, and nothing else changes a velocity,
// so the dynamics are exact up to the rounding of each event.
//
// How it is kept fast:
// - Lazy flight: each sphere holds its position at its own time stamp and is flown on only
//   when it takes part in an event, and never merely because an interval has ended.
// - Cells: the box is cut into cells at least sigma wide along every axis, with one empty
//   layer all round so that no neighbour lookup leaves the grid; a cell is a linked list
//   of the spheres in it, each naming the next in its own line of memory, so that a candidate
//   costs one line, and has a bit that is set while it holds one. Spheres in
//   contact are in the same or neighbouring cells, so a sphere whose velocity changes is
//   predicted against the 27 cells around its own; one that crosses into a new cell meets
//   only the 9 cells that have just come into reach. Most cells of a thin gas are empty:
//   their bits, 1/32 of the lists' heads, tell which to read without a branch each, and stay
//   in the caches of a gas whose heads do not.
// - Neighbour lists in dense gases (from a packing fraction of the box of 0.25, in gases of
//   10 000 spheres or more of 0.35), where 27 cells one diameter wide hold some 20 to 28
//   candidates and a sphere crosses a cell face for every few collisions: each sphere keeps
//   a list of those whose shells' centres (its `home`, where its list was made) lie within
//   sigma + skin of its own, the skin 0.6 sigma.
//   Two centres that have each strayed less than half the skin from their homes and are not
//   listed are more than sigma apart, so predictions read the list alone. A centre reaching
//   its shell's edge makes its list anew from the cells, which in this mode hold the homes
//   (at least sigma + skin wide, each cell's entries in a row) and change only then; it joins
//   the lists of its new neighbours and leaves those of its old ones. There are no crossings.
//   Its velocity has not changed, so its plan stands and only the newcomers are met.
// - Predictions in batches: the candidates of the cells or the list are collected first;
//   then b, c and the discriminant of each pair are computed two at a time in the lanes of a
//   vector, without a branch, with a bit for each pair that closes in on a path coming within
//   sigma (a quarter of them in a dense gas, fewer in a thin one). Only those are given a
//   square root and a division, and the earliest is taken in the order collected, without a
//   branch on which is earlier. From the cells a pair is timed only if it can also meet
//   before the plan so far: a pair closing in meets no sooner than c / (-2 b), so that of a
//   crossing's new candidates (about three times in four in a thin gas) none is timed.
// - Walls and shells only when they can come first: the earliest collision is found first,
//   and a sphere whose centre is inside every wall's plane at that instant (and so all the way
//   there, the path being straight) has no wall to plan; likewise for its shell's edge.
// - Memory in the order of the cells: the engine keeps its spheres in the order of their
//   cells, sorted when it plans from the gas's arrays and, in a large gas, again every so
//   many events (in place, by following the cycles of the permutation, the bodies a cycle
//   reaches fetched ahead; the order found by digits of the cells' numbers, not by a count per
//   cell), with each sphere's own number beside it, so that neighbours in the box are near in
//   memory. The arrays it reads and writes stay in the spheres' own numbers.
// - Pages of 2 MB for the large arrays (spheres and plans, cells' heads, lists and homes), asked
//   of Linux: tens of megabytes read at random through pages of 4 kB would have the page
//   tables walked for nearly every line.
// - One plan per sphere: its earliest collision or wall contact, with the partner's
//   collision count at the time of the prediction, and its next cell crossing. Later
//   candidates are dropped: the earliest is carried out (or found stale) first anyway, and
//   the sphere is then predicted anew from that instant.
// - On neighbour lists a collision is planned only with a partner whose own plan is not
//   earlier: a partner with an earlier plan is predicted anew at that instant, or changes its
//   velocity there, and then meets this sphere from its own side; the plan it would have
//   given this sphere would only have gone stale. A partner's plan changes only when it is
//   predicted anew, which meets this sphere as well, or when its list is made anew, which
//   keeps its plan or takes an earlier one. Plans come due stale about half as often.
// - Invalidation counters: every change of a sphere's velocity adds one to its count; a
//   collision planned with a partner whose count has changed since is stale, and the sphere
//   is predicted again instead. Its partner, having changed, has predicted itself already.
// - Queue: a calendar of buckets of equal length in time, each holding about 16 events at the
//   rate of events last measured, over about two mean times to a sphere's next event (eight in
//   a gas under 50 000 spheres); plans beyond it wait in a list of their own until the calendar
//   is laid out anew from the present. A plan goes into the bucket of its instant in constant
//   time; the bucket at hand is sorted by instant and, on a tie, by the lower own number,
//   wherever the spheres are kept (each plan's place counted from the plans after it, on whole
//   vectors of keys and without a branch), and taken from its end; a plan for it is put in its
//   place there. A plan that is replaced is left where it is, marked by the count of times its
//   sphere was queued, and passed over when its bucket comes up: finding it would cost more.
// - Weeks: the buckets come in weeks of 256 (1024 under 50 000 spheres, a power of two in a
//   small gas); a plan for a later week goes into that week, and the week's plans go into their
//   buckets when it begins. Plans are so added to one of a few hundred places, whose lines stay
//   in the caches, and not to one of thousands of buckets.
// - Memory fetched ahead: a large gas does not fit the caches, and the first reads of an event
//   would each wait for memory. The queue knows the events of the next buckets, and asks for
//   their memory in three stages, one bucket apart, each reading what the one before brought:
//   two buckets ahead a sphere and its plan; one ahead its partner, the cell lists or the
//   neighbour list of the prediction to come; in the bucket at hand the spheres those hold. On
//   neighbour lists all of it a bucket earlier, the partner's list and its spheres a stage
//   behind the sphere's, and for a list made anew the cells' rooms and the homes they hold.
//   A gas whose engine fits the caches (under 50 000 spheres) takes the first stage alone: there
//   the reading of the later ones costs more than the waits they spare.
// - A sphere (what its neighbours' predictions read) and its plan (what its own events read,
//   and on neighbour lists the instant its neighbours' predictions compare with) are one cache
//   line each, side by side in one array, so that the two lines of a sphere lie in one page.
// - Sampling costs nothing: the spheres are not flown to the end of an interval, since the
//   tallies are kept per event and the kinetic energy changes only in collisions (by their
//   rounding) and at moving and thermal walls, where it is updated. The state is written out only
//   when asked for.
// - Clock: time counts from a zero that moves up to the present once a time unit has passed:
//   every time stamp and plan moves back by the same amount, so that the rounding of event
//   times does not grow with the length of the run.
// - Rounding: a pair found overlapping by a hair and closing in collides at once; a centre
//   that reaches a wall's plane is put exactly on it; a crossing or a shell's edge a hair
//   late is taken at once, and a shell's radius is a hair (10^-7 of it) under half the skin,
//   far more than the rounding of a position. The velocity change of a collision uses the pair's
//   actual distance, so that it conserves energy and momentum to rounding even when that distance
//   is not exactly sigma.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

// A collision the velocities cannot resolve: the pair closed in at `closing` along its line of
// centres, below the rounding of the faster sphere's speed `fastest`.
struct unresolved : std::runtime_error {
    unresolved(double closing, double fastest);
    double closing, fastest;
};

// The arrays of a gas that the engine reads and writes: element i belongs to sphere i.
struct statearrays {
    double* x;
    double* y;
    double* z;
    double* vx;
    double* vy;
    double* vz;
};

// Memory for the engine's large arrays, in pages of 2 MB where the system lends them (a large
// gas reads its spheres, plans and cells at random, and with pages of 4 kB nearly every read
// would first walk the page tables): `bytes` aligned to `align` (a power of two) at least,
// freed by unlargepages() with the same two.
// The program's way to ask its system for such pages, given each array of 2 MB or more, whole
// and on a boundary of 2 MB; none is asked for while it is null. Set it before the first gas
// and never change it while one lives: an array is freed as it was allocated.
extern void (*largepageadvice)(void* start, std::size_t bytes);
void* largepages(std::size_t bytes, std::size_t align);
void unlargepages(void* p, std::size_t bytes, std::size_t align);
template <class T>
struct largealloc {
    using value_type = T;
    largealloc() = default;
    template <class U>
    largealloc(const largealloc<U>& /*unused*/) {}
    T* allocate(std::size_t k) { return static_cast<T*>(largepages(k * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t k) { unlargepages(p, k * sizeof(T), alignof(T)); }
    template <class U>
    bool operator==(const largealloc<U>& /*unused*/) const {
        return true;
    }
    template <class U>
    bool operator!=(const largealloc<U>& /*unused*/) const {
        return false;
    }
};
template <class T>
using largevector = std::vector<T, largealloc<T>>;

class eventdriven {
  public:
    // n spheres of the given radius and mass in the box [0, lx] x [0, ly] x [0, lz], whose
    // positions and velocities live in `state`.
    eventdriven(int n, double lx, double ly, double lz, double radius, double mass,
                statearrays state);

    // One engine per gas: never copied.
    eventdriven(const eventdriven&) = delete;
    eventdriven& operator=(const eventdriven&) = delete;

    // Forgets every plan and plans each sphere anew from the state arrays, with the clock at
    // zero and `energy` summed in index order. What the engine does from here on is a function
    // of the arrays alone: a gas written out, saved and read back goes on to the same bits.
    void replan();

    // Carries out every event of the next `interval` of time and adds to the tallies; `energy`
    // follows the collisions and the walls. Plans from the arrays first if it never has. The arrays
    // are left as they are. False if `halt` stopped it first: the engine then stands at an event
    // inside the interval, and is of use only to be thrown away.
    bool advance(double interval);

    // While it is set to other than 0, advance() stops within a few thousand events: an interval
    // may hold more events than a run can wait for (a step of 10^100 time units), and an
    // interrupt must not wait for its end. None: every interval runs to its end.
    const std::atomic<int>* halt = nullptr;

    // Writes positions and velocities at the present into the state arrays. The engine's own
    // state is untouched: the run goes on the same bits whether or not it is written out.
    void publish() const;

    // True if the arrays hold what publish() would write: false before the first plan, or
    // once something else has written them.
    bool holds() const;
    // The walls from now on: the wall z = lz stands at z and moves at u; the walls of the
    // mask `hot` (bit 2 axis + side) are thermal at kT and draw from g. A new speed plans
    // every sphere anew from the state at the present (written out to the arrays first); position
    // and speed both stay with the engine from then on, so a z that differs by rounding from its
    // own is not taken while the wall moves. A wall at rest elsewhere than the engine has it is
    // taken, and every sphere planned anew.
    void drivewalls(double z, double u, unsigned hot, double kT, std::mt19937* g);
    // Puts the wall z = lz at z, at rest, and plans every sphere anew: lz is then only the height
    // of the cells, which must reach as high as the wall ever goes.
    void setlid(double z);
    // Where the wall z = lz stands now.
    double piston() const { return pistonz + pistonu * (now - pistonat); }

    // Counts events of the middle of the box apart as well: collisions whose pair midpoint
    // lies in [lo, hi] on every axis, and wall contacts whose centre lies in [lo, hi] on the
    // two other axes.
    void middle(const double lo[3], const double hi[3]);

    // tallies, added to by advance() until cleared
    struct tallies {
        double wall[3][2] = {};    // momentum the walls gave: axis x, y, z; side 0 at 0, 1 at L
        double virial = 0;         // sum over collisions of r_ij . dp_i
        double collisions = 0;     // sphere-sphere collisions
        double bounces = 0;        // wall contacts
        double hits[3][2] = {};    // wall contacts of each wall, as `wall`
        double crossings = 0;      // cell crossings
        double relists = 0;        // neighbour lists made anew (a centre left its shell)
        double stale = 0;          // planned collisions found stale
        double middlewall[3] = {}; // |momentum| the middle of the walls of each axis took
        double middlehits = 0;     // collisions in the middle of the box
        double work = 0;           // energy the moving wall gave the spheres
        double heat = 0;           // energy the thermal walls gave the spheres, less work
    };
    tallies tally;

    double energy = 0; // kinetic energy at the present

    // Events per sphere between two sortings of the spheres by cell, at the end of an
    // interval: by then a sphere of a thin gas has flown several diameters from the neighbours
    // it had in memory. A gas whose engine fits the caches (under 50 000 spheres) is sorted
    // only when planned: there a sorting costs more than it saves.
    double sortevery = 0;

    // Predictions from neighbour lists with this skin (in diameters), or from the cells for
    // 0; chosen by density when the engine is made. Takes effect at the next plan from the
    // arrays, which it forces.
    void uselists(double skin);
    double skin() const { return listed ? shellskin / sigma : 0.0; }

  private:
    // What the candidates of a prediction are read for, one cache line each.
    struct alignas(64) sphere {
        double r[3]; // position at time t
        double v[3]; // velocity
        double t;    // the sphere's own time stamp
        int hits;    // changes of velocity so far
        int next;    // the next sphere in the list of its cell, -1 for none
    };
    // What the sphere's own events read, one cache line each.
    struct alignas(64) plan {
        double when = 0; // earliest collision or wall contact
        // next crossing of a cell face across each axis, the earliest of them the next crossing;
        // on neighbour lists the edge of the shell in the first, the others never
        double crossat[3] = {};
        int with = -1;       // partner of the collision, or -1 - (2 axis + side) for a wall
        int withhits = 0;    // the partner's count at the prediction
        int at[3] = {};      // coordinates of its cell, in the box's cells
        unsigned queued = 0; // times it was put in the queue: the last is the one that holds
        int cell = 0;        // flat index of its cell in the padded grid
    };
    // A sphere and its plan side by side: the two lines of a sphere in one page of memory.
    struct body {
        sphere s;
        plan p;
    };
    // The spheres' or the plans' lines of `bodies`, by place.
    struct spheres {
        body* first = nullptr;
        sphere& operator[](std::size_t k) const { return first[k].s; }
    };
    struct plancolumn {
        body* first = nullptr;
        plan& operator[](std::size_t k) const { return first[k].p; }
    };
    // A plan in the queue: its instant, the place of its sphere (in s and plans) and which of
    // the sphere's entries it is; 16 bytes.
    struct entry {
        double key;
        int place;
        unsigned stamp;
    };
    struct candidate {
        double when;
        int with;
        int withhits;
    };

    void shapecells(double least);
    void neighbourhoods();
    void fly(int i);
    void predict(int i);
    static double crossing(const plan& e);
    static double key(const plan& e);
    void crossingalong(int i, int axis, double slow);
    template <int many>
    void meet(int i, const int (&offsets)[many], bool rows, candidate& best) const;
    template <int many>
    std::uint32_t holding(int cell, const int (&offsets)[many], bool rows) const;
    template <int many>
    void meetheld(int i, int cell, const int (&offsets)[many], std::uint32_t held,
                  candidate& best) const;
    void meetlisted(int i, const int* list, int many, candidate& best) const;
    void earliest(int i, const int* who, int found, candidate& best) const;
    template <bool screened>
    void earliestof(std::uint64_t meets, const double* bs, const double* cs, const double* ds,
                    const int* who, candidate& best) const;
    double leaving(int i) const;
    bool clearofwalls(int i, double t) const;
    bool inshell(int i, double t) const;
    void shellcrossing(int i);
    void listall();
    int nearby(int i);
    void relist(int i);
    void house(int i);
    void unhouse(int i);
    void enlist(int i, int j);
    void unlist(int i, int j);
    void widenlists();
    void carrylists(const std::vector<int>& to);
    candidate wallcontact(int i, const double (&slow)[3]) const;
    void collide(int i, int j);
    void bounce(int i, int code);
    void crossover(int i);
    void insert(int i);
    void remove(int i);
    void setkey(int i, double key);
    bool comesafter(const entry& a, const entry& b) const;
    void sortbucket();
    void route(entry x);
    template <class F>
    void eachofday(std::size_t day, F f) const;
    void clearday(std::size_t day);
    void shapecalendar(std::size_t live, double ahead, double earliest);
    bool rewind();
    const entry* first();
    void lookahead(const entry& x, int stage) const;
    void requeue();
    void relink();
    void sortcells();
    void permutebodies(const std::vector<int>& to);
    void restartclock();
    int cellof(double c, int axis) const;

    int n;
    statearrays out;
    double length[3];
    double sigma, sigma2, radius, mass;
    double now = 0;      // time since the clock's zero
    bool loaded = false; // planned from the arrays at least once

    // grid
    int count[3];    // cells inside the box along each axis
    double width[3]; // their widths
    int stride[3];   // flat index step of one cell along each axis, padded grid
    int around[27];  // flat offsets of the cells around one, itself included
    int face[6][9];  // offsets of the cells that come into reach on a crossing
    // first sphere of each cell, -1 for none; each sphere names the next in its line, read with
    // its position, so that a candidate costs one line of memory
    largevector<int> head;
    // a bit for each cell, set while it holds a sphere: 1/32 of `head`, which stays in the
    // caches where `head` does not
    std::vector<std::uint64_t> filled;

    largevector<body> bodies;
    spheres s;
    plancolumn plans;
    std::vector<int> ident; // the sphere's own number, of each place in s and plans
    double sincesort = 0;   // events since the spheres were last put in the order of cells

    // neighbour lists, of dense gases: each sphere's shell is a ball of radius stray around
    // where its list was made (`home`), and its list holds every sphere whose home lies within
    // sigma + shellskin of its own. While both centres stay in their shells such a pair is
    // all that can touch; a centre that reaches its shell's edge is an event, which makes its
    // list anew. The cells then hold the spheres by their homes and only serve those makings.
    bool listed = false;
    double shellskin = 0;       // sigma + shellskin: the reach of a list
    double reach2 = 0;          // (sigma + shellskin)^2
    double stray = 0;           // a shell's radius: a hair under shellskin / 2
    int room = 0;               // entries of each place's list
    largevector<double> home;   // the shell's centre of each place, three per place
    largevector<int> near;      // the list of each place: `room` entries from room * place
    std::vector<int> nearcount; // how many of them are taken
    // the cells of the lists: each holds the places of the spheres whose homes lie in it,
    // `cellroom` entries from cellroom * cell, so that a making reads them in a row
    int cellroom = 0;
    largevector<int> occupant;
    std::vector<int> occupied;  // how many of each cell's entries are taken
    std::vector<int> found;     // the spheres a making finds
    std::vector<int> scratch;   // the list a making replaces
    std::vector<unsigned> mark; // of each place: `marked` while in the list being made anew
    unsigned marked = 0;

    // queue: a calendar of buckets of equal length from `base` on, `week` to a week; the plans
    // of the bucket `current` and before in `soon`, latest first, those of the rest of the current
    // week in the days (by bucket modulo `week`), those of later weeks in `weeks`, those beyond
    // the calendar in `later`
    std::vector<std::vector<entry>> weeks;
    std::vector<entry> soon, later, spare;
    // a day's first `dayroom` plans in its row of `dayrows`, how many in `dayfill`, the rest in
    // `overflow`: a plan is added at the place its count gives, the counts a few kilobytes that
    // stay in the caches, and no bucket's header, a line of its own, is read first
    static constexpr int dayroom = 32;
    std::vector<entry> dayrows;
    std::vector<int> dayfill;
    std::vector<std::vector<entry>> overflow;
    double base = 0;         // start of the first bucket
    double inverse = 1;      // buckets per unit time
    std::size_t current = 0; // the bucket in `soon`
    std::size_t week = 1;    // buckets of a week, a power of two ...
    int weekbits = 0;        // ... 2^weekbits
    std::size_t weekend = 0; // the first bucket after the current week
    std::size_t reach = 0;   // buckets in use, whole weeks
    double popped = 0;       // events taken since the calendar was shaped ...
    double shapedat = 0;     // ... at this instant
    double rate = 0;         // events per unit time when it was last shaped, 0 before
    // the later stages of fetching ahead, which cost a gas whose engine fits the caches (under
    // 50 000 spheres) more than they save; the first stage is always taken
    bool farahead = false;

    // moving and thermal walls
    double pistonz = 0;  // the wall z = lz stands at pistonz at time pistonat ...
    double pistonat = 0; // ... and moves at pistonu
    double pistonu = 0;
    unsigned thermal = 0;           // thermal walls, bit 2 axis + side
    double kTwall = 0;              // their temperature
    std::mt19937* random = nullptr; // their generator

    // the last collision the velocities could not resolve: its instant (-1 for none since the
    // clock's zero) and its pair's own numbers
    double unresolvedat = -1;
    int unresolvedpair[2] = {-1, -1};

    // middle of the box
    bool watching = false;
    double lo[3] = {}, hi[3] = {};
};
