// The depth-of-field stage. The pipeline fills its creation record DEPTHOFFIELD_PARAM from its
// initialisation parameters and the depth-of-field quality preset, sets the lens every frame and applies the
// stage to a frame whose alpha holds the blur factor (1 - s / d for a point at distance d, focus distance s).
//
// CDepthOfField holds the thin-lens camera model (focal length from the image-plane height and the field of
// view, f-number and aperture diameter, circle of confusion at infinity, hyperfocal and far focus distances,
// front depth of field, effective f-number, Airy disc, barrel obstruction), the edge quality in force, and
// the aperture filter levels: each level a reduced copy of the frame blurred by a filter of one shape and
// size, with the (scale, offset) that maps a blur ratio to the level's weight. Applying it reduces the frame
// into the level sources, optionally separates the background with a layer mask, filters every needed level
// and composites frame and levels by the blur factor.
#pragma once

#include "gpu/GPUResourceManage.h"
#include "gpu/GPUTypes.h"

#include <ppfx/VectorT.h>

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

class CRenderTexture;
class CRenderTexturePool;

// Edge qualities: bit sets of the composite and the background handling.
enum EDOF_EDGEQUALITY : uint32_t {
    EDOFEDGEF_REDUCED = 0x01,
    EDOFEDGEF_FRONTBLUR = 0x02,
    EDOFEDGEF_BACKGROUNDMASK = 0x04,
    EDOFEDGEF_FRONTMASK = 0x08,
    EDOFEDGEF_MASK_ONCE = 0x10,
    EDOFEDGEF_MASK_NONE = 0x20,
    EDOFEDGEQUALITY_NONE = 0x00,
    EDOFEDGEQUALITY_REDUCED = 0x01,
    EDOFEDGEQUALITY_FBLUR = 0x02,
    EDOFEDGEQUALITY_FBLUR_BMASK = 0x06,
    EDOFEDGEQUALITY_FBLUR_BMASK_NONE = 0x26,
    EDOFEDGEQUALITY_FBLUR_BMASK_ONCE = 0x16,
    EDOFEDGEQUALITY_FBLUR_BMASK_FMASK = 0x0E,
    EDOFEDGEQUALITY_FBLUR_BMASK_FMASK_ONCE = 0x1E,
    EDOFEDGEQUALITY_DEFAULT = 0x10000000, // the record's m_uiEdgeQualityFlags
};
// True for the qualities drawn exactly: 0, 1, 2, 6 and 14.
SOLLUNE_API bool EDOFEDGEQUALITY_IsAccurate(uint32_t eEdgeQuality);

// How the aperture value of the lens is given.
enum EDOFAPP : int32_t {
    EDOFAPP_UNKNOWN = -1,
    EDOFAPP_FNUMBER = 0,
    EDOFAPP_DIAMETER = 1,
    EDOFAPP_FNUMBER_ADAPTIVE = 2,  // an f-number of a base focal length, adapted to the current one
    EDOFAPP_DIAMETER_ADAPTIVE = 3, // likewise a diameter
};

// Aperture filter shapes.
enum EAPERTUREFM : int32_t {
    EAPERTUREFM_UNKNOWN = -1,
    EAPERTUREFM_DISC = 0,
    EAPERTUREFM_GAUSSIAN = 1,
    EAPERTUREFM_SQUARE_R = 2,
    EAPERTUREFM_HEXAGON_R = 3,
    EAPERTUREFM_HEXAGON_FLAT = 4,
    EAPERTUREFM_DISC_2_R2 = 5, // not supported
    EAPERTUREFM_DISC_2_R3 = 6, // nine-tap levels only
    EAPERTUREFM_NUM_EAPERTUREFILTERMETHODS = 7,
};

// How a level's result is brought to its result size.
enum EADDP : int32_t { EADDP_NONE = 0, EADDP_POSTUPSAMPLE_GAUSSIAN = 1 };

constexpr int EDOF_MAX_APERTURE_FILTER_LEVELS = 7;

// One aperture filter level: its buffers, filter and blend factors.
struct SOLLUNE_API DOFLEVEL_PARAM {
    uint32_t m_uiWidth, m_uiHeight;             // the level's buffers
    uint32_t m_uiResultWidth, m_uiResultHeight; // twice the level size when the result is blurred up-sampled
    EAPERTUREFM m_eApertureFilter;
    int m_iApertureDiameterLevel; // filter-size step 0 to 3
    int m_iApertureDiameterParam; // taps of the filter
    int m_iFilterDiameter;        // filter diameter in level pixels, rounded
    float m_fFilterDiameter;
    EADDP m_eResultBlur;
    float m_fResultBlurScale;  // extra diameter of the up-sampling blur: 0, 0.5, 0.75 or 1
    float m_fCocToScreenRatio; // filter diameter / level height
    CRenderTexture* m_pSource;
    CRenderTexture* m_apSourceMaskedBackground[2];
    CRenderTexture* m_pSourceMaskedBackgroundOut; // = [1], not owned
    int m_nWorkTextures;
    CRenderTexture* m_apWork[EDOF_MAX_APERTURE_FILTER_LEVELS];
    int m_nResultBlurWorks;
    CRenderTexture* m_apResultBlurWork[1];
    CRenderTexture* m_pResultSmall;
    CRenderTexture* m_pResultLarge;
    CRenderTexture* m_pResultMaskedBackgroundSmall;
    CRenderTexture* m_pResultMaskedBackgroundLarge;
    CRenderTexture* m_pResult;
    CRenderTexture* m_pResultMaskedBackground;
    VECTORT2<float> m_vLevelBlendFactor;      // (scale, offset) of a blur ratio to the level's weight
    VECTORT2<float> m_vFrontLevelBlendFactor; // the same for the front blur
    VECTORT2<float> m_vShaderLevelBlendFactor;
    VECTORT2<float> m_vShaderFrontLevelBlendFactor;

    DOFLEVEL_PARAM();
    void Set(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiResultWidth, uint32_t uiResultHeight,
             EAPERTUREFM eApertureFilter, int iApertureDiameterLevel, EADDP eResultBlur, float fResultBlurScale);
    // The tap count and diameters of the filter.
    void SetupApertureDiameter();
    // The diameters, then the work-texture counts for the edge flags.
    void SetupApertureFilter(uint32_t uiEdgeQualityFlags, bool bRenderToSelf);
};

class SOLLUNE_API CDepthOfField : public CGPUResourceManage {
public:
    // Allocates and constructs through the library allocator; null when the allocation fails.
    static CDepthOfField* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CDepthOfField(const char* pszInstanceName = nullptr);
    ~CDepthOfField() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    // Validates the record against the source frame buffer (refused: nothing changes), then builds the
    // levels and their textures.
    HRESULT Initialize(CRenderTexture* pSourceFrameBuffer, const DEPTHOFFIELD_PARAM& param);
    // E_INVALIDARG for width or height below 16, a level count outside 1..7 (0: the default), a broken user
    // level table, or a stepwise resize without a source frame buffer.
    static HRESULT ValidateParameters(const DEPTHOFFIELD_PARAM& param, const CRenderTexture* pSourceFrameBuffer);
    HRESULT ClearTextures(const VECTORT4<float>* pColor);

    // ---- lens ----
    // S_OK (a valid lens, a pinhole included), S_FALSE (focus distance or image-plane size not above 0: no
    // blur), E_INVALIDARG for values that give no finite lens (the previous lens kept).
    HRESULT SetLensParameters(float fNear, float fFar, float fTanFovV, float fCameraValue0, float fCameraValue1,
                              float fFocusDistance, float fImagePlaneSize, float fApertureValue, int eApertureParamType,
                              float fAdaptiveExponent, float fAdaptiveBaseFov, float fReferenceDistance,
                              float fReferenceBlur, float fNearestDistance);
    float GetNear() const { return m_fNear; }
    float GetFar() const { return m_fFar; }
    float GetFovV() const { return m_fFovV; }
    float GetTanFovV() const { return m_fTanFovV; }
    float GetFocusDistance() const { return m_fFocusDistance; }
    float GetFocalLength() const { return m_fFocalLength; }
    float GetApertureFnumber() const { return m_fApertureFnumber; }
    float GetApertureDiameter() const { return m_fApertureDiameter; }
    float GetImagePlaneSize() const { return m_fImagePlaneSize; }
    float GetInfCoc() const { return m_fInfCoc; }
    float GetInfRatio() const { return m_fInfRatio; }
    const VECTORT4<float>& GetDofFactorStoreScaleOffset() const { return m_vDofFactorStoreScaleOffset; }
    bool GetEnabledParameters() const { return m_bEnabledParameters; }
    bool IsLensValid() const { return m_bEnabledParameters; }
    const VECTORT4<float>& RefDepthOfFieldFactorScaleOffset() const { return m_vDofFactorStoreScaleOffset; }
    EGPU_FORMAT GetApertureFilterFormat() const { return m_dofParam.m_eApertureFilterFormat; }
    float GetPermissibleCoc() const;
    float GetHyperfocalDistance() const;
    float GetFarFocusDistance() const;
    float GetFrontDepthOfField() const;
    float GetImageDistance() const;
    float GetEffectiveFnumber() const;
    float GetAiryDiscDiameter(float fWavelength, float fUnit) const;
    float GetAiryDiscDiameterRatio(float fWavelength, float fUnit) const;
    // The signed blur diameter on the image plane of a point at distance d (negative in front of the focus);
    // 0 with a report for d = 0.
    float GetDefocusAtDistance(float fDistance) const;
    HRESULT SetLensBarrelObstruction(float fDiameter, float fDistance);
    HRESULT GetLensBarrelObstructionRatio(float* pfSize, float* pfOffset) const;
    HRESULT SetDiaphragmRotation(float fAngle)
    {
        m_fDiaphragmRotation = fAngle;
        return S_OK;
    }
    float GetDiaphragmRotation() const { return m_fDiaphragmRotation; }
    HRESULT SetQuantizationBits(int iBits);
    bool IsQuantized() const { return m_bQuantized; }
    int GetQuantizationBits() const { return m_iQuantizationBits; }
    // EDOFEDGEQUALITY_DEFAULT activates the record's quality; any other must be accurate and available,
    // else E_INVALIDARG and the quality in force stays.
    HRESULT SetActiveEdgeQuality(uint32_t eEdgeQuality);
    uint32_t GetActiveEdgeQualityFlags() const { return m_uiActiveEdgeQualityFlags; }
    bool GetActiveEdgeQualityAvailability(uint32_t eEdgeQuality) const;
    HRESULT SetApertureFilterLevelLimits(int nNearLevels, int nFarLevels)
    {
        m_aiApertureFilterLevelLimit[0] = nNearLevels;
        m_aiApertureFilterLevelLimit[1] = nFarLevels;
        return S_OK;
    }
    // 0 near, 1 far.
    int GetApertureFilterLevelLimit(int i) const { return m_aiApertureFilterLevelLimit[i != 0 ? 1 : 0]; }
    HRESULT SetReverseDepth(bool bReverse)
    {
        m_bReverseDepth = bReverse;
        return S_OK;
    }
    bool GetReverseDepth() const { return m_bReverseDepth; }
    HRESULT SetTonemapMapping(int eSourceFormat, int eResultFormat, int eWorkFormat);
    HRESULT ApplyScaleOffsetParameter();
    HRESULT SetApertureFilterLevelVisualize(bool bVisualize)
    {
        m_bApertureFilterLevelVisualize = bVisualize;
        return S_OK;
    }

    // ---- levels and resources ----
    const DEPTHOFFIELD_PARAM& GetParam() const { return m_dofParam; }
    int GetNumApertureFilterLevels() const { return m_pDOFLevelParam ? m_dofParam.m_nApertureFilterLevels : 0; }
    const DOFLEVEL_PARAM* GetLevel(int i) const
    {
        return m_pDOFLevelParam && i >= 0 && i < m_dofParam.m_nApertureFilterLevels ? &m_pDOFLevelParam[i] : nullptr;
    }
    int GetNumResizeWorks() const { return m_nResizeWorks; }
    CRenderTexture* GetResizeWork(int i) const { return i >= 0 && i < m_nResizeWorks ? m_ppResizeWork[i] : nullptr; }
    EGPU_FORMAT GetResultFormat() const { return m_eResultFormat; }
    // The level blend factors for the active edge quality.
    void ComputeLevelBlendFactors();
    HRESULT SetResultSelect(float fSelect);
    float GetResultSelect() const { return m_fResultSelect; }
    bool IsResultLarge() const { return m_fResultSelect != 0.0f; }
    float GetLayerMaskThreshold() const { return m_fLayerMaskThreshold; }

    // ---- application ----
    // Blurs the source by the blur factor in its alpha into the destination (null: the source frame buffer):
    // the level counts, the source pass, the aperture filter of every level, the composite; the composite's
    // result is returned.
    HRESULT ApplyDepthOfField(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, bool bMirror);
    HRESULT ApplyDepthOfField_Source(CRenderTexture* pSrcTex);
    HRESULT ApplyDepthOfField_ApertureFilterAllLevels();
    HRESULT ApplyDepthOfField_ApertureFilterLevel(int i);
    HRESULT ApplyDepthOfField_Composite(CRenderTexture* pSrcTex, CRenderTexture* pDstTex);
    HRESULT ApplyApertureFilterShape(int i, CRenderTexture* pSrc, CRenderTexture* pDst, CRenderTexture* const* apWork,
                                     int eFormat);
    EADDP GetEffectiveResultBlur(const DOFLEVEL_PARAM& param) const;
    // The whole frame blurred by a fractional level (0: nothing, 0.5: half the frame and half level 0's
    // result, 2.25: three quarters of level 1's result and a quarter of level 2's); formats of -1: the stage's.
    HRESULT ApplyApertureFilter(float fLevel, CRenderTexture* pSrcTex, CRenderTexture* pDstTex, int eSourceFormat,
                                int eResultFormat, bool bMirror);
    static int GetApertureFilterMaxStepRatio() { return 8; }
    int GetNumFrontLevels() const { return m_nFrontLevels; }
    int GetNumBackLevels() const { return m_nBackLevels; }
    int GetNumBackMaskedLevels() const { return m_nBackMaskedLevels; }
    int GetNumActiveLevels() const { return m_nActiveLevels; }

private:
    void ComputeLevelCounts();
    HRESULT ApplyApertureFilterLevelStandard(int i);
    // E_NOTIMPL: the shape has no passes.
    HRESULT ApplyApertureFilterLevelDisc2R2(int i);
    // Nine-tap levels only (E_NOTIMPL otherwise): the mean of three turned squares.
    HRESULT ApplyApertureFilterLevelDisc2R3(int i);
    void ResetMembers();
    void ResetLens();
    HRESULT CreateSystemObjects();
    HRESULT CreateDeviceResources();
    void BuildApertureFilterLevels();
    HRESULT CreateLevelTextures(DOFLEVEL_PARAM& level, int i, uint32_t uiCreateFlag);
    CRenderTexture* CreateResult(const char* pszSuffix, int i, uint32_t w, uint32_t h, uint32_t uiCreateFlag,
                                 EGPU_FORMAT eFormat);

    DEPTHOFFIELD_PARAM m_dofParamInput;
    DEPTHOFFIELD_PARAM m_dofParam;
    // Lens.
    float m_fNear, m_fFar, m_fFovV, m_fTanFovV, m_afCameraValue[2];
    float m_fFocalLength, m_fApertureDiameter, m_fFocusDistance, m_fApertureFnumber, m_fImagePlaneSize;
    float m_fDiaphragmRotation;
    float m_fInfCoc, m_fInfRatio;
    VECTORT4<float> m_vDofFactorStoreScaleOffset;
    float m_fLensBarrelObstructionDiameter, m_fLensBarrelObstructionDistance;
    bool m_bEnabledParameters;
    int m_aiApertureFilterLevelLimit[2];
    bool m_bQuantized;
    int m_iQuantizationBits;
    uint32_t m_uiActiveEdgeQualityFlags;
    bool m_bReverseDepth;
    // Resources.
    uint32_t m_uiSourceWidth, m_uiSourceHeight;
    EGPU_FORMAT m_eSourceFormat, m_eResultFormat;
    bool m_bApertureFilterLevelVisualize;
    float m_fLayerMaskThreshold;
    float m_fResultSelect;
    int m_eSourceFxFormat, m_eWorkFxFormat, m_eResultFxFormat;
    CRenderTexture* m_pSourceFrameBuffer; // not owned
    CRenderTexture* m_pApertureFrameBuffer;
    CRenderTexture** m_ppResizeWork;
    int m_nResizeWorks;
    CRenderTexturePool* m_pApertureFilterSharedLevelSourcePool;
    DOFLEVEL_PARAM* m_pDOFLevelParam;
    // Per frame.
    int m_nFrontLevels, m_nBackLevels, m_nBackMaskedLevels, m_nActiveLevels;
};

} // namespace PPFX
