// The post-effect operations of the context: each is handed unchanged to the pipeline's operation of the same
// name once an Initialize succeeded; before that it reaches nothing and answers its neutral value.
#include "PfxContext.h"

#include "ppfxposteffect.h"

namespace PPFX {

namespace {
// Neutral answer of the three VECTORT4<float> getters before a successful Initialize. It is one
// shared constant, constructed from 0.0f, so each not-ready call returns a copy of it rather than
// building a new vector.
const VECTORT4<float> kZeroVector(0.0f);
}

// Result IPfxBaseContext::Name(params): the pipeline's Name(args), or neutral before a successful Initialize.
#define PFX_CONTEXT_FORWARD(Result, Name, Neutral, Params, Args) \
    Result IPfxBaseContext::Name Params \
    { \
        CPostEffect* pPostEffect = ReadyPostEffect(#Name); \
        return pPostEffect ? pPostEffect->Name Args : (Neutral); \
    }

// Each entry expands to one member. For example, GetActiveView becomes int32_t
// IPfxBaseContext::GetActiveView(), which asks ReadyPostEffect("GetActiveView") for the pipeline
// and returns its GetActiveView(), or 0 when that pointer is null. Params and Args are
// parenthesised lists that must name the same parameters in the same order. Neutral must fit
// Result in the conditional: false for bool, 0 or 0u for integers, 0.0f for float, E_FAIL for
// HRESULT, nullptr for GetGlareShapeDefinition (whose pDef is then not touched) and kZeroVector
// for vectors.
PFX_CONTEXT_FORWARD(bool, GetDepthTextureAvailability, false, (), ())
PFX_CONTEXT_FORWARD(int32_t, GetActiveView, 0, (), ())
PFX_CONTEXT_FORWARD(HRESULT, SetRenderSceneParameters, E_FAIL,
                    (float fNear, float fFar, float fFovY, float fElapsedTime, float fLuminanceScale),
                    (fNear, fFar, fFovY, fElapsedTime, fLuminanceScale))
PFX_CONTEXT_FORWARD(HRESULT, SetRenderScenePerspective, E_FAIL, (float fNear, float fFar, float fFovY),
                    (fNear, fFar, fFovY))
PFX_CONTEXT_FORWARD(HRESULT, SetRenderSceneLuminanceScale, E_FAIL, (float fSceneLuminanceScale), (fSceneLuminanceScale))
PFX_CONTEXT_FORWARD(HRESULT, SetRenderSceneElapsedTime, E_FAIL, (float fElapsedTime), (fElapsedTime))
PFX_CONTEXT_FORWARD(HRESULT, SetGlareParameters, E_FAIL,
                    (float fLuminanceScale, float fThreshold, int32_t eBrightPass, float fRemapFactor),
                    (fLuminanceScale, fThreshold, eBrightPass, fRemapFactor))
PFX_CONTEXT_FORWARD(HRESULT, SetGlareShape, E_FAIL, (int32_t eGlareShape), (eGlareShape))
PFX_CONTEXT_FORWARD(PFX_GLARESHAPEDEF*, GetGlareShapeDefinition, nullptr,
                    (PFX_GLARESHAPEDEF * pDef, int32_t eGlareShape), (pDef, eGlareShape))
PFX_CONTEXT_FORWARD(HRESULT, SetDepthOfFieldEnable, E_FAIL, (bool bEnable), (bEnable))
PFX_CONTEXT_FORWARD(HRESULT, SetDepthOfFieldByFnumber, E_FAIL,
                    (float fFocusDistance, float fFnumber, float fImagePlaneSize),
                    (fFocusDistance, fFnumber, fImagePlaneSize))
PFX_CONTEXT_FORWARD(VECTORT4<float>, GetDepthOfFieldFactorScaleOffset, kZeroVector, (), ())
PFX_CONTEXT_FORWARD(VECTORT4<float>, GetDepthFactorScaleOffset, kZeroVector, (), ())
PFX_CONTEXT_FORWARD(float, GetDepthFactorBaseDistance, 0.0f, (), ())
PFX_CONTEXT_FORWARD(VECTORT4<float>, GetDepthConversionFactor, kZeroVector,
                    (int32_t eSrcDepthFactorFormat, int32_t eDstDepthFactorFormat),
                    (eSrcDepthFactorFormat, eDstDepthFactorFormat))
PFX_CONTEXT_FORWARD(float, GetFocusDistance, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetFocalLength, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetApertureFnumber, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetApertureDiameter, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetFarFocusDistance, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetFrontDepthOfField, 0.0f, (), ())
PFX_CONTEXT_FORWARD(float, GetEffectiveFnumber, 0.0f, (), ())
PFX_CONTEXT_FORWARD(bool, GetAutoExposureEnable, false, (int32_t iEffectViewIndex), (iEffectViewIndex))
PFX_CONTEXT_FORWARD(float, GetAutoExposureAdjusted, 0.0f, (int32_t iEffectViewIndex), (iEffectViewIndex))
PFX_CONTEXT_FORWARD(float, GetAutoExposureScreenLuminance, 0.0f, (int32_t iEffectViewIndex), (iEffectViewIndex))
PFX_CONTEXT_FORWARD(HRESULT, SetTonemapExposure, E_FAIL, (float fExposure), (fExposure))
PFX_CONTEXT_FORWARD(HRESULT, SetTonemapFunction, E_FAIL, (int32_t eTonemap, float fMappingFactor),
                    (eTonemap, fMappingFactor))
PFX_CONTEXT_FORWARD(HRESULT, SetTonemapBackEnd, E_FAIL, (float fBackEnd0, float fBackEnd1), (fBackEnd0, fBackEnd1))
PFX_CONTEXT_FORWARD(HRESULT, SetTonemapParameters, E_FAIL,
                    (float fExposure, float fBackEnd0, int32_t eTonemap, float fMappingFactor, float fBackEnd1),
                    (fExposure, fBackEnd0, eTonemap, fMappingFactor, fBackEnd1))
PFX_CONTEXT_FORWARD(HRESULT, SetVignetteParameters, E_FAIL, (float fIntensity, float fFovDependence),
                    (fIntensity, fFovDependence))
PFX_CONTEXT_FORWARD(HRESULT, BeginPostEffectScene, E_FAIL,
                    (uint32_t uiClearFlags, const float* pfClearColor, float fClearDepth, uint32_t uiClearStencil,
                     int32_t iAuxiliaryRenderBufferIndex),
                    (uiClearFlags, pfClearColor, fClearDepth, uiClearStencil, iAuxiliaryRenderBufferIndex))
PFX_CONTEXT_FORWARD(HRESULT, EndPostEffectScene, E_FAIL, (uint32_t uiFlags, int32_t iAuxiliaryCount),
                    (uiFlags, iAuxiliaryCount))
PFX_CONTEXT_FORWARD(HRESULT, ApplyApertureFilter, E_FAIL,
                    (float fSize, int32_t eSizeParam, uint32_t uiFlags, float fClearDepth, uint32_t uiClearStencil,
                     bool bClearDepthStencil),
                    (fSize, eSizeParam, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil))
PFX_CONTEXT_FORWARD(HRESULT, ApplyDepthOfFieldFilter, E_FAIL,
                    (int32_t iNearLevelLimit, int32_t iFarLevelLimit, uint32_t uiFlags, float fClearDepth,
                     uint32_t uiClearStencil, bool bClearDepthStencil),
                    (iNearLevelLimit, iFarLevelLimit, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil))
PFX_CONTEXT_FORWARD(HRESULT, SetApertureFilterLevelVisualize, E_FAIL, (bool bVisualize), (bVisualize))
PFX_CONTEXT_FORWARD(HRESULT, GetColorMatrix, E_FAIL, (float* pOutMatrix), (pOutMatrix))
PFX_CONTEXT_FORWARD(HRESULT, InitializeMatrix, E_FAIL, (int32_t eMatrixType), (eMatrixType))
PFX_CONTEXT_FORWARD(HRESULT, MultiplyMatrixColorHue, E_FAIL, (int32_t eMatrixType, float fAngle, bool bYCbCr),
                    (eMatrixType, fAngle, bYCbCr))
PFX_CONTEXT_FORWARD(HRESULT, MultiplyMatrixColorSaturation, E_FAIL, (int32_t eMatrixType, float fSaturation),
                    (eMatrixType, fSaturation))
PFX_CONTEXT_FORWARD(HRESULT, MultiplyMatrixColorBrightness, E_FAIL, (int32_t eMatrixType, float fBrightness),
                    (eMatrixType, fBrightness))
PFX_CONTEXT_FORWARD(HRESULT, MultiplyMatrixColorContrast, E_FAIL, (int32_t eMatrixType, float fContrast),
                    (eMatrixType, fContrast))
PFX_CONTEXT_FORWARD(uint32_t, GetDynamicRangeMode, 0u, (), ())
PFX_CONTEXT_FORWARD(bool, GetDynamicRangeModeEnable, false, (uint32_t uiModeBits), (uiModeBits))
PFX_CONTEXT_FORWARD(uint32_t, GetGlarePrecisionMode, 0u, (), ())
PFX_CONTEXT_FORWARD(bool, GetGlarePrecisionModeEnable, false, (uint32_t uiModeBits), (uiModeBits))
PFX_CONTEXT_FORWARD(bool, GetDepthOfFieldEdgeQualityAvailability, false, (int32_t eEdgeQuality), (eEdgeQuality))
PFX_CONTEXT_FORWARD(int32_t, GetDepthOfFieldEdgeQuality, 0, (), ())
PFX_CONTEXT_FORWARD(float, GetAspectRatio, 0.0f, (), ())

#undef PFX_CONTEXT_FORWARD

// The array-filling overloads check the array before anything else.
HRESULT IPfxBaseContext::GetDepthOfFieldFactorScaleOffset(float* afOutDepthOfFieldFactorScaleOffset)
{
    // The assertion and the if both test the pointer, and the if returns whatever the assertion
    // does. This check runs before ReadyPostEffect, so a null array answers E_INVALIDARG even when
    // no pipeline is ready; only a non-null array can get E_FAIL.
    PFX_ASSERT(afOutDepthOfFieldFactorScaleOffset);
    if (!afOutDepthOfFieldFactorScaleOffset) return E_INVALIDARG;
    // The name is spelled out by hand here; it matches what the macro's #Name passes for the
    // vector overload of the same method.
    CPostEffect* pPostEffect = ReadyPostEffect("GetDepthOfFieldFactorScaleOffset");
    // When the pipeline is not ready, the result is E_FAIL and the caller's array is left as it
    // was. Otherwise the pipeline's own HRESULT comes back unchanged.
    return pPostEffect ? pPostEffect->GetDepthOfFieldFactorScaleOffset(afOutDepthOfFieldFactorScaleOffset) : E_FAIL;
}

// Array form of GetDepthFactorScaleOffset, beside the macro-made vector form, with the same order
// of checks: the pointer first, then pipeline readiness.
HRESULT IPfxBaseContext::GetDepthFactorScaleOffset(float* afOutDepthFactorScaleOffset)
{
    PFX_ASSERT(afOutDepthFactorScaleOffset);
    if (!afOutDepthFactorScaleOffset) return E_INVALIDARG;
    CPostEffect* pPostEffect = ReadyPostEffect("GetDepthFactorScaleOffset");
    return pPostEffect ? pPostEffect->GetDepthFactorScaleOffset(afOutDepthFactorScaleOffset) : E_FAIL;
}

// Array form of GetDepthConversionFactor. The two format codes are not checked here; they reach
// the pipeline in the same order as in the vector form, source before destination.
HRESULT IPfxBaseContext::GetDepthConversionFactor(float* afOutDepthConversionFactor, int32_t eSrcDepthFactorFormat,
                                                  int32_t eDstDepthFactorFormat)
{
    PFX_ASSERT(afOutDepthConversionFactor);
    // Example: a null array with any formats gives E_INVALIDARG, while a valid array before
    // Initialize gives E_FAIL.
    if (!afOutDepthConversionFactor) return E_INVALIDARG;
    // ReadyPostEffect is asked only once the array has passed, so a rejected call never reaches
    // it.
    CPostEffect* pPostEffect = ReadyPostEffect("GetDepthConversionFactor");
    return pPostEffect ? pPostEffect->GetDepthConversionFactor(afOutDepthConversionFactor, eSrcDepthFactorFormat,
                                                               eDstDepthFactorFormat)
                       : E_FAIL;
}

} // namespace PPFX
