#ifndef VESK_BENCH_PFXBENCHCHECKS_H
#define VESK_BENCH_PFXBENCHCHECKS_H

// sollune's failed checks (PFX_ASSERT) handed to a benchmark's run while this object lives, in place of the
// library's default handler, which only prints them to the standard error stream: the run keeps each among the
// library's reports and counts it in its summary (kaBenchReport.h). As the default handler does, a failed check
// breaks into an attached debugger. For a benchmark that reaches sollune's own headers (pfx/src).

#include <kaBenchReport.h>

#include "PfxBase.h"

#include <windows.h>

#include <string>

namespace Vesk {
namespace Bench {

class PfxChecks {
public:
    explicit PfxChecks(Run& run) : _previous(PPFX::PfxSetAssertHandler(&PfxChecks::handle)) { current() = &run; }
    ~PfxChecks()
    {
        PPFX::PfxSetAssertHandler(_previous);
        current() = nullptr;
    }
    PfxChecks(const PfxChecks&) = delete;
    PfxChecks& operator=(const PfxChecks&) = delete;

private:
    static Run*& current()
    {
        static Run* run = nullptr;
        return run;
    }
    static std::string narrow(const wchar_t* text)
    {
        std::string out;
        for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
        return out;
    }
    static void handle(const wchar_t* condition, const wchar_t* file, unsigned line)
    {
        if (current())
            current()->failedCheck(narrow(condition) + ", file " + narrow(file) + ", line " + std::to_string(line));
        if (IsDebuggerPresent()) DebugBreak();
    }
    PPFX::PFX_ASSERTHANDLER _previous;
};

} // namespace Bench
} // namespace Vesk

#endif
