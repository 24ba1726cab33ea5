#ifndef KAGFX_KATEXTURELOADERTXB_H
#define KAGFX_KATEXTURELOADERTXB_H

// kaTextureLoaderTxb: the loader of texture bundles (TXB) and the owner of their format. A bundle is
// one memory block that carries a whole texture ready for a platform:
//
//   offset  size  field (multi-byte fields in the target platform's byte order)
//    0      4     magic 0x54584220 (little-endian bytes 20 42 58 54)
//    4      4     version (getVersionNumber())
//    8      4     pixel format of every image (KA_GFX_TEXTURE_FORMAT)
//   12      4     pixel format of the palette entries; -1 without a palette
//   16      4     usage (KA_GFX_TEXTURE_USAGE: 0 a 2-D texture with mip levels, 1 a cube map)
//   20      2     width of the first image
//   22      2     height of the first image
//   24      1     number of images
//   25      7     zero
//   32            palette block (palette formats only): the entries, zero-filled to 2^b entries,
//                 b the index bits of the pixel format; then the images one after the other, each
//                 its data size, in the target platform's channel order.
//
// Image i is (width >> i) x (height >> i) pixels (at least 1 x 1): the images are a mip chain. The
// PlayStation 2 takes at most 6 levels of a 2-D texture. The big-endian targets (GameCube, Xenon,
// PS3, Wii) get the header's words and sizes swapped; the count byte and the payload are not swapped.
//
// The writer (allocateAndFillTxbBuffer) is for tools; the library reads bundles (little-endian ones)
// through the Direct3D bundle loader (kaDxCommonTextureLoaderTxb), which instantiating this class
// gives.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaImage.h>
#include <kaGfx/kaTextureLoader.h>

namespace Vesk {

class kaMemoryPool;

namespace Gfx {

struct DRAVIK_API kaTxbHeader {
    unsigned int magic;
    unsigned int version;
    KA_GFX_TEXTURE_FORMAT format;
    KA_GFX_TEXTURE_FORMAT clutFormat;
    KA_GFX_TEXTURE_USAGE usage;
    unsigned short width;
    unsigned short height;
    unsigned char count;
    unsigned char reserved[7];

    // The payload: the address 32 bytes behind the header.
    unsigned char* getData() { return reinterpret_cast<unsigned char*>(this) + sizeof(kaTxbHeader); }
    const unsigned char* getData() const { return reinterpret_cast<const unsigned char*>(this) + sizeof(kaTxbHeader); }
};

static_assert(sizeof(kaTxbHeader) == 32, "the bundle header is 32 bytes");

class DRAVIK_API kaTextureLoaderTxb : public kaTextureLoader {
    KA_DECLARE_CLASS(kaTextureLoaderTxb, kaTextureLoader)

public:
    kaTextureLoaderTxb() {}

    static const unsigned int kHeaderSize = 32;
    // The most images a PlayStation 2 bundle of a 2-D texture holds.
    static const unsigned int kPsx2LevelLimit = 6;

    static unsigned int getMagicNumber() { return _magicNumber; }
    static unsigned int getVersionNumber() { return _versionNumber; }

    // Length of the palette block of a bundle whose first image is this one (0 without a palette).
    static unsigned int calculateTxbClutSize(const kaImage& image);
    // Length of a bundle of the images (0 for an empty list).
    static unsigned int calculateTxbSize(const kaImageList& images);
    // Writes a bundle of the images for the platform into a new block from pool (tracked); the caller
    // frees it to the same pool. block receives null and size 0 when nothing can be written (no
    // images, no memory, a platform that is no target).
    static void allocateAndFillTxbBuffer(void** block, unsigned int& size, const kaImageList& images,
                                         KA_GFX_TEXTURE_USAGE usage, KA_GFX_PLATFORM platform, kaMemoryPool* pool);

protected:
    static unsigned int _magicNumber;
    static unsigned int _versionNumber;
};

} // namespace Gfx
} // namespace Vesk

#endif
