// The depth-of-field stage: its creation record DEPTHOFFIELD_PARAM, which the pipeline fills from its
// initialisation parameters and the depth-of-field quality preset.
#pragma once

#include "gpu/GPUTypes.h"

#include <ppfx/PfxInitParam.h>

namespace PPFX {

// Creation record of the depth-of-field stage, twenty-eight 32-bit words.
struct SOLLUNE_API DEPTHOFFIELD_PARAM {
    uint32_t m_uiFlags; // render-texture flags of the stage's buffers
    uint32_t m_uiWidth; // size of the full-size level (at least 16 each)
    uint32_t m_uiHeight;
    uint32_t m_uiEdgeQualityFlags;       // the stage's edge quality
    int32_t m_nApertureFilterLevels;     // 0, or 1..7
    EGPU_FORMAT m_eApertureFilterFormat; // 0: the stage chooses
    int32_t m_eApertureFilter;           // aperture filter method
    int32_t m_iApertureLevelPreset;      // built-in level group 0..6; negative: the explicit levels
    PFX_APERTURELEVEL m_aApertureDiameterLevel[PFX_NUM_APERTURELEVELS];
    int32_t m_iQuantizationBits;    // -1: the stage's default
    uint32_t m_uiSmallLevelWidth;   // edge boost: level width in pixels
    float m_fSmallLevelScreenRatio; // edge boost: fraction of the source width
    bool m_bSmallLargeResults;      // the masked-background results
    bool m_bStepwiseSourceResize;   // the stage reads the source frame buffer given to it
    uint32_t m_uiResizeDivisor;     // size divisor between consecutive levels
    bool m_bRenderToSelfTexture;    // the device may render into the texture it samples

    DEPTHOFFIELD_PARAM()
    {
        Set(0, 0, 0, 0, 0, GPUFMT_UNKNOWN, 0, -1, nullptr, -1, 160, 0.125f, false, false, 2, false);
    }
    // A null level list leaves all seven levels undefined.
    void Set(uint32_t uiFlags, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiEdgeQualityFlags,
             int32_t nApertureFilterLevels, EGPU_FORMAT eApertureFilterFormat, int32_t eApertureFilter,
             int32_t iApertureLevelPreset, const PFX_APERTURELEVEL* pApertureDiameterLevel, int32_t iQuantizationBits,
             uint32_t uiSmallLevelWidth, float fSmallLevelScreenRatio, bool bSmallLargeResults,
             bool bStepwiseSourceResize, uint32_t uiResizeDivisor, bool bRenderToSelfTexture)
    {
        m_uiFlags = uiFlags;
        m_uiWidth = uiWidth;
        m_uiHeight = uiHeight;
        m_uiEdgeQualityFlags = uiEdgeQualityFlags;
        m_nApertureFilterLevels = nApertureFilterLevels;
        m_eApertureFilterFormat = eApertureFilterFormat;
        m_eApertureFilter = eApertureFilter;
        m_iApertureLevelPreset = iApertureLevelPreset;
        for (int i = 0; i < PFX_NUM_APERTURELEVELS; ++i)
            m_aApertureDiameterLevel[i] = pApertureDiameterLevel ? pApertureDiameterLevel[i] : PFX_APERTURELEVEL();
        m_iQuantizationBits = iQuantizationBits;
        m_uiSmallLevelWidth = uiSmallLevelWidth;
        m_fSmallLevelScreenRatio = fSmallLevelScreenRatio;
        m_bSmallLargeResults = bSmallLargeResults;
        m_bStepwiseSourceResize = bStepwiseSourceResize;
        m_uiResizeDivisor = uiResizeDivisor;
        m_bRenderToSelfTexture = bRenderToSelfTexture;
    }
};
static_assert(sizeof(DEPTHOFFIELD_PARAM) == 28 * 4, "the record is twenty-eight words");

} // namespace PPFX
