#ifndef GFX_WII_KAWIIVERTEXARRAY1_1_H
#define GFX_WII_KAWIIVERTEXARRAY1_1_H

// kaWiiVertexArray1_1: the classic vertex array of the Wii back end. It keeps the component arrays of
// kaVertexArray1_1 (one array per component, in the component table), in host byte order, with one
// change: when the format has binormals or tangents, normal, binormal and tangent of a vertex share one
// interleaved 36-byte record in the normal array (the layout the Wii reads as one normal/binormal/tangent
// attribute); the separate binormal and tangent arrays are then empty. Every accessor, edit window,
// validation and conversion uses that layout whenever binormals or tangents are present.
//
//   kaSmartPointer<kaWiiVertexArray1_1> array(kaWiiVertexArray1_1::instantiateRefTracked(16, "Gfx"));
//   array->configure(format, 100, 0, context);
//   array->setPosition(0, kaVec3f(0, 1, 0));          // marks the array dirty
//   context->setVertexArray(array.getRaw());           // the Wii context draws it
//
// Colours are stored packed in the Wii order (KA_MATH_COLORSPACE_FORMAT_WII: red in the top byte).
//
// Every write marks the array dirty (_WiiVertexBufferDirtyFlags); the draw entries flush a dirty array
// (flushCaches: the validation the "GFX" settings "validateNormals" and "validateBlendWeights" ask for)
// before they draw it. The array keeps the draw-sync token of its last draw (_lSequence); release waits
// for it, and so do edits and conversions of arrays made with KA_GFX_USAGE_UPDATE_AFTER_DRAW.
//
// Object files: the array is written as kaVertexArray1_1, in the abstract layout (separate binormal and
// tangent arrays) with its floats in the opposite byte order; makeConcrete turns that back into the Wii
// layout. Arrays read from a file whose counts and sizes do not fit their storage are refused.
//
// Accessors given a vertex at or past the vertex count, or a component the array does not have, report
// and touch nothing (pointer forms answer null, copy forms leave their argument as it was).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaVertexArray1_1.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaWiiVertexArray1_1 : public kaVertexArray1_1 {
    KA_DECLARE_CLASS(kaWiiVertexArray1_1, kaVertexArray1_1)
    KA_DECLARE_FIELD(kaEnumMetaField, WiiVertexBufferDirtyFlags)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexAttr)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendedVertices)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendedNormals)
    KA_DECLARE_FIELD(kaIntMetaField, blendedNormalCount)
    KA_DECLARE_FIELD(kaIntMetaField, blendedVertexCount)
    KA_DECLARE_FIELD(kaStructMetaField, lSequence)

public:
    // clang-format off
#define KA_WII_VB_DIRTY_FLAGS_VALUES(X) X(CLEAN, 0) X(DIRTY, 1) X(DIRTY_NO_OVERWRITE, 2)
#define KA_WII_VTX_ATTR_VALUES(X) \
    X(VTX_POSITION_FLOAT, 1) X(VTX_NORMAL_FLOAT, 2) X(VTX_COLOR0_BYTE, 4) X(VTX_TEXTURE_ALL, 0x38) \
    X(VTX_TEXTURE_SHIFT, 3) X(VTX_SPRITE_SIZE, 0x40) X(VTX_BINORMAL_FLOAT, 0x80) X(VTX_TANGENT_FLOAT, 0x100)
    // clang-format on
    KA_GFX_DECLARE_ENUM(VB_DIRTY_FLAGS, KA_WII_VB_DIRTY_FLAGS_VALUES);
    static kaMetaEnum* getVB_DIRTY_FLAGSMetaEnum();
    // Bits of the vertex attribute key (VTX_TEXTURE_ALL masks the texture-coordinate set count).
    KA_GFX_DECLARE_ENUM(VTX_ATTR, KA_WII_VTX_ATTR_VALUES);
    static kaMetaEnum* getVTX_ATTRMetaEnum();

    kaWiiVertexArray1_1();
    kaWiiVertexArray1_1(const kaWiiVertexArray1_1& other);

    void userInstantiate(bool full) override;
    void userRelease() override;
    // Both copies own their storage (a shallow copy gets its own component arrays too).
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;
    // Refuses a file whose counts and sizes do not fit the storage read with them.
    void postRead() override;
    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;

    // Allocates the component arrays of the format (a format with point-sprite sizes gets normals too)
    // and answers the bytes allocated; 0 when the array is configured already.
    unsigned int configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                           kaVisualContext* context) override;
    using kaVertexArray1_1::configure;
    void getEditableComponent(kaComponentEditInfo* info, unsigned int editFlags) override;
    void commitComponentEdits(const kaComponentEditInfo& info, unsigned int commitFlags) override;
    void setPosition(unsigned int v, const kaVec3f& position) override;
    const kaVec3f* getPosition(unsigned int v) const override;
    void getPosition(unsigned int v, kaVec3f& position) const override;
    void setNormal(unsigned int v, const kaVec3f& normal) override;
    const kaVec3f* getNormal(unsigned int v) const override;
    void getNormal(unsigned int v, kaVec3f& normal) const override;
    void setBinormal(unsigned int v, const kaVec3f& binormal) override;
    const kaVec3f* getBinormal(unsigned int v) const override;
    void getBinormal(unsigned int v, kaVec3f& binormal) const override;
    void setTangent(unsigned int v, const kaVec3f& tangent) override;
    const kaVec3f* getTangent(unsigned int v) const override;
    void getTangent(unsigned int v, kaVec3f& tangent) const override;
    void setColor(unsigned int v, const kaVec4f& color) override;
    // The bytes of the value from the lowest up are red, green, blue and alpha.
    void setColor(unsigned int v, unsigned int color) override;
    void getColor(unsigned int v, kaVec4f& color) const override;
    // The colour packed in the engine's order (KA_MATH_COLORSPACE_FORMAT_DEFAULT).
    unsigned int getColor(unsigned int v) const override;
    void setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord) override;
    const kaVec2f* getTextureCoord(unsigned int s, unsigned int v) const override;
    void getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const override;
    // The Wii array holds no device resources.
    void reset() override {}

    // 2 (8-bit indices) below 255 vertices, else 3 (16-bit indices).
    unsigned int getIndexAttrType() const
    {
        return _numVerts < 255 ? 2u : 3u;
    }
    // Before a dirty array is drawn: the validations the settings ask for, then the array is clean.
    void flushCaches();

    VB_DIRTY_FLAGS getWiiVertexBufferDirtyFlags() const
    {
        return _WiiVertexBufferDirtyFlags;
    }
    unsigned int getVertexAttr() const
    {
        return _vertexAttr;
    }
    void setVertexAttr(unsigned int key)
    {
        _vertexAttr = key;
    }
    long long getLSequence() const
    {
        return _lSequence;
    }
    void setLSequence(long long token)
    {
        _lSequence = token;
    }
    // True when normals, binormals and tangents share the normal array (36 bytes per vertex): the format
    // has binormals or tangents, and the records could be made (when they found no memory, the normals
    // stay 12 bytes wide with the binormals and tangents in arrays of their own).
    bool hasInterleavedNormals() const
    {
        return wantsInterleavedNormals() && !_normalsApart;
    }
    // The storage the draw path reads (null when the array has no such component).
    const unsigned char* positionData() const
    {
        return static_cast<const unsigned char*>(slot(SLOT_POSITION));
    }
    const unsigned char* normalData() const
    {
        return static_cast<const unsigned char*>(slot(SLOT_NORMAL));
    }
    const unsigned char* colorData() const
    {
        return static_cast<const unsigned char*>(slot(SLOT_COLOR));
    }
    const unsigned char* textureCoordData(unsigned int set) const
    {
        return set < ABSTRACT_TEXTURE_COORD_SETS ? static_cast<const unsigned char*>(slot(SLOT_TEXTURE_COORD_0 + set))
                                                 : nullptr;
    }
    const float* pointSpriteData() const
    {
        return static_cast<const float*>(slot(SLOT_POINT_SPRITE));
    }

    // Reads the "GFX" settings again on the next flush that needs them (for tests).
    static void resetSettings();

    // Copies element i of the source (at i x sourceStride) to the destination (at i x elementSize), and
    // the other way round.
    static void gatherStrided(void* destination, const void* source, unsigned int elementSize, unsigned int count,
                              unsigned int sourceStride);
    static void scatterStrided(void* destination, const void* source, unsigned int elementSize, unsigned int count,
                               unsigned int destinationStride);
    // Reports (details, then one warning) the vectors whose squared length is 0.05 or more away from 1.
    static void checkNormalLengths(const kaVec3f* vectors, unsigned int count);
    // Reports (details, then one warning) the vertices whose weights are negative, above 1, not in
    // descending order or whose sum is not within 0.05 of 1.
    static void checkBlendWeights(const float* weights, unsigned int weightsPerVertex, unsigned int vertexCount);

protected:
    // The per-vertex checks: the vertex index (reported), then for the getters the write-only usage
    // (reported, the value is read all the same).
    bool checkVertex(unsigned int v) const;
    void checkReadable(const char* message) const;
    // The element of the normal array (part 0 normal, 1 binormal, 2 tangent) of a vertex, or null.
    unsigned char* vectorAt(unsigned int v, unsigned int part) const;
    // The first vector of a part of the normal array and the stride between vertices, or null.
    unsigned char* vectorsOf(unsigned int part, unsigned int& stride) const;
    // The slot's array, or null with a report naming the component.
    unsigned char* componentArray(unsigned int index, const char* name) const;
    // Turns the component arrays of an object-file read into the concrete layout: the binormals and
    // tangents interleaved with the normals, floats swapped.
    void interleaveNormals();
    // True when the format keeps binormals or tangents in 36-byte records with the normals.
    bool wantsInterleavedNormals() const
    {
        return _vertexFormat.hasBinormals() || _vertexFormat.hasTangents();
    }
    void deinterleaveNormals();
    // Reverses the byte order of every float component (positions, normals, texture coordinates,
    // point-sprite sizes).
    void endianSwapComponents();
    // Why the storage cannot hold what the counts and the format say (null when it can).
    const char* storageProblem() const;
    // The blocks a copy shares with its source (component table, component arrays, blend arrays) as
    // copies of its own.
    void duplicateStorage(const kaWiiVertexArray1_1* source);
    // Frees every block the table holds, and the table.
    void freeStorage();
    void markDirty()
    {
        _WiiVertexBufferDirtyFlags = DIRTY;
    }

    VB_DIRTY_FLAGS _WiiVertexBufferDirtyFlags;
    unsigned int _vertexAttr;
    kaVec3f* _blendedVertices;
    kaVec3f* _blendedNormals;
    int _blendedNormalCount;
    int _blendedVertexCount;
    long long _lSequence;
    // The format asks for 36-byte records but the last interleaving found no memory: the normals,
    // binormals and tangents are apart, 12 bytes each.
    bool _normalsApart;
};

} // namespace Gfx
} // namespace Vesk

#endif
