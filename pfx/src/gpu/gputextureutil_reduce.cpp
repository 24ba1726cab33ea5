// CTextureUtil: the two-pass reduce and expand filters. A two-dimensional kernel is built from one-dimensional
// multiply-add passes: a separable row and column of merged bilinear taps (FilterReduce), weighted taps along
// a rotated axis and its perpendicular (FilterReduceWeighted), three-tap boxes whose spacing triples per pass
// (FilterReduceTaps), and a rotated hexagon whose radius doubles per pass (FilterExpand).
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathScalar.h"

namespace PPFX {

namespace {

constexpr int s_nReduceMergedTaps = 15;   // merged taps of FilterReduce
constexpr int s_nReduceWeightedTaps = 15; // taps of FilterReduceWeighted
constexpr int s_nExpandTaps = 25;         // taps of FilterExpandTaps
// s_afOnes holds this many weights; FilterReduce with the built-in weights reads w[k + 1] for each
// pair, so 29 taps read at most w[27] plus the lone w[28], while 30 would read past the table.
constexpr int s_nBuiltInWeights = 29;

const float s_afOnes[s_nBuiltInWeights] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

const VECTORT4<float> s_vWhite(1.0f, 1.0f, 1.0f, 1.0f);

inline VECTORT4<float> Mul(const VECTORT4<float>& a, const VECTORT4<float>& b)
{
    VECTORT4<float> v;
    return *VECTORT4<float>::Modulate(&v, a, b);
}

// A gain the passes can take the root of.
inline bool IsGain(float fGain)
{
    // NaN fails the >= test, so it is refused along with negative and infinite gains.
    return fGain >= 0.0f && IsFiniteValue(fGain);
}

} // namespace

// Built on the first call and kept: entry 0 is the centre tap at the origin, entries 1 to 6 unit
// vectors 60 degrees apart starting at (0, 1) and turning toward negative x, so entry 2 is
// (-0.866, 0.5).
const VECTORT4<float>* GetHexagonSampleTable()
{
    static VECTORT4<float> s_avHexagon[7];
    static bool s_bFilled = false;
    if (!s_bFilled) {
        s_avHexagon[0] = VECTORT4<float>(0.0f);
        for (int i = 0; i < 6; ++i) {
            const float a = GPUMath_DegreeToRadian(60.0f * static_cast<float>(i));
            s_avHexagon[i + 1] = VECTORT4<float>(-Sin(a), Cos(a), 0.0f, 0.0f);
        }
        s_bFilled = true;
    }
    return s_avHexagon;
}

HRESULT CTextureUtil::FilterReduce(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                   int nTaps, const float* afWeights, bool bNormalize, float fGain, int eFormat,
                                   const VECTORT4<float>* pvColor, bool bSetSamplerStates, uint32_t uiForceSubWidth,
                                   uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPasses(eFormat, pSrcTex, pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    // The merged taps live in a table of 15: at most 30 taps, 29 with the built-in weights.
    const int nMaxTaps = afWeights ? 2 * s_nReduceMergedTaps : s_nBuiltInWeights;
    if (nTaps < 1 || nTaps > nMaxTaps || !IsGain(fGain)) return E_INVALIDARG;
    if (bSetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    const float* w = afWeights ? afWeights : s_afOnes;
    // m merged taps cover nTaps source taps starting at -nTaps / 2. Example nTaps = 5: m = 3,
    // pairs start at x = -2 and 0, and a lone tap sits at 2 with half of w[4]; nTaps = 4 gives
    // only the pairs at -2 and 0.
    const int m = (nTaps + 1) / 2;
    float afPosition[s_nReduceMergedTaps], afWeight[s_nReduceMergedTaps];
    for (int i = 0; i < m; ++i) {
        const int k = 2 * i;
        const float x = static_cast<float>(k - nTaps / 2);
        if (nTaps % 2 == 0 || i < m - 1) {
            GPUMath_MergeBilinearTaps(x, x + 1.0f, w[k], w[k + 1], &afPosition[i], &afWeight[i]);
        } else {
            afPosition[i] = x;
            // The lone tap is halved so the doubling below restores its own weight.
            afWeight[i] = w[k] * 0.5f;
        }
    }
    // Normalised weights sum to 1 in each pass; a zero sum leaves them as they are.
    if (bNormalize) {
        float fWeightSum = 0.0f;
        for (int i = 0; i < m; ++i) fWeightSum += afWeight[i];
        PFX_ASSERT(fWeightSum != 0.0f);
        if (fWeightSum != 0.0f)
            for (int i = 0; i < m; ++i) afWeight[i] /= fWeightSum;
    } else {
        // A merged tap stores the mean of its pair: it weighs the pair's sum, so the kernel keeps the weights'
        // sum (a lone tap likewise its own weight).
        for (int i = 0; i < m; ++i) afWeight[i] *= 2.0f;
    }
    // Each of the two passes takes the square root, so the whole kernel's gain is fGain: a gain of
    // 4 scales each pass by 2.
    const float fPassGain = Sqrt(fGain);
    for (int i = 0; i < m; ++i) afWeight[i] *= fPassGain;

    const VECTORT4<float> vColor = pvColor ? *pvColor : s_vWhite;
    // The scalar weights are handed to DrawFilterQuad only when the colour is white.
    const bool bScalar = vColor == s_vWhite;
    const float fTexelU = pSrcTex->GetTexelSizeU(), fTexelV = pSrcTex->GetTexelSizeV();
    VECTORT4<float> avOffset[s_nReduceMergedTaps], avWeight[s_nReduceMergedTaps];

    // Pass 1: along x into the work texture.
    for (int i = 0; i < m; ++i) {
        avOffset[i] = VECTORT4<float>(afPosition[i] * fTexelU, 0.0f, 0.0f, 0.0f);
        avWeight[i] = VECTORT4<float>(afWeight[i]);
    }
    hr = DrawFilterQuad(pSrcTex, pWorkTex, GetFilterRect(pSrcTex, pWorkTex, uiForceSubWidth, uiForceSubHeight), m,
                        avOffset, avWeight, bScalar ? afWeight : nullptr, eFormat, true);
    if (_FAILED(hr)) return hr;

    // Pass 2: along y into the destination; the colour enters here.
    for (int i = 0; i < m; ++i) {
        avOffset[i] = VECTORT4<float>(0.0f, afPosition[i] * fTexelV, 0.0f, 0.0f);
        avWeight[i] = vColor * afWeight[i];
    }
    return DrawFilterQuad(pWorkTex, pDstTex, GetFilterRect(pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight), m,
                          avOffset, avWeight, bScalar ? afWeight : nullptr, eFormat, false);
}

HRESULT CTextureUtil::FilterReduceWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                           int nTaps, float fAngle, const float* afWeights, bool bNormalize,
                                           float fLength, float fGain, int eFormat, const VECTORT4<float>* pvColor,
                                           bool bSetSamplerStates, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPasses(eFormat, pSrcTex, pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    if (nTaps < 1 || nTaps > s_nReduceWeightedTaps || !IsGain(fGain) || !IsFiniteValue(fAngle) ||
        !IsFiniteValue(fLength))
        return E_INVALIDARG;
    if (bSetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    // A length of zero or less gives a spacing of one texel. Example nTaps = 5, fLength = 10:
    // spacing 2, taps at -4, -2, 0, 2, 4 along the angle.
    if (fLength <= 0.0f) fLength = static_cast<float>(nTaps);
    const float fSpacing = fLength / static_cast<float>(nTaps);
    const float c = Cos(fAngle), s = Sin(fAngle);
    const float* w = afWeights ? afWeights : s_afOnes;
    float afWeight[s_nReduceWeightedTaps];
    float fWeightSum = 0.0f;
    for (int i = 0; i < nTaps; ++i) fWeightSum += w[i];
    // The sum is taken over the raw weights; normalising is skipped when it is zero, and the
    // square root of fGain applies to each of the two passes as in FilterReduce.
    const float fScale = (bNormalize && fWeightSum != 0.0f ? 1.0f / fWeightSum : 1.0f) * Sqrt(fGain);
    for (int i = 0; i < nTaps; ++i) afWeight[i] = w[i] * fScale;

    const VECTORT4<float> vColor = pvColor ? *pvColor : s_vWhite;
    const bool bScalar = vColor == s_vWhite;
    const float fTexelU = pSrcTex->GetTexelSizeU(), fTexelV = pSrcTex->GetTexelSizeV();
    VECTORT2<float> avPixelOffset[s_nReduceWeightedTaps];
    for (int i = 0; i < nTaps; ++i) {
        // The centre index is (nTaps - 1) / 2, so an even count leans forward: nTaps = 4 gives -1,
        // 0, 1, 2 spacings.
        const float d = static_cast<float>(i - (nTaps - 1) / 2) * fSpacing;
        avPixelOffset[i] = VECTORT2<float>(c * d, s * d);
    }
    VECTORT4<float> avOffset[s_nReduceWeightedTaps], avWeight[s_nReduceWeightedTaps];

    // Pass 1: along the angle, in the plain encoding.
    for (int i = 0; i < nTaps; ++i) {
        avOffset[i] = VECTORT4<float>(avPixelOffset[i].x * fTexelU, avPixelOffset[i].y * fTexelV, 0.0f, 0.0f);
        avWeight[i] = VECTORT4<float>(afWeight[i]);
    }
    // This pass draws in the plain encoding whatever eFormat is; only the perpendicular pass
    // writes eFormat and the colour.
    hr = DrawFilterQuad(pSrcTex, pWorkTex, GetFilterRect(pSrcTex, pWorkTex, uiForceSubWidth, uiForceSubHeight), nTaps,
                        avOffset, avWeight, bScalar ? afWeight : nullptr, FXFMT_RGB_RGB, true);
    if (_FAILED(hr)) return hr;

    // Pass 2: along the perpendicular.
    for (int i = 0; i < nTaps; ++i) {
        // (-y, x) turns the axis by 90 degrees, so the second pass runs across the first.
        avOffset[i] = VECTORT4<float>(-avPixelOffset[i].y * fTexelU, avPixelOffset[i].x * fTexelV, 0.0f, 0.0f);
        avWeight[i] = vColor * afWeight[i];
    }
    return DrawFilterQuad(pWorkTex, pDstTex, GetFilterRect(pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight), nTaps,
                          avOffset, avWeight, bScalar ? afWeight : nullptr, eFormat, false);
}

HRESULT CTextureUtil::FilterReduceWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                           int nTaps, float fAngle, float fLength, float fGain, int eFormat,
                                           const VECTORT4<float>* pvColor, bool bSetSamplerStates,
                                           uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // With the built-in ones normalised, each tap weighs 1 / nTaps times the square root of fGain.
    return FilterReduceWeighted(pSrcTex, pWorkTex, pDstTex, nTaps, fAngle, nullptr, true, fLength, fGain, eFormat,
                                pvColor, bSetSamplerStates, uiForceSubWidth, uiForceSubHeight);
}

HRESULT CTextureUtil::FilterReduceTaps(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                       int nPasses, float fAngle, float fGain, int eFormat,
                                       const VECTORT4<float>* pvColor, bool bSetSamplerStates, uint32_t uiForceSubWidth,
                                       uint32_t uiForceSubHeight)
{
    HRESULT hr = CheckFilterPasses(eFormat, pSrcTex, pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    // No pass would leave the destination unwritten; from the second pass on the destination is read.
    if (nPasses < 1 || !IsGain(fGain) || !IsFiniteValue(fAngle)) return E_INVALIDARG;
    // Passes after the first read the destination into the work texture, so that direction must be
    // drawable too.
    if (nPasses > 1 && !CanRenderInto(pWorkTex, pDstTex)) return E_INVALIDARG;
    if (bSetSamplerStates)
        SetDefaultSamplerStates(1, D3DTEXF_LINEAR,
                                static_cast<int>(m_pGPUDevice->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP)));

    // Each of the 2 * nPasses draws sums three taps of fWeight, a gain of fGain^(1 / (2 nPasses)),
    // so the whole filter has gain fGain. Example nPasses = 2, fGain = 16: fWeight = 2/3, each
    // draw gains 2, four draws give 16.
    const float fWeight = Pow(fGain, 1.0f / static_cast<float>(2 * nPasses)) / 3.0f;
    const VECTORT4<float> vColor = pvColor ? *pvColor : s_vWhite;
    const float c = Cos(fAngle), s = Sin(fAngle);
    const float fTexelU = pSrcTex->GetTexelSizeU(), fTexelV = pSrcTex->GetTexelSizeV();
    float fSpacing = 1.0f;
    // Spacings 1, 3, 9 place each pass's three taps between those of the previous passes, so two
    // passes give nine evenly spaced taps from -4 to 4 texels along each axis.
    for (int p = 0; p < nPasses; ++p, fSpacing *= 3.0f) {
        const bool bLast = p == nPasses - 1;
        CRenderTexture* pPassSrc = p == 0 ? pSrcTex : pDstTex;
        VECTORT4<float> avOffset[3], avWeight[3];
        for (int k = 0; k < 3; ++k) {
            const float d = static_cast<float>(k - 1) * fSpacing;
            avOffset[k] = VECTORT4<float>(c * d * fTexelU, s * d * fTexelV, 0.0f, 0.0f);
            avWeight[k] = VECTORT4<float>(fWeight);
        }
        hr = DrawFilterQuad(pPassSrc, pWorkTex, GetFilterRect(pPassSrc, pWorkTex, uiForceSubWidth, uiForceSubHeight), 3,
                            avOffset, avWeight, nullptr, FXFMT_RGB_RGB, p == 0);
        if (_FAILED(hr)) return hr;
        for (int k = 0; k < 3; ++k) {
            const float d = static_cast<float>(k - 1) * fSpacing;
            avOffset[k] = VECTORT4<float>(-s * d * fTexelU, c * d * fTexelV, 0.0f, 0.0f);
            // The colour and eFormat enter only in the last perpendicular draw; every other draw
            // stays in the plain encoding.
            avWeight[k] = bLast ? vColor * fWeight : VECTORT4<float>(fWeight);
        }
        hr = DrawFilterQuad(pWorkTex, pDstTex, GetFilterRect(pWorkTex, pDstTex, uiForceSubWidth, uiForceSubHeight), 3,
                            avOffset, avWeight, nullptr, bLast ? eFormat : FXFMT_RGB_RGB, false);
        if (_FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTextureUtil::FilterExpand(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWork0,
                                   CRenderTexture* pWork1, int nPasses, float fAngle, float fWeightBase, float fScale,
                                   float fCentreWeightLast, int eFormat, const VECTORT4<float>* pvColor,
                                   bool bSetSamplerStates, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    // Seven hexagon taps whose radius doubles each pass, with a centre weight of 2 on every pass
    // but the last.
    return FilterExpandTaps(pSrcTex, pDstTex, pWork0, pWork1, 7, GetHexagonSampleTable(), nPasses, fAngle, fWeightBase,
                            fScale, 2.0f, fCentreWeightLast, 2.0f, eFormat, pvColor, bSetSamplerStates, uiForceSubWidth,
                            uiForceSubHeight);
}

HRESULT CTextureUtil::FilterExpandTaps(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWork0,
                                       CRenderTexture* pWork1, int nTaps, const VECTORT4<float>* avTaps, int nPasses,
                                       float fAngle, float fWeightBase, float fScale, float fGrowth,
                                       float fCentreWeightLast, float fCentreWeight, int eFormat,
                                       const VECTORT4<float>* pvColor, bool bSetSamplerStates, uint32_t uiForceSubWidth,
                                       uint32_t uiForceSubHeight)
{
    if (!m_pGPUDevice) return E_FAIL;
    HRESULT hr = CheckFilterArguments(eFormat, pSrcTex, pDstTex);
    if (_FAILED(hr)) return hr;
    bool bSubRect = true;
    PFX_ASSERT_SUBWIDTH(bSubRect, pSrcTex);
    PFX_ASSERT_SUBWIDTH(bSubRect, pDstTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pSrcTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pDstTex);
    if (!bSubRect || nTaps < 1 || nTaps > s_nExpandTaps || !avTaps || nPasses < 1 || !IsFiniteValue(fAngle) ||
        !IsFiniteValue(fScale) || !IsFiniteValue(fGrowth))
        return E_INVALIDARG;
    // One rectangle for every pass: the source's texture rectangle and texel size over the destination's quad.
    // Every pass but the last writes a work texture, which must hold that quad and be read with the source's
    // coordinates: a texture of the source's size.
    const FILTERRECT rect = GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    CRenderTexture* const apWork[2] = {pWork0, pWork1};
    // Work textures are checked only for the passes that write them: none for one pass, pWork0 for
    // two, both from three on, since the passes alternate between them.
    for (int p = 0; p + 1 < nPasses && p < 2; ++p) {
        const CRenderTexture* pWork = apWork[p];
        if (!pWork || !pWork->HasDeviceResources()) return E_INVALIDARG;
        if (rect.fWidth > static_cast<float>(pWork->GetWidth()) ||
            rect.fHeight > static_cast<float>(pWork->GetHeight()) || pWork->GetGPUWidth() != pSrcTex->GetGPUWidth() ||
            pWork->GetGPUHeight() != pSrcTex->GetGPUHeight())
            return E_INVALIDARG;
    }
    // Each pass reads the previous pass's target: pass p writes apWork[p % 2] and reads apWork[(p
    // - 1) % 2], and the last writes the destination.
    for (int p = 0; p < nPasses; ++p) {
        const CRenderTexture* pTarget = p == nPasses - 1 ? pDstTex : apWork[p % 2];
        const CRenderTexture* pSource = p == 0 ? pSrcTex : apWork[(p - 1) % 2];
        if (!CanRenderInto(pTarget, pSource)) return E_INVALIDARG;
    }
    (void)fWeightBase; // every weight is normalised: the base has no effect
    if (bSetSamplerStates)
        SetDefaultSamplerStates(1, D3DTEXF_LINEAR,
                                static_cast<int>(m_pGPUDevice->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP)));

    const VECTORT4<float> vColor = pvColor ? *pvColor : s_vWhite;
    const float c = Cos(fAngle), s = Sin(fAngle);
    const float fTexelU = pSrcTex->GetTexelSizeU(), fTexelV = pSrcTex->GetTexelSizeV();
    float fDistance = fScale;
    for (int p = 0; p < nPasses; ++p, fDistance *= fGrowth) {
        const bool bLast = p == nPasses - 1;
        CRenderTexture* pTarget = bLast ? pDstTex : apWork[p % 2];
        CRenderTexture* pSource = p == 0 ? pSrcTex : apWork[(p - 1) % 2];
        float afWeight[s_nExpandTaps];
        float fSum = 0.0f;
        for (int t = 0; t < nTaps; ++t) {
            // avTaps[0] is treated as the centre; the other taps weigh 1.
            afWeight[t] = t == 0 ? (bLast ? fCentreWeightLast : fCentreWeight) : 1.0f;
            fSum += afWeight[t];
        }
        VECTORT4<float> avOffset[s_nExpandTaps], avWeight[s_nExpandTaps];
        for (int t = 0; t < nTaps; ++t) {
            // Weights are divided by their sum: with the hexagon and a centre weight of 2 the sum
            // is 8, so the centre gets 0.25 and each ring tap 0.125; a zero sum leaves them
            // unnormalised.
            const float w = fSum != 0.0f ? afWeight[t] / fSum : afWeight[t];
            avWeight[t] = bLast ? vColor * w : VECTORT4<float>(w);
            // Each tap is rotated by fAngle, scaled by the pass distance fScale * fGrowth^p
            // (fScale, 2 fScale, 4 fScale for the hexagon) and converted with the source's texel
            // size.
            const float a = avTaps[t].x, b = avTaps[t].y;
            avOffset[t] =
                VECTORT4<float>((c * a - s * b) * fDistance * fTexelU, (s * a + c * b) * fDistance * fTexelV, 0, 0);
        }
        // Only the last draw takes the colour and eFormat; intermediate draws use the plain
        // encoding.
        hr = DrawFilterQuad(pSource, pTarget, rect, nTaps, avOffset, avWeight, nullptr, bLast ? eFormat : FXFMT_RGB_RGB,
                            false);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }
    return S_OK;
}

} // namespace PPFX
