// Recursive blur plans, 1-D offsets, downsampling grids, the offset pattern and one-sided Gaussian weights.
#include "PfxTestCapture.h"
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PPFX;

// Checks the sample-planning helpers of the GPU math layer against hand-worked tables: recursive
// blur plans and their argument checks, 1-D tap offsets, downsampling grids, the four-tap offset
// pattern and Gaussian tap weights. Each test calls one function with fixed inputs and compares
// every output it writes. Tests that can trip assertions wrap the call in a PfxTest::Capture, so
// the reported conditions can be counted and matched. The tests share no state.
TEST(PfxMathSampling, RecursiveBlurPlans)
{
    // One row per plan: extent, base taps, mode, pass limit and interleave go in; passes,
    // final-pass taps and spacing are expected out. In every row with passes, spacing is the
    // extent divided by one less than the product of the tap counts over all passes, e.g. 33 / (4
    // * 4 * 3 - 1) = 33 / 47, 33 / (4 * 4 - 1) = 2.2 and 20 / (4 * 2 - 1) = 20 / 7.
    struct Case {
        float extent;
        int base;
        int mode;
        int passLimit;
        float interleaved;
        int passes;
        int finalSamples;
        float spacing;
    };
    const Case cases[] = {
        {10.0f, 3, 1, 0, 1.0f, 3, 3, 10.0f / 26.0f}, // 2 final taps made odd
        {100.0f, 5, 1, 0, 1.0f, 3, 5, 100.0f / 124.0f},
        {33.0f, 4, 0, 2, 1.0f, 2, 4, 2.2f}, // pass limit: 3 passes cut to 2 with full taps
        {33.0f, 4, 0, 0, 1.0f, 3, 3, 33.0f / 47.0f},
        {1.0f, 4, 0, 0, 1.0f, 1, 2, 1.0f},
        {0.05f, 4, 0, 0, 1.0f, 0, 0, 0.0f},         // no blur needed
        {0.1f, 4, 0, 0, 1.0f, 0, 0, 0.0f},          // 1.1 exactly is not above 1.1
        {20.0f, 4, 0, 0, 4.0f, 2, 2, 20.0f / 7.0f}, // interleave 4: S = 6
        {8.0f, 4, 0, 0, 4.0f, 2, 2, 8.0f / 7.0f},   // extent <= 4 * 4: interleave becomes max(8 / 4, 1) = 2
        {2.0f, 4, 0, 0, 4.0f, 1, 3, 1.0f},          // interleave becomes max(0.5, 1) = 1
    };
    for (const Case& c : cases) {
        // Outputs are seeded with -1 so an output left unwritten fails the comparison.
        int passes = -1;
        int finalSamples = -1;
        float spacing = -1.0f;
        GPUMath_GetRecursiveBlurSamples(c.extent, c.base, c.mode, c.passLimit, c.interleaved, &passes, &finalSamples,
                                        &spacing);
        EXPECT_EQ(passes, c.passes) << c.extent << " " << c.base;
        EXPECT_EQ(finalSamples, c.finalSamples) << c.extent << " " << c.base;
        EXPECT_FLOAT_EQ(spacing, c.spacing) << c.extent << " " << c.base;
    }
    // Outputs are optional.
    int passes = -1;
    // Final taps and spacing are null and must not be written; passes still comes out 3, as in the
    // first table row.
    GPUMath_GetRecursiveBlurSamples(10.0f, 3, 1, 0, 1.0f, &passes, nullptr, nullptr);
    EXPECT_EQ(passes, 3);
}

TEST(PfxMathSampling, RecursiveBlurChecksItsArguments)
{
    // Each row lists every assertion message expected, and the count must match too, so the base
    // 1, mode 1 row shows both the general check and the mode 1 check firing.
    struct Case {
        int base;
        int mode;
        float interleaved;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {1, 0, 1.0f, {"PFX_ASSERT(nBaseSamples >= 2) failed.\n"}},
        {4, 1, 1.0f, {"PFX_ASSERT(nBaseSamples % 2) failed.\n"}},
        {1, 1, 1.0f, {"PFX_ASSERT(nBaseSamples >= 2) failed.\n", "PFX_ASSERT(nBaseSamples >= 3) failed.\n"}},
        {4, 0, 0.5f, {"PFX_ASSERT(fTexelInterleaved >= 1.0f) failed.\n"}},
        {3, 1, 1.0f, {}},
    };
    for (const Case& c : cases) {
        PfxTest::Capture capture;
        int passes = 0;
        int finalSamples = 0;
        float spacing = 0.0f;
        // Extent 0.05 is a no-blur row in the plan table, so only the argument checks can assert
        // here.
        GPUMath_GetRecursiveBlurSamples(0.05f, c.base, c.mode, 0, c.interleaved, &passes, &finalSamples, &spacing);
        EXPECT_EQ(capture.asserts().size(), c.messages.size()) << c.base << " " << c.mode;
        const std::string text = capture.text();
        for (const std::string& m : c.messages) {
            EXPECT_NE(text.find(m), std::string::npos) << m;
        }
    }
}

TEST(PfxMathSampling, SampleOffsets1D)
{
    float out[5];
    GPUMath_GetSampleOffsets1D(4, 4, out, true);
    // Point taps sit on texel centres: tap i is at (i - 1.5) / 4 for four taps over a size of 4.
    const float point[4] = {-1.5f / 4, -0.5f / 4, 0.5f / 4, 1.5f / 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], point[i]) << i;
    }
    GPUMath_GetSampleOffsets1D(8, 4, out, false);
    // Bilinear taps straddle texel pairs, so their spacing doubles: tap i is at (2i - 3) / 8.
    const float bilinear[4] = {-3.0f / 8, -1.0f / 8, 1.0f / 8, 3.0f / 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], bilinear[i]) << i;
    }
    GPUMath_GetSampleOffsets1D(0x80000000u, 1, out, true); // sizes convert as unsigned
    EXPECT_EQ(out[0], 0.0f);
    // Two bilinear taps over 2^31 texels land at plus and minus 1 / 2^31; only the second is
    // checked.
    GPUMath_GetSampleOffsets1D(0x80000000u, 2, out, false);
    EXPECT_EQ(out[1], 1.0f / 2147483648.0f);
}

namespace {

// One downsampling case: source size in texels, source and destination sizes as floats, tap limit
// per axis, point or bilinear sampling, explicit ratios (0 where unused), tap step and bilinear
// offset, then the expected texel offsets per axis.
struct DownsampleCase {
    const char* name;
    unsigned width, height;
    float srcW, srcH, dstW, dstH;
    int maxDim;
    bool point;
    float ratioW, ratioH;
    int step;
    float bilinearOffset;
    std::vector<float> u; // texel offsets along U, in row order within one V line
    // Texel offsets along V; the expected grid runs V in the outer loop and U in the inner one.
    std::vector<float> v;
};

} // namespace

TEST(PfxMathSampling, DownsampleGrids)
{
    // Taps per axis follow the source-to-destination ratio: 512 / 128 = 4 gives four point taps or
    // two bilinear ones at -1 and 1, 1024 / 100 is held to five taps by the limit, and 256 / 64
    // with limit 3 gives three taps on U while 64 / 64 gives one on V.
    const DownsampleCase cases[] = {
        {"512 to 128 bilinear", 512, 512, 512, 512, 128, 128, 5, false, 0, 0, 1, 0, {-1, 1}, {-1, 1}},
        {"512 to 128 point",
         512,
         512,
         512,
         512,
         128,
         128,
         5,
         true,
         0,
         0,
         1,
         0,
         {-1.5f, -0.5f, 0.5f, 1.5f},
         {-1.5f, -0.5f, 0.5f, 1.5f}},
        {"640x480 to 213x160 point", 640, 480, 640, 480, 213, 160, 5, true, 0, 0, 1, 0, {-1, 0, 1}, {-1, 0, 1}},
        {"1024 to 100 point, capped",
         1024,
         1024,
         1024,
         1024,
         100,
         100,
         5,
         true,
         0,
         0,
         1,
         0,
         {-2, -1, 0, 1, 2},
         {-2, -1, 0, 1, 2}},
        {"1024 to 100 point, step 2", 1024, 1024, 1024, 1024, 100, 100, 5, true, 0, 0, 2, 0, {-2, 0, 2}, {-2, 0, 2}},
        {"90 to 29 trimmed", 90, 90, 90, 90, 29, 29, 5, true, 0, 0, 1, 0, {-1, 0, 1}, {-1, 0, 1}},
        {"90 to 28 kept",
         90,
         90,
         90,
         90,
         28,
         28,
         5,
         true,
         0,
         0,
         1,
         0,
         {-1.5f, -0.5f, 0.5f, 1.5f},
         {-1.5f, -0.5f, 0.5f, 1.5f}},
        {"ratio 0.5 bilinear", 256, 256, 256, 256, 7, 7, 5, false, 0.5f, 0.5f, 1, 0, {0}, {0}},
        {"ratio 0.5 bilinear offset",
         256,
         256,
         256,
         256,
         7,
         7,
         5,
         false,
         0.5f,
         0.5f,
         1,
         0.75f,
         {-0.75f, 0.75f},
         {-0.75f, 0.75f}},
        {"bilinear offset ignored by point sampling",
         256,
         256,
         256,
         256,
         128,
         128,
         5,
         true,
         0,
         0,
         1,
         0.75f,
         {-0.5f, 0.5f},
         {-0.5f, 0.5f}},
        {"upsampling 100 to 150 point", 100, 100, 100, 100, 150, 150, 5, true, 0, 0, 1, 0, {0}, {0}},
        {"step 0 counts as 1", 512, 512, 512, 512, 128, 128, 5, false, 0, 0, 0, 0, {-1, 1}, {-1, 1}},
        {"different axes", 256, 64, 256, 64, 64, 64, 3, true, 0, 0, 1, 0, {-1, 0, 1}, {0}},
        {"17 to 8 point trimmed", 17, 17, 17, 17, 8, 8, 5, true, 0, 0, 1, 0, {-0.5f, 0.5f}, {-0.5f, 0.5f}},
        {"15 to 7 point: small destinations are not trimmed",
         15,
         15,
         15,
         15,
         7,
         7,
         5,
         true,
         0,
         0,
         1,
         0,
         {-1, 0, 1},
         {-1, 0, 1}},
        {"20 to 4 bilinear", 20, 20, 20, 20, 4, 4, 5, false, 0, 0, 1, 0, {-2, 0, 2}, {-2, 0, 2}},
        {"limit above the 5 offsets per axis",
         1024,
         1024,
         1024,
         1024,
         100,
         100,
         8,
         true,
         0,
         0,
         1,
         0,
         {-2, -1, 0, 1, 2},
         {-2, -1, 0, 1, 2}},
        {"bilinear trimmed", 100, 100, 100, 100, 24, 24, 5, false, 0, 0, 1, 0, {-1, 1}, {-1, 1}},
    };
    for (const DownsampleCase& c : cases) {
        PfxTest::Capture capture;
        // Room for 26 rows; the largest grid here is 5 x 5 = 25.
        VECTORT4<float> rows[26];
        const int n = GPUMath_GetDownsampleSamples(c.width, c.height, c.srcW, c.srcH, c.dstW, c.dstH, rows, c.maxDim,
                                                   c.point, c.ratioW, c.ratioH, c.step, c.bilinearOffset);
        // ASSERT ends the test before the loop reads rows that were not written.
        ASSERT_EQ(n, static_cast<int>(c.u.size() * c.v.size())) << c.name;
        int row = 0;
        for (float v : c.v) {
            for (float u : c.u) {
                // Offsets come back in texture coordinates: the texel offset divided by the source
                // width or height, e.g. -1.5 / 512.
                EXPECT_FLOAT_EQ(rows[row].x, u / static_cast<float>(c.width)) << c.name << " row " << row;
                EXPECT_FLOAT_EQ(rows[row].y, v / static_cast<float>(c.height)) << c.name << " row " << row;
                // Only x and y carry offsets; z and w must be zero.
                EXPECT_EQ(rows[row].z, 0.0f);
                EXPECT_EQ(rows[row].w, 0.0f);
                ++row;
            }
        }
        // No case may raise an assertion.
        EXPECT_TRUE(capture.asserts().empty()) << c.name;
    }
}

TEST(PfxMathSampling, OffsetSamples)
{
    VECTORT4<float> offsets[4];
    VECTORT4<float> weights[4];
    // With 1.5 each tap sits one texel away on a diagonal, in the order (-,-), (+,-), (-,+),
    // (+,+), and every weight is 0.25 in all four channels.
    GPUMath_GetOffsetSamples(64, 32, offsets, weights, 1.5f);
    const float expected[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(offsets[i] == VECTORT4<float>(expected[i][0] / 64, expected[i][1] / 32, 0.0f, 0.0f)) << i;
        EXPECT_TRUE(weights[i] == VECTORT4<float>(0.25f)) << i;
    }
    // The weights output may be null; with 0.5 every offset is zero.
    GPUMath_GetOffsetSamples(64, 32, offsets, nullptr, 0.5f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(offsets[i].x, 0.0f);
        EXPECT_EQ(offsets[i].y, 0.0f);
    }
}

TEST(PfxMathSampling, GaussianWeights)
{
    float w[5];
    // Unnormalised, w[i] = exp(-i^2 / (2 sigma^2)) with sigma 1: exp(0), exp(-0.5), exp(-2),
    // exp(-4.5), exp(-8).
    GPUMath_GetGaussianWeights(1.0f, 5, w, false);
    const float expected[5] = {1.0f, 0.60653067f, 0.13533528f, 0.011108996f, 0.00033546262f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(w[i], expected[i]) << i;
    }
    // Normalised with sigma 2, tap 0 is 1 / (2 sqrt(2 pi)), about 0.19947, and tap 1 is that times
    // exp(-1/8), about 0.88250.
    GPUMath_GetGaussianWeights(2.0f, 2, w, true);
    EXPECT_NEAR(w[0], 0.19947115f, 1e-8f);
    EXPECT_FLOAT_EQ(w[1], 0.19947115f * 0.88249690f);
}
