// CTextureUtil: the velocity motion blur. Every pixel is blurred along its own screen velocity, read from a
// velocity texture that is supplied or made here from the depth of the frame and the camera change, in
// recursive passes of odd sample counts centred on the pixel.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathProjection.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputextureutil.h"
#include "gpu/gputextureutil_motion.h"

namespace PPFX {

namespace {

// The same per-pass limit as the rotation blur; the velocity techniques use odd counts up to it.
constexpr int maxSamples = 8;

} // namespace

FXHANDLE CTextureUtil::GetHandle_tech_MotionBlurVelocity(int nSamples, bool bSigned, bool bClamp, bool bDir,
                                                         bool bDepth, int eFormat) const
{
    if (nSamples < 1 || nSamples > maxSamples || !FXFMT_IsFormat(eFormat)) return 0;
    // The kind index is 2 for depth, 1 for direction and 0 otherwise; depth wins when both flags
    // are set.
    const int iKind = bDepth ? 2 : (bDir ? 1 : 0);
    const int iClamp = bClamp ? 1 : 0, iSigned = bSigned ? 1 : 0;
    const auto& hfx = m_shaderSet.hfx.tech_MotionBlurVelocityT2_Sn;
    const FXHANDLE hTech = hfx[iClamp][1][iKind][iSigned][nSamples - 1][eFormat];
    // Entry [1] of the second index is tried first, then entry [0] of the same variant.
    return hTech ? hTech : hfx[iClamp][0][iKind][iSigned][nSamples - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_MotionBlurMakeCameraVelocity(bool bFalloff, int eSrc) const
{
    // An out-of-range channel returns 0, which callers treat as a missing technique.
    if (eSrc < 0 || eSrc >= FXSRC_NUM) return 0;
    return bFalloff ? m_shaderSet.hfx.tech_MotionBlurMakeCameraVelocityFalloff[eSrc]
                    : m_shaderSet.hfx.tech_MotionBlurMakeCameraVelocity[eSrc];
}

HRESULT CTextureUtil::GetMotionBlurCameraVelocityParameters(
    CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
    const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection, float fTimeInterval,
    float fMaxBlur, bool bClamp, int nMaxPasses, float fTexelInterleaved, const VECTORT2<float>* pvScreenScale,
    int eFormat, int* pnBaseSamples, int* pnPasses, int* pnFinalSamples, float* pfMaxBlurInPixels,
    float* pfMaxBlurRotatePerspectiveInPixels, float* pfFirstTimeInterval, GPUCAMERASTATE* pStartCamera,
    GPUCAMERASTATE* pEndCamera)
{
    // Cleared first so that a validation failure leaves an empty plan in the outputs the caller
    // provided.
    if (pnPasses) *pnPasses = 0;
    if (pnFinalSamples) *pnFinalSamples = 0;
    if (!pSrcTex ||
        !IsUsableCameraPair(pmtxCurrentCamera, pmtxPreviousCamera, pmtxCurrentProjection, pmtxPreviousProjection,
                            fTimeInterval, fMaxBlur, fTexelInterleaved, eFormat))
        return E_INVALIDARG;
    const MATRIXT44<float> mtxCurrentCamera = NormalizeCameraRows(*pmtxCurrentCamera);
    const MATRIXT44<float> mtxPreviousCamera = NormalizeCameraRows(*pmtxPreviousCamera);
    float fRotateInPixels = 0.0f;
    // Called only to measure the rotation blur in pixels; its result code and plan are not used
    // here.
    GetMotionBlurCameraRotateParameters(pSrcTex, &mtxCurrentCamera, &mtxPreviousCamera, pmtxCurrentProjection,
                                        pmtxPreviousProjection, nullptr, fTimeInterval, fMaxBlur, nMaxPasses,
                                        fTexelInterleaved, pvScreenScale, eFormat, nullptr, nullptr, nullptr,
                                        &fRotateInPixels, nullptr, nullptr, nullptr);
    if (pfMaxBlurRotatePerspectiveInPixels) *pfMaxBlurRotatePerspectiveInPixels = fRotateInPixels;
    // Unlike the rotation planner, positions are kept, so the interpolated cameras include
    // translation.
    const GPUCAMERASTATE currentCamera(mtxCurrentCamera, *pmtxCurrentProjection, false);
    const GPUCAMERASTATE previousCamera(mtxPreviousCamera, *pmtxPreviousProjection, false);
    if (pStartCamera) *pStartCamera = currentCamera;
    if (pEndCamera) *pEndCamera = Lerp(currentCamera, previousCamera, fTimeInterval);

    // A non-positive limit is taken as the full screen height.
    if (fMaxBlur <= 0.0f) fMaxBlur = 1.0f;
    // For example, a height of 1080 and fMaxBlur 0.05 give L = 54 pixels, the length the passes
    // are planned over.
    const float L = static_cast<float>(pSrcTex->GetHeight()) * fMaxBlur;
    if (pfMaxBlurInPixels) *pfMaxBlurInPixels = L;
    int nSamples = 0;
    // Odd mode gives sample counts centred on the pixel. The technique test asks for the unsigned,
    // direction and depth variant.
    const HRESULT hr = PlanBlurPasses(
        GetRecursiveBlurBaseSamples(true), maxSamples,
        [&](int n) { return GetHandle_tech_MotionBlurVelocity(n, false, bClamp, true, true, eFormat) != 0; }, true, L,
        nMaxPasses, fTexelInterleaved, &nSamples, pnPasses, pnFinalSamples, pfFirstTimeInterval);
    if (pnBaseSamples) *pnBaseSamples = nSamples;
    PFX_ASSERT(nSamples >= 2);
    return hr;
}

HRESULT CTextureUtil::MotionBlurCameraVelocity(
    CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, CRenderTexture* pVelocityTexture,
    bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
    const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
    CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
    const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
    float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
    float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
    bool bSetSamplerStates)
{
    if (!pVelocityTexture || !pVelocityTexture->HasDeviceResources()) return E_INVALIDARG;
    if (!pDepthTexture) pDepthTexture = pSrcTex;
    // Making the velocity writes its texture while reading the source and depth, so it cannot be
    // either of them.
    if (bMakeCameraVelocity && (pVelocityTexture == pSrcTex || pVelocityTexture == pDepthTexture)) return E_INVALIDARG;
    // The velocity counts as float only when both the render texture's format and its GPU format
    // are float colour formats.
    const VelocityInput velocity = {pVelocityTexture, pVelocityTexture->GetGPUTexture(), pVelocityTexture->GetWidth(),
                                    pVelocityTexture->GetHeight(),
                                    GPUFMT_IsFloatColorFormat(pVelocityTexture->GetFormat()) &&
                                        GPUFMT_IsFloatColorFormat(pVelocityTexture->GetGPUFormat())};
    return MotionBlurCameraVelocityFrom(
        pSrcTex, pDstTex, pWorkTex, velocity, bMakeCameraVelocity, pmtxCurrentCamera, pmtxPreviousCamera,
        pmtxCurrentProjection, pmtxPreviousProjection, pDepthTexture, eDepthChannel, pvDepthDecode, pvFalloffFactor,
        eVelocityStore, pvVelocityScale, fTimeInterval, fMaxBlur, bClamp, fVelocityShaderParameter, nMaxPasses,
        fTexelInterleaved, pvScreenScale, eFormat, pvColor, bSetSamplerStates);
}

HRESULT CTextureUtil::MotionBlurCameraVelocity(
    CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, IGPUTexture* pVelocityTexture,
    bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
    const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
    CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
    const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
    float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
    float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
    bool bSetSamplerStates)
{
    // A supplied texture is only read: the camera velocity is made into render textures alone.
    if (!pVelocityTexture || !pVelocityTexture->GetD3DTexture() || bMakeCameraVelocity) return E_INVALIDARG;
    const GPUPIXELDESC& desc = pVelocityTexture->RefPixelDesc();
    // There is no render target (pTarget is null); only the GPU texture is read.
    const VelocityInput velocity = {nullptr, pVelocityTexture, desc.m_uiWidth, desc.m_uiHeight,
                                    GPUFMT_IsFloatColorFormat(desc.m_eFormat)};
    return MotionBlurCameraVelocityFrom(
        pSrcTex, pDstTex, pWorkTex, velocity, false, pmtxCurrentCamera, pmtxPreviousCamera, pmtxCurrentProjection,
        pmtxPreviousProjection, pDepthTexture, eDepthChannel, pvDepthDecode, pvFalloffFactor, eVelocityStore,
        pvVelocityScale, fTimeInterval, fMaxBlur, bClamp, fVelocityShaderParameter, nMaxPasses, fTexelInterleaved,
        pvScreenScale, eFormat, pvColor, bSetSamplerStates);
}

HRESULT CTextureUtil::MotionBlurCameraVelocityFrom(
    CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, const VelocityInput& velocity,
    bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
    const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
    CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
    const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
    float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
    float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
    bool bSetSamplerStates)
{
    // The depth is read from the source when no depth texture is given.
    if (!pDepthTexture) pDepthTexture = pSrcTex;
    if (!pSrcTex || !pDstTex || !pvColor || !pSrcTex->GetGPUTexture() || !IsFiniteValue(fVelocityShaderParameter))
        return E_INVALIDARG;
    // Making the velocity needs a target, depth decoding and a single colour channel; reading a
    // velocity needs a finite scale instead.
    if (bMakeCameraVelocity) {
        if (!velocity.pTarget || !pvDepthDecode || !pDepthTexture->GetGPUTexture() || eDepthChannel < FXSRC_R ||
            eDepthChannel > FXSRC_A)
            return E_INVALIDARG;
    } else if (!pvVelocityScale || !IsFiniteValue(pvVelocityScale->x) || !IsFiniteValue(pvVelocityScale->y)) {
        return E_INVALIDARG;
    }
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    int nBaseSamples = 0, nPasses = 0, nFinalSamples = 0;
    float fMaxBlurInPixels = 0.0f, fFirstTimeInterval = 0.0f;
    GPUCAMERASTATE startCamera, endCamera;
    // The rotation blur's pixel measure is not requested here (nullptr).
    const HRESULT hr = GetMotionBlurCameraVelocityParameters(
        pSrcTex, pmtxCurrentCamera, pmtxPreviousCamera, pmtxCurrentProjection, pmtxPreviousProjection, fTimeInterval,
        fMaxBlur, bClamp, nMaxPasses, fTexelInterleaved, pvScreenScale, eFormat, &nBaseSamples, &nPasses,
        &nFinalSamples, &fMaxBlurInPixels, nullptr, &fFirstTimeInterval, &startCamera, &endCamera);
    if (_FAILED(hr)) return hr;
    const MATRIXT44<float> mtxCurrentCamera = NormalizeCameraRows(*pmtxCurrentCamera);
    const MATRIXT44<float> mtxPreviousCamera = NormalizeCameraRows(*pmtxPreviousCamera);
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    const float uRight = pSrcTex->GetTexCoordU(W), vBottom = pSrcTex->GetTexCoordV(H);
    // L / H gives back fMaxBlur, or 1 when it was not positive; this is the fraction of the height
    // used for scaling below.
    fMaxBlur = fMaxBlurInPixels / H;
    VECTORT2<float> vVelocityScale(1.0f, 1.0f);
    if (!bMakeCameraVelocity) vVelocityScale = *pvVelocityScale;

    bool bJustCopy = false;
    // An empty plan with distinct textures becomes a plain copy; with the same texture there is
    // nothing to do.
    if (nPasses == 0) {
        PFX_ASSERT(!nFinalSamples);
        if (pSrcTex == pDstTex) return S_OK;
        bJustCopy = true;
        nFinalSamples = 0;
        fMaxBlurInPixels = fFirstTimeInterval = 0.0f;
    }
    if (!pWorkTex) {
        PFX_ASSERT(bJustCopy);
        PFX_ASSERT(pSrcTex != pDstTex);
    }
    if (pSrcTex == pDstTex) {
        PFX_ASSERT(!bJustCopy);
        PFX_ASSERT(nPasses >= 1);
        PFX_ASSERT(pWorkTex);
    }
    const CBlurPassChain chain(pSrcTex, pDstTex, pWorkTex, nPasses);
    // A copy only needs a distinct destination with resources; a blur needs a valid chain.
    if (bJustCopy ? (pSrcTex == pDstTex || !pDstTex->HasDeviceResources()) : !chain.IsValid()) return E_INVALIDARG;
    // The blur reads the velocity while it writes the destination and the work texture.
    IGPUTexture* pGPUVelocity = velocity.pTexture;
    // The copy never reads the velocity, so this check applies to blurs only. Reading the velocity
    // from the source is allowed.
    if (!bJustCopy &&
        (pGPUVelocity == pDstTex->GetGPUTexture() || (pWorkTex && pGPUVelocity == pWorkTex->GetGPUTexture())))
        return E_INVALIDARG;

    CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    // The copy still applies the colour.
    if (bJustCopy)
        return Resample(pSrcTex, pDstTex, FXFMT_RGB_RGB, *pvColor, 0, false, false, 0.0f, 0.0f, 1, 0.0f, 1.0f,
                        VECTORT4<float>(0.0f), nullptr);

    // A velocity texture of the frame's size is point-sampled (filter and mode 9); a smaller one
    // is filtered linearly so that its values blend across pixels.
    const bool bVelocityFullSize = velocity.uiWidth == pSrcTex->GetWidth() && velocity.uiHeight == pSrcTex->GetHeight();
    // Sampler 0 reads the image and sampler 1 reads the velocity, both with mirror addressing.
    if (bSetSamplerStates) SetDefaultSamplerStates(2, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR);
    m_pGPUDevice->SetSamplerFilter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    m_pGPUDevice->SetSamplerAddress(0, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    const DWORD dwVelocityFilter = bVelocityFullSize ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    m_pGPUDevice->SetSamplerFilter(1, dwVelocityFilter, dwVelocityFilter, D3DTEXF_NONE);
    m_pGPUDevice->SetSamplerAddress(1, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    IGPUTexture* apTextures[3];
    const int nTextures = chain.GetTextures(apTextures);
    for (int i = 0; i < nTextures; ++i) apTextures[i]->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(8));
    pGPUVelocity->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(bVelocityFullSize ? 9 : 8));

    // With -2 the store is chosen from the texture: float textures hold signed velocities (0) and
    // others hold offset ones (1).
    if (eVelocityStore == -2) eVelocityStore = velocity.bFloat ? 0 : 1;
    const bool bSigned = eVelocityStore == 0;
    float fTangentX = 1.0f, fTangentY = 1.0f;
    GPUMath_GetProjectionInvScale(pmtxCurrentProjection, &fTangentX, &fTangentY);
    const float a = fTangentX / fTangentY;

    if (bMakeCameraVelocity) {
        CRenderTexture* pVelocityTexture = velocity.pTarget;
        // A velocity made here is not clamped in the blur.
        bClamp = false;
        const EMULTISAMPLEBUFFERMODE eSavedMode = pVelocityTexture->GetMultisampleBufferMode();
        // Rendered single-sampled; the previous mode is restored below on both paths.
        pVelocityTexture->SetMultisampleBufferMode(EMSBM_FORCESINGLESAMPLEBUFFER);
        MATRIXT44<float> mtxCurrentInvProjection, mtxPreviousView, mtxVelocityTransform;
        GPUMath_MatrixInverse(&mtxCurrentInvProjection, pmtxCurrentProjection);
        // The camera keeps its translation here, so made velocities include camera movement, which
        // the rotation blur leaves out.
        const MATRIXT44<float> mtxCurrentInvTransform = mtxCurrentInvProjection * mtxCurrentCamera;
        GPUMath_MatrixInverse(&mtxPreviousView, &mtxPreviousCamera);
        const MATRIXT44<float> mtxPreviousTransform = mtxPreviousView * *pmtxPreviousProjection;
        const MATRIXT44<float> mtxToPreviousTransform = mtxCurrentInvTransform * mtxPreviousTransform;
        // The inverse of current clip to world to previous clip, uploaded as the shader's only
        // transform.
        GPUMath_MatrixInverse(&mtxVelocityTransform, &mtxToPreviousTransform);
        // Velocities are made normalised by fMaxBlur; the blur scales them back by the same value.
        vVelocityScale = VECTORT2<float>(fMaxBlur, fMaxBlur);
        // For example, aspect 1.78 and fMaxBlur 0.05 give (17.8, -10); y is negated.
        const VECTORT2<float> vNormalizeScale(0.5f * a / vVelocityScale.x, -0.5f / vVelocityScale.y);
        const VECTORT2<float> vStoreFactor = bSigned ? VECTORT2<float>(1.0f, 0.0f) : VECTORT2<float>(0.5f, 0.5f);
        HRESULT hrVelocity = pVelocityTexture->SetRenderTarget(0, 0, true, 0, 0);
        if (_SUCCEEDED(hrVelocity)) {
            // Over the velocity texture's own size: a smaller one holds the whole frame at its resolution.
            hrVelocity = DrawRectGPU_MotionBlurMakeCameraVelocity(
                0.0f, 0.0f, static_cast<float>(pVelocityTexture->GetWidth()),
                static_cast<float>(pVelocityTexture->GetHeight()), 0.0f, 0.0f, uRight, vBottom, &startCamera,
                &mtxVelocityTransform, &vNormalizeScale, &vStoreFactor, eDepthChannel, pvDepthDecode, pvFalloffFactor,
                pDepthTexture->GetGPUTexture(), 0);
            // Resolves the rendered velocity before the blur reads it.
            CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_ALL | ERRTIDF_DS, 0);
        }
        pVelocityTexture->SetMultisampleBufferMode(eSavedMode);
        if (_FAILED(hrVelocity)) {
            // Samplers are restored before an early failure as well.
            FinishMotionBlurSamplers(chain, pGPUVelocity, 2);
            return hrVelocity;
        }
    }

    const VECTORT2<float> vStoreDecode = bSigned ? VECTORT2<float>(1.0f, 0.0f) : VECTORT2<float>(2.0f, -1.0f);
    const float fVelocityBlurRatio = fTimeInterval;
    // The velocity is scaled by the time interval, so the blur length follows it linearly.
    const VECTORT2<float> vVelocitVectorScale = vVelocityScale * fVelocityBlurRatio;
    // Scales in x and y, offsets in z and w. For example, unsigned storage with scale 0.05 and an
    // interval of 1 gives (0.1, 0.1, -0.05, -0.05).
    const VECTORT4<float> vVelocityToVector(
        vStoreDecode.x * vVelocitVectorScale.x, vStoreDecode.x * vVelocitVectorScale.y,
        vStoreDecode.y * vVelocitVectorScale.x, vStoreDecode.y * vVelocitVectorScale.y);
    // Divides u by the aspect ratio, undoing the aspect factor applied to x in the made velocity.
    const VECTORT2<float> vTexCoord(uRight / a, vBottom);
    const HRESULT hrBlur =
        chain.Run(nBaseSamples, nFinalSamples, *pvColor, fFirstTimeInterval,
                  [&](int, CRenderTexture* pSrc, int nSamples, const VECTORT4<float>& vWeight, float fStep) {
                      // Odd counts keep the centre sample on the pixel itself.
                      PFX_ASSERT(nSamples % 2);
                      VECTORT4<float> avWeights[maxSamples];
                      for (int s = 0; s < nSamples; ++s) avWeights[s] = vWeight;
                      // The offset scale grows with each pass's step, so later passes reach
                      // farther along the velocity.
                      const VECTORT2<float> vVectorToTexCoordOffsetScale = vTexCoord * fStep;
                      // Clamping is passed as fMaxBlur only when enabled; 0 selects the technique
                      // without clamping.
                      return DrawRectGPU_MotionBlurVelocity(0.0f, 0.0f, W, H, 0.0f, 0.0f, uRight, vBottom, nSamples,
                                                            &vVelocityToVector, &vVectorToTexCoordOffsetScale, 2.0f / H,
                                                            bClamp ? fMaxBlur : 0.0f, fVelocityShaderParameter, bSigned,
                                                            avWeights, pSrc->GetGPUTexture(), pGPUVelocity, eFormat, 0);
                  });
    FinishMotionBlurSamplers(chain, pGPUVelocity, 2);
    return hrBlur;
}

HRESULT CTextureUtil::DrawRectGPU_MotionBlurMakeCameraVelocity(
    float x, float y, float w, float h, float uLeft, float vTop, float uRight, float vBottom,
    const GPUCAMERASTATE* pCameraState, const MATRIXT44<float>* pmtxVelocityTransform,
    const VECTORT2<float>* pvNormalizeScale, const VECTORT2<float>* pvStoreFactor, int eSrc,
    const VECTORT2<float>* pvDepthDecode, const VECTORT2<float>* pvDepthToFalloffFactor, IGPUTexture* pDepthTexture,
    uint32_t uiFlags)
{
    if (!pCameraState || !pmtxVelocityTransform || !pvNormalizeScale || !pvStoreFactor || !pvDepthDecode ||
        eSrc < FXSRC_R || eSrc > FXSRC_A)
        return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // As in the rotation blur, falloff depends on a non-zero x.
    const bool bFalloff = pvDepthToFalloffFactor && pvDepthToFalloffFactor->x != 0.0f;
    const FXHANDLE hTech = GetHandle_tech_MotionBlurMakeCameraVelocity(bFalloff, eSrc);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    pEffect->SetTechnique(hTech);
    const float n = pCameraState->m_fFrustumNear, f = pCameraState->m_fFrustumFar;
    // Near, far, their product and their difference, for the shader's use of the depth.
    const VECTORT4<float> vPerspectiveFactor(n, f, f * n, f - n);
    pEffect->SetValue(hfx.fParam_PerspectiveFactor, &vPerspectiveFactor);
    pEffect->SetMatrixArray(hfx.am44_TransformMatrix, pmtxVelocityTransform, 1);
    // Two vectors in afRGBA_Modulate: the normalise scale and store factor, then the depth decode
    // and, with falloff, the adjusted factors.
    s_avScratchOffsets[0] =
        VECTORT4<float>(pvNormalizeScale->x, pvNormalizeScale->y, pvStoreFactor->x, pvStoreFactor->y);
    s_avScratchOffsets[1] = VECTORT4<float>(pvDepthDecode->x, pvDepthDecode->y, 0.0f, 0.0f);
    if (bFalloff) {
        s_avScratchOffsets[1].z = pvDepthToFalloffFactor->x / (1.0f - 1.0f / 256.0f);
        s_avScratchOffsets[1].w = pvDepthToFalloffFactor->y - 1.0f / 256.0f;
    }
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, s_avScratchOffsets, 2);
    if (pDepthTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pDepthTexture);
    const float afRect0[4] = {uLeft, vTop, uRight, vBottom};
    const float afRect1[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    // Texture coordinate set 0 covers the source rectangle; set 1 covers the matching clip
    // rectangle.
    return DrawScreenQuadT2(x, y, w, h, afRect0, afRect1, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_MotionBlurVelocity(
    float x, float y, float w, float h, float uLeft, float vTop, float uRight, float vBottom, int nSamples,
    const VECTORT4<float>* pvVelocityToVector, const VECTORT2<float>* pvVectorToTexCoordOffsetScale, float fPixelSize,
    float fClamp, float fVelocityShaderParameter, bool bSigned, const VECTORT4<float>* avColorWeight,
    IGPUTexture* pTexture, IGPUTexture* pVelocityTexture, int eFormat, uint32_t uiFlags)
{
    // As in the rotation draw: zero fails quietly and other counts outside the range are asserted.
    if (nSamples == 0) return E_NOTIMPL;
    if (nSamples < 0 || nSamples > maxSamples) {
        PFX_ASSERT(nSamples >= 0 && nSamples <= maxSamples);
        return E_NOTIMPL;
    }
    PFX_ASSERT(nSamples % 2);
    if (!pvVelocityToVector || !pvVectorToTexCoordOffsetScale) return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // Clamping is chosen by fClamp > 0, the direction and depth variant is always used, and the
    // storage is chosen by bSigned.
    const FXHANDLE hTech = GetHandle_tech_MotionBlurVelocity(nSamples, bSigned, fClamp > 0.0f, true, true, eFormat);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    pEffect->SetTechnique(hTech);
    UploadSampleWeights(nSamples, avColorWeight);
    const VECTORT4<float>& v = *pvVelocityToVector;
    const VECTORT2<float>& k = *pvVectorToTexCoordOffsetScale;
    VECTORT4<float>* pOffsets = s_avScratchOffsets;
    pOffsets[0] = v;
    // Combines the velocity decode with the texture-coordinate scale per axis, so the shader can
    // go from a stored value to a texture offset in one step.
    GPUMath_ScaleOffsetTransform(&pOffsets[1].x, &pOffsets[1].z, v.x, v.z, k.x, 0.0f);
    GPUMath_ScaleOffsetTransform(&pOffsets[1].y, &pOffsets[1].w, v.y, v.w, k.y, 0.0f);
    // The texture scale, the size of one pixel in clip units (2/H), and the clamp.
    pOffsets[2] = VECTORT4<float>(k.x, k.y, fPixelSize, fClamp);
    pOffsets[3] = VECTORT4<float>(fVelocityShaderParameter, 0.0f, 0.0f, 0.0f);
    // Maps uLeft..uRight and vTop..vBottom back to -1..1, the reverse of the rotation draw's fit,
    // and without the y flip.
    GPUMath_LinearFit(uLeft, uRight, -1.0f, 1.0f, &pOffsets[4].x, &pOffsets[4].z);
    GPUMath_LinearFit(vTop, vBottom, -1.0f, 1.0f, &pOffsets[4].y, &pOffsets[4].w);
    pEffect->SetVectorArray(hfx.afRGBA_Offset, pOffsets, 5);
    if (pTexture) pEffect->SetTexture(hfx.tex2D_Texture0, pTexture);
    if (pVelocityTexture) pEffect->SetTexture(hfx.tex2D_Texture1, pVelocityTexture);
    return DrawScreenQuadT1(x, y, w, h, uLeft, vTop, uRight, vBottom, uiFlags);
}

} // namespace PPFX
