// kaWiiVertexArray1_1: reflection, configuration, release, copies and the per-vertex accessors. Edit
// windows, the flush before drawing, validation and the conversions of object files are in
// kaWiiVertexArray1_1Edit.cpp.
#include "wii/kaWiiVertexArray1_1.h"

#include "common/kaNestedMetaEnum.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathEnums.h>
#include <corvale/kaMathMetaFields.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/kaWiiVertexArray1_1";

// The element kind of the component table: one owned memory block per slot, so that an array the
// object-file reader gives up (a refused file) takes its component arrays with it.
kaMemoryRefMetaField* ownedBlockField()
{
    // Built once, on the first call, and shared by every field registration that asks for it; the
    // destruct flag makes each slot's block go with the table that holds it.
    static kaMemoryRefMetaField* const shared = [] {
        kaMemoryRefMetaField* field = kaMemoryRefMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
        if (field) field->setDestruct(true);
        return field;
    }();
    return shared;
}

} // namespace

// Defines the meta enums of the two value lists the header declares: the dirty states CLEAN, DIRTY
// and DIRTY_NO_OVERWRITE, and the bits of the vertex attribute key.
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVertexArray1_1, VB_DIRTY_FLAGS, KA_WII_VB_DIRTY_FLAGS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVertexArray1_1, VTX_ATTR, KA_WII_VTX_ATTR_VALUES)

kaWiiVertexArray1_1::kaWiiVertexArray1_1()
    : _WiiVertexBufferDirtyFlags(DIRTY), _vertexAttr(0), _blendedVertices(nullptr), _blendedNormals(nullptr),
      _blendedNormalCount(0), _blendedVertexCount(0), _lSequence(0), _normalsApart(false)
{}

// The copy keeps the dirty state, the attribute key and the normals layout, but starts with no
// blended arrays, zero counts and no draw-sync token, so it neither shares the source's blended
// buffers nor waits on the source's last draw when it is released.
kaWiiVertexArray1_1::kaWiiVertexArray1_1(const kaWiiVertexArray1_1& other)
    : kaVertexArray1_1(other), _WiiVertexBufferDirtyFlags(other._WiiVertexBufferDirtyFlags),
      _vertexAttr(other._vertexAttr), _blendedVertices(nullptr), _blendedNormals(nullptr), _blendedNormalCount(0),
      _blendedVertexCount(0), _lSequence(0), _normalsApart(other._normalsApart)
{}

KA_GFX_REFLECT_CLASS(kaWiiVertexArray1_1, KA_CONCRETE)
{
    // The dirty flags, the attribute key and, further down, the sync token are runtime state and
    // are not written to object files.
    KA_FIELD(WiiVertexBufferDirtyFlags)
        ->setGetMetaEnumFunction(&getVB_DIRTY_FLAGSMetaEnum)
        ->setDefault(DIRTY)
        ->setPersistent(false);
    KA_FIELD(vertexAttr)->setDefault(0u)->setPersistent(false);
    // Both blended arrays hold kaVec3f elements, are destroyed with the object and are dropped on
    // copy and on reset, so a copy never points into its source's blended data.
    for (kaMemoryRefMetaField* blended : {KA_FIELD(blendedVertices), KA_FIELD(blendedNormals)}) {
        blended->setMemType(kaVec3fMetaField::getMetaField())
            ->setDestruct(true)
            ->setReleaseOnCopy(true)
            ->setReleaseOnReset(true);
    }
    KA_FIELD(blendedNormalCount)->setDefault(0);
    KA_FIELD(blendedVertexCount)->setDefault(0);
    // 64 bits: no integer kind of the core is that wide, so the token is eight opaque bytes.
    kaRegistration_
        .addField<kaStructMetaField>("_lSequence", &k_lSequence, kaFieldOffset_lSequence(), 1, sizeof(long long))
        ->setPersistent(false);
    // The table and its arrays are the array's own (its release frees them first).
    if (kaMemoryRefMetaField* table = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_vdata", nullptr))
        table->setMemType(ownedBlockField())->setDestruct(true);
    // Object files name the array by its base class, kaVertexArray1_1.
    KA_WRITE_PROXY(kaVertexArray1_1);
}

// ---------------------------------------------------------------------------
// Life cycle

void kaWiiVertexArray1_1::userInstantiate(bool full)
{
    // The array is marked dirty before the base instantiation, so the first draw flushes and
    // validates it.
    markDirty();
    kaVertexArray1_1::userInstantiate(full);
}

void kaWiiVertexArray1_1::userRelease()
{
    // A nonzero token means a draw has used the array; waiting for it keeps the storage from being
    // freed while that draw may still read it.
    if (_lSequence != 0) kaWiiVisualContext::waitDrawSyncToken(static_cast<unsigned long long>(_lSequence));
    // With a table, freeStorage frees everything and the count drops to 0. Without one, a nonzero
    // vertex count would mean a configured array has no storage, and the check reports that.
    if (_vdata) {
        freeStorage();
        _numVerts = 0;
    } else {
        KA_CHECK_IN(kSource, _numVerts == 0);
    }
    kaVertexArray1_1::userRelease();
}

void kaWiiVertexArray1_1::freeStorage()
{
    // The base helper frees the abstract component arrays first; the loop below frees whatever
    // slots are still filled.
    freeAbstractVertexArrayMemory();
    // Whatever else the table holds: the interleaved normals of a format without normals, the
    // per-weight arrays of a first-generation array that was never converted.
    if (_vdata) {
        // The slot count comes from the block's own size, not from ABSTRACT_SLOT_COUNT, so slots
        // beyond the abstract ones are freed as well. With 4-byte pointers, a 64-byte table has 16
        // slots.
        const size_t slots = kaMemory::getBlockSize(_vdata) / sizeof(void*);
        for (size_t i = 0; i < slots; ++i) freeSlot(static_cast<unsigned int>(i));
        freeBlock(_vdata);
        _vdata = nullptr;
    }
    // The point-sprite sizes live in a block outside the table. The pointer is nulled so that no
    // later path frees it a second time.
    freeBlock(_pointSpriteSize);
    _pointSpriteSize = nullptr;
}

void kaWiiVertexArray1_1::userCopyDeep(const kaObject* source)
{
    kaVertexArray1_1::userCopyDeep(source);
    // Both copy forms duplicate afterwards, because the base copy may leave blocks shared with the
    // source. dynamicCast yields null for a source of another class; duplicateStorage then only
    // drops the token and marks the array dirty.
    duplicateStorage(kaWiiVertexArray1_1::dynamicCast(source));
}

void kaWiiVertexArray1_1::userCopyShallow(const kaObject* source)
{
    kaVertexArray1_1::userCopyShallow(source);
    duplicateStorage(kaWiiVertexArray1_1::dynamicCast(source));
}

// A copy that shares a block with its source would free it twice: every block it shares becomes a copy
// of its own.
void kaWiiVertexArray1_1::duplicateStorage(const kaWiiVertexArray1_1* source)
{
    // Gives null for a null pointer or for memory that is not a kaMemory block. It allocates at
    // least one byte, so an empty block still gets a distinct copy, 16-byte aligned from the
    // vertex pool. For example, a 1200-byte position array of 100 vertices becomes a new 1200-byte
    // block holding the same bytes.
    auto duplicate = [](const void* block) -> void* {
        if (!block || !kaMemory::isBlock(block)) return nullptr;
        const size_t bytes = kaMemory::getBlockSize(block);
        void* copy = kaMemory::kaMallocAlignedFromPoolTracked(bytes ? bytes : 1, 16, kaMemoryPoolVertex_function(), 16,
                                                              "Gfx", "vertex array copy", kSource, __LINE__);
        if (copy && bytes) std::memcpy(copy, block, bytes);
        return copy;
    };
    // The copy has not been drawn yet, so it has no draw of its own to wait on at release.
    _lSequence = 0;
    markDirty();
    if (!source) return;
    _normalsApart = source->_normalsApart;
    if (_vdata) {
        // When the table itself is shared, the copy gets a new table and a new array for every
        // slot. Otherwise, only the slots still equal to the source's matching slot are
        // duplicated, and arrays the base copy already made stay as they are.
        const bool sharedTable = _vdata == source->_vdata;
        // If duplicating the table fails, table is null: the loop runs zero times, _vdata becomes
        // null and the vertex count drops to 0.
        void** table = sharedTable ? static_cast<void**>(duplicate(_vdata)) : _vdata;
        const size_t slots = table ? kaMemory::getBlockSize(table) / sizeof(void*) : 0;
        // Comparing with the source only for i below sourceSlots keeps the index inside the
        // source's table when this table is larger.
        const size_t sourceSlots = source->_vdata ? kaMemory::getBlockSize(source->_vdata) / sizeof(void*) : 0;
        for (size_t i = 0; i < slots; ++i) {
            if (sharedTable || (i < sourceSlots && table[i] && table[i] == source->_vdata[i]))
                table[i] = duplicate(table[i]);
        }
        _vdata = table;
        if (!_vdata) _numVerts = 0;
    }
    // The blend and point-sprite arrays sit outside the table and follow the same rule: duplicate
    // only when the pointer is still the source's.
    if (_blendWeights && _blendWeights == source->_blendWeights)
        _blendWeights = static_cast<float*>(duplicate(_blendWeights));
    if (_blendIndices && _blendIndices == source->_blendIndices)
        _blendIndices = static_cast<unsigned char*>(duplicate(_blendIndices));
    if (_pointSpriteSize && _pointSpriteSize == source->_pointSpriteSize)
        _pointSpriteSize = static_cast<float*>(duplicate(_pointSpriteSize));
}

// ---------------------------------------------------------------------------
// Configuration

unsigned int kaWiiVertexArray1_1::configure(const kaVertexFormat& format, unsigned int numVerts,
                                            unsigned int usageFlags, kaVisualContext*)
{
    // A nonzero vertex count means the array is configured. A configure with 0 vertices leaves the
    // count at 0, so such an array can be configured again.
    if (_numVerts != 0) {
        kaReportDetail("kaWiiVertexArray1_1::configure() vertex array has already been configured.");
        return 0;
    }
    _numVerts = numVerts;
    _vertexFormat = format;
    _vtype = 0;
    _usageFlags = usageFlags;
    _vertexAttr = 0;
    _normalsApart = false;
    markDirty();
    if (_vertexFormat.getPointSpriteCoordCount() > 0) _vertexFormat.setHasNormals(true);

    unsigned int total = ABSTRACT_SLOT_COUNT * sizeof(void*);
    // A table that is already present is reused, otherwise one is allocated; its bytes count
    // toward the total either way.
    if (!_vdata) _vdata = static_cast<void**>(allocateBlock(ABSTRACT_SLOT_COUNT * sizeof(void*), "vertex table"));
    if (!_vdata) {
        kaReportError("No memory for the component table of a vertex array of %u vertices", numVerts);
        _numVerts = 0;
        return 0;
    }
    total += allocateAbstractVertexArrayMemory();

    // The total trades the base's separate arrays for the records. For 100 vertices with normals,
    // binormals and tangents, the base counted 3600 + 1200 + 1200 bytes; adding 3600 and taking
    // away 1200, 2400, 1200 and 1200 leaves 3600 for the records.
    if (hasInterleavedNormals()) {
        // Normal, binormal and tangent of a vertex side by side in the normal array.
        freeSlot(SLOT_NORMAL);
        const unsigned int bytes = numVerts * 36u;
        _vdata[SLOT_NORMAL] = allocateAlignedBlock(bytes, "normals, binormals and tangents");
        total += bytes;
        if (_vertexFormat.hasNormals()) total -= numVerts * 12u;
        // The base allocated the normals 36 bytes wide already; the separate arrays go.
        if (_vertexFormat.hasNormals()) total -= numVerts * 24u;
        if (_vertexFormat.hasBinormals()) total -= numVerts * 12u;
        if (_vertexFormat.hasTangents()) total -= numVerts * 12u;
        // The separate binormal and tangent arrays go, leaving their slots empty as the
        // interleaved layout expects.
        freeAbstractBiNormalsAndTangentsMemory();
    }
    return total;
}

// ---------------------------------------------------------------------------
// Per-vertex access

bool kaWiiVertexArray1_1::checkVertex(unsigned int v) const
{
    // Valid indices run from 0 to _numVerts - 1. An array that is not configured has a count of 0
    // and rejects every index.
    if (v < _numVerts) return true;
    kaReportError("Given parameter index (%d) must be less than the number of vertexes configured (%d)",
                  static_cast<int>(v), static_cast<int>(_numVerts));
    return false;
}

void kaWiiVertexArray1_1::checkReadable(const char* message) const
{
    // The check reads only the write-only usage flag. It reports but returns nothing, so the
    // getter that calls it reads the value anyway.
    if (!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY)) return;
    kaReportError("%s", message);
    kaReportInternalError(kSource, __LINE__, "!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY)");
}

unsigned char* kaWiiVertexArray1_1::componentArray(unsigned int index, const char* name) const
{
    // slot() gives null when the format lacks the component or its allocation found no memory.
    unsigned char* array = static_cast<unsigned char*>(slot(index));
    if (!array) kaReportError("The vertex array was not configured with %s", name);
    return array;
}

unsigned char* kaWiiVertexArray1_1::vectorsOf(unsigned int part, unsigned int& stride) const
{
    if (hasInterleavedNormals()) {
        // Each 36-byte record holds the normal at byte 0, the binormal at 12 and the tangent at
        // 24. The tangent of vertex 3 is therefore at 3 × 36 + 24 = 132.
        stride = 36;
        unsigned char* records = static_cast<unsigned char*>(slot(SLOT_NORMAL));
        return records ? records + part * 12u : nullptr;
    }
    // Apart (normals only, or records that found no memory).
    stride = 12;
    // In the apart layout, each part has its own slot and the vectors are packed 12 bytes apart.
    return static_cast<unsigned char*>(slot(part == 0 ? SLOT_NORMAL : part == 1 ? SLOT_BINORMAL : SLOT_TANGENT));
}

unsigned char* kaWiiVertexArray1_1::vectorAt(unsigned int v, unsigned int part) const
{
    unsigned int stride = 0;
    unsigned char* vectors = vectorsOf(part, stride);
    if (!vectors) {
        kaReportError("The vertex array was not configured with %s",
                      part == 0       ? "normals"
                          : part == 1 ? "binormals"
                                      : "tangents");
        return nullptr;
    }
    // For a normal in the apart layout, vertex 3 is at 3 × 12 = 36; in the interleaved layout it
    // is at 3 × 36 = 108.
    return vectors + static_cast<size_t>(v) * stride;
}

void kaWiiVertexArray1_1::setPosition(unsigned int v, const kaVec3f& position)
{
    // The array is marked dirty only after both checks pass, so a refused write leaves its state
    // unchanged.
    if (!checkVertex(v)) return;
    unsigned char* positions = componentArray(SLOT_POSITION, "positions");
    if (!positions) return;
    markDirty();
    // Three floats take 12 bytes per vertex, so vertex 5 starts at byte 60.
    std::memcpy(positions + v * 12u, &position, 12);
}

const kaVec3f* kaWiiVertexArray1_1::getPosition(unsigned int v) const
{
    if (!checkVertex(v)) return nullptr;
    checkReadable("It is illegal to call getPosition on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    unsigned char* positions = componentArray(SLOT_POSITION, "positions");
    return positions ? reinterpret_cast<const kaVec3f*>(positions + v * 12u) : nullptr;
}

void kaWiiVertexArray1_1::getPosition(unsigned int v, kaVec3f& position) const
{
    // The copy form writes only when the pointer form succeeds, so on any failure the argument
    // keeps its value.
    if (const kaVec3f* stored = getPosition(v)) position = *stored;
}

void kaWiiVertexArray1_1::setNormal(unsigned int v, const kaVec3f& normal)
{
    if (!checkVertex(v)) return;
    unsigned char* at = vectorAt(v, 0);
    if (!at) return;
    markDirty();
    std::memcpy(at, &normal, 12);
}

const kaVec3f* kaWiiVertexArray1_1::getNormal(unsigned int v) const
{
    if (!checkVertex(v)) return nullptr;
    checkReadable("It is illegal to call getNormal on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    return reinterpret_cast<const kaVec3f*>(vectorAt(v, 0));
}

void kaWiiVertexArray1_1::getNormal(unsigned int v, kaVec3f& normal) const
{
    // This form repeats the checks instead of going through the pointer form, and like it copies
    // only when the vector is there.
    if (!checkVertex(v)) return;
    checkReadable("It is illegal to call getNormalon vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    if (const unsigned char* at = vectorAt(v, 0)) std::memcpy(&normal, at, 12);
}

void kaWiiVertexArray1_1::setBinormal(unsigned int v, const kaVec3f& binormal)
{
    if (!checkVertex(v)) return;
    // The format is checked before the storage, so an array without binormals reports that and not
    // a missing array.
    if (!_vertexFormat.hasBinormals()) {
        kaReportError("It is illegal to call setBinormal on vertex arrays that are not configured with binormals");
        return;
    }
    unsigned char* at = vectorAt(v, 1);
    if (!at) return;
    markDirty();
    std::memcpy(at, &binormal, 12);
}

const kaVec3f* kaWiiVertexArray1_1::getBinormal(unsigned int v) const
{
    if (!checkVertex(v)) return nullptr;
    checkReadable("It is illegal to call getBinormal on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    if (!_vertexFormat.hasBinormals()) {
        kaReportError("It is illegal to call getBinormal on vertex arrays that are not configured with binormals");
        return nullptr;
    }
    return reinterpret_cast<const kaVec3f*>(vectorAt(v, 1));
}

void kaWiiVertexArray1_1::getBinormal(unsigned int v, kaVec3f& binormal) const
{
    if (const kaVec3f* stored = getBinormal(v)) binormal = *stored;
}

void kaWiiVertexArray1_1::setTangent(unsigned int v, const kaVec3f& tangent)
{
    if (!checkVertex(v)) return;
    // As for binormals, the format is checked first, then vectorAt finds the tangent's position in
    // either layout.
    if (!_vertexFormat.hasTangents()) {
        kaReportError("It is illegal to call setTangent on vertex arrays that are not configured with tangents");
        return;
    }
    unsigned char* at = vectorAt(v, 2);
    if (!at) return;
    markDirty();
    std::memcpy(at, &tangent, 12);
}

const kaVec3f* kaWiiVertexArray1_1::getTangent(unsigned int v) const
{
    if (!checkVertex(v)) return nullptr;
    checkReadable("It is illegal to call getTangent on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    if (!_vertexFormat.hasTangents()) {
        kaReportError("It is illegal to call getTangent on vertex arrays that are not configured with tangents");
        return nullptr;
    }
    return reinterpret_cast<const kaVec3f*>(vectorAt(v, 2));
}

void kaWiiVertexArray1_1::getTangent(unsigned int v, kaVec3f& tangent) const
{
    if (const kaVec3f* stored = getTangent(v)) tangent = *stored;
}

void kaWiiVertexArray1_1::setColor(unsigned int v, const kaVec4f& color)
{
    if (!checkVertex(v)) return;
    unsigned char* colors = componentArray(SLOT_COLOR, "colours");
    if (!colors) return;
    markDirty();
    // The Wii order puts red in the top byte of the packed value.
    const unsigned int packed = color.packColor(KA_MATH_COLORSPACE_FORMAT_WII);
    std::memcpy(colors + v * 4u, &packed, 4);
}

void kaWiiVertexArray1_1::setColor(unsigned int v, unsigned int color)
{
    if (!checkVertex(v)) return;
    unsigned char* colors = componentArray(SLOT_COLOR, "colours");
    if (!colors) return;
    markDirty();
    // Red, green, blue and alpha from the lowest byte up, stored red first from the top byte down.
    const unsigned int packed =
        ((color & 0xFFu) << 24) | (((color >> 8) & 0xFFu) << 16) | (((color >> 16) & 0xFFu) << 8) | (color >> 24);
    std::memcpy(colors + v * 4u, &packed, 4);
}

void kaWiiVertexArray1_1::getColor(unsigned int v, kaVec4f& color) const
{
    if (!checkVertex(v)) return;
    checkReadable("It is illegal to call getColor on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    const unsigned char* colors = componentArray(SLOT_COLOR, "colours");
    if (!colors) return;
    unsigned int packed;
    std::memcpy(&packed, colors + v * 4u, 4);
    // Unpacks with the same Wii order that both setColor forms store.
    color.unpackColor(packed, KA_MATH_COLORSPACE_FORMAT_WII);
}

unsigned int kaWiiVertexArray1_1::getColor(unsigned int v) const
{
    if (!checkVertex(v)) return 0;
    checkReadable("It is illegal to call getColor on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    const unsigned char* colors = componentArray(SLOT_COLOR, "colours");
    if (!colors) return 0;
    unsigned int packed;
    std::memcpy(&packed, colors + v * 4u, 4);
    // Red from the top byte to the lowest one: the engine's order.
    return (packed >> 24) | (((packed >> 16) & 0xFFu) << 8) | (((packed >> 8) & 0xFFu) << 16) |
        ((packed & 0xFFu) << 24);
}

void kaWiiVertexArray1_1::setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord)
{
    if (!checkVertex(v)) return;
    // Both the format's set count and the slot must allow the set. A set beyond
    // ABSTRACT_TEXTURE_COORD_SETS, or one with no storage, makes textureCoordData answer null and
    // is reported.
    if (s >= _vertexFormat.getTextureCoordCount() || !textureCoordData(s)) {
        kaReportError("Texture coordinate set %u is not configured (the vertex array has %u)", s,
                      static_cast<unsigned int>(_vertexFormat.getTextureCoordCount()));
        return;
    }
    markDirty();
    // Two floats take 8 bytes per vertex, so set 1 of vertex 4 starts at byte 32 of its slot.
    std::memcpy(static_cast<unsigned char*>(slot(SLOT_TEXTURE_COORD_0 + s)) + v * 8u, &coord, 8);
}

const kaVec2f* kaWiiVertexArray1_1::getTextureCoord(unsigned int s, unsigned int v) const
{
    if (!checkVertex(v)) return nullptr;
    checkReadable("It is illegal to call getTextureCoord on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    if (s >= _vertexFormat.getTextureCoordCount() || !textureCoordData(s)) {
        kaReportError("Texture coordinate set %u is not configured (the vertex array has %u)", s,
                      static_cast<unsigned int>(_vertexFormat.getTextureCoordCount()));
        return nullptr;
    }
    // Reads the same 8-byte element that setTextureCoord writes.
    return reinterpret_cast<const kaVec2f*>(textureCoordData(s) + v * 8u);
}

void kaWiiVertexArray1_1::getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const
{
    // The argument changes only when the pointer form finds the element.
    if (const kaVec2f* stored = getTextureCoord(s, v)) coord = *stored;
}

} // namespace Gfx
} // namespace Vesk
