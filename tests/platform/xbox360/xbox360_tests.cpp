// The Xbox 360 helpers: half floats in the console's form, declaration type sizes and byte swapping.
#include <xbox360/XGHelpers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The half that a value rounds to, worked out in double precision from the definition: the nearest
// multiple of the spacing of the value's binade (ties to the even multiple), saturated to 0x7FFF.
std::uint16_t referenceHalf(float value)
{
    const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value) || std::isinf(value)) return sign | 0x7FFF;
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude == 0.0) return sign;
    int exponent = static_cast<int>(std::floor(std::log2(magnitude)));
    if (exponent < -14) exponent = -14; // denormals share the spacing of the smallest binade
    const double spacing = std::ldexp(1.0, exponent - 10);
    const double units = std::nearbyint(magnitude / spacing); // round half to even (default mode)
    const double rounded = units * spacing;
    if (rounded > 131008.0) return sign | 0x7FFF;
    if (rounded < std::ldexp(1.0, -14)) return sign | static_cast<std::uint16_t>(units); // denormal
    int e = static_cast<int>(std::floor(std::log2(rounded)));
    const double mantissa = rounded / std::ldexp(1.0, e) - 1.0;
    return sign | static_cast<std::uint16_t>(((e + 15) << 10) | static_cast<int>(mantissa * 1024.0));
}

TEST(XenonHalf, NamedValues)
{
    const struct {
        float value;
        std::uint16_t half;
    } cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {131008.0f, 0x7FFF},
        {131039.0f, 0x7FFF},
        {131040.0f, 0x7FFF},
        {1.0e6f, 0x7FFF},
        {-1.0e6f, 0xFFFF},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
        {std::numeric_limits<float>::infinity(), 0x7FFF},
        {-std::numeric_limits<float>::infinity(), 0xFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
    };
    for (const auto& c : cases) EXPECT_EQ(XGFloatToHalf(c.value), c.half) << c.value;
}

TEST(XenonHalf, EveryExponentRangeRoundsToNearestEven)
{
    // For every float exponent from far below the denormals to far above the largest half: the
    // binade's ends, its middle, and values just beside the halfway points of the half spacing.
    int checked = 0;
    for (int exponent = -30; exponent <= 20; ++exponent) {
        const float base = std::ldexp(1.0f, exponent);
        const int halfExponent = exponent < -14 ? -14 : exponent;
        const float spacing = std::ldexp(1.0f, halfExponent - 10);
        for (float fraction : {1.0f, 1.25f, 1.5f, 1.999f}) {
            const float value = base * fraction;
            for (float offset : {0.0f, 0.5f, -0.5f, 1.5f}) {
                for (float nudge : {0.0f, 1.0f, -1.0f}) {
                    float v = value + offset * spacing;
                    if (nudge != 0.0f) v = std::nextafter(v, nudge > 0 ? 1.0e30f : -1.0e30f);
                    for (float s : {v, -v}) {
                        ASSERT_EQ(XGFloatToHalf(s), referenceHalf(s)) << s << " (exponent " << exponent << ")";
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 2000);
}

TEST(XenonHalf, EveryHalfReadsBackToItself)
{
    for (unsigned int bits = 0; bits <= 0xFFFF; ++bits) {
        const float value = XGHalfToFloat(static_cast<std::uint16_t>(bits));
        ASSERT_EQ(XGFloatToHalf(value), static_cast<std::uint16_t>(bits)) << std::hex << bits;
    }
    EXPECT_EQ(XGHalfToFloat(0x7FFF), 131008.0f);
    EXPECT_EQ(XGHalfToFloat(0x0001), std::ldexp(1.0f, -24));
}

TEST(XenonHalf, StreamHonoursStrides)
{
    const float source[6] = {1.0f, 99.0f, -2.0f, 99.0f, 0.5f, 99.0f};
    std::uint16_t out[6] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    XGFloatToHalfStream(out, 4, source, 8, 3);
    const std::uint16_t expected[6] = {0x3C00, 0xAAAA, 0xC000, 0xAAAA, 0x3800, 0xAAAA};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(XenonDeclTypes, SizesAndSwapUnits)
{
    const struct {
        std::uint32_t type;
        unsigned int size, unit;
    } cases[] = {{XGDECLTYPE_FLOAT1, 4, 2},
                 {XGDECLTYPE_FLOAT2, 8, 2},
                 {XGDECLTYPE_FLOAT3, 12, 2},
                 {XGDECLTYPE_FLOAT4, 16, 2},
                 {XGDECLTYPE_DEC3N, 4, 2},
                 {XGDECLTYPE_UBYTE4N, 4, 2},
                 {XGDECLTYPE_UBYTE4, 4, 2},
                 {XGDECLTYPE_D3DCOLOR, 4, 2},
                 {XGDECLTYPE_FLOAT16_2, 4, 1},
                 {XGDECLTYPE_USHORT4N, 8, 1},
                 {XGDECLTYPE_SHORT2, 4, 1},
                 {XGDECLTYPE_FLOAT16_4, 8, 1},
                 {0x123456u, 0, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(XGDeclTypeSize(c.type), c.size) << std::hex << c.type;
        EXPECT_EQ(XGDeclTypeSwapUnit(c.type), c.unit) << std::hex << c.type;
    }
}

TEST(XenonEndianSwap, RecordsFieldByField)
{
    // Two element-like records: 16, 16, 32, 8, 8, 8 bits and one trailing byte copied as it is.
    const unsigned char source[24] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                      0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C};
    const XG_FIELD_WIDTH fields[6] = {XG_FIELD_16BIT, XG_FIELD_16BIT, XG_FIELD_32BIT,
                                      XG_FIELD_8BIT,  XG_FIELD_8BIT,  XG_FIELD_8BIT};
    unsigned char out[24];
    XGEndianSwapMemory(out, source, fields, 6, 12, 2);
    const unsigned char expected[24] = {0x02, 0x01, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05, 0x09, 0x0A, 0x0B, 0x0C,
                                        0x12, 0x11, 0x14, 0x13, 0x18, 0x17, 0x16, 0x15, 0x19, 0x1A, 0x1B, 0x1C};
    EXPECT_EQ(0, std::memcmp(out, expected, 24));
    // In place.
    unsigned char inPlace[24];
    std::memcpy(inPlace, source, 24);
    XGEndianSwapMemory(inPlace, inPlace, fields, 6, 12, 2);
    EXPECT_EQ(0, std::memcmp(inPlace, expected, 24));
}

TEST(XenonEndianSwap, VerticesByTheirDeclaration)
{
    // A 12-byte vertex: a colour word at 0, two halves at 4, a gap byte run at 8 that no element covers,
    // and an element of another stream at 8 that must stay.
    const XGVERTEXELEMENT elements[] = {{1, 0, XGDECLTYPE_D3DCOLOR, 0, 10, 0, 0},
                                        {1, 4, XGDECLTYPE_FLOAT16_2, 0, 5, 0, 0},
                                        {2, 8, XGDECLTYPE_FLOAT1, 0, 5, 1, 0},
                                        {0xFF, 0, XGDECLTYPE_UNUSED, 0, 0, 0, 0}};
    std::vector<unsigned char> vertices(24);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> out(24);
    XGEndianSwapVertexBuffer(out.data(), vertices.data(), elements, 1, 12, 2);
    const unsigned char expected[24] = {3,  2,  1,  0,  5,  4,  7,  6,  8,  9,  10, 11,
                                        15, 14, 13, 12, 17, 16, 19, 18, 20, 21, 22, 23};
    EXPECT_EQ(0, std::memcmp(out.data(), expected, 24));
}

} // namespace
