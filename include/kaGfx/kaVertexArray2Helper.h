#ifndef KAGFX_KAVERTEXARRAY2HELPER_H
#define KAGFX_KAVERTEXARRAY2HELPER_H

// kaVertexArray2Helper: the per-vertex interface of the classic vertex arrays over a second-generation
// array (kaVertexArray2). It builds the array's vertex data from a kaVertexFormat, maps usage flags
// onto the array's stream, reads and writes single components of single vertices, hands out whole
// component lists and derives a kaVertexFormat back from the data; it also bounds, scales and
// translates whole components, copies vertices, and packs float data into fixed point (or 32-bit
// colours into 16-bit ones) for console targets.
//
// Most operations exist twice: static, with the array as first argument, and as a member of a helper
// object working on its own array (setVertexArray / the member configure). Vertex indices, texture
// sets, weight stages and matrix slots come after the array; the component index of a list getter or
// of a whole-component operation comes last.
//
// Layout that configure builds for n vertices (one kaVertexData per present component, in this
// order): positions kaVec3fList (n), normals kaVec3fList (n), colours kaVec4ucList (n), each texture
// set s kaVec2fList (n, component index s), blend weights kaFloatList (w * n, component size w, vertex
// major), blend indices kaUnsignedCharList (k * n, component size k), binormals and tangents
// kaVec3fList (n), point-sprite sizes kaFloatList or kaVec2fList (n), sprite angles kaFloatList (n).
//
// Every accessor checks the vertex (and stage or slot) against its list and reports what it cannot
// reach ("Vertex index %u is out of range (%d vertices)."); a failed check gives the neutral answer
// (0, 0.0, null, (0, 0, 0)) and writes nothing. Every setter marks its block dirty; of the getters only
// the pointer form of getTextureCoord and getTextureCoordList do. The list getters of colours,
// weights and blend indices answer the list as a kaDataList: the class depends on what the block holds
// (colours kaVec4ucList or kaUnsignedIntList; weights kaFloatList or a float vector list; indices
// kaUnsignedCharList, kaVec3ucList or kaVec4ucList).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxReflection.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexFormat.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaVec2f.h>
#include <corvale/kaVec3f.h>
#include <corvale/kaVec4f.h>

namespace Vesk {
namespace Gfx {

class kaVertexArray;
class kaVisualContext;

class DRAVIK_API kaVertexArray2Helper : public kaNamedObject {
    KA_DECLARE_CLASS(kaVertexArray2Helper, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexArray)

public:
    typedef kaVertexData::KA_VERTEX_COMPONENT_TYPE ComponentType;

    // Targets of the compression.
// clang-format off
#define KA_COMPRESS_GEOMETRY_TARGET_TYPE_VALUES(X) \
    X(KA_COMPRESS_GEOMETRY_PSX2, 0) X(KA_COMPRESS_GEOMETRY_PSP, 1) X(KA_COMPRESS_GEOMETRY_GAMECUBE, 2) \
    X(KA_COMPRESS_GEOMETRY_XENON, 3) X(KA_COMPRESS_GEOMETRY_PS3, 4) X(KA_COMPRESS_GEOMETRY_OGL, 5)
    // clang-format on
    KA_GFX_DECLARE_ENUM(KA_COMPRESS_GEOMETRY_TARGET_TYPE, KA_COMPRESS_GEOMETRY_TARGET_TYPE_VALUES);
    static kaMetaEnum* getKA_COMPRESS_GEOMETRY_TARGET_TYPEMetaEnum();

    kaVertexArray2Helper();
    kaVertexArray2Helper(const kaVertexArray2Helper& other);

    void setVertexArray(kaVertexArray2* array)
    {
        _vertexArray = array;
    }
    kaVertexArray2* getVertexArray() const
    {
        return _vertexArray;
    }
    void reset()
    {
        _vertexArray = nullptr;
    }

    // --- Configuration ---------------------------------------------------------------------------

    // Builds the layout above on an array without positions; answers the vertex count (an array
    // that already has positions: the warning and its count, nothing created).
    static unsigned int configure(kaVertexArray2* array, const kaVertexFormat& format, unsigned int numVerts,
                                  unsigned int usageFlags, kaVisualContext* context);
    // A helper without an array creates one (the platform's array class) and configures it.
    unsigned int configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                           kaVisualContext* context);
    // Changes nothing; answers 0.
    static unsigned int reconfigure(kaVertexArray2* array, const kaVertexFormat& format, unsigned int numVerts,
                                    unsigned int usageFlags, kaVisualContext* context);
    unsigned int reconfigure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                             kaVisualContext* context);
    // KA_GFX_USAGE_WRITE_ONLY becomes the stream's access mode KA_VERTEX_ACCESS_WRITE (else
    // READ_WRITE); the array gets a stream when it has none.
    static void setUsageFlags(kaVertexArray2* array, unsigned int usageFlags);
    void setUsageFlags(unsigned int usageFlags)
    {
        setUsageFlags(_vertexArray, usageFlags);
    }
    static unsigned int getUsageFlags(const kaVertexArray2* array);
    unsigned int getUsageFlags() const
    {
        return getUsageFlags(_vertexArray);
    }

    // --- Components --------------------------------------------------------------------------------

    static void setPosition(kaVertexArray2* array, unsigned int v, const kaVec3f& position);
    static void getPosition(const kaVertexArray2* array, unsigned int v, kaVec3f& position);
    static const kaVec3f* getPosition(const kaVertexArray2* array, unsigned int v);
    static kaVec3fList* getPositionList(const kaVertexArray2* array, unsigned int c);
    static void setNormal(kaVertexArray2* array, unsigned int v, const kaVec3f& normal);
    static void getNormal(const kaVertexArray2* array, unsigned int v, kaVec3f& normal);
    static const kaVec3f* getNormal(const kaVertexArray2* array, unsigned int v);
    static kaVec3fList* getNormalList(const kaVertexArray2* array, unsigned int c);
    static void setBinormal(kaVertexArray2* array, unsigned int v, const kaVec3f& binormal);
    static void getBinormal(const kaVertexArray2* array, unsigned int v, kaVec3f& binormal);
    static const kaVec3f* getBinormal(const kaVertexArray2* array, unsigned int v);
    static kaVec3fList* getBinormalList(const kaVertexArray2* array, unsigned int c);
    static void setTangent(kaVertexArray2* array, unsigned int v, const kaVec3f& tangent);
    static void getTangent(const kaVertexArray2* array, unsigned int v, kaVec3f& tangent);
    static const kaVec3f* getTangent(const kaVertexArray2* array, unsigned int v);
    static kaVec3fList* getTangentList(const kaVertexArray2* array, unsigned int c);
    // Integer positions (compressed) are read as they are, without fraction, scale or offset.
    static void getPositionUncompressed(const kaVertexArray2* array, unsigned int v, kaVec3f& position);
    // Not available on this platform: reported, (0, 0, 0).
    static void getPositionBlended(const kaVertexArray2* array, unsigned int v, kaVec3f& position);

    // Packed colours: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    static void setColor(kaVertexArray2* array, unsigned int v, unsigned int color);
    static void setColor(kaVertexArray2* array, unsigned int v, const kaVec4f& color);
    static unsigned int getColor(const kaVertexArray2* array, unsigned int v);
    static void getColor(const kaVertexArray2* array, unsigned int v, kaVec4f& color);
    static kaDataList* getColorList(const kaVertexArray2* array, unsigned int c);

    // Weight stage i of vertex v.
    static void setWeight(kaVertexArray2* array, unsigned int i, unsigned int v, float weight);
    static float getWeight(const kaVertexArray2* array, unsigned int i, unsigned int v);
    static kaDataList* getWeightList(const kaVertexArray2* array, unsigned int c);
    // Matrix slot i of vertex v.
    static void setBlendMatrixIndex(kaVertexArray2* array, unsigned int i, unsigned int v, unsigned char index);
    static unsigned char getBlendMatrixIndex(const kaVertexArray2* array, unsigned int i, unsigned int v);
    static kaDataList* getBlendMatrixIndexList(const kaVertexArray2* array, unsigned int c);

    // Texture set s of vertex v.
    static void setTextureCoord(kaVertexArray2* array, unsigned int s, unsigned int v, const kaVec2f& coord);
    static void getTextureCoord(const kaVertexArray2* array, unsigned int s, unsigned int v, kaVec2f& coord);
    static const kaVec2f* getTextureCoord(const kaVertexArray2* array, unsigned int s, unsigned int v);
    static kaVec2fList* getTextureCoordList(const kaVertexArray2* array, unsigned int s);

    // Weights and indices per vertex, of the array's blocks (0 without one) or of one block.
    static unsigned int getWeightCount(const kaVertexArray2* array);
    static unsigned int getIndexCount(const kaVertexArray2* array);
    static unsigned int getWeightCount(kaVertexData* data);
    static unsigned int getIndexCount(const kaVertexData* data);

    // The format of what the array holds (point-sprite sizes and angles are not part of it).
    static void getVertexFormat(const kaVertexArray2* array, kaVertexFormat* format);
    static kaVertexFormat getVertexFormat(const kaVertexArray2* array);

    // Member forms on the helper's array.
    void setPosition(unsigned int v, const kaVec3f& position)
    {
        setPosition(_vertexArray, v, position);
    }
    void getPosition(unsigned int v, kaVec3f& position) const
    {
        getPosition(_vertexArray, v, position);
    }
    const kaVec3f* getPosition(unsigned int v) const
    {
        return getPosition(_vertexArray, v);
    }
    void setNormal(unsigned int v, const kaVec3f& normal)
    {
        setNormal(_vertexArray, v, normal);
    }
    void getNormal(unsigned int v, kaVec3f& normal) const
    {
        getNormal(_vertexArray, v, normal);
    }
    const kaVec3f* getNormal(unsigned int v) const
    {
        return getNormal(_vertexArray, v);
    }
    void setBinormal(unsigned int v, const kaVec3f& binormal)
    {
        setBinormal(_vertexArray, v, binormal);
    }
    void getBinormal(unsigned int v, kaVec3f& binormal) const
    {
        getBinormal(_vertexArray, v, binormal);
    }
    const kaVec3f* getBinormal(unsigned int v) const
    {
        return getBinormal(_vertexArray, v);
    }
    void setTangent(unsigned int v, const kaVec3f& tangent)
    {
        setTangent(_vertexArray, v, tangent);
    }
    void getTangent(unsigned int v, kaVec3f& tangent) const
    {
        getTangent(_vertexArray, v, tangent);
    }
    const kaVec3f* getTangent(unsigned int v) const
    {
        return getTangent(_vertexArray, v);
    }
    void getPositionUncompressed(unsigned int v, kaVec3f& position) const
    {
        getPositionUncompressed(_vertexArray, v, position);
    }
    void getPositionBlended(unsigned int v, kaVec3f& position) const
    {
        getPositionBlended(_vertexArray, v, position);
    }
    void setColor(unsigned int v, unsigned int color)
    {
        setColor(_vertexArray, v, color);
    }
    void setColor(unsigned int v, const kaVec4f& color)
    {
        setColor(_vertexArray, v, color);
    }
    unsigned int getColor(unsigned int v) const
    {
        return getColor(_vertexArray, v);
    }
    void getColor(unsigned int v, kaVec4f& color) const
    {
        getColor(_vertexArray, v, color);
    }
    void setWeight(unsigned int i, unsigned int v, float weight)
    {
        setWeight(_vertexArray, i, v, weight);
    }
    float getWeight(unsigned int i, unsigned int v) const
    {
        return getWeight(_vertexArray, i, v);
    }
    void setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index)
    {
        setBlendMatrixIndex(_vertexArray, i, v, index);
    }
    unsigned char getBlendMatrixIndex(unsigned int i, unsigned int v) const
    {
        return getBlendMatrixIndex(_vertexArray, i, v);
    }
    void setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord)
    {
        setTextureCoord(_vertexArray, s, v, coord);
    }
    void getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const
    {
        getTextureCoord(_vertexArray, s, v, coord);
    }
    const kaVec2f* getTextureCoord(unsigned int s, unsigned int v) const
    {
        return getTextureCoord(_vertexArray, s, v);
    }
    unsigned int getWeightCount() const
    {
        return getWeightCount(_vertexArray.getRaw());
    }
    unsigned int getIndexCount() const
    {
        return getIndexCount(_vertexArray.getRaw());
    }
    void getVertexFormat(kaVertexFormat* format) const
    {
        getVertexFormat(_vertexArray, format);
    }
    kaVertexFormat getVertexFormat() const
    {
        return getVertexFormat(_vertexArray.getRaw());
    }

    // Point-sprite sizes of the helper's array (a kaFloatList: the float forms; a kaVec2fList: the
    // kaVec2f forms).
    virtual void setPointSpriteSize(unsigned int v, const kaVec2f& size);
    virtual void setPointSpriteSize(unsigned int v, float size);
    virtual void getPointSpriteSize(unsigned int v, kaVec2f& size) const;
    virtual float getPointSpriteSize(unsigned int v) const;

    // --- Bounds, transforms, copying and compression -----------------------------------------------

    // Least (greatest) value of a component: the float forms over every scalar, the vector forms per
    // axis. Without the block the answer is untouched.
    static void getMinValue(const kaVertexArray2* array, ComponentType type, float& value, int c);
    static void getMaxValue(const kaVertexArray2* array, ComponentType type, float& value, int c);
    static void getMinValue(const kaVertexArray2* array, ComponentType type, kaVec4f& value, int c);
    static void getMaxValue(const kaVertexArray2* array, ComponentType type, kaVec4f& value, int c);
    // Multiply (add) every element of a component by (to) a float or per axis by (to) a vector.
    static void scale(kaVertexArray2* array, ComponentType type, float factor, int c);
    static void scale(kaVertexArray2* array, ComponentType type, const kaVec4f& factor, int c);
    static void add(kaVertexArray2* array, ComponentType type, float offset, int c);
    static void add(kaVertexArray2* array, ComponentType type, const kaVec4f& offset, int c);
    // Copies vertex s of source to vertex d of the array, for the components of the format.
    static void copyVertex(kaVertexArray2* array, unsigned int d, const kaVertexArray2* source, unsigned int s,
                           const kaVertexFormat& format);
    // Translates a component for the target and answers its scale factor in scale.
    static void computeScaleFactor(kaVertexArray2* array, ComponentType type, KA_COMPRESS_GEOMETRY_TARGET_TYPE target,
                                   kaVec4f& scale);
    // Packs a float component into 1 or 2 bytes per scalar (colours: into the 16-bit colour format named
    // by bytesOrFormat); answers the largest reconstruction error, -1.0 when nothing was packed.
    static float compressVertexData(kaVertexArray2* array, ComponentType type, KA_COMPRESS_GEOMETRY_TARGET_TYPE target,
                                    int bytesOrFormat, const kaVec4f& scale, bool isSigned, unsigned int fraction,
                                    int c);

    void getMinValue(ComponentType type, float& value, int c) const
    {
        getMinValue(_vertexArray, type, value, c);
    }
    void getMaxValue(ComponentType type, float& value, int c) const
    {
        getMaxValue(_vertexArray, type, value, c);
    }
    void getMinValue(ComponentType type, kaVec4f& value, int c) const
    {
        getMinValue(_vertexArray, type, value, c);
    }
    void getMaxValue(ComponentType type, kaVec4f& value, int c) const
    {
        getMaxValue(_vertexArray, type, value, c);
    }
    void scale(ComponentType type, float factor, int c)
    {
        scale(_vertexArray, type, factor, c);
    }
    void scale(ComponentType type, const kaVec4f& factor, int c)
    {
        scale(_vertexArray, type, factor, c);
    }
    void add(ComponentType type, float offset, int c)
    {
        add(_vertexArray, type, offset, c);
    }
    void add(ComponentType type, const kaVec4f& offset, int c)
    {
        add(_vertexArray, type, offset, c);
    }
    void copyVertex(unsigned int d, const kaVertexArray2* source, unsigned int s, const kaVertexFormat& format)
    {
        copyVertex(_vertexArray, d, source, s, format);
    }
    void copyVertex(unsigned int d, const kaVertexArray2Helper* source, unsigned int s, const kaVertexFormat& format)
    {
        copyVertex(_vertexArray, d, source ? source->getVertexArray() : nullptr, s, format);
    }
    // From a classic vertex array.
    virtual void copyVertex(unsigned int d, const kaVertexArray* source, unsigned int s, const kaVertexFormat& format);
    void computeScaleFactor(ComponentType type, KA_COMPRESS_GEOMETRY_TARGET_TYPE target, kaVec4f& scale)
    {
        computeScaleFactor(_vertexArray, type, target, scale);
    }
    float compressVertexData(ComponentType type, KA_COMPRESS_GEOMETRY_TARGET_TYPE target, int bytesOrFormat,
                             const kaVec4f& scale, bool isSigned, unsigned int fraction, int c)
    {
        return compressVertexData(_vertexArray, type, target, bytesOrFormat, scale, isSigned, fraction, c);
    }

protected:
    kaSmartPointer<kaVertexArray2> _vertexArray;
};

} // namespace Gfx
} // namespace Vesk

#endif
