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

class IGPUDevice;
class IGPUSurface;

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
};

} // namespace PPFX
