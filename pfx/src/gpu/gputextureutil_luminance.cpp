// CTextureUtil: the luminance analysis (one texel's intensity turned into occlusion-query pixel counts
// against the analyzer ramp) and the passes that combine whole render textures: weighted sums with a
// luminance gamma, per-channel maxima and the constant-colour frame.
#include "gpu/GPUDevice.h"
#include "gpu/GPUQuery.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

namespace PPFX {

namespace {

// Upper bound on sources for the combine passes in this file; it also sizes the saved-mode array
// and the scaled-weight copy, so a count above it must be refused before either is filled.
constexpr int maxSamples = 16;

// The weight of channel i of an analysis of n channels (luminance weights w for the luminance channels).
VECTORT4<float> AnalysisWeight(int nChannels, int i, const VECTORT4<float>& w)
{
    // Each entry selects exactly one component, so a weight built from it reads back a single
    // channel of the texel.
    static const VECTORT4<float> s_avChannel[4] = {
        VECTORT4<float>(1.0f, 0.0f, 0.0f, 0.0f), VECTORT4<float>(0.0f, 1.0f, 0.0f, 0.0f),
        VECTORT4<float>(0.0f, 0.0f, 1.0f, 0.0f), VECTORT4<float>(0.0f, 0.0f, 0.0f, 1.0f)};
    // With one or two channels, channel 0 measures the weighted luminance and channel 1 measures
    // alpha alone; with three or four, channel i reads component i. For example, nChannels 2 and i
    // 1 give (0,0,0,1), and nChannels 3 and i 2 give (0,0,1,0).
    if (nChannels <= 2) return i == 0 ? w : s_avChannel[3];
    return s_avChannel[i];
}

} // namespace

// ---- luminance analysis ----------------------------------------------------------------------------------

HRESULT CTextureUtil::AnalyzeLuminance(IGPUTexture* pTexture, IGPUQueryOcclusion* const* apQuery, int nChannels,
                                       const VECTORT4<float>* pWeight)
{
    // Refused before anything is bound: a query per channel is needed, and there are at most four channels.
    if (nChannels < 1 || nChannels > 4) {
        PFX_ASSERT(nChannels >= 1 && nChannels <= 4);
        return E_INVALIDARG;
    }
    // The query array must hold nChannels entries; each one is checked next, before any state
    // changes.
    if (!pTexture || !apQuery) return E_INVALIDARG;
    for (int i = 0; i < nChannels; ++i) {
        IGPUQueryOcclusion* pQueryOcclusion = apQuery[i];
        if (!pQueryOcclusion) {
            PFX_ASSERT(pQueryOcclusion);
            return E_INVALIDARG;
        }
    }
    IGPUDevice* pDevice = m_pGPUDevice;
    // Nothing has been bound yet, so returning here leaves the device as it was.
    if (!pDevice || !m_shaderSet.m_pEffect) return E_FAIL;

    // All analysis quads go into the measurement target and depth buffer, so each query counts
    // only pixels of its own quad.
    HRESULT hr = CRenderTexture::SetRenderTexture(m_pTextureMeasurement, m_pGPUDepthMeasurement, nullptr, 0, nullptr,
                                                  1.0f, 0, 0, 0);
    if (_FAILED(hr)) return hr;
    // Alpha test passes only fragments with alpha above zero, so the occlusion query counts
    // exactly the pixels the analyzer shader keeps.
    pDevice->SetRenderState_AlphaTestEnable(TRUE);
    pDevice->SetRenderState_AlphaFunc(D3DCMP_GREATER, 0.0f);
    // Depth testing stays on but always passes, so depth never hides a fragment from the pixel
    // count.
    pDevice->SetRenderState_ZEnable(TRUE);
    pDevice->SetRenderState_ZFunc(D3DCMP_ALWAYS);

    // Used when the caller gives no luminance weights.
    const VECTORT4<float> w = pWeight ? *pWeight : VECTORT4<float>(0.298912f, 0.586611f, 0.114478f, 0.0f);
    // A failure is recorded and the loop carries on, so every query that was begun is also ended
    // and the render states below are always restored.
    HRESULT hrResult = S_OK;
    for (int i = 0; i < nChannels; ++i) {
        IGPUQueryOcclusion* pQueryOcclusion = apQuery[i];
        // The weight picks which quantity this query measures.
        const VECTORT4<float> vWeight = AnalysisWeight(nChannels, i, w);
        hr = pQueryOcclusion->Begin();
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            hrResult = hr;
        }
        hr = DrawRectGPU_AnalyzeIntensity(pTexture, &vWeight, 0);
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            hrResult = hr;
        }
        // Only checked in debug builds; End is called whatever the result.
        PFX_ASSERT(_SUCCEEDED(pQueryOcclusion->IsReadyForEnd()));
        hr = pQueryOcclusion->End();
        if (_FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            hrResult = hr;
        }
    }
    // Undoes the four states set before the loop and unbinds the measurement targets, so later
    // passes start from defaults.
    pDevice->SetRenderState_AlphaTestEnable(FALSE);
    pDevice->SetRenderState_ZEnable(FALSE);
    CRenderTexture::ResetCurrentDepthStencilTexture();
    CRenderTexture::ResetCurrentRenderTexture(-1);
    // Holds the last failure from the loop, or S_OK.
    return hrResult;
}

// Draws one quad covering the analyzer texture, where each pixel compares the weighted intensity
// of a single source texel with its own analyzer texel. Called with the states AnalyzeLuminance
// set up, the number of surviving pixels becomes the measurement.
HRESULT CTextureUtil::DrawRectGPU_AnalyzeIntensity(IGPUTexture* pTexture, const VECTORT4<float>* pWeight,
                                                   uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pEffect || !pDevice) return E_FAIL;
    if (!pWeight) return E_INVALIDARG;
    // A missing technique is reported as not implemented rather than as a failure.
    const FXHANDLE hTech = m_shaderSet.hfx.tech_AnalyzeIntensity;
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    IGPUTexture* pGPUTextureAnalyzer = m_pGPUTextureAnalyzer;
    // In release builds a null analyzer is tolerated: no analyzer texture is bound and the quad
    // falls back to 16 by 16 pixels.
    PFX_ASSERT(pGPUTextureAnalyzer);
    pEffect->SetTechnique(hTech);
    if (pTexture) pEffect->SetTexture(m_shaderSet.hfx.tex2D_Texture0, pTexture);
    if (pGPUTextureAnalyzer) pEffect->SetTexture(m_shaderSet.hfx.tex2D_Texture1, pGPUTextureAnalyzer);
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, pWeight, 1);
    // Point sampling keeps both the source texel and the ramp texels exact; any blending would
    // change the counts.
    pDevice->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    pDevice->SetSamplerFilter(1, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    float fWidth = 16.0f, fHeight = 16.0f;
    if (pGPUTextureAnalyzer) {
        pGPUTextureAnalyzer->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
        // The quad takes the analyzer's size, so one pixel maps to one ramp texel.
        fWidth = static_cast<float>(pGPUTextureAnalyzer->RefPixelDesc().m_uiWidth);
        fHeight = static_cast<float>(pGPUTextureAnalyzer->RefPixelDesc().m_uiHeight);
    }
    const float afTexel[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // every pixel reads texel (0, 0)
    // The second coordinate set spans the whole analyzer texture from 0 to 1.
    const float afRamp[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const HRESULT hr = DrawScreenQuadT2(0.0f, 0.0f, fWidth, fHeight, afTexel, afRamp, uiFlags);
    // Both samplers are set back to linear, whatever they were before the call.
    pDevice->SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    pDevice->SetSamplerFilter(1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    if (pGPUTextureAnalyzer) pGPUTextureAnalyzer->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return hr;
}

// ---- texture-level combine passes ------------------------------------------------------------------------

HRESULT CTextureUtil::DrawTexturesMadLumGamma(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                              const VECTORT4<float>* pWeights, float fWeightScale, float fGamma,
                                              int eFormat, bool bResetSamplerStates)
{
    // The weight and mode arrays hold 16 entries: more sources are refused before anything is set.
    const HRESULT hr = CheckCombineArguments(pDest, nTextures, apSource, eFormat);
    if (_FAILED(hr)) return hr;
    // Done before the weights or technique are touched.
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    VECTORT4<float> avWeights[maxSamples];
    // With a scale of 1 the caller's pointer is passed through unchanged, including null.
    // Otherwise a scaled copy is made; with null weights each slot becomes the scale itself. For
    // example, a scale of 0.5 with 3 textures and null weights gives three (0.5,0.5,0.5,0.5).
    if (fWeightScale != 1.0f) {
        for (int i = 0; i < nTextures; ++i)
            avWeights[i] = pWeights ? pWeights[i] * fWeightScale : VECTORT4<float>(fWeightScale);
        pWeights = avWeights;
    }
    // The lambda covers the whole destination, reading sources from 0 up to the first source's
    // used coordinate; pWeights is captured by reference, so the scaled copy is what it sees.
    return DrawTexturesCombine(pDest, nTextures, apSource, [&](float fRight, float fBottom) {
        return DrawRectGPU_MadLumGammaTn(0.0f, 0.0f, static_cast<float>(pDest->GetWidth()),
                                         static_cast<float>(pDest->GetHeight()), 0.0f, 0.0f, fRight, fBottom, fGamma,
                                         nTextures, apSource, pWeights, eFormat, 0);
    });
}

// Packs the two sources into an array; both must pass the same checks as the array form.
HRESULT CTextureUtil::DrawTexturesMadLumGamma(CRenderTexture* pDest, CRenderTexture* pSource0, CRenderTexture* pSource1,
                                              const VECTORT4<float>* pWeights, float fWeightScale, float fGamma,
                                              int eFormat, bool bResetSamplerStates)
{
    CRenderTexture* const apSource[2] = {pSource0, pSource1};
    return DrawTexturesMadLumGamma(pDest, 2, apSource, pWeights, fWeightScale, fGamma, eFormat, bResetSamplerStates);
}

HRESULT CTextureUtil::DrawTexturesMaxColor(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                           VECTORT4<float> vColor, const float* pfWeights, float fGamma, int eFormat,
                                           bool bResetSamplerStates)
{
    if (!m_pGPUDevice) return E_FAIL;
    // The count is checked here, before CheckCombineArguments, so the assertion fires in debug
    // builds for a bad count.
    const int nSamples = nTextures;
    if (nSamples < 1 || nSamples > maxSamples) {
        PFX_ASSERT(nSamples >= 1 && nSamples <= maxSamples);
        return E_INVALIDARG;
    }
    const HRESULT hr = CheckCombineArguments(pDest, nTextures, apSource, eFormat);
    if (_FAILED(hr)) return hr;
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    // vColor lives in this frame and is captured by reference, so its address stays valid during
    // the draw.
    return DrawTexturesCombine(pDest, nTextures, apSource, [&](float fRight, float fBottom) {
        return DrawRectGPU_MaxColorLumGammaTn(0.0f, 0.0f, static_cast<float>(pDest->GetWidth()),
                                              static_cast<float>(pDest->GetHeight()), 0.0f, 0.0f, fRight, fBottom,
                                              fGamma, nTextures, apSource, &vColor, pfWeights, eFormat, 0);
    });
}

// Accepts 1 to maxSamples sources. The format and filter check uses only the first source, while
// each source must be non-null, own device resources and be renderable into pDest.
HRESULT CTextureUtil::CheckCombineArguments(const CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                            int eFormat) const
{
    // apSource is checked for null before apSource[0] is read below.
    if (nTextures < 1 || nTextures > maxSamples || !apSource) return E_INVALIDARG;
    const HRESULT hr = CheckFilterArguments(eFormat, pDest, apSource[0]);
    if (_FAILED(hr)) return hr;
    for (int i = 0; i < nTextures; ++i)
        if (!apSource[i] || !apSource[i]->HasDeviceResources() || !CanRenderInto(pDest, apSource[i]))
            return E_INVALIDARG;
    return S_OK;
}

// Saves each source's sampler mode, then sets point filtering for sources the size of the
// destination and linear for the rest, all clamped. Binds pDest without depth, runs draw, and
// restores the modes. Expects arguments already passed through CheckCombineArguments.
HRESULT CTextureUtil::DrawTexturesCombine(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                          const std::function<HRESULT(float, float)>& draw)
{
    EGPU_SAMPLERSTATEMODE aeOldMode[maxSamples];
    for (int i = 0; i < nTextures; ++i) {
        IGPUTexture* pGPUTexture = apSource[i]->GetGPUTexture();
        aeOldMode[i] = pGPUTexture->GetSamplerStateMode();
        const bool bSameSize =
            apSource[i]->GetWidth() == pDest->GetWidth() && apSource[i]->GetHeight() == pDest->GetHeight();
        // For example, a 256 by 256 source into a 256 by 256 target is point-sampled, while a 128
        // by 128 source into it is filtered linearly.
        pGPUTexture->SetSamplerFilterMode(bSameSize ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
        pGPUTexture->SetSamplerAddressMode(EGPUSSF_ADDRESS_CLAMP);
    }
    // Only the used part of the first source is read.
    const float fRight = apSource[0]->GetTexCoordU(static_cast<float>(apSource[0]->GetWidth()));
    const float fBottom = apSource[0]->GetTexCoordV(static_cast<float>(apSource[0]->GetHeight()));
    // No depth-stencil surface is bound for the combine draw.
    HRESULT hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    if (_SUCCEEDED(hr)) hr = pDest->SetRenderTarget(0, 0, true, 0, 0);
    if (_SUCCEEDED(hr)) hr = draw(fRight, fBottom);
    // Every source gets its own mode back, also when the binding failed.
    for (int i = 0; i < nTextures; ++i) apSource[i]->GetGPUTexture()->SetSamplerStateMode(aeOldMode[i]);
    // Failures are passed through; any success code becomes S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

// ---- constant colour -------------------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_ConstantColor(int nOutputs) const
{
    // One output uses its own handle rather than the first entry of the four-output array; counts
    // outside 1 to 4 give 0.
    if (nOutputs == 1) return m_shaderSet.hfx.tech_ConstantColor;
    return nOutputs >= 1 && nOutputs <= 4 ? m_shaderSet.hfx.tech_ConstantColorO4[nOutputs - 1] : 0;
}

// Uses the four-output constant-colour technique with pColor copied into all four slots. It draws
// the frame between the outer and inner rectangles, then restores the previous technique and
// constant array, so the effect state is as it was before the call.
HRESULT CTextureUtil::DrawRectGPU_ConstantColorFrame(float x, float y, float w, float h, float ix, float iy, float iw,
                                                     float ih, const VECTORT4<float>* pColor, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!pColor) return E_INVALIDARG;
    const FXHANDLE hTech = GetHandle_tech_ConstantColor(4);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // Saved before changing anything, so the caller's technique survives the draw.
    const FXHANDLE hOldTech = pEffect->GetCurrentTechnique();
    HRESULT hr = pEffect->SetTechnique(hTech);
    PFX_ASSERT(_SUCCEEDED(hr));
    VECTORT4<float> avOldColor[4], avColor[4];
    // All four slots are read back so they can be put back after the draw.
    hr = pEffect->GetVectorArray(m_shaderSet.hfx.afRGBA_Constant, avOldColor, 4);
    PFX_ASSERT(_SUCCEEDED(hr));
    for (VECTORT4<float>& v : avColor) v = *pColor;
    hr = pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Constant, avColor, 4);
    PFX_ASSERT(_SUCCEEDED(hr));
    hr = DrawScreenFrameT1(x, y, w, h, ix, iy, iw, ih, 0.0f, 0.0f, 1.0f, 1.0f, uiFlags);
    PFX_ASSERT(_SUCCEEDED(hr));
    // A null previous technique is not reapplied; the constant technique stays current.
    if (hOldTech) {
        hr = pEffect->SetTechnique(hOldTech);
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    hr = pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Constant, avOldColor, 4);
    PFX_ASSERT(_SUCCEEDED(hr));
    // The returned result is that of the final restore, so a failed draw shows only in the debug
    // assertion.
    return hr;
}

// The inner rectangle is inset by fWidth on every side. For example, x 10, y 10, w 100, h 50 and
// fWidth 2 give an inner rectangle at (12,12) of size 96 by 46.
HRESULT CTextureUtil::DrawRectGPU_ConstantColor(float x, float y, float w, float h, float fWidth,
                                                const VECTORT4<float>* pColor, uint32_t uiFlags)
{
    return DrawRectGPU_ConstantColorFrame(x, y, w, h, x + fWidth, y + fWidth, w - 2.0f * fWidth, h - 2.0f * fWidth,
                                          pColor, uiFlags);
}

} // namespace PPFX
