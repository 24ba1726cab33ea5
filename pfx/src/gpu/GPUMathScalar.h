// Scalar layer of the post-effect math: angles, C library wrappers (float in, double inside, float out),
// minimum/maximum/clamp/sign helpers, the linear scale/offset algebra, luminance and Gaussian normalisation.
#ifndef PPFX_GPUMATHSCALAR_H
#define PPFX_GPUMATHSCALAR_H

#include "ppfx/PfxApi.h"

#include <cmath>

namespace PPFX {

// ---- angles -------------------------------------------------------------------------------------------
// deg * pi / 180 with pi as the float 3.1415927, product and quotient in double, rounded to float.
SOLLUNE_API float GPUMath_DegreeToRadian(const float& deg);
inline float PFXRadian(const float& deg)
{
    return GPUMath_DegreeToRadian(deg);
}

// ---- C library wrappers ---------------------------------------------------------------------------------
inline float Pow(const float& base, const float& exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
inline float Tan(const float& x)
{
    return static_cast<float>(std::tan(static_cast<double>(x)));
}
inline float ATan(const float& x)
{
    return static_cast<float>(std::atan(static_cast<double>(x)));
}
inline float Sin(const float& x)
{
    return static_cast<float>(std::sin(static_cast<double>(x)));
}
inline float Cos(const float& x)
{
    return static_cast<float>(std::cos(static_cast<double>(x)));
}
inline float ACos(const float& x)
{
    return static_cast<float>(std::acos(static_cast<double>(x)));
}
inline float Log(const float& x)
{
    return static_cast<float>(std::log(static_cast<double>(x)));
}
inline double Log(const double& x)
{
    return std::log(x);
}
inline float Sqrt(const float& x)
{
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}
inline float FAbs(const float& x)
{
    return static_cast<float>(std::fabs(static_cast<double>(x)));
}

// log(x) / log(base).
SOLLUNE_API float GPUMath_LogBase(const float& base, const float& x);
SOLLUNE_API double GPUMath_LogBase(const double& base, const double& x);
// pow(x, a / b), the exponent rounded to float first.
SOLLUNE_API float GPUMath_PowRatio(const float& x, const float& a, const float& b);

// ---- small helpers --------------------------------------------------------------------------------------
inline float Lerp(const float& a, const float& b, const float& t)
{
    return (b - a) * t + a;
}

template <typename T>
inline T Abs(const T& x)
{
    return x > T(0) ? x : -x;
}

// 1 for positive, -1 for negative, 0 for zero (either sign) and NaN.
inline float Sign(const float& x)
{
    if (x > 0.0f) {
        return 1.0f;
    }
    if (x < 0.0f) {
        return -1.0f;
    }
    return 0.0f;
}

// A NaN value is returned unchanged.
inline float Clamp(const float& v, const float& lo, const float& hi)
{
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}
inline int Clamp(const int& v, const int& lo, const int& hi)
{
    if (v < lo) {
        return lo;
    }
    if (v > hi) {
        return hi;
    }
    return v;
}

// a when strictly smaller (Min) / larger (Max) than b, else b; a NaN operand yields b.
inline const unsigned& Min(const unsigned& a, const unsigned& b)
{
    return a < b ? a : b;
}
inline const int& Min(const int& a, const int& b)
{
    return a < b ? a : b;
}
inline const float& Min(const float& a, const float& b)
{
    return a < b ? a : b;
}
inline const unsigned& Max(const unsigned& a, const unsigned& b)
{
    return a > b ? a : b;
}
inline const int& Max(const int& a, const int& b)
{
    return a > b ? a : b;
}
inline const float& Max(const float& a, const float& b)
{
    return a > b ? a : b;
}

inline void Swap(float& a, float& b)
{
    const float t = a;
    a = b;
    b = t;
}

// Returns the old *a and adds step to it.
inline int FetchAdd(int* a, int step)
{
    const int old = *a;
    *a = old + step;
    return old;
}
inline unsigned FetchAdd(unsigned* a, unsigned step)
{
    const unsigned old = *a;
    *a = old + step;
    return old;
}

// ---- luminance and Gaussian normalisation -------------------------------------------------------------
SOLLUNE_API float GPUMath_Luminance(const float& r, const float& g, const float& b);
// sqrt(2 pi) * sigma, 2 pi as the float 6.2831855.
SOLLUNE_API float GPUMath_GaussianIntegral(const float& sigma);
// 1 / GPUMath_GaussianIntegral(sigma): the peak of a normalised Gaussian.
SOLLUNE_API float GPUMath_GaussianNormalization(const float& sigma);

// ---- linear scale/offset algebra: x -> a * x + b held as (a, b) ----------------------------------------
// First (a, b), then (s, c): scale a * s, offset b * s + c. The outputs may alias the inputs.
SOLLUNE_API void GPUMath_ScaleOffsetTransform(float* pOutScale, float* pOutOffset, const float& a, const float& b,
                                              const float& s, const float& c);
// The inverse map: scale 1 / a, offset -b / a. The outputs may alias the inputs.
SOLLUNE_API void GPUMath_InverseScaleOffset(float* pOutScale, float* pOutOffset, const float& a, const float& b);
// Line through (x1, y1) and (x2, y2); each result is written only when its pointer is not null.
SOLLUNE_API void GPUMath_LinearFit(const float& x1, const float& x2, const float& y1, const float& y2, float* pSlope,
                                   float* pIntercept);

} // namespace PPFX

#endif
