// CPostEffect: the second half of the scene end: the glare settings handed to the glare stage, the glare,
// auto exposure and auto focus, the feedback or tone-map resample pass, and the final tone map into the
// output surface; the maps of the public blend modes and bright passes.
#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUSurface.h"
#include "gpu/gpuclassutil.h"
#include "gpu/gpuglaredef.h"
#include "gpu/gputextureutil.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxSceneTypes.h>

#include <algorithm>

namespace PPFX {

namespace {
// A bright-pass entry the table does not fill.
constexpr int32_t kBrightPassUnknown = -1;
} // namespace

// Maps the public blend mode to the GPU blend mode. Any other value asserts and returns
// EGPURSF_BLEND_UNKNOWN.
int32_t GPUUtil_GetBlendMode(int32_t eType)
{
    int32_t eBlendMode = EGPURSF_BLEND_UNKNOWN;
    switch (eType) {
    case PFXBM_DISABLE:
        eBlendMode = EGPURSF_BLEND_NONE;
        break;
    case PFXBM_SRCALPHA_INVSRCALPHA:
        eBlendMode = EGPURSF_BLEND_ALPHA;
        break;
    case PFXBM_ONE_ONE:
        eBlendMode = EGPURSF_BLEND_ADD;
        break;
    case PFXBM_ONE_INVSRCCOLOR:
        eBlendMode = EGPURSF_BLEND_SCREEN;
        break;
    case PFXBM_ONE_CONSTCOLOR:
        eBlendMode = EGPURSF_BLEND_BLENDFACTOR;
        break;
    default:
        PFX_ASSERT(eType == PFXBM_DISABLE || eType == PFXBM_SRCALPHA_INVSRCALPHA || eType == PFXBM_ONE_ONE ||
                   eType == PFXBM_ONE_INVSRCCOLOR || eType == PFXBM_ONE_CONSTCOLOR || false);
        break;
    }
    PFX_ASSERT(eBlendMode != EGPURSF_BLEND_UNKNOWN);
    return eBlendMode;
}

int32_t GPUUtil_GetGlareBrightPassType(int32_t eType)
{
    // The table is filled on the first call only. Every slot starts at kBrightPassUnknown, so the
    // assert catches any PFXGBP value that has no mapping.
    static int32_t s_array[PFXGBP_NUM];
    static bool s_bFilled = false;
    if (!s_bFilled) {
        for (int32_t& e : s_array) e = kBrightPassUnknown;
        s_array[PFXGBP_THRESHOLD] = FXBPT_THRESHOLD;
        s_array[PFXGBP_THRESHOLD_REMAP] = FXBPT_THRESHOLD_LUMINANCE_REMAP;
        for (int i = 0; i < PFXGBP_NUM; ++i) PFX_ASSERT(s_array[i] != kBrightPassUnknown);
        s_bFilled = true;
    }
    // An out-of-range type asserts and returns kBrightPassUnknown instead of indexing the table.
    if (eType < PFXGBP_THRESHOLD || eType >= PFXGBP_NUM) {
        PFX_ASSERT(eType >= PFXGBP_THRESHOLD && eType < PFXGBP_NUM);
        return kBrightPassUnknown;
    }
    return s_array[eType];
}

float CPostEffect::GetEffectiveVignetteIntensity() const
{
    // A negative intensity means automatic: 1 without remapping, 0 for the linear LDR tone map,
    // and 0.85 otherwise.
    if (m_fVignetteIntensity >= 0.0f) return m_fVignetteIntensity;
    if (!m_bRemapHdrAny) return 1.0f;
    return PFXTM_GetTonemapLdr(m_eTonemap) == PFXTONEMAPLDR_LDRLINEAR ? 0.0f : 0.85f;
}

// Runs after the effect chain and reads the glare and tone-map indices set by
// AssignEffectBufferPlan. Its return value becomes the result of EndPostEffectScene.
HRESULT CPostEffect::EndPostEffectScene_GlareAndTonemap(bool bGlare, float fFrameTime, float fDiaphragmRotation)
{
    CTextureUtil* pUtil = CSingleTextureUtil::GetInstance();
    CRenderGlare* pGlare = m_pRenderGlare;
    const int32_t eRemapHdr = PFXTM_GetRemapHdr(m_eTonemap);
    uint32_t uiGlareSource = m_uiBufferIndex_GlareSource;
    const float fLuminanceRatio = m_fGlareLuminanceScale / m_fTonemapMappingFactorB;

    // Glare encoding.
    if (m_bDirectlyApplyEffectFromRenderScene) {
        PFX_ASSERT(uiGlareSource == m_uiBufferIndex_RenderScene);
        PFX_ASSERT(!m_bEnabledInternalLensDistortion);
        // The glare source format and the log tone-map parameters are set only when remapping is
        // on. Otherwise the glare reads the scene with no format change.
        if (m_bRemapHdrAny && bGlare && pGlare) {
            pGlare->SetFrameParameters(m_eToGlareSourceHdrFormat, -1, -1);
            if (pUtil) pUtil->UpdateLogTonemapParameters(m_fTonemapMappingFactorA, m_fTonemapMappingFactorB);
        }
    } else if (m_bRemapHdrOnTheFly) {
        // With ALPHALUM the glare reads the render scene, while the tone map later reads
        // m_uiBufferIndex_TonemapSource.
        if (eRemapHdr == PFXREMAPHDR_ALPHALUM) uiGlareSource = m_uiBufferIndex_RenderScene;
        if (bGlare && pGlare) {
            pGlare->SetFrameParameters(m_eToGlareSourceHdrFormat, -1, -1);
            if (pUtil) pUtil->UpdateLogTonemapParameters(m_fTonemapMappingFactorA, m_fTonemapMappingFactorB);
        }
    } else if (bGlare && pGlare) {
        pGlare->SetFrameParameters(-1, -1, -1);
    }
    CRenderTexture* pGlareSource = m_pRenderBuffer->GetTexture(uiGlareSource);

    if (pGlare) {
        pGlare->SetRenderScenePerspective(m_fTanHalfFieldOfView, m_fPerspectiveOffsetX, m_fPerspectiveOffsetY);
        pGlare->SetVignetteEnable(m_eVignetteMode != 0);
        // Only mode 1 sets vignette parameters. Other nonzero modes turn the vignette on without
        // touching them.
        if (m_eVignetteMode == 1) {
            pGlare->SetVignetteSimulate(false);
            pGlare->SetVignetteParameters(GetEffectiveVignetteIntensity(), m_fVignetteFovDependence);
        }
        pGlare->SetCompositeParameters(0, 2.0f, 1.0f);
        pGlare->SetAfterimageScale(fFrameTime);
    }

    if (bGlare && pGlare) {
        m_pRenderBuffer->SetActiveTexture(uiGlareSource);
        // s is above 1 only for the remapping bright pass with a remap factor above 1. For
        // example, factor 2 gives s = 2, and 0.5 gives s = 1.
        const float s =
            (m_eGlareBrightPass == PFXGBP_THRESHOLD_REMAP && m_fGlareRemapFactor > 1.0f) ? m_fGlareRemapFactor : 1.0f;
        float t = m_fGlareThreshold;
        // The threshold moves into the remapped space: either it is scaled by mapping factor B, or
        // it goes through the HDR tone-map curve of the remapping type.
        if (m_bRemapHdrAny)
            t = m_bGlareThresholdHdr ? t * m_fTonemapMappingFactorB
                                     : HDRTMAP_EvaluateTonemap(EPFXMT_GetHdrTonemap(PFXTM_GetRemappingType(m_eTonemap)),
                                                               t, m_fTonemapMappingFactorA, m_fTonemapMappingFactorB);
        // A positive user value replaces the derived per-format limits below.
        if (m_fGlareMaxMappingLuminance > 0.0f) {
            pGlare->SetMaxMappingLuminance(m_fGlareMaxMappingLuminance);
        } else {
            const float D = pGlare->GetDefaultMaxMappingLuminance();
            const float k = m_fGlareMappingFactor;
            float L8 = 0.0f, LO = 0.0f;
            if (m_bRemapHdrAny) {
                L8 = m_fTonemapMappingFactorA;
                // Example: D = 64, B = 1, s = 1, A = 16 and k = 2 give LO = min(64, 8) = 8 and L8
                // = 16. A threshold of 1 then leaves LO at 7.
                LO = std::min(D * m_fTonemapMappingFactorB * s, m_fTonemapMappingFactorA / k * s * s);
            } else {
                L8 = D;
                LO = D * s;
                CRenderTexture* pHdr = m_pRenderBuffer->GetTexture(m_uiBufferIndex_RenderSceneHdr);
                // A non-float HDR buffer also caps L8 at exposure divided by k, times s squared.
                if (pHdr && GPUFMT_IsNonFloatFormat(pHdr->GetFormat()))
                    L8 = std::min(L8, GetEffectiveTonemapExposure() / k * s * s);
            }
            LO -= t;
            pGlare->SetMaxMappingLuminance_Int8(L8);
            pGlare->SetMaxMappingLuminance_Int16(L8);
            pGlare->SetMaxMappingLuminance_Int10(LO);
            pGlare->SetMaxMappingLuminance_Other(LO);
        }
        pGlare->SetMappingFactor(m_fGlareMappingFactor);
        CRenderTexture::ResolveCurrentRenderTextures(PFXRESOLVEID_COLOR0, 0);
        m_pRenderBuffer->SetMultisampleBufferMode(static_cast<EMULTISAMPLEBUFFERMODE>(1),
                                                  CRenderTextureArray::ALL_TEXTURES);
        pGlare->SetBloomLevelScale(m_fBloomLevelScale);
        pGlare->SetBloomScale(m_fBloomScale);
        pGlare->SetStarScale(1.0f);

        const int32_t iIndex = PFXGS_GetGlareLibraryIndex(m_eGlareShape);
        CGlareDef glareDef;
        // The definition holds no star lines before or after GenerateGlare, because SetUserDefined
        // receives nullptr for them.
        PFX_ASSERT(glareDef.m_starDef.m_pStarLine == nullptr);
        const CGlareDef* pUserDef = nullptr;
        // Index -1 selects the user shape built from m_glareShapeDefUser. Any other index uses the
        // library shape and passes a null definition.
        if (iIndex == -1) {
            const PFX_GLARESHAPEDEF& d = m_glareShapeDefUser;
            glareDef.SetUserDefined(nullptr, d.m_fGlareLuminance, d.m_fBloomLuminance, d.m_fBloomChromatic,
                                    d.m_nBloomChromaticLevel, d.m_fGhostLuminance, d.m_fGhostLevelFactor,
                                    d.m_fGhostDistortion, d.m_bGhostFromGlareSource, d.m_fStarLuminance, d.m_nStarLines,
                                    1.0f, d.m_fStarStreakLength, d.m_fStarStreakLengthOdd, d.m_fStarInclination,
                                    d.m_bStarRotateWithCamera, d.m_fStarChromatic, d.m_bStarSpectral,
                                    d.m_fAfterimageDuration, d.m_fAfterimageLuminance, 0.0f);
            pUserDef = &glareDef;
        }
        const HRESULT hr =
            pGlare->GenerateGlare(pGlareSource, GetEffectiveTonemapExposure(), fLuminanceRatio, t,
                                  GPUUtil_GetGlareBrightPassType(m_eGlareBrightPass), m_fGlareRemapFactor, iIndex,
                                  pUserDef, fFrameTime, fDiaphragmRotation, m_bKeepSwapIndex);
        // A glare failure is only logged. The tone map still runs, and the return value comes from
        // TonemapToSurface.
        if (_FAILED(hr)) {
            PFX_ERROR("CPostEffect::EndPostEffectScene(): m_pRenderGlare->GenerateGlare() failed (E:0x%x).\n",
                      static_cast<unsigned>(hr));
            PFX_ASSERT(_SUCCEEDED(hr));
        }
        PFX_ASSERT(glareDef.m_starDef.m_pStarLine == nullptr);
    }

    // The tone-map rectangle in the output surface.
    IGPUSurface* pTarget = m_pGPUTonemapOutputSurface;
    PFX_ASSERT(pTarget);
    // Without an output surface or a glare object, no tone map runs and E_FAIL is returned.
    if (!pTarget || !pGlare) return E_FAIL;
    const float fOutWidth = static_cast<float>(pTarget->RefPixelDesc().m_uiWidth);
    const float fOutHeight = static_cast<float>(pTarget->RefPixelDesc().m_uiHeight);
    // The scale's x and y give the size, and z and w give the offset, all as fractions of the
    // output. For example, 1920x1080 with (0.5, 0.5, 0.25, 0.25) gives 960x540 at (480, 270).
    const int iWidth = static_cast<int>(fOutWidth * m_vTonemapViewportScale.x);
    const int iHeight = static_cast<int>(fOutHeight * m_vTonemapViewportScale.y);
    const int iX = static_cast<int>(fOutWidth * m_vTonemapViewportScale.z);
    const int iY = static_cast<int>(fOutHeight * m_vTonemapViewportScale.w);

    m_pRenderBuffer->SetActiveTexture(uiGlareSource);
    int32_t eHdrTonemap = -1;
    float fMappingA = 0.0f, fMappingB = 0.0f, fGlareBlend = 0.0f, fBackEnd = 0.0f;
    bool bBackEnd = false;
    const MATRIXT44<float>* pmtxColor0 = nullptr;
    const MATRIXT44<float>* pmtxColor1 = nullptr;
    GetTonemapPassParameters(&eHdrTonemap, &fMappingA, &fMappingB, &fGlareBlend, &bBackEnd, &fBackEnd, &pmtxColor0,
                             &pmtxColor1);
    CRenderTexture* pSource = pGlareSource;
    if (eRemapHdr == PFXREMAPHDR_ALPHALUM) pSource = m_pRenderBuffer->GetTexture(m_uiBufferIndex_TonemapSource);
    else PFX_ASSERT(pGlareSource == m_pRenderBuffer->GetTexture(m_uiBufferIndex_TonemapSource));

    ApplyEffects_AutoExposure(pSource);
    if (!m_bAutoFocusDone) ApplyEffects_AutoFocus();
    PFX_ASSERT(!m_bAlreadyTonemappedTemporaly);
    // Feedback takes precedence. The resample pass runs only when feedback is off.
    if (GetEffectiveFeedbackEnable()) ApplyEffects_Feedback(pSource);
    else if (GetEffectiveTonemapResampleFilterPassEnable()) ApplyEffects_TonemapResample(pSource);

    CRenderTexture::ResolveCurrentRenderTextures(PFXRESOLVEID_COLOR0, 0);
    ResolveAllCurrentRenderTextures();
    m_pRenderBuffer->SetMultisampleBufferMode(GetMultisampleBufferMode(), CRenderTextureArray::ALL_TEXTURES);

    int32_t eResampleFilter = -1;
    // When a temporary tone map has already run, the final pass reads its result with no HDR tone
    // map and no back end, using the resample filter instead.
    if (m_bAlreadyTonemappedTemporaly) {
        eHdrTonemap = -1;
        pSource = GetTemporalyTonemapResultTexture();
        bBackEnd = false;
        eResampleFilter = GetTonemapResampleFilter();
    }
    const HRESULT hr = pGlare->TonemapToSurface(
        pTarget, true, iWidth, iHeight, iX, iY, pSource, fGlareBlend, bBackEnd, m_fTonemapBackEnd0, eHdrTonemap,
        fMappingA, fMappingB, m_fTonemapBackEnd1, pmtxColor0, pmtxColor1, GetEffectiveTonemapExposure(),
        &m_vTonemapColor, nullptr, GPUUtil_GetBlendMode(m_eTonemapBlendMode), eResampleFilter,
        m_fTonemapResampleFilterParam);
    // The render-state mode and the glare frame parameters are reset after the tone map so that
    // the next frame starts from cleared settings.
    if (m_pGPUDevice) m_pGPUDevice->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(-1), false);
    pGlare->SetFrameParameters(-1, -1, -1);
    if (_FAILED(hr))
        PFX_ERROR("CPostEffect::EndPostEffectScene(): m_pRenderGlare->TonemapToSurface() failed (E:0x%x).\n",
                  static_cast<unsigned>(hr));
    return hr;
}

} // namespace PPFX
