/*
 * Builds and keeps the Wii form of a vertex stream. configure either adopts a stored compiled
 * stream or merges normals, binormals and tangents into one interleaved component, counts the
 * vertices and records one display list. beginDisplayListCreation sizes that list and
 * endDisplayListCreation trims it. Three parallel record lists (attribute formats, descriptors and
 * data records) share one count and each has its own ownership flag; releaseOwned frees only owned
 * blocks. For object files, makeAbstract swaps the data records for a saved form before a write,
 * makeConcrete restores or converts them, and postRead refuses damaged files.
 */
#include "wii/kaWiiVertexStream.h"

#include "common/kaNestedMetaEnum.h"
#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaVertexArray2Helper.h>

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source tag passed with every tracked allocation and free in this file.
const char* const kSource = "wii/kaWiiVertexStream";

typedef kaVertexData VD;

// Upper bound on the cached record count, checked both when records are read and when they are
// resized.
const int kMaxCachedRecords = 64;

// Asks for at least one byte, so a zero-size request still yields a block. Returns a zeroed,
// 16-byte-aligned block, or null if the pool has none.
void* allocateRecords(kaMemoryPool* pool, size_t bytes, const char* description)
{
    void* block = kaMemory::kaMallocAlignedFromPoolTracked(bytes ? bytes : 1, 16, pool, 16, "Gfx", description, kSource,
                                                           __LINE__);
    // Zeroing means fields the caller does not set read as 0 or null.
    if (block) std::memset(block, 0, bytes ? bytes : 1);
    return block;
}

// Null is ignored, so it can be called on lists that were never allocated.
void freeRecords(void* block)
{
    if (block) kaMemory::kaFreeTracked(block, 16, "Gfx", nullptr, kSource, __LINE__);
}

// Gives 0 for null and for pointers the memory system does not know as blocks. Read lists are
// checked against this, so an unknown pointer never passes a nonzero length check.
size_t blockBytes(const void* block)
{
    return block && kaMemory::isBlock(block) ? kaMemory::getBlockSize(block) : 0u;
}

// Cached data records of this process made from saved ones (addresses and blocks are filled again when
// the stream is flushed).
VertexDataCacheEntry* recordsFromFile(const unsigned char* saved, int count, kaMemoryPool* pool)
{
    // Returns null if allocation fails; callers then set the cached count to 0.
    VertexDataCacheEntry* records = static_cast<VertexDataCacheEntry*>(
        allocateRecords(pool, static_cast<size_t>(count) * sizeof(VertexDataCacheEntry), "vertex data cache"));
    for (int i = 0; records && i < count; ++i) {
        VertexDataCacheFileEntry entry;
        // Copied byte by byte because the saved bytes need not be aligned for the entry type. The
        // fourth field starts at 0 and both pointers start null until the next flush fills them.
        std::memcpy(&entry, saved + static_cast<size_t>(i) * sizeof entry, sizeof entry);
        records[i] = {entry.attr, entry.stride, entry.arrayStride, 0u, nullptr, nullptr};
    }
    return records;
}

} // namespace

// ---------------------------------------------------------------------------
// kaWiiCompiledStream

kaWiiCompiledStream::kaWiiCompiledStream()
    : _vertexCountCompiled(0), _vtxAttrIndexCached(0), _vertexCachedCount(0), _renderListedVertexCount(0)
{}

// The cached attribute key is registered as a raw 8-byte struct field; the other fields go through
// KA_FIELD with their defaults.
KA_GFX_REFLECT_CLASS(kaWiiCompiledStream, KA_CONCRETE)
{
    KA_FIELD(vertexCountCompiled)->setDefault(0u);
    kaRegistration_.addField<kaStructMetaField>("_vtxAttrIndexCached", &k_vtxAttrIndexCached,
                                                kaFieldOffset_vtxAttrIndexCached(), 1, sizeof(unsigned long long));
    KA_FIELD(displayList);
    KA_FIELD(vertexCachedCount)->setDefault(0u);
    KA_FIELD(vertexDataCachedList);
    KA_FIELD(vertexAttrList);
    KA_FIELD(vertexDescList);
    KA_FIELD(renderListedVertexCount)->setDefault(0u);
    KA_DEPENDS_ON(kaUnsignedCharAlignedList);
    KA_DEPENDS_ON(kaUnsignedCharList);
}

// ---------------------------------------------------------------------------
// kaWiiVertexStream: reflection and life cycle

KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVertexStream, KA_VTX_ATTR_CACHE, KA_VTX_ATTR_CACHE_VALUES)

kaWiiVertexStream::kaWiiVertexStream()
    : _syncSequence(0), _vertexCountCompiled(0), _primCountCompiled(0), _attrIndexCompiled(0), _dmaBuffer(nullptr),
      _dmaBufferSize(0), _dmaBufferOwn(false), _dirtyState(true), _vertexCachedCount(0), _vertexDataCachedList(nullptr),
      _vertexDataCachedListOwn(false), _vertexAttrList(nullptr), _vertexAttrListOwn(false), _vertexDescList(nullptr),
      _vertexDescListOwn(false), _vtxAttrIndexCached(0), _weightCount(0), _blendComponentCount(0),
      _hasNativeData(false), _renderListedVertexCount(0), _recording{nullptr, 0, nullptr, nullptr},
      _keptDataCachedList(nullptr)
{}

// The copy takes counts, the key, the blend data and the native flag, but none of the display list
// or record buffers. Those start null and unowned, with no pending draw token and the state marked
// dirty.
kaWiiVertexStream::kaWiiVertexStream(const kaWiiVertexStream& other)
    : kaVertexStream(other), _syncSequence(0), _vertexCountCompiled(other._vertexCountCompiled),
      _primCountCompiled(other._primCountCompiled), _attrIndexCompiled(other._attrIndexCompiled), _dmaBuffer(nullptr),
      _dmaBufferSize(0), _dmaBufferOwn(false), _dirtyState(true), _vertexCachedCount(0), _vertexDataCachedList(nullptr),
      _vertexDataCachedListOwn(false), _vertexAttrList(nullptr), _vertexAttrListOwn(false), _vertexDescList(nullptr),
      _vertexDescListOwn(false), _vtxAttrIndexCached(other._vtxAttrIndexCached),
      _weightDataCached(other._weightDataCached), _indexDataCached(other._indexDataCached),
      _weightCount(other._weightCount), _blendComponentCount(other._blendComponentCount),
      _hasNativeData(other._hasNativeData),
      _renderListedVertexCount(other._renderListedVertexCount), _recording{nullptr, 0, nullptr, nullptr},
      _keptDataCachedList(nullptr)
{}

KA_GFX_REFLECT_CLASS(kaWiiVertexStream, KA_CONCRETE)
{
    // The pending draw token is registered as a raw 8-byte field and marked non-persistent, so a
    // written file carries no token.
    kaRegistration_
        .addField<kaStructMetaField>("_syncSequence", &k_syncSequence, kaFieldOffset_syncSequence(), 1,
                                     sizeof(unsigned long long))
        ->setPersistent(false);
    KA_FIELD(vertexCountCompiled)->setDefault(0u);
    KA_FIELD(primCountCompiled)->setDefault(0u);
    KA_FIELD(attrIndexCompiled)->setDefault(0u);
    // Owned blocks go with the stream; the stream drops borrowed ones itself before.
    KA_FIELD(dmaBuffer)->setDestruct(true)->setAlignmentType("GCVertexData");
    KA_FIELD(dmaBufferSize)->setDefault(0u);
    KA_FIELD(dmaBufferOwn)->setDefault(false);
    // Dirty state, the native-data flag and the listed vertex count are not saved; postFileRead
    // and configure set them again.
    KA_FIELD(dirtyState)->setDefault(true)->setPersistent(false);
    KA_FIELD(vertexCachedCount)->setDefault(0);
    KA_FIELD(vertexDataCachedList)->setDestruct(true);
    KA_FIELD(vertexDataCachedListOwn)->setDefault(false);
    KA_FIELD(vertexAttrList)->setDestruct(true);
    KA_FIELD(vertexAttrListOwn)->setDefault(false);
    KA_FIELD(vertexDescList)->setDestruct(true);
    KA_FIELD(vertexDescListOwn)->setDefault(false);
    kaRegistration_.addField<kaStructMetaField>("_vtxAttrIndexCached", &k_vtxAttrIndexCached,
                                                kaFieldOffset_vtxAttrIndexCached(), 1, sizeof(unsigned long long));
    KA_FIELD(weightDataCached);
    KA_FIELD(indexDataCached);
    KA_FIELD(weightCount)->setDefault(0);
    KA_FIELD(blendComponentCount)->setDefault(0);
    KA_FIELD(hasNativeData)->setDefault(false)->setPersistent(false);
    KA_FIELD(renderListedVertexCount)->setDefault(0u)->setPersistent(false);
    KA_DEPENDS_ON(kaVertexData);
    KA_DEPENDS_ON(kaUnsignedCharAlignedList);
    // The user registration hook is empty.
    KA_USER_REGISTER([] {});
}

// Each block is freed only when its own-flag is set, and every pointer is cleared either way, so
// borrowed storage is dropped without being freed. This does not wait for the GPU; callers
// synchronize first when a draw may still be reading.
void kaWiiVertexStream::releaseOwned()
{
    auto drop = [](auto*& block, bool& own) {
        if (own) freeRecords(block);
        block = nullptr;
        own = false;
    };
    drop(_dmaBuffer, _dmaBufferOwn);
    drop(_vertexDataCachedList, _vertexDataCachedListOwn);
    drop(_vertexAttrList, _vertexAttrListOwn);
    drop(_vertexDescList, _vertexDescListOwn);
    // The kept list is always a block this stream allocated in makeAbstract, so it is freed
    // unconditionally.
    freeRecords(_keptDataCachedList);
    _keptDataCachedList = nullptr;
    _dmaBufferSize = 0;
    _vertexCachedCount = 0;
    // The stream pointer may point into the display list just freed, so it is cleared as well.
    _stream = nullptr;
}

void kaWiiVertexStream::userRelease()
{
    // Waits only when a draw token is pending, before the buffers it may read are freed.
    if (_syncSequence) synchronize();
    releaseOwned();
    kaVertexStream::userRelease();
}

// A copy holds blocks of its own wherever the field copy duplicated one, and borrows the rest.
void kaWiiVertexStream::takeCopies(const kaWiiVertexStream* source)
{
    // After the field copy, a pointer equal to the source's is shared storage and one that differs
    // is a duplicate this object owns.
    if (!source) return;
    _dmaBufferOwn = _dmaBuffer && _dmaBuffer != source->_dmaBuffer;
    // A shared display list is dropped rather than borrowed, and its size goes with it.
    if (!_dmaBufferOwn) _dmaBuffer = nullptr, _dmaBufferSize = 0;
    _vertexDataCachedListOwn = _vertexDataCachedList && _vertexDataCachedList != source->_vertexDataCachedList;
    _vertexAttrListOwn = _vertexAttrList && _vertexAttrList != source->_vertexAttrList;
    _vertexDescListOwn = _vertexDescList && _vertexDescList != source->_vertexDescList;
    // The three record lists are read in parallel under one count. Unless all three are owned
    // duplicates, all three are dropped together (freeing any that were owned) and the count is
    // zeroed.
    if (!_vertexDataCachedListOwn || !_vertexAttrListOwn || !_vertexDescListOwn) {
        if (_vertexDataCachedListOwn) freeRecords(_vertexDataCachedList);
        if (_vertexAttrListOwn) freeRecords(_vertexAttrList);
        if (_vertexDescListOwn) freeRecords(_vertexDescList);
        _vertexDataCachedList = nullptr;
        _vertexAttrList = nullptr;
        _vertexDescList = nullptr;
        _vertexDataCachedListOwn = _vertexAttrListOwn = _vertexDescListOwn = false;
        _vertexCachedCount = 0;
    }
    // The kept list, the recording cursor and the draw token belong to the source's write,
    // recording and draws, so the copy starts without them.
    _keptDataCachedList = nullptr;
    _recording = {nullptr, 0, nullptr, nullptr};
    _syncSequence = 0;
    _dirtyState = true;
}

void kaWiiVertexStream::userCopyDeep(const kaObject* source)
{
    kaVertexStream::userCopyDeep(source);
    takeCopies(kaWiiVertexStream::dynamicCast(source));
}

void kaWiiVertexStream::userCopyShallow(const kaObject* source)
{
    kaVertexStream::userCopyShallow(source);
    takeCopies(kaWiiVertexStream::dynamicCast(source));
}

void kaWiiVertexStream::synchronize()
{
    kaWiiVisualContext::waitDrawSyncToken(_syncSequence);
}

void kaWiiVertexStream::reset()
{
    // Waits when a configured stream may be drawing, or when a token is pending.
    if ((_isConfigured && _stream) || _syncSequence != 0) synchronize();
    _syncSequence = 0;
    releaseOwned();
    // The blend pointers only refer into the vertex data list and are not freed. The base reset
    // runs last, after this class has let go of its storage.
    _weightDataCached = nullptr;
    _indexDataCached = nullptr;
    _weightCount = 0;
    _blendComponentCount = 0;
    _hasNativeData = false;
    _dirtyState = true;
    kaVertexStream::reset();
}

// ---------------------------------------------------------------------------
// Object files

const char* kaWiiVertexStream::recordProblem(int count, const void* attributes, size_t attributeBytes,
                                             const void* descriptors, size_t descriptorBytes, size_t dataBytes,
                                             size_t dataRecordSize)
{
    // A count of 0 is valid and needs no lists. Otherwise both lists must hold count entries and
    // the data bytes must hold count records. Only the last entry of each list may end it: with
    // count 3, entries 0 and 1 are real and entry 2 is KA_WII_ATTR_END.
    if (count < 0 || count > kMaxCachedRecords) return "a count of cached records out of range";
    if (count == 0) return nullptr;
    const size_t n = static_cast<size_t>(count);
    if (!attributes || !descriptors || attributeBytes < n * sizeof(_GXVtxAttrFmtList) ||
        descriptorBytes < n * sizeof(_GXVtxDescList) || dataBytes < n * dataRecordSize)
        return "cached record lists shorter than their count";
    for (size_t i = 0; i < n; ++i) {
        _GXVtxAttrFmtList format;
        _GXVtxDescList descriptor;
        // Copied out byte by byte because the lists arrive as unaligned byte storage.
        std::memcpy(&format, static_cast<const unsigned char*>(attributes) + i * sizeof format, sizeof format);
        std::memcpy(&descriptor, static_cast<const unsigned char*>(descriptors) + i * sizeof descriptor,
                    sizeof descriptor);
        const bool last = i + 1 == n;
        // Fails both when END appears early and when the final entry is something other than END.
        if (last != (format.attr == KA_WII_ATTR_END) || last != (descriptor.attr == KA_WII_ATTR_END))
            return "cached records without their terminating record";
        if (last) break;
        // Attributes must be at most KA_WII_ATTR_NBT (25) and counts at most 2. Types are checked
        // against 5, because component and colour types share the values 0 to 5. Inputs must be at
        // most KA_WII_INPUT_INDEX16. Data records are checked for length only.
        if (format.attr > KA_WII_ATTR_NBT || descriptor.attr > KA_WII_ATTR_NBT || format.cnt > 2 ||
            format.type > KA_WII_COMP_RGBA8 || descriptor.type > KA_WII_INPUT_INDEX16)
            return "a cached record of an attribute or type the Wii does not have";
    }
    return nullptr;
}

namespace {

// Shared by postRead and makeConcrete. It checks the display list block is at least as long as its
// recorded size, the weight count is 0 to 255 and the blend components are 0 to 4, then checks the
// record lists against their real block sizes.
const char* streamProblem(int count, const void* attributes, const void* descriptors, const void* data,
                          const unsigned char* dmaBuffer, unsigned int dmaBufferSize, int weightCount,
                          int blendComponents)
{
    if (dmaBufferSize > 0 && blockBytes(dmaBuffer) < dmaBufferSize) return "a display list shorter than its size";
    if (weightCount < 0 || weightCount > 255 || blendComponents < 0 || blendComponents > 4)
        return "blend counts out of range";
    return kaWiiVertexStream::recordProblem(count, attributes, blockBytes(attributes), descriptors,
                                            blockBytes(descriptors), blockBytes(data),
                                            sizeof(VertexDataCacheFileEntry));
}

} // namespace

// Everything the reader allocated belongs to the stream. The flags are set before validation, so a
// refused stream still frees them.
void kaWiiVertexStream::postRead()
{
    kaVertexStream::postRead();
    // What was read belongs to the stream.
    _dmaBufferOwn = _dmaBuffer != nullptr;
    _vertexDataCachedListOwn = _vertexDataCachedList != nullptr;
    _vertexAttrListOwn = _vertexAttrList != nullptr;
    _vertexDescListOwn = _vertexDescList != nullptr;
    const char* problem = streamProblem(_vertexCachedCount, _vertexAttrList, _vertexDescList, _vertexDataCachedList,
                                        _dmaBuffer, _dmaBufferSize, _weightCount, _blendComponentCount);
    if (!problem) return;
    kaReportError("Vertex stream refused: %s", problem);
    // The report is made first; refusing the current file rejects the whole file being read.
    kaObjectFileReader::refuseCurrentFile(problem);
}

// Before a write, the data records are replaced by the file form, where each pointer base becomes
// the 32-bit address dlBufferAddress gives and the last field is 0. Nothing changes when there are
// no records, when the swap is already done (the kept list is set), or when allocation fails.
void kaWiiVertexStream::makeAbstract(kaMetaObject*)
{
    if (!_vertexDataCachedList || _vertexCachedCount <= 0 || _keptDataCachedList) return;
    const int count = _vertexCachedCount;
    VertexDataCacheFileEntry* saved = static_cast<VertexDataCacheFileEntry*>(allocateRecords(
        kaMemoryPoolVertex_function(), static_cast<size_t>(count) * sizeof(VertexDataCacheFileEntry), "saved records"));
    if (!saved) return;
    for (int i = 0; i < count; ++i) {
        const VertexDataCacheEntry& record = _vertexDataCachedList[i];
        saved[i] = {record.attr, record.stride, record.arrayStride, dlBufferAddress(record.base), 0u};
    }
    // The originals are kept aside so makeConcrete can put them back after the write; their
    // own-flag stays untouched.
    _keptDataCachedList = _vertexDataCachedList;
    _vertexDataCachedList = reinterpret_cast<VertexDataCacheEntry*>(saved);
}

// The kept list tells the two cases apart: set means returning from a write, clear means records
// just read from a file.
void kaWiiVertexStream::makeConcrete(kaMetaObject*)
{
    if (_keptDataCachedList) {
        // Back from a write: the records of this process return.
        freeRecords(_vertexDataCachedList);
        _vertexDataCachedList = _keptDataCachedList;
        _keptDataCachedList = nullptr;
        return;
    }
    if (!_vertexDataCachedList) return;
    // Read from a file: the saved records become records of this process (unless the file is refused).
    if (streamProblem(_vertexCachedCount, _vertexAttrList, _vertexDescList, _vertexDataCachedList, _dmaBuffer,
                      _dmaBufferSize, _weightCount, _blendComponentCount))
        return;
    VertexDataCacheEntry* records = recordsFromFile(reinterpret_cast<const unsigned char*>(_vertexDataCachedList),
                                                    _vertexCachedCount, kaMemoryPoolVertex_function());
    // The file-form block is freed whether or not conversion succeeded. On failure the count is
    // zeroed, so nothing indexes the list by the old count.
    freeRecords(_vertexDataCachedList);
    _vertexDataCachedList = records;
    _vertexDataCachedListOwn = records != nullptr;
    if (!records) _vertexCachedCount = 0;
}

void kaWiiVertexStream::postFileRead()
{
    kaVertexStream::postFileRead();
    // A read display list with a nonzero size becomes the stream to draw at once.
    if (_dmaBuffer && _dmaBufferSize > 0) {
        _isConfigured = true;
        _stream = _dmaBuffer;
    }
    // Dirty, so the draw state is sent again on the next draw.
    _dirtyState = true;
}

// ---------------------------------------------------------------------------
// Edit windows

void kaWiiVertexStream::getEditableComponent(kaComponentEditInfo2& edit)
{
    // READ_WRITE streams are drawn by reference, so the GPU may still read these arrays and is
    // waited for. The WRITE modes refuse with a warning, and READ proceeds without waiting.
    if (_accessMode == KA_VERTEX_ACCESS_READ_WRITE) {
        synchronize();
    } else if (_accessMode == KA_VERTEX_ACCESS_WRITE || _accessMode == KA_VERTEX_ACCESS_WRITE_ONCE) {
        kaReportWarning("Invalid operation in getEditableComponent based on WRITE access mode");
        return;
    }
    const unsigned int type = edit._componentType;
    // Binormals and tangents are looked up as the normal component, because interleaveNormals
    // folded them into it.
    const bool inNormals = type == VD::KA_VERTEX_COMPONENT_BINORMAL || type == VD::KA_VERTEX_COMPONENT_TANGENT;
    kaVertexData* data = _vertexDataList
        ? _vertexDataList->findVertexData(inNormals ? VD::KA_VERTEX_COMPONENT_NORMAL
                                                    : static_cast<VD::KA_VERTEX_COMPONENT_TYPE>(type),
                                          edit._componentIndex)
        : nullptr;
    const kaDataList* list = data ? data->getData() : nullptr;
    // Binormals and tangents live in the interleaved normal component only.
    if (!list || data->getComponentSize() == 0 || (inNormals && data->getComponentSize() < 3)) {
        kaReportError("This vertex array does not have this component type and component index");
        return;
    }
    // Bytes per vertex is element size times component size. For interleaved 12-byte normals that
    // is 36, and a list of 300 elements holds 300 / 3 = 100 vertices.
    const unsigned int bytesPerVertex = static_cast<unsigned int>(list->getElementSize()) * data->getComponentSize();
    const unsigned int vertices = static_cast<unsigned int>(list->getCount()) / data->getComponentSize();
    edit._elementCount = static_cast<unsigned int>(list->getElementCount());
    edit._elementSize = bytesPerVertex;
    edit._stride = bytesPerVertex;
    edit._componentFraction = data->getComponentFraction();
    edit._componentFractionScale = data->getComponentFractionScale();
    edit._componentFractionOffset = data->getComponentFractionOffset();
    // Colours with elements under 4 bytes get format 3, and all others get 0.
    edit._colorSpaceFormat = type == VD::KA_VERTEX_COMPONENT_COLOR && list->getElementSize() < 4 ? 3u : 0u;
    if (edit._startIndex >= vertices) {
        // A window past the last vertex holds none.
        edit._componentData = nullptr;
        edit._numComponents = 0;
        edit._stride = 0;
        return;
    }
    const unsigned int part = type == VD::KA_VERTEX_COMPONENT_BINORMAL ? 1u
        : type == VD::KA_VERTEX_COMPONENT_TANGENT                      ? 2u
                                                                       : 0u;
    // Part selects the slot inside the vertex. With 12-byte elements, a binormal window starts 12
    // bytes in and a tangent window 24 bytes in, each stepping 36 bytes.
    edit._componentData = static_cast<unsigned char*>(const_cast<void*>(list->getData())) +
        static_cast<size_t>(edit._startIndex) * bytesPerVertex +
        part * static_cast<unsigned int>(list->getElementSize());
    // The window runs to the last vertex: start 10 of 100 vertices gives 90.
    edit._numComponents = vertices - edit._startIndex;
    // The data is marked dirty when handed out; commitComponentEdits then marks the stream state
    // dirty.
    data->setDirty(true);
}

void kaWiiVertexStream::commitComponentEdits(const kaComponentEditInfo2&)
{
    _dirtyState = true;
}

// ---------------------------------------------------------------------------
// The record lists

void kaWiiVertexStream::resizeVertexCache(kaVisualContext* context, int count, const _GXVtxAttrFmtList* attributes,
                                          const _GXVtxDescList* descriptors, const VertexDataCacheEntry* data,
                                          unsigned long long key)
{
    // Only 1 to 64 records are accepted, and null lists are refused; both cases report the same
    // message.
    if (count <= 0 || count > kMaxCachedRecords) {
        kaReportError("Cannot allocate memory");
        return;
    }
    if (!attributes || !descriptors || !data) {
        kaReportError("Cannot allocate memory");
        return;
    }
    // Lists borrowed from stored compiled data are never resized: the stream takes lists of its own.
    if (_vertexCachedCount < count || !ownsVertexCacheLists()) {
        kaMemoryPool* pool = context ? context->getVertexMemoryPool() : kaMemoryPoolVertex_function();
        const size_t n = static_cast<size_t>(count);
        void* formatList = allocateRecords(pool, n * sizeof(_GXVtxAttrFmtList), "vertex attribute formats");
        void* descriptorList = allocateRecords(pool, n * sizeof(_GXVtxDescList), "vertex descriptors");
        void* dataList = allocateRecords(pool, n * sizeof(VertexDataCacheEntry), "vertex data cache");
        // All three are allocated before the old lists are freed, so a failure leaves the old
        // lists and count untouched.
        if (!formatList || !descriptorList || !dataList) {
            freeRecords(formatList);
            freeRecords(descriptorList);
            freeRecords(dataList);
            kaReportError("Cannot allocate memory");
            return;
        }
        if (_vertexAttrListOwn) freeRecords(_vertexAttrList);
        if (_vertexDescListOwn) freeRecords(_vertexDescList);
        if (_vertexDataCachedListOwn) freeRecords(_vertexDataCachedList);
        _vertexAttrList = static_cast<_GXVtxAttrFmtList*>(formatList);
        _vertexDescList = static_cast<_GXVtxDescList*>(descriptorList);
        _vertexDataCachedList = static_cast<VertexDataCacheEntry*>(dataList);
        _vertexAttrListOwn = _vertexDescListOwn = _vertexDataCachedListOwn = true;
    }
    // The count, key and all three lists are replaced together so they stay parallel.
    _vertexCachedCount = count;
    _vtxAttrIndexCached = key;
    std::memcpy(_vertexAttrList, attributes, static_cast<size_t>(count) * sizeof(_GXVtxAttrFmtList));
    std::memcpy(_vertexDescList, descriptors, static_cast<size_t>(count) * sizeof(_GXVtxDescList));
    std::memcpy(_vertexDataCachedList, data, static_cast<size_t>(count) * sizeof(VertexDataCacheEntry));
}

int kaWiiVertexStream::getPrimitiveCountForVertices(int type, int n)
{
    // The result is whole primitives from n vertices: 9 triangle-list vertices give 3, a 5-vertex
    // strip gives 3, a 4-vertex line strip gives 3, and 5 line vertices give 2. Points, sprites
    // and the multiple-strip types return n.
    switch (type) {
    case KA_GFX_DRAW_POINTS:
    case KA_GFX_DRAW_SPRITE:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS:
        return n;
    case KA_GFX_DRAW_LINES:
        return n / 2;
    case KA_GFX_DRAW_LINE_STRIP:
        return n - 1;
    case KA_GFX_DRAW_TRIANGLES:
        return n / 3;
    case KA_GFX_DRAW_TRIANGLE_STRIP:
    case KA_GFX_DRAW_TRIANGLE_FAN:
        return n - 2;
    default:
        kaReportError("Invalid parameter for the primitive type.");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Configuration

bool kaWiiVertexStream::adoptCompiledStream(kaVertexData* stored)
{
    // Only a kaWiiCompiledStream is accepted as the data of the stored component.
    kaWiiCompiledStream* compiled = kaWiiCompiledStream::dynamicCast(stored->getData());
    if (!compiled) {
        kaReportError("Unsupported type of compiled vertex stream");
        return false;
    }
    const int count = static_cast<int>(compiled->getVertexCachedCount());
    const kaUnsignedCharList* formats = compiled->getVertexAttrList();
    const kaUnsignedCharList* descriptors = compiled->getVertexDescList();
    const kaUnsignedCharList* records = compiled->getVertexDataCachedList();
    // The lists are byte lists, so their element count is their length in bytes.
    auto bytesOf = [](const kaUnsignedCharList* list) { return list ? static_cast<size_t>(list->getCount()) : 0u; };
    // A stored count too large for int turns negative or no longer matches, and is refused.
    // Validation comes before any field is touched, so a refusal leaves the stream as it was.
    const char* problem = count < 0 || static_cast<unsigned int>(count) != compiled->getVertexCachedCount()
        ? "a count of cached records out of range"
        : recordProblem(count, formats ? formats->getArray() : nullptr, bytesOf(formats),
                        descriptors ? descriptors->getArray() : nullptr, bytesOf(descriptors), bytesOf(records),
                        sizeof(VertexDataCacheFileEntry));
    if (problem) {
        kaReportError("Damaged compiled vertex stream: %s", problem);
        return false;
    }
    _vertexCountCompiled = compiled->getVertexCountCompiled();
    _vtxAttrIndexCached = compiled->getVtxAttrIndexCached();
    _vertexCachedCount = count;
    _renderListedVertexCount = compiled->getRenderListedVertexCount();
    kaUnsignedCharAlignedList* displayList = compiled->getDisplayList();
    // An empty display list becomes null with size 0. The list is borrowed, so drawing reads the
    // compiled object's storage directly.
    _dmaBuffer = displayList && displayList->getCount() > 0 ? displayList->getArray() : nullptr;
    _dmaBufferOwn = false;
    _dmaBufferSize = _dmaBuffer ? static_cast<unsigned int>(displayList->getCount()) : 0u;
    _stream = _dmaBuffer;
    if (count > 0) {
        // Formats and descriptors are borrowed as they are; the data records are made records of this
        // process (owned), refreshed when the stream is flushed.
        _vertexAttrList = reinterpret_cast<_GXVtxAttrFmtList*>(const_cast<unsigned char*>(formats->getArray()));
        _vertexDescList = reinterpret_cast<_GXVtxDescList*>(const_cast<unsigned char*>(descriptors->getArray()));
        _vertexAttrListOwn = _vertexDescListOwn = false;
        // Only the data records are converted into owned records of this process; a failed
        // conversion zeroes the count.
        _vertexDataCachedList = recordsFromFile(records->getArray(), count, kaMemoryPoolVertex_function());
        _vertexDataCachedListOwn = _vertexDataCachedList != nullptr;
        if (!_vertexDataCachedList) _vertexCachedCount = 0;
    }
    _attrIndexCompiled = 2;
    _dirtyState = true;
    return true;
}

bool kaWiiVertexStream::interleaveNormals(kaVertexDataList* list)
{
    kaVertexData* binormals = list->findVertexData(VD::KA_VERTEX_COMPONENT_BINORMAL, 0);
    kaVertexData* tangents = list->findVertexData(VD::KA_VERTEX_COMPONENT_TANGENT, 0);
    // Nothing needs merging without binormals or tangents.
    if (!binormals && !tangents) return true;
    kaVertexData* normals = list->findVertexData(VD::KA_VERTEX_COMPONENT_NORMAL, 0);
    if (!normals) {
        kaReportError("You cannot have binormals without tangents or normals");
        return false;
    }
    const kaVec3fList* n = kaVec3fList::dynamicCast(normals->getData());
    const kaVec3fList* b = binormals ? kaVec3fList::dynamicCast(binormals->getData()) : nullptr;
    const kaVec3fList* t = tangents ? kaVec3fList::dynamicCast(tangents->getData()) : nullptr;
    // The exact class is compared, so a list type derived from kaVec3fList is refused, as is any
    // component size other than 1.
    if (binormals && (!b || b->getMeta() != kaVec3fList::getClassMetaSafe() || binormals->getComponentSize() != 1)) {
        kaReportError("Invalid component type for binormals. it's not a kaVec3f list");
        return false;
    }
    if (tangents && (!t || t->getMeta() != kaVec3fList::getClassMetaSafe() || tangents->getComponentSize() != 1)) {
        kaReportError("Invalid component type for tangents. it's not a kaVec3f list");
        return false;
    }
    if (!n || n->getMeta() != kaVec3fList::getClassMetaSafe() || normals->getComponentSize() != 1) {
        kaReportError("Invalid component type for normals. it's not a kaVec3f list");
        return false;
    }
    const int count = n->getCount();
    if ((b && b->getCount() != count) || (t && t->getCount() != count)) {
        kaReportError("Cannot have data list of different size for normals, binormals and tangents");
        return false;
    }
    // Smart pointers release the new objects on every early return.
    kaSmartPointer<kaVec3fList> records;
    records.adopt(kaVec3fList::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "interleaved normals", kSource,
                                                          __LINE__, 0));
    kaSmartPointer<kaVertexData> interleaved;
    interleaved.adopt(kaVertexData::instantiateFromPoolTracked(getMemoryPool(), 16, "Gfx", "interleaved normals",
                                                               kSource, __LINE__, 0));
    if (!records || !interleaved || !records->setCapacity(3 * count) || !records->setCount(3 * count)) {
        kaReportError("No memory to interleave %d normals, binormals and tangents", count);
        return false;
    }
    // Each vertex takes three consecutive entries: normal, binormal, tangent. With 100 vertices
    // the list has 300 entries, and vertex 5 uses entries 15, 16 and 17. A missing binormal or
    // tangent gets a default kaVec3f.
    kaVec3f* to = records->getArray();
    for (int i = 0; i < count; ++i) {
        to[3 * i] = n->getArray()[i];
        to[3 * i + 1] = b ? b->getArray()[i] : kaVec3f();
        to[3 * i + 2] = t ? t->getArray()[i] : kaVec3f();
    }
    interleaved->setData(records);
    interleaved->setComponentType(VD::KA_VERTEX_COMPONENT_NORMAL);
    interleaved->setComponentIndex(0);
    interleaved->setComponentSize(3);
    interleaved->setUserID(kInterleavedNormalUserID);
    // The separate components are removed, so the list holds one normal component of size 3 marked
    // with kInterleavedNormalUserID.
    for (kaVertexData* gone : {normals, binormals, tangents}) {
        if (gone) list->removeByValue(gone);
    }
    list->append(interleaved.getRaw());
    return true;
}

bool kaWiiVertexStream::configure(kaSmartPointer<kaVertexDataList> list, kaIndexArray* indices,
                                  kaPrimLengthArray* lengths, kaVisualContext* visualContext)
{
    kaWiiVisualContext* context = kaWiiVisualContext::dynamicCast(visualContext);
    // A null context fails silently, while a non-Wii context is reported.
    if (!context) {
        if (visualContext) kaReportError("A Wii vertex stream is drawn by a Wii visual context only");
        return false;
    }
    // Reconfiguring is reported but still goes ahead, after the earlier configuration's storage is
    // let go.
    if (_isConfigured) {
        kaReportError("Cannot reconfigure an kaVertexStream");
        // What the earlier configuration owned goes first.
        releaseOwned();
        _weightDataCached = nullptr;
        _indexDataCached = nullptr;
        _weightCount = 0;
        _blendComponentCount = 0;
    }
    _vertexDataList = list;
    _isConfigured = true;
    _stream = nullptr;
    _vertexCachedCount = 0;
    // The index and length arrays are handed to the context and are not kept by the stream.
    context->setIndexArray(indices);
    context->setPrimLengthArray(lengths);
    _hasNativeData = false;
    _dirtyState = true;
    // Failure clears the configured flag, so a half-built stream is not drawn.
    auto refuse = [this]() {
        _isConfigured = false;
        return false;
    };
    if (!list) {
        kaReportError("Invalid vertex data object list in the configure function");
        return refuse();
    }
    // The base-pointer functions divide by the component size.
    for (int i = 0; i < list->getCount(); ++i) {
        const kaVertexData* data = list->get(i);
        if (data && data->getComponentSize() == 0) {
            kaReportError("A vertex data component of size 0 cannot be drawn");
            return refuse();
        }
    }

    // A stored compiled stream bypasses interleaving, counting and recording entirely.
    if (kaVertexData* stored = list->findVertexData(VD::KA_VERTEX_COMPONENT_STREAM_WII, 0)) {
        _hasNativeData = true;
        if (!adoptCompiledStream(stored)) return refuse();
        return true;
    }
    if (_streamMode == KA_VERTEX_STREAM_COMPILE_EVERYTHING)
        kaReportWarning(
            "Stream mode KA_VERTEX_STREAM_COMPILE_EVERYTHING is deprecated, use KA_VERTEX_STREAM_COMPILE_ALL "
            "instead");
    // These flags are taken before interleaving removes the binormal and tangent components.
    // Positions count 1, normals 1 more and binormals or tangents 2 more, so positions, normals
    // and tangents give 4, the largest count streamProblem allows.
    const bool hadNormals = list->findVertexData(VD::KA_VERTEX_COMPONENT_NORMAL, 0) != nullptr;
    const bool hadBinormals = list->findVertexData(VD::KA_VERTEX_COMPONENT_BINORMAL, 0) != nullptr ||
        list->findVertexData(VD::KA_VERTEX_COMPONENT_TANGENT, 0) != nullptr;
    if (!interleaveNormals(list)) return refuse();

    bool blended = false;
    if (kaVertexData* blendIndices = list->findVertexData(VD::KA_VERTEX_COMPONENT_INDEX, 0)) {
        _indexDataCached = blendIndices;
        _weightDataCached = list->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0);
        _weightCount = static_cast<int>(kaVertexArray2Helper::getIndexCount(blendIndices));
        _blendComponentCount = 1 + (hadNormals ? 1 : 0) + (hadBinormals ? 2 : 0);
        blended = true;
    }
    // READ streams stop here and record no display list.
    if (_accessMode == KA_VERTEX_ACCESS_READ) return true;

    const kaVertexData* positions = list->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    if (!positions || !positions->getData()) {
        kaReportError("Cannot find a vertex data position for configuration");
        return refuse();
    }
    const bool stripList = _primitive >= KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS &&
        _primitive <= KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS;
    // The vertex count is the strip count for strip lists with lengths, otherwise the index count,
    // otherwise position elements divided by component size: 30 floats of size 3 give 10, and 31
    // are refused.
    int n = 0;
    if (stripList && lengths) {
        n = static_cast<int>(lengths->getCount());
    } else if (indices) {
        n = static_cast<int>(indices->getCount());
    } else {
        const int elements = positions->getData()->getCount();
        if (elements % static_cast<int>(positions->getComponentSize()) != 0) {
            kaReportError("Invalid vertex count for this configuration");
            return refuse();
        }
        n = elements / static_cast<int>(positions->getComponentSize());
    }
    // Blended streams are never recorded.
    if (blended) return true;

    // The display list, recorded once: indices into the arrays for streams that are edited after this
    // (READ_WRITE), the vertices themselves otherwise.
    const kaWiiVisualContext::KA_GFX_RENDERLIST_MODE_WII mode = context->getRenderListMode_WII();
    context->setRenderListMode_WII(_accessMode == KA_VERTEX_ACCESS_READ_WRITE
                                       ? kaWiiVisualContext::KA_RENDERLIST_MODE_REF_WII
                                       : kaWiiVisualContext::KA_RENDERLIST_MODE_COPY_WII);
    kaWiiVisualContext::PREDRAWSTATUS status = kaWiiVisualContext::PREDRAWSTATUS_ERROR;
    {
        // The set-up the preparation writes is for the draw, not for the recording: it goes nowhere.
        alignas(32) unsigned char scratch[1024];
        // Writes go to a 1024-byte, 32-aligned stack buffer through the redirect and are then
        // discarded.
        _GDLObj discard = {scratch, sizeof scratch, scratch, scratch + sizeof scratch};
        kaWiiListRedirect redirect(&discard);
        context->startRenderListDraw2();
        status = context->preDrawVertexArray2(this);
    }
    bool recorded = false;
    // A display list is recorded only when the preparation asks for a render list.
    if (status == kaWiiVisualContext::PREDRAWSTATUS_USE_RENDERLIST) {
        beginDisplayListCreation(context, n);
        // A null buffer means beginDisplayListCreation failed; the render-list draw is still
        // ended.
        if (_dmaBuffer) {
            kaWiiListRedirect redirect(&_recording);
            // Whole primitives: what a draw of the whole stream asks for.
            context->drawVertexArray2Immediate(this, _primitive, stripList ? n : static_cast<int>(_vertexCountCompiled),
                                               0, 0);
            recorded = !redirect.failed();
            // Both a clean redirect and a successful end are needed. The end runs even after a
            // failed redirect, so the draw is always closed.
            recorded = context->endRenderListDraw() && recorded;
        } else {
            context->endRenderListDraw();
        }
        if (recorded) {
            endDisplayListCreation();
            // Drawing switches to the recording only on success. configure still returns true
            // either way; without a recording, the stream pointer stays null.
            _stream = _dmaBuffer;
        } else if (_dmaBufferOwn) {
            // An unfinished recording is of no use.
            freeRecords(_dmaBuffer);
            _dmaBuffer = nullptr;
            _dmaBufferOwn = false;
            _dmaBufferSize = 0;
        }
    } else {
        context->endRenderListDraw();
        kaReportWarning("Cannot create the render list for some reason.");
    }
    context->setRenderListMode_WII(mode);
    return true;
}

void kaWiiVertexStream::beginDisplayListCreation(kaVisualContext* visualContext, int count)
{
    kaWiiVisualContext* context = kaWiiVisualContext::dynamicCast(visualContext);
    if (!context) {
        kaReportError("cannot build a display list buffer without a visual context");
        return;
    }
    // A negative count is treated as 0. The compiled vertex count is the count rounded to whole
    // primitives.
    int n = count < 0 ? 0 : count;
    long long primitives = getPrimitiveCountForVertices(_primitive, n);
    _vertexCountCompiled = static_cast<unsigned int>(
        kaWiiVisualContext::getVertexCountForPrimitives(_primitive, static_cast<int>(primitives)));
    const kaPrimLengthArray* strips = context->getPrimLengthArray();
    const unsigned int stripCount = strips ? strips->getCount() : 1u;
    long long vertices = n;
    // With more than one strip, vertices and primitives are summed over the lengths instead, a
    // strip of L giving L - 2 primitives and none under 3. Lengths 4, 3 and 2 give 9 vertices and
    // 2 + 1 + 0 = 3 primitives.
    if (stripCount > 1) {
        const unsigned int* lengths = reinterpret_cast<const unsigned int*>(strips->getRawPrimLengthData());
        vertices = 0;
        primitives = 0;
        for (unsigned int s = 0; lengths && s < stripCount; ++s) {
            vertices += lengths[s];
            primitives += lengths[s] > 2 ? lengths[s] - 2 : 0;
        }
    }

    // Bytes a vertex takes when sent as it is.
    long long bytesPerVertex = 0;
    kaVertexDataList* list = _vertexDataList;
    // Each present component adds its component size times element size. Three 4-byte floats of
    // position, three of normal and one 4-byte colour make 28 bytes. Missing components add
    // nothing.
    auto add = [&](VD::KA_VERTEX_COMPONENT_TYPE type, int index) {
        kaVertexData* data = nullptr;
        unsigned char* base = nullptr;
        if (!context->getComponentData(list, type, index, 0, &data, &base, nullptr, nullptr)) return false;
        if (data->getData())
            bytesPerVertex += static_cast<long long>(data->getComponentSize()) * data->getData()->getElementSize();
        return true;
    };
    add(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    add(VD::KA_VERTEX_COMPONENT_NORMAL, 0);
    add(VD::KA_VERTEX_COMPONENT_COLOR, 0);
    add(VD::KA_VERTEX_COMPONENT_COLOR, 1);
    add(VD::KA_VERTEX_COMPONENT_WEIGHT, 0);
    add(VD::KA_VERTEX_COMPONENT_INDEX, 0);
    add(VD::KA_VERTEX_COMPONENT_SIZE, 0);
    // Texture coordinate sets are counted up to the first missing one, at most 16.
    for (int set = 0; set < 16; ++set) {
        if (!add(VD::KA_VERTEX_COMPONENT_TEXCOORD, set)) break;
    }

    // Each strip is allowed 3 bytes of header. READ_WRITE lists hold indices, one byte per vertex
    // for each INDEX8 descriptor and two for every other one, skipping the final END entry. Other
    // modes hold whole vertices.
    long long size = 3LL * stripCount;
    if (_accessMode == KA_VERTEX_ACCESS_READ_WRITE) {
        if (context->getRenderListMode_WII() != kaWiiVisualContext::KA_RENDERLIST_MODE_REF_WII)
            kaReportError("Invalid render listmode for creation");
        for (int i = 0; _vertexDescList && i < _vertexCachedCount - 1; ++i)
            size += _vertexDescList[i].type == KA_WII_INPUT_INDEX8 ? vertices : 2 * vertices;
    } else {
        if (_accessMode != KA_VERTEX_ACCESS_WRITE && _accessMode != KA_VERTEX_ACCESS_WRITE_ONCE)
            kaReportError("Invalid render list mode");
        size += vertices * bytesPerVertex;
    }
    // One extra byte, rounded up to 32, plus 32 more. One strip of 10 vertices at 28 bytes gives
    // 283, then 288, then 320.
    size = ((size + 1 + 31) & ~31LL) + 32;
    // A size over 2^31 - 1 becomes 0, so no allocation is tried and the failure is reported.
    if (size > 0x7FFFFFFFLL) size = 0; // cannot be had
    // A new plan replaces an earlier recording (the stream is drawn immediately until the new one ends).
    if (_stream == _dmaBuffer) _stream = nullptr;
    if (_dmaBufferOwn) freeRecords(_dmaBuffer);
    _dmaBuffer = nullptr;
    _dmaBufferOwn = false;
    _dmaBufferSize = 0;
    _dmaBuffer = size ? static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
                            static_cast<size_t>(size), 32, context->getDriverDataMemoryPool(), 16, "Gfx",
                            "stream display list", kSource, __LINE__))
                      : nullptr;
    if (!_dmaBuffer) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Out of memory creating display list.");
        // The failure is also flagged on the context. The buffer stays null, so configure ends the
        // draw without recording.
        context->setDlistFailed(true);
        return;
    }
    _dmaBufferOwn = true;
    _renderListedVertexCount = static_cast<unsigned int>(vertices);
    _primCountCompiled = static_cast<unsigned int>(primitives);
    _dmaBufferSize = static_cast<unsigned int>(size);
    // The recording writes from the start of the new buffer up to its end; the redirect in
    // configure advances its cursor.
    _recording = {_dmaBuffer, _dmaBufferSize, _dmaBuffer, _dmaBuffer + _dmaBufferSize};
}

void kaWiiVertexStream::endDisplayListCreation()
{
    // The written length is how far the cursor moved from the start, or 0 when nothing was being
    // recorded.
    const unsigned int written =
        _recording.start ? static_cast<unsigned int>(_recording.cursor - _recording.start) : 0u;
    // Filling the whole buffer counts as exceeding the plan.
    if (written >= _dmaBufferSize)
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "The render list was bigger than planned");
    // The size is trimmed to the bytes actually written, so later uses of the list cover only
    // those.
    _dmaBufferSize = written;
    _recording = {nullptr, 0, nullptr, nullptr};
}

} // namespace Gfx
} // namespace Vesk
