#ifndef BENCH_WIIBENCHSUPPORT_H
#define BENCH_WIIBENCHSUPPORT_H

// What the Wii benchmarks share: a report counter, best-of timing, and an open Wii context drawing into
// a display list of its own.
//
//   WiiBench::Setup setup(4u << 20);   // installs the report counter
//   if (!setup.open("wii context")) return 1;
//   double t = WiiBench::bestOf([&] { ... setup.context ... setup.list ... }, 30);
//   bool failed = setup.failed();       // the list ran out, or something was reported

#include <kaBenchReport.h>

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiVisualContext.h"

#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace WiiBench {

inline int& reports()
{
    static int count = 0;
    return count;
}

inline int countReport(Vesk::KA_REPORT_LEVEL level, const char* text, void*)
{
    if (level == Vesk::KA_REPORT_LEVEL_ERROR || level == Vesk::KA_REPORT_LEVEL_WARNING ||
        level == Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR) {
        if (reports()++ == 0) std::printf("  reported: %s\n", text);
    }
    return Vesk::KA_REPORT_ANSWER_CONTINUE;
}

using Vesk::Bench::bestOf;

struct Setup {
    explicit Setup(unsigned int listSize) : storage(listSize + 32)
    {
        Vesk::dravik_arkRegister();
        Vesk::kaSetReportHandler(&countReport, nullptr);
        unsigned char* start = storage.data() + (32 - reinterpret_cast<uintptr_t>(storage.data()) % 32) % 32;
        list = {start, listSize, start, start + listSize};
    }
    ~Setup()
    {
        Vesk::Gfx::kaWiiSDKWrapper::GDSetCurrent(nullptr);
        context = nullptr;
        Vesk::kaSetReportHandler(nullptr, nullptr);
    }
    // A 640 x 480 double-buffered context, drawing into the list; false, with a line, when it does not
    // open.
    bool open(const char* name)
    {
        using namespace Vesk::Gfx;
        context.adopt(kaWiiVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__));
        kaRenderDestinationFormat format = {
            KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 640, 480, 24, 8, 24, 0, 1.0f};
        if (!context || context->createRenderDestination(&format) < 0 || context->open() != 0) {
            std::printf("%s: the context did not open\n", name);
            return false;
        }
        kaWiiSDKWrapper::GDSetCurrent(&list);
        return true;
    }
    bool failed() const { return Vesk::Gfx::kaWiiSDKWrapper::GDGetCurrFailed() || reports() != 0; }

    std::vector<unsigned char> storage;
    Vesk::Gfx::_GDLObj list;
    Vesk::kaSmartPointer<Vesk::Gfx::kaWiiVisualContext> context;
};

} // namespace WiiBench

#endif
