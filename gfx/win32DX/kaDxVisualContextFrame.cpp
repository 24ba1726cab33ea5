// kaDxVisualContext: the frame bracket (beginDraw, endDraw, Present), the viewport with its
// bottom-left origin, clears, the video mode, the surfaces behind handles and text output.
#include "win32DX/kaDxVisualContext.h"

#include <basken/kaReport.h>
#include <basken/kaStatisticContext.h>
#include <basken/kaTimer.h>

#include <windows.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// The tick value of the last beginDraw.
long long gFrameBeginTime = 0;

// The render destination at an index of the pool, or null (reported as an invalid handle).
RenderDestination* destinationAt(kaRenderDestinationHandlePool* pool, int index)
{
    // Both the bounds and the allocation are checked, so a negative, too large or freed index is
    // reported.
    if (pool && index >= 0 && index < pool->getCapacity() && pool->isIndexAllocated(index)) {
        return pool->getElement(index);
    }
    kaReportError("Invalid handle: 0x%08x", index);
    return nullptr;
}

} // namespace

void kaDxVisualContext::setupDrawing()
{
    // Rebinds the current buffer unless it is the back buffer or unset, then reapplies the stored
    // viewport against that destination's size.
    if (_currentBuf != _backRenderDestinationHandle && _currentBuf != -1) {
        setRenderDestination(_currentBuf | HANDLE_BUFFER);
    }
    setViewport(_viewportX, _viewportY, _viewportWidth, _viewportHeight, _viewportNear, _viewportFar);
}

bool kaDxVisualContext::beginDraw()
{
    KA_CHECK(deviceExists_Dx());
    // A pending error makes beginDraw return false before BeginScene; endDraw must then not be
    // called.
    if (getLastError() != KA_GFX_CONTEXT_ERROR_NONE) return false;
    // The start tick that endDraw uses for the drawing-time statistic.
    gFrameBeginTime = kaStatisticContext::getCurrentTime();
    KA_CHECK(!getDeviceLost());
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->BeginScene()", getDevice(this)->BeginScene());
    if (kaTimer* timer = getTimer()) _frameStartTime = timer->getElapsedSeconds();
    return true;
}

void kaDxVisualContext::endDraw()
{
    KA_CHECK(deviceExists_Dx());
    // A lost device or a missing one ends the frame without EndScene or Present.
    if (_deviceLost || !deviceExists_Dx()) {
        kaReportNotice("endDraw() can not be called if beginDraw() returns false.");
        return;
    }
    float frameTime = 0.0f;
    kaTimer* timer = getTimer();
    // The timer is read and restarted only while the frame rate is shown, so frameTime stays 0
    // otherwise.
    if (_showFrameRate && timer) {
        frameTime = timer->getElapsedSeconds();
        timer->restart();
    }
    const long long endStart = kaStatisticContext::getCurrentTime();
    addStatistic(KA_GFX_STATISTIC_FRAME_COUNT, 1);
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->EndScene()", getDevice(this)->EndScene());
    const HRESULT presented = kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->Present(NULL, NULL, NULL, NULL)",
                                            getDevice(this)->Present(nullptr, nullptr, nullptr, nullptr));
    // A lost device found at Present is recorded; beginDraw checks for it on the next frame.
    if (presented == D3DERR_DEVICELOST) setDeviceLost(true);
    if (_showFrameRate) {
        // frameTime minus the elapsed time at beginDraw is the time from beginDraw to here, e.g.
        // 0.016 - 0.004 = 0.012 seconds.
        updateFrameRateDisplay(frameTime, frameTime - _frameStartTime);
        updatePrimitiveCountDisplay(frameTime);
        _primitiveCount = 0;
    }
    synchronizeContextExt();
    const long long now = kaStatisticContext::getCurrentTime();
    // The remaining time runs from just before EndScene, the drawing time from beginDraw.
    addStatistic(KA_GFX_STATISTIC_REMAIN_TIME, now - endStart);
    addStatistic(KA_GFX_STATISTIC_DRAWING_TIME, now - gFrameBeginTime);
}

void kaDxVisualContext::flushDraw() {}

void kaDxVisualContext::setViewport(int x, int y, int width, int height, float nearZ, float farZ)
{
    // The requested values are stored unclamped, so getViewport returns them as given and
    // setupDrawing can reapply them later.
    RenderDestination* buf = destinationAt(_pBufList, _currentBuf);
    if (x < 0 || y < 0 || width < 0 || height < 0) kaReportError("Invalid viewport dimensions.");
    _viewportX = x;
    _viewportY = y;
    _viewportWidth = width;
    _viewportHeight = height;
    _viewportNear = nearZ;
    _viewportFar = farZ;
    if (!buf) return;
    const kaRenderDestinationFormat& rf = *buf;
    // Clamped into the destination. In a 640x480 destination, x 600 with width 100 becomes a width
    // of 40.
    int w = width < 1 ? 1 : width;
    int h = height < 1 ? 1 : height;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    if (x > rf._iWidth - 1) x = rf._iWidth - 1;
    if (y > rf._iHeight - 1) y = rf._iHeight - 1;
    if (w > rf._iWidth - x) w = rf._iWidth - x;
    if (h > rf._iHeight - y) h = rf._iHeight - y;
    KA_CHECK(x + w <= rf._iWidth);
    KA_CHECK(y + h <= rf._iHeight);
    D3DVIEWPORT9 viewPort;
    viewPort.X = static_cast<DWORD>(x);
    // Converts the bottom-left origin to Direct3D's top-left. With a height of 480, y 0 and h 100
    // give Y 380.
    viewPort.Y = static_cast<DWORD>(rf._iHeight - h - y);
    viewPort.Width = static_cast<DWORD>(w);
    viewPort.Height = static_cast<DWORD>(h);
    // Both depth bounds are clamped to 0..1.
    viewPort.MinZ = nearZ < 0.0f ? 0.0f : (nearZ > 1.0f ? 1.0f : nearZ);
    viewPort.MaxZ = farZ < 0.0f ? 0.0f : (farZ > 1.0f ? 1.0f : farZ);
    if (deviceExists_Dx()) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->SetViewport(&viewPort)",
                      getDevice(this)->SetViewport(&viewPort));
    } else {
        kaReportNotice("WARNING: Call to setViewport() without a valid device.");
    }
}

void kaDxVisualContext::getViewport(int& x, int& y, int& width, int& height, float& nearZ, float& farZ) const
{
    x = _viewportX;
    y = _viewportY;
    width = _viewportWidth;
    height = _viewportHeight;
    nearZ = _viewportNear;
    farZ = _viewportFar;
}

void kaDxVisualContext::getViewport(int& x, int& y, int& width, int& height) const
{
    x = _viewportX;
    y = _viewportY;
    width = _viewportWidth;
    height = _viewportHeight;
}

void kaDxVisualContext::clearRenderDestination(unsigned int buffers)
{
    // Packs the clear color as ARGB bytes from w, x, y and z. For example, (1, 0.5, 0, 1) gives
    // 0xFFFF7F00, since 0.5 * 255 truncates to 0x7F.
    const DWORD color = (static_cast<DWORD>(static_cast<int>(_clearColor.w * 255.0f) & 0xFF) << 24) |
        (static_cast<DWORD>(static_cast<int>(_clearColor.x * 255.0f) & 0xFF) << 16) |
        (static_cast<DWORD>(static_cast<int>(_clearColor.y * 255.0f) & 0xFF) << 8) |
        static_cast<DWORD>(static_cast<int>(_clearColor.z * 255.0f) & 0xFF);
    KA_CHECK(deviceExists_Dx());
    KA_CHECK(_currentBuf != -1);
    RenderDestination* buf = destinationAt(_pBufList, _currentBuf);
    KA_CHECK(buf != NULL);
    if (!buf || !deviceExists_Dx()) return;
    DWORD flags = 0;
    if (buffers & KA_GFX_RENDER_BUFFER_BITS_COLOR) flags |= D3DCLEAR_TARGET;
    if (buffers & KA_GFX_RENDER_BUFFER_BITS_DEPTH) flags |= D3DCLEAR_ZBUFFER;
    // Stencil is cleared only if the destination has stencil bits. The value is clamped to their
    // range and stored back, so 300 with 8 bits becomes 255 for this and later clears.
    if (buffers & KA_GFX_RENDER_BUFFER_BITS_STENCIL) {
        if (buf->_iStencilBits == 0) {
            kaReportNotice("Can't clear stencil because it has not been allocated.");
        } else {
            flags |= D3DCLEAR_STENCIL;
            // The 32-bit case is handled apart, which keeps the shift below 32.
            const unsigned int largest = buf->_iStencilBits >= 32 ? 0xFFFFFFFFu : (1u << buf->_iStencilBits) - 1u;
            if (_clearStencil > largest) {
                kaReportNotice("Stencil clear value of %d has been truncated to %d", static_cast<int>(_clearStencil),
                               static_cast<int>(largest));
                _clearStencil = largest;
            }
        }
    }
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->Clear(0, NULL, flags, color, _clearDepth, _clearStencil)",
                  getDevice(this)->Clear(0, nullptr, flags, color, _clearDepth, _clearStencil));
}

void kaDxVisualContext::setClearColor(const kaVec4f& color)
{
    _clearColor = color;
}

void kaDxVisualContext::setClearColor(unsigned int color)
{
    _clearColor.unpackColor(color, KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

unsigned int kaDxVisualContext::getClearColor() const
{
    return _clearColor.packColor(KA_MATH_COLORSPACE_FORMAT_DEFAULT);
}

void kaDxVisualContext::getClearColor(kaVec4f& color) const
{
    color = _clearColor;
}

void kaDxVisualContext::setClearDepth(float val)
{
    // Only checked; an out-of-range value is still stored.
    KA_CHECK((val >= 0.0f) && (val <= 1.0f));
    _clearDepth = val;
}

float kaDxVisualContext::getClearDepth() const
{
    return _clearDepth;
}

void kaDxVisualContext::setClearStencil(unsigned int value)
{
    _clearStencil = value;
}

unsigned int kaDxVisualContext::getClearStencil() const
{
    return _clearStencil;
}

int kaDxVisualContext::setVideoMode(kaVideoFormat& format)
{
    kaVideoFormat* current = _dxDevice ? _dxDevice->getVideoMode() : nullptr;
    if (!current) {
        kaReportInternalError(__FILE__, __LINE__, "Video mode not allocated");
        return 0;
    }
    // The new format is always copied in. The device is reset only when the full-screen state
    // flips and a device exists. The result is 1 if the reset fails, 0 otherwise.
    const bool changed = (current->_fullScreen != 0) != (format._fullScreen != 0);
    *current = format;
    if (!changed || !deviceExists_Dx()) return 0;
    RenderDestination* buf = nullptr;
    if (_pBufList && _backRenderDestinationHandle >= 0 && _pBufList->isIndexAllocated(_backRenderDestinationHandle)) {
        buf = _pBufList->getElement(_backRenderDestinationHandle);
    } else {
        kaReportError("Invalid handle: 0x%08x", _backRenderDestinationHandle);
    }
    KA_CHECK(buf != NULL);
    if (!buf) return 0;
    // The device parameters come from the back-buffer destination before the reset.
    _dxDevice->setDeviceParameters(*buf);
    return resetDevice() ? 0 : 1;
}

void kaDxVisualContext::getVideoMode(kaVideoFormat& format)
{
    if (_dxDevice && _dxDevice->getVideoMode()) format = *_dxDevice->getVideoMode();
}

IDirect3DSurface9* kaDxVisualContext::getColorSurface_Dx(int handle)
{
    return getSurfaceInternal(handle, BUFFER_COLOR);
}

IDirect3DSurface9* kaDxVisualContext::getSurfaceInternal(int handle, BUFFER_SELECT which)
{
    // Buffer handles carry HANDLE_BUFFER and address the destination pool through HANDLE_MASK.
    if (handle != -1 && (handle & HANDLE_BUFFER)) {
        const int index = handle & HANDLE_MASK;
        if (!_pBufList || index >= _pBufList->getCapacity() || !_pBufList->isIndexAllocated(index)) {
            kaReportError("Invalid handle: 0x%08x", handle);
            return nullptr;
        }
        RenderDestination* pRD = _pBufList->getElement(index);
        KA_CHECK(pRD != NULL);
        if (!pRD) return nullptr;
        bool made = false;
        // Texture destinations get a texture on first use, created at their size and owned by the
        // destination.
        if (pRD->_iType == KA_GFX_RENDERDESTINATION_TEXTURE) {
            if (!pRD->_texture && _textureHelper) {
                const int texture =
                    _textureHelper->createTexture(pRD->_iWidth, pRD->_iHeight, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32,
                                                  KA_GFX_TEXTURE_SOURCE_BUFFER, 0, 1, getDriverDataMemoryPool());
                pRD->_textureHandle = texture;
                // The handle is stored before the check, so a failed creation leaves its value in
                // _textureHandle.
                if (texture < 0 || !_textureHelper->createDXTexture(texture)) return nullptr;
                pRD->_texture = _textureHelper->getTexture(texture);
                pRD->_ownsTexture = true;
            }
            made = checkAndCreateSurfaces(pRD, pRD->_texture);
        } else {
            made = checkAndCreateSurfaces(pRD, nullptr);
        }
        if (!made) return nullptr;
        IDirect3DSurface9* surface = which == BUFFER_DEPTH ? pRD->_depthStencilSurface : pRD->_renderSurface;
        KA_CHECK(surface);
        // The surface gets an added reference, so the caller owns one and must release it.
        if (surface) surface->AddRef();
        return surface;
    }
    // Texture handles give level 0 of the texture, creating the Direct3D texture first when it is
    // absent.
    if (handle != -1 && (handle & HANDLE_TEXTURE) && _textureHelper) {
        Texture* srcTexture = _textureHelper->getTexture(handle);
        KA_CHECK(srcTexture != NULL);
        if (!srcTexture || !_textureHelper->getTexList()->isIndexAllocated(handle & HANDLE_MASK)) return nullptr;
        if (!srcTexture->_dxTexture) _textureHelper->createDXTexture(handle);
        KA_CHECK(srcTexture->_dxTexture != NULL);
        if (!srcTexture->_dxTexture) return nullptr;
        IDirect3DSurface9* surface = nullptr;
        kaCheckDXCall(__FILE__, __LINE__, "srcTexture->castTexture9()->GetSurfaceLevel(0, &surface)",
                      srcTexture->castTexture9()->GetSurfaceLevel(0, &surface));
        return surface;
    }
    kaReportError("Invalid buffer handle 0x%08x", handle);
    return nullptr;
}

void kaDxVisualContext::outputText(int x, int y, const char* text)
{
    HDC dc = static_cast<HDC>(_dxDevice ? _dxDevice->getDrawingContext() : nullptr);
    if (!dc || !text) return;
    // Draws yellow text with a transparent background through GDI on the device's drawing context;
    // nothing is drawn without a context or text.
    SetTextColor(dc, RGB(255, 255, 0));
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(std::strlen(text)), nullptr);
}

} // namespace Gfx
} // namespace Vesk
