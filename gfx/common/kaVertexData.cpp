/*
 * Defines the vertex data block: a named object that holds one component's data list together with
 * its type, index, size, user ID, fixed-point fraction scale and offset, and dirty flag. The block
 * is reflected so it can be read from and written to object files. After a read, postRead refuses
 * the file if the list holds objects. kaCompareVertexData is a predicate that checks only the
 * fields whose match flag is set. kaVertexDataList scans its elements in order with such a
 * predicate and returns the first match.
 */
#include <kaGfx/kaVertexData.h>

#include "common/kaNestedMetaEnum.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <corvale/kaMathMetaFields.h>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaVertexData, KA_VERTEX_COMPONENT_TYPE, KA_VERTEX_COMPONENT_TYPE_VALUES)

kaVertexData::kaVertexData()
    : _componentType(KA_VERTEX_COMPONENT_NONE), _componentIndex(0), _componentSize(1), _userID(0),
      _componentFraction(0), _componentFractionScale(1.0f, 1.0f, 1.0f, 1.0f), _abstract(false), _compressionType(-1),
      _dirty(true)
{}

// Every field is copied, including the dirty flag and the fraction metadata.
kaVertexData::kaVertexData(const kaVertexData& other)
    : kaNamedObject(other), _data(other._data), _componentType(other._componentType),
      _componentIndex(other._componentIndex), _componentSize(other._componentSize), _userID(other._userID),
      _componentFraction(other._componentFraction), _componentFractionScale(other._componentFractionScale),
      _componentFractionOffset(other._componentFractionOffset), _abstract(other._abstract),
      _compressionType(other._compressionType), _dirty(other._dirty)
{}

KA_GFX_REFLECT_CLASS(kaVertexData, KA_CONCRETE)
{
    KA_FIELD(data);
    KA_FIELD(componentType)
        ->setGetMetaEnumFunction(&kaVertexData::getKA_VERTEX_COMPONENT_TYPEMetaEnum)
        ->setDefault(KA_VERTEX_COMPONENT_NONE);
    KA_FIELD(componentIndex)->setDefault(0);
    KA_FIELD(componentSize)->setDefault(1);
    KA_FIELD(userID)->setDefault(0);
    KA_FIELD(componentFraction)->setDefault(0);
    KA_FIELD(componentFractionScale)->setDefault(kaVec4f(1.0f, 1.0f, 1.0f, 1.0f));
    KA_FIELD(componentFractionOffset)->setDefault(kaVec4f(0.0f, 0.0f, 0.0f, 0.0f));
    KA_FIELD(abstract)->setDefault(false);
    KA_FIELD(compressionType)->setDefault(-1);
    // Not written to object files: a block read back starts dirty.
    KA_FIELD(dirty)->setDefault(true)->setPersistent(false);
    KA_DEPENDS_ON(kaDataList);
}

void kaVertexData::postRead()
{
    kaNamedObject::postRead();
    kaDataList* data = _data.getRaw();
    // A data list of objects refuses the whole file being read, not just this block.
    if (kaObjectList::dynamicCast(data) || kaNonRefCountedObjectList::dynamicCast(data)) {
        kaReportError("Vertex data refused: its data is a list of objects");
        kaObjectFileReader::refuseCurrentFile("a vertex data block whose data is a list of objects");
    }
}

bool kaCompareVertexData::operator()(const kaVertexData* data) const
{
    // A null entry never matches. With no match flag set, any non-null block matches.
    if (!data) return false;
    if (_matchType && data->getComponentType() != _type) return false;
    if (_matchIndex && data->getComponentIndex() != _index) return false;
    if (_matchUserID && data->getUserID() != _userID) return false;
    if (_matchSize && data->getComponentSize() != _size) return false;
    if (_matchAbstract && data->getAbstract() != _abstract) return false;
    return true;
}

KA_GFX_REFLECT_CLASS(kaVertexDataList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaVertexData);
}

kaVertexData* kaVertexDataList::findVertexData(const kaCompareVertexData& key) const
{
    // The scan runs in list order, so the first match wins and later duplicates are never returned
    // by this call.
    for (int i = 0; i < _count; ++i) {
        kaVertexData* data = static_cast<kaVertexData*>(getArray()[i]);
        if (key(data)) return data;
    }
    return nullptr;
}

kaVertexData* kaVertexDataList::findVertexData(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int index) const
{
    // Only type and index are compared; user ID, size and abstract are ignored.
    return findVertexData(kaCompareVertexData().type(type).index(index));
}

kaVertexData* kaVertexDataList::findVertexDataByUserID(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int userID,
                                                       unsigned int index) const
{
    // User ID is added to type and index, and it is converted to int for the comparison.
    return findVertexData(kaCompareVertexData().type(type).userID(static_cast<int>(userID)).index(index));
}

} // namespace Gfx
} // namespace Vesk
