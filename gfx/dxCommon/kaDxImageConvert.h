#ifndef GFX_DXCOMMON_KADXIMAGECONVERT_H
#define GFX_DXCOMMON_KADXIMAGECONVERT_H

// kaDxImageConvert: the Direct3D conversion table (the platform class of kaImageConvert). Its run
// functions use the Direct3D layouts: 32-bit pixels are little-endian words 0xAARRGGBB (bytes blue,
// green, red, alpha), 24-bit pixels bytes blue, green, red, 16-bit words A1R5G5B5, A4R4G4B4 and
// R5G6B5; palette entries are in the default order (red, green, blue, alpha).
// kaDxImageUtils: the Direct3D image utilities class (reflection only).

#include <kaGfx/kaImageConvert.h>

namespace Vesk {
namespace Gfx {

class kaDxImageConvert : public kaImageConvert {
    KA_DECLARE_CLASS(kaDxImageConvert, kaImageConvert)

public:
    kaDxImageConvert() {}

    kaImageRunFunction getPackingFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT packedFormat,
                                          bool unpack) override;
    kaImageRunFunction getConversionFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT source,
                                             KA_GFX_TEXTURE_FORMAT destination, int width, int height) override;
};

class DRAVIK_API kaDxImageUtils : public kaObject {
    KA_DECLARE_CLASS(kaDxImageUtils, Vesk::kaObject)

public:
    kaDxImageUtils() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
