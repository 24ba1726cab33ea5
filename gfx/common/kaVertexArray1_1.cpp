/*
 * Implements a vertex array kept in an abstract layout: a table of per-component memory blocks
 * indexed by slot, plus interleaved blend weights and blend indices in their own 16-byte aligned
 * arrays. The blocks come from one memory pool, set on demand to the vertex pool. An array read in
 * first-generation form has a vertex-type bit mask and one block per weight and per index;
 * makeConcrete turns the mask into a vertex format and interleaves those blocks. reconfigure
 * rebuilds the array through a temporary and takes over its storage. Typed accessors check index
 * and format, report failures and fall back to zero or nothing, while free functions at the end
 * give raw element addresses into slot blocks.
 */
#include <kaGfx/kaVertexArray1_1.h>

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <basken/kaResource.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

// Source name given to checks and internal-error reports in this file.
const char* const kSource = ".\\common/kaVertexArray1_1";

// Counts set bits by clearing the lowest one each pass: 0b1011 takes three passes and gives 3.
unsigned int countBits(unsigned int bits)
{
    unsigned int count = 0;
    for (; bits; bits &= bits - 1) ++count;
    return count;
}

} // namespace

kaVertexArray1_1::kaVertexArray1_1()
    : _blendWeights(nullptr), _blendIndices(nullptr), _blendIndex(0), _pointSpriteSize(nullptr)
{}

kaVertexArray1_1::kaVertexArray1_1(const kaVertexArray1_1& other)
    : kaVertexArray(other), _memPool(other._memPool), _vertexFormat(other._vertexFormat),
      _blendWeights(other._blendWeights), _blendIndices(other._blendIndices), _blendIndex(other._blendIndex),
      _pointSpriteSize(other._pointSpriteSize)
{}

KA_GFX_REFLECT_CLASS(kaVertexArray1_1, KA_ABSTRACT)
{
    KA_FIELD(vertexFormat);
    // Blend weights and indices are flagged to be freed with the array and released on copy and
    // reset.
    KA_FIELD(blendWeights)
        ->setMemType(kaFloatMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    KA_FIELD(blendIndices)
        ->setMemType(kaUnsignedCharMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    // The current blend index is runtime state and is not saved.
    KA_FIELD(blendIndex)->setPersistent(false);
    KA_FIELD(pointSpriteSize)
        ->setMemType(kaFloatMetaField::getMetaField())
        ->setDestruct(true)
        ->setReleaseOnCopy(true)
        ->setReleaseOnReset(true);
    // The pool is not saved, survives resets untouched, and is shared by both kinds of copy.
    KA_FIELD(memPool)
        ->setPersistent(false)
        ->setResetMethod(KA_FIELD_METHOD_IGNORE)
        ->setDeepCopyMethod(KA_FIELD_METHOD_SHARE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_SHARE);
    KA_GFX_PLATFORM_PROXY();
    KA_DEPENDS_ON(kaMemoryPool);
    KA_USER_REGISTER(&kaVertexArray1_1::userRegister);
}

void kaVertexArray1_1::userRegister()
{
    // Ties the blend weight and index fields to a 16-byte alignment named VertexArrayData,
    // matching allocateAlignedBlock.
    kaResource::addAlignmentPair("VertexArrayData", 16);
    if (k_blendWeights) k_blendWeights->setAlignmentType("VertexArrayData");
    if (k_blendIndices) k_blendIndices->setAlignmentType("VertexArrayData");
}

// ---------------------------------------------------------------------------
// Memory

kaMemoryPool* kaVertexArray1_1::ensureMemoryPool()
{
    // A missing pool is set to the vertex pool on first need, so every block of one array comes
    // from the same pool.
    if (!_memPool) _memPool = static_cast<kaMemoryPool*>(kaMemoryPoolVertex_function());
    return _memPool.getRaw();
}

// New component arrays start zeroed: vertices the caller has not written yet read as zero (a
// vertex's unset blend weights sum to nothing).
void* kaVertexArray1_1::allocateBlock(size_t bytes, const char* description)
{
    void* block =
        kaMemory::kaMallocFromPoolTracked(bytes, ensureMemoryPool(), 16, "Gfx", description, __FILE__, __LINE__, 0);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void* kaVertexArray1_1::allocateAlignedBlock(size_t bytes, const char* description)
{
    // 16-byte aligned, for the interleaved blend arrays.
    void* block = kaMemory::kaMallocAlignedFromPoolTracked(bytes, 16, ensureMemoryPool(), 16, "Gfx", description,
                                                           __FILE__, __LINE__, 0);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void kaVertexArray1_1::freeBlock(void* block)
{
    // Null blocks are skipped, so an empty slot can be passed.
    if (block) kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

void kaVertexArray1_1::freeSlot(unsigned int index)
{
    if (!_vdata) return;
    // The slot is cleared after the free, so freeing the same slot again does nothing. index must
    // lie within the table.
    freeBlock(_vdata[index]);
    _vdata[index] = nullptr;
}

// Checks that a table fits the vertex count and format: _vdata must be a whole memory block, and
// slots past ABSTRACT_SLOT_COUNT must be empty. Each component the format has needs a block of at
// least n × bytes per vertex. With firstGeneration the format comes from _vtype and one block per
// weight and per index is expected; otherwise the interleaved arrays are checked.
bool kaVertexArray1_1::abstractLayoutFits(bool firstGeneration) const
{
    const kaVertexFormat format = firstGeneration ? formatOfVertexType(_vtype) : _vertexFormat;
    const unsigned long long n = _numVerts;
    if (_vdata && !kaMemory::isBlock(_vdata)) return false;
    // A table shorter than ABSTRACT_SLOT_COUNT is allowed; its missing slots are passed on as
    // null.
    const size_t slots = _vdata ? kaMemory::getBlockSize(_vdata) / sizeof(void*) : 0;
    for (size_t i = ABSTRACT_SLOT_COUNT; i < slots; ++i) {
        if (_vdata[i]) return false;
    }
    bool anyComponent = false;
    auto holds = [&](const void* block, unsigned long long bytesPerVertex) {
        anyComponent = true;
        return kaGfxBlockHolds(block, n, bytesPerVertex);
    };
    auto slotHolds = [&](unsigned int index, unsigned long long bytesPerVertex) {
        return holds(index < slots ? _vdata[index] : nullptr, bytesPerVertex);
    };
    if (format.hasPositions() && !slotHolds(SLOT_POSITION, 12)) return false;
    if (format.hasNormals() && !slotHolds(SLOT_NORMAL, 12)) return false;
    if (format.hasVertexColors() && !slotHolds(SLOT_COLOR, 4)) return false;
    const unsigned int sets = std::min<unsigned int>(format.getTextureCoordCount(), ABSTRACT_TEXTURE_COORD_SETS);
    for (unsigned int s = 0; s < sets; ++s) {
        if (!slotHolds(SLOT_TEXTURE_COORD_0 + s, 8)) return false;
    }
    const unsigned int weights = format.getBlendWeightCount();
    const unsigned int indices = format.getBlendIndexCount();
    if (firstGeneration) {
        for (unsigned int i = 0; i < weights; ++i) {
            if (!slotHolds(SLOT_BLEND_WEIGHT_0 + i, 4)) return false;
        }
        for (unsigned int i = 0; i < indices; ++i) {
            if (!slotHolds(SLOT_BLEND_INDEX_0 + i, 1)) return false;
        }
    } else {
        // Interleaved weights take 4 bytes each per vertex: 3 weights over 100 vertices need 1200
        // bytes.
        if (weights > 0 && !holds(_blendWeights, 4ull * weights)) return false;
        if (indices > 0 && !holds(_blendIndices, indices)) return false;
    }
    const unsigned int spriteCoords = format.getPointSpriteCoordCount();
    // Sprite sizes are floats, 1 or 2 per vertex.
    if (spriteCoords > 0 && !slotHolds(SLOT_POINT_SPRITE, 4ull * spriteCoords)) return false;
    if (format.hasSpriteRadians() && !slotHolds(SLOT_POINT_SPRITE_RADIAN, 4)) return false;
    if (format.hasBinormals() && !slotHolds(SLOT_BINORMAL, 12)) return false;
    if (format.hasTangents() && !slotHolds(SLOT_TANGENT, 12)) return false;
    // A non-empty array must have had at least one component to check, so a format with none fails
    // when n > 0.
    return n == 0 || anyComponent;
}

void kaVertexArray1_1::checkVDataSize()
{
    // A table shorter than ABSTRACT_SLOT_COUNT pointers is grown to that size, and the new slots
    // are cleared.
    if (_vdata && kaMemory::getBlockSize(_vdata) < ABSTRACT_SLOT_COUNT * sizeof(void*)) {
        const size_t oldSlots = kaMemory::getBlockSize(_vdata) / sizeof(void*);
        const void* readTable = _vdata;
        void** table = static_cast<void**>(kaMemory::kaReallocTracked(_vdata, ABSTRACT_SLOT_COUNT * sizeof(void*), 16,
                                                                      "Gfx", "vertex table", __FILE__, __LINE__, 0));
        if (table) {
            for (size_t i = oldSlots; i < ABSTRACT_SLOT_COUNT; ++i) table[i] = nullptr;
            _vdata = table;
            // The table was read from an object file, so the reader is told its new address and
            // references to the old block follow it.
            kaObjectFileReader::replaceReadBlock(readTable, table);
        }
    }
    // Runs even for a table that needed no growth.
    ensureMemoryPool();
}

// Allocates zeroed blocks for each component _vertexFormat has, into a table that must already
// exist, and returns the bytes counted. With no table, nothing is allocated and 0 is returned.
// Blend arrays that already exist are kept, but their bytes still count.
unsigned int kaVertexArray1_1::allocateAbstractVertexArrayMemory()
{
    ensureMemoryPool();
    if (!_vdata) return 0;
    const unsigned int n = _numVerts;
    unsigned int total = 0;
    if (_vertexFormat.hasPositions()) {
        _vdata[SLOT_POSITION] = allocateBlock(n * 12u, "positions");
        // For example, 100 vertices of 3 floats take 1200 bytes.
        total += n * 12u;
    }
    if (_vertexFormat.hasNormals()) {
        const unsigned int bytes =
            n * 12u + (_vertexFormat.hasBinormals() || _vertexFormat.hasTangents() ? n * 24u : 0u);
        _vdata[SLOT_NORMAL] = allocateBlock(bytes, "normals");
        total += bytes;
    }
    if (_vertexFormat.hasVertexColors()) {
        _vdata[SLOT_COLOR] = allocateBlock(n * 4u, "colors");
        total += n * 4u;
    }
    const unsigned int weights = _vertexFormat.getBlendWeightCount();
    if (weights > 0) {
        // 4 bytes per weight per vertex: 2 weights over 100 vertices count 800 bytes.
        total += n * weights * 4u;
        if (!_blendWeights)
            _blendWeights = static_cast<float*>(allocateAlignedBlock(n * weights * 4u, "blend weights"));
    }
    const unsigned int indices = _vertexFormat.getBlendIndexCount();
    if (indices > 0) {
        total += n * indices;
        if (!_blendIndices) {
            _blendIndices = static_cast<unsigned char*>(allocateAlignedBlock(n * indices, "blend indices"));
        }
    }
    unsigned int sets = _vertexFormat.getTextureCoordCount();
    // Sets past ABSTRACT_TEXTURE_COORD_SETS are reported and get no blocks.
    if (sets > ABSTRACT_TEXTURE_COORD_SETS) {
        kaReportError("A vertex array in the abstract layout keeps at most %d texture coordinate sets (it has %d).",
                      ABSTRACT_TEXTURE_COORD_SETS, sets);
        sets = ABSTRACT_TEXTURE_COORD_SETS;
    }
    for (unsigned int s = 0; s < sets; ++s) {
        _vdata[SLOT_TEXTURE_COORD_0 + s] = allocateBlock(n * 8u, "texture coordinates");
        total += n * 8u;
    }
    total += allocatePointSpriteMemory();
    total += allocateAbstractBiNormalsAndTangentsMemory();
    return total;
}

// Positions, normals, colours and texture sets are freed only when _vertexFormat has them, so it
// must still describe the blocks. The blend arrays and the sprite, binormal and tangent slots go
// regardless.
void kaVertexArray1_1::freeAbstractVertexArrayMemory()
{
    if (_vertexFormat.hasPositions()) freeSlot(SLOT_POSITION);
    if (_vertexFormat.hasNormals()) freeSlot(SLOT_NORMAL);
    if (_vertexFormat.hasVertexColors()) freeSlot(SLOT_COLOR);
    freeBlock(_blendWeights);
    _blendWeights = nullptr;
    freeBlock(_blendIndices);
    _blendIndices = nullptr;
    const unsigned int sets = std::min<unsigned int>(_vertexFormat.getTextureCoordCount(), ABSTRACT_TEXTURE_COORD_SETS);
    for (unsigned int s = 0; s < sets; ++s) freeSlot(SLOT_TEXTURE_COORD_0 + s);
    freePointSpriteMemory();
    freeAbstractBiNormalsAndTangentsMemory();
}

void kaVertexArray1_1::freePointSpriteMemory()
{
    // The old sprite slot is freed too; allocatePointSpriteMemory leaves it empty.
    freeSlot(SLOT_OLD_POINT_SPRITE);
    freeSlot(SLOT_POINT_SPRITE);
    freeSlot(SLOT_POINT_SPRITE_RADIAN);
}

void kaVertexArray1_1::freeAbstractBiNormalsAndTangentsMemory()
{
    freeSlot(SLOT_BINORMAL);
    freeSlot(SLOT_TANGENT);
}

unsigned int kaVertexArray1_1::allocatePointSpriteMemory()
{
    if (!_vdata) return 0;
    unsigned int total = 0;
    const unsigned int coords = _vertexFormat.getPointSpriteCoordCount();
    if (coords > 0) {
        // coords floats per vertex: 2 coordinates over 50 vertices take 400 bytes.
        const unsigned int bytes = coords * 4u * _numVerts;
        _vdata[SLOT_POINT_SPRITE] = allocateBlock(bytes, "point sprite sizes");
        _vdata[SLOT_OLD_POINT_SPRITE] = nullptr;
        total += bytes;
    }
    if (_vertexFormat.hasSpriteRadians()) {
        _vdata[SLOT_POINT_SPRITE_RADIAN] = allocateBlock(_numVerts * 4u, "point sprite angles");
        total += _numVerts * 4u;
    }
    return total;
}

unsigned int kaVertexArray1_1::allocateAbstractBiNormalsAndTangentsMemory()
{
    if (!_vdata) return 0;
    unsigned int total = 0;
    if (_vertexFormat.hasBinormals()) {
        _vdata[SLOT_BINORMAL] = allocateBlock(_numVerts * 12u, "binormals");
        total += _numVerts * 12u;
    }
    if (_vertexFormat.hasTangents()) {
        _vdata[SLOT_TANGENT] = allocateBlock(_numVerts * 12u, "tangents");
        total += _numVerts * 12u;
    }
    return total;
}

// ---------------------------------------------------------------------------
// First-generation form

kaVertexFormat kaVertexArray1_1::formatOfVertexType(unsigned int vtype)
{
    // The flags and counts come from the bits set in each mask, so two texture coordinate bits
    // give 2 sets; sprite, binormal and tangent data are not read from the type.
    kaVertexFormat format;
    format.setHasPositions((vtype & KA_GFX_VERTEX_FIELD_MASK_POSITION) != 0);
    format.setHasNormals((vtype & KA_GFX_VERTEX_FIELD_MASK_NORMAL) != 0);
    format.setHasVertexColors((vtype & KA_GFX_VERTEX_FIELD_MASK_COLOR) != 0);
    format.setTextureCoordCount(static_cast<unsigned char>(countBits(vtype & KA_GFX_VERTEX_FIELD_MASK_TEXTURE_COORD)));
    format.setBlendWeightCount(static_cast<unsigned char>(countBits(vtype & KA_GFX_VERTEX_FIELD_MASK_BLEND_WEIGHT)));
    format.setBlendIndexCount(
        static_cast<unsigned char>(countBits(vtype & KA_GFX_VERTEX_FIELD_MASK_BLEND_MATRIX_INDEX)));
    return format;
}

unsigned int kaVertexArray1_1::configure(unsigned int vtype, unsigned int numVerts, unsigned int usageFlags,
                                         kaVisualContext* context)
{
    // The mask is turned into a format first, so both overloads configure the same way.
    return configure(formatOfVertexType(vtype), numVerts, usageFlags, context);
}

void kaVertexArray1_1::makeConcrete(kaMetaObject* sourceType)
{
    (void)sourceType;
    // The format now comes from the first-generation mask, which is then cleared.
    _vertexFormat = formatOfVertexType(_vtype);
    _vtype = 0;
    // A missing pool is reported and then supplied, so the allocations below have one.
    if (!_memPool) {
        kaReportError("the mem pool should not be null");
        ensureMemoryPool();
    }
    KA_CHECK_IN(kSource, _blendWeights == NULL);
    KA_CHECK_IN(kSource, _blendIndices == NULL);

    // Each weight and index had its own array (one value per vertex) in slots 3-6 and 7-10.
    const unsigned int weights = _vertexFormat.getBlendWeightCount();
    if (weights > 0) {
        freeBlock(_blendWeights);
        _blendWeights = static_cast<float*>(allocateAlignedBlock(weights * 4u * _numVerts, "blend weights"));
        for (unsigned int i = 0; i < weights; ++i) {
            const float* source = static_cast<const float*>(slot(SLOT_BLEND_WEIGHT_0 + i));
            if (source && _blendWeights) {
                // Weight i of vertex v goes to v × weights + i: with 3 weights, weight 1 of vertex
                // 2 lands at 7.
                for (unsigned int v = 0; v < _numVerts; ++v) _blendWeights[v * weights + i] = source[v];
            }
            // Each source slot is freed once read, whether or not it held a block.
            freeSlot(SLOT_BLEND_WEIGHT_0 + i);
        }
    }
    const unsigned int indices = _vertexFormat.getBlendIndexCount();
    if (indices > 0) {
        freeBlock(_blendIndices);
        _blendIndices = static_cast<unsigned char*>(allocateAlignedBlock(indices * _numVerts, "blend indices"));
        for (unsigned int i = 0; i < indices; ++i) {
            const unsigned char* source = static_cast<const unsigned char*>(slot(SLOT_BLEND_INDEX_0 + i));
            if (source && _blendIndices) {
                for (unsigned int v = 0; v < _numVerts; ++v) _blendIndices[v * indices + i] = source[v];
            }
            freeSlot(SLOT_BLEND_INDEX_0 + i);
        }
    }
}

void kaVertexArray1_1::userResetFields(bool release)
{
    kaVertexArray::userResetFields(release);
    // Resets leave the pool field alone, so it is put back to the vertex pool here.
    _memPool = static_cast<kaMemoryPool*>(kaMemoryPoolVertex_function());
}

// ---------------------------------------------------------------------------
// Blend weights and blend matrix indices

void kaVertexArray1_1::setWeight(unsigned int w, unsigned int v, float weight)
{
    // Each check reports, and the store happens only if both indices are valid. A weight outside
    // [0, 1] is reported but still stored.
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::setWeight, vertex index greater than the number of vertices in the array");
        valid = false;
    }
    const unsigned int count = _vertexFormat.getBlendWeightCount();
    if (w >= count) {
        kaReportError("in kaVertexArray::setWeight, weight index greater than the number of weight per vertex");
        valid = false;
    }
    if (weight < 0.0f || weight > 1.0f) kaReportError("in kaVertexArray::setWeight, blend weight out of range");
    // Interleaved per vertex: with 4 weights, weight 2 of vertex 5 is element 22.
    if (valid && _blendWeights) _blendWeights[v * count + w] = weight;
}

float kaVertexArray1_1::getWeight(unsigned int w, unsigned int v) const
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::getWeight, vertex index greater than the number of vertices in the array");
        valid = false;
    }
    const unsigned int count = _vertexFormat.getBlendWeightCount();
    if (w >= count) {
        kaReportError("in kaVertexArray::getWeight, weight index greater than the number of weight per vertex");
        valid = false;
    }
    // Reading a write-only array is reported and checked, yet the stored value is still returned.
    if (_usageFlags & KA_GFX_USAGE_WRITE_ONLY) {
        kaReportNotice("It is illegal to call getWeight on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
        KA_CHECK_IN(kSource, !(_usageFlags & KA_GFX_USAGE_WRITE_ONLY));
    }
    // Invalid indices or a missing array give 0.
    return valid && _blendWeights ? _blendWeights[v * count + w] : 0.0f;
}

void kaVertexArray1_1::validateBlendWeights()
{
    const unsigned int count = _vertexFormat.getBlendWeightCount();
    if (count == 0 || !_blendWeights) return;
    for (unsigned int v = 0; v < _numVerts; ++v) {
        float* weights = _blendWeights + v * count;
        float sum = 0.0f;
        for (unsigned int w = 0; w + 1 < count; ++w) sum += weights[w];
        // Sums just above 1, below 1.0001, pass unreported.
        if (sum >= 1.0001f) kaReportError("Sum of blend weights is greater than 1.0f.");
        const float last = 1.0f - sum;
        weights[count - 1] = last < 0.0f ? 0.0f : last;
    }
}

void kaVertexArray1_1::setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index)
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::setBlendMatrixIndex, vertex index greater than the number of vertices in the "
                      "array");
        valid = false;
    }
    const unsigned int count = _vertexFormat.getBlendIndexCount();
    if (i >= count) {
        kaReportError("in kaVertexArray::setBlendMatrixIndex, index greater than the number of matrix indices per "
                      "vertex");
        valid = false;
    }
    // Same layout as the weights: element v × count + i.
    if (valid && _blendIndices) _blendIndices[v * count + i] = index;
}

unsigned char kaVertexArray1_1::getBlendMatrixIndex(unsigned int i, unsigned int v) const
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::getBlendMatrixIndex, vertex index greater than the number of vertices in the "
                      "array");
        valid = false;
    }
    const unsigned int count = _vertexFormat.getBlendIndexCount();
    if (i >= count) {
        kaReportError("in kaVertexArray::getBlendMatrixIndex, index greater than the number of matrix indices per "
                      "vertex");
        valid = false;
    }
    if (_usageFlags & KA_GFX_USAGE_WRITE_ONLY) {
        kaReportNotice("It is illegal to call getBlendMatrixIndex on vertex arrays configured with "
                       "KA_GFX_USAGE_WRITE_ONLY.");
        KA_CHECK_IN(kSource, !(_usageFlags & KA_GFX_USAGE_WRITE_ONLY));
    }
    // Invalid indices or a missing array give 0.
    return valid && _blendIndices ? _blendIndices[v * count + i] : 0;
}

// ---------------------------------------------------------------------------
// Point-sprite sizes (kept as half sizes) and angles

void kaVertexArray1_1::setPointSpriteSize(unsigned int v, float size)
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::setPointSpriteSize, vertex index greater than the number of vertices in the "
                      "array.");
        valid = false;
    }
    // Only arrays with one sprite coordinate per vertex take scalar sizes; two-coordinate arrays
    // use the kaVec2f overloads.
    if (_vertexFormat.getPointSpriteCoordCount() != 1) {
        kaReportError("in kaVertexArray::setPointSpriteSize, vertex array does not have sprite size data.");
        valid = false;
    }
    float* sizes = static_cast<float*>(slot(SLOT_POINT_SPRITE));
    if (!sizes) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_DATA(this) != NULL");
        valid = false;
    }
    // Sizes are stored halved: a size of 8 is kept as 4, and getPointSpriteSize doubles it back.
    if (valid) sizes[v] = size * 0.5f;
}

float kaVertexArray1_1::getPointSpriteSize(unsigned int v) const
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::getPointSpriteSize, vertex index greater than the number of vertices in the "
                      "array.");
        valid = false;
    }
    if (_vertexFormat.getPointSpriteCoordCount() != 1) {
        kaReportError("in kaVertexArray::getPointSpriteSize, vertex array does not have sprite size data.");
        valid = false;
    }
    const float* sizes = static_cast<const float*>(slot(SLOT_POINT_SPRITE));
    if (!sizes) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_DATA(this) != NULL");
        valid = false;
    }
    // Any failed check gives 0 without reading the block.
    return valid ? sizes[v] * 2.0f : 0.0f;
}

void kaVertexArray1_1::setPointSpriteSize(unsigned int v, kaVec2f size)
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::setPointSpriteSize, vertex index greater than the number of vertices in the "
                      "array.");
        valid = false;
    }
    if (_vertexFormat.getPointSpriteCoordCount() != 2) {
        kaReportError("in kaVertexArray::setPointSpriteSize, vertex array does not have sprite size data.");
        valid = false;
    }
    kaVec2f* sizes = static_cast<kaVec2f*>(slot(SLOT_POINT_SPRITE));
    if (!sizes) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_DATA(this) != NULL");
        valid = false;
    }
    // Each axis is halved, as in the scalar form.
    if (valid) sizes[v] = kaVec2f(size.x * 0.5f, size.y * 0.5f);
}

void kaVertexArray1_1::getPointSpriteSize(unsigned int v, kaVec2f& size) const
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::getPointSpriteSize, vertex index greater than the number of vertices in the "
                      "array.");
        valid = false;
    }
    if (_vertexFormat.getPointSpriteCoordCount() != 2) {
        kaReportError("in kaVertexArray::getPointSpriteSize, vertex array does not have sprite size data.");
        valid = false;
    }
    const kaVec2f* sizes = static_cast<const kaVec2f*>(slot(SLOT_POINT_SPRITE));
    if (!sizes) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_DATA(this) != NULL");
        valid = false;
    }
    // On a failed check, size keeps the value the caller passed.
    if (valid) size = kaVec2f(sizes[v].x * 2.0f, sizes[v].y * 2.0f);
}

void kaVertexArray1_1::setPointSpriteRadian(unsigned int v, float angle)
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::setPointSpriteRadians, vertex index greater than the number of vertices in "
                      "the array.");
        valid = false;
    }
    if (!_vertexFormat.hasSpriteRadians()) {
        kaReportError("in kaVertexArray::setPointSpriteRadians, vertex array does not have sprite angle data.");
        valid = false;
    }
    float* angles = static_cast<float*>(slot(SLOT_POINT_SPRITE_RADIAN));
    if (!angles) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_RADIAN_DATA(this) != NULL");
        valid = false;
    }
    if (valid) angles[v] = angle;
}

float kaVertexArray1_1::getPointSpriteRadian(unsigned int v) const
{
    bool valid = true;
    if (v >= _numVerts) {
        kaReportError("in kaVertexArray::getPointSpriteRadians, vertex index greater than the number of vertices in "
                      "the array.");
        valid = false;
    }
    if (!_vertexFormat.hasSpriteRadians()) {
        kaReportError("in kaVertexArray::getPointSpriteRadians, vertex array does not have sprite angle data.");
        valid = false;
    }
    const float* angles = static_cast<const float*>(slot(SLOT_POINT_SPRITE_RADIAN));
    if (!angles) {
        kaReportInternalError(kSource, __LINE__, "VTX_GET_POINTSPRITE_RADIAN_DATA(this) != NULL");
        valid = false;
    }
    // Any failed check gives 0 without reading the block.
    return valid ? angles[v] : 0.0f;
}

// ---------------------------------------------------------------------------
// Binormals (slot 17) and tangents (slot 18)

void kaVertexArray1_1::setBinormal(unsigned int idx, const kaVec3f& binormal)
{
    // The check only reports; the store below tests the index again.
    KA_CHECK_IN(kSource, idx < _numVerts);
    if (!_vertexFormat.hasBinormals()) {
        kaReportError("It is illegal to call setBinormal on vertex arrays that are not configured with binormals");
        return;
    }
    kaVec3f* binormals = static_cast<kaVec3f*>(slot(SLOT_BINORMAL));
    // A missing block or an out-of-range index writes nothing.
    if (idx < _numVerts && binormals) binormals[idx] = binormal;
}

const kaVec3f* kaVertexArray1_1::getBinormal(unsigned int idx) const
{
    KA_CHECK_IN(kSource, idx < _numVerts);
    // A write-only array is reported but still read.
    if (_usageFlags & KA_GFX_USAGE_WRITE_ONLY) {
        kaReportError("It is illegal to call getBinormal on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
    }
    if (!_vertexFormat.hasBinormals()) {
        kaReportError("It is illegal to call getBinormal on vertex arrays that are not configured with binormals");
        return nullptr;
    }
    const kaVec3f* binormals = static_cast<const kaVec3f*>(slot(SLOT_BINORMAL));
    // Points into the slot block, so the pointer lasts only as long as that block; null on any
    // failed check.
    return idx < _numVerts && binormals ? binormals + idx : nullptr;
}

void kaVertexArray1_1::getBinormal(unsigned int idx, kaVec3f& binormal) const
{
    const kaVec3f* stored = getBinormal(idx);
    // On null the caller's vector keeps its value.
    if (stored) binormal = *stored;
}

void kaVertexArray1_1::setTangent(unsigned int idx, const kaVec3f& tangent)
{
    KA_CHECK_IN(kSource, idx < _numVerts);
    if (!_vertexFormat.hasTangents()) {
        kaReportError("It is illegal to call setTangent on vertex arrays that are not configured with tangents");
        return;
    }
    kaVec3f* tangents = static_cast<kaVec3f*>(slot(SLOT_TANGENT));
    if (idx < _numVerts && tangents) tangents[idx] = tangent;
}

const kaVec3f* kaVertexArray1_1::getTangent(unsigned int idx) const
{
    KA_CHECK_IN(kSource, idx < _numVerts);
    if (_usageFlags & KA_GFX_USAGE_WRITE_ONLY) {
        kaReportError("It is illegal to call getTangent on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.");
        KA_CHECK_IN(kSource, !(_usageFlags & KA_GFX_USAGE_WRITE_ONLY));
    }
    if (!_vertexFormat.hasTangents()) {
        kaReportError("It is illegal to call getTangent on vertex arrays that are not configured with tangents");
        return nullptr;
    }
    const kaVec3f* tangents = static_cast<const kaVec3f*>(slot(SLOT_TANGENT));
    return idx < _numVerts && tangents ? tangents + idx : nullptr;
}

void kaVertexArray1_1::getTangent(unsigned int idx, kaVec3f& tangent) const
{
    const kaVec3f* stored = getTangent(idx);
    // On null the caller's vector keeps its value.
    if (stored) tangent = *stored;
}

// ---------------------------------------------------------------------------
// Reconfiguration

unsigned int kaVertexArray1_1::reconfigure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                                           kaVisualContext* context)
{
    kaMetaObject* meta = getMeta();
    kaVertexArray1_1* temporary = static_cast<kaVertexArray1_1*>(
        kaRecordInstantiation(kaCreateInstanceOf(meta, getMemoryPool()), meta, getMemoryPool(), 16, "Gfx",
                              "reconfigure", __FILE__, __LINE__, 0));
    if (!temporary) return 0;
    temporary->_memPool = _memPool;
    const unsigned int result = temporary->configure(format, numVerts, usageFlags, context);

    // Shrinking drops the tail: 100 vertices reconfigured to 60 keep vertices 0 to 59.
    const unsigned int kept = std::min(_numVerts, numVerts);
    const kaVertexFormat common = format & _vertexFormat;
    for (unsigned int i = 0; i < kept; ++i) copyVertex(temporary, i, this, i, common);
    // Last weights are recomputed so each copied vertex's weights sum to 1.
    temporary->validateBlendWeights();

    kaMetaObject* abstractType = kaVertexArray1_1::getClassMeta();
    // Both arrays are put in the abstract form of this class before storage moves between them.
    temporary->makeAbstract(abstractType);
    makeAbstract(abstractType);
    // Must run while _vertexFormat still names the old components.
    freeAbstractVertexArrayMemory();
    // The old table goes whole: also blocks its format has no component for (an array read from a
    // damaged file may hold some).
    const size_t slots = _vdata ? kaMemory::getBlockSize(_vdata) / sizeof(void*) : 0;
    for (size_t i = 0; i < slots; ++i) freeSlot(static_cast<unsigned int>(i));
    freeBlock(_vdata);

    // Take over the temporary's abstract storage.
    _numVerts = numVerts;
    _vdata = temporary->_vdata;
    _blendWeights = temporary->_blendWeights;
    _blendIndices = temporary->_blendIndices;
    _blendIndex = temporary->_blendIndex;
    _vertexFormat = temporary->_vertexFormat;
    _memPool = temporary->_memPool;
    // The temporary is emptied, so releasing it frees none of the storage now held here.
    temporary->_numVerts = 0;
    temporary->_vdata = nullptr;
    temporary->_blendWeights = nullptr;
    temporary->_blendIndices = nullptr;
    temporary->_blendIndex = 0;
    temporary->_vertexFormat.clear();

    // The storage taken over is turned back to the current form and cached before the temporary is
    // released.
    makeConcrete(abstractType);
    cache();
    temporary->release();
    return result;
}

// ---------------------------------------------------------------------------
// Element addresses of the abstract layout

namespace {

// Gives a slot's raw block, or null when the array or its table is missing; index is not checked
// against the table's size.
unsigned char* slotBlock(const kaVertexArray1_1* va, unsigned int index)
{
    void* const* table = va ? va->getRawVertexData() : nullptr;
    return table ? static_cast<unsigned char*>(table[index]) : nullptr;
}

// Adds the offset only to a block that exists.
unsigned char* elementAtSafe(const kaVertexArray1_1* va, unsigned int index, size_t offset)
{
    unsigned char* block = slotBlock(va, index);
    return block ? block + offset : nullptr;
}

} // namespace

// The ...AtSafe functions give null when the array, table or block is missing, while the plain
// ones assume the block exists. Positions take 12 bytes a vertex, so vertex 10 starts at byte 120.
unsigned char* vtxPositionAtSafe(const kaVertexArray1_1* va, unsigned int v)
{
    return elementAtSafe(va, kaVertexArray1_1::SLOT_POSITION, v * 12u);
}

unsigned char* vtxPositionAt(const kaVertexArray1_1* va, unsigned int v)
{
    return slotBlock(va, kaVertexArray1_1::SLOT_POSITION) + v * 12u;
}

unsigned char* vtxNormalAtSafe(const kaVertexArray1_1* va, unsigned int v)
{
    return elementAtSafe(va, kaVertexArray1_1::SLOT_NORMAL, v * 12u);
}

unsigned char* vtxNormalAt(const kaVertexArray1_1* va, unsigned int v)
{
    return slotBlock(va, kaVertexArray1_1::SLOT_NORMAL) + v * 12u;
}

unsigned char* vtxColorAtSafe(const kaVertexArray1_1* va, unsigned int v)
{
    // Colours take 4 bytes a vertex, so vertex 10 starts at byte 40.
    return elementAtSafe(va, kaVertexArray1_1::SLOT_COLOR, v * 4u);
}

unsigned char* vtxColorAt(const kaVertexArray1_1* va, unsigned int v)
{
    return slotBlock(va, kaVertexArray1_1::SLOT_COLOR) + v * 4u;
}

unsigned char* vtxTextureCoordAtSafe(const kaVertexArray1_1* va, unsigned int s, unsigned int v)
{
    // Sets past the abstract layout's limit give null.
    if (s >= kaVertexArray1_1::ABSTRACT_TEXTURE_COORD_SETS) return nullptr;
    return elementAtSafe(va, kaVertexArray1_1::SLOT_TEXTURE_COORD_0 + s, v * 8u);
}

unsigned char* vtxTextureCoordAt(const kaVertexArray1_1* va, unsigned int s, unsigned int v)
{
    // s must be below ABSTRACT_TEXTURE_COORD_SETS; coordinates take 8 bytes a vertex.
    return slotBlock(va, kaVertexArray1_1::SLOT_TEXTURE_COORD_0 + s) + v * 8u;
}

unsigned char* vtxPointSpriteAt(const kaVertexArray1_1* va, unsigned int k)
{
    // k counts floats, not vertices: with two sprite coordinates per vertex, vertex v starts at k
    // = 2v.
    return slotBlock(va, kaVertexArray1_1::SLOT_POINT_SPRITE) + k * 4u;
}

unsigned char* vtxBinormalAtSafe(const kaVertexArray1_1* va, unsigned int v)
{
    return elementAtSafe(va, kaVertexArray1_1::SLOT_BINORMAL, v * 12u);
}

unsigned char* vtxBinormalAt(const kaVertexArray1_1* va, unsigned int v)
{
    return slotBlock(va, kaVertexArray1_1::SLOT_BINORMAL) + v * 12u;
}

unsigned char* vtxTangentAtSafe(const kaVertexArray1_1* va, unsigned int v)
{
    return elementAtSafe(va, kaVertexArray1_1::SLOT_TANGENT, v * 12u);
}

unsigned char* vtxTangentAt(const kaVertexArray1_1* va, unsigned int v)
{
    return slotBlock(va, kaVertexArray1_1::SLOT_TANGENT) + v * 12u;
}

unsigned char* vtxPointSpriteRadianAt(const kaVertexArray1_1* va, unsigned int v)
{
    // One 4-byte angle per vertex.
    return slotBlock(va, kaVertexArray1_1::SLOT_POINT_SPRITE_RADIAN) + v * 4u;
}

} // namespace Gfx
} // namespace Vesk
