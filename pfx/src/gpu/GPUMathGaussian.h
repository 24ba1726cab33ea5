// Gaussian blur kernels: tap offsets and weights for a standard deviation. Weights are normalised to sum 1,
// or with the analytic flag scaled by 1 / (sqrt(2 pi) sigma); the flag is dropped when that scale would
// exceed 1. Sigma is clamped to at least 1e-8.
#ifndef PPFX_GPUMATHGAUSSIAN_H
#define PPFX_GPUMATHGAUSSIAN_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// 3 x 3 weights, row-major.
SOLLUNE_API void GPUMath_GetGaussianWeights3x3(float* pOut, float fSigma, bool bAnalytic);
// The 3 x 3 kernel as five bilinear taps.
SOLLUNE_API void GPUMath_BuildGaussianKernel5Bilinear(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                                      float* pWeights, float fSigma, bool bAnalytic, float fScale);
// The 3 x 3 kernel as nine point taps.
SOLLUNE_API void GPUMath_BuildGaussianKernel3(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                              float* pWeights, float fSigma, bool bAnalytic, float fScale);

// One-dimensional kernels along one texture axis of nSize texels; one offset (texture units) and one weight
// per tap. Point-sampled: the centre, then +1, -1, +2, -2 ... texels.
SOLLUNE_API void GPUMath_BuildGaussianKernel3Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                   bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel7Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                   bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel11Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                    bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel15Point(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                    bool bAnalytic, float fScale);
// Bilinear with a single end tap: R + 1 taps covering -R..R texels (R = 1, 3, 5); the pair (0, 1) first,
// then alternately the next pair below and above, the point tap at -R last.
SOLLUNE_API void GPUMath_BuildGaussianKernel3Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                      bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel7Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                      bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel11Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                       bool bAnalytic, float fScale);
// Bilinear in symmetric pairs: the centre, then each merged texel pair at + and -, covering -2P..2P texels.
SOLLUNE_API void GPUMath_BuildGaussianKernel15Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                       bool bAnalytic, float fScale);
SOLLUNE_API void GPUMath_BuildGaussianKernel31Bilinear(unsigned nSize, float* pOffsets, float* pWeights, float fSigma,
                                                       bool bAnalytic, float fScale);

} // namespace PPFX

#endif
