// The converters of the tiled console formats: the PSP index tiles back to linear indices, the
// PlayStation 2 index layouts expanded to RGBA_8888_32, and the GameCube RGB5A3 tiles (with the RGBA 8888
// converter's packer into them).
#include <kaGfx/kaImageConverters.h>

#include "common/kaImageConverterRows.h"
#include "common/kaPixelRows.h"
#include "common/kaPsx2Swizzle.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

using namespace kaImageConverterRows;

namespace {

void untileInto(const kaImage* source, kaImage* destination)
{
    // The untiling runs only when the destination has a block, but the palette copy happens either
    // way.
    if (destination->getData()) kaImage::makeUntiledFormat(source, destination->getData());
    giveClutCopy(source, destination);
}

// A PlayStation 2 layout: the swizzle undone into linear indices, then each index looked up in the palette.
void expandSwizzled(const kaImage* source, kaImage* destination)
{
    // The source's own format decides between the 4-bit and 8-bit layouts, so both PlayStation 2
    // converters share this function.
    const bool fourBit = source->getPixelFormat() == KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2;
    const int width = source->getWidth();
    const int height = source->getHeight();
    kaPixelRows::Palette palette;
    if (!kaPixelRows::readPalette(source->getClut(), palette)) return;
    const int needed = kaPsx2Swizzle::swizzledSize(width, height, fourBit);
    unsigned char* to = destination->getData();
    // The swizzled size must be positive and fit the source's image size. Destination rows must
    // hold 4 bytes per pixel, and all its rows must fit its image size, with the product in long
    // long to avoid int overflow.
    if (needed < 1 || !source->getData() || needed > source->getImageSize() || !to ||
        destination->getBytesPerRow() < 4 * width ||
        static_cast<long long>(destination->getBytesPerRow()) * height > destination->getImageSize()) {
        return;
    }
    // Linear rows are tightly packed; 4-bit rows round up, so width 5 gives 3 bytes.
    const int pitch = fourBit ? (width + 1) / 2 : width;
    unsigned char* linear = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(pitch) * height, 128, kaMemoryPoolTemporary_function(), 16, "Gfx", nullptr, __FILE__,
        __LINE__, 0));
    if (!linear) return;
    // The buffer is zeroed, so any byte the unswizzle does not write reads as index 0.
    std::memset(linear, 0, static_cast<size_t>(pitch) * height);
    // If the unswizzle fails, the destination is left untouched. The buffer is freed on both
    // paths.
    if (kaPsx2Swizzle::unswizzle(source->getData(), width, height, fourBit, linear, pitch)) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = linear + static_cast<size_t>(y) * pitch;
            unsigned char* out = to + static_cast<size_t>(y) * destination->getBytesPerRow();
            if (fourBit) {
                kaPixelRows::loadX4(out, row, width, palette);
            } else {
                kaPixelRows::loadX8(out, row, width, palette);
            }
        }
    }
    kaFreeTrackedInline(linear, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

// Red and blue of an RGB5A3 word exchanged: the 5-bit fields of an opaque word (bit 15 set), the 4-bit
// fields of a translucent one. Bit 15 stays, so the exchange is its own inverse.
uint16_t swapRgb5a3RedBlue(uint16_t v)
{
    // Opaque: bit 15 and green (bits 5-9) stay, while bits 0-4 and 10-14 trade places. 0xFC00
    // becomes 0x801F.
    if (v & 0x8000u) return static_cast<uint16_t>((v & 0x83E0u) | ((v & 0x1Fu) << 10) | ((v >> 10) & 0x1Fu));
    // Translucent: bits 4-7 and 12-15 stay, while nibbles 0-3 and 8-11 trade places. 0x3F00
    // becomes 0x300F.
    return static_cast<uint16_t>((v & 0xF0F0u) | ((v & 0x0Fu) << 8) | ((v >> 8) & 0x0Fu));
}

} // namespace

// --- the RGBA 8888 converter's packer into GameCube RGB5A3 tiles ---

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_TileRgba_5553_16(const kaImage* source, kaImage* destination)
{
    // The pixel count is only checked for a negative value; the rows below are walked by
    // forEachRow.
    const int count = source->getWidth() * source->getHeight();
    if (count < 0) {
        kaReportError("nSample %d is < 0", count);
        return;
    }
    // Row by row (each image's own pitch), then into tiles; sides that are not whole tiles stay linear.
    forEachRow(source, destination, kaPixelRows::storeRgb5a3);
    // The tiler reads the packed linear words in the destination and writes into scratch of the
    // same size. They are copied back only if tiling succeeds, and otherwise the destination stays
    // linear.
    const int size = destination->getImageSize();
    if (!destination->getData() || size <= 0) return;
    unsigned char* scratch = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(size), 128, kaMemoryPoolImage_function(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    if (!scratch) return;
    if (kaImage::makeTiledFormat(destination, scratch)) {
        std::memcpy(destination->getData(), scratch, static_cast<size_t>(size));
    }
    // The scratch block is freed whether or not the tiling succeeded.
    kaFreeTrackedInline(scratch, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

// --- PSP tiles ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterTileX_8)

void kaImageConverterTileX_8::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    // The only conversion out of PSP 8-bit tiles is back to linear X_8.
    setFunction(KA_GFX_TEXTURE_FORMAT_X_8, &TileX_8_To_X_8);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterTileX_8::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP;
}

void kaImageConverterTileX_8::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 1, image->getWidth());
}

void kaImageConverterTileX_8::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 8);
}

void kaImageConverterTileX_8::TileX_8_To_X_8(const kaImage* source, kaImage* destination)
{
    untileInto(source, destination);
}

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterTileX_4)

void kaImageConverterTileX_4::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    // The only conversion out of PSP 4-bit tiles is back to linear X_4.
    setFunction(KA_GFX_TEXTURE_FORMAT_X_4, &TileX_4_To_X_4);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterTileX_4::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP;
}

void kaImageConverterTileX_4::estimateImageSize(kaImage* image) const
{
    // Half a byte per pixel, truncated for an odd width.
    estimateLinear(image, 1, image->getWidth() / 2);
}

void kaImageConverterTileX_4::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 4);
}

void kaImageConverterTileX_4::TileX_4_To_X_4(const kaImage* source, kaImage* destination)
{
    untileInto(source, destination);
}

// --- PlayStation 2 layouts ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterTileX_8_PSX2)

void kaImageConverterTileX_8_PSX2::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    // The PlayStation 2 layouts convert only by expansion to RGBA_8888_32 through the palette.
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &TileX_8_To_rgba_32);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterTileX_8_PSX2::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2;
}

void kaImageConverterTileX_8_PSX2::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 1, image->getWidth());
}

void kaImageConverterTileX_8_PSX2::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 8);
}

void kaImageConverterTileX_8_PSX2::TileX_8_To_rgba_32(const kaImage* source, kaImage* destination)
{
    expandSwizzled(source, destination);
}

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterTileX_4_PSX2)

void kaImageConverterTileX_4_PSX2::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &TileX_4_To_rgba_32);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterTileX_4_PSX2::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2;
}

void kaImageConverterTileX_4_PSX2::estimateImageSize(kaImage* image) const
{
    estimateLinear(image, 1, image->getWidth() / 2);
}

void kaImageConverterTileX_4_PSX2::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 4);
}

void kaImageConverterTileX_4_PSX2::TileX_4_To_rgba_32(const kaImage* source, kaImage* destination)
{
    expandSwizzled(source, destination);
}

// --- GameCube RGB5A3 tiles ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterTileRgba_5553_16_GAMECUBE)

void kaImageConverterTileRgba_5553_16_GAMECUBE::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    // No conversion functions are bound here, only the GameCube order swap.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, &swapComponentsGAMECUBE);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterTileRgba_5553_16_GAMECUBE::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE;
}

void kaImageConverterTileRgba_5553_16_GAMECUBE::estimateImageSize(kaImage* image) const
{
    // Two bytes per RGB5A3 word, so a row is 2 * width bytes.
    estimateLinear(image, 4, 2 * image->getWidth());
}

void kaImageConverterTileRgba_5553_16_GAMECUBE::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 5, 5, 5, 1, 0, 0);
}

void kaImageConverterTileRgba_5553_16_GAMECUBE::swapComponentsGAMECUBE(kaImage* image)
{
    // The channel exchange, then the byte exchange; coming back the two run the other way round, so that
    // bit 15 is read where it stands in each order.
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        // Round trip of opaque red: 0xFC00 exchanges to 0x801F and byte-swaps to 0x1F80. Coming
        // back, 0x1F80 byte-swaps to 0x801F and exchanges back to 0xFC00.
        forEachWord16(image, [](uint16_t v) { return swap16(swapRgb5a3RedBlue(v)); });
    } else {
        forEachWord16(image, [](uint16_t v) { return swapRgb5a3RedBlue(swap16(v)); });
    }
}

} // namespace Gfx
} // namespace Vesk
