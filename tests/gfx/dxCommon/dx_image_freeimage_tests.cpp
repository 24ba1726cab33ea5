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
    putLe32(out, offset + static_cast<unsigned int>(pixels.size()));
    putLe32(out, 0);
    putLe32(out, offset);
    putLe32(out, 40);
    putLe32(out, static_cast<unsigned int>(width));
    putLe32(out, static_cast<unsigned int>(height));
    putLe16(out, 1);
    putLe16(out, static_cast<unsigned int>(bpp));
    putLe32(out, 0);
    putLe32(out, static_cast<unsigned int>(pixels.size()));
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, static_cast<unsigned int>(palette.size()));
    putLe32(out, 0);
    for (uint32_t entry : palette) putLe32(out, entry);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A BMP file whose info header (40, 56, 108 or 124 bytes) declares a compression and channel masks: the
// masks lie inside the larger headers and follow a 40-byte one. Pixels are 16- or 32-bit little-endian
// words, rows bottom first, each padded to 4 bytes.
Bytes maskedBmp(int width, unsigned int infoSize, int bpp, unsigned int compression,
                const std::vector<unsigned int>& masks, const std::vector<std::vector<uint32_t>>& rows)
{
    Bytes pixels;
    for (const std::vector<uint32_t>& row : rows) {
        for (uint32_t word : row) {
            if (bpp == 16) {
                putLe16(pixels, word);
            } else {
                putLe32(pixels, word);
            }
        }
        while (pixels.size() % 4) pixels.push_back(0);
    }
    Bytes info;
    putLe32(info, infoSize);
    putLe32(info, static_cast<unsigned int>(width));
    putLe32(info, static_cast<unsigned int>(rows.size()));
    putLe16(info, 1);
    putLe16(info, static_cast<unsigned int>(bpp));
    putLe32(info, compression);
    putLe32(info, static_cast<unsigned int>(pixels.size()));
    putLe32(info, 2835);
    putLe32(info, 2835);
    putLe32(info, 0);
    putLe32(info, 0);
    for (unsigned int mask : masks) putLe32(info, mask);
    while (info.size() < infoSize) info.push_back(0);
    Bytes out = {'B', 'M'};
    const unsigned int offset = 14 + static_cast<unsigned int>(info.size());
    putLe32(out, offset + static_cast<unsigned int>(pixels.size()));
    putLe32(out, 0);
    putLe32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// The entries of the first directory of a little-endian TIFF file (FreeImage writes that byte order):
// a tag's entry made to hold one value of the given type (3 SHORT, 4 LONG). A tag the file lacks takes the
// entry of the tag `instead` (one the reader does without).
void setTiffTag(Bytes& tiff, unsigned int tag, unsigned int type, unsigned int value, unsigned int instead = 0)
{
    auto get16 = [&](size_t at) { return static_cast<unsigned int>(tiff[at] | tiff[at + 1] << 8); };
    auto set32 = [&](size_t at, unsigned int v) {
        for (int i = 0; i < 4; ++i) tiff[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    ASSERT_GE(tiff.size(), 8u);
    ASSERT_EQ('I', tiff[0]);
    const size_t directory = get16(4) | get16(6) << 16;
    const unsigned int entries = get16(directory);
    for (unsigned int wanted : {tag, instead}) {
        for (unsigned int i = 0; wanted && i < entries; ++i) {
            const size_t entry = directory + 2 + 12 * i;
            if (get16(entry) != wanted) continue;
            tiff[entry] = static_cast<uint8_t>(tag);
            tiff[entry + 1] = static_cast<uint8_t>(tag >> 8);
            tiff[entry + 2] = static_cast<uint8_t>(type);
            tiff[entry + 3] = 0;
            set32(entry + 4, 1);
            set32(entry + 8, value);
            return;
        }
    }
    FAIL() << "no tag " << tag;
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

// 16- and 32-bit BMP pixels are placed by the channel masks the file declares (or the standard layouts of
// a file without masks): each pixel's channels come out as blue, green, red (and alpha) bytes, widened to
// 8 bits (5 and 6 bits by repeating their high bits, 10 bits by dropping the low two).
TEST_F(DxFreeImageTest, BmpChannelMasksPlaceTheChannels)
{
    struct Case {
        const char* name;
        Bytes file;
        KA_GFX_TEXTURE_FORMAT format;
        int bitsAlpha;
        Bytes rows; // the image's rows, bottom first, without padding
    };
    const Case cases[] = {
        // Red in the high byte, alpha in the low one, declared by a 124-byte header.
        {"rgba-masks.bmp",
         maskedBmp(2, 124, 32, 3, {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu}, {{0x11223344u, 0xAABBCCDDu}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         8,
         {0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0xDD}},
        // 4-4-4-4 with alpha on top: 16 bits with an alpha mask give four channels.
        {"argb4444.bmp",
         maskedBmp(2, 108, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, {{0x1234, 0xF0A5}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         8,
         {0x44, 0x33, 0x22, 0x11, 0x55, 0xAA, 0x00, 0xFF}},
        // 5-6-5 masks behind a 40-byte header; a row of three pixels is padded in the file.
        {"rgb565.bmp",
         maskedBmp(3, 40, 16, 3, {0xF800, 0x07E0, 0x001F}, {{0xFFFF, 0x8410, 0x0000}, {0xF800, 0x07E0, 0x001F}}),
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         0,
         {255, 255, 255, 0x84, 0x82, 0x84, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0}},
        // No masks: 16 bits are 5-5-5.
        {"rgb555.bmp",
         maskedBmp(3, 40, 16, 0, {}, {{0x7FFF, 0x7C00, 0x03E0}, {0x001F, 0x4210, 0x8000}}),
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         0,
         {255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0x84, 0x84, 0x84, 0, 0, 0}},
        // 10-10-10 without alpha: opaque.
        {"rgb101010.bmp",
         maskedBmp(1, 56, 32, 3, {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0}, {{0x3FF80004u}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         8,
         {0x01, 0x80, 0xFF, 0xFF}},
        // The standard layout, declared: the bytes as they stand, the fourth one as alpha.
        {"bgra-declared.bmp",
         maskedBmp(1, 40, 32, 3, {0x00FF0000u, 0x0000FF00u, 0x000000FFu}, {{0x80112233u}}),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         8,
         {0x33, 0x22, 0x11, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        bool loaded = false;
        kaSmartPointer<kaImage> image = loadFile(c.name, c.file, &loaded);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(0, reports.count()) << reports.getLastText();
        EXPECT_EQ(c.format, image->getPixelFormat());
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
        EXPECT_EQ(8u, image->getBitsRed());
        EXPECT_EQ(8u, image->getBitsBlue());
        EXPECT_EQ(c.bitsAlpha, static_cast<int>(image->getBitsAlpha()));
        const size_t pixelBytes = c.format == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 ? 4 : 3;
        EXPECT_EQ(c.rows, rowsOf(image, pixelBytes * static_cast<size_t>(image->getWidth())));
    }

    // Masks that do not describe channels: refused with a report.
    const std::vector<unsigned int> badMasks[] = {
        {0xF800, 0x0FE0, 0x001F},   // green overlaps red
        {0xE800, 0x07E0, 0x001F},   // red is not one run of bits
        {0x0000, 0x07E0, 0x001F},   // no red
        {0x1F0000, 0x07E0, 0x001F}, // red outside the 16-bit pixel
    };
    for (const std::vector<unsigned int>& masks : badMasks) {
        SCOPED_TRACE(masks[0]);
        kaReportCapture reports;
        bool loaded = true;
        kaSmartPointer<kaImage> image = loadFile("bad-masks.bmp", maskedBmp(1, 40, 16, 3, masks, {{0x1234}}), &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(nullptr, image->getData());
        EXPECT_EQ(1, reports.countContaining("has channel masks that cannot be read"));
    }
}

// A file whose header claims a side over 65,535 pixels, or more pixels than its bytes can hold for its
// compression, is refused by its header, before FreeImage decodes anything (FreeImage reports nothing).
TEST_F(DxFreeImageTest, HugeOrImplausibleSizesAreRefusedByTheHeader)
{
    // 4-bit run-length BMPs: runs of 255 pixels, lines ended, about 5 KB.
    auto rle4 = [](unsigned int width, unsigned int height, size_t bytes) {
        Bytes out = bmp(1, 1, 4, std::vector<uint32_t>(16, 0x00808080), {{0}});
        out.resize(14 + 40 + 64);
        out[18] = static_cast<uint8_t>(width);
        out[19] = static_cast<uint8_t>(width >> 8);
        out[20] = static_cast<uint8_t>(width >> 16);
        out[21] = static_cast<uint8_t>(width >> 24);
        out[22] = static_cast<uint8_t>(height);
        out[23] = static_cast<uint8_t>(height >> 8);
        out[24] = static_cast<uint8_t>(height >> 16);
        out[25] = static_cast<uint8_t>(height >> 24);
        out[30] = 2; // run-length coded, 4 bits
        while (out.size() + 4 <= bytes) {
            out.push_back(0xFF);
            out.push_back(0x12);
            out.push_back(0x00); // end of line
            out.push_back(0x00);
        }
        out.push_back(0x00); // end of bitmap
        out.push_back(0x01);
        return out;
    };
    // An 82-byte 24-bit BMP of 1 x 1,509,949,441 pixels.
    Bytes tall = bmp(1, 1, 24, {}, {{1, 2, 3}});
    tall[22] = 0x01;
    tall[23] = 0x00;
    tall[24] = 0x00;
    tall[25] = 0x5A;
    tall.resize(82, 0);
    // 24-bit, 20,000 pixels square, uncompressed in a few bytes.
    Bytes square = bmp(1, 1, 24, {}, {{1, 2, 3}});
    for (size_t at : {size_t(18), size_t(22)}) {
        square[at] = 0x20;
        square[at + 1] = 0x4E;
    }

    // JPEG frame headers of 65,500 x 65,500 pixels (more than an image holds), of 8,000 x 8,000 pixels
    // and of a side of 0.
    const Bytes jpeg = savedByFreeImage(FIF_JPEG, JPEG_QUALITYSUPERB, 16, 16, 24, [](FIBITMAP* dib) {
        paintRgb(dib, [](unsigned x, unsigned) { return RGBQUAD{0, 0, BYTE(x * 10), 0}; });
    });
    ASSERT_FALSE(jpeg.empty());
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
    ASSERT_LT(frame + 9, jpeg.size());
    auto jpegOf = [&](unsigned int side) {
        Bytes out = jpeg;
        for (size_t at : {frame + 5, frame + 7}) {
            out[at] = static_cast<uint8_t>(side >> 8);
            out[at + 1] = static_cast<uint8_t>(side);
        }
        return out;
    };
    Bytes emptyJpeg = jpeg;
    emptyJpeg[frame + 5] = 0;
    emptyJpeg[frame + 6] = 0;

    // TIFF: 70,000 pixels wide; 20,000 square without compression.
    const Bytes tiff = savedByFreeImage(FIF_TIFF, TIFF_NONE, 4, 4, 24, [](FIBITMAP*) {});
    ASSERT_FALSE(tiff.empty());
    Bytes wideTiff = tiff;
    setTiffTag(wideTiff, 256, 4, 70000);
    Bytes squareTiff = tiff;
    setTiffTag(squareTiff, 256, 3, 20000);
    setTiffTag(squareTiff, 257, 3, 20000);

    struct Case {
        const char* name;
        Bytes file;
        const char* report;
    };
    const Case cases[] = {
        {"rle4-wide.bmp", rle4(131168, 4096, 5000), "image <rle4-wide.bmp> of 131168 x 4096 pixels cannot be loaded"},
        {"rle4-dense.bmp", rle4(65535, 4096, 5000), "<rle4-dense.bmp> claims more pixels (65535 x 4096) than its"},
        {"tall.bmp", tall, "image <tall.bmp> of 1 x 1509949441 pixels cannot be loaded"},
        {"square.bmp", square, "<square.bmp> claims more pixels (20000 x 20000) than its"},
        {"huge.jpg", jpegOf(65500), "image <huge.jpg> of 65500 x 65500 pixels cannot be loaded"},
        {"dense.jpg", jpegOf(8000), "<dense.jpg> claims more pixels (8000 x 8000) than its"},
        {"empty.jpg", emptyJpeg, "image <empty.jpg> of 16 x 0 pixels cannot be loaded"},
        {"wide.tif", wideTiff, "image <wide.tif> of 70000 x 4 pixels cannot be loaded"},
        {"square.tif", squareTiff, "<square.tif> claims more pixels (20000 x 20000) than its"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        bool loaded = true;
        kaSmartPointer<kaImage> image = loadFile(c.name, c.file, &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(nullptr, image->getData());
        EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR)) << reports.getLastText();
        EXPECT_EQ(1, reports.countContaining(c.report)) << reports.getLastText();
        EXPECT_EQ(0, reports.countContaining("(kaImage)")) << "FreeImage read the file";
    }

    // Within the limits the same kinds of file load.
    bool loaded = false;
    loadFile("rle4-small.bmp", rle4(255, 20, 5000), &loaded);
    EXPECT_TRUE(loaded);
}

// TIFF files reach FreeImage only in the layouts that load (8 bits a sample: grey, grey and alpha,
// palette, RGB, RGBA, CMYK, YCbCr; 4-bit palettes); a file whose samples per pixel, bits per sample or
// sample format was changed is refused by its header with a report.
TEST_F(DxFreeImageTest, TiffLayoutsAreCheckedBeforeFreeImageReadsThem)
{
    const Bytes grey = savedByFreeImage(FIF_TIFF, TIFF_NONE, 4, 4, 8, [](FIBITMAP* dib) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        for (unsigned y = 0; y < 4; ++y) std::memset(FreeImage_GetScanLine(dib, y), 60 + int(y), 4);
    });
    ASSERT_FALSE(grey.empty());
    bool loaded = false;
    kaSmartPointer<kaImage> image = loadFile("grey.tif", grey, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, image->getPixelFormat());
    EXPECT_EQ((Bytes{60, 60, 60, 60}), Bytes(image->getData(), image->getData() + 4));

    const Bytes rgba = savedByFreeImage(FIF_TIFF, TIFF_NONE, 2, 2, 32, [](FIBITMAP* dib) {
        for (unsigned y = 0; y < 2; ++y) {
            BYTE* line = FreeImage_GetScanLine(dib, y);
            for (unsigned i = 0; i < 8; ++i) line[i] = BYTE(10 * y + i);
        }
    });
    ASSERT_FALSE(rgba.empty());
    image = loadFile("rgba.tif", rgba, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7}), Bytes(image->getData(), image->getData() + 8));

    struct Case {
        const char* name;
        unsigned int tag, type, value;
    };
    const Case cases[] = {
        {"32 samples per pixel", 277, 3, 32}, {"5 samples per pixel", 277, 3, 5},    {"16 bits per sample", 258, 3, 16},
        {"1 bit per sample", 258, 3, 1},      {"floating-point samples", 339, 3, 3}, {"Lab colours", 262, 3, 8},
        {"an unread compression", 259, 3, 2}, {"planar configuration 3", 284, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = grey;
        setTiffTag(damaged, c.tag, c.type, c.value, 296); // in place of the resolution unit when missing
        kaReportCapture reports;
        loaded = true;
        image = loadFile("damaged.tif", damaged, &loaded);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(nullptr, image->getData());
        EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR)) << reports.getLastText();
        EXPECT_EQ(1, reports.countContaining("TIFF file <damaged.tif>")) << reports.getLastText();
    }
}

} // namespace
} // namespace Gfx
} // namespace Vesk
