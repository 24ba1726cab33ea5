// The choice of a texture's Direct3D format (see kaDxTextureFormatChoice.h).
#include "dxCommon/kaDxTextureFormatChoice.h"

#include "dxCommon/kaDxDevice.h"

#include <basken/kaReport.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Each candidate list is tried in array order by kaDxDevice::findTextureFormat and ends with
// D3DFMT_UNKNOWN as its terminator. For intensity with alpha, the luminance-alpha formats come
// first and the colour formats that can carry both come after.
const D3DFORMAT kIntensityAndAlpha[] = {D3DFMT_A8L8,     D3DFMT_A8R8G8B8, D3DFMT_A4L4,   D3DFMT_A4R4G4B4,
                                        D3DFMT_A8R3G3B2, D3DFMT_A1R5G5B5, D3DFMT_UNKNOWN};
// For alpha only, the pure alpha format comes first, then formats whose alpha channel can hold the
// data next to unused luminance or colour bits.
const D3DFORMAT kAlphaOnly[] = {D3DFMT_A8,   D3DFMT_A8L8,     D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8,
                                D3DFMT_A4L4, D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN};
// For intensity only, the pure luminance format comes first, then wider and narrower formats down
// to the 8-bit colour ones. This list is also the one used when both counts are zero.
const D3DFORMAT kIntensityOnly[] = {D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8,
                                    D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4L4,     D3DFMT_X4R4G4B4,
                                    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8R3G3B2, D3DFMT_UNKNOWN};
// After the palette format, the 16-bit variants fall back only to 16-bit colour formats. The other
// variants also offer a 32-bit format.
const D3DFORMAT kIndexAlpha16[] = {D3DFMT_A8P8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN};
const D3DFORMAT kIndexAlpha[] = {D3DFMT_A8P8, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN};
const D3DFORMAT kIndex16[] = {D3DFMT_P8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_UNKNOWN};
const D3DFORMAT kIndex[] = {D3DFMT_P8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN};
// Any stencil request draws only from stencil formats. A shallow request starts at 16 bits and
// widens, and a deep request starts at 32 bits and narrows.
const D3DFORMAT kDepthWithStencil[] = {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1, D3DFMT_UNKNOWN};
const D3DFORMAT kShallowDepth[] = {D3DFMT_D16,     D3DFMT_D16_LOCKABLE, D3DFMT_D15S1, D3DFMT_D24X8,
                                   D3DFMT_D24X4S4, D3DFMT_D24S8,        D3DFMT_D32,   D3DFMT_UNKNOWN};
const D3DFORMAT kDeepDepth[] = {D3DFMT_D32, D3DFMT_D24S8,        D3DFMT_D24X4S4, D3DFMT_D24X8,
                                D3DFMT_D16, D3DFMT_D16_LOCKABLE, D3DFMT_D15S1,   D3DFMT_UNKNOWN};

// Each row holds the engine pixel format, the bits of u, v, w-or-luminance and q-or-unused, the
// Direct3D format, and the name used in report messages.
const kaDxBumpMapFormat kBumpMapFormats[] = {
    {KA_GFX_TEXTURE_FORMAT_V8U8_DX, 8, 8, 0, 0, D3DFMT_V8U8, "V8U8"},
    {KA_GFX_TEXTURE_FORMAT_V16U16_DX, 16, 16, 0, 0, D3DFMT_V16U16, "V16U16"},
    {KA_GFX_TEXTURE_FORMAT_L6V5U5_DX, 5, 5, 6, 0, D3DFMT_L6V5U5, "L6V5U5"},
    {KA_GFX_TEXTURE_FORMAT_Q8W8V8U8_DX, 8, 8, 8, 8, D3DFMT_Q8W8V8U8, "Q8W8V8U8"},
    {KA_GFX_TEXTURE_FORMAT_X8L8V8U8_DX, 8, 8, 8, 8, D3DFMT_X8L8V8U8, "X8L8V8U8"},
};

} // namespace

// The tests run in a fixed order and the first match wins. A bump-map pixel format takes the
// bump-map rule whatever its description holds, and the compressed group wins over colour bits. A
// description with no RGB, index or depth bits falls through to intensity-alpha.
KA_DX_FORMAT_CHOICE kaDxFormatChoiceKind(KA_GFX_TEXTURE_FORMAT pixelFormat, const TextureFormat& description)
{
    if (isBumpMapFormat(pixelFormat)) return KA_DX_FORMAT_CHOICE_BUMP_MAP;
    if (description.group == TEXTURE_FORMAT_GROUP_COMPRESSED) return KA_DX_FORMAT_CHOICE_COMPRESSED;
    if (description.hasRGB()) return KA_DX_FORMAT_CHOICE_RGBA;
    if (description.bitsIndex > 0) return KA_DX_FORMAT_CHOICE_INDEXED;
    if (description.bitsDepth > 0) return KA_DX_FORMAT_CHOICE_DEPTH;
    return KA_DX_FORMAT_CHOICE_INTENSITY_ALPHA;
}

const D3DFORMAT* getIntensityAlphaCandidates(unsigned int intensity, unsigned int alpha)
{
    if (intensity > 0 && alpha > 0) return kIntensityAndAlpha;
    if (intensity == 0 && alpha > 0) return kAlphaOnly;
    return kIntensityOnly;
}

const D3DFORMAT* getIndexedCandidates(unsigned int alpha, bool prefer16Bit)
{
    if (alpha > 0) return prefer16Bit ? kIndexAlpha16 : kIndexAlpha;
    return prefer16Bit ? kIndex16 : kIndex;
}

const D3DFORMAT* getDepthCandidates(unsigned int depth, unsigned int stencil)
{
    // Stencil is tested first, whatever the depth. For example, depth 24 with stencil 0 gives the
    // deep list, depth 16 with stencil 0 the shallow list, and depth 16 with stencil 8 the stencil
    // list.
    return stencil > 0 ? kDepthWithStencil : depth <= 16 ? kShallowDepth : kDeepDepth;
}

D3DFORMAT findIntensityAlphaFormat(const kaDxDevice* device, unsigned int intensity, unsigned int alpha,
                                   TextureFormat* found)
{
    // found is zeroed and then set to the clamped request before any search, so it already holds
    // the request when no device is given. For example, intensity 12 with alpha 4 becomes 8 and 4,
    // with bitsPerPixel 12.
    std::memset(found, 0, sizeof(*found));
    found->bitsIntensity = static_cast<unsigned char>(std::min(intensity, 8u));
    found->bitsAlpha = static_cast<unsigned char>(std::min(alpha, 8u));
    found->bitsPerPixel = found->bitsIntensity + found->bitsAlpha;
    if (!device) return D3DFMT_UNKNOWN;
    // The list is picked from the clamped counts. For example, intensity 0 with alpha 3 takes the
    // alpha-only list.
    return device->findTextureFormat(found, getIntensityAlphaCandidates(found->bitsIntensity, found->bitsAlpha));
}

D3DFORMAT findIndexedFormat(const kaDxDevice* device, unsigned int index, unsigned int alpha, bool prefer16Bit,
                            TextureFormat* found)
{
    std::memset(found, 0, sizeof(*found));
    // Zero index bits leave found all zero and give D3DFMT_UNKNOWN, whether or not a device is
    // given.
    if (index == 0) {
        kaReportError("bitsIndex (%u) is zero", index);
        return D3DFMT_UNKNOWN;
    }
    found->bitsIndex = static_cast<unsigned char>(std::min(index, 8u));
    found->bitsAlpha = static_cast<unsigned char>(std::min(alpha, 8u));
    found->bitsPerPixel = found->bitsIndex + found->bitsAlpha;
    if (!device) return D3DFMT_UNKNOWN;
    return device->findTextureFormat(found, getIndexedCandidates(found->bitsAlpha, prefer16Bit));
}

D3DFORMAT findClosestRgbaFormat(const kaDxDevice* device, unsigned int red, unsigned int green, unsigned int blue,
                                unsigned int alpha, bool skipLowAlpha, DXTextureFormat* found)
{
    DXTextureFormat best;
    std::memset(&best, 0, sizeof(best));
    best._dxFormat = D3DFMT_UNKNOWN;
    // Any qualifying entry with a smaller summed difference replaces the current best. When no
    // entry qualifies, or there is no device, best stays zeroed with D3DFMT_UNKNOWN.
    int bestDistance = 10000;
    const kaDXTextureFormatList* list = device ? device->getTextureFormats() : nullptr;
    for (int i = 0; list && i < list->getCount(); ++i) {
        const DXTextureFormat& entry = list->get(i);
        // For example, a request of 5,6,5,0 against an 8,8,8,8 entry gives 3+2+3+8 = 16.
        const int distance = std::abs(static_cast<int>(entry.bitsRed) - static_cast<int>(red)) +
            std::abs(static_cast<int>(entry.bitsGreen) - static_cast<int>(green)) +
            std::abs(static_cast<int>(entry.bitsBlue) - static_cast<int>(blue)) +
            std::abs(static_cast<int>(entry.bitsAlpha) - static_cast<int>(alpha));
        // An exact match is tested before the low-alpha skip and ends the search at once.
        if (distance == 0) {
            best = entry;
            break;
        }
        // A skipped entry can never be an exact match, because its alpha differs from a request of
        // 2 or more. For example, a 4-bit alpha request never settles on a 5-5-5-1 format, however
        // close its colour bits are.
        if (skipLowAlpha && alpha > 1 && entry.bitsAlpha <= 1) continue;
        // Strict less-than keeps the earliest of equally distant entries.
        if (distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    if (found) *found = best;
    return best._dxFormat;
}

bool isDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
        format == D3DFMT_DXT5;
}

// A linear search over the fixed table.
const kaDxBumpMapFormat* findBumpMapFormat(KA_GFX_TEXTURE_FORMAT pixelFormat)
{
    for (const kaDxBumpMapFormat& row : kBumpMapFormats) {
        if (row.pixelFormat == pixelFormat) return &row;
    }
    return nullptr;
}

} // namespace Gfx
} // namespace Vesk
