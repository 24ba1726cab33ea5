/*
 * Answers format questions by scanning fixed lists, maps formats to pixel sizes and printable
 * names, converts sample counts to multisample types and back, and copies images either row by row
 * or into Morton order. The class tests build on each other: the float test joins the 32-bit,
 * 16-bit and packed lists, and the non-float and float-colour tests are derived from it. Both name
 * functions write into file-level buffers, so a returned string lasts only until the next call of
 * the same function. The swizzled copy relies on the power-of-two helpers for the exponents it
 * passes to the index function.
 */
#include "gpu/GPUFormat.h"

#include "PfxBase.h"
#include "gpu/GPUMathScalar.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace PPFX {

namespace {

// Result buffer of GPUFMT_GetUsageName. Both long names with their separator take 45 characters,
// and snprintf truncates anything longer than 256 bytes.
char s_szUsageName[256];
// Result buffer of GPUFMT_GetFormatName for codes without a name; "0x" plus eight hex digits needs
// 11 bytes.
char s_szFormatCode[128];

// A linear scan of a short list: true when eFormat equals any entry, and false for an empty list.
bool IsOneOf(EGPU_FORMAT eFormat, std::initializer_list<EGPU_FORMAT> formats)
{
    for (EGPU_FORMAT f : formats) {
        if (f == eFormat) return true;
    }
    return false;
}

} // namespace

bool GPUFMT_IsFloat32Format(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat, {GPUFMT_R32F, GPUFMT_G32R32F, GPUFMT_A32B32G32R32F});
}

bool GPUFMT_IsFloat16Format(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat, {GPUFMT_R16F, GPUFMT_G16R16F, GPUFMT_A16B16G16R16F});
}

bool GPUFMT_IsPackedFloatFormat(EGPU_FORMAT)
{
    return false;
}

bool GPUFMT_IsFloatFormat(EGPU_FORMAT eFormat)
{
    return GPUFMT_IsFloat32Format(eFormat) || GPUFMT_IsFloat16Format(eFormat) || GPUFMT_IsPackedFloatFormat(eFormat);
}

bool GPUFMT_IsNonFloatFormat(EGPU_FORMAT eFormat)
{
    // Anything outside the six float formats counts as non-float, including GPUFMT_UNKNOWN and
    // every depth format such as D32F_LOCKABLE.
    return !GPUFMT_IsFloatFormat(eFormat);
}

bool GPUFMT_Is16BitIntegerFormat(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat, {GPUFMT_G16R16, GPUFMT_A16B16G16R16, GPUFMT_Q16W16V16U16});
}

bool GPUFMT_Is8BitFormat(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat,
                   {GPUFMT_R8G8B8, GPUFMT_A8R8G8B8, GPUFMT_X8R8G8B8, GPUFMT_A8, GPUFMT_A8B8G8R8, GPUFMT_X8B8G8R8,
                    GPUFMT_A8L8, GPUFMT_V8U8, GPUFMT_X8L8V8U8, GPUFMT_Q8W8V8U8});
}

bool GPUFMT_Is5BitFormat(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat, {GPUFMT_R5G6B5, GPUFMT_X1R5G5B5, GPUFMT_A1R5G5B5, GPUFMT_L6V5U5});
}

bool GPUFMT_Is10BitFormat(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat, {GPUFMT_A2B10G10R10, GPUFMT_A2R10G10B10, GPUFMT_A2W10V10U10});
}

bool GPUFMT_IsFloatColorFormat(EGPU_FORMAT eFormat)
{
    // With the current lists neither exclusion removes a format, because no float format is a
    // depth format and the packed test is always false. The result therefore equals
    // GPUFMT_IsFloatFormat.
    return GPUFMT_IsFloatFormat(eFormat) && !GPUFMT_IsDepthStencilFormat(eFormat) &&
        !GPUFMT_IsPackedFloatFormat(eFormat);
}

bool GPUFMT_HasAlpha(EGPU_FORMAT eFormat)
{
    // The W and Q channels of the signed formats count as alpha, as do all five DXT formats, DXT1
    // included.
    return IsOneOf(eFormat, {GPUFMT_A8R8G8B8,      GPUFMT_A1R5G5B5,    GPUFMT_A4R4G4B4,     GPUFMT_A8,
                             GPUFMT_A8R3G3B2,      GPUFMT_A2B10G10R10, GPUFMT_A8B8G8R8,     GPUFMT_A2R10G10B10,
                             GPUFMT_A16B16G16R16,  GPUFMT_A8P8,        GPUFMT_A8L8,         GPUFMT_A4L4,
                             GPUFMT_Q8W8V8U8,      GPUFMT_A2W10V10U10, GPUFMT_Q16W16V16U16, GPUFMT_A16B16G16R16F,
                             GPUFMT_A32B32G32R32F, GPUFMT_DXT1,        GPUFMT_DXT2,         GPUFMT_DXT3,
                             GPUFMT_DXT4,          GPUFMT_DXT5});
}

bool GPUFMT_IsDepthStencilFormat(EGPU_FORMAT eFormat)
{
    return IsOneOf(eFormat,
                   {GPUFMT_D16_LOCKABLE, GPUFMT_D32, GPUFMT_D15S1, GPUFMT_D24S8, GPUFMT_D24X8, GPUFMT_D24X4S4,
                    GPUFMT_D16, GPUFMT_D32F_LOCKABLE, GPUFMT_D24FS8});
}

bool PfxAlwaysFalse()
{
    return false;
}

EGPU_FORMAT GPUFMT_GetResolveTextureFormat(EGPU_FORMAT eFormat, EGPU_FORMAT)
{
    return eFormat;
}

uint32_t GPUFMT_GetPixelSizeInBits(EGPU_FORMAT eFormat)
{
    // Starts at 0, so a format missing from the switch falls through the default case, fails the
    // check below and returns 0.
    uint32_t pixelSizeInBits = 0;
    switch (eFormat) {
    case GPUFMT_A8:
    case GPUFMT_L8:
        pixelSizeInBits = 8;
        break;
    case GPUFMT_D16_LOCKABLE:
    case GPUFMT_D16:
    case GPUFMT_L16:
    case GPUFMT_R16F:
        pixelSizeInBits = 16;
        break;
    case GPUFMT_R8G8B8:
        pixelSizeInBits = 24;
        break;
    case GPUFMT_A8R8G8B8:
    case GPUFMT_X8R8G8B8:
    case GPUFMT_A8B8G8R8:
    case GPUFMT_X8B8G8R8:
    case GPUFMT_A2B10G10R10:
    case GPUFMT_A2R10G10B10:
    case GPUFMT_G16R16:
    case GPUFMT_G16R16F:
    case GPUFMT_D32:
    case GPUFMT_D24S8:
    case GPUFMT_D24X8:
    case GPUFMT_R32F:
        pixelSizeInBits = 32;
        break;
    case GPUFMT_A16B16G16R16:
    case GPUFMT_A16B16G16R16F:
    case GPUFMT_G32R32F:
        pixelSizeInBits = 64;
        break;
    case GPUFMT_A32B32G32R32F:
        pixelSizeInBits = 128;
        break;
    default:
        break;
    }
    PFX_ASSERT(pixelSizeInBits);
    return pixelSizeInBits;
}

uint32_t GPUFMT_GetPixelSizeInBytes(EGPU_FORMAT eFormat)
{
    // Truncating division gives whole bytes. Each size in the table is a multiple of 8, and an
    // unlisted format gives 0 here as well.
    return GPUFMT_GetPixelSizeInBits(eFormat) / 8;
}

const char* GPUFMT_GetFormatName(EGPU_FORMAT eFormat)
{
    switch (eFormat) {
// PFX_FORMAT_NAME cases return the "D3DFMT_" spelling and PFX_OWN_FORMAT_NAME cases the "GPUFMT_"
// spelling. Both stringize the suffix, so GPUFMT_D16 returns "GPUFMT_D16".
#define PFX_FORMAT_NAME(name) \
    case GPUFMT_##name: \
        return "D3DFMT_" #name;
#define PFX_OWN_FORMAT_NAME(name) \
    case GPUFMT_##name: \
        return "GPUFMT_" #name;
        PFX_OWN_FORMAT_NAME(UNKNOWN)
        PFX_FORMAT_NAME(R8G8B8)
        PFX_OWN_FORMAT_NAME(A8R8G8B8)
        PFX_FORMAT_NAME(X8R8G8B8)
        PFX_FORMAT_NAME(R5G6B5)
        PFX_FORMAT_NAME(X1R5G5B5)
        PFX_FORMAT_NAME(A1R5G5B5)
        PFX_FORMAT_NAME(A4R4G4B4)
        PFX_FORMAT_NAME(R3G3B2)
        PFX_FORMAT_NAME(A8)
        PFX_FORMAT_NAME(A8R3G3B2)
        PFX_FORMAT_NAME(X4R4G4B4)
        PFX_OWN_FORMAT_NAME(A2B10G10R10)
        PFX_FORMAT_NAME(A8B8G8R8)
        PFX_FORMAT_NAME(X8B8G8R8)
        PFX_FORMAT_NAME(G16R16)
        PFX_FORMAT_NAME(A2R10G10B10)
        PFX_FORMAT_NAME(A16B16G16R16)
        PFX_FORMAT_NAME(A8P8)
        PFX_FORMAT_NAME(P8)
        PFX_FORMAT_NAME(L8)
        PFX_FORMAT_NAME(A8L8)
        PFX_FORMAT_NAME(A4L4)
        PFX_FORMAT_NAME(V8U8)
        PFX_FORMAT_NAME(L6V5U5)
        PFX_FORMAT_NAME(X8L8V8U8)
        PFX_FORMAT_NAME(Q8W8V8U8)
        PFX_FORMAT_NAME(V16U16)
        PFX_FORMAT_NAME(A2W10V10U10)
        PFX_FORMAT_NAME(D16_LOCKABLE)
        PFX_FORMAT_NAME(D32)
        PFX_FORMAT_NAME(D15S1)
        PFX_OWN_FORMAT_NAME(D24S8)
        PFX_FORMAT_NAME(D24X8)
        PFX_FORMAT_NAME(D24X4S4)
        PFX_OWN_FORMAT_NAME(D16)
        PFX_FORMAT_NAME(L16)
        PFX_FORMAT_NAME(VERTEXDATA)
        PFX_FORMAT_NAME(INDEX16)
        PFX_FORMAT_NAME(INDEX32)
        PFX_FORMAT_NAME(Q16W16V16U16)
        PFX_FORMAT_NAME(R16F)
        PFX_FORMAT_NAME(G16R16F)
        PFX_OWN_FORMAT_NAME(A16B16G16R16F)
        PFX_OWN_FORMAT_NAME(R32F)
        PFX_FORMAT_NAME(G32R32F)
        PFX_OWN_FORMAT_NAME(A32B32G32R32F)
        PFX_FORMAT_NAME(CxV8U8)
        PFX_FORMAT_NAME(DXT1)
        PFX_FORMAT_NAME(DXT2)
        PFX_FORMAT_NAME(DXT3)
        PFX_FORMAT_NAME(DXT4)
        PFX_FORMAT_NAME(DXT5)
        PFX_FORMAT_NAME(UYVY)
        PFX_FORMAT_NAME(YUY2)
        PFX_FORMAT_NAME(MULTI2_ARGB8)
#undef PFX_FORMAT_NAME
#undef PFX_OWN_FORMAT_NAME
    default:
        break;
    }
    // Codes without a name are printed as eight hex digits, e.g. 42 gives "0x0000002a".
    std::snprintf(s_szFormatCode, sizeof(s_szFormatCode), "0x%08x", static_cast<unsigned>(eFormat));
    return s_szFormatCode;
}

const char* GPUFMT_GetUsageName(uint32_t uiUsage, bool bShort)
{
    // Cleared first, so a value with neither bit set returns an empty string. Bits outside the
    // table are ignored.
    s_szUsageName[0] = '\0';
    const struct {
        uint32_t bit;
        const char* shortName;
        const char* longName;
    } names[] = {
        {GPUUSAGE_RENDERTARGET, "RT", "GPUUSAGE_RENDERTARGET"},
        {GPUUSAGE_DEPTHSTENCIL, "DS", "GPUUSAGE_DEPTHSTENCIL"},
    };
    for (const auto& name : names) {
        if (!(uiUsage & name.bit)) continue;
        const size_t used = std::strlen(s_szUsageName);
        // A separator is written only when the buffer already holds a name, so a single bit gives
        // just its name; both bits with bShort give "RT|DS". Each append writes at the current end
        // with the remaining size, so it stays within the buffer.
        std::snprintf(s_szUsageName + used, sizeof(s_szUsageName) - used, used ? (bShort ? "|%s" : " | %s") : "%s",
                      bShort ? name.shortName : name.longName);
    }
    return s_szUsageName;
}

uint32_t GPUUTIL_GetMultisampleCount(EGPU_MULTISAMPLE eType)
{
    if (eType == GPUMULTISAMPLE_NONE) return 1;
    // Types 2 to 16 carry their sample count as their value, e.g. the 4-sample type gives 4.
    if (eType >= 2 && eType <= 16) return static_cast<uint32_t>(eType);
    return 0; // the non-maskable type and anything unknown
}

EGPU_MULTISAMPLE GPUUTIL_GetMultisampleType(int nSamples)
{
    // A negative request means the most samples, so -1 becomes 16. The clamp then raises 0 to 1
    // and lowers anything above 16 to 16. A count of 1 maps to the no-multisample type, and 2 to
    // 16 map to the type with that value.
    if (nSamples < 0) nSamples = 16;
    nSamples = Clamp(nSamples, 1, 16);
    return nSamples == 1 ? GPUMULTISAMPLE_NONE : static_cast<EGPU_MULTISAMPLE>(nSamples);
}

HRESULT GPUUTIL_GetMultisampleParameters(int nSamples, int iQuality, EGPU_MULTISAMPLE* peType, uint32_t* puiQuality)
{
    // A negative count or quality means the maximum of 16, and both are capped at 16. Unlike
    // GPUUTIL_GetMultisampleType, this function does not raise a count of 0 to 1. Instead, 0
    // selects the non-maskable type and keeps the quality, e.g. (0, 3) gives the non-maskable type
    // with quality 3.
    if (nSamples < 0) nSamples = 16;
    if (iQuality < 0) iQuality = 16;
    nSamples = Min(nSamples, 16);
    iQuality = Min(iQuality, 16);
    EGPU_MULTISAMPLE eType = GPUMULTISAMPLE_NONMASKABLE;
    uint32_t uiQuality = static_cast<uint32_t>(iQuality);
    if (nSamples != 0) {
        eType = GPUUTIL_GetMultisampleType(nSamples);
        // A single sample means no multisampling, so the quality is forced to 0. For example, (1,
        // 5) gives the no-multisample type with quality 0, while (4, 2) gives type 4 with quality
        // 2.
        if (nSamples == 1) uiQuality = 0;
    }
    if (peType) *peType = eType;
    if (puiQuality) *puiQuality = uiQuality;
    // Always succeeds; a null out pointer is skipped.
    return S_OK;
}

bool GPUUTIL_IsMultisampled(EGPU_MULTISAMPLE eType, uint32_t uiQuality)
{
    // Counts as multisampled when the type is positive as a signed value, or when any quality
    // level is set even with a non-positive type.
    return static_cast<int32_t>(eType) > 0 || uiQuality != 0;
}

uint32_t GPUUTIL_GetRenderTargetTiling(uint32_t* puiTileWidth, uint32_t* puiTileHeight, uint32_t uiWidth,
                                       uint32_t uiHeight, int nRenderTargets, const EGPU_FORMAT*,
                                       EGPU_FORMAT eDepthStencilFormat, uint32_t, uint32_t)
{
    // Without a depth-stencil format, at least one colour target is required; with one, zero
    // colour targets are allowed. There are never more than four targets.
    PFX_ASSERT(nRenderTargets >= (eDepthStencilFormat == GPUFMT_UNKNOWN ? 1 : 0) && nRenderTargets <= 4);
    if (puiTileWidth) *puiTileWidth = uiWidth;
    if (puiTileHeight) *puiTileHeight = uiHeight;
    // Returns one tile covering the whole target, e.g. 1280 x 720 gives a 1280 x 720 tile and a
    // count of 1.
    return 1;
}

int GPUUTIL_GetPowerOf2Exponent(uint32_t v)
{
    if (v == 0) return 0;
    // v & (v - 1) clears the lowest set bit, so it is non-zero only when a second bit is set: 12
    // gives -1.
    if (v & (v - 1)) return -1;
    int e = 0;
    // Counts the shifts down to 1: 8 -> 4 -> 2 -> 1 gives 3. Both 0 and 1 give 0.
    while (v > 1) {
        v >>= 1;
        ++e;
    }
    return e;
}

bool GPUUTIL_GetPowerOf2Exponents(uint32_t uiWidth, uint32_t uiHeight, int* piWidthExponent, int* piHeightExponent)
{
    const int ew = GPUUTIL_GetPowerOf2Exponent(uiWidth);
    const int eh = GPUUTIL_GetPowerOf2Exponent(uiHeight);
    // Both exponents are written even when the result is false, and a side of 0 passes with
    // exponent 0.
    if (piWidthExponent) *piWidthExponent = ew;
    if (piHeightExponent) *piHeightExponent = eh;
    return ew >= 0 && eh >= 0;
}

uint32_t GPUUTIL_GetSwizzledIndex(uint32_t x, uint32_t y, int iWidthExponent, int iHeightExponent)
{
    // An image one pixel wide has no x bits to interleave: the index is the row.
    if (iWidthExponent == 0) return y;
    // n is the bit count of the whole index. last is the final position filled one bit at a time.
    // It is 2ew - 2 when x runs out first, since its bits sit at even positions, and 2eh - 1 when
    // y runs out first.
    const int n = iWidthExponent + iHeightExponent;
    const int last = Min(2 * iWidthExponent - 2, 2 * iHeightExponent - 1);
    uint32_t source[2] = {x, y};
    uint32_t index = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t& s = source[i & 1];
        // Past last, only the longer side still has bits, and it is the current source, so its
        // remaining bits go in unchanged from bit i. Example, 4 x 2 (ew 2, eh 1), so last is 1:
        // for (3, 1), x bit 0 gives 1, y bit 0 gives 2, and the remaining x value 1 at bit 2 gives
        // 4, for index 7. With a height of 1, last is -1 and the index is x.
        if (i > last) {
            index |= s << i;
            break;
        }
        index |= (s & 1u) << i;
        s >>= 1;
    }
    return index;
}

HRESULT GPUUTIL_CopyImage(const void* pSrcImage, void* pDstImage, uint32_t uiWidth, uint32_t uiHeight,
                          uint32_t uiPixelSize, bool bSwizzle, uint32_t uiSrcPitch, uint32_t uiDstPitch)
{
    // Each bad argument reports a failed check and then returns E_INVALIDARG without touching the
    // destination.
    if (!uiWidth || !uiHeight) {
        PFX_ASSERT(uiWidth && uiHeight);
        return E_INVALIDARG;
    }
    if (!uiPixelSize) {
        PFX_ASSERT(uiPixelSize);
        return E_INVALIDARG;
    }
    if (!pSrcImage) {
        PFX_ASSERT(pSrcImage);
        return E_INVALIDARG;
    }
    if (!pDstImage) {
        PFX_ASSERT(pDstImage);
        return E_INVALIDARG;
    }
    // A pitch of 0 means tightly packed rows: 3 pixels of 4 bytes give 12 bytes per row. A larger
    // pitch skips the padding at the end of each row.
    const size_t rowBytes = static_cast<size_t>(uiPixelSize) * uiWidth;
    const size_t srcPitch = uiSrcPitch ? uiSrcPitch : rowBytes;
    const size_t dstPitch = uiDstPitch ? uiDstPitch : rowBytes;
    const uint8_t* src = static_cast<const uint8_t*>(pSrcImage);
    uint8_t* dst = static_cast<uint8_t*>(pDstImage);
    if (!bSwizzle) {
        // Only rowBytes are copied per row, so padding bytes in destination rows keep their old
        // contents.
        for (uint32_t y = 0; y < uiHeight; ++y) std::memcpy(dst + y * dstPitch, src + y * srcPitch, rowBytes);
        return S_OK;
    }
    int ew = 0;
    int eh = 0;
    // Zero sizes were already rejected, so an exponent of 0 here means a side of 1.
    const bool bPowerOf2 = GPUUTIL_GetPowerOf2Exponents(uiWidth, uiHeight, &ew, &eh);
    if (!bPowerOf2) {
        PFX_ASSERT(bPowerOf2);
        return E_INVALIDARG;
    }
    for (uint32_t y = 0; y < uiHeight; ++y) {
        for (uint32_t x = 0; x < uiWidth; ++x) {
            // The destination is packed in Morton order while the source keeps its pitch. Pixel
            // (3, 1) of a 4 x 2 image of 4-byte pixels goes to index 7, which is byte 28.
            std::memcpy(dst + static_cast<size_t>(GPUUTIL_GetSwizzledIndex(x, y, ew, eh)) * uiPixelSize,
                        src + y * srcPitch + static_cast<size_t>(x) * uiPixelSize, uiPixelSize);
        }
    }
    return S_OK;
}

uint32_t GPUFMT_GetQuantizationBits(const EGPU_FORMAT* aeFormats, int nFormats)
{
    bool b16 = false;
    for (int i = 0; i < nFormats; ++i) {
        // Slots holding GPUFMT_UNKNOWN are skipped.
        if (aeFormats[i] == GPUFMT_UNKNOWN) continue;
        // The first 8-bit format returns at once as the coarsest precision: {G16R16, A8R8G8B8}
        // gives 8. Float formats count for neither, so {R32F} gives 0.
        if (GPUFMT_Is8BitFormat(aeFormats[i])) return 8;
        if (GPUFMT_Is16BitIntegerFormat(aeFormats[i])) b16 = true;
    }
    return b16 ? 16 : 0;
}

} // namespace PPFX
