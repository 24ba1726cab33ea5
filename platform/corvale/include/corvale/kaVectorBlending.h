// Weighted blending of vectors by matrix palettes, for skinning on the processor.
//
// Both operations read `count` source vectors (kaVec4f: x, y, z, w) and, per vector v, `weightCount`
// weights (floats, v * weightCount onwards) and as many matrix indices (bytes, v * weightCount
// onwards). A vector is multiplied as a row vector (x, y, z, w) by a matrix (kaMatrix44f, points on
// the left, translation in row 3); x, y and z of the result go to `destination`, vector after vector
// `destinationStride` bytes apart (the fourth component is not written).
//
//   blendVectors           sum over the weights of weight * (vector x matrices[index])
//   blendVectorsOneWeight  vector x matrices[first index] (the weight is not read: one bone)
//
// An index at or above matrixCount selects no matrix: its influence is left out (and, for the one-weight
// form, the vector is copied unchanged).
#pragma once

#include <corvale/corvaleApi.h>

namespace Vesk {

class kaMatrix44f;
class kaVec4f;

class CORVALE_API kaVectorBlending {
public:
    static void blendVectors(const kaVec4f* source, unsigned int count, const float* weights,
                             const unsigned char* indices, unsigned int weightCount, const kaMatrix44f* matrices,
                             unsigned int matrixCount, void* destination, unsigned int destinationStride);
    static void blendVectorsOneWeight(const kaVec4f* source, unsigned int count, const float* weights,
                                      const unsigned char* indices, unsigned int weightCount,
                                      const kaMatrix44f* matrices, unsigned int matrixCount, void* destination,
                                      unsigned int destinationStride);
};

} // namespace Vesk
