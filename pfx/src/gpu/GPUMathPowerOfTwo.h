// Powers of two for texture sizes and bit-field widths.
#ifndef PPFX_GPUMATHPOWEROFTWO_H
#define PPFX_GPUMATHPOWEROFTWO_H

#include "ppfx/PfxApi.h"

namespace PPFX {

// Smallest power of two not below n, for n from 1 to 2^30; 0 for n <= 0.
SOLLUNE_API int GPUMath_GetCeilPowerOfTwo(int n);
// Largest power of two not above n; 0 for n <= 0.
SOLLUNE_API int GPUMath_GetFloorPowerOfTwo(int n);
// value itself when it is a power of two below 2^nBitLimit, else the next power up (bUpward) or down.
// Reports a failed check and returns 0 when no power of two below 2^nBitLimit decides it.
SOLLUNE_API int GPUMath_GetPowerOfTwoValue(int value, bool bUpward = true, int nBitLimit = 32);

} // namespace PPFX

#endif
