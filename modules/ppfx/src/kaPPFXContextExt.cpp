/*
 * Implements the Direct3D 9 post-effect extension. One living instance holds the static
 * post-effect context and routes the pipeline's allocations through an allocator bridge placed in
 * the static pool. The order is userInstantiate (claims the instance slot, installs the bridge),
 * setContext (checks the device kind, hooks device callbacks, creates the context), then
 * configure. The device callbacks tie loss and reset to the same stored settings. userRelease
 * undoes everything, but it keeps the bridge while pipeline blocks are still out.
 */
#include "ppfx/headers/kaPPFXContextExt.h"

#include "kaPPFXMemoryAllocator.h"
#include "ppfx/headers/kaSolluneLibrary.h"

#include "PfxContext.h"

#include <kaGfx/kaDx9ContextAccess.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace Vesk {

namespace {

// The allocator bridge while an extension lives.
kaPPFXMemoryAllocator* gPPFXAllocator = nullptr;

// A plain record as a field of the record's size, kept out of object files.
template <class Record>
void addRecordField(kaClassRegistration& registration, const char* name, kaStructMetaField** slot,
                    std::ptrdiff_t offset)
{
    // The field is described only by the record's byte size, with a count of 1, and is marked not
    // persistent.
    kaStructMetaField* field = kaStructMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
    registration.appendField(field, name, reinterpret_cast<kaMetaField**>(slot), offset, 1, sizeof(Record));
    if (field) field->setPersistent(false);
}

unsigned long long pointerBits(const void* pointer)
{
    // Widened through uintptr_t so that every pointer printed with %llx matches the format's type.
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Does nothing without a living extension. Otherwise only the pipeline's device resources go; the
// context object stays for the reset.
void ppfxDeviceLostCallback(IDirect3DDevice9* /*device*/)
{
    kaPPFXContextExt* extension = kaPPFXContextExt::getInstance();
    if (!extension) return;
    if (PPFX::IPfxContext_Dx9* context = kaPPFXContextExt::getPPFXContext()) context->OnLostDevice_Dx9();
}

void ppfxDeviceResetCallback(IDirect3DDevice9* /*device*/)
{
    // The result is dropped; a failed reconfigure reports only when the extension lacks its
    // context or device.
    if (kaPPFXContextExt* extension = kaPPFXContextExt::getInstance()) extension->reconfigure();
}

} // namespace

KA_REFLECT_CLASS(kaSolluneReflection, kaPPFXContextExt, KA_CONCRETE)
{
    // The visual context is held as a plain pointer, marked not reference-counted.
    KA_FIELD(vc)->setMetaObject(Gfx::kaVisualContext::getClassTypeLazy())->setRefCounted(false);
    KA_FIELD(iGlareQuality);
    KA_FIELD(iDepthOfFieldQuality);
    KA_FIELD(uiInitFlags);
    // Both parameter records go through addRecordField because they are plain records, not
    // reflected objects.
    addRecordField<PPFX::PFX_INITPARAM>(kaRegistration_, "_initParam", &k_initParam, kaFieldOffset_initParam());
    addRecordField<PPFX::PFX_DEVICEPARAM>(kaRegistration_, "_devParam", &k_devParam, kaFieldOffset_devParam());
    KA_DEPENDS_ON(Gfx::kaVisualContext);
}

// Shared by all instances; only the instance recorded in _gPPFXContextEXT writes them.
PPFX::IPfxContext_Dx9* kaPPFXContextExt::_pPFXContext = nullptr;
kaPPFXContextExt* kaPPFXContextExt::_gPPFXContextEXT = nullptr;

kaPPFXContextExt::kaPPFXContextExt() : _vc(nullptr), _iGlareQuality(0), _iDepthOfFieldQuality(0), _uiInitFlags(0)
{
    // The device record starts zeroed; reconfigure fills in its device and output surface.
    std::memset(&_devParam, 0, sizeof(_devParam));
}

// The base part is default-constructed, not copied; only the settings and the context pointer are
// taken from other.
kaPPFXContextExt::kaPPFXContextExt(const kaPPFXContextExt& other)
    : kaContextExt(), _vc(other._vc), _iGlareQuality(other._iGlareQuality),
      _iDepthOfFieldQuality(other._iDepthOfFieldQuality), _uiInitFlags(other._uiInitFlags),
      _initParam(other._initParam), _devParam(other._devParam)
{}

void kaPPFXContextExt::userInstantiate(bool full)
{
    kaContextExt::userInstantiate(full);
    // An inert instance still runs the base setup, but it gets no bridge and setContext later
    // refuses it.
    if (_gPPFXContextEXT) {
        // The post-effect context, the instance pointer and the allocator bridge are the library's: the
        // first extension keeps them.
        kaReportError("kaPPFXContextExt: an extension is already alive (0x%llx); this one (0x%llx) stays inert.",
                      pointerBits(_gPPFXContextEXT), pointerBits(this));
        return;
    }
    _gPPFXContextEXT = this;
    // The first living instance starts from a zeroed device record and the library's default init
    // record.
    std::memset(&_devParam, 0, sizeof(_devParam));
    _initParam.SetDefault();

    void* storage = kaMemory::kaMallocFromPoolTracked(sizeof(kaPPFXMemoryAllocator), kaMemoryPoolStatic_function(),
                                                      kaSolluneReflection::tag, nullptr, "kaPPFXMemoryAllocator",
                                                      __FILE__, __LINE__);
    // Placement new binds the bridge to the PPFX pool in storage taken from the static pool. With
    // no storage the bridge stays null.
    gPPFXAllocator = storage ? ::new (storage) kaPPFXMemoryAllocator(kaGetMemoryPool(KA_MEMORY_POOL_PPFX)) : nullptr;
    if (PPFX::SetMemoryAllocator(gPPFXAllocator) != S_OK && gPPFXAllocator) {
        // Post-effect blocks of the default allocator are still out: the library keeps its allocator.
        kaReportError("kaPPFXContextExt: post-effect memory is in use; the PPFX pool is not used.");
        // Destroyed explicitly and freed to the same pool and tag it came from, matching the
        // placement new above.
        gPPFXAllocator->~kaPPFXMemoryAllocator();
        kaMemory::kaFreeToPoolTracked(gPPFXAllocator, kaMemoryPoolStatic_function(), kaSolluneReflection::tag, nullptr,
                                      "kaPPFXMemoryAllocator", __FILE__, __LINE__);
        gPPFXAllocator = nullptr;
    }
}

void kaPPFXContextExt::userRelease()
{
    // Only the living instance tears down the shared state; an inert one just clears its own
    // pointer.
    if (_gPPFXContextEXT == this) {
        _gPPFXContextEXT = nullptr;
        if (_pPFXContext) {
            // The context is released before the bridge is removed, so blocks it frees can still
            // go back through the bridge.
            _pPFXContext->Release();
            _pPFXContext = nullptr;
        }
        if (gPPFXAllocator) {
            if (PPFX::SetMemoryAllocator(nullptr) == S_OK) {
                gPPFXAllocator->~kaPPFXMemoryAllocator();
                kaMemory::kaFreeToPoolTracked(gPPFXAllocator, kaMemoryPoolStatic_function(), kaSolluneReflection::tag,
                                              nullptr, "kaPPFXMemoryAllocator", __FILE__, __LINE__);
                gPPFXAllocator = nullptr;
            } else {
                // Post-effect blocks made through the bridge are still out: the bridge stays installed (and
                // alive) so that they can be freed through it.
                kaReportError("kaPPFXContextExt: post-effect memory is still in use; the allocator bridge stays.");
            }
        }
    }
    // Cleared for every instance, so reconfigure on a released extension reports rather than
    // touching a device.
    _vc = nullptr;
    kaContextExt::userRelease();
}

void kaPPFXContextExt::setContext(kaContext* context)
{
    // The device kind is checked before ownership, so a wrong context is reported as such even on
    // the living instance. A null context passes both checks and detaches.
    if (context && !Gfx::isDx9VisualContext(context)) {
        kaReportError("kaPPFXContextExt::setContext(): the context (0x%llx) is not a Direct3D 9 visual context; "
                      "nothing is attached.",
                      pointerBits(context));
        return;
    }
    if (context && _gPPFXContextEXT != this) {
        kaReportError("kaPPFXContextExt::setContext(): this extension (0x%llx) is not the living one; nothing is "
                      "attached.",
                      pointerBits(this));
        return;
    }
    // The cast relies on the Direct3D 9 check above for any non-null context.
    _vc = static_cast<Gfx::kaVisualContext*>(context);
    kaContextExt::setContext(context);
    if (!context) return;
    Gfx::appendDx9DeviceLostFunction(&ppfxDeviceLostCallback);
    Gfx::appendDx9DeviceResetFunction(&ppfxDeviceResetCallback);
    // Created once and kept across later setContext calls, including a detach; only userRelease
    // releases it.
    if (!_pPFXContext) _pPFXContext = PPFX::InstantiatePfxContext();
}

bool kaPPFXContextExt::configure(int iGlareQuality, int iDepthOfFieldQuality, unsigned int uiInitFlags,
                                 PPFX::PFX_INITPARAM* pInitParam)
{
    _iGlareQuality = iGlareQuality;
    _iDepthOfFieldQuality = iDepthOfFieldQuality;
    _uiInitFlags = uiInitFlags;
    // The settings are stored even if reconfigure then fails, so a later device reset retries with
    // them. A null record keeps the previous one.
    if (pInitParam) _initParam = *pInitParam;
    return reconfigure();
}

bool kaPPFXContextExt::reconfigure()
{
    if (!_vc || !_pPFXContext) {
        kaReportError("kaPPFXContextExt not initialized, _vc==0x%llx, _pPFXContext=0x%llx.", pointerBits(_vc),
                      pointerBits(_pPFXContext));
        return false;
    }
    // The device is read from the visual context on every call; the output surface is always null
    // here.
    _devParam.m_pD3DDevice = Gfx::getDx9Device(_vc);
    _devParam.m_pOutputSurface = nullptr;
    // True only when the pipeline answers S_OK.
    return _pPFXContext->Initialize(&_devParam, _iGlareQuality, _iDepthOfFieldQuality, _uiInitFlags, &_initParam) ==
        S_OK;
}

void kaPPFXContextExt::beginPostEffectScene(unsigned int uiClearFlags, float* pfClearColor, float fClearDepth,
                                            unsigned int uiClearStencil, int iAuxiliaryRenderSceneBuffer)
{
    // Without a context, begin and end do nothing, so a scene can still be drawn without
    // post-effects.
    if (_pPFXContext)
        _pPFXContext->BeginPostEffectScene(uiClearFlags, pfClearColor, fClearDepth, uiClearStencil,
                                           iAuxiliaryRenderSceneBuffer);
}

void kaPPFXContextExt::endPostEffectScene(unsigned int uiFlags, int iAuxiliaryCount)
{
    if (_pPFXContext) _pPFXContext->EndPostEffectScene(uiFlags, iAuxiliaryCount);
}

// Both PS3 members ignore their arguments.
void kaPPFXContextExt::getResourceMemoryAllocateUsed_PS3(int*, int*, int*, int*, int*, int*) {}

void kaPPFXContextExt::displayResourceMemoryAllocateUsed_PS3(const char*) {}

// The parameter members: each calls the context's operation of the same name (nothing before setContext).
#define KA_PPFX_FORWARD(Result, name, Name, Neutral, Params, Args) \
    Result kaPPFXContextExt::name Params \
    { \
        return _pPFXContext ? static_cast<Result>(_pPFXContext->Name Args) : (Neutral); \
    }
// The void form simply skips the call when no context exists.
#define KA_PPFX_FORWARD_VOID(name, Name, Params, Args) \
    void kaPPFXContextExt::name Params \
    { \
        if (_pPFXContext) _pPFXContext->Name Args; \
    }

// Neutral results when no context exists: 0.0f for floats, E_FAIL for status codes, false for
// flags, zero vectors, PFXDOFEDGE_AUTO for edge quality, enum 0 for modes, and null for the glare
// definition. Each result from the context is passed through static_cast to the declared type.
// multiplyMatrixColorHue is the one forwarder that adds an argument, the constant true.
KA_PPFX_FORWARD_VOID(setRenderSceneParameters, SetRenderSceneParameters,
                     (float fNear, float fFar, float fFovY, float fElapsedTime, float fLuminanceScale),
                     (fNear, fFar, fFovY, fElapsedTime, fLuminanceScale))
KA_PPFX_FORWARD_VOID(setRenderScenePerspective, SetRenderScenePerspective, (float fNear, float fFar, float fFovY),
                     (fNear, fFar, fFovY))
KA_PPFX_FORWARD_VOID(setRenderSceneElapsedTime, SetRenderSceneElapsedTime, (float fElapsedTime), (fElapsedTime))
KA_PPFX_FORWARD_VOID(setRenderSceneLuminanceScale, SetRenderSceneLuminanceScale, (float fSceneLuminanceScale),
                     (fSceneLuminanceScale))
KA_PPFX_FORWARD(float, getAspectRatio, GetAspectRatio, 0.0f, (), ())
KA_PPFX_FORWARD_VOID(setDepthOfFieldEnable, SetDepthOfFieldEnable, (bool bEnable), (bEnable))
KA_PPFX_FORWARD_VOID(setDepthOfFieldByFnumber, SetDepthOfFieldByFnumber,
                     (float fFocusDistance, float fFnumber, float fImagePlaneSize),
                     (fFocusDistance, fFnumber, fImagePlaneSize))
KA_PPFX_FORWARD(float, getFocusDistance, GetFocusDistance, 0.0f, (), ())
KA_PPFX_FORWARD(float, getFocalLength, GetFocalLength, 0.0f, (), ())
KA_PPFX_FORWARD(float, getApertureFnumber, GetApertureFnumber, 0.0f, (), ())
KA_PPFX_FORWARD(float, getApertureDiameter, GetApertureDiameter, 0.0f, (), ())
KA_PPFX_FORWARD(float, getFarFocusDistance, GetFarFocusDistance, 0.0f, (), ())
KA_PPFX_FORWARD(float, getFrontDepthOfField, GetFrontDepthOfField, 0.0f, (), ())
KA_PPFX_FORWARD(float, getEffectiveFnumber, GetEffectiveFnumber, 0.0f, (), ())
KA_PPFX_FORWARD(long, getDepthOfFieldFactorScaleOffset, GetDepthOfFieldFactorScaleOffset, E_FAIL, (float* afOut),
                (afOut))
KA_PPFX_FORWARD(PPFX::VECTORT4<float>, getDepthOfFieldFactorScaleOffset, GetDepthOfFieldFactorScaleOffset,
                PPFX::VECTORT4<float>(0.0f), (), ())
KA_PPFX_FORWARD(long, getDepthFactorScaleOffset, GetDepthFactorScaleOffset, E_FAIL, (float* afOut), (afOut))
KA_PPFX_FORWARD(PPFX::VECTORT4<float>, getDepthFactorScaleOffset, GetDepthFactorScaleOffset,
                PPFX::VECTORT4<float>(0.0f), (), ())
KA_PPFX_FORWARD(float, getDepthFactorBaseDistance, GetDepthFactorBaseDistance, 0.0f, (), ())
KA_PPFX_FORWARD(long, getDepthConversionFactor, GetDepthConversionFactor, E_FAIL,
                (float* afOut, PPFX::EPFX_DEPTHFACTORFORMAT eSrc, PPFX::EPFX_DEPTHFACTORFORMAT eDst),
                (afOut, eSrc, eDst))
KA_PPFX_FORWARD(PPFX::VECTORT4<float>, getDepthConversionFactor, GetDepthConversionFactor, PPFX::VECTORT4<float>(0.0f),
                (PPFX::EPFX_DEPTHFACTORFORMAT eSrc, PPFX::EPFX_DEPTHFACTORFORMAT eDst), (eSrc, eDst))
KA_PPFX_FORWARD(bool, getDepthTextureAvailability, GetDepthTextureAvailability, false, (), ())
KA_PPFX_FORWARD(PPFX::EPFX_DOFEDGEQUALITY, getDepthOfFieldEdgeQuality, GetDepthOfFieldEdgeQuality,
                PPFX::PFXDOFEDGE_AUTO, (), ())
KA_PPFX_FORWARD(bool, getDepthOfFieldEdgeQualityAvailability, GetDepthOfFieldEdgeQualityAvailability, false,
                (PPFX::EPFX_DOFEDGEQUALITY eEdgeQuality), (eEdgeQuality))
KA_PPFX_FORWARD_VOID(setApertureFilterLevelVisualize, SetApertureFilterLevelVisualize, (bool bVisualize), (bVisualize))
KA_PPFX_FORWARD(long, applyApertureFilter, ApplyApertureFilter, E_FAIL,
                (float fSize, PPFX::EPFX_APERTUREFILTERSIZEPARAM eSizeParam, unsigned int uiFlags, float fClearDepth,
                 unsigned int uiClearStencil, bool bClearDepthStencil),
                (fSize, eSizeParam, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil))
KA_PPFX_FORWARD_VOID(applyDepthOfFieldFilter, ApplyDepthOfFieldFilter,
                     (int iNearLevelLimit, int iFarLevelLimit, unsigned int uiFlags, float fClearDepth,
                      unsigned int uiClearStencil, bool bClearDepthStencil),
                     (iNearLevelLimit, iFarLevelLimit, uiFlags, fClearDepth, uiClearStencil, bClearDepthStencil))
KA_PPFX_FORWARD(int, getActiveView, GetActiveView, 0, (), ())
KA_PPFX_FORWARD(bool, getAutoExposureEnable, GetAutoExposureEnable, false, (int iEffectViewIndex), (iEffectViewIndex))
KA_PPFX_FORWARD(float, getAutoExposureAdjusted, GetAutoExposureAdjusted, 0.0f, (int iEffectViewIndex),
                (iEffectViewIndex))
KA_PPFX_FORWARD(float, getAutoExposureScreenLuminance, GetAutoExposureScreenLuminance, 0.0f, (int iEffectViewIndex),
                (iEffectViewIndex))
KA_PPFX_FORWARD_VOID(setTonemapExposure, SetTonemapExposure, (float fExposure), (fExposure))
KA_PPFX_FORWARD_VOID(setTonemapFunction, SetTonemapFunction, (PPFX::EPFX_TONEMAP eTonemap, float fMappingFactor),
                     (eTonemap, fMappingFactor))
KA_PPFX_FORWARD_VOID(setTonemapBackEnd, SetTonemapBackEnd, (float fBackEnd0, float fBackEnd1), (fBackEnd0, fBackEnd1))
KA_PPFX_FORWARD_VOID(setTonemapParameters, SetTonemapParameters,
                     (float fExposure, float fBackEnd0, PPFX::EPFX_TONEMAP eTonemap, float fMappingFactor,
                      float fBackEnd1),
                     (fExposure, fBackEnd0, eTonemap, fMappingFactor, fBackEnd1))
KA_PPFX_FORWARD_VOID(setGlareShape, SetGlareShape, (PPFX::EPFX_GLARESHAPE eGlareShape), (eGlareShape))
KA_PPFX_FORWARD_VOID(setGlareParameters, SetGlareParameters,
                     (float fLuminanceScale, float fThreshold, PPFX::EPFX_GLAREBRIGHTPASS eBrightPass,
                      float fRemapFactor),
                     (fLuminanceScale, fThreshold, eBrightPass, fRemapFactor))
KA_PPFX_FORWARD(PPFX::PFX_GLARESHAPEDEF*, getGlareShapeDefinition, GetGlareShapeDefinition, nullptr,
                (PPFX::PFX_GLARESHAPEDEF * pDef, PPFX::EPFX_GLARESHAPE eShape), (pDef, eShape))
KA_PPFX_FORWARD_VOID(setVignetteParameters, SetVignetteParameters, (float fIntensity, float fFovDependence),
                     (fIntensity, fFovDependence))
KA_PPFX_FORWARD(long, getColorMatrix, GetColorMatrix, E_FAIL, (float* afOutMatrix), (afOutMatrix))
KA_PPFX_FORWARD_VOID(initializeMatrix, InitializeMatrix, (PPFX::EPFX_MATRIXTYPE eMatrixType), (eMatrixType))
KA_PPFX_FORWARD_VOID(multiplyMatrixColorHue, MultiplyMatrixColorHue, (PPFX::EPFX_MATRIXTYPE eMatrixType, float fAngle),
                     (eMatrixType, fAngle, true))
KA_PPFX_FORWARD_VOID(multiplyMatrixColorSaturation, MultiplyMatrixColorSaturation,
                     (PPFX::EPFX_MATRIXTYPE eMatrixType, float fSaturation), (eMatrixType, fSaturation))
KA_PPFX_FORWARD_VOID(multiplyMatrixColorBrightness, MultiplyMatrixColorBrightness,
                     (PPFX::EPFX_MATRIXTYPE eMatrixType, float fBrightness), (eMatrixType, fBrightness))
KA_PPFX_FORWARD_VOID(multiplyMatrixColorContrast, MultiplyMatrixColorContrast,
                     (PPFX::EPFX_MATRIXTYPE eMatrixType, float fContrast), (eMatrixType, fContrast))
KA_PPFX_FORWARD(PPFX::EPFX_DYNAMICRANGEMODE, getDynamicRangeMode, GetDynamicRangeMode, PPFX::EPFX_DYNAMICRANGEMODE(0),
                (), ())
KA_PPFX_FORWARD(bool, getDynamicRangeModeEnable, GetDynamicRangeModeEnable, false, (unsigned int uiModeBits),
                (uiModeBits))
KA_PPFX_FORWARD(PPFX::EPFX_GLAREPRECISIONMODE, getGlarePrecisionMode, GetGlarePrecisionMode,
                PPFX::EPFX_GLAREPRECISIONMODE(0), (), ())
KA_PPFX_FORWARD(bool, getGlarePrecisionModeEnable, GetGlarePrecisionModeEnable, false, (unsigned int uiModeBits),
                (uiModeBits))

#undef KA_PPFX_FORWARD
#undef KA_PPFX_FORWARD_VOID

} // namespace Vesk
