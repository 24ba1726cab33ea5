// Wii visual context benchmark: a frame of 1,000 state changes (model-view matrix, blending, depth test,
// fog, light colour, in turn), each written into a display list by the mode update as a draw would, beside
// memcpy of the same number of bytes in the same run. Prints the frame's bytes and the ratio frame time /
// memcpy time, best of several frames each. Checks its own results: every frame writes the same bytes,
// the list never runs out of room and nothing is reported.

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiVisualContext.h"

#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kChanges = 1000;
const int kFrames = 30;
const unsigned int kListSize = 4u << 20;

int gReports = 0;

int countReport(KA_REPORT_LEVEL level, const char*, void*)
{
    if (level == KA_REPORT_LEVEL_ERROR || level == KA_REPORT_LEVEL_WARNING || level == KA_REPORT_LEVEL_INTERNAL_ERROR)
        ++gReports;
    return KA_REPORT_ANSWER_CONTINUE;
}

double bestOf(const std::function<void()>& work, int runs)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// One frame of state changes into the list, from its start.
void frame(kaWiiVisualContext* context, _GDLObj& list, int light)
{
    list.cursor = list.start;
    for (int i = 0; i < kChanges; ++i) {
        const float step = static_cast<float>(i);
        switch (i % 5) {
        case 0: {
            kaMatrix44f modelView;
            modelView.setTranslation(kaVec3f(step, -step, 0.5f * step));
            context->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
            break;
        }
        case 1:
            context->setBlendingState((i & 2) != 0);
            context->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA,
                                                  (i & 4) ? KA_GFX_BLENDING_FUNCTION_ONE
                                                          : KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
            break;
        case 2:
            context->setDepthTestFunction((i & 2) ? KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL
                                                  : KA_GFX_DEPTH_TEST_FUNCTION_LESS);
            break;
        case 3:
            context->setFogNear(1.0f + step / kChanges);
            break;
        default:
            context->setLightDiffuse(light, kaVec4f(step / kChanges, 0.5f, 0.25f, 1.0f));
            break;
        }
        context->updateCachedState_WII();
    }
}

} // namespace

int main()
{
    dravik_arkRegister();
    kaSetReportHandler(&countReport, nullptr);

    kaSmartPointer<kaWiiVisualContext> context;
    context.adopt(kaWiiVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__));
    kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 640, 480, 24, 8, 24, 0, 1.0f};
    if (!context || context->createRenderDestination(&format) < 0 || context->open() != 0) {
        std::printf("wii context: the context did not open\n");
        return 1;
    }
    std::vector<unsigned char> storage(kListSize + 32);
    unsigned char* start = storage.data() + (32 - reinterpret_cast<uintptr_t>(storage.data()) % 32) % 32;
    _GDLObj list = {start, kListSize, start, start + kListSize};
    kaWiiSDKWrapper::GDSetCurrent(&list);

    // A lit scene with fog and a perspective projection: every kind of change writes.
    kaMatrix44f projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0);
    context->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, projection);
    context->setDepthTestState(true);
    context->setFogState(true);
    context->setFogMode(KA_GFX_FOG_MODE_LINEAR);
    context->setFogFar(3.0f);
    context->setLightingState(true);
    const int light = context->createLight(KA_GFX_LIGHT_TYPE_DIRECTIONAL);
    context->setLightDirection(light, kaVec3f(0.0f, 0.0f, -1.0f));
    context->setLightState(light, true);
    context->updateCachedState_WII();
    gReports = 0;

    // The bytes of one frame, the same in every frame after the first (whose first matrix is the one the
    // stack holds already).
    frame(context, list, light);
    frame(context, list, light);
    const size_t bytes = static_cast<size_t>(list.cursor - list.start);
    bool consistent = bytes > 0;
    const double frameTime = bestOf(
        [&] {
            frame(context, list, light);
            consistent = consistent && static_cast<size_t>(list.cursor - list.start) == bytes;
        },
        kFrames);

    std::vector<unsigned char> copy(bytes);
    // A copy this small is timed over many copies.
    const int kCopies = 100;
    const double memcpyTime = bestOf(
                                  [&] {
                                      for (int i = 0; i < kCopies; ++i) {
                                          std::memcpy(copy.data(), start, bytes);
                                          copy[i % bytes] ^= 1;
                                      }
                                  },
                                  kFrames) /
        kCopies;

    const bool failed = !consistent || kaWiiSDKWrapper::GDGetCurrFailed() || gReports != 0;

    std::printf("wii context: frame of %d state changes (matrix, blend, depth, fog, light): %zu bytes, context "
                "%.3f ms, memcpy %.4f ms, ratio %.1fx memcpy%s\n",
                kChanges, bytes, frameTime * 1000.0, memcpyTime * 1000.0, frameTime / memcpyTime,
                failed ? " (FAILED: the frames differ, the list ran out or something was reported)" : "");

    kaWiiSDKWrapper::GDSetCurrent(nullptr);
    context = nullptr;
    kaSetReportHandler(nullptr, nullptr);
    return failed ? 1 : 0;
}
