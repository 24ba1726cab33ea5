/*
 * Float wrappers over <cmath>, plus an integer base-2 logarithm and a degree-to-radian conversion.
 */
#include <corvale/kaMathScalar.h>

#include <cmath>

namespace Vesk {

bool kaAlmostEqualf(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

float kaAbsf(float value)
{
    return std::fabs(value);
}

int kaLog2i(int value)
{
    if (value <= 0) return -1;
    int result = 0;
    // The loop counts the shifts that leave the value nonzero, which is the index of its highest
    // set bit: 1000 has ten bits, so nine shifts succeed and the result is 9.
    unsigned int bits = static_cast<unsigned int>(value);
    while (bits >>= 1) ++result;
    return result;
}

float kaSqrtf(float value)
{
    return std::sqrt(value);
}

float kaSinf(float radians)
{
    return std::sin(radians);
}

float kaCosf(float radians)
{
    return std::cos(radians);
}

float kaTanf(float radians)
{
    return std::tan(radians);
}

float kaAtanf(float value)
{
    return std::atan(value);
}

float kaDegreesToRadiansf(float degrees)
{
    // The factor is pi / 180, so 180 degrees gives about 3.14159.
    return degrees * 0.017453292519943295f;
}

} // namespace Vesk
