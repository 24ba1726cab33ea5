// CTextureUtil: the one object behind every screen pass of the post-effects library. It owns the shader set
// (gputexshaderset.h), the shared render-texture pool, the small utility textures passes sample (ordered
// dither, zero, a 256-value ramp, the measurement target with its depth surface), the per-set texture
// coordinate transforms of the quad builder and a static table of pseudo-random vectors. One instance exists
// per process, handed out by CSingleTextureUtil (gpuclassutil.h).
//
// Passes draw one screen quad with the current technique: they pick a technique by direct indexing of the
// shader set's tables (searching up or down by sample count where a count has none), upload their weights,
// offsets and textures, and call a DrawScreenQuad routine. Nothing is allocated per pass: vertices and
// constant uploads are staged in static arrays, so no pass is reentrant.
#pragma once

#include "gpu/GPUResourceManage.h"
#include "gpu/gputexshaderset.h"

#include <ppfx/GPUVertex.h>
#include <ppfx/MatrixT44.h>
#include <ppfx/QuaternionT.h>

#include <functional>

namespace PPFX {

class CRenderTexture;
class CRenderTexturePool;
class IGPUQueryOcclusion;
class IGPUTexture;
class IGPUSurface;

// Draw flags of every drawing routine and pass: bits 0-15 go to IGPUEffect::Begin.
enum EFXDRAWFLAG : uint32_t {
    FXDRAW_QUAD = 0x10000,          // a 4-vertex strip; otherwise one covering triangle
    FXDRAW_NOBEGINEND = 0x20000,    // the caller has begun the effect and its pass
    FXDRAW_KEEPSTATEMODE = 0x40000, // do not re-apply the render-state mode
};

// The HDR tone-map operator ids used by the parameter uploads of this unit.
enum EHDRTMAP : int32_t {
    HDRTMAP_UNKNOWN = -1,
    HDRTMAP_LINEAR = 0,
    HDRTMAP_LINEARSAT = 1,
    HDRTMAP_REINHARD = 2,
    HDRTMAP_REINHARD_PREMAP = 3,
    HDRTMAP_REINHARDLUM = 4,
    HDRTMAP_REINHARDLUM_PREMAP = 5,
    HDRTMAP_LOG = 6,
    HDRTMAP_LOG_PREMAP = 7,
    HDRTMAP_LOGLUM = 8,
    HDRTMAP_LOGLUM_PREMAP = 9,
    HDRTMAP_SENSITOMETRIC = 10,
    HDRTMAP_SENSITOMETRIC_PREMAP = 11,
    HDRTMAP_REINHARD_LINEARSAT_PREMAP = 12,
    HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP = 13,
    HDRTMAP_ALPHALUM = 14,
    HDRTMAP_ALPHALUM_PREMAP = 15,
};
constexpr float DEFAULT_TONE_MAX_MAPPING_LUMINANCE = 64.0f;
constexpr float DEFAULT_TONE_MAPPING_FACTOR = 1.0f;

// The post tone-map of an operator (the operator applied after undoing a pre-map).
SOLLUNE_API int HDRTMAP_GetPostTonemap(int eTonemap);
// LOG operators keep W = M / U inside [1.01, 4096] by changing U; others are left alone.
SOLLUNE_API void HDRTMAP_ClampLogScale(int eTonemap, float& fMaxMappingLuminance, float& fMappingFactor);
// k with e^k - 1 = W k by fixed-point iteration; nIterations 0 lets W choose the count.
SOLLUNE_API float HDRTMAP_SolveLogCurvature(float fScale, int nIterations);

// The operator table (gputextureutil_tonemap.cpp). Pre-mapped ids: the scene was tone-mapped (encoded) by the
// application and the pass undoes that first.
SOLLUNE_API bool HDRTMAP_IsPremap(int eTonemap);
SOLLUNE_API bool HDRTMAP_IsRemapHdrAvailable(int eTonemap);
// True for 12 and 13, pre-mapped with another curve than the one applied after.
SOLLUNE_API bool HDRTMAP_IsPremapDifferentType(int eTonemap);
// The curve the scene of a pre-mapped id was stored with (REINHARD for 12 and 13, else the post tone-map).
SOLLUNE_API int HDRTMAP_GetPremapTonemap(int eTonemap);
// The post tone-map is REINHARD, REINHARDLUM, LOG or LOGLUM: the operators whose techniques apply U.
SOLLUNE_API bool HDRTMAP_IsPostReinhardOrLog(int eTonemap);
// The decoding format of an operator's encoding (the fast one with bFast); 0 with a debug assertion for the
// operators without one.
SOLLUNE_API int HDRTMAP_GetRemapType(int eTonemap, bool bFast);
// A fast decoding format folded onto its plain one.
SOLLUNE_API int PFXTM_GetNonRemapType(int eFormat);
// The encoding format that matches a decoding one.
SOLLUNE_API int PFXTM_GetHdrTonemapType(int eFormat);
// CPU inverses of the curves: the scene luminance that a display value x maps from.
SOLLUNE_API float HDRTMAP_InverseReinhard(float x, float fMaxMappingLuminance, float fMappingFactor);
SOLLUNE_API float HDRTMAP_InverseLog(float x, float fMaxMappingLuminance, float fMappingFactor);
SOLLUNE_API float HDRTMAP_InverseSensitometric(float x, float fMaxMappingLuminance, float fMappingFactor);
SOLLUNE_API float HDRTMAP_InverseAlphaLum(float x, float fMaxMappingLuminance, float fMappingFactor);
// The scene luminance whose display value under the operator's post tone-map is x.
SOLLUNE_API float HDRTMAP_EvaluateTonemap(int eTonemap, float x, float fMaxMappingLuminance, float fMappingFactor);

// Depth cast type of a depth texture format; FXDCT_UNKNOWN (-1) with an error for a format not known.
SOLLUNE_API EFX_DEPTHCASTTYPE FXDCT_GetDepthCastTypeFromDepthFormat(EGPU_FORMAT eDepthFormat);

// One texel of the glare's trim-circle texture: 1 inside the inner radius, falling linearly to 0 at the unit
// circle, in all four components.
SOLLUNE_API void GPUTexFill_TrimCircle(VECTORT4<float>* pOut, const VECTORT2<float>* pTexCoord,
                                       const VECTORT2<float>* pTexelSize, const float* pInnerRadius);

class SOLLUNE_API CTextureUtil : public CGPUResourceManage {
public:
    static constexpr int MAX_TEXCOORDS = 8;

    explicit CTextureUtil(const char* pszInstanceName = nullptr);
    ~CTextureUtil() override;

    HRESULT InitializeDevice(IGPUDevice* pGPUDevice) override;
    HRESULT UninitializeDevice() override;
    HRESULT CheckDeviceResources() override;
    HRESULT ReleaseSystemObjects() override;

    // Releases the device objects; with a device the shader set keeps its effect for a reset with it.
    HRESULT UninitializeDeviceReserve(IGPUDevice* pReserve);
    void ResetMembers();
    void ClearDeviceTexturePointers();
    HRESULT CreateMeasurementTexture();

    CRenderTexturePool* GetTexturePool() const { return m_pTexturePool; }
    HRESULT EnableInitializeDeviceSharedTexturePool(bool bEnable);
    HRESULT InitializeDeviceSharedTexturePool();
    HRESULT InitializeDeviceSharedTexturePoolWithCheck(bool bCheck);
    HRESULT ClearSharedTexturePool(const VECTORT4<float>* pColor);

    TEXSHADERSET& RefShaderSet() { return m_shaderSet; }
    IGPUEffect* GetEffect() const { return m_shaderSet.m_pEffect; }
    IGPUTexture* GetDitherTexture() const { return m_pGPUTextureFullColorDitherMatrix; }
    IGPUTexture* GetZeroTexture() const { return m_pGPUTextureZero; }
    IGPUTexture* GetAnalyzerTexture() const { return m_pGPUTextureAnalyzer; }
    CRenderTexture* GetMeasurementTexture() const { return m_pTextureMeasurement; }
    IGPUSurface* GetDepthMeasurement() const { return m_pGPUDepthMeasurement; }
    IGPUDevice* GetReservedDevice() const { return m_pGPUDeviceResetReserved; }
    int GetRecursiveBlurBaseSamples() const { return m_iRecursiveBlurBaseSamples; }
    HRESULT SetRecursiveBlurBaseSamples(int nSamples)
    {
        m_iRecursiveBlurBaseSamples = nSamples;
        return S_OK;
    }
    static const VECTORT4<float>* GetRandomTable() { return s_avRandom; }

    // ---- HDR format factors and tone-map parameters ----
    // E_INVALIDARG for M or U not above 0 (or not finite): nothing is uploaded.
    HRESULT UpdateLogTonemapParameters(float fMaxMappingLuminance, float fMappingFactor);
    // E_INVALIDARG for an id outside 0 to 15 and for M or U not above 0 (or not finite): nothing is uploaded.
    HRESULT UpdateTonemapParameters(int eTonemap, float fMaxMappingLuminance, float fMappingFactor);

    // ---- tone-map pass ----
    FXHANDLE GetHandle_tech_TonemapHDR(uint32_t uiFlags, int eTonemap, int eFormat) const;
    // The HDR scene and its glare through the tone map into the current target (avTexLTRB: the texture
    // rectangles of scene, glare and vignette; afVignetteSimulate: view factor, optics a, b, c).
    HRESULT DrawRectGPU_TonemapHDR(float x, float y, float w, float h, const VECTORT4<float>* avTexLTRB,
                                   float fExposure, float fGlareScale, IGPUTexture* pTexture,
                                   IGPUTexture* pGlareTexture, float fGamma, int eTonemap, float fMaxMappingLuminance,
                                   float fMappingFactor, float fDitherAmount,
                                   const MATRIXT44<float>* pmtxColorTransform,
                                   const MATRIXT44<float>* pmtxPreColorTransform, float fVignetteSimulate0,
                                   float fVignetteSimulate1, float fVignetteSimulate2, float fVignetteSimulate3,
                                   int eFormat, const VECTORT4<float>* pvAlphaWeights, bool bPointSample,
                                   bool bGlarePointSample, uint32_t uiFlags);

    // ---- luminance analysis and texture-level combine passes ----
    CRenderTexture* GetTextureMeasurement() const { return m_pTextureMeasurement; }
    IGPUSurface* GetGPUDepthMeasurement() const { return m_pGPUDepthMeasurement; }
    IGPUTexture* GetGPUTextureAnalyzer() const { return m_pGPUTextureAnalyzer; }
    FXHANDLE GetHandle_tech_AnalyzeIntensity() const { return m_shaderSet.hfx.tech_AnalyzeIntensity; }
    FXHANDLE GetHandle_tech_ConstantColor(int nOutputs) const;
    // One occlusion query per channel counts the analyzer's ramp values below the intensity of texel (0, 0).
    HRESULT AnalyzeLuminance(IGPUTexture* pTexture, IGPUQueryOcclusion* const* apQuery, int nChannels,
                             const VECTORT4<float>* pWeight);
    HRESULT DrawRectGPU_AnalyzeIntensity(IGPUTexture* pTexture, const VECTORT4<float>* pWeight, uint32_t uiFlags);
    HRESULT DrawTexturesMadLumGamma(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                    const VECTORT4<float>* pWeights, float fWeightScale, float fGamma, int eFormat,
                                    bool bResetSamplerStates);
    HRESULT DrawTexturesMadLumGamma(CRenderTexture* pDest, CRenderTexture* pSource0, CRenderTexture* pSource1,
                                    const VECTORT4<float>* pWeights, float fWeightScale, float fGamma, int eFormat,
                                    bool bResetSamplerStates);
    HRESULT DrawTexturesMaxColor(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                 VECTORT4<float> vColor, const float* pfWeights, float fGamma, int eFormat,
                                 bool bResetSamplerStates);
    HRESULT DrawRectGPU_ConstantColorFrame(float x, float y, float w, float h, float ix, float iy, float iw, float ih,
                                           const VECTORT4<float>* pColor, uint32_t uiFlags);
    HRESULT DrawRectGPU_ConstantColor(float x, float y, float w, float h, float fWidth, const VECTORT4<float>* pColor,
                                      uint32_t uiFlags);

    // ---- screen quads and default states ----
    HRESULT SetDefaultRenderStates();
    HRESULT SetDefaultSamplerStates(int nSamplers, int eFilter, int eAddress);
    HRESULT SetSamplerSRGBTexture(int nSamplers, bool bEnable);
    // Positions before the vertex programs' (1, -1) scale; texcoords[set][vertex].
    void BuildScreenQuad(float x, float y, float w, float h, int nSets, const VECTORT2<float>* aMin,
                         const VECTORT2<float>* aMax, uint32_t uiFlags, int* pnCount, VECTORT3<float>* pPositions,
                         VECTORT2<float> (*pTexCoords)[4]);
    HRESULT DrawScreenQuadT1(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                             uint32_t uiFlags);
    HRESULT DrawScreenQuadT2(float x, float y, float w, float h, const float* pfRect0, const float* pfRect1,
                             uint32_t uiFlags);
    HRESULT DrawScreenQuadT4(float x, float y, float w, float h, const float* pfRect0, const float* pfRect1,
                             const float* pfRect2, const float* pfRect3, uint32_t uiFlags);
    HRESULT DrawScreenFrameT1(float x, float y, float w, float h, float ix, float iy, float iw, float ih, float umin,
                              float vmin, float umax, float vmax, uint32_t uiFlags);
    HRESULT SetTexCoordOffsets(int nSamples, const VECTORT4<float>* pOffsets, int nRegisters);
    FXHANDLE GetSamplerHandle(int i) const;
    HRESULT SetTexCoordTransform(int texCoordIndex, const MATRIXT44<float>* pmtx);
    HRESULT SetAspectRatio(float fAspectRatio);

    // ---- parameter helpers ----
    // E_INVALIDARG for a = 0 (no inf reaches the shader).
    HRESULT SetScaleOffsetParameter(float a);
    // E_INVALIDARG for a range of 0.
    HRESULT SetVignetteSimulateParameters(float fPowerOfCosine, float fStart, float fRange, float fValue);

    // ---- technique getters ----
    FXHANDLE GetHandle_tech_MadTn_Sn(int nTextures, int eFormat) const;
    FXHANDLE GetHandle_tech_MadT_Sn(int nTextures, int nSamples, int eFormat) const;
    FXHANDLE GetHandle_tech_MadT1_Sn(int nSamples, int eFormat) const;
    FXHANDLE GetHandle_tech_MadOffsetTn(int nTextures, int eFormat) const;
    FXHANDLE GetHandle_tech_MadOffsetVignetteTn(int nTextures, int eFormat) const;

    // ---- multiply-add passes ----
    HRESULT DrawRectGPU_MadT1_Sn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                 int nSamples, const VECTORT4<float>* pOffsets, const VECTORT4<float>* pWeights,
                                 IGPUTexture* pTexture, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadT1_Sn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                 int nSamples, const VECTORT4<float>* pOffsets, const float* pfWeights,
                                 IGPUTexture* pTexture, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadT1(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                              VECTORT4<float> vWeight, IGPUTexture* pTexture, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadT2_Sn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                 int nSamples, const VECTORT4<float>* pOffsets, const VECTORT4<float>* pWeights,
                                 IGPUTexture* pTexture1, IGPUTexture* pTexture0, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                              int nTextures, IGPUTexture* const* apTextures, const VECTORT4<float>* pWeights,
                              int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                      float vmax, float fGamma, int nTextures, IGPUTexture* const* apTextures,
                                      const VECTORT4<float>* pWeights, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                      float vmax, float fGamma, int nTextures, CRenderTexture* const* apTextures,
                                      const VECTORT4<float>* pWeights, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadOffsetTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                    int nTextures, IGPUTexture* const* apTextures, const VECTORT4<float>* pvColorWeight,
                                    const VECTORT4<float>* pvOffsetAndClamp, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MadOffsetVignetteTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                            float vmax, const VECTORT4<float>* pWeight, const VECTORT4<float>* pOffset,
                                            const VECTORT4<float>* pClamp, const float* pfVignetteRect,
                                            IGPUTexture* pTexture, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MaxColorTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                   int nTextures, IGPUTexture* const* apTextures, const VECTORT4<float>* pvColor,
                                   const float* pfWeights, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_MaxColorLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, float fGamma, int nTextures, IGPUTexture* const* apTextures,
                                           const VECTORT4<float>* pvColor, const float* pfWeights, int eFormat,
                                           uint32_t uiFlags);
    HRESULT DrawRectGPU_MaxColorLumGammaTn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, float fGamma, int nTextures, CRenderTexture* const* apTextures,
                                           const VECTORT4<float>* pvColor, const float* pfWeights, int eFormat,
                                           uint32_t uiFlags);
    HRESULT DrawRectGPU_MadAlphaColorT2_Sn(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, IGPUTexture* pTexture0, IGPUTexture* pTexture1,
                                           const float* pfWeights, int eChannel, int eFormat, uint32_t uiFlags);

    // ---- resample ----
    HRESULT Resample(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, int eChangeFormat,
                     const VECTORT4<float>& vModulate, uint32_t uiBindFlags, bool bSetDefaultSamplerStates,
                     bool bPointSampleRequest, float fScaleX, float fScaleY, int nSampleStep, float fSampleOffset,
                     float fWeightSum, const VECTORT4<float>& vAdditiveCenterTexWeight,
                     CRenderTexture* pAdditiveCenterSrcTex);

    // Test support: the static scratch arrays and the random table back to their state at load.
    static void ResetStatics();
    static VECTORT4<float>* GetScratchConstants() { return s_avScratchConstants; }
    static VECTORT4<float>* GetScratchOffsets() { return s_avScratchOffsets; }

private:
    // The draw of one multi-texture member after its technique was found: weights, textures, quad.
    HRESULT DrawTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, FXHANDLE hTech,
                   int nTextures, int nTechTextures, IGPUTexture* const* apTextures, const VECTORT4<float>* pWeights,
                   uint32_t uiFlags, float fGammaCorrection = 0.0f);
    // The checks of a multi-texture member and its upward search: S_OK with the technique, else the refusal.
    HRESULT FindTn(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, FXHANDLE* phTech, int* pnFound) const;
    // Upward search in a [16][21] table from nTextures to 16, one failed check per missing count.
    FXHANDLE SearchUp16(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, int* pnFound) const;
    // The texture-level combine passes: source sampler modes, the first source's used rectangle, the destination
    // bound, draw(right, bottom), the modes back.
    HRESULT DrawTexturesCombine(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                const std::function<HRESULT(float, float)>& draw);
    HRESULT BeginQuad(uint32_t uiFlags);
    HRESULT EndQuad(uint32_t uiFlags, HRESULT hrDraw);
    HRESULT DrawQuad(int nSets, float x, float y, float w, float h, const float* const* apRects, uint32_t uiFlags);

    TEXSHADERSET m_shaderSet;
    CRenderTexturePool* m_pTexturePool;
    bool m_bInitializeDeviceSharedTexturePool;
    int m_iRecursiveBlurBaseSamples;
    IGPUTexture* m_pGPUTextureFullColorDitherMatrix;
    IGPUTexture* m_pGPUTextureZero;
    CRenderTexture* m_pTextureMeasurement;
    IGPUSurface* m_pGPUDepthMeasurement;
    IGPUTexture* m_pGPUTextureAnalyzer;
    const MATRIXT44<float>* m_apmtxTexCoordTransform[MAX_TEXCOORDS];
    float m_fAspectRatio;
    IGPUDevice* m_pGPUDeviceResetReserved;

    static VECTORT4<float> s_avRandom[8];
    static VECTORT4<float> s_avScratchConstants[32];
    static VECTORT4<float> s_avScratchOffsets[32];
};

} // namespace PPFX
