/*
 * Stores a Direct3D vertex array as one interleaved block of fixed-stride vertices in the raw-data
 * slot of the vertex table, and mirrors it into one to three Direct3D vertex buffers. configure,
 * or makeConcrete for an array held as separate component arrays, first settles the shader
 * blending and bump-map modes, then derives each component's byte offset, the stride and the
 * flexible-vertex-format flags that the accessors, edit windows and buffer updates rely on.
 * Setters and commits write the block and mark it dirty; updateVertexBuffer_Dx copies the whole
 * block into the locked current buffer and marks it clean. Under software blending the undeformed
 * vectors live in 16-byte kept copies, and blendVertices writes the deformed ones into the block.
 * Windows opened by getEditableComponent are counted in _editCount and must be closed by
 * commitComponentEdits before other accessors are used; makeAbstract turns the block back into
 * separate arrays.
 */
#include "win32DX/vertex.h"

#include "win32DX/kaDxBuffers.h"
#include "win32DX/kaDxVisualContext.h"

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>
#include <corvale/kaMathMetaFields.h>
#include <corvale/kaVectorBlending.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

// Class-wide switches: _initVertexBufferOnLoad lets postFileRead and makeConcrete create buffers,
// the two disable flags stop chooseModes and cache from keeping the shader modes, the dynamic
// default feeds the usage choice in restoreVertexBuffer_Dx, and weighted normals blending selects
// the full weighted blend for directions in blendVertices.
bool kaDxVertexArray1_1::_initVertexBufferOnLoad = true;
bool kaDxVertexArray1_1::_disableVertexShaderBlending = false;
bool kaDxVertexArray1_1::_disableVertexShaderBumpmap = false;
bool kaDxVertexArray1_1::_useDynamicVertexBuffersByDefault = true;
bool kaDxVertexArray1_1::_weightedNormalsBlending = false;

namespace {

// Direct3D flexible-vertex-format bits of the interleaved layout.
enum : unsigned int {
    FVF_XYZ = 0x002,
    FVF_XYZB1 = 0x006,
    FVF_XYZB2 = 0x008,
    FVF_XYZB3 = 0x00A,
    FVF_XYZB4 = 0x00C,
    FVF_NORMAL = 0x010,
    FVF_PSIZE = 0x020,
    FVF_DIFFUSE = 0x040,
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_LASTBETA_UBYTE4 = 0x1000
};

// Swaps red and blue in place in count packed 32-bit colors spaced stride bytes apart. The edit
// windows use it to show colors in the order the packed setColor and getColor take, and to put
// them back in stored order on commit. A null start does nothing, which covers a window whose
// color offset was not found.
void swapRedBlueInWindow(unsigned char* first, unsigned int count, unsigned int stride)
{
    if (!first) return;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned int* color = reinterpret_cast<unsigned int*>(first + static_cast<size_t>(i) * stride);
        *color = kaDxSwapRedBlue(*color);
    }
}

// 16 bytes a vector with 16-byte alignment, taken from the given pool; 1000 vertices ask for 16000
// bytes.
kaVec4f* allocateVec4Array(unsigned int count, kaMemoryPool* pool, const char* description)
{
    return static_cast<kaVec4f*>(kaMemory::kaMallocAlignedFromPoolTracked(
        static_cast<size_t>(count) * 16u, 16, pool, 16, "Gfx", description, __FILE__, __LINE__, 0));
}

// The reference is nulled, so freeing twice, or freeing an absent array, does nothing more.
void freeVec4Array(kaVec4f*& array)
{
    if (array) kaFreeTrackedInline(array, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    array = nullptr;
}

// Every accessor site reports on its own.
#define KA_DX_VERTEX_INDEX_CHECK(v) \
    do { \
        if ((v) >= _numVerts) { \
            kaReportError("Vertex index greater than total vertex count"); \
            return; \
        } \
    } while (0)
// Unlike the plain check, this variant hands the caller a value to return, for accessors that are
// not void.
#define KA_DX_VERTEX_INDEX_CHECK_RETURN(v, result) \
    do { \
        if ((v) >= _numVerts) { \
            kaReportError("Vertex index greater than total vertex count"); \
            return result; \
        } \
    } while (0)
// Only reports: the accessor carries on after the report, so an open edit window does not block
// the access.
#define KA_DX_EDIT_CHECK() \
    do { \
        if (_editCount != 0) \
            kaReportError("commitComponentEdits() must be called before calling any other get/set functions."); \
    } while (0)
// Also only reports; withFailedCheck adds an internal error, which the position and normal getters
// ask for and the binormal and tangent getters do not.
#define KA_DX_WRITE_ONLY_CHECK(getter, withFailedCheck) \
    do { \
        if (_usageFlags & KA_GFX_USAGE_WRITE_ONLY) { \
            kaReportNotice("It is illegal to call %s on vertex arrays configured with KA_GFX_USAGE_WRITE_ONLY.", \
                           getter); \
            if (withFailedCheck) \
                kaReportInternalError(__FILE__, __LINE__, "!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY)"); \
        } \
    } while (0)

} // namespace

// Both shader-mode flags start true because chooseModes can only keep a mode that is already
// requested, never turn one on.
kaDxVertexArray1_1::kaDxVertexArray1_1()
    : _context(nullptr), _fvfFlags(0), _stride(0), _positionOffset(0), _normalOffset(0), _colorOffset(0),
      _blendWeightOffset(0), _blendIndexOffset(0), _texCoordOffset(0), _pointSizeOffset(0), _reserved1(0),
      _initialPositions(nullptr), _initialNormals(nullptr), _internalWeightCount(0), _binormalOffset(0),
      _tangentOffset(0), _vertexShaderBlendingEnabled(true), _vertexShaderBumpmapEnabled(true),
      _initialBinormals(nullptr), _initialTangents(nullptr), _dxVertexBuffer(nullptr), _dxVertexBufferDirtyFlags(0),
      _dxVertexBufferUsageFlags(0), _editCount(0), _dxVertexBufferDouble(nullptr), _dxVertexBufferTriple(nullptr)
{}

// A copy shares no vertex buffer and no context.
kaDxVertexArray1_1::kaDxVertexArray1_1(const kaDxVertexArray1_1& other)
    : kaVertexArray1_1(other), _context(nullptr), _fvfFlags(other._fvfFlags), _stride(other._stride),
      _positionOffset(other._positionOffset), _normalOffset(other._normalOffset), _colorOffset(other._colorOffset),
      _blendWeightOffset(other._blendWeightOffset), _blendIndexOffset(other._blendIndexOffset),
      _texCoordOffset(other._texCoordOffset), _pointSizeOffset(other._pointSizeOffset), _reserved1(other._reserved1),
      _initialPositions(other._initialPositions), _initialNormals(other._initialNormals),
      _internalWeightCount(other._internalWeightCount), _binormalOffset(other._binormalOffset),
      _tangentOffset(other._tangentOffset), _vertexShaderBlendingEnabled(other._vertexShaderBlendingEnabled),
      _vertexShaderBumpmapEnabled(other._vertexShaderBumpmapEnabled), _initialBinormals(other._initialBinormals),
      _initialTangents(other._initialTangents), _dxVertexBuffer(nullptr),
      _dxVertexBufferDirtyFlags(other._dxVertexBufferDirtyFlags), _dxVertexBufferUsageFlags(0),
      _editCount(other._editCount), _dxVertexBufferDouble(nullptr), _dxVertexBufferTriple(nullptr)
{}

// Declares the reflected fields: which persist in files, their defaults, and how deep and shallow
// copies, resets and destruction treat them.
KA_GFX_REFLECT_CLASS(kaDxVertexArray1_1, KA_ABSTRACT)
{
    KA_FIELD(fvfFlags);
    KA_FIELD(stride);
    KA_FIELD(positionOffset);
    KA_FIELD(normalOffset);
    KA_FIELD(colorOffset);
    KA_FIELD(blendWeightOffset);
    KA_FIELD(blendIndexOffset);
    KA_FIELD(texCoordOffset);
    KA_FIELD(pointSizeOffset);
    KA_FIELD(reserved1);
    // The kept copies of positions and normals are declared as vec4 memory, destroyed with the
    // object and released on copy and on reset.
    for (kaMemoryRefMetaField* initial : {KA_FIELD(initialPositions), KA_FIELD(initialNormals)}) {
        initial->setMemType(kaVec4fMetaField::getMetaField())
            ->setDestruct(true)
            ->setReleaseOnCopy(true)
            ->setReleaseOnReset(true);
    }
    KA_FIELD(internalWeightCount);
    KA_FIELD(binormalOffset);
    KA_FIELD(tangentOffset);
    // Not persisted: a loaded array starts with both modes requested, and the chooseModes call in
    // makeConcrete decides what it keeps.
    KA_FIELD(vertexShaderBlendingEnabled)->setDefault(true)->setPersistent(false);
    KA_FIELD(vertexShaderBumpmapEnabled)->setDefault(true)->setPersistent(false);
    for (kaMemoryRefMetaField* initial : {KA_FIELD(initialBinormals), KA_FIELD(initialTangents)}) {
        initial->setMemType(kaVec4fMetaField::getMetaField())
            ->setDestruct(true)
            ->setReleaseOnCopy(true)
            ->setReleaseOnReset(true);
    }
    // The main buffer pointer is neither written to files nor copied; takeContextOfCopy gives a
    // copy buffers of its own.
    KA_FIELD(dxVertexBuffer)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    // Dirty state, buffer usage and the open-edit count describe the live buffer and the current
    // session, so none of them is written to files.
    KA_FIELD(dxVertexBufferDirtyFlags)->setPersistent(false);
    KA_FIELD(dxVertexBufferUsageFlags)->setPersistent(false);
    KA_FIELD(editCount)->setPersistent(false);
    // The second and third buffers of double and triple buffering get the same treatment as the
    // main buffer.
    for (kaMetaField* buffer : {static_cast<kaMetaField*>(KA_FIELD(dxVertexBufferDouble)),
                                static_cast<kaMetaField*>(KA_FIELD(dxVertexBufferTriple))}) {
        buffer->setPersistent(false)
            ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
            ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    }
    KA_GFX_PLATFORM_PROXY();
    KA_WRITE_PROXY(kaVertexArray1_1);
}

// ---------------------------------------------------------------------------
// Layout

unsigned int kaDxVertexArray1_1::getFieldSize(KA_GFX_VERTEX_COMPONENT component) const
{
    // Byte sizes in the interleaved vertex: three floats for positions and direction vectors, 4
    // for a packed color, one weight or one sprite angle, two floats for a texture coordinate set,
    // one byte for one blend index, and 4 bytes for each point-sprite coordinate. An unknown
    // component reports and returns the largest unsigned value.
    switch (component) {
    case KA_GFX_POSITION:
    case KA_GFX_NORMAL:
    case KA_GFX_BINORMAL:
    case KA_GFX_TANGENT:
        return 12;
    case KA_GFX_COLOR:
    case KA_GFX_BLEND_WEIGHT:
    case KA_GFX_POINT_SPRITE_RADIAN:
        return 4;
    case KA_GFX_TEXTURE_COORD:
        return 8;
    case KA_GFX_BLEND_INDEX:
        return 1;
    case KA_GFX_POINT_SPRITE_SIZE:
        return 4u * _vertexFormat.getPointSpriteCoordCount();
    default:
        kaReportError("Unknown vertex field type.");
        return static_cast<unsigned int>(-1);
    }
}

// Settles both modes for a format. Shader blending stays on only when not disabled class-wide,
// still requested, with one to four weights and at least one index; it then reserves four weight
// slots whatever the count, so 2 weights still get 4 and initUnusedBlendWeights zeroes the other
// two. Otherwise the weight count is taken as is and the mode goes off. Bump-map mode needs
// tangents or binormals and at most 6 texture sets, since its two 3-float sets must keep the total
// at 8, as getDXVertexFlags checks.
void kaDxVertexArray1_1::chooseModes(const kaVertexFormat& format)
{
    const unsigned int weights = format.getBlendWeightCount();
    if (!_disableVertexShaderBlending && _vertexShaderBlendingEnabled && weights >= 1 && weights <= 4 &&
        format.getBlendIndexCount() >= 1) {
        _internalWeightCount = 4;
    } else {
        _internalWeightCount = static_cast<unsigned char>(weights);
        _vertexShaderBlendingEnabled = false;
    }
    _vertexShaderBumpmapEnabled = !_disableVertexShaderBumpmap && _vertexShaderBumpmapEnabled &&
        (format.hasTangents() || format.hasBinormals()) && format.getTextureCoordCount() <= 6;
}

// Places the present components one after another in the order Direct3D's flexible vertex format
// expects, with binormals and tangents after the texture coordinates as extra sets, and keeps the
// running total as the stride. Absent components get INVALID_OFFSET. Positions, normals, a color
// and two texture sets give offsets 0, 12, 24 and 28 and a stride of 44. Offsets and stride are
// single bytes, so the layout has to stay within 255 bytes.
void kaDxVertexArray1_1::calculateOffsets(const kaVertexFormat& format)
{
    unsigned int offset = 0;
    auto place = [&offset](unsigned char& field, bool present, unsigned int bytes) {
        field = static_cast<unsigned char>(present ? offset : INVALID_OFFSET);
        if (present) offset += bytes;
    };
    // Weights and indices enter the vertex only under shader blending; under software blending
    // they stay in _blendWeights and _blendIndices.
    const bool weightsInVertex = _vertexShaderBlendingEnabled && _internalWeightCount > 0;
    place(_positionOffset, format.hasPositions(), getFieldSize(KA_GFX_POSITION));
    place(_blendWeightOffset, weightsInVertex, getFieldSize(KA_GFX_BLEND_WEIGHT) * _internalWeightCount);
    place(_blendIndexOffset, weightsInVertex, VERTEX_BLEND_INDICES);
    place(_normalOffset, format.hasNormals(), getFieldSize(KA_GFX_NORMAL));
    place(_colorOffset, format.hasVertexColors(), getFieldSize(KA_GFX_COLOR));
    place(_texCoordOffset, format.getTextureCoordCount() > 0,
          getFieldSize(KA_GFX_TEXTURE_COORD) * format.getTextureCoordCount());
    place(_binormalOffset, format.hasBinormals() && _vertexShaderBumpmapEnabled, getFieldSize(KA_GFX_BINORMAL));
    place(_tangentOffset, format.hasTangents() && _vertexShaderBumpmapEnabled, getFieldSize(KA_GFX_TANGENT));
    // Point sizes get no place in the vertex, whatever the format.
    _pointSizeOffset = INVALID_OFFSET;
    _stride = static_cast<unsigned char>(offset);
}

// Builds the Direct3D flexible-vertex-format bits that match the layout calculateOffsets produced;
// the format is taken by value and only read.
unsigned int kaDxVertexArray1_1::getDXVertexFlags(kaVertexFormat format)
{
    unsigned int flags = 0;
    // With shader blending the position flag carries a blend count from the reserved weight count,
    // which chooseModes sets to 4 whenever it keeps this mode, together with the flag that makes
    // the last blend entry hold byte indices; otherwise plain positions.
    if (_vertexShaderBlendingEnabled && _internalWeightCount > 0) {
        if (format.getBlendWeightCount() != format.getBlendIndexCount()) {
            kaReportError("Blend index count and blend weight count must be the same.");
        }
        switch (_internalWeightCount) {
        case 1:
            flags |= FVF_XYZB1;
            break;
        case 2:
            flags |= FVF_XYZB2;
            break;
        case 3:
            flags |= FVF_XYZB3;
            break;
        case 4:
            flags |= FVF_XYZB4;
            break;
        default:
            kaReportInternalError(__FILE__, __LINE__, "0");
            break;
        }
        flags |= FVF_LASTBETA_UBYTE4;
    } else if (format.hasPositions()) {
        flags |= FVF_XYZ;
    }
    if (format.hasNormals()) flags |= FVF_NORMAL;
    if (format.hasVertexColors()) flags |= FVF_DIFFUSE;

    // Texture sets are the format's 2D sets plus, in bump-map mode, one 3-float set each for
    // binormals and tangents. The set count goes in at FVF_TEXCOUNT_SHIFT, and each 3-float set k
    // gets size code 1 at bit 2k+16. Two texture sets with binormals and tangents give a count of
    // 4, that is 0x400, and sets 2 and 3 set bits 20 and 22.
    const unsigned int num1DCoords = 0;
    const unsigned int num2DCoords = format.getTextureCoordCount();
    unsigned int num3DCoords = 0;
    if (_vertexShaderBumpmapEnabled) {
        num3DCoords = (format.hasBinormals() ? 1u : 0u) + (format.hasTangents() ? 1u : 0u);
    }
    KA_CHECK(num1DCoords + num2DCoords + num3DCoords <= 8);
    flags |= (num1DCoords + num2DCoords + num3DCoords) << FVF_TEXCOUNT_SHIFT;
    for (unsigned int k = num2DCoords; k < num2DCoords + num3DCoords; ++k) flags |= 1u << (2u * k + 16u);
    return flags;
}

// ---------------------------------------------------------------------------
// Configuration

unsigned int kaDxVertexArray1_1::configure(const kaVertexFormat& format, unsigned int numVerts, unsigned int usageFlags,
                                           kaVisualContext* context)
{
    // The pool is ensured first; the kept copies below are taken from it.
    kaMemoryPool* pool = ensureMemoryPool();
    // An array that already has vertices is not configured again: the call reports and returns 0
    // bytes.
    if (_numVerts > 0) {
        kaReportNotice("Attempted to call configure() twice.");
        return 0;
    }
    // An array configured with no vertices may still hold its empty layout.
    freeVertexArrayMemory_Dx();

    // Order matters: the modes decide which components get offsets, the format must be stored
    // before the offsets because getFieldSize reads its point-sprite count, and the flags read
    // both.
    chooseModes(format);
    _numVerts = numVerts;
    _vertexFormat = format;
    _usageFlags = usageFlags;
    calculateOffsets(format);
    _fvfFlags = getDXVertexFlags(format);

    // The returned total counts the table, the vertex block, the point-sprite memory and, outside
    // bump-map mode, the abstract binormal and tangent arrays; the kept copies and blend arrays
    // are not counted. A stride of 32 with 100 vertices adds 3200 bytes for the block.
    unsigned int total = INTERLEAVED_SLOT_COUNT * sizeof(void*);
    _vdata = static_cast<void**>(allocateBlock(INTERLEAVED_SLOT_COUNT * sizeof(void*), "vertex table"));
    // Without a table the vertex count goes back to 0, so a later configure is not refused as a
    // second one.
    if (!_vdata) {
        _numVerts = 0;
        return 0;
    }
    // A zeroed table keeps unfilled slots null for the slot-by-slot free in
    // freeVertexArrayMemory_Dx.
    std::memset(_vdata, 0, INTERLEAVED_SLOT_COUNT * sizeof(void*));
    const size_t blockBytes = static_cast<size_t>(_stride) * numVerts;
    _vdata[SLOT_RAW_VERTEX_DATA] = allocateBlock(blockBytes, "vertices");
    // The block is zeroed so absent data and unused weight slots start at zero; a failed
    // allocation leaves the slot null.
    if (_vdata[SLOT_RAW_VERTEX_DATA]) std::memset(_vdata[SLOT_RAW_VERTEX_DATA], 0, blockBytes);
    total += static_cast<unsigned int>(blockBytes);
    total += allocatePointSpriteMemory();
    // Outside bump-map mode binormals and tangents are kept in abstract arrays of 12 bytes a
    // vertex rather than in the vertex.
    if (!_vertexShaderBumpmapEnabled) total += allocateAbstractBiNormalsAndTangentsMemory();

    // A mismatch is only reported; configuration goes on.
    if (format.getBlendWeightCount() != format.getBlendIndexCount()) {
        kaReportError("The number of blend weights and blend matrix indices must be the same.");
    }
    // Software blending keeps the undeformed positions and direction vectors as vec4 with w set to
    // 1; blendVertices reads them and writes the deformed vectors into the block. Weights take 4
    // bytes for each reserved weight of each vertex.
    if (softwareBlending()) {
        if (format.hasPositions()) _initialPositions = allocateVec4Array(numVerts, pool, "initial positions");
        if (format.hasNormals()) _initialNormals = allocateVec4Array(numVerts, pool, "initial normals");
        if (format.hasBinormals()) _initialBinormals = allocateVec4Array(numVerts, pool, "initial binormals");
        if (format.hasTangents()) _initialTangents = allocateVec4Array(numVerts, pool, "initial tangents");
        freeBlock(_blendWeights);
        freeBlock(_blendIndices);
        _blendWeights =
            static_cast<float*>(allocateAlignedBlock(4u * _internalWeightCount * numVerts, "blend weights"));
        // A row of indices per vertex: the accessors and edit windows step by the index count, the blend
        // by the weight count. Should the two differ, the block holds rows of the larger.
        const size_t indexRow = std::max<size_t>(_internalWeightCount, format.getBlendIndexCount());
        _blendIndices = static_cast<unsigned char*>(allocateAlignedBlock(indexRow * numVerts, "blend indices"));
    }
    // The marker is set here and by makeConcrete, and cleared to 0 by freeVertexArrayMemory_Dx and
    // makeAbstract.
    _reserved1 = INTERLEAVED_MARKER;
    // True only when chooseModes widened the weight slots to 4; with 3 weights, slot 3 of every
    // vertex is cleared.
    if (_internalWeightCount > format.getBlendWeightCount()) {
        initUnusedBlendWeights(format.getBlendWeightCount(), _internalWeightCount - 1);
    }
    // A buffer is made now only when the usage or the global switch asks for one; without one,
    // updates just clear the dirty flags.
    initVertexBuffer(context);
    return total;
}

// Writes a zero weight, and a zero index when the format has indices, into slots firstUnusedWeight
// to lastUnusedWeight of every vertex, then marks the buffer dirty. With 2 weights it clears slots
// 2 and 3. Weights go through memcpy because the block is addressed in bytes with no alignment
// promised. Calls outside shader blending or with slots out of order fail the checks and return
// without writing; a last slot at or past the reserved count returns without a report.
void kaDxVertexArray1_1::initUnusedBlendWeights(int firstUnusedWeight, int lastUnusedWeight)
{
    KA_CHECK(_vertexShaderBlendingEnabled);
    KA_CHECK(firstUnusedWeight >= 0);
    KA_CHECK(lastUnusedWeight >= firstUnusedWeight);
    if (!_vertexShaderBlendingEnabled || firstUnusedWeight < 0 || lastUnusedWeight >= _internalWeightCount) return;
    const bool hasIndices = _vertexFormat.getBlendIndexCount() > 0;
    for (unsigned int v = 0; v < _numVerts; ++v) {
        unsigned char* vertex = getVertexData_Dx(v);
        // A vertex that cannot be reached stops the whole pass, and the buffer is then not marked
        // dirty.
        if (!vertex) return;
        for (int w = firstUnusedWeight; w <= lastUnusedWeight; ++w) {
            float zero = 0.0f;
            std::memcpy(vertex + _blendWeightOffset + 4 * w, &zero, sizeof zero);
            if (hasIndices) vertex[_blendIndexOffset + w] = 0;
        }
    }
    markDirty(DIRTY);
}

// Forwards to the base: point-sprite data stays in the abstract arrays in this layout too.
unsigned int kaDxVertexArray1_1::allocatePointSpriteMemory()
{
    return kaVertexArray1_1::allocatePointSpriteMemory();
}

// ---------------------------------------------------------------------------
// The vertex buffer's side (served by the Direct3D visual context)

void kaDxVertexArray1_1::initVertexBuffer(kaVisualContext* context)
{
    // An array already bound to a context keeps its binding; rebinding goes through setContext_Dx.
    if (_context) return;
    // Buffers are made only when forced globally or by the usage flag; otherwise the array has
    // none and updateVertexBuffer_Dx only clears the dirty flags.
    if (!gForceVertexBuffers && !(_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_FORCE_VID_MEM_BUFFER)) return;
    // An empty array gets no buffer, which restoreVertexBuffer_Dx would refuse anyway for its zero
    // size.
    if (_numVerts == 0) return;
    // kaDxBindBuffer is handed how to create the buffers and how to report their absence.
    kaDxBindBuffer(
        _context, context, this, [this] { return restoreVertexBuffer_Dx(); },
        [this] { kaDxReportNoVertexBuffer(_numVerts); });
}

// Creates the main buffer and, for double or triple buffering, the extra ones, all of one size and
// one usage. On any failure it returns false and leaves the members unchanged.
bool kaDxVertexArray1_1::restoreVertexBuffer_Dx()
{
    if (!kaDxContextCanRestore(_context)) return false;
    KA_CHECK(STRIDE(this) > 0);
    KA_CHECK(_dxVertexBuffer == NULL);
    kaDxReportUnsynchronized(_context);
    // With a buffer already present, nothing is created.
    if (_dxVertexBuffer) return true;

    // Buffers are always write-only for the device: reads are served from the block, never from a
    // buffer.
    DWORD usage = D3DUSAGE_WRITEONLY;
    // Dynamic when the array is updated after drawing, by default unless edited once, for frequent
    // updates, and under software blending with weights, whose deformed vertices are rewritten for
    // each new blend sequence.
    if ((_usageFlags & KA_GFX_USAGE_UPDATE_AFTER_DRAW) ||
        (_useDynamicVertexBuffersByDefault && !(_usageFlags & KA_GFX_USAGE_EDIT_ONCE)) ||
        (_usageFlags & KA_GFX_USAGE_FREQUENT_UPDATES) ||
        (!_vertexShaderBlendingEnabled && _vertexFormat.getBlendWeightCount() > 0)) {
        usage |= D3DUSAGE_DYNAMIC;
    }
    if (_usageFlags & KA_GFX_USAGE_POINT_SPRITES) usage |= D3DUSAGE_POINTS;
    const D3DCAPS9* caps = getDeviceCaps(_context);
    // The first matching case asks for software vertex processing: requested by usage or by the
    // device's creation flags, a vertex shader without hardware support, or point sprites on a
    // device whose largest point size is 1 or less.
    if ((_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_SOFTWARE_VERTEX_PROCESSING) ||
        (_context->getDxDeviceFlags() & D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    } else if ((_usageFlags & kaDxVisualContext::KA_GFX_USAGE_DX_VERTEX_SHADER) &&
               _context->getCapability(KA_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT) <= 0) {
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    } else if ((usage & D3DUSAGE_POINTS) && caps && caps->MaxPointSize <= 1.0f) {
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    }
    // Patches are asked for only when the device caps have them; otherwise only a notice is given
    // and the buffer is made without them.
    if (_usageFlags & KA_GFX_USAGE_RT_PATCH) {
        if (caps && (caps->DevCaps & D3DDEVCAPS_RTPATCHES)) {
            usage |= D3DUSAGE_RTPATCHES;
        } else {
            kaReportNotice("Video card does not support RTPatches.  Will use REALLY SLOW software tesselation");
        }
    }
    // For example 100 vertices of stride 44 need 4400 bytes per buffer.
    const UINT size = _numVerts * STRIDE(this);
    if (size == 0) {
        kaReportNotice("Can not create 0 length vertex buffers (getCount() = %d, stride = %d).",
                       static_cast<int>(_numVerts), static_cast<int>(_stride));
        return false;
    }
    // Triple buffering wins over double when both flags are set.
    const int bufferCount = (_usageFlags & KA_GFX_USAGE_TRIPLE_BUFFER_DX) ? 3
        : (_usageFlags & KA_GFX_USAGE_DOUBLE_BUFFER_DX)                   ? 2
                                                                          : 1;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    IDirect3DDevice9* device = getDevice(_context);
    IDirect3DVertexBuffer9* buffers[3] = {nullptr, nullptr, nullptr};
    // Each buffer made adds its size to the statistic; when one fails, those made so far are
    // released and their sizes taken back, so a failed call leaves neither buffers nor counted
    // bytes.
    for (int i = 0; i < bufferCount; ++i) {
        IDirect3DVertexBuffer9* vb = nullptr;
        const HRESULT res = kaDxCreateVertexBuffer(device, size, usage, pool, vb, _context);
        if (kaCheckDXCall(__FILE__, __LINE__, "res", res) != D3D_OK || !vb) {
            KA_CHECK(res != D3D_OK || vb != NULL);
            for (int j = 0; j < i; ++j) {
                buffers[j]->Release();
                kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED,
                                                -static_cast<long long>(size));
            }
            return false;
        }
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED, size);
        buffers[i] = vb;
    }
    // Unused entries of the local array are null, so the extra members are cleared when fewer
    // buffers are made. DIRTY makes the next update fill the new buffer from the block.
    _dxVertexBuffer = buffers[0];
    _dxVertexBufferUsageFlags = usage;
    markDirty(DIRTY);
    _dxVertexBufferDouble = buffers[1];
    _dxVertexBufferTriple = buffers[2];
    return true;
}

// Takes back the statistic for the main buffer, releases it through the context, then the extra
// buffers, one statistic each.
void kaDxVertexArray1_1::releaseVertexBuffer_Dx()
{
    if (!_dxVertexBuffer) return;
    const long long size = static_cast<long long>(_numVerts) * STRIDE(this);
    kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED, -size);
    // When kaDxReleaseBuffer reports false the method stops here, leaving the extra buffers and
    // the usage flags as they are.
    if (!kaDxReleaseBuffer(_context, _dxVertexBuffer, __FILE__, __LINE__)) return;
    for (IDirect3DVertexBuffer9** extra : {&_dxVertexBufferDouble, &_dxVertexBufferTriple}) {
        if (!*extra) continue;
        (*extra)->Release();
        *extra = nullptr;
        kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED, -size);
    }
    _dxVertexBufferUsageFlags = 0;
}

// Rotates the buffers only when double or triple buffering is set and there is something new to
// write, so the update locks a different buffer from the one filled last. A triple set A, B, C
// becomes B, C, A; a double pair swaps. Extra buffers missing because the usage was set after the
// buffers were made are reported, and nothing rotates.
void kaDxVertexArray1_1::shiftBuffers()
{
    if (!(_usageFlags & (KA_GFX_USAGE_DOUBLE_BUFFER_DX | KA_GFX_USAGE_TRIPLE_BUFFER_DX)) || !vertexBufferDirty_Dx()) {
        return;
    }
    if (_usageFlags & KA_GFX_USAGE_TRIPLE_BUFFER_DX) {
        if (!_dxVertexBufferDouble || !_dxVertexBufferTriple) {
            kaReportError("Triple vertex buffering usage set up after vertex array initialized.");
            return;
        }
        IDirect3DVertexBuffer9* oldCurrent = _dxVertexBuffer;
        _dxVertexBuffer = _dxVertexBufferDouble;
        _dxVertexBufferDouble = _dxVertexBufferTriple;
        _dxVertexBufferTriple = oldCurrent;
        return;
    }
    if (!_dxVertexBufferDouble) {
        kaReportError("Double vertex buffering usage set up after vertex array initialized.");
        return;
    }
    IDirect3DVertexBuffer9* oldCurrent = _dxVertexBuffer;
    _dxVertexBuffer = _dxVertexBufferDouble;
    _dxVertexBufferDouble = oldCurrent;
}

// Copies the whole block into the current buffer and marks the array clean; it expects to be
// called only when dirty.
void kaDxVertexArray1_1::updateVertexBuffer_Dx()
{
    if (_dxVertexBufferDirtyFlags == 0) {
        KA_REPORT_AT_SITE_(KA_REPORT_LEVEL_INTERNAL_ERROR,
                           "updateVertexBuffer_Dx should only be called for dirty vertex arrays.");
    }
    // Without a buffer there is nothing to fill, so the dirty state is just cleared.
    if (!_dxVertexBuffer) {
        _dxVertexBufferDirtyFlags = CLEAN;
        return;
    }
    // Rotation comes before the lock so the new data goes into the buffer that has just become
    // current.
    shiftBuffers();
    // A dynamic buffer is locked with discard, since its whole contents are rewritten.
    const DWORD lockFlags = (_dxVertexBufferUsageFlags & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
    const UINT numBytes = _numVerts * STRIDE(this);
    void* destData = nullptr;
    HRESULT result =
        kaCheckDXCall(__FILE__, __LINE__, "getDxVertexBuffer(this)->Lock( 0, numBytes, (void**)&destData, lockFlags)",
                      getDxVertexBuffer(this)->Lock(0, numBytes, &destData, lockFlags));
    // One retry after evicting managed resources; when that also fails, the dirty flags stay set
    // so a later update tries again.
    if (result != D3D_OK) {
        kaReportNotice("Could not lock vertex buffer.  Cleaning up and trying again...");
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(getContext_Dx())->EvictManagedResources()",
                      getDevice(getContext_Dx())->EvictManagedResources());
        destData = nullptr;
        result = kaCheckDXCall(__FILE__, __LINE__,
                               "getDxVertexBuffer(this)->Lock( 0, numBytes, (void**)&destData, lockFlags)",
                               getDxVertexBuffer(this)->Lock(0, numBytes, &destData, lockFlags));
        if (result != D3D_OK) {
            kaReportNotice("Could not lock vertex buffer.");
            return;
        }
    }
    // The dirty flags stay set here too, so a later update tries again.
    if (!destData) {
        // The lock is undone: nothing was written.
        kaReportWarning("getDxVertexBuffer()->Lock() succeeded, but returned NULL data");
        getDxVertexBuffer(this)->Unlock();
        return;
    }
    // Under software blending the block already holds the vertices blendVertices deformed, so the
    // buffer gets those rather than the kept copies. A missing block leaves the buffer as locked,
    // yet the array is still marked clean.
    const unsigned char* block = VERTEX_DATA(this, 0);
    if (block) std::memcpy(destData, block, numBytes);
    kaCheckDXCall(__FILE__, __LINE__, "getDxVertexBuffer(this)->Unlock()", getDxVertexBuffer(this)->Unlock());
    _dxVertexBufferDirtyFlags = CLEAN;
}

// kaDxRebindBuffer is told whether a buffer exists, how to release it from the old context and how
// to make one on the new.
void kaDxVertexArray1_1::setContext_Dx(kaDxVisualContext* context)
{
    kaDxRebindBuffer(
        _context, context, this, _dxVertexBuffer != nullptr, [this] { releaseVertexBuffer_Dx(); },
        [this](kaDxVisualContext* c) { initVertexBuffer(c); });
}

void kaDxVertexArray1_1::reset()
{
    // Rebinds to no context, passing the same release callback.
    setContext_Dx(nullptr);
}

void kaDxVertexArray1_1::setUsageFlags(unsigned int usageFlags)
{
    // Identical flags change nothing, so the buffer is not remade.
    if (usageFlags == _usageFlags) return;
    _usageFlags = usageFlags;
    // Without a buffer the new flags may now force one, so creation is tried on the current
    // context.
    if (!_dxVertexBuffer) {
        initVertexBuffer(_context);
        return;
    }
    KA_CHECK(_context != NULL);
    if (!_context) return;
    // An existing buffer is remade so that its usage bits (dynamic, points, processing, patches)
    // and buffer count follow the new flags; if the remake fails the array goes on without a
    // buffer.
    kaDxRemakeBuffer(
        _context, this, [this] { releaseVertexBuffer_Dx(); }, [this] { return restoreVertexBuffer_Dx(); },
        [this] {
            kaReportNotice("Failed to restore vertex buffer with %d vertices (after call to setUsageFlags()).\nThis "
                           "vertex array will no longer use a vertex buffer.",
                           static_cast<int>(_numVerts));
        });
}

void kaDxVertexArray1_1::postRead()
{
    kaVertexArray1_1::postRead();
    // An array that comes out of the read already interleaved makes the reader refuse the whole
    // file.
    if (interleaved()) kaObjectFileReader::refuseCurrentFile("a vertex array read in the Direct3D layout");
}

void kaDxVertexArray1_1::postFileRead()
{
    kaVertexArray1_1::postFileRead();
    // Runs once the whole file is read; the buffer is made with no context given.
    if (_initVertexBufferOnLoad && !_dxVertexBuffer) initVertexBuffer(nullptr);
}

void kaDxVertexArray1_1::userCopyDeep(const kaObject* source)
{
    kaVertexArray1_1::userCopyDeep(source);
    takeContextOfCopy(source);
}

void kaDxVertexArray1_1::userCopyShallow(const kaObject* source)
{
    kaVertexArray1_1::userCopyShallow(source);
    takeContextOfCopy(source);
}

// A copy shares no buffer with its source: it gets buffers of its own on the source's context.
void kaDxVertexArray1_1::takeContextOfCopy(const kaObject* source)
{
    // A source of another class leaves this array's own context to bind to.
    const kaDxVertexArray1_1* array = kaDxVertexArray1_1::dynamicCast(const_cast<kaObject*>(source));
    kaDxVisualContext* context = array ? array->_context : _context;
    // The context is cleared first because initVertexBuffer returns at once for a bound array; the
    // buffer pointers are cleared, not released.
    _context = nullptr;
    _dxVertexBuffer = nullptr;
    _dxVertexBufferDouble = nullptr;
    _dxVertexBufferTriple = nullptr;
    _dxVertexBufferUsageFlags = 0;
    // With no context on either side the copy stays without buffers until one is bound.
    if (context) initVertexBuffer(context);
}

// Deforms the vertices on the CPU: each kept vector is mixed from its blend matrices by its
// weights and written into the block at its offset, stepping by the stride.
void kaDxVertexArray1_1::blendVertices(unsigned int blendSequence, unsigned int matrixCount,
                                       const kaMatrix44f* matrices, const kaMatrix44f* normalMatrices,
                                       bool blendNormals)
{
    // Too many matrices are only reported; the blend still runs.
    if (matrixCount >= 256) kaReportError("no more than 256 matrices are supported for vertex blending!!");
    if (matrixCount == 0) {
        kaReportError("attempting to blendVertices with no blend matrices. One cause of this is mixed use of the attrs "
                      "kaBlendMatricesAttr and kaVertexBlendMatrixListAttr, which is illegal. In this case convert "
                      "the joint-graph to an kaActor to fix the problem.");
        return;
    }
    // A mismatch is only reported here; the count check below stops the blend when the weights do
    // not match the reserved slots.
    if (_vertexFormat.getBlendWeightCount() != _vertexFormat.getBlendIndexCount()) {
        kaReportError("the number of weights and indices should be the same for vertex blending !");
    }
    if (_numVerts == 0) return;
    // A blend sequence already applied and not dirtied since is skipped, so each sequence is
    // blended once; a new sequence number or any change blends again.
    if (blendSequence == _blendIndex && !vertexBufferDirty_Dx()) return;
    // The statistic counts every vertex even when a later check stops the blend.
    kaDxVisualContext::addStatistic(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT, _numVerts);
    _blendIndex = blendSequence;
    // Marked dirty before the checks, so the buffer is refilled even when the blend below returns
    // early.
    markDirty(DIRTY);
    // Without kept positions there is nothing to deform; that is the case whenever configure or
    // makeConcrete made none.
    if (!_initialPositions) {
        kaReportInternalError(__FILE__, __LINE__, "_initialPositions != NULL");
        return;
    }
    const unsigned int n = _vertexFormat.getBlendWeightCount();
    // Skinning reads n weights and indices of every vertex from the software-blending arrays.
    if (n == 0 || !_blendWeights || !_blendIndices || n != _internalWeightCount) return;
    // Blocks kept from the abstract layout or a file hold rows of the index count: fewer indices than
    // weights are not read past their block.
    if (!kaGfxBlockHolds(_blendWeights, _numVerts, 4ull * n) || !kaGfxBlockHolds(_blendIndices, _numVerts, n)) {
        kaReportError("The blend weights or blend matrix indices do not hold %u per vertex: the vertices are not "
                      "blended",
                      n);
        return;
    }
    unsigned char* first = getVertexData_Dx(0);
    if (!first) return;
    // A single weight takes the one-weight routine.
    if (n == 1) {
        kaVectorBlending::blendVectorsOneWeight(_initialPositions, _numVerts, _blendWeights, _blendIndices, n, matrices,
                                                matrixCount, first + _positionOffset, _stride);
    } else {
        kaVectorBlending::blendVectors(_initialPositions, _numVerts, _blendWeights, _blendIndices, n, matrices,
                                       matrixCount, first + _positionOffset, _stride);
    }
    // Directions are blended only on request, and with their own matrices.
    if (!blendNormals || !normalMatrices) return;
    // Each direction pairs its kept copy with its place in the vertex. Normals count only when the
    // format has them, and binormals and tangents outside bump-map mode have INVALID_OFFSET, so
    // they are skipped.
    const struct {
        const kaVec4f* source;
        unsigned char offset;
    } directions[3] = {{_vertexFormat.hasNormals() ? _initialNormals : nullptr, _normalOffset},
                       {_initialBinormals, _binormalOffset},
                       {_initialTangents, _tangentOffset}};
    for (const auto& direction : directions) {
        if (!direction.source || direction.offset == INVALID_OFFSET) continue;
        // The class-wide switch selects the full weighted blend for directions; by default they
        // take the one-weight routine with the normal matrices.
        if (_weightedNormalsBlending) {
            kaVectorBlending::blendVectors(direction.source, _numVerts, _blendWeights, _blendIndices, n, normalMatrices,
                                           matrixCount, first + direction.offset, _stride);
        } else {
            kaVectorBlending::blendVectorsOneWeight(direction.source, _numVerts, _blendWeights, _blendIndices, n,
                                                    normalMatrices, matrixCount, first + direction.offset, _stride);
        }
    }
}

// Detaches from the context, then turns a shader mode back on where the format and the class-wide
// switches allow it; for an interleaved array the mode switch rebuilds the layout and makes and
// rebinds the buffer itself. When nothing is switched, the buffer is made and rebound here.
void kaDxVertexArray1_1::cache()
{
    reset();
    bool rebuilt = false;
    if (!_vertexShaderBlendingEnabled && !_disableVertexShaderBlending && _vertexFormat.getBlendWeightCount() > 0) {
        setVertexShaderBlendingState_Dx(true);
        rebuilt = true;
    }
    if (!_vertexShaderBumpmapEnabled && !_disableVertexShaderBumpmap &&
        (_vertexFormat.hasTangents() || _vertexFormat.hasBinormals())) {
        setVertexShaderBumpmapState_Dx(true);
        rebuilt = true;
    }
    if (!rebuilt) {
        initVertexBuffer(nullptr);
        rebindIfCurrent();
    }
}

// A context drawing this array binds it again after its layout or buffer changed.
void kaDxVertexArray1_1::rebindIfCurrent()
{
    if (_context && _context->getVertexArray() == this) _context->setVertexArray_Dx(this, 0);
}

void kaDxVertexArray1_1::setVertexShaderBlendingState_Dx(bool enable)
{
    // A request to turn the mode on is settled again by chooseModes during the rebuild, so a
    // format with 5 weights ends with shader blending still off.
    switchMode(&kaDxVertexArray1_1::_vertexShaderBlendingEnabled, enable);
}

void kaDxVertexArray1_1::setVertexShaderBumpmapState_Dx(bool enable)
{
    switchMode(&kaDxVertexArray1_1::_vertexShaderBumpmapEnabled, enable);
}

// Changes one mode flag, chosen by member pointer. An array not yet interleaved only records the
// flag for its next makeConcrete. An interleaved one is turned back into separate arrays under the
// old mode, the flag is set, and it is rebuilt under the new mode, then gets a buffer and is
// rebound if a context is drawing it.
void kaDxVertexArray1_1::switchMode(bool kaDxVertexArray1_1::*mode, bool enable)
{
    if (this->*mode == enable) return;
    if (!interleaved()) {
        this->*mode = enable;
        return;
    }
    makeAbstract(kaDxVertexArray1_1::getClassMeta());
    this->*mode = enable;
    makeConcrete(kaDxVertexArray1_1::getClassMeta());
    initVertexBuffer(nullptr);
    rebindIfCurrent();
}

// ---------------------------------------------------------------------------
// Release

void kaDxVertexArray1_1::freeVertexArrayMemory_Dx()
{
    // Nothing to free without a table.
    if (!_vdata) return;
    // An interleaved array frees the pieces this layout holds; a separate-array one leaves it to
    // the abstract free.
    if (interleaved()) {
        freeBlock(_blendWeights);
        _blendWeights = nullptr;
        freeBlock(_blendIndices);
        _blendIndices = nullptr;
        freeSlot(SLOT_RAW_VERTEX_DATA);
        freePointSpriteMemory();
        freeAbstractBiNormalsAndTangentsMemory();
    } else {
        freeAbstractVertexArrayMemory();
    }
    // Whatever else the table still holds (the per-weight arrays of a first-generation array that
    // was never converted).
    const size_t slots = kaMemory::getBlockSize(_vdata) / sizeof(void*);
    // Every slot still in the table is freed, the slot count being taken from the table's block
    // size.
    for (size_t i = 0; i < slots; ++i) freeSlot(static_cast<unsigned int>(i));
    freeBlock(_vdata);
    _vdata = nullptr;
    // The kept copies go with the table, and the marker set by configure and makeConcrete is
    // cleared.
    freeVec4Array(_initialPositions);
    freeVec4Array(_initialNormals);
    freeVec4Array(_initialBinormals);
    freeVec4Array(_initialTangents);
    _reserved1 = 0;
}

void kaDxVertexArray1_1::userRelease()
{
    // The buffer is let go first, while the array is still whole; the vertex count goes to 0
    // before the memory, so the index checks reject every vertex from then on.
    reset();
    if (_vdata) {
        _numVerts = 0;
        freeVertexArrayMemory_Dx();
    } else {
        KA_CHECK(_numVerts == 0);
    }
    // The base release runs last.
    kaVertexArray1_1::userRelease();
}

// ---------------------------------------------------------------------------
// Per-vertex access

unsigned char* kaDxVertexArray1_1::componentAddress(unsigned int v, unsigned char offset, const char* check) const
{
    // A missing offset or an unreachable vertex reports the given check text and gives null;
    // callers skip their read or write on null.
    unsigned char* vertex = getVertexData_Dx(v);
    if (offset == INVALID_OFFSET || !vertex) {
        kaReportInternalError(__FILE__, __LINE__, check);
        return nullptr;
    }
    return vertex + offset;
}

// What the per-vertex accessors and edit windows of a three-float part need: whether the format has
// it, its kept copy under software blending, its place in the vertex, the abstract array that holds
// binormals and tangents outside bump-map mode (null for positions and normals), and the texts of
// its reports.
struct kaDxVertexArray1_1::VectorPart {
    bool present;
    kaVec4f* initial;
    unsigned char offset;
    const char* offsetCheck;
    // Gives the address of vertex v in the abstract array; null for positions and normals, which
    // never live there.
    unsigned char* (*abstractAt)(const kaVertexArray1_1* va, unsigned int v);
    const char* absentOnSet;
    const char* absentOnGet;
    const char* getter;
};

// Maps a three-float component to its data; any component other than the first three falls to the
// tangent entry.
kaDxVertexArray1_1::VectorPart kaDxVertexArray1_1::vectorPart(KA_GFX_VERTEX_COMPONENT part) const
{
    switch (part) {
    case KA_GFX_POSITION:
        return {_vertexFormat.hasPositions(),
                _initialPositions,
                _positionOffset,
                "POSITION_OFFSET(vertexArray) != INVALID_OFFSET",
                nullptr,
                "setting position on a vertex array containing no positions !",
                "reading position on a vertex array containing no positions !",
                "getPosition"};
    case KA_GFX_NORMAL:
        return {_vertexFormat.hasNormals(),
                _initialNormals,
                _normalOffset,
                "NORMAL_OFFSET(vertexArray) != INVALID_OFFSET",
                nullptr,
                "setting normal on a vertex array containing no normals !",
                "reading normal on a vertex array containing no normals !",
                "getNormal"};
    case KA_GFX_BINORMAL:
        return {_vertexFormat.hasBinormals(),
                _initialBinormals,
                _binormalOffset,
                "BINORMAL_OFFSET(vertexArray) != INVALID_OFFSET",
                vtxBinormalAtSafe,
                "It is illegal to call setBinormal on vertex arrays that are not configured with binormals",
                "It is illegal to call getBinormal on vertex arrays that are not configured with binormals",
                "getBinormal"};
    default:
        return {_vertexFormat.hasTangents(),
                _initialTangents,
                _tangentOffset,
                "TANGENT_OFFSET(vertexArray) != INVALID_OFFSET",
                vtxTangentAtSafe,
                "It is illegal to call setTangent on vertex arrays that are not configured with tangents.",
                "It is illegal to call getTangent on vertex arrays that are not configured with tangents.",
                "getTangent"};
    }
}

// Software blending keeps positions and normals in their kept copies, binormals and tangents there
// when the copy exists.
bool kaDxVertexArray1_1::usesKeptCopy(const VectorPart& part) const
{
    // Positions and normals, having no abstract array, always use the kept copy under software
    // blending, even when it is missing: a set then writes nothing and a get gives null. Binormals
    // and tangents use it only when it exists.
    return softwareBlending() && (part.initial || !part.abstractAt);
}

// Outside the kept copy: the vertex, or for binormals and tangents outside bump-map mode the abstract
// array (12 bytes a vertex).
unsigned char* kaDxVertexArray1_1::vectorAddress(const VectorPart& part, unsigned int v) const
{
    // Only binormals and tangents outside bump-map mode are reached in their abstract array.
    if (part.abstractAt && !_vertexShaderBumpmapEnabled) return part.abstractAt(this, v);
    return componentAddress(v, part.offset, part.offsetCheck);
}

// Positions and normals check the format first, binormals and tangents after the vertex index and the
// open edits; reading a position or normal of a write-only array is also a failed check.
template <KA_GFX_VERTEX_COMPONENT Part>
void kaDxVertexArray1_1::setVector(unsigned int v, const kaVec3f& value)
{
    const VectorPart part = vectorPart(Part);
    if constexpr (Part == KA_GFX_POSITION || Part == KA_GFX_NORMAL) {
        if (!part.present) {
            kaReportError("%s", part.absentOnSet);
            return;
        }
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    if constexpr (Part == KA_GFX_BINORMAL || Part == KA_GFX_TANGENT) {
        if (!part.present) {
            kaReportError("%s", part.absentOnSet);
            return;
        }
    }
    // A kept copy stores the vector with w = 1; otherwise 12 bytes are copied byte-wise into the
    // vertex or the abstract array.
    if (usesKeptCopy(part)) {
        if (part.initial) part.initial[v].set(value.x, value.y, value.z, 1.0f);
    } else if (unsigned char* at = vectorAddress(part, v)) {
        std::memcpy(at, &value.x, 12);
    }
    // Dirty is marked even when nothing was written.
    markDirty(DIRTY);
}

template <KA_GFX_VERTEX_COMPONENT Part>
const kaVec3f* kaDxVertexArray1_1::getVector(unsigned int v) const
{
    constexpr bool positionOrNormal = Part == KA_GFX_POSITION || Part == KA_GFX_NORMAL;
    const VectorPart part = vectorPart(Part);
    if constexpr (positionOrNormal) {
        if (!part.present) {
            kaReportError("%s", part.absentOnGet);
            return nullptr;
        }
    }
    KA_DX_VERTEX_INDEX_CHECK_RETURN(v, nullptr);
    KA_DX_EDIT_CHECK();
    if constexpr (!positionOrNormal) {
        if (!part.present) {
            kaReportError("%s", part.absentOnGet);
            return nullptr;
        }
    }
    // Reading a write-only array only reports; the value is still returned.
    KA_DX_WRITE_ONLY_CHECK(part.getter, positionOrNormal);
    // The pointer refers to the array's own storage and holds only until the layout is rebuilt or
    // freed.
    if (usesKeptCopy(part)) return part.initial ? reinterpret_cast<const kaVec3f*>(&part.initial[v].x) : nullptr;
    return reinterpret_cast<const kaVec3f*>(vectorAddress(part, v));
}

void kaDxVertexArray1_1::setPosition(unsigned int v, const kaVec3f& position)
{
    setVector<KA_GFX_POSITION>(v, position);
}

const kaVec3f* kaDxVertexArray1_1::getPosition(unsigned int v) const
{
    return getVector<KA_GFX_POSITION>(v);
}

void kaDxVertexArray1_1::getPosition(unsigned int v, kaVec3f& position) const
{
    // The output is left untouched when the getter gives null; the other copying getters below do
    // the same.
    if (const kaVec3f* stored = getPosition(v)) std::memcpy(&position.x, stored, 12);
}

void kaDxVertexArray1_1::setNormal(unsigned int v, const kaVec3f& normal)
{
    setVector<KA_GFX_NORMAL>(v, normal);
}

const kaVec3f* kaDxVertexArray1_1::getNormal(unsigned int v) const
{
    return getVector<KA_GFX_NORMAL>(v);
}

void kaDxVertexArray1_1::getNormal(unsigned int v, kaVec3f& normal) const
{
    if (const kaVec3f* stored = getNormal(v)) std::memcpy(&normal.x, stored, 12);
}

void kaDxVertexArray1_1::setBinormal(unsigned int v, const kaVec3f& binormal)
{
    setVector<KA_GFX_BINORMAL>(v, binormal);
}

const kaVec3f* kaDxVertexArray1_1::getBinormal(unsigned int v) const
{
    return getVector<KA_GFX_BINORMAL>(v);
}

void kaDxVertexArray1_1::getBinormal(unsigned int v, kaVec3f& binormal) const
{
    if (const kaVec3f* stored = getBinormal(v)) std::memcpy(&binormal.x, stored, 12);
}

void kaDxVertexArray1_1::setTangent(unsigned int v, const kaVec3f& tangent)
{
    setVector<KA_GFX_TANGENT>(v, tangent);
}

const kaVec3f* kaDxVertexArray1_1::getTangent(unsigned int v) const
{
    return getVector<KA_GFX_TANGENT>(v);
}

void kaDxVertexArray1_1::getTangent(unsigned int v, kaVec3f& tangent) const
{
    if (const kaVec3f* stored = getTangent(v)) std::memcpy(&tangent.x, stored, 12);
}

void kaDxVertexArray1_1::setColor(unsigned int v, const kaVec4f& color)
{
    if (!_vertexFormat.hasVertexColors()) {
        kaReportError("setting colors on a vertex array containing no colors !");
        return;
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    if (unsigned char* at = componentAddress(v, _colorOffset, "COLOR_OFFSET(vertexArray) != INVALID_OFFSET")) {
        // Packed with the math library's Direct3D color layout.
        const unsigned int packed = color.packColor(KA_MATH_COLORSPACE_FORMAT_DX);
        std::memcpy(at, &packed, 4);
    }
    markDirty(DIRTY);
}

void kaDxVertexArray1_1::setColor(unsigned int v, unsigned int color)
{
    if (!_vertexFormat.hasVertexColors()) {
        kaReportError("setting colors on a vertex array containing no colors !");
        return;
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    if (unsigned char* at = componentAddress(v, _colorOffset, "COLOR_OFFSET(vertexArray) != INVALID_OFFSET")) {
        // Stored with red and blue swapped from the given packed value; getColor swaps them back,
        // so a value round-trips unchanged.
        const unsigned int stored = kaDxSwapRedBlue(color);
        std::memcpy(at, &stored, 4);
    }
    markDirty(DIRTY);
}

void kaDxVertexArray1_1::getColor(unsigned int v, kaVec4f& color) const
{
    if (!_vertexFormat.hasVertexColors()) {
        kaReportError("getting colors on a vertex array containing no colors !");
        return;
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    KA_DX_WRITE_ONLY_CHECK("getColor", true);
    const unsigned char* at = componentAddress(v, _colorOffset, "COLOR_OFFSET(vertexArray) != INVALID_OFFSET");
    if (!at) return;
    unsigned int stored;
    std::memcpy(&stored, at, 4);
    // The stored word is unpacked with red in bits 16 to 23, green in 8 to 15, blue in 0 to 7 and
    // alpha in 24 to 31; a stored 0x80FF0000 reads as (1, 0, 0, 0.502).
    color.set(static_cast<float>((stored >> 16) & 0xFFu) / 255.0f, static_cast<float>((stored >> 8) & 0xFFu) / 255.0f,
              static_cast<float>(stored & 0xFFu) / 255.0f, static_cast<float>((stored >> 24) & 0xFFu) / 255.0f);
}

unsigned int kaDxVertexArray1_1::getColor(unsigned int v) const
{
    if (!_vertexFormat.hasVertexColors()) {
        kaReportError("getting colors on a vertex array containing no colors !");
        return 0;
    }
    KA_DX_VERTEX_INDEX_CHECK_RETURN(v, 0);
    KA_DX_EDIT_CHECK();
    KA_DX_WRITE_ONLY_CHECK("getColor", true);
    const unsigned char* at = componentAddress(v, _colorOffset, "COLOR_OFFSET(vertexArray) != INVALID_OFFSET");
    if (!at) return 0;
    unsigned int stored;
    std::memcpy(&stored, at, 4);
    return kaDxSwapRedBlue(stored);
}

void kaDxVertexArray1_1::setTextureCoord(unsigned int s, unsigned int v, const kaVec2f& coord)
{
    if (s >= _vertexFormat.getTextureCoordCount()) {
        kaReportError("setting texture coords on a vertex array without texture coords for stage!");
        return;
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    if (unsigned char* at = componentAddress(v, _texCoordOffset, "TEX_COORD_OFFSET(vertexArray) != INVALID_OFFSET")) {
        // Sets lie 8 bytes apart, so set 2 starts 16 bytes past the texture coordinate offset.
        std::memcpy(at + 8 * s, &coord.x, 8);
    }
    markDirty(DIRTY);
}

const kaVec2f* kaDxVertexArray1_1::getTextureCoord(unsigned int s, unsigned int v) const
{
    if (s >= _vertexFormat.getTextureCoordCount()) {
        kaReportError("getting texture coords on a vertex array without texture coords for stage!");
        return nullptr;
    }
    KA_DX_VERTEX_INDEX_CHECK_RETURN(v, nullptr);
    KA_DX_EDIT_CHECK();
    KA_DX_WRITE_ONLY_CHECK("getTextureCoord", true);
    unsigned char* at = componentAddress(v, _texCoordOffset, "TEX_COORD_OFFSET(vertexArray) != INVALID_OFFSET");
    return at ? reinterpret_cast<const kaVec2f*>(at + 8 * s) : nullptr;
}

void kaDxVertexArray1_1::getTextureCoord(unsigned int s, unsigned int v, kaVec2f& coord) const
{
    if (const kaVec2f* stored = getTextureCoord(s, v)) std::memcpy(&coord.x, stored, 8);
}

void kaDxVertexArray1_1::setWeight(unsigned int w, unsigned int v, float weight)
{
    KA_DX_VERTEX_INDEX_CHECK(v);
    // An out-of-range weight is reported but still stored.
    if (weight < 0.0f || weight > 1.0f) kaReportError("Blend weight must be between 0 and 1.0f");
    KA_DX_EDIT_CHECK();
    // Under shader blending the weight goes into the vertex, limited to the format's count even
    // though four slots are reserved; otherwise the base stores it in the software arrays.
    if (_vertexShaderBlendingEnabled) {
        if (w >= _vertexFormat.getBlendWeightCount()) {
            kaReportError("Weight index out of range");
            return;
        }
        unsigned char* at =
            componentAddress(v, _blendWeightOffset, "BLEND_WEIGHT_OFFSET(vertexArray) != INVALID_OFFSET");
        if (at) std::memcpy(at + 4 * w, &weight, 4);
    } else {
        kaVertexArray1_1::setWeight(w, v, weight);
    }
    markDirty(DIRTY);
}

float kaDxVertexArray1_1::getWeight(unsigned int w, unsigned int v) const
{
    if (w >= _vertexFormat.getBlendWeightCount()) {
        kaReportError("weight index out of range");
        return 0.0f;
    }
    KA_DX_VERTEX_INDEX_CHECK_RETURN(v, 0.0f);
    KA_DX_EDIT_CHECK();
    // Outside shader blending the base reads it from the software arrays.
    if (!_vertexShaderBlendingEnabled) return kaVertexArray1_1::getWeight(w, v);
    const unsigned char* at =
        componentAddress(v, _blendWeightOffset, "BLEND_WEIGHT_OFFSET(vertexArray) != INVALID_OFFSET");
    float weight = 0.0f;
    if (at) std::memcpy(&weight, at + 4 * w, 4);
    return weight;
}

// Rewrites each vertex's last weight so that the weights add up to 1: it becomes 1 minus the sum
// of the others, clamped to 0..1. Weights 0.5 and 0.3 ahead of a third give a last weight of 0.2.
// A sum at or above 1.0001 or below 0 is reported, and setWeight marks the array dirty.
void kaDxVertexArray1_1::validateBlendWeights()
{
    // Outside shader blending the base does the same on the software arrays.
    if (!_vertexShaderBlendingEnabled) {
        kaVertexArray1_1::validateBlendWeights();
        return;
    }
    const unsigned int count = _vertexFormat.getBlendWeightCount();
    if (count == 0) return;
    for (unsigned int v = 0; v < _numVerts; ++v) {
        float sum = 0.0f;
        for (unsigned int w = 0; w + 1 < count; ++w) sum += getWeight(w, v);
        if (static_cast<double>(sum) >= 1.0001 || sum < 0.0f) {
            kaReportError("The sum of the blend weights for vertex #%d is %f, which is not between 0.0f and 1.0f.\n",
                          static_cast<int>(v), static_cast<double>(sum));
        }
        float last = 1.0f - sum;
        if (last < 0.0f) last = 0.0f;
        if (last > 1.0f) last = 1.0f;
        setWeight(count - 1, v, last);
    }
}

void kaDxVertexArray1_1::setBlendMatrixIndex(unsigned int i, unsigned int v, unsigned char index)
{
    if (i >= _vertexFormat.getBlendIndexCount()) {
        kaReportError("invalid index for the matrix index");
        return;
    }
    KA_DX_VERTEX_INDEX_CHECK(v);
    KA_DX_EDIT_CHECK();
    if (_vertexShaderBlendingEnabled) {
        // The vertex holds only VERTEX_BLEND_INDICES index bytes, even when the format has more.
        if (i >= VERTEX_BLEND_INDICES) {
            kaReportError("invalid index for the matrix index");
            return;
        }
        unsigned char* at = componentAddress(v, _blendIndexOffset, "BLEND_INDEX_OFFSET(vertexArray) != INVALID_OFFSET");
        if (at) at[i] = index;
    } else {
        kaVertexArray1_1::setBlendMatrixIndex(i, v, index);
    }
    markDirty(DIRTY);
}

unsigned char kaDxVertexArray1_1::getBlendMatrixIndex(unsigned int i, unsigned int v) const
{
    if (i >= _vertexFormat.getBlendIndexCount()) {
        kaReportError("invalid index for the matrix index");
        return 0;
    }
    KA_DX_VERTEX_INDEX_CHECK_RETURN(v, 0);
    KA_DX_EDIT_CHECK();
    if (!_vertexShaderBlendingEnabled) return kaVertexArray1_1::getBlendMatrixIndex(i, v);
    if (i >= VERTEX_BLEND_INDICES) {
        kaReportError("invalid index for the matrix index");
        return 0;
    }
    const unsigned char* at =
        componentAddress(v, _blendIndexOffset, "BLEND_INDEX_OFFSET(vertexArray) != INVALID_OFFSET");
    return at ? at[i] : 0;
}

// Point-sprite sizes never enter the interleaved vertex: they stay in the abstract array.
void kaDxVertexArray1_1::setPointSpriteSize(unsigned int idx, kaVec2f size)
{
    if (idx >= _numVerts) {
        kaReportInternalError(__FILE__, __LINE__, "(idx >= 0) && (idx < _numVerts)");
        return;
    }
    // Only the index and the open edits are checked here; the base stores the size.
    KA_DX_EDIT_CHECK();
    kaVertexArray1_1::setPointSpriteSize(idx, size);
}

void kaDxVertexArray1_1::setPointSpriteSize(unsigned int idx, float size)
{
    if (idx >= _numVerts) {
        kaReportInternalError(__FILE__, __LINE__, "(idx >= 0) && (idx < _numVerts)");
        return;
    }
    KA_DX_EDIT_CHECK();
    kaVertexArray1_1::setPointSpriteSize(idx, size);
}

void kaDxVertexArray1_1::getPointSpriteSize(unsigned int idx, kaVec2f& size) const
{
    if (idx >= _numVerts) {
        kaReportInternalError(__FILE__, __LINE__, "(idx >= 0) && (idx < _numVerts)");
        return;
    }
    KA_DX_EDIT_CHECK();
    KA_DX_WRITE_ONLY_CHECK("getPointSpriteSize", true);
    kaVertexArray1_1::getPointSpriteSize(idx, size);
}

float kaDxVertexArray1_1::getPointSpriteSize(unsigned int idx) const
{
    if (idx >= _numVerts) {
        kaReportInternalError(__FILE__, __LINE__, "(idx >= 0) && (idx < _numVerts)");
        return 0.0f;
    }
    KA_DX_EDIT_CHECK();
    KA_DX_WRITE_ONLY_CHECK("getPointSpriteSize", true);
    return kaVertexArray1_1::getPointSpriteSize(idx);
}

// ---------------------------------------------------------------------------
// Component edits

void kaDxVertexArray1_1::getEditableComponent(kaComponentEditInfo* componentInfo, unsigned int editFlags)
{
    // Opens a window onto one component of a run of vertices, filling in its data, count and
    // stride; each window opened must be closed by commitComponentEdits. On any failure these are
    // not filled in and no edit is counted.
    if (!componentInfo) {
        kaReportError("componentInfo can not be NULL.");
        return;
    }
    if (!componentInfo->_componentType.isCompatible(_vertexFormat)) {
        kaReportError("The vertex array does not contain the requested component.");
        return;
    }
    // Only a notice: the window still opens.
    if ((_usageFlags & KA_GFX_USAGE_WRITE_ONLY) && !(editFlags & KA_GFX_EDIT_DISCARD_CONTENTS)) {
        kaReportNotice("The edit flag KA_GFX_EDIT_DISCARD_CONTENTS is required when editing\nvertex arrays configured "
                       "with KA_GFX_USAGE_WRITE_ONLY.");
    }
    const unsigned int start = componentInfo->_startIndex;
    unsigned int count = componentInfo->_numComponents;
    // A zero count runs to the end: start 10 of 100 vertices gives 90.
    if (count == 0 && start < _numVerts) count = _numVerts - start;
    // Counted wide: a start and a count that pass the vertex count together never wrap around.
    if (static_cast<unsigned long long>(start) + count > _numVerts) {
        kaReportInternalError(__FILE__, __LINE__,
                              "componentInfo->_startIndex + componentInfo->_numComponents <= _numVerts");
        return;
    }

    // The component's index: which texture set, weight or blend index.
    const unsigned int k = componentInfo->_componentType.getIndex();
    unsigned char* data = nullptr;
    unsigned int stride = _stride;
    const char* check = nullptr;
    const KA_GFX_VERTEX_COMPONENT type = componentInfo->_componentType.getType();
    switch (type) {
    case KA_GFX_POSITION:
    case KA_GFX_NORMAL:
    case KA_GFX_BINORMAL:
    case KA_GFX_TANGENT: {
        const VectorPart part = vectorPart(type);
        // The kept copy is a vec4 array, so its window steps 16 bytes; an abstract binormal or
        // tangent array steps 12, and the vertex block steps by the stride.
        if (usesKeptCopy(part)) {
            data = reinterpret_cast<unsigned char*>(part.initial + start);
            stride = 16;
        } else {
            data = vectorAddress(part, start);
            if (part.abstractAt && !_vertexShaderBumpmapEnabled) stride = 12;
        }
        break;
    }
    case KA_GFX_COLOR:
        data = componentAddress(start, _colorOffset, "COLOR_OFFSET(vertexArray) != INVALID_OFFSET");
        // The window shows colors in the packed order of setColor; with discard the old contents
        // are not read, so they are not swapped. The commit swaps back either way.
        if (!(editFlags & KA_GFX_EDIT_DISCARD_CONTENTS)) swapRedBlueInWindow(data, count, stride);
        break;
    case KA_GFX_TEXTURE_COORD:
        if (k >= _vertexFormat.getTextureCoordCount()) {
            kaReportError("Index greater than total number of texture coordinates");
            return;
        }
        data = componentAddress(start, _texCoordOffset, "TEX_COORD_OFFSET(vertexArray) != INVALID_OFFSET");
        if (data) data += 8 * k;
        break;
    case KA_GFX_BLEND_WEIGHT: {
        const unsigned int n = _vertexFormat.getBlendWeightCount();
        if (k >= n) {
            kaReportError("Weight index out of range.");
            return;
        }
        if (_vertexShaderBlendingEnabled) {
            data = componentAddress(start, _blendWeightOffset, "BLEND_WEIGHT_OFFSET(vertexArray) != INVALID_OFFSET");
            if (data) data += 4 * k;
        } else {
            check = "weights!=NULL";
            // The software weights are rows of n floats: with n = 3, start 5 and k = 1, the window
            // starts at float 16 and steps 12 bytes.
            if (_blendWeights) data = reinterpret_cast<unsigned char*>(_blendWeights + start * n + k);
            stride = 4 * n;
        }
        break;
    }
    case KA_GFX_BLEND_INDEX: {
        const unsigned int n = _vertexFormat.getBlendIndexCount();
        if (k >= n || (_vertexShaderBlendingEnabled && k >= VERTEX_BLEND_INDICES)) {
            kaReportError("Index greater than total blend indices count per vertex");
            return;
        }
        if (_vertexShaderBlendingEnabled) {
            data = componentAddress(start, _blendIndexOffset, "BLEND_INDEX_OFFSET(vertexArray) != INVALID_OFFSET");
            if (data) data += k;
        } else {
            check = "indices!=NULL";
            // Index rows are n bytes long, so the window steps n.
            if (_blendIndices) data = _blendIndices + static_cast<size_t>(start) * n + k;
            stride = n;
        }
        break;
    }
    case KA_GFX_POINT_SPRITE_SIZE: {
        // The sizes as the abstract array keeps them: half the given sizes, one or two per vertex.
        const unsigned int coords = _vertexFormat.getPointSpriteCoordCount();
        unsigned char* sizes = static_cast<unsigned char*>(slot(SLOT_POINT_SPRITE));
        if (!sizes) {
            kaReportError("Empty internal pointer to the sprite size data");
            return;
        }
        // With two coordinates, start 3 and k = 1, the window starts at byte 28 and steps 8.
        data = sizes + static_cast<size_t>(start) * coords * 4u + 4u * k;
        stride = 4 * coords;
        break;
    }
    case KA_GFX_POINT_SPRITE_RADIAN: {
        unsigned char* angles = static_cast<unsigned char*>(slot(SLOT_POINT_SPRITE_RADIAN));
        if (!angles) {
            kaReportError("Empty internal pointer to the sprite radian data");
            return;
        }
        data = angles + static_cast<size_t>(start) * 4u;
        stride = 4;
        break;
    }
    default:
        kaReportError("ERROR: unknown component type.");
        kaReportInternalError(__FILE__, __LINE__, "false");
        return;
    }
    // A pointer that componentAddress already reported missing is not reported again; the software
    // arrays report their own check.
    if (!data) {
        if (check) kaReportInternalError(__FILE__, __LINE__, check);
        return;
    }
    componentInfo->_numComponents = count;
    componentInfo->_componentData = data;
    componentInfo->_stride = stride;
    // Discarding marks the buffer dirty, without overwrite, as soon as the window opens.
    if (editFlags & KA_GFX_EDIT_DISCARD_CONTENTS) markDirty(DIRTY_NO_OVERWRITE);
    // Counted only once the window is filled in; commitComponentEdits takes it off again.
    ++_editCount;
    componentInfo->_editFlags = editFlags;
}

// Closes a window: checks it against the array, undoes the color swap, marks the buffer as the
// flags say and takes one edit off the count. Any compatible info closes one open edit; windows
// are not matched one by one.
void kaDxVertexArray1_1::commitComponentEdits(const kaComponentEditInfo& componentInfo, unsigned int commitFlags)
{
    if (!componentInfo._componentType.isCompatible(_vertexFormat)) {
        kaReportInternalError(__FILE__, __LINE__, "componentInfo._componentType.isCompatible(_vertexFormat)");
        return;
    }
    if (static_cast<unsigned long long>(componentInfo._startIndex) + componentInfo._numComponents > _numVerts) {
        kaReportInternalError(__FILE__, __LINE__,
                              "componentInfo._startIndex + componentInfo._numComponents <= _numVerts");
        return;
    }
    if (_editCount == 0) {
        kaReportError("commitComponentEdits() called without a corresponding call to getEditableComponent().");
        return;
    }
    // The swap is undone over the whole committed range even for unchanged or discarded windows,
    // since opening swapped the colors in place and a discard window was written in the packed
    // setColor order.
    if (componentInfo._componentType.getType() == KA_GFX_COLOR && _colorOffset != INVALID_OFFSET) {
        if (unsigned char* first = getVertexData_Dx(componentInfo._startIndex)) {
            swapRedBlueInWindow(first + _colorOffset, componentInfo._numComponents, _stride);
        }
    }
    // An unchanged commit leaves the dirty state alone; combining it with discard is reported,
    // since that window marked the buffer dirty when it opened.
    if (commitFlags & KA_GFX_COMMIT_UNCHANGED) {
        if (componentInfo._editFlags & KA_GFX_EDIT_DISCARD_CONTENTS) {
            kaReportError("It is illegal to use KA_GFX_COMMIT_UNCHANGED with KA_GFX_EDIT_DISCARD_CONTENTS.");
        }
    } else if (commitFlags & KA_GFX_COMMIT_NO_OVERWRITE) {
        markDirty(DIRTY_NO_OVERWRITE);
    } else {
        markDirty(DIRTY);
    }
    --_editCount;
}

// ---------------------------------------------------------------------------
// Layout conversion

void kaDxVertexArray1_1::makeConcrete(kaMetaObject* sourceType)
{
    // An empty, unconfigured array has nothing to convert.
    if (!interleaved() && _numVerts == 0 && !_vdata) return;
    // Converting twice is refused; makeAbstract has to come first.
    if (interleaved()) {
        kaReportError("The vertex should not already be in DirectX format.  Try calling \"makeAbstract()\".");
        return;
    }
    // Read from a file, the arrays must hold the vertices before any is copied.
    const bool firstGeneration = sourceType && sourceType == kaVertexArray::getClassMeta();
    // An array whose component arrays are too short for its vertex count makes the reader refuse
    // the file before anything is copied.
    if (!abstractLayoutFits(firstGeneration)) {
        kaReportError("The vertex array's component arrays do not hold its %u vertices.", _numVerts);
        kaObjectFileReader::refuseCurrentFile("a vertex array whose component arrays do not hold its vertices");
        return;
    }
    checkVDataSize();
    // A first-generation array is first brought to the base layout by the base class.
    if (firstGeneration) kaVertexArray1_1::makeConcrete(sourceType);
    if (!sourceType || !sourceType->isOfType(kaVertexArray::getClassMeta())) {
        kaReportInternalError(__FILE__, __LINE__, "sourceObjectType->isOfType(kaVertexArray::getClassMeta())");
    }
    // An array without a table gets one of the abstract slot count, registered with the reader as
    // a read block.
    if (!_vdata) {
        _vdata = static_cast<void**>(allocateBlock(ABSTRACT_SLOT_COUNT * sizeof(void*), "vertex table"));
        if (!_vdata) return;
        std::memset(_vdata, 0, ABSTRACT_SLOT_COUNT * sizeof(void*));
        kaObjectFileReader::replaceReadBlock(nullptr, _vdata);
    }

    // The format is copied, and the modes, offsets and flags are derived just as configure does.
    const kaVertexFormat format = _vertexFormat;
    chooseModes(format);
    calculateOffsets(format);
    _fvfFlags = getDXVertexFlags(format);

    // The table grows to the interleaved slot count, and the abstract arrays in its slots are read
    // below.
    const void* readTable = _vdata;
    void** table = static_cast<void**>(kaMemory::kaReallocTracked(_vdata, INTERLEAVED_SLOT_COUNT * sizeof(void*), 16,
                                                                  "Gfx", "vertex table", __FILE__, __LINE__, 0));
    if (!table) return;
    _vdata = table;
    // Should a later object refuse the file, the reader frees the moved table with every block in it.
    kaObjectFileReader::replaceReadBlock(readTable, table);
    // The block is zeroed as in configure.
    const size_t blockBytes = static_cast<size_t>(_stride) * _numVerts;
    _vdata[SLOT_RAW_VERTEX_DATA] = allocateBlock(blockBytes, "vertices");
    if (_vdata[SLOT_RAW_VERTEX_DATA]) std::memset(_vdata[SLOT_RAW_VERTEX_DATA], 0, blockBytes);
    _reserved1 = INTERLEAVED_MARKER;

    // Software blending keeps the undeformed vectors beside the vertex.
    if (softwareBlending()) {
        struct Initial {
            bool present;
            kaVec4f*& field;
            unsigned int slot;
            const char* check;
        };
        Initial initials[] = {
            {format.hasPositions(), _initialPositions, SLOT_POSITION, "_initialPositions == NULL"},
            {format.hasNormals(), _initialNormals, SLOT_NORMAL, "_initialNormals == NULL"},
            {format.hasBinormals(), _initialBinormals, SLOT_BINORMAL, "_initialBinormals == NULL"},
            {format.hasTangents(), _initialTangents, SLOT_TANGENT, "_initialTangents == NULL"},
        };
        for (Initial& initial : initials) {
            if (!initial.present) continue;
            // A kept copy already present is reported and replaced.
            if (initial.field) {
                kaReportInternalError(__FILE__, __LINE__, initial.check);
                freeVec4Array(initial.field);
            }
            const float* oldArray = static_cast<const float*>(slot(initial.slot));
            if (!oldArray) {
                kaReportInternalError(__FILE__, __LINE__, "oldArray!=NULL");
                continue;
            }
            // The kept copy comes from the pool of the array it copies, or else from the object's
            // own pool.
            kaMemoryPool* pool = kaMemory::getMemoryPool(oldArray);
            initial.field = allocateVec4Array(_numVerts, pool ? pool : ensureMemoryPool(), "initial vectors");
            if (!initial.field) continue;
            for (unsigned int v = 0; v < _numVerts; ++v) {
                // Abstract vectors are three floats a vertex: vertex 2 reads floats 6 to 8, and w
                // is set to 1.
                initial.field[v].set(oldArray[3 * v], oldArray[3 * v + 1], oldArray[3 * v + 2], 1.0f);
            }
        }
    }

    // Copies go through the setters, so each value lands where the new layout keeps it. Under
    // software blending positions and normals go to the kept copies again, and the block's
    // positions and normals stay zero until blendVertices runs.
    for (unsigned int v = 0; v < _numVerts; ++v) {
        if (const unsigned char* at = vtxPositionAtSafe(this, v)) setPosition(v, *reinterpret_cast<const kaVec3f*>(at));
        if (const unsigned char* at = vtxNormalAtSafe(this, v)) setNormal(v, *reinterpret_cast<const kaVec3f*>(at));
        if (format.hasVertexColors()) {
            // Colors are read as packed words and swapped into stored order by the packed
            // setColor.
            if (const unsigned char* at = vtxColorAtSafe(this, v))
                setColor(v, *reinterpret_cast<const unsigned int*>(at));
        }
        for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s) {
            if (const unsigned char* at = vtxTextureCoordAtSafe(this, s, v)) {
                setTextureCoord(s, v, *reinterpret_cast<const kaVec2f*>(at));
            }
        }
        // Only shader blending copies weights and indices into the vertex, from abstract rows of
        // weights floats and of indices bytes; index entries past VERTEX_BLEND_INDICES are
        // dropped.
        if (_vertexShaderBlendingEnabled) {
            const unsigned int weights = format.getBlendWeightCount();
            const unsigned int indices = format.getBlendIndexCount();
            const unsigned int inVertex = std::min<unsigned int>(indices, VERTEX_BLEND_INDICES);
            for (unsigned int w = 0; w < weights && _blendWeights; ++w) setWeight(w, v, _blendWeights[v * weights + w]);
            for (unsigned int i = 0; i < inVertex && _blendIndices; ++i) {
                setBlendMatrixIndex(i, v, _blendIndices[v * indices + i]);
            }
        }
        // Outside bump-map mode binormals and tangents stay in their abstract arrays.
        if (_vertexShaderBumpmapEnabled) {
            if (const unsigned char* at = vtxBinormalAtSafe(this, v))
                setBinormal(v, *reinterpret_cast<const kaVec3f*>(at));
            if (const unsigned char* at = vtxTangentAtSafe(this, v))
                setTangent(v, *reinterpret_cast<const kaVec3f*>(at));
        }
    }
    // The extra reserved weight slots are zeroed as in configure.
    if (_internalWeightCount > format.getBlendWeightCount()) {
        initUnusedBlendWeights(format.getBlendWeightCount(), _internalWeightCount - 1);
    }

    // Free the abstract arrays, except those still in use: the weights and indices under software
    // blending, binormals and tangents outside bump-map mode, and the point-sprite arrays.
    float* keptWeights = nullptr;
    unsigned char* keptIndices = nullptr;
    // The software arrays are taken off the members while the abstract free runs, and put back
    // after it.
    if (!_vertexShaderBlendingEnabled) {
        keptWeights = _blendWeights;
        keptIndices = _blendIndices;
        _blendWeights = nullptr;
        _blendIndices = nullptr;
    }
    void* kept[ABSTRACT_SLOT_COUNT] = {};
    unsigned int keptSlots[] = {SLOT_POINT_SPRITE, SLOT_OLD_POINT_SPRITE, SLOT_POINT_SPRITE_RADIAN, SLOT_BINORMAL,
                                SLOT_TANGENT};
    // The point-sprite slots are always kept; the binormal and tangent slots are kept only outside
    // bump-map mode, where they still hold live data.
    const unsigned int keptSlotCount = _vertexShaderBumpmapEnabled ? 3u : 5u;
    for (unsigned int i = 0; i < keptSlotCount; ++i) {
        kept[keptSlots[i]] = _vdata[keptSlots[i]];
        _vdata[keptSlots[i]] = nullptr;
    }
    freeAbstractVertexArrayMemory();
    for (unsigned int i = 0; i < keptSlotCount; ++i) _vdata[keptSlots[i]] = kept[keptSlots[i]];
    if (!_vertexShaderBlendingEnabled) {
        _blendWeights = keptWeights;
        _blendIndices = keptIndices;
    }

    // After loading, the array binds to the global context when that instance is a Direct3D one.
    if (_initVertexBufferOnLoad && kaVisualContext::getInstance()) {
        setContext_Dx(kaDxVisualContext::dynamicCast(kaVisualContext::getInstance()));
    }
}

// Turns the interleaved block back into separate per-component arrays, keeping the point-sprite
// arrays and, outside bump-map mode, the binormal and tangent arrays as they are; then it frees
// the block, shrinks the table and drops the kept copies.
void kaDxVertexArray1_1::makeAbstract(kaMetaObject* targetType)
{
    (void)targetType;
    // Write-only is lifted for the conversion, whose reads go through edit windows that report on
    // write-only arrays opened without discard; every exit restores the flags.
    const unsigned int savedUsageFlags = _usageFlags;
    _usageFlags &= ~static_cast<unsigned int>(KA_GFX_USAGE_WRITE_ONLY);
    if (!interleaved() && _numVerts == 0 && !_vdata) {
        _usageFlags = savedUsageFlags;
        return;
    }
    if (!interleaved()) {
        kaReportError("The vertex array has not been converted to DirectX format.  Try calling \"makeConcrete()\".");
        _usageFlags = savedUsageFlags;
        return;
    }
    // The buffer is let go before the block it mirrors.
    reset();

    const kaVertexFormat vertexFormat = _vertexFormat;
    // The arrays that hold live data in both layouts: point-sprite sizes and angles, and binormals and
    // tangents outside bump-map mode.
    void* savedSprites = _vdata[SLOT_POINT_SPRITE];
    void* savedOldSprites = _vdata[SLOT_OLD_POINT_SPRITE];
    void* savedRadians = _vdata[SLOT_POINT_SPRITE_RADIAN];
    // The live arrays are taken out of the table so that the allocation and the sprite free below
    // leave them alone; they go back afterwards.
    _vdata[SLOT_POINT_SPRITE] = _vdata[SLOT_OLD_POINT_SPRITE] = _vdata[SLOT_POINT_SPRITE_RADIAN] = nullptr;
    void* savedBinormals = nullptr;
    void* savedTangents = nullptr;
    if (!_vertexShaderBumpmapEnabled) {
        savedBinormals = _vdata[SLOT_BINORMAL];
        savedTangents = _vdata[SLOT_TANGENT];
        _vdata[SLOT_BINORMAL] = _vdata[SLOT_TANGENT] = nullptr;
        KA_CHECK(!vertexFormat.hasBinormals() || (savedBinormals != NULL) || _vertexShaderBumpmapEnabled);
        KA_CHECK(!vertexFormat.hasTangents() || (savedTangents != NULL) || _vertexShaderBumpmapEnabled);
    }
    // freePointSpriteMemory runs while the saved pointers are out of the table, so only what sits
    // in those slots after the allocation is freed.
    allocateAbstractVertexArrayMemory();
    freePointSpriteMemory();
    _vdata[SLOT_POINT_SPRITE] = savedSprites;
    _vdata[SLOT_OLD_POINT_SPRITE] = savedOldSprites;
    _vdata[SLOT_POINT_SPRITE_RADIAN] = savedRadians;
    if (!_vertexShaderBumpmapEnabled) {
        freeAbstractBiNormalsAndTangentsMemory();
        _vdata[SLOT_BINORMAL] = savedBinormals;
        _vdata[SLOT_TANGENT] = savedTangents;
    }

    // Copies one component window over all vertices into an abstract array, entry by entry.
    auto copyWindow = [this](KA_GFX_VERTEX_COMPONENT type, unsigned int index, unsigned char* dest,
                             unsigned int destStride, unsigned int bytes) {
        kaComponentEditInfo src;
        src._componentType.setType(type, index);
        src._startIndex = 0;
        src._numComponents = _numVerts;
        getEditableComponent(&src, 0);
        // A window that could not be opened leaves this destination as the allocation left it.
        if (!src._componentData) return;
        KA_CHECK(src._startIndex == 0);
        KA_CHECK(dest != NULL);
        // When the window already is the destination, as for abstract binormals and tangents,
        // nothing is copied. Colors arrive in packed setColor order because the window swaps them,
        // and the unchanged commit swaps the block back without marking it dirty.
        if (dest && dest != src._componentData) {
            for (unsigned int v = 0; v < _numVerts; ++v) {
                std::memcpy(dest + static_cast<size_t>(v) * destStride,
                            src._componentData + static_cast<size_t>(v) * src._stride, bytes);
            }
        }
        commitComponentEdits(src, KA_GFX_COMMIT_UNCHANGED);
    };
    // Under software blending positions come from the 16-byte kept copy and go into 12-byte
    // entries.
    if (vertexFormat.hasPositions())
        copyWindow(KA_GFX_POSITION, 0, static_cast<unsigned char*>(slot(SLOT_POSITION)), 12, 12);
    if (vertexFormat.hasNormals()) copyWindow(KA_GFX_NORMAL, 0, static_cast<unsigned char*>(slot(SLOT_NORMAL)), 12, 12);
    if (vertexFormat.hasVertexColors())
        copyWindow(KA_GFX_COLOR, 0, static_cast<unsigned char*>(slot(SLOT_COLOR)), 4, 4);
    if (_vertexShaderBlendingEnabled) {
        const unsigned int weights = vertexFormat.getBlendWeightCount();
        const unsigned int indices = vertexFormat.getBlendIndexCount();
        KA_CHECK(weights == 0 || _blendWeights != NULL);
        KA_CHECK(indices == 0 || _blendIndices != NULL);
        // Each call copies one column into rows of weights floats; indices follow the same pattern
        // in rows of indices bytes, up to VERTEX_BLEND_INDICES of them.
        for (unsigned int w = 0; w < weights && _blendWeights; ++w) {
            copyWindow(KA_GFX_BLEND_WEIGHT, w, reinterpret_cast<unsigned char*>(_blendWeights + w), 4 * weights, 4);
        }
        const unsigned int inVertex = std::min<unsigned int>(indices, VERTEX_BLEND_INDICES);
        for (unsigned int i = 0; i < inVertex && _blendIndices; ++i) {
            copyWindow(KA_GFX_BLEND_INDEX, i, _blendIndices + i, indices, 1);
        }
    }
    // Texture sets beyond ABSTRACT_TEXTURE_COORD_SETS have no abstract slot and are dropped.
    const unsigned int sets = vertexFormat.getTextureCoordCount() < ABSTRACT_TEXTURE_COORD_SETS
        ? vertexFormat.getTextureCoordCount()
        : static_cast<unsigned int>(ABSTRACT_TEXTURE_COORD_SETS);
    for (unsigned int s = 0; s < sets; ++s) {
        copyWindow(KA_GFX_TEXTURE_COORD, s, static_cast<unsigned char*>(slot(SLOT_TEXTURE_COORD_0 + s)), 8, 8);
    }
    if (vertexFormat.hasBinormals())
        copyWindow(KA_GFX_BINORMAL, 0, static_cast<unsigned char*>(slot(SLOT_BINORMAL)), 12, 12);
    if (vertexFormat.hasTangents())
        copyWindow(KA_GFX_TANGENT, 0, static_cast<unsigned char*>(slot(SLOT_TANGENT)), 12, 12);

    // The block is freed and the table shrinks back; if shrinking fails, the larger table is kept.
    freeSlot(SLOT_RAW_VERTEX_DATA);
    void** table = static_cast<void**>(kaMemory::kaReallocTracked(_vdata, ABSTRACT_SLOT_COUNT * sizeof(void*), 16,
                                                                  "Gfx", "vertex table", __FILE__, __LINE__, 0));
    if (table) _vdata = table;
    // The kept copies are freed, the marker is cleared and the caller's usage flags are restored.
    freeVec4Array(_initialPositions);
    freeVec4Array(_initialNormals);
    freeVec4Array(_initialBinormals);
    freeVec4Array(_initialTangents);
    _reserved1 = 0;
    _usageFlags = savedUsageFlags;
}

} // namespace Gfx
} // namespace Vesk
