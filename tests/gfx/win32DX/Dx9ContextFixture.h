#ifndef TESTS_GFX_WIN32DX_DX9CONTEXTFIXTURE_H
#define TESTS_GFX_WIN32DX_DX9CONTEXTFIXTURE_H

// The Direct3D 9 visual context on a real window and device, with the Direct3D 9 seam installed as
// the context's IDirect3D9 factory: every device the context makes is a wrapping device that counts
// calls and lets a test inject what a real device will not give on demand.
//
//   Dx9ContextTest: opens(), context(), seam(), readPixel(x, y) (y from the top of the back buffer);
//   beside it the small helpers its tests share (kRgb, floatBits, newImage, translation).

#include "common/GfxTestClasses.h"

#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaImage.h>
#include <kaGfx/kaRenderDestinationFormat.h>

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaSmartPointer.h>

#include <corvale/kaMatrix44f.h>

#include <D3D9Seam.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {

class Dx9ContextTest : public GfxTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override;
    void TearDown() override;

    // A new context with its window destination (the given bits, -1 for defaults), not opened.
    void makeContext(int colorBits = -1, int alphaBits = -1, int depthBits = -1, int stencilBits = -1);
    // makeContext and open; false when open failed.
    bool opens(int colorBits = -1, int alphaBits = -1, int depthBits = -1, int stencilBits = -1);
    void releaseContext();

    kaDx9VisualContext* context() const { return _context.getRaw(); }
    VeskTest::D3D9Seam& seam() { return *_seam; }
    IDirect3DDevice9* device() const { return _context ? _context->getDx9DeviceInterface() : nullptr; }
    // A pixel of the back buffer read straight from the device (y from the top).
    DWORD readPixel(int x, int y) const;
    // The colour (0x00RRGGBB) of the back buffer's pixel at a clip-space point (y up).
    DWORD pixelAt(float x, float y) const
    {
        const int px = static_cast<int>((x + 1.0f) * 0.5f * kWidth);
        const int py = static_cast<int>((1.0f - y) * 0.5f * kHeight);
        return readPixel(px, py) & 0x00FFFFFFu;
    }
    // A frame that clears the window to a colour; answers the back buffer's pixel (80, 60) read before
    // the frame is presented.
    DWORD clearFrame(float red, float green, float blue);

    HWND _window = nullptr;
    int _windowHandle = -1;
    kaSmartPointer<kaDx9VisualContext> _context;
    std::unique_ptr<VeskTest::D3D9Seam> _seam;
    GfxSettings _settings;
};

// The colour bits of an X8R8G8B8 or A8R8G8B8 pixel.
const DWORD kRgb = 0x00FFFFFF;

// A float render-state or sampler value as the device stores it.
inline DWORD floatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// An empty image from the tracked pool.
inline kaSmartPointer<kaImage> newImage()
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    return image;
}

inline kaMatrix44f translation(float x, float y, float z)
{
    kaMatrix44f m;
    m.setTranslation(kaVec3f(x, y, z));
    return m;
}

} // namespace Gfx
} // namespace Vesk

#endif
