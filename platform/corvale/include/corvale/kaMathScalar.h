// Scalar helpers of the math library.
#pragma once

#include <corvale/corvaleApi.h>

namespace Vesk {

// True when a and b lie within tolerance of each other (|a - b| <= tolerance).
CORVALE_API bool kaAlmostEqualf(float a, float b, float tolerance);
CORVALE_API float kaAbsf(float value);
// Floor of the base-2 logarithm of a positive integer (kaLog2i(1) = 0, kaLog2i(1000) = 9); -1 for 0 and below.
CORVALE_API int kaLog2i(int value);
CORVALE_API float kaSqrtf(float value);
CORVALE_API float kaSinf(float radians);
CORVALE_API float kaCosf(float radians);
CORVALE_API float kaTanf(float radians);
CORVALE_API float kaAtanf(float value);
CORVALE_API float kaDegreesToRadiansf(float degrees);

} // namespace Vesk
