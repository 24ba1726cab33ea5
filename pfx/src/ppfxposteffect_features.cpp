// CPostEffect: the switches of the optional effects the initialisation may have made (lens distortion, Airy
// disc, Gaussian blur, motion blur, feedback) with their parameters, and the remaining settings: diaphragm
// rotation, aperture remap, down-sampling and threshold spaces, reversed depth, the tone map's destination
// rectangle, the depth of field's aperture-filter controls and edge quality, and the effect-buffer ring.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

// Maps the public down-sample filter value to the render textures' filter flags. -1 passes through
// unchanged, 0 gives EDOWNSAMPLEFILTER_POINT and 1 gives EDOWNSAMPLEFILTER_LINEAR.
int32_t GetEffectDownSampleFilterFlagsFromDownSampleFilter(int32_t eFilter)
{
    static const int32_t s_array[2] = {EDOWNSAMPLEFILTER_POINT, EDOWNSAMPLEFILTER_LINEAR};
    // -1 is checked before the range test, so it is never rejected and never indexes the table.
    if (eFilter == -1) return -1;
    // Any other value outside 0..1 asserts and falls back to 0 instead of indexing the two-entry
    // table.
    if (eFilter < 0 || eFilter > 1) {
        PFX_ASSERT(false);
        return 0;
    }
    return s_array[eFilter];
}

// ---- feature switches ---------------------------------------------------------------------------------------

HRESULT CPostEffect::SetFeatureEnable(bool* pbFeature, bool bAvailable, bool bEnable, const char* pszWarning)
{
    // This is the shared body of the five enable setters. When initialisation made the feature
    // available, the request is stored as given and S_OK is returned.
    if (bAvailable) {
        *pbFeature = bEnable;
        return S_OK;
    }
    *pbFeature = false;
    // An unavailable feature is forced off. The warning is printed only when enabling was asked
    // for, so disabling an unavailable feature is silent, and S_FALSE tells the caller the request
    // was not honoured.
    if (bEnable) PFX_WARNING("%s", pszWarning);
    return S_FALSE;
}

HRESULT CPostEffect::SetLensDistortionEnable(bool bEnable)
{
    return SetFeatureEnable(&m_bLensDistortion, m_bAvailableLensDistortion, bEnable,
                            "CPostEffect::SetLensDistortionEnable(): Initialize() with PFXINIT_LENSDISTORTION flag for "
                            "lens distortion.\n");
}

HRESULT CPostEffect::SetApertureAiryDiscEnable(bool bEnable)
{
    return SetFeatureEnable(&m_bApertureAiryDisc, m_bAvailableApertureAiryDisc, bEnable,
                            "CPostEffect::SetApertureAiryDiscEnable(): Initialize() with PFXINIT_APERTUREAIRYDISC flag "
                            "for airydisc simulation.\n");
}

HRESULT CPostEffect::SetGaussianBlurEnable(bool bEnable)
{
    return SetFeatureEnable(&m_bGaussianBlur, m_bAvailableGaussianBlur, bEnable,
                            "CPostEffect::SetGaussianBlurEnable(): Initialize() with PFXINIT_GAUSSIANBLUR flag for "
                            "feedback.\n");
}

HRESULT CPostEffect::SetMotionBlurEnable(bool bEnable)
{
    // The lens parameters are marked dirty before the availability check, so even a refused
    // request triggers the next lens update.
    m_bLensParametersDirty = true;
    return SetFeatureEnable(&m_bMotionBlur, m_bAvailableMotionBlur, bEnable,
                            "CPostEffect::SetMotionBlurEnable(): Initialize() with PFXINIT_MOTIONBLUR flag for motion "
                            "blur.\n");
}

HRESULT CPostEffect::SetFeedbackEnable(bool bEnable)
{
    return SetFeatureEnable(
        &m_bFeedback, m_bAvailableFeedback, bEnable,
        "CPostEffect::SetFeedbackEnable(): Initialize() with PFXINIT_FEEDBACK flag for feedback.\n");
}

// ---- lens distortion ----------------------------------------------------------------------------------------

HRESULT CPostEffect::SetLensDistortionFixedFieldOfView(float fAmount, float fAngle)
{
    // Mode 0 uses the fixed angle given here as the field of view, and
    // GetLensDistortionFieldOfView returns it instead of the scene's angle.
    if (!AreFinite("SetLensDistortionFixedFieldOfView", {fAmount, fAngle})) return E_INVALIDARG;
    m_eLensDistortionFovMode = 0;
    m_fLensDistortionAmount = fAmount;
    m_fLensDistortionFixedFov = fAngle;
    return S_OK;
}

HRESULT CPostEffect::SetLensDistortionSceneFieldOfView(float fAmount)
{
    if (!AreFinite("SetLensDistortionSceneFieldOfView", {fAmount})) return E_INVALIDARG;
    // Mode 1 takes the field of view from the scene (m_fFieldOfView). The stored fixed angle and
    // the four angles are kept for a later switch back.
    m_eLensDistortionFovMode = 1;
    m_fLensDistortionAmount = fAmount;
    return S_OK;
}

HRESULT CPostEffect::SetLensDistortionSceneFieldOfViewAngles(float fAmount, float fAngle0, float fAngle1, float fAngle2,
                                                             float fAngle3)
{
    if (!AreFinite("SetLensDistortionSceneFieldOfViewAngles", {fAmount, fAngle0, fAngle1, fAngle2, fAngle3}))
        return E_INVALIDARG;
    // Mode 2 also uses the scene field of view and supplies four angles. The first is returned as
    // the second field-of-view angle, and the other three go straight to the distortion
    // calculation.
    m_eLensDistortionFovMode = 2;
    m_fLensDistortionAmount = fAmount;
    m_afLensDistortionAngle[0] = fAngle0;
    m_afLensDistortionAngle[1] = fAngle1;
    m_afLensDistortionAngle[2] = fAngle2;
    m_afLensDistortionAngle[3] = fAngle3;
    return S_OK;
}

HRESULT CPostEffect::SetLensDistortionFit(int32_t eFovBase, float fFovScale)
{
    if (!AreFinite("SetLensDistortionFit", {fFovScale})) return E_INVALIDARG;
    // eFovBase is stored without a range check and handed, together with the scale, to
    // CTextureUtil::CalculateLensDistortionParameters.
    m_eLensDistortionFovBase = eFovBase;
    m_fLensDistortionFovScale = fFovScale;
    return S_OK;
}

HRESULT CPostEffect::SetLensDistortionExtra(float fExtra0, float fExtra1)
{
    if (!AreFinite("SetLensDistortionExtra", {fExtra0, fExtra1})) return E_INVALIDARG;
    m_fLensDistortionExtra0 = fExtra0;
    m_fLensDistortionExtra1 = fExtra1;
    return S_OK;
}

HRESULT CPostEffect::SetLensDistortionParameters(int32_t eMode, float fAmount, float fFixedAngle, float fAngle0,
                                                 float fAngle1, float fAngle2, float fAngle3, int32_t eFovBase,
                                                 float fFovScale, float fExtra0, float fExtra1)
{
    // All nine floats are validated up front, so none of the individual setters below can fail
    // partway and leave the parameters partly updated.
    if (!AreFinite("SetLensDistortionParameters",
                   {fAmount, fFixedAngle, fAngle0, fAngle1, fAngle2, fAngle3, fFovScale, fExtra0, fExtra1}))
        return E_INVALIDARG;
    // Each setter writes its own mode as a side effect. Calling them in sequence fills every
    // stored value, and the mode left by the last setter is overwritten with eMode at the end.
    SetLensDistortionFixedFieldOfView(fAmount, fFixedAngle);
    SetLensDistortionSceneFieldOfView(fAmount);
    SetLensDistortionSceneFieldOfViewAngles(fAmount, fAngle0, fAngle1, fAngle2, fAngle3);
    SetLensDistortionFit(eFovBase, fFovScale);
    SetLensDistortionExtra(fExtra0, fExtra1);
    // eMode is stored without a range check. In GetLensDistortionFieldOfView, any value other than
    // 0 or 2 behaves like mode 1.
    m_eLensDistortionFovMode = eMode;
    return S_OK;
}

HRESULT CPostEffect::GetLensDistortionFieldOfView(float* pfAngle, float* pfAngle2) const
{
    // Either pointer may be null to skip that output, and the call always succeeds.
    if (pfAngle) *pfAngle = m_eLensDistortionFovMode == 0 ? m_fLensDistortionFixedFov : m_fFieldOfView;
    if (pfAngle2) *pfAngle2 = m_eLensDistortionFovMode == 2 ? m_afLensDistortionAngle[0] : 0.0f;
    return S_OK;
}

HRESULT CPostEffect::DistortRenderScenePoint(VECTORT2<float>* pvOut, bool bDirection, const VECTORT2<float>* pvIn,
                                             bool bForce) const
{
    // Null pointers assert and are refused. bDirection is passed through unchanged to the
    // calculation, and bForce lets a caller distort a point while lens distortion is switched off.
    if (!pvOut || !pvIn) {
        PFX_ASSERT(pvOut && pvIn);
        return E_INVALIDARG;
    }
    // With distortion off and no force, the point is copied unchanged, so callers can use this
    // method unconditionally.
    if (!m_bLensDistortion && !bForce) {
        *pvOut = *pvIn;
        return S_OK;
    }
    float fAngle = 0.0f, fAngle2 = 0.0f;
    // The angles come from the current field-of-view mode, so the result follows whichever
    // lens-distortion setter ran last.
    GetLensDistortionFieldOfView(&fAngle, &fAngle2);
    *pvOut = CTextureUtil::CalculateLensDistortionParameters(
        bDirection, *pvIn, fAngle, GetAspectRatio(), m_fLensDistortionAmount, fAngle2, m_afLensDistortionAngle[1],
        m_afLensDistortionAngle[2], m_afLensDistortionAngle[3], m_eLensDistortionFovBase, m_fLensDistortionFovScale);
    return S_OK;
}

// ---- Airy disc, Gaussian blur ---------------------------------------------------------------------------------

HRESULT CPostEffect::SetApertureAiryDiscParameters(float fWavelength, bool bRed, bool bWithoutDepthOfField)
{
    // Only the wavelength is checked for finiteness. The two flags are read by
    // IsApertureAiryDiscActive.
    if (!AreFinite("SetApertureAiryDiscParameters", {fWavelength})) return E_INVALIDARG;
    m_bLensParametersDirty = true; // the lens update derives the disc's radius from the wavelength
    m_fApertureAiryDiscWavelength = fWavelength;
    m_bApertureAiryDiscRed = bRed;
    m_bApertureAiryDiscWithoutDepthOfField = bWithoutDepthOfField;
    return S_OK;
}

bool CPostEffect::IsApertureAiryDiscActive() const
{
    // The disc needs its switch on, depth-of-field parameters enabled, and the depth-of-field-only
    // mode off. Unless it was set to run without depth of field, depth of field must also be
    // active this frame, so UpdateFrameEffectStates sets that flag before calling this.
    if (!m_bApertureAiryDisc || GetOnlyDepthOfFieldEnable() || !m_bEnabledDepthOfFieldParameters) return false;
    if (!m_bApertureAiryDiscWithoutDepthOfField && !m_bEnabledDepthOfFieldThisFrame) return false;
    const CRenderTexture* pScene = GetCurrentRenderSceneTexture();
    if (!pScene) return false;
    // The disc's size in pixels is the scene width times m_fAiryDiscRadiusRatio. The red variant
    // scales it by the constant ratio below.
    float fSize = static_cast<float>(pScene->GetWidth()) * m_fAiryDiscRadiusRatio;
    if (m_bApertureAiryDiscRed) fSize *= 7e-07f / 5.8756e-07f;
    // The disc runs only above 0.25 / 0.42, about 0.595 pixels. For example, a 1920-wide scene
    // with a ratio of 0.0005 gives 0.96 and is active, while a 1000-wide scene gives 0.5 and is
    // skipped.
    return fSize > 0.25f / 0.42f;
}

HRESULT CPostEffect::SetGaussianBlurParameters(const VECTORT4<float>* pvRadius, float fFalloff)
{
    // A null radius asserts and is refused before anything is stored.
    if (!pvRadius) {
        PFX_ASSERT(pvRadius);
        return E_INVALIDARG;
    }
    if (!AreFinite("SetGaussianBlurParameters", {pvRadius->x, pvRadius->y, pvRadius->z, pvRadius->w, fFalloff}))
        return E_INVALIDARG;
    m_vGaussianBlurRadius = *pvRadius;
    m_fGaussianBlurFalloff = fFalloff;
    return S_OK;
}

bool CPostEffect::IsGaussianBlurActive() const
{
    // Only the x, y and z radii decide whether the blur runs; w and the falloff play no part in
    // this test. Radii that are all zero or negative switch the blur off.
    return m_bGaussianBlur &&
        (m_vGaussianBlurRadius.x > 0.0f || m_vGaussianBlurRadius.y > 0.0f || m_vGaussianBlurRadius.z > 0.0f);
}

// ---- motion blur ----------------------------------------------------------------------------------------------

HRESULT CPostEffect::SetMotionBlurMode(int32_t eMode)
{
    // The motion blur passes know three modes.
    if (eMode < PFXMB_CAMERA_ROTATION_UNIFORM || eMode > PFXMB_VELOCITYBASE) {
        // The stored mode is left unchanged when the value is refused.
        PFX_ERROR("CPostEffect::SetMotionBlurMode(): %d is not a motion blur mode.\n", static_cast<int>(eMode));
        return E_INVALIDARG;
    }
    m_bLensParametersDirty = true; // the far limit of the lens follows the mode
    m_eMotionBlurMode = eMode;
    return S_OK;
}

HRESULT CPostEffect::SetMotionBlurParameters(float fParam0, float fParam1, int32_t iBaseSamples, int32_t iRecurrences,
                                             float fParam4)
{
    // Only the floats are checked. The sample and recurrence counts are stored as given, and
    // GetMotionBlurCameraRecurrences later caps the recurrences to the free effect buffers.
    if (!AreFinite("SetMotionBlurParameters", {fParam0, fParam1, fParam4})) return E_INVALIDARG;
    m_fMotionBlurParam0 = fParam0;
    m_fMotionBlurParam1 = fParam1;
    m_iMotionBlurBaseSamples = iBaseSamples;
    m_iMotionBlurRecurrences = iRecurrences;
    // Param4 is clamped to at least 1, so 0.5 is stored as 1.0 while 2.5 stays 2.5.
    m_fMotionBlurParam4 = fParam4 < 1.0f ? 1.0f : fParam4;
    return S_OK;
}

HRESULT CPostEffect::SetMotionBlurCameraRange(float fThreshold, float fMoveThreshold)
{
    if (!AreFinite("SetMotionBlurCameraRange", {fThreshold, fMoveThreshold})) return E_INVALIDARG;
    // MeasureMotionBlurCamera compares the threshold with the measured blur extent divided by the
    // scene height. GetCameraChange compares the move threshold with the camera's translation
    // distance.
    m_fMotionBlurCameraThreshold = fThreshold;
    m_fMotionBlurCameraMoveThreshold = fMoveThreshold;
    return S_OK;
}

HRESULT CPostEffect::SetMotionBlurCameraFalloff(float fNear, float fFar)
{
    if (!AreFinite("SetMotionBlurCameraFalloff", {fNear, fFar})) return E_INVALIDARG;
    // The falloff is applied only when both distances are positive and far exceeds near; see
    // GetMotionBlurCameraFalloffEnable.
    m_bLensParametersDirty = true;
    m_fMotionBlurCameraFalloffNear = fNear;
    m_fMotionBlurCameraFalloffFar = fFar;
    return S_OK;
}

HRESULT CPostEffect::SetMotionBlurCameraValue(float fValue)
{
    if (!AreFinite("SetMotionBlurCameraValue", {fValue})) return E_INVALIDARG;
    m_fMotionBlurCameraValue = fValue;
    return S_OK;
}

HRESULT CPostEffect::SetMotionBlurVelocitySource(int32_t eMode, IGPUTexture* pVelocityTexture, int32_t iValue,
                                                 const float* pfScale, bool bFlag)
{
    // The scale array is optional. When it is given, both entries are checked before any state
    // changes, so a bad scale leaves the source untouched.
    if (pfScale && !AreFinite("SetMotionBlurVelocitySource", {pfScale[0], pfScale[1]})) return E_INVALIDARG;
    // The automatic mode without an internal velocity texture waits for the application's texture; only an
    // explicit request for it without one is reported.
    if (eMode == 1 && !pVelocityTexture) PFX_ASSERT(pVelocityTexture);
    // -2 resolves to 0 when an internal velocity texture was made and to 1 otherwise. This happens
    // after the assertion above, so a resolved 1 is not reported.
    if (eMode == -2) eMode = m_bAvailableMotionBlurInternalVelocityTexture ? 0 : 1;
    m_eMotionBlurVelocitySource = eMode;
    // The texture pointer is stored as given, including null. AssignMotionBlurBufferIndices and
    // ApplyEffects_InternalMotionBlurCamera treat null as the automatic path.
    m_pMotionBlurVelocityTexture = pVelocityTexture;
    m_iMotionBlurVelocityValue = iValue;
    m_bMotionBlurVelocityFlag = bFlag;
    // The scale setter's result becomes this call's result. Without a scale, the previous scale
    // stays.
    return pfScale ? SetMotionBlurVelocityScale(pfScale[0], pfScale[1]) : S_OK;
}

HRESULT CPostEffect::SetMotionBlurVelocityScale(float fScaleX, float fScaleY)
{
    if (!AreFinite("SetMotionBlurVelocityScale", {fScaleX, fScaleY})) return E_INVALIDARG;
    m_afMotionBlurVelocityScale[0] = fScaleX;
    m_afMotionBlurVelocityScale[1] = fScaleY;
    return S_OK;
}

int32_t CPostEffect::GetMotionBlurCameraRecurrences() const
{
    // In velocity-based mode without an application texture, one auxiliary buffer is reserved for
    // the internal velocity texture and is not free for recurrences.
    int32_t nUsed = 0;
    if (m_eMotionBlurMode == PFXMB_VELOCITYBASE && !m_pMotionBlurVelocityTexture) {
        PFX_ASSERT(m_bAvailableMotionBlurInternalVelocityTexture);
        nUsed = 1;
    }
    const int32_t nFree = GetNumEffectBufferAuxiliary() - nUsed;
    // More than one free buffer means no limit (-1), exactly one allows at most 2 recurrences, and
    // none allows 0.
    const int32_t nLimit = nFree > 1 ? -1 : (nFree == 1 ? 2 : 0);
    const int32_t nRequested = m_iMotionBlurRecurrences;
    // A positive request within the limit is kept; otherwise the limit is returned. With no limit,
    // the request is returned as given, even if zero or negative. For example, three auxiliary
    // buffers with the internal velocity texture leave two free, so a request of 5 is returned
    // unchanged; two buffers leave one free and turn 5 into 2.
    if (nLimit == -1 || (nRequested > 0 && nRequested <= nLimit)) return nRequested;
    return nLimit;
}

// ---- feedback -------------------------------------------------------------------------------------------------

HRESULT CPostEffect::SetFeedbackParameters(float fBlendFactor, float fWeight, float fTimeConstant)
{
    if (!AreFinite("SetFeedbackParameters", {fBlendFactor, fWeight, fTimeConstant})) return E_INVALIDARG;
    m_fFeedbackBlendFactor = fBlendFactor;
    m_fFeedbackWeight = fWeight;
    m_fFeedbackTimeConstant = fTimeConstant;
    // The parameters are stored even when feedback was not made at initialisation, and S_FALSE
    // reports that case.
    return m_bAvailableFeedback ? S_OK : S_FALSE;
}

HRESULT CPostEffect::SetFeedbackAspectRatio(float fAspectRatio)
{
    if (!AreFinite("SetFeedbackAspectRatio", {fAspectRatio})) return E_INVALIDARG;
    m_fFeedbackAspectRatio = fAspectRatio;
    return S_OK;
}

// ---- remaining parameters ----------------------------------------------------------------------------------

HRESULT CPostEffect::SetDiaphragmRotate(float fScale, float fOffset, int32_t eMode)
{
    if (!AreFinite("SetDiaphragmRotate", {fScale, fOffset})) return E_INVALIDARG;
    // eMode is stored unchecked. An unknown value asserts in GetDiaphragmRotation and gives a
    // rotation of 0 without the offset.
    m_eDiaphragmRotate = eMode;
    m_fDiaphragmRotateScale = fScale;
    m_fDiaphragmRotateOffset = fOffset;
    return S_OK;
}

float CPostEffect::GetDiaphragmRotation() const
{
    // Each focal-length mode adds a function of the reference half-angle to fBase and subtracts
    // the same function of the current half field of view. At a field of view of 0.7853975 radians
    // the terms cancel, so the rotation is fBase times the scale plus the offset.
    const float fBase = PFXRadian(45.0f);
    const float fHalf = m_fFieldOfView * 0.5f;
    const float fRefHalf = 0.7853975f * 0.5f;
    float r = 0.0f;
    switch (m_eDiaphragmRotate) {
    case PFXDIAROT_INV_FOCALLENGTH:
        // In all three focal-length modes, the unscaled term falls as the field of view widens.
        // That is because tan and log of tan rise with the half-angle, and 0.2 divided by tan
        // falls.
        r = (fBase - -std::tan(fRefHalf) + -std::tan(fHalf)) * m_fDiaphragmRotateScale;
        break;
    case PFXDIAROT_LOG_FOCALLENGTH:
        r = (fBase - -std::log(std::tan(fRefHalf)) + -std::log(std::tan(fHalf))) * m_fDiaphragmRotateScale;
        break;
    case PFXDIAROT_LINEAR_FOCALLENGTH:
        r = (fBase - 0.2f / std::tan(fRefHalf) + 0.2f / std::tan(fHalf)) * m_fDiaphragmRotateScale;
        break;
    case PFXDIAROT_ANGLE_DIRECT:
        // The direct mode uses the scale as the angle itself, and the offset is still added below.
        r = m_fDiaphragmRotateScale;
        break;
    default:
        PFX_ASSERT_TEXT(false,
                        "eDiaphragmRotate == PFXDIAROT_INV_FOCALLENGTH || eDiaphragmRotate == "
                        "PFXDIAROT_LOG_FOCALLENGTH || eDiaphragmRotate == PFXDIAROT_LINEAR_FOCALLENGTH || "
                        "eDiaphragmRotate == PFXDIAROT_ANGLE_DIRECT");
        PFX_ASSERT(false);
        return 0.0f;
    }
    return r + m_fDiaphragmRotateOffset;
}

HRESULT CPostEffect::SetApertureRemapFactor(float f)
{
    if (!AreFinite("SetApertureRemapFactor", {f})) return E_INVALIDARG;
    // The positivity check is only an assertion, and the value is stored either way.
    PFX_ASSERT_TEXT(f > 0.0f, "fApertureRemapFactor > 0.0f");
    m_fApertureRemapFactor = f;
    return S_OK;
}

HRESULT CPostEffect::SetGlareVignetteDefaultFactor(float f)
{
    if (!AreFinite("SetGlareVignetteDefaultFactor", {f})) return E_INVALIDARG;
    // The factor is forwarded to the glare stage. Without one, it is dropped and S_FALSE is
    // returned.
    return m_pRenderGlare ? m_pRenderGlare->SetVignetteDefaultFactor(f) : S_FALSE;
}

HRESULT CPostEffect::SetDownsampleFilter(int32_t eFilter)
{
    // Only the two filters and the render textures' own choice reach them.
    if (eFilter < -1 || eFilter > 1) {
        // The map is called here only for its assertion on the bad value. Its fallback result is
        // discarded and the call is refused.
        GetEffectDownSampleFilterFlagsFromDownSampleFilter(eFilter);
        return E_INVALIDARG;
    }
    // The filter is set through CRenderTexture rather than on a particular texture of this effect.
    CRenderTexture::SetDownSampleFilter(
        static_cast<EDOWNSAMPLEFILTER>(GetEffectDownSampleFilterFlagsFromDownSampleFilter(eFilter)));
    return S_OK;
}

HRESULT CPostEffect::SetThresholdSpace(int32_t eThresholdSpace)
{
    const bool bKnown = eThresholdSpace == PFXDRS_HDR_PRETONEMAP || eThresholdSpace == PFXDRS_LDR_POSTTONEMAP ||
        eThresholdSpace == PFXDRS_AUTO;
    PFX_ASSERT_TEXT(bKnown,
                    "eThresholdSpace == PFXDRS_HDR_PRETONEMAP || eThresholdSpace == PFXDRS_LDR_POSTTONEMAP || "
                    "eThresholdSpace == PFXDRS_AUTO");
    if (!bKnown) return E_INVALIDARG;
    // Without any HDR remapping, the threshold is always taken in HDR. With remapping, only
    // PFXDRS_HDR_PRETONEMAP selects HDR, so PFXDRS_AUTO and PFXDRS_LDR_POSTTONEMAP both select the
    // post-tonemap space.
    if (!m_bRemapHdrAny) m_bGlareThresholdHdr = true;
    else m_bGlareThresholdHdr = eThresholdSpace == PFXDRS_HDR_PRETONEMAP;
    return S_OK;
}

HRESULT CPostEffect::SetDownsampleSpace(int32_t eDownsampleSpace)
{
    const bool bKnown = eDownsampleSpace == PFXDRS_HDR_PRETONEMAP || eDownsampleSpace == PFXDRS_LDR_POSTTONEMAP ||
        eDownsampleSpace == PFXDRS_AUTO;
    PFX_ASSERT_TEXT(bKnown,
                    "eDownsampleSpace == PFXDRS_HDR_PRETONEMAP || eDownsampleSpace == PFXDRS_LDR_POSTTONEMAP "
                    "|| eDownsampleSpace == PFXDRS_AUTO");
    if (!bKnown) return E_INVALIDARG;
    // Without HDR remapping, down-sampling stays in HDR. With remapping, PFXDRS_AUTO follows
    // m_bRemapHdrEffects, unlike the threshold space, where it means post-tonemap.
    if (!m_bRemapHdrAny) m_bDownsampleHdr = true;
    else if (eDownsampleSpace == PFXDRS_AUTO) m_bDownsampleHdr = m_bRemapHdrEffects;
    else m_bDownsampleHdr = eDownsampleSpace == PFXDRS_HDR_PRETONEMAP;
    return S_OK;
}

HRESULT CPostEffect::SetReverseDepth(bool bReverse, bool bSetDepthRange)
{
    // The flag is stored before anything can fail, so an error return still leaves the new
    // setting.
    m_bReverseDepth = bReverse;
    if (m_bAvailableDepthOfField && m_pDepthOfField) {
        // The depth-of-field stage gets the setting first. If it fails, its result is returned
        // before the viewport ranges change.
        const HRESULT hr = m_pDepthOfField->SetReverseDepth(bReverse);
        PFX_ASSERT_TEXT(_SUCCEEDED(hr), "_SUCCEEDED(hr)");
        if (_FAILED(hr)) return hr;
    }
    if (!m_pRenderBuffer) {
        PFX_ASSERT(m_pRenderBuffer);
        return E_ABORT;
    }
    // The range is reversed to 1..0 only when both bReverse and bSetDepthRange are set. Every
    // other combination sets 0..1 on all textures of the render buffer.
    if (bReverse && bSetDepthRange)
        m_pRenderBuffer->SetViewportDepthRange(1.0f, 0.0f, CRenderTextureArray::ALL_TEXTURES);
    else m_pRenderBuffer->SetViewportDepthRange(0.0f, 1.0f, CRenderTextureArray::ALL_TEXTURES);
    return S_OK;
}

HRESULT CPostEffect::SetTonemapViewportScale(float fWidth, float fHeight, float fX, float fY)
{
    if (!AreFinite("SetTonemapViewportScale", {fWidth, fHeight, fX, fY})) return E_INVALIDARG;
    // A zero width or height is replaced by 1, so (0, 0.5, 0, 0) is stored as (1, 0.5, 0, 0). The
    // offsets are kept as given.
    m_vTonemapViewportScale = VECTORT4<float>(fWidth == 0.0f ? 1.0f : fWidth, fHeight == 0.0f ? 1.0f : fHeight, fX, fY);
    m_bTonemapViewportRelative = true;
    return S_OK;
}

HRESULT CPostEffect::SetApertureFilterLevelLimits(int32_t iNear, int32_t iFar)
{
    // Without a depth-of-field stage the limits are dropped and S_FALSE is returned; otherwise the
    // stage's own result is returned.
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return S_FALSE;
    return m_pDepthOfField->SetApertureFilterLevelLimits(iNear, iFar);
}

HRESULT CPostEffect::SetApertureFilterLevelVisualize(bool bVisualize)
{
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return S_FALSE;
    return m_pDepthOfField->SetApertureFilterLevelVisualize(bVisualize);
}

uint32_t CPostEffect::GetNextEffectBufferIndex(uint32_t uiCurrentIndex) const
{
    // The ring starts at the HDR scene buffer and continues through the auxiliary buffers. For
    // example, with the scene at 0 and auxiliary buffers at 3, 4 and 5, the order is 0, 3, 4, 5
    // and back to 0.
    const uint32_t uiFirst = m_uiBufferIndex_RenderSceneHdr;
    const uint32_t uiAux = m_uiBufferIndex_EffectBufferAuxiliary;
    const int32_t nAux = GetNumEffectBufferAuxiliary();
    const uint32_t uiMaxEffectBufferIndex = nAux > 0 ? uiAux + static_cast<uint32_t>(nAux) - 1 : uiFirst;
    const bool bInRing = uiCurrentIndex >= uiFirst && uiCurrentIndex <= uiMaxEffectBufferIndex;
    PFX_ASSERT_TEXT(bInRing,
                    "uiCurrentIndex >= m_uiBufferIndex_RenderSceneHdr && uiCurrentIndex <= "
                    "uiMaxEffectBufferIndex");
    // With no auxiliary buffers every call returns the scene buffer, so all passes share it.
    if (nAux <= 0) return uiFirst;
    // After its assertion, an index outside the ring restarts at the first auxiliary buffer.
    if (uiCurrentIndex == uiFirst || !bInRing) return uiAux;
    return uiCurrentIndex >= uiMaxEffectBufferIndex ? uiFirst : uiCurrentIndex + 1;
}

int32_t CPostEffect::GetDepthOfFieldEdgeQuality() const
{
    // -2 marks both a missing depth-of-field stage and an unrecognised flag combination.
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return -2;
    // The stage's edge flags are matched by exact value: 0 is low, 2 is medium and 6 is high.
    switch (m_pDepthOfField->GetActiveEdgeQualityFlags()) {
    case 0:
        return PFXDOFEDGE_LOW;
    case 2:
        return PFXDOFEDGE_MEDIUM;
    case 6:
        return PFXDOFEDGE_HIGH;
    default:
        PFX_ASSERT(false);
        return -2;
    }
}

bool CPostEffect::GetDepthOfFieldEdgeQualityAvailability(int32_t eEdgeQuality) const
{
    if (!m_bAvailableDepthOfField || !m_pDepthOfField) return false;
    // The automatic quality counts as available whenever the stage exists.
    if (eEdgeQuality == PFXDOFEDGE_AUTO) return true;
    // Qualities outside the table are not available (the map would report and give the stage default).
    if (eEdgeQuality < 0 || eEdgeQuality >= PFXDOFEDGE_NUM) return false;
    return m_pDepthOfField->GetActiveEdgeQualityAvailability(
        GetEffectDofEdgeQualityTypeFromEdgeQualityType(eEdgeQuality));
}

HRESULT CPostEffect::SetRemapHdrPreciseDecode(bool b)
{
    m_bRemapHdrPreciseDecode = b;
    return S_OK;
}

HRESULT CPostEffect::SetKeepDepthStencilTexture(bool b)
{
    m_bKeepDepthStencilTexture = b;
    return S_OK;
}

} // namespace PPFX
