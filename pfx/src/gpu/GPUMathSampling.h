// Where the post-effect shaders sample: recursive blur plans, symmetric 1-D offsets, downsampling tap grids,
// the four-tap offset pattern and one-sided Gaussian weights. Offsets in texture-coordinate units, packed
// into VECTORT4 rows as (u, v, 0, 0). Every intermediate is a float.
#ifndef PPFX_GPUMATHSAMPLING_H
#define PPFX_GPUMATHSAMPLING_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// Plan of a recursive (interleaved) blur over fExtent texels: *pnPasses passes, the last with *pnFinalSamples
// taps and the others with nBaseSamples, *pfSpacing the distance between neighbouring tap positions.
// nMode 1 asks for odd tap counts; nPassLimit <= 0 means no limit. An extent that needs no blur gives 0, 0, 0.
SOLLUNE_API void GPUMath_GetRecursiveBlurSamples(float fExtent, int nBaseSamples, int nMode, int nPassLimit,
                                                 float fTexelInterleaved, int* pnPasses, int* pnFinalSamples,
                                                 float* pfSpacing);
// n offsets centred on 0: one texel apart with point sampling, two texels apart otherwise.
SOLLUNE_API void GPUMath_GetSampleOffsets1D(unsigned nSize, int n, float* pOffsets, bool bPointSampling);
// Tap grid reducing fSrcWidth x fSrcHeight to fDstWidth x fDstHeight (a positive ratio replaces the
// destination size). At most maxSamplesDim (<= 5) taps per axis, every nStep-th of them; rows run along U
// first. Returns the number of rows written.
SOLLUNE_API int GPUMath_GetDownsampleSamples(unsigned nWidth, unsigned nHeight, float fSrcWidth, float fSrcHeight,
                                             float fDstWidth, float fDstHeight, VECTORT4<float>* pOffsets,
                                             int maxSamplesDim, bool bPointSampling, float fWidthRatio,
                                             float fHeightRatio, int nStep, float fBilinearOffset);
// Four diagonal taps at +-(offset - 0.5) texels; the optional weights are all 0.25.
SOLLUNE_API void GPUMath_GetOffsetSamples(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                          VECTORT4<float>* pWeights, float fOffset);
// pOut[i] = exp(-i^2 / (2 sigma^2)), scaled by 1 / (sqrt(2 pi) sigma) with bAnalytic; not normalised.
SOLLUNE_API void GPUMath_GetGaussianWeights(float fSigma, int n, float* pOut, bool bAnalytic);

} // namespace PPFX

#endif
