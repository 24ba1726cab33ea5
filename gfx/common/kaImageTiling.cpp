// Console layouts of kaImage's pixels: the GameCube and PSP tiles (and the regrouping of DXT1 blocks
// into 2 x 2 groups), and the Morton (Z-order) swizzle with its block copies.
//
// The tiler and untiler write into a buffer the caller sizes for the image (its pixel bytes); they read
// and write whole tiles only, so an image whose sides are not whole tiles is refused rather than read
// past its rows.
#include <kaGfx/kaImage.h>

#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Moves bit k of b to bit 2k and leaves the odd bits zero, so that two spread values can be
// interleaved; b = 5 (bits 0 and 2) becomes bits 0 and 4, which is 17.
constexpr unsigned short spreadBits(unsigned int b)
{
    unsigned short spread = 0;
    for (int k = 0; k < 8; ++k) spread = static_cast<unsigned short>(spread | (((b >> k) & 1u) << (2 * k)));
    return spread;
}

// Spread values of every byte, computed at compile time by the constexpr constructor; entries()
// zero-initializes the array before the loop fills it.
struct SpreadTable {
    unsigned short entries[256];
    constexpr SpreadTable() : entries()
    {
        for (unsigned int b = 0; b < 256; ++b) entries[b] = spreadBits(b);
    }
};

// Compile-time instance that swizzleSpreadTable below is initialized from.
constexpr SpreadTable kSpread;

// Copies an n x n block of Bytes-sized elements from a linear source, whose rows are pitch
// elements apart, into Morton order. Element (x, y) lands at index spread(y) << 1 | spread(x),
// with x bits on even positions and y bits on odd ones; for n = 4, (1, 0) goes to 1, (0, 1) to 2,
// (1, 1) to 3 and (2, 0) to 4. The destination must hold n * n elements, and n must be a power of
// two: with n = 3, (2, 2) would land at 12.
template <size_t Bytes>
void swizzleCopy(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (unsigned int y = 0; y < n; ++y) {
        // Shifted once so that y's bits take the odd positions; it is computed once per row.
        const unsigned int row = swizzleSpread(y) << 1;
        for (unsigned int x = 0; x < n; ++x) {
            // pitch counts elements, not bytes, so both offsets are scaled by Bytes only after
            // indexing.
            std::memcpy(to + static_cast<size_t>(row | swizzleSpread(x)) * Bytes,
                        from + (static_cast<size_t>(y) * pitch + x) * Bytes, Bytes);
        }
    }
}

// Zero is excluded; value & (value - 1) clears the lowest set bit, so 8 & 7 = 0 passes while 6 & 5
// = 4 fails.
bool isPowerOfTwo(unsigned int value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Tile geometry of a format at a bit count: tile width and height in pixels; false when the format has
// no tiles (reported unless it is one of the PlayStation 2 layouts, which are swizzled, not tiled).
bool tileGeometry(KA_GFX_TEXTURE_FORMAT format, int bits, unsigned int& tileWidth, unsigned int& tileHeight)
{
    bool gamecube = false;
    bool psp = false;
    // Plain and TILED_..._GAMECUBE formats alike get GameCube tiles; only the two PSP formats get
    // PSP tiles.
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5553_16:
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_TILED_RGBA_5553_16_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_RGB_565_16_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_L_8_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_LA_88_16_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_LA_44_8_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_TILED_RGBA_8888_32_GAMECUBE:
    case KA_GFX_TEXTURE_FORMAT_X_8:
    case KA_GFX_TEXTURE_FORMAT_X_4:
    // 8-bit texels the Wii reads through a lookup table: tiled like the other 8-bit formats.
    case KA_GFX_TEXTURE_FORMAT_A_8:
    case KA_GFX_TEXTURE_FORMAT_RGB_332_8:
    case KA_GFX_TEXTURE_FORMAT_RGBA_2222_8:
        gamecube = true;
        break;
    case KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSP:
    case KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSP:
        psp = true;
        break;
    // The PlayStation 2 layouts return false without a report, so retile fails quietly for them.
    case KA_GFX_TEXTURE_FORMAT_TILED_X_8_PSX2:
    case KA_GFX_TEXTURE_FORMAT_TILED_X_4_PSX2:
        return false;
    default:
        kaReportError("unsupported image format");
        return false;
    }
    // Width and height per bit count, in rows for 4, 8, 16 and 32 bits. Every PSP tile row is 16
    // bytes (32 x 4 bits, 16 x 8, 8 x 16, 4 x 32) over 8 rows. GameCube tiles are 32 bytes, except
    // the 4 x 4 tile at 32 bits, which is 64.
    static const unsigned int gamecubeTiles[4][2] = {{8, 8}, {8, 4}, {4, 4}, {4, 4}};
    static const unsigned int pspTiles[4][2] = {{32, 8}, {16, 8}, {8, 8}, {4, 8}};
    int row = -1;
    // Any bit count other than these four, 24 for example, is reported and gets no tiles.
    switch (bits) {
    case 4:
        row = 0;
        break;
    case 8:
        row = 1;
        break;
    case 16:
        row = 2;
        break;
    case 32:
        row = 3;
        break;
    default:
        kaReportError("invalid bpp calculation");
        return false;
    }
    tileWidth = gamecube ? gamecubeTiles[row][0] : pspTiles[row][0];
    tileHeight = gamecube ? gamecubeTiles[row][1] : pspTiles[row][1];
    (void)psp;
    return true;
}

// Compressed formats that retile sends to regroupBlocks instead of looking up a tile.
bool isRegroupedFormat(KA_GFX_TEXTURE_FORMAT format)
{
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
    case KA_GFX_TEXTURE_FORMAT_TILED_DXT1_GAMECUBE:
        return true;
    default:
        return false;
    }
}

// DXT1 blocks regrouped as 2 x 2 groups, (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1) after each other
// (the blocks of a missing neighbour are left out); toGroups false undoes it.
bool regroupBlocks(const kaImage* image, unsigned char* data, bool toGroups)
{
    if (!data) {
        kaReportInternalError("common/kaImageTiling", __LINE__, "newdata");
        return false;
    }
    const int width = image->getWidth();
    const int height = image->getHeight();
    if (width % 4 != 0 || height % 4 != 0) {
        kaReportError("image dimension (%d, %d) not divisible by 4", width, height);
    }
    // Block counts are at least 1, so a 2 x 2 image still has one block; a 12 x 8 image has 3 x 2.
    const int across = width / 4 > 1 ? width / 4 : 1;
    const int down = height / 4 > 1 ? height / 4 : 1;
    const unsigned char* pixels = image->getData();
    // Refused when the source holds fewer than across * down 8-byte blocks; the caller sizes data
    // for the same count.
    if (!pixels || static_cast<long long>(across) * down * 8 > image->getImageSize()) return false;
    size_t grouped = 0;
    // Groups are visited row of pairs by row of pairs, and grouped is the running offset on the
    // grouped side. It stays dense because skipped blocks add nothing: with across = 3 and down =
    // 2, the first group fills offsets 0 to 24, and the second, which has no right column, puts
    // (2, 0) at 32 and (2, 1) at 40.
    for (int by = 0; by < down; by += 2) {
        for (int bx = 0; bx < across; bx += 2) {
            for (int k = 0; k < 4; ++k) {
                const int x = bx + (k & 1);
                const int y = by + (k >> 1);
                if (x >= across || y >= down) continue;
                // The block's offset in raster order. Both directions move exactly across * down
                // blocks and differ only in which side is grouped.
                const size_t linear = (static_cast<size_t>(y) * across + x) * 8;
                if (toGroups) {
                    std::memcpy(data + grouped, pixels + linear, 8);
                } else {
                    std::memcpy(data + linear, pixels + grouped, 8);
                }
                grouped += 8;
            }
        }
    }
    return true;
}

// Tiles (toTiles) or untiles one image into data.
bool retile(const kaImage* image, void* newData, bool toTiles)
{
    if (!image) return false;
    // Compressed images bypass the tile geometry and are regrouped in 8-byte blocks, with toTiles
    // choosing the direction.
    if (image->isCompressed()) {
        if (!isRegroupedFormat(image->getPixelFormat())) {
            kaReportError("This image is set to be compressed but has an invalid pixel format.");
        }
        return regroupBlocks(image, static_cast<unsigned char*>(newData), toTiles);
    }
    const int bits = image->getTotalBitsPerPixel();
    unsigned int tileWidth = 0;
    unsigned int tileHeight = 0;
    if (!tileGeometry(image->getPixelFormat(), bits, tileWidth, tileHeight)) return false;
    const unsigned char* pixels = image->getData();
    if ((reinterpret_cast<uintptr_t>(pixels) & 0x3) != 0) {
        kaReportInternalError("common/kaImageTiling", __LINE__, "((unsigned int)(image->getData()) & 0x3) == 0");
    }
    if (!newData) {
        kaReportInternalError("common/kaImageTiling", __LINE__, "newdata");
        return false;
    }
    if (!pixels) return false;
    unsigned char* data = static_cast<unsigned char*>(newData);
    const unsigned int width = static_cast<unsigned int>(image->getWidth());
    const unsigned int height = static_cast<unsigned int>(image->getHeight());

    // An image smaller than a tile on some side is copied unchanged when it fits inside one tile
    // on both sides: a 4 x 4 8-bit GameCube image (tile 8 x 4) copies its 16 bytes. When one side
    // exceeds a tile while the other falls short, as with 16 x 2 at 8 bits, it is refused with the
    // warning.
    if (width < tileWidth || height < tileHeight) {
        if (width <= tileWidth && height <= tileHeight) {
            const long long bytes = static_cast<long long>(width) * height * bits / 8;
            if (bytes > image->getImageSize()) return false;
            std::memcpy(data, pixels, static_cast<size_t>(bytes));
            return true;
        }
        kaReportWarning("We are trying to tile a destination image that is not wide or tall enough for one tile. "
                        "Please resize it to a tile (%d,%d)",
                        static_cast<int>(tileWidth), static_cast<int>(tileHeight));
        return false;
    }
    // Partial tiles would read past the image's rows (and write past a buffer sized for its pixels).
    if (width % tileWidth != 0 || height % tileHeight != 0) {
        kaReportError("image size (%u, %u) is not a whole number of tiles (%u, %u)", width, height, tileWidth,
                      tileHeight);
        return false;
    }
    // rowBytes is the packed row and pitch is the image's stride; the stride must cover a row, and
    // the stride times the height must fit in the image's bytes.
    const size_t rowBytes = static_cast<size_t>(width) * bits / 8;
    const size_t pitch = static_cast<size_t>(image->getBytesPerRow());
    if (image->getBytesPerRow() < 0 || pitch < rowBytes ||
        pitch * height > static_cast<size_t>(image->getImageSize())) {
        return false;
    }
    // Bytes of one tile row, for example 8 x 8 bits = 8 for a GameCube 8-bit tile, or 32 x 4 bits
    // = 16 for a PSP 4-bit tile.
    const size_t tileRowBytes = static_cast<size_t>(tileWidth) * bits / 8;
    const size_t tileBytes = tileRowBytes * tileHeight;
    // The linear side's rows: the image's own pitch when tiling, packed rows when untiling into newData.
    const size_t linearPitch = toTiles ? pitch : rowBytes;
    // Tiles are numbered in raster order and stored back to back, tileBytes apart. In a 16 x 8
    // 8-bit GameCube image (tiles 8 x 4, tileRowBytes 8, tileBytes 32), tile (1, 1) is number 3 at
    // byte 96, and its row 2 pairs with image row 6 at 6 * linearPitch + 8.
    size_t tile = 0;
    for (unsigned int ty = 0; ty < height / tileHeight; ++ty) {
        for (unsigned int tx = 0; tx < width / tileWidth; ++tx, ++tile) {
            // Only the pointer for the current direction is set; the other stays null and is not
            // used.
            unsigned char* tiled = toTiles ? data + tile * tileBytes : nullptr;
            const unsigned char* tiledIn = toTiles ? nullptr : pixels + tile * tileBytes;
            for (unsigned int r = 0; r < tileHeight; ++r) {
                const size_t linear = (static_cast<size_t>(ty) * tileHeight + r) * linearPitch + tx * tileRowBytes;
                // Below 32 bits, a tile row is a straight copy of tileRowBytes; 4-bit rows stay
                // whole bytes because every 4-bit tile width is even.
                if (bits != 32) {
                    if (toTiles) {
                        std::memcpy(tiled + r * tileRowBytes, pixels + linear, tileRowBytes);
                    } else {
                        std::memcpy(data + linear, tiledIn + r * tileRowBytes, tileRowBytes);
                    }
                    continue;
                }
                // 32-bit tiles: the high halves of the tile's 16 pixels, then their low halves.
                for (unsigned int c = 0; c < tileWidth; ++c) {
                    // at is the pixel's place inside the tile. High halves start at the tile's
                    // start and low halves at tileBytes / 2: in a 64-byte 4 x 4 GameCube tile, row
                    // 1 column 2 has at = 6, so its high half sits at byte 12 and its low half at
                    // 44.
                    const size_t at = r * tileWidth + c;
                    uint32_t pixel;
                    uint16_t high;
                    uint16_t low;
                    if (toTiles) {
                        // The halves are split from the value as memcpy loads it into a uint32_t,
                        // that is, in host byte order.
                        std::memcpy(&pixel, pixels + linear + 4 * c, 4);
                        high = static_cast<uint16_t>(pixel >> 16);
                        low = static_cast<uint16_t>(pixel);
                        std::memcpy(tiled + 2 * at, &high, 2);
                        std::memcpy(tiled + tileBytes / 2 + 2 * at, &low, 2);
                    } else {
                        std::memcpy(&high, tiledIn + 2 * at, 2);
                        std::memcpy(&low, tiledIn + tileBytes / 2 + 2 * at, 2);
                        pixel = (static_cast<uint32_t>(high) << 16) | low;
                        std::memcpy(data + linear + 4 * c, &pixel, 4);
                    }
                }
            }
        }
    }
    return true;
}

// The Morton layout of a format: bytes per element and the element's side in pixels; false when the
// format has none.
bool mortonElement(KA_GFX_TEXTURE_FORMAT format, unsigned int& bytes, unsigned int& side)
{
    // side stays 1 for per-pixel formats; the DXT formats count one 4 x 4 block as an element of 8
    // or 16 bytes. bytes is left unset when the format is refused.
    side = 1;
    switch (format) {
    case KA_GFX_TEXTURE_FORMAT_L_8:
    case KA_GFX_TEXTURE_FORMAT_A_8:
        bytes = 1;
        return true;
    case KA_GFX_TEXTURE_FORMAT_LA_88_16:
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case KA_GFX_TEXTURE_FORMAT_Z_16:
    case KA_GFX_TEXTURE_FORMAT_V8U8_DX:
    case KA_GFX_TEXTURE_FORMAT_B8R8_G8R8_PS3:
        bytes = 2;
        return true;
    case KA_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case KA_GFX_TEXTURE_FORMAT_Z_32:
    case KA_GFX_TEXTURE_FORMAT_V16U16_DX:
    case KA_GFX_TEXTURE_FORMAT_R32F:
    case KA_GFX_TEXTURE_FORMAT_G16R16F:
        bytes = 4;
        return true;
    case KA_GFX_TEXTURE_FORMAT_RGBA_64F:
        bytes = 8;
        return true;
    case KA_GFX_TEXTURE_FORMAT_RGBA_128F:
        bytes = 16;
        return true;
    case KA_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT1:
        bytes = 8;
        side = 4;
        return true;
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case KA_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        bytes = 16;
        side = 4;
        return true;
    default:
        return false;
    }
}

} // namespace

// Exported copy of kSpread's 256 entries, eight per KA_SPREAD_ROW, so that swizzleSpread reads a
// plain array.
const unsigned short swizzleSpreadTable[256] = {
#define KA_SPREAD_ROW(b) \
    kSpread.entries[b], kSpread.entries[b + 1], kSpread.entries[b + 2], kSpread.entries[b + 3], \
        kSpread.entries[b + 4], kSpread.entries[b + 5], kSpread.entries[b + 6], kSpread.entries[b + 7]
    KA_SPREAD_ROW(0),   KA_SPREAD_ROW(8),   KA_SPREAD_ROW(16),  KA_SPREAD_ROW(24),  KA_SPREAD_ROW(32),
    KA_SPREAD_ROW(40),  KA_SPREAD_ROW(48),  KA_SPREAD_ROW(56),  KA_SPREAD_ROW(64),  KA_SPREAD_ROW(72),
    KA_SPREAD_ROW(80),  KA_SPREAD_ROW(88),  KA_SPREAD_ROW(96),  KA_SPREAD_ROW(104), KA_SPREAD_ROW(112),
    KA_SPREAD_ROW(120), KA_SPREAD_ROW(128), KA_SPREAD_ROW(136), KA_SPREAD_ROW(144), KA_SPREAD_ROW(152),
    KA_SPREAD_ROW(160), KA_SPREAD_ROW(168), KA_SPREAD_ROW(176), KA_SPREAD_ROW(184), KA_SPREAD_ROW(192),
    KA_SPREAD_ROW(200), KA_SPREAD_ROW(208), KA_SPREAD_ROW(216), KA_SPREAD_ROW(224), KA_SPREAD_ROW(232),
    KA_SPREAD_ROW(240), KA_SPREAD_ROW(248),
#undef KA_SPREAD_ROW
};

// Spreads the low 16 bits of index onto the even bits of the result, one byte per lookup: index
// 0x0103 gives 0x10000 from its high byte 1 and 5 from its low byte 3, which is 0x10005. Bits
// above the sixteenth are dropped.
unsigned int swizzleSpread(unsigned int index)
{
    return (static_cast<unsigned int>(swizzleSpreadTable[(index >> 8) & 0xFF]) << 16) |
        swizzleSpreadTable[index & 0xFF];
}

// Fixed element sizes as plain functions, so that copyLinearToSwizzled can pick one by size
// through a function pointer.
void swizzleCopy8(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    swizzleCopy<1>(destination, source, n, pitch);
}

void swizzleCopy16(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    swizzleCopy<2>(destination, source, n, pitch);
}

void swizzleCopy32(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    swizzleCopy<4>(destination, source, n, pitch);
}

void swizzleCopy64(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    swizzleCopy<8>(destination, source, n, pitch);
}

void swizzleCopy128(void* destination, const void* source, unsigned int n, unsigned int pitch)
{
    swizzleCopy<16>(destination, source, n, pitch);
}

// Both directions share retile, and newData must hold the image's pixel bytes.
bool kaImage::makeTiledFormat(const kaImage* image, void* newData)
{
    return retile(image, newData, true);
}

bool kaImage::makeUntiledFormat(const kaImage* tiledImage, void* newData)
{
    return retile(tiledImage, newData, false);
}

// Morton-orders the image's elements into newData; a 64 x 32 DXT1 image counts as 16 x 8 blocks of
// 8 bytes.
bool kaImage::makeSwizzledFormat(const kaImage* image, void* newData)
{
    if (!image) {
        kaReportError("image is NULL.");
        return false;
    }
    if (!newData) {
        kaReportError("newdata is NULL.");
        return false;
    }
    unsigned int bytes = 0;
    unsigned int side = 1;
    if (!mortonElement(image->_pfmt, bytes, side)) {
        kaReportError("%d is not supported format.", static_cast<int>(image->_pfmt));
        return false;
    }
    // Integer division drops a partial DXT block, so a width of 6 is one block.
    const unsigned int across = image->_px / side;
    const unsigned int down = image->_py / side;
    // The linear source is read as across x down packed elements.
    const long long rowBytes = static_cast<long long>(across) * bytes;
    // Rows must be packed exactly, with bytesPerRow equal to across * bytes, because the copy
    // reads with a pitch of across elements; a padded stride is refused.
    if (!image->_pImage || image->_bytesPerRow != rowBytes || rowBytes * down > image->_imageSize) {
        kaReportError("image rows (%d bytes) are not %u elements of %u bytes", image->_bytesPerRow, across, bytes);
        return false;
    }
    // Checked here as well so that the refusal returns false; copyLinearToSwizzled only reports
    // and returns.
    if (!isPowerOfTwo(across) || !isPowerOfTwo(down)) {
        kaReportError("width (%u) and height (%u) have to be powers of two", across, down);
        return false;
    }
    // across and down go in as element counts, so newData must hold across * down * bytes.
    copyLinearToSwizzled(newData, image->_pImage, across, down, bytes);
    return true;
}

// Splits a power-of-two rectangle into squares of side min(width, height) and swizzles each one
// into its own consecutive run of the destination. An 8 x 2 source gives four 2 x 2 squares taken
// 2 elements apart along its rows, and a 2 x 8 source gives four squares taken 2 rows apart. The
// source pitch stays width elements throughout.
void kaImage::copyLinearToSwizzled(void* destination, const void* source, unsigned int width, unsigned int height,
                                   unsigned int bytesPerElement)
{
    // Morton indices of a square that is not a power of two would leave the square's elements.
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        kaReportError("width (%u) and height (%u) have to be powers of two", width, height);
        return;
    }
    void (*copyBlock)(void*, const void*, unsigned int, unsigned int) = nullptr;
    switch (bytesPerElement) {
    case 1:
        copyBlock = &swizzleCopy8;
        break;
    case 2:
        copyBlock = &swizzleCopy16;
        break;
    case 4:
        copyBlock = &swizzleCopy32;
        break;
    case 8:
        copyBlock = &swizzleCopy64;
        break;
    case 16:
        copyBlock = &swizzleCopy128;
        break;
    // Any other element size returns without copying or reporting.
    default:
        return;
    }
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    const unsigned int side = width >= height ? height : width;
    // The ratio is exact because both sides are powers of two.
    const unsigned int squares = width >= height ? width / height : height / width;
    const size_t squareBytes = static_cast<size_t>(side) * side * bytesPerElement;
    for (unsigned int k = 0; k < squares; ++k) {
        // Side by side, a square starts `side` elements into the rows; stacked, `side` rows down.
        const size_t sourceStart = width >= height ? static_cast<size_t>(k) * side * bytesPerElement : k * squareBytes;
        // Square k is written right after square k - 1, squareBytes apart.
        copyBlock(to + k * squareBytes, from + sourceStart, side, width);
    }
}

} // namespace Gfx
} // namespace Vesk
