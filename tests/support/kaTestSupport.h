#ifndef VESK_TESTS_KATESTSUPPORT_H
#define VESK_TESTS_KATESTSUPPORT_H

// Test support for every library's tests: a static library (vesk_test_support) that a test
// executable links next to its libraries. It works through the core's hooks only (report handler,
// allocation recorder, report sites, class registration mark).
//
//   kaReportCapture reports;              // collects every report from here on
//   reports.setAnswer(2);                 // answer 2 (silence the site) from now on
//   ... code under test ...
//   EXPECT_EQ(1, reports.count());
//   EXPECT_STREQ("...", reports.getText(0));
//
//   kaAllocationCapture allocations;      // collects every allocation record from here on
//   const kaAllocationRecord* record = allocations.findObject("kaImage");
//
//   kaTestResetProcessState();            // fresh once-flags, default handler, no recorder, library resets
//   kaTestRegistryScope scope;            // classes registered inside the scope are unregistered at its end
//
// Captures nest: each restores the handler (recorder) it replaced.

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

namespace Vesk {

class kaReportCapture {
public:
    explicit kaReportCapture(int answer = KA_REPORT_ANSWER_CONTINUE);
    ~kaReportCapture();

    // The answer given to every later report (0 go on, 1 break into the debugger, 2 silence the site).
    void setAnswer(int answer);

    int count() const;
    int count(KA_REPORT_LEVEL level) const;
    KA_REPORT_LEVEL getLevel(int index) const;
    // The text of a report ("" for a bad index).
    const char* getText(int index) const;
    // The text of the last report ("" when none).
    const char* getLastText() const;
    // How many reports contain the text.
    int countContaining(const char* text) const;
    void clear();

private:
    kaReportCapture(const kaReportCapture&) = delete;
    kaReportCapture& operator=(const kaReportCapture&) = delete;
    static int handle(KA_REPORT_LEVEL level, const char* text, void* userData);
    struct Impl;
    Impl* _impl;
};

class kaAllocationCapture {
public:
    kaAllocationCapture();
    ~kaAllocationCapture();

    int count() const;
    // A record (its texts copied, valid while the capture lives); null for a bad index.
    const kaAllocationRecord* get(int index) const;
    // The last object-allocation record of a class name; null when none.
    const kaAllocationRecord* findObject(const char* className) const;
    // The last record with that description; null when none.
    const kaAllocationRecord* findDescription(const char* description) const;
    void clear();

private:
    kaAllocationCapture(const kaAllocationCapture&) = delete;
    kaAllocationCapture& operator=(const kaAllocationCapture&) = delete;
    static void record(const kaAllocationRecord& record, void* userData);
    struct Impl;
    Impl* _impl;
};

// Clears every report once-flag, restores the default report handler, removes the allocation recorder
// and runs every reset added with kaTestAddProcessStateReset.
void kaTestResetProcessState();

// Adds a reset of a library's own process-wide state (a current object, accumulators, switches) to
// kaTestResetProcessState; a test executable adds its libraries' resets once, at start-up. Adding the
// same function again changes nothing.
typedef void (*kaTestProcessStateReset)();
void kaTestAddProcessStateReset(kaTestProcessStateReset reset);

// Unregisters, at its end, every class registered during its life (newest first). The core's own
// classes are registered first, so they stay. Unregistered classes keep their meta objects (empty,
// not valid) and register again on their next use; a library's once-flag (its _<name>_Init) is
// not reset.
class kaTestRegistryScope {
public:
    kaTestRegistryScope();
    ~kaTestRegistryScope();

private:
    kaTestRegistryScope(const kaTestRegistryScope&) = delete;
    kaTestRegistryScope& operator=(const kaTestRegistryScope&) = delete;
    int _mark;
};

} // namespace Vesk

#endif
