// CPostEffect: the parameters of the final tone map, gathered from the settings, and the two passes that may
// tone-map the scene into a temporary texture before it: the tone-map resample pass and the feedback pass,
// which blends the tone-mapped frame with the previous frame's result.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

// Returns S_OK in every case, and each out pointer may be null and is then skipped. The operator
// starts from m_eHdrTonemap as set by UpdateTonemapMapping and may move to its premap form; the
// mapping factors are folded for on-the-fly remapping.
HRESULT CPostEffect::GetTonemapPassParameters(int32_t* peHdrTonemap, float* pfMappingA, float* pfMappingB,
                                              float* pfGlareBlend, bool* pbBackEnd, float* pfBackEnd,
                                              const MATRIXT44<float>** ppmtxColor0,
                                              const MATRIXT44<float>** ppmtxColor1) const
{
    // One matrix shared by every instance and every call. When the scene-colour matrix is not
    // identity, *ppmtxColor1 points here, so the pointer stays valid after return but its contents
    // change on the next such call.
    static MATRIXT44<float> s_mtxCombined(EPFX_IDENTITY_TAG);
    int32_t eTonemap = m_eHdrTonemap;
    // Applying the effect straight from the render scene with a via-buffer remap moves the
    // operator to its premap form.
    if (m_bDirectlyApplyEffectFromRenderScene && m_bRemapHdrAny && m_bRemapHdrViaBuffer) {
        eTonemap = HDRTMAP_GetPremap(eTonemap);
        PFX_ASSERT(HDRTMAP_IsPremap(eTonemap));
    }
    // In this case UpdateTonemapMapping has already chosen a premap operator, so the asserts are
    // expected to hold and the conversion to leave the id as it is.
    if (m_bPremapWhenRemapHdr) {
        PFX_ASSERT(HDRTMAP_IsPremap(eTonemap));
        PFX_ASSERT(m_bRemapHdrOnTheFly);
        eTonemap = HDRTMAP_GetPremap(eTonemap);
    }
    float A = m_fTonemapMappingFactorA, B = m_fTonemapMappingFactorB;
    // On-the-fly remapping without a premap keeps only the ratio of the factors: A = 8, B = 2
    // becomes A = 4, B = 1.
    if (m_bRemapHdrOnTheFly && !m_bPremapWhenRemapHdr) {
        // This test reads the PFXTM id m_eTonemap, not the operator computed above.
        if (PFXTM_GetRemapHdr(m_eTonemap) == PFXREMAPHDR_ALPHALUM && m_bDirectlyApplyEffectFromRenderScene)
            eTonemap = HDRTMAP_ALPHALUM_PREMAP;
        A = A / B;
        B = 1.0f;
    }
    const MATRIXT44<float>* pmtxColor0 =
        m_abTransformMatrixEnabled[PFXMTX_COLOR] ? &m_amtxTransformMatrix[PFXMTX_COLOR] : nullptr;
    const MATRIXT44<float>* pmtxColor1 =
        m_abTransformMatrixEnabled[PFXMTX_SCENECOLOR] ? &m_amtxTransformMatrix[PFXMTX_SCENECOLOR] : nullptr;
    // A non-identity scene-colour matrix is merged into the second matrix. GPUMath_MatrixMultiply
    // gets m_mtxSceneColor first and the scene-colour transform second; when that transform is
    // disabled, m_mtxSceneColor is used alone.
    if (!GPUMath_MatrixIsIdentity(&m_mtxSceneColor)) {
        if (pmtxColor1) GPUMath_MatrixMultiply(&s_mtxCombined, &m_mtxSceneColor, pmtxColor1);
        else s_mtxCombined = m_mtxSceneColor;
        pmtxColor1 = &s_mtxCombined;
    }
    if (peHdrTonemap) *peHdrTonemap = eTonemap;
    if (pfMappingA) *pfMappingA = A;
    if (pfMappingB) *pfMappingB = B;
    if (pfGlareBlend) *pfGlareBlend = GetEffectiveGlareEnable() ? 1.0f : 0.0f;
    // The back end counts as enabled for any factor other than exactly 1.0.
    if (pbBackEnd) *pbBackEnd = m_fTonemapBackEnd0 != 1.0f;
    if (pfBackEnd) *pfBackEnd = m_fTonemapBackEnd0;
    if (ppmtxColor0) *ppmtxColor0 = pmtxColor0;
    if (ppmtxColor1) *ppmtxColor1 = pmtxColor1;
    return S_OK;
}

bool CPostEffect::GetEffectiveGlareEnable() const
{
    // A zero, negative or NaN scale disables glare. A user-defined shape is off only for a
    // negative luminance, so a luminance of 0 keeps it on.
    if (!(m_fGlareLuminanceScale > 0.0f) || m_eGlareShape == PFXGS_DISABLE) return false;
    if (m_eGlareShape == PFXGS_USERDEFINED) return !(m_glareShapeDefUser.m_fGlareLuminance < 0.0f);
    return true;
}

CRenderTexture* CPostEffect::GetFeedbackTonemapTexture(int32_t iEffectViewIndex) const
{
    // Without a dedicated texture, the tone map goes into slot 0 of the view's feedback textures,
    // the same texture the feedback draw writes as the current frame.
    return m_pFeedbackTonemapTexture ? m_pFeedbackTonemapTexture : GetFeedbackTexture(iEffectViewIndex, 0);
}

// A negative fWeight means 1 - fBlendFactor: a blend of 0.8 with weight -1 gives w = 0.2. With a
// positive time constant, both values pass through GPUMath_PowRatio with the same time arguments,
// the weight by way of its complement 1 - w.
void CPostEffect::GetFeedbackWeights(float fBlendFactor, float fWeight, float fTimeConstant, float fElapsedTime,
                                     float* pfBlend, float* pfWeight)
{
    float b = fBlendFactor;
    float w = fWeight < 0.0f ? 1.0f - b : fWeight;
    if (fTimeConstant > 0.0f) {
        b = GPUMath_PowRatio(b, fElapsedTime, fTimeConstant);
        w = 1.0f - GPUMath_PowRatio(1.0f - w, fElapsedTime, fTimeConstant);
    }
    *pfBlend = b;
    *pfWeight = w;
}

// Binds pDst as the render target and draws pSource into it, sized to pDst, through the glare
// renderer with the parameters above. Without a glare renderer nothing is drawn and E_FAIL is
// returned.
HRESULT CPostEffect::TonemapIntoTemporary(CRenderTexture* pDst, CRenderTexture* pSource)
{
    int32_t eTonemap = HDRTMAP_UNKNOWN;
    float A = 1.0f, B = 1.0f, fGlare = 0.0f, fBackEnd = 1.0f;
    bool bBackEnd = false;
    const MATRIXT44<float>*pmtx0 = nullptr, *pmtx1 = nullptr;
    GetTonemapPassParameters(&eTonemap, &A, &B, &fGlare, &bBackEnd, &fBackEnd, &pmtx0, &pmtx1);
    CRenderTexture::SetRenderTexture(pDst, nullptr, nullptr, 0, nullptr, 1.0f, 0);
    HRESULT hr = E_FAIL;
    if (m_pRenderGlare)
        hr = m_pRenderGlare->TonemapToSurface(
            pDst->GetGPURenderSurface(), false, static_cast<int>(pDst->GetWidth()), static_cast<int>(pDst->GetHeight()),
            0, 0, pSource, fGlare, bBackEnd, fBackEnd, eTonemap, A, B, m_fTonemapBackEnd1, pmtx0, pmtx1,
            GetEffectiveTonemapExposure(), &m_vTonemapColor, nullptr, 0, PFXRSF_AUTO, 0.6f);
    PFX_ASSERT(_SUCCEEDED(hr));
    return hr;
}

void CPostEffect::SetBorderAddressing()
{
    // Sets sampler 0 to border addressing on U and V and clamp on W, but only where the device
    // reports border support; otherwise the sampler is left as it was.
    if (m_pGPUDevice && m_pGPUDevice->IsSupported_TextureAddress_Border())
        m_pGPUDevice->SetSamplerState_Address(0, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP);
}

// Returns S_OK even when no temporary texture exists or the tone map fails, and
// m_bAlreadyTonemappedTemporaly is set at the end in every case.
HRESULT CPostEffect::ApplyEffects_TonemapResample(CRenderTexture* pGlareAndTonemapSource)
{
    PFX_ASSERT(GetEffectiveTonemapResampleFilterPassEnable());
    PFX_ASSERT(!m_bAlreadyTonemappedTemporaly);
    PFX_ASSERT(pGlareAndTonemapSource);
    const int32_t eResampleFilter = GetTonemapResampleFilter();
    PFX_ASSERT(GetTonemapResampleFilterPassEnable(eResampleFilter));
    m_bAlreadyTonemappedTemporaly = false;
    CRenderTexture* pDst = GetTemporalyTonemapResultTexture();
    if (pDst && pGlareAndTonemapSource) TonemapIntoTemporary(pDst, pGlareAndTonemapSource);
    SetBorderAddressing();
    m_bAlreadyTonemappedTemporaly = true;
    return S_OK;
}

// Slot 1 of the view's feedback textures is read as pFeedbackTex. Slot 0, which must be the
// temporary result texture, is written. The tone map goes into either a dedicated texture or slot
// 0 itself, as the asserts check.
HRESULT CPostEffect::ApplyEffects_Feedback(CRenderTexture* pGlareAndTonemapSource)
{
    PFX_ASSERT(GetEffectiveFeedbackEnable());
    PFX_ASSERT(!m_bAlreadyTonemappedTemporaly);
    PFX_ASSERT(pGlareAndTonemapSource);
    m_bAlreadyTonemappedTemporaly = false;
    CRenderTexture* pTonemapTex = GetFeedbackTonemapTexture(PFXVIEW_CURRENT);
    CRenderTexture* pCurrentTex = GetFeedbackTexture(PFXVIEW_CURRENT, 0);
    CRenderTexture* pFeedbackTex = GetFeedbackTexture(PFXVIEW_CURRENT, 1);
    PFX_ASSERT(pCurrentTex);
    PFX_ASSERT(pFeedbackTex);
    PFX_ASSERT(pCurrentTex != pFeedbackTex);
    PFX_ASSERT(pCurrentTex == GetTemporalyTonemapResultTexture());
    PFX_ASSERT(pTonemapTex != pFeedbackTex);
    if (m_pFeedbackTonemapTexture) PFX_ASSERT(pTonemapTex != pCurrentTex);
    // A missing texture or source skips the pass, but it still sets the flag and returns S_OK.
    if (!pTonemapTex || !pCurrentTex || !pFeedbackTex || !pGlareAndTonemapSource) {
        m_bAlreadyTonemappedTemporaly = true;
        return S_OK;
    }
    TonemapIntoTemporary(pTonemapTex, pGlareAndTonemapSource);
    // Without blending, the current texture is bound as render target again after the tone map.
    // With blending, the binding left by TonemapIntoTemporary stays.
    if (!m_bFeedbackBlending) {
        CRenderTexture::SetRenderTexture(pCurrentTex, nullptr, nullptr, 0, nullptr, 1.0f, 0);
    } else if (m_pFeedbackTonemapTexture) {
        PFX_ASSERT(m_pFeedbackTonemapTexture == pTonemapTex);
        PFX_ASSERT(pTonemapTex != pCurrentTex);
    } else {
        PFX_ASSERT(pTonemapTex == pCurrentTex);
    }
    float b = 0.0f, w = 0.0f;
    GetFeedbackWeights(m_fFeedbackBlendFactor, m_fFeedbackWeight, m_fFeedbackTimeConstant, m_fElapsedTime, &b, &w);
    const MATRIXT44<float>* pmtxColor =
        m_abTransformMatrixEnabled[PFXMTX_FEEDBACK_COLOR] ? &m_amtxTransformMatrix[PFXMTX_FEEDBACK_COLOR] : nullptr;
    const MATRIXT44<float>* pmtxPosition = m_abTransformMatrixEnabled[PFXMTX_FEEDBACK_POSITION]
        ? &m_amtxTransformMatrix[PFXMTX_FEEDBACK_POSITION]
        : nullptr;
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    HRESULT hr = E_FAIL;
    // Without the texture utility nothing is drawn, and the pass still returns S_OK after the
    // assert.
    if (pUtil)
        hr = pUtil->DrawRectGPU_Feedback(pFeedbackTex, pTonemapTex, pCurrentTex, m_bFeedbackBlending, false, b, w,
                                         pmtxColor, pmtxPosition, GetFeedbackAspectRatio(), FXFMT_RGB_RGB, 0);
    PFX_ASSERT(_SUCCEEDED(hr));
    SetBorderAddressing();
    m_bAlreadyTonemappedTemporaly = true;
    return S_OK;
}

} // namespace PPFX
