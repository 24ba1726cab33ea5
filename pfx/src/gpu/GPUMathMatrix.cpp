/*
 * Builds, combines and inverts 4x4 float matrices for row vectors, where a point transforms as v *
 * M and translation sits in row 3. Each function writes its result through pOut and returns that
 * pointer, so calls can be nested. The X and Z rotations only pass a fixed unit axis to the
 * general axis rotation, which normalises it. The general inverse runs Gauss-Jordan elimination on
 * columns with a pivot permutation, while the rigid inverse and the rotation transpose work on the
 * upper 3x3 alone.
 */
#include "gpu/GPUMathMatrix.h"

#include "PfxBase.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"

namespace PPFX {

MATRIXT44<float>* GPUMath_MatrixMultiply(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM1,
                                         const MATRIXT44<float>* pM2)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pM1);
    PFX_ASSERT(pM2);
    const MATRIXT44<float>& a = *pM1;
    const MATRIXT44<float>& b = *pM2;
    // The product is built in t and copied out last, so pOut may be pM1 or pM2; writing straight
    // into an input would corrupt elements still to be read.
    MATRIXT44<float> t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Row i of a times column j of b, so v * (a * b) applies a first and then b.
            t(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
        }
    }
    *pOut = t;
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixIdentity(MATRIXT44<float>* pOut)
{
    pOut->SetIdentity();
    return pOut;
}

bool GPUMath_MatrixIsIdentity(const MATRIXT44<float>* pM)
{
    PFX_ASSERT(pM);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // There is no tolerance: a diagonal element of 1.0000001 already gives false.
            if ((*pM)(r, c) != (r == c ? 1.0f : 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

MATRIXT44<float>* GPUMath_MatrixScaling(MATRIXT44<float>* pOut, const float& sx, const float& sy, const float& sz)
{
    PFX_ASSERT(pOut);
    // SetIdentity supplies the zero off-diagonals and the 1 at (3,3); only the first three
    // diagonal elements are overwritten.
    pOut->SetIdentity();
    (*pOut)(0, 0) = sx;
    (*pOut)(1, 1) = sy;
    (*pOut)(2, 2) = sz;
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixTranslation(MATRIXT44<float>* pOut, const float& tx, const float& ty, const float& tz)
{
    PFX_ASSERT(pOut);
    // With row vectors, the point (1, 2, 3, 1) and a translation of (10, 0, 0) give (11, 2, 3, 1),
    // because row 3 is added scaled by w = 1.
    pOut->SetIdentity();
    (*pOut)(3, 0) = tx;
    (*pOut)(3, 1) = ty;
    (*pOut)(3, 2) = tz;
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixScalingTranslation(MATRIXT44<float>* pOut, const VECTORT3<float>* pScale,
                                                   const VECTORT3<float>* pTranslation)
{
    PFX_ASSERT(pOut);
    pOut->SetIdentity();
    // A null scale or translation leaves that part of the identity in place.
    if (pScale) {
        (*pOut)(0, 0) = pScale->x;
        (*pOut)(1, 1) = pScale->y;
        (*pOut)(2, 2) = pScale->z;
    }
    if (pTranslation) {
        (*pOut)(3, 0) = pTranslation->x;
        (*pOut)(3, 1) = pTranslation->y;
        (*pOut)(3, 2) = pTranslation->z;
    }
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixRotationAxis(MATRIXT44<float>* pOut, const VECTORT3<float>* pvRotationAxis,
                                             const float& angle)
{
    typedef float TYPE;
    PFX_ASSERT(pOut);
    PFX_ASSERT(pvRotationAxis);
    VECTORT3<TYPE> vNormAxis;
    // The element formulas below hold only for a unit axis.
    GPUMath_Vec3Normalize(&vNormAxis, pvRotationAxis);
    // The check's text is the report's, spaces included.
    // clang-format off
    PFX_ASSERT(vNormAxis != VECTORT3<TYPE>( TYPE(0.0), TYPE(0.0), TYPE(0.0) ));
    // clang-format on

    const float x = vNormAxis.x;
    const float y = vNormAxis.y;
    const float z = vNormAxis.z;
    const float c = Cos(angle);
    const float s = Sin(angle);
    const float omc = 1.0f - c;
    MATRIXT44<float>& m = *pOut;
    // The diagonal x^2 + (1 - x^2) c equals c + x^2 (1 - c). For axis (0, 0, 1) and angle pi/2 (c
    // = 0, s = 1), m(0,1) = 1 and m(1,0) = -1, so (1, 0, 0) maps to (0, 1, 0).
    m(0, 0) = x * x + (1.0f - x * x) * c;
    m(0, 1) = x * y * omc + z * s;
    m(0, 2) = x * z * omc - y * s;
    // Column 3 and row 3 are those of the identity, so the result is a pure rotation.
    m(0, 3) = 0.0f;
    m(1, 0) = x * y * omc - z * s;
    m(1, 1) = y * y + (1.0f - y * y) * c;
    m(1, 2) = y * z * omc + x * s;
    m(1, 3) = 0.0f;
    m(2, 0) = x * z * omc + y * s;
    m(2, 1) = y * z * omc - x * s;
    m(2, 2) = z * z + (1.0f - z * z) * c;
    m(2, 3) = 0.0f;
    m(3, 0) = 0.0f;
    m(3, 1) = 0.0f;
    m(3, 2) = 0.0f;
    m(3, 3) = 1.0f;
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixRotationX(MATRIXT44<float>* pOut, const float& angle)
{
    const VECTORT3<float> axis(1.0f, 0.0f, 0.0f);
    return GPUMath_MatrixRotationAxis(pOut, &axis, angle);
}

MATRIXT44<float>* GPUMath_MatrixRotationZ(MATRIXT44<float>* pOut, const float& angle)
{
    const VECTORT3<float> axis(0.0f, 0.0f, 1.0f);
    return GPUMath_MatrixRotationAxis(pOut, &axis, angle);
}

MATRIXT44<float>* GPUMath_MatrixInverse(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM)
{
    PFX_ASSERT(pOut);
    PFX_ASSERT(pM);
    // Column operations turn A into a permutation while B collects them; perm records the pivot columns.
    MATRIXT44<float> a = *pM;
    MATRIXT44<float> b(EPFX_IDENTITY_TAG);
    int perm[4] = {0, 1, 2, 3};

    // Step i makes row i of a zero except in its pivot column, where it becomes 1.
    for (int i = 0; i < 4; ++i) {
        int p = i;
        for (int j = i + 1; j < 4; ++j) {
            // The pivot is the largest magnitude in row i among columns not yet used, which keeps
            // each factor f within magnitude 1 after scaling.
            if (Abs(a(i, perm[j])) > Abs(a(i, perm[p]))) {
                p = j;
            }
        }
        // An exact zero here means every unused column is zero in row i; the function returns
        // before touching *pOut. Any nonzero pivot, however small, is used.
        if (a(i, perm[p]) == 0.0f) {
            return pOut; // singular
        }
        const int t = perm[i];
        perm[i] = perm[p];
        perm[p] = t;

        const int ci = perm[i];
        const float r = 1.0f / a(i, ci);
        for (int k = 0; k < 4; ++k) {
            b(k, ci) *= r;
        }
        // Rows above i are already zero in every non-pivot column from earlier steps, so starting
        // at i skips only zeros.
        for (int k = i; k < 4; ++k) {
            a(k, ci) *= r;
        }
        for (int j = 0; j < 4; ++j) {
            if (j == i) {
                continue;
            }
            const int cj = perm[j];
            // a(i, ci) is 1 after the scaling above, up to rounding.
            const float f = a(i, cj) / a(i, ci);
            for (int k = 0; k < 4; ++k) {
                b(k, cj) -= f * b(k, ci);
            }
            for (int k = i; k < 4; ++k) {
                a(k, cj) -= f * a(k, ci);
            }
        }
    }

    MATRIXT44<float>& out = *pOut;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            // After elimination a * b is a permutation P with P(i, perm[i]) = 1, so the inverse is
            // b * P^T, whose element (row, col) is b(row, perm[col]). With perm = {1, 0, 2, 3},
            // output column 0 is b's column 1.
            out(row, col) = b(row, perm[col]);
        }
    }
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixTransposeRotation(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM)
{
    // m is a copy, so pOut may be pM without the transpose reading elements it has already
    // overwritten.
    const MATRIXT44<float> m = *pM;
    MATRIXT44<float>& out = *pOut;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out(i, j) = m(j, i);
        }
    }
    out(0, 3) = 0.0f;
    out(1, 3) = 0.0f;
    out(2, 3) = 0.0f;
    out(3, 0) = 0.0f;
    out(3, 1) = 0.0f;
    out(3, 2) = 0.0f;
    out(3, 3) = 1.0f;
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixInverseRigid(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM)
{
    const MATRIXT44<float> m = *pM;
    // The translation is read from the copy before out is written, as pOut may be pM.
    const float tx = m(3, 0);
    const float ty = m(3, 1);
    const float tz = m(3, 2);
    MATRIXT44<float>& out = *pOut;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out(i, j) = m(j, i);
        }
    }
    // For M = [R 0; t 1] the inverse is [R^T 0; -t R^T 1]; out already holds R^T, so each element
    // is minus t dotted with a column of R^T. With R the identity and t = (1, 2, 3), row 3 becomes
    // (-1, -2, -3).
    out(3, 0) = -(out(0, 0) * tx + out(1, 0) * ty + out(2, 0) * tz);
    out(3, 1) = -(out(0, 1) * tx + out(1, 1) * ty + out(2, 1) * tz);
    out(3, 2) = -(out(0, 2) * tx + out(1, 2) * ty + out(2, 2) * tz);
    out(3, 3) = 1.0f;
    out(0, 3) = 0.0f;
    out(1, 3) = 0.0f;
    out(2, 3) = 0.0f;
    return pOut;
}

} // namespace PPFX
