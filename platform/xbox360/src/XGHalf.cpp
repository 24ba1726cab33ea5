/*
 * Converts single floats to and from the console's half form through bit patterns read with
 * memcpy, and converts strided float buffers to halves one value at a time.
 */
#include <xbox360/XGHelpers.h>

#include <cstring>

std::uint16_t XGFloatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFFu) return static_cast<std::uint16_t>(sign | 0x7FFFu); // infinity or NaN
    // Float denormals lie below 2^-126, far under the smallest half denormal 2^-24, so they become
    // signed zero.
    if (exponent == 0) return sign;                                           // zero or a float denormal
    const std::uint32_t full = mantissa | 0x800000u;                          // 1.m as a 24-bit integer
    std::uint32_t half;
    // Rebias from 127 to 15; e.g. 1.0f has exponent 127, which gives 15 and the half 0x3C00.
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 1) {
        // A normal half: 10 mantissa bits kept, 13 rounded away; a carry moves into the exponent.
        half = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
        const std::uint32_t rest = mantissa & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    } else {
        // A denormal half: the value in units of 2^-24, rounded.
        const int shift = 14 - halfExponent; // 14 for the largest denormals, more below
        // A shift of 24 covers values from 2^-25 up: exactly 2^-25 rounds to even zero and
        // anything above it to 1, while smaller values give signed zero.
        if (shift > 24) return sign;
        half = full >> shift;
        const std::uint32_t rest = full & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    }
    // Saturates rebiased exponents past 31 and rounding carries past 0x7FFF; e.g. 200000.0f gives
    // halfExponent 32 and 0x8000, which is clamped.
    if (half > 0x7FFFu) half = 0x7FFFu;
    return static_cast<std::uint16_t>(sign | half);
}

float XGHalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Normalises a denormal half by shifting until the implicit 0x400 bit appears; e.g.
            // 0x0001 shifts 10 times, leaving e at -9 and giving 2^-24.
            int e = 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --e;
            }
            bits = sign | (static_cast<std::uint32_t>(e - 15 + 127) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else {
        // Exponent 31 maps to an ordinary float exponent, with no infinity case.
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void XGFloatToHalfStream(void* destination, std::size_t destinationStride, const void* source, std::size_t sourceStride,
                         std::size_t count)
{
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, in + i * sourceStride, sizeof(value));
        const std::uint16_t half = XGFloatToHalf(value);
        std::memcpy(out + i * destinationStride, &half, sizeof(half));
    }
}
