#include "gpu/GPUMathPowerOfTwo.h"

#include "PfxBase.h"
#include "gpu/GPUMathScalar.h"

#include <cmath>

namespace PPFX {

namespace {

int powerOfTwo(int exponent)
{
    // 2^31 does not fit; it wraps to the most negative value as the float conversion would.
    return static_cast<int>(static_cast<long long>(std::pow(2.0, exponent)));
}

} // namespace

int GPUMath_GetCeilPowerOfTwo(int n)
{
    if (n <= 0) {
        return 0; // the logarithm is not finite there
    }
    const double e = GPUMath_LogBase(2.0, static_cast<double>(n));
    const int k = static_cast<int>(e);
    int exponent = (static_cast<double>(k) == e) ? k : static_cast<int>(e + 1.0);
    // The double logarithm of an exact power of two can land just above the integer (2^29 does):
    // step back when the next lower power already covers n, and up when the power falls short.
    if (exponent > 0 && exponent <= 31 && (1LL << (exponent - 1)) >= n) {
        --exponent;
    }
    if (exponent < 31 && (1LL << exponent) < n) {
        ++exponent;
    }
    return powerOfTwo(exponent);
}

int GPUMath_GetFloorPowerOfTwo(int n)
{
    if (n <= 0) {
        return 0;
    }
    const double e = GPUMath_LogBase(2.0, static_cast<double>(n));
    int exponent = static_cast<int>(e);
    if (exponent > 0 && (1LL << exponent) > n) {
        --exponent;
    }
    if (exponent < 30 && (1LL << (exponent + 1)) <= n) {
        ++exponent;
    }
    return powerOfTwo(exponent);
}

int GPUMath_GetPowerOfTwoValue(int value, bool bUpward, int nBitLimit)
{
    const int limit = Min(nBitLimit, 32); // a 32-bit value has no higher bit to try
    for (int i = 0; i < limit; ++i) {
        const int p = static_cast<int>(1u << i);
        if (p == value) {
            return p;
        }
        if (p > value) {
            return bUpward ? p : (p >> 1);
        }
    }
    PFX_ASSERT(false);
    return 0;
}

} // namespace PPFX
