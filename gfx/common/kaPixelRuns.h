#ifndef GFX_COMMON_KAPIXELRUNS_H
#define GFX_COMMON_KAPIXELRUNS_H

// Runs of 32-bit pixels narrowed to 16 or 8 bits and of 16- and 8-bit pixels widened to 32 bits, shared by the
// converters and the Direct3D table: whole groups of pixels go through SSE2 (every x64 processor has it; the
// luminance and RGBA 5551 narrowing, bound by their arithmetic, through AVX2 where the processor has that), the
// rest one by one with the same rule.
// Pixels are little-endian 32-bit words; the field rules are given on those words.

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace Vesk {
namespace Gfx {
namespace kaPixelRuns {

// Whether the processor (and the system, which saves its registers) runs AVX2; asked once.
inline bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// 32-bit pixels (bytes 0, 1, 2, 3 from the low end) narrowed to 16 bits:
//   kTo4444  byte 3 >> 4, byte 2 >> 4, byte 1 >> 4, byte 0 >> 4 from the top (A4 B4 G4 R4);
//   kTo5551  byte 3 >> 7, byte 2 >> 3, byte 1 >> 3, byte 0 >> 3 from the top (A1 B5 G5 R5);
//   kTo565   byte 2 >> 3, byte 1 >> 2, byte 0 >> 3 from the top, byte 3 dropped.
enum Narrow16 { kTo4444, kTo5551, kTo565 };

inline uint32_t narrowWord(uint32_t p, Narrow16 kind)
{
    switch (kind) {
    case kTo4444:
        return ((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) | ((p >> 4) & 0x000F);
    case kTo5551:
        return ((p >> 16) & 0x8000) | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
    case kTo565:
        return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
    }
    return 0;
}

// Four pixels to their 16-bit words, sign-extended in 32-bit lanes (so that a signed pack keeps their bits).
// Bytes 0 and 2 of each pixel are the two 16-bit halves of one madd: byte 0's field times one power of two plus
// byte 2's times another lands both in place at once; byte 1's field is in place already.
template <Narrow16 kind>
inline __m128i narrowVector(__m128i p)
{
    if (kind == kTo5551) {
        // (R5 << 6) + (B5 << 16), G5 << 11: the word shifted up by 6; then moved to the top half with the
        // alpha bit (bit 31 already) and shifted down arithmetically.
        const __m128i redBlue =
            _mm_madd_epi16(_mm_and_si128(p, _mm_set1_epi32(0x00F800F8)), _mm_set1_epi32(0x20000008));
        const __m128i colour = _mm_or_si128(redBlue, _mm_and_si128(p, _mm_set1_epi32(0x0000F800)));
        const __m128i top = _mm_or_si128(_mm_slli_epi32(colour, 10), _mm_and_si128(p, _mm_set1_epi32(INT32_MIN)));
        return _mm_srai_epi32(top, 16);
    } else {
        // (R5 << 5) + (B5 << 16), G6 << 10: the word shifted up by 5.
        const __m128i redBlue =
            _mm_madd_epi16(_mm_and_si128(p, _mm_set1_epi32(0x00F800F8)), _mm_set1_epi32(0x20000004));
        const __m128i colour = _mm_or_si128(redBlue, _mm_and_si128(p, _mm_set1_epi32(0x0000FC00)));
        return _mm_srai_epi32(_mm_slli_epi32(colour, 11), 16);
    }
}

// RGBA 5551 on sixteen pixels at a time with AVX2 (the SSE2 operations lane by lane; the packs work within
// 128-bit halves, the permutation puts the groups back in order). Returns the pixels done.
__attribute__((target("avx2"))) inline int narrow5551Avx2(unsigned char* to, const unsigned char* from, int count)
{
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        __m256i words[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * x + 32 * half));
            const __m256i redBlue =
                _mm256_madd_epi16(_mm256_and_si256(p, _mm256_set1_epi32(0x00F800F8)), _mm256_set1_epi32(0x20000008));
            const __m256i colour = _mm256_or_si256(redBlue, _mm256_and_si256(p, _mm256_set1_epi32(0x0000F800)));
            const __m256i top =
                _mm256_or_si256(_mm256_slli_epi32(colour, 10), _mm256_and_si256(p, _mm256_set1_epi32(INT32_MIN)));
            words[half] = _mm256_srai_epi32(top, 16);
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(words[0], words[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * x), packed);
    }
    return x;
}

template <Narrow16 kind>
inline void narrow16(unsigned char* to, const unsigned char* from, int count, bool avx2 = hasAvx2())
{
    int x = kind == kTo5551 && avx2 ? narrow5551Avx2(to, from, count) : 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x + 16));
        __m128i words;
        if (kind == kTo4444) {
            // The top nibble of every byte moved down, then each 16-bit half's two nibbles joined in its low byte:
            // R4 | G4 << 4 and B4 | A4 << 4, which pack to the words' two bytes.
            const __m128i nibbles = _mm_set1_epi16(0x0F0F);
            const __m128i low = _mm_set1_epi16(0x00FF);
            __m128i n0 = _mm_and_si128(_mm_srli_epi16(p0, 4), nibbles);
            __m128i n1 = _mm_and_si128(_mm_srli_epi16(p1, 4), nibbles);
            n0 = _mm_and_si128(_mm_or_si128(n0, _mm_srli_epi16(n0, 4)), low);
            n1 = _mm_and_si128(_mm_or_si128(n1, _mm_srli_epi16(n1, 4)), low);
            words = _mm_packus_epi16(n0, n1);
        } else {
            words = _mm_packs_epi32(narrowVector<kind>(p0), narrowVector<kind>(p1));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x), words);
    }
    for (; x < count; ++x) {
        uint32_t p;
        std::memcpy(&p, from + 4 * x, 4);
        const uint16_t w = static_cast<uint16_t>(narrowWord(p, kind));
        std::memcpy(to + 2 * x, &w, 2);
    }
}

// A run of 32-bit pixels narrowed to 16-bit words by the given rule.
inline void narrow16(unsigned char* to, const unsigned char* from, int count, Narrow16 kind)
{
    switch (kind) {
    case kTo4444:
        return narrow16<kTo4444>(to, from, count);
    case kTo5551:
        return narrow16<kTo5551>(to, from, count);
    case kTo565:
        return narrow16<kTo565>(to, from, count);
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

// Four luminances. Each channel is masked in place (byte k of the word is its value times 256^k, exactly a float)
// and multiplied by its weight divided by 256^k: the same rounded product as the byte times the weight.
inline __m128i luminanceVector(__m128i p)
{
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, _mm_set1_epi32(0xFF))), _mm_set1_ps(0.299f));
    const __m128 b =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, _mm_set1_epi32(0xFF00))), _mm_set1_ps(0.587f / 256.0f));
    const __m128 c =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(p, _mm_set1_epi32(0xFF0000))), _mm_set1_ps(0.114f / 65536.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), c), _mm_set1_ps(0.5f)));
}

// The same on eight pixels with AVX2, for processors that have it (the same operations, lane by lane, so the
// same bytes); 32 pixels at a time, the rest through SSE2.
__attribute__((target("avx2"))) inline __m256i luminanceVector8(__m256i p)
{
    const __m256 a =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32(0xFF))), _mm256_set1_ps(0.299f));
    const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32(0xFF00))),
                                   _mm256_set1_ps(0.587f / 256.0f));
    const __m256 c = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, _mm256_set1_epi32(0xFF0000))),
                                   _mm256_set1_ps(0.114f / 65536.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a, b), c), _mm256_set1_ps(0.5f)));
}

__attribute__((target("avx2"))) inline int luminance8Avx2(unsigned char* to, const unsigned char* from, int count)
{
    // The packs work within 128-bit halves: the permutation puts the four-pixel groups back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i* in = reinterpret_cast<const __m256i*>(from + 4 * x);
        const __m256i l0 = luminanceVector8(_mm256_loadu_si256(in));
        const __m256i l1 = luminanceVector8(_mm256_loadu_si256(in + 1));
        const __m256i l2 = luminanceVector8(_mm256_loadu_si256(in + 2));
        const __m256i l3 = luminanceVector8(_mm256_loadu_si256(in + 3));
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(l0, l1), _mm256_packs_epi32(l2, l3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return x;
}

// A run of 32-bit pixels (4 bytes apart) to their luminance bytes: AVX2 where the processor has it, else 16 at a
// time through SSE2.
inline void luminance8(unsigned char* to, const unsigned char* from, int count, bool avx2 = hasAvx2())
{
    int x = avx2 && count >= 32 ? luminance8Avx2(to, from, count) : 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(from + 4 * x);
        const __m128i l0 = luminanceVector(_mm_loadu_si128(in));
        const __m128i l1 = luminanceVector(_mm_loadu_si128(in + 1));
        const __m128i l2 = luminanceVector(_mm_loadu_si128(in + 2));
        const __m128i l3 = luminanceVector(_mm_loadu_si128(in + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x),
                         _mm_packus_epi16(_mm_packs_epi32(l0, l1), _mm_packs_epi32(l2, l3)));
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
        // (c << 10) * 528 give (c * 33) >> 2, which is (c << 3) | (c >> 2); (c << 9) * 1053 and
        // (c << 5) * 16848 give (c * 1053) >> 7.
        const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
        const __m128i alpha = _mm_and_si128(_mm_srai_epi16(v, 15), highByte);
        __m128i bytes01, bytes23;
        if (kind == kFrom5551Replicated) {
            const __m128i factor = _mm_set1_epi16(264);
            const __m128i green = _mm_mulhi_epu16(_mm_slli_epi16(_mm_srli_epi16(v, 5), 11), factor);
            bytes01 = _mm_or_si128(_mm_mulhi_epu16(_mm_slli_epi16(v, 11), factor), _mm_slli_epi16(green, 8));
            bytes23 =
                _mm_or_si128(_mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x7C00)), _mm_set1_epi16(528)), alpha);
        } else {
            const __m128i field1 = _mm_and_si128(v, _mm_set1_epi16(0x03E0));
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
