// kaWiiVisualContext: second-generation vertex arrays. Binding, the base-pointer functions, the
// description of a component in the Wii's vertex-format terms, the per-attribute writers and the stream
// draw (compiled display list or immediate primitives).
#include "wii/kaWiiVisualContext.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <kaGfx/kaVertexArray2.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source tag passed to the tracked allocator, alongside __LINE__, for the base-pointer table
// allocation and release.
const char* const kSource = "wii/va2support";

typedef kaVertexData VD;

// ---------------------------------------------------------------------------
// Base-pointer functions: for a list of their class, the first element (advanced to vertex `start` when
// asked) and the vertex count (elements / component size); 0 for another class.

typedef int (*GetBasePointerFunction)(unsigned char** base, const kaVertexData* data, int start, bool applyStart);

// Returns 0 unless the vertex data's list is of class List, so a caller can try each instantiation
// in turn until one returns a count. A component size of 0 also gives 0, which keeps the division
// at the end from dividing by zero.
template <class List>
int getBasePointer(unsigned char** base, const kaVertexData* data, int start, bool applyStart)
{
    const kaDataList* list = data ? data->getData() : nullptr;
    if (!list || !list->isOfType(List::getClassMetaSafe())) return 0;
    const unsigned int componentSize = data->getComponentSize();
    if (componentSize == 0) return 0;
    unsigned char* first = static_cast<unsigned char*>(const_cast<void*>(list->getData()));
    // The advance is in bytes: start × component size × sizeof(ValueType). For example, start 5,
    // component size 2 and a 4-byte value type advance the pointer by 40 bytes. A null data
    // pointer is left as it is.
    if (applyStart && start > 0 && first)
        first += static_cast<size_t>(start) * componentSize * sizeof(typename List::ValueType);
    *base = first;
    // The result is the number of vertices, not elements. For example, 30 elements with a
    // component size of 3 give 10 vertices.
    return list->getCount() / static_cast<int>(componentSize);
}

// Lists are tried in this order and the first matching class wins. A list that is of several of
// these classes therefore takes the earliest entry's element size.
const GetBasePointerFunction kBasePointerFunctions[12] = {
    &getBasePointer<kaVec4fList>,  &getBasePointer<kaVec3fList>,         &getBasePointer<kaVec2fList>,
    &getBasePointer<kaFloatList>,  &getBasePointer<kaUnsignedIntList>,   &getBasePointer<kaIntList>,
    &getBasePointer<kaVec4ucList>, &getBasePointer<kaVec3ucList>,        &getBasePointer<kaUnsignedCharList>,
    &getBasePointer<kaCharList>,   &getBasePointer<kaUnsignedShortList>, &getBasePointer<kaShortList>};

// The numeric component type of a list's elements.
uint32_t componentTypeOf(const kaDataList* list)
{
    // A missing list, or any class not tested below, falls back to 32-bit float.
    if (!list) return KA_WII_COMP_F32;
    if (list->isOfType(kaUnsignedShortList::getClassMetaSafe())) return KA_WII_COMP_U16;
    if (list->isOfType(kaShortList::getClassMetaSafe())) return KA_WII_COMP_S16;
    if (list->isOfType(kaUnsignedCharList::getClassMetaSafe())) return KA_WII_COMP_U8;
    if (list->isOfType(kaCharList::getClassMetaSafe())) return KA_WII_COMP_S8;
    return KA_WII_COMP_F32;
}

// Floats a normal component holds per vertex (9: normal, binormal and tangent).
unsigned int floatsPerVertex(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    if (!list || componentTypeOf(list) != KA_WII_COMP_F32) return 0;
    // The element size is split into 4-byte floats and multiplied by the component size. For
    // example, an element size of 12 with a component size of 3 gives 12/4×3 = 9, which selects
    // the combined normal-binormal-tangent attribute. Non-float lists give 0.
    return static_cast<unsigned int>(list->getElementSize()) / 4u * data->getComponentSize();
}

// ---------------------------------------------------------------------------
// Attribute writers: (element address or null, index) -> the element's bytes, or the index alone.

typedef void (*AttributeEmitter)(const unsigned char* element, unsigned int index);

// Copies N consecutive bytes of the element into the display list. The index argument is ignored.
template <int N>
void emitBytes(const unsigned char* element, unsigned int)
{
    for (int i = 0; i < N; ++i) dlWriteU8(element[i]);
}

template <int N>
void emitShorts(const unsigned char* element, unsigned int)
{
    for (int i = 0; i < N; ++i) {
        uint16_t value;
        // memcpy reads the value without assuming the element is 2-byte aligned.
        std::memcpy(&value, element + 2 * i, 2);
        dlWriteU16(value);
    }
}

template <int N>
void emitFloats(const unsigned char* element, unsigned int)
{
    for (int i = 0; i < N; ++i) {
        float value;
        // memcpy reads each float without assuming 4-byte alignment.
        std::memcpy(&value, element + 4 * i, 4);
        dlWriteF32(value);
    }
}

// A packed colour word of this process (red in the top byte), most significant byte first.
void emitColorWord(const unsigned char* element, unsigned int)
{
    // The word is written as a 32-bit value rather than as its 4 bytes in memory order. The output
    // byte order therefore follows the value, not the host layout.
    uint32_t value;
    std::memcpy(&value, element, 4);
    dlWriteU32(value);
}

void emitIndex8(const unsigned char*, unsigned int index)
{
    // Only the low 8 bits of the index go out. A range of under 255 vertices keeps indices within
    // this width.
    dlWriteU8(static_cast<uint8_t>(index));
}

void emitIndex16(const unsigned char*, unsigned int index)
{
    dlWriteU16(static_cast<uint16_t>(index));
}

// A writer paired with the bytes one vertex's element occupies. The largest direct stride is 36
// (nine floats), which fits in a signed char.
struct EmitterColumn {
    AttributeEmitter emit;
    signed char stride;
};

// Columns 0-5 the direct component types, 6 the 8-bit and 7 the 16-bit index; a null writer writes
// nothing. Colours: RGB565 one 16-bit word, RGB8 three bytes, RGBX8 and RGBA8 four bytes, RGBA4 one
// 16-bit word, RGBA6 three bytes.
EmitterColumn emitterOf(uint32_t attr, uint32_t column)
{
    // Index columns ignore the attribute: each writes the index itself, so the stride is the index
    // width, 1 or 2 bytes.
    if (column == 6) return {&emitIndex8, 1};
    if (column == 7) return {&emitIndex16, 2};
    if (column > 7) return {nullptr, 0};
    // Colour columns are indexed directly by the colour component type, so column 0 is RGB565 and
    // column 5 is RGBA6. The strides match the byte sizes given above.
    if (attr == KA_WII_ATTR_COLOR0 || attr == KA_WII_ATTR_COLOR1) {
        static const EmitterColumn colors[6] = {{&emitShorts<1>, 2}, {&emitBytes<3>, 3}, {&emitBytes<4>, 4},
                                                {&emitShorts<1>, 2}, {&emitBytes<3>, 3}, {&emitBytes<4>, 4}};
        return colors[column];
    }
    // n is the number of scalar values per vertex: 3 for position and normal, 2 for each of the
    // eight texture coordinates, and 9 for the combined normal set. Any other attribute has no
    // writer.
    int n = 0;
    if (attr == KA_WII_ATTR_POSITION || attr == KA_WII_ATTR_NORMAL) n = 3;
    else if (attr >= KA_WII_ATTR_TEX_COORD0 && attr < KA_WII_ATTR_TEX_COORD0 + 8) n = 2;
    else if (attr == KA_WII_ATTR_NBT) n = 9;
    if (n == 0) return {nullptr, 0};
    switch (column) {
    case KA_WII_COMP_U8:
    case KA_WII_COMP_S8:
        // For 8-bit components the stride equals n. For example, a position of three bytes has a
        // stride of 3.
        return {n == 3 ? &emitBytes<3> : n == 2 ? &emitBytes<2> : &emitBytes<9>, static_cast<signed char>(n)};
    case KA_WII_COMP_U16:
    case KA_WII_COMP_S16:
        return {n == 3 ? &emitShorts<3> : n == 2 ? &emitShorts<2> : &emitShorts<9>, static_cast<signed char>(2 * n)};
    case KA_WII_COMP_F32:
        // For floats the stride is 4n. For example, the nine-float normal set strides 36 bytes per
        // vertex.
        return {n == 3 ? &emitFloats<3> : n == 2 ? &emitFloats<2> : &emitFloats<9>, static_cast<signed char>(4 * n)};
    default:
        return {nullptr, 0};
    }
}

// What one attribute of a primitive needs.
struct KeptAttribute {
    // The writer called once per vertex for this attribute.
    AttributeEmitter emit;
    // Bytes between consecutive vertices in direct data. It is also the divisor used to derive
    // readable.
    unsigned int stride;
    // Start of the attribute's cached data. It is only dereferenced when direct is true.
    const unsigned char* base;
    // True for direct component columns 0-5 and false for 8- and 16-bit index input. Index input
    // writes the vertex index instead of data.
    bool direct;
    unsigned int readable; // vertices readable from base on (direct data)
};

// Upper bound on the attributes one primitive can write. It sizes the KeptAttribute arrays on the
// stack, and keptAttributes rejects streams that need more.
const int kMaxComponents = 16;

uint8_t commandOf(int type)
{
    static const uint8_t commands[7] = {KA_WII_PRIMITIVE_POINTS,         KA_WII_PRIMITIVE_LINES,
                                        KA_WII_PRIMITIVE_LINE_STRIP,     KA_WII_PRIMITIVE_TRIANGLES,
                                        KA_WII_PRIMITIVE_TRIANGLE_STRIP, KA_WII_PRIMITIVE_TRIANGLE_FAN,
                                        KA_WII_PRIMITIVE_QUADS};
    // The draw type is used directly as a position in the table, so callers pass only the range
    // from points to quads.
    return commands[type];
}

// The attributes a stream's primitive writes, in descriptor order; -1 (reported) when the stream's
// records cannot be drawn.
int keptAttributes(kaWiiVertexStream* stream, KeptAttribute kept[kMaxComponents])
{
    // One fewer than the cached count is walked, so the final cached record is never turned into
    // an attribute.
    const int count = stream->getVertexCachedCount() - 1;
    if (count > kMaxComponents) {
        kaReportError(
            "maxComponents (%d) in kaWiiVisualContext::drawPrimitive2() was too small, needs to be at least %d",
            kMaxComponents, count);
        return -1;
    }
    const _GXVtxDescList* descriptors = stream->getVertexDescList();
    const _GXVtxAttrFmtList* formats = stream->getVertexAttrList();
    const VertexDataCacheEntry* records = stream->getVertexDataCachedList();
    if (count < 0 || !descriptors || !formats || !records) {
        kaReportError("The vertex stream has no cached vertex format to draw with");
        return -1;
    }
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t attr = descriptors[i].attr;
        const uint32_t input = descriptors[i].type;
        // Attributes numbered below position, those in the position-matrix-to-light array range,
        // and those whose input is none produce no per-vertex writes here.
        if (attr < KA_WII_ATTR_POSITION || (attr >= KA_WII_ATTR_POS_MTX_ARRAY && attr <= KA_WII_ATTR_LIGHT_ARRAY) ||
            input == KA_WII_INPUT_NONE)
            continue;
        // Indexed input picks index column 6 or 7 regardless of the format. Direct input uses the
        // format's component type as the column.
        const uint32_t column = input == KA_WII_INPUT_INDEX8 ? 6u
            : input == KA_WII_INPUT_INDEX16                  ? 7u
                                                             : formats[i].type;
        const EmitterColumn writer = emitterOf(attr, column);
        if (!writer.emit) continue;
        KeptAttribute& k = kept[n++];
        k.emit = writer.emit;
        k.stride = static_cast<unsigned int>(writer.stride);
        k.direct = column < 6;
        k.base = records[i].base;
        k.readable = 0;
        if (k.direct) {
            if (!k.base) {
                kaReportError("The cached vertex data of attribute %u has no data to read", attr);
                return -1;
            }
            // A packed colour word of a 32-bit list goes out as a word, not as its bytes in memory.
            const kaDataList* list = records[i].data ? records[i].data->getData() : nullptr;
            // Only a 4-byte colour backed by an unsigned-int list switches to the word writer.
            // Byte-vector colour lists still go out byte by byte.
            if ((attr == KA_WII_ATTR_COLOR0 || attr == KA_WII_ATTR_COLOR1) && k.stride == 4 && list &&
                list->isOfType(kaUnsignedIntList::getClassMetaSafe()))
                k.emit = &emitColorWord;
            // This is the number of whole vertices in the cached bytes. For example, 120 bytes at
            // stride 12 give 10, so vertex indices 0-9 are readable.
            k.readable = records[i].bytes / k.stride;
        }
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Binding and the base-pointer table

void kaWiiVisualContext::setVertexArray(kaVertexArray2* array, unsigned int stream)
{
    // Out-of-range stream slots are reported and nothing is bound.
    if (stream >= KA_GFX_MAX_VERTEX_STREAM_DEFAULT) {
        kaReportError("Invalid stream index for a vertex array. Maximum is KA_GFX_MAX_VERTEX_STREAM_DEFAULT");
        return;
    }
    _vertexArray2[stream] = array;
    // Binding a non-null second-generation array unbinds the first-generation one through its
    // overload. Binding null only clears this slot.
    if (array) setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

void kaWiiVisualContext::initBasePointerFunction()
{
    // A second init is reported, and the previous table is released before the new one is
    // allocated, so the old block is not leaked.
    if (_getBasePointerFunction) {
        kaReportError("Already allocated _getBasePointerFunction object in kaWiiVisualContext");
        uninitBasePointerFunction();
    }
    void* table = kaMemory::kaMallocAlignedFromPoolTracked(sizeof kBasePointerFunctions, 16, getInternalMemoryPool(),
                                                           16, "Gfx", "base pointer functions", kSource, __LINE__);
    if (!table) {
        kaReportError("Error in allocated _getBasePointerFunction object in kaWiiVisualContext");
        return;
    }
    // The function pointers are copied into the allocated block. getComponentData reads them from
    // here, and falls back to the static table when no block exists.
    std::memcpy(table, kBasePointerFunctions, sizeof kBasePointerFunctions);
    _getBasePointerFunction = table;
}

void kaWiiVisualContext::uninitBasePointerFunction()
{
    if (_getBasePointerFunction)
        kaMemory::kaFreeTracked(_getBasePointerFunction, 16, "Gfx", "base pointer functions", kSource, __LINE__);
    // Cleared unconditionally, so a repeated uninit does nothing further.
    _getBasePointerFunction = nullptr;
}

// ---------------------------------------------------------------------------
// Component descriptions

bool kaWiiVisualContext::getComponentData(kaVertexDataList* list, kaVertexData::KA_VERTEX_COMPONENT_TYPE type,
                                          int index, int start, kaVertexData** outData, unsigned char** outBase,
                                          _GXVtxAttrFmtList* fmt, _GXVtxDescList* desc)
{
    if (!outBase) kaReportError("invalid input pointers");
    if (!outData) kaReportError("invalid input pointers");
    // Both output pointers are required. Each missing one is reported separately before returning
    // false.
    if (!outBase || !outData) return false;
    *outData = list && index >= 0 ? list->findVertexData(type, static_cast<unsigned int>(index)) : nullptr;
    kaVertexData* data = *outData;
    if (!data) {
        *outBase = nullptr;
        // With no matching vertex data, fmt and desc become end/none entries, so a descriptor list
        // built from them has nothing to write for this slot.
        if (fmt) *fmt = {KA_WII_ATTR_END, 0, 0, 0};
        if (desc) *desc = {KA_WII_ATTR_END, KA_WII_INPUT_NONE};
        return false;
    }
    *outBase = nullptr;
    int count = 0;
    const GetBasePointerFunction* table = static_cast<const GetBasePointerFunction*>(_getBasePointerFunction);
    // Works without initBasePointerFunction having been called, by using the built-in table.
    if (!table) table = kBasePointerFunctions;
    // The start offset is applied only when an index array is bound. The loop stops at the first
    // function returning a nonzero vertex count, and that count later decides the index width.
    for (int i = 0; i < 12 && count == 0; ++i) count = table[i](outBase, data, start, _pIndexArray != nullptr);
    if (count == 0) kaReportWarning("Cannot find a valid type for this component. Internal Error.");
    // Callers that pass no fmt or desc get only the base pointer and the data. A true result here
    // does not mean a class matched.
    if (!fmt || !desc) return true;

    const kaDataList* elements = data->getData();
    // The component type starts as the list's numeric type. The colour case overrides it with a
    // colour format.
    uint32_t attr = KA_WII_ATTR_END, cnt = 0, ctype = componentTypeOf(elements);
    switch (type) {
    case VD::KA_VERTEX_COMPONENT_POSITION:
        attr = KA_WII_ATTR_POSITION;
        cnt = KA_WII_POS_XYZ;
        break;
    case VD::KA_VERTEX_COMPONENT_COLOR:
        // Only colour indices 0 and 1 exist. A higher index leaves attr at end, which makes the
        // descriptor's input none.
        if (index > 1) break;
        attr = KA_WII_ATTR_COLOR0 + static_cast<uint32_t>(index);
        if (elements && elements->isOfType(kaUnsignedShortList::getClassMetaSafe())) {
            // A user ID of 9 on a 16-bit colour list selects RGBA4; any other 16-bit list is
            // RGB565.
            const bool rgba4 = data->getUserID() == 9;
            ctype = rgba4 ? KA_WII_COMP_RGBA4 : KA_WII_COMP_RGB565;
            cnt = rgba4 ? KA_WII_CLR_RGBA : KA_WII_CLR_RGB;
        } else if (elements && elements->isOfType(kaVec3ucList::getClassMetaSafe())) {
            ctype = KA_WII_COMP_RGB8;
            cnt = KA_WII_CLR_RGB;
        } else {
            // Any colour list that is neither 16-bit nor a three-byte vector is described as
            // RGBA8. This includes unsigned-int lists, which keptAttributes later writes as whole
            // words.
            ctype = KA_WII_COMP_RGBA8;
            cnt = KA_WII_CLR_RGBA;
        }
        break;
    case VD::KA_VERTEX_COMPONENT_NORMAL:
        // Nine floats a vertex: normal, binormal and tangent side by side.
        if (floatsPerVertex(data) == 9) {
            attr = KA_WII_ATTR_NBT;
            cnt = KA_WII_NRM_NBT;
        } else {
            attr = KA_WII_ATTR_NORMAL;
            cnt = KA_WII_NRM_XYZ;
        }
        break;
    case VD::KA_VERTEX_COMPONENT_TEXCOORD:
        // Texture coordinates beyond slot 7 stay unmapped, like colours beyond slot 1.
        if (index > 7) break;
        attr = KA_WII_ATTR_TEX_COORD0 + static_cast<uint32_t>(index);
        cnt = KA_WII_TEX_ST;
        break;
    case VD::KA_VERTEX_COMPONENT_BINORMAL:
    case VD::KA_VERTEX_COMPONENT_TANGENT:
        // Binormal and tangent data are described as the same combined attribute a nine-float
        // normal uses.
        attr = KA_WII_ATTR_NBT;
        cnt = KA_WII_NRM_NBT;
        break;
    default:
        break;
    }
    *fmt = {attr, cnt, ctype, static_cast<uint8_t>(data->getComponentFraction())};
    uint32_t input = KA_WII_INPUT_DIRECT;
    const bool recording = _currentDListHandle != -1;
    // While recording in copy mode the data is written directly, even when an index array is
    // bound.
    if (recording && _renderlistMode == KA_RENDERLIST_MODE_COPY_WII) {
        input = KA_WII_INPUT_DIRECT;
    } else if (_pIndexArray || (recording && _renderlistMode == KA_RENDERLIST_MODE_REF_WII)) {
        // With an index array, or while recording in reference mode, the data is indexed. For
        // example, 200 vertices take 8-bit indices and 300 take 16-bit ones.
        input = count < 255 ? KA_WII_INPUT_INDEX8 : KA_WII_INPUT_INDEX16;
    }
    *desc = {attr, attr == KA_WII_ATTR_END ? static_cast<uint32_t>(KA_WII_INPUT_NONE) : input};
    return true;
}

int kaWiiVisualContext::getVertexCountForPrimitives(int type, int n)
{
    // Vertex counts per primitive count. For example, 4 lines need 8 vertices, and a strip or fan
    // of 4 triangles needs 6. The multi-strip types return n unchanged, since it counts strips,
    // not vertices.
    switch (type) {
    case KA_GFX_DRAW_POINTS:
    case KA_GFX_DRAW_SPRITE:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS:
    case KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS:
        return n;
    case KA_GFX_DRAW_LINES:
        return 2 * n;
    case KA_GFX_DRAW_LINE_STRIP:
        return n + 1;
    case KA_GFX_DRAW_TRIANGLES:
        return 3 * n;
    case KA_GFX_DRAW_TRIANGLE_STRIP:
    case KA_GFX_DRAW_TRIANGLE_FAN:
        return n + 2;
    default:
        kaReportError("Invalid parameter for the primitive type.");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The stream writer

void kaWiiVisualContext::drawPrimitive2(kaWiiVertexStream* stream, int vertexCount, int offset, int primitiveCommand)
{
    // Negative offsets and counts are reported. A zero count or a null stream returns silently.
    if (offset < 0) {
        kaReportError("given parameter offset (%d) must be >= 0", offset);
        return;
    }
    if (vertexCount < 0) {
        kaReportError("given parameter vertexCount (%d) must be >= 0", vertexCount);
        return;
    }
    if (vertexCount == 0 || !stream) return;

    const unsigned char* indices = nullptr;
    unsigned int indexWidth = 0;
    if (_pIndexArray) {
        indices = _pIndexArray->getRawIndexData();
        indexWidth = kaIndexArray::bytesPerIndex(_pIndexArray->getDataSize());
        // Only 1- or 2-byte indices can be drawn.
        if (!indices || indexWidth == 0 || indexWidth > 2) {
            kaReportError("The bound index array has no 8- or 16-bit indices to draw with");
            return;
        }
        // The sum is taken in 64 bits so a large offset plus count cannot wrap around before the
        // comparison.
        if (static_cast<long long>(offset) + vertexCount > static_cast<long long>(_pIndexArray->getCount())) {
            kaReportError("The draw reads indices %d to %d, past the %u indices of the bound index array", offset,
                          offset + vertexCount - 1, _pIndexArray->getCount());
            return;
        }
    }
    KeptAttribute kept[kMaxComponents];
    const int attributes = keptAttributes(stream, kept);
    if (attributes < 0) return;

    // The requested count is kept for the statistics even when the primitive is shortened.
    const int requested = vertexCount;
    // The primitive header holds a 16-bit count, so longer draws are cut to 65534 vertices.
    if (vertexCount >= 65535) {
        kaReportWarning("vertex count >= 65535, truncating");
        vertexCount = 65534;
    }
    // Direct data is read at the vertices drawn (with indices: at the indices drawn); none past its end.
    unsigned int lastVertex = static_cast<unsigned int>(offset + vertexCount - 1);
    if (indices) {
        lastVertex = 0;
        // With indices, the largest index in the drawn range is the last vertex read, whatever the
        // index order.
        for (int v = offset; v < offset + vertexCount; ++v) {
            const unsigned int e = indexWidth == 1 ? indices[v] : reinterpret_cast<const uint16_t*>(indices)[v];
            if (e > lastVertex) lastVertex = e;
        }
    }
    for (int a = 0; a < attributes; ++a) {
        // Every direct attribute must cover the last vertex. For example, readable 100 accepts
        // vertex 99 and rejects 100. Any failure aborts before anything is written.
        if (kept[a].direct && lastVertex >= kept[a].readable) {
            kaReportError("The draw reads vertex %u of a vertex stream component of %u vertices", lastVertex,
                          kept[a].readable);
            return;
        }
    }

    // Statistics are counted only for immediate drawing, not while a display list is recording.
    if (_currentDListHandle == -1) {
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_VERTEX_COUNT)) *counter += requested;
        if (getVertexBlendingState()) {
            if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT)) *counter += requested;
        }
        if (indices) {
            if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT)) *counter += requested;
        }
    }

    // The primitive header carries the command, the bound vertex format index and the possibly
    // shortened count. Exactly that many vertices must follow.
    dlBeginPrimitive(static_cast<uint8_t>(primitiveCommand), static_cast<uint8_t>(_vertexAttrIndex),
                     static_cast<uint16_t>(vertexCount));
    for (int v = offset; v < offset + vertexCount; ++v) {
        const unsigned int e = !indices ? static_cast<unsigned int>(v)
            : indexWidth == 1           ? indices[v]
                                        : reinterpret_cast<const uint16_t*>(indices)[v];
        for (int a = 0; a < attributes; ++a) {
            const KeptAttribute& k = kept[a];
            // Attributes are interleaved per vertex in descriptor order. Direct ones read at base
            // + stride × e, and indexed ones write e itself.
            k.emit(k.direct ? k.base + static_cast<size_t>(k.stride) * e : nullptr, e);
        }
    }
    // A draw with any colour channel writable clears bit 1 of _cleared, and depth writing clears
    // bit 2.
    if (_colorMaskR || _colorMaskG || _colorMaskB || _colorMaskA) _cleared &= ~1;
    if (_bDepthWrite) _cleared &= ~2;
}

void kaWiiVisualContext::drawVertexArray2Immediate(kaWiiVertexStream* stream, int type, int count, int offset,
                                                   int stripOffset)
{
    // Single-primitive types map straight to a hardware command. The rest must be one of the three
    // multi-strip types.
    if (type >= KA_GFX_DRAW_POINTS && type <= KA_GFX_DRAW_QUADS) {
        drawPrimitive2(stream, count, offset, commandOf(type));
        return;
    }
    if (type < KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS ||
        type > KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS) {
        kaReportError("Invalid parameter for the primitive type.");
        return;
    }
    static const uint8_t stripCommands[3] = {KA_WII_PRIMITIVE_LINE_STRIP, KA_WII_PRIMITIVE_TRIANGLE_STRIP,
                                             KA_WII_PRIMITIVE_TRIANGLE_FAN};
    // Line strips, triangle strips and fans are taken in that order from the start of the
    // multi-strip range.
    const uint8_t command = stripCommands[type - KA_GFX_DRAW_DRAWMULTIPLE];
    if (!_pStripLengthArray) {
        kaReportError("Strip length array is NULL");
        return;
    }
    const unsigned int* lengths = reinterpret_cast<const unsigned int*>(_pStripLengthArray->getRawPrimLengthData());
    // The strip range is checked in 64 bits against the length array's count. Lengths must be
    // present whenever at least one strip is drawn.
    if (stripOffset < 0 || count < 0 ||
        static_cast<long long>(stripOffset) + count > static_cast<long long>(_pStripLengthArray->getCount()) ||
        (count > 0 && !lengths)) {
        kaReportError("The primitive offset and the number of strip in the draw function exceed the current "
                      "kaPrimLengthArray count");
        return;
    }
    if (offset < 0) {
        kaReportError("given parameter offset (%d) must be >= 0", offset);
        return;
    }
    // The strips as a whole: none of them past the vertices (or indices) the stream can give.
    long long total = 0;
    // The strips are drawn back to back from offset, so their summed length bounds the vertices
    // read.
    for (int s = 0; s < count; ++s) total += lengths[stripOffset + s];
    long long limit = 0;
    if (_pIndexArray) {
        // With indices, the limit is the number of indices; the vertex data itself is checked
        // later per strip by drawPrimitive2.
        limit = _pIndexArray->getCount();
    } else {
        KeptAttribute kept[kMaxComponents];
        const int attributes = keptAttributes(stream, kept);
        if (attributes < 0) return;
        limit = 0x7FFFFFFF;
        for (int a = 0; a < attributes; ++a) {
            // The limit is the smallest readable count among the direct attributes. It stays at
            // the 32-bit maximum when none are direct.
            if (kept[a].direct && kept[a].readable < limit) limit = kept[a].readable;
        }
    }
    if (offset + total > limit) {
        kaReportError("The strips read %lld vertices from %d, past the %lld the vertex array holds", total, offset,
                      limit);
        return;
    }
    const bool triangles = type != KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_LINE_STRIPS;
    for (int s = 0; s < count; ++s) {
        const int length = static_cast<int>(lengths[stripOffset + s]);
        if (triangles) {
            // Each strip or fan of length L adds L - 2 triangles to the statistic. Line strips add
            // none.
            if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT)) *counter += length - 2;
        }
        drawPrimitive2(stream, length, offset, command);
        // The next strip starts right after this one. For example, lengths 4 and 5 from offset 0
        // draw vertices 0-3 and then 4-8.
        offset += length;
    }
}

// ---------------------------------------------------------------------------
// The stream draw

void kaWiiVisualContext::drawVertexArray2(int type, int count, int offset, int firstStrip)
{
    kaVertexArray2* array = _vertexArray2[0];
    if (!array) {
        kaReportError("cannot draw if there's no vertex array bound to the visual context");
        return;
    }
    // The array is configured lazily, for the current draw type, index array and strip lengths,
    // only when its stream is missing or unconfigured.
    if (!array->getVertexStream() || !array->getVertexStream()->isConfigured())
        array->configure(static_cast<KA_GFX_DRAW>(type), _pIndexArray, _pStripLengthArray, this);
    kaVertexStream* configured = array->getVertexStream();
    if (!configured || !configured->isConfigured()) {
        kaReportError("We were not able to configure this vertex array");
        return;
    }
    // A configured stream that is not a Wii stream is reported and not drawn.
    kaWiiVertexStream* stream = kaWiiVertexStream::dynamicCast(configured);
    if (!stream) {
        kaReportError("The vertex array bound to the Wii context has a stream of another platform (%s)",
                      configured->getMeta() ? configured->getMeta()->getName() : "unknown");
        return;
    }
    const bool compiled = stream->getCompiledDisplayList() != nullptr;
    // For multi-strip types this is the strip count, which drawVertexArray2Immediate treats as the
    // number of strips.
    const int vertices = getVertexCountForPrimitives(type, count);
    const bool stamp = stream->getAccessMode() == kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE ||
        stream->getAccessMode() == kaVertexStream::KA_VERTEX_ACCESS_READ;

    // The pre-draw step runs before either path. An error stops the draw, and its status can
    // forbid replaying the compiled list.
    const PREDRAWSTATUS status = preDrawVertexArray2(stream);
    if (status == PREDRAWSTATUS_ERROR) return;

    // The compiled list is replayed only for a whole draw: offset 0, first strip 0 and the same
    // vertex count it was compiled with. Any other draw is written immediately.
    if (compiled && status != PREDRAWSTATUS_DONT_USE_RENDERLIST && offset == 0 && firstStrip == 0 &&
        static_cast<int>(stream->getVertexCountCompiled()) == vertices) {
        // The recorded primitives, as they are.
        dlWriteBytes(stream->getCompiledDisplayList(), stream->getDmaBufferSize());
        const long long listed = stream->getRenderListedVertexCount();
        const long long primitives = stream->getPrimCountCompiled();
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_VERTEX_COUNT)) *counter += listed;
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT)) *counter += listed;
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT)) *counter += primitives;
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_RENDERLISTED_TRIANGLE_COUNT))
            *counter += primitives;
        if (_colorMaskR || _colorMaskG || _colorMaskB || _colorMaskA) _cleared &= ~1;
        if (_bDepthWrite) _cleared &= ~2;
    } else {
        drawVertexArray2Immediate(stream, type, vertices, offset, firstStrip);
    }
    // Streams opened for reading are stamped with the draw's sync token after either path.
    if (stamp) stream->setSyncSequence(readDrawSyncToken());
}

} // namespace Gfx
} // namespace Vesk
