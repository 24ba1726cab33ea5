#ifndef GFX_WII_KAWIIIMAGE_H
#define GFX_WII_KAWIIIMAGE_H

// kaWiiImage: the engine image in the Wii's form. While it is concrete (from makeConcrete after reading
// to makeAbstract before writing) its pixels are in the Wii's channel order (KA_GFX_IMAGE_ORDER_GAMECUBE)
// and its DXT blocks in the Wii's block layout (endianSwapDXT: the two 16-bit colours of each 8-byte unit
// byte-swapped, the four index bytes with their 2-bit fields reversed; the step is its own inverse).
// makeAbstract gives the channel order back but keeps the block layout, which the file then holds; the
// makeConcrete that ends the write leaves the blocks alone, so a write changes nothing the image holds
// (a read runs the block step). The image keeps a 124-byte DDS header (the DDS file header after its
// magic, not written to files) describing its DXT blocks. It is written to object files as kaImage; the
// library registers it but creates none itself.
//
// platformConvert takes over the conversion of L_8, A_8 and LA_44_8 images to X_8: every byte becomes a
// palette index as it is.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaImage.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

// The DDS header as 31 little-endian 32-bit words.
struct kaWiiDDSHeader {
    uint32_t words[31];
};

class DRAVIK_API kaWiiImage : public kaMemoryImage {
    KA_DECLARE_CLASS(kaWiiImage, kaMemoryImage)
    KA_DECLARE_FIELD(kaStructMetaField, ddsHeader)

public:
    kaWiiImage();

    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;

    const kaWiiDDSHeader& getDDSHeader() const { return _ddsHeader; }
    // Entry b: b with its four 2-bit fields in reverse order.
    static const uint8_t* getBlockSwapTable();

    // Public for the library's tools and tests: the Wii block layout of DXT images (no change for other
    // formats; pixels outside the image's block are never touched).
    void endianSwapDXT();
    // X_8 from an L_8, A_8 or LA_44_8 source (this image when it holds its own pixels): true; false for
    // everything else (the generic conversion then runs).
    bool platformConvert(KA_GFX_TEXTURE_FORMAT format, const kaImage* source) override;

protected:
    kaWiiDDSHeader _ddsHeader;
    // Set by makeAbstract: the next makeConcrete ends a write, and the blocks are already in the Wii layout.
    bool _blocksKeptForWrite;
};

} // namespace Gfx
} // namespace Vesk

#endif
