/*
 * Checks the reporting channel. kaReportCapture installs a handler that records each report's
 * level and text, and the answer it is set to decides what the report call does next. Silencing is
 * kept per call site, so a site goes on reporting until the handler answers silence for one of its
 * reports. The fixture resets the process state before and after each test, so state left by one
 * test does not reach the next. Failed checks arrive as internal errors, with a fixed sentence
 * naming the file, the line and the condition.
 */
#include <basken/kaReport.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vesk;

namespace {

class CoreReportTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }
};

// One site, reached many times.
void reportFromOneSite(int value)
{
    kaReportError("value %d", value);
}

// Same body as reportFromOneSite but a separate call site, so silencing one site leaves the other
// reporting.
void reportFromAnotherSite(int value)
{
    kaReportError("value %d", value);
}

void checkFromOneSite(int value)
{
    // This is a single KA_CHECK site, so silencing it once covers every later failure reached from
    // here.
    KA_CHECK(value > 0);
}

} // namespace

TEST_F(CoreReportTest, EachSiteReportsUntilTheHandlerSilencesIt)
{
    kaReportCapture reports;
    reportFromOneSite(1);
    reportFromOneSite(2);
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("value 1", reports.getText(0));
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(1));

    // From here the handler answers silence. Report 3 is still recorded and silences its site, so
    // 4 and 5 are dropped; report 6 is recorded and silences the second site, so 7 is dropped,
    // which gives 4.
    reports.setAnswer(KA_REPORT_ANSWER_SILENCE);
    reportFromOneSite(3); // silences this site
    reportFromOneSite(4);
    reportFromOneSite(5);
    reportFromAnotherSite(6); // another site still reports (and is silenced in turn)
    reportFromAnotherSite(7);
    ASSERT_EQ(4, reports.count());
    EXPECT_STREQ("value 3", reports.getText(2));
    EXPECT_STREQ("value 6", reports.getText(3));

    // A reset of the process state lets every site report again.
    kaResetReportSites();
    // After kaResetReportSites the first site reports once more, raising the count to 5 even
    // though the answer is still silence.
    reportFromOneSite(8);
    EXPECT_EQ(5, reports.count());
}

TEST_F(CoreReportTest, AnswerOneGoesOnWithoutCrashingAndDoesNotSilence)
{
    // With the break answer and no debugger attached, each report is recorded and the call
    // returns. The site is not silenced, so both reports arrive.
    kaReportCapture reports(KA_REPORT_ANSWER_BREAK);
    reportFromOneSite(1); // no debugger attached: no break
    reportFromOneSite(2);
    EXPECT_EQ(2, reports.count());
}

TEST_F(CoreReportTest, EveryLevelReachesTheHandler)
{
    kaReportCapture reports;
    kaReportError("e %s", "x");
    kaReportWarning("w %d", 1);
    kaReportNotice("n");
    kaReportInfo("i");
    kaReportDetail("d");
    kaReportDeprecated("old %u", 2u);
    // kaReportInternalError takes a file, a line and the condition's text instead of a format
    // string.
    kaReportInternalError("common/kaThing", 12, "a != b");
    ASSERT_EQ(7, reports.count());
    const KA_REPORT_LEVEL expected[] = {
        KA_REPORT_LEVEL_ERROR,  KA_REPORT_LEVEL_WARNING,    KA_REPORT_LEVEL_NOTICE,        KA_REPORT_LEVEL_INFO,
        KA_REPORT_LEVEL_DETAIL, KA_REPORT_LEVEL_DEPRECATED, KA_REPORT_LEVEL_INTERNAL_ERROR};
    // The levels arrive in call order, one for each report function.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i], reports.getLevel(i)) << i;
    EXPECT_STREQ("w 1", reports.getText(1));
    EXPECT_STREQ("old 2", reports.getText(5));
}

TEST_F(CoreReportTest, FailedCheckSentenceIsExact)
{
    kaReportCapture reports;
    kaReportInternalError("kaVertexArray.kao", 42, "idx < _numVerts");
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("In file kaVertexArray.kao on line 42 the condition 'idx < _numVerts' failed.", reports.getText(0));

    // KA_CHECK names this file and line and keeps the condition's text as written.
    checkFromOneSite(1);
    // A check whose condition holds reports nothing.
    EXPECT_EQ(1, reports.count());
    checkFromOneSite(0);
    ASSERT_EQ(2, reports.count());
    const std::string text = reports.getText(1);
    // The text starts with "In file " and names this source file, which may have a directory
    // before it, so the name is searched for rather than compared whole.
    EXPECT_EQ(0u, text.find("In file "));
    EXPECT_NE(std::string::npos, text.find("report_tests.cpp on line "));
    EXPECT_NE(std::string::npos, text.find(" the condition 'value > 0' failed."));

    // A silenced check stays silent.
    reports.setAnswer(KA_REPORT_ANSWER_SILENCE);
    // The first failing check here is recorded and silences the site; the second is dropped,
    // leaving 3.
    checkFromOneSite(0);
    checkFromOneSite(0);
    EXPECT_EQ(3, reports.count());
}

TEST_F(CoreReportTest, CapturesNestAndRestoreTheHandler)
{
    kaReportCapture outer;
    {
        kaReportCapture inner;
        kaReportNotice("inner");
        // While the inner capture exists it alone receives reports. Destroying it hands reporting
        // back to the outer capture, which sees only "outer".
        EXPECT_EQ(1, inner.count());
    }
    kaReportNotice("outer");
    EXPECT_EQ(1, outer.count());
    EXPECT_STREQ("outer", outer.getLastText());
}

TEST_F(CoreReportTest, LongTextsAreCutNotOverrun)
{
    kaReportCapture reports;
    const std::string longText(10000, 'x');
    kaReportError("%s", longText.c_str());
    ASSERT_EQ(1, reports.count());
    // A 10000-character text is cut to 4095 characters.
    EXPECT_EQ(4095u, std::string(reports.getText(0)).size());
}
