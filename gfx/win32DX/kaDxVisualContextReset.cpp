// kaDxVisualContext: device reset (or rebuild when the reset fails) and the volatile resources
// released before it and restored after it.
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaContext.h>
#include <basken/kaDataList.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Points each non-null extension in the context's extension list at target; a missing list means
// nothing is done. The release path passes nullptr and the restore path passes the context itself,
// so extensions have no context while the volatile resources are gone.
void attachExtensions(kaContext* context, kaContext* target)
{
    kaObjectList* extensions = context->getExtList();
    for (int i = 0; extensions && i < extensions->getCount(); ++i) {
        if (kaContextExt* extension = static_cast<kaContextExt*>(extensions->get(i))) extension->setContext(target);
    }
}

} // namespace

// Returns false only when the device has to be rebuilt and the rebuild stops. In that case the
// volatile resources stay released and no reset callbacks run. On success the order is: release,
// lost callbacks, Reset (or rebuild), restore, reset callbacks, setupAll.
bool kaDxVisualContext::resetDevice()
{
    kaReportDetail("Resetting the D3D device.");
    // Direct3D 9's Reset fails while default-pool resources such as render targets and back-buffer
    // surfaces are still held, so the context drops its own resources first.
    releaseVolatileResources();
    // The lost callbacks run after the context's own release and before Reset, and they still get
    // the old device.
    if (kaDxDevice::_userDeviceLostFuncList) kaDxDevice::_userDeviceLostFuncList->apply(getDevice(this));
    // kaCheckDXCall hands back the call's HRESULT, and the text before it is only the label used
    // in its report.
    const HRESULT result = kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->Reset(&_dxDevice->_deviceParams)",
                                         getDevice(this)->Reset(_dxDevice->getDeviceParameters()));
    if (result != D3D_OK) {
        // Rebuild the device; without one nothing is restored and the query tries again.
        kaReportDetail("Destroy the D3D device. rebuild d3ddevice.");
        releaseDeviceObjects();
        // The old pointer is taken now because the destroyed callbacks need it, and the wrapper
        // lets go of it in the next step.
        IDirect3DDevice9* old = getDevice(this);
        if (kaDxDevice::_userDeviceDestroyedFuncList) kaDxDevice::_userDeviceDestroyedFuncList->apply(old);
        // The count left after release has to be zero. Any other holder of the device stops the
        // rebuild here, with nothing restored.
        const unsigned long left = _dxDevice->releaseDeviceForRebuild();
        if (left != 0) {
            kaReportError("Did not Release() the d3ddevice. Device has referrence count %d", static_cast<int>(left));
            return false;
        }
        // On failure the wrapper forgets the released device: the context has no device from here on.
        if (!_dxDevice->restoreDevice()) return false;
        // After restoreDevice, getDevice returns the new device, and that is the one the created
        // callbacks receive.
        if (kaDxDevice::_userDeviceCreatedFuncList) kaDxDevice::_userDeviceCreatedFuncList->apply(getDevice(this));
    }
    // Both paths arrive here: the device was either reset in place or rebuilt, and its surfaces
    // and textures are made again.
    restoreVolatileResources();
    if (kaDxDevice::_userDeviceResetFuncList) kaDxDevice::_userDeviceResetFuncList->apply(getDevice(this));
    setupAll();
    return true;
}

// Releases and restores the volatile resources without calling Reset. It returns true even when
// the restore step does nothing because there is no device.
bool kaDxVisualContext::resetResources()
{
    kaReportDetail("Resetting the D3D resources.");
    releaseVolatileResources();
    restoreVolatileResources();
    return true;
}

// Undoes what restoreVolatileResources builds: the render destinations' surfaces and Direct3D
// textures, the unloaded textures, the registered buffers and the extensions' context. The
// destination records and texture handles stay, so they can be filled again.
void kaDxVisualContext::releaseVolatileResources()
{
    if (_pBufList) {
        for (int i = 0; i < _pBufList->getCapacity(); ++i) {
            if (!_pBufList->isIndexAllocated(i)) continue;
            RenderDestination* buf = _pBufList->getElement(i);
            if (buf->_textureHandle > -1 && _textureHelper) {
                // The texture pointer is looked up again from the handle, so the restore step
                // tests the current record.
                buf->_texture = _textureHelper->getTexture(buf->_textureHandle);
                if (buf->_texture && buf->_texture->_dxTexture) {
                    buf->_texture->_dxTexture->Release();
                    // The record keeps its handle and type but loses its Direct3D texture; the
                    // restore step uses that null to decide which textures to remake.
                    buf->_texture->_dxTexture = nullptr;
                }
            }
            kaDxRelease(buf->_renderSurface);
            kaDxRelease(buf->_depthStencilSurface);
        }
    }
    if (_textureHelper && _textureHelper->getTexList()) {
        kaTextureHandlePool* textures = _textureHelper->getTexList();
        for (int i = 0; i < textures->getCapacity(); ++i) {
            if (!textures->isIndexAllocated(i)) continue;
            // Textures whose mode has the SUB_IMAGE bit set stay loaded. The others are unloaded
            // through a handle formed by OR-ing the pool index with HANDLE_TEXTURE.
            if (!(textures->getElement(i)->_mode & KA_GFX_TEXTURE_MODE_SUB_IMAGE)) unloadTexture(i | HANDLE_TEXTURE);
        }
    }
    releaseRegisteredBuffers();
    attachExtensions(this, nullptr);
    resetCurrentPaletteId();
}

// With no device it returns at once and everything stays released, extensions included. Registered
// buffers are restored before the render destinations.
void kaDxVisualContext::restoreVolatileResources()
{
    if (!deviceExists_Dx()) return;
    // Evicting managed resources lets Direct3D reload them into video memory after the
    // default-pool objects below are made again.
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->EvictManagedResources()",
                  getDevice(this)->EvictManagedResources());
    restoreRegisteredBuffers();
    for (int i = 0; _pBufList && i < _pBufList->getCapacity(); ++i) {
        if (!_pBufList->isIndexAllocated(i)) continue;
        RenderDestination* buf = _pBufList->getElement(i);
        // The back-buffer destination takes its surfaces from the device's swap chain and not from
        // a texture.
        if (i == _backRenderDestinationHandle) {
            IDirect3DSurface9* surface = nullptr;
            kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &buf->_renderSurface)",
                          getDevice(this)->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface));
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->GetDepthStencilSurface(&buf->_depthStencilSurface)",
                          getDevice(this)->GetDepthStencilSurface(&buf->_depthStencilSurface));
            buf->_renderSurface = surface;
            KA_CHECK(buf->_renderSurface != NULL);
            // A destination with no back buffer gives up its depth surface as well, so it holds
            // neither surface, and the loop moves on to the next destination.
            if (!buf->_renderSurface) {
                kaDxRelease(buf->_depthStencilSurface);
                continue;
            }
            D3DSURFACE_DESC bufferDesc;
            std::memset(&bufferDesc, 0, sizeof(bufferDesc));
            // The size comes from the new back buffer, so a reset to 1280x720 leaves _iWidth 1280
            // and _iHeight 720 in this destination.
            buf->_renderSurface->GetDesc(&bufferDesc);
            KA_CHECK(bufferDesc.Width > 0);
            KA_CHECK(bufferDesc.Height > 0);
            buf->_iWidth = static_cast<int>(bufferDesc.Width);
            buf->_iHeight = static_cast<int>(bufferDesc.Height);
        } else {
            // A texture is remade only when the record exists, has lost its Direct3D texture, and
            // has a usage type other than invalid.
            if (buf->_texture && !buf->_texture->_dxTexture && buf->_texture->_type != KA_GFX_TEXTURE_USAGE_INVALID) {
                if (!_textureHelper->createDXTexture(buf->_textureHandle)) {
                    // The destination stays without surfaces until a later restore succeeds.
                    kaReportError("Could not restore texture");
                    continue;
                }
            }
            // Runs for textured destinations once their texture exists, and for destinations that
            // needed no texture remade.
            checkAndCreateSurfaces(buf, buf->_texture);
        }
    }
    attachExtensions(this, this);
}

} // namespace Gfx
} // namespace Vesk
