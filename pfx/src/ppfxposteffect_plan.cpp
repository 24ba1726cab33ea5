// CPostEffect: the plan of the initialisation. From the prepared parameters, the two qualities and what the
// device wrapper answers (the output and depth-stencil descriptions, format capabilities, multisample
// levels, the device's capability flags), it decides every size, format, buffer index and record that the
// initialisation then creates, without creating anything.
#include "ppfxposteffect.h"

#include "gpu/GPUDevice.h"
#include "gpu/GPUFormat.h"
#include "gpu/GPUMathPowerOfTwo.h"

#include <cmath>
#include <cstdio>

namespace PPFX {

// Indexed by the glare quality, which PlanInitialization clamps to 0..7, so the eight entries
// cover every index. PlanGlare reads the scale and the level count, e.g. quality 3 gives scale
// 0.25 and 4 levels.
const PFX_SCALELEVELPAIR CPostEffect::s_aGlareQualityPreset[NUM_GLAREQUALITYPRESETS] = {
    {0.125f, 2}, {0.15f, 3}, {0.2f, 3}, {0.25f, 4}, {0.375f, 6}, {0.5f, 7}, {0.75f, 8}, {1.0f, 9},
};

// Thirteen entries, indexed by the depth-of-field quality after it is clamped to 0..12.
// PlanDepthOfField reads them only through named fields, each used where the caller left its own
// value unset.
const PFX_QUALITYPRESET CPostEffect::s_aDepthOfFieldQualityPreset[NUM_DEPTHOFFIELDQUALITYPRESETS] = {
    {0.25f, 1, 1, 1, 1, 128, 0.125f},      {0.25f, 2, 1, 1, 3, 160, 0.125f},     {0.375f, 2, 2, 0, 3, 160, 0.125f},
    {0.5f, 3, 2, 0, 1, 160, 0.125f},       {0.5f, 3, 2, 0, 3, 320, 0.25f},       {0.5f, 3, 3, 0, 1, 320, 0.25f},
    {0.5f, 3, 3, 0, 3, 320, 0.25f},        {0.5f, 4, 3, 0, 4, 320, 0.25f},       {0.5f, 5, 3, 0, 4, 320, 0.25f},
    {0.75f, 6, 3, 0, 4, 384, 1.0f / 3.0f}, {1.0f, 7, 3, 0, 4, 384, 1.0f / 3.0f}, {1.0f, 7, 3, 0, 5, 384, 1.0f / 3.0f},
    {1.0f, 7, 3, 0, 6, 384, 1.0f / 3.0f},
};

// A default plan: sizes zero, formats unknown and depth-of-field quality -1, the value that leaves
// depth of field unavailable.
POSTEFFECT_PLAN::POSTEFFECT_PLAN()
    : m_uiOutputWidth(0), m_uiOutputHeight(0), m_eOutputFormat(GPUFMT_UNKNOWN), m_uiEffectWidth(0), m_uiEffectHeight(0),
      m_uiRenderSceneWidth(0), m_uiRenderSceneHeight(0), m_fAspectRatio(0.0f), m_iGlareQuality(0),
      m_iDepthOfFieldQuality(-1), m_uiGlareBaseWidth(0), m_eEffectBufferFormat(GPUFMT_UNKNOWN),
      m_eRenderSceneFormat(GPUFMT_UNKNOWN), m_eGlareFormat(GPUFMT_UNKNOWN), m_eGlarePartialFormat(GPUFMT_UNKNOWN),
      m_eApertureFilterFormat(GPUFMT_UNKNOWN), m_eMultisampleType(GPUMULTISAMPLE_NONE), m_uiMultisampleQuality(0),
      m_nRenderBuffers(0), m_eRenderBufferDepthStencilFormat(GPUFMT_UNKNOWN), m_eDepthStencilFormat(GPUFMT_UNKNOWN),
      m_uiRenderBufferArrayFlags(0), m_bRenderSceneStaySeparate(false), m_bShareRenderSceneHdrTexture(false),
      m_uiLuminanceWidth(0), m_uiLuminanceHeight(0), m_bFeedbackTonemapTexture(false),
      m_bTonemapConvolutionTexture(false)
{}

namespace {

constexpr uint32_t RTF_SHAREDEPTH = 0x100; // render-texture flag: a creation flag of the texture and its depth
// Ored into m_uiRenderBufferArrayFlags by PlanRenderBuffers, one for the single-sample depth
// buffer request and one for the depth texture.
constexpr uint32_t ARRAYF_SINGLESAMPLEDEPTHBUFFER = 0x10000;
constexpr uint32_t ARRAYF_DEPTHTEXTURE = 0x20000;
// Stored by PlanRenderBuffers as the render-buffer depth-stencil format when the caller names
// none.
constexpr EGPU_FORMAT DEPTHSTENCIL_DEVICE = static_cast<EGPU_FORMAT>(0x7fffffff);

// A format qualifies only when its capability has every bit of the mask, tested as (caps & mask)
// == mask.
const DWORD RENDERTARGET_FILTER = GPUUSAGE_RENDERTARGET | GPUUSAGE_QUERY_FILTER;
const DWORD RENDERTARGET_BLENDING = GPUUSAGE_RENDERTARGET | GPUUSAGE_QUERY_POSTPIXELSHADER_BLENDING;

// The largest texture sides of the device (no limit where the device reports none).
struct TEXTURELIMIT {
    // Kept as double so the no-limit value plus 1.0 in Fit stays exact and does not wrap.
    double m_fWidth;
    double m_fHeight;

    // A reported side of zero is read as no limit and replaced by the largest uint32_t.
    explicit TEXTURELIMIT(const D3DCAPS9& caps)
        : m_fWidth(caps.MaxTextureWidth ? caps.MaxTextureWidth : 4294967295.0),
          m_fHeight(caps.MaxTextureHeight ? caps.MaxTextureHeight : 4294967295.0)
    {}
    // Both sides truncated when they fit the device's textures.
    bool Fit(const char* pszName, double fWidth, double fHeight, uint32_t* puiWidth, uint32_t* puiHeight) const
    {
        // The bound is limit + 1 exclusive, so a fractional side truncates into range: with a
        // limit of 4096, 4096.5 passes and becomes 4096. A negative or NaN side fails every
        // comparison and is refused.
        if (!(fWidth >= 0.0 && fWidth < m_fWidth + 1.0 && fHeight >= 0.0 && fHeight < m_fHeight + 1.0)) {
            PFX_ERROR("CPostEffect::Initialize(): the %s (%.0f x %.0f) does not fit the device's textures (%.0f x "
                      "%.0f).\n",
                      pszName, fWidth, fHeight, m_fWidth, m_fHeight);
            return false;
        }
        *puiWidth = static_cast<uint32_t>(fWidth);
        *puiHeight = static_cast<uint32_t>(fHeight);
        return true;
    }
};

// A work texture's side from the one before it.
uint32_t HalveWorkSize(uint32_t uiSize)
{
    // Adds 0.99 before truncation, so odd sides round up and even sides halve exactly: 1001 gives
    // 501, 1000 gives 500, and 1 stays 1, so a chain never reaches zero.
    return static_cast<uint32_t>(static_cast<float>(uiSize) / 2.0f + 0.99f);
}

// Buffer width from a base width and a scale: never wider than the base.
double ScaledWidth(uint32_t uiBaseWidth, float fScale)
{
    // Adds 0.99 before truncation, e.g. base 1000 at scale 0.125 gives 125.99, hence 125. A scale
    // above 1 is clamped back to the base width.
    const double fWidth = std::trunc(static_cast<double>(static_cast<float>(uiBaseWidth) * fScale + 0.99f));
    return fWidth < uiBaseWidth ? fWidth : static_cast<double>(uiBaseWidth);
}

// Buffer height of a width at the aspect ratio, rounded as the buffers are.
double HeightOfWidth(double fWidth, float fAspectRatio)
{
    // Rounds to nearest: width 320 at 16/9 gives 180.4999, hence 180; at 4/3 it gives 240.
    return std::trunc(static_cast<double>(static_cast<float>(fWidth) / fAspectRatio + 0.499999f));
}

// A stage buffer's size: the given width, else the glare base width times the given scale (the preset's when
// none is given) and never wider than the base; the height from the aspect ratio. False, reported, when it
// does not fit the device's textures.
bool StageBufferSize(const char* pszName, uint32_t uiGivenWidth, float fGivenScale, float fPresetScale,
                     const POSTEFFECT_PLAN& plan, const D3DCAPS9& caps, uint32_t* puiWidth, uint32_t* puiHeight)
{
    // A given width wins over any scale and skips the clamp to the base; a given scale counts only
    // when positive.
    const float fScale = fGivenScale > 0.0f ? fGivenScale : fPresetScale;
    const double fWidth =
        uiGivenWidth ? static_cast<double>(uiGivenWidth) : ScaledWidth(plan.m_uiGlareBaseWidth, fScale);
    return TEXTURELIMIT(caps).Fit(pszName, fWidth, HeightOfWidth(fWidth, plan.m_fAspectRatio), puiWidth, puiHeight);
}

// A count for the stages' int fields: counts beyond them stay out of the stages' ranges, where they are refused.
int32_t StageCount(uint32_t n)
{
    // Clamps to the largest int32_t, e.g. 3000000000 becomes 2147483647.
    return static_cast<int32_t>(n > 0x7fffffffu ? 0x7fffffffu : n);
}

EGPU_FORMAT Resolve(EGPU_FORMAT eFormat)
{
    return GPUFMT_GetResolveTextureFormat(eFormat);
}

} // namespace

// The steps run in this order because each reads what the earlier ones wrote: sizes, then the mode
// flags that PlanFormats reads, then formats, buffer records and indices, and the work chains that
// use those indices. Besides the plan it sets availability flags and buffer indices on this object
// and writes to m_effectParam.
HRESULT CPostEffect::PlanInitialization(int iGlareQuality, int iDepthOfFieldQuality, POSTEFFECT_PLAN* pPlan)
{
    if (!pPlan) {
        PFX_ASSERT(pPlan);
        return E_INVALIDARG;
    }
    *pPlan = POSTEFFECT_PLAN();
    if (!m_pGPUDevice || !m_pGPUBackBufferDesc || !m_pGPUDepthStencilDesc) {
        PFX_ASSERT(m_pGPUDevice);
        return E_ABORT;
    }
    // Glare quality is clamped to 0..7, e.g. 9 becomes 7. Any negative depth-of-field quality
    // becomes -1, so depth of field is not planned.
    pPlan->m_iGlareQuality = iGlareQuality < 0 ? 0 : (iGlareQuality > 7 ? 7 : iGlareQuality);
    pPlan->m_iDepthOfFieldQuality =
        iDepthOfFieldQuality < 0 ? -1 : (iDepthOfFieldQuality > 12 ? 12 : iDepthOfFieldQuality);

    HRESULT hr = PlanSizes(pPlan);
    if (_FAILED(hr)) return hr;
    PlanModeFlags(pPlan);
    PlanFormats(pPlan);
    hr = PlanRenderBuffers(pPlan);
    if (_FAILED(hr)) return hr;
    hr = FitRenderBuffersToDevice(pPlan);
    if (_FAILED(hr)) return hr;
    PlanWorkChains(pPlan);
    hr = PlanGlare(pPlan);
    if (_FAILED(hr)) return hr;
    if (m_bAvailableDepthOfField) {
        hr = PlanDepthOfField(pPlan);
        if (_FAILED(hr)) return hr;
    }
    hr = PlanMeasurementAndTonemap(pPlan);
    if (_FAILED(hr)) return hr;
    // Written back into the working parameters, so a later plan takes it as a given ratio (it is
    // above zero) instead of deriving it again.
    m_effectParam.m_fAspectRatio = pPlan->m_fAspectRatio;
    return S_OK;
}

// Effect and render-scene sizes, the aspect ratio, the glare base width and the requested multisampling.
HRESULT CPostEffect::PlanSizes(POSTEFFECT_PLAN* pPlan)
{
    const GPUPIXELDESC& output = *m_pGPUBackBufferDesc;
    const PFX_INITPARAM& param = m_effectParam;
    pPlan->m_uiOutputWidth = output.m_uiWidth;
    pPlan->m_uiOutputHeight = output.m_uiHeight;
    pPlan->m_eOutputFormat = output.m_eFormat;

    // A zero parameter means the default: the effect buffer takes the output size and the render
    // scene the effect size, e.g. output 1920 x 1080 with both zero gives 1920 x 1080 for both.
    const uint32_t uiEffectWidth = param.m_uiEffectBufferWidth ? param.m_uiEffectBufferWidth : output.m_uiWidth;
    const uint32_t uiEffectHeight = param.m_uiEffectBufferHeight ? param.m_uiEffectBufferHeight : output.m_uiHeight;
    const uint32_t uiSceneWidth = param.m_uiRenderSceneWidth ? param.m_uiRenderSceneWidth : uiEffectWidth;
    const uint32_t uiSceneHeight = param.m_uiRenderSceneHeight ? param.m_uiRenderSceneHeight : uiEffectHeight;
    const TEXTURELIMIT limit(m_pGPUDevice->GetD3DCaps());
    if (!uiEffectWidth || !uiEffectHeight || !uiSceneWidth || !uiSceneHeight ||
        !limit.Fit("effect buffer", uiEffectWidth, uiEffectHeight, &pPlan->m_uiEffectWidth, &pPlan->m_uiEffectHeight) ||
        !limit.Fit("render scene", uiSceneWidth, uiSceneHeight, &pPlan->m_uiRenderSceneWidth,
                   &pPlan->m_uiRenderSceneHeight)) {
        // Fit prints its own message for an oversize side, so this one is printed only for a zero
        // side.
        if (!uiEffectWidth || !uiEffectHeight || !uiSceneWidth || !uiSceneHeight)
            PFX_ERROR("CPostEffect::Initialize(): the effect buffer and the render scene must have pixels.\n");
        return E_INVALIDARG;
    }

    // Derived from the effect buffer, not the output, e.g. 1280 x 720 gives about 1.7778.
    pPlan->m_fAspectRatio = param.m_fAspectRatio > 0.0f
        ? param.m_fAspectRatio
        : static_cast<float>(uiEffectWidth) / static_cast<float>(uiEffectHeight);
    // The later assignments win: the parameter's base width beats the fixed-width flag, and both
    // beat the effect width.
    pPlan->m_uiGlareBaseWidth = uiEffectWidth;
    if (m_uiInitFlags & PFXINIT_FIXEDGLAREBASEWIDTH) pPlan->m_uiGlareBaseWidth = GLARE_FIXED_BASE_WIDTH;
    if (param.m_uiGlareBaseWidth) pPlan->m_uiGlareBaseWidth = param.m_uiGlareBaseWidth;
    GPUUTIL_GetMultisampleParameters(param.m_iMultisampleCount, param.m_iMultisampleQuality, &pPlan->m_eMultisampleType,
                                     &pPlan->m_uiMultisampleQuality);
    return S_OK;
}

// Availabilities that need the device, the remap flags of the dynamic range mode and where the render scene
// starts: in the HDR buffer, or in a texture of its own.
void CPostEffect::PlanModeFlags(POSTEFFECT_PLAN* pPlan)
{
    const IGPUDevice& device = *m_pGPUDevice;
    const uint32_t uiFlags = m_uiInitFlags;
    m_bAvailableDepthOfField = pPlan->m_iDepthOfFieldQuality >= 0;
    PFX_ASSERT(!device.IsSupported_Texture_DirectoryFetchFromDepthTexture() || device.IsSupported_DepthTexture());
    // A depth texture is used only when the device supports it and the caller asks for it.
    m_bUtilizeDepthTexture = device.IsSupported_DepthTexture() && (uiFlags & PFXINIT_UTILIZEDEPTHTEXTURE);
    m_bAvailableToSetDepthOfFieldFactorTexture = (uiFlags & PFXINIT_DEPTHFACTORSOURCETEXTURE) != 0;
    // Depth-based effects need a depth source: the device's depth texture or a factor texture the
    // caller sets.
    m_bAvailableDepthBaseEffect = (m_bAvailableDepthOfField || m_bAvailableMotionBlur) &&
        (m_bUtilizeDepthTexture || m_bAvailableToSetDepthOfFieldFactorTexture);
    m_bDepthOfFieldRenderToSelf = m_bAvailableDepthOfField && device.IsSupported_Texture_DirectoryRenderToSelfTexture();

    const uint32_t uiRange = m_uiMode & PFXDR_MASK;
    // At most one remap mode may match. The derived flags follow from it, e.g.
    // PFXDR_LDR_REMAP_GLARE makes remapping on the fly true and remapping of effects false.
    m_bRemapHdr = uiRange == PFXDR_LDR_REMAP_EFFECTS;
    m_bRemapHdrGlare = uiRange == PFXDR_LDR_REMAP_GLARE;
    m_bRemapHdrViaBuffer = uiRange == PFXDR_LDR_REMAP_VIABUFFER;
    PFX_ASSERT(int(m_bRemapHdr) + int(m_bRemapHdrGlare) + int(m_bRemapHdrViaBuffer) <= 1);
    m_bRemapHdrAny = m_bRemapHdr || m_bRemapHdrGlare || m_bRemapHdrViaBuffer;
    m_bRemapHdrOnTheFly = m_bRemapHdrAny && !m_bRemapHdrViaBuffer;
    m_bRemapHdrEffects = m_bRemapHdrAny && !m_bRemapHdrGlare;
    m_bRemapHdrViaBufferWithDifferentMapping = m_bRemapHdrViaBuffer;

    // Records only the caller's request; PlanRenderBuffers may set it later, while the texture
    // flag below is also set by remapping via a buffer.
    pPlan->m_bRenderSceneStaySeparate = (uiFlags & PFXINIT_RENDERSCENEANOTHERTEXTURE) != 0;
    m_bRenderSceneAnotherTexture = pPlan->m_bRenderSceneStaySeparate || m_bRemapHdrViaBuffer;

    m_bAvailableFeedback = (uiFlags & PFXINIT_FEEDBACK) != 0;
    // Feedback blending counts only when feedback itself is requested.
    m_bFeedbackBlending = m_bAvailableFeedback && (uiFlags & PFXINIT_FEEDBACK_BLENDING);
}

// The effect buffer, glare, partial glare, aperture filter and render-scene formats.
void CPostEffect::PlanFormats(POSTEFFECT_PLAN* pPlan)
{
    IGPUDevice& device = *m_pGPUDevice;
    const PFX_INITPARAM& param = m_effectParam;

    EGPU_FORMAT eEffect = static_cast<EGPU_FORMAT>(param.m_eEffectBufferFormat);
    EGPU_FORMAT eScene = static_cast<EGPU_FORMAT>(param.m_eRenderSceneFormat);
    // Either format fills the other when only one is given.
    if (eEffect == GPUFMT_UNKNOWN) eEffect = eScene;
    if (eScene == GPUFMT_UNKNOWN) eScene = eEffect;
    eEffect = Resolve(eEffect);
    eScene = Resolve(eScene);

    if (eEffect == GPUFMT_UNKNOWN) {
        // With remapping on the fly an 8-bit format is taken; otherwise the device chooses among
        // the candidates for the required usage, with half float as the last argument.
        if (m_bRemapHdrOnTheFly) {
            eEffect = GPUFMT_A8R8G8B8;
        } else {
            static const EGPU_FORMAT s_aeCandidates[] = {
                GPUFMT_A16B16G16R16F, GPUFMT_A16B16G16R16, GPUFMT_A32B32G32R32F, GPUFMT_A2B10G10R10,
                GPUFMT_A2R10G10B10,   GPUFMT_A8R8G8B8,     GPUFMT_A8B8G8R8};
            // Scene blending also requires blending support in the chosen format.
            const DWORD dwRequired =
                (m_uiInitFlags & PFXINIT_RENDERSCENEBLENDING) ? RENDERTARGET_BLENDING : DWORD(GPUUSAGE_RENDERTARGET);
            eEffect = device.SelectSupportedFormat(dwRequired, EGPURT_TEXTURE, s_aeCandidates,
                                                   int(sizeof(s_aeCandidates) / sizeof(s_aeCandidates[0])),
                                                   GPUFMT_A16B16G16R16F);
        }
    }

    const uint32_t uiPrecision = m_uiMode & PFXGP_PRECISION_MASK;
    EGPU_FORMAT eGlare = static_cast<EGPU_FORMAT>(param.m_eGlareFormat);
    if (eGlare == GPUFMT_UNKNOWN) {
        static const EGPU_FORMAT s_aeCandidates[] = {GPUFMT_A16B16G16R16F, GPUFMT_A16B16G16R16, GPUFMT_A2B10G10R10,
                                                     GPUFMT_A2R10G10B10,   GPUFMT_A8R8G8B8,     GPUFMT_A8B8G8R8,
                                                     GPUFMT_X8R8G8B8,      GPUFMT_X8B8G8R8};
        const bool bLow = uiPrecision == PFXGP_LOW;
        EGPU_FORMAT aeAllowed[sizeof(s_aeCandidates) / sizeof(s_aeCandidates[0])];
        int nAllowed = 0;
        for (EGPU_FORMAT eCandidate : s_aeCandidates) {
            // Low precision drops every candidate over 4 bytes a pixel, e.g. the 8-byte half-float
            // format, and its last argument becomes the 10-bit format.
            if (!bLow || GPUFMT_GetPixelSizeInBytes(eCandidate) <= 4) aeAllowed[nAllowed++] = eCandidate;
        }
        eGlare = device.SelectSupportedFormat(RENDERTARGET_FILTER, EGPURT_TEXTURE, aeAllowed, nAllowed,
                                              bLow ? GPUFMT_A2B10G10R10 : GPUFMT_A16B16G16R16F);
    }

    EGPU_FORMAT ePartial = static_cast<EGPU_FORMAT>(param.m_eGlarePartialFormat);
    // A partial-glare format is chosen only at partial precision; otherwise the given value,
    // possibly unknown, is kept.
    if (ePartial == GPUFMT_UNKNOWN && uiPrecision == PFXGP_PARTIAL) {
        static const EGPU_FORMAT s_aeCandidates[] = {GPUFMT_A2B10G10R10, GPUFMT_A2R10G10B10, GPUFMT_A8R8G8B8,
                                                     GPUFMT_A8B8G8R8,    GPUFMT_X8R8G8B8,    GPUFMT_X8B8G8R8};
        ePartial =
            device.SelectSupportedFormat(RENDERTARGET_FILTER, EGPURT_TEXTURE, s_aeCandidates,
                                         int(sizeof(s_aeCandidates) / sizeof(s_aeCandidates[0])), GPUFMT_A2B10G10R10);
    }

    EGPU_FORMAT eAperture = static_cast<EGPU_FORMAT>(param.m_eApertureFilterFormat);
    if (eAperture == GPUFMT_UNKNOWN) eAperture = eEffect;
    // When effects are remapped, the aperture filter takes only float or 16-bit integer formats.
    // Any format that cannot be both a render target and filtered is left unknown.
    if (m_bRemapHdr && !GPUFMT_IsFloatFormat(eAperture) && !GPUFMT_Is16BitIntegerFormat(eAperture))
        eAperture = GPUFMT_UNKNOWN;
    if (eAperture != GPUFMT_UNKNOWN &&
        (device.GetFormatCapability(EGPURT_TEXTURE, eAperture) & RENDERTARGET_FILTER) != RENDERTARGET_FILTER)
        eAperture = GPUFMT_UNKNOWN;

    // Only when still unknown: 8-bit when remapping via the buffer, otherwise the effect buffer's
    // resolved format.
    if (eScene == GPUFMT_UNKNOWN && m_bRenderSceneAnotherTexture)
        eScene = m_bRemapHdrViaBuffer ? GPUFMT_A8R8G8B8 : Resolve(eEffect);

    pPlan->m_eEffectBufferFormat = eEffect;
    pPlan->m_eRenderSceneFormat = eScene;
    pPlan->m_eGlareFormat = eGlare;
    pPlan->m_eGlarePartialFormat = ePartial;
    pPlan->m_eApertureFilterFormat = eAperture;
}

// Whether the render scene has a texture of its own, the buffer indices and count, and the records.
HRESULT CPostEffect::PlanRenderBuffers(POSTEFFECT_PLAN* pPlan)
{
    IGPUDevice& device = *m_pGPUDevice;
    PFX_INITPARAM& param = m_effectParam;
    const uint32_t uiEffectWidth = pPlan->m_uiEffectWidth;
    const uint32_t uiEffectHeight = pPlan->m_uiEffectHeight;
    const uint32_t uiSceneWidth = pPlan->m_uiRenderSceneWidth;
    const uint32_t uiSceneHeight = pPlan->m_uiRenderSceneHeight;
    const EGPU_FORMAT eEffect = pPlan->m_eEffectBufferFormat;

    // The caller's format, else the device's current depth-stencil format, else D24S8.
    pPlan->m_eDepthStencilFormat = param.m_eDepthStencilFormat ? static_cast<EGPU_FORMAT>(param.m_eDepthStencilFormat)
        : m_pGPUDepthStencilDesc->m_eFormat != GPUFMT_UNKNOWN  ? m_pGPUDepthStencilDesc->m_eFormat
                                                               : GPUFMT_D24S8;

    // Formats or sizes that differ, or an effect buffer the device renders in tiles, need a texture of its own.
    bool& bSeparate = m_bRenderSceneAnotherTexture;
    // Counts only when both formats are given explicitly and they resolve differently.
    if (param.m_eEffectBufferFormat && param.m_eRenderSceneFormat &&
        Resolve(static_cast<EGPU_FORMAT>(param.m_eEffectBufferFormat)) !=
            Resolve(static_cast<EGPU_FORMAT>(param.m_eRenderSceneFormat)))
        bSeparate = true;
    if (uiSceneWidth != uiEffectWidth || uiSceneHeight != uiEffectHeight) bSeparate = true;
    uint32_t uiTileWidth = uiEffectWidth, uiTileHeight = uiEffectHeight;
    // Without non-power-of-two textures the tiling is asked about the rounded-up size, e.g. 1280 x
    // 720 becomes 2048 x 1024.
    if (!device.IsSupported_Texture_NonPow2()) {
        uiTileWidth = static_cast<uint32_t>(GPUMath_GetCeilPowerOfTwo(static_cast<int>(uiTileWidth)));
        uiTileHeight = static_cast<uint32_t>(GPUMath_GetCeilPowerOfTwo(static_cast<int>(uiTileHeight)));
    }
    if (GPUUTIL_GetRenderTargetTiling(&uiTileWidth, &uiTileHeight, uiTileWidth, uiTileHeight, 1, &eEffect,
                                      pPlan->m_eDepthStencilFormat) >= 2)
        bSeparate = true;

    // Lets a separate render scene skip a distinct HDR buffer when no effect that needs one is
    // available and the scene is no larger than the effect buffer on either side.
    m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture = bSeparate && !m_bAvailableDepthOfField &&
        !m_bAvailableLensDistortion && !m_bAvailableApertureAiryDisc && !m_bAvailableMotionBlur &&
        !m_bRemapHdrViaBuffer && uiSceneWidth <= uiEffectWidth && uiSceneHeight <= uiEffectHeight;

    // Depth-based effects blend into the scene's format, or render into the texture they sample.
    if (m_bAvailableDepthBaseEffect) {
        const EGPU_FORMAT eScene =
            pPlan->m_eRenderSceneFormat != GPUFMT_UNKNOWN ? pPlan->m_eRenderSceneFormat : Resolve(eEffect);
        // A scene format that cannot be blended as a render target forces a separate texture,
        // unless the device can render into the texture it samples.
        if ((device.GetFormatCapability(EGPURT_TEXTURE, eScene) & RENDERTARGET_BLENDING) != RENDERTARGET_BLENDING &&
            !device.IsSupported_Texture_DirectoryRenderToSelfTexture()) {
            bSeparate = true;
            pPlan->m_bRenderSceneStaySeparate = true;
        }
    }
    // A render scene that became separate above takes the format it would have had from the start.
    if (bSeparate && pPlan->m_eRenderSceneFormat == GPUFMT_UNKNOWN) pPlan->m_eRenderSceneFormat = Resolve(eEffect);
    const EGPU_FORMAT eScene = pPlan->m_eRenderSceneFormat;

    // Indices: render scene, auxiliary render scenes, the HDR scene when it is a buffer of its own, effect
    // buffers.
    const uint32_t nAuxiliary = static_cast<uint32_t>(param.m_nAuxiliaryRenderSceneBuffers);
    const bool bHdrBuffer = bSeparate && !m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture;
    m_uiBufferIndex_RenderScene = 0;
    m_uiBufferIndex_RenderSceneAuxiliary = GetBufferIndex_RenderSceneAuxiliary();
    m_uiBufferIndex_RenderSceneHdr = GetBufferIndex_RenderSceneHdr();
    m_uiBufferIndex_CurrentRenderScene = m_uiBufferIndex_RenderScene;
    // E.g. a separate scene with 2 auxiliary scenes and its own HDR buffer gives 1 + 2 + 1 = 4
    // before any effect buffers.
    uint32_t nBuffers = 1 + nAuxiliary + (bHdrBuffer ? 1 : 0);

    // Depth of field that cannot render to itself needs at least one auxiliary effect buffer; the
    // raised count stays in m_effectParam.
    if (m_bAvailableDepthOfField && !m_bDepthOfFieldRenderToSelf && param.m_nAuxiliaryEffectBuffers < 1)
        param.m_nAuxiliaryEffectBuffers = 1;
    const uint32_t nEffectBuffers = static_cast<uint32_t>(param.m_nAuxiliaryEffectBuffers);
    m_uiBufferIndex_EffectBufferAuxiliary = m_uiBufferIndex_RenderSceneHdr;
    if (nEffectBuffers > 0) {
        // An oversized count sets the total just past the table instead of adding, so the check
        // below refuses it without the sum wrapping.
        if (nEffectBuffers > POSTEFFECT_PLAN::MAX_RENDERBUFFERS) nBuffers = POSTEFFECT_PLAN::MAX_RENDERBUFFERS + 1;
        else nBuffers += nEffectBuffers;
        // Effect buffers start after the higher of the HDR index and the last auxiliary index,
        // e.g. HDR at 3 and auxiliaries at 1 and 2 give 4.
        uint32_t uiLast = m_uiBufferIndex_RenderSceneHdr;
        if (nAuxiliary > 0 && m_uiBufferIndex_RenderSceneAuxiliary + nAuxiliary - 1 > uiLast)
            uiLast = m_uiBufferIndex_RenderSceneAuxiliary + nAuxiliary - 1;
        m_uiBufferIndex_EffectBufferAuxiliary = 1 + uiLast;
        PFX_ASSERT(m_uiBufferIndex_EffectBufferAuxiliary != m_uiBufferIndex_RenderSceneHdr);
        PFX_ASSERT(m_uiBufferIndex_EffectBufferAuxiliary == m_uiBufferIndex_RenderSceneHdr + 1 ||
                   m_uiBufferIndex_EffectBufferAuxiliary == m_uiBufferIndex_RenderSceneAuxiliary + nAuxiliary);
    }
    if (nBuffers > POSTEFFECT_PLAN::MAX_RENDERBUFFERS) {
        PFX_ERROR("CPostEffect::Initialize(): %u render buffers (%u auxiliary effect buffers) are more than the "
                  "buffer table holds (%u).\n",
                  static_cast<unsigned>(1 + nAuxiliary + (bHdrBuffer ? 1 : 0) + nEffectBuffers),
                  static_cast<unsigned>(nEffectBuffers), static_cast<unsigned>(POSTEFFECT_PLAN::MAX_RENDERBUFFERS));
        return E_INVALIDARG;
    }
    PFX_ASSERT(nEffectBuffers == 0 || m_uiBufferIndex_EffectBufferAuxiliary < nBuffers);
    pPlan->m_nRenderBuffers = nBuffers;

    // The HDR record (also the pattern of the effect buffers), then the render scene with its auxiliaries.
    RENDERTEXTURE_INITPARAM hdr(bSeparate ? RTF_ARRAY : RTF_SHAREDEPTH, uiEffectWidth, uiEffectHeight, eEffect, 1,
                                GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
    if (!bSeparate) {
        hdr.m_eMultisampleType = pPlan->m_eMultisampleType;
        hdr.m_uiMultisampleQuality = pPlan->m_uiMultisampleQuality;
        hdr.m_eRenderSurfaceFormat = Resolve(eScene);
    }
    RENDERTEXTURE_INITPARAM* aRecord = pPlan->m_aRenderBuffer;
    if (bSeparate) {
        aRecord[m_uiBufferIndex_RenderScene] =
            RENDERTEXTURE_INITPARAM(RTF_SHAREDEPTH, uiSceneWidth, uiSceneHeight, eScene, 1, pPlan->m_eMultisampleType,
                                    pPlan->m_uiMultisampleQuality, Resolve(eScene));
        if (bHdrBuffer) aRecord[m_uiBufferIndex_RenderSceneHdr] = hdr;
    } else {
        aRecord[m_uiBufferIndex_RenderScene] = hdr;
    }
    for (uint32_t i = 0; i < nAuxiliary; ++i)
        aRecord[m_uiBufferIndex_RenderSceneAuxiliary + i] = aRecord[m_uiBufferIndex_RenderScene];
    if (nEffectBuffers > 0) {
        RENDERTEXTURE_INITPARAM effect = hdr;
        effect.m_eMultisampleType = GPUMULTISAMPLE_NONE;
        effect.m_uiMultisampleQuality = 0;
        // Effect buffers copy the HDR record as single-sampled array textures that do not share
        // depth.
        effect.m_uiFlags = (effect.m_uiFlags | RTF_ARRAY) & ~RTF_SHAREDEPTH;
        for (uint32_t i = m_uiBufferIndex_EffectBufferAuxiliary; i < nBuffers; ++i) aRecord[i] = effect;
    }

    // Unlike m_eDepthStencilFormat, this keeps no device or D24S8 fallback, only the caller's
    // format or the marker.
    pPlan->m_eRenderBufferDepthStencilFormat =
        param.m_eDepthStencilFormat ? static_cast<EGPU_FORMAT>(param.m_eDepthStencilFormat) : DEPTHSTENCIL_DEVICE;
    pPlan->m_uiRenderBufferArrayFlags = (m_bUtilizeDepthTexture ? ARRAYF_DEPTHTEXTURE : 0) |
        ((m_uiInitFlags & PFXINIT_SINGLESAMPLEDEPTHBUFFER) ? ARRAYF_SINGLESAMPLEDEPTHBUFFER : 0);

    const RENDERTEXTURE_INITPARAM& scene = aRecord[m_uiBufferIndex_RenderScene];
    const RENDERTEXTURE_INITPARAM& hdrBuffer = aRecord[m_uiBufferIndex_RenderSceneHdr];
    // Shared only when an HDR buffer exists, the caller did not ask for a separate scene, no
    // remapping via the buffer is on, and format and size match the scene record.
    pPlan->m_bShareRenderSceneHdrTexture = bHdrBuffer && !pPlan->m_bRenderSceneStaySeparate && !m_bRemapHdrViaBuffer &&
        scene.m_eFormat == hdrBuffer.m_eFormat && scene.m_uiWidth == hdrBuffer.m_uiWidth &&
        scene.m_uiHeight == hdrBuffer.m_uiHeight;
    return S_OK;
}

// Every record's render-target format against the depth-stencil format, and its multisampling lowered until
// the device takes both formats with it.
HRESULT CPostEffect::FitRenderBuffersToDevice(POSTEFFECT_PLAN* pPlan)
{
    IGPUDevice& device = *m_pGPUDevice;
    const EGPU_FORMAT eDepthStencil = pPlan->m_eDepthStencilFormat;
    for (uint32_t i = 0; i < pPlan->m_nRenderBuffers; ++i) {
        RENDERTEXTURE_INITPARAM& record = pPlan->m_aRenderBuffer[i];
        // The render surface's format when the record has one, else the texture format resolved.
        const EGPU_FORMAT eTarget =
            record.m_eRenderSurfaceFormat != GPUFMT_UNKNOWN ? record.m_eRenderSurfaceFormat : Resolve(record.m_eFormat);
        PFX_ASSERT(eTarget != GPUFMT_UNKNOWN);
        const HRESULT hr =
            device.CheckD3DDepthStencilMatch(static_cast<D3DFORMAT>(eTarget), static_cast<D3DFORMAT>(eDepthStencil));
        if (_FAILED(hr)) {
            // An unnamed code is printed into one static buffer: the first name is copied before the second.
            char szTarget[64];
            std::snprintf(szTarget, sizeof(szTarget), "%s", GPUFMT_GetFormatName(eTarget));
            PFX_ERROR("CPostEffect::Initialize(): m_pGPUDevice->CheckD3DDepthStencilMatch(%s, %s) failed (E:0x%x).\n",
                      szTarget, GPUFMT_GetFormatName(eDepthStencil), static_cast<unsigned>(hr));
            return hr;
        }
        // Each failed check lowers the quality by one, then the type by one at quality 0, e.g.
        // type 4 quality 2 goes to (4,1), (4,0), (3,0) and down to none until both formats pass.
        while (record.m_eMultisampleType != GPUMULTISAMPLE_NONE) {
            const D3DMULTISAMPLE_TYPE eType = static_cast<D3DMULTISAMPLE_TYPE>(record.m_eMultisampleType);
            if (_SUCCEEDED(
                    device.CheckMultiSample(static_cast<D3DFORMAT>(eTarget), eType, record.m_uiMultisampleQuality)) &&
                _SUCCEEDED(device.CheckMultiSample(static_cast<D3DFORMAT>(eDepthStencil), eType,
                                                   record.m_uiMultisampleQuality)))
                break;
            if (record.m_uiMultisampleQuality > 0) --record.m_uiMultisampleQuality;
            else record.m_eMultisampleType = static_cast<EGPU_MULTISAMPLE>(record.m_eMultisampleType - 1);
        }
        // A record that ended with no multisampling keeps no quality.
        if (record.m_eMultisampleType == GPUMULTISAMPLE_NONE) record.m_uiMultisampleQuality = 0;
    }
    return S_OK;
}

namespace {

// Number of halvings that take a side to a fraction of itself: the larger of 0 and ceil(log2(1 / ratio)) - 1,
// at most the plan's room.
int HalvingsTo(double fRatio)
{
    const int nMaxWorks = static_cast<int>(POSTEFFECT_PLAN::MAX_WORKS);
    // E.g. ratio 0.3 gives ceil(1.74) - 1 = 1, ratio 0.1 gives ceil(3.32) - 1 = 3, and any ratio
    // of 0.5 or more gives 0.
    const int nWorks = static_cast<int>(std::ceil(-std::log2(fRatio))) - 1;
    return nWorks < 0 ? 0 : (nWorks > nMaxWorks ? nMaxWorks : nWorks);
}

// n work records, each half the size of the one before it, starting from the given record's size.
void PlanHalvingChain(const RENDERTEXTURE_INITPARAM& from, int nWorks, RENDERTEXTURE_INITPARAM* aWork)
{
    uint32_t uiWidth = from.m_uiWidth, uiHeight = from.m_uiHeight;
    for (int i = 0; i < nWorks; ++i) {
        uiWidth = HalveWorkSize(uiWidth);
        uiHeight = HalveWorkSize(uiHeight);
        // Each work is single-sampled, in the source record's format, with no flags and no render
        // surface.
        aWork[i].Set(0, uiWidth, uiHeight, from.m_eFormat, 1, GPUMULTISAMPLE_NONE, 0, GPUFMT_UNKNOWN);
    }
}

} // namespace

// Resize works halve the render scene towards the HDR buffer; reduced works halve the HDR buffer towards 16
// pixels.
void CPostEffect::PlanWorkChains(POSTEFFECT_PLAN* pPlan)
{
    const RENDERTEXTURE_INITPARAM& scene = pPlan->m_aRenderBuffer[m_uiBufferIndex_RenderScene];
    const RENDERTEXTURE_INITPARAM& hdr = pPlan->m_aRenderBuffer[m_uiBufferIndex_RenderSceneHdr];
    m_nResizeWorks = 0;
    // Only a separate HDR buffer gets resize works. The larger ratio of the two axes is used, so
    // the chain stops before either side drops under the HDR size, e.g. scene 3840 x 2160 and HDR
    // 1280 x 720 give 1281 / 3840 = 0.334, one halving to 1920 x 1080.
    if (m_uiBufferIndex_RenderSceneHdr != m_uiBufferIndex_RenderScene) {
        const double fRatioX = (hdr.m_uiWidth + 1.0) / scene.m_uiWidth;
        const double fRatioY = (hdr.m_uiHeight + 1.0) / scene.m_uiHeight;
        m_nResizeWorks = HalvingsTo(fRatioX > fRatioY ? fRatioX : fRatioY);
    }
    PlanHalvingChain(scene, m_nResizeWorks, pPlan->m_aResizeWork);
    // E.g. an HDR width of 1280 gives 16 / 1280 = 0.0125 and 6 halvings: 640, 320, 160, 80, 40,
    // 20, all still at least 16 wide; the count is capped at MAX_WORKS.
    m_nReducedWorks = (m_uiInitFlags & PFXINIT_REDUCEDWORKS) ? HalvingsTo(16.0 / hdr.m_uiWidth) : 0;
    PlanHalvingChain(hdr, m_nReducedWorks, pPlan->m_aReducedWork);
}

// The glare stage's record from the glare quality preset and the working copy.
HRESULT CPostEffect::PlanGlare(POSTEFFECT_PLAN* pPlan)
{
    const PFX_INITPARAM& param = m_effectParam;
    const PFX_SCALELEVELPAIR& preset = s_aGlareQualityPreset[pPlan->m_iGlareQuality];
    uint32_t uiWidth = 0, uiHeight = 0;
    if (!StageBufferSize("glare buffer", param.m_uiGlareBufferWidth, param.m_fGlareBufferScale, preset.m_fScale, *pPlan,
                         m_pGPUDevice->GetD3DCaps(), &uiWidth, &uiHeight))
        return E_INVALIDARG;
    // A level count of zero means the preset's.
    const uint32_t uiLevels = param.m_uiGlareLevels ? param.m_uiGlareLevels : static_cast<uint32_t>(preset.m_nLevels);

    // The working copy must still agree with the initialisation parameters on the star and ghost
    // settings handed to the glare record.
    PFX_ASSERT(param.m_uiGlareStarMaxStreaks == m_initParam.m_uiGlareStarMaxStreaks);
    PFX_ASSERT(param.m_fGlareStarSoftness == m_initParam.m_fGlareStarSoftness);
    PFX_ASSERT(param.m_bGlareGhost == m_initParam.m_bGlareGhost);
    PFX_ASSERT(param.m_bGlareAfterimage == m_initParam.m_bGlareAfterimage);
    pPlan->m_glareParam.Set(
        0, pPlan->m_uiEffectWidth, pPlan->m_uiEffectHeight, uiWidth, uiHeight, param.m_fGlareUpsampleWeight,
        param.m_uiGlareUpsampleMaxWidth ? param.m_uiGlareUpsampleMaxWidth : pPlan->m_uiEffectWidth / 2,
        pPlan->m_eGlareFormat, pPlan->m_eGlarePartialFormat, StageCount(uiLevels), 0, 0, 0, 0,
        StageCount(param.m_uiGlareStarMaxStreaks), param.m_fGlareStarSoftness, param.m_bGlareGhost,
        param.m_bGlareAfterimage, (m_uiMode & PFXGP_LOW_BLOOMCOMPENSATION) != 0, param.m_nEffectViews, true, 2);
    return S_OK;
}

// The depth-of-field stage's record from the depth-of-field quality preset and the working copy, whose
// edge quality and aperture shape take the preset's where the caller left them automatic.
HRESULT CPostEffect::PlanDepthOfField(POSTEFFECT_PLAN* pPlan)
{
    PFX_INITPARAM& param = m_effectParam;
    const PFX_QUALITYPRESET& preset = s_aDepthOfFieldQualityPreset[pPlan->m_iDepthOfFieldQuality];
    uint32_t uiWidth = 0, uiHeight = 0;
    if (!StageBufferSize("depth-of-field buffer", param.m_uiDepthOfFieldBufferWidth, param.m_fDepthOfFieldBufferScale,
                         preset.m_fScale, *pPlan, m_pGPUDevice->GetD3DCaps(), &uiWidth, &uiHeight))
        return E_INVALIDARG;
    const uint32_t uiLevels =
        param.m_uiDepthOfFieldLevels ? param.m_uiDepthOfFieldLevels : static_cast<uint32_t>(preset.m_nLevels);

    // A negative edge quality or aperture shape means automatic; the preset's value is written
    // back into the working copy.
    if (param.m_eDepthOfFieldEdgeQuality < 0) param.m_eDepthOfFieldEdgeQuality = preset.m_eEdgeQuality;
    if (param.m_eApertureShape < 0) param.m_eApertureShape = preset.m_eApertureShape;
    int32_t iGroup = param.m_iApertureLevelGroup >= 0 ? param.m_iApertureLevelGroup : preset.m_iApertureLevelGroup;
    // An explicit first aperture level (shift not negative) overrides any group: the group becomes
    // -1 and the caller's level array is passed; otherwise no array is passed.
    if (param.m_aApertureLevel[0].m_bufferSizeShift >= 0) iGroup = -1;
    const uint32_t uiBoostWidth =
        param.m_uiEdgeBoostMaxWidth ? param.m_uiEdgeBoostMaxWidth : preset.m_uiEdgeBoostMaxWidth;
    const float fBoostRatio =
        param.m_fEdgeBoostWidthRatio > 0.0f ? param.m_fEdgeBoostWidthRatio : preset.m_fEdgeBoostWidthRatio;

    pPlan->m_depthOfFieldParam.Set(0, uiWidth, uiHeight,
                                   GetEffectDofEdgeQualityTypeFromEdgeQualityType(param.m_eDepthOfFieldEdgeQuality),
                                   StageCount(uiLevels), pPlan->m_eApertureFilterFormat,
                                   GetEffectApertureFilterMethodFromApertureShape(param.m_eApertureShape), iGroup,
                                   iGroup < 0 ? param.m_aApertureLevel : nullptr, -1, uiBoostWidth, fBoostRatio,
                                   param.m_bDepthOfFieldMaskedBackground, true, 2, m_bDepthOfFieldRenderToSelf);
    return S_OK;
}

// The size of each view's luminance measurement, the tone map's default resample filter and the textures of
// the final tone map.
HRESULT CPostEffect::PlanMeasurementAndTonemap(POSTEFFECT_PLAN* pPlan)
{
    const RENDERTEXTURE_INITPARAM& hdr = pPlan->m_aRenderBuffer[m_uiBufferIndex_RenderSceneHdr];
    // The largest power of two not above an eighth of each HDR side, e.g. 1280 x 720 gives 160 to
    // 128 and 90 to 64, so 128 x 64.
    uint32_t uiWidth = static_cast<uint32_t>(GPUMath_GetFloorPowerOfTwo(static_cast<int>(hdr.m_uiWidth / 8)));
    uint32_t uiHeight = static_cast<uint32_t>(GPUMath_GetFloorPowerOfTwo(static_cast<int>(hdr.m_uiHeight / 8)));
    // A wider result is capped at 128 with the height from the aspect ratio, not a power of two:
    // 3840 x 2160 gives 256, hence 128 x 72.
    if (uiWidth > 128) {
        const double fHeight = std::trunc(static_cast<double>(128.0f / pPlan->m_fAspectRatio + 0.49999f));
        if (!TEXTURELIMIT(m_pGPUDevice->GetD3DCaps()).Fit("luminance measurement", 128.0, fHeight, &uiWidth, &uiHeight))
            return E_INVALIDARG;
    }
    pPlan->m_uiLuminanceWidth = uiWidth;
    pPlan->m_uiLuminanceHeight = uiHeight;

    const int32_t eFilter = m_effectParam.m_eTonemapResampleFilter;
    // An explicit filter wins; automatic picks convolution when the effect size differs from the
    // output, e.g. 1280 x 720 shown at 1920 x 1080, and linear otherwise.
    if (eFilter != PFXRSF_AUTO) m_eDefaultTonemapResampleFilter = eFilter;
    else if (pPlan->m_uiEffectWidth != pPlan->m_uiOutputWidth || pPlan->m_uiEffectHeight != pPlan->m_uiOutputHeight)
        m_eDefaultTonemapResampleFilter = PFXRSF_CONVOLUTION;
    else m_eDefaultTonemapResampleFilter = PFXRSF_LINEAR;
    m_bAvailableTonemapConvolutionFilter = m_eDefaultTonemapResampleFilter == PFXRSF_CONVOLUTION;
    // The convolution texture is planned only without feedback; the feedback texture only when
    // feedback does not blend and the device cannot render into the texture it samples.
    pPlan->m_bTonemapConvolutionTexture = m_bAvailableTonemapConvolutionFilter && !m_bAvailableFeedback;
    pPlan->m_bFeedbackTonemapTexture = m_bAvailableFeedback && !m_bFeedbackBlending &&
        !m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture();
    return S_OK;
}

} // namespace PPFX
