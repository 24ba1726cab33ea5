// Read-back from a multisampled back buffer: the context resolves it into a plain render target
// before the copy (a multisampled surface cannot be read directly).
#include "Dx9ContextFixture.h"

#include <kaGfx/kaImage.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

using namespace Vesk;
using namespace Vesk::Gfx;

TEST_F(Dx9ContextTest, MultisampledBackBufferIsResolvedBeforeItIsRead)
{
    _settings.set("multiSampleType", KA_GFX_MULTISAMPLE_4X);
    ASSERT_TRUE(opens());
    ASSERT_EQ(D3DMULTISAMPLE_4_SAMPLES, context()->getDxDevice()->getDeviceParameters()->MultiSampleType);

    // Bottom half blue, top half red.
    ASSERT_TRUE(context()->beginDraw());
    context()->setViewport(0, 0, kWidth, kHeight / 2, 0.0f, 1.0f);
    context()->setClearColor(kaVec4f(0.0f, 0.0f, 1.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    context()->setViewport(0, kHeight / 2, kWidth, kHeight / 2, 0.0f, 1.0f);
    context()->setClearColor(kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);

    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    seam().resetCalls();
    ASSERT_TRUE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, kWidth, kHeight));
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::StretchRect"));
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::GetRenderTargetData"));
    const auto pixel = [&](int x, int row) {
        return reinterpret_cast<const DWORD*>(image->getData() + row * image->getBytesPerRow())[x] & 0x00FFFFFF;
    };
    EXPECT_EQ(0x0000FFu, pixel(10, 0));           // image row 0: the bottom row
    EXPECT_EQ(0xFF0000u, pixel(10, kHeight - 1)); // last row: the top row

    // A resolve the device refuses: reported, nothing read, nothing left behind.
    kaReportCapture reports;
    seam().inject("IDirect3DDevice9::StretchRect", D3DERR_INVALIDCALL);
    EXPECT_FALSE(context()->copyRenderDestinationToMemory(_windowHandle, image, 0, 0, 4, 4));
    EXPECT_EQ(1, reports.countContaining("StretchRect failed."));
    seam().clear("IDirect3DDevice9::StretchRect");
    context()->endDraw();
}
