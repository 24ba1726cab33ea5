// CPostEffect: the end of the post-effect scene. The effect chain in its fixed order through the ring of
// effect buffers (state update, auxiliary blend, depth resolve, copy into the HDR scene buffer, camera motion
// blur before or after the depth of field, depth of field, airy disc, Gaussian blur, lens distortion), then
// the glare and the final tone map (ppfxposteffect_endscene_tonemap.cpp), the depth-stencil rebind and the
// restore of the device state.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/GPUUtil.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gputextureutil.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxSceneTypes.h>

#include <algorithm>
#include <cmath>
#include <d3d9.h>

namespace PPFX {

namespace {

// Masks for CRenderTexture::ResolveCurrentRenderTextures. kResolveAll sets the low five bits and
// is used wherever the whole scene is resolved at once. kResolveColor0 sets only bit 0 and is used
// before each single effect pass.
constexpr uint32_t kResolveAll = 0x1f;
constexpr uint32_t kResolveColor0 = 0x1;
// Passed to SetMultisampleBufferMode on ALL_TEXTURES right after each resolve, so that every
// following pass sees the textures in the same buffer mode.
constexpr EMULTISAMPLEBUFFERMODE kResolvedBufferMode = static_cast<EMULTISAMPLEBUFFERMODE>(1);

// The remap-to-remap format of a remap part (downsampling in the remapped space).
int32_t RemapToRemapFormat(int32_t eRemapHdr)
{
    // Maps each remap kind to its own fixed format number, which the auxiliary blend checks
    // against m_eToEffectToRenderFormat. ALPHALUM and DISABLE both give 0. Any other value asserts
    // in debug builds and also gives 0.
    switch (eRemapHdr) {
    case PFXREMAPHDR_REINHARD:
        return 16;
    case PFXREMAPHDR_REINHARDLUM:
        return 17;
    case PFXREMAPHDR_LOG:
        return 18;
    case PFXREMAPHDR_LOGLUM:
        return 19;
    case PFXREMAPHDR_ALPHALUM:
        return 0;
    default:
        PFX_ASSERT(eRemapHdr == PFXREMAPHDR_DISABLE);
        return 0;
    }
}

} // namespace

// Walks the ring of effect buffers from uiFirst and gives each stage a source index and a result
// index through GetNextEffectBufferIndex. A stage that is off leaves uiCurrent unchanged, so its
// source and result are the same buffer and the next stage reads the previous output directly. For
// example, with only the Gaussian blur on and a start of S, the blur source is S, the work buffer
// is next(S), and the result is next(next(S)); lens distortion, glare and tone map all then read
// that result.
void CPostEffect::AssignEffectBufferPlan(uint32_t uiFirst)
{
    uint32_t uiCurrent = uiFirst;
    // Motion blur placed before the depth of field takes its indices first, so the depth of field
    // reads the motion blur output.
    if (m_bEnabledInternalMotionBlurCamera && m_bMotionBlurCameraBeforeDepthOfField)
        uiCurrent = AssignMotionBlurBufferIndices(uiCurrent);
    m_uiBufferIndex_DepthOfFieldSource = uiCurrent;
    // A depth of field that renders into its own source keeps the result on the source index and
    // uses no extra ring slot.
    if (m_bEnabledDepthOfFieldThisFrame && !m_bDepthOfFieldRenderToSelf)
        uiCurrent = GetNextEffectBufferIndex(uiCurrent);
    m_uiBufferIndex_DepthOfFieldResult = uiCurrent;
    if (!m_bMotionBlurCameraBeforeDepthOfField) uiCurrent = AssignMotionBlurBufferIndices(uiCurrent);
    m_uiBufferIndex_AiryDiscSource = uiCurrent;
    // The airy disc takes two ring slots: a work buffer and then the result after it.
    if (m_bEnabledApertureAiryDiscThisFrame) {
        m_uiBufferIndex_AiryDiscWork = GetNextEffectBufferIndex(uiCurrent);
        uiCurrent = GetNextEffectBufferIndex(m_uiBufferIndex_AiryDiscWork);
    }
    m_uiBufferIndex_AiryDiscResult = m_uiBufferIndex_GaussianBlurSource = uiCurrent;
    if (m_bEnabledGaussianBlurThisFrame) {
        m_uiBufferIndex_GaussianBlurWork = GetNextEffectBufferIndex(uiCurrent);
        uiCurrent = GetNextEffectBufferIndex(m_uiBufferIndex_GaussianBlurWork);
    }
    m_uiBufferIndex_GaussianBlurResult = m_uiBufferIndex_LensDistortionSource = uiCurrent;
    if (m_bEnabledInternalLensDistortion) uiCurrent = GetNextEffectBufferIndex(uiCurrent);
    // The last index of the chain feeds both the glare and the tone map.
    // EndPostEffectScene_GlareAndTonemap relies on this when it reads m_uiBufferIndex_GlareSource.
    m_uiBufferIndex_LensDistortionResult = m_uiBufferIndex_GlareSource = m_uiBufferIndex_TonemapSource = uiCurrent;
}

// Must follow BeginPostEffectScene. The in-begin-end flag is cleared before any other work, so a
// second call without a new Begin fails with E_FAIL. A negative iAuxiliaryCount is allowed only in
// depth-of-field-only mode, which the assert checks. The return value is the last recorded
// failure, or S_OK.
HRESULT CPostEffect::EndPostEffectScene(uint32_t uiFlags, int32_t iAuxiliaryCount)
{
    PFX_TRACE(2, "==== CPostEffect::EndPostEffectScene() ====\n");
    if (!GetInBeginEnd()) {
        PFX_ERROR("CPostEffect::EndPostEffectScene(): EndPostEffectScene() called without BeginPostEffectScene().\n");
        PFX_ASSERT(GetInBeginEnd());
        return E_FAIL;
    }
    SetInBeginEnd(false);
    // Both flags are reset for each frame. The depth resolves below set depth availability again,
    // and the tone-map stage runs auto focus unless it has been marked done in between.
    m_bAvailableDepthTextureBuffer = false;
    m_bAutoFocusDone = false;
    if (iAuxiliaryCount < 0) PFX_ASSERT(GetOnlyDepthOfFieldEnable());

    HRESULT hrLast = S_OK;
    UpdateEffectStates();
    // Read before the no-effect return. It is also handed to GenerateGlare later.
    m_bKeepSwapIndex = (uiFlags & PFXENDSCENE_KEEPSWAPINDEX) != 0;

    // The no-effect path skips the swap-index toggle, the device-state push and every effect. It
    // only detaches the depth-stencil texture and resolves all current targets, returning the
    // resolve failure or S_OK.
    if (uiFlags & PFXENDSCENE_NOEFFECT) {
        PFX_ASSERT(!GetInBeginEnd());
        PFX_ASSERT(!GetInPushDeviceState());
        PFX_ASSERT(!GetInGprAllocation());
        CRenderTexture::ResetCurrentDepthStencilTexture();
        const HRESULT hr = CRenderTexture::ResolveCurrentRenderTextures(kResolveAll, 0);
        return _FAILED(hr) ? hr : S_OK;
    }

    // The swap index toggles once per frame unless m_bSkipSwapIndexToggle or
    // PFXENDSCENE_KEEPSWAPINDEX prevents it.
    if (!m_bSkipSwapIndexToggle && !m_bKeepSwapIndex) ToggleSwapIndex(PFXVIEW_CURRENT);
    // Pairs with the PopDeviceState at the end, which runs only while GetInPushDeviceState reports
    // a push.
    if (uiFlags & PFXENDSCENE_DEVICESTATE) PushDeviceState();

    IDirect3DDevice9* pD3DDevice = m_pGPUDevice ? m_pGPUDevice->GetD3DDevice() : nullptr;
    // Turns off sRGB reads on all 16 sampler stages so the effect passes sample the stored values
    // as they are.
    if (pD3DDevice)
        for (DWORD i = 0; i < 16; ++i) pD3DDevice->SetSamplerState(i, D3DSAMP_SRGBTEXTURE, FALSE);
    if (m_pGPUDevice) {
        IGPUSurface* pTarget = nullptr;
        // The viewport covers render target 0 in full, with depth 0 to 1. The reference taken by
        // AcquireRenderTarget is released right after.
        m_pGPUDevice->AcquireRenderTarget(0, &pTarget);
        if (pTarget) {
            GPUVIEWPORT viewport;
            GPUUtil_SetViewport(&viewport, pTarget->RefPixelDesc().m_uiWidth, pTarget->RefPixelDesc().m_uiHeight, 0, 0,
                                0.0f, 1.0f);
            m_pGPUDevice->SetViewport(&viewport);
            pTarget->Release();
        }
    }

    // Direct application: the chain reads the render scene itself when nothing needs the HDR buffer.
    const int32_t eTonemapLdr = PFXTM_GetTonemapLdr(m_eTonemap);
    const int32_t eRemapHdr = PFXTM_GetRemapHdr(m_eTonemap);
    const bool bSameType = PFXTM_GetTonemappingType(m_eTonemap) == PFXTM_GetRemappingType(m_eTonemap);
    PFX_ASSERT(m_bSameMappingType == bSameType);
    if (bSameType) PFX_ASSERT(PFXTONEMAPLDR_GetMappingType(eTonemapLdr) == PFXREMAPHDR_GetMappingType(eRemapHdr));
    else if (m_bRemapHdrViaBuffer) PFX_ASSERT(m_bRemapHdrViaBufferWithDifferentMapping);
    // The chain reads the render scene directly only when no effect needs the HDR buffer and there
    // is either no remapping or the tone map and remap share one mapping type.
    m_bDirectlyApplyEffectFromRenderScene = !m_bEnabledAnyEffectsToApplyHdr && (!m_bRemapHdrAny || m_bSameMappingType);
    CRenderTexture* pRenderScene = m_pRenderBuffer ? m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderScene) : nullptr;
    CRenderTexture* pRenderSceneHdr =
        m_pRenderBuffer ? m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderSceneHdr) : nullptr;
    // A render scene larger than the HDR buffer on either axis forces the copy. For example, a
    // 1920x1080 scene with a 1280x720 HDR buffer clears the flag.
    if (pRenderScene && pRenderSceneHdr &&
        (pRenderScene->GetWidth() > pRenderSceneHdr->GetWidth() ||
         pRenderScene->GetHeight() > pRenderSceneHdr->GetHeight()))
        m_bDirectlyApplyEffectFromRenderScene = false;
    if (m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture) PFX_ASSERT(m_bDirectlyApplyEffectFromRenderScene);
    const bool bGlare = GetEffectiveGlareEnable();

    // The chain starts from the render scene or from the HDR scene buffer, depending on the choice
    // just made.
    AssignEffectBufferPlan(m_bDirectlyApplyEffectFromRenderScene ? m_uiBufferIndex_RenderScene
                                                                 : m_uiBufferIndex_RenderSceneHdr);

    // Depth and device preparation.
    if (!m_bRequireDepthTexture) CRenderTexture::ResetCurrentDepthStencilTexture();
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    m_bInTiling = CRenderTexture::IsInTiling();
    if (m_bInTiling) {
        // In tiling, every current target is resolved now. Depth counts as available only if that
        // resolve succeeded and depth is required.
        if (_SUCCEEDED(CRenderTexture::ResolveCurrentRenderTextures(kResolveAll, 0)) && m_bRequireDepthTexture) {
            PFX_ASSERT(m_bUtilizeDepthTexture);
            m_bAvailableDepthTextureBuffer = true;
        }
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
    }
    if (pUtil) pUtil->SetDefaultSamplerStates(16, 2, -1);
    if (m_pGPUDevice) m_pGPUDevice->SetSRGBWriteMode(0);

    // On success the depth buffer is marked available. A failure is only logged and asserted; it
    // leaves the flag false and does not touch hrLast.
    auto resolveDepth = [this]() {
        bool bResolved = false;
        const HRESULT hr = CRenderTexture::ResolveCurrentDepthStencilTexture(0, nullptr, 1.0f, 0, &bResolved);
        if (_SUCCEEDED(hr)) {
            PFX_ASSERT(m_bUtilizeDepthTexture);
            m_bAvailableDepthTextureBuffer = true;
        } else {
            PFX_ERROR("CPostEffect::EndPostEffectScene(): CRenderTexture::ResolveCurrentDepthStencilTexture() failed "
                      "(E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
        }
    };

    // Auxiliary blend.
    int32_t nAuxiliary = std::min(iAuxiliaryCount, m_effectParam.m_nAuxiliaryRenderSceneBuffers);
    // nAuxiliary is the smaller of the request and the configured count, so a negative request
    // stays negative.
    if (nAuxiliary != 0) {
        if (m_bRequireDepthTexture) resolveDepth();
        int32_t eBlendFormat = FXFMT_RGB_RGB;
        // With HDR downsampling, the blend works in the remapped format, which must equal the
        // format RemapToRemapFormat gives.
        if (m_bDownsampleHdr) {
            const int32_t eDecodeEncodeFormat = RemapToRemapFormat(eRemapHdr);
            PFX_ASSERT(eDecodeEncodeFormat == m_eToEffectToRenderFormat);
            eBlendFormat = m_eToEffectToRenderFormat;
        }
        if (pUtil) pUtil->UpdateLogTonemapParameters(m_fTonemapMappingFactorA, m_fTonemapMappingFactorB);
        if (_SUCCEEDED(CRenderTexture::ResolveCurrentRenderTextures(kResolveAll, 0)) && m_bRequireDepthTexture)
            m_bAvailableDepthTextureBuffer = true;
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
        // A negative count blends exactly one texture starting at the current render scene instead
        // of at the auxiliary buffers. For example, iAuxiliaryCount -1 with 3 configured gives min
        // -1, uiFirst = current scene, count 1.
        const uint32_t uiFirst =
            nAuxiliary < 0 ? m_uiBufferIndex_CurrentRenderScene : m_uiBufferIndex_RenderSceneAuxiliary;
        if (nAuxiliary < 0) nAuxiliary = 1;
        m_pRenderBuffer->BlendTextures(static_cast<int>(m_uiBufferIndex_RenderScene), static_cast<int>(uiFirst),
                                       nAuxiliary, eBlendFormat, 1.0f, true);
        // After the blend, the render scene buffer becomes the current scene for the later stages.
        m_uiBufferIndex_CurrentRenderScene = m_uiBufferIndex_RenderScene;
    }
    // In tiling, depth availability comes from the resolve above, so no depth-stencil resolve
    // happens here unless an auxiliary blend already ran one.
    if (m_bRequireDepthTexture && !m_bInTiling) resolveDepth();

    // The scene into the HDR scene buffer.
    if (!m_bDirectlyApplyEffectFromRenderScene && (m_bRenderSceneAnotherTexture || m_bInTiling)) {
        CRenderTexture* pSrc = pRenderScene;
        CRenderTexture* pDst = pRenderSceneHdr;
        if (!m_bInTiling) PFX_ASSERT(pSrc != pDst);
        const bool bFactor = m_bDepthToDepthOfFieldFactorAlpha || IsDepthOfFieldFactorSourceUserTexture();
        // The copy is skipped when the destination shares a texture with the source (index 0 or
        // more), unless a blur factor is needed. In that case ApplyEffects_DepthOfFieldBlurFactor
        // writes the destination together with the factor.
        if (pSrc && pDst && (pDst->GetSharedRenderTextureIndex(pSrc) < 0 || bFactor)) {
            CRenderTexture::ResolveCurrentRenderTextures(kResolveAll, 0);
            m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
            const int32_t eChangeFormat = m_eToEffectSourceHdrFormat;
            PFX_ASSERT(eChangeFormat >= 0);
            if (pUtil) pUtil->UpdateLogTonemapParameters(m_fTonemapMappingFactorA, m_fTonemapMappingFactorB);
            pSrc = ApplyEffects_ResizeChain(pSrc);
            if (bFactor) {
                PFX_ASSERT(!m_bDepthOfFieldBlurFactorStoredToAlpha);
                ApplyEffects_DepthOfFieldBlurFactor(eChangeFormat, true, pSrc, nullptr, false);
            } else if (pUtil) {
                pUtil->Resample(pSrc, pDst, eChangeFormat, VECTORT4<float>(1.0f), 0, true, false, 0.0f, 0.0f, 1, 0.0f,
                                1.0f, VECTORT4<float>(0.0f), nullptr);
            }
        }
    }

    // Frame time and diaphragm.
    const float fFrameTime = m_fElapsedTime > 0.0f ? m_fElapsedTime : 1.0f / 60.0f;
    // Computed once and used by both the depth of field and the glare stage.
    const float fDiaphragmRotation = GetDiaphragmRotation();
    if (m_pDepthOfField) m_pDepthOfField->SetDiaphragmRotation(fDiaphragmRotation);

    // Motion blur placed before the depth of field needs the blur factor prepared and color 0
    // resolved before it runs.
    if (m_bMotionBlurCameraBeforeDepthOfField) {
        PFX_ASSERT(m_bEnabledInternalMotionBlurCamera);
        PrepareDepthOfFieldBlurFactor();
        CRenderTexture::ResolveCurrentRenderTextures(kResolveColor0, 0);
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
        const HRESULT hr = ApplyEffects_InternalMotionBlurCamera();
        if (_FAILED(hr)) hrLast = hr;
    }

    if (m_bEnabledDepthOfFieldThisFrame && m_pDepthOfField) {
        m_pRenderBuffer->SetActiveTexture(m_uiBufferIndex_DepthOfFieldResult);
        PrepareDepthOfFieldBlurFactor();
        CRenderTexture::ResolveCurrentRenderTextures(kResolveColor0, 0);
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
        ApplyEffects_AutoFocus();
        int32_t eFormat = m_eToEffectHdrOnTheFlyFormatFast;
        float fMaxMapping = m_fTonemapMappingFactorA;
        float fMappingScale = m_fTonemapMappingFactorB;
        const float fRemap = m_fApertureRemapFactor;
        // A remap factor other than 1 changes the depth-of-field mapping. For example, an RGB_RGB
        // format with fRemap 2 switches to LOGRGBLUM_RGBFAST with max mapping 1 and scale 0.5. Any
        // other format must already have max mapping 1, and only its scale is divided.
        if (fRemap != 1.0f) {
            if (eFormat == FXFMT_RGB_RGB) {
                eFormat = FXFMT_LOGRGBLUM_RGBFAST;
                fMaxMapping = 1.0f;
                fMappingScale = 1.0f / fRemap;
            } else {
                PFX_ASSERT(fMaxMapping == 1.0f);
                fMappingScale = fMappingScale / fRemap;
            }
        }
        m_pDepthOfField->SetTonemapMapping(eFormat, -1, -1);
        if (pUtil) pUtil->UpdateLogTonemapParameters(fMaxMapping, fMappingScale);
        const HRESULT hr =
            m_pDepthOfField->ApplyDepthOfField(m_pRenderBuffer->GetTexture(m_uiBufferIndex_DepthOfFieldSource),
                                               m_pRenderBuffer->GetTexture(m_uiBufferIndex_DepthOfFieldResult), true);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::EndPostEffectScene(): m_pDepthOfField->ApplyDepthOfField() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
            hrLast = hr;
        }
    }

    // Depth-of-field-only mode ends here and returns the last failure or S_OK without the later
    // stages.
    if (GetOnlyDepthOfFieldEnable()) return _FAILED(hrLast) ? hrLast : S_OK;

    if (m_bEnabledInternalMotionBlurCamera && !m_bMotionBlurCameraBeforeDepthOfField) {
        const HRESULT hr = ApplyEffects_InternalMotionBlurCamera();
        if (_FAILED(hr)) hrLast = hr;
    }

    // Radius blurs: the airy disc and the Gaussian blur through mirrored source and work textures.
    auto radiusBlur = [&](uint32_t uiSrc, uint32_t uiWork, uint32_t uiDst, const VECTORT4<float>& vRadius,
                          float fThreshold) {
        // Resolves color 0, blurs src into dst through work, and afterwards sets both sampler
        // address modes back to 1. If any texture or the utility object is missing, the blur is
        // skipped silently and no failure is recorded.
        CRenderTexture::ResolveCurrentRenderTextures(kResolveColor0, 0);
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
        CRenderTexture* pSrc = m_pRenderBuffer->GetTexture(uiSrc);
        CRenderTexture* pWork = m_pRenderBuffer->GetTexture(uiWork);
        CRenderTexture* pDst = m_pRenderBuffer->GetTexture(uiDst);
        if (!pSrc || !pWork || !pDst || !pUtil) return;
        PFX_ASSERT(pSrc->GetHeight() == pWork->GetHeight());
        PFX_ASSERT(pDst->GetHeight() == pWork->GetHeight());
        pSrc->GetGPUTexture()->SetSamplerAddressMode(2);
        pWork->GetGPUTexture()->SetSamplerAddressMode(2);
        const HRESULT hr =
            pUtil->RadiusBlur(pSrc, pWork, pDst, vRadius, 1.0f, fThreshold, 0, VECTORT4<float>(1.0f), m_nReducedWorks,
                              m_papReducedWork ? m_papReducedWork[0] : nullptr, 4.0f, 2, false, false, false, 0, 0);
        if (_FAILED(hr)) hrLast = hr;
        pSrc->GetGPUTexture()->SetSamplerAddressMode(1);
        pWork->GetGPUTexture()->SetSamplerAddressMode(1);
    };
    if (m_bEnabledApertureAiryDiscThisFrame) {
        CRenderTexture* pSrc = m_pRenderBuffer->GetTexture(m_uiBufferIndex_AiryDiscSource);
        // The base radius is height times ratio times 0.42. For example, a height of 1080 with
        // ratio 0.01 gives about 4.54.
        float r = (pSrc ? static_cast<float>(pSrc->GetHeight()) : 0.0f) * m_fAiryDiscRadiusRatio * 0.42f;
        VECTORT4<float> vRadius(r);
        if (m_bApertureAiryDiscRed) {
            // Each channel is scaled by a constant ratio over 5.8756e-7: x by about 1.046, y by
            // about 0.906, z by about 0.796, and w by 1. Without reduced work buffers, r is first
            // capped near 4.78, so x stays at 5 or below.
            const float fRedRatio = 6.145e-7f / 5.8756e-7f;
            if (m_nReducedWorks == 0) r = std::min(r, 5.0f / fRedRatio);
            vRadius = VECTORT4<float>(r * fRedRatio, r * (5.325e-7f / 5.8756e-7f), r * (4.675e-7f / 5.8756e-7f), r);
        } else if (m_nReducedWorks == 0) {
            // Without reduced work buffers, the radius is capped at 5.
            vRadius = VECTORT4<float>(std::min(r, 5.0f));
        }
        // The radii are negated for RadiusBlur. The Gaussian blur passes negative absolute values
        // as well, so the sign of the user's radius does not matter.
        radiusBlur(m_uiBufferIndex_AiryDiscSource, m_uiBufferIndex_AiryDiscWork, m_uiBufferIndex_AiryDiscResult,
                   VECTORT4<float>(-vRadius.x, -vRadius.y, -vRadius.z, -vRadius.w), 0.0002f);
    }
    if (m_bEnabledGaussianBlurThisFrame) {
        const VECTORT4<float>& v = m_vGaussianBlurRadius;
        radiusBlur(m_uiBufferIndex_GaussianBlurSource, m_uiBufferIndex_GaussianBlurWork,
                   m_uiBufferIndex_GaussianBlurResult,
                   VECTORT4<float>(-std::fabs(v.x), -std::fabs(v.y), -std::fabs(v.z), -std::fabs(v.w)),
                   m_fGaussianBlurFalloff);
    }

    if (m_bEnabledInternalLensDistortion && pUtil) {
        CRenderTexture::ResolveCurrentRenderTextures(kResolveColor0, 0);
        m_pRenderBuffer->SetMultisampleBufferMode(kResolvedBufferMode, CRenderTextureArray::ALL_TEXTURES);
        float fAngle = 0.0f, fAngle2 = 0.0f;
        // Both angles come from GetLensDistortionFieldOfView, and the second one takes the place
        // of the first entry of m_afLensDistortionAngle.
        GetLensDistortionFieldOfView(&fAngle, &fAngle2);
        const HRESULT hr = pUtil->DrawRectGPU_LensDistortion(
            m_pRenderBuffer->GetTexture(m_uiBufferIndex_LensDistortionSource),
            m_pRenderBuffer->GetTexture(m_uiBufferIndex_LensDistortionResult), fAngle, GetAspectRatio(),
            m_fLensDistortionAmount, fAngle2, m_afLensDistortionAngle[1], m_afLensDistortionAngle[2],
            m_afLensDistortionAngle[3], m_fLensDistortionExtra0, m_fLensDistortionExtra1, m_eLensDistortionFovBase,
            m_fLensDistortionFovScale, 0, 0);
        if (_FAILED(hr)) hrLast = hr;
    }

    hrLast = EndPostEffectScene_GlareAndTonemap(bGlare, fFrameTime, fDiaphragmRotation);

    // When the tone map writes to the default render target, the default depth-stencil surface is
    // bound again.
    if (m_pGPUTonemapOutputSurface == m_pGPURenderTargetDefault && m_pGPUDevice)
        hrLast = m_pGPUDevice->SetDepthStencilSurface(m_pGPUDepthStencilDefault);
    if (GetInPushDeviceState()) {
        // After the pop, the tone-map output is bound again as render target 0.
        PopDeviceState();
        if (m_pGPUDevice && m_pGPUTonemapOutputSurface) m_pGPUDevice->SetRenderTarget(0, m_pGPUTonemapOutputSurface, 0);
    }
    if (_FAILED(hrLast)) return hrLast;
    PFX_TRACE(2, "==== CPostEffect::EndPostEffectScene() succeeded. ====\n");
    return S_OK;
}

} // namespace PPFX
