#include "options.hpp"

#include "atomicfile.hpp"
#include "checkpointfile.hpp"
#include "hardspheres.hpp"
#include "parameters.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif
#endif

#ifndef GAS_VERSION
#define GAS_VERSION "unknown"
#endif

std::string oneline(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            const char hex[] = "0123456789abcdef";
            line += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        } else {
            line += c;
        }
    }
    return line;
}

namespace {

// A value as one line of text, and an empty one as "".
std::string shown(const std::string& value) {
    return value.empty() ? "\"\"" : oneline(value);
}

// Every option of the command line, in the order of the help. An option of a gas parameter
// (same name) takes its range and its default from the core's table, parameters.hpp.
struct option {
    const char* names; // as CLI11 takes them; the first is the one refusals name
    const char* value; // what the help calls its value; none for a flag
    const char* help;
    int values;            // how many it takes; 0 for a flag
    bool sweeponly;        // an option of the sweep alone
    bool sweephelp = true; // in the sweep's help (which leaves out the files a sweep refuses)
};

const option table[] = {
    {"-h,--help", nullptr, "print this help and exit", 0, false},
    {"--version", nullptr, "print the version and exit", 0, false},
    {"--seed", "S", "seed of the random gas, 0 ... 4294967295 (default: the clock)", 1, false},
    {"--particles", "N", "number of spheres", 1, false},
    {"--radius", "R", "sphere radius", 1, false},
    {"--box", "EDGE", "box edges", 3, false},
    {"--speed", "V", "initial velocity components uniform in [0, V]", 1, false},
    {"--dt", "T", "length of a time step", 1, false},
    {"--exact", nullptr,
     "exact dynamics: every collision and wall contact at its instant, the spheres started "
     "apart; dt is then the sampling interval",
     0, false},
    {"--start", "S",
     "where the spheres start: random, or lattice (face-centred cubic, for dense gases; it "
     "melts during --settle) (random)",
     1, false},
    {"--blocks", "B", "blocks of the run", 1, false},
    {"--steps", "S", "steps per block", 1, false},
    {"--settle", "B", "blocks run first and left out of every average", 1, false},
    {"--piston", "Z:T[,Z:T...]",
     "move the wall z = zmax at constant speed to Z by time T, one such segment after the other "
     "(default: it stays)",
     1, false},
    {"--wall-temperature", "kT[:T][,kT:T...]",
     "make the thermal walls send spheres back at temperature kT, ramped linearly to each kT by "
     "its time T (default: every wall reflects)",
     1, false},
    {"--thermal-walls", "W[,W...]",
     "the thermal walls: any of x0, x1, y0, y1, z0, z1 (the wall at 0 or at the far end of each "
     "axis), or all (z0)",
     1, false},
    {"--format", "F", "report format: text, csv or json (text)", 1, false},
    {"-o,--output", "FILE", "write the report to FILE", 1, false},
    {"--trajectory", "FILE", "write positions and velocities as extended XYZ to FILE", 1, false,
     false},
    {"--every", "K", "steps between trajectory frames (1)", 1, false, false},
    {"--histogram", "FILE", "write the final speed distribution as CSV to FILE", 1, false, false},
    {"--checkpoint", "FILE",
     "write the state of the run to FILE at its start and after every block, for gas resume "
     "FILE (a sweep: into the folder FILE)",
     1, false},
    {"--checkpoint-every", "B", "blocks between checkpoints (1)", 1, false},
    {"--over", "P", "the parameter: ", 1, true},
    {"--values", "A,B,...", "its values, separated by commas", 1, true},
    {"--range", "FROM TO COUNT", "COUNT values evenly spaced from FROM to TO", 3, true},
    {"--threads", "T",
     "a run: threads that step its gas, the results the same for every T (default: one per "
     "core, at most one per 10000 spheres; without any option: 1); a sweep: runs at once, "
     "each on one thread (default: one per core); a sweep under mpirun: one run at a time on "
     "each rank, on T threads (default: as a run)",
     1, false},
};

// The first of an option's names, "-o" of "-o,--output"; and its last, the long one.
std::string shortname(const option& o) {
    const std::string names = o.names;
    return names.substr(0, names.find(','));
}
std::string longname(const option& o) {
    const std::string names = o.names;
    return names.substr(names.rfind(',') + 1);
}

// The gas parameter an option sets, or none.
const parameter* parameterof(const option& o) {
    return parameternamed(longname(o).substr(2));
}

// The parameters a sweep may run over.
std::vector<std::string> sweptnames() {
    std::vector<std::string> names;
    for (int i = 0; i < parametercount; ++i) {
        if (parameters[i].swept) {
            names.emplace_back(parameters[i].name);
        }
    }
    return names;
}

// The same as a list in words: "particles, radius, speed or dt".
std::string sweptlist() {
    const std::vector<std::string> names = sweptnames();
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return list;
}

std::string str(double x) {
    std::ostringstream s;
    s << x;
    return s.str();
}

// The help line of an option: its text, the swept parameters or the default of the fixed run.
std::string helpof(const option& o) {
    std::string help = o.help;
    if (longname(o) == "--over") {
        return help + sweptlist();
    }
    const parameter* p = parameterof(o);
    if (p != nullptr && std::string(p->name) != "seed") {
        const settings fixed;
        help += " (";
        for (int i = 0; i < p->values; ++i) {
            help += (i == 0 ? "" : " ") + str(p->get(fixed, i));
        }
        help += ")";
    }
    return help;
}

const char* const runhint = " (see gas --help)";

const char* const resumehelp =
    "gas resume: goes on with a run or a sweep from its checkpoint, to the outputs it would "
    "have written had it never stopped.\n"
    "Usage: gas resume FILE\n\n"
    "FILE  the checkpoint of a run (--checkpoint FILE), or the folder of a sweep's "
    "(gas sweep ... --checkpoint FOLDER)\n";
const char* const sweephint = " (see gas sweep --help)";

// A refusal in the program's one style: the option, the value, what is allowed, where to read.
[[noreturn]] void refuse(const std::string& option, const std::string& value,
                         const std::string& allowed, const char* hint = runhint) {
    throw usageerror(option + " " + shown(value) + ": must be " + allowed + hint);
}
[[noreturn]] void refuseoption(const std::string& option, const std::string& allowed,
                               const char* hint = runhint) {
    throw usageerror(shown(option) + ": must be " + allowed + hint);
}

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known word nearest to a mistyped one, dashes aside: one the typed word begins, or one
// edit away (two for a word of six letters or more); none if nothing is that near.
std::string nearest(const std::string& typed, const std::vector<std::string>& known) {
    std::string best;
    const std::size_t dashes = std::min(typed.find_first_not_of('-'), typed.size());
    const std::string bare = typed.substr(dashes);
    if (bare.empty()) {
        return best;
    }
    std::size_t fewest = bare.size() >= 6 ? 3 : 2;
    for (const std::string& word : known) {
        const std::string name = word.substr(word.find_first_not_of('-'));
        const std::size_t d =
            bare.size() >= 2 && name.rfind(bare, 0) == 0 ? 1 : distance(bare, name);
        if (d < fewest) {
            fewest = d;
            best = word;
        }
    }
    return best;
}

// "; did you mean NEAREST?", or nothing when no known word is near.
std::string nearto(const std::string& typed, const std::vector<std::string>& known) {
    const std::string closest = nearest(typed, known);
    return closest.empty() ? "" : "; did you mean " + closest + "?";
}

// Whether an argument is an option's name rather than a value: a dash and then no digit or
// point, so that -0.5 and -1 are values.
bool looksoption(const std::string& a) {
    return a.size() >= 2 && a[0] == '-' && std::isdigit(static_cast<unsigned char>(a[1])) == 0 &&
           a[1] != '.';
}

// What the command line gave, by option (the first of its names): its values in order.
using given = std::map<std::string, std::vector<std::string>>;

// The long names a command line may give: of a run, or after sweep of a sweep.
std::vector<std::string> knownnames(bool sweep) {
    std::vector<std::string> known;
    for (const option& o : table) {
        if (sweep || !o.sweeponly) {
            known.push_back(longname(o));
        }
    }
    if (!sweep) {
        known.emplace_back("sweep");
    }
    return known;
}

// The option of this short or long name, of a run or after sweep of a sweep; null if none.
const option* optionnamed(const std::string& name, bool sweep) {
    const option* found = nullptr;
    for (const option& o : table) {
        if ((name == shortname(o) || name == longname(o)) && (sweep || !o.sweeponly)) {
            found = &o;
        }
    }
    return found;
}

// Refuses option o, given as key, for the values it was given short of those it takes.
[[noreturn]] void refuseshort(const option& o, const std::string& key,
                              const std::vector<std::string>& values, const char* hint) {
    std::string got = key;
    for (const std::string& v : values) {
        got += " " + shown(v);
    }
    // a value of its own for each number: "EDGE EDGE EDGE"
    std::string wanted = o.value;
    if (o.values > 1 && wanted.find(' ') == std::string::npos) {
        for (int v = 1; v < o.values; ++v) {
            wanted += std::string(" ") + o.value;
        }
    }
    std::string count = o.values == 1 ? "a value" : std::to_string(o.values) + " values";
    refuseoption(got, "given " + count.append(", ").append(wanted), hint);
}

// Reads the arguments against the table before CLI11 does, so that every fault of their shape
// is refused in the program's style: a name that is no option (with the nearest one), an option
// given twice, an option without all its values, an argument that is no option.
given scan(int argc, const char* const argv[]) {
    given seen;
    bool sweep = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (!sweep && a == "sweep") {
            sweep = true;
            continue;
        }
        const char* const hint = sweep ? sweephint : runhint;
        const auto unknown = [&](const std::string& name) {
            refuseoption(name,
                         std::string("an option of gas") + (sweep ? " sweep" : "") +
                             nearto(name, knownnames(sweep)),
                         hint);
        };
        if (!looksoption(a) || a == "--") {
            unknown(a);
        }
        // --name=value, and -oVALUE for a short name
        const bool isshort = a[1] != '-';
        const std::size_t equals = isshort ? 2 : a.find('=');
        const std::string name = a.substr(0, equals);
        const option* const found = optionnamed(name, sweep);
        if (found == nullptr) {
            bool ofsweep = false;
            for (const option& o : table) {
                ofsweep = ofsweep || (o.sweeponly && name == longname(o));
            }
            if (ofsweep) {
                refuseoption(name, "given after sweep", sweephint);
            }
            // a long name given one dash (-seed) is named as typed, not by its first letter
            unknown(isshort ? a.substr(0, a.find('=')) : name);
        }
        const std::string key = shortname(*found);
        if (seen.count(key) > 0) {
            refuseoption(key, "given once", hint);
        }
        std::vector<std::string>& values = seen[key];
        if (equals < a.size()) {
            values.push_back(a.substr(isshort ? 2 : equals + 1));
        }
        if (found->values == 0 && !values.empty()) {
            refuse(key, values[0], "given without a value: it is a switch", hint);
        }
        while (static_cast<int>(values.size()) < found->values && k + 1 < argc &&
               !looksoption(argv[k + 1])) {
            values.emplace_back(argv[++k]);
        }
        if (static_cast<int>(values.size()) < found->values) {
            refuseshort(*found, key, values, hint);
        }
    }
    return seen;
}

// The whole text is one finite number in decimal notation (no hexadecimal, no "infinity").
bool readreal(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

// The whole text is one whole number, written in decimal digits with an optional sign.
bool readwhole(const std::string& text, long long& value) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) != 0 ||
                          text[0] == '-' || text[0] == '+')) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() + text.size() && errno == 0;
}

// Two names of one file: the same text, for files that are there the same file, and for files
// to be made the same path once made absolute, its folders' links followed and "." and ".."
// taken out (r.csv and ./r.csv), and a link followed to where the file will be made.
bool samefile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::equivalent(a, b, error) && !error) {
        return true;
    }
    const auto made = [&error](const std::string& name) {
        const fs::path whole = fs::absolute(replacedfile(name), error);
        return error ? fs::path() : fs::weakly_canonical(whole, error);
    };
    const fs::path pa = made(a);
    if (error) {
        return false;
    }
    const fs::path pb = made(b);
    return !error && pa == pb;
}

// A value of a gas parameter, checked against its range.
double number(const std::string& option, const std::string& text, const parameter& p,
              const char* hint = runhint) {
    double x = 0;
    long long w = 0;
    const bool read = p.whole ? readwhole(text, w) : readreal(text, x);
    if (p.whole) {
        x = static_cast<double>(w);
    }
    if (!read || !allows(p, x)) {
        refuse(option, text, allowed(p), hint);
    }
    return x;
}

long long whole(const std::string& option, const std::string& text, long long lo, long long hi,
                const char* hint = runhint) {
    long long x = 0;
    if (!readwhole(text, x) || x < lo || x > hi) {
        refuse(option, text,
               "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi), hint);
    }
    return x;
}

// The one value of an option that was given.
const std::string& one(const given& g, const std::string& option) {
    return g.at(option).front();
}

// The range of the gas's lengths, times and temperatures, as parameters.hpp gives them.
constexpr double smallest = 1e-100;
constexpr double largest = 1e100;

// "A:B" as two numbers, or "A" alone when `lone` allows it (then B is `otherwise`).
bool readpair(const std::string& text, double& a, double& b, bool lone, double otherwise) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        b = otherwise;
        return lone && readreal(text, a);
    }
    return readreal(text.substr(0, colon), a) && readreal(text.substr(colon + 1), b);
}

// The items of a list separated by commas, empty ones too.
std::vector<std::string> items(const std::string& list) {
    std::vector<std::string> found;
    std::size_t from = 0;
    for (std::size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
        found.push_back(list.substr(from, comma - from));
    }
    found.push_back(list.substr(from));
    return found;
}

// A list of "value:time" points, times rising, after the points `first` the schedule starts
// with; the first point given may be a lone value (at time 0) where `loneallowed`.
schedule readschedule(const std::string& option, const std::string& text, bool loneallowed,
                      const char* valuename, const std::vector<schedule::point>& first) {
    std::vector<schedule::point> points = first;
    const std::string allowed = std::string(loneallowed ? "kT[:T]" : "Z:T") +
                                " points separated by commas, each " + valuename +
                                " from 1e-100 to 1e+100 and the times T rising from 0";
    for (const std::string& item : items(text)) {
        double value = 0, time = 0;
        const bool lone = loneallowed && points.empty();
        if (!readpair(item, value, time, lone, 0.0) || !(value >= smallest && value <= largest) ||
            !(time >= 0 && time <= largest) || (!points.empty() && !(time > points.back().time))) {
            refuse(option, text, allowed);
        }
        points.push_back({time, value});
    }
    return schedule(points);
}

// Walls by name, as bits 2 axis + side.
unsigned readwalls(const std::string& text) {
    const char* names[] = {"x0", "x1", "y0", "y1", "z0", "z1"};
    unsigned walls = 0;
    for (const std::string& item : items(text)) {
        unsigned bit = item == "all" ? allwalls : 0;
        for (unsigned code = 0; code < 6; ++code) {
            bit |= item == names[code] ? 1u << code : 0u;
        }
        if (bit == 0) {
            refuse("--thermal-walls", text, "walls among x0, x1, y0, y1, z0, z1, or all");
        }
        walls |= bit;
    }
    return walls;
}

// The piston starts where the box's end wall is, at time 0.
void checkwalls(const given& g, settings& s) {
    if (g.count("--piston") > 0) {
        s.piston = readschedule("--piston", one(g, "--piston"), false, "Z", {{0, s.zmax}});
    }
    if (g.count("--wall-temperature") > 0) {
        s.walltemperature =
            readschedule("--wall-temperature", one(g, "--wall-temperature"), true, "kT", {});
    }
    if (g.count("--thermal-walls") > 0) {
        if (g.count("--wall-temperature") == 0) {
            refuse("--thermal-walls", one(g, "--thermal-walls"),
                   "given with --wall-temperature kT");
        }
        s.thermalwalls = readwalls(one(g, "--thermal-walls"));
    }
}

void checkgas(const given& g, options& o) {
    settings& s = o.gas;
    s.seed = static_cast<std::uint32_t>(std::time(nullptr)); // as the fixed run
    o.clockseed = g.count("--seed") == 0;
    for (int i = 0; i < parametercount; ++i) {
        const parameter& p = parameters[i];
        const auto at = g.find("--" + std::string(p.name));
        if (at == g.end()) {
            continue;
        }
        for (int v = 0; v < p.values; ++v) {
            p.set(s, v, number(at->first, at->second[v], p));
        }
    }
    // the run counts its blocks, settling ones too, in an int
    if (static_cast<long long>(s.settle) + s.blocks > INT_MAX) {
        refuse("--settle", one(g, "--settle"),
               "at most " + std::to_string(INT_MAX - s.blocks) + " with --blocks " +
                   std::to_string(s.blocks) + ", " + std::to_string(INT_MAX) + " blocks in all");
    }
    s.exact = g.count("--exact") > 0;
    if (g.count("--start") > 0) {
        const std::string& start = one(g, "--start");
        if (start != "random" && start != "lattice") {
            refuse("--start", start, "random or lattice" + nearto(start, {"random", "lattice"}));
        }
        s.lattice = start == "lattice";
    }
    checkwalls(g, s);
}

// The warnings of a command line, each distinct one once, in the order first given. A set
// finds the repeats: a sweep may have 100 000 values and as many different warnings, which a
// search through the list would take minutes over.
struct warninglist {
    std::vector<std::string>& list;
    std::set<std::string> given;
    void add(const std::string& warning) {
        if (given.insert(warning).second) {
            list.push_back(warning);
        }
    }
};

// The edges, the radius and the step together.
void checkshape(const settings& s, warninglist& warnings) {
    const double diameter = 2 * s.radius;
    if (const double edge = tooshortedge(s); edge != 0) {
        refuse("--box", str(edge), "larger than a sphere diameter 2R = " + str(diameter));
    }
    // the spheres' own volume first, the step after the piston
    const std::vector<caution> found = cautions(s);
    const auto add = [&](bool density) {
        for (const caution& c : found) {
            if ((c.about == parameternamed("radius")) == density) {
                warnings.add(commandwarning(c, s));
            }
        }
    };
    add(true);
    // the piston: centres need room between the reaches of the floor and the piston, and a
    // piston that moves a radius in one step passes over the spheres it should turn back
    if (!s.piston.empty()) {
        const double lowest = s.piston.lowest();
        if (!(lowest > diameter)) {
            refuse("--piston", str(lowest),
                   "above a sphere diameter 2R = " + str(diameter) +
                       ", so that the piston's reach stays off the floor's");
        }
        const double packed = boxpacking(s.particles, diameter, s.xmax, s.ymax, lowest);
        if (s.exact && packed > fluidlimit) {
            // exact dynamics would carry out ever more collisions as the spheres jam
            refuse("--piston", str(lowest),
                   "at most where " + str(s.particles) + " spheres fill " + str(100 * fluidlimit) +
                       " % of the box in exact mode, the densest hard-sphere fluid");
        }
        if (packed > fluidlimit) {
            warnings.add("--piston " + str(lowest) + ": " + str(s.particles) +
                         " spheres would fill " + str(100 * packed) +
                         " % of the box, beyond the densest hard-sphere fluid (" +
                         str(100 * fluidlimit) + " %)");
        }
        if (s.piston.fastest() * s.dt > steplimit(s)) {
            warnings.add("--piston: the piston moves " + str(s.piston.fastest() * s.dt) +
                         " in one step, more than " +
                         (s.exact ? "2^52 times a sphere's radius " + str(s.radius) +
                                        ", which the rounding of the step's time cannot "
                                        "resolve; the step may never end"
                                  : "a sphere's radius " + str(s.radius) +
                                        "; it passes over spheres before it turns them back"));
        }
    }
    add(false);
}

// A file name is not empty, and no two outputs go to one file, nor one into the FILE.part
// another is written in until it is complete (a sweep's checkpoint is a folder, not written
// aside): the rename that puts one in place would take the other's name, or its bytes.
void checkfiles(const given& g, const options& o, bool sweep) {
    const std::pair<const char*, const std::string*> files[] = {{"-o", &o.output},
                                                                {"--trajectory", &o.trajectory},
                                                                {"--histogram", &o.histogram},
                                                                {"--checkpoint", &o.checkpoint}};
    for (const auto& [option, name] : files) {
        if (g.count(option) > 0 && name->empty()) {
            refuse(option, *name, "a file name");
        }
    }
    for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = a + 1; b < 4; ++b) {
            if (!files[a].second->empty() && samefile(*files[a].second, *files[b].second)) {
                refuse(files[b].first, *files[b].second,
                       std::string("another file than that of ") + files[a].first);
            }
        }
    }
    for (std::size_t a = 0; a < 4; ++a) {
        const std::string& aside = *files[a].second;
        if (aside.empty() || (sweep && files[a].second == &o.checkpoint)) {
            continue;
        }
        const std::string part = partfile(aside);
        for (std::size_t b = 0; b < 4; ++b) {
            const std::string& other = *files[b].second;
            if (b == a || other.empty() || !samefile(part, other)) {
                continue;
            }
            // the later of the two in the table is refused, as above
            if (b > a) {
                refuse(files[b].first, other,
                       "another file than " + part + ", where " + files[a].first +
                           " is written until it is complete");
            }
            refuse(files[a].first, aside,
                   "another name: it is written as " + part + " until it is complete, " +
                       "the file of " + files[b].first);
        }
    }
}

void checkformat(const given& g, options& o, bool sweep) {
    const std::string form = g.count("--format") > 0 ? one(g, "--format") : "text";
    if (form == "text") {
        o.form = format::text;
    } else if (form == "csv") {
        o.form = format::csv;
    } else if (form == "json") {
        o.form = format::json;
    } else {
        refuse("--format", form, "text, csv or json" + nearto(form, {"text", "csv", "json"}));
    }
    const auto file = [&](const char* option) {
        return g.count(option) > 0 ? one(g, option) : std::string();
    };
    o.output = file("-o");
    o.trajectory = file("--trajectory");
    o.histogram = file("--histogram");
    o.checkpoint = file("--checkpoint");
    checkfiles(g, o, sweep);
    if (g.count("--checkpoint-every") > 0) {
        const std::string& every = one(g, "--checkpoint-every");
        o.checkpointevery = static_cast<int>(whole("--checkpoint-every", every, 1, INT_MAX));
        if (g.count("--checkpoint") == 0) {
            refuse("--checkpoint-every", every, "given with --checkpoint FILE");
        }
    }
    if (g.count("--every") > 0) {
        o.every = static_cast<int>(whole("--every", one(g, "--every"), 1, INT_MAX));
        if (g.count("--trajectory") == 0) {
            refuse("--every", one(g, "--every"), "given with --trajectory FILE");
        }
    }
}

// The values of --values: numbers separated by single commas, none of them empty.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> values = items(list);
    for (const std::string& item : values) {
        if (item.empty() && !list.empty()) {
            refuse("--values", list, "values separated by single commas, none empty", sweephint);
        }
    }
    return values;
}

void checksweep(const given& g, options& o) {
    sweepspec& w = o.sweep;
    if (g.count("--over") == 0) {
        refuseoption("sweep", "given the parameter to run over, --over P", sweephint);
    }
    const parameter* p = parameternamed(one(g, "--over"));
    if (p == nullptr || !p->swept) {
        refuse("--over", one(g, "--over"), sweptlist() + nearto(one(g, "--over"), sweptnames()),
               sweephint);
    }
    w.parameter = p->name;
    if ((g.count("--values") > 0) == (g.count("--range") > 0)) {
        refuseoption("sweep",
                     "given its values with either --values A,B,... or --range FROM TO COUNT",
                     sweephint);
    }
    if (g.count("--values") > 0) {
        for (const std::string& v : split(one(g, "--values"))) {
            w.values.push_back(number("--values", v, *p, sweephint));
        }
    } else {
        const std::vector<std::string>& range = g.at("--range");
        const double from = number("--range", range[0], *p, sweephint);
        const double to = number("--range", range[1], *p, sweephint);
        const int count = static_cast<int>(whole("--range", range[2], 1, 100000, sweephint));
        // TO - FROM rounds away a TO far smaller than FROM, and the steps would then end
        // short of TO, at 0 or below it: every value is held between the two ends
        const double lo = std::min(from, to), hi = std::max(from, to);
        for (int i = 0; i < count; ++i) {
            const double x = count == 1 ? from : from + (to - from) * i / (count - 1);
            const double held = std::min(std::max(x, lo), hi);
            w.values.push_back(p->whole ? std::round(held) : held);
        }
    }
    if (g.count("--threads") > 0) {
        w.threads = static_cast<int>(whole("--threads", one(g, "--threads"), 1, 1024, sweephint));
    }
    if (!o.trajectory.empty()) {
        refuse("--trajectory", o.trajectory, "left out of a sweep", sweephint);
    }
    if (!o.histogram.empty()) {
        refuse("--histogram", o.histogram, "left out of a sweep", sweephint);
    }
    // the folder's files, and the FILE.part each is written in until it is complete (a link is
    // followed to where the report is made)
    const std::filesystem::path report(replacedfile(o.output));
    std::string name = report.filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) {
        name.erase(name.size() - 5);
    }
    if (!o.checkpoint.empty() && sweepfilename(name) &&
        samefile(report.has_parent_path() ? report.parent_path().string() : ".", o.checkpoint)) {
        refuse("-o", o.output, "another file than those of --checkpoint " + o.checkpoint,
               sweephint);
    }
}

// Each value of a sweep makes a gas of its own: each must pass the checks of a single run.
void checksweepruns(options& o) {
    warninglist warnings{o.warnings, {}};
    for (const double x : o.sweep.values) {
        try {
            checkshape(withvalue(o.gas, o.sweep.parameter, x), warnings);
        } catch (const usageerror& e) {
            throw usageerror("--values " + str(x) + ": " + e.what());
        }
    }
}

// The options of the table on a command: every option of a run on both, the sweep's own and
// the run's files (which the sweep refuses, so its help leaves them out) on the sweep.
void addoptions(CLI::App& app, bool sweep) {
    for (const option& o : table) {
        if (o.sweeponly && !sweep) {
            continue;
        }
        if (longname(o) == "--help") {
            app.set_help_flag(o.names, o.help);
            continue;
        }
        const std::string names = o.names;
        CLI::Option* added = o.values == 0 ? app.add_flag(names) : app.add_option(names);
        added->description(helpof(o));
        if (o.values > 0) {
            added->expected(o.values)->type_name(o.value);
        }
        if (sweep && !o.sweephelp) {
            added->group("");
        }
    }
}

} // namespace

std::vector<std::string> optionnames() {
    std::vector<std::string> names;
    for (const option& o : table) {
        const std::string first = shortname(o), last = longname(o);
        names.push_back(first);
        if (last != first) {
            names.push_back(last);
        }
    }
    names.emplace_back("sweep");
    names.emplace_back("resume");
    return names;
}

// The cores this process may run on: fewer than the machine's when it is bound to some (mpirun
// binds each rank of a small job to one core, taskset, a batch job's share).
static int usablecores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
#endif
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

// One thread per core, but no more than one per `perthread` spheres: a step of a smaller share
// is over before the threads have met (docs/many-cores.md). Exact mode runs on one.
int defaultthreads(const settings& s) {
    constexpr int perthread = 10000;
    const int cores = usablecores();
    return s.exact ? 1 : std::clamp(s.particles / perthread, 1, cores);
}

// gas resume FILE: the run's own command line is in the checkpoint.
static options parseresume(int argc, const char* const argv[]) {
    options o;
    const std::string file = argc == 3 ? argv[2] : "";
    if (file == "-h" || file == "--help") {
        o.what = options::action::help;
        o.text = resumehelp;
        return o;
    }
    if (argc != 3 || file.empty()) {
        throw usageerror("resume: must be given the checkpoint alone: gas resume FILE (see "
                         "gas resume --help)");
    }
    o.what = options::action::resume;
    o.resumefrom = file;
    return o;
}

// The arguments with "--name=" as "--name" and an empty value, which CLI11 takes and the checks
// then refuse in the program's words (CLI11 takes "--name=" for a missing value).
static std::vector<std::string> emptyvaluessplit(int argc, const char* const argv[]) {
    std::vector<std::string> split{argv, argv + argc};
    for (std::size_t k = split.size(); k-- > 1;) {
        const std::string& a = split[k];
        if (a.size() > 3 && a.compare(0, 2, "--") == 0 && a.find('=') == a.size() - 1) {
            split[k].pop_back();
            split.emplace(split.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        }
    }
    return split;
}

// The checks of the options CLI11 has read, in their order; `sweep` if they are a sweep's.
static void checkall(const given& g, options& o, int argc, const char* const argv[], bool sweep) {
    checkgas(g, o);
    checkformat(g, o, sweep);
    o.args.assign(argv + 1, argv + argc);
    if (o.clockseed) {
        o.args.emplace_back("--seed");
        o.args.push_back(std::to_string(o.gas.seed));
    }
    if (sweep) {
        o.what = options::action::sweep;
        checksweep(g, o);
        checksweepruns(o);
    } else {
        warninglist warnings{o.warnings, {}};
        checkshape(o.gas, warnings);
        // the fixed run, without any option, stays on one thread
        o.gas.threads = g.count("--threads") > 0
                            ? static_cast<int>(whole("--threads", one(g, "--threads"), 1, 1024))
                        : argc > 1 ? defaultthreads(o.gas)
                                   : 1;
    }
}

options parseoptions(int argc, const char* const argv[]) {
    if (argc >= 2 && std::string(argv[1]) == "resume") {
        return parseresume(argc, argv);
    }
    options o;
    const given g = scan(argc, argv);
    CLI::App app("gas: the pressure of a hard-sphere gas, measured on the walls and by the "
                 "ideal gas law.\nWithout options: the fixed run of 2000 spheres, 10 blocks "
                 "of 1000 steps.",
                 "gas");
    addoptions(app, false);
    CLI::App* sweep = app.add_subcommand(
        "sweep", "runs the experiment for each value of one parameter, in parallel");
    sweep->footer("The options of a run set the gas of every value; the swept parameter takes "
                  "each value in turn.");
    addoptions(*sweep, true);
    app.add_subcommand("resume", "goes on from a checkpoint: gas resume FILE (see gas resume "
                                 "--help)");
    const std::vector<std::string> split = emptyvaluessplit(argc, argv);
    std::vector<const char*> words;
    words.reserve(split.size());
    for (const std::string& w : split) {
        words.push_back(w.c_str());
    }
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp&) {
        o.what = options::action::help;
        o.text = app.help(); // the sweep's, when it was asked for after sweep
        return o;
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        for (char& c : message) {
            c = c == '\n' ? ' ' : c;
        }
        throw usageerror(message + (sweep->parsed() ? sweephint : runhint));
    }
    if (g.count("--version") > 0) {
        o.what = options::action::version;
        o.text = std::string("gas ") + version() + "\n";
        return o;
    }
    try {
        checkall(g, o, argc, argv, sweep->parsed());
    } catch (const usageerror& e) {
        // the sweep's help holds the options of a run as well: a sweep's refusal points there
        const std::string why = e.what();
        const std::size_t cut = why.size() - std::min(why.size(), std::strlen(runhint));
        if (!sweep->parsed() || why.compare(cut, std::string::npos, runhint) != 0) {
            throw;
        }
        throw usageerror(why.substr(0, cut) + sweephint);
    }
    return o;
}

const char* version() {
    return GAS_VERSION;
}

settings withvalue(settings s, const std::string& parameter, double x) {
    if (const ::parameter* p = parameternamed(parameter)) {
        p->set(s, 0, x);
    }
    return s;
}

// What a gas holds, measured (bench_scaling's bytes_per_particle, the maximum resident set of a
// run of 2e6 spheres) and rounded up: 105 bytes per sphere for the time step on one thread, 149
// on fifteen (six doubles, the contact search's buffers, its buckets with room to spare, the
// threads' pair lists and the chains' scratch), 120 and 159 for a gas kept in cell order (its
// two maps and the scratch of a re-sort); in exact mode, the largest resident set of runs of
// 2e6 spheres with their sortings, 414 to 452 on the cells (packing fractions 0.2 and 0.05: a
// sphere's state and plan, its plans in the queue, its share of the cells) and 633 on the
// neighbour lists (0.45: the lists, whose room doubles as they grow).
double bytesfor(double n, bool exact) {
    return (exact ? 650.0 : 176.0) * n;
}

// Against the memory the system can give without swapping: MemAvailable on Linux, the
// physical memory not in use (and the address space left, for a 32-bit program) on Windows.
bool fitsinmemory(double bytes) {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return true;
    }
    return bytes <= static_cast<double>(status.ullAvailPhys) &&
           bytes <= static_cast<double>(status.ullAvailVirtual);
#else
    std::FILE* const info = std::fopen("/proc/meminfo", "r");
    if (info != nullptr) {
        char line[256];
        double kib = -1;
        while (std::fgets(line, sizeof line, info) != nullptr) {
            if (std::sscanf(line, "MemAvailable: %lf kB", &kib) == 1) {
                break;
            }
        }
        std::fclose(info);
        if (kib >= 0) {
            return bytes <= kib * 1024.0;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) {
        return true;
    }
    return bytes <= static_cast<double>(pages) * static_cast<double>(size);
#endif
}
