// Colour matrices. A colour (r, g, b, a) is transformed as a row vector: row i says how input channel i feeds
// each output channel. Products and sums in double, each element stored as float.
#ifndef PPFX_GPUMATHCOLOR_H
#define PPFX_GPUMATHCOLOR_H

#include "ppfx/PfxApi.h"
#include "ppfx/PfxMathTypes.h"

namespace PPFX {

// m(i,j) = Lerp(w_i, delta_ij, s_i) for the red, green and blue factors; bWeightSet picks the luminance
// weights (0.298912, 0.586611, 0.114478), else (0.222015, 0.706655, 0.07133).
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixColorSaturation(MATRIXT44<float>* pOut, float fSaturationR,
                                                            float fSaturationG, float fSaturationB, bool bWeightSet);
// Each channel maps x to (x - 0.5) * c + 0.5.
SOLLUNE_API void GPUMath_MatrixColorContrast(MATRIXT44<float>* pOut, float fContrastR, float fContrastG,
                                             float fContrastB);
// (R, G, B, .) * M = (Y, Cb, Cr, .), chroma centred on 0.
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixRGBToYCbCr(MATRIXT44<float>* pOut);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixYCbCrToRGB(MATRIXT44<float>* pOut);
// Every channel multiplied by the brightness: diag(b, b, b, 1).
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixColorBrightness(MATRIXT44<float>* pOut, float fBrightness);
// Hue rotation by the angle (radians): with bYCbCr, to YCbCr, the chroma plane rotated about the luma axis,
// back to RGB; without it, a rotation about the grey axis (1, 1, 1).
// The per-channel tint of a scale: the ratios of 614.5, 532.5 and 467.5 nm to 587.56 nm in red, green and blue.
SOLLUNE_API void GPUMath_ScaledTint(float* pfOut, float fScale);
SOLLUNE_API MATRIXT44<float>* GPUMath_MatrixColorHue(MATRIXT44<float>* pOut, float fAngle, bool bYCbCr);

} // namespace PPFX

#endif
