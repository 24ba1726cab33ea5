#ifndef GFX_WII_KAWIIIMAGECONVERT_H
#define GFX_WII_KAWIIIMAGECONVERT_H

// kaWiiImageConvert: the Wii's conversion table. It packs and unpacks 4-bit palette indices (X_4) and
// answers no other packing and no conversion between formats (the generic converters do those).
// kaWiiImageUtils: the Wii image utilities class (reflection only).

#include <kaGfx/kaImageConvert.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiImageConvert : public kaImageConvert {
    KA_DECLARE_CLASS(kaWiiImageConvert, kaImageConvert)

public:
    kaWiiImageConvert() {}

    kaImageRunFunction getPackingFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT packedFormat,
                                          bool unpack) override;
    kaImageRunFunction getConversionFunction(KA_GFX_IMAGE_ORDER order, KA_GFX_TEXTURE_FORMAT source,
                                             KA_GFX_TEXTURE_FORMAT destination, int width, int height) override;
};

class kaWiiImageUtils : public kaObject {
    KA_DECLARE_CLASS(kaWiiImageUtils, Vesk::kaObject)

public:
    kaWiiImageUtils() {}
};

} // namespace Gfx
} // namespace Vesk

#endif
