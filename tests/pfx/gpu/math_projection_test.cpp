// Powers of two, the random generator, projection matrices, vector transforms and colour matrices.
#include "PfxTestCapture.h"
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace PPFX;

TEST(PfxMathPowerOfTwo, CeilAndFloor)
{
    // Zero and negative inputs give 0 for both ceiling and floor.
    const int cases[][3] = {
        // n, ceil, floor
        {1, 1, 1},
        {2, 2, 2},
        {3, 4, 2},
        {5, 8, 4},
        {8, 8, 8},
        {1000, 1024, 512},
        {1024, 1024, 1024},
        {1025, 2048, 1024},
        {1 << 29, 1 << 29, 1 << 29}, // the double logarithm of 2^29 lands just above 29
        {(1 << 29) + 1, 1 << 30, 1 << 29},
        {1 << 30, 1 << 30, 1 << 30},
        {0, 0, 0},
        {-5, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GPUMath_GetCeilPowerOfTwo(c[0]), c[1]) << c[0];
        EXPECT_EQ(GPUMath_GetFloorPowerOfTwo(c[0]), c[2]) << c[0];
    }
    // INT_MAX floors to 2^30, the largest power of two an int holds.
    EXPECT_EQ(GPUMath_GetFloorPowerOfTwo(0x7FFFFFFF), 1 << 30);
    for (int k = 1; k <= 30; ++k) {
        const int p = 1 << k;
        EXPECT_EQ(GPUMath_GetCeilPowerOfTwo(p), p) << k;
        // For k = 1, p - 1 is 1, itself a power of two, so its ceiling is 1 rather than 2.
        EXPECT_EQ(GPUMath_GetCeilPowerOfTwo(p - 1), k == 1 ? 1 : p) << k;
        EXPECT_EQ(GPUMath_GetFloorPowerOfTwo(p), p) << k;
        EXPECT_EQ(GPUMath_GetFloorPowerOfTwo(p - 1), p / 2) << k;
        // At k = 30, 2p would overflow int, so the p + 1 checks are skipped.
        if (k < 30) {
            EXPECT_EQ(GPUMath_GetCeilPowerOfTwo(p + 1), 2 * p) << k;
            EXPECT_EQ(GPUMath_GetFloorPowerOfTwo(p + 1), p) << k;
        }
    }
}

TEST(PfxMathPowerOfTwo, PowerOfTwoValue)
{
    PfxTest::Capture capture;
    struct Case {
        int value;
        bool upward;
        int limit;
        int expected;
    };
    // limit is how many bits are tried. Zero and negative values round upward to 1 and downward to
    // 0. With limit 3, 4 still passes upward, and 3 rounds down to 2.
    const Case cases[] = {
        {5, true, 32, 8},  {5, false, 32, 4}, {8, false, 32, 8},
        {8, true, 32, 8},  {0, true, 32, 1},  {0, false, 32, 0},
        {-3, true, 32, 1}, {1, true, 32, 1},  {1 << 30, true, 32, 1 << 30},
        {4, true, 3, 4},   {3, false, 3, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GPUMath_GetPowerOfTwoValue(c.value, c.upward, c.limit), c.expected) << c.value;
    }
    // The default arguments round upward, so 5 gives 8 while exact powers come back unchanged.
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue(5), 8);
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue(2), 2);
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue(4), 4);
    // None of the calls above may raise an assertion.
    EXPECT_TRUE(capture.asserts().empty());

    // Nothing below 2^limit decides it: the check fails and the result is 0.
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue(5, true, 3), 0);
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue((1 << 30) + 1), 0);
    EXPECT_EQ(GPUMath_GetPowerOfTwoValue((1 << 30) + 1, true, 40), 0); // no bit beyond 31 is tried
    // Each of the three failing calls raises one assertion with condition "false", and the printed
    // text carries the error prefix.
    ASSERT_EQ(capture.asserts().size(), 3u);
    EXPECT_EQ(capture.asserts()[0].condition, L"false");
    EXPECT_NE(capture.text().find(" PPFX ERROR: PFX_ASSERT(false) failed.\n"), std::string::npos);
}

TEST(PfxMathRandom, Sequences)
{
    struct Case {
        std::uint32_t seed;
        float values[3];
    };
    const Case cases[] = {
        {0, {-0.26292139f, -0.44777471f, -0.13554054f}},
        {1, {-0.26292139f, -0.44777471f, -0.13554054f}}, // seeding sets bit 0
        {100, {0.66354239f, 0.16097701f, -0.44367003f}},
        {101, {0.66354239f, 0.16097701f, -0.44367003f}},
    };
    for (const Case& c : cases) {
        CPfxRandom random(c.seed);
        for (float expected : c.values) {
            // Values must match within 1e-8, which pins down the whole sequence for each seed.
            EXPECT_NEAR(random.GetSignedFloat(1.0f), expected, 1e-8f) << c.seed;
        }
    }

    // Seeded 0, the state starts at 1; one step is state * 1566083941 + 16777217 modulo 2^32.
    CPfxRandom random(0);
    // The expected steps are computed in uint32, which wraps modulo 2^32 just as the generator
    // does. From state 1 the first step is a·1 + c.
    const std::uint32_t first = 1566083941u + 16777217u;
    EXPECT_EQ(random.Next(), first);
    const std::uint32_t second = first * 1566083941u + 16777217u;
    // GetValue advances the state and keeps its top 18 bits (shift by 14), so values run from 0 to
    // 262143.
    EXPECT_EQ(random.GetValue(), second >> 14);
    const std::uint32_t third = second * 1566083941u + 16777217u;
    // GetFloat divides that value by 262143 in double and scales it, so the largest value maps
    // exactly to the scale.
    EXPECT_EQ(random.GetFloat(2.0f), static_cast<float>(static_cast<double>(third >> 14) / 262143.0 * 2.0));

    random.SetSeed(100);
    const float v = random.GetFloat(1.0f);
    // SetSeed(100) sets bit 0 and starts from state 101, so the first draw steps from 101.
    EXPECT_EQ(v, static_cast<float>(static_cast<double>((101u * 1566083941u + 16777217u) >> 14) / 262143.0));
    random.SetSeed(100);
    // From the same state, GetSignedFloat maps the draw u to (2u - 1)·scale, with u taken as the
    // float result promoted to double.
    EXPECT_EQ(random.GetSignedFloat(3.0f), static_cast<float>((static_cast<double>(v) * 2.0 - 1.0) * 3.0));

    CPfxRandom bounded(12345);
    for (int i = 0; i < 1000; ++i) {
        // 262144 = 2^18 bounds the 18-bit values. The floats must stay within [0, 4] and [-0.5,
        // 0.5], ends included.
        EXPECT_LT(bounded.GetValue(), 262144u);
        const float f = bounded.GetFloat(4.0f);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 4.0f);
        const float s = bounded.GetSignedFloat(0.5f);
        EXPECT_GE(s, -0.5f);
        EXPECT_LE(s, 0.5f);
    }
}

TEST(PfxMathProjection, OffCenterElements)
{
    // The frustum is asymmetric, so the off-centre terms in row 2 are nonzero.
    const float l = -0.5f, r = 1.0f, b = -0.25f, t = 0.75f, n = 1.0f, f = 100.0f;
    for (int gl = 0; gl < 2; ++gl) {
        for (int lh = 0; lh < 2; ++lh) {
            // s is +1 for left-handed and -1 for right-handed, and it signs the z-dependent terms.
            const double s = lh ? 1.0 : -1.0;
            MATRIXT44<float> m;
            for (int i = 0; i < 16; ++i) {
                // Filling with 9 exposes any element the builder does not write.
                m.RefFlatElement(i) = 9.0f;
            }
            EXPECT_EQ(GPUMath_MatrixPerspectiveOffCenter(&m, gl != 0, lh != 0, l, r, b, t, n, f), &m);
            MATRIXT44<float> e(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               0.0f);
            // The expected values are computed in double and rounded once, and the matrix must
            // match them exactly.
            e(0, 0) = static_cast<float>(2.0 * n / (r - l));
            e(1, 1) = static_cast<float>(2.0 * n / (t - b));
            e(2, 0) = static_cast<float>(s * (r + l) / (l - r));
            e(2, 1) = static_cast<float>(s * (t + b) / (b - t));
            // At z = n the gl form gives clip z = -n with w = n, so depth maps to -1…1. At z = n
            // the other form gives 0, so depth maps to 0…1. Both forms give 1 at z = f.
            e(2, 2) = static_cast<float>(gl ? s * (f + n) / (f - n) : s * f / (f - n));
            e(2, 3) = static_cast<float>(s);
            e(3, 2) = static_cast<float>(gl ? -2.0 * f * n / (f - n) : -1.0 * f * n / (f - n));
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(m.RefFlatElement(i), e.RefFlatElement(i)) << "gl " << gl << " lh " << lh << " element " << i;
            }
        }
    }
}

TEST(PfxMathProjection, DecompositionGivesBackTheFrustum)
{
    const float l = -0.5f, r = 1.0f, b = -0.25f, t = 0.75f, n = 1.0f, f = 100.0f;
    for (int gl = 0; gl < 2; ++gl) {
        for (int lh = 0; lh < 2; ++lh) {
            MATRIXT44<float> m;
            GPUMath_MatrixPerspectiveOffCenter(&m, gl != 0, lh != 0, l, r, b, t, n, f);
            // The flag starts at the opposite value so the test can see the call writes it.
            bool leftHanded = lh == 0;
            float out[13];
            GPUMath_GetProjectionParameters(&m, gl != 0, &leftHanded, &out[0], &out[1], &out[2], &out[3], &out[4],
                                            &out[5], &out[6], &out[7], &out[8], &out[9], &out[10], &out[11], &out[12]);
            // Outputs 6 and 7 are (r - l)/(2n) = 0.75 and (t - b)/(2n) = 0.5, the reciprocals of
            // m00 and m11.
            const float expected[13] = {l, r, b, t, n, f, 0.75f, 0.5f, 1.2870022f, 0.92729522f, 1.5f, 1.5f, 1.0f};
            EXPECT_EQ(leftHanded, lh != 0);
            for (int i = 0; i < 13; ++i) {
                const float tol = i == 5 ? 1e-3f : 1e-5f; // far comes out of a difference of nearly equal values
                EXPECT_NEAR(out[i], expected[i], tol) << "gl " << gl << " lh " << lh << " output " << i;
            }
            // Outputs are optional.
            float nearOnly = 0.0f;
            // Only near is requested, and every other output may be null.
            GPUMath_GetProjectionParameters(&m, gl != 0, nullptr, nullptr, nullptr, nullptr, nullptr, &nearOnly,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(nearOnly, out[4]);
            float invX = 0.0f;
            float invY = 0.0f;
            // The inverse scales must equal outputs 6 and 7 exactly, and a null x output must be
            // accepted.
            GPUMath_GetProjectionInvScale(&m, &invX, &invY);
            EXPECT_EQ(invX, out[6]);
            EXPECT_EQ(invY, out[7]);
            GPUMath_GetProjectionInvScale(&m, nullptr, &invY);
        }
    }
}

TEST(PfxMathProjection, FlipHandedness)
{
    for (int gl = 0; gl < 2; ++gl) {
        MATRIXT44<float> lh;
        MATRIXT44<float> rh;
        // The same frustum is built in both handedness so the flipped matrix can be compared
        // element by element.
        GPUMath_MatrixPerspectiveOffCenter(&lh, gl != 0, true, -0.5f, 1.0f, -0.25f, 0.75f, 1.0f, 100.0f);
        GPUMath_MatrixPerspectiveOffCenter(&rh, gl != 0, false, -0.5f, 1.0f, -0.25f, 0.75f, 1.0f, 100.0f);
        MATRIXT44<float> flipped;
        EXPECT_EQ(GPUMath_MatrixFlipHandedness(&flipped, &lh), &flipped);
        MATRIXT44<float> inPlace = lh;
        GPUMath_MatrixFlipHandedness(&inPlace, &inPlace);
        MATRIXT44<float> twice;
        // Flipping twice must restore the original exactly, and flipping in place must match the
        // separate-output flip.
        GPUMath_MatrixFlipHandedness(&twice, &flipped);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(inPlace.RefFlatElement(i), flipped.RefFlatElement(i)) << i;
            EXPECT_EQ(twice.RefFlatElement(i), lh.RefFlatElement(i)) << i;
        }
        // The off-centre terms and m(2,3) match the other handedness; m(2,2) and m(3,2) follow S * M * S.
        EXPECT_EQ(flipped(2, 0), rh(2, 0));
        EXPECT_EQ(flipped(2, 1), rh(2, 1));
        EXPECT_EQ(flipped(2, 2), lh(2, 2));
        EXPECT_EQ(flipped(2, 3), rh(2, 3));
        EXPECT_EQ(flipped(3, 2), -lh(3, 2));
    }
    // S * M * S with S = diag(1, 1, -1, 1) on a general matrix.
    const MATRIXT44<float> m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    MATRIXT44<float> s(EPFX_IDENTITY_TAG);
    s(2, 2) = -1.0f;
    const MATRIXT44<float> sms = s * m * s;
    MATRIXT44<float> flipped;
    GPUMath_MatrixFlipHandedness(&flipped, &m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(flipped.RefFlatElement(i), sms.RefFlatElement(i)) << i;
    }
    // Elements in row 2 or column 2, but not both, change sign: 3 becomes -3 and 15 becomes -15,
    // while 11 stays.
    EXPECT_EQ(flipped(0, 2), -3.0f);
    EXPECT_EQ(flipped(2, 2), 11.0f);
    EXPECT_EQ(flipped(3, 2), -15.0f);
}

TEST(PfxMathProjection, VectorTransforms)
{
    // With a row vector, out = v·M, so (1,1,1,1) gives the column sums (4, 7, 7, 3).
    const MATRIXT44<float> m(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 3, 4, 5, 2);
    VECTORT4<float> v(1.0f, 1.0f, 1.0f, 1.0f);
    VECTORT4<float> out;
    EXPECT_EQ(GPUMath_Vec4Transform(&out, &v, &m), &out);
    EXPECT_TRUE(out == VECTORT4<float>(4.0f, 7.0f, 7.0f, 3.0f));
    GPUMath_Vec4Transform(&v, &v, &m); // in place
    EXPECT_TRUE(v == out);

    const VECTORT4<float> p(1.0f, 1.0f, 1.0f, 1.0f);
    VECTORT3<float> c;
    // The coordinate form divides the first three results by the resulting w, giving (4,7,7)/3.
    EXPECT_EQ(GPUMath_Vec3TransformCoord(&c, &p, &m), &c);
    EXPECT_FLOAT_EQ(c.x, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.y, 7.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.z, 7.0f / 3.0f);
    const VECTORT4<float> pw(2.0f, 0.0f, 0.0f, 0.5f); // w of the input takes part
    // (2,0,0,0.5)·M gives (2 + 1.5, 4 + 2, 2.5, 1), and with w = 1 the division leaves 3.5, 6 and
    // 2.5.
    GPUMath_Vec3TransformCoord(&c, &pw, &m);
    EXPECT_FLOAT_EQ(c.x, 3.5f);
    EXPECT_FLOAT_EQ(c.y, 6.0f);
    EXPECT_FLOAT_EQ(c.z, 2.5f);

    VECTORT2<float> v2(2.0f, 3.0f);
    // The 2-vector takes part as (x, y, 0, 1): 2·1 + 3·0 + 3 = 5 and 2·2 + 3·1 + 4 = 11.
    EXPECT_EQ(GPUMath_Vec2TransformCoord(&v2, &v2, &m), &v2);
    EXPECT_EQ(v2.x, 5.0f);
    EXPECT_EQ(v2.y, 11.0f);
}

TEST(PfxMathColor, SaturationMatrices)
{
    // The flag picks the weight set: true takes the first row, false the second.
    const float weights[2][3] = {{0.298912f, 0.586611f, 0.114478f}, {0.222015f, 0.706655f, 0.07133f}};
    for (int set = 0; set < 2; ++set) {
        const bool flag = set == 0;
        MATRIXT44<float> m;
        EXPECT_EQ(GPUMath_MatrixColorSaturation(&m, 1.0f, 1.0f, 1.0f, flag), &m);
        // Factors of 1 must give exactly the identity.
        EXPECT_TRUE(GPUMath_MatrixIsIdentity(&m));

        // With factor 0, input row i holds weight i in all three output columns, so every output
        // channel is the same weighted sum Y.
        GPUMath_MatrixColorSaturation(&m, 0.0f, 0.0f, 0.0f, flag);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const float e = (i < 3 && j < 3) ? weights[set][i] : (i == 3 && j == 3 ? 1.0f : 0.0f);
                EXPECT_EQ(m(i, j), e) << set << " " << i << "," << j;
            }
        }

        // Equal factors s: c -> (1 - s) Y + s c.
        const float s = 0.3f;
        GPUMath_MatrixColorSaturation(&m, s, s, s, flag);
        const VECTORT4<float> colour(0.8f, 0.4f, 0.1f, 1.0f);
        VECTORT4<float> out;
        GPUMath_Vec4Transform(&out, &colour, &m);
        const float y = weights[set][0] * 0.8f + weights[set][1] * 0.4f + weights[set][2] * 0.1f;
        EXPECT_NEAR(out.r, (1.0f - s) * y + s * 0.8f, 1e-6f);
        EXPECT_NEAR(out.g, (1.0f - s) * y + s * 0.4f, 1e-6f);
        EXPECT_NEAR(out.b, (1.0f - s) * y + s * 0.1f, 1e-6f);
        EXPECT_EQ(out.a, 1.0f);
    }
    // Per-channel factors scale the rows of their input channels.
    MATRIXT44<float> m;
    // Each row is (1 - s)·w plus s on the diagonal. Row 1 with s = 0 holds its weight everywhere.
    // Row 2 with s = 2 gives -0.07133 off the diagonal and 2 - 0.07133 on it.
    GPUMath_MatrixColorSaturation(&m, 1.0f, 0.0f, 2.0f, false);
    EXPECT_EQ(m(0, 0), 1.0f);
    EXPECT_EQ(m(0, 1), 0.0f);
    EXPECT_EQ(m(1, 0), 0.706655f);
    EXPECT_EQ(m(1, 1), 0.706655f);
    EXPECT_EQ(m(2, 2), static_cast<float>(2.0 - static_cast<double>(0.07133f)));
    EXPECT_EQ(m(2, 0), static_cast<float>(-static_cast<double>(0.07133f)));
}

TEST(PfxMathColor, ContrastAndScalingTranslation)
{
    MATRIXT44<float> m;
    // Each channel's factor k scales the diagonal and puts 0.5·(1 - k) in the offset row, giving
    // -0.5, 0.25 and 0, so mid-grey 0.5 stays fixed.
    GPUMath_MatrixColorContrast(&m, 2.0f, 0.5f, 1.0f);
    const float expected[16] = {2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, -0.5f, 0.25f, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.RefFlatElement(i), expected[i]) << i;
    }
    const VECTORT4<float> mid(0.5f, 0.5f, 0.5f, 1.0f);
    VECTORT4<float> out;
    GPUMath_Vec4Transform(&out, &mid, &m);
    EXPECT_TRUE(out == mid);

    const VECTORT3<float> scale(2.0f, 3.0f, 4.0f);
    const VECTORT3<float> translation(-1.0f, -2.0f, -3.0f);
    // Each call rebuilds the whole matrix. A null translation leaves zero offsets and a null scale
    // leaves unit scale, so m(1,1) returns to 1 on the second call and two nulls give the
    // identity.
    EXPECT_EQ(GPUMath_MatrixScalingTranslation(&m, &scale, nullptr), &m);
    EXPECT_EQ(m(1, 1), 3.0f);
    EXPECT_EQ(m(3, 1), 0.0f);
    GPUMath_MatrixScalingTranslation(&m, nullptr, &translation);
    EXPECT_EQ(m(1, 1), 1.0f);
    EXPECT_EQ(m(3, 2), -3.0f);
    GPUMath_MatrixScalingTranslation(&m, nullptr, nullptr);
    EXPECT_TRUE(GPUMath_MatrixIsIdentity(&m));
}

TEST(PfxMathColor, YCbCrPair)
{
    MATRIXT44<float> toYCbCr;
    MATRIXT44<float> toRGB;
    EXPECT_EQ(GPUMath_MatrixRGBToYCbCr(&toYCbCr), &toYCbCr);
    EXPECT_EQ(GPUMath_MatrixYCbCrToRGB(&toRGB), &toRGB);
    // Spot checks of exact constants in both matrices.
    EXPECT_EQ(toYCbCr(0, 0), 0.29891f);
    EXPECT_EQ(toYCbCr(1, 2), -0.41869f);
    EXPECT_EQ(toYCbCr(2, 1), 0.5f);
    EXPECT_EQ(toYCbCr(3, 3), 1.0f);
    EXPECT_EQ(toYCbCr(0, 3), 0.0f);
    EXPECT_EQ(toRGB(1, 2), 1.772f);
    EXPECT_EQ(toRGB(2, 0), 1.402f);
    EXPECT_EQ(toRGB(2, 2), 0.0f);

    // The stored constants are rounded, so the pair only multiplies to the identity within 0.001.
    const MATRIXT44<float> product = toYCbCr * toRGB;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 0.001f) << i << "," << j;
        }
    }
    // White has full luma and no chroma.
    const VECTORT4<float> white(1.0f, 1.0f, 1.0f, 1.0f);
    VECTORT4<float> ycc;
    // White must come out with luma 1 and zero chroma.
    GPUMath_Vec4Transform(&ycc, &white, &toYCbCr);
    EXPECT_NEAR(ycc.x, 1.0f, 1e-5f);
    EXPECT_NEAR(ycc.y, 0.0f, 1e-5f);
    EXPECT_NEAR(ycc.z, 0.0f, 1e-5f);
}
