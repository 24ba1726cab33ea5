/*
 * Packs the byte components, in x, y, z, w order, into a 32-bit color of a given format and
 * unpacks them again, through kaColorPacking.
 */
#include <corvale/kaVec4uc.h>

#include "kaColorPacking.h"

namespace Vesk {

unsigned int kaVec4uc::packColor(KA_MATH_COLORSPACE_FORMAT format) const
{
    const unsigned char rgba[4] = {x, y, z, w};
    unsigned int packed = 0;
    if (!kaColorPacking::pack(rgba, format, packed)) kaColorPacking::reportUnknownFormat(format);
    return packed;
}

void kaVec4uc::unpackColor(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format)
{
    unsigned char rgba[4];
    if (!kaColorPacking::unpack(packed, format, rgba)) {
        // An unknown format leaves the components unchanged.
        kaColorPacking::reportUnknownFormat(format);
        return;
    }
    set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

} // namespace Vesk
