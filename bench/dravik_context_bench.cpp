// Direct3D 9 visual context benchmark, each figure the best of several frames, each frame's time ending
// when the device has finished its work:
// - a frame of 1,000 viewport changes and clears issued through the context (setViewport, setClearColor,
//   clearRenderDestination between beginDraw and endDraw) beside the same Direct3D 9 call sequence
//   (SetViewport, Clear between BeginScene, EndScene and Present) issued raw on the same device;
// - a frame of 10,000 small indexed draws (two triangles each, two classic arrays with vertex buffers
//   bound in turn over one index array) through the context (setVertexArray, draw) beside the Direct3D 9
//   calls the context issues for them (SetStreamSource, SetIndices, DrawIndexedPrimitive) issued raw;
// both print the ratio context time / raw time (goal <= 1.2x);
// - skinning of 100,000 vertices with two weights each on the processor (blendVertices of a classic
//   array), in vertices per second.

#include <Dx9BenchSupport.h>
#include <kaBenchReport.h>

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include "win32DX9/kaDx9IndexArray.h"
#include "win32DX9/kaDx9VertexArray1_1.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaVertexFormat.h>

#include <basken/kaSmartPointer.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Each count below sets the work per frame or per pass; every figure is the minimum over kFrames,
// kDrawFrames or kSkinPasses repetitions, so a larger count steadies the best time at the cost of
// run length.
const int kWidth = 256;
const int kHeight = 256;
const int kClears = 1000;
const int kFrames = 20;
const int kDraws = 10000;
const int kDrawFrames = 10;
const unsigned int kSkinnedVertices = 100000;
const int kSkinPasses = 20;

using Dx9Bench::finish;
using Dx9Bench::seconds;

// Blend weight and blend index counts are always set equal: 0 for the quads drawn in benchDraws, 2
// for the skinned array.
kaVertexFormat positionsAndColours(unsigned char weights)
{
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setHasVertexColors(true);
    format.setBlendWeightCount(weights);
    format.setBlendIndexCount(weights);
    return format;
}

// Builds a 4-vertex quad centred at (x, 0) with half-size 0.1 at depth 0.5; the corner order
// (lower-left, upper-left, lower-right, upper-right) is what the index list 0,1,2 / 2,1,3 in
// benchDraws turns into two triangles.
kaSmartPointer<kaDx9VertexArray1_1> quad(kaVisualContext* context, float x)
{
    kaSmartPointer<kaDx9VertexArray1_1> va(
        kaDx9VertexArray1_1::instantiateRefTracked(16, "Gfx", "bench", __FILE__, __LINE__, 0));
    va->configure(positionsAndColours(0), 4, 0, context);
    const float corners[4][2] = {{-0.1f, -0.1f}, {-0.1f, 0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}};
    for (unsigned int v = 0; v < 4; ++v) {
        va->setPosition(v, kaVec3f(x + corners[v][0], corners[v][1], 0.5f));
        va->setColor(v, 0xFF00FF00u);
    }
    return va;
}

// 10,000 indexed draws through the context beside the calls it issues, issued raw.
bool benchDraws(Bench::Run& run, Bench::FigureTable& table, kaDx9VisualContext* context, IDirect3DDevice9* device)
{
    kaSmartPointer<kaDx9VertexArray1_1> arrays[2] = {quad(context, -0.5f), quad(context, 0.5f)};
    kaSmartPointer<kaIndexArray> indices(
        kaIndexArray::instantiateRefTracked(16, "Gfx", "bench", __FILE__, __LINE__, 0));
    indices->configure(6, 0, KA_GFX_INDEX_SIZE_16_BIT, context);
    const unsigned int quadIndices[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned int i = 0; i < 6; ++i) indices->setIndex(i, quadIndices[i]);
    // The raw loop needs the Direct3D buffers behind both vertex arrays and the index array; if
    // any is missing the function returns false, which main passes to run.finish as a wrong
    // result, giving exit status 1.
    kaDx9IndexArray* dxIndices = kaDx9IndexArray::dynamicCast(indices.getRaw());
    if (!arrays[0]->vertexBufferExists_Dx() || !arrays[1]->vertexBufferExists_Dx() || !dxIndices ||
        !dxIndices->indexBufferExists_Dx()) {
        std::printf("dravik context: indexed draws: no vertex or index buffers\n");
        return false;
    }
    // Set once on the shared device before either path runs, so both the context frames and the
    // raw frames draw with lighting off.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Starting at 1e9 seconds lets the first frame's time become the best.
    double bestContext = 1e9;
    double bestRaw = 1e9;
    for (int frame = 0; frame < kDrawFrames; ++frame) {
        // The device is drained before the clock starts, so work queued by the previous frame is
        // not counted against this one.
        finish(device);
        auto start = std::chrono::steady_clock::now();
        context->beginDraw();
        context->setIndexArray(indices.getRaw());
        for (int i = 0; i < kDraws; ++i) {
            // i & 1 alternates between the two arrays, so every draw changes the bound vertex
            // array instead of reusing the last one.
            context->setVertexArray(arrays[i & 1].getRaw());
            context->draw(KA_GFX_DRAW_TRIANGLES, 2, 0);
        }
        context->endDraw();
        finish(device);
        bestContext = std::min(bestContext, seconds(start));

        // The buffers and stride are fetched outside the timed region, so the raw timing covers
        // only the device calls.
        IDirect3DVertexBuffer9* buffers[2] = {arrays[0]->getVertexBuffer_Dx9(), arrays[1]->getVertexBuffer_Dx9()};
        // One stride serves both buffers because both quads were configured with the same vertex
        // format.
        const UINT stride = arrays[0]->getStride_Dx();
        start = std::chrono::steady_clock::now();
        device->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            device->SetStreamSource(0, buffers[i & 1], 0, stride);
            // Set on every draw, matching the calls listed for the context path even though the
            // index buffer never changes.
            device->SetIndices(dxIndices->getIndexBuffer_Dx9());
            // Base vertex 0, minimum index 0, 4 vertices, start index 0 and 2 primitives: the 6
            // indices of one quad as a triangle list.
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        finish(device);
        bestRaw = std::min(bestRaw, seconds(start));
    }
    // Both bindings are cleared before the arrays and the index array are released when this
    // function returns; the cast gives the null a definite pointer type.
    context->setIndexArray(nullptr);
    context->setVertexArray(static_cast<kaVertexArray*>(nullptr));
    table.row(run, Bench::format("frame of %d indexed draws of 2 triangles", kDraws), bestContext,
              "the same calls, raw Direct3D 9", bestRaw, Bench::atMost(1.2));
    return true;
}

// Skinning on the processor: 100,000 vertices, two weights each, a new blend sequence every pass.
void benchSkinning(Bench::FigureTable& table, kaDx9VisualContext* context)
{
    // The flag is on only while the array is configured and is reset to false right after, so
    // arrays configured later in the program see it off.
    kaDxVertexArray1_1::setDisableVertexShaderBlending(true);
    kaSmartPointer<kaDx9VertexArray1_1> va(
        kaDx9VertexArray1_1::instantiateRefTracked(16, "Gfx", "bench", __FILE__, __LINE__, 0));
    va->configure(positionsAndColours(2), kSkinnedVertices, 0, context);
    kaDxVertexArray1_1::setDisableVertexShaderBlending(false);
    for (unsigned int v = 0; v < kSkinnedVertices; ++v) {
        // Positions cycle through 317, 211 and 97 values per axis, so neighbouring vertices differ
        // on every axis.
        va->setPosition(v, kaVec3f(float(v % 317), float(v % 211), float(v % 97)));
        va->setWeight(0, v, 0.75f);
        va->setWeight(1, v, 0.25f);
        // The two matrix indices, v % 32 and (v + 7) % 32, always lie in the 32 matrices built
        // below and always differ: for v = 30 they are 30 and 5.
        va->setBlendMatrixIndex(0, v, static_cast<unsigned char>(v % 32));
        va->setBlendMatrixIndex(1, v, static_cast<unsigned char>((v + 7) % 32));
    }
    std::vector<kaMatrix44f> matrices(32);
    for (int m = 0; m < 32; ++m) matrices[m].setTranslation(kaVec3f(float(m), 0.5f * m, -1.0f * m));
    double best = 1e9;
    for (int pass = 0; pass < kSkinPasses; ++pass) {
        auto start = std::chrono::steady_clock::now();
        // pass + 1 gives each pass a sequence number that starts at 1 and never repeats; the same
        // matrix array is passed for both matrix arguments.
        va->blendVertices(static_cast<unsigned int>(pass + 1), 32, matrices.data(), matrices.data(), false);
        best = std::min(best, seconds(start));
    }
    // The rate is vertices / best time / 1e6: a best of 0.0005 s gives 100,000 / 0.0005 / 1e6 =
    // 200.0 million vertices/s.
    table.rowAlone(Bench::format("skinning of %u vertices, 2 weights, processor", kSkinnedVertices), best,
                   Bench::format("%.1f million vertices/s", kSkinnedVertices / best / 1e6));
}

} // namespace

int main()
{
    // Created first so that library reports during setup are already kept by the run.
    Bench::Run run("dravik_context_bench");
    dravik_arkRegister();
    HWND window = nullptr;
    kaSmartPointer<kaDx9VisualContext> context;
    if (!Dx9Bench::openContext("VeskContextBench", kWidth, kHeight, &window, &context)) {
        std::printf("dravik context: no Direct3D 9 device\n");
        // The context is released before its window is destroyed, the same order as at the end of
        // main.
        context = nullptr;
        DestroyWindow(window);
        return run.finish(false);
    }
    IDirect3DDevice9* device = context->getDx9DeviceInterface();
    double bestContext = 1e9;
    double bestRaw = 1e9;
    for (int frame = 0; frame < kFrames; ++frame) {
        finish(device);
        auto start = std::chrono::steady_clock::now();
        context->beginDraw();
        for (int i = 0; i < kClears; ++i) {
            // Sizes run 16 to 79 and both offsets 0 to 127, so every viewport fits the 256 by 256
            // target: at most 127 + 79 = 206.
            const int size = 16 + (i % 64);
            context->setViewport(i % 128, (i * 7) % 128, size, size, 0.0f, 1.0f);
            context->setClearColor(kaVec4f((i & 255) / 255.0f, 0.5f, 0.25f, 1.0f));
            // Colour and depth are both cleared, matching D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER in
            // the raw loop.
            context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
        }
        context->endDraw();
        finish(device);
        bestContext = std::min(bestContext, seconds(start));

        start = std::chrono::steady_clock::now();
        device->BeginScene();
        for (int i = 0; i < kClears; ++i) {
            const int size = 16 + (i % 64);
            D3DVIEWPORT9 viewport = {
                DWORD(i % 128), DWORD(kHeight - size - (i * 7) % 128), DWORD(size), DWORD(size), 0.0f, 1.0f};
            device->SetViewport(&viewport);
            // The channels match the context's clear colour truncated to bytes: red i & 255, green
            // 0.5 * 255 as 127, blue 0.25 * 255 as 63, alpha 255.
            const DWORD color = 0xFF000000u | (DWORD(i & 255) << 16) | (127u << 8) | 63u;
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        finish(device);
        bestRaw = std::min(bestRaw, seconds(start));
    }
    Bench::FigureTable table("dravik context: the Direct3D 9 visual context beside the same Direct3D 9 calls issued "
                             "raw on the same device; best of several frames, each ending when the device is done");
    table.row(run, Bench::format("frame of %d viewport changes and clears", kClears), bestContext,
              "the same calls, raw Direct3D 9", bestRaw, Bench::atMost(1.2));
    // Only the draw benchmark can report a wrong result; skinning has no result check, so drawn
    // alone decides whether the run's results were right.
    const bool drawn = benchDraws(run, table, context.getRaw(), device);
    benchSkinning(table, context.getRaw());
    context = nullptr;
    DestroyWindow(window);
    return run.finish(drawn);
}
