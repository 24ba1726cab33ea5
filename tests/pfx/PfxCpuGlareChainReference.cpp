#include "PfxCpuGlareChainReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

namespace {

// The glare shapes' rows (index = EPFX_GLARESHAPE): glare, bloom, ghost luminance, ghost distortion, star
// luminance, the star's row below, its angle in degrees, the star chromatic, afterimage duration and
// luminance.
struct ShapeRow {
    float glare, bloom, ghost, distortion, star;
    int starRow;
    float degrees, chromatic, duration, afterimage;
};
const ShapeRow kShapes[14] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.5f, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.5f, 0.5f},
    {1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 1, 0.0f, 0.5f, 1.0f, 1.0f},
    {1.2f, 1.2f, 1.0f, 0.07f, 1.0f, 1, 0.0f, 0.99f, 2.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 0.02f, 0.5f, 1, 0.0f, 0.5f, 6.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 2, 25.0f, -0.99f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 2, -25.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 3, 10.0f, -0.99f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 3, -10.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 4, 0.0f, -0.99f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.02f, 1.0f, 4, 45.0f, -1.0f, 1.0f, 1.0f},
    {1.0f, 1.5f, 1.0f, 0.0f, 0.5f, 5, 90.0f, 0.5f, 0.0f, 0.0f},
    {1.0f, 1.5f, 1.0f, 0.0f, 0.5f, 5, 0.0f, 0.5f, 0.0f, 0.0f},
};

// The stars: lines, sample spacing, decay length, decay length of odd lines (0: the same), turning with the
// camera.
struct StarRow {
    int lines;
    float spacing, length, lengthOdd;
    bool rotate;
};
const StarRow kStars[6] = {
    {0, 0.0f, 0.0f, 0.0f, false}, {4, 1.0f, 1.25f, 0.0f, true}, {4, 1.0f, 2.4f, 0.0f, false},
    {6, 1.0f, 2.4f, 0.0f, false}, {8, 1.0f, 2.4f, 1.3f, false}, {2, 1.0f, 4.0f, 0.0f, false},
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
void Store(Image& image, Target storage)
{
    Quantize(image, storage, true);
}

// A full-target quad over the whole source: pixel (x, y) reads at its centre's texture coordinate.
template <typename Shade>
Image Quad(int w, int h, Shade shade)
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

// The star: every line a streak drawn in passes of up to four samples along its direction, each pass four
// times the reach of the one before (so n passes reach 4^n samples), weights decaying by 0.5 per decay
// length and tinted by the pass's colours; the lines combined by their per-channel maximum.
void Star(const GlareChainSettings& s, float glareIntensity, GlareChainStages& st)
{
    const GlareShapeValues& v = s.shapeValues;
    const Target storage = s.storage;
    const int W = s.width, H = s.height;
    const int n = std::min(v.starLines, s.starMaxStreaks);

    // The source: the bright pass, softened with the first two levels.
    st.starSource = st.source;
    if (s.starSoftness > 0.0f) {
        const float t = s.starSoftness;
        if (st.levels.size() >= 2)
            st.starSource = WeightedSum({&st.source, &st.levels[0], &st.levels[1]},
                                        {Color(1.0f - t), Color(t * (1.0f - t)), Color(t * t)}, 1.0f, W, H, storage);
        else st.starSource = WeightedSum({&st.source, &st.levels[0]}, {Color(1.0f - t), Color(t)}, 1.0f, W, H, storage);
    }

    const float w0 = 0.25f * 0.75f;
    const float L = 0.04f * v.starLuminance * glareIntensity;
    const float w1 = std::pow(L, 0.2f);

    // Pass colours: row r of 8 blends the chromatic colours towards white by (r + 1) / 8, scaled by the
    // chromatic spread; sample j of a pass takes colour j of its row.
    const Color white(1.0f);
    const Color forward[4] = {white, Color(0, 0, 1, 1), Color(0, 1, 0, 1), Color(1, 0, 0, 1)};
    const Color reversed[4] = {white, Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)};
    const Color* colours = v.starChromatic < 0.0f ? reversed : forward;
    Color rows[8][4];
    for (int p = 0; p < 8; ++p) {
        const float r = float(p + 1) / 8.0f;
        rows[p][0] = white;
        for (int j = 1; j < 4; ++j) {
            const Color u = colours[j] + (white - colours[j]) * r;
            rows[p][j] = white + (u - white) * (std::fabs(v.starChromatic) * 1.5f);
        }
    }

    float a = v.starInclination;
    if (std::fabs(a) >= 2.0f * 3.1415927f) a = -3.1415927f / float(n);
    if (v.starRotateWithCamera) a -= s.cameraRoll;
    const float sizeScale = float(W) / 320.0f * std::pow(1.0f / (2.0f * s.tanHalfFov), s.focalExponent);
    const float decay = 0.5f;

    st.starLines.clear();
    std::vector<float> lineWeights;
    for (int d = 0; d < n; ++d) {
        const float spacing = v.starSpacing;
        const float length = (v.starLengthOdd == 0.0f || d % 2 == 0) ? v.starLength : v.starLengthOdd;
        const float angle = a - float(d) * 360.0f / float(v.starLines) * 3.1415927f / 180.0f;
        float vx = std::sin(angle) * spacing / float(W), vy = std::cos(angle) * spacing / float(H);
        const float vx0 = vx, vy0 = vy;
        float e = spacing / sizeScale / 6.0f / length;
        // A spectral star spreads its last pass over the four colours, 1.5 / e steps apart, and takes its
        // other passes at two thirds of the step.
        const bool spectral = v.starSpectral;
        const float spectralSpacing = 1.5f / e;
        if (spectral) e /= 1.5f;
        const float N = std::log(s.starMinWeight) / std::log(decay) / e;
        const float passes = std::log(N) / std::log(4.0f);
        const int P = std::max(spectral ? int(passes) + 1 : int(std::ceil(passes)), 1);
        int last = spectral ? 4 : int(std::ceil(4.0f * N / std::pow(4.0f, float(P))));
        if (last == 0) last = 4;
        last = std::min(std::max(last, 1), 4);
        float wd = 1.0f;
        Image current = st.starSource;
        for (int p = 0; p < P; ++p) {
            // The pass weight: w0 for the first, w1 after; the line's weight loses a w1 with every pass.
            const float wp = p == 0 ? w0 : w1;
            wd /= w1;
            const bool spectralLast = spectral && p == P - 1;
            const float reach = std::pow(4.0f, float(p)) * spacing;
            int count = p == (spectral ? P - 2 : P - 1) ? last : 4;
            count = std::min(count, int(std::ceil((reach - 1.0f + float(std::max(W, H))) / reach)));
            if (spectralLast) count = 4;
            std::vector<Color> weight;
            std::vector<float> du, dv;
            for (int j = 0; j < count; ++j) {
                if (spectralLast) {
                    weight.push_back(colours[j] * (std::pow(0.5f, float(j) / 4.0f) * wp));
                    du.push_back(float(j) * vx0 * spectralSpacing);
                    dv.push_back(float(j) * vy0 * spectralSpacing);
                } else {
                    const float decayed = std::pow(decay, (spectral ? 4.0f : 1.0f) * float(j) * e);
                    weight.push_back(rows[7 - p][j] * (decayed * wp));
                    du.push_back(float(j) * vx);
                    dv.push_back(float(j) * vy);
                }
            }
            const Image& src = current;
            Image out = Quad(W, H, [&](float u, float w, int, int) {
                Color sum;
                for (int j = 0; j < count; ++j)
                    sum = sum + Bilinear(src, false, u + du[size_t(j)], w + dv[size_t(j)]) * weight[size_t(j)];
                return sum;
            });
            Store(out, storage);
            current = out;
            vx *= 4.0f;
            vy *= 4.0f;
            e *= 4.0f;
            if (count < 4) break;
        }
        st.starLines.push_back(current);
        lineWeights.push_back(wd);
    }

    // The lines' per-channel maximum, each times its line weight, times L / w0 (alpha 0).
    st.star = Quad(W, H, [&](float u, float w, int, int) {
        Color c;
        for (size_t i = 0; i < st.starLines.size(); ++i) {
            const Color t = Point(st.starLines[i], true, u, w) * lineWeights[i];
            for (int k = 0; k < 3; ++k) c[k] = i == 0 ? t[k] : std::max(c[k], t[k]);
        }
        return Color(c.r * L / w0, c.g * L / w0, c.b * L / w0, 0.0f);
    });
    Store(st.star, storage);
}

// The afterimage: the first level's bloom faded in over the afterimage's duration, the history fading out,
// less the smallest float16 step worth keeping, clamped to 0 .. 64000.
void Afterimage(const GlareChainSettings& s, float glareIntensity, const Image* history, GlareChainStages& st)
{
    const GlareShapeValues& v = s.shapeValues;
    const float h = 1.6f; // float glare buffers
    const float t = s.frameTime / v.afterimageDuration;
    float fresh = std::max(1.0f - std::pow(0.5f, h * h * t / 0.05f), 0.01f);
    const float keep = std::min(std::pow(0.5f, (t / h) / 0.05f), 0.999f);
    fresh *= v.afterimageLuminance * 0.125f * glareIntensity;
    const float q = 1.0f / 32767.0f;
    const Image& input = st.levels[0];
    st.afterimage = Quad(s.width, s.height, [&](float u, float w, int, int) {
        const Color c = Point(input, false, u, w) * fresh +
            (history && history->width ? Point(*history, false, u, w) * keep : Color());
        Color out;
        for (int k = 0; k < 4; ++k) out[k] = std::min(std::max(c[k] - q, 0.0f), 64000.0f);
        return out;
    });
    Store(st.afterimage, s.storage);
}

// The lens ghosts' trim circle: 64 x 64 texels of 8 bits, 1 inside half the radius, falling linearly to 0 at
// the circle through the texture's edges.
Image TrimCircle()
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto axis = [](int i) {
                const float tc = (float(i) + 0.5f) / 64.0f, half = 0.5f / 64.0f;
                return 2.0f * (tc - half) * (64.0f + 1.0f) / 64.0f - 1.0f;
            };
            const float r = std::sqrt(axis(x) * axis(x) + axis(y) * axis(y));
            const float value = r <= 0.5f ? 1.0f : r >= 1.0f ? 0.0f : (1.0f - r) / (1.0f - 0.5f);
            image.at(x, y) = Color(std::nearbyint(value * 255.0f) / 255.0f);
        }
    return image;
}

// The eight jitter vectors of the ghosts' centres: two generators (x = x 1566083941 + 16777217 from the seed
// with its lowest bit set, 18 bits of it as a unit value, spread to -1 .. 1), seeded 0 and 100.
void GhostJitter(float out[8][2])
{
    uint32_t a = 0u | 1u, b = 100u | 1u;
    const auto next = [](uint32_t& x) {
        x = x * 1566083941u + 16777217u;
        return 2.0f * (float(x >> 14) / 262143.0f) - 1.0f;
    };
    for (int i = 0; i < 8; ++i) {
        out[i][0] = next(a);
        out[i][1] = next(b);
    }
}

// One ghost pass: eight copies of the sources, copy i read at (uv - C_i) / scale_i + C_i (a negative scale
// mirrors it through its centre; 0 collapses it) from the source its slot names, times its colour, and
// times the trim circle read at the same place when one is given.
Image GhostPass(int W, int H, const Image* const* sources, const int* slot, const float* scales, const Color* colours,
                const float (*centres)[2], const Image* trim, Target storage)
{
    Image out = Quad(W, H, [&](float u, float v, int, int) {
        Color sum;
        for (int i = 0; i < 8; ++i) {
            const float k = scales[i] == 0.0f ? 1000.0f : 1.0f / scales[i];
            const float su = (u - centres[i][0]) * k + centres[i][0], sv = (v - centres[i][1]) * k + centres[i][1];
            Color c = Bilinear(*sources[slot[i]], false, su, sv);
            if (trim) c = c * Bilinear(*trim, false, su, sv).a;
            sum = sum + c * colours[i];
        }
        return sum;
    });
    Store(out, storage);
    return out;
}

// The lens ghosts: a first pass of eight mirrored copies of the bloom levels trimmed by the circle, a
// second of eight copies of the first pass and of the levels; the second is the stage's ghost image.
void Ghost(const GlareChainSettings& s, float glareIntensity, int levelOffset, GlareChainStages& st)
{
    const GlareShapeValues& v = s.shapeValues;
    const int W = s.width, H = s.height;
    const int n = int(st.levels.size());
    const float W8 = v.ghostLuminance * glareIntensity;
    // A level's image and gain, the level shifted by the level offset into the levels there are.
    struct LevelSource {
        const Image* image;
        float gain;
    };
    const auto level = [&](int l, bool factor) {
        const int k = std::min(std::max(l + levelOffset, 0), n - 1);
        const int d = std::min(k - l - levelOffset, 0);
        const float base = v.ghostLevelFactor * 1.414f;
        const float q = factor && base != 1.0f ? std::pow(base, float(k - levelOffset)) : 1.0f;
        const float weight = std::pow(s.bloomScale, float(k)); // the level gain of float buffers is 1
        return LevelSource{&st.levels[size_t(k)], 1.0f / weight * std::pow(4.0f, float(d)) * q};
    };

    // First pass.
    float scale1[8] = {-0.33f, -0.56f, -0.75f, -0.4f, -0.9f, -0.25f, -0.5f, -1.0f};
    Color colour1[8] = {Color(1.0f, 0.2f, 0.2f, 0.0f), Color(0.2f, 1.0f, 0.2f, 0.0f), Color(0.2f, 0.2f, 1.0f, 0.0f),
                        Color(1.0f, 0.5f, 0.5f, 0.0f), Color(0.4f, 1.0f, 0.4f, 0.0f), Color(0.7f, 0.7f, 0.7f, 0.0f),
                        Color(1.0f, 1.0f, 1.0f, 0.0f), Color(3.0f, 3.0f, 3.0f, 0.0f)};
    for (Color& c : colour1) c = c * 0.05f;
    // From the bright pass and the enlarged copy of one level, or from three levels; the eighth copy from
    // the third level.
    const Image* sources1[4];
    const LevelSource l2 = level(2, false);
    if (v.ghostFromGlareSource) {
        const int k = std::min(std::max(1 + levelOffset, 0), n - 1);
        const Image* copy = st.enlarged[size_t(k)].width ? &st.enlarged[size_t(k)] : &st.levels[size_t(k)];
        const float gain = 1.0f / std::pow(s.bloomScale, float(k));
        sources1[0] = &st.source;
        sources1[1] = sources1[2] = copy;
        for (int i : {3, 4, 5, 6}) colour1[i] = colour1[i] * gain;
    } else {
        const LevelSource l0 = level(0, false), l1 = level(1, false);
        sources1[0] = l0.image;
        sources1[1] = l1.image;
        sources1[2] = l2.image;
        for (int i : {0, 1, 2}) colour1[i] = colour1[i] * l0.gain;
        for (int i : {3, 4}) colour1[i] = colour1[i] * l1.gain;
        for (int i : {5, 6}) colour1[i] = colour1[i] * l2.gain;
    }
    sources1[3] = l2.image;
    colour1[7] = colour1[7] * (l2.gain * 0.3333f);
    const float R = 2.0f * s.cameraRoll;
    scale1[1] *= 0.25f * std::cos(-3.0f * R) + 0.75f;
    scale1[3] *= 0.5f * std::cos(0.7f * R) + 1.5f;
    scale1[4] *= 0.25f * std::cos(2.1f * R - 0.2f) + 0.7f;
    scale1[6] *= 0.3f * std::cos(-1.4f * R + 0.4f) + 0.7f;
    for (float& x : scale1) x = std::max(x, -1.0f);
    const float jitter = v.ghostDistortion / s.tanHalfFov * 0.075f;
    float random[8][2];
    GhostJitter(random);
    float centres1[8][2];
    for (int i = 0; i < 8; ++i) {
        centres1[i][0] = 0.5f + (jitter != 0.0f ? random[i][0] * scale1[i] * jitter : 0.0f);
        centres1[i][1] = 0.5f + (jitter != 0.0f ? random[i][1] * scale1[i] * jitter : 0.0f);
    }
    const Image trim = TrimCircle();
    const int slots1[8] = {0, 0, 0, 1, 1, 2, 2, 3};
    st.ghostFirst = GhostPass(W, H, sources1, slots1, scale1, colour1, centres1, &trim, s.storage);

    // Second pass.
    float scale2[8] = {1.0f, 0.2f, -0.3f, -1.0f, -8.0f, 4.0f, 2.0f, -2.0f};
    Color colour2[8] = {Color(0.7f, 0.7f, 1.0f, 0.0f),      Color(0.8f, 0.56f, 0.56f, 0.0f),
                        Color(1.12f, 1.6f, 1.12f, 0.0f),    Color(1.4f, 1.4f, 3.4f, 0.0f),
                        Color(0.032f, 0.032f, 0.16f, 0.0f), Color(0.02f, 0.004f, 0.02f, 0.0f),
                        Color(0.004f, 0.004f, 0.02f, 0.0f), Color(0.01f, 0.002f, 0.002f, 0.0f)};
    const Color tint(1.1f, 1.1f, 0.8f, 1.0f);
    for (Color& c : colour2) c = c * W8 * tint;
    // Copies of the first pass, of the first level (and, from levels, of the third, its gain growing by the
    // ghost level factor).
    const LevelSource m0 = level(0, false);
    const LevelSource m1 = v.ghostFromGlareSource ? m0 : level(2, true);
    for (int i : {4, 5}) colour2[i] = colour2[i] * m1.gain;
    if (v.ghostFromGlareSource) {
        scale2[5] = -3.0f;
        scale2[4] = -1.0f;
        colour2[5] = colour2[5] * 2.0f;
        colour2[4] = colour2[4] * 8.0f;
    }
    colour2[6] = colour2[6] * m0.gain;
    colour2[7] = colour2[7] * m0.gain;
    float centres2[8][2];
    for (auto& c : centres2) c[0] = c[1] = 0.5f;
    const Image* sources2[3] = {&st.ghostFirst, m1.image, m0.image};
    const int slots2[8] = {0, 0, 0, 0, 1, 1, 2, 2};
    st.ghost = GhostPass(W, H, sources2, slots2, scale2, colour2, centres2, nullptr, s.storage);
}

// The diaphragm's rotation from the field of view v: the base angle 45 degrees moved by a function of the
// half angle's tangent against that of the 45-degree view, scaled, plus the offset; mode 3 takes the scale as
// the angle.
float DiaphragmRotation(const GlareAppSettings& app)
{
    const float tanHalf = app.tanHalfFov > 0.0f ? app.tanHalfFov : std::tan(22.5f * 3.1415927f / 180.0f);
    const float v = 2.0f * std::atan(tanHalf);
    const float b = 45.0f * 3.1415927f / 180.0f;
    const auto t = [&](float x) {
        switch (app.diaphragmRotateMode) {
        case 0:
            return -std::tan(x / 2.0f);
        case 1:
            return -std::log(std::tan(x / 2.0f));
        default:
            return 0.2f / std::tan(x / 2.0f);
        }
    };
    float r = 0.0f;
    if (app.diaphragmRotateMode >= 0 && app.diaphragmRotateMode <= 2)
        r = (b - t(0.7853975f) + t(v)) * app.diaphragmRotateScale;
    else if (app.diaphragmRotateMode == 3) r = app.diaphragmRotateScale;
    return r + app.diaphragmRotateOffset;
}

} // namespace

GlareShapeValues GlareShape(int shape)
{
    GlareShapeValues v;
    if (shape < 0 || shape >= 14) return v;
    const ShapeRow& row = kShapes[shape];
    v.glareLuminance = row.glare;
    v.bloomLuminance = row.bloom;
    v.ghostLuminance = row.ghost;
    v.ghostDistortion = row.distortion;
    v.ghostLevelFactor = 1.0f;
    v.ghostFromGlareSource = row.distortion >= 0.05f;
    v.starLuminance = row.star;
    v.afterimageDuration = row.duration;
    v.afterimageLuminance = row.afterimage;
    // The chromatic value: a spectral star from magnitude 1 on; the bloom's tint is 0.8 of the magnitude, or
    // 0.4 for the reversed colour order short of spectral.
    const float c = row.chromatic;
    v.starSpectral = std::fabs(c) >= 1.0f;
    v.bloomChromatic = std::fabs(c) * 0.8f;
    v.starChromatic = v.starSpectral ? c * 0.36f : c;
    if (!v.starSpectral && c > -1.0f && c < 0.0f) v.bloomChromatic = 0.4f;
    v.bloomChromaticLevel = 4;
    v.starInclination = row.degrees * 3.1415927f / 180.0f;
    const StarRow& star = kStars[row.starRow];
    v.starLines = star.lines;
    v.starSpacing = star.spacing;
    v.starLength = star.length;
    v.starLengthOdd = star.lengthOdd;
    v.starRotateWithCamera = star.rotate;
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
    s.starMaxStreaks = int(std::min(app.glareStarMaxStreaks, 16u));
    s.starSoftness = app.glareStarSoftness;
    s.cameraRoll = DiaphragmRotation(app);
    s.frameTime = app.elapsedTime > 0.0f ? app.elapsedTime : 1.0f / 60.0f;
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

    s.tanHalfFov = app.tanHalfFov > 0.0f ? app.tanHalfFov : std::tan(22.5f * 3.1415927f / 180.0f);

    // The vignette coordinates of the bright pass.
    s.vignette = app.vignetteIntensity != 0.0f;
    if (s.vignette) {
        const float tan225 = std::tan(22.5f * 3.1415927f / 180.0f);
        const float tanHalf = s.tanHalfFov;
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

bool StarEnabled(const GlareChainSettings& s)
{
    const GlareShapeValues& v = s.shapeValues;
    return s.starTextures && s.intensity > 0.0f && v.starLines >= 1 && s.starMaxStreaks >= 1 &&
        v.glareLuminance > 0.0f && v.starLuminance > 0.0f;
}

bool AfterimageEnabled(const GlareChainSettings& s)
{
    const GlareShapeValues& v = s.shapeValues;
    return s.afterimageTextures && s.intensity > 0.0f && v.glareLuminance > 0.0f && v.afterimageDuration > 0.0f &&
        v.afterimageLuminance > 0.0f;
}

bool GhostEnabled(const GlareChainSettings& s)
{
    const GlareShapeValues& v = s.shapeValues;
    return s.ghostTextures && s.intensity > 0.0f && v.glareLuminance > 0.0f && v.ghostLuminance > 0.0f;
}

bool Supported(const GlareChainSettings&)
{
    return true;
}

Image GlareChain(const Image& scene, const GlareChainSettings& s, GlareChainStages* stages,
                 const Image* afterimageHistory)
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
            st.enlarged[size_t(i)] = Resample(st.levels[size_t(i)], 2 * L.width, 2 * L.height, 1.0f, 0.375f, storage);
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
    st.bloom = WeightedSum(sources, weights, s.bloomLevelScale, s.width, s.height, storage);

    // The star, the afterimage, and the glare as the sum of the parts.
    std::vector<const Image*> parts = {&st.bloom};
    if (StarEnabled(s)) {
        Star(s, glareIntensity, st);
        parts.push_back(&st.star);
    }
    if (GhostEnabled(s)) {
        Ghost(s, glareIntensity, offset, st);
        parts.push_back(&st.ghost);
    }
    if (AfterimageEnabled(s)) {
        Afterimage(s, glareIntensity, afterimageHistory, st);
        parts.push_back(&st.afterimage);
    }
    if (parts.size() > 1)
        st.result = WeightedSum(parts, std::vector<Color>(parts.size(), Color(1.0f)), 1.0f, s.width, s.height, storage);
    else st.result = st.bloom;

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
