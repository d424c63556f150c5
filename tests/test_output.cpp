// The report writer: rows go out as they are finished, and a report cut short after any row is
// still a whole document.
#include "output.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// A JSON run report of blocks of five steps, each row written as its block is done; the run
// stops after `stopafter` blocks.
struct reported {
    bistabil gas{3};
    experiment run;
    std::ostringstream out;
    reportwriter report{out, format::json};

    reported(int blocks, int stopafter) : run(gas, runlength{0, blocks, 5}) {
        report.runhead(run);
        run.afterblock = [this, stopafter](const blockrow& row, bool) {
            report.runrow(static_cast<int>(run.rows().size()), row);
            return run.blocksdone() < stopafter;
        };
        if (stopafter > 0) {
            run.run();
        }
    }
};

// A JSON run report cut after 0, 1 and 3 blocks parses, holds exactly those blocks and says it
// is not complete; the same run carried to its end says nothing of the kind.
TEST(Output, AJsonRunCutShortIsAWholeDocument) {
    for (const int cutafter : {0, 1, 3}) {
        SCOPED_TRACE(cutafter);
        reported r(3, cutafter);
        r.report.cut();
        const nlohmann::json doc = nlohmann::json::parse(r.out.str());
        EXPECT_EQ(doc.at("complete"), false);
        EXPECT_EQ(doc.at("parameters").at("seed"), 3);
        ASSERT_EQ(doc.at("blocks").size(), static_cast<std::size_t>(cutafter));
        for (int b = 0; b < cutafter; ++b) {
            EXPECT_EQ(doc.at("blocks")[b].at("block"), b + 1);
            EXPECT_EQ(doc.at("blocks")[b].at("P1").get<double>(), r.run.rows()[b].P1);
        }
    }
    reported whole(2, 2);
    ASSERT_TRUE(whole.run.ended());
    whole.report.runend(whole.run, speedhistogram(whole.gas, 4));
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(whole.out.str());
    EXPECT_FALSE(doc.contains("complete"));
    EXPECT_EQ(doc.dump(2) + "\n", whole.out.str()); // written as it goes, laid out as one dump
}

// A sweep's JSON cut after its first row, and its text and CSV, hold the rows written so far.
TEST(Output, ASweepCutShortKeepsItsRows) {
    sweepresult row;
    row.value = 0.25;
    row.seed = 9;
    const struct {
        format form;
        std::size_t lines; // header and the one row; JSON is checked by parsing
    } cases[] = {{format::text, 2}, {format::csv, 2}, {format::json, 0}};
    for (const auto& c : cases) {
        std::ostringstream out;
        reportwriter report(out, c.form);
        report.sweephead("radius", settings{});
        report.sweeprow(row);
        report.cut();
        if (c.form == format::json) {
            const nlohmann::json doc = nlohmann::json::parse(out.str());
            EXPECT_EQ(doc.at("complete"), false);
            ASSERT_EQ(doc.at("rows").size(), 1u);
            EXPECT_EQ(doc.at("rows")[0].at("value"), 0.25);
        } else {
            const std::string text = out.str();
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.lines)
                << text;
        }
    }
}

} // namespace
