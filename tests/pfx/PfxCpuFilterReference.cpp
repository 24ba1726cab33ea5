/*
 * Builds filter passes and the kernels they sum. Kernels are lists of texel offsets with weights,
 * assembled by small builders (rows, pairs, outer products, rotation, joining, scaling,
 * normalising). Taps or ChannelTaps turn them into texture-coordinate taps, which FilterPass sums
 * per pixel over one full-target quad. The fixed diameter-5, diameter-9, core and ring kernels are
 * made from texel pairs mirrored into quadrants or rotated into arms, then normalised.
 */
#include "PfxCpuFilterReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

Image FilterPass(const Image& src, const Sampler& sampler, int targetWidth, int targetHeight,
                 const std::vector<Tap>& taps, float umax, float vmax, Encoding decode, Encoding encode,
                 const Curve& curve)
{
    // Each tap's sample is decoded before weighting, and the sum is encoded once; the quad maps
    // the target's pixel centres onto (0, 0) to (umax, vmax).
    return DrawQuad(targetWidth, targetHeight, {0, 0, float(targetWidth), float(targetHeight)}, {0, 0, umax, vmax},
                    [&](float u, float v) {
                        Color sum;
                        for (const Tap& t : taps)
                            sum = sum + Decode(decode, Sample(src, sampler, u + t.du, v + t.dv), curve) * t.weight;
                        return Encode(encode, sum, curve);
                    });
}

float Sum(const Kernel& kernel)
{
    float s = 0.0f;
    for (const KernelTap& t : kernel) s += t.weight;
    return s;
}

Kernel Scaled(const Kernel& kernel, float factor)
{
    Kernel k = kernel;
    for (KernelTap& t : k) t.weight *= factor;
    return k;
}

Kernel Normalized(const Kernel& kernel, float sum)
{
    // This scales by sum / Sum(kernel). An empty kernel stays empty, and weights that cancel to 0
    // give non-finite weights.
    return Scaled(kernel, sum / Sum(kernel));
}

Kernel Join(const Kernel& a, const Kernel& b)
{
    Kernel k = a;
    k.insert(k.end(), b.begin(), b.end());
    return k;
}

Kernel Outer(const Kernel& x, const Kernel& y)
{
    Kernel k;
    for (const KernelTap& ty : y)
        for (const KernelTap& tx : x) k.push_back({tx.dx + ty.dx, tx.dy + ty.dy, tx.weight * ty.weight});
    return k;
}

std::vector<Tap> Taps(const Kernel& kernel, int textureWidth, int textureHeight, Color modulate)
{
    std::vector<Tap> taps;
    for (const KernelTap& t : kernel)
        taps.push_back({t.dx / float(textureWidth), t.dy / float(textureHeight), modulate * t.weight});
    return taps;
}

std::vector<Tap> ChannelTaps(const Kernel kernels[4], int textureWidth, int textureHeight)
{
    std::vector<Tap> taps;
    // Offsets come from kernels[0] only; every kernel needs at least as many taps.
    for (size_t i = 0; i < kernels[0].size(); ++i) {
        Color w;
        for (int c = 0; c < 4; ++c) w[c] = kernels[c][i].weight;
        taps.push_back({kernels[0][i].dx / float(textureWidth), kernels[0][i].dy / float(textureHeight), w});
    }
    return taps;
}

Kernel Box(int first, int n)
{
    return Row(first, std::vector<float>(size_t(n), 1.0f));
}

Kernel Row(int first, const std::vector<float>& w)
{
    Kernel k;
    for (size_t i = 0; i < w.size(); ++i) k.push_back({float(first + int(i)), 0.0f, w[i]});
    return k;
}

Kernel Transposed(const Kernel& kernel)
{
    Kernel k;
    for (const KernelTap& t : kernel) k.push_back({t.dy, t.dx, t.weight});
    return k;
}

Kernel Rotated(const Kernel& kernel, float angle, float scale)
{
    // An angle of pi/2 sends (1, 0) to (0, 1), though the float angle leaves a residue near 1e-8
    // on the other axis.
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    Kernel k;
    for (const KernelTap& t : kernel)
        k.push_back({float((c * t.dx - s * t.dy) * scale), float((s * t.dx + c * t.dy) * scale), t.weight});
    return k;
}

Kernel Gaussian(float r, int h, bool density)
{
    Kernel k;
    for (int x = -h; x <= h; ++x) k.push_back({float(x), 0.0f, float(std::exp(-double(x) * x / (2.0 * r * r)))});
    // The density form's sum falls short of 1 where h cuts the tails.
    if (density) return Scaled(k, float(1.0 / (std::sqrt(2.0 * 3.14159265358979) * r)));
    return Normalized(k);
}

int GaussianReach(float r, double threshold)
{
    int n = 2;
    // For r = 2 and threshold 0.01, the density at 4 is about 0.027 and at 5 about 0.0088, so n =
    // 5: 5 taps, reach 4.
    while (n < 31 && std::exp(-double(n) * n / (2.0 * r * r)) / (std::sqrt(2.0 * 3.14159265358979) * r) >= threshold)
        ++n;
    // Odd n gives n taps and reach n - 1; even n gives n + 1 taps and reach n (n = 6: 7 taps,
    // reach 6).
    return std::min((n / 2) * 2 + 1, 31) - 1;
}

Kernel Grid3x3(const float* weights)
{
    Kernel k;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) k.push_back({float(i - 1), float(j - 1), weights[j * 3 + i]});
    return k;
}

Kernel Pair(float a, float b, float step)
{
    // Pair(1, 0.8, 1) is texel 1 at weight 1 and texel 2 at 0.8; step -1 runs the other way.
    return Kernel{{a, 0.0f, 1.0f}, {a + step, 0.0f, b}};
}

Kernel Single(float a)
{
    return Kernel{{a, 0.0f, 1.0f}};
}

namespace {

// The four quadrants of a pattern written for the first one (x and y to the right and down), as texels.
Kernel Quadrants(const Kernel& k)
{
    Kernel all;
    // Taps lying on an axis would be duplicated; the patterns passed here all sit off the axes.
    for (int sx : {1, -1})
        for (int sy : {1, -1})
            for (const KernelTap& t : k) all.push_back({t.dx * sx, t.dy * sy, t.weight});
    return all;
}

} // namespace

// The 5 x 5 footprint of the diameter-5 kernel: the centre, texel pairs (1, 0.8) on the axes and quads of the
// pairs (1, 0.425) on the diagonals.
Kernel Diameter5Kernel()
{
    Kernel axis = Pair(1, 0.8f, 1);
    Kernel k = Single(0);
    for (const Kernel& arm : {axis, Rotated(axis, 1.5707963f), Rotated(axis, 3.1415927f), Rotated(axis, -1.5707963f)})
        k = Join(k, arm);
    // The diagonal weights in each quadrant are 1, 0.425, 0.425 and 0.18 at offsets 1..2 on both
    // axes.
    k = Join(k, Quadrants(Outer(Pair(1, 0.425f, 1), Transposed(Pair(1, 0.425f, 1)))));
    return Normalized(k);
}

// The 9 x 9 footprint of the diameter-9 kernel.
Kernel Diameter9Kernel()
{
    auto arms = [](const Kernel& along) {
        Kernel k;
        for (float a : {0.0f, 1.5707963f, 3.1415927f, -1.5707963f}) k = Join(k, Rotated(along, a));
        return k;
    };
    auto y = [](const Kernel& x) { return Transposed(x); };
    Kernel k = Single(0);
    k = Join(k, arms(Pair(1, 1.0f, 1)));
    k = Join(k, Quadrants(Outer(Pair(1, 1.0f, 1), y(Pair(1, 1.0f, 1)))));
    k = Join(k, arms(Pair(3, 0.75f, 1)));
    // The far corner block at 3..4 on both axes takes 0.64 of the product of its pairs.
    k = Join(k, Quadrants(Scaled(Outer(Pair(3, 0.2f, 1), y(Pair(3, 0.2f, 1))), 0.64f)));
    // These are off-axis blocks at x 1..2, y 3..4 and, transposed, at x 3..4, y 1..2.
    const Kernel offAxis = Outer(Pair(1, 0.67f, 1), y(Pair(3, 0.6098f, 1)));
    k = Join(k, Quadrants(offAxis));
    k = Join(k, Quadrants(Transposed(offAxis)));
    return Normalized(k);
}

// The ring around the 13 x 13 core, from its texel pairs: arms of the pair (1, 0.9) at 7..8, the 8 + 8
// off-axis quads, and with round corners four taps of -0.5 at (+-6, +-6); normalised over the taps made.
Kernel RingKernel(bool round)
{
    const float b = round ? 0.7f : 0.8f, c = round ? 0.85f : 0.9f, d = round ? 0.05f : 0.1f, e = round ? 0.7f : 0.8f;
    auto y = [](const Kernel& k) { return Transposed(k); };
    Kernel k;
    for (float s : {-1.0f, 1.0f}) {
        // Each arm runs from ±7 to ±8 and lies on rows 1, 0 and -1 (Pair(0, 1, -1) is texels 0 and
        // -1), and again transposed onto columns.
        const Kernel arm = Pair(7 * s, 0.9f, s);
        k = Join(k, Outer(arm, y(Single(1))));
        k = Join(k, Outer(Single(1), y(arm)));
        k = Join(k, Outer(arm, y(Pair(0, 1.0f, -1))));
        k = Join(k, Outer(Pair(0, 1.0f, -1), y(arm)));
    }
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            // Per quadrant, this adds pairs at 7..8 by 2..3 and 0.9 of pairs at 7..8 by 4..5, each
            // also transposed.
            const Kernel u = Pair(7 * sx, b, sx), v = y(Pair(2 * sy, c, sy));
            k = Join(k, Outer(u, v));
            k = Join(k, Transposed(Outer(Pair(7 * sy, b, sy), y(Pair(2 * sx, c, sx)))));
            const Kernel u2 = Pair(7 * sx, d, sx), v2 = y(Pair(4 * sy, e, sy));
            k = Join(k, Scaled(Outer(u2, v2), 0.9f));
            k = Join(k, Scaled(Transposed(Outer(Pair(7 * sy, d, sy), y(Pair(4 * sx, e, sx)))), 0.9f));
            if (round) k.push_back({6 * sx, 6 * sy, -0.5f});
        }
    return Normalized(k);
}

// The 13 x 13 core: 13 texels -6..6 with 0.95 at both ends, normalised, along x and then y.
Kernel CoreKernel13()
{
    std::vector<float> w(13, 1.0f);
    // The weights sum to 12.9, so each tap is 1/12.9 or 0.95/12.9; the outer product gives 169
    // taps summing to 1.
    w.front() = w.back() = 0.95f;
    const Kernel row = Normalized(Row(-6, w));
    return Outer(row, Transposed(row));
}

} // namespace PfxRef
