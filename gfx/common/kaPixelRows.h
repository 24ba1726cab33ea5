#ifndef GFX_COMMON_KAPIXELROWS_H
#define GFX_COMMON_KAPIXELROWS_H

// The row load and store of every pixel format to and from the hub of the conversions: 32-bit pixels whose bytes
// 0, 1 and 2 are the colour channels and byte 3 the alpha (red, green, blue, alpha in the default order; blue,
// green, red, alpha in the Direct3D layouts). A format's fields follow the hub's bytes, so that one row serves
// both orders; where the converters and the Direct3D conversion table widen or narrow by different rules, the
// rule is an argument (kaPixelRuns.h). Both convert with these rows: straight to or from the hub, or through it
// a run at a time (throughHub). Also the rows between the luminance and alpha formats that need no hub, and the
// palette of the index formats.
// A row takes (destination, source, pixel count); the count is not negative.

#include "common/kaBytes.h"
#include "common/kaPixelRuns.h"

#include <kaGfx/kaClut.h>

#include <basken/kaReport.h>

#include <climits>
#include <cstdint>

namespace Vesk {
namespace Gfx {
namespace kaPixelRows {

// --- L_8 ---

// The value in the three colour bytes, alpha 255.
inline void loadL8(unsigned char* to, const unsigned char* from, int count)
{
    kaPixelRuns::luminanceToRgba(to, from, count);
}

// The weighted luminance of the colour bytes (kaPixelRuns::luminance).
inline void storeL8(unsigned char* to, const unsigned char* from, int count)
{
    kaPixelRuns::luminance8(to, from, count);
}

// Byte 0 of every pixel: the converters' rule for L_8 and A_8.
inline void storeFirstByte(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) to[x] = from[4 * x];
}

// --- A_8 ---

// White with the value as its alpha.
inline void loadA8(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) kaBytes::store32(to + 4 * x, 0x00FFFFFFu | (static_cast<uint32_t>(from[x]) << 24));
}

// --- LA_88_16: a luminance byte, then an alpha byte ---

inline void loadLa88(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        kaBytes::store32(to + 4 * x, (from[2 * x] * 0x010101u) | (static_cast<uint32_t>(from[2 * x + 1]) << 24));
    }
}

inline void storeLa88(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[2 * x] = kaPixelRuns::luminance(from + 4 * x);
        to[2 * x + 1] = from[4 * x + 3];
    }
}

inline void l8ToLa88(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[2 * x] = from[x];
        to[2 * x + 1] = 255;
    }
}

inline void a8ToLa88(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[2 * x] = 0;
        to[2 * x + 1] = from[x];
    }
}

// --- LA_44_8: the alpha nibble on top of the luminance nibble ---

inline void storeLa44(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[x] = static_cast<unsigned char>((from[4 * x + 3] & 0xF0) | (kaPixelRuns::luminance(from + 4 * x) >> 4));
    }
}

// Each nibble replicated into its byte (times 17).
inline void la44ToLa88(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[2 * x] = static_cast<unsigned char>((from[x] & 0x0F) * 17);
        to[2 * x + 1] = static_cast<unsigned char>((from[x] >> 4) * 17);
    }
}

inline void la88ToLa44(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) to[x] = static_cast<unsigned char>((from[2 * x + 1] & 0xF0) | (from[2 * x] >> 4));
}

// --- RGB_888_24: the three colour bytes ---

inline void load888(unsigned char* to, const unsigned char* from, int count, unsigned char alpha = 255)
{
    for (int x = 0; x < count; ++x) {
        to[4 * x + 0] = from[3 * x + 0];
        to[4 * x + 1] = from[3 * x + 1];
        to[4 * x + 2] = from[3 * x + 2];
        to[4 * x + 3] = alpha;
    }
}

inline void store888(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        to[3 * x + 0] = from[4 * x + 0];
        to[3 * x + 1] = from[4 * x + 1];
        to[3 * x + 2] = from[4 * x + 2];
    }
}

// --- the 16-bit formats (16-bit little-endian words, fields as kaPixelRuns.h gives them) ---

// RGB_565_16 by the rule (kFrom565Shifted, kFrom565Replicated or kFrom565Scaled).
inline void load565(unsigned char* to, const unsigned char* from, int count, kaPixelRuns::Widen16 rule)
{
    kaPixelRuns::widen16(to, from, count, rule);
}

// RGB_565_16 by the rule (kTo565 or kTo565Scaled).
inline void store565(unsigned char* to, const unsigned char* from, int count,
                     kaPixelRuns::Narrow16 rule = kaPixelRuns::kTo565)
{
    kaPixelRuns::narrow16(to, from, count, rule);
}

// RGBA_5551_16 by the rule (kFrom5551Scaled or kFrom5551Replicated).
inline void load5551(unsigned char* to, const unsigned char* from, int count, kaPixelRuns::Widen16 rule)
{
    kaPixelRuns::widen16(to, from, count, rule);
}

inline void store5551(unsigned char* to, const unsigned char* from, int count)
{
    kaPixelRuns::narrow16(to, from, count, kaPixelRuns::kTo5551);
}

inline void load4444(unsigned char* to, const unsigned char* from, int count)
{
    kaPixelRuns::widen16(to, from, count, kaPixelRuns::kFrom4444);
}

inline void store4444(unsigned char* to, const unsigned char* from, int count)
{
    kaPixelRuns::narrow16(to, from, count, kaPixelRuns::kTo4444);
}

// RGB5A3 with the rounding of the GameCube packer: opaque (alpha 224 and above) 1, then bytes 2, 1, 0 in
// 5 bits each; else 0, the alpha in 3 bits, then bytes 2, 1, 0 in 4 bits each. A field keeps the top bits of
// its byte, the lowest of them or-ed with the byte's top bit.
inline void storeRgb5a3(unsigned char* to, const unsigned char* from, int count)
{
    for (int x = 0; x < count; ++x) {
        const unsigned int c0 = from[4 * x], c1 = from[4 * x + 1], c2 = from[4 * x + 2], a = from[4 * x + 3];
        if (a >= 224) {
            kaBytes::store16(to + 2 * x,
                             0x8000u | (((c2 >> 3) | (c2 >> 7)) << 10) | (((c1 >> 3) | (c1 >> 7)) << 5) |
                                 ((c0 >> 3) | (c0 >> 7)));
        } else {
            kaBytes::store16(to + 2 * x,
                             ((((a >> 5) | (a >> 7)) & 7) << 12) | (((c2 >> 4) | (c2 >> 7)) << 8) |
                                 (((c1 >> 4) | (c1 >> 7)) << 4) | ((c0 >> 4) | (c0 >> 7)));
        }
    }
}

// The two bytes of every 16-bit word of a row exchanged, in place (the GameCube layouts' word order).
inline void swapWords(unsigned char* row, int count)
{
    for (int x = 0; x < count; ++x) kaBytes::store16(row + 2 * x, kaBytes::swap16(kaBytes::load16(row + 2 * x)));
}

// --- the index formats X_8 and X_4 ---

// The RGBA_8888_32 entries (red, green, blue, alpha) of a palette that can be read; an index at or beyond the
// count takes the last entry. swapRedBlue gives the entries in the Direct3D order.
struct Palette {
    const unsigned char* entries = nullptr;
    int count = 0;
    bool swapRedBlue = false;

    uint32_t operator[](unsigned int index) const
    {
        const uint32_t entry =
            kaBytes::load32(entries + 4 * (index < static_cast<unsigned int>(count) ? index : count - 1));
        return swapRedBlue ? (entry & 0xFF00FF00u) | ((entry >> 16) & 0xFFu) | ((entry & 0xFFu) << 16) : entry;
    }
};

// The palette of an index image, checked: false (reported when there is no palette or it is not RGBA 8888)
// when it cannot be read.
inline bool readPalette(const kaClut* clut, Palette& palette)
{
    if (!clut) {
        kaReportError("pClut (%x) has to be not null", 0u);
        return false;
    }
    if (clut->getPixelFormat() != KA_GFX_TEXTURE_FORMAT_RGBA_8888_32) {
        kaReportError("clut format (%d) not supported for this operation", static_cast<int>(clut->getPixelFormat()));
        return false;
    }
    palette.count = clut->getNumEntries();
    palette.entries = clut->getData();
    // An empty palette has no last entry to fall back on.
    return palette.count >= 1 && palette.entries && clut->getSize() >= 4 * palette.count;
}

// One index a byte; last pixel first, so that a row may be expanded in place.
inline void loadX8(unsigned char* to, const unsigned char* from, int count, const Palette& palette)
{
    for (int x = count - 1; x >= 0; --x) kaBytes::store32(to + 4 * x, palette[from[x]]);
}

// Two indices a byte, the first pixel of a pair in the low nibble; pixels whose byte lies at or beyond
// `usableBytes` take index 0. Last pixel first.
inline void loadX4(unsigned char* to, const unsigned char* from, int count, const Palette& palette,
                   int usableBytes = INT_MAX)
{
    for (int x = count - 1; x >= 0; --x) {
        const int at = x / 2;
        const unsigned int index = at >= usableBytes ? 0 : (x & 1) ? from[at] >> 4 : from[at] & 0x0F;
        kaBytes::store32(to + 4 * x, palette[index]);
    }
}

// --- conversions through the hub ---

// Converts `count` pixels loaded from `from` (`fromBits` bits each) and stored to `to` (`toBits` bits each)
// through the hub, a run at a time: load(hubPixels, sourcePixels, n), store(destinationPixels, hubPixels, n).
template <class Load, class Store>
inline void throughHub(unsigned char* to, int toBits, const unsigned char* from, int fromBits, int count, Load load,
                       Store store)
{
    constexpr int kRun = 256;
    alignas(16) unsigned char hub[4 * kRun];
    for (int first = 0; first < count; first += kRun) {
        const int n = count - first < kRun ? count - first : kRun;
        load(hub, from + static_cast<ptrdiff_t>(first) * fromBits / 8, n);
        store(to + static_cast<ptrdiff_t>(first) * toBits / 8, hub, n);
    }
}

} // namespace kaPixelRows
} // namespace Gfx
} // namespace Vesk

#endif
