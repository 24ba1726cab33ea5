#ifndef GFX_DXCOMMON_KADXTEXTUREUPLOAD_H
#define GFX_DXCOMMON_KADXTEXTUREUPLOAD_H

// The upload of images into Direct3D textures, shared by the two texture stores (the context's texture
// store, kaDxTextureHelper, and the asset-texture loader, kaDxCommonAssetLoaderHelper): an image
// converted to data D3DX reads into a texture of a format (convertForDevice), one level or face loaded
// from it (uploadLevel, loadSurface), and a palette image's palette handed to the device under a new
// palette number (hasPalette, newPalette, extractPalette). Each store finds the surface of its level
// and keeps its palette itself.
//
//   kaDxTextureUpload::uploadLevel(surface, image, format, intensityAlpha, pool, true, filter,
//                                  [&](kaDxImage* converted) { ...its palette... });

#include "dxCommon/kaDxImage.h"

#include <kaGfx/DravikApi.h>

#include <basken/kaReport.h>
#include <basken/kaSmartPointer.h>

#include <d3d9.h>

namespace Vesk {
class kaMemoryPool;
namespace Gfx {

class kaDxContextServices;

class DRAVIK_API kaDxTextureUpload {
public:
    // The Direct3D face of a face of the engine's cube maps (-X, +X, -Y, +Y, -Z, +Z; taken modulo 6).
    static D3DCUBEMAP_FACES cubeFace(unsigned int face);

    // The image as data D3DX reads into a texture of the format: the source itself, a copy in the
    // platform order or a conversion (in outImage, made in the pool; the "(G001)" notice of a single
    // conversion only when asked for); the Direct3D format of that data, D3DFMT_UNKNOWN on failure.
    static D3DFORMAT convertForDevice(kaSmartPointer<kaImage>& outImage, D3DFORMAT textureFormat, kaImage* source,
                                      bool dstIsIntensityAlpha, kaMemoryPool* pool, bool reportConversion);
    // Loads a converted image (data of sourceFormat) into a texture surface with D3DX and releases the
    // surface; false, with the report, when D3DX refuses.
    static bool loadSurface(IDirect3DSurface9* surface, kaImage* converted, D3DFORMAT sourceFormat, DWORD filter);

    // One level or face of a texture of the format from an image: converted for the device, its
    // palette (a converted image with a palette) handed to palette(kaDxImage*), loaded into the surface
    // with the filter. The surface is released; false (reported) when the image cannot be converted or
    // loaded.
    template <class Palette>
    static bool uploadLevel(IDirect3DSurface9* surface, kaImage* image, D3DFORMAT textureFormat, bool intensityAlpha,
                            kaMemoryPool* pool, bool reportConversion, DWORD filter, const Palette& palette)
    {
        kaSmartPointer<kaImage> converted;
        const D3DFORMAT sourceFormat = image
            ? convertForDevice(converted, textureFormat, image, intensityAlpha, pool, reportConversion)
            : D3DFMT_UNKNOWN;
        if (!converted) kaReportError("internalMipmapImage(%x) is NULL", 0u);
        if (converted && converted->getClut()) palette(kaDxImage::dynamicCast(converted.getRaw()));
        if (sourceFormat == D3DFMT_UNKNOWN || !converted || !converted->getData()) {
            kaReportError("Could not convert source kaImage to a format compatible with DirectX.");
            surface->Release();
            return false;
        }
        return loadSurface(surface, converted.getRaw(), sourceFormat, filter);
    }

    // A palette's steps. hasPalette: true when the image has a palette (false, reported, when it has
    // none or is null). newPalette: 256 zero-filled entries from the pool (null when they cannot be
    // had). extractPalette: the image's palette copied into the entries (count: its entry count), and a
    // new palette number in paletteId from the context (when there is one; otherwise paletteId stays).
    static bool hasPalette(const kaDxImage* image);
    static PALETTEENTRY* newPalette(kaMemoryPool* pool, const char* description);
    static void extractPalette(const kaDxImage* image, PALETTEENTRY* entries, int& count, int& paletteId,
                               kaDxContextServices* context);
};

} // namespace Gfx
} // namespace Vesk

#endif
