/*
 * Sets up each Direct3D 9 context test: a window whose client area is kWidth by kHeight, a
 * D3D9Seam wrapping the shared IDirect3D9, and kaDxDevice's Direct3D factory pointed at a function
 * that hands out that seam. Tests then build a pooled context on the window with makeContext or
 * opens, and read the back buffer through a system-memory copy with readPixel or clearFrame.
 * TearDown releases the context before it removes the hooks and the seam, then expects no seam or
 * device objects left alive.
 */
#include "Dx9ContextFixture.h"

#include <basken/kaReport.h>

#include <D3D9TestDevice.h>

#include <gtest/gtest.h>

namespace Vesk {
namespace Gfx {

namespace {

// Global because the factory hook is a plain function with no context argument; SetUp points it at
// the fixture's seam and TearDown clears it.
VeskTest::D3D9Seam* gSeam = nullptr;

// The factory handed to kaDxDevice ignores the SDK version and answers null while no seam is
// installed; otherwise it adds a reference before returning the seam's IDirect3D9, so the caller
// holds a reference of its own to release.
IDirect3D9* WINAPI createThroughSeam(UINT)
{
    if (!gSeam) return nullptr;
    gSeam->d3d()->AddRef();
    return gSeam->d3d();
}

} // namespace

void Dx9ContextTest::SetUp()
{
    GfxTest::SetUp();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VeskDx9ContextTest";
    RegisterClassA(&wc);
    RECT rect = {0, 0, kWidth, kHeight};
    // Grows the rectangle by the frame and caption of WS_OVERLAPPEDWINDOW, so the client area is
    // exactly 160 by 120, the size makeContext gives the render destination.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    _window = CreateWindowA("VeskDx9ContextTest", "test", WS_OVERLAPPEDWINDOW, 0, 0, rect.right - rect.left,
                            rect.bottom - rect.top, nullptr, nullptr, wc.hInstance, nullptr);
    IDirect3D9* real = VeskTest::SharedDirect3D9();
    // An ASSERT returns from SetUp, so without a shared device neither the seam nor the factory is
    // installed.
    ASSERT_NE(nullptr, real);
    _seam.reset(new VeskTest::D3D9Seam(real));
    // gSeam is set before the factory is installed, so the first context to open finds a seam to
    // hand out.
    gSeam = _seam.get();
    kaDxDevice::setDirect3DCreateFunction(&createThroughSeam);
}

void Dx9ContextTest::TearDown()
{
    // The context goes first because it may still hold the device made through the seam; the
    // live-object checks below are only meaningful once it is gone.
    releaseContext();
    kaDxDevice::setDirect3DCreateFunction(nullptr);
    kaDxVisualContext::setSleepFunction(nullptr);
    gSeam = nullptr;
    _seam.reset();
    // Every wrapping object the seam made must have been released by now; a nonzero count means a
    // reference outlived the test.
    EXPECT_EQ(0, VeskTest::D3D9Seam::liveObjects());
    EXPECT_EQ(0, kaDxDevice::getLiveObjectCount());
    if (_window) DestroyWindow(_window);
    GfxTest::TearDown();
}

void Dx9ContextTest::makeContext(int colorBits, int alphaBits, int depthBits, int stencilBits)
{
    // Any context already held is dropped first, so opens can be called again within one test.
    releaseContext();
    _context.adopt(static_cast<kaDx9VisualContext*>(
        kaVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
    ASSERT_NE(nullptr, _context.getRaw());
    // Double-buffered at kWidth by kHeight; a bit count of -1 asks for the default.
    kaRenderDestinationFormat format = {KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL,
                                        kWidth,
                                        kHeight,
                                        colorBits,
                                        alphaBits,
                                        depthBits,
                                        stencilBits,
                                        1.0f};
    _windowHandle = _context->createRenderDestination(&format);
    _context->setNativeWindowHandle(_window);
}

bool Dx9ContextTest::opens(int colorBits, int alphaBits, int depthBits, int stencilBits)
{
    makeContext(colorBits, alphaBits, depthBits, stencilBits);
    // The null check covers a failed pool allocation, after which the ASSERT in makeContext has
    // returned early; open reports success with 0.
    return _context && _context->open() == 0;
}

void Dx9ContextTest::releaseContext()
{
    // Dropping the fixture's reference destroys the context here unless something else still holds
    // it.
    _context = nullptr;
}

DWORD Dx9ContextTest::readPixel(int x, int y) const
{
    // Returned unchanged whenever any step below fails.
    DWORD pixel = 0xDEADBEEF;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc;
    // The back buffer cannot be locked directly, so it is copied with GetRenderTargetData into a
    // system-memory surface of the same size and format, which can be locked for reading.
    if (SUCCEEDED(device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target)) &&
        SUCCEEDED(target->GetDesc(&desc)) &&
        SUCCEEDED(device()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr)) &&
        SUCCEEDED(device()->GetRenderTargetData(target, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Rows are Pitch bytes apart, so the row is found in bytes and x then indexes 32-bit
            // pixels: (80, 60) is read at 60 * Pitch + 320 bytes.
            pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
            copy->UnlockRect();
        }
    }
    // Each surface obtained is released whether or not the read worked, so no reference outlives
    // the call.
    if (copy) copy->Release();
    if (target) target->Release();
    return pixel;
}

DWORD Dx9ContextTest::clearFrame(float red, float green, float blue)
{
    // When beginDraw refuses, nothing is cleared or presented and the failed-read value comes
    // back.
    if (!_context->beginDraw()) return 0xDEADBEEF;
    _context->setClearColor(kaVec4f(red, green, blue, 1.0f));
    _context->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    // Read before endDraw presents the frame; (80, 60) is the centre of the 160 by 120 buffer.
    const DWORD pixel = readPixel(80, 60);
    _context->endDraw();
    return pixel;
}

} // namespace Gfx
} // namespace Vesk
