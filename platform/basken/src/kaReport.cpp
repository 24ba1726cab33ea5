/*
 * Sends formatted messages, each at a level, to one process-wide handler, or to a default that
 * writes to stderr when no handler is set. A call site may pass a flag: when the handler answers
 * silence, the site stores the current epoch, and later reports from that site are skipped until
 * kaResetReportSites moves the epoch on. A break answer calls kaBreakIntoDebugger, which does
 * something only on Windows with a debugger attached.
 */
#include <basken/kaReport.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Vesk {

namespace {

struct ReportState {
    std::mutex lock;
    kaReportHandler handler = nullptr;
    void* userData = nullptr;
};

// A function-local static, so the state exists on first use whatever the order of static
// initialisation.
ReportState& reportState()
{
    static ReportState state;
    return state;
}

// Sites hold the epoch in which they were silenced; a new epoch un-silences every site.
std::atomic<unsigned int> gReportEpoch(1);

const char* const kLevelNames[KA_REPORT_LEVEL_COUNT] = {"Error",  "Warning",    "Notice",        "Info",
                                                        "Detail", "Deprecated", "Internal error"};

// The handler and user data are copied under the lock and called after it is released, so a
// handler can itself report or change the handler without deadlocking.
int deliver(kaReportSiteFlag* site, KA_REPORT_LEVEL level, const char* text)
{
    kaReportHandler handler;
    void* userData;
    {
        ReportState& state = reportState();
        std::lock_guard<std::mutex> guard(state.lock);
        handler = state.handler ? state.handler : &kaDefaultReportHandler;
        // User data goes only with a custom handler; the default handler receives null.
        userData = state.handler ? state.userData : nullptr;
    }
    const int answer = handler(level, text, userData);
    if (answer == KA_REPORT_ANSWER_BREAK) {
        kaBreakIntoDebugger();
    } else if (answer == KA_REPORT_ANSWER_SILENCE && site) {
        *site = gReportEpoch.load();
    }
    return answer;
}

} // namespace

void kaSetReportHandler(kaReportHandler handler, void* userData)
{
    ReportState& state = reportState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.handler = handler;
    // Clearing the handler also drops its user data.
    state.userData = handler ? userData : nullptr;
}

kaReportHandler kaGetReportHandler(void** userData)
{
    ReportState& state = reportState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (userData) *userData = state.userData;
    return state.handler ? state.handler : &kaDefaultReportHandler;
}

int kaDefaultReportHandler(KA_REPORT_LEVEL level, const char* text, void*)
{
    std::fprintf(stderr, "%s: %s\n", kaGetReportLevelName(level), text ? text : "");
    std::fflush(stderr);
    return KA_REPORT_ANSWER_CONTINUE;
}

const char* kaGetReportLevelName(KA_REPORT_LEVEL level)
{
    // A level outside the table gets a generic name instead of an out-of-bounds read.
    if (level < 0 || level >= KA_REPORT_LEVEL_COUNT) return "Report";
    return kLevelNames[level];
}

bool kaIsReportSiteSilenced(const kaReportSiteFlag* site)
{
    return site && *site == gReportEpoch.load();
}

int kaReportAtSiteV(kaReportSiteFlag* site, KA_REPORT_LEVEL level, const char* format, va_list args)
{
    if (kaIsReportSiteSilenced(site)) return KA_REPORT_ANSWER_CONTINUE;
    char text[4096];
    if (!format) format = "";
    // Messages longer than 4095 characters are cut short.
    std::vsnprintf(text, sizeof(text), format, args);
    text[sizeof(text) - 1] = '\0';
    return deliver(site, level, text);
}

int kaReportAtSite(kaReportSiteFlag* site, KA_REPORT_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int answer = kaReportAtSiteV(site, level, format, args);
    va_end(args);
    return answer;
}

int kaReportFailedCheckAtSite(kaReportSiteFlag* site, const char* file, int line, const char* condition)
{
    return kaReportAtSite(site, KA_REPORT_LEVEL_INTERNAL_ERROR, "In file %s on line %d the condition '%s' failed.",
                          file ? file : "", line, condition ? condition : "");
}

// After this, every silenced site holds an older epoch, so all of them are heard again.
void kaResetReportSites()
{
    unsigned int next = gReportEpoch.load() + 1;
    if (next == 0) next = 1; // 0 is what fresh sites hold
    gReportEpoch.store(next);
}

void kaBreakIntoDebugger()
{
#if defined(_WIN32)
    if (IsDebuggerPresent()) DebugBreak();
#endif
}

void kaOutput(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format ? format : "", args);
    va_end(args);
    std::fflush(stdout);
}

} // namespace Vesk
