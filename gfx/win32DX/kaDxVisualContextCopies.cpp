// kaDxVisualContext: copies of what was rendered: rectangles of a render destination's colour or
// depth-stencil surface into a texture or into an engine image. Source rectangles count y from the
// bottom edge; images receive their rows bottom-up, bytes unchanged.
#include "win32DX/kaDxVisualContext.h"

#include "dxCommon/kaDxImage.h"

#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

unsigned int minimum(unsigned int a, unsigned int b)
{
    return a < b ? a : b;
}

// Clamps a source rectangle (compared unsigned: a negative value clamps to the largest allowed).
void clampSource(const D3DSURFACE_DESC& desc, unsigned int& x, unsigned int& y, unsigned int& width,
                 unsigned int& height)
{
    // x and y are clamped before width and height, so desc.Width - x is at least 1. For example,
    // with Width 640, x 600 and width 100, width becomes 40.
    x = minimum(x, desc.Width - 1);
    y = minimum(y, desc.Height - 1);
    width = minimum(width, desc.Width - x);
    height = minimum(height, desc.Height - y);
}

// Turns a bottom-up y into Direct3D's top-down rows. For example, Height 480, y 10 and height 100
// give top 370 and bottom 470, so the 10 bottom rows (470..479) are skipped.
RECT sourceRect(const D3DSURFACE_DESC& desc, unsigned int x, unsigned int y, unsigned int width, unsigned int height)
{
    RECT rect;
    rect.left = static_cast<LONG>(x);
    rect.top = static_cast<LONG>(desc.Height - height - y);
    rect.right = static_cast<LONG>(x + width);
    rect.bottom = rect.top + static_cast<LONG>(height);
    return rect;
}

} // namespace

// The texture record is looked up only when the handle carries HANDLE_TEXTURE. A missing source
// returns early only when such a record exists; otherwise copyD3DSurfaces reports it. That method
// calls kaDxRelease on both surfaces on every return path.
bool kaDxVisualContext::copyRenderDestinationToTexture(int destination, int texture, int srcX, int srcY, int width,
                                                       int height, int destX, int destY)
{
    IDirect3DSurface9* source = getSurfaceInternal(destination, BUFFER_COLOR);
    Texture* record = (_textureHelper && (texture & HANDLE_TEXTURE)) ? _textureHelper->getTexture(texture) : nullptr;
    // Records with _state 4 are left as they are. For any other state, the record's stored DX
    // format is set to the source surface's format, but only when GetDesc succeeds.
    if (record && record->_state != 4) {
        if (!source) {
            kaReportError("Invalid source handle.");
            return false;
        }
        D3DSURFACE_DESC srcDesc;
        if (kaCheckDXCall(__FILE__, __LINE__, "dx9srcSurface->GetDesc(&srcDesc)", source->GetDesc(&srcDesc)) ==
            D3D_OK) {
            record->_componentFormat._dxFormat = srcDesc.Format;
        }
    }
    IDirect3DSurface9* target = getSurfaceInternal(texture, BUFFER_COLOR);
    return copyD3DSurfaces(source, target, srcX, srcY, width, height, destX, destY, false, false);
}

// Copies the depth-stencil surface into the texture's colour surface. copyD3DSurfaces rejects the
// copy unless both surfaces share one format.
bool kaDxVisualContext::copyRenderDestinationDepthToTexture(int destination, int texture, int srcX, int srcY, int width,
                                                            int height, int destX, int destY)
{
    IDirect3DSurface9* source = getSurfaceInternal(destination, BUFFER_DEPTH);
    IDirect3DSurface9* target = getSurfaceInternal(texture, BUFFER_COLOR);
    return copyD3DSurfaces(source, target, srcX, srcY, width, height, destX, destY, false, false);
}

bool kaDxVisualContext::copyRenderDestinationToMemory(int destination, kaImage* image, int sourceX, int sourceY,
                                                      int width, int height)
{
    return copyD3DSurfaceToMemory(getSurfaceInternal(destination, BUFFER_COLOR), image, sourceX, sourceY, width, height,
                                  false);
}

// Depth surfaces take the same path as colour surfaces. Their format must map to a non-compressed
// format with whole bytes per pixel, or the copy returns false.
bool kaDxVisualContext::copyRenderDestinationDepthToMemory(int destination, kaImage* image, int sourceX, int sourceY,
                                                           int width, int height)
{
    return copyD3DSurfaceToMemory(getSurfaceInternal(destination, BUFFER_DEPTH), image, sourceX, sourceY, width, height,
                                  false);
}

// The two trailing bools are unnamed and unused. The rectangle is clamped first to the source and
// then, in width and height, to the destination starting at destX, destY.
bool kaDxVisualContext::copyD3DSurfaces(void* sourceSurface, void* destinationSurface, int srcX, int srcY, int width,
                                        int height, int destX, int destY, bool, bool)
{
    IDirect3DSurface9* srcSurface = static_cast<IDirect3DSurface9*>(sourceSurface);
    IDirect3DSurface9* destSurface = static_cast<IDirect3DSurface9*>(destinationSurface);
    // These are checks only: a negative value carries on and is clamped through the unsigned casts
    // below. Width and height are not checked here.
    KA_CHECK(srcX >= 0);
    KA_CHECK(srcY >= 0);
    KA_CHECK(destX >= 0);
    KA_CHECK(destY >= 0);
    if (!srcSurface) {
        kaDxRelease(destSurface);
        kaReportError("Invalid source handle.");
        return false;
    }
    if (!destSurface) {
        kaReportError("Invalid dest handle.");
        kaDxRelease(srcSurface);
        return false;
    }
    D3DSURFACE_DESC srcDesc;
    D3DSURFACE_DESC destDesc;
    std::memset(&srcDesc, 0, sizeof(srcDesc));
    std::memset(&destDesc, 0, sizeof(destDesc));
    kaCheckDXCall(__FILE__, __LINE__, "srcSurface->GetDesc(&srcDesc)", srcSurface->GetDesc(&srcDesc));
    kaCheckDXCall(__FILE__, __LINE__, "destSurface->GetDesc(&destDesc)", destSurface->GetDesc(&destDesc));
    // No format conversion is done, so the formats must be equal exactly.
    if (srcDesc.Format != destDesc.Format) {
        kaReportWarning("copyRenderDestination requires source and dest formats to match.");
        kaDxRelease(srcSurface);
        kaDxRelease(destSurface);
        return false;
    }
    unsigned int x = static_cast<unsigned int>(srcX);
    unsigned int y = static_cast<unsigned int>(srcY);
    unsigned int w = static_cast<unsigned int>(width);
    unsigned int h = static_cast<unsigned int>(height);
    clampSource(srcDesc, x, y, w, h);
    // The destination point is clamped like the source. For example, a 256-wide destination with
    // destX 200 cuts a 100-wide copy to 56. destY is used top-down as given; only the source y is
    // flipped.
    unsigned int dx = minimum(static_cast<unsigned int>(destX), destDesc.Width - 1);
    unsigned int dy = minimum(static_cast<unsigned int>(destY), destDesc.Height - 1);
    w = minimum(w, destDesc.Width - dx);
    h = minimum(h, destDesc.Height - dy);
    // sourceRect runs after the destination clamp, so a height cut short still keeps the
    // rectangle's bottom edge at source row y counted from the bottom.
    const RECT srcRect = sourceRect(srcDesc, x, y, w, h);
    POINT destPoint;
    destPoint.x = static_cast<LONG>(dx);
    destPoint.y = static_cast<LONG>(dy);

    IDirect3DSurface9* tempSurface = nullptr;
    IDirect3DSurface9* copySource = srcSurface;
    bool filled = false;
    // A render-target source copied into a system-memory destination takes GetRenderTargetData,
    // which copies the whole surface and ignores srcRect and destPoint. Other destinations first
    // read the whole render target into a system-memory temporary.
    if (srcDesc.Usage & D3DUSAGE_RENDERTARGET) {
        if (destDesc.Pool == D3DPOOL_SYSTEMMEM) {
            // The result of this call is only reported; filled is set either way, so UpdateSurface
            // is skipped.
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->GetRenderTargetData(srcSurface, destSurface)",
                          getDevice(this)->GetRenderTargetData(srcSurface, destSurface));
            filled = true;
        } else {
            // The temporary has the full source size and format, so srcRect applies to it
            // unchanged.
            if (kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->CreateOffscreenPlainSurface(srcDesc.Width, srcDesc.Height, "
                              "srcDesc.Format, D3DPOOL_SYSTEMMEM, &tempSurface, NULL)",
                              getDevice(this)->CreateOffscreenPlainSurface(srcDesc.Width, srcDesc.Height,
                                                                           srcDesc.Format, D3DPOOL_SYSTEMMEM,
                                                                           &tempSurface, nullptr)) != D3D_OK ||
                !tempSurface) {
                kaReportError("Could not create surface.");
                kaDxRelease(srcSurface);
                kaDxRelease(destSurface);
                return false;
            }
            kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->GetRenderTargetData(srcSurface, tempSurface)",
                          getDevice(this)->GetRenderTargetData(srcSurface, tempSurface));
            copySource = tempSurface;
        }
    } else {
        kaReportWarning("Unexpected case in copyRenderDestinationToTexture(): srcSurface.Usage != "
                        "D3DUSAGE_RENDERTARGET");
    }
    // Non-render-target sources reach this point too, after the warning, and UpdateSurface copies
    // straight from srcSurface. Whatever UpdateSurface reports, the method returns true.
    if (!filled) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->UpdateSurface( tempSurface, &srcRect, destSurface, &destPoint)",
                      getDevice(this)->UpdateSurface(copySource, &srcRect, destSurface, &destPoint));
    }
    kaDxRelease(tempSurface);
    kaDxRelease(srcSurface);
    kaDxRelease(destSurface);
    return true;
}

// The unnamed bool is unused. The method reshapes the image when needed, resolves multisampling,
// reads render targets into system memory, locks only the rectangle and copies its rows flipped.
// Every return path calls kaDxRelease on the current source surface.
bool kaDxVisualContext::copyD3DSurfaceToMemory(void* sourceSurface, kaImage* destImage, int sourceX, int sourceY,
                                               int width, int height, bool)
{
    IDirect3DSurface9* srcSurface = static_cast<IDirect3DSurface9*>(sourceSurface);
    KA_CHECK(sourceX >= 0);
    KA_CHECK(sourceY >= 0);
    KA_CHECK(width >= 0);
    KA_CHECK(height >= 0);
    // This is a check only; the null test below still returns false, after releasing the source.
    KA_CHECK(destImage != NULL);
    if (!srcSurface) {
        kaReportError("Invalid source handle.");
        return false;
    }
    if (!destImage) {
        kaDxRelease(srcSurface);
        return false;
    }
    D3DSURFACE_DESC srcDesc;
    std::memset(&srcDesc, 0, sizeof(srcDesc));
    kaCheckDXCall(__FILE__, __LINE__, "srcSurface->GetDesc(&srcDesc)", srcSurface->GetDesc(&srcDesc));
    TextureFormat srcFormat;
    // Compressed formats are rejected because the row copy below assumes whole pixels of
    // bitsPerPixel / 8 bytes each.
    computeTextureFormat(srcDesc.Format, &srcFormat);
    if (srcFormat.group == TEXTURE_FORMAT_GROUP_COMPRESSED) {
        kaReportError("Compressed textures are not implemented.");
        kaDxRelease(srcSurface);
        return false;
    }
    KA_CHECK((srcFormat.bitsPerPixel % 8) == 0);
    KA_CHECK(srcFormat.bitsPerPixel > 0);
    // For example, 16 bits gives 2 bytes per pixel, while 0 or 12 bits returns false.
    if (srcFormat.bitsPerPixel <= 0 || srcFormat.bitsPerPixel % 8 != 0) {
        kaDxRelease(srcSurface);
        return false;
    }
    unsigned int x = static_cast<unsigned int>(sourceX);
    unsigned int y = static_cast<unsigned int>(sourceY);
    unsigned int w = static_cast<unsigned int>(width);
    unsigned int h = static_cast<unsigned int>(height);
    clampSource(srcDesc, x, y, w, h);
    RECT srcRect = sourceRect(srcDesc, x, y, w, h);

    // The image buffer is reused only when it already has data with the clamped size, the matching
    // engine format and DX component order. Otherwise it is resized and reallocated.
    const int engineFormat = kaDxImage::computeKaTextureFormat(static_cast<int>(srcDesc.Format));
    if (!(destImage->getData() && destImage->getWidth() == static_cast<int>(w) &&
          destImage->getHeight() == static_cast<int>(h) &&
          static_cast<int>(destImage->getPixelFormat()) == engineFormat &&
          destImage->getComponentOrder() == KA_GFX_IMAGE_ORDER_DX)) {
        destImage->setWidth(static_cast<int>(w));
        destImage->setHeight(static_cast<int>(h));
        destImage->setPixelFormat(static_cast<KA_GFX_TEXTURE_FORMAT>(engineFormat));
        destImage->setComponentOrder(KA_GFX_IMAGE_ORDER_DX);
        destImage->allocateImageMemory();
    }
    // For example, 32 bits per pixel and a width of 100 copy 400 bytes per row. Any padding past
    // that in an image row is left untouched.
    const int rowBytes = srcFormat.bitsPerPixel / 8 * static_cast<int>(w);
    // The image must hold the rows the copy writes (a format without an engine counterpart may give an
    // image of another layout).
    if (!destImage->getData() || destImage->getBytesPerRow() < rowBytes ||
        destImage->getHeight() < static_cast<int>(h)) {
        kaReportError("Could not lock source surface.");
        kaDxRelease(srcSurface);
        return false;
    }

    // Render-target contents are read through GetRenderTargetData into a system-memory surface,
    // which is then locked. Direct3D 9 requires a non-multisampled source for that call, so a
    // multisampled device first resolves through StretchRect.
    if (srcDesc.Usage & D3DUSAGE_RENDERTARGET) {
        // The test uses the device's multisample setting, not srcDesc.MultiSampleType.
        if (_dxDevice && _dxDevice->getMultiSampleType() != D3DMULTISAMPLE_NONE) {
            IDirect3DSurface9* downSampleSurface = nullptr;
            if (kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->CreateRenderTarget(srcDesc.Width, srcDesc.Height, srcDesc.Format, "
                              "D3DMULTISAMPLE_NONE, 0, TRUE, &downSampleSurface, NULL)",
                              getDevice(this)->CreateRenderTarget(srcDesc.Width, srcDesc.Height, srcDesc.Format,
                                                                  D3DMULTISAMPLE_NONE, 0, TRUE, &downSampleSurface,
                                                                  nullptr)) != D3D_OK ||
                !downSampleSurface) {
                kaReportError("Could not create render target.");
                kaDxRelease(srcSurface);
                return false;
            }
            if (kaCheckDXCall(__FILE__, __LINE__,
                              "getDevice(this)->StretchRect(srcSurface, NULL, downSampleSurface, NULL, D3DTEXF_NONE)",
                              getDevice(this)->StretchRect(srcSurface, nullptr, downSampleSurface, nullptr,
                                                           D3DTEXF_NONE)) != D3D_OK) {
                kaReportError("StretchRect failed.");
                kaDxRelease(srcSurface);
                kaDxRelease(downSampleSurface);
                return false;
            }
            kaDxRelease(srcSurface);
            // The resolve target was created with srcDesc's size and format, so srcDesc and
            // srcRect still describe it.
            srcSurface = downSampleSurface;
        }
        IDirect3DSurface9* tempSurface = nullptr;
        if (kaCheckDXCall(__FILE__, __LINE__,
                          "getDevice(this)->CreateOffscreenPlainSurface(srcDesc.Width, srcDesc.Height, "
                          "srcDesc.Format, D3DPOOL_SYSTEMMEM, &tempSurface, NULL)",
                          getDevice(this)->CreateOffscreenPlainSurface(srcDesc.Width, srcDesc.Height, srcDesc.Format,
                                                                       D3DPOOL_SYSTEMMEM, &tempSurface, nullptr)) !=
                D3D_OK ||
            !tempSurface) {
            kaReportError("Could not create surface.");
            kaDxRelease(srcSurface);
            return false;
        }
        if (kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->GetRenderTargetData(srcSurface, tempSurface)",
                          getDevice(this)->GetRenderTargetData(srcSurface, tempSurface)) != D3D_OK) {
            kaReportError("GetRenderTargetData failed.");
            kaDxRelease(srcSurface);
            kaDxRelease(tempSurface);
            return false;
        }
        kaDxRelease(srcSurface);
        srcSurface = tempSurface;
    }
    D3DLOCKED_RECT srcMemory;
    std::memset(&srcMemory, 0, sizeof(srcMemory));
    // Only srcRect is locked: pBits points at its top-left pixel, and Pitch is the source row
    // stride.
    if (kaCheckDXCall(__FILE__, __LINE__, "srcSurface->LockRect(&srcMemory, &srcRect, lockFlags)",
                      srcSurface->LockRect(&srcMemory, &srcRect, D3DLOCK_READONLY)) != D3D_OK) {
        kaReportError("Could not lock source surface.");
        kaDxRelease(srcSurface);
        return false;
    }
    KA_CHECK(srcMemory.pBits != NULL);
    if (srcMemory.pBits) {
        const unsigned char* row = static_cast<const unsigned char*>(srcMemory.pBits);
        unsigned char* pixels = destImage->getData();
        const int pitch = destImage->getBytesPerRow();
        // Source row r lands in image row h - 1 - r. With h 3, rows 0, 1, 2 go to 2, 1, 0, so
        // image row 0 holds the rectangle's bottom row.
        for (unsigned int r = 0; r < h; ++r) {
            std::memcpy(pixels + static_cast<size_t>(h - 1 - r) * pitch, row, static_cast<size_t>(rowBytes));
            row += srcMemory.Pitch;
        }
    }
    // The unlock result is only reported; the copy still returns true.
    kaCheckDXCall(__FILE__, __LINE__, "srcSurface->UnlockRect()", srcSurface->UnlockRect());
    kaDxRelease(srcSurface);
    return true;
}

} // namespace Gfx
} // namespace Vesk
