// Wii textures: level sizes, the tiled upload of every kind of format, conversions, mip levels, lookup
// tables, sources and the texture-memory statistic.
#include "WiiTextureFixture.h"

#include <kaTestSupport.h>

#include <gtest/gtest.h>

using namespace Vesk;
using namespace Vesk::Gfx;
using WiiTest::Bytes;
using WiiTest::hexBytes;

namespace {

class WiiTextureUploadTest : public WiiTest::WiiTextureTest {};

Bytes slice(const uint8_t* bytes, size_t from, size_t n)
{
    return Bytes(bytes + from, bytes + from + n);
}

TEST_F(WiiTextureUploadTest, LevelsTakeWholeTilesOfTheirHardwareFormat)
{
    // 256 x 64 RGBA 8888 with generated mip levels: 6 levels below level 0, down to 4 x 1, which takes one
    // 4 x 4 tile of 4 bytes a texel (64 bytes). 65536 + 16384 + 4096 + 1024 + 256 + 8x4x4 + 64 = 87488.
    const int handle =
        context()->createTexture(256, 64, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                 KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(6u, record(handle)->_mipCount);
    EXPECT_EQ(87488u, Wii::getTextureSize(*record(handle)));

    struct Case {
        uint32_t hardware;
        int width, height;
        unsigned int bytes;
    } cases[] = {
        {14, 1, 1, 32},  // compressed: 2 x 2 blocks of 8 bytes at least
        {14, 12, 4, 64}, // 16 x 8 texels in blocks: 4 x 2 x 8
        {1, 9, 4, 64},   // 8-bit, 8 x 4 tiles: 16 x 4
        {8, 8, 8, 32},   // 4-bit, 8 x 8 tiles
        {3, 5, 5, 128},  // 16-bit, 4 x 4 tiles: 8 x 8 x 2
        {6, 4, 1, 64},   // 32-bit
        {9, 1, 1, 32},   // 8-bit palette
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, Wii::getLevelSize(c.hardware, c.width, c.height)) << c.hardware << " " << c.width;

    // Formats without a level size are reported and sized 0.
    kaReportCapture reports;
    for (uint32_t code : {10u, 17u, 19u, 22u}) EXPECT_EQ(0u, Wii::getLevelSize(code, 8, 8)) << code;
    EXPECT_EQ(4, reports.countContaining("unsupported texture format"));
}

TEST_F(WiiTextureUploadTest, EveryFormatUploadsInTheTiledLayoutOfItsHardwareFormat)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        uint32_t hardware;
        int bits, width, height;
        bool palette;
    } cases[] = {
        {KA_GFX_TEXTURE_FORMAT_L_8, 1, 8, 16, 8, false},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, 2, 8, 8, 8, false},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, 3, 16, 8, 8, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 16, 8, 16, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 6, 32, 8, 8, false},
        {KA_GFX_TEXTURE_FORMAT_A_8, 9, 8, 8, 4, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_332_8, 9, 8, 16, 4, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, 9, 8, 8, 8, false},
        {KA_GFX_TEXTURE_FORMAT_X_8, 9, 8, 16, 4, true},
        {KA_GFX_TEXTURE_FORMAT_X_4, 8, 4, 16, 16, true},
    };
    kaReportCapture reports;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::vector<uint8_t> texels = pattern(static_cast<size_t>(c.width) * c.height * c.bits / 8, c.bits);
        kaSmartPointer<kaImage> image = makeImage(c.format, c.width, c.height, texels);
        kaSmartPointer<kaClut> clut = makeClut(pattern(16 * 4));
        const int handle = context()->createTexture(c.width, c.height, c.format, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        context()->setTextureSource(handle, image);
        if (c.palette) {
            EXPECT_TRUE(context()->setCLUTSource_WII(handle, clut));
        }
        EXPECT_TRUE(context()->loadTexture(handle));
        EXPECT_EQ(c.hardware, record(handle)->_hwFormat);
        ASSERT_NE(nullptr, memory(handle));
        EXPECT_EQ(texels, untile(memory(handle), c.width, c.height, c.bits));
        context()->deleteTexture(handle);
    }
    for (int i = 0; i < reports.count(); ++i) ADD_FAILURE() << reports.getText(i);
}

TEST_F(WiiTextureUploadTest, SmallImagesAsGoldenBytes)
{
    // RGBA 8888, 4 x 4, bytes 00..3F: one tile; texel i is the bytes 4i..4i+3, its high half the bytes
    // 4i+2, 4i+3 (a little-endian word), its low half 4i, 4i+1.
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    kaSmartPointer<kaImage> rgba = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, bytes);
    const int a = context()->createTexture(4, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(a, rgba);
    context()->loadTexture(a);
    EXPECT_EQ(hexBytes("02 03 06 07 0A 0B 0E 0F"), slice(memory(a), 0, 8));
    EXPECT_EQ(hexBytes("3E 3F"), slice(memory(a), 30, 2));
    EXPECT_EQ(hexBytes("00 01 04 05 08 09 0C 0D"), slice(memory(a), 32, 8));

    // RGB 565, 8 x 4, bytes 00..3F (16 a row): two tiles of 4 rows of 8 bytes.
    kaSmartPointer<kaImage> rgb = makeImage(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 8, 4, bytes);
    const int b = context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(b, rgb);
    context()->loadTexture(b);
    EXPECT_EQ(
        hexBytes("00 01 02 03 04 05 06 07 10 11 12 13 14 15 16 17 20 21 22 23 24 25 26 27 30 31 32 33 34 35 36 37"
                 "08 09 0A 0B 0C 0D 0E 0F 18 19 1A 1B 1C 1D 1E 1F 28 29 2A 2B 2C 2D 2E 2F 38 39 3A 3B 3C 3D 3E 3F"),
        slice(memory(b), 0, 64));

    // DXT1, 16 x 8: blocks 0-3 on the first row, 4-7 on the second, regrouped in 2 x 2 groups.
    std::vector<uint8_t> blocks(64);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i / 8 * 0x11);
    kaSmartPointer<kaImage> dxt = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 16, 8, std::vector<uint8_t>());
    dxt->setCompressed(true);
    ASSERT_GE(dxt->getImageSize(), 64);
    std::memcpy(dxt->getData(), blocks.data(), 64);
    const int c = context()->createTexture(16, 8, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(c, dxt);
    context()->loadTexture(c);
    EXPECT_EQ(14u, record(c)->_hwFormat);
    Bytes firstBytes;
    for (int block = 0; block < 8; ++block) firstBytes.push_back(memory(c)[block * 8]);
    EXPECT_EQ(hexBytes("00 11 44 55 22 33 66 77"), firstBytes);
}

TEST_F(WiiTextureUploadTest, AFormatTheWiiLacksIsConvertedOnceWithANotice)
{
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 8, 4, pattern(8 * 4 * 3));
    kaSmartPointer<kaImage> expected = makeImage(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 8, 4, pattern(8 * 4 * 3));
    ASSERT_TRUE(expected->convert(KA_GFX_TEXTURE_FORMAT_RGB_565_16));
    kaReportCapture reports;
    const int handle =
        context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(handle, image);
    context()->loadTexture(handle);
    EXPECT_EQ(4u, record(handle)->_hwFormat);
    EXPECT_EQ(1, reports.countContaining("(G001)"));
    std::vector<uint8_t> rows;
    for (int y = 0; y < 4; ++y)
        rows.insert(rows.end(), expected->getData() + y * expected->getBytesPerRow(),
                    expected->getData() + y * expected->getBytesPerRow() + 16);
    EXPECT_EQ(rows, untile(memory(handle), 8, 4, 16));
    // The source image keeps its format.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_888_24, image->getPixelFormat());
}

TEST_F(WiiTextureUploadTest, ALargerLevel0ImageIsScaledInPlaceOnce)
{
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 128, 128, pattern(128 * 128 * 4));
    kaReportCapture reports;
    const int handle =
        context()->createTexture(64, 64, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(handle, image);
    EXPECT_EQ(1, reports.countContaining("(G002)"));
    EXPECT_EQ(64, image->getWidth());
    EXPECT_EQ(64, image->getHeight());
    EXPECT_EQ(image.getRaw(), context()->getTextureImage(handle));
    context()->loadTexture(handle);
    EXPECT_EQ(1, reports.countContaining("(G002)"));
    EXPECT_EQ(16384u, record(handle)->_internalDataSize);
}

TEST_F(WiiTextureUploadTest, GeneratedMipLevelsFollowLevel0)
{
    // A uniform 8 x 8 image: every generated level holds the same texel. Levels at 0 (256 bytes), 256
    // (4 x 4: 64), 320 (2 x 2 in one tile: 64) and 384 (1 x 1); levels smaller than a tile are copied as
    // they are.
    std::vector<uint8_t> texels;
    for (int i = 0; i < 64; ++i) texels.insert(texels.end(), {0x12, 0x34, 0x56, 0x78});
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, texels);
    const int handle = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE,
                                                KA_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 0);
    EXPECT_EQ(3u, record(handle)->_mipCount);
    context()->setTextureSource(handle, image);
    context()->loadTexture(handle);
    EXPECT_EQ(448u, record(handle)->_internalDataSize);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 64), untile(memory(handle) + 256, 4, 4, 32));
    EXPECT_EQ(hexBytes("12 34 56 78 12 34 56 78"), slice(memory(handle), 320, 8));
    EXPECT_EQ(hexBytes("12 34 56 78"), slice(memory(handle), 384, 4));
    EXPECT_EQ(0u, record(handle)->_flags);
}

TEST_F(WiiTextureUploadTest, PalettesBecomeLookupTablesMostSignificantByteFirst)
{
    // Entries red, green, blue, alpha: an opaque one (alpha >> 5 = 7) as 0x8000 | RGB555, a translucent
    // one as A3 RGB444. 12 34 56 FF: 0x8000 | 2 << 10 | 6 << 5 | 10 = 88 CA; F0 80 10 40: 2 << 12 |
    // F << 8 | 8 << 4 | 1 = 2F 81. A swapped channel or byte order would show.
    kaSmartPointer<kaClut> clut = makeClut({0x12, 0x34, 0x56, 0xFF, 0xF0, 0x80, 0x10, 0x40});
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_X_8, 8, 4, std::vector<uint8_t>(32, 1));
    image->setClut(clut);
    const int handle = context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(handle, image);
    context()->loadTexture(handle);
    ASSERT_NE(nullptr, record(handle)->_pTlutData);
    EXPECT_EQ(clut.getRaw(), record(handle)->_pClut);
    EXPECT_EQ(hexBytes("88 CA 2F 81"), slice(reinterpret_cast<const uint8_t*>(record(handle)->_pTlutData), 0, 4));

    // A changed palette is converted again at the next bind.
    clut->getData()[4] = 0x00;
    clut->setClutDirty(true);
    context()->setTexture(handle, 0);
    EXPECT_EQ(hexBytes("88 CA 20 81"), slice(reinterpret_cast<const uint8_t*>(record(handle)->_pTlutData), 0, 4));
    EXPECT_FALSE(clut->getClutDirty());
}

TEST_F(WiiTextureUploadTest, APaletteOutlivesItsDroppedImageAndANarrowOneIsNotRead)
{
    // The image's palette is kept by the texture: dropping the image after the upload leaves it alive.
    Wii::gDiscardOriginalTextureImages = true;
    kaSmartPointer<kaClut> clut = makeClut({0x12, 0x34, 0x56, 0xFF});
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_X_8, 8, 4, std::vector<uint8_t>(32, 0));
    image->setClut(clut);
    const int handle = context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(handle, image);
    context()->loadTexture(handle);
    image = nullptr;
    EXPECT_EQ(nullptr, context()->getTextureImage(handle));
    EXPECT_EQ(2, clut->getRefCount());
    clut->setClutDirty(true);
    context()->setTexture(handle, 0); // reads the palette again
    EXPECT_EQ(hexBytes("88 CA"), slice(reinterpret_cast<const uint8_t*>(record(handle)->_pTlutData), 0, 2));
    context()->deleteTexture(handle);
    EXPECT_EQ(1, clut->getRefCount());

    // A palette of 3-byte entries: reported, and not read four bytes an entry past its data.
    kaSmartPointer<kaClut> narrow;
    narrow.adopt(kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    narrow->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 2, rgb);
    const int other = context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_SOURCE_BUFFER, 0, 0);
    kaReportCapture reports;
    EXPECT_TRUE(context()->setCLUTSource_WII(other, narrow));
    context()->loadTexture(other);
    EXPECT_EQ(1, reports.countContaining("Only 32 bit format for CLUT is supported"));
    EXPECT_EQ(nullptr, record(other)->_pTlutData);
}

TEST_F(WiiTextureUploadTest, TheBuiltInLookupTables)
{
    struct Case {
        int table;
        int index;
        const char* entry;
    } cases[] = {
        {0, 0x12, "12 FF"}, // alpha 0x12 over full intensity
        // 3-3-2 0xB9: red 5 -> 182, green 6 -> 219, blue 1 -> 85: 22 << 11 | 54 << 5 | 10.
        {1, 0xB9, "B6 CA"},
        // 2-2-2-2 0xE4: red 255, green 170, blue 85, alpha 0: translucent, 0 << 12 | F << 8 | A << 4 | 5.
        {2, 0xE4, "0F A5"},
        // 2-2-2-2 0x1B: red 0, green 85, blue 170, alpha 255: opaque, 0x8000 | 0 | 10 << 5 | 21.
        {2, 0x1B, "81 55"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexBytes(c.entry), slice(Wii::getBuiltInTlut(c.table), 2 * c.index, 2)) << c.table << " " << c.index;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(Wii::getBuiltInTlut(1)) % 32);
}

TEST_F(WiiTextureUploadTest, TheMemoryStatisticRisesAndFallsByTheSameAmount)
{
    long long* counter = kaWiiVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TEXTURE_ALLOCATED);
    ASSERT_NE(nullptr, counter);
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        long long bytes; // 32 x 16 texels
    } cases[] = {{KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2048},
                 {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 1536},
                 {KA_GFX_TEXTURE_FORMAT_RGB_DXT1, 256},
                 {KA_GFX_TEXTURE_FORMAT_X_8, 512},
                 {KA_GFX_TEXTURE_FORMAT_X_4, 256}};
    const long long before = *counter;
    for (const Case& c : cases) {
        const int handle = context()->createTexture(32, 16, c.format, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        EXPECT_EQ(before + c.bytes, *counter) << static_cast<int>(c.format);
        context()->deleteTexture(handle);
        EXPECT_EQ(before, *counter) << static_cast<int>(c.format);
    }
}

TEST_F(WiiTextureUploadTest, VideoAndBufferSources)
{
    alignas(32) static uint8_t frame[32 * 32 * 2];
    const int video =
        context()->createTexture(32, 32, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_VIDEO, 0, 0);
    EXPECT_TRUE(context()->setTextureSource(video, static_cast<void*>(frame)));
    EXPECT_TRUE(context()->loadTexture(video));
    EXPECT_EQ(frame, memory(video));

    // A buffer texture: memory of its size, handed out for writing; the bind then loads it again.
    const int buffer =
        context()->createTexture(16, 16, KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_SOURCE_BUFFER, 0, 0);
    context()->loadTexture(buffer);
    void* pixels = context()->getTextureSource_WII(buffer);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(512u, record(buffer)->_internalDataSize);
    EXPECT_EQ(0x8000u, record(buffer)->_flags);

    // A video source on a texture that is not a video texture is refused and changes nothing.
    kaReportCapture reports;
    EXPECT_FALSE(context()->setTextureSource(buffer, static_cast<void*>(frame)));
    EXPECT_EQ(1, reports.countContaining("is not a video texture"));
    EXPECT_EQ(pixels, record(buffer)->_pInternalData);
    context()->deleteTexture(buffer);
    // Deleting the video texture leaves the caller's buffer alone.
    context()->deleteTexture(video);
}

TEST_F(WiiTextureUploadTest, WhatCannotBeUploadedIsRefusedWithAReport)
{
    kaReportCapture reports;
    // A level the texture does not have: refused before the image is touched.
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, pattern(256));
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    const int plain =
        context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(plain, image, 1);
    EXPECT_EQ(1, reports.countContaining("level (1) out of range [0..0]"));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, image->getComponentOrder());
    EXPECT_EQ(nullptr, context()->getTextureImage(plain));

    // A format without a level size: nothing is allocated or tiled.
    kaSmartPointer<kaImage> depth = makeImage(KA_GFX_TEXTURE_FORMAT_Z_16, 8, 8, pattern(128));
    const int z = context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_Z_16, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(z, depth);
    context()->loadTexture(z);
    EXPECT_GE(reports.countContaining("unsupported texture format"), 1);
    EXPECT_EQ(nullptr, record(z)->_pInternalData);

    // An unallocated handle.
    context()->setTextureSource(40, image);
    EXPECT_EQ(1, reports.countContaining("Invalid handle: 0x00000028"));

    // A palette on a texture that reads none.
    kaSmartPointer<kaClut> clut = makeClut(pattern(16));
    EXPECT_FALSE(context()->setCLUTSource_WII(plain, clut));
    EXPECT_EQ(1, reports.countContaining("Texture is not clut format."));

    // A 300 x 200 texture that repeats: both reports, uploaded all the same.
    kaSmartPointer<kaImage> wide = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 300, 200, pattern(300 * 200 * 4));
    const int npot =
        context()->createTexture(300, 200, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(npot, wide);
    context()->loadTexture(npot);
    EXPECT_EQ(1, reports.countContaining("Texture width is non power of 2"));
    EXPECT_EQ(1, reports.countContaining("Texture height is non power of 2"));
    EXPECT_EQ(pattern(300 * 200 * 4), untile(memory(npot), 300, 200, 32));
}

TEST_F(WiiTextureUploadTest, AMipLevelLargerThanItsPlaceIsNotWrittenPastTheTexture)
{
    // 8 x 8 with one mip level: 256 + 64 bytes. A level-1 image of 8 x 8 (it should be 4 x 4) would
    // take 256 bytes at offset 256.
    kaSmartPointer<kaImage> level0 = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, pattern(256));
    kaSmartPointer<kaImage> level1 = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, pattern(256, 3));
    kaSmartPointer<kaImage> right = makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, pattern(64, 5));
    const int handle =
        context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 2);
    context()->setTextureSource(handle, level0);
    context()->setTextureSource(handle, right, 1);
    context()->loadTexture(handle);
    ASSERT_EQ(320u, record(handle)->_internalDataSize);
    EXPECT_EQ(pattern(64, 5), untile(memory(handle) + 256, 4, 4, 32));
    kaReportCapture reports;
    context()->setTextureSource(handle, level1, 1);
    context()->loadTexture(handle);
    EXPECT_EQ(1, reports.countContaining("does not fit the texture's memory"));
    EXPECT_EQ(pattern(64, 5), untile(memory(handle) + 256, 4, 4, 32));
}

TEST_F(WiiTextureUploadTest, DiscardedSourceImagesLeaveTheUploadedTexels)
{
    Wii::gDiscardOriginalTextureImages = true;
    kaSmartPointer<kaImage> image = makeImage(KA_GFX_TEXTURE_FORMAT_L_8, 8, 4, pattern(32));
    const int handle = context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
    context()->setTextureSource(handle, image);
    context()->loadTexture(handle);
    EXPECT_EQ(nullptr, context()->getTextureImage(handle));
    EXPECT_EQ(1, image->getRefCount());
    EXPECT_EQ(pattern(32), untile(memory(handle), 8, 4, 8));
}

} // namespace
