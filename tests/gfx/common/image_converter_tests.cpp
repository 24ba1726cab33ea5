// The converter framework (registration, lookup, path planning, one step, swaps and relabelling) and
// the pixel rules of the RGBA 8888, luminance, alpha, RGB, 16-bit and float converters.
#include "ImageTestSupport.h"

#include "dxCommon/kaDxImage.h"

#include <kaGfx/kaImageConverters.h>

#include <basken/kaMetaObject.h>
#include <basken/kaResource.h>

#include <limits>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture that adds converter access and a one-row conversion helper to ImageTest, whose helpers
// build and fill the images used below.
class ImageConverterTest : public ImageTest {
protected:
    // The helper looks up converters by format, plans the next step between two converters, runs
    // one step and swaps channel orders. Every test reaches the converters through it.
    kaImageConverterHelper* helper() { return kaImage::getImageConverterHelper(); }

    // Converts a one-row default-order image of the given pixels and answers the target's row bytes.
    std::vector<uint8_t> convertRow(KA_GFX_TEXTURE_FORMAT from, KA_GFX_TEXTURE_FORMAT to,
                                    const std::vector<uint8_t>& pixels, int width, size_t targetRowBytes)
    {
        // The source is one row high, so only the target's first row matters. Padding beyond
        // targetRowBytes is not copied.
        kaSmartPointer<kaImage> source = makeFilled(from, width, 1, pixels);
        kaSmartPointer<kaImage> target = makeImage();
        EXPECT_TRUE(target->convert2(to, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        EXPECT_EQ(to, target->getPixelFormat());
        // Without pixel data the empty answer makes the caller's comparison fail, instead of
        // reading through a null pointer.
        if (!target->getData()) return {};
        return std::vector<uint8_t>(target->getData(), target->getData() + targetRowBytes);
    }
};

// One pixel per case: in holds the source bytes in default order and out the expected target
// bytes. PixelRules passes width 1 and out's size as the row bytes.
struct PixelCase {
    const char* name;
    KA_GFX_TEXTURE_FORMAT from, to;
    std::vector<uint8_t> in, out;
};

} // namespace

TEST_F(ImageConverterTest, EveryConverterIsMadeOnceInTheSystemDirectory)
{
    // find answers the info object holding the registered converters, and the helper's static
    // accessor must answer that same object.
    kaImageConverterInfo* info = kaImageConverterInfo::find();
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("Image Converter Info", info->getName());
    EXPECT_EQ(info, kaImageConverterHelper::getImageConverterInfo());
    kaImageConverterList* converters = info->getConverters();
    // 21 converters are registered in the library's table order, so indices 0 and 20 have fixed
    // formats.
    ASSERT_EQ(21, converters->getCount());
    // Registration order: the library's table.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, converters->get(0)->getTextureFormat());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, converters->get(20)->getTextureFormat());
    // Registering again must not add duplicates: the count stays 21 and lookup still answers the
    // object at index 20.
    dravik_arkRegister();
    EXPECT_EQ(21, converters->getCount());
    EXPECT_EQ(converters->get(20), helper()->getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32));

    // The capture records only the reports posted while it lives, so only the failing lookup below
    // is counted.
    kaReportCapture reports;
    // RGBA 2222 has no converter, so lookup answers null and posts exactly one notice naming the
    // format.
    EXPECT_EQ(nullptr, helper()->getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_2222_8));
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(0));
    EXPECT_STREQ("Could not find a converter bound to textureFormatEnum KA_GFX_TEXTURE_FORMAT_RGBA_2222_8!",
                 reports.getText(0));
}

TEST_F(ImageConverterTest, PathPlanning)
{
    // Maps a format to its registered converter. Every format used in the table below is
    // registered.
    auto conv = [this](KA_GFX_TEXTURE_FORMAT f) { return helper()->getConverter(f); };
    kaImageConverter* hub = conv(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    // from and to name a conversion. next is the converter getNextConversion must answer as the
    // first step, or null when no step is planned.
    struct Case {
        KA_GFX_TEXTURE_FORMAT from, to;
        kaImageConverter* next;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGB_565_16, conv(KA_GFX_TEXTURE_FORMAT_RGB_565_16)},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, hub},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_L_8, hub},
        {KA_GFX_TEXTURE_FORMAT_RGBA_128F, KA_GFX_TEXTURE_FORMAT_RGB_888_24, hub},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, nullptr},
        {KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_TEXTURE_FORMAT_L_8, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGB_565_16, nullptr},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, nullptr},
    };
    // RGB 888 has a direct step to RGB 565, while RGB 888 to RGBA 4444 and the other hub rows go
    // through RGBA 8888. The null rows include the pair of identical formats and pairs such as A 8
    // to L 8.
    for (const Case& c : cases) {
        // Names the pair in failure output, since every case runs inside one test.
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(c.next, helper()->getNextConversion(conv(c.from), conv(c.to)));
    }
}

// Worked: 0x12, 0x34, 0x56 gains alpha 255 in RGBA 8888. Each channel then keeps its high nibble
// with red lowest, so 1, 3, 5 and 0xF pack to 0xF531.
TEST_F(ImageConverterTest, ConversionsDirectThroughTheHubAndRefused)
{
    // Two steps through RGBA 8888: RGB 888 -> RGBA 8888 -> RGBA 4444.
    EXPECT_EQ(
        le16({0xF531}),
        convertRow(KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, {0x12, 0x34, 0x56}, 1, 2));

    // LA 88 to RGBA 8888 is the pair for which PathPlanning expects no step, so convert2 answers
    // false.
    kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_LA_88_16, 1, 1, {1, 2});
    // The target is pre-filled with 77 so that an untouched image can be told from a rewritten
    // one.
    kaSmartPointer<kaImage> target = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1, {77});
    kaSmartPointer<kaClut> clut = makeClut();
    kaAllocationCapture allocations;
    EXPECT_FALSE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    // Refused: this image's pixels and format are untouched.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, target->getPixelFormat());
    EXPECT_EQ(77, target->getData()[0]);

    // convert is the older entry point. After the failed lookup of RGBA 2222 it answers false, and
    // its last report is a deprecation notice naming both formats.
    kaReportCapture reports;
    EXPECT_FALSE(target->convert(KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, source));
    EXPECT_EQ(1, reports.countContaining("Could not find a converter bound to textureFormatEnum"));
    EXPECT_STREQ("The old form of image conversion is being deprecated.  Please define the conversion from "
                 "KA_GFX_TEXTURE_FORMAT_LA_88_16 to KA_GFX_TEXTURE_FORMAT_RGBA_2222_8 in new kaImageConvert "
                 "methodology!",
                 reports.getLastText());
    // The deprecation report is the last one, so its level is read at count minus one.
    EXPECT_EQ(KA_REPORT_LEVEL_DEPRECATED, reports.getLevel(reports.count() - 1));
}

// A step whose source and destination are one image is refused with a report, and the image keeps
// its format, its pixel pointer and its bytes.
TEST_F(ImageConverterTest, AStepIntoTheSameImageIsRefused)
{
    kaSmartPointer<kaImage> image = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, {1, 2, 3, 4});
    kaImageConverter* from = helper()->getConverter(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    kaImageConverter* to = helper()->getConverter(KA_GFX_TEXTURE_FORMAT_L_8);
    unsigned char* pixels = image->getData();
    kaReportCapture reports;
    // Calls the helper's single step directly, bypassing the work copy that convert2 makes.
    helper()->convert(from, to, image, image);
    EXPECT_STREQ("Source and destination cannot be the same!", reports.getLastText());
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, image->getPixelFormat());
    EXPECT_EQ(pixels, image->getData());
    EXPECT_EQ(4, image->getData()[3]);

    // Converting an image from itself goes through a work copy and succeeds.
    EXPECT_TRUE(image->convert2(KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_IMAGE_ORDER_DEFAULT));
    // RGBA 1, 2, 3, 4 to L 8 keeps the first byte, so the image now holds 1.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, image->getPixelFormat());
    EXPECT_EQ(1, image->getData()[0]);
}

// Worked: a 3-wide RGB 888 row needs 9 bytes, rounded up to 12, and two rows give an image size of
// 24.
TEST_F(ImageConverterTest, AStepSetsTheTargetsDescriptionFromItsConverter)
{
    kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 2, std::vector<uint8_t>(24, 9));
    source->setName("step");
    kaSmartPointer<kaImage> target = makeImage();
    ASSERT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    EXPECT_EQ(3, target->getWidth());
    EXPECT_EQ(2, target->getHeight());
    EXPECT_EQ(3, target->getNumComponents());
    EXPECT_EQ(12, target->getBytesPerRow()); // the Direct3D image rounds the pitch up
    EXPECT_EQ(24, target->getImageSize());
    EXPECT_EQ(8u, target->getBitsBlue());
    EXPECT_EQ(0u, target->getBitsAlpha());
    // The step copies the source's name onto the target.
    EXPECT_STREQ("step", target->getName());
    // The target owns its converted pixels locally.
    EXPECT_TRUE(target->getLocalImage());
    // The converted pixel block starts at an address that is a multiple of 128.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(target->getData()) % 128);

    // The size estimates of the converters.
    struct Case {
        // Each case lists the component count, the pitch rounded up to a multiple of four bytes,
        // and the bits per channel for a two-row image. For example, L 8 of width 5 uses 5 bytes
        // and is padded to 8, and LA 44 of width 3 uses 3 bytes and is padded to 4.
        KA_GFX_TEXTURE_FORMAT format;
        int width;
        int components, pitch;
        unsigned int red, green, blue, alpha, luminance;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 4, 12, 8, 8, 8, 8, 0},
        {KA_GFX_TEXTURE_FORMAT_L_8, 5, 1, 8, 0, 0, 0, 0, 8},
        {KA_GFX_TEXTURE_FORMAT_A_8, 5, 1, 8, 0, 0, 0, 8, 0},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, 3, 2, 8, 0, 0, 0, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, 3, 2, 4, 0, 0, 0, 4, 4},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 3, 12, 8, 8, 8, 0, 0},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 3, 3, 8, 5, 6, 5, 0, 0},
        {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, 1, 4, 4, 4, 4, 4, 4, 0},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, 2, 4, 4, 5, 5, 5, 1, 0},
        {KA_GFX_TEXTURE_FORMAT_RGBA_128F, 1, 4, 16, 32, 32, 32, 32, 0},
    };
    // Only width and height are set, so the estimates derive everything else from the converter's
    // format. Image size is always two rows of pitch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        kaSmartPointer<kaImage> image = makeImage();
        image->setWidth(c.width);
        image->setHeight(2);
        kaImageConverter* converter = helper()->getConverter(c.format);
        ASSERT_NE(nullptr, converter);
        // estimateImageSize fills in components, pitch and size, and estimateBitDepths the
        // per-channel bits. Index bits stay 0 for every format here.
        converter->estimateImageSize(image);
        converter->estimateBitDepths(image);
        EXPECT_EQ(c.components, image->getNumComponents());
        EXPECT_EQ(c.pitch, image->getBytesPerRow());
        EXPECT_EQ(2 * c.pitch, image->getImageSize());
        EXPECT_EQ(c.red, image->getBitsRed());
        EXPECT_EQ(c.green, image->getBitsGreen());
        EXPECT_EQ(c.blue, image->getBitsBlue());
        EXPECT_EQ(c.alpha, image->getBitsAlpha());
        EXPECT_EQ(c.luminance, image->getBitsLuminance());
        EXPECT_EQ(0u, image->getBitsIndex());
    }
}

TEST_F(ImageConverterTest, PixelRules)
{
    const KA_GFX_TEXTURE_FORMAT RGBA = KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, RGB = KA_GFX_TEXTURE_FORMAT_RGB_888_24,
                                C4444 = KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, C5551 = KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
                                C565 = KA_GFX_TEXTURE_FORMAT_RGB_565_16, L = KA_GFX_TEXTURE_FORMAT_L_8,
                                A = KA_GFX_TEXTURE_FORMAT_A_8, LA = KA_GFX_TEXTURE_FORMAT_LA_88_16,
                                LA4 = KA_GFX_TEXTURE_FORMAT_LA_44_8, F128 = KA_GFX_TEXTURE_FORMAT_RGBA_128F;
    // Worked: in 5551 red fills the low five bits and alpha is bit 15. So 0xF8, 0x08, 0x80, 0x80
    // gives 31, 1<<5 and 16<<10, and the alpha bit is set because 0x80 is at least 128: 0xC03F.
    // Narrowing to 5551 keeps the high bits, so 8 becomes 1. Narrowing 888 to 565 scales down and
    // truncates, so 8 becomes 0 and green 128 becomes 31.
    const PixelCase cases[] = {
        {"8888->4444 white", RGBA, C4444, {255, 255, 255, 255}, le16({0xFFFF})},
        {"8888->4444 drops low bits", RGBA, C4444, {0x12, 0x34, 0x56, 0x78}, le16({0x7531})},
        {"8888->5551", RGBA, C5551, {0xF8, 0x08, 0x80, 0x80}, le16({0xC03F})},
        {"8888->5551 alpha below 128", RGBA, C5551, {0x07, 0xFF, 0x08, 0x7F}, le16({0x07E0})},
        {"8888->888 drops alpha", RGBA, RGB, {1, 2, 3, 4}, {1, 2, 3}},
        {"8888->L8 takes the first byte", RGBA, L, {10, 200, 30, 40}, {10}},
        {"8888->A8 takes the first byte too", RGBA, A, {10, 200, 30, 40}, {10}},
        {"8888->128F",
         RGBA,
         F128,
         {0, 255, 51, 1},
         floatBytes({0.0f, 1.0f, static_cast<float>(51 / 255.0), static_cast<float>(1 / 255.0)})},
        {"5551->8888 white", C5551, RGBA, le16({0xFFFF}), {255, 255, 255, 255}},
        {"5551->8888 scaled", C5551, RGBA, le16({0x0001}), {8, 0, 0, 0}},
        {"5551->8888 fields", C5551, RGBA, le16({0x8000 | (16 << 10) | (1 << 5) | 31}), {255, 8, 131, 255}},
        {"4444->8888 replicated", C4444, RGBA, le16({0x1234}), {0x44, 0x33, 0x22, 0x11}},
        {"565->888 white", C565, RGB, le16({0xFFFF}), {255, 255, 255}},
        {"565->888 green field 1", C565, RGB, le16({0x0020}), {0, 4, 0}},
        {"565->888 red and blue", C565, RGB, le16({(1 << 11) | 30}), {246, 0, 8}},
        {"888->565", RGB, C565, {255, 128, 0}, le16({0x03FF})},
        {"888->565 narrowing", RGB, C565, {8, 4, 9}, le16({(1 << 11) | (0 << 5) | 0})},
        {"888->8888 opaque", RGB, RGBA, {7, 8, 9}, {7, 8, 9, 255}},
        {"128F->8888 clamped", F128, RGBA, floatBytes({1.5f, -0.2f, 0.5f, 1.0f}), {255, 0, 127, 255}},
        {"LA44->LA88", LA4, LA, {0xA5}, {0x55, 0xAA}},
        {"LA88->LA44", LA, LA4, {0x5F, 0xA0}, {0xA5}},
        {"L8->LA88", L, LA, {0x33}, {0x33, 255}},
        {"L8->A8", L, A, {0x33}, {0x33}},
        {"A8->LA88", A, LA, {0x44}, {0, 0x44}},
    };
    // Widening scales each field to 255 and truncates. 5551 red 1 gives 8 and blue 16 gives 131.
    // 565 green 1 gives 4 and its low field 30 gives 246. 4444 nibbles repeat, so 0x4 becomes
    // 0x44. Floats are clamped to 0..1 before scaling, so 0.5 gives 127.
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a single pixel, so the row bytes equal the size of out.
        EXPECT_EQ(c.out, convertRow(c.from, c.to, c.in, 1, c.out.size()));
    }
    // NaN is taken as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN red reads as 0, 2.0 clamps to 255, and -1.0 clamps to 0.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 0}), convertRow(F128, RGBA, floatBytes({nan, 0.0f, 2.0f, -1.0f}), 1, 4));
}

TEST_F(ImageConverterTest, RowsWithPaddingAreWalkedByEachImagesPitch)
{
    // 3x2 RGBA to RGB 888: 9 bytes a row, the second row at byte 12.
    std::vector<uint8_t> rgba;
    // Bytes 1 to 24 mark their own offsets, so each output byte shows which source byte it came
    // from.
    for (int i = 0; i < 24; ++i) rgba.push_back(static_cast<uint8_t>(i + 1));
    kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 2, rgba);
    kaSmartPointer<kaImage> target = makeImage();
    ASSERT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    // Each RGB pixel is the first three bytes of its RGBA pixel; the fourth byte of each source
    // pixel is dropped.
    const uint8_t row0[] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    const uint8_t row1[] = {13, 14, 15, 17, 18, 19, 21, 22, 23};
    EXPECT_EQ(0, std::memcmp(row0, target->getData(), 9));
    // Both images start their second row at byte 12, after 9 used bytes and 3 of padding. So the
    // target's second row begins with source byte 13.
    EXPECT_EQ(0, std::memcmp(row1, target->getData() + 12, 9));

    // L 8 of width 3 (pitch 4) to A 8 keeps the rows apart.
    kaSmartPointer<kaImage> grey = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 3, 2, {1, 2, 3, 4, 5, 6});
    kaSmartPointer<kaImage> alpha = makeImage();
    ASSERT_TRUE(alpha->convert2(KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_IMAGE_ORDER_DEFAULT, grey));
    // The six input bytes are given as rows of three, and the check gathers three bytes from each
    // row. So padding between rows never enters the comparison.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6}), packedRows(alpha, 3));

    // RGB 565 of width 3 back to RGB 888 of pitch 12.
    kaSmartPointer<kaImage> c565 =
        makeFilled(KA_GFX_TEXTURE_FORMAT_RGB_565_16, 3, 2, le16({0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}));
    // The source pitch of 8 holds three 565 words, and the target pitch of 12 holds 9 used bytes.
    // White and black alternate, so a row read at the wrong offset shows as a shifted pattern.
    kaSmartPointer<kaImage> c888 = makeImage();
    ASSERT_TRUE(c888->convert2(KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_ORDER_DEFAULT, c565));
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}),
              packedRows(c888, 9));
}

TEST_F(ImageConverterTest, ChannelSwapsAndRelabelling)
{
    // Swapping in into order must give out. width is the pixel count of the single row.
    struct SwapCase {
        const char* name;
        KA_GFX_TEXTURE_FORMAT format;
        KA_GFX_IMAGE_ORDER order;
        std::vector<uint8_t> in, out;
        int width;
    } const cases[] = {
        {"8888 DX", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DX, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {"8888 XENON", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_XENON, {1, 2, 3, 4}, {4, 1, 2, 3}, 1},
        {"8888 PS3", KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_PS3, {1, 2, 3, 4}, {4, 1, 2, 3}, 1},
        {"8888 GAMECUBE",
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         KA_GFX_IMAGE_ORDER_GAMECUBE,
         {1, 2, 3, 4},
         {4, 1, 2, 3},
         1},
        {"8888 PSX2",
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         KA_GFX_IMAGE_ORDER_PSX2,
         {1, 2, 3, 255, 0, 0, 0, 2},
         {1, 2, 3, 128, 0, 0, 0, 1},
         2},
        {"8888 PSP relabels only",
         KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
         KA_GFX_IMAGE_ORDER_PSP,
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         1},
        {"888 DX",
         KA_GFX_TEXTURE_FORMAT_RGB_888_24,
         KA_GFX_IMAGE_ORDER_DX,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {3, 2, 1, 6, 5, 4, 9, 8, 7},
         3},
        {"888 XENON", KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_ORDER_XENON, {1, 2, 3}, {1, 3, 2}, 1},
        {"LA44 DX", KA_GFX_TEXTURE_FORMAT_LA_44_8, KA_GFX_IMAGE_ORDER_DX, {0xA5}, {0x5A}, 1},
        {"5551 DX", KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_IMAGE_ORDER_DX,
         le16({0x8000 | (3 << 10) | (2 << 5) | 1}), le16({0x8000 | (1 << 10) | (2 << 5) | 3}), 1},
        {"5551 XENON",
         KA_GFX_TEXTURE_FORMAT_RGBA_5551_16,
         KA_GFX_IMAGE_ORDER_XENON,
         le16({0x8000 | (3 << 10) | 1}),
         {0x80 | (1 << 2), 3},
         1},
        {"5551 OGL", KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_IMAGE_ORDER_OGL,
         le16({0x8000 | (3 << 10) | (2 << 5) | 1}), le16({(1 << 11) | (2 << 6) | (3 << 1) | 1}), 1},
        {"4444 DX", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_DX, le16({0x1234}), le16({0x1432}), 1},
        {"4444 XENON", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_XENON, le16({0x1234}), {0x14, 0x32}, 1},
        {"4444 OGL", KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_OGL, le16({0x1234}), le16({0x4321}), 1},
        {"565 DX", KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_IMAGE_ORDER_DX, le16({0xF800}), le16({0x001F}), 1},
        {"565 GAMECUBE",
         KA_GFX_TEXTURE_FORMAT_RGB_565_16,
         KA_GFX_IMAGE_ORDER_GAMECUBE,
         le16({0xF800}),
         {0x00, 0x1F},
         1},
        {"128F XENON",
         KA_GFX_TEXTURE_FORMAT_RGBA_128F,
         KA_GFX_IMAGE_ORDER_XENON,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13},
         1},
    };
    // Worked: DX trades red and blue. XENON, PS3 and GAMECUBE move RGBA 8888 alpha to the front.
    // PSX2 halves alpha, so 255 becomes 128 and 2 becomes 1. The 16-bit XENON and GAMECUBE cases
    // also write the word high byte first, so 4444 0x1234 becomes bytes 0x14, 0x32. 128F XENON
    // reverses the bytes of each float.
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        kaSmartPointer<kaImage> image = makeFilled(c.format, c.width, 1, c.in);
        // swapComponents both reorders the bytes and sets the image's order label.
        helper()->swapComponents(c.order, image);
        EXPECT_EQ(c.order, image->getComponentOrder());
        EXPECT_EQ(c.out, packedRows(image, c.in.size()));
        // Back again: the default order and the original bytes (PSX2: opaque stays opaque).
        helper()->swapComponents(c.order, image);
        EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, image->getComponentOrder());
        EXPECT_EQ(c.in, packedRows(image, c.in.size()));
    }

    // A converter without a swap for the order only relabels; a format without a converter is left alone.
    kaSmartPointer<kaImage> grey = makeFilled(KA_GFX_TEXTURE_FORMAT_L_8, 1, 1, {5});
    // L 8 has no XENON swap, so only the label changes. The next call, even with DX, returns the
    // label to default.
    helper()->swapComponents(KA_GFX_IMAGE_ORDER_XENON, grey);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_XENON, grey->getComponentOrder());
    helper()->swapComponents(KA_GFX_IMAGE_ORDER_DX, grey);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, grey->getComponentOrder());
    // RGBA 2222 has no converter, so the label stays default and a report says the conversion is
    // skipped.
    kaSmartPointer<kaImage> other = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_2222_8, 1, 1, {5});
    kaReportCapture reports;
    helper()->swapComponents(KA_GFX_IMAGE_ORDER_DX, other);
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DEFAULT, other->getComponentOrder());
    EXPECT_STREQ("No converter found. Skipping conversion!", reports.getLastText());

    // swapComponentOrder: to the platform order.
    kaSmartPointer<kaImage> rgba = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, {1, 2, 3, 4});
    // swapComponentOrder picks the platform order itself. On this Direct3D image that order is DX,
    // so red and blue trade places and the first byte becomes 3.
    EXPECT_TRUE(rgba->swapComponentOrder());
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, rgba->getComponentOrder());
    EXPECT_EQ(3, rgba->getData()[0]);
}

TEST_F(ImageConverterTest, TableRegistrationReportsReplacementsAndLimits)
{
    // The registered L 8 converter has a function to A 8 but none to RGBA 8888.
    kaImageConverter* converter = helper()->getConverter(KA_GFX_TEXTURE_FORMAT_L_8);
    kaReportCapture reports;
    EXPECT_TRUE(converter->canConvert(KA_GFX_TEXTURE_FORMAT_A_8));
    EXPECT_FALSE(converter->canConvert(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32));
    // When getFunction answers null it posts a report naming the missing format by its number.
    EXPECT_EQ(nullptr, converter->getFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32));
    EXPECT_STREQ("Could not find conversion 7!", reports.getLastText());

    kaSmartPointer<kaImageConverterL_8> own;
    // adopt takes the instance returned by the pool, and the changes below are made on this
    // object.
    own.adopt(kaImageConverterL_8::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
    // Setting a function over an existing one reports the replacement, even when the new function
    // is null. After that, canConvert answers false.
    own->setFunction(KA_GFX_TEXTURE_FORMAT_A_8, nullptr);
    EXPECT_STREQ("Replacing conversion function for 1", reports.getLastText());
    EXPECT_FALSE(own->canConvert(KA_GFX_TEXTURE_FORMAT_A_8));
    const KA_GFX_IMAGE_ORDER orders[] = {KA_GFX_IMAGE_ORDER_DX,  KA_GFX_IMAGE_ORDER_PSX2,  KA_GFX_IMAGE_ORDER_GAMECUBE,
                                         KA_GFX_IMAGE_ORDER_PSP, KA_GFX_IMAGE_ORDER_XENON, KA_GFX_IMAGE_ORDER_PS3,
                                         KA_GFX_IMAGE_ORDER_OGL};
    // All seven platform orders are accepted slots, so none of these calls posts the limit report.
    for (KA_GFX_IMAGE_ORDER order : orders) own->setSwapComponentsFunction(order, nullptr);
    EXPECT_EQ(0, reports.countContaining("Cannot exceed"));
    // Setting DX a second time reports the replacement, and the getter then answers the stored
    // RGBA 8888 DX swap.
    own->setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &kaImageConverterRgba_8888_32::swapComponentsDx);
    EXPECT_STREQ("Replacing swap function for 101", reports.getLastText());
    EXPECT_EQ(&kaImageConverterRgba_8888_32::swapComponentsDx, own->getSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX));
    // DEFAULT lies outside the swap slots, so the setter posts the limit report.
    own->setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DEFAULT, nullptr);
    EXPECT_STREQ("Cannot exceed the maximum order!", reports.getLastText());
}

TEST_F(ImageConverterTest, TheDirect3DImageRoundsPitchesAndDescribesBlocks)
{
    kaSmartPointer<kaImage> target = makeImage();
    // The fixture's images are the Direct3D kind, so the cast succeeds.
    kaDxImage* dx = kaDxImage::dynamicCast(target.getRaw());
    ASSERT_NE(nullptr, dx);
    // Worked: DXT5 at 8 by 4 is two 4-by-4 blocks of 16 bytes, so word 4 holds 32. Word 0 holds
    // the 124-byte header size, words 2 and 3 hold 4 and 8, and word 20 holds the four-character
    // code.
    dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 8, 4);
    // words points into the image's header, which each setDDSHeader call rewrites in place, so the
    // same pointer is read after every call.
    const unsigned int* words = dx->getDDSHeader().words;
    EXPECT_EQ(124u, words[0]);
    EXPECT_EQ(0x81007u, words[1]);
    EXPECT_EQ(4u, words[2]);
    EXPECT_EQ(8u, words[3]);
    EXPECT_EQ(32u, words[4]);
    EXPECT_EQ(1u, words[6]);
    EXPECT_EQ(32u, words[18]);
    EXPECT_EQ(4u, words[19]);
    EXPECT_EQ(0, std::memcmp("DXT5", &words[20], 4));
    // DXT1 at 8 by 8 is four blocks of 8 bytes, so word 4 again holds 32.
    dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8);
    EXPECT_EQ(32u, words[4]);
    EXPECT_EQ(0, std::memcmp("DXT1", &words[20], 4));
    dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    EXPECT_EQ(8u, words[3]);

    int pitch = 9;
    // correctBytesPerRow rounds up to a multiple of four, so 9 becomes 12.
    dx->correctBytesPerRow(pitch);
    EXPECT_EQ(12, pitch);
    kaReportCapture reports;
    pitch = -3;
    // A negative pitch is reported and named in the text.
    dx->correctBytesPerRow(pitch);
    EXPECT_STREQ("bytesPerRow (-3) is negetive", reports.getLastText());
}

TEST_F(ImageConverterTest, SixteenBitWideningMatchesItsRuleForEveryWord)
{
    // Every 16-bit word: 256 rows of 256 pixels.
    std::vector<uint8_t> words;
    // Each word v is stored low byte first, so the 256-by-256 image holds every value once, in
    // order. Its 512-byte rows need no padding.
    for (uint32_t v = 0; v < 65536; ++v) {
        words.push_back(static_cast<uint8_t>(v));
        words.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Answers the converted rows joined together, or an empty vector when there is no data, so the
    // size checks below fail.
    auto widen = [&](KA_GFX_TEXTURE_FORMAT from, KA_GFX_TEXTURE_FORMAT to, size_t bytesPerPixel) {
        kaSmartPointer<kaImage> source = makeFilled(from, 256, 256, words);
        kaSmartPointer<kaImage> target = makeImage();
        EXPECT_TRUE(target->convert2(to, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        return target->getData() ? packedRows(target, 256 * bytesPerPixel) : std::vector<uint8_t>();
    };
    const std::vector<uint8_t> from5551 =
        widen(KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4);
    const std::vector<uint8_t> from4444 =
        widen(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4);
    const std::vector<uint8_t> from565 = widen(KA_GFX_TEXTURE_FORMAT_RGB_565_16, KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3);
    ASSERT_EQ(4u * 65536, from5551.size());
    ASSERT_EQ(4u * 65536, from4444.size());
    ASSERT_EQ(3u * 65536, from565.size());
    // Reference rule: the field divided by its maximum, times 255, truncated. Field 16 of 31 gives
    // 131.
    auto scaled = [](uint32_t field, double max) { return static_cast<uint8_t>(field / max * 255.0); };
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint8_t* p = &from5551[4 * v];
        ASSERT_EQ(scaled(v & 31, 31), p[0]) << v;
        ASSERT_EQ(scaled((v >> 5) & 31, 31), p[1]) << v;
        ASSERT_EQ(scaled((v >> 10) & 31, 31), p[2]) << v;
        // Bit 15 alone decides alpha, which is 255 or 0.
        ASSERT_EQ((v & 0x8000) ? 255 : 0, p[3]) << v;
        const uint8_t* q = &from4444[4 * v];
        // Each nibble is multiplied by 17, so 0xA gives 170, the same as repeating the nibble.
        for (int n = 0; n < 4; ++n) ASSERT_EQ(((v >> (4 * n)) & 15) * 17, q[n]) << v;
        const uint8_t* r = &from565[3 * v];
        // 565 widening places the low five bits first and the top five last.
        ASSERT_EQ(static_cast<uint8_t>((v & 31) * 255.0 / 31), r[0]) << v;
        ASSERT_EQ(static_cast<uint8_t>(((v >> 5) & 63) * 255.0 / 63), r[1]) << v;
        ASSERT_EQ(static_cast<uint8_t>((v >> 11) * 255.0 / 31), r[2]) << v;
    }
}

TEST_F(ImageConverterTest, ConvertingAgainIntoTheSameImageWritesItsBlockAgain)
{
    kaSmartPointer<kaImage> source =
        makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 2, std::vector<uint8_t>(24, 0xF0));
    kaSmartPointer<kaImage> target = makeImage();
    // The first conversion allocates the target's pixel block.
    ASSERT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    unsigned char* block = target->getData();
    std::memset(source->getData(), 0x10, 24);
    // Records allocations during the second conversion; none may be a new block from the image
    // pool.
    kaAllocationCapture allocations;
    ASSERT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_DEFAULT, source));
    EXPECT_EQ(block, target->getData());
    for (int i = 0; i < allocations.count(); ++i) {
        const kaAllocationRecord* record = allocations.get(i);
        EXPECT_FALSE(record->kind == kaAllocationRecord::ALLOCATE &&
                     record->pool == static_cast<kaMemoryPool*>(kaMemoryPoolImage_function()))
            << "a new pixel block";
    }
    // Worked: each 0x10 byte keeps nibble 1, so every 4444 word is 0x1111, three words a row over
    // two rows.
    EXPECT_EQ(le16({0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111}), packedRows(target, 6));
    // Another size takes a new block.
    kaSmartPointer<kaImage> wider = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, 2, std::vector<uint8_t>(40, 0));
    // A 5-wide row needs 10 bytes, rounded up to 12, so the block size changes.
    ASSERT_TRUE(target->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_IMAGE_ORDER_DEFAULT, wider));
    EXPECT_EQ(5, target->getWidth());
    EXPECT_EQ(12, target->getBytesPerRow());
}

TEST_F(ImageConverterTest, WholeRowsFollowTheSameRulesAsSinglePixels)
{
    // Rows of 37 pixels (whole groups and a rest) against the same pixels converted one by one.
    std::vector<uint8_t> rgba(4 * 37 * 2);
    unsigned int seed = 99;
    // The fixed seed gives the same bytes on every run, and each byte takes bits 16 to 23 of the
    // running value.
    for (uint8_t& b : rgba) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (KA_GFX_TEXTURE_FORMAT to : {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16}) {
        SCOPED_TRACE(to);
        kaSmartPointer<kaImage> source = makeFilled(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 37, 2, rgba);
        kaSmartPointer<kaImage> packed = makeImage();
        ASSERT_TRUE(packed->convert2(to, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        kaSmartPointer<kaImage> back = makeImage();
        ASSERT_TRUE(back->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, packed));
        // The joined rows put both rows end to end, so index i runs over all 74 pixels in order.
        const std::vector<uint8_t> rows = packedRows(packed, 2 * 37);
        const std::vector<uint8_t> wide = packedRows(back, 4 * 37);
        for (size_t i = 0; i < 2 * 37; ++i) {
            const std::vector<uint8_t> pixel(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4);
            // Each pixel converted alone must match that pixel in the row conversion, both when
            // narrowing and when widening back.
            const std::vector<uint8_t> one = convertRow(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, to, pixel, 1, 2);
            ASSERT_EQ(one, std::vector<uint8_t>(rows.begin() + 2 * i, rows.begin() + 2 * i + 2)) << i;
            const std::vector<uint8_t> oneBack = convertRow(to, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, one, 1, 4);
            ASSERT_EQ(oneBack, std::vector<uint8_t>(wide.begin() + 4 * i, wide.begin() + 4 * i + 4)) << i;
        }
    }

    // Widening, for every 16-bit word: rows of 256 words against each word widened alone.
    std::vector<uint8_t> words(2 * 65536);
    // These are the same words as in SixteenBitWidening: even byte i is the low byte of word i/2,
    // and odd byte i is its high byte. For example, byte 3 holds word 1's high byte, 0.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(i % 2 ? i >> 9 : i >> 1);
    for (KA_GFX_TEXTURE_FORMAT from : {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16}) {
        SCOPED_TRACE(from);
        kaSmartPointer<kaImage> source = makeFilled(from, 256, 256, words);
        kaSmartPointer<kaImage> wide = makeImage();
        ASSERT_TRUE(wide->convert2(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_ORDER_DEFAULT, source));
        const std::vector<uint8_t> pixels = packedRows(wide, 4 * 256);
        for (size_t i = 0; i < 65536; ++i) {
            const std::vector<uint8_t> word(words.begin() + 2 * i, words.begin() + 2 * i + 2);
            // The row result must match each word widened on its own.
            ASSERT_EQ(convertRow(from, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, word, 1, 4),
                      std::vector<uint8_t>(pixels.begin() + 4 * i, pixels.begin() + 4 * i + 4))
                << i;
        }
    }
}
