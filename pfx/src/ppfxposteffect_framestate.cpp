// CPostEffect: the per-frame effect states. At the start of every end of a scene the pipeline decides which
// HDR stages run, where the depth-of-field blur factor comes from and whether the internal camera motion
// blur runs (the camera-change test, its depth falloff and its measurement by the texture passes); it lays
// out the camera blur's buffers and draws it.
#include "ppfxposteffect.h"

#include "gpu/gpuclassutil.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

namespace {

// x -> s x + o, followed by x -> a x + b
VECTORT2<float> ThenScaleOffset(const VECTORT2<float>& v, float a, float b)
{
    // v holds the map x -> v.x x + v.y. Applying x -> a x + b after it gives a v.x x + a v.y + b.
    // Starting from (1, 0), a chain of calls composes the maps in call order.
    return VECTORT2<float>(a * v.x, a * v.y + b);
}

} // namespace

VECTORT2<float> CPostEffect::GetMotionBlurCameraFalloffFactor(const VECTORT4<float>& vDepthFactorScaleOffset,
                                                              float fBaseDistance, float fNear, float fFar,
                                                              float fFalloffNear, float fFalloffFar)
{
    // This maps a view distance to the normalised depth between the planes, with fNear giving 0
    // and fFar giving 1. For example, near 1, far 100 and z 10 give 900 / 990, about 0.909.
    auto projected = [fNear, fFar](float z) { return (z - fNear) * fFar / ((fFar - fNear) * z); };
    // A and B describe the normalised factor as A + B times the depth, which the second step
    // inverts. Both divide by fNear, and B also divides by fFar, so the planes must be non-zero.
    const float B = (fFar - fNear) * fBaseDistance / (fFar * fNear);
    const float A = 1.0f - fBaseDistance / fNear;
    const float zn = projected(fFalloffNear), zf = projected(fFalloffFar);
    VECTORT2<float> v(1.0f, 0.0f);
    v = ThenScaleOffset(v, vDepthFactorScaleOffset.z, vDepthFactorScaleOffset.w); // stored -> normalized factor
    v = ThenScaleOffset(v, 1.0f / B, -A / B);                                     // normalized factor -> depth
    // The last step makes the falloff near distance give weight 0 and the far distance weight 1.
    // The returned pair is the slope and offset of the whole map from the stored value to that
    // weight.
    v = ThenScaleOffset(v, 1.0f / (zf - zn), -zn / (zf - zn));                    // depth -> falloff weight
    // A zero slope is reported as an error, but the factor is still returned.
    if (!(v.x != 0.0f)) PFX_ERROR("%s", "PFX_ASSERT(pvFalloffFactor->x != 0.0f) failed.\n");
    return v;
}

bool CPostEffect::GetMotionBlurCameraFalloffEnable() const
{
    // The falloff applies only with motion blur on, in the perspective or velocity-based mode, and
    // with positive distances where far exceeds near. The same test gates computing the factor and
    // passing it to the blur passes.
    return GetMotionBlurEnable() &&
        (m_eMotionBlurMode == PFXMB_CAMERA_ROTATION_PERSPECTIVE || m_eMotionBlurMode == PFXMB_VELOCITYBASE) &&
        m_fMotionBlurCameraFalloffNear > 0.0f && m_fMotionBlurCameraFalloffFar > 0.0f &&
        m_fMotionBlurCameraFalloffFar > m_fMotionBlurCameraFalloffNear;
}

HRESULT CPostEffect::GetCameraChange(bool* pbMovedBeyondThreshold, bool* pbMoved, bool* pbFrustumChanged,
                                     bool* pbRotationChanged, bool* pbAnyChanged) const
{
    // Row 3 of each camera matrix gives the positions. Their distance is compared with zero for
    // movement and with the move threshold.
    const VECTORT4<float>& p0 = m_mtxCamera0.m_row[3];
    const VECTORT4<float>& p1 = m_mtxCamera1.m_row[3];
    const float dx = p0.x - p1.x, dy = p0.y - p1.y, dz = p0.z - p1.z;
    const float L = std::sqrt(dx * dx + dy * dy + dz * dz);
    float l0 = 0, r0 = 0, b0 = 0, t0 = 0, l1 = 0, r1 = 0, b1 = 0, t1 = 0;
    // The frustum counts as changed on any exact difference in its four extents, or in the near or
    // far plane against its reference value.
    GetRenderSceneFrustum(&l0, &r0, &b0, &t0, true);
    GetRenderSceneFrustum(&l1, &r1, &b1, &t1, false);
    const bool bFrustum =
        l0 != l1 || r0 != r1 || b0 != b1 || t0 != t1 || m_fNear != m_fReferenceNear || m_fFar != m_fReferenceFar;
    bool bRotation = false;
    // Rotation means any exact difference in rows 0 to 2 of the two matrices, so even tiny
    // floating-point drift counts as a change.
    for (int i = 0; i < 3; ++i) {
        const VECTORT4<float>& a = m_mtxCamera0.m_row[i];
        const VECTORT4<float>& b = m_mtxCamera1.m_row[i];
        if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w) bRotation = true;
    }
    const bool bMoved = L > 0.0f;
    // Each output pointer may be null, and the call always returns S_OK.
    if (pbMovedBeyondThreshold) *pbMovedBeyondThreshold = L >= m_fMotionBlurCameraMoveThreshold;
    if (pbMoved) *pbMoved = bMoved;
    if (pbFrustumChanged) *pbFrustumChanged = bFrustum;
    if (pbRotationChanged) *pbRotationChanged = bRotation;
    if (pbAnyChanged) *pbAnyChanged = bMoved || bFrustum || bRotation;
    return S_OK;
}

void CPostEffect::MeasureMotionBlurCamera()
{
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    CRenderTexture* pScene = m_pRenderBuffer ? m_pRenderBuffer->GetTexture(GetBufferIndex_RenderSceneHdr()) : nullptr;
    // Without the texture utility or the HDR scene texture, nothing is measured and the camera
    // blur stays off for the frame.
    if (!pUtil || !pScene) return;
    // The base sample count is set on the shared utility before the parameter queries below.
    pUtil->SetRecursiveBlurBaseSamples(m_iMotionBlurBaseSamples);
    const MATRIXT44<float> mtxScene = GetRenderSceneProjectionMatrix(true, true, false);
    const MATRIXT44<float> mtxReference = GetRenderSceneProjectionMatrix(false, true, false);

    bool bMovedBeyond = false, bMoved = false, bFrustum = false, bRotation = false, bAny = false;
    GetCameraChange(&bMovedBeyond, &bMoved, &bFrustum, &bRotation, &bAny);
    // The falloff factor is reset on each call and recomputed only while the falloff is enabled;
    // otherwise the queries receive a null pointer.
    m_vMotionBlurCameraFalloffFactor = VECTORT2<float>(0.0f, 0.0f);
    if (GetMotionBlurCameraFalloffEnable())
        m_vMotionBlurCameraFalloffFactor =
            GetMotionBlurCameraFalloffFactor(m_vDepthFactorScaleOffset, m_fDepthFactorBaseDistance, m_fNear, m_fFar,
                                             m_fMotionBlurCameraFalloffNear, m_fMotionBlurCameraFalloffFar);
    const VECTORT2<float>* pvFalloff = GetMotionBlurCameraFalloffEnable() ? &m_vMotionBlurCameraFalloffFactor : nullptr;

    const int32_t eMode = m_eMotionBlurMode;
    // The pass budget given to the queries is capped by the free auxiliary buffers; see
    // GetMotionBlurCameraRecurrences.
    const int nMaxPasses = GetMotionBlurCameraRecurrences();
    const VECTORT2<float> vScreenScale(1.0f, 1.0f);
    int nBase = 0, nPasses = 0, nFinal = 0;
    float fExtent = 0.0f;
    bool bMeasured = false;
    if (eMode == PFXMB_CAMERA_ROTATION_UNIFORM) {
        // The uniform mode measures only when the rotation changed, so translation alone leaves
        // the camera blur off.
        if (bRotation) {
            VECTORT2<float> vBlur(0.0f, 0.0f), vStep(0.0f, 0.0f);
            pUtil->GetMotionBlurCameraParameters(pScene, &m_mtxCamera0, &m_mtxCamera1, &mtxScene, m_fMotionBlurParam0,
                                                 m_fMotionBlurParam1, nMaxPasses, m_fMotionBlurParam4, &vScreenScale,
                                                 FXFMT_RGB_RGB, &nBase, &nPasses, &nFinal, &vBlur, &vStep);
            // The blur vector's x is scaled by the aspect ratio before its length is taken, and
            // the length is converted to pixels with the scene height. For example, a blur of
            // (0.01, 0) at aspect 16/9 on a 1080-high scene gives about 19.2 pixels.
            const float x = vBlur.x * GetAspectRatio();
            fExtent = std::sqrt(x * x + vBlur.y * vBlur.y) * static_cast<float>(pScene->GetHeight());
            bMeasured = true;
        }
    } else if (eMode == PFXMB_CAMERA_ROTATION_PERSPECTIVE) {
        // The perspective mode also measures when only the frustum changed.
        if (bRotation || bFrustum) {
            float fFirst = 0.0f;
            GPUCAMERASTATE start, end;
            pUtil->GetMotionBlurCameraRotateParameters(pScene, &m_mtxCamera0, &m_mtxCamera1, &mtxScene, &mtxReference,
                                                       pvFalloff, m_fMotionBlurParam0, m_fMotionBlurParam1, nMaxPasses,
                                                       m_fMotionBlurParam4, &vScreenScale, FXFMT_RGB_RGB, &nBase,
                                                       &nPasses, &nFinal, &fExtent, &fFirst, &start, &end);
            bMeasured = true;
        }
    } else if (eMode == PFXMB_VELOCITYBASE) {
        const bool bAutomaticSource = m_pMotionBlurVelocityTexture == nullptr;
        // The velocity mode measures on any camera change, and on every frame when the application
        // supplies its own velocity texture.
        if (bAny || !bAutomaticSource) {
            if (bAutomaticSource && !m_bAvailableMotionBlurInternalVelocityTexture)
                PFX_ERROR("%s", "PFX_ASSERT(m_bAvailableMotionBlurInternalVelocityTexture) failed.\n");
            float fRotate = 0.0f, fFirst = 0.0f;
            GPUCAMERASTATE start, end;
            pUtil->GetMotionBlurCameraVelocityParameters(pScene, &m_mtxCamera0, &m_mtxCamera1, &mtxScene, &mtxReference,
                                                         m_fMotionBlurParam0, m_fMotionBlurParam1, false, nMaxPasses,
                                                         m_fMotionBlurParam4, &vScreenScale, FXFMT_RGB_RGB, &nBase,
                                                         &nPasses, &nFinal, &fExtent, &fRotate, &fFirst, &start, &end);
            bMeasured = true;
        }
    } else {
        PFX_ERROR("%s",
                  "PFX_ASSERT(eMotionBlurCameraMode == PFXMB_CAMERA_ROTATION_UNIFORM || eMotionBlurCameraMode "
                  "== PFXMB_CAMERA_ROTATION_PERSPECTIVE || eMotionBlurCameraMode == PFXMB_VELOCITYBASE || "
                  "false) failed.\n");
    }
    // No measurement, or fewer than one pass, leaves the blur disabled as UpdateFrameEffectStates
    // reset it.
    if (!bMeasured || nPasses < 1) return;
    const float fHeight = static_cast<float>(pScene->GetHeight());
    // The blur is enabled when the extent, measured in scene heights, reaches the threshold. For
    // example, 19.2 pixels on 1080 rows is about 0.018, enough for a threshold of 0.01. The
    // velocity mode also enables on a camera move beyond the move threshold, whatever the extent.
    if (fExtent / fHeight >= m_fMotionBlurCameraThreshold || (bMovedBeyond && eMode == PFXMB_VELOCITYBASE)) {
        m_bEnabledInternalMotionBlurCamera = true;
        m_eInternalMotionBlurCameraMode = eMode;
        m_iMotionBlurCameraNumRecurrences = nPasses;
    }
}

HRESULT CPostEffect::UpdateFrameEffectStates()
{
    // Depth of field runs only with a positive aperture, a positive near plane, far beyond near,
    // its parameters enabled and its switch on. This flag must be set before the Airy disc test
    // reads it.
    m_bEnabledDepthOfFieldThisFrame = m_fApertureParam > 0.0f && m_fNear > 0.0f && m_fFar > m_fNear &&
        m_bEnabledDepthOfFieldParameters && m_bDepthOfField;
    m_bEnabledApertureAiryDiscThisFrame = IsApertureAiryDiscActive();
    m_bEnabledGaussianBlurThisFrame = IsGaussianBlurActive();
    m_bEnabledInternalLensDistortion = m_bLensDistortion && !GetOnlyDepthOfFieldEnable();
    // The camera blur state is cleared here because MeasureMotionBlurCamera only ever sets it, so
    // a frame without a measurement leaves the blur off.
    m_bEnabledInternalMotionBlurCamera = false;
    m_eInternalMotionBlurCameraMode = -1;
    m_iMotionBlurCameraNumRecurrences = 0;
    if (GetMotionBlurEnable() && !GetOnlyDepthOfFieldEnable()) MeasureMotionBlurCamera();
    // The camera blur is ordered before depth of field when it uses the depth falloff or runs in
    // velocity mode.
    m_bMotionBlurCameraBeforeDepthOfField = m_bEnabledInternalMotionBlurCamera &&
        (GetMotionBlurCameraFalloffEnable() || m_eInternalMotionBlurCameraMode == PFXMB_VELOCITYBASE);
    // An on-the-fly remap of type EPFXMT_ALPHALUM turns depth of field off for the frame. This
    // comes after the Airy disc flag was already decided from the earlier value.
    if (m_bRemapHdrOnTheFly && PFXTM_GetRemappingType(m_eTonemap) == EPFXMT_ALPHALUM) {
        PFX_ASSERT(m_bRemapHdr || m_bRemapHdrGlare);
        m_bEnabledDepthOfFieldThisFrame = false;
    }
    m_bEnabledAnyDepthBaseEffect = m_bMotionBlurCameraBeforeDepthOfField || m_bEnabledDepthOfFieldThisFrame;
    // The depth texture supplies the blur factor when it is the configured source and no user
    // texture is set.
    m_bDepthToDepthOfFieldFactorAlpha = m_bEnabledAnyDepthBaseEffect && IsDepthOfFieldFactorSourceDepthTexture() &&
        !IsDepthOfFieldFactorSourceUserTexture();
    m_bDepthOfFieldBlurFactorStoredToAlpha = false;
    // With a depth-based effect, no depth-texture source and no user texture, the factor is
    // expected from source PFXDFSRC_A. That is recorded here, and the velocity pass later decodes
    // from the source's alpha.
    if (m_bEnabledAnyDepthBaseEffect && !m_bDepthToDepthOfFieldFactorAlpha &&
        !IsDepthOfFieldFactorSourceUserTexture()) {
        PFX_ASSERT(m_eDepthFactorSource == PFXDFSRC_A);
        m_bDepthOfFieldBlurFactorStoredToAlpha = true;
    }
    // Any of these effects means the HDR effect stage runs this frame.
    m_bEnabledAnyEffectsToApplyHdr = m_bEnabledDepthOfFieldThisFrame || m_bEnabledInternalLensDistortion ||
        m_bEnabledApertureAiryDiscThisFrame || m_bEnabledGaussianBlurThisFrame || m_bEnabledInternalMotionBlurCamera;
    // The depth texture is required when the factor comes from it, or when
    // SetKeepDepthStencilTexture asked to keep it.
    m_bRequireDepthTexture = m_bDepthToDepthOfFieldFactorAlpha || m_bKeepDepthStencilTexture;
    return S_OK;
}

uint32_t CPostEffect::AssignMotionBlurBufferIndices(uint32_t uiIndex)
{
    // The source is the incoming index. Without the camera blur, the result is that same buffer,
    // so the next stage reads it unchanged.
    m_uiBufferIndex_MotionBlurCameraSource = uiIndex;
    if (m_bEnabledInternalMotionBlurCamera) {
        const uint32_t uiHdr = GetBufferIndex_RenderSceneHdr();
        PFX_ASSERT(m_uiBufferIndex_EffectBufferAuxiliary != uiHdr);
        PFX_ASSERT(uiIndex == uiHdr || uiIndex >= m_uiBufferIndex_EffectBufferAuxiliary);
        // Work and velocity start on the source buffer. Each moves to its own ring buffer only
        // when needed: the work buffer for two or more passes, and the velocity buffer for the
        // internal velocity path.
        m_uiBufferIndex_MotionBlurCameraWork = uiIndex;
        m_uiBufferIndex_MotionBlurCameraVelocity = uiIndex;
        uiIndex = GetNextEffectBufferIndex(uiIndex);
        if (m_iMotionBlurCameraNumRecurrences >= 2) {
            m_uiBufferIndex_MotionBlurCameraWork = uiIndex;
            uiIndex = GetNextEffectBufferIndex(uiIndex);
        }
        if (m_eInternalMotionBlurCameraMode == PFXMB_VELOCITYBASE && !m_pMotionBlurVelocityTexture) {
            PFX_ASSERT(m_bAvailableMotionBlurInternalVelocityTexture);
            m_uiBufferIndex_MotionBlurCameraVelocity = uiIndex;
            uiIndex = GetNextEffectBufferIndex(uiIndex);
        }
    }
    // For example, with the scene at 0, auxiliary buffers at 3, 4 and 5, two passes and the
    // internal velocity path, the source is 0, work 3, velocity 4 and result 5, and 5 is returned
    // for the next effect.
    m_uiBufferIndex_MotionBlurCameraResult = uiIndex;
    return uiIndex;
}

HRESULT CPostEffect::ApplyEffects_InternalMotionBlurCamera()
{
    // Nothing is drawn unless this frame's measurement enabled the camera blur.
    if (!m_bEnabledInternalMotionBlurCamera) return S_OK;
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    if (!pUtil || !m_pRenderBuffer) return S_OK;
    // Pending render textures are resolved and the multisample buffer mode is set before the blur
    // passes read the source.
    CRenderTexture::ResolveCurrentRenderTextures(1, 0);
    m_pRenderBuffer->SetMultisampleBufferMode(static_cast<EMULTISAMPLEBUFFERMODE>(1), -1);
    PFX_ASSERT(m_iMotionBlurCameraNumRecurrences > 0);
    // The projection matrices are rebuilt with the same arguments as in MeasureMotionBlurCamera.
    const MATRIXT44<float> mtxScene = GetRenderSceneProjectionMatrix(true, true, false);
    const MATRIXT44<float> mtxReference = GetRenderSceneProjectionMatrix(false, true, false);
    // The three textures come from the indices laid out by AssignMotionBlurBufferIndices, which
    // must run first.
    CRenderTexture* pSrc = m_pRenderBuffer->GetTexture(m_uiBufferIndex_MotionBlurCameraSource);
    CRenderTexture* pDst = m_pRenderBuffer->GetTexture(m_uiBufferIndex_MotionBlurCameraResult);
    CRenderTexture* pWork = m_pRenderBuffer->GetTexture(m_uiBufferIndex_MotionBlurCameraWork);
    const VECTORT2<float>* pvFalloff = nullptr;
    if (GetMotionBlurCameraFalloffEnable()) {
        pvFalloff = &m_vMotionBlurCameraFalloffFactor;
        // A zero falloff slope is only reported, and the pass still runs with it.
        if (!(pvFalloff->x != 0.0f)) PFX_ERROR("%s", "PFX_ASSERT(pvFalloffFactor->x != 0.0f) failed.\n");
    }
    const VECTORT4<float> vColor(1.0f, 1.0f, 1.0f, 1.0f);
    const VECTORT2<float> vScale(1.0f, 1.0f);
    const int nPasses = m_iMotionBlurCameraNumRecurrences;
    switch (m_eInternalMotionBlurCameraMode) {
    case PFXMB_CAMERA_ROTATION_UNIFORM:
        pUtil->MotionBlurCamera(pSrc, pDst, pWork, &m_mtxCamera0, &m_mtxCamera1, &mtxScene, m_fMotionBlurParam0,
                                m_fMotionBlurParam1, nPasses, m_fMotionBlurParam4, &vScale, FXFMT_RGB_RGB, &vColor,
                                true);
        break;
    case PFXMB_CAMERA_ROTATION_PERSPECTIVE:
        pUtil->MotionBlurCameraRotate(pSrc, pDst, pWork, &m_mtxCamera0, &m_mtxCamera1, &mtxScene, &mtxReference,
                                      pvFalloff, m_fMotionBlurParam0, m_fMotionBlurParam1, nPasses, m_fMotionBlurParam4,
                                      &vScale, FXFMT_RGB_RGB, &vColor, true);
        break;
    case PFXMB_VELOCITYBASE: {
        // The application's velocity texture is read as it is; without one the camera velocity is made into
        // the velocity buffer of the plan.
        const bool bAutomatic = m_pMotionBlurVelocityTexture == nullptr;
        // Depth is decoded from the source's alpha with the conversion from
        // PFXDFFMT_EFFECTFACTOR_OPTIMIZED to PFXDFFMT_DEPTHVALUE, using only its x and y.
        const VECTORT4<float> vConvert = GetDepthConversionFactor(PFXDFFMT_EFFECTFACTOR_OPTIMIZED, PFXDFFMT_DEPTHVALUE);
        const VECTORT2<float> vDecode(vConvert.x, vConvert.y);
        const VECTORT2<float> vVelocityScale(m_afMotionBlurVelocityScale[0], m_afMotionBlurVelocityScale[1]);
        // The automatic path passes the planned velocity buffer with true and the value -2. The
        // other path reads the application's texture with the value given to
        // SetMotionBlurVelocitySource.
        if (bAutomatic)
            pUtil->MotionBlurCameraVelocity(
                pSrc, pDst, pWork, m_pRenderBuffer->GetTexture(m_uiBufferIndex_MotionBlurCameraVelocity), true,
                &m_mtxCamera0, &m_mtxCamera1, &mtxScene, &mtxReference, pSrc, FXSRC_A, &vDecode, pvFalloff, -2,
                &vVelocityScale, m_fMotionBlurParam0, m_fMotionBlurParam1, false, m_fMotionBlurCameraValue, nPasses,
                m_fMotionBlurParam4, &vScale, FXFMT_RGB_RGB, &vColor, true);
        else
            pUtil->MotionBlurCameraVelocity(pSrc, pDst, pWork, m_pMotionBlurVelocityTexture, false, &m_mtxCamera0,
                                            &m_mtxCamera1, &mtxScene, &mtxReference, pSrc, FXSRC_A, &vDecode, pvFalloff,
                                            m_iMotionBlurVelocityValue, &vVelocityScale, m_fMotionBlurParam0,
                                            m_fMotionBlurParam1, false, m_fMotionBlurCameraValue, nPasses,
                                            m_fMotionBlurParam4, &vScale, FXFMT_RGB_RGB, &vColor, true);
        break;
    }
    // An unknown mode draws nothing and still returns S_OK.
    default:
        break;
    }
    return S_OK;
}

} // namespace PPFX
