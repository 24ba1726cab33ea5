// kaDxDevice: the Direct3D 9 objects of a visual context, presentation parameters, format choice,
// capabilities, gamma and the device callbacks (see kaDxDevice.h); the report of a failed Direct3D
// call.
#include "dxCommon/kaDxDevice.h"

#include <basken/kaArkCore.h>
#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Shared by every kaDxDevice instance: the functions appended here stay registered across devices,
// and the userRelease of any instance releases all four lists and sets them back to null.
kaDxDeviceResetFunctionList* kaDxDevice::_userDeviceCreatedFuncList = nullptr;
kaDxDeviceResetFunctionList* kaDxDevice::_userDeviceResetFuncList = nullptr;
kaDxDeviceResetFunctionList* kaDxDevice::_userDeviceLostFuncList = nullptr;
kaDxDeviceResetFunctionList* kaDxDevice::_userDeviceDestroyedFuncList = nullptr;

namespace {

// When set through setDirect3DCreateFunction, userInstantiate calls this instead of
// Direct3DCreate9 to make the Direct3D object.
kaDirect3DCreateFunction gDirect3DCreate = nullptr;
// Counts the Direct3D object and the devices that the devices in this file currently hold: raised
// on each successful create, lowered on each release that drops the last reference.
// getLiveObjectCount reports it.
int gLiveObjects = 0;
// The report site that kaShowDXError passes to kaReportAtSite for every failed-call report.
kaReportSiteFlag gShowErrorSite = 0;

// The tag and category given to every tracked allocation in this file, so the lists and buffers
// made here can be found and freed under the same labels.
const unsigned int kTag = 16;
const char* const kCategory = "Gfx";

// The "GFX" section, made when missing.
int gfxSection(kaRegistry* registry)
{
    return registry ? registry->findSection("GFX", true) : -1;
}

// Reads a boolean from the "GFX" section into value, with defaultValue as the fallback. Callers
// treat a true result as a value that came from the registry.
bool readBool(const char* key, bool& value, bool defaultValue)
{
    kaRegistry* registry = ArkCore_function()->getRegistry();
    return kaGetRegistryValue(registry, gfxSection(registry), key, value, defaultValue);
}

// Reads an integer from the "GFX" section into value, with defaultValue as the fallback.
// getRenderTargetFormat and getDepthStencilFormat use a true result to decide whether to honour a
// registry override.
bool readInt(const char* key, int& value, int defaultValue)
{
    kaRegistry* registry = ArkCore_function()->getRegistry();
    return kaGetRegistryValue(registry, gfxSection(registry), key, value, defaultValue);
}

// Makes an empty texture-format list in the given pool. The result is null if the allocation
// fails, and enumTextureFormats checks for that.
kaDXTextureFormatList* newFormatList(kaMemoryPool* pool)
{
    return static_cast<kaDXTextureFormatList*>(
        kaDXTextureFormatList::instantiateFromPoolTracked(pool, kTag, kCategory, nullptr, __FILE__, __LINE__));
}

// Fills an entry from the format's description, then sets _dxFormat explicitly, because the sorted
// searches below match entries on their Direct3D format.
void appendFormat(kaDXTextureFormatList* list, D3DFORMAT format)
{
    DXTextureFormat entry;
    computeTextureFormat(format, &entry);
    entry._dxFormat = format;
    list->append(entry);
}

// Gives compareDXTextureFormat the three-argument signature that sortedFind expects. The context
// argument is ignored.
int compareFormats(const void* first, const void* second, void*)
{
    return compareDXTextureFormat(first, second);
}

// Orders display modes by width, then height, then format, then refresh rate. For example, 800x600
// sorts before 1024x768, and two 1024x768 modes in the same format sort by refresh rate, 60 before
// 75.
int compareModes(const void* first, const void* second)
{
    const D3DDISPLAYMODE* a = static_cast<const D3DDISPLAYMODE*>(first);
    const D3DDISPLAYMODE* b = static_cast<const D3DDISPLAYMODE*>(second);
    if (a->Width != b->Width) return a->Width < b->Width ? -1 : 1;
    if (a->Height != b->Height) return a->Height < b->Height ? -1 : 1;
    if (a->Format != b->Format) return static_cast<int>(a->Format) < static_cast<int>(b->Format) ? -1 : 1;
    if (a->RefreshRate != b->RefreshRate) return a->RefreshRate < b->RefreshRate ? -1 : 1;
    return 0;
}

// Takes the pointer by reference so the static list is nulled even when it was never made. A
// second call is then harmless.
void releaseList(kaDxDeviceResetFunctionList*& list)
{
    if (list) list->release();
    list = nullptr;
}

// Creates the list on first use in the system pool rather than a device's pool, because the list
// is static and outlives any one device. If that allocation fails, the function is silently not
// registered.
void appendTo(kaDxDeviceResetFunctionList*& list, kaDxDeviceFunction function)
{
    if (!list) {
        list = kaDxDeviceResetFunctionList::instantiateFromPoolTracked(kaMemoryPoolSystem_function(), kTag, kCategory,
                                                                       nullptr, __FILE__, __LINE__);
        if (!list) return;
    }
    // appendUnique keeps each function once, so registering the same callback twice does not run
    // it twice.
    list->appendUnique(function);
}

// Each of these is tested with CheckDeviceFormat as a texture on the current adapter format. The
// order here does not matter, because the resulting list is sorted.
const D3DFORMAT kTextureCandidates[] = {D3DFMT_R8G8B8,
                                        D3DFMT_R3G3B2,
                                        D3DFMT_A8R3G3B2,
                                        D3DFMT_A8P8,
                                        D3DFMT_P8,
                                        D3DFMT_A4L4,
                                        D3DFMT_D24X4S4,
                                        D3DFMT_D16_LOCKABLE,
                                        D3DFMT_D15S1,
                                        D3DFMT_A8R8G8B8,
                                        D3DFMT_X8R8G8B8,
                                        D3DFMT_R5G6B5,
                                        D3DFMT_X1R5G5B5,
                                        D3DFMT_A1R5G5B5,
                                        D3DFMT_A4R4G4B4,
                                        D3DFMT_A8,
                                        D3DFMT_X4R4G4B4,
                                        D3DFMT_L8,
                                        D3DFMT_A8L8,
                                        D3DFMT_DXT1,
                                        D3DFMT_DXT2,
                                        D3DFMT_DXT3,
                                        D3DFMT_DXT4,
                                        D3DFMT_DXT5,
                                        D3DFMT_D32,
                                        D3DFMT_D24S8,
                                        D3DFMT_D24X8,
                                        D3DFMT_D16,
                                        D3DFMT_R16F,
                                        D3DFMT_G16R16F,
                                        D3DFMT_A16B16G16R16F,
                                        D3DFMT_R32F,
                                        D3DFMT_G32R32F,
                                        D3DFMT_A32B32G32R32F,
                                        D3DFMT_V8U8,
                                        D3DFMT_V16U16,
                                        D3DFMT_L6V5U5,
                                        D3DFMT_Q8W8V8U8,
                                        D3DFMT_X8L8V8U8,
                                        D3DFMT_A2R10G10B10};

// The depth/stencil formats tried by enumTextureFormats. The accepted ones are sorted, and
// getDepthStencilFormat breaks score ties by that sorted order.
const D3DFORMAT kDepthCandidates[] = {D3DFMT_D32,   D3DFMT_D24X4S4, D3DFMT_D24X8,       D3DFMT_D15S1,
                                      D3DFMT_D24S8, D3DFMT_D16,     D3DFMT_D16_LOCKABLE};

// getRenderTargetFormat returns the first entry whose colour and alpha bit counts equal the
// request. An entry earlier in this list therefore wins over a later one with the same counts.
const D3DFORMAT kRenderTargetCandidates[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5,
                                             D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_A2R10G10B10};

// Indexed by the presentationInterval setting, from 0 to 4. For example, index 2 selects
// D3DPRESENT_INTERVAL_TWO.
const DWORD kPresentationIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO,
                                        D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR};

} // namespace

KA_GFX_REFLECT_CLASS(kaDxDeviceResetFunctionList, KA_CONCRETE)
{
    // The list holds plain function pointers, so it is declared with plain storage and no
    // per-element object handling.
    kaGfxDeclarePlainStorage(kaRegistration_, nullptr);
}

// Calls each registered function, in the order they were appended, with the given device. Null
// entries are skipped.
void kaDxDeviceResetFunctionList::apply(IDirect3DDevice9* device)
{
    for (int i = 0; i < getCount(); ++i) {
        if (kaDxDeviceFunction function = get(i)) function(device);
    }
}

KA_GFX_REFLECT_CLASS(kaDxDevice, KA_CONCRETE)
{
    // Live Direct3D objects, handles and per-run enumerations are marked non-persistent, so only
    // settings such as adapter, flags, gamma and device type carry defaults.
    KA_FIELD(d3dObj)->setPersistent(false);
    KA_FIELD(device)->setPersistent(false);
    KA_FIELD(deviceCaps)->setPersistent(false);
    KA_FIELD(adapterNumber)->setDefault(0);
    KA_FIELD(deviceParams)->setPersistent(false);
    KA_FIELD(deviceParamsDefault)->setPersistent(false);
    KA_FIELD(deviceFlags)->setDefault(0u);
    KA_FIELD(textureFormats)->setPersistent(false);
    KA_FIELD(depthStencilFormats)->setPersistent(false);
    KA_FIELD(displayModes)->setPersistent(false);
    KA_FIELD(wnd)->setPersistent(false);
    KA_FIELD(dc)->setPersistent(false);
    KA_FIELD(videoMode)->setPersistent(false);
    KA_FIELD(desktopDisplayFormat)->setPersistent(false);
    KA_FIELD(debugShaders)->setDefault(false);
    KA_FIELD(gamma)->setDefault(1.0f);
    KA_FIELD(forceLockableBackBuffer)->setDefault(false);
    KA_FIELD(deviceType)->setDefault(static_cast<int>(D3DDEVTYPE_HAL));
    KA_DEPENDS_ON(kaDxDeviceResetFunctionList);
}

// Starts with no Direct3D objects. The real set-up happens in userInstantiate.
kaDxDevice::kaDxDevice()
    : _d3dObj(nullptr), _device(nullptr), _deviceCaps(nullptr), _adapterNumber(0), _deviceFlags(0),
      _textureFormats(nullptr), _depthStencilFormats(nullptr), _displayModes(nullptr), _wnd(nullptr), _dc(nullptr),
      _videoMode(nullptr), _debugShaders(false), _deviceType(D3DDEVTYPE_HAL), _forceLockableBackBuffer(false),
      _gamma(1.0f), _deviceReleased(false)
{
    std::memset(&_deviceParams, 0, sizeof(_deviceParams));
    std::memset(&_deviceParamsDefault, 0, sizeof(_deviceParamsDefault));
    std::memset(&_desktopDisplayFormat, 0, sizeof(_desktopDisplayFormat));
}

// Resetting fields only puts the adapter back to the first one, 0. The Direct3D objects are left
// untouched.
void kaDxDevice::userResetFields(bool full)
{
    kaObject::userResetFields(full);
    _adapterNumber = 0;
}

// The order matters here: the caps buffer must exist before GetDeviceCaps fills it, and the
// Direct3D object must exist before the desktop mode is read. initDefaultDxDeviceParameters copies
// that desktop mode, so it must come last.
void kaDxDevice::userInstantiate(bool full)
{
    kaObject::userInstantiate(full);
    std::memset(&_deviceParams, 0, sizeof(_deviceParams));
    std::memset(&_deviceParamsDefault, 0, sizeof(_deviceParamsDefault));
    _videoMode = static_cast<kaVideoFormat*>(kaMemory::kaMallocFromPoolTracked(
        sizeof(kaVideoFormat), getMemoryPool(), kTag, kCategory, nullptr, __FILE__, __LINE__));
    _deviceCaps = static_cast<D3DCAPS9*>(kaMemory::kaMallocFromPoolTracked(sizeof(D3DCAPS9), getMemoryPool(), kTag,
                                                                           kCategory, nullptr, __FILE__, __LINE__));
    if (_videoMode) std::memset(_videoMode, 0, sizeof(kaVideoFormat));
    if (_deviceCaps) std::memset(_deviceCaps, 0, sizeof(D3DCAPS9));
    // The hook from setDirect3DCreateFunction, if one is set, replaces the standard
    // Direct3DCreate9 call.
    _d3dObj = gDirect3DCreate ? gDirect3DCreate(D3D_SDK_VERSION) : Direct3DCreate9(D3D_SDK_VERSION);
    if (_d3dObj) {
        ++gLiveObjects;
        // The first query asks about the hardware device type on adapter 0. createDevice queries
        // the caps again for the device type actually chosen.
        if (_deviceCaps &&
            kaCheckDXCall(__FILE__, __LINE__, "d3dObj->GetDeviceCaps(_adapterNumber, D3DDEVTYPE_HAL, deviceCaps)",
                          _d3dObj->GetDeviceCaps(_adapterNumber, D3DDEVTYPE_HAL, _deviceCaps)) != D3D_OK) {
            kaReportNotice("Could not find a hardware-accelerated");
            kaReportNotice("device on default adapter number %d", _adapterNumber);
        }
    } else {
        kaReportError("Could not initialize Direct3D.");
        // The version packs major and minor numbers. For example, 0x801 is reported as 8.1, since
        // (0x801 & 0xF00) >> 8 is 8 and 0x801 & 0xFF is 1.
        const int version = getInstalledDirectXVersion();
        if (version < 0x900) {
            kaReportError("DirectX 9.0 or newer is required to run this program.\nDirectX version %d.%d is currently "
                          "installed.",
                          (version & 0xF00) >> 8, version & 0xFF);
        }
    }
    initDesktopDisplayFormat();
    initDefaultDxDeviceParameters();
}

// Undoes userInstantiate and createDevice. Lists and buffers are freed, then the device and the
// Direct3D object are released, each lowering the live count once.
void kaDxDevice::userRelease()
{
    if (_textureFormats) _textureFormats->release();
    if (_depthStencilFormats) _depthStencilFormats->release();
    if (_displayModes) _displayModes->release();
    _textureFormats = nullptr;
    _depthStencilFormats = nullptr;
    _displayModes = nullptr;
    kaMemory::kaFreeTracked(_deviceCaps, kTag, kCategory, nullptr, __FILE__, __LINE__);
    kaMemory::kaFreeTracked(_videoMode, kTag, kCategory, nullptr, __FILE__, __LINE__);
    _deviceCaps = nullptr;
    _videoMode = nullptr;
    if (_device) {
        _device->Release();
        _device = nullptr;
        --gLiveObjects;
    }
    if (_d3dObj) {
        _d3dObj->Release();
        _d3dObj = nullptr;
        --gLiveObjects;
    }
    // These lists are static, so releasing any one device drops the callbacks registered for every
    // device.
    releaseList(_userDeviceCreatedFuncList);
    releaseList(_userDeviceResetFuncList);
    releaseList(_userDeviceLostFuncList);
    releaseList(_userDeviceDestroyedFuncList);
    kaObject::userRelease();
}

// The four append functions each add to one static list, creating it on first use. The same
// function is stored only once per list.
void kaDxDevice::appendDeviceCreatedFunction(kaDxDeviceFunction function)
{
    appendTo(_userDeviceCreatedFuncList, function);
}

void kaDxDevice::appendDeviceResetFunction(kaDxDeviceFunction function)
{
    appendTo(_userDeviceResetFuncList, function);
}

void kaDxDevice::appendDeviceLostFunction(kaDxDeviceFunction function)
{
    appendTo(_userDeviceLostFuncList, function);
}

void kaDxDevice::appendDeviceDestroyedFunction(kaDxDeviceFunction function)
{
    appendTo(_userDeviceDestroyedFuncList, function);
}

// Pass null to go back to Direct3DCreate9. Only devices instantiated after the call are affected.
void kaDxDevice::setDirect3DCreateFunction(kaDirect3DCreateFunction function)
{
    gDirect3DCreate = function;
}

int kaDxDevice::getLiveObjectCount()
{
    return gLiveObjects;
}

// If the adapter query fails, the desktop format stays all zero. The default parameters built from
// it then have a zero size and an unknown format.
void kaDxDevice::initDesktopDisplayFormat()
{
    std::memset(&_desktopDisplayFormat, 0, sizeof(_desktopDisplayFormat));
    if (!_d3dObj) {
        kaReportInternalError(__FILE__, __LINE__, "Direct3D has not been initialized.");
        return;
    }
    D3DDISPLAYMODE mode;
    std::memset(&mode, 0, sizeof(mode));
    if (kaCheckDXCall(__FILE__, __LINE__, "d3dObj->GetAdapterDisplayMode(_adapterNumber, &dispMode)",
                      _d3dObj->GetAdapterDisplayMode(_adapterNumber, &mode)) == D3D_OK) {
        _desktopDisplayFormat = mode;
    }
}

// The defaults are a full-screen back buffer with the desktop's size and format, one buffer,
// discard swap and a 16-bit depth buffer. FullScreen_RefreshRateInHz is left zero here.
void kaDxDevice::initDefaultDxDeviceParameters()
{
    std::memset(&_deviceParamsDefault, 0, sizeof(_deviceParamsDefault));
    _deviceParamsDefault.BackBufferWidth = _desktopDisplayFormat.Width;
    _deviceParamsDefault.BackBufferHeight = _desktopDisplayFormat.Height;
    _deviceParamsDefault.BackBufferFormat = _desktopDisplayFormat.Format;
    _deviceParamsDefault.BackBufferCount = 1;
    _deviceParamsDefault.MultiSampleType = D3DMULTISAMPLE_NONE;
    _deviceParamsDefault.SwapEffect = D3DSWAPEFFECT_DISCARD;
    _deviceParamsDefault.Windowed = FALSE;
    _deviceParamsDefault.EnableAutoDepthStencil = TRUE;
    _deviceParamsDefault.AutoDepthStencilFormat = D3DFMT_D16;
    _deviceParamsDefault.Flags = 0;
}

// Maps the video mode's own multisample setting to the Direct3D type. If no video mode was
// allocated, it falls back to no multisampling.
D3DMULTISAMPLE_TYPE kaDxDevice::getMultiSampleType() const
{
    if (!_videoMode) {
        kaReportError("_videoMode struct not initialized");
        return D3DMULTISAMPLE_NONE;
    }
    return computeD3dMultiSampleType(_videoMode->_multiSampleType);
}

// The adapter format is the back buffer format without its alpha, while the back buffer keeps the
// format as given. Windowed mode is assumed whenever there is no video mode.
bool kaDxDevice::checkBackBufferFormat(D3DFORMAT format)
{
    if (!_d3dObj) {
        kaReportNotice("Direct3D has not been initialized.");
        return false;
    }
    const BOOL windowed = (_videoMode && _videoMode->_fullScreen) ? FALSE : TRUE;
    return SUCCEEDED(_d3dObj->CheckDeviceType(_adapterNumber, _deviceCaps ? _deviceCaps->DeviceType : _deviceType,
                                              getD3dFormatWithoutAlpha(format), format, windowed));
}

// A renderTargetFormat registry value takes priority if the adapter accepts it. Otherwise the
// first entry in kRenderTargetCandidates with matching colour and alpha bits is returned. The
// second parameter is unused.
D3DFORMAT kaDxDevice::getRenderTargetFormat(kaRenderDestinationFormat& format, bool)
{
    int registryFormat = 0;
    if (readInt("renderTargetFormat", registryFormat, 0)) {
        if (checkBackBufferFormat(static_cast<D3DFORMAT>(registryFormat))) {
            kaReportDetail("Using render target format from the registry.");
            return static_cast<D3DFORMAT>(registryFormat);
        }
        kaReportInfo("Ignoring unsupported mode %d specified for renderTargetFormat", registryFormat);
    }
    for (D3DFORMAT candidate : kRenderTargetCandidates) {
        TextureFormat description;
        computeTextureFormat(candidate, &description);
        if (description.getColorBits() == format._iColorBits && description.bitsAlpha == format._iAlphaBits) {
            return candidate;
        }
    }
    kaReportWarning("Requested an unsupported format");
    return D3DFMT_UNKNOWN;
}

// Requires enumTextureFormats to have filled _depthStencilFormats first. A registry
// depthStencilFormat is only taken if it appears in that list.
D3DFORMAT kaDxDevice::getDepthStencilFormat(int d, int s, int group)
{
    int registryFormat = 0;
    if (readInt("depthStencilFormat", registryFormat, 0)) {
        if (_depthStencilFormats) {
            for (int i = 0; i < _depthStencilFormats->getCount(); ++i) {
                if (static_cast<int>(_depthStencilFormats->get(i)._dxFormat) == registryFormat) {
                    kaReportDetail("Using depth/stencil format from registry");
                    return static_cast<D3DFORMAT>(registryFormat);
                }
            }
        }
        kaReportInfo("Ignoring unsupported depthStencilFormat %d", registryFormat);
    }
    // The current flag is the default, so a registry value overrides it and its absence leaves it
    // unchanged.
    readBool("forceLockableBackBuffer", _forceLockableBackBuffer, _forceLockableBackBuffer);
    const int count = _depthStencilFormats ? _depthStencilFormats->getCount() : 0;
    if (count == 0) {
        kaReportNotice("Device does not have any valid depth/stencil formats.");
        return D3DFMT_UNKNOWN;
    }
    // A negative depth request means no preference; it becomes the defaultZBufferBits setting, or
    // 16 if that is not set.
    if (d < 0) readInt("defaultZBufferBits", d, 16);
    const DXTextureFormat* list = _depthStencilFormats->getArray();
    if (_forceLockableBackBuffer) {
        for (int i = 0; i < count; ++i) {
            if (list[i]._dxFormat == D3DFMT_D16_LOCKABLE) {
                kaReportDetail("Using D3DFMT_D16_LOCKABLE depth / stencil buffer");
                return D3DFMT_D16_LOCKABLE;
            }
        }
    }
    // The first entry that passes the filter with the best score (smaller wins; ties: the earlier).
    auto pick = [&](auto accept, auto score) {
        int best = -1;
        int bestScore = 0;
        for (int i = 0; i < count; ++i) {
            if (!accept(list[i])) continue;
            const int value = score(list[i]);
            if (best < 0 || value < bestScore) {
                best = i;
                bestScore = value;
            }
        }
        return best;
    };
    // Total depth plus stencil bits. Smaller wins, so the tightest format that still meets the
    // request is chosen.
    auto sum = [](const DXTextureFormat& f) { return f.bitsDepth + f.bitsStencil; };
    int found = -1;
    // Step 1 is an exact match on depth, stencil and group. Each later step runs only if every
    // earlier step found nothing.
    for (int i = 0; i < count && found < 0; ++i) {
        if (list[i].bitsDepth == d && list[i].bitsStencil == s && list[i].group == group) found = i;
    }
    // Step 2 keeps the stencil and group exact and allows more depth bits. For a request of 16
    // depth and 0 stencil with only D24X8 and D32 in the list, both pass and D24X8 wins with a
    // total of 24.
    if (found < 0) {
        found = pick(
            [&](const DXTextureFormat& f) { return f.bitsDepth >= d && f.bitsStencil == s && f.group == group; }, sum);
    }
    // Step 3 drops the group and allows more stencil bits as well.
    if (found < 0) found = pick([&](const DXTextureFormat& f) { return f.bitsDepth >= d && f.bitsStencil >= s; }, sum);
    // Steps 4 and 5 run only when any stencil was requested. Step 4 keeps the depth floor and
    // takes the format with the most stencil bits.
    if (found < 0 && s >= 1) {
        found = pick([&](const DXTextureFormat& f) { return f.bitsDepth >= d && f.bitsStencil >= 1; },
                     [](const DXTextureFormat& f) { return -static_cast<int>(f.bitsStencil); });
        if (found < 0) {
            // Step 5 lowers the depth floor to at most 1 and prefers the largest total of depth
            // plus stencil.
            const int minDepth = d < 1 ? d : 1;
            found = pick([&](const DXTextureFormat& f) { return f.bitsDepth >= minDepth && f.bitsStencil >= 1; },
                         [&](const DXTextureFormat& f) { return -sum(f); });
        }
        if (found < 0) {
            kaReportDetail("Requested a stencil buffer, but stencil buffers are not supported by the current "
                           "hardware.");
        }
    }
    // Step 6 gives up on stencil and takes the smallest format with enough depth. For 24 depth and
    // 8 stencil with only D16 and D24X8 available, steps 1 to 5 fail and D24X8 is chosen here.
    if (found < 0) found = pick([&](const DXTextureFormat& f) { return f.bitsDepth >= d; }, sum);
    // Step 7 accepts any entry. The score -depth*256+stencil puts the deepest format first and
    // breaks ties by fewer stencil bits, so D32 beats D24S8. Because count is above zero, found is
    // valid from here on.
    if (found < 0) {
        found = pick([](const DXTextureFormat&) { return true; },
                     [](const DXTextureFormat& f) { return -static_cast<int>(f.bitsDepth) * 256 + f.bitsStencil; });
    }
    kaReportDetail("Using %d bit depth buffer and %d bit stencil buffer.", list[found].bitsDepth,
                   list[found].bitsStencil);
    return list[found]._dxFormat;
}

// The registry value overrides the video mode's interval. If the caps are missing or lack the
// chosen interval, the result is D3DPRESENT_INTERVAL_DEFAULT.
DWORD kaDxDevice::getPresentationInterval()
{
    int index = 0;
    readInt("presentationInterval", index, _videoMode ? _videoMode->_presentationInterval : 0);
    if (index < 0 || index > 4) {
        kaReportError("Invalid presentation interval (%d) selected", index);
        return D3DPRESENT_INTERVAL_DEFAULT;
    }
    // Index 0 is immediate presentation and index 1 is one vertical blank. The caps bit test
    // checks the same flag value.
    const DWORD interval = kPresentationIntervals[index];
    if (!_deviceCaps || (_deviceCaps->PresentationIntervals & interval) == 0) {
        kaReportNotice("Presentation interval of %d is not supported by this device.                 Using "
                       "presentation interval of %d instead.",
                       static_cast<int>(interval), 0);
        return D3DPRESENT_INTERVAL_DEFAULT;
    }
    return interval;
}

// Must run after _deviceParams.BackBufferFormat is set, because both lists are checked against
// that format. The lists are rebuilt from empty on each call.
void kaDxDevice::enumTextureFormats()
{
    if (!_d3dObj) {
        kaReportNotice("Direct3D has not been initialized.");
        return;
    }
    if (!_textureFormats) _textureFormats = newFormatList(getMemoryPool());
    if (!_depthStencilFormats) _depthStencilFormats = newFormatList(getMemoryPool());
    if (!_textureFormats || !_depthStencilFormats) return;
    _textureFormats->removeAll();
    _depthStencilFormats->removeAll();
    // The adapter format must be a display format without alpha. For example, an A8R8G8B8 back
    // buffer is checked against its alpha-less counterpart.
    const D3DFORMAT adapterFormat = getD3dFormatWithoutAlpha(_deviceParams.BackBufferFormat);
    const D3DDEVTYPE type = _deviceCaps ? _deviceCaps->DeviceType : _deviceType;
    const UINT adapter = _deviceCaps ? _deviceCaps->AdapterOrdinal : static_cast<UINT>(_adapterNumber);
    for (D3DFORMAT candidate : kTextureCandidates) {
        const HRESULT res = _d3dObj->CheckDeviceFormat(adapter, type, adapterFormat, 0, D3DRTYPE_TEXTURE, candidate);
        if (res == D3D_OK) {
            appendFormat(_textureFormats, candidate);
        } else if (res != D3DERR_NOTAVAILABLE) {
            kaCheckDXCall(__FILE__, __LINE__, "res", res);
        }
    }
    // Sorting is required, because checkD3dFormat and findTextureFormat use a binary sortedFind on
    // this list.
    _textureFormats->quickSort(&compareDXTextureFormat);
    for (D3DFORMAT candidate : kDepthCandidates) {
        // A depth format is kept only if the adapter supports it as a depth/stencil surface and it
        // is also compatible with the chosen back buffer format.
        if (SUCCEEDED(_d3dObj->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                 candidate)) &&
            SUCCEEDED(_d3dObj->CheckDepthStencilMatch(adapter, type, adapterFormat, _deviceParams.BackBufferFormat,
                                                      candidate))) {
            appendFormat(_depthStencilFormats, candidate);
        }
    }
    _depthStencilFormats->quickSort(&compareDXTextureFormat);
}

// An adapter number past the count is reported, but enumeration still continues with it.
void kaDxDevice::enumDisplayModes(D3DFORMAT format)
{
    if (!_d3dObj) return;
    if (_adapterNumber >= static_cast<int>(_d3dObj->GetAdapterCount())) {
        kaReportError("Adapter %d exceeds total number of adapters found", _adapterNumber);
    }
    D3DADAPTER_IDENTIFIER9 identifier;
    std::memset(&identifier, 0, sizeof(identifier));
    _d3dObj->GetAdapterIdentifier(_adapterNumber, 0, &identifier);
    kaReportDetail("Enumerating modes for adapter %d: %s %s", _adapterNumber, identifier.Driver,
                   identifier.Description);
    // Any previous list is replaced, so the modes always match the most recent format asked for.
    if (_displayModes) _displayModes->release();
    _displayModes = static_cast<kaDisplayModeList*>(
        kaDisplayModeList::instantiateFromPoolTracked(getMemoryPool(), kTag, kCategory, nullptr, __FILE__, __LINE__));
    if (!_displayModes) return;
    // Modes are enumerated in the alpha-less display format, as EnumAdapterModes requires.
    const D3DFORMAT plain = getD3dFormatWithoutAlpha(format);
    const UINT count = _d3dObj->GetAdapterModeCount(_adapterNumber, plain);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        if (FAILED(_d3dObj->EnumAdapterModes(_adapterNumber, plain, i, &mode))) continue;
        // Each mode is stored twice, once as enumerated and once with getD3dFormatWithAlpha's
        // format. This lets a full-screen request for an alpha render target match a mode in
        // setDeviceParameters.
        _displayModes->append(mode);
        mode.Format = getD3dFormatWithAlpha(mode.Format);
        _displayModes->append(mode);
    }
    _displayModes->quickSort(&compareModes);
}

// Fills _deviceParams for CreateDevice and writes the format actually obtained back into format.
// Fields given as -1 take the desktop defaults; for example, a width of -1 becomes the desktop
// width.
bool kaDxDevice::setDeviceParameters(kaRenderDestinationFormat& format)
{
    TextureFormat description;
    if (format._iHeight == -1) format._iHeight = static_cast<int>(_deviceParamsDefault.BackBufferHeight);
    if (format._iWidth == -1) format._iWidth = static_cast<int>(_deviceParamsDefault.BackBufferWidth);
    computeTextureFormat(_deviceParamsDefault.BackBufferFormat, &description);
    if (format._iColorBits == -1) format._iColorBits = description.getColorBits();
    if (format._iAlphaBits == -1) format._iAlphaBits = description.bitsAlpha;
    computeTextureFormat(_deviceParamsDefault.AutoDepthStencilFormat, &description);
    if (format._iDepthBits == -1) format._iDepthBits = description.bitsDepth;
    if (format._iStencilBits == -1) format._iStencilBits = description.bitsStencil;

    // Everything not set below stays zero, including the depth settings until enumTextureFormats
    // has run.
    std::memset(&_deviceParams, 0, sizeof(_deviceParams));
    if (_videoMode) {
        readInt("multiSampleType", _videoMode->_multiSampleType, _videoMode->_multiSampleType);
        _deviceParams.MultiSampleType = computeD3dMultiSampleType(_videoMode->_multiSampleType);
    }
    _deviceParams.hDeviceWindow = static_cast<HWND>(_wnd);
    // Must precede enumDisplayModes, because the full-screen modes are listed and matched in this
    // format.
    const D3DFORMAT renderTarget = getRenderTargetFormat(format);
    const bool fullScreen = _videoMode && _videoMode->_fullScreen;
    if (!fullScreen) {
        _deviceParams.BackBufferWidth = static_cast<UINT>(format._iWidth);
        _deviceParams.BackBufferHeight = static_cast<UINT>(format._iHeight);
        _deviceParams.BackBufferFormat = renderTarget;
    } else {
        enumDisplayModes(renderTarget);
        // A refresh rate of 0 stands for the desktop's rate, and the value is kept in the video
        // mode for later calls.
        if (_videoMode->_refreshRate == 0.0f)
            _videoMode->_refreshRate = static_cast<float>(_desktopDisplayFormat.RefreshRate);
        bool found = false;
        // The first mode that matches width, height, format and the exact refresh rate is used.
        // Because the list is sorted, that is the lowest-ordered match.
        for (int i = 0; _displayModes && i < _displayModes->getCount() && !found; ++i) {
            const D3DDISPLAYMODE& mode = _displayModes->get(i);
            if (static_cast<int>(mode.Height) == format._iHeight && static_cast<int>(mode.Width) == format._iWidth &&
                mode.Format == renderTarget && static_cast<float>(mode.RefreshRate) == _videoMode->_refreshRate) {
                _deviceParams.BackBufferWidth = mode.Width;
                _deviceParams.BackBufferHeight = mode.Height;
                _deviceParams.BackBufferFormat = renderTarget;
                _deviceParams.FullScreen_RefreshRateInHz = mode.RefreshRate;
                found = true;
            }
        }
        // With no match, the desktop size and format are used. The refresh rate stays at the
        // default's zero unless some mode has the desktop's size and refresh rate.
        if (!found) {
            _deviceParams.BackBufferWidth = _deviceParamsDefault.BackBufferWidth;
            _deviceParams.BackBufferHeight = _deviceParamsDefault.BackBufferHeight;
            _deviceParams.BackBufferFormat = _deviceParamsDefault.BackBufferFormat;
            _deviceParams.FullScreen_RefreshRateInHz = _deviceParamsDefault.FullScreen_RefreshRateInHz;
            for (int i = 0; _displayModes && i < _displayModes->getCount(); ++i) {
                const D3DDISPLAYMODE& mode = _displayModes->get(i);
                if (mode.Width == _deviceParamsDefault.BackBufferWidth &&
                    mode.Height == _deviceParamsDefault.BackBufferHeight &&
                    mode.RefreshRate == _desktopDisplayFormat.RefreshRate) {
                    _deviceParams.FullScreen_RefreshRateInHz = _desktopDisplayFormat.RefreshRate;
                    break;
                }
            }
            kaReportNotice("Display resolution (%d, %d), format (%s), refresh rate (%f) not supported.", format._iWidth,
                           format._iHeight, getD3dFormatName(renderTarget),
                           static_cast<double>(_videoMode->_refreshRate));
            kaReportNotice("Reverting to default (%d, %d), format (%s), refresh rate (%d)",
                           static_cast<int>(_deviceParamsDefault.BackBufferWidth),
                           static_cast<int>(_deviceParamsDefault.BackBufferHeight),
                           getD3dFormatName(_deviceParamsDefault.BackBufferFormat),
                           static_cast<int>(_deviceParamsDefault.FullScreen_RefreshRateInHz));
            // The caller's format is corrected to the size actually used.
            format._iWidth = static_cast<int>(_deviceParams.BackBufferWidth);
            format._iHeight = static_cast<int>(_deviceParams.BackBufferHeight);
        }
    }
    _deviceParams.BackBufferCount = _deviceParamsDefault.BackBufferCount;
    // Set before the windowed vsync check, which may override it.
    _deviceParams.PresentationInterval = getPresentationInterval();
    _deviceParams.Flags = _deviceParamsDefault.Flags;
    _deviceParams.Windowed = fullScreen ? FALSE : TRUE;
    _deviceParams.SwapEffect = _deviceParamsDefault.SwapEffect;
    if (!fullScreen) {
        bool vsync = false;
        readBool("windowedVSync", vsync, false);
        // In a window, windowedVSync forces one vertical blank per present and copy swapping.
        if (vsync) {
            _deviceParams.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
            _deviceParams.SwapEffect = D3DSWAPEFFECT_COPY;
        }
    }
    // Checked after both branches, so a full-screen fallback to the desktop mode is validated too.
    if (!checkBackBufferFormat(_deviceParams.BackBufferFormat)) {
        if (!fullScreen) {
            kaReportError("The current desktop display mode does not support Direct3D rendering.");
        } else {
            kaReportError("The requested display mode does not support Direct3D rendering.");
        }
        return false;
    }
    // Must follow the BackBufferFormat choice, since both format lists depend on it.
    // getDepthStencilFormat below reads the depth list built here.
    enumTextureFormats();
    _deviceParams.EnableAutoDepthStencil = _deviceParamsDefault.EnableAutoDepthStencil;
    _deviceParams.AutoDepthStencilFormat =
        getDepthStencilFormat(format._iDepthBits, format._iStencilBits, TEXTURE_FORMAT_GROUP_DEFAULT);
    // With no usable depth format, the device is created without an automatic depth buffer rather
    // than failing.
    if (_deviceParams.AutoDepthStencilFormat == D3DFMT_UNKNOWN) {
        kaReportError("Could not find a valid depth/stencil buffer format.");
        _deviceParams.EnableAutoDepthStencil = FALSE;
    }
    // Reports back what was really chosen. For example, a request for 32 depth bits that ended as
    // D24S8 comes back as 24 depth and 8 stencil.
    computeTextureFormat(_deviceParams.BackBufferFormat, &description);
    format._iColorBits = description.getColorBits();
    format._iAlphaBits = description.bitsAlpha;
    if (_deviceParams.EnableAutoDepthStencil) {
        computeTextureFormat(_deviceParams.AutoDepthStencilFormat, &description);
        format._iDepthBits = description.bitsDepth;
        format._iStencilBits = description.bitsStencil;
    } else {
        format._iDepthBits = 0;
        format._iStencilBits = 0;
    }
    return true;
}

// Answers false before the first enumTextureFormats call, since the list does not exist yet.
bool kaDxDevice::checkD3dFormat(D3DFORMAT format) const
{
    if (!_textureFormats) return false;
    DXTextureFormat key;
    std::memset(&key, 0, sizeof(key));
    key._dxFormat = format;
    return _textureFormats->sortedFind(key, &compareFormats) >= 0;
}

// candidates is a list ending in D3DFMT_UNKNOWN, in the caller's order of preference. The first
// one the device supports is returned, and its full description is copied into description if
// given.
D3DFORMAT kaDxDevice::findTextureFormat(TextureFormat* description, const D3DFORMAT* candidates) const
{
    KA_CHECK(candidates != NULL);
    KA_CHECK(getTextureFormats());
    for (const D3DFORMAT* candidate = candidates; candidate && *candidate != D3DFMT_UNKNOWN; ++candidate) {
        if (!_textureFormats) break;
        DXTextureFormat key;
        std::memset(&key, 0, sizeof(key));
        key._dxFormat = *candidate;
        const int found = _textureFormats->sortedFind(key, &compareFormats);
        if (found >= 0) {
            if (description) *description = _textureFormats->get(found);
            return *candidate;
        }
    }
    kaReportInfo("Could not find any matching texture formats.");
    kaReportInfo("The requested format had the following characteristics:");
    // On failure, description still holds the caller's request and is only reported, not changed.
    if (description) {
        kaReportInfo("%d bitsRed, %d bitsGreen, %d bitsBlue, %d bitsAlpha, %d bitsIntensity", description->bitsRed,
                     description->bitsGreen, description->bitsBlue, description->bitsAlpha, description->bitsIntensity);
    }
    return D3DFMT_UNKNOWN;
}

// Without caps, a zeroed caps structure is used, so caps-based answers come out as 0.
int kaDxDevice::getCapability(KA_GFX_CAPABILITY capability)
{
    const D3DCAPS9 empty = {};
    const D3DCAPS9& caps = _deviceCaps ? *_deviceCaps : empty;
    const bool software = (_deviceFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    switch (capability) {
    // These limits are fixed values returned whatever the device reports.
    case KA_GFX_CAPABILITY_MAX_SIZE_X:
        return 1600;
    case KA_GFX_CAPABILITY_MAX_SIZE_Y:
        return 1200;
    case KA_GFX_CAPABILITY_MAX_COLOR_BITS:
        return 24;
    case KA_GFX_CAPABILITY_MAX_ALPHA_BITS:
        return 8;
    case KA_GFX_CAPABILITY_MAX_DEPTH_BITS:
        return 32;
    case KA_GFX_CAPABILITY_MAX_STENCIL_BITS:
        return 8;
    case KA_GFX_CAPABILITY_MAX_OFFSCREEN_RENDER_BUFFERS:
    case KA_GFX_CAPABILITY_MAX_OFFSCREEN_BUFFERS:
    case KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES_PSX2:
        return 0;
    case KA_GFX_CAPABILITY_MAX_TEXTURE_SIZE:
        // The smaller of the two texture dimensions, so a square texture of this size fits. For
        // example, 4096 wide and 2048 high gives 2048.
        return static_cast<int>(caps.MaxTextureWidth < caps.MaxTextureHeight ? caps.MaxTextureWidth
                                                                             : caps.MaxTextureHeight);
    case KA_GFX_CAPABILITY_MAX_TEXTURE_STAGES:
        return static_cast<int>(caps.MaxTextureBlendStages);
    case KA_GFX_CAPABILITY_MAX_LIGHTS:
        // Software vertex processing reports 8 lights. Hardware reports the device's count, capped
        // at 8.
        if (software) return 8;
        return caps.MaxActiveLights < 8 ? static_cast<int>(caps.MaxActiveLights) : 8;
    case KA_GFX_CAPABILITY_MAX_VISIBLE_BUFFERS:
    case KA_GFX_CAPABILITY_MAX_VERTEX_STREAM:
        return 1;
    case KA_GFX_CAPABILITY_CURRENT_TEXTURE_SETUP_SUPPORTED: {
        DWORD passes = 0;
        // Asks the device whether its current texture and render state can be drawn. This needs a
        // created device and answers 0 without one.
        return (_device &&
                kaCheckDXCall(__FILE__, __LINE__, "device->ValidateDevice(&passes)",
                              _device->ValidateDevice(&passes)) == D3D_OK)
            ? 1
            : 0;
    }
    case KA_GFX_CAPABILITY_MAX_VERTEX_BLEND_MATRICES:
        return static_cast<int>(caps.MaxVertexBlendMatrices);
    case KA_GFX_CAPABILITY_MAX_NUM_VERTEX_SHADER_CONSTANTS: {
        // Under hardware vertex processing with no vertex shader support, no constants are
        // reported. The check calls this function again with the shader capability.
        if ((_deviceFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) &&
            getCapability(KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT) == 0) {
            return 0;
        }
        // The device's count is raised to at least 96; for example, a caps value of 0 gives 96 and
        // 256 gives 256.
        const unsigned long long count = caps.MaxVertexShaderConst > 96 ? caps.MaxVertexShaderConst : 96;
        if (count > 0x7FFFFFFFull) {
            kaReportInternalError(__FILE__, __LINE__,
                                  "result overflowed on KA_GFX_CAPABILITY_MAX_NUM_VERTEX_SHADER_CONSTANTS.");
        }
        return static_cast<int>(count);
    }
    case KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT:
        // Needs vertex shader 1.1 or higher and no software vertex processing.
        return (caps.VertexShaderVersion >= D3DVS_VERSION(1, 1) && !software) ? 1 : 0;
    case KA_GFX_CAPABILITY_HARDWARE_PIXEL_SHADER_SUPPORT:
        // The major version sits in bits 8 to 15. For example, a version word of 0xFFFF0200 gives
        // major 2, so the answer is 1.
        return ((caps.PixelShaderVersion >> 8) & 0xFF) >= 1 ? 1 : 0;
    case KA_GFX_CAPABILITY_DOT_PRODUCT_3_TEXTURE_FUNCTION_SUPPORTED:
        return (caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) ? 1 : 0;
    case KA_GFX_CAPABILITY_HARDWARE_S3TC_DXT1_SUPPORT:
        // These depend on enumTextureFormats having run, so they answer 0 before device parameters
        // are set.
        return checkD3dFormat(D3DFMT_DXT1) ? 1 : 0;
    case KA_GFX_CAPABILITY_HARDWARE_S3TC_DXT3_SUPPORT:
        return checkD3dFormat(D3DFMT_DXT3) ? 1 : 0;
    case KA_GFX_CAPABILITY_HARDWARE_S3TC_DXT5_SUPPORT:
        return checkD3dFormat(D3DFMT_DXT5) ? 1 : 0;
    case KA_GFX_CAPABILITY_CUBE_MAP_SUPPORT:
        return (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) ? 1 : 0;
    case KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT_MAX_MAJOR_VERSION:
        return static_cast<int>((caps.VertexShaderVersion >> 8) & 0xFF);
    case KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT_MAX_MINOR_VERSION:
        return static_cast<int>(caps.VertexShaderVersion & 0xFF);
    case KA_GFX_CAPABILITY_HARDWARE_PIXEL_SHADER_SUPPORT_MAX_MAJOR_VERSION:
        return static_cast<int>((caps.PixelShaderVersion >> 8) & 0xFF);
    case KA_GFX_CAPABILITY_HARDWARE_PIXEL_SHADER_SUPPORT_MAX_MINOR_VERSION:
        return static_cast<int>(caps.PixelShaderVersion & 0xFF);
    case KA_GFX_CAPABILITY_MAX_SIMULTANEOUS_RENDER_BUFFERS:
        return static_cast<int>(caps.NumSimultaneousRTs);
    case KA_GFX_CAPABILITY_COUNT:
        return 0;
    default:
        kaReportError("Invalid parameter.");
        return 0;
    }
}

// Requires userInstantiate to have made the Direct3D object and caps buffer. Caps are queried
// again for the given device type before setDeviceParameters uses them.
bool kaDxDevice::createDevice(D3DDEVTYPE type, unsigned int flags, kaRenderDestinationFormat& format)
{
    if (!_d3dObj) {
        kaReportNotice("Direct3D has not been initialized.");
        return false;
    }
    _deviceType = type;
    KA_CHECK(_deviceCaps != NULL);
    if (!_deviceCaps) return false;
    std::memset(_deviceCaps, 0, sizeof(D3DCAPS9));
    if (kaCheckDXCall(__FILE__, __LINE__, "d3dObj->GetDeviceCaps(_adapterNumber, _deviceType, deviceCaps)",
                      _d3dObj->GetDeviceCaps(_adapterNumber, _deviceType, _deviceCaps)) != D3D_OK) {
        return false;
    }
    // Stored before setDeviceParameters so that later capability queries and restoreDevice use the
    // same flags.
    _deviceFlags = flags;
    if (!setDeviceParameters(format)) return false;
    IDirect3DDevice9* newDevice = nullptr;
    if (kaCheckDXCall(__FILE__, __LINE__,
                      "d3dObj->CreateDevice(_adapterNumber, _deviceType, (HWND)(void*)_wnd, _deviceFlags, "
                      "&_deviceParams, &newDevice)",
                      _d3dObj->CreateDevice(_adapterNumber, _deviceType, static_cast<HWND>(_wnd), _deviceFlags,
                                            &_deviceParams, &newDevice)) != D3D_OK ||
        !newDevice) {
        kaReportError("Failed to create device.");
        return false;
    }
    _device = newDevice;
    ++gLiveObjects;
    KA_CHECK(_device);
    // Creation still succeeds with the reference rasterizer; the only difference is the notice.
    if (_deviceType == D3DDEVTYPE_REF) {
        kaReportNotice("PERFORMANCE WARNING: NOT USING HARDWARE-ACCELERATED\nRENDERING--REFERENCE RASTERIZER "
                       "SELECTED.");
    }
    return true;
}

// Returns the references still held after dropping this one. If others remain, the reference is
// taken back, the device is kept and the count is returned. At zero, the pointer is kept only as a
// marker and _deviceReleased is set for restoreDevice.
unsigned long kaDxDevice::releaseDeviceForRebuild()
{
    if (!_device) return 0;
    const ULONG left = _device->Release();
    if (left != 0) {
        _device->AddRef();
    } else {
        --gLiveObjects;
        _deviceReleased = true;
    }
    return left;
}

// Makes a new device with the parameters and flags saved by createDevice.
bool kaDxDevice::restoreDevice()
{
    if (!_device) kaReportInternalError(__FILE__, __LINE__, "restoreDevice() _device != NULL");
    IDirect3DDevice9* newDevice = nullptr;
    const HRESULT result = _d3dObj ? _d3dObj->CreateDevice(_adapterNumber, _deviceType, static_cast<HWND>(_wnd),
                                                           _deviceFlags, &_deviceParams, &newDevice)
                                   : D3DERR_INVALIDCALL;
    if (kaCheckDXCall(__FILE__, __LINE__,
                      "d3dObj->CreateDevice(_adapterNumber, _deviceType, (HWND)(void*)_wnd, _deviceFlags, "
                      "&_deviceParams, &newDevice)",
                      result) != D3D_OK ||
        !newDevice) {
        kaReportError("Failed to create device. (restore event)");
        // A device released for the rebuild is never handed out again.
        if (_deviceReleased) _device = nullptr;
        _deviceReleased = false;
        return false;
    }
    _device = newDevice;
    _deviceReleased = false;
    ++gLiveObjects;
    return true;
}

// The ramp is 3 x 256 entries of red, then green, then blue, in D3DGAMMARAMP layout. Setting a raw
// ramp marks the gamma value unknown with -1. The result is true even without a device.
bool kaDxDevice::setGammaRamp(unsigned short* ramp)
{
    _gamma = -1.0f;
    if (_device) _device->SetGammaRamp(0, D3DSGR_CALIBRATE, reinterpret_cast<const D3DGAMMARAMP*>(ramp));
    return true;
}

// ramp must hold 3 x 256 entries. It is left untouched when there is no device, yet true is still
// returned.
bool kaDxDevice::getGammaRamp(unsigned short* ramp)
{
    if (_device) _device->GetGammaRamp(0, reinterpret_cast<D3DGAMMARAMP*>(ramp));
    return true;
}

// Rejects zero, negative and NaN values, since NaN also fails the greater-than test.
bool kaDxDevice::setGammaCorrection(float gamma)
{
    if (!(gamma > 0.0f)) {
        kaReportError("kaDxDevice::setGammaCorrection: %f bad parameter, gamma must greater than 0",
                      static_cast<double>(gamma));
        return false;
    }
    unsigned short ramp[3 * 256];
    // Entry i is 65535 * ((i+1)/256)^(1/gamma), rounded. With gamma 1, entry 0 is 256 and entry
    // 255 is 65535. With gamma 2.2, entry 127 (base 0.5) is about 47822.
    for (int i = 0; i < 256; ++i) {
        const float base = static_cast<float>(i + 1) / 256.0f;
        float value = 65535.0f * std::pow(base, 1.0f / gamma) + 0.5f;
        int entry = static_cast<int>(value);
        if (entry < 0) entry = 0;
        if (entry > 65535) entry = 65535;
        // The same curve goes to all three colour channels.
        ramp[i] = ramp[256 + i] = ramp[512 + i] = static_cast<unsigned short>(entry);
    }
    // setGammaRamp sets _gamma to -1, so the value is stored only after it.
    const bool result = setGammaRamp(ramp);
    _gamma = gamma;
    return result;
}

// Answers false after a raw ramp was set through setGammaRamp, because no single gamma value
// describes it.
bool kaDxDevice::getGammaCorrection(float* gamma)
{
    if (_gamma == -1.0f) return false;
    if (gamma) *gamma = _gamma;
    return true;
}

// Copies the error name into a local buffer of up to 511 characters, always null-terminated. It
// then reports file, line, call text and name as a notice.
void kaShowDXError(const char* file, int line, const char* callText, long result)
{
    char name[512];
    const char* found = kaGetDXErrorName(result);
    if (!found) found = "[DXGetErrorString9() returned a null pointer]";
    std::strncpy(name, found, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    kaReportAtSite(&gShowErrorSite, KA_REPORT_LEVEL_NOTICE, "%s(%d): %s returned %s", file, line, callText, name);
}

} // namespace Gfx
} // namespace Vesk
