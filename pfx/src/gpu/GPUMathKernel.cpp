/*
 * Builds tap tables for shaders. GPUMath_MergeBilinearTaps folds two weighted texels into one
 * position between them, so that one bilinear fetch reads both. The resample kernels merge pairs
 * per axis and give each two-dimensional tap the product of its pairs' sums. They collect the taps
 * in a KernelBuilder that scales texels by fScale over the texture size and normalises last.
 * Sample patterns write only offsets from fixed tables, and GPUMath_BuildSampleKernel picks one by
 * sample count and mode.
 */
#include "gpu/GPUMathKernel.h"

namespace PPFX {

namespace {

// A kernel under construction: tap positions in texels and raw weights.
struct KernelBuilder {
    // Caller-owned arrays; Add writes at m_nTaps with no limit of its own, so they must hold every
    // tap a kernel adds.
    VECTORT4<float>* m_pOffsets;
    float* m_pWeights;
    float m_fScaleX;
    float m_fScaleY;
    int m_nTaps;

    KernelBuilder(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights, float fScale)
        : m_pOffsets(pOffsets), m_pWeights(pWeights), m_fScaleX(fScale / static_cast<float>(nWidth)),
          m_fScaleY(fScale / static_cast<float>(nHeight)), m_nTaps(0)
    {}

    void Add(float x, float y, float weight)
    {
        m_pOffsets[m_nTaps] = VECTORT4<float>(x * m_fScaleX, y * m_fScaleY, 0.0f, 0.0f);
        m_pWeights[m_nTaps] = weight;
        ++m_nTaps;
    }

    // Divides every weight by the sum of all of them.
    void Normalize()
    {
        float sum = 0.0f;
        for (int i = 0; i < m_nTaps; ++i) {
            sum += m_pWeights[i];
        }
        // Weights may be negative, as the corner taps of the 28-tap kernel are; only their total
        // is made 1.
        const float k = 1.0f / sum;
        for (int i = 0; i < m_nTaps; ++i) {
            m_pWeights[i] *= k;
        }
    }
};

// The pair (1, w1) of texels at a and a + 1: merged position and mean weight.
struct MergedPair {
    float m_fOffset;
    float m_fWeight;

    // Texels a and a + 1 weighted 1 : w1 give position a + 1 - 1 / (1 + w1) and weight (1 + w1) /
    // 2; (1, 0.8) gives 1.4444 and 0.9.
    MergedPair(float a, float w1) { GPUMath_MergeBilinearTaps(a, a + 1.0f, 1.0f, w1, &m_fOffset, &m_fWeight); }
};

void writePattern(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale, const int (*units)[2],
                  int count)
{
    const float sx = fScale / static_cast<float>(nWidth);
    const float sy = fScale / static_cast<float>(nHeight);
    for (int i = 0; i < count; ++i) {
        pOffsets[i] =
            VECTORT4<float>(static_cast<float>(units[i][0]) * sx, static_cast<float>(units[i][1]) * sy, 0.0f, 0.0f);
    }
}

const int s_pattern5[5][2] = {{0, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
const int s_pattern9[9][2] = {{0, 0}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, -2}, {2, 2}, {-2, 2}, {2, -2}};
// Not point-symmetric: the third offset is (1, 2).
const int s_pattern13Rotated[13][2] = {{0, 0},  {-2, -1}, {1, 2},  {2, 1}, {-1, 2}, {-3, -3}, {3, 3},
                                       {-3, 3}, {3, -3},  {-1, 3}, {3, 1}, {1, -3}, {-3, -1}};
const int s_pattern13[13][2] = {{0, 0},  {-2, -2}, {2, 2},   {-2, 2}, {2, -2}, {-4, 0}, {4, 0},
                                {0, -4}, {0, 4},   {-4, -4}, {4, 4},  {-4, 4}, {4, -4}};

} // namespace

float GPUMath_GetTapWeightRatio(float w0, float w1)
{
    const float sum = w0 + w1;
    return sum > 0.0f ? w0 / sum : 0.0f;
}

// The offset x1 + (x0 - x1) * w0 / (w0 + w1) moves towards the heavier texel: x0 = 1, x1 = 2, w0 =
// 0.6065, w1 = 0.1353 give 1.1824. A null pointer skips that output.
void GPUMath_MergeBilinearTaps(float x0, float x1, float w0, float w1, float* pOffset, float* pWeight)
{
    const float t = GPUMath_GetTapWeightRatio(w0, w1);
    if (pOffset) {
        *pOffset = (x0 - x1) * t + x1;
    }
    if (pWeight) {
        *pWeight = (w0 + w1) * 0.5f;
    }
}

// With k[0] at (-1, -1), each outer tap merges two neighbours in a pinwheel. k0 + k1 go on the top
// row, k2 + k5 on the right column, k3 + k6 on the left column and k7 + k8 on the bottom row. The
// weights are pair sums, so the five add up to the block's sum.
void GPUMath_BuildBilinearKernel5(unsigned nWidth, unsigned nHeight, const float* k, VECTORT4<float>* pOffsets,
                                  float* pWeights, float fScale)
{
    const float sx = fScale / static_cast<float>(nWidth);
    const float sy = fScale / static_cast<float>(nHeight);
    float o1;
    float o2;
    float o3;
    float o4;
    // Merging directly in texture units matches merging in texels and scaling afterwards, since
    // the position is linear in x0 and x1.
    GPUMath_MergeBilinearTaps(-sx, 0.0f, k[0], k[1], &o1, nullptr);
    GPUMath_MergeBilinearTaps(-sy, 0.0f, k[2], k[5], &o2, nullptr);
    GPUMath_MergeBilinearTaps(0.0f, sy, k[3], k[6], &o3, nullptr);
    GPUMath_MergeBilinearTaps(0.0f, sx, k[7], k[8], &o4, nullptr);

    pOffsets[0] = VECTORT4<float>(0.0f, 0.0f, 0.0f, 0.0f);
    pOffsets[1] = VECTORT4<float>(o1, -sy, 0.0f, 0.0f);
    pOffsets[2] = VECTORT4<float>(sx, o2, 0.0f, 0.0f);
    pOffsets[3] = VECTORT4<float>(-sx, o3, 0.0f, 0.0f);
    pOffsets[4] = VECTORT4<float>(o4, sy, 0.0f, 0.0f);
    pWeights[0] = k[4];
    pWeights[1] = k[0] + k[1];
    pWeights[2] = k[2] + k[5];
    pWeights[3] = k[3] + k[6];
    pWeights[4] = k[7] + k[8];
}

void GPUMath_BuildResampleKernel9(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights,
                                  float fScale)
{
    KernelBuilder kb(nWidth, nHeight, pOffsets, pWeights, fScale);
    const MergedPair axis(1.0f, 0.8f);
    const MergedPair diagonal(1.0f, 0.425f);
    const float d = axis.m_fOffset;
    const float e = diagonal.m_fOffset;
    // Twice the mean is the pair's sum, 1.8. A diagonal tap reads a 2 x 2 quad, so its weight is
    // the product of two per-axis sums, (2 * 0.7125)^2 ≈ 2.031.
    const float wAxis = 2.0f * axis.m_fWeight;
    const float wDiagonal = 4.0f * diagonal.m_fWeight * diagonal.m_fWeight;

    kb.Add(0.0f, 0.0f, 1.0f);
    kb.Add(-d, 0.0f, wAxis);
    kb.Add(d, 0.0f, wAxis);
    kb.Add(0.0f, -d, wAxis);
    kb.Add(0.0f, d, wAxis);
    kb.Add(-e, -e, wDiagonal);
    kb.Add(e, -e, wDiagonal);
    kb.Add(-e, e, wDiagonal);
    kb.Add(e, e, wDiagonal);
    // Before this the weights sum to 1 + 4 * 1.8 + 4 * 2.031 ≈ 16.32.
    kb.Normalize();
}

void GPUMath_BuildResampleKernel25(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights,
                                   float fScale)
{
    KernelBuilder kb(nWidth, nHeight, pOffsets, pWeights, fScale);
    const MergedPair inner(1.0f, 1.0f);
    const MergedPair outerAxis(3.0f, 0.75f);
    const MergedPair outerDiagonal(3.0f, 0.2f);
    const MergedPair offAxisNear(1.0f, 0.67f);
    const MergedPair offAxisFar(3.0f, 0.6098f);

    const float a = inner.m_fOffset;
    const float wInnerAxis = 2.0f * inner.m_fWeight;
    const float wInnerDiagonal = 4.0f * inner.m_fWeight * inner.m_fWeight;
    const float c = outerAxis.m_fOffset;
    const float wOuterAxis = 2.0f * outerAxis.m_fWeight;
    const float g = outerDiagonal.m_fOffset;
    // The outer diagonal pair weight 0.6 is cut to 0.48 before squaring, so those taps get 0.9216.
    const float fade = outerDiagonal.m_fWeight * 0.8f;
    const float wOuterDiagonal = 4.0f * fade * fade;
    const float p = offAxisNear.m_fOffset;
    const float q = offAxisFar.m_fOffset;
    // The mixed taps pair a texel 1-2 merge (p ≈ 1.401) with a texel 3-4 merge (q ≈ 3.379), with
    // weight 4 * 0.835 * 0.8049 ≈ 2.688.
    const float wOffAxis = 4.0f * offAxisNear.m_fWeight * offAxisFar.m_fWeight;

    // One centre tap, 4 + 4 inner, 4 + 4 outer and 8 mixed taps make 25, spanning texels -4..4.
    kb.Add(0.0f, 0.0f, 1.0f);
    kb.Add(-a, 0.0f, wInnerAxis);
    kb.Add(a, 0.0f, wInnerAxis);
    kb.Add(0.0f, -a, wInnerAxis);
    kb.Add(0.0f, a, wInnerAxis);
    kb.Add(-a, -a, wInnerDiagonal);
    kb.Add(a, -a, wInnerDiagonal);
    kb.Add(-a, a, wInnerDiagonal);
    kb.Add(a, a, wInnerDiagonal);
    kb.Add(-c, 0.0f, wOuterAxis);
    kb.Add(c, 0.0f, wOuterAxis);
    kb.Add(0.0f, -c, wOuterAxis);
    kb.Add(0.0f, c, wOuterAxis);
    kb.Add(-g, -g, wOuterDiagonal);
    kb.Add(g, -g, wOuterDiagonal);
    kb.Add(-g, g, wOuterDiagonal);
    kb.Add(g, g, wOuterDiagonal);
    kb.Add(-p, -q, wOffAxis);
    kb.Add(p, -q, wOffAxis);
    kb.Add(q, -p, wOffAxis);
    kb.Add(q, p, wOffAxis);
    kb.Add(p, q, wOffAxis);
    kb.Add(-p, q, wOffAxis);
    kb.Add(-q, p, wOffAxis);
    kb.Add(-q, -p, wOffAxis);
    kb.Normalize();
}

void GPUMath_BuildResampleKernel28(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights,
                                   bool bCorners, float fScale)
{
    KernelBuilder kb(nWidth, nHeight, pOffsets, pWeights, fScale);
    const float b = bCorners ? 0.7f : 0.8f;
    const float c = bCorners ? 0.85f : 0.9f;
    const float d = bCorners ? 0.05f : 0.1f;
    const float e = bCorners ? 0.7f : 0.8f;

    // Texels 7 and 8 at 1 : 0.9 merge to about 7.474 with weight 0.95.
    const MergedPair arm(7.0f, 0.9f);
    // Texels -1 and 0 at equal weight merge to -0.5 with weight 1.
    const MergedPair across(-1.0f, 1.0f);
    const MergedPair ringOuter(7.0f, b);
    const MergedPair ringInner(2.0f, c);
    const MergedPair ringOuter2(7.0f, d);
    const MergedPair ringInner2(4.0f, e);

    const float x = arm.m_fOffset;
    const float h = across.m_fOffset;
    const float wArm = 2.0f * arm.m_fWeight;
    const float wArmAcross = 4.0f * arm.m_fWeight * across.m_fWeight;
    const float u = ringOuter.m_fOffset;
    const float v = ringInner.m_fOffset;
    const float wRing = 4.0f * ringOuter.m_fWeight * ringInner.m_fWeight;
    const float u2 = ringOuter2.m_fOffset;
    const float v2 = ringInner2.m_fOffset;
    const float wRing2 = 4.0f * ringOuter2.m_fWeight * ringInner2.m_fWeight * 0.9f;

    // Each arm pairs a point row at 1 with a merged row at -0.5, which together read texels -1..1
    // across it, with weights 1.9 and 3.8.
    kb.Add(-x, 1.0f, wArm);
    kb.Add(1.0f, -x, wArm);
    kb.Add(x, 1.0f, wArm);
    kb.Add(1.0f, x, wArm);
    kb.Add(-x, h, wArmAcross);
    kb.Add(h, -x, wArmAcross);
    kb.Add(x, h, wArmAcross);
    kb.Add(h, x, wArmAcross);
    // Each ring is written as the eight sign and swap variants of (u, v), so 8 arm taps and 16
    // ring taps make 24.
    const float ring[2][3] = {{u, v, wRing}, {u2, v2, wRing2}};
    for (int r = 0; r < 2; ++r) {
        const float ru = ring[r][0];
        const float rv = ring[r][1];
        const float w = ring[r][2];
        kb.Add(-ru, rv, w);
        kb.Add(-ru, -rv, w);
        kb.Add(-rv, -ru, w);
        kb.Add(rv, -ru, w);
        kb.Add(ru, -rv, w);
        kb.Add(ru, rv, w);
        kb.Add(rv, ru, w);
        kb.Add(-rv, ru, w);
    }
    // A raw weight of -0.5 at each (±6, ±6) is subtracted before normalising.
    if (bCorners) {
        kb.Add(-6.0f, -6.0f, -0.5f);
        kb.Add(6.0f, -6.0f, -0.5f);
        kb.Add(6.0f, 6.0f, -0.5f);
        kb.Add(-6.0f, 6.0f, -0.5f);
    }
    kb.Normalize();
}

void GPUMath_BuildSamplePattern5(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale)
{
    writePattern(nWidth, nHeight, pOffsets, fScale, s_pattern5, 5);
}

void GPUMath_BuildSamplePattern9(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale)
{
    writePattern(nWidth, nHeight, pOffsets, fScale, s_pattern9, 9);
}

void GPUMath_BuildSamplePattern9Rotated(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale)
{
    // Only the first nine rows of the rotated table are used.
    writePattern(nWidth, nHeight, pOffsets, fScale, s_pattern13Rotated, 9);
}

void GPUMath_BuildSamplePattern13Rotated(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale)
{
    writePattern(nWidth, nHeight, pOffsets, fScale, s_pattern13Rotated, 13);
}

void GPUMath_BuildSamplePattern13(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float fScale)
{
    writePattern(nWidth, nHeight, pOffsets, fScale, s_pattern13, 13);
}

// At most 13 rows are written; the return value says how many are valid.
int GPUMath_BuildSampleKernel(unsigned nWidth, unsigned nHeight, int nSamples, VECTORT4<float>* pOffsets, float fScale,
                              int nMode)
{
    if (nSamples <= 3) {
        GPUMath_BuildSamplePattern5(nWidth, nHeight, pOffsets, fScale);
        return 5;
    }
    if (nSamples <= 5) {
        GPUMath_BuildSamplePattern9(nWidth, nHeight, pOffsets, fScale);
        return 9;
    }
    if (nSamples <= 7) {
        if (nMode > 0) {
            GPUMath_BuildSamplePattern13Rotated(nWidth, nHeight, pOffsets, fScale);
            return 13;
        }
        GPUMath_BuildSamplePattern9Rotated(nWidth, nHeight, pOffsets, fScale);
        return 9;
    }
    if (nSamples <= 9) {
        if (nMode >= 0) {
            GPUMath_BuildSamplePattern13(nWidth, nHeight, pOffsets, fScale);
            return 13;
        }
        // Doubled, the 9-tap pattern reaches 4 units, as far as the 13-tap pattern.
        GPUMath_BuildSamplePattern9(nWidth, nHeight, pOffsets, fScale * 2.0f);
        return 9;
    }
    // Integer division: 10 to 13 samples give q = 3, and 14 gives 4. The 13-tap pattern at q / 2
    // and the 9-tap one at q both reach 2q units.
    const float q = static_cast<float>((nSamples + 2) / 4);
    if (nMode >= 0) {
        GPUMath_BuildSamplePattern13(nWidth, nHeight, pOffsets, fScale * q * 0.5f);
        return 13;
    }
    GPUMath_BuildSamplePattern9(nWidth, nHeight, pOffsets, fScale * q);
    return 9;
}

} // namespace PPFX
