// Off-centre perspective projections for both depth ranges (Direct3D 0..1, OpenGL -1..1) and both
// handednesses, the change of handedness, and the decomposition of a projection into its frustum.
// Products and sums in double, each element stored as float.
#ifndef PPFX_GPUMATHPROJECTION_H
#define PPFX_GPUMATHPROJECTION_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// l, r, b, t: the view volume on the near plane; n, f: near and far distances. Every element is written.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixPerspectiveOffCenter(MATRIXT44<float>* pOut, bool bOpenGL, bool bLeftHanded,
                                                                 float l, float r, float b, float t, float n, float f);
// S * M * S with S = diag(1, 1, -1, 1); pM may be pOut.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixFlipHandedness(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM);
// Takes a projection of the form built above apart; each output is written when its pointer is not null.
// Fields of view in radians.
SOLLUNE_API void GPUMath_GetProjectionParameters(const MATRIXT44<float>* pM, bool bOpenGL, bool* pbLeftHanded,
                                                 float* pLeft, float* pRight, float* pBottom, float* pTop, float* pNear,
                                                 float* pFar, float* pInvScaleX, float* pInvScaleY, float* pFovX,
                                                 float* pFovY, float* pAspect, float* pNearWidth, float* pNearHeight);
// 1 / m(0,0) and 1 / m(1,1), to the outputs that are not null.
SOLLUNE_API void GPUMath_GetProjectionInvScale(const MATRIXT44<float>* pM, float* pInvScaleX, float* pInvScaleY);

} // namespace PPFX

#endif
