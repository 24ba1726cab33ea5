// kaWiiVertexArray1_1: edit windows, the flush before drawing with its validations, the check of arrays
// read from object files and the conversions between the concrete layout and the saved one.
#include "wii/kaWiiVertexArray1_1.h"

#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaMemory.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaRegistry.h>
#include <basken/kaReport.h>
#include <hollin/kaRegistryValue.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/kaWiiVertexArray1_1";

// The two validation settings, read once per run when a flush first needs them.
struct ValidationSetting {
    const char* key;
    bool read;
    bool value;

    // On first use, reads the key from the GFX section of the registry with a default of false. It
    // clears value beforehand so an unread key gives false. The result stays cached until
    // resetSettings clears read.
    bool get()
    {
        if (!read) {
            value = false;
            kaGetRegistryValue(Wii::registry(), KA_REGISTRY_SECTION_GFX, key, value, false);
            read = true;
        }
        return value;
    }
};

ValidationSetting gValidateNormals = {"validateNormals", false, false};
ValidationSetting gValidateBlendWeights = {"validateBlendWeights", false, false};

// Reverses the bytes of each of count floats, never past the end of the block they lie in.
void swapFloats(void* data, size_t count)
{
    // The count is only clamped for tracked memory blocks. Example: a 40-byte block holds 10
    // floats, so a count of 12 swaps only 10. Other pointers are swapped for the full count.
    if (kaMemory::isBlock(data)) {
        const size_t held = kaMemory::getBlockSize(data) / 4;
        if (count > held) count = held;
    }
    unsigned char* bytes = static_cast<unsigned char*>(data);
    // Each float's bytes 0 to 3 are stored as 3 to 0, so a second pass restores the original
    // order.
    for (size_t i = 0; i < count; ++i, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

// True when the block is null and nothing is needed, or holds at least `bytes` bytes.
bool blockHolds(const void* block, unsigned long long bytes)
{
    // A need of zero bytes passes even for a null or untracked pointer.
    if (bytes == 0) return true;
    return block && kaMemory::isBlock(block) && kaMemory::getBlockSize(block) >= bytes;
}

} // namespace

// Clears both read flags so the next flush that validates reads the registry again.
void kaWiiVertexArray1_1::resetSettings()
{
    gValidateNormals.read = false;
    gValidateBlendWeights.read = false;
}

// ---------------------------------------------------------------------------
// Edit windows

void kaWiiVertexArray1_1::getEditableComponent(kaComponentEditInfo* info, unsigned int editFlags)
{
    // Arrays updated after drawing first wait on the draw sync token of their sequence, before any
    // memory is handed out.
    if (_usageFlags & KA_GFX_USAGE_UPDATE_AFTER_DRAW)
        kaWiiVisualContext::waitDrawSyncToken(static_cast<unsigned long long>(_lSequence));
    if (!info) {
        kaReportInternalError(kSource, __LINE__, "componentInfo != NULL");
        return;
    }
    // The window is cleared first, so every early return leaves the caller with no data and a
    // stride of 0.
    info->_componentData = nullptr;
    info->_stride = 0;
    info->_editFlags = 0;
    // A component the format lacks gets no window: its array (one a file's table may still hold) was never
    // measured against the vertex count.
    const bool compatible = info->_componentType.isCompatible(_vertexFormat);
    if (!compatible) {
        kaReportInternalError(kSource, __LINE__, "componentInfo->_componentType.isCompatible(_vertexFormat)");
    }
    if ((_usageFlags & KA_GFX_USAGE_WRITE_ONLY) && !(editFlags & KA_GFX_EDIT_DISCARD_CONTENTS)) {
        kaReportError("The edit flag KA_GFX_EDIT_DISCARD_CONTENTS is required when editing");
        kaReportError("vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
        kaReportInternalError(kSource, __LINE__,
                              "!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY) || (editFlags & KA_GFX_EDIT_DISCARD_CONTENTS)");
    }
    const unsigned int s = info->_startIndex;
    // A count of 0 means every vertex from the start to the end. Example: 10 vertices from start 4
    // give 6, and start 12 gives 0, which the next check then rejects.
    if (info->_numComponents == 0) info->_numComponents = s < _numVerts ? _numVerts - s : 0;
    // Written as a subtraction so start plus count cannot wrap around. Example: 10 vertices, start
    // 4 and count 7 fail because 7 > 6.
    if (s >= _numVerts || info->_numComponents > _numVerts - s) {
        // A run past the last vertex gets no window.
        kaReportInternalError(kSource, __LINE__,
                              "componentInfo->_startIndex + componentInfo->_numComponents <= _numVerts");
        return;
    }
    // The index picks the texture set, weight number or blend index number within a vertex.
    const unsigned int k = info->_componentType.getIndex();
    unsigned char* data = nullptr;
    unsigned int stride = 0;
    switch (info->_componentType.getType()) {
    case KA_GFX_POSITION:
        data = static_cast<unsigned char*>(slot(SLOT_POSITION));
        stride = 12;
        break;
    case KA_GFX_NORMAL:
        data = static_cast<unsigned char*>(slot(SLOT_NORMAL));
        // An interleaved record is 36 bytes: normal, binormal and tangent, 12 bytes each, the
        // layout deinterleaveNormals reads at offsets 12 and 24.
        stride = hasInterleavedNormals() ? 36u : 12u;
        break;
    case KA_GFX_COLOR:
        data = static_cast<unsigned char*>(slot(SLOT_COLOR));
        stride = 4;
        break;
    case KA_GFX_TEXTURE_COORD:
        // A set beyond the format's texture coordinate count gets no data, so no window.
        data = k < _vertexFormat.getTextureCoordCount() ? const_cast<unsigned char*>(textureCoordData(k)) : nullptr;
        stride = 8;
        break;
    case KA_GFX_BLEND_WEIGHT: {
        const unsigned int w = _vertexFormat.getBlendWeightCount();
        if (k >= w) {
            kaReportError("Weight index bigger than weight count per vertex");
            return;
        }
        if (!_blendWeights) kaReportInternalError(kSource, __LINE__, "weights!=NULL");
        if (_blendWeights) data = reinterpret_cast<unsigned char*>(_blendWeights + k);
        // The weights of a vertex lie together, w floats per vertex. Example: w = 3, k = 1 and
        // start 2 give a stride of 12, and a window at byte 4 + 2 * 12 = 28.
        stride = 4u * w;
        break;
    }
    case KA_GFX_BLEND_INDEX: {
        const unsigned int n = _vertexFormat.getBlendIndexCount();
        if (k >= n) {
            kaReportError("index bigger than blend index count per vertex");
            return;
        }
        if (!_blendIndices) kaReportInternalError(kSource, __LINE__, "indices!=NULL");
        if (_blendIndices) data = _blendIndices + k;
        // The blend indices are one byte each, n per vertex, so the stride is the index count.
        stride = n;
        break;
    }
    case KA_GFX_POINT_SPRITE_SIZE:
        data = static_cast<unsigned char*>(slot(SLOT_POINT_SPRITE));
        if (!data) kaReportError("Empty internal pointer to the sprite data");
        // Each vertex has as many sprite floats as the format's point sprite coordinate count.
        stride = 4u * _vertexFormat.getPointSpriteCoordCount();
        break;
    case KA_GFX_POINT_SPRITE_RADIAN:
        data = static_cast<unsigned char*>(slot(SLOT_POINT_SPRITE_RADIAN));
        if (!data) kaReportError("Empty internal pointer to the sprite radian data");
        stride = 4;
        break;
    case KA_GFX_BINORMAL:
        if (!_vertexFormat.hasBinormals()) {
            kaReportInternalError(kSource, __LINE__, "((kaVertexFormat)_vertexFormat).hasBinormals()");
            return;
        }
        data = vectorsOf(1, stride);
        break;
    case KA_GFX_TANGENT:
        if (!_vertexFormat.hasTangents()) {
            kaReportInternalError(kSource, __LINE__, "((kaVertexFormat)_vertexFormat).hasTangents()");
            return;
        }
        data = vectorsOf(2, stride);
        break;
    default:
        kaReportError("ERROR: unknown component type.");
        return;
    }
    // An incompatible component may still have found data here, but it gets no window; it was
    // already reported above.
    if (!data || !compatible) return;
    // The window points at the start vertex, and the caller steps through it by the stride.
    info->_componentData = data + static_cast<size_t>(s) * stride;
    info->_stride = stride;
}

void kaWiiVertexArray1_1::commitComponentEdits(const kaComponentEditInfo& info, unsigned int)
{
    if (!info._componentType.isCompatible(_vertexFormat))
        kaReportInternalError(kSource, __LINE__, "componentInfo._componentType.isCompatible(_vertexFormat)");
    // Here start == _numVerts with zero components passes, unlike in getEditableComponent.
    if (info._startIndex > _numVerts || info._numComponents > _numVerts - info._startIndex)
        kaReportInternalError(kSource, __LINE__,
                              "componentInfo._startIndex + componentInfo._numComponents <= _numVerts");
    // Marking dirty makes the next flushCaches run the validations it is set to run.
    markDirty();
}

// ---------------------------------------------------------------------------
// Flush and validation

void kaWiiVertexArray1_1::flushCaches()
{
    // Only a dirty array is validated. Edits, endian swaps and makeConcrete mark it dirty.
    if (_WiiVertexBufferDirtyFlags == CLEAN) return;
    if (_vertexFormat.hasNormals() && gValidateNormals.get()) {
        if (const kaVec3f* normals = static_cast<const kaVec3f*>(slot(SLOT_NORMAL)))
            checkNormalLengths(normals, hasInterleavedNormals() ? 3u * _numVerts : _numVerts);
    }
    if (_vertexFormat.getBlendWeightCount() > 0 && gValidateBlendWeights.get() && _blendWeights)
        checkBlendWeights(_blendWeights, _vertexFormat.getBlendWeightCount(), _numVerts);
    // The array is marked clean even when a check fails; failed checks only give reports.
    _WiiVertexBufferDirtyFlags = CLEAN;
}

void kaWiiVertexArray1_1::checkNormalLengths(const kaVec3f* vectors, unsigned int count)
{
    bool failed = false;
    for (unsigned int i = 0; i < count; ++i) {
        const kaVec3f& v = vectors[i];
        // The squared length is compared against 1 with a tolerance of 0.05. Example: (0.9, 0, 0)
        // gives 0.81, which is off by 0.19 and reported.
        const float length = v.x * v.x + v.y * v.y + v.z * v.z;
        if (std::fabs(1.0f - length) >= 0.05f) {
            kaReportDetail("Given normal (%f, %f, %f) at vertex %d isn't unit length", v.x, v.y, v.z,
                           static_cast<int>(i));
            failed = true;
        }
    }
    // Each vertex gets a detail report, and one warning covers the whole array.
    if (failed)
        kaReportWarning("Vertex array has normals that are not unit length. Set defaultReportLevel=kDetail to see "
                        "more info");
}

void kaWiiVertexArray1_1::checkBlendWeights(const float* weights, unsigned int weightsPerVertex,
                                            unsigned int vertexCount)
{
    const float tolerance = 0.05f;
    bool failed = false;
    for (unsigned int v = 0; v < vertexCount; ++v) {
        const float* w = weights + static_cast<size_t>(v) * weightsPerVertex;
        // Starting at the first weight makes that weight's order check compare it with itself.
        float previous = weightsPerVertex > 0 ? w[0] : 0.0f;
        float sum = 0.0f;
        bool invalid = false;
        for (unsigned int i = 0; i < weightsPerVertex; ++i) {
            const float weight = w[i];
            if (weight < 0.0f)
                kaReportDetail("Given blending weight (%f) at vertex %d is negative", weight, static_cast<int>(v));
            if (weight > 1.0f)
                kaReportDetail("Given blending weight (%f) at vertex %d is greater than 1.0", weight,
                               static_cast<int>(v));
            if (weight > previous + tolerance)
                kaReportDetail("Given blending weights (%f %f) at vertex %d are not sorted in decending order",
                               previous, weight, static_cast<int>(v));
            if (weight < 0.0f || weight > 1.0f || weight > previous) invalid = true;
            sum += weight;
            previous = weight;
        }
        // Written negated so a NaN sum also fails. Example: 0.6, 0.3 and 0.1 sum to 1.0, inside
        // the open range from 0.95 to 1.05.
        if (!(sum > 1.0f - tolerance && sum < 1.0f + tolerance)) {
            kaReportDetail("Given blending weights at vertex %d do not sum to 1.0", static_cast<int>(v));
            invalid = true;
        }
        if (invalid) failed = true;
    }
    if (failed)
        kaReportWarning("Vertex array has invalid blending weights. Set defaultReportLevel=kDetail to see more info");
}

// ---------------------------------------------------------------------------
// Strided copies

void kaWiiVertexArray1_1::gatherStrided(void* destination, const void* source, unsigned int elementSize,
                                        unsigned int count, unsigned int sourceStride)
{
    // Packs count elements of elementSize bytes, each taken every sourceStride bytes, into one
    // contiguous run.
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    // Front to back: gathering in place (stride at least the element size) never overwrites an
    // element not yet moved.
    for (unsigned int i = 0; i < count; ++i)
        std::memmove(to + static_cast<size_t>(i) * elementSize, from + static_cast<size_t>(i) * sourceStride,
                     elementSize);
}

void kaWiiVertexArray1_1::scatterStrided(void* destination, const void* source, unsigned int elementSize,
                                         unsigned int count, unsigned int destinationStride)
{
    // Spreads a contiguous run of elements to every destinationStride bytes, the inverse of
    // gatherStrided.
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    // Back to front: spreading in place never overwrites an element not yet moved.
    for (unsigned int i = count; i-- > 0;)
        std::memmove(to + static_cast<size_t>(i) * destinationStride, from + static_cast<size_t>(i) * elementSize,
                     elementSize);
}

// ---------------------------------------------------------------------------
// Conversions

void kaWiiVertexArray1_1::endianSwapComponents()
{
    // The swap reverses itself, so makeAbstract and makeConcrete both call it, each in its own
    // place around the normal interleaving.
    if (!_vdata) return;
    const size_t n = _numVerts;
    if (void* positions = slot(SLOT_POSITION)) swapFloats(positions, 3 * n);
    if (void* normals = slot(SLOT_NORMAL)) {
        // The interleaved records are swapped whole (the conversions swap while they are interleaved).
        const size_t vectors = hasInterleavedNormals() ? 3 * n : n;
        swapFloats(normals, 3 * vectors);
    }
    // Wanting interleaved normals without having them means interleaveNormals failed, so the
    // binormals and tangents are still in their own slots.
    if (wantsInterleavedNormals() && !hasInterleavedNormals()) {
        // Records that found no memory: the binormals and tangents are swapped where they are.
        if (void* binormals = slot(SLOT_BINORMAL)) swapFloats(binormals, 3 * n);
        if (void* tangents = slot(SLOT_TANGENT)) swapFloats(tangents, 3 * n);
    }
    unsigned int sets = _vertexFormat.getTextureCoordCount();
    // Only the texture coordinate slots that exist are visited.
    if (sets > ABSTRACT_TEXTURE_COORD_SETS) sets = ABSTRACT_TEXTURE_COORD_SETS;
    for (unsigned int s = 0; s < sets; ++s) {
        if (void* coords = slot(SLOT_TEXTURE_COORD_0 + s)) swapFloats(coords, 2 * n);
    }
    // Every size of every vertex (one or two per vertex).
    if (void* sizes = slot(SLOT_POINT_SPRITE)) swapFloats(sizes, n * _vertexFormat.getPointSpriteCoordCount());
    // Marked dirty so the swapped data is validated again at the next flush.
    markDirty();
}

void kaWiiVertexArray1_1::deinterleaveNormals()
{
    const unsigned int n = _numVerts;
    unsigned char* records = static_cast<unsigned char*>(slot(SLOT_NORMAL));
    // Normals that never became records (their interleaving found no memory) are apart already, their
    // binormals and tangents beside them.
    if (!records || !hasInterleavedNormals()) return;
    // The binormal and tangent slots must exist before gathering; any that is missing is skipped
    // below.
    allocateAbstractBiNormalsAndTangentsMemory();
    if (_vertexFormat.hasBinormals() && slot(SLOT_BINORMAL))
        gatherStrided(slot(SLOT_BINORMAL), records + 12, 12, n, 36);
    if (_vertexFormat.hasTangents() && slot(SLOT_TANGENT)) gatherStrided(slot(SLOT_TANGENT), records + 24, 12, n, 36);
    if (_vertexFormat.hasNormals()) {
        gatherStrided(records, records, 12, n, 36);
        // At least a byte: a reallocation to nothing would free the records the table still names.
        void* shrunk = kaMemory::kaReallocAlignedTracked(records, n ? static_cast<size_t>(n) * 12u : 1u, 16, 16, "Gfx",
                                                         "normals", kSource, __LINE__, 0);
        if (shrunk) _vdata[SLOT_NORMAL] = shrunk;
    } else {
        // Without normals the saved layout has no normal array.
        freeSlot(SLOT_NORMAL);
    }
}

void kaWiiVertexArray1_1::interleaveNormals()
{
    const unsigned int n = _numVerts;
    if (!wantsInterleavedNormals() || !_vdata) return;
    void* normals = slot(SLOT_NORMAL);
    // At least a byte (for an array of no vertices): a reallocation to nothing would free the normals the
    // table still names.
    const size_t bytes = n ? static_cast<size_t>(n) * 36u : 1u;
    // An existing normal block is grown to whole 36-byte records; without one, a new block is
    // allocated.
    void* grown = normals ? kaMemory::kaReallocAlignedTracked(normals, bytes, 16, 16, "Gfx",
                                                              "normals, binormals and tangents", kSource, __LINE__, 0)
                          : allocateAlignedBlock(bytes, "normals, binormals and tangents");
    if (!grown) {
        // The normals, binormals and tangents stay apart, 12 bytes each, and are used so.
        kaReportError("No memory to interleave the normals of a vertex array of %u vertices", n);
        // _normalsApart records the failure; endianSwapComponents then swaps the separate binormal
        // and tangent slots.
        _normalsApart = true;
        return;
    }
    _normalsApart = false;
    _vdata[SLOT_NORMAL] = grown;
    unsigned char* records = static_cast<unsigned char*>(grown);
    if (normals && _vertexFormat.hasNormals()) {
        // Normals are spread in place from 12-byte steps to 36-byte records, then binormals and
        // tangents fill offsets 12 and 24.
        scatterStrided(records, records, 12, n, 36);
    } else {
        // Without normal data the records are zeroed, so any part not filled below reads as zero.
        std::memset(records, 0, static_cast<size_t>(n) * 36u);
    }
    if (_vertexFormat.hasBinormals() && slot(SLOT_BINORMAL))
        scatterStrided(records + 12, slot(SLOT_BINORMAL), 12, n, 36);
    if (_vertexFormat.hasTangents() && slot(SLOT_TANGENT)) scatterStrided(records + 24, slot(SLOT_TANGENT), 12, n, 36);
    // The separate binormal and tangent memory is freed only after its contents were copied into
    // the records.
    freeAbstractBiNormalsAndTangentsMemory();
}

void kaWiiVertexArray1_1::makeAbstract(kaMetaObject*)
{
    if (_usageFlags & KA_GFX_USAGE_UPDATE_AFTER_DRAW)
        kaWiiVisualContext::waitDrawSyncToken(static_cast<unsigned long long>(_lSequence));
    if (!_vdata) return;
    // Swapped while still interleaved, the layout makeConcrete swaps in, and only then taken
    // apart.
    endianSwapComponents();
    deinterleaveNormals();
}

void kaWiiVertexArray1_1::makeConcrete(kaMetaObject* sourceType)
{
    // Storage that does not fit the counts (a refused file) is left as it is: it is only released.
    if (storageProblem()) return;
    checkVDataSize();
    // The base conversion runs only when the source type is exactly kaVertexArray.
    if (sourceType && sourceType == kaVertexArray::getClassMeta()) kaVertexArray1_1::makeConcrete(sourceType);
    if (!sourceType || !sourceType->isOfType(kaVertexArray::getClassMeta()))
        kaReportInternalError(kSource, __LINE__, "sourceObjectType->isOfType(kaVertexArray::getClassMeta())");
    if (_vdata) {
        // Interleaving comes before the swap, so the swap covers the whole records.
        interleaveNormals();
        endianSwapComponents();
    }
    markDirty();
}

// ---------------------------------------------------------------------------
// Arrays read from object files

const char* kaWiiVertexArray1_1::storageProblem() const
{
    const unsigned long long n = _numVerts;
    const char* problem = nullptr;
    // The number of component pointers the _vdata block holds; 0 when it is absent or untracked.
    const size_t slots = _vdata && kaMemory::isBlock(_vdata) ? kaMemory::getBlockSize(_vdata) / sizeof(void*) : 0;
    auto needs = [&](unsigned int index, unsigned long long bytes, const char* what) {
        // Only the first problem found is kept, and needs of zero bytes are not checked.
        if (problem || bytes == 0) return;
        if (index >= slots || !blockHolds(_vdata[index], bytes)) problem = what;
    };
    // The first-generation form keeps its format in the vertex type and one array per weight and index.
    const bool firstGeneration = _vtype != 0 && _vertexFormat.getFlags() == 0;
    const kaVertexFormat format = firstGeneration ? formatOfVertexType(_vtype) : _vertexFormat;
    const unsigned long long weights = format.getBlendWeightCount();
    const unsigned long long indices = format.getBlendIndexCount();
    // These three checks assign directly, so the last one that applies wins; needs then finds a
    // problem already set.
    if (n > 0 && !slots) problem = "vertices without a component table";
    if (format.getTextureCoordCount() > ABSTRACT_TEXTURE_COORD_SETS) problem = "more texture coordinate sets than kept";
    if (firstGeneration && (weights > 4 || indices > 4)) problem = "more blend weights or indices than kept";
    // Sizes use 64-bit products so large counts cannot wrap. Example: 100 vertices need 1200
    // position bytes, so a 1188-byte block is refused.
    if (format.hasPositions()) needs(SLOT_POSITION, n * 12, "positions shorter than the vertex count");
    if (format.hasNormals()) needs(SLOT_NORMAL, n * 12, "normals shorter than the vertex count");
    if (format.hasVertexColors()) needs(SLOT_COLOR, n * 4, "colours shorter than the vertex count");
    for (unsigned int s = 0; s < format.getTextureCoordCount() && s < ABSTRACT_TEXTURE_COORD_SETS; ++s)
        needs(SLOT_TEXTURE_COORD_0 + s, n * 8, "texture coordinates shorter than the vertex count");
    needs(SLOT_POINT_SPRITE, n * 4 * format.getPointSpriteCoordCount(), "sprite sizes shorter than the vertex count");
    if (format.hasSpriteRadians())
        needs(SLOT_POINT_SPRITE_RADIAN, n * 4, "sprite angles shorter than the vertex count");
    if (format.hasBinormals()) needs(SLOT_BINORMAL, n * 12, "binormals shorter than the vertex count");
    if (format.hasTangents()) needs(SLOT_TANGENT, n * 12, "tangents shorter than the vertex count");
    if (firstGeneration) {
        for (unsigned int i = 0; i < weights; ++i) needs(SLOT_BLEND_WEIGHT_0 + i, n * 4, "blend weights too short");
        // The first generation keeps one array per weight (4 bytes a vertex) and per index (1 byte
        // a vertex).
        for (unsigned int i = 0; i < indices; ++i) needs(SLOT_BLEND_INDEX_0 + i, n, "blend indices too short");
    } else {
        // Later generations keep all weights in one block of n * weights * 4 bytes, and all
        // indices in one of n * indices bytes.
        if (!problem && !blockHolds(_blendWeights, n * weights * 4)) problem = "blend weights too short";
        if (!problem && !blockHolds(_blendIndices, n * indices)) problem = "blend indices too short";
    }
    return problem;
}

void kaWiiVertexArray1_1::postRead()
{
    // The base read runs first; its counts and arrays are then checked.
    kaVertexArray1_1::postRead();
    const char* problem = storageProblem();
    if (!problem) return;
    kaReportError("Vertex array of %u vertices refused: %s", _numVerts, problem);
    // makeConcrete later finds the same problem and leaves the storage unconverted.
    kaObjectFileReader::refuseCurrentFile(problem);
}

} // namespace Gfx
} // namespace Vesk
