// The converters of the palette-index formats X_8 (one index a byte) and X_4 (two indices a byte, the
// first pixel of a pair in the low nibble). Expansion and luminance read RGBA_8888_32 palette entries
// (red, green, blue, alpha); an index at or beyond the palette's count takes its last entry.
#include <kaGfx/kaImageConverters.h>

#include "common/kaImageConverterRows.h"
#include "common/kaPixelRows.h"
#include "common/kaPsx2Swizzle.h"

#include <kaGfx/kaClut.h>
#include <kaGfx/kaImage.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cmath>

namespace Vesk {
namespace Gfx {

using namespace kaImageConverterRows;

namespace {

namespace rows = kaPixelRows;

// Rows of indices expanded into RGBA_8888_32 rows by the row load of the index format.
template <class Load>
void expandRows(const kaImage* source, kaImage* destination, Load load)
{
    // When the source's palette cannot be read, the destination's pixels are left exactly as they
    // were and no row is visited.
    rows::Palette palette;
    if (!rows::readPalette(source->getClut(), palette)) return;
    forEachRow(source, destination,
               [&](unsigned char* to, const unsigned char* from, int width) { load(to, from, width, palette); });
}

// The bytes of a row that a width of X_4 pixels can use (the row pitch bounds the last odd pixel).
int x4Index(const unsigned char* row, int x, int pitch)
{
    // Pixel x sits in byte x / 2: an even x takes the low nibble, an odd x the high one. With a
    // pitch of 2, pixel 5 reads the high nibble of byte 2, which lies past the row, so it gives
    // index 0 instead of reading the next row.
    const int at = x / 2;
    if (at >= pitch) return 0;
    return (x & 1) ? row[at] >> 4 : row[at] & 0x0F;
}

// The source's pixels given to the tiler under the tiled format's name (the source itself is not changed).
bool tileAs(const kaImage* source, KA_GFX_TEXTURE_FORMAT tiledFormat, kaImage* destination)
{
    // This temporary image from the temporary pool describes the source for the tiler. It is
    // returned as false when it cannot be made or copied, and both callers ignore that result.
    kaSmartPointer<kaImage> view;
    view.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "tile view", __FILE__,
                                                   __LINE__, 0));
    if (!view || !view->copy(source, false)) return false;
    // The view points at the source's own bytes and is marked not local. Under the tiled format's
    // name, makeTiledFormat reads those bytes and writes into the destination's data.
    view->setData(const_cast<unsigned char*>(source->getData()));
    view->setLocalImage(false);
    view->setPixelFormat(tiledFormat);
    return kaImage::makeTiledFormat(view, destination->getData());
}

// Swizzles the source's linear indices into the destination for the PlayStation 2 layouts. fourBit
// selects the X_4 packing over X_8.
void swizzleInto(const kaImage* source, kaImage* destination, bool fourBit)
{
    const int width = source->getWidth();
    const int height = source->getHeight();
    const int needed = kaPsx2Swizzle::swizzledSize(width, height, fourBit);
    // The swizzled size must fit the destination's image size, both blocks must exist, and the
    // source's rows must fit its own image size. The row product is taken in long long so a large
    // pitch times height cannot overflow int. On any failure, nothing is written.
    if (needed > destination->getImageSize() || !destination->getData() || !source->getData() ||
        static_cast<long long>(source->getBytesPerRow()) * height > source->getImageSize()) {
        return;
    }
    kaPsx2Swizzle::swizzle(source->getData(), source->getBytesPerRow(), width, height, fourBit, destination->getData());
}

} // namespace

// --- X_8 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterX_8)

void kaImageConverterX_8::userInstantiate(bool full)
{
    // The base instantiation runs first, then each target format is bound to its conversion
    // function.
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &X_8_To_Rgba_8888_32);
    setFunction(KA_GFX_TEXTURE_FORMAT_L_8, &X_8_To_L_8);
    setFunction(KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP, &X_8_To_TileX_8);
    // The PlayStation 2 target takes the swizzled index layout written by swizzleInto with fourBit
    // false.
    setFunction(KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2, &X_8_To_TileRgba_8888_32);
    setFunction(KA_GFX_TEXTURE_FORMAT_X_4, &X_8_To_X_4);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PSX2, &swapComponentsPsx2);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterX_8::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_X_8;
}

void kaImageConverterX_8::estimateImageSize(kaImage* image) const
{
    // One byte per pixel, so a row is width bytes.
    estimateLinear(image, 1, image->getWidth());
}

void kaImageConverterX_8::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 8);
}

void kaImageConverterX_8::X_8_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    expandRows(source, destination, rows::loadX8);
}

void kaImageConverterX_8::X_8_To_L_8(const kaImage* source, kaImage* destination)
{
    // The palette is dropped before the read, so even when the read fails the luminance image
    // carries no palette.
    destination->setClut(nullptr);
    rows::Palette palette;
    if (!rows::readPalette(source->getClut(), palette)) return;
    forEachRow(source, destination, [&](unsigned char* to, const unsigned char* from, int width) {
        for (int x = width - 1; x >= 0; --x) {
            const uint32_t entry = palette[from[x]];
            // Channels come from the entry's low three bytes: red in bits 0-7, green in 8-15, blue
            // in 16-23. Alpha is ignored.
            const double red = (entry & 0xFF) / 255.0;
            const double green = ((entry >> 8) & 0xFF) / 255.0;
            const double blue = ((entry >> 16) & 0xFF) / 255.0;
            // Rec. 601 weights, rounded to nearest by floor of value plus 0.5. Pure red 255 gives
            // 0.299 * 255 = 76.245, which becomes 76. The clamp catches float weights summing
            // slightly over 1 for white.
            const double luminance = std::floor((0.299f * red + 0.587f * green + 0.114f * blue) * 255 + 0.5);
            to[x] = static_cast<unsigned char>(luminance > 255.0 ? 255.0 : luminance);
        }
    });
}

void kaImageConverterX_8::X_8_To_TileX_8(const kaImage* source, kaImage* destination)
{
    // The clut is copied whether or not the tiling succeeded.
    tileAs(source, KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP, destination);
    giveClutCopy(source, destination);
}

void kaImageConverterX_8::X_8_To_TileRgba_8888_32(const kaImage* source, kaImage* destination)
{
    swizzleInto(source, destination, false);
}

void kaImageConverterX_8::X_8_To_X_4(const kaImage* source, kaImage* destination)
{
    // Row by row: the two formats' rows are not always a 2:1 byte run of each other.
    const int pitch = destination->getBytesPerRow();
    forEachRow(source, destination, [pitch](unsigned char* to, const unsigned char* from, int width) {
        // Pixels go in pairs, the first in the low nibble and the second in the high one. Only the
        // low 4 bits of each index are kept, so index 0x13 stores 3. The loop stops at the
        // destination pitch.
        for (int x = 0; x < width && x / 2 < pitch; x += 2) {
            // With an odd width, the last byte's high nibble is 0. Width 3 gives bytes (p0 | p1 <<
            // 4) and (p2).
            const int second = x + 1 < width ? from[x + 1] : 0;
            to[x / 2] = static_cast<unsigned char>((from[x] & 0x0F) | ((second << 4) & 0xF0));
        }
    });
}

void kaImageConverterX_8::swapComponentsPsx2(kaImage* image)
{
    // Only the palette changes: scaleAlpha going out of the default order, unScaleAlpha coming
    // back. The index bytes are untouched, and an image with no clut is left alone.
    kaClut* clut = image->getClut();
    if (!clut) return;
    if (image->getComponentOrder() == KA_GFX_IMAGE_ORDER_DEFAULT) {
        clut->scaleAlpha();
    } else {
        clut->unScaleAlpha();
    }
}

// --- X_4 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterX_4)

void kaImageConverterX_4::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &X_4_To_Rgba_8888_32);
    setFunction(KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, &X_4_To_TileX_4);
    setFunction(KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2, &X_4_To_TileRgba_8888_32);
    setFunction(KA_GFX_TEXTURE_FORMAT_X_8, &X_4_To_X_8);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_GAMECUBE, &swapComponentsGAMECUBE);
    // The X_4 converter shares the X_8 palette alpha swap, since only the clut is affected.
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PSX2, &kaImageConverterX_8::swapComponentsPsx2);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterX_4::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_X_4;
}

void kaImageConverterX_4::estimateImageSize(kaImage* image) const
{
    // Half a byte per pixel, truncated: width 5 gives a 2-byte row, and x4Index returns 0 for the
    // fifth pixel that falls past it.
    estimateLinear(image, 1, image->getWidth() / 2);
}

void kaImageConverterX_4::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 0, 0, 0, 0, 0, 4);
}

void kaImageConverterX_4::X_4_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    // The source pitch goes to the row load, so it knows how many bytes each packed row really
    // holds.
    const int pitch = source->getBytesPerRow();
    expandRows(source, destination,
               [pitch](unsigned char* to, const unsigned char* from, int width, const rows::Palette& palette) {
                   rows::loadX4(to, from, width, palette, pitch);
               });
}

void kaImageConverterX_4::X_4_To_TileX_4(const kaImage* source, kaImage* destination)
{
    tileAs(source, KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP, destination);
    giveClutCopy(source, destination);
}

void kaImageConverterX_4::X_4_To_TileRgba_8888_32(const kaImage* source, kaImage* destination)
{
    swizzleInto(source, destination, true);
}

void kaImageConverterX_4::X_4_To_X_8(const kaImage* source, kaImage* destination)
{
    const int pitch = source->getBytesPerRow();
    forEachRow(source, destination, [pitch](unsigned char* to, const unsigned char* from, int width) {
        // Each nibble is widened to a full byte, so every destination index is 0-15.
        for (int x = 0; x < width; ++x) to[x] = static_cast<unsigned char>(x4Index(from, x, pitch));
    });
}

void kaImageConverterX_4::swapComponentsGAMECUBE(kaImage* image)
{
    // The nibbles of every byte in the whole block are exchanged, which swaps the order of each
    // pixel pair: 0x3A becomes 0xA3. Doing it twice restores the data, so one function serves both
    // directions.
    unsigned char* p = image->getData();
    const int count = unitsInImage(image, 1);
    for (int i = 0; i < count; ++i) p[i] = static_cast<unsigned char>((p[i] >> 4) | (p[i] << 4));
}

} // namespace Gfx
} // namespace Vesk
