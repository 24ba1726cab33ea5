// Scalar helpers, angles and half floats.
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace PPFX;

namespace {

// Checks the scalar helpers: float-to-half conversion through both the function and the HALF type,
// sign, clamp, min and max, small utilities, angle and library wrappers, luminance, Gaussian
// normalisation, and the scale-offset and linear-fit algebra. Most checks use exact equality, so
// they pin down the rounding as well as the value. kInf and kNaN feed the saturation and NaN
// cases.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A float input and the exact 16-bit result: a sign bit, five exponent bits biased by 15 and ten
// fraction bits, so 1.0 is exponent 15 with fraction 0, or 0x3C00.
struct HalfCase {
    float value;
    std::uint16_t bits;
};

} // namespace

TEST(PfxMathScalar, FloatToHalf)
{
    // Values too large saturate to 0x7BFF (65504) with their sign kept, and so do infinities and
    // NaNs; 65520 to 65535 instead round up through a carry into 0x7C00. Zeros and magnitudes
    // under 2^-24 lose their sign.
    const HalfCase cases[] = {
        {1.0f, 0x3C00},
        {-2.5f, 0xC100},
        {0.5f, 0x3800},
        {0.1f, 0x2E66},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01}, // halfway: rounds away from zero
        {-1.0f - std::ldexp(1.0f, -11), 0xBC01},
        {2047.0f, 0x67FF},
        {2049.0f, 0x6801}, // halfway between 2048 and 2050
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00}, // carry out of the fraction reaches infinity
        {65535.0f, 0x7C00},
        {-65520.0f, 0xFC00},
        {65536.0f, 0x7BFF}, // exponent 16 and above saturate
        {1.0e9f, 0x7BFF},
        {-1.0e9f, 0xFBFF},
        {kInf, 0x7BFF},
        {-kInf, 0xFBFF},
        {kNaN, 0x7BFF},
        {-kNaN, 0xFBFF},
        {0.0f, 0x0000},
        {-0.0f, 0x0000},
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {std::ldexp(1.0f, -15), 0x0200}, // subnormals
        {std::ldexp(1.5f, -15), 0x0300},
        {-std::ldexp(1.5f, -15), 0x8300},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.99f, -24), 0x0002},
        {std::ldexp(1.0f, -25), 0x0000}, // below 2^-24: zero, sign dropped
        {std::ldexp(1.99f, -25), 0x0000},
        {-std::ldexp(1.0f, -25), 0x0000},
        {-std::ldexp(1.0f, -30), 0x0000},
        {std::ldexp(16777215.0f, -38), 0x0400}, // just below 2^-14: rounds up to the smallest normal
    };
    // The free function and the HALF constructor must agree bit for bit.
    for (const HalfCase& c : cases) {
        EXPECT_EQ(GPUMath_FloatToHalf(c.value), c.bits) << c.value;
        EXPECT_EQ(HALF(c.value).m_nBits, c.bits) << c.value;
    }
    // A double is rounded to float first.
    EXPECT_EQ(HALF(1.0).m_nBits, 0x3C00);
    // The double 0.1 becomes 0.1f before conversion, so it lands on the same 0x2E66.
    EXPECT_EQ(HALF(0.1).m_nBits, 0x2E66);
    EXPECT_EQ(HALF(65520.0).m_nBits, 0x7C00);
    // HALF holds nothing but its 16 bits.
    EXPECT_EQ(sizeof(HALF), 2u);
}

TEST(PfxMathScalar, SignClampMinMax)
{
    EXPECT_EQ(Sign(2.0f), 1.0f);
    EXPECT_EQ(Sign(-0.001f), -1.0f);
    EXPECT_EQ(Sign(0.0f), 0.0f);
    EXPECT_EQ(Sign(-0.0f), 0.0f);
    // NaN and both zeros give 0.
    EXPECT_EQ(Sign(kNaN), 0.0f);

    EXPECT_EQ(Clamp(5.0f, 0.0f, 3.0f), 3.0f);
    EXPECT_EQ(Clamp(-1.0f, 0.0f, 3.0f), 0.0f);
    EXPECT_EQ(Clamp(2.5f, 0.0f, 3.0f), 2.5f);
    // A NaN input comes back as NaN rather than being clamped.
    EXPECT_TRUE(std::isnan(Clamp(kNaN, 0.0f, 3.0f)));
    EXPECT_EQ(Clamp(5, 0, 3), 3);
    EXPECT_EQ(Clamp(-1, 0, 3), 0);
    EXPECT_EQ(Clamp(2, 0, 3), 2);

    // Min and Max hand back one of their operands; ties and NaN pick the second.
    const float one = 1.0f;
    const float two = 2.0f;
    const float otherOne = 1.0f;
    const float nan = kNaN;
    // Address checks show that a reference to an operand is returned, not a copy. Every case
    // matches Min returning the first operand only when it compares less than the second.
    EXPECT_EQ(&Min(one, two), &one);
    EXPECT_EQ(&Min(two, one), &one);
    EXPECT_EQ(&Min(one, otherOne), &otherOne);
    EXPECT_EQ(&Max(two, one), &two);
    EXPECT_EQ(&Max(one, otherOne), &otherOne);
    EXPECT_EQ(&Min(nan, one), &one);
    // Any comparison with NaN is false, so the second operand wins in either order.
    EXPECT_EQ(&Min(one, nan), &nan);
    EXPECT_EQ(&Max(nan, one), &one);
    const int a = -3;
    const int b = 4;
    EXPECT_EQ(&Min(a, b), &a);
    EXPECT_EQ(&Max(a, b), &b);
    const unsigned ua = 7u;
    const unsigned ub = 9u;
    EXPECT_EQ(&Min(ua, ub), &ua);
    EXPECT_EQ(&Max(ua, ub), &ub);
}

TEST(PfxMathScalar, SmallHelpers)
{
    EXPECT_EQ(Abs(-2.5f), 2.5f);
    EXPECT_EQ(Abs(3), 3);
    EXPECT_EQ(Lerp(2.0f, 6.0f, 0.25f), 3.0f);
    // t outside [0, 1] extrapolates: 2 + (6 - 2) * 1.5 = 8.
    EXPECT_EQ(Lerp(2.0f, 6.0f, 1.5f), 8.0f);
    float x = 1.0f;
    float y = 2.0f;
    Swap(x, y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 1.0f);
    int counter = 5;
    // FetchAdd returns the value from before the add.
    EXPECT_EQ(FetchAdd(&counter, 3), 5);
    EXPECT_EQ(counter, 8);
    unsigned ucounter = 1u;
    EXPECT_EQ(FetchAdd(&ucounter, 2u), 1u);
    EXPECT_EQ(ucounter, 3u);
}

TEST(PfxMathScalar, AnglesAndLibraryWrappers)
{
    // Exact float equality: 180 degrees must give the float nearest to pi.
    EXPECT_EQ(GPUMath_DegreeToRadian(180.0f), 3.1415927f);
    EXPECT_EQ(PFXRadian(180.0f), 3.1415927f);
    EXPECT_EQ(GPUMath_DegreeToRadian(90.0f), 1.5707964f);
    // The expected value is formed in double from the float value of pi and rounded to float once.
    EXPECT_EQ(GPUMath_DegreeToRadian(-45.0f), static_cast<float>(-45.0 * 3.1415927410125732 / 180.0));

    // The base comes first: log base 2 of 8 is 3.
    EXPECT_EQ(GPUMath_LogBase(2.0f, 8.0f), 3.0f);
    EXPECT_DOUBLE_EQ(GPUMath_LogBase(10.0, 1000.0), std::log(1000.0) / std::log(10.0));
    // 8 raised to 1 / 3 is 2.
    EXPECT_FLOAT_EQ(GPUMath_PowRatio(8.0f, 1.0f, 3.0f), 2.0f);
    EXPECT_EQ(Pow(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(Sqrt(9.0f), 3.0f);
    EXPECT_EQ(FAbs(-0.5f), 0.5f);
    EXPECT_FLOAT_EQ(Tan(0.25f), static_cast<float>(std::tan(0.25)));
    EXPECT_FLOAT_EQ(ACos(0.5f), 1.0471976f);
    EXPECT_FLOAT_EQ(ATan(1.0f), 0.78539816f);
    EXPECT_FLOAT_EQ(Log(std::exp(2.0f)), 2.0f);
    EXPECT_DOUBLE_EQ(Log(1.0), 0.0);
}

TEST(PfxMathScalar, LuminanceAndGaussianNormalisation)
{
    EXPECT_NEAR(GPUMath_Luminance(1.0f, 1.0f, 1.0f), 1.0f, 2e-7f);
    // Green alone gives its weight exactly.
    EXPECT_EQ(GPUMath_Luminance(0.0f, 1.0f, 0.0f), 0.706655f);
    // sqrt(2 pi) for sigma 1.
    EXPECT_NEAR(GPUMath_GaussianIntegral(1.0f), 2.5066283f, 1e-6f);
    EXPECT_NEAR(GPUMath_GaussianNormalization(2.0f), 0.19947115f, 1e-7f);
    // The normalisation is the exact reciprocal of the integral.
    EXPECT_EQ(GPUMath_GaussianNormalization(0.5f), 1.0f / GPUMath_GaussianIntegral(0.5f));
}

TEST(PfxMathScalar, ScaleOffsetAlgebra)
{
    // (2, 1) then (3, -4): x -> 3 (2x + 1) - 4 = 6x - 1.
    float scale = 0.0f;
    float offset = 0.0f;
    GPUMath_ScaleOffsetTransform(&scale, &offset, 2.0f, 1.0f, 3.0f, -4.0f);
    EXPECT_EQ(scale, 6.0f);
    EXPECT_EQ(offset, -1.0f);

    // Composing a map with its inverse gives the identity pair.
    const float pairs[][4] = {{6.0f, -1.0f, 0.0f, 0.0f}, {0.3f, 0.7f, 0.0f, 0.0f}, {-1.7f, 12.5f, 0.0f, 0.0f}};
    for (const auto& p : pairs) {
        float invScale;
        float invOffset;
        // The inverse of (s, o) is (1 / s, -o / s); for example (4, 2) gives (0.25, -0.5) below.
        GPUMath_InverseScaleOffset(&invScale, &invOffset, p[0], p[1]);
        float s = p[0];
        float o = p[1];
        GPUMath_ScaleOffsetTransform(&s, &o, s, o, invScale, invOffset); // outputs aliasing the inputs
        EXPECT_NEAR(s, 1.0f, 1e-6f) << p[0];
        EXPECT_NEAR(o, 0.0f, 1e-6f) << p[0];
    }
    float a = 4.0f;
    float b = 2.0f;
    // Outputs alias the inputs, so both inputs must be read before either is written.
    GPUMath_InverseScaleOffset(&a, &b, a, b);
    EXPECT_EQ(a, 0.25f);
    EXPECT_EQ(b, -0.5f);
}

TEST(PfxMathScalar, LinearFitWritesOnlyRequestedResults)
{
    float slope = 0.0f;
    float intercept = 0.0f;
    // Arguments run x0, x1, y0, y1: points (1, 2) and (3, 6) give slope 4 / 2 = 2 and intercept 2
    // - 2 * 1 = 0.
    GPUMath_LinearFit(1.0f, 3.0f, 2.0f, 6.0f, &slope, &intercept);
    EXPECT_EQ(slope, 2.0f);
    EXPECT_EQ(intercept, 0.0f);

    slope = -9.0f;
    // Points (2, 1) and (4, 0) give slope -1 / 2; the null intercept output is skipped.
    GPUMath_LinearFit(2.0f, 4.0f, 1.0f, 0.0f, &slope, nullptr);
    EXPECT_EQ(slope, -0.5f);

    intercept = -9.0f;
    // Intercept alone: 1 - (-0.5) * 2 = 2, with no slope requested.
    GPUMath_LinearFit(2.0f, 4.0f, 1.0f, 0.0f, nullptr, &intercept);
    EXPECT_EQ(intercept, 2.0f);
}
