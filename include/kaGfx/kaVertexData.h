#ifndef KAGFX_KAVERTEXDATA_H
#define KAGFX_KAVERTEXDATA_H

// Vertex data of the second-generation vertex arrays: each component (all positions, one
// texture-coordinate set, the blend weights ...) is one kaVertexData block, an element list plus the
// description of how its elements are read:
//
//   _data                 the element list (any list class of the core or math library);
//   _componentType        what the elements are (KA_VERTEX_COMPONENT_TYPE);
//   _componentIndex       which one of several components of that type (texture set, colour);
//   _componentSize        list elements per vertex (3 for a float list of 3 floats per vertex, 1 for
//                         a list of 3-vectors);
//   _userID               a free identifier (shader input lists, stream offsets);
//   _componentFraction,   fixed-point elements: fraction bits, and the per-axis scale and offset
//   _componentFractionScale, _componentFractionOffset   applied when they are read back;
//   _abstract             the block holds the engine-side copy of a component that a platform keeps
//                         in its own layout too;
//   _compressionType      platform code of the packed form, -1 when not packed;
//   _dirty                the elements changed since a platform last copied them (not written to
//                         object files: a loaded block starts dirty).
//
// kaVertexDataList holds blocks (one reference each) and finds them with a kaCompareVertexData key,
// which compares only the criteria set on it:
//
//   kaVertexData* uv1 = list->findVertexData(kaCompareVertexData().type(KA_VERTEX_COMPONENT_TEXCOORD).index(1));

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaGfxMemory.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTObjectList.h>

#include <basken/kaDataList.h>
#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaVec4f.h>

namespace Vesk {
class kaVec4fMetaField;
}

namespace Vesk {
namespace Gfx {

class kaCompareVertexData;

class DRAVIK_API kaVertexData : public kaNamedObject {
    KA_DECLARE_CLASS(kaVertexData, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, data)
    KA_DECLARE_FIELD(kaEnumMetaField, componentType)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, componentIndex)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, componentSize)
    KA_DECLARE_FIELD(kaIntMetaField, userID)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, componentFraction)
    KA_DECLARE_FIELD(kaVec4fMetaField, componentFractionScale)
    KA_DECLARE_FIELD(kaVec4fMetaField, componentFractionOffset)
    KA_DECLARE_FIELD(kaBoolMetaField, abstract)
    KA_DECLARE_FIELD(kaIntMetaField, compressionType)
    KA_DECLARE_FIELD(kaBoolMetaField, dirty)

public:
    // clang-format off
#define KA_VERTEX_COMPONENT_TYPE_VALUES(X) \
    X(KA_VERTEX_COMPONENT_NONE, 0) X(KA_VERTEX_COMPONENT_POSITION, 1) X(KA_VERTEX_COMPONENT_COLOR, 2) \
    X(KA_VERTEX_COMPONENT_NORMAL, 3) X(KA_VERTEX_COMPONENT_TEXCOORD, 4) X(KA_VERTEX_COMPONENT_WEIGHT, 5) \
    X(KA_VERTEX_COMPONENT_INDEX, 6) X(KA_VERTEX_COMPONENT_BINORMAL, 7) X(KA_VERTEX_COMPONENT_TANGENT, 8) \
    X(KA_VERTEX_COMPONENT_SIZE, 9) X(KA_VERTEX_COMPONENT_CUSTOM, 10) X(KA_VERTEX_COMPONENT_STREAM_PS2, 11) \
    X(KA_VERTEX_COMPONENT_STREAM_GC, 12) X(KA_VERTEX_COMPONENT_RADIAN, 13) X(KA_VERTEX_COMPONENT_STREAM_PSP, 14) \
    X(KA_VERTEX_COMPONENT_STREAM_XENON, 15) X(KA_VERTEX_COMPONENT_STREAM_PS3, 16) \
    X(KA_VERTEX_COMPONENT_STREAM_WII, 17) X(KA_VERTEX_COMPONENT_STREAM_OGL, 18) \
    X(KA_VERTEX_COMPONENT_STREAM_KDM_SPRITE, 19)
    // clang-format on
    // INDEX: blend matrix indices; WEIGHT: blend weights; SIZE: point-sprite sizes; RADIAN: point-sprite
    // angles. The STREAM kinds name per-platform stream types, which no platform accepts as vertex data.
    KA_GFX_DECLARE_ENUM(KA_VERTEX_COMPONENT_TYPE, KA_VERTEX_COMPONENT_TYPE_VALUES);
    enum : unsigned int { KA_VERTEX_COMPONENT_TYPE_COUNT = 20 };
    static kaMetaEnum* getKA_VERTEX_COMPONENT_TYPEMetaEnum();

    kaVertexData();
    kaVertexData(const kaVertexData& other);

    // Read from an object file: a block whose data is a list of objects (pointers, not components; one
    // such list may even hold the block itself) makes the file refused.
    void postRead() override;

    kaDataList* getData()
    {
        return _data;
    }
    const kaDataList* getData() const
    {
        return _data;
    }
    void setData(kaDataList* data)
    {
        _data = data;
    }
    KA_VERTEX_COMPONENT_TYPE getComponentType() const
    {
        return _componentType;
    }
    void setComponentType(KA_VERTEX_COMPONENT_TYPE type)
    {
        _componentType = type;
    }
    unsigned int getComponentIndex() const
    {
        return _componentIndex;
    }
    void setComponentIndex(unsigned int index)
    {
        _componentIndex = index;
    }
    unsigned int getComponentSize() const
    {
        return _componentSize;
    }
    void setComponentSize(unsigned int size)
    {
        _componentSize = size;
    }
    int getUserID() const
    {
        return _userID;
    }
    void setUserID(int userID)
    {
        _userID = userID;
    }
    unsigned int getComponentFraction() const
    {
        return _componentFraction;
    }
    void setComponentFraction(unsigned int fraction)
    {
        _componentFraction = fraction;
    }
    const kaVec4f& getComponentFractionScale() const
    {
        return _componentFractionScale;
    }
    void setComponentFractionScale(const kaVec4f& scale)
    {
        _componentFractionScale = scale;
    }
    const kaVec4f& getComponentFractionOffset() const
    {
        return _componentFractionOffset;
    }
    void setComponentFractionOffset(const kaVec4f& offset)
    {
        _componentFractionOffset = offset;
    }
    bool getAbstract() const
    {
        return _abstract;
    }
    void setAbstract(bool abstract)
    {
        _abstract = abstract;
    }
    int getCompressionType() const
    {
        return _compressionType;
    }
    void setCompressionType(int type)
    {
        _compressionType = type;
    }
    bool getDirty() const
    {
        return _dirty;
    }
    void setDirty(bool dirty)
    {
        _dirty = dirty;
    }

protected:
    kaSmartPointer<kaDataList> _data;
    KA_VERTEX_COMPONENT_TYPE _componentType;
    unsigned int _componentIndex;
    unsigned int _componentSize;
    int _userID;
    unsigned int _componentFraction;
    kaVec4f _componentFractionScale;
    kaVec4f _componentFractionOffset;
    bool _abstract;
    int _compressionType;
    bool _dirty;
};

// The search key of vertex data: each criterion set on it must match; a key without criteria matches
// every block, and no key matches a null one. Criteria are chained:
//   kaCompareVertexData().type(kaVertexData::KA_VERTEX_COMPONENT_POSITION).index(0).abstract(false)
class DRAVIK_API kaCompareVertexData : public kaGfxPlainObject {
public:
    kaCompareVertexData()
        : _matchType(false), _matchIndex(false), _matchSize(false), _matchUserID(false), _matchAbstract(false),
          _type(kaVertexData::KA_VERTEX_COMPONENT_NONE), _index(0), _size(0), _userID(0), _abstract(false)
    {}

    kaCompareVertexData& type(kaVertexData::KA_VERTEX_COMPONENT_TYPE componentType)
    {
        _type = componentType;
        _matchType = true;
        return *this;
    }
    kaCompareVertexData& index(unsigned int componentIndex)
    {
        _index = componentIndex;
        _matchIndex = true;
        return *this;
    }
    kaCompareVertexData& size(unsigned int componentSize)
    {
        _size = componentSize;
        _matchSize = true;
        return *this;
    }
    kaCompareVertexData& userID(int id)
    {
        _userID = id;
        _matchUserID = true;
        return *this;
    }
    kaCompareVertexData& abstract(bool isAbstract)
    {
        _abstract = isAbstract;
        _matchAbstract = true;
        return *this;
    }

    bool operator()(const kaVertexData* data) const;

private:
    bool _matchType;
    bool _matchIndex;
    bool _matchSize;
    bool _matchUserID;
    bool _matchAbstract;
    // Read only while their switch is set.
    kaVertexData::KA_VERTEX_COMPONENT_TYPE _type;
    unsigned int _index;
    unsigned int _size;
    int _userID;
    bool _abstract;
};

class DRAVIK_API kaVertexDataList : public kaTObjectList<kaVertexData> {
    KA_DECLARE_CLASS(kaVertexDataList, Vesk::kaObjectList)

public:
    // The first block (in list order) that the key matches; null when none does.
    kaVertexData* findVertexData(const kaCompareVertexData& key) const;
    kaVertexData* findVertexData(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int index) const;
    // The arguments stand in the order type, user id, component index.
    kaVertexData* findVertexDataByUserID(kaVertexData::KA_VERTEX_COMPONENT_TYPE type, unsigned int userID,
                                         unsigned int index) const;
};

} // namespace Gfx
} // namespace Vesk

#endif
