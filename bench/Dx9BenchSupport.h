#ifndef BENCH_DX9BENCHSUPPORT_H
#define BENCH_DX9BENCHSUPPORT_H

// What the Direct3D 9 benchmarks share: a window with the visual context opened on it, waiting for the
// device, so that a frame's time holds its work, reading a render target back, and the seconds since a start.

#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include <basken/kaSmartPointer.h>

#include <d3d9.h>
#include <windows.h>

#include <chrono>
#include <functional>

namespace Dx9Bench {

// A window of width x height client pixels (of a class of the given name) and a double-buffered Direct3D 9
// visual context opened on it. False when the context has no device; the window is made either way and is
// the caller's to destroy once the context is let go.
inline bool openContext(const char* className, int width, int height, HWND* window,
                        Vesk::kaSmartPointer<Vesk::Gfx::kaDx9VisualContext>* context)
{
    using namespace Vesk::Gfx;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    *window = CreateWindowA(className, "bench", WS_OVERLAPPEDWINDOW, 0, 0, width + 16, height + 40, nullptr, nullptr,
                            wc.hInstance, nullptr);
    context->adopt(static_cast<kaDx9VisualContext*>(
        kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "bench", __FILE__, __LINE__)));
    if (!*context) return false;
    kaRenderDestinationFormat format = {
        KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, width, height, -1, -1, -1, -1, 1.0f};
    (*context)->createRenderDestination(&format);
    (*context)->setNativeWindowHandle(*window);
    return (*context)->open() == 0;
}

// Waits until the device has done everything issued so far.
inline void finish(IDirect3DDevice9* device)
{
    IDirect3DQuery9* query = nullptr;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query) return;
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
    query->Release();
}

// Copies a render-target surface into system memory (which also waits for the device) and hands its locked
// bits, pitch and description to `read`. False when the copy or the lock fails.
inline bool readSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface,
                        const std::function<void(const BYTE* bits, INT pitch, const D3DSURFACE_DESC& desc)>& read)
{
    D3DSURFACE_DESC desc;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(surface->GetDesc(&desc)) ||
        FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return false;
    D3DLOCKED_RECT locked;
    const bool ok = SUCCEEDED(device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (ok) {
        read(static_cast<const BYTE*>(locked.pBits), locked.Pitch, desc);
        copy->UnlockRect();
    }
    copy->Release();
    return ok;
}

inline double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace Dx9Bench

#endif
