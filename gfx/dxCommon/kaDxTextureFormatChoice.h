#ifndef GFX_DXCOMMON_KADXTEXTUREFORMATCHOICE_H
#define GFX_DXCOMMON_KADXTEXTUREFORMATCHOICE_H

// The choice of a texture's Direct3D format, shared by the two texture stores (the context's texture
// store, kaDxTextureHelper, and the asset-texture loader, kaDxCommonAssetLoaderHelper): what a pixel
// format's description asks for (kaDxFormatChoiceKind), the candidate lists tried in their order, the
// closest RGBA format by component bits, and the bump-map formats. Every search runs over the device's
// table of texture formats, built when the device is created (kaDxDevice::getTextureFormats, found
// with kaDxDevice::findTextureFormat).
//
//   switch (kaDxFormatChoiceKind(pixelFormat, description)) { case KA_DX_FORMAT_CHOICE_RGBA: ... }

#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

class kaDxDevice;

// The rule a description is chosen by, tried in this order.
enum KA_DX_FORMAT_CHOICE {
    KA_DX_FORMAT_CHOICE_BUMP_MAP,        // a Direct3D bump-map format: that format (kaDxBumpMapFormat)
    KA_DX_FORMAT_CHOICE_COMPRESSED,      // DXT blocks: the images' own block format
    KA_DX_FORMAT_CHOICE_RGBA,            // colour bits: the closest RGBA format (findClosestRgbaFormat)
    KA_DX_FORMAT_CHOICE_INDEXED,         // palette indices: getIndexedCandidates
    KA_DX_FORMAT_CHOICE_DEPTH,           // depth (and stencil) bits
    KA_DX_FORMAT_CHOICE_INTENSITY_ALPHA, // intensity or alpha bits (or none): getIntensityAlphaCandidates
};
DRAVIK_API KA_DX_FORMAT_CHOICE kaDxFormatChoiceKind(KA_GFX_TEXTURE_FORMAT pixelFormat,
                                                    const TextureFormat& description);

// The candidate lists, tried in their order (each ends with D3DFMT_UNKNOWN): intensity and alpha;
// palette indices (with alpha or not, preferring 16-bit formats or not); depth with stencil bits,
// depth up to 16 bits, deeper depth.
DRAVIK_API const D3DFORMAT* getIntensityAlphaCandidates(unsigned int intensity, unsigned int alpha);
DRAVIK_API const D3DFORMAT* getIndexedCandidates(unsigned int alpha, bool prefer16Bit);
DRAVIK_API const D3DFORMAT* getDepthCandidates(unsigned int depth, unsigned int stencil);

// The first intensity-alpha candidate the device has for intensity and alpha bits (each taken up to 8),
// with its description in found (the request's when there is none). D3DFMT_UNKNOWN without one.
DRAVIK_API D3DFORMAT findIntensityAlphaFormat(const kaDxDevice* device, unsigned int intensity, unsigned int alpha,
                                              TextureFormat* found);
// The same for palette indices: index and alpha bits (each taken up to 8); no index bits are reported
// and have no format.
DRAVIK_API D3DFORMAT findIndexedFormat(const kaDxDevice* device, unsigned int index, unsigned int alpha,
                                       bool prefer16Bit, TextureFormat* found);

// The closest of the device's texture formats to red, green, blue and alpha bits: the first with all
// four equal, else the first of the smallest summed difference (skipping formats with at most 1 alpha
// bit for a request of more when skipLowAlpha); D3DFMT_UNKNOWN with an all-zero record when none
// qualifies.
DRAVIK_API D3DFORMAT findClosestRgbaFormat(const kaDxDevice* device, unsigned int red, unsigned int green,
                                           unsigned int blue, unsigned int alpha, bool skipLowAlpha,
                                           DXTextureFormat* found);

// The block formats a compressed texture can have (DXT1 to DXT5).
DRAVIK_API bool isDxtFormat(D3DFORMAT format);

// A bump-map format of the engine: the bits of its fields (u, v, then w or luminance, then q or the
// unused byte) and its Direct3D format with its name ("V8U8" ...).
struct kaDxBumpMapFormat {
    KA_GFX_TEXTURE_FORMAT pixelFormat;
    unsigned int u, v, w, q;
    D3DFORMAT format;
    const char* name;
};
// The row of a bump-map pixel format; null for any other format.
DRAVIK_API const kaDxBumpMapFormat* findBumpMapFormat(KA_GFX_TEXTURE_FORMAT pixelFormat);

} // namespace Gfx
} // namespace Vesk

#endif
