#ifndef KAGFX_KAVERTEXARRAY1_1_H
#define KAGFX_KAVERTEXARRAY1_1_H

// kaVertexArray1_1: the classic vertex array that every platform class derives from. It keeps what
// does not depend on the graphics device:
//
//   - the format (kaVertexFormat), the memory pool of all its blocks, and the blend weights and
//     blend matrix indices, each interleaved per vertex in one block (weight w of vertex v at
//     v * weightCount + w, index i at v * indexCount + i);
//   - the abstract layout: one array per component in the component table (_vdata, 20 slots, see
//     the slot numbers below). Arrays are saved in this layout; each platform class converts
//     between it and its own storage (makeAbstract, makeConcrete);
//   - per-vertex access to binormals, tangents, blend weights and indices and point-sprite sizes and
//     angles, which the platform classes take over or replace;
//   - the first-generation form (arrays saved as kaVertexArray: a vertex type in _vtype, one array
//     per blend weight and per blend index), which makeConcrete turns into the current form;
//   - reconfiguration to a new format and vertex count that keeps the shared components.
//
// Point-sprite sizes are stored as half the given size (the getters double them again).
// The abstract layout holds at most four texture-coordinate sets.
//
// Accessors that report a bad vertex, weight, index or coordinate count, or missing storage, read
// and write nothing (getters then answer 0).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaVertexArray.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaSmartPointer.h>

namespace Vesk {
namespace Gfx {

class DRAVIK_API kaVertexArray1_1 : public kaVertexArray {
    KA_DECLARE_CLASS(kaVertexArray1_1, kaVertexArray)
    KA_DECLARE_FIELD(kaStructMetaField, vertexFormat)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendWeights)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, blendIndices)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, blendIndex)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, pointSpriteSize)
    KA_DECLARE_FIELD(kaObjectRefMetaField, memPool)

public:
    // Slots of the component table in the abstract layout.
    enum : unsigned int {
        SLOT_POSITION = 0,
        SLOT_NORMAL = 1,
        SLOT_COLOR = 2,
        SLOT_BLEND_WEIGHT_0 = 3,   // 3-6, first-generation form only
        SLOT_BLEND_INDEX_0 = 7,    // 7-10, first-generation form only
        SLOT_TEXTURE_COORD_0 = 11, // 11-14
        SLOT_POINT_SPRITE = 15,
        SLOT_OLD_POINT_SPRITE = 16,
        SLOT_BINORMAL = 17,
        SLOT_TANGENT = 18,
        SLOT_POINT_SPRITE_RADIAN = 19,
        ABSTRACT_SLOT_COUNT = 20,
        ABSTRACT_TEXTURE_COORD_SETS = 4
    };

    kaVertexArray1_1();
    kaVertexArray1_1(const kaVertexArray1_1& other);

    unsigned int configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                           kaVisualContext* context) override = 0;
    unsigned int configure(unsigned int vtype, unsigned int numVerts, unsigned int usageFlags,
                           kaVisualContext* context) override;
    const kaVertexFormat& getVertexFormat() const override { return _vertexFormat; }
    void setBinormal(unsigned int v, const kaVec3f& binormal) override;
    const kaVec3f* getBinormal(unsigned int v) const override;
    void getBinormal(unsigned int v, kaVec3f& binormal) const override;
    void setTangent(unsigned int v, const kaVec3f& tangent) override;
    const kaVec3f* getTangent(unsigned int v) const override;
    void getTangent(unsigned int v, kaVec3f& tangent) const override;
    void setWeight(unsigned int w, unsigned int v, float weight) override;
    float getWeight(unsigned int w, unsigned int v) const override;
    // Derives the last weight of every vertex from the others (1 minus their sum, at least 0).
    void validateBlendWeights() override;
    void setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index) override;
    unsigned char getBlendMatrixIndex(unsigned int i, unsigned int v) const override;
    void setPointSpriteSize(unsigned int v, kaVec2f size) override;
    void setPointSpriteSize(unsigned int v, float size) override;
    void getPointSpriteSize(unsigned int v, kaVec2f& size) const override;
    float getPointSpriteSize(unsigned int v) const override;
    void setPointSpriteRadian(unsigned int v, float angle) override;
    float getPointSpriteRadian(unsigned int v) const override;
    // Keeps the vertices of the components both formats have (up to the smaller vertex count); the
    // array keeps its own usage flags.
    unsigned int reconfigure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                             kaVisualContext* context) override;

    void userResetFields(bool release) override;
    // Turns an array read in the first-generation form into the current form (the platform classes
    // call it when the array was saved as kaVertexArray).
    void makeConcrete(kaMetaObject* sourceType) override;

    // Fills the platform's device storage from the array's data (nothing here).
    virtual void cache() {}
    virtual void freePointSpriteMemory();
    virtual void freeAbstractBiNormalsAndTangentsMemory();
    // Each returns the bytes it allocated.
    virtual unsigned int allocatePointSpriteMemory();
    virtual unsigned int allocateAbstractBiNormalsAndTangentsMemory();

    // For the platform classes: widens a component table read from an older file to 20 slots (and
    // takes the vertex pool when the array has none); allocates and frees the abstract layout.
    void checkVDataSize();
    // For the platform classes, before they use an array read from an object file: whether its
    // abstract layout holds the vertices its format declares (the first-generation format of _vtype
    // for an array saved as kaVertexArray): every component of the format has its array of _numVerts
    // elements (the weights and indices interleaved, or one array each in the first-generation
    // form), the table holds nothing past the abstract slots, and a count of vertices comes with at
    // least one component.
    bool abstractLayoutFits(bool firstGeneration) const;
    unsigned int allocateAbstractVertexArrayMemory();
    void freeAbstractVertexArrayMemory();

    const float* getBlendWeights() const { return _blendWeights; }
    const unsigned char* getBlendIndices() const { return _blendIndices; }
    unsigned int getBlendSequence() const { return _blendIndex; }
    void setBlendSequence(unsigned int sequence) { _blendIndex = sequence; }
    kaMemoryPool* getVertexMemoryPool() const { return _memPool.getRaw(); }

    static void userRegister();

    // The format of a first-generation vertex type.
    static kaVertexFormat formatOfVertexType(unsigned int vtype);

protected:
    // Blocks of the array's pool (tracked with the library's tag).
    void* allocateBlock(size_t bytes, const char* description);
    void* allocateAlignedBlock(size_t bytes, const char* description);
    static void freeBlock(void* block);
    // The pool of the array's blocks; the core's vertex pool when it has none.
    kaMemoryPool* ensureMemoryPool();
    // Frees the block of a slot (when the table and the block exist) and clears the slot.
    void freeSlot(unsigned int slot);
    void* slot(unsigned int index) const { return _vdata ? _vdata[index] : nullptr; }

    kaSmartPointer<kaMemoryPool> _memPool;
    kaVertexFormat _vertexFormat;
    float* _blendWeights;
    unsigned char* _blendIndices;
    unsigned int _blendIndex;
    float* _pointSpriteSize;
};

// Byte address of a vertex's element in the block of a slot of the abstract layout. The forms
// ending in Safe answer null when the slot is empty; the others do not test it.
DRAVIK_API unsigned char* vtxPositionAtSafe(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxPositionAt(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxNormalAtSafe(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxNormalAt(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxColorAtSafe(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxColorAt(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxTextureCoordAtSafe(const kaVertexArray1_1* va, unsigned int s, unsigned int v);
DRAVIK_API unsigned char* vtxTextureCoordAt(const kaVertexArray1_1* va, unsigned int s, unsigned int v);
// k counts floats: callers pass vertex * sprite-coordinate count.
DRAVIK_API unsigned char* vtxPointSpriteAt(const kaVertexArray1_1* va, unsigned int k);
DRAVIK_API unsigned char* vtxBinormalAtSafe(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxBinormalAt(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxTangentAtSafe(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxTangentAt(const kaVertexArray1_1* va, unsigned int v);
DRAVIK_API unsigned char* vtxPointSpriteRadianAt(const kaVertexArray1_1* va, unsigned int v);

} // namespace Gfx
} // namespace Vesk

#endif
