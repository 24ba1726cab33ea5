// kaVectorConversion: float to fixed point and back.
#include <corvale/kaVec4f.h>
#include <corvale/kaVectorConversion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace Vesk;

// Shared signature of the pack and unpack forms: source, destination, scalar count, fraction bits,
// integer bits, components per vector and a per-component scale.
typedef void (*PackFunction)(const float*, void*, int, int, int, int, const kaVec4f&);
typedef void (*UnpackFunction)(const void*, float*, int, int, int, int, const kaVec4f&);

TEST(MathConversion, StorageWidthAndSignFollowTheBitSplit)
{
    // f + i is one bit short of the 8-bit storage for 7 + 0 and of the 16-bit storage for 10 + 5,
    // and both are signed. 2 + 6 fills 8 bits and 14 + 2 fills 16, and both are unsigned.
    EXPECT_EQ(kaVectorConversion::getStorageBits(7, 0), 8);
    EXPECT_TRUE(kaVectorConversion::isSigned(7, 0));
    EXPECT_EQ(kaVectorConversion::getStorageBits(2, 6), 8);
    EXPECT_FALSE(kaVectorConversion::isSigned(2, 6));
    EXPECT_EQ(kaVectorConversion::getStorageBits(10, 5), 16);
    EXPECT_TRUE(kaVectorConversion::isSigned(10, 5));
    EXPECT_EQ(kaVectorConversion::getStorageBits(14, 2), 16);
    EXPECT_FALSE(kaVectorConversion::isSigned(14, 2));
}

TEST(MathConversion, PackedValuesAreFixedPoint)
{
    // 8-bit signed, 4 fraction bits: q = value * 16.
    const float source[] = {1.0f, -1.0f, 0.5f, 1.03125f, -1.03125f, 100.0f, -100.0f, 0.0f};
    int8_t packed[8];
    // Default rounding: 1.03125 * 16 = 16.5 becomes 17 and -16.5 becomes -17. 100 * 16 = 1600
    // saturates to 127, and -1600 to -128.
    kaVectorConversion::packVectors(source, packed, 8, 4, 3, 1, kaVec4f(1, 1, 1, 1));
    const int8_t expected[] = {16, -16, 8, 17, -17, 127, -128, 0}; // 16.5 rounds away from zero; saturated ends
    for (int j = 0; j < 8; ++j) EXPECT_EQ(packed[j], expected[j]) << j;
    // The PSX2 form truncates toward zero, so 16.5 and -16.5 give 16 and -16.
    kaVectorConversion::packVectors_PSX2(source, packed, 8, 4, 3, 1, kaVec4f(1, 1, 1, 1));
    const int8_t truncated[] = {16, -16, 8, 16, -16, 127, -128, 0};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(packed[j], truncated[j]) << j;
    // The Shift form turns 16.5 into 17 but -16.5 into -16.
    kaVectorConversion::packVectors_Shift(source, packed, 8, 4, 3, 1, kaVec4f(1, 1, 1, 1));
    const int8_t shifted[] = {16, -16, 8, 17, -16, 127, -128, 0}; // halves go up
    for (int j = 0; j < 8; ++j) EXPECT_EQ(packed[j], shifted[j]) << j;

    // 16-bit unsigned with a per-component scale taken from component j mod k.
    const float uv[] = {0.5f, 0.25f, 1.0f, 0.75f};
    uint16_t words[4];
    // With scale (2, 4) and two components, even scalars use 2 and odd ones use 4, and 14 fraction
    // bits multiply by 16384: 1.0 * 2 gives 32768 and 0.75 * 4 gives 49152.
    kaVectorConversion::packVectors(uv, words, 4, 14, 2, 2, kaVec4f(2.0f, 4.0f, 0.0f, 0.0f));
    EXPECT_EQ(words[0], 16384); // 0.5 * 2 * 2^14
    EXPECT_EQ(words[1], 16384); // 0.25 * 4
    EXPECT_EQ(words[2], 32768);
    EXPECT_EQ(words[3], 49152);
    // Unsigned layouts do not go below zero.
    const float negative = -0.5f;
    kaVectorConversion::packVectors(&negative, words, 1, 14, 2, 1, kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(words[0], 0);
}

TEST(MathConversion, RoundTripsStayWithinOneStep)
{
    // Error allowed for each form, in steps: the rounding forms stay within half a step, and the
    // truncating PSX2 form within one step.
    const struct {
        PackFunction pack;
        UnpackFunction unpack;
        float stepsAllowed;
    } forms[] = {{&kaVectorConversion::packVectors, &kaVectorConversion::unpackVectors, 0.5f},
                 {&kaVectorConversion::packVectors_PSX2, &kaVectorConversion::unpackVectors_PSX2, 1.0f},
                 {&kaVectorConversion::packVectors_Shift, &kaVectorConversion::unpackVectors_Shift, 0.5f}};
    // The splits cover signed and unsigned storage of 8 and 16 bits; a buffer of 64 uint16_t holds
    // any of them.
    const struct {
        int f, i;
        bool isSigned;
    } splits[] = {{7, 0, true}, {2, 6, false}, {10, 5, true}, {15, 0, true}, {8, 8, false}};
    const kaVec4f scale(0.5f, 1.0f, 2.0f, 0.25f);
    for (const auto& form : forms)
        for (const auto& split : splits) {
            // Values spread over the representable range of each component.
            const float range = std::ldexp(1.0f, split.i);
            std::vector<float> source;
            for (int j = 0; j < 64; ++j) {
                const float t = (j % 16) / 15.0f;
                const float v = split.isSigned ? (t * 2.0f - 1.0f) * range * 0.99f : t * range * 0.99f;
                source.push_back(v / scale[j % 3]);
            }
            std::vector<uint16_t> packed(64);
            std::vector<float> back(64);
            form.pack(source.data(), packed.data(), 64, split.f, split.i, 3, scale);
            form.unpack(packed.data(), back.data(), 64, split.f, split.i, 3, scale);
            for (int j = 0; j < 64; ++j) {
                // One step is 2^-f in scaled units, so in source units it is divided by that
                // component's scale.
                const float step = std::ldexp(1.0f, -split.f) / scale[j % 3];
                EXPECT_LE(std::fabs(back[j] - source[j]), step * form.stepsAllowed + 1e-6f)
                    << "f " << split.f << " i " << split.i << " scalar " << j;
            }
        }
}

TEST(MathConversion, EightBitLayoutsArePackedWithoutGaps)
{
    const float source[] = {0.25f, 0.5f, 0.75f};
    // The 0xAA fill shows that three 8-bit scalars take exactly three bytes, leaving the fourth
    // byte untouched.
    uint8_t packed[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // With 8 fraction bits and no integer bits, each value is multiplied by 256: 0.25 gives 64,
    // 0.5 gives 128 and 0.75 gives 192.
    kaVectorConversion::packVectors(source, packed, 3, 8, 0, 3, kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(packed[0], 64);
    EXPECT_EQ(packed[1], 128);
    EXPECT_EQ(packed[2], 192);
    EXPECT_EQ(packed[3], 0xAA);
    float back[3];
    // These values are exact multiples of 1/256, so unpacking gives them back unchanged.
    kaVectorConversion::unpackVectors(packed, back, 3, 8, 0, 3, kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(back[0], 0.25f);
    EXPECT_EQ(back[1], 0.5f);
    EXPECT_EQ(back[2], 0.75f);
}
