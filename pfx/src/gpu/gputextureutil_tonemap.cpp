// CTextureUtil: the HDR tone-map operators (their id table, the CPU inverses of the curves, the curve
// parameters of the shaders) and the tone-map pass. The forward curves are the shaders'
// (pfx/shaders/ps_TonemapHDR.pst); the HDR format factors and the LOG curvature are in gputextureutil.cpp.
#include "gpu/GPUDevice.h"
#include "gpu/GPUMathMatrix.h"
#include "gpu/GPUMathScalar.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputextureutil.h"

#include <cfloat>
#include <cmath>

namespace PPFX {

namespace {

// Valid ids run from 0 to HDRTMAP_NUM - 1. This bounds the technique table index in
// GetHandle_tech_TonemapHDR.
bool IsTonemapId(int eTonemap)
{
    return eTonemap >= 0 && eTonemap < HDRTMAP_NUM;
}

// M and U of a pass: above 0 and finite.
bool IsMappingScale(float fMaxMappingLuminance, float fMappingFactor)
{
    // NaN fails the comparisons with zero and infinity fails std::isfinite. Either one would
    // spread into M / U and into every curve parameter.
    return fMaxMappingLuminance > 0.0f && fMappingFactor > 0.0f && std::isfinite(fMaxMappingLuminance) &&
        std::isfinite(fMappingFactor);
}

float Saturate(float x)
{
    // Clamps the inverses' input to the range [0, 1] that the forward curves produce.
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

const char* TrueFalse(bool b)
{
    // Text for the flags in the error log of the tone-map pass.
    return b ? "true" : "false";
}

} // namespace

// ---- the operator table ----------------------------------------------------------------------------------

bool HDRTMAP_IsPremap(int eTonemap)
{
    // Exactly these eight ids are premap operators; every other id, including invalid ones,
    // returns false.
    switch (eTonemap) {
    case HDRTMAP_REINHARD_PREMAP:
    case HDRTMAP_REINHARDLUM_PREMAP:
    case HDRTMAP_LOG_PREMAP:
    case HDRTMAP_LOGLUM_PREMAP:
    case HDRTMAP_SENSITOMETRIC_PREMAP:
    case HDRTMAP_REINHARD_LINEARSAT_PREMAP:
    case HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP:
    case HDRTMAP_ALPHALUM_PREMAP:
        return true;
    default:
        return false;
    }
}

bool HDRTMAP_IsPremapDifferentType(int eTonemap)
{
    // These two premap ids use a Reinhard premap curve that is not their post curve.
    return eTonemap == HDRTMAP_REINHARD_LINEARSAT_PREMAP || eTonemap == HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP;
}

int HDRTMAP_GetPremapTonemap(int eTonemap)
{
    // For example, HDRTMAP_REINHARD_LINEARSAT_PREMAP gives HDRTMAP_REINHARD, and every other id
    // gives its post tone-map.
    return HDRTMAP_IsPremapDifferentType(eTonemap) ? static_cast<int>(HDRTMAP_REINHARD)
                                                   : HDRTMAP_GetPostTonemap(eTonemap);
}

bool HDRTMAP_IsPostReinhardOrLog(int eTonemap)
{
    // The id is first reduced to its post tone-map, so premap variants count as Reinhard or log
    // when their post curve is.
    const int ePostTonemap = HDRTMAP_GetPostTonemap(eTonemap);
    return ePostTonemap == HDRTMAP_REINHARD || ePostTonemap == HDRTMAP_REINHARDLUM || ePostTonemap == HDRTMAP_LOG ||
        ePostTonemap == HDRTMAP_LOGLUM;
}

int HDRTMAP_GetRemapType(int eTonemap, bool bFast)
{
    // Each curve with a remap encoding maps to it, in its fast form when bFast is set. Every other
    // id asserts that its post curve is one of those five and gets the plain FXFMT_RGB_RGB
    // encoding.
    switch (eTonemap) {
    case HDRTMAP_REINHARD:
    case HDRTMAP_REINHARD_PREMAP:
    case HDRTMAP_REINHARD_LINEARSAT_PREMAP:
    case HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP:
        return bFast ? FXFMT_REINHARDRGB_RGBFAST : FXFMT_REINHARDRGB_RGB;
    case HDRTMAP_REINHARDLUM:
    case HDRTMAP_REINHARDLUM_PREMAP:
        return bFast ? FXFMT_REINHARDRGBLUM_RGBFAST : FXFMT_REINHARDRGBLUM_RGB;
    case HDRTMAP_LOG:
    case HDRTMAP_LOG_PREMAP:
        return bFast ? FXFMT_LOGRGB_RGBFAST : FXFMT_LOGRGB_RGB;
    case HDRTMAP_LOGLUM:
    case HDRTMAP_LOGLUM_PREMAP:
        return bFast ? FXFMT_LOGRGBLUM_RGBFAST : FXFMT_LOGRGBLUM_RGB;
    case HDRTMAP_ALPHALUM:
    case HDRTMAP_ALPHALUM_PREMAP:
        return bFast ? FXFMT_RGBALUM_RGBFAST : FXFMT_RGBALUM_RGB;
    default: {
        const int ePostTonemap = HDRTMAP_GetPostTonemap(eTonemap);
        PFX_RUNTIME_ASSERT(ePostTonemap == HDRTMAP_REINHARD || ePostTonemap == HDRTMAP_REINHARDLUM ||
                           ePostTonemap == HDRTMAP_LOG || ePostTonemap == HDRTMAP_LOGLUM ||
                           ePostTonemap == HDRTMAP_ALPHALUM);
        return FXFMT_RGB_RGB;
    }
    }
}

int PFXTM_GetNonRemapType(int eFormat)
{
    switch (eFormat) {
    case FXFMT_REINHARDRGB_RGBFAST:
    case FXFMT_REINHARDRGBLUM_RGBFAST:
    case FXFMT_LOGRGB_RGBFAST:
    case FXFMT_LOGRGBLUM_RGBFAST:
    case FXFMT_RGBALUM_RGBFAST:
        // This relies on each fast encoding directly following its plain one: FXFMT_LOGRGB_RGBFAST
        // - 1 is FXFMT_LOGRGB_RGB.
        return eFormat - 1;
    default:
        return eFormat;
    }
}

int PFXTM_GetHdrTonemapType(int eFormat)
{
    // Fast encodings are first reduced to their plain form, and the pair is then reversed:
    // FXFMT_REINHARDRGB_RGB gives FXFMT_RGB_REINHARDRGB. Anything else asserts and comes back
    // unchanged.
    switch (PFXTM_GetNonRemapType(eFormat)) {
    case FXFMT_RGB_RGB:
        return FXFMT_RGB_RGB;
    case FXFMT_REINHARDRGB_RGB:
        return FXFMT_RGB_REINHARDRGB;
    case FXFMT_REINHARDRGBLUM_RGB:
        return FXFMT_RGB_REINHARDRGBLUM;
    case FXFMT_LOGRGB_RGB:
        return FXFMT_RGB_LOGRGB;
    case FXFMT_LOGRGBLUM_RGB:
        return FXFMT_RGB_LOGRGBLUM;
    case FXFMT_RGBALUM_RGB:
        return FXFMT_RGB_RGBALUM;
    default:
        PFX_RUNTIME_ASSERT(false);
        return eFormat;
    }
}

// ---- CPU inverses of the curves --------------------------------------------------------------------------

float HDRTMAP_InverseReinhard(float x, float fMaxMappingLuminance, float fMappingFactor)
{
    // The root of the forward curve's quadratic, (sqrt(t) + x - 1) U W^2 / 2 with t = (4 / W^2 + x - 2) x + 1,
    // taken as 2 x U / (sqrt(t) + 1 - x) with t = (1 - x)^2 + 4 x / W^2: the same value, but no difference of
    // nearly equal numbers, which near black leaves none of the single-precision digits.
    x = Saturate(x);
    // The ratio M / U is the W of the curve.
    const float fScale = fMaxMappingLuminance / fMappingFactor;
    const float u = 1.0f - x;
    const float t = u * u + 4.0f * x / (fScale * fScale);
    // The ends check out: x = 0 gives t = 1 and L = 0, and x = 1 gives u = 0 and t = 4 / W^2, so L
    // = 2U / (2 / W) = U W = M.
    const float L = 2.0f * x * fMappingFactor / (std::sqrt(t) + u);
    return Max(L, 0.0f);
}

float HDRTMAP_InverseLog(float x, float fMaxMappingLuminance, float fMappingFactor)
{
    x = Saturate(x);
    // The curvature comes from the same solver the shader parameters use, with W = M / U.
    const float k = HDRTMAP_SolveLogCurvature(fMaxMappingLuminance / fMappingFactor, 0);
    // Without curvature (W = 1) the curve is the straight line it tends to.
    if (!(k > 0.0f)) return x * fMaxMappingLuminance;
    // e^y - 1 through expm1: near black e^(k x) is so close to 1 that the subtraction would lose the digits.
    const double L = std::expm1(static_cast<double>(k) * x) * fMaxMappingLuminance / std::expm1(static_cast<double>(k));
    return Max(static_cast<float>(L), 0.0f);
}

float HDRTMAP_InverseSensitometric(float x, float /*fMaxMappingLuminance*/, float fMappingFactor)
{
    x = Saturate(x);
    // -ln(1 - x) through log1p, which keeps the digits of a small x.
    return Max(-std::log1p(-x), 0.0f) * fMappingFactor;
}

float HDRTMAP_InverseAlphaLum(float x, float /*fMaxMappingLuminance*/, float fMappingFactor)
{
    // A straight line through zero with slope U, without clamping; M is not read.
    return x * fMappingFactor;
}

// Despite its name this returns the CPU inverse, the luminance for a mapped value x. M and U are
// copied first so that HDRTMAP_ClampLogScale can adjust them without touching the caller's values.
// Linear curves return x unchanged, and unknown curves assert and also return x.
float HDRTMAP_EvaluateTonemap(int eTonemap, float x, float fMaxMappingLuminance, float fMappingFactor)
{
    float M = fMaxMappingLuminance, U = fMappingFactor;
    HDRTMAP_ClampLogScale(eTonemap, M, U);
    switch (HDRTMAP_GetPostTonemap(eTonemap)) {
    case HDRTMAP_LINEAR:
    case HDRTMAP_LINEARSAT:
        return x;
    case HDRTMAP_REINHARD:
    case HDRTMAP_REINHARDLUM:
        return HDRTMAP_InverseReinhard(x, M, U);
    case HDRTMAP_LOG:
    case HDRTMAP_LOGLUM:
        return HDRTMAP_InverseLog(x, M, U);
    case HDRTMAP_SENSITOMETRIC:
        return HDRTMAP_InverseSensitometric(x, M, U);
    case HDRTMAP_ALPHALUM:
        return HDRTMAP_InverseAlphaLum(x, M, U);
    default:
        PFX_ASSERT(false);
        return x;
    }
}

// ---- curve parameters of the shaders ---------------------------------------------------------------------

HRESULT CTextureUtil::UpdateTonemapParameters(int eTonemap, float fMaxMappingLuminance, float fMappingFactor)
{
    if (!IsTonemapId(eTonemap)) {
        PFX_ASSERT(false);
        return E_INVALIDARG;
    }
    if (!IsMappingScale(fMaxMappingLuminance, fMappingFactor)) return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    if (!pEffect) return E_FAIL;
    // The log parameters of remap HDR are written from the unclamped M and U, before the clamp
    // below.
    if (HDRTMAP_IsRemapHdrAvailable(eTonemap)) UpdateLogTonemapParameters(fMaxMappingLuminance, fMappingFactor);
    float M = fMaxMappingLuminance, U = fMappingFactor;
    HDRTMAP_ClampLogScale(eTonemap, M, U);
    float fScale = M / U;
    VECTORT4<float> vParameter(0.0f);
    switch (HDRTMAP_GetPremapTonemap(eTonemap)) {
    case HDRTMAP_REINHARD:
    case HDRTMAP_REINHARDLUM:
        vParameter =
            VECTORT4<float>(4.0f / (fScale * fScale) - 2.0f, 1.0f / U, 1.0f / (fScale * fScale), M * M / (2.0f * U));
        break;
    case HDRTMAP_LOG:
    case HDRTMAP_LOGLUM: {
        // A W below 1.01 is raised to 1.01, and U is recomputed as M / 1.01 so the pair stays
        // consistent. The four values are k, 1 / k, (e^k - 1) / M and M / (e^k - 1).
        if (fScale < 1.01f) {
            PFX_ASSERT(fScale >= 1.01f);
            fScale = 1.01f;
            U = M / 1.01f;
        }
        const float k = HDRTMAP_SolveLogCurvature(fScale, 0);
        const float e = std::exp(k) - 1.0f;
        vParameter = VECTORT4<float>(k, 1.0f / k, e / M, M / e);
        break;
    }
    default: // LINEAR, LINEARSAT, SENSITOMETRIC and ALPHALUM do not read the parameter
        break;
    }
    // One effect parameter holds every curve; curves that do not read it receive the zero vector.
    return pEffect->SetValue(m_shaderSet.hfx.fParam_TonemapMaxMappingLuminance, &vParameter);
}

// ---- the tone-map pass -----------------------------------------------------------------------------------

FXHANDLE CTextureUtil::GetHandle_tech_TonemapHDR(uint32_t uiFlags, int eTonemap, int eFormat) const
{
    // Out-of-range flags or ids return 0, which callers treat as no technique.
    PFX_RUNTIME_ASSERT(eFormat == FXFMT_RGB_RGB);
    if (uiFlags >= TMAP_FLAG_NUM || !IsTonemapId(eTonemap)) return 0;
    return m_shaderSet.hfx.tech_TonemapHDR[uiFlags][eTonemap];
}

// The scene and glare textures are drawn through the HDR curve in one quad, with optional
// exposure, matrices, gamma, vignette and dither. The flags choose the technique, with fallbacks
// to technique variants that exist. avTexLTRB needs three entries: scene, glare and vignette.
// Sampler modes are restored afterwards.
HRESULT CTextureUtil::DrawRectGPU_TonemapHDR(
    float x, float y, float w, float h, const VECTORT4<float>* avTexLTRB, float fExposure, float fGlareScale,
    IGPUTexture* pTexture, IGPUTexture* pGlareTexture, float fGamma, int eTonemap, float fMaxMappingLuminance,
    float fMappingFactor, float fDitherAmount, const MATRIXT44<float>* pmtxColorTransform,
    const MATRIXT44<float>* pmtxPreColorTransform, float fVignetteSimulate0, float fVignetteSimulate1,
    float fVignetteSimulate2, float fVignetteSimulate3, int eFormat, const VECTORT4<float>* pvAlphaWeights,
    bool bPointSample, bool bGlarePointSample, uint32_t uiFlags)
{
    // Refused before anything is set: a value the shaders cannot use would reach every pixel.
    if (!avTexLTRB || !pvAlphaWeights || !IsTonemapId(eTonemap) || !FXFMT_IsFormat(eFormat) ||
        !IsMappingScale(fMaxMappingLuminance, fMappingFactor) || !std::isfinite(fExposure) ||
        !std::isfinite(fGlareScale) || !std::isfinite(fGamma) || std::isnan(fDitherAmount))
        return E_INVALIDARG;
    IGPUEffect* pEffect = m_shaderSet.m_pEffect;
    IGPUDevice* pDevice = m_pGPUDevice;
    if (!pEffect || !pDevice) return E_FAIL;
    const TEXSHADERHANDLES& hfx = m_shaderSet.hfx;

    // A gamma of 0 or 1 means no correction.
    const bool bGammaCorrect = fGamma != 0.0f && fGamma != 1.0f;
    // A premap curve works on the ratio: M becomes W and U becomes 1, so the exposure below is not
    // divided.
    if (HDRTMAP_IsPremap(eTonemap)) {
        fMaxMappingLuminance /= fMappingFactor;
        fMappingFactor = 1.0f;
    }
    // Curves other than Reinhard and log take U through the exposure. For example, U = 2 with
    // exposure 1 gives 0.5, which turns the exposure stage on.
    if (!HDRTMAP_IsPostReinhardOrLog(eTonemap)) fExposure /= fMappingFactor;

    bool bExposure = fExposure != 1.0f;
    // An all-zero third rectangle means no vignette.
    const bool bVignette = avTexLTRB[2] != VECTORT4<float>(0.0f);
    bool bVignetteSim = bVignette && fVignetteSimulate0 > 0.0f;
    bool bVignetteOn = bVignette;
    // A simulated vignette whose second and fourth values are both zero or below turns the
    // vignette off altogether.
    if (bVignetteSim && fVignetteSimulate1 <= 0.0f && fVignetteSimulate3 <= 0.0f) bVignetteOn = bVignetteSim = false;
    // The falloff of the simulated vignette divides by its range (the fourth value): a range of 0 is refused.
    if (bVignetteSim && fVignetteSimulate3 == 0.0f) return E_INVALIDARG;
    // FLT_MAX is read as no dither.
    if (fDitherAmount == FLT_MAX) fDitherAmount = 0.0f;
    bool bFullColorDither = fDitherAmount != 0.0f;
    const bool bColorMatrix = pmtxColorTransform && !GPUMath_MatrixIsIdentity(pmtxColorTransform);
    const bool bPreColorMatrix = pmtxPreColorTransform && !GPUMath_MatrixIsIdentity(pmtxPreColorTransform);
    // With a pre-matrix, exposure is folded into that matrix further down, so the exposure stage
    // stays off.
    if (bPreColorMatrix) bExposure = false;

    pDevice->SetRenderState_DitherEnable(TRUE);

    // A lambda, so each fallback below rebuilds the flag word from the flags it has just changed.
    auto FlagWord = [&]() {
        return (bPreColorMatrix ? TMAP_FLAG_PREMATRIX : 0u) | (bFullColorDither ? TMAP_FLAG_DITHER : 0u) |
            (bVignetteOn ? TMAP_FLAG_VIGNETTE : 0u) | (bVignetteSim ? TMAP_FLAG_VIGNETTESIM : 0u) |
            (bExposure ? TMAP_FLAG_EXPOSURE : 0u) | (bColorMatrix ? TMAP_FLAG_MATRIX : 0u) |
            (bGammaCorrect ? TMAP_FLAG_GAMMA : 0u);
    };
    const uint32_t uiTmapFlags = FlagWord();
    int eTechTonemap = eTonemap;
    FXHANDLE hTech = GetHandle_tech_TonemapHDR(uiTmapFlags, eTechTonemap, eFormat);
    // The fallback for the fully featured luminance-Reinhard premap draws with the Reinhard premap
    // technique and the same flags.
    if (!hTech && bPreColorMatrix && bFullColorDither && bVignetteSim && bColorMatrix && bGammaCorrect &&
        eTonemap == HDRTMAP_REINHARDLUM_PREMAP) {
        eTechTonemap = HDRTMAP_REINHARD_PREMAP;
        hTech = GetHandle_tech_TonemapHDR(uiTmapFlags, eTechTonemap, eFormat);
    }
    // bExposure was false, so fExposure is 1 unless the pre-matrix carries it; a technique with
    // the exposure stage is tried instead.
    if (!hTech && !HDRTMAP_IsPremap(eTonemap) && !bExposure) {
        if (!bPreColorMatrix) bExposure = true;
        hTech = GetHandle_tech_TonemapHDR(FlagWord(), eTechTonemap, eFormat);
    }
    // A simulated vignette is tried with dither and exposure turned on. The dither amount stays
    // what it was, possibly 0.
    if (!hTech && bVignetteSim && (!bFullColorDither || !bExposure)) {
        bFullColorDither = true;
        if (!bPreColorMatrix) bExposure = true;
        hTech = GetHandle_tech_TonemapHDR(FlagWord(), eTechTonemap, eFormat);
    }
    // No technique left: the flags are logged, and E_NOTIMPL returns before any effect parameter
    // or sampler is set.
    if (!hTech) {
        PFX_ERROR("CTextureUtil::DrawRectGPU_TonemapHDR(): 0x%04x, HDRTMAP_IsPremap(eTonemap: %d): %s,\n"
                  "\tbFullColorDither: %s, bVignette: %s, bVignetteSim: %s, bExposure: %s,\n"
                  "\tbPreColorMatrix: %s, bColorMatrix: %s, bGammaCorrect: %s\n",
                  uiTmapFlags, eTonemap, TrueFalse(HDRTMAP_IsPremap(eTonemap)), TrueFalse(bFullColorDither),
                  TrueFalse(bVignetteOn), TrueFalse(bVignetteSim), TrueFalse(bExposure), TrueFalse(bPreColorMatrix),
                  TrueFalse(bColorMatrix), TrueFalse(bGammaCorrect));
        PFX_ASSERT(hTech);
        return E_NOTIMPL;
    }

    pEffect->SetTechnique(hTech);
    UpdateTonemapParameters(eTonemap, fMaxMappingLuminance, fMappingFactor);
    // The first vector carries exposure, glare scale, 1 and the alpha weights' w; the second
    // carries the alpha weights themselves.
    const VECTORT4<float> avLuminance[2] = {VECTORT4<float>(fExposure, fGlareScale, 1.0f, pvAlphaWeights->w),
                                            *pvAlphaWeights};
    pEffect->SetVectorArray(hfx.afRGBA_Modulate, avLuminance, 2);
    if (bGammaCorrect) pEffect->SetFloat(hfx.fParam_GammaCorrection, 1.0f / fGamma);
    if (bColorMatrix) pEffect->SetMatrix(hfx.m44_ColorTransformMatrix, pmtxColorTransform);
    // The exposure and glare scale become uniform scalings multiplied with the pre-matrix, giving
    // separate matrices for the scene and the glare.
    if (bPreColorMatrix) {
        MATRIXT44<float> mtxExposure, mtxGlareLuminance;
        GPUMath_MatrixScaling(&mtxExposure, fExposure, fExposure, fExposure);
        GPUMath_MatrixScaling(&mtxGlareLuminance, fGlareScale, fGlareScale, fGlareScale);
        const MATRIXT44<float> mtxPreGlareTransform = mtxGlareLuminance * *pmtxPreColorTransform;
        const MATRIXT44<float> mtxPreColorTransform = mtxExposure * *pmtxPreColorTransform;
        pEffect->SetMatrix(hfx.m44_PreTonemapColorTransformMatrix, &mtxPreColorTransform);
        pEffect->SetMatrix(hfx.m44_PreTonemapGlareColorTransformMatrix, &mtxPreGlareTransform);
    }

    // Scene on sampler 0, glare on sampler 1: clamped, point-sampled on request.
    IGPUTexture* const apTextures[2] = {pTexture, pGlareTexture};
    const FXHANDLE ahSamplers[2] = {hfx.tex2D_Texture0, hfx.tex2D_Texture1};
    const bool abPoint[2] = {bPointSample, bGlarePointSample};
    // The old modes are saved for the restore after the draw. An absent texture keeps the unknown
    // mode and is skipped both times.
    EGPU_SAMPLERSTATEMODE aeOldMode[2] = {EGPUSSF_UNKNOWN, EGPUSSF_UNKNOWN};
    for (uint32_t i = 0; i < 2; ++i) {
        if (!apTextures[i]) continue;
        aeOldMode[i] = apTextures[i]->GetSamplerStateMode();
        pEffect->SetTexture(ahSamplers[i], apTextures[i]);
        if (abPoint[i]) pDevice->SetSamplerFilter(i, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
        pDevice->SetSamplerAddress(i, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
        apTextures[i]->SetSamplerFilterMode(abPoint[i] ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
        apTextures[i]->SetSamplerAddressMode(EGPUSSF_ADDRESS_CLAMP);
    }

    // One dither texel per destination pixel.
    float afDitherRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    IGPUTexture* pDither = m_pGPUTextureFullColorDitherMatrix;
    if (bFullColorDither) {
        // The offset is the amount and minus half of it: an amount of 2 gives (2, -1).
        const VECTORT4<float> vDitherOffset(fDitherAmount, -0.5f * fDitherAmount, 0.0f, 0.0f);
        pEffect->SetVectorArray(hfx.fParam_DitherOffsetScale, &vDitherOffset, 1);
        if (pDither) {
            pEffect->SetTexture(hfx.atex2D_Texture[2], pDither);
            pDevice->SetSamplerFilter(2, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
            pDevice->SetSamplerAddress(2, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP);
            pDither->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(13));
            // The dither rectangle counts how many times the dither texture tiles across the quad.
            // For example, a 1280-wide quad over a 64-wide texture repeats it 20 times, which with
            // wrap addressing gives one texel per pixel.
            afDitherRect[2] = w / static_cast<float>(pDither->RefPixelDesc().m_uiWidth);
            afDitherRect[3] = h / static_cast<float>(pDither->RefPixelDesc().m_uiHeight);
        }
    }
    if (bVignetteSim)
        SetVignetteSimulateParameters(fVignetteSimulate1, fVignetteSimulate2, fVignetteSimulate3, fVignetteSimulate0);

    const HRESULT hr =
        DrawScreenQuadT4(x, y, w, h, &avTexLTRB[0].x, &avTexLTRB[1].x, &avTexLTRB[2].x, afDitherRect, uiFlags);

    // Stage filters changed for point sampling go back to linear. The clamp addressing is left in
    // place, and each texture's own sampler mode is set back to the saved one.
    if (bFullColorDither) pDevice->SetSamplerFilter(2, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
    for (uint32_t i = 0; i < 2; ++i) {
        if (!apTextures[i]) continue;
        if (abPoint[i]) pDevice->SetSamplerFilter(i, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE);
        if (i == 0) {
            const EGPU_SAMPLERSTATEMODE eOldRenderTextureSamplerStateMode = aeOldMode[0];
            PFX_ASSERT(eOldRenderTextureSamplerStateMode != EGPUSSF_UNKNOWN);
        } else {
            const EGPU_SAMPLERSTATEMODE eOldGlareTextureSamplerStateMode = aeOldMode[1];
            PFX_ASSERT(eOldGlareTextureSamplerStateMode != EGPUSSF_UNKNOWN);
        }
        apTextures[i]->SetSamplerStateMode(aeOldMode[i]);
    }
    return hr;
}

} // namespace PPFX
