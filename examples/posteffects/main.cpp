// Post effects on frames drawn through the Direct3D 9 visual context: sollune's extension attached to the
// context and configured, and each frame's scene drawn between the begin and the end of the post-effect
// scene, with the depth-of-field factor in its alpha. Three green quads on blue, one nearer than the focus
// distance, one at it and one far behind it: the depth of field keeps the edge in focus sharp and blurs the
// other two.
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexFormat.h>
#include <kaGfx/kaVisualContext.h>
#include <ppfx/PfxSceneTypes.h>
#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include <basken/kaDataList.h>

#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

using namespace Vesk;
using namespace Vesk::Gfx;

// Of the 16 pixels of the frame's middle row inside a quad from its edge at x (step: towards the inside),
// how many have lost a tenth or more of the quad's green: 0 at a sharp edge.
static int blurredPixels(const kaImage* frame, int x, int step)
{
    const unsigned char* row = frame->getData() + 120 * frame->getBytesPerRow();
    const int inside = row[4 * (x + 40 * step) + 1]; // green, in the quad away from its edges
    int count = 0;
    for (int i = 0; i < 16; ++i) count += 10 * row[4 * (x + i * step) + 1] < 9 * inside;
    return count;
}

int main()
{
    dravik_arkRegister();
    sollune_arkRegister();
    HWND window = CreateWindowA("STATIC", "post effects", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, 0, 0, 0, 0);
    kaSmartPointer<kaVisualContext> context(kaVisualContext::_instantiateRef());
    kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, 320, 240, -1, -1, 24, 8, 1};
    const int screen = context->createRenderDestination(&format);
    context->setNativeWindowHandle(window);
    if (context->open() != 0) return 1;

    // The extension on the open context, configured: glare quality 0, depth-of-field quality 3. The record
    // asks for the foreground blurred too: an edge quality with front blur (quality 3's own), and the depth
    // of field's buffers in 16-bit integers, in which the effects store the factor so that the scene's alpha
    // reaches in front of the focus distance (with float buffers alone it cannot: what is nearer stays as
    // sharp as the focus).
    PPFX::PFX_INITPARAM record;
    record.m_eDepthOfFieldEdgeQuality = PPFX::PFXDOFEDGE_MEDIUM;
    record.m_eApertureFilterFormat = D3DFMT_A16B16G16R16;
    kaSmartPointer<kaPPFXContextExt> effects(kaPPFXContextExt::_instantiateRef());
    effects->setContext(context.getRaw());
    if (!effects->configure(0, 3, 0, &record)) return 1;

    // Three quads seen face on (x and y from -1 to 1), at view depths of 0.5 m, 1 m and 40 m: the effects
    // know depth only from the scene's alpha, so they are drawn without a projection.
    kaVertexFormat positionsAndColours;
    positionsAndColours.setHasPositions(true);
    positionsAndColours.setHasVertexColors(true);
    kaSmartPointer<kaVertexArray> quads(kaVertexArray::_instantiateRef());
    quads->configure(positionsAndColours, 18, 0, context.getRaw());
    const float left[3] = {-0.95f, -0.25f, 0.45f}, depth[3] = {0.5f, 1.0f, 40.0f};
    const float corners[6][2] = {{0, -0.6f}, {0, 0.6f}, {0.5f, 0.6f}, {0, -0.6f}, {0.5f, 0.6f}, {0.5f, -0.6f}};
    for (unsigned int v = 0; v < 18; ++v)
        quads->setPosition(v, kaVec3f(left[v / 6] + corners[v % 6][0], corners[v % 6][1], 0.5f));

    kaSmartPointer<kaImage> frame(kaImage::_instantiateRef());
    for (int f = 1; f <= 2; ++f) {
        if (!context->beginDraw()) return 1;
        // The settings, every frame: a reset of the device configures the effects again, with their defaults.
        effects->setRenderScenePerspective(0.1f, 100.0f, 0.8f); // near, far, vertical field of view (radians)
        effects->setDepthOfFieldByFnumber(1.0f, 1.0f, 0.1f);    // focus at 1 m, f/1.0, image plane 0.1 m
        effects->setGlareShape(PPFX::PFXGS_DISABLE);            // the depth of field alone

        // The depth-of-field factor of a view depth, which the scene's alpha carries: n = 1 - base / depth,
        // scaled and offset as the extension reports for the lens, within 0..1. The focus distance gets the
        // offset, what is nearer less, down to 0; what is farther more, up to scale + offset (1).
        const float base = effects->getDepthFactorBaseDistance();
        const PPFX::VECTORT4<float> scaleOffset = effects->getDepthFactorScaleOffset();
        const auto factor = [&](float z) {
            return std::min(1.0f, std::max(0.0f, (1.0f - base / z) * scaleOffset.x + scaleOffset.y));
        };
        for (unsigned int v = 0; v < 18; ++v) quads->setColor(v, kaVec4f(0.0f, 0.8f, 0.0f, factor(depth[v / 6])));
        if (f == 1)
            std::printf("depth-of-field factor in alpha: %.2f near, %.2f in focus, %.2f far\n", factor(depth[0]),
                        factor(depth[1]), factor(depth[2]));

        // The scene goes into the effects' scene buffer, then the effect chain draws it into the frame.
        effects->beginPostEffectScene(0, nullptr, 1.0f, 0, -1);
        context->setClearColor(kaVec4f(0.0f, 0.0f, 0.8f, factor(1e6f))); // blue, far away
        context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
        context->setLightingState(false);
        context->setVertexArray(quads.getRaw());
        context->draw(KA_GFX_DRAW_TRIANGLES, 6, 0);
        // The chain sets shaders, targets and states of its own: PFXENDSCENE_DEVICESTATE puts the context's
        // back afterwards, without which the next frame's fixed-function drawing draws nothing.
        effects->endPostEffectScene(PPFX::PFXENDSCENE_DEVICESTATE, 0);
        context->copyRenderDestinationToMemory(screen, frame.getRaw(), 0, 0, 320, 240);
        context->endDraw();
        std::printf("frame %d: near edge %d pixels blurred, edge in focus %d, far edge %d\n", f,
                    blurredPixels(frame.getRaw(), 87, -1), blurredPixels(frame.getRaw(), 199, -1),
                    blurredPixels(frame.getRaw(), 232, 1));
    }
    frame->save("disk", "posteffects.png");

    // Detached and off the context's list of extensions, the effects let their device resources go while
    // the context still lives.
    effects->setContext(nullptr);
    context->getExtList()->removeByValue(effects.getRaw());
    return 0;
}
