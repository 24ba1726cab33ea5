/*
 * Computes on the CPU what the post-effect passes should draw. It builds test images, emulates
 * sampling with four address modes and two filters, and rasterises a quad by pixel centre. It also
 * applies the HDR encode and decode curves, quantises to render-target formats and compares images
 * within a tolerance. A typical expectation flows from an Image generator through DrawQuad, whose
 * shade callback usually calls Sample, then through Quantize into Compare against a read-back.
 * ToneMapPixel and BrightPassPixel chain Decode, ToneCurve and VignetteFactor into per-pixel
 * models, and no function keeps state between calls.
 */
#include "PfxCpuReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace PfxRef {

// Channels are taken at texel centres: r and g rise with x and y (a 4-wide image gives r = 0.125,
// 0.375, 0.625, 0.875), b steps through 16 levels of (7x + 3y) % 16 (x = 1, y = 0 gives 7 / 15),
// and a falls along the diagonal.
Image Image::Gradient(int w, int h)
{
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.at(x, y) =
                Color((x + 0.5f) / w, (y + 0.5f) / h, ((x * 7 + y * 3) % 16) / 15.0f, 1.0f - (x + y) / float(w + h));
    return image;
}

Image Image::Checkerboard(int w, int h, int cell, Color a, Color b)
{
    Image image(w, h);
    // The parity of the summed cell indices picks the colour: with cell 4, (0, 0) gets a and (5,
    // 2) has 1 + 0 = 1, odd, so it gets b.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.at(x, y) = ((x / cell + y / cell) % 2) ? b : a;
    return image;
}

Image Image::HdrRamp(int w, int h, float peak)
{
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = (x + 0.5f) / w;
            const float s = (y + 0.5f) / h;
            // Red grows with t squared towards peak (peak 8, w 4, x 3: t = 0.875, r = 6.125), blue
            // falls with t, and alpha runs from 0.5 to 1 down the image.
            image.at(x, y) = Color(peak * t * t, peak * t * s, peak * 0.25f * (1.0f - t), 0.5f + 0.5f * s);
        }
    return image;
}

namespace {

// The texel a coordinate index reads, or -1 for the border colour.
int AddressTexel(int i, int size, Address address)
{
    // Mirror reflects within a period of 2 * size (size 4: i = -1 gives 0, i = 5 gives 2), and
    // wrap adds size back because % keeps the sign of a negative i (i = -1 gives 3).
    switch (address) {
    case ADDRESS_BORDER:
        return i < 0 || i >= size ? -1 : i;
    case ADDRESS_CLAMP:
        return std::min(std::max(i, 0), size - 1);
    case ADDRESS_MIRROR: {
        const int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case ADDRESS_WRAP:
    default: {
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    }
}

Color Texel(const Image& image, const Sampler& sampler, int x, int y)
{
    // Both axes use the same address mode, and the border colour is returned when either one falls
    // outside.
    const int tx = AddressTexel(x, image.width, sampler.address);
    const int ty = AddressTexel(y, image.height, sampler.address);
    if (tx < 0 || ty < 0) return sampler.border;
    return image.at(tx, ty);
}

} // namespace

Color Sample(const Image& image, const Sampler& sampler, float u, float v)
{
    // Subtracting half a texel puts texel centres on integers: width 4, u = 0.125 gives fx = 0,
    // and point filtering rounds fx to the nearest texel.
    const float fx = u * image.width - 0.5f;
    const float fy = v * image.height - 0.5f;
    if (sampler.filter == FILTER_POINT)
        return Texel(image, sampler, int(std::floor(fx + 0.5f)), int(std::floor(fy + 0.5f)));
    // Bilinear weights come from the fraction past the lower texel: width 4, u = 0.25 gives fx =
    // 0.5, x0 = 0 and ax = 0.5, an even mix of texels 0 and 1.
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float ax = fx - x0, ay = fy - y0;
    const Color c00 = Texel(image, sampler, x0, y0), c10 = Texel(image, sampler, x0 + 1, y0);
    const Color c01 = Texel(image, sampler, x0, y0 + 1), c11 = Texel(image, sampler, x0 + 1, y0 + 1);
    // The blend is horizontal then vertical, alpha included, and border texels take part, so under
    // ADDRESS_BORDER the edges fade towards the border colour.
    return (c00 * (1 - ax) + c10 * ax) * (1 - ay) + (c01 * (1 - ax) + c11 * ax) * ay;
}

Image DrawQuad(int targetWidth, int targetHeight, Rect rect, TexRect tex,
               const std::function<Color(float, float)>& shade, const Image* background)
{
    // The loops run over targetWidth x targetHeight, so a background must have at least that size;
    // its pixels outside the rectangle are kept as they are.
    Image image = background ? *background : Image(targetWidth, targetHeight);
    for (int py = 0; py < targetHeight; ++py) {
        for (int px = 0; px < targetWidth; ++px) {
            // A pixel is covered when its centre lies inside the rectangle (top-left rule).
            if (px < rect.x || px >= rect.x + rect.w || py < rect.y || py >= rect.y + rect.h) continue;
            // With rect x 0, w 32 and u from 0 to 1, pixel 0 gets u = 0.015625, which is the
            // centre of texel 0 in a 32-wide source and falls midway between texels 0 and 1 in a
            // 64-wide one.
            const float u = tex.umin + (px + 0.5f - rect.x) / rect.w * (tex.umax - tex.umin);
            const float v = tex.vmin + (py + 0.5f - rect.y) / rect.h * (tex.vmax - tex.vmin);
            image.at(px, py) = shade(u, v);
        }
    }
    return image;
}

float Curve::LogCurvature() const
{
    // A W that is not above 1 returns 0, including a NaN. The band limits are compared as
    // double(float) so that a W equal to 1.7f or 1.1f lands in the upper band.
    float W = std::max(M / U, 1.0f);
    if (!(W > 1.0f)) return 0.0f;
    int n;
    if (W >= 10.0) n = 5;
    else if (W >= double(1.7f)) n = 10;
    else if (W >= 1.5) n = 20;
    else if (W >= double(1.1f)) n = 100;
    else {
        // Below 1.1, k is interpolated linearly from 0 at W = 1. The nested curve has W = 1.1f,
        // which falls in the 100-round band, so the recursion stops there.
        Curve at11{1.1f, 1.0f};
        return (W - 1.0f) * at11.LogCurvature();
    }
    // Starting from 1, each round of k = log(W k + 1) nears the positive root of e^k - 1 = W k.
    // For M 64, U 1 the rounds give 4.17, 5.59, 5.88, 5.93, 5.94.
    float k = 1.0f;
    for (int i = 0; i < n; ++i) k = std::log(W * k + 1.0f);
    return k;
}

namespace {

float ReinhardInverse(float y, const Curve& c)
{
    // ReinhardInverse solves the forward curve's quadratic l^2 / W^2 + l (1 - y) - y = 0 for l = L
    // / U, since t = (1 - y)^2 + 4 y / W^2. At y = 1 it returns W U = M.
    const float W = c.M / c.U;
    const float t = (4.0f / (W * W) + y - 2.0f) * y + 1.0f;
    return (std::sqrt(t) + y - 1.0f) * c.M * c.M / (2.0f * c.U);
}
float ReinhardForward(float L, const Curve& c)
{
    const float W = c.M / c.U;
    const float l = std::max(L, 0.0f) / c.U;
    return l * (1.0f + l / (W * W)) / (1.0f + l);
}
float LogInverse(float y, const Curve& c)
{
    const float k = c.LogCurvature();
    // The LOG curve maps 0 to 0 and y = 1 to M, and it uses M alone, not U.
    return (std::exp(k * y) - 1.0f) * c.M / (std::exp(k) - 1.0f);
}
float LogForward(float L, const Curve& c)
{
    const float k = c.LogCurvature();
    return std::log(1.0f + std::max(L, 0.0f) * (std::exp(k) - 1.0f) / c.M) / k;
}

} // namespace

Color Decode(Encoding e, const Color& c, const Curve& curve)
{
    switch (e) {
    case ENC_REINHARDRGB:
        return Color(ReinhardInverse(c.r, curve), ReinhardInverse(c.g, curve), ReinhardInverse(c.b, curve), c.a);
    case ENC_LOGRGB:
        return Color(LogInverse(c.r, curve), LogInverse(c.g, curve), LogInverse(c.b, curve), c.a);
    // The LUM encodings keep chromaticity summing to 1 in rgb and the curve of the mean in alpha,
    // so 3 times the mean restores the sum. Encoding (2, 1, 1) stores (0.5, 0.25, 0.25) with
    // curve(4 / 3), which decodes back to (2, 1, 1).
    case ENC_REINHARDRGBLUM: {
        const float L3 = 3.0f * ReinhardInverse(c.a, curve);
        return Color(c.r * L3, c.g * L3, c.b * L3, 1.0f);
    }
    case ENC_LOGRGBLUM: {
        const float L3 = 3.0f * LogInverse(c.a, curve);
        return Color(c.r * L3, c.g * L3, c.b * L3, 1.0f);
    }
    case ENC_RGBALUM: {
        const float W = curve.M / curve.U;
        // Alpha carries the multiplier m in [1, W] as (m - 1) / (W - 1), and rgb is rescaled by m
        // U.
        const float m = (c.a * (W - 1.0f) + 1.0f) * curve.U;
        return Color(c.r * m, c.g * m, c.b * m, 1.0f);
    }
    case ENC_RGB:
    default:
        return c;
    }
}

Color Encode(Encoding e, const Color& in, const Curve& curve)
{
    if (e == ENC_RGB) return in;
    // Negative channels are clamped to 0 before any curve, and alpha passes through unchanged.
    const Color c(std::max(in.r, 0.0f), std::max(in.g, 0.0f), std::max(in.b, 0.0f), in.a);
    const float sum = c.r + c.g + c.b;
    // The 1e-6 floor turns black into chromaticity (0, 0, 0) rather than a division by zero.
    const float inv = 1.0f / std::max(sum, 1e-6f);
    switch (e) {
    case ENC_REINHARDRGB:
        return Color(ReinhardForward(c.r, curve), ReinhardForward(c.g, curve), ReinhardForward(c.b, curve), c.a);
    case ENC_LOGRGB:
        return Color(LogForward(c.r, curve), LogForward(c.g, curve), LogForward(c.b, curve), c.a);
    case ENC_REINHARDRGBLUM:
        return Color(c.r * inv, c.g * inv, c.b * inv, ReinhardForward(sum / 3.0f, curve));
    case ENC_LOGRGBLUM:
        return Color(c.r * inv, c.g * inv, c.b * inv, LogForward(sum / 3.0f, curve));
    case ENC_RGBALUM:
    default: {
        const float W = curve.M / curve.U;
        // m is the largest channel in units of U, clamped to [1, W]. With U 1, M 64 and colour (8,
        // 2, 0), m = 8, rgb becomes (1, 0.25, 0) and alpha 7 / 63. Colours above M keep channels
        // over 1.
        const float m = std::min(std::max(std::max(c.r, std::max(c.g, c.b)) / curve.U, 1.0f), W);
        const float s = 1.0f / (curve.U * m);
        return Color(c.r * s, c.g * s, c.b * s, (m - 1.0f) / (W - 1.0f));
    }
    }
}

void FormatEncodings(int format, Encoding* decode, Encoding* encode)
{
    // 1-15: triples per encoding (decode, fast decode, encode); 16-20: decode and encode of one encoding.
    *decode = ENC_RGB;
    *encode = ENC_RGB;
    // Format 7 gives e = 1 + 6 / 3 = 3 on the decode side; format 9 gives the same e with
    // remainder 2, so it goes on the encode side. Formats outside 1 to 20 leave RGB on both sides.
    if (format >= 1 && format <= 15) {
        const Encoding e = Encoding(1 + (format - 1) / 3);
        if ((format - 1) % 3 == 2) *encode = e;
        else *decode = e;
    } else if (format >= 16 && format <= 20) {
        *decode = *encode = Encoding(format - 15);
    }
}

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    // Subnormals are mantissa x 2^-24. Normals put back the implicit bit and scale by 2^(exponent
    // - 25), so 0x3C00 gives 1024 x 2^-10 = 1.
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const float a = std::fabs(f);
    // 65520 lies midway between the largest half, 65504, and the next step, so it and anything
    // above go to infinity. NaN fails the comparison too and becomes a quiet NaN.
    if (!(a < 65520.0f)) return uint16_t(sign | (a != a ? 0x7E00 : 0x7C00));
    // Below 2^-14 the value is a subnormal count of 2^-24 steps. A count that rounds up to 1024 is
    // already the encoding of the smallest normal.
    if (a < std::ldexp(1.0f, -14)) return uint16_t(sign | uint32_t(std::nearbyint(a * std::ldexp(1.0f, 24))));
    int e;
    const float m = std::frexp(a, &e);                     // a = m 2^e, m in [0.5, 1)
    uint32_t mant = uint32_t(std::nearbyint(m * 2048.0f)); // 11 bits with the leading one
    // When rounding reaches 2048, the mantissa carries into the next exponent.
    if (mant == 2048) {
        mant = 1024;
        ++e;
    }
    // The biased exponent is e + 14 because a = m 2^e with m in [0.5, 1) means 1.f x 2^(e - 1)
    // with bias 15: 1.0 gives m 0.5, e 1, and 0x3C00.
    return uint16_t(sign | (uint32_t(e + 14) << 10) | (mant & 0x3FF));
}

float HalfTowardZero(float f)
{
    uint16_t h = FloatToHalf(f);
    // The nearest half may lie beyond the value: one step back towards zero.
    if (std::fabs(HalfToFloat(h)) > std::fabs(f) && (h & 0x7FFF) != 0) --h;
    return HalfToFloat(h);
}

void Quantize(Image& image, Target target, bool halfTowardZero)
{
    // All four channels are quantised, alpha included, and TARGET_FLOAT32 leaves the image
    // untouched.
    for (Color& c : image.pixels) {
        for (int i = 0; i < 4; ++i) {
            if (target == TARGET_UNORM8) c[i] = std::nearbyint(std::min(std::max(c[i], 0.0f), 1.0f) * 255.0f) / 255.0f;
            else if (target == TARGET_UNORM16)
                c[i] = std::nearbyint(std::min(std::max(c[i], 0.0f), 1.0f) * 65535.0f) / 65535.0f;
            else if (target == TARGET_FLOAT16)
                c[i] = halfTowardZero ? HalfTowardZero(c[i]) : HalfToFloat(FloatToHalf(c[i]));
        }
    }
}

bool Compare(const Image& actual, const Image& expected, Target target, std::string* report, int channels)
{
    if (actual.width != expected.width || actual.height != expected.height) {
        if (report) *report = "sizes differ";
        return false;
    }
    double worst = 0.0;
    int wx = -1, wy = -1;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            for (int i = 0; i < channels; ++i) {
                const float a = actual.at(x, y)[i], e = expected.at(x, y)[i];
                double excess;
                // For 8-bit targets, excess is the difference in LSBs minus just over 1, so one
                // LSB passes. Other targets allow 1e-3 relative, with an absolute floor of 1e-3
                // when |e| is below 1.
                if (target == TARGET_UNORM8) excess = std::fabs(a - e) * 255.0 - 1.0001;
                else excess = std::fabs(a - e) - 1e-3 * std::max(1.0, double(std::fabs(e)));
                // Because worst starts at 0, only channels over the tolerance are recorded, a
                // later channel must exceed the earlier excess strictly, and a NaN drawn value
                // always wins with 1e30.
                if (!(excess <= worst) || a != a) {
                    worst = a != a ? 1e30 : excess;
                    wx = x;
                    wy = y;
                }
            }
        }
    }
    // wx stays -1 only when no channel in the first `channels` went over.
    if (wx < 0) return true;
    if (report) {
        const Color& a = actual.at(wx, wy);
        const Color& e = expected.at(wx, wy);
        char text[256];
        std::snprintf(text, sizeof(text), "worst pixel (%d, %d): drawn (%g, %g, %g, %g), expected (%g, %g, %g, %g)", wx,
                      wy, a.r, a.g, a.b, a.a, e.r, e.g, e.b, e.a);
        *report = text;
    }
    return false;
}

} // namespace PfxRef

namespace PfxRef {

float ReinhardCurve(float L, const Curve& c)
{
    return ReinhardForward(L, c);
}

float LogCurve(float L, const Curve& c)
{
    return LogForward(L, c);
}

// Maps a pre-mapped operator id to the id of its post curve in ToneCurve: 5 gives 4, 11 and 13
// give 10, and 12 gives 1. Any other id is returned unchanged.
int PostOperator(int op)
{
    switch (op) {
    case 3:
        return 2;
    case 5:
        return 4;
    case 7:
        return 6;
    case 9:
        return 8;
    case 11:
    case 13:
        return 10;
    case 12:
        return 1;
    case 15:
        return 14;
    default:
        return op;
    }
}

Color ToneCurve(int post, const Color& c, const Curve& curve)
{
    auto saturate = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
    switch (post) {
    case 0:
        return c;
    case 1:
    case 14:
        return Color(saturate(c.r), saturate(c.g), saturate(c.b), c.a);
    case 2:
        return Color(ReinhardForward(c.r, curve), ReinhardForward(c.g, curve), ReinhardForward(c.b, curve), c.a);
    case 6:
        return Color(LogForward(c.r, curve), LogForward(c.g, curve), LogForward(c.b, curve), c.a);
    case 4:
    case 8: {
        // The curve of the mean, the colour scaled by curve(mean) / mean.
        const Color p(std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f), c.a);
        const float sum = p.r + p.g + p.b;
        const float mean = sum / 3.0f;
        const float y = post == 4 ? ReinhardForward(mean, curve) : LogForward(mean, curve);
        // s = y / mean, so the colour keeps its ratios. Black gets 0 rather than a division by
        // zero, since both curves give 0 at 0.
        const float s = 3.0f * y / std::max(sum, 1e-6f);
        return Color(p.r * s, p.g * s, p.b * s, c.a);
    }
    case 10:
    default: {
        // Any id without its own case lands here: 1 - e^-L, so L = 1 gives 0.632.
        auto sens = [](float L) { return 1.0f - std::exp(-std::max(L, 0.0f)); };
        return Color(sens(c.r), sens(c.g), sens(c.b), c.a);
    }
    }
}

namespace {

// (r, g, b, 1) times a row-major matrix.
Color TimesMatrix(const Color& c, const float* m)
{
    Color out = c;
    // Output column j takes the row vector (r, g, b, 1): row 3 adds a translation, and alpha is
    // kept.
    for (int j = 0; j < 3; ++j) out[j] = c.r * m[0 * 4 + j] + c.g * m[1 * 4 + j] + c.b * m[2 * 4 + j] + m[3 * 4 + j];
    return out;
}

} // namespace

Color ToneMapPixel(const ToneMap& t, const Color& sceneTexel, const Color& glareTexel, float du, float dv, float dither)
{
    // Alpha is weighted from the stored texel before any decode, and it overwrites the result
    // alpha at the very end.
    const float alpha = sceneTexel.r * t.alphaWeights.r + sceneTexel.g * t.alphaWeights.g +
        sceneTexel.b * t.alphaWeights.b + sceneTexel.a * t.alphaWeights.a;
    // Undo the pre-map: the decode of the encoding the scene was stored in.
    Color c = sceneTexel;
    switch (t.op) {
    case 3:
    case 12:
    case 13:
        c = Decode(ENC_REINHARDRGB, c, t.curve);
        break;
    case 5:
        c = Decode(ENC_REINHARDRGBLUM, c, t.curve);
        break;
    case 7:
        c = Decode(ENC_LOGRGB, c, t.curve);
        break;
    case 9:
        c = Decode(ENC_LOGRGBLUM, c, t.curve);
        break;
    case 15:
        c = Decode(ENC_RGBALUM, c, t.curve);
        break;
    default:
        break;
    }
    // Exposure, then the colour matrix before the tone map when there is one; the glare takes its scale and the
    // same matrix.
    c = c * Color(t.exposure, t.exposure, t.exposure, 1.0f);
    Color g = glareTexel * Color(t.glareScale, t.glareScale, t.glareScale, 1.0f);
    if (t.preMatrix) {
        c = TimesMatrix(c, t.preMatrix);
        g = TimesMatrix(g, t.preMatrix);
    }
    c = ToneCurve(PostOperator(t.op), c, t.curve);
    for (int i = 0; i < 3; ++i) {
        const float gi = std::min(std::max(g[i], 0.0f), 1.0f);
        // Glare is clamped to [0, 1] and screened over the colour: g 0.5 over c 0.4 gives 0.7.
        c[i] = gi + (1.0f - gi) * c[i];
    }
    if (t.matrix) c = TimesMatrix(c, t.matrix);
    const float f = VignetteFactor(t.vignette, t.vignetteSim, t.simPower, t.simStart, t.simRange, t.simTangent, du, dv);
    for (int i = 0; i < 3; ++i) c[i] *= f;
    if (t.gamma != 1.0f)
        for (int i = 0; i < 3; ++i) c[i] = std::pow(std::max(c[i], std::ldexp(1.0f, -22)), 1.0f / t.gamma);
    if (t.ditherAmount != 0.0f)
        for (int i = 0; i < 3; ++i) c[i] += dither * t.ditherAmount - 0.5f * t.ditherAmount;
    c.a = alpha;
    return c;
}

float VignetteFactor(bool vignette, bool sim, float simPower, float simStart, float simRange, float simTangent,
                     float du, float dv)
{
    const float r2 = du * du + dv * dv;
    // The simulated vignette takes precedence over the plain one when both flags are set.
    if (sim) {
        // Natural falloff cos^power of the ray's angle, then the mechanical falloff from start to start + range.
        const float tanTheta2 = r2 * simTangent * simTangent;
        // (1 + tan^2)^(-p / 2) equals cos^p of the angle: with power 4 and tan^2 = 1 it gives
        // 0.25.
        const float natural = std::pow(1.0f + tanTheta2, -0.5f * simPower);
        float mechanical = 1.0f;
        if (simRange > 0.0f) {
            const float r = std::sqrt(std::max(r2, std::ldexp(1.0f, -22)));
            // The ramp is 1 at r = start - range, 0.5 at r = start and 0 at r = start + range.
            const float ramp = std::min(std::max(0.5f - 0.5f * (r - simStart) / simRange, 0.0f), 1.0f);
            // norm is the ramp's value at the centre, so mechanical falloff is 1 there. When start
            // is at least range, the ramp already clamps to 1 at the centre.
            const float norm = simStart < simRange ? 0.5f + 0.5f * simStart / simRange : 1.0f;
            mechanical = ramp / norm;
        }
        return natural * mechanical;
    }
    if (vignette) {
        // The plain vignette is (1 - r^2)^4 inside the unit radius and 0 beyond it: r^2 = 0.5
        // gives 0.0625.
        const float a = 1.0f - std::min(r2, 1.0f);
        return a * a * a * a;
    }
    return 1.0f;
}

Color BrightPassPixel(const BrightPass& b, const Color& texel, float du, float dv)
{
    // Kind 1 subtracts the threshold per channel. Any kind other than 0 or 1 scales the whole
    // colour by the luminance excess instead.
    const int kind = b.kind == 0 ? 1 : b.kind;
    const float t = b.kind == 0 ? 0.0f : b.threshold;
    Color c = texel * Color(b.sourceScale, b.sourceScale, b.sourceScale, 1.0f);
    Color out;
    if (kind == 1) {
        for (int i = 0; i < 3; ++i) out[i] = (c[i] - t) * b.outputScale;
    } else {
        const float L = (c.r + c.g + c.b) / 3.0f;
        float excess = L - t;
        if (kind == 3) {
            // The HDR luminance whose REINHARD display value (M = W, U = 1) is the excess: the root of
            // L^2 / W^2 + L (1 - y) - y = 0.
            const float W2 = b.remapWhite * b.remapWhite;
            const float y = excess;
            // At y = 1 the root is remapWhite, so a full excess maps to the white point.
            excess = (-(1.0f - y) + std::sqrt((1.0f - y) * (1.0f - y) + 4.0f * y / W2)) * W2 * 0.5f;
        }
        // The 2.4e-7 term keeps a black texel from dividing by zero.
        for (int i = 0; i < 3; ++i) out[i] = c[i] * excess / (L + 2.4e-7f) * b.outputScale;
    }
    const float f = VignetteFactor(b.vignette, b.vignetteSim, b.simPower, b.simStart, b.simRange, b.simTangent, du, dv);
    // Output is clamped to [0, 64000] before the vignette, and alpha is always 0.
    for (int i = 0; i < 3; ++i) out[i] = std::min(std::max(out[i], 0.0f), 64000.0f) * f;
    out.a = 0.0f;
    return out;
}

} // namespace PfxRef
