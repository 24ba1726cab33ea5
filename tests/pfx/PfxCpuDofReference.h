// CPU reference of the depth-of-field passes, built on PfxCpuReference.h: what each program computes for
// one pixel, written from the definitions of the passes (blur factors f = 1 - s / d, the stored form of a
// quantised factor, level weights from (scale, offset) pairs), never from the shader templates.
//
//   PfxRef::DofStore store{0.25f};                       // a of the stored form
//   float f = store.Decode(stored);                       // the blur factor a stored alpha stands for
//   PfxRef::Color c = PfxRef::DofCompositeBlurred(slots, factors, &store);
#pragma once

#include "PfxCpuReference.h"

#include <vector>

namespace PfxRef {

// The stored form of a blur factor in a quantised texture: stored = f a + 1 - a.
struct DofStore {
    float a = 1.0f;
    float Encode(float f) const { return f * a + 1.0f - a; }
    float Decode(float stored) const { return (stored - (1.0f - a)) / a; }
};

// A level's (scale, offset): the weight of a factor x is x scale + offset.
struct DofPair {
    float scale = 0.0f, offset = 0.0f;
};

// The composites over slot 0 (the frame, whose alpha is the factor) and the level slots; `store` null: the
// factors are plain. Alpha of the result: slot 0's (the front-blur composite with a store: the plain factor).
Color DofCompositeBlurred(const std::vector<Color>& slots, const std::vector<DofPair>& k, const DofStore* store);
Color DofCompositeFrontBlur(const std::vector<Color>& slots, const std::vector<DofPair>& k, int back, int front,
                            const DofStore* store);
Color DofCompositeMasked(const std::vector<Color>& slots, const std::vector<DofPair>& k, int back, int front,
                         const DofStore* store);

// The background layer mask over the samples in their order (threshold: a sample counts when its level
// weight exceeds -threshold).
Color DofLayerMask(const std::vector<Color>& samples, DofPair k, float threshold, const DofStore* store);
// The colour spread of a masked layer (threshold: the first sample's factor threshold with a store).
Color DofMakeColor(const std::vector<Color>& samples, DofPair k, float threshold, const DofStore* store);
// The background level weight in alpha.
Color DofNormalize(const Color& texel, DofPair k, const DofStore* store);
// The front-blur weight: v = texel scale + offset; (v.rgb, the weight from v.a).
Color DofFrontBlurWeight(const Color& texel, const Color& scale, const Color& offset);

// The depth-buffer value of a texel: red, or the RGBA8 cast of red, green and blue; reversed: 1 - z.
float DofDepth(const Color& texel, bool rgba8, bool reverse);
// The blur factor of a depth-buffer value z for the near and far planes and the focus distance s.
float DofFactorOfDepth(float z, float nearPlane, float farPlane, float s);
// The depth-buffer value whose factor is f.
float DofDepthOfFactor(float f, float nearPlane, float farPlane, float s);
// A depth stored as 16 bits: (0, high byte / 255, low byte / 255, 0).
Color DofDepthEncode(float z);

} // namespace PfxRef
