#ifndef GFX_DXCOMMON_KADXCOMMONASSETLOADERHELPER_H
#define GFX_DXCOMMON_KADXCOMMONASSETLOADERHELPER_H

// kaDxCommonAssetLoaderHelper: static operations that turn a list of images into the Direct3D texture
// of an asset texture (kaDxCommonAssetTexture): layout of the list (faces and mip levels), sizes, the
// closest Direct3D format the device supports, creation (managed pool; exactly the levels the list
// brings, no generated ones), upload of every image and palette, and the memory estimates the asset
// system asks for. The format choice and the upload follow the texture store's rules and steps
// (kaDxTextureFormatChoice.h, kaDxTextureUpload.h). It works against the visual context set with
// setVisualContext (the Direct3D context sets itself when it opens).
//
//   kaDxCommonAssetLoaderHelper::createNativeTextureFromImage(asset, images)  // kSuccess, kOutOfMemory ...
//
// An asset texture goes NOT_BOUND (sized) -> RELEASED (source accepted) -> LOADED (created and
// uploaded); running out of video memory leaves it RELEASED so that a later load can try again.

#include "dxCommon/kaDxHelpers.h"

#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxReflection.h>

#include <basken/kaAsset.h>
#include <basken/kaObject.h>
#include <basken/kaSmartPointer.h>

#include <d3d9.h>

namespace Vesk {
class kaMetaEnum;
namespace Gfx {

class kaDxCommonAssetTexture;
class kaDxImage;
class kaDxVisualContext;
class kaImage;
class kaImageList;
class kaImageLoader;
class kaVisualContext;

class DRAVIK_API kaDxCommonAssetLoaderHelper : public kaObject {
    KA_DECLARE_CLASS(kaDxCommonAssetLoaderHelper, Vesk::kaObject)

public:
    // clang-format off
#define KA_DX_ASSET_LOADER_RETURN_VALUES(X) X(kFail, 0) X(kSuccess, 1) X(kOutOfMemory, 2) X(kInvalidFormat, 3)
    // clang-format on
    KA_GFX_DECLARE_ENUM(ReturnValue, KA_DX_ASSET_LOADER_RETURN_VALUES);
    static kaMetaEnum* getReturnValueMetaEnum();

    kaDxCommonAssetLoaderHelper() {}

    static void setVisualContext(kaVisualContext* context)
    {
        _visualContext = context;
    }
    // The context set (any visual context; null before one is set).
    static kaVisualContext* getContext()
    {
        return _visualContext;
    }
    // The context as the Direct3D context (null when it is no Direct3D context).
    static kaDxVisualContext* getVisualContext();
    static IDirect3DDevice9* getDxDevice();

    static ReturnValue createNativeTextureFromImage(kaAsset* asset, kaImageList* images);
    static void determineTextureLayout(kaAsset* asset, KA_GFX_TEXTURE_USAGE usage, unsigned int count);
    static ReturnValue setTextureSource(kaDxCommonAssetTexture* texture, kaImageList* images, unsigned int,
                                        const TextureFormat& description);
    static ReturnValue loadTexture(kaDxCommonAssetTexture* texture, kaImageList* images,
                                   const TextureFormat& description);
    static ReturnValue createDxTexture(kaDxCommonAssetTexture* texture, KA_GFX_TEXTURE_FORMAT format);
    static ReturnValue updateTextureImage(kaDxCommonAssetTexture* texture, kaImageList* images, bool intensityAlpha);
    static bool updateTextureLevel(kaDxCommonAssetTexture* texture, unsigned int level, kaImage* image,
                                   unsigned int face, bool intensityAlpha);
    static bool updateTexturePalette(kaDxCommonAssetTexture* texture, kaDxImage* image);
    static D3DFORMAT convertToDxCompatibleFormat(kaSmartPointer<kaImage>& outImage, D3DFORMAT textureFormat,
                                                 kaImage* source, bool dstIsIntensityAlpha);
    // The Direct3D format a texture of the pixel format is created in (closest supported), 0 for none.
    static D3DFORMAT findCompatibleFormat(KA_GFX_TEXTURE_FORMAT format, D3DFORMAT inputFormat);
    // Decodes the request's bytes into the staging image with the image loader (the file served from
    // memory under the request's file name): the request's state when the image holds that file
    // already, else kFinished, or kFailed (reported).
    static int configureStagingImage(kaAssetRequest* request, kaImage* image, kaImageLoader* imageLoader);
    static unsigned int estimateImageNativeDataSize(const kaImage* image);
    static unsigned int estimateTextureVideoMemorySize(const kaDxCommonAssetTexture* texture);

protected:
    static void adjustTextureDimensions(unsigned short& width, unsigned short& height);
    static D3DFORMAT findCompatibleFormat(unsigned int red, unsigned int green, unsigned int blue, unsigned int alpha,
                                          bool palettized, bool allowClosest);
    static D3DFORMAT findCompatibleFormat(unsigned int intensity, unsigned int alpha, bool palettized,
                                          bool allowClosest);
    static D3DFORMAT findCompatibleFormatCompressed(D3DFORMAT format);
    static D3DFORMAT findCompatibleFormatBumpMap(KA_GFX_TEXTURE_FORMAT format, unsigned int u, unsigned int v,
                                                 unsigned int wOrL, unsigned int qOrX);
    static D3DFORMAT findCompatibleFormatDepth(unsigned int depth, unsigned int stencil);
    static D3DFORMAT findCompatibleFormatIndexed(unsigned int index, unsigned int alpha);

    static kaVisualContext* _visualContext;
};

} // namespace Gfx
} // namespace Vesk

#endif
