// Format utilities and the Direct3D translations of the GPU layer (no device needed).
#include "PfxTestCapture.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PPFX;
using PfxTest::Capture;

// Each check pins how one format is classed. A8L8 counts as 8-bit while L8 does not, DXT1 reports
// alpha, a depth format resolves to itself, and a colour format keeps its own format even when a
// different second format is passed.
TEST(PfxGpuFormat, Classes)
{
    EXPECT_TRUE(GPUFMT_IsFloat32Format(GPUFMT_G32R32F));
    EXPECT_FALSE(GPUFMT_IsFloat32Format(GPUFMT_R16F));
    EXPECT_TRUE(GPUFMT_IsFloat16Format(GPUFMT_A16B16G16R16F));
    EXPECT_TRUE(GPUFMT_IsFloatFormat(GPUFMT_R32F));
    EXPECT_TRUE(GPUFMT_IsNonFloatFormat(GPUFMT_A16B16G16R16));
    EXPECT_FALSE(GPUFMT_IsPackedFloatFormat(GPUFMT_R16F));
    EXPECT_TRUE(GPUFMT_IsFloatColorFormat(GPUFMT_R16F));
    EXPECT_FALSE(GPUFMT_IsFloatColorFormat(GPUFMT_D24FS8));
    EXPECT_TRUE(GPUFMT_Is16BitIntegerFormat(GPUFMT_Q16W16V16U16));
    EXPECT_TRUE(GPUFMT_Is8BitFormat(GPUFMT_A8L8));
    EXPECT_FALSE(GPUFMT_Is8BitFormat(GPUFMT_L8));
    EXPECT_TRUE(GPUFMT_Is5BitFormat(GPUFMT_L6V5U5));
    EXPECT_TRUE(GPUFMT_Is10BitFormat(GPUFMT_A2W10V10U10));
    EXPECT_FALSE(GPUFMT_HasAlpha(GPUFMT_X8R8G8B8));
    EXPECT_TRUE(GPUFMT_HasAlpha(GPUFMT_DXT1));
    EXPECT_TRUE(GPUFMT_IsDepthStencilFormat(GPUFMT_D32F_LOCKABLE));
    EXPECT_FALSE(GPUFMT_IsDepthStencilFormat(GPUFMT_L16));
    EXPECT_FALSE(PfxAlwaysFalse());
    EXPECT_EQ(GPUFMT_GetResolveTextureFormat(GPUFMT_D24S8), GPUFMT_D24S8);
    EXPECT_EQ(GPUFMT_GetResolveTextureFormat(GPUFMT_A8R8G8B8, GPUFMT_R32F), GPUFMT_A8R8G8B8);
}

TEST(PfxGpuFormat, PixelSizes)
{
    // The Capture object lets the test read the assertion log through Capture::asserts(); the
    // checks below expect that log to stay empty until the unsized format is queried.
    Capture capture;
    const struct {
        EGPU_FORMAT format;
        uint32_t bytes;
    } cases[] = {{GPUFMT_A8, 1},       {GPUFMT_L16, 2},           {GPUFMT_D16, 2},     {GPUFMT_R8G8B8, 3},
                 {GPUFMT_A8R8G8B8, 4}, {GPUFMT_D24S8, 4},         {GPUFMT_G16R16F, 4}, {GPUFMT_A16B16G16R16F, 8},
                 {GPUFMT_G32R32F, 8},  {GPUFMT_A32B32G32R32F, 16}};
    // The byte size is checked row by row, and the format is streamed on failure so the failing
    // row is named.
    for (const auto& c : cases) EXPECT_EQ(GPUFMT_GetPixelSizeInBytes(c.format), c.bytes) << c.format;
    EXPECT_EQ(GPUFMT_GetPixelSizeInBits(GPUFMT_A8R8G8B8), 32u);
    EXPECT_TRUE(Capture::asserts().empty());
    // A format with no size in the lookup returns 0 and raises exactly one assertion on
    // pixelSizeInBits, which the next two lines pin.
    EXPECT_EQ(GPUFMT_GetPixelSizeInBytes(GPUFMT_R5G6B5), 0u);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"pixelSizeInBits");
}

TEST(PfxGpuFormat, Names)
{
    // A raw integer cast to the enumeration is named like the enumerator itself. The expected
    // strings use GPUFMT_ for some formats and D3DFMT_ for others, so each name is pinned exactly.
    EXPECT_STREQ(GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(21)), "GPUFMT_A8R8G8B8");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_X8R8G8B8), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_UNKNOWN), "GPUFMT_UNKNOWN");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_D16), "GPUFMT_D16");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_A32B32G32R32F), "GPUFMT_A32B32G32R32F");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_DXT5), "D3DFMT_DXT5");
    EXPECT_STREQ(GPUFMT_GetFormatName(GPUFMT_MULTI2_ARGB8), "D3DFMT_MULTI2_ARGB8");
    // Values with no entry come back as an eight-digit hex string, so 82 reads 0x00000052 and 83
    // reads 0x00000053.
    EXPECT_STREQ(GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(82)), "0x00000052");
    EXPECT_STREQ(GPUFMT_GetFormatName(static_cast<EGPU_FORMAT>(83)), "0x00000053");

    // The short form joins abbreviations with a bare bar, and the long form joins full flag names
    // with " | ".
    EXPECT_STREQ(GPUFMT_GetUsageName(3, true), "RT|DS");
    EXPECT_STREQ(GPUFMT_GetUsageName(3, false), "GPUUSAGE_RENDERTARGET | GPUUSAGE_DEPTHSTENCIL");
    // Bits without a name are skipped, so 0x20002 keeps only the 0x2 bit and yields "DS"; a mask
    // with no bits yields an empty name.
    EXPECT_STREQ(GPUFMT_GetUsageName(0x20002, true), "DS");
    EXPECT_STREQ(GPUFMT_GetUsageName(1, false), "GPUUSAGE_RENDERTARGET");
    EXPECT_STREQ(GPUFMT_GetUsageName(0, true), "");
}

TEST(PfxGpuFormat, Multisampling)
{
    // The none type counts as one sample, while the non-maskable type and any value outside the
    // enumeration give 0.
    EXPECT_EQ(GPUUTIL_GetMultisampleCount(GPUMULTISAMPLE_NONE), 1u);
    EXPECT_EQ(GPUUTIL_GetMultisampleCount(GPUMULTISAMPLE_NONMASKABLE), 0u);
    EXPECT_EQ(GPUUTIL_GetMultisampleCount(GPUMULTISAMPLE_4_SAMPLES), 4u);
    EXPECT_EQ(GPUUTIL_GetMultisampleCount(static_cast<EGPU_MULTISAMPLE>(17)), 0u);

    // Pairs of requested samples and the resulting type: a negative request means the maximum of
    // 16, 0 and 1 both mean no multisampling, and anything above 16 is clamped to 16.
    const int types[][2] = {{-1, 16}, {0, 0}, {1, 0}, {2, 2}, {7, 7}, {16, 16}, {40, 16}};
    for (const auto& t : types) EXPECT_EQ(GPUUTIL_GetMultisampleType(t[0]), t[1]) << t[0];

    // Each row gives samples and quality in, and the expected type and quality out. One sample
    // forces quality 0, zero samples pick the non-maskable type and keep the quality, a negative
    // quality comes back as 16, and a quality of 40 is clamped to 16.
    const struct {
        int samples, quality;
        EGPU_MULTISAMPLE type;
        uint32_t outQuality;
    } params[] = {{0, 3, GPUMULTISAMPLE_NONMASKABLE, 3},
                  {1, 3, GPUMULTISAMPLE_NONE, 0},
                  {4, -1, GPUMULTISAMPLE_4_SAMPLES, 16},
                  {-1, 2, GPUMULTISAMPLE_16_SAMPLES, 2},
                  {32, 40, GPUMULTISAMPLE_16_SAMPLES, 16}};
    for (const auto& p : params) {
        EGPU_MULTISAMPLE type = GPUMULTISAMPLE_NONE;
        // The quality starts at 99, a value no row expects, so a call that left it unwritten would
        // fail.
        uint32_t quality = 99;
        EXPECT_EQ(GPUUTIL_GetMultisampleParameters(p.samples, p.quality, &type, &quality), S_OK);
        EXPECT_EQ(type, p.type) << p.samples;
        EXPECT_EQ(quality, p.outQuality) << p.samples;
    }
    // Null output pointers are accepted, and the call still reports success.
    EXPECT_EQ(GPUUTIL_GetMultisampleParameters(2, 1, nullptr, nullptr), S_OK);

    // A surface counts as multisampled when the type is not none or when the quality is non-zero.
    EXPECT_FALSE(GPUUTIL_IsMultisampled(GPUMULTISAMPLE_NONE, 0));
    EXPECT_TRUE(GPUUTIL_IsMultisampled(GPUMULTISAMPLE_NONMASKABLE, 0));
    EXPECT_TRUE(GPUUTIL_IsMultisampled(GPUMULTISAMPLE_NONE, 1));
}

TEST(PfxGpuFormat, TilingIsOneTileOfTheWholeTarget)
{
    Capture capture;
    uint32_t w = 0, h = 0;
    const EGPU_FORMAT formats[] = {GPUFMT_A8R8G8B8};
    // Whatever the target size and formats, the result is one tile covering the whole target, and
    // that tile's size is written back through the width and height pointers.
    EXPECT_EQ(GPUUTIL_GetRenderTargetTiling(&w, &h, 1280, 720, 1, formats, GPUFMT_D24S8, 3, 9), 1u);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    // Null size pointers and an empty format list are accepted without an assertion.
    EXPECT_EQ(GPUUTIL_GetRenderTargetTiling(nullptr, nullptr, 8, 8, 0, nullptr, GPUFMT_D24S8), 1u);
    EXPECT_TRUE(Capture::asserts().empty());
    // The last two calls, both with an unknown depth format, still return one tile, but together
    // they add two assertions to the log.
    EXPECT_EQ(GPUUTIL_GetRenderTargetTiling(&w, &h, 8, 8, 0, nullptr, GPUFMT_UNKNOWN), 1u);
    EXPECT_EQ(GPUUTIL_GetRenderTargetTiling(&w, &h, 8, 8, 5, nullptr, GPUFMT_UNKNOWN), 1u);
    EXPECT_EQ(Capture::asserts().size(), 2u);
}

TEST(PfxGpuFormat, PowersOfTwoAndMortonOrder)
{
    // Values and their expected exponents sit side by side. 0 maps to 0 just as 1 does, and any
    // value that is not a power of two, such as 96 or 3, gives -1.
    const uint32_t values[] = {0, 1, 2, 256, 96, 0x80000000u, 3};
    const int exponents[] = {0, 0, 1, 8, -1, 31, -1};
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        EXPECT_EQ(GPUUTIL_GetPowerOf2Exponent(values[i]), exponents[i]) << values[i];
    int ew = 0, eh = 0;
    EXPECT_TRUE(GPUUTIL_GetPowerOf2Exponents(64, 16, &ew, &eh));
    EXPECT_EQ(ew, 6);
    EXPECT_EQ(eh, 4);
    // When either side is not a power of two the call fails and sets that side's exponent to -1;
    // here 12 fails, so eh becomes -1.
    EXPECT_FALSE(GPUUTIL_GetPowerOf2Exponents(64, 12, &ew, &eh));
    EXPECT_EQ(eh, -1);

    // The arguments are x, y, then width and height as powers of two. The bits of x go to even
    // positions and the bits of y to odd ones, so x = 3 (binary 11) becomes 1 + 4 = 5 and y = 3
    // becomes 2 + 8 = 10.
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(3, 0, 2, 2), 5u);
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(0, 3, 2, 2), 10u);
    // In a 4 x 2 image only one y bit exists. So (1, 1) gives 1 + 2 = 3, (2, 0) puts the second x
    // bit above the y bit at 4, and (3, 1) gives 5 + 2 = 7.
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(1, 1, 2, 1), 3u);
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(2, 0, 2, 1), 4u);
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(3, 1, 2, 1), 7u);
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(5, 0, 3, 0), 5u); // one row: the index is x
    EXPECT_EQ(GPUUTIL_GetSwizzledIndex(0, 5, 0, 3), 5u); // one column: the index is y
    // Every pixel of a non-square image gets its own index.
    for (int w = 0; w <= 3; ++w) {
        // For every shape up to 8 x 8, each index must stay below width times height and must not
        // repeat, so the mapping fills that range exactly.
        for (int h = 0; h <= 3; ++h) {
            std::vector<bool> seen(1u << (w + h), false);
            for (uint32_t y = 0; y < (1u << h); ++y) {
                for (uint32_t x = 0; x < (1u << w); ++x) {
                    const uint32_t index = GPUUTIL_GetSwizzledIndex(x, y, w, h);
                    // ASSERT ends the test before an out-of-range index is used to subscript seen.
                    ASSERT_LT(index, seen.size()) << w << "," << h;
                    EXPECT_FALSE(seen[index]) << w << "," << h << ": " << x << "," << y;
                    seen[index] = true;
                }
            }
        }
    }
}

TEST(PfxGpuFormat, CopyImage)
{
    Capture capture;
    // 4 x 2 pixels of 2 bytes, the value of each pixel is its linear index.
    uint16_t src[8];
    for (uint16_t i = 0; i < 8; ++i) src[i] = i;
    uint16_t dst[8] = {};
    // The arguments are source, destination, width, height, pixel size in bytes, swizzle flag and
    // the two pitches. With swizzling, the pixel at linear index 5 lands at Morton index 3 and the
    // pixel at linear index 2 lands at index 4.
    ASSERT_EQ(GPUUTIL_CopyImage(src, dst, 4, 2, 2, true, 0, 0), S_OK);
    EXPECT_EQ(dst[3], 5); // pixel (1, 1)
    EXPECT_EQ(dst[4], 2); // pixel (2, 0)

    // Linear copy with pitches.
    uint8_t rows[3][8] = {};
    const uint8_t image[2][3] = {{1, 2, 3}, {4, 5, 6}};
    // Source rows are 3 bytes apart and destination rows 8 apart, so source byte 5 lands at
    // rows[1][2], and bytes past the width in each destination row are left untouched.
    ASSERT_EQ(GPUUTIL_CopyImage(image, rows, 3, 2, 1, false, 3, 8), S_OK);
    EXPECT_EQ(rows[1][2], 6);
    EXPECT_EQ(rows[0][3], 0);
    EXPECT_TRUE(Capture::asserts().empty());

    uint8_t three[12] = {};
    // Each rejected call returns E_INVALIDARG and logs one assertion. The cases are, in order: a
    // width of 3 that cannot be swizzled, a zero width, a zero pixel size, a null source and a
    // null destination.
    EXPECT_EQ(GPUUTIL_CopyImage(three, three, 3, 4, 1, true, 0, 0), E_INVALIDARG);
    EXPECT_EQ(GPUUTIL_CopyImage(src, dst, 0, 2, 2, false, 0, 0), E_INVALIDARG);
    EXPECT_EQ(GPUUTIL_CopyImage(src, dst, 4, 2, 0, false, 0, 0), E_INVALIDARG);
    EXPECT_EQ(GPUUTIL_CopyImage(nullptr, dst, 4, 2, 2, false, 0, 0), E_INVALIDARG);
    EXPECT_EQ(GPUUTIL_CopyImage(src, nullptr, 4, 2, 2, false, 0, 0), E_INVALIDARG);
    // The conditions are compared in call order, so each failure must log exactly one assertion
    // and the earlier successful copies must log none.
    std::vector<std::wstring> conditions;
    for (const auto& a : Capture::asserts()) conditions.push_back(a.condition);
    EXPECT_EQ(
        conditions,
        (std::vector<std::wstring>{L"bPowerOf2", L"uiWidth && uiHeight", L"uiPixelSize", L"pSrcImage", L"pDstImage"}));
}

TEST(PfxGpuFormat, Direct3DTranslations)
{
    // Bit 0x200 is cleared and the other bits are kept, so 0x40201 becomes 0x40001.
    EXPECT_EQ(GPUUSAGE_FromD3DUsage(0x40201), 0x40001u);
    EXPECT_EQ(GPUUSAGE_FromD3DUsage(0x1F0003), 0xF0003u); // the vertex-texture bit is dropped
    // The pool is chosen from the usage bits. 0x10000000 maps to 0x7FFFFFFF, which is compared as
    // an unsigned integer.
    EXPECT_EQ(GPUUTIL_GetD3DPool(0x6), D3DPOOL_MANAGED);
    EXPECT_EQ(GPUUTIL_GetD3DPool(0x3), D3DPOOL_DEFAULT);
    EXPECT_EQ(GPUUTIL_GetD3DPool(0x1), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(static_cast<uint32_t>(GPUUTIL_GetD3DPool(0x10000000)), 0x7FFFFFFFu);
    EXPECT_EQ(GPUUTIL_GetResourceTypeFromD3D(D3DRTYPE_SURFACE), EGPURT_SURFACE);
    EXPECT_EQ(GPUUTIL_GetResourceTypeFromD3D(D3DRTYPE_TEXTURE), EGPURT_TEXTURE);
    EXPECT_EQ(GPUUTIL_GetResourceTypeFromD3D(D3DRTYPE_VOLUMETEXTURE), EGPURT_VOLUMETEXTURE);
    EXPECT_EQ(GPUUTIL_GetResourceTypeFromD3D(D3DRTYPE_CUBETEXTURE), EGPURT_CUBETEXTURE);
    // Volumes have no GPU resource type and map to -1, and the base texture type has no Direct3D
    // counterpart and maps to 0.
    EXPECT_EQ(GPUUTIL_GetResourceTypeFromD3D(D3DRTYPE_VOLUME), -1);
    EXPECT_EQ(GPUUTIL_GetD3DResourceType(EGPURT_CUBETEXTURE), D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(GPUUTIL_GetD3DResourceType(EGPURT_BASETEXTURE), 0);
    // Each mip level halves the size, so 256 at level 3 is 32. The result never drops below 1: 5
    // at level 4 would shift to 0, but the call returns 1.
    EXPECT_EQ(GPUUTIL_GetMipLevelSize(256, 3), 32u);
    EXPECT_EQ(GPUUTIL_GetMipLevelSize(5, 4), 1u);

    D3DSURFACE_DESC desc = {};
    desc.Format = D3DFMT_R32F;
    desc.Type = D3DRTYPE_VOLUME;
    desc.Width = 7;
    desc.Height = 9;
    desc.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    desc.MultiSampleQuality = 2;
    GPUPIXELDESC pd;
    // A fresh pixel description starts with resource type -1. Copying a volume description leaves
    // it at -1, because volumes have no mapping, while the format, size and multisample fields are
    // translated.
    EXPECT_EQ(pd.m_eResourceType, -1);
    pd.SetFromD3DSurfaceDesc(desc);
    EXPECT_EQ(pd.m_eFormat, GPUFMT_R32F);
    EXPECT_EQ(pd.m_eResourceType, -1);
    EXPECT_EQ(pd.m_uiHeight, 9u);
    EXPECT_EQ(pd.m_eMultisampleType, GPUMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(pd.m_uiMultisampleQuality, 2u);

    GPUVIEWPORT vp;
    EXPECT_EQ(vp.MaxZ, 1.0f);
    // A default viewport has MaxZ 1. The call takes width and height before the x and y offsets,
    // then the depth range.
    GPUUtil_SetViewport(&vp, 640, 480, 16, 8, 0.0f, 1.0f);
    EXPECT_EQ(vp.X, 16u);
    EXPECT_EQ(vp.Y, 8u);
    EXPECT_EQ(vp.Width, 640u);
    EXPECT_EQ(vp.Height, 480u);
}
