// kaImage's operations: copies onto itself, sub-images and regions, flips, quarter turns, scaling,
// halving, component extraction and setting, histograms and the Z-order block copies.
#include "ImageTestSupport.h"

#include <hollin/kaIntHistogram.h>

#include <cmath>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture with helpers that build grey and palette images and read pixels back without row
// padding.
class ImageOperationTest : public ImageTest {
protected:
    // An image of one byte per pixel (L_8) from packed rows.
    static kaSmartPointer<kaImage> grey(int width, int height, const std::vector<uint8_t>& rows)
    {
        return makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, width, height, rows);
    }

    // Copies width × bytesPerPixel bytes from each row, dropping any padding after them.
    // bytesPerRow can be larger, for example 8 for the 5-pixel A_8 image in the component test.
    static std::vector<uint8_t> pixelsOf(const kaImage* image, int bytesPerPixel)
    {
        return packedRows(image, static_cast<size_t>(image->getWidth() * bytesPerPixel));
    }

    // Entries are read as RGBA_8888_32 groups of four bytes, so 8 bytes make a two-entry palette.
    static kaSmartPointer<kaClut> palette(std::initializer_list<uint8_t> entries)
    {
        std::vector<uint8_t> bytes(entries);
        kaSmartPointer<kaClut> clut = makeClut();
        clut->loadBuffer(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, static_cast<unsigned int>(bytes.size() / 4), bytes.data());
        return clut;
    }
};

} // namespace

// copy(image, true) onto itself with borrowed pixels (from setData) makes a private buffer holding
// the same values and marks the image as local. A second call on an image that already owns its
// pixels keeps the same buffer.
TEST_F(ImageOperationTest, DeepCopyOntoItselfTakesPrivatePixelsOnlyWhenBorrowed)
{
    uint8_t foreign[4] = {1, 2, 3, 4};
    kaSmartPointer<kaImage> image = makeImage();
    image->setWidth(4);
    image->setHeight(1);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
    image->setData(foreign, 4);
    EXPECT_TRUE(image->copy(image, true));
    EXPECT_NE(foreign, image->getData());
    EXPECT_TRUE(image->getLocalImage());
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4}), pixelsOf(image, 1));
    unsigned char* own = image->getData();
    EXPECT_TRUE(image->copy(image, true));
    EXPECT_EQ(own, image->getData());
}

TEST_F(ImageOperationTest, SubImagesCutRectanglesOfEveryPixelSize)
{
    // The rows hold 0..3, 10..13 and 20..23. The 2x2 rectangle at (1, 1) is therefore 11 12 / 21
    // 22, and the cut owns its pixels.
    kaSmartPointer<kaImage> source = grey(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
    kaSmartPointer<kaImage> cut = makeImage();
    cut->copySubImage(source, 1, 1, 2, 2);
    EXPECT_EQ(2, cut->getWidth());
    EXPECT_EQ(2, cut->getHeight());
    EXPECT_TRUE(cut->getLocalImage());
    EXPECT_EQ(std::vector<uint8_t>({11, 12, 21, 22}), pixelsOf(cut, 1));

    // A rectangle as large as the source reproduces it exactly, so an offset plus a size equal to
    // the source's size is accepted.
    cut->copySubImage(source, 0, 0, 4, 3);
    EXPECT_EQ(pixelsOf(source, 1), pixelsOf(cut, 1));

    // Float pixels move as 16 bytes.
    const std::vector<uint8_t> floats = floatBytes({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    kaSmartPointer<kaImage> wide = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_128F, 2, 1, floats);
    // Pixel 1 of an RGBA_128F row starts at byte 16, and the cut takes over the source's pixel
    // format.
    cut->copySubImage(wide, 1, 0, 1, 1);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_128F, cut->getPixelFormat());
    EXPECT_EQ(std::vector<uint8_t>(floats.begin() + 16, floats.end()), pixelsOf(cut, 16));
}

TEST_F(ImageOperationTest, SubImagesOfFourBitIndicesAreCutUnpackedAndRepacked)
{
    // Five indices a row: 1 2 3 4 5 / 6 7 8 9 10 (low nibble first).
    kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_X_4, 5, 2, {0x21, 0x43, 0x05, 0x76, 0x98, 0x0A});
    kaSmartPointer<kaClut> clut = palette({1, 2, 3, 4, 5, 6, 7, 8});
    source->setClut(clut);
    kaSmartPointer<kaImage> cut = makeImage();
    // X_4 rows are padded to whole bytes, so 5 indices take 3 bytes. Columns 1..3 hold 2 3 4 and 7
    // 8 9, which are repacked low nibble first as 0x32 0x04 and 0x87 0x09.
    cut->copySubImage(source, 1, 0, 3, 2);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_4, cut->getPixelFormat());
    EXPECT_EQ(3, cut->getWidth());
    EXPECT_EQ(std::vector<uint8_t>({0x32, 0x04, 0x87, 0x09}), packedRows(cut, 2));
    ASSERT_NE(nullptr, cut->getClut());
    // The cut gets its own palette with the source's two entries rather than sharing the source's
    // object.
    EXPECT_NE(clut.getRaw(), cut->getClut());
    EXPECT_EQ(2, cut->getClut()->getNumEntries());
}

TEST_F(ImageOperationTest, SubImagesRefuseRectanglesOutsideTheSource)
{
    kaSmartPointer<kaImage> source = grey(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    kaSmartPointer<kaImage> cut = grey(1, 1, {99});
    struct Case {
        int offX, offY, width, height;
        const char* report;
    } const cases[] = {
        {-1, 0, 2, 1, "offX(=-1) + width (2)should be <=  _px (4) and offY(=0) + height (1)  should be <=  _py(2)"},
        {0, -2, 1, 1, "offX(=0) + width (1)should be <=  _px (4) and offY(=-2) + height (1)  should be <=  _py(2)"},
        {3, 0, 2, 1, "offX(=3) + width (2)should be <=  _px (4) and offY(=0) + height (1)  should be <=  _py(2)"},
        {1, 1, -1, 1, "width (-1) and height (1) has to be greater than 0"},
    };
    // Each bad rectangle gives one report, either listing both offset sums against the source size
    // (for example 3 + 2 > 4) or naming a non-positive width. The target keeps its 1x1 pixel 99.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        kaTestResetProcessState();
        kaReportCapture reports;
        cut->copySubImage(source, c.offX, c.offY, c.width, c.height);
        EXPECT_EQ(1, reports.countContaining(c.report));
        EXPECT_EQ(1, cut->getWidth());
        EXPECT_EQ(99, cut->getData()[0]);
    }
    kaReportCapture reports;
    // Cutting from itself is refused with a report naming the self reference, and the source is
    // left as it was.
    source->copySubImage(source, 0, 0, 1, 1);
    EXPECT_EQ(1, reports.countContaining(") == this ("));
    EXPECT_EQ(4, source->getWidth());
}

TEST_F(ImageOperationTest, SubRegionsPasteConvertedPixelsAndKeepTheRest)
{
    // Direct3D images: RGBA as B, G, R, A and RGB as B, G, R.
    const uint8_t rgba[] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6};
    kaSmartPointer<kaImage> target = makeImage();
    target->loadBuffer(const_cast<uint8_t*>(rgba), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 2);
    const uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 0, 0};
    kaSmartPointer<kaImage> paste = makeImage();
    paste->loadBuffer(const_cast<uint8_t*>(rgb), KA_GFX_TEXTURE_FORMAT_RGB_888_24, 2, 1);
    // The RGB source is converted to the target's format while pasting. At (1, 1) its two pixels
    // become bytes 16..23 in B, G, R order with alpha 255, and all other pixels keep their values.
    EXPECT_TRUE(target->setSubRegion(paste, 1, 1));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, target->getPixelFormat());
    EXPECT_EQ(std::vector<uint8_t>({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 10, 20, 30, 255, 40, 50, 60, 255}),
              pixelsOf(target, 4));

    // An image over foreign pixels gets its own result; the foreign pixels stay as they were.
    uint8_t foreign[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    kaSmartPointer<kaImage> borrowed = makeImage();
    borrowed->setWidth(4);
    borrowed->setHeight(2);
    borrowed->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
    borrowed->setData(foreign, 8);
    borrowed->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    kaSmartPointer<kaImage> dot = makeImage();
    const uint8_t nine[] = {9, 0, 0, 0};
    dot->loadBuffer(const_cast<uint8_t*>(nine), KA_GFX_TEXTURE_FORMAT_L_8, 1, 1);
    // Pasting into borrowed pixels writes to a new private buffer. The single pixel at (3, 1)
    // lands at index 7 of the 4x2 image.
    EXPECT_TRUE(borrowed->setSubRegion(dot, 3, 1));
    EXPECT_EQ(std::vector<uint8_t>(8, 7), std::vector<uint8_t>(foreign, foreign + 8));
    EXPECT_NE(foreign, borrowed->getData());
    EXPECT_EQ(std::vector<uint8_t>({7, 7, 7, 7, 7, 7, 7, 9}), pixelsOf(borrowed, 1));

    kaReportCapture reports;
    // A negative offset is reported. Pasting 2 pixels at x 2 into a 3-wide target overruns, so it
    // fails and byte 16 still holds 10.
    EXPECT_FALSE(target->setSubRegion(dot, -1, 0));
    EXPECT_EQ(1, reports.countContaining("offX(=-1) + src->_px (1)should be <=  _px (3)"));
    EXPECT_FALSE(target->setSubRegion(paste, 2, 0));
    EXPECT_EQ(10, target->getData()[16]);
}

TEST_F(ImageOperationTest, FlipsMirrorRowsAndPixelsOfEveryPixelSize)
{
    kaSmartPointer<kaImage> image = grey(2, 3, {1, 2, 3, 4, 5, 6});
    // flipV reverses the order of the rows and flipH reverses the pixels within each row; a 1x1
    // image is unchanged by both.
    image->flipV();
    EXPECT_EQ(std::vector<uint8_t>({5, 6, 3, 4, 1, 2}), pixelsOf(image, 1));
    image->flipH();
    EXPECT_EQ(std::vector<uint8_t>({6, 5, 4, 3, 2, 1}), pixelsOf(image, 1));
    kaSmartPointer<kaImage> one = grey(1, 1, {42});
    one->flipV();
    one->flipH();
    EXPECT_EQ(42, one->getData()[0]);

    // A 16-byte float pixel is mirrored whole.
    const std::vector<uint8_t> floats = floatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    kaSmartPointer<kaImage> wide = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_128F, 3, 1, floats);
    kaSmartPointer<kaImage> mirrored = makeImage();
    // Given a source, flipH writes the mirror image into the receiver and leaves the source
    // untouched; each 16-byte float pixel moves whole.
    mirrored->flipH(wide);
    EXPECT_EQ(floatBytes({9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}), pixelsOf(mirrored, 16));
    EXPECT_EQ(floats, pixelsOf(wide, 16));

    // Packed 16-bit pixels go through their unpacked rows and stay packed.
    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 3, 1, le16({0xF800, 0x07E0, 0x001F}));
    packed->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    // The 565 words are reversed as whole pixels, and the format stays RGB_565_16.
    packed->flipH();
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_565_16, packed->getPixelFormat());
    EXPECT_EQ(le16({0x001F, 0x07E0, 0xF800}), pixelsOf(packed, 2));
}

TEST_F(ImageOperationTest, QuarterTurns)
{
    // 2 wide, 3 high:  1 2 / 3 4 / 5 6
    struct Case {
        float degrees;
        int width, height;
        std::vector<uint8_t> pixels;
    } const cases[] = {
        {90.0f, 3, 2, {5, 3, 1, 6, 4, 2}},   {-270.0f, 3, 2, {5, 3, 1, 6, 4, 2}}, {180.0f, 2, 3, {6, 5, 4, 3, 2, 1}},
        {-180.0f, 2, 3, {6, 5, 4, 3, 2, 1}}, {270.0f, 3, 2, {2, 4, 6, 1, 3, 5}},  {-90.0f, 3, 2, {2, 4, 6, 1, 3, 5}},
        {0.0f, 2, 3, {1, 2, 3, 4, 5, 6}},    {360.0f, 2, 3, {1, 2, 3, 4, 5, 6}},
    };
    // Turning in place with no source: positive angles turn clockwise, so 90 makes the first row
    // of the 3x2 result the first column read upward, 5 3 1. -270 equals 90, 270 equals -90, 0 and
    // 360 change nothing, and none of them reports.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        kaSmartPointer<kaImage> image = grey(2, 3, {1, 2, 3, 4, 5, 6});
        kaReportCapture reports;
        image->rotate(nullptr, c.degrees);
        EXPECT_EQ(0, reports.count());
        EXPECT_EQ(c.width, image->getWidth());
        EXPECT_EQ(c.height, image->getHeight());
        EXPECT_EQ(c.pixels, pixelsOf(image, 1));
    }

    kaSmartPointer<kaImage> source = grey(2, 3, {1, 2, 3, 4, 5, 6});
    kaSmartPointer<kaImage> turned = makeImage();
    kaReportCapture reports;
    // 45 is not a quarter turn, so it is reported and the receiver gets an unturned copy of the
    // source in its own buffer.
    turned->rotate(source, 45.0f);
    EXPECT_STREQ("rotation (45) has to be a multiple of 90.0f", reports.getLastText());
    EXPECT_NE(source->getData(), turned->getData());
    EXPECT_EQ(pixelsOf(source, 1), pixelsOf(turned, 1));
    reports.clear();
    // 400 fails two checks, the range check first and then the multiple-of-90 rule, and the
    // receiver still gets a copy.
    turned->rotate(source, 400.0f);
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("degree (400) should be <= 360.0 and >= -360.0", reports.getText(0));
    EXPECT_STREQ("rotation (400) has to be a multiple of 90.0f", reports.getText(1));
    EXPECT_EQ(pixelsOf(source, 1), pixelsOf(turned, 1));
}

TEST_F(ImageOperationTest, TurnsOfPackedAndPaletteImages)
{
    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 2, 1, le16({0xF800, 0x001F}));
    packed->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    // Turning the 2x1 565 image gives a 1x2 image. The first pixel is at offset 0 and the second
    // is one row stride below it.
    packed->rotate(nullptr, 90.0f);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_565_16, packed->getPixelFormat());
    EXPECT_EQ(1, packed->getWidth());
    EXPECT_EQ(2, packed->getHeight());
    EXPECT_EQ(0xF800, read16(packed->getData()));
    EXPECT_EQ(0x001F, read16(packed->getData() + packed->getBytesPerRow()));

    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 2, 1, {0, 1});
    kaSmartPointer<kaClut> clut = palette({9, 9, 9, 9, 8, 8, 8, 8});
    indices->setClut(clut);
    kaSmartPointer<kaImage> turned = makeImage();
    // An index image turned into another receiver gives reversed indices and a palette copy of its
    // own. Turned in place, it keeps its palette object.
    turned->rotate(indices, 180.0f);
    EXPECT_EQ(std::vector<uint8_t>({1, 0}), pixelsOf(turned, 1));
    ASSERT_NE(nullptr, turned->getClut());
    EXPECT_NE(clut.getRaw(), turned->getClut());
    indices->rotate(nullptr, 180.0f);
    EXPECT_EQ(clut.getRaw(), indices->getClut());
}

TEST_F(ImageOperationTest, ScalingTakesTheNearestColumns)
{
    struct Case {
        int from, to;
        std::vector<uint8_t> pixels;
    } const cases[] = {
        {4, 2, {10, 12}}, {3, 2, {10, 12}}, {2, 4, {10, 11, 11, 11}}, {4, 1, {10}}, {3, 3, {10, 11, 12}},
    };
    // Nearest-column picks: 4 to 2 takes columns 0 and 2, 3 to 2 takes 0 and 2, 2 to 4 takes 0 1 1
    // 1, 4 to 1 takes 0, and an equal width leaves the row unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        std::vector<uint8_t> row;
        for (int i = 0; i < c.from; ++i) row.push_back(static_cast<uint8_t>(10 + i));
        kaSmartPointer<kaImage> image = grey(c.from, 1, row);
        image->scale(c.to, 1);
        EXPECT_EQ(c.to, image->getWidth());
        EXPECT_EQ(c.pixels, pixelsOf(image, 1));
    }

    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 2, 2, {0, 1, 1, 0});
    kaSmartPointer<kaClut> clut = palette({9, 9, 9, 9, 8, 8, 8, 8});
    indices->setClut(clut);
    kaSmartPointer<kaImage> scaled = makeImage();
    // Scaling an index image into another receiver copies indices rather than blended colours,
    // gives the receiver its own palette and leaves the source 2 wide. Scaling in place keeps the
    // palette object.
    scaled->scale(4, 1, indices);
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 1, 1}), pixelsOf(scaled, 1));
    ASSERT_NE(nullptr, scaled->getClut());
    EXPECT_NE(clut.getRaw(), scaled->getClut());
    EXPECT_EQ(2, indices->getWidth());
    indices->scale(1, 1);
    EXPECT_EQ(clut.getRaw(), indices->getClut());

    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 2, 1, le16({0xF800, 0x001F}));
    packed->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    // A 565 row widened from 2 to 3 pixels repeats the second pixel and stays packed.
    packed->scale(3, 1);
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_565_16, packed->getPixelFormat());
    EXPECT_EQ(le16({0xF800, 0x001F, 0x001F}), pixelsOf(packed, 2));

    kaReportCapture reports;
    // A zero size is reported, and the image keeps its 3x1 size.
    packed->scale(0, 2);
    EXPECT_STREQ("kaImage::scale x(=0), y(=2) has to be greater than zero", reports.getLastText());
    EXPECT_EQ(3, packed->getWidth());
}

TEST_F(ImageOperationTest, HalvingAveragesBlocksRoundingDown)
{
    struct Case {
        int width, height;
        std::vector<uint8_t> in;
        int resultWidth, resultHeight;
        std::vector<uint8_t> out;
    } const cases[] = {
        {4, 4, {1, 2, 0, 0, 4, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8}, 2, 2, {2, 0, 0, 2}},
        {2, 1, {255, 254}, 1, 1, {254}},
        {1, 4, {10, 20, 30, 41}, 1, 2, {15, 35}},
        {4, 1, {10, 20, 30, 41}, 2, 1, {15, 35}},
        {1, 1, {77}, 1, 1, {77}},
        {5,
         5,
         {4, 4, 8, 8, 99, 4, 4, 8, 8, 99, 0, 0, 2, 2, 99, 0, 0, 2, 2, 99, 99, 99, 99, 99, 99},
         2,
         2,
         {4, 8, 0, 2}},
    };
    // reduce halves each side, dropping an odd last row or column (the 99s of the 5x5 case), and
    // averages each 2x2 block rounded down. For example, 1 2 4 3 gives 10/4 = 2, and 255 254 gives
    // 254. A side of 1 stays 1 while the other side is halved in pairs: (30 + 41)/2 = 35.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        kaSmartPointer<kaImage> image = grey(c.width, c.height, c.in);
        unsigned char* block = image->getData();
        image->reduce();
        EXPECT_EQ(c.resultWidth, image->getWidth());
        EXPECT_EQ(c.resultHeight, image->getHeight());
        EXPECT_EQ(c.out, pixelsOf(image, 1));
        // In place: the same block, now smaller.
        EXPECT_EQ(block, image->getData());
        EXPECT_TRUE(image->getLocalImage());
        // The image size shrinks to bytesPerRow × the new height.
        EXPECT_EQ(image->getBytesPerRow() * c.resultHeight, image->getImageSize());
    }
}

TEST_F(ImageOperationTest, HalvingPalettesTakesIndicesAndKeepsThePalette)
{
    kaSmartPointer<kaImage> indices = makeFilled(KA_GFX_TEXTURE_FORMAT_X_8, 2, 2, {3, 0, 0, 0});
    kaSmartPointer<kaClut> clut = palette({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    indices->setClut(clut);
    kaSmartPointer<kaImage> half = makeImage();
    // Indices are not averaged: the 2x2 block 3 0 0 0 gives 3, where an average would give 0. The
    // receiver gets its own copy of the full four-entry palette.
    half->reduce(indices);
    EXPECT_EQ(std::vector<uint8_t>({3}), pixelsOf(half, 1));
    ASSERT_NE(nullptr, half->getClut());
    EXPECT_NE(clut.getRaw(), half->getClut());
    EXPECT_EQ(4, half->getClut()->getNumEntries());
    // Halving in place keeps the palette object.
    indices->reduce();
    EXPECT_EQ(clut.getRaw(), indices->getClut());
    EXPECT_EQ(3, indices->getData()[0]);

    // Halving an image over foreign pixels leaves them alone.
    uint8_t foreign[8] = {2, 4, 6, 8, 2, 4, 6, 8};
    kaSmartPointer<kaImage> borrowed = makeImage();
    borrowed->setWidth(4);
    borrowed->setHeight(2);
    borrowed->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
    borrowed->setData(foreign, 8);
    // Borrowed pixels are halved into a new buffer: (2+4+2+4)/4 = 3 and (6+8+6+8)/4 = 7.
    borrowed->reduce();
    EXPECT_EQ(std::vector<uint8_t>({2, 4, 6, 8, 2, 4, 6, 8}), std::vector<uint8_t>(foreign, foreign + 8));
    EXPECT_NE(foreign, borrowed->getData());
    EXPECT_EQ(std::vector<uint8_t>({3, 7}), pixelsOf(borrowed, 1));

    // Packed pixels are averaged unpacked: 4444 nibbles 0 and 15 widen to 0 and 255, average 127.
    kaSmartPointer<kaImage> packed = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 2, 1, le16({0x0000, 0xFFFF}));
    packed->reduce();
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, packed->getPixelFormat());
    // 127 narrows back to nibble 7 in each of the four components.
    EXPECT_EQ(0x7777, read16(packed->getData()));
}

TEST_F(ImageOperationTest, ComponentsComeOutAsOneComponentImages)
{
    // Direct3D order: B, G, R, A.
    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    kaSmartPointer<kaImage> source = makeImage();
    source->loadBuffer(const_cast<uint8_t*>(rgba), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, 1);
    kaSmartPointer<kaImage> alpha = makeImage();
    // A is byte 3 of each B, G, R, A pixel and comes out as A_8. Its rows are padded, 8 bytes for
    // 5 pixels.
    EXPECT_TRUE(alpha->extractComponent(source, KA_GFX_IMAGE_CMPNT_A));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_A_8, alpha->getPixelFormat());
    EXPECT_EQ(8, alpha->getBytesPerRow());
    EXPECT_EQ(std::vector<uint8_t>({4, 8, 12, 16, 20}), pixelsOf(alpha, 1));
    kaSmartPointer<kaImage> red = makeImage();
    // R is byte 2 and comes out as L_8.
    EXPECT_TRUE(red->extractComponent(source, KA_GFX_IMAGE_CMPNT_R));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, red->getPixelFormat());
    EXPECT_EQ(std::vector<uint8_t>({3, 7, 11, 15, 19}), pixelsOf(red, 1));

    kaSmartPointer<kaImage> rgb = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 1, 1, {1, 2, 3});
    // An RGB image has no alpha, so the call returns false and the receiver keeps its earlier
    // pixels.
    EXPECT_FALSE(red->extractComponent(rgb, KA_GFX_IMAGE_CMPNT_A));
    EXPECT_EQ(5, red->getWidth());
    EXPECT_EQ(3, red->getData()[0]);
}

TEST_F(ImageOperationTest, ComponentsAreWrittenBackIntoTheirPlace)
{
    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8};
    kaSmartPointer<kaImage> image = makeImage();
    image->loadBuffer(const_cast<uint8_t*>(rgba), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 1);
    const uint8_t values[] = {100, 200, 0, 0};
    kaSmartPointer<kaImage> alpha = makeImage();
    alpha->loadBuffer(const_cast<uint8_t*>(values), KA_GFX_TEXTURE_FORMAT_A_8, 2, 1);
    // The A_8 values go into byte 3 of each pixel, and the other components stay as they were.
    EXPECT_TRUE(image->setComponent(alpha, KA_GFX_IMAGE_CMPNT_A));
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 100, 5, 6, 7, 200}), pixelsOf(image, 4));

    // A packed image is written in its unpacked form and packed again.
    kaSmartPointer<kaImage> packed = makeImage();
    const uint16_t words[] = {0x1234, 0x5678};
    packed->loadBuffer(const_cast<uint16_t*>(words), KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 2, 1);
    const uint8_t full[] = {0xFF, 0x00, 0, 0};
    alpha->loadBuffer(const_cast<uint8_t*>(full), KA_GFX_TEXTURE_FORMAT_A_8, 2, 1);
    // The alpha of 4444 is the top nibble of each word. 0xFF becomes F and 0x00 becomes 0, turning
    // 0x1234 into 0xF234 and 0x5678 into 0x0678.
    EXPECT_TRUE(packed->setComponent(alpha, KA_GFX_IMAGE_CMPNT_A));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, packed->getPixelFormat());
    EXPECT_EQ(le16({0xF234, 0x0678}), pixelsOf(packed, 2));

    kaReportCapture reports;
    kaSmartPointer<kaImage> luminance = makeImage();
    luminance->loadBuffer(const_cast<uint8_t*>(full), KA_GFX_TEXTURE_FORMAT_L_8, 2, 1);
    // An L_8 image cannot be written as component A. The mismatch is reported, and the earlier
    // alpha 100 stays.
    EXPECT_FALSE(image->setComponent(luminance, KA_GFX_IMAGE_CMPNT_A));
    EXPECT_EQ(1,
              reports.countContaining("invalid format (KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) for component "
                                      "(KA_GFX_IMAGE_CMPNT_A)"));
    EXPECT_EQ(100, image->getData()[3]);
    kaSmartPointer<kaImage> rgb = makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_888_24, 2, 1, {1, 2, 3, 4, 5, 6});
    // An RGB target has no alpha to set.
    EXPECT_FALSE(rgb->setComponent(alpha, KA_GFX_IMAGE_CMPNT_A));

    // No way to unpack: false, nothing written.
    kaSmartPointer<kaImage> tiled = makeFilled(KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, 2, 1, {0x21});
    EXPECT_FALSE(tiled->setComponent(luminance, KA_GFX_IMAGE_CMPNT_X));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, tiled->getPixelFormat());
    EXPECT_EQ(0x21, tiled->getData()[0]);
}

TEST_F(ImageOperationTest, HistogramsCountOneComponent)
{
    const uint8_t rgba[] = {0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2, 255, 3, 3, 3, 7};
    kaSmartPointer<kaImage> image = makeImage();
    image->loadBuffer(const_cast<uint8_t*>(rgba), KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    kaIntHistogram histogram(256, 0, 255);
    // The alphas 0, 0, 255 and 7 give four samples, with bin 0 counted twice and bins 7 and 255
    // once each. The image itself is only read.
    EXPECT_TRUE(image->computeHistogram(KA_GFX_IMAGE_CMPNT_A, &histogram));
    EXPECT_EQ(4u, histogram.getSampleCount());
    EXPECT_EQ(2u, histogram.getBinValue(0));
    EXPECT_EQ(1u, histogram.getBinValue(7));
    EXPECT_EQ(1u, histogram.getBinValue(255));
    EXPECT_EQ(rgba[15], image->getData()[15]);

    kaIntHistogram empty;
    kaReportCapture reports;
    // A default-constructed histogram has no bins set up, so it is refused with a report.
    EXPECT_FALSE(image->computeHistogram(KA_GFX_IMAGE_CMPNT_A, &empty));
    EXPECT_STREQ("iHist should be initialized", reports.getLastText());
    // RGBA pixels have no L component.
    EXPECT_FALSE(image->computeHistogram(KA_GFX_IMAGE_CMPNT_L, &histogram));
}

TEST_F(ImageOperationTest, OperationsRefuseImagesTheyCannotRead)
{
    const std::vector<uint8_t> data(32, 1);
    kaSmartPointer<kaImage> blocks = makeImage();
    blocks->loadBuffer(const_cast<uint8_t*>(data.data()), KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    kaSmartPointer<kaImage> empty = makeImage();
    kaReportCapture reports;
    // DXT1 blocks cannot be read pixel by pixel. The flips, the turn and the scale each report the
    // same message, four in all, and leave the receiver without pixels.
    empty->flipV(blocks);
    empty->flipH(blocks);
    empty->rotate(blocks, 90.0f);
    empty->scale(2, 2, blocks);
    EXPECT_EQ(4, reports.countContaining("uninterpreted images cannot be scaled"));
    EXPECT_EQ(nullptr, empty->getData());
    reports.clear();
    // reduce refuses with a message of its own.
    empty->reduce(blocks);
    EXPECT_STREQ("kaImage::reduce image should not be  uninterpreted", reports.getLastText());
    EXPECT_EQ(nullptr, empty->getData());
}

TEST_F(ImageOperationTest, ZOrderBlockCopies)
{
    // swizzleSpread moves bit i to bit 2i. 0x12 has bits 1 and 4 set, giving bits 2 and 8, which
    // is 0x104; sixteen set bits give 0x55555555.
    EXPECT_EQ(0x104u, swizzleSpread(0x12));
    EXPECT_EQ(0x55555555u, swizzleSpread(0xFFFF));
    const unsigned short first[] = {0, 1, 4, 5, 16, 17, 20, 21};
    // The table holds the spread of each byte value, so index 255 holds 0x5555.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(first[i], swizzleSpreadTable[i]);
    EXPECT_EQ(0x5555, swizzleSpreadTable[255]);

    const uint8_t square[] = {0, 1, 2, 3};
    uint8_t out[16] = {};
    // In a 2x2 block, Z order equals row order, so nothing moves.
    swizzleCopy8(out, square, 2, 2);
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 2, 3}), std::vector<uint8_t>(out, out + 4));
    uint8_t grid[16];
    for (int i = 0; i < 16; ++i) grid[i] = static_cast<uint8_t>(i);
    // In a 4x4 block the bits of x go to even positions and the bits of y to odd ones: texel (0,
    // 1) goes to 2, (2, 0) goes to 4, and (3, 3) stays at 15.
    swizzleCopy8(out, grid, 4, 4);
    EXPECT_EQ(4, out[2]); // row 1, texel 0
    EXPECT_EQ(2, out[4]); // row 0, texel 2
    EXPECT_EQ(15, out[15]);

    // Wider texels move whole.
    uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    uint32_t swizzled[4] = {};
    // The wider variants move whole texels of 4, 16, 8 and 2 bytes. In 2x2 blocks every texel
    // keeps its index, so, for example, the third 16-byte texel stays at byte 32.
    swizzleCopy32(swizzled, words, 2, 2);
    EXPECT_EQ(0x33333333u, swizzled[2]);
    uint8_t wide[64];
    uint8_t wideOut[64] = {};
    for (int i = 0; i < 64; ++i) wide[i] = static_cast<uint8_t>(i);
    swizzleCopy128(wideOut, wide, 2, 2);
    EXPECT_EQ(0, std::memcmp(wideOut + 32, wide + 32, 16));
    swizzleCopy64(wideOut, wide, 2, 2);
    EXPECT_EQ(0, std::memcmp(wideOut + 8, wide + 8, 8));
    uint16_t halves[4] = {1, 2, 3, 4};
    uint16_t halvesOut[4] = {};
    swizzleCopy16(halvesOut, halves, 2, 2);
    EXPECT_EQ(4, halvesOut[3]);
}
