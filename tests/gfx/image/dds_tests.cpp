// The DDS reader: the FourCC and pixel-format table, header handling, flipped rows and blocks, refusals.
#include "ImageFileTestSupport.h"

#include "dxCommon/kaDxImage.h"

#include <kaGfx/kaDdsLoader.h>
#include <kaGfx/kaImageConverter.h>

#include <cstring>

#include <gtest/gtest.h>

namespace Vesk {
namespace Gfx {
namespace {

// Registers the default file types, so image->load hands .dds names to the DDS loader.
class DdsTest : public ImageFileTest {
protected:
    void SetUp() override
    {
        ImageFileTest::SetUp();
        kaImage::useDefaultFileTypes();
    }

    // Returns a null pointer on refusal, so tests can assert on the result directly.
    kaSmartPointer<kaImage> load(const Bytes& file, const char* name = "d.dds")
    {
        addFile(name, file);
        kaSmartPointer<kaImage> image = makeImage();
        if (!image->load(name)) return kaSmartPointer<kaImage>();
        return image;
    }
};

TEST_F(DdsTest, UncompressedLayoutsLoadWithTheFirstFileRowLast)
{
    struct Case {
        const char* name;
        DdsHeader header;
        KA_GFX_TEXTURE_FORMAT format;
        size_t pixelBytes;
    } cases[] = {
        {"A8R8G8B8", ddsHeader(3, 2, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u),
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4},
        {"R8G8B8", ddsHeader(3, 2, 0x40, nullptr, 24, 0xFF0000, 0xFF00, 0xFF), KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3},
        {"R5G6B5", ddsHeader(3, 2, 0x40, nullptr, 16, 0xF800, 0x7E0, 0x1F), KA_GFX_TEXTURE_FORMAT_RGB_565_16, 2},
        {"A1R5G5B5", ddsHeader(3, 2, 0x41, nullptr, 16, 0x7C00, 0x3E0, 0x1F, 0x8000),
         KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2},
        {"A4R4G4B4", ddsHeader(3, 2, 0x41, nullptr, 16, 0xF00, 0xF0, 0xF, 0xF000), KA_GFX_TEXTURE_FORMAT_RGBA_4444_16,
         2},
        {"A8", ddsHeader(3, 2, 0x2, nullptr, 8, 0, 0, 0, 0xFF), KA_GFX_TEXTURE_FORMAT_A_8, 1},
        {"L8", ddsHeader(3, 2, 0x20000, nullptr, 8, 0xFF), KA_GFX_TEXTURE_FORMAT_L_8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is 3 x 2, so a row is 3 pixels.
        const size_t rowBytes = 3 * c.pixelBytes;
        Bytes data;
        // The bytes count up from 1, so a swap of rows shows in the result.
        for (size_t i = 0; i < 2 * rowBytes; ++i) data.push_back(static_cast<uint8_t>(i + 1));
        // Expected memory is the second file row and then the first; for R8G8B8 (9-byte rows) that
        // is bytes 10 to 18 and then 1 to 9.
        Bytes expected(data.begin() + static_cast<long>(rowBytes), data.end());
        expected.insert(expected.end(), data.begin(), data.begin() + static_cast<long>(rowBytes));
        kaReportCapture reports;
        kaSmartPointer<kaImage> image = load(ddsFile(c.header, data));
        ASSERT_TRUE(image);
        EXPECT_EQ(0, reports.count());
        EXPECT_EQ(c.format, image->getPixelFormat());
        EXPECT_FALSE(image->isCompressed());
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, image->getComponentOrder());
        EXPECT_EQ(expected, rowsOf(image, rowBytes));
        // The sum of these three bit counts is checked to be zero for every layout in the table.
        EXPECT_EQ(0u, image->getBitsRed() + image->getBitsAlpha() + image->getBitsLuminance());
        const kaDxImage* dx = kaDxImage::dynamicCast(image.getRaw());
        ASSERT_NE(nullptr, dx);
        // The kaDxImage keeps the header exactly as it was written to the file.
        EXPECT_EQ(0, std::memcmp(dx->getDDSHeader().words, c.header.words, sizeof(c.header.words)));
    }
}

TEST_F(DdsTest, HeaderRulesAndTheFormatTableRefuseWhatDoesNotFit)
{
    const DdsHeader good = ddsHeader(1, 1, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    const Bytes pixel = {1, 2, 3, 4};
    struct Case {
        const char* name;
        DdsHeader header;
        const char* report;
    } cases[] = {
        {"pitch flag", good, "kaDdsLoader::load: Invalid or unsupported header"},
        {"RGB plus another bit", ddsHeader(1, 1, 0x240, nullptr, 24), "kaDdsLoader::load: Unrecognized format"},
        {"DXT2", ddsHeader(4, 4, 0x4, "DXT2"), "kaDdsLoader::load: Unrecognized format"},
        {"DXT4", ddsHeader(4, 4, 0x4, "DXT4"), "kaDdsLoader::load: Unrecognized format"},
        {"V8U8 without a converter", ddsHeader(1, 1, 0x80000, nullptr, 16, 0xFF, 0xFF00, 0), "V8U8"},
    };
    // Case 0 holds a copy of good, so setting flag 0x8 here changes only that case and leaves good
    // as it is.
    cases[0].header.words[1] |= 0x8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        // 64 zero bytes are enough data for every case, so each refusal comes from the header or
        // the format table.
        EXPECT_FALSE(load(ddsFile(c.header, Bytes(64, 0))));
        EXPECT_EQ(1, reports.countContaining(c.report));
    }
    // A header with nothing of the rules (size, flags) is refused too; a byte-swapped one is read.
    DdsHeader bare = good;
    // Size and flags are cleared; the pixel format and the dimensions are left valid.
    bare.words[0] = 0;
    bare.words[1] = 0;
    kaReportCapture reports;
    // This refusal's reports are captured, but their count is not checked.
    EXPECT_FALSE(load(ddsFile(bare, pixel), "bare.dds"));
    kaSmartPointer<kaImage> swapped = load(ddsFile(good, pixel, true), "swapped.dds");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, swapped->getPixelFormat());
    EXPECT_EQ(pixel, rowsOf(swapped, 4));
}

TEST_F(DdsTest, OnlyTheDdsMagicInEitherByteOrderIsRead)
{
    // A good header and pixel behind four other bytes: not a DDS file.
    const DdsHeader good = ddsHeader(1, 1, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    const Bytes pixel = {1, 2, 3, 4};
    // Each differs from "DDS " and from its reversed form " SDD" in at least one byte; "SDD " has
    // its space at the other end.
    const char* const magics[] = {"XDS ", "dds ", "SDD ", "DDS\0", "PNG "};
    for (const char* magic : magics) {
        SCOPED_TRACE(magic);
        Bytes file = ddsFile(good, pixel);
        // Only the magic is replaced; the header and the pixel behind it are the same as in a good
        // file.
        std::memcpy(file.data(), magic, 4);
        kaReportCapture reports;
        EXPECT_FALSE(load(file, "magic.dds"));
        EXPECT_EQ(1, reports.countContaining("kaDdsLoader::load: Invalid or unsupported header"));
    }
    for (bool swapped : {false, true}) {
        kaSmartPointer<kaImage> image = load(ddsFile(good, pixel, swapped), "good.dds");
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel, rowsOf(image, 4));
    }
}

TEST_F(DdsTest, MipMapsAreDiscardedWithAWarning)
{
    // A 2 x 2 L8 image with the mip-count flag set and words[6] = 2.
    DdsHeader h = ddsHeader(2, 2, 0x20000, nullptr, 8, 0xFF);
    h.words[1] |= 0x20000;
    h.words[6] = 2;
    kaReportCapture reports;
    // 4 bytes for the top level and 1 byte for the 1 x 1 level. Only the top level is kept, with
    // its rows swapped.
    kaSmartPointer<kaImage> image = load(ddsFile(h, {1, 2, 3, 4, 9}));
    ASSERT_TRUE(image);
    EXPECT_EQ((Bytes{3, 4, 1, 2}), rowsOf(image, 2));
    EXPECT_EQ(1, reports.countContaining("kaDdsLoader::load image <d.dds> has (2) mipmaps, which will be discarded"));
}

TEST_F(DdsTest, DxtBlocksAreRearrangedBottomFirstAndFlippedInside)
{
    // DXT1, 4 x 8 pixels: two block rows; index bytes 00 55 AA FF become FF AA 55 00.
    const Bytes top = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    // Each DXT1 block is 4 colour bytes followed by 4 index bytes, one per pixel row.
    const Bytes bottom = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes data = top;
    data.insert(data.end(), bottom.begin(), bottom.end());
    kaSmartPointer<kaImage> image = load(ddsFile(ddsHeader(4, 8, 0x4, "DXT1"), data));
    ASSERT_TRUE(image);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, image->getPixelFormat());
    EXPECT_TRUE(image->isCompressed());
    // The bottom block comes first with its colours unchanged and its index bytes 5 to 8 reversed.
    // The top block follows, with 00 55 AA FF reversed.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 8, 7, 6, 5, 0x00, 0xF8, 0x1F, 0x00, 0xFF, 0xAA, 0x55, 0x00}),
              Bytes(image->getData(), image->getData() + 16));

    // DXT5: alpha index rows R0..R3 (12 bits each, lowest first) become R3..R0.
    const unsigned long long rows = 0x111ull | (0x222ull << 12) | (0x333ull << 24) | (0x444ull << 36);
    Bytes block = {9, 10};
    for (int i = 0; i < 6; ++i) block.push_back(static_cast<uint8_t>(rows >> (8 * i)));
    // The colour half: 4 colour bytes, then 4 index bytes that are reversed like DXT1's.
    block.insert(block.end(), {0, 0, 0, 0, 0x00, 0x55, 0xAA, 0xFF});
    image = load(ddsFile(ddsHeader(4, 4, 0x4, "DXT5"), block), "d5.dds");
    ASSERT_TRUE(image);
    // The same four values in reverse row order; the endpoints 9 and 10 stay in place.
    const unsigned long long flipped = 0x444ull | (0x333ull << 12) | (0x222ull << 24) | (0x111ull << 36);
    Bytes expected = {9, 10};
    for (int i = 0; i < 6; ++i) expected.push_back(static_cast<uint8_t>(flipped >> (8 * i)));
    expected.insert(expected.end(), {0, 0, 0, 0, 0xFF, 0xAA, 0x55, 0x00});
    EXPECT_EQ(expected, Bytes(image->getData(), image->getData() + 16));
}

} // namespace
} // namespace Gfx
} // namespace Vesk
