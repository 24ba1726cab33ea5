// Defaults of the post-effect pipeline's initialisation record.
#include <ppfx/PfxInitParam.h>

namespace PPFX {

// Assigns fixed values one field at a time. Formats, sizes, counts and scales get zero. The
// depth-of-field edge quality, aperture group, aperture levels and aperture shape get -1. A few
// glare settings get nonzero values.
void PFX_INITPARAM::SetDefault()
{
    // One effect view and single-sample rendering (count 1, quality 0) by default.
    m_nEffectViews = 1;
    m_eEffectBufferFormat = 0;
    m_eRenderSceneFormat = 0;
    m_eDepthStencilFormat = 0;
    m_uiEffectBufferWidth = 0;
    m_uiEffectBufferHeight = 0;
    m_uiRenderSceneWidth = 0;
    m_uiRenderSceneHeight = 0;
    m_fAspectRatio = 0.0f;
    m_eTonemapResampleFilter = PFXRSF_AUTO;
    m_iMultisampleCount = 1;
    m_iMultisampleQuality = 0;
    m_nAuxiliaryRenderSceneBuffers = 0;
    m_nAuxiliaryEffectBuffers = 0;
    m_uiGlareBaseWidth = 0;
    m_fGlareBufferScale = 0.0f;
    m_uiGlareBufferWidth = 0;
    m_uiGlareLevels = 0;
    m_eGlareFormat = 0;
    m_eGlarePartialFormat = 0;
    m_fGlareUpsampleWeight = 0.75f;
    m_uiGlareUpsampleMaxWidth = 0;
    m_bGlareGhost = true;
    m_bGlareAfterimage = true;
    m_uiGlareStarMaxStreaks = 8;
    m_fGlareStarSoftness = 0.25f;
    m_fDepthOfFieldBufferScale = 0.0f;
    m_uiDepthOfFieldBufferWidth = 0;
    m_uiDepthOfFieldLevels = 0;
    m_eDepthOfFieldEdgeQuality = -1;
    m_iApertureLevelGroup = -1;
    // The range loop covers every element of m_aApertureLevel, whatever its declared length, and
    // sets both values of each to -1.
    for (PFX_APERTURELEVEL& level : m_aApertureLevel) level.Set(-1, -1);
    m_eApertureFilterFormat = 0;
    m_eApertureShape = -1;
    m_uiEdgeBoostMaxWidth = 0;
    m_fEdgeBoostWidthRatio = 0.0f;
    m_bDepthOfFieldMaskedBackground = false;
}

} // namespace PPFX
