// CTextureUtil: the steps every filter and blur pass shares: the sub-rectangle rule, the argument checks and
// the single filter quad.
#include "gpu/gputextureutil_filterstep.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUTexture.h"

namespace PPFX {

// A non-zero forced width or height replaces both the source and destination size on that axis,
// independently of the other axis. For example, forcing 128 on a 256-wide pair gives fWidth 128
// and fU = GetTexCoordU(128), while a forced 0 keeps the destination's own size.
CTextureUtil::FILTERRECT CTextureUtil::GetFilterRect(const CRenderTexture* pSrcTex, const CRenderTexture* pDstTex,
                                                     uint32_t uiForceSubWidth, uint32_t uiForceSubHeight)
{
    const float fSrcWidth = static_cast<float>(uiForceSubWidth ? uiForceSubWidth : pSrcTex->GetWidth());
    const float fSrcHeight = static_cast<float>(uiForceSubHeight ? uiForceSubHeight : pSrcTex->GetHeight());
    FILTERRECT rect;
    rect.fWidth = static_cast<float>(uiForceSubWidth ? uiForceSubWidth : pDstTex->GetWidth());
    rect.fHeight = static_cast<float>(uiForceSubHeight ? uiForceSubHeight : pDstTex->GetHeight());
    rect.fU = pSrcTex->GetTexCoordU(fSrcWidth);
    rect.fV = pSrcTex->GetTexCoordV(fSrcHeight);
    return rect;
}

HRESULT CTextureUtil::CheckFilterArguments(int eFormat, const CRenderTexture* pA, const CRenderTexture* pB,
                                           const CRenderTexture* pC) const
{
    // A missing device or effect is reported as E_FAIL before any argument is inspected.
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    if (!FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    const CRenderTexture* const apTextures[3] = {pA, pB, pC};
    // The third texture is optional. It is checked only when given, while the first two are always
    // required.
    const int nTextures = pC ? 3 : 2;
    for (int i = 0; i < nTextures; ++i)
        if (!apTextures[i] || !apTextures[i]->HasDeviceResources()) return E_INVALIDARG;
    return S_OK;
}

HRESULT CTextureUtil::CheckFilterPass(int eFormat, const CRenderTexture* pSrcTex, const CRenderTexture* pDstTex,
                                      uint32_t uiForceSubWidth, uint32_t uiForceSubHeight) const
{
    // Each texture's GPU size must hold the forced sub-size. A forced size of zero always passes.
    // Every failed check is logged before the pass is refused.
    const HRESULT hr = CheckFilterArguments(eFormat, pSrcTex, pDstTex);
    if (_FAILED(hr)) return hr;
    bool bSubRect = true;
    PFX_ASSERT_SUBWIDTH(bSubRect, pSrcTex);
    PFX_ASSERT_SUBWIDTH(bSubRect, pDstTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pSrcTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pDstTex);
    // The sub-rectangle checks are combined with the rule that the destination must not be the
    // texture it samples.
    return bSubRect && CanRenderInto(pDstTex, pSrcTex) ? S_OK : E_INVALIDARG;
}

HRESULT CTextureUtil::CheckFilterPasses(int eFormat, const CRenderTexture* pSrcTex, const CRenderTexture* pWorkTex,
                                        const CRenderTexture* pDstTex, uint32_t uiForceSubWidth,
                                        uint32_t uiForceSubHeight) const
{
    const HRESULT hr = CheckFilterArguments(eFormat, pSrcTex, pWorkTex, pDstTex);
    if (_FAILED(hr)) return hr;
    bool bSubRect = true;
    PFX_ASSERT_SUBWIDTH(bSubRect, pSrcTex);
    PFX_ASSERT_SUBWIDTH(bSubRect, pWorkTex);
    PFX_ASSERT_SUBWIDTH(bSubRect, pDstTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pSrcTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pWorkTex);
    PFX_ASSERT_SUBHEIGHT(bSubRect, pDstTex);
    // The source and the destination may be one texture: the second pass reads only the work texture.
    return bSubRect && CanRenderInto(pWorkTex, pSrcTex) && CanRenderInto(pDstTex, pWorkTex) ? S_OK : E_INVALIDARG;
}

bool CTextureUtil::CanRenderInto(const CRenderTexture* pTarget, const CRenderTexture* pA, const CRenderTexture* pB,
                                 const CRenderTexture* pC, const CRenderTexture* pD) const
{
    // With no target, or on a device that renders into a sampled texture, nothing is refused.
    // Otherwise a source is refused when it is the target object or shares its GPU texture. Null
    // sources are skipped.
    if (!pTarget || (m_pGPUDevice && m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture())) return true;
    const IGPUTexture* pTargetTexture = pTarget->GetGPUTexture();
    for (const CRenderTexture* pSource : {pA, pB, pC, pD})
        if (pSource && (pSource == pTarget || pSource->GetGPUTexture() == pTargetTexture)) return false;
    return true;
}

HRESULT CTextureUtil::DrawFilterQuad(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const FILTERRECT& rect,
                                     int nTaps, const VECTORT4<float>* pOffsets, const VECTORT4<float>* pvWeights,
                                     const float* pfWeights, int eFormat, bool bUnbindDepthStencil)
{
    HRESULT hr;
    // Unbinding the depth-stencil surface is optional, and its failure stops the pass before the
    // target is bound.
    if (bUnbindDepthStencil) {
        hr = CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
        if (_FAILED(hr)) return hr;
    }
    hr = pDstTex->SetRenderTarget(0, 0, true, 0, 0);
    if (_FAILED(hr)) return hr;
    IGPUTexture* pTexture = pSrcTex->GetGPUTexture();
    // The covering triangle reaches beyond its rectangle: a rectangle smaller than the target's viewport is
    // drawn as a quad, so that nothing outside it is written.
    const uint32_t uiFlags =
        rect.fWidth < static_cast<float>(pDstTex->GetWidth()) || rect.fHeight < static_cast<float>(pDstTex->GetHeight())
        ? static_cast<uint32_t>(FXDRAW_QUAD)
        : 0;
    // Scalar weights, when given, take precedence over the per-channel vector weights.
    if (pfWeights)
        hr = DrawRectGPU_MadT1_Sn(0.0f, 0.0f, rect.fWidth, rect.fHeight, 0.0f, 0.0f, rect.fU, rect.fV, nTaps, pOffsets,
                                  pfWeights, pTexture, eFormat, uiFlags);
    else
        hr = DrawRectGPU_MadT1_Sn(0.0f, 0.0f, rect.fWidth, rect.fHeight, 0.0f, 0.0f, rect.fU, rect.fV, nTaps, pOffsets,
                                  pvWeights, pTexture, eFormat, uiFlags);
    // Any non-failing draw result is reported as S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

} // namespace PPFX
