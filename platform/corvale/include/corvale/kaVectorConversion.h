// Conversion of float scalars to and from fixed point, for compressed console vertex data.
//
// Arguments of every operation: source, destination, n (scalar count), f (fraction bits), i (integer bits),
// k (components per vector, 1..4) and a scale vector; scalar j uses the scale component j mod k.
//
// Fixed-point layout written and read by all three forms:
// - each scalar is stored as one integer of 8 bits when f + i <= 8, else of 16 bits, packed without gaps in
//   the scalars' order, in host byte order;
// - the integer is signed (two's complement) when f + i is less than its storage width, so that one bit is
//   left for the sign, and unsigned otherwise;
// - the stored integer q stands for the value q / 2^f; the packer saturates q to -2^(f+i) .. 2^(f+i) - 1
//   (signed) or 0 .. 2^(f+i) - 1 (unsigned).
// The packers compute q from source[j] * scale[j mod k] * 2^f and differ only in the rounding:
// - packVectors rounds to the nearest integer, halves away from zero;
// - packVectors_PSX2 truncates toward zero, like the PS2 float-to-fixed conversion;
// - packVectors_Shift rounds to the nearest integer, halves upwards (an arithmetic shift of the value
//   computed with one extra fraction bit), like the GameCube's dequantisation by shifting.
// The unpackers answer q / 2^f / scale[j mod k] (a zero scale component divides by 1).
#pragma once

#include <corvale/corvaleApi.h>

namespace Vesk {

class kaVec4f;

class CORVALE_API kaVectorConversion {
public:
    static void packVectors(const float* source, void* destination, int n, int f, int i, int k, const kaVec4f& scale);
    static void unpackVectors(const void* source, float* destination, int n, int f, int i, int k, const kaVec4f& scale);
    static void packVectors_PSX2(const float* source, void* destination, int n, int f, int i, int k,
                                 const kaVec4f& scale);
    static void unpackVectors_PSX2(const void* source, float* destination, int n, int f, int i, int k,
                                   const kaVec4f& scale);
    static void packVectors_Shift(const float* source, void* destination, int n, int f, int i, int k,
                                  const kaVec4f& scale);
    static void unpackVectors_Shift(const void* source, float* destination, int n, int f, int i, int k,
                                    const kaVec4f& scale);

    // Storage width in bits (8 or 16) and signedness of the layout for f fraction and i integer bits.
    static int getStorageBits(int f, int i) { return (f + i > 8) ? 16 : 8; }
    static bool isSigned(int f, int i) { return f + i < getStorageBits(f, i); }
};

} // namespace Vesk
