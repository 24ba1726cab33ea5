// 16-bit half floats (IEEE 754 binary16 bit patterns) made from floats.
#ifndef PPFX_GPUMATHHALF_H
#define PPFX_GPUMATHHALF_H

#include "ppfx/PfxApi.h"

#include <cstdint>

namespace PPFX {

// Rounds to nearest with halves away from zero. Magnitudes below 2^-24 give 0 (without the sign); exponents
// of 16 and above, infinities and NaN saturate to the largest finite half with the input's sign.
SOLLUNE_API std::uint16_t GPUMath_FloatToHalf(float v);

struct HALF {
    std::uint16_t m_nBits;

    HALF() {}
    HALF(float v) : m_nBits(GPUMath_FloatToHalf(v)) {}
    HALF(double v) : m_nBits(GPUMath_FloatToHalf(static_cast<float>(v))) {}
};

static_assert(sizeof(HALF) == 2, "a half float is one 16-bit word");

} // namespace PPFX

#endif
