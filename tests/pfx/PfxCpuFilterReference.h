// CPU reference of the filter and blur passes, built on PfxCpuReference.h: a pass is a set of taps (offset in
// texture coordinates, weight per channel) summed per pixel; kernels are written in texels from their
// definitions (a Gaussian of a radius, a box, a hexagon, texel pairs), never with the product's kernel
// builders. A bilinear tap that merges a texel pair is written as the pair's two point taps: on a source of
// the target's size the quad samples texel centres, where the two forms agree.
//
//   PfxRef::Kernel k = PfxRef::Normalized(PfxRef::Outer(PfxRef::Box(-2, 5), PfxRef::Box(-2, 5)));
//   PfxRef::Image expected = PfxRef::FilterPass(src, point, 32, 32, PfxRef::Taps(k, 32, 32));
#pragma once

#include "PfxCpuReference.h"

#include <vector>

namespace PfxRef {

// A tap of a pass: offset (du, dv) in texture coordinates and a weight per channel.
struct Tap {
    float du, dv;
    Color weight;
};

// One full-target quad over the texture rectangle (0, 0, umax, vmax):
// pixel = encode(sum of decode(Sample(src, u + du, v + dv)) * weight).
Image FilterPass(const Image& src, const Sampler& sampler, int targetWidth, int targetHeight,
                 const std::vector<Tap>& taps, float umax = 1.0f, float vmax = 1.0f, Encoding decode = ENC_RGB,
                 Encoding encode = ENC_RGB, const Curve& curve = Curve());

// A kernel in texels: offsets (dx, dy) from the sampled texel and one weight.
struct KernelTap {
    float dx, dy, weight;
};
using Kernel = std::vector<KernelTap>;

float Sum(const Kernel& kernel);
Kernel Normalized(const Kernel& kernel, float sum = 1.0f);
Kernel Scaled(const Kernel& kernel, float factor);
Kernel Join(const Kernel& a, const Kernel& b);
// The product of a kernel along x and one along y (every pair of taps).
Kernel Outer(const Kernel& x, const Kernel& y);
// Taps of a kernel on a texture of the given size, the weight times `modulate`.
std::vector<Tap> Taps(const Kernel& kernel, int textureWidth, int textureHeight, Color modulate = Color(1.0f));
// Taps with one weight per channel: channel c takes kernels[c] (the four kernels have the same offsets).
std::vector<Tap> ChannelTaps(const Kernel kernels[4], int textureWidth, int textureHeight);

// Along x: n texels of weight 1 from `first`.
Kernel Box(int first, int n);
// Along x: the weights w[0..n) at first, first + 1, ...
Kernel Row(int first, const std::vector<float>& w);
// A kernel along x turned into one along y.
Kernel Transposed(const Kernel& kernel);
// Every tap rotated by `angle` (radians; x to y) and scaled by `scale`.
Kernel Rotated(const Kernel& kernel, float angle, float scale = 1.0f);
// The Gaussian e^(-x^2 / (2 r^2)) at the texels -h to h along x: scaled by 1 / (sqrt(2 pi) r) with `density`,
// else normalised to sum 1.
Kernel Gaussian(float r, int h, bool density = false);
// The texels each side that the weighted Gaussian blur of radius r reaches: the first distance n from 2 whose
// density weight falls below the threshold (31 when none up to 30 does) gives (n / 2) 2 + 1 bilinear taps,
// the centre and pairs of texels, reaching that many texels less one (at most 30).
int GaussianReach(float r, double threshold);
// The 3 x 3 kernel of nine weights, row by row from the top.
Kernel Grid3x3(const float* weights);

// A texel pair along one axis, as the two point taps a bilinear tap between them reads: the texel at `a`
// with weight 1 and the one at a + step (step +1 or -1) with weight b.
Kernel Pair(float a, float b, float step);
// A single texel along one axis.
Kernel Single(float a);

// The fixed kernels of diameter 5 and 9 (5 x 5 and 9 x 9 footprints of texel pairs a bilinear tap merges),
// normalised to 1.
Kernel Diameter5Kernel();
Kernel Diameter9Kernel();
// The circular blur about 17 texels across: the 13 x 13 core (edge texels 0.95, normalised) and the ring of
// texel pairs around it (with round corners four taps of -0.5 cut the core's corners), each normalised.
Kernel CoreKernel13();
Kernel RingKernel(bool round);

} // namespace PfxRef
