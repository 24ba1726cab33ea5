#include "PfxCpuGlareChainReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

namespace {

// The glare shapes' rows: glare, bloom, ghost and star luminance, star chromatic, afterimage duration and
// luminance (index = EPFX_GLARESHAPE).
struct ShapeRow {
    float glare, bloom, ghost, star, chromatic, duration, afterimage;
};
const ShapeRow kShapes[14] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f},    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.5f},    {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f},
    {1.2f, 1.2f, 1.0f, 1.0f, 0.99f, 2.0f, 1.0f},   {1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 6.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 1.0f, -0.99f, 1.0f, 1.0f},  {1.0f, 1.5f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 1.0f, -0.99f, 1.0f, 1.0f},  {1.0f, 1.5f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 1.0f, -0.99f, 1.0f, 1.0f},  {1.0f, 1.5f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f},    {1.0f, 1.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f},
};

// The glare quality presets: buffer scale and level count.
const float kQualityScale[8] = {0.125f, 0.15f, 0.2f, 0.25f, 0.375f, 0.5f, 0.75f, 1.0f};
const int kQualityLevels[8] = {2, 3, 3, 4, 6, 7, 8, 9};

// The samplers of the passes: bilinear or point, border addressing reading black or clamped edges.
Color Bilinear(const Image& image, bool clamp, float u, float v)
{
    return Sample(image, Sampler{FILTER_LINEAR, clamp ? ADDRESS_CLAMP : ADDRESS_BORDER, Color()}, u, v);
}

Color Point(const Image& image, bool clamp, float u, float v)
{
    return Sample(image, Sampler{FILTER_POINT, clamp ? ADDRESS_CLAMP : ADDRESS_BORDER, Color()}, u, v);
}

// A float16 render target keeps a written value rounded toward zero.
float TruncatedHalf(float f)
{
    const uint16_t h = FloatToHalf(f);
    const float back = HalfToFloat(h);
    if (std::fabs(back) > std::fabs(f) && (h & 0x7FFF) != 0) return HalfToFloat(uint16_t(h - 1));
    return back;
}

void Store(Image& image, Target storage)
{
    if (storage != TARGET_FLOAT16) {
        Quantize(image, storage);
        return;
    }
    for (Color& c : image.pixels)
        for (int i = 0; i < 4; ++i) c[i] = TruncatedHalf(c[i]);
}

// A full-target quad over the whole source: pixel (x, y) reads at its centre's texture coordinate.
template <typename Shade> Image Quad(int w, int h, Shade shade)
{
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.at(x, y) = shade((x + 0.5f) / w, (y + 0.5f) / h, x, y);
    return out;
}

// Taps per axis of a reduction from S to D texels with bilinear taps (each averaging two texels): offsets in
// texels from the destination pixel's centre.
std::vector<float> ReductionTaps(int S, int D)
{
    const float s = float(S), d = float(D);
    int n = int(std::ceil(s / 2.0f / d));
    if (n >= 2 && d >= 8.0f) {
        const float k = 2.0f * float(n - 1);
        if (s > k * d && s - k <= k * d) --n;
    }
    n = std::min(std::max(n, 1), 5);
    std::vector<float> taps;
    for (int i = 0; i < n; ++i) taps.push_back(float(2 * i - (n - 1)));
    return taps;
}

// The resample pass: the source reduced (or enlarged) to w x h, each pixel the mean of its bilinear taps times
// `modulate`; a positive `offset` puts 2 x 2 taps at +-offset source texels; a same-size copy reads one texel.
Image Resample(const Image& src, int w, int h, float modulate, float offset, Target storage)
{
    Image out;
    if (offset <= 0.0f && src.width == w && src.height == h) {
        out = Quad(w, h, [&](float u, float v, int, int) { return Point(src, false, u, v) * modulate; });
    } else {
        std::vector<float> tu, tv;
        if (offset > 0.0f) {
            tu = {-offset, offset};
            tv = {-offset, offset};
        } else {
            tu = ReductionTaps(src.width, w);
            tv = ReductionTaps(src.height, h);
        }
        const float weight = modulate / float(tu.size() * tv.size());
        out = Quad(w, h, [&](float u, float v, int, int) {
            Color sum;
            for (float dv : tv)
                for (float du : tu) sum = sum + Bilinear(src, false, u + du / src.width, v + dv / src.height);
            return sum * weight;
        });
    }
    Store(out, storage);
    return out;
}

// The bright pass into a w x h target: bilinear over a source of another size, the texel itself at the same
// size; the vignette coordinates run over `rect` (left, top, right, bottom).
Image BrightPassImage(const Image& src, int w, int h, const BrightPass& b, const float* rect, Target storage)
{
    const bool point = src.width == w && src.height == h;
    Image out = Quad(w, h, [&](float u, float v, int, int) {
        const Color texel = point ? Point(src, false, u, v) : Bilinear(src, false, u, v);
        const float du = rect[0] + u * (rect[2] - rect[0]);
        const float dv = rect[1] + v * (rect[3] - rect[1]);
        return BrightPassPixel(b, texel, du, dv);
    });
    Store(out, storage);
    return out;
}

// The weighted Gaussian blur of radius r (texels), both passes: the 31-tap table of bilinear taps (the centre,
// then texel pairs (1, 2), (3, 4), ... merged into one tap each side), normalised to sum 1, cut to the taps the
// density threshold asks for and normalised again; every pass weighs by sqrt(scale).
struct BlurTap {
    float offset, weight;
};
std::vector<BlurTap> BlurTaps(float r, float threshold)
{
    r = std::max(r, 1e-8f);
    const float k = 1.0f / (r * 2.0f * r);
    const auto w = [&](float x) { return std::exp(-(x * x * k)); };
    // The number of taps: the first distance from 2 whose density weight falls below the threshold.
    const float density = 1.0f / (std::sqrt(6.2831855f) * r);
    int n = 31;
    for (int d = 2; d < 31; ++d)
        if (w(float(d)) * density < threshold) {
            n = d;
            break;
        }
    const int count = std::min((n / 2) * 2 + 1, 31);
    std::vector<BlurTap> taps = {{0.0f, w(0.0f) / 2.0f}};
    for (int p = 0; p < 15; ++p) {
        const float x0 = float(2 * p + 1), x1 = float(2 * p + 2);
        const float w0 = w(x0), w1 = w(x1);
        const float t = w0 + w1 > 0.0f ? w0 / (w0 + w1) : 0.0f;
        const float at = x1 + (x0 - x1) * t;
        taps.push_back({at, (w0 + w1) / 2.0f});
        taps.push_back({-at, (w0 + w1) / 2.0f});
    }
    taps.resize(size_t(count));
    float sum = 0.0f;
    for (const BlurTap& tap : taps) sum += tap.weight;
    for (BlurTap& tap : taps) tap.weight /= sum;
    return taps;
}

Image Blur(const Image& src, float r, float scale, float threshold, Target storage)
{
    const std::vector<BlurTap> taps = BlurTaps(r, threshold);
    const float s = std::sqrt(scale);
    const int w = src.width, h = src.height;
    Image work = Quad(w, h, [&](float u, float v, int, int) {
        Color sum;
        for (const BlurTap& t : taps) sum = sum + Bilinear(src, false, u + t.offset / w, v) * (t.weight * s);
        return sum;
    });
    Store(work, storage);
    Image out = Quad(w, h, [&](float u, float v, int, int) {
        Color sum;
        for (const BlurTap& t : taps) sum = sum + Bilinear(work, false, u, v + t.offset / h) * (t.weight * s);
        return sum;
    });
    Store(out, storage);
    return out;
}

// The weighted sum of the level images into a w x h target (a source of the target's size read texel by
// texel, any other bilinearly with clamped edges), with the luminance gamma when `gamma` is not 1.
Image WeightedSum(const std::vector<const Image*>& sources, const std::vector<Color>& weights, float gamma, int w,
                  int h, Target storage)
{
    Image out = Quad(w, h, [&](float u, float v, int, int) {
        Color c;
        for (size_t i = 0; i < sources.size(); ++i) {
            const Image& s = *sources[i];
            const Color texel = s.width == w && s.height == h ? Point(s, true, u, v) : Bilinear(s, true, u, v);
            c = c + texel * weights[i];
        }
        if (gamma != 1.0f && gamma > 0.0f) {
            const float L = (c.r + c.g + c.b) / 3.0f;
            const float f = std::pow(std::min(std::max(L, 0.0f), 65000.0f), 1.0f / gamma) / (L + 2.3841858e-07f);
            c = Color(c.r * f, c.g * f, c.b * f, c.a);
        }
        return c;
    });
    Store(out, storage);
    return out;
}

} // namespace

GlareShapeValues GlareShape(int shape)
{
    GlareShapeValues v;
    if (shape < 0 || shape >= 14) return v;
    const ShapeRow& row = kShapes[shape];
    v.glareLuminance = row.glare;
    v.bloomLuminance = row.bloom;
    const float c = row.chromatic;
    v.bloomChromatic = std::fabs(c) * 0.8f;
    if (std::fabs(c) < 1.0f && c > -1.0f && c < 0.0f) v.bloomChromatic = 0.4f;
    v.bloomChromaticLevel = 4;
    v.ghostLuminance = row.ghost;
    v.starLuminance = row.star;
    v.afterimageDuration = row.duration;
    v.afterimageLuminance = row.afterimage;
    return v;
}

GlareChainSettings GlareChainSettingsFor(const GlareAppSettings& app)
{
    GlareChainSettings s;
    s.sceneWidth = app.sceneWidth;
    s.sceneHeight = app.sceneHeight;

    // The glare buffers: a fraction of the base width (the preset's or the record's), the height by the
    // aspect ratio.
    const int quality = std::min(std::max(app.glareQuality, 0), 7);
    const float aspect = app.aspectRatio > 0.0f ? app.aspectRatio : float(app.sceneWidth) / float(app.sceneHeight);
    const unsigned base = app.glareBaseWidth ? app.glareBaseWidth : unsigned(app.sceneWidth);
    const float scale = app.glareBufferScale > 0.0f ? app.glareBufferScale : kQualityScale[quality];
    unsigned width = app.glareBufferWidth;
    if (!width) width = std::min(unsigned(float(base) * scale + 0.99f), base);
    const unsigned height = unsigned(float(width) / aspect + 0.4999989867210388f);
    s.width = int(width);
    s.height = int(height);

    // Levels: the preset's, at most as many as halvings of the width allow; the first two at full size.
    int levels = app.glareLevels ? int(app.glareLevels) : kQualityLevels[quality];
    if (levels <= 0) levels = 8;
    s.fullSizeLevels = 2;
    levels = std::min(levels, int(std::log2(float(width))) - 1 + s.fullSizeLevels - 1);

    // The reduction steps of the scene, each halving it, until the next would be within twice the glare.
    const float r = std::max(float(width + 1) / float(app.sceneWidth), float(height + 1) / float(app.sceneHeight));
    const int steps = std::max(int(std::ceil(std::log(r) / std::log(0.5f))) - 1, 0);
    unsigned rw = unsigned(app.sceneWidth), rh = unsigned(app.sceneHeight);
    for (int i = 0; i < steps; ++i) {
        rw = unsigned(float(rw) / 2.0f + 0.99f);
        rh = unsigned(float(rh) / 2.0f + 0.99f);
        s.resizeWidths.push_back(int(rw));
        s.resizeHeights.push_back(int(rh));
    }

    // The enlarged result: up to twice the glare's width, capped (half the scene's width by default).
    const unsigned cap = app.glareUpsampleMaxWidth ? app.glareUpsampleMaxWidth : unsigned(app.sceneWidth) / 2;
    s.upsampleBlend = std::min(std::max(app.glareUpsampleWeight, 0.0f), 1.0f);
    if (width >= cap) s.upsampleBlend = 0.0f;
    if (s.upsampleBlend > 0.0f) {
        s.upsampleWidth = int(std::min(2 * width, cap));
        s.upsampleHeight = int(float(s.upsampleWidth) / (float(width) / float(height)));
    }

    // The frame values.
    s.shapeValues = GlareShape(app.shape);
    s.starTextures = app.glareStarMaxStreaks > 0;
    s.ghostTextures = app.glareGhost;
    s.afterimageTextures = app.glareAfterimage;
    s.enabled = app.luminanceScale > 0.0f && app.shape > 0 && app.shape < 14;
    s.luminance = app.tonemapExposure / app.sceneLuminanceScale;
    s.intensity = app.luminanceScale / 1.0f; // the mapping pair's B is 1 without a remap
    if (s.intensity < 0.0f) s.intensity = 1.0f;
    s.threshold = app.threshold;
    s.remapFactor = std::max(app.remapFactor, 0.001f);
    int kind = app.brightPass == 1 ? 3 : 1;
    if (kind == 3 && s.remapFactor == 1.0f) kind = 2;
    if ((kind == 1 || kind == 2) && s.threshold == 0.0f) kind = 0;
    s.brightPassKind = kind;

    // M of float glare buffers: the given one, or 64 (times the remap factor of a remapping bright pass)
    // less the threshold; times the mapping factor.
    float M = app.maxMappingLuminance;
    if (M <= 0.0f) {
        const float remap = app.brightPass == 1 && s.remapFactor > 1.0f ? s.remapFactor : 1.0f;
        M = 64.0f * remap - s.threshold;
        if (M <= 0.0f) M = 64.0f;
    }
    const float factor = app.mappingFactor > 0.0f ? app.mappingFactor : 1.0f;
    s.maxMappingLuminance = M * factor;

    s.bloomLevelScale = app.bloomLevelScale;
    s.bloomScale = app.bloomScale;

    // The bloom levels: full size first, then each half the previous; the blur radius grows with the level.
    const float baseWeight = std::pow(2.0f, -float(s.fullSizeLevels - 1)) * 2.2f * s.bloomGain;
    for (int i = 0; i < levels; ++i) {
        GlareLevel L;
        const int k = i - s.fullSizeLevels + 1;
        const float ls = k > 0 ? std::pow(2.0f, -float(k)) : 1.0f;
        L.reduced = k > 0;
        L.width = std::max(int(float(width) * ls + 0.99f), 3);
        L.height = std::max(int(float(height) * ls + 0.99f), 3);
        L.enlarged = L.reduced && (i == levels - 1 || unsigned(L.width) <= unsigned(app.sceneWidth) / 16);
        L.radius = baseWeight * std::pow(2.0f, float(i)) * ls;
        s.levels.push_back(L);
    }

    // The vignette coordinates of the bright pass.
    s.vignette = app.vignetteIntensity != 0.0f;
    if (s.vignette) {
        const float tan225 = std::tan(22.5f * 3.1415927f / 180.0f);
        const float tanHalf = app.tanHalfFov > 0.0f ? app.tanHalfFov : tan225;
        const float p0 = app.vignetteIntensity < 0.0f ? 1.0f : app.vignetteIntensity;
        const float v = p0 * ((1.0f - app.vignetteFovDependence) * tan225 + app.vignetteFovDependence * tanHalf);
        const float a = float(width) / float(height);
        s.vignetteRect[0] = -v * a;
        s.vignetteRect[1] = -v;
        s.vignetteRect[2] = v * a;
        s.vignetteRect[3] = v;
    }
    s.toneMapGlareScale = s.enabled && s.intensity > 0.0f ? 1.0f : 0.0f;
    return s;
}

bool Supported(const GlareChainSettings& s)
{
    const GlareShapeValues& v = s.shapeValues;
    const bool parts = v.glareLuminance > 0.0f && s.intensity > 0.0f;
    const bool star = s.starTextures && parts && v.starLuminance > 0.0f;
    const bool ghost = s.ghostTextures && parts && v.ghostLuminance > 0.0f;
    const bool afterimage =
        s.afterimageTextures && parts && v.afterimageDuration > 0.0f && v.afterimageLuminance > 0.0f;
    return !star && !ghost && !afterimage;
}

Image GlareChain(const Image& scene, const GlareChainSettings& s, GlareChainStages* stages)
{
    if (!s.enabled || !Supported(s)) return Image();
    GlareChainStages local;
    GlareChainStages& st = stages ? *stages : local;
    st = GlareChainStages();
    const Target storage = s.storage;
    const float M = s.maxMappingLuminance;

    // The scene reduced in steps.
    const Image* current = &scene;
    for (size_t i = 0; i < s.resizeWidths.size(); ++i) {
        st.reduced.push_back(Resample(*current, s.resizeWidths[i], s.resizeHeights[i], 1.0f, 0.0f, storage));
        current = &st.reduced.back();
    }
    const Image& S = *current;

    // The bright pass.
    BrightPass b;
    b.kind = s.brightPassKind;
    b.threshold = s.threshold;
    b.remapWhite = s.remapFactor;
    b.outputScale = 1.0f / M;
    b.vignette = s.vignette;
    const float noRect[4] = {0, 0, 0, 0};
    const float* rect = s.vignette ? s.vignetteRect : noRect;
    const bool large = S.width > 2 * s.width + 1 || S.height > 2 * s.height + 1;
    if (s.brightPassKind == 0 && !s.vignette) {
        st.source = Resample(S, s.width, s.height, s.luminance / M, 0.0f, storage);
    } else if (large && s.resizeWidths.empty()) {
        const Image reduced = Resample(S, s.width, s.height, s.luminance / (M + s.threshold), 0.0f, storage);
        b.sourceScale = M + s.threshold;
        st.source = BrightPassImage(reduced, s.width, s.height, b, rect, storage);
    } else {
        b.sourceScale = s.luminance;
        st.source = BrightPassImage(S, s.width, s.height, b, rect, storage);
    }

    // The bloom levels.
    const int n = int(s.levels.size());
    const int F = std::min(s.fullSizeLevels, n);
    const float glareIntensity = 0.035f * M * s.shapeValues.glareLuminance * s.intensity;
    const float sb = s.bloomScale, g = 1.0f; // the level gain of float buffers
    float B = s.shapeValues.bloomLuminance * glareIntensity;
    float base = 1.0f;
    if (sb != 1.0f) {
        const float N = float(std::max(n - 2, 1));
        B *= N / (std::pow(sb, N / 2.0f) + N - std::sqrt(sb));
        const float e = -std::log2(2.2f * s.bloomGain / float(s.height)) - 4.0f;
        base = 1.0f / std::pow(sb, e);
    }
    st.levels.resize(size_t(n));
    st.enlarged.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const GlareLevel& L = s.levels[size_t(i)];
        Image reducedInput;
        const Image* input = &st.source;
        if (i > 0 && i < F) input = &st.levels[size_t(i - 1)];
        if (i >= F) {
            reducedInput = Resample(st.levels[size_t(i - 1)], L.width, L.height, 1.0f, 0.0f, storage);
            input = &reducedInput;
        }
        st.levels[size_t(i)] = Blur(*input, L.radius, base, s.bloomFilterWeight, storage);
        if (i == 0) base *= sb * g;
        if (L.enlarged)
            st.enlarged[size_t(i)] =
                Resample(st.levels[size_t(i)], 2 * L.width, 2 * L.height, 1.0f, 0.375f, storage);
    }

    // The composition: level i weighs B / (s g)^i, the outer levels tinted blue, green, red in turn.
    int offset = int(std::trunc(std::log2(float(s.width) / float(scene.width)))) + 2;
    const int tintStart = std::min(s.shapeValues.bloomChromaticLevel + offset - 1, n - 3);
    const Color tints[3] = {Color(0, 0, 1, 1), Color(0, 1, 0, 1), Color(1, 0, 0, 1)};
    std::vector<const Image*> sources;
    std::vector<Color> weights;
    for (int i = 0; i < n; ++i) {
        sources.push_back(st.enlarged[size_t(i)].width ? &st.enlarged[size_t(i)] : &st.levels[size_t(i)]);
        const float w = B / (std::pow(sb, float(i)) * std::pow(g, float(i)));
        if (s.shapeValues.bloomChromatic > 0.0f && tintStart >= 0 && i >= tintStart) {
            const Color C = tints[(i - tintStart) % 3];
            const Color c = Color(1.0f) + (C - Color(1.0f)) * s.shapeValues.bloomChromatic;
            const float k = 3.0f / (c.r + c.g + c.b) * w;
            weights.push_back(Color(c.r * k, c.g * k, c.b * k, c.a * k));
        } else {
            weights.push_back(Color(w));
        }
    }
    st.result = WeightedSum(sources, weights, s.bloomLevelScale, s.width, s.height, storage);

    if (s.upsampleBlend <= 0.0f) return st.result;
    st.upsampled = Resample(st.result, s.upsampleWidth, s.upsampleHeight, 1.0f, s.upsampleBlend * 0.5f, storage);
    return st.upsampled;
}

Color SampleGlare(const Image& glare, int x, int y, int w, int h)
{
    if (!glare.width) return Color();
    return Bilinear(glare, true, (x + 0.5f) / w, (y + 0.5f) / h);
}

} // namespace PfxRef
