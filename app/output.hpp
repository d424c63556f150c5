// The report of a run in its three formats.
// - text: the fixed run's lines, one per block, then the run averages and the collisions per
//   step;
// - csv: a header, then one row per block, every number with 17 significant digits so that
//   it reads back as the same double;
// - json: one object, written at the end: the parameters used, the block rows, the run
//   averages with their standard errors, the speed distribution and what theory expects.
#pragma once

#include "experiment.hpp"
#include "options.hpp"
#include "report.hpp"
#include "speeds.hpp"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <string>
#include <vector>

// The run as it stands after its last block.
struct runresult {
    std::vector<blockrow> rows;
    double collisions = 0;        // collisions per step over the measured blocks
    std::vector<speedbin> speeds; // at the end
    double kT = 0;                // (2/3) Ek / n at the end
};

// Writes block `block` (from 1) as it is done: a text or CSV line, nothing for JSON.
void writeblock(std::ostream& out, format form, int block, const blockrow& row);
// Writes what comes after the last block: the text's two closing lines, or the JSON object.
void writeend(std::ostream& out, const options& o, const runresult& run);

// The settings of a run as the JSON reports give them.
nlohmann::ordered_json parametersjson(const settings& s);

// The speed distribution as CSV: lo,hi,count,maxwell.
void writespeeds(std::ostream& out, const std::vector<speedbin>& speeds);
