// CPostEffect: the lens update. The camera, lens, depth-factor and motion-blur setters only store their
// values and mark the lens dirty; the update hands the lens to the depth-of-field stage, tells the stage how
// coarsely its inputs are quantized, and fixes the depth factor that the blur factor, the auto focus, the
// camera motion blur and the depth conversions share.
#include "ppfxposteffect.h"

#include "gpu/GPUFormat.h"
#include "gpu/GPUTexture.h"

namespace PPFX {

int32_t PFXAPP_GetApertureParamType(int32_t eType)
{
    // Public aperture types onto the stage's: one to one.
    static const int32_t s_array[PFXAPP_NUM] = {EDOFAPP_FNUMBER, EDOFAPP_DIAMETER, EDOFAPP_FNUMBER_ADAPTIVE,
                                                EDOFAPP_DIAMETER_ADAPTIVE};
    if (eType < PFXAPP_FNUMBER || eType >= PFXAPP_NUM) {
        PFX_ASSERT_TEXT(false, "eType >= PFXAPP_FNUMBER && eType < PFXAPP_NUM");
        return EDOFAPP_UNKNOWN;
    }
    return s_array[eType];
}

HRESULT CPostEffect::UpdateDepthOfFieldQuantization()
{
    if (!m_pDepthOfField || !m_pRenderBuffer) return S_OK;
    const CRenderTexture* pScene = GetRenderSceneTexture();
    const CRenderTexture* pHdr = GetRenderSceneHdrTexture();
    EGPU_FORMAT aeFormats[3] = {pScene ? pScene->GetFormat() : GPUFMT_UNKNOWN,
                                pHdr ? pHdr->GetFormat() : GPUFMT_UNKNOWN, m_pDepthOfField->GetApertureFilterFormat()};
    if (m_pDepthFactorTexture && m_eDepthFactorSource != PFXDFSRC_DEPTHTEXTURE)
        aeFormats[0] = m_pDepthFactorTexture->RefPixelDesc().m_eFormat;
    m_pDepthOfField->SetQuantizationBits(static_cast<int>(GPUFMT_GetQuantizationBits(aeFormats, 3)));
    return S_OK;
}

HRESULT CPostEffect::UpdateLensParameters()
{
    m_bLensParametersDirty = false;
    m_bEnabledDepthOfFieldParameters = false;
    const bool bFalloff = GetMotionBlurCameraFalloffEnable();
    UpdateDepthOfFieldQuantization();

    m_eInternalMotionBlurCameraMode = -1;
    if (GetMotionBlurEnable() && !GetOnlyDepthOfFieldEnable()) m_eInternalMotionBlurCameraMode = GetMotionBlurMode();
    if (GetMotionBlurEnable() && !GetOnlyDepthOfFieldEnable())
        PFX_ASSERT(m_eInternalMotionBlurCameraMode == GetMotionBlurMode());

    HRESULT hr = S_OK;
    if (m_pDepthOfField) {
        float fFarLimit = m_fFar;
        if (bFalloff && m_fMotionBlurCameraFalloffNear < fFarLimit) fFarLimit = m_fMotionBlurCameraFalloffNear;
        if (m_eMotionBlurMode >= PFXMB_VELOCITYBASE && m_fNear < fFarLimit) fFarLimit = m_fNear;
        if (!(fFarLimit < m_fFar)) fFarLimit = 0.0f;
        // An aperture type outside the four is no lens: the stage keeps no lens from it.
        const int32_t eType = PFXAPP_GetApertureParamType(m_eApertureParamType);
        hr = eType == EDOFAPP_UNKNOWN
            ? E_INVALIDARG
            : m_pDepthOfField->SetLensParameters(
                  m_fNear, m_fFar, m_fTanHalfFieldOfView, m_fPerspectiveOffsetX, m_fPerspectiveOffsetY,
                  m_fFocusDistance, m_fImagePlaneSize, m_fApertureParam, eType, m_fAdaptiveApertureExponent,
                  m_fAdaptiveApertureBaseAngle, m_fLensObstructionDiameter, m_fLensObstructionDistance, fFarLimit);
        m_bEnabledDepthOfFieldParameters = eType != EDOFAPP_UNKNOWN && m_pDepthOfField->IsLensValid();
        m_fAiryDiscRadiusRatio = m_pDepthOfField->GetAiryDiscDiameterRatio(m_fApertureAiryDiscWavelength, 1.0f) * 0.5f;
    }

    m_fDepthFactorBaseDistance = m_fFar;
    m_vDepthFactorScaleOffset = VECTORT4<float>(1.0f, 0.0f, 1.0f, 0.0f);
    if (m_bDepthOfField && m_bEnabledDepthOfFieldParameters) {
        m_fDepthFactorBaseDistance = m_fFocusDistance;
        m_vDepthFactorScaleOffset = m_pDepthOfField->RefDepthOfFieldFactorScaleOffset();
    } else if (bFalloff) {
        // The effect factor is 0 at the falloff near distance and 1 at the falloff far distance.
        PFX_ASSERT(!(m_bDepthOfField && m_bEnabledDepthOfFieldParameters));
        PFX_ASSERT(m_fMotionBlurCameraFalloffNear < m_fMotionBlurCameraFalloffFar);
        const float fNear = m_fMotionBlurCameraFalloffNear, fFar = m_fMotionBlurCameraFalloffFar;
        const float fScale = fFar / (fFar - fNear);
        m_fDepthFactorBaseDistance = fNear;
        m_vDepthFactorScaleOffset = VECTORT4<float>(fScale, 0.0f, 1.0f / fScale, 0.0f);
    } else if (m_bEnabledDepthOfFieldParameters) {
        PFX_ASSERT(!bFalloff);
        PFX_ASSERT(!m_bDepthOfField);
        m_fDepthFactorBaseDistance = m_fFocusDistance;
        m_vDepthFactorScaleOffset = m_pDepthOfField->RefDepthOfFieldFactorScaleOffset();
    }
    return hr;
}

} // namespace PPFX
