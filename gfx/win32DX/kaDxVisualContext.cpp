// kaDxVisualContext: reflection, instantiation, open, release, the full state set-up, the error
// query of a lost device, adapters, the driver database and the native handles.
#include "win32DX/kaDxVisualContext.h"

#include "common/kaNestedMetaEnum.h"
#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "win32DX/index.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <kaGfx/kaContextExtensions.h>

#include <basken/kaArkCore.h>
#include <basken/kaDriverDatabase.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <basken/kaStringObj.h>
#include <corvale/kaMathMetaFields.h>
#include <hollin/kaRegistryValue.h>

#include <windows.h>

#include <cstdio>

namespace Vesk {
namespace Gfx {

// Starts null. open is the only shown writer and sets it on success, so it keeps pointing at a
// context after that context is released.
kaDxVisualContext* kaDxVisualContext::_pCurrentContext = nullptr;

namespace {

// Shared by every context in the process, not per instance. While it is null, getLastError calls
// the Win32 Sleep directly.
kaDxVisualContext::SleepFunction gSleep = nullptr;

} // namespace

// Replaces the wait for all contexts at once. It takes effect on the next lost-device query.
void kaDxVisualContext::setSleepFunction(SleepFunction function)
{
    gSleep = function;
}

// Registers the header's X-macro enum lists with the reflection system, so each nested enum can be
// looked up through its get...MetaEnum function.
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, CONTEXT_STATE_DIRTY_FLAGS, CONTEXT_STATE_DIRTY_FLAGS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, BUFFER_SELECT, BUFFER_SELECT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_USAGE_FLAGS_DX, KA_GFX_USAGE_FLAGS_DX_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, D3D_CONSTANTS, D3D_CONSTANTS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, KA_GFX_MATRIX_STACK_DX, KA_GFX_MATRIX_STACK_DX_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, TEXTURE_TRANSFORM_FLAGS, TEXTURE_TRANSFORM_FLAGS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxVisualContext, ENUM_TYPE, ENUM_TYPE_VALUES)

KA_GFX_REFLECT_CLASS(kaDxVertexArrayList, KA_CONCRETE)
{
    // The registered-array list is reflected as holding kaDxVertexArray1_1 elements, matching its
    // kaTNonRefCountedObjectList template argument.
    KA_LIST_ELEMENT_CLASS(kaDxVertexArray1_1);
}

KA_GFX_REFLECT_CLASS(kaDxIndexArrayList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaDxIndexArray);
}

// The reflected defaults repeat the constructor's initialisers (viewport 640x448, clear depth 1,
// every dirty bit set). The fields marked non-persistent (lost and defragment flags, registered
// lists, semaphore) are runtime state.
KA_GFX_REFLECT_CLASS(kaDxVisualContext, KA_ABSTRACT)
{
    KA_FIELD(dxDevice)->setConstruct(true);
    KA_FIELD(textureHelper)->setConstruct(true);
    KA_FIELD(deviceLost)->setDefault(false)->setPersistent(false);
    KA_FIELD(needDefragment)->setDefault(false)->setPersistent(false);
    // 0xFFFFFFFF equals DIRTY_EVERYTHING, so the first state update after loading sends every
    // group.
    KA_FIELD(dirtyFlags)->setDefault(0xFFFFFFFFu);
    KA_FIELD(useFixedFunction)->setDefault(true);
    KA_FIELD(currentMultiSampleQuality)->setDefault(0u);
    KA_FIELD(pBufList)->setConstruct(true);
    KA_FIELD(currentBuf)->setDefault(-1);
    KA_FIELD(backRenderDestinationHandle)->setDefault(-1);
    KA_FIELD(clearColor);
    KA_FIELD(clearDepth)->setDefault(1.0f);
    KA_FIELD(clearStencil)->setDefault(0u);
    KA_FIELD(viewportX)->setDefault(0);
    KA_FIELD(viewportY)->setDefault(0);
    KA_FIELD(viewportWidth)->setDefault(640);
    KA_FIELD(viewportHeight)->setDefault(448);
    KA_FIELD(viewportNear)->setDefault(0.0f);
    KA_FIELD(viewportFar)->setDefault(1.0f);
    KA_FIELD(viewportClipEnabled)->setDefault(true);
    KA_FIELD(registeredVertexArrays)->setConstruct(true)->setPersistent(false);
    KA_FIELD(registeredVertexStreams)->setConstruct(true)->setPersistent(false);
    KA_FIELD(registeredIndexArrays)->setConstruct(true)->setPersistent(false);
    KA_FIELD(externalDataSemaphore)->setConstruct(true)->setPersistent(false);
    KA_FIELD(lightList)->setConstruct(true);
    KA_FIELD(shaderConstantHelper)->setConstruct(true);
    KA_GFX_PLATFORM_PROXY();
    KA_WRITE_PROXY(kaVisualContext);
    KA_DEPENDS_ON(kaDxDevice);
    KA_DEPENDS_ON(kaDxTextureHelper);
    KA_DEPENDS_ON(kaRenderDestinationHandlePool);
    KA_DEPENDS_ON(kaDxVertexArrayList);
    KA_DEPENDS_ON(kaNonRefCountedDxVertexStreamList);
    KA_DEPENDS_ON(kaDxIndexArrayList);
    KA_DEPENDS_ON(kaSemaphore);
    KA_DEPENDS_ON(kaInternalLightObjHandlePool);
    KA_DEPENDS_ON(kaDxShaderConstantHelper);
    KA_DEPENDS_ON(kaMatrixStack);
    KA_DEPENDS_ON(kaIntList);
    KA_DEPENDS_ON(kaVec4fList);
    KA_DEPENDS_ON(kaMatrix44fList);
}

void RenderDestination::reset()
{
    _iType = KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    _iWidth = 0;
    _iHeight = 0;
    _iColorBits = 24;
    _iAlphaBits = 8;
    _iDepthBits = 16;
    _iStencilBits = 0;
    _fPixelAspectRatio = 0.0f;
    _renderSurface = nullptr;
    _depthStencilSurface = nullptr;
    _texture = nullptr;
    _textureHandle = -1;
    _ownsTexture = false;
    _textureLevel = 0;
}

// Unlike getDeviceCaps, this reports an error for a null context or a missing wrapper. A wrapper
// whose device is not created yet yields null silently, so chained calls need deviceExists_Dx
// first.
IDirect3DDevice9* getDevice(const kaDxVisualContext* context)
{
    kaDxDevice* device = context ? context->getDxDevice() : nullptr;
    if (!device) {
        kaReportError("You can't dereference a null pointer");
        return nullptr;
    }
    return device->getDevice();
}

D3DCAPS9* getDeviceCaps(const kaDxVisualContext* context)
{
    kaDxDevice* device = context ? context->getDxDevice() : nullptr;
    return device ? device->getDeviceCaps() : nullptr;
}

namespace {

kaRegistry* registry()
{
    return ArkCore_function()->getRegistry();
}

} // namespace

// The state starts with lighting, blending, stencil, fog and culling off, depth test on with
// less-or-equal, and every colour channel writable. The arrays below are filled in the body
// because they are sized by the enum constants.
kaDxVisualContext::kaDxVisualContext()
    : _deviceLost(false), _needDefragment(false), _dirtyFlags(0xFFFFFFFFu), _useFixedFunction(true),
      _currentMultiSampleQuality(0), _currentBuf(-1), _backRenderDestinationHandle(-1), _clearColor(0, 0, 0, 1),
      _clearDepth(1.0f), _clearStencil(0), _viewportX(0), _viewportY(0), _viewportWidth(640), _viewportHeight(448),
      _viewportNear(0.0f), _viewportFar(1.0f), _viewportClipEnabled(true), _cullFaceEnabled(false),
      _cullFaceMode(KA_GFX_CULL_FACE_MODE_BACK), _colorMaskR(true), _colorMaskG(true), _colorMaskB(true),
      _colorMaskA(true), _blendingEnabled(false), _srcBlendMode(KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA),
      _destBlendMode(KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA), _alphaTestEnabled(false),
      _alphaFunc(KA_GFX_ALPHA_FUNCTION_GEQUAL), _alphaRefValue(0.0f), _depthTestEnabled(true),
      _depthTestFunc(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL), _depthWriteEnabled(true), _fillMode(KA_GFX_RENDER_MODE_FILL),
      _stencilState(false), _stencilRefVal(0), _stencilRMask(0xFFFFFFFFu), _stencilWMask(0xFFFFFFFFu), _stencilFunc(0),
      _stencilOpSF(0), _stencilOpZP(0), _stencilOpZF(0), _blendEquation(KA_GFX_BLENDING_EQUATION_ADD),
      _vertexBlendingEnabled(false), _idOfCurrentPalette(-1), _shadingMode(KA_GFX_SHADING_MODE_SMOOTH),
      _bNormalizeNormalsState(false), _fogEnable(false), _fogDensity(0.0f), _fogMode(KA_GFX_FOG_MODE_EXP2),
      _fogColor(0, 0, 0, 0), _fogNear(1.0f), _fogFar(1000.0f), _projectionZscale(1.0f), _cachedMvmNameHandle(0),
      _cachedProjNameHandle(0), _cachedMvpNameHandle(0), _cachedViewInverseNameHandle(0), _cachedModelNameHandle(0),
      _disableHardwareSphereMapping(false), _maxTexBlendStage(MAX_NUM_TEXTURE_STAGES), _lightingEnabled(false),
      _maxActiveLights(DEFAULT_NUM_LIGHT_OBJECTS), _activeLightCount(0), _sceneAmbient(0, 0, 0, 0), _material(nullptr),
      _globalVertexColor(0xFFFFFFFFu), _specularEnabled(true), _materialVertexColorEmulationState(false),
      _forceMaterialVertexColorEmulation(false), _disableMaterialVertexColorEmulation(false), _usesVertexArray2(true),
      _softwareVertexProcessing(false), _currentDXVertexShader(nullptr), _currentDXVertexDeclaration(nullptr),
      _mvmSetToIdentity(false), _enableMVMRestore(true), _cgContext(nullptr), _cgVertexProfile(0), _cgPixelProfile(0)
{
    // Stream formats start at 0 and stage textures at -1, meaning nothing bound. Every stage reads
    // its coordinates from the vertex.
    for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS; ++stream) _currentDXFlexibleVertexFormat[stream] = 0;
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _currentTexture[stage] = -1;
        _texColorStageType[stage] = _texAlphaStageType[stage] = 0;
        _texColorStageFunc[stage] = _texAlphaStageFunc[stage] = 0;
        _texCoordIndex[stage] = 0;
        _texCoordSource[stage] = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
        _textureTransformFlags[stage] = 0;
        _textureMatrixEnabled[stage] = false;
        _textureTransformCount[stage] = 0;
    }
}

void kaDxVisualContext::userAllocateFields(bool full)
{
    kaVisualContext::userAllocateFields(full);
}

// The base instantiation runs first so the constructed fields exist. Each registry read passes the
// current value as its default, so a missing key leaves the value unchanged. dumpShaderConstants
// is process-wide, so this read affects every context. The init steps run before open, so no
// device exists yet.
void kaDxVisualContext::userInstantiate(bool full)
{
    kaVisualContext::userInstantiate(full);
    initStatistic();
    // The semaphore is created here, before any stream or array can take it around buffer work.
    if (_externalDataSemaphore) _externalDataSemaphore->create();
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "showDXCalls", gShowDXCalls, gShowDXCalls);
    bool dumpShaderConstants = getDumpShaderConstants();
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "dumpShaderConstants", dumpShaderConstants,
                       dumpShaderConstants);
    setDumpShaderConstants(dumpShaderConstants);
    // The debugShaders setting is only read when a device wrapper was constructed; otherwise it is
    // skipped silently.
    if (_dxDevice) {
        bool debugShaders = _dxDevice->getDebugShaders();
        kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "debugShaders", debugShaders, debugShaders);
        _dxDevice->setDebugShaders(debugShaders);
    }
    initRenderDestinations();
    initVertexShader();
    initPixelShader();
    initTextureStages();
    initLighting();
    initMaterial();
    initMatrices();
    initGeometry();
}

// Volatile resources are released first, while the device wrapper is still held. The texture
// manager goes before the texture helper it works through. The asset loader helper is cleared only
// if it still points at this context, so another context's registration survives. The device
// wrapper is dropped last, just before the base release.
void kaDxVisualContext::userRelease()
{
    releaseVolatileResources();
    _pBufList = nullptr;
    _lightList = nullptr;
    uninitializeTextureManager();
    if (kaDxCommonAssetLoaderHelper::getVisualContext() == this) kaDxCommonAssetLoaderHelper::setVisualContext(nullptr);
    if (_textureHelper) _textureHelper->releaseOutstandingTextures();
    _textureHelper = nullptr;
    uninitTextureStages();
    uninitMaterial();
    uninitMatrices();
    uninitGeometry();
    uninitCg();
    uninitLighting();
    uninitVertexShader();
    uninitPixelShader();
    _dxDevice = nullptr;
    kaVisualContext::userRelease();
}

// Returns 0 on success, and also on a repeated call, which only leaves a notice. Returns 1 when
// the device cannot be created. The check requires a render destination to have been chosen into
// _currentBuf before opening.
int kaDxVisualContext::open()
{
    if (deviceExists_Dx()) {
        kaReportNotice("kaDxVisualContext::open() called twice on the same context.");
        return 0;
    }
    loadDefaultDriverDatabase();
    KA_CHECK(_currentBuf != -1);
    if (!createDevice(_currentBuf)) {
        kaReportError("FAILED TO CREATE RENDERING DEVICE.");
        return 1;
    }
    KA_CHECK(deviceExists_Dx());
    // The texture helper gets the device and this context before the texture manager is
    // initialised below.
    if (_textureHelper) {
        _textureHelper->setDxDevice(_dxDevice);
        _textureHelper->setContext(this);
    }
    kaDxCommonAssetLoaderHelper::setVisualContext(this);
    bool useCg = true;
    // The Cg runtime is loaded unless the setting is explicitly off, because the default passed is
    // true.
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "useCgRuntime", useCg, true);
    if (useCg) {
        kaReportNotice("Enable Cg Runtime");
        initCg();
    }
    initializeTextureManager();
    const char* name = getMeta() ? getMeta()->getName() : "kaDxVisualContext";
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "useGlobalTextureWrap", _useGlobalTextureWrap,
                       _useGlobalTextureWrap);
    kaReportNotice("%s will use %s texture wrap.", name, _useGlobalTextureWrap ? "global" : "per-texture");
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "useGlobalTextureFilter", _useGlobalTextureFilter,
                       _useGlobalTextureFilter);
    kaReportNotice("%s will use %s texture filter.", name, _useGlobalTextureFilter ? "global" : "per-texture");
    // The whole state is sent first, then the default groups are applied on top. _pCurrentContext
    // is updated only after both steps succeed.
    setupAll();
    resetToDefault(KA_GFX_DEFAULT_STATE_ALL);
    _pCurrentContext = this;
    return 0;
}

void kaDxVisualContext::setupAll()
{
    // Setting every dirty bit first means each group's later draw-time update also resends its
    // state, not only the setup calls below.
    _dirtyFlags = DIRTY_EVERYTHING;
    setupDrawing();
    setupTextureStages();
    setupTexture();
    setupMatrices();
    setupModes();
    setupFog();
    setupMaterial();
    setupLighting();
    setupVertexShader();
    setupPixelShader();
    setupGeometry();
}

// The format argument is ignored. Without the setting the answer is 0, which Direct3D present
// parameters take as the default refresh rate.
int kaDxVisualContext::getRefreshRate(D3DFORMAT)
{
    int rate = 0;
    kaGetRegistryValue(registry(), KA_REGISTRY_SECTION_GFX, "refreshRate", rate, 0);
    return rate;
}

// The abstract context has no capability table. It reports an error and answers 0, so a back end
// must override this.
int kaDxVisualContext::getCapability(KA_GFX_CAPABILITY) const
{
    kaReportError("This method (kaDxVisualContext::getCapability())need to be overriden!");
    return 0;
}

// Without a device it answers the error at once, without waiting. A device that is not lost clears
// any pending defragment request. A lost device is probed each call: any answer other than
// D3DERR_DEVICELOST, such as not-reset, triggers the recovery below.
KA_GFX_CONTEXT_ERROR kaDxVisualContext::getLastError()
{
    if (!deviceExists_Dx()) return KA_GFX_CONTEXT_ERROR_INVALID_DEVICE_STATE;
    if (_deviceLost) {
        const HRESULT answer = kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->TestCooperativeLevel()",
                                             getDevice(this)->TestCooperativeLevel());
        if (answer != D3DERR_DEVICELOST) {
            D3DPRESENT_PARAMETERS* params = _dxDevice->getDeviceParameters();
            // Only a windowed device whose back destination handle is still allocated in the pool
            // is re-derived from the desktop format.
            if (params->Windowed && _backRenderDestinationHandle != -1 && _pBufList &&
                _pBufList->isIndexAllocated(_backRenderDestinationHandle)) {
                RenderDestination* back = _pBufList->getElement(_backRenderDestinationHandle);
                _dxDevice->initDesktopDisplayFormat();
                const D3DFORMAT format = _dxDevice->getRenderTargetFormat(*back);
                // When the desktop-derived format differs from the present parameters, the back
                // buffer format and the back destination's colour, alpha, depth and stencil bit
                // counts are rewritten before the reset. This keeps the size queries consistent
                // with the rebuilt buffer.
                if (format != params->BackBufferFormat) {
                    kaReportInfo("Changing back-buffer format from %d to %d (D3DFORMAT).",
                                 static_cast<int>(params->BackBufferFormat), static_cast<int>(format));
                    params->BackBufferFormat = format;
                    TextureFormat description;
                    computeTextureFormat(format, &description);
                    back->_iColorBits = description.getColorBits();
                    back->_iAlphaBits = description.bitsAlpha;
                    computeTextureFormat(params->AutoDepthStencilFormat, &description);
                    back->_iDepthBits = description.bitsDepth;
                    back->_iStencilBits = description.bitsStencil;
                }
            }
            // A failed reset leaves _deviceLost set, so the wait below runs and the next query
            // tries again.
            if (resetDevice()) _deviceLost = false;
        }
    } else {
        _needDefragment = false;
    }
    if (_deviceLost) {
        // An installed wait function replaces Sleep; the 200 ms value is passed to either one.
        if (gSleep) gSleep(200);
        else Sleep(200);
        return KA_GFX_CONTEXT_ERROR_INVALID_DEVICE_STATE;
    }
    return KA_GFX_CONTEXT_ERROR_NONE;
}

// The base groups reset first; these lines only add the Direct3D extras. The texture branch
// rewrites bookkeeping arrays without marking dirty bits.
void kaDxVisualContext::resetToDefault(KA_GFX_DEFAULT_STATE groups)
{
    kaVisualContext::resetToDefault(groups);
    if (groups & KA_GFX_DEFAULT_STATE_MODES) {
        // The decal offset is cleared only when the context carries the kaDecalExt extension.
        if (kaDecalExt* decal = kaDecalExt::dynamicCast(getExt("kaDecalExt"))) decal->setDecalOffset(0);
        setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION_ADD);
    }
    if (groups & KA_GFX_DEFAULT_STATE_TEXTURE) {
        for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
            _texCoordIndex[stage] = 0;
            _texCoordSource[stage] = KA_GFX_TEXTURE_COORD_SOURCE_VERTEX;
            _textureTransformFlags[stage] = 2; // AUTO_UPDATE
            _textureMatrixEnabled[stage] = false;
            _textureTransformCount[stage] = 0;
        }
    }
}

// Only the geometry group is torn down; the device, shaders and textures stay.
void kaDxVisualContext::reset()
{
    uninitGeometry();
}

// Properties 1 and 2 are set even without Direct3D, so the database always gets the API name.
void kaDxVisualContext::detectDriverDatabaseProperties(kaDriverDatabase* database)
{
    if (!database) return;
    database->setProperty(1, "dx9");
    database->setProperty(2, "9.0");
    IDirect3D9* d3d = _dxDevice ? _dxDevice->getD3DObject() : nullptr;
    if (!d3d) {
        kaReportWarning("Could not detect driver version because D3D has not been initialized.");
        return;
    }
    D3DADAPTER_IDENTIFIER9 identifier;
    // The identifier is zeroed first because the adapter call's result is not checked; a failed
    // call therefore reports zero identifiers.
    std::memset(&identifier, 0, sizeof(identifier));
    d3d->GetAdapterIdentifier(static_cast<UINT>(_dxDevice->getAdapterNumber()), 0, &identifier);
    char text[64];
    // Each value is eight upper-case hex digits, for example VendorId 0x1234 becomes 00001234. The
    // chipset string joins three such values with dashes, 26 characters, which fits the 64-byte
    // buffer.
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned int>(identifier.VendorId));
    database->setProperty(3, text);
    kaReportInfo("VENDOR: %s", text);
    std::snprintf(text, sizeof(text), "%08X-%08X-%08X", static_cast<unsigned int>(identifier.DeviceId),
                  static_cast<unsigned int>(identifier.SubSysId), static_cast<unsigned int>(identifier.Revision));
    database->setProperty(4, text);
    kaReportInfo("CHIPSET: %s", text);
    kaSmartPointer<kaDriverVersion> version;
    // If the version object cannot be made, property 5 is left unset and nothing is reported.
    version.adopt(kaDriverVersion::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__));
    if (version) {
        version->setVersion(static_cast<unsigned long long>(identifier.DriverVersion.QuadPart));
        version->format(text, static_cast<int>(sizeof(text)));
        database->setProperty(5, text);
        kaReportInfo("DRIVER: %s", text);
    }
}

void kaDxVisualContext::setNativeWindowHandle(void* window)
{
    if (!_dxDevice) return;
    // Once the device exists, a different window is written into the present parameters and the
    // device is reset to bind it. Before creation, the window is only recorded for createDevice.
    if (deviceExists_Dx() && window != _dxDevice->getWindow()) {
        _dxDevice->getDeviceParameters()->hDeviceWindow = static_cast<HWND>(window);
        _dxDevice->setWindow(window);
        resetDevice();
    }
    _dxDevice->setWindow(window);
}

void* kaDxVisualContext::getNativeWindowHandle() const
{
    return _dxDevice ? _dxDevice->getWindow() : nullptr;
}

void kaDxVisualContext::setNativeDeviceHandle(void* dc)
{
    if (!_dxDevice) return;
    // The drawing context cannot change after creation; passing the same handle again falls
    // through and re-stores it.
    if (deviceExists_Dx() && dc != _dxDevice->getDrawingContext()) {
        kaReportNotice("Calls to setNativeDeviceHandle() have no\neffect after creating device");
        return;
    }
    _dxDevice->setDrawingContext(dc);
}

void* kaDxVisualContext::getNativeDeviceHandle() const
{
    return _dxDevice ? _dxDevice->getDrawingContext() : nullptr;
}

int kaDxVisualContext::getNumAdapters_Dx()
{
    IDirect3D9* d3d = _dxDevice ? _dxDevice->getD3DObject() : nullptr;
    // Without the Direct3D object the count is 0, so the range check in setAdapter_Dx fails for
    // every adapter.
    return d3d ? static_cast<int>(d3d->GetAdapterCount()) : 0;
}

void kaDxVisualContext::setAdapter_Dx(int adapter)
{
    // An adapter can only be chosen before the device is created; it must lie in 0 to count-1.
    KA_CHECK(!deviceExists_Dx());
    KA_CHECK(adapter >= 0 && adapter < getNumAdapters_Dx());
    if (_dxDevice) _dxDevice->setAdapterNumber(adapter);
}

int kaDxVisualContext::getAdapter_Dx()
{
    return _dxDevice ? _dxDevice->getAdapterNumber() : 0;
}

bool kaDxVisualContext::setGammaRamp(unsigned short* ramp)
{
    // Every gamma call answers false without a device wrapper, otherwise the wrapper's result.
    return _dxDevice && _dxDevice->setGammaRamp(ramp);
}

bool kaDxVisualContext::getGammaRamp(unsigned short* ramp)
{
    return _dxDevice && _dxDevice->getGammaRamp(ramp);
}

bool kaDxVisualContext::setGammaCorrection(float gamma)
{
    return _dxDevice && _dxDevice->setGammaCorrection(gamma);
}

bool kaDxVisualContext::getGammaCorrection(float& gamma)
{
    // The reference is passed to the wrapper as a pointer, which fills it directly.
    return _dxDevice && _dxDevice->getGammaCorrection(&gamma);
}

} // namespace Gfx
} // namespace Vesk
