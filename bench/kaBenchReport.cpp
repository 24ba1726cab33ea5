/*
 * Formats benchmark figures into aligned tables and keeps library reports out of them. A Run
 * installs itself as the core's report handler for its lifetime, merges repeated report lines into
 * counts, tallies goals met, missed and failed checks, and at finish prints the reports, a summary
 * line and answers the exit status. A FigureTable prints its title and column header lazily before
 * its first row, asks the Run to judge each ratio against its goal, and hands the cells to a Table
 * that pads them to column widths. The explanation line shared by all tables is printed only once
 * per program, tracked in one function-local static list.
 */
#include "kaBenchReport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Vesk {
namespace Bench {

bool missed(const Goal& goal, double figure)
{
    // Written as a negation so a NaN figure, such as a 0/0 ratio, counts as missed in both goal
    // kinds.
    if (goal.kind == Goal::AtLeast) return !(figure >= goal.value);
    if (goal.kind == Goal::AtMost) return !(figure <= goal.value);
    // A goal of kind None is never missed.
    return false;
}

std::string goalText(const Goal& goal)
{
    if (goal.kind == Goal::None) return std::string();
    // %g prints the value with only the digits it needs: atMost(1.2) gives "<= 1.2x".
    return format("%s %g%s", goal.kind == Goal::AtLeast ? ">=" : "<=", goal.value, goal.unit);
}

std::string markText(const Goal& goal, double figure)
{
    if (goal.kind == Goal::None) return std::string();
    return missed(goal, figure) ? "MISSED" : "met";
}

std::string format(const char* text, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, text);
    // vsnprintf answers the full length needed, which may exceed the buffer; a length below 512
    // means the text and its terminator fitted.
    const int length = std::vsnprintf(buffer, sizeof(buffer), text, args);
    va_end(args);
    // A negative length means formatting failed, and the answer is an empty string.
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof(buffer)) return std::string(buffer, static_cast<size_t>(length));
    // Longer text is formatted a second time into a string with room for the terminator; va_start
    // must run again because the first pass consumed the arguments, and the resize drops the
    // terminator.
    std::string out(static_cast<size_t>(length) + 1, '\0');
    va_start(args, text);
    std::vsnprintf(&out[0], out.size(), text, args);
    va_end(args);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string timeText(double seconds)
{
    if (seconds >= 1.0) return format("%.3f s", seconds);
    const double ms = seconds * 1000.0;
    // 0.015563 s gives "15.563 ms"; below 0.01 ms a fourth decimal is kept, so 8e-7 s gives
    // "0.0008 ms".
    return format(ms >= 0.01 ? "%.3f ms" : "%.4f ms", ms);
}

// --- tables ---

namespace {

// The explanations printed so far by the program, each once.
std::vector<std::string>& printedExplanations()
{
    // Function-local static, shared by every Table in the program; explanations are compared as
    // whole strings.
    static std::vector<std::string> printed;
    return printed;
}

} // namespace

Table::Table(std::vector<Column> columns, std::string explanation)
    : _columns(std::move(columns)), _explanation(std::move(explanation))
{}

std::string Table::header() const
{
    std::vector<std::string> titles;
    for (const Column& column : _columns) titles.push_back(column.title);
    return "columns: " + _explanation + "\n" + row(titles);
}

std::string Table::headerToPrint() const
{
    std::vector<std::string>& printed = printedExplanations();
    // Although the method is const, it records the explanation program-wide, so only the first
    // call for a given explanation returns the full header.
    if (std::find(printed.begin(), printed.end(), _explanation) == printed.end()) {
        printed.push_back(_explanation);
        return header();
    }
    std::vector<std::string> titles;
    for (const Column& column : _columns) titles.push_back(column.title);
    return row(titles);
}

std::string Table::row(const std::vector<std::string>& cells) const
{
    std::string line;
    for (size_t i = 0; i < _columns.size(); ++i) {
        // Missing cells print as blanks: rowAlone passes three cells and the other four columns
        // stay empty.
        const std::string cell = i < cells.size() ? cells[i] : std::string();
        const int width = _columns[i].width;
        const size_t size = static_cast<size_t>(std::abs(width));
        const std::string pad = cell.size() < size ? std::string(size - cell.size(), ' ') : std::string();
        if (i > 0) line += ' ';
        // A negative width pads after the cell (left aligned), a positive one before it; a cell
        // longer than its width is not cut and pushes the later columns right.
        line += width < 0 ? cell + pad : pad + cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line + "\n";
}

void Table::printHeader() const
{
    std::fputs(headerToPrint().c_str(), stdout);
    // Flushed after each header and row, so output appears as figures are measured and stays in
    // order with printf output.
    std::fflush(stdout);
}

void Table::printRow(const std::vector<std::string>& cells) const
{
    std::fputs(row(cells).c_str(), stdout);
    std::fflush(stdout);
}

// --- the run ---

Run::Run(const char* name) : _name(name ? name : "")
{
    // The previous handler and its data are saved so that the destructor can put them back.
    _previousHandler = kaGetReportHandler(&_previousData);
    kaSetReportHandler(&Run::keep, this);
}

Run::~Run()
{
    kaSetReportHandler(_previousHandler, _previousData);
}

int Run::keep(KA_REPORT_LEVEL level, const char* text, void* data)
{
    Run* run = static_cast<Run*>(data);
    // The core's internal errors count as failed checks, which make finish answer 1.
    if (level == KA_REPORT_LEVEL_INTERNAL_ERROR) ++run->_failedChecks; // the core's failed checks (KA_CHECK)
    run->keepLine(std::string(kaGetReportLevelName(level)) + ": " + (text ? text : ""));
    // Every report is kept, not printed, and answered with continue.
    return KA_REPORT_ANSWER_CONTINUE;
}

void Run::keepLine(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A linear search merges repeated lines into one entry with a count, keeping the order in
    // which lines were first seen.
    for (auto& kept : _reports) {
        if (kept.first == line) {
            ++kept.second;
            return;
        }
    }
    _reports.emplace_back(line, 1);
}

void Run::failedCheck(const std::string& text)
{
    ++_failedChecks;
    keepLine("Failed check: " + text);
}

std::string Run::judge(const std::string& what, const Goal& goal, double figure)
{
    if (goal.kind != Goal::None) {
        // Only figures with a goal are counted; a missed one is recorded under its name for the
        // summary.
        if (missed(goal, figure)) _missed.push_back(what);
        else ++_met;
    }
    return markText(goal, figure);
}

std::string Run::reports() const
{
    if (_reports.empty()) return std::string();
    std::string text = "library reports (kept out of the tables):\n";
    for (const auto& kept : _reports)
        text += "  " + kept.first + (kept.second > 1 ? format(" (%d times)", kept.second) : std::string()) + "\n";
    return text;
}

std::string Run::summary() const
{
    std::string text;
    // With no figure that has a goal, the summary states so instead of printing zero counts.
    if (_met == 0 && _missed.empty()) {
        text = _name + ": no figure with a goal";
    } else {
        text = format("%s: goals: %d met, %d MISSED", _name.c_str(), _met, static_cast<int>(_missed.size()));
        // Lists the missed figures in the order judged, as " (a, b)".
        for (size_t i = 0; i < _missed.size(); ++i) text += (i == 0 ? " (" : ", ") + _missed[i];
        if (!_missed.empty()) text += ")";
    }
    if (_failedChecks > 0)
        text += format("; %d FAILED check%s of the library", _failedChecks, _failedChecks == 1 ? "" : "s");
    return text;
}

int Run::finish(bool resultsRight)
{
    const std::string kept = reports();
    if (!kept.empty()) std::printf("\n%s", kept.c_str());
    std::printf("%s\n", summary().c_str());
    if (!resultsRight) std::printf("%s: a result was wrong (see above)\n", _name.c_str());
    std::fflush(stdout);
    // Missed goals never change the status: it is 0 only when the results were right and no check
    // failed.
    return resultsRight && _failedChecks == 0 ? 0 : 1;
}

// --- the common table ---

FigureTable::FigureTable(const char* title, int whatWidth)
    : _title(title ? title : ""),
      _table(
          {{"figure", -whatWidth}, {"time", 11}, {"baseline", -30}, {"time", 11}, {"ratio", 9}, {"goal", -8}, {"", -6}},
          "the figure measured and its time; the baseline measured in the same run and its time; ratio = "
          "time / baseline time; the ratio's goal, and MISSED where the ratio misses it (met where it meets "
          "it; no goal stated: blank)")
{}

void FigureTable::printHeaderOnce()
{
    // The header is printed at the first row, so a table that never gets a row prints nothing.
    if (_headerPrinted) return;
    _headerPrinted = true;
    if (!_title.empty()) std::printf("%s\n", _title.c_str());
    _table.printHeader();
}

void FigureTable::row(Run& run, const std::string& what, double seconds, const std::string& baseline,
                      double baselineSeconds, const Goal& goal)
{
    // A zero baseline time gives an infinite or NaN ratio, which missed reports as missed for both
    // goal kinds.
    rowWithRatio(run, what, seconds, baseline, baselineSeconds, seconds / baselineSeconds, goal);
}

void FigureTable::rowWithRatio(Run& run, const std::string& what, double seconds, const std::string& baseline,
                               double baselineSeconds, double ratio, const Goal& goal)
{
    printHeaderOnce();
    // Judged before the row is printed, so the mark shown and the run's tallies always agree.
    const std::string mark = run.judge(what, goal, ratio);
    _table.printRow(
        {what, timeText(seconds), baseline, timeText(baselineSeconds), format("%.2fx", ratio), goalText(goal), mark});
}

void FigureTable::rowAlone(const std::string& what, double seconds, const std::string& rate)
{
    printHeaderOnce();
    // Never judged: the rate fills the baseline column, and the row adds nothing to the run's goal
    // counts.
    _table.printRow({what, timeText(seconds), rate});
}

} // namespace Bench
} // namespace Vesk
