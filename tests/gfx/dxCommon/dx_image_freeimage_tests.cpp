// BMP, JPEG and TIFF files loaded into Direct3D images through FreeImage: the BMP depth rules (1, 4,
// 8, 24 and 32 bits, palettes and grey ramps), JPEG and TIFF files, contents recognised before names,
// and damaged files refused with a report. BMP bytes are laid out by hand; JPEG and TIFF fixtures are
// made by FreeImage's own writers in memory.
#include "image/ImageFileTestSupport.h"

#include "dxCommon/kaDxImage.h"

#include <kaGfx/kaClut.h>

#include <kaTestSupport.h>

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <functional>

namespace Vesk {
namespace Gfx {
namespace {

void put16(Bytes& out, unsigned int value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, unsigned int value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A BMP file: palette entries as blue, green, red, reserved; rows bottom first, each padded to 4 bytes.
Bytes bmp(int width, int height, int bpp, const std::vector<uint32_t>& palette, const std::vector<Bytes>& rows)
{
    Bytes pixels;
    for (const Bytes& row : rows) {
        Bytes padded = row;
        while (padded.size() % 4) padded.push_back(0);
        pixels.insert(pixels.end(), padded.begin(), padded.end());
    }
    const unsigned int offset = 14 + 40 + 4 * static_cast<unsigned int>(palette.size());
    Bytes out = {'B', 'M'};
    put32(out, offset + static_cast<unsigned int>(pixels.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<unsigned int>(width));
    put32(out, static_cast<unsigned int>(height));
    put16(out, 1);
    put16(out, static_cast<unsigned int>(bpp));
    put32(out, 0);
    put32(out, static_cast<unsigned int>(pixels.size()));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, static_cast<unsigned int>(palette.size()));
    put32(out, 0);
    for (uint32_t entry : palette) put32(out, entry);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A file written by FreeImage's writer from a bitmap that fill() paints.
Bytes savedByFreeImage(FREE_IMAGE_FORMAT format, int flags, int width, int height, int bpp,
                       const std::function<void(FIBITMAP*)>& fill)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, bpp);
    if (!dib) return Bytes();
    fill(dib);
    FIMEMORY* memory = FreeImage_OpenMemory();
    Bytes out;
    if (FreeImage_SaveToMemory(format, dib, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(memory, &data, &size)) out.assign(data, data + size);
    }
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return out;
}

void paintRgb(FIBITMAP* dib, const std::function<RGBQUAD(unsigned, unsigned)>& color)
{
    for (unsigned y = 0; y < FreeImage_GetHeight(dib); ++y) {
        for (unsigned x = 0; x < FreeImage_GetWidth(dib); ++x) {
            RGBQUAD c = color(x, y);
            FreeImage_SetPixelColor(dib, x, y, &c);
        }
    }
}

class DxFreeImageTest : public ImageFileTest {
protected:
    // Loads a file served from memory into a new image.
    kaSmartPointer<kaImage> loadFile(const char* name, const Bytes& bytes, bool* loaded = nullptr)
    {
        addFile(name, bytes);
        kaSmartPointer<kaImage> image = makeImage();
        const bool result = image->load(name);
        if (loaded) *loaded = result;
        return image;
    }
};

TEST_F(DxFreeImageTest, BmpDepthsBecomeTheirEngineFormats)
{
    const std::vector<uint32_t> colors16 = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0, 0x00FF0000, 0x0000FF00,
                                            0x000000FF, 0x00FFFF00, 0x0000FFFF, 0x00FF00FF, 0x00123456, 0x00654321,
                                            0x00ABCDEF, 0x00FEDCBA, 0x00777777, 0x00010203};
    std::vector<uint32_t> colors256(256, 0x00000000);
    for (int i = 0; i < 256; ++i) colors256[i] = static_cast<uint32_t>(i) * 0x00010307u;
    std::vector<uint32_t> grey16;
    for (unsigned i = 0; i < 16; ++i) grey16.push_back(i * 0x00010101u); // FreeImage's grey ramp: 0 to 15

    struct Case {
        const char* name;
        Bytes file;
        KA_GFX_TEXTURE_FORMAT format;
        int bitsRed, bitsAlpha, bitsIndex, bitsLuminance;
        int clutEntries;
        Bytes firstBytes; // the first pixel bytes, as FreeImage lays them out (bottom row first)
    };
    const Case cases[] = {
        {"rgb24.bmp",
         bmp(2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         8,
         0,
         0,
         0,
         0,
         {1, 2, 3, 4, 5, 6}},
        {"rgba32.bmp",
         bmp(2, 1, 32, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         8,
         8,
         0,
         0,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"index8.bmp",
         bmp(4, 1, 8, colors256, {{0, 1, 2, 255}}),
         KA_GFX_TEXTURE_FORMAT_X_8,
         0,
         0,
         8,
         0,
         256,
         {0, 1, 2, 255}},
        // Two indices a byte, high nibble first in the file: swapped in memory.
        {"index4.bmp", bmp(4, 1, 4, colors16, {{0x12, 0x3F}}), KA_GFX_TEXTURE_FORMAT_X_4, 0, 0, 4, 0, 16, {0x21, 0xF3}},
        // One bit a pixel (black and white): eight-bit grey.
        {"mono.bmp",
         bmp(8, 1, 1, {0x00000000, 0x00FFFFFF}, {{0xA0}}),
         KA_GFX_TEXTURE_FORMAT_L_8,
         0,
         0,
         0,
         8,
         0,
         {255, 0, 255, 0}},
        // Four bits of a grey ramp: 24-bit colour.
        {"grey4.bmp",
         bmp(2, 1, 4, grey16, {{0xF0}}),
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         8,
         0,
         0,
         0,
         0,
         {15, 15, 15, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        kaReportCapture reports;
        bool loaded = false;
        kaSmartPointer<kaImage> image = loadFile(c.name, c.file, &loaded);
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(c.format, image->getPixelFormat()) << c.name;
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder()) << c.name;
        EXPECT_EQ(c.bitsRed, static_cast<int>(image->getBitsRed())) << c.name;
        EXPECT_EQ(c.bitsAlpha, static_cast<int>(image->getBitsAlpha())) << c.name;
        EXPECT_EQ(c.bitsIndex, static_cast<int>(image->getBitsIndex())) << c.name;
        EXPECT_EQ(c.bitsLuminance, static_cast<int>(image->getBitsLuminance())) << c.name;
        EXPECT_EQ(c.clutEntries, image->getClut() ? image->getClut()->getNumEntries() : 0) << c.name;
        ASSERT_NE(nullptr, image->getData()) << c.name;
        EXPECT_EQ(c.firstBytes, Bytes(image->getData(), image->getData() + c.firstBytes.size())) << c.name;
        EXPECT_EQ(std::string(c.name) == "mono.bmp" ? 1 : 0, reports.countContaining("converting monochrome image"));
        EXPECT_EQ(std::string(c.name) == "grey4.bmp" ? 1 : 0, reports.countContaining("converting 16 color image"));
    }

    // Palette entries become red, green, blue and an opaque alpha.
    kaSmartPointer<kaImage> indexed = loadFile("palette.bmp", bmp(4, 1, 4, colors16, {{0x12, 0x3F}}));
    ASSERT_NE(nullptr, indexed->getClut());
    const unsigned char* entries = indexed->getClut()->getData();
    EXPECT_EQ((Bytes{0x10, 0x20, 0x30, 0xFF}), Bytes(entries, entries + 4));
    EXPECT_EQ((Bytes{0x40, 0x50, 0x60, 0xFF}), Bytes(entries + 4, entries + 8));
}

TEST_F(DxFreeImageTest, JpegAndTiffFilesLoad)
{
    auto gradient = [](unsigned x, unsigned y) {
        RGBQUAD c = {200, static_cast<BYTE>(y * 30), static_cast<BYTE>(x * 30), 0}; // blue, green, red
        return c;
    };
    // TIFF keeps the pixels exactly.
    const Bytes tiff = savedByFreeImage(FIF_TIFF, TIFF_NONE, 4, 3, 24, [&](FIBITMAP* dib) { paintRgb(dib, gradient); });
    ASSERT_FALSE(tiff.empty());
    bool loaded = false;
    kaSmartPointer<kaImage> image = loadFile("picture.tif", tiff, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_888_24, image->getPixelFormat());
    EXPECT_EQ(4, image->getWidth());
    EXPECT_EQ(3, image->getHeight());
    // Row 0 is FreeImage's bottom row (y 0); bytes blue, green, red.
    EXPECT_EQ((Bytes{200, 0, 30}), Bytes(image->getData() + 3, image->getData() + 6));

    // JPEG: lossy, so near the painted colour.
    const Bytes jpeg = savedByFreeImage(FIF_JPEG, JPEG_QUALITYSUPERB, 16, 16, 24, [](FIBITMAP* dib) {
        paintRgb(dib, [](unsigned, unsigned) { return RGBQUAD{40, 120, 220, 0}; }); // blue 40, red 220
    });
    ASSERT_FALSE(jpeg.empty());
    image = loadFile("photo.jpg", jpeg, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_888_24, image->getPixelFormat());
    EXPECT_EQ(16, image->getWidth());
    const unsigned char* p = image->getData() + 3 * 17;
    EXPECT_NEAR(40, p[0], 4);
    EXPECT_NEAR(120, p[1], 4);
    EXPECT_NEAR(220, p[2], 4);

    // A grey JPEG is luminance.
    const Bytes greyJpeg = savedByFreeImage(FIF_JPEG, JPEG_QUALITYSUPERB, 8, 8, 8, [](FIBITMAP* dib) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        for (unsigned y = 0; y < 8; ++y) std::memset(FreeImage_GetScanLine(dib, y), 90, 8);
    });
    ASSERT_FALSE(greyJpeg.empty());
    image = loadFile("grey.jpg", greyJpeg, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, image->getPixelFormat());
    EXPECT_EQ(8u, image->getBitsLuminance());
    EXPECT_NEAR(90, image->getData()[0], 2);

    // Contents are recognised before the name.
    image = loadFile("really-a-bitmap.xyz", bmp(1, 1, 24, {}, {{9, 8, 7}}), &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_888_24, image->getPixelFormat());
}

TEST_F(DxFreeImageTest, DamagedFilesAreRefusedWithAReport)
{
    const Bytes jpeg = savedByFreeImage(FIF_JPEG, JPEG_QUALITYSUPERB, 16, 16, 24, [](FIBITMAP* dib) {
        paintRgb(dib, [](unsigned x, unsigned) { return RGBQUAD{0, 0, BYTE(x * 10), 0}; });
    });
    const Bytes tiff = savedByFreeImage(FIF_TIFF, TIFF_NONE, 4, 4, 24, [](FIBITMAP*) {});
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(tiff.empty());
    Bytes badBmp = bmp(2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    badBmp[28] = 13; // bits per pixel FreeImage does not know
    Bytes hugeBmp = bmp(2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    hugeBmp[18] = 0xFF; // a width far beyond the pixels the file holds
    hugeBmp[21] = 0x7F;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + 40)},
        {"cut.tif", Bytes(tiff.begin(), tiff.begin() + 20)},
        {"cut.bmp", Bytes(badBmp.begin(), badBmp.begin() + 20)},
        {"depth.bmp", badBmp},
        {"wide.bmp", hugeBmp},
        {"noise.bmp", Bytes(64, 0x5A)},
        {"noise.unknown", Bytes(64, 0x5A)},
        {"empty.jpg", Bytes()},
    };
    for (const Case& c : cases) {
        kaReportCapture reports;
        bool loaded = true;
        kaSmartPointer<kaImage> image = loadFile(c.name, c.file, &loaded);
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(nullptr, image->getData()) << c.name;
        EXPECT_GE(reports.count(), 1) << c.name;
    }
}

} // namespace
} // namespace Gfx
} // namespace Vesk
