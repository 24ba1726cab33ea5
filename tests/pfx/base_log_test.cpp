// Debug log, switches, assertions, result codes of the post-effects library (the tests name their lines).
#include "PfxTestCapture.h"
// clang-format off
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

using PfxTest::Capture;
using PfxTest::LevelGuard;

namespace {

// The test reads the switches before changing any of them. Every test here that assigns a switch
// does so only while a LevelGuard is alive. A value of 1 turns errors and warnings on and 0 turns
// trace and message records off, as the first row of the table in SwitchesGateEachRecord also
// checks.
TEST(PfxLog, SwitchesStartWithErrorsAndWarningsOnly)
{
    EXPECT_EQ(PPFX::gPfxErrorLevel, 1u);
    EXPECT_EQ(PPFX::gPfxWarningLevel, 1u);
    EXPECT_EQ(PPFX::gPfxTraceLevel, 0u);
    EXPECT_EQ(PPFX::gPfxMessageLevel, 0u);
}

// __DATE__ is always eleven characters. A single-digit day is padded with a space, not a zero, so
// code that cuts the date at fixed offsets finds the day in the same two columns every month.
TEST(PfxLog, BuildDateHasTheFixedForm)
{
    // "Mmm dd yyyy" with the day right-aligned in two characters, as in "Apr  7 2010".
    EXPECT_TRUE(std::regex_match(std::string(__DATE__),
                                 std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
        << __DATE__;
}

TEST(PfxLog, RecordsAreAPrefixAndAMessage)
{
    // The guard is created before the switches are assigned below. The capture starts empty, so
    // the expected list holds this test's records only.
    LevelGuard levels;
    Capture capture;
    // A trace record of level n is on when the trace switch is at least n. With the switch at 2,
    // PFX_TRACE(1, ...) writes; the table below shows switch 1 passing level 1 but not level 2.
    PPFX::gPfxTraceLevel = 2;
    PPFX::gPfxMessageLevel = 1;

    // __LINE__ and the macro sit on the same line, so the recorded line matches the one the prefix
    // helper builds.
    const int errorLine = __LINE__; PFX_ERROR("step %d failed (E:0x%x).\n", 3, 0x80004005u);
    const int warningLine = __LINE__; PFX_WARNING("%s is odd.\n", "value");
    const int traceLine = __LINE__; PFX_TRACE(1, "==== %s() ====\n", "CThing::Initialize");
    PFX_MESSAGE("plain %d\n", 42);

    // Each record reaches the output as two separate calls: a prefix, then the formatted message.
    // Message records carry only the fixed "PPFX: " prefix, with no file or line.
    const std::vector<std::string> expected = {
        PfxTest::ErrorPrefix(__FILE__, errorLine), "step 3 failed (E:0x80004005).\n",
        PfxTest::WarningPrefix(__FILE__, warningLine), "value is odd.\n",
        PfxTest::TracePrefix(__FILE__, traceLine), "==== CThing::Initialize() ====\n",
        "PPFX: ", "plain 42\n",
    };
    EXPECT_EQ(Capture::lines(), expected);
    // Log records never go through the assert handler, so its list stays empty.
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxLog, SwitchesGateEachRecord)
{
    struct Case {
        uint32_t error, warning, trace, message;
        bool errorOn, warningOn, trace1On, trace2On, messageOn;
    };
    // Each row gives the four switches and which of the five records must appear. Trace is checked
    // at levels 1 and 2 to show its switch is a threshold rather than on/off.
    const Case cases[] = {
        {1, 1, 0, 0, true, true, false, false, false}, // initial values
        {0, 0, 0, 0, false, false, false, false, false},
        {0, 1, 1, 0, false, true, true, false, false},
        {1, 0, 2, 1, true, false, true, true, true},
        {5, 5, 7, 3, true, true, true, true, true},
    };
    LevelGuard levels;
    for (const Case& c : cases) {
        PPFX::gPfxErrorLevel = c.error;
        PPFX::gPfxWarningLevel = c.warning;
        PPFX::gPfxTraceLevel = c.trace;
        PPFX::gPfxMessageLevel = c.message;
        // A fresh capture per row keeps the previous row's lines out of this row's counts.
        Capture capture;
        // A record that is off formats nothing: its arguments are not even evaluated.
        int evaluated = 0;
        PFX_ERROR("e%d\n", ++evaluated);
        // A record that is on yields exactly two lines, its prefix and its message; one that is
        // off yields none.
        const bool error = Capture::lines().size() == 2;
        Capture::clear();
        PFX_WARNING("w%d\n", ++evaluated);
        const bool warning = Capture::lines().size() == 2;
        Capture::clear();
        PFX_TRACE(1, "t1 %d\n", ++evaluated);
        const bool trace1 = Capture::lines().size() == 2;
        Capture::clear();
        PFX_TRACE(2, "t2 %d\n", ++evaluated);
        const bool trace2 = Capture::lines().size() == 2;
        Capture::clear();
        PFX_MESSAGE("m%d\n", ++evaluated);
        const bool message = Capture::lines().size() == 2;

        SCOPED_TRACE(::testing::Message() << "levels " << c.error << c.warning << c.trace << c.message);
        EXPECT_EQ(error, c.errorOn);
        EXPECT_EQ(warning, c.warningOn);
        EXPECT_EQ(trace1, c.trace1On);
        EXPECT_EQ(trace2, c.trace2On);
        EXPECT_EQ(message, c.messageOn);
        // bool adds as 0 or 1. For the row {1,0,2,1}: 1+0+1+1+1 = 4 evaluations, one per record
        // that wrote.
        EXPECT_EQ(evaluated, c.errorOn + c.warningOn + c.trace1On + c.trace2On + c.messageOn);
    }
}

TEST(PfxLog, LongTextIsCutTo511Characters)
{
    Capture capture;
    struct Case {
        size_t length;
        size_t delivered;
    };
    // Length 0 still produces one output call, an empty line. For 512 and 2000 only the first 511
    // characters go out.
    for (const Case& c : {Case{0, 0}, Case{510, 510}, Case{511, 511}, Case{512, 511}, Case{2000, 511}}) {
        Capture::clear();
        const std::string text(c.length, 'x');
        const int count = PPFX::PfxDebugPrintf("%s", text.c_str());
        ASSERT_EQ(Capture::lines().size(), 1u);
        EXPECT_EQ(Capture::lines()[0], text.substr(0, c.delivered)) << c.length;
        // The return value is the count actually delivered, 511 for a 2000-character text, not the
        // untruncated length snprintf would report.
        EXPECT_EQ(count, static_cast<int>(c.delivered));
    }
    // A long message of a log record is cut the same way, the prefix going out separately.
    Capture::clear();
    const std::string longMessage(700, 'm');
    // The 700 'm' and the trailing newline make 701 characters. The cut at 511 drops the newline
    // as well, so the delivered message has none.
    PFX_ERROR("%s\n", longMessage.c_str());
    ASSERT_EQ(Capture::lines().size(), 2u);
    EXPECT_EQ(Capture::lines()[1], std::string(511, 'm'));
}

TEST(PfxLog, FormatFollowsPrintf)
{
    Capture capture;
    PPFX::PfxDebugPrintf("%5.2f|%-3s|%03d|%x|%%\n", 3.14159, "ab", 7, 255u);
    ASSERT_EQ(Capture::lines().size(), 1u);
    EXPECT_EQ(Capture::lines()[0], " 3.14|ab |007|ff|%\n");
}

TEST(PfxAssert, FailedCheckWritesErrorLineThenCallsHandler)
{
    LevelGuard levels;
    Capture capture;
    int value = 3;
    // The failing check writes an error record whose message names the condition as written, then
    // calls the handler with a wide copy of the condition, the file and the line.
    const int line = __LINE__; PFX_ASSERT(value % 2 == 0);
    const std::vector<std::string> expected = {PfxTest::ErrorPrefix(__FILE__, line),
                                               "PFX_ASSERT(value % 2 == 0) failed.\n"};
    EXPECT_EQ(Capture::lines(), expected);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"value % 2 == 0");
    EXPECT_EQ(Capture::asserts()[0].file, PFX_WIDEN(__FILE__));
    EXPECT_EQ(Capture::asserts()[0].line, static_cast<unsigned>(line));

    // Execution goes on after the check; a holding condition reports nothing.
    Capture::clear();
    PFX_ASSERT(value == 3);
    EXPECT_TRUE(Capture::lines().empty());
    EXPECT_TRUE(Capture::asserts().empty());

    // With errors switched off only the handler hears of it.
    PPFX::gPfxErrorLevel = 0;
    PFX_ASSERT(value == 4);
    EXPECT_TRUE(Capture::lines().empty());
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"value == 4");
}

TEST(PfxAssert, ConditionIsTestedAgainBeforeTheHandler)
{
    Capture capture;
    int calls = 0;
    // The condition is evaluated twice. The first time calls is 0, so it is false and the error
    // record (two lines) is written; the second time calls is 1, so it holds and the handler is
    // skipped. calls ends at 2.
    PFX_ASSERT(calls++ == 1); // false at the first test, true at the second
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Capture::lines().size(), 2u);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxAssert, RuntimeAssertionHasNoLogLine)
{
    Capture capture;
    // Unlike PFX_ASSERT, the runtime form writes no log record even though the error switch is on.
    // It only calls the handler.
    const int line = __LINE__; PFX_RUNTIME_ASSERT(1 > 2);
    EXPECT_TRUE(Capture::lines().empty());
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"1 > 2");
    EXPECT_EQ(Capture::asserts()[0].line, static_cast<unsigned>(line));
}

TEST(PfxAssert, DefaultHandlerReportsAndReturns)
{
    Capture capture;
    // Back to the defaults (debugger output, report on stderr); the capturing ones come back after.
    const PPFX::PFX_ASSERTHANDLER captureHandler = PPFX::PfxSetAssertHandler(nullptr);
    const PPFX::PFX_DEBUGOUTPUTFUNC captureOutput = PPFX::PfxSetDebugOutput(nullptr);
    bool reached = false;
    // The default handler returns, so the next line runs; reached proves execution continued. Its
    // output went to the default sinks, which is why the capture stays empty.
    PFX_ASSERT(reached);
    reached = true;
    PPFX::PfxSetAssertHandler(captureHandler);
    PPFX::PfxSetDebugOutput(captureOutput);

    EXPECT_TRUE(reached);
    EXPECT_TRUE(Capture::lines().empty());
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST(PfxResult, CodesAndTests)
{
    EXPECT_EQ(S_OK, 0);
    EXPECT_EQ(S_FALSE, 1);
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<uint32_t>(E_INVALIDARG), 0x80070057u);
    EXPECT_EQ(static_cast<uint32_t>(E_NOTIMPL), 0x80004001u);
    EXPECT_EQ(static_cast<uint32_t>(E_ABORT), 0x80004004u);
    EXPECT_EQ(static_cast<uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
    static_assert(sizeof(HRESULT) == 4, "32-bit result codes");

    struct Case {
        HRESULT hr;
        bool succeeded;
    };
    // A code succeeds when it is non-negative as a signed 32-bit value. 0x7FFFFFFF is the largest
    // success, and -1, like every E_ code, has the top bit set.
    for (const Case& c : {Case{S_OK, true}, Case{S_FALSE, true}, Case{0x7FFFFFFF, true}, Case{E_FAIL, false},
                          Case{E_INVALIDARG, false}, Case{E_UNEXPECTED, false}, Case{-1, false}}) {
        EXPECT_EQ(_SUCCEEDED(c.hr), c.succeeded) << std::hex << c.hr;
        EXPECT_EQ(_FAILED(c.hr), !c.succeeded) << std::hex << c.hr;
    }
}

} // namespace
