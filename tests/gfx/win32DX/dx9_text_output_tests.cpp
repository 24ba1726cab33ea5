// Text output: a line of text drawn with GDI on the drawing context handed to the context, in yellow
// on what is there (transparent background).
#include "Dx9ContextFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// A 64 x 16 top-down 32-bit DIB selected into a memory drawing context, cleared to blue.
struct MemoryDrawingContext {
    MemoryDrawingContext()
    {
        BITMAPINFO info;
        std::memset(&info, 0, sizeof(info));
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
        previous = SelectObject(dc, bitmap);
        for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = kBlue;
    }
    ~MemoryDrawingContext()
    {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    int count(DWORD colour) const
    {
        GdiFlush();
        int n = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) n += (pixels[i] & 0x00FFFFFF) == colour;
        return n;
    }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 16;
    static constexpr DWORD kBlue = 0x000000FF;
    static constexpr DWORD kYellow = 0x00FFFF00;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    DWORD* pixels = nullptr;
};

// The context's text output is one of its protected operations (its frame displays call it).
struct TextOutput : kaDxVisualContext {
    static void draw(kaDxVisualContext* context, int x, int y, const char* text)
    {
        void (kaDxVisualContext::*output)(int, int, const char*) = &TextOutput::outputText;
        (context->*output)(x, y, text);
    }
};

} // namespace

TEST_F(Dx9ContextTest, TextIsDrawnInYellowOnTheDrawingContext)
{
    MemoryDrawingContext target;
    ASSERT_NE(nullptr, target.pixels);
    makeContext();
    context()->setNativeDeviceHandle(target.dc);
    ASSERT_EQ(0, context()->open());

    TextOutput::draw(context(), 0, 0, nullptr); // no text: nothing drawn
    EXPECT_EQ(0, target.count(MemoryDrawingContext::kYellow));
    TextOutput::draw(context(), 2, 1, "HH");
    const int yellow = target.count(MemoryDrawingContext::kYellow);
    EXPECT_GT(yellow, 0);
    // Transparent background: away from the glyphs the blue stays (edges may be blended).
    EXPECT_EQ(MemoryDrawingContext::kBlue,
              target.pixels[MemoryDrawingContext::kWidth * MemoryDrawingContext::kHeight - 1]);
    EXPECT_GT(target.count(MemoryDrawingContext::kBlue),
              MemoryDrawingContext::kWidth * MemoryDrawingContext::kHeight / 2);
}
