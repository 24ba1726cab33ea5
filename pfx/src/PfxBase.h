// Base of the post-effects library: result codes, the debug log with its four level switches, and the
// assertion form used by every unit of the library.
//
// Log records (each one is two PfxDebugPrintf calls: the prefix, then the message):
//   PFX_ERROR(fmt, ...)        <file>(<line>) : <build date> PPFX ERROR: <message>    gPfxErrorLevel >= 1
//   PFX_WARNING(fmt, ...)      <file>(<line>) : <build date> PPFX WARNING: <message>  gPfxWarningLevel >= 1
//   PFX_TRACE(level, fmt, ...) <file>(<line>) : PPFX: <message>                       gPfxTraceLevel >= level
//   PFX_MESSAGE(fmt, ...)      PPFX: <message>                                        gPfxMessageLevel >= 1
// Nothing is formatted when the switch is below the record's level.
//
// PFX_ASSERT(cond): when cond is false, an error line "PFX_ASSERT(<cond>) failed.\n", then (when cond is
// still false) the assertion handler; execution always goes on after the check.
// PFX_RUNTIME_ASSERT(cond): the assertion handler alone, without an error line.
// PFX_ASSERT_LOG(cond): the error line alone, without the handler: for a check whose failure a working run
// meets (a technique that no built pass draws with), which must not stop a debugger or print on stderr.
#pragma once

#include <ppfx/PfxApi.h>

#include <cstdint>

// HRESULT and the result codes: the Windows definitions, without pulling in all of <windows.h>. The
// typedef matches the one of <winnt.h>, which honours the same guard.
#ifndef _HRESULT_DEFINED
#define _HRESULT_DEFINED
typedef long HRESULT;
#endif
#include <winerror.h> // S_OK, S_FALSE, E_FAIL, E_INVALIDARG, E_NOTIMPL, E_ABORT, E_UNEXPECTED, E_OUTOFMEMORY

#define _SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define _FAILED(hr) (static_cast<HRESULT>(hr) < 0)

namespace PPFX {

// Log switches; no operation of the library changes them (tests and debugging sessions may).
extern SOLLUNE_API uint32_t gPfxErrorLevel;   // error lines and failed-assertion lines; 1 at start
extern SOLLUNE_API uint32_t gPfxWarningLevel; // warning lines; 1 at start
extern SOLLUNE_API uint32_t gPfxTraceLevel;   // trace lines: 1 set-up/shutdown/device loss, 2 also per frame; 0
extern SOLLUNE_API uint32_t gPfxMessageLevel; // message lines; 0 at start

// Formats into the library's 512-byte log buffer (longer texts are cut to 511 characters) and sends the
// buffer to the debugger output. Returns the number of characters in the buffer (negative on a format
// error).
SOLLUNE_API int PfxDebugPrintf(const char* format, ...);

// Receiver of the formatted log buffer. The default is OutputDebugStringA; null restores it.
typedef void (*PFX_DEBUGOUTPUTFUNC)(const char* text);
SOLLUNE_API PFX_DEBUGOUTPUTFUNC PfxSetDebugOutput(PFX_DEBUGOUTPUTFUNC output); // returns the previous one

// Assertion handler: condition text, source path, line. The default writes the report to stderr, breaks
// into an attached debugger and returns; it never ends the process. Null restores the default.
typedef void (*PFX_ASSERTHANDLER)(const wchar_t* condition, const wchar_t* file, unsigned line);
SOLLUNE_API PFX_ASSERTHANDLER PfxSetAssertHandler(PFX_ASSERTHANDLER handler); // returns the previous one
SOLLUNE_API void PfxRaiseAssert(const wchar_t* condition, const wchar_t* file, unsigned line);

} // namespace PPFX

#define PFX_WIDEN_(text) L##text
#define PFX_WIDEN(text) PFX_WIDEN_(text)

#define PFX_ERROR(...) \
    do { \
        if (::PPFX::gPfxErrorLevel >= 1u) { \
            ::PPFX::PfxDebugPrintf("%s(%d) : " __DATE__ " PPFX ERROR: ", __FILE__, __LINE__); \
            ::PPFX::PfxDebugPrintf(__VA_ARGS__); \
        } \
    } while (0)

#define PFX_WARNING(...) \
    do { \
        if (::PPFX::gPfxWarningLevel >= 1u) { \
            ::PPFX::PfxDebugPrintf("%s(%d) : " __DATE__ " PPFX WARNING: ", __FILE__, __LINE__); \
            ::PPFX::PfxDebugPrintf(__VA_ARGS__); \
        } \
    } while (0)

#define PFX_TRACE(level, ...) \
    do { \
        if (::PPFX::gPfxTraceLevel >= static_cast<uint32_t>(level)) { \
            ::PPFX::PfxDebugPrintf("%s(%d) : PPFX: ", __FILE__, __LINE__); \
            ::PPFX::PfxDebugPrintf(__VA_ARGS__); \
        } \
    } while (0)

#define PFX_MESSAGE(...) \
    do { \
        if (::PPFX::gPfxMessageLevel >= 1u) { \
            ::PPFX::PfxDebugPrintf("PPFX: "); \
            ::PPFX::PfxDebugPrintf(__VA_ARGS__); \
        } \
    } while (0)

// The condition's text goes through "%s", so a '%' in it is printed as it stands.
#define PFX_ASSERT(condition) \
    do { \
        if (!(condition)) { \
            PFX_ERROR("%s", "PFX_ASSERT(" #condition ") failed.\n"); \
            if (!(condition)) ::PPFX::PfxRaiseAssert(L"" #condition, PFX_WIDEN(__FILE__), __LINE__); \
        } \
    } while (0)

// A failed check reported with a text of its own in place of the condition as written.
#define PFX_ASSERT_TEXT(condition, text) \
    do { \
        if (!(condition)) { \
            PFX_ERROR("%s", "PFX_ASSERT(" text ") failed.\n"); \
            ::PPFX::PfxRaiseAssert(PFX_WIDEN(text), PFX_WIDEN(__FILE__), __LINE__); \
        } \
    } while (0)

#define PFX_ASSERT_LOG(condition) \
    do { \
        if (!(condition)) PFX_ERROR("%s", "PFX_ASSERT(" #condition ") failed.\n"); \
    } while (0)

#define PFX_RUNTIME_ASSERT(condition) \
    do { \
        if (!(condition)) ::PPFX::PfxRaiseAssert(L"" #condition, PFX_WIDEN(__FILE__), __LINE__); \
    } while (0)
