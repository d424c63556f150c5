#include "options.hpp"

#include "hardspheres.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef GAS_VERSION
#define GAS_VERSION "unknown"
#endif

namespace {

// A value as one line of text: a control character, a line break above all, is written as an
// escape (\n, \t, \xHH), so that the message stays the one line it promises.
std::string shown(const std::string& value) {
    if (value.empty()) {
        return "\"\"";
    }
    std::string text;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            const char hex[] = "0123456789abcdef";
            text += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        } else {
            text += c;
        }
    }
    return text;
}

[[noreturn]] void refuse(const std::string& option, const std::string& value,
                         const std::string& allowed) {
    throw usageerror(option + " " + shown(value) + ": must be " + allowed);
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

// Two names of one file: the same text, or, for files that are there, the same file.
bool samefile(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::string str(double x) {
    std::ostringstream s;
    s << x;
    return s.str();
}

// Lengths, speeds and times far enough from the ends of the doubles that their products (a
// volume, a kinetic energy, a wall area over a step) neither overflow nor vanish.
constexpr double smallest = 1e-100;
constexpr double largest = 1e100;

double positive(const std::string& option, const std::string& text) {
    double x = 0;
    if (!readreal(text, x) || !(x >= smallest && x <= largest)) {
        refuse(option, text, "a number from 1e-100 to 1e+100");
    }
    return x;
}

long long whole(const std::string& option, const std::string& text, long long lo, long long hi) {
    long long x = 0;
    if (!readwhole(text, x) || x < lo || x > hi) {
        refuse(option, text,
               "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    }
    return x;
}

// The raw texts of the options, before they are checked.
struct texts {
    std::string seed, particles, radius, speed, dt, blocks, steps, settle, start, format = "text";
    bool exact = false;
    std::vector<std::string> box;
    std::string output, trajectory, every, histogram;
    std::string over, threads;
    std::vector<std::string> values, range;
    std::set<std::string> given; // the options on the command line, empty values too

    bool has(const std::string& option) const { return given.count(option) > 0; }
};

void addrunoptions(CLI::App& app, texts& t) {
    app.add_option("--seed", t.seed,
                   "seed of the random gas, 0 ... 4294967295 (default: the clock)")
        ->type_name("S");
    app.add_option("--particles", t.particles, "number of spheres (2000)")->type_name("N");
    app.add_option("--radius", t.radius, "sphere radius (0.39)")->type_name("R");
    app.add_option("--box", t.box, "box edges (10 10 100)")->expected(3)->type_name("EDGE");
    app.add_option("--speed", t.speed, "initial velocity components uniform in [0, V] (10)")
        ->type_name("V");
    app.add_option("--dt", t.dt, "length of a time step (0.01)")->type_name("T");
    app.add_flag("--exact", t.exact,
                 "exact dynamics: every collision and wall contact at its instant, the spheres "
                 "started apart; dt is then the sampling interval");
    app.add_option("--start", t.start,
                   "where the spheres start: random, or lattice (face-centred cubic, for dense "
                   "gases; it melts during --settle) (random)")
        ->type_name("S");
    app.add_option("--blocks", t.blocks, "blocks of the run (10)")->type_name("B");
    app.add_option("--steps", t.steps, "steps per block (1000)")->type_name("S");
    app.add_option("--settle", t.settle, "blocks run first and left out of every average (0)")
        ->type_name("B");
    app.add_option("--format", t.format, "report format: text, csv or json (text)")->type_name("F");
    app.add_option("-o,--output", t.output, "write the report to FILE")->type_name("FILE");
}

void addfileoptions(CLI::App& app, texts& t) {
    app.add_option("--trajectory", t.trajectory,
                   "write positions and velocities as extended XYZ to FILE")
        ->type_name("FILE");
    app.add_option("--every", t.every, "steps between trajectory frames (1)")->type_name("K");
    app.add_option("--histogram", t.histogram, "write the final speed distribution as CSV to FILE")
        ->type_name("FILE");
}

void addsweepoptions(CLI::App& sweep, texts& t) {
    sweep.add_option("--over", t.over, "the parameter: radius, particles, dt or speed")
        ->type_name("P")
        ->required();
    sweep.add_option("--values", t.values, "its values, separated by commas")
        ->delimiter(',')
        ->type_name("A,B,...");
    sweep.add_option("--range", t.range, "COUNT values evenly spaced from FROM to TO")
        ->expected(3)
        ->type_name("FROM TO COUNT");
    sweep.add_option("--threads", t.threads, "runs at once (default: one per core)")
        ->type_name("T");
}

void checkgas(const texts& t, options& o) {
    settings& s = o.gas;
    if (t.has("--seed")) {
        s.seed = static_cast<std::uint32_t>(whole("--seed", t.seed, 0, 4294967295LL));
    } else {
        s.seed = static_cast<std::uint32_t>(std::time(nullptr)); // as the fixed run
    }
    if (t.has("--particles")) {
        s.particles = static_cast<int>(whole("--particles", t.particles, 1, INT_MAX));
    }
    if (t.has("--radius")) {
        s.radius = positive("--radius", t.radius);
    }
    if (t.has("--box")) {
        s.xmax = positive("--box", t.box[0]);
        s.ymax = positive("--box", t.box[1]);
        s.zmax = positive("--box", t.box[2]);
    }
    if (t.has("--speed")) {
        s.speed = positive("--speed", t.speed);
    }
    if (t.has("--dt")) {
        s.dt = positive("--dt", t.dt);
    }
    if (t.has("--blocks")) {
        s.blocks = static_cast<int>(whole("--blocks", t.blocks, 1, INT_MAX));
    }
    if (t.has("--steps")) {
        s.steps = static_cast<int>(whole("--steps", t.steps, 1, INT_MAX));
    }
    if (t.has("--settle")) {
        s.settle = static_cast<int>(whole("--settle", t.settle, 0, INT_MAX));
    }
    s.exact = t.exact;
    if (t.has("--start")) {
        if (t.start != "random" && t.start != "lattice") {
            refuse("--start", t.start, "random or lattice");
        }
        s.lattice = t.start == "lattice";
    }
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
    for (const double edge : {s.xmax, s.ymax, s.zmax}) {
        if (!(edge > diameter)) {
            refuse("--box", str(edge), "larger than a sphere diameter 2R = " + str(diameter));
        }
    }
    const double eta = packing(s.particles / (s.xmax * s.ymax * s.zmax), diameter);
    // exact mode refuses such a gas itself, when it cannot place the spheres apart
    if (!s.exact && eta > fluidlimit) {
        warnings.add("--radius " + str(s.radius) + ": " + str(s.particles) +
                     " spheres would fill " + str(100 * eta) +
                     " % of the box, beyond the densest hard-sphere fluid (" +
                     str(100 * fluidlimit) +
                     " %): they overlap, and theory has no "
                     "value to give");
    }
    // a sphere with components uniform in [0, V] has an rms speed of V; exact dynamics has no
    // step to be an artefact of
    if (!s.exact && s.speed * s.dt > s.radius) {
        warnings.add("--dt " + str(s.dt) + ": a typical sphere moves " + str(s.speed * s.dt) +
                     " in one step, more than its radius " + str(s.radius) +
                     "; the result is then an artefact of the step");
    }
}

// A file name is not empty, and no two outputs go to one file.
void checkfiles(const texts& t, const options& o) {
    const std::pair<const char*, const std::string*> files[] = {
        {"-o", &o.output}, {"--trajectory", &o.trajectory}, {"--histogram", &o.histogram}};
    for (const auto& [option, name] : files) {
        if (t.has(option) && name->empty()) {
            refuse(option, *name, "a file name");
        }
    }
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = a + 1; b < 3; ++b) {
            if (!files[a].second->empty() && samefile(*files[a].second, *files[b].second)) {
                refuse(files[b].first, *files[b].second,
                       std::string("another file than that of ") + files[a].first);
            }
        }
    }
}

void checkformat(const texts& t, options& o) {
    if (t.format == "text") {
        o.form = format::text;
    } else if (t.format == "csv") {
        o.form = format::csv;
    } else if (t.format == "json") {
        o.form = format::json;
    } else {
        refuse("--format", t.format, "text, csv or json");
    }
    o.output = t.output;
    o.trajectory = t.trajectory;
    o.histogram = t.histogram;
    checkfiles(t, o);
    if (t.has("--every")) {
        o.every = static_cast<int>(whole("--every", t.every, 1, INT_MAX));
    }
    if (!t.has("--trajectory") && t.has("--every")) {
        refuse("--every", t.every, "given with --trajectory FILE");
    }
}

void checksweep(const texts& t, options& o) {
    sweepspec& w = o.sweep;
    if (t.over != "radius" && t.over != "particles" && t.over != "dt" && t.over != "speed") {
        refuse("--over", t.over, "radius, particles, dt or speed");
    }
    w.parameter = t.over;
    if (t.values.empty() == t.range.empty()) {
        throw usageerror("sweep: give its values with either --values A,B,... or --range FROM "
                         "TO COUNT");
    }
    const bool counts = w.parameter == "particles";
    const auto value = [&](const std::string& option, const std::string& text) {
        return counts ? static_cast<double>(whole(option, text, 1, INT_MAX))
                      : positive(option, text);
    };
    for (const std::string& v : t.values) {
        w.values.push_back(value("--values", v));
    }
    if (!t.range.empty()) {
        const double from = value("--range", t.range[0]), to = value("--range", t.range[1]);
        const int count = static_cast<int>(whole("--range", t.range[2], 1, 100000));
        for (int i = 0; i < count; ++i) {
            const double x = count == 1 ? from : from + (to - from) * i / (count - 1);
            w.values.push_back(counts ? std::round(x) : x);
        }
    }
    if (t.has("--threads")) {
        w.threads = static_cast<int>(whole("--threads", t.threads, 1, 1024));
    }
    if (!o.trajectory.empty()) {
        refuse("--trajectory", o.trajectory, "left out of a sweep");
    }
    if (!o.histogram.empty()) {
        refuse("--histogram", o.histogram, "left out of a sweep");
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

std::string usage(const CLI::App& app) {
    return app.help();
}

} // namespace

options parseoptions(int argc, const char* const argv[]) {
    options o;
    texts t;
    CLI::App app("gas: the pressure of a hard-sphere gas, measured on the walls and by the "
                 "ideal gas law.\nWithout options: the fixed run of 2000 spheres, 10 blocks "
                 "of 1000 steps.",
                 "gas");
    app.set_help_flag("-h,--help", "print this help and exit");
    bool version = false;
    app.add_flag("--version", version, "print the version and exit");
    addrunoptions(app, t);
    addfileoptions(app, t);
    CLI::App* sweep = app.add_subcommand(
        "sweep", "runs the experiment for each value of one parameter, in parallel");
    sweep->fallthrough();
    sweep->footer("The options of a run (--seed, --particles, --radius, --box, --speed, --dt, "
                  "--blocks, --steps, --settle, --format, -o) set the gas of every value; the "
                  "swept parameter takes each value in turn.");
    addsweepoptions(*sweep, t);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        o.what = options::action::help;
        o.text = usage(sweep->parsed() ? *sweep : app);
        return o;
    } catch (const CLI::ParseError& e) {
        std::string message = e.what();
        for (char& c : message) {
            c = c == '\n' ? ' ' : c;
        }
        throw usageerror(message + " (see gas --help)");
    }
    for (const char* name :
         {"--seed", "--particles", "--radius", "--box", "--speed", "--dt", "--blocks", "--steps",
          "--settle", "--start", "--output", "--trajectory", "--every", "--histogram"}) {
        if (app.count(name) > 0) {
            t.given.insert(std::string(name) == "--output" ? "-o" : name);
        }
    }
    if (sweep->parsed() && sweep->count("--threads") > 0) {
        t.given.insert("--threads");
    }
    if (version) {
        o.what = options::action::version;
        o.text = std::string("gas ") + GAS_VERSION + "\n";
        return o;
    }
    checkgas(t, o);
    checkformat(t, o);
    if (sweep->parsed()) {
        o.what = options::action::sweep;
        checksweep(t, o);
        checksweepruns(o);
    } else {
        warninglist warnings{o.warnings, {}};
        checkshape(o.gas, warnings);
    }
    return o;
}

settings withvalue(settings s, const std::string& parameter, double x) {
    if (parameter == "radius") {
        s.radius = x;
    } else if (parameter == "particles") {
        s.particles = static_cast<int>(x);
    } else if (parameter == "speed") {
        s.speed = x;
    } else if (parameter == "dt") {
        s.dt = x;
    }
    return s;
}

// Six doubles per sphere and the contact search's buffers, with room to spare; exact mode adds
// the event engine: a sphere's state and plan, its leaves in the queue and its share of cells.
double bytesfor(double n, bool exact) {
    return (exact ? 640.0 : 256.0) * n;
}

bool fitsinmemory(double bytes) {
#ifdef _WIN32
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return true;
    }
    return bytes <= static_cast<double>(status.ullTotalPhys) &&
           bytes <= static_cast<double>(status.ullTotalVirtual);
#else
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) {
        return true;
    }
    return bytes <= static_cast<double>(pages) * static_cast<double>(size);
#endif
}
