/*
 * Turns a standard deviation into blur taps: each builder constructs a Gaussian and samples it at
 * texel distances. It then either scales the samples by the analytic factor or divides them by
 * their sum, and writes texture-unit offsets with matching weights. The one-dimensional builders
 * wrap three helpers: point taps, merged symmetric pairs, and merged pairs with one end tap. The
 * two-dimensional builders start from the 3 x 3 block. Callers size both output arrays to the tap
 * count of the builder they call.
 */
#include "gpu/GPUMathGaussian.h"

#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathScalar.h"

#include <cmath>

namespace PPFX {

namespace {

// The weight function of one sigma: g(x) = exp(-x^2 / (2 sigma^2)), and the analytic scale.
struct Gaussian {
    float m_fK;
    float m_fAnalyticScale;
    bool m_bAnalytic;

    Gaussian(float fSigma, bool bAnalytic)
    {
        const float sigma = Max(fSigma, 1e-8f);
        // Analytic scaling survives only when GPUMath_GaussianIntegral of the clamped sigma is not
        // below 1; otherwise every builder divides by the sum of its weights.
        m_bAnalytic = bAnalytic && !(GPUMath_GaussianIntegral(sigma) < 1.0f);
        // For sigma = 1 this is 0.5, so g(1) = exp(-0.5) ≈ 0.6065 and g(2) = exp(-2) ≈ 0.1353.
        m_fK = 1.0f / (sigma * 2.0f * sigma);
        m_fAnalyticScale = GPUMath_GaussianNormalization(sigma);
    }

    float operator()(float x) const
    {
        const float e = x * x * m_fK;
        return static_cast<float>(std::exp(static_cast<double>(-e)));
    }
};

// Writes 2 * nPairs + 1 point taps, with nPairs at most 7 to fit w: tap 2m - 1 at +m / nSize and
// tap 2m at -m / nSize. fScale stretches where the Gaussian is sampled, not the offsets. For
// nPairs = 1, sigma = 1, fScale = 1 the weights become 0.4519, 0.2741 and 0.2741.
void buildPoint(int nPairs, unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                float fScale)
{
    const Gaussian g(fSigma, bAnalytic);
    const float inv = 1.0f / static_cast<float>(nSize);
    float w[7];
    for (int i = 0; i < nPairs; ++i) {
        w[i] = g(static_cast<float>(i + 1) * fScale);
    }
    const float centre = g(0.0f);
    float total = centre;
    for (int i = 0; i < nPairs; ++i) {
        // Each side sample is written at + and -, so it counts twice.
        total += 2.0f * w[i];
    }
    const float factor = g.m_bAnalytic ? g.m_fAnalyticScale : 1.0f / total;

    pOffsets[0] = 0.0f;
    pWeights[0] = centre * factor;
    for (int m = 1; m <= nPairs; ++m) {
        const float offset = inv * static_cast<float>(m);
        const float weight = w[m - 1] * factor;
        pOffsets[2 * m - 1] = offset;
        pOffsets[2 * m] = -offset;
        pWeights[2 * m - 1] = weight;
        pWeights[2 * m] = weight;
    }
}

// Writes 2 * nPairs + 1 taps, nPairs at most 15: pair i merges texels 2i + 1 and 2i + 2, and
// fScale scales both the sampled distance and the offset. For sigma = 1, fScale = 1, pair 0
// (0.6065, 0.1353) merges to position 1.1824 with mean weight 0.3709.
void buildSymmetricPairs(int nPairs, unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                         float fScale)
{
    const Gaussian g(fSigma, bAnalytic);
    const float inv = 1.0f / static_cast<float>(nSize);
    float o[15];
    float h[15];
    for (int i = 0; i < nPairs; ++i) {
        const float xa = static_cast<float>(2 * i + 1) * fScale;
        const float xb = static_cast<float>(2 * i + 2) * fScale;
        GPUMath_MergeBilinearTaps(xa, xb, g(xa), g(xb), &o[i], &h[i]);
    }
    // The merged weights are half the texel sums, so the centre is halved too.
    const float centre = g(0.0f) * 0.5f;
    float total = centre;
    for (int i = 0; i < nPairs; ++i) {
        total += 2.0f * h[i];
    }
    // Halving every weight halves the sum, so 1 / total still brings the written weights to a sum
    // of 1; the analytic factor is doubled to undo the halving.
    const float factor = g.m_bAnalytic ? 2.0f * g.m_fAnalyticScale : 1.0f / total;

    pOffsets[0] = 0.0f;
    pWeights[0] = centre * factor;
    for (int m = 1; m <= nPairs; ++m) {
        const float offset = inv * o[m - 1];
        const float weight = h[m - 1] * factor;
        pOffsets[2 * m - 1] = offset;
        pOffsets[2 * m] = -offset;
        pWeights[2 * m - 1] = weight;
        pWeights[2 * m] = weight;
    }
}

// Writes nRadius + 1 taps, with nRadius odd and at most 5. Unlike the other helpers, this one
// samples the Gaussian at raw texel distances, and fScale only spreads the offsets.
void buildSingleEndTap(int nRadius, unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                       float fScale)
{
    const Gaussian g(fSigma, bAnalytic);
    const float norm = g.m_bAnalytic ? g.m_fAnalyticScale : 1.0f;
    const float step = fScale / static_cast<float>(nSize);

    // Internal tap 0 is the point tap at -R; taps 1..R the texel pairs (-R + 1, -R + 2) ... (R - 1, R).
    float offset[6];
    float weight[6];
    const float radius = static_cast<float>(nRadius);
    offset[0] = -radius * step;
    weight[0] = g(radius) * norm;
    for (int j = 1; j <= nRadius; ++j) {
        // For nRadius = 3, j = 1, 2, 3 give pairs (-2, -1), (0, 1), (2, 3), which with the end tap
        // at -3 cover -3..3.
        const float a = static_cast<float>(2 * j - 1 - nRadius);
        const float b = a + 1.0f;
        GPUMath_MergeBilinearTaps(a * step, b * step, g(a) * norm, g(b) * norm, &offset[j], &weight[j]);
        // The merge returns the mean; doubling restores the pair's sum so it stays in proportion
        // to the end tap's single texel.
        weight[j] *= 2.0f;
    }
    if (!g.m_bAnalytic) {
        float sum = 0.0f;
        for (int j = 0; j <= nRadius; ++j) {
            sum += weight[j];
        }
        for (int j = 0; j <= nRadius; ++j) {
            weight[j] /= sum;
        }
    }

    // The pair (0, 1) first, then alternately the next pair below and above, the end tap last.
    const int centre = (nRadius + 1) / 2;
    // For nRadius = 3, centre = 2 and the internal taps go out as 2, 1, 3, 0; for nRadius = 1 they
    // go out as 1, 0.
    int out = 0;
    pOffsets[out] = offset[centre];
    pWeights[out++] = weight[centre];
    for (int d = 1; d < centre; ++d) {
        pOffsets[out] = offset[centre - d];
        pWeights[out++] = weight[centre - d];
        pOffsets[out] = offset[centre + d];
        pWeights[out++] = weight[centre + d];
    }
    pOffsets[out] = offset[0];
    pWeights[out] = weight[0];
}

} // namespace

// Entry (r, c) sits at (c - 1, r - 1), so d2 is its squared distance from the centre. For sigma =
// 1 without analytic scaling, 1, 0.6065 and 0.3679 weighted over the block sum to 4.8976, so the
// centre becomes 0.2042.
void GPUMath_GetGaussianWeights3x3(float* pOut, float fSigma, bool bAnalytic)
{
    const Gaussian g(fSigma, bAnalytic);
    const float scale = g.m_bAnalytic ? g.m_fAnalyticScale : 1.0f;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int d2 = (c - 1) * (c - 1) + (r - 1) * (r - 1);
            const float e = static_cast<float>(d2) * g.m_fK;
            pOut[r * 3 + c] = static_cast<float>(std::exp(static_cast<double>(-e))) * scale;
        }
    }
    if (!g.m_bAnalytic) {
        float sum = 0.0f;
        for (int i = 0; i < 9; ++i) {
            sum += pOut[i];
        }
        for (int i = 0; i < 9; ++i) {
            pOut[i] /= sum;
        }
    }
}

void GPUMath_BuildGaussianKernel5Bilinear(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights,
                                          float fSigma, bool bAnalytic, float fScale)
{
    float block[9];
    GPUMath_GetGaussianWeights3x3(block, fSigma, bAnalytic);
    GPUMath_BuildBilinearKernel5(nWidth, nHeight, block, pOffsets, pWeights, fScale);
}

void GPUMath_BuildGaussianKernel3(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, float* pWeights,
                                  float fSigma, bool bAnalytic, float fScale)
{
    float block[9];
    GPUMath_GetGaussianWeights3x3(block, fSigma, bAnalytic);
    const float width = static_cast<float>(nWidth);
    const float height = static_cast<float>(nHeight);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int i = r * 3 + c;
            // Column maps to x and row to y, each step fScale texels; the weights are copied
            // unchanged.
            pOffsets[i] = VECTORT4<float>(static_cast<float>(c - 1) * fScale / width,
                                          static_cast<float>(r - 1) * fScale / height, 0.0f, 0.0f);
            pWeights[i] = block[i];
        }
    }
}

// The arrays hold 3, 7, 11 and 15 entries for these four point wrappers.
void GPUMath_BuildGaussianKernel3Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                                       float fScale)
{
    buildPoint(1, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel7Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                                       float fScale)
{
    buildPoint(3, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel11Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                                        float fScale)
{
    buildPoint(5, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel15Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic,
                                        float fScale)
{
    buildPoint(7, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

// These three write 2, 4 and 6 taps.
void GPUMath_BuildGaussianKernel3Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                          bool bAnalytic, float fScale)
{
    buildSingleEndTap(1, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel7Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                          bool bAnalytic, float fScale)
{
    buildSingleEndTap(3, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel11Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                           bool bAnalytic, float fScale)
{
    buildSingleEndTap(5, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

// The 15- and 31-tap versions write 15 and 31 taps from 7 and 15 merged pairs.
void GPUMath_BuildGaussianKernel15Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                           bool bAnalytic, float fScale)
{
    buildSymmetricPairs(7, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

void GPUMath_BuildGaussianKernel31Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                           bool bAnalytic, float fScale)
{
    buildSymmetricPairs(15, nSize, pOffsets, pWeights, fSigma, bAnalytic, fScale);
}

} // namespace PPFX
