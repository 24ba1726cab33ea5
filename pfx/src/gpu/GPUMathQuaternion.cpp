/*
 * Converts between unit quaternions and row-vector rotation matrices that match
 * GPUMath_MatrixRotationAxis, and interpolates between quaternions. Slerp first normalises both
 * inputs through GPUMath_Vec4Normalize. It then chooses by the cosine of the angle between them:
 * an exact copy, a renormalised linear blend, or the spherical formula.
 */
#include "gpu/GPUMathQuaternion.h"

#include "PfxBase.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"

namespace PPFX {

MATRIXT44<float>* GPUMath_MatrixRotationQuaternion(MATRIXT44<float>* pOut, const QUATERNIONT<float>* pQ)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pQ);
    const float x = pQ->x;
    const float y = pQ->y;
    const float z = pQ->z;
    const float w = pQ->w;
    MATRIXT44<float>& m = *pOut;
    // Assumes unit length. For 90 degrees about z, z = w = sqrt(0.5): m(0,1) = 2zw = 1 and m(0,0)
    // = 0, the same matrix GPUMath_MatrixRotationAxis gives.
    m(0, 0) = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m(0, 1) = 2.0f * x * y + 2.0f * z * w;
    m(0, 2) = 2.0f * z * x - 2.0f * y * w;
    m(0, 3) = 0.0f;
    m(1, 0) = 2.0f * x * y - 2.0f * z * w;
    m(1, 1) = 1.0f - 2.0f * z * z - 2.0f * x * x;
    m(1, 2) = 2.0f * y * z + 2.0f * x * w;
    m(1, 3) = 0.0f;
    m(2, 0) = 2.0f * z * x + 2.0f * y * w;
    m(2, 1) = 2.0f * y * z - 2.0f * x * w;
    m(2, 2) = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m(2, 3) = 0.0f;
    m(3, 0) = 0.0f;
    m(3, 1) = 0.0f;
    m(3, 2) = 0.0f;
    m(3, 3) = 1.0f;
    return pOut;
}

QUATERNIONT<float>* GPUMath_QuaternionRotationMatrix(QUATERNIONT<float>* pOut, const MATRIXT44<float>* pM)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pM);
    const MATRIXT44<float>& m = *pM;
    // For a unit quaternion s = trace + 1 = 4w^2, so s >= 1 means |w| >= 0.5 and sqrt(s) is far
    // from zero.
    const float s = m(0, 0) + m(1, 1) + m(2, 2) + 1.0f;
    float x;
    float y;
    float z;
    float w;
    if (s >= 1.0f) {
        // k = 1 / (4w), so each difference of mirrored elements, 4xw for x, yields one component;
        // w comes out non-negative. The identity gives s = 4, k = 0.25 and (0, 0, 0, 1).
        const float k = 0.5f / Sqrt(s);
        x = (m(1, 2) - m(2, 1)) * k;
        y = (m(2, 0) - m(0, 2)) * k;
        z = (m(0, 1) - m(1, 0)) * k;
        w = 0.25f / k;
    } else {
        // Otherwise the largest diagonal element picks the component with the largest square, here
        // 4x^2 = m00 - m11 - m22 + 1, keeping the square root and the division by r well
        // conditioned.
        const float largest = Max(m(1, 1), m(2, 2));
        if (m(0, 0) > largest) {
            const float r = Sqrt(m(0, 0) - (m(1, 1) + m(2, 2)) + 1.0f);
            x = 0.5f * r;
            const float k = 0.5f / r;
            y = (m(0, 1) + m(1, 0)) * k;
            z = (m(2, 0) + m(0, 2)) * k;
            w = (m(1, 2) - m(2, 1)) * k;
        } else if (m(1, 1) == largest) {
            const float r = Sqrt(m(1, 1) - (m(2, 2) + m(0, 0)) + 1.0f);
            y = 0.5f * r;
            const float k = 0.5f / r;
            x = (m(0, 1) + m(1, 0)) * k;
            z = (m(1, 2) + m(2, 1)) * k;
            w = (m(2, 0) - m(0, 2)) * k;
        } else {
            const float r = Sqrt(m(2, 2) - (m(0, 0) + m(1, 1)) + 1.0f);
            z = 0.5f * r;
            const float k = 0.5f / r;
            x = (m(2, 0) + m(0, 2)) * k;
            y = (m(1, 2) + m(2, 1)) * k;
            w = (m(0, 1) - m(1, 0)) * k;
        }
    }
    *pOut = QUATERNIONT<float>(x, y, z, w);
    return pOut;
}

float GPUMath_QuaternionDot(const QUATERNIONT<float>* pQ1, const QUATERNIONT<float>* pQ2)
{
    PFX_ASSERT(pQ1);
    PFX_ASSERT(pQ2);
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

QUATERNIONT<float>* GPUMath_QuaternionNormalize(QUATERNIONT<float>* pOut, const QUATERNIONT<float>* pQ)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pQ);
    const VECTORT4<float> v(pQ->x, pQ->y, pQ->z, pQ->w);
    VECTORT4<float> n;
    GPUMath_Vec4Normalize(&n, &v);
    *pOut = QUATERNIONT<float>(n.x, n.y, n.z, n.w);
    return pOut;
}

QUATERNIONT<float>* GPUMath_QuaternionSlerp(QUATERNIONT<float>* pOut, const QUATERNIONT<float>* pQ1,
                                            const QUATERNIONT<float>* pQ2, float t)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pQ1);
    PFX_ASSERT(pQ2);
    QUATERNIONT<float> a;
    QUATERNIONT<float> b;
    GPUMath_QuaternionNormalize(&a, pQ1);
    GPUMath_QuaternionNormalize(&b, pQ2);

    float c = GPUMath_QuaternionDot(&a, &b);
    if (c < 0.0f) { // take the shorter arc
        // q and -q are the same rotation, so negating b keeps the angle between them at most 90
        // degrees.
        b = -b;
        c = -c;
    }
    // Rounding can put the dot product of unit quaternions just above 1, where ACos has no real
    // result.
    if (c > 1.0f) {
        c = 1.0f;
    }

    if (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) {
        *pOut = a;
    } else if (Abs(c - 1.0f) < 4.0f * CONSTNUM<float>::EPSILON) {
        const QUATERNIONT<float> l = a + (b - a) * t;
        GPUMath_QuaternionNormalize(pOut, &l);
    } else {
        // For a the identity and b 90 degrees about z, c = 0.707 and theta = pi/4; t = 0.5 gives
        // weights of about 0.541 each, so the result is about (0, 0, 0.383, 0.924), a 45 degree
        // turn.
        const float theta = ACos(c);
        const float k = 1.0f / Sin(theta);
        *pOut = a * (Sin((1.0f - t) * theta) * k) + b * (Sin(t * theta) * k);
    }
    return pOut;
}

} // namespace PPFX
