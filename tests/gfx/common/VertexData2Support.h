#ifndef TESTS_GFX_COMMON_VERTEXDATA2SUPPORT_H
#define TESTS_GFX_COMMON_VERTEXDATA2SUPPORT_H

// Second-generation vertex data for the tests: blocks over new element lists, and a new array.

#include "GfxTestClasses.h"

#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexArray2Helper.h>
#include <kaGfx/kaVertexData.h>

#include <corvale/kaMathLists.h>

#include <initializer_list>
#include <vector>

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

// A point of a flat test shape (clip space; the arrays below put it at z = 0.5).
struct FlatVertex {
    float x, y;
};

// Engine colours (0xAABBGGRR) as a colour block's list of count entries, repeating the given ones.
inline kaSmartPointer<kaVec4ucList> makeColorList(const std::vector<unsigned int>& colors, size_t count)
{
    kaSmartPointer<kaVec4ucList> list = makeList<kaVec4ucList>(static_cast<int>(count));
    for (size_t v = 0; v < count; ++v) {
        const unsigned int c = colors[v % colors.size()];
        list->getArray()[v] = kaVec4uc(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
    }
    return list;
}

// A second-generation array of positions (z = 0.5) and, when colours are given, colours.
inline kaSmartPointer<kaVertexArray2> makeFlatArray2(const std::vector<FlatVertex>& vertices,
                                                     const std::vector<unsigned int>& colors)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaSmartPointer<kaVec3fList> positions = makeList<kaVec3fList>(static_cast<int>(vertices.size()));
    for (unsigned int v = 0; v < vertices.size(); ++v) {
        positions->getArray()[v] = kaVec3f(vertices[v].x, vertices[v].y, 0.5f);
    }
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    if (!colors.empty()) attach(array, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeColorList(colors, vertices.size()));
    return array;
}

} // namespace Gfx
} // namespace Vesk

#endif
