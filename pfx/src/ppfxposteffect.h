// CPostEffect: the post-effect pipeline, the one object of the library that owns the device wrapper, the
// render buffers and the effect stages, and that turns a scene drawn between the begin and the end of a
// post-effect scene into the post-processed frame.
//
// This header holds the pipeline's plan: what the initialisation will build, decided from the
// initialisation record, the two quality presets and the device's answers before anything is created
// (POSTEFFECT_PLAN, ppfxposteffect_plan.cpp); the buffer layout and the save and restore of the device
// state around the effect chain (ppfxposteffect_state.cpp); the swap indices of the effect views; and the
// four colour matrices (ppfxposteffect_matrix.cpp).
#pragma once

#include "PfxMemoryAllocator.h"
#include "gpu/GPUTypes.h"
#include "gpu/gpudepthoffield.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexture.h"

#include <ppfx/MatrixT44.h>
#include <ppfx/PfxInitParam.h>
#include <ppfx/PfxPostEffectTypes.h>

namespace PPFX {

class CRenderTextureArray;
class CTextureLuminanceManage;
class IGPUDevice;
class IGPUSurface;
class IGPUTexture;

// Automatic exposure of one effect view: the settings, the adaptation state and the view's luminance
// measurement (owned by the pipeline).
struct SOLLUNE_API PFX_AUTOEXPOSUREPARAM {
    bool m_bEnable;
    float m_fKeyLuminance;
    int32_t m_eDelayMode; // EPFX_AUTOADJUSTDELAYMODE
    float m_fDelay;       // negative: 0.5 seconds or 0 frames
    float m_fMinExposure;
    float m_fMaxExposure;
    float m_fNeutralRatio;
    float m_fDarkenSpeed;
    float m_fDarkenCorrection;
    float m_fDarkenMaxRate;
    float m_fBrightenSpeed;
    float m_fBrightenCorrection;
    float m_fBrightenMaxRate;
    int32_t m_iSubProcessFrameIndex;
    float m_fExposureStep;
    float m_fExposureAdjusted;
    bool m_bEnablePrevious;
    CTextureLuminanceManage* m_pQuerySceneLuminance;

    PFX_AUTOEXPOSUREPARAM();
};

// Automatic focus of one effect view: the settings, the adaptation state and the view's depth measurement
// (owned by the pipeline).
struct SOLLUNE_API PFX_AUTOFOCUSPARAM {
    bool m_bEnable;
    int32_t m_eDelayMode; // EPFX_AUTOADJUSTDELAYMODE
    float m_fDelay;       // negative: 0.5 seconds or 0 frames
    float m_fMinFocusDistance;
    float m_fMaxFocusDistance;
    VECTORT2<float> m_vFocusPoint;
    float m_fFocusSpeed;
    bool m_bSnapToTarget;
    float m_fFocusRateScale;
    float m_fFocusRateImagePlaneExponent;
    float m_fFocusRateFocalLengthExponent;
    int32_t m_iSubProcessFrameIndex;
    float m_fFocusStep;
    float m_fFocusDistanceAdjusted;
    bool m_bEnablePrevious;
    CTextureLuminanceManage* m_pQuerySceneDepth;

    PFX_AUTOFOCUSPARAM();
};

// Tone-map value encoding: the LDR part (bits 0-15) and the remap part (the rest), and their curve families.
inline int32_t PFXTM_GetTonemapLdr(int32_t eTonemap) { return eTonemap & 0xFFFF; }
inline int32_t PFXTM_GetRemapHdr(int32_t eTonemap) { return eTonemap & ~0xFFFF; }
inline int32_t PFXTONEMAPLDR_GetMappingType(int32_t eTonemapLdr) { return eTonemapLdr; }
inline int32_t PFXREMAPHDR_GetMappingType(int32_t eRemapHdr) { return eRemapHdr >> 16; }
inline int32_t PFXTM_GetTonemappingType(int32_t eTonemap)
{
    return PFXTONEMAPLDR_GetMappingType(PFXTM_GetTonemapLdr(eTonemap));
}
inline int32_t PFXTM_GetRemappingType(int32_t eTonemap) { return PFXREMAPHDR_GetMappingType(PFXTM_GetRemapHdr(eTonemap)); }
// The automatic tone map of the remap flags, and a tone map with -1 resolved.
SOLLUNE_API int32_t PFXTM_GetAutomatic(bool bRemapHdrEffects, bool bRemapHdrGlare);
SOLLUNE_API int32_t PFXTM_ResolveAutomatic(int32_t eTonemap, bool bRemapHdrEffects, bool bRemapHdrGlare);
// Different curve families in the two parts that a pre-mapped HDR tone map can still draw.
SOLLUNE_API bool PFXTM_IsPremapDifferentAvailableType(int32_t eTonemap);
// The HDR tone-map id of the final pass.
SOLLUNE_API int32_t PFXTM_ToHdrTonemap(int32_t eTonemap, bool bPremap);
SOLLUNE_API int32_t EPFXMT_GetHdrTonemap(int32_t eType);
// The pre-mapped id of a plain operator (others unchanged).
SOLLUNE_API int32_t HDRTMAP_GetPremap(int32_t eTonemap);
// The fast-decode counterpart of an exact decode format (others unchanged).
SOLLUNE_API int32_t FXFMT_GetFastFormat(int32_t eFormat);
// The channel of the texture passes of a depth-factor source R, G, B or A.
SOLLUNE_API int32_t PFXDFSRC_GetEffectSource(int32_t eSource);

// One row of the glare quality presets.
struct PFX_SCALELEVELPAIR {
    float m_fScale; // glare buffer width as a fraction of the glare base width
    int32_t m_nLevels;
};

// One row of the depth-of-field quality presets.
struct PFX_QUALITYPRESET {
    float m_fScale; // depth-of-field buffer width as a fraction of the glare base width
    int32_t m_nLevels;
    int32_t m_eEdgeQuality;   // public edge quality
    int32_t m_eApertureShape; // public aperture shape
    int32_t m_iApertureLevelGroup;
    uint32_t m_uiEdgeBoostMaxWidth;
    float m_fEdgeBoostWidthRatio;
};

// What the initialisation builds, worked out before anything is created. The render buffers are the
// records of the buffer array in index order; the work chains are the pooled textures in halving order.
struct SOLLUNE_API POSTEFFECT_PLAN {
    static constexpr uint32_t MAX_RENDERBUFFERS = 20;
    static constexpr uint32_t MAX_WORKS = 32;

    // the output surface (the default render target) as the device reported it
    uint32_t m_uiOutputWidth;
    uint32_t m_uiOutputHeight;
    EGPU_FORMAT m_eOutputFormat;
    // resolved sizes and qualities
    uint32_t m_uiEffectWidth;
    uint32_t m_uiEffectHeight;
    uint32_t m_uiRenderSceneWidth;
    uint32_t m_uiRenderSceneHeight;
    float m_fAspectRatio;
    int32_t m_iGlareQuality;        // 0..7
    int32_t m_iDepthOfFieldQuality; // -1 (none) or 0..12
    uint32_t m_uiGlareBaseWidth;
    // resolved formats
    EGPU_FORMAT m_eEffectBufferFormat;
    EGPU_FORMAT m_eRenderSceneFormat;
    EGPU_FORMAT m_eGlareFormat;
    EGPU_FORMAT m_eGlarePartialFormat;
    EGPU_FORMAT m_eApertureFilterFormat;
    // the multisampling asked for by the record, before it is fitted to the device
    EGPU_MULTISAMPLE m_eMultisampleType;
    uint32_t m_uiMultisampleQuality;
    // the buffer array
    uint32_t m_nRenderBuffers;
    RENDERTEXTURE_INITPARAM m_aRenderBuffer[MAX_RENDERBUFFERS];
    EGPU_FORMAT m_eRenderBufferDepthStencilFormat; // the array's argument: 0x7fffffff = the device's own
    EGPU_FORMAT m_eDepthStencilFormat;             // the format every record was matched with
    uint32_t m_uiRenderBufferArrayFlags;
    bool m_bRenderSceneStaySeparate;    // nothing may merge the render scene into the HDR buffer
    bool m_bShareRenderSceneHdrTexture; // the HDR and render-scene textures share their GPU texture
    // the work chains from the shared texture pool
    RENDERTEXTURE_INITPARAM m_aResizeWork[MAX_WORKS];
    RENDERTEXTURE_INITPARAM m_aReducedWork[MAX_WORKS]; // each a pair of textures of this record
    // the stages
    RENDERGLARE_PARAM m_glareParam;
    DEPTHOFFIELD_PARAM m_depthOfFieldParam; // only with depth of field
    uint32_t m_uiLuminanceWidth;            // scene luminance measurement of each view
    uint32_t m_uiLuminanceHeight;
    // the textures of the final tone map
    bool m_bFeedbackTonemapTexture;
    bool m_bTonemapConvolutionTexture;

    POSTEFFECT_PLAN();
};

// The depth-of-field stage's edge quality of a public one (-1 the stage default, 0..4 the table) and the
// stage's aperture filter method of a public aperture shape (0..4). Values outside fail the check and give
// the stage default (edge quality) or 0.
SOLLUNE_API uint32_t GetEffectDofEdgeQualityTypeFromEdgeQualityType(int32_t eType);
SOLLUNE_API int32_t GetEffectApertureFilterMethodFromApertureShape(int32_t eType);

// The render texture's buffer mode of a public multisample mode (the same value).
inline EMULTISAMPLEBUFFERMODE PFXMSM_GetMultisampleBufferMode(int32_t eMode)
{
    return static_cast<EMULTISAMPLEBUFFERMODE>(eMode);
}

class SOLLUNE_API CPostEffect {
public:
    static constexpr int NUM_GLAREQUALITYPRESETS = 8;
    static constexpr int NUM_DEPTHOFFIELDQUALITYPRESETS = 13;
    static constexpr uint32_t GLARE_FIXED_BASE_WIDTH = 1280;
    static constexpr int MAX_AUXILIARY_RENDERSCENE_BUFFERS = 16;
    static const PFX_SCALELEVELPAIR s_aGlareQualityPreset[NUM_GLAREQUALITYPRESETS];
    static const PFX_QUALITYPRESET s_aDepthOfFieldQualityPreset[NUM_DEPTHOFFIELDQUALITYPRESETS];

    CPostEffect();
    ~CPostEffect();
    CPostEffect(const CPostEffect&) = delete;
    CPostEffect& operator=(const CPostEffect&) = delete;

    // ---- initialisation: the steps that decide before anything is created ----
    // The mode word of an initialisation flags word: one dynamic range mode and one glare precision left.
    static uint32_t NormalizeMode(uint32_t uiInitFlags);
    // The record as passed (null: the defaults) into both parameter copies; the flags into the flags and
    // the mode word.
    void SetInitParameters(uint32_t uiInitFlags, const PFX_INITPARAM* pInitParam);
    // Checks of the qualities and of the record, the mode word, and the working copy's counts and
    // availabilities. E_INVALIDARG, nothing created, for a refused argument or record.
    HRESULT PrepareInitParameters(int iGlareQuality, int iDepthOfFieldQuality);
    // The device wrapper (made, or reset when reused), the default output and depth-stencil surfaces with
    // their descriptions, and the state block of all device states.
    HRESULT InitializeDeviceWrapper(IDirect3DDevice9* pD3DDevice, IDirect3DSurface9* pOutputSurface, bool bReuse);
    // Releases what InitializeDeviceWrapper made; with bKeep the wrapper stays (its device surfaces go).
    void UninitializeDeviceWrapper(bool bKeep);
    // Everything the initialisation builds, from the prepared parameters and the wrapper's answers: sizes,
    // formats, the separate render scene, the buffer indices, count and records fitted to the device, the
    // work chains, the glare and depth-of-field records and the measurement size. E_INVALIDARG for sizes
    // beyond the device's textures or more buffers than the table holds; the failing depth-stencil check's
    // code; E_ABORT without a wrapper.
    HRESULT PlanInitialization(int iGlareQuality, int iDepthOfFieldQuality, POSTEFFECT_PLAN* pPlan);
    // The per-view swap indices, all 0. E_OUTOFMEMORY when the array cannot be had.
    HRESULT CreateSwapIndices();
    void ReleaseSwapIndices();

    // ---- parameters in effect and the mode word ----
    const PFX_INITPARAM& RefInitParam() const { return m_initParam; }
    const PFX_INITPARAM& RefEffectParam() const { return m_effectParam; }
    uint32_t GetInitFlags() const { return m_uiInitFlags; }
    uint32_t GetDynamicRangeMode() const { return m_uiMode & PFXDR_MASK; }
    uint32_t GetGlarePrecisionMode() const { return m_uiMode & 0xF0u; }
    IGPUDevice* GetGPUDevice() const { return m_pGPUDevice; }
    const GPUPIXELDESC* GetBackBufferDesc() const { return m_pGPUBackBufferDesc; }
    const GPUPIXELDESC* GetDepthStencilDesc() const { return m_pGPUDepthStencilDesc; }

    // ---- what the plan decided ----
    bool GetAvailableDepthOfField() const { return m_bAvailableDepthOfField; }
    bool GetAvailableDepthBaseEffect() const { return m_bAvailableDepthBaseEffect; }
    bool GetDepthTextureAvailability() const { return m_bUtilizeDepthTexture; }
    bool GetRenderSceneAnotherTexture() const { return m_bRenderSceneAnotherTexture; }
    bool GetNeverUseHdrEffectBuffer() const { return m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture; }
    bool GetDepthOfFieldRenderToSelf() const { return m_bDepthOfFieldRenderToSelf; }
    bool GetRemapHdrAny() const { return m_bRemapHdrAny; }
    int32_t GetDefaultTonemapResampleFilter() const { return m_eDefaultTonemapResampleFilter; }
    bool GetAvailableTonemapConvolutionFilter() const { return m_bAvailableTonemapConvolutionFilter; }
    uint32_t GetBufferIndex_RenderScene() const { return m_uiBufferIndex_RenderScene; }
    uint32_t GetBufferIndex_EffectBufferAuxiliary() const { return m_uiBufferIndex_EffectBufferAuxiliary; }
    int32_t GetNumEffectBufferAuxiliary() const { return m_effectParam.m_nAuxiliaryEffectBuffers; }
    int32_t GetNumResizeWorks() const { return m_nResizeWorks; }
    int32_t GetNumReducedWorks() const { return m_nReducedWorks; }

    // ---- buffer layout and multisample buffer mode ----
    // The first auxiliary render-scene buffer (the render scene itself without auxiliary buffers).
    uint32_t GetBufferIndex_RenderSceneAuxiliary() const;
    // The HDR scene buffer: after the auxiliary buffers when the render scene has a texture of its own and
    // an HDR effect buffer is used, else the render-scene buffer.
    uint32_t GetBufferIndex_RenderSceneHdr() const;
    EMULTISAMPLEBUFFERMODE GetMultisampleBufferMode() const
    {
        return PFXMSM_GetMultisampleBufferMode(m_eMultisampleBufferMode);
    }

    // ---- device state around the effect chain ----
    bool IsSupported_RestoreDeviceStates() const;
    bool GetRestoreDeviceStatesAvailability() const { return IsSupported_RestoreDeviceStates(); }
    bool GetRestoreStateAvailability() const { return GetRestoreDeviceStatesAvailability(); }
    // Captures the state block: S_OK; S_FALSE, nothing done, on a device that cannot restore states;
    // E_ABORT without the wrapper and its state block.
    HRESULT PushDeviceState();
    // Applies the captured state block: S_OK; S_FALSE, the device left alone, when nothing is pushed.
    HRESULT PopDeviceState();
    bool GetInPushDeviceState() const { return m_bInPushDeviceState; }
    void SetInPushDeviceState(bool bIn) { m_bInPushDeviceState = bIn; }
    bool GetInGprAllocation() const { return false; }
    HRESULT CheckGprAllocation() const;
    bool IsOutsideGprAllocation() const { return !GetInGprAllocation(); }

    // ---- views and swap indices ----
    int32_t GetActiveView() const { return m_iActiveView; }
    int32_t GetNumViews() const { return m_effectParam.m_nEffectViews; }
    // PFXVIEW_CURRENT as the active view; an index outside the views fails the check and gives -1.
    int32_t GetEffectViewIndex(int32_t iEffectViewIndex) const;
    HRESULT ResetSwapIndices();
    // The view's swap index to (index + 1) modulo 2. E_INVALIDARG for a view outside the views, E_FAIL
    // without swap indices.
    HRESULT ToggleSwapIndex(int32_t iEffectViewIndex);
    uint32_t GetSwapIndex(int32_t iEffectViewIndex) const;
    bool GetSkipSwapIndexToggle() const { return m_bSkipSwapIndexToggle; }
    void SetSkipSwapIndexToggle(bool bSkip) { m_bSkipSwapIndexToggle = bSkip; }
    bool GetVignetteEnable() const { return m_eVignetteMode != 0; }
    int32_t GetTonemapBlendMode() const { return m_eTonemapBlendMode; }

    // ---- colour matrices (EPFX_MATRIXTYPE); E_INVALIDARG for a type outside 0..3 or a null pointer ----
    HRESULT InitializeMatrix(int32_t eMatrixType); // PFXMTX_ALL: all four
    HRESULT GetColorMatrix(float* pOutMatrix) const;
    HRESULT MultiplyMatrix(int32_t eMatrixType, const MATRIXT44<float>* pMatrix);
    HRESULT MultiplyMatrixColorHue(int32_t eMatrixType, float fAngle, bool bYCbCr);
    HRESULT MultiplyMatrixColorSaturation(int32_t eMatrixType, float fSaturation);
    HRESULT MultiplyMatrixColorSaturationRGB(int32_t eMatrixType, float fSaturationR, float fSaturationG,
                                             float fSaturationB);
    HRESULT MultiplyMatrixColorBrightness(int32_t eMatrixType, float fBrightness);
    HRESULT MultiplyMatrixColorContrast(int32_t eMatrixType, float fContrast);
    HRESULT MultiplyMatrixColorContrastRGB(int32_t eMatrixType, float fContrastR, float fContrastG, float fContrastB);
    // The matrix of a type in 0..3 (null for any other) and whether the passes apply it.
    const MATRIXT44<float>* GetTransformMatrix(int32_t eMatrixType) const;
    bool GetTransformMatrixEnabled(int32_t eMatrixType) const;

    // ---- tone-map selection and the per-frame passes ----
    // Tone-map selection, lens update and per-frame states, then the tone-map output surface: the code of the
    // last step.
    HRESULT UpdateEffectStates();
    HRESULT UpdateTonemapMapping();
    HRESULT UpdateTonemapSurface();
    int32_t GetHdrTonemap() const { return m_eHdrTonemap; }
    bool GetSameMappingType() const { return m_bSameMappingType; }
    bool GetPremapWhenRemapHdr() const { return m_bPremapWhenRemapHdr; }
    float GetTonemapMaxMappingLuminance() const { return m_fTonemapMaxMappingLuminance; }
    int32_t GetToEffectSourceHdrFormat(bool bFast = false) const
    {
        return bFast ? m_eToEffectSourceHdrFormatFast : m_eToEffectSourceHdrFormat;
    }
    int32_t GetToEffectHdrOnTheFlyFormat(bool bFast = false) const
    {
        return bFast ? m_eToEffectHdrOnTheFlyFormatFast : m_eToEffectHdrOnTheFlyFormat;
    }
    int32_t GetToEffectHdrFormat(bool bFast = false) const
    {
        return bFast ? m_eToEffectHdrFormatFast : m_eToEffectHdrFormat;
    }
    int32_t GetToRenderSceneFormat() const { return m_eToRenderSceneFormat; }
    int32_t GetToEffectToRenderFormat() const { return m_eToEffectToRenderFormat; }
    int32_t GetToGlareSourceHdrFormat() const { return m_eToGlareSourceHdrFormat; }
    IGPUSurface* GetTonemapOutputSurface() const { return m_pGPUTonemapOutputSurface; }

    // Per-frame effect states and the camera motion blur.
    HRESULT UpdateFrameEffectStates();
    HRESULT GetCameraChange(bool* pbMovedBeyondThreshold, bool* pbMoved, bool* pbFrustumChanged,
                            bool* pbRotationChanged, bool* pbAnyChanged) const;
    bool GetMotionBlurCameraFalloffEnable() const;
    uint32_t AssignMotionBlurBufferIndices(uint32_t uiIndex);
    HRESULT ApplyEffects_InternalMotionBlurCamera();
    bool GetEnabledDepthOfFieldThisFrame() const { return m_bEnabledDepthOfFieldThisFrame; }
    bool GetEnabledInternalMotionBlurCamera() const { return m_bEnabledInternalMotionBlurCamera; }
    int32_t GetInternalMotionBlurCameraMode() const { return m_eInternalMotionBlurCameraMode; }
    int32_t GetMotionBlurCameraNumRecurrences() const { return m_iMotionBlurCameraNumRecurrences; }
    bool GetMotionBlurCameraBeforeDepthOfField() const { return m_bMotionBlurCameraBeforeDepthOfField; }
    bool GetEnabledAnyDepthBaseEffect() const { return m_bEnabledAnyDepthBaseEffect; }
    bool GetDepthToDepthOfFieldFactorAlpha() const { return m_bDepthToDepthOfFieldFactorAlpha; }
    bool GetDepthOfFieldBlurFactorStoredToAlpha() const { return m_bDepthOfFieldBlurFactorStoredToAlpha; }
    bool GetEnabledAnyEffectsToApplyHdr() const { return m_bEnabledAnyEffectsToApplyHdr; }
    bool GetRequireDepthTexture() const { return m_bRequireDepthTexture; }
    const VECTORT2<float>& RefMotionBlurCameraFalloffFactor() const { return m_vMotionBlurCameraFalloffFactor; }
    // The (scale, offset) that turns a stored blur factor into the falloff weight: 0 at the falloff's near
    // distance, 1 at its far distance, linear in projected depth.
    static VECTORT2<float> GetMotionBlurCameraFalloffFactor(const VECTORT4<float>& vDepthFactorScaleOffset,
                                                            float fBaseDistance, float fNear, float fFar,
                                                            float fFalloffNear, float fFalloffFar);

    // Depth-of-field blur-factor source.
    bool IsDepthOfFieldFactorSourceUserTexture() const;
    bool IsDepthOfFieldFactorSourceDepthTexture() const;
    CRenderTexture* ApplyEffects_ResizeChain(CRenderTexture* pSrc);
    HRESULT ApplyEffects_DepthOfFieldBlurFactor(int32_t eFormat, bool bResetSamplers, CRenderTexture* pSrcRGB,
                                                CRenderTexture* pDst, bool bDonotSetRenderTarget);
    HRESULT PrepareDepthOfFieldBlurFactor();

    // Tone-map parameters, the tone-map resample pass and the feedback pass.
    HRESULT GetTonemapPassParameters(int32_t* peHdrTonemap, float* pfMappingA, float* pfMappingB,
                                     float* pfGlareBlend, bool* pbBackEnd, float* pfBackEnd,
                                     const MATRIXT44<float>** ppmtxColor0,
                                     const MATRIXT44<float>** ppmtxColor1) const;
    bool GetEffectiveGlareEnable() const;
    CRenderTexture* GetFeedbackTonemapTexture(int32_t iEffectViewIndex) const;
    HRESULT ApplyEffects_TonemapResample(CRenderTexture* pGlareAndTonemapSource);
    HRESULT ApplyEffects_Feedback(CRenderTexture* pGlareAndTonemapSource);
    bool GetAlreadyTonemappedTemporaly() const { return m_bAlreadyTonemappedTemporaly; }
    // The feedback pass's weights of the previous and of the current frame: a negative weight is 1 - blend;
    // with a time constant above 0 both follow the frame time.
    static void GetFeedbackWeights(float fBlendFactor, float fWeight, float fTimeConstant, float fElapsedTime,
                                   float* pfBlend, float* pfWeight);

    // Auto exposure (view: an index, PFXVIEW_CURRENT or PFXVIEW_ALL).
    HRESULT SetAutoExposureParameters(int32_t iEffectViewIndex, float fKeyLuminance, float fMinExposure,
                                      float fMaxExposure, int32_t eDelayMode, float fDelay, float fDarkenSpeed,
                                      float fDarkenCorrection, float fDarkenMaxRate, float fBrightenSpeed,
                                      float fBrightenCorrection, float fBrightenMaxRate, float fNeutralRatio);
    HRESULT SetAutoExposureEnable(int32_t iEffectViewIndex, bool bEnable);
    HRESULT ResetAutoExposure(int32_t iEffectViewIndex, float fLuminance, float fExposure);
    bool GetAutoExposureEnable(int32_t iEffectViewIndex) const;
    float GetAutoExposureAdjusted(int32_t iEffectViewIndex) const;
    float GetAutoExposureScreenLuminance(int32_t iEffectViewIndex) const;
    const PFX_AUTOEXPOSUREPARAM* GetAutoExposureParam(int32_t iEffectViewIndex) const;
    HRESULT ApplyEffects_AutoExposure(CRenderTexture* pGlareAndTonemapSource);
    // One frame's adaptation of a record toward the exposure that maps the measured luminance to the key.
    static void StepAutoExposure(PFX_AUTOEXPOSUREPARAM& aeparam, float fPhysicalLuminance,
                                 float fTonemappedKeyLuminance, float fExposure, float fElapsedTime,
                                 float fReferenceTime);
    // The delay in frames of a delay mode and value, the history delay of a measurement cycle of that many
    // frames, and the adaptation factor of such a cycle.
    static int32_t GetAutoAdjustDelayFrames(int32_t eDelayMode, float fDelay, float fElapsedTime);
    static int32_t GetAutoAdjustHistoryDelay(int32_t nDelayFrames, int32_t nCycleFrames);
    static float GetAutoAdjustAdaptationFactor(float fElapsedTime, int32_t nCycleFrames);

    // Auto focus.
    HRESULT SetAutoFocusParameters(int32_t iEffectViewIndex, float fFocusPointX, float fFocusPointY,
                                   float fMinDistance, float fMaxDistance, int32_t eDelayMode, float fDelay,
                                   bool bSnapToTarget, float fSpeed, float fRateScale, float fImagePlaneExponent,
                                   float fFocalLengthExponent);
    HRESULT SetAutoFocusEnable(int32_t iEffectViewIndex, bool bEnable);
    HRESULT ResetAutoFocus(int32_t iEffectViewIndex, float fDistance);
    bool GetAutoFocusEnable(int32_t iEffectViewIndex) const;
    float GetAutoFocusDistanceAdjusted(int32_t iEffectViewIndex) const;
    const PFX_AUTOFOCUSPARAM* GetAutoFocusParam(int32_t iEffectViewIndex) const;
    HRESULT ApplyEffects_AutoFocus();
    // One frame's move of a record's focus toward the measured distance (F the focal length, D the aperture
    // diameter, the quantization bits of the depth-of-field stage and s the image-plane size).
    static void StepAutoFocus(PFX_AUTOFOCUSPARAM& af, float fMeasured, float fFocusDistance, float F, float D,
                              int nQuantizationBits, float s, float fNear, float fFar, float fElapsedTime,
                              float fReferenceTime);
    // The default focus distance of the near and far planes.
    static float GetAutoFocusDefaultDistance(float fNear, float fFar);
    // The per-view records, the measurement objects left null (null pointers on failure).
    HRESULT CreateAutoAdjustParams();
    void ReleaseAutoAdjustParams();

private:
    // Steps of PlanInitialization.
    HRESULT PlanSizes(POSTEFFECT_PLAN* pPlan);
    void PlanModeFlags(POSTEFFECT_PLAN* pPlan);
    void PlanFormats(POSTEFFECT_PLAN* pPlan);
    HRESULT PlanRenderBuffers(POSTEFFECT_PLAN* pPlan);
    HRESULT FitRenderBuffersToDevice(POSTEFFECT_PLAN* pPlan);
    void PlanWorkChains(POSTEFFECT_PLAN* pPlan);
    HRESULT PlanGlare(POSTEFFECT_PLAN* pPlan);
    HRESULT PlanDepthOfField(POSTEFFECT_PLAN* pPlan);
    HRESULT PlanMeasurementAndTonemap(POSTEFFECT_PLAN* pPlan);
    static bool IsValidMatrixType(int32_t eMatrixType);

    // scene bracket
    bool m_bInBeginEnd;
    bool m_bInPushDeviceState;
    bool m_bInBeginEndTemporaryFilter;
    int32_t m_iTemporaryFilterAuxiliaryIndex;
    bool m_bSkipSwapIndexToggle;
    bool m_bRenderSceneHeightReverse;
    // device and surfaces
    IDirect3DStateBlock9* m_pStateBlock;
    IGPUDevice* m_pGPUDevice;
    IGPUSurface* m_pGPURenderTargetDefault;
    IGPUSurface* m_pGPUDepthStencilDefault;
    GPUPIXELDESC* m_pGPUBackBufferDesc;
    GPUPIXELDESC* m_pGPUDepthStencilDesc;
    IGPUDevice* m_pGPUDeviceResetReserved;
    // availability
    bool m_bAvailableDepthOfField;
    bool m_bAvailableLensDistortion;
    bool m_bAvailableApertureAiryDisc;
    bool m_bAvailableMotionBlur;
    bool m_bAvailableMotionBlurInternalVelocityTexture;
    bool m_bAvailableGaussianBlur;
    bool m_bAvailableFeedback;
    bool m_bAvailableTonemapConvolutionFilter;
    // feedback and views
    bool m_bFeedbackBlending;
    uint32_t* m_puiSwapIndex;
    int32_t m_iActiveView;
    // modes and parameters
    uint32_t m_uiInitFlags;
    uint32_t m_uiMode;
    PFX_INITPARAM m_initParam;
    PFX_INITPARAM m_effectParam;
    // buffers and remap decisions
    bool m_bUtilizeDepthTexture;
    CRenderTexture** m_ppResizeWork;
    int32_t m_nResizeWorks;
    CRenderTexture* (*m_papReducedWork)[2];
    int32_t m_nReducedWorks;
    bool m_bAvailableToSetDepthOfFieldFactorTexture;
    bool m_bAvailableDepthBaseEffect;
    bool m_bRenderSceneAnotherTexture;
    bool m_bRemapHdr;
    bool m_bRemapHdrGlare;
    bool m_bRemapHdrViaBuffer;
    bool m_bRemapHdrAny;
    bool m_bRemapHdrOnTheFly;
    bool m_bRemapHdrEffects;
    bool m_bRemapHdrViaBufferWithDifferentMapping;
    bool m_bNeverUseHdrEffectBufferWhenRenderSceneAnotherTexture;
    bool m_bDepthOfFieldRenderToSelf;
    // buffer indices
    uint32_t m_uiBufferIndex_RenderScene;
    uint32_t m_uiBufferIndex_RenderSceneAuxiliary;
    uint32_t m_uiBufferIndex_RenderSceneHdr;
    uint32_t m_uiBufferIndex_EffectBufferAuxiliary;
    uint32_t m_uiBufferIndex_CurrentRenderScene;
    // multisample
    int32_t m_eMultisampleMode;
    int32_t m_eMultisampleBufferMode;
    // tone map, vignette and resample filter
    int32_t m_eVignetteMode;
    int32_t m_eTonemapBlendMode;
    int32_t m_eDefaultTonemapResampleFilter;
    // colour matrices
    MATRIXT44<float> m_amtxTransformMatrix[PFXMTX_NUM];
    bool m_abTransformMatrixEnabled[PFXMTX_NUM];

    // ---- tone-map selection and the per-frame passes ----
    // views of an operation: first and one past the last (nothing for a view outside)
    bool GetViewRange(int32_t iEffectViewIndex, int32_t* piFirst, int32_t* piEnd) const;
    // the depth at the view's focus point into its depth manager's analysis texture
    void SampleAutoFocusDepth(PFX_AUTOFOCUSPARAM& afparam);
    // the camera blur's measurement of this frame (step of UpdateFrameEffectStates)
    void MeasureMotionBlurCamera();
    // the final tone map's parameters drawn into a temporary texture, and border addressing of sampler 0
    HRESULT TonemapIntoTemporary(CRenderTexture* pDst, CRenderTexture* pSource);
    void SetBorderAddressing();
    // tone-map selection
    bool m_bSameMappingType = false;
    bool m_bPremapWhenRemapHdr = false;
    int32_t m_eHdrTonemap = -1;
    int32_t m_eToEffectSourceHdrFormat = 0;
    int32_t m_eToEffectHdrOnTheFlyFormat = 0;
    int32_t m_eToEffectHdrFormat = 0;
    int32_t m_eToRenderSceneFormat = 0;
    int32_t m_eToEffectToRenderFormat = 0;
    int32_t m_eToGlareSourceHdrFormat = 0;
    int32_t m_eToEffectSourceHdrFormatFast = 0;
    int32_t m_eToEffectHdrOnTheFlyFormatFast = 0;
    int32_t m_eToEffectHdrFormatFast = 0;
    float m_fTonemapMaxMappingLuminance = 64.0f;
    // per-frame states
    bool m_bEnabledDepthOfFieldThisFrame = false;
    bool m_bEnabledApertureAiryDiscThisFrame = false;
    bool m_bEnabledGaussianBlurThisFrame = false;
    bool m_bEnabledInternalLensDistortion = false;
    bool m_bEnabledInternalMotionBlurCamera = false;
    int32_t m_iMotionBlurCameraNumRecurrences = 0;
    bool m_bMotionBlurCameraBeforeDepthOfField = false;
    bool m_bEnabledAnyDepthBaseEffect = false;
    bool m_bDepthToDepthOfFieldFactorAlpha = false;
    bool m_bDepthOfFieldBlurFactorStoredToAlpha = false;
    bool m_bEnabledAnyEffectsToApplyHdr = false;
    bool m_bRequireDepthTexture = false;
    // camera motion blur
    VECTORT2<float> m_vMotionBlurCameraFalloffFactor = VECTORT2<float>(0.0f, 0.0f);
    uint32_t m_uiBufferIndex_MotionBlurCameraSource = 0;
    uint32_t m_uiBufferIndex_MotionBlurCameraWork = 0;
    uint32_t m_uiBufferIndex_MotionBlurCameraResult = 0;
    uint32_t m_uiBufferIndex_MotionBlurCameraVelocity = 0;
    // automatic exposure and focus
    PFX_AUTOEXPOSUREPARAM* m_pAutoExposureParam = nullptr;
    PFX_AUTOFOCUSPARAM* m_pAutoFocusParam = nullptr;
    float m_fAutoExposureReferenceTime = 1.0f;
    float m_fAutoFocusReferenceTime = 1.0f;
    // frame flags of the scene end
    bool m_bKeepSwapIndex = false;
    bool m_bAutoFocusDone = false;
    bool m_bAvailableDepthTextureBuffer = false;
    bool m_bDirectlyApplyEffectFromRenderScene = false;
    uint32_t m_uiBufferIndex_DepthOfFieldSource = 0;
};

} // namespace PPFX
