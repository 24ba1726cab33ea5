// CTextureUtil: the resample filters, separable Gaussian blurs of a per-channel radius through a work texture.
// ResampleFilter chooses the tap count from a weight threshold (or takes it directly) and hands the smallest
// counts to the single 3 x 3 quad or the fixed forms of 3, 7 and 11 texels; ResampleFilterWeighted is the wide
// form of one radius and a grey colour (up to 31 bilinear taps of scalar weights).
//
// A kernel is shortened by cutting its table, which the builders order from the centre outwards. Weights
// normalised to sum 1 keep that sum after the cut (the kept taps are scaled up by what was cut), so a constant
// image stays constant; density weights are drawn as built.
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathGaussian.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"

namespace PPFX {

namespace {

// The largest tap count of one pass; it sizes every stack table in this file and matches the
// 31-texel builder.
constexpr int s_nMaxTaps = 31;
const VECTORT4<float> s_vWhite(1.0f, 1.0f, 1.0f, 1.0f);

// A builder fills pOffsets and pWeights for a texture size nSize. DrawSeparableGaussian passes the
// radius as fSigma, the density flag as bAnalytic and 1 as fScale.
typedef void (*KERNEL1D)(unsigned nSize, float* pOffsets, float* pWeights, float fSigma, bool bAnalytic, float fScale);

// The builder of a kernel size, and the taps it writes.
bool GetKernelBuilder(int nKernel, bool bPoint, KERNEL1D* pBuilder, int* pnTaps)
{
    // A bilinear tap reads two texels, so bilinear tables hold about half the taps: 7 texels take
    // 4. The 15-texel builders write 15 either way. The 31-texel size has no point form, so it
    // returns false, and the caller then returns E_INVALIDARG.
    switch (nKernel) {
    case 3:
        *pBuilder = bPoint ? GPUMath_BuildGaussianKernel3Point : GPUMath_BuildGaussianKernel3Bilinear;
        *pnTaps = bPoint ? 3 : 2;
        return true;
    case 7:
        *pBuilder = bPoint ? GPUMath_BuildGaussianKernel7Point : GPUMath_BuildGaussianKernel7Bilinear;
        *pnTaps = bPoint ? 7 : 4;
        return true;
    case 11:
        *pBuilder = bPoint ? GPUMath_BuildGaussianKernel11Point : GPUMath_BuildGaussianKernel11Bilinear;
        *pnTaps = bPoint ? 11 : 6;
        return true;
    case 15:
        *pBuilder = bPoint ? GPUMath_BuildGaussianKernel15Point : GPUMath_BuildGaussianKernel15Bilinear;
        *pnTaps = 15;
        return true;
    case 31:
        if (bPoint) return false;
        *pBuilder = GPUMath_BuildGaussianKernel31Bilinear;
        *pnTaps = 31;
        return true;
    default:
        return false;
    }
}

// What every entry point first learns from the radius argument.
struct RADIUSANALYSIS {
    VECTORT4<float> vRadius; // magnitudes
    bool bFlag;              // the argument's x is negative: bilinear taps allowed when the radii differ
    bool bSameWeight;        // all four magnitudes equal
    bool bForcePointSample;  // the caller's request, or radii that differ without the flag
    float r;                 // the radius of the shared tap positions
    VECTORT4<float> vHandOn; // the radius a callee gets: the magnitudes, negated with the flag

    // Example: the argument (-2, 2, 3, 2) gives bFlag true and magnitudes (2, 2, 3, 2), which are
    // not all equal. Point sampling is still not forced because the flag is set, r comes from
    // LargestComponent of the magnitudes, and vHandOn is (-2, -2, -3, -2).
    RADIUSANALYSIS(const VECTORT4<float>& vArgument, bool bForce)
    {
        bFlag = vArgument.x < 0.0f;
        for (int c = 0; c < 4; ++c) vRadius[c] = FAbs(vArgument[c]);
        bSameWeight = vRadius.x == vRadius.y && vRadius.x == vRadius.z && vRadius.x == vRadius.w;
        bForcePointSample = bForce;
        r = vRadius.x;
        if (!bSameWeight) {
            if (!bFlag) bForcePointSample = true;
            r = LargestComponent(vRadius, nullptr);
        }
        // The negated magnitudes keep x negative, so a callee that builds its own analysis from
        // vHandOn gets the same bFlag. Without the flag all values are positive and the callee
        // sees none.
        vHandOn = bFlag ? -vRadius : vRadius;
    }
};

inline bool IsSameColor(const VECTORT4<float>& v)
{
    return v.x == v.y && v.x == v.z && v.x == v.w;
}

// The first distance from 2 up to nMax - 1 whose density weight lies below the threshold, else nMax.
int CountTapsAboveThreshold(float r, float fThreshold, int nMax)
{
    // Index n of the table is the weight at distance n, so nMax must not exceed s_nMaxTaps; both
    // callers pass 15 or 31.
    float afGaussValue[s_nMaxTaps];
    GPUMath_GetGaussianWeights(r, nMax, afGaussValue, true);
    // The search starts at 2, so the result is at least 2. A threshold above every weight gives 2,
    // and weights that never drop below it give nMax.
    for (int n = 2; n < nMax; ++n)
        if (afGaussValue[n] < fThreshold) return n;
    return nMax;
}

} // namespace

// The two passes of a separable Gaussian: horizontal from the source into the work texture, vertical from the
// work texture into the destination.
struct CTextureUtil::SEPARABLEGAUSSIAN {
    // The textures, the radius, the weight scale, the colour and the sub-rectangle; the caller sets the taps,
    // the encoding pairs and the weight form.
    SEPARABLEGAUSSIAN(CRenderTexture* pSrc, CRenderTexture* pWork, CRenderTexture* pDst, const RADIUSANALYSIS& radius,
                      float fScale, const VECTORT4<float>& vColour, bool bDensityWeights, uint32_t uiSubWidth,
                      uint32_t uiSubHeight)
        : pSrcTex(pSrc), pWorkTex(pWork), pDstTex(pDst), nKernel(15), nSamples(15), bPoint(false), bScalar(false),
          eFormatHorizontal(FXFMT_RGB_RGB), eFormatVertical(FXFMT_RGB_RGB), vRadius(radius.vRadius),
          bSameWeight(radius.bSameWeight), r(radius.r), fWeightScale(fScale), vColor(vColour), bColorModulate(false),
          bDensity(bDensityWeights), uiForceSubWidth(uiSubWidth), uiForceSubHeight(uiSubHeight)
    {}

    CRenderTexture* pSrcTex;
    CRenderTexture* pWorkTex;
    CRenderTexture* pDstTex;
    int nKernel;           // 3, 7, 11, 15 or 31: the builders of that size
    int nSamples;          // taps drawn per pass
    bool bPoint;           // point taps (and point filtering of source and work texture)
    bool bScalar;          // one weight for every channel, through the scalar-weight draw
    int eFormatHorizontal; // encoding pairs of the two passes
    int eFormatVertical;
    VECTORT4<float> vRadius; // magnitudes per channel
    bool bSameWeight;
    // Used for every channel when bSameWeight holds; otherwise each channel builds with its own
    // entry of vRadius.
    float r;
    float fWeightScale;     // the square root weighs each pass
    VECTORT4<float> vColor; // enters in the vertical pass
    bool bColorModulate;    // per-channel weights
    // Given to the builder as its bAnalytic flag. It also turns off the renormalisation after a
    // cut.
    bool bDensity;
    uint32_t uiForceSubWidth;
    uint32_t uiForceSubHeight;
};

// Both passes use one builder and one tap count. The filter mode of the source and work textures
// is set for the passes and put back to linear afterwards, even when a pass fails. The second pass
// is skipped once the first fails.
HRESULT CTextureUtil::DrawSeparableGaussian(const SEPARABLEGAUSSIAN& plan)
{
    KERNEL1D pBuilder = nullptr;
    int nTableTaps = 0;
    if (!GetKernelBuilder(plan.nKernel, plan.bPoint, &pBuilder, &nTableTaps)) return E_INVALIDARG;
    // A request larger than the table is capped. For example, a bilinear 7-texel table has 4 taps,
    // so asking for 15 draws 4.
    const int nSamples = Min(plan.nSamples, nTableTaps);
    IGPUTexture* const apFiltered[2] = {plan.pSrcTex->GetGPUTexture(), plan.pWorkTex->GetGPUTexture()};
    for (IGPUTexture* pTexture : apFiltered)
        pTexture->SetSamplerFilterMode(plan.bPoint ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
    // Each pass is weighted by the square root, so the two passes multiply back to fWeightScale: a
    // scale of 4 weighs each pass by 2.
    const float s = Sqrt(plan.fWeightScale);
    // With equal radii one table serves every channel. Otherwise each of the four channels builds
    // its own table, and the later loops read all four.
    const int nChannels = plan.bSameWeight ? 1 : 4;
    HRESULT hr = S_OK;
    for (int iPass = 0; iPass < 2 && _SUCCEEDED(hr); ++iPass) {
        const bool bVertical = iPass == 1;
        // The horizontal pass builds for the source width and the vertical pass for the work
        // texture's height, so both tables match the texture they sample.
        const unsigned nSize = bVertical ? plan.pWorkTex->GetGPUHeight() : plan.pSrcTex->GetGPUWidth();
        float aafTC[4][s_nMaxTaps], aafCW[4][s_nMaxTaps], afTC[s_nMaxTaps];
        for (int c = 0; c < nChannels; ++c) {
            pBuilder(nSize, aafTC[c], aafCW[c], plan.bSameWeight ? plan.r : plan.vRadius[c], plan.bDensity, 1.0f);
            // The kept taps are scaled by all over kept, so their sum is again the full sum. For
            // example, taps that sum to 1 with 0.8 kept are each multiplied by 1.25. A kept sum of
            // zero skips the scaling rather than divide by it.
            if (!plan.bDensity && nSamples < nTableTaps) {
                float fKept = 0.0f, fAll = 0.0f;
                for (int i = 0; i < nTableTaps; ++i) {
                    fAll += aafCW[c][i];
                    if (i < nSamples) fKept += aafCW[c][i];
                }
                if (fKept > 0.0f)
                    for (int i = 0; i < nSamples; ++i) aafCW[c][i] *= fAll / fKept;
            }
        }
        for (int i = 0; i < nSamples; ++i) {
            // Point positions do not depend on the radius; bilinear ones of differing radii are averaged.
            float fSum = 0.0f;
            for (int c = 0; c < nChannels; ++c) fSum += aafTC[c][i];
            // Point taps take channel 0's positions, and bilinear taps use the average position of
            // the channels.
            afTC[i] = plan.bPoint ? aafTC[0][i] : fSum / static_cast<float>(nChannels);
        }
        VECTORT4<float> avTexCoordOffset[s_nMaxTaps], avColorWeight[s_nMaxTaps];
        float afColorWeight[s_nMaxTaps];
        for (int i = 0; i < nSamples; ++i) {
            avTexCoordOffset[i] =
                bVertical ? VECTORT4<float>(0.0f, afTC[i], 0.0f, 0.0f) : VECTORT4<float>(afTC[i], 0.0f, 0.0f, 0.0f);
            // The scalar weight comes from channel 0 only. It is the weight drawn when bScalar is
            // set or when every channel shares one table.
            const float fWeight = aafCW[0][i] * s;
            afColorWeight[i] = fWeight;
            if (plan.bSameWeight) {
                // The colour enters only in the vertical pass, so it is applied exactly once and
                // not squared.
                avColorWeight[i] = bVertical ? plan.vColor * fWeight : VECTORT4<float>(fWeight);
            } else {
                for (int c = 0; c < 4; ++c) avColorWeight[i][c] = aafCW[c][i] * s * (bVertical ? plan.vColor[c] : 1.0f);
            }
        }
        CRenderTexture* pFrom = bVertical ? plan.pWorkTex : plan.pSrcTex;
        CRenderTexture* pTo = bVertical ? plan.pDstTex : plan.pWorkTex;
        hr = DrawFilterQuad(pFrom, pTo, GetFilterRect(pFrom, pTo, plan.uiForceSubWidth, plan.uiForceSubHeight),
                            nSamples, avTexCoordOffset, avColorWeight, plan.bScalar ? afColorWeight : nullptr,
                            bVertical ? plan.eFormatVertical : plan.eFormatHorizontal, true);
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    // Both textures end with linear filtering regardless of the mode they had before the call.
    for (IGPUTexture* pTexture : apFiltered) pTexture->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureUtil::CheckResampleFilterArguments(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex,
                                                   CRenderTexture* pDstTex, const VECTORT4<float>& vRadius, int eFormat,
                                                   uint32_t uiForceSubWidth, uint32_t uiForceSubHeight) const
{
    // The radius checks come after the pass checks: a NaN or infinite component of any channel
    // returns E_INVALIDARG.
    const HRESULT hr = CheckFilterPasses(eFormat, pSrcTex, pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    for (int c = 0; c < 4; ++c)
        if (!IsFiniteValue(vRadius[c])) return E_INVALIDARG;
    return S_OK;
}

HRESULT CTextureUtil::ResampleFilter(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                     const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                     int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                     bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    HRESULT hr =
        CheckResampleFilterArguments(pSrcTex, pWorkTex, pDstTex, vRadius, eFormat, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    const RADIUSANALYSIS radius(vRadius, bForcePointSample);
    const bool bSameColor = IsSameColor(vColorModulate);
    // Per-channel weights are needed when the colour channels differ or when the radii differ;
    // otherwise one scalar weight serves every channel.
    const bool bColorModulate = !bSameColor || !radius.bSameWeight;
    VECTORT4<float> vColor = vColorModulate;
    // A grey colour folds into the weight scale. For example, a colour of 0.5 in every channel
    // with scale 2 becomes scale 1 and white.
    if (bSameColor && vColor.x != 1.0f) {
        fWeightScale *= vColor.x;
        vColor = s_vWhite;
    }
    // Checked after the fold, so a negative grey colour that makes the scale negative is refused.
    // The form !(x >= 0) also refuses NaN.
    if (!(fWeightScale >= 0.0f) || !IsFiniteValue(fWeightScale) || !IsFiniteValue(fSampleThreshold))
        return E_INVALIDARG;
    const bool bPointSample = radius.bForcePointSample || !pSrcTex->IsFilterable() || !pWorkTex->IsFilterable();
    const int nProcMaxSamples = 15;

    int nSamples, nSelector;
    // A positive threshold sets the count from the Gaussian. For example, n = 6 gives 11 point
    // taps (2n - 1) or 7 bilinear taps (odd, n rounded down to even plus 1). n = 15 with point
    // taps gives 29, which is capped at 15.
    if (fSampleThreshold > 0.0f) {
        const int n = CountTapsAboveThreshold(radius.r, fSampleThreshold, nProcMaxSamples);
        nSamples = Min(bPointSample ? 2 * n - 1 : (n / 2) * 2 + 1, nProcMaxSamples);
        nSelector = n;
    } else {
        // A threshold of zero or below gives the count directly, truncated toward zero: -4.7 gives
        // selector 4 and 7 point taps. A bilinear count of 4 is even, so it becomes 15, but
        // selector 4 dispatches to the 7-texel form before that count is used.
        const int c = static_cast<int>(fSampleThreshold);
        nSelector = -c;
        nSamples = bPointSample ? 2 * (-c) - 1 : -c;
        if (nSamples % 2 == 0 || nSamples > nProcMaxSamples) nSamples = nProcMaxSamples;
    }

    // Selectors 2, 4 and 6 go to the fixed kernels of 3, 7 and 11 texels. Every other selector
    // falls through to the 15-texel plan below.
    switch (nSelector) {
    case 2:
        // The single-pass 3 x 3 quad is used only when point sampling is not forced and the
        // source's render surface is not the destination's surface. Otherwise the two-pass 3-texel
        // form runs through the work texture.
        if (!radius.bForcePointSample && pSrcTex->GetGPURenderSurface() != pDstTex->GetGPUSurface())
            return GaussianBlur3x3(pSrcTex, pDstTex, radius.vHandOn, fWeightScale, eFormat, vColor, bDensity, bBorder,
                                   radius.bForcePointSample, uiForceSubWidth, uiForceSubHeight);
        // The fixed forms ignore the float that follows the weight scale. They rebuild the radius
        // analysis from vHandOn, so the flag and the point-sample forcing come out as they did
        // here.
        return ResampleFilterSeparable3(pSrcTex, pWorkTex, pDstTex, radius.vHandOn, fWeightScale, -2.0f, eFormat,
                                        vColor, bDensity, bBorder, bForcePointSample, uiForceSubWidth,
                                        uiForceSubHeight);
    case 4:
        return ResampleFilterSeparable7(pSrcTex, pWorkTex, pDstTex, radius.vHandOn, fWeightScale, -4.0f, eFormat,
                                        vColor, bDensity, bBorder, bForcePointSample, uiForceSubWidth,
                                        uiForceSubHeight);
    case 6:
        return ResampleFilterSeparable11(pSrcTex, pWorkTex, pDstTex, radius.vHandOn, fWeightScale, -6.0f, eFormat,
                                         vColor, bDensity, bBorder, bForcePointSample, uiForceSubWidth,
                                         uiForceSubHeight);
    default:
        break;
    }
    // The default sampler state is set for one texture only, before the plan's passes run.
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    SEPARABLEGAUSSIAN plan(pSrcTex, pWorkTex, pDstTex, radius, fWeightScale, vColor, bDensity, uiForceSubWidth,
                           uiForceSubHeight);
    plan.nSamples = nSamples;
    plan.bPoint = bPointSample;
    // A scalar draw is chosen only when no channel differs. The horizontal pass keeps the
    // FXFMT_RGB_RGB default, and only the vertical pass gets the caller's encoding.
    plan.bScalar = !bColorModulate;
    plan.eFormatVertical = eFormat;
    plan.bColorModulate = bColorModulate;
    return DrawSeparableGaussian(plan);
}

// Takes the kernel size from the caller; bilinear draws (nKernel + 1) / 2 taps, which for 3, 7 and
// 11 is the whole table. The colour is not folded, and bScalar stays false, so the weights are
// always per channel. Both passes use the caller's encoding.
HRESULT CTextureUtil::ResampleFilterFixed(int nKernel, CRenderTexture* pSrcTex, CRenderTexture* pWorkTex,
                                          CRenderTexture* pDstTex, const VECTORT4<float>& vRadius, float fWeightScale,
                                          int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity,
                                          bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                          uint32_t uiForceSubHeight)
{
    const HRESULT hr =
        CheckResampleFilterArguments(pSrcTex, pWorkTex, pDstTex, vRadius, eFormat, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    if (!(fWeightScale >= 0.0f) || !IsFiniteValue(fWeightScale)) return E_INVALIDARG;
    const RADIUSANALYSIS radius(vRadius, bForcePointSample);
    const bool bColorModulate = vColorModulate != s_vWhite || !radius.bSameWeight;
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    // Point taps are also chosen when the encoding cannot be linearly filtered or when either
    // texture is not filterable.
    const bool bPointSample = radius.bForcePointSample || !FXFMT_IsLinearFilterable(eFormat) ||
        !pSrcTex->IsFilterable() || !pWorkTex->IsFilterable();
    SEPARABLEGAUSSIAN plan(pSrcTex, pWorkTex, pDstTex, radius, fWeightScale, vColorModulate, bDensity, uiForceSubWidth,
                           uiForceSubHeight);
    plan.nKernel = nKernel;
    plan.nSamples = bPointSample ? nKernel : (nKernel + 1) / 2;
    plan.bPoint = bPointSample;
    plan.eFormatHorizontal = eFormat;
    plan.eFormatVertical = eFormat;
    plan.bColorModulate = bColorModulate;
    return DrawSeparableGaussian(plan);
}

// The unnamed float is ignored, because the kernel size is fixed by this wrapper; the same holds
// for the 7 and 11 forms.
HRESULT CTextureUtil::ResampleFilterSeparable3(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex,
                                               CRenderTexture* pDstTex, const VECTORT4<float>& vRadius,
                                               float fWeightScale, float, int eFormat,
                                               const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                               bool bForcePointSample, uint32_t uiForceSubWidth,
                                               uint32_t uiForceSubHeight)
{
    return ResampleFilterFixed(3, pSrcTex, pWorkTex, pDstTex, vRadius, fWeightScale, eFormat, vColorModulate, bDensity,
                               bBorder, bForcePointSample, uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::ResampleFilterSeparable7(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex,
                                               CRenderTexture* pDstTex, const VECTORT4<float>& vRadius,
                                               float fWeightScale, float, int eFormat,
                                               const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                               bool bForcePointSample, uint32_t uiForceSubWidth,
                                               uint32_t uiForceSubHeight)
{
    return ResampleFilterFixed(7, pSrcTex, pWorkTex, pDstTex, vRadius, fWeightScale, eFormat, vColorModulate, bDensity,
                               bBorder, bForcePointSample, uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::ResampleFilterSeparable11(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex,
                                                CRenderTexture* pDstTex, const VECTORT4<float>& vRadius,
                                                float fWeightScale, float, int eFormat,
                                                const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                                bool bForcePointSample, uint32_t uiForceSubWidth,
                                                uint32_t uiForceSubHeight)
{
    return ResampleFilterFixed(11, pSrcTex, pWorkTex, pDstTex, vRadius, fWeightScale, eFormat, vColorModulate, bDensity,
                               bBorder, bForcePointSample, uiForceSubWidth, uiForceSubHeight);
}

// Any colour whose channels differ, or radii that differ, is handed to ResampleFilter with
// vHandOn. Only a grey colour with one radius reaches the 31-texel bilinear scalar draw here.
// Point sampling and encodings other than FXFMT_RGB_RGB return E_NOTIMPL.
HRESULT CTextureUtil::ResampleFilterWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                             const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                             int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity,
                                             bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                             uint32_t uiForceSubHeight)
{
    HRESULT hr =
        CheckResampleFilterArguments(pSrcTex, pWorkTex, pDstTex, vRadius, eFormat, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    const RADIUSANALYSIS radius(vRadius, bForcePointSample);
    const bool bSameColor = IsSameColor(vColorModulate);
    if (!bSameColor || !radius.bSameWeight)
        return ResampleFilter(pSrcTex, pWorkTex, pDstTex, radius.vHandOn, fWeightScale, fSampleThreshold, eFormat,
                              vColorModulate, bDensity, bBorder, bForcePointSample, uiForceSubWidth, uiForceSubHeight);
    // A grey colour folds into the scale, and the plan then gets white.
    if (vColorModulate.x != 1.0f) fWeightScale *= vColorModulate.x;
    if (!(fWeightScale >= 0.0f) || !IsFiniteValue(fWeightScale) || !IsFiniteValue(fSampleThreshold))
        return E_INVALIDARG;
    const int nProcMaxSamples = 31;
    const bool bPointSample = radius.bForcePointSample || !FXFMT_IsLinearFilterable(eFormat) ||
        !pSrcTex->IsFilterable() || !pWorkTex->IsFilterable();
    if (bPointSample) {
        PFX_ASSERT(!bPointSample);
        return E_NOTIMPL;
    }
    if (eFormat != FXFMT_RGB_RGB) {
        PFX_ASSERT(eFormat == FXFMT_RGB_RGB);
        return E_NOTIMPL;
    }
    int nSamples;
    // The counts are odd and at most 31: n = 10 gives 11 taps, a threshold of -9 gives 9, and -20
    // is even and becomes 31. The cut table is then renormalised in DrawSeparableGaussian unless
    // density weights are drawn.
    if (fSampleThreshold > 0.0f) {
        const int n = CountTapsAboveThreshold(radius.r, fSampleThreshold, nProcMaxSamples);
        nSamples = Min((n / 2) * 2 + 1, nProcMaxSamples);
    } else {
        nSamples = -static_cast<int>(fSampleThreshold);
        if (nSamples % 2 == 0 || nSamples > nProcMaxSamples) nSamples = nProcMaxSamples;
    }
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    SEPARABLEGAUSSIAN plan(pSrcTex, pWorkTex, pDstTex, radius, fWeightScale, s_vWhite, bDensity, uiForceSubWidth,
                           uiForceSubHeight);
    plan.nKernel = 31;
    plan.nSamples = nSamples;
    plan.bScalar = true;
    plan.eFormatHorizontal = eFormat;
    plan.eFormatVertical = eFormat;
    return DrawSeparableGaussian(plan);
}

} // namespace PPFX
