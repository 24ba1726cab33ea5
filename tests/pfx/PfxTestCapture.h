// Test helpers of the post-effects library: capture of the debug output and of assertion reports,
// and a guard that restores the log switches.
#pragma once

#include "PfxBase.h"

#include <string>
#include <vector>

namespace PfxTest {

struct AssertReport {
    std::wstring condition;
    std::wstring file;
    unsigned line;
};

// While alive, every buffer sent to the debugger output is kept in `lines` (one entry per
// PfxDebugPrintf) and every assertion report in `asserts`.
class Capture {
public:
    Capture()
    {
        lines().clear();
        asserts().clear();
        m_previousOutput = PPFX::PfxSetDebugOutput(&Capture::Output);
        m_previousHandler = PPFX::PfxSetAssertHandler(&Capture::Handler);
    }
    ~Capture()
    {
        PPFX::PfxSetDebugOutput(m_previousOutput);
        PPFX::PfxSetAssertHandler(m_previousHandler);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static std::vector<AssertReport>& asserts()
    {
        static std::vector<AssertReport> s_asserts;
        return s_asserts;
    }
    static void clear()
    {
        lines().clear();
        asserts().clear();
    }
    // All captured output joined.
    static std::string text()
    {
        std::string all;
        for (const std::string& line : lines()) all += line;
        return all;
    }

private:
    static void Output(const char* text) { lines().push_back(text); }
    static void Handler(const wchar_t* condition, const wchar_t* file, unsigned line)
    {
        asserts().push_back({condition, file, line});
    }

    PPFX::PFX_DEBUGOUTPUTFUNC m_previousOutput;
    PPFX::PFX_ASSERTHANDLER m_previousHandler;
};

// Restores the four log switches on destruction.
class LevelGuard {
public:
    LevelGuard()
        : m_error(PPFX::gPfxErrorLevel), m_warning(PPFX::gPfxWarningLevel), m_trace(PPFX::gPfxTraceLevel),
          m_message(PPFX::gPfxMessageLevel)
    {}
    ~LevelGuard()
    {
        PPFX::gPfxErrorLevel = m_error;
        PPFX::gPfxWarningLevel = m_warning;
        PPFX::gPfxTraceLevel = m_trace;
        PPFX::gPfxMessageLevel = m_message;
    }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;

private:
    uint32_t m_error, m_warning, m_trace, m_message;
};

// Expected prefixes of the log records written at `line` of `file`.
inline std::string ErrorPrefix(const char* file, int line)
{
    return std::string(file) + "(" + std::to_string(line) + ") : " + __DATE__ + " PPFX ERROR: ";
}
inline std::string WarningPrefix(const char* file, int line)
{
    return std::string(file) + "(" + std::to_string(line) + ") : " + __DATE__ + " PPFX WARNING: ";
}
inline std::string TracePrefix(const char* file, int line)
{
    return std::string(file) + "(" + std::to_string(line) + ") : PPFX: ";
}

} // namespace PfxTest
