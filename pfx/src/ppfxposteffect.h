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
#include "gpu/gpurendertexturearray.h"
#include "gpu/gputextureluminance.h"

#include <ppfx/MatrixT44.h>
#include <ppfx/PfxInitParam.h>
#include <ppfx/PfxPostEffectTypes.h>

#include <initializer_list>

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
inline int32_t PFXTM_GetTonemapLdr(int32_t eTonemap)
{
    return eTonemap & 0xFFFF;
}
inline int32_t PFXTM_GetRemapHdr(int32_t eTonemap)
{
    return eTonemap & ~0xFFFF;
}
inline int32_t PFXTONEMAPLDR_GetMappingType(int32_t eTonemapLdr)
{
    return eTonemapLdr;
}
inline int32_t PFXREMAPHDR_GetMappingType(int32_t eRemapHdr)
{
    return eRemapHdr >> 16;
}
inline int32_t PFXTM_GetTonemappingType(int32_t eTonemap)
{
    return PFXTONEMAPLDR_GetMappingType(PFXTM_GetTonemapLdr(eTonemap));
}
inline int32_t PFXTM_GetRemappingType(int32_t eTonemap)
{
    return PFXREMAPHDR_GetMappingType(PFXTM_GetRemapHdr(eTonemap));
}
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

// Drops the reference a pointer holds and clears the pointer.
template <typename T>
inline void ReleaseReference(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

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
// The render textures' down-sample filter flags of a public filter: 0 and 1 as they are, -1 stays -1; any
// other fails the check and gives 0.
SOLLUNE_API int32_t GetEffectDownSampleFilterFlagsFromDownSampleFilter(int32_t eFilter);
// The depth-of-field stage's aperture type of a public one (0..3); outside fails the check and gives -1.
SOLLUNE_API int32_t PFXAPP_GetApertureParamType(int32_t eType);
// The glare library index of a shape (0..13 as they are, -1 stays -1); any other fails the check and gives -1.
SOLLUNE_API int32_t PFXGS_GetGlareLibraryIndex(int32_t eShape);
// The device blend mode of a public blend mode of the final tone map (EPFX_BLENDMODE): 0 -> 0, 769 -> 1,
// 1 -> 2, 1281 -> 3, 2049 -> 4; any other value is reported and gives -1.
SOLLUNE_API int32_t GPUUtil_GetBlendMode(int32_t eType);
// The glare stage's bright-pass type of a public bright pass (0 -> 1, 1 -> 3); outside 0..1 reported, -1.
SOLLUNE_API int32_t GPUUtil_GetGlareBrightPassType(int32_t eType);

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

    // ---- end of the post-effect scene and the temporary filters ----
    // Runs the effect chain on the scene drawn since BeginPostEffectScene and writes the final image into the
    // tone-map output; flags PFXENDSCENE_*, a positive auxiliary count averages that many auxiliary buffers
    // into the render scene first. E_FAIL outside a scene; else the code of the last failed step.
    HRESULT EndPostEffectScene(uint32_t uiFlags, int32_t iAuxiliaryCount);
    HRESULT ApplyApertureFilter(float fSize, int32_t eSizeParam, uint32_t uiFlags, float fClearDepth,
                                uint32_t uiClearStencil, bool bClearDepthStencil);
    HRESULT ApplyApertureFilter(float fLevel, uint32_t uiFlags, float fClearDepth, uint32_t uiClearStencil,
                                bool bClearDepthStencil);
    HRESULT ApplyApertureFilterByCircleOfConfusion(float fRatio, bool bRoundUp, uint32_t uiFlags, float fClearDepth,
                                                   uint32_t uiClearStencil, bool bClearDepthStencil);
    HRESULT ApplyDepthOfFieldFilter(int32_t iNearLevelLimit, int32_t iFarLevelLimit, uint32_t uiFlags,
                                    float fClearDepth, uint32_t uiClearStencil, bool bClearDepthStencil);
    HRESULT BeginTemporaryFilter(uint32_t uiFlags);
    HRESULT EndTemporaryFilter(CRenderTexture* pFilterResult, float fClearDepth, uint32_t uiClearStencil,
                               bool bClearDepthStencil, bool bDisableDepthOfField);
    int32_t GetCurrentAuxiliaryRenderSceneIndex() const;
    HRESULT CopyToCurrentRenderScene(CRenderTexture* pSource, int32_t eRemap);
    // The per-stage buffers the last scene end chose.
    uint32_t GetBufferIndex_DepthOfFieldSource() const { return m_uiBufferIndex_DepthOfFieldSource; }
    uint32_t GetBufferIndex_DepthOfFieldResult() const { return m_uiBufferIndex_DepthOfFieldResult; }
    uint32_t GetBufferIndex_AiryDiscSource() const { return m_uiBufferIndex_AiryDiscSource; }
    uint32_t GetBufferIndex_AiryDiscWork() const { return m_uiBufferIndex_AiryDiscWork; }
    uint32_t GetBufferIndex_AiryDiscResult() const { return m_uiBufferIndex_AiryDiscResult; }
    uint32_t GetBufferIndex_GaussianBlurSource() const { return m_uiBufferIndex_GaussianBlurSource; }
    uint32_t GetBufferIndex_GaussianBlurWork() const { return m_uiBufferIndex_GaussianBlurWork; }
    uint32_t GetBufferIndex_GaussianBlurResult() const { return m_uiBufferIndex_GaussianBlurResult; }
    uint32_t GetBufferIndex_LensDistortionSource() const { return m_uiBufferIndex_LensDistortionSource; }
    uint32_t GetBufferIndex_LensDistortionResult() const { return m_uiBufferIndex_LensDistortionResult; }
    uint32_t GetBufferIndex_GlareSource() const { return m_uiBufferIndex_GlareSource; }
    uint32_t GetBufferIndex_TonemapSource() const { return m_uiBufferIndex_TonemapSource; }
    bool GetDirectlyApplyEffectFromRenderScene() const { return m_bDirectlyApplyEffectFromRenderScene; }
    // The buffer plan of the stages that run this frame, from the first buffer the chain reads.
    void AssignEffectBufferPlan(uint32_t uiFirst);
    // The vignette intensity the final tone map uses (a negative setting: the tone map's default).
    float GetEffectiveVignetteIntensity() const;

private:
    // The glare and the final tone map of the scene end; the code of the final tone map.
    HRESULT EndPostEffectScene_GlareAndTonemap(bool bGlare, float fFrameTime, float fDiaphragmRotation);

public:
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

    // ---- life cycle ----
    // Builds the whole pipeline on the device of the record: buffers, stages, measurements, feedback and
    // the default effect state. E_FAIL inside a scene; E_INVALIDARG for refused arguments; E_ABORT when no
    // device wrapper could be made; else the failing step's code, with everything torn down.
    HRESULT Initialize(const PFX_DEVICEPARAM* pDeviceParam, int iGlareQuality, int iDepthOfFieldQuality,
                       uint32_t uiInitFlags, const PFX_INITPARAM* pInitParam);
    // Releases everything the initialisation made; keeps the device wrapper reserved when the given one is
    // the pipeline's own. E_FAIL inside a scene.
    HRESULT Uninitialize(IGPUDevice* pNextResetDevice);
    HRESULT OnLostDevice() { return Uninitialize(m_pGPUDevice); }
    bool IsDeviceResetReserved() const { return m_pGPUDeviceResetReserved != nullptr; }
    bool IsResettable(IGPUDevice* pGPUDevice) const;
    // E_FAIL inside a scene; E_INVALIDARG for a view outside the views.
    HRESULT SetActiveView(int32_t iEffectViewIndex);
    // Binds the render-scene buffer (or auxiliary buffer k) and clears it as asked. E_INVALIDARG for an
    // auxiliary index beyond the buffers; the binding's code when it fails.
    HRESULT BeginPostEffectScene(uint32_t uiClearFlags, const float* pfClearColor, float fClearDepth,
                                 uint32_t uiClearStencil, int32_t iAuxiliaryRenderBufferIndex);
    bool GetInBeginEnd() const { return m_bInBeginEnd; }
    void SetInBeginEnd(bool bIn) { m_bInBeginEnd = bIn; }
    bool GetInBeginEndTemporaryFilter() const { return m_bInBeginEndTemporaryFilter; }
    void SetInBeginEndTemporaryFilter(bool bIn) { m_bInBeginEndTemporaryFilter = bIn; }
    bool GetOnlyDepthOfFieldEnable() const { return m_bInApplyDepthOfFieldFilter; }
    void SetOnlyDepthOfFieldEnable(bool bOnly) { m_bInApplyDepthOfFieldFilter = bOnly; }
    HRESULT PrepareDeviceForScene();
    HRESULT ResolveAllCurrentRenderTextures();
    uint32_t GetClearFlags() const { return m_uiClearFlags; }
    float GetClearDepth() const { return m_fClearDepth; }
    uint32_t GetClearStencil() const { return m_uiClearStencil; }

    // ---- what the initialisation made ----
    CRenderTextureArray* GetRenderBuffer() const { return m_pRenderBuffer; }
    CRenderGlare* GetRenderGlare() const { return m_pRenderGlare; }
    CDepthOfField* GetDepthOfField() const { return m_pDepthOfField; }
    IGPUSurface* GetRenderTargetDefault() const { return m_pGPURenderTargetDefault; }
    IGPUSurface* GetDepthStencilDefault() const { return m_pGPUDepthStencilDefault; }
    uint32_t GetBufferIndex_CurrentRenderScene() const { return m_uiBufferIndex_CurrentRenderScene; }
    CRenderTexture* GetRenderSceneTexture() const;
    CRenderTexture* GetRenderSceneHdrTexture() const;
    CRenderTexture* GetCurrentRenderSceneTexture() const;
    IGPUTexture* GetRenderSceneDepthTexture() const;
    CRenderTexture* GetResizeWork(int32_t i) const;
    CRenderTexture* GetReducedWork(int32_t i, int32_t iPair) const;
    CRenderTexture* GetFeedbackTonemapTexturePooled() const { return m_pFeedbackTonemapTexture; }
    CRenderTexture* GetTonemapConvolutionTexture() const { return m_pTonemapConvolutionTexture; }
    bool GetAvailableFeedback() const { return m_bAvailableFeedback; }
    bool GetFeedbackBlending() const { return m_bFeedbackBlending; }
    // Null without feedback buffers or for a view outside the views.
    CRenderTextureArray* GetFeedbackBuffer(int32_t iEffectViewIndex) const;
    int32_t GetFeedbackTextureIndex(int32_t iEffectViewIndex, int32_t iOffset) const;
    CRenderTexture* GetFeedbackTexture(int32_t iEffectViewIndex, int32_t iOffset) const;
    bool GetDynamicRangeModeEnable(uint32_t uiModeBits) const { return (m_uiMode & uiModeBits & 0xFu) != 0; }
    bool GetGlarePrecisionModeEnable(uint32_t uiModeBits) const { return (m_uiMode & uiModeBits & 0xF0u) != 0; }
    bool IsSupported_DepthTexture() const;
    bool IsDepthStencilRetained() const;

    // ---- scene camera and lens ----
    HRESULT SetRenderSceneParameters(float fNear, float fFar, float fFovY, float fElapsedTime, float fLuminanceScale);
    HRESULT SetRenderScenePerspective(float fNear, float fFar, float fFovY);
    HRESULT SetRenderSceneElapsedTime(float fElapsedTime);
    HRESULT SetRenderSceneLuminanceScale(float fSceneLuminanceScale);
    float GetRenderSceneLuminanceScale() const { return m_fSceneLuminanceScale; }
    HRESULT SetRenderSceneReferencePerspective(float fNear, float fFar, float fFovY);
    float GetRenderSceneFieldOfView() const { return m_fFieldOfView; }
    float GetRenderSceneNear() const { return m_fNear; }
    float GetRenderSceneFar() const { return m_fFar; }
    float GetRenderSceneTanHalfFieldOfView() const { return m_fTanHalfFieldOfView; }
    float GetReferenceNear() const { return m_fReferenceNear; }
    float GetReferenceFar() const { return m_fReferenceFar; }
    float GetReferenceFieldOfView() const { return m_fReferenceFieldOfView; }
    float GetReferenceTanHalfFieldOfView() const { return m_fReferenceTanHalfFieldOfView; }
    float GetRenderSceneElapsedTime() const { return m_fElapsedTime; }
    HRESULT GetRenderSceneFrustum(float* pfLeft, float* pfRight, float* pfBottom, float* pfTop, bool bScene) const;
    MATRIXT44<float> GetRenderSceneProjectionMatrix(bool bScene, bool bLeftHanded, bool bGLDepthRange) const;
    HRESULT SetRenderSceneViewportScale(float fScaleX, float fScaleY, float fOffsetX, float fOffsetY, bool bClear);
    HRESULT SetRenderSceneViewport(int32_t iWidth, int32_t iHeight, int32_t iOffsetX, int32_t iOffsetY, bool bClear);
    HRESULT SetRenderSceneHeightReverse_Gcm(bool bReverse);
    bool GetRenderSceneHeightReverse() const { return m_bRenderSceneHeightReverse; }
    float GetAspectRatio() const { return m_effectParam.m_fAspectRatio; }
    HRESULT SetDepthOfFieldParameters(float fFocusDistance, float fApertureParam, int32_t eApertureParamType,
                                      float fAdaptiveExponent, float fAdaptiveBaseAngle, float fImagePlaneSize);
    HRESULT SetDepthOfFieldApertureParameters(float fApertureParam, int32_t eApertureParamType, float fAdaptiveExponent,
                                              float fAdaptiveBaseAngle);
    HRESULT SetDepthOfFieldByFnumber(float fFocusDistance, float fFnumber, float fImagePlaneSize);
    HRESULT SetDepthOfFieldByDiameter(float fFocusDistance, float fDiameter, float fImagePlaneSize);
    HRESULT SetDepthOfFieldEnable(bool bEnable);
    bool GetDepthOfFieldEnable() const { return m_bDepthOfField; }
    float GetFocusDistance();
    float GetFocalLength();
    float GetApertureFnumber();
    float GetApertureDiameter();
    float GetFrontDepthOfField();
    float GetFarFocusDistance();
    float GetEffectiveFnumber();
    float GetImagePlaneSize() const { return m_fImagePlaneSize; }
    float GetApertureParam() const { return m_fApertureParam; }
    int32_t GetApertureParamType() const { return m_eApertureParamType; }
    float GetDepthFactorBaseDistance();
    HRESULT GetDepthFactorScaleOffset(float* pvOutDepthFactorScaleOffset);
    VECTORT4<float> GetDepthFactorScaleOffset();
    HRESULT GetDepthOfFieldFactorScaleOffset(float* pvOutDepthOfFieldFactorScaleOffset);
    VECTORT4<float> GetDepthOfFieldFactorScaleOffset();
    HRESULT GetDepthConversionFactor(float* pvOutDepthConversionFactor, int32_t eSrcDepthFactorFormat,
                                     int32_t eDstDepthFactorFormat);
    VECTORT4<float> GetDepthConversionFactor(int32_t eSrcDepthFactorFormat, int32_t eDstDepthFactorFormat);
    HRESULT SetDepthFactorSource(int32_t eDofFactorSource, IGPUTexture* pDepthFactorTexture, int32_t eDofFactorFormat);
    int32_t GetDepthFactorSource() const { return m_eDepthFactorSource; }
    int32_t GetDepthFactorFormat() const { return m_eDepthFactorFormat; }
    IGPUTexture* GetDepthFactorTexture() const { return m_pDepthFactorTexture; }
    bool GetLensParametersDirty() const { return m_bLensParametersDirty; }
    bool GetEnabledDepthOfFieldParameters() const { return m_bEnabledDepthOfFieldParameters; }
    // Lens update: the lens to the depth-of-field stage, its quantization, and the depth factor.
    HRESULT UpdateLensParameters();
    HRESULT UpdateDepthOfFieldQuantization();
    float GetAiryDiscRadiusRatio() const { return m_fAiryDiscRadiusRatio; }
    int32_t GetVignetteMode() const { return m_eVignetteMode; }
    HRESULT SetCameraMatrices(const MATRIXT44<float>* pmtxCamera0, const MATRIXT44<float>* pmtxCamera1);
    const MATRIXT44<float>& RefCameraMatrix0() const { return m_mtxCamera0; }
    const MATRIXT44<float>& RefCameraMatrix1() const { return m_mtxCamera1; }

    // ---- glare, vignette, tone map and multisampling ----
    HRESULT SetGlareParameters(float fLuminanceScale, float fThreshold, int32_t eBrightPass, float fRemapFactor);
    HRESULT SetGlareShape(int32_t eGlareShape);
    float GetGlareLuminanceScale() const { return m_fGlareLuminanceScale; }
    float GetGlareThreshold() const { return m_fGlareThreshold; }
    int32_t GetGlareBrightPass() const { return m_eGlareBrightPass; }
    float GetGlareRemapFactor() const { return m_fGlareRemapFactor; }
    int32_t GetGlareShape() const { return m_eGlareShape; }
    PFX_GLARESHAPEDEF* GetGlareShapeDefinition(PFX_GLARESHAPEDEF* pDef, int32_t eGlareShape) const;
    HRESULT SetVignetteParameters(float fIntensity, float fFovDependence);
    float GetVignetteIntensity() const { return m_fVignetteIntensity; }
    float GetVignetteFovDependence() const { return m_fVignetteFovDependence; }
    HRESULT SetTonemapExposure(float fExposure);
    float GetTonemapExposure() const { return m_fTonemapExposure; }
    float GetEffectiveTonemapExposure() const { return m_fTonemapExposure / m_fSceneLuminanceScale; }
    HRESULT SetTonemapFunction(int32_t eTonemap, float fMappingFactor);
    int32_t GetTonemapFunction() const { return m_eTonemap; }
    float GetTonemapMappingFactorA() const { return m_fTonemapMappingFactorA; }
    float GetTonemapMappingFactorB() const { return m_fTonemapMappingFactorB; }
    HRESULT SetTonemapBackEnd(float fBackEnd0, float fBackEnd1);
    float GetTonemapBackEnd0() const { return m_fTonemapBackEnd0; }
    float GetTonemapBackEnd1() const { return m_fTonemapBackEnd1; }
    HRESULT SetTonemapParameters(float fExposure, float fBackEnd0, int32_t eTonemap, float fMappingFactor,
                                 float fBackEnd1);
    HRESULT SetTonemapColor(float r, float g, float b, float a);
    const VECTORT4<float>& RefTonemapColor() const { return m_vTonemapColor; }
    HRESULT SetSceneColorMatrix(float m00, float m10, float m20, float m01, float m11, float m21, float m02, float m12,
                                float m22);
    const MATRIXT44<float>& RefSceneColorMatrix() const { return m_mtxSceneColor; }
    HRESULT SetTonemapResampleFilter(int32_t eFilter, float fParam);
    bool IsTonemapResampleFilterAvailable(int32_t eFilter) const;
    int32_t GetTonemapResampleFilter() const;
    float GetTonemapResampleFilterParam() const { return m_fTonemapResampleFilterParam; }
    static bool GetTonemapResampleFilterPassEnable(int32_t eFilter) { return eFilter >= 1; }
    bool GetEffectiveTonemapResampleFilterPassEnable() const
    {
        return GetTonemapResampleFilterPassEnable(GetTonemapResampleFilter());
    }
    CRenderTexture* GetTemporalyTonemapResultTexture() const;
    HRESULT SetMultisampleMode(int32_t eMultisampleMode);
    int32_t GetMultisampleMode() const { return m_eMultisampleMode; }
    HRESULT ResetTonemapOutput();
    HRESULT SetBloomLevelScale(float f);
    HRESULT SetBloomScale(float f);
    HRESULT SetGlareMaxMappingLuminance(float f);
    HRESULT SetGlareMappingFactor(float f);
    float GetBloomLevelScale() const { return m_fBloomLevelScale; }
    float GetBloomScale() const { return m_fBloomScale; }
    float GetGlareMaxMappingLuminance() const { return m_fGlareMaxMappingLuminance; }
    float GetGlareMappingFactor() const { return m_fGlareMappingFactor; }
    HRESULT SetTonemapBlendMode(int32_t eBlendMode);

    // ---- feature switches and remaining parameters ----
    HRESULT SetLensDistortionEnable(bool bEnable);
    HRESULT SetApertureAiryDiscEnable(bool bEnable);
    HRESULT SetGaussianBlurEnable(bool bEnable);
    HRESULT SetMotionBlurEnable(bool bEnable);
    HRESULT SetFeedbackEnable(bool bEnable);
    bool GetLensDistortionEnable() const { return m_bLensDistortion; }
    bool GetApertureAiryDiscEnable() const { return m_bApertureAiryDisc; }
    bool GetGaussianBlurEnable() const { return m_bGaussianBlur; }
    bool GetMotionBlurEnable() const { return m_bMotionBlur; }
    bool GetFeedbackEnable() const { return m_bFeedback; }
    bool GetEffectiveFeedbackEnable() const { return GetFeedbackEnable(); }
    HRESULT SetLensDistortionFixedFieldOfView(float fAmount, float fAngle);
    HRESULT SetLensDistortionSceneFieldOfView(float fAmount);
    HRESULT SetLensDistortionSceneFieldOfViewAngles(float fAmount, float fAngle0, float fAngle1, float fAngle2,
                                                    float fAngle3);
    HRESULT SetLensDistortionFit(int32_t eFovBase, float fFovScale);
    HRESULT SetLensDistortionExtra(float fExtra0, float fExtra1);
    HRESULT SetLensDistortionParameters(int32_t eMode, float fAmount, float fFixedAngle, float fAngle0, float fAngle1,
                                        float fAngle2, float fAngle3, int32_t eFovBase, float fFovScale, float fExtra0,
                                        float fExtra1);
    float GetLensDistortionAmount() const { return m_fLensDistortionAmount; }
    int32_t GetLensDistortionFovMode() const { return m_eLensDistortionFovMode; }
    int32_t GetLensDistortionFovBase() const { return m_eLensDistortionFovBase; }
    float GetLensDistortionFovScale() const { return m_fLensDistortionFovScale; }
    float GetLensDistortionExtra0() const { return m_fLensDistortionExtra0; }
    float GetLensDistortionExtra1() const { return m_fLensDistortionExtra1; }
    const float* GetLensDistortionAngles() const { return m_afLensDistortionAngle; }
    HRESULT GetLensDistortionFieldOfView(float* pfAngle, float* pfAngle2) const;
    HRESULT DistortRenderScenePoint(VECTORT2<float>* pvOut, bool bDirection, const VECTORT2<float>* pvIn,
                                    bool bForce) const;
    HRESULT SetApertureAiryDiscParameters(float fWavelength, bool bRed, bool bWithoutDepthOfField);
    float GetApertureAiryDiscWavelength() const { return m_fApertureAiryDiscWavelength; }
    bool IsApertureAiryDiscActive() const;
    HRESULT SetGaussianBlurParameters(const VECTORT4<float>* pvRadius, float fFalloff);
    const VECTORT4<float>& RefGaussianBlurRadius() const { return m_vGaussianBlurRadius; }
    float GetGaussianBlurFalloff() const { return m_fGaussianBlurFalloff; }
    bool IsGaussianBlurActive() const;
    HRESULT SetMotionBlurMode(int32_t eMode);
    int32_t GetMotionBlurMode() const { return m_eMotionBlurMode; }
    HRESULT SetMotionBlurParameters(float fParam0, float fParam1, int32_t iBaseSamples, int32_t iRecurrences,
                                    float fParam4);
    float GetMotionBlurParam0() const { return m_fMotionBlurParam0; }
    float GetMotionBlurParam1() const { return m_fMotionBlurParam1; }
    int32_t GetMotionBlurBaseSamples() const { return m_iMotionBlurBaseSamples; }
    int32_t GetMotionBlurRecurrences() const { return m_iMotionBlurRecurrences; }
    float GetMotionBlurParam4() const { return m_fMotionBlurParam4; }
    HRESULT SetMotionBlurCameraRange(float fThreshold, float fMoveThreshold);
    HRESULT SetMotionBlurCameraFalloff(float fNear, float fFar);
    HRESULT SetMotionBlurCameraValue(float fValue);
    float GetMotionBlurCameraThreshold() const { return m_fMotionBlurCameraThreshold; }
    float GetMotionBlurCameraMoveThreshold() const { return m_fMotionBlurCameraMoveThreshold; }
    float GetMotionBlurCameraFalloffNear() const { return m_fMotionBlurCameraFalloffNear; }
    float GetMotionBlurCameraFalloffFar() const { return m_fMotionBlurCameraFalloffFar; }
    float GetMotionBlurCameraValue() const { return m_fMotionBlurCameraValue; }
    HRESULT SetMotionBlurVelocitySource(int32_t eMode, IGPUTexture* pVelocityTexture, int32_t iValue,
                                        const float* pfScale, bool bFlag);
    HRESULT SetMotionBlurVelocityScale(float fScaleX, float fScaleY);
    int32_t GetMotionBlurVelocitySource() const { return m_eMotionBlurVelocitySource; }
    IGPUTexture* GetMotionBlurVelocityTexture() const { return m_pMotionBlurVelocityTexture; }
    int32_t GetMotionBlurVelocityValue() const { return m_iMotionBlurVelocityValue; }
    bool GetMotionBlurVelocityFlag() const { return m_bMotionBlurVelocityFlag; }
    const float* GetMotionBlurVelocityScale() const { return m_afMotionBlurVelocityScale; }
    int32_t GetMotionBlurCameraRecurrences() const;
    HRESULT SetFeedbackParameters(float fBlendFactor, float fWeight, float fTimeConstant);
    HRESULT SetFeedbackAspectRatio(float fAspectRatio);
    float GetFeedbackBlendFactor() const { return m_fFeedbackBlendFactor; }
    float GetFeedbackWeight() const { return m_fFeedbackWeight; }
    float GetFeedbackTimeConstant() const { return m_fFeedbackTimeConstant; }
    float GetFeedbackAspectRatio() const
    {
        return m_fFeedbackAspectRatio > 0.0f ? m_fFeedbackAspectRatio : GetAspectRatio();
    }
    HRESULT SetDiaphragmRotate(float fScale, float fOffset, int32_t eMode);
    float GetDiaphragmRotation() const;
    HRESULT SetApertureRemapFactor(float f);
    float GetApertureRemapFactor() const { return m_fApertureRemapFactor; }
    HRESULT SetGlareVignetteDefaultFactor(float f);
    HRESULT SetDownsampleFilter(int32_t eFilter);
    HRESULT SetThresholdSpace(int32_t eThresholdSpace);
    HRESULT SetDownsampleSpace(int32_t eDownsampleSpace);
    bool GetGlareThresholdHdr() const { return m_bGlareThresholdHdr; }
    bool GetDownsampleHdr() const { return m_bDownsampleHdr; }
    HRESULT SetReverseDepth(bool bReverse, bool bSetDepthRange);
    bool GetReverseDepth() const { return m_bReverseDepth; }
    HRESULT SetTonemapViewportScale(float fWidth, float fHeight, float fX, float fY);
    bool GetTonemapViewportRelative() const { return m_bTonemapViewportRelative; }
    const VECTORT4<float>& RefTonemapViewportScale() const { return m_vTonemapViewportScale; }
    HRESULT SetApertureFilterLevelLimits(int32_t iNear, int32_t iFar);
    HRESULT SetApertureFilterLevelVisualize(bool bVisualize);
    uint32_t GetNextEffectBufferIndex(uint32_t uiCurrentIndex) const;
    int32_t GetDepthOfFieldEdgeQuality() const;
    bool GetDepthOfFieldEdgeQualityAvailability(int32_t eEdgeQuality) const;
    HRESULT SetRemapHdrPreciseDecode(bool b);
    bool GetRemapHdrPreciseDecode() const { return m_bRemapHdrPreciseDecode; }
    HRESULT SetKeepDepthStencilTexture(bool b);
    bool GetKeepDepthStencilTexture() const { return m_bKeepDepthStencilTexture; }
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
    HRESULT GetTonemapPassParameters(int32_t* peHdrTonemap, float* pfMappingA, float* pfMappingB, float* pfGlareBlend,
                                     bool* pbBackEnd, float* pfBackEnd, const MATRIXT44<float>** ppmtxColor0,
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
    HRESULT SetAutoFocusParameters(int32_t iEffectViewIndex, float fFocusPointX, float fFocusPointY, float fMinDistance,
                                   float fMaxDistance, int32_t eDelayMode, float fDelay, bool bSnapToTarget,
                                   float fSpeed, float fRateScale, float fImagePlaneExponent,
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

    // Steps of the initialisation and of the release.
    void ResetParameterMembers();
    HRESULT CreateObjects(const POSTEFFECT_PLAN& plan);
    HRESULT CreateFromPlan(const POSTEFFECT_PLAN& plan);
    HRESULT InitializeDeviceResources();
    void ApplyDefaultEffectState();
    HRESULT ClearAllTextures();
    void ReleaseObjects();
    HRESULT FailInitialize(HRESULT hr);
    // A structural call inside a scene: the error line and E_FAIL.
    HRESULT RefuseInBeginEnd(const char* pszOperation) const;
    // False, with a report naming the operation, when one of the values is NaN or infinite.
    static bool AreFinite(const char* pszOperation, std::initializer_list<float> values);
    void SetPerspective(float fNear, float fFar, float fTanHalf, float* pfNear, float* pfFar, float* pfFov,
                        float* pfTanHalf, float* pfOffsetX, float* pfOffsetY);
    HRESULT SetFeatureEnable(bool* pbFeature, bool bAvailable, bool bEnable, const char* pszWarning);
    void UpdateLensParametersIfDirty()
    {
        if (m_bLensParametersDirty) UpdateLensParameters();
    }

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

    // ---- life cycle: what the initialisation made, and the scene start ----
    IGPUSurface* m_pGPUTonemapTarget;
    IGPUTexture* m_pGPUTonemapTexture;
    CRenderTexture* m_pTonemapRenderTexture;
    IGPUSurface* m_pGPUTonemapOutputSurface;
    CRenderTextureArray* m_pRenderBuffer;
    CRenderGlare* m_pRenderGlare;
    CDepthOfField* m_pDepthOfField;
    CRenderTextureArray** m_ppFeedbackBuffer;
    CRenderTexture* m_pFeedbackTonemapTexture;
    CRenderTexture* m_pTonemapConvolutionTexture;
    bool m_bHoldsTextureUtil;
    uint32_t m_uiClearFlags;
    float m_fClearDepth;
    uint32_t m_uiClearStencil;
    bool m_bAlreadyTonemappedTemporaly;

    // ---- parameters ----
    bool m_bTonemapViewportRelative;
    VECTORT4<float> m_vTonemapViewportScale;
    float m_fNear;
    float m_fFar;
    float m_fFieldOfView;
    float m_fTanHalfFieldOfView;
    float m_fPerspectiveOffsetX;
    float m_fPerspectiveOffsetY;
    float m_fReferenceNear;
    float m_fReferenceFar;
    float m_fReferenceFieldOfView;
    float m_fReferenceTanHalfFieldOfView;
    float m_fReferenceOffsetX;
    float m_fReferenceOffsetY;
    MATRIXT44<float> m_mtxCamera0;
    MATRIXT44<float> m_mtxCamera1;
    float m_fElapsedTime;
    float m_fSceneLuminanceScale;
    float m_fGlareThreshold;
    float m_fGlareLuminanceScale;
    bool m_bGlareThresholdHdr;
    bool m_bDownsampleHdr;
    bool m_bLensParametersDirty;
    float m_fFocusDistance;
    float m_fImagePlaneSize;
    int32_t m_eApertureParamType;
    float m_fApertureParam;
    float m_fAdaptiveApertureExponent;
    float m_fAdaptiveApertureBaseAngle;
    float m_fApertureRemapFactor;
    bool m_bInApplyDepthOfFieldFilter;
    float m_fLensObstructionDiameter;
    float m_fLensObstructionDistance;
    float m_fTonemapExposure;
    float m_fTonemapBackEnd0;
    int32_t m_eTonemap;
    float m_fTonemapMappingFactorA;
    float m_fTonemapMappingFactorB;
    VECTORT4<float> m_vTonemapColor;
    float m_fVignetteIntensity;
    float m_fVignetteFovDependence;
    float m_fTonemapBackEnd1;
    MATRIXT44<float> m_mtxSceneColor;
    bool m_bDepthOfField;
    bool m_bFeedback;
    float m_fFeedbackBlendFactor;
    float m_fFeedbackWeight;
    float m_fFeedbackTimeConstant;
    float m_fFeedbackAspectRatio;
    bool m_bLensDistortion;
    float m_fLensDistortionAmount;
    int32_t m_eLensDistortionFovBase;
    float m_fLensDistortionFovScale;
    float m_fLensDistortionExtra0;
    float m_fLensDistortionExtra1;
    int32_t m_eLensDistortionFovMode;
    float m_fLensDistortionFixedFov;
    float m_afLensDistortionAngle[4];
    bool m_bApertureAiryDisc;
    float m_fApertureAiryDiscWavelength;
    bool m_bApertureAiryDiscRed;
    bool m_bApertureAiryDiscWithoutDepthOfField;
    bool m_bGaussianBlur;
    VECTORT4<float> m_vGaussianBlurRadius;
    float m_fGaussianBlurFalloff;
    bool m_bMotionBlur;
    int32_t m_eMotionBlurMode;
    float m_fMotionBlurParam0;
    float m_fMotionBlurParam1;
    int32_t m_iMotionBlurBaseSamples;
    int32_t m_iMotionBlurRecurrences;
    float m_fMotionBlurParam4;
    float m_fMotionBlurCameraThreshold;
    float m_fMotionBlurCameraMoveThreshold;
    float m_fMotionBlurCameraFalloffNear;
    float m_fMotionBlurCameraFalloffFar;
    float m_afMotionBlurVelocityScale[2];
    float m_fMotionBlurCameraValue;
    int32_t m_eMotionBlurVelocitySource;
    IGPUTexture* m_pMotionBlurVelocityTexture;
    int32_t m_iMotionBlurVelocityValue;
    bool m_bMotionBlurVelocityFlag;
    int32_t m_eTonemapResampleFilter;
    float m_fTonemapResampleFilterParam;
    int32_t m_eGlareBrightPass;
    float m_fGlareRemapFactor;
    int32_t m_eGlareShape;
    PFX_GLARESHAPEDEF m_glareShapeDefUser;
    int32_t m_eDiaphragmRotate;
    float m_fDiaphragmRotateScale;
    float m_fDiaphragmRotateOffset;
    bool m_bReverseDepth;
    float m_fGlareMaxMappingLuminance;
    float m_fGlareMappingFactor;
    float m_fBloomLevelScale;
    float m_fBloomScale;
    bool m_bKeepDepthStencilTexture;
    bool m_bRemapHdrPreciseDecode;
    bool m_bEnabledDepthOfFieldParameters;
    VECTORT4<float> m_vDepthFactorScaleOffset;
    float m_fDepthFactorBaseDistance;
    float m_fAiryDiscRadiusRatio;
    int32_t m_eInternalMotionBlurCameraMode;
    IGPUTexture* m_pDepthFactorTexture;
    int32_t m_eDepthFactorSource;
    int32_t m_eDepthFactorFormat;
    // ---- tone-map selection and the per-frame passes ----
    // views of an operation: first and one past the last (nothing for a view outside)
    bool GetViewRange(int32_t iEffectViewIndex, int32_t* piFirst, int32_t* piEnd) const;
    // the depth at the view's focus point into its depth manager's analysis texture
    void SampleAutoFocusDepth(PFX_AUTOFOCUSPARAM& afparam);
    // a view's measurement restarted from one value (S_FALSE into *phrAll without one, a failure's code)
    void ResetMeasurement(CTextureLuminanceManage* pManage, float fValue, HRESULT* phrAll);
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
    // ---- end of the post-effect scene: the per-stage buffers and the tiling state of the call ----
    uint32_t m_uiBufferIndex_DepthOfFieldResult = 0;
    uint32_t m_uiBufferIndex_AiryDiscSource = 0;
    uint32_t m_uiBufferIndex_AiryDiscWork = 0;
    uint32_t m_uiBufferIndex_AiryDiscResult = 0;
    uint32_t m_uiBufferIndex_GaussianBlurSource = 0;
    uint32_t m_uiBufferIndex_GaussianBlurWork = 0;
    uint32_t m_uiBufferIndex_GaussianBlurResult = 0;
    uint32_t m_uiBufferIndex_LensDistortionSource = 0;
    uint32_t m_uiBufferIndex_LensDistortionResult = 0;
    uint32_t m_uiBufferIndex_GlareSource = 0;
    uint32_t m_uiBufferIndex_TonemapSource = 0;
    bool m_bInTiling = false;
};

} // namespace PPFX
