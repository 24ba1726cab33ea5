#ifndef GFX_DXCOMMON_KADXIMAGE_H
#define GFX_DXCOMMON_KADXIMAGE_H

// kaDxImage: the Direct3D flavour of the engine image. It rounds row pitches up to a multiple of 4
// bytes and keeps a 124-byte DDS header (the DDS file header without its magic) that describes
// block-compressed pixels to Direct3D; the header is not written to object files and is rebuilt after
// reading. kaDx9Image is the concrete class that instantiating kaImage (or kaDxImage) creates; both
// are written to object files as kaImage.
//
// Files that no loader registered by extension reads (BMP, JPEG, TIFF) load through FreeImage
// (platformLoad): the pixels keep FreeImage's layout (bottom row first, blue-green-red bytes: the
// Direct3D order), palette images get a kaClut. 16- and 32-bit BMP pixels are placed by the channel
// masks the file declares (or the standard 5-5-5 and blue-green-red-alpha layouts without masks): 32-bit
// files load as RGBA 8888, 16-bit ones as RGB 888, or RGBA 8888 when they declare an alpha mask.
// FreeImage is started when the first Direct3D image class is registered and stopped when the last one
// is unregistered. Before FreeImage decodes a pixel, the file's header is read and a file is refused
// with a report when a side is 0 or over 65,535 pixels, when its pixel data is larger than the file
// could hold for its compression, or (TIFF) when its layout is not one that loads (8 bits a sample:
// grey with or without alpha, palette, RGB, RGBA, CMYK, YCbCr; 4-bit palettes). A file FreeImage
// cannot read is refused with a report.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaImage.h>

#include <d3d9.h>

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
    // Compressed blocks get their DDS header (setDDSHeader).
    void describeCompressedBlocks(KA_GFX_TEXTURE_FORMAT format, int width, int height) override;

    // Fills the header for a block-compressed format (RGB_DXT1, RGBA_DXT1, RGBA_DXT3, RGBA_DXT5, DXN);
    // other formats leave it as it is.
    void setDDSHeader(KA_GFX_TEXTURE_FORMAT format, int width, int height);
    const kaDDSHeader& getDDSHeader() const { return _ddsHeader; }
    // The engine pixel format that holds the pixels of a Direct3D format (a D3DFORMAT value) byte for
    // byte; -1 when there is none.
    static int computeKaTextureFormat(int d3dFormat);
    void setSize(int size) { _imageSize = size; }
    // The Direct3D format (or four-character code) the DDS header describes; 0 when it describes none.
    int getD3dFormat() const;
    // The Direct3D format of an uncompressed or palette image (most need the Direct3D channel order);
    // D3DFMT_UNKNOWN when there is none.
    D3DFORMAT getDxFormat() const;
    // Copies the palette into 4-byte Direct3D palette entries (at most count of them); count becomes
    // the palette's entry count; true when at least one entry was copied.
    bool extractPalette(void* destination, int& count) const;

    // FreeImage start-up and shut-down (the class registration hook and class destructor).
    static void userArkRegister();
    static void userArkUnRegister();

protected:
    bool platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source) override;
    bool platformLoad(const char* fileName) override;
    bool platformLoadFreeImage(const char* fileName);

    kaDDSHeader _ddsHeader;
};

} // namespace Gfx
} // namespace Vesk

#endif
