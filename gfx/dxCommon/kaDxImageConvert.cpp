// The Direct3D conversion table: run functions between the Direct3D pixel layouts.
#include "dxCommon/kaDxImageConvert.h"

#include "common/kaBytes.h"
#include "common/kaPixelRows.h"

#include <kaGfx/kaClut.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_REFLECT_CLASS(kaDxImageConvert, KA_CONCRETE)
{
    KA_WRITE_PROXY(kaImageConvert);
}

KA_GFX_REFLECT_CLASS(kaDxImageUtils, KA_CONCRETE) {}

namespace {

using kaBytes::load16;
using kaBytes::load32;
using kaBytes::store32;
namespace rows = kaPixelRows;

bool negativeCount(int count)
{
    if (count >= 0) return false;
    kaReportError("nSample %d is < 0", count);
    return true;
}

// The palette of a palette run in the Direct3D order; false (reported) when it cannot be used.
bool usablePalette(void* context, rows::Palette& palette)
{
    palette.swapRedBlue = true;
    return rows::readPalette(static_cast<const kaClut*>(context), palette);
}

// --- palette sources ---

void x8ToRgba8888(unsigned char* d, const unsigned char* s, int count, void* context)
{
    rows::Palette palette;
    if (negativeCount(count) || !usablePalette(context, palette)) return;
    rows::loadX8(d, s, count, palette);
}

// Indices of 8 or 4 bits looked up, then stored to a 16-bit format by the row.
template <int indexBits, void (*store)(unsigned char*, const unsigned char*, int)>
void paletteTo16(unsigned char* d, const unsigned char* s, int count, void* context)
{
    rows::Palette palette;
    if (negativeCount(count) || !usablePalette(context, palette)) return;
    const auto load = [&palette](unsigned char* to, const unsigned char* from, int n) {
        if (indexBits == 4) {
            rows::loadX4(to, from, n, palette);
        } else {
            rows::loadX8(to, from, n, palette);
        }
    };
    rows::throughHub(d, 16, s, indexBits, count, load, store);
}

// --- the other sources: one row, or two through the hub ---

// A run function of one row; for the GameCube layouts (swapped) the two bytes of every word are then exchanged.
template <void (*row)(unsigned char*, const unsigned char*, int), bool swapped = false>
void run(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    row(d, s, count);
    if (swapped) rows::swapWords(d, count);
}

// A run function through the hub.
template <int fromBits, void (*load)(unsigned char*, const unsigned char*, int), int toBits,
          void (*store)(unsigned char*, const unsigned char*, int)>
void runThroughHub(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    rows::throughHub(d, toBits, s, fromBits, count, load, store);
}

void rgb888ToRgba8888(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    rows::load888(d, s, count, context ? *static_cast<const unsigned char*>(context) : 255);
}

// With a context the words are transparent, else opaque.
void rgb888ToRgba5551(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    const unsigned char alpha = context ? 0 : 255;
    rows::throughHub(
        d, 16, s, 24, count,
        [alpha](unsigned char* to, const unsigned char* from, int n) { rows::load888(to, from, n, alpha); },
        rows::store5551);
}

// The rows with the Direct3D table's rules bound.
void load888(unsigned char* to, const unsigned char* from, int count)
{
    rows::load888(to, from, count);
}

void store565(unsigned char* to, const unsigned char* from, int count)
{
    rows::store565(to, from, count);
}

void storeTiled565(unsigned char* to, const unsigned char* from, int count)
{
    rows::store565(to, from, count);
    rows::swapWords(to, count);
}

void load5551(unsigned char* to, const unsigned char* from, int count)
{
    rows::load5551(to, from, count, kaPixelRuns::kFrom5551Replicated);
}

void load565(unsigned char* to, const unsigned char* from, int count)
{
    rows::load565(to, from, count, kaPixelRuns::kFrom565Shifted);
}

void load565Replicated(unsigned char* to, const unsigned char* from, int count)
{
    rows::load565(to, from, count, kaPixelRuns::kFrom565Replicated);
}

// The packing functions (each pair gives a row back unchanged) and their conversions.
constexpr kaImageRunFunction la44ToLa88 = &run<rows::la44ToLa88>;
constexpr kaImageRunFunction la88ToLa44 = &run<rows::la88ToLa44>;
constexpr kaImageRunFunction rgba8888ToRgba5551 = &run<rows::store5551>;
constexpr kaImageRunFunction rgba8888ToRgba4444 = &run<rows::store4444>;
constexpr kaImageRunFunction rgba5551ToRgba8888 = &run<load5551>;
constexpr kaImageRunFunction rgba4444ToRgba8888 = &run<rows::load4444>;
constexpr kaImageRunFunction rgb565ToRgb888 = &runThroughHub<16, load565Replicated, 24, rows::store888>;
constexpr kaImageRunFunction rgb888ToRgb565 = &runThroughHub<24, load888, 16, store565>;

// Compression to DXT goes through the converter framework, never through this table.
void dxtPlaceholder(unsigned char*, const unsigned char*, int, void*)
{
    kaReportError("This function should never be called!");
}

// --- DXT1 blocks (count: width in the low 16 bits, height in the high 16 bits) ---

// An end colour of a block: its 565 fields replicated, opaque.
uint32_t dxtColour(uint32_t c)
{
    return kaPixelRuns::widenWord(c, kaPixelRuns::kFrom565Replicated);
}

uint32_t mixColour(uint32_t a, uint32_t b, uint32_t weightA, uint32_t weightB, uint32_t divisor, uint32_t round)
{
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        result |= (((ca * weightA + cb * weightB + round) / divisor) & 0xFF) << shift;
    }
    return result;
}

// The sides of a block run's image and its blocks across and down (sides below 4 count one block).
struct BlockGrid {
    int width, height, across, down;
    explicit BlockGrid(int count)
        : width(count & 0xFFFF), height((count >> 16) & 0xFFFF), across((width >> 2) > 1 ? (width >> 2) : 1),
          down((height >> 2) > 1 ? (height >> 2) : 1)
    {}
};

void dxt1ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    const BlockGrid grid(count);
    const int width = grid.width, height = grid.height;
    for (int by = 0; by < grid.down; ++by) {
        for (int bx = 0; bx < grid.across; ++bx, s += 8) {
            const uint32_t c0 = load16(s);
            const uint32_t c1 = load16(s + 2);
            const uint32_t indices = load32(s + 4);
            uint32_t colours[4];
            colours[0] = dxtColour(c0);
            colours[1] = dxtColour(c1);
            if (c1 < c0) {
                colours[2] = mixColour(colours[1], colours[0], 1, 2, 3, 1);
                colours[3] = mixColour(colours[0], colours[1], 1, 2, 3, 1);
            } else {
                colours[2] = mixColour(colours[0], colours[1], 1, 1, 2, 0);
                colours[3] = 0;
            }
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    const int x = bx * 4 + px;
                    const int y = by * 4 + py;
                    // Pixels of a block that lie outside a ragged image are not written.
                    if (x >= width || y >= height) continue;
                    const uint32_t index = (indices >> (2 * (py * 4 + px))) & 3;
                    store32(d + 4 * (static_cast<size_t>(y) * width + x), colours[index]);
                }
            }
        }
    }
}

void dxt1BlockCopy(unsigned char* d, const unsigned char* s, int count, void*)
{
    const BlockGrid grid(count);
    if (d != s) std::memmove(d, s, static_cast<size_t>(grid.across) * grid.down * 8);
}

struct Conversion {
    KA_GFX_TEXTURE_FORMAT source;
    KA_GFX_TEXTURE_FORMAT destination;
    kaImageRunFunction function;
};

#define F(name) KA_GFX_TEXTURE_FORMAT_##name
// clang-format off
const Conversion gConversions[] = {
    {F(X_8), F(RGBA_8888_32), &x8ToRgba8888},
    {F(X_8), F(RGBA_5551_16), &paletteTo16<8, rows::store5551>},
    {F(X_8), F(RGBA_4444_16), &paletteTo16<8, rows::store4444>},
    {F(X_8), F(TILED_X_8_PSP), &kaImageConvert::copy_8_to_8},
    {F(X_8), F(X_4), &kaImageConvert::pal_8_To_pal_4},
    {F(X_4), F(RGBA_5551_16), &paletteTo16<4, rows::store5551>},
    {F(X_4), F(TILED_X_4_PSP), &kaImageConvert::copy_4_to_4},
    {F(X_4), F(X_8), &kaImageConvert::pal_4_To_pal_8},
    {F(L_8), F(A_8), &kaImageConvert::copy_8_to_8},
    {F(L_8), F(LA_88_16), &run<rows::l8ToLa88>},
    {F(L_8), F(RGBA_8888_32), &run<rows::loadL8>},
    {F(A_8), F(L_8), &kaImageConvert::copy_8_to_8},
    {F(A_8), F(LA_88_16), &run<rows::a8ToLa88>},
    {F(A_8), F(RGBA_8888_32), &run<rows::loadA8>},
    {F(LA_44_8), F(LA_88_16), la44ToLa88},
    {F(LA_88_16), F(LA_44_8), la88ToLa44},
    {F(LA_88_16), F(RGBA_8888_32), &run<rows::loadLa88>},
    {F(RGB_888_24), F(RGBA_8888_32), &rgb888ToRgba8888},
    {F(RGB_888_24), F(RGBA_5551_16), &rgb888ToRgba5551},
    {F(RGB_888_24), F(RGB_565_16), rgb888ToRgb565},
    {F(RGB_888_24), F(TILED_RGB_565_16_GAMECUBE), &runThroughHub<24, load888, 16, storeTiled565>},
    {F(RGB_888_24), F(TILED_L_8_GAMECUBE), &runThroughHub<24, load888, 8, rows::storeL8>},
    {F(RGBA_8888_32), F(L_8), &run<rows::storeL8>},
    {F(RGBA_8888_32), F(LA_88_16), &run<rows::storeLa88>},
    {F(RGBA_8888_32), F(RGB_888_24), &run<rows::store888>},
    {F(RGBA_8888_32), F(RGBA_5551_16), rgba8888ToRgba5551},
    {F(RGBA_8888_32), F(RGBA_4444_16), rgba8888ToRgba4444},
    {F(RGBA_8888_32), F(RGB_565_16), &run<store565>},
    {F(RGBA_8888_32), F(RGBA_5553_16), &run<rows::storeRgb5a3, true>},
    {F(RGBA_8888_32), F(TILED_RGBA_5553_16_GAMECUBE), &run<rows::storeRgb5a3, true>},
    {F(RGBA_8888_32), F(TILED_LA_88_16_GAMECUBE), &run<rows::storeLa88, true>},
    {F(RGBA_8888_32), F(TILED_LA_44_8_GAMECUBE), &run<rows::storeLa44>},
    {F(RGBA_8888_32), F(RGB_DXT1), &dxtPlaceholder},
    {F(RGBA_8888_32), F(RGBA_DXT1), &dxtPlaceholder},
    {F(RGBA_8888_32), F(TILED_DXT1_GAMECUBE), &dxtPlaceholder},
    {F(RGBA_8888_32), F(RGBA_DXT3), &dxtPlaceholder},
    {F(RGBA_5551_16), F(RGBA_8888_32), rgba5551ToRgba8888},
    {F(RGBA_4444_16), F(RGBA_8888_32), rgba4444ToRgba8888},
    {F(RGB_565_16), F(RGB_888_24), rgb565ToRgb888},
    {F(RGB_565_16), F(RGBA_8888_32), &run<load565>},
    {F(RGB_DXT1), F(RGBA_8888_32), &dxt1ToRgba8888},
    {F(RGB_DXT1), F(RGBA_DXT1), &dxt1BlockCopy},
};
// clang-format on
#undef F

// Each side at most 3 or a multiple of 4.
bool dxtSizeAllowed(int side)
{
    return side <= 3 || side % 4 == 0;
}

} // namespace

kaImageRunFunction kaDxImageConvert::getPackingFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT packedFormat,
                                                        bool unpack)
{
    switch (packedFormat) {
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
        return unpack ? la44ToLa88 : la88ToLa44;
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return unpack ? rgba5551ToRgba8888 : rgba8888ToRgba5551;
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return unpack ? rgba4444ToRgba8888 : rgba8888ToRgba4444;
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return unpack ? rgb565ToRgb888 : rgb888ToRgb565;
    case KA_GFX_TEXTURE_FORMAT_X_4:
        return unpack ? &kaImageConvert::pal_4_To_pal_8 : &kaImageConvert::pal_8_To_pal_4;
    default:
        return nullptr;
    }
}

kaImageRunFunction kaDxImageConvert::getConversionFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT source,
                                                           KA_GFX_TEXTURE_FORMAT destination, int width, int height)
{
    for (const Conversion& entry : gConversions) {
        if (entry.source != source || entry.destination != destination) continue;
        if (entry.function == &dxtPlaceholder && !(dxtSizeAllowed(width) && dxtSizeAllowed(height))) {
            if (destination == KA_GFX_TEXTURE_FORMAT_RGBA_DXT3) {
                kaReportNotice("Cannot convert image of size (%d, %d) to format DXT3.", width, height);
            } else {
                kaReportNotice("Cannot convert image of size (%d, %d) to format DXT1.", width, height);
            }
            kaReportNotice("Both x-size and y-size must be multiple of 4");
            return nullptr;
        }
        return entry.function;
    }
    return nullptr;
}

} // namespace Gfx
} // namespace Vesk
