/*
 * Out-of-line bodies of the scalar helpers: angle conversion, logarithms to any base, a fractional
 * power, a luminance weight, the Gaussian normalisation pair and the scale/offset algebra, with
 * wider double arithmetic where the header promises it.
 */
#include "gpu/GPUMathScalar.h"

namespace PPFX {

namespace {
const float s_fPi = 3.1415927f;
const float s_fTwoPi = 6.2831855f;
} // namespace

float GPUMath_DegreeToRadian(const float& deg)
{
    return static_cast<float>(static_cast<double>(deg) * static_cast<double>(s_fPi) / 180.0);
}

float GPUMath_LogBase(const float& base, const float& x)
{
    return static_cast<float>(std::log(static_cast<double>(x)) / std::log(static_cast<double>(base)));
}

double GPUMath_LogBase(const double& base, const double& x)
{
    return std::log(x) / std::log(base);
}

float GPUMath_PowRatio(const float& x, const float& a, const float& b)
{
    const float exponent = a / b;
    return Pow(x, exponent);
}

float GPUMath_Luminance(const float& r, const float& g, const float& b)
{
    // The three weights sum to 1.0, so a grey input with r = g = b = v yields v up to float
    // rounding.
    return 0.222015f * r + 0.706655f * g + 0.07133f * b;
}

float GPUMath_GaussianIntegral(const float& sigma)
{
    return Sqrt(s_fTwoPi) * sigma;
}

float GPUMath_GaussianNormalization(const float& sigma)
{
    return 1.0f / GPUMath_GaussianIntegral(sigma);
}

void GPUMath_ScaleOffsetTransform(float* pOutScale, float* pOutOffset, const float& a, const float& b, const float& s,
                                  const float& c)
{
    const float scale = a * s;
    const float offset = b * s + c;
    *pOutScale = scale;
    *pOutOffset = offset;
}

void GPUMath_InverseScaleOffset(float* pOutScale, float* pOutOffset, const float& a, const float& b)
{
    // Composing a * x + b with (1 / a, -b / a) gives x back; a must be non-zero.
    const float scale = 1.0f / a;
    const float offset = -b / a;
    *pOutScale = scale;
    *pOutOffset = offset;
}

void GPUMath_LinearFit(const float& x1, const float& x2, const float& y1, const float& y2, float* pSlope,
                       float* pIntercept)
{
    const float dy = y2 - y1;
    const float dx = x2 - x1;
    // x1 and x2 must differ; the intercept follows as y1 - x1 * slope, e.g. (1, 3) and (3, 7) give
    // slope 2, intercept 1.
    const float slope = dy / dx;
    if (pSlope) {
        *pSlope = slope;
    }
    if (pIntercept) {
        *pIntercept = y1 - x1 * slope;
    }
}

} // namespace PPFX
