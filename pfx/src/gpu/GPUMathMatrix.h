// 4x4 matrix builders and inverses. Row vectors (v' = v * M), translation in row 3, angles in radians.
// Every function takes its output first and returns it.
#ifndef PPFX_GPUMATHMATRIX_H
#define PPFX_GPUMATHMATRIX_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixIdentity(MATRIXT44<float>* pOut);
// True when all sixteen values equal the identity exactly.
SOLLUNE_API bool GPUMath_MatrixIsIdentity(const MATRIXT44<float>* pM);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixScaling(MATRIXT44<float>* pOut, const float& sx, const float& sy,
                                                    const float& sz);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixTranslation(MATRIXT44<float>* pOut, const float& tx, const float& ty,
                                                        const float& tz);
// Diagonal (scale, 1) or all 1 without a scale; row 3 (translation, 1) or (0, 0, 0, 1) without one.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixScalingTranslation(MATRIXT44<float>* pOut, const VECTORT3<float>* pScale,
                                                               const VECTORT3<float>* pTranslation);

// Rotation about an axis (normalised here; a zero axis is reported).
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixRotationAxis(MATRIXT44<float>* pOut, const VECTORT3<float>* pvRotationAxis,
                                                         const float& angle);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixRotationX(MATRIXT44<float>* pOut, const float& angle);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixRotationZ(MATRIXT44<float>* pOut, const float& angle);

// General inverse by Gauss-Jordan elimination. A singular matrix leaves *pOut unwritten. pOut may be pM.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixInverse(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM);
// The transposed 3x3 rotation part, translation cleared.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixTransposeRotation(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM);
// Inverse of a rotation plus translation (not tested to be one).
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixInverseRigid(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM);

} // namespace PPFX

#endif
