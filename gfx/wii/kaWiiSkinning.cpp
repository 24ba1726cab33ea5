/*
 * Moves positions and direction vectors by the matrices of a palette, on the CPU. matrixOf turns a
 * blend index into a matrix pointer, with null meaning the identity, and counts out-of-range
 * indices in the palette's misses. pointTimes applies the matrix with its translation row, and
 * vectorTimes applies it without. The public functions loop over vertices with strides, or, in
 * emitTransformedNormal, write one result into the display list.
 */
#include "wii/kaWiiSkinning.h"

#include "wii/kaWiiDisplayList.h"

namespace Vesk {
namespace Gfx {
namespace Wii {

namespace {

// Declared ahead because the pointer overload below calls it.
const kaMatrix44f* matrixOf(const BlendPalette& palette, unsigned int index);

// Null index: no matrix at all (the identity, not counted).
const kaMatrix44f* matrixOf(const BlendPalette& palette, const unsigned char* index)
{
    if (!index) return nullptr;
    // One byte per index, so only palette entries 0 to 255 can be reached.
    return matrixOf(palette, static_cast<unsigned int>(*index));
}

const kaMatrix44f* matrixOf(const BlendPalette& palette, unsigned int index)
{
    // A null matrix array turns every index into a counted miss.
    if (palette.matrices && index < palette.count) return &palette.matrices[index];
    ++palette.misses;
    return nullptr;
}

inline void pointTimes(const float p[3], const kaMatrix44f* m, float out[3])
{
    if (!m) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        return;
    }
    const kaMatrix44f& a = *m;
    // Example: with only a30 = 5 added to the identity, the point (1, 2, 3) becomes (6, 2, 3).
    out[0] = p[0] * a[0][0] + p[1] * a[1][0] + p[2] * a[2][0] + a[3][0];
    out[1] = p[0] * a[0][1] + p[1] * a[1][1] + p[2] * a[2][1] + a[3][1];
    out[2] = p[0] * a[0][2] + p[1] * a[1][2] + p[2] * a[2][2] + a[3][2];
}

inline void vectorTimes(const float v[3], const kaMatrix44f* m, float out[3])
{
    if (!m) {
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        return;
    }
    const kaMatrix44f& a = *m;
    // Row 3 is left out, so directions ignore translation. The result is not renormalized, so a
    // scaling matrix changes the length.
    out[0] = v[0] * a[0][0] + v[1] * a[1][0] + v[2] * a[2][0];
    out[1] = v[0] * a[0][1] + v[1] * a[1][1] + v[2] * a[2][1];
    out[2] = v[0] * a[0][2] + v[1] * a[1][2] + v[2] * a[2][2];
}

} // namespace

void transformPosition(const float position[3], const BlendPalette& palette, const unsigned char* index, float out[3])
{
    pointTimes(position, matrixOf(palette, index), out);
}

void transformPositions(const float* positions, unsigned int count, const BlendPalette& palette,
                        const unsigned char* indices, unsigned int indexStride, float* out)
{
    for (unsigned int i = 0; i < count; ++i)
        pointTimes(positions + 3 * i,
                   matrixOf(palette, indices ? indices + static_cast<size_t>(i) * indexStride : nullptr), out + 3 * i);
}

void blendPosition(const float position[3], const BlendPalette& palette, const float* weights,
                   const unsigned char* indices, unsigned int weightCount, float out[3])
{
    // Weights are not normalized: two weights of 0.4 on the same matrix give 0.8 (p x M), pulled
    // toward the origin.
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (unsigned int k = 0; k < weightCount; ++k) {
        float moved[3];
        // The indices of one vertex are consecutive bytes, unlike the per-vertex stride.
        pointTimes(position, matrixOf(palette, indices ? indices + k : nullptr), moved);
        sum[0] += weights[k] * moved[0];
        sum[1] += weights[k] * moved[1];
        sum[2] += weights[k] * moved[2];
    }
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
}

void blendPositions(const float* positions, unsigned int count, const BlendPalette& palette, const float* weights,
                    unsigned int weightStride, const unsigned char* indices, unsigned int indexStride,
                    unsigned int weightCount, float* out)
{
    for (unsigned int i = 0; i < count; ++i) {
        blendPosition(positions + 3 * i, palette, weights + static_cast<size_t>(i) * weightStride,
                      indices + static_cast<size_t>(i) * indexStride, weightCount, out + 3 * i);
    }
}

void transformNormal(const float vector[3], const BlendPalette& palette, const unsigned char* index, float out[3])
{
    vectorTimes(vector, matrixOf(palette, index), out);
}

void blendNormals(const float* normals, unsigned int count, const BlendPalette& palette, const unsigned char* indices,
                  unsigned int indexStride, float* out)
{
    for (unsigned int i = 0; i < count; ++i)
        transformNormal(normals + 3 * i, palette, indices ? indices + static_cast<size_t>(i) * indexStride : nullptr,
                        out + 3 * i);
}

void blendNormalBinormalTangents(const float* triples, unsigned int count, const BlendPalette& palette,
                                 const unsigned char* indices, unsigned int indexStride, float* out)
{
    for (unsigned int i = 0; i < count; ++i) {
        // One lookup per vertex serves all three vectors, so a bad index adds one miss, not three.
        const kaMatrix44f* m = matrixOf(palette, indices ? indices + static_cast<size_t>(i) * indexStride : nullptr);
        // Each vertex takes 9 floats in and 9 out, three vectors of 3.
        for (unsigned int k = 0; k < 3; ++k) vectorTimes(triples + 9 * i + 3 * k, m, out + 9 * i + 3 * k);
    }
}

void emitTransformedNormal(const float vector[3], const BlendPalette& palette, const unsigned char* index)
{
    float out[3];
    transformNormal(vector, palette, index, out);
    dlWriteVec3F32(out[0], out[1], out[2]);
}

} // namespace Wii
} // namespace Gfx
} // namespace Vesk
