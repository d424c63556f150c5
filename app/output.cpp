#include "output.hpp"

#include "blockstats.hpp"
#include "hardspheres.hpp"
#include "report.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

#ifndef GAS_VERSION
#define GAS_VERSION "unknown"
#endif

using nlohmann::ordered_json;

void writeblock(std::ostream& out, format form, int block, const blockrow& row) {
    if (form == format::text) {
        blockline(out, row.P1, row.P2);
    } else if (form == format::csv) {
        if (block == 1) {
            csvheader(out);
        }
        csvrow(out, block, row);
        out.flush();
    }
}

namespace {

// The run averages of the text report, summed and divided as the fixed run does.
void textend(std::ostream& out, const runresult& run) {
    double sum = 0, sum2 = 0;
    for (const blockrow& r : run.rows) {
        sum = sum + r.P1;
        sum2 = sum2 + r.P2;
    }
    const double count = static_cast<double>(run.rows.size());
    summaryline(out, sum / count, sum2 / count);
    collisionline(out, run.collisions);
}

ordered_json meanerror(const estimate& e) {
    return {{"mean", e.value}, {"error", e.error}};
}

ordered_json averages(const runresult& run) {
    const runaverages a = average(run.rows);
    return {{"P1", meanerror(a.P1)},
            {"P2", meanerror(a.P2)},
            {"P1-P2", meanerror(a.difference)},
            {"P1/P2", meanerror(a.ratio)},
            {"Pvir", meanerror(a.Pvir)},
            {"Pvir/P2", meanerror(a.virratio)},
            {"collisions", meanerror(a.collisions)},
            {"note", "errors are standard errors of the block means"}};
}

ordered_json theory(const options& o, double kT) {
    const settings& s = o.gas;
    const expectation e = expect(s.particles, 2 * s.radius, s.xmax, s.ymax, s.zmax, kT);
    return {{"kT", kT},
            {"eta_box", packing(s.particles / (s.xmax * s.ymax * s.zmax), 2 * s.radius)},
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

ordered_json speeds(const runresult& run) {
    ordered_json bins = ordered_json::array();
    for (const speedbin& b : run.speeds) {
        bins.push_back({{"lo", b.lo}, {"hi", b.hi}, {"count", b.count}, {"maxwell", b.maxwell}});
    }
    return {{"kT", run.kT}, {"bins", bins}};
}

ordered_json blocksjson(const runresult& run) {
    ordered_json rows = ordered_json::array();
    int b = 1;
    for (const blockrow& r : run.rows) {
        rows.push_back({{"block", b++},
                        {"P1", r.P1},
                        {"P2", r.P2},
                        {"P1-P2", r.P1 - r.P2},
                        {"collisions", r.collisions},
                        {"Ek", r.Ek},
                        {"P1x", r.P1x},
                        {"P1y", r.P1y},
                        {"P1z", r.P1z},
                        {"Pvir", r.Pvir}});
    }
    return rows;
}

} // namespace

ordered_json parametersjson(const settings& s) {
    return {{"particles", s.particles}, {"radius", s.radius}, {"box", {s.xmax, s.ymax, s.zmax}},
            {"speed", s.speed},         {"dt", s.dt},         {"blocks", s.blocks},
            {"steps", s.steps},         {"settle", s.settle}, {"seed", s.seed},
            {"exact", s.exact}};
}

void writeend(std::ostream& out, const options& o, const runresult& run) {
    if (o.form == format::text) {
        textend(out, run);
    } else if (o.form == format::json) {
        ordered_json doc = {{"program", "gas"},
                            {"version", GAS_VERSION},
                            {"parameters", parametersjson(o.gas)},
                            {"blocks", blocksjson(run)},
                            {"averages", averages(run)},
                            {"collisions_per_step", run.collisions},
                            {"speeds", speeds(run)},
                            {"theory", theory(o, run.kT)}};
        out << doc.dump(2) << '\n';
    }
    out.flush();
}

void writespeeds(std::ostream& out, const std::vector<speedbin>& speeds) {
    out << "lo,hi,count,maxwell\n";
    for (const speedbin& b : speeds) {
        out << exact(b.lo) << ',' << exact(b.hi) << ',' << exact(b.count) << ',' << exact(b.maxwell)
            << '\n';
    }
}
