#ifndef KAGFX_KADXIMAGE_H
#define KAGFX_KADXIMAGE_H

// kaDxImage: the Direct3D flavour of the engine image. It rounds row pitches up to a multiple of 4
// bytes and keeps a 124-byte DDS header (the DDS file header without its magic) that describes
// block-compressed pixels to Direct3D; the header is not written to object files and is rebuilt after
// reading. kaDx9Image is the concrete class that instantiating kaImage (or kaDxImage) creates; both
// are written to object files as kaImage.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaImage.h>

namespace Vesk {
namespace Gfx {

// The DDS header as 31 little-endian 32-bit words.
struct kaDDSHeader {
    unsigned int words[31];
};

class DRAVIK_API kaDxImage : public kaMemoryImage {
    KA_DECLARE_CLASS(kaDxImage, kaMemoryImage)
    KA_DECLARE_FIELD(kaStructMetaField, ddsHeader)

public:
    kaDxImage();

    void userInstantiate(bool full) override;
    void userRelease() override;
    void postRead() override;
    bool copy(const kaImage* source, bool deep) override;
    void correctBytesPerRow(int& bytesPerRow) const override;

    // Fills the header for a block-compressed format (RGB_DXT1, RGBA_DXT1, RGBA_DXT3, RGBA_DXT5, DXN);
    // other formats leave it as it is.
    void setDDSHeader(KA_GFX_TEXTURE_FORMAT format, int width, int height);
    const kaDDSHeader& getDDSHeader() const { return _ddsHeader; }
    // The engine pixel format that holds the pixels of a Direct3D format (a D3DFORMAT value) byte for
    // byte; -1 when there is none.
    static int computeKaTextureFormat(int d3dFormat);
    void setSize(int size) { _imageSize = size; }

protected:
    bool platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source) override;

    kaDDSHeader _ddsHeader;
};

} // namespace Gfx
} // namespace Vesk

#endif
