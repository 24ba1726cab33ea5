// CPostEffect: the depth-of-field blur factor. The depth-based stages read the factor from the alpha of the
// HDR scene buffer; it is computed there once per frame from the resolved depth texture or from one channel
// of a texture the application gives, or the application has already written it into the scene's alpha.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureutil.h"

namespace PPFX {

// Maps the four channel sources R to A to the channel ids of the drawing utility. The table is
// filled on the first call; any other value reports an error and answers -1.
int32_t PFXDFSRC_GetEffectSource(int32_t eType)
{
    static int32_t s_array[4];
    static bool s_bFilled = false;
    if (!s_bFilled) {
        s_array[PFXDFSRC_R] = FXSRC_R;
        s_array[PFXDFSRC_G] = FXSRC_G;
        s_array[PFXDFSRC_B] = FXSRC_B;
        s_array[PFXDFSRC_A] = FXSRC_A;
        s_bFilled = true;
    }
    if (!(eType >= PFXDFSRC_R && eType <= PFXDFSRC_A)) {
        PFX_ERROR("%s", "PFX_ASSERT(eType >= PFXDFSRC_R && eType < PFXDFSRC_NUM) failed.\n");
        return -1;
    }
    const int i = eType;
    if (s_array[i] < 0) PFX_ERROR("%s", "PFX_ASSERT(s_array[i] != FXSRC_UNKNOWN) failed.\n");
    return s_array[i];
}

// Any stored user texture counts as the source; SetDepthFactorSource never stores one together
// with the depth-texture source.
bool CPostEffect::IsDepthOfFieldFactorSourceUserTexture() const
{
    if (!m_pDepthFactorTexture) return false;
    PFX_ASSERT(m_eDepthFactorSource != PFXDFSRC_DEPTHTEXTURE);
    return true;
}

// Checks only the source value, because SetDepthFactorSource clears the user texture whenever this
// source is chosen.
bool CPostEffect::IsDepthOfFieldFactorSourceDepthTexture() const
{
    if (m_eDepthFactorSource != PFXDFSRC_DEPTHTEXTURE) return false;
    PFX_ASSERT(m_bUtilizeDepthTexture);
    PFX_ASSERT(!m_pDepthFactorTexture);
    return true;
}

CRenderTexture* CPostEffect::ApplyEffects_ResizeChain(CRenderTexture* pSrc)
{
    // A null source means the scene buffer. Without work textures the source comes back unchanged;
    // otherwise the result of resampling through all m_nResizeWorks textures in order is returned.
    if (!pSrc && m_pRenderBuffer) pSrc = m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderScene);
    if (!pSrc || m_nResizeWorks <= 0 || !m_ppResizeWork) return pSrc;
    for (int32_t i = 0; i < m_nResizeWorks; ++i) PFX_ASSERT_TEXT(m_ppResizeWork[i], "pDst");
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    return pUtil ? pUtil->ResampleSteps(pSrc, m_nResizeWorks, m_ppResizeWork) : pSrc;
}

HRESULT CPostEffect::PrepareDepthOfFieldBlurFactor()
{
    PFX_ASSERT(m_bEnabledAnyDepthBaseEffect);
    // Nothing is computed when the factor comes neither from depth nor from a user texture,
    // because the application wrote the alpha itself. Once the factor is stored, later calls
    // return at once.
    if (!m_bDepthToDepthOfFieldFactorAlpha && !IsDepthOfFieldFactorSourceUserTexture()) return S_OK;
    if (m_bDepthOfFieldBlurFactorStoredToAlpha) return S_OK;
    // Multisampled buffers are resolved before the depth is read.
    CRenderTexture::ResolveCurrentRenderTextures(1, 0);
    if (m_pRenderBuffer) m_pRenderBuffer->SetMultisampleBufferMode(static_cast<EMULTISAMPLEBUFFERMODE>(1), -1);
    // Format -1 selects the alpha-only write into the scene buffer.
    ApplyEffects_DepthOfFieldBlurFactor(-1, false, nullptr, nullptr, false);
    return S_OK;
}

HRESULT CPostEffect::ApplyEffects_DepthOfFieldBlurFactor(int32_t eFormat, bool bResetSamplers, CRenderTexture* pSrcRGB,
                                                         CRenderTexture* pDst, bool bDonotSetRenderTarget)
{
    const bool bUser = IsDepthOfFieldFactorSourceUserTexture();
    if (!(m_bDepthToDepthOfFieldFactorAlpha || bUser)) {
        PFX_ERROR("%s",
                  "PFX_ASSERT(m_bDepthToDepthOfFieldFactorAlpha || IsDepthOfFieldFactorSourceUserTexture()) "
                  "failed.\n");
        return S_OK;
    }
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    if (!pUtil || !m_pRenderBuffer || !m_pGPUDevice) return S_OK;
    if (pDst) PFX_ASSERT(!bDonotSetRenderTarget);
    // A negative format asks to replace only the alpha; source and target must then be left to
    // their defaults.
    bool bAlphaOnly = eFormat < 0;
    if (bAlphaOnly) {
        PFX_ASSERT(!pSrcRGB);
        PFX_ASSERT(!pDst);
        CRenderTexture* pScene = m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderScene);
        IGPUTexture* pSceneTexture = pScene ? pScene->GetGPUTexture() : nullptr;
        if (!pSceneTexture || !pSceneTexture->IsUsageQuerySupported(0x80000)) {
            // no blending after the pixel shader: the whole scene is copied onto itself with the factor
            bAlphaOnly = false;
            eFormat = FXFMT_RGB_RGB;
            PFX_ASSERT(m_uiBufferIndex_RenderScene == GetBufferIndex_RenderSceneHdr());
            PFX_ASSERT(m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture());
            CRenderTexture::ResolveCurrentRenderTextures(1, 0);
            m_pRenderBuffer->SetMultisampleBufferMode(static_cast<EMULTISAMPLEBUFFERMODE>(1), -1);
        }
    }
    if (bResetSamplers) pUtil->SetDefaultSamplerStates(bAlphaOnly ? 1 : 2, 2, 4);
    if (bAlphaOnly) {
        // From here on, every return puts the mask mode back to 0.
        m_pGPUDevice->SetColorMaskMode(1);
        eFormat = FXFMT_RGB_RGB;
    } else if (!pSrcRGB) {
        pSrcRGB = m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderScene);
    }
    // The target defaults to the HDR scene buffer. With no colour source, the target's own extent
    // gives the texture coordinates of the full viewport.
    if (!pDst) pDst = m_pRenderBuffer->GetTexture(GetBufferIndex_RenderSceneHdr());
    CRenderTexture* pLogicalSource = pSrcRGB ? pSrcRGB : pDst;
    PFX_ASSERT(pLogicalSource);
    if (!pLogicalSource || !pDst) {
        if (bAlphaOnly) m_pGPUDevice->SetColorMaskMode(0);
        return S_OK;
    }
    const float uMax = pLogicalSource->GetTexCoordU(static_cast<float>(pLogicalSource->GetWidth()));
    const float vMax = pLogicalSource->GetTexCoordV(static_cast<float>(pLogicalSource->GetHeight()));
    const float fWidth = static_cast<float>(pDst->GetWidth()), fHeight = static_cast<float>(pDst->GetHeight());
    // The caller may already have bound the target; with bDonotSetRenderTarget and no separate
    // source, the current binding is kept.
    if (pSrcRGB || !bDonotSetRenderTarget) {
        const HRESULT hr = CRenderTexture::SetRenderTexture(pDst, nullptr, nullptr, 0, nullptr, 1.0f, 0);
        if (FAILED(hr)) {
            PFX_ASSERT(_SUCCEEDED(hr));
            if (bAlphaOnly) m_pGPUDevice->SetColorMaskMode(0);
            return hr;
        }
    }
    IGPUTexture* pGPUDofFactorTexture = nullptr;
    if (m_bDepthToDepthOfFieldFactorAlpha) {
        pGPUDofFactorTexture = m_pRenderBuffer->GetDepthTexture(-1);
        PFX_ASSERT(pGPUDofFactorTexture == GetRenderSceneDepthTexture());
    } else {
        pGPUDofFactorTexture = m_pDepthFactorTexture;
    }
    PFX_ASSERT(pGPUDofFactorTexture);
    if (m_bDepthOfField && m_bEnabledDepthOfFieldParameters && m_pDepthOfField) {
        PFX_ASSERT(m_fDepthFactorBaseDistance == m_fFocusDistance);
        const VECTORT4<float>& v = m_pDepthOfField->GetDofFactorStoreScaleOffset();
        PFX_ASSERT(v.x == m_vDepthFactorScaleOffset.x && v.y == m_vDepthFactorScaleOffset.y);
    }
    if (m_pDepthOfField) m_pDepthOfField->ApplyScaleOffsetParameter();
    IGPUTexture* pColorTexture = pSrcRGB ? pSrcRGB->GetGPUTexture() : nullptr;
    if (pGPUDofFactorTexture) pGPUDofFactorTexture->SetSamplerFilterMode(1);
    if (pColorTexture) pColorTexture->SetSamplerFilterMode(1);
    if (pGPUDofFactorTexture) {
        // The depth path turns depth into the factor using near, far, the base distance and the
        // scale-offset pair, quantized when the stage is. The user path scales and offsets one
        // channel with the weights that convert its current encoding into the optimized factor.
        if (m_bDepthToDepthOfFieldFactorAlpha) {
            const bool bQuantized = m_pDepthOfField && m_pDepthOfField->IsQuantized();
            pUtil->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(0.0f, 0.0f, fWidth, fHeight, 0.0f, 0.0f, uMax, vMax,
                                                               m_fNear, m_fFar, m_fDepthFactorBaseDistance,
                                                               pGPUDofFactorTexture, bQuantized ? 1 : 0, pColorTexture,
                                                               eFormat, m_bReverseDepth, &m_vDepthFactorScaleOffset, 0);
        } else if (bUser) {
            const VECTORT4<float> vConvert =
                GetDepthConversionFactor(PFXDFFMT_CURRENT, PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
            const float afWeights[4] = {vConvert.x, vConvert.y, vConvert.z, vConvert.w};
            pUtil->DrawRectGPU_MadAlphaColorT2_Sn(0.0f, 0.0f, fWidth, fHeight, 0.0f, 0.0f, uMax, vMax,
                                                  pGPUDofFactorTexture, pColorTexture, afWeights,
                                                  PFXDFSRC_GetEffectSource(m_eDepthFactorSource), eFormat, 0);
        } else {
            PFX_ASSERT(false);
        }
    }
    // Filter modes go back to 0 for the colour texture and the user texture; the depth texture
    // keeps mode 1.
    if (bUser && pGPUDofFactorTexture) pGPUDofFactorTexture->SetSamplerFilterMode(0);
    if (pColorTexture) pColorTexture->SetSamplerFilterMode(0);
    if (bAlphaOnly) m_pGPUDevice->SetColorMaskMode(0);
    // Marks the alpha as holding the factor, so PrepareDepthOfFieldBlurFactor returns without
    // drawing while this flag stays set.
    m_bDepthOfFieldBlurFactorStoredToAlpha = true;
    return S_OK;
}

} // namespace PPFX
