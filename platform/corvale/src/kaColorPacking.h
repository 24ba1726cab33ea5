// Byte-level colour packing shared by kaVec4f and kaVec4uc.
#pragma once

#include <corvale/kaMathEnums.h>

namespace Vesk {
namespace kaColorPacking {

// rgba: red, green, blue, alpha bytes. Answers false for a format the library does not know (packed 0).
bool pack(const unsigned char rgba[4], KA_MATH_COLORSPACE_FORMAT format, unsigned int& packed);
bool unpack(unsigned int packed, KA_MATH_COLORSPACE_FORMAT format, unsigned char rgba[4]);
void reportUnknownFormat(KA_MATH_COLORSPACE_FORMAT format);

} // namespace kaColorPacking
} // namespace Vesk
