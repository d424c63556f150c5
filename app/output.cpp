/*
 * Writes the results of a run or a sweep to a stream as text, CSV or JSON, one row at a time while
 * the work goes on. A report goes head, rows, end, for a run or a sweep, and the stream is flushed
 * after each step. A JSON report is never held whole: the head leaves an array open, the rows are
 * added to it, and the end closes it, so that the joined pieces read like one indented dump. The
 * flag open and the counter rows carry that state between calls, and cut uses them to finish a
 * report that stops early. The free functions below turn results and settings into JSON values or
 * lines, with the physics taken from the other headers.
 */
#include "output.hpp"

#include "blockstats.hpp"
#include "hardspheres.hpp"
#include "report.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

using nlohmann::ordered_json;

namespace {

// A value as dump(2) writes it at nesting depth `depth` of a document: each line after the first
// indented two more spaces a level.
std::string nested(const ordered_json& value, int depth) {
    const std::string text = value.dump(2);
    std::string shifted;
    // dump escapes a line break inside a string as \n, so each raw newline met here is layout and
    // the added spaces never land in a value. At depth 2, a member that dump indents by 2 spaces
    // ends up at 6.
    for (const char c : text) {
        shifted += c;
        if (c == '\n') {
            shifted.append(2 * static_cast<std::size_t>(depth), ' ');
        }
    }
    return shifted;
}

// One member of the top-level object, as dump(2) writes it.
std::string member(const std::string& key, const ordered_json& value) {
    // The key goes through dump too, which quotes and escapes it. No comma or newline is added:
    // the caller places the separators, since only it knows whether another member follows.
    return "  " + ordered_json(key).dump() + ": " + nested(value, 1);
}

// Each inner pair starts with a string, so the library builds an object and not an array. A NaN in
// either number is dumped as null, JSON having no NaN.
ordered_json meanerror(const estimate& e) {
    return {{"mean", e.value}, {"error", e.error}};
}

ordered_json averages(const experiment& run) {
    const runaverages a = average(run.rows());
    return {{"P1", meanerror(a.P1)},
            {"P2", meanerror(a.P2)},
            {"P1-P2", meanerror(a.difference)},
            {"P1/P2", meanerror(a.ratio)},
            {"Pvir", meanerror(a.Pvir)},
            {"Pvir/P2", meanerror(a.virratio)},
            {"collisions", meanerror(a.collisions)},
            {"note", "errors are standard errors of the block means"}};
}

// runend passes the kT it gets from the gas's kinetic energy at the end of the run, so this
// describes the final state, not an average over the blocks.
ordered_json theory(const bistabil& gas, double kT) {
    const expectation e = expect(gas.n, gas.sigma, gas.xmax, gas.ymax, gas.zmax, kT);
    return {{"kT", kT},
            {"eta_box", boxpacking(gas.n, gas.sigma, gas.xmax, gas.ymax, gas.zmax)},
            {"bulk_density", e.bulk},
            {"eta_bulk", e.eta},
            {"Z", e.Z},
            {"wall_middle", e.wall},
            {"P1", e.P1},
            {"P2", e.ideal},
            {"P1/P2", e.P1 / e.ideal},
            {"note", "hard spheres, dt -> 0: Carnahan-Starling Z at the bulk density (centres "
                     "R inside the walls, the excess they gather at the walls taken out), "
                     "pressing on the part of each wall that centres can reach; compare with "
                     "the measured P1, which the time step lowers by about 4.6 % at dt = "
                     "0.01 and the box's edges raise by about 1 %"}};
}

ordered_json speedsjson(const std::vector<speedbin>& speeds, double kT) {
    ordered_json bins = ordered_json::array();
    for (const speedbin& b : speeds) {
        bins.push_back({{"lo", b.lo}, {"hi", b.hi}, {"count", b.count}, {"maxwell", b.maxwell}});
    }
    return {{"kT", kT}, {"bins", bins}};
}

// With walls null the row has only the measured members; otherwise the block's volume, kT, work,
// heat and theory follow. ordered_json keeps the order of insertion, so the common members come
// first in both cases.
ordered_json blockjson(int block, const blockrow& r, const bistabil* walls) {
    ordered_json row = {{"block", block},
                        {"P1", r.P1},
                        {"P2", r.P2},
                        {"P1-P2", r.P1 - r.P2},
                        {"collisions", r.collisions},
                        {"Ek", r.Ek},
                        {"P1x", r.P1x},
                        {"P1y", r.P1y},
                        {"P1z", r.P1z},
                        {"Pvir", r.Pvir}};
    if (walls != nullptr) {
        // the theory of the block's own box and temperature
        const bistabil& g = *walls;
        // The block's volume over the fixed floor area gives the height to use, instead of the
        // gas's current zmax: a volume of 500 over a 10 by 10 floor gives 5.
        const double height = r.volume / (g.xmax * g.ymax);
        const walledgas w = walled(g.n, g.sigma, g.xmax, g.ymax, height, r.kT);
        row["volume"] = r.volume;
        row["kT"] = r.kT;
        row["work"] = r.work;
        row["heat"] = r.heat;
        row["theory"] = {{"eta_bulk", w.eta},
                         {"Z", carnahanstarling(w.eta)},
                         {"P1", w.P1},
                         {"P2", g.n * r.kT / r.volume},
                         {"note", "the walled hard-sphere gas at the block's mean volume and "
                                  "kT, dt -> 0 (docs/walls.md)"}};
    }
    return row;
}

void sweeptextheader(std::ostream& out, const std::string& p) {
    char line[256];
    // The widths 10, 12, 10, 12, 10, 9, 8, 10, 9, 9 are repeated in sweeptextrow; change both
    // together or the columns no longer line up.
    std::snprintf(line, sizeof line, "%10s %12s %10s %12s %10s %9s %8s %10s %9s %9s\n", p.c_str(),
                  "P1", "+- SE", "P2", "+- SE", "P1/P2", "+- SE", "coll/step", "eta", "theory");
    out << line;
}

// A NaN of either sign as the positive one, which every C library prints as nan.
double signless(double x) {
    return std::isnan(x) ? std::numeric_limits<double>::quiet_NaN() : x;
}

void sweeptextrow(std::ostream& out, const sweepresult& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%10.6g %12.6g %10.2g %12.6g %10.2g %9.5f %8.5f %10.4g %9.5f "
                  "%9.5f\n",
                  r.value, signless(r.P1.value), signless(r.P1.error), signless(r.P2.value),
                  signless(r.P2.error), signless(r.ratio.value), signless(r.ratio.error),
                  signless(r.collisions), r.eta, signless(r.theory.P1 / r.theory.ideal));
    out << line;
}

void sweepcsvheader(std::ostream& out, const std::string& p) {
    out << p
        << ",seed,P1,P1_error,P2,P2_error,P1/P2,P1/P2_error,Pvir,Pvir_error,collisions,eta,"
           "theory_P1,theory_P1/P2\n";
}

void sweepcsvrow(std::ostream& out, const sweepresult& r) {
    out << exact(r.value) << ',' << r.seed;
    // The order must match the names in sweepcsvheader: after the swept value and the seed come
    // twelve numbers, fourteen columns in all.
    for (const double x : {r.P1.value, r.P1.error, r.P2.value, r.P2.error, r.ratio.value,
                           r.ratio.error, r.Pvir.value, r.Pvir.error, r.collisions, r.eta,
                           r.theory.P1, r.theory.P1 / r.theory.ideal}) {
        out << ',' << exact(x);
    }
    out << '\n';
}

ordered_json sweepjson(const sweepresult& r) {
    return {{"value", r.value},
            {"seed", r.seed},
            {"P1", meanerror(r.P1)},
            {"P2", meanerror(r.P2)},
            {"P1/P2", meanerror(r.ratio)},
            {"Pvir", meanerror(r.Pvir)},
            {"collisions", r.collisions},
            {"eta", r.eta},
            {"theory",
             {{"P1", r.theory.P1},
              {"P1/P2", r.theory.P1 / r.theory.ideal},
              {"Z", r.theory.Z},
              {"bulk_density", r.theory.bulk}}}};
}

// The head of a JSON report: its first members, then the opening of its array of rows.
void jsonhead(std::ostream& out, const ordered_json& head, const std::string& rows) {
    out << "{\n";
    for (const auto& [key, value] : head.items()) {
        out << member(key, value) << ",\n";
    }
    // The line ends right after the bracket, so that what comes next decides the layout: a first
    // row starts a new line, while an empty array closes as [].
    out << "  " << ordered_json(rows).dump() << ": [";
}

} // namespace

reportwriter::reportwriter(std::ostream& o, format f) : out(o), form(f) {}

void reportwriter::jsonrow(const ordered_json& row) {
    // The comma is written before a row and not after it, so the array can be closed after any row
    // without a trailing comma. The row's first line gets its four spaces here; nested indents the
    // others to match.
    out << (rows == 0 ? "\n    " : ",\n    ") << nested(row, 2);
}

void reportwriter::closerows() {
    // Clearing open makes a second call do nothing, and tells cut that the array is already
    // closed.
    if (open) {
        out << (rows == 0 ? "]" : "\n  ]");
        open = false;
    }
}

void reportwriter::runhead(const experiment& run) {
    // Set for every format, because runrow reads both: walls picks the columns in CSV and the
    // extra members in JSON. The pointer refers to the run's own gas, so the run must outlive the
    // calls to runrow.
    walls = run.gas().driven();
    gas = &run.gas();
    if (form == format::csv) {
        csvheader(out, walls);
    } else if (form == format::json) {
        const ordered_json head = {{"program", "gas"},
                                   {"version", version()},
                                   {"parameters", parametersjson(ransettings(run))}};
        jsonhead(out, head, "blocks");
        open = true;
    }
    out.flush();
}

void reportwriter::runrow(int block, const blockrow& row) {
    if (form == format::text) {
        blockline(out, row.P1, row.P2);
    } else if (form == format::csv) {
        csvrow(out, block, row, walls);
    } else {
        jsonrow(blockjson(block, row, walls ? gas : nullptr));
    }
    // Counted after the row is written, since jsonrow takes a count of 0 to mean the first row.
    ++rows;
    out.flush();
}

void reportwriter::runend(const experiment& run, const std::vector<speedbin>& speeds) {
    if (form == format::text) {
        closinglines(out, run);
    } else if (form == format::json) {
        // The array must be closed before any further member. It ends without a comma, which is
        // why each member below brings its own in front.
        closerows();
        // Inside this branch gas is a reference to the run's gas and hides the member pointer of
        // the same name.
        const bistabil& gas = run.gas();
        const double kT = kTof(gas.Ek, gas.n);
        out << ",\n" << member("averages", averages(run));
        out << ",\n" << member("collisions_per_step", run.collisions());
        out << ",\n" << member("speeds", speedsjson(speeds, kT));
        out << ",\n" << member("theory", theory(gas, kT)) << "\n}\n";
    }
    out.flush();
}

void reportwriter::sweephead(const std::string& parameter, const settings& base) {
    if (form == format::text) {
        sweeptextheader(out, parameter);
    } else if (form == format::csv) {
        sweepcsvheader(out, parameter);
    } else {
        const ordered_json head = {{"program", "gas"},
                                   {"version", version()},
                                   {"sweep", parameter},
                                   {"base", parametersjson(base)}};
        jsonhead(out, head, "rows");
        open = true;
    }
    out.flush();
}

void reportwriter::sweeprow(const sweepresult& row) {
    if (form == format::text) {
        sweeptextrow(out, row);
    } else if (form == format::csv) {
        sweepcsvrow(out, row);
    } else {
        jsonrow(sweepjson(row));
    }
    ++rows;
    out.flush();
}

void reportwriter::sweepend() {
    if (form == format::json) {
        closerows();
        out << "\n}\n";
    }
    out.flush();
}

// Ends a report whose run or sweep stopped early. In JSON, while the rows are still open, it
// closes them and adds "complete": false, so the text still parses and can be told from a full
// report, which has no such member. For text and CSV, or after runend or sweepend, it only
// flushes.
void reportwriter::cut() {
    if (open) {
        closerows();
        out << ",\n" << member("complete", false) << "\n}\n";
    }
    out.flush();
}

namespace {

ordered_json baseparametersjson(const settings& s) {
    return {{"particles", s.particles}, {"radius", s.radius}, {"box", {s.xmax, s.ymax, s.zmax}},
            {"speed", s.speed},         {"dt", s.dt},         {"blocks", s.blocks},
            {"steps", s.steps},         {"settle", s.settle}, {"seed", s.seed},
            {"exact", s.exact}};
}

// The argument value is the key each point's number is stored under, "z" for the piston and "kT"
// for the wall temperature.
ordered_json schedulejson(const schedule& s, const char* value) {
    ordered_json points = ordered_json::array();
    for (const schedule::point& p : s.at()) {
        points.push_back({{"time", p.time}, {value, p.value}});
    }
    return points;
}

} // namespace

// The start and the walls' schedules only where the spheres start on a lattice or a wall moves
// or is thermal: the report of any other run keeps its members.
ordered_json parametersjson(const settings& s) {
    ordered_json p = baseparametersjson(s);
    if (s.lattice) {
        p["start"] = "lattice";
    }
    if (!s.piston.empty()) {
        p["piston"] = schedulejson(s.piston, "z");
    }
    if (!s.walltemperature.empty()) {
        p["wall_temperature"] = schedulejson(s.walltemperature, "kT");
        const char* names[] = {"x0", "x1", "y0", "y1", "z0", "z1"};
        ordered_json thermal = ordered_json::array();
        for (unsigned code = 0; code < 6; ++code) {
            // The shift binds tighter than the &, so this tests bit number code of the mask. A
            // mask of 48 has bits 4 and 5 set and gives ["z0", "z1"]; the order of names is
            // therefore the order of the bits.
            if ((s.thermalwalls >> code & 1u) != 0) {
                thermal.push_back(names[code]);
            }
        }
        p["thermal_walls"] = thermal;
    }
    return p;
}

// Without bins the header line is still written, so a reader always finds the column names.
void writespeeds(std::ostream& out, const std::vector<speedbin>& speeds) {
    out << "lo,hi,count,maxwell\n";
    for (const speedbin& b : speeds) {
        out << exact(b.lo) << ',' << exact(b.hi) << ',' << exact(b.count) << ',' << exact(b.maxwell)
            << '\n';
    }
}
