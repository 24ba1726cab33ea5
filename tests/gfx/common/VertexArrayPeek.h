#ifndef TESTS_GFX_COMMON_VERTEXARRAYPEEK_H
#define TESTS_GFX_COMMON_VERTEXARRAYPEEK_H

// Vertex arrays for the tests: a new Direct3D 9 classic array, and access to the members a test
// sets up by hand (the abstract layout of an array read from an older file).

#include "GfxTestClasses.h"

#include "win32DX9/kaDx9VertexArray1_1.h"

#include <kaGfx/kaVertexArray1_1.h>

namespace Vesk {
namespace Gfx {

struct VertexArrayPeek : kaDx9VertexArray1_1 {
    static void**& vdata(kaVertexArray1_1* a) { return a->*(&VertexArrayPeek::_vdata); }
    static unsigned int& numVerts(kaVertexArray1_1* a) { return a->*(&VertexArrayPeek::_numVerts); }
    static unsigned int& vtype(kaVertexArray1_1* a) { return a->*(&VertexArrayPeek::_vtype); }
    static float*& blendWeights(kaVertexArray1_1* a) { return a->*(&VertexArrayPeek::_blendWeights); }
    static unsigned char*& blendIndices(kaVertexArray1_1* a) { return a->*(&VertexArrayPeek::_blendIndices); }
    static void* block(size_t bytes) { return kaMemory::kaMallocTracked(bytes, 16, "Gfx", "test block"); }
};

inline kaSmartPointer<kaDx9VertexArray1_1> makeVertexArray()
{
    return kaSmartPointer<kaDx9VertexArray1_1>(
        kaDx9VertexArray1_1::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
}

inline kaVertexFormat formatOf(bool positions, bool normals, bool colors, unsigned char sets, unsigned char weights = 0,
                               unsigned char indices = 0)
{
    kaVertexFormat format;
    format.setHasPositions(positions);
    format.setHasNormals(normals);
    format.setHasVertexColors(colors);
    format.setTextureCoordCount(sets);
    format.setBlendWeightCount(weights);
    format.setBlendIndexCount(indices);
    return format;
}

} // namespace Gfx
} // namespace Vesk

#endif
