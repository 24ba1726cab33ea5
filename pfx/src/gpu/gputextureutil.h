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
#include "gpu/gpucamerastate.h"
#include "gpu/gputexshaderset.h"

#include <ppfx/GPUVertex.h>
#include <ppfx/MatrixT44.h>
#include <ppfx/QuaternionT.h>

#include <functional>

namespace PPFX {

class CBlurPassChain;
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
// True for the operators that can take part in an HDR remap: 2-9 and 11-15.
SOLLUNE_API bool HDRTMAP_IsRemapHdrAvailable(int eTonemap);
// LOG operators keep W = M / U inside [1.01, 4096] by changing U; others are left alone.
SOLLUNE_API void HDRTMAP_ClampLogScale(int eTonemap, float& fMaxMappingLuminance, float& fMappingFactor);
// k with e^k - 1 = W k by fixed-point iteration; nIterations 0 lets W choose the count.
SOLLUNE_API float HDRTMAP_SolveLogCurvature(float fScale, int nIterations);

// The operator table (gputextureutil_tonemap.cpp). Pre-mapped ids: the scene was tone-mapped (encoded) by the
// application and the pass undoes that first.
SOLLUNE_API bool HDRTMAP_IsPremap(int eTonemap);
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

// Encoding pairs whose source may be filtered bilinearly before it is decoded: 0, 2, 3, 5, 8, 9, 11-15, 20.
SOLLUNE_API bool FXFMT_IsLinearFilterable(int eFormat);
// The pairs that read plain or RGBALUM colour: 0, 3, 9, 12, 15, 20.
SOLLUNE_API bool FXFMT_IsLinearFilterableSource(int eFormat);
// The centre and the six corners of the unit hexagon, (-sin(60 i deg), cos(60 i deg), 0, 0), the first corner
// (0, 1); built on first use.
SOLLUNE_API const VECTORT4<float>* GetHexagonSampleTable();

// Kinds of the bright pass (the first index of its technique table).
enum EFX_BRIGHTPASSTYPE : int32_t {
    FXBPT_PASSTHROUGH = 0, // drawn as FXBPT_THRESHOLD with threshold 0
    FXBPT_THRESHOLD = 1,
    FXBPT_THRESHOLD_LUMINANCE = 2,
    FXBPT_THRESHOLD_LUMINANCE_REMAP = 3,
};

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
    // The sum of nTextures (1 to 16) render textures, each times its weight (null: (1, 1, 1, 1)) and
    // fWeightScale, with the luminance gamma fGamma, into pDest.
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
                     CRenderTexture* pAdditiveCenterSrcTex, bool bKeepAddressMode = false);

    // The stepwise reduction of a source through work textures: each work texture narrower than the texture
    // before it receives a plain resample of it. Returns the last texture written, or pSrcTex when none was.
    CRenderTexture* ResampleSteps(CRenderTexture* pSrcTex, int nWorks, CRenderTexture* const* apWork);

    // ---- filters and blurs ----
    // Every filter reads render textures and writes render textures through screen quads of the multiply-add
    // passes. A forced sub-rectangle (uiForceSubWidth, uiForceSubHeight; 0 = the texture's own size) sets the
    // size of the source rectangle and of the target quad. Refused before anything is drawn (E_INVALIDARG):
    // missing textures, a sub-rectangle beyond a texture, a pass whose target is one of its sources on a device
    // that cannot render into a texture it samples, and counts, diameters and radii outside the filter's range.
    HRESULT FilterReduce(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex, int nTaps,
                         const float* afWeights, bool bNormalize, float fGain, int eFormat,
                         const VECTORT4<float>* pvColor, bool bSetSamplerStates, uint32_t uiForceSubWidth,
                         uint32_t uiForceSubHeight);
    HRESULT FilterReduceWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex, int nTaps,
                                 float fAngle, const float* afWeights, bool bNormalize, float fLength, float fGain,
                                 int eFormat, const VECTORT4<float>* pvColor, bool bSetSamplerStates,
                                 uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterReduceWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex, int nTaps,
                                 float fAngle, float fLength, float fGain, int eFormat, const VECTORT4<float>* pvColor,
                                 bool bSetSamplerStates, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterReduceTaps(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex, int nPasses,
                             float fAngle, float fGain, int eFormat, const VECTORT4<float>* pvColor,
                             bool bSetSamplerStates, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterExpand(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWork0,
                         CRenderTexture* pWork1, int nPasses, float fAngle, float fWeightBase, float fScale,
                         float fCentreWeightLast, int eFormat, const VECTORT4<float>* pvColor, bool bSetSamplerStates,
                         uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterExpandTaps(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWork0,
                             CRenderTexture* pWork1, int nTaps, const VECTORT4<float>* avTaps, int nPasses,
                             float fAngle, float fWeightBase, float fScale, float fGrowth, float fCentreWeightLast,
                             float fCentreWeight, int eFormat, const VECTORT4<float>* pvColor, bool bSetSamplerStates,
                             uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);

    HRESULT GaussianBlur(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* const* apWorkTex,
                         int nDiameter, float fAngle, float fWeightScale, float fTexelScale, int eFormat,
                         const VECTORT4<float>& vColorModulate, bool bMirror, uint32_t uiForceSubWidth,
                         uint32_t uiForceSubHeight);
    HRESULT GaussianBlurRenderToSelf(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex0, CRenderTexture* pWorkTex1,
                                     CRenderTexture* pDstTex, float fWeightScale, bool bRoundCorners, int eFormat,
                                     const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                                     uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterRingTaps(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, bool bRoundCorners,
                           int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                           uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);

    HRESULT ResampleFilter(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                           const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold, int eFormat,
                           const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder, bool bForcePointSample,
                           uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT ResampleFilterWeighted(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                   const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                   int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                   bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT ResampleFilterSeparable3(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                     const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                     int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                     bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT ResampleFilterSeparable7(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                     const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                     int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                     bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT ResampleFilterSeparable11(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                      const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold,
                                      int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                      bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);

    // apReducedWork holds nMaxLevel pairs (level texture, its work texture), level l at 1/2^l of the full size.
    // pSrcTex is overwritten when the blend at full size is used.
    HRESULT RadiusBlur(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                       const VECTORT4<float>& vRadius, float fWeightScale, float fSampleThreshold, int eFormat,
                       const VECTORT4<float>& vColorModulate, int nMaxLevel, CRenderTexture* const* apReducedWork,
                       float fLevelRadius, uint32_t uiReduceFactor, bool bDensity, bool bBorder, bool bForcePointSample,
                       uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);

    HRESULT Filter3x3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const float* afKernel, bool bNormalize,
                      int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                      uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterMultiPass(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, int nMode, float fWeightScale,
                            int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                            uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterDiameter3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                            const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                            uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterDiameter5(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                            const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                            uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT FilterDiameter9(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                            const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                            uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT GaussianBlurSubRect(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale, int eFormat,
                                const VECTORT4<float>& vColorModulate, float fTexelInterleaved, bool bBorder,
                                bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    HRESULT GaussianBlur3x3(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const VECTORT4<float>& vRadius,
                            float fWeightScale, int eFormat, const VECTORT4<float>& vColorModulate, bool bDensity,
                            bool bBorder, bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);

    // ---- recursive blur and the camera motion blurs ----
    // The recursive blur averages count samples spaced a step apart in every pass, the next pass with the step
    // times the base count. Pass p writes the destination when it is the last, else the work texture (even p)
    // or the source (odd p): from three passes on the source is overwritten. Refused before anything is drawn
    // (E_INVALIDARG): missing textures or colour, a spacing below one texel, cameras or projections that are
    // not finite or not invertible, and a plan with a pass whose target is missing or is its own source (more
    // than one pass without a work texture, or the source as destination with an odd pass count). A pass that
    // fails ends the blur with its failure after the textures' sampler modes are restored.
    HRESULT SetRecursiveBlurBaseSamples(int nSamples);
    // The base sample count: 4 (5 in odd mode) by default, else the count set (odd mode raises even counts).
    int GetRecursiveBlurBaseSamples(bool bOddMode) const;
    // The plan of a blur by pvBlur (texture-size units; (1, 0) is one source width) over pSrcTex.
    HRESULT GetRecursiveBlurSamples(CRenderTexture* pSrcTex, const VECTORT2<float>* pvBlur, int nMaxPasses,
                                    float fTexelInterleaved, int eFormat, int* pnBaseSamples, int* pnPasses,
                                    int* pnFinalSamples, VECTORT2<float>* pvStep);
    HRESULT RecursiveBlur(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                          const VECTORT2<float>* pvBlur, int nMaxPasses, float fTexelInterleaved, int eFormat,
                          const VECTORT4<float>* pvColor, bool bSetSamplerStates);
    // The screen movement (texture-coordinate units, y down) of the previous view axis for a rotating camera,
    // limited to fMaxBlur screen heights when fMaxBlur > 0. pvScreenScale is not read.
    static VECTORT2<float>* GetCameraScreenBlurVector(VECTORT2<float>* pvOut, const MATRIXT44<float>* pmtxCurrentCamera,
                                                      const MATRIXT44<float>* pmtxPreviousCamera,
                                                      const MATRIXT44<float>* pmtxProjection, float fTimeInterval,
                                                      float fMaxBlur, const VECTORT2<float>* pvScreenScale);
    HRESULT GetMotionBlurCameraParameters(CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera,
                                          const MATRIXT44<float>* pmtxPreviousCamera,
                                          const MATRIXT44<float>* pmtxProjection, float fTimeInterval, float fMaxBlur,
                                          int nMaxPasses, float fTexelInterleaved, const VECTORT2<float>* pvScreenScale,
                                          int eFormat, int* pnBaseSamples, int* pnPasses, int* pnFinalSamples,
                                          VECTORT2<float>* pvScreenBlur, VECTORT2<float>* pvStep);
    // Camera-rotation blur, uniform mode: one screen vector for the whole image, blurred recursively.
    HRESULT MotionBlurCamera(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                             const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
                             const MATRIXT44<float>* pmtxProjection, float fTimeInterval, float fMaxBlur,
                             int nMaxPasses, float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat,
                             const VECTORT4<float>* pvColor, bool bSetSamplerStates);
    // Camera-rotation blur, perspective mode: every pixel re-projected through interpolated cameras.
    HRESULT GetMotionBlurCameraRotateParameters(
        CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
        const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
        const VECTORT2<float>* pvFalloffFactor, float fTimeInterval, float fMaxBlur, int nMaxPasses,
        float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, int* pnBaseSamples, int* pnPasses,
        int* pnFinalSamples, float* pfMaxBlurInPixels, float* pfFirstTimeInterval, GPUCAMERASTATE* pStartCamera,
        GPUCAMERASTATE* pEndCamera);
    HRESULT MotionBlurCameraRotate(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex,
                                   const MATRIXT44<float>* pmtxCurrentCamera,
                                   const MATRIXT44<float>* pmtxPreviousCamera,
                                   const MATRIXT44<float>* pmtxCurrentProjection,
                                   const MATRIXT44<float>* pmtxPreviousProjection,
                                   const VECTORT2<float>* pvFalloffFactor, float fTimeInterval, float fMaxBlur,
                                   int nMaxPasses, float fTexelInterleaved, const VECTORT2<float>* pvScreenScale,
                                   int eFormat, const VECTORT4<float>* pvColor, bool bSetSamplerStates);
    HRESULT DrawRectGPU_MotionBlurCameraRotatePerspective(float x, float y, float w, float h, float uLeft, float vTop,
                                                          float uRight, float vBottom, int nSamples,
                                                          const MATRIXT44<float>* amtxTexTransform,
                                                          const VECTORT2<float>* pvAlphaToFalloffFactor,
                                                          const VECTORT4<float>* avColorWeight, IGPUTexture* pTexture,
                                                          int eFormat, uint32_t uiFlags);
    FXHANDLE GetHandle_tech_MotionBlurCameraRotatePerspective(bool bFalloff, int nSamples, bool bBiLinear,
                                                              int eFormat) const;
    // Velocity blur: every pixel along its own velocity, from a velocity texture made here from depth and the
    // camera change, or supplied.
    HRESULT GetMotionBlurCameraVelocityParameters(CRenderTexture* pSrcTex, const MATRIXT44<float>* pmtxCurrentCamera,
                                                  const MATRIXT44<float>* pmtxPreviousCamera,
                                                  const MATRIXT44<float>* pmtxCurrentProjection,
                                                  const MATRIXT44<float>* pmtxPreviousProjection, float fTimeInterval,
                                                  float fMaxBlur, bool bClamp, int nMaxPasses, float fTexelInterleaved,
                                                  const VECTORT2<float>* pvScreenScale, int eFormat, int* pnBaseSamples,
                                                  int* pnPasses, int* pnFinalSamples, float* pfMaxBlurInPixels,
                                                  float* pfMaxBlurRotatePerspectiveInPixels, float* pfFirstTimeInterval,
                                                  GPUCAMERASTATE* pStartCamera, GPUCAMERASTATE* pEndCamera);
    HRESULT MotionBlurCameraVelocity(
        CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, CRenderTexture* pVelocityTexture,
        bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
        const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
        CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
        const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
        float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
        float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
        bool bSetSamplerStates);
    // The same blur along a supplied GPU texture that is not a render texture (an application's velocity
    // texture). It is only read: bMakeCameraVelocity must be false (E_INVALIDARG otherwise), and the depth
    // inputs are not used. Its level 0 stands for the whole frame, like a velocity render texture's.
    HRESULT MotionBlurCameraVelocity(
        CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, IGPUTexture* pVelocityTexture,
        bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
        const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
        CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
        const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
        float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
        float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
        bool bSetSamplerStates);
    HRESULT DrawRectGPU_MotionBlurMakeCameraVelocity(float x, float y, float w, float h, float uLeft, float vTop,
                                                     float uRight, float vBottom, const GPUCAMERASTATE* pCameraState,
                                                     const MATRIXT44<float>* pmtxVelocityTransform,
                                                     const VECTORT2<float>* pvNormalizeScale,
                                                     const VECTORT2<float>* pvStoreFactor, int eSrc,
                                                     const VECTORT2<float>* pvDepthDecode,
                                                     const VECTORT2<float>* pvDepthToFalloffFactor,
                                                     IGPUTexture* pDepthTexture, uint32_t uiFlags);
    FXHANDLE GetHandle_tech_MotionBlurMakeCameraVelocity(bool bFalloff, int eSrc) const;
    HRESULT DrawRectGPU_MotionBlurVelocity(float x, float y, float w, float h, float uLeft, float vTop, float uRight,
                                           float vBottom, int nSamples, const VECTORT4<float>* pvVelocityToVector,
                                           const VECTORT2<float>* pvVectorToTexCoordOffsetScale, float fPixelSize,
                                           float fClamp, float fVelocityShaderParameter, bool bSigned,
                                           const VECTORT4<float>* avColorWeight, IGPUTexture* pTexture,
                                           IGPUTexture* pVelocityTexture, int eFormat, uint32_t uiFlags);
    FXHANDLE GetHandle_tech_MotionBlurVelocity(int nSamples, bool bSigned, bool bClamp, bool bDir, bool bDepth,
                                               int eFormat) const;

    // ---- lens distortion ----
    // The source redrawn through a barrel (k > 0) or pincushion (k < 0) lens with an optional edge fade; the
    // lens is fitted to the field of view of eFovBase (PFXDISTFOV_*) and zoomed by fDistortionScale. Angles in
    // radians. Refused (E_INVALIDARG) before anything is bound: missing textures, an eFovBase outside 0 to 2, a
    // field of view outside (0, pi) or a zoom that is not positive; a missing technique gives E_NOTIMPL.
    HRESULT DrawRectGPU_LensDistortion(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fEffectiveFov,
                                       float fAspect, float fPower, float fBarrelPincushionBorderFov,
                                       float fPincushionLimitFov, float fBarrelLimitFov, float fPincushionFovScale,
                                       float fEdgeRatioY, float fParam_VignettePower, int eFovBase,
                                       float fDistortionScale, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_LensDistortionRect(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, float fEffectiveFov, float fAspect, float fPower,
                                           float fBarrelPincushionBorderFov, float fPincushionLimitFov,
                                           float fBarrelLimitFov, float fPincushionFovScale, float fEdgeRatioY,
                                           float fParam_VignettePower, int eFovBase, float fDistortionScale,
                                           IGPUTexture* pTexture, int eFormat, uint32_t uiFlags);
    // The effective field of view, the half-extents of the image in lens coordinates and the effective power.
    static HRESULT CalculateLensDistortionFit(float fEffectiveFov, float fAspect, float fPower,
                                              float fBarrelPincushionBorderFov, float fPincushionLimitFov,
                                              float fBarrelLimitFov, float fPincushionFovScale, int eFovBase,
                                              float fDistortionScale, float* pfFov, float* pfAspectX, float* pfAspectY,
                                              float* pfPower);
    // A position in texture coordinates of the whole image through the lens: screen to source (the pass's own
    // mapping) or source to screen.
    static VECTORT2<float> CalculateLensDistortionParameters(bool bScreenToSource, const VECTORT2<float>& vPosition,
                                                             float fEffectiveFov, float fAspect, float fPower,
                                                             float fBarrelPincushionBorderFov,
                                                             float fPincushionLimitFov, float fBarrelLimitFov,
                                                             float fPincushionFovScale, int eFovBase,
                                                             float fDistortionScale);
    FXHANDLE GetHandle_tech_LensDistortion(bool bFiltered) const;

    // ---- feedback ----
    // target = previous frame (moved and recoloured) x w1 + current frame x w2, mixed in the shader or, with
    // bBlend, by the blend unit onto the bound target. Refused (E_INVALIDARG) before any state changes: a
    // missing texture; a missing technique gives E_NOTIMPL.
    HRESULT DrawRectGPU_Feedback(CRenderTexture* pFeedbackTex, CRenderTexture* pCurrentTex, CRenderTexture* pDstTex,
                                 bool bBlend, bool bSetRenderTarget, float fFeedbackWeight, float fCurrentWeight,
                                 const MATRIXT44<float>* pmtxFeedbackColor,
                                 const MATRIXT44<float>* pmtxFeedbackPosition, float fAspectRatio, int eFormat,
                                 uint32_t uiFlags);
    HRESULT DrawRectGPU_FeedbackRect(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                     bool bBlend, float fFeedbackWeight, float fCurrentWeight,
                                     IGPUTexture* pFeedbackTexture, IGPUTexture* pCurrentTexture,
                                     const MATRIXT44<float>* pmtxFeedbackColor,
                                     const MATRIXT44<float>* pmtxFeedbackPosition, float fAspectRatio, int eFormat,
                                     uint32_t uiFlags);
    FXHANDLE GetHandle_tech_Feedback(bool bShaderMixing, bool bColorMatrix) const;
    // ---- depth of field ----
    // Technique getters by texture or level counts, factor space (EFX_DOFFACTORSPACE), depth-cast type, sample
    // count, encoding pair and source channel; 0 for a missing technique or an index outside the table.
    FXHANDLE GetHandle_tech_DepthOfField_CompositeBlurredLevels_Tn(int n, int eSpace, int eFormat) const;
    FXHANDLE GetHandle_tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn(int n, int eSpace, int eFormat) const;
    FXHANDLE GetHandle_tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n(int nBack, int nFront, int eSpace,
                                                                            int eFormat) const;
    FXHANDLE GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(int nBack, int nFront, int eSpace,
                                                                         int eFormat) const;
    FXHANDLE GetHandle_tech_DepthOfField_BackgroundLayerMaskT1_Sn(int nSamples, int eSpace, int eFormat) const;
    FXHANDLE GetHandle_tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn(int nSamples, int eSpace) const;
    FXHANDLE GetHandle_tech_DepthOfField_NormalizeBackgroundBlurFactor(int eSpace) const;
    FXHANDLE GetHandle_tech_DepthOfField_FrontBlurBlendFactor(int eSpace) const;
    FXHANDLE GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast(int eCast, int eSpace) const;
    FXHANDLE GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn(int eCast, int eSpace,
                                                                                      int nSamples, int eFormat) const;
    FXHANDLE GetHandle_tech_DepthEncode(int eCast) const;
    FXHANDLE GetHandle_tech_DepthFromDofFactor(int eSpace, int eChannel) const;

    // The composites of the blurred levels over the frame: slot 0 is the frame (coordinates umin..vmax), the
    // other slots levels (coordinates lumin..lvmax), each with its (scale, offset) level blend factor. The
    // plain composite takes 1 to 8 slots; the front-blur one max(back, front) + 1 and the masked one
    // back + front + 1 (0 to 7 levels each).
    HRESULT DrawRectGPU_DepthOfFieldCompositeBlurredLevels(float x, float y, float w, float h, float umin, float vmin,
                                                           float umax, float vmax, float lumin, float lvmin,
                                                           float lumax, float lvmax, int nTextures,
                                                           IGPUTexture* const* apTextures,
                                                           const VECTORT2<float>* avLevelBlendFactor, bool bFrontBlur,
                                                           int eSpace, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldCompositeBlurLevelsFrontBlur(float x, float y, float w, float h, float umin,
                                                                 float vmin, float umax, float vmax, float lumin,
                                                                 float lvmin, float lumax, float lvmax, int nBackLevels,
                                                                 int nFrontLevels, IGPUTexture* const* apTextures,
                                                                 const VECTORT2<float>* avLevelBlendFactor, int eSpace,
                                                                 int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldCompositeMaskedBlurLevels(float x, float y, float w, float h, float umin,
                                                              float vmin, float umax, float vmax, float lumin,
                                                              float lvmin, float lumax, float lvmax, int nBackLevels,
                                                              int nFrontLevels, IGPUTexture* const* apTextures,
                                                              const VECTORT2<float>* avLevelBlendFactor, int eSpace,
                                                              int eFormat, uint32_t uiFlags);
    // The blur factor 1 - s / d of the depth texture's texels into alpha (rgb from the colour texture, or 0).
    // In USNORM space the store pair (x, y of pvDepthFactorScaleOffset) is folded into the conversion.
    // Refused: no depth texture, a depth format no cast reads, planes or a focus distance that give no finite
    // conversion.
    HRESULT DrawRectGPU_DepthOfFieldBlurFactorFromDepth(float x, float y, float w, float h, float umin, float vmin,
                                                        float umax, float vmax, float fNear, float fFar,
                                                        float fFocusDistance, IGPUTexture* pDepthTexture, int eSpace,
                                                        IGPUTexture* pColorTexture, int eFormat, bool bReverseDepth,
                                                        const VECTORT4<float>* pvDepthFactorScaleOffset,
                                                        uint32_t uiFlags);
    // The depth as 16 bits: (0, high byte, low byte, 0).
    HRESULT DrawRectGPU_DepthEncode(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                    IGPUTexture* pDepthTexture, bool bReverseDepth, uint32_t uiFlags);
    // The depth-buffer value whose blur factor is one channel of the texture, stored like the depth encode.
    HRESULT DrawRectGPU_DepthFromDofFactor(float x, float y, float w, float h, float umin, float vmin, float umax,
                                           float vmax, float fNear, float fFar, float fFocusDistance,
                                           IGPUTexture* pGPUDofFactorTexture, int eSpace, int eChannel,
                                           uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthFromDofFactorScaled(float x, float y, float w, float h, float umin, float vmin, float umax,
                                                 float vmax, const VECTORT2<float>* pvTechConvertFactor,
                                                 IGPUTexture* pGPUDofFactorTexture, int eChannel, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldBackgroundLayerMask(
        float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, int nSamples,
        const VECTORT4<float>* pOffsets, const VECTORT2<float>& vLevelBlendFactor,
        const VECTORT2<float>& vLayerMaskThreshold, IGPUTexture* pTexture, int eSpace, int eFormat, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor(float x, float y, float w, float h, float umin,
                                                                 float vmin, float umax, float vmax, int nSamples,
                                                                 const VECTORT4<float>* pOffsets,
                                                                 const VECTORT2<float>& vLevelBlendFactor,
                                                                 IGPUTexture* pTexture, int eSpace,
                                                                 int nQuantizationBits, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldNormalizeBackgroundBlurFactor(float x, float y, float w, float h, float umin,
                                                                  float vmin, float umax, float vmax,
                                                                  const VECTORT2<float>& vFactor, IGPUTexture* pTexture,
                                                                  int eSpace, uint32_t uiFlags);
    HRESULT DrawRectGPU_DepthOfFieldFrontBlurBlendFactor(float x, float y, float w, float h, float umin, float vmin,
                                                         float umax, float vmax, const VECTORT4<float>& vScale,
                                                         const VECTORT4<float>& vOffset, IGPUTexture* pTexture,
                                                         uint32_t uiFlags);
    // The first-sample threshold of the colour spread: 0 without quantisation, 0.025 for 8 to 14 bits, else
    // 0.001; negative bits are taken from the texture's format in USNORM space.
    static float GetDepthOfFieldFactorThreshold(IGPUTexture* pTexture, int eSpace, int nQuantizationBits);
    // Texture-level forms: the destination bound as render target 0, the sample pattern from the sizes.
    HRESULT DepthOfFieldBackgroundLayerMask(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                            const VECTORT2<float>& vLevelBlendFactor,
                                            const VECTORT2<float>& vLayerMaskThreshold, bool bQuantized, int eFormat,
                                            bool bResetSamplerStates, bool bPointSample, float fScaleX, float fScaleY,
                                            int nSampleStep);
    HRESULT DepthOfFieldNormalizeBackgroundBlurFactor(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                                      const VECTORT2<float>& vFactor, bool bQuantized,
                                                      bool bResetSamplerStates);
    HRESULT DepthOfFieldBackgroundLayerMaskMakeColor(CRenderTexture* pSrcTex, CRenderTexture* pDstTex,
                                                     int nFilterDiameter, const VECTORT2<float>& vLevelBlendFactor,
                                                     bool bQuantized, int nQuantizationBits, bool bResetSamplerStates);
    // ---- glare sources: bright pass and lens ghosts ----
    FXHANDLE GetHandle_tech_BrightPassT1(int eBrightPass, int iVignetteMode, int nSamples, int eFormat) const;
    FXHANDLE GetHandle_tech_GlareGhost_T4_Trim(int eFormat) const;
    FXHANDLE GetHandle_tech_GlareGhost_T3(int eFormat) const;
    // What lies above the threshold of pSource into pDest (afVignetteSimulate: view factor, optics a, b, c).
    HRESULT BrightPass(CRenderTexture* pSource, CRenderTexture* pDest, float fSourceScale, float fOutputScale,
                       float fThreshold, int eBrightPass, float fRemapWhite, const VECTORT4<float>* pVignetteLTRB,
                       float fVignetteSimulate0, float fVignetteSimulate1, float fVignetteSimulate2,
                       float fVignetteSimulate3, int eFormat, uint32_t uiTargetFlags, bool bResetSamplerStates);
    HRESULT DrawRectGPU_BrightPass(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax,
                                   IGPUTexture* pTexture, float fSourceScale, float fOutputScale, float fThreshold,
                                   int eBrightPass, float fRemapWhite, const VECTORT4<float>* pVignetteLTRB,
                                   float fVignetteSimulate0, float fVignetteSimulate1, float fVignetteSimulate2,
                                   float fVignetteSimulate3, int eFormat, uint32_t uiFlags);
    // Eight point-mirrored, scaled copies of four sources (samples 0-2, 3-4, 5-6, 7) trimmed by pTrim's alpha.
    HRESULT DrawGhost(CRenderTexture* pSource0, CRenderTexture* pSource1, CRenderTexture* pSource2,
                      CRenderTexture* pSource3, IGPUTexture* pTrim, CRenderTexture* pDest, const float* afTexScaler,
                      float fJitter, const VECTORT4<float>* avColor, int eFormat, uint32_t uiFlags);
    // The same from three sources (samples 0-3, 4-5, 6-7), without trim and jitter.
    HRESULT DrawGhostTextures(CRenderTexture* pSource0, CRenderTexture* pSource1, CRenderTexture* pSource2,
                              CRenderTexture* pDest, const float* afTexScaler, const VECTORT4<float>* avColor,
                              int eFormat, uint32_t uiFlags);

    // Test support: the static scratch arrays and the random table back to their state at load.
    static void ResetStatics();
    static VECTORT4<float>* GetScratchConstants() { return s_avScratchConstants; }
    static VECTORT4<float>* GetScratchOffsets() { return s_avScratchOffsets; }

private:
    // The camera inputs of the motion blurs: usable matrices, a time share of 0 or more, a finite limit, a
    // spacing of at least one texel and a known encoding pair.
    static bool IsUsableCameraPair(const MATRIXT44<float>* pmtxCurrentCamera,
                                   const MATRIXT44<float>* pmtxPreviousCamera,
                                   const MATRIXT44<float>* pmtxCurrentProjection,
                                   const MATRIXT44<float>* pmtxPreviousProjection, float fTimeInterval, float fMaxBlur,
                                   float fTexelInterleaved, int eFormat);
    // After a camera motion blur: linear filtering and border addressing requested for the samplers, the
    // blur's textures back to sampler mode 0.
    void FinishMotionBlurSamplers(const CBlurPassChain& chain, IGPUTexture* pVelocityTex, int nSamplers);
    // The velocity texture of the velocity blur: the render texture the camera velocity is made into (null
    // for a supplied GPU texture), the GPU texture the blur reads, its size and whether it stores floats.
    struct VelocityInput {
        CRenderTexture* pTarget;
        IGPUTexture* pTexture;
        uint32_t uiWidth;
        uint32_t uiHeight;
        bool bFloat;
    };
    // The velocity blur of both public forms, once its velocity texture is known.
    HRESULT MotionBlurCameraVelocityFrom(
        CRenderTexture* pSrcTex, CRenderTexture* pDstTex, CRenderTexture* pWorkTex, const VelocityInput& velocity,
        bool bMakeCameraVelocity, const MATRIXT44<float>* pmtxCurrentCamera, const MATRIXT44<float>* pmtxPreviousCamera,
        const MATRIXT44<float>* pmtxCurrentProjection, const MATRIXT44<float>* pmtxPreviousProjection,
        CRenderTexture* pDepthTexture, int eDepthChannel, const VECTORT2<float>* pvDepthDecode,
        const VECTORT2<float>* pvFalloffFactor, int eVelocityStore, const VECTORT2<float>* pvVelocityScale,
        float fTimeInterval, float fMaxBlur, bool bClamp, float fVelocityShaderParameter, int nMaxPasses,
        float fTexelInterleaved, const VECTORT2<float>* pvScreenScale, int eFormat, const VECTORT4<float>* pvColor,
        bool bSetSamplerStates);
    // nSamples colour weights (1 / nSamples each without avColorWeight) and their sum into afRGBA_Modulate.
    HRESULT UploadSampleWeights(int nSamples, const VECTORT4<float>* avColorWeight);
    // The draw of one multi-texture member after its technique was found: weights, textures, quad.
    HRESULT DrawTn(float x, float y, float w, float h, float umin, float vmin, float umax, float vmax, FXHANDLE hTech,
                   int nTextures, int nTechTextures, IGPUTexture* const* apTextures, const VECTORT4<float>* pWeights,
                   uint32_t uiFlags, float fGammaCorrection = 0.0f);
    // The checks of a multi-texture member and its upward search: S_OK with the technique, else the refusal.
    HRESULT FindTn(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, FXHANDLE* phTech, int* pnFound) const;
    // Upward search in a [16][21] table from nTextures to 16, one failed check per missing count.
    FXHANDLE SearchUp16(const FXHANDLE_FXFMT* pTable, int nTextures, int eFormat, int* pnFound) const;
    // The sub-rectangle rule of the filter passes: target quad (0, 0, fWidth, fHeight) over the source's
    // texture rectangle (0, 0, fU, fV).
    struct FILTERRECT {
        float fWidth, fHeight, fU, fV;
    };
    static FILTERRECT GetFilterRect(const CRenderTexture* pSrcTex, const CRenderTexture* pDstTex,
                                    uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    // One filter quad: (optionally) unbind the depth-stencil surface, bind pDstTex as render target 0, draw
    // nTaps taps of pSrcTex with vector weights (pvWeights) or scalar weights (pfWeights when set). S_OK or the
    // failure of the bind or the draw.
    HRESULT DrawFilterQuad(CRenderTexture* pSrcTex, CRenderTexture* pDstTex, const FILTERRECT& rect, int nTaps,
                           const VECTORT4<float>* pOffsets, const VECTORT4<float>* pvWeights, const float* pfWeights,
                           int eFormat, bool bUnbindDepthStencil);
    // E_FAIL without a device or effect, E_INVALIDARG for a missing texture or a format outside 0 to 20.
    HRESULT CheckFilterArguments(int eFormat, const CRenderTexture* pA, const CRenderTexture* pB,
                                 const CRenderTexture* pC = nullptr) const;
    // The checks of one pass from pSrcTex into pDstTex (device, textures and format, the forced sub-rectangle
    // against both, the target not a source it cannot render into): S_OK, E_FAIL or E_INVALIDARG.
    HRESULT CheckFilterPass(int eFormat, const CRenderTexture* pSrcTex, const CRenderTexture* pDstTex,
                            uint32_t uiForceSubWidth, uint32_t uiForceSubHeight) const;
    // The same for two passes, source into work texture into destination.
    HRESULT CheckFilterPasses(int eFormat, const CRenderTexture* pSrcTex, const CRenderTexture* pWorkTex,
                              const CRenderTexture* pDstTex, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight) const;
    // False when pTarget is one of the sources and the device cannot render into a texture it samples.
    bool CanRenderInto(const CRenderTexture* pTarget, const CRenderTexture* pA, const CRenderTexture* pB = nullptr,
                       const CRenderTexture* pC = nullptr, const CRenderTexture* pD = nullptr) const;
    // The resample filters: their common checks (device, textures, sub-rectangle, radius, targets), the
    // fixed-size forms, and the two one-dimensional Gaussian passes they all end in.
    HRESULT CheckResampleFilterArguments(CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                         const VECTORT4<float>& vRadius, int eFormat, uint32_t uiForceSubWidth,
                                         uint32_t uiForceSubHeight) const;
    HRESULT ResampleFilterFixed(int nKernel, CRenderTexture* pSrcTex, CRenderTexture* pWorkTex, CRenderTexture* pDstTex,
                                const VECTORT4<float>& vRadius, float fWeightScale, int eFormat,
                                const VECTORT4<float>& vColorModulate, bool bDensity, bool bBorder,
                                bool bForcePointSample, uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    // The diameters 5 and 9: one quad of the fixed bilinear resample kernel of 9 or 25 taps.
    HRESULT FilterFixedKernel(int nTaps, CRenderTexture* pSrcTex, CRenderTexture* pDstTex, float fWeightScale,
                              int eFormat, const VECTORT4<float>& vColorModulate, bool bBorder, bool bForcePointSample,
                              uint32_t uiForceSubWidth, uint32_t uiForceSubHeight);
    struct SEPARABLEGAUSSIAN;
    HRESULT DrawSeparableGaussian(const SEPARABLEGAUSSIAN& plan);
    // The texture-level combine passes: source sampler modes, the first source's used rectangle, the destination
    // bound, draw(right, bottom), the modes back.
    // The checks of a combine pass, before anything is set: 1 to 16 sources with device resources, a destination
    // the device can render into, a format of the table. S_OK, E_FAIL (no device) or E_INVALIDARG.
    HRESULT CheckCombineArguments(const CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                  int eFormat) const;
    HRESULT DrawTexturesCombine(CRenderTexture* pDest, int nTextures, CRenderTexture* const* apSource,
                                const std::function<HRESULT(float, float)>& draw);
    // The depth-of-field composites: argument checks before anything is set, then one draw of the slots.
    HRESULT CheckCompositeArguments(int nSlots, IGPUTexture* const* apTextures,
                                    const VECTORT2<float>* avLevelBlendFactor, int eSpace, int eFormat) const;
    HRESULT DrawCompositeSlots(FXHANDLE hTech, int nSlots, const float* pfRect, const float* pfSrcRect,
                               const float* pfLevelRect, IGPUTexture* const* apTextures,
                               const VECTORT2<float>* avLevelBlendFactor, uint32_t uiFlags);
    // The ghost passes after their checks: centres, scalers, colours, the textures bound with mode 2, the quad.
    HRESULT DrawGhostQuad(FXHANDLE hTech, int nTextures, CRenderTexture* const* apSource, IGPUTexture* pTrim,
                          CRenderTexture* pDest, const float* afTexScaler, float fJitter,
                          const VECTORT4<float>* avColor, uint32_t uiFlags);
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
