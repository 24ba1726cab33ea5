/*
 * Builds 4x4 colour matrices for saturation, contrast, brightness, hue rotation and tint, plus the
 * RGB/YCbCr pair that the YCbCr hue path chains around a rotation. The fixed 3x3 blocks go through
 * setColorBlock, while contrast and brightness use the scaling helpers instead. The matrices act
 * on row vectors: column 0 of the RGB-to-YCbCr block holds the luma weights.
 */
#include "gpu/GPUMathColor.h"

#include "PfxBase.h"
#include "gpu/GPUMathMatrix.h"

namespace PPFX {

namespace {

// Colour block from three rows; row 3 and column 3 are 0 except m(3,3) = 1.
void setColorBlock(MATRIXT44<float>* pOut, const float rows[3][3])
{
    MATRIXT44<float>& m = *pOut;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m(i, j) = rows[i][j];
        }
        m(i, 3) = 0.0f;
        m(3, i) = 0.0f;
    }
    m(3, 3) = 1.0f;
}

} // namespace

MATRIXT44<float>* GPUMath_MatrixColorSaturation(MATRIXT44<float>* pOut, float fSaturationR, float fSaturationG,
                                                float fSaturationB, bool bWeightSet)
{
    PFX_ASSERT(pOut);
    static const float s_weightsA[3] = {0.298912f, 0.586611f, 0.114478f};
    static const float s_weightsB[3] = {0.222015f, 0.706655f, 0.07133f};
    // Each weight set sums to 1 within rounding, so a grey input stays the same grey.
    const float* w = bWeightSet ? s_weightsA : s_weightsB;
    const float factors[3] = {fSaturationR, fSaturationG, fSaturationB};
    float rows[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double delta = (i == j) ? 1.0 : 0.0;
            const double wi = w[i];
            // Row i is f_i times the identity row plus (1 - f_i) times the weights, computed in
            // double. All factors 1 give the identity. All factors 0 make row i (w_i, w_i, w_i),
            // so every output channel becomes the same weighted grey.
            rows[i][j] = static_cast<float>((delta - wi) * static_cast<double>(factors[i]) + wi);
        }
    }
    setColorBlock(pOut, rows);
    return pOut;
}

void GPUMath_MatrixColorContrast(MATRIXT44<float>* pOut, float fContrastR, float fContrastG, float fContrastB)
{
    PFX_ASSERT(pOut);
    const VECTORT3<float> scale(fContrastR, fContrastG, fContrastB);
    // The offset (1 - c) / 2 keeps 0.5 fixed under scale c. With c = 2, 0.75 maps to 1.0 and 0.5
    // stays 0.5.
    const VECTORT3<float> translation(static_cast<float>((1.0 - static_cast<double>(fContrastR)) * 0.5),
                                      static_cast<float>((1.0 - static_cast<double>(fContrastG)) * 0.5),
                                      static_cast<float>((1.0 - static_cast<double>(fContrastB)) * 0.5));
    GPUMath_MatrixScalingTranslation(pOut, &scale, &translation);
}

MATRIXT44<float>* GPUMath_MatrixRGBToYCbCr(MATRIXT44<float>* pOut)
{
    PFX_ASSERT(pOut);
    static const float s_rows[3][3] = {
        {0.29891f, -0.16874f, 0.5f},
        {0.58661f, -0.33126f, -0.41869f},
        {0.11448f, 0.5f, -0.08131f},
    };
    setColorBlock(pOut, s_rows);
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixYCbCrToRGB(MATRIXT44<float>* pOut)
{
    PFX_ASSERT(pOut);
    static const float s_rows[3][3] = {
        {1.0f, 1.0f, 1.0f},
        {0.0f, -0.34414f, 1.772f},
        {1.402f, -0.71414f, 0.0f},
    };
    setColorBlock(pOut, s_rows);
    return pOut;
}

MATRIXT44<float>* GPUMath_MatrixColorBrightness(MATRIXT44<float>* pOut, float fBrightness)
{
    PFX_ASSERT(pOut);
    return GPUMath_MatrixScaling(pOut, fBrightness, fBrightness, fBrightness);
}

MATRIXT44<float>* GPUMath_MatrixColorHue(MATRIXT44<float>* pOut, float fAngle, bool bYCbCr)
{
    PFX_ASSERT(pOut);
    if (bYCbCr) {
        MATRIXT44<float> toYCbCr, rotation, toRGB;
        GPUMath_MatrixRGBToYCbCr(&toYCbCr);
        // Rotating about X keeps the first component, luma, and turns the two chroma components,
        // so the hue changes while luma stays.
        GPUMath_MatrixRotationX(&rotation, fAngle);
        GPUMath_MatrixYCbCrToRGB(&toRGB);
        // In row-vector order, the conversion to YCbCr applies first, then the rotation, then the
        // conversion back to RGB.
        GPUMath_MatrixMultiply(pOut, &toYCbCr, &rotation);
        GPUMath_MatrixMultiply(pOut, pOut, &toRGB);
    } else {
        // Rotating about the grey diagonal leaves greys unchanged.
        const VECTORT3<float> grey(1.0f, 1.0f, 1.0f);
        GPUMath_MatrixRotationAxis(pOut, &grey, fAngle);
    }
    return pOut;
}

void GPUMath_ScaledTint(float* pfOut, float fScale)
{
    pfOut[0] = fScale * 1.0458506f;
    pfOut[1] = fScale * 0.9062904f;
    pfOut[2] = fScale * 0.7956634f;
    // Alpha takes the scale alone, while the three colour coefficients are fixed.
    pfOut[3] = fScale;
}

} // namespace PPFX
