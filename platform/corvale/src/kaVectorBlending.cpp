/*
 * Skins vertices: each source vector is transformed as a row vector by matrices chosen per vertex,
 * the results are weighted and summed, and x, y and z are written as three packed floats into a
 * strided destination. Weights and indices are laid out vertex by vertex, weightCount entries
 * each. The one-weight form reads only the first index of each vertex and ignores the weights.
 */
#include <corvale/kaVectorBlending.h>

#include <corvale/kaMatrix44f.h>
#include <corvale/kaVec4f.h>

#include <cstring>

namespace Vesk {

namespace {

inline void store(void* destination, unsigned int stride, unsigned int v, float x, float y, float z)
{
    const float xyz[3] = {x, y, z};
    // Vertex v starts v * stride bytes in, and memcpy writes the floats without needing that
    // address to be aligned.
    std::memcpy(static_cast<unsigned char*>(destination) + static_cast<size_t>(v) * stride, xyz, sizeof xyz);
}

} // namespace

void kaVectorBlending::blendVectors(const kaVec4f* source, unsigned int count, const float* weights,
                                    const unsigned char* indices, unsigned int weightCount, const kaMatrix44f* matrices,
                                    unsigned int matrixCount, void* destination, unsigned int destinationStride)
{
    // Any null array makes the call write nothing, and a weightCount of 0 writes zeros for every
    // vertex.
    if (!source || !weights || !indices || !matrices || !destination) return;
    for (unsigned int v = 0; v < count; ++v) {
        const kaVec4f& s = source[v];
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (unsigned int k = 0; k < weightCount; ++k) {
            const float weight = weights[static_cast<size_t>(v) * weightCount + k];
            const unsigned int index = indices[static_cast<size_t>(v) * weightCount + k];
            // An index past the matrices drops that influence and its weight. For example, with w
            // = 1, weights 0.25 and 0.75 on matrices that translate x by 4 and by 8 move x by 1 +
            // 6 = 7.
            if (index >= matrixCount) continue;
            const kaMatrix44f& m = matrices[index];
            x += weight * (s.x * m[0][0] + s.y * m[1][0] + s.z * m[2][0] + s.w * m[3][0]);
            y += weight * (s.x * m[0][1] + s.y * m[1][1] + s.z * m[2][1] + s.w * m[3][1]);
            z += weight * (s.x * m[0][2] + s.y * m[1][2] + s.z * m[2][2] + s.w * m[3][2]);
        }
        store(destination, destinationStride, v, x, y, z);
    }
}

void kaVectorBlending::blendVectorsOneWeight(const kaVec4f* source, unsigned int count, const float*,
                                             const unsigned char* indices, unsigned int weightCount,
                                             const kaMatrix44f* matrices, unsigned int matrixCount, void* destination,
                                             unsigned int destinationStride)
{
    if (!source || !indices || !matrices || !destination || weightCount == 0) return;
    for (unsigned int v = 0; v < count; ++v) {
        const kaVec4f& s = source[v];
        // weightCount still steps through the index array, one row of that many indices per
        // vertex.
        const unsigned int index = indices[static_cast<size_t>(v) * weightCount];
        // An index past the matrices writes the source position untransformed.
        if (index >= matrixCount) {
            store(destination, destinationStride, v, s.x, s.y, s.z);
            continue;
        }
        const kaMatrix44f& m = matrices[index];
        store(destination, destinationStride, v, s.x * m[0][0] + s.y * m[1][0] + s.z * m[2][0] + s.w * m[3][0],
              s.x * m[0][1] + s.y * m[1][1] + s.z * m[2][1] + s.w * m[3][1],
              s.x * m[0][2] + s.y * m[1][2] + s.z * m[2][2] + s.w * m[3][2]);
    }
}

} // namespace Vesk
