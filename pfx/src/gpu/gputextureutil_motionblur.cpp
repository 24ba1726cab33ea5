// CTextureUtil: the camera-rotation motion blur, uniform (one screen vector, recursive blur) and perspective
// (every pixel re-projected through cameras interpolated between the current and the previous one), with its
// planner.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathLens.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputextureutil.h"
#include "gpu/gputextureutil_motion.h"

namespace PPFX {

namespace {

// The largest sample count per pass; the per-pass arrays in the draw lambdas and the technique
// tables are indexed up to this.
constexpr int maxSamples = 8;
// One centre probe plus four corners at each of four radii: 1 + 4 × 4 = 17.
constexpr int s_nProbes = 17;
// The probes' path from the current to the previous camera is split into 8 equal time steps.
constexpr int s_nProbeSteps = 8;

// Clip space of the current frame to world directions: the inverse projection times the camera matrix
// without its translation.
MATRIXT44<float> CurrentInverseTransform(const MATRIXT44<float>& mtxCurrentCamera,
                                         const MATRIXT44<float>& mtxCurrentProjection)
{
    MATRIXT44<float> mtxCamera = mtxCurrentCamera, mtxInvProjection;
    // With the translation cleared, only the rotation maps clip space to world directions, so the
    // blur follows camera rotation alone.
    mtxCamera(3, 0) = mtxCamera(3, 1) = mtxCamera(3, 2) = 0.0f;
    GPUMath_MatrixInverse(&mtxInvProjection, &mtxCurrentProjection);
    return mtxInvProjection * mtxCamera;
}

// The matrix of one sample: the inverse of (current clip to world) times (world to the clip space of the
// camera at t), so that the sample reads where the pixel's direction lay in the current image.
MATRIXT44<float> SampleTransform(const MATRIXT44<float>& mtxCurrentInvTransform, const GPUCAMERASTATE& cameraAtT)
{
    const MATRIXT44<float> mtxLerpedTransform = cameraAtT.GetTransformMatrix(true, false, true, false, true);
    // Current clip to world, then world to the clip space of the camera at t. The inverse below
    // maps in the opposite direction for the shader.
    const MATRIXT44<float> mtxProduct = mtxCurrentInvTransform * mtxLerpedTransform;
    MATRIXT44<float> mtxOut;
    GPUMath_MatrixInverse(&mtxOut, &mtxProduct);
    return mtxOut;
}

} // namespace

bool CTextureUtil::IsUsableCameraPair(const MATRIXT44<float>* pmtxCurrentCamera,
                                      const MATRIXT44<float>* pmtxPreviousCamera,
                                      const MATRIXT44<float>* pmtxCurrentProjection,
                                      const MATRIXT44<float>* pmtxPreviousProjection, float fTimeInterval,
                                      float fMaxBlur, float fTexelInterleaved, int eFormat)
{
    // Both projections are checked; MotionBlurCameraRotate and the velocity path can pass
    // different current and previous projections.
    if (!IsUsableCameraMatrix(pmtxCurrentCamera) || !IsUsableCameraMatrix(pmtxPreviousCamera) ||
        !IsUsableProjection(pmtxCurrentProjection) || !IsUsableProjection(pmtxPreviousProjection))
        return false;
    // A time interval of 0 is allowed, and then no motion is measured. fMaxBlur may be negative or
    // zero here; the callers treat non-positive values as no limit or as 1.
    return IsFiniteValue(fTimeInterval) && fTimeInterval >= 0.0f && IsFiniteValue(fMaxBlur) &&
        IsFiniteValue(fTexelInterleaved) && fTexelInterleaved >= 1.0f && FXFMT_IsFormat(eFormat);
}

// ---- uniform -------------------------------------------------------------------------------------------

HRESULT CTextureUtil::MotionBlurCamera(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                                       const MATRIXT44<float>* pmtxCurrentCamera,
                                       const MATRIXT44<float>* pmtxPreviousCamera,
                                       const MATRIXT44<float>* pmtxProjection, float fTimeInterval, float fMaxBlur,
                                       int nMaxPasses, float fTexelInterleaved, const VECTORT2<float>* pvScreenScale,
                                       int eFormat, const VECTORT4<float>* pvColor, bool bSetSamplerStates)
{
    // The uniform blur has a single projection, so it is passed as both the current and the
    // previous one.
    if (!IsUsableCameraPair(pmtxCurrentCamera, pmtxPreviousCamera, pmtxProjection, pmtxProjection, fTimeInterval,
                            fMaxBlur, fTexelInterleaved, eFormat))
        return E_INVALIDARG;
    VECTORT2<float> vScreenBlur;
    GetCameraScreenBlurVector(&vScreenBlur, pmtxCurrentCamera, pmtxPreviousCamera, pmtxProjection, fTimeInterval,
                              fMaxBlur, pvScreenScale);
    const HRESULT hr = RecursiveBlur(pSrcTex, pDstTex, pWorkTex, &vScreenBlur, nMaxPasses, fTexelInterleaved, eFormat,
                                     pvColor, bSetSamplerStates);
    // A success code such as S_FALSE from RecursiveBlur is reported as S_OK.
    return _FAILED(hr) ? hr : S_OK;
}

// ---- perspective: planning -----------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_MotionBlurCameraRotatePerspective(bool bFalloff, int nSamples, bool bBiLinear,
                                                                        int eFormat) const
{
    // Tables are indexed by nSamples - 1, so a count of 1 to maxSamples maps to rows 0 to 7;
    // anything else returns 0, meaning "no technique".
    if (nSamples < 1 || nSamples > maxSamples || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    const FXHANDLE_FXFMT* pSM3 = hfx.tech_MotionBlurCameraRotatePerspective_SM3_T1_Sn;
    const FXHANDLE_FXFMT* pFallback = hfx.tech_MotionBlurCameraRotatePerspectiveT1_Sn;
    if (bFalloff && bBiLinear) {
        pSM3 = hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinear_SM3_T1_Sn;
        pFallback = hfx.tech_MotionBlurCameraRotatePerspectiveFalloffBiLinearT1_Sn;
    } else if (bFalloff) {
        pSM3 = hfx.tech_MotionBlurCameraRotatePerspectiveFalloff_SM3_T1_Sn;
        pFallback = hfx.tech_MotionBlurCameraRotatePerspectiveFalloffT1_Sn;
    }
    // The _SM3 entry is preferred; a zero handle there falls back to the other table of the same
    // variant.
    const FXHANDLE hTech = pSM3[nSamples - 1][eFormat];
    return hTech ? hTech : pFallback[nSamples - 1][eFormat];
}

HRESULT CTextureUtil::GetMotionBlurCameraRotateParameters(
    CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
    const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
    const VECTORT2<float>* pvFalloffFactor, float fTimeInterval, float fMaxBlur, int nMaxPasses,
    float fTexelInterleaved, const VECTORT2<float>* /*pvScreenScale*/, int eFormat, int* pnBaseSamples, int* pnPasses,
    int* pnFinalSamples, float* pfMaxBlurInPixels, float* pfFirstTimeInterval, GPUCAMERASTATE* pStartCamera,
    GPUCAMERASTATE* pEndCamera)
{
    // The pass counts are cleared before validation, so a caller that ignores a failure still sees
    // an empty plan.
    if (pnPasses) *pnPasses = 0;
    if (pnFinalSamples) *pnFinalSamples = 0;
    if (!pSrcTex ||
        !IsUsableCameraPair(pmtxCurrentCamera, pmtxPreviousCamera, pmtxCurrentProjection, pmtxPreviousProjection,
                            fTimeInterval, fMaxBlur, fTexelInterleaved, eFormat))
        return E_INVALIDARG;
    // Falloff is selected by a non-zero x alone; y is only read by the draw call.
    const bool bFalloff = pvFalloffFactor && pvFalloffFactor->x != 0.0f;
    const MATRIXT44<float> mtxCurrentCamera = NormalizeCameraRows(*pmtxCurrentCamera);
    const MATRIXT44<float> mtxPreviousCamera = NormalizeCameraRows(*pmtxPreviousCamera);
    GPUCAMERASTATE currentCamera(mtxCurrentCamera, *pmtxCurrentProjection, false);
    GPUCAMERASTATE previousCamera(mtxPreviousCamera, *pmtxPreviousProjection, false);
    // Positions are cleared so that only the rotation of each camera (and its projection) drives
    // the interpolation.
    currentCamera.ClearPosition();
    previousCamera.ClearPosition();

    float fTangentX = 1.0f, fTangentY = 1.0f;
    GPUMath_GetProjectionInvScale(pmtxCurrentProjection, &fTangentX, &fTangentY);
    // The horizontal-to-vertical ratio of the projection's inverse scales; x distances are
    // multiplied by it so that both axes are in units of the screen height.
    const float fAspect = fTangentX / fTangentY;
    const MATRIXT44<float> mtxCurrentInvTransform = CurrentInverseTransform(mtxCurrentCamera, *pmtxCurrentProjection);

    // Probes: the centre and the corners of four squares, at projected depth 0.5.
    const float hw = GPUMath_ProjectedZToDepth(currentCamera.m_fFrustumNear, currentCamera.m_fFrustumFar, 0.5f);
    // Choosing z = w / 2 puts every probe at projected depth 0.5 after the divide by w.
    const float hz = 0.5f * hw;
    VECTORT4<float> avHgPos[s_nProbes];
    avHgPos[0] = VECTORT4<float>(0.0f, 0.0f, hz, hw);
    const float afRadius[4] = {1.0f, 0.5f, 0.375f, 0.25f};
    // Corner radii of 1, 0.5, 0.375 and 0.25 in clip units, so the probes sample the screen edges
    // as well as points nearer the centre.
    for (int r = 0; r < 4; ++r) {
        const float s = afRadius[r];
        const float afCorner[4][2] = {{-s, -s}, {-s, s}, {s, -s}, {s, s}};
        for (int c = 0; c < 4; ++c)
            avHgPos[1 + 4 * r + c] = VECTORT4<float>(afCorner[c][0] * hw, afCorner[c][1] * hw, hz, hw);
    }
    VECTORT3<float> avLerpedScreenPos[s_nProbeSteps + 1][s_nProbes];
    for (int i = 0; i < s_nProbes; ++i)
        avLerpedScreenPos[0][i] =
            VECTORT3<float>(avHgPos[i].x / avHgPos[i].w, avHgPos[i].y / avHgPos[i].w, avHgPos[i].z / avHgPos[i].w);
    for (int j = 1; j <= s_nProbeSteps; ++j) {
        // With fTimeInterval = 1, the steps are at t = 0.125, 0.25, …, 1, the last being the
        // previous camera itself.
        const float t = static_cast<float>(j) * fTimeInterval / static_cast<float>(s_nProbeSteps);
        const MATRIXT44<float> amtxTransformToPrevious =
            SampleTransform(mtxCurrentInvTransform, Lerp(currentCamera, previousCamera, t));
        for (int i = 0; i < s_nProbes; ++i) {
            VECTORT4<float> v = GPUMath_TransformVec4(avHgPos[i], amtxTransformToPrevious);
            // Raising w to at least |x| and |y| keeps every projected probe inside [-1, 1], so a
            // point that leaves the screen counts as stopping at the edge; the assertions check
            // this.
            v.w = Max(v.w, Max(Abs(v.x), Abs(v.y)));
            avLerpedScreenPos[j][i] = VECTORT3<float>(v.x / v.w, v.y / v.w, v.z / v.w);
            PFX_ASSERT(Abs(avLerpedScreenPos[j][i].x) <= 1.00001f);
            PFX_ASSERT(Abs(avLerpedScreenPos[j][i].y) <= 1.00001f);
        }
    }
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    float fMaxMoved = 0.0f, fMaxMovedInPixels = 0.0f;
    for (int i = 0; i < s_nProbes; ++i) {
        VECTORT2<float> avVelocityToPreviousIntegral(0.0f, 0.0f);
        for (int j = 1; j <= s_nProbeSteps; ++j) {
            const float dx = avLerpedScreenPos[j][i].x - avLerpedScreenPos[j - 1][i].x;
            const float dy = avLerpedScreenPos[j][i].y - avLerpedScreenPos[j - 1][i].y;
            // Absolute steps are summed per axis, so motion back and forth still adds up instead
            // of cancelling.
            if (dx != 0.0f || dy != 0.0f) {
                avVelocityToPreviousIntegral.x += Abs(dx);
                avVelocityToPreviousIntegral.y += Abs(dy);
            } else if (j >= 2) {
                // A step with no movement after the first rescales the sum of the j - 1 earlier
                // steps by j/(j - 1). For example, 0.1 after step 1 followed by a still step 2
                // gives 0.2.
                avVelocityToPreviousIntegral *= static_cast<float>(j) / static_cast<float>(j - 1);
            }
        }
        const VECTORT2<float>& sum = avVelocityToPreviousIntegral;
        // In units where the screen height is 2, so it is compared below with 2 × fMaxBlur, which
        // makes fMaxBlur a fraction of the height.
        fMaxMoved = Max(fMaxMoved, Length(VECTORT2<float>(sum.x * fAspect, sum.y)));
        // Clip space spans 2 units per screen side, so a sum of 0.1 in x on a texture 1920 wide is
        // 0.1 × 1920 / 2 = 96 pixels.
        fMaxMovedInPixels = Max(fMaxMovedInPixels, Length(VECTORT2<float>(sum.x * W / 2.0f, sum.y * H / 2.0f)));
    }
    // Shortening the time interval scales all three measures in proportion. For example, fMaxBlur
    // 0.05 and fMaxMoved 0.2 give s = 0.5, which halves fTimeInterval.
    if (2.0f * fMaxBlur > 0.0f && fMaxMoved > 2.0f * fMaxBlur) {
        const float s = 2.0f * fMaxBlur / fMaxMoved;
        fTimeInterval *= s;
        fMaxMoved *= s;
        fMaxMovedInPixels *= s;
    }
    if (pStartCamera) *pStartCamera = currentCamera;
    // The end camera uses the possibly shortened interval, so the blur spans only as far as the
    // limit allows.
    if (pEndCamera) *pEndCamera = Lerp(currentCamera, previousCamera, fTimeInterval);
    if (pfMaxBlurInPixels) *pfMaxBlurInPixels = fMaxMovedInPixels;

    int nSamples = 0, nPasses = 0, nFinalSamples = 0;
    float fFirstTimeInterval = 0.0f;
    // The blur length in pixels drives the plan, and a sample count is accepted only if a
    // non-falloff-independent, non-bilinear technique exists for it in this format.
    const HRESULT hr = PlanBlurPasses(
        GetRecursiveBlurBaseSamples(false), maxSamples,
        [&](int n) { return GetHandle_tech_MotionBlurCameraRotatePerspective(bFalloff, n, false, eFormat) != 0; },
        false, fMaxMovedInPixels, nMaxPasses, fTexelInterleaved, &nSamples, &nPasses, &nFinalSamples,
        &fFirstTimeInterval);
    if (pnBaseSamples) *pnBaseSamples = nSamples;
    if (pnPasses) *pnPasses = nPasses;
    if (pnFinalSamples) *pnFinalSamples = nFinalSamples;
    if (pfFirstTimeInterval) *pfFirstTimeInterval = fFirstTimeInterval;
    // A base of at least two is expected; PlanBlurPasses returns E_NOTIMPL below that, and the
    // outputs are written before that failure is returned.
    PFX_ASSERT(nSamples >= 2);
    if (_FAILED(hr)) return hr;
    PFX_TRACE(2,
              "\tnBaseSamples:  %d\n\tnPasses:       %d\n\tnFinalSamples: %d\n\tfMaxBlurInPixels:   %f\n"
              "\tfFirstTimeInterval: %f\n\n",
              nSamples, nPasses, nFinalSamples, static_cast<double>(fMaxMovedInPixels),
              static_cast<double>(fFirstTimeInterval));
    return S_OK;
}

// ---- perspective: blurring -----------------------------------------------------------------------------

void CTextureUtil::FinishMotionBlurSamplers(const CBlurPassChain& chain, IGPUTexture* pVelocityTex, int nSamplers)
{
    // Puts samplers 0 to nSamplers - 1 back to linear filtering and, where the device supports it,
    // border addressing after a blur.
    IGPUDevice* pDevice = m_pGPUDevice;
    const bool bBorder = pDevice->IsSupported_TextureAddress_Border();
    for (int i = 0; i < nSamplers; ++i) {
        const uint32_t s = static_cast<uint32_t>(i);
        pDevice->SetSamplerFilter(s, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
        if (bBorder) pDevice->SetSamplerAddress(s, D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, D3DTADDRESS_CLAMP);
    }
    IGPUTexture* apTextures[3];
    const int nTextures = chain.GetTextures(apTextures);
    // Every distinct GPU texture of the chain, and the velocity texture if given, is reset to
    // sampler-state mode 0.
    for (int i = 0; i < nTextures; ++i) apTextures[i]->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(0));
    if (pVelocityTex) pVelocityTex->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(0));
}

HRESULT CTextureUtil::MotionBlurCameraRotate(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                                             const MATRIXT44<float>* pmtxCurrentCamera,
                                             const MATRIXT44<float>* pmtxPreviousCamera,
                                             const MATRIXT44<float>* pmtxCurrentProjection,
                                             const MATRIXT44<float>* pmtxPreviousProjection,
                                             const VECTORT2<float>* pvFalloffFactor, float fTimeInterval,
                                             float fMaxBlur, int nMaxPasses, float fTexelInterleaved,
                                             const VECTORT2<float>* pvScreenScale, int eFormat,
                                             const VECTORT4<float>* pvColor, bool bSetSamplerStates)
{
    // The colour is required because every pass divides it by the sample count.
    if (!pSrcTex || !pDstTex || !pvColor || !pSrcTex->GetGPUTexture()) return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    const bool bFalloff = pvFalloffFactor && pvFalloffFactor->x != 0.0f;
    int nBaseSamples = 0, nPasses = 0, nFinalSamples = 0;
    float fMaxBlurInPixels = 0.0f, fFirstTimeInterval = 0.0f;
    GPUCAMERASTATE startCamera, endCamera;
    const HRESULT hr = GetMotionBlurCameraRotateParameters(
        pSrcTex, pmtxCurrentCamera, pmtxPreviousCamera, pmtxCurrentProjection, pmtxPreviousProjection, pvFalloffFactor,
        fTimeInterval, fMaxBlur, nMaxPasses, fTexelInterleaved, pvScreenScale, eFormat, &nBaseSamples, &nPasses,
        &nFinalSamples, &fMaxBlurInPixels, &fFirstTimeInterval, &startCamera, &endCamera);
    if (_FAILED(hr)) return hr;
    // S_FALSE means there is nothing to do (no passes and the source is the destination), and it
    // is reported as success without drawing.
    const HRESULT hrPasses = CheckBlurPasses(pSrcTex, pDstTex, pWorkTex, &nPasses, &nFinalSamples);
    if (hrPasses != S_OK) return _FAILED(hrPasses) ? hrPasses : S_OK;
    const CBlurPassChain chain(pSrcTex, pDstTex, pWorkTex, nPasses);
    // A lone one-sample pass is a plain copy and is drawn in FXFMT_RGB_RGB.
    if (nPasses == 1 && nFinalSamples == 1) eFormat = FXFMT_RGB_RGB;

    // Point filtering with falloff and linear filtering without; the same choice is mirrored in
    // the texture modes 9 and 8 below.
    const int eFilter = bFalloff ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    if (bSetSamplerStates) {
        SetDefaultSamplerStates(1, eFilter, D3DTADDRESS_CLAMP);
    } else {
        m_pGPUDevice->SetSamplerFilter(0, static_cast<DWORD>(eFilter), static_cast<DWORD>(eFilter), D3DTEXF_NONE);
        m_pGPUDevice->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    }
    IGPUTexture* apTextures[3];
    const int nTextures = chain.GetTextures(apTextures);
    for (int i = 0; i < nTextures; ++i)
        apTextures[i]->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(bFalloff ? 9 : 8));
    // Depth and stencil are unbound before the passes draw into the chain's targets.
    CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);

    // The same normalised, translation-free transform that the planner used, so the drawn samples
    // match the measured motion.
    const MATRIXT44<float> mtxCurrentInvTransform =
        CurrentInverseTransform(NormalizeCameraRows(*pmtxCurrentCamera), *pmtxCurrentProjection);
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    const float uRight = pSrcTex->GetTexCoordU(W), vBottom = pSrcTex->GetTexCoordV(H);
    const HRESULT hrBlur = chain.Run(
        nBaseSamples, nFinalSamples, *pvColor, fFirstTimeInterval,
        [&](int, CRenderTexture* pSrc, int nSamples, const VECTORT4<float>& vWeight, float fStep) {
            MATRIXT44<float> amtxTexTransform[maxSamples];
            VECTORT4<float> avWeights[maxSamples];
            for (int s = 0; s < nSamples; ++s) {
                // The sample times are fractions of the way from the start to the end camera. With
                // base 4 and a first step of 0.0625, pass 0 samples t = 0 to 0.1875 and pass 1
                // samples t = 0, 0.25, 0.5 and 0.75.
                const float t = static_cast<float>(s) * fStep;
                amtxTexTransform[s] = SampleTransform(mtxCurrentInvTransform, Lerp(startCamera, endCamera, t));
                avWeights[s] = vWeight;
            }
            return DrawRectGPU_MotionBlurCameraRotatePerspective(0.0f, 0.0f, W, H, 0.0f, 0.0f, uRight, vBottom,
                                                                 nSamples, amtxTexTransform, pvFalloffFactor, avWeights,
                                                                 pSrc->GetGPUTexture(), eFormat, 0);
        });
    // The samplers are restored whether or not the chain succeeded; the chain's result is returned
    // afterwards.
    FinishMotionBlurSamplers(chain, nullptr, 1);
    return hrBlur;
}

// ---- perspective: one pass -----------------------------------------------------------------------------

HRESULT CTextureUtil::UploadSampleWeights(int nSamples, const VECTORT4<float>* avColorWeight)
{
    // Fills nSamples weights, each 1/nSamples when none are given, and then their sum at index
    // nSamples, so nSamples + 1 vectors are uploaded.
    VECTORT4<float> vSum(0.0f);
    const VECTORT4<float> vEven(1.0f / static_cast<float>(nSamples));
    for (int s = 0; s < nSamples; ++s) {
        s_avScratchConstants[s] = avColorWeight ? avColorWeight[s] : vEven;
        vSum += s_avScratchConstants[s];
    }
    s_avScratchConstants[nSamples] = vSum;
    return m_shaderSet.m_pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, s_avScratchConstants,
                                                 static_cast<uint32_t>(nSamples + 1));
}

HRESULT CTextureUtil::DrawRectGPU_MotionBlurCameraRotatePerspective(
    float x, float y, float w, float h, float uLeft, float vTop, float uRight, float vBottom, int nSamples,
    const MATRIXT44<float>* amtxTexTransform, const VECTORT2<float>* pvAlphaToFalloffFactor,
    const VECTORT4<float>* avColorWeight, IGPUTexture* pTexture, int eFormat, uint32_t uiFlags)
{
    // Zero samples fail quietly; any other count outside 1 to maxSamples is also asserted.
    if (nSamples == 0) return E_NOTIMPL;
    if (nSamples < 0 || nSamples > maxSamples) {
        PFX_ASSERT(nSamples >= 0 && nSamples <= maxSamples);
        return E_NOTIMPL;
    }
    if (!amtxTexTransform) {
        PFX_ASSERT(amtxTexTransform);
        return E_INVALIDARG;
    }
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // The technique must match the falloff choice of the planner, which asked for the same falloff
    // and non-bilinear variant.
    const bool bFalloff = pvAlphaToFalloffFactor && pvAlphaToFalloffFactor->x != 0.0f;
    const FXHANDLE hTech = GetHandle_tech_MotionBlurCameraRotatePerspective(bFalloff, nSamples, false, eFormat);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    pEffect->SetTechnique(hTech);
    pEffect->SetMatrixArray(hfx.am44_TransformMatrix, amtxTexTransform, static_cast<uint32_t>(nSamples));
    // The result of the weight upload is not checked; only the final quad's result is returned.
    UploadSampleWeights(nSamples, avColorWeight);
    if (pTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture);
    VECTORT4<float>& vScaleOffset = s_avScratchOffsets[0];
    // Maps clip x from -1..1 to uLeft..uRight as a scale in x and an offset in z.
    GPUMath_LinearFit(-1.0f, 1.0f, uLeft, uRight, &vScaleOffset.x, &vScaleOffset.z);
    // The y fit is inverted: clip y = +1 maps to vTop, matching the clip rectangle -1, 1, 1, -1
    // drawn at the end.
    GPUMath_LinearFit(1.0f, -1.0f, vTop, vBottom, &vScaleOffset.y, &vScaleOffset.w);
    if (bFalloff)
        s_avScratchOffsets[1] = VECTORT4<float>(pvAlphaToFalloffFactor->x / (1.0f - 1.0f / 256.0f),
                                                pvAlphaToFalloffFactor->y - 1.0f / 256.0f, 0.1f, 0.0f);
    // The falloff vector is uploaded only when falloff is on, hence one or two vectors.
    pEffect->SetVectorArray(hfx.afUVWQ_TexCoordScaleOffset, s_avScratchOffsets, bFalloff ? 2u : 1u);
    const VECTORT4<float> vPerspective(1.0f, 1000.0f, 0.0f, 0.0f);
    pEffect->SetValue(hfx.fParam_PerspectiveFactor, &vPerspective);
    // The quad's texture coordinates are the clip rectangle, which the per-sample matrices map
    // into the source.
    return DrawScreenQuadT1(x, y, w, h, -1.0f, 1.0f, 1.0f, -1.0f, uiFlags);
}

} // namespace PPFX
