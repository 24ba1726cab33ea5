/*
 * Registers the Direct3D vertex array's stream offset as a runtime field that is neither saved nor
 * copied. It builds Direct3D vertex elements for the array's stream and decides which component
 * indices Direct3D accepts for each component type.
 */
#include <kaGfx/kaDxCommonVertexArray2.h>

#include <kaGfx/kaDxVertexDeclaration.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

kaDxCommonVertexArray2::kaDxCommonVertexArray2() : _streamOffset(0) {}

KA_GFX_REFLECT_CLASS(kaDxCommonVertexArray2, KA_ABSTRACT)
{
    KA_FIELD(streamOffset)
        ->setDefault(0)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_GFX_PLATFORM_PROXY();
}

int kaDxCommonVertexArray2::buildVertexElementList(int streamIndex, void* elements)
{
    if (!getVertexStream()) {
        kaReportError("Vertex stream should not be NULL");
        // Without a stream no element is written, and 0 is the count reported.
        return 0;
    }
    // The element buffer is untyped in the interface and is read here as Direct3D vertex elements.
    return buildStreamVertexElements(getVertexStream(), streamIndex, static_cast<D3DVERTEXELEMENT9*>(elements));
}

bool kaDxCommonVertexArray2::validateComponent_Dx(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, int index)
{
    switch (type) {
    case kaVertexData::KA_VERTEX_COMPONENT_POSITION:
    case kaVertexData::KA_VERTEX_COMPONENT_COLOR:
    case kaVertexData::KA_VERTEX_COMPONENT_NORMAL:
        // Position, color and normal accept indices 0 and 1; texture coordinates accept 0 through
        // 7. Weight, index and size accept only 0, the remaining listed types accept any index,
        // and unknown types are refused.
        return index <= 1;
    case kaVertexData::KA_VERTEX_COMPONENT_TEXCOORD:
        return index <= 7;
    case kaVertexData::KA_VERTEX_COMPONENT_WEIGHT:
    case kaVertexData::KA_VERTEX_COMPONENT_INDEX:
    case kaVertexData::KA_VERTEX_COMPONENT_SIZE:
        return index == 0;
    case kaVertexData::KA_VERTEX_COMPONENT_BINORMAL:
    case kaVertexData::KA_VERTEX_COMPONENT_TANGENT:
    case kaVertexData::KA_VERTEX_COMPONENT_CUSTOM:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_PS2:
    case kaVertexData::KA_VERTEX_COMPONENT_STREAM_GC:
        return true;
    default:
        return false;
    }
}

} // namespace Gfx
} // namespace Vesk
