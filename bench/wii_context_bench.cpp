// Wii visual context benchmark: a frame of 1,000 state changes (model-view matrix, blending, depth test,
// fog, light colour, in turn), each written into a display list by the mode update as a draw would, beside
// memcpy of the same number of bytes in the same run. Prints the frame's bytes and the ratio frame time /
// memcpy time, best of several frames each. Checks its own results: every frame writes the same bytes,
// the list never runs out of room and nothing is reported.

#include <kaBenchReport.h>

#include "WiiBenchSupport.h"

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;
using WiiBench::bestOf;

namespace {

const int kChanges = 1000;
const int kFrames = 30;
const unsigned int kListSize = 4u << 20;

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
    Bench::Run run("wii_context_bench");
    WiiBench::Setup setup(kListSize); // errors and warnings fail the run
    if (!setup.open("wii context")) return run.finish(false);
    kaWiiVisualContext* context = setup.context.getRaw();
    _GDLObj& list = setup.list;
    unsigned char* start = list.start;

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
    WiiBench::reports() = 0;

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

    const bool failed = !consistent || setup.failed();

    Bench::FigureTable table("wii context: a frame of state changes written into a display list beside memcpy of "
                             "as many bytes; best of 30 frames");
    table.row(run, Bench::format("frame of %d state changes (%zu bytes)", kChanges, bytes), frameTime,
              "memcpy of the same bytes", memcpyTime, Bench::noGoal());
    if (failed) std::printf("wii context: the frames differ, the list ran out or something was reported\n");

    return run.finish(!failed);
}
