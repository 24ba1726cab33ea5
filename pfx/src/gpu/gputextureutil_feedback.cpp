// CTextureUtil: the feedback pass. The previous frame's image, moved by a texture-coordinate matrix and
// recoloured by a colour matrix, is weighted into the current frame, in the shader or by the blend unit.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"
#include "gpu/gputextureutil_motion.h"

namespace PPFX {

namespace {

// A matrix that is given and is not the identity.
bool IsTransform(const MATRIXT44<float>* pmtx)
{
    return pmtx && !GPUMath_MatrixIsIdentity(pmtx);
}

} // namespace

FXHANDLE CTextureUtil::GetHandle_tech_Feedback(bool bShaderMixing, bool bColorMatrix) const
{
    return m_shaderSet.hfx.tech_Feedback[bShaderMixing ? 1 : 0][bColorMatrix ? 1 : 0];
}

HRESULT CTextureUtil::DrawRectGPU_Feedback(CRenderTexture* pFeedbackTex, CRenderTexture* pCurrentTex,
                                           CRenderTexture* pDstTex, bool bBlend, bool bSetRenderTarget,
                                           float fFeedbackWeight, float fCurrentWeight,
                                           const MATRIXT44<float>* pmtxFeedbackColor,
                                           const MATRIXT44<float>* pmtxFeedbackPosition, float fAspectRatio,
                                           int eFormat, uint32_t uiFlags)
{
    PFX_ASSERT(eFormat == FXFMT_RGB_RGB);
    PFX_ASSERT(pFeedbackTex);
    PFX_ASSERT(pDstTex);
    // Both textures and their GPU textures are required even when blending, because the current
    // texture's size is not read but its pointer is passed on. The aspect ratio only has to be
    // finite when the position matrix is a real transform. A non-positive ratio passes here,
    // because it is replaced by W / H further down.
    if (!pFeedbackTex || !pCurrentTex || !pDstTex || !pFeedbackTex->GetGPUTexture() || !pCurrentTex->GetGPUTexture() ||
        (IsTransform(pmtxFeedbackPosition) && !IsFiniteValue(fAspectRatio)))
        return E_INVALIDARG;
    // A missing device or effect returns E_FAIL rather than E_INVALIDARG, which separates missing
    // setup from bad arguments.
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    // The technique is chosen exactly as DrawRectGPU_FeedbackRect will choose it. Checking it here
    // refuses the call before the render target is changed.
    const FXHANDLE hTech = GetHandle_tech_Feedback(!bBlend, IsTransform(pmtxFeedbackColor));
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const float W = static_cast<float>(pFeedbackTex->GetWidth());
    const float H = static_cast<float>(pFeedbackTex->GetHeight());
    // These are the texture coordinates at the feedback texture's full width and height, so the
    // whole feedback image is stretched over the destination rectangle.
    const float umax = pFeedbackTex->GetTexCoordU(W), vmax = pFeedbackTex->GetTexCoordV(H);
    const float fDstWidth = static_cast<float>(pDstTex->GetWidth());
    const float fDstHeight = static_cast<float>(pDstTex->GetHeight());
    // With bSetRenderTarget false, the caller must already have bound the destination. Setting the
    // target here is asserted to happen only for shader mixing.
    if (bSetRenderTarget) {
        PFX_ASSERT(!bBlend);
        CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
        const HRESULT hr = pDstTex->SetRenderTarget(0, 0, true, 0, 0);
        if (_FAILED(hr)) return hr;
    }
    // A ratio of zero or below means the feedback texture's own shape. For example, 640 x 480
    // gives 1.333. This also makes the ratio positive, as DrawRectGPU_FeedbackRect requires.
    if (fAspectRatio <= 0.0f) fAspectRatio = W / H;
    IGPUTexture* pGPUFeedback = pFeedbackTex->GetGPUTexture();
    // The feedback texture's sampler mode is saved and restored after the draw whatever its
    // result, so the caller's mode is never left changed.
    const EGPU_SAMPLERSTATEMODE eSaved = pGPUFeedback->GetSamplerStateMode();
    pGPUFeedback->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4));
    const HRESULT hrDraw =
        DrawRectGPU_FeedbackRect(0.0f, 0.0f, fDstWidth, fDstHeight, 0.0f, 0.0f, umax, vmax, bBlend, fFeedbackWeight,
                                 fCurrentWeight, pGPUFeedback, pCurrentTex->GetGPUTexture(), pmtxFeedbackColor,
                                 pmtxFeedbackPosition, fAspectRatio, eFormat, uiFlags);
    pGPUFeedback->SetSamplerStateMode(eSaved);
    // Any non-failing result of the draw is reported as S_OK.
    return _FAILED(hrDraw) ? hrDraw : S_OK;
}

HRESULT CTextureUtil::DrawRectGPU_FeedbackRect(float x, float y, float w, float h, float umin, float vmin, float umax,
                                               float vmax, bool bBlend, float fFeedbackWeight, float fCurrentWeight,
                                               IGPUTexture* pFeedbackTexture, IGPUTexture* pCurrentTexture,
                                               const MATRIXT44<float>* pmtxFeedbackColor,
                                               const MATRIXT44<float>* pmtxFeedbackPosition, float fAspectRatio,
                                               int eFormat, uint32_t uiFlags)
{
    PFX_ASSERT(eFormat == FXFMT_RGB_RGB);
    const bool bColorMatrix = IsTransform(pmtxFeedbackColor);
    const bool bPositionMatrix = IsTransform(pmtxFeedbackPosition);
    if (!bBlend) PFX_ASSERT(pCurrentTexture);
    // With blending, the current texture is never bound, since the blend unit mixes with what the
    // target already holds. The ratio must be strictly positive and finite, but only when a
    // position matrix is used.
    if (!pFeedbackTexture || (!bBlend && !pCurrentTexture) ||
        (bPositionMatrix && !(fAspectRatio > 0.0f && IsFiniteValue(fAspectRatio))))
        return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pEffect || !pDevice) return E_FAIL;
    const FXHANDLE hTech = GetHandle_tech_Feedback(!bBlend, bColorMatrix);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // The texture-coordinate transform and aspect ratio are set only for a non-identity position
    // matrix. They are reset to null and 1.0 after the draw, on success or failure.
    if (bPositionMatrix) {
        SetTexCoordTransform(0, pmtxFeedbackPosition);
        SetAspectRatio(fAspectRatio);
    }
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    pEffect->SetTechnique(hTech);
    // Modulate slot 0 carries the feedback weight and slot 1 the current weight, each copied into
    // all four components.
    s_avScratchConstants[0] = VECTORT4<float>(fFeedbackWeight);
    s_avScratchConstants[1] = VECTORT4<float>(fCurrentWeight);
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, s_avScratchConstants, 2);
    // The colour matrix is uploaded only when the colour-matrix technique was chosen, because both
    // follow the same IsTransform test.
    if (bColorMatrix) pEffect->SetMatrix(hfx.m44_ColorTransformMatrix, pmtxFeedbackColor);
    pEffect->SetTexture(GetSamplerHandle(0), pFeedbackTexture);
    if (!bBlend) pEffect->SetTexture(GetSamplerHandle(1), pCurrentTexture);
    HRESULT hr;
    // In blend mode the device's blend factor is fCurrentWeight in every channel. The blend mode
    // is switched back to none after the draw even if the draw failed.
    if (bBlend) {
        pDevice->SetBlendMode(EGPURSF_BLEND_BLENDFACTOR);
        const VECTORT4<float> vBlendFactor(fCurrentWeight);
        pDevice->SetStateModeParameters(&vBlendFactor);
        hr = DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
        pDevice->SetBlendMode(EGPURSF_BLEND_NONE);
    } else {
        // One rectangle serves both textures, so the feedback and current images are sampled at
        // identical coordinates.
        const float afRect[4] = {umin, vmin, umax, vmax};
        hr = DrawScreenQuadT2(x, y, w, h, afRect, afRect, uiFlags);
    }
    if (bPositionMatrix) {
        SetTexCoordTransform(0, nullptr);
        SetAspectRatio(1.0f);
    }
    return hr;
}

} // namespace PPFX
