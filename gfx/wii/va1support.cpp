// kaWiiVisualContext: classic vertex arrays. The draw entries, the draw preparation (vertex format
// cache, attribute arrays, CPU blending and the blending ring, the vertex descriptor), the primitive
// writer with its per-selection vertex writers, and point sprites.
#include "wii/kaWiiVisualContext.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiIndexArray.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiSkinning.h"

#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <hollin/kaMatrixStack.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source tag handed to every report and tracked allocation made in this file.
const char* const kSource = "wii/va1support";

// Draw routine selection (_vertexFuncSelect).
enum : unsigned int {
    SEL_POSITION = 0x1,
    SEL_NORMAL = 0x2,
    SEL_COLOR = 0x4,
    SEL_TEXCOORD = 0x8,
    // Chosen only when blending runs without an index array: the writer then reads each position
    // from the blended copy by its place in the draw, not by its array element.
    SEL_BLEND_POSITION = 0x10,
    SEL_BLEND_NORMAL = 0x20,
    // Set in sprite mode when the format keeps two sprite size coordinates per point (width and
    // height). SEL_SPRITE_SIZE_1 covers any other count and reads one size per point.
    SEL_SPRITE_SIZE_2 = 0x40,
    SEL_SPRITE_SIZE_1 = 0x80,
    // Normals kept as 36-byte records of normal, binormal and tangent, sent as one attribute.
    SEL_NBT = 0x100,
    SEL_BLEND_NBT = 0x200,
    // Marks a draw with more than one texture set. drawPrimitive masks it off and routes such
    // draws to writeSpecialVertex instead of the templated writers.
    V_SPECIAL = 0x40000000
};

// Vertex attribute key bits.
enum : unsigned int {
    // The key is cached on the vertex array and compared against the eight hardware format slots
    // in preDraw. KEY_POSITION is always set, so a valid key is never zero.
    KEY_POSITION = 0x1,
    KEY_NORMAL = 0x2,
    KEY_COLOR = 0x4,
    // The texture set count sits in bits 3 to 5. For example, two sets give 2 << 3 = 0x10.
    KEY_TEXTURE_SHIFT = 3,
    KEY_TEXTURE_MASK = 0x38,
    KEY_SPRITE_SIZE = 0x40,
    KEY_NBT = 0x80
};

// Points transformed per batch in drawSpritePoints, and the row count of the corner tables.
const int kSpriteBatch = 32;
// Cap on the vertices of one primitive, because dlBeginPrimitive takes its count as 16 bits.
const int kMaxVertices = 65534;

// The corner texture coordinates of sprites without texture sets of their own: (0, 0) and (1, 1).
struct CornerTables {
    float low[kSpriteBatch][2];
    float high[kSpriteBatch][2];
};

// Built once, on the first call, by the function-local static. Every row holds the same corners,
// so any place in a batch may index it.
const CornerTables& cornerTables()
{
    static const CornerTables tables = [] {
        CornerTables t;
        for (int i = 0; i < kSpriteBatch; ++i) {
            t.low[i][0] = t.low[i][1] = 0.0f;
            t.high[i][0] = t.high[i][1] = 1.0f;
        }
        return t;
    }();
    return tables;
}

// What the per-vertex writers read.
struct ClassicDraw {
    const unsigned char* positions;
    const unsigned char* normals;
    const unsigned char* colors;
    const unsigned char* texcoords[kaVertexArray1_1::ABSTRACT_TEXTURE_COORD_SETS];
    unsigned int normalStride; // 12, or 36 for interleaved records
    unsigned int texcoordSets;
    // When true, the writers copy attribute data into the list. When false, they write the
    // vertex's index and the hardware reads the bound array.
    bool direct;
    bool wide;            // 16-bit indices
    // Holds only the n vertices of this draw, so it is read at 3 * k floats, where k is the place
    // in the draw.
    const float* blended; // BLP, by the vertex's place in the draw
    const unsigned char* blendIndices;
    // Bytes per vertex in the blend index data, which equals the format's blend index count (one
    // byte per index).
    unsigned int blendIndexStride;
    // Matrices and count used by per-vertex blending. drawPrimitive checks its misses after the
    // loop to warn about out-of-range indices.
    Wii::BlendPalette palette;
};

// The index is cast to 8 or 16 bits with no check. checkClassicRange keeps offset plus count
// within 65536 whenever indices are written.
inline void writeIndex(const ClassicDraw& d, unsigned int e)
{
    if (d.wide) {
        dlWriteU16(static_cast<uint16_t>(e));
    } else {
        dlWriteU8(static_cast<uint8_t>(e));
    }
}

// memcpy reads each float byte by byte, so the source needs no alignment. n floats are written in
// order, 4 bytes apart.
inline void writeFloats(const unsigned char* at, int n)
{
    for (int i = 0; i < n; ++i) {
        float value;
        std::memcpy(&value, at + 4 * i, 4);
        dlWriteF32(value);
    }
}

// With vectors = 3, reads the normal, binormal and tangent from the 36-byte record at e, 12 bytes
// apart. The transformed vectors are always written as data, which matches the DIRECT descriptor
// that preDraw gives blended normals.
inline void writeRotated(const ClassicDraw& d, unsigned int e, int vectors)
{
    const unsigned char* index =
        d.blendIndices ? d.blendIndices + static_cast<size_t>(e) * d.blendIndexStride : nullptr;
    for (int k = 0; k < vectors; ++k) {
        float vector[3];
        std::memcpy(vector, d.normals + static_cast<size_t>(e) * d.normalStride + 12 * k, 12);
        Wii::emitTransformedNormal(vector, d.palette, index);
    }
}

// One vertex of a common selection: position (or its blended copy), normal, colour, texture set 0.
template <unsigned int Sel>
inline void writeVertex(const ClassicDraw& d, unsigned int e, unsigned int k)
{
    // Decided at compile time, so each instantiation of writeVertex carries only the branches its
    // selection needs.
    constexpr bool blended = (Sel & SEL_BLEND_POSITION) != 0;
    if constexpr (blended) {
        writeFloats(reinterpret_cast<const unsigned char*>(d.blended + 3 * static_cast<size_t>(k)), 3);
    } else {
        // Positions are 12 bytes (three floats) per vertex.
        if (d.direct) writeFloats(d.positions + static_cast<size_t>(e) * 12, 3);
        else writeIndex(d, e);
    }
    if constexpr ((Sel & SEL_NBT) != 0) {
        // An NBT record is nine floats, 36 bytes.
        if (d.direct) writeFloats(d.normals + static_cast<size_t>(e) * 36, 9);
        else writeIndex(d, e);
    } else if constexpr ((Sel & SEL_NORMAL) != 0) {
        // normalStride is 36 for interleaved records, so only the leading normal is sent.
        if (d.direct) writeFloats(d.normals + static_cast<size_t>(e) * d.normalStride, 3);
        else writeIndex(d, e);
    } else if constexpr ((Sel & SEL_BLEND_NORMAL) != 0) {
        // Normals rotated while writing are always sent as data, whatever d.direct says.
        writeRotated(d, e, 1);
    } else if constexpr ((Sel & SEL_BLEND_NBT) != 0) {
        writeRotated(d, e, 3);
    }
    if constexpr ((Sel & SEL_COLOR) != 0) {
        // Blended vertices take their colour and texture coordinates from the arrays.
        if (d.direct && !blended) {
            uint32_t color;
            std::memcpy(&color, d.colors + static_cast<size_t>(e) * 4, 4);
            dlWriteColorU32(color);
        } else {
            writeIndex(d, e);
        }
    }
    if constexpr ((Sel & SEL_TEXCOORD) != 0) {
        // Only texture set 0 is written here. Selections with more sets go through
        // writeSpecialVertex.
        if (d.direct && !blended) writeFloats(d.texcoords[0] + static_cast<size_t>(e) * 8, 2);
        else writeIndex(d, e);
    }
}

// Two or more texture sets: every part tested per vertex.
void writeSpecialVertex(const ClassicDraw& d, unsigned int selection, unsigned int e, unsigned int k)
{
    // Unlike writeVertex, the colour and texture coordinates below are sent as data in direct mode
    // even when the position is blended. preDraw's descriptor gives special blended draws the mode
    // x for both.
    if (selection & SEL_BLEND_POSITION) {
        writeFloats(reinterpret_cast<const unsigned char*>(d.blended + 3 * static_cast<size_t>(k)), 3);
    } else if (d.direct) {
        writeFloats(d.positions + static_cast<size_t>(e) * 12, 3);
    } else {
        writeIndex(d, e);
    }
    if (selection & SEL_NBT) {
        if (d.direct) writeFloats(d.normals + static_cast<size_t>(e) * 36, 9);
        else writeIndex(d, e);
    } else if (selection & SEL_NORMAL) {
        if (d.direct) writeFloats(d.normals + static_cast<size_t>(e) * d.normalStride, 3);
        else writeIndex(d, e);
    } else if (selection & SEL_BLEND_NORMAL) {
        writeRotated(d, e, 1);
    } else if (selection & SEL_BLEND_NBT) {
        writeRotated(d, e, 3);
    }
    if (selection & SEL_COLOR) {
        if (d.direct) {
            uint32_t color;
            std::memcpy(&color, d.colors + static_cast<size_t>(e) * 4, 4);
            dlWriteColorU32(color);
        } else {
            writeIndex(d, e);
        }
    }
    // One entry per texture set counted in the key, in set order. Each set is 8 bytes (two floats)
    // per vertex.
    for (unsigned int t = 0; t < d.texcoordSets; ++t) {
        if (d.direct) writeFloats(d.texcoords[t] + static_cast<size_t>(e) * 8, 2);
        else writeIndex(d, e);
    }
}

// e is the vertex array element to read. k is the vertex's place in the draw, used only for the
// blended copy.
typedef void (*VertexWriter)(const ClassicDraw& d, unsigned int e, unsigned int k);

// Only these 24 selections have templated writers. For example, position, normal and colour give
// 0x1 | 0x2 | 0x4 = 0x007, and blended position, blended normal and texture give 0x10 | 0x20 | 0x8
// = 0x038. Any other value returns null, and drawPrimitive then writes nothing.
VertexWriter writerOf(unsigned int selection)
{
    switch (selection) {
#define KA_WII_SELECTION(S) \
    case S: \
        return &writeVertex<S>;
        KA_WII_SELECTION(0x001)
        KA_WII_SELECTION(0x003)
        KA_WII_SELECTION(0x005)
        KA_WII_SELECTION(0x007)
        KA_WII_SELECTION(0x009)
        KA_WII_SELECTION(0x00B)
        KA_WII_SELECTION(0x00D)
        KA_WII_SELECTION(0x00F)
        KA_WII_SELECTION(0x101)
        KA_WII_SELECTION(0x105)
        KA_WII_SELECTION(0x109)
        KA_WII_SELECTION(0x10D)
        KA_WII_SELECTION(0x010)
        KA_WII_SELECTION(0x014)
        KA_WII_SELECTION(0x018)
        KA_WII_SELECTION(0x01C)
        KA_WII_SELECTION(0x030)
        KA_WII_SELECTION(0x034)
        KA_WII_SELECTION(0x038)
        KA_WII_SELECTION(0x03C)
        KA_WII_SELECTION(0x210)
        KA_WII_SELECTION(0x214)
        KA_WII_SELECTION(0x218)
        KA_WII_SELECTION(0x21C)
#undef KA_WII_SELECTION
    default:
        // drawPrimitive treats null as an unserved selection and reports it.
        return nullptr;
    }
}

// A width of 1 reads bytes, and any other width reads 16-bit values. checkClassicRange only lets
// widths 1 and 2 through.
unsigned int readIndex(const unsigned char* indices, unsigned int width, size_t j)
{
    return width == 1 ? indices[j] : reinterpret_cast<const uint16_t*>(indices)[j];
}

// The vertex attribute key of an array: positions, normals (interleaved with binormals and tangents),
// colours, the texture sets it keeps, point-sprite sizes.
unsigned int attributeKey(const kaWiiVertexArray1_1* va)
{
    const kaVertexFormat& format = va->getVertexFormat();
    unsigned int key = KEY_POSITION;
    // A normal bit needs both the format flag and normal data. NBT is added only for interleaved
    // records.
    if (format.hasNormals() && va->normalData()) key |= KEY_NORMAL | (va->hasInterleavedNormals() ? KEY_NBT : 0u);
    if (format.hasVertexColors() && va->colorData()) key |= KEY_COLOR;
    unsigned int sets = 0;
    while (sets < format.getTextureCoordCount() && va->textureCoordData(sets)) ++sets;
    // For example, three sets give 3 << 3 = 0x18.
    key |= sets << KEY_TEXTURE_SHIFT;
    if (format.getPointSpriteCoordCount() > 0) key |= KEY_SPRITE_SIZE;
    return key;
}

} // namespace

// ---------------------------------------------------------------------------
// Binding and small services

void kaWiiVisualContext::setVertexArray(kaVertexArray* array)
{
    // A null array is accepted and unbinds. A non-Wii array is reported, and the current binding
    // is left unchanged.
    kaWiiVertexArray1_1* wii = kaWiiVertexArray1_1::dynamicCast(array);
    if (array && !wii) {
        kaReportError("The Wii context draws the classic vertex arrays of the Wii only (not %s)",
                      array->getMeta() ? array->getMeta()->getName() : "unknown");
        return;
    }
    _pVertexArray = wii;
    // Binding a classic array also clears the kaVertexArray2 binding through its overload.
    if (wii) setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

kaVertexArray* kaWiiVisualContext::getVertexArray() const
{
    return _pVertexArray.getRaw();
}

void kaWiiVisualContext::setVertexMask(kaVertexComponentFilter mask)
{
    _vMask = mask.getFlags();
}

kaVertexComponentFilter kaWiiVisualContext::getVertexMask()
{
    return kaVertexComponentFilter(_vMask);
}

void kaWiiVisualContext::resetVertexAttrCache()
{
    // Zero never equals a real key, since KEY_POSITION is always set, so the next preDraw reloads
    // its format into a slot.
    for (unsigned long long& key : _vertexAttrCache) key = 0;
    _previousVertexAttr = 0;
}

kaVertexArray* kaWiiVisualContext::softwareBlendVertex(const kaVertexArray*)
{
    // The report macro fires only on the first call. Callers always get null.
    KA_WII_REPORT_FIRST_TIME(kaReportError,
                             "softwareBlendVertex is deprecated for this release on other platforms. "
                             "It is not implemented for Wii");
    return nullptr;
}

kaVertexArray* kaWiiVisualContext::instantiateVertexArray(kaMemoryPool* pool, const char* source, int line)
{
    return kaWiiVertexArray1_1::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
}

kaIndexArray* kaWiiVisualContext::instantiateIndexArray(kaMemoryPool* pool, const char* source, int line)
{
    return kaWiiIndexArray::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, source, line, 0);
}

// ---------------------------------------------------------------------------
// The blending ring

void kaWiiVisualContext::configureVertexBlendingBuffers_WII(unsigned int count, unsigned int vertexCount,
                                                            unsigned int componentCount)
{
    // Every old buffer is freed only after waiting for its sync token, so a pending draw no longer
    // reads it. Then the record array is resized, and each record gets a new buffer of vertexCount
    // * componentCount * 12 bytes. For example, 1000 vertices with position and normal give 24000
    // bytes.
    VertexBlendingBuffer* records = static_cast<VertexBlendingBuffer*>(_vertexBlendingBuffers);
    if (_vertexBlendingBufferCount > 0) {
        if (!records) kaReportInternalError(kSource, __LINE__, "bufList");
        for (int i = 0; records && i < _vertexBlendingBufferCount; ++i) {
            waitDrawSyncToken(static_cast<unsigned long long>(records[i].getSync()));
            if (records[i].getBuffer())
                kaMemory::kaFreeTracked(records[i].getBuffer(), 16, "Gfx", "vertex blending buffer", kSource, __LINE__);
            records[i].setBuffer(nullptr);
        }
    }
    // Resizing can move the records, so _pSync, which points into a record, is dropped.
    if (static_cast<int>(count) != _vertexBlendingBufferCount) {
        if (_needGraphicsSync) kaReportError("Cannot be resizing while asking for a sync token. Internal error");
        _pSync = nullptr;
        if (count == 0) {
            if (records) kaMemory::kaFreeTracked(records, 16, "Gfx", "vertex blending ring", kSource, __LINE__);
            _vertexBlendingBuffers = nullptr;
            _vertexBlendingBufferCount = 0;
        } else {
            // Realloc keeps the existing records when the ring already exists. Otherwise, fresh
            // records come from the system pool.
            void* grown = records
                ? kaMemory::kaReallocAlignedTracked(records, count * sizeof(VertexBlendingBuffer), 16, 16, "Gfx",
                                                    "vertex blending ring", kSource, __LINE__, 0)
                : kaMemory::kaMallocAlignedFromPoolTracked(count * sizeof(VertexBlendingBuffer), 16,
                                                           kaMemoryPoolSystem_function(), 16, "Gfx",
                                                           "vertex blending ring", kSource, __LINE__);
            if (!grown) {
                // The ring keeps its records (their buffers are made again below).
                kaReportError("Cannot realloc the current vertex blending ring buffers");
            } else {
                _vertexBlendingBuffers = grown;
                _vertexBlendingBufferCount = static_cast<int>(count);
            }
        }
    }
    records = static_cast<VertexBlendingBuffer*>(_vertexBlendingBuffers);
    const unsigned long long size = static_cast<unsigned long long>(vertexCount) * componentCount * 12ull;
    // A size above 32 bits becomes 0. The records then get null buffers, and
    // getVertexBlendingBuffer returns null for them.
    _vertexBlendingBufferSize = size > 0xFFFFFFFFull ? 0u : static_cast<unsigned int>(size);
    for (int i = 0; records && i < _vertexBlendingBufferCount; ++i) {
        void* buffer = _vertexBlendingBufferSize
            ? kaMemory::kaMallocAlignedFromPoolTracked(_vertexBlendingBufferSize, 16, kaMemoryPoolSystem_function(), 16,
                                                       "Gfx", "vertex blending buffer", kSource, __LINE__)
            : nullptr;
        if (!buffer && _vertexBlendingBufferSize) kaReportInternalError(kSource, __LINE__, "bufList[i].getBuffer()");
        records[i].setBuffer(buffer);
        // A sync of 0 lets getVertexBlendingBuffer hand the record out as soon as the draw token
        // read is at least 0.
        records[i].setSync(0);
    }
}

kaWiiVisualContext::VertexBlendingBuffer* kaWiiVisualContext::getVertexBlendingBuffer()
{
    // Takes the first record whose sync token the draw token has reached. If none has, it waits
    // for the record with the lowest token and takes that one. For example, tokens {5, 9, 3} with
    // now = 4 take record 2, and with now = 2 it waits on 3 and then takes record 2.
    VertexBlendingBuffer* records = static_cast<VertexBlendingBuffer*>(_vertexBlendingBuffers);
    if (!records || _vertexBlendingBufferCount <= 0) return nullptr;
    const long long now = static_cast<long long>(readDrawSyncToken());
    int lowest = 0;
    int taken = -1;
    for (int i = 0; i < _vertexBlendingBufferCount; ++i) {
        if (records[i].getSync() < records[lowest].getSync()) lowest = i;
        if (taken < 0 && records[i].getSync() <= now) taken = i;
    }
    if (taken < 0) {
        waitDrawSyncToken(static_cast<unsigned long long>(records[lowest].getSync()));
        const long long newSync = static_cast<long long>(readDrawSyncToken());
        // After the wait, the token must have reached the awaited value, or the buffer may still
        // be in use.
        if (!(newSync >= records[lowest].getSync()))
            kaReportInternalError(kSource, __LINE__, "newSync >= buffers[lowestSync].getSync()");
        taken = lowest;
    }
    // A record whose buffer failed to allocate, or was sized 0, yields null, and preDraw then
    // draws unblended.
    return records[taken].getBuffer() ? &records[taken] : nullptr;
}

// ---------------------------------------------------------------------------
// Draw entries

void kaWiiVisualContext::draw_va1(KA_GFX_DRAW type, int count, int offset)
{
    // Dirty array caches are flushed before any of the array's data is read for this draw.
    if (_pVertexArray && _pVertexArray->getWiiVertexBufferDirtyFlags() != kaWiiVertexArray1_1::CLEAN)
        _pVertexArray->flushCaches();
    // -1 marks an unknown draw type. It still runs preDraw and postDraw, but only reports.
    long long vertices = -1;
    uint8_t code = 0;
    switch (type) {
    case KA_GFX_DRAW_POINTS:
        vertices = count;
        code = KA_WII_PRIMITIVE_POINTS;
        break;
    case KA_GFX_DRAW_LINES:
        // Counts are computed in 64 bits so that, for example, 3 * count for a billion triangles
        // cannot overflow before the check below.
        vertices = 2LL * count;
        code = KA_WII_PRIMITIVE_LINES;
        break;
    case KA_GFX_DRAW_LINE_STRIP:
        vertices = count + 1LL;
        code = KA_WII_PRIMITIVE_LINE_STRIP;
        break;
    case KA_GFX_DRAW_TRIANGLES:
        vertices = 3LL * count;
        code = KA_WII_PRIMITIVE_TRIANGLES;
        break;
    case KA_GFX_DRAW_TRIANGLE_STRIP:
        // A strip or fan of count triangles needs count + 2 vertices, so 10 triangles read 12
        // vertices.
        vertices = count + 2LL;
        code = KA_WII_PRIMITIVE_TRIANGLE_STRIP;
        break;
    case KA_GFX_DRAW_TRIANGLE_FAN:
        vertices = count + 2LL;
        code = KA_WII_PRIMITIVE_TRIANGLE_FAN;
        break;
    case KA_GFX_DRAW_SPRITE:
        // One vertex per sprite. drawSpritePoints expands each into its own four-vertex strip.
        vertices = count;
        code = KA_WII_PRIMITIVE_TRIANGLE_STRIP;
        break;
    default:
        break;
    }
    if (vertices > 0x7FFFFFFFLL) {
        kaReportError("given parameter vertexCount (%lld) must be below 2^31", vertices);
        return;
    }
    // A draw that cannot be made writes nothing at all.
    if (vertices >= 0 && _pVertexArray && !checkClassicRange(static_cast<int>(vertices), offset)) return;
    // preDraw binds the arrays and the descriptor. If it fails, nothing is written and postDraw is
    // skipped.
    if (!preDraw(nullptr)) return;
    if (vertices < 0) {
        kaReportError("Invalid parameter.");
    } else {
        // Sprite draws rely on sprite mode already being on, since preDraw built the descriptor
        // from it.
        if (type == KA_GFX_DRAW_SPRITE && !_inSpriteMode) kaReportInternalError(kSource, __LINE__, "_inSpriteMode");
        drawPrimitive(static_cast<int>(vertices), offset, code);
    }
    postDraw();
}

void kaWiiVisualContext::drawMultiple_va1(KA_GFX_DRAW_MULTIPLE type, int count, int vertexOffset, int firstStrip)
{
    if (_pVertexArray && _pVertexArray->getWiiVertexBufferDirtyFlags() != kaWiiVertexArray1_1::CLEAN)
        _pVertexArray->flushCaches();
    if (vertexOffset < 0) {
        kaReportError("vertexOffset (%d) must be >= 0", vertexOffset);
        return;
    }
    if (!_pStripLengthArray) {
        kaReportError("drawMultiple without current strip length array set");
        return;
    }
    const unsigned int* lengths = reinterpret_cast<const unsigned int*>(_pStripLengthArray->getRawPrimLengthData());
    if (!lengths) {
        kaReportInternalError(kSource, __LINE__, "pVL");
        return;
    }
    // Computed in 64 bits so that firstStrip + count cannot overflow.
    if (firstStrip < 0 || static_cast<long long>(firstStrip) + count > _pStripLengthArray->getCount()) {
        kaReportError("Strips %d to %d are past the %u strips of the strip length array", firstStrip,
                      firstStrip + count - 1, _pStripLengthArray->getCount());
        return;
    }
    long long total = 0;
    // The total is summed in 64 bits, so many long strips cannot wrap before the check below.
    for (int s = 0; s < count; ++s) total += lengths[firstStrip + s];
    if (total > 0x7FFFFFFFLL) {
        kaReportError("The strips hold %lld vertices, more than a draw can read", total);
        return;
    }
    // The whole run of strips is checked up front, so a bad strip later on cannot leave earlier
    // strips written.
    if (_pVertexArray && !checkClassicRange(static_cast<int>(total), vertexOffset)) return;
    if (!preDraw(nullptr)) return;
    uint8_t code = 0;
    switch (type) {
    case KA_GFX_DRAW_MULTIPLE_LINE_STRIPS:
        code = KA_WII_PRIMITIVE_LINE_STRIP;
        break;
    case KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS:
        code = KA_WII_PRIMITIVE_TRIANGLE_STRIP;
        break;
    case KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS:
        code = KA_WII_PRIMITIVE_TRIANGLE_FAN;
        break;
    default:
        break;
    }
    if (code == 0) {
        kaReportError("Invalid parameter.");
    } else {
        int offset = vertexOffset;
        for (int s = 0; s < count; ++s) {
            const int length = static_cast<int>(lengths[firstStrip + s]);
            if (length <= 0) kaReportInternalError(kSource, __LINE__, "*pVL>0");
            // A strip or fan of length L holds L - 2 triangles, so a strip of 6 counts 4. Line
            // strips add none.
            if (code != KA_WII_PRIMITIVE_LINE_STRIP && length > 2) {
                if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT)) *counter += length - 2;
            }
            drawPrimitive(length, offset, code);
            // Strips lie one after another in the vertex array, each starting where the previous
            // one ended.
            offset += length;
        }
    }
    postDraw();
}

// ---------------------------------------------------------------------------
// Preparation

bool kaWiiVisualContext::preDraw(void*)
{
    _cleared = 0;
    bool blending = getVertexBlendingState();
    kaWiiVertexArray1_1* va = _pVertexArray;
    if (!va) {
        kaReportError("current vertex array must not be NULL when drawing");
        return false;
    }
    if (!va->positionData()) {
        kaReportError("Current vertex array must have positions configured when drawing");
        return false;
    }
    if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT)) ++*counter;
    const kaVertexFormat& format = va->getVertexFormat();
    // The key is computed once and stored on the array. Zero means it has not been computed yet.
    if (va->getVertexAttr() == 0) va->setVertexAttr(attributeKey(va));
    unsigned int key = va->getVertexAttr();
    if (_inSpriteMode) {
        // Sprites drop normals, NBT and all texture sets and send exactly one set of corner
        // coordinates. For example, key 0x17 (position, normal, colour, two sets) becomes 0x0D.
        key = (key & ~(KEY_NORMAL | KEY_NBT | KEY_TEXTURE_MASK)) | KEY_POSITION | (1u << KEY_TEXTURE_SHIFT);
        if (blending) kaReportInternalError(kSource, __LINE__, "vertex blending for sprites not implemented");
        blending = false;
    }

    // The vertex format: the previous one, one of the eight cached, or loaded into the next slot.
    if (key != _previousVertexAttr) {
        // Searches the eight slots for the key. On a miss, the key is loaded into the next slot in
        // round-robin order, so a ninth key replaces whichever slot comes next, starting over at
        // slot 0 after slot 7.
        int slot = -1;
        for (int i = 0; i < 8 && slot < 0; ++i) {
            if (_vertexAttrCache[i] == key) slot = i;
        }
        if (slot < 0) {
            slot = static_cast<int>(_vertexAttrCacheNext & 7u);
            _vertexAttrCacheNext = (static_cast<unsigned int>(slot) + 1u) & 7u;
            Wii::setVertexAttr(slot, key);
            _vertexAttrCache[slot] = key;
        }
        _previousVertexAttr = key;
        // dlBeginPrimitive passes this slot so the hardware decodes the vertices with this format.
        _vertexAttrIndex = static_cast<unsigned int>(slot);
    }

    const unsigned int n = va->getCount();
    const bool normals = (key & KEY_NORMAL) != 0;
    unsigned int selection = 0;
    // Stays true unless sprite mode applies or a blend path succeeds, so a draw without a blending
    // buffer falls back to the unblended arrays.
    bool plainArrays = !_inSpriteMode;
    if (_inSpriteMode) {
        selection = SEL_POSITION;
        if (key & KEY_SPRITE_SIZE)
            selection |= format.getPointSpriteCoordCount() == 2 ? SEL_SPRITE_SIZE_2 : SEL_SPRITE_SIZE_1;
    } else if (blending && _pIndexArray) {
        // Indices address the blended copies: positions (and normals) blended into a ring buffer.
        const unsigned int components = 1u + ((key & KEY_NBT) ? 3u : (normals ? 1u : 0u));
        if (_vertexBlendingBufferCount == 0 ||
            static_cast<unsigned long long>(_vertexBlendingBufferSize) < components * 12ull * n) {
            kaReportNotice("Configuring vertex blending buffers for %d vertices, %d components", static_cast<int>(n),
                           static_cast<int>(components));
            kaReportNotice("see kaWiiVisualContext::configureVertexBlendingBuffers_WII");
            // The ring gets at least 8 records, each sized for this array's vertices and
            // components.
            configureVertexBlendingBuffers_WII(
                static_cast<unsigned int>(_vertexBlendingBufferCount > 8 ? _vertexBlendingBufferCount : 8), n,
                components);
        }
        VertexBlendingBuffer* record =
            _vertexBlendingBufferSize >= components * 12ull * n ? getVertexBlendingBuffer() : nullptr;
        if (!record) {
            kaReportError("No vertex blending buffer for %u vertices: the draw is not blended", n);
        } else {
            plainArrays = false;
            // postDraw stamps the record with the draw token through _pSync, so the record is not
            // handed out again before this draw has passed.
            _needGraphicsSync = true;
            _pSync = record->getSyncPointer();
            float* out = static_cast<float*>(record->getBuffer());
            const float* positions = reinterpret_cast<const float*>(va->positionData());
            const unsigned int indexCount = va->getBlendIndices() ? format.getBlendIndexCount() : 0u;
            const unsigned int weightCount = va->getBlendWeights() ? format.getBlendWeightCount() : 0u;
            const unsigned int paired = weightCount < indexCount ? weightCount : indexCount;
            unsigned int paletteCount = 0;
            const kaMatrix44f* matrices = blendPalette(paletteCount);
            Wii::BlendPalette palette = {matrices, paletteCount, 0};
            // One weight with at least one index is a rigid transform by a single matrix, with no
            // weighted sum.
            if (weightCount == 1 && indexCount >= 1) {
                Wii::transformPositions(positions, n, palette, va->getBlendIndices(), indexCount, out);
            } else {
                Wii::blendPositions(positions, n, palette, va->getBlendWeights(), weightCount, va->getBlendIndices(),
                                    indexCount, paired, out);
            }
            // The position array now points at the blended copy, so the index array's indices
            // address blended vertices.
            dlSetArray(KA_WII_ATTR_POSITION, dlBufferAddress(out), 12);
            selection |= SEL_POSITION;
            // Normals are blended only when lighting is on or a texture stage generates
            // coordinates from normals. Otherwise, no normal is selected, and the descriptor sends
            // none.
            bool needed = _bLightingEnabled;
            for (int stage = 0; stage < _maxTexStages && stage < MAX_NUM_TEXTURE_STAGES && !needed; ++stage) {
                const KA_GFX_TEXTURE_COORD_SOURCE source = _texCoordSource[stage];
                needed = source == KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP ||
                    source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_NORMAL ||
                    source == KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC;
            }
            if (normals && needed) {
                Wii::BlendPalette rotation = palette;
                if (_inverseTransposeState && _inverseTranspose) {
                    // The inverse-transpose palette is rebuilt only when the array's blend
                    // sequence differs from the context's current one.
                    if (va->getBlendSequence() != _blendIndex) {
                        computeBlendingInverseTranspose();
                        va->setBlendSequence(_blendIndex);
                    }
                    rotation.matrices = _inverseTranspose;
                    rotation.count = paletteCount < _inverseTransposeCount ? paletteCount : _inverseTransposeCount;
                }
                // Without blend indices every vector keeps its direction.
                const unsigned char* indices = indexCount ? va->getBlendIndices() : nullptr;
                const unsigned int stride = indexCount;
                // Rotated vectors follow the n blended positions in the same buffer, which is why
                // the size counts their components.
                float* rotated = out + 3 * static_cast<size_t>(n);
                const float* source = reinterpret_cast<const float*>(va->normalData());
                if (key & KEY_NBT) {
                    Wii::blendNormalBinormalTangents(source, n, rotation, indices, stride, rotated);
                    dlSetArray(KA_WII_ATTR_NBT, dlBufferAddress(rotated), 36);
                    selection |= SEL_NBT;
                } else {
                    Wii::blendNormals(source, n, rotation, indices, stride, rotated);
                    dlSetArray(KA_WII_ATTR_NORMAL, dlBufferAddress(rotated), 12);
                    selection |= SEL_NORMAL;
                }
                // Misses from both passes are combined, so one warning covers positions and
                // normals.
                palette.misses += rotation.misses;
            }
            if (palette.misses)
                kaReportWarning("Blend indices past the %u blending matrices were drawn unmoved", paletteCount);
        }
    } else if (blending) {
        // The primitive writer blends each vertex as it writes it.
        plainArrays = false;
        // Without an index array, the writer blends while writing. This path selects normals
        // whether or not lighting needs them.
        selection |= SEL_BLEND_POSITION;
        if (normals) selection |= (key & KEY_NBT) ? SEL_BLEND_NBT : SEL_BLEND_NORMAL;
    }
    if (plainArrays) {
        dlSetArray(KA_WII_ATTR_POSITION, dlBufferAddress(va->positionData()), 12);
        selection |= SEL_POSITION;
        if (normals) {
            if (key & KEY_NBT) {
                dlSetArray(KA_WII_ATTR_NBT, dlBufferAddress(va->normalData()), 36);
                selection |= SEL_NBT;
            } else {
                dlSetArray(KA_WII_ATTR_NORMAL, dlBufferAddress(va->normalData()), 12);
                selection |= SEL_NORMAL;
            }
        }
    }
    if (key & KEY_COLOR) {
        // The colour array stays bound in sprite and blended draws, because those send colour as
        // an index.
        dlSetArray(KA_WII_ATTR_COLOR0, dlBufferAddress(va->colorData()), 4);
        selection |= SEL_COLOR;
    } else {
        noColorSetLighting(false);
    }
    const unsigned int sets = (key & KEY_TEXTURE_MASK) >> KEY_TEXTURE_SHIFT;
    if (!_inSpriteMode) {
        for (unsigned int s = 0; s < sets; ++s)
            dlSetArray(KA_WII_ATTR_TEX_COORD0 + s, dlBufferAddress(va->textureCoordData(s)), 8);
        if (sets >= 1) selection |= SEL_TEXCOORD;
        // More than one set routes the draw to writeSpecialVertex, which writes every set.
        if (sets > 1) selection |= V_SPECIAL;
    }
    _vertexFuncSelect = selection;

    // The vertex descriptor of what the primitive writer sends: direct data while a list is recorded in
    // copy mode (and for what is blended or sprite-expanded while writing), else indices of the array's
    // width.
    const bool direct = _currentDListHandle != -1 && _renderlistMode == KA_RENDERLIST_MODE_COPY_WII;
    const uint32_t indexType = va->getIndexAttrType();
    const uint32_t x = direct ? static_cast<uint32_t>(KA_WII_INPUT_DIRECT) : indexType;
    const bool blendedWrite = (selection & SEL_BLEND_POSITION) != 0;
    const bool special = (selection & V_SPECIAL) != 0;
    _GXVtxDescList descriptor[KA_WII_VTX_ATTR_FMT_LIST_MAX_FROM_KEY];
    int d = 0;
    descriptor[d++] = {KA_WII_ATTR_POSITION,
                       (_inSpriteMode || blendedWrite) ? static_cast<uint32_t>(KA_WII_INPUT_DIRECT) : x};
    if (selection & (SEL_NBT | SEL_BLEND_NBT)) {
        descriptor[d++] = {KA_WII_ATTR_NBT,
                           (selection & SEL_BLEND_NBT) ? static_cast<uint32_t>(KA_WII_INPUT_DIRECT) : x};
    } else if (selection & (SEL_NORMAL | SEL_BLEND_NORMAL)) {
        descriptor[d++] = {KA_WII_ATTR_NORMAL,
                           (selection & SEL_BLEND_NORMAL) ? static_cast<uint32_t>(KA_WII_INPUT_DIRECT) : x};
    }
    if (selection & SEL_COLOR)
        descriptor[d++] = {KA_WII_ATTR_COLOR0, (_inSpriteMode || (blendedWrite && !special)) ? indexType : x};
    if (_inSpriteMode) {
        descriptor[d++] = {KA_WII_ATTR_TEX_COORD0, KA_WII_INPUT_DIRECT};
    } else if (selection & SEL_TEXCOORD) {
        // The common writers send set 0 only, so only one texture entry is described for them.
        const unsigned int written = special ? sets : 1u;
        for (unsigned int s = 0; s < written; ++s)
            descriptor[d++] = {KA_WII_ATTR_TEX_COORD0 + s, (blendedWrite && !special) ? indexType : x};
    }
    // The terminator closes the list that dlSetVtxDesc reads.
    descriptor[d] = {KA_WII_ATTR_END, KA_WII_INPUT_NONE};
    dlSetVtxDesc(descriptor);
    return true;
}

void kaWiiVisualContext::postDraw()
{
    // The array records the draw token, marking the last draw that read it.
    if (_pVertexArray) _pVertexArray->setLSequence(static_cast<long long>(readDrawSyncToken()));
    // The blending buffer handed out for this draw is free once the draw has passed.
    if (_needGraphicsSync && _pSync) {
        *static_cast<long long*>(_pSync) = static_cast<long long>(readDrawSyncToken());
        // Cleared so the next draw does not stamp a record it did not take.
        _needGraphicsSync = false;
    }
}

// ---------------------------------------------------------------------------
// The primitive writer

bool kaWiiVisualContext::checkClassicRange(int vertexCount, int offset)
{
    if (offset < 0) {
        kaReportError("given parameter offset (%d) must be >= 0", offset);
        return false;
    }
    if (vertexCount < 0) {
        kaReportError("given parameter vertexCount (%d) must be >= 0", vertexCount);
        return false;
    }
    kaWiiVertexArray1_1* va = _pVertexArray;
    // With an array bound, a zero count passes and writes nothing.
    if (!va || vertexCount == 0) return va != nullptr;
    // What is read: at most 65534 vertices (the rest is cut), never past the vertices or the indices.
    const long long n = vertexCount < kMaxVertices || _inSpriteMode ? vertexCount : kMaxVertices;
    const long long vertices = va->getCount();
    if (!_pIndexArray || _inSpriteMode) {
        if (offset + n > vertices) {
            kaReportInternalError(kSource, __LINE__, "offset+vertexCount <= (kaInt)va->getCount()");
            return false;
        }
        // Vertices written as indices are 16 bits wide.
        const bool direct = _currentDListHandle != -1 && _renderlistMode == KA_RENDERLIST_MODE_COPY_WII;
        // Writing indices needs offset + n within 65536. For example, offset 60000 with 6000
        // vertices is rejected.
        if (!_inSpriteMode && (!direct || getVertexBlendingState()) && offset + n > 65536) {
            kaReportInternalError(kSource, __LINE__, "vertexCount+offset < (1<<16)");
            return false;
        }
        return true;
    }
    const unsigned char* indices = _pIndexArray->getRawIndexData();
    const unsigned int width = kaIndexArray::bytesPerIndex(_pIndexArray->getDataSize());
    if (!indices || width == 0 || width > 2) {
        kaReportInternalError(kSource, __LINE__, "pVI");
        return false;
    }
    if (offset + n > static_cast<long long>(_pIndexArray->getCount())) {
        kaReportInternalError(kSource, __LINE__, "offset+vertexCount <= (kaInt)_pIndexArray->getCount()");
        return false;
    }
    // Every index is checked before anything is written. For example, index 200 against a
    // 150-vertex array rejects the whole draw.
    for (long long j = offset; j < offset + n; ++j) {
        if (readIndex(indices, width, static_cast<size_t>(j)) >= vertices) {
            kaReportError("Index %u at %lld is past the %lld vertices of the vertex array",
                          readIndex(indices, width, static_cast<size_t>(j)), j, vertices);
            return false;
        }
    }
    return true;
}

void kaWiiVisualContext::drawPrimitive(int vertexCount, int offset, int primitive)
{
    kaWiiVertexArray1_1* va = _pVertexArray;
    // The range is checked again here, because drawMultiple_va1 calls this once per strip with its
    // own offset.
    if (!checkClassicRange(vertexCount, offset) || vertexCount == 0 || !va) return;
    const bool blending = getVertexBlendingState();
    if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_VERTEX_COUNT)) *counter += vertexCount;
    if (blending) {
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_BLENDED_VERTEX_COUNT)) *counter += vertexCount;
    }
    // Sprite draws still count toward the vertex statistics above before they are expanded.
    if (_inSpriteMode) {
        drawSpritePoints(vertexCount, offset);
        return;
    }
    const unsigned int selection = _vertexFuncSelect;
    const unsigned int common = selection & ~static_cast<unsigned int>(V_SPECIAL);
    VertexWriter writer = (selection & V_SPECIAL) ? nullptr : writerOf(common);
    if (!(selection & V_SPECIAL) && !writer) {
        // Nothing is written for a selection no writer serves: a header without its vertices would
        // corrupt the list.
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "unimplemented case in drawPrimitive 0x%x", selection);
        return;
    }
    const kaVertexFormat& format = va->getVertexFormat();
    ClassicDraw d = {};
    d.positions = va->positionData();
    d.normals = va->normalData();
    d.colors = va->colorData();
    for (unsigned int s = 0; s < kaVertexArray1_1::ABSTRACT_TEXTURE_COORD_SETS; ++s)
        d.texcoords[s] = va->textureCoordData(s);
    d.normalStride = va->hasInterleavedNormals() ? 36u : 12u;
    // The set count comes from the array's own key, not the sprite-adjusted key.
    d.texcoordSets = (va->getVertexAttr() & KEY_TEXTURE_MASK) >> KEY_TEXTURE_SHIFT;
    d.direct = _currentDListHandle != -1 && _renderlistMode == KA_RENDERLIST_MODE_COPY_WII;
    // Wide when the array's index attribute type is 3, matching the 16-bit index writes.
    d.wide = va->getIndexAttrType() == 3;
    d.blendIndices = va->getBlendIndices();
    d.blendIndexStride = va->getBlendIndices() ? format.getBlendIndexCount() : 0u;
    unsigned int paletteCount = 0;
    // A palette is needed only when the writer itself blends or rotates vectors.
    if (selection & (SEL_BLEND_POSITION | SEL_BLEND_NORMAL | SEL_BLEND_NBT)) {
        const kaMatrix44f* matrices = blendPalette(paletteCount);
        d.palette = {matrices, paletteCount, 0};
    }
    if ((selection & V_SPECIAL) && d.texcoordSets == 0)
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "tCount zero in V_SPECIAL routine");

    int n = vertexCount;
    // The primitive header's count is 16 bits wide, so longer draws are cut to 65534 vertices.
    if (n >= 65535) {
        kaReportWarning("vertex count >= 65535, truncating");
        n = kMaxVertices;
    }
    const unsigned char* indices = nullptr;
    unsigned int indexWidth = 0;
    // With an index array, each e comes from the indices, and any blending has already happened in
    // preDraw.
    if (_pIndexArray) {
        indices = _pIndexArray->getRawIndexData();
        indexWidth = kaIndexArray::bytesPerIndex(_pIndexArray->getDataSize());
        if (long long* counter = getStatisticCounter(KA_GFX_STATISTIC_INDEXED_VERTEX_COUNT)) *counter += n;
    } else if (selection & SEL_BLEND_POSITION) {
        // Positions blended into the context's buffer, which grows to the largest draw.
        if (_blendedVertexCount < n) {
            void* grown = _blendedVertices
                ? kaMemory::kaReallocAlignedTracked(_blendedVertices, static_cast<size_t>(n) * 12u, 16, 16, "Gfx",
                                                    "blended vertices", kSource, __LINE__, 0)
                : kaMemory::kaMallocAlignedFromPoolTracked(static_cast<size_t>(n) * 12u, 16, getVertexMemoryPool(), 16,
                                                           "Gfx", "blended vertices", kSource, __LINE__);
            if (!grown) {
                kaReportError("No memory to blend %d vertices: nothing was drawn", n);
                return;
            }
            _blendedVertices = static_cast<kaVec3f*>(grown);
            _blendedVertexCount = n;
        }
        const unsigned int weights = va->getBlendWeights() ? format.getBlendWeightCount() : 0u;
        const unsigned int indexCount = d.blendIndexStride;
        const unsigned int paired = weights < indexCount ? weights : indexCount;
        // Blending starts at offset, so blended[k] belongs to vertex offset + k, the same e the
        // unindexed loop computes.
        const float* positions = reinterpret_cast<const float*>(d.positions) + 3 * static_cast<size_t>(offset);
        float* out = reinterpret_cast<float*>(_blendedVertices);
        if (weights == 1 && indexCount >= 1) {
            Wii::transformPositions(positions, static_cast<unsigned int>(n), d.palette,
                                    d.blendIndices + static_cast<size_t>(offset) * indexCount, indexCount, out);
        } else {
            Wii::blendPositions(
                positions, static_cast<unsigned int>(n), d.palette,
                va->getBlendWeights() ? va->getBlendWeights() + static_cast<size_t>(offset) * weights : nullptr,
                weights, d.blendIndices ? d.blendIndices + static_cast<size_t>(offset) * indexCount : nullptr,
                indexCount, paired, out);
        }
        d.blended = out;
    }

    // The header announces n vertices, and exactly n follow, one per loop pass.
    dlBeginPrimitive(static_cast<uint8_t>(primitive), static_cast<uint8_t>(_vertexAttrIndex), static_cast<uint16_t>(n));
    for (int k = 0; k < n; ++k) {
        const unsigned int e = indices ? readIndex(indices, indexWidth, static_cast<size_t>(offset + k))
                                       : static_cast<unsigned int>(offset + k);
        if (writer) {
            writer(d, e, static_cast<unsigned int>(k));
        } else {
            writeSpecialVertex(d, selection, e, static_cast<unsigned int>(k));
        }
    }
    if (d.palette.misses)
        kaReportWarning("Blend indices past the %u blending matrices were drawn unmoved", paletteCount);
}

// ---------------------------------------------------------------------------
// Point sprites

void kaWiiVisualContext::drawSpritePoints(int vertexCount, int offset)
{
    kaWiiVertexArray1_1* va = _pVertexArray;
    // Sprites are transformed on the CPU with the current model-view matrix, which a recorded list
    // would freeze.
    if (_currentDListHandle >= 0) KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "compiling dlist using sprites ");
    const unsigned int selection = _vertexFuncSelect;
    // Colour may accompany any sprite selection. Only position, alone or with one size kind, is
    // served.
    const unsigned int sizeKind = selection & ~static_cast<unsigned int>(SEL_COLOR);
    if (sizeKind != SEL_POSITION && sizeKind != (SEL_POSITION | SEL_SPRITE_SIZE_2) &&
        sizeKind != (SEL_POSITION | SEL_SPRITE_SIZE_1)) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR, "unimplemented case in drawPrimitive 0x%x", selection);
        return;
    }
    kaMatrix44f modelView;
    if (_mvMat) modelView = _mvMat->getTop();
    const kaVertexFormat& format = va->getVertexFormat();
    // Own corners need two texture sets: set 0 holds each point's low corner, and set 1 its high
    // corner.
    const bool ownCorners = format.getTextureCoordCount() >= 2 && va->textureCoordData(0) && va->textureCoordData(1);
    const float* lowCorners = ownCorners ? reinterpret_cast<const float*>(va->textureCoordData(0)) : nullptr;
    const float* highCorners = ownCorners ? reinterpret_cast<const float*>(va->textureCoordData(1)) : nullptr;
    const CornerTables& tables = cornerTables();
    const float* sizes = va->pointSpriteData();
    const unsigned int sizeCoords = format.getPointSpriteCoordCount();
    const bool wide = va->getIndexAttrType() == 3;
    const float* positions = reinterpret_cast<const float*>(va->positionData());

    float batch[kSpriteBatch][3];
    while (vertexCount > 0) {
        // Positions are transformed into eye space 32 at a time, then expanded below.
        const int points = vertexCount < kSpriteBatch ? vertexCount : kSpriteBatch;
        for (int i = 0; i < points; ++i) {
            const float* p = positions + 3 * static_cast<size_t>(offset + i);
            // Row-vector transform: the point times the matrix, with the translation taken from
            // row 3.
            batch[i][0] = p[0] * modelView[0][0] + p[1] * modelView[1][0] + p[2] * modelView[2][0] + modelView[3][0];
            batch[i][1] = p[0] * modelView[0][1] + p[1] * modelView[1][1] + p[2] * modelView[2][1] + modelView[3][1];
            batch[i][2] = p[0] * modelView[0][2] + p[1] * modelView[1][2] + p[2] * modelView[2][2] + modelView[3][2];
        }
        for (int i = 0; i < points; ++i) {
            const unsigned int e = static_cast<unsigned int>(offset + i);
            // _spriteSize and the per-point sizes are half extents, since each corner sits at x ±
            // hx and y ± hy.
            float hx = _spriteSize, hy = _spriteSize;
            if ((selection & SEL_SPRITE_SIZE_2) && sizes) {
                hx = sizes[2 * static_cast<size_t>(e)];
                hy = sizes[2 * static_cast<size_t>(e) + 1];
            } else if ((selection & SEL_SPRITE_SIZE_1) && sizes) {
                // The stride is sizeCoords, so only the first size coordinate of each point is
                // used.
                hx = hy = sizes[static_cast<size_t>(e) * sizeCoords];
            }
            const float* low = ownCorners ? lowCorners + 2 * static_cast<size_t>(e) : tables.low[i];
            const float* high = ownCorners ? highCorners + 2 * static_cast<size_t>(e) : tables.high[i];
            const float x = batch[i][0], y = batch[i][1], z = batch[i][2];
            // Corners run top-left, bottom-left, top-right, bottom-right, forming a two-triangle
            // strip. With centre (0, 0, -5) and half size 0.5, x and y go (-0.5, 0.5), (-0.5,
            // -0.5), (0.5, 0.5), (0.5, -0.5).
            const float corners[4][5] = {{x - hx, y + hy, z, low[0], low[1]},
                                         {x - hx, y - hy, z, low[0], high[1]},
                                         {x + hx, y + hy, z, high[0], low[1]},
                                         {x + hx, y - hy, z, high[0], high[1]}};
            dlBeginPrimitive(KA_WII_PRIMITIVE_TRIANGLE_STRIP, static_cast<uint8_t>(_vertexAttrIndex), 4);
            for (const auto& corner : corners) {
                dlWriteVec3F32(corner[0], corner[1], corner[2]);
                // Colour is sent as the point's index into the colour array, matching the sprite
                // descriptor's index type.
                if (selection & SEL_COLOR) {
                    if (wide) dlWriteU16(static_cast<uint16_t>(e));
                    else dlWriteU8(static_cast<uint8_t>(e));
                }
                dlWriteVec2F32(corner[3], corner[4]);
            }
        }
        // Advancing offset moves the next batch on to the following points.
        offset += points;
        vertexCount -= points;
    }
}

} // namespace Gfx
} // namespace Vesk
