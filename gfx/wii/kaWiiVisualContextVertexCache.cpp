// kaWiiVisualContext: the preparation of a second-generation stream before it is drawn. Its cached
// attribute records (built once per stream, with a 64-bit format key), the refresh of their data
// addresses, CPU blending into the vertex-blend pool, and the attribute arrays, vertex descriptor and
// attribute formats written before the primitives.
#include "wii/kaWiiVisualContext.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiSkinning.h"
#include "wii/kaWiiVertexStream.h"

#include <kaGfx/kaVertexArray2Helper.h>

#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

// Format-key bits (only the low 32 bits are used).
typedef kaWiiVertexStream S;
// Each key constant names one bit of the stream's cache constants. generateVertexDataCacheList ORs
// them into the stream's format key, and the blend functions test them to pick a path.
const unsigned long long KEY_POSITION_FLOAT = S::KA_VTX_ATTR_CACHE_POSITION_FLOAT;
const unsigned long long KEY_POSITION_S16 = S::KA_VTX_ATTR_CACHE_POSITION_S;
const unsigned long long KEY_POSITION_U16 = S::KA_VTX_ATTR_CACHE_POSITION_US;
const unsigned long long KEY_POSITION_U8 = S::KA_VTX_ATTR_CACHE_POSITION_UC;
const unsigned long long KEY_POSITION_S8 = S::KA_VTX_ATTR_CACHE_POSITION_C;
const unsigned long long KEY_POSITION_BLEND_FLOAT = S::KA_VTX_ATTR_CACHE_POSITION_BLEND_FLOAT;
const unsigned int KEY_POSITION_FRAC_SHIFT = S::KA_VTX_ATTR_CACHE_POSITION_FRAC_SHIFT;
const unsigned long long KEY_NORMAL_FLOAT = S::KA_VTX_ATTR_CACHE_NORMAL_FLOAT;
const unsigned long long KEY_NORMAL_S16 = S::KA_VTX_ATTR_CACHE_NORMAL_S;
const unsigned long long KEY_NORMAL_S8 = S::KA_VTX_ATTR_CACHE_NORMAL_C;
// Float normals with binormals and tangents.
const unsigned long long KEY_NORMAL_NBT =
    S::KA_VTX_ATTR_CACHE_BINORMAL_FLOAT | static_cast<unsigned long long>(S::KA_VTX_ATTR_CACHE_TANGENT_FLOAT);
const unsigned long long KEY_COLOR_BYTES = S::KA_VTX_ATTR_CACHE_COLOR0_BYTE;
const unsigned long long KEY_COLOR_U16 = S::KA_VTX_ATTR_CACHE_COLOR0_US;
const unsigned long long KEY_COLOR_3UC = S::KA_VTX_ATTR_CACHE_COLOR0_3UC;
const unsigned long long KEY_TEX_FLOAT = S::KA_VTX_ATTR_CACHE_TEX_FLOAT;
const unsigned long long KEY_TEX_U16 = S::KA_VTX_ATTR_CACHE_TEX_US;
const unsigned long long KEY_TEX_S16 = S::KA_VTX_ATTR_CACHE_TEX_S;
const unsigned long long KEY_TEX_U8 = S::KA_VTX_ATTR_CACHE_TEX_UC;
const unsigned long long KEY_TEX_S8 = S::KA_VTX_ATTR_CACHE_TEX_C;
const unsigned int KEY_TEX_FRAC_SHIFT = S::KA_VTX_ATTR_CACHE_TEX_FRAC_SHIFT;
const unsigned long long KEY_TEX_FORMAT_MASK = S::KA_VTX_ATTR_CACHE_TEX_0_MASK;

// generateVertexDataCacheList fills at most 1 + 1 + 2 + 8 = 12 records before it writes the
// terminator at index n, so arrays of this size are never overrun.
const int kMaxRecords = 13; // position, normal, two colours, eight texture sets, the terminator

// Bytes of a component's data from its first element on.
uint32_t bytesOf(const kaVertexData* data)
{
    // A null component, a missing list or a non-positive count gives 0. The product is formed in
    // 64 bits and clamped to 32, so 1000 elements of size 12 give 12000 rather than a wrapped
    // value.
    const kaDataList* list = data ? data->getData() : nullptr;
    if (!list || list->getCount() <= 0) return 0;
    const unsigned long long bytes =
        static_cast<unsigned long long>(list->getCount()) * static_cast<unsigned long long>(list->getElementSize());
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Element size times component size, for example 4 and 3 give 12. A null component or missing list
// gives 0, which preDrawVertexArray2 treats as "set no array".
uint32_t strideOf(const kaVertexData* data)
{
    const kaDataList* list = data ? data->getData() : nullptr;
    return list ? static_cast<uint32_t>(list->getElementSize()) * data->getComponentSize() : 0u;
}

// This is false for a null component or a missing list, so callers can test absent data without
// their own null checks.
bool isOf(const kaVertexData* data, kaMetaObject* type)
{
    return data && data->getData() && data->getData()->isOfType(type);
}

// Weights of one vertex as floats (bytes: value / 255); the count read.
unsigned int readWeights(const kaVertexData* data, unsigned int vertex, unsigned int wanted, float* weights)
{
    // With no list or a component size of 0 it reads nothing, which blendVertex turns into a
    // single full weight.
    const kaDataList* list = data ? data->getData() : nullptr;
    if (!list || data->getComponentSize() == 0) return 0;
    // An element size of 1 means byte weights. Any other size is read as floats, elementSize / 4
    // of them per element.
    const bool bytes = list->getElementSize() == 1;
    const unsigned int perVertex = bytes
        ? data->getComponentSize()
        : static_cast<unsigned int>(list->getElementSize()) / 4u * data->getComponentSize();
    // The read is capped at what the vertex actually stores. With float elements of size 4 and
    // component size 4, perVertex is 4, so asking for 8 reads 4.
    const unsigned int n = perVertex < wanted ? perVertex : wanted;
    const unsigned long long first = static_cast<unsigned long long>(vertex) * perVertex;
    // `available` counts weights rather than bytes, so it compares directly with `first + n`,
    // which is also in weights.
    const unsigned long long available = static_cast<unsigned long long>(list->getCount()) *
        static_cast<unsigned long long>(list->getElementSize()) / (bytes ? 1u : 4u);
    // When a vertex's weights would run past the list, nothing is read and 0 is returned, rather
    // than a partial set.
    if (first + n > available) return 0;
    for (unsigned int k = 0; k < n; ++k) {
        if (bytes) {
            weights[k] = static_cast<const unsigned char*>(list->getData())[first + k] / 255.0f;
        } else {
            weights[k] = static_cast<const float*>(list->getData())[first + k];
        }
    }
    return n;
}

// The blend indices of a stream's cached blending data: per vertex `perVertex` bytes from
// indices + vertex x stride, none at or past `bytes`.
struct BlendIndices {
    // Start of the blend index bytes, or null when the index component has no list.
    const unsigned char* indices;
    // Total bytes of the index list, the bound that of() checks against.
    unsigned long long bytes;
    // Bytes from one vertex's indices to the next: element size times component size, or 0 when
    // either is missing.
    unsigned int stride;
    // Indices per vertex, taken from the stream's weight count rather than from the index list.
    unsigned int perVertex;

    // The stream must have cached index data, because indexData is dereferenced at once. Both
    // blend functions check getIndexDataCached() before constructing this.
    explicit BlendIndices(kaWiiVertexStream* stream)
    {
        const kaVertexData* indexData = stream->getIndexDataCached();
        const kaDataList* list = indexData->getData();
        perVertex = static_cast<unsigned int>(stream->getWeightCount());
        indices = list ? static_cast<const unsigned char*>(list->getData()) : nullptr;
        bytes = list ? static_cast<unsigned long long>(list->getCount()) * list->getElementSize() : 0ull;
        stride = list && indexData->getComponentSize()
            ? static_cast<unsigned int>(list->getElementSize()) * indexData->getComponentSize()
            : 0u;
    }
    // The indices of vertex v, null when it has none (it is not moved).
    const unsigned char* of(unsigned int v, unsigned int needed) const
    {
        // The offset is computed in 64 bits so v times stride cannot wrap. A vertex whose `needed`
        // bytes would end past `bytes` gets null.
        const unsigned long long at = static_cast<unsigned long long>(v) * stride;
        return indices && at + needed <= bytes ? indices + at : nullptr;
    }
};

// Position v blended by its weights (up to 8; none read: the first index alone), or copied unmoved when
// the vertex has no indices.
void blendVertex(const BlendIndices& indices, const kaVertexData* weights, unsigned int v, const float position[3],
                 const Wii::BlendPalette& blend, float* to)
{
    // With a weight count of 0, or indices past the end of the list, the position is copied
    // unmoved.
    const unsigned char* own = indices.perVertex ? indices.of(v, indices.perVertex) : nullptr;
    if (!own) {
        std::memcpy(to, position, 12);
        return;
    }
    float w[8];
    // The weight count is capped at 8 to fit `w`, even when the stream declares more indices per
    // vertex.
    const unsigned int wanted = indices.perVertex < 8 ? indices.perVertex : 8u;
    unsigned int n = readWeights(weights, v, wanted, w);
    // No weights readable, whether the list is missing, too short or not bytes in the converting
    // path: the vertex follows its first index alone, with weight 1.
    if (n == 0) {
        w[0] = 1.0f;
        n = 1;
    }
    // Only the first n of the vertex's indices are used, paired with the n weights read.
    Wii::blendPosition(position, blend, w, own, n, to);
}

} // namespace

// Lighting, or a texture stage whose coordinates come from normals: blended normals are drawn.
bool kaWiiVisualContext::blendedNormalsNeeded() const
{
    // The loop stops at the first normal-based stage, and never reads past either the context's
    // stage count or the array size. The blend functions use the result to decide whether normals
    // are rewritten as well.
    bool needed = _bLightingEnabled;
    for (int stage = 0; stage < _maxTexStages && stage < MAX_NUM_TEXTURE_STAGES && !needed; ++stage) {
        const KA_GFX_TEXTURE_COORD_SOURCE source = _texCoordSource[stage];
        needed = source == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP ||
            source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_NORMAL ||
            source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC;
    }
    return needed;
}

// The matrices normals turn by: the inverse transposes of the blend's when they are on.
Wii::BlendPalette kaWiiVisualContext::normalPalette(const Wii::BlendPalette& blend)
{
    // The palette is copied so the caller's blend stays untouched. When the inverse transposes are
    // on and allocated, they are recomputed and substituted. The count is the smaller of the two,
    // so 20 blend matrices with 16 inverse transposes give 16.
    Wii::BlendPalette rotation = blend;
    if (_inverseTransposeState && _inverseTranspose) {
        computeBlendingInverseTranspose();
        rotation.matrices = _inverseTranspose;
        rotation.count = blend.count < _inverseTransposeCount ? blend.count : _inverseTransposeCount;
    }
    return rotation;
}

// ---------------------------------------------------------------------------
// Records

void kaWiiVisualContext::flushCaches(kaWiiVertexStream* stream)
{
    // A null stream is ignored. A clean stream only draws a warning and is still refreshed.
    if (!stream) return;
    if (!stream->getDirtyState()) kaReportWarning("Why flushing the cache if it's not even dirty");
    kaVertexDataList* list = stream->getVertexDataList();
    VertexDataCacheEntry* records = stream->getVertexDataCachedList();
    // The cached count includes the terminator record, which is excluded here.
    const int recordCount = stream->getVertexCachedCount() - 1;
    int next = 0;
    // Returns false only when the component is absent, which is what ends the texture coordinate
    // loop below.
    auto refresh = [&](VD::KA_VERTEX_COMPONENT_TYPE type, int index) {
        kaVertexData* data = nullptr;
        unsigned char* base = nullptr;
        if (!getComponentData(list, type, index, 0, &data, &base, nullptr, nullptr)) return false;
        // Weights, indices and sizes are looked up but own no record, as in
        // generateVertexDataCacheList. They return true without advancing `next`.
        if (!records || type == VD::KA_VERTEX_COMPONENT_WEIGHT || type == VD::KA_VERTEX_COMPONENT_INDEX ||
            type == VD::KA_VERTEX_COMPONENT_SIZE)
            return true;
        // Never past the records the stream has.
        if (next < recordCount) {
            // The records are filled in the order generateVertexDataCacheList made them (position,
            // normal, colours 0 and 1, texture sets), and absent components are skipped in both.
            // This restores the stream's own addresses over any pool addresses a blend left
            // behind.
            records[next].base = base;
            records[next].data = data;
            records[next].bytes = base ? bytesOf(data) : 0u;
        }
        ++next;
        return true;
    };
    refresh(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    refresh(VD::KA_VERTEX_COMPONENT_NORMAL, 0);
    refresh(VD::KA_VERTEX_COMPONENT_COLOR, 0);
    refresh(VD::KA_VERTEX_COMPONENT_COLOR, 1);
    refresh(VD::KA_VERTEX_COMPONENT_WEIGHT, 0);
    refresh(VD::KA_VERTEX_COMPONENT_INDEX, 0);
    refresh(VD::KA_VERTEX_COMPONENT_SIZE, 0);
    // Up to 16 sets are tried, but record writes stay bounded by recordCount, so at most the 8
    // recorded sets are refreshed.
    for (int set = 0; set < 16; ++set) {
        if (!refresh(VD::KA_VERTEX_COMPONENT_TEXCOORD, set)) break;
    }
    // Clearing the flag stops preDrawVertexArray2 from flushing again until a blend marks the
    // stream dirty.
    stream->setDirtyState(false);
}

// withSizes decides whether strides are recorded. With 0, preDrawVertexArray2 sets no array for
// that record. allowConversion lets non-float positions be declared as floats for CPU blending.
// The key is built only here, so both choices hold for as long as the records exist.
void kaWiiVisualContext::generateVertexDataCacheList(kaWiiVertexStream* stream, bool withSizes, bool allowConversion)
{
    if (!stream) return;
    // Existing records only draw a warning, and resizeVertexCache then receives the new set.
    if (stream->getVertexCachedCount() > 0) kaReportWarning("vertex data cache list already exists?");
    kaVertexDataList* list = stream->getVertexDataList();
    _GXVtxAttrFmtList formats[kMaxRecords];
    _GXVtxDescList descriptors[kMaxRecords];
    VertexDataCacheEntry data[kMaxRecords];
    int n = 0;
    unsigned long long key = 0;

    // A record of a component, or false when the list has none.
    auto record = [&](VD::KA_VERTEX_COMPONENT_TYPE type, int index, kaVertexData*& found) {
        unsigned char* base = nullptr;
        // Each lookup writes straight into slot n of the three arrays. n is only advanced by the
        // caller once it accepts the component, so a missing one leaves its slot for the next.
        if (!getComponentData(list, type, index, 0, &found, &base, &formats[n], &descriptors[n])) return false;
        const uint32_t stride = withSizes ? strideOf(found) : 0u;
        // Both stride fields start equal. A missing base records 0 bytes.
        data[n] = {formats[n].attr, stride, stride, base ? bytesOf(found) : 0u, base, found};
        return true;
    };

    kaVertexData* found = nullptr;
    if (record(VD::KA_VERTEX_COMPONENT_POSITION, 0, found)) {
        // Any list type other than the four integer ones keeps the float bit.
        unsigned long long bits = KEY_POSITION_FLOAT;
        if (isOf(found, kaUnsignedShortList::getClassMetaSafe())) bits = KEY_POSITION_U16;
        else if (isOf(found, kaShortList::getClassMetaSafe())) bits = KEY_POSITION_S16;
        else if (isOf(found, kaUnsignedCharList::getClassMetaSafe())) bits = KEY_POSITION_U8;
        else if (isOf(found, kaCharList::getClassMetaSafe())) bits = KEY_POSITION_S8;
        key |= bits;
        // Integer positions that will be blended are declared to the hardware as 32-bit floats
        // with no fraction, 12 bytes a vertex, because the blend writes floats into the pool. The
        // float position bit stays clear, which sends blendVertexStream to the converting path.
        if (allowConversion && bits != KEY_POSITION_FLOAT) {
            // Blended to floats at every draw.
            key |= KEY_POSITION_BLEND_FLOAT;
            formats[n].type = KA_WII_COMP_F32;
            formats[n].frac = 0;
            data[n].arrayStride = 12;
        }
        // The fraction is masked to 5 bits before being shifted into the key.
        key |= static_cast<unsigned long long>(found->getComponentFraction() & 31u) << KEY_POSITION_FRAC_SHIFT;
        ++n;
    }
    if (record(VD::KA_VERTEX_COMPONENT_NORMAL, 0, found)) {
        // Shorts and chars select the integer normal bits. Anything else is taken as float, and it
        // gains the binormal and tangent bits when the lookup reported an NBT attribute.
        if (isOf(found, kaShortList::getClassMetaSafe())) key |= KEY_NORMAL_S16;
        else if (isOf(found, kaCharList::getClassMetaSafe())) key |= KEY_NORMAL_S8;
        else key |= KEY_NORMAL_FLOAT | (formats[n].attr == KA_WII_ATTR_NBT ? KEY_NORMAL_NBT : 0ull);
        ++n;
    }
    // A missing colour set is skipped rather than ending the loop, so colour 1 can be recorded
    // without colour 0.
    for (int set = 0; set < 2; ++set) {
        if (!record(VD::KA_VERTEX_COMPONENT_COLOR, set, found)) continue;
        // Only unsigned shorts and three-byte vectors get their own bits. Every other colour list
        // counts as bytes.
        if (isOf(found, kaUnsignedShortList::getClassMetaSafe())) key |= KEY_COLOR_U16;
        else if (isOf(found, kaVec3ucList::getClassMetaSafe())) key |= KEY_COLOR_3UC;
        else key |= KEY_COLOR_BYTES;
        ++n;
    }
    unsigned long long firstTexFormat = 0;
    // Texture sets stop at the first missing one, so a gap hides every later set.
    for (int set = 0; set < 8; ++set) {
        if (!record(VD::KA_VERTEX_COMPONENT_TEXCOORD, set, found)) break;
        unsigned long long bits = KEY_TEX_FLOAT;
        if (isOf(found, kaUnsignedShortList::getClassMetaSafe())) bits = KEY_TEX_U16;
        else if (isOf(found, kaShortList::getClassMetaSafe())) bits = KEY_TEX_S16;
        else if (isOf(found, kaUnsignedCharList::getClassMetaSafe())) bits = KEY_TEX_U8;
        else if (isOf(found, kaCharList::getClassMetaSafe())) bits = KEY_TEX_S8;
        bits |= static_cast<unsigned long long>(found->getComponentFraction() & 31u) << KEY_TEX_FRAC_SHIFT;
        // The first set's format is the reference. A later set in another format is reported as an
        // internal error but still recorded and keyed.
        if (set == 0) {
            firstTexFormat = bits & KEY_TEX_FORMAT_MASK;
        } else if ((bits & KEY_TEX_FORMAT_MASK) != firstTexFormat) {
            KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR,
                               "All texture coords must use same format. current implementation limitation");
        }
        key |= bits;
        ++n;
    }
    // The terminator goes at index n, and n + 1 entries are passed. This is why other code takes
    // getVertexCachedCount() - 1 as the real record count.
    formats[n] = {KA_WII_ATTR_END, 1, 4, 0};
    descriptors[n] = {KA_WII_ATTR_END, 0};
    data[n] = {KA_WII_ATTR_END, 0, 0, 0, nullptr, nullptr};
    stream->resizeVertexCache(this, n + 1, formats, descriptors, data, key);
}

// ---------------------------------------------------------------------------
// Preparation

kaWiiVisualContext::PREDRAWSTATUS kaWiiVisualContext::preDrawVertexArray2(kaWiiVertexStream* stream)
{
    if (!stream) return PREDRAWSTATUS_ERROR;
    // Flushing first puts the stream's own addresses back into records a previous blend redirected
    // to the pool.
    if (stream->getDirtyState()) flushCaches(stream);
    // Streams without blend indices are drawn as they are.
    const bool blending = getVertexBlendingState() && stream->getIndexDataCached() != nullptr;
    // A stream with a compiled display list may reuse its stored attribute slot, see below.
    const bool raw = stream->getCompiledDisplayList() != nullptr;
    const bool recording = _currentDListHandle != -1;
    const bool refRecording = recording && _renderlistMode == KA_RENDERLIST_MODE_REF_WII;
    const bool copyRecording = recording && _renderlistMode == KA_RENDERLIST_MODE_COPY_WII;
    // Array strides are recorded when an index array is set or a reference render list is
    // recording, and never while a copy render list is recording.
    const bool withSizes = (_pIndexArray != nullptr || refRecording) && !copyRecording;

    // Native data with blending is reported, but the draw still goes on.
    if (blending && stream->getHasNativeData())
        kaReportError("You can't apply vertex blending to VA2 in native format.");
    if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT)) ++*counter;

    // Records are made on the first draw. Blending at that moment fixes whether positions are
    // converted.
    if (stream->getVertexCachedCount() <= 0 || !stream->getVertexDataCachedList())
        generateVertexDataCacheList(stream, withSizes, blending);

    PREDRAWSTATUS status = PREDRAWSTATUS_USE_RENDERLIST;
    if (blending) {
        // A blend that cannot allocate pool memory aborts the draw. Any other result becomes the
        // returned status.
        status = blendVertexStream(stream);
        if (status == PREDRAWSTATUS_ERROR) return status;
    }

    const int records = stream->getVertexCachedCount() - 1;
    const VertexDataCacheEntry* data = stream->getVertexDataCachedList();
    // The terminator lies outside `records`. Records with a zero stride get no array.
    for (int i = 0; data && i < records; ++i) {
        const VertexDataCacheEntry& entry = data[i];
        if (entry.stride == 0 || entry.arrayStride == 0) continue;
        if (!entry.data || !entry.base) {
            // No array of address 0 reaches the list.
            if (!entry.data) kaReportError("Invalid cached vertex data");
            if (!entry.base) kaReportError("Invalid cached vertex data");
            continue;
        }
        // The array stride is narrowed to 8 bits. The 12 and 3 set by blending fit.
        dlSetArray(entry.attr, dlBufferAddress(entry.base), static_cast<uint8_t>(entry.arrayStride));
    }
    if (stream->getVertexDescList()) dlSetVtxDesc(stream->getVertexDescList());

    // Slot 3 by default. An unblended compiled stream uses its stored slot masked to 0..7, so a
    // stored 10 gives 2. While recording, slot 2 is used and stored in the stream for later
    // compiled draws.
    unsigned int slot = 3;
    if (raw && !blending) {
        slot = stream->getAttrIndexCompiled() & 7u;
    } else if (recording) {
        slot = 2;
        stream->setAttrIndexCompiled(2);
    }
    if (stream->getVertexAttrList()) dlSetVtxAttrFmt(slot, stream->getVertexAttrList());
    _vertexAttrIndex = slot;
    // The classic draws' format cache no longer knows what this slot holds.
    _vertexAttrCache[slot] = 0;
    _previousVertexAttr = 0;
    return status;
}

// ---------------------------------------------------------------------------
// CPU blending

const kaMatrix44f* kaWiiVisualContext::blendPalette(unsigned int& count) const
{
    // No matrices or a non-positive count give 0, and then null is returned.
    count = _blendMatrices && _blendMatricesCount > 0 ? static_cast<unsigned int>(_blendMatricesCount) : 0u;
    if (count == 0) KA_WII_REPORT_FIRST_TIME(kaReportWarning, "Vertex blending is on but no blending matrices are set");
    return count ? _blendMatrices : nullptr;
}

kaWiiVisualContext::PREDRAWSTATUS kaWiiVisualContext::blendVertexStream(kaWiiVertexStream* stream)
{
    // Without a pool nothing is blended, and the caller is told not to use the render list.
    if (!_vertexBlendPool._current || !_vertexBlendPool._current->_base) {
        kaReportError("Vertex Blending pool has not been allocated");
        return PREDRAWSTATUS_DONT_USE_RENDERLIST;
    }
    // The float bit is set only for float positions that were not converted. Every other key goes
    // to the 16-bit path, which itself rejects keys without the signed 16-bit bit.
    if (stream->getVtxAttrIndexCached() & KEY_POSITION_FLOAT) return blendVertexStreamOriginal(stream);
    return blendVertexStream_S16toF32(stream);
}

kaWiiVisualContext::PREDRAWSTATUS kaWiiVisualContext::blendVertexStreamOriginal(kaWiiVertexStream* stream)
{
    VertexDataCacheEntry* records = stream->getVertexDataCachedList();
    const int count = stream->getVertexCachedCount() - 1;
    bool usable = true;
    // Without records the stream is drawn unblended. The later checks only clear `usable`, so
    // every problem is reported before returning.
    if (!records || count < 1) {
        kaReportError("Invalid vertex data list");
        return PREDRAWSTATUS_USE_RENDERLIST;
    }
    if (records[0].attr != KA_WII_ATTR_POSITION) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid cached vertex attr");
        usable = false;
    }
    // NBT data is reported and left unblended. Its record is not a plain normal, so `normals`
    // stays null while positions are still blended.
    const bool nbt = count > 1 && records[1].attr == KA_WII_ATTR_NBT;
    if (nbt) kaReportError("This blend does not currently handle tagent/bitangent vector (GX_VA_NBT)");
    const kaVertexData* positions = records[0].data;
    const kaVertexData* normals = count > 1 && records[1].attr == KA_WII_ATTR_NORMAL ? records[1].data : nullptr;
    if (!isOf(positions, kaVec3fList::getClassMetaSafe()) && !isOf(positions, kaFloatList::getClassMetaSafe())) {
        kaReportError("This blend only handles float position data");
        usable = false;
    }
    // Non-float normals are dropped from the blend and keep their original data, but positions are
    // still blended.
    if (normals && !isOf(normals, kaVec3fList::getClassMetaSafe()) && !isOf(normals, kaFloatList::getClassMetaSafe())) {
        kaReportError("This blend only handles float normal data");
        normals = nullptr;
    }
    if (!stream->getIndexDataCached()) {
        kaReportError("Invalid internal blend index buffer cached");
        usable = false;
    }
    if (!positions) {
        kaReportError("Invalid internal position buffer cached");
        usable = false;
    }
    if (!usable) return PREDRAWSTATUS_USE_RENDERLIST;

    const bool blendNormalsToo = normals && !nbt && blendedNormalsNeeded();
    // A component size of 0 gives no vertices, so the loop is skipped.
    const unsigned int vertices = positions->getComponentSize()
        ? static_cast<unsigned int>(positions->getData()->getCount()) / positions->getComponentSize()
        : 0u;
    // Float positions and float normals: 12 bytes a vertex each.
    const unsigned int bytes = (vertices * 12u + (blendNormalsToo ? vertices * 12u : 0u) + 3u) & ~3u;
    unsigned char* out = static_cast<unsigned char*>(_vertexBlendPool.allocate(bytes));
    // A failed allocation returns an error, which preDrawVertexArray2 passes straight on.
    if (!out) return PREDRAWSTATUS_ERROR;

    const BlendIndices indices(stream);
    unsigned int paletteCount = 0;
    const kaMatrix44f* palette = blendPalette(paletteCount);
    Wii::BlendPalette blend = {palette, paletteCount, 0};
    // Each vertex is read as three consecutive floats at source + 3 * v, whatever the list's
    // element layout.
    const float* source = static_cast<const float*>(positions->getData()->getData());
    for (unsigned int v = 0; v < vertices; ++v) {
        blendVertex(indices, stream->getWeightDataCached(), v, source + 3 * v, blend,
                    reinterpret_cast<float*>(out + 12u * v));
    }
    // The position record now points into the pool until the next flush.
    records[0].base = out;
    records[0].bytes = vertices * 12u;
    records[0].arrayStride = 12;
    if (blendNormalsToo) {
        const Wii::BlendPalette rotation = normalPalette(blend);
        const float* from = static_cast<const float*>(normals->getData()->getData());
        // Normals are counted by bytes / 12. Only vertices that also have a normal are rotated, so
        // the record's size is the smaller count.
        const unsigned int normalCount = static_cast<unsigned int>(normals->getData()->getCount()) *
            static_cast<unsigned int>(normals->getData()->getElementSize()) / 12u;
        unsigned char* normalOut = out + 12u * vertices;
        for (unsigned int v = 0; v < vertices && v < normalCount; ++v) {
            const unsigned char* own = indices.of(v, 1);
            // Vertices without indices keep their normal unchanged.
            if (!own) {
                std::memcpy(normalOut + 12u * v, from + 3 * v, 12);
                continue;
            }
            Wii::transformNormal(from + 3 * v, rotation, own, reinterpret_cast<float*>(normalOut + 12u * v));
        }
        records[1].base = normalOut;
        records[1].bytes = (vertices < normalCount ? vertices : normalCount) * 12u;
        records[1].arrayStride = 12;
    }
    if (blend.misses) kaReportWarning("Blend indices past the %u blending matrices were drawn unmoved", paletteCount);
    // The next draw starts again from the stream's own data.
    stream->setDirtyState(true);
    return PREDRAWSTATUS_USE_RENDERLIST;
}

kaWiiVisualContext::PREDRAWSTATUS kaWiiVisualContext::blendVertexStream_S16toF32(kaWiiVertexStream* stream)
{
    VertexDataCacheEntry* records = stream->getVertexDataCachedList();
    const int count = stream->getVertexCachedCount() - 1;
    bool usable = true;
    if (!records || count < 1) {
        kaReportError("Invalid vertex data list");
        return PREDRAWSTATUS_USE_RENDERLIST;
    }
    // A key without the signed 16-bit position bit is rejected, including converted byte
    // positions.
    if (!(stream->getVtxAttrIndexCached() & KEY_POSITION_S16)) {
        kaReportError("Stream compression only supports: position - 16 bit signed");
        usable = false;
    }
    const bool nbt = count > 1 && records[1].attr == KA_WII_ATTR_NBT;
    if (nbt) kaReportError("This blend does not currently handle tagent/bitangent vector (GX_VA_NBT)");
    const kaVertexData* normals = count > 1 && records[1].attr == KA_WII_ATTR_NORMAL ? records[1].data : nullptr;
    // Normals not keyed as signed bytes are dropped from the blend, but positions are still
    // blended.
    if (normals && !(stream->getVtxAttrIndexCached() & KEY_NORMAL_S8)) {
        kaReportError("Stream compression only supports: normal - 8 bit signed");
        normals = nullptr;
    }
    if (records[0].attr != KA_WII_ATTR_POSITION) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "Invalid cached vertex attr");
        usable = false;
    }
    const kaVertexData* weights = stream->getWeightDataCached();
    // Weights that are not unsigned bytes are ignored. readWeights then returns 0, and each
    // indexed vertex follows its first index alone.
    if (weights && !isOf(weights, kaUnsignedCharList::getClassMetaSafe())) {
        kaReportError("Stream compression only supports: weight - 8 bit unsigned");
        weights = nullptr;
    }
    if (!stream->getIndexDataCached()) {
        kaReportError("Invalid internal blend index buffer cached");
        usable = false;
    }
    const kaVertexData* positions = records[0].data;
    // A zero component size also fails, because it is the divisor just below.
    if (!positions || !isOf(positions, kaShortList::getClassMetaSafe()) || positions->getComponentSize() == 0) {
        kaReportError("Invalid internal position buffer cached");
        usable = false;
    }
    if (!usable) return PREDRAWSTATUS_USE_RENDERLIST;

    const bool blendNormalsToo = normals && blendedNormalsNeeded();
    // 16-bit positions with three components a vertex.
    const unsigned int perVertex = positions->getComponentSize();
    const unsigned int vertices = static_cast<unsigned int>(positions->getData()->getCount()) / perVertex;
    // Positions grow to 12 bytes of floats, while normals stay at 3 bytes, so the rounding
    // matters. For 5 vertices 60 + 15 = 75 becomes 76.
    const unsigned int bytes = (vertices * 12u + (blendNormalsToo ? vertices * 3u : 0u) + 3u) & ~3u;
    unsigned char* out = static_cast<unsigned char*>(_vertexBlendPool.allocate(bytes));
    if (!out) return PREDRAWSTATUS_ERROR;

    const BlendIndices indices(stream);
    unsigned int paletteCount = 0;
    const kaMatrix44f* palette = blendPalette(paletteCount);
    Wii::BlendPalette blend = {palette, paletteCount, 0};
    const short* source = static_cast<const short*>(positions->getData()->getData());
    // The fraction is masked to 4 bits. Fraction 8 gives a scale of 1/256, so 512 reads as 2.0.
    const float scale = 1.0f / static_cast<float>(1u << (positions->getComponentFraction() & 15u));
    for (unsigned int v = 0; v < vertices; ++v) {
        // Components beyond the vertex's count become 0.
        const short* p = source + static_cast<size_t>(v) * perVertex;
        const float position[3] = {p[0] * scale, perVertex > 1 ? p[1] * scale : 0.0f,
                                   perVertex > 2 ? p[2] * scale : 0.0f};
        blendVertex(indices, weights, v, position, blend, reinterpret_cast<float*>(out + 12u * v));
    }
    records[0].base = out;
    records[0].bytes = vertices * 12u;
    records[0].arrayStride = 12;
    if (blendNormalsToo) {
        const Wii::BlendPalette rotation = normalPalette(blend);
        const signed char* from = static_cast<const signed char*>(normals->getData()->getData());
        // Normals are counted as three signed bytes each, whatever the element size.
        const unsigned int normalCount = static_cast<unsigned int>(normals->getData()->getCount()) / 3u;
        // The normal fraction is masked to 3 bits. Fraction 6 makes the byte 64 read as 1.0.
        const unsigned int fraction = normals->getComponentFraction() & 7u;
        const float toFloat = 1.0f / static_cast<float>(1u << fraction);
        const float toByte = static_cast<float>(1u << fraction);
        signed char* normalOut = reinterpret_cast<signed char*>(out + 12u * vertices);
        for (unsigned int v = 0; v < vertices && v < normalCount; ++v) {
            const float n[3] = {from[3 * v] * toFloat, from[3 * v + 1] * toFloat, from[3 * v + 2] * toFloat};
            float moved[3] = {n[0], n[1], n[2]};
            // A vertex without indices keeps its normal's direction, but it is still written back
            // through the same rounding.
            if (const unsigned char* own = indices.of(v, 1)) Wii::transformNormal(n, rotation, own, moved);
            for (int k = 0; k < 3; ++k) {
                // Each component is rounded to nearest and clamped to the signed byte range. With
                // fraction 6, 1.5 becomes 96 and 2.5 becomes 160, which is clamped to 127.
                float value = std::nearbyint(moved[k] * toByte);
                value = value < -128.0f ? -128.0f : (value > 127.0f ? 127.0f : value);
                normalOut[3 * v + k] = static_cast<signed char>(value);
            }
        }
        records[1].base = reinterpret_cast<unsigned char*>(normalOut);
        records[1].bytes = (vertices < normalCount ? vertices : normalCount) * 3u;
        // The output normals are declared with a stride of 3 bytes, matching their byte layout.
        records[1].arrayStride = 3;
    }
    if (blend.misses) kaReportWarning("Blend indices past the %u blending matrices were drawn unmoved", paletteCount);
    // As in the float path, the dirty flag makes the next draw flush back to the stream's own
    // data.
    stream->setDirtyState(true);
    return PREDRAWSTATUS_USE_RENDERLIST;
}

} // namespace Gfx
} // namespace Vesk
