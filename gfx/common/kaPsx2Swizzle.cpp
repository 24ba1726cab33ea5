// The PlayStation 2 index layouts. A page is 8192 bytes: 128 x 64 8-bit indices or 128 x 128 4-bit indices
// in 32 blocks of 256 bytes, which as 32-bit texels is 64 x 32 texels in 8 x 4 blocks. Each block is
// gathered from the page, its bytes (nibbles) reordered by the column tables and written to the place of
// the 32-bit block with the same number. Pages are worked on one at a time through two page buffers.
#include "common/kaPsx2Swizzle.h"

#include <basken/kaReport.h>

#include <cstring>
#include <vector>

namespace Vesk {
namespace Gfx {
namespace kaPsx2Swizzle {

namespace {

// Bytes in one page buffer; a 4-bit page holds twice as many nibbles, so the nibble map has 2 *
// kPageBytes entries.
const int kPageBytes = 8192;

// Column tables: even halves by the published rule; odd halves exchange consecutive groups in pairs.
struct ColumnTables {
    // Indexed by column parity (chunk & 1), then by position within a 64-byte column: eight gives
    // a byte of that column, four gives one of its 128 nibbles, whose byte is p >> 1 and whose
    // half is p & 1.
    unsigned char eight[2][64];
    unsigned char four[2][128];
    ColumnTables()
    {
        for (int g = 0; g < 16; ++g) {
            // Each g fills four entries: g 0 gives 0, 36, 8, 44, g 1 gives 1, 37, 9, 45, and g 8
            // (b 16) gives 16, 52, 24, 60.
            const int b = (g & 7) + 16 * (g >> 3);
            const int across = 32 + (b & ~7) + ((b + 4) & 7);
            eight[0][4 * g + 0] = static_cast<unsigned char>(b);
            eight[0][4 * g + 1] = static_cast<unsigned char>(across);
            eight[0][4 * g + 2] = static_cast<unsigned char>(b + 8);
            eight[0][4 * g + 3] = static_cast<unsigned char>(across + 8);
        }
        for (int g = 0; g < 16; ++g) {
            const int b = (g & 7) + 32 * (g >> 3);
            for (int j = 0; j < 8; ++j) {
                const int m = j >> 1;
                // Even j step down from b, odd j come from the half starting at 64: g 0 gives 0,
                // 68, 8, 76, 16, 84, 24, 92.
                const int value = (j & 1) ? 64 + (b & ~7) + ((b + 4) & 7) + 8 * m : b + 8 * m;
                four[0][8 * g + j] = static_cast<unsigned char>(value);
            }
        }
        // Index ^ 16 swaps entries 0-15 with 16-31 and 32-47 with 48-63, so eight[1][0] is
        // eight[0][16], which is 4.
        for (int i = 0; i < 64; ++i) eight[1][i] = eight[0][i ^ 16];
        for (int i = 0; i < 128; ++i) four[1][i] = four[0][i ^ 32];
    }
};

int blockNumber32(int x, int y)
{
    // Interleaves the bits x0, y0, x1, y1 and puts x >> 2 on top, numbering the 8 x 4 grid 0..31;
    // (5, 2) gives 1 + 8 + 16 = 25.
    return (x & 1) | (y & 1) << 1 | ((x >> 1) & 1) << 2 | ((y >> 1) & 1) << 3 | (x >> 2) << 4;
}

int blockNumber4(int x, int y)
{
    // The same interleave with x and y exchanged, for the 4 x 8 grid of 4-bit blocks; (2, 5) also
    // gives 25.
    return (y & 1) | (x & 1) << 1 | ((y >> 1) & 1) << 2 | ((x >> 1) & 1) << 3 | (y >> 2) << 4;
}

// Where every byte (8-bit) or nibble (4-bit) of a page buffer goes in the output page (pitch 256): the
// page buffer has a pitch of 128 (8-bit) or 64 (4-bit) bytes.
struct PageMaps {
    // Values are output bytes below 8192 or output nibbles below 16384, both within an unsigned
    // short.
    std::vector<unsigned short> eight; // by page byte
    std::vector<unsigned short> four;  // by page nibble
    PageMaps() : eight(kPageBytes), four(2 * kPageBytes)
    {
        const ColumnTables tables;
        // Inverts blockNumber32 so a block number can be looked up as its (x, y) place in the
        // 32-bit grid.
        int placeOf[32][2];
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) placeOf[blockNumber32(x, y)][0] = x, placeOf[blockNumber32(x, y)][1] = y;
        }
        for (int fourBit = 0; fourBit < 2; ++fourBit) {
            // 8-bit pages are 8 blocks of 16 bytes across and 4 blocks of 16 rows down; 4-bit
            // pages are 4 across and 8 down, so both fill 8192 bytes.
            const int across = fourBit ? 4 : 8;
            const int down = fourBit ? 8 : 4;
            const int pagePitch = fourBit ? 64 : 128;
            for (int by = 0; by < down; ++by) {
                for (int bx = 0; bx < across; ++bx) {
                    const int number = fourBit ? blockNumber4(bx, by) : blockNumber32(bx, by);
                    const int x32 = placeOf[number][0];
                    const int y32 = placeOf[number][1];
                    // o walks the 256 bytes of the 32-bit block in output order, in four 64-byte
                    // columns whose parity picks the table.
                    for (int o = 0; o < 256; ++o) {
                        const int chunk = o / 64;
                        const int k = o % 64;
                        // 32-bit blocks are 32 bytes wide and 8 rows tall in a page 256 bytes
                        // wide; block 25 sits at (5, 2), so its o 0 lands on 16 * 256 + 160 =
                        // 4256.
                        const int out = (y32 * 8 + o / 32) * 256 + x32 * 32 + o % 32;
                        if (!fourBit) {
                            // The source block is 16 bytes wide, so in / 16 and in % 16 are its
                            // row and column inside the page buffer.
                            const int in = chunk * 64 + tables.eight[chunk & 1][k];
                            eight[(by * 16 + in / 16) * pagePitch + bx * 16 + in % 16] =
                                static_cast<unsigned short>(out);
                            continue;
                        }
                        // Each output byte holds two 4-bit indices: n 0 goes to its low nibble and
                        // n 1 to its high one, matching getNibble and setNibble.
                        for (int n = 0; n < 2; ++n) {
                            const int p = tables.four[chunk & 1][2 * k + n];
                            const int in = chunk * 64 + (p >> 1);
                            const int pageByte = (by * 16 + in / 16) * pagePitch + bx * 16 + in % 16;
                            four[2 * pageByte + (p & 1)] = static_cast<unsigned short>(2 * out + n);
                        }
                    }
                }
            }
        }
    }
};

// Built on first call and shared by every later swizzle and unswizzle.
const PageMaps& pageMaps()
{
    static const PageMaps maps;
    return maps;
}

int getNibble(const unsigned char* bytes, int at)
{
    // Even nibble positions are the low half of a byte and odd ones the high half.
    return (at & 1) ? bytes[at >> 1] >> 4 : bytes[at >> 1] & 0x0F;
}

void setNibble(unsigned char* bytes, int at, int value)
{
    // value must be in 0..15 or it spills into the other half; getNibble always returns that
    // range.
    unsigned char& byte = bytes[at >> 1];
    byte = (at & 1) ? static_cast<unsigned char>((byte & 0x0F) | (value << 4))
                    : static_cast<unsigned char>((byte & 0xF0) | value);
}

bool allowedSide(int side)
{
    // A single set bit means a power of two: 48 & 47 is 32, so 48 is refused.
    return side >= 1 && side <= 1024 && (side & (side - 1)) == 0;
}

struct Geometry {
    int pagesAcross, pagesDown;
    int sourceRowBytes, sourceRows; // of one page of the linear image
    int outRowBytes, outRows;       // of one page of the swizzled run
};

Geometry geometryOf(int width, int height, bool fourBit)
{
    Geometry g;
    // Page counts round up; an 8-bit 256 x 100 image needs 2 pages across and (99 / 64) + 1 = 2
    // down.
    g.pagesAcross = (width - 1) / 128 + 1;
    g.pagesDown = fourBit ? (height - 1) / 128 + 1 : (height - 1) / 64 + 1;
    if (fourBit) {
        // An image smaller than a page keeps only its own extent: a 4-bit 32 x 32 image copies 32
        // rows of 16 bytes and writes 8 output rows of 64 bytes, 512 bytes in all.
        g.sourceRowBytes = g.pagesAcross > 1 ? 64 : width / 2;
        g.sourceRows = g.pagesDown > 1 ? 128 : height;
        g.outRowBytes = g.pagesDown > 1 ? 256 : 2 * height;
        g.outRows = g.pagesAcross > 1 ? 32 : width / 4;
    } else {
        // An 8-bit 64 x 32 image copies 32 rows of 64 bytes and writes 16 rows of 128 bytes, 2048
        // bytes, the same as the linear image.
        g.sourceRowBytes = g.pagesAcross > 1 ? 128 : width;
        g.sourceRows = g.pagesDown > 1 ? 64 : height;
        g.outRowBytes = g.pagesAcross > 1 ? 256 : 2 * width;
        g.outRows = g.pagesDown > 1 ? 32 : height / 2;
    }
    return g;
}

bool checkSides(int width, int height)
{
    if (!allowedSide(width) || !allowedSide(height)) {
        kaReportWarning("Error : width is not 2^n");
        return false;
    }
    return true;
}

// Runs one direction over every page.
bool walkPages(const unsigned char* linearIn, unsigned char* linearOut, int pitch, int width, int height, bool fourBit,
               const unsigned char* swizzledIn, unsigned char* swizzledOut)
{
    if (!checkSides(width, height)) return false;
    const Geometry g = geometryOf(width, height, fourBit);
    const PageMaps& maps = pageMaps();
    const int pagePitch = fourBit ? 64 : 128;
    // Both buffers start zeroed and are reused for every page; on a single partial page the bytes
    // outside the image stay zero.
    std::vector<unsigned char> page(kPageBytes, 0);
    std::vector<unsigned char> out(kPageBytes, 0);
    // Output rows of all pages across lie side by side, so one swizzled row spans pagesAcross page
    // rows.
    const size_t outPitch = static_cast<size_t>(g.outRowBytes) * g.pagesAcross;
    for (int py = 0; py < g.pagesDown; ++py) {
        for (int px = 0; px < g.pagesAcross; ++px) {
            // An 8-bit 256 x 128 image has 32 rows of 512 bytes per page row, so page (1, 1)
            // starts at 256 * 32 * 2 + 256 = 16640.
            const size_t outStart = static_cast<size_t>(g.outRowBytes) * g.outRows * g.pagesAcross * py +
                static_cast<size_t>(g.outRowBytes) * px;
            const size_t linearColumn = static_cast<size_t>(g.sourceRowBytes) * px;
            // A non-null linear input selects the swizzle direction; otherwise the swizzled input
            // is read and the linear output written.
            if (linearIn) {
                for (int r = 0; r < g.sourceRows; ++r) {
                    std::memcpy(page.data() + r * pagePitch,
                                linearIn + static_cast<size_t>(py * g.sourceRows + r) * pitch + linearColumn,
                                static_cast<size_t>(g.sourceRowBytes));
                }
                if (fourBit) {
                    for (int i = 0; i < 2 * kPageBytes; ++i)
                        setNibble(out.data(), maps.four[i], getNibble(page.data(), i));
                } else {
                    for (int i = 0; i < kPageBytes; ++i) out[maps.eight[i]] = page[i];
                }
                for (int r = 0; r < g.outRows; ++r) {
                    std::memcpy(swizzledOut + outStart + r * outPitch, out.data() + r * 256,
                                static_cast<size_t>(g.outRowBytes));
                }
                continue;
            }
            for (int r = 0; r < g.outRows; ++r) {
                std::memcpy(out.data() + r * 256, swizzledIn + outStart + r * outPitch,
                            static_cast<size_t>(g.outRowBytes));
            }
            if (fourBit) {
                for (int i = 0; i < 2 * kPageBytes; ++i) setNibble(page.data(), i, getNibble(out.data(), maps.four[i]));
            } else {
                // Reads through the same map as the forward pass, gathering each page byte back
                // from the place it was scattered to.
                for (int i = 0; i < kPageBytes; ++i) page[i] = out[maps.eight[i]];
            }
            for (int r = 0; r < g.sourceRows; ++r) {
                std::memcpy(linearOut + static_cast<size_t>(py * g.sourceRows + r) * pitch + linearColumn,
                            page.data() + r * pagePitch, static_cast<size_t>(g.sourceRowBytes));
            }
        }
    }
    return true;
}

} // namespace

int swizzledSize(int width, int height, bool fourBit)
{
    // Refused sides give 0 without the warning that swizzle and unswizzle report.
    if (!allowedSide(width) || !allowedSide(height)) return 0;
    const Geometry g = geometryOf(width, height, fourBit);
    // An 8-bit 1024 x 1024 image gives 256 * 8 * 32 * 16 = 1048576 bytes, one per index.
    return g.outRowBytes * g.pagesAcross * g.outRows * g.pagesDown;
}

bool swizzle(const unsigned char* linear, int pitch, int width, int height, bool fourBit, unsigned char* swizzled)
{
    // The null pointers tell walkPages which direction to run.
    return walkPages(linear, nullptr, pitch, width, height, fourBit, nullptr, swizzled);
}

bool unswizzle(const unsigned char* swizzled, int width, int height, bool fourBit, unsigned char* linear, int pitch)
{
    return walkPages(nullptr, linear, pitch, width, height, fourBit, swizzled, nullptr);
}

} // namespace kaPsx2Swizzle
} // namespace Gfx
} // namespace Vesk
