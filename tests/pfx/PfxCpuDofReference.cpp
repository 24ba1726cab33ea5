/*
 * Computes, pixel by pixel, what the depth-of-field passes produce. The composites blend the frame
 * in slot 0 towards the level slots by weights from (scale, offset) pairs applied to the blur
 * factor, which FactorOf decodes from the stored alpha when a DofStore is given. The mask,
 * colour-spread, normalise and front-blur helpers build the values those slots hold, and the depth
 * helpers convert between depth-buffer values, distances and factors. No state is shared between
 * calls.
 */
#include "PfxCpuDofReference.h"

#include <algorithm>
#include <cmath>

namespace PfxRef {

namespace {

float Saturate(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// For a = 0.25, a stored 0.8 decodes to (0.8 - 0.75) / 0.25 = 0.2.
float FactorOf(const Color& c, const DofStore* store)
{
    return store ? store->Decode(c.a) : c.a;
}

// c + w (L - c) on rgb; alpha kept.
Color Lerp(const Color& c, const Color& L, float w)
{
    return Color(c.r + w * (L.r - c.r), c.g + w * (L.g - c.g), c.b + w * (L.b - c.b), c.a);
}

// The front chain over `front` slots from `first`: each weighs by the drop of the level alphas.
Color FrontChain(Color c, const std::vector<Color>& slots, int first, int front)
{
    for (int j = 0; j < front; ++j) {
        const float A = slots[size_t(first + j)].a;
        // The last front slot weighs by its own alpha, the others by the drop to the next slot:
        // alphas 0.5 then 0.3 give drops 0.2 and 0.3, so weights sqrt(0.8) ≈ 0.89 and 1 (4 x 0.3
        // saturates).
        const float drop = j + 1 < front ? A - slots[size_t(first + j + 1)].a : A;
        c = Lerp(c, slots[size_t(first + j)], std::sqrt(Saturate(4.0f * drop)));
    }
    return c;
}

// A level weight above 1 grows at half the rate; the result as the passes store it.
float Soften(float g, const DofStore* store)
{
    // g = 3 softens to 2, which is stored as 1 (halved) or kept as 2 without a store.
    const float soft = g <= 1.0f ? g : 1.0f + (g - 1.0f) / 2.0f;
    return store ? Saturate(soft / 2.0f) : std::min(std::max(soft, 0.0f), 2.0f);
}

} // namespace

Color DofCompositeBlurred(const std::vector<Color>& slots, const std::vector<DofPair>& k, const DofStore* store)
{
    // The magnitude makes negative factors blur like positive ones; k needs as many entries as
    // slots, and k[0] is unused.
    const float f = std::fabs(FactorOf(slots[0], store));
    Color c = slots[0];
    for (size_t i = 1; i < slots.size(); ++i) c = Lerp(c, slots[i], Saturate(f * k[i].scale + k[i].offset));
    c.a = slots[0].a;
    return c;
}

Color DofCompositeFrontBlur(const std::vector<Color>& slots, const std::vector<DofPair>& k, int back, int front,
                            const DofStore* store)
{
    const float f = FactorOf(slots[0], store);
    Color c = slots[0];
    for (int i = 1; i <= back; ++i)
        c = Lerp(c, slots[size_t(i)], Saturate(f * k[size_t(i)].scale + k[size_t(i)].offset));
    c = FrontChain(c, slots, 1, front);
    c.a = store ? f : slots[0].a;
    return c;
}

Color DofCompositeMasked(const std::vector<Color>& slots, const std::vector<DofPair>& k, int back, int front,
                         const DofStore* store)
{
    Color c = slots[0];
    if (back > 0) {
        const float f = FactorOf(slots[0], store);
        c = slots[1];
        for (int i = 2; i <= back; ++i) {
            const float A = slots[size_t(i - 1)].a;
            // A layer takes over where the previous slot's alpha is low; stored alphas are doubled
            // because Soften halved them.
            c = Lerp(c, slots[size_t(i)], Saturate(1.99f - (store ? 2.0f * A : A)));
        }
        // The frame comes back where the last back level's weight is under 2: weight 1.5 restores
        // half of it.
        c = Lerp(c, slots[0], Saturate(2.0f - (f * k[size_t(back)].scale + k[size_t(back)].offset)));
    }
    c = FrontChain(c, slots, back + 1, front);
    c.a = slots[0].a;
    return c;
}

Color DofLayerMask(const std::vector<Color>& samples, DofPair k, float threshold, const DofStore* store)
{
    Color sum;
    float minAlpha = 10000.0f, count = 0.0f;
    for (const Color& t : samples) {
        Color plain = t;
        plain.a = FactorOf(t, store);
        const float m = plain.a * k.scale + k.offset > -threshold ? 1.0f : 0.0f;
        sum = sum + plain * m;
        // minAlpha tracks the running sum's alpha, not each sample's; with one sample, or none
        // counted, the raw sum is returned.
        minAlpha = std::min(minAlpha, sum.a);
        count += m;
    }
    Color out = sum;
    if (samples.size() > 1 && count > 0.0f) out = Color(sum.r / count, sum.g / count, sum.b / count, minAlpha);
    if (store) out.a = store->Encode(out.a);
    return out;
}

Color DofMakeColor(const std::vector<Color>& samples, DofPair k, float threshold, const DofStore* store)
{
    Color sum;
    float weights = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        Color plain = samples[i];
        plain.a = FactorOf(samples[i], store);
        float w;
        // The first sample decides the result: all or nothing against the threshold with a store,
        // weighted by its factor without one. The others add only 0.001 of their factor.
        if (i == 0) w = store ? (plain.a >= threshold ? 1.0f : 0.0f) : plain.a;
        else w = 0.001f * plain.a;
        sum = sum + plain * w;
        weights += w;
    }
    Color c = weights > 0.0f ? sum * (1.0f / weights) : (store ? Color(0.0f) : sum);
    c.a = Soften(c.a * k.scale + k.offset, store);
    return c;
}

Color DofNormalize(const Color& texel, DofPair k, const DofStore* store)
{
    Color c = texel;
    c.a = Soften(FactorOf(texel, store) * k.scale + k.offset, store);
    return c;
}

Color DofFrontBlurWeight(const Color& texel, const Color& scale, const Color& offset)
{
    // The alpha is squared and quartered: v.a = 1 gives 0.25, 2 or more gives 1, and a negative
    // v.a gives 0.
    Color v = texel * scale + offset;
    const float a = std::max(v.a, 0.0f);
    v.a = Saturate(0.25f * a * a);
    return v;
}

float DofDepth(const Color& texel, bool rgba8, bool reverse)
{
    const float z =
        rgba8 ? texel.r * 255.0f / 256.0f + texel.g * 255.0f / 65536.0f + texel.b * 255.0f / 16777216.0f : texel.r;
    return reverse ? 1.0f - z : z;
}

float DofFactorOfDepth(float z, float nearPlane, float farPlane, float s)
{
    // The distance of a depth-buffer value: z = far (d - near) / (d (far - near)).
    const double d = double(farPlane) * nearPlane / (farPlane - double(z) * (farPlane - nearPlane));
    // With near 1, far 40 and z = 0.5: d = 40 / 20.5 ≈ 1.95, and focus 6.5 gives 1 - 6.5 / 1.95 ≈
    // -2.33 (negative in front of the focus).
    return float(1.0 - s / d);
}

float DofDepthOfFactor(float f, float nearPlane, float farPlane, float s)
{
    const double d = s / (1.0 - f);
    return float(double(farPlane) * (d - nearPlane) / (d * (farPlane - nearPlane)));
}

Color DofDepthEncode(float z)
{
    // z = 0.5 gives bits 32768, high byte 128 and low byte 0, stored as (0, 128/255, 0, 0).
    z = std::min(std::max(z, 0.0f), 65535.0f / 65536.0f);
    const double bits = std::floor(double(z) * 65536.0);
    const double high = std::floor(bits / 256.0), low = bits - 256.0 * high;
    return Color(0.0f, float(high / 255.0), float(low / 255.0), 0.0f);
}

} // namespace PfxRef
