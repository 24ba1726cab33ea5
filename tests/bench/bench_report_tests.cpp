// The benchmarks' reporting (bench/kaBenchReport.h): goals and their marks, the column line of a table,
// the libraries' reports kept out of the tables, and the summary of the goals met and missed.
#include <kaBenchReport.h>

#include <basken/kaReport.h>
#include <kaTestMemoryCheck.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

KA_TEST_TRACKED_MEMORY_CHECK();

namespace Vesk {
namespace Bench {
namespace {

TEST(BenchReportTest, AFigureShowsItsGoalAndIsMarkedWhereItMissesIt)
{
    struct Case {
        Goal goal;
        double figure;
        const char* goalText;
        const char* mark;
    } const cases[] = {
        {atLeast(0.7), 0.71, ">= 0.7x", "met"},
        {atLeast(0.7), 0.7, ">= 0.7x", "met"},
        {atLeast(0.7), 0.55, ">= 0.7x", "MISSED"},
        {atMost(2.0), 1.89, "<= 2x", "met"},
        {atMost(2.0), 2.7, "<= 2x", "MISSED"},
        {atMost(1.1), 1.1, "<= 1.1x", "met"},
        {atLeast(35.0, " MP/s"), 7.5, ">= 35 MP/s", "MISSED"},
        {atMost(2.11, " RMS"), 1.776, "<= 2.11 RMS", "met"},
        {atLeast(1.0), std::numeric_limits<double>::infinity(), ">= 1x", "met"},
        // A figure that could not be measured meets no goal.
        {atMost(1.2), std::numeric_limits<double>::quiet_NaN(), "<= 1.2x", "MISSED"},
        {atLeast(1.0), std::numeric_limits<double>::quiet_NaN(), ">= 1x", "MISSED"},
        {noGoal(), 372.7, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.goalText, goalText(c.goal));
        EXPECT_EQ(c.mark, markText(c.goal, c.figure)) << c.goalText << " " << c.figure;
    }
}

TEST(BenchReportTest, ATableExplainsItsColumnsInOneLineAboveTheTitles)
{
    const Table table({{"conversion", -8}, {"step", 6}, {"", -6}}, "step: one step; ratio = limit / time");
    EXPECT_EQ("columns: step: one step; ratio = limit / time\n"
              "conversion   step\n",
              table.header());
    EXPECT_EQ("565       0.55x MISSED\n", table.row({"565", "0.55x", "MISSED"}));
    EXPECT_EQ("L 8       1.20x\n", table.row({"L 8", "1.20x"}));
    EXPECT_EQ("a-longer-name  12.5x met\n", table.row({"a-longer-name", "12.5x", "met"}));
    EXPECT_EQ("45.600 ms", timeText(0.0456));
    EXPECT_EQ("1.250 s", timeText(1.25));
    EXPECT_EQ("15.563 ms", timeText(0.015563));
    EXPECT_EQ("0.0008 ms", timeText(0.0000008));
}

TEST(BenchReportTest, EachColumnsLineIsPrintedOnceInAProgram)
{
    const Table first({{"first", 6}}, "shared: the line of a kind of table");
    const Table second({{"second", 7}}, "shared: the line of a kind of table");
    const Table other({{"other", 6}}, "other: a table of another kind");
    EXPECT_EQ("columns: shared: the line of a kind of table\n first\n", first.headerToPrint());
    EXPECT_EQ(" second\n", second.headerToPrint());
    EXPECT_EQ(" first\n", first.headerToPrint());
    EXPECT_EQ("columns: other: a table of another kind\n other\n", other.headerToPrint());
    // The whole header stays available.
    EXPECT_EQ("columns: shared: the line of a kind of table\n second\n", second.header());
}

TEST(BenchReportTest, TheLibrariesReportsStayOutOfTheFiguresAndTheSummaryCountsTheGoals)
{
    kaTestResetProcessState();
    std::string reports, summary;
    {
        Bench::Run run("x_bench");
        EXPECT_EQ("x_bench: no figure with a goal", run.summary());
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_DETAIL, "kaTextureHandlePool inital capacity=%d", 64);
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_NOTICE, "Failed to load cg.dll.  Cg will be unavailable.");
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_DETAIL, "kaTextureHandlePool inital capacity=%d", 64);
        EXPECT_EQ("met", run.judge("clears", atMost(1.2), 0.97));
        EXPECT_EQ("MISSED", run.judge("draws", atMost(1.2), 1.22));
        EXPECT_EQ("", run.judge("skinning", noGoal(), 202.4));
        EXPECT_EQ("MISSED", run.judge("bound call", atMost(2.0), 2.7));
        reports = run.reports();
        summary = run.summary();
    }
    EXPECT_EQ("library reports (kept out of the tables):\n"
              "  Detail: kaTextureHandlePool inital capacity=64 (2 times)\n"
              "  Notice: Failed to load cg.dll.  Cg will be unavailable.\n",
              reports);
    EXPECT_EQ("x_bench: goals: 1 met, 2 MISSED (draws, bound call)", summary);
    // The handler the run replaced is back.
    kaReportCapture capture;
    {
        Bench::Run run("y_bench");
    }
    kaReportAtSite(nullptr, KA_REPORT_LEVEL_WARNING, "after the run");
    EXPECT_EQ(1, capture.count());
}

} // namespace
} // namespace Bench
} // namespace Vesk
