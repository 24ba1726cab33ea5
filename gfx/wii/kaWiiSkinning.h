#ifndef GFX_WII_KAWIISKINNING_H
#define GFX_WII_KAWIISKINNING_H

// CPU vertex blending of the Wii back end: positions and normals moved by a palette of 4 x 4 matrices
// (row vectors: p' = p x M, translation in row 3), picked by per-vertex blend indices, in single
// precision.
//
//   position, one matrix:   p' = p x M[i0]
//   position, w weights:    p' = sum over k < w of weight_k (p x M[i_k])      (w = 0: the origin)
//   normal:                 n' = n x M3[i0]  (the upper-left 3 x 3 part; the first index only)
//
// An index at or past the palette's count stands for the identity matrix; each such use is counted in
// the palette's misses, so that the caller can report it once. Null indices (an array without blend
// indices) stand for the identity too, uncounted.

#include <corvale/kaMatrix44f.h>

namespace Vesk {
namespace Gfx {
namespace Wii {

struct BlendPalette {
    const kaMatrix44f* matrices;
    unsigned int count;
    mutable unsigned int misses;
};

void transformPosition(const float position[3], const BlendPalette& palette, const unsigned char* index, float out[3]);
// Vertex i uses the index at indices[i x indexStride]; 3 floats out per vertex.
void transformPositions(const float* positions, unsigned int count, const BlendPalette& palette,
                        const unsigned char* indices, unsigned int indexStride, float* out);
void blendPosition(const float position[3], const BlendPalette& palette, const float* weights,
                   const unsigned char* indices, unsigned int weightCount, float out[3]);
// Vertex i uses weightCount weights from weights[i x weightStride] and indices from indices[i x indexStride].
void blendPositions(const float* positions, unsigned int count, const BlendPalette& palette, const float* weights,
                    unsigned int weightStride, const unsigned char* indices, unsigned int indexStride,
                    unsigned int weightCount, float* out);
void transformNormal(const float vector[3], const BlendPalette& palette, const unsigned char* index, float out[3]);
// One vector (normals) or three (normal, binormal and tangent records) per vertex, each by the vertex's
// first index.
void blendNormals(const float* normals, unsigned int count, const BlendPalette& palette, const unsigned char* indices,
                  unsigned int indexStride, float* out);
void blendNormalBinormalTangents(const float* triples, unsigned int count, const BlendPalette& palette,
                                 const unsigned char* indices, unsigned int indexStride, float* out);
// transformNormal, written into the current display list as three floats.
void emitTransformedNormal(const float vector[3], const BlendPalette& palette, const unsigned char* index);

} // namespace Wii
} // namespace Gfx
} // namespace Vesk

#endif
