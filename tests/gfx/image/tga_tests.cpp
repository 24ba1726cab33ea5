// The TGA reader and writer: every image type, run-length packets, both origins, 16-bit alpha bits,
// colour maps, the writer's header and round trips.
#include "ImageFileTestSupport.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImageConverter.h>
#include <kaGfx/kaTgaLoader.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace Vesk {
namespace Gfx {
namespace {

// Fixture that registers the default file types before each test and loads images through kaImage
// by file name, so each test goes from raw TGA bytes to a decoded image in one call.
class TgaTest : public ImageFileTest {
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        // Runs after the base SetUp so that the image load and save calls in these tests have file
        // types to choose from.
        kaImage::useDefaultFileTypes();
    }

    kaSmartPointer<kaImage> load(const Bytes& file, const char* name = "t.tga")
    {
        addFile(name, file);
        kaSmartPointer<kaImage> image = makeImage();
        // A failed load returns an empty pointer rather than a half-filled image, so callers check
        // it with ASSERT_TRUE before touching pixels.
        if (!image->load(name)) return kaSmartPointer<kaImage>();
        return image;
    }
};

// Raw packets of up to 128 pixels.
Bytes rawPackets(const Bytes& pixels, size_t pixelBytes)
{
    Bytes out;
    const size_t count = pixels.size() / pixelBytes;
    // Splits the pixels into packets of at most 128; for example, 6 pixels of 3 bytes give one
    // header byte 5 followed by all 18 bytes.
    for (size_t i = 0; i < count; i += 128) {
        const size_t n = count - i < 128 ? count - i : 128;
        // Count is stored as n - 1; since n is at most 128, bit 7 stays clear, which marks a raw
        // packet (a set bit 7, as in 0x85 below, marks a repeat).
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), pixels.begin() + static_cast<long>(i * pixelBytes),
                   pixels.begin() + static_cast<long>((i + n) * pixelBytes));
    }
    return out;
}

// Entry i is written blue, green, red as 10i, 10i+1 and 10i+2, so entry 2 reads back in the
// palette as red 22, green 21, blue 20 with alpha 255.
Bytes map24(int entries)
{
    Bytes map;
    for (int i = 0; i < entries; ++i) {
        map.push_back(static_cast<uint8_t>(10 * i));     // blue
        map.push_back(static_cast<uint8_t>(10 * i + 1)); // green
        map.push_back(static_cast<uint8_t>(10 * i + 2)); // red
    }
    return map;
}

// pixelBytes is the size of a pixel in the file and memoryBytes its size once loaded; they differ
// only for 16-bit indices, which load as one byte.
struct TypeCase {
    const char* name;
    uint8_t imageType;
    uint8_t depth;
    KA_GFX_TEXTURE_FORMAT format;
    size_t pixelBytes; // in the file
    size_t memoryBytes;
};

// Every image type and depth with a code, plain and run-length: 3 x 2 pictures (rows not a multiple
// of 4 bytes), bottom row first in the file, so that memory holds the file rows padded.
TEST_F(TgaTest, EveryImageTypeLoadsItsFormatWithFileRowsInMemory)
{
    const TypeCase cases[] = {
        {"8-bit indices", 1, 8, KA_GFX_TEXTURE_FORMAT_X_8, 1, 1},
        {"16-bit indices", 1, 16, KA_GFX_TEXTURE_FORMAT_X_8, 2, 1},
        {"16-bit colour", 2, 16, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2, 2},
        {"15-bit colour", 2, 15, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2, 2},
        {"24-bit colour", 2, 24, KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 3},
        {"32-bit colour", 2, 32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4},
        {"grey", 3, 8, KA_GFX_TEXTURE_FORMAT_L_8, 1, 1},
    };
    for (const TypeCase& c : cases) {
        for (int runLength = 0; runLength < 2; ++runLength) {
            SCOPED_TRACE(std::string(c.name) + (runLength ? " run-length" : ""));
            const bool mapped = c.imageType == 1;
            Bytes pixels;
            Bytes expected;
            for (int p = 0; p < 6; ++p) {
                for (size_t b = 0; b < c.pixelBytes; ++b) {
                    // Gives each byte a distinct value, e.g. pixel 1, byte 2 is 0x22 + 2 = 0x24,
                    // so a misplaced byte shows up in the comparison.
                    uint8_t value = static_cast<uint8_t>(0x11 * (p + 1) + b);
                    // Indexed pixels hold p % 3 in the low byte (an index into the 3-entry map)
                    // and zero in the high byte of 16-bit indices.
                    if (mapped) value = b == 0 ? static_cast<uint8_t>(p % 3) : 0;
                    // Byte 1 is the high byte of a little-endian 16-bit pixel, so masking with
                    // 0x7F clears file bit 15.
                    if (c.format == KA_GFX_TEXTURE_FORMAT_RGBA_5551_16 && b == 1) value &= 0x7F;
                    pixels.push_back(value);
                }
                if (mapped) {
                    expected.push_back(static_cast<uint8_t>(p % 3));
                } else {
                    // The expected memory bytes are the file bytes unchanged, with no component
                    // reordering, matching the DX order checked below.
                    expected.insert(expected.end(), pixels.end() - static_cast<long>(c.pixelBytes), pixels.end());
                    // File bit 15 clear: opaque in memory.
                    if (c.format == KA_GFX_TEXTURE_FORMAT_RGBA_5551_16) expected.back() |= 0x80;
                }
            }
            TgaHeader h;
            // Run-length types are the plain ones plus 8: 1 becomes 9, 2 becomes 10, 3 becomes 11.
            h.imageType = static_cast<uint8_t>(c.imageType + (runLength ? 8 : 0));
            h.depth = c.depth;
            h.width = 3;
            h.height = 2;
            if (mapped) {
                h.mapType = 1;
                h.mapLength = 3;
                h.mapBits = 24;
            }
            kaReportCapture reports;
            kaSmartPointer<kaImage> image = load(tgaFile(h, Bytes(), mapped ? map24(3) : Bytes(),
                                                         runLength ? rawPackets(pixels, c.pixelBytes) : pixels));
            ASSERT_TRUE(image);
            EXPECT_EQ(0, reports.count());
            EXPECT_EQ(c.format, image->getPixelFormat());
            EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
            EXPECT_EQ(3, image->getWidth());
            EXPECT_EQ(2, image->getHeight());
            EXPECT_TRUE(image->getLocalImage());
            // Rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes but the
            // row stride is at least 12.
            EXPECT_EQ(0, image->getBytesPerRow() % 4);
            EXPECT_EQ(expected, rowsOf(image, 3 * c.memoryBytes));
            EXPECT_STREQ("t.tga", image->getName());
            if (mapped) {
                ASSERT_NE(nullptr, image->getClut());
                ASSERT_EQ(3, image->getClut()->getNumEntries());
                const uint8_t* entry = image->getClut()->getEntry(2);
                // Entry 2 of map24 is blue 20, green 21, red 22 in the file; the palette stores it
                // red first with alpha 255 added.
                EXPECT_EQ((Bytes{22, 21, 20, 255}), Bytes(entry, entry + 4));
            } else {
                EXPECT_EQ(nullptr, image->getClut());
            }
        }
    }
}

TEST_F(TgaTest, TopLeftOriginLoadsTheSameMemoryAsBottomLeft)
{
    TgaHeader h;
    h.width = 2;
    h.height = 3;
    const Bytes bottomFirst = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // With 6-byte rows, reversing the whole buffer and then each row gives rows {13..18}, {7..12},
    // {1..6}: the same rows in the opposite vertical order.
    Bytes topFirst(bottomFirst.rbegin(), bottomFirst.rend());
    for (size_t i = 0; i < topFirst.size(); i += 6) {
        // Rows reversed, pixels within a row in their order again.
        std::reverse(topFirst.begin() + static_cast<long>(i), topFirst.begin() + static_cast<long>(i + 6));
    }
    kaSmartPointer<kaImage> bottom = load(tgaFile(h, Bytes(), Bytes(), bottomFirst), "b.tga");
    // Descriptor bit 5 selects a top-left origin, so the reader must flip the rows to reach the
    // same memory as the bottom-left file.
    h.descriptor = 0x20;
    kaSmartPointer<kaImage> top = load(tgaFile(h, Bytes(), Bytes(), topFirst), "t.tga");
    ASSERT_TRUE(bottom && top);
    EXPECT_EQ(bottomFirst, rowsOf(bottom, 6));
    EXPECT_EQ(bottomFirst, rowsOf(top, 6));
}

TEST_F(TgaTest, SixteenBitAlphaBitIsInvertedAndAnOverlayBitNoticedOncePerLoad)
{
    TgaHeader h;
    h.depth = 16;
    h.width = 2;
    h.height = 1;
    kaReportCapture reports;
    // The first pixel (0x001F) has bit 15 clear and loads with 0x80 set; the second (0x83E0) has
    // it set, loads with it cleared, and triggers the overlay report.
    kaSmartPointer<kaImage> image = load(tgaFile(h, Bytes(), Bytes(), {0x1F, 0x00, 0xE0, 0x83}));
    ASSERT_TRUE(image);
    EXPECT_EQ((Bytes{0x1F, 0x80, 0xE0, 0x03}), rowsOf(image, 4));
    EXPECT_EQ(1, reports.countContaining("overlay bit is here 1 for this 16 bit pixel format, unusual"));
}

TEST_F(TgaTest, ColourMapsDecodeSixteenAndThirtyTwoBitEntries)
{
    TgaHeader h;
    h.imageType = 1;
    h.depth = 8;
    h.width = 2;
    h.height = 1;
    h.mapType = 1;
    h.mapLength = 2;
    h.mapBits = 16;
    Bytes map;
    // 0x7FFF holds 31 in every 5-bit channel and expands to 255; 0x0421 holds 1 in each and
    // expands to 8, so 1 expands to 1 << 3. Both entries get alpha 255.
    putLe16(map, 0x7FFF);
    putLe16(map, 0x0421);
    kaSmartPointer<kaImage> image = load(tgaFile(h, Bytes(), map, {0, 1}));
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ((Bytes{255, 255, 255, 255}), Bytes(image->getClut()->getEntry(0), image->getClut()->getEntry(0) + 4));
    EXPECT_EQ((Bytes{8, 8, 8, 255}), Bytes(image->getClut()->getEntry(1), image->getClut()->getEntry(1) + 4));

    h.mapBits = 32;
    kaReportCapture reports;
    // Each 32-bit entry is blue, green, red, alpha in the file, so entry 1, {5,6,7,8}, becomes red
    // 7, green 6, blue 5, alpha 8, and one report notes the alpha.
    image = load(tgaFile(h, Bytes(), {1, 2, 3, 4, 5, 6, 7, 8}, {1, 0}), "t32.tga");
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ((Bytes{7, 6, 5, 8}), Bytes(image->getClut()->getEntry(1), image->getClut()->getEntry(1) + 4));
    EXPECT_EQ(1, reports.countContaining("unusual tga palette with potential alpha channel"));

    // A map that starts at index 2 gives those entries the indices 2 and 3.
    h.mapBits = 24;
    // With mapFirst 2 the palette grows to 2 + 2 = 4 entries; file entry 1 {10,11,12} lands at
    // index 3. Pixel indices are kept as written rather than shifted.
    h.mapFirst = 2;
    image = load(tgaFile(h, Bytes(), map24(2), {3, 2}), "first.tga");
    ASSERT_TRUE(image && image->getClut());
    EXPECT_EQ(4, image->getClut()->getNumEntries());
    EXPECT_EQ((Bytes{12, 11, 10, 255}), Bytes(image->getClut()->getEntry(3), image->getClut()->getEntry(3) + 4));
    EXPECT_EQ((Bytes{3, 2}), rowsOf(image, 2));
}

TEST_F(TgaTest, RunLengthPacketsRepeatAndRunAcrossRows)
{
    TgaHeader h;
    h.imageType = 11;
    h.depth = 8;
    h.width = 4;
    h.height = 3;
    // A run of 6 (crossing the end of the first row), then a raw packet of 6.
    const Bytes packets = {0x85, 9, 0x05, 1, 2, 3, 4, 5, 6};
    kaSmartPointer<kaImage> image = load(tgaFile(h, Bytes(), Bytes(), packets));
    ASSERT_TRUE(image);
    EXPECT_EQ((Bytes{9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6}), rowsOf(image, 4));

    // One loader reading two run-length files in turn gives what fresh loaders give.
    addFile("a.tga", tgaFile(h, Bytes(), Bytes(), packets));
    h.width = 2;
    h.height = 2;
    addFile("b.tga", tgaFile(h, Bytes(), Bytes(), {0x83, 7}));
    // A single loader is reused so that any run still open after a.tga would corrupt b.tga, whose
    // one packet 0x83, 7 must give four 7s.
    kaSmartPointer<kaTgaLoader> loader;
    loader.adopt(kaTgaLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaImage> first = makeImage();
    kaSmartPointer<kaImage> second = makeImage();
    ASSERT_TRUE(loader->load("a.tga", first));
    ASSERT_TRUE(loader->load("b.tga", second));
    EXPECT_EQ(rowsOf(image, 4), rowsOf(first, 4));
    EXPECT_EQ((Bytes{7, 7, 7, 7}), rowsOf(second, 2));
}

TEST_F(TgaTest, TypesAndDepthsWithoutACodeAreRefusedWithoutAReport)
{
    // Pairs of image type and depth with no code: grey at 16 bits, indices at 24, colour at 8,
    // type 0, type 12 and colour at 40 bits.
    const uint8_t pairs[][2] = {{3, 16}, {1, 24}, {2, 8}, {0, 8}, {12, 8}, {2, 40}};
    for (const auto& pair : pairs) {
        TgaHeader h;
        h.imageType = pair[0];
        h.depth = pair[1];
        h.width = 1;
        h.height = 1;
        kaReportCapture reports;
        // Eight zero bytes cover one pixel at any of these depths (40 bits needs 5), so refusal
        // cannot come from short data.
        addFile("x.tga", tgaFile(h, Bytes(), Bytes(), Bytes(8, 0)));
        kaSmartPointer<kaTgaLoader> loader;
        loader.adopt(kaTgaLoader::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        kaSmartPointer<kaImage> image = makeImage();
        EXPECT_FALSE(loader->load("x.tga", image)) << int(pair[0]) << " " << int(pair[1]);
        EXPECT_EQ(0, reports.count());
    }
}

// --- the writer ---

TEST_F(TgaTest, WriterHeaderAndPaddedRowsWrittenWithoutPadding)
{
    TgaHeader h;
    h.width = 3;
    h.height = 2;
    // 18 bytes are 3 x 2 three-byte pixels; in memory each 9-byte row is padded to a multiple of
    // 4, and the writer must drop that padding to reproduce the file.
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    const Bytes file = tgaFile(h, Bytes(), Bytes(), pixels);
    kaSmartPointer<kaImage> image = load(file);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->save("memory", "out.tga"));
    // Read, write: the same file again (the writer's header is this reader's plain header).
    EXPECT_EQ(file, writtenFile("out.tga"));
}

TEST_F(TgaTest, RoundTripsKeepPixelsAndSixteenBitAlpha)
{
    struct Case {
        uint8_t imageType;
        uint8_t depth;
        Bytes pixels;
    } cases[] = {
        {2, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
        {2, 16, {0x1F, 0x00, 0xE0, 0x83, 0x00, 0x7C, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00}},
        {3, 8, {0, 50, 100, 150, 200, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        TgaHeader h;
        h.imageType = c.imageType;
        h.depth = c.depth;
        h.width = 3;
        h.height = 2;
        const Bytes file = tgaFile(h, Bytes(), Bytes(), c.pixels);
        kaSmartPointer<kaImage> image = load(file);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->save("memory", "rt.tga"));
        const Bytes written = writtenFile("rt.tga");
        // Identical bytes show that the bit-15 inversion done on load is undone on save, and that
        // 32-bit and grey pixels pass through unchanged.
        EXPECT_EQ(file, written);
        kaSmartPointer<kaImage> again = load(written, "again.tga");
        ASSERT_TRUE(again);
        EXPECT_EQ(image->getPixelFormat(), again->getPixelFormat());
        // Row width in bytes is 3 * depth / 8: 12 for 32 bits, 6 for 16 and 3 for 8.
        EXPECT_EQ(rowsOf(image, static_cast<size_t>(3 * c.depth / 8)),
                  rowsOf(again, static_cast<size_t>(3 * c.depth / 8)));
    }
}

TEST_F(TgaTest, WriterConvertsOtherFormatsAndRefusesX4)
{
    // RGBA_4444_16 is written as RGBA_5551_16: image type 2, depth 16.
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 1, 1, {0xFF, 0xF0});
    ASSERT_TRUE(image->save("memory", "c.tga"));
    const Bytes written = writtenFile("c.tga");
    // 20 bytes are the 18-byte header plus one 2-byte pixel; bytes 2, 16 and 17 hold the image
    // type, the depth and the descriptor.
    ASSERT_EQ(20u, written.size());
    EXPECT_EQ(2, written[2]);
    EXPECT_EQ(16, written[16]);
    EXPECT_EQ(0, written[17]);

    // Formats without a TGA form go through RGBA_8888_32.
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_128F, 1, 1,
                       Bytes(reinterpret_cast<const uint8_t*>(white), reinterpret_cast<const uint8_t*>(white) + 16));
    ASSERT_TRUE(image->save("memory", "f.tga"));
    const Bytes wide = writtenFile("f.tga");
    // 22 bytes are the header plus one 4-byte pixel; the float white 1.0 becomes 255 in each
    // channel.
    ASSERT_EQ(22u, wide.size());
    EXPECT_EQ(32, wide[16]);
    EXPECT_EQ((Bytes{255, 255, 255, 255}), Bytes(wide.begin() + 18, wide.end()));

    // X_4 images are never written; other extensions are not TGA's.
    image = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 2, 1, {0x10});
    kaReportCapture reports;
    // All three calls must fail; since the image is X_4, none of them can show how the extension
    // alone is matched.
    EXPECT_FALSE(image->save("memory", "x4.tga"));
    EXPECT_FALSE(image->save("memory", "x4.TGA"));
    EXPECT_FALSE(image->save("memory", "x4"));
}

TEST_F(TgaTest, ColourMappedImagesRoundTripWithTheirPaletteOrder)
{
    TgaHeader h;
    h.imageType = 1;
    h.depth = 8;
    h.width = 3;
    h.height = 1;
    h.mapType = 1;
    h.mapLength = 3;
    h.mapBits = 32;
    // A 32-bit map of 3 entries with indices out of order; byte equality on save shows the palette
    // order and its alpha bytes are written back as read.
    const Bytes map = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Bytes file = tgaFile(h, Bytes(), map, {2, 0, 1});
    kaSmartPointer<kaImage> image = load(file);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->save("memory", "pal.tga"));
    EXPECT_EQ(file, writtenFile("pal.tga"));
}

} // namespace
} // namespace Gfx
} // namespace Vesk
