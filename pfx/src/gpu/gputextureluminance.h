// Luminance measurement on the GPU and exposure adaptation over frames.
//
// CTextureLuminance reduces a render texture in box-filter steps (pooled 8-bit textures, each step at least
// halving both sides) to one texel and brings that texel back to the CPU in one of three ways chosen once per
// device: a synchronous read-back, a read-back fenced by a query, or one occlusion query per channel that
// counts the pixels of the analyzer ramp the channel's value lets through (no surface is locked).
//
// CTextureLuminanceManage owns the small render texture the pipeline draws the measured thing into and the
// CTextureLuminance that measures it; it keeps the completed measurements in a 17-slot history, blends each
// into a running smoothed value and interpolates its output between two smoothed entries a chosen number of
// measurements back. Luminance managers give scene luminance (the tone map undone), the depth manager a view
// depth (blended in log space).
#pragma once

#include "gpu/GPUResourceManage.h"
#include "gpu/gputextureutil.h"

#include <ppfx/VectorT.h>

namespace PPFX {

class CRenderTexture;
class IGPUQueryOcclusion;
class IGPUSurface;

enum ETEXTURELUMINANCE_ANALYZEMODE : int32_t {
    TLANA_UNKNOWN = 0,
    TLANA_SYNCREAD = 1,        // copy to a system-memory surface and lock it at once
    TLANA_ASYNCREAD_QUERY = 3, // the copy fenced by a query, locked once the fence has passed
    TLANA_ASYNCPIXELCOUNT = 4, // one occlusion query per channel counts the ramp pixels below its value
};

class SOLLUNE_API CTextureLuminance : public CGPUResourceManage {
public:
    explicit CTextureLuminance(const char* pszInstanceName = nullptr);
    ~CTextureLuminance() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    // The texture that will be measured (null: none, no reduction chain), the channels (1 luminance, 2
    // luminance and alpha, 3 red, green, blue, 4 with alpha) and the reduction factor per step (at least 2).
    HRESULT Initialize(CRenderTexture* pSrcTexture, int nChannels, int nResizeScale);
    // E_UNEXPECTED without a device or while a measurement is pending.
    HRESULT IsReadyForBegin();
    // Reduces the source (null: the texture measured last) and starts reading its mean texel.
    HRESULT BeginAnalyze(CRenderTexture* pSrcTexture, bool bSetDefaultSamplerStates);
    // S_OK when nothing is pending or the pending measurement has completed, S_FALSE while the GPU works.
    HRESULT UpdateResult(bool bFlush);
    // The result (completed first); -1 while the measurement is still pending.
    float GetResultLuminance(bool bFlush);
    const VECTORT4<float>& GetResultColor(bool bFlush);
    ETEXTURELUMINANCE_ANALYZEMODE GetAnalyzeMode() const { return m_eAnalyzeMode; }

    // The reduction chain, the 1 x 1 texture and the queries (test support reads them).
    int GetNumResizeWorks() const { return m_nResizeWorks; }
    CRenderTexture* GetResizeWork(int i) const { return i >= 0 && i < m_nResizeWorks ? m_ppResizeWork[i] : nullptr; }
    CRenderTexture* GetLuminanceTexture() const { return m_pLuminanceTexture; }
    CRenderTexture* GetAnalyzeTexture() const { return m_pAnalyzeTexture; }
    IGPUQueryOcclusion* GetQuery(int i) const { return i >= 0 && i < 4 ? m_apGPUQueryOcclusion[i] : nullptr; }
    int GetNumProcChannels() const { return m_nProcChannels; }

private:
    void ResetMembers();
    HRESULT CreateSystemObjects(CRenderTexture* pSrcTexture, int nResizeScale);
    HRESULT CreateDeviceResources();
    HRESULT ReduceSourceTexture(CRenderTexture* pSrcTexture);
    HRESULT Analyze();
    HRESULT CopyToFeedbackSurface();
    HRESULT ReadFeedbackSurface();
    void UpdateLuminanceFromFeedback();
    void GetResult_UpdateInternalLuminance(bool bFlush);
    HRESULT ResampleInto(CRenderTexture* pSrc, CRenderTexture* pDst);

    CRenderTexture* m_pLuminanceTexture;
    int m_nChannels;
    int m_nProcChannels;
    IGPUQueryOcclusion* m_apGPUQueryOcclusion[4]; // in TLANA_ASYNCREAD_QUERY entry 0 is the fence
    ETEXTURELUMINANCE_ANALYZEMODE m_eAnalyzeMode;
    VECTORT4<float> m_vColor;
    float m_fLuminance;              // negative while a measurement is pending
    CRenderTexture** m_ppResizeWork; // borrowed from the shared pool
    int m_nResizeWorks;
    CRenderTexture* m_pAnalyzeTexture; // not owned
    IGPUSurface* m_pGPUFeedbackSurface;
    uint8_t m_aucFeedbackPixel[4]; // A8R8G8B8 memory order: blue, green, red, alpha
};

enum ETEXTURELUMINANCEMANAGE_ANALYZETYPE : int32_t {
    TLMNGAT_UNKNOWN = 0,
    TLMNGAT_DEPTH = 1,
    TLMNGAT_LUMINANCE = 2,
    TLMNGAT_LUMINANCEALPHA = 3,
    TLMNGAT_RGB = 4,
    TLMNGAT_RGBA = 5,
    TLMNGAT_NUM_ANALYZETYPES = 6,
};

struct SOLLUNE_API TEXTURELUMINANCE_PARAM {
    ETEXTURELUMINANCEMANAGE_ANALYZETYPE m_eAnalyzeType;
    uint32_t m_uiTextureWidth;
    uint32_t m_uiTextureHeight;

    TEXTURELUMINANCE_PARAM() : m_eAnalyzeType(TLMNGAT_UNKNOWN), m_uiTextureWidth(0), m_uiTextureHeight(0) {}
    TEXTURELUMINANCE_PARAM(int eAnalyzeType, uint32_t uiWidth, uint32_t uiHeight)
        : m_eAnalyzeType(static_cast<ETEXTURELUMINANCEMANAGE_ANALYZETYPE>(eAnalyzeType)), m_uiTextureWidth(uiWidth),
          m_uiTextureHeight(uiHeight)
    {}
};

class SOLLUNE_API CTextureLuminanceManage : public CGPUResourceManage {
public:
    static constexpr int NUM_HISTORY = 17;
    static constexpr int MAX_DELAY_FRAMES = 15;

    // Allocates and constructs through the library allocator; null when the allocation fails.
    static CTextureLuminanceManage* Create(const char* pszFile, int iLine, const char* pszInstanceName);

    explicit CTextureLuminanceManage(const char* pszInstanceName = nullptr);
    ~CTextureLuminanceManage() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    HRESULT Initialize(const TEXTURELUMINANCE_PARAM* pInitParam);
    HRESULT InitializeWithParam(int eAnalyzeType, uint32_t uiWidth, uint32_t uiHeight);
    HRESULT IsResultReady();
    HRESULT BeginAnalyze(float fExposure, float fMaxMappingLuminance, float fNear, float fFar,
                         bool bSetDefaultSamplerStates);
    // Once per frame: collects a completed measurement, then interpolates the output.
    HRESULT Update();
    float GetResult() const { return m_fResult; }
    float GetScreenLuminance() const { return m_fScreenLuminance; }
    const VECTORT4<float>& RefResultColor() const { return m_vResultColor; }
    // The scene luminance whose tone-mapped display value at that exposure is fLuminance.
    float GetTonemappedLuminance(float fLuminance, float fMaxMappingLuminance, float fExposure) const;
    HRESULT SetTonemapType(int eTonemap);
    int GetTonemapType() const { return m_eTonemap; }
    // Resets the whole history to one measurement.
    HRESULT SetExposure(float fLuminance, const VECTORT4<float>& vColor, float fExposure, float fMaxMappingLuminance,
                        float fNear, float fFar, bool bClearSource);
    // The delay in stored measurements, 0 to 15 (a later one would wrap the history).
    HRESULT SetDelayFrames(int nDelayFrames);
    int GetDelayFrames() const { return m_nDelayFrames; }
    HRESULT SetAdaptationFactor(float fAdaptationFactor);
    float GetAdaptationFactor() const { return m_fAdaptationFactor; }
    ETEXTURELUMINANCEMANAGE_ANALYZETYPE GetAnalyzeType() const { return m_param.m_eAnalyzeType; }
    CRenderTexture* GetSourceTexture() const { return m_pSourceTexture; }
    CTextureLuminance* GetQueryLuminance() const { return m_pQueryLuminance; }
    // History slot k back (0: the slot being filled, 1: the newest stored measurement; negative: 16).
    int GetHistoryIndex(int k) const;

    static int GetNumChannels(int eAnalyzeType);
    static float LogLerp(float a, float b, float t);

private:
    void ResetMembers();
    HRESULT CreateSystemObjects();
    HRESULT CreateDeviceResources();
    bool IsDepth() const { return m_param.m_eAnalyzeType == TLMNGAT_DEPTH; }

    TEXTURELUMINANCE_PARAM m_param;
    CTextureLuminance* m_pQueryLuminance;
    CRenderTexture* m_pSourceTexture;
    int m_iHistoryIndex;
    bool m_bAnalyzing;
    int m_nFrames;
    float m_fResult;
    float m_fScreenLuminance;
    VECTORT4<float> m_vResultColor;
    uint32_t m_auiFrames[NUM_HISTORY];
    VECTORT4<float> m_avColor[NUM_HISTORY];
    float m_afLuminance[NUM_HISTORY];
    float m_afValue[NUM_HISTORY];
    VECTORT4<float> m_avSmoothColor[NUM_HISTORY];
    float m_afSmoothLuminance[NUM_HISTORY];
    float m_afSmoothValue[NUM_HISTORY];
    float m_afExposure[NUM_HISTORY];
    float m_afMaxMappingLuminance[NUM_HISTORY];
    float m_afNear[NUM_HISTORY];
    float m_afFar[NUM_HISTORY];
    int m_nDelayFrames;
    float m_fAdaptationFactor;
    int m_eTonemap;
};

} // namespace PPFX
