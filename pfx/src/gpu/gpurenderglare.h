// The glare stage: its creation record RENDERGLARE_PARAM, which the pipeline fills from its initialisation
// parameters and the glare quality preset.
#pragma once

#include "gpu/GPUTypes.h"

namespace PPFX {

// Creation record of the glare stage, twenty 32-bit words.
struct SOLLUNE_API RENDERGLARE_PARAM {
    uint32_t m_uiFlags;       // render-texture flags of the glare buffers
    uint32_t m_uiSourceWidth; // size of the effect buffer the glare reads
    uint32_t m_uiSourceHeight;
    uint32_t m_uiWidth; // size of the first glare level (at least 16 each)
    uint32_t m_uiHeight;
    float m_fResultUpsampleBlend;        // above 0: an upsampled glare result is made
    uint32_t m_uiResultUpsampleMaxWidth; // width cap of the upsampled result
    EGPU_FORMAT m_eGlareFormat;          // format of the glare buffers
    EGPU_FORMAT m_eGlareResultFormat;    // second (partial) glare format, or 0
    int32_t m_nBloomGaussianLevels;      // 0, or 1..16
    int32_t m_nFullSizeBloomLevels;      // four frame settings that the frame parameters may replace
    int32_t m_eDefaultFrameSourceFormat;
    int32_t m_eDefaultFrameGlareFormat;
    int32_t m_eDefaultFrameOutputFormat;
    int32_t m_nMaxStarStreaks; // at most 16
    float m_fStarSoftness;
    bool m_bGhost;
    bool m_bAfterimage;
    bool m_bPrecisionMode; // the bloom compensation bit of the glare precision
    int32_t m_nViews;
    bool m_bResizeWorks;       // fed from a buffer of the effect size
    uint32_t m_uiResizeFactor; // size divisor between consecutive levels

    RENDERGLARE_PARAM()
    {
        Set(0, 0, 0, 0, 0, 0.0f, 0, GPUFMT_UNKNOWN, GPUFMT_UNKNOWN, 0, 0, 0, 0, 0, 0, 0.0f, true, true, false, 1, false,
            2);
    }
    void Set(uint32_t uiFlags, uint32_t uiSourceWidth, uint32_t uiSourceHeight, uint32_t uiWidth, uint32_t uiHeight,
             float fResultUpsampleBlend, uint32_t uiResultUpsampleMaxWidth, EGPU_FORMAT eGlareFormat,
             EGPU_FORMAT eGlareResultFormat, int32_t nBloomGaussianLevels, int32_t nFullSizeBloomLevels,
             int32_t eDefaultFrameSourceFormat, int32_t eDefaultFrameGlareFormat, int32_t eDefaultFrameOutputFormat,
             int32_t nMaxStarStreaks, float fStarSoftness, bool bGhost, bool bAfterimage, bool bPrecisionMode,
             int32_t nViews, bool bResizeWorks, uint32_t uiResizeFactor)
    {
        m_uiFlags = uiFlags;
        m_uiSourceWidth = uiSourceWidth;
        m_uiSourceHeight = uiSourceHeight;
        m_uiWidth = uiWidth;
        m_uiHeight = uiHeight;
        m_fResultUpsampleBlend = fResultUpsampleBlend;
        m_uiResultUpsampleMaxWidth = uiResultUpsampleMaxWidth;
        m_eGlareFormat = eGlareFormat;
        m_eGlareResultFormat = eGlareResultFormat;
        m_nBloomGaussianLevels = nBloomGaussianLevels;
        m_nFullSizeBloomLevels = nFullSizeBloomLevels;
        m_eDefaultFrameSourceFormat = eDefaultFrameSourceFormat;
        m_eDefaultFrameGlareFormat = eDefaultFrameGlareFormat;
        m_eDefaultFrameOutputFormat = eDefaultFrameOutputFormat;
        m_nMaxStarStreaks = nMaxStarStreaks;
        m_fStarSoftness = fStarSoftness;
        m_bGhost = bGhost;
        m_bAfterimage = bAfterimage;
        m_bPrecisionMode = bPrecisionMode;
        m_nViews = nViews;
        m_bResizeWorks = bResizeWorks;
        m_uiResizeFactor = uiResizeFactor;
    }
};
static_assert(sizeof(RENDERGLARE_PARAM) == 20 * 4, "the record is twenty words");

} // namespace PPFX
