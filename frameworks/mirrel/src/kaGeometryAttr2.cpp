/*
 * Registers the geometry attribute, whose default primitive matches the constructor, and counts
 * and draws its primitives.
 */
#include <mirrel/kaGeometryAttr2.h>

#include <basken/kaMetaField.h>
#include <kaGfx/kaVisualContext.h>
#include <mirrel/kaMirrelReflection.h>

namespace Vesk {

KA_REFLECT_CLASS(kaMirrelReflection, kaGeometryAttr2, KA_CONCRETE)
{
    KA_FIELD(vertexArray);
    KA_FIELD(primitive)->setGetMetaEnumFunction(&Gfx::getKA_GFX_DRAWMetaEnum)->setDefault(Gfx::KA_GFX_DRAW_TRIANGLES);
    KA_DEPENDS_ON(Gfx::kaVertexArray2);
}

kaGeometryAttr2::kaGeometryAttr2() : _primitive(Gfx::KA_GFX_DRAW_TRIANGLES) {}

// Counts from getCount(0) of the array, or 0 without an array. For 7 vertices: 7 points, 3 lines,
// 6 strip lines, 2 triangles, 5 strip or fan triangles, 1 quad; an unlisted primitive gives 0.
int kaGeometryAttr2::getPrimitiveCount() const
{
    const int n = _vertexArray ? static_cast<int>(_vertexArray->getCount(0)) : 0;
    switch (_primitive) {
    case Gfx::KA_GFX_DRAW_POINTS:
        return n;
    case Gfx::KA_GFX_DRAW_LINES:
        return n / 2;
    case Gfx::KA_GFX_DRAW_LINE_STRIP:
        return n > 1 ? n - 1 : 0;
    case Gfx::KA_GFX_DRAW_TRIANGLES:
        return n / 3;
    case Gfx::KA_GFX_DRAW_TRIANGLE_STRIP:
    case Gfx::KA_GFX_DRAW_TRIANGLE_FAN:
        return n > 2 ? n - 2 : 0;
    case Gfx::KA_GFX_DRAW_QUADS:
        return n / 4;
    default:
        return 0;
    }
}

void kaGeometryAttr2::apply(Gfx::kaVisualContext* context)
{
    const int count = getPrimitiveCount();
    // This test also covers a missing array and an unlisted primitive, since both count 0.
    if (!context || count <= 0) return;
    context->setVertexArray(_vertexArray.getRaw(), 0);
    context->draw(_primitive, count, 0);
}

} // namespace Vesk
