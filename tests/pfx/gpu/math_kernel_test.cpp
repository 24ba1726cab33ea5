// Merged bilinear taps, the five-tap 3x3 kernel, the 9/25/28-tap resample kernels and the sample patterns.
#include "gpu/GPUMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace PPFX;

namespace {

// One expected tap. With size 1 and scale 1, its position is in texels.
struct Tap {
    float x, y, weight; // texels, texels, normalised weight
};

// Kernels built with width 1, height 1 and scale 1 hold texel offsets directly.
void expectTaps(const VECTORT4<float>* offsets, const float* weights, const std::vector<Tap>& taps, float posTol,
                float weightTol, const char* name)
{
    for (size_t i = 0; i < taps.size(); ++i) {
        EXPECT_NEAR(offsets[i].x, taps[i].x, posTol) << name << " tap " << i;
        EXPECT_NEAR(offsets[i].y, taps[i].y, posTol) << name << " tap " << i;
        // Two-dimensional kernels must leave z and w at exactly zero.
        EXPECT_EQ(offsets[i].z, 0.0f) << name << " tap " << i;
        EXPECT_EQ(offsets[i].w, 0.0f) << name << " tap " << i;
        EXPECT_NEAR(weights[i], taps[i].weight, weightTol) << name << " tap " << i;
    }
}

} // namespace

TEST(PfxMathKernel, MergeBilinearTaps)
{
    struct Case {
        float x0, x1, w0, w1, offset, weight;
    };
    // The merge puts the tap at x1 + r (x0 - x1), with r = w0 / (w0 + w1), and gives it weight (w0
    // + w1) / 2. For the first row r = 0.6, so the offset is 2 - 0.6 = 1.4 and the weight is 0.5.
    // When the sum is 0 or negative, r is 0 and the tap lands on x1.
    const Case cases[] = {
        {1.0f, 2.0f, 0.6f, 0.4f, 1.4f, 0.5f},    {1.0f, 2.0f, 0.0f, 0.0f, 2.0f, 0.0f}, // no weight: the second position
        {1.0f, 2.0f, 1.0f, 0.0f, 1.0f, 0.5f},    {-1.0f, 0.0f, 1.0f, 1.0f, -0.5f, 1.0f},
        {3.0f, 4.0f, -1.0f, 0.5f, 4.0f, -0.25f}, // sum not positive: ratio 0
    };
    for (const Case& c : cases) {
        // The -9 sentinels make a missing write fail the comparison.
        float offset = -9.0f;
        float weight = -9.0f;
        GPUMath_MergeBilinearTaps(c.x0, c.x1, c.w0, c.w1, &offset, &weight);
        EXPECT_FLOAT_EQ(offset, c.offset) << c.x0 << " " << c.w0 << " " << c.w1;
        EXPECT_FLOAT_EQ(weight, c.weight) << c.x0 << " " << c.w0 << " " << c.w1;
    }
    EXPECT_FLOAT_EQ(GPUMath_GetTapWeightRatio(3.0f, 1.0f), 0.75f);
    EXPECT_EQ(GPUMath_GetTapWeightRatio(0.0f, 0.0f), 0.0f);
    float offset = 0.0f;
    // A null weight pointer is accepted, and the offset is still written.
    GPUMath_MergeBilinearTaps(0.0f, 1.0f, 1.0f, 1.0f, &offset, nullptr);
    EXPECT_EQ(offset, 0.5f);
}

TEST(PfxMathKernel, BilinearKernel5)
{
    const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    VECTORT4<float> offsets[5];
    float weights[5];
    // With all weights 1, each outer tap sums its two texels to weight 2 and sits halfway between
    // them. The weights are sums and are not normalised.
    GPUMath_BuildBilinearKernel5(1, 1, ones, offsets, weights, 1.0f);
    expectTaps(offsets, weights, {{0, 0, 1}, {-0.5f, -1, 2}, {1, -0.5f, 2}, {-1, 0.5f, 2}, {0.5f, 1, 2}}, 0.0f, 0.0f,
               "ones");

    // Each outer tap reads its two texels in the ratio of their weights; size and scale convert to texture units.
    const float k[9] = {1, 3, 2, 1, 9, 2, 3, 1, 1};
    // Top tap: k[0] = 1 at x = -1 and k[1] = 3 at x = 0 give weight 4 at x = -0.25. The left tap
    // reads k[3] = 1 and k[6] = 3, landing at y = 0.75. Scale 2 over size 4 by 8 gives 0.5 and
    // 0.25 per texel.
    GPUMath_BuildBilinearKernel5(4, 8, k, offsets, weights, 2.0f);
    const float sx = 0.5f;
    const float sy = 0.25f;
    expectTaps(offsets, weights,
               {{0, 0, 9}, {-sx * 0.25f, -sy, 4}, {sx, -sy * 0.5f, 4}, {-sx, sy * 0.75f, 4}, {sx * 0.5f, sy, 2}}, 1e-7f,
               0.0f, "weighted");
}

TEST(PfxMathKernel, ResampleKernel9)
{
    VECTORT4<float> offsets[9];
    float weights[9];
    GPUMath_BuildResampleKernel9(1, 1, offsets, weights, 1.0f);
    const float d = 1.444444f;
    const float e = 1.298246f;
    const float a = 0.1102772f;
    const float b = 0.1244065f;
    // The taps are the centre, four taps on the axes at distance d and four diagonal taps at
    // distance e on each axis.
    expectTaps(offsets, weights,
               {{0, 0, 0.06126513f},
                {-d, 0, a},
                {d, 0, a},
                {0, -d, a},
                {0, d, a},
                {-e, -e, b},
                {e, -e, b},
                {-e, e, b},
                {e, e, b}},
               1e-6f, 6e-8f, "kernel 9");
    EXPECT_NEAR(std::accumulate(weights, weights + 9, 0.0f), 1.0f, 1e-6f);

    // Each offset component is divided by its own axis size: x by 512, y by 256.
    GPUMath_BuildResampleKernel9(512, 256, offsets, weights, 1.0f);
    EXPECT_NEAR(offsets[1].x, -1.444444f / 512.0f, 1e-6f / 512.0f);
    EXPECT_EQ(offsets[1].y, 0.0f);
    EXPECT_NEAR(offsets[8].y, 1.298246f / 256.0f, 1e-6f / 256.0f);
}

TEST(PfxMathKernel, ResampleKernel25)
{
    VECTORT4<float> offsets[25];
    float weights[25];
    GPUMath_BuildResampleKernel25(1, 1, offsets, weights, 1.0f);
    const float c = 3.428571f;
    const float g = 3.166667f;
    const float p = 1.401198f;
    const float q = 3.378805f;
    const float w1 = 0.03496911f, w5 = 0.06993823f, w9 = 0.03059797f, w13 = 0.01611377f, w17 = 0.04700489f;
    // The layout is the centre, then axis and diagonal taps at 1.5, axis taps at c, diagonal taps
    // at g, and eight taps at every sign and swap of (p, q).
    expectTaps(offsets, weights,
               {{0, 0, 0.01748456f}, {-1.5f, 0, w1},    {1.5f, 0, w1},     {0, -1.5f, w1},   {0, 1.5f, w1},
                {-1.5f, -1.5f, w5},  {1.5f, -1.5f, w5}, {-1.5f, 1.5f, w5}, {1.5f, 1.5f, w5}, {-c, 0, w9},
                {c, 0, w9},          {0, -c, w9},       {0, c, w9},        {-g, -g, w13},    {g, -g, w13},
                {-g, g, w13},        {g, g, w13},       {-p, -q, w17},     {p, -q, w17},     {q, -p, w17},
                {q, p, w17},         {p, q, w17},       {-p, q, w17},      {-q, p, w17},     {-q, -p, w17}},
               1e-6f, 6e-8f, "kernel 25");
    EXPECT_NEAR(std::accumulate(weights, weights + 25, 0.0f), 1.0f, 1e-6f);
}

TEST(PfxMathKernel, ResampleKernel28)
{
    struct Case {
        bool corners;
        int taps;
        float wArm, wArmAcross, wRing, wRing2, wCorner;
        float u, v, u2, v2;
    };
    // Setting the corner flag changes every weight and the ring positions too, not just the four
    // extra taps. For example, u moves from 7.444445 to 7.411765.
    const Case cases[] = {
        {false, 24, 0.02949578f, 0.05899155f, 0.05309239f, 0.02766393f, 0.0f, 7.444445f, 2.473684f, 7.090909f,
         4.444445f},
        {true, 28, 0.03230634f, 0.06461267f, 0.05347549f, 0.02731586f, -0.008501668f, 7.411765f, 2.459460f, 7.047619f,
         4.411765f},
    };
    for (const Case& k : cases) {
        VECTORT4<float> offsets[28];
        float weights[28];
        // The 123 sentinel shows that taps 24 to 27 are left untouched when the corner flag is
        // off.
        for (int i = 0; i < 28; ++i) {
            weights[i] = 123.0f;
        }
        GPUMath_BuildResampleKernel28(1, 1, offsets, weights, k.corners, 1.0f);
        const float x = 7.473684f;
        std::vector<Tap> taps = {
            {-x, 1, k.wArm},           {1, -x, k.wArm},           {x, 1, k.wArm},           {1, x, k.wArm},
            {-x, -0.5f, k.wArmAcross}, {-0.5f, -x, k.wArmAcross}, {x, -0.5f, k.wArmAcross}, {-0.5f, x, k.wArmAcross},
        };
        const float ring[2][3] = {{k.u, k.v, k.wRing}, {k.u2, k.v2, k.wRing2}};
        for (const auto& r : ring) {
            const float u = r[0], v = r[1], w = r[2];
            const std::vector<Tap> eight = {{-u, v, w}, {-u, -v, w}, {-v, -u, w}, {v, -u, w},
                                            {u, -v, w}, {u, v, w},   {v, u, w},   {-v, u, w}};
            taps.insert(taps.end(), eight.begin(), eight.end());
        }
        if (k.corners) {
            const std::vector<Tap> corners = {
                {-6, -6, k.wCorner}, {6, -6, k.wCorner}, {6, 6, k.wCorner}, {-6, 6, k.wCorner}};
            taps.insert(taps.end(), corners.begin(), corners.end());
        }
        // This stops the case if the expected table has the wrong length, before the taps are
        // compared.
        ASSERT_EQ(static_cast<int>(taps.size()), k.taps);
        expectTaps(offsets, weights, taps, 1e-6f, 6e-8f, k.corners ? "with corners" : "without corners");
        EXPECT_NEAR(std::accumulate(weights, weights + k.taps, 0.0f), 1.0f, 1e-6f);
        if (!k.corners) {
            for (int i = 24; i < 28; ++i) {
                EXPECT_EQ(weights[i], 123.0f) << "tap " << i << " written without the corner flag";
            }
        }
        // Only the four corner taps may carry negative weight; without them every weight must be 0
        // or more. The weights still sum to 1 in both modes.
        int negative = 0;
        for (int i = 0; i < k.taps; ++i) {
            negative += weights[i] < 0.0f ? 1 : 0;
        }
        EXPECT_EQ(negative, k.corners ? 4 : 0);
    }
}

TEST(PfxMathKernel, SamplePatterns)
{
    typedef void (*Builder)(unsigned, unsigned, VECTORT4<float>*, float);
    struct Case {
        const char* name;
        Builder build;
        std::vector<std::pair<int, int>> units;
    };
    const std::vector<std::pair<int, int>> rotated9 = {{0, 0},   {-2, -1}, {1, 2},  {2, 1}, {-1, 2},
                                                       {-3, -3}, {3, 3},   {-3, 3}, {3, -3}};
    std::vector<std::pair<int, int>> rotated13 = rotated9;
    rotated13.insert(rotated13.end(), {{-1, 3}, {3, 1}, {1, -3}, {-3, -1}});
    const Case cases[] = {
        {"5", GPUMath_BuildSamplePattern5, {{0, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}},
        {"9",
         GPUMath_BuildSamplePattern9,
         {{0, 0}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, -2}, {2, 2}, {-2, 2}, {2, -2}}},
        {"9 rotated", GPUMath_BuildSamplePattern9Rotated, rotated9},
        {"13 rotated", GPUMath_BuildSamplePattern13Rotated, rotated13},
        {"13",
         GPUMath_BuildSamplePattern13,
         {{0, 0},
          {-2, -2},
          {2, 2},
          {-2, 2},
          {2, -2},
          {-4, 0},
          {4, 0},
          {0, -4},
          {0, 4},
          {-4, -4},
          {4, 4},
          {-4, 4},
          {4, -4}}},
    };
    for (const Case& c : cases) {
        VECTORT4<float> offsets[13];
        // Size 64 by 32 at scale 2 turns a unit into 1/32 on each axis, so the unit (-2, -1)
        // becomes (-0.0625, -0.03125). The comparison uses exact equality.
        c.build(64, 32, offsets, 2.0f);
        for (size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_TRUE(offsets[i] ==
                        VECTORT4<float>(static_cast<float>(c.units[i].first) * (2.0f / 64.0f),
                                        static_cast<float>(c.units[i].second) * (2.0f / 32.0f), 0.0f, 0.0f))
                << c.name << " offset " << i;
        }
    }
}

TEST(PfxMathKernel, SampleKernelSelection)
{
    struct Case {
        int samples;
        int mode;
        int count;
        // The second offset identifies the pattern: (-1, -1) for 5 taps, (-2, 0) for the plain 9,
        // (-2, -1) for the rotated ones and (-2, -2) for the plain 13.
        int firstX; // texels of the second offset (first is the centre), as a pattern fingerprint
        int firstY;
        float scale; // scale the pattern was built with
    };
    // In this table, 7 samples give the rotated 13 with mode 1 and the rotated 9 with mode 0. 12
    // samples with mode -1 give the plain 9 at scale 3, so offsets[1].x = -2 * 3 / 16 = -0.375.
    const Case cases[] = {
        {0, 0, 5, -1, -1, 1.0f},  {3, 1, 5, -1, -1, 1.0f},   {4, 0, 9, -2, 0, 1.0f},    {5, -1, 9, -2, 0, 1.0f},
        {6, 1, 13, -2, -1, 1.0f}, {7, 1, 13, -2, -1, 1.0f},  {7, 0, 9, -2, -1, 1.0f},   {6, -1, 9, -2, -1, 1.0f},
        {8, 0, 13, -2, -2, 1.0f}, {9, 1, 13, -2, -2, 1.0f},  {9, -1, 9, -2, 0, 2.0f},   {12, 0, 13, -2, -2, 1.5f},
        {12, -1, 9, -2, 0, 3.0f}, {10, 0, 13, -2, -2, 1.5f}, {14, 2, 13, -2, -2, 2.0f}, {13, -2, 9, -2, 0, 3.0f},
    };
    for (const Case& c : cases) {
        VECTORT4<float> offsets[13];
        EXPECT_EQ(GPUMath_BuildSampleKernel(16, 8, c.samples, offsets, 1.0f, c.mode), c.count)
            << c.samples << " mode " << c.mode;
        EXPECT_TRUE(offsets[0] == VECTORT4<float>(0.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(offsets[1].x, static_cast<float>(c.firstX) * c.scale / 16.0f) << c.samples << " " << c.mode;
        EXPECT_FLOAT_EQ(offsets[1].y, static_cast<float>(c.firstY) * c.scale / 8.0f) << c.samples << " " << c.mode;
    }
}

TEST(PfxMathKernel, Pattern5CoversEachDiagonalOnce)
{
    VECTORT4<float> offsets[5];
    GPUMath_BuildSamplePattern5(1, 1, offsets, 1.0f);
    int seen[3][3] = {};
    for (const VECTORT4<float>& o : offsets) {
        // With size 1 and scale 1 the offsets are whole texels. Shifting by 1 maps -1..1 onto the
        // 3 by 3 grid of counts.
        seen[static_cast<int>(o.y) + 1][static_cast<int>(o.x) + 1] += 1;
    }
    // Five offsets, each of the five counted cells seen once, means no pattern position repeats or
    // lies elsewhere.
    EXPECT_EQ(seen[0][0], 1);
    EXPECT_EQ(seen[0][2], 1);
    EXPECT_EQ(seen[2][0], 1);
    EXPECT_EQ(seen[2][2], 1);
    EXPECT_EQ(seen[1][1], 1);
}
