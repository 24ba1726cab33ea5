// CTextureUtil: the screen passes of the depth of field. The blur factor from a depth texture, depth encoded
// into 16 bits and back from a blur factor, the background layer mask with its colour spread and the
// normalised background factor, the front-blur weight, and the three composites of the blurred levels over
// the frame. Technique getters answer 0 for an index outside their table; the passes refuse such arguments
// (E_INVALIDARG) before anything is set, and a missing technique gives E_NOTIMPL without drawing.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUMathKernel.h"
#include "gpu/GPUMathSampling.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

namespace {

// Upper bound of nBack + nFront + 1 in the masked composite, with each count at most 7: 7 + 7 + 1
// = 15.
constexpr int maxCompositeSlots = 15;
// Largest sample count of the background layer mask techniques. It also sizes the offset array in
// DepthOfFieldBackgroundLayerMask.
constexpr int maxMaskSamples = 25;
// The make-colour draw refuses more than 16 samples, although its technique getter accepts up to
// maxMaskSamples.
constexpr int maxMakeColorSamples = 16;

bool IsSpace(int eSpace)
{
    // Only these two spaces pass. Some tables below are indexed by eSpace directly, such as
    // NormalizeBackgroundBlurFactor[eSpace], so both values serve as array indices there.
    return eSpace == DOFFS_DIRECT || eSpace == DOFFS_USNORM;
}
bool IsCast(int eCast)
{
    // Accepts every cast below FXDCT_NUM. Callers turn FXDCT_UNKNOWN away separately before
    // reaching the getters.
    return eCast >= 0 && eCast < FXDCT_NUM;
}

VECTORT4<float> Pair4(const VECTORT2<float>& v)
{
    // Pads a pair to the four components that the effect vector uploads take, with z and w set to
    // zero.
    return VECTORT4<float>(v.x, v.y, 0.0f, 0.0f);
}

// a z + b = 1 - s / d for the depth-buffer value z of a point at distance d (near and far plane distances):
// false when the pair or its inverse would not be finite.
bool DepthFactor(float fNear, float fFar, float fFocusDistance, float* pA, float* pB)
{
    // Worked example with near 1, far 100 and focus 10: a = 99·10/100 = 9.9 and b = 1 − 10 = −9. A
    // point at the focus distance then maps to 0, and one on the far plane (z = 1) maps to 0.9 = 1
    // − 10/100.
    const float a = (fFar - fNear) * fFocusDistance / (fFar * fNear);
    const float b = 1.0f - fFocusDistance / fNear;
    // Equal near and far planes give a = 0, and a zero near plane gives non-finite values. Both
    // are refused because ConvertFactor divides by a.
    if (!std::isfinite(a) || !std::isfinite(b) || a == 0.0f) return false;
    *pA = a;
    *pB = b;
    return true;
}

VECTORT4<float> ConvertFactor(float a, float b)
{
    // Packs the forward pair with its inverse, so that s = a z + b also reads back as z = s/a −
    // b/a. With a = 9.9 and b = −9 this gives (9.9, −9, ≈0.101, ≈0.909).
    return VECTORT4<float>(a, b, 1.0f / a, -b / a);
}

VECTORT4<float> DepthCastScaleOffset(bool bReverseDepth)
{
    // Reversed depth gets the scale −1 and offset 1, which under scale·r + offset turns a stored
    // 0.25 into 0.75. Otherwise the pair is the identity.
    return bReverseDepth ? VECTORT4<float>(-1.0f, 1.0f, 0.0f, 0.0f) : VECTORT4<float>(1.0f, 0.0f, 0.0f, 0.0f);
}

EFX_DEPTHCASTTYPE CastOf(IGPUTexture* pDepthTexture)
{
    // The cast type follows the depth texture's pixel format. Formats the mapping does not know
    // give FXDCT_UNKNOWN, which every caller refuses.
    return FXDCT_GetDepthCastTypeFromDepthFormat(pDepthTexture->RefPixelDesc().m_eFormat);
}

} // namespace

// ---- technique getters ------------------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_CompositeBlurredLevels_Tn(int n, int eSpace, int eFormat) const
{
    // Level counts 1..8 index the tables at n − 1. The space picks between two separate tables
    // instead of indexing one.
    if (n < 1 || n > 8 || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM ? hfx.tech_DepthOfField_CompositeBlurredLevels_USNORM_Tn[n - 1][eFormat]
                                  : hfx.tech_DepthOfField_CompositeBlurredLevels_Tn[n - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn(int n, int eSpace,
                                                                                      int eFormat) const
{
    if (n < 1 || n > 8 || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM ? hfx.tech_DepthOfField_CompositeBlurredLevelsFrontBlur_USNORM_Tn[n - 1][eFormat]
                                  : hfx.tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn[n - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n(int nBack, int nFront, int eSpace,
                                                                                      int eFormat) const
{
    // Unlike the Tn getters, both counts 0..7 index directly with no −1, since zero levels on a
    // side is a valid case.
    if (nBack < 0 || nBack > 7 || nFront < 0 || nFront > 7 || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM
        ? hfx.tech_DepthOfField_CompositeBlurLevelsFrontBlur_USNORM_TSn_n[nBack][nFront][eFormat]
        : hfx.tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n[nBack][nFront][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(int nBack, int nFront, int eSpace,
                                                                                   int eFormat) const
{
    if (nBack < 0 || nBack > 7 || nFront < 0 || nFront > 7 || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM ? hfx.tech_DepthOfField_CompositeMaskedBlurLevels_USNORM_TSn_n[nBack][nFront][eFormat]
                                  : hfx.tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n[nBack][nFront][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_BackgroundLayerMaskT1_Sn(int nSamples, int eSpace, int eFormat) const
{
    // Sample counts run 1..25 and index the table at nSamples − 1. A null handle within range
    // means no technique was built for that count, which
    // DrawRectGPU_DepthOfFieldBackgroundLayerMask uses to fall back to fewer samples.
    if (nSamples < 1 || nSamples > maxMaskSamples || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM ? hfx.tech_DepthOfField_BackgroundLayerMaskT1_USNORM_Sn[nSamples - 1][eFormat]
                                  : hfx.tech_DepthOfField_BackgroundLayerMaskT1_Sn[nSamples - 1][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn(int nSamples, int eSpace) const
{
    // This table has no format dimension, so the mask colour pass has one technique per sample
    // count and space.
    if (nSamples < 1 || nSamples > maxMaskSamples || !IsSpace(eSpace)) return 0;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;
    return eSpace == DOFFS_USNORM ? hfx.tech_DepthOfField_BackgroundLayerMaskMakeColorT1_USNORM_Sn[nSamples - 1]
                                  : hfx.tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn[nSamples - 1];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_NormalizeBackgroundBlurFactor(int eSpace) const
{
    return IsSpace(eSpace) ? m_shaderSet.hfx.tech_DepthOfField_NormalizeBackgroundBlurFactor[eSpace] : 0;
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_FrontBlurBlendFactor(int eSpace) const
{
    return IsSpace(eSpace) ? m_shaderSet.hfx.tech_DepthOfField_FrontBlurBlendFactor[eSpace] : 0;
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast(int eCast, int eSpace) const
{
    if (!IsCast(eCast) || !IsSpace(eSpace)) return 0;
    return m_shaderSet.hfx.tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast[eCast][eSpace];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn(int eCast, int eSpace,
                                                                                                int nSamples,
                                                                                                int eFormat) const
{
    // Only 1..16 samples are accepted here. The table is indexed [samples][space][cast][format],
    // in a different order from the [cast][space] table of the non-T1 getter.
    if (!IsCast(eCast) || !IsSpace(eSpace) || nSamples < 1 || nSamples > 16 || !FXFMT_IsFormat(eFormat)) return 0;
    return m_shaderSet.hfx
        .tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn[nSamples - 1][eSpace][eCast][eFormat];
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthEncode(int eCast) const
{
    return IsCast(eCast) ? m_shaderSet.hfx.tech_DepthEncode[eCast] : 0;
}

FXHANDLE CTextureUtil::GetHandle_tech_DepthFromDofFactor(int eSpace, int eChannel) const
{
    // The channel must lie in 0..FXSRC_NUM−1 and indexes the second dimension of the table.
    if (!IsSpace(eSpace) || eChannel < 0 || eChannel >= FXSRC_NUM) return 0;
    return m_shaderSet.hfx.tech_DepthFromDofFactor[eSpace][eChannel];
}

// ---- composites -------------------------------------------------------------------------------------------

HRESULT CTextureUtil::DrawCompositeSlots(FXHANDLE hTech, int nSlots, const float* pfRect, const float* pfSrcRect,
                                         const float* pfLevelRect, IGPUTexture* const* apTextures,
                                         const VECTORT2<float>* avLevelBlendFactor, uint32_t uiFlags)
{
    // Shared draw of the three composites. A null technique returns E_NOTIMPL before SetTechnique,
    // so nothing is bound or drawn. pfRect, pfSrcRect and pfLevelRect each hold four floats: x, y,
    // w, h, then the source and level coordinate boxes.
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    pEffect->SetTechnique(hTech);
    // Only the first nSlots scratch entries are written and uploaded. Each holds one blend-factor
    // pair padded with zeros.
    for (int i = 0; i < nSlots; ++i) s_avScratchConstants[i] = Pair4(avLevelBlendFactor[i]);
    pEffect->SetVectorArray(m_shaderSet.hfx.afXY_DepthOfFieldLevelBlendFactor16, s_avScratchConstants,
                            static_cast<uint32_t>(nSlots));
    // Texture i goes to sampler i, so apTextures must be ordered as the technique expects its
    // slots.
    for (int i = 0; i < nSlots; ++i) pEffect->SetTexture(GetSamplerHandle(i), apTextures[i]);
    return DrawScreenQuadT2(pfRect[0], pfRect[1], pfRect[2], pfRect[3], pfSrcRect, pfLevelRect, uiFlags);
}

HRESULT CTextureUtil::CheckCompositeArguments(int nSlots, IGPUTexture* const* apTextures,
                                              const VECTORT2<float>* avLevelBlendFactor, int eSpace, int eFormat) const
{
    // Device and effect come before the arguments, so a missing effect gives E_FAIL even for bad
    // arguments.
    if (!m_shaderSet.m_pEffect || !m_pGPUDevice) return E_FAIL;
    if (nSlots < 1 || nSlots > maxCompositeSlots || !apTextures || !avLevelBlendFactor || !IsSpace(eSpace) ||
        !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    // Every slot's texture must be non-null. The blend factors are checked only as a pointer, so
    // avLevelBlendFactor must still hold nSlots pairs.
    for (int i = 0; i < nSlots; ++i)
        if (!apTextures[i]) return E_INVALIDARG;
    return S_OK;
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldCompositeBlurredLevels(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, float lumin, float lvmin,
    float lumax, float lvmax, int nTextures, IGPUTexture* const* apTextures, const VECTORT2<float>* avLevelBlendFactor,
    bool bFrontBlur, int eSpace, int eFormat, uint32_t uiFlags)
{
    // The Tn tables hold 8 level counts. CheckCompositeArguments then enforces the lower bound of
    // 1 and the non-null arrays.
    if (nTextures > 8) return E_INVALIDARG;
    const HRESULT hr = CheckCompositeArguments(nTextures, apTextures, avLevelBlendFactor, eSpace, eFormat);
    if (_FAILED(hr)) return hr;
    const FXHANDLE hTech = bFrontBlur
        ? GetHandle_tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn(nTextures, eSpace, eFormat)
        : GetHandle_tech_DepthOfField_CompositeBlurredLevels_Tn(nTextures, eSpace, eFormat);
    const float afRect[4] = {x, y, w, h}, afSrc[4] = {umin, vmin, umax, vmax},
                afLevel[4] = {lumin, lvmin, lumax, lvmax};
    return DrawCompositeSlots(hTech, nTextures, afRect, afSrc, afLevel, apTextures, avLevelBlendFactor, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldCompositeBlurLevelsFrontBlur(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, float lumin, float lvmin,
    float lumax, float lvmax, int nBackLevels, int nFrontLevels, IGPUTexture* const* apTextures,
    const VECTORT2<float>* avLevelBlendFactor, int eSpace, int eFormat, uint32_t uiFlags)
{
    if (nBackLevels < 0 || nBackLevels > 7 || nFrontLevels < 0 || nFrontLevels > 7) return E_INVALIDARG;
    // Back and front levels share texture slots here, so 3 back and 5 front levels need 6 textures
    // and 6 blend pairs.
    const int nSlots = Max(nBackLevels, nFrontLevels) + 1;
    const HRESULT hr = CheckCompositeArguments(nSlots, apTextures, avLevelBlendFactor, eSpace, eFormat);
    if (_FAILED(hr)) return hr;
    const FXHANDLE hTech =
        GetHandle_tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n(nBackLevels, nFrontLevels, eSpace, eFormat);
    const float afRect[4] = {x, y, w, h}, afSrc[4] = {umin, vmin, umax, vmax},
                afLevel[4] = {lumin, lvmin, lumax, lvmax};
    return DrawCompositeSlots(hTech, nSlots, afRect, afSrc, afLevel, apTextures, avLevelBlendFactor, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldCompositeMaskedBlurLevels(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, float lumin, float lvmin,
    float lumax, float lvmax, int nBackLevels, int nFrontLevels, IGPUTexture* const* apTextures,
    const VECTORT2<float>* avLevelBlendFactor, int eSpace, int eFormat, uint32_t uiFlags)
{
    if (nBackLevels < 0 || nBackLevels > 7 || nFrontLevels < 0 || nFrontLevels > 7) return E_INVALIDARG;
    // Back and front levels have separate slots here, so 3 back and 5 front levels need 9 textures
    // and pairs. The maximum of 7 and 7 reaches maxCompositeSlots.
    const int nSlots = nBackLevels + nFrontLevels + 1;
    const HRESULT hr = CheckCompositeArguments(nSlots, apTextures, avLevelBlendFactor, eSpace, eFormat);
    if (_FAILED(hr)) return hr;
    FXHANDLE hTech =
        GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(nBackLevels, nFrontLevels, eSpace, eFormat);
    // The fallback runs only when no handle exists and the device lacks shader model 3. nSlots
    // keeps the full count, so all nSlots textures and blend pairs are still set for the smaller
    // technique.
    if (!hTech && !m_pGPUDevice->IsSupported_ShaderModel3()) {
        // Seven and seven levels need shader model 3: without it the nearest front level is left out.
        PFX_ASSERT(nBackLevels == 7 && nFrontLevels == 7);
        // With no front level there is nothing to drop. hTech stays null and DrawCompositeSlots
        // returns E_NOTIMPL.
        if (nFrontLevels > 0)
            hTech = GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(nBackLevels, nFrontLevels - 1, eSpace,
                                                                                eFormat);
    }
    const float afRect[4] = {x, y, w, h}, afSrc[4] = {umin, vmin, umax, vmax},
                afLevel[4] = {lumin, lvmin, lumax, lvmax};
    return DrawCompositeSlots(hTech, nSlots, afRect, afSrc, afLevel, apTextures, avLevelBlendFactor, uiFlags);
}

// ---- blur factor and depth --------------------------------------------------------------------------------

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, float fNear, float fFar,
    float fFocusDistance, IGPUTexture* pDepthTexture, int eSpace, IGPUTexture* pColorTexture, int eFormat,
    bool bReverseDepth, const VECTORT4<float>* pvDepthFactorScaleOffset, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!pDepthTexture || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat)) return E_INVALIDARG;
    const EFX_DEPTHCASTTYPE eCast = CastOf(pDepthTexture);
    float a = 0.0f, b = 0.0f;
    // The cast is checked before the depth pair, so an unknown depth format and an unusable
    // near/far/focus triple both give E_INVALIDARG before any state is set.
    if (eCast == FXDCT_UNKNOWN || !DepthFactor(fNear, fFar, fFocusDistance, &a, &b)) return E_INVALIDARG;
    int eTechSpace = eSpace;
    // For USNORM with a scale-offset pair, the stored value s·x + y is folded into the pair: a' =
    // a·x and b' = b·x + y. With a = 9.9, b = −9 and (0.5, 0.5) this gives 4.95 and −4. Without
    // the pair the USNORM technique runs with the unscaled pair.
    if (eSpace == DOFFS_USNORM) {
        PFX_ASSERT(pvDepthFactorScaleOffset);
        if (pvDepthFactorScaleOffset) {
            // The store pair folded into the conversion: the direct technique writes the stored factor.
            a = a * pvDepthFactorScaleOffset->x;
            b = b * pvDepthFactorScaleOffset->x + pvDepthFactorScaleOffset->y;
            // The folded pair must still be invertible, since ConvertFactor divides by a; a zero
            // scale makes a' zero and is refused.
            if (a == 0.0f || !std::isfinite(a) || !std::isfinite(b)) return E_INVALIDARG;
            eTechSpace = DOFFS_DIRECT;
        }
    }
    // With a colour texture, the one-sample T1 variant is used and the colour is bound to sampler
    // 1. Otherwise only the depth sampler is used.
    const FXHANDLE hTech = pColorTexture
        ? GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn(eCast, eTechSpace, 1, eFormat)
        : GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast(eCast, eTechSpace);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // Depth is read texel for texel. This filter mode is not changed back after the draw.
    pDepthTexture->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vPerspective(fNear, fFar, 0.0f, 0.0f);
    pEffect->SetValue(m_shaderSet.hfx.fParam_PerspectiveFactor, &vPerspective);
    pEffect->SetFloat(m_shaderSet.hfx.fParam_FocusDistance, fFocusDistance);
    const VECTORT4<float> vConvertFactor = ConvertFactor(a, b);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthOfFieldConvertDepthFactor, &vConvertFactor);
    const VECTORT4<float> vDepthScaleOffset = DepthCastScaleOffset(bReverseDepth);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthCastScaleOffset, &vDepthScaleOffset);
    pEffect->SetTexture(GetSamplerHandle(0), pDepthTexture);
    if (pColorTexture) pEffect->SetTexture(GetSamplerHandle(1), pColorTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthEncode(float x, float y, float w, float h, float umin, float vmin, float umax,
                                              float vmax, IGPUTexture* pDepthTexture, bool bReverseDepth,
                                              uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!pDepthTexture) {
        PFX_ASSERT(pDepthTexture);
        return E_INVALIDARG;
    }
    const EFX_DEPTHCASTTYPE eCast = CastOf(pDepthTexture);
    if (eCast == FXDCT_UNKNOWN) return E_INVALIDARG;
    // Encoding needs only the cast and the reversal pair. No near, far or focus is set for this
    // pass.
    const FXHANDLE hTech = GetHandle_tech_DepthEncode(eCast);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vDepthScaleOffset = DepthCastScaleOffset(bReverseDepth);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthCastScaleOffset, &vDepthScaleOffset);
    pEffect->SetTexture(GetSamplerHandle(0), pDepthTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthFromDofFactor(float x, float y, float w, float h, float umin, float vmin,
                                                     float umax, float vmax, float fNear, float fFar,
                                                     float fFocusDistance, IGPUTexture* pGPUDofFactorTexture,
                                                     int eSpace, int eChannel, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!pGPUDofFactorTexture) {
        PFX_ASSERT(pGPUDofFactorTexture);
        return E_INVALIDARG;
    }
    float a = 0.0f, b = 0.0f;
    // The same near, far and focus as the blur-factor pass give the same four conversion
    // constants. The channel picks which component of the factor texture the technique reads.
    if (!IsSpace(eSpace) || eChannel < 0 || eChannel >= FXSRC_NUM || !DepthFactor(fNear, fFar, fFocusDistance, &a, &b))
        return E_INVALIDARG;
    const FXHANDLE hTech = GetHandle_tech_DepthFromDofFactor(eSpace, eChannel);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vPerspective(fNear, fFar, 0.0f, 0.0f);
    pEffect->SetValue(m_shaderSet.hfx.fParam_PerspectiveFactor, &vPerspective);
    pEffect->SetFloat(m_shaderSet.hfx.fParam_FocusDistance, fFocusDistance);
    const VECTORT4<float> vConvertFactor = ConvertFactor(a, b);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthOfFieldConvertDepthFactor, &vConvertFactor);
    pEffect->SetTexture(GetSamplerHandle(0), pGPUDofFactorTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthFromDofFactorScaled(float x, float y, float w, float h, float umin, float vmin,
                                                           float umax, float vmax,
                                                           const VECTORT2<float>* pvTechConvertFactor,
                                                           IGPUTexture* pGPUDofFactorTexture, int eChannel,
                                                           uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!pGPUDofFactorTexture) {
        PFX_ASSERT(pGPUDofFactorTexture);
        return E_INVALIDARG;
    }
    // The caller supplies the pair directly, for example the folded a' and b' of a USNORM store. x
    // must be non-zero because ConvertFactor divides by it, and neither value may be non-finite.
    if (!pvTechConvertFactor || pvTechConvertFactor->x == 0.0f || !std::isfinite(pvTechConvertFactor->x) ||
        !std::isfinite(pvTechConvertFactor->y) || eChannel < 0 || eChannel >= FXSRC_NUM)
        return E_INVALIDARG;
    // A given pair always runs the direct-space technique. Perspective and focus are not set by
    // this pass.
    const FXHANDLE hTech = GetHandle_tech_DepthFromDofFactor(DOFFS_DIRECT, eChannel);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vConvertFactor = ConvertFactor(pvTechConvertFactor->x, pvTechConvertFactor->y);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthOfFieldConvertDepthFactor, &vConvertFactor);
    pEffect->SetTexture(GetSamplerHandle(0), pGPUDofFactorTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

// ---- background layers and the front-blur weight ----------------------------------------------------------

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldBackgroundLayerMask(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, int nSamples,
    const VECTORT4<float>* pOffsets, const VECTORT2<float>& vLevelBlendFactor,
    const VECTORT2<float>& vLayerMaskThreshold, IGPUTexture* pTexture, int eSpace, int eFormat, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (nSamples < 1 || nSamples > maxMaskSamples || !pOffsets || !IsSpace(eSpace) || !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    FXHANDLE hTech = 0;
    // Tries nSamples, then one fewer, down to 1, and the first technique that exists wins.
    // SetTexCoordOffsets below still uploads all nSamples offsets.
    for (int n = nSamples; n >= 1 && !hTech; --n)
        hTech = GetHandle_tech_DepthOfField_BackgroundLayerMaskT1_Sn(n, eSpace, eFormat);
    if (!hTech) {
        // The message reports the requested sample count and format, not the space.
        PFX_ERROR("CTextureUtil::DrawRectGPU_DepthOfFieldBackgroundLayerMask(): "
                  "GetHandle_tech_DepthOfField_BackgroundLayerMaskT1_Sn(%d, %d) failed.\n",
                  nSamples, eFormat);
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vLevelBlendFactor4 = Pair4(vLevelBlendFactor);
    pEffect->SetVectorArray(m_shaderSet.hfx.afXY_DepthOfFieldLevelBlendFactor16, &vLevelBlendFactor4, 1);
    const VECTORT4<float> vLayerMaskThreshold4 = Pair4(vLayerMaskThreshold);
    pEffect->SetValue(m_shaderSet.hfx.fParam_DepthOfFieldLayerMaskThreshold, &vLayerMaskThreshold4);
    // Offsets go from register 0 onwards, one per sample, and pOffsets must hold nSamples entries.
    SetTexCoordOffsets(nSamples, pOffsets, 0);
    // A null texture leaves whatever texture sampler 0 last had bound.
    if (pTexture) pEffect->SetTexture(GetSamplerHandle(0), pTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

float CTextureUtil::GetDepthOfFieldFactorThreshold(IGPUTexture* pTexture, int eSpace, int nQuantizationBits)
{
    // A negative bit count means the value is derived. Non-USNORM space gives 0, USNORM without a
    // texture 16, a 16-bit integer format 16, an 8-bit format 8, and any other format keeps the
    // negative value.
    int bits = nQuantizationBits;
    if (bits < 0) {
        if (eSpace != DOFFS_USNORM) bits = 0;
        else if (!pTexture) bits = 16;
        else if (GPUFMT_Is16BitIntegerFormat(pTexture->RefPixelDesc().m_eFormat)) bits = 16;
        else if (GPUFMT_Is8BitFormat(pTexture->RefPixelDesc().m_eFormat)) bits = 8;
    }
    // Worked values: 0 bits gives 0, 8 or 10 bits give 0.025, and 16 bits or a still-negative
    // count give 0.001.
    if (bits == 0) return 0.0f;
    return bits >= 8 && bits <= 14 ? 0.025f : 0.001f;
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor(
    float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, int nSamples,
    const VECTORT4<float>* pOffsets, const VECTORT2<float>& vLevelBlendFactor, IGPUTexture* pTexture, int eSpace,
    int nQuantizationBits, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // Capped at 16 samples, below the 25 the getter would accept. Unlike the mask pass, there is
    // no fallback to fewer samples.
    if (nSamples < 1 || nSamples > maxMakeColorSamples || !pOffsets || !IsSpace(eSpace)) return E_INVALIDARG;
    const FXHANDLE hTech = GetHandle_tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn(nSamples, eSpace);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vLevelBlendFactor4 = Pair4(vLevelBlendFactor);
    pEffect->SetVectorArray(m_shaderSet.hfx.afXY_DepthOfFieldLevelBlendFactor16, &vLevelBlendFactor4, 1);
    // The threshold is derived from the texture's format only when nQuantizationBits is negative.
    // Otherwise the given bit count decides it.
    pEffect->SetFloat(m_shaderSet.hfx.fParam_DepthOfFieldFactorThreshold,
                      GetDepthOfFieldFactorThreshold(pTexture, eSpace, nQuantizationBits));
    SetTexCoordOffsets(nSamples, pOffsets, 0);
    if (pTexture) pEffect->SetTexture(GetSamplerHandle(0), pTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldNormalizeBackgroundBlurFactor(float x, float y, float w, float h,
                                                                            float umin, float vmin, float umax,
                                                                            float vmax, const VECTORT2<float>& vFactor,
                                                                            IGPUTexture* pTexture, int eSpace,
                                                                            uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    if (!IsSpace(eSpace)) return E_INVALIDARG;
    const FXHANDLE hTech = GetHandle_tech_DepthOfField_NormalizeBackgroundBlurFactor(eSpace);
    if (!hTech) { // a missing technique draws nothing: a draw with none would keep the last technique
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    pEffect->SetTechnique(hTech);
    const VECTORT4<float> vFactor4 = Pair4(vFactor);
    pEffect->SetVectorArray(m_shaderSet.hfx.afXY_DepthOfFieldLevelBlendFactor16, &vFactor4, 1);
    if (pTexture) pEffect->SetTexture(GetSamplerHandle(0), pTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

HRESULT CTextureUtil::DrawRectGPU_DepthOfFieldFrontBlurBlendFactor(float x, float y, float w, float h, float umin,
                                                                   float vmin, float umax, float vmax,
                                                                   const VECTORT4<float>& vScale,
                                                                   const VECTORT4<float>& vOffset,
                                                                   IGPUTexture* pTexture, uint32_t uiFlags)
{
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect || !m_pGPUDevice) return E_FAIL;
    // The front-blur weight always uses the direct-space technique. No space argument is taken.
    const FXHANDLE hTech = GetHandle_tech_DepthOfField_FrontBlurBlendFactor(DOFFS_DIRECT);
    if (!hTech) {
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }
    // Function-local static storage shared by every call. Slot 0 holds the scale and slot 1 the
    // offset of the afRGBA_Modulate upload.
    static VECTORT4<float> s_avModulate[2];
    s_avModulate[0] = vScale;
    s_avModulate[1] = vOffset;
    pEffect->SetTechnique(hTech);
    pEffect->SetVectorArray(m_shaderSet.hfx.afRGBA_Modulate, s_avModulate, 2);
    if (pTexture) pEffect->SetTexture(GetSamplerHandle(0), pTexture);
    return DrawScreenQuadT1(x, y, w, h, umin, vmin, umax, vmax, uiFlags);
}

// ---- texture-level passes ---------------------------------------------------------------------------------

HRESULT CTextureUtil::DepthOfFieldBackgroundLayerMask(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                                      const VECTORT2<float>& vLevelBlendFactor,
                                                      const VECTORT2<float>& vLayerMaskThreshold, bool bQuantized,
                                                      int eFormat, bool bResetSamplerStates, bool bPointSample,
                                                      float fScaleX, float fScaleY, int nSampleStep)
{
    // Arguments are checked before the device and effect, the reverse of the DrawRectGPU passes,
    // so bad arguments give E_INVALIDARG even without a device.
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources() || !FXFMT_IsFormat(eFormat))
        return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    const float fSrcWidth = static_cast<float>(pSrcTex->GetWidth());
    const float fSrcHeight = static_cast<float>(pSrcTex->GetHeight());
    const float fU = pSrcTex->GetTexCoordU(fSrcWidth), fV = pSrcTex->GetTexCoordV(fSrcHeight);
    float fDstWidth = static_cast<float>(pDstTex->GetWidth());
    float fDstHeight = static_cast<float>(pDstTex->GetHeight());
    // A positive scale overrides the destination's size. A 1280-wide source with scale 0.25 draws
    // 320 wide whatever pDstTex's width is.
    if (fScaleX > 0.0f) fDstWidth = fSrcWidth * fScaleX;
    if (fScaleY > 0.0f) fDstHeight = fSrcHeight * fScaleY;
    VECTORT4<float> avTexCoordOffset[maxMaskSamples];
    // The returned sample count, together with the offsets written into the 25-entry array, is
    // what the mask draw receives.
    const int nSamples = GPUMath_GetDownsampleSamples(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), fSrcWidth,
                                                      fSrcHeight, fDstWidth, fDstHeight, avTexCoordOffset, 5,
                                                      bPointSample, fScaleX, fScaleY, nSampleStep, 0.0f);
    // The current depth-stencil texture is reset before the destination is bound as the render
    // target.
    CRenderTexture::ResetCurrentDepthStencilTexture();
    HRESULT hr = CRenderTexture::SetRenderTexture(pDstTex);
    if (_FAILED(hr)) return hr;
    IGPUTexture* pSrcGPU = pSrcTex->GetGPUTexture();
    // The source's sampler state mode is saved here and restored below whether or not the draw
    // succeeded.
    const EGPU_SAMPLERSTATEMODE eSaved = pSrcGPU->GetSamplerStateMode();
    pSrcGPU->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(bPointSample ? 5 : 4));
    hr = DrawRectGPU_DepthOfFieldBackgroundLayerMask(0.0f, 0.0f, fDstWidth, fDstHeight, 0.0f, 0.0f, fU, fV, nSamples,
                                                     avTexCoordOffset, vLevelBlendFactor, vLayerMaskThreshold, pSrcGPU,
                                                     bQuantized ? DOFFS_USNORM : DOFFS_DIRECT, eFormat, 0);
    // The filter is set to linear first and the saved mode is applied last, so the saved mode
    // decides the final state.
    pSrcGPU->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    pSrcGPU->SetSamplerStateMode(eSaved);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureUtil::DepthOfFieldNormalizeBackgroundBlurFactor(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                                                const VECTORT2<float>& vFactor, bool bQuantized,
                                                                bool bResetSamplerStates)
{
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources()) return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    // Unlike the other two texture-level passes, this one changes no sampler state on the source.
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    const float fU = pSrcTex->GetTexCoordU(static_cast<float>(pSrcTex->GetWidth()));
    const float fV = pSrcTex->GetTexCoordV(static_cast<float>(pSrcTex->GetHeight()));
    HRESULT hr = CRenderTexture::SetRenderTexture(pDstTex);
    if (_FAILED(hr)) return hr;
    hr = DrawRectGPU_DepthOfFieldNormalizeBackgroundBlurFactor(
        0.0f, 0.0f, static_cast<float>(pDstTex->GetWidth()), static_cast<float>(pDstTex->GetHeight()), 0.0f, 0.0f, fU,
        fV, vFactor, pSrcTex->GetGPUTexture(), bQuantized ? DOFFS_USNORM : DOFFS_DIRECT, 0);
    return _FAILED(hr) ? hr : S_OK;
}

HRESULT CTextureUtil::DepthOfFieldBackgroundLayerMaskMakeColor(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                                               int nFilterDiameter,
                                                               const VECTORT2<float>& vLevelBlendFactor,
                                                               bool bQuantized, int nQuantizationBits,
                                                               bool bResetSamplerStates)
{
    if (!pSrcTex || !pDstTex || !pSrcTex->GetGPUTexture() || !pDstTex->HasDeviceResources()) return E_INVALIDARG;
    if (!m_pGPUDevice || !m_shaderSet.m_pEffect) return E_FAIL;
    if (bResetSamplerStates) SetDefaultSamplerStates(1, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    // Limited means quantized without shader model 3. In that case a diameter above 6 builds the
    // kernel with step −1, and the kernel is expected to stay under 13 samples.
    const bool bLimited = bQuantized && !m_pGPUDevice->IsSupported_ShaderModel3();
    const int nStep = bLimited && nFilterDiameter > 6 ? -1 : 1;
    // Sized for the 16-sample cap of DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor.
    VECTORT4<float> avTexCoordOffset[maxMakeColorSamples];
    const int nSamples = GPUMath_BuildSampleKernel(pSrcTex->GetGPUWidth(), pSrcTex->GetGPUHeight(), nFilterDiameter,
                                                   avTexCoordOffset, 1.0f, nStep);
    if (bLimited) PFX_ASSERT(nSamples < 13);
    const float fU = pSrcTex->GetTexCoordU(static_cast<float>(pSrcTex->GetWidth()));
    const float fV = pSrcTex->GetTexCoordV(static_cast<float>(pSrcTex->GetHeight()));
    HRESULT hr = CRenderTexture::SetRenderTexture(pDstTex);
    if (_FAILED(hr)) return hr;
    IGPUTexture* pSrcGPU = pSrcTex->GetGPUTexture();
    // The saved mode is restored after the draw, also on failure, as in
    // DepthOfFieldBackgroundLayerMask.
    const EGPU_SAMPLERSTATEMODE eSaved = pSrcGPU->GetSamplerStateMode();
    pSrcGPU->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(9));
    hr = DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor(
        0.0f, 0.0f, static_cast<float>(pDstTex->GetWidth()), static_cast<float>(pDstTex->GetHeight()), 0.0f, 0.0f, fU,
        fV, nSamples, avTexCoordOffset, vLevelBlendFactor, pSrcGPU, bQuantized ? DOFFS_USNORM : DOFFS_DIRECT,
        nQuantizationBits, 0);
    pSrcGPU->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    pSrcGPU->SetSamplerStateMode(eSaved);
    return _FAILED(hr) ? hr : S_OK;
}

} // namespace PPFX
