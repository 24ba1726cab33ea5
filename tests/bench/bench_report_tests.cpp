// The benchmarks' reporting (bench/kaBenchReport.h): goals and their marks, the column line of a table,
// the libraries' reports kept out of the tables, the summary of the goals met and missed, and the libraries'
// failed checks (the core's, and sollune's through bench/PfxBenchChecks.h) counted in it and failing the run.
#include <PfxBenchChecks.h>
#include <kaBenchReport.h>

#include <basken/kaReport.h>
#include <kaTestMemoryCheck.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

// The check's macro runs for every test in this file, so all the runs, tables and handlers made
// here must be gone by the end of each test.
KA_TEST_TRACKED_MEMORY_CHECK();

namespace Vesk {
namespace Bench {
namespace {

// A figure equal to its goal meets it: 0.7 against at least 0.7, and 1.1 against at most 1.1.
// Infinity meets an at-least goal, and NaN meets neither kind. The goal text drops trailing zeros,
// so atMost(2.0) prints "<= 2x". A unit given to the goal takes the place of the "x", as in ">= 35
// MP/s". A noGoal has empty text and an empty mark.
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
    // The mark check streams the goal text and the figure, so a failing case names itself.
    for (const Case& c : cases) {
        EXPECT_EQ(c.goalText, goalText(c.goal));
        EXPECT_EQ(c.mark, markText(c.goal, c.figure)) << c.goalText << " " << c.figure;
    }
}

// A positive column width right-aligns its cell and a negative one left-aligns it. Cells are
// joined by one space and the padding at the end of a line is dropped. The first row is "565"
// padded to 8, a space, then " 0.55x" right-aligned to 6, so seven spaces separate "565" from
// "0.55x". A cell wider than its column pushes the rest of the line right instead of being cut, as
// "a-longer-name" shows. A row with fewer cells than columns simply ends early.
TEST(BenchReportTest, ATableExplainsItsColumnsInOneLineAboveTheTitles)
{
    const Table table({{"conversion", -8}, {"step", 6}, {"", -6}}, "step: one step; ratio = limit / time");
    EXPECT_EQ("columns: step: one step; ratio = limit / time\n"
              "conversion   step\n",
              table.header());
    EXPECT_EQ("565       0.55x MISSED\n", table.row({"565", "0.55x", "MISSED"}));
    EXPECT_EQ("L 8       1.20x\n", table.row({"L 8", "1.20x"}));
    EXPECT_EQ("a-longer-name  12.5x met\n", table.row({"a-longer-name", "12.5x", "met"}));
    // Times under a second print as milliseconds with three decimals, and longer ones print as
    // seconds. A time under a thousandth of a millisecond, such as 0.0008 ms, gets a fourth
    // decimal.
    EXPECT_EQ("45.600 ms", timeText(0.0456));
    EXPECT_EQ("1.250 s", timeText(1.25));
    EXPECT_EQ("15.563 ms", timeText(0.015563));
    EXPECT_EQ("0.0008 ms", timeText(0.0000008));
}

// headerToPrint adds the columns line only the first time its text comes up, and that memory
// outlives the table objects. The second table with the same text therefore prints only its
// titles, and so does the first table when asked again. A table with a new text prints its line
// once more.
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
    // Process-wide state, such as the columns lines already printed and the reports kept, is reset
    // before the run so that earlier tests do not show up in it.
    kaTestResetProcessState();
    std::string reports, summary;
    {
        // While the run is alive it takes the library's reports. Identical reports are merged into
        // one line with a "(N times)" count and are listed in the order first seen. judge returns
        // the mark, and the summary counts met and missed goals and names the missed figures in
        // the order they were judged. A noGoal figure is counted in neither.
        Bench::Run run("x_bench");
        EXPECT_EQ("x_bench: no figure with a goal", run.summary());
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_DETAIL, "kaTextureHandlePool inital capacity=%d", 64);
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_NOTICE, "Failed to load cg.dll.  Cg will be unavailable.");
        kaReportAtSite(nullptr, KA_REPORT_LEVEL_DETAIL, "kaTextureHandlePool inital capacity=%d", 64);
        EXPECT_EQ("met", run.judge("clears", atMost(1.2), 0.97));
        EXPECT_EQ("MISSED", run.judge("draws", atMost(1.2), 1.22));
        EXPECT_EQ("", run.judge("skinning", noGoal(), 202.4));
        EXPECT_EQ("MISSED", run.judge("bound call", atMost(2.0), 2.7));
        // The reports and the summary are read inside the scope, because the run is destroyed at
        // the closing brace.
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
        // The capture is made before this run and the warning is raised after it ends. The warning
        // reaching the capture exactly once shows that the destroyed run put back the handler that
        // was in place when it was made.
        Bench::Run run("y_bench");
    }
    kaReportAtSite(nullptr, KA_REPORT_LEVEL_WARNING, "after the run");
    EXPECT_EQ(1, capture.count());
}

TEST(BenchReportTest, ALibrarysFailedChecksAreKeptCountedInTheSummaryAndFailTheRun)
{
    // The summary adds a count of failed checks, "check" for one and "checks" for more. finish
    // returns 1 when a result was wrong or any check failed, and 0 otherwise. The last case shows
    // that failed checks count even when no figure has a goal.
    struct Case {
        const char* what;
        bool withGoal;
        int coreChecks; // the core's failed checks (reports of level "Internal error")
        int ownChecks;  // checks a library of its own hands to the run
        bool resultsRight;
        const char* summary;
        int status;
    } const cases[] = {
        {"none", true, 0, 0, true, "x_bench: goals: 1 met, 0 MISSED", 0},
        {"a wrong result alone", true, 0, 0, false, "x_bench: goals: 1 met, 0 MISSED", 1},
        {"one of the core's", true, 1, 0, true, "x_bench: goals: 1 met, 0 MISSED; 1 FAILED check of the library", 1},
        {"both kinds", true, 1, 2, true, "x_bench: goals: 1 met, 0 MISSED; 3 FAILED checks of the library", 1},
        {"no figure with a goal", false, 0, 11, true, "x_bench: no figure with a goal; 11 FAILED checks of the library",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes first in each case, so no case sees another case's reports or checks.
        kaTestResetProcessState();
        std::string printed;
        // -1 is neither expected status, so a finish that never assigned the status would fail the
        // check.
        int status = -1;
        {
            Bench::Run run("x_bench");
            if (c.withGoal) run.judge("clears", atMost(1.2), 0.97);
            // An internal error of the core becomes a report of level "Internal error" that reads
            // "In file F on line N the condition 'C' failed.", and it is counted as a failed
            // check.
            for (int i = 0; i < c.coreChecks; ++i) kaReportInternalError("kaImage.cpp", 12, "_pImage");
            for (int i = 0; i < c.ownChecks; ++i)
                run.failedCheck("!m_bAlreadyTonemappedTemporaly, file pass.cpp, line 126");
            EXPECT_EQ(c.summary, run.summary());
            // Only finish's output is captured, so printed holds exactly what finish prints.
            testing::internal::CaptureStdout();
            status = run.finish(c.resultsRight);
            printed = testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(c.status, status);
        // The summary ends what the run prints, after the checks among the libraries' reports.
        std::string expected;
        // The report block, with a blank line before it, is printed only when there was a check. A
        // wrong result alone adds a line after the summary and prints no report block.
        if (c.coreChecks || c.ownChecks) expected += "\nlibrary reports (kept out of the tables):\n";
        if (c.coreChecks)
            expected += "  Internal error: In file kaImage.cpp on line 12 the condition '_pImage' failed.\n";
        if (c.ownChecks == 1) expected += "  Failed check: !m_bAlreadyTonemappedTemporaly, file pass.cpp, line 126\n";
        if (c.ownChecks > 1)
            expected += "  Failed check: !m_bAlreadyTonemappedTemporaly, file pass.cpp, line 126 (" +
                std::to_string(c.ownChecks) + " times)\n";
        expected += std::string(c.summary) + "\n";
        if (!c.resultsRight) expected += "x_bench: a result was wrong (see above)\n";
        EXPECT_EQ(expected, printed);
    }
}

std::vector<std::string>& checksOutsideTheRun()
{
    // A function-local static is built on first use and lasts for the whole program, so the
    // handler can record into it at any time.
    static std::vector<std::string> checks;
    return checks;
}

// The signature is that of the sollune assert handler. Each wide character is narrowed by a plain
// cast, which keeps ASCII text as it is. The file is ignored, and "condition:line" is recorded.
void keepCheckOutsideTheRun(const wchar_t* condition, const wchar_t*, unsigned line)
{
    std::string text;
    for (; *condition; ++condition) text += static_cast<char>(*condition);
    checksOutsideTheRun().push_back(text + ":" + std::to_string(line));
}

TEST(BenchReportTest, SollunesFailedChecksGoToTheRunWhileItsHandlerIsInstalled)
{
    kaTestResetProcessState();
    checksOutsideTheRun().clear();
    // A recording handler goes in first, so any raise outside the PfxChecks lifetime lands in
    // checksOutsideTheRun instead of the run.
    const PPFX::PFX_ASSERTHANDLER previous = PPFX::PfxSetAssertHandler(&keepCheckOutsideTheRun);
    std::string reports, summary;
    {
        Bench::Run run("sollune_bench");
        {
            // While checks is alive, each raise goes to the run as "condition, file F, line N".
            // Two identical raises merge into one report with "(2 times)". When checks ends, it
            // restores the handler that was installed before it.
            const PfxChecks checks(run);
            // As the library's PFX_ASSERT raises them.
            for (int i = 0; i < 2; ++i)
                PPFX::PfxRaiseAssert(L"!m_bAlreadyTonemappedTemporaly", L"../pfx/src/ppfxposteffect_tonemappass.cpp",
                                     126);
            PPFX::PfxRaiseAssert(L"pTarget", L"../pfx/src/ppfxposteffect_endscene_tonemap.cpp", 175);
        }
        PPFX::PfxRaiseAssert(L"after", L"x.cpp", 7); // the handler from before is back
        reports = run.reports();
        summary = run.summary();
    }
    // The handler from before the test is restored only after the run is gone.
    PPFX::PfxSetAssertHandler(previous);
    EXPECT_EQ(
        "library reports (kept out of the tables):\n"
        "  Failed check: !m_bAlreadyTonemappedTemporaly, file ../pfx/src/ppfxposteffect_tonemappass.cpp, line 126 "
        "(2 times)\n"
        "  Failed check: pTarget, file ../pfx/src/ppfxposteffect_endscene_tonemap.cpp, line 175\n",
        reports);
    EXPECT_EQ("sollune_bench: no figure with a goal; 3 FAILED checks of the library", summary);
    // Only the raise made after PfxChecks ended reached the earlier handler. The three raised
    // inside it went to the run alone.
    EXPECT_EQ(std::vector<std::string>{"after:7"}, checksOutsideTheRun());
}

} // namespace
} // namespace Bench
} // namespace Vesk
