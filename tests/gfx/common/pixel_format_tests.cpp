// The pixel-format catalogue: sizes, pitches and component counts, bit depths, family flags with their
// cross-checks, channel orders and platform orders.
#include "ImageTestSupport.h"

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Adds nothing to ImageTest; it only names this group of tests.
class PixelFormatTest : public ImageTest {};

// One row of the size table: format and dimensions in, then the expected component count, row
// pitch in bytes and total size in bytes.
struct SizeCase {
    KA_GFX_TEXTURE_FORMAT format;
    unsigned int width, height;
    unsigned int components;
    int pitch;
    int size;
};

} // namespace

TEST_F(PixelFormatTest, SizeEstimatesOfPlainPaletteBlockAndTileFormats)
{
    // Rows pad to a multiple of 4 bytes: RGB_888 at width 3 needs 9 bytes, padded to 12, and X_4
    // at width 9 needs 36 bits, 5 bytes, padded to 8. DXT formats use 4 x 4 blocks of 8 (DXT1) or
    // 16 bytes, so 8 x 8 DXT1 is 2 by 2 blocks, pitch 16 and size 32, and 1 x 1 still takes a
    // whole block. Width 0 gives pitch and size 0.
    const SizeCase cases[] = {
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, 2, 4, 12, 24},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, 3, 2, 3, 12, 24},
        {KA_GFX_TEXTURE_FORMAT_L_8, 5, 1, 1, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 3, 3, 3, 8, 24},
        {KA_GFX_TEXTURE_FORMAT_RGBA_128F, 2, 2, 4, 32, 64},
        {KA_GFX_TEXTURE_FORMAT_Z_16, 3, 1, 2, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_X_4, 1, 1, 1, 4, 4},
        {KA_GFX_TEXTURE_FORMAT_X_4, 5, 2, 1, 4, 8},
        {KA_GFX_TEXTURE_FORMAT_X_4, 9, 1, 1, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2, 9, 1, 1, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_XA_88_16, 3, 1, 2, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 2, 2, 4, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 8, 8, 4, 16, 32},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT1, 1, 1, 4, 8, 8},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 16, 4, 4, 64, 64},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 1, 1, 4, 16, 16},
        {KA_GFX_TEXTURE_FORMAT_DXN, 1, 1, 4, 16, 16},
        {KA_GFX_TEXTURE_FORMAT_TILED_L_8_GAMECUBE, 8, 8, 1, 8, 64},
        {KA_GFX_TEXTURE_FORMAT_TILED_Z_8_GAMECUBE, 8, 8, 1, 8, 64},
        {KA_GFX_TEXTURE_FORMAT_TILED_Z_32_GAMECUBE, 4, 4, 1, 16, 64},
        {KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE, 8, 4, 4, 16, 64},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 0, 5, 4, 0, 0},
    };
    for (const SizeCase& c : cases) {
        // Labels each failure with the format number and dimensions.
        SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height);
        kaReportCapture reports;
        // Sentinels: each output must be overwritten for the checks to pass, and the returned
        // value must equal the size output.
        int size = -99, pitch = -99;
        unsigned int components = 99;
        EXPECT_EQ(c.size, kaImage::estimateImageSize(c.format, c.width, c.height, size, components, pitch));
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.pitch, pitch);
        EXPECT_EQ(c.components, components);
        EXPECT_EQ(0, reports.count());
    }
}

TEST_F(PixelFormatTest, UnknownAndUninterpretedFormatsLeaveTheOutputsAlone)
{
    // Formats estimateImageSize does not recognise, including a cast value of 999.
    for (KA_GFX_TEXTURE_FORMAT format : {KA_GFX_TEXTURE_FORMAT_RGBA_1010102_32, KA_GFX_TEXTURE_FORMAT_INVALID,
                                         KA_GFX_TEXTURE_FORMAT_DDS, static_cast<KA_GFX_TEXTURE_FORMAT>(999)}) {
        // Resets process state before each format; the check below expects exactly one report per
        // format.
        kaTestResetProcessState();
        kaReportCapture reports;
        int size = 77, pitch = 5;
        unsigned int components = 3;
        // The call returns the size output as it stood (77) and leaves all three outputs
        // untouched.
        EXPECT_EQ(77, kaImage::estimateImageSize(format, 4, 4, size, components, pitch));
        EXPECT_EQ(77, size);
        EXPECT_EQ(5, pitch);
        EXPECT_EQ(3u, components);
        ASSERT_EQ(1, reports.count());
        // The expected text is built the same way the report prints the format, by its number.
        EXPECT_EQ((testing::Message() << "unrecognized image format (" << format << ")").GetString(),
                  std::string(reports.getText(0)));
    }
    kaReportCapture reports;
    int size = 77, pitch = 5;
    unsigned int components = 3;
    // The uninterpreted format differs: it returns -1, still leaves the outputs alone, and reports
    // nothing.
    EXPECT_EQ(-1, kaImage::estimateImageSize(KA_GFX_TEXTURE_FORMAT_UNINTERPRETED, 4, 4, size, components, pitch));
    EXPECT_EQ(77, size);
    EXPECT_EQ(5, pitch);
    EXPECT_EQ(3u, components);
    EXPECT_EQ(0, reports.count());
}

TEST_F(PixelFormatTest, SizesBeyondThirtyTwoBitsAreRefusedNotWrapped)
{
    kaReportCapture reports;
    int size = 0, pitch = 0;
    unsigned int components = 0;
    // 65535 x 65535 pixels at 16 bytes each is about 6.9e10 bytes, past 32 bits; the estimate
    // returns -1 and writes -1 to size instead of a wrapped value.
    EXPECT_EQ(-1, kaImage::estimateImageSize(KA_GFX_TEXTURE_FORMAT_RGBA_128F, 65535, 65535, size, components, pitch));
    EXPECT_EQ(-1, size);
    EXPECT_EQ(1, reports.countContaining("has to be positive"));
}

TEST_F(PixelFormatTest, BitDepthsInIntensityIndexRedGreenBlueAlphaDepthOrder)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        // Bits per component in the order the test name gives: intensity, index, red, green, blue,
        // alpha, depth.
        unsigned int bits[7];
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_XA_88_16, {0, 8, 0, 0, 0, 8, 0}},
        {KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, {0, 0, 5, 5, 0, 6, 0}},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2, {0, 4, 0, 0, 0, 0, 0}},
        {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, {0, 0, 5, 5, 5, 1, 0}},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, {4, 0, 0, 0, 0, 4, 0}},
        {KA_GFX_TEXTURE_FORMAT_TILED_Z_16_GAMECUBE, {0, 0, 0, 0, 0, 0, 16}},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, {0, 0, 2, 2, 2, 2, 0}},
        {KA_GFX_TEXTURE_FORMAT_B8R8_G8R8_PS3, {0, 0, 2, 2, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Every slot starts at 9, so any depth the call fails to write breaks the check.
        unsigned int b[7] = {9, 9, 9, 9, 9, 9, 9};
        kaImage::estimateBitDepths(c.format, b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(c.bits[i], b[i]) << i;
    }
    kaReportCapture reports;
    unsigned int b[7] = {9, 9, 9, 9, 9, 9, 9};
    // An unknown format sets every depth to 0 and reports the format by number.
    kaImage::estimateBitDepths(KA_GFX_TEXTURE_FORMAT_RGBA_1010102_32, b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    for (unsigned int v : b) EXPECT_EQ(0u, v);
    EXPECT_STREQ("unrecognized image format (47)", reports.getLastText());
}

TEST_F(PixelFormatTest, FamilyFlags)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        // Expected answers of the seven static predicates for each format; a block format such as
        // DXT5 counts as packed and uninterpreted but not as alpha or RGB.
        bool indexed, packed, subByte, gray, alpha, rgb, uninterpreted;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_L_8, false, false, false, true, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, false, true, false, true, true, false, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, false, false, false, false, true, true, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, false, true, false, false, false, true, false},
        {KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, false, true, false, false, false, false, true},
        {KA_GFX_TEXTURE_FORMAT_TILED_RGBA_8888_32_GAMECUBE, false, true, false, false, true, true, false},
        {KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, true, true, false, false, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_X_8, true, false, false, false, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_X_4, true, true, true, false, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_XA_88_16, true, false, false, false, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_UNINTERPRETED, false, false, false, false, false, false, true},
        {KA_GFX_TEXTURE_FORMAT_Z_32, false, false, false, false, false, false, false},
        {KA_GFX_TEXTURE_FORMAT_INVALID, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.indexed, kaImage::isIndexed(c.format));
        EXPECT_EQ(c.packed, kaImage::isPacked(c.format));
        EXPECT_EQ(c.subByte, kaImage::isPackedSubByte(c.format));
        EXPECT_EQ(c.gray, kaImage::hasGray(c.format));
        EXPECT_EQ(c.alpha, kaImage::hasAlpha(c.format));
        EXPECT_EQ(c.rgb, kaImage::hasRGB(c.format));
        EXPECT_EQ(c.uninterpreted, kaImage::isUninterpreted(c.format));
    }
}

TEST_F(PixelFormatTest, MemberPredicatesCrossCheckTheStoredBitCounts)
{
    kaSmartPointer<kaImage> image = makeImage();
    // RGBA_8888 stores 8 bits for each of red, green, blue and alpha.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    kaReportCapture reports;
    EXPECT_FALSE(image->isPacked());
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_TRUE(image->hasRGB());
    EXPECT_TRUE(image->hasComponent(KA_GFX_IMAGE_CMPNT_G));
    EXPECT_FALSE(image->hasComponent(KA_GFX_IMAGE_CMPNT_X));
    EXPECT_EQ(0, reports.count());

    // Zeroing two stored counts leaves the answers unchanged, since they follow the format, but
    // the two calls report the mismatch twice in all.
    image->setBitsAlpha(0);
    image->setBitsGreen(0);
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_TRUE(image->hasRGB());
    EXPECT_EQ(2, reports.countContaining("bit depths dont correspond to estimation"));
    EXPECT_FALSE(image->isPacked());
    // The message compares 8 * _pz, with _pz at 4, to the stored total of 16 bits, which is what
    // red and blue leave after alpha and green were zeroed.
    EXPECT_STREQ("For unpacked formats 8*_pz(4) should be equal to total(16) of bit componentSizes",
                 reports.getLastText());
    reports.clear();
    // An out-of-range component gives false and a report.
    EXPECT_FALSE(image->hasComponent(static_cast<KA_GFX_IMAGE_CMPNT>(9)));
    EXPECT_STREQ("invalid KA_GX_IMAGE_CMPNT (9)", reports.getLastText());

    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_X_4);
    // Eight stored index bits make a whole byte; isPackedSubByte still answers from the X_4 format
    // but adds one warning-level report that the total divides by 8.
    image->setBitsIndex(8);
    reports.clear();
    EXPECT_TRUE(image->isPackedSubByte());
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_WARNING, reports.getLevel(0));
    EXPECT_STREQ("total bits per pixel (8) is divisible by 8", reports.getText(0));
}

TEST_F(PixelFormatTest, ComponentOffsetsOfTheDefaultOrder)
{
    // Brings getOffsetOfComponent into a test subclass so it can be called on probe objects.
    struct OffsetProbe : kaImage {
        using kaImage::getOffsetOfComponent;
    };
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        KA_GFX_IMAGE_CMPNT component;
        int offset;
    } const cases[] = {
        {KA_GFX_TEXTURE_FORMAT_L_8, KA_GFX_IMAGE_CMPNT_L, 0},
        {KA_GFX_TEXTURE_FORMAT_A_8, KA_GFX_IMAGE_CMPNT_A, 0},
        {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_IMAGE_CMPNT_A, 1},
        {KA_GFX_TEXTURE_FORMAT_RGB_888_24, KA_GFX_IMAGE_CMPNT_B, 2},
        {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_IMAGE_CMPNT_A, 3},
        {KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_IMAGE_CMPNT_X, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        OffsetProbe probe;
        probe.setPixelFormat(c.format);
        kaReportCapture reports;
        EXPECT_EQ(c.offset, probe.getOffsetOfComponent(c.component));
        EXPECT_EQ(0, reports.count());
    }
    OffsetProbe probe;
    probe.setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_888_24);
    kaReportCapture reports;
    // A component RGB_888 lacks gives 0 with two reports, one that the image lacks it and one that
    // the component is unexpected.
    EXPECT_EQ(0, probe.getOffsetOfComponent(KA_GFX_IMAGE_CMPNT_A));
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("image doesnt have the component (KA_GFX_IMAGE_CMPNT_A)", reports.getText(0));
    EXPECT_STREQ("unexpected KA_GFX_IMAGE_CMPNT (KA_GFX_IMAGE_CMPNT_A)", reports.getText(1));
    probe.setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_565_16);
    reports.clear();
    // Packed formats have no byte offset: RGB_565 gives 0 and reports, the last report naming the
    // format.
    EXPECT_EQ(0, probe.getOffsetOfComponent(KA_GFX_IMAGE_CMPNT_R));
    EXPECT_EQ(1, reports.countContaining("image should nt be packed or uninterpret5ed"));
    EXPECT_STREQ("unexpected KA_GFX_TEXTURE_FORMAT (KA_GFX_TEXTURE_FORMAT_RGB_565_16)", reports.getLastText());
}

TEST_F(PixelFormatTest, ChannelPositionsPlatformOrdersAndValidOrders)
{
    struct Case {
        KA_GFX_IMAGE_ORDER order;
        // Byte positions of red, green, blue and alpha under each order; DX swaps red and blue,
        // while GameCube, Xenon and PS3 put alpha first.
        int r, g, b, a;
    } const cases[] = {
        {KA_GFX_IMAGE_ORDER_DEFAULT, 0, 1, 2, 3}, {KA_GFX_IMAGE_ORDER_DX, 2, 1, 0, 3},
        {KA_GFX_IMAGE_ORDER_PSX2, 0, 1, 2, 3},    {KA_GFX_IMAGE_ORDER_GAMECUBE, 1, 2, 3, 0},
        {KA_GFX_IMAGE_ORDER_PSP, 0, 1, 2, 3},     {KA_GFX_IMAGE_ORDER_XENON, 1, 2, 3, 0},
        {KA_GFX_IMAGE_ORDER_PS3, 1, 2, 3, 0},     {KA_GFX_IMAGE_ORDER_OGL, 0, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        int r = -1, g = -1, b = -1, a = -1;
        kaImage::getIndexFromComponentOrder(c.order, r, g, b, a);
        EXPECT_EQ(c.r, r);
        EXPECT_EQ(c.g, g);
        EXPECT_EQ(c.b, b);
        EXPECT_EQ(c.a, a);
        EXPECT_TRUE(kaImage::validateOrder(c.order));
    }
    kaReportCapture reports;
    int r = -1, g = -1, b = -1, a = -1;
    // An unknown order falls back to red at 0 and alpha at 3 and reports the order number.
    kaImage::getIndexFromComponentOrder(static_cast<KA_GFX_IMAGE_ORDER>(99), r, g, b, a);
    EXPECT_EQ(0, r);
    EXPECT_EQ(3, a);
    EXPECT_STREQ("not supported order type 99", reports.getLastText());
    EXPECT_FALSE(kaImage::validateOrder(static_cast<KA_GFX_IMAGE_ORDER>(99)));
    EXPECT_FALSE(kaImage::validateOrder(KA_GFX_IMAGE_ORDER_INVALID));

    // Expected order for each KA_GFX_PLATFORM value 0 to 8, indexed by that value.
    const KA_GFX_IMAGE_ORDER platforms[] = {
        KA_GFX_IMAGE_ORDER_OGL,      KA_GFX_IMAGE_ORDER_DX,   KA_GFX_IMAGE_ORDER_DX,
        KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_IMAGE_ORDER_PSX2, KA_GFX_IMAGE_ORDER_PSP,
        KA_GFX_IMAGE_ORDER_XENON,    KA_GFX_IMAGE_ORDER_PS3,  KA_GFX_IMAGE_ORDER_GAMECUBE};
    for (int p = 0; p < 9; ++p) EXPECT_EQ(platforms[p], kaImage::getImageOrder(static_cast<KA_GFX_PLATFORM>(p))) << p;
    // KA_GFX_PLATFORM_DEFAULT maps to DX; KA_GFX_PLATFORM_MAX and a negative value map to INVALID.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, kaImage::getImageOrder(KA_GFX_PLATFORM_DEFAULT));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_INVALID, kaImage::getImageOrder(KA_GFX_PLATFORM_MAX));
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_INVALID, kaImage::getImageOrder(static_cast<KA_GFX_PLATFORM>(-3)));
    // On the build running these tests the platform-specific order is DX.
    EXPECT_EQ(KA_GFX_IMAGE_ORDER_DX, kaImage::getPlatformSpecificOrder());

    // Component counts 1 to 4 map to L, LA, RGB and RGBA at 8 bits per component; a count of 5
    // gives INVALID.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_L_8, kaImage::guessPixelFormatFromNumComponents(1));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_LA_88_16, kaImage::guessPixelFormatFromNumComponents(2));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGB_888_24, kaImage::guessPixelFormatFromNumComponents(3));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, kaImage::guessPixelFormatFromNumComponents(4));
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_INVALID, kaImage::guessPixelFormatFromNumComponents(5));
}
