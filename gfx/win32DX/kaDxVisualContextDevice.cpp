// kaDxVisualContext: device creation: adapter and device type, behaviour flags, the window's render
// destination bound to the back buffer, the created and reset callbacks.
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

bool readSetting(const char* key, bool defaultValue)
{
    kaRegistry* registry = ArkCore_function()->getRegistry();
    // Without a registry, the section passed on is -1.
    const int section = registry ? registry->findSection("GFX", true) : -1;
    bool value = defaultValue;
    kaGetRegistryValue(registry, section, key, value, defaultValue);
    return value;
}

} // namespace

// Settings are read first, then the adapter may change, then the handle is checked. Because of
// this order, setAdapter_Dx can run even for a handle that is then rejected. After creation, the
// back buffer and depth-stencil surface are fetched into that render destination, and its size
// sets the viewport.
bool kaDxVisualContext::createDevice(int handle)
{
    const bool forceFullScreen = readSetting("forceFullScreen", false);
    // Refrast is disabled by default. If both settings are on, disabling wins, because it is
    // tested first when the device type is chosen.
    bool disableRefRast = readSetting("disableRefRast", true);
    bool forceRefRast = readSetting("forceRefRast", false);
    if (disableRefRast && forceRefRast) kaReportNotice("Cannot both disable and force refrast");
    if (readSetting("enableNVPerfHUD", false)) {
        IDirect3D9* d3d = _dxDevice ? _dxDevice->getD3DObject() : nullptr;
        for (int adapter = 0; d3d && adapter < getNumAdapters_Dx(); ++adapter) {
            D3DADAPTER_IDENTIFIER9 identifier;
            std::memset(&identifier, 0, sizeof(identifier));
            d3d->GetAdapterIdentifier(static_cast<UINT>(adapter), 0, &identifier);
            // The description must match exactly. A match forces the reference device type for
            // this creation.
            if (std::strcmp(identifier.Description, "NVIDIA NVPerfHUD") == 0) {
                setAdapter_Dx(adapter);
                forceRefRast = true;
                disableRefRast = false;
                kaReportInfo("Found and selected NVIDIA NVPerfHUD Adapter");
                break;
            }
        }
    }
    if (!_pBufList || handle < 0 || handle >= _pBufList->getCapacity() || !_pBufList->isIndexAllocated(handle)) {
        kaReportError("Invalid handle: 0x%08x", handle);
        return false;
    }
    RenderDestination* buf = _pBufList->getElement(handle);
    KA_CHECK(buf != NULL);
    if (!buf || !_dxDevice) return false;

    unsigned int flags = 0;
    if (readSetting("preserveFPU", true)) {
        flags |= D3DCREATE_FPU_PRESERVE;
    } else {
        kaReportInfo("FPU preserve disabled.");
    }
    if (readSetting("multiThreaded", false)) {
        flags |= D3DCREATE_MULTITHREADED;
        kaReportInfo("Creating multi-threaded DX device.");
    }
    const bool usePureDevice = readSetting("usePureDevice", false);
    const bool disableHardwareTransform = readSetting("disableHWTransformAndLight", false);
    const D3DCAPS9* caps = _dxDevice->getDeviceCaps();
    const DWORD devCaps = caps ? caps->DevCaps : 0;
    const bool hardwareTransform = (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // Vertex processing is software when hardware T&L is switched off or missing, hardware (pure
    // if asked and supported) when mixed mode is switched off, and mixed otherwise. So a pure
    // device is only possible with hardware processing.
    if (disableHardwareTransform || !hardwareTransform) {
        flags |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        if (hardwareTransform) kaReportInfo("Hardware transformation and lighting has been disabled.");
    } else if (readSetting("disableMixedModeVertexProcessing", false)) {
        flags |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
        kaReportInfo("Mixed-mode vertex processing has been disabled.");
        if (usePureDevice && (devCaps & D3DDEVCAPS_PUREDEVICE)) {
            flags |= D3DCREATE_PUREDEVICE;
            kaReportInfo("Using a pure device (D3DCREATE_PUREDEVICE).");
        }
    } else {
        flags |= D3DCREATE_MIXED_VERTEXPROCESSING;
    }
    if (usePureDevice && !(flags & D3DCREATE_PUREDEVICE)) {
        kaReportNotice("Could not create a pure device (D3DCREATE_PUREDEVICE) because\nit is either not supported by "
                       "the current hardware, or is not\ncompatible with the other device parameters.");
    }
    if (forceFullScreen && _dxDevice->getVideoMode()) _dxDevice->getVideoMode()->_fullScreen = 1;

    bool created = false;
    if (disableRefRast) {
        created = _dxDevice->createDevice(D3DDEVTYPE_HAL, flags, *buf);
    } else if (forceRefRast) {
        created = _dxDevice->createDevice(D3DDEVTYPE_REF, flags, *buf);
    } else {
        // When neither setting decides, the HAL is tried first and REF only when the HAL fails.
        created = _dxDevice->createDevice(D3DDEVTYPE_HAL, flags, *buf) ||
            _dxDevice->createDevice(D3DDEVTYPE_REF, flags, *buf);
    }
    if (!created) return false;

    _backRenderDestinationHandle = handle;
    // The surface results are only reported. If the render surface is missing, the zeroed
    // description gives a size of 0 x 0.
    kaCheckDXCall(__FILE__, __LINE__,
                  "getDevice(this)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &buf->_renderSurface)",
                  getDevice(this)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &buf->_renderSurface));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->GetDepthStencilSurface(&buf->_depthStencilSurface)",
                  getDevice(this)->GetDepthStencilSurface(&buf->_depthStencilSurface));
    KA_CHECK(buf->_renderSurface != NULL);
    D3DSURFACE_DESC bufferDesc;
    std::memset(&bufferDesc, 0, sizeof(bufferDesc));
    if (buf->_renderSurface) {
        kaCheckDXCall(__FILE__, __LINE__, "buf->_renderSurface->GetDesc(&bufferDesc)",
                      buf->_renderSurface->GetDesc(&bufferDesc));
    }
    KA_CHECK(bufferDesc.Width > 0);
    KA_CHECK(bufferDesc.Height > 0);
    buf->_iWidth = static_cast<int>(bufferDesc.Width);
    buf->_iHeight = static_cast<int>(bufferDesc.Height);
    if (_dxDevice->getVideoMode() && _dxDevice->getVideoMode()->_fullScreen) {
        setViewport(0, 0, buf->_iWidth, buf->_iHeight, 0.0f, 1.0f);
    } else {
        _viewportX = 0;
        _viewportY = 0;
        _viewportWidth = buf->_iWidth;
        _viewportHeight = buf->_iHeight;
    }
    // On creation, both callback lists run, the created list before the reset list.
    if (kaDxDevice::_userDeviceCreatedFuncList) kaDxDevice::_userDeviceCreatedFuncList->apply(getDevice(this));
    if (kaDxDevice::_userDeviceResetFuncList) kaDxDevice::_userDeviceResetFuncList->apply(getDevice(this));
    return true;
}

} // namespace Gfx
} // namespace Vesk
