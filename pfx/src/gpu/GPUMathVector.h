// Vector lengths, normalisation, interpolation and transforms by a 4x4 matrix (row vectors, v' = v * M).
#ifndef PPFX_GPUMATHVECTOR_H
#define PPFX_GPUMATHVECTOR_H

#include "gpu/GPUMathScalar.h"
#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// Sums of the squared components, in component order.
SOLLUNE_API float GPUMath_Vec2LengthSq(const VECTORT2<float>* pV);
SOLLUNE_API float GPUMath_Vec3LengthSq(const VECTORT3<float>* pV);
SOLLUNE_API float GPUMath_Vec4LengthSq(const VECTORT4<float>* pV);
// The squared length itself when it is exactly 0 or 1, else its square root.
SOLLUNE_API float GPUMath_Vec2Length(const VECTORT2<float>* pV);
SOLLUNE_API float GPUMath_Vec3Length(const VECTORT3<float>* pV);
// A squared length of exactly 0 or 1 copies the input; otherwise every component is scaled by 1 / length.
SOLLUNE_API VECTORT3<float>* GPUMath_Vec3Normalize(VECTORT3<float>* pOut, const VECTORT3<float>* pV);
SOLLUNE_API VECTORT4<float>* GPUMath_Vec4Normalize(VECTORT4<float>* pOut, const VECTORT4<float>* pV);
// V1 + (V2 - V1) * s.
SOLLUNE_API VECTORT3<float>* GPUMath_Vec3Lerp(VECTORT3<float>* pOut, const VECTORT3<float>* pV1,
                                              const VECTORT3<float>* pV2, const float& s);

// Transforms; products and sums in double, each result rounded to float. The output may alias the input.
SOLLUNE_API VECTORT4<float>* GPUMath_Vec4Transform(VECTORT4<float>* pOut, const VECTORT4<float>* pV,
                                                   const MATRIXT44<float>* pM);
// (p0, p1, p2) / p3 with p = v * M over all four input components.
SOLLUNE_API VECTORT3<float>* GPUMath_Vec3TransformCoord(VECTORT3<float>* pOut, const VECTORT4<float>* pV,
                                                        const MATRIXT44<float>* pM);
// (x, y, 0, 1) * M, x and y of the result.
SOLLUNE_API VECTORT2<float>* GPUMath_Vec2TransformCoord(VECTORT2<float>* pOut, const VECTORT2<float>* pV,
                                                        const MATRIXT44<float>* pM);

// The row vector v times M, by value.
inline VECTORT4<float> GPUMath_TransformVec4(const VECTORT4<float>& v, const MATRIXT44<float>& m)
{
    VECTORT4<float> out;
    GPUMath_Vec4Transform(&out, &v, &m);
    return out;
}

inline float Length(const VECTORT3<float>& v)
{
    return GPUMath_Vec3Length(&v);
}
inline float Length(const VECTORT2<float>& v)
{
    return GPUMath_Vec2Length(&v);
}
inline VECTORT3<float> Normalize(const VECTORT3<float>& v)
{
    VECTORT3<float> out;
    GPUMath_Vec3Normalize(&out, &v);
    return out;
}

// Component-wise absolute value.
inline VECTORT4<float> Abs(const VECTORT4<float>& v)
{
    VECTORT4<float> out;
    for (int i = 0; i < VECTORT4<float>::ELMS; ++i) {
        out.RefElement(i) = Abs(v.GetElement(i));
    }
    return out;
}

} // namespace PPFX

#endif
