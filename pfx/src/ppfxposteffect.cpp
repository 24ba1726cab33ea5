// CPostEffect: construction, the initialisation parameters and the mode word, the device wrapper with its
// default surfaces and state block, the effect views and their swap indices.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUSurface.h"

#include <initializer_list>

namespace PPFX {

// Pointers start null, counts zero, flags false, the clear depth 1.0 and the multisample modes at
// their automatic values, so an object that is never initialised holds nothing for the
// destructor's teardown to release.
CPostEffect::CPostEffect()
    : m_bInBeginEnd(false), m_bInPushDeviceState(false), m_bInBeginEndTemporaryFilter(false),
      m_iTemporaryFilterAuxiliaryIndex(-1), m_bSkipSwapIndexToggle(false), m_bRenderSceneHeightReverse(false),
      m_pStateBlock(nullptr), m_pGPUDevice(nullptr), m_pGPURenderTargetDefault(nullptr),
      m_pGPUDepthStencilDefault(nullptr), m_pGPUBackBufferDesc(nullptr), m_pGPUDepthStencilDesc(nullptr),
      m_pGPUDeviceResetReserved(nullptr), m_bAvailableDepthOfField(false), m_bAvailableLensDistortion(false),
      m_bAvailableApertureAiryDisc(false), m_bAvailableMotionBlur(false),
      m_bAvailableMotionBlurInternalVelocityTexture(false), m_bAvailableGaussianBlur(false),
      m_bAvailableFeedback(false), m_bAvailableTonemapConvolutionFilter(false), m_bFeedbackBlending(false),
      m_puiSwapIndex(nullptr), m_iActiveView(0), m_uiInitFlags(0), m_uiMode(0), m_bUtilizeDepthTexture(false),
      m_ppResizeWork(nullptr), m_nResizeWorks(0), m_papReducedWork(nullptr), m_nReducedWorks(0),
      m_bAvailableToSetDepthOfFieldFactorTexture(false), m_bAvailableDepthBaseEffect(false),
      m_bRenderSceneAnotherTexture(false), m_bRemapHdr(false), m_bRemapHdrGlare(false), m_bRemapHdrViaBuffer(false),
      m_bRemapHdrAny(false), m_bRemapHdrOnTheFly(false), m_bRemapHdrEffects(false),
      m_bRemapHdrViaBufferWithDifferentMapping(false), m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture(false),
      m_bDepthOfFieldRenderToSelf(false), m_uiBufferIndex_RenderScene(0), m_uiBufferIndex_RenderSceneAuxiliary(0),
      m_uiBufferIndex_RenderSceneHdr(0), m_uiBufferIndex_EffectBufferAuxiliary(0),
      m_uiBufferIndex_CurrentRenderScene(0), m_eMultisampleMode(PFXMSM_MULTISAMPLE_AUTO),
      m_eMultisampleBufferMode(EMSBM_AUTOMULTISAMPLEBUFFER), m_eVignetteMode(0), m_eTonemapBlendMode(0),
      m_eDefaultTonemapResampleFilter(PFXRSF_LINEAR), m_pGPUTonemapTarget(nullptr), m_pGPUTonemapTexture(nullptr),
      m_pTonemapRenderTexture(nullptr), m_pGPUTonemapOutputSurface(nullptr), m_pRenderBuffer(nullptr),
      m_pRenderGlare(nullptr), m_pDepthOfField(nullptr), m_ppFeedbackBuffer(nullptr),
      m_pFeedbackTonemapTexture(nullptr), m_pTonemapConvolutionTexture(nullptr), m_bHoldsTextureUtil(false),
      m_uiClearFlags(0), m_fClearDepth(1.0f), m_uiClearStencil(0), m_bAlreadyTonemappedTemporaly(false)
{
    // Each of the PFXMTX_NUM colour matrices starts as the identity and switched off, so the
    // passes apply none of them until a caller enables one.
    for (int i = 0; i < PFXMTX_NUM; ++i) {
        m_amtxTransformMatrix[i].SetIdentity();
        m_abTransformMatrixEnabled[i] = false;
    }
    // Called after the initialiser list so that the effect parameters not listed there also get
    // defined values.
    ResetParameterMembers();
}

// Every effect parameter a defined value before the initialisation gives it its default.
void CPostEffect::ResetParameterMembers()
{
    m_bTonemapViewportRelative = false;
    m_vTonemapViewportScale = VECTORT4<float>(1.0f, 1.0f, 0.0f, 0.0f);
    // The reference perspective starts equal to the live one, so the two agree until
    // SetRenderSceneReferencePerspective changes one of them.
    m_fNear = m_fReferenceNear = 1.0f;
    m_fFar = m_fReferenceFar = 1000.0f;
    // The tangent and the angle below belong together: the angle is 0.78539816 rad (45 degrees),
    // and tan(0.3927) = 0.41421356 is the tangent of half of it.
    m_fTanHalfFieldOfView = m_fReferenceTanHalfFieldOfView = 0.41421356f;
    m_fFieldOfView = m_fReferenceFieldOfView = 0.78539816f;
    m_fPerspectiveOffsetX = m_fPerspectiveOffsetY = m_fReferenceOffsetX = m_fReferenceOffsetY = 0.0f;
    m_mtxCamera0.SetIdentity();
    m_mtxCamera1.SetIdentity();
    // One frame at 60 Hz, the time step used until a caller sets the elapsed time.
    m_fElapsedTime = 1.0f / 60.0f;
    m_fSceneLuminanceScale = 1.0f;
    m_fGlareThreshold = 0.0f;
    m_fGlareLuminanceScale = 1.0f;
    m_bGlareThresholdHdr = m_bDownsampleHdr = true;
    m_bLensParametersDirty = true;
    m_fFocusDistance = 0.0f;
    m_fImagePlaneSize = 0.024f;
    m_eApertureParamType = PFXAPP_DIAMETER;
    m_fApertureParam = 0.0f;
    m_fAdaptiveApertureExponent = 0.0f;
    m_fAdaptiveApertureBaseAngle = 0.78539816f;
    m_fApertureRemapFactor = 1.0f;
    m_bInApplyDepthOfFieldFilter = false;
    m_fLensObstructionDiameter = m_fLensObstructionDistance = 0.0f;
    m_fTonemapExposure = 1.0f;
    m_fTonemapBackEnd0 = 1.0f;
    m_eTonemap = PFXTM_AUTO;
    m_fTonemapMappingFactorA = PFX_TONEMAP_MAPPINGFACTOR_DEFAULT;
    m_fTonemapMappingFactorB = 1.0f;
    m_vTonemapColor = VECTORT4<float>(0.0f, 0.0f, 0.0f, 1.0f);
    m_fVignetteIntensity = 0.0f;
    m_fVignetteFovDependence = PFX_VIGNETTE_FOVDEPENDENCE_DEFAULT;
    m_fTonemapBackEnd1 = 0.0f;
    m_mtxSceneColor.SetIdentity();
    m_bDepthOfField = m_bFeedback = m_bLensDistortion = m_bApertureAiryDisc = m_bGaussianBlur = m_bMotionBlur = false;
    m_fFeedbackBlendFactor = 0.0f;
    // The lowest float is a negative weight; GetFeedbackWeights turns a negative weight into 1 -
    // blend factor, so by default the weight follows the blend factor.
    m_fFeedbackWeight = -3.4028235e38f;
    m_fFeedbackTimeConstant = 0.0f;
    m_fFeedbackAspectRatio = 0.0f;
    m_fLensDistortionAmount = 1.0f;
    m_eLensDistortionFovBase = PFXDISTFOV_HORIZONTAL;
    m_fLensDistortionFovScale = 1.0f;
    m_fLensDistortionExtra0 = 0.05f;
    m_fLensDistortionExtra1 = 1.0f;
    m_eLensDistortionFovMode = 1;
    m_fLensDistortionFixedFov = 0.0f;
    for (float& f : m_afLensDistortionAngle) f = 0.0f;
    m_fApertureAiryDiscWavelength = 5.8756e-07f;
    m_bApertureAiryDiscRed = m_bApertureAiryDiscWithoutDepthOfField = true;
    m_vGaussianBlurRadius = VECTORT4<float>(0.0f);
    m_fGaussianBlurFalloff = 0.005f;
    m_eMotionBlurMode = PFXMB_CAMERA_ROTATION_PERSPECTIVE;
    m_fMotionBlurParam0 = 1.0f;
    m_fMotionBlurParam1 = 0.1f;
    m_iMotionBlurBaseSamples = -1;
    m_iMotionBlurRecurrences = -1;
    m_fMotionBlurParam4 = 1.0f;
    m_fMotionBlurCameraThreshold = m_fMotionBlurCameraMoveThreshold = 0.0f;
    m_fMotionBlurCameraFalloffNear = m_fMotionBlurCameraFalloffFar = 0.0f;
    m_afMotionBlurVelocityScale[0] = m_afMotionBlurVelocityScale[1] = 1.0f;
    m_fMotionBlurCameraValue = 0.0f;
    m_eMotionBlurVelocitySource = 1;
    m_pMotionBlurVelocityTexture = nullptr;
    m_iMotionBlurVelocityValue = -2;
    m_bMotionBlurVelocityFlag = false;
    m_eTonemapResampleFilter = PFXRSF_AUTO;
    m_fTonemapResampleFilterParam = 1.0f;
    m_eGlareBrightPass = PFXGBP_THRESHOLD_REMAP;
    m_fGlareRemapFactor = 1.0f;
    m_eGlareShape = PFXGS_BLOOM;
    m_glareShapeDefUser.Clear();
    m_eDiaphragmRotate = PFXDIAROT_LOG_FOCALLENGTH;
    m_fDiaphragmRotateScale = 1.0f;
    m_fDiaphragmRotateOffset = 0.0f;
    m_bReverseDepth = false;
    m_fGlareMaxMappingLuminance = 0.0f;
    m_fGlareMappingFactor = 1.0f;
    m_fBloomLevelScale = m_fBloomScale = 1.0f;
    m_bKeepDepthStencilTexture = m_bRemapHdrPreciseDecode = false;
    m_bEnabledDepthOfFieldParameters = false;
    m_vDepthFactorScaleOffset = VECTORT4<float>(1.0f, 0.0f, 1.0f, 0.0f);
    m_fDepthFactorBaseDistance = 1000.0f;
    m_fAiryDiscRadiusRatio = 0.0f;
    m_eInternalMotionBlurCameraMode = -1;
    m_pDepthFactorTexture = nullptr;
    m_eDepthFactorSource = PFXDFSRC_A;
    m_eDepthFactorFormat = PFXDFFMT_EFFECTFACTOR_OPTIMIZED;
}

CPostEffect::~CPostEffect()
{
    // Nothing is kept for a reset: a pipeline inside a scene is taken out of it first.
    m_bInBeginEnd = false;
    // A null device is never the pipeline's own wrapper when one exists, so nothing stays reserved
    // for a reset. The returned code is dropped because a destructor cannot report it.
    Uninitialize(nullptr);
}

// ---- initialisation parameters --------------------------------------------------------------------------

uint32_t CPostEffect::NormalizeMode(uint32_t uiInitFlags)
{
    // Bits above the low byte pass through untouched; the low byte is rebuilt from the single
    // choices made below.
    uint32_t uiMode = uiInitFlags;

    // One dynamic range mode, by priority HDR, remap glare, remap effects, remap via buffer.
    uint32_t uiRange = uiMode & PFXDR_MASK;
    // No dynamic-range bit means every mode is allowed, so the priority loop below picks HDR. If
    // the masked bits hold none of the four candidates, they pass through as they are.
    if (uiRange == 0) uiRange = PFXDR_MASK;
    // The first candidate whose bit is set wins. Example: REMAP_GLARE and REMAP_EFFECTS both set
    // leave only REMAP_GLARE.
    for (uint32_t uiCandidate : {uint32_t(PFXDR_HDR), uint32_t(PFXDR_LDR_REMAP_GLARE),
                                 uint32_t(PFXDR_LDR_REMAP_EFFECTS), uint32_t(PFXDR_LDR_REMAP_VIABUFFER)}) {
        if (uiRange & uiCandidate) {
            uiRange = uiCandidate;
            break;
        }
    }

    // One glare precision: the highest first under HDR, the lowest first under every remap mode.
    uint32_t uiPrecision = uiMode & PFXGP_PRECISION_MASK;
    const bool bAutomaticPrecision = uiPrecision == 0;
    // No precision bit means any precision is allowed; the order chosen below then decides. HDR
    // with no bits set gives HIGH, and any remap mode gives LOW.
    if (bAutomaticPrecision) uiPrecision = PFXGP_PRECISION_MASK;
    const uint32_t auiHdrOrder[3] = {PFXGP_HIGH, PFXGP_PARTIAL, PFXGP_LOW};
    const uint32_t auiRemapOrder[3] = {PFXGP_LOW, PFXGP_PARTIAL, PFXGP_HIGH};
    const uint32_t* puiOrder = uiRange == PFXDR_HDR ? auiHdrOrder : auiRemapOrder;
    for (int i = 0; i < 3; ++i) {
        if (uiPrecision & puiOrder[i]) {
            uiPrecision = puiOrder[i];
            break;
        }
    }

    // Bloom compensation only survives with LOW precision. It keeps the caller's bit when LOW was
    // asked for explicitly and is forced on when LOW was reached automatically. Example: remap
    // glare with no precision bits gives LOW plus compensation.
    uint32_t uiCompensation = uiMode & PFXGP_LOW_BLOOMCOMPENSATION;
    if (uiPrecision != PFXGP_LOW) uiCompensation = 0;
    else if (bAutomaticPrecision) uiCompensation = PFXGP_LOW_BLOOMCOMPENSATION;

    // Normalising an already normalised word returns it unchanged: one range bit, one precision
    // bit, and the compensation bit kept under an explicit LOW. A second call therefore changes
    // nothing.
    return (uiMode & ~0xFFu) | uiRange | uiPrecision | uiCompensation;
}

void CPostEffect::SetInitParameters(uint32_t uiInitFlags, const PFX_INITPARAM* pInitParam)
{
    // A null record gives the defaults. m_initParam keeps the record as passed, while
    // m_effectParam is the working copy that PrepareInitParameters adjusts.
    if (pInitParam) m_initParam = *pInitParam;
    else m_initParam.SetDefault();
    m_effectParam = m_initParam;
    m_uiInitFlags = uiInitFlags;
    // The mode word starts as the raw flags and is only normalised by PrepareInitParameters, so
    // the mode getters see unnormalised bits until that call.
    m_uiMode = uiInitFlags;
}

HRESULT CPostEffect::PrepareInitParameters(int iGlareQuality, int iDepthOfFieldQuality)
{
    if (iGlareQuality < 0) {
        PFX_ERROR("CPostEffect::Initialize(): Argment iGlareQuality must be greater than or equal to 0.\n");
        return E_INVALIDARG;
    }
    // The mode word is normalised before the view check, so a record refused below still leaves
    // the normalised word in place.
    m_uiMode = NormalizeMode(m_uiMode);
    // At least one effect view is needed; CreateSwapIndices sizes its array by this count.
    if (m_effectParam.m_nEffectViews < 1) return E_INVALIDARG;

    // Values the later steps would use as indices or table rows: refused before anything is made.
    const int32_t eFilter = m_effectParam.m_eTonemapResampleFilter;
    // Only these three filters are accepted, because later steps use the value as an index or a
    // table row.
    if (eFilter != PFXRSF_AUTO && eFilter != PFXRSF_LINEAR && eFilter != PFXRSF_CONVOLUTION) {
        PFX_ERROR("CPostEffect::Initialize(): PFX_INITPARAM::m_eTonemapResampleFilter %d is not a resample filter.\n",
                  static_cast<int>(eFilter));
        return E_INVALIDARG;
    }
    // These two values are checked only when depth of field is asked for (quality 0 or more). Only
    // values above 4 are refused here, matching the five-entry ranges of the maps at the end of
    // this file.
    if (iDepthOfFieldQuality >= 0) {
        const int32_t eEdgeQuality = m_effectParam.m_eDepthOfFieldEdgeQuality;
        const int32_t eShape = m_effectParam.m_eApertureShape;
        if (eEdgeQuality > 4) {
            PFX_ERROR("CPostEffect::Initialize(): PFX_INITPARAM::m_eDepthOfFieldEdgeQuality %d is not an edge "
                      "quality.\n",
                      static_cast<int>(eEdgeQuality));
            return E_INVALIDARG;
        }
        if (eShape > 4) {
            PFX_ERROR("CPostEffect::Initialize(): PFX_INITPARAM::m_eApertureShape %d is not an aperture shape.\n",
                      static_cast<int>(eShape));
            return E_INVALIDARG;
        }
    }

    // The working copy's counts and the effects the flags make available.
    PFX_INITPARAM& param = m_effectParam;
    // Clamped to 0..MAX_AUXILIARY_RENDERSCENE_BUFFERS; for example, 20 becomes 16 and -3 becomes
    // 0.
    if (param.m_nAuxiliaryRenderSceneBuffers < 0) param.m_nAuxiliaryRenderSceneBuffers = 0;
    if (param.m_nAuxiliaryRenderSceneBuffers > MAX_AUXILIARY_RENDERSCENE_BUFFERS)
        param.m_nAuxiliaryRenderSceneBuffers = MAX_AUXILIARY_RENDERSCENE_BUFFERS;
    // The effect-buffer count is only ever raised here, never lowered: a record asking for 5 keeps
    // 5, and a negative count starts from 0.
    int32_t nEffectBuffers = param.m_nAuxiliaryEffectBuffers < 0 ? 0 : param.m_nAuxiliaryEffectBuffers;
    const uint32_t uiFlags = m_uiInitFlags;
    // PFXINIT_LENSDISTORTION alone decides the availability of lens distortion, the airy disc,
    // motion blur and Gaussian blur.
    const bool bEffects = (uiFlags & PFXINIT_LENSDISTORTION) != 0;
    if (bEffects && nEffectBuffers < 1) nEffectBuffers = 1;
    if ((uiFlags & PFXINIT_EFFECTWORKBUFFERS2) && nEffectBuffers < 2) nEffectBuffers = 2;
    // Example: LENSDISTORTION, EFFECTWORKBUFFER3 and MOTIONBLURVELOCITYTEXTURE with 0 buffers
    // asked for give nNeeded = 3, so three buffers.
    if (bEffects) {
        const int32_t nNeeded = 1 + ((uiFlags & PFXINIT_EFFECTWORKBUFFER3) ? 1 : 0) +
            ((uiFlags & PFXINIT_MOTIONBLURVELOCITYTEXTURE) ? 1 : 0);
        if (nEffectBuffers < nNeeded) nEffectBuffers = nNeeded;
    }
    param.m_nAuxiliaryEffectBuffers = nEffectBuffers;

    m_bAvailableLensDistortion = bEffects;
    m_bAvailableApertureAiryDisc = bEffects;
    m_bAvailableMotionBlur = bEffects;
    m_bAvailableGaussianBlur = bEffects;
    // The internal velocity texture needs both the effects flag and the velocity-texture flag.
    m_bAvailableMotionBlurInternalVelocityTexture = bEffects && (uiFlags & PFXINIT_MOTIONBLURVELOCITYTEXTURE);
    return S_OK;
}

// ---- device wrapper, default surfaces and state block ----------------------------------------------------

HRESULT CPostEffect::InitializeDeviceWrapper(IDirect3DDevice9* pD3DDevice, IDirect3DSurface9* pOutputSurface,
                                             bool bReuse)
{
    // The previous surfaces and state block must already be released, which
    // UninitializeDeviceWrapper does, or their references would be overwritten.
    PFX_ASSERT(!m_pGPURenderTargetDefault && !m_pGPUDepthStencilDefault && !m_pStateBlock);
    GPUDEVICE_INITPARAM param;
    param.m_pEffectiveBackBuffer = pOutputSurface;
    // A new wrapper is made unless reuse is asked for and a wrapper exists. Any old reference is
    // dropped first; the reuse path instead resets the existing wrapper onto the new output
    // surface.
    if (!bReuse || !m_pGPUDevice) {
        ReleaseReference(m_pGPUDevice);
        m_pGPUDevice = IGPUDevice::CreateDevice(&param, pD3DDevice);
        if (!m_pGPUDevice) {
            PFX_ERROR("CPostEffect::Initialize(): IGPUDevice::CreateDevice() failed.\n");
            return E_ABORT;
        }
    } else {
        const HRESULT hr = m_pGPUDevice->ResetDevice(&param);
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::Initialize(): m_pGPUDevice->Reset() failed.\n");
            return hr;
        }
    }

    m_pGPUDevice->GetBackBuffer(&m_pGPURenderTargetDefault);
    // Any result other than S_OK, S_FALSE included, counts as having no depth-stencil surface.
    if (m_pGPUDevice->AcquireDepthStencilSurface(&m_pGPUDepthStencilDefault) != S_OK)
        m_pGPUDepthStencilDefault = nullptr;
    m_pGPUBackBufferDesc = PFX_NEW("CPostEffect::m_pGPUBackBufferDesc") GPUPIXELDESC();
    m_pGPUDepthStencilDesc = PFX_NEW("CPostEffect::m_pGPUDepthStencilDesc") GPUPIXELDESC();
    // On failure, whatever was already acquired stays in the members; UninitializeDeviceWrapper
    // releases it.
    if (!m_pGPUBackBufferDesc || !m_pGPUDepthStencilDesc) return E_OUTOFMEMORY;
    if (m_pGPURenderTargetDefault) *m_pGPUBackBufferDesc = m_pGPURenderTargetDefault->RefPixelDesc();
    if (m_pGPUDepthStencilDefault) {
        *m_pGPUDepthStencilDesc = m_pGPUDepthStencilDefault->RefPixelDesc();
    } else {
        *m_pGPUDepthStencilDesc = *m_pGPUBackBufferDesc;
        m_pGPUDepthStencilDesc->m_eFormat = GPUFMT_UNKNOWN;
    }

    // The state block is made on the underlying D3D device and captures every device state, for
    // PushDeviceState and PopDeviceState to save and restore around the effect chain.
    const HRESULT hr = m_pGPUDevice->GetD3DDevice()->CreateStateBlock(D3DSBT_ALL, &m_pStateBlock);
    if (_FAILED(hr)) {
        // Nulled on failure so that the release in UninitializeDeviceWrapper skips it.
        m_pStateBlock = nullptr;
        PFX_ERROR("CPostEffect::Initialize(): CreateStateBlock() failed (E:0x%x).\n", static_cast<unsigned>(hr));
        return hr;
    }
    return S_OK;
}

void CPostEffect::UninitializeDeviceWrapper(bool bKeep)
{
    PFX_DELETE(m_pGPUBackBufferDesc);
    PFX_DELETE(m_pGPUDepthStencilDesc);
    m_pGPUBackBufferDesc = nullptr;
    m_pGPUDepthStencilDesc = nullptr;
    ReleaseReference(m_pGPUDepthStencilDefault);
    ReleaseReference(m_pGPURenderTargetDefault);
    // With bKeep the wrapper survives and only its device buffers go, so that a later
    // InitializeDeviceWrapper with bReuse resets it instead of making a new one.
    if (m_pGPUDevice) {
        if (bKeep) m_pGPUDevice->UninitializeDeviceBuffers();
        else ReleaseReference(m_pGPUDevice);
    }
    // The state block is released in both cases because it belongs to the device as it was; the
    // push mark is cleared with it since nothing remains to restore.
    ReleaseReference(m_pStateBlock);
    m_bInPushDeviceState = false;
}

// ---- effect views and swap indices -----------------------------------------------------------------------

HRESULT CPostEffect::CreateSwapIndices()
{
    // Releasing first means a second call replaces the earlier array instead of leaking it.
    ReleaseSwapIndices();
    if (m_effectParam.m_nEffectViews < 1) return E_INVALIDARG;
    m_puiSwapIndex = PFX_NEW_ARRAY(uint32_t, static_cast<uint32_t>(m_effectParam.m_nEffectViews));
    if (!m_puiSwapIndex) return E_OUTOFMEMORY;
    // Sets every index to 0, so the result is always S_OK here.
    return ResetSwapIndices();
}

void CPostEffect::ReleaseSwapIndices()
{
    PFX_DELETE_ARRAY(m_puiSwapIndex);
    m_puiSwapIndex = nullptr;
}

int32_t CPostEffect::GetEffectViewIndex(int32_t iEffectViewIndex) const
{
    const int32_t nViews = GetNumViews();
    // The range is asserted, then checked again below, so builds without asserts still get -1
    // rather than an index outside the views.
    PFX_ASSERT_TEXT(iEffectViewIndex == PFXVIEW_CURRENT || (iEffectViewIndex >= 0 && iEffectViewIndex < nViews),
                    "iEffectViewIndex == PFXVIEW_CURRENT || iEffectViewIndex >= 0 && iEffectViewIndex < GetNumViews()");
    // PFXVIEW_CURRENT resolves to the active view, which must itself lie in range. Example with 2
    // views and active view 1: PFXVIEW_CURRENT gives 1, and 2 gives -1.
    const int32_t iView = iEffectViewIndex == PFXVIEW_CURRENT ? m_iActiveView : iEffectViewIndex;
    if (iView >= 0 && iView < nViews) return iView;
    PFX_ASSERT_TEXT(false, "iEffectViewIndex >= 0 && iEffectViewIndex < GetNumViews()");
    return -1;
}

HRESULT CPostEffect::ResetSwapIndices()
{
    if (!m_puiSwapIndex) return S_OK;
    // Uses the current view count, so this relies on m_nEffectViews still matching the count the
    // array was made with.
    for (int32_t i = 0; i < m_effectParam.m_nEffectViews; ++i) m_puiSwapIndex[i] = 0;
    return S_OK;
}

HRESULT CPostEffect::ToggleSwapIndex(int32_t iEffectViewIndex)
{
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    if (iView < 0) return E_INVALIDARG;
    PFX_ASSERT(m_puiSwapIndex);
    if (!m_puiSwapIndex) return E_FAIL;
    // Flips between 0 and 1: 0 becomes 1, and 1 becomes 0.
    m_puiSwapIndex[iView] = (m_puiSwapIndex[iView] + 1) % 2;
    return S_OK;
}

uint32_t CPostEffect::GetSwapIndex(int32_t iEffectViewIndex) const
{
    const int32_t iView = GetEffectViewIndex(iEffectViewIndex);
    // A view outside the views, or a missing array, reads as 0, the same value a fresh index has.
    return iView >= 0 && m_puiSwapIndex ? m_puiSwapIndex[iView] : 0;
}

// ---- maps of the public depth-of-field values onto the stage's --------------------------------------------

uint32_t GetEffectDofEdgeQualityTypeFromEdgeQualityType(int32_t eType)
{
    // EDOFEDGEQUALITY_DEFAULT, then public 0..4: NONE, NONE, FBLUR, FBLUR_BMASK, FBLUR_BMASK.
    static const uint32_t s_array[5] = {0x00, 0x00, 0x02, 0x06, 0x06};
    const uint32_t uiDefault = 0x10000000;
    // 0 and 4 are reported but still mapped (0 gives 0x00, 4 gives 0x06); only -1, 1, 2 and 3 pass
    // silently.
    if (eType != -1 && eType != 1 && eType != 2 && eType != 3) {
        PFX_WARNING("GetEffectDofEdgeQualityTypeFromEdgeQualityType(): Unsupported EPFX_DOFEDGEQUALITY: %d is "
                    "specified.\n",
                    static_cast<int>(eType));
    }
    if (eType == -1) return uiDefault;
    // Reached only for values other than -1, so any other negative value or one of 5 or more fails
    // the check and gets the stage default.
    if (eType < 0 || eType >= 5) {
        PFX_ASSERT_TEXT(false, "eType >= (EPFX_DOFEDGEQUALITY)0 && eType < PFXDOFEDGE_NUM");
        return uiDefault;
    }
    return s_array[eType];
}

int32_t GetEffectApertureFilterMethodFromApertureShape(int32_t eType)
{
    // Inside 0..4 the shape is returned unchanged as the filter method; any other value fails the
    // check and gives 0.
    if (eType < 0 || eType >= 5) {
        PFX_ASSERT_TEXT(false, "eType >= PFXAPS_DISC && eType < PFXAPS_NUM");
        return 0;
    }
    return eType;
}

} // namespace PPFX
