// The block-compressed formats: DXT1, DXT3 and DXT5 decompression and compression through the
// texture-compression kit (platform/atiCompress), and the channel-order swaps of their blocks and of DXN.
#include <kaGfx/kaImageConverters.h>

#include "common/kaImageConverterRows.h"

#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaImage.h>

#include <atiCompress/ATI_Compress.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <initializer_list>

namespace Vesk {
namespace Gfx {

using namespace kaImageConverterRows;

namespace {

// Maps an engine format to the kit's format: both DXT1 variants give DXT1, DXT3 gives DXT3, and
// every other value, DXT5 included, falls to the default DXT5.
ATI_TC_FORMAT kitFormat(KA_GFX_TEXTURE_FORMAT format)
{
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
        return ATI_TC_FORMAT_DXT1;
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
        return ATI_TC_FORMAT_DXT3;
    default:
        return ATI_TC_FORMAT_DXT5;
    }
}

// Bytes per 4x4 block: 8 when the kit format is DXT1, 16 for the DXT3 and DXT5 results that
// kitFormat gives every other format.
int blockBytesOf(KA_GFX_TEXTURE_FORMAT format)
{
    return kitFormat(format) == ATI_TC_FORMAT_DXT1 ? 8 : 16;
}

// The fields go in the kit struct's order: size, width, height, pitch, format, data size, data.
// The data size is left 0 in the initializer and filled afterwards, because the kit computes it
// from the fields already set.
ATI_TC_Texture describe(unsigned int width, unsigned int height, unsigned int pitch, ATI_TC_FORMAT format,
                        unsigned char* data)
{
    ATI_TC_Texture texture = {sizeof(ATI_TC_Texture), width, height, pitch, format, 0, data};
    texture.dwDataSize = ATI_TC_CalculateBufferSize(&texture);
    return texture;
}

// The least power of two not below a side.
int leastPowerOfTwo(int side)
{
    // Doubles from 1 until the side is reached, so side 6 gives 8 and side 4 gives 4; a side of 1
    // or less gives 1. The 1 << 30 bound stops the shift before it overflows int, so larger sides
    // give 1 << 30.
    int power = 1;
    while (power < side && power < (1 << 30)) power <<= 1;
    return power;
}

// Expands the blocks of `source` into the RGBA 8888 pixels that `destination` already holds. The
// destination's data, size and row bytes must be set beforehand, because this only writes into
// them. On bad input it returns without writing anything, and a kit error is only reported, never
// returned.
void decompress(const kaImage* source, kaImage* destination, KA_GFX_TEXTURE_FORMAT format)
{
    const int width = source->getWidth();
    const int height = source->getHeight();
    const int bytes = blockBytesOf(format);
    // The blocks the image holds (sides below 4 count one block); pixels no block covers stay 0.
    const int across = (width >> 2) > 1 ? width >> 2 : 1;
    const int down = (height >> 2) > 1 ? height >> 2 : 1;
    // The pixels the blocks reach. A 10-wide image has across = 2 and coveredWidth = 8, so columns
    // 8 and 9 stay 0. A 2-wide image has across = 1 and coveredWidth = 2.
    const int coveredWidth = width < 4 * across ? width : 4 * across;
    const int coveredHeight = height < 4 * down ? height : 4 * down;
    unsigned char* to = destination->getData();
    const long long pitch = destination->getBytesPerRow();
    // Every size is checked before any byte is written. An 8x8 DXT1 image needs 2 * 2 * 8 = 32
    // source bytes and, at pitch 32, 32 * 8 = 256 destination bytes; a pitch below 4 bytes per
    // pixel is refused.
    if (!to || !source->getData() || width < 1 || height < 1 ||
        static_cast<long long>(across) * down * bytes > source->getImageSize() || pitch < 4LL * width ||
        pitch * height > destination->getImageSize()) {
        return;
    }
    // Bytes no block covers (right of and below the blocks, and row padding) are 0; the kit writes the others.
    for (int y = 0; y < height; ++y) {
        // Covered rows get 4 bytes per covered pixel from the kit and the rest is cleared; rows
        // below the blocks are cleared whole. For width 10 and pitch 48, 32 bytes are written and
        // 16 are zeroed.
        const long long written = y < coveredHeight ? 4LL * coveredWidth : 0;
        if (written < pitch) std::memset(to + y * pitch + written, 0, static_cast<size_t>(pitch - written));
    }
    // Both descriptions use the covered sides, so the kit's computed sizes match the blocks that
    // were checked. The source is passed through const_cast because the kit's struct takes a
    // non-const pointer.
    const ATI_TC_Texture blocks =
        describe(static_cast<unsigned int>(coveredWidth), static_cast<unsigned int>(coveredHeight), 0,
                 kitFormat(format), const_cast<unsigned char*>(source->getData()));
    // The destination keeps its own pitch, so the kit writes rows at the destination's stride and
    // leaves the padding that was cleared above.
    ATI_TC_Texture pixels = describe(static_cast<unsigned int>(coveredWidth), static_cast<unsigned int>(coveredHeight),
                                     static_cast<unsigned int>(pitch), ATI_TC_FORMAT_RGBA_8888, to);
    const ATI_TC_ERROR result = ATI_TC_ConvertTexture(&blocks, &pixels, nullptr, nullptr, 0, 0);
    // After an error the cleared bytes stay in place, and the caller gets no status.
    if (result != ATI_TC_OK) kaReportError("ATI_Compress: internal error 0x%08x", static_cast<unsigned int>(result));
}

// Compresses RGBA 8888 pixels into `format`. Sides that are not multiples of 4 are first scaled,
// in a temporary copy, to powers of two of at least 4. The destination takes the compressed sides
// and may get a new data block.
void compress(const kaImage* source, kaImage* destination, KA_GFX_TEXTURE_FORMAT format)
{
    int width = source->getWidth();
    int height = source->getHeight();
    const unsigned char* pixels = source->getData();
    int pitch = source->getBytesPerRow();
    kaSmartPointer<kaImage> scaled;
    // Worked cases: 6x5 is scaled to 8x8, 2x2 to 4x4 (the max with 4 comes before rounding), and
    // 12x8 is compressed as it is, since both sides are multiples of 4.
    if (width % 4 != 0 || height % 4 != 0) {
        scaled.adopt(kaImage::instantiateFromPoolTracked(kaMemoryPoolTemporary_function(), 16, "Gfx", "DXT compression",
                                                         __FILE__, __LINE__, 0));
        // If making or copying the temporary image fails, the destination is left exactly as it
        // was.
        if (!scaled || !scaled->copy(source, true)) return;
        scaled->scale(leastPowerOfTwo(width > 4 ? width : 4), leastPowerOfTwo(height > 4 ? height : 4));
        width = scaled->getWidth();
        height = scaled->getHeight();
        pixels = scaled->getData();
        pitch = scaled->getBytesPerRow();
        if (!pixels || width % 4 != 0 || height % 4 != 0) return;
    }
    // The destination holds the blocks of the sides compressed (scaled sides need more than the step made).
    const int bytes = blockBytesOf(format);
    const int across = width / 4;
    // For 8x8 this is 2 * 2 * 16 = 64 bytes for DXT5 and 32 for DXT1.
    const int size = across * (height / 4) * bytes;
    // A new 128-byte-aligned block is taken from the image pool. The old block is freed only once
    // the new one exists, so a failed allocation leaves the destination unchanged.
    if (size > destination->getImageSize() || !destination->getData()) {
        unsigned char* block = static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
            static_cast<size_t>(size), 128, kaMemoryPoolImage_function(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        if (!block) return;
        // The step's block (made or reused for this conversion) is replaced.
        if (destination->getData())
            kaFreeTrackedInline(destination->getData(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        destination->setData(block);
    }
    // The header gets the compressed sides, which may be the scaled ones. Row bytes are one row of
    // blocks: 8 wide in DXT1 is 2 * 8 = 16.
    destination->setWidth(width);
    destination->setHeight(height);
    destination->setImageSize(size);
    destination->setBytesPerRow(across * bytes);

    const ATI_TC_Texture from =
        describe(static_cast<unsigned int>(width), static_cast<unsigned int>(height), static_cast<unsigned int>(pitch),
                 ATI_TC_FORMAT_RGBA_8888, const_cast<unsigned char*>(pixels));
    ATI_TC_Texture to = describe(static_cast<unsigned int>(width), static_cast<unsigned int>(height), 0,
                                 kitFormat(format), destination->getData());
    // The struct is zeroed before its size is set, so every option not named here keeps the kit's
    // zero value. DXT1 is allowed to use alpha, with the threshold at 128.
    ATI_TC_CompressOptions options = {};
    options.dwSize = sizeof(options);
    options.bDXT1UseAlpha = 1;
    options.nAlphaThreshold = 128;
    const ATI_TC_ERROR result = ATI_TC_ConvertTexture(&from, &to, &options, nullptr, 0, 0);
    if (result != ATI_TC_OK) kaReportError("ATI_Compress: internal error 0x%08x", static_cast<unsigned int>(result));
    // The header is marked compressed even when the kit reported an error.
    destination->setCompressed(true);
    destination->describeCompressedBlocks(format, width, height);
}

// Blocks of a block image (blocks across x blocks down, as far as its pixels reach).
int blockCount(const kaImage* image, int bytes)
{
    // The same block grid as decompress, capped by unitsInImage so that no swap walks past the
    // image's size.
    const int across = (image->getWidth() >> 2) > 1 ? image->getWidth() >> 2 : 1;
    const int down = (image->getHeight() >> 2) > 1 ? image->getHeight() >> 2 : 1;
    const int inImage = unitsInImage(image, bytes);
    const long long blocks = static_cast<long long>(across) * down;
    return blocks < inImage ? static_cast<int>(blocks) : inImage;
}

uint16_t exchangeRedBlue(uint16_t c)
{
    // Exchanges the 5-bit fields at bits 11-15 and 0-4 and keeps the 6-bit field at bits 5-10, so
    // 0xF800 becomes 0x001F. Applying it twice gives back the input.
    return static_cast<uint16_t>(((c & 0x1F) << 11) | (c & 0x07E0) | (c >> 11));
}

// Red and blue exchanged in the colour block at `offset` of every block; the colour mode is kept.
void swapColourBlocks(kaImage* image, int bytes, int offset)
{
    unsigned char* p = image->getData();
    const int count = blockCount(image, bytes);
    for (int i = 0; i < count; ++i) {
        unsigned char* colour = p + static_cast<size_t>(i) * bytes + offset;
        const uint16_t c0 = load16(colour);
        const uint16_t c1 = load16(colour + 2);
        // c0 <= c1 selects the block's three-colour mode. Exchanging the fields can reverse that
        // order: c0 = 0x001F and c1 = 0xF800 become 0xF800 and 0x001F, so the endpoints are
        // swapped back and the indices remapped. Equal endpoints stay equal and need nothing.
        const bool threeColour = c0 <= c1;
        uint16_t n0 = exchangeRedBlue(c0);
        uint16_t n1 = exchangeRedBlue(c1);
        if ((n0 <= n1) != threeColour) {
            const uint16_t t = n0;
            n0 = n1;
            n1 = t;
            uint32_t indices = load32(colour + 4);
            // Four colours: 0 <-> 1 and 2 <-> 3 (the low bit of every index flips). Three colours: 0 <-> 1
            // only (the low bit flips where the high bit is clear).
            indices ^= threeColour ? (~(indices >> 1) & 0x55555555u) : 0x55555555u;
            store32(colour + 4, indices);
        }
        store16(colour, n0);
        store16(colour + 2, n1);
    }
}

// Byte-swaps every 16-bit word of the counted blocks: 4 DXT1 blocks of 8 bytes give 16 words.
void swapWords(kaImage* image, int bytes)
{
    unsigned char* p = image->getData();
    const int words = blockCount(image, bytes) * bytes / 2;
    for (int i = 0; i < words; ++i) store16(p + 2 * i, swap16(load16(p + 2 * i)));
}

// The channel-order swaps of the DXT formats: the DX swap serves the GameCube and OpenGL orders too,
// the Xenon swap the PS3 order.
void setDxtSwaps(kaImageConverter* converter, kaImageSwapFunction dx, kaImageSwapFunction xenon)
{
    for (KA_GFX_IMAGE_ORDER order : {KA_GFX_IMAGE_ORDER_DX, KA_GFX_IMAGE_ORDER_GAMECUBE, KA_GFX_IMAGE_ORDER_OGL}) {
        converter->setSwapComponentsFunction(order, dx);
    }
    for (KA_GFX_IMAGE_ORDER order : {KA_GFX_IMAGE_ORDER_XENON, KA_GFX_IMAGE_ORDER_PS3}) {
        converter->setSwapComponentsFunction(order, xenon);
    }
}

} // namespace

// --- compression (functions of the RGBA 8888 converter) ---

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_Dxt1(const kaImage* source, kaImage* destination)
{
    // Through compress, the destination's sides can grow to powers of two and its data block can
    // be replaced.
    compress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_Dxt3(const kaImage* source, kaImage* destination)
{
    compress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT3);
}

void kaImageConverterRgba_8888_32::Rgba_8888_32_To_Rgba_Dxt5(const kaImage* source, kaImage* destination)
{
    compress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5);
}

// --- DXT1 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_Dxt1)

void kaImageConverterRgba_Dxt1::userInstantiate(bool full)
{
    // The base setup runs first; then RGBA 8888 is registered as the only conversion target, and
    // the swaps are registered.
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_Dxt1_To_Rgba_8888_32);
    setDxtSwaps(this, &swapComponentsDx, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_Dxt1::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_DXT1;
}

void kaImageConverterRgba_Dxt1::estimateImageSize(kaImage* image) const
{
    // 8 matches blockBytesOf for DXT1.
    estimateBlocks(image, 4, 8);
}

void kaImageConverterRgba_Dxt1::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 8, 8, 8, 8, 0, 0);
}

void kaImageConverterRgba_Dxt1::Rgba_Dxt1_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT1);
}

void kaImageConverterRgba_Dxt1::swapComponentsDx(kaImage* image)
{
    // In DXT1 the whole 8-byte block is the colour block, at offset 0.
    swapColourBlocks(image, 8, 0);
}

void kaImageConverterRgba_Dxt1::swapComponentsXenon(kaImage* image)
{
    // The colour exchange runs on the words as they stand, and then every word of the blocks is
    // byte-swapped.
    swapColourBlocks(image, 8, 0);
    swapWords(image, 8);
}

// --- DXT3 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_Dxt3)

void kaImageConverterRgba_Dxt3::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_Dxt3_To_Rgba_8888_32);
    setDxtSwaps(this, &swapComponentsDx, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_Dxt3::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_DXT3;
}

void kaImageConverterRgba_Dxt3::estimateImageSize(kaImage* image) const
{
    estimateBlocks(image, 4, 16);
}

void kaImageConverterRgba_Dxt3::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 8, 8, 8, 8, 0, 0);
}

void kaImageConverterRgba_Dxt3::Rgba_Dxt3_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT3);
}

void kaImageConverterRgba_Dxt3::swapComponentsDx(kaImage* image)
{
    // In the 16-byte DXT3 block the colour block is the upper 8 bytes, at offset 8.
    swapColourBlocks(image, 16, 8);
}

void kaImageConverterRgba_Dxt3::swapComponentsXenon(kaImage* image)
{
    swapColourBlocks(image, 16, 8);
    swapWords(image, 16);
}

// --- DXT5 ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_Dxt5)

void kaImageConverterRgba_Dxt5::userInstantiate(bool full)
{
    kaImageConverter::userInstantiate(full);
    setFunction(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, &Rgba_Dxt5_To_Rgba_8888_32);
    setDxtSwaps(this, &swapComponentsDx, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_Dxt5::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_RGBA_DXT5;
}

void kaImageConverterRgba_Dxt5::estimateImageSize(kaImage* image) const
{
    estimateBlocks(image, 4, 16);
}

void kaImageConverterRgba_Dxt5::estimateBitDepths(kaImage* image) const
{
    setBitDepths(image, 8, 8, 8, 8, 0, 0);
}

void kaImageConverterRgba_Dxt5::Rgba_Dxt5_To_Rgba_8888_32(const kaImage* source, kaImage* destination)
{
    decompress(source, destination, KA_GFX_TEXTURE_FORMAT_RGBA_DXT5);
}

void kaImageConverterRgba_Dxt5::swapComponentsDx(kaImage* image)
{
    // DXT5 blocks share DXT3's 16-byte size and colour offset, so DXT3's swaps serve them
    // unchanged.
    kaImageConverterRgba_Dxt3::swapComponentsDx(image);
}

void kaImageConverterRgba_Dxt5::swapComponentsXenon(kaImage* image)
{
    kaImageConverterRgba_Dxt3::swapComponentsXenon(image);
}

// --- DXN ---

KA_GFX_REFLECT_IMAGE_CONVERTER(kaImageConverterRgba_Dxn)

void kaImageConverterRgba_Dxn::userInstantiate(bool full)
{
    // No conversion target is registered. The DX order reuses DXT3's swap, which treats bytes 8-15
    // of each 16-byte block as a colour block; GameCube and OpenGL orders are not registered.
    kaImageConverter::userInstantiate(full);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_DX, &kaImageConverterRgba_Dxt3::swapComponentsDx);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_XENON, &swapComponentsXenon);
    setSwapComponentsFunction(KA_GFX_IMAGE_ORDER_PS3, &swapComponentsXenon);
}

KA_GFX_TEXTURE_FORMAT kaImageConverterRgba_Dxn::getTextureFormat() const
{
    return KA_GFX_TEXTURE_FORMAT_DXN;
}

void kaImageConverterRgba_Dxn::estimateImageSize(kaImage* image) const
{
    estimateBlocks(image, 2, 16);
}

void kaImageConverterRgba_Dxn::estimateBitDepths(kaImage* image) const
{
    // Bit depths are given in the first two positions only, at 8 bits each.
    setBitDepths(image, 8, 8, 0, 0, 0, 0);
}

void kaImageConverterRgba_Dxn::swapComponentsXenon(kaImage* image)
{
    // The Xenon and PS3 order of DXN only byte-swaps each 16-bit word, with no channel exchange.
    swapWords(image, 16);
}

} // namespace Gfx
} // namespace Vesk
