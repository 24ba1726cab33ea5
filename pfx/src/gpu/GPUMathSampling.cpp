/*
 * Computes sample positions and weights for blur and downsampling passes. The recursive blur plan
 * turns an extent into a pass count, a last-pass tap count and a spacing. The downsampling grid
 * picks taps per axis, takes symmetric offsets from GPUMath_GetSampleOffsets1D and lays them out
 * in rows. The remaining helpers produce a fixed four-tap diagonal pattern and one-sided Gaussian
 * weights.
 */
#include "gpu/GPUMathSampling.h"

#include "PfxBase.h"
#include "gpu/GPUMathScalar.h"

#include <cmath>

namespace PPFX {

void GPUMath_GetRecursiveBlurSamples(float fExtent, int nBaseSamples, int nMode, int nPassLimit,
                                     float fTexelInterleaved, int* pnPasses, int* pnFinalSamples, float* pfSpacing)
{
    PFX_ASSERT(nBaseSamples >= 2);
    const float base = static_cast<float>(nBaseSamples);
    if (nMode == 1) {
        PFX_ASSERT(nBaseSamples % 2);
        PFX_ASSERT(nBaseSamples >= 3);
    }
    // Shrinks the interleave so each base tap still steps at least one texel: interleave 4, base 5
    // and extent 10 give 2.
    if (fTexelInterleaved > 1.0f && fExtent <= fTexelInterleaved * base) {
        const float perSample = fExtent / base;
        fTexelInterleaved = Max(perSample, 1.0f);
    }
    PFX_ASSERT(fTexelInterleaved >= 1.0f);

    // The number of positions the blur must reach.
    const float span = fExtent / fTexelInterleaved + 1.0f;
    int nPasses = 0;
    int nFinalSamples = 0;
    float fSpacing = 0.0f;
    // Any span up to 1.1 leaves all three outputs 0.
    if (span > 1.1f) {
        const float levels = GPUMath_LogBase(base, span);
        // Example: extent 30, base 5 and interleave 1 give span 31 and log5 31 about 2.13, so 3
        // passes; 5 * 31 / 125 = 1.24 rounds up to 2 final taps, and the spacing is 30 / (25 * 2 -
        // 1), about 0.612.
        nPasses = static_cast<int>(std::ceil(Max(levels, 1.0f)));
        const float basePow = Pow(base, static_cast<float>(nPasses));
        const float finalRatio = base * span / basePow;
        nFinalSamples = static_cast<int>(std::ceil(finalRatio));
        PFX_ASSERT(nFinalSamples > 0);
        if (nFinalSamples == 0) {
            nFinalSamples = nBaseSamples;
        }
        // nMode 1 rounds an even count up to the next odd one; since the base is then odd, the cap
        // below can only lower it to another odd count.
        if (nMode == 1 && nFinalSamples % 2 == 0) {
            ++nFinalSamples;
        }
        if (nFinalSamples > nBaseSamples) {
            nFinalSamples = nBaseSamples;
        }
        // When the pass count is capped, the last pass uses the full base to cover as much as the
        // limit allows.
        if (nPassLimit > 0 && nPasses > nPassLimit) {
            nPasses = nPassLimit;
            nFinalSamples = nBaseSamples;
        }
        const float positions = Pow(base, static_cast<float>(nPasses - 1)) * static_cast<float>(nFinalSamples);
        // The positions taps leave positions - 1 gaps across the extent.
        fSpacing = fExtent / (positions - 1.0f);
    }
    if (pnPasses) {
        *pnPasses = nPasses;
    }
    if (pnFinalSamples) {
        *pnFinalSamples = nFinalSamples;
    }
    if (pfSpacing) {
        *pfSpacing = fSpacing;
    }
}

void GPUMath_GetSampleOffsets1D(unsigned nSize, int n, float* pOffsets, bool bPointSampling)
{
    const float spacing = bPointSampling ? 0.5f : 1.0f;
    const float size = static_cast<float>(nSize);
    for (int i = 0; i < n; ++i) {
        // 2i - (n - 1) runs -2, 0, 2 for n = 3; with a size of 100 and bilinear spacing that is
        // -0.02, 0, 0.02, two texels apart. pOffsets must hold n values.
        pOffsets[i] = static_cast<float>(2 * i - (n - 1)) * spacing / size;
    }
}

namespace {

// Taps per axis for reducing src to dst, before the cap.
int downsampleTapCount(float fSrc, float fDst, bool bPointSampling)
{
    // A bilinear tap averages two texels, so it covers twice the source per tap.
    const float ratio = bPointSampling ? fSrc / fDst : fSrc / 2.0f / fDst;
    int n = static_cast<int>(std::ceil(ratio));
    if (n >= 2 && fDst >= 8.0f) {
        // One tap fewer when the remainder beyond the last full tap step is at most one texel group.
        const float k = static_cast<float>(bPointSampling ? n - 1 : 2 * (n - 1));
        // Example with point sampling, src 97 and dst 48: the ratio 2.02 gives 3 and k = 2; 97 >
        // 96 and 95 <= 96, so 2 taps remain. With src 100 the second test fails and 3 stay.
        if (fSrc > k * fDst && fSrc - k <= k * fDst) {
            --n;
        }
    }
    return n;
}

} // namespace

int GPUMath_GetDownsampleSamples(unsigned nWidth, unsigned nHeight, float fSrcWidth, float fSrcHeight, float fDstWidth,
                                 float fDstHeight, VECTORT4<float>* pOffsets, int maxSamplesDim, bool bPointSampling,
                                 float fWidthRatio, float fHeightRatio, int nStep, float fBilinearOffset)
{
    if (fWidthRatio > 0.0f) {
        fDstWidth = fSrcWidth * fWidthRatio;
    }
    if (fHeightRatio > 0.0f) {
        fDstHeight = fSrcHeight * fHeightRatio;
    }

    int nSamplesU = downsampleTapCount(fSrcWidth, fDstWidth, bPointSampling);
    if (nSamplesU >= 2 && fDstWidth >= 8.0f) {
        PFX_ASSERT(fDstWidth < fSrcWidth);
    }
    int nSamplesV = downsampleTapCount(fSrcHeight, fDstHeight, bPointSampling);
    if (nSamplesV >= 2 && fDstHeight >= 8.0f) {
        PFX_ASSERT(fDstHeight < fSrcHeight);
    }
    nSamplesU = Min(nSamplesU, maxSamplesDim);
    nSamplesV = Min(nSamplesV, maxSamplesDim);

    // Callers pass at most 5 taps per axis; a larger limit must not run past the offset lists.
    const int kMaxOffsets = 5;
    nSamplesU = Min(nSamplesU, kMaxOffsets);
    nSamplesV = Min(nSamplesV, kMaxOffsets);
    float offsetsU[kMaxOffsets];
    float offsetsV[kMaxOffsets];
    GPUMath_GetSampleOffsets1D(nWidth, nSamplesU, offsetsU, bPointSampling);
    GPUMath_GetSampleOffsets1D(nHeight, nSamplesV, offsetsV, bPointSampling);

    // A single bilinear tap per axis becomes a 2 x 2 grid at plus and minus fBilinearOffset
    // texels. This also happens when maxSamplesDim capped both counts to 1.
    if (fBilinearOffset > 0.0f && !bPointSampling && nSamplesU == 1 && nSamplesV == 1) {
        nSamplesU = 2;
        nSamplesV = 2;
        const float width = static_cast<float>(nWidth);
        const float height = static_cast<float>(nHeight);
        offsetsU[0] = -fBilinearOffset / width;
        offsetsU[1] = fBilinearOffset / width;
        offsetsV[0] = -fBilinearOffset / height;
        offsetsV[1] = fBilinearOffset / height;
    }

    const int step = Max(nStep, 1);
    int nSamples = 0;
    // Keeps every step-th tap: 5 taps with step 2 use indices 0, 2 and 4, giving 9 rows. pOffsets
    // must hold up to nSamplesU * nSamplesV rows, 25 at most.
    for (int j = 0; j < nSamplesV; j += step) {
        for (int i = 0; i < nSamplesU; i += step) {
            pOffsets[nSamples++] = VECTORT4<float>(offsetsU[i], offsetsV[j], 0.0f, 0.0f);
        }
    }
    if (step == 1) {
        PFX_ASSERT(nSamples == nSamplesU * nSamplesV);
    }
    return nSamples;
}

void GPUMath_GetOffsetSamples(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets, VECTORT4<float>* pWeights,
                              float fOffset)
{
    // An offset of 1.5 gives d = 1 texel, so taps sit at plus and minus 1 / nWidth and 1 /
    // nHeight, ordered (-,-), (+,-), (-,+), (+,+).
    const float d = fOffset - 0.5f;
    const float u = d / static_cast<float>(nWidth);
    const float v = d / static_cast<float>(nHeight);
    pOffsets[0] = VECTORT4<float>(-u, -v, 0.0f, 0.0f);
    pOffsets[1] = VECTORT4<float>(u, -v, 0.0f, 0.0f);
    pOffsets[2] = VECTORT4<float>(-u, v, 0.0f, 0.0f);
    pOffsets[3] = VECTORT4<float>(u, v, 0.0f, 0.0f);
    if (pWeights) {
        for (int i = 0; i < 4; ++i) {
            pWeights[i] = VECTORT4<float>(0.25f);
        }
    }
}

void GPUMath_GetGaussianWeights(float fSigma, int n, float* pOut, bool bAnalytic)
{
    const float scale = bAnalytic ? GPUMath_GaussianNormalization(fSigma) : 1.0f;
    // k = 1 / (2 sigma^2); sigma = 1 gives pOut[1] = exp(-0.5), about 0.607, before scaling.
    // pOut[0] is always the scale itself.
    const float k = 1.0f / (fSigma * 2.0f * fSigma);
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i * i) * k;
        pOut[i] = static_cast<float>(std::exp(static_cast<double>(-x))) * scale;
    }
}

} // namespace PPFX
