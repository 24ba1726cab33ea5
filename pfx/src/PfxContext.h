// The post-effect context: the public entry point of the post-effects library. An application (the engine
// extension) instantiates one Direct3D 9 context, initialises it with the device record, the two quality
// levels, the initialisation flags and a PFX_INITPARAM record, drives the pipeline through its operations
// every frame, tells it of device loss, and releases it.
//
// The context holds the single pipeline (s_pSinglePostEffect, also its m_pInstance) and the render-to-texture
// interface of the pipeline's render-scene texture (s_pPfxRenderSceneTexture) in two library-wide statics:
// one context is meant to exist at a time. Every post-effect operation is handed unchanged to the pipeline's
// operation of the same name. An operation called before a successful Initialize (or while the device is
// lost, until the next Initialize) reaches no pipeline: it returns E_FAIL (getters their neutral value:
// false, 0, 0.0, a zero vector, a null record) with an error line. The three overloads that fill an array
// refuse a null array (E_INVALIDARG) after the failed assertion naming it.
//
// IsAvailable: 0 without a pipeline, -2 while the pipeline keeps its device for a reset after device loss,
// 2 inside a post-effect scene, 1 otherwise.
#pragma once

#include "PfxInterface.h"

#include <ppfx/PfxInitParam.h>
#include <ppfx/PfxPostEffectTypes.h>
#include <ppfx/VectorT.h>

namespace PPFX {

class CPostEffect;
class IPfxBaseRenderToTexture;

class SOLLUNE_API IPfxBaseContext : public IPfxInterface {
public:
    IPfxBaseContext();
    ~IPfxBaseContext() override;

    int32_t IsAvailable() override;

    // Creates the pipeline on first use (a later call reuses it) and initialises it with the arguments
    // unchanged (null record: the defaults); then exposes its render-scene texture through a new
    // render-to-texture interface. The pipeline's code when it fails (the pipeline object stays for a retry);
    // E_OUTOFMEMORY when the pipeline or the render-to-texture interface cannot be allocated.
    HRESULT Initialize(PFX_DEVICEPARAM* pDeviceParam, int iGlareQuality, int iDepthOfFieldQuality, uint32_t uiInitFlags,
                       PFX_INITPARAM* pInitParam);

    // The pipeline (null before the first Initialize) and the render-scene texture's interface (null until
    // an Initialize succeeded, and again after device loss).
    CPostEffect* GetPostEffect() const { return static_cast<CPostEffect*>(m_pInstance); }
    static IPfxBaseRenderToTexture* GetRenderSceneTexture() { return s_pPfxRenderSceneTexture; }

    // ---- post-effect operations, each handed to the pipeline's operation of the same name ----
    bool GetDepthTextureAvailability();
    int32_t GetActiveView();
    HRESULT SetRenderSceneParameters(float fNear, float fFar, float fFovY, float fElapsedTime, float fLuminanceScale);
    HRESULT SetRenderScenePerspective(float fNear, float fFar, float fFovY);
    HRESULT SetRenderSceneLuminanceScale(float fSceneLuminanceScale);
    HRESULT SetRenderSceneElapsedTime(float fElapsedTime);
    HRESULT SetGlareParameters(float fLuminanceScale, float fThreshold, int32_t eBrightPass, float fRemapFactor);
    HRESULT SetGlareShape(int32_t eGlareShape);
    PFX_GLARESHAPEDEF* GetGlareShapeDefinition(PFX_GLARESHAPEDEF* pDef, int32_t eGlareShape);
    HRESULT SetDepthOfFieldEnable(bool bEnable);
    HRESULT SetDepthOfFieldByFnumber(float fFocusDistance, float fFnumber, float fImagePlaneSize);
    VECTORT4<float> GetDepthOfFieldFactorScaleOffset();
    HRESULT GetDepthOfFieldFactorScaleOffset(float* afOutDepthOfFieldFactorScaleOffset);
    VECTORT4<float> GetDepthFactorScaleOffset();
    HRESULT GetDepthFactorScaleOffset(float* afOutDepthFactorScaleOffset);
    float GetDepthFactorBaseDistance();
    VECTORT4<float> GetDepthConversionFactor(int32_t eSrcDepthFactorFormat, int32_t eDstDepthFactorFormat);
    HRESULT GetDepthConversionFactor(float* afOutDepthConversionFactor, int32_t eSrcDepthFactorFormat,
                                     int32_t eDstDepthFactorFormat);
    float GetFocusDistance();
    float GetFocalLength();
    float GetApertureFnumber();
    float GetApertureDiameter();
    float GetFarFocusDistance();
    float GetFrontDepthOfField();
    float GetEffectiveFnumber();
    bool GetAutoExposureEnable(int32_t iEffectViewIndex);
    float GetAutoExposureAdjusted(int32_t iEffectViewIndex);
    float GetAutoExposureScreenLuminance(int32_t iEffectViewIndex);
    HRESULT SetTonemapExposure(float fExposure);
    HRESULT SetTonemapFunction(int32_t eTonemap, float fMappingFactor);
    HRESULT SetTonemapBackEnd(float fBackEnd0, float fBackEnd1);
    HRESULT SetTonemapParameters(float fExposure, float fBackEnd0, int32_t eTonemap, float fMappingFactor,
                                 float fBackEnd1);
    HRESULT SetVignetteParameters(float fIntensity, float fFovDependence);
    HRESULT BeginPostEffectScene(uint32_t uiClearFlags, const float* pfClearColor, float fClearDepth,
                                 uint32_t uiClearStencil, int32_t iAuxiliaryRenderBufferIndex);
    HRESULT EndPostEffectScene(uint32_t uiFlags, int32_t iAuxiliaryCount);
    HRESULT ApplyApertureFilter(float fSize, int32_t eSizeParam, uint32_t uiFlags, float fClearDepth,
                                uint32_t uiClearStencil, bool bClearDepthStencil);
    HRESULT ApplyDepthOfFieldFilter(int32_t iNearLevelLimit, int32_t iFarLevelLimit, uint32_t uiFlags,
                                    float fClearDepth, uint32_t uiClearStencil, bool bClearDepthStencil);
    HRESULT SetApertureFilterLevelVisualize(bool bVisualize);
    HRESULT GetColorMatrix(float* pOutMatrix);
    HRESULT InitializeMatrix(int32_t eMatrixType);
    HRESULT MultiplyMatrixColorHue(int32_t eMatrixType, float fAngle, bool bYCbCr);
    HRESULT MultiplyMatrixColorSaturation(int32_t eMatrixType, float fSaturation);
    HRESULT MultiplyMatrixColorBrightness(int32_t eMatrixType, float fBrightness);
    HRESULT MultiplyMatrixColorContrast(int32_t eMatrixType, float fContrast);
    uint32_t GetDynamicRangeMode();
    bool GetDynamicRangeModeEnable(uint32_t uiModeBits);
    uint32_t GetGlarePrecisionMode();
    bool GetGlarePrecisionModeEnable(uint32_t uiModeBits);
    bool GetDepthOfFieldEdgeQualityAvailability(int32_t eEdgeQuality);
    int32_t GetDepthOfFieldEdgeQuality();
    float GetAspectRatio();

protected:
    // The pipeline when an Initialize succeeded and no device loss came since; else null, with the error
    // line naming the operation.
    CPostEffect* ReadyPostEffect(const char* pszOperation) const;
    static void ReleaseRenderSceneTexture();

    static CPostEffect* s_pSinglePostEffect;
    static IPfxBaseRenderToTexture* s_pPfxRenderSceneTexture;
};

class SOLLUNE_API IPfxContext_Dx9 : public IPfxBaseContext {
public:
    // To be called when the Direct3D device is lost, before it is reset: the pipeline releases its device
    // resources and keeps the device wrapper for the reset. Initialize after the reset brings it back.
    HRESULT OnLostDevice_Dx9();
};

struct SOLLUNE_API IPfxContext {
    // A new context with one reference and no pipeline; null when it cannot be allocated.
    static IPfxContext_Dx9* Instantiate();
};

SOLLUNE_API IPfxContext_Dx9* InstantiatePfxContext();

} // namespace PPFX
