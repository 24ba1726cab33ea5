/*
 * Out-of-line vector helpers: squared lengths feed the length and normalise routines, which skip
 * the square root when the squared length is exactly 0 or 1, and the transforms multiply row
 * vectors by a 4x4 matrix in double before rounding back to float.
 */
#include "gpu/GPUMathVector.h"

#include "PfxBase.h"

namespace PPFX {

float GPUMath_Vec2LengthSq(const VECTORT2<float>* pV)
{
    PFX_ASSERT(pV);
    return pV->x * pV->x + pV->y * pV->y;
}

float GPUMath_Vec3LengthSq(const VECTORT3<float>* pV)
{
    PFX_ASSERT(pV);
    return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z;
}

float GPUMath_Vec4LengthSq(const VECTORT4<float>* pV)
{
    PFX_ASSERT(pV);
    return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z + pV->w * pV->w;
}

namespace {

float lengthOfSquare(float lengthSq)
{
    // sqrt(0) and sqrt(1) equal their input, so these skip the call; otherwise e.g. 25 gives 5.
    if (lengthSq == 0.0f || lengthSq == 1.0f) {
        return lengthSq;
    }
    return Sqrt(lengthSq);
}

} // namespace

float GPUMath_Vec2Length(const VECTORT2<float>* pV)
{
    PFX_ASSERT(pV);
    return lengthOfSquare(GPUMath_Vec2LengthSq(pV));
}

float GPUMath_Vec3Length(const VECTORT3<float>* pV)
{
    PFX_ASSERT(pV);
    return lengthOfSquare(GPUMath_Vec3LengthSq(pV));
}

VECTORT3<float>* GPUMath_Vec3Normalize(VECTORT3<float>* pOut, const VECTORT3<float>* pV)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pV);
    const float lengthSq = GPUMath_Vec3LengthSq(pV);
    // A zero vector is copied as is, so no division by zero happens, and a unit one needs no
    // scaling; the self-copy is skipped when the output aliases the input.
    if (lengthSq == 0.0f || lengthSq == 1.0f) {
        if (pOut != pV) {
            *pOut = *pV;
        }
        return pOut;
    }
    // Example: (0, 3, 4) has squared length 25, k = 0.2, result (0, 0.6, 0.8).
    const float k = 1.0f / Sqrt(lengthSq);
    pOut->x = pV->x * k;
    pOut->y = pV->y * k;
    pOut->z = pV->z * k;
    return pOut;
}

VECTORT4<float>* GPUMath_Vec4Normalize(VECTORT4<float>* pOut, const VECTORT4<float>* pV)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pV);
    const float lengthSq = GPUMath_Vec4LengthSq(pV);
    if (lengthSq == 0.0f || lengthSq == 1.0f) {
        if (pOut != pV) {
            *pOut = *pV;
        }
        return pOut;
    }
    const float k = 1.0f / Sqrt(lengthSq);
    pOut->x = pV->x * k;
    pOut->y = pV->y * k;
    pOut->z = pV->z * k;
    pOut->w = pV->w * k;
    return pOut;
}

VECTORT3<float>* GPUMath_Vec3Lerp(VECTORT3<float>* pOut, const VECTORT3<float>* pV1, const VECTORT3<float>* pV2,
                                  const float& s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

VECTORT4<float>* GPUMath_Vec4Transform(VECTORT4<float>* pOut, const VECTORT4<float>* pV, const MATRIXT44<float>* pM)
{
    // Result component j is the dot product of v with column j of M; results are gathered in out
    // and written at once.
    const double v[4] = {pV->x, pV->y, pV->z, pV->w};
    const MATRIXT44<float>& m = *pM;
    float out[4];
    for (int j = 0; j < 4; ++j) {
        out[j] = static_cast<float>(v[0] * m(0, j) + v[1] * m(1, j) + v[2] * m(2, j) + v[3] * m(3, j));
    }
    *pOut = VECTORT4<float>(out[0], out[1], out[2], out[3]);
    return pOut;
}

VECTORT3<float>* GPUMath_Vec3TransformCoord(VECTORT3<float>* pOut, const VECTORT4<float>* pV,
                                            const MATRIXT44<float>* pM)
{
    const double v[4] = {pV->x, pV->y, pV->z, pV->w};
    const MATRIXT44<float>& m = *pM;
    double p[4];
    for (int j = 0; j < 4; ++j) {
        p[j] = v[0] * m(0, j) + v[1] * m(1, j) + v[2] * m(2, j) + v[3] * m(3, j);
    }
    // Dividing by the fourth component projects back to w = 1; e.g. p = (2, 4, 6, 2) gives (1, 2,
    // 3).
    const double k = 1.0 / p[3];
    *pOut = VECTORT3<float>(static_cast<float>(p[0] * k), static_cast<float>(p[1] * k), static_cast<float>(p[2] * k));
    return pOut;
}

VECTORT2<float>* GPUMath_Vec2TransformCoord(VECTORT2<float>* pOut, const VECTORT2<float>* pV,
                                            const MATRIXT44<float>* pM)
{
    const double x = pV->x;
    const double y = pV->y;
    const MATRIXT44<float>& m = *pM;
    *pOut = VECTORT2<float>(static_cast<float>(x * m(0, 0) + y * m(1, 0) + m(3, 0)),
                            static_cast<float>(x * m(0, 1) + y * m(1, 1) + m(3, 1)));
    return pOut;
}

} // namespace PPFX
