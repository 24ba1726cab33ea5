/*
 * Converts arrays of floats to fixed-point integers with f fraction bits and i integer bits,
 * stored as 8- or 16-bit elements, and back again. Each element is multiplied by one component of
 * a scale vector before packing and divided by it after unpacking. The three public pairs differ
 * only in how packing rounds, and unpacking is the same in all of them.
 */
#include <corvale/kaVectorConversion.h>

#include <corvale/kaVec4f.h>

#include <cmath>

namespace Vesk {

namespace {

enum Rounding { kNearestAway, kTruncate, kNearestUp };

float scaleOf(const kaVec4f& scale, int j, int k)
{
    // k, the components per vector, is clamped to 1..4, and element j uses scale[j % k], so with k
    // = 3 the scales cycle x, y, z.
    if (k < 1) k = 1;
    if (k > 4) k = 4;
    return scale[j % k];
}

void pack(const float* source, void* destination, int n, int f, int i, int k, const kaVec4f& scale, Rounding rounding)
{
    const int bits = kaVectorConversion::getStorageBits(f, i);
    const bool isSigned = kaVectorConversion::isSigned(f, i);
    // The representable range is 2^(f+i) - 1 down to -2^(f+i) when signed, or down to 0 when
    // unsigned. With f = 4, i = 3 and signed elements that is -128..127.
    const double magnitude = std::ldexp(1.0, f + i);
    const double lowest = isSigned ? -magnitude : 0.0;
    const double highest = magnitude - 1.0;
    for (int j = 0; j < n; ++j) {
        // ldexp by f moves the binary point: 1.3 with scale 1 and f = 4 becomes 20.8.
        const double v = std::ldexp(static_cast<double>(source[j] * scaleOf(scale, j, k)), f);
        double q;
        switch (rounding) {
        case kTruncate:
            q = std::trunc(v);
            break;
        case kNearestUp:
            q = std::floor(v + 0.5);
            break;
        // The default rounds halves away from zero (-2.5 to -3), kNearestUp rounds them up (-2.5
        // to -2), and kTruncate drops the fraction toward zero.
        default:
            q = std::round(v);
            break;
        }
        // The test is written negated so that a NaN also clamps to the lowest value.
        if (!(q >= lowest)) q = lowest;
        if (q > highest) q = highest;
        const long stored = static_cast<long>(q);
        // Masking keeps the two's-complement low bits, so -5 stored as 8 bits is 0xFB.
        if (bits == 8) static_cast<unsigned char*>(destination)[j] = static_cast<unsigned char>(stored & 0xff);
        else static_cast<unsigned short*>(destination)[j] = static_cast<unsigned short>(stored & 0xffff);
    }
}

void unpack(const void* source, float* destination, int n, int f, int i, int k, const kaVec4f& scale)
{
    const int bits = kaVectorConversion::getStorageBits(f, i);
    const bool isSigned = kaVectorConversion::isSigned(f, i);
    for (int j = 0; j < n; ++j) {
        long q;
        if (bits == 8) {
            const unsigned char raw = static_cast<const unsigned char*>(source)[j];
            // Signed elements are sign-extended through the signed type of the same width, so 0xFB
            // reads back as -5.
            q = isSigned ? static_cast<long>(static_cast<signed char>(raw)) : static_cast<long>(raw);
        } else {
            const unsigned short raw = static_cast<const unsigned short*>(source)[j];
            q = isSigned ? static_cast<long>(static_cast<short>(raw)) : static_cast<long>(raw);
        }
        float value = static_cast<float>(std::ldexp(static_cast<double>(q), -f));
        const float s = scaleOf(scale, j, k);
        // A zero scale leaves the value unscaled. 21 with f = 4 unpacks to 1.3125, the rounded
        // 1.3.
        if (s != 0.0f) value /= s;
        destination[j] = value;
    }
}

} // namespace

void kaVectorConversion::packVectors(const float* source, void* destination, int n, int f, int i, int k,
                                     const kaVec4f& scale)
{
    pack(source, destination, n, f, i, k, scale, kNearestAway);
}

void kaVectorConversion::unpackVectors(const void* source, float* destination, int n, int f, int i, int k,
                                       const kaVec4f& scale)
{
    unpack(source, destination, n, f, i, k, scale);
}

void kaVectorConversion::packVectors_PSX2(const float* source, void* destination, int n, int f, int i, int k,
                                          const kaVec4f& scale)
{
    pack(source, destination, n, f, i, k, scale, kTruncate);
}

void kaVectorConversion::unpackVectors_PSX2(const void* source, float* destination, int n, int f, int i, int k,
                                            const kaVec4f& scale)
{
    unpack(source, destination, n, f, i, k, scale);
}

void kaVectorConversion::packVectors_Shift(const float* source, void* destination, int n, int f, int i, int k,
                                           const kaVec4f& scale)
{
    pack(source, destination, n, f, i, k, scale, kNearestUp);
}

void kaVectorConversion::unpackVectors_Shift(const void* source, float* destination, int n, int f, int i, int k,
                                             const kaVec4f& scale)
{
    unpack(source, destination, n, f, i, k, scale);
}

} // namespace Vesk
