/*
 * Closed-form conversions between the perspective and thin-lens cameras, and between view depth
 * and projected depth, with no shared state.
 */
#include "gpu/GPUMathLens.h"

#include "gpu/GPUMathScalar.h"

namespace PPFX {

float GPUMath_GetFocalLengthFromFieldOfView(const float& fov, const float& h, const float& d)
{
    const float halfAngle = fov * 0.5f;
    const float t = Tan(halfAngle);
    return GPUMath_GetFocalLengthFromTanHalfFov(t, h, d);
}

float GPUMath_GetFocalLengthFromTanHalfFov(const float& t, const float& h, const float& d)
{
    // Solves (d f / (d - f)) * t = h / 2 for f: t = 1, h = 36, d = 1000 give f ≈ 17.68, and focus
    // at infinity gives 18.
    if (d > 0.0f) {
        return (d * h * 0.5f) / (t * d + h * 0.5f);
    }
    return h / (2.0f * t); // focused at infinity
}

float GPUMath_ThinLensImageDistance(float f, float d)
{
    return d * f / (d - f);
}

float GPUMath_ThinLensImageDistanceRef(const float& f, const float& d)
{
    return GPUMath_ThinLensImageDistance(f, d);
}

float GPUMath_DepthToProjectedZ(const float& n, const float& f, const float& z)
{
    return (z - n) * f / (f - n) / z;
}

float GPUMath_ProjectedZToDepth(const float& n, const float& f, const float& p)
{
    return -f * n / ((f - n) * p - f);
}

} // namespace PPFX
