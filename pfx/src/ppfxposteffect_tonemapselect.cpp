// CPostEffect: the tone-map selection of every frame. The tone map the application chose (or the automatic
// one) and the dynamic range flags of the initialisation give the HDR tone-map id of the final pass, the
// encode and decode formats of every buffer crossing, the white point and the surface the final pass
// renders into; UpdateEffectStates runs the selection, the lens update and the per-frame states in turn.
#include "ppfxposteffect.h"

#include "gpu/GPUSurface.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputexshaderset.h"
#include "gpu/gputextureutil.h"

#include <algorithm>

namespace PPFX {

// The two remap flags are exclusive. An effects remap picks PFXTM_REMAP_LOG, a glare-only remap
// picks PFXTM_LDR_REMAP_LOG, and no remap picks PFXTM_SENSITOMETRIC.
int32_t PFXTM_GetAutomatic(bool bRemapHdrEffects, bool bRemapHdrGlare)
{
    PFX_ASSERT(!(bRemapHdrEffects && bRemapHdrGlare));
    if (bRemapHdrEffects) return PFXTM_REMAP_LOG;
    if (bRemapHdrGlare) return PFXTM_LDR_REMAP_LOG;
    return PFXTM_SENSITOMETRIC;
}

int32_t PFXTM_ResolveAutomatic(int32_t eTonemap, bool bRemapHdrEffects, bool bRemapHdrGlare)
{
    // Only PFXTM_AUTO is replaced; any explicit choice passes through.
    return eTonemap == PFXTM_AUTO ? PFXTM_GetAutomatic(bRemapHdrEffects, bRemapHdrGlare) : eTonemap;
}

// True only for the two Reinhard remaps, and only when their tone-mapping and remapping types
// differ. These are the mixed ids for which PFXTM_ToHdrTonemap has dedicated premap operators.
bool PFXTM_IsPremapDifferentAvailableType(int32_t eTonemap)
{
    if (PFXTM_GetTonemappingType(eTonemap) == PFXTM_GetRemappingType(eTonemap)) return false;
    return eTonemap == PFXTM_REMAP_REINHARD_LINEARSAT || eTonemap == PFXTM_REMAP_REINHARD_SENSITOMETRIC;
}

int32_t EPFXMT_GetHdrTonemap(int32_t eType)
{
    // The table is filled on the first call. An out-of-range type logs an error and returns
    // HDRTMAP_UNKNOWN; an in-range type without an entry also returns HDRTMAP_UNKNOWN, after the
    // assert.
    static int32_t s_array[EPFXMT_NUM];
    static bool s_bFilled = false;
    if (!s_bFilled) {
        std::fill(s_array, s_array + EPFXMT_NUM, static_cast<int32_t>(HDRTMAP_UNKNOWN));
        s_array[EPFXMT_LINEAR] = HDRTMAP_LINEAR;
        s_array[EPFXMT_LINEARSAT] = HDRTMAP_LINEARSAT;
        s_array[EPFXMT_SENSITOMETRIC] = HDRTMAP_SENSITOMETRIC;
        s_array[EPFXMT_REINHARD] = HDRTMAP_REINHARD;
        s_array[EPFXMT_REINHARDLUM] = HDRTMAP_REINHARDLUM;
        s_array[EPFXMT_LOG] = HDRTMAP_LOG;
        s_array[EPFXMT_LOGLUM] = HDRTMAP_LOGLUM;
        s_array[EPFXMT_ALPHALUM] = HDRTMAP_ALPHALUM;
        // The LDR linear type shares the saturating linear operator.
        s_array[EPFXMT_LDRLINEAR] = HDRTMAP_LINEARSAT;
        s_bFilled = true;
    }
    if (!((int)eType >= (int)EPFXMT_LINEAR && eType < EPFXMT_NUM)) {
        PFX_ERROR("%s", "PFX_ASSERT((int)eType >= (int)EPFXMT_LINEAR && eType < EPFXMT_NUM) failed.\n");
        return HDRTMAP_UNKNOWN;
    }
    const int i = eType;
    PFX_ASSERT(s_array[i] != HDRTMAP_UNKNOWN);
    return s_array[i];
}

// Each of the six base operators maps to its premap form; any other id comes back unchanged.
int32_t HDRTMAP_GetPremap(int32_t eTonemap)
{
    switch (eTonemap) {
    case HDRTMAP_REINHARD:
        return HDRTMAP_REINHARD_PREMAP;
    case HDRTMAP_REINHARDLUM:
        return HDRTMAP_REINHARDLUM_PREMAP;
    case HDRTMAP_LOG:
        return HDRTMAP_LOG_PREMAP;
    case HDRTMAP_LOGLUM:
        return HDRTMAP_LOGLUM_PREMAP;
    case HDRTMAP_SENSITOMETRIC:
        return HDRTMAP_SENSITOMETRIC_PREMAP;
    case HDRTMAP_ALPHALUM:
        return HDRTMAP_ALPHALUM_PREMAP;
    default:
        return eTonemap;
    }
}

// Each of the five precise decode formats becomes the enumerator right after it, which is taken as
// its fast form; every other format is returned as is.
int32_t FXFMT_GetFastFormat(int32_t eFormat)
{
    switch (eFormat) {
    case FXFMT_REINHARDRGB_RGB:
    case FXFMT_REINHARDRGBLUM_RGB:
    case FXFMT_LOGRGB_RGB:
    case FXFMT_LOGRGBLUM_RGB:
    case FXFMT_RGBALUM_RGB:
        return eFormat + 1;
    default:
        return eFormat;
    }
}

// Without premap, when both halves share a mapping type, or for the LDR linear type, the table
// operator is used and premapped on request. With premap, PFXTM_REMAP_REINHARD_SENSITOMETRIC gives
// HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP; any other mixed id stays HDRTMAP_UNKNOWN and trips the
// asserts.
int32_t PFXTM_ToHdrTonemap(int32_t eTonemap, bool bPremap)
{
    const int32_t eType = PFXTM_GetTonemappingType(eTonemap);
    int32_t eHdr = HDRTMAP_UNKNOWN;
    if (!bPremap || eType == PFXTM_GetRemappingType(eTonemap) || eType == PFXTONEMAPLDR_LDRLINEAR) {
        eHdr = EPFXMT_GetHdrTonemap(eType);
        if (bPremap) eHdr = HDRTMAP_GetPremap(eHdr);
    } else if (eTonemap == PFXTM_REMAP_REINHARD_LINEARSAT) {
        eHdr = HDRTMAP_REINHARD_LINEARSAT_PREMAP;
    } else if (eTonemap == PFXTM_REMAP_REINHARD_SENSITOMETRIC) {
        eHdr = HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP;
    } else {
        PFX_ASSERT(PFXTM_IsPremapDifferentAvailableType(eTonemap));
    }
    if (bPremap) PFX_ASSERT(HDRTMAP_IsPremap(eHdr));
    PFX_ASSERT(eHdr != HDRTMAP_UNKNOWN);
    return eHdr;
}

// Selection runs first, then the lens and per-frame states, then the output surface. Each step's
// result overwrites hr, so only the surface update's result is returned.
HRESULT CPostEffect::UpdateEffectStates()
{
    HRESULT hr = UpdateTonemapMapping();
    hr = UpdateLensParameters();
    hr = UpdateFrameEffectStates();
    // With an alpha-lum remap and depth of field enabled this frame, the depth-of-field factor
    // must come from a user texture.
    if (m_bRemapHdrAny && m_bEnabledDepthOfFieldThisFrame && PFXTM_GetRemapHdr(m_eTonemap) == PFXREMAPHDR_ALPHALUM)
        PFX_ASSERT(IsDepthOfFieldFactorSourceUserTexture());
    hr = UpdateTonemapSurface();
    return hr;
}

HRESULT CPostEffect::UpdateTonemapMapping()
{
    // 1-2: the automatic tone map, and a via-buffer remap without an LDR curve takes the remap's own curve
    PFX_ASSERT(!(m_bRemapHdr && m_bRemapHdrGlare));
    m_eTonemap = PFXTM_ResolveAutomatic(m_eTonemap, m_bRemapHdrEffects, m_bRemapHdrGlare);
    if (m_bRemapHdrViaBuffer && PFXTM_GetTonemapLdr(m_eTonemap) == PFXTONEMAPLDR_LDRLINEAR)
        m_eTonemap = PFXTM_GetRemapHdr(m_eTonemap) | PFXTM_GetRemappingType(m_eTonemap);

    // 3-6: the two parts and their consistency
    const int32_t eTonemapLdr = PFXTM_GetTonemapLdr(m_eTonemap);
    const int32_t eTonemappingType = PFXTONEMAPLDR_GetMappingType(eTonemapLdr);
    const int32_t eRemapHdr = PFXTM_GetRemapHdr(m_eTonemap);
    const int32_t eRemappingType = PFXREMAPHDR_GetMappingType(eRemapHdr);
    // Mismatched types are allowed only in the via-buffer different-mapping mode or, on the fly,
    // with an LDR linear curve or one of the two Reinhard mixes.
    m_bSameMappingType = eTonemappingType == eRemappingType;
    if (!m_bSameMappingType && m_bRemapHdrViaBuffer) PFX_ASSERT(m_bRemapHdrViaBufferWithDifferentMapping);
    if (!m_bSameMappingType && m_bRemapHdrOnTheFly) {
        PFX_ASSERT(!m_bRemapHdrViaBufferWithDifferentMapping);
        if (eTonemapLdr != PFXTONEMAPLDR_LDRLINEAR)
            PFX_ASSERT(m_eTonemap == PFXTM_REMAP_REINHARD_LINEARSAT ||
                       m_eTonemap == PFXTM_REMAP_REINHARD_SENSITOMETRIC);
    }
    // A premap is used only for on-the-fly remapping with a real LDR curve;
    // GetTonemapPassParameters asserts that the resulting operator is a premap.
    m_bPremapWhenRemapHdr = m_bRemapHdrOnTheFly && eTonemapLdr != PFXTONEMAPLDR_LDRLINEAR;
    PFX_ASSERT(eTonemappingType >= EPFXMT_LINEAR && eTonemappingType < EPFXMT_NUM);

    // 7: the operator of the final pass
    m_eHdrTonemap = PFXTM_ToHdrTonemap(m_eTonemap, m_bPremapWhenRemapHdr);

    // 8: the formats of the buffer crossings
    m_eToEffectHdrFormat = FXFMT_RGB_RGB;
    m_eToRenderSceneFormat = FXFMT_RGB_RGB;
    m_eToEffectToRenderFormat = FXFMT_RGB_RGB;
    // With remapping disabled, every crossing stays plain RGB and none of the remap flags may be
    // set.
    if (eRemapHdr == PFXREMAPHDR_DISABLE) {
        PFX_ASSERT(!m_bRemapHdrAny);
        PFX_ASSERT(!m_bRemapHdrViaBuffer);
        PFX_ASSERT(!m_bRemapHdrOnTheFly);
        m_eToEffectSourceHdrFormat = FXFMT_RGB_RGB;
        m_eToEffectHdrOnTheFlyFormat = FXFMT_RGB_RGB;
        m_eToGlareSourceHdrFormat = FXFMT_RGB_RGB;
    } else {
        PFX_ASSERT(m_bRemapHdrAny);
        struct Row {
            int32_t eRemap, ePrecise, eFast, eToRender, eToEffectToRender;
        };
        static const Row s_aRow[] = {
            {PFXREMAPHDR_REINHARD, FXFMT_REINHARDRGB_RGB, FXFMT_REINHARDRGB_RGBFAST, FXFMT_RGB_REINHARDRGB,
             FXFMT_REINHARDRGB_REINHARDRGB},
            {PFXREMAPHDR_REINHARDLUM, FXFMT_REINHARDRGBLUM_RGB, FXFMT_REINHARDRGBLUM_RGBFAST, FXFMT_RGB_REINHARDRGBLUM,
             FXFMT_REINHARDRGBLUM_REINHARDRGBLUM},
            {PFXREMAPHDR_LOG, FXFMT_LOGRGB_RGB, FXFMT_LOGRGB_RGBFAST, FXFMT_RGB_LOGRGB, FXFMT_LOGRGB_LOGRGB},
            {PFXREMAPHDR_LOGLUM, FXFMT_LOGRGBLUM_RGB, FXFMT_LOGRGBLUM_RGBFAST, FXFMT_RGB_LOGRGBLUM,
             FXFMT_LOGRGBLUM_LOGRGBLUM},
            {PFXREMAPHDR_ALPHALUM, FXFMT_RGBALUM_RGB, FXFMT_RGBALUM_RGBFAST, FXFMT_RGB_RGBALUM, FXFMT_RGB_RGB},
        };
        // An unknown remap matches no row, leaves the plain RGB defaults set above and trips the
        // assert below.
        const Row* pRow = nullptr;
        for (const Row& row : s_aRow)
            if (row.eRemap == eRemapHdr) pRow = &row;
        PFX_ASSERT(pRow);
        if (pRow) {
            // Precise decode picks the row's exact format, otherwise its fast one. The alpha-lum
            // row keeps plain RGB for the effect-to-render crossing.
            m_eToEffectHdrFormat = m_bRemapHdrPreciseDecode ? pRow->ePrecise : pRow->eFast;
            m_eToRenderSceneFormat = pRow->eToRender;
            m_eToEffectToRenderFormat = pRow->eToEffectToRender;
        }
        // The glare source takes the effect format before the glare-only override below, so it
        // stays encoded in every remap case, which the final assert checks.
        m_eToGlareSourceHdrFormat = m_eToEffectHdrFormat;
        // On-the-fly remapping decodes within the effects and leaves their source plain RGB;
        // otherwise the source itself is decoded.
        if (m_bRemapHdrOnTheFly) {
            m_eToEffectHdrOnTheFlyFormat = m_eToEffectHdrFormat;
            m_eToEffectSourceHdrFormat = FXFMT_RGB_RGB;
        } else {
            m_eToEffectSourceHdrFormat = m_eToEffectHdrFormat;
            m_eToEffectHdrOnTheFlyFormat = FXFMT_RGB_RGB;
        }
        // A glare-only remap keeps the encoding only for the glare source. The exception is
        // alpha-lum, where the effect source is decoded as well.
        if (m_bRemapHdrGlare) {
            if (eRemapHdr != PFXREMAPHDR_ALPHALUM) {
                m_eToEffectHdrFormat = FXFMT_RGB_RGB;
                m_eToEffectHdrOnTheFlyFormat = FXFMT_RGB_RGB;
                m_eToEffectSourceHdrFormat = FXFMT_RGB_RGB;
                m_eToRenderSceneFormat = FXFMT_RGB_RGB;
            } else {
                m_eToEffectSourceHdrFormat = m_eToEffectHdrFormat;
            }
        }
        PFX_ASSERT(m_eToGlareSourceHdrFormat != FXFMT_RGB_RGB);
    }
    // The fast forms are derived after all overrides, so a format reset to RGB stays RGB.
    m_eToEffectSourceHdrFormatFast = FXFMT_GetFastFormat(m_eToEffectSourceHdrFormat);
    m_eToEffectHdrOnTheFlyFormatFast = FXFMT_GetFastFormat(m_eToEffectHdrOnTheFlyFormat);
    m_eToEffectHdrFormatFast = FXFMT_GetFastFormat(m_eToEffectHdrFormat);

    // 9: the white point
    const float fFactor = m_fTonemapMappingFactorA / m_fTonemapMappingFactorB;
    // The white point is A / B clamped to [0.1, 16] with remapping and [0.1, 32] without: A = 40,
    // B = 2 gives 20, so 16 with remapping and 20 without.
    m_fTonemapMaxMappingLuminance = std::min(std::max(fFactor, 0.1f), m_bRemapHdrAny ? 16.0f : 32.0f);
    return S_OK;
}

HRESULT CPostEffect::UpdateTonemapSurface()
{
    // The output surface is chosen in order of priority: an explicit target, then level 0 of the
    // tone-map texture, then the tone-map render texture, then the default render target.
    if (m_pGPUTonemapTarget) {
        PFX_ASSERT(!m_pGPUTonemapTexture);
        PFX_ASSERT(!m_pTonemapRenderTexture);
        m_pGPUTonemapOutputSurface = m_pGPUTonemapTarget;
    } else if (m_pGPUTonemapTexture) {
        IGPUSurface* pSurface = nullptr;
        const HRESULT hr = m_pGPUTonemapTexture->GetSurfaceLevel(0, &pSurface);
        // On failure the previous output surface is kept.
        if (FAILED(hr)) return hr;
        pSurface->Release(); // the texture keeps the surface alive; the output surface holds no reference
        m_pGPUTonemapOutputSurface = pSurface;
    } else if (m_pTonemapRenderTexture) {
        m_pGPUTonemapOutputSurface = m_pTonemapRenderTexture->GetGPURenderSurface();
    } else {
        m_pGPUTonemapOutputSurface = m_pGPURenderTargetDefault;
    }
    return S_OK;
}

} // namespace PPFX
