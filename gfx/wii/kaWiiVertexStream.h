#ifndef GFX_WII_KAWIIVERTEXSTREAM_H
#define GFX_WII_KAWIIVERTEXSTREAM_H

// kaWiiVertexStream: the stream of a second-generation vertex array on the Wii. Configured by the array's
// first draw, it either adopts stored compiled data (a kaWiiCompiledStream carried in the vertex data as a
// component of type KA_VERTEX_COMPONENT_STREAM_WII) or records its primitives once into a display list of
// its own (an exactly sized buffer, recorded with the context's immediate stream writer), which later draws
// of the whole stream copy into the current display list. Normals, binormals and tangents are interleaved
// into one normal component (three vectors per vertex). Streams with blend indices are blended on the
// processor at every draw and get no display list.
//
// The stream keeps three parallel record lists that the context's stream preparation fills once and the
// draws read (one record per hardware attribute, then a terminating record of attribute 255): attribute
// formats (_GXVtxAttrFmtList), descriptors (_GXVtxDescList) and cached array data
// (VertexDataCacheEntry), with a 64-bit format key. Edits mark the stream dirty; the next draw refreshes
// the records' data addresses.
//
// Lists and buffers the stream allocated are its own (the *Own flags); lists adopted from stored compiled
// data are borrowed and never resized or freed by the stream. A stream read from an object file owns what
// was read with it; a file whose counts and sizes do not fit its lists, or whose records name attributes or
// types the Wii does not have, is refused.
//
// kaWiiCompiledStream: stored compiled data, a byte list with the display list and the three record lists
// as byte lists (the cached data records in their 20-byte form: attribute, stride, array stride, 32-bit
// address, 32-bit block).

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaAlignedLists.h>
#include <kaGfx/kaVertexStream.h>
#include <kaGfx/wii/kaWiiSDKWrapper.h>

#include "wii/kaWiiVertexAttrFormat.h"

#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

class kaWiiVisualContext;

// One cached attribute of a stream: its hardware attribute, the stride of its source data and of the
// array the GPU reads (0: no array), how many bytes can be read from its first element on, where that
// element lies and the vertex data it came from. The last two are addresses of this process (the saved
// form carries the 32-bit address instead of the byte count and no block).
struct VertexDataCacheEntry {
    uint32_t attr;
    uint32_t stride;
    uint32_t arrayStride;
    uint32_t bytes;
    unsigned char* base;
    kaVertexData* data;
};

// The saved form of a cached attribute record (20 bytes).
struct VertexDataCacheFileEntry {
    uint32_t attr;
    uint32_t stride;
    uint32_t arrayStride;
    uint32_t address;
    uint32_t block;
};

class DRAVIK_API kaWiiCompiledStream : public kaUnsignedCharList {
    KA_DECLARE_CLASS(kaWiiCompiledStream, Vesk::kaUnsignedCharList)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexCountCompiled)
    KA_DECLARE_FIELD(kaStructMetaField, vtxAttrIndexCached)
    KA_DECLARE_FIELD(kaObjectRefMetaField, displayList)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexCachedCount)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexDataCachedList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexAttrList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, vertexDescList)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, renderListedVertexCount)

public:
    kaWiiCompiledStream();

    unsigned int getVertexCountCompiled() const { return _vertexCountCompiled; }
    void setVertexCountCompiled(unsigned int count) { _vertexCountCompiled = count; }
    unsigned long long getVtxAttrIndexCached() const { return _vtxAttrIndexCached; }
    void setVtxAttrIndexCached(unsigned long long key) { _vtxAttrIndexCached = key; }
    kaUnsignedCharAlignedList* getDisplayList() const { return _displayList; }
    void setDisplayList(kaUnsignedCharAlignedList* list) { _displayList = list; }
    kaUnsignedCharList* getVertexDataCachedList() const { return _vertexDataCachedList; }
    void setVertexDataCachedList(kaUnsignedCharList* list) { _vertexDataCachedList = list; }
    kaUnsignedCharList* getVertexAttrList() const { return _vertexAttrList; }
    void setVertexAttrList(kaUnsignedCharList* list) { _vertexAttrList = list; }
    kaUnsignedCharList* getVertexDescList() const { return _vertexDescList; }
    void setVertexDescList(kaUnsignedCharList* list) { _vertexDescList = list; }
    unsigned int getVertexCachedCount() const { return _vertexCachedCount; }
    void setVertexCachedCount(unsigned int count) { _vertexCachedCount = count; }
    unsigned int getRenderListedVertexCount() const { return _renderListedVertexCount; }
    void setRenderListedVertexCount(unsigned int count) { _renderListedVertexCount = count; }

protected:
    unsigned int _vertexCountCompiled;
    unsigned long long _vtxAttrIndexCached;
    kaSmartPointer<kaUnsignedCharAlignedList> _displayList;
    unsigned int _vertexCachedCount;
    kaSmartPointer<kaUnsignedCharList> _vertexDataCachedList;
    kaSmartPointer<kaUnsignedCharList> _vertexAttrList;
    kaSmartPointer<kaUnsignedCharList> _vertexDescList;
    unsigned int _renderListedVertexCount;
};

class DRAVIK_API kaWiiVertexStream : public kaVertexStream {
    KA_DECLARE_CLASS(kaWiiVertexStream, kaVertexStream)
    KA_DECLARE_FIELD(kaStructMetaField, syncSequence)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, vertexCountCompiled)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, primCountCompiled)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, attrIndexCompiled)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, dmaBuffer)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, dmaBufferSize)
    KA_DECLARE_FIELD(kaBoolMetaField, dmaBufferOwn)
    KA_DECLARE_FIELD(kaBoolMetaField, dirtyState)
    KA_DECLARE_FIELD(kaIntMetaField, vertexCachedCount)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, vertexDataCachedList)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexDataCachedListOwn)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, vertexAttrList)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexAttrListOwn)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, vertexDescList)
    KA_DECLARE_FIELD(kaBoolMetaField, vertexDescListOwn)
    KA_DECLARE_FIELD(kaStructMetaField, vtxAttrIndexCached)
    KA_DECLARE_FIELD(kaObjectRefMetaField, weightDataCached)
    KA_DECLARE_FIELD(kaObjectRefMetaField, indexDataCached)
    KA_DECLARE_FIELD(kaIntMetaField, weightCount)
    KA_DECLARE_FIELD(kaIntMetaField, blendComponentCount)
    KA_DECLARE_FIELD(kaBoolMetaField, hasNativeData)
    KA_DECLARE_FIELD(kaUnsignedIntMetaField, renderListedVertexCount)

public:
    // clang-format off
#define KA_VTX_ATTR_CACHE_VALUES(X) \
    X(KA_VTX_ATTR_CACHE_POSITION_FLOAT, 0x1) X(KA_VTX_ATTR_CACHE_POSITION_S, 0x2) \
    X(KA_VTX_ATTR_CACHE_POSITION_US, 0x4) X(KA_VTX_ATTR_CACHE_POSITION_UC, 0x8) \
    X(KA_VTX_ATTR_CACHE_POSITION_C, 0x10) X(KA_VTX_ATTR_CACHE_POSITION_BLEND_FLOAT, 0x20) \
    X(KA_VTX_ATTR_CACHE_POSITION_FRAC_MASK, 0x7C0) X(KA_VTX_ATTR_CACHE_POSITION_FRAC_SHIFT, 6) \
    X(KA_VTX_ATTR_CACHE_NORMAL_FLOAT, 0x1000) X(KA_VTX_ATTR_CACHE_NORMAL_S, 0x2000) \
    X(KA_VTX_ATTR_CACHE_NORMAL_C, 0x4000) X(KA_VTX_ATTR_CACHE_COLOR0_BYTE, 0x8000) \
    X(KA_VTX_ATTR_CACHE_COLOR0_US, 0x10000) X(KA_VTX_ATTR_CACHE_COLOR0_3UC, 0x20000) \
    X(KA_VTX_ATTR_CACHE_BINORMAL_FLOAT, 0x40000) X(KA_VTX_ATTR_CACHE_TANGENT_FLOAT, 0x80000) \
    X(KA_VTX_ATTR_CACHE_TEX_FLOAT, 0x100000) X(KA_VTX_ATTR_CACHE_TEX_US, 0x200000) \
    X(KA_VTX_ATTR_CACHE_TEX_S, 0x400000) X(KA_VTX_ATTR_CACHE_TEX_UC, 0x800000) \
    X(KA_VTX_ATTR_CACHE_TEX_C, 0x1000000) X(KA_VTX_ATTR_CACHE_TEX_FRAC_MASK, 0x3E000000) \
    X(KA_VTX_ATTR_CACHE_TEX_FRAC_SHIFT, 26) X(KA_VTX_ATTR_CACHE_TEX_0_MASK, 0x3FF00000)
    // clang-format on
    // Bits of the format key of the cached records (_vtxAttrIndexCached): how positions, normals,
    // colours and texture coordinates are stored, with their fraction bits (the normal bits together
    // with the binormal and tangent bits mark interleaved records).
    KA_GFX_DECLARE_ENUM(KA_VTX_ATTR_CACHE, KA_VTX_ATTR_CACHE_VALUES);
    static kaMetaEnum* getKA_VTX_ATTR_CACHEMetaEnum();

    // The user id of the interleaved normal, binormal and tangent component configure builds.
    static const int kInterleavedNormalUserID = 0x7735;

    kaWiiVertexStream();
    kaWiiVertexStream(const kaWiiVertexStream& other);

    void userRelease() override;
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;
    void postRead() override;
    // The cached data records in their saved 20-byte form while the stream is written, and back.
    void makeAbstract(kaMetaObject* targetType) override;
    void makeConcrete(kaMetaObject* sourceType) override;
    void postFileRead() override;

    // The edit window of a component (binormals and tangents: their vectors in the interleaved normal
    // component). READ_WRITE streams wait for their last draw first; WRITE and WRITE_ONCE streams give no
    // window.
    void getEditableComponent(kaComponentEditInfo2& edit) override;
    // Marks the stream dirty.
    void commitComponentEdits(const kaComponentEditInfo2& edit) override;
    // Adopts stored compiled data, or interleaves the normals, notes the blend components and, unless the
    // stream is blended or read-only, records its display list. False when the list cannot be drawn (no
    // context, no positions, damaged compiled data, a component of size 0, an unfit vertex count).
    bool configure(kaSmartPointer<kaVertexDataList> list, kaIndexArray* indices, kaPrimLengthArray* lengths,
                   kaVisualContext* context) override;
    // Waits for the last draw, frees what the stream owns (borrowed lists are only dropped) and goes back
    // to unconfigured.
    void reset() override;
    void synchronize();

    // Sizes and allocates the display-list buffer for count vertices (indices, strips) of the stream's
    // primitive; endDisplayListCreation keeps the size of what was recorded into it.
    void beginDisplayListCreation(kaVisualContext* context, int count);
    void endDisplayListCreation();
    // Where the recording into the display-list buffer goes (valid between begin and end).
    _GDLObj* getRecordingList()
    {
        return &_recording;
    }

    // Stores count records of each list (their lists grow when count exceeds what the stream has; borrowed
    // lists are replaced by lists of the stream's own) and the format key.
    void resizeVertexCache(kaVisualContext* context, int count, const _GXVtxAttrFmtList* attributes,
                           const _GXVtxDescList* descriptors, const VertexDataCacheEntry* data, unsigned long long key);

    // Primitives of a vertex count of a primitive type (strip lists: one per strip); 0, reported, for a
    // type without a count.
    static int getPrimitiveCountForVertices(int type, int n);

    // Plain accessors.
    void setAttrIndexCompiled(unsigned int index)
    {
        _attrIndexCompiled = index;
    }
    unsigned int getAttrIndexCompiled() const
    {
        return _attrIndexCompiled;
    }
    int getBlendComponentCount() const
    {
        return _blendComponentCount;
    }
    void setDirtyState(bool dirty)
    {
        _dirtyState = dirty;
    }
    bool getDirtyState() const
    {
        return _dirtyState;
    }
    unsigned long long getVtxAttrIndexCached() const
    {
        return _vtxAttrIndexCached;
    }
    kaVertexData* getWeightDataCached() const
    {
        return _weightDataCached;
    }
    kaVertexData* getIndexDataCached() const
    {
        return _indexDataCached;
    }
    int getWeightCount() const
    {
        return _weightCount;
    }
    void setHasNativeData(bool native)
    {
        _hasNativeData = native;
    }
    bool getHasNativeData() const
    {
        return _hasNativeData;
    }
    void setRenderListedVertexCount(unsigned int count)
    {
        _renderListedVertexCount = count;
    }
    unsigned int getRenderListedVertexCount() const
    {
        return _renderListedVertexCount;
    }
    void setSyncSequence(unsigned long long token)
    {
        _syncSequence = token;
    }
    unsigned long long getSyncSequence() const
    {
        return _syncSequence;
    }
    unsigned int getVertexCountCompiled() const
    {
        return _vertexCountCompiled;
    }
    unsigned int getPrimCountCompiled() const
    {
        return _primCountCompiled;
    }
    const unsigned char* getDmaBuffer() const
    {
        return _dmaBuffer;
    }
    unsigned int getDmaBufferSize() const
    {
        return _dmaBufferSize;
    }
    bool getDmaBufferOwn() const
    {
        return _dmaBufferOwn;
    }
    int getVertexCachedCount() const
    {
        return _vertexCachedCount;
    }
    VertexDataCacheEntry* getVertexDataCachedList() const
    {
        return _vertexDataCachedList;
    }
    const _GXVtxAttrFmtList* getVertexAttrList() const
    {
        return _vertexAttrList;
    }
    const _GXVtxDescList* getVertexDescList() const
    {
        return _vertexDescList;
    }
    bool ownsVertexCacheLists() const
    {
        return _vertexDataCachedListOwn && _vertexAttrListOwn && _vertexDescListOwn;
    }
    // The compiled display list in use (null: the stream is drawn immediately).
    const unsigned char* getCompiledDisplayList() const
    {
        return static_cast<const unsigned char*>(_stream);
    }

    // Why the record lists and the display list cannot hold what their counts say (null when they can);
    // dataRecordSize: the size of one cached data record in the block.
    static const char* recordProblem(int count, const void* attributes, size_t attributeBytes, const void* descriptors,
                                     size_t descriptorBytes, size_t dataBytes, size_t dataRecordSize);

protected:
    // The stored compiled data of the list, adopted (false: damaged or of another class).
    bool adoptCompiledStream(kaVertexData* stored);
    // One normal component holding normal, binormal and tangent of each vertex (false: reported).
    bool interleaveNormals(kaVertexDataList* list);
    // Frees what the stream owns and drops what it borrows.
    void releaseOwned();
    // Owns fresh copies of every list it holds.
    void takeCopies(const kaWiiVertexStream* source);

    unsigned long long _syncSequence;
    unsigned int _vertexCountCompiled;
    unsigned int _primCountCompiled;
    unsigned int _attrIndexCompiled;
    unsigned char* _dmaBuffer;
    unsigned int _dmaBufferSize;
    bool _dmaBufferOwn;
    bool _dirtyState;
    int _vertexCachedCount;
    VertexDataCacheEntry* _vertexDataCachedList;
    bool _vertexDataCachedListOwn;
    _GXVtxAttrFmtList* _vertexAttrList;
    bool _vertexAttrListOwn;
    _GXVtxDescList* _vertexDescList;
    bool _vertexDescListOwn;
    unsigned long long _vtxAttrIndexCached;
    kaSmartPointer<kaVertexData> _weightDataCached;
    kaSmartPointer<kaVertexData> _indexDataCached;
    int _weightCount;
    int _blendComponentCount;
    bool _hasNativeData;
    unsigned int _renderListedVertexCount;

    // Not reflected: the list the recording writes into, and the cached records of this process kept
    // while the saved form stands in the field during a write.
    _GDLObj _recording;
    VertexDataCacheEntry* _keptDataCachedList;
};

} // namespace Gfx
} // namespace Vesk

#endif
