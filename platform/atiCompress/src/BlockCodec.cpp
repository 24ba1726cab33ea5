// The kit's own block encoders and decoders: the fast colour fit in SSE2 single precision (every x64 processor
// has it; the same operations in the same order give the same bytes on every machine), the alpha and channel
// blocks on bytes.
#include "BlockCodec.h"

#include <emmintrin.h>

#include <cstring>

namespace atiCompress {

namespace {

inline uint32_t load16(const unsigned char* p)
{
    // Assembles the two bytes as a little-endian 16-bit value whatever the host order, so block
    // end points read the same as store16 writes them.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t load32(const unsigned char* p)
{
    // Copying through memcpy reads four bytes from any alignment; the value is in host order,
    // which on x64 is little-endian, so byte 0 lands in bits 0-7.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void store32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline float sum(__m128 v)
{
    // Lanes 2 and 3 are added onto lanes 0 and 1, then lane 1 onto lane 0: the total is always
    // (v0+v2)+(v1+v3), one fixed order of float additions.
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

inline int sum(__m128i v)
{
    // After the two swaps and adds every lane holds the total of the four 32-bit lanes, and lane 0
    // is returned.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// --- colour ---

// The 16 pixels' channels as floats (0-255), four pixels per vector.
struct Pixels {
    // Vector k holds pixels 4k to 4k+3 in its lanes; alpha is not loaded.
    __m128 r[4], g[4], b[4];
};

Pixels loadPixels(const unsigned char* rgba)
{
    Pixels p;
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (int k = 0; k < 4; ++k) {
        // Each 16-byte load is four pixel words; red is the low byte of each 32-bit lane, green
        // bits 8-15 and blue bits 16-23. rgba needs 64 readable bytes.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 16 * k));
        p.r[k] = _mm_cvtepi32_ps(_mm_and_si128(v, byte));
        p.g[k] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte));
        p.b[k] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte));
    }
    return p;
}

// An end point: its 565 value and the colour it decodes to.
struct EndPoint {
    // 565 layout: red in bits 11-15, green in bits 5-10, blue in bits 0-4.
    uint32_t packed;
    float r, g, b;
};

inline int quantizeChannel(float value, float levels)
{
    const float clamped = value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value;
    // Clamps to 0-255, then rounds to the nearest of levels+1 steps; for example 200 with 31
    // levels gives 200*31/255 = 24.3, +0.5, truncated to 24.
    return static_cast<int>(clamped * (levels / 255.0f) + 0.5f);
}

EndPoint quantize(float r, float g, float b)
{
    const int r5 = quantizeChannel(r, 31.0f);
    const int g6 = quantizeChannel(g, 63.0f);
    const int b5 = quantizeChannel(b, 31.0f);
    EndPoint e;
    e.packed = static_cast<uint32_t>((r5 << 11) | (g6 << 5) | b5);
    // Widens the quantized value back to 8 bits by repeating its top bits, as colourPalette does;
    // r5 = 24 gives 192 | 6 = 198, so the fit measures error against the colour a decoder will
    // produce.
    e.r = static_cast<float>((r5 << 3) | (r5 >> 2));
    e.g = static_cast<float>((g6 << 2) | (g6 >> 4));
    e.b = static_cast<float>((b5 << 3) | (b5 >> 2));
    return e;
}

// The nearest of the four colours of (e0, e1) for every pixel: indices per group of four pixels, packed 2-bit
// indices (texel 0 lowest) and the summed squared error.
struct Fit {
    // One 32-bit lane per pixel, each holding an index 0-3; lane order matches Pixels.
    __m128i index[4];
    uint32_t packed;
    float error;
};

Fit fitColours(const Pixels& p, const EndPoint& e0, const EndPoint& e1)
{
    const float third = 1.0f / 3.0f;
    // The two in-between colours use exact thirds in floats, not the decoders' truncated integer
    // division, so the error is an estimate.
    const float cr[4] = {e0.r, e1.r, (2.0f * e0.r + e1.r) * third, (e0.r + 2.0f * e1.r) * third};
    const float cg[4] = {e0.g, e1.g, (2.0f * e0.g + e1.g) * third, (e0.g + 2.0f * e1.g) * third};
    const float cb[4] = {e0.b, e1.b, (2.0f * e0.b + e1.b) * third, (e0.b + 2.0f * e1.b) * third};
    Fit fit;
    fit.packed = 0;
    __m128 error = _mm_setzero_ps();
    // Lane weights 1, 4, 16, 64 shift pixel j's index to bits 2j. An index of at most 3 times 64
    // fits the low 16 bits, so _mm_mullo_epi16 leaves the high halves zero. Indices (1, 0, 3, 2)
    // sum to 1 + 0 + 48 + 128 = 177, the byte for this group of four.
    const __m128i weights = _mm_set_epi32(64, 16, 4, 1);
    for (int k = 0; k < 4; ++k) {
        __m128 best = _mm_setzero_ps();
        __m128i index = _mm_setzero_si128();
        for (int c = 0; c < 4; ++c) {
            const __m128 dr = _mm_sub_ps(p.r[k], _mm_set1_ps(cr[c]));
            const __m128 dg = _mm_sub_ps(p.g[k], _mm_set1_ps(cg[c]));
            const __m128 db = _mm_sub_ps(p.b[k], _mm_set1_ps(cb[c]));
            const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
            if (c == 0) {
                best = d;
                continue;
            }
            // Strictly nearer: ties keep the lower index.
            const __m128i nearer = _mm_castps_si128(_mm_cmplt_ps(d, best));
            // With the strict comparison above, a pixel whose new distance only equals the best
            // keeps its earlier index.
            best = _mm_min_ps(best, d);
            index = _mm_or_si128(_mm_andnot_si128(nearer, index), _mm_and_si128(nearer, _mm_set1_epi32(c)));
        }
        error = _mm_add_ps(error, best);
        fit.index[k] = index;
        // Group k's byte lands in bits 8k to 8k+7, so texel 4k+j takes bits 8k+2j.
        fit.packed |= static_cast<uint32_t>(sum(_mm_mullo_epi16(index, weights))) << (8 * k);
    }
    fit.error = sum(error);
    return fit;
}

// The end points that minimise the squared error for the fit's indices (least squares), quantized; false when
// every pixel takes the same weights.
bool refine(const Pixels& p, const Fit& fit, EndPoint& e0, EndPoint& e1)
{
    // Weight of end point 0 for indices 0-3: 1, 0, 2/3, 1/3.
    __m128 aa = _mm_setzero_ps(), ab = _mm_setzero_ps(), bb = _mm_setzero_ps();
    // The sums build the normal equations of min sum |a*e0 + b*e1 - p|^2: [A B; B C][e0; e1] =
    // [x0; x1] per channel, solved below by Cramer's rule.
    __m128 ar = _mm_setzero_ps(), ag = _mm_setzero_ps(), abl = _mm_setzero_ps();
    __m128 br = _mm_setzero_ps(), bg = _mm_setzero_ps(), bbl = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    for (int k = 0; k < 4; ++k) {
        const __m128i i = fit.index[k];
        // A lane with index 1 matches none of the three masks, so its weight a is 0 and b is 1.
        const __m128 is0 = _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_setzero_si128()));
        const __m128 is2 = _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_set1_epi32(2)));
        const __m128 is3 = _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_set1_epi32(3)));
        const __m128 a =
            _mm_or_ps(_mm_and_ps(is0, one),
                      _mm_or_ps(_mm_and_ps(is2, _mm_set1_ps(2.0f / 3.0f)), _mm_and_ps(is3, _mm_set1_ps(1.0f / 3.0f))));
        const __m128 b = _mm_sub_ps(one, a);
        aa = _mm_add_ps(aa, _mm_mul_ps(a, a));
        ab = _mm_add_ps(ab, _mm_mul_ps(a, b));
        bb = _mm_add_ps(bb, _mm_mul_ps(b, b));
        ar = _mm_add_ps(ar, _mm_mul_ps(a, p.r[k]));
        ag = _mm_add_ps(ag, _mm_mul_ps(a, p.g[k]));
        abl = _mm_add_ps(abl, _mm_mul_ps(a, p.b[k]));
        br = _mm_add_ps(br, _mm_mul_ps(b, p.r[k]));
        bg = _mm_add_ps(bg, _mm_mul_ps(b, p.g[k]));
        bbl = _mm_add_ps(bbl, _mm_mul_ps(b, p.b[k]));
    }
    const float A = sum(aa), B = sum(ab), C = sum(bb);
    const float det = A * C - B * B;
    // When every pixel has the same weights the system is singular; all index 0 gives A = 16, B =
    // 0, C = 0, det 0. Near-singular systems are rejected too, and e0 and e1 are then left
    // untouched.
    if (det < 1e-3f) return false;
    const float inv = 1.0f / det;
    const float x0r = sum(ar), x0g = sum(ag), x0b = sum(abl);
    const float x1r = sum(br), x1g = sum(bg), x1b = sum(bbl);
    // Cramer's rule: e0 = (C*x0 - B*x1)/det and e1 = (A*x1 - B*x0)/det, each quantized to 565 and
    // clamped to 0-255 by quantize.
    e0 = quantize((C * x0r - B * x1r) * inv, (C * x0g - B * x1g) * inv, (C * x0b - B * x1b) * inv);
    e1 = quantize((A * x1r - B * x0r) * inv, (A * x1g - B * x0g) * inv, (A * x1b - B * x0b) * inv);
    return true;
}

// The direction of largest spread of the colours (power iteration on their covariance).
void principalAxis(const Pixels& p, float axis[3])
{
    __m128 sr = _mm_setzero_ps(), sg = _mm_setzero_ps(), sb = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        sr = _mm_add_ps(sr, p.r[k]);
        sg = _mm_add_ps(sg, p.g[k]);
        sb = _mm_add_ps(sb, p.b[k]);
    }
    // The mean of the 16 pixels, broadcast so the deviations below are taken lane by lane.
    const __m128 mr = _mm_set1_ps(sum(sr) / 16.0f);
    const __m128 mg = _mm_set1_ps(sum(sg) / 16.0f);
    const __m128 mb = _mm_set1_ps(sum(sb) / 16.0f);
    __m128 rr = _mm_setzero_ps(), rg = _mm_setzero_ps(), rb = _mm_setzero_ps();
    __m128 gg = _mm_setzero_ps(), gb = _mm_setzero_ps(), bbv = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const __m128 dr = _mm_sub_ps(p.r[k], mr);
        const __m128 dg = _mm_sub_ps(p.g[k], mg);
        const __m128 db = _mm_sub_ps(p.b[k], mb);
        rr = _mm_add_ps(rr, _mm_mul_ps(dr, dr));
        rg = _mm_add_ps(rg, _mm_mul_ps(dr, dg));
        rb = _mm_add_ps(rb, _mm_mul_ps(dr, db));
        gg = _mm_add_ps(gg, _mm_mul_ps(dg, dg));
        gb = _mm_add_ps(gb, _mm_mul_ps(dg, db));
        bbv = _mm_add_ps(bbv, _mm_mul_ps(db, db));
    }
    // The sums are not divided by 16; scaling the matrix changes no direction.
    const float c[3][3] = {{sum(rr), sum(rg), sum(rb)}, {sum(rg), sum(gg), sum(gb)}, {sum(rb), sum(gb), sum(bbv)}};
    // Start from the covariance's longest column: never orthogonal to the axis when the colours differ.
    int start = 0;
    // Starting below zero makes column 0 the choice when every column is zero.
    float longest = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const float length = c[0][i] * c[0][i] + c[1][i] * c[1][i] + c[2][i] * c[2][i];
        if (length > longest) longest = length, start = i;
    }
    float v[3] = {c[0][start], c[1][start], c[2][start]};
    // Eight rounds of multiplying by the covariance. Dividing by the largest magnitude keeps the
    // values bounded and leaves the largest component at +1 or -1.
    for (int iteration = 0; iteration < 8; ++iteration) {
        float w[3];
        for (int i = 0; i < 3; ++i) w[i] = c[i][0] * v[0] + c[i][1] * v[1] + c[i][2] * v[2];
        float largest = 0.0f;
        for (float x : w) largest = x > largest ? x : -x > largest ? -x : largest;
        // A zero product, for example when all pixels share one colour, stops the iteration; the
        // axis is then the start column as it stands.
        if (largest <= 0.0f) break;
        for (int i = 0; i < 3; ++i) v[i] = w[i] / largest;
    }
    for (int i = 0; i < 3; ++i) axis[i] = v[i];
}

// --- interpolated channel blocks ---

// The smallest or the largest of the 16 bytes.
template <bool largest>
inline __m128i pick(__m128i a, __m128i b)
{
    return largest ? _mm_max_epu8(a, b) : _mm_min_epu8(a, b);
}

template <bool largest>
inline int acrossBytes(__m128i v)
{
    // Halving the width each step leaves the minimum or maximum of all 16 bytes in byte 0. The
    // zeros shifted in reach only the upper bytes, which never feed byte 0.
    v = pick<largest>(v, _mm_srli_si128(v, 8));
    v = pick<largest>(v, _mm_srli_si128(v, 4));
    v = pick<largest>(v, _mm_srli_si128(v, 2));
    v = pick<largest>(v, _mm_srli_si128(v, 1));
    return _mm_cvtsi128_si32(v) & 0xFF;
}

// Widens a range narrower than `steps` so that its codes differ.
void fixRange(int& low, int& high, int steps)
{
    // Raises high first, capped at 255; only when the cap leaves the range short is low lowered.
    // Low 250 and high 252 with 7 steps become 248 and 255.
    if (high - low < steps) high = low + steps < 255 ? low + steps : 255;
    if (high - low < steps) low = high - steps > 0 ? high - steps : 0;
}

// The eight codes of a channel block with end points a0, a1, as decoders compute them.
void channelCodes(int a0, int a1, int codes[8])
{
    // a0 > a1 selects six interpolated codes; otherwise four interpolated codes plus 0 and 255.
    // With a0 = 70 and a1 = 0, code 2 is 6*70/7 = 60, truncated as decoders do.
    codes[0] = a0;
    codes[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) codes[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i) codes[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        codes[6] = 0;
        codes[7] = 255;
    }
}

// Every value to its nearest code (ties to the lower index); the summed squared error.
int fitChannel(__m128i values, const int codes[8], __m128i& index)
{
    // Every byte distance is at most 255, so code 0 always sets best.
    __m128i best = _mm_set1_epi8(-1);
    index = _mm_setzero_si128();
    for (int c = 0; c < 8; ++c) {
        const __m128i code = _mm_set1_epi8(static_cast<char>(codes[c]));
        // The two saturating subtractions leave 0 in one direction and the absolute difference in
        // the other; or-ing them gives |value - code| per byte.
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(values, code), _mm_subs_epu8(code, values));
        const __m128i lower = _mm_min_epu8(best, distance);
        // A byte counts as nearer only when the minimum changed, that is when the distance is
        // strictly smaller, so ties keep the lower index.
        const __m128i nearer = _mm_andnot_si128(_mm_cmpeq_epi8(lower, best), _mm_set1_epi8(-1));
        index =
            _mm_or_si128(_mm_andnot_si128(nearer, index), _mm_and_si128(nearer, _mm_set1_epi8(static_cast<char>(c))));
        best = lower;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(best, zero);
    const __m128i high = _mm_unpackhi_epi8(best, zero);
    // The distances are widened to 16 bits, and madd squares them and adds pairs into 32-bit
    // lanes. At most 16*255*255 = 1,040,400, so no overflow.
    return sum(_mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
}

void writeChannelBlock(int a0, int a1, __m128i index, unsigned char* block)
{
    unsigned char indices[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(indices), index);
    block[0] = static_cast<unsigned char>(a0);
    block[1] = static_cast<unsigned char>(a1);
    // Each half packs 8 indices of 3 bits into 24 bits, written as three little-endian bytes:
    // indices 0-7 in bytes 2-4, 8-15 in bytes 5-7.
    for (int half = 0; half < 2; ++half) {
        uint32_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<uint32_t>(indices[8 * half + i]) << (3 * i);
        for (int j = 0; j < 3; ++j) block[2 + 3 * half + j] = static_cast<unsigned char>(bits >> (8 * j));
    }
}

// The codes of a channel block and its 16 3-bit indices.
void decodeChannel(const unsigned char* block, int codes[8], unsigned char indices[16])
{
    channelCodes(block[0], block[1], codes);
    for (int half = 0; half < 2; ++half) {
        // The inverse of writeChannelBlock: three bytes per half, index i at bits 3i.
        const uint32_t bits = block[2 + 3 * half] | (block[3 + 3 * half] << 8) | (block[4 + 3 * half] << 16);
        for (int i = 0; i < 8; ++i) indices[8 * half + i] = static_cast<unsigned char>((bits >> (3 * i)) & 7);
    }
}

// The four colours of a colour block as pixel words (red in the low byte); three colours and transparent
// black when `dxt1` and colour 0 <= colour 1.
void colourPalette(const unsigned char* block, bool dxt1, uint32_t palette[4])
{
    // The two end points are compared as plain 16-bit numbers below; that comparison alone chooses
    // the mode.
    const uint32_t a = load16(block), b = load16(block + 2);
    int c0[3], c1[3];
    const uint32_t values[2] = {a, b};
    int* channels[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) {
        const uint32_t v = values[e];
        const int r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, bl = v & 0x1F;
        // Bit replication to 8 bits; a 5-bit 31 becomes 248 | 7 = 255.
        channels[e][0] = (r << 3) | (r >> 2);
        channels[e][1] = (g << 2) | (g >> 4);
        channels[e][2] = (bl << 3) | (bl >> 2);
    }
    auto word = [](int r, int g, int b, uint32_t alpha) {
        return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
            (alpha << 24);
    };
    palette[0] = word(c0[0], c0[1], c0[2], 255);
    palette[1] = word(c1[0], c1[1], c1[2], 255);
    if (dxt1 && a <= b) {
        palette[2] = word((c0[0] + c1[0]) / 2, (c0[1] + c1[1]) / 2, (c0[2] + c1[2]) / 2, 255);
        // Transparent black is the all-zero word, alpha included.
        palette[3] = 0;
    } else {
        palette[2] = word((2 * c0[0] + c1[0]) / 3, (2 * c0[1] + c1[1]) / 3, (2 * c0[2] + c1[2]) / 3, 255);
        palette[3] = word((c0[0] + 2 * c1[0]) / 3, (c0[1] + 2 * c1[1]) / 3, (c0[2] + 2 * c1[2]) / 3, 255);
    }
}

} // namespace

bool usesColourFit(const unsigned char* rgba, bool dxt1)
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    // Alpha is masked off, so pixels that differ only in alpha count as one colour.
    const __m128i first = _mm_set1_epi32(static_cast<int>(load32(rgba) & 0x00FFFFFFu));
    int same = 0xFFFF;
    int opaque = 0xF;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 16 * k));
        // movemask gives 4 bits per matching pixel; and-ing across the four groups keeps a bit
        // only when that lane matched in every group, so same stays 0xFFFF only when all 16
        // colours equal pixel 0's.
        same &= _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, colour), first));
        // Alpha 128 or more has the top bit of the pixel word set.
        opaque &= _mm_movemask_ps(_mm_castsi128_ps(v));
    }
    // For DXT1, any alpha below 128 hands the block to the three-colour fit.
    if (dxt1 && opaque != 0xF) return false;
    return same != 0xFFFF;
}

void encodeColour(const unsigned char* rgba, unsigned char* block)
{
    const Pixels p = loadPixels(rgba);
    float axis[3];
    principalAxis(p, axis);

    // The colours farthest apart along the axis.
    float along[16];
    // Each pixel's projection onto the axis; the axis is not normalised, which leaves the order of
    // the projections unchanged.
    for (int k = 0; k < 4; ++k) {
        const __m128 t =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(p.r[k], _mm_set1_ps(axis[0])), _mm_mul_ps(p.g[k], _mm_set1_ps(axis[1]))),
                       _mm_mul_ps(p.b[k], _mm_set1_ps(axis[2])));
        _mm_storeu_ps(along + 4 * k, t);
    }
    // Ties keep the first pixel found. If the axis is zero, every projection is equal and both
    // ends are pixel 0.
    int low = 0, high = 0;
    for (int i = 1; i < 16; ++i) {
        if (along[i] < along[low]) low = i;
        if (along[i] > along[high]) high = i;
    }
    auto channel = [&](int pixel, int c) { return static_cast<float>(rgba[4 * pixel + c]); };
    // The far end of the axis becomes end point 0 and the near end end point 1; the order is fixed
    // up after fitting.
    EndPoint e0 = quantize(channel(high, 0), channel(high, 1), channel(high, 2));
    EndPoint e1 = quantize(channel(low, 0), channel(low, 1), channel(low, 2));
    Fit best = fitColours(p, e0, e1);

    // Least-squares end points for the chosen indices, while that lowers the error.
    for (int iteration = 0; iteration < 2 && best.error > 0.0f; ++iteration) {
        EndPoint r0, r1;
        if (!refine(p, best, r0, r1)) break;
        // Unchanged end points would reproduce the same fit.
        if (r0.packed == e0.packed && r1.packed == e1.packed) break;
        const Fit fit = fitColours(p, r0, r1);
        // A refinement is kept only when its error is strictly lower; this also stops the loop
        // when the error is not a number.
        if (!(fit.error < best.error)) break;
        best = fit;
        e0 = r0;
        e1 = r1;
    }

    // Four colours need colour 0 > colour 1; equal colours take index 0 everywhere.
    uint32_t indices = best.packed;
    uint32_t c0 = e0.packed, c1 = e1.packed;
    if (c0 < c1) {
        const uint32_t t = c0;
        c0 = c1;
        c1 = t;
        // Swapping the end points swaps indices 0 and 1 and also 2 and 3, since the colour one
        // third of the way now lies two thirds from the new end point 0. Flipping the low bit of
        // every 2-bit index does both at once.
        indices ^= 0x55555555u;
    } else if (c0 == c1) {
        // With equal end points a DXT1 decoder takes the three-colour palette, but index 0 is
        // colour 0 in both palettes.
        indices = 0;
    }
    store16(block, c0);
    store16(block + 2, c1);
    store32(block + 4, indices);
}

void encodeAlphaDxt3(const unsigned char* rgba, int mask, unsigned char* block)
{
    for (int i = 0; i < 8; ++i) {
        int pair = 0;
        for (int j = 0; j < 2; ++j) {
            const int texel = 2 * i + j;
            // Rounds to the nearest multiple of 17, the step the decoder multiplies by; alpha 200
            // gives 208/17 = 12, which decodes to 204. Pixels outside mask store 0.
            const int quantized = (mask & (1 << texel)) ? (rgba[4 * texel + 3] + 8) / 17 : 0;
            // Texel 2i goes in the low nibble of byte i, texel 2i+1 in the high nibble.
            pair |= quantized << (4 * j);
        }
        block[i] = static_cast<unsigned char>(pair);
    }
}

void encodeChannel(const unsigned char* rgba, int channel, unsigned char* block)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    __m128i words[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 16 * k));
        // The shift count 8*channel moves the chosen byte to the bottom of each pixel word;
        // channel 3 shifts by 24 to reach alpha.
        words[k] = _mm_and_si128(_mm_srl_epi32(v, _mm_cvtsi32_si128(8 * channel)), byte);
    }
    // All values are 0-255, so neither pack saturates; the 16 bytes come out in pixel order.
    const __m128i values = _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[3]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);

    int low7 = acrossBytes<false>(values), high7 = acrossBytes<true>(values);
    // The five-value book has 0 and 255 codes of its own: its range leaves them out.
    int low5 = acrossBytes<false>(_mm_or_si128(values, _mm_cmpeq_epi8(values, zero)));
    int high5 = acrossBytes<true>(_mm_andnot_si128(_mm_cmpeq_epi8(values, ones), values));
    if (low5 > high5) low5 = high5;
    fixRange(low5, high5, 5);
    fixRange(low7, high7, 7);

    int codes7[8], codes5[8];
    // fixRange leaves high7 at least 7 above low7, so high7 first makes a0 > a1 and selects the
    // six-interpolated-code book.
    channelCodes(high7, low7, codes7);
    // low5 at or below high5 selects the book with 0 and 255 codes.
    channelCodes(low5, high5, codes5);
    __m128i index7, index5;
    const int error7 = fitChannel(values, codes7, index7);
    const int error5 = fitChannel(values, codes5, index5);
    // On equal error the five-value book is written.
    if (error5 <= error7) {
        writeChannelBlock(low5, high5, index5, block);
    } else {
        writeChannelBlock(high7, low7, index7, block);
    }
}

void decodeDxt1(const unsigned char* block, unsigned char* out, std::size_t pitch)
{
    uint32_t palette[4];
    colourPalette(block, true, palette);
    // An 8-byte block: two end points then 32 index bits; row y's indices are byte 4+y, texel x at
    // bits 2x.
    const uint32_t indices = load32(block + 4);
    for (int y = 0; y < 4; ++y) {
        uint32_t row[4];
        for (int x = 0; x < 4; ++x) row[x] = palette[(indices >> (8 * y + 2 * x)) & 3];
        // Each row is 16 bytes; out needs four rows pitch bytes apart.
        std::memcpy(out + y * pitch, row, 16);
    }
}

void decodeDxt3(const unsigned char* block, unsigned char* out, std::size_t pitch)
{
    uint32_t palette[4];
    // 16-byte block: 8 bytes of 4-bit alphas, then the colour block decoded with four colours
    // whatever the end-point order.
    colourPalette(block + 8, false, palette);
    const uint32_t indices = load32(block + 12);
    for (int y = 0; y < 4; ++y) {
        uint32_t row[4];
        const uint32_t alphas = load16(block + 2 * y);
        for (int x = 0; x < 4; ++x) {
            // Multiplying by 17 spreads 0-15 over 0-255; 15 gives 255.
            const uint32_t alpha = ((alphas >> (4 * x)) & 0xF) * 17;
            row[x] = (palette[(indices >> (8 * y + 2 * x)) & 3] & 0x00FFFFFFu) | (alpha << 24);
        }
        std::memcpy(out + y * pitch, row, 16);
    }
}

void decodeDxt5(const unsigned char* block, unsigned char* out, std::size_t pitch)
{
    uint32_t palette[4];
    colourPalette(block + 8, false, palette);
    int codes[8];
    unsigned char alphas[16];
    // The first 8 bytes are an interpolated alpha block; the colour block follows as in DXT3.
    decodeChannel(block, codes, alphas);
    const uint32_t indices = load32(block + 12);
    for (int y = 0; y < 4; ++y) {
        uint32_t row[4];
        for (int x = 0; x < 4; ++x) {
            row[x] = (palette[(indices >> (8 * y + 2 * x)) & 3] & 0x00FFFFFFu) |
                (static_cast<uint32_t>(codes[alphas[4 * y + x]]) << 24);
        }
        std::memcpy(out + y * pitch, row, 16);
    }
}

void decodeDxn(const unsigned char* block, unsigned char* out, std::size_t pitch)
{
    int red[8], green[8];
    unsigned char redIndices[16], greenIndices[16];
    // Two channel blocks of 8 bytes each: red first, then green at block + 8.
    decodeChannel(block, red, redIndices);
    decodeChannel(block + 8, green, greenIndices);
    for (int y = 0; y < 4; ++y) {
        uint32_t row[4];
        for (int x = 0; x < 4; ++x) {
            const int i = 4 * y + x;
            row[x] = static_cast<uint32_t>(red[redIndices[i]]) | (static_cast<uint32_t>(green[greenIndices[i]]) << 8) |
                0xFF000000u;
        }
        std::memcpy(out + y * pitch, row, 16);
    }
}

} // namespace atiCompress
