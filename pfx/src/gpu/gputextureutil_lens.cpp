// CTextureUtil: the lens distortion pass, its fit of the lens to the camera's field of view, and the mapping
// of single points through the lens.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUMathVector.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"
#include "gpu/gputextureutil_motion.h"

#include <ppfx/PfxPostEffectTypes.h>

#include <initializer_list>

namespace PPFX {

namespace {

// The upper bound, exclusive, for both the field of view accepted by IsDrawableLens and the border
// value in CalculateLensDistortionFit.
constexpr float kPi = 3.14159265f;

// The lens arguments a pass can draw with: a field of view inside (0, pi), a known base, a positive zoom and
// finite values elsewhere.
bool IsDrawableLens(float fEffectiveFov, float fAspect, float fPower, float fBorder, float fPincushionLimitFov,
                    float fBarrelLimitFov, float fPincushionFovScale, float fEdgeRatioY, float fVignettePower,
                    int eFovBase, float fDistortionScale)
{
    // The aspect is only required to be finite here. DrawRectGPU_LensDistortion replaces a
    // non-positive aspect with W/H, while DrawRectGPU_LensDistortionRect rejects it.
    for (float f : {fEffectiveFov, fAspect, fPower, fBorder, fPincushionLimitFov, fBarrelLimitFov, fPincushionFovScale,
                    fEdgeRatioY, fVignettePower, fDistortionScale})
        if (!IsFiniteValue(f)) return false;
    return fEffectiveFov > 0.0f && fEffectiveFov < kPi && fDistortionScale > 0.0f && eFovBase >= PFXDISTFOV_VERTICAL &&
        eFovBase <= PFXDISTFOV_DIAGONAL;
}

} // namespace

// Index 1 selects the filtered technique; both draw paths here ask for it.
FXHANDLE CTextureUtil::GetHandle_tech_LensDistortion(bool bFiltered) const
{
    return m_shaderSet.hfx.tech_LensDistortion[bFiltered ? 1 : 0];
}

HRESULT CTextureUtil::CalculateLensDistortionFit(float fEffectiveFov, float fAspect, float fPower,
                                                 float fBarrelPincushionBorderFov, float fPincushionLimitFov,
                                                 float fBarrelLimitFov, float fPincushionFovScale, int eFovBase,
                                                 float fDistortionScale, float* pfFov, float* pfAspectX,
                                                 float* pfAspectY, float* pfPower)
{
    // A border outside (0, pi) skips the blend below, leaving the field of view and the power
    // unchanged.
    float fFov = fEffectiveFov, k = fPower;
    const float B = fBarrelPincushionBorderFov;
    if (B > 0.0f && B < kPi) {
        // On the barrel side, k grows with the cube root of the distance toward the barrel limit.
        // Example: power 1, border 1, limit 2 and a field of view of 1.125 give 0.125^(1/3) = 0.5,
        // so k = 0.5. At or past the limit, k is the full power.
        if (fFov >= B) {
            if (fBarrelLimitFov > fFov) k = fPower * Pow((fFov - B) / (fBarrelLimitFov - B), 1.0f / 3.0f);
            else k = fPower;
        } else {
            // On the pincushion side, k runs linearly from 0 at the border to -fPower at the
            // pincushion limit. Example: border 1, limit 0.5 and a field of view of 0.75 give
            // -0.25/0.5, so k = -0.5.
            if (fFov > fPincushionLimitFov) k = fPower * (fFov - B) / (B - fPincushionLimitFov);
            else k = -fPower;
            // Following the same example, t = 1 - 0.25/1 = 0.75. The field of view then becomes
            // atan(cbrt(tan(fPincushionFovScale × 0.75))).
            const float t = Clamp(1.0f - (fFov - fPincushionLimitFov) / B, 0.0f, 1.0f);
            fFov = ATan(Pow(Tan(fPincushionFovScale * t), 1.0f / 3.0f));
        }
    }
    // The diagonal length of a frame of unit height.
    const float s = Sqrt(fAspect * fAspect + 1.0f);
    const float h = Tan(fFov / 2.0f);
    float fField = 0.0f, fAspectX = 0.0f, fAspectY = 0.0f;
    switch (eFovBase) {
    // The field of view is taken as vertical and widened into the chosen base. Example: 90 degrees
    // with aspect 2 on a horizontal base gives h = 1, a field of 2·atan(2) ≈ 126.9 degrees and
    // aspects (1, 0.5).
    case PFXDISTFOV_VERTICAL:
        fField = fFov;
        fAspectX = fAspect;
        fAspectY = 1.0f;
        break;
    case PFXDISTFOV_HORIZONTAL:
        fField = 2.0f * ATan(h * fAspect);
        fAspectX = 1.0f;
        fAspectY = 1.0f / fAspect;
        break;
    case PFXDISTFOV_DIAGONAL:
        fField = 2.0f * ATan(h * s);
        fAspectY = 1.0f / s;
        fAspectX = fAspect / s;
        break;
    // An unknown base only asserts, leaving the field and both aspects at 0.
    default:
        PFX_ASSERT(eFovBase == PFXDISTFOV_VERTICAL || eFovBase == PFXDISTFOV_HORIZONTAL ||
                   eFovBase == PFXDISTFOV_DIAGONAL);
        break;
    }
    // The distortion scale must be non-zero. The draw paths require it to be positive through
    // IsDrawableLens.
    fAspectX /= fDistortionScale;
    fAspectY /= fDistortionScale;
    // The field is widened by the scale in tangent space; a scale of 1 leaves it unchanged.
    if (pfFov) *pfFov = 2.0f * ATan(Tan(fField / 2.0f) * fDistortionScale);
    if (pfAspectX) *pfAspectX = fAspectX;
    if (pfAspectY) *pfAspectY = fAspectY;
    if (pfPower) *pfPower = k;
    // Always succeeds, and any output pointer may be null.
    return S_OK;
}

VECTORT2<float> CTextureUtil::CalculateLensDistortionParameters(bool bScreenToSource, const VECTORT2<float>& vPosition,
                                                                float fEffectiveFov, float fAspect, float fPower,
                                                                float fBarrelPincushionBorderFov,
                                                                float fPincushionLimitFov, float fBarrelLimitFov,
                                                                float fPincushionFovScale, int eFovBase,
                                                                float fDistortionScale)
{
    float fFov = 0.0f, fAspectX = 0.0f, fAspectY = 0.0f, k = 0.0f;
    CalculateLensDistortionFit(fEffectiveFov, fAspect, fPower, fBarrelPincushionBorderFov, fPincushionLimitFov,
                               fBarrelLimitFov, fPincushionFovScale, eFovBase, fDistortionScale, &fFov, &fAspectX,
                               &fAspectY, &k);
    // Maps normalised lens coordinates n to texture coordinates as n / (2 · aspect) + 0.5, so n
    // spans ±aspect on each axis.
    const VECTORT4<float> vScaleOffsetNormToTexCoord(1.0f / (2.0f * fAspectX), 1.0f / (2.0f * fAspectY), 0.5f, 0.5f);
    // The inverse of that mapping. Example: with aspectX = 1.5, a position x of 1 gives p.x = 1.5.
    const VECTORT2<float> p((vPosition.x - vScaleOffsetNormToTexCoord.z) / vScaleOffsetNormToTexCoord.x,
                            (vPosition.y - vScaleOffsetNormToTexCoord.w) / vScaleOffsetNormToTexCoord.y);
    const float r = Length(p);
    // The centre, or a NaN radius, maps straight to the centre and avoids the division by r below.
    if (!(r > 0.0f)) return VECTORT2<float>(0.5f, 0.5f);
    const float fHalfTan = Tan(fFov / 2.0f);
    float fFactor;
    if (bScreenToSource) {
        // The angle is capped just under 90 degrees so that the tangent stays finite for points
        // far from the centre.
        const float a = Min(r * fFov / 2.0f, GPUMath_DegreeToRadian(89.9999f));
        fFactor = Pow(Tan(a) / fHalfTan / r, k);
    } else {
        // The opposite direction uses atan where the screen-to-source direction uses tan; the
        // factor is still raised to the power k.
        fFactor = Pow(ATan(r * fHalfTan) * (2.0f / fFov) / r, k);
    }
    // Scales and offsets the result back into texture coordinates with the same vector used at the
    // start.
    return VECTORT2<float>(p.x * fFactor * vScaleOffsetNormToTexCoord.x + vScaleOffsetNormToTexCoord.z,
                           p.y * fFactor * vScaleOffsetNormToTexCoord.y + vScaleOffsetNormToTexCoord.w);
}

HRESULT CTextureUtil::DrawRectGPU_LensDistortion(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fEffectiveFov,
                                                 float fAspect, float fPower, float fBarrelPincushionBorderFov,
                                                 float fPincushionLimitFov, float fBarrelLimitFov,
                                                 float fPincushionFovScale, float fEdgeRatioY,
                                                 float fParam_VignettePower, int eFovBase, float fDistortionScale,
                                                 int eFormat, uint32_t uiFlags)
{
    // Other formats only assert; they are not rejected.
    PFX_ASSERT(eFormat == FXFMT_RGB_RGB);
    // Drawing in place is rejected, as are lens values that IsDrawableLens refuses, and both give
    // E_INVALIDARG before the device is even checked.
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources() || pSrcTex == pDstTex ||
        !IsDrawableLens(fEffectiveFov, fAspect, fPower, fBarrelPincushionBorderFov, fPincushionLimitFov,
                        fBarrelLimitFov, fPincushionFovScale, fEdgeRatioY, fParam_VignettePower, eFovBase,
                        fDistortionScale))
        return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    const FXHANDLE hTech = GetHandle_tech_LensDistortion(true);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    const float W = static_cast<float>(pSrcTex->GetWidth());
    const float H = static_cast<float>(pSrcTex->GetHeight());
    const float umax = pSrcTex->GetTexCoordU(W), vmax = pSrcTex->GetTexCoordV(H);
    const float fDstWidth = static_cast<float>(pDstTex->GetWidth());
    const float fDstHeight = static_cast<float>(pDstTex->GetHeight());
    // The result of unbinding the depth-stencil surface is ignored; only the render-target result
    // is checked.
    CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
    const HRESULT hr = pDstTex->SetRenderTarget(0, 0, true, 0, 0);
    if (_FAILED(hr)) return hr;
    // Example: a 1920x1080 source gives an aspect of about 1.778.
    if (fAspect <= 0.0f) fAspect = W / H;
    const HRESULT hrDraw = DrawRectGPU_LensDistortionRect(
        0.0f, 0.0f, fDstWidth, fDstHeight, 0.0f, 0.0f, umax, vmax, fEffectiveFov, fAspect, fPower,
        fBarrelPincushionBorderFov, fPincushionLimitFov, fBarrelLimitFov, fPincushionFovScale, fEdgeRatioY,
        fParam_VignettePower, eFovBase, fDistortionScale, pSrcTex->GetGPUTexture(), eFormat, uiFlags);
    return _FAILED(hrDraw) ? hrDraw : S_OK;
}

HRESULT CTextureUtil::DrawRectGPU_LensDistortionRect(float x, float y, float w, float h, float umin, float vmin,
                                                     float umax, float vmax, float fEffectiveFov, float fAspect,
                                                     float fPower, float fBarrelPincushionBorderFov,
                                                     float fPincushionLimitFov, float fBarrelLimitFov,
                                                     float fPincushionFovScale, float fEdgeRatioY,
                                                     float fParam_VignettePower, int eFovBase, float fDistortionScale,
                                                     IGPUTexture* pTexture, int eFormat, uint32_t uiFlags)
{
    PFX_ASSERT(eFormat == FXFMT_RGB_RGB);
    // Unlike the caller above, this method requires a positive aspect.
    if (!pTexture || !(fAspect > 0.0f) ||
        !IsDrawableLens(fEffectiveFov, fAspect, fPower, fBarrelPincushionBorderFov, fPincushionLimitFov,
                        fBarrelLimitFov, fPincushionFovScale, fEdgeRatioY, fParam_VignettePower, eFovBase,
                        fDistortionScale))
        return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    const FXHANDLE hTech = GetHandle_tech_LensDistortion(true);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    float fFov = 0.0f, fAspectX = 0.0f, fAspectY = 0.0f, k = 0.0f;
    CalculateLensDistortionFit(fEffectiveFov, fAspect, fPower, fBarrelPincushionBorderFov, fPincushionLimitFov,
                               fBarrelLimitFov, fPincushionFovScale, eFovBase, fDistortionScale, &fFov, &fAspectX,
                               &fAspectY, &k);
    // The texture's pixel size, not the render texture's size, is used for the texel terms in
    // e[2].
    const float W = static_cast<float>(pTexture->RefPixelDesc().m_uiWidth);
    const float H = static_cast<float>(pTexture->RefPixelDesc().m_uiHeight);
    // The edge ratio is floored at 0.0001 so that the divisions in e[3] stay finite.
    const float g = Max(fEdgeRatioY, 0.0001f);
    VECTORT4<float>* e = s_avScratchOffsets;
    // Texture coordinates to lens space, the inverse of e[1]. Example: umax = 1 and aspectX = 1.5
    // map coordinate 1 to 1.5 and coordinate 0 to -1.5.
    e[0] = VECTORT4<float>(2.0f * fAspectX / umax, 2.0f * fAspectY / vmax, -fAspectX, -fAspectY);
    // Lens space back to texture coordinates inside the used area, with its centre at umax/2,
    // vmax/2.
    e[1] = VECTORT4<float>(umax / (2.0f * fAspectX), vmax / (2.0f * fAspectY), umax / 2.0f, vmax / 2.0f);
    // Half the fitted field of view and its cotangent, then three eighths of the coordinate span
    // divided by the texture's pixel width and height.
    e[2] =
        VECTORT4<float>(fFov / 2.0f, 1.0f / Tan(fFov / 2.0f), 0.375f * (umax - umin) / W, 0.375f * (vmax - vmin) / H);
    // Example: g = 0.8 gives (g - 1)/g = -0.25 and 1/(aspectX × 0.8).
    e[3] = VECTORT4<float>(1.0f / (fAspectX * g), 1.0f / (fAspectY * g), (g - 1.0f) / g, (g - 1.0f) / g);
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    // The four rows go up in one array, so their order must match the shader's.
    pEffect->SetVectorArray(hfx.afUVWQ_TexCoordScaleOffset, e, 4);
    // The fitted power k and the vignette power.
    const VECTORT4<float> vLensDistortionPower(k, fParam_VignettePower, 0.0f, 0.0f);
    pEffect->SetValue(hfx.vParam_LensDistortion, &vLensDistortionPower);
    pEffect->SetTexture(GetSamplerHandle(0), pTexture);
    // The filter mode is set to linear and not restored after the draw.
    pTexture->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

} // namespace PPFX
