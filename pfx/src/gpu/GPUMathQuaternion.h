// Rotation quaternions: conversion to and from rotation matrices, normalisation and interpolation.
#ifndef PPFX_GPUMATHQUATERNION_H
#define PPFX_GPUMATHQUATERNION_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// Rotation matrix of a unit quaternion.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixRotationQuaternion(MATRIXT44<float>* pOut, const QUATERNIONT<float>* pQ);
// Quaternion of a rotation matrix (not normalised further).
SOLLUNE_API QUATERNIONT<float>* GPUMath_QuaternionRotationMatrix(QUATERNIONT<float>* pOut, const MATRIXT44<float>* pM);
SOLLUNE_API float GPUMath_QuaternionDot(const QUATERNIONT<float>* pQ1, const QUATERNIONT<float>* pQ2);
// Same rule as GPUMath_Vec4Normalize.
SOLLUNE_API QUATERNIONT<float>* GPUMath_QuaternionNormalize(QUATERNIONT<float>* pOut, const QUATERNIONT<float>* pQ);
// Spherical interpolation along the shorter arc; t is not clamped.
SOLLUNE_API QUATERNIONT<float>* GPUMath_QuaternionSlerp(QUATERNIONT<float>* pOut, const QUATERNIONT<float>* pQ1,
                                                        const QUATERNIONT<float>* pQ2, float t);

inline QUATERNIONT<float> Normalize(const QUATERNIONT<float>& q)
{
    QUATERNIONT<float> out;
    GPUMath_QuaternionNormalize(&out, &q);
    return out;
}
inline float Dot(const QUATERNIONT<float>& q1, const QUATERNIONT<float>& q2)
{
    return GPUMath_QuaternionDot(&q1, &q2);
}
inline QUATERNIONT<float> Slerp(const QUATERNIONT<float>& q1, const QUATERNIONT<float>& q2, float t)
{
    QUATERNIONT<float> out;
    GPUMath_QuaternionSlerp(&out, &q1, &q2, t);
    return out;
}
// Component-wise q1 + (q2 - q1) * t, not normalised.
inline QUATERNIONT<float> Lerp(const QUATERNIONT<float>& q1, const QUATERNIONT<float>& q2, const float& t)
{
    return q1 + (q2 - q1) * t;
}

} // namespace PPFX

#endif
