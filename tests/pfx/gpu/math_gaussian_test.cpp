// Gaussian kernels: the 3x3 block, its five- and nine-tap forms and the one-dimensional families.
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace PPFX;

namespace {

// Signature shared by the one-dimensional builders, as the tests call them: texture size, offset
// output, weight output, sigma, analytic flag and scale.
typedef void (*Builder1D)(unsigned, float*, float*, float, bool, float);

// One row of expected taps. Only the first offsets.size() entries are compared, so a row may list
// just the leading taps of a longer kernel.
struct Kernel1DCase {
    const char* name;
    Builder1D build;
    float sigma;
    // With the flag set and a wide enough sigma, weights come out as raw Gaussian density values
    // and are not renormalised to sum to 1.
    bool analytic;
    // With size 1 and scale 1 the builders write offsets in texels, so a unit offset here is one
    // texel.
    std::vector<float> offsets; // texels (size 1, scale 1)
    std::vector<float> weights;
};

} // namespace

TEST(PfxMathGaussian, Weights3x3)
{
    struct Case {
        float sigma;
        bool analytic;
        float corner, edge, centre, total;
    };
    // Sigma 1 analytic: the centre is 1/sqrt(2 pi) = 0.398942, an edge is that times exp(-0.5) =
    // 0.241971 and a corner is that times exp(-1) = 0.146763. They sum to 1.953878. Dividing by
    // that sum gives the plain row, for example 0.398942 / 1.953878 = 0.20418. For sigma 0.3,
    // sqrt(2 pi) * 0.3 is about 0.752, so the flag is ignored.
    const Case cases[] = {
        {1.0f, false, 0.075114f, 0.123841f, 0.20418f, 1.0f},
        {1.0f, true, 0.146763f, 0.241971f, 0.398942f, 1.953878f}, // not renormalised
        {0.3f, true, 0.0f, 0.0f, 0.984714f, 1.0f},                // flag dropped: sqrt(2 pi) * 0.3 < 1
    };
    for (const Case& c : cases) {
        float w[9];
        GPUMath_GetGaussianWeights3x3(w, c.sigma, c.analytic);
        EXPECT_NEAR(w[4], c.centre, 1e-6f) << c.sigma << " " << c.analytic;
        EXPECT_NEAR(std::accumulate(w, w + 9, 0.0f), c.total, 1e-5f) << c.sigma << " " << c.analytic;
        // Corner and edge values are only tabulated for sigma 1. The sigma 0.3 row checks just the
        // centre and the total.
        if (c.sigma == 1.0f) {
            for (int i : {0, 2, 6, 8}) {
                EXPECT_NEAR(w[i], c.corner, 1e-6f) << i;
            }
            for (int i : {1, 3, 5, 7}) {
                EXPECT_NEAR(w[i], c.edge, 1e-6f) << i;
            }
        }
    }
    // Sigma 0 or less behaves like 1e-8: all weight on the centre.
    for (float sigma : {0.0f, -1.0f}) {
        // The exact 1 and 0 are expected for both flag values, so the analytic form must also come
        // out normalised at these sigmas.
        for (bool analytic : {false, true}) {
            float w[9];
            GPUMath_GetGaussianWeights3x3(w, sigma, analytic);
            for (int i = 0; i < 9; ++i) {
                EXPECT_EQ(w[i], i == 4 ? 1.0f : 0.0f) << sigma << " " << i;
            }
        }
    }
}

TEST(PfxMathGaussian, TwoDimensionalKernels)
{
    VECTORT4<float> offsets[9];
    float weights[9];
    // Each outer tap merges an edge texel and a corner texel of the sigma 1 block. Its weight is
    // 0.123841 + 0.075114 = 0.198955. Its position sits 0.075114 / 0.198955 = 0.37754 of a texel
    // toward the corner, which gives o.
    GPUMath_BuildGaussianKernel5Bilinear(1, 1, offsets, weights, 1.0f, false, 1.0f);
    const float o = 0.37754f;
    // The order is the centre, then the four outer taps going round it: top, right, left, bottom.
    const float taps[5][3] = {
        {0, 0, 0.20418f}, {-o, -1, 0.198955f}, {1, -o, 0.198955f}, {-1, o, 0.198955f}, {o, 1, 0.198955f}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(offsets[i].x, taps[i][0], 1e-5f) << i;
        EXPECT_NEAR(offsets[i].y, taps[i][1], 1e-5f) << i;
        EXPECT_NEAR(weights[i], taps[i][2], 1e-6f) << i;
    }

    float block[9];
    GPUMath_GetGaussianWeights3x3(block, 1.0f, false);
    // Size 4 by 2 turns one texel into 0.25 horizontally and 0.5 vertically. The weights must
    // equal the 3x3 block exactly, row by row, with the row index giving y.
    GPUMath_BuildGaussianKernel3(4, 2, offsets, weights, 1.0f, false, 1.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int i = r * 3 + c;
            EXPECT_TRUE(
                offsets[i] ==
                VECTORT4<float>(0.25f * static_cast<float>(c - 1), 0.5f * static_cast<float>(r - 1), 0.0f, 0.0f))
                << i;
            EXPECT_EQ(weights[i], block[i]) << i;
        }
    }
}

TEST(PfxMathGaussian, OneDimensionalKernels)
{
    // 3 point, sigma 2: g(1) = exp(-1/8) = 0.882497, so the plain weights are 1 / 2.764994 =
    // 0.361664 and 0.882497 / 2.764994 = 0.319168. The analytic centre is 1 / (2 sqrt(2 pi)) =
    // 0.199471. The 15 bilinear rows agree in both forms to the tolerance used.
    const Kernel1DCase cases[] = {
        {"3 point", GPUMath_BuildGaussianKernel3Point, 2.0f, false, {0, 1, -1}, {0.361664f, 0.319168f, 0.319168f}},
        {"3 point analytic",
         GPUMath_BuildGaussianKernel3Point,
         2.0f,
         true,
         {0, 1, -1},
         {0.199471f, 0.176033f, 0.176033f}},
        {"7 bilinear",
         GPUMath_BuildGaussianKernel7Bilinear,
         2.0f,
         false,
         {0.46879f, -1.40733f, 2.34865f, -3},
         {0.406819f, 0.321788f, 0.201234f, 0.070159f}},
        {"7 bilinear analytic",
         GPUMath_BuildGaussianKernel7Bilinear,
         2.0f,
         true,
         {0.46879f, -1.40733f, 2.34865f, -3},
         {0.375504f, 0.297018f, 0.185744f, 0.064759f}},
        {"15 bilinear",
         GPUMath_BuildGaussianKernel15Bilinear,
         2.0f,
         false,
         {0, 1.40733f, -1.40733f, 3.29421f, -3.29421f},
         {0.199471f, 0.297018f, 0.297018f, 0.091754f, 0.091754f}},
        {"15 bilinear analytic",
         GPUMath_BuildGaussianKernel15Bilinear,
         2.0f,
         true,
         {0, 1.40733f, -1.40733f, 3.29421f, -3.29421f},
         {0.199471f, 0.297018f, 0.297018f, 0.091754f, 0.091754f}},
        // Sigma 0: all weight on the tap at offset 0; pairs without weight sit on their second texel.
        {"3 bilinear sigma 0", GPUMath_BuildGaussianKernel3Bilinear, 0.0f, false, {0, -1}, {1, 0}},
        {"7 bilinear sigma 0", GPUMath_BuildGaussianKernel7Bilinear, 0.0f, true, {0, -1, 3, -3}, {1, 0, 0, 0}},
        {"11 bilinear sigma 0",
         GPUMath_BuildGaussianKernel11Bilinear,
         0.0f,
         false,
         {0, -1, 3, -3, 5, -5},
         {1, 0, 0, 0, 0, 0}},
        {"15 bilinear sigma 0",
         GPUMath_BuildGaussianKernel15Bilinear,
         0.0f,
         false,
         {0, 2, -2, 4, -4, 6, -6},
         {1, 0, 0, 0, 0, 0, 0}},
        {"7 point sigma 0",
         GPUMath_BuildGaussianKernel7Point,
         0.0f,
         true,
         {0, 1, -1, 2, -2, 3, -3},
         {1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Kernel1DCase& c : cases) {
        float offsets[31];
        float weights[31];
        // Size 1 and scale 1 keep offsets in texels. The 31-entry arrays fit the widest builder in
        // the table.
        c.build(1, offsets, weights, c.sigma, c.analytic, 1.0f);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_NEAR(offsets[i], c.offsets[i], 1e-5f) << c.name << " tap " << i;
            EXPECT_NEAR(weights[i], c.weights[i], 1e-6f) << c.name << " tap " << i;
        }
    }
}

TEST(PfxMathGaussian, OneDimensionalFamiliesShapes)
{
    struct Case {
        const char* name;
        Builder1D build;
        // The number of entries each builder writes. The 3, 7 and 11 bilinear forms write (n + 1)
        // / 2 one-sided taps; the other builders write n.
        int taps;
        // Symmetric layouts put the centre at index 0, then mirrored pairs at 2m - 1 and 2m.
        bool symmetric;
    };
    const Case cases[] = {
        {"3 point", GPUMath_BuildGaussianKernel3Point, 3, true},
        {"7 point", GPUMath_BuildGaussianKernel7Point, 7, true},
        {"11 point", GPUMath_BuildGaussianKernel11Point, 11, true},
        {"15 point", GPUMath_BuildGaussianKernel15Point, 15, true},
        {"3 bilinear", GPUMath_BuildGaussianKernel3Bilinear, 2, false},
        {"7 bilinear", GPUMath_BuildGaussianKernel7Bilinear, 4, false},
        {"11 bilinear", GPUMath_BuildGaussianKernel11Bilinear, 6, false},
        {"15 bilinear", GPUMath_BuildGaussianKernel15Bilinear, 15, true},
        {"31 bilinear", GPUMath_BuildGaussianKernel31Bilinear, 31, true},
    };
    for (const Case& c : cases) {
        for (float sigma : {0.7f, 2.0f, 5.0f}) {
            float offsets[32];
            float weights[32];
            // The 77 sentinel shows whether anything was written past the last tap; it is checked
            // after the call.
            for (int i = 0; i < 32; ++i) {
                offsets[i] = weights[i] = 77.0f;
            }
            // Size 256 puts offsets in units of 1/256. Leaving the analytic flag off means the
            // weights should sum to 1.
            c.build(256, offsets, weights, sigma, false, 1.0f);
            // The tolerance allows for float rounding when up to 31 weights are summed.
            EXPECT_NEAR(std::accumulate(weights, weights + c.taps, 0.0f), 1.0f, 4e-6f) << c.name << " sigma " << sigma;
            EXPECT_EQ(weights[c.taps], 77.0f) << c.name << " wrote past its taps";
            if (c.symmetric) {
                EXPECT_EQ(offsets[0], 0.0f);
                for (int m = 1; 2 * m < c.taps; ++m) {
                    EXPECT_EQ(offsets[2 * m], -offsets[2 * m - 1]) << c.name;
                    // Positive offsets must grow outward. For m = 1 the comparison is against the
                    // centre at index 0; for m = 2 offsets[3] must exceed offsets[1].
                    EXPECT_GT(offsets[2 * m - 1], offsets[2 * m > 2 ? 2 * m - 3 : 0]) << c.name;
                    EXPECT_EQ(weights[2 * m], weights[2 * m - 1]) << c.name;
                }
            } else {
                // The single end tap of a one-sided kernel sits at -(taps - 1) texels. For 7
                // bilinear that is -3/256, matching the -3 of the texel-unit table above.
                EXPECT_EQ(offsets[c.taps - 1], -static_cast<float>(c.taps - 1) / 256.0f) << c.name; // end tap -R
            }
        }
    }

    // Point kernels: scale moves where g is evaluated (sigma 2 at scale 2 weighs like sigma 1), not the offsets.
    float offsets[7];
    float weights[7];
    float scaledOffsets[7];
    float scaledWeights[7];
    GPUMath_BuildGaussianKernel7Point(64, offsets, weights, 1.0f, false, 1.0f);
    GPUMath_BuildGaussianKernel7Point(64, scaledOffsets, scaledWeights, 2.0f, false, 2.0f);
    for (int i = 0; i < 7; ++i) {
        // Offsets and weights must match exactly, not just within a tolerance.
        EXPECT_EQ(scaledOffsets[i], offsets[i]) << i;
        EXPECT_EQ(scaledWeights[i], weights[i]) << i;
    }
    // Single end tap kernels: scale changes only the offsets.
    GPUMath_BuildGaussianKernel7Bilinear(64, offsets, weights, 2.0f, false, 1.0f);
    GPUMath_BuildGaussianKernel7Bilinear(64, scaledOffsets, scaledWeights, 2.0f, false, 2.0f);
    for (int i = 0; i < 4; ++i) {
        // The offsets are compared with a float tolerance because the doubled value may round
        // differently from the builder's own product; the weights must stay bit-identical.
        EXPECT_FLOAT_EQ(scaledOffsets[i], 2.0f * offsets[i]) << i;
        EXPECT_EQ(scaledWeights[i], weights[i]) << i;
    }
    // Symmetric pairs: scale moves both; sigma 2 at scale 2 weighs like sigma 1 at scale 1.
    float pairOffsets[15];
    float pairWeights[15];
    float scaledPairOffsets[15];
    float scaledPairWeights[15];
    GPUMath_BuildGaussianKernel15Bilinear(64, pairOffsets, pairWeights, 1.0f, false, 1.0f);
    GPUMath_BuildGaussianKernel15Bilinear(64, scaledPairOffsets, scaledPairWeights, 2.0f, false, 2.0f);
    for (int i = 0; i < 15; ++i) {
        EXPECT_FLOAT_EQ(scaledPairOffsets[i], 2.0f * pairOffsets[i]) << i;
        EXPECT_EQ(scaledPairWeights[i], pairWeights[i]) << i;
    }
}

TEST(PfxMathGaussian, AnalyticFlagIsDroppedForNarrowKernels)
{
    // sqrt(2 pi) * 0.3 < 1: normalised weights even with the flag.
    float offsets[7];
    float plain[7];
    float flagged[7];
    // Both calls write the same offsets, so one offsets array serves both.
    GPUMath_BuildGaussianKernel7Point(32, offsets, plain, 0.3f, false, 1.0f);
    GPUMath_BuildGaussianKernel7Point(32, offsets, flagged, 0.3f, true, 1.0f);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(flagged[i], plain[i]) << i;
    }
    // Symmetric pairs of sigma 2 cover nearly all of the Gaussian: both forms agree to six decimals.
    float pairOffsets[31];
    float normalised[31];
    float analytic[31];
    GPUMath_BuildGaussianKernel31Bilinear(32, pairOffsets, normalised, 2.0f, false, 1.0f);
    GPUMath_BuildGaussianKernel31Bilinear(32, pairOffsets, analytic, 2.0f, true, 1.0f);
    for (int i = 0; i < 31; ++i) {
        EXPECT_NEAR(analytic[i], normalised[i], 1e-6f) << i;
    }
}
