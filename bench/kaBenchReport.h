#ifndef VESK_BENCH_KABENCHREPORT_H
#define VESK_BENCH_KABENCHREPORT_H

// How the benchmarks report (library vesk_bench_report): each figure with its goal and a mark where the
// goal is missed, tables whose columns one line explains above the titles of the first table of its kind,
// and the libraries' report lines kept out of the tables (a report handler of the benchmark's own keeps
// them and prints them after the figures, each distinct line once). A figure without a stated goal shows none.
//
//   Bench::Run run("tarrow_bench");          // first thing in main: the report handler is the run's
//   Bench::FigureTable table("tarrow: ...");  // the common table: a figure beside its baseline
//   table.row(run, "1,000,000 calls", seconds, "a raw lua_CFunction", baselineSeconds, Bench::atMost(2.0));
//   return run.finish(resultsRight);          // the reports, the summary; 1 when !resultsRight or a check failed
//
// Missing a goal does not fail a benchmark; a wrong result does, and so does a failed check of a library (the
// core's failed checks are its reports of level "Internal error"; a library with checks of its own hands them to
// the run with failedCheck, as PfxBenchChecks.h does for sollune's): the summary counts them.

#include <basken/kaReport.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Vesk {
namespace Bench {

// The shortest of several runs of work, in seconds.
inline double bestOf(const std::function<void()>& work, int runs)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// The middle value of several (the upper of the two middle ones for an even count; 0 for none).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// A figure's goal: at least or at most a value (in the figure's unit), or none.
struct Goal {
    enum Kind { None, AtLeast, AtMost };
    Kind kind;
    double value;
    const char* unit; // printed after the value ("x", " MP/s")
};

inline Goal atLeast(double value, const char* unit = "x")
{
    return {Goal::AtLeast, value, unit};
}
inline Goal atMost(double value, const char* unit = "x")
{
    return {Goal::AtMost, value, unit};
}
inline Goal noGoal()
{
    return {Goal::None, 0.0, ""};
}

// Whether the figure misses the goal (never without a goal).
bool missed(const Goal& goal, double figure);
// ">= 0.7x", "<= 35 MP/s" (the value with the digits it needs); empty without a goal.
std::string goalText(const Goal& goal);
// "met", or "MISSED" where the figure misses its goal; empty without a goal.
std::string markText(const Goal& goal, double figure);

// printf into a string.
std::string format(const char* text, ...) KA_PRINTF_FORMAT(1, 2);
// A time with its unit: "1.250 s" from 1 s up, else milliseconds ("15.563 ms", "0.0008 ms").
std::string timeText(double seconds);

// A table: its columns (a title and a width; a negative width aligns left) and the line that explains
// them, printed above the titles as "columns: <explanation>" the first time a table with that explanation
// is printed in the program (tables of one kind share it: the later ones print their titles alone).
class Table {
public:
    struct Column {
        const char* title;
        int width;
    };
    Table(std::vector<Column> columns, std::string explanation);
    std::string header() const; // the explanation line and the titles, each ending with a new line
    // What printHeader prints: header(), or the titles alone when the program has printed this explanation
    // already. It counts as printed from here on.
    std::string headerToPrint() const;
    std::string row(const std::vector<std::string>& cells) const;
    void printHeader() const;
    void printRow(const std::vector<std::string>& cells) const;

private:
    std::vector<Column> _columns;
    std::string _explanation;
};

// One per benchmark program. While it lives, the core's reports go to it instead of the standard error
// stream; it counts the goals met and missed.
class Run {
public:
    explicit Run(const char* name);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The figure's mark (markText), counted under `what` when it has a goal.
    std::string judge(const std::string& what, const Goal& goal, double figure);
    // A failed check of a library (its text: the condition, where it is), kept among the reports as
    // "Failed check: <text>" and counted.
    void failedCheck(const std::string& text);
    // The reports kept during the run: "library reports (kept out of the tables):" and a line per distinct
    // report with its count; empty when there were none.
    std::string reports() const;
    // "<name>: goals: N met, M MISSED (what, what)" or "<name>: no figure with a goal", followed by
    // "; K FAILED checks of the library" when a library failed checks.
    std::string summary() const;
    // Prints the reports and the summary; answers the exit status (1 when a result was wrong or a library
    // failed a check).
    int finish(bool resultsRight);

private:
    static int keep(KA_REPORT_LEVEL level, const char* text, void* run);
    void keepLine(std::string line);
    std::string _name;
    std::vector<std::pair<std::string, int>> _reports; // distinct lines in their first order, with counts
    int _met = 0;
    int _failedChecks = 0;
    std::vector<std::string> _missed;
    kaReportHandler _previousHandler = nullptr;
    void* _previousData = nullptr;
};

// The common table of a benchmark: each figure beside its baseline measured in the same run; ratio =
// figure time / baseline time. Without a baseline a row shows the figure alone.
class FigureTable {
public:
    // `title`: the line above the table (what is measured, how).
    explicit FigureTable(const char* title, int whatWidth = 52);
    void row(Run& run, const std::string& what, double seconds, const std::string& baseline, double baselineSeconds,
             const Goal& goal);
    // A ratio measured otherwise (a median of paired rounds, ...) beside the two times.
    void rowWithRatio(Run& run, const std::string& what, double seconds, const std::string& baseline,
                      double baselineSeconds, double ratio, const Goal& goal);
    // A figure without a baseline: its time and what it comes to ("202.4 million vertices/s").
    void rowAlone(const std::string& what, double seconds, const std::string& rate);

private:
    void printHeaderOnce();
    std::string _title;
    Table _table;
    bool _headerPrinted = false;
};

} // namespace Bench
} // namespace Vesk

#endif
