#include "gpu/GPUMathHalf.h"

#include <cstring>

namespace PPFX {

std::uint16_t GPUMath_FloatToHalf(float v)
{
    if (v == 0.0f) {
        return 0x0000;
    }
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    const std::uint32_t s = (bits >> 16) & 0x8000;
    const std::uint32_t m = bits & 0x7FFFFF;

    if (e < -24) {
        return 0x0000;
    }
    if (e < -14) {
        // Subnormal half: shift the significand with its leading one into place, then round.
        const int k = -14 - e;
        return static_cast<std::uint16_t>(s | ((((0x800000 | m) >> k) + 0x1000) >> 13));
    }
    if (e <= 15) {
        const std::uint32_t r = (m + 0x1000) >> 13;
        const int e2 = e + static_cast<int>(r >> 10); // a carry out of the fraction raises the exponent
        return static_cast<std::uint16_t>(s | (static_cast<std::uint32_t>(e2 + 15) << 10) | (r & 0x3FF));
    }
    return static_cast<std::uint16_t>(s | 0x7BFF);
}

} // namespace PPFX
