// Post-effect extension benchmark: a 1280 x 720 frame drawn through kaPPFXContextExt on the Direct3D 9
// visual context with depth of field, glare and tone mapping at the default qualities, beside the same scene
// drawn without the extension (the scene only) in the same run; each figure the best of several frames, each
// frame's time ending when the device has finished its work. The ratio is the post-effect cost per frame.
// The benchmark checks its own results: every scene end succeeds and leaves the pipeline ready.

#include <Dx9BenchSupport.h>
#include <kaBenchReport.h>

#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include "PfxContext.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include <basken/kaSmartPointer.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kWidth = 1280;
const int kHeight = 720;
const int kFrames = 10;
const int kSceneClears = 200;

using Dx9Bench::finish;
using Dx9Bench::seconds;

// The scene: rectangles of colour and depth cleared over the frame.
void drawScene(kaDx9VisualContext* context)
{
    for (int i = 0; i < kSceneClears; ++i) {
        const int size = 32 + (i % 96);
        context->setViewport((i * 37) % (kWidth - size), (i * 53) % (kHeight - size), size, size, 0.0f, 1.0f);
        context->setClearColor(kaVec4f((i & 255) / 255.0f, 0.5f, (i % 7) / 6.0f, 1.0f));
        context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    }
    context->setViewport(0, 0, kWidth, kHeight, 0.0f, 1.0f);
}

} // namespace

int main()
{
    Bench::Run run("ppfx_bench");
    dravik_arkRegister();
    sollune_arkRegister();
    HWND window = nullptr;
    kaSmartPointer<kaDx9VisualContext> context;
    if (!Dx9Bench::openContext("VeskPpfxBench", kWidth, kHeight, &window, &context)) {
        std::printf("ppfx: no Direct3D 9 device\n");
        context = nullptr;
        DestroyWindow(window);
        return run.finish(false);
    }
    IDirect3DDevice9* device = context->getDx9DeviceInterface();

    kaSmartPointer<kaPPFXContextExt> ext;
    ext.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "bench",
                                                           __FILE__, __LINE__));
    ext->setContext(context.getRaw());
    bool right = ext->configure(0, 0, 0, nullptr);
    ext->setDepthOfFieldEnable(true);
    ext->setDepthOfFieldByFnumber(5.0f, 1.4f, 0.024f);
    PPFX::IPfxContext_Dx9* pfx = kaPPFXContextExt::getPPFXContext();

    double bestScene = 1e9;
    double bestEffects = 1e9;
    float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    for (int frame = 0; frame < kFrames && right; ++frame) {
        finish(device);
        auto start = std::chrono::steady_clock::now();
        context->beginDraw();
        drawScene(context.getRaw());
        context->endDraw();
        finish(device);
        bestScene = std::min(bestScene, seconds(start));

        start = std::chrono::steady_clock::now();
        context->beginDraw();
        ext->beginPostEffectScene(1, clear, 1.0f, 0, -1);
        drawScene(context.getRaw());
        right = pfx && pfx->EndPostEffectScene(0, 0) == S_OK && pfx->IsAvailable() == 1;
        context->endDraw();
        finish(device);
        bestEffects = std::min(bestEffects, seconds(start));
    }
    Bench::FigureTable table("ppfx: a 1280 x 720 frame through the post-effect extension (depth of field, glare, "
                             "tone map at the default qualities) beside the scene alone; best of several frames");
    table.row(run, Bench::format("frame of %d cleared rectangles with the effects", kSceneClears), bestEffects,
              "the same scene without the extension", bestScene, Bench::noGoal());
    ext = static_cast<kaPPFXContextExt*>(nullptr);
    context = nullptr; // releases the extension with the context
    DestroyWindow(window);
    return run.finish(right);
}
