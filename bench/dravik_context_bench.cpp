// Direct3D 9 visual context benchmark: a frame of 1,000 viewport changes and clears issued through the
// context (setViewport, setClearColor, clearRenderDestination between beginDraw and endDraw) beside the
// same Direct3D 9 call sequence (SetViewport, Clear between BeginScene, EndScene and Present) issued raw
// on the same device in the same run. Prints the ratio context time / raw time (goal <= 1.2x), best of
// several frames each; each frame's time ends when the device has finished its work.

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include "win32DX9/kaDx9VisualContext.h"

#include <basken/kaSmartPointer.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

const int kWidth = 256;
const int kHeight = 256;
const int kClears = 1000;
const int kFrames = 20;

// Waits until the device has done everything issued so far, so that a frame's time holds its work.
void finish(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query) return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    query->Release();
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    dravik_arkRegister();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeskContextBench";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("VeskContextBench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, kWidth + 16, kHeight + 40,
                                nullptr, nullptr, wc.hInstance, nullptr);
    kaSmartPointer<kaDx9VisualContext> context;
    context.adopt(static_cast<kaDx9VisualContext*>(
        kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__)));
    kaRenderDestinationFormat format = {
        KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, kWidth, kHeight, -1, -1, -1, -1, 1.0f};
    context->createRenderDestination(&format);
    context->setNativeWindowHandle(window);
    if (!context || context->open() != 0) {
        std::printf("dravik context: no Direct3D 9 device\n");
        return 1;
    }
    IDirect3DDevice9* device = context->getDx9DeviceInterface();
    double bestContext = 1e9;
    double bestRaw = 1e9;
    for (int frame = 0; frame < kFrames; ++frame) {
        finish(device);
        auto start = std::chrono::steady_clock::now();
        context->beginDraw();
        for (int i = 0; i < kClears; ++i) {
            const int size = 16 + (i % 64);
            context->setViewport(i % 128, (i * 7) % 128, size, size, 0.0f, 1.0f);
            context->setClearColor(kaVec4f((i & 255) / 255.0f, 0.5f, 0.25f, 1.0f));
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
            const DWORD color = 0xFF000000u | (DWORD(i & 255) << 16) | (127u << 8) | 63u;
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        finish(device);
        bestRaw = std::min(bestRaw, seconds(start));
    }
    std::printf("dravik context: frame of %d viewport changes and clears: context %.3f ms, raw Direct3D 9 %.3f ms, "
                "ratio %.2fx (goal <= 1.2x)\n",
                kClears, bestContext * 1000.0, bestRaw * 1000.0, bestContext / bestRaw);
    context = nullptr;
    DestroyWindow(window);
    return 0;
}
