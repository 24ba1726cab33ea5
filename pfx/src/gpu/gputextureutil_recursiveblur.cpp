// CTextureUtil: the recursive directional blur, its base sample count and plan, and the uniform camera
// blur vector.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputextureutil.h"
#include "gpu/gputextureutil_motion.h"

#include <cmath>

namespace PPFX {

namespace {

// Upper bound on base samples, passed to PlanBlurPasses as the largest count and checked against
// GetRecursiveBlurBaseSamples; the draw lambda in RecursiveBlur also sizes its offset and weight
// arrays at 16.
constexpr int __s_iMaxRecursiveBlurBaseSamples = 16;

} // namespace

// Stores the count unchecked apart from the debug assertion; a value of 1 or less makes
// GetRecursiveBlurBaseSamples fall back to its defaults of 4 or 5.
HRESULT CTextureUtil::SetRecursiveBlurBaseSamples(int nSamples)
{
    m_iRecursiveBlurBaseSamples = nSamples;
    PFX_ASSERT(m_iRecursiveBlurBaseSamples <= 8);
    return S_OK;
}

int CTextureUtil::GetRecursiveBlurBaseSamples(bool bOddMode) const
{
    int nBaseSamples;
    if (m_iRecursiveBlurBaseSamples > 1) {
        nBaseSamples = m_iRecursiveBlurBaseSamples;
        // Odd mode rounds an even count up to the next odd one and keeps an odd count: 6 gives 7,
        // 7 gives 7.
        if (bOddMode) nBaseSamples = (nBaseSamples / 2) * 2 + 1;
    } else {
        nBaseSamples = bOddMode ? 5 : 4;
    }
    PFX_ASSERT(nBaseSamples >= 2 && nBaseSamples <= __s_iMaxRecursiveBlurBaseSamples);
    return nBaseSamples;
}

HRESULT CTextureUtil::GetRecursiveBlurSamples(CRenderTexture* pSrcTex, const VECTORT2<float>* pvBlur, int nMaxPasses,
                                              float fTexelInterleaved, int eFormat, int* pnBaseSamples, int* pnPasses,
                                              int* pnFinalSamples, VECTORT2<float>* pvStep)
{
    if (!pSrcTex || !pvBlur || !IsFiniteValue(pvBlur->x) || !IsFiniteValue(pvBlur->y) || !(fTexelInterleaved >= 1.0f) ||
        !IsFiniteValue(fTexelInterleaved) || !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    // The blur vector is given in fractions of the texture and becomes pixels here, negated:
    // pvBlur (0.01, 0) on a 1920-wide source gives (-19.2, 0), so L is 19.2 pixels and the taps
    // run against pvBlur.
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    const VECTORT2<float> vBlur(-pvBlur->x * W, -pvBlur->y * H);
    const float L = Length(vBlur);

    int s_nSamples = 0;
    float fFirst = 0.0f;
    // The planner is offered only sample counts for which a MadT1_Sn technique exists in eFormat;
    // fFirst is the factor that turns the pixel vector into *pvStep.
    const HRESULT hr = PlanBlurPasses(
        GetRecursiveBlurBaseSamples(false), __s_iMaxRecursiveBlurBaseSamples,
        [&](int n) { return GetHandle_tech_MadT1_Sn(n, eFormat) != 0; }, false, L, nMaxPasses, fTexelInterleaved,
        &s_nSamples, pnPasses, pnFinalSamples, &fFirst);
    // pnBaseSamples is written whatever hr holds.
    if (pnBaseSamples) *pnBaseSamples = s_nSamples;
    PFX_ASSERT(s_nSamples >= 2);
    if (pvStep) *pvStep = vBlur * fFirst;
    return hr;
}

HRESULT CTextureUtil::RecursiveBlur(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                                    const VECTORT2<float>* pvBlur, int nMaxPasses, float fTexelInterleaved, int eFormat,
                                    const VECTORT4<float>* pvColor, bool bSetSamplerStates)
{
    if (!pSrcTex || !pDstTex || !pvColor || !pSrcTex->GetGPUTexture()) return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    int nBaseSamples = 0, nPasses = 0, nFinalSamples = 0;
    VECTORT2<float> vStep;
    HRESULT hr = GetRecursiveBlurSamples(pSrcTex, pvBlur, nMaxPasses, fTexelInterleaved, eFormat, &nBaseSamples,
                                         &nPasses, &nFinalSamples, &vStep);
    if (_FAILED(hr)) return hr;
    // CheckBlurPasses takes the pass and sample counts by pointer and may change them; a success
    // code other than S_OK ends the call as S_OK with nothing drawn.
    hr = CheckBlurPasses(pSrcTex, pDstTex, pWorkTex, &nPasses, &nFinalSamples);
    if (hr != S_OK) return _FAILED(hr) ? hr : S_OK;
    const CBlurPassChain chain(pSrcTex, pDstTex, pWorkTex, nPasses);
    // A single pass of one sample is drawn in the plain encoding whatever eFormat asked for.
    if (nPasses == 1 && nFinalSamples == 1) eFormat = FXFMT_RGB_RGB;

    if (bSetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
    CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    const float U = pSrcTex->GetTexCoordU(W), V = pSrcTex->GetTexCoordV(H);
    const VECTORT2<float>& vTexelSize = pSrcTex->RefTexelSize();
    // vStep is in pixels; the source texel size turns it into a texture-coordinate step for the
    // taps.
    const VECTORT2<float> vTexelStep(vStep.x * vTexelSize.x, vStep.y * vTexelSize.y);
    // The chain calls the lambda once per pass with that pass's source, sample count, weight and
    // step factor; tap k sits k * fStep steps from the pixel, all taps weighted alike.
    return chain.Run(nBaseSamples, nFinalSamples, *pvColor, 1.0f,
                     [&](int, CRenderTexture* pSrc, int nSamples, const VECTORT4<float>& vWeight, float fStep) {
                         VECTORT4<float> avOffsets[16], avWeights[16];
                         for (int k = 0; k < nSamples; ++k) {
                             const float t = static_cast<float>(k) * fStep;
                             avOffsets[k] = VECTORT4<float>(t * vTexelStep.x, t * vTexelStep.y, 0.0f, 0.0f);
                             avWeights[k] = vWeight;
                         }
                         IGPUTexture* pGPUSrc = pSrc->GetGPUTexture();
                         // The source's sampler state mode is saved and restored around the draw,
                         // so the texture ends with the mode it had.
                         const EGPU_SAMPLERSTATEMODE eSaved = pGPUSrc->GetSamplerStateMode();
                         pGPUSrc->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(4));
                         const HRESULT hrDraw = DrawRectGPU_MadT1_Sn(0.0f, 0.0f, W, H, 0.0f, 0.0f, U, V, nSamples,
                                                                     avOffsets, avWeights, pGPUSrc, eFormat, 0);
                         pGPUSrc->SetSamplerStateMode(eSaved);
                         return hrDraw;
                     });
}

VECTORT2<float>* CTextureUtil::GetCameraScreenBlurVector(VECTORT2<float>* pvOut,
                                                         const MATRIXT44<float>* pmtxCurrentCamera,
                                                         const MATRIXT44<float>* pmtxPreviousCamera,
                                                         const MATRIXT44<float>* pmtxProjection, float fTimeInterval,
                                                         float fMaxBlur, const VECTORT2<float>* /*pvScreenScale*/)
{
    const MATRIXT44<float> mtxCurrent = NormalizeCameraRows(*pmtxCurrentCamera);
    MATRIXT44<float> A = NormalizeCameraRows(*pmtxPreviousCamera);
    // Clearing the previous camera's translation row leaves only rotations in the product, so
    // moving the camera without turning it gives no blur.
    A(3, 0) = A(3, 1) = A(3, 2) = 0.0f;
    MATRIXT44<float> B;
    GPUMath_MatrixTransposeRotation(&B, &mtxCurrent);
    // The forward point (0, 0, 1) goes through the previous rotation, the transpose of the current
    // rotation and the projection; q is where it lands on screen after the divide by w.
    const MATRIXT44<float> M = A * B * *pmtxProjection;
    const VECTORT4<float> p = GPUMath_TransformVec4(VECTORT4<float>(0.0f, 0.0f, 1.0f, 1.0f), M);
    const VECTORT2<float> q(p.x / p.w, p.y / p.w);
    float i00 = 1.0f, i11 = 1.0f;
    GPUMath_GetProjectionInvScale(pmtxProjection, &i00, &i11);
    const VECTORT2<float> t(q.x * i00, q.y * i11);
    const float fTangent = Length(t);
    // f = atan(|t|) / |t| turns the tangent offset toward the angle turned, shrinking large
    // offsets: a tangent of 1 gives f = 0.785; at zero the limit 1 is used.
    const float f = fTangent > 0.0f ? ATan(fTangent) / fTangent : 1.0f;
    VECTORT2<float> s = q * (f * fTimeInterval);
    // Scaling x by i00 / i11 makes the length comparable on both axes before the cap; the division
    // after it restores the axis.
    const float a = i00 / i11;
    s.x *= a;
    const float fLimit = 2.0f * fMaxBlur;
    const float fLength = Length(s);
    // The length is capped at twice fMaxBlur, and a fMaxBlur of zero or less leaves it uncapped.
    // Example: length 0.5 with fMaxBlur 0.1 is scaled by 0.4 to 0.2, and the halving below gives
    // 0.1.
    if (fLimit > 0.0f && fLength > fLimit) s *= fLimit / fLength;
    s.x /= a;
    *pvOut = VECTORT2<float>(-s.x * 0.5f, s.y * 0.5f);
    return pvOut;
}

HRESULT CTextureUtil::GetMotionBlurCameraParameters(CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera,
                                                    const MATRIXT44<float>* pmtxPreviousCamera,
                                                    const MATRIXT44<float>* pmtxProjection, float fTimeInterval,
                                                    float fMaxBlur, int nMaxPasses, float fTexelInterleaved,
                                                    const VECTORT2<float>* pvScreenScale, int eFormat,
                                                    int* pnBaseSamples, int* pnPasses, int* pnFinalSamples,
                                                    VECTORT2<float>* pvScreenBlur, VECTORT2<float>* pvStep)
{
    // Unusable matrices, a negative or non-finite interval and a non-finite fMaxBlur are refused
    // before any output is written.
    if (!IsUsableCameraMatrix(pmtxCurrentCamera) || !IsUsableCameraMatrix(pmtxPreviousCamera) ||
        !IsUsableProjection(pmtxProjection) || !IsFiniteValue(fTimeInterval) || fTimeInterval < 0.0f ||
        !IsFiniteValue(fMaxBlur))
        return E_INVALIDARG;
    VECTORT2<float> vScreenBlur;
    GetCameraScreenBlurVector(&vScreenBlur, pmtxCurrentCamera, pmtxPreviousCamera, pmtxProjection, fTimeInterval,
                              fMaxBlur, pvScreenScale);
    const HRESULT hr = GetRecursiveBlurSamples(pSrcTex, &vScreenBlur, nMaxPasses, fTexelInterleaved, eFormat,
                                               pnBaseSamples, pnPasses, pnFinalSamples, pvStep);
    // The screen vector is returned even when the sample plan failed.
    if (pvScreenBlur) *pvScreenBlur = vScreenBlur;
    return hr;
}

} // namespace PPFX
