// Debug log and assertion handler of the post-effects library.
#include "PfxBase.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace PPFX {

// Error and warning lines are on from the start, trace and message lines off; each PFX_* macro
// compares its switch before formatting anything.
SOLLUNE_API uint32_t gPfxErrorLevel = 1;
SOLLUNE_API uint32_t gPfxWarningLevel = 1;
SOLLUNE_API uint32_t gPfxTraceLevel = 0;
SOLLUNE_API uint32_t gPfxMessageLevel = 0;

namespace {

// One buffer for every PfxDebugPrintf call; the next call overwrites it, so an output receiver
// must not keep the pointer past its call.
char s_szDebugBuffer[512];

void DefaultDebugOutput(const char* text)
{
    OutputDebugStringA(text);
}

void DefaultAssertHandler(const wchar_t* condition, const wchar_t* file, unsigned line)
{
    std::fprintf(stderr, "Assertion failed: %ls, file %ls, line %u\n", condition, file, line);
    std::fflush(stderr);
    // Breaks only under an attached debugger; otherwise the handler returns and execution goes on.
    if (IsDebuggerPresent()) DebugBreak();
}

PFX_DEBUGOUTPUTFUNC s_pfnDebugOutput = DefaultDebugOutput;
PFX_ASSERTHANDLER s_pfnAssertHandler = DefaultAssertHandler;

} // namespace

int PfxDebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int count = std::vsnprintf(s_szDebugBuffer, sizeof(s_szDebugBuffer), format, args);
    va_end(args);
    // The forced terminator, and the empty text on a negative count, keep the buffer a valid
    // string whatever vsnprintf left in it.
    s_szDebugBuffer[sizeof(s_szDebugBuffer) - 1] = '\0';
    if (count < 0) s_szDebugBuffer[0] = '\0';
    else if (count >= static_cast<int>(sizeof(s_szDebugBuffer))) count = static_cast<int>(sizeof(s_szDebugBuffer)) - 1;
    s_pfnDebugOutput(s_szDebugBuffer);
    return count;
}

PFX_DEBUGOUTPUTFUNC PfxSetDebugOutput(PFX_DEBUGOUTPUTFUNC output)
{
    PFX_DEBUGOUTPUTFUNC previous = s_pfnDebugOutput;
    // Null restores the default, so the receiver is never null and PfxDebugPrintf calls it
    // unchecked.
    s_pfnDebugOutput = output ? output : DefaultDebugOutput;
    return previous;
}

PFX_ASSERTHANDLER PfxSetAssertHandler(PFX_ASSERTHANDLER handler)
{
    PFX_ASSERTHANDLER previous = s_pfnAssertHandler;
    s_pfnAssertHandler = handler ? handler : DefaultAssertHandler;
    return previous;
}

void PfxRaiseAssert(const wchar_t* condition, const wchar_t* file, unsigned line)
{
    s_pfnAssertHandler(condition, file, line);
}

} // namespace PPFX
