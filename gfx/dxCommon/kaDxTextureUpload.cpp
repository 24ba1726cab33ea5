// The upload of images into Direct3D textures (see kaDxTextureUpload.h).
#include "dxCommon/kaDxTextureUpload.h"

#include "dxCommon/kaDxContextServices.h"
#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>

#include <d3dx9tex.h>

#include <cstring>
#include <vector>

namespace Vesk {
namespace Gfx {

namespace {

// Engine cube-map image order to Direct3D faces.
const D3DCUBEMAP_FACES kCubeFaces[6] = {D3DCUBEMAP_FACE_NEGATIVE_X, D3DCUBEMAP_FACE_POSITIVE_X,
                                        D3DCUBEMAP_FACE_NEGATIVE_Y, D3DCUBEMAP_FACE_POSITIVE_Y,
                                        D3DCUBEMAP_FACE_NEGATIVE_Z, D3DCUBEMAP_FACE_POSITIVE_Z};

} // namespace

// The face number is reduced modulo 6 before indexing, so any unsigned value gives a face: 7 gives
// the +X face, the same as 1.
D3DCUBEMAP_FACES kaDxTextureUpload::cubeFace(unsigned int face)
{
    return kCubeFaces[face % 6];
}

// Gives outImage one of three things: the source itself, when it is already in the platform order
// and needs no format change; a new pool image copied into the platform order; or a pool image
// converted to the engine format matching the superset Direct3D format. A null source or an
// unsupported component order returns D3DFMT_UNKNOWN with outImage null. A failed allocation or
// single conversion also returns D3DFMT_UNKNOWN. Otherwise the superset format is returned as the
// format of outImage's data.
D3DFORMAT kaDxTextureUpload::convertForDevice(kaSmartPointer<kaImage>& outImage, D3DFORMAT textureFormat,
                                              kaImage* source, bool dstIsIntensityAlpha, kaMemoryPool* pool,
                                              bool reportConversion)
{
    // Cleared first so that every early failure leaves the caller with no image.
    outImage = nullptr;
    if (!source) return D3DFMT_UNKNOWN;
    int needConversion = 0;
    const bool defaultOrder = source->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT;
    // Only the default order, which is swapped to the platform order below, or the platform order
    // itself can be handled.
    if (!defaultOrder && source->getComponentOrder() != kaImage::getPlatformSpecificOrder()) {
        kaReportError("Unsupported image order.");
        return D3DFMT_UNKNOWN;
    }
    const D3DFORMAT superset = getD3dSupersetFormat(textureFormat);
    // A missing lookup table is reported but does not stop the conversion.
    if (source->isIndexed() && !source->getClut()) {
        kaReportError("Indexed image does not have a color lookup table (CLUT).");
    }
    const KA_GFX_TEXTURE_FORMAT supersetEngine =
        static_cast<KA_GFX_TEXTURE_FORMAT>(kaDxImage::computeKaTextureFormat(superset));
    // A negative engine format means the superset has no engine equivalent. The single-conversion
    // path below then fails on it, and supersetColour is false.
    if (static_cast<int>(supersetEngine) < 0) kaReportError("cannot convert d3d(%d) format to ka", superset);
    const KA_GFX_TEXTURE_FORMAT sourceFormat = source->getPixelFormat();
    const bool supersetColour = static_cast<int>(supersetEngine) >= 0 && kaImage::hasRGB(supersetEngine);
    if (dstIsIntensityAlpha && supersetColour && supersetEngine != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("dstInensityImage (%d) and supersetFormatKa (%d) not matching", dstIsIntensityAlpha ? 1 : 0,
                      static_cast<int>(supersetEngine));
    }
    // 0 means the data goes in as it is, 1 means one direct conversion and 2 means the chained
    // steps below.
    if (supersetEngine != sourceFormat) needConversion = 1;
    // Cases that one direct conversion cannot serve. One example is an RGBA_8888_32 source for an
    // intensity-alpha texture with an RGBA_8888_32 superset. The formats are equal, so the case
    // would otherwise be 0, but it becomes 2 so that the colour is first reduced.
    if ((supersetColour && dstIsIntensityAlpha &&
         (source->hasRGB() || sourceFormat == KA_GFX_TEXTURE_FORMAT_LA_44_8)) ||
        (sourceFormat == KA_GFX_TEXTURE_FORMAT_RGB_888_24 && supersetEngine == KA_GFX_TEXTURE_FORMAT_LA_88_16) ||
        ((sourceFormat == KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP || sourceFormat == KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP) &&
         supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32)) {
        needConversion = 2;
    }
    // Platform-order data in the right format goes through as the source itself, with no copy.
    if (!defaultOrder && needConversion == 0) {
        outImage = source;
        return superset;
    }
    kaSmartPointer<kaImage> out;
    out.adopt(
        kaImage::instantiateFromPoolTracked(pool, 16, "Gfx", "kaDxTextureHelper conversion", __FILE__, __LINE__, 0));
    if (!out) return D3DFMT_UNKNOWN;
    outImage = out;
    // A default-order source is first copied into out. When no format change is needed, only its
    // components are swapped to the platform order.
    if (defaultOrder) {
        out->copy(source, true);
        if (needConversion == 0) {
            out->swapComponentOrder();
            out->setComponentOrder(kaImage::getPlatformSpecificOrder());
            return superset;
        }
    }
    if (needConversion == 1) {
        if (reportConversion)
            kaReportNotice("Different format between image (%d) and texture (%d) (G001)",
                           static_cast<int>(sourceFormat), static_cast<int>(supersetEngine));
        // The conversion reads from source, not from the copy made above.
        if (static_cast<int>(supersetEngine) < 0 || !out->convert(supersetEngine, source)) return D3DFMT_UNKNOWN;
        return superset;
    }
    // needConversion 2: conversions in steps through a format that loses the colour.
    kaImage* work = defaultOrder ? out.getRaw() : source;
    std::vector<KA_GFX_TEXTURE_FORMAT> steps;
    // Each pair lists the formats the image passes through. For example, an RGB_888_24 source
    // bound for an RGBA_8888_32 texture goes RGBA, then LA_88_16, then RGBA again, so that only
    // intensity and alpha survive. A pair not listed leaves steps empty and runs no conversion.
    if (sourceFormat == KA_GFX_TEXTURE_FORMAT_LA_44_8 && supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        steps = {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32};
    } else if (sourceFormat == KA_GFX_TEXTURE_FORMAT_RGB_888_24 && supersetEngine == KA_GFX_TEXTURE_FORMAT_LA_88_16) {
        if (!dstIsIntensityAlpha) kaReportError("invalid dstIsInensityAlpha(%s)", "false");
        steps = {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_LA_88_16};
    } else if (sourceFormat == KA_GFX_TEXTURE_FORMAT_RGB_888_24 &&
               supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        steps = {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_FORMAT_LA_88_16,
                 KA_GFX_TEXTURE_FORMAT_RGBA_8888_32};
    } else if (sourceFormat == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32 &&
               supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        steps = {KA_GFX_TEXTURE_FORMAT_LA_88_16, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32};
    } else if (sourceFormat == KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP &&
               supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        steps = {KA_GFX_TEXTURE_FORMAT_X_8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32};
    } else if (sourceFormat == KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP &&
               supersetEngine == KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        steps = {KA_GFX_TEXTURE_FORMAT_X_4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32};
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        // Only the first step reads from work; every later step reads the result of the step
        // before it, already in out.
        const kaImage* from = i == 0 ? work : out.getRaw();
        // When the step's source would be out itself, null is passed instead of out.
        if (!out->convert(steps[i], from == out.getRaw() ? nullptr : from)) {
            kaReportError("conversion should have happened");
        }
    }
    return superset;
}

bool kaDxTextureUpload::loadSurface(IDirect3DSurface9* surface, kaImage* converted, D3DFORMAT sourceFormat,
                                    DWORD filter)
{
    // The whole converted image is the source rectangle, and its row pitch comes from
    // getBytesPerRow, so padded rows are read correctly.
    RECT sourceRect = {0, 0, static_cast<LONG>(converted->getWidth()), static_cast<LONG>(converted->getHeight())};
    const HRESULT result = kaCheckDXCall(
        __FILE__, __LINE__,
        "D3DXLoadSurfaceFromMemory( surface, NULL, NULL, internalMipmapImage->getData(), "
        "sourceFormat, internalMipmapImage->getBytesPerRow(), NULL, &sourceRect, _textureFilter, 0)",
        D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, converted->getData(), sourceFormat,
                                  static_cast<UINT>(converted->getBytesPerRow()), nullptr, &sourceRect, filter, 0));
    // The caller's surface reference is released here on both outcomes, so callers must not
    // release it again after this call.
    surface->Release();
    if (result != D3D_OK) {
        kaReportError("Attempt to load mipmap image failed.\nThe most common cause of this is that the source "
                      "image\nis not in a compatible format.");
        return false;
    }
    return true;
}

bool kaDxTextureUpload::hasPalette(const kaDxImage* image)
{
    // A null image takes the same reported false path as an image without a lookup table.
    if (image && image->getClut()) return true;
    kaReportError("image doesnt have clut <%x>", 0u);
    return false;
}

PALETTEENTRY* kaDxTextureUpload::newPalette(kaMemoryPool* pool, const char* description)
{
    // The 256 entries match the count that extractPalette asks the image for.
    void* entries = kaMemory::kaMallocFromPoolTracked(256 * sizeof(PALETTEENTRY), pool, 16, "Gfx", description,
                                                      __FILE__, __LINE__, 0);
    // The entries are zero-filled only when the allocation succeeded; a null result is returned
    // unchanged.
    if (entries) std::memset(entries, 0, 256 * sizeof(PALETTEENTRY));
    return static_cast<PALETTEENTRY*>(entries);
}

void kaDxTextureUpload::extractPalette(const kaDxImage* image, PALETTEENTRY* entries, int& count, int& paletteId,
                                       kaDxContextServices* context)
{
    // count goes in as 256, the capacity newPalette allocates, and comes back as whatever the
    // image's extractPalette leaves in it.
    count = 256;
    if (!image->extractPalette(entries, count)) kaReportError("extract palette should be true");
    // A new palette number is taken only when there is a context; otherwise paletteId keeps its
    // value.
    if (context) paletteId = static_cast<int>(context->getNextUnusedPaletteId_Dx());
}

} // namespace Gfx
} // namespace Vesk
