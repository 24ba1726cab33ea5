#ifndef GFX_DXCOMMON_KADXCOMMONTEXTURELOADERIMAGE_H
#define GFX_DXCOMMON_KADXCOMMONTEXTURELOADERIMAGE_H

// kaDxCommonTextureLoaderImage: the Direct3D loader of image textures, the class that instantiating
// kaTextureLoader or kaTextureLoaderImage gives. Its post-processing, which the PNG and TGA texture
// loaders use too (postProcessImage), decodes the request's bytes with the loader's image loader into
// the shared staging image (the file served from memory under the request's file name), then makes
// the native texture from the staging list through kaDxCommonAssetLoaderHelper: kFinished, or
// kOutOfMemory with the native memory the images take set on the request, or kFailed.

#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaTextureLoader.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonTextureLoaderImage : public kaTextureLoaderImage {
    KA_DECLARE_CLASS(kaDxCommonTextureLoaderImage, kaTextureLoaderImage)

public:
    kaDxCommonTextureLoaderImage() {}

    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override;

    // The post-processing of an image texture loader: kFinished, kOutOfMemory (native memory asked
    // for) or kFailed.
    static kaAssetRequest::State postProcessImage(const kaTextureLoaderImage* loader, kaAsset* asset,
                                                  kaAssetRequest* request);
    // Decodes the request's bytes into the image with the image loader. An image that already holds
    // the pixels of the request's file answers the request's state; otherwise kFinished, or kFailed
    // (reported) when the bytes do not decode.
    static kaAssetRequest::State decodeImage(kaAssetRequest* request, kaImage* image, kaImageLoader* imageLoader);
    // Makes the asset's native texture from the images (usage: 2-D or cube map).
    static kaAssetRequest::State createNativeTexture(kaAsset* asset, kaAssetRequest* request, kaImageList* images,
                                                     KA_GFX_TEXTURE_USAGE usage);
};

} // namespace Gfx
} // namespace Vesk

#endif
