// CTextureUtil: the single-pass filter kernels, each one quad of at most 25 taps: a general 3 x 3 kernel, the
// fixed kernels of diameter 3, 5 and 9, the four-tap interleaved blur and the 3 x 3 Gaussian of a per-channel
// radius. Neighbouring texels are merged into bilinear taps where the encoding pair and the source allow
// filtering; otherwise every texel is a point tap.
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathGaussian.h"
#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathSampling.h"

namespace PPFX {

// True only for the six listed encoding pairs. FXFMT_IsLinearFilterable accepts these and six
// more.
bool FXFMT_IsLinearFilterableSource(int eFormat)
{
    switch (eFormat) {
    case FXFMT_RGB_RGB:
    case FXFMT_RGB_REINHARDRGB:
    case FXFMT_RGB_LOGRGB:
    case FXFMT_RGB_LOGRGBLUM:
    case FXFMT_RGB_RGBALUM:
    case FXFMT_RGBALUM_RGBALUM:
        return true;
    default:
        return false;
    }
}

// Decides whether neighbouring texels may be merged into bilinear taps. Any pair not listed here
// falls back to the source-filterable set.
bool FXFMT_IsLinearFilterable(int eFormat)
{
    switch (eFormat) {
    case FXFMT_REINHARDRGB_RGBFAST:
    case FXFMT_REINHARDRGBLUM_RGBFAST:
    case FXFMT_LOGRGB_RGBFAST:
    case FXFMT_LOGRGBLUM_RGBFAST:
    case FXFMT_RGBALUM_RGBFAST:
    case FXFMT_RGBALUM_RGB:
        return true;
    default:
        return FXFMT_IsLinearFilterableSource(eFormat);
    }
}

namespace {

// This is the tap count of the largest fixed kernel (25) and sizes the arrays in
// FilterFixedKernel.
constexpr int s_nMaxKernelTaps = 25;

// The 3 x 3 grid of point taps, row by row from the top, with the given weights.
void BuildGrid3x3(const CRenderTexture* pSrcTex, VECTORT4<float>* avTC)
{
    // Offsets run -1, 0, +1 texels on each axis. For example, index 0 is (-fX, -fY), index 4 is
    // (0, 0) and index 8 is (+fX, +fY), matching a row-major kernel.
    const float fX = pSrcTex->GetTexelSizeU(), fY = pSrcTex->GetTexelSizeV();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            avTC[j * 3 + i] = VECTORT4<float>(static_cast<float>(i - 1) * fX, static_cast<float>(j - 1) * fY, 0, 0);
}

} // namespace

HRESULT CTextureUtil::Filter3x3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const float* afKernel,
                                bool bNormalize, int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder,
                                bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // Device, format, textures and sub-rectangle are checked before the kernel pointer.
    HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    if (!afKernel) return E_INVALIDARG;
    // Border addressing is set on sampler 1 only when asked for and is not restored by this
    // method.
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    // Point sampling is used if it is forced, if the encoding pair cannot be filtered, or if the
    // source texture cannot be filtered.
    const bool bPointSample = bForcePointSample || !FXFMT_IsLinearFilterable(eFormat) || !pSrcTex->IsFilterable();
    // Point sampling uses all nine texels. Bilinear sampling uses five taps built from the same
    // nine weights.
    const int n = bPointSample ? 9 : 5;
    VECTORT4<float> avTC[9], avColorWeight[9];
    float afCW[9];
    if (bPointSample) {
        BuildGrid3x3(pSrcTex, avTC);
        for (int i = 0; i < 9; ++i) afCW[i] = afKernel[i];
    } else {
        GPUMath_BuildBilinearKernel5(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), afKernel, avTC, afCW, 1.0f);
    }
    float s = 1.0f;
    // Normalisation scales the tap weights to sum to 1. A zero sum leaves them unscaled. For the
    // diameter-3 kernel the sum is 4 x 0.4 + 5 x 1 = 6.6, so s = 0.1515 and a corner weighs about
    // 0.061.
    if (bNormalize) {
        float fSum = 0.0f;
        for (int i = 0; i < n; ++i) fSum += afCW[i];
        if (fSum != 0.0f) s = 1.0f / fSum;
    }
    // Each tap's weight is the colour modulate scaled per channel by its normalised kernel weight.
    for (int i = 0; i < n; ++i) avColorWeight[i] = vColorModulate * (afCW[i] * s);
    return DrawFilterQuad(pSrcTex, pDstTex, GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight), n, avTC,
                          avColorWeight, nullptr, eFormat, true);
}

// nMode is the filter diameter. Only 3, 5 and 9 are handled; anything else returns E_NOTIMPL and
// trips the assert.
HRESULT CTextureUtil::FilterMultiPass(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, int nMode, float fWeightScale,
                                      int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder,
                                      bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    HRESULT hr;
    switch (nMode) {
    case 3:
        hr = FilterDiameter3(pSrcTex, pDstTex, fWeightScale, eFormat, vColorModulate, bBorder, bForcePointSample,
                             uiForceSubWidth, uiForceSubHeight);
        break;
    case 5:
        hr = FilterDiameter5(pSrcTex, pDstTex, fWeightScale, eFormat, vColorModulate, bBorder, bForcePointSample,
                             uiForceSubWidth, uiForceSubHeight);
        break;
    case 9:
        hr = FilterDiameter9(pSrcTex, pDstTex, fWeightScale, eFormat, vColorModulate, bBorder, bForcePointSample,
                             uiForceSubWidth, uiForceSubHeight);
        break;
    default:
        hr = E_NOTIMPL;
        break;
    }
    PFX_ASSERT(_SUCCEEDED(hr));
    return hr;
}

HRESULT CTextureUtil::FilterDiameter3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                                      const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                                      uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // Corners weigh 0.4 and edges and centre weigh 1. Filter3x3 normalises the kernel, and
    // fWeightScale is folded into the modulate so it survives normalisation.
    static const float afKernel[9] = {0.4f, 1.0f, 0.4f, 1.0f, 1.0f, 1.0f, 0.4f, 1.0f, 0.4f};
    return Filter3x3(pSrcTex, pDstTex, afKernel, true, eFormat, vColorModulate * fWeightScale, bBorder,
                     bForcePointSample, uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::FilterDiameter5(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                                      const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                                      uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // Diameter 5 uses the 9-tap resample kernel.
    return FilterFixedKernel(9, pSrcTex, pDstTex, fWeightScale, eFormat, vColorModulate, bBorder, bForcePointSample,
                             uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::FilterDiameter9(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                                      const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                                      uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // Diameter 9 uses the 25-tap resample kernel.
    return FilterFixedKernel(25, pSrcTex, pDstTex, fWeightScale, eFormat, vColorModulate, bBorder, bForcePointSample,
                             uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::FilterFixedKernel(int nTaps, CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale,
                                        int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder,
                                        bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    PFX_ASSERT(!bForcePointSample);
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    VECTORT4<float> avTC[s_nMaxKernelTaps], avColorWeight[s_nMaxKernelTaps];
    float afCW[s_nMaxKernelTaps];
    // Any tap count other than 9 builds the 25-tap kernel. The weights are not normalised here;
    // only fWeightScale and the modulate scale them.
    if (nTaps == 9) GPUMath_BuildResampleKernel9(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), avTC, afCW, 1.0f);
    else GPUMath_BuildResampleKernel25(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), avTC, afCW, 1.0f);
    for (int i = 0; i < nTaps; ++i) avColorWeight[i] = vColorModulate * (afCW[i] * fWeightScale);
    return DrawFilterQuad(pSrcTex, pDstTex, GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight), nTaps,
                          avTC, avColorWeight, nullptr, eFormat, true);
}

HRESULT CTextureUtil::GaussianBlurSubRect(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale,
                                          int eFormat, const VECTORT4<float>& vColorModulate, float fTexelInterleaved,
                                          bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                          uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    // The taps reach (0, 1] texel; outside that range neither form is a blur.
    PFX_ASSERT(fTexelInterleaved > 0.0f && fTexelInterleaved <= 1.0f);
    if (!(fTexelInterleaved > 0.0f && fTexelInterleaved <= 1.0f)) return E_INVALIDARG;
    // Spreads below half a texel are raised to 0.5, so every value in (0, 0.5] gives the same
    // blur.
    const float f = Max(fTexelInterleaved, 0.5f);
    const bool bPointSample = bForcePointSample || !FXFMT_IsLinearFilterable(eFormat) || !pSrcTex->IsFilterable();
    if (bPointSample) {
        // k sets the centre weight of a separable 1-2k-1 kernel. f = 1 gives k = 1, the classic
        // 1-2-1 kernel. f = 0.5 gives k = 3, so a = {1, 6, 1} and the centre takes 36 of 64.
        // Filter3x3 normalises the product and repeats the same point-sample decision.
        const float k = (1.0f - f * 0.5f) / (f * 0.5f);
        const float a[3] = {1.0f, 2.0f * k, 1.0f};
        float afKernel[9];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) afKernel[j * 3 + i] = a[j] * a[i];
        return Filter3x3(pSrcTex, pDstTex, afKernel, true, eFormat, vColorModulate * fWeightScale, bBorder,
                         bForcePointSample, uiForceSubWidth, uiForceSubHeight);
    }
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    VECTORT4<float> avTC[4], avColorWeight[4];
    // Four bilinear taps at an offset of f texels.
    GPUMath_GetOffsetSamples(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), avTC, nullptr, f);
    // Each tap weighs a quarter, so the weights sum to fWeightScale times the modulate.
    for (VECTORT4<float>& v : avColorWeight) v = vColorModulate * (fWeightScale * 0.25f);
    return DrawFilterQuad(pSrcTex, pDstTex, GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight), 4, avTC,
                          avColorWeight, nullptr, eFormat, true);
}

HRESULT CTextureUtil::GaussianBlur3x3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const VECTORT4<float>& vRadius,
                                      float fWeightScale, int eFormat, const VECTORT4<float>& vColorModulate,
                                      bool bDensity, bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                      uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    // Every radius component must be finite before its sign or magnitude is used.
    for (int c = 0; c < 4; ++c)
        if (!IsFiniteValue(vRadius[c])) return E_INVALIDARG;

    // The sign of x is a flag. With differing radii, a positive x forces point sampling, while a
    // negative x still allows bilinear taps. The kernels only ever see magnitudes.
    const bool bFlag = vRadius.x < 0.0f;
    VECTORT4<float> vAbs;
    for (int c = 0; c < 4; ++c) vAbs[c] = FAbs(vRadius[c]);
    // When all four magnitudes are equal, one kernel serves every channel.
    const bool bSameWeight = vAbs.x == vAbs.y && vAbs.x == vAbs.z && vAbs.x == vAbs.w;
    float r = vAbs.x;
    int iChannel = 0;
    if (!bSameWeight) {
        if (!bFlag) bForcePointSample = true;
        // With differing radii, r and iChannel take the largest magnitude and its channel, the
        // first one winning a tie.
        r = LargestComponent(vAbs, &iChannel);
    }
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    const bool bPointSample = bForcePointSample || !FXFMT_IsLinearFilterable(eFormat) || !pSrcTex->IsFilterable();
    const int n = bPointSample ? 9 : 5;
    VECTORT4<float> aavTC[4][9], avColorWeight[9];
    float aafCW[4][9];
    // One kernel is built for equal radii, otherwise one per channel, each from that channel's own
    // radius.
    const int nChannels = bSameWeight ? 1 : 4;
    for (int c = 0; c < nChannels; ++c) {
        const float fRadius = bSameWeight ? r : vAbs[c];
        if (bPointSample)
            GPUMath_BuildGaussianKernel3(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), aavTC[c], aafCW[c], fRadius,
                                         bDensity, 1.0f);
        else
            GPUMath_BuildGaussianKernel5Bilinear(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), aavTC[c], aafCW[c],
                                                 fRadius, bDensity, 1.0f);
    }
    // Differing radii share the taps of the largest one.
    const VECTORT4<float>* avTC = aavTC[bSameWeight || bPointSample ? 0 : iChannel];
    // With equal radii every channel uses kernel 0. Otherwise channel c of each tap takes kernel
    // c's weight, so for example radii (1, 1, 2, 2) blur red and green less than blue and alpha.
    // The taps follow the existing comment's rule.
    for (int i = 0; i < n; ++i) {
        if (bSameWeight) {
            avColorWeight[i] = vColorModulate * (aafCW[0][i] * fWeightScale);
        } else {
            for (int c = 0; c < 4; ++c) avColorWeight[i][c] = aafCW[c][i] * fWeightScale * vColorModulate[c];
        }
    }
    return DrawFilterQuad(pSrcTex, pDstTex, GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight), n, avTC,
                          avColorWeight, nullptr, eFormat, true);
}

} // namespace PPFX
