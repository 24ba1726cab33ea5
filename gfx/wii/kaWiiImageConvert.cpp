// kaWiiImageConvert: the Wii's conversion table (palette-index packing only).
#include "wii/kaWiiImageConvert.h"

#include <basken/kaMetaObject.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaWiiImageConvert, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaImageConvert);
}

KA_GFX_REFLECT_CLASS(kaWiiImageUtils, KA_CONCRETE) {}

kaImageRunFunction kaWiiImageConvert::getPackingFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT packedFormat,
                                                         bool unpack)
{
    // Only 4-bit palette indices are answered; nullptr leaves every other packing to the generic
    // converters.
    if (packedFormat != KA_GFX_TEXTURE_FORMAT_X_4) return nullptr;
    // unpack selects the 4-to-8-bit direction, otherwise 8-to-4.
    return unpack ? &kaImageConvert::pal_4_To_pal_8 : &kaImageConvert::pal_8_To_pal_4;
}

kaImageRunFunction kaWiiImageConvert::getConversionFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT,
                                                            KA_GFX_TEXTURE_FORMAT, int, int)
{
    // No format conversion is answered, whatever the formats and sizes.
    return nullptr;
}

} // namespace Gfx
} // namespace Vesk
