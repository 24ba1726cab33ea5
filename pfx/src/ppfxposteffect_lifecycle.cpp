// CPostEffect: the life cycle. The initialisation builds the whole pipeline on one device from the plan
// (buffers, stages, measurements, feedback, pooled textures, their device resources) and ends with the
// default effect state; the release takes everything down again and, on a lost device, keeps the device
// wrapper reserved for the next initialisation. Also the active view and the start of a post-effect scene.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUResourceManage.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexturepool.h"

#include <cfloat>
#include <cstdio>

namespace PPFX {

namespace {

// The clear colour ClearAllTextures passes to every texture group it clears, with all four
// channels zero.
const VECTORT4<float> TRANSPARENT_BLACK(0.0f, 0.0f, 0.0f, 0.0f);

} // namespace

// ---- initialisation -------------------------------------------------------------------------------------

HRESULT CPostEffect::FailInitialize(HRESULT hr)
{
    // A full teardown with no device to keep. IsResettable(nullptr) is false, so the texture
    // utility reference is released and no wrapper is reserved. The caller's HRESULT is returned
    // unchanged so it reaches Initialize's caller.
    Uninitialize(nullptr);
    return hr;
}

// Order: tear down or reuse the old wrapper, check parameters, set up the device wrapper, build
// the plan, make the objects and textures from it, give them device resources, then apply the
// defaults and clear. Each failure after the wrapper step goes through FailInitialize.
HRESULT CPostEffect::Initialize(const PFX_DEVICEPARAM* pDeviceParam, int iGlareQuality, int iDepthOfFieldQuality,
                                uint32_t uiInitFlags, const PFX_INITPARAM* pInitParam)
{
    PFX_TRACE(1, "==== CPostEffect::Initialize() ====\n");
    // Initialisation is refused while a post-effect scene is open, because the teardown below
    // would pull out its render target.
    if (GetInBeginEnd()) return RefuseInBeginEnd("Initialize");
    // Both scene flags are cleared here so that nothing later in the initialisation sees a stale
    // open scene.
    SetInBeginEnd(false);
    SetInBeginEndTemporaryFilter(false);

    // The wrapper of a previous initialisation (or the one kept through a lost device) is reset, not made.
    IGPUDevice* pCandidate = m_pGPUDeviceResetReserved ? m_pGPUDeviceResetReserved : m_pGPUDevice;
    // Computed before the teardown, while m_pGPUDevice still names the previous wrapper. It tells
    // InitializeDeviceWrapper to reset that wrapper rather than make a new one.
    const bool bReuse = IsResettable(pCandidate);
    // With a wrapper already reserved, the teardown has already run, during the lost-device
    // release. Otherwise the current pipeline is taken down here and its wrapper is kept when it
    // wraps the same device.
    if (!m_pGPUDeviceResetReserved) Uninitialize(pCandidate);
    // The reservation is used up at this point; from here on only bReuse carries it.
    m_pGPUDeviceResetReserved = nullptr;

    // The init flags and parameters are stored before the device parameter is checked, so they are
    // set even when that check fails.
    SetInitParameters(uiInitFlags, pInitParam);
    SetRenderSceneHeightReverse_Gcm(true);
    if (!pDeviceParam) {
        PFX_ERROR("CPostEffect::Initialize(): DeviceParam must be set.\n");
        return E_INVALIDARG;
    }
    HRESULT hr = PrepareInitParameters(iGlareQuality, iDepthOfFieldQuality);
    if (_FAILED(hr)) return hr;

    // The D3D device and output surface come from the caller's parameters; bReuse selects reset or
    // creation of the wrapper.
    hr = InitializeDeviceWrapper(pDeviceParam->m_pD3DDevice, pDeviceParam->m_pOutputSurface, bReuse);
    if (_FAILED(hr)) return FailInitialize(hr);

    // The plan only lives on the heap for the build steps and is deleted at the next PFX_DELETE,
    // whether or not the build succeeded.
    POSTEFFECT_PLAN* pPlan = PFX_NEW("CPostEffect::Initialize() plan") POSTEFFECT_PLAN();
    if (!pPlan) return FailInitialize(E_OUTOFMEMORY);
    // Each later step runs only if every earlier one succeeded, so hr holds the first failure.
    // ResetTonemapOutput runs either way.
    hr = PlanInitialization(iGlareQuality, iDepthOfFieldQuality, pPlan);
    ResetTonemapOutput();
    if (_SUCCEEDED(hr)) hr = CreateObjects(*pPlan);
    if (_SUCCEEDED(hr)) hr = CreateFromPlan(*pPlan);
    PFX_DELETE(pPlan);
    // Device resources come after the plan is freed; they only need the objects already made from
    // it.
    if (_SUCCEEDED(hr)) hr = InitializeDeviceResources();
    if (_FAILED(hr)) return FailInitialize(hr);

    // Defaults are applied before the clear so that the setters see the finished objects. The
    // exposure reset uses the same 0.18 key as the default auto-exposure parameters.
    ApplyDefaultEffectState();
    ClearAllTextures();
    ResetAutoExposure(PFXVIEW_ALL, 0.18f, 1.0f);
    ResetAutoFocus(PFXVIEW_ALL, 0.0f);

    // The default render target and depth-stencil surface are bound last, so the caller gets the
    // device back in its default state.
    m_pGPUDevice->SetRenderTarget(0, m_pGPURenderTargetDefault);
    m_pGPUDevice->SetDepthStencilSurface(m_pGPUDepthStencilDefault);
    PFX_TRACE(1, "==== CPostEffect::Initialize() succeeded. ====\n");
    return S_OK;
}

// The shared texture utility, the stage objects, the per-view records with their measurements and the swap
// indices.
HRESULT CPostEffect::CreateObjects(const POSTEFFECT_PLAN& /*plan*/)
{
    // The shared texture utility reference is taken once per holder. After a release that kept the
    // device, the flag is still set, so a re-initialisation does not add a second reference.
    if (!m_bHoldsTextureUtil) {
        if (!CSingleTextureUtil::AddRef()) return E_OUTOFMEMORY;
        m_bHoldsTextureUtil = true;
    }
    m_pRenderBuffer = CRenderTextureArray::Create(__FILE__, __LINE__, "CPostEffect::m_pRenderBuffer");
    m_pRenderGlare = CRenderGlare::Create(__FILE__, __LINE__, "CPostEffect::m_pRenderGlare");
    m_pDepthOfField = CDepthOfField::Create(__FILE__, __LINE__, "CPostEffect::m_pDepthOfField");
    // The three creations are checked together. If one is missing, the others are already stored
    // in members, where the failing initialisation's teardown releases them.
    if (!m_pRenderBuffer || !m_pRenderGlare || !m_pDepthOfField) return E_OUTOFMEMORY;
    // The per-view parameter records must exist before the loop below writes their measurement
    // objects.
    HRESULT hr = CreateAutoAdjustParams();
    if (_FAILED(hr)) return hr;
    for (int32_t i = 0; i < GetNumViews(); ++i) {
        char szName[96];
        // snprintf truncates the debug name to the 96-byte buffer, so a long view index cannot
        // overrun it.
        std::snprintf(szName, sizeof(szName), "CPostEffect::m_pAutoExposureParam[%d].m_pQuerySceneLuminance",
                      static_cast<int>(i));
        m_pAutoExposureParam[i].m_pQuerySceneLuminance = CTextureLuminanceManage::Create(__FILE__, __LINE__, szName);
        std::snprintf(szName, sizeof(szName), "CPostEffect::m_pAutoFocusParam[%d].m_pQuerySceneDepth",
                      static_cast<int>(i));
        m_pAutoFocusParam[i].m_pQuerySceneDepth = CTextureLuminanceManage::Create(__FILE__, __LINE__, szName);
        if (!m_pAutoExposureParam[i].m_pQuerySceneLuminance || !m_pAutoFocusParam[i].m_pQuerySceneDepth)
            return E_OUTOFMEMORY;
    }
    // The swap indices come last; their result is the result of the whole step.
    return CreateSwapIndices();
}

// Steps 17 to 24 of the plan: the buffer array, shared and work textures, the stages' records, the
// measurements, the feedback buffers and the tone map's pooled textures.
HRESULT CPostEffect::CreateFromPlan(const POSTEFFECT_PLAN& plan)
{
    CTextureUtil* pTexUtil = CSingleTextureUtil::GetInstance();
    // Textures are not cleared as they are made. ClearAllTextures clears them all once, after the
    // default state is applied.
    CRenderTexture::SetClearOnCreate(false);
    // Device initialisation of the shared pool stays off while the textures below are allocated.
    // InitializeDeviceResources turns it back on after it has initialised the pool.
    pTexUtil->EnableInitializeDeviceSharedTexturePool(false);
    HRESULT hr = CSingleTextureUtil::InitializeDevice(m_pGPUDevice);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): CSingleTextureUtil::InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CPostEffect::Initialize(): CSingleTextureUtil::InitializeDevice() succeeded.\n");

    // The render-buffer array takes its count, descriptions, depth-stencil format and flags
    // straight from the plan.
    hr = m_pRenderBuffer->Initialize(static_cast<int>(plan.m_nRenderBuffers), plan.m_aRenderBuffer,
                                     plan.m_eRenderBufferDepthStencilFormat, false, plan.m_uiRenderBufferArrayFlags);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): m_pRenderBuffer->Initialize() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CPostEffect::Initialize(): m_pRenderBuffer->Initialize() succeeded.\n");
    // When the plan asks for it, the scene texture and the HDR scene texture share one render
    // texture.
    if (plan.m_bShareRenderSceneHdrTexture)
        CRenderTexture::ShareRenderTexture(GetRenderSceneTexture(), GetRenderSceneHdrTexture());

    CRenderTexturePool* pPool = pTexUtil->GetTexturePool();
    // m_nResizeWorks is already set before this step. The array exists only when the count is
    // positive, which is the invariant Uninitialize asserts.
    if (m_nResizeWorks > 0) {
        m_ppResizeWork = PFX_NEW_ARRAY(CRenderTexture*, static_cast<uint32_t>(m_nResizeWorks));
        if (!m_ppResizeWork) return E_OUTOFMEMORY;
        for (int32_t i = 0; i < m_nResizeWorks; ++i) {
            const RENDERTEXTURE_INITPARAM& r = plan.m_aResizeWork[i];
            // Each slot is nulled before its allocation, so a failure leaves only valid or null
            // pointers for the release to walk.
            m_ppResizeWork[i] = nullptr;
            pPool->AllocateTexture(&m_ppResizeWork[i], r.m_uiWidth, r.m_uiHeight, r.m_eFormat, true, 0, 0, &hr);
            // If the pool reports no error but still hands back no texture, the failure is
            // reported as E_OUTOFMEMORY.
            if (!m_ppResizeWork[i]) return _FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
    }
    if (m_nReducedWorks > 0) {
        // The pairs lie one after the other in one array of pointers.
        CRenderTexture** ppReduced = PFX_NEW_ARRAY(CRenderTexture*, 2u * static_cast<uint32_t>(m_nReducedWorks));
        if (!ppReduced) return E_OUTOFMEMORY;
        m_papReducedWork = reinterpret_cast<CRenderTexture*(*)[2]>(ppReduced);
        for (int32_t i = 0; i < m_nReducedWorks; ++i) {
            const RENDERTEXTURE_INITPARAM& r = plan.m_aReducedWork[i];
            m_papReducedWork[i][0] = m_papReducedWork[i][1] = nullptr;
            // Both textures of a pair come from one pool call with the same size and format. A
            // pair counts as failed if either one is missing.
            pPool->AllocateTextures(2, m_papReducedWork[i], r.m_uiWidth, r.m_uiHeight, r.m_eFormat, true, 0, 0, &hr);
            if (!m_papReducedWork[i][0] || !m_papReducedWork[i][1]) return _FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
    }

    hr = m_pRenderGlare->Initialize(plan.m_glareParam);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): m_pRenderGlare->Initialize() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CPostEffect::Initialize(): m_pRenderGlare->Initialize() succeeded.\n");
    // The depth-of-field stage is initialised only when depth of field is available. It takes the
    // HDR scene texture as its source.
    if (m_bAvailableDepthOfField) {
        hr = m_pDepthOfField->Initialize(GetRenderSceneHdrTexture(), plan.m_depthOfFieldParam);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): m_pDepthOfField->Initialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        PFX_TRACE(1, "CPostEffect::Initialize(): m_pDepthOfField->Initialize() succeeded.\n");
    }

    for (int32_t i = 0; i < GetNumViews(); ++i) {
        // One luminance and one depth measurement are set up per view. The depth measurement is 1
        // by 1.
        hr = m_pAutoExposureParam[i].m_pQuerySceneLuminance->InitializeWithParam(5, plan.m_uiLuminanceWidth,
                                                                                 plan.m_uiLuminanceHeight);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): aeparam.m_pQuerySceneLuminance->Initialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        hr = m_pAutoFocusParam[i].m_pQuerySceneDepth->InitializeWithParam(1, 1, 1);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): afaram.m_pQuerySceneDepth->Initialize() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
    }

    // Each view gets a feedback array of two textures at the effect size and output format.
    // GetFeedbackTextureIndex alternates between the two with the view's swap index.
    if (m_bAvailableFeedback) {
        const int32_t nViews = GetNumViews();
        m_ppFeedbackBuffer = PFX_NEW_ARRAY(CRenderTextureArray*, static_cast<uint32_t>(nViews));
        if (!m_ppFeedbackBuffer) return E_OUTOFMEMORY;
        // All entries are nulled first, so a failure partway through leaves an array that
        // Uninitialize can release over every view.
        for (int32_t i = 0; i < nViews; ++i) m_ppFeedbackBuffer[i] = nullptr;
        for (int32_t i = 0; i < nViews; ++i) {
            char szName[64];
            std::snprintf(szName, sizeof(szName), "CPostEffect::m_ppFeedbackBuffer[%d]", static_cast<int>(i));
            m_ppFeedbackBuffer[i] = CRenderTextureArray::Create(__FILE__, __LINE__, szName);
            if (!m_ppFeedbackBuffer[i]) return E_OUTOFMEMORY;
            hr = m_ppFeedbackBuffer[i]->InitializeWithParam(
                2, plan.m_uiEffectWidth, plan.m_uiEffectHeight, plan.m_eOutputFormat, 0, 1,
                CRenderTextureArray::DEPTHFORMAT_DEVICE, 0, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
            if (_FAILED(hr)) {
                PFX_ERROR("CPostEffect::Initialize(): m_ppFeedbackBuffer[%d]->Initialize() failed (E:0x%x).\n",
                          static_cast<int>(i), static_cast<unsigned>(hr));
                return hr;
            }
        }
    }
    // The tone map's feedback and convolution textures come from the same pool, and only when the
    // plan asks for them.
    if (plan.m_bFeedbackTonemapTexture) {
        pPool->AllocateTexture(&m_pFeedbackTonemapTexture, plan.m_uiEffectWidth, plan.m_uiEffectHeight,
                               plan.m_eOutputFormat, true, 0, 0);
        if (!m_pFeedbackTonemapTexture) {
            PFX_ERROR("CPostEffect::Initialize(): "
                      "pTexUtil->GetTexturePool()->AllocateTexture(&m_pFeedbackTonemapTexture) failed.\n");
            return E_FAIL;
        }
    }
    if (plan.m_bTonemapConvolutionTexture) {
        pPool->AllocateTexture(&m_pTonemapConvolutionTexture, plan.m_uiEffectWidth, plan.m_uiEffectHeight,
                               plan.m_eOutputFormat, true, 0, 0);
        if (!m_pTonemapConvolutionTexture) {
            PFX_ERROR("CPostEffect::Initialize(): "
                      "pTexUtil->GetTexturePool()->AllocateTexture(&m_pTonemapConvolutionTexture) failed.\n");
            return E_FAIL;
        }
    }
    return S_OK;
}

// Step 25: the device resources of everything made.
HRESULT CPostEffect::InitializeDeviceResources()
{
    // Device resources follow the creation order: render buffer, glare, depth of field, feedback
    // arrays, measurements, and finally the shared pool.
    HRESULT hr = m_pRenderBuffer->InitializeDevice(m_pGPUDevice);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): m_pRenderBuffer->InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CPostEffect::Initialize(): m_pRenderBuffer->InitializeDevice() succeeded.\n");
    hr = m_pRenderGlare->InitializeDevice(m_pGPUDevice);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): m_pRenderGlare->InitializeDevice() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    PFX_TRACE(1, "CPostEffect::Initialize(): m_pRenderGlare->InitializeDevice() succeeded.\n");
    if (m_bAvailableDepthOfField) {
        hr = m_pDepthOfField->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): m_pDepthOfField->InitializeDevice() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            return hr;
        }
        PFX_TRACE(1, "CPostEffect::Initialize(): m_pDepthOfField->InitializeDevice() succeeded.\n");
    }
    // The loop condition also covers the case where no feedback arrays were made.
    for (int32_t i = 0; m_ppFeedbackBuffer && i < GetNumViews(); ++i) {
        if (!m_ppFeedbackBuffer[i]) continue;
        hr = m_ppFeedbackBuffer[i]->InitializeDevice(m_pGPUDevice);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): m_ppFeedbackBuffer[%d]->InitializeDevice() failed (E:0x%x).\n",
                      static_cast<int>(i), static_cast<unsigned>(hr));
            return hr;
        }
        PFX_TRACE(1, "CPostEffect::Initialize(): m_ppFeedbackBuffer[%d]->InitializeDevice() succeeded.\n",
                  static_cast<int>(i));
        // The sampler address mode can only be set on the feedback textures once their device
        // textures exist.
        for (int t = 0; t < m_ppFeedbackBuffer[i]->GetNumTextures(); ++t) {
            IGPUTexture* pTexture = m_ppFeedbackBuffer[i]->GetGPUTexture(t);
            if (pTexture) pTexture->SetSamplerAddressMode(1);
        }
    }
    for (int32_t i = 0; i < GetNumViews(); ++i) {
        // The measurements are checked for null before use, unlike in CreateFromPlan.
        CTextureLuminanceManage* pLuminance = m_pAutoExposureParam[i].m_pQuerySceneLuminance;
        if (pLuminance) {
            hr = pLuminance->InitializeDevice(m_pGPUDevice);
            if (_FAILED(hr)) {
                PFX_ERROR("CPostEffect::Initialize(): aeparam.m_pQuerySceneLuminance->InitializeDevice() failed "
                          "(E:0x%x).\n",
                          static_cast<unsigned>(hr));
                return hr;
            }
        }
        CTextureLuminanceManage* pDepth = m_pAutoFocusParam[i].m_pQuerySceneDepth;
        if (pDepth) {
            hr = pDepth->InitializeDevice(m_pGPUDevice);
            if (_FAILED(hr)) {
                PFX_ERROR("CPostEffect::Initialize(): afaram.m_pQuerySceneDepth->InitializeDevice() failed "
                          "(E:0x%x).\n",
                          static_cast<unsigned>(hr));
                return hr;
            }
        }
    }
    CTextureUtil* pTexUtil = CSingleTextureUtil::GetInstance();
    // The shared pool gets its device resources only after every allocation from it has been made.
    hr = pTexUtil->InitializeDeviceSharedTexturePool();
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): pTexUtil->InitializeDeviceSharedTexturePool() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    // This turns back on what CreateFromPlan turned off before its allocations.
    hr = pTexUtil->EnableInitializeDeviceSharedTexturePool(true);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::Initialize(): pTexUtil->EnableInitializeDeviceSharedTexturePool() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    return S_OK;
}

// Every effect parameter to its default, through the public setters (their results are not used: a feature
// the initialisation did not make stays off).
void CPostEffect::ApplyDefaultEffectState()
{
    m_bEnabledDepthOfFieldParameters = false;
    // SetInBeginEnd(false) has to come first, because SetActiveView and other setters refuse while
    // a scene is open.
    SetInBeginEnd(false);
    SetInPushDeviceState(false);
    SetSkipSwapIndexToggle(false);
    // View 0 exists whenever m_nEffectViews is at least one; otherwise SetActiveView returns
    // E_INVALIDARG and the active view stays as it was.
    SetActiveView(0);
    SetOnlyDepthOfFieldEnable(false);
    SetDepthOfFieldEnable(true);
    SetLensDistortionEnable(false);
    SetLensDistortionParameters(1, 1.0f, PFXRadian(45.0f), PFXRadian(20.0f), PFXRadian(0.0f), PFXRadian(180.0f),
                                PFXRadian(20.0f), 1, 1.0f, 0.05f, 1.0f);
    SetApertureAiryDiscEnable(false);
    SetApertureAiryDiscParameters(5.8756e-07f, true, true);
    SetGaussianBlurEnable(false);
    const VECTORT4<float> vNoRadius(0.0f);
    SetGaussianBlurParameters(&vNoRadius, 0.005f);
    SetMotionBlurEnable(false);
    SetMotionBlurMode(PFXMB_CAMERA_ROTATION_PERSPECTIVE);
    SetMotionBlurParameters(1.0f, 0.1f, -1, -1, 1.0f);
    SetMotionBlurCameraRange(0.0f, 0.0f);
    SetMotionBlurCameraFalloff(0.0f, 0.0f);
    SetMotionBlurCameraValue(0.0f);
    const float afVelocityScale[2] = {1.0f, 1.0f};
    SetMotionBlurVelocitySource(-2, nullptr, -2, afVelocityScale, false);
    SetMotionBlurVelocityScale(1.0f, 1.0f);
    SetFeedbackEnable(false);
    SetFeedbackParameters(0.0f, -FLT_MAX, 0.0f);
    SetFeedbackAspectRatio(0.0f);
    SetTonemapResampleFilter(PFXRSF_AUTO, 1.0f);
    SetRenderSceneParameters(0.0f, 0.0f, 0.0f, 1.0f / 60.0f, 1.0f);
    SetRenderSceneReferencePerspective(0.0f, 0.0f, 0.0f);
    // The camera and view matrices start as the identity.
    const MATRIXT44<float> mtxIdentity(EPFX_IDENTITY_TAG);
    SetCameraMatrices(&mtxIdentity, &mtxIdentity);
    SetGlareParameters(1.0f, 0.0f, PFXGBP_THRESHOLD_REMAP, 1.0f);
    SetGlareShape(PFXGS_BLOOM);
    SetDepthOfFieldByDiameter(0.0f, 0.02897f, 0.024f);
    SetApertureRemapFactor(1.0f);
    SetDiaphragmRotate(1.0f, 0.0f, PFXDIAROT_LOG_FOCALLENGTH);
    SetTonemapParameters(1.0f, 1.0f, PFXTM_AUTO, 64.0f, 0.0f);
    SetTonemapBlendMode(0);
    SetTonemapColor(0.0f, 0.0f, 0.0f, 1.0f);
    SetSceneColorMatrix(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    SetRenderSceneElapsedTime(1.0f / 60.0f);
    SetVignetteParameters(0.0f, PFX_VIGNETTE_FOVDEPENDENCE_DEFAULT);
    SetAutoExposureEnable(PFXVIEW_ALL, false);
    SetAutoExposureParameters(PFXVIEW_ALL, 0.18f, FLT_MIN, FLT_MAX, PFXAAD_FRAMECOUNT, -1.0f, 0.9f, 0.85f, 8.0f, -1.0f,
                              -1.0f, -1.0f, 1.0f);
    SetAutoFocusEnable(PFXVIEW_ALL, false);
    SetAutoFocusParameters(PFXVIEW_ALL, 0.5f, 0.5f, FLT_MIN, FLT_MAX, PFXAAD_FRAMECOUNT, -1.0f, true, 0.9f, 1024.0f,
                           2.0f, 1.0f);
    SetGlareVignetteDefaultFactor(0.5f);
    SetBloomLevelScale(1.0f);
    SetBloomScale(1.0f);
    SetThresholdSpace(PFXDRS_AUTO);
    SetGlareMaxMappingLuminance(0.0f);
    SetGlareMappingFactor(1.0f);
    SetMultisampleMode(PFXMSM_MULTISAMPLE_AUTO);
    SetDownsampleFilter(-1);
    SetDownsampleSpace(PFXDRS_AUTO);
    SetRenderSceneViewport(0, 0, 0, 0, false);
    SetTonemapViewportScale(0.0f, 0.0f, 0.0f, 0.0f);
    SetRenderSceneHeightReverse_Gcm(true);
    SetReverseDepth(false, true);
    SetDepthFactorSource(PFXDFSRC_AUTO, nullptr, PFXDFFMT_AUTO);
    SetRemapHdrPreciseDecode(false);
    SetKeepDepthStencilTexture(false);
    // Every matrix slot from 0 to PFXMTX_NUM - 1 is reset.
    for (int32_t i = 0; i < PFXMTX_NUM; ++i) InitializeMatrix(i);
    // Derived effect state is computed once, after all the defaults are in.
    UpdateEffectStates();
}

// Step 27: every texture cleared to transparent black (depth 1, stencil 0).
HRESULT CPostEffect::ClearAllTextures()
{
    CTextureUtil* pTexUtil = CSingleTextureUtil::GetInstance();
    if (pTexUtil) pTexUtil->ClearSharedTexturePool(&TRANSPARENT_BLACK);
    // Depth is cleared to 1 and stencil to 0, whether or not reverse depth is in use.
    m_pRenderBuffer->Clear(&TRANSPARENT_BLACK, 1.0f, 0);
    m_pRenderGlare->ClearTextures(&TRANSPARENT_BLACK);
    if (m_bAvailableDepthOfField) m_pDepthOfField->ClearTextures(&TRANSPARENT_BLACK);
    // The feedback loop checks for the array on each pass, so it does nothing when feedback is
    // unavailable.
    for (int32_t i = 0; m_ppFeedbackBuffer && i < GetNumViews(); ++i)
        if (m_ppFeedbackBuffer[i]) m_ppFeedbackBuffer[i]->Clear(&TRANSPARENT_BLACK, 1.0f, 0);
    for (int32_t i = 0; i < m_nResizeWorks; ++i)
        if (m_ppResizeWork[i]) m_ppResizeWork[i]->Clear(&TRANSPARENT_BLACK);
    for (int32_t i = 0; i < m_nReducedWorks; ++i) {
        // The range-for walks both textures of pair i, because each element has the array type
        // CRenderTexture*[2].
        for (CRenderTexture* pTexture : m_papReducedWork[i])
            if (pTexture) pTexture->Clear(&TRANSPARENT_BLACK);
    }
    return S_OK;
}

// ---- release --------------------------------------------------------------------------------------------

bool CPostEffect::IsResettable(IGPUDevice* pGPUDevice) const
{
    // Both wrappers must exist and the device must report S_OK to IsSameDevice. A null on either
    // side gives false.
    return m_pGPUDevice && pGPUDevice && m_pGPUDevice->IsSameDevice(pGPUDevice) == S_OK;
}

HRESULT CPostEffect::Uninitialize(IGPUDevice* pNextResetDevice)
{
    PFX_TRACE(1, "==== CPostEffect::Uninitialize() ====\n");
    // The teardown is refused while a scene is open, as Initialize's is.
    if (GetInBeginEnd()) return RefuseInBeginEnd("Uninitialize");
    if (m_pGPUDeviceResetReserved) {
        // A second request to keep the same reserved wrapper finds the pipeline already torn down
        // and returns at once.
        if (m_pGPUDeviceResetReserved == pNextResetDevice) {
            PFX_ASSERT(IsResettable(pNextResetDevice));
            return S_OK;
        }
        // A request naming any other device drops the reservation, so nothing is kept.
        pNextResetDevice = nullptr;
    }
    const bool bKeep = IsResettable(pNextResetDevice);
    // The wrapper is reserved only when it wraps the same device as pNextResetDevice.
    m_pGPUDeviceResetReserved = bKeep ? pNextResetDevice : nullptr;

    if (m_pGPUDevice) {
        IDirect3DDevice9* pD3DDevice = m_pGPUDevice->GetD3DDevice();
        // Each sampler stage is unbound first, so no released texture is left bound to the device.
        for (DWORD i = 0; pD3DDevice && i < IGPUDevice::NUM_SAMPLERS; ++i) pD3DDevice->SetTexture(i, nullptr);
        // The render textures still bound are resolved while they are bound, and forgotten: they go below.
        ResolveAllCurrentRenderTextures();
        CRenderTexture::ResetCurrentRenderTexture(-1);
        m_pGPUDevice->SetDepthStencilSurface(m_pGPUDepthStencilDefault);
        m_pGPUDevice->SetRenderTarget(0, m_pGPURenderTargetDefault);
    }

    // The stages are released before the buffer array whose scene textures they were given.
    ReleaseReference(m_pRenderGlare);
    ReleaseReference(m_pDepthOfField);
    ReleaseReference(m_pRenderBuffer);
    if (m_ppFeedbackBuffer) {
        for (int32_t i = 0; i < GetNumViews(); ++i) ReleaseReference(m_ppFeedbackBuffer[i]);
        PFX_DELETE_ARRAY(m_ppFeedbackBuffer);
        m_ppFeedbackBuffer = nullptr;
    }

    // The pool is reached only while this object holds the texture utility reference. Without that
    // reference, the pool textures are only forgotten.
    CTextureUtil* pTexUtil = m_bHoldsTextureUtil ? CSingleTextureUtil::GetInstance() : nullptr;
    CRenderTexturePool* pPool = pTexUtil ? pTexUtil->GetTexturePool() : nullptr;
    if (pPool) {
        if (m_pFeedbackTonemapTexture) pPool->ReleaseTexture(m_pFeedbackTonemapTexture);
        if (m_pTonemapConvolutionTexture) pPool->ReleaseTexture(m_pTonemapConvolutionTexture);
    }
    // The pointers are nulled even when there is no pool, so a later initialisation starts from
    // null.
    m_pFeedbackTonemapTexture = nullptr;
    m_pTonemapConvolutionTexture = nullptr;
    ReleaseAutoAdjustParams();
    ReleaseSwapIndices();

    // The work arrays exist exactly when their counts are non-zero. CreateFromPlan allocates them
    // only for positive counts.
    PFX_ASSERT((m_ppResizeWork != nullptr) == (m_nResizeWorks != 0));
    PFX_ASSERT((m_papReducedWork != nullptr) == (m_nReducedWorks != 0));
    if (m_ppResizeWork) {
        if (pPool) pPool->ReleaseTextures(m_nResizeWorks, m_ppResizeWork);
        PFX_DELETE_ARRAY(m_ppResizeWork);
        m_ppResizeWork = nullptr;
    }
    if (m_papReducedWork) {
        // All 2n reduced textures go back in one call through the flat view of the pair array.
        if (pPool) pPool->ReleaseTextures(2 * m_nReducedWorks, &m_papReducedWork[0][0]);
        PFX_DELETE_ARRAY(&m_papReducedWork[0][0]);
        m_papReducedWork = nullptr;
    }
    // The counts are zeroed only after the arrays are gone, which keeps the invariant above true
    // for the next initialisation.
    m_nResizeWorks = 0;
    m_nReducedWorks = 0;

    if (m_bHoldsTextureUtil) {
        // When the device is kept, only the utility's device side is taken down and the reference
        // is held, which matches the check at the start of CreateObjects.
        if (bKeep) {
            CSingleTextureUtil::UninitializeDevice(m_pGPUDevice);
        } else {
            CSingleTextureUtil::Release();
            m_bHoldsTextureUtil = false;
        }
    }
    // The default targets are bound again after the releases, in case a release left a released
    // surface bound.
    if (m_pGPUDevice) {
        m_pGPUDevice->SetRenderTarget(0, m_pGPURenderTargetDefault);
        m_pGPUDevice->SetDepthStencilSurface(m_pGPUDepthStencilDefault);
    }
    ResetTonemapOutput();
    // The descriptions, the default surfaces, the wrapper (or its device surfaces) and the state block.
    IGPUDevice* pCheckDevice = m_pGPUDevice;
    // The extra reference keeps the wrapper alive through UninitializeDeviceWrapper, so the leak
    // check below can still query it.
    if (pCheckDevice) pCheckDevice->AddRef();
    UninitializeDeviceWrapper(bKeep);
    if (pCheckDevice) {
        // Once everything is released, no GPU memory and no registered resource should remain. If
        // any remain, the registered resources are dumped before the asserts.
        const int32_t uiGPUAllocatedMemorySizeInBytes = pCheckDevice->GetGPUAllocatedMemorySizeInBytes();
        const int32_t uiNumGPUResourceReferenced = CGPUResourceManage::GetNumGPUResourceReferenced();
        if (uiNumGPUResourceReferenced != 0) CGPUResourceManage::DumpRegisteredGPUResources(2);
        PFX_ASSERT(uiGPUAllocatedMemorySizeInBytes == 0);
        PFX_ASSERT(uiNumGPUResourceReferenced == 0);
        pCheckDevice->Release();
        // A kept wrapper should be back to the single reference held by the reservation.
        if (bKeep) PFX_ASSERT(m_pGPUDevice->GetRefCount() == 1);
    }
    PFX_TRACE(1, "==== CPostEffect::Uninitialize() succeeded. ====\n");
    return S_OK;
}

// ---- views and the scene start ----------------------------------------------------------------------------

HRESULT CPostEffect::SetActiveView(int32_t iEffectViewIndex)
{
    if (GetInBeginEnd()) return RefuseInBeginEnd("SetActiveView");
    // Only indices from 0 to m_nEffectViews - 1 are accepted.
    if (iEffectViewIndex < 0 || iEffectViewIndex >= m_effectParam.m_nEffectViews) {
        PFX_ASSERT(iEffectViewIndex >= 0 && iEffectViewIndex < m_effectParam.m_nEffectViews);
        return E_INVALIDARG;
    }
    m_iActiveView = iEffectViewIndex;
    // The glare stage follows the active view, if it exists yet.
    if (m_pRenderGlare) m_pRenderGlare->SetActiveView(static_cast<uint32_t>(iEffectViewIndex));
    return S_OK;
}

HRESULT CPostEffect::PrepareDeviceForScene()
{
    PFX_ASSERT(m_pGPUDevice);
    return S_OK; // nothing to prepare on this platform
}

HRESULT CPostEffect::ResolveAllCurrentRenderTextures()
{
    return CRenderTexture::ResolveCurrentRenderTextures(PFXRESOLVEID_ALL, 0);
}

// Opens a scene by binding the main scene buffer or an auxiliary one as the render target, with
// the requested clear.
HRESULT CPostEffect::BeginPostEffectScene(uint32_t uiClearFlags, const float* pfClearColor, float fClearDepth,
                                          uint32_t uiClearStencil, int32_t iAuxiliaryRenderBufferIndex)
{
    PFX_TRACE(2, "==== CPostEffect::BeginPostEffectScene(iAuxiliaryRenderBufferIndex: %d) ====\n",
              static_cast<int>(iAuxiliaryRenderBufferIndex));
    // A scene already begun is not begun again: its target, clear and device state belong to the open scene.
    if (GetInBeginEnd()) return RefuseInBeginEnd("BeginPostEffectScene");
    // Without the initialisation's buffers there is nothing to render into.
    if (!m_pRenderBuffer || !m_pGPUDevice) {
        PFX_ASSERT(m_pRenderBuffer);
        return E_ABORT;
    }
    // Only the upper bound is checked here; a negative index selects the main scene buffer below.
    if (iAuxiliaryRenderBufferIndex >= m_effectParam.m_nAuxiliaryRenderSceneBuffers) {
        PFX_ASSERT(iAuxiliaryRenderBufferIndex < m_effectParam.m_nAuxiliaryRenderSceneBuffers);
        return E_INVALIDARG;
    }
    PrepareDeviceForScene();
    // The clear settings are stored for later use during the scene.
    m_uiClearFlags = uiClearFlags;
    m_fClearDepth = fClearDepth;
    m_uiClearStencil = uiClearStencil;
    m_bAlreadyTonemappedTemporaly = false;
    // A negative clear depth selects the far value for the depth convention in use. For example,
    // -1 gives 0 with reverse depth and 1 without it; 0.5 is used as given.
    const float fDepth = fClearDepth < 0.0f ? (m_bReverseDepth ? 0.0f : 1.0f) : fClearDepth;

    m_uiBufferIndex_CurrentRenderScene = m_uiBufferIndex_RenderScene;
    if (iAuxiliaryRenderBufferIndex >= 0) {
        // Before an auxiliary buffer is bound, the current depth-stencil is dropped and bound
        // textures are resolved.
        CRenderTexture::ResetCurrentDepthStencilTexture();
        CRenderTexture::ResolveCurrentRenderTextures(PFXRESOLVEID_ALL, 0);
        // For example, with auxiliary buffers starting at index 4, an auxiliary index of 1 renders
        // into buffer 5.
        m_uiBufferIndex_CurrentRenderScene =
            m_uiBufferIndex_RenderSceneAuxiliary + static_cast<uint32_t>(iAuxiliaryRenderBufferIndex);
    }
    m_pRenderBuffer->SetActiveTexture(m_uiBufferIndex_CurrentRenderScene);
    m_pRenderBuffer->SetMultisampleBufferMode(GetMultisampleBufferMode(), CRenderTextureArray::ALL_TEXTURES);

    VECTORT4<float> vColor(0.0f);
    // A null clear colour clears to black with zero alpha.
    if (pfClearColor) vColor = VECTORT4<float>(pfClearColor[0], pfClearColor[1], pfClearColor[2], pfClearColor[3]);
    const HRESULT hr =
        m_pRenderBuffer->SetRenderTarget(static_cast<int>(m_uiBufferIndex_CurrentRenderScene), true, uiClearFlags,
                                         &vColor, fDepth, uiClearStencil, 0, 0, (uiClearFlags & 1) ? 0x30000 : 0x10000);
    if (_FAILED(hr)) {
        PFX_ERROR("CPostEffect::BeginPostEffectScene(): m_pRenderBuffer->SetRenderTarget() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
        return hr;
    }
    // The scene is marked open only after the target is set, so a failure leaves no open scene.
    m_bInBeginEnd = true;
    PFX_TRACE(2, "==== CPostEffect::BeginPostEffectScene() succeeded. ====\n");
    return S_OK;
}

// ---- render-buffer and feedback textures ------------------------------------------------------------------

CRenderTexture* CPostEffect::GetRenderSceneTexture() const
{
    // These getters return null until the render buffer exists.
    return m_pRenderBuffer ? m_pRenderBuffer->GetTexture(static_cast<int>(m_uiBufferIndex_RenderScene)) : nullptr;
}

CRenderTexture* CPostEffect::GetRenderSceneHdrTexture() const
{
    return m_pRenderBuffer ? m_pRenderBuffer->GetTexture(static_cast<int>(m_uiBufferIndex_RenderSceneHdr)) : nullptr;
}

CRenderTexture* CPostEffect::GetCurrentRenderSceneTexture() const
{
    return m_pRenderBuffer ? m_pRenderBuffer->GetTexture(static_cast<int>(m_uiBufferIndex_CurrentRenderScene))
                           : nullptr;
}

IGPUTexture* CPostEffect::GetRenderSceneDepthTexture() const
{
    // The depth texture is chosen by the current multisample buffer mode.
    return m_pRenderBuffer ? m_pRenderBuffer->GetDepthTexture(static_cast<int>(GetMultisampleBufferMode())) : nullptr;
}

CRenderTexture* CPostEffect::GetResizeWork(int32_t i) const
{
    // Out-of-range indices give null rather than reading past the array.
    return m_ppResizeWork && i >= 0 && i < m_nResizeWorks ? m_ppResizeWork[i] : nullptr;
}

CRenderTexture* CPostEffect::GetReducedWork(int32_t i, int32_t iPair) const
{
    // iPair selects the first (0) or second (1) texture of reduced pair i. Any other value gives
    // null.
    return m_papReducedWork && i >= 0 && i < m_nReducedWorks && (iPair == 0 || iPair == 1) ? m_papReducedWork[i][iPair]
                                                                                           : nullptr;
}

CRenderTextureArray* CPostEffect::GetFeedbackBuffer(int32_t iEffectViewIndex) const
{
    if (!m_ppFeedbackBuffer) return nullptr;
    // The view index is mapped through GetEffectViewIndex; a negative result gives null.
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    return iView >= 0 ? m_ppFeedbackBuffer[iView] : nullptr;
}

int32_t CPostEffect::GetFeedbackTextureIndex(int32_t iEffectViewIndex, int32_t iOffset) const
{
    // The swap index plus the offset is taken modulo 2. For example, a swap index of 1 with offset
    // 1 gives (1 + 1) % 2 = 0, the other texture of the pair.
    return (static_cast<int32_t>(GetSwapIndex(iEffectViewIndex)) + iOffset) % 2;
}

CRenderTexture* CPostEffect::GetFeedbackTexture(int32_t iEffectViewIndex, int32_t iOffset) const
{
    if (!m_ppFeedbackBuffer) return nullptr;
    CRenderTextureArray* pFeedbackBuffer = GetFeedbackBuffer(iEffectViewIndex);
    PFX_ASSERT(pFeedbackBuffer);
    // A missing array for an existing feedback table trips the assert, then returns null.
    return pFeedbackBuffer ? pFeedbackBuffer->GetTexture(GetFeedbackTextureIndex(iEffectViewIndex, iOffset)) : nullptr;
}

bool CPostEffect::IsSupported_DepthTexture() const
{
    PFX_ASSERT(m_pGPUDevice);
    // Without a wrapper, this reports no depth-texture support.
    return m_pGPUDevice && m_pGPUDevice->IsSupported_DepthTexture();
}

bool CPostEffect::IsDepthStencilRetained() const
{
    PFX_ASSERT(m_pGPUDevice);
    return true; // the device keeps depth and stencil across render-target changes here
}

} // namespace PPFX
