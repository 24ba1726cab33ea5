// The glare's source passes: the bright pass (what lies above a threshold, with a plain or simulated
// vignette) and the lens ghosts (eight point-mirrored, scaled copies of up to four textures in one quad).
#include "gpu/GPUDevice.h"
#include "gpu/GPUEffect.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

namespace {

// The count of lens-ghost copies drawn in one quad. It sets the size of the offset, scaler and
// colour arrays, so a caller's afTexScaler and avColor must each hold at least eight entries.
constexpr int kGhosts = 8;

} // namespace

// ---- technique getters -----------------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_BrightPassT1(int eBrightPass, int iVignetteMode, int nSamples, int eFormat) const
{
    // An out-of-range vignette mode asserts and also returns the null handle. The other bad
    // arguments below return the null handle without asserting.
    if (iVignetteMode < 0 || iVignetteMode >= FX_VIGNETTEMODE_NUM) {
        PFX_RUNTIME_ASSERT(iVignetteMode >= 0 && iVignetteMode < 3);
        return 0;
    }
    // Techniques exist only for single-sample sources, so any nSamples other than 1 yields 0.
    if (eBrightPass < 0 || eBrightPass >= FX_BRIGHTPASSTYPE_NUM || nSamples != 1 || !FXFMT_IsFormat(eFormat)) return 0;
    // The table is indexed by bright-pass type, then vignette mode, then format.
    // DrawRectGPU_BrightPass picks the mode: 0 means no vignette, 1 a rectangle, 2 the simulated
    // vignette.
    return m_shaderSet.hfx.tech_BrightPassT1[eBrightPass][iVignetteMode][eFormat];
}

// The four-source variant that also samples a trim texture. DrawGhost uses it, and it returns 0
// for an unknown format.
FXHANDLE CTextureUtil::GetHandle_tech_GlareGhost_T4_Trim(int eFormat) const
{
    return FXFMT_IsFormat(eFormat) ? m_shaderSet.hfx.tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8[eFormat] : 0;
}

// The three-source variant without a trim texture. DrawGhostTextures uses it.
FXHANDLE CTextureUtil::GetHandle_tech_GlareGhost_T3(int eFormat) const
{
    return FXFMT_IsFormat(eFormat) ? m_shaderSet.hfx.tech_GlareGhost_PointSymmetryT3_S8[eFormat] : 0;
}

// ---- bright pass -----------------------------------------------------------------------------------------

HRESULT CTextureUtil::BrightPass(CRenderTexture* pSource, CRenderTexture* pDest, float fSourceScale, float fOutputScale,
                                 float fThreshold, int eBrightPass, float fRemapWhite,
                                 const VECTORT4<float>* pVignetteLTRB, float fVignetteSimulate0,
                                 float fVignetteSimulate1, float fVignetteSimulate2, float fVignetteSimulate3,
                                 int eFormat, uint32_t uiTargetFlags, bool bResetSamplerStates)
{
    // A missing device fails with E_FAIL before any argument is checked.
    if (!m_pGPUDevice) return E_FAIL;
    if (!pSource || !pDest || !pSource->GetGPUTexture() || !pDest->HasDeviceResources()) return E_INVALIDARG;
    IGPUDevice* pDevice = m_pGPUDevice;
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);

    // Linear filtering is chosen only when the source is filterable and the sizes differ. For
    // example, a filterable 1920x1080 source drawn into a 480x270 target is filtered linearly. A
    // same-size copy, or a source that cannot be filtered, reads texels by point sampling.
    const bool bPointSample =
        !(pSource->IsFilterable() &&
          (pSource->GetWidth() != pDest->GetWidth() || pSource->GetHeight() != pDest->GetHeight()));
    IGPUTexture* pTexture = pSource->GetGPUTexture();
    // Point mode is set both on device sampler 0 and on the texture's own filter mode, and the
    // code after the draw undoes both.
    if (bPointSample) pDevice->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    pTexture->SetSamplerFilterMode(bPointSample ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);

    // The source's width and height in texture coordinates, so the draw reads only the used part
    // of the source texture.
    const float fU = pSource->GetTexCoordU(static_cast<float>(pSource->GetWidth()));
    const float fV = pSource->GetTexCoordV(static_cast<float>(pSource->GetHeight()));
    const float fWidth = static_cast<float>(pDest->GetWidth());
    const float fHeight = static_cast<float>(pDest->GetHeight());

    // The depth-stencil surface is unbound before the destination becomes render target 0, and the
    // draw happens only if both steps succeed.
    HRESULT hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    if (_SUCCEEDED(hr)) hr = pDest->SetRenderTarget(0, uiTargetFlags, true, 0, 0);
    // Example: with a 270-row target, a fourth simulate value of 0.001 is raised to 1.5/270 ≈
    // 0.0056. A negative value, or a vignette that is not simulated, is left unchanged.
    if (_SUCCEEDED(hr)) {
        // The simulated vignette's falloff spans at least one and a half target rows.
        if (fVignetteSimulate0 > 0.0f && fVignetteSimulate3 >= 0.0f)
            fVignetteSimulate3 = std::fmax(fVignetteSimulate3, 1.5f / fHeight);
        // Covers the whole target and maps it to source coordinates 0..fU, 0..fV. The draw flags
        // are always 0 here; uiTargetFlags goes only to SetRenderTarget.
        hr = DrawRectGPU_BrightPass(0.0f, 0.0f, fWidth, fHeight, 0.0f, 0.0f, fU, fV, pTexture, fSourceScale,
                                    fOutputScale, fThreshold, eBrightPass, fRemapWhite, pVignetteLTRB,
                                    fVignetteSimulate0, fVignetteSimulate1, fVignetteSimulate2, fVignetteSimulate3,
                                    eFormat, 0);
    }
    // The restore runs whether or not the draw succeeded. The texture is set back to linear rather
    // than to whatever mode it held before the call.
    if (bPointSample) pDevice->SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    pTexture->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    // Any success code from the draw is reported as S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureUtil::DrawRectGPU_BrightPass(float x, float y, float w, float h, float umin, float vmin, float umax,
                                             float vmax, IGPUTexture* pTexture, float fSourceScale, float fOutputScale,
                                             float fThreshold, int eBrightPass, float fRemapWhite,
                                             const VECTORT4<float>* pVignetteLTRB, float fVignetteSimulate0,
                                             float fVignetteSimulate1, float fVignetteSimulate2,
                                             float fVignetteSimulate3, int eFormat, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // Valid types run from PASSTHROUGH to THRESHOLD_LUMINANCE_REMAP. The format is checked here so
    // the technique lookup cannot index out of range.
    if (eBrightPass < FXBPT_PASSTHROUGH || eBrightPass > FXBPT_THRESHOLD_LUMINANCE_REMAP || !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    // Pass-through reuses the threshold technique with a threshold of 0, so no separate technique
    // is needed for it.
    if (eBrightPass == FXBPT_PASSTHROUGH) {
        eBrightPass = FXBPT_THRESHOLD;
        fThreshold = 0.0f;
    }
    // The remap divides by the white point.
    if (eBrightPass == FXBPT_THRESHOLD_LUMINANCE_REMAP && !(fRemapWhite > 0.0f && std::isfinite(fRemapWhite)))
        return E_INVALIDARG;

    // No rectangle gives mode 0. A rectangle gives mode 1, or mode 2 when the first simulate value
    // is positive.
    int iVignetteMode = pVignetteLTRB ? (fVignetteSimulate0 > 0.0f ? 2 : 1) : 0;
    // A simulated vignette whose second and fourth values are both non-positive falls back to no
    // vignette at all, not to the rectangle mode.
    if (iVignetteMode == 2 && fVignetteSimulate1 <= 0.0f && fVignetteSimulate3 <= 0.0f) iVignetteMode = 0;
    // The simulated vignette's falloff divides by its range (the fourth value).
    if (iVignetteMode == 2 && fVignetteSimulate3 == 0.0f) return E_INVALIDARG;

    // The sample count is always 1 here, matching the only case GetHandle_tech_BrightPassT1
    // accepts.
    const FXHANDLE hTech = GetHandle_tech_BrightPassT1(eBrightPass, iVignetteMode, 1, eFormat);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    pEffect->SetTechnique(hTech);
    // A null texture leaves whatever texture the effect already had bound.
    if (pTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture);
    // Three constant rows follow: source scale, output scale and threshold. Each is copied into
    // all four components and uploaded together in that order.
    s_avScratchConstants[0] = VECTORT4<float>(fSourceScale);
    s_avScratchConstants[1] = VECTORT4<float>(fOutputScale);
    s_avScratchConstants[2] = VECTORT4<float>(fThreshold);
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, s_avScratchConstants, 3);
    if (eBrightPass == FXBPT_THRESHOLD_LUMINANCE_REMAP) {
        // The REINHARD inverse with M = W and U = 1.
        const float fWhite2 = fRemapWhite * fRemapWhite;
        // Example: W = 2 gives fWhite2 = 4, so the vector is (-1, 1, 0.25, 2).
        const VECTORT4<float> vRemap(4.0f / fWhite2 - 2.0f, 1.0f, 1.0f / fWhite2, fWhite2 * 0.5f);
        pEffect->SetValue(hfx.fParam_BrightPassRemapFactor, &vRemap);
    }
    // The simulate values are passed in the order second, third, fourth, first.
    if (iVignetteMode == 2)
        SetVignetteSimulateParameters(fVignetteSimulate1, fVignetteSimulate2, fVignetteSimulate3, fVignetteSimulate0);
    // Without a vignette, one set of texture coordinates is enough.
    if (iVignetteMode == 0) return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
    const float afRect[4] = {umin, vmin, umax, vmax};
    // Both vignette modes draw with a second coordinate set taken from the four components of
    // pVignetteLTRB, read in order starting at x.
    return DrawScreenQuadT2(x, y, w, h, afRect, &pVignetteLTRB->x, uiFlags);
}

// ---- lens ghosts -----------------------------------------------------------------------------------------

HRESULT CTextureUtil::DrawGhostQuad(FXHANDLE hTech, int nTextures, CRenderTexture* const* apSource, IGPUTexture* pTrim,
                                    CRenderTexture* pDest, const float* afTexScaler, float fJitter,
                                    const VECTORT4<float>* avColor, uint32_t uiFlags)
{
    // Nothing is null-checked here: DrawGhost and DrawGhostTextures validate the effect, the
    // sources and the destination first.
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    // The first source's used area sets the coordinates for every bound texture.
    const float fU = apSource[0]->GetTexCoordU(static_cast<float>(apSource[0]->GetWidth()));
    const float fV = apSource[0]->GetTexCoordV(static_cast<float>(apSource[0]->GetHeight()));

    HRESULT hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    // The destination is always bound with ESRTF_BORDERFRAME; the caller's flags apply only to the
    // draw.
    if (_SUCCEEDED(hr)) hr = pDest->SetRenderTarget(0, ESRTF_BORDERFRAME, true, 0, 0);
    if (_FAILED(hr)) return hr;
    pEffect->SetTechnique(hTech);

    // Every copy is centred on the middle of the used area, jittered by the random table along its scale.
    const VECTORT4<float>* avRandom = GetRandomTable();
    // Example: with fU = 1, a scaler of 0.5, a jitter of 0.1 and a random x of 0.3, the offset x
    // is 0.5 + 0.3 × 0.05 = 0.515.
    for (int i = 0; i < kGhosts; ++i) {
        s_avScratchOffsets[i] = VECTORT4<float>(fU * 0.5f, fV * 0.5f, 0.0f, 0.0f);
        if (fJitter != 0.0f) {
            const float k = afTexScaler[i] * fJitter;
            s_avScratchOffsets[i].x += fU * avRandom[i].x * k;
            s_avScratchOffsets[i].y += fV * avRandom[i].y * k;
        }
    }
    pEffect->SetVectorArray(hfx.afUV_TexCoordOffsetV16, s_avScratchOffsets, kGhosts);
    // The vertex program scales by the inverse: a scaler of 0 collapses the copy to its centre.
    float afTexCoordScaler[kGhosts];
    // Example: a scaler of 0.5 becomes 2 and -0.25 becomes -4. A scaler of 0 is replaced by 1000
    // instead of being divided.
    for (int i = 0; i < kGhosts; ++i) afTexCoordScaler[i] = afTexScaler[i] == 0.0f ? 1000.0f : 1.0f / afTexScaler[i];
    pEffect->SetFloatArray(hfx.afParam_TexCoordScaler8, afTexCoordScaler, kGhosts);
    // Eight colour rows are read from avColor, one per copy.
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, avColor, kGhosts);

    // There are five slots: up to four sources plus the optional trim texture, which takes the
    // slot after the last source.
    IGPUTexture* apTexture[5] = {};
    EGPU_SAMPLERSTATEMODE aeSamplerState[5] = {};
    const int nBound = nTextures + (pTrim ? 1 : 0);
    for (int i = 0; i < nTextures; ++i) apTexture[i] = apSource[i]->GetGPUTexture();
    if (pTrim) apTexture[nTextures] = pTrim;
    // Each texture's sampler state is saved, then forced to linear filtering with point mip
    // selection for the draw.
    for (int i = 0; i < nBound; ++i) {
        pEffect->SetTexture(hfx.atex2D_Texture[i], apTexture[i]);
        aeSamplerState[i] = apTexture[i]->GetSamplerStateMode();
        apTexture[i]->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(EGPUSSF_FILTER_LINEAR_MIPPOINT));
    }
    hr = DrawScreenQuadT1(0.0f, 0.0f, static_cast<float>(pDest->GetWidth()), static_cast<float>(pDest->GetHeight()),
                          0.0f, 0.0f, fU, fV, uiFlags);
    // The saved states are restored after the draw, whatever the draw returned.
    for (int i = 0; i < nBound; ++i) apTexture[i]->SetSamplerStateMode(aeSamplerState[i]);
    return hr;
}

HRESULT CTextureUtil::DrawGhost(CRenderTexture* pSource0, CRenderTexture* pSource1, CRenderTexture* pSource2,
                                CRenderTexture* pSource3, IGPUTexture* pTrim, CRenderTexture* pDest,
                                const float* afTexScaler, float fJitter, const VECTORT4<float>* avColor, int eFormat,
                                uint32_t uiFlags)
{
    // The device and effect are checked before the arguments, so a missing device gives E_FAIL
    // even when the arguments are also bad.
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    CRenderTexture* const apSource[4] = {pSource0, pSource1, pSource2, pSource3};
    // All four sources must exist and have GPU textures, because the technique always samples
    // four.
    for (CRenderTexture* pSource : apSource)
        if (!pSource || !pSource->GetGPUTexture()) return E_INVALIDARG;
    if (!pTrim || !pDest || !pDest->HasDeviceResources() || !afTexScaler || !avColor) return E_INVALIDARG;
    // A scaler above 1 in magnitude only asserts; the draw still proceeds with it.
    for (int i = 0; i < kGhosts; ++i)
        if (std::fabs(afTexScaler[i]) > 1.0f) PFX_ASSERT(fabsf(afTexScaler[i]) <= 1.0f);
    const FXHANDLE hTech = GetHandle_tech_GlareGhost_T4_Trim(eFormat);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // The caller's jitter passes through to the offsets.
    return DrawGhostQuad(hTech, 4, apSource, pTrim, pDest, afTexScaler, fJitter, avColor, uiFlags);
}

HRESULT CTextureUtil::DrawGhostTextures(CRenderTexture* pSource0, CRenderTexture* pSource1, CRenderTexture* pSource2,
                                        CRenderTexture* pDest, const float* afTexScaler, const VECTORT4<float>* avColor,
                                        int eFormat, uint32_t uiFlags)
{
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    CRenderTexture* const apSource[3] = {pSource0, pSource1, pSource2};
    for (CRenderTexture* pSource : apSource)
        if (!pSource || !pSource->GetGPUTexture()) return E_INVALIDARG;
    // No trim texture is needed by the three-source technique.
    if (!pDest || !pDest->HasDeviceResources() || !afTexScaler || !avColor) return E_INVALIDARG;
    const FXHANDLE hTech = GetHandle_tech_GlareGhost_T3(eFormat);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // The jitter is fixed at 0, so each copy sits exactly on the centre and the random table is
    // never used.
    return DrawGhostQuad(hTech, 3, apSource, nullptr, pDest, afTexScaler, 0.0f, avColor, uiFlags);
}

} // namespace PPFX
