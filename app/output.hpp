// The reports of runs and sweeps in their three formats, written as they go into a stream that
// comes from outside (the opened file or standard output):
// - text: a run's block lines (the fixed run's), then its averages and collisions per step; a
//   sweep's header and one aligned line per value;
// - csv: a header, then one row per block or value, every number with 17 significant digits
//   so that it reads back as the same double;
// - json: one object. Its head (the parameters) goes out first, each row as it is finished,
//   the averages, the speed distribution and what theory expects at the end.
// Every row is flushed as it is written. A report cut short after any row stays whole: text
// and CSV are then the rows so far, and JSON closes its rows and the object with
// "complete": false.
#pragma once

#include "experiment.hpp"
#include "options.hpp"
#include "speeds.hpp"
#include "sweep.hpp"

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <string>
#include <vector>

class reportwriter {
  public:
    reportwriter(std::ostream& out, format form);

    // A run: the head from the gas it runs and the run's length, a row per measured block,
    // then the end from the run as it stands and the gas's final speed distribution.
    void runhead(const experiment& run);
    void runrow(int block, const blockrow& row);
    void runend(const experiment& run, const std::vector<speedbin>& speeds);

    // A sweep over `parameter` from the base settings: the head, a row per value in order, the
    // end.
    void sweephead(const std::string& parameter, const settings& base);
    void sweeprow(const sweepresult& row);
    void sweepend();

    // Closes a report cut short after its last finished row; nothing to do for text and CSV.
    void cut();

  private:
    std::ostream& out;
    format form;
    int rows = 0;                  // rows written
    bool open = false;             // a JSON array of rows is open
    bool walls = false;            // the run's walls move or exchange heat: the rows say how
    const bistabil* gas = nullptr; // the run's gas, for the theory of each row
    void jsonrow(const nlohmann::ordered_json& row);
    void closerows();
};

// The settings of a run as the JSON reports give them.
nlohmann::ordered_json parametersjson(const settings& s);

// The speed distribution as CSV: lo,hi,count,maxwell.
void writespeeds(std::ostream& out, const std::vector<speedbin>& speeds);
