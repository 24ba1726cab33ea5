#ifndef GFX_COMMON_KAPIXELRUNS_H
#define GFX_COMMON_KAPIXELRUNS_H

// Runs of 32-bit pixels narrowed to 16 or 8 bits and of 16- and 8-bit pixels widened to 32 bits, shared by the
// converters and the Direct3D table: whole groups of pixels go through SSE2 (every x64 processor has it), the rest
// one by one with the same rule.
// Pixels are little-endian 32-bit words; the field rules are given on those words.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {
namespace kaPixelRuns {

// A 32-bit word to 16 bits by (p >> shift_i) & mask_i, or-ed over four fields.
struct Narrow16 {
    int shift[4];
    uint32_t mask[4];
    uint32_t apply(uint32_t p) const
    {
        return ((p >> shift[0]) & mask[0]) | ((p >> shift[1]) & mask[1]) | ((p >> shift[2]) & mask[2]) |
            ((p >> shift[3]) & mask[3]);
    }
};

// R, G, B, A bytes (first to last) to A4 B4 G4 R4 from the top.
const Narrow16 kTo4444 = {{16, 12, 8, 4}, {0xF000, 0x0F00, 0x00F0, 0x000F}};
// R, G, B, A bytes to A1 B5 G5 R5 from the top.
const Narrow16 kTo5551 = {{16, 9, 6, 3}, {0x8000, 0x7C00, 0x03E0, 0x001F}};
// Bytes 0, 1, 2 to the fields 4-0, 10-5, 15-11 (5, 6, 5 bits), the fourth byte dropped.
const Narrow16 kTo565 = {{8, 5, 3, 0}, {0xF800, 0x07E0, 0x001F, 0}};

inline __m128i narrowVector(__m128i p, const Narrow16& rule)
{
    __m128i v = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        if (!rule.mask[i]) continue;
        v = _mm_or_si128(v,
                         _mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(rule.shift[i])),
                                       _mm_set1_epi32(static_cast<int>(rule.mask[i]))));
    }
    // Sign-extend the 16-bit results so that the signed pack keeps their bits.
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

inline void narrow16(unsigned char* to, const unsigned char* from, int count, const Narrow16& rule)
{
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i low = narrowVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x)), rule);
        const __m128i high = narrowVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x + 16)), rule);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x), _mm_packs_epi32(low, high));
    }
    for (; x < count; ++x) {
        uint32_t p;
        std::memcpy(&p, from + 4 * x, 4);
        const uint16_t w = static_cast<uint16_t>(rule.apply(p));
        std::memcpy(to + 2 * x, &w, 2);
    }
}

// Luminance of bytes 0, 1 and 2: trunc(f(b0 * 0.299) + f(b1 * 0.587) + f(b2 * 0.114) + 0.5) in single
// precision, each product and sum rounded to float, added left to right.
inline unsigned char luminance(const unsigned char* p)
{
    const float a = p[0] * 0.299f;
    const float b = p[1] * 0.587f;
    const float c = p[2] * 0.114f;
    return static_cast<unsigned char>(a + b + c + 0.5f);
}

inline __m128i luminanceVector(__m128i p)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, byte)), _mm_set1_ps(0.299f));
    const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), byte)), _mm_set1_ps(0.587f));
    const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), byte)), _mm_set1_ps(0.114f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), c), _mm_set1_ps(0.5f)));
}

// A run of 32-bit pixels (4 bytes apart) to their luminance bytes.
inline void luminance8(unsigned char* to, const unsigned char* from, int count)
{
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i low = luminanceVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x)));
        const __m128i high = luminanceVector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x + 16)));
        const __m128i words = _mm_packs_epi32(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(words, words));
    }
    for (; x < count; ++x) to[x] = luminance(from + 4 * x);
}

// 16-bit words widened to four bytes (first to last):
//   kFrom4444            RGBA 4444, each nibble replicated (times 17);
//   kFrom5551Scaled      RGBA 5551, each 5-bit field scaled to trunc(c / 31 * 255), exactly (c * 1053) >> 7
//                        for every 5-bit c, alpha 255 or 0;
//   kFrom5551Replicated  RGBA 5551, each 5-bit field replicated ((c << 3) | (c >> 2)), alpha 255 or 0;
//   kFrom565Shifted      fields 4-0, 10-5, 15-11 moved to the top of bytes 0, 1, 2 (low bits zero), alpha 255.
enum Widen16 { kFrom4444, kFrom5551Scaled, kFrom5551Replicated, kFrom565Shifted };

// A 5-bit field widened to 8 bits by repeating its top bits into the low bits.
inline uint32_t replicate5(uint32_t c)
{
    return (c << 3) | (c >> 2);
}

inline uint32_t widenWord(uint32_t v, Widen16 kind)
{
    switch (kind) {
    case kFrom4444:
        return ((v & 0xF) | ((v & 0xF0) << 4) | ((v & 0xF00) << 8) | ((v & 0xF000) << 12)) * 17;
    case kFrom5551Scaled: {
        const auto scale = [](uint32_t c) { return static_cast<uint32_t>(static_cast<uint16_t>(c * 1053u) >> 7); };
        return scale(v & 0x1F) | (scale((v >> 5) & 0x1F) << 8) | (scale((v >> 10) & 0x1F) << 16) |
            ((v >> 15) * 0xFF000000u);
    }
    case kFrom5551Replicated:
        return replicate5(v & 0x1F) | (replicate5((v >> 5) & 0x1F) << 8) | (replicate5((v >> 10) & 0x1F) << 16) |
            ((v >> 15) * 0xFF000000u);
    case kFrom565Shifted:
        return 0xFF000000u | ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x001F) << 3);
    }
    return 0;
}

// Eight 16-bit words to their eight wide pixels (the first four in low, the rest in high).
template <Widen16 kind>
inline void widenVector(__m128i v, __m128i& low, __m128i& high)
{
    if (kind == kFrom4444) {
        // Nibbles 0 and 2 in the bytes of one vector, 1 and 3 in the other; x | x << 4 is x * 17 in each byte.
        const __m128i nibbles = _mm_set1_epi16(0x0F0F);
        __m128i even = _mm_and_si128(v, nibbles);
        __m128i odd = _mm_and_si128(_mm_srli_epi16(v, 4), nibbles);
        even = _mm_or_si128(even, _mm_slli_epi16(even, 4));
        odd = _mm_or_si128(odd, _mm_slli_epi16(odd, 4));
        low = _mm_unpacklo_epi8(even, odd);
        high = _mm_unpackhi_epi8(even, odd);
    } else if (kind == kFrom5551Replicated || kind == kFrom5551Scaled) {
        // Bytes 0 and 1 of each pixel in one 16-bit lane, bytes 2 and 3 in the other. A 5-bit field c shifted
        // to c << n, times k, keeps c * k >> (16 - n) in the high half of the product: (c << 11) * 264 and
        // (c << 10) * 528 give (c * 33) >> 2, which is (c << 3) | (c >> 2), and (c << 5) * 66 has that in its
        // high byte; (c << 9) * 1053 and (c << 5) * 16848 give (c * 1053) >> 7.
        const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
        const __m128i field1 = _mm_and_si128(v, _mm_set1_epi16(0x03E0));
        const __m128i alpha = _mm_and_si128(_mm_srai_epi16(v, 15), highByte);
        __m128i bytes01, bytes23;
        if (kind == kFrom5551Replicated) {
            bytes01 = _mm_or_si128(_mm_mulhi_epu16(_mm_slli_epi16(v, 11), _mm_set1_epi16(264)),
                                   _mm_and_si128(_mm_mullo_epi16(field1, _mm_set1_epi16(66)), highByte));
            bytes23 =
                _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x7C00)), _mm_set1_epi16(528)), alpha);
        } else {
            const __m128i top = _mm_set1_epi16(0x3E00);
            const __m128i factor = _mm_set1_epi16(1053);
            bytes01 = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(_mm_slli_epi16(v, 9), top), factor),
                                   _mm_slli_epi16(_mm_mulhi_epu16(field1, _mm_set1_epi16(16848)), 8));
            bytes23 = _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(v, 1), top), factor), alpha);
        }
        low = _mm_unpacklo_epi16(bytes01, bytes23);
        high = _mm_unpackhi_epi16(bytes01, bytes23);
    } else {
        // Bytes 0 and 1 of each pixel in one 16-bit lane, bytes 2 and 3 in the other.
        const __m128i bytes01 =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(0x00F8)),
                         _mm_and_si128(_mm_slli_epi16(v, 5), _mm_set1_epi16(static_cast<short>(0xFC00))));
        const __m128i bytes23 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x00F8)),
                                             _mm_set1_epi16(static_cast<short>(0xFF00)));
        low = _mm_unpacklo_epi16(bytes01, bytes23);
        high = _mm_unpackhi_epi16(bytes01, bytes23);
    }
}

template <Widen16 kind>
inline void widen16(unsigned char* to, const unsigned char* from, int count)
{
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i p0, p1, p2, p3;
        widenVector<kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * x)), p0, p1);
        widenVector<kind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * x + 16)), p2, p3);
        __m128i* out = reinterpret_cast<__m128i*>(to + 4 * x);
        _mm_storeu_si128(out, p0);
        _mm_storeu_si128(out + 1, p1);
        _mm_storeu_si128(out + 2, p2);
        _mm_storeu_si128(out + 3, p3);
    }
    for (; x < count; ++x) {
        uint16_t w;
        std::memcpy(&w, from + 2 * x, 2);
        const uint32_t p = widenWord(w, kind);
        std::memcpy(to + 4 * x, &p, 4);
    }
}

// A run of 16-bit words widened to 32-bit pixels by the given rule.
inline void widen16(unsigned char* to, const unsigned char* from, int count, Widen16 kind)
{
    switch (kind) {
    case kFrom4444:
        return widen16<kFrom4444>(to, from, count);
    case kFrom5551Scaled:
        return widen16<kFrom5551Scaled>(to, from, count);
    case kFrom5551Replicated:
        return widen16<kFrom5551Replicated>(to, from, count);
    case kFrom565Shifted:
        return widen16<kFrom565Shifted>(to, from, count);
    }
}

// A run of 8-bit luminance values to 32-bit pixels: the value in bytes 0, 1, 2 and 255 in byte 3.
inline void luminanceToRgba(unsigned char* to, const unsigned char* from, int count)
{
    const __m128i opaque = _mm_set1_epi8(-1);
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        const __m128i twiceLow = _mm_unpacklo_epi8(v, v);
        const __m128i twiceHigh = _mm_unpackhi_epi8(v, v);
        const __m128i withAlphaLow = _mm_unpacklo_epi8(v, opaque);
        const __m128i withAlphaHigh = _mm_unpackhi_epi8(v, opaque);
        __m128i* out = reinterpret_cast<__m128i*>(to + 4 * x);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(twiceLow, withAlphaLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(twiceLow, withAlphaLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(twiceHigh, withAlphaHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(twiceHigh, withAlphaHigh));
    }
    for (; x < count; ++x) {
        const uint32_t p = 0xFF000000u | (from[x] * 0x010101u);
        std::memcpy(to + 4 * x, &p, 4);
    }
}

} // namespace kaPixelRuns
} // namespace Gfx
} // namespace Vesk

#endif
