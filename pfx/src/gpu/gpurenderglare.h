// The glare stage: its creation record RENDERGLARE_PARAM, which the pipeline fills from its initialisation
// parameters and the glare quality preset, and CRenderGlare, which builds bloom, star streaks, lens ghosts
// and an afterimage from the bright part of the scene, composes them into a glare result and tone-maps scene
// and glare into the output surface.
#pragma once

#include "gpu/GPUResourceManage.h"
#include "gpu/GPUTypes.h"

#include <ppfx/MatrixT44.h>
#include <ppfx/VectorT.h>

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

class CGlareDef;
class CRenderTexture;
class CRenderTextureArray;
class IGPUSurface;
class IGPUTexture;

// The holder of the glare and star libraries, shared by every glare: made with the first glare, freed with
// the last.
class SOLLUNE_API __CGlare_GenerateStaticObjects {
public:
    __CGlare_GenerateStaticObjects();
    ~__CGlare_GenerateStaticObjects();
    // One more holder reference (the holder made when there is none); null when it cannot be made.
    static __CGlare_GenerateStaticObjects* AddRef();
    // One reference less; the last frees the holder and both libraries.
    static void Release();
    static int GetRefCount() { return ms_nRefCount; }
    static __CGlare_GenerateStaticObjects* ms_pStaticObject;

private:
    static int ms_nRefCount;
};

class SOLLUNE_API CRenderGlare : public CGPUResourceManage {
public:
    static constexpr int MAX_BLOOM_LEVELS = 16;
    static constexpr int MAX_STAR_STREAKS = 16;
    static constexpr int s_nMaxStarTextures = MAX_STAR_STREAKS + 2;

    struct BLOOMLEVELINFO {
        int m_nReduction;     // levels with a positive value are reduced
        float m_fScale;       // size relative to the glare buffers
        float m_fSampleScale; // 2^level x scale
        CRenderTexture* m_pLevelInput;
        CRenderTexture* m_pLevelSource;
        CRenderTexture* m_pLevelWork;
        CRenderTexture* m_pLevelUpsample;
        CRenderTexture* m_pReserved;
    };

    // Allocates and constructs through the library allocator; null when the allocation fails.
    static CRenderGlare* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CRenderGlare(const char* pszInstanceName = nullptr);
    ~CRenderGlare() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    HRESULT Initialize(const RENDERGLARE_PARAM& param);
    static HRESULT ValidateParam(const RENDERGLARE_PARAM& param);
    HRESULT ClearTextures(const VECTORT4<float>* pColor);

    // ---- objects and parameters ----
    uint32_t GetNumViews() const { return static_cast<uint32_t>(m_glareParam.m_nViews); }
    const RENDERGLARE_PARAM& GetGlareParam() const { return m_glareParam; }
    const RENDERGLARE_PARAM& GetGlareParamInit() const { return m_glareParamInit; }
    EGPU_FORMAT GetGlareFormat() const { return m_glareParam.m_eGlareFormat; }
    int GetNumResizeWorks() const { return m_nResizeWorks; }
    CRenderTexture* GetResizeWork(int i) const { return m_ppResizeWork ? m_ppResizeWork[i] : nullptr; }
    CRenderTextureArray* GetGlareSource() const { return m_pGlareSource; }
    CRenderTextureArray* GetBloomGeneration(int i) const
    {
        return m_ppBloomGeneration ? m_ppBloomGeneration[i] : nullptr;
    }
    const BLOOMLEVELINFO* GetBloomLevelInfo(int i) const { return m_pBloomLevelInfo ? &m_pBloomLevelInfo[i] : nullptr; }
    CRenderTexture* GetBloomResult() const { return m_pBloomResult; }
    CRenderTextureArray* GetStarGeneration() const { return m_pStarGeneration; }
    CRenderTexture* GetStarResult() const { return m_pStarResult; }
    CRenderTextureArray* GetGhostGeneration() const { return m_pGhostGeneration; }
    CRenderTextureArray* GetAfterimageGeneration(int view) const
    {
        return m_ppAfterimageGeneration ? m_ppAfterimageGeneration[view] : nullptr;
    }
    IGPUTexture* GetTrimCircleTexture() const { return m_pGPUTextureTrimCircle; }
    CRenderTexture* GetGlareResult() const { return m_pGlareResult; }
    CRenderTexture* GetGlareResultUpsample() const { return m_pGlareResultUpsample; }
    CRenderTexture* GetGlareResultEffectiveTexture() const;
    const CGlareDef* GetGlareDef() const { return m_pGlareDef; }

    // ---- views ----
    HRESULT SetActiveView(uint32_t uiActiveView);
    uint32_t GetActiveView() const { return m_uiActiveView; }
    uint32_t GetViewIndex(int viewID) const;
    CRenderTexture* GetAfterimageTexture(int iTexture, int viewID) const;
    int FlipAfterimage(int viewID);
    HRESULT SetViewLuminance(float fLuminance, int viewID);
    float GetViewLuminance(int viewID) const;

    // ---- frame values and tuning ----
    HRESULT SetFrameParameters(int eSourceFormat, int eGlareFormat, int eOutputFormat);
    int GetFrameSourceFormat() const { return m_eFrameSourceFormat; }
    int GetFrameGlareFormat() const { return m_eFrameGlareFormat; }
    int GetFrameOutputFormat() const { return m_eFrameOutputFormat; }
    HRESULT SetNumActiveBloomGaussianLevels(int n);
    int GetNumActiveBloomGaussianLevels() const { return m_nActiveBloomGaussianLevels; }
    HRESULT SetStarSoftness(float f);
    float GetStarSoftness() const { return m_fStarSoftness; }
    HRESULT SetCompositeParameters(int eMode, float a, float b);
    HRESULT SetGlareSizeFocalExponent(float f);
    HRESULT SetBloomLevelScale(float f);
    HRESULT SetStarScale(float f);
    HRESULT SetBloomGain(float f);
    HRESULT SetBloomFilterWeight(float f);
    HRESULT SetStarMinWeight(float f);
    HRESULT SetBloomScale(float f);
    HRESULT SetBloomLevelGain(float f);
    HRESULT SetSRGBGlareBuffers(bool b);
    HRESULT SetGlareResultUpsampleBlend(float f);
    float GetGlareResultUpsampleBlend() const { return m_fResultUpsampleBlendActive; }
    HRESULT SetMaxMappingLuminance_Other(float f);
    HRESULT SetMaxMappingLuminance_Int16(float f);
    HRESULT SetMaxMappingLuminance_Int10(float f);
    HRESULT SetMaxMappingLuminance_Int8(float f);
    HRESULT SetMappingFactor_Other(float f);
    HRESULT SetMappingFactor_Int16(float f);
    HRESULT SetMappingFactor_Int10(float f);
    HRESULT SetMappingFactor_Int8(float f);
    // All four format classes: the 8-bit one, then the others.
    HRESULT SetMaxMappingLuminance(float f)
    {
        SetMaxMappingLuminance_Int8(f);
        return SetMaxMappingLuminance_NonInt8(f);
    }
    HRESULT SetMaxMappingLuminance_NonInt8(float f)
    {
        SetMaxMappingLuminance_Int16(f);
        SetMaxMappingLuminance_Int10(f);
        return SetMaxMappingLuminance_Other(f);
    }
    HRESULT SetMappingFactor(float f)
    {
        SetMappingFactor_Int8(f);
        return SetMappingFactor_NonInt8(f);
    }
    HRESULT SetMappingFactor_NonInt8(float f)
    {
        SetMappingFactor_Int16(f);
        SetMappingFactor_Int10(f);
        return SetMappingFactor_Other(f);
    }
    float GetDefaultMaxMappingLuminance() const;
    float GetEffectiveMaxMappingLuminance() const;
    HRESULT SetRenderScenePerspective(float fTanHalfFov, float fOffsetX, float fOffsetY);
    float GetTanHalfFov() const { return m_fTanHalfFov; }
    float GetFov() const { return m_fFov; }
    HRESULT SetVignetteParameters(float a, float b);
    HRESULT SetVignetteOpticsParameters(float a, float b, float c);
    HRESULT SetVignetteEnable(bool b);
    // The factor the optics-based vignette uses when none is given.
    HRESULT SetVignetteDefaultFactor(float f)
    {
        m_fVignetteDefaultFactor = f;
        return S_OK;
    }
    float GetVignetteDefaultFactor() const { return m_fVignetteDefaultFactor; }
    bool GetVignetteEnable() const { return m_bVignetteEnable; }
    HRESULT SetVignetteSimulate(bool b);
    bool GetVignetteSimulate() const { return m_bVignetteSimulate; }
    HRESULT SetAfterimageScale(float f);
    VECTORT4<float> GetVignetteRect() const;

    // ---- frame ----
    // The glare of one frame from the scene light in pSource; shape -1 takes pUserGlareDef, shapes outside
    // -1..13 are refused.
    HRESULT GenerateGlare(CRenderTexture* pSource, float fLuminance, float fIntensityScale, float fThreshold,
                          int eBrightPassType, float fBrightPassRemap, int eGlareShape, const CGlareDef* pUserGlareDef,
                          float fAfterimageScale, float fCameraRoll, bool bSkipAfterimage);
    // Scene and glare through the tone map into a rectangle of pDstSurface.
    HRESULT TonemapToSurface(IGPUSurface* pDstSurface, bool bSetRenderTarget, int iWidth, int iHeight, int iLeft,
                             int iTop, CRenderTexture* pScene, float fGlareScale, bool bGammaCorrection, float fGamma,
                             int eTonemap, float fMaxMappingLuminance, float fMappingFactor, float fDitherAmount,
                             const MATRIXT44<float>* pmtxColorTransform, const MATRIXT44<float>* pmtxPreColorTransform,
                             float fExposure, const VECTORT4<float>* pvAlphaWeights, const float* pfTexCoordWindow,
                             int eBlendMode, int eResampleFilter, float fResampleRadius);

    // Values of the frame (after GenerateGlare).
    float GetGlareIntensity() const;
    int GetNumFullSizeBloomLevels() const;
    float GetBloomLevelWeight(int i) const;
    float GetBloomLuminance() const;
    float GetGlareSizeScale(float fExponent) const;
    float GetStarLuminance() const;
    CRenderTexture* GetBloomLevelResult(int i) const;
    CRenderTexture* GetBloomLevelResultUpsampled(int i) const;
    CRenderTexture* GetGhostLevelSource(int level, bool bApplyLevelFactor, float* pfGain) const;
    bool IsStarEnabled() const;
    bool IsGhostEnabled() const;
    bool IsAfterimageEnabled() const;
    bool IsBloomOnly() const { return !IsStarEnabled() && !IsGhostEnabled() && !IsAfterimageEnabled(); }
    bool IsHdrGlareFormat() const;
    int GetBloomLevelOffset() const { return m_nBloomLevelOffset; }
    float GetBloomBaseWeight() const { return m_fBloomBaseWeight; }
    float GetBloomLevelGain() const { return m_fBloomLevelGain; }
    float GetMaxMappingLuminance() const { return m_fMaxMappingLuminance; }
    float GetLuminance() const { return m_fLuminance; }
    float GetIntensityScale() const { return m_fIntensityScale; }

private:
    void ResetMembers();
    void NormalizeParam();
    HRESULT CreateSystemObjects();
    HRESULT CreateDeviceResources();
    HRESULT CreateBloomLevels(uint32_t uiFlags8);
    HRESULT GenerateGlare_Source(CRenderTexture* pSource);
    HRESULT GenerateGlare_SourceBrightPass(CRenderTexture* pSource);
    HRESULT GenerateGlare_Bloom();
    HRESULT GenerateGlare_BloomCompose();
    HRESULT GenerateGlare_Star();
    HRESULT GenerateGlare_StarLines(CRenderTexture* pSource, CRenderTexture* const* apLine,
                                    CRenderTexture* const* apWork, int nLines);
    HRESULT GenerateGlare_Ghost();
    HRESULT GenerateGlare_Afterimage();
    HRESULT GenerateGlare_Composite();
    bool IsSRGBGlareBuffers8() const;

    RENDERGLARE_PARAM m_glareParamInit;
    RENDERGLARE_PARAM m_glareParam;
    CRenderTextureArray* m_pGlareSource;
    CRenderTexture** m_ppResizeWork;
    int m_nResizeWorks;
    CRenderTextureArray** m_ppBloomGeneration;
    BLOOMLEVELINFO* m_pBloomLevelInfo;
    CRenderTexture* m_pBloomResult;
    CRenderTextureArray* m_pStarGeneration;
    CRenderTexture* m_pStarResult;
    CRenderTextureArray* m_pGhostGeneration;
    IGPUTexture* m_pGPUTextureTrimCircle;
    CRenderTextureArray** m_ppAfterimageGeneration;
    float* m_pfViewLuminance;
    CRenderTexture* m_pGlareResult;
    CRenderTexture* m_pGlareResultUpsample;
    int m_nActiveBloomGaussianLevels;
    const CGlareDef* m_pGlareDef;
    uint32_t m_uiActiveView;

    // frame values
    int m_eFrameSourceFormat, m_eFrameGlareFormat, m_eFrameOutputFormat;
    float m_fLuminance, m_fIntensityScale, m_fBrightPassThreshold;
    int m_eBrightPassType;
    float m_fBrightPassRemap, m_fAfterimageScale, m_fCameraRoll;
    float m_fMaxMappingLuminance, m_fSourceScale;
    int m_nBloomLevelOffset;
    float m_fBloomBaseWeight, m_fBloomLevelGain;

    // tuning
    float m_fStarSoftness;
    int m_eCompositeMode;
    float m_fCompositeA, m_fCompositeB;
    float m_fGlareSizeFocalExponent, m_fBloomLevelScale, m_fStarScale, m_fBloomGain, m_fBloomFilterWeight;
    float m_fStarMinWeight, m_fBloomScale;
    bool m_bSRGBGlareBuffers;
    float m_fResultUpsampleBlendActive;
    float m_afMaxMappingLuminance[4]; // other, 16-bit, 10-bit, 8-bit
    float m_afMappingFactor[4];
    float m_fTanHalfFov, m_fFov, m_fOffsetX, m_fOffsetY;
    float m_afVignetteParameter[2];
    float m_afVignetteOptics[3];
    float m_fVignetteDefaultFactor;
    bool m_bVignetteEnable, m_bVignetteSimulate;
};

} // namespace PPFX
