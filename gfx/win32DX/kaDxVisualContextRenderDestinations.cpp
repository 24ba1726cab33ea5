// kaDxVisualContext: render destinations: the records, their lazily made surfaces, making one
// current, sizes, levels and the queries.
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaArkCore.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

// Out of system memory and out of video memory are treated as one case, and both make the caller
// request a defragmenting reset.
bool outOfMemory(HRESULT result)
{
    return result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY;
}

} // namespace

void kaDxVisualContext::initRenderDestinations()
{
    // The default capacity is overridden by KA_GFX_VC_RD_ARRAY_SIZE when a registry exists and
    // holds the value.
    int capacity = KA_GFX_VC_RD_ARRAY_DEFAULT_SIZE;
    if (kaRegistry* registry = ArkCore_function()->getRegistry()) {
        registry->getValue(KA_REGISTRY_SECTION_GFX, "KA_GFX_VC_RD_ARRAY_SIZE", capacity, capacity, false);
    }
    if (_pBufList) _pBufList->setCapacity(capacity);
    // -1 means no destination is current.
    _currentBuf = -1;
}

RenderDestination* kaDxVisualContext::findRenderDestination(int handle, const char* parameter) const
{
    // Handles carry HANDLE_BUFFER above the index. A missing flag is reported as an internal
    // error, but the masked index is still looked up.
    if (!(handle & HANDLE_BUFFER)) kaReportInternalError(__FILE__, __LINE__, parameter);
    const int index = handle & HANDLE_MASK;
    if (!_pBufList || index >= _pBufList->getCapacity() || !_pBufList->isIndexAllocated(index)) {
        kaReportError("Invalid handle: 0x%08x", handle);
        return nullptr;
    }
    return _pBufList->getElement(index);
}

int kaDxVisualContext::createRenderDestination(kaRenderDestinationFormat* format)
{
    if (!_pBufList || !format) return -1;
    const int index = _pBufList->getFreeElement();
    if (index < 0) return -1;
    RenderDestination* buf = _pBufList->getElement(index);
    // The record is reset, then the caller's format is copied over its format part, and only after
    // that are the texture fields cleared. No surfaces are made here; checkAndCreateSurfaces makes
    // them on first use.
    buf->reset();
    static_cast<kaRenderDestinationFormat&>(*buf) = *format;
    buf->_texture = nullptr;
    buf->_textureHandle = -1;
    // Single-buffered and unknown types are only reported; the record is still kept, made current
    // and returned.
    if (format->_iType == KA_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL) {
        kaReportError("RenderDestination type not implemented yet: 0x%08x.", static_cast<int>(format->_iType));
    } else if (format->_iType != KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL &&
               format->_iType != KA_GFX_RENDERDESTINATION_TEXTURE) {
        kaReportError("Invalid buffer type: 0x%08x.", static_cast<int>(format->_iType));
    }
    // The new record becomes current by index without being bound to the device.
    _currentBuf = index;
    // The returned handle is the index with HANDLE_BUFFER added; for example, index 3 is returned
    // as 3 | HANDLE_BUFFER.
    return index | HANDLE_BUFFER;
}

void kaDxVisualContext::deleteRenderDestination(int handle)
{
    KA_CHECK(deviceExists_Dx());
    RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    if (!buf) return;
    // For a texture destination, the surface taken from the texture is released before the texture
    // itself. The texture is deleted only when this record created it and it has a Direct3D
    // texture.
    if (buf->_iType == KA_GFX_RENDERDESTINATION_TEXTURE && buf->_textureHandle >= 0) {
        Texture* texture = _textureHelper ? _textureHelper->getTexture(buf->_textureHandle) : nullptr;
        kaDxRelease(buf->_renderSurface);
        if (buf->_ownsTexture && texture && texture->_dxTexture) deleteTexture(buf->_textureHandle);
        buf->_texture = nullptr;
        kaDxRelease(buf->_depthStencilSurface);
    } else {
        // A depth surface may be shared with other records through AddRef, so releasing it here
        // drops only this record's reference.
        kaDxRelease(buf->_depthStencilSurface);
        kaDxRelease(buf->_renderSurface);
    }
    _pBufList->freeElement(handle & HANDLE_MASK);
}

bool kaDxVisualContext::checkAndCreateSurfaces(RenderDestination* buf, Texture* tex)
{
    KA_CHECK(buf);
    KA_CHECK(deviceExists_Dx());
    if (!buf || !deviceExists_Dx()) return false;
    // Surfaces are made lazily and kept as a pair: an existing render surface implies a depth
    // surface, so nothing needs to be made.
    if (buf->_renderSurface) {
        KA_CHECK(buf->_depthStencilSurface != NULL);
        return true;
    }
    const D3DMULTISAMPLE_TYPE sampleType = D3DMULTISAMPLE_NONE;
    kaRenderDestinationFormat& rf = *buf;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // A texture destination renders into the chosen level of its texture. An out-of-range level is
    // reported, but the level is still requested.
    if (buf->_iType == KA_GFX_RENDERDESTINATION_TEXTURE) {
        if (!tex) return false;
        KA_CHECK(tex->_dxTexture != NULL);
        if (!tex->_dxTexture) return false;
        if (buf->_textureLevel < 0 || buf->_textureLevel >= tex->getLevelCount()) {
            kaReportError("Invalid texture level specified in render destination");
        }
        kaCheckDXCall(
            __FILE__, __LINE__, "tex->castTexture9()->GetSurfaceLevel(buf->_textureLevel, &buf->_renderSurface)",
            tex->castTexture9()->GetSurfaceLevel(static_cast<UINT>(buf->_textureLevel), &buf->_renderSurface));
        // A depth surface kept from before is reused as is, and its size is expected to match the
        // texture.
        if (buf->_depthStencilSurface) {
            KA_CHECK(rf._iWidth == tex->_width);
            KA_CHECK(rf._iHeight == tex->_height);
            return buf->_renderSurface != nullptr;
        }
        format = tex->_componentFormat._dxFormat;
    } else {
        KA_CHECK(tex == NULL);
        // Visual destinations get a fresh render target in the format the device picks for this
        // destination's format.
        format = _dxDevice->getRenderTargetFormat(rf);
        const HRESULT res =
            kaCheckDXCall(__FILE__, __LINE__,
                          "res = getDevice(this)->CreateRenderTarget( rf._iWidth, rf._iHeight, format, sampleType, "
                          "_currentMultiSampleQuality, true, &buf->_renderSurface, NULL )",
                          getDevice(this)->CreateRenderTarget(
                              static_cast<UINT>(rf._iWidth), static_cast<UINT>(rf._iHeight), format, sampleType,
                              _currentMultiSampleQuality, TRUE, &buf->_renderSurface, nullptr));
        if (outOfMemory(res)) {
            kaReportNotice("Out of AGP memory for CreateRenderTarget.  Attempting D3D resource reset to defragment.");
            // This flag also makes setRenderDestinationSize stop rebuilding surfaces until the
            // defragmenting reset has run.
            _needDefragment = true;
        }
    }
    if (!buf->_renderSurface) return false;
    TextureFormat description;
    computeTextureFormat(format, &description);
    // Color and alpha bits are recomputed from the format actually used, not the one requested.
    buf->_iColorBits = description.getColorBits();
    buf->_iAlphaBits = description.bitsAlpha;

    KA_CHECK(buf->_depthStencilSurface == NULL);
    const D3DFORMAT depthFormat =
        _dxDevice->getDepthStencilFormat(buf->_iDepthBits, buf->_iStencilBits, TEXTURE_FORMAT_GROUP_DEFAULT);
    // A depth size of -1 asks to share. The first other allocated record with the same width and
    // height and a depth surface lends it, with AddRef so that each holder releases its own
    // reference. For example, a second 512x512 destination reuses the first one's depth surface.
    if (buf->_iDepthBits == -1) {
        for (int i = 0; i < _pBufList->getCapacity(); ++i) {
            if (!_pBufList->isIndexAllocated(i)) continue;
            RenderDestination* other = _pBufList->getElement(i);
            if (other != buf && other->_depthStencilSurface && other->_iWidth == buf->_iWidth &&
                other->_iHeight == buf->_iHeight) {
                buf->_depthStencilSurface = other->_depthStencilSurface;
                buf->_depthStencilSurface->AddRef();
                break;
            }
        }
    }
    if (!buf->_depthStencilSurface) {
        const HRESULT res = kaCheckDXCall(
            __FILE__, __LINE__,
            "res = getDevice(this)->CreateDepthStencilSurface( rf._iWidth, rf._iHeight, format, sampleType, "
            "_currentMultiSampleQuality, false, &buf->_depthStencilSurface, NULL )",
            getDevice(this)->CreateDepthStencilSurface(static_cast<UINT>(rf._iWidth), static_cast<UINT>(rf._iHeight),
                                                       depthFormat, sampleType, _currentMultiSampleQuality, FALSE,
                                                       &buf->_depthStencilSurface, nullptr));
        if (outOfMemory(res)) {
            kaReportNotice(
                "Out of AGP memory for CreateDepthStencilSurface.  Attempting D3D resource reset to defragment.");
            _needDefragment = true;
        }
    }
    // Without a depth surface, the render surface is dropped too, so the early return above never
    // sees half a pair.
    if (!buf->_depthStencilSurface) {
        kaDxRelease(buf->_renderSurface);
        return false;
    }
    D3DSURFACE_DESC depthDesc;
    // Depth and stencil bits are overwritten with what the surface actually has, so the getters
    // report real values.
    if (buf->_depthStencilSurface->GetDesc(&depthDesc) == D3D_OK) {
        computeTextureFormat(depthDesc.Format, &description);
        buf->_iDepthBits = description.bitsDepth;
        buf->_iStencilBits = description.bitsStencil;
    }
    return true;
}

void kaDxVisualContext::setRenderDestination(int handle)
{
    KA_CHECK(deviceExists_Dx());
    RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    // Texture destinations are ignored here; they are bound through the overload that takes a
    // texture handle.
    if (!buf || buf->_iType == KA_GFX_RENDERDESTINATION_TEXTURE) return;
    if (!checkAndCreateSurfaces(buf, nullptr)) {
        kaReportError("Unable to create render destination.");
        return;
    }
    const DWORD rdIndex = 0;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetRenderTarget(rdIndex, buf->_renderSurface)",
                  getDevice(this)->SetRenderTarget(rdIndex, buf->_renderSurface));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetDepthStencilSurface(buf->_depthStencilSurface)",
                  getDevice(this)->SetDepthStencilSurface(buf->_depthStencilSurface));
    _currentBuf = handle & HANDLE_MASK;
    // The viewport is applied again because Direct3D 9 resets it when a render target is set.
    setViewport(_viewportX, _viewportY, _viewportWidth, _viewportHeight, 0.0f, 1.0f);
}

void kaDxVisualContext::setRenderDestination(int handle, int* piTex)
{
    KA_CHECK(deviceExists_Dx());
    KA_CHECK(piTex != NULL);
    RenderDestination* pBuf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    if (!pBuf || !piTex || pBuf->_iType != KA_GFX_RENDERDESTINATION_TEXTURE || !_textureHelper) return;
    // The texture is picked only on first binding. *piTex == -1 creates a clamped 32-bit RGBA
    // texture that the record owns and writes its handle back. A non-negative value binds that
    // existing texture. Any other negative value returns. On later bindings, the stored handle
    // overrides whatever *piTex held.
    if (!pBuf->_texture) {
        if (*piTex == -1) {
            const int texture = createTexture(pBuf->_iWidth, pBuf->_iHeight, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                              KA_GFX_TEXTURE_SOURCE_BUFFER, KA_GFX_TEXTURE_MODE_NONE, 1u);
            if (texture < 0) return;
            setTextureAddressingMode(texture, KA_GFX_TEXTURE_WRAP_CLAMP, KA_GFX_TEXTURE_WRAP_CLAMP);
            if (!_textureHelper->createDXTexture(texture)) return;
            pBuf->_texture = _textureHelper->getTexture(texture);
            pBuf->_textureHandle = texture;
            pBuf->_ownsTexture = true;
            *piTex = texture;
        } else if (*piTex >= 0) {
            Texture* texture = _textureHelper->getTexture(*piTex);
            if (!texture || !_textureHelper->getTexList()->isIndexAllocated(*piTex & HANDLE_MASK)) return;
            if (!texture->_dxTexture && !_textureHelper->createDXTexture(*piTex)) return;
            pBuf->_texture = texture;
            pBuf->_textureHandle = *piTex;
        } else {
            return;
        }
    } else {
        *piTex = pBuf->_textureHandle;
        pBuf->_texture = _textureHelper->getTexture(pBuf->_textureHandle);
        // A texture whose Direct3D object is gone is made again before the surfaces are taken from
        // it.
        if (pBuf->_texture && !pBuf->_texture->_dxTexture) _textureHelper->createDXTexture(pBuf->_textureHandle);
    }
    if (!checkAndCreateSurfaces(pBuf, pBuf->_texture)) {
        kaReportError("Unable to create render destination.");
        return;
    }
    const DWORD rdIndex = 0;
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetRenderTarget(rdIndex, pBuf->_renderSurface)",
                  getDevice(this)->SetRenderTarget(rdIndex, pBuf->_renderSurface));
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetDepthStencilSurface(pBuf->_depthStencilSurface)",
                  getDevice(this)->SetDepthStencilSurface(pBuf->_depthStencilSurface));
    _currentBuf = handle & HANDLE_MASK;
    setViewport(_viewportX, _viewportY, _viewportWidth, _viewportHeight, 0.0f, 1.0f);
}

int kaDxVisualContext::getCurrentRenderDestination() const
{
    // With no current destination, _currentBuf is -1, and OR-ing the flag into -1 still gives -1.
    return _currentBuf | HANDLE_BUFFER;
}

KA_GFX_RENDERDESTINATION_TYPE kaDxVisualContext::getRenderDestinationType(int handle)
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    // An invalid handle reports the double-buffered visual type.
    return buf ? buf->_iType : KA_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
}

bool kaDxVisualContext::setRenderDestinationSize(int handle, int width, int height)
{
    KA_CHECK(width >= 0);
    KA_CHECK(height >= 0);
    // Non-positive sizes are reported and ignored, but the call still returns true.
    if (width <= 0 || height <= 0) {
        kaReportNotice("WARNING: RenderDestination width and height must be greater than 0.");
        kaReportNotice("Ignoring call to setRenderDestinationSize(handle, %d, %d).", width, height);
        return true;
    }
    RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    if (!buf) return false;
    // Both surfaces are released first, so the next use makes them again at the new size.
    kaDxRelease(buf->_renderSurface);
    kaDxRelease(buf->_depthStencilSurface);
    buf->_iWidth = width;
    buf->_iHeight = height;
    // Without a usable device, only the record is updated, and the surfaces are made later on
    // first use.
    if (!deviceExists_Dx() || _deviceLost || _needDefragment) return true;
    const int index = handle & HANDLE_MASK;
    // The back destination is resized through a device reset. Windowed mode passes zero sizes,
    // which lets Direct3D take the window's client size; full screen passes the new size.
    if (index == _backRenderDestinationHandle) {
        D3DPRESENT_PARAMETERS* params = _dxDevice->getDeviceParameters();
        if (params->Windowed) {
            params->BackBufferWidth = 0;
            params->BackBufferHeight = 0;
        } else {
            params->BackBufferWidth = static_cast<UINT>(width);
            params->BackBufferHeight = static_cast<UINT>(height);
        }
        return resetDevice();
    }
    // If this destination is current in the current context, it is bound again at once, which
    // makes and sets the new surfaces.
    if (this == _pCurrentContext && index == _currentBuf) setRenderDestination(index | HANDLE_BUFFER);
    return true;
}

bool kaDxVisualContext::setRenderDestinationLevel(int handle, int level)
{
    KA_CHECK(handle & HANDLE_BUFFER);
    const int index = handle & HANDLE_MASK;
    if (!_pBufList || index >= _pBufList->getCapacity() || !_pBufList->isIndexAllocated(index)) {
        kaReportError("Invalid handle: 0x%08x", handle);
        return false;
    }
    RenderDestination* buf = _pBufList->getElement(index);
    // The level is checked only when a Direct3D texture is attached; otherwise it is stored as is
    // and checked when the surfaces are made.
    if (buf->_texture && buf->_texture->_dxTexture && level >= buf->_texture->getLevelCount()) {
        kaReportWarning("Invalid level specified for render destination");
        return false;
    }
    buf->_textureLevel = level;
    return true;
}

void kaDxVisualContext::getRenderDestinationSize(int handle, int& width, int& height) const
{
    // On an invalid handle, width and height are left untouched.
    if (const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER")) {
        width = buf->_iWidth;
        height = buf->_iHeight;
    }
}

// This getter and the ones below return 0 for an invalid handle. Their values reflect the last
// time the surfaces were made.
int kaDxVisualContext::getColorBitsPerPixel(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    return buf ? buf->_iColorBits : 0;
}

int kaDxVisualContext::getAlphaBitsPerPixel(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    return buf ? buf->_iAlphaBits : 0;
}

int kaDxVisualContext::getDepthBitsPerPixel(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    return buf ? buf->_iDepthBits : 0;
}

int kaDxVisualContext::getStencilBitsPerPixel(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    return buf ? buf->_iStencilBits : 0;
}

float kaDxVisualContext::getPixelAspectRatio(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    return buf ? buf->_fPixelAspectRatio : 0.0f;
}

int kaDxVisualContext::getRenderDestinationTexture(int handle) const
{
    const RenderDestination* buf = findRenderDestination(handle, "handle & HANDLE_BUFFER");
    // -1 means the handle is invalid or no texture has been bound yet.
    return buf ? buf->_textureHandle : -1;
}

} // namespace Gfx
} // namespace Vesk
