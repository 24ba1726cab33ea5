// CTextureUtil: the wide Gaussian-like blurs. GaussianBlur covers a rotated hexagon of diameter 3, 5, 9 or 17
// texels (one pass of 7 or 19 taps, or three rhombus-shaped two-pass blurs summed with the centre);
// GaussianBlurRenderToSelf a disc about 17 texels across (a separable 13 x 13 core plus a ring of 24 or 28
// taps, FilterRingTaps).
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"

namespace PPFX {

namespace {

// The hexagon's lattice of diameter 5 has 19 points; a ring pass at most 28 taps.
constexpr int s_nMaxHexagonTaps = 19;
constexpr int nMaxSamples = 28;

// The directions of the large diameters, (0, 1) rotated by the angle and scaled to texels.
inline VECTORT4<float> Direction(float fAngle, float du, float dv)
{
    // Angle 0 gives (0, dv) and a quarter turn gives (-du, 0). The rotation is done before
    // scaling, so the steps stay in texel units on non-square texels.
    return VECTORT4<float>(-Sin(fAngle) * du, Cos(fAngle) * dv, 0.0f, 0.0f);
}

// The texture a render texture owns, or null.
inline IGPUTexture* GPUTextureOf(const CRenderTexture* pTexture)
{
    return pTexture ? pTexture->GetGPUTexture() : nullptr;
}

} // namespace

HRESULT CTextureUtil::GaussianBlur(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* const* apWorkTex,
                                   int nDiameter, float fAngle, float fWeightScale, float fTexelScale, int eFormat,
                                   const VECTORT4<float>& vColorModulate, bool bMirror, uint32_t uiForceSubWidth,
                                   uint32_t uiForceSubHeight)
{
    PFX_ASSERT(nDiameter == 3 || nDiameter == 5 || nDiameter == 9 || nDiameter == 17);
    if (!m_pGPUDevice) return E_FAIL;
    // Only the four diameters have a tap plan: any other is refused before anything is drawn.
    if (nDiameter != 3 && nDiameter != 5 && nDiameter != 9 && nDiameter != 17) return E_INVALIDARG;
    HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    // Finiteness of the angle and texel scale is checked only after the texture checks have
    // passed.
    if (!IsFiniteValue(fAngle) || !IsFiniteValue(fTexelScale)) return E_INVALIDARG;
    const FILTERRECT rect = GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    // Diameters 9 and 17 use the multi-pass rhombus plan. Diameters 3 and 5 use one pass.
    const bool bLarge = nDiameter >= 9;
    if (bLarge) {
        // Three rhombus blurs and their intermediate, each drawn over the destination's quad and read with the
        // source's texture coordinates and texel steps: work textures of the source's texture size.
        if (!apWorkTex) return E_INVALIDARG;
        // Each of the four work textures needs device resources, must cover the filter rectangle,
        // and must match the source's GPU size.
        for (int i = 0; i < 4; ++i) {
            const CRenderTexture* pWork = apWorkTex[i];
            if (!pWork || !pWork->HasDeviceResources() || rect.fWidth > static_cast<float>(pWork->GetWidth()) ||
                rect.fHeight > static_cast<float>(pWork->GetHeight()) ||
                pWork->GetGPUWidth() != pSrcTex->GetGPUWidth() || pWork->GetGPUHeight() != pSrcTex->GetGPUHeight())
                return E_INVALIDARG;
        }
        // Work 3 is rendered from the source, works 0 to 2 from work 3, and the destination from
        // the source and works 0 to 2.
        if (!CanRenderInto(apWorkTex[3], pSrcTex) ||
            !CanRenderInto(pDstTex, pSrcTex, apWorkTex[0], apWorkTex[1], apWorkTex[2]))
            return E_INVALIDARG;
        for (int i = 0; i < 3; ++i)
            if (!CanRenderInto(apWorkTex[i], apWorkTex[3])) return E_INVALIDARG;
    }
    // Mirror addressing on sampler 1 uses the mode the device reports for mirroring, asked with
    // clamp.
    if (bMirror)
        SetDefaultSamplerStates(1, D3DTEXF_LINEAR,
                                static_cast<int>(m_pGPUDevice->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP)));

    // One texel of the source (its texel size: a viewport offset is no part of the step).
    const float du = pSrcTex->GetTexelSizeU() * fTexelScale;
    const float dv = pSrcTex->GetTexelSizeV() * fTexelScale;
    VECTORT4<float> avTexOffset[s_nMaxHexagonTaps], avColorWeight[s_nMaxHexagonTaps];

    if (!bLarge) {
        // Diameter 3 uses the centre and the first ring of the hexagon table (7 taps). Diameter 5
        // adds 12 more points (19 taps).
        const int n = nDiameter == 3 ? 7 : 19;
        const float s = Sin(fAngle), c = Cos(fAngle);
        const VECTORT4<float>* avHexagon = GetHexagonSampleTable();
        for (int i = 0; i < 7; ++i) {
            const float x = avHexagon[i].x, y = avHexagon[i].y;
            // Each table point is rotated by fAngle and then scaled to texel steps.
            avTexOffset[i] = VECTORT4<float>(du * (c * x - s * y), dv * (s * x + c * y), 0.0f, 0.0f);
        }
        if (n == 19) {
            // Taps 7 to 12 double the first ring. Taps 13 to 18 are midpoints of neighbouring
            // doubled taps, and the % 6 pairs tap 12 with tap 7.
            for (int i = 0; i < 6; ++i) avTexOffset[7 + i] = avTexOffset[1 + i] * 2.0f;
            for (int i = 0; i < 6; ++i)
                avTexOffset[13 + i] = (avTexOffset[7 + i] + avTexOffset[7 + (i + 1) % 6]) * 0.5f;
        }
        // Every tap weighs 1 / n, so the sum is fWeightScale times the modulate.
        for (int i = 0; i < n; ++i) avColorWeight[i] = vColorModulate * (fWeightScale / static_cast<float>(n));
        return DrawFilterQuad(pSrcTex, pDstTex, rect, n, avTexOffset, avColorWeight, nullptr, eFormat, false);
    }

    // m is 4 for diameter 9 and 8 for diameter 17.
    const int m = nDiameter / 2;
    // Three rhombi whose first directions lie 120 degrees apart.
    for (int i = 0; i < 3; ++i) {
        float a = fAngle + GPUMath_DegreeToRadian(120.0f * static_cast<float>(i));
        const VECTORT4<float> d = Direction(a, du, dv);
        // The first pass takes m taps at 1 to m texels along d, excluding the centre, each
        // weighing 1 / m. The result goes to work 3 in RGB_RGB.
        for (int k = 0; k < m; ++k) {
            avTexOffset[k] = d * static_cast<float>(k + 1);
            avColorWeight[k] = VECTORT4<float>(1.0f / static_cast<float>(m));
        }
        hr = DrawFilterQuad(pSrcTex, apWorkTex[3], rect, m, avTexOffset, avColorWeight, nullptr, FXFMT_RGB_RGB, false);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
        // The second direction is turned back 120 degrees. Its m + 1 taps at 0 to m texels, centre
        // included, each weigh 1 / (m + 1), which sweeps the line of work 3 into a rhombus of m(m
        // + 1) points.
        a = a + GPUMath_DegreeToRadian(-120.0f);
        const VECTORT4<float> d2 = Direction(a, du, dv);
        for (int k = 0; k <= m; ++k) {
            avTexOffset[k] = d2 * static_cast<float>(k);
            avColorWeight[k] = VECTORT4<float>(1.0f / static_cast<float>(m + 1));
        }
        hr = DrawFilterQuad(apWorkTex[3], apWorkTex[i], rect, m + 1, avTexOffset, avColorWeight, nullptr, FXFMT_RGB_RGB,
                            false);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            return hr;
        }
    }

    // The centre and the three rhombi: every lattice point of the hexagon weighs the same.
    const float fSampleCenterWeight = 1.0f / static_cast<float>(m * (m + 1));
    // For m = 4, the centre weight is 1/20 and fSampleWeight is 1/3.05 = 0.328. Each of the 60
    // rhombus points then weighs 0.328/20 = 0.0164, the same as the centre's 0.05 x 0.328. All 61
    // hexagon points together sum to 1.
    const float fSampleWeight = 1.0f / (fSampleCenterWeight + 3.0f);
    CRenderTexture* const apSrc[4] = {pSrcTex, apWorkTex[0], apWorkTex[1], apWorkTex[2]};
    VECTORT4<float> avWeight[4];
    avWeight[0] = vColorModulate * (fSampleCenterWeight * fSampleWeight);
    for (int i = 1; i < 4; ++i) avWeight[i] = vColorModulate * fSampleWeight;
    // Point filtering is used for the sum. Afterwards all four textures are left on linear
    // filtering whatever they had before, even when the draw fails.
    for (CRenderTexture* pTexture : apSrc) pTexture->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    // Only this final sum uses the caller's encoding pair; the intermediates were all RGB_RGB.
    hr = DrawTexturesMadLumGamma(pDstTex, 4, apSrc, avWeight, 1.0f, 1.0f, eFormat, false);
    for (CRenderTexture* pTexture : apSrc) pTexture->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    return S_OK;
}

HRESULT CTextureUtil::GaussianBlurRenderToSelf(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex0,
                                               CRenderTexture* pWorkTex1, CRenderTexture* pDstTex, float fWeightScale,
                                               bool bRoundCorners, int eFormat, const VECTORT4<float>& vColorModulate,
                                               bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                               uint32_t uiForceSubHeight)
{
    if (!m_pGPUDevice) return E_FAIL;
    // The destination is checked separately because it may be one of these textures.
    HRESULT hr = CheckFilterArguments(eFormat, pSrcTex, pWorkTex0, pWorkTex1);
    if (_FAILED(hr)) return hr;
    if (!pDstTex || !pDstTex->HasDeviceResources()) return E_INVALIDARG;
    // Aliasing of the destination is only asserted here. CanRenderInto below decides whether it is
    // allowed.
    const bool bSelf = pDstTex == pSrcTex || pDstTex == pWorkTex0 || pDstTex == pWorkTex1;
    if (bSelf) PFX_ASSERT(m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture());
    PFX_ASSERT(pWorkTex0 != pWorkTex1);
    PFX_ASSERT(!bForcePointSample);
    bool bSubRect = true;
    PFX_ASSERT_SUBWIDTH(bSubRect, pSrcTex);
    PFX_ASSERT_SUBWIDTH(bSubRect, pDstTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pSrcTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pDstTex);
    if (!bSubRect || pWorkTex0 == pWorkTex1) return E_INVALIDARG;
    // The core goes source -> work 1 -> work 0, the ring source -> work 1, the sum works -> destination: the
    // destination may be the source, a work texture only where the device renders into what it samples.
    if (!CanRenderInto(pWorkTex1, pSrcTex) || !CanRenderInto(pWorkTex0, pWorkTex1) ||
        !CanRenderInto(pDstTex, pWorkTex0, pWorkTex1))
        return E_INVALIDARG;
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    // The core has 13 x 13 = 169 taps and the ring an equivalent weight S. With round corners, S =
    // 54.4, so wCore is 0.757 and wRing 0.243. Without them, S = 59.2, so wCore is 0.741 and wRing
    // 0.259. The two always sum to 1.
    const float k = bRoundCorners ? 0.58f : 0.64f;
    const float S = 80.0f * k + 8.0f;
    const float wCore = 169.0f / (169.0f + S);
    const float wRing = S / (169.0f + S);
    // The end taps of the 13-tap line weigh 0.95 and all others 1.
    static const float afEdgeWeight[13] = {0.95f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.95f};
    hr = FilterReduce(pSrcTex, pWorkTex1, pWorkTex0, 13, afEdgeWeight, true, fWeightScale * wCore, FXFMT_RGB_RGB,
                      &vColorModulate, false, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // The ring overwrites work 1. It must run after the core, which used work 1 as its
    // intermediate.
    hr = FilterRingTaps(pSrcTex, pWorkTex1, fWeightScale * wRing, bRoundCorners, FXFMT_RGB_RGB, vColorModulate, false,
                        false, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // Point filtering is used for the sum. Both work textures are set back to linear afterwards,
    // even if the sum failed.
    pWorkTex0->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    pWorkTex1->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    // The core and ring already carry wCore and wRing, so the sum simply adds the two work
    // textures.
    hr = DrawTexturesMadLumGamma(pDstTex, pWorkTex0, pWorkTex1, nullptr, 1.0f, 1.0f, eFormat, false);
    PFX_ASSERT(_SUCCEEDED(hr));
    pWorkTex0->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    pWorkTex1->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureUtil::FilterRingTaps(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale,
                                     bool bRoundCorners, int eFormat, const VECTORT4<float>& vColorModulate,
                                     bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth,
                                     uint32_t uiForceSubHeight)
{
    if (!m_pGPUDevice) return E_FAIL;
    // Sharing a GPU texture between source and target is only asserted here; CheckFilterPass
    // refuses it unless the device supports it.
    PFX_ASSERT(pSrcTex != pDstTex);
    if (pSrcTex && pDstTex && GPUTextureOf(pSrcTex) == GPUTextureOf(pDstTex))
        PFX_ASSERT(m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture());
    PFX_ASSERT(!bForcePointSample);
    const HRESULT hr = CheckFilterPass(eFormat, pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight);
    if (_FAILED(hr)) return hr;
    if (bBorder) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    // Round corners use all 28 taps, square corners the first 24.
    const int nProcSamples = bRoundCorners ? 28 : 24;
    PFX_ASSERT(nProcSamples <= nMaxSamples);
    VECTORT4<float> avTC[nMaxSamples], avColorWeight[nMaxSamples];
    float afCW[nMaxSamples];
    // The kernel always fills the 28-slot arrays. Only the first nProcSamples taps are weighted
    // and drawn.
    GPUMath_BuildResampleKernel28(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), avTC, afCW, bRoundCorners, 1.0f);
    for (int i = 0; i < nProcSamples; ++i) avColorWeight[i] = vColorModulate * (afCW[i] * fWeightScale);
    return DrawFilterQuad(pSrcTex, pDstTex, GetFilterRect(pSrcTex, pDstTex, uiForceSubWidth, uiForceSubHeight),
                          nProcSamples, avTC, avColorWeight, nullptr, eFormat, true);
}

} // namespace PPFX
