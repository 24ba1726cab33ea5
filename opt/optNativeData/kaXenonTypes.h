// The Xenon plug-in's view of the graphics library's vertex data: short names for the component
// types and list classes its three parts test blocks against.
#pragma once

#include <basken/kaDataList.h>
#include <corvale/kaMathLists.h>
#include <kaGfx/kaDxCommonVertexArray2.h>
#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaVertexData.h>
#include <xbox360/XGHelpers.h>

namespace Vesk {
namespace Xenon {

typedef Gfx::kaVertexData VD;
typedef Gfx::kaDxCommonVertexStream Stream;

// True when the list's class is exactly List (exact) or List or one derived from it (isKind).
template <class List>
bool isExact(const kaDataList* list)
{
    return list && list->isOfExactType(List::getClassTypeSafe());
}
template <class List>
bool isKind(const kaDataList* list)
{
    return list && list->isOfType(List::getClassTypeSafe());
}

// The packed forms the compression writes.
enum : int {
    UNCOMPRESSED = -1,
    PACKED_UNIT_VECTOR = static_cast<int>(XGDECLTYPE_DEC3N),
    PACKED_WEIGHTS_8 = static_cast<int>(XGDECLTYPE_UBYTE4N),
    PACKED_WEIGHTS_16 = static_cast<int>(XGDECLTYPE_USHORT4N),
    PACKED_TEXCOORD = static_cast<int>(XGDECLTYPE_FLOAT16_2)
};

} // namespace Xenon
} // namespace Vesk
