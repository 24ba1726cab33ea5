// CPostEffect: the settings of the glare, the vignette, the final tone map (exposure, function, back end,
// colour, scene colour matrix, resample filter) and the multisample mode of the scene buffers.
#include "ppfxposteffect.h"

#include "gpu/GPUSurface.h"
#include "gpu/gpuglaredef.h"

namespace PPFX {

// USERDEFINED passes through unchanged, and an out-of-range shape asserts and also yields
// USERDEFINED. Every other shape indexes the table, which maps each shape to the same number.
int32_t PFXGS_GetGlareLibraryIndex(int32_t eShape)
{
    // Shapes onto glare library entries: one to one.
    static const int32_t s_array[PFXGS_NUM] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    if (eShape == PFXGS_USERDEFINED) return PFXGS_USERDEFINED;
    if (eShape < PFXGS_DISABLE || eShape >= PFXGS_NUM) {
        PFX_ASSERT_TEXT(false, "eType >= PFXGS_DISABLE && eType < PFXGS_NUM");
        return PFXGS_USERDEFINED;
    }
    return s_array[eShape];
}

HRESULT CPostEffect::SetGlareParameters(float fLuminanceScale, float fThreshold, int32_t eBrightPass,
                                        float fRemapFactor)
{
    // Every check runs before anything is stored, so any refusal keeps all four previous values.
    if (!AreFinite("SetGlareParameters", {fLuminanceScale, fThreshold, fRemapFactor})) return E_INVALIDARG;
    if (!(fRemapFactor > 0.0f)) {
        PFX_ERROR("CPostEffect::SetGlareParameters(): GlareRemapFactor must be greater than 0.0.\n");
        PFX_ASSERT(fRemapFactor > 0.0f);
        return E_FAIL;
    }
    // The frame maps the bright pass through a table of two entries.
    if (eBrightPass < PFXGBP_THRESHOLD || eBrightPass >= PFXGBP_NUM) {
        PFX_ERROR("CPostEffect::SetGlareParameters(): %d is not a glare bright pass.\n", static_cast<int>(eBrightPass));
        return E_INVALIDARG;
    }
    m_fGlareLuminanceScale = fLuminanceScale;
    m_fGlareThreshold = fThreshold;
    m_eGlareBrightPass = eBrightPass;
    // Positive factors below 0.001 are raised to it; e.g. 0.0005 is stored as 0.001.
    m_fGlareRemapFactor = fRemapFactor < 0.001f ? 0.001f : fRemapFactor;
    return S_OK;
}

HRESULT CPostEffect::SetGlareShape(int32_t eGlareShape)
{
    // The glare stage refuses any other shape each frame.
    if (eGlareShape < PFXGS_USERDEFINED || eGlareShape >= PFXGS_NUM) {
        PFX_ERROR("CPostEffect::SetGlareShape(): %d is not a glare shape.\n", static_cast<int>(eGlareShape));
        return E_INVALIDARG;
    }
    // The value is only stored here; the glare stage reads it later.
    m_eGlareShape = eGlareShape;
    return S_OK;
}

// Copies the preset for the shape into the caller's struct and returns that same pointer. Star
// line count, streak lengths and camera rotation come from the nested star definition, and
// everything else comes from the glare preset. A null pDef, an out-of-range shape or a shape
// without a preset returns nullptr and leaves pDef untouched.
PFX_GLARESHAPEDEF* CPostEffect::GetGlareShapeDefinition(PFX_GLARESHAPEDEF* pDef, int32_t eGlareShape) const
{
    if (!pDef || eGlareShape < PFXGS_DISABLE || eGlareShape >= PFXGS_NUM) return nullptr;
    const CGlareDef* pGlare = CGlareDef::GetPreset(PFXGS_GetGlareLibraryIndex(eGlareShape));
    if (!pGlare) return nullptr;
    const CStarDef& star = pGlare->m_starDef;
    pDef->m_fGlareLuminance = pGlare->m_fGlareLuminance;
    pDef->m_fBloomLuminance = pGlare->m_fBloomLuminance;
    pDef->m_fBloomChromatic = pGlare->m_fBloomChromatic;
    pDef->m_nBloomChromaticLevel = pGlare->m_nBloomChromaticLevel;
    pDef->m_fGhostLuminance = pGlare->m_fGhostLuminance;
    pDef->m_fGhostLevelFactor = pGlare->m_fGhostLevelFactor;
    pDef->m_fGhostDistortion = pGlare->m_fGhostDistortion;
    pDef->m_bGhostFromGlareSource = pGlare->m_bGhostFromGlareSource;
    pDef->m_fStarLuminance = pGlare->m_fStarLuminance;
    pDef->m_nStarLines = star.m_nStarLines;
    pDef->m_fStarStreakLength = star.m_fStreakLength;
    pDef->m_fStarStreakLengthOdd = star.m_fStreakLengthOdd;
    pDef->m_bStarRotateWithCamera = star.m_bRotateWithCamera;
    pDef->m_fStarInclination = pGlare->m_fStarInclination;
    pDef->m_fStarChromatic = pGlare->m_fStarChromatic;
    pDef->m_bStarSpectral = pGlare->m_bStarSpectral;
    pDef->m_fAfterimageLuminance = pGlare->m_fAfterimageLuminance;
    pDef->m_fAfterimageDuration = pGlare->m_fAfterimageDuration;
    return pDef;
}

HRESULT CPostEffect::SetVignetteParameters(float fIntensity, float fFovDependence)
{
    if (!AreFinite("SetVignetteParameters", {fIntensity, fFovDependence})) return E_INVALIDARG;
    // An intensity of exactly 0 only switches the vignette mode to 0; the stored intensity and FOV
    // dependence stay as they were. Any other finite intensity, negative ones included, sets mode
    // 1 and stores both values.
    if (fIntensity == 0.0f) {
        m_eVignetteMode = 0;
        return S_OK;
    }
    m_eVignetteMode = 1;
    m_fVignetteIntensity = fIntensity;
    m_fVignetteFovDependence = fFovDependence;
    return S_OK;
}

HRESULT CPostEffect::SetTonemapExposure(float fExposure)
{
    if (!AreFinite("SetTonemapExposure", {fExposure})) return E_INVALIDARG;
    // A non-positive exposure would be divided by and take a logarithm of: refused, the old value kept.
    if (!(fExposure > 0.0f)) {
        PFX_ASSERT(fExposure > 0.0f);
        return E_INVALIDARG;
    }
    m_fTonemapExposure = fExposure;
    return S_OK;
}

namespace {

// Linear scan of the list; an empty list gives false.
bool IsOneOf(int32_t eValue, std::initializer_list<int32_t> values)
{
    for (int32_t e : values)
        if (e == eValue) return true;
    return false;
}

} // namespace

HRESULT CPostEffect::SetTonemapFunction(int32_t eTonemap, float fMappingFactor)
{
    if (!AreFinite("SetTonemapFunction", {fMappingFactor})) return E_INVALIDARG;
    // A mapping factor of 0 or less would give an infinite or negative mapping: refused, nothing stored.
    if (!(fMappingFactor > 0.0f)) {
        PFX_ASSERT(fMappingFactor > 0.0f);
        return E_INVALIDARG;
    }

    // The automatic tone map as the frame resolves it, for the check against the dynamic range mode.
    const int32_t eResolved = PFXTM_ResolveAutomatic(eTonemap, m_bRemapHdrEffects, m_bRemapHdrGlare);

    bool bValid = false;
    // The three dynamic range modes are tested in order: remap via buffer, remap on the fly, then
    // plain tone maps in the range PFXTM_LINEAR to PFXTM_LOGLUM.
    if (m_bRemapHdrViaBuffer) {
        int32_t eCheck = eResolved;
        // When the low 16 bits equal 8, they are replaced by the high 16 bits before the
        // comparison; e.g. 0x00030008 becomes 0x00030003. Any other value is compared unchanged.
        if ((eCheck & 0xFFFF) == 8) eCheck = (eCheck & ~0xFFFF) | ((eCheck >> 16) & 0xFFFF);
        bValid = IsOneOf(eCheck,
                         {PFXTM_REMAP_REINHARD, PFXTM_REMAP_REINHARDLUM, PFXTM_REMAP_LOG, PFXTM_REMAP_LOGLUM,
                          PFXTM_REMAP_ALPHALUM, PFXTM_REMAP_REINHARD_LINEARSAT, PFXTM_REMAP_REINHARD_SENSITOMETRIC,
                          PFXTM_REMAP_REINHARD_LINEAR, PFXTM_REMAP_REINHARD_REINHARDLUM, PFXTM_REMAP_REINHARD_LOG,
                          PFXTM_REMAP_REINHARD_LOGLUM, PFXTM_REMAP_ALPHALUM_LINEAR, PFXTM_REMAP_ALPHALUM_SENSITOMETRIC,
                          PFXTM_REMAP_ALPHALUM_REINHARD, PFXTM_REMAP_ALPHALUM_REINHARDLUM, PFXTM_REMAP_ALPHALUM_LOG,
                          PFXTM_REMAP_ALPHALUM_LOGLUM});
        PFX_ASSERT_TEXT(bValid,
                        "eTonemap == PFXTM_REMAP_REINHARD || eTonemap == PFXTM_REMAP_REINHARDLUM || eTonemap "
                        "== PFXTM_REMAP_LOG || eTonemap == PFXTM_REMAP_LOGLUM || eTonemap == "
                        "PFXTM_REMAP_ALPHALUM || eTonemap == PFXTM_REMAP_REINHARD_LINEARSAT || eTonemap == "
                        "PFXTM_REMAP_REINHARD_SENSITOMETRIC || eTonemap == PFXTM_REMAP_REINHARD_LINEAR || "
                        "eTonemap == PFXTM_REMAP_REINHARD_REINHARDLUM || eTonemap == PFXTM_REMAP_REINHARD_LOG "
                        "|| eTonemap == PFXTM_REMAP_REINHARD_LOGLUM || eTonemap == "
                        "PFXTM_REMAP_ALPHALUM_LINEAR || eTonemap == PFXTM_REMAP_ALPHALUM_SENSITOMETRIC || "
                        "eTonemap == PFXTM_REMAP_ALPHALUM_REINHARD || eTonemap == "
                        "PFXTM_REMAP_ALPHALUM_REINHARDLUM || eTonemap == PFXTM_REMAP_ALPHALUM_LOG || eTonemap "
                        "== PFXTM_REMAP_ALPHALUM_LOGLUM");
    } else if (m_bRemapHdrOnTheFly) {
        bValid = IsOneOf(eResolved,
                         {PFXTM_REMAP_REINHARD, PFXTM_REMAP_REINHARDLUM, PFXTM_REMAP_LOG, PFXTM_REMAP_LOGLUM,
                          PFXTM_REMAP_ALPHALUM, PFXTM_LDR_REMAP_REINHARD, PFXTM_LDR_REMAP_REINHARDLUM,
                          PFXTM_LDR_REMAP_LOG, PFXTM_LDR_REMAP_LOGLUM, PFXTM_LDR_REMAP_ALPHALUM,
                          PFXTM_REMAP_REINHARD_LINEARSAT, PFXTM_REMAP_REINHARD_SENSITOMETRIC});
        PFX_ASSERT_TEXT(bValid,
                        "eTonemap == PFXTM_REMAP_REINHARD || eTonemap == PFXTM_REMAP_REINHARDLUM || eTonemap "
                        "== PFXTM_REMAP_LOG || eTonemap == PFXTM_REMAP_LOGLUM || eTonemap == "
                        "PFXTM_REMAP_ALPHALUM || eTonemap == PFXTM_LDR_REMAP_REINHARD || eTonemap == "
                        "PFXTM_LDR_REMAP_REINHARDLUM || eTonemap == PFXTM_LDR_REMAP_LOG || eTonemap == "
                        "PFXTM_LDR_REMAP_LOGLUM || eTonemap == PFXTM_LDR_REMAP_ALPHALUM || eTonemap == "
                        "PFXTM_REMAP_REINHARD_LINEARSAT || eTonemap == PFXTM_REMAP_REINHARD_SENSITOMETRIC");
    } else {
        bValid = eResolved >= PFXTM_LINEAR && eResolved <= PFXTM_LOGLUM;
        PFX_ASSERT_TEXT(bValid,
                        "eTonemap == PFXTM_LINEAR || eTonemap == PFXTM_LINEARSAT || eTonemap == "
                        "PFXTM_SENSITOMETRIC || eTonemap == PFXTM_REINHARD || eTonemap == PFXTM_REINHARDLUM || "
                        "eTonemap == PFXTM_LOG || eTonemap == PFXTM_LOGLUM");
    }
    // A tone map the dynamic range mode cannot draw is refused; the one in force stays.
    if (!bValid) return E_INVALIDARG;

    m_eTonemap = eTonemap;
    // With any HDR remap the factor is stored inverted in B with A at 1; otherwise it is stored in
    // A with B at 1. Worked example: a factor of 4 gives A=1, B=0.25 or A=4, B=1, and the division
    // A/B done for 8-bit results in ApplyApertureFilter gives 4 either way.
    if (m_bRemapHdrAny) {
        m_fTonemapMappingFactorA = 1.0f;
        m_fTonemapMappingFactorB = 1.0f / fMappingFactor;
    } else {
        m_fTonemapMappingFactorA = fMappingFactor;
        m_fTonemapMappingFactorB = 1.0f;
    }
    return S_OK;
}

HRESULT CPostEffect::SetTonemapBackEnd(float fBackEnd0, float fBackEnd1)
{
    if (!AreFinite("SetTonemapBackEnd", {fBackEnd0, fBackEnd1})) return E_INVALIDARG;
    m_fTonemapBackEnd0 = fBackEnd0;
    m_fTonemapBackEnd1 = fBackEnd1;
    return S_OK;
}

// Note the argument order: the first back-end value comes before the tone map. All three setters
// run even when one fails, and each keeps its own old values on failure. The result is S_OK or the
// code of the last setter that failed.
HRESULT CPostEffect::SetTonemapParameters(float fExposure, float fBackEnd0, int32_t eTonemap, float fMappingFactor,
                                          float fBackEnd1)
{
    HRESULT hrResult = S_OK;
    // A braced initialiser is evaluated left to right, so exposure is set first, then the
    // function, then the back end.
    const HRESULT ahr[3] = {SetTonemapExposure(fExposure), SetTonemapFunction(eTonemap, fMappingFactor),
                            SetTonemapBackEnd(fBackEnd0, fBackEnd1)};
    for (HRESULT hr : ahr) {
        PFX_ASSERT_TEXT(_SUCCEEDED(hr), "_SUCCEEDED(hr)");
        if (_FAILED(hr)) hrResult = hr;
    }
    return hrResult;
}

HRESULT CPostEffect::SetTonemapColor(float r, float g, float b, float a)
{
    if (!AreFinite("SetTonemapColor", {r, g, b, a})) return E_INVALIDARG;
    m_vTonemapColor = VECTORT4<float>(r, g, b, a);
    return S_OK;
}

// Arguments arrive column by column (m10 goes to row 1, column 0). The identity is set first so
// the fourth row and column stay identity.
HRESULT CPostEffect::SetSceneColorMatrix(float m00, float m10, float m20, float m01, float m11, float m21, float m02,
                                         float m12, float m22)
{
    if (!AreFinite("SetSceneColorMatrix", {m00, m10, m20, m01, m11, m21, m02, m12, m22})) return E_INVALIDARG;
    MATRIXT44<float>& m = m_mtxSceneColor;
    m.SetIdentity();
    m(0, 0) = m00;
    m(1, 0) = m10;
    m(2, 0) = m20;
    m(0, 1) = m01;
    m(1, 1) = m11;
    m(2, 1) = m21;
    m(0, 2) = m02;
    m(1, 2) = m12;
    m(2, 2) = m22;
    return S_OK;
}

bool CPostEffect::IsTonemapResampleFilterAvailable(int32_t eFilter) const
{
    // Only the convolution filter depends on availability fixed at initialisation; every other
    // value reports available, so callers must narrow the set themselves.
    return eFilter == PFXRSF_CONVOLUTION ? m_bAvailableTonemapConvolutionFilter : true;
}

// AUTO is stored as given and resolved only when read. The parameter is stored as its absolute
// value capped at 1; e.g. -0.3 becomes 0.3 and 2.5 becomes 1.0.
HRESULT CPostEffect::SetTonemapResampleFilter(int32_t eFilter, float fParam)
{
    if (!AreFinite("SetTonemapResampleFilter", {fParam})) return E_INVALIDARG;
    // The frame reads only the three filters.
    if (!IsTonemapResampleFilterAvailable(eFilter) ||
        (eFilter != PFXRSF_AUTO && eFilter != PFXRSF_LINEAR && eFilter != PFXRSF_CONVOLUTION)) {
        PFX_ERROR("CPostEffect::SetTonemapResampleFilter(): Specified filter could not be used on this "
                  "context.\n\tPFX_INITPARAM::m_eTonemapResampleFilter must be set at Initialize().\n");
        return E_INVALIDARG;
    }
    m_eTonemapResampleFilter = eFilter;
    const float fAbs = fParam < 0.0f ? -fParam : fParam;
    m_fTonemapResampleFilterParam = fAbs < 1.0f ? fAbs : 1.0f;
    return S_OK;
}

int32_t CPostEffect::GetTonemapResampleFilter() const
{
    // AUTO resolves to the default filter chosen at initialisation. The assertions only report an
    // unexpected result, which is still returned.
    const int32_t eFilter =
        m_eTonemapResampleFilter == PFXRSF_AUTO ? m_eDefaultTonemapResampleFilter : m_eTonemapResampleFilter;
    const bool bAvailable = IsTonemapResampleFilterAvailable(eFilter);
    PFX_ASSERT(bAvailable);
    PFX_ASSERT(eFilter == PFXRSF_LINEAR || eFilter == PFXRSF_CONVOLUTION);
    if (eFilter == PFXRSF_CONVOLUTION) PFX_ASSERT(m_bAvailableTonemapConvolutionFilter);
    return eFilter;
}

// With feedback on, the current view's feedback texture is used. Otherwise, with the resample pass
// on, the feedback texture is used if feedback is available, or else the convolution texture. In
// any other case the result is nullptr, which asserts.
CRenderTexture* CPostEffect::GetTemporalyTonemapResultTexture() const
{
    CRenderTexture* pTonemapResult = nullptr;
    if (GetEffectiveFeedbackEnable()) {
        pTonemapResult = GetFeedbackTexture(PFXVIEW_CURRENT, 0);
    } else if (GetEffectiveTonemapResampleFilterPassEnable()) {
        if (m_bAvailableFeedback) {
            PFX_ASSERT(!m_pTonemapConvolutionTexture);
            pTonemapResult = GetFeedbackTexture(PFXVIEW_CURRENT, 0);
        } else {
            PFX_ASSERT(m_pTonemapConvolutionTexture);
            pTonemapResult = m_pTonemapConvolutionTexture;
        }
    }
    PFX_ASSERT(pTonemapResult);
    return pTonemapResult;
}

HRESULT CPostEffect::SetMultisampleMode(int32_t eMultisampleMode)
{
    // The mode cannot change while a post-effect scene is open.
    if (GetInBeginEnd()) return RefuseInBeginEnd("SetMultisampleMode");
    if (!m_pRenderBuffer) {
        PFX_ASSERT(m_pRenderBuffer);
        return E_ABORT;
    }
    // Only the four modes; any other would reach the buffers as an index.
    if (eMultisampleMode < PFXMSM_MULTISAMPLE_AUTO || eMultisampleMode > PFXMSM_PREFER_SINGLESAMPLE) {
        PFX_ERROR("CPostEffect::SetMultisampleMode(): %d is not a multisample mode.\n",
                  static_cast<int>(eMultisampleMode));
        return E_INVALIDARG;
    }
    m_eMultisampleMode = eMultisampleMode;

    IGPUSurface* pDethBufferAutoMulti = m_pRenderBuffer->GetGPUDepthBuffer(EMSBM_AUTOMULTISAMPLEBUFFER);
    IGPUSurface* pSingle = m_pRenderBuffer->GetGPUDepthBuffer(EMSBM_FORCESINGLESAMPLEBUFFER);
    PFX_ASSERT(pDethBufferAutoMulti);
    // The single-sample path counts as available only when the array has a separate depth buffer
    // that is truly single-sampled.
    bool bSingleAvailable = pSingle != nullptr;
    if (pSingle && pSingle == pDethBufferAutoMulti) bSingleAvailable = false; // the array hands out its one buffer
    if (bSingleAvailable && pSingle->RefPixelDesc().m_eMultisampleType != GPUMULTISAMPLE_NONE) {
        PFX_ASSERT(false);
        bSingleAvailable = false;
    }
    // Multisampling counts as available when the automatic depth buffer has either a multisample
    // type or a non-zero quality.
    const bool bMultiAvailable = pDethBufferAutoMulti &&
        (pDethBufferAutoMulti->RefPixelDesc().m_eMultisampleType != GPUMULTISAMPLE_NONE ||
         pDethBufferAutoMulti->RefPixelDesc().m_uiMultisampleQuality != 0);

    // Worked example: PREFER_SINGLESAMPLE becomes AUTO without a single-sample buffer and
    // SINGLESAMPLE with one, and MULTISAMPLE becomes AUTO once it passes its check. As a result,
    // MULTISAMPLE and PREFER_SINGLESAMPLE never reach m_eMultisampleBufferMode.
    int32_t eMode = eMultisampleMode;
    if (!bSingleAvailable) {
        if (eMode == PFXMSM_PREFER_SINGLESAMPLE) eMode = PFXMSM_MULTISAMPLE_AUTO;
        if (eMode == PFXMSM_SINGLESAMPLE) {
            PFX_ERROR("CPostEffect::SetMultisampleMode(): Cannot set multisample mode to PFXMSM_SINGLESAMPLE.\n");
            PFX_ASSERT(eMultisampleMode != PFXMSM_SINGLESAMPLE);
            return E_INVALIDARG;
        }
    }
    if (!bMultiAvailable && eMode == PFXMSM_MULTISAMPLE) {
        PFX_ERROR("CPostEffect::SetMultisampleMode(): Cannot set multisample mode to PFXMSM_MULTISAMPLE.\n");
        PFX_ASSERT(eMultisampleMode != PFXMSM_MULTISAMPLE);
        return E_INVALIDARG;
    }
    if (eMode == PFXMSM_PREFER_SINGLESAMPLE) eMode = PFXMSM_SINGLESAMPLE;
    if (eMode == PFXMSM_MULTISAMPLE) eMode = PFXMSM_MULTISAMPLE_AUTO;
    m_eMultisampleBufferMode = eMode;
    // The buffer mode is applied to every texture in the array, and the array's result is
    // returned.
    return m_pRenderBuffer->SetMultisampleBufferMode(GetMultisampleBufferMode(), CRenderTextureArray::ALL_TEXTURES);
}

HRESULT CPostEffect::ResetTonemapOutput()
{
    // Only the four tone-map output pointers are forgotten; nothing else changes.
    m_pGPUTonemapTarget = nullptr;
    m_pGPUTonemapTexture = nullptr;
    m_pTonemapRenderTexture = nullptr;
    m_pGPUTonemapOutputSurface = nullptr;
    return S_OK;
}

// ---- values stored for the glare and the final tone map ------------------------------------------------------

HRESULT CPostEffect::SetBloomLevelScale(float f)
{
    // Each of these setters stores any finite value without a range check and refuses a non-finite
    // one, keeping the old value.
    if (!AreFinite("SetBloomLevelScale", {f})) return E_INVALIDARG;
    m_fBloomLevelScale = f;
    return S_OK;
}

HRESULT CPostEffect::SetBloomScale(float f)
{
    if (!AreFinite("SetBloomScale", {f})) return E_INVALIDARG;
    m_fBloomScale = f;
    return S_OK;
}

HRESULT CPostEffect::SetGlareMaxMappingLuminance(float f)
{
    if (!AreFinite("SetGlareMaxMappingLuminance", {f})) return E_INVALIDARG;
    m_fGlareMaxMappingLuminance = f;
    return S_OK;
}

HRESULT CPostEffect::SetGlareMappingFactor(float f)
{
    if (!AreFinite("SetGlareMappingFactor", {f})) return E_INVALIDARG;
    m_fGlareMappingFactor = f;
    return S_OK;
}

HRESULT CPostEffect::SetTonemapBlendMode(int32_t eBlendMode)
{
    // The blend mode is stored as given, with no check.
    m_eTonemapBlendMode = eBlendMode;
    return S_OK;
}

} // namespace PPFX
