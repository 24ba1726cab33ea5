#include "PfxCpuDofChainReference.h"

#include "PfxCpuFilterReference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace PfxRef {

namespace {

// A row of the quality presets: buffer scale, level count, edge quality and aperture shape as an application
// names them, level group, and the width in pixels and share of the scene width up to which a halved level
// counts as small.
struct Preset {
    float scale;
    int levels, edge, shape, group;
    int smallWidth;
    float smallRatio;
};
const Preset kPresets[13] = {
    {0.25f, 1, 1, 1, 1, 128, 0.125f},      {0.25f, 2, 1, 1, 3, 160, 0.125f},     {0.375f, 2, 2, 0, 3, 160, 0.125f},
    {0.5f, 3, 2, 0, 1, 160, 0.125f},       {0.5f, 3, 2, 0, 3, 320, 0.25f},       {0.5f, 3, 3, 0, 1, 320, 0.25f},
    {0.5f, 3, 3, 0, 3, 320, 0.25f},        {0.5f, 4, 3, 0, 4, 320, 0.25f},       {0.5f, 5, 3, 0, 4, 320, 0.25f},
    {0.75f, 6, 3, 0, 4, 384, 1.0f / 3.0f}, {1.0f, 7, 3, 0, 4, 384, 1.0f / 3.0f}, {1.0f, 7, 3, 0, 5, 384, 1.0f / 3.0f},
    {1.0f, 7, 3, 0, 6, 384, 1.0f / 3.0f},
};

// The level lists: (buffer size shift, aperture level); -1 ends a list. In list 3 the first aperture level
// depends on how much wider the scene is than level 0 (-2 marks it).
const int kGroups[7][7][2] = {
    {{0, 0}, {1, 1}, {2, 1}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {1, 1}, {1, 2}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, -2}, {0, 2}, {1, 2}, {2, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {-1, -1}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {-1, -1}, {-1, -1}},
    {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {-1, -1}, {-1, -1}, {-1, -1}},
};

// Taps of a disc and of a Gaussian by aperture level.
const int kDiscTaps[4] = {3, 5, 9, 17};
const int kGaussianTaps[4] = {2, 3, 5, 9};
// The extra diameter of a result brought up to twice a small level's size, by result blur step.
const float kResultBlur[4] = {0.0f, 0.5f, 0.75f, 1.0f};

// The 3 x 3 disc: corners 0.4, the rest 1.
Kernel Diameter3Kernel()
{
    const float w[9] = {0.4f, 1, 0.4f, 1, 1, 1, 0.4f, 1, 0.4f};
    return Normalized(Grid3x3(w));
}

// Every texel of `src` through a kernel whose offsets are whole texels, the address mode at the edges.
Image Convolve(const Image& src, const Kernel& kernel, Address address)
{
    const Sampler point{FILTER_POINT, address, Color(0.0f)};
    return DrawQuad(src.width, src.height, {0, 0, float(src.width), float(src.height)}, {0, 0, 1, 1},
                    [&](float u, float v) {
                        Color sum;
                        for (const KernelTap& t : kernel)
                            sum = sum +
                                Sample(src, point, u + std::round(t.dx) / float(src.width),
                                       v + std::round(t.dy) / float(src.height)) *
                                    t.weight;
                        return sum;
                    });
}

// The taps along one axis of a reduction from s to d texels (bilinear taps two texels apart, centred).
std::vector<float> ReduceOffsets(float s, float d)
{
    int n = int(std::ceil(s / 2.0f / d));
    if (n >= 2 && d >= 8.0f) {
        const float k = 2.0f * float(n - 1);
        if (s > k * d && s - k <= k * d) --n;
    }
    n = std::min(n, 5);
    std::vector<float> offsets;
    for (int i = 0; i < n; ++i) offsets.push_back(float(2 * i - (n - 1)) / s);
    return offsets;
}

} // namespace

DofSettings DofSettingsFor(const DofApplication& app)
{
    DofSettings s;
    const Preset& p = kPresets[std::min(std::max(app.quality, 0), 12)];
    s.width = app.sceneWidth;
    s.height = app.sceneHeight;
    s.sceneTarget = app.sceneTarget;
    s.hdrTarget = app.hdrTarget;
    s.levelTarget = app.levelTarget;
    s.resultTarget = app.hdrTarget;
    s.factorFormat = app.factorFormat;
    s.halfTowardZero = app.halfTowardZero;
    s.focusDistance = app.focusDistance;
    if (app.quality < 0) {
        s.supported = false;
        s.why = "no depth of field below quality 0";
        return s;
    }

    // Level 0: the preset's share of the scene width, the height by the scene's aspect ratio.
    const float aspect = float(app.sceneWidth) / float(app.sceneHeight);
    s.bufferWidth = std::min(int(float(app.sceneWidth) * p.scale + 0.99f), app.sceneWidth);
    s.bufferHeight = int(float(s.bufferWidth) / aspect + 0.4999989867210388f);
    // The halving steps towards level 0: as many as take the scene to within one halving of it.
    const float ratio =
        std::max(float(s.bufferWidth + 1) / float(app.sceneWidth), float(s.bufferHeight + 1) / float(app.sceneHeight));
    const int steps = std::max(0, int(std::ceil(std::log(ratio) / std::log(0.5f))) - 1);
    for (int i = 0, w = app.sceneWidth, h = app.sceneHeight; i < steps; ++i) {
        w = int(float(w) / 2.0f + 0.99f);
        h = int(float(h) / 2.0f + 0.99f);
        s.resizeSteps.push_back({w, h});
    }
    // Edge quality: low 0, medium front blur, high front blur over masked background layers.
    const int edgeFlags = p.edge == 1 ? 0 : p.edge == 2 ? 2 : 6;
    s.edgeQuality = edgeFlags;

    // The level table and the levels.
    int table[7][2];
    for (int i = 0; i < 7; ++i) {
        table[i][0] = kGroups[p.group][i][0];
        table[i][1] = kGroups[p.group][i][1];
        if (table[i][1] == -2) table[i][1] = float(app.sceneWidth) / float(s.bufferWidth) < 1.2f ? 1 : 0;
    }
    int w = s.bufferWidth, h = s.bufferHeight, aperture = 0, step = 0;
    for (int i = 0; i < p.levels; ++i) {
        const bool ended = i >= 7 || table[std::min(i, 6)][0] < 0;
        if (!ended) aperture = table[i][1];
        if (i > 0 && (ended || table[i][0] != table[i - 1][0])) {
            w = std::max(int(float(w) * 0.5f + 0.99f), 3);
            h = std::max(int(float(h) * 0.5f + 0.99f), 3);
            if (w <= s.bufferWidth / 2 && (w <= p.smallWidth || float(w) <= float(app.sceneWidth) * p.smallRatio))
                step = std::min(step + 1, 3);
        }
        DofChainLevel level;
        level.width = w;
        level.height = h;
        level.resultBlur = kResultBlur[step];
        level.resultWidth = level.resultBlur > 0.0f ? 2 * w : w;
        level.resultHeight = level.resultBlur > 0.0f ? 2 * h : h;
        level.shape = p.shape;
        if (p.shape == 0) {
            level.taps = kDiscTaps[aperture];
            level.diameter = float(level.taps) * 1.05f;
        } else {
            level.taps = kGaussianTaps[aperture];
            level.diameter = float(2 * level.taps - 1) * 0.95f;
        }
        level.diameter += level.resultBlur;
        s.levels.push_back(level);
    }

    // The thin lens: the focal length from the field of view and the image plane, the aperture, the blur of a
    // point at infinity.
    const float fs = app.focusDistance, ih = app.imagePlaneSize;
    const float t = app.fieldOfView > 0.0f ? std::tan(app.fieldOfView / 2.0f) : std::tan(0.39269908f);
    const float fov = 2.0f * std::atan(t);
    const float f = fs > 0.0f ? fs * ih / 2.0f / (t * fs + ih / 2.0f) : ih / (2.0f * t);
    float N = 0.0f, D = 0.0f;
    if (app.apertureType == 0) N = app.aperture;
    else D = app.aperture;
    if (D == 0.0f && N > 0.0f) D = f / N;
    else if (N == 0.0f && D > 0.0f) N = f / D;
    bool valid = fs > 0.0f && N > 0.0f && D > 0.0f && ih > 0.0f;
    if (!valid && fs > 0.0f && ih > 0.0f) {
        N = 1e20f;
        D = f / 1e20f;
        valid = true;
    }
    s.focalLength = f;
    s.fnumber = N;
    s.diameter = D;
    s.lensValid = valid && fov > 0.0f && fov < 3.14159265f;
    // Quantised factors: the smallest integer precision among the scene, the buffer the stage reads and its
    // levels.
    const auto any = [&](Target target) {
        return app.sceneTarget == target || app.hdrTarget == target || app.levelTarget == target;
    };
    s.quantizationBits = any(TARGET_UNORM8) ? 8 : any(TARGET_UNORM16) ? 16 : 0;
    if (valid) {
        const float infCoc = f * D / (fs - f);
        s.infRatio = infCoc / ih;
        if (s.quantizationBits != 0) {
            const float margin = s.quantizationBits < 9 ? 0.2f : s.quantizationBits < 11 ? 0.4f : 1.0f;
            s.store.a = std::min(std::max(s.infRatio / (margin + s.infRatio), 0.0001f), 0.5f);
        }
    }
    if (s.lensValid) {
        s.factorScale = s.store.a;
        s.factorOffset = 1.0f - s.store.a;
    }

    // Level blend factors from each level's blur as a fraction of its height.
    const float r0 = s.levels.empty() ? 0.0f : s.levels[0].diameter / float(s.levels[0].height);
    for (size_t i = 0; i < s.levels.size(); ++i) {
        float cur = s.levels[i].diameter / float(s.levels[i].height);
        float prev = i == 0 ? r0 * 0.0001f : s.levels[i - 1].diameter / float(s.levels[i - 1].height);
        float cur2 = cur, prev2 = prev, k = 0.25f;
        if (edgeFlags & 4) {
            if (i == 0) {
                k = 0.0f;
                prev = 0.0f;
                cur *= 0.8f;
            } else {
                prev *= 0.61f;
                cur *= 0.51f;
            }
        }
        if (edgeFlags & 2) {
            prev2 *= 1.15f;
            cur2 *= 0.98f;
        }
        cur += r0 * k;
        prev += r0 * k;
        cur2 += r0 * 0.25f;
        prev2 += r0 * 0.25f;
        // Scaled by the blur at infinity: the weight of a factor rather than of a blur ratio.
        s.levels[i].blend = {1.0f / (cur - prev) * s.infRatio, -prev / (cur - prev)};
        s.levels[i].frontBlend = {1.0f / (cur2 - prev2) * s.infRatio, -prev2 / (cur2 - prev2)};
    }

    // The levels the scene's depth range needs: behind the focus up to the far plane, in front down to the near
    // plane.
    for (size_t i = 0; i < s.levels.size(); ++i) {
        bool back = true, front = true;
        if (app.farPlane > 0.0f && fs > 0.0f) {
            const float x = (app.farPlane - fs) / app.farPlane;
            back = s.levels[i].blend.scale * x + s.levels[i].blend.offset >= 0.0f;
        }
        if (app.nearPlane > 0.0f && fs > 0.0f) {
            const float x = (app.nearPlane - fs) / app.nearPlane;
            front = -x * s.levels[i].frontBlend.scale + s.levels[i].frontBlend.offset >= 0.0f;
        }
        if (back) s.backLevels = int(i) + 1;
        if (front) s.frontLevels = int(i) + 1;
    }
    if (!s.lensValid) {
        s.supported = false;
        s.why = "the lens is not valid: the stage does not run";
    }
    return s;
}

void DofQuantize(Image& image, Target target, const DofSettings& s)
{
    Quantize(image, target, s.halfTowardZero);
}

float DofSceneAlpha(const DofSettings& s, float distance)
{
    const float normalized = 1.0f - s.focusDistance / distance;
    return s.factorFormat == 1 ? normalized : normalized * s.factorScale + s.factorOffset;
}

Image DofReduce(const Image& src, int w, int h)
{
    if (src.width == w && src.height == h) return src;
    const std::vector<float> du = ReduceOffsets(float(src.width), float(w));
    const std::vector<float> dv = ReduceOffsets(float(src.height), float(h));
    const float weight = 1.0f / float(du.size() * dv.size());
    std::vector<Tap> taps;
    for (float v : dv)
        for (float u : du) taps.push_back({u, v, Color(weight)});
    return FilterPass(src, Sampler{FILTER_LINEAR, ADDRESS_BORDER, Color(0.0f)}, w, h, taps);
}

Image DofApertureFilter(const Image& src, const DofChainLevel& level, const DofSettings& s)
{
    Kernel kernel;
    if (level.shape == 1 && level.taps > 2) {
        // A Gaussian of a fifth of the diameter, across then down, over the texels its `taps` bilinear taps
        // reach (the centre and pairs of texels); a kernel cut short keeps the sum 1, so a constant stays.
        const float sigma = float(2 * level.taps - 1) * 0.5f * 0.4f;
        const float k = 1.0f / (sigma * 2.0f * sigma);
        std::vector<float> w;
        const int reach = level.taps - 1;
        for (int x = -reach; x <= reach; ++x) w.push_back(std::exp(-(float(x * x) * k)));
        const Kernel row = Normalized(Row(-reach, w));
        Image across = Convolve(src, row, ADDRESS_MIRROR);
        DofQuantize(across, s.levelTarget, s);
        return Convolve(across, Transposed(row), ADDRESS_MIRROR);
    }
    if (level.shape == 0 && level.taps == 17) {
        // The circular blur about 17 texels across (the 13 x 13 core across then down, and the ring with round
        // corners, summed), then four bilinear taps a quarter texel out: (1, 6, 1) / 8 along each axis.
        const float S = 80.0f * 0.58f + 8.0f;
        const float wCore = 169.0f / (169.0f + S), wRing = S / (169.0f + S);
        std::vector<float> w(13, 1.0f);
        w.front() = w.back() = 0.95f;
        const Kernel row = Normalized(Row(-6, w));
        Image core = Convolve(src, row, ADDRESS_MIRROR);
        DofQuantize(core, s.levelTarget, s);
        core = Convolve(core, Scaled(Transposed(row), wCore), ADDRESS_MIRROR);
        DofQuantize(core, s.levelTarget, s);
        Image ring = Convolve(src, Scaled(RingKernel(true), wRing), ADDRESS_MIRROR);
        DofQuantize(ring, s.levelTarget, s);
        for (size_t i = 0; i < core.pixels.size(); ++i) core.pixels[i] = core.pixels[i] + ring.pixels[i];
        DofQuantize(core, s.levelTarget, s);
        const Kernel quarter = Row(-1, {0.125f, 0.75f, 0.125f});
        return Convolve(core, Outer(quarter, Transposed(quarter)), ADDRESS_MIRROR);
    }
    if (level.shape == 1) {
        // The four bilinear taps half a texel out: (1, 2, 1) along each axis.
        const Kernel row = Row(-1, {1.0f, 2.0f, 1.0f});
        kernel = Normalized(Outer(row, Transposed(row)));
    } else if (level.taps == 3) {
        kernel = Diameter3Kernel();
    } else if (level.taps == 5) {
        kernel = Diameter5Kernel();
    } else {
        kernel = Diameter9Kernel();
    }
    return Convolve(src, kernel, ADDRESS_MIRROR);
}

namespace {

// A shape pass at the level's size, then, for a small level, up to twice the size: four bilinear taps a little
// apart around each pixel, mirrored at the edges.
Image LevelResult(const Image& src, const DofChainLevel& level, const DofSettings& s)
{
    Image result = DofApertureFilter(src, level, s);
    DofQuantize(result, s.levelTarget, s);
    if (level.resultBlur > 0.0f) {
        const float e = std::min(std::max(level.resultBlur * 0.25f + 0.25f, 0.0f), 1.0f);
        const float du = e / float(level.width), dv = e / float(level.height);
        const std::vector<Tap> taps{
            {-du, -dv, Color(0.25f)}, {du, -dv, Color(0.25f)}, {-du, dv, Color(0.25f)}, {du, dv, Color(0.25f)}};
        result = FilterPass(result, Sampler{FILTER_LINEAR, ADDRESS_MIRROR, Color(0.0f)}, level.resultWidth,
                            level.resultHeight, taps);
        DofQuantize(result, s.levelTarget, s);
    }
    return result;
}

// Point samples of `src` at texel offsets around each pixel of a w x h target, combined per pixel.
Image Gather(const Image& src, int w, int h, const std::vector<std::pair<float, float>>& offsets, Address address,
             const std::function<Color(const std::vector<Color>&)>& combine)
{
    const Sampler point{FILTER_POINT, address, Color(0.0f)};
    return DrawQuad(w, h, {0, 0, float(w), float(h)}, {0, 0, 1, 1}, [&](float u, float v) {
        std::vector<Color> samples;
        for (const auto& o : offsets)
            samples.push_back(Sample(src, point, u + o.first / float(src.width), v + o.second / float(src.height)));
        return combine(samples);
    });
}

// The point taps of a reduction from s to d texels along one axis (half a texel apart each side).
std::vector<float> PointReduceOffsets(float s, float d)
{
    int n = int(std::ceil(s / d));
    if (n >= 2 && d >= 8.0f) {
        const float k = float(n - 1);
        if (s > k * d && s - k <= k * d) --n;
    }
    n = std::min(n, 5);
    std::vector<float> offsets;
    for (int i = 0; i < n; ++i) offsets.push_back(float(2 * i - (n - 1)) * 0.5f);
    return offsets;
}

// The spread of the colour pass of a masked layer: a pattern of 5, 9 or 13 texels for the filter diameter.
std::vector<std::pair<float, float>> SpreadPattern(int n)
{
    static const int p5[5][2] = {{0, 0}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    static const int p9[9][2] = {{0, 0}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, -2}, {2, 2}, {-2, 2}, {2, -2}};
    static const int p13r[13][2] = {{0, 0},  {-2, -1}, {1, 2},  {2, 1}, {-1, 2}, {-3, -3}, {3, 3},
                                    {-3, 3}, {3, -3},  {-1, 3}, {3, 1}, {1, -3}, {-3, -1}};
    static const int p13[13][2] = {{0, 0},  {-2, -2}, {2, 2},   {-2, 2}, {2, -2}, {-4, 0}, {4, 0},
                                   {0, -4}, {0, 4},   {-4, -4}, {4, 4},  {-4, 4}, {4, -4}};
    const int(*pattern)[2] = p5;
    int count = 5;
    float scale = 1.0f;
    if (n >= 4 && n <= 5) pattern = p9, count = 9;
    else if (n >= 6 && n <= 7) pattern = p13r, count = 13;
    else if (n >= 8 && n <= 9) pattern = p13, count = 13;
    else if (n >= 10) pattern = p13, count = 13, scale = float((n + 2) / 4) * 0.5f;
    std::vector<std::pair<float, float>> offsets;
    for (int i = 0; i < count; ++i) offsets.push_back({float(pattern[i][0]) * scale, float(pattern[i][1]) * scale});
    return offsets;
}

} // namespace

std::vector<DofChainLevelImages> DofChainLevels(const Image& scene, const DofSettings& s)
{
    Image source = scene;
    DofQuantize(source, s.hdrTarget, s);
    const bool masked = (s.edgeQuality & 4) != 0;
    const int active = std::max(s.frontLevels, s.backLevels);
    const DofStore* store = s.quantizationBits != 0 ? &s.store : nullptr;
    std::vector<DofChainLevelImages> out(s.levels.size());
    std::vector<Image> steps;
    steps.reserve(s.resizeSteps.size());
    const Image* current = &source;
    for (const DofSettings::Size& size : s.resizeSteps) {
        if (size.width >= current->width) continue;
        steps.push_back(DofReduce(*current, size.width, size.height));
        DofQuantize(steps.back(), s.hdrTarget, s);
        current = &steps.back();
    }
    const Image* passSource = current;
    for (int i = 0; i < (masked ? s.frontLevels : active); ++i) {
        const DofChainLevel& level = s.levels[size_t(i)];
        out[size_t(i)].source = DofReduce(*current, level.width, level.height);
        DofQuantize(out[size_t(i)].source, s.levelTarget, s);
        current = &out[size_t(i)].source;
    }
    if (masked) {
        // The background behind each back level: the pixels whose weight towards the level passes the mask
        // threshold, reduced level by level, then spread over the level's filter diameter.
        current = passSource;
        for (int i = 0; i < s.backLevels; ++i) {
            const DofChainLevel& level = s.levels[size_t(i)];
            const std::vector<float> du = PointReduceOffsets(float(current->width), float(level.width));
            const std::vector<float> dv = PointReduceOffsets(float(current->height), float(level.height));
            std::vector<std::pair<float, float>> offsets;
            for (float v : dv)
                for (float u : du) offsets.push_back({u, v});
            out[size_t(i)].layer = Gather(
                *current, level.width, level.height, offsets, ADDRESS_CLAMP,
                [&](const std::vector<Color>& samples) { return DofLayerMask(samples, level.blend, 0.25f, store); });
            DofQuantize(out[size_t(i)].layer, s.levelTarget, s);
            current = &out[size_t(i)].layer;
        }
        const float threshold = s.quantizationBits == 0 ? 0.0f : s.quantizationBits < 15 ? 0.025f : 0.001f;
        for (int i = 0; i < s.backLevels; ++i) {
            const DofChainLevel& level = s.levels[size_t(i)];
            const int diameter = level.shape == 0 ? level.taps : 2 * level.taps - 1;
            out[size_t(i)].spread = Gather(out[size_t(i)].layer, level.width, level.height, SpreadPattern(diameter),
                                           ADDRESS_MIRROR, [&](const std::vector<Color>& samples) {
                                               return DofMakeColor(samples, level.blend, threshold, store);
                                           });
            DofQuantize(out[size_t(i)].spread, s.levelTarget, s);
            out[size_t(i)].background = LevelResult(out[size_t(i)].spread, level, s);
        }
    }
    for (int i = 0; i < (masked ? s.frontLevels : active); ++i) {
        const DofChainLevel& level = s.levels[size_t(i)];
        DofChainLevelImages& images = out[size_t(i)];
        const Image* filtered = &images.source;
        if ((s.edgeQuality & 2) && i < s.frontLevels) {
            // The front-blur weight: the factor in front of the focus turned into the weight of this level.
            float scale = -level.frontBlend.scale, offset = level.frontBlend.offset;
            if (s.quantizationBits != 0) {
                offset = -(1.0f - s.store.a) / s.store.a * scale + offset;
                scale = scale / s.store.a;
            }
            images.weighted = images.source;
            for (Color& c : images.weighted.pixels)
                c = DofFrontBlurWeight(c, Color(1.0f, 1.0f, 1.0f, scale), Color(0.0f, 0.0f, 0.0f, offset));
            DofQuantize(images.weighted, s.levelTarget, s);
            filtered = &images.weighted;
        }
        images.result = LevelResult(*filtered, level, s);
    }
    return out;
}

Image DepthOfFieldChain(const Image& scene, const DofSettings& s)
{
    Image source = scene;
    DofQuantize(source, s.hdrTarget, s);
    if (!s.supported) return source;
    const std::vector<DofChainLevelImages> levels = DofChainLevels(scene, s);
    const int active = std::max(s.frontLevels, s.backLevels);
    const DofStore* store = s.quantizationBits != 0 ? &s.store : nullptr;
    const Sampler point{FILTER_POINT, ADDRESS_CLAMP, Color(0.0f)};
    const Sampler linear{FILTER_LINEAR, ADDRESS_CLAMP, Color(0.0f)};
    // Slots after the frame: the levels in order; with masked layers the back levels' backgrounds from the
    // farthest, then the front levels.
    std::vector<const Image*> images;
    std::vector<DofPair> k{{0.0f, 0.0f}};
    if (s.edgeQuality & 4) {
        for (int i = s.backLevels - 1; i >= 0; --i) {
            images.push_back(&levels[size_t(i)].background);
            k.push_back(s.levels[size_t(i)].blend);
        }
        for (int i = 0; i < s.frontLevels; ++i) {
            images.push_back(&levels[size_t(i)].result);
            k.push_back(s.levels[size_t(i)].frontBlend);
        }
    } else {
        for (int i = 0; i < active; ++i) {
            images.push_back(&levels[size_t(i)].result);
            k.push_back(s.levels[size_t(i)].blend);
        }
    }
    Image out =
        DrawQuad(s.width, s.height, {0, 0, float(s.width), float(s.height)}, {0, 0, 1, 1}, [&](float u, float v) {
            std::vector<Color> slots{Sample(source, point, u, v)};
            for (const Image* image : images) slots.push_back(Sample(*image, linear, u, v));
            if (s.edgeQuality & 4) return DofCompositeMasked(slots, k, s.backLevels, s.frontLevels, store);
            if (s.edgeQuality & 2) return DofCompositeFrontBlur(slots, k, s.backLevels, s.frontLevels, store);
            return DofCompositeBlurred(slots, k, store);
        });
    DofQuantize(out, s.resultTarget, s);
    return out;
}

} // namespace PfxRef
