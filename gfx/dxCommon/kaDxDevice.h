#ifndef GFX_DXCOMMON_KADXDEVICE_H
#define GFX_DXCOMMON_KADXDEVICE_H

// kaDxDevice: the Direct3D 9 objects of one visual context: the IDirect3D9 object (made when the
// wrapper is instantiated), the device (made by createDevice), the capability record, the
// presentation parameters and the lists of texture formats, depth-stencil formats and display
// modes the adapter supports. It turns a render-destination format and the "GFX" settings into
// presentation parameters, chooses back-buffer and depth-stencil formats, answers capability
// questions and drives the gamma ramp.
//
// Four static lists of callbacks, shared by every wrapper, let other libraries hear of device
// creation, reset, loss and destruction (appendDevice...Function; a function is kept once, the lists
// run in registration order and are emptied when any wrapper is released).
//
// The IDirect3D9 object comes from Direct3DCreate9 unless another creation function was installed
// with setDirect3DCreateFunction (a test installs a recording one).
//
// kaDxDeviceResetFunctionList: a core data list of such callbacks; apply(device) calls each in order.
//
// getInstalledDirectXVersion: the DirectX version installed (major * 256 + minor, 0x900 for 9.0 or
// newer, 0 when none is usable), probed by loading the system's DirectX libraries.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaRenderDestinationFormat.h>
#include <kaGfx/kaTDataList.h>

#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/kaGfxReflection.h>

#include <basken/kaDataList.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

#include <d3d9.h>

namespace Vesk {
namespace Gfx {

typedef void (*kaDxDeviceFunction)(IDirect3DDevice9* device);
typedef IDirect3D9*(WINAPI* kaDirect3DCreateFunction)(UINT sdkVersion);

class DRAVIK_API kaDxDeviceResetFunctionList : public kaValueList<kaDxDeviceFunction> {
    KA_DECLARE_CLASS(kaDxDeviceResetFunctionList, Vesk::kaDataList)

public:
    kaDxDeviceResetFunctionList() {}
    void apply(IDirect3DDevice9* device);
};

// The texture and depth-stencil formats the adapter supports, sorted by Direct3D format.
typedef kaTDataNoOperatorList<DXTextureFormat> kaDXTextureFormatList;
typedef kaTDataNoOperatorList<D3DDISPLAYMODE> kaDisplayModeList;

class DRAVIK_API kaDxDevice : public kaObject {
    KA_DECLARE_CLASS(kaDxDevice, Vesk::kaObject)
    KA_DECLARE_FIELD(kaRawRefMetaField, d3dObj)
    KA_DECLARE_FIELD(kaRawRefMetaField, device)
    KA_DECLARE_FIELD(kaRawRefMetaField, deviceCaps)
    KA_DECLARE_FIELD(kaIntMetaField, adapterNumber)
    KA_DECLARE_FIELD(kaStructMetaField, deviceParams)
    KA_DECLARE_FIELD(kaStructMetaField, deviceParamsDefault)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, deviceFlags)
    KA_DECLARE_FIELD(kaRawRefMetaField, textureFormats)
    KA_DECLARE_FIELD(kaRawRefMetaField, depthStencilFormats)
    KA_DECLARE_FIELD(kaRawRefMetaField, displayModes)
    KA_DECLARE_FIELD(kaRawRefMetaField, wnd)
    KA_DECLARE_FIELD(kaRawRefMetaField, dc)
    KA_DECLARE_FIELD(kaRawRefMetaField, videoMode)
    KA_DECLARE_FIELD(kaStructMetaField, desktopDisplayFormat)
    KA_DECLARE_FIELD(kaBoolMetaField, debugShaders)
    KA_DECLARE_FIELD(kaEnumMetaField, deviceType)
    KA_DECLARE_FIELD(kaBoolMetaField, forceLockableBackBuffer)
    KA_DECLARE_FIELD(kaFloatMetaField, gamma)

public:
    kaDxDevice();

    void userInstantiate(bool full) override;
    void userRelease() override;
    void userResetFields(bool full) override;

    virtual int getCapability(KA_GFX_CAPABILITY capability);
    // Gamma: 256 red, 256 green, 256 blue 16-bit entries.
    virtual bool setGammaRamp(unsigned short* ramp);
    virtual bool getGammaRamp(unsigned short* ramp);
    virtual bool setGammaCorrection(float gamma);
    virtual bool getGammaCorrection(float* gamma);

    // Device creation and re-creation with the stored parameters (after a failed reset).
    bool createDevice(D3DDEVTYPE type, unsigned int flags, kaRenderDestinationFormat& format);
    bool restoreDevice();

    // Presentation parameters from the format and the settings; the format's -1 members are
    // filled and its bits become those of the chosen formats.
    bool setDeviceParameters(kaRenderDestinationFormat& format);
    void initDefaultDxDeviceParameters();
    void initDesktopDisplayFormat();
    D3DFORMAT getDesktopDisplayFormat() const { return _desktopDisplayFormat.Format; }
    bool checkBackBufferFormat(D3DFORMAT format);
    D3DFORMAT getRenderTargetFormat(kaRenderDestinationFormat& format, bool unused = false);
    D3DFORMAT getDepthStencilFormat(int depthBits, int stencilBits, int group);
    D3DMULTISAMPLE_TYPE getMultiSampleType() const;
    const kaDXTextureFormatList* getTextureFormats() const { return _textureFormats; }
    const kaDXTextureFormatList* getDepthStencilFormats() const { return _depthStencilFormats; }
    const kaDisplayModeList* getDisplayModes() const { return _displayModes; }
    bool checkD3dFormat(D3DFORMAT format) const;
    D3DFORMAT findTextureFormat(TextureFormat* description, const D3DFORMAT* candidates) const;

    void setDebugShaders(bool on) { _debugShaders = on; }
    bool getDebugShaders() const { return _debugShaders; }
    void setForceLockableBackBuffer(bool on) { _forceLockableBackBuffer = on; }
    bool getForceLockableBackBuffer() const { return _forceLockableBackBuffer; }

    IDirect3D9* getD3DObject() const { return _d3dObj; }
    IDirect3DDevice9* getDevice() const { return _device; }
    D3DCAPS9* getDeviceCaps() const { return _deviceCaps; }
    unsigned int getDeviceFlags() const { return _deviceFlags; }
    D3DDEVTYPE getDeviceType() const { return _deviceType; }
    int getAdapterNumber() const { return _adapterNumber; }
    void setAdapterNumber(int adapter) { _adapterNumber = adapter; }
    D3DPRESENT_PARAMETERS* getDeviceParameters() { return &_deviceParams; }
    D3DPRESENT_PARAMETERS* getDefaultDeviceParameters() { return &_deviceParamsDefault; }
    kaVideoFormat* getVideoMode() const { return _videoMode; }
    void* getWindow() const { return _wnd; }
    void setWindow(void* window) { _wnd = window; }
    void* getDrawingContext() const { return _dc; }
    void setDrawingContext(void* dc) { _dc = dc; }
    // Releases the device before it is rebuilt; answers the references left. When some remain the
    // reference is taken back and the device stays as it was.
    unsigned long releaseDeviceForRebuild();

    static void appendDeviceCreatedFunction(kaDxDeviceFunction function);
    static void appendDeviceResetFunction(kaDxDeviceFunction function);
    static void appendDeviceLostFunction(kaDxDeviceFunction function);
    static void appendDeviceDestroyedFunction(kaDxDeviceFunction function);

    // The creation function of the IDirect3D9 object (null: Direct3DCreate9).
    static void setDirect3DCreateFunction(kaDirect3DCreateFunction function);
    // The Direct3D objects (IDirect3D9 objects and devices) that wrappers of the process hold.
    static int getLiveObjectCount();

    static kaDxDeviceResetFunctionList* _userDeviceCreatedFuncList;
    static kaDxDeviceResetFunctionList* _userDeviceResetFuncList;
    static kaDxDeviceResetFunctionList* _userDeviceLostFuncList;
    static kaDxDeviceResetFunctionList* _userDeviceDestroyedFuncList;

    // Public for the visual context and the texture store, which read and write them directly.
    IDirect3D9* _d3dObj;
    IDirect3DDevice9* _device;
    D3DCAPS9* _deviceCaps;
    int _adapterNumber;
    D3DPRESENT_PARAMETERS _deviceParams;
    D3DPRESENT_PARAMETERS _deviceParamsDefault;
    unsigned int _deviceFlags;
    kaDXTextureFormatList* _textureFormats;
    kaDXTextureFormatList* _depthStencilFormats;
    kaDisplayModeList* _displayModes;
    void* _wnd;
    void* _dc;
    kaVideoFormat* _videoMode;
    D3DDISPLAYMODE _desktopDisplayFormat;
    bool _debugShaders;
    D3DDEVTYPE _deviceType;
    bool _forceLockableBackBuffer;
    float _gamma;

protected:
    bool _deviceReleased; // _device was released for a rebuild and must not be used
    void enumTextureFormats();
    void enumDisplayModes(D3DFORMAT format);
    DWORD getPresentationInterval();
};

DRAVIK_API int getInstalledDirectXVersion();

} // namespace Gfx
} // namespace Vesk

#endif
