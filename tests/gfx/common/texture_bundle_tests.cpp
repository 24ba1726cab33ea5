// Texture bundles: the writer's bytes for little- and big-endian targets, palette blocks, the
// PlayStation 2 level limit, its reports, and bundles written and read back.
#include "ImageTestSupport.h"

#include "dxCommon/kaDxCommonTextureLoaderTxb.h"

#include <kaGfx/kaTextureLoaderTxb.h>

#include <basken/kaMemoryPool.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {
namespace {

// The bytes of a written bundle, compared as a whole or in slices.
typedef std::vector<uint8_t> Bytes;

class TextureBundleTest : public ImageTest {
protected:
    // The list comes from a pool and is adopted, so the smart pointer takes over its first
    // reference; then the images are appended in order.
    static kaSmartPointer<kaImageList> makeList(std::initializer_list<kaImage*> images)
    {
        kaSmartPointer<kaImageList> list;
        list.adopt(kaImageList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
        for (kaImage* image : images) list->append(image);
        return list;
    }

    // Writes the bundle and hands back its bytes (the block is freed again).
    static Bytes write(const kaImageList& images, KA_GFX_PLATFORM platform,
                       KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_DEFAULT)
    {
        // Bundles are allocated from the temporary pool, and each test checks that the block comes
        // from that pool.
        kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_TEMPORARY);
        void* block = nullptr;
        // Preset to a value other than zero, so a failed write shows that it resets the size to 0.
        unsigned int size = 12345;
        kaTextureLoaderTxb::allocateAndFillTxbBuffer(&block, size, images, usage, platform, pool);
        // A failed write hands back no block and a size of zero; the caller gets an empty vector.
        if (!block) {
            EXPECT_EQ(0u, size);
            return Bytes();
        }
        // The block belongs to the pool that was passed in, and its size is exactly the size that
        // was reported.
        EXPECT_EQ(pool, kaMemory::getMemoryPool(block));
        EXPECT_EQ(size, kaMemory::getBlockSize(block));
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        Bytes copy(bytes, bytes + size);
        // Freed back to the same pool it came from; the returned vector is a copy made beforehand.
        kaMemory::kaFreeToPoolTracked(block, pool, 16, "Gfx");
        return copy;
    }

    // An image of the format whose pixel bytes count up from first (one byte each).
    static kaSmartPointer<kaImage> counting(KA_GFX_TEXTURE_FORMAT format, int width, int height, int first = 0)
    {
        // The component order is set to Direct3D after allocation, and the byte values wrap at 256
        // because of the uint8_t cast.
        kaSmartPointer<kaImage> image = makeImage();
        image->setWidth(width);
        image->setHeight(height);
        image->setPixelFormat(format);
        image->allocateImageMemory();
        image->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
        for (int i = 0; i < image->getImageSize(); ++i) image->getData()[i] = static_cast<uint8_t>(first + i);
        return image;
    }

    static kaSmartPointer<kaClut> palette(unsigned int entries, int first = 1)
    {
        // Four bytes per entry, counting up from first and wrapping at 256, loaded as a 32-bit
        // RGBA palette.
        Bytes values;
        for (unsigned int i = 0; i < 4 * entries; ++i) values.push_back(static_cast<uint8_t>(first + i));
        kaSmartPointer<kaClut> clut = makeClut();
        clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, entries, values.data());
        return clut;
    }

    static Bytes slice(const Bytes& bytes, size_t from, size_t count)
    {
        // Copies count bytes starting at offset from.
        return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
    }
};

TEST_F(TextureBundleTest, OneImageForDirect3DIsHeaderAndPixelsInTheDirect3DOrder)
{
    // Red, green, blue, alpha per pixel in the default order.
    Bytes rgba;
    for (int i = 0; i < 8; ++i) rgba.insert(rgba.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 255});
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 2, rgba);
    kaSmartPointer<kaImageList> list = makeList({image});
    // 64 bytes = a 32-byte header plus 4 × 2 pixels × 4 bytes.
    EXPECT_EQ(64u, kaTextureLoaderTxb::calculateTxbSize(*list));
    const Bytes bytes = write(*list, KA_GFX_PLATFORM_DX);
    ASSERT_EQ(64u, bytes.size());
    const Bytes header = {0x20, 0x42, 0x58, 0x54, 0, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                          0,    0,    0,    0,    4, 0, 2, 0, 1, 0, 0, 0, 0,    0,    0,    0};
    EXPECT_EQ(header, slice(bytes, 0, 32));
    Bytes bgra;
    // The writer swaps red and blue: each pixel (10+i, 20+i, 30+i, 255) is written as (30+i, 20+i,
    // 10+i, 255).
    for (int i = 0; i < 8; ++i) bgra.insert(bgra.end(), {uint8_t(30 + i), uint8_t(20 + i), uint8_t(10 + i), 255});
    EXPECT_EQ(bgra, slice(bytes, 32, 32));
    // The source image is left as it was.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, image->getComponentOrder());
    // 16 is the row length in bytes: 4 pixels × 4 bytes.
    EXPECT_EQ(rgba, packedRows(image, 16));
}

TEST_F(TextureBundleTest, BigEndianTargetsSwapTheHeaderWordsOnlyAndTakeTheirChannelOrder)
{
    Bytes rgba;
    for (int i = 0; i < 8; ++i) rgba.insert(rgba.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 200});
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 2, rgba);
    kaSmartPointer<kaImageList> list = makeList({image});
    Bytes argb;
    for (int i = 0; i < 8; ++i) argb.insert(argb.end(), {200, uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)});
    // Each 4-byte header word is byte-reversed against the Direct3D header above. Each pixel is
    // written with alpha first: (200, 10+i, 20+i, 30+i).
    const Bytes header = {0x54, 0x58, 0x42, 0x20, 0, 0, 0, 0, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF,
                          0,    0,    0,    1,    0, 4, 0, 2, 1, 0, 0, 0, 0,    0,    0,    0};
    for (KA_GFX_PLATFORM platform : {KA_GFX_PLATFORM_WII, KA_GFX_PLATFORM_GAMECUBE}) {
        SCOPED_TRACE(static_cast<int>(platform));
        const Bytes bytes = write(*list, platform, KA_GFX_TEXTURE_USAGE_CUBEMAP);
        ASSERT_EQ(64u, bytes.size());
        EXPECT_EQ(header, slice(bytes, 0, 32));
        EXPECT_EQ(argb, slice(bytes, 32, 32));
    }
    // The other little-endian targets keep the header as Direct3D has it.
    for (KA_GFX_PLATFORM platform : {KA_GFX_PLATFORM_OGL, KA_GFX_PLATFORM_XBOX, KA_GFX_PLATFORM_PSP}) {
        // OpenGL, Xbox and PSP start with the same first byte as the Direct3D header.
        EXPECT_EQ(0x20, write(*list, platform)[0]) << platform;
    }
    for (KA_GFX_PLATFORM platform : {KA_GFX_PLATFORM_XENON, KA_GFX_PLATFORM_PS3}) {
        // Xenon and PS3 start with the first byte of the byte-reversed header.
        EXPECT_EQ(0x54, write(*list, platform)[0]) << platform;
    }
}

TEST_F(TextureBundleTest, PaletteBlockIsThePaletteZeroFilledToTheIndexRange)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        unsigned int entries;
        unsigned int block;
    };
    // The block covers the whole index range: 4-bit indices give 16 × 4 = 64 bytes and 8-bit
    // indices give 256 × 4 = 1024 bytes, whatever the palette's entry count.
    const Case cases[] = {
        {KA_GFX_TEXTURE_FORMAT_X_4, 16, 64},
        {KA_GFX_TEXTURE_FORMAT_X_4, 10, 64},
        {KA_GFX_TEXTURE_FORMAT_X_8, 256, 1024},
        {KA_GFX_TEXTURE_FORMAT_X_8, 3, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // 4 × 4 pixels whose bytes count up from 100.
        kaSmartPointer<kaImage> image = counting(c.format, 4, 4, 100);
        image->setClut(palette(c.entries));
        kaSmartPointer<kaImageList> list = makeList({image});
        EXPECT_EQ(c.block, kaTextureLoaderTxb::calculateTxbClutSize(*image));
        const Bytes bytes = write(*list, KA_GFX_PLATFORM_DX);
        const size_t pixels = static_cast<size_t>(image->getImageSize());
        // The bundle is the 32-byte header, then the palette block, then the pixel bytes.
        ASSERT_EQ(32 + c.block + pixels, bytes.size());
        // Byte 12 of the header holds the palette's format.
        EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, bytes[12]);
        Bytes expected(c.block, 0);
        // The palette's own bytes come first, counting from 1; the rest of the block is zero.
        for (unsigned int i = 0; i < 4 * c.entries; ++i) expected[i] = static_cast<uint8_t>(1 + i);
        EXPECT_EQ(expected, slice(bytes, 32, c.block));
        EXPECT_EQ(slice(Bytes(image->getData(), image->getData() + pixels), 0, pixels),
                  slice(bytes, 32 + c.block, pixels));
    }
    kaSmartPointer<kaImage> plain = counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    // A format without a palette gets no palette block.
    EXPECT_EQ(0u, kaTextureLoaderTxb::calculateTxbClutSize(*plain));
}

TEST_F(TextureBundleTest, APaletteLargerThanTheIndexRangeIsReportedAndCutToTheBlock)
{
    kaSmartPointer<kaImage> image = counting(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4);
    image->setName("big.tga");
    // 300 entries take 1200 bytes, more than the 1024-byte block of 8-bit indices.
    image->setClut(palette(300));
    kaSmartPointer<kaImageList> list = makeList({image});
    kaReportCapture reports;
    EXPECT_EQ(1024u, kaTextureLoaderTxb::calculateTxbClutSize(*image));
    EXPECT_STREQ("Incompatible palette found for image \"big.tga\"", reports.getText(0));
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
    const Bytes bytes = write(*list, KA_GFX_PLATFORM_DX);
    // 32 header bytes + the 1024-byte block + 16 one-byte pixels.
    ASSERT_EQ(32u + 1024u + 16u, bytes.size());
    // Palette byte 1023 holds 1 + 1023 = 1024, which wraps to 0 in a byte.
    EXPECT_EQ(static_cast<uint8_t>(1 + 1023), bytes[32 + 1023]);
    // The pixel bytes count up from 0, so the first pixel byte is also 0.
    EXPECT_EQ(0, bytes[32 + 1024]); // the image follows the block, not the rest of the palette
}

TEST_F(TextureBundleTest, PlayStation2TakesSixLevelsOfATwoDimensionalTexture)
{
    std::vector<kaSmartPointer<kaImage>> levels;
    kaSmartPointer<kaImageList> list = makeList({});
    for (int level = 0; level < 9; ++level) {
        // Nine levels from 256 × 256 down to 1 × 1 (256 >> 8 = 1), one byte per pixel; level l
        // counts up from l.
        levels.push_back(counting(KA_GFX_TEXTURE_FORMAT_A_8, 256 >> level, 256 >> level, level));
        list->append(levels.back());
    }
    // Header plus the first six levels: 32 + 65536 + 16384 + 4096 + 1024 + 256 + 64 = 87392 bytes.
    size_t six = 32;
    for (int level = 0; level < 6; ++level) six += static_cast<size_t>(levels[level]->getImageSize());
    kaReportCapture reports;
    const Bytes limited = write(*list, KA_GFX_PLATFORM_PSX2);
    EXPECT_STREQ("User specified 9 mip levels, but PS2 supports a maximum of 6, so only the first 6 will be used.",
                 reports.getLastText());
    EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(reports.count() - 1));
    ASSERT_EQ(six, limited.size());
    // Byte 24 of the header holds the number of levels written.
    EXPECT_EQ(6, limited[24]);
    // The sixth level is 8 × 8 = 64 bytes counting up from 5, so its last byte is 5 + 63 = 68.
    EXPECT_EQ(5 + 63, limited[six - 1]); // the last byte of the sixth level (8 x 8)

    reports.clear();
    // Cube maps are not cut: all nine levels are written, and so are all nine for Direct3D, with
    // no reports.
    const Bytes cube = write(*list, KA_GFX_PLATFORM_PSX2, KA_GFX_TEXTURE_USAGE_CUBEMAP);
    EXPECT_EQ(9, cube[24]);
    EXPECT_EQ(kaTextureLoaderTxb::calculateTxbSize(*list), cube.size());
    EXPECT_EQ(9, write(*list, KA_GFX_PLATFORM_DX)[24]);
    EXPECT_EQ(0, reports.count());
}

TEST_F(TextureBundleTest, WhatCannotBeWrittenIsReportedAndGivesNoBlock)
{
    kaSmartPointer<kaImageList> empty = makeList({});
    EXPECT_EQ(0u, kaTextureLoaderTxb::calculateTxbSize(*empty));
    kaSmartPointer<kaImage> image = counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    kaSmartPointer<kaImageList> list = makeList({image});
    kaReportCapture reports;
    EXPECT_TRUE(write(*empty, KA_GFX_PLATFORM_DX).empty());
    EXPECT_STREQ("A txb needs at least one image.", reports.getLastText());
    // Platform values 9, 10 and -1 are all rejected with the same report.
    for (int platform : {9, 10, -1}) {
        EXPECT_TRUE(write(*list, static_cast<KA_GFX_PLATFORM>(platform)).empty());
        EXPECT_STREQ("Invalid platform specified.", reports.getLastText());
    }
    unsigned int size = 7;
    // With no address to receive the block, the write is reported and the size is reset to 0.
    kaTextureLoaderTxb::allocateAndFillTxbBuffer(nullptr, size, *list, KA_GFX_TEXTURE_USAGE_DEFAULT, KA_GFX_PLATFORM_DX,
                                                 nullptr);
    EXPECT_STREQ("A valid address must be specified to receive a pointer to the newly allocate txb buffer.",
                 reports.getLastText());
    EXPECT_EQ(0u, size);

    kaSmartPointer<kaMemoryPool> small;
    // The bundle needs 32 + 2 × 2 × 4 = 48 bytes, more than the pool's 16-byte limit.
    small.adopt(kaMemoryPool::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    small->setLimit(16);
    // block starts as a pointer other than null, so the test shows that a failed allocation clears
    // it.
    void* block = &size;
    kaTextureLoaderTxb::allocateAndFillTxbBuffer(&block, size, *list, KA_GFX_TEXTURE_USAGE_DEFAULT, KA_GFX_PLATFORM_DX,
                                                 small);
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0u, size);
    EXPECT_STREQ("No memory for a txb of 48 bytes.", reports.getLastText());
}

TEST_F(TextureBundleTest, ImagesThatDisagreeAreReportedAndStillWritten)
{
    kaSmartPointer<kaImage> first = counting(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4);
    first->setClut(palette(16));
    kaSmartPointer<kaImage> otherPalette = counting(KA_GFX_TEXTURE_FORMAT_X_8, 2, 2);
    otherPalette->setClut(palette(8));
    kaSmartPointer<kaClut> luminance = makeClut();
    luminance->load(KA_GFX_TEXTURE_FORMAT_L_8, 16, nullptr);
    kaSmartPointer<kaImage> otherFormat = counting(KA_GFX_TEXTURE_FORMAT_X_8, 1, 1);
    otherFormat->setClut(luminance);
    kaSmartPointer<kaImage> noPalette = counting(KA_GFX_TEXTURE_FORMAT_A_8, 1, 1);
    kaSmartPointer<kaImageList> list = makeList({first, otherPalette, otherFormat, noPalette});
    kaReportCapture reports;
    const Bytes bytes = write(*list, KA_GFX_PLATFORM_DX);
    // The mismatches are only reported; the write still goes ahead at the size calculateTxbSize
    // gives.
    EXPECT_EQ(kaTextureLoaderTxb::calculateTxbSize(*list), bytes.size());
    // Each text must appear at least once. The images differ in palette size (16 and 8 entries),
    // in palette format (RGBA and L_8) and in image format (X_8 and A_8).
    for (const char* text : {"Inconsistent kaImage formats.",
                             "Inconsistent palettes in the image list specified to be made into a "
                             "single txb. Multiple palettes is not supported by txb, so all images "
                             "must be made to use the same format palette.",
                             "Inconsistent image formats detected.", "Inconsistent clut formats detected.",
                             "Inconsistent clut sizes detected."}) {
        EXPECT_LE(1, reports.countContaining(text)) << text;
    }
    // Header bytes 8 to 11 take the first image's format.
    EXPECT_EQ(Bytes({0, 0, 1, 0}), slice(bytes, 8, 4)); // the first image's format, X_8
}

TEST_F(TextureBundleTest, BundlesReadBackAsTheImagesTheyWereWrittenFrom)
{
    // A non-square chain down to 1 x 1, RGBA in the platform order.
    std::vector<kaSmartPointer<kaImage>> levels = {
        counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 2, 0), counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 1, 64),
        counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1, 80), counting(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, 88)};
    // A palette texture whose levels share one palette; a block-compressed one.
    kaSmartPointer<kaClut> clut = palette(256, 3);
    // Two 8-bit levels that share one 256-entry palette, counting from 3.
    std::vector<kaSmartPointer<kaImage>> indexed = {counting(KA_GFX_TEXTURE_FORMAT_X_8, 8, 8, 0),
                                                    counting(KA_GFX_TEXTURE_FORMAT_X_8, 4, 4, 64)};
    for (auto& image : indexed) image->setClut(clut);
    // Two DXT5 levels, 8 × 8 and 4 × 4.
    std::vector<kaSmartPointer<kaImage>> dxt = {counting(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 8, 8, 0),
                                                counting(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 4, 4, 9)};
    // Each chain is written for Direct3D, read back and compared image by image.
    for (const auto* chain : {&levels, &indexed, &dxt}) {
        kaSmartPointer<kaImageList> list = makeList({});
        for (const auto& image : *chain) list->append(image);
        SCOPED_TRACE((*chain)[0]->getPixelFormat());
        const Bytes bytes = write(*list, KA_GFX_PLATFORM_DX);
        kaSmartPointer<kaImageList> read;
        KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_INVALID;
        kaReportCapture reports;
        // readTxb rebuilds the image list and the usage from the bytes; usage starts as invalid,
        // so the check below shows that it was set.
        ASSERT_TRUE(kaDxCommonTextureLoaderTxb::readTxb(bytes.data(), bytes.size(), "chain.txb", read, usage));
        EXPECT_EQ(0, reports.count());
        EXPECT_EQ(KA_GFX_TEXTURE_USAGE_DEFAULT, usage);
        ASSERT_EQ(static_cast<int>(chain->size()), read->getCount());
        for (size_t i = 0; i < chain->size(); ++i) {
            const kaImage* original = (*chain)[i];
            const kaImage* copy = read->get(static_cast<int>(i));
            EXPECT_EQ(original->getPixelFormat(), copy->getPixelFormat()) << i;
            EXPECT_EQ(original->getWidth(), copy->getWidth()) << i;
            EXPECT_EQ(original->getHeight(), copy->getHeight()) << i;
            // Images that are read back are always in the Direct3D order, matching the order the
            // writer stored.
            EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, copy->getComponentOrder()) << i;
            ASSERT_EQ(original->getImageSize(), copy->getImageSize()) << i;
            EXPECT_EQ(0, std::memcmp(original->getData(), copy->getData(), static_cast<size_t>(copy->getImageSize())))
                << i;
            if (original->getClut()) {
                ASSERT_NE(nullptr, copy->getClut());
                // On reading, every level gets the same palette object as level 0, not a copy of
                // its own.
                EXPECT_EQ(read->get(0)->getClut(), copy->getClut()) << "one palette for every level";
                EXPECT_EQ(original->getClut()->getSize(), copy->getClut()->getSize());
                EXPECT_EQ(0,
                          std::memcmp(original->getClut()->getData(), copy->getClut()->getData(),
                                      static_cast<size_t>(copy->getClut()->getSize())));
            }
        }
    }
}

} // namespace
} // namespace Gfx
} // namespace Vesk
