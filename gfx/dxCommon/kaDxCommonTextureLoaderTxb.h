#ifndef GFX_DXCOMMON_KADXCOMMONTEXTURELOADERTXB_H
#define GFX_DXCOMMON_KADXCOMMONTEXTURELOADERTXB_H

// kaDxCommonTextureLoaderTxb: the Direct3D loader of texture bundles (kaTextureLoaderTxb.h), the class
// that instantiating kaTextureLoaderTxb gives. It reads the bundle into a buffer of the temporary pool,
// builds its images (readTxb) and hands them to the native texture creation
// (kaDxCommonTextureLoaderImage::createNativeTexture).
//
// A bundle read from a file is untrusted: readTxb checks the header's size, format, palette and image
// count against the buffer before it reads anything behind the header, and refuses a damaged bundle
// with an error naming the file, never reading past its end. A wrong magic, a newer version or a usage
// other than a 2-D texture are reported and the bundle is read all the same (images as mip levels).

#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaTextureLoaderTxb.h>

#include <cstddef>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaDxCommonTextureLoaderTxb : public kaTextureLoaderTxb {
    KA_DECLARE_CLASS(kaDxCommonTextureLoaderTxb, kaTextureLoaderTxb)

public:
    kaDxCommonTextureLoaderTxb() {}

    // Reads the file into a buffer of the temporary pool.
    kaAssetRequest::State openAssetRequest(kaAssetRequest* request) override;
    // As the image loaders: closes the file, frees the buffer of an ended request.
    kaAssetRequest::State closeAssetRequest(kaAssetRequest::State state, kaAssetRequest* request) override;
    // kMemoryAvailable while the request holds its buffer; a request without one is opened again.
    kaAssetRequest::State handleMemoryAvailable(kaAssetRequest* request) override;
    kaAssetRequest::State postProcess(kaAsset* asset, kaAssetRequest* request) override;

    // Builds the images of a bundle of size bytes into a new list (images receives it) and gives the
    // bundle's usage. False, with a report naming the file, for a damaged bundle (images stays null).
    static bool readTxb(const void* data, size_t size, const char* fileName, kaSmartPointer<kaImageList>& images,
                        KA_GFX_TEXTURE_USAGE& usage);
};

} // namespace Gfx
} // namespace Vesk

#endif
