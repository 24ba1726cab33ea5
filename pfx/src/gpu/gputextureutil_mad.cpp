// CTextureUtil: the multiply-add passes. One skeleton: check the count, find the technique for the count and
// the encoding pair (searching upward on shader model 3, downward otherwise), upload weights, offsets and
// textures, draw one quad.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

namespace PPFX {

namespace {

// Highest vector-weight sample count the one-texture search may reach; s_maxSamples limits texture
// counts and FindTn.
constexpr int maxSamples = 28;
constexpr int s_maxSamples = 16;

} // namespace

// ---- technique getters -----------------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_MadTn_Sn(int nTextures, int eFormat) const
{
    // Tables are indexed by count minus one and then by format, so a count of 1 reads row 0.
    if (nTextures < 1 || nTextures > 16 || !FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx.tech_MadTn[nTextures - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_MadT1_Sn(int nSamples, int eFormat) const
{
    if (nSamples < 1 || nSamples > 32) return 0;
    // Alpha has one column, so the format index is not used for it.
    if (eFormat == FXFMT_ALPHA) return m_shaderSet.hfx.tech_MadAlphaT1_Sn[nSamples - 1][0];
    if (!FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx.tech_MadT1_Sn[nSamples - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_MadT_Sn(int nTextures, int nSamples, int eFormat) const
{
    // Debug builds stop on any count other than 1 or 2; release builds return 0 for these counts.
    PFX_RUNTIME_ASSERT(nTextures == 1 || nTextures == 2);
    if (nTextures == 1) return GetHandle_tech_MadT1_Sn(nSamples, eFormat);
    if (nTextures != 2 || nSamples < 1 || nSamples > 32 || !FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx.tech_MadT2_Sn[nSamples - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_MadOffsetTn(int nTextures, int eFormat) const
{
    if (nTextures < 1 || nTextures > 16 || !FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx.tech_MadOffsetTn[nTextures - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_MadOffsetVignetteTn(int nTextures, int eFormat) const
{
    if (nTextures < 1 || nTextures > 16 || !FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx.tech_MadOffsetVignetteTn[nTextures - 1][eFormat];
}

// Returns the first technique at nTextures or above, up to 16, and reports that count through
// pnFound; with none, both are 0. For example, a table holding entries only at 4 and 8, asked for
// 3, gives the handle at 4 with *pnFound 4. Needs nTextures at least 1.
FXHANDLE CTextureUtil::SearchUp16(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, int* pnFound) const
{
    for (int n = nTextures; n <= 16; ++n) {
        const FXHANDLE hTech = pTable[n - 1][eFormat];
        if (hTech) {
            *pnFound = n;
            return hTech;
        }
        // Fires for each empty entry passed over, not only when the search fails.
        PFX_ASSERT(hTech);
    }
    *pnFound = 0;
    return 0;
}

// Validates the count and format, then always searches upward whatever the shader model, unlike
// the downward search DrawRectGPU_MadTn uses without shader model 3.
HRESULT CTextureUtil::FindTn(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, FXHANDLE* phTech,
                             int* pnFound) const
{
    // Zero textures is reported as not implemented, without an assertion.
    if (nTextures == 0) return E_NOTIMPL;
    if (nTextures < 0 || nTextures > s_maxSamples) {
        PFX_ASSERT(nTextures >= 0 && nTextures <= s_maxSamples);
        return E_NOTIMPL;
    }
    if (!m_shaderSet.m_pEffect || !m_pGPUDevice) return E_FAIL;
    if (!FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    const FXHANDLE hTech = SearchUp16(pTable, nTextures, eFormat, pnFound);
    *phTech = hTech;
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    return S_OK;
}

// ---- one texture, n samples ------------------------------------------------------------------------------

HRESULT CTextureUtil::DrawRectGPU_MadT1_Sn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, int nSamples, const VECTORT4<float>* pOffsets,
                                           const VECTORT4<float>* pWeights, IGPUTexture* pTexture, int eFormat,
                                           uint32_t uiFlags)
{
    // Vector-weight form: each sample has a four-component weight.
    if (nSamples == 0) return E_NOTIMPL;
    if (nSamples < 0 || nSamples > maxSamples) {
        PFX_ASSERT(nSamples >= 0 && nSamples <= maxSamples);
        return E_NOTIMPL;
    }
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // Alpha is accepted here besides the regular formats.
    if (!FXFMT_IsFormat(eFormat) && eFormat != FXFMT_ALPHA) return E_INVALIDARG;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    FXHANDLE hTech = 0;
    int n = nSamples;
    // Shader model 3 searches upward for a technique with at least nSamples samples, stopping at
    // maxSamples; the extra samples get zero weight below.
    if (m_pGPUDevice->IsSupported_ShaderModel3()) {
        hTech = GetHandle_tech_MadT1_Sn(n, eFormat);
        while (!hTech && n < maxSamples) hTech = GetHandle_tech_MadT1_Sn(++n, eFormat);
    } else {
        // Otherwise the search goes downward, so samples beyond the technique's count are dropped.
        for (n = nSamples; n >= 1; --n) {
            hTech = GetHandle_tech_MadT1_Sn(n, eFormat);
            // A count with only a scalar-weight technique is handed to the float overload with the
            // w component of each weight.
            if (!hTech && eFormat != FXFMT_ALPHA && hfx.tech_MadScalarWeightT1_Sn[n - 1][eFormat]) {
                float afWeights[32];
                for (int j = 0; j < nSamples; ++j) afWeights[j] = pWeights ? pWeights[j].w : 1.0f;
                return DrawRectGPU_MadT1_Sn(x, y, w, h, umin, vmin, umax, vmax, nSamples, pOffsets, afWeights, pTexture,
                                            eFormat, uiFlags);
            }
            if (hTech) break;
        }
    }
    if (!hTech) {
        PFX_ERROR("CTextureUtil::DrawRectGPU_MadT1_Sn(): GetHandle_tech_MadT1_Sn(%d, %d) failed.\n", nSamples, eFormat);
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    // Passes how many offsets are given and how many slots the technique has. For example,
    // nSamples 5 with a technique of 8 fills 5 slots; a downward match of 3 uses only the first 3.
    SetTexCoordOffsets(Min(nSamples, n), pOffsets, n);
    const VECTORT4<float> vOne(1.0f), vZero(0.0f);
    // The shared scratch array holds the padded weights: null weights become ones, and slots past
    // nSamples become zero so padded samples add nothing.
    for (int j = 0; j < n; ++j) s_avScratchConstants[j] = j < nSamples ? (pWeights ? pWeights[j] : vOne) : vZero;
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, s_avScratchConstants, static_cast<uint32_t>(n));
    // A null texture leaves the current binding in place.
    if (pTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

// Scalar-weight form. It takes the packed scalar technique path only when the count is 21 or more
// and no vector technique exists at that count; otherwise it widens each weight into a vector and
// uses the vector form.
HRESULT CTextureUtil::DrawRectGPU_MadT1_Sn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, int nSamples, const VECTORT4<float>* pOffsets,
                                           const float* pfWeights, IGPUTexture* pTexture, int eFormat, uint32_t uiFlags)
{
    if (nSamples == 0) return E_NOTIMPL;
    if (nSamples < 0 || nSamples > 32) {
        PFX_ASSERT(nSamples >= 0 && nSamples <= maxSamples);
        return E_NOTIMPL;
    }
    // Unlike the vector form, offsets are required here and alpha is not accepted.
    if (!pOffsets || !FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    // Below 21 samples the vector path is taken directly.
    if (nSamples >= 21 && !GetHandle_tech_MadT1_Sn(nSamples, eFormat)) {
        FXHANDLE hTech = 0;
        int n = nSamples;
        // The same direction rule as the vector form: upward with shader model 3, here up to 32,
        // downward otherwise.
        if (m_pGPUDevice->IsSupported_ShaderModel3()) {
            for (; n <= 32; ++n) {
                hTech = hfx.tech_MadScalarWeightT1_Sn[n - 1][eFormat];
                if (hTech) break;
                PFX_ASSERT(hTech);
            }
        } else {
            for (; n >= 1; --n) {
                hTech = hfx.tech_MadScalarWeightT1_Sn[n - 1][eFormat];
                if (hTech) break;
            }
        }
        if (!hTech) {
            PFX_ASSERT(hTech);
            return E_NOTIMPL;
        }
        pEffect->SetTechnique(hTech);
        SetTexCoordOffsets(Min(nSamples, n), pOffsets, n);
        // Four scalar weights are packed per vector. For example, n 22 gives 6 vectors, or 24
        // slots, where weight j sits in component j%4 of vector j/4 and slots 22 and 23 are zero.
        const int nVectors = (n + 3) / 4;
        for (int j = 0; j < nVectors * 4; ++j)
            s_avScratchConstants[j / 4][j % 4] = j < nSamples && j < n ? (pfWeights ? pfWeights[j] : 1.0f) : 0.0f;
        pEffect->SetVectorArray(hfx.afRGBA_Modulate, s_avScratchConstants, static_cast<uint32_t>(nVectors));
        if (pTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture);
        return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
    }
    // The vector path handles at most maxSamples, so 29 to 32 samples stop here.
    if (nSamples > maxSamples) {
        PFX_ASSERT(nSamples >= 0 && nSamples <= maxSamples);
        return E_NOTIMPL;
    }
    VECTORT4<float> avWeights[32];
    // Each scalar is copied into all four components.
    for (int j = 0; j < nSamples; ++j) avWeights[j] = VECTORT4<float>(pfWeights ? pfWeights[j] : 1.0f);
    return DrawRectGPU_MadT1_Sn(x, y, w, h, umin, vmin, umax, vmax, nSamples, pOffsets, avWeights, pTexture, eFormat,
                                uiFlags);
}

// One sample with no offsets and the given colour weight.
HRESULT CTextureUtil::DrawRectGPU_MadT1(float x, float y, float w, float h, float umin, float vmin, float umax,
                                        float vmax, VECTORT4<float> vWeight, IGPUTexture* pTexture, int eFormat,
                                        uint32_t uiFlags)
{
    return DrawRectGPU_MadT1_Sn(x, y, w, h, umin, vmin, umax, vmax, 1, nullptr, &vWeight, pTexture, eFormat, uiFlags);
}

// Two-texture form limited to 5 samples; debug builds expect exactly 5.
HRESULT CTextureUtil::DrawRectGPU_MadT2_Sn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, int nSamples, const VECTORT4<float>* pOffsets,
                                           const VECTORT4<float>* pWeights, IGPUTexture* pTexture1,
                                           IGPUTexture* pTexture0, int eFormat, uint32_t uiFlags)
{
    const int maxT2Samples = 5;
    if (nSamples == 0) return E_NOTIMPL;
    if (nSamples < 0 || nSamples > maxT2Samples) {
        PFX_ASSERT(nSamples == 4 + 1);
        return E_NOTIMPL;
    }
    PFX_ASSERT(nSamples == 4 + 1);
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    FXHANDLE hTech = 0;
    int n = nSamples;
    // Shader model 3 searches upward to 5; otherwise only the exact count is tried.
    if (m_pGPUDevice->IsSupported_ShaderModel3()) {
        for (; n <= maxT2Samples; ++n) {
            hTech = m_shaderSet.hfx.tech_MadT2_Sn[n - 1][eFormat];
            if (hTech) break;
            PFX_ASSERT(hTech);
        }
    } else {
        hTech = m_shaderSet.hfx.tech_MadT2_Sn[n - 1][eFormat];
    }
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    // Unlike the one-texture form, the full nSamples is passed as the offset count.
    SetTexCoordOffsets(nSamples, pOffsets, n);
    const VECTORT4<float> vOne(1.0f), vZero(0.0f);
    for (int j = 0; j < n; ++j) s_avScratchConstants[j] = j < nSamples ? (pWeights ? pWeights[j] : vOne) : vZero;
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, s_avScratchConstants, static_cast<uint32_t>(n));
    // A null texture keeps whatever that sampler already holds.
    if (pTexture1) pEffect->SetTexture(m_shaderSet.hfx.tex2D_Texture1, pTexture1);
    if (pTexture0) pEffect->SetTexture(m_shaderSet.hfx.tex2D_Texture0, pTexture0);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

// ---- n textures ------------------------------------------------------------------------------------------

HRESULT CTextureUtil::DrawTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                             FXHANDLE hTech, int nTextures, int nTechTextures, IGPUTexture* const* apTextures,
                             const VECTORT4<float>* pWeights, uint32_t uiFlags, float fGammaCorrection)
{
    // No checks are made here: callers must pass a valid technique and ensure the effect exists.
    // The technique may take more textures than given, with nTechTextures of at least nTextures.
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vOne(1.0f), vZero(0.0f);
    // Slots past nTextures get zero weight; null weights become ones.
    for (int i = 0; i < nTechTextures; ++i)
        s_avScratchConstants[i] = i < nTextures ? (pWeights ? pWeights[i] : vOne) : vZero;
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, s_avScratchConstants,
                            static_cast<uint32_t>(nTechTextures));
    // A value of 0 or below leaves the gamma parameter untouched.
    if (fGammaCorrection > 0.0f) pEffect->SetFloat(m_shaderSet.hfx.fParam_GammaCorrection, fGammaCorrection);
    for (int i = 0; i < nTechTextures; ++i) {
        // A null texture within the given range keeps the previous binding, while padding slots
        // are bound to null. For example, 3 textures with a 4-texture technique bind null to slot
        // 3, which also has zero weight.
        IGPUTexture* pTexture = i < nTextures && apTextures ? apTextures[i] : nullptr;
        if (pTexture || i >= nTextures) pEffect->SetTexture(GetSamplerHandle(i), pTexture);
    }
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

// Without shader model 3 the search goes downward and the quad uses only the first n textures.
HRESULT CTextureUtil::DrawRectGPU_MadTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                        float vmax, int nTextures, IGPUTexture* const* apTextures,
                                        const VECTORT4<float>* pWeights, int eFormat, uint32_t uiFlags)
{
    if (nTextures == 0) return E_NOTIMPL;
    if (nTextures < 0 || nTextures > s_maxSamples) {
        PFX_ASSERT(nTextures >= 0 && nTextures <= s_maxSamples);
        return E_NOTIMPL;
    }
    if (!m_shaderSet.m_pEffect || !m_pGPUDevice) return E_FAIL;
    if (!FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    FXHANDLE hTech = 0;
    int n = nTextures;
    if (m_pGPUDevice->IsSupported_ShaderModel3()) {
        hTech = SearchUp16(m_shaderSet.hfx.tech_MadTn, nTextures, eFormat, &n);
    } else {
        // The loop decrements once past the match, and ++n puts it back. For example, a count of 5
        // with a technique at 4 leaves n at 3, then 4.
        for (; n >= 1 && !hTech; --n) hTech = GetHandle_tech_MadTn_Sn(n, eFormat);
        ++n;
    }
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // Min keeps the textures used within the technique's count when the search went downward.
    return DrawTn(x, y, w, h, umin, vmin, umax, vmax, hTech, Min(nTextures, n), n, apTextures, pWeights, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MadLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                                float vmax, float fGamma, int nTextures, IGPUTexture* const* apTextures,
                                                const VECTORT4<float>* pWeights, int eFormat, uint32_t uiFlags)
{
    // A gamma of 1, zero, a negative value or NaN falls back to the plain weighted sum.
    if (!(fGamma != 1.0f && fGamma > 0.0f))
        return DrawRectGPU_MadTn(x, y, w, h, umin, vmin, umax, vmax, nTextures, apTextures, pWeights, eFormat, uiFlags);
    int n = 0;
    FXHANDLE hTech = 0;
    const HRESULT hrFind = FindTn(m_shaderSet.hfx.tech_MadLumGammaTn, nTextures, eFormat, &hTech, &n);
    if (hrFind != S_OK) return hrFind;
    // The shader receives the reciprocal; for example, a gamma of 2 sets 0.5.
    return DrawTn(x, y, w, h, umin, vmin, umax, vmax, hTech, nTextures, n, apTextures, pWeights, uiFlags,
                  1.0f / fGamma);
}

HRESULT CTextureUtil::DrawRectGPU_MadLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                                float vmax, float fGamma, int nTextures,
                                                CRenderTexture* const* apTextures, const VECTORT4<float>* pWeights,
                                                int eFormat, uint32_t uiFlags)
{
    // Converts up to 16 render textures; null entries stay null and so keep the previous binding
    // in DrawTn.
    IGPUTexture* apGPUTextures[16] = {};
    for (int i = 0; i < nTextures && i < 16; ++i)
        apGPUTextures[i] = apTextures && apTextures[i] ? apTextures[i]->GetGPUTexture() : nullptr;
    return DrawRectGPU_MadLumGammaTn(x, y, w, h, umin, vmin, umax, vmax, fGamma, nTextures, apGPUTextures, pWeights,
                                     eFormat, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MadOffsetTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                              float vmax, int nTextures, IGPUTexture* const* apTextures,
                                              const VECTORT4<float>* pvColorWeight,
                                              const VECTORT4<float>* pvOffsetAndClamp, int eFormat, uint32_t uiFlags)
{
    int n = 0;
    FXHANDLE hTech = 0;
    const HRESULT hrFind = FindTn(m_shaderSet.hfx.tech_MadOffsetTn, nTextures, eFormat, &hTech, &n);
    if (hrFind != S_OK) return hrFind;
    // These defaults are used when the caller gives no offset and clamp: zero, zero and 64000 in
    // every component.
    VECTORT4<float> avOffsetAndClamp[3] = {VECTORT4<float>(0.0f), VECTORT4<float>(0.0f), VECTORT4<float>(64000.0f)};
    if (pvOffsetAndClamp)
        for (int i = 0; i < 3; ++i) avOffsetAndClamp[i] = pvOffsetAndClamp[i];
    m_shaderSet.m_pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Offset, avOffsetAndClamp, 3);
    return DrawTn(x, y, w, h, umin, vmin, umax, vmax, hTech, nTextures, n, apTextures, pvColorWeight, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MadOffsetVignetteTn(float x, float y, float w, float h, float umin, float vmin,
                                                      float umax, float vmax, const VECTORT4<float>* pWeight,
                                                      const VECTORT4<float>* pOffset, const VECTORT4<float>* pClamp,
                                                      const float* pfVignetteRect, IGPUTexture* pTexture, int eFormat,
                                                      uint32_t uiFlags)
{
    if (!pWeight || !pOffset || !FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // The vignette path is taken only for a non-null rectangle that is not all zeros.
    const bool bVignette = pfVignetteRect &&
        VECTORT4<float>(pfVignetteRect[0], pfVignetteRect[1], pfVignetteRect[2], pfVignetteRect[3]) !=
            VECTORT4<float>(0.0f);
    const FXHANDLE hTech =
        bVignette ? GetHandle_tech_MadOffsetVignetteTn(1, eFormat) : GetHandle_tech_MadOffsetTn(1, eFormat);
    // Checked before any constant or texture is set.
    if (!hTech) return E_NOTIMPL; // no technique for this format: nothing is set or drawn
    s_avScratchConstants[0] = *pOffset;
    // With no clamp, the defaults match the ones in DrawRectGPU_MadOffsetTn.
    s_avScratchConstants[1] = pClamp ? pClamp[0] : VECTORT4<float>(0.0f);
    s_avScratchConstants[2] = pClamp ? pClamp[1] : VECTORT4<float>(64000.0f);
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, pWeight, 1);
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Offset, s_avScratchConstants, 3);
    if (pTexture) pEffect->SetTexture(m_shaderSet.hfx.tex2D_Texture0, pTexture);
    // The technique is set after the constants and texture in this method.
    pEffect->SetTechnique(hTech);
    const float afRect[4] = {umin, vmin, umax, vmax};
    // The vignette rectangle becomes the second coordinate set.
    if (bVignette) return DrawScreenQuadT2(x, y, w, h, afRect, pfVignetteRect, uiFlags);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MaxColorTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                             float vmax, int nTextures, IGPUTexture* const* apTextures,
                                             const VECTORT4<float>* pvColor, const float* pfWeights, int eFormat,
                                             uint32_t uiFlags)
{
    if (!pvColor) return E_INVALIDARG;
    // One texture reduces to a weighted sum with the colour as weight. For example, colour
    // (1,0.5,0,1) and weight 2 give (2,1,0,2).
    if (nTextures == 1) {
        const VECTORT4<float> vWeight = pfWeights ? *pvColor * pfWeights[0] : *pvColor;
        return DrawRectGPU_MadTn(x, y, w, h, umin, vmin, umax, vmax, 1, apTextures, &vWeight, eFormat, uiFlags);
    }
    int n = 0;
    FXHANDLE hTech = 0;
    const HRESULT hrFind = FindTn(m_shaderSet.hfx.tech_MaxColorTn, nTextures, eFormat, &hTech, &n);
    if (hrFind != S_OK) return hrFind;
    VECTORT4<float> avWeights[16];
    // Each scalar weight is widened to a vector; the colour goes separately into the offset
    // constant.
    for (int i = 0; i < nTextures; ++i) avWeights[i] = VECTORT4<float>(pfWeights ? pfWeights[i] : 1.0f);
    m_shaderSet.m_pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Offset, pvColor, 1);
    return DrawTn(x, y, w, h, umin, vmin, umax, vmax, hTech, nTextures, n, apTextures, avWeights, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MaxColorLumGammaTn(float x, float y, float w, float h, float umin, float vmin,
                                                     float umax, float vmax, float fGamma, int nTextures,
                                                     IGPUTexture* const* apTextures, const VECTORT4<float>* pvColor,
                                                     const float* pfWeights, int eFormat, uint32_t uiFlags)
{
    if (!(fGamma != 1.0f && fGamma > 0.0f))
        return DrawRectGPU_MaxColorTn(x, y, w, h, umin, vmin, umax, vmax, nTextures, apTextures, pvColor, pfWeights,
                                      eFormat, uiFlags);
    int n = 0;
    FXHANDLE hTech = 0;
    const HRESULT hrFind = FindTn(m_shaderSet.hfx.tech_MaxColorLumGammaTn, nTextures, eFormat, &hTech, &n);
    if (hrFind != S_OK) return hrFind;
    VECTORT4<float> avWeights[16];
    // Here the colour is folded into each weight instead; a null colour makes every weight one,
    // whatever pfWeights holds.
    for (int i = 0; i < nTextures; ++i)
        avWeights[i] = pvColor ? *pvColor * (pfWeights ? pfWeights[i] : 1.0f) : VECTORT4<float>(1.0f);
    return DrawTn(x, y, w, h, umin, vmin, umax, vmax, hTech, nTextures, n, apTextures, avWeights, uiFlags,
                  1.0f / fGamma);
}

HRESULT CTextureUtil::DrawRectGPU_MaxColorLumGammaTn(float x, float y, float w, float h, float umin, float vmin,
                                                     float umax, float vmax, float fGamma, int nTextures,
                                                     CRenderTexture* const* apTextures, const VECTORT4<float>* pvColor,
                                                     const float* pfWeights, int eFormat, uint32_t uiFlags)
{
    // Same conversion as in the weighted-sum overload: up to 16 entries, with nulls kept.
    IGPUTexture* apGPUTextures[16] = {};
    for (int i = 0; i < nTextures && i < 16; ++i)
        apGPUTextures[i] = apTextures && apTextures[i] ? apTextures[i]->GetGPUTexture() : nullptr;
    return DrawRectGPU_MaxColorLumGammaTn(x, y, w, h, umin, vmin, umax, vmax, fGamma, nTextures, apGPUTextures, pvColor,
                                          pfWeights, eFormat, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MadAlphaColorT2_Sn(float x, float y, float w, float h, float umin, float vmin,
                                                     float umax, float vmax, IGPUTexture* pTexture0,
                                                     IGPUTexture* pTexture1, const float* pfWeights, int eChannel,
                                                     int eFormat, uint32_t uiFlags)
{
    // pfWeights needs two entries: [0] is the scale and [1] the offset, each copied into all four
    // components.
    if (eChannel < FXSRC_R || eChannel > FXSRC_A || !pfWeights || !FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    const FXHANDLE_FXFMT* const apTables[FXSRC_NUM] = {hfx.tech_MadAlphaColorT2_R_Sn, hfx.tech_MadAlphaColorT2_G_Sn,
                                                       hfx.tech_MadAlphaColorT2_B_Sn, hfx.tech_MadAlphaColorT2_A_Sn};
    // With a second texture, the channel's table at count 1 is used; otherwise the single-texture
    // alpha technique for that channel.
    const FXHANDLE hTech = pTexture1 ? apTables[eChannel][0][eFormat] : hfx.tech_Alpha[eChannel];
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    // A single sample with no offsets.
    SetTexCoordOffsets(1, nullptr, 1);
    const VECTORT4<float> vWeight(pfWeights[0]), vOffset(pfWeights[1]);
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, &vWeight, 1);
    pEffect->SetVectorArray(hfx.afRGBA_Offset, &vOffset, 1);
    if (pTexture0) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture0);
    if (pTexture1) pEffect->SetTexture(hfx.tex2D_Texture1, pTexture1);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

} // namespace PPFX
