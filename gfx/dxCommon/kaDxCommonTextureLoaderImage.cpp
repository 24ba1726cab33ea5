/*
 * Decodes image files and turns them into native Direct3D textures. postProcessImage serves the
 * generic, PNG and TGA loaders. It uses decodeImage to decode the request's bytes into the shared
 * staging image, then passes the staging list to createNativeTexture. While it decodes,
 * decodeImage sends every engine file open to an in-memory copy of the request's bytes, stored
 * under the file name. createNativeTexture asks kaDxCommonAssetLoaderHelper to build the texture.
 * On out-of-memory it records on the request the native memory the images need. The PNG and TGA
 * loaders create their format's image loader during a full field allocation.
 */
#include "dxCommon/kaDxCommonTextureLoaderImage.h"

#include "dxCommon/kaDxCommonAssetLoaderHelper.h"
#include "dxCommon/kaDxCommonAssetTexture.h"

#include <kaGfx/kaPngLoader.h>
#include <kaGfx/kaTgaLoader.h>

#include <basken/kaFile.h>
#include <basken/kaMemoryFile.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxCommonTextureLoaderImage, KA_CONCRETE) {}

KA_GFX_REFLECT_CLASS(kaTextureLoaderPng, KA_CONCRETE) {}

KA_GFX_REFLECT_CLASS(kaTextureLoaderTga, KA_CONCRETE) {}

kaAssetRequest::State kaDxCommonTextureLoaderImage::postProcess(kaAsset* asset, kaAssetRequest* request)
{
    return postProcessImage(this, asset, request);
}

kaAssetRequest::State kaDxCommonTextureLoaderImage::postProcessImage(const kaTextureLoaderImage* loader, kaAsset* asset,
                                                                     kaAssetRequest* request)
{
    // The staging image is shared by every image loader. Its contents from an earlier request are
    // what let decodeImage recognise a request served again.
    kaSmartPointer<kaImage> image = kaTextureLoaderImage::getStagingImage();
    if (!image) kaReportError("Staging image has not been created.");
    kaSmartPointer<kaImageLoader> imageLoader;
    // With no loader, imageLoader stays null, and decodeImage reports the failure and answers
    // kFailed.
    if (loader) imageLoader = loader->getImageLoader();
    const kaAssetRequest::State state = decodeImage(request, image, imageLoader);
    if (state == kaAssetRequest::kFailed) {
        kaReportInfo("kaDx9AssetLoader failed to load kaImage \"%s\". Loading interrupted.",
                     request ? request->getFileName().getText() : "(null)");
        return kaAssetRequest::kFailed;
    }
    kaSmartPointer<kaImageList> images = kaTextureLoaderImage::getStagingImageList();
    // Plain image files always make a default-usage texture; only the bundle loader passes another
    // usage.
    return createNativeTexture(asset, request, images, KA_GFX_TEXTURE_USAGE_DEFAULT);
}

kaAssetRequest::State kaDxCommonTextureLoaderImage::decodeImage(kaAssetRequest* request, kaImage* image,
                                                                kaImageLoader* imageLoader)
{
    // Missing input fails without a report.
    if (!request || !image) return kaAssetRequest::kFailed;
    const kaStringRef& fileName = request->getFileName();
    // Served again after waiting for native memory: the image holds this file already.
    if (image->getNameRef() == fileName && image->getData()) return request->getState();
    if (!imageLoader) {
        kaReportError("No image loader to decode \"%s\" with.", fileName.getText());
        return kaAssetRequest::kFailed;
    }
    kaAssetRequest::State state = kaAssetRequest::kFinished;
    const void* bytes = request->getFileReadBuffer();
    // A null buffer is registered with size 0, so the image loader finds an empty file rather than
    // reading through a null pointer.
    kaMemoryFile::setMemoryFile(fileName.getText(), bytes, bytes ? request->getFileReadBufferSize() : 0);
    // Every engine file opened from here on reads from memory, until the previous proxy is back.
    kaMetaObject* fileMeta = kaFile::getClassMetaSafe();
    kaMetaObject* previousProxy = fileMeta->getAbstractProxy();
    fileMeta->setAbstractProxy(kaMemoryFile::getClassMetaSafe());
    // The fields are reset before loading so that pixels from the previous file do not survive a
    // failed decode.
    image->userResetFields(true);
    image->setName(fileName);
    if (!imageLoader->load(fileName.getText(), image)) {
        kaReportError("\"%s\" failed to load (from memory).", fileName.getText());
        state = kaAssetRequest::kFailed;
    }
    fileMeta->setAbstractProxy(previousProxy);
    // The in-memory file is removed after the proxy is restored, so no later open finds it.
    kaMemoryFile::removeMemoryFile(fileName.getText());
    return state;
}

kaAssetRequest::State kaDxCommonTextureLoaderImage::createNativeTexture(kaAsset* asset, kaAssetRequest* request,
                                                                        kaImageList* images, KA_GFX_TEXTURE_USAGE usage)
{
    // An asset that is not a Direct3D texture gets no usage set but is still passed to the helper.
    kaDxCommonAssetTexture* texture = asset ? kaDxCommonAssetTexture::dynamicCast(asset) : nullptr;
    if (texture) texture->setType(usage);
    switch (kaDxCommonAssetLoaderHelper::createNativeTextureFromImage(asset, images)) {
    case kaDxCommonAssetLoaderHelper::kSuccess:
        // A success clears any memory size that an earlier out-of-memory attempt recorded.
        if (request) request->setNativeMemorySize(0);
        return kaAssetRequest::kFinished;
    case kaDxCommonAssetLoaderHelper::kOutOfMemory: {
        // The memory the images take, asked for before the load is tried again.
        size_t size = 0;
        // Sums the helper's estimate for each image; for example, images estimated at 4096 and
        // 1024 bytes ask for 5120. A null list asks for 0.
        for (int i = 0; images && i < images->getCount(); ++i) {
            size += kaDxCommonAssetLoaderHelper::estimateImageNativeDataSize(images->get(i));
        }
        if (request) request->setNativeMemorySize(size);
        return kaAssetRequest::kOutOfMemory;
    }
    default:
        // Any other helper result is a failure.
        return kaAssetRequest::kFailed;
    }
}

// ---------------------------------------------------------------------------
// The PNG and TGA texture loaders: their files' image loaders, and this class's post-processing.

kaAssetRequest::State kaTextureLoaderPng::postProcess(kaAsset* asset, kaAssetRequest* request)
{
    // Passing this makes decoding use this loader's PNG image loader.
    return kaDxCommonTextureLoaderImage::postProcessImage(this, asset, request);
}

void kaTextureLoaderPng::userAllocateFields(bool full)
{
    kaTextureLoaderImage::userAllocateFields(full);
    // A partial allocation stops here, so the image loader is created only by a full allocation.
    if (!full) return;
    // The smart pointer adopts the new loader instead of taking another reference.
    _imageLoader.adopt(kaPngLoader::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaTextureLoaderPng::_imageLoader", __FILE__, __LINE__, 0));
}

kaAssetRequest::State kaTextureLoaderTga::postProcess(kaAsset* asset, kaAssetRequest* request)
{
    return kaDxCommonTextureLoaderImage::postProcessImage(this, asset, request);
}

void kaTextureLoaderTga::userAllocateFields(bool full)
{
    kaTextureLoaderImage::userAllocateFields(full);
    if (!full) return;
    _imageLoader.adopt(kaTgaLoader::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaTextureLoaderTga::_imageLoader", __FILE__, __LINE__, 0));
}

} // namespace Gfx
} // namespace Vesk
