#ifndef GFX_WII_TEXTURE_H
#define GFX_WII_TEXTURE_H

// Textures of the Wii context: the record of a texture handle, the table that maps every engine pixel
// format to the Wii's storage and hardware formats, and the sizes of texture levels in the Wii's tiled
// layout.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaImage.h>

#include <basken/kaSmartPointer.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {
namespace Wii {

// Bits of Texture::_flags: what the next bind must redo.
enum TEXTURE_FLAGS : uint32_t {
    TEXTURE_MIP_LEVELS = 0x3FF,      // bit n: mip slot n (level n + 1) to upload
    TEXTURE_LEVEL0 = 0x400,          // level 0 to upload
    TEXTURE_SAMPLING = 0x800,        // filters or addressing changed
    TEXTURE_CLUT_ATTACHED = 0x1000,  // a palette was attached
    TEXTURE_CREATED = 0x2000,        // set at creation, not examined
    TEXTURE_BUFFER_CHANGED = 0x8000, // render-target, buffer or video contents changed
    TEXTURE_CLUT_CHANGED = 0x10000,  // the palette's entries changed
    TEXTURE_FLAGS_AT_CREATION = 0x3C00
};

struct Texture {
    KA_GFX_TEXTURE_FORMAT _format;
    uint32_t _hwFormat;
    KA_GFX_TEXTURE_FILTER _minFilter;
    KA_GFX_TEXTURE_FILTER _magFilter;
    KA_GFX_TEXTURE_WRAP _wrapS;
    KA_GFX_TEXTURE_WRAP _wrapT;
    KA_GFX_TEXTURE_SOURCE _source;
    uint32_t _mode;
    int32_t _width;
    int32_t _height;
    int32_t _depth;
    kaSmartPointer<kaImage> _pImage;
    void* _pInternalData;
    kaSmartPointer<kaImage>* _pMipMaps;
    uint32_t _mipCount;
    int32_t _texMapId;
    unsigned char _texObj[32];
    unsigned char _tlutObj[12];
    uint32_t _flags;
    kaClut* _pClut;
    uint16_t* _pTlutData;
    uint32_t _tlutClock;
    bool _ownsClutRef;
    bool _isPaletted;
    uint8_t _tlutName;
    // Bytes of _pInternalData the context allocated, and entries of _pTlutData: an upload that needs
    // more takes a new block rather than write past the old one.
    unsigned int _internalDataSize;
    unsigned int _tlutEntries;
};

// One row of the texture-format table.
struct TextureFormatRow {
    KA_GFX_TEXTURE_FORMAT format;
    KA_GFX_TEXTURE_FORMAT storage; // the format the texels are converted to before tiling
    uint32_t hardware;             // Wii hardware texture format
    uint32_t flags;                // FORMAT_PALETTE, FORMAT_TILED
    int builtInTlut;               // 0-2 a built-in lookup table, -1 the texture's own palette
};

enum TEXTURE_FORMAT_FLAGS : uint32_t { FORMAT_PALETTE = 0x01, FORMAT_TILED = 0x100 };

// What the library's texture emitter reads from the opaque objects of a record (textureBinding.cpp
// fills them): the texture object holds the texture-map register values of kaWiiRegisterLayout.h, the
// TLUT object the load of a lookup table.
struct TexObj {
    uint32_t mode0;  // TX_MODE0: wrap, filters
    uint32_t mode1;  // TX_MODE1: level-of-detail range
    uint32_t image0; // TX_IMAGE0: size and hardware format
    uint32_t image3; // TX_IMAGE3: texture memory address >> 5
    uint32_t tlut;   // TX_TLUT: TLUT slot and format (palette textures)
    uint32_t paletted;
    uint32_t unused[2];
};
struct TlutObj {
    uint32_t address; // LOADTLUT0: lookup-table address >> 5
    uint32_t format;  // 0 IA8, 1 RGB565, 2 RGB5A3
    uint32_t entries;
};
static_assert(sizeof(TexObj) == 32 && sizeof(TlutObj) == 12, "the record reserves 32 and 12 bytes");

// The three built-in lookup tables (256 entries each, most significant byte first): 0 alpha (A_8), 1
// 3-3-2 colour as RGB565, 2 2-2-2-2 colour as RGB5A3.
DRAVIK_API const uint8_t* getBuiltInTlut(int table);
// A palette entry read as red, green, blue, alpha bytes, as one RGB5A3 lookup-table entry.
DRAVIK_API uint16_t tlutEntry(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

// The exported switch: source images are dropped after their upload ("discardOriginalTextureImages").
DRAVIK_API extern bool gDiscardOriginalTextureImages;

// The row of a format, null (unreported) for a format not in the table.
DRAVIK_API const TextureFormatRow* findTextureFormatRow(KA_GFX_TEXTURE_FORMAT format);
inline bool isPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The row of a format; a format not in the table is reported ("Given texture format (%d) is not
// supported") and answered with row 0.
DRAVIK_API const TextureFormatRow& getTextureFormatRow(KA_GFX_TEXTURE_FORMAT format);
// Bytes of one level of width x height texels in a hardware format (0, reported, for a format without a
// level size).
DRAVIK_API unsigned int getLevelSize(uint32_t hardwareFormat, int width, int height);
// Bytes of every level of a texture: level 0 and its mip slots.
DRAVIK_API unsigned int getTextureSize(const Texture& texture);
// The estimate of a texture's memory that the texture-memory statistic counts.
DRAVIK_API long long getTextureMemoryEstimate(KA_GFX_TEXTURE_FORMAT format, int width, int height);

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

#endif
