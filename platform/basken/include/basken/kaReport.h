#ifndef BASKEN_KAREPORT_H
#define BASKEN_KAREPORT_H

// Reports of the engine.
//
// Every report goes to one replaceable handler. The handler answers what the
// reporting site does next:
//   KA_REPORT_ANSWER_CONTINUE (0)  go on;
//   KA_REPORT_ANSWER_BREAK    (1)  break into the debugger (only when one is attached), then go on;
//   KA_REPORT_ANSWER_SILENCE  (2)  silence this site for the rest of the run, then go on.
//
// Each report site keeps its own once-flag: the report macros below declare a
// static flag where they are written, so a site inside a template has one flag
// per instance of the template. Use them unqualified (they are macros):
//
//   kaReportError("setCount() given count (%d) that was not >= 0", count);
//   kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
//   KA_CHECK(_context != NULL);            // reports the failed check with this file and line
//   KA_CHECK_IN("common/kaImage", _pImage); // the same, naming the source explicitly
//
// A failed check reports the sentence
//   In file <file> on line <line> the condition '<condition>' failed.

#include <basken/BaskenApi.h>

#include <cstdarg>

namespace Vesk {

enum KA_REPORT_LEVEL {
    KA_REPORT_LEVEL_ERROR = 0,
    KA_REPORT_LEVEL_WARNING,
    KA_REPORT_LEVEL_NOTICE,
    KA_REPORT_LEVEL_INFO,
    KA_REPORT_LEVEL_DETAIL,
    KA_REPORT_LEVEL_DEPRECATED,
    KA_REPORT_LEVEL_INTERNAL_ERROR,
    KA_REPORT_LEVEL_COUNT
};

enum KA_REPORT_ANSWER { KA_REPORT_ANSWER_CONTINUE = 0, KA_REPORT_ANSWER_BREAK = 1, KA_REPORT_ANSWER_SILENCE = 2 };

// A report handler gets the level and the finished text and answers 0, 1 or 2.
typedef int (*kaReportHandler)(KA_REPORT_LEVEL level, const char* text, void* userData);

// Installs a handler (null restores the default handler). Returns nothing; use
// kaGetReportHandler first to keep the previous one.
BASKEN_API void kaSetReportHandler(kaReportHandler handler, void* userData);
BASKEN_API kaReportHandler kaGetReportHandler(void** userData);

// The default handler: prints "<Level>: <text>" to the standard error stream and answers 0.
BASKEN_API int kaDefaultReportHandler(KA_REPORT_LEVEL level, const char* text, void* userData);

// Name of a level ("Error", "Warning", "Notice", "Info", "Detail", "Deprecated", "Internal error").
BASKEN_API const char* kaGetReportLevelName(KA_REPORT_LEVEL level);

// The once-flag of a report site. Zero-initialised statics are "not silenced".
typedef unsigned int kaReportSiteFlag;

// True when the site has been silenced by an answer 2 (since the last kaResetReportSites).
BASKEN_API bool kaIsReportSiteSilenced(const kaReportSiteFlag* site);

// Reports through the handler unless the site is silenced; acts on the answer and
// returns it (0 when the site was silent). A null site has no once-flag.
BASKEN_API int kaReportAtSite(kaReportSiteFlag* site, KA_REPORT_LEVEL level, const char* format, ...)
    KA_PRINTF_FORMAT(3, 4);
BASKEN_API int kaReportAtSiteV(kaReportSiteFlag* site, KA_REPORT_LEVEL level, const char* format, va_list args);

// Reports the failed-check sentence for a condition text.
BASKEN_API int kaReportFailedCheckAtSite(kaReportSiteFlag* site, const char* file, int line, const char* condition);

// Makes every site report again (all once-flags are cleared at once). For tests.
BASKEN_API void kaResetReportSites();

// Breaks into the debugger when one is attached; does nothing otherwise.
BASKEN_API void kaBreakIntoDebugger();

// Writes printf-style text to the standard output (no level, no handler).
BASKEN_API void kaOutput(const char* format, ...) KA_PRINTF_FORMAT(1, 2);

} // namespace Vesk

#define KA_REPORT_AT_SITE_(level, ...) \
    do { \
        static ::Vesk::kaReportSiteFlag kaReportSiteOnce_ = 0; \
        ::Vesk::kaReportAtSite(&kaReportSiteOnce_, level, __VA_ARGS__); \
    } while (0)

#define kaReportError(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_ERROR, __VA_ARGS__)
#define kaReportWarning(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_WARNING, __VA_ARGS__)
#define kaReportNotice(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_NOTICE, __VA_ARGS__)
#define kaReportInfo(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INFO, __VA_ARGS__)
#define kaReportDetail(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_DETAIL, __VA_ARGS__)
#define kaReportDeprecated(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_DEPRECATED, __VA_ARGS__)

// Failed-check report: source file text, line, condition text.
#define kaReportInternalError(file, line, condition) \
    do { \
        static ::Vesk::kaReportSiteFlag kaReportSiteOnce_ = 0; \
        ::Vesk::kaReportFailedCheckAtSite(&kaReportSiteOnce_, (file), (line), (condition)); \
    } while (0)

// Checks a condition and reports the failed check; the caller goes on either way.
#define KA_CHECK_IN(file, condition) \
    do { \
        if (!(condition)) kaReportInternalError((file), __LINE__, #condition); \
    } while (0)
#define KA_CHECK(condition) \
    do { \
        if (!(condition)) kaReportInternalError(__FILE__, __LINE__, #condition); \
    } while (0)

#endif
