// The Direct3D conversion table: run functions between the Direct3D pixel layouts.
#include "dxCommon/kaDxImageConvert.h"

#include "common/kaPixelRuns.h"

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

// Loads and stores go through memcpy, so a run may start at any byte address; values are read and
// written in the machine's native byte order.
inline uint32_t load32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
inline uint32_t load16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void store16(unsigned char* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

// A field of n bits widened by repeating its top bits into the low bits.
using kaPixelRuns::replicate5;
// Widens a 6-bit field to 8 bits by copying its top two bits into the freed low bits: 63 becomes
// 252 | 3 = 255, 32 becomes 128 | 2 = 130 and 0 stays 0, so the full range maps onto 0 to 255.
inline uint32_t replicate6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

using kaPixelRuns::luminance;

// Only a negative count is refused (with a report). A count of 0 passes, and every run then writes
// nothing.
bool negativeCount(int count)
{
    if (count >= 0) return false;
    kaReportError("nSample %d is < 0", count);
    return true;
}

// The palette of a palette run, checked; null (reported) when it cannot be used.
const kaClut* usablePalette(void* context)
{
    const kaClut* clut = static_cast<const kaClut*>(context);
    if (!clut) {
        kaReportError("pClut (%x) has to be not null", 0u);
        return nullptr;
    }
    if (clut->getPixelFormat() != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("clut format (%d) not supported for this operation", static_cast<int>(clut->getPixelFormat()));
        return nullptr;
    }
    // A palette with no data or no entries is refused without a report. After this check
    // getNumEntries() is at least 1, so paletteEntry's last index cannot underflow.
    if (!clut->getData() || clut->getNumEntries() < 1) return nullptr;
    return clut;
}

// Entry of an index; an index at or beyond the entry count takes the last entry.
inline const unsigned char* paletteEntry(const kaClut* clut, unsigned int index)
{
    // Indices beyond the palette are clamped rather than refused: with 16 entries, index 200 reads
    // entry 15 at byte offset 60.
    const unsigned int last = static_cast<unsigned int>(clut->getNumEntries() - 1);
    return clut->getData() + 4 * (index < last ? index : last);
}

inline uint32_t pack5551(uint32_t alpha, uint32_t high, uint32_t middle, uint32_t low)
{
    // Builds A1R5G5B5 by keeping the top bit of alpha and the top five bits of each colour. Alpha
    // 200 gives bit 15 set; a channel of 255 gives 31, and one of 7 gives 0.
    return ((alpha >> 7) << 15) | ((high >> 3) << 10) | ((middle >> 3) << 5) | (low >> 3);
}

inline uint32_t pack4444(uint32_t alpha, uint32_t high, uint32_t middle, uint32_t low)
{
    return ((alpha >> 4) << 12) | ((high >> 4) << 8) | ((middle >> 4) << 4) | (low >> 4);
}

// RGB5A3 with the rounding of the GameCube packer, from the channels of bytes 2, 1, 0 and the alpha.
inline uint32_t packRgb5a3(uint32_t alpha, uint32_t c2, uint32_t c1, uint32_t c0)
{
    // At alpha 224 or above the word takes the opaque form: bit 15 set and 5-bit channels. Below
    // that it has a 3-bit alpha and 4-bit channels. OR-ing in the channel's top bit rounds values
    // of 128 and up: c = 128 gives 16 | 1 = 17, and alpha 128 gives 4 | 1 = 5.
    if (alpha >= 224) {
        return 0x8000 | (((c2 >> 3) | (c2 >> 7)) << 10) | (((c1 >> 3) | (c1 >> 7)) << 5) | ((c0 >> 3) | (c0 >> 7));
    }
    return ((((alpha >> 5) | (alpha >> 7)) & 7) << 12) | (((c2 >> 4) | (c2 >> 7)) << 8) |
        (((c1 >> 4) | (c1 >> 7)) << 4) | ((c0 >> 4) | (c0 >> 7));
}

inline uint32_t swapBytes16(uint32_t v)
{
    // Exchanges the two bytes of a 16-bit word (0x1234 becomes 0x3412), so the tiled formats store
    // the high byte first.
    return ((v >> 8) & 0xFF) | ((v & 0xFF) << 8);
}

// --- palette sources ---

void x8ToRgba8888(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    const kaClut* clut = usablePalette(context);
    if (!clut) return;
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = paletteEntry(clut, s[i]);
        // Palette entries are red, green, blue, alpha, but the destination is Direct3D blue,
        // green, red, alpha, so entry bytes 2 and 0 change places.
        d[4 * i + 0] = e[2];
        d[4 * i + 1] = e[1];
        d[4 * i + 2] = e[0];
        d[4 * i + 3] = e[3];
    }
}

void x8ToRgba5551(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    const kaClut* clut = usablePalette(context);
    if (!clut) return;
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = paletteEntry(clut, s[i]);
        // Entry byte 0 (red) goes to the high field and byte 2 (blue) to the low field, which
        // gives the Direct3D A1R5G5B5 layout.
        store16(d + 2 * i, pack5551(e[3], e[0], e[1], e[2]));
    }
}

void x8ToRgba4444(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    const kaClut* clut = usablePalette(context);
    if (!clut) return;
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = paletteEntry(clut, s[i]);
        store16(d + 2 * i, pack4444(e[3], e[0], e[1], e[2]));
    }
}

void x4ToRgba5551(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    const kaClut* clut = usablePalette(context);
    if (!clut) return;
    for (int i = 0; i < count; ++i) {
        // Two indices share a byte, the even pixel in the low nibble and the odd one in the high
        // nibble: pixel 3 reads the high nibble of s[1].
        const unsigned int index = (i % 2) ? (s[i / 2] >> 4) : (s[i / 2] & 0x0F);
        const unsigned char* e = paletteEntry(clut, index);
        store16(d + 2 * i, pack5551(e[3], e[0], e[1], e[2]));
    }
}

// --- luminance and alpha ---

void l8ToLa88(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    // Luminance is the low byte and alpha the high byte, with alpha fixed at opaque (0xFF).
    for (int i = 0; i < count; ++i) store16(d + 2 * i, 0xFF00u | s[i]);
}

void l8ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::luminanceToRgba(d, s, count);
}

void a8ToLa88(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    // Alpha-only pixels become black luminance with the source as alpha. The RGBA form below makes
    // them white instead.
    for (int i = 0; i < count; ++i) store16(d + 2 * i, static_cast<uint32_t>(s[i]) << 8);
}

void a8ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) store32(d + 4 * i, 0x00FFFFFFu | (static_cast<uint32_t>(s[i]) << 24));
}

void la44ToLa88(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    // Multiplying a nibble by 17 spreads 0..15 evenly over 0..255 (0xF gives 255, 0x8 gives 136).
    // The low nibble is luminance and the high nibble alpha, the same layout la88ToLa44 produces.
    for (int i = 0; i < count; ++i) store16(d + 2 * i, ((s[i] & 0x0Fu) * 17) | (((s[i] >> 4) * 17u) << 8));
}

void la88ToLa44(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    // Keeps the top four bits of each channel: byte 1 of a pair (alpha) becomes the high nibble
    // and byte 0 (luminance) the low nibble, so 0xAB, 0xCD packs to 0xCA.
    for (int i = 0; i < count; ++i) d[i] = static_cast<unsigned char>((s[2 * i + 1] & 0xF0) | (s[2 * i] >> 4));
}

void la88ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) {
        // Multiplying by 0x010101 copies luminance into the blue, green and red bytes; alpha fills
        // the top byte.
        store32(d + 4 * i, (s[2 * i] * 0x010101u) | (static_cast<uint32_t>(s[2 * i + 1]) << 24));
    }
}

// --- 24-bit sources ---

void rgb888ToRgba8888(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    // The context is an optional pointer to one alpha byte used for every pixel; without it pixels
    // are opaque. The colour bytes copy straight across because both layouts order them blue,
    // green, red.
    const unsigned char alpha = context ? *static_cast<const unsigned char*>(context) : 255;
    for (int i = 0; i < count; ++i) {
        d[4 * i + 0] = s[3 * i + 0];
        d[4 * i + 1] = s[3 * i + 1];
        d[4 * i + 2] = s[3 * i + 2];
        d[4 * i + 3] = alpha;
    }
}

void rgb888ToRgba5551(unsigned char* d, const unsigned char* s, int count, void* context)
{
    if (negativeCount(count)) return;
    // Only the presence of a context matters here, not its value: any non-null context clears the
    // alpha bit, making every pixel transparent, and a null one sets it.
    const uint32_t alpha = context ? 0 : 0x8000;
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = s + 3 * i;
        store16(d + 2 * i, alpha | ((p[2] >> 3u) << 10) | ((p[1] >> 3u) << 5) | (p[0] >> 3u));
    }
}

inline uint32_t rgb888To565(const unsigned char* p)
{
    // Byte 2 (red) takes the top five bits, byte 1 (green) the middle six and byte 0 (blue) the
    // low five, as in R5G6B5.
    return ((p[2] >> 3u) << 11) | ((p[1] >> 2u) << 5) | (p[0] >> 3u);
}

void rgb888ToRgb565(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) store16(d + 2 * i, rgb888To565(s + 3 * i));
}

void rgb888ToTiledRgb565(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) store16(d + 2 * i, swapBytes16(rgb888To565(s + 3 * i)));
}

void rgb888ToLuminance(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    // Writes one byte a pixel, so the destination needs count bytes, not count words.
    for (int i = 0; i < count; ++i) d[i] = luminance(s + 3 * i);
}

// --- 32-bit sources ---

void rgba8888ToL8(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::luminance8(d, s, count);
}

void rgba8888ToLa88(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i)
        store16(d + 2 * i, luminance(s + 4 * i) | (static_cast<uint32_t>(s[4 * i + 3]) << 8));
}

void rgba8888ToRgb888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) {
        // The alpha byte is dropped; blue, green and red keep their positions.
        d[3 * i + 0] = s[4 * i + 0];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

void rgba8888ToRgba5551(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::narrow16(d, s, count, kaPixelRuns::kTo5551);
}

void rgba8888ToRgba4444(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::narrow16(d, s, count, kaPixelRuns::kTo4444);
}

void rgba8888ToRgb565(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::narrow16(d, s, count, kaPixelRuns::kTo565);
}

void rgba8888ToRgb5a3(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = s + 4 * i;
        // Bytes 3, 2, 1, 0 are alpha, red, green, blue. Both RGBA_5553_16 destinations in the
        // table use this run, so both receive the byte-swapped word.
        store16(d + 2 * i, swapBytes16(packRgb5a3(p[3], p[2], p[1], p[0])));
    }
}

void rgba8888ToTiledLa88(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) {
        // Alpha comes first and luminance second here, the opposite of the LA_88_16 order written
        // by rgba8888ToLa88.
        d[2 * i] = s[4 * i + 3];
        d[2 * i + 1] = luminance(s + 4 * i);
    }
}

void rgba8888ToTiledLa44(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i)
        d[i] = static_cast<unsigned char>((s[4 * i + 3] & 0xF0) | (luminance(s + 4 * i) >> 4));
}

// Compression to DXT goes through the converter framework, never through this table.
void dxtPlaceholder(unsigned char*, const unsigned char*, int, void*)
{
    // The table entries that point here only let getConversionFunction find the pair and check its
    // size. Calling this produces a report and no pixels.
    kaReportError("This function should never be called!");
}

// --- 16-bit sources ---

void rgba5551ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::widen16(d, s, count, kaPixelRuns::kFrom5551Replicated);
}

void rgba4444ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::widen16(d, s, count, kaPixelRuns::kFrom4444);
}

void rgb565ToRgb888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    for (int i = 0; i < count; ++i) {
        const uint32_t v = load16(s + 2 * i);
        // The low five bits are blue and go to byte 0, green goes to byte 1 and the top five bits
        // (red) to byte 2. Each field is widened by bit replication, so 31 becomes 255.
        d[3 * i + 0] = static_cast<unsigned char>(replicate5(v & 0x1F));
        d[3 * i + 1] = static_cast<unsigned char>(replicate6((v >> 5) & 0x3F));
        d[3 * i + 2] = static_cast<unsigned char>(replicate5(v >> 11));
    }
}

void rgb565ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    if (negativeCount(count)) return;
    kaPixelRuns::widen16(d, s, count, kaPixelRuns::kFrom565Shifted);
}

// --- DXT1 blocks (count: width in the low 16 bits, height in the high 16 bits) ---

uint32_t dxtColour(uint32_t c)
{
    // Expands a 565 end-point to opaque 0xAARRGGBB; for example 0xF800 becomes 0xFFFF0000.
    return 0xFF000000u | (replicate5(c >> 11) << 16) | (replicate6((c >> 5) & 0x3F) << 8) | replicate5(c & 0x1F);
}

uint32_t mixColour(uint32_t a, uint32_t b, uint32_t weightA, uint32_t weightB, uint32_t divisor, uint32_t round)
{
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF;
        const uint32_t cb = (b >> shift) & 0xFF;
        // Mixes each colour byte separately; alpha is forced to 0xFF. With weights 1 and 2,
        // divisor 3 and rounding 1, channels of 0 and 255 give (0 + 510 + 1) / 3 = 170.
        result |= (((ca * weightA + cb * weightB + round) / divisor) & 0xFF) << shift;
    }
    return result;
}

void dxt1ToRgba8888(unsigned char* d, const unsigned char* s, int count, void*)
{
    // The count packs both sides: a 64 x 32 image arrives as (32 << 16) | 64. Sides under 4 still
    // take one whole block, so a 2 x 2 image reads 8 bytes.
    const int width = count & 0xFFFF;
    const int height = (count >> 16) & 0xFFFF;
    const int across = (width >> 2) > 1 ? (width >> 2) : 1;
    const int down = (height >> 2) > 1 ? (height >> 2) : 1;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx, s += 8) {
            const uint32_t c0 = load16(s);
            const uint32_t c1 = load16(s + 2);
            const uint32_t indices = load32(s + 4);
            uint32_t colours[4];
            colours[0] = dxtColour(c0);
            colours[1] = dxtColour(c1);
            // When c1 < c0 the block uses four colours: index 2 is two-thirds of the way to c0 and
            // index 3 two-thirds of the way to c1. Otherwise index 2 is the midpoint and index 3
            // is transparent black (0).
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
                    // Each pixel has a 2-bit index, row by row from the lowest bits: pixel (1, 2)
                    // reads bits 18 and 19.
                    const uint32_t index = (indices >> (2 * (py * 4 + px))) & 3;
                    // The destination is packed tightly at width * 4 bytes a row, with no row
                    // padding.
                    store32(d + 4 * (static_cast<size_t>(y) * width + x), colours[index]);
                }
            }
        }
    }
}

void dxt1BlockCopy(unsigned char* d, const unsigned char* s, int count, void*)
{
    const int width = count & 0xFFFF;
    const int height = (count >> 16) & 0xFFFF;
    const int across = (width >> 2) > 1 ? (width >> 2) : 1;
    const int down = (height >> 2) > 1 ? (height >> 2) : 1;
    // RGB and RGBA DXT1 blocks share the same bytes, so converting between them only copies the
    // blocks. memmove allows the two buffers to overlap, and when they are the same buffer nothing
    // is copied.
    if (d != s) std::memmove(d, s, static_cast<size_t>(across) * down * 8);
}

// One entry of the table: the run that turns pixels of source into pixels of destination.
struct Conversion {
    KA_GFX_TEXTURE_FORMAT source;
    KA_GFX_TEXTURE_FORMAT destination;
    kaImageRunFunction function;
};

#define F(name) KA_GFX_TEXTURE_FORMAT_##name
// clang-format off
const Conversion gConversions[] = {
    {F(X_8), F(RGBA_8888_32), &x8ToRgba8888},
    {F(X_8), F(RGBA_5551_16), &x8ToRgba5551},
    {F(X_8), F(RGBA_4444_16), &x8ToRgba4444},
    {F(X_8), F(TILED_X_8_PSP), &kaImageConvert::copy_8_to_8},
    {F(X_8), F(X_4), &kaImageConvert::pal_8_To_pal_4},
    {F(X_4), F(RGBA_5551_16), &x4ToRgba5551},
    {F(X_4), F(TILED_X_4_PSP), &kaImageConvert::copy_4_to_4},
    {F(X_4), F(X_8), &kaImageConvert::pal_4_To_pal_8},
    {F(L_8), F(A_8), &kaImageConvert::copy_8_to_8},
    {F(L_8), F(LA_88_16), &l8ToLa88},
    {F(L_8), F(RGBA_8888_32), &l8ToRgba8888},
    {F(A_8), F(L_8), &kaImageConvert::copy_8_to_8},
    {F(A_8), F(LA_88_16), &a8ToLa88},
    {F(A_8), F(RGBA_8888_32), &a8ToRgba8888},
    {F(LA_44_8), F(LA_88_16), &la44ToLa88},
    {F(LA_88_16), F(LA_44_8), &la88ToLa44},
    {F(LA_88_16), F(RGBA_8888_32), &la88ToRgba8888},
    {F(RGB_888_24), F(RGBA_8888_32), &rgb888ToRgba8888},
    {F(RGB_888_24), F(RGBA_5551_16), &rgb888ToRgba5551},
    {F(RGB_888_24), F(RGB_565_16), &rgb888ToRgb565},
    {F(RGB_888_24), F(TILED_RGB_565_16_GAMECUBE), &rgb888ToTiledRgb565},
    {F(RGB_888_24), F(TILED_L_8_GAMECUBE), &rgb888ToLuminance},
    {F(RGBA_8888_32), F(L_8), &rgba8888ToL8},
    {F(RGBA_8888_32), F(LA_88_16), &rgba8888ToLa88},
    {F(RGBA_8888_32), F(RGB_888_24), &rgba8888ToRgb888},
    {F(RGBA_8888_32), F(RGBA_5551_16), &rgba8888ToRgba5551},
    {F(RGBA_8888_32), F(RGBA_4444_16), &rgba8888ToRgba4444},
    {F(RGBA_8888_32), F(RGB_565_16), &rgba8888ToRgb565},
    {F(RGBA_8888_32), F(RGBA_5553_16), &rgba8888ToRgb5a3},
    {F(RGBA_8888_32), F(TILED_RGBA_5553_16_GAMECUBE), &rgba8888ToRgb5a3},
    {F(RGBA_8888_32), F(TILED_LA_88_16_GAMECUBE), &rgba8888ToTiledLa88},
    {F(RGBA_8888_32), F(TILED_LA_44_8_GAMECUBE), &rgba8888ToTiledLa44},
    {F(RGBA_8888_32), F(RGB_DXT1), &dxtPlaceholder},
    {F(RGBA_8888_32), F(RGBA_DXT1), &dxtPlaceholder},
    {F(RGBA_8888_32), F(TILED_DXT1_GAMECUBE), &dxtPlaceholder},
    {F(RGBA_8888_32), F(RGBA_DXT3), &dxtPlaceholder},
    {F(RGBA_5551_16), F(RGBA_8888_32), &rgba5551ToRgba8888},
    {F(RGBA_4444_16), F(RGBA_8888_32), &rgba4444ToRgba8888},
    {F(RGB_565_16), F(RGB_888_24), &rgb565ToRgb888},
    {F(RGB_565_16), F(RGBA_8888_32), &rgb565ToRgba8888},
    {F(RGB_DXT1), F(RGBA_8888_32), &dxt1ToRgba8888},
    {F(RGB_DXT1), F(RGBA_DXT1), &dxt1BlockCopy},
};
// clang-format on
#undef F

// Each side at most 3 or a multiple of 4.
bool dxtSizeAllowed(int side)
{
    // 6 is refused, while 2 and 8 pass. Sides of 1 to 3 fit inside one block.
    return side <= 3 || side % 4 == 0;
}

} // namespace

// The image order is ignored here. The unpacked forms are RGBA 8888, except that LA 44 unpacks to
// LA 88, RGB 565 to RGB 888 and X 4 to X 8. Any other format returns null.
kaImageRunFunction kaDxImageConvert::getPackingFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT packedFormat,
                                                        bool unpack)
{
    switch (packedFormat) {
    case KA_GFX_TEXTURE_FORMAT_LA_44_8:
        return unpack ? &la44ToLa88 : &la88ToLa44;
    case KA_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return unpack ? &rgba5551ToRgba8888 : &rgba8888ToRgba5551;
    case KA_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return unpack ? &rgba4444ToRgba8888 : &rgba8888ToRgba4444;
    case KA_GFX_TEXTURE_FORMAT_RGB_565_16:
        return unpack ? &rgb565ToRgb888 : &rgb888ToRgb565;
    case KA_GFX_TEXTURE_FORMAT_X_4:
        return unpack ? &kaImageConvert::pal_4_To_pal_8 : &kaImageConvert::pal_8_To_pal_4;
    default:
        return nullptr;
    }
}

// The order is ignored, and the sides matter only for compression to DXT. A 6 x 8 image asked for
// RGBA_DXT3 gets two notices and null.
kaImageRunFunction kaDxImageConvert::getConversionFunction(KA_GFX_IMAGE_ORDER, KA_GFX_TEXTURE_FORMAT source,
                                                           KA_GFX_TEXTURE_FORMAT destination, int width, int height)
{
    for (const Conversion& entry : gConversions) {
        if (entry.source != source || entry.destination != destination) continue;
        // A size that fails the check returns null here, so an unsuitable DXT request never
        // reaches dxtPlaceholder.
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
    // Reached when no table entry matches the source and destination pair; this returns null
    // without a report.
    return nullptr;
}

} // namespace Gfx
} // namespace Vesk
