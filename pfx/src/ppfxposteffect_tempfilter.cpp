// CPostEffect: the temporary filters inside a post-effect scene. Both end the scene capture, filter what was
// drawn so far (the aperture filter of the depth-of-field stage at a chosen strength, or the depth of field
// of the effect chain), copy the result back into the render scene and restart the capture over it.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gputextureutil.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxSceneTypes.h>

#include <cmath>

namespace PPFX {

namespace {

// Depth and stencil (the Direct3D Z-buffer and stencil clear bits) when they are to be cleared; colour never.
uint32_t RestartClearFlags(bool bClearDepthStencil, bool bDepthStencilRetained)
{
    // The mask is set whenever the caller asks for a clear or the depth-stencil is not kept across
    // the restart, so a restarted scene never starts on a depth-stencil it lost. With no clear
    // requested and a retained buffer the flags are 0, and the old depth and stencil stay.
    return (bClearDepthStencil || !bDepthStencilRetained) ? 6u : 0u;
}

} // namespace

// Gives the current render scene's offset from the first auxiliary buffer, or -1 when the main
// render scene is current; e.g. auxiliary index 3 and current index 4 give 1. This value is later
// handed to BeginPostEffectScene so that a restarted scene lands on the same buffer.
int32_t CPostEffect::GetCurrentAuxiliaryRenderSceneIndex() const
{
    if (m_uiBufferIndex_CurrentRenderScene == m_uiBufferIndex_RenderScene) return -1;
    return static_cast<int32_t>(m_uiBufferIndex_CurrentRenderScene) -
        static_cast<int32_t>(m_uiBufferIndex_RenderSceneAuxiliary);
}

HRESULT CPostEffect::ApplyApertureFilter(float fSize, int32_t eSizeParam, uint32_t uiFlags, float fClearDepth,
                                         uint32_t uiClearStencil, bool bClearDepthStencil)
{
    // A level kind goes straight to the level overload, floored for PFXAFSP_LEVEL_FLOOR (2.7
    // becomes 2.0). A ratio kind goes through the circle-of-confusion lookup. Any other value
    // asserts and returns E_INVALIDARG without touching the scene.
    switch (eSizeParam) {
    case PFXAFSP_LEVEL_FLOOR:
        return ApplyApertureFilter(std::floor(fSize), uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil);
    case PFXAFSP_LEVEL:
        return ApplyApertureFilter(fSize, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil);
    case PFXAFSP_COCRATIO_CEIL:
    case PFXAFSP_COCRATIO:
        // Both ratio kinds share one path; only the CEIL kind asks for the resulting level to be
        // rounded up.
        return ApplyApertureFilterByCircleOfConfusion(fSize, eSizeParam == PFXAFSP_COCRATIO_CEIL, uiFlags, fClearDepth,
                                                      uiClearStencil, bClearDepthStencil);
    default:
        PFX_ASSERT(false);
        return E_INVALIDARG;
    }
}

// Turns a circle-of-confusion-to-screen ratio into a fractional level by interpolating between the
// radii of neighbouring levels. Returns S_FALSE, with nothing filtered, when depth of field is
// unavailable.
HRESULT CPostEffect::ApplyApertureFilterByCircleOfConfusion(float fRatio, bool bRoundUp, uint32_t uiFlags,
                                                            float fClearDepth, uint32_t uiClearStencil,
                                                            bool bClearDepthStencil)
{
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return S_FALSE;
    const int nLevels = m_pDepthOfField->GetNumApertureFilterLevels();
    float fPreviousLevelRadius = 0.0f;
    // The loop stops at the first level whose radius reaches fRatio, leaving fPreviousLevelRadius
    // at the radius just below it (0 before level 0); this relies on radii rising with the level.
    int n = 0;
    for (; n < nLevels; ++n) {
        const float fRadius = m_pDepthOfField->GetLevel(n)->m_fCocToScreenRatio;
        if (fRadius >= fRatio) break;
        fPreviousLevelRadius = fRadius;
    }
    // A ratio beyond every level's radius leaves n at nLevels, so the strongest level, nLevels, is
    // used whole.
    float fLevel = static_cast<float>(nLevels);
    if (n < nLevels) {
        const float fCircleOfConfusionToScreenRatio = fRatio;
        const float fRadius = m_pDepthOfField->GetLevel(n)->m_fCocToScreenRatio;
        PFX_ASSERT(fCircleOfConfusionToScreenRatio > fPreviousLevelRadius);
        // Worked example: radii 0.01 and 0.03 with a ratio of 0.02 stop the loop at n=1 with
        // previous 0.01, giving a blend of (0.02-0.01)/(0.03-0.01)=0.5 and a level of 1.5. With
        // bRoundUp set, that becomes floor(2.49999)=2.
        const float fLevelBlendRatio = (fRatio - fPreviousLevelRadius) / (fRadius - fPreviousLevelRadius);
        PFX_ASSERT(fLevelBlendRatio > 0.0f && fLevelBlendRatio <= 1.0f);
        fLevel = static_cast<float>(n) + fLevelBlendRatio;
        // Adding just under one and flooring rounds any fraction up while a whole level stays
        // unchanged (3.0 stays 3). Fractions below 0.00001 round down.
        if (bRoundUp) fLevel = std::floor(fLevel + 0.99999f);
    }
    return ApplyApertureFilter(fLevel, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil);
}

HRESULT CPostEffect::ApplyApertureFilter(float fLevel, uint32_t uiFlags, float fClearDepth, uint32_t uiClearStencil,
                                         bool bClearDepthStencil)
{
    // A level of 0, a negative level or NaN filters nothing and returns S_FALSE; the negated
    // comparison is what catches NaN.
    if (!m_bAvailableDepthOfField || !m_pDepthOfField || !(fLevel > 0.0f)) return S_FALSE;
    // This filter ends and restarts the post-effect scene, so it is refused outside
    // Begin/EndPostEffectScene.
    if (!GetInBeginEnd()) {
        PFX_ERROR("CPostEffect::ApplyApertureFilter(): Call while BeginPostEffectScene() and EndPostEffectScene().\n");
        PFX_ASSERT(GetInBeginEnd());
        return E_FAIL;
    }
    // Worked example: 2.4 gives iWhole 2, iUpper 3 and a fraction of 0.4, while a whole level 3.0
    // gives 3, 3 and 0.
    const int iWhole = static_cast<int>(fLevel);
    const int iUpper = static_cast<int>(std::ceil(fLevel));
    const float fLevelFraction = fLevel - static_cast<float>(iWhole);
    if (iWhole == iUpper) PFX_ASSERT(fLevelFraction == 0.0f);

    BeginTemporaryFilter(uiFlags);

    int32_t eDecodeFormat = -1;
    int32_t eEncodeFormat = -1;
    // Without glare remapping, the filter converts between the effect and render-scene formats,
    // and the log tone-map factors in the texture utility are refreshed to match. With on-the-fly
    // alpha-luminance remapping both formats become 0. For an 8-bit result the factors are
    // normalised so that B is 1; e.g. A=2, B=0.5 become A=4, B=1.
    if (!m_bRemapHdrGlare) {
        eDecodeFormat = m_eToEffectHdrFormat;
        eEncodeFormat = m_eToRenderSceneFormat;
        float fA = m_fTonemapMappingFactorA;
        float fB = m_fTonemapMappingFactorB;
        if (m_bRemapHdrOnTheFly && PFXTM_GetRemapHdr(m_eTonemap) == PFXREMAPHDR_ALPHALUM) {
            eDecodeFormat = 0;
            eEncodeFormat = 0;
        } else if (GPUFMT_Is8BitFormat(m_pDepthOfField->GetResultFormat())) {
            fA = fA / fB;
            fB = 1.0f;
        }
        if (CTextureUtil* pUtil = CSingleTextureUtil::GetInstance()) pUtil->UpdateLogTonemapParameters(fA, fB);
    }

    CRenderTexture* pSrc = GetCurrentRenderSceneTexture();
    CRenderTexture* pDst = pSrc;
    // Only a level strictly between 0 and 1 can change the destination. If the device cannot
    // render into the texture it reads, the output goes to the auxiliary effect buffer, which
    // EndTemporaryFilter then copies back.
    if (iWhole == 0 && iUpper == 1) {
        PFX_ASSERT(fLevelFraction > 0.0f);
        const bool bSelf = m_pGPUDevice && m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture();
        if (!bSelf && pSrc && pSrc->GetGPUSurfaceLevel(0) == pDst->GetGPURenderSurface()) {
            PFX_ASSERT(m_uiBufferIndex_EffectBufferAuxiliary != m_uiBufferIndex_RenderSceneHdr);
            pDst = m_pRenderBuffer->GetTexture(m_uiBufferIndex_EffectBufferAuxiliary);
        }
    }
    m_pDepthOfField->ApplyApertureFilter(fLevel, pSrc, pDst, eDecodeFormat, eEncodeFormat, true);

    // EndTemporaryFilter restarts the scene and pulls pDst in. Its result, including S_FALSE from
    // PopDeviceState when no state was captured, is what the caller receives.
    const HRESULT hr = EndTemporaryFilter(pDst, fClearDepth, uiClearStencil, bClearDepthStencil, true);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::ApplyApertureFilter(): Failed to call EndTemporaryFilter().\n");
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    return hr;
}

// Before the temporary filter can read the scene, the current auxiliary index is recorded for the
// restart, device state is optionally captured (PFXTF_DEVICESTATE) and the drawn targets are
// resolved. While tiling, every target is resolved; otherwise only the first colour target is.
HRESULT CPostEffect::BeginTemporaryFilter(uint32_t uiFlags)
{
    if (!GetInBeginEnd()) {
        PFX_ERROR("CPostEffect::BeginTemporaryFilter(): Call while BeginPostEffectScene() and EndPostEffectScene().\n");
        PFX_ASSERT(GetInBeginEnd());
        return E_FAIL;
    }
    PFX_ASSERT(!GetInBeginEndTemporaryFilter());
    UpdateEffectStates();
    // This index must be taken before anything changes the current render scene, because
    // EndTemporaryFilter passes it to BeginPostEffectScene.
    m_iTemporaryFilterAuxiliaryIndex = GetCurrentAuxiliaryRenderSceneIndex();
    // The result of the capture is not checked; if nothing was captured, PopDeviceState later just
    // returns S_FALSE.
    if (uiFlags & PFXTF_DEVICESTATE) PushDeviceState();
    m_bInTiling = CRenderTexture::IsInTiling();
    const HRESULT hr =
        CRenderTexture::ResolveCurrentRenderTextures(m_bInTiling ? PFXRESOLVEID_ALL : PFXRESOLVEID_COLOR0, 0);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::BeginTemporaryFilter(): Failed.\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    // The flag is set only after a successful resolve; after a failure EndTemporaryFilter would
    // assert on it.
    SetInBeginEndTemporaryFilter(true);
    return S_OK;
}

// Steps run in a fixed order: resolve what the filter wrote, optionally turn depth of field off so
// the restarted scene does not blur again, clear the in-scene flag so BeginPostEffectScene accepts
// the call, restart on the recorded auxiliary buffer, copy the result in, then restore device
// state.
HRESULT CPostEffect::EndTemporaryFilter(CRenderTexture* pFilterResult, float fClearDepth, uint32_t uiClearStencil,
                                        bool bClearDepthStencil, bool bDisableDepthOfField)
{
    PFX_ASSERT(GetInBeginEndTemporaryFilter());
    SetInBeginEndTemporaryFilter(false);
    PFX_ASSERT(pFilterResult);
    ResolveAllCurrentRenderTextures();
    if (bDisableDepthOfField) SetDepthOfFieldEnable(false);
    SetInBeginEnd(false);
    HRESULT hr = BeginPostEffectScene(RestartClearFlags(bClearDepthStencil, IsDepthStencilRetained()), nullptr,
                                      fClearDepth, uiClearStencil, m_iTemporaryFilterAuxiliaryIndex);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::EndTemporaryFilter(): Failed begin post effect scene(BeginPostEffectScene).\n");
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    // A result that already is the current scene's surface needs no copy.
    CRenderTexture* pCurrent = GetCurrentRenderSceneTexture();
    if (pFilterResult && pCurrent && pFilterResult->GetGPUSurfaceLevel(0) != pCurrent->GetGPURenderSurface())
        CopyToCurrentRenderScene(pFilterResult, 0);
    return PopDeviceState();
}

// Runs only the depth-of-field stage of the effect chain over the scene so far, with optional
// level limits, then restarts the scene and copies the result in. PFXTF_ENABLEDEPTHOFFIELD turns
// depth of field on for this call; if it is still not enabled this frame, the caller's setting
// comes back and S_FALSE is returned.
HRESULT CPostEffect::ApplyDepthOfFieldFilter(int32_t iNearLevelLimit, int32_t iFarLevelLimit, uint32_t uiFlags,
                                             float fClearDepth, uint32_t uiClearStencil, bool bClearDepthStencil)
{
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return S_FALSE;
    // The caller's switch is saved so that each early return can put it back.
    const bool bDepthOfField = m_bDepthOfField;
    if (uiFlags & PFXTF_ENABLEDEPTHOFFIELD) SetDepthOfFieldEnable(true);
    UpdateEffectStates();
    if (!m_bEnabledDepthOfFieldThisFrame) {
        SetDepthOfFieldEnable(bDepthOfField);
        return S_FALSE;
    }
    if (!GetInBeginEnd()) {
        PFX_ERROR("CPostEffect::ApplyDepthOfFieldFilter(): Call while BeginPostEffectScene() and "
                  "EndPostEffectScene().\n");
        PFX_ASSERT(GetInBeginEnd());
        SetDepthOfFieldEnable(bDepthOfField);
        return E_FAIL;
    }
    const int32_t iAuxiliary = GetCurrentAuxiliaryRenderSceneIndex();
    // Index 0 is the near limit and 1 the far limit. A negative argument keeps the stage's own
    // limit, and the saved limits are restored after the pass, so an override lasts only for this
    // call.
    const int iNearLimit = m_pDepthOfField->GetApertureFilterLevelLimit(0);
    const int iFarLimit = m_pDepthOfField->GetApertureFilterLevelLimit(1);
    m_pDepthOfField->SetApertureFilterLevelLimits(iNearLevelLimit < 0 ? iNearLimit : iNearLevelLimit,
                                                  iFarLevelLimit < 0 ? iFarLimit : iFarLevelLimit);

    // Together these make EndPostEffectScene run only depth of field and keep the swap index; both
    // are cleared again once it returns.
    SetSkipSwapIndexToggle(true);
    SetOnlyDepthOfFieldEnable(true);
    // The second argument is -1 when an auxiliary scene is current and 0 otherwise.
    HRESULT hr = EndPostEffectScene(uiFlags, iAuxiliary >= 0 ? -1 : 0);
    if (_FAILED(hr)) {
        PFX_ERROR(
            "CPostEffect::ApplyDepthOfFieldFilter(): Failed to apply Depth of Field Effect(EndPostEffectScene).\n");
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    ResolveAllCurrentRenderTextures();
    SetOnlyDepthOfFieldEnable(false);
    SetSkipSwapIndexToggle(false);
    m_pDepthOfField->SetApertureFilterLevelLimits(iNearLimit, iFarLimit);
    // Depth of field is always left off after a pass, whatever the saved switch was, so the
    // restarted scene does not apply it a second time.
    SetDepthOfFieldEnable(false);

    hr = BeginPostEffectScene(RestartClearFlags(bClearDepthStencil, IsDepthStencilRetained()), nullptr, fClearDepth,
                              uiClearStencil, iAuxiliary);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::ApplyDepthOfFieldFilter(): Failed begin post effect scene(BeginPostEffectScene).\n");
        PFX_ASSERT(_SUCCEEDED(hr));
    }
    CRenderTexture* pResult = m_pRenderBuffer->GetTexture(m_uiBufferIndex_DepthOfFieldResult);
    CRenderTexture* pCurrent = GetCurrentRenderSceneTexture();
    // When the buffers carry remapped HDR, the copy applies a remap derived from m_eTonemap;
    // otherwise eRemap stays 0.
    if (pResult && pCurrent && pResult->GetGPUSurfaceLevel(0) != pCurrent->GetGPURenderSurface()) {
        int32_t eRemap = 0;
        if (m_bRemapHdrViaBuffer)
            eRemap = PFXTM_GetHdrTonemapType(
                HDRTMAP_GetRemapType(EPFXMT_GetHdrTonemap(PFXTM_GetRemappingType(m_eTonemap)), false));
        CopyToCurrentRenderScene(pResult, eRemap);
    }
    // S_FALSE from PopDeviceState (nothing captured) becomes S_OK; only failures pass through.
    hr = PopDeviceState();
    return _FAILED(hr) ? hr : S_OK;
}

// Draws pSource over the whole current render scene as one rectangle with weight 1 and zero
// offset. Its texture coordinates come from the source's own size, so a source of a different size
// is stretched to fit. Returns S_OK without drawing when either texture is missing or the source
// already is the current surface.
HRESULT CPostEffect::CopyToCurrentRenderScene(CRenderTexture* pSource, int32_t eRemap)
{
    CRenderTexture* pDst = GetCurrentRenderSceneTexture();
    if (!pSource || !pDst || pSource->GetGPUSurfaceLevel(0) == pDst->GetGPURenderSurface()) return S_OK;
    const bool bSameSize = pSource->GetWidth() == pDst->GetWidth() && pSource->GetHeight() == pDst->GetHeight();
    // For a same-size copy, the device and source-texture sampler filters are switched for this
    // draw and set to fixed values again after it.
    if (bSameSize) {
        if (m_pGPUDevice) m_pGPUDevice->SetSamplerFilter(0, 1, 1, 0);
        pSource->GetGPUTexture()->SetSamplerFilterMode(1);
    }
    if (CTextureUtil* pUtil = CSingleTextureUtil::GetInstance()) {
        const float fWeight = 1.0f;
        const VECTORT4<float> vOffset(0.0f);
        pUtil->DrawRectGPU_MadT1_Sn(0.0f, 0.0f, static_cast<float>(pDst->GetWidth()),
                                    static_cast<float>(pDst->GetHeight()), 0.0f, 0.0f,
                                    pSource->GetTexCoordU(static_cast<float>(pSource->GetWidth())),
                                    pSource->GetTexCoordV(static_cast<float>(pSource->GetHeight())), 1, &vOffset,
                                    &fWeight, pSource->GetGPUTexture(), eRemap, 0);
    }
    if (bSameSize) {
        if (m_pGPUDevice) m_pGPUDevice->SetSamplerFilter(0, 2, 2, 0);
        pSource->GetGPUTexture()->SetSamplerFilterMode(0);
    }
    return S_OK;
}

} // namespace PPFX
