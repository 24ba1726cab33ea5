#ifndef KAGFX_KAVERTEXARRAY_H
#define KAGFX_KAVERTEXARRAY_H

// kaVertexArray: the abstract base of the classic (first-generation) vertex arrays: a vertex count,
// usage flags (KA_GFX_USAGE_FLAGS) and a per-vertex interface to positions, normals, binormals,
// tangents, colours, blend weights, blend matrix indices, texture coordinates and point-sprite sizes
// and angles, with configuration and windowed editing. kaVertexArray1_1 implements what all
// platforms share; the platform classes implement the rest on their own storage. Instantiating
// kaVertexArray gives the Direct3D 9 array (kaDx9VertexArray1_1).
//
// Indices are unsigned; where an operation takes a component number (weight, matrix index, texture
// set) and a vertex index, the component number comes first.
//
// Also here: kaVertexArrayList (a list of arrays holding a reference each), copyVertex (copies one
// vertex between two arrays for the components of a format) and the accessors of a classic edit
// window (kaComponentEditInfo, kaVertexFormat.h).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaTObjectList.h>
#include <kaGfx/kaVertexFormat.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {
namespace Gfx {

class kaVisualContext;

class DRAVIK_API kaVertexArray : public kaObject {
    KA_DECLARE_CLASS(kaVertexArray, Vesk::kaObject)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, vdata)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, numVerts)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vtype)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, usageFlags)

public:
    kaVertexArray();
    kaVertexArray(const kaVertexArray& other);

    // Sets the array up; returns the bytes of storage it allocated, 0 when it refuses (an array that
    // already has vertices).
    virtual unsigned int configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                                   kaVisualContext* context) = 0;
    // The same from a first-generation vertex type (KA_GFX_VERTEX_FIELD_MASK bits).
    virtual unsigned int configure(unsigned int vtype, unsigned int numVerts, unsigned int usageFlags,
                                   kaVisualContext* context) = 0;
    virtual const kaVertexFormat& getVertexFormat() const = 0;
    virtual void getEditableComponent(kaComponentEditInfo* info, unsigned int editFlags) = 0;
    virtual void commitComponentEdits(const kaComponentEditInfo& info, unsigned int commitFlags) = 0;
    virtual void setPosition(unsigned int v, const kaVec3f& position) = 0;
    virtual const kaVec3f* getPosition(unsigned int v) const = 0;
    virtual void getPosition(unsigned int v, kaVec3f& position) const = 0;
    virtual void setNormal(unsigned int v, const kaVec3f& normal) = 0;
    virtual const kaVec3f* getNormal(unsigned int v) const = 0;
    virtual void getNormal(unsigned int v, kaVec3f& normal) const = 0;
    virtual void setBinormal(unsigned int v, const kaVec3f& binormal) = 0;
    virtual const kaVec3f* getBinormal(unsigned int v) const = 0;
    virtual void getBinormal(unsigned int v, kaVec3f& binormal) const = 0;
    virtual void setTangent(unsigned int v, const kaVec3f& tangent) = 0;
    virtual const kaVec3f* getTangent(unsigned int v) const = 0;
    virtual void getTangent(unsigned int v, kaVec3f& tangent) const = 0;
    virtual void setColor(unsigned int v, const kaVec4f& color) = 0;
    // A packed colour: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    virtual void setColor(unsigned int v, unsigned int color) = 0;
    virtual void getColor(unsigned int v, kaVec4f& color) const = 0;
    virtual unsigned int getColor(unsigned int v) const = 0;
    virtual void setWeight(unsigned int w, unsigned int v, float weight) = 0;
    virtual float getWeight(unsigned int w, unsigned int v) const = 0;
    virtual void validateBlendWeights() = 0;
    virtual void setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index) = 0;
    virtual unsigned char getBlendMatrixIndex(unsigned int i, unsigned int v) const = 0;
    virtual void setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord) = 0;
    virtual const kaVec2f* getTextureCoord(unsigned int s, unsigned int v) const = 0;
    virtual void getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const = 0;
    virtual void setPointSpriteSize(unsigned int v, kaVec2f size) = 0;
    virtual void setPointSpriteSize(unsigned int v, float size) = 0;
    virtual void getPointSpriteSize(unsigned int v, kaVec2f& size) const = 0;
    virtual float getPointSpriteSize(unsigned int v) const = 0;
    virtual void setPointSpriteRadian(unsigned int v, float angle) = 0;
    virtual float getPointSpriteRadian(unsigned int v) const = 0;
    // Drops the array's tie to its context's device resources.
    virtual void reset() = 0;
    // Changes format and vertex count, keeping the data of the components both formats have;
    // returns what the new configuration returned.
    virtual unsigned int reconfigure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                                     kaVisualContext* context) = 0;
    virtual void setUsageFlags(unsigned int usageFlags) { _usageFlags = usageFlags; }

    unsigned int getCount() const { return _numVerts; }
    unsigned int getUsageFlags() const { return _usageFlags; }
    // The table of component arrays of the abstract layout.
    void* const* getRawVertexData() const { return _vdata; }
    unsigned int getWeightCount() const { return getVertexFormat().getBlendWeightCount(); }

    // Copies vertex s of src to vertex d of dst for the components of the format (as a rule the
    // intersection of the two arrays' formats). The last blend weight is not copied but derived:
    // 1 minus the sum of the others (0 when they sum to more than 1, which is reported).
    static void copyVertex(kaVertexArray* dst, unsigned int d, const kaVertexArray* src, unsigned int s,
                           const kaVertexFormat& format);

protected:
    void** _vdata;
    unsigned int _numVerts;
    unsigned int _vtype;
    unsigned int _usageFlags;
};

class DRAVIK_API kaVertexArrayList : public kaTObjectList<kaVertexArray> {
    KA_DECLARE_CLASS(kaVertexArrayList, Vesk::kaObjectList)
};

// Element n of a classic edit window. A window of another component type is reported and still
// read; a window without data or with stride 0 is reported and gives a zeroed element that belongs
// to no array.
DRAVIK_API kaVec3f& kaGetPosition(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API kaVec3f& kaGetNormal(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API unsigned int& kaGetColor(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API float& kaGetBlendWeight(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API unsigned char& kaGetBlendMatrixIndex(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API kaVec2f& kaGetTextureCoord2D(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API float& kaGetPointSpriteSize(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API float& kaGetPointSpriteRadian(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API kaVec3f& kaGetBinormal(const kaComponentEditInfo& componentInfo, unsigned int n);
DRAVIK_API kaVec3f& kaGetTangent(const kaComponentEditInfo& componentInfo, unsigned int n);

} // namespace Gfx
} // namespace Vesk

#endif
