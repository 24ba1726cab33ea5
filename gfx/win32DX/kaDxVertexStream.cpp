/*
 * Turns a vertex-data list into one interleaved vertex block and a Direct3D 9 vertex buffer.
 * configure sorts the blocks by component type and takes their smallest vertex count. It may fall
 * back from shader to software blending, then lets buildStrideFromComponent_Dx set the component
 * flags and the stride. For software blending it keeps four-float copies of the direction blocks,
 * then allocates stride × count bytes, and fillVertexBuffer_Dx writes each block into its column
 * and records the column's byte offset in the block's user ID. Binding a context creates the
 * Direct3D buffer through restoreVertexBuffer_Dx, and updateVertexBuffer_Dx copies the raw block
 * into it; reset undoes all of this.
 */
#include "win32DX/kaDxVertexStream.h"

#include "win32DX/kaDxBuffers.h"
#include "win32DX/kaDxVertexArray2.h"
#include "win32DX/kaDxVisualContext.h"

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>

#include <algorithm>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

// Blend weights per vertex of a weight block by its list class; 0 for a class the stream cannot use.
unsigned int weightsPerVertex(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    if (!list) return 0;
    if (list->isOfExactType(kaFloatList::getClassMetaSafe())) return data->getComponentSize();
    if (list->isOfExactType(kaVec2fList::getClassMetaSafe())) return 2;
    if (list->isOfExactType(kaVec3fList::getClassMetaSafe())) return 3;
    if (list->isOfExactType(kaVec4fList::getClassMetaSafe())) return 4;
    return 0;
}

// Counts blend indices per vertex from the index block's list class: the component size for a byte
// list, 3 or 4 for byte vectors, and 0 for any other list or for no list.
unsigned int indicesPerVertex(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    if (!list) return 0;
    if (list->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) return data->getComponentSize();
    if (list->isOfExactType(kaVec3ucList::getClassMetaSafe())) return 3;
    if (list->isOfExactType(kaVec4ucList::getClassMetaSafe())) return 4;
    return 0;
}

// Vertices of a block: whole components in its list.
unsigned int verticesOf(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    if (!list || data->getComponentSize() == 0) return 0;
    // Integer division drops a partial component; for example, 14 floats with component size 3
    // give 4 vertices.
    return static_cast<unsigned int>(list->getCount()) / data->getComponentSize();
}

// The stream's vertex count is the smallest count of its blocks (counted: whether a block was seen); a
// block without vertices leaves none.
void foldCount(unsigned int& count, bool& counted, unsigned int n)
{
    // The first block sets the count whatever its size; later blocks can only lower it. For
    // example, blocks of 8, 6 and 10 vertices leave 6.
    if (!counted || count > n) count = n;
    counted = true;
}

// Gives a block's bytes per vertex as element size × component size; for example, a 4-byte element
// with component size 3 takes 12 bytes.
unsigned int defaultSize(const kaVertexData* data)
{
    const kaDataList* list = data->getData();
    return list ? static_cast<unsigned int>(list->getElementSize()) * data->getComponentSize() : 0;
}

// A copy of a direction or position block as four-float vectors (w = 1), kept beside the stream.
kaVertexData* keepAsVec4(kaMemoryPool* pool, const kaVertexData* data, VD::KA_VERTEX_COMPONENT_TYPE type)
{
    // The caller has already checked that the block holds a kaVec3fList, so the source is not
    // tested for null here.
    const kaVec3fList* source = kaVec3fList::dynamicCast(data->getData());
    kaSmartPointer<kaVec4fList> vectors;
    vectors.adopt(kaVec4fList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
    kaVertexData* kept = kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    // On any failed allocation or sizing the half-built block is released and null is returned;
    // the vector list goes with its smart pointer.
    if (!vectors || !kept || !vectors->setCount(source->getCount())) {
        kaObject::release(kept);
        return nullptr;
    }
    for (int v = 0; v < source->getCount(); ++v) {
        const kaVec3f& p = source->getArray()[v];
        vectors->getArray()[v] = kaVec4f(p.x, p.y, p.z, 1.0f);
    }
    kept->setData(vectors);
    kept->setComponentType(type);
    // Abstract blocks are skipped by the counting, stride and fill loops, so the kept copy never
    // takes a column in the interleaved block.
    kept->setAbstract(true);
    return kept;
}

// A block sharing the element list of another, marked abstract.
kaVertexData* keepShared(kaMemoryPool* pool, const kaVertexData* data)
{
    kaVertexData* kept = kaVertexData::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
    if (!kept) return nullptr;
    // The list object itself is handed over, so the kept block sees the same elements as the
    // source block.
    kept->setData(const_cast<kaDataList*>(data->getData()));
    kept->setComponentType(data->getComponentType());
    kept->setComponentIndex(data->getComponentIndex());
    kept->setComponentSize(data->getComponentSize());
    kept->setUserID(data->getUserID());
    kept->setComponentFraction(data->getComponentFraction());
    kept->setComponentFractionScale(data->getComponentFractionScale());
    kept->setComponentFractionOffset(data->getComponentFractionOffset());
    kept->setCompressionType(data->getCompressionType());
    // Marked abstract for the same reason as the four-float copies: it must not take a second
    // column in the vertex.
    kept->setAbstract(true);
    return kept;
}

} // namespace

// The stream starts bound to no context; initVertexBuffer requires exactly that.
kaDxVertexStream::kaDxVertexStream() : _context(nullptr) {}

KA_GFX_REFLECT_CLASS(kaDxVertexStream, KA_ABSTRACT)
{
    // The stream's list of vertex arrays is constructed with it but not saved.
    KA_FIELD(vertexArrays)->setConstruct(true)->setPersistent(false);
    KA_GFX_PLATFORM_PROXY();
    KA_WRITE_PROXY(kaVertexStream);
    // Registers after the non-counting array list, which is why that list declares no dependency
    // on its element class.
    KA_DEPENDS_ON(kaNonRefCountedDxVertexArray2List);
}

KA_GFX_REFLECT_CLASS(kaNonRefCountedDxVertexStreamList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaDxVertexStream);
}

int kaDxVertexStream::compareVertexDataHelper_Dx(const void* first, const void* second)
{
    const kaVertexData* a = *static_cast<const kaVertexData* const*>(first);
    const kaVertexData* b = *static_cast<const kaVertexData* const*>(second);
    // This is not a three-way comparison: it gives 1 only when the first type is lower than the
    // second, and 0 for equal types. The sort at configure swaps the arguments to use it as "comes
    // before".
    return a->getComponentType() < b->getComponentType() ? 1 : 0;
}

bool kaDxVertexStream::configure(kaSmartPointer<kaVertexDataList> list, kaIndexArray*, kaPrimLengthArray*,
                                 kaVisualContext* context)
{
    if (!context) kaReportInternalError(__FILE__, __LINE__, "vc != NULL");
    if (_streamMode == KA_VERTEX_STREAM_COMPILE_EVERYTHING) {
        kaReportWarning("Stream mode KA_VERTEX_STREAM_COMPILE_EVERYTHING is deprecated, use "
                        "KA_VERTEX_STREAM_COMPILE_ALL instead");
    }
    // Checks the list only after the context and the stream mode have been reported, so those
    // reports are made even when the list is missing.
    if (!list) return false;

    // Highest component type first: the order of the components in the vertex.
    kaObject** entries = const_cast<kaObject**>(list->getArray());
    // Sorts the list's own array in place, so the caller's list is reordered too. The stable sort
    // keeps blocks of equal type, such as two texture coordinates, in their given order.
    std::stable_sort(entries, entries + list->getCount(), [](kaObject* a, kaObject* b) {
        const kaVertexData* first = static_cast<const kaVertexData*>(a);
        const kaVertexData* second = static_cast<const kaVertexData*>(b);
        // Traced: for a block a of type 3 and b of type 1, the call on (b, a) returns 1, so a
        // comes first.
        return compareVertexDataHelper_Dx(&second, &first) == 1;
    });

    // Only concrete blocks with a nonzero component size are counted. A zero count fails before
    // any stream state changes.
    unsigned int count = 0;
    bool counted = false;
    for (int e = 0; e < list->getCount(); ++e) {
        const kaVertexData* data = list->get(e);
        if (!data || data->getAbstract() || data->getComponentSize() == 0) continue;
        foldCount(count, counted, verticesOf(data));
    }
    if (count == 0) return false;
    _count = count;
    _vertexDataList = list;

    // Must run before the stride is built, because the stride depends on the blending state. For
    // example, a float weight list of component size 6 gives 6 weights, and the stream switches to
    // software blending.
    if (_vertexShaderBlendingState) {
        const kaVertexData* weights = list->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0);
        const kaVertexData* indices = list->findVertexData(VD::KA_VERTEX_COMPONENT_INDEX, 0);
        if ((weights && weightsPerVertex(weights) > 4) || (indices && indicesPerVertex(indices) > 4)) {
            kaReportNotice("Number of weights too large for vertex blending. \t\t\t\t\t\t\t\tSwitching from vertex "
                           "shader blending mode to software vertex blending mode.\t\t\t\t\t\t\t\tThis might be a "
                           "performance warning.");
            _vertexShaderBlendingState = false;
        }
    }

    // buildStrideFromComponent_Dx also sets the component flags and recomputes _count, so the
    // weight test below relies on it having run.
    unsigned char stride = 0;
    if (!buildStrideFromComponent_Dx(&stride)) return false;
    _stride = stride;
    _isConfigured = true;

    // The weight flag comes from the stride pass, so copies for software blending are kept only
    // when a usable weight block exists.
    if (!_vertexShaderBlendingState && hasComponent_Dx(HAS_WEIGHT)) prepareSoftwareBlending();

    // For example, a stride of 36 bytes and 100 vertices need a block of 3600 bytes; a zero size
    // allocates nothing.
    const size_t bytes = static_cast<size_t>(_stride) * _count;
    void* block = bytes
        ? kaMemory::kaMallocFromPoolTracked(bytes, getMemoryPool(), 16, "Gfx", nullptr, __FILE__, __LINE__, 0)
        : nullptr;
    if (bytes && !block) return false;
    // The raw block is stored before it is filled, so the stream owns it from here on; reset frees
    // it.
    setRawVertexStream(block);
    fillVertexBuffer_Dx(static_cast<unsigned char*>(block), _count, _stride);
    // Binding the context is what creates the Direct3D buffer, so the raw block is filled first.
    setContext_Dx(context);
    return true;
}

// Sums the bytes per vertex of each concrete block and sets the component flags, texture slots,
// and weight and index counts. The flags are OR-ed in and only reset clears them. For example,
// blocks of 12, 12, 4 and 8 bytes give a stride of 36.
bool kaDxVertexStream::buildStrideFromComponent_Dx(unsigned char* stride)
{
    unsigned int bytesPerVertex = 0;
    unsigned int count = 0;
    bool counted = false;
    unsigned int indexEntries = 0;
    unsigned int texCoords = 0;
    const kaVertexDataList* list = _vertexDataList;
    for (int e = 0; list && e < list->getCount(); ++e) {
        kaVertexData* data = list->get(e);
        if (!data || data->getAbstract()) continue;
        unsigned int bytes = defaultSize(data);
        // Colors, normals, positions and the like keep their default size; only weights and
        // indices change their bytes below.
        switch (data->getComponentType()) {
        case VD::KA_VERTEX_COMPONENT_POSITION:
            _componentFlags |= HAS_POSITION;
            break;
        case VD::KA_VERTEX_COMPONENT_COLOR:
            if (data->getComponentIndex() == 0) _componentFlags |= HAS_DIFFUSE;
            else if (data->getComponentIndex() == 1) _componentFlags |= HAS_SPECULAR;
            break;
        case VD::KA_VERTEX_COMPONENT_NORMAL:
            _componentFlags |= HAS_NORMAL;
            break;
        case VD::KA_VERTEX_COMPONENT_TEXCOORD:
            _componentFlags |= HAS_TEXCOORD;
            ++texCoords;
            break;
        case VD::KA_VERTEX_COMPONENT_WEIGHT: {
            const unsigned int n = weightsPerVertex(data);
            // An unusable weight block is skipped entirely, including its vertex count.
            if (n == 0) continue;
            _componentFlags |= HAS_WEIGHT;
            _computedWeightCount = static_cast<unsigned char>(n);
            // With shader blending, weight slot 0 is widened to four floats (16 bytes). With
            // software blending the weights take no bytes in the vertex, since they are kept
            // beside the stream instead.
            if (_vertexShaderBlendingState && n <= 4) {
                if (data->getComponentIndex() == 0) _computedWeightCount = 4;
                bytes = 4u * _computedWeightCount;
            } else {
                if (data->getComponentIndex() == 0) _computedWeightCount = static_cast<unsigned char>(n);
                bytes = 0;
            }
            break;
        }
        case VD::KA_VERTEX_COMPONENT_INDEX: {
            const kaDataList* indices = data->getData();
            // Only the first index block sets the index count. A later byte list of more than four
            // indices per vertex is skipped, and lists of any other class are skipped as well.
            if (indices && indices->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) {
                if (indexEntries == 0) _computedIndexCount = static_cast<unsigned char>(data->getComponentSize());
                else if (data->getComponentSize() > 4) continue;
            } else if (indices &&
                       (indices->isOfExactType(kaVec3ucList::getClassMetaSafe()) ||
                        indices->isOfExactType(kaVec4ucList::getClassMetaSafe()))) {
                if (indexEntries == 0) _computedIndexCount = static_cast<unsigned char>(indicesPerVertex(data));
            } else {
                continue;
            }
            _componentFlags |= HAS_INDEX;
            // In the shader the indices travel as four packed bytes. In software mode they take no
            // bytes, and the entry count restarts, so the next index block sets the count again.
            if (_vertexShaderBlendingState) {
                _computedIndexCount = 4;
                bytes = 4;
                ++indexEntries;
            } else {
                bytes = 0;
                indexEntries = 0;
            }
            break;
        }
        // Binormals, tangents and custom blocks each take a texture-coordinate slot, as texture
        // coordinates do.
        case VD::KA_VERTEX_COMPONENT_BINORMAL:
            _componentFlags |= HAS_BINORMAL;
            ++texCoords;
            break;
        case VD::KA_VERTEX_COMPONENT_TANGENT:
            _componentFlags |= HAS_TANGENT;
            ++texCoords;
            break;
        case VD::KA_VERTEX_COMPONENT_SIZE:
            _componentFlags |= HAS_SIZE;
            break;
        case VD::KA_VERTEX_COMPONENT_CUSTOM:
            ++texCoords;
            break;
        default:
            break;
        }
        bytesPerVertex += bytes;
        // Weight and index blocks skipped by continue above never reach this fold.
        if (data->getComponentSize() > 0) foldCount(count, counted, verticesOf(data));
    }
    // The stride is stored in an unsigned char, so a layout over 255 bytes cannot be represented
    // and fails.
    if (bytesPerVertex > 255) {
        kaReportError("The vertex layout of the stream takes %u bytes; a stream vertex holds at most 255.",
                      bytesPerVertex);
        return false;
    }
    *stride = static_cast<unsigned char>(bytesPerVertex);
    // Replaces the count from configure with the count of the blocks that passed this pass.
    _count = count;
    _computedTexCoordCount = static_cast<unsigned char>(texCoords);
    return true;
}

// Writes each concrete block into its column of the interleaved buffer at a running byte offset. A
// block's user ID ends as its offset in the vertex, or -1 when it takes no column; blocks that are
// not placed do not advance the offset.
void kaDxVertexStream::fillVertexBuffer_Dx(unsigned char* buffer, unsigned int count, unsigned char stride)
{
    // A mismatched stride is only reported; the given stride is still used to step through the
    // buffer.
    if (stride != _stride) kaReportWarning("The given stride is different from the stride of the vertex buffer");
    if (count > _count) {
        kaReportWarning("The given count is bigger than the actual count of the vertex buffer.");
        // The blocks hold no more vertices than the stream counts.
        count = _count;
    }
    const kaVertexDataList* list = _vertexDataList;
    if (!buffer || !list) return;
    // Set when shader blending is on and copies for software blending exist. In that mode only
    // positions and normals are written, from their four-float copies; other blocks get an offset
    // but no bytes.
    const bool keptCopiesFill = _vertexShaderBlendingState && _initialVertexData;
    unsigned int offset = 0;
    for (int e = 0; e < list->getCount(); ++e) {
        kaVertexData* data = list->get(e);
        if (!data || data->getAbstract()) continue;
        data->setUserID(-1);
        const kaDataList* source = data->getData();
        const unsigned int componentSize = data->getComponentSize();
        const unsigned int size = defaultSize(data);
        unsigned int bytes = size;
        bool placed = true;
        unsigned char* first = buffer + offset;

        if (keptCopiesFill) {
            kaReportError("This code not expected to be called");
            const bool position = data->getComponentType() == VD::KA_VERTEX_COMPONENT_POSITION;
            const bool normal = data->getComponentType() == VD::KA_VERTEX_COMPONENT_NORMAL;
            if (position || normal) {
                if (size != 12) {
                    if (position) kaReportError("Position component size is %d, should be %d bytes", size, 12);
                    else kaReportError("Normal component size is %d, should be %d bytes", size, 12);
                }
                const kaVertexData* kept = position ? _initialPositions.getRaw() : _initialNormals.getRaw();
                const kaVec4fList* vectors = kept ? kaVec4fList::dynamicCast(kept->getData()) : nullptr;
                if (!vectors) {
                    if (position) kaReportError("Initial positions array doesn't exist.  Configuration error.");
                    else kaReportError("Initial normals array doesn't exist.  Configuration error.");
                } else if (size >= 12) {
                    // Only the first 12 bytes (x, y, z) of each kept four-float vector are copied.
                    const unsigned int n = std::min(_count, static_cast<unsigned int>(vectors->getCount()));
                    for (unsigned int v = 0; v < n; ++v) std::memcpy(first + v * stride, &vectors->getArray()[v], 12);
                }
            }
        } else if (data->getComponentType() == VD::KA_VERTEX_COMPONENT_COLOR) {
            // Each color is packed into a 32-bit word in the Direct3D layout, 4 bytes per
            // component; for example, component size 2 fills 8 bytes per vertex.
            if (const kaVec4ucList* colors = kaVec4ucList::dynamicCast(source)) {
                for (unsigned int v = 0; v < count; ++v) {
                    for (unsigned int k = 0; k < componentSize; ++k) {
                        const unsigned int word =
                            colors->getArray()[v * componentSize + k].packColor(KA_MATH_COLORSPACE_FORMAT_DX);
                        std::memcpy(first + v * stride + 4 * k, &word, 4);
                    }
                }
            } else if (const kaUnsignedIntList* words = kaUnsignedIntList::dynamicCast(source)) {
                // Plain 32-bit colors have their red and blue bytes exchanged instead of being
                // repacked.
                for (unsigned int v = 0; v < count; ++v) {
                    for (unsigned int k = 0; k < componentSize; ++k) {
                        const unsigned int word = kaDxSwapRedBlue(words->getArray()[v * componentSize + k]);
                        std::memcpy(first + v * stride + 4 * k, &word, 4);
                    }
                }
            } else {
                placed = false;
            }
        } else if (data->getComponentType() == VD::KA_VERTEX_COMPONENT_WEIGHT) {
            // Weights take a column only with shader blending and a usable list; otherwise they
            // are left for software blending and take no bytes.
            bytes = 0;
            placed = false;
            if (_vertexShaderBlendingState && source) {
                unsigned int dimension = 0;
                // A float list with more than four weights per vertex gives dimension 0 and is not
                // placed.
                if (source->isOfExactType(kaFloatList::getClassMetaSafe()))
                    dimension = componentSize <= 4 ? componentSize : 0;
                else if (source->isOfExactType(kaVec2fList::getClassMetaSafe())) dimension = 2;
                else if (source->isOfExactType(kaVec3fList::getClassMetaSafe())) dimension = 3;
                else if (source->isOfExactType(kaVec4fList::getClassMetaSafe())) dimension = 4;
                // A float list steps by its component size, a vector list by one vector.
                const unsigned int step =
                    source->isOfExactType(kaFloatList::getClassMetaSafe()) ? componentSize : dimension;
                if (dimension > 0) {
                    const float* floats = static_cast<const float*>(source->getData());
                    for (unsigned int v = 0; v < count; ++v) {
                        float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                        // Pads to four floats. For example, a float list of component size 3
                        // copies floats 3v to 3v+2 and leaves the fourth weight at 0, so each
                        // vertex gets 16 bytes.
                        std::memcpy(weights, floats + static_cast<size_t>(v) * step, dimension * sizeof(float));
                        std::memcpy(first + v * stride, weights, sizeof(weights));
                    }
                    bytes = 16;
                    placed = true;
                }
            }
        } else if (data->getComponentType() == VD::KA_VERTEX_COMPONENT_INDEX) {
            // Indices follow the same rule as weights: written only with shader blending, and
            // otherwise given no column.
            bytes = 0;
            placed = false;
            if (_vertexShaderBlendingState && source) {
                unsigned int dimension = 0;
                unsigned int step = 0;
                if (source->isOfExactType(kaVec3ucList::getClassMetaSafe())) dimension = step = 3;
                else if (source->isOfExactType(kaVec4ucList::getClassMetaSafe())) dimension = step = 4;
                else if (source->isOfExactType(kaUnsignedCharList::getClassMetaSafe())) {
                    // A byte list with more than four indices keeps its first four but steps by
                    // its full size. For example, component size 6 reads bytes 6v to 6v+3.
                    dimension = std::min(componentSize, 4u);
                    step = componentSize;
                }
                if (dimension > 0) {
                    const unsigned char* bytesIn = static_cast<const unsigned char*>(source->getData());
                    for (unsigned int v = 0; v < count; ++v) {
                        unsigned char indices[4] = {0, 0, 0, 0};
                        // The indices are padded with zeros to four bytes per vertex.
                        std::memcpy(indices, bytesIn + static_cast<size_t>(v) * step, dimension);
                        std::memcpy(first + v * stride, indices, 4);
                    }
                    bytes = 4;
                    placed = true;
                }
            }
        } else {
            // Any other block is copied raw, size bytes per vertex, from the list's contiguous
            // data. Lists of other classes take no column.
            const bool copyable = source &&
                (kaFloatList::dynamicCast(source) || kaVec2fList::dynamicCast(source) ||
                 kaVec3fList::dynamicCast(source) || kaVec4fList::dynamicCast(source) ||
                 kaUnsignedIntList::dynamicCast(source) || kaUnsignedCharList::dynamicCast(source) ||
                 kaVec3ucList::dynamicCast(source) || kaVec4ucList::dynamicCast(source));
            if (copyable) {
                const unsigned char* from = static_cast<const unsigned char*>(source->getData());
                for (unsigned int v = 0; v < count; ++v) std::memcpy(first + v * stride, from + v * size, size);
            } else {
                placed = false;
            }
        }
        if (!placed) continue;
        // For example, a 12-byte position, a 12-byte normal and a 4-byte color get offsets 0, 12
        // and 24.
        data->setUserID(static_cast<int>(offset));
        offset += bytes;
    }
}

// Keeps the data that software blending starts from. The first position, normal, binormal and
// tangent blocks that hold three-float vectors are copied as four-float vectors, and the first
// weight and index blocks are shared; every kept block is also gathered in _initialVertexData.
void kaDxVertexStream::prepareSoftwareBlending()
{
    kaMemoryPool* pool = getMemoryPool();
    const kaVertexDataList* list = _vertexDataList;
    // The list of kept blocks is created on first use and then reused, so streams without a usable
    // block get none.
    auto keptList = [&]() -> kaVertexDataList* {
        if (!_initialVertexData) {
            _initialVertexData.adopt(
                kaVertexDataList::instantiateFromPoolTracked(pool, 16, "Gfx", nullptr, __FILE__, __LINE__, 0));
        }
        return _initialVertexData;
    };
    struct Direction {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        kaSmartPointer<kaVertexData>* kept;
        const char* check;
    };
    const Direction directions[] = {
        {VD::KA_VERTEX_COMPONENT_POSITION, &_initialPositions, "_initialPositions == NULL"},
        {VD::KA_VERTEX_COMPONENT_NORMAL, &_initialNormals, "_initialNormals == NULL"},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, &_initialBinormals, "_initialBinormals == NULL"},
        {VD::KA_VERTEX_COMPONENT_TANGENT, &_initialTangents, "_initialTangents == NULL"},
    };
    for (const Direction& direction : directions) {
        const kaVertexData* data = list->findVertexData(direction.type, 0);
        if (!data || !kaVec3fList::dynamicCast(data->getData())) continue;
        // A copy left from an earlier configure is reported; the new copy then replaces it.
        if (*direction.kept) kaReportInternalError(__FILE__, __LINE__, direction.check);
        direction.kept->adopt(keepAsVec4(pool, data, direction.type));
        if (*direction.kept && keptList()) keptList()->append(direction.kept->getRaw());
    }

    if (const kaVertexData* weights = list->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0)) {
        if (!kaFloatList::dynamicCast(weights->getData())) kaReportError("Blend weights must be of type kaFloatList");
        // A weight block of the wrong list class is reported but still shared. A missing block is
        // only reported, leaving _blendWeights as it was.
        _blendWeights.adopt(keepShared(pool, weights));
        if (_blendWeights && keptList()) keptList()->append(_blendWeights.getRaw());
    } else {
        kaReportError("No vertex data of type KA_VERTEX_COMPONENT_WEIGHT found");
    }
    if (const kaVertexData* indices = list->findVertexData(VD::KA_VERTEX_COMPONENT_INDEX, 0)) {
        if (!kaUnsignedCharList::dynamicCast(indices->getData())) {
            kaReportError("Blend indices must be of type kaUnsignedCharList");
        }
        // Index blocks get the same treatment: the wrong class is reported and still kept, and a
        // missing block is reported.
        _blendIndices.adopt(keepShared(pool, indices));
        if (_blendIndices && keptList()) keptList()->append(_blendIndices.getRaw());
    } else {
        kaReportError("No vertex data of type KA_VERTEX_COMPONENT_INDEX found");
    }
}

void kaDxVertexStream::setContext_Dx(kaVisualContext* context)
{
    // Hands the move between contexts to kaDxRebindBuffer. It is told whether a Direct3D buffer
    // exists, how to release it and how to bind to the new context through initVertexBuffer. reset
    // calls this with null to unbind.
    kaDxRebindBuffer(
        _context, context, this, _dxVertexBuffer != nullptr, [this] { releaseVertexBuffer_Dx(); },
        [this](kaVisualContext* c) { initVertexBuffer(c); });
}

void kaDxVertexStream::initVertexBuffer(kaVisualContext* context)
{
    // The stream must be unbound before it binds to a context.
    KA_CHECK(_context == NULL);
    kaDxBindBuffer(
        _context, context, this, [this] { return restoreVertexBuffer_Dx(); },
        [this] { kaDxReportNoVertexBuffer(_count); });
}

bool kaDxVertexStream::restoreVertexBuffer_Dx()
{
    // Creates the Direct3D buffer for the bound context. It returns false when the context cannot
    // restore now or the size is zero.
    if (!kaDxContextCanRestore(_context)) return false;
    KA_CHECK(_dxVertexBuffer == NULL);
    kaDxReportUnsynchronized(_context);
    if (_dxVertexBuffer) return true;
    DWORD usage = D3DUSAGE_WRITEONLY;
    // Read-write access and software blending with weights make the buffer dynamic, which also
    // lets updateVertexBuffer_Dx lock it with discard.
    if (_accessMode == KA_VERTEX_ACCESS_READ_WRITE || (!_vertexShaderBlendingState && hasComponent_Dx(HAS_WEIGHT))) {
        usage |= D3DUSAGE_DYNAMIC;
    }
    if (_context->getSoftwareVertexProcessingState_Dx()) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    KA_CHECK(getStride() > 0);
    // For example, a stride of 36 bytes and 100 vertices create a 3600-byte buffer.
    const UINT size = static_cast<UINT>(_stride) * _count;
    if (size == 0) {
        kaReportNotice("Can not create 0 length vertex buffers (getCount() = %d, stride = %d).",
                       static_cast<int>(_count), static_cast<int>(_stride));
        return false;
    }
    IDirect3DDevice9* device = getDevice(_context);
    IDirect3DVertexBuffer9* vb = nullptr;
    // Dynamic usage in Direct3D 9 requires the default pool, which is why the buffer is created
    // there.
    D3DPOOL pool = D3DPOOL_DEFAULT;
    const HRESULT res = kaDxCreateVertexBuffer(device, size, usage, pool, vb, nullptr);
    if (kaCheckDXCall(__FILE__, __LINE__, "res", res) != D3D_OK) return false;
    KA_CHECK(vb != NULL);
    if (!vb) return false;
    _dxVertexBuffer = vb;
    _dxVertexBufferUsageFlags = usage;
    // Marked dirty because a fresh buffer holds none of the raw block yet.
    markDirty();
    return true;
}

void kaDxVertexStream::releaseVertexBuffer_Dx()
{
    if (!_dxVertexBuffer) return;
    // When the release fails, the usage flags are kept along with the buffer.
    if (!kaDxReleaseBuffer(_context, _dxVertexBuffer, __FILE__, __LINE__)) return;
    _dxVertexBufferUsageFlags = 0;
}

void kaDxVertexStream::updateVertexBuffer_Dx()
{
    if (!_dxVertexBuffer) {
        kaReportError("Internal vertex buffer not initialized. That should never happen at this point.");
        return;
    }
    // Discarding is allowed only on dynamic buffers, so static buffers are locked without flags.
    const DWORD flags = (_dxVertexBufferUsageFlags & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
    const UINT offset = 0;
    // In Direct3D 9, an offset and size of 0 lock the whole buffer.
    const UINT size = 0;
    void* buffer = nullptr;
    if (kaCheckDXCall(__FILE__, __LINE__, "getDxVertexBuffer()->Lock( offset, size, (void**) &buffer, flags )",
                      getDxVertexBuffer()->Lock(offset, size, &buffer, flags)) != D3D_OK ||
        !buffer) {
        kaReportNotice("Could not lock vertex buffer.");
        return;
    }
    // Copies stride × count bytes, which is the same size the buffer was created with.
    if (_stream) std::memcpy(buffer, _stream, static_cast<size_t>(_stride) * _count);
    kaCheckDXCall(__FILE__, __LINE__, "getDxVertexBuffer()->Unlock()", getDxVertexBuffer()->Unlock());
    _dxVertexBufferDirtyFlags = CLEAN;
}

void* kaDxVertexStream::createVertexShaderDeclaration_Dx(const kaVertexDataList*, unsigned int*, int)
{
    return nullptr;
}

void kaDxVertexStream::reset()
{
    // The buffer is released under the context's data semaphore. This needs _context, so it must
    // happen before setContext_Dx(nullptr) below.
    if (_dxVertexBuffer && _context) kaDxUnderDataSemaphore(_context, [this] { releaseVertexBuffer_Dx(); });
    if (_stream) {
        kaFreeTrackedInline(_stream, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        _stream = nullptr;
    }
    // Drops the kept copies and the shared weight and index blocks, so the next configure can keep
    // them again without an internal-error report.
    _initialVertexData = nullptr;
    _initialPositions = nullptr;
    _initialNormals = nullptr;
    _initialBinormals = nullptr;
    _initialTangents = nullptr;
    _blendWeights = nullptr;
    _blendIndices = nullptr;
    if (_dxVertexDeclaration) _dxVertexDeclaration->setCount(0);
    _componentFlags = 0;
    // Unbinds the context and clears the configured state, so the next configure runs in full.
    setContext_Dx(nullptr);
    _isConfigured = false;
    kaDxCommonVertexStream::reset();
}

void kaDxVertexStream::userInstantiate(bool full)
{
    // Blending is switched off before the base instantiation, which may turn it on. The global
    // switch for disabling vertex-shader blending then overrides that, but only for a full
    // instantiation.
    _vertexShaderBlendingState = false;
    kaDxCommonVertexStream::userInstantiate(full);
    if (kaDxVertexArray1_1::getDisableVertexShaderBlending() && full && _vertexShaderBlendingState) {
        kaReportNotice("Disabling vertex blending for vertex stream %p", static_cast<void*>(this));
        _vertexShaderBlendingState = false;
    }
}

void kaDxVertexStream::userRelease()
{
    // Frees the Direct3D buffer and the raw block before the base release runs.
    reset();
    kaDxCommonVertexStream::userRelease();
}

void kaDxVertexStream::userResetFields(bool)
{
    reset();
}

void kaDxVertexStream::userCopyDeep(const kaObject* source)
{
    // Whatever context or raw block the base copy leaves in the fields is cleared first, so the
    // reset below neither frees the source's block nor releases a buffer through its context.
    kaDxCommonVertexStream::userCopyDeep(source);
    // The copy owns no memory of the source: it is configured anew.
    _context = nullptr;
    _stream = nullptr;
    reset();
}

void kaDxVertexStream::userCopyShallow(const kaObject* source)
{
    // The shallow copy is cleared and reset the same way as the deep copy.
    kaDxCommonVertexStream::userCopyShallow(source);
    _context = nullptr;
    _stream = nullptr;
    reset();
}

} // namespace Gfx
} // namespace Vesk
