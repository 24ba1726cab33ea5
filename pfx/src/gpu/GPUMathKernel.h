// Fixed blur and resample kernels whose taps sit between texels, so that one bilinear fetch reads a weighted
// pair (or quad) of texels, and offset-only sample patterns. Offsets are VECTORT4 rows (x, y, 0, 0) with
// x = texels * scale / width and y = texels * scale / height; one float weight per tap.
#ifndef PPFX_GPUMATHKERNEL_H
#define PPFX_GPUMATHKERNEL_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// w0 / (w0 + w1) when the sum is positive, else 0.
SOLLUNE_API float GPUMath_GetTapWeightRatio(float w0, float w1);
// One bilinear tap for texels at x0 and x1 weighted w0 : w1. The weight written is the mean (w0 + w1) / 2;
// with no positive weight the offset is x1.
SOLLUNE_API void GPUMath_MergeBilinearTaps(float x0, float x1, float w0, float w1, float* pOffset, float* pWeight);
// Five taps covering a 3 x 3 weight block (row-major, centre k[4]): the centre and a pinwheel of four pairs.
SOLLUNE_API void GPUMath_BuildBilinearKernel5(unsigned nWidth, unsigned nHeight, const float* pKernel3x3,
                                              VECTORT4<float>* pOffsets, float* pWeights, float fScale);
// 5 x 5 footprint in 9 taps, weights summing to 1.
SOLLUNE_API void GPUMath_BuildResampleKernel9(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                              float* pWeights, float fScale);
// 9 x 9 footprint in 25 taps, weights summing to 1.
SOLLUNE_API void GPUMath_BuildResampleKernel25(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                               float* pWeights, float fScale);
// Ring of radius about 7.5 texels: 24 taps, or 28 with bCorners (four negative corner taps); sum 1.
SOLLUNE_API void GPUMath_BuildResampleKernel28(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                               float* pWeights, bool bCorners, float fScale);

// Offset-only patterns of 5, 9 and 13 taps.
SOLLUNE_API void GPUMath_BuildSamplePattern5(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                             float fScale);
SOLLUNE_API void GPUMath_BuildSamplePattern9(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                             float fScale);
SOLLUNE_API void GPUMath_BuildSamplePattern9Rotated(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                                    float fScale);
SOLLUNE_API void GPUMath_BuildSamplePattern13Rotated(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                                     float fScale);
SOLLUNE_API void GPUMath_BuildSamplePattern13(unsigned nWidth, unsigned nHeight, VECTORT4<float>* pOffsets,
                                              float fScale);
// Picks a pattern by sample count and mode (pOffsets holds 13 rows); returns the number of offsets written.
SOLLUNE_API int GPUMath_BuildSampleKernel(unsigned nWidth, unsigned nHeight, int nSamples, VECTORT4<float>* pOffsets,
                                          float fScale, int nMode);

} // namespace PPFX

#endif
