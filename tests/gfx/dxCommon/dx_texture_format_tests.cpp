// Pixel-format descriptions of Direct3D and engine formats, the Direct3D variants and names of formats,
// and the Direct3D side of the Direct3D image (formats its header and pixel format name, the engine
// format of a Direct3D format, its palette as Direct3D entries).
#include "common/ImageTestSupport.h"

#include "dxCommon/kaDxHelpers.h"
#include "dxCommon/kaDxImage.h"

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>

namespace Vesk {
namespace Gfx {
namespace {

// Checks how Direct3D and engine pixel formats are turned into bit-by-bit TextureFormat records,
// how Direct3D formats map to alpha variants and names, and how the Direct3D image answers format
// and palette queries. computeTextureFormat fills a record from a D3DFORMAT and
// computeTextureFormatFromPixelFormat fills one from an engine format; formats they cannot
// describe raise an "Invalid pixel format." report, counted through kaReportCapture. The image
// tests build an image with makeImage and reach its Direct3D side by dynamicCast. Each format
// answer depends on the pixel format, component order or DDS header set just before the query, so
// the order of the set calls matters.
class DxTextureFormatTest : public ImageTest {};

// Copies the first four characters into an integer in memory order, so "DXT5" gives the same value
// as a four-character code read from a file on this machine; the argument needs at least four
// readable bytes, which a four-letter literal has.
unsigned int fourCC(const char* code)
{
    unsigned int value;
    std::memcpy(&value, code, 4);
    return value;
}

// Compressed formats count bits per channel per pixel: DXT1 has 1 bit each and 4 bits a pixel,
// while L6V5U5 puts its 5 and 5 bits in red and green and its 6 in alpha.
TEST_F(DxTextureFormatTest, DirectFormatsAreDescribedBitByBit)
{
    struct Case {
        D3DFORMAT format;
        int red, green, blue, alpha, intensity, index, depth, stencil, bpp, group;
    };
    const Case cases[] = {
        {D3DFMT_A2R10G10B10, 10, 10, 10, 2, 0, 0, 0, 0, 32, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_R5G6B5, 5, 6, 5, 0, 0, 0, 0, 0, 16, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_A8P8, 0, 0, 0, 8, 0, 8, 0, 0, 16, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_A4L4, 0, 0, 0, 4, 4, 0, 0, 0, 8, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_L6V5U5, 5, 5, 0, 6, 0, 0, 0, 0, 16, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_D24X4S4, 0, 0, 0, 0, 0, 0, 24, 4, 32, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_G32R32F, 32, 32, 0, 0, 0, 0, 0, 0, 64, TEXTURE_FORMAT_GROUP_FLOAT},
        {D3DFMT_A32B32G32R32F, 32, 32, 32, 32, 0, 0, 0, 0, 128, TEXTURE_FORMAT_GROUP_DEFAULT},
        {D3DFMT_DXT1, 1, 1, 1, 1, 0, 0, 0, 0, 4, TEXTURE_FORMAT_GROUP_COMPRESSED},
        {D3DFMT_DXT4, 2, 2, 2, 2, 0, 0, 0, 0, 8, TEXTURE_FORMAT_GROUP_COMPRESSED},
    };
    for (const Case& c : cases) {
        TextureFormat d;
        // Filling the record with 0x5A first means any field the function leaves unwritten reads
        // as 0x5A5A5A5A, so a zero expectation cannot pass by chance.
        std::memset(&d, 0x5A, sizeof(d));
        computeTextureFormat(c.format, &d);
        EXPECT_EQ(c.red, d.bitsRed) << c.format;
        EXPECT_EQ(c.green, d.bitsGreen) << c.format;
        EXPECT_EQ(c.blue, d.bitsBlue) << c.format;
        EXPECT_EQ(c.alpha, d.bitsAlpha) << c.format;
        EXPECT_EQ(c.intensity, d.bitsIntensity) << c.format;
        EXPECT_EQ(c.index, d.bitsIndex) << c.format;
        EXPECT_EQ(c.depth, d.bitsDepth) << c.format;
        EXPECT_EQ(c.stencil, d.bitsStencil) << c.format;
        EXPECT_EQ(c.bpp, d.bitsPerPixel) << c.format;
        EXPECT_EQ(c.group, d.group) << c.format;
        // Records built from Direct3D formats keep pixelFormat at 0 and intensityAlpha false,
        // unlike those built from engine formats.
        EXPECT_EQ(0, d.pixelFormat) << c.format;
        EXPECT_FALSE(d.intensityAlpha) << c.format;
    }
    TextureFormat argb;
    computeTextureFormat(D3DFMT_A8R8G8B8, &argb);
    // A8R8G8B8 has 8 bits each of red, green and blue, so getColorBits gives 24; the 8 alpha bits
    // are not counted.
    EXPECT_EQ(24, argb.getColorBits());

    // Formats without a description leave a zeroed record and are reported.
    kaReportCapture reports;
    TextureFormat d;
    std::memset(&d, 0x5A, sizeof(d));
    computeTextureFormat(D3DFMT_A2B10G10R10, &d);
    TextureFormat zero;
    std::memset(&zero, 0, sizeof(zero));
    // The byte-wise comparison covers padding as well, so the whole record must be cleared, not
    // just its named fields.
    EXPECT_EQ(0, std::memcmp(&zero, &d, sizeof(d)));
    computeTextureFormat(D3DFMT_L16, &d);
    EXPECT_EQ(0, d.bitsPerPixel);
    // One report each for A2B10G10R10 and L16.
    EXPECT_EQ(2, reports.countContaining("Invalid pixel format."));
}

// The intensityAlpha flag is set for the luminance and index formats (L_8, LA_44_8, X_8,
// XA_88_16), and isIntensityAlpha agrees with it in every case.
TEST_F(DxTextureFormatTest, EngineFormatsAreDescribedWithTheirIntensityAlphaFlag)
{
    struct Case {
        KA_GFX_TEXTURE_FORMAT format;
        int colorBits, alpha, index, bpp, group;
        bool intensityAlpha, isIntensityAlpha;
    };
    const Case cases[] = {
        {KA_GFX_TEXTURE_FORMAT_L_8, 8, 0, 0, 8, 0, true, true},
        {KA_GFX_TEXTURE_FORMAT_LA_44_8, 4, 4, 0, 8, 0, true, true},
        {KA_GFX_TEXTURE_FORMAT_X_8, 0, 0, 8, 8, 0, true, true},
        {KA_GFX_TEXTURE_FORMAT_XA_88_16, 0, 8, 8, 16, 0, true, true},
        {KA_GFX_TEXTURE_FORMAT_RGB_565_16, 16, 0, 0, 16, 0, false, false},
        {KA_GFX_TEXTURE_FORMAT_RGB_DXT1, 3, 1, 0, 4, TEXTURE_FORMAT_GROUP_COMPRESSED, false, false},
        {KA_GFX_TEXTURE_FORMAT_DXN, 8, 0, 0, 8, TEXTURE_FORMAT_GROUP_COMPRESSED, false, false},
        {KA_GFX_TEXTURE_FORMAT_V8U8_DX, 16, 0, 0, 16, 0, false, false},
    };
    for (const Case& c : cases) {
        TextureFormat d;
        computeTextureFormatFromPixelFormat(c.format, &d);
        EXPECT_EQ(c.colorBits, d.getColorBits()) << c.format;
        EXPECT_EQ(c.alpha, d.bitsAlpha) << c.format;
        EXPECT_EQ(c.index, d.bitsIndex) << c.format;
        EXPECT_EQ(c.bpp, d.bitsPerPixel) << c.format;
        EXPECT_EQ(c.group, d.group) << c.format;
        EXPECT_EQ(static_cast<int>(c.format), d.pixelFormat) << c.format;
        EXPECT_EQ(c.intensityAlpha, d.intensityAlpha) << c.format;
        EXPECT_EQ(c.isIntensityAlpha, d.isIntensityAlpha()) << c.format;
    }
    EXPECT_TRUE(isBumpMapFormat(KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX));
    EXPECT_FALSE(isBumpMapFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32));

    kaReportCapture reports;
    TextureFormat d;
    computeTextureFormatFromPixelFormat(KA_GFX_TEXTURE_FORMAT_X_16, &d);
    EXPECT_EQ(0, d.bitsPerPixel);
    // Unlike the Direct3D path, an undescribed engine format keeps its pixelFormat while
    // bitsPerPixel stays 0.
    EXPECT_EQ(KA_GFX_TEXTURE_FORMAT_X_16, d.pixelFormat);
    EXPECT_EQ(1, reports.countContaining("Invalid pixel format."));
}

// Formats without alpha map to a format with alpha: R8G8B8 and R3G3B2 both widen to A8R8G8B8.
// R5G6B5, P8 and DXT3 map to themselves, and A8P8 and A8B8G8R8 give UNKNOWN.
TEST_F(DxTextureFormatTest, SupersetAlphaVariantsAndNames)
{
    const std::pair<D3DFORMAT, D3DFORMAT> supersets[] = {
        {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8},
        {D3DFMT_R3G3B2, D3DFMT_A8R8G8B8},
        {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
        {D3DFMT_X4R4G4B4, D3DFMT_A4R4G4B4},
        {D3DFMT_A4L4, D3DFMT_A8L8},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
        {D3DFMT_P8, D3DFMT_P8},
        {D3DFMT_DXT3, D3DFMT_DXT3},
        {D3DFMT_A8P8, D3DFMT_UNKNOWN},
        {D3DFMT_A8B8G8R8, D3DFMT_UNKNOWN},
    };
    for (const auto& s : supersets) EXPECT_EQ(s.second, getD3dSupersetFormat(s.first)) << s.first;

    EXPECT_EQ(D3DFMT_A8R8G8B8, getD3dFormatWithAlpha(D3DFMT_X8R8G8B8));
    EXPECT_EQ(D3DFMT_A4R4G4B4, getD3dFormatWithAlpha(D3DFMT_X4R4G4B4));
    // A format with no alpha variant comes back unchanged, and so does L8 when alpha is removed.
    EXPECT_EQ(D3DFMT_R5G6B5, getD3dFormatWithAlpha(D3DFMT_R5G6B5));
    EXPECT_EQ(D3DFMT_X1R5G5B5, getD3dFormatWithoutAlpha(D3DFMT_A1R5G5B5));
    EXPECT_EQ(D3DFMT_L8, getD3dFormatWithoutAlpha(D3DFMT_L8));

    EXPECT_STREQ("D3DFMT_DXT1", getD3dFormatName(D3DFMT_DXT1));
    EXPECT_STREQ("D3DFMT_A16B16G16R16F", getD3dFormatName(D3DFMT_A16B16G16R16F));
    EXPECT_STREQ("D3DFMT_G8R8_G8B8", getD3dFormatName(D3DFMT_G8R8_G8B8));
    // DXT2 and R8G8B8 have no name of their own and give only the bare prefix.
    EXPECT_STREQ("D3DFMT_", getD3dFormatName(D3DFMT_DXT2));
    EXPECT_STREQ("D3DFMT_", getD3dFormatName(D3DFMT_R8G8B8));

    // An argument of 2 gives four samples, while 7 gives none.
    EXPECT_EQ(D3DMULTISAMPLE_4_SAMPLES, computeD3dMultiSampleType(2));
    EXPECT_EQ(D3DMULTISAMPLE_NONE, computeD3dMultiSampleType(7));
}

TEST_F(DxTextureFormatTest, TheDirectImageNamesItsDirectFormats)
{
    kaSmartPointer<kaImage> image = makeImage();
    kaDxImage* dx = kaDxImage::dynamicCast(image.getRaw());
    ASSERT_NE(nullptr, dx);

    // Formats by pixel format: most need the Direct3D channel order.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    EXPECT_EQ(D3DFMT_UNKNOWN, dx->getDxFormat());
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
    EXPECT_EQ(D3DFMT_A8R8G8B8, dx->getDxFormat());
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_XA_88_16);
    EXPECT_EQ(D3DFMT_A8P8, dx->getDxFormat());
    image->setComponentOrder(KA_GFX_IMAGE_ORDER_DEFAULT);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
    // Luminance and index formats answer even in the default component order.
    EXPECT_EQ(D3DFMT_L8, dx->getDxFormat());
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_X_8);
    EXPECT_EQ(D3DFMT_P8, dx->getDxFormat());
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5);
    // A block-compressed pixel format gives UNKNOWN here; its format comes from getD3dFormat and
    // the DDS header instead.
    EXPECT_EQ(D3DFMT_UNKNOWN, dx->getDxFormat());

    // Block-compressed images answer through their header.
    dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGBA_DXT5, 256, 128);
    // For DXT5 the size word is 256 x 128 pixels in 4 x 4 blocks of 16 bytes: 64 x 32 x 16 =
    // 32768.
    EXPECT_EQ(32768u, dx->getDDSHeader().words[4]);
    EXPECT_EQ(static_cast<int>(fourCC("DXT5")), dx->getD3dFormat());
    dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGB_DXT1, 2, 2);
    EXPECT_EQ(0u, dx->getDDSHeader().words[4]);
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_RGB_DXT1);
    EXPECT_EQ(static_cast<int>(fourCC("DXT1")), dx->getD3dFormat());
    {
        kaReportCapture reports;
        image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_DXN);
        dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_DXN, 4, 4);
        // A DXN header gives no Direct3D format, only 0 and a report.
        EXPECT_EQ(0, dx->getD3dFormat());
        EXPECT_EQ(1, reports.countContaining("of dds file unable to  decode"));
        image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_L_8);
        dx->setDDSHeader(KA_GFX_TEXTURE_FORMAT_RGBA_DXT3, 4, 4);
        // With pixel format L_8 and a DXT3 header, the answer still comes from the header, but the
        // mismatch is reported once.
        EXPECT_EQ(static_cast<int>(fourCC("DXT3")), dx->getD3dFormat());
        EXPECT_EQ(1, reports.countContaining("Attempt to getD3dFormat for format ("));
    }
    // A header of uncompressed words (luminance 8 bits).
    kaDDSHeader& header = const_cast<kaDDSHeader&>(dx->getDDSHeader());
    std::memset(&header, 0, sizeof(header));
    header.words[19] = 0x20000;
    header.words[21] = 8;
    // Pixel format DDS makes getD3dFormat read the header's words rather than the image's pixel
    // format.
    image->setPixelFormat(KA_GFX_TEXTURE_FORMAT_DDS);
    EXPECT_EQ(D3DFMT_L8, dx->getD3dFormat());

    // DXT2 has no engine format of its own and falls back to DDS. X8R8G8B8 and X1R5G5B5 become
    // their alpha-bearing engine formats, D24S8 becomes Z_32, and G16R16F has no match.
    const std::pair<unsigned int, int> engine[] = {
        {fourCC("DXT1"), KA_GFX_TEXTURE_FORMAT_RGBA_DXT1},
        {fourCC("DXT2"), KA_GFX_TEXTURE_FORMAT_DDS},
        {fourCC("DXT5"), KA_GFX_TEXTURE_FORMAT_RGBA_DXT5},
        {D3DFMT_X8R8G8B8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32},
        {D3DFMT_X1R5G5B5, KA_GFX_TEXTURE_FORMAT_RGBA_5551_16},
        {D3DFMT_P8, KA_GFX_TEXTURE_FORMAT_X_8},
        {D3DFMT_A4L4, KA_GFX_TEXTURE_FORMAT_LA_44_8},
        {D3DFMT_D24S8, KA_GFX_TEXTURE_FORMAT_Z_32},
        {D3DFMT_A32B32G32R32F, KA_GFX_TEXTURE_FORMAT_RGBA_128F},
        {D3DFMT_G16R16F, KA_GFX_TEXTURE_FORMAT_INVALID},
    };
    for (const auto& e : engine) EXPECT_EQ(e.second, kaDxImage::computeKaTextureFormat(static_cast<int>(e.first)));
}

TEST_F(DxTextureFormatTest, PaletteEntriesAreCopiedAsTheyStand)
{
    kaSmartPointer<kaImage> image = makeImage();
    kaDxImage* dx = kaDxImage::dynamicCast(image.getRaw());
    ASSERT_NE(nullptr, dx);
    PALETTEENTRY entries[4] = {};
    int count = 4;
    // Without a clut the call fails and resets count to 0.
    EXPECT_FALSE(dx->extractPalette(entries, count));
    EXPECT_EQ(0, count);

    kaSmartPointer<kaClut> clut = makeClut();
    unsigned char bytes[3 * 4] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Three RGBA entries are loaded; count goes in as the room in the destination and comes out as
    // the number of entries written.
    ASSERT_TRUE(clut->load(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 3, bytes));
    image->setClut(clut);
    count = 4;
    EXPECT_TRUE(dx->extractPalette(entries, count));
    EXPECT_EQ(3, count);
    // The bytes land in the order red, green, blue, flags, matching PALETTEENTRY's layout, so a
    // plain byte comparison holds.
    EXPECT_EQ(0, std::memcmp(bytes, entries, sizeof(bytes)));
    // The fourth destination entry, beyond the three in the clut, keeps its zero.
    EXPECT_EQ(0, entries[3].peRed);

    // A destination too small is reported and not written past.
    kaReportCapture reports;
    PALETTEENTRY small[2] = {};
    // The guard in small[1] would show any write past the one entry that count allows.
    PALETTEENTRY guard = {0xEE, 0xEE, 0xEE, 0xEE};
    count = 1;
    small[1] = guard;
    dx->extractPalette(small, count);
    EXPECT_EQ(1, reports.countContaining("require space for allocating (3) paletteEntries"));
    // The one entry that fits is still copied: red 10 from the first clut entry.
    EXPECT_EQ(10, small[0].peRed);
    EXPECT_EQ(0xEE, small[1].peRed);
}

} // namespace
} // namespace Gfx
} // namespace Vesk
