/*
 * Packs four colour bytes into one 32-bit word and back, placing each channel at the bit position
 * that shifts gives for the format. Because pack and unpack read the same table, unpacking a
 * packed word with the same format returns the original bytes. For an unknown format both answer
 * false, and the caller reports it through reportUnknownFormat.
 */
#include "kaColorPacking.h"

namespace Vesk {
namespace kaColorPacking {

namespace {

// Bit position of red, green, blue and alpha in the packed word of a format.
bool shifts(KA_MATH_COLORSPACE_FORMAT format, int s[4])
{
    switch (format) {
    case KA_MATH_COLORSPACE_FORMAT_WII:
        s[0] = 24, s[1] = 16, s[2] = 8, s[3] = 0;
        return true;
    case KA_MATH_COLORSPACE_FORMAT_DEFAULT:
        s[0] = 0, s[1] = 8, s[2] = 16, s[3] = 24;
        return true;
    case KA_MATH_COLORSPACE_FORMAT_DX:
        s[0] = 16, s[1] = 8, s[2] = 0, s[3] = 24;
        return true;
    }
    return false;
}

} // namespace

bool pack(const unsigned char rgba[4], KA_MATH_COLORSPACE_FORMAT format, unsigned int& packed)
{
    int s[4];
    packed = 0;
    if (!shifts(format, s)) return false;
    // Each byte is ORed in at its own shift: for DX, red 0x11, green 0x22, blue 0x33 and alpha
    // 0x44 give 0x44112233.
    for (int i = 0; i < 4; ++i) packed |= static_cast<unsigned int>(rgba[i]) << s[i];
    return true;
}

bool unpack(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format, unsigned char rgba[4])
{
    int s[4];
    if (!shifts(format, s)) return false;
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<unsigned char>(packed >> s[i]);
    return true;
}

} // namespace kaColorPacking
} // namespace Vesk

#include <basken/kaReport.h>

namespace Vesk {
namespace kaColorPacking {

void reportUnknownFormat(KA_MATH_COLORSPACE_FORMAT format)
{
    kaReportError("Unknown colour-space format %d.", static_cast<int>(format));
}

} // namespace kaColorPacking
} // namespace Vesk
