#ifndef GFX_WIN32DX_VERTEX_H
#define GFX_WIN32DX_VERTEX_H

// kaDxVertexArray1_1: the Direct3D classic vertex array. Where the abstract layout of
// kaVertexArray1_1 keeps one array per component, this class keeps every component of a vertex side
// by side in one interleaved block of system memory (slot 20 of the component table), in the order
// and encodings of a Direct3D 9 flexible vertex format, so that the block can be copied byte for byte
// into a vertex buffer:
//
//   position (12) | blend weights (4 x 4) | blend indices (4) | normal (12) | colour (4, Direct3D
//   order: alpha 24-31, red 16-23, green 8-15, blue 0-7) | texture sets (8 each) | binormal (12) |
//   tangent (12)
//
// Each part is present only when the format has it; weights and indices only under vertex-shader
// blending (then always four of each, the unused ones zero), binormal and tangent only in bump-map
// mode. An absent part has the offset 255. Point-sprite sizes and angles never enter the vertex:
// they stay in the abstract arrays of kaVertexArray1_1 in both layouts.
//
// Blending modes, fixed when the layout is built:
//   vertex-shader blending   weights and indices in the vertex (_internalWeightCount 4);
//   software blending        weights and indices in _blendWeights and _blendIndices, undeformed
//                            positions, normals, binormals and tangents in the _initial* arrays
//                            (kaVec4f, w = 1), which the per-vertex accessors and edit windows use;
//   none                     no blend weights.
//
// An array is written to object files as kaVertexArray1_1, in the abstract layout: makeAbstract
// turns it back into that layout, makeConcrete builds the interleaved one from it. The per-vertex
// accessors and the edit windows work on the interleaved layout; every change marks the vertex
// buffer dirty (_dxVertexBufferDirtyFlags). The vertex buffer is created on the array's visual
// context by initVertexBuffer, which the Direct3D visual context serves.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaVertexArray1_1.h>

struct IDirect3DVertexBuffer9;

namespace Vesk {
class kaMatrix44f;

namespace Gfx {

class kaDxVisualContext;

// Direct3D buffers for the classic arrays, streams and index arrays (the visual context sets it from
// its "GFX" settings "autoVertexBuffers" and "forceVertexBuffers"; on by default).
extern DRAVIK_API bool gForceVertexBuffers;

class DRAVIK_API kaDxVertexArray1_1 : public kaVertexArray1_1 {
    KA_DECLARE_CLASS(kaDxVertexArray1_1, kaVertexArray1_1)
    // The visual context gives a bound array its buffer.
    friend class kaDxVisualContext;
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, fvfFlags)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, stride)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, positionOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, normalOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, colorOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, blendWeightOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, blendIndexOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, texCoordOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, pointSizeOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, reserved1)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, initialPositions)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, initialNormals)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, internalWeightCount)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, binormalOffset)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, tangentOffset)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexShaderBlendingEnabled)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexShaderBumpmapEnabled)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, initialBinormals)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, initialTangents)
    KA_DECLARE_FIELD(kaRawRefMetaField, dxVertexBuffer)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, dxVertexBufferDirtyFlags)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dxVertexBufferUsageFlags)
    KA_DECLARE_FIELD(kaUnsignedCharMetaField, editCount)
    KA_DECLARE_FIELD(kaRawRefMetaField, dxVertexBufferDouble)
    KA_DECLARE_FIELD(kaRawRefMetaField, dxVertexBufferTriple)

public:
    // Bits of _dxVertexBufferDirtyFlags: any bit set means the vertex buffer is refilled before the
    // next draw.
    enum VB_DIRTY_FLAGS { CLEAN = 0, DIRTY = 1, DIRTY_NO_OVERWRITE = 2 };

    enum : unsigned int {
        SLOT_RAW_VERTEX_DATA = 20,
        INTERLEAVED_SLOT_COUNT = 21,
        INVALID_OFFSET = 255,
        // Matrix indices a vertex holds under vertex-shader blending (one byte each).
        VERTEX_BLEND_INDICES = 4,
        // _reserved1 while the array holds the interleaved layout.
        INTERLEAVED_MARKER = 211
    };

    kaDxVertexArray1_1();
    kaDxVertexArray1_1(const kaDxVertexArray1_1& other);

    // Builds the interleaved layout for the format and returns the bytes allocated (the table, the
    // vertex block and the arrays that stay abstract); 0 when the array has vertices already.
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
    void setColor(unsigned int v, unsigned int color) override;
    void getColor(unsigned int v, kaVec4f& color) const override;
    unsigned int getColor(unsigned int v) const override;
    void setWeight(unsigned int w, unsigned int v, float weight) override;
    float getWeight(unsigned int w, unsigned int v) const override;
    void validateBlendWeights() override;
    void setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index) override;
    unsigned char getBlendMatrixIndex(unsigned int i, unsigned int v) const override;
    void setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord) override;
    const kaVec2f* getTextureCoord(unsigned int s, unsigned int v) const override;
    void getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const override;
    void setPointSpriteSize(unsigned int v, kaVec2f size) override;
    void setPointSpriteSize(unsigned int v, float size) override;
    void getPointSpriteSize(unsigned int v, kaVec2f& size) const override;
    float getPointSpriteSize(unsigned int v) const override;
    // Releases the vertex buffer and leaves the context.
    void reset() override;
    // A file holds the abstract layout only: an array read in the interleaved one refuses the file.
    void postRead() override;
    void postFileRead() override;
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;
    void setUsageFlags(unsigned int usageFlags) override;
    void cache() override;
    unsigned int allocatePointSpriteMemory() override;

    // Turns the abstract layout (after a file read, or after makeAbstract) into the interleaved one.
    void makeConcrete(kaMetaObject* sourceType) override;
    // Turns the interleaved layout back into the abstract one.
    void makeAbstract(kaMetaObject* targetType) override;
    void userRelease() override;

    // Switch the blending or bump-map mode: in the interleaved layout the array is rebuilt through
    // the abstract one (the mode stays off when the format or the settings do not allow it); in the
    // abstract layout the mode is kept for the next makeConcrete.
    void setVertexShaderBlendingState_Dx(bool enable);
    void setVertexShaderBumpmapState_Dx(bool enable);

    // The vertex buffer (the caller holds the context's data semaphore for restore and release):
    // create the buffers (true when they exist), release them (dirty flags and registration stay),
    // refill the current one from the block (rotating double and triple buffers first).
    bool restoreVertexBuffer_Dx();
    void releaseVertexBuffer_Dx();
    void updateVertexBuffer_Dx();
    virtual void shiftBuffers();
    // Moves the array to a context (null: leaves its context, releasing the buffer).
    void setContext_Dx(kaDxVisualContext* context);
    // Skins the interleaved positions (and with blendNormals the normals, binormals and tangents) from
    // the undeformed copies, once per blend sequence unless the block changed in between.
    void blendVertices(unsigned int blendSequence, unsigned int matrixCount, const kaMatrix44f* matrices,
                       const kaMatrix44f* normalMatrices, bool blendNormals);

    unsigned char getStride_Dx() const { return _stride; }
    unsigned char getPositionOffset_Dx() const { return _positionOffset; }
    unsigned char getNormalOffset_Dx() const { return _normalOffset; }
    unsigned char getColorOffset_Dx() const { return _colorOffset; }
    unsigned char getBlendWeightOffset_Dx() const { return _blendWeightOffset; }
    unsigned char getBlendIndexOffset_Dx() const { return _blendIndexOffset; }
    unsigned char getTexCoordOffset_Dx() const { return _texCoordOffset; }
    unsigned char getPointSizeOffset_Dx() const { return _pointSizeOffset; }
    unsigned char getBinormalOffset_Dx() const { return _binormalOffset; }
    unsigned char getTangentOffset_Dx() const { return _tangentOffset; }
    unsigned char getReserved1_Dx() const { return _reserved1; }
    unsigned int getFVFFlags_Dx() const { return _fvfFlags; }
    unsigned char getInternalWeightCount_Dx() const { return _internalWeightCount; }
    bool getVertexShaderBlendingState_Dx() const { return _vertexShaderBlendingEnabled; }
    bool getVertexShaderBumpmapState_Dx() const { return _vertexShaderBumpmapEnabled; }
    const kaVec4f* getInitialPositions() const { return _initialPositions; }
    const kaVec4f* getInitialNormals() const { return _initialNormals; }
    const kaVec4f* getInitialBinormals() const { return _initialBinormals; }
    const kaVec4f* getInitialTangents() const { return _initialTangents; }
    kaDxVisualContext* getContext_Dx() const { return _context; }
    unsigned char getEditCount_Dx() const { return _editCount; }
    bool vertexBufferExists_Dx() const { return _dxVertexBuffer != nullptr; }
    bool vertexBufferDirty_Dx() const { return _dxVertexBufferDirtyFlags > 0; }
    unsigned char getVertexBufferDirtyFlags_Dx() const { return _dxVertexBufferDirtyFlags; }
    void* getVertexBufferInternal() const { return _dxVertexBuffer; }
    void* getVertexBufferDoubleInternal() const { return _dxVertexBufferDouble; }
    void* getVertexBufferTripleInternal() const { return _dxVertexBufferTriple; }
    IDirect3DVertexBuffer9* getCurrentVertexBuffer_Dx() const { return _dxVertexBuffer; }
    unsigned int getDxVertexBufferUsageFlags() const { return _dxVertexBufferUsageFlags; }

    // The interleaved block and the address of vertex n in it.
    unsigned char* getRawVertexData_Dx() const
    {
        return _vdata && _reserved1 == INTERLEAVED_MARKER ? static_cast<unsigned char*>(_vdata[SLOT_RAW_VERTEX_DATA])
                                                          : nullptr;
    }
    unsigned char* getVertexData_Dx(unsigned int n) const
    {
        unsigned char* block = getRawVertexData_Dx();
        return block ? block + static_cast<size_t>(_stride) * n : nullptr;
    }

    // Arrays read from object files create their vertex buffer at once (set by the Direct3D visual
    // context from the "GFX" key "initVertexBufferOnLoad").
    static bool getInitVertexBufferOnLoad() { return _initVertexBufferOnLoad; }
    static void setInitVertexBufferOnLoad(bool on) { _initVertexBufferOnLoad = on; }
    // The "GFX" switches "disableVertexShaderBlending" and "disableVertexShaderBumpmap" (the Direct3D
    // visual context sets them when it reads its geometry settings; both off by default).
    static bool getDisableVertexShaderBlending() { return _disableVertexShaderBlending; }
    static void setDisableVertexShaderBlending(bool disable) { _disableVertexShaderBlending = disable; }
    static bool getDisableVertexShaderBumpmap() { return _disableVertexShaderBumpmap; }
    static void setDisableVertexShaderBumpmap(bool disable) { _disableVertexShaderBumpmap = disable; }
    // "useDynamicVertexBuffersByDefault" (on by default) and the normal-blending routine of software
    // skinning ("enableWeightedNormalsBlending": weighted when on, the first matrix only when off).
    static bool getUseDynamicVertexBuffersByDefault() { return _useDynamicVertexBuffersByDefault; }
    static void setUseDynamicVertexBuffersByDefault(bool on) { _useDynamicVertexBuffersByDefault = on; }
    static bool getWeightedNormalsBlending() { return _weightedNormalsBlending; }
    static void setWeightedNormalsBlending(bool on) { _weightedNormalsBlending = on; }

protected:
    // Gives the array a vertex buffer on the context (null: the current context) when vertex buffers
    // are in use; the Direct3D visual context creates and registers it.
    virtual void initVertexBuffer(kaVisualContext* context);
    // Zeroes, in every vertex, the interleaved weights (and index bytes) first to last (inclusive).
    void initUnusedBlendWeights(int firstUnusedWeight, int lastUnusedWeight);
    // Bytes of one component; all bits set for an unknown one.
    unsigned int getFieldSize(KA_GFX_VERTEX_COMPONENT component) const;
    void calculateOffsets(const kaVertexFormat& format);
    unsigned int getDXVertexFlags(kaVertexFormat format);
    // Decides the blending and bump-map modes for the format (configure and makeConcrete).
    void chooseModes(const kaVertexFormat& format);
    void freeVertexArrayMemory_Dx();

    bool interleaved() const { return _reserved1 == INTERLEAVED_MARKER; }
    bool softwareBlending() const { return _internalWeightCount > 0 && !_vertexShaderBlendingEnabled; }
    // The address of a part of vertex v, or null (with the failed check named after the offset)
    // when the vertex has no such part.
    unsigned char* componentAddress(unsigned int v, unsigned char offset, const char* check) const;
    // The checks of the per-vertex accessors: vertex index and open edits.
    bool checkVertex(unsigned int v) const;
    void checkEdits() const;
    void markDirty(unsigned char bits)
    {
        _dxVertexBufferDirtyFlags = static_cast<unsigned char>(_dxVertexBufferDirtyFlags | bits);
    }

    kaDxVisualContext* _context;
    unsigned int _fvfFlags;
    unsigned char _stride;
    unsigned char _positionOffset;
    unsigned char _normalOffset;
    unsigned char _colorOffset;
    unsigned char _blendWeightOffset;
    unsigned char _blendIndexOffset;
    unsigned char _texCoordOffset;
    unsigned char _pointSizeOffset;
    unsigned char _reserved1;
    kaVec4f* _initialPositions;
    kaVec4f* _initialNormals;
    unsigned char _internalWeightCount;
    unsigned char _binormalOffset;
    unsigned char _tangentOffset;
    bool _vertexShaderBlendingEnabled;
    bool _vertexShaderBumpmapEnabled;
    kaVec4f* _initialBinormals;
    kaVec4f* _initialTangents;
    IDirect3DVertexBuffer9* _dxVertexBuffer;
    unsigned char _dxVertexBufferDirtyFlags;
    unsigned int _dxVertexBufferUsageFlags;
    unsigned char _editCount;
    IDirect3DVertexBuffer9* _dxVertexBufferDouble;
    IDirect3DVertexBuffer9* _dxVertexBufferTriple;

    static bool _initVertexBufferOnLoad;
    static bool _disableVertexShaderBlending;
    static bool _disableVertexShaderBumpmap;
    static bool _useDynamicVertexBuffersByDefault;
    static bool _weightedNormalsBlending;

private:
    void takeContextOfCopy(const kaObject* source);
    void rebindIfCurrent();
    // Sets the blending or bump-map mode flag (setVertexShaderBlendingState_Dx and
    // setVertexShaderBumpmapState_Dx).
    void switchMode(bool kaDxVertexArray1_1::*mode, bool enable);

    // The three-float parts (position, normal, binormal, tangent): where the accessors and edit
    // windows find them. setVector and getVector serve the per-vertex accessors, one instance per
    // part so that each part keeps its own report sites.
    struct VectorPart;
    VectorPart vectorPart(KA_GFX_VERTEX_COMPONENT part) const;
    bool usesKeptCopy(const VectorPart& part) const;
    unsigned char* vectorAddress(const VectorPart& part, unsigned int v) const;
    template <KA_GFX_VERTEX_COMPONENT Part>
    void setVector(unsigned int v, const kaVec3f& value);
    template <KA_GFX_VERTEX_COMPONENT Part>
    const kaVec3f* getVector(unsigned int v) const;
};

// The inline accessors of the interleaved layout.
inline unsigned char STRIDE(const kaDxVertexArray1_1* va)
{
    return va->getStride_Dx();
}
inline unsigned char* RAW_VERTEX_DATA(const kaDxVertexArray1_1* va)
{
    return va->getRawVertexData_Dx();
}
inline unsigned char* VERTEX_DATA(const kaDxVertexArray1_1* va, unsigned int n)
{
    return va->getVertexData_Dx(n);
}
inline IDirect3DVertexBuffer9* getDxVertexBuffer(const kaDxVertexArray1_1* va)
{
    return va->getCurrentVertexBuffer_Dx();
}

} // namespace Gfx
} // namespace Vesk

#endif
