// Texture loaders: the shared open and close steps of the asset requests, and the image texture
// loaders with their staging image (the PNG and TGA loaders post-process as the Direct3D image texture
// loader does: gfx/dxCommon/kaDxCommonTextureLoaderImage.cpp).
#include <kaGfx/kaTextureLoader.h>

#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

// Shared by every image texture loader: one staging image and a one-element list holding it, built
// by userRegister and dropped by userUnregister.
kaSmartPointer<kaImage> kaTextureLoaderImage::_stagingImage;
kaSmartPointer<kaImageList> kaTextureLoaderImage::_stagingImageList;

KA_GFX_REFLECT_CLASS(kaTextureLoader, KA_ABSTRACT)
{
    KA_GFX_PLATFORM_PROXY();
}

KA_GFX_REFLECT_CLASS(kaTextureLoaderImage, KA_ABSTRACT)
{
    KA_FIELD(imageLoader);
    KA_GFX_PLATFORM_PROXY();
    // userRegister runs when the class registers, and userUnregister is hooked as the class
    // destructor, so the shared staging objects go when the class does.
    KA_USER_REGISTER(&kaTextureLoaderImage::userRegister);
    KA_CLASS_DESTRUCTOR(&kaTextureLoaderImage::userUnregister);
}

// ---------------------------------------------------------------------------
// kaTextureLoader

size_t kaTextureLoader::getPoolFreeSize(const kaMemoryPool* pool)
{
    // A null pool means the default pool. If even that is null the free size is 0, so
    // openAssetRequestDefault allocates nothing and fails.
    if (!pool) pool = kaMemoryPoolDefault_function();
    if (!pool) return 0;
    const size_t limit = pool->getLimit();
    // A limit of 0 counts as unbounded.
    if (limit == 0) return SIZE_MAX;
    const size_t used = pool->getBytesInUse();
    // Usage over the limit gives 0 rather than wrapping: with a limit of 1000 and 1200 bytes in
    // use the result is 0.
    return used < limit ? limit - used : 0;
}

// Opens the request's file in its target and reads it whole into a 16-byte aligned buffer from the
// pool. It then hands buffer, pool and descriptor to the request and returns kFileRead; each
// failure reports and returns kFailed with nothing left open or allocated.
kaAssetRequest::State kaTextureLoader::openAssetRequestDefault(kaAssetRequest* request, kaMemoryPool* pool,
                                                               unsigned int& fileSize)
{
    // Cleared first, so a failure before the file is opened leaves the caller a size of 0.
    fileSize = 0;
    kaFileContext* files = kaFileContext::getInstance();
    if (!files) {
        kaReportError("Unable to obtain file context.");
        return kaAssetRequest::kFailed;
    }
    if (!request) return kaAssetRequest::kFailed;
    const char* fileName = request->getFileName().getText();
    kaFileDescriptor* descriptor = files->open(request->getTarget(), request->getFileName(), 0);
    if (!descriptor) {
        kaReportWarning("kaFileDescriptor returned NULL from open request on file \"%s\"", fileName);
        return kaAssetRequest::kFailed;
    }
    fileSize = static_cast<unsigned int>(descriptor->getFileSize());
    void* buffer = nullptr;
    // Strictly more free bytes than the file are needed: a 4096-byte file with exactly 4096 bytes
    // free is not read.
    if (getPoolFreeSize(pool) > fileSize) {
        buffer = kaMemory::kaMallocFromPoolTracked(fileSize, pool, 16, "Gfx",
                                                   "kaTextureLoader::openAssetRequestDefault", __FILE__, __LINE__, 0);
    }
    if (!buffer) {
        kaReportError("File \"%s\" in target \"%s\" could not be found!", fileName, request->getTarget().getText());
        // Nothing is left in the request: the file it could not hold is closed again.
        files->close(descriptor);
        return kaAssetRequest::kFailed;
    }
    files->setBuffer(descriptor, buffer, fileSize);
    if (!files->read(descriptor, fileSize, 0)) {
        // A short read would leave part of the buffer unwritten: the request fails instead.
        kaReportError("File \"%s\" in target \"%s\" could not be read!", fileName, request->getTarget().getText());
        files->close(descriptor);
        kaMemory::kaFreeToPoolTracked(buffer, pool, 16, "Gfx", "kaTextureLoader::openAssetRequestDefault", __FILE__,
                                      __LINE__, 0);
        return kaAssetRequest::kFailed;
    }
    // With a null pool the buffer's own pool is recorded, so closeAssetRequestDefault frees the
    // buffer to the pool it came from.
    request->setFileReadBuffer(buffer, fileSize, pool ? pool : kaMemory::getMemoryPool(buffer));
    request->setFileDescriptor(descriptor);
    return kaAssetRequest::kFileRead;
}

// Closes the descriptor whatever the state, but frees the read buffer only when freeBuffer is set
// and the state ends the request. Every path returns kNone.
kaAssetRequest::State kaTextureLoader::closeAssetRequestDefault(kaAssetRequest::State state, kaAssetRequest* request,
                                                                bool freeBuffer)
{
    kaFileContext* files = kaFileContext::getInstance();
    if (!files) {
        kaReportError("Unable to obtain file context.");
        return kaAssetRequest::kNone;
    }
    if (!request) return kaAssetRequest::kNone;
    if (kaFileDescriptor* descriptor = request->getFileDescriptor()) {
        files->close(descriptor);
        request->setFileDescriptor(nullptr);
    }
    // A request still in progress keeps its buffer for the stages that read it.
    const bool ended =
        state == kaAssetRequest::kFinished || state == kaAssetRequest::kCancelled || state == kaAssetRequest::kFailed;
    kaMemoryPool* pool = request->getFileReadBufferPool();
    void* buffer = request->getFileReadBuffer();
    if (freeBuffer && ended && pool && buffer) {
        kaMemory::kaFreeToPoolTracked(buffer, pool, 16, "Gfx", "kaTextureLoader::closeAssetRequestDefault", __FILE__,
                                      __LINE__, 0);
        // The request forgets the freed buffer, so that nothing reads it or frees it again.
        request->setFileReadBuffer(nullptr, 0, nullptr);
    }
    return kaAssetRequest::kNone;
}

// ---------------------------------------------------------------------------
// kaTextureLoaderImage

kaAssetRequest::State kaTextureLoaderImage::openAssetRequest(kaAssetRequest* request)
{
    unsigned int size = 0;
    // The file size is not needed here.
    return openAssetRequestDefault(request, getMemoryPool(), size);
}

kaAssetRequest::State kaTextureLoaderImage::closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request)
{
    // Image loaders let the close free the read buffer once the request has ended.
    return closeAssetRequestDefault(state, request, true);
}

kaAssetRequest::State kaTextureLoaderImage::handleMemoryAvailable(kaAssetRequest*)
{
    return kaAssetRequest::kMemoryAvailable;
}

kaAssetRequest::State kaTextureLoaderImage::postProcess(kaAsset*, kaAssetRequest*)
{
    // At this level post-processing fails every request.
    return kaAssetRequest::kFailed;
}

void kaTextureLoaderImage::userAllocateFields(bool full)
{
    kaTextureLoader::userAllocateFields(full);
    // An object read from a file takes the file's image loader.
    if (!full) return;
    _imageLoader.adopt(kaImageLoader::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaTextureLoaderImage::_imageLoader", __FILE__, __LINE__, 0));
}

void kaTextureLoaderImage::userRegister()
{
    // Repeated registration leaves the existing staging objects in place.
    if (_stagingImage) return;
    _stagingImage.adopt(kaImage::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaTextureLoaderImage::_stagingImage", __FILE__, __LINE__, 0));
    _stagingImageList.adopt(kaImageList::instantiateFromPoolTracked(
        kaMemoryPoolStatic_function(), 16, "Gfx", "kaTextureLoaderImage::_stagingImageList", __FILE__, __LINE__, 0));
    if (_stagingImageList) {
        // Room for exactly one element, the staging image.
        _stagingImageList->setCapacity(1, _stagingImageList->getElementSize());
        if (_stagingImage) _stagingImageList->append(_stagingImage);
    }
}

void kaTextureLoaderImage::userUnregister()
{
    // The list goes before the image it holds.
    _stagingImageList = nullptr;
    _stagingImage = nullptr;
}

} // namespace Gfx
} // namespace Vesk
