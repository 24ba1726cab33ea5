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

namespace PPFX {

class CBlurPassChain;
class CRenderTexture;
class CRenderTexturePool;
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
    static const VECTORT4<float>* GetRandomTable() { return s_avRandom; }

    // ---- HDR format factors and tone-map parameters ----
    HRESULT UpdateLogTonemapParameters(float fMaxMappingLuminance, float fMappingFactor);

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
    void FinishMotionBlurSamplers(const CBlurPassChain& chain, CRenderTexture* pVelocityTex, int nSamplers);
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
