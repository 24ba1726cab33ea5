/*
 * Builds off-centre perspective projections for row vectors, with s = +1 or -1 carrying the
 * handedness and bOpenGL choosing the depth range. It also reads such a matrix back into its
 * frustum by inverting the same element formulas. The handedness flip negates the elements that
 * mix z with another coordinate, and the inverse-scale helper returns only the two reciprocals.
 */
#include "gpu/GPUMathProjection.h"

#include "PfxBase.h"

#include <cmath>

namespace PPFX {

MATRIXT44<float>* GPUMath_MatrixPerspectiveOffCenter(MATRIXT44<float>* pOut, bool bOpenGL, bool bLeftHanded, float l,
                                                     float r, float b, float t, float n, float f)
{
    PFX_ASSERT(pOut);
    // Clip w is s * z through m(2,3), so a left-handed view looks down +z and a right-handed one
    // down -z.
    const double s = bLeftHanded ? 1.0 : -1.0;
    const double dl = l;
    const double dr = r;
    const double db = b;
    const double dt = t;
    const double dn = n;
    const double df = f;

    MATRIXT44<float>& m = *pOut;
    for (int i = 0; i < 16; ++i) {
        m.RefFlatElement(i) = 0.0f;
    }
    // This is 2n / (r - l); for l = -1, r = 1, n = 1 it is 1.
    m(0, 0) = static_cast<float>(2.0 * dn / (dr - dl));
    m(1, 1) = static_cast<float>(2.0 * dn / (dt - db));
    // This is zero for a symmetric frustum, where r + l = 0.
    m(2, 0) = static_cast<float>(s * (dr + dl) / (dl - dr));
    m(2, 1) = static_cast<float>(s * (dt + db) / (db - dt));
    m(2, 3) = static_cast<float>(s);
    if (bOpenGL) {
        // Maps view depth n to -1 and f to +1 after the divide by w: left-handed z = n gives (n(f
        // + n) - 2fn) / (f - n) = -n, and w = n.
        m(2, 2) = static_cast<float>(s * (df + dn) / (df - dn));
        m(3, 2) = static_cast<float>(-2.0 * df * dn / (df - dn));
    } else {
        // Maps depth n to 0 and f to 1 after the divide: z = f gives (f^2 - fn) / (f - n) = f, and
        // w = f.
        m(2, 2) = static_cast<float>(s * df / (df - dn));
        m(3, 2) = static_cast<float>(-df * dn / (df - dn));
    }
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixFlipHandedness(MATRIXT44<float>* pOut, const MATRIXT44<float>* pM)
{
    const MATRIXT44<float> m = *pM;
    *pOut = m;
    MATRIXT44<float>& out = *pOut;
    // Negates exactly the elements with one index equal to 2; m(2,2) is negated twice by S * M * S
    // and stays.
    out(0, 2) = -m(0, 2);
    out(1, 2) = -m(1, 2);
    out(2, 0) = -m(2, 0);
    out(2, 1) = -m(2, 1);
    out(2, 3) = -m(2, 3);
    out(3, 2) = -m(3, 2);
    return pOut;
}

void GPUMath_GetProjectionParameters(const MATRIXT44<float>* pM, bool bOpenGL, bool* pbLeftHanded, float* pLeft,
                                     float* pRight, float* pBottom, float* pTop, float* pNear, float* pFar,
                                     float* pInvScaleX, float* pInvScaleY, float* pFovX, float* pFovY, float* pAspect,
                                     float* pNearWidth, float* pNearHeight)
{
    PFX_ASSERT(pM);
    const MATRIXT44<float>& m = *pM;
    // Handedness comes from the sign of m(2,3), which the builder sets to s.
    const bool bLeftHanded = m(2, 3) > 0.0f;
    const double s = bLeftHanded ? 1.0 : -1.0;
    const double m00 = m(0, 0);
    const double m11 = m(1, 1);
    const double m20 = m(2, 0);
    const double m21 = m(2, 1);
    const double m22 = m(2, 2);
    const double m32 = m(3, 2);

    double n;
    double f;
    if (bOpenGL) {
        // These solve the two depth elements: s * m22 + 1 = 2f / (f - n), so -m32 divided by it is
        // n, and 1 - s * m22 = -2n / (f - n) gives f. bOpenGL must match the flag used to build
        // the matrix.
        n = -m32 / (s * m22 + 1.0);
        f = m32 / (1.0 - s * m22);
    } else {
        n = -m32 / (s * m22);
        f = -m32 / (s * m22 - 1.0);
    }
    // This is the near-plane width r - l, since m00 = 2n / (r - l).
    const double w = 2.0 * n / m00;
    const double h = 2.0 * n / m11;
    const double invX = 1.0 / m00;
    const double invY = 1.0 / m11;

    if (pbLeftHanded) {
        *pbLeftHanded = bLeftHanded;
    }
    if (pLeft) {
        *pLeft = static_cast<float>(-w * 0.5 * (s * m20 + 1.0));
    }
    if (pRight) {
        *pRight = static_cast<float>(w * 0.5 * (1.0 - s * m20));
    }
    if (pBottom) {
        *pBottom = static_cast<float>(-h * 0.5 * (s * m21 + 1.0));
    }
    if (pTop) {
        *pTop = static_cast<float>(h * 0.5 * (1.0 - s * m21));
    }
    if (pNear) {
        *pNear = static_cast<float>(n);
    }
    if (pFar) {
        *pFar = static_cast<float>(f);
    }
    if (pInvScaleX) {
        *pInvScaleX = static_cast<float>(invX);
    }
    if (pInvScaleY) {
        *pInvScaleY = static_cast<float>(invY);
    }
    if (pFovX) {
        *pFovX = static_cast<float>(2.0 * std::atan(invX));
    }
    if (pFovY) {
        *pFovY = static_cast<float>(2.0 * std::atan(invY));
    }
    if (pAspect) {
        *pAspect = static_cast<float>(m11 * invX);
    }
    if (pNearWidth) {
        *pNearWidth = static_cast<float>(w);
    }
    if (pNearHeight) {
        *pNearHeight = static_cast<float>(h);
    }
}

void GPUMath_GetProjectionInvScale(const MATRIXT44<float>* pM, float* pInvScaleX, float* pInvScaleY)
{
    PFX_ASSERT(pM);
    if (pInvScaleX) {
        *pInvScaleX = static_cast<float>(1.0 / static_cast<double>((*pM)(0, 0)));
    }
    if (pInvScaleY) {
        *pInvScaleY = static_cast<float>(1.0 / static_cast<double>((*pM)(1, 1)));
    }
}

} // namespace PPFX
