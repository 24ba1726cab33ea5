/*
 * Loads texture bundles for Direct3D. The file is read into a buffer from the temporary pool.
 * postProcess asks readTxb to turn that buffer into a new image list, reading a header, an
 * optional palette and a chain of mip levels. It then hands the list, together with the usage
 * named in the header, to kaDxCommonTextureLoaderImage::createNativeTexture. handleMemoryAvailable
 * opens a request again when it no longer holds its buffer.
 */
#include "dxCommon/kaDxCommonTextureLoaderTxb.h"

#include <kaGfx/kaClut.h>

#include "dxCommon/kaDxCommonTextureLoaderImage.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxCommonTextureLoaderTxb, KA_CONCRETE) {}

namespace {

// Builds the value least significant byte first, whatever the host's byte order; the bytes 0x10
// 0x00 0x00 0x00 give 16.
unsigned int readLe32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
        (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

unsigned int readLe16(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8);
}

// The bytes an image of the format and size takes; 0 when the format has no size.
size_t estimatedBytes(KA_GFX_TEXTURE_FORMAT format, unsigned int width, unsigned int height)
{
    // Starts at -1 so that any estimate that stays non-positive maps to 0, which callers treat as
    // a format with no size.
    int size = -1;
    unsigned int components = 0;
    int bytesPerRow = 0;
    kaImage::estimateImageSize(format, width, height, size, components, bytesPerRow);
    return size > 0 ? static_cast<size_t>(size) : 0;
}

// Mip level k of a side: the side shifted right by k, at least 1.
unsigned int levelSide(unsigned int side, int level)
{
    // Sides come from 16-bit header fields, so any shift of 16 or more gives 0 anyway. Answering 0
    // directly keeps the shift amount small for image counts up to 255. For example, side 100
    // gives 12 at level 3, and at level 7 gives 0 and so 1.
    const unsigned int shifted = level < 16 ? side >> level : 0;
    return shifted > 0 ? shifted : 1;
}

// Reports the damage with the file name and returns false, so a caller can return its result
// directly.
bool refuse(const char* fileName, const char* reason)
{
    kaReportError("Damaged TXB file \"%s\": %s.", fileName ? fileName : "(null)", reason);
    return false;
}

} // namespace

kaAssetRequest::State kaDxCommonTextureLoaderTxb::openAssetRequest(kaAssetRequest* request)
{
    // The size out-parameter is not used after the read.
    unsigned int size = 0;
    return openAssetRequestDefault(request, kaMemoryPoolTemporary_function(), size);
}

kaAssetRequest::State kaDxCommonTextureLoaderTxb::closeAssetRequest(kaAssetRequest::State state,
                                                                    kaAssetRequest* request)
{
    return closeAssetRequestDefault(state, request, true);
}

kaAssetRequest::State kaDxCommonTextureLoaderTxb::handleMemoryAvailable(kaAssetRequest* request)
{
    // A request that holds its bundle goes on; opening it again would lose the buffer and the file.
    if (!request || request->getFileReadBuffer()) return kaAssetRequest::kMemoryAvailable;
    // A request without a buffer is opened again. A finished read counts as memory available; any
    // other state, such as a failure, is passed on.
    const kaAssetRequest::State state = openAssetRequest(request);
    return state == kaAssetRequest::kFileRead ? kaAssetRequest::kMemoryAvailable : state;
}

kaAssetRequest::State kaDxCommonTextureLoaderTxb::postProcess(kaAsset* asset, kaAssetRequest* request)
{
    if (!asset) kaReportError("Invalid asset texture. Parameter asset cannot be NULL.");
    if (!request) {
        kaReportError("Parameter assetRequest cannot be NULL. Check to see that the memory has been allocated "
                      "correctly.");
        return kaAssetRequest::kFailed;
    }
    // Both values are out-parameters that readTxb resets before it parses.
    kaSmartPointer<kaImageList> images;
    KA_GFX_TEXTURE_USAGE usage = KA_GFX_TEXTURE_USAGE_DEFAULT;
    if (!readTxb(request->getFileReadBuffer(), request->getFileReadBufferSize(), request->getFileName().getText(),
                 images, usage)) {
        return kaAssetRequest::kFailed;
    }
    // The header's usage decides the kind of native texture, even when readTxb reported it.
    return kaDxCommonTextureLoaderImage::createNativeTexture(asset, request, images, usage);
}

bool kaDxCommonTextureLoaderTxb::readTxb(const void* data, size_t size, const char* fileName,
                                         kaSmartPointer<kaImageList>& images, KA_GFX_TEXTURE_USAGE& usage)
{
    // These are reset first, so every refusal leaves images null and usage at the default.
    images = nullptr;
    usage = KA_GFX_TEXTURE_USAGE_DEFAULT;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < kHeaderSize) return refuse(fileName, "shorter than its header");

    // The header is little-endian. Magic, version, pixel format, palette format and usage are
    // 32-bit values at offsets 0, 4, 8, 12 and 16. Width and height are 16-bit values at 20 and
    // 22, and the image count is one byte at 24.
    const unsigned int magic = readLe32(bytes);
    const unsigned int version = readLe32(bytes + 4);
    const KA_GFX_TEXTURE_FORMAT format = static_cast<KA_GFX_TEXTURE_FORMAT>(readLe32(bytes + 8));
    const KA_GFX_TEXTURE_FORMAT clutFormat = static_cast<KA_GFX_TEXTURE_FORMAT>(readLe32(bytes + 12));
    usage = static_cast<KA_GFX_TEXTURE_USAGE>(readLe32(bytes + 16));
    const unsigned int width = readLe16(bytes + 20);
    const unsigned int height = readLe16(bytes + 22);
    const int count = bytes[24];

    if (magic != _magicNumber) {
        kaReportError("Magic numbers of TXB file do not match! Check to ensure \t\t\t  that the file is not corrupt.");
    }
    if (version > _versionNumber) {
        kaReportError(
            "TXB version mismatch. Version (%d) is newer than the \t\t\t  loader's current registered version "
            "(%d).",
            static_cast<int>(version), static_cast<int>(_versionNumber));
    }
    if (usage != KA_GFX_TEXTURE_USAGE_DEFAULT) {
        kaReportError("Invalid usage pattern for this parser. Found %d, expect %d.", static_cast<int>(usage), 0);
    }

    // Everything behind the header is checked against the buffer before it is read.
    if (width == 0 || height == 0) return refuse(fileName, "the first image has no size");
    if (count == 0) return refuse(fileName, "it holds no images");
    // A 1×1 estimate of 0 means the estimator knows no size for this format, so no level could be
    // sized either.
    if (estimatedBytes(format, 1, 1) == 0) return refuse(fileName, "unknown pixel format");
    const unsigned char* position = bytes + kHeaderSize;
    // remaining counts the unread bytes and shrinks as the palette and each image are consumed, so
    // every check compares against what is left.
    size_t remaining = size - kHeaderSize;

    kaSmartPointer<kaClut> clut;
    // An indexed format carries its palette right after the header, before the first image.
    if (kaImage::isIndexed(format)) {
        if (kaClut::getEntryStride(clutFormat) == 0) return refuse(fileName, "unknown palette format");
        unsigned int intensity, index, red, green, blue, alpha, depth;
        kaImage::estimateBitDepths(format, intensity, index, red, green, blue, alpha, depth);
        // The index bit depth sets the palette size: 4 bits give 16 entries and 8 bits give 256.
        // Larger depths are refused, which also keeps the shift below small.
        if (index > 8) return refuse(fileName, "palette larger than 256 entries");
        const unsigned int entries = 1u << index;
        const size_t clutBytes = estimatedBytes(clutFormat, entries, 1);
        // The palette's byte size is estimated as a one-row image with one entry per pixel.
        if (clutBytes == 0 || clutBytes > remaining) return refuse(fileName, "the palette runs past its end");
        clut.adopt(kaClut::instantiateFromPoolTracked(nullptr, 16, "Gfx", "kaDxCommonTextureLoaderTxb::readTxb",
                                                      __FILE__, __LINE__, 0));
        // The palette is loaded from the current buffer position, and this one palette object is
        // then set on every image below.
        if (!clut || !clut->load(clutFormat, entries, const_cast<unsigned char*>(position))) {
            return refuse(fileName, "no memory for its palette");
        }
        position += clutBytes;
        remaining -= clutBytes;
    }

    kaSmartPointer<kaImageList> list;
    list.adopt(kaImageList::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx",
                                                       "kaDxCommonTextureLoaderTxb::readTxb", __FILE__, __LINE__, 0));
    // Room for all count images is reserved before any is built.
    if (!list || !list->setCapacity(count, list->getElementSize())) return refuse(fileName, "no memory for its images");
    // The images follow as a mip chain, each level halving both sides down to 1. A 64×32 first
    // image with three levels gives 64×32, 32×16 and 16×8.
    for (int level = 0; level < count; ++level) {
        const unsigned int levelWidth = levelSide(width, level);
        const unsigned int levelHeight = levelSide(height, level);
        const size_t levelBytes = estimatedBytes(format, levelWidth, levelHeight);
        // A level the estimator cannot size is refused before its bytes are touched.
        if (levelBytes == 0) return refuse(fileName, "an image is too large");
        if (levelBytes > remaining) return refuse(fileName, "an image runs past its end");
        kaSmartPointer<kaImage> image;
        image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "kaDxCommonTextureLoaderTxb::readTxb",
                                                        __FILE__, __LINE__, 0));
        if (!image) return refuse(fileName, "no memory for its images");
        // The bundle holds the images in this platform's channel order already.
        image->loadBuffer(const_cast<unsigned char*>(position), format, static_cast<int>(levelWidth),
                          static_cast<int>(levelHeight));
        // The loaded image must exist and match the estimated size; otherwise its bytes were not
        // taken.
        if (!image->getData() || static_cast<size_t>(image->getImageSize()) != levelBytes) {
            return refuse(fileName, "no memory for its images");
        }
        if (clut) image->setClut(clut);
        if (list->append(image) < 0) return refuse(fileName, "no memory for its images");
        position += levelBytes;
        remaining -= levelBytes;
    }
    // The list is handed out only after every level has been read, so a partial list never reaches
    // the caller.
    images = list;
    return true;
}

} // namespace Gfx
} // namespace Vesk
