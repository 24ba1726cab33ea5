#ifndef PPFX_KAPPFXCONTEXTEXT_H
#define PPFX_KAPPFXCONTEXTEXT_H

// kaPPFXContextExt: the post-effect extension of the Direct3D 9 visual context, the one class sollune
// exports to applications.
//
//   ext = kaPPFXContextExt::instantiateRefFromPoolTracked(...);  // installs the allocator bridge
//   ext->setContext(visualContext);       // registers the device callbacks, makes the post-effect context
//   ext->configure(glareQuality, dofQuality, initFlags, &initParam);   // once the device exists
//   per frame, between the context's beginDraw and endDraw:
//     ext->beginPostEffectScene(...); draw the scene; ext->endPostEffectScene(0, 0);
//
// The extension owns the post-effect context (a static, shared by the instances: one instance lives at a
// time; a second one is reported and stays inert), which owns the single pipeline. While an extension
// lives every post-effect allocation comes from the core's "PPFX" pool through the allocator bridge.
// Device loss releases the pipeline's device resources (the device wrapper is kept); the reset configures
// the pipeline again from the last configuration, which also restores every effect setting to its default.
//
// setContext accepts only a Direct3D 9 visual context (any other is reported and nothing is attached);
// null detaches. configure and reconfigure answer false, with the report "kaPPFXContextExt not
// initialized, ...", before setContext. The parameter members forward to the post-effect context; before
// the first successful configure they change nothing and the getters answer neutral values.

#include <ppfx/PfxApi.h>
#include <ppfx/PfxInitParam.h>
#include <ppfx/PfxPostEffectTypes.h>
#include <ppfx/PfxSceneTypes.h>
#include <ppfx/VectorT.h>

#include <basken/kaContext.h>
#include <basken/kaMetaFieldFwd.h>

namespace PPFX {
class IPfxContext_Dx9;
}

namespace Vesk {

namespace Gfx {
class kaVisualContext;
}

class SOLLUNE_API kaPPFXContextExt : public kaContextExt {
    KA_DECLARE_CLASS(kaPPFXContextExt, Vesk::kaContextExt)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vc)
    KA_DECLARE_FIELD(kaIntMetaField, iGlareQuality)
    KA_DECLARE_FIELD(kaIntMetaField, iDepthOfFieldQuality)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, uiInitFlags)
    KA_DECLARE_FIELD(kaStructMetaField, initParam)
    KA_DECLARE_FIELD(kaStructMetaField, devParam)

public:
    kaPPFXContextExt();
    kaPPFXContextExt(const kaPPFXContextExt& other);
    kaPPFXContextExt& operator=(const kaPPFXContextExt&) = delete;

    void userInstantiate(bool full) override;
    void userRelease() override;
    void setContext(kaContext* context) override;

    // The living extension (null when none) and the post-effect context (null before setContext).
    static kaPPFXContextExt* getInstance() { return _gPPFXContextEXT; }
    static PPFX::IPfxContext_Dx9* getPPFXContext() { return _pPFXContext; }

    // Stores the qualities, the flags and (when not null) the record, then reconfigure().
    bool configure(int iGlareQuality, int iDepthOfFieldQuality, unsigned int uiInitFlags,
                   PPFX::PFX_INITPARAM* pInitParam);
    // Initialises the pipeline on the visual context's current device with the stored configuration.
    bool reconfigure();

    void beginPostEffectScene(unsigned int uiClearFlags, float* pfClearColor, float fClearDepth,
                              unsigned int uiClearStencil, int iAuxiliaryRenderSceneBuffer);
    void endPostEffectScene(unsigned int uiFlags, int iAuxiliaryCount);

    // Empty on this platform: the six outputs are left as they are.
    void getResourceMemoryAllocateUsed_PS3(int* p0, int* p1, int* p2, int* p3, int* p4, int* p5);
    void displayResourceMemoryAllocateUsed_PS3(const char* pszText);

    // ---- parameters: each forwards to the post-effect context's operation of the same name ----
    void setRenderSceneParameters(float fNear, float fFar, float fFovY, float fElapsedTime, float fLuminanceScale);
    void setRenderScenePerspective(float fNear, float fFar, float fFovY);
    void setRenderSceneElapsedTime(float fElapsedTime);
    void setRenderSceneLuminanceScale(float fSceneLuminanceScale);
    float getAspectRatio();
    void setDepthOfFieldEnable(bool bEnable);
    void setDepthOfFieldByFnumber(float fFocusDistance, float fFnumber, float fImagePlaneSize);
    float getFocusDistance();
    float getFocalLength();
    float getApertureFnumber();
    float getApertureDiameter();
    float getFarFocusDistance();
    float getFrontDepthOfField();
    float getEffectiveFnumber();
    long getDepthOfFieldFactorScaleOffset(float* afOut);
    PPFX::VECTORT4<float> getDepthOfFieldFactorScaleOffset();
    long getDepthFactorScaleOffset(float* afOut);
    PPFX::VECTORT4<float> getDepthFactorScaleOffset();
    float getDepthFactorBaseDistance();
    long getDepthConversionFactor(float* afOut, PPFX::EPFX_DEPTHFACTORFORMAT eSrc, PPFX::EPFX_DEPTHFACTORFORMAT eDst);
    PPFX::VECTORT4<float> getDepthConversionFactor(PPFX::EPFX_DEPTHFACTORFORMAT eSrc,
                                                   PPFX::EPFX_DEPTHFACTORFORMAT eDst);
    bool getDepthTextureAvailability();
    PPFX::EPFX_DOFEDGEQUALITY getDepthOfFieldEdgeQuality();
    bool getDepthOfFieldEdgeQualityAvailability(PPFX::EPFX_DOFEDGEQUALITY eEdgeQuality);
    void setApertureFilterLevelVisualize(bool bVisualize);
    long applyApertureFilter(float fSize, PPFX::EPFX_APERTUREFILTERSIZEPARAM eSizeParam, unsigned int uiFlags,
                             float fClearDepth, unsigned int uiClearStencil, bool bClearDepthStencil);
    void applyDepthOfFieldFilter(int iNearLevelLimit, int iFarLevelLimit, unsigned int uiFlags, float fClearDepth,
                                 unsigned int uiClearStencil, bool bClearDepthStencil);
    int getActiveView();
    bool getAutoExposureEnable(int iEffectViewIndex);
    float getAutoExposureAdjusted(int iEffectViewIndex);
    float getAutoExposureScreenLuminance(int iEffectViewIndex);
    void setTonemapExposure(float fExposure);
    void setTonemapFunction(PPFX::EPFX_TONEMAP eTonemap, float fMappingFactor);
    void setTonemapBackEnd(float fBackEnd0, float fBackEnd1);
    void setTonemapParameters(float fExposure, float fBackEnd0, PPFX::EPFX_TONEMAP eTonemap, float fMappingFactor,
                              float fBackEnd1);
    void setGlareShape(PPFX::EPFX_GLARESHAPE eGlareShape);
    void setGlareParameters(float fLuminanceScale, float fThreshold, PPFX::EPFX_GLAREBRIGHTPASS eBrightPass,
                            float fRemapFactor);
    PPFX::PFX_GLARESHAPEDEF* getGlareShapeDefinition(PPFX::PFX_GLARESHAPEDEF* pDef, PPFX::EPFX_GLARESHAPE eShape);
    void setVignetteParameters(float fIntensity, float fFovDependence);
    long getColorMatrix(float* afOutMatrix);
    void initializeMatrix(PPFX::EPFX_MATRIXTYPE eMatrixType);
    // The hue is turned in the YCbCr plane (the pipeline's third argument is always true).
    void multiplyMatrixColorHue(PPFX::EPFX_MATRIXTYPE eMatrixType, float fAngle);
    void multiplyMatrixColorSaturation(PPFX::EPFX_MATRIXTYPE eMatrixType, float fSaturation);
    void multiplyMatrixColorBrightness(PPFX::EPFX_MATRIXTYPE eMatrixType, float fBrightness);
    void multiplyMatrixColorContrast(PPFX::EPFX_MATRIXTYPE eMatrixType, float fContrast);
    PPFX::EPFX_DYNAMICRANGEMODE getDynamicRangeMode();
    bool getDynamicRangeModeEnable(unsigned int uiModeBits);
    PPFX::EPFX_GLAREPRECISIONMODE getGlarePrecisionMode();
    bool getGlarePrecisionModeEnable(unsigned int uiModeBits);

    Gfx::kaVisualContext* getVisualContext() const { return _vc; }
    int getGlareQuality() const { return _iGlareQuality; }
    int getDepthOfFieldQuality() const { return _iDepthOfFieldQuality; }
    unsigned int getInitFlags() const { return _uiInitFlags; }
    const PPFX::PFX_INITPARAM& getInitParam() const { return _initParam; }
    const PPFX::PFX_DEVICEPARAM& getDevParam() const { return _devParam; }

protected:
    Gfx::kaVisualContext* _vc;
    int _iGlareQuality;
    int _iDepthOfFieldQuality;
    unsigned int _uiInitFlags;
    PPFX::PFX_INITPARAM _initParam;
    PPFX::PFX_DEVICEPARAM _devParam;

    static PPFX::IPfxContext_Dx9* _pPFXContext;
    static kaPPFXContextExt* _gPPFXContextEXT;
};

} // namespace Vesk

#endif
