// CRenderGlare::GenerateGlare: the frame's values and the stages in their order: source (stepwise reduction and
// bright pass), bloom (a chain of blurred levels composed with per-level weights and tints), star, ghost and
// afterimage (gpurenderglare_star.cpp), composite.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpuglaredef.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexture.h"
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureutil.h"

#include <cmath>

namespace PPFX {

namespace {

// The fast decoding formats of the encoding pairs.
bool IsRemapType(int eFormat)
{
    // Called on m_eFrameSourceFormat in the bright pass. When true, the reduce-first copy writes
    // format 0 with scale 1, and PFXTM_GetNonRemapType(f) is handed to BrightPass in place of 0.
    return eFormat == 2 || eFormat == 5 || eFormat == 8 || eFormat == 11 || eFormat == 14;
}

// kOne is passed as the unit colour vector and kZero as the trailing zero vector in the Resample
// and blur calls below.
const VECTORT4<float> kOne(1.0f), kZero(0.0f);

// The texture utility for one call.
class CBorrowedTextureUtil {
public:
    // Each instance pairs one AddRef with one Release in its destructor, so the shared utility
    // stays referenced for the whole enclosing method, early returns included.
    CBorrowedTextureUtil() : m_pTexUtil(CSingleTextureUtil::AddRef()) {}
    ~CBorrowedTextureUtil() { CSingleTextureUtil::Release(); }
    CTextureUtil* operator->() const { return m_pTexUtil; }
    CTextureUtil* get() const { return m_pTexUtil; }

private:
    CTextureUtil* m_pTexUtil;
};

} // namespace

// ---- derived values --------------------------------------------------------------------------------------

float CRenderGlare::GetGlareIntensity() const
{
    // A missing glare definition makes the intensity 0, and every luminance derived from it
    // follows. Example: max mapping luminance 10, glare luminance 1 and intensity scale 1 give
    // 0.035 × 10 = 0.35.
    const float fGlareLuminance = m_pGlareDef ? m_pGlareDef->m_fGlareLuminance : 0.0f;
    return 0.035f * m_fMaxMappingLuminance * fGlareLuminance * m_fIntensityScale;
}

int CRenderGlare::GetNumFullSizeBloomLevels() const
{
    // The full-size level count never exceeds the active level count. GenerateGlare uses it for
    // the base weight, Bloom for its input chain and BloomCompose for its point-filtered sources.
    return std::min(m_glareParam.m_nFullSizeBloomLevels, m_nActiveBloomGaussianLevels);
}

float CRenderGlare::GetBloomLevelWeight(int i) const
{
    // Equals (scale × gain)^i, so level 0 always weighs 1. Example: scale 0.5 and gain 2 give 1 at
    // every level.
    return std::pow(m_fBloomScale, static_cast<float>(i)) * std::pow(m_fBloomLevelGain, static_cast<float>(i));
}

float CRenderGlare::GetBloomLuminance() const
{
    const float fBloomLuminance = m_pGlareDef ? m_pGlareDef->m_fBloomLuminance : 0.0f;
    float B = fBloomLuminance * GetGlareIntensity();
    const float s = m_fBloomScale;
    if (s != 1.0f) {
        // N counts the active levels less two, but is at least 1. Example: 6 levels with scale 0.5
        // give N = 4 and a divisor of 0.25 + 4 − 0.707 ≈ 3.54, so B is multiplied by about 1.13.
        const float N = static_cast<float>(std::max(m_nActiveBloomGaussianLevels - 2, 1));
        B *= N / (std::pow(s, N / 2.0f) + N - std::sqrt(s));
    }
    return B;
}

float CRenderGlare::GetGlareSizeScale(float fExponent) const
{
    // Example: a glare width of 640 with a tangent of half the field of view of 0.5 gives 640 /
    // 320 × 1^e = 2 for any exponent.
    return static_cast<float>(m_glareParam.m_uiWidth) / 320.0f * std::pow(1.0f / (2.0f * m_fTanHalfFov), fExponent);
}

float CRenderGlare::GetStarLuminance() const
{
    const float fStarLuminance = m_pGlareDef ? m_pGlareDef->m_fStarLuminance : 0.0f;
    return (m_glareParam.m_bPrecisionMode ? 0.1f : 0.04f) * fStarLuminance * GetGlareIntensity();
}

CRenderTexture* CRenderGlare::GetBloomLevelResult(int level) const
{
    const int i = level;
    // Returns null for a negative or too-high level, or when no level info is allocated.
    if (!(i < GetNumActiveBloomGaussianLevels()) || i < 0 || !m_pBloomLevelInfo) {
        PFX_ASSERT(level < GetNumActiveBloomGaussianLevels());
        return nullptr;
    }
    CRenderTexture* pBloomLevelResult = m_pBloomLevelInfo[i].m_pLevelSource;
    PFX_ASSERT(pBloomLevelResult);
    return pBloomLevelResult;
}

CRenderTexture* CRenderGlare::GetBloomLevelResultUpsampled(int level) const
{
    const int i = level;
    if (!(i < GetNumActiveBloomGaussianLevels()) || i < 0 || !m_pBloomLevelInfo) {
        PFX_ASSERT(level < GetNumActiveBloomGaussianLevels());
        return nullptr;
    }
    const BLOOMLEVELINFO& info = m_pBloomLevelInfo[i];
    // Prefers the level's upsampled copy, which Bloom writes when that target exists, and falls
    // back to the level's own source.
    CRenderTexture* pBloomLevelResult = info.m_pLevelUpsample ? info.m_pLevelUpsample : info.m_pLevelSource;
    PFX_ASSERT(pBloomLevelResult);
    return pBloomLevelResult;
}

CRenderTexture* CRenderGlare::GetGhostLevelSource(int level, bool bApplyLevelFactor, float* pfGain) const
{
    const int n = m_nActiveBloomGaussianLevels;
    // The requested level is offset by m_nBloomLevelOffset and clamped to [0, n − 1]. d is
    // negative only when the clamp cut the level down, and each missing level then scales the gain
    // by 1/4. Example: n = 5, offset 3 and level 2 ask for 5 and get k = 4, so d = −1.
    const int k = std::min(std::max(level + m_nBloomLevelOffset, 0), n - 1);
    const int d = std::min(k - level - m_nBloomLevelOffset, 0);
    float q = 1.0f;
    const float fBase = m_pGlareDef ? m_pGlareDef->m_fGhostLevelFactor * 1.414f : 1.0f;
    // The level factor, the definition's ghost factor × 1.414, is raised to the power k − offset.
    // It is applied only when asked for and when it is not exactly 1.
    if (bApplyLevelFactor && fBase != 1.0f) q = std::pow(fBase, static_cast<float>(k - m_nBloomLevelOffset));
    *pfGain = 1.0f / GetBloomLevelWeight(k) * std::pow(4.0f, static_cast<float>(d)) * q;
    // pfGain is written even when a null texture is returned, so callers must always pass a valid
    // pointer.
    return m_pBloomLevelInfo ? m_pBloomLevelInfo[k].m_pLevelSource : nullptr;
}

bool CRenderGlare::IsStarEnabled() const
{
    // Composite applies this same test when it decides whether to add m_pStarResult, so the star
    // stage and the composite agree on whether a star is present.
    return m_pStarGeneration && m_pStarResult && m_pStarGeneration->GetNumTextures() > 0 && m_pGlareDef &&
        m_fIntensityScale > 0.0f && m_pGlareDef->m_starDef.m_nStarLines >= 1 && m_glareParam.m_nMaxStarStreaks >= 1 &&
        m_pGlareDef->m_fGlareLuminance > 0.0f && m_pGlareDef->m_fStarLuminance > 0.0f;
}

bool CRenderGlare::IsGhostEnabled() const
{
    // Composite adds m_pGhostGeneration's texture 0 only under this same test.
    return m_pGhostGeneration && m_pGhostGeneration->GetNumTextures() > 0 && m_pGPUTextureTrimCircle && m_pGlareDef &&
        m_fIntensityScale > 0.0f && m_pGlareDef->m_fGlareLuminance > 0.0f && m_pGlareDef->m_fGhostLuminance > 0.0f;
}

bool CRenderGlare::IsAfterimageEnabled() const
{
    // Composite adds the afterimage texture only under this same test, even when bSkipAfterimage
    // left it unchanged this frame.
    return m_ppAfterimageGeneration && m_pGlareDef && m_fIntensityScale > 0.0f &&
        m_pGlareDef->m_fGlareLuminance > 0.0f && m_pGlareDef->m_fAfterimageDuration > 0.0f &&
        m_pGlareDef->m_fAfterimageLuminance > 0.0f;
}

bool CRenderGlare::IsHdrGlareFormat() const
{
    const EGPU_FORMAT e = m_glareParam.m_eGlareFormat;
    // HDR formats give the afterimage a larger fade constant.
    return GPUFMT_IsFloatFormat(e) || GPUFMT_Is16BitIntegerFormat(e);
}

bool CRenderGlare::IsSRGBGlareBuffers8() const
{
    return m_bSRGBGlareBuffers && GPUFMT_Is8BitFormat(m_glareParam.m_eGlareFormat);
}

// ---- the frame -------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare(CRenderTexture* pSource, float fLuminance, float fIntensityScale, float fThreshold,
                                    int eBrightPassType, float fBrightPassRemap, int eGlareShape,
                                    const CGlareDef* pUserGlareDef, float fAfterimageScale, float fCameraRoll,
                                    bool bSkipAfterimage)
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare() ====\n");
    // Refused before anything is set: a shape is a library index.
    if (!pSource || !pSource->GetGPUTexture() || eGlareShape < -1 || eGlareShape >= PFXGS_NUM) return E_INVALIDARG;
    if (!m_pGPUDevice) return E_FAIL;
    if (!m_pGlareSource || !m_pGlareResult || !m_pBloomLevelInfo) return E_UNEXPECTED;
    // A shape of −1 selects the caller's definition, and any other shape selects a preset. A null
    // result from either fails with E_FAIL.
    const CGlareDef* pGlareDef = eGlareShape == -1 ? pUserGlareDef : CGlareDef::GetPreset(eGlareShape);
    if (!pGlareDef) return E_FAIL;

    m_fSourceScale = static_cast<float>(m_glareParam.m_uiWidth) / static_cast<float>(pSource->GetWidth());
    // The offset is the truncated base-2 log of glare width / source width, plus 2. Examples with
    // a glare width of 320: a 1280 source gives 0, 640 gives 1 and 320 gives 2. A ratio of 0.7
    // truncates toward zero, so it also gives 2.
    m_nBloomLevelOffset = static_cast<int>(std::trunc(std::log2(m_fSourceScale))) + 2;
    m_fLuminance = fLuminance;
    m_eBrightPassType = eBrightPassType;
    m_fBrightPassRemap = fBrightPassRemap;
    m_fBrightPassThreshold = fThreshold;
    // A negative scale falls back to 1. A scale of zero is kept, which disables the star, ghost
    // and afterimage stages through their enable tests.
    m_fIntensityScale = fIntensityScale < 0.0f ? 1.0f : fIntensityScale;
    m_fAfterimageScale = fAfterimageScale;
    m_fCameraRoll = fCameraRoll;
    m_pGlareDef = pGlareDef;
    // This must be stored before the base weight and before any stage, because the intensity and
    // luminance getters read it.
    m_fMaxMappingLuminance = GetEffectiveMaxMappingLuminance();
    // Computed as 2^−(F−1) × (1.8 in precision mode, else 2.2) × bloom gain. Example: F = 3
    // outside precision mode with gain 1 gives 0.25 × 2.2 = 0.55.
    m_fBloomBaseWeight = std::ldexp(1.0f, -(GetNumFullSizeBloomLevels() - 1)) *
        (m_glareParam.m_bPrecisionMode ? 1.8f : 2.2f) * m_fBloomGain;

    CBorrowedTextureUtil pTexUtil;
    if (!pTexUtil.get()) return E_FAIL;
    // Defaults for 16 samplers are set to linear filtering and border addressing before any stage
    // draws.
    pTexUtil->SetDefaultSamplerStates(16, D3DTEXF_LINEAR, D3DTADDRESS_BORDER);
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);

    // The order matters: star reads the bright-pass output and the bloom levels, ghost and
    // afterimage read the bloom levels, and composite reads every result. Each stage runs only if
    // all earlier ones succeeded.
    HRESULT hr = GenerateGlare_Source(pSource);
    if (_SUCCEEDED(hr)) hr = GenerateGlare_Bloom();
    if (_SUCCEEDED(hr)) hr = GenerateGlare_Star();
    if (_SUCCEEDED(hr)) hr = GenerateGlare_Ghost();
    if (_SUCCEEDED(hr) && !bSkipAfterimage) hr = GenerateGlare_Afterimage();
    if (_SUCCEEDED(hr)) hr = GenerateGlare_Composite();
    // On failure the view luminance is left unset and the final resolve is skipped.
    if (_FAILED(hr)) return hr;

    SetViewLuminance(m_fLuminance, -1);
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare() succeeded. ====\n");
    return S_OK;
}

// ---- source ----------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Source(CRenderTexture* pSource)
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Source() ====\n");
    CBorrowedTextureUtil pTexUtil;
    CRenderTexture* pCurrent = pSource;
    // Stepwise reduction runs only when work textures exist. It is also skipped when a float
    // source would be reduced into a non-float first work texture; the bright pass then reads the
    // full-size source.
    if (m_nResizeWorks > 0 && m_ppResizeWork &&
        !(GPUFMT_IsFloatFormat(pSource->GetFormat()) && m_ppResizeWork[0] &&
          !GPUFMT_IsFloatFormat(m_ppResizeWork[0]->GetFormat()))) {
        pCurrent = pTexUtil->ResampleSteps(pSource, m_nResizeWorks, m_ppResizeWork);
    }
    const HRESULT hr = GenerateGlare_SourceBrightPass(pCurrent);
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    // Scissor is switched off whatever the result, because the bright pass may have enabled it.
    m_pGPUDevice->SetScissorTestMode(0);
    if (_SUCCEEDED(hr)) PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Source() succeeded. ====\n");
    return hr;
}

HRESULT CRenderGlare::GenerateGlare_SourceBrightPass(CRenderTexture* S)
{
    CBorrowedTextureUtil pTexUtil;
    IGPUDevice* pDevice = m_pGPUDevice;
    // G0 receives the optional reduce-first copy. G1 is the bright-pass output that the star and
    // ghost stages later read as texture 1.
    CRenderTexture* G0 = m_pGlareSource->RefTexture(0);
    CRenderTexture* G1 = m_pGlareSource->RefTexture(1);
    const int f = m_eFrameSourceFormat;
    const float M = m_fMaxMappingLuminance, t = m_fBrightPassThreshold;
    int k = m_eBrightPassType;
    // A remap factor of exactly 1 is downgraded to the plain luminance threshold, and a zero
    // threshold then downgrades either threshold type to passthrough.
    if (k == FXBPT_THRESHOLD_LUMINANCE_REMAP && m_fBrightPassRemap == 1.0f) k = FXBPT_THRESHOLD_LUMINANCE;
    if ((k == FXBPT_THRESHOLD || k == FXBPT_THRESHOLD_LUMINANCE) && t == 0.0f) k = FXBPT_PASSTHROUGH;

    const bool bFast = IsRemapType(f);
    // Example: with G0 at 320×180, a 1280×720 source exceeds 641, so it is large.
    const bool bLarge = S->GetWidth() > 2 * G0->GetWidth() + 1 || S->GetHeight() > 2 * G0->GetHeight() + 1;
    const bool bDiffers = S->GetWidth() != G0->GetWidth() || S->GetHeight() != G0->GetHeight();
    const bool bFilterable = S->IsFilterable();
    // Reduce first when the source cannot be filtered and differs in size from G0, or when it is
    // filterable and large but no stepwise reduction ran.
    const bool bReduceFirst = (!bFilterable && bDiffers) || (bFilterable && bLarge && m_nResizeWorks == 0);

    const bool bVignette = GetVignetteEnable();
    const VECTORT4<float> vRect = GetVignetteRect();
    const VECTORT4<float>* pRect = bVignette ? &vRect : nullptr;
    const float fViewFactor = m_bVignetteSimulate ? m_fTanHalfFov : 0.0f;
    const float* o = m_afVignetteOptics;
    // Without border addressing, scissor is enabled before drawing into G1.
    const bool bBorder = pDevice->IsSupported_TextureAddress_Border();

    pDevice->SetScissorTestMode(0);
    if (IsSRGBGlareBuffers8()) pDevice->SetSRGBWriteMode(1);
    HRESULT hr;
    // Passthrough without vignette is a single scaled copy by L/M into G1. For a fast format this
    // applies only when L/M is exactly 1; otherwise the other branches run.
    if (k == FXBPT_PASSTHROUGH && !bVignette && (!bFast || m_fLuminance / M == 1.0f)) {
        if (!bBorder) pDevice->SetScissorTestMode(1);
        hr = pTexUtil->Resample(S, G1, f, VECTORT4<float>(m_fLuminance / M), 0, false, false, 0.0f, 0.0f, 1, 0.0f, 1.0f,
                                kZero, nullptr);
    } else if (bReduceFirst) {
        // A fast format is copied unscaled with format 0. Any other format is pre-scaled by L/(M +
        // t), and M + t is then handed to BrightPass as its luminance.
        const float fScale = bFast ? 1.0f : m_fLuminance / (M + t);
        hr = pTexUtil->Resample(S, G0, bFast ? 0 : f, VECTORT4<float>(fScale), 0, false, false, 0.0f, 0.0f, 1, 0.0f,
                                1.0f, kZero, nullptr);
        if (!bBorder) pDevice->SetScissorTestMode(1);
        // G0 is point-sampled during the pass and set back to linear filtering afterwards.
        G0->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
        const float fNotFastDecodeProcessScale = 1.0f / (M + t);
        if (!bFast && !(fNotFastDecodeProcessScale > 0.0f)) PFX_ASSERT(fNotFastDecodeProcessScale > 0.0f);
        const HRESULT hrPass =
            pTexUtil->BrightPass(G0, G1, bFast ? m_fLuminance : M + t, 1.0f / M, t, k, m_fBrightPassRemap, pRect,
                                 fViewFactor, o[0], o[1], o[2], bFast ? PFXTM_GetNonRemapType(f) : 0, 1, false);
        G0->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
        // A failed reduction keeps its own error ahead of any bright-pass error.
        if (_SUCCEEDED(hr)) hr = hrPass;
    } else {
        if (!bBorder) pDevice->SetScissorTestMode(1);
        const bool bSameSize = S->GetWidth() == G1->GetWidth() && S->GetHeight() == G1->GetHeight();
        // A same-size source is point-sampled for a one-to-one read, and is set back to linear
        // filtering after the pass in either case.
        if (bSameSize) S->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
        hr = pTexUtil->BrightPass(S, G1, m_fLuminance, 1.0f / M, t, k, m_fBrightPassRemap, pRect, fViewFactor, o[0],
                                  o[1], o[2], PFXTM_GetNonRemapType(f), 1, false);
        S->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    }
    // The sampler sRGB flag is set only for 8-bit sRGB buffers, matching the write mode set above.
    if (IsSRGBGlareBuffers8()) pTexUtil->SetSamplerSRGBTexture(16, true);
    return hr;
}

// ---- bloom -----------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Bloom()
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Bloom() ====\n");
    CBorrowedTextureUtil pTexUtil;
    const int n = m_nActiveBloomGaussianLevels, F = GetNumFullSizeBloomLevels();
    const EGPU_FORMAT eFormat = m_glareParam.m_eGlareFormat;
    float g;
    // The gain is 1 for float formats and 2 for 8- and 10-bit formats. Any other format takes the
    // nth root of the bloom luminance, capped at 2. Example: a luminance of 0.5 over 5 levels
    // gives 0.5^0.2 ≈ 0.87.
    if (GPUFMT_IsFloatFormat(eFormat)) g = 1.0f;
    else if (GPUFMT_Is8BitFormat(eFormat) || GPUFMT_Is10BitFormat(eFormat)) g = 2.0f;
    else g = std::min(std::pow(GetBloomLuminance(), 1.0f / static_cast<float>(n)), 2.0f);
    SetBloomLevelGain(g);

    const float s = m_fBloomScale;
    float b = 1.0f;
    if (s != 1.0f) {
        const float Fp = m_glareParam.m_bPrecisionMode ? 1.8f : 2.2f;
        // Example: height 720, factor 2.2 and gain 1 give log2(0.00306) ≈ −8.35, so e ≈ 4.35, and
        // a scale of 0.5 makes b ≈ 2^4.35 ≈ 20.4.
        const float e = -std::log2(Fp * m_fBloomGain / static_cast<float>(m_glareParam.m_uiHeight)) - 4.0f;
        b = 1.0f / std::pow(s, e);
    }
    HRESULT hrBlur = S_OK;
    for (int i = 0; i < n; ++i) {
        const BLOOMLEVELINFO& L = m_pBloomLevelInfo[i];
        CRenderTexture* pInput = L.m_pLevelInput;
        // Level 0 reads its own input. Levels below F blur the previous level's result directly at
        // full size. From F on, the previous result is first resampled into this level's input.
        if (i > 0 && i < F) pInput = m_pBloomLevelInfo[i - 1].m_pLevelSource;
        if (i >= F)
            pTexUtil->Resample(m_pBloomLevelInfo[i - 1].m_pLevelSource, L.m_pLevelInput, 0, kOne, 1, false, false, 0.0f,
                               0.0f, 1, 0.0f, 1.0f, kZero, nullptr);
        const float r = m_fBloomBaseWeight * L.m_fSampleScale;
        // In precision mode, levels after 0 are boosted by 1.5.
        const float c = b * (i > 0 && m_glareParam.m_bPrecisionMode ? 1.5f : 1.0f);
        HRESULT hr;
        // Precision mode blurs level 0 with a Gaussian sub-rectangle blur. Every other level uses
        // the weighted resample through its work texture.
        if (m_glareParam.m_bPrecisionMode && i == 0)
            hr = pTexUtil->GaussianBlurSubRect(pInput, L.m_pLevelSource, c, m_eFrameGlareFormat, kOne, 1.0f, false,
                                               false, 0, 0);
        else
            hr = pTexUtil->ResampleFilterWeighted(pInput, L.m_pLevelWork, L.m_pLevelSource, VECTORT4<float>(r), c,
                                                  m_fBloomFilterWeight, m_eFrameGlareFormat, kOne, false, false, false,
                                                  0, 0);
        // A blur failure is remembered but the loop and the compose still run. The blur error is
        // returned only after the compose succeeds.
        if (_FAILED(hr)) hrBlur = hr;
        // After level 0, b takes the factor scale × gain once, and the later levels share it.
        // Example: b = 1, scale 0.5 and gain 2 leave b at 1.
        if (i == 0) b *= s * g;
        // The upsampled copy is what BloomCompose and the ghost stage read through
        // GetBloomLevelResultUpsampled.
        if (L.m_pLevelUpsample)
            pTexUtil->Resample(L.m_pLevelSource, L.m_pLevelUpsample, 0, kOne, 0, false, false, 0.0f, 0.0f, 1, 0.375f,
                               1.0f, kZero, nullptr);
    }
    const HRESULT hr = GenerateGlare_BloomCompose();
    if (_FAILED(hr)) return hr;
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    if (_FAILED(hrBlur)) return hrBlur;
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Bloom() succeeded. ====\n");
    return S_OK;
}

HRESULT CRenderGlare::GenerateGlare_BloomCompose()
{
    CBorrowedTextureUtil pTexUtil;
    const int n = m_nActiveBloomGaussianLevels, F = GetNumFullSizeBloomLevels();
    // These fixed arrays require n to be no more than MAX_BLOOM_LEVELS.
    CRenderTexture* apSource[MAX_BLOOM_LEVELS];
    VECTORT4<float> avColor[MAX_BLOOM_LEVELS];
    for (int i = 0; i < n; ++i) apSource[i] = GetBloomLevelResultUpsampled(i);
    const bool bBloomOnly = IsBloomOnly();
    // Bloom-only output goes straight to the glare result. Otherwise it goes to m_pBloomResult,
    // which Composite reads.
    CRenderTexture* pDest = bBloomOnly ? m_pGlareResult : m_pBloomResult;
    const bool bSRGB = bBloomOnly && IsSRGBGlareBuffers8();
    if (bSRGB) m_pGPUDevice->SetSRGBWriteMode(0);

    const float B = GetBloomLuminance();
    // The tint starts at the chromatic level plus the offset minus 1, capped at n − 3. A negative
    // start disables tinting.
    const int t = std::min(m_pGlareDef->m_nBloomChromaticLevel + m_nBloomLevelOffset - 1, n - 3);
    const VECTORT4<float> white(1.0f);
    const VECTORT4<float>* avChromatic = CStarDef::GetChromaticColors();
    for (int i = 0; i < n; ++i) {
        // Dividing by the level weight cancels the (scale × gain)^i built into each level.
        // Example: B = 0.4 at a level weighing 0.5 gives 0.8.
        const float w = B / GetBloomLevelWeight(i);
        if (m_pGlareDef->m_fBloomChromatic > 0.0f && t >= 0 && i >= t) {
            // Tinted levels cycle through chromatic colours 1 to 3. Example: with t = 2, levels 2,
            // 3, 4 and 5 use colours 1, 2, 3 and 1.
            const VECTORT4<float>& C = avChromatic[(i - t) % 3 + 1];
            const VECTORT4<float> c = white + (C - white) * m_pGlareDef->m_fBloomChromatic;
            // The blended tint is normalised so its three channels sum to 3w, keeping the level's
            // overall weight at w.
            avColor[i] = c * (3.0f / (c.x + c.y + c.z) * w);
        } else {
            avColor[i] = VECTORT4<float>(w);
        }
    }
    // Full-size levels are point-sampled during the draw and set back to linear filtering
    // afterwards.
    for (int i = 0; i < F; ++i) apSource[i]->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
    const HRESULT hr = pTexUtil->DrawTexturesMadLumGamma(pDest, n, apSource, avColor, 1.0f, m_fBloomLevelScale,
                                                         m_eFrameGlareFormat, false);
    for (int i = 0; i < F; ++i) apSource[i]->GetGPUTexture()->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
    if (_FAILED(hr)) {
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    if (bSRGB) pTexUtil->SetSamplerSRGBTexture(16, false);
    return S_OK;
}

// ---- composite -------------------------------------------------------------------------------------------

HRESULT CRenderGlare::GenerateGlare_Composite()
{
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Composite() ====\n");
    CBorrowedTextureUtil pTexUtil;
    const bool bBloomOnly = IsBloomOnly();
    const float u = m_fResultUpsampleBlendActive;
    // In bloom-only mode the compose already wrote the glare result, so without an upsample blend
    // there is nothing left to do.
    if (bBloomOnly && !(u > 0.0f)) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Composite() skipped. ====\n");
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (!bBloomOnly) {
        CRenderTexture* pDest = m_pGlareResult;
        CRenderTexture::SetDepthStencilSurface(nullptr, nullptr);
        hr = pDest->SetRenderTarget(0, 0, true, 0, 0);
        if (IsSRGBGlareBuffers8()) m_pGPUDevice->SetSRGBWriteMode(0);
        // Up to four sources: bloom always, then star, ghost and afterimage under the same enable
        // tests their stages use.
        CRenderTexture* apSource[4];
        int nSources = 0;
        apSource[nSources++] = m_pBloomResult;
        if (IsStarEnabled()) apSource[nSources++] = m_pStarResult;
        if (IsGhostEnabled()) apSource[nSources++] = m_pGhostGeneration->RefTexture(0);
        if (IsAfterimageEnabled()) apSource[nSources++] = GetAfterimageTexture(-1, -1);
        EGPU_SAMPLERSTATEMODE aeSamplerState[4];
        for (int i = 0; i < nSources; ++i) {
            IGPUTexture* pTexture = apSource[i]->GetGPUTexture();
            pTexture->SetSamplerFilterMode(EGPUSSF_FILTER_POINT);
            // The state saved here already includes the point filter. It is restored after the
            // draw, followed by linear filtering.
            aeSamplerState[i] = pTexture->GetSamplerStateMode();
            const bool bSameSize =
                apSource[i]->GetWidth() == pDest->GetWidth() && apSource[i]->GetHeight() == pDest->GetHeight();
            // Same-size sources are point-sampled and all others are filtered linearly, with
            // clamped addressing so edges do not wrap.
            pTexture->SetSamplerFilterMode(bSameSize ? EGPUSSF_FILTER_POINT : EGPUSSF_FILTER_LINEAR);
            pTexture->SetSamplerAddressMode(EGPUSSF_ADDRESS_CLAMP);
        }
        // Log tonemap parameters are updated only for a non-zero composite mode.
        if (m_eCompositeMode != 0) pTexUtil->UpdateLogTonemapParameters(m_fCompositeA, m_fCompositeB);
        if (_SUCCEEDED(hr)) {
            hr = pTexUtil->DrawRectGPU_MadLumGammaTn(
                0.0f, 0.0f, static_cast<float>(pDest->GetWidth()), static_cast<float>(pDest->GetHeight()), 0.0f, 0.0f,
                m_pBloomResult->GetTexCoordU(static_cast<float>(m_pBloomResult->GetWidth())),
                m_pBloomResult->GetTexCoordV(static_cast<float>(m_pBloomResult->GetHeight())), 1.0f, nSources, apSource,
                nullptr, m_eCompositeMode, 0);
            if (_FAILED(hr))
                PFX_ERROR("CRenderGlare::GenerateGlare_Composite(): pTexUtil->DrawRectGPU_MadLumGammaTn() failed "
                          "(E:0x%x).\n",
                          static_cast<unsigned>(hr));
        }
        for (int i = 0; i < nSources; ++i) {
            IGPUTexture* pTexture = apSource[i]->GetGPUTexture();
            pTexture->SetSamplerStateMode(aeSamplerState[i]);
            pTexture->SetSamplerFilterMode(EGPUSSF_FILTER_LINEAR);
        }
        if (IsSRGBGlareBuffers8()) pTexUtil->SetSamplerSRGBTexture(16, false);
    }
    // The upsample blend also runs in bloom-only mode, using half the active blend factor.
    if (_SUCCEEDED(hr) && u > 0.0f) {
        CRenderTexture* pDst = m_pGlareResultUpsample;
        PFX_ASSERT(pDst);
        PFX_ASSERT(pDst == GetGlareResultEffectiveTexture());
        if (pDst)
            hr = pTexUtil->Resample(m_pGlareResult, pDst, 0, kOne, 0, false, false, 0.0f, 0.0f, 1, u * 0.5f, 1.0f,
                                    kZero, nullptr);
    }
    // The resolve runs whether or not the draws succeeded.
    CRenderTexture::ResolveCurrentRenderTextures(ERRTIDF_RT_0, 0);
    if (_FAILED(hr)) {
        PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Composite() failed. ====\n");
        PFX_ASSERT(_SUCCEEDED(hr));
        return hr;
    }
    PFX_TRACE(2, "==== CRenderGlare::GenerateGlare_Composite() succeeded. ====\n");
    return S_OK;
}

} // namespace PPFX
