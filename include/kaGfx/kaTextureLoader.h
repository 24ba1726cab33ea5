#ifndef KAGFX_KATEXTURELOADER_H
#define KAGFX_KATEXTURELOADER_H

// Texture loaders: the asset loaders through which texture files reach the texture manager
// (kaTextureManager), one per file extension. The asset manager drives each load as an asset request:
//
//   openAssetRequest        reads the whole file into a buffer; kFileRead (3) on success, kFailed (7)
//   handleMemoryAvailable   kMemoryAvailable (4): go on
//   postProcess             turns the bytes into the native texture: kFinished (5), kOutOfMemory (1)
//                           after asking for native memory, kFailed (7)
//   closeAssetRequest       closes the file; frees the buffer once the request has ended (5, 6, 7)
//
// While a request is open it holds the buffer, the pool the buffer came from and the open file
// descriptor; a close with an unfinished state (3) closes the file and leaves the buffer to the request.
//
// kaTextureLoader: the base with the shared open and close steps. kaTextureLoaderImage: image files
// decoded by an image-file loader (_imageLoader) into one staging image that every image texture load
// of the process shares, so image requests are post-processed one at a time. kaTextureLoaderPng and
// kaTextureLoaderTga take the PNG and TGA readers. kaTextureLoaderTxb (kaTextureLoaderTxb.h): texture
// bundles. The native post-processing is the platform's: instantiating kaTextureLoader or
// kaTextureLoaderImage gives the Direct3D image loader (kaDxCommonTextureLoaderImage), and the PNG and
// TGA loaders hand their post-processing to the same step.
//
// The visual context registers one kaTextureLoaderTga ("tga"), kaTextureLoaderPng ("png") and
// kaTextureLoaderTxb ("txb") with its texture manager.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaImageLoader.h>

#include <basken/kaAssetManager.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {

class kaMemoryPool;

namespace Gfx {

class DRAVIK_API kaTextureLoader : public kaAssetLoader {
    KA_DECLARE_CLASS(kaTextureLoader, Vesk::kaAssetLoader)

public:
    kaTextureLoader() {}

    kaAssetRequest::State openAssetRequest(kaAssetRequest* request) override = 0;
    kaAssetRequest::State closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request) override = 0;
    kaAssetRequest::State handleMemoryAvailable(kaAssetRequest* request) override = 0;
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override = 0;

    // Bytes a pool can still give (its limit less what it holds; no limit: all there is).
    static size_t getPoolFreeSize(const kaMemoryPool* pool);

protected:
    // Reads the request's file into a new buffer from pool and leaves the buffer, its pool and the open
    // descriptor in the request: kFileRead. fileSize receives the file's length (0 when it cannot be
    // opened). A file that cannot be opened or held: kFailed, nothing left in the request.
    kaAssetRequest::State openAssetRequestDefault(kaAssetRequest* request, kaMemoryPool* pool, unsigned int& fileSize);
    // Closes the request's file; with freeBuffer, frees the buffer of an ended request (5, 6, 7). kNone.
    kaAssetRequest::State closeAssetRequestDefault(kaAssetRequest::State state, kaAssetRequest* request,
                                                   bool freeBuffer);
};

class DRAVIK_API kaTextureLoaderImage : public kaTextureLoader {
    KA_DECLARE_CLASS(kaTextureLoaderImage, kaTextureLoader)
    KA_DECLARE_FIELD(kaObjectRefMetaField, imageLoader)

public:
    kaTextureLoaderImage() {}

    // Reads the file into a buffer of the loader's own pool.
    kaAssetRequest::State openAssetRequest(kaAssetRequest* request) override;
    kaAssetRequest::State closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request) override;
    kaAssetRequest::State handleMemoryAvailable(kaAssetRequest* request) override;
    // kFailed: the platform's image loader decodes and makes the texture.
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override;

    // The staging image every image texture load decodes into, and the list whose only element it is.
    static kaSmartPointer<kaImage> getStagingImage() { return _stagingImage; }
    static kaSmartPointer<kaImageList> getStagingImageList() { return _stagingImageList; }
    kaSmartPointer<kaImageLoader> getImageLoader() const { return _imageLoader; }

    void userAllocateFields(bool full) override;

    // Class hooks: the staging image and list are made at registration (once) and let go at tear-down.
    static void userRegister();
    static void userUnregister();

protected:
    kaSmartPointer<kaImageLoader> _imageLoader;

    static kaSmartPointer<kaImage> _stagingImage;
    static kaSmartPointer<kaImageList> _stagingImageList;
};

class DRAVIK_API kaTextureLoaderPng : public kaTextureLoaderImage {
    KA_DECLARE_CLASS(kaTextureLoaderPng, kaTextureLoaderImage)

public:
    kaTextureLoaderPng() {}
    // The platform's image post-processing (see above).
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override;
    // Its image loader is a kaPngLoader.
    void userAllocateFields(bool full) override;
};

class DRAVIK_API kaTextureLoaderTga : public kaTextureLoaderImage {
    KA_DECLARE_CLASS(kaTextureLoaderTga, kaTextureLoaderImage)

public:
    kaTextureLoaderTga() {}
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override;
    // Its image loader is a kaTgaLoader.
    void userAllocateFields(bool full) override;
};

} // namespace Gfx
} // namespace Vesk

#endif
