// CRenderGlare::TonemapToSurface: scene and glare through the HDR tone-map pass into a rectangle of a
// destination surface (render target, viewport, gamma and hardware sRGB conversion, automatic dither,
// texture rectangles, simulated vignette, point sampling where texels map one to one, blend mode); without a
// tone map, a copy of the scene with one tap or a four-tap box.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

#include <cfloat>
#include <cmath>

#include <ppfx/PfxPostEffectTypes.h>

namespace PPFX {

HRESULT CRenderGlare::TonemapToSurface(IGPUSurface* pDstSurface, bool bSetRenderTarget, int iWidth, int iHeight,
                                       int iLeft, int iTop, CRenderTexture* pScene, float fGlareScale,
                                       bool bGammaCorrection, float fGamma, int eTonemap, float fMaxMappingLuminance,
                                       float fMappingFactor, float fDitherAmount,
                                       const MATRIXT44<float>* pmtxColorTransform,
                                       const MATRIXT44<float>* pmtxPreColorTransform, float fExposure,
                                       const VECTORT4<float>* pvAlphaWeights, const float* pfTexCoordWindow,
                                       int eBlendMode, int eResampleFilter, float fResampleRadius)
{
    PFX_TRACE(2, "==== CRenderGlare::TonemapToSurface() ====\n");
    // Refused before any state changes: nothing to read.
    if (!pScene || !pScene->GetGPUTexture() || !pvAlphaWeights) return E_INVALIDARG;
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pDevice) return E_FAIL;
    // Takes a reference to the shared texture utility. Every path past this line reaches the
    // Release at the end, so any new early return below must release it too.
    CTextureUtil* pTexUtil = CSingleTextureUtil::AddRef();
    if (!pTexUtil) return E_FAIL;
    // Linear filtering with clamp addressing is the default here; point sampling is asked for per
    // draw through the two flags computed further down.
    pTexUtil->SetDefaultSamplerStates(2, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);

    // Gamma: 0 means 2.2, or the device's sRGB conversion where the destination offers it.
    float gamma = bGammaCorrection ? fGamma : 1.0f;
    // Example: bGammaCorrection true, fGamma 0 and a destination with the capability bit set turn
    // on sRGB writes. Gamma becomes 2.2, then 2.2 × 0.45454544 ≈ 1.0, so the shader leaves colour
    // almost linear and the hardware does the conversion.
    const bool bSRGBWrite = gamma == 0.0f && pDstSurface && pDstSurface->GetFormatCapability() & 0x40000u;
    if (gamma == 0.0f) gamma = 2.2f;
    if (bSRGBWrite) gamma *= 0.45454544f;
    if (!bGammaCorrection) gamma = 1.0f;
    // The mode is set on every call, so a mode left on by an earlier pass is cleared when this
    // pass does not want it.
    pDevice->SetSRGBWriteMode(bSRGBWrite ? 1 : 0);

    // Any depth-stencil surface is unbound before the destination becomes target 0. With a null
    // destination this only asserts, and the current target stays bound.
    if (bSetRenderTarget) {
        pDevice->SetDepthStencilSurface(nullptr);
        if (!pDstSurface) PFX_ASSERT(pDstSurface);
        else pDevice->SetRenderTarget(0, pDstSurface, 0);
    }

    // The automatic dither amount by the destination's format; without a destination none.
    if (fDitherAmount == -FLT_MAX) {
        fDitherAmount = 0.0f;
        if (pDstSurface) {
            const EGPU_FORMAT eFormat = pDstSurface->RefPixelDesc().m_eFormat;
            if (GPUFMT_Is10BitFormat(eFormat)) fDitherAmount = 0.0009775171f;
            else if (GPUFMT_Is8BitFormat(eFormat)) fDitherAmount = 0.003921569f;
            else if (GPUFMT_Is5BitFormat(eFormat)) fDitherAmount = 0.032258064f;
        }
    }

    // A width or height of 0 means the destination's full size. Without a destination it stays 0.
    if (pDstSurface) {
        if (iWidth == 0) iWidth = static_cast<int>(pDstSurface->RefPixelDesc().m_uiWidth);
        if (iHeight == 0) iHeight = static_cast<int>(pDstSurface->RefPixelDesc().m_uiHeight);
    }
    float x = static_cast<float>(iLeft), y = static_cast<float>(iTop);
    const float w = static_cast<float>(iWidth), h = static_cast<float>(iHeight);

    // The viewport covers the part of the rectangle inside the current one; the quad keeps its size.
    GPUVIEWPORT V;
    pDevice->GetViewport(&V);
    // Example: current viewport 1280x720 and a rectangle at left -100 that is 400 wide. The clamp
    // gives l 0 and r 300, so the viewport is 300 wide, and x becomes -100 relative to it. The
    // quad is clipped instead of squeezed, so texture mapping is unchanged. Flipped rectangles are
    // ordered first.
    float l = x, t = y, r = x + w, b = y + h;
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    const float fVW = static_cast<float>(V.Width), fVH = static_cast<float>(V.Height);
    l = std::min(std::max(l, 0.0f), fVW);
    r = std::min(std::max(r, 0.0f), fVW);
    t = std::min(std::max(t, 0.0f), fVH);
    b = std::min(std::max(b, 0.0f), fVH);
    GPUVIEWPORT viewport;
    viewport.X = static_cast<uint32_t>(l);
    viewport.Y = static_cast<uint32_t>(t);
    viewport.Width = static_cast<uint32_t>(r - l);
    viewport.Height = static_cast<uint32_t>(b - t);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    pDevice->SetViewport(&viewport);
    x -= static_cast<float>(viewport.X);
    y -= static_cast<float>(viewport.Y);

    // Glare is used only when fGlareScale × m_fIntensityScale is positive. Otherwise the utility's
    // zero texture is bound in its place, with an empty texture rectangle.
    CRenderTexture* pGlare = fGlareScale * m_fIntensityScale > 0.0f ? GetGlareResultEffectiveTexture() : nullptr;
    IGPUTexture* pGlareTexture = pGlare ? pGlare->GetGPUTexture() : pTexUtil->GetZeroTexture();

    // The three rectangles are the scene, the glare and the vignette. Right and bottom are the
    // texture coordinates of each texture's full pixel size.
    VECTORT4<float> avTexLTRB[3];
    avTexLTRB[0] = VECTORT4<float>(0.0f, 0.0f, pScene->GetTexCoordU(static_cast<float>(pScene->GetWidth())),
                                   pScene->GetTexCoordV(static_cast<float>(pScene->GetHeight())));
    avTexLTRB[1] = pGlare ? VECTORT4<float>(0.0f, 0.0f, pGlare->GetTexCoordU(static_cast<float>(pGlare->GetWidth())),
                                            pGlare->GetTexCoordV(static_cast<float>(pGlare->GetHeight())))
                          : VECTORT4<float>(0.0f);
    avTexLTRB[2] = GetVignetteRect();

    float afSim[4] = {m_bVignetteSimulate ? m_fTanHalfFov : 0.0f, m_afVignetteOptics[0], m_afVignetteOptics[1],
                      m_afVignetteOptics[2]};
    // When simulating and the fourth value is not negative, it is raised to at least one pixel
    // row. Example: h 720 gives at least 1/720 ≈ 0.00139.
    if (m_bVignetteSimulate && afSim[3] >= 0.0f) afSim[3] = std::max(afSim[3], 1.0f / h);

    // Point sampling applies where output pixels map one to one onto texels, for example a
    // 1920x1080 rectangle from a 1920x1080 scene.
    bool bPointSample = w == static_cast<float>(pScene->GetWidth()) && h == static_cast<float>(pScene->GetHeight());
    bool bGlarePointSample = pGlare
        ? w == static_cast<float>(pGlare->GetWidth()) && h == static_cast<float>(pGlare->GetHeight())
        : (w == 0.0f && h == 0.0f);
    // Window entries [0] and [1] scale the size and [2] and [3] offset the origin, as fractions of
    // each rectangle. Example: rect (0,0,1,1) and window {0.5,0.5,0.25,0.25} give
    // (0.25,0.25,0.75,0.75). A window always turns off point sampling.
    if (pfTexCoordWindow) {
        bPointSample = bGlarePointSample = false;
        for (VECTORT4<float>& rect : avTexLTRB) {
            const float dw = rect.z - rect.x, dh = rect.w - rect.y;
            const float l2 = rect.x + dw * pfTexCoordWindow[2], t2 = rect.y + dh * pfTexCoordWindow[3];
            rect = VECTORT4<float>(l2, t2, l2 + dw * pfTexCoordWindow[0], t2 + dh * pfTexCoordWindow[1]);
        }
    }

    // An out-of-range mode only asserts; it is still handed to the device.
    if (eBlendMode != EGPURSF_BLEND_NONE) {
        const bool bValid = eBlendMode > EGPURSF_BLEND_NONE && eBlendMode < EGPURSF_BLEND_NUM;
        if (!bValid) PFX_ASSERT(eBlendMode > EGPURSF_BLEND_NONE && eBlendMode < EGPURSF_BLEND_NUM);
        pDevice->SetBlendMode(eBlendMode);
        if (!bValid) PFX_ASSERT(false);
    } else {
        pDevice->SetBlendMode(EGPURSF_BLEND_NONE);
    }
    if (pGlareTexture == pTexUtil->GetZeroTexture()) bGlarePointSample = true;
    // A negative exposure falls back to m_fLuminance.
    const float e = fExposure < 0.0f ? m_fLuminance : fExposure;

    HRESULT hr;
    IGPUTexture* pSceneTexture = pScene->GetGPUTexture();
    // eTonemap -1 means no tone map: the scene is copied, either through a four-tap box or with
    // one tap.
    if (eTonemap != -1) {
        hr = pTexUtil->DrawRectGPU_TonemapHDR(
            x, y, w, h, avTexLTRB, e, fGlareScale, pSceneTexture, pGlareTexture, gamma, eTonemap, fMaxMappingLuminance,
            fMappingFactor, fDitherAmount, pmtxColorTransform, pmtxPreColorTransform, afSim[0], afSim[1], afSim[2],
            afSim[3], m_eFrameOutputFormat, pvAlphaWeights, bPointSample, bGlarePointSample, 0);
    } else if (eResampleFilter >= PFXRSF_CONVOLUTION) {
        if (eResampleFilter != PFXRSF_CONVOLUTION) PFX_ASSERT(eResampleFilter == PFXRSF_CONVOLUTION);
        // The radius is clamped to at most 1, then halved. Example: radius 2, a scene 1024 wide
        // and a texture right of 1 give du = 0.5/1024, so the taps sit half a texel either side.
        // The four weights of 0.25 average them.
        const float rr = std::min(std::fabs(fResampleRadius), 1.0f) * 0.5f;
        const float du = rr * avTexLTRB[0].z / static_cast<float>(pScene->GetWidth());
        const float dv = rr * avTexLTRB[0].w / static_cast<float>(pScene->GetHeight());
        const VECTORT4<float> avOffset[4] = {VECTORT4<float>(-du, -dv, 0.0f, 0.0f),
                                             VECTORT4<float>(du, -dv, 0.0f, 0.0f), VECTORT4<float>(-du, dv, 0.0f, 0.0f),
                                             VECTORT4<float>(du, dv, 0.0f, 0.0f)};
        const VECTORT4<float> avWeight[4] = {VECTORT4<float>(0.25f), VECTORT4<float>(0.25f), VECTORT4<float>(0.25f),
                                             VECTORT4<float>(0.25f)};
        hr = pTexUtil->DrawRectGPU_MadT1_Sn(x, y, w, h, avTexLTRB[0].x, avTexLTRB[0].y, avTexLTRB[0].z, avTexLTRB[0].w,
                                            4, avOffset, avWeight, pSceneTexture, 0, 0);
    } else {
        hr = pTexUtil->DrawRectGPU_MadT1(x, y, w, h, avTexLTRB[0].x, avTexLTRB[0].y, avTexLTRB[0].z, avTexLTRB[0].w,
                                         VECTORT4<float>(1.0f), pSceneTexture, 0, 0);
    }

    // Blend and sRGB state are restored and the utility is released before a failure is returned,
    // so both outcomes leave the device state the same.
    if (eBlendMode != EGPURSF_BLEND_NONE) pDevice->SetBlendMode(EGPURSF_BLEND_NONE);
    if (bSRGBWrite) pDevice->SetSRGBWriteMode(0);
    CSingleTextureUtil::Release();
    if (_FAILED(hr)) {
        PFX_TRACE(2, "==== CRenderGlare::TonemapToSurface() failed. ====\n");
        return hr;
    }
    PFX_TRACE(2, "==== CRenderGlare::TonemapToSurface() succeeded. ====\n");
    return S_OK;
}

} // namespace PPFX
