#ifndef TESTS_GFX_COMMON_VERTEXDATA2SUPPORT_H
#define TESTS_GFX_COMMON_VERTEXDATA2SUPPORT_H

// Second-generation vertex data for the tests: blocks over new element lists, and a new array.

#include "GfxTestClasses.h"

#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexArray2Helper.h>
#include <kaGfx/kaVertexData.h>

#include <corvale/kaMathLists.h>

#include <initializer_list>

namespace Vesk {
namespace Gfx {

typedef kaVertexData VD;

template <class List>
kaSmartPointer<List> makeList(int count)
{
    kaSmartPointer<List> list(List::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    list->setCount(count);
    return list;
}

template <class List>
kaSmartPointer<List> makeListOf(std::initializer_list<typename List::ValueType> values)
{
    kaSmartPointer<List> list = makeList<List>(0);
    for (const typename List::ValueType& value : values) list->append(value);
    return list;
}

inline kaSmartPointer<kaVertexData> makeBlock(VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, kaDataList* data,
                                              unsigned int componentSize = 1)
{
    kaSmartPointer<kaVertexData> block(kaVertexData::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    block->setComponentType(type);
    block->setComponentIndex(index);
    block->setComponentSize(componentSize);
    block->setData(data);
    return block;
}

inline kaSmartPointer<kaVertexArray2> makeArray2()
{
    return kaSmartPointer<kaVertexArray2>(
        kaVertexArray2::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
}

// Attaches a block over the list to the array and answers it.
inline kaVertexData* attach(kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index,
                            kaDataList* data, unsigned int componentSize = 1)
{
    kaSmartPointer<kaVertexData> block = makeBlock(type, index, data, componentSize);
    array->getObjectList()->append(block.getRaw());
    return block.getRaw();
}

} // namespace Gfx
} // namespace Vesk

#endif
