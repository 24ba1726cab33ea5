/*
 * Gives Direct3D vertex streams their edit windows, their copy-back and CPU skinning.
 * getEditableComponent points an edit either into the kept abstract copy of component 0, or,
 * through adjustComponentOffset_Dx, into the interleaved concrete stream at the component's byte
 * offset. commitComponentEdits always marks the buffer dirty and copies abstract edits back into
 * the stream. blendVertices fetches a concrete window for each wanted component, blends the kept
 * vectors into it with the matrix palette, then commits. Reflection saves only count and stride;
 * the Direct3D buffer, the flags, the kept copies and the declaration are runtime state.
 */
#include <kaGfx/kaDxCommonVertexStream.h>

#include "common/kaNestedMetaEnum.h"
#include "dxCommon/kaDxStatistics.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>
#include <corvale/kaMathLists.h>
#include <corvale/kaMatrix44f.h>
#include <corvale/kaVectorBlending.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaVertexData VD;

// The kept copy (abstract) or the placed block (not abstract) of a component.
kaVertexData* findEntry(const kaVertexDataList* list, unsigned int type, unsigned int index, bool abstract)
{
    // A missing list finds nothing, so callers see a missing component.
    if (!list) return nullptr;
    return list->findVertexData(
        kaCompareVertexData().type(static_cast<VD::KA_VERTEX_COMPONENT_TYPE>(type)).index(index).abstract(abstract));
}

} // namespace

// Registers the component flags and the vertex buffer dirty states as enums nested in this class.
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxCommonVertexStream, COMPONENT_FLAGS, KA_DX_STREAM_COMPONENT_FLAGS_VALUES)

#define KA_DX_VB_DIRTY_FLAGS_VALUES(X) X(CLEAN, 0) X(DIRTY, 1) X(DIRTY_NO_OVERWRITE, 2)
KA_GFX_DEFINE_NESTED_META_ENUM(kaDxCommonVertexStream, VB_DIRTY_FLAGS, KA_DX_VB_DIRTY_FLAGS_VALUES)
#undef KA_DX_VB_DIRTY_FLAGS_VALUES

kaDxCommonVertexStream::kaDxCommonVertexStream()
    : _count(0), _stride(0), _computedWeightCount(0), _computedIndexCount(0), _computedTexCoordCount(0),
      _dxVertexBuffer(nullptr), _dxVertexBufferDirtyFlags(0), _dxVertexBufferUsageFlags(0), _componentFlags(0),
      _blendIndex(0), _useConcreteBuffer(true)
{}

// Count and stride are the only fields saved. Every other field is rebuilt at run time, and the
// Direct3D buffer is not copied either.
KA_GFX_REFLECT_CLASS(kaDxCommonVertexStream, KA_ABSTRACT)
{
    KA_FIELD(count);
    KA_FIELD(stride);
    KA_FIELD(computedWeightCount)->setPersistent(false);
    KA_FIELD(computedIndexCount)->setPersistent(false);
    KA_FIELD(computedTexCoordCount)->setPersistent(false);
    KA_FIELD(dxVertexBuffer)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_FIELD(dxVertexBufferDirtyFlags)->setPersistent(false);
    KA_FIELD(dxVertexBufferUsageFlags)->setPersistent(false);
    KA_FIELD(componentFlags)->setPersistent(false);
    KA_FIELD(initialVertexData)->setPersistent(false);
    KA_FIELD(initialPositions)->setPersistent(false);
    KA_FIELD(initialNormals)->setPersistent(false);
    KA_FIELD(initialBinormals)->setPersistent(false);
    KA_FIELD(initialTangents)->setPersistent(false);
    KA_FIELD(blendWeights)->setPersistent(false);
    KA_FIELD(blendIndices)->setPersistent(false);
    KA_FIELD(blendIndex)->setPersistent(false);
    // New streams use the concrete buffer unless told otherwise.
    KA_FIELD(useConcreteBuffer)->setDefault(true)->setPersistent(false);
    // Every stream keeps its own element list (a copy starts with an empty one of its own).
    KA_FIELD(dxVertexDeclaration)
        ->setConstruct(true)
        ->setPersistent(false)
        ->setDeepCopyMethod(KA_FIELD_METHOD_IGNORE)
        ->setShallowCopyMethod(KA_FIELD_METHOD_IGNORE);
    KA_GFX_PLATFORM_PROXY();
    // The element list class must be registered before this one, because the declaration field is
    // constructed with each stream.
    KA_DEPENDS_ON(kaDxVertexElementList);
}

void kaDxCommonVertexStream::getEditableComponent(kaComponentEditInfo2& edit)
{
    // The edit is returned untouched, so a caller sees whatever it set before the call.
    if (!_isConfigured) {
        kaReportNotice("Calls to getEditableComponent() on an unconfigured vertex stream will not succeed");
        return;
    }
    edit._colorSpaceFormat = KA_MATH_COLORSPACE_FORMAT_DX;
    // A request of 0, or one above the vertex count, means all vertices; with 100 vertices, 0 or
    // 150 becomes 100.
    if (edit._numComponents == 0 || edit._numComponents > _count) edit._numComponents = _count;

    // Only component index 0 has a kept copy, and only edits that ask for abstract data are served
    // from it.
    if (_initialVertexData && edit._componentIndex == 0 && edit._useAbstractData) {
        if (kaVertexData* kept = findEntry(_initialVertexData, edit._componentType, 0, true)) {
            const kaDataList* list = kept->getData();
            if (!list) {
                kaReportError("Data list should not be NULL on vertexData object");
                return;
            }
            const unsigned int elements = static_cast<unsigned int>(list->getCount());
            // The stride is the element size times the component size; for example, 4-byte floats
            // with 3 per vertex give 12.
            edit._stride = static_cast<unsigned int>(list->getElementSize()) * kept->getComponentSize();
            // The window starts startIndex vertices into the kept copy. It runs from there to the
            // copy's end, whatever count was requested.
            edit._componentData = static_cast<unsigned char*>(const_cast<void*>(list->getData())) +
                static_cast<size_t>(edit._startIndex) * edit._stride;
            // A window that starts past the copy holds no vertex.
            edit._numComponents = edit._startIndex < elements ? elements - edit._startIndex : 0;
            edit._elementCount = static_cast<unsigned int>(list->getElementCount());
            edit._componentFraction = kept->getComponentFraction();
            edit._componentFractionScale = kept->getComponentFractionScale();
            edit._componentFractionOffset = kept->getComponentFractionOffset();
            return;
        }
    }

    // The concrete path uses the interleaved vertex stride. The base pointer is the stream when
    // there is one, otherwise a pointer the caller already put in the edit.
    edit._stride = _stride;
    if (_stream) {
        edit._componentData = static_cast<unsigned char*>(_stream);
        adjustComponentOffset_Dx(edit);
    } else if (edit._componentData) {
        adjustComponentOffset_Dx(edit);
    } else {
        kaReportError("getEditableComponent() called with invalid componentData");
    }
}

// The block's user id is used as the component's byte offset within a vertex.
void kaDxCommonVertexStream::adjustComponentOffset_Dx(kaComponentEditInfo2& edit)
{
    if (!_vertexDataList) {
        kaReportError("Vertex stream has not been configured");
        edit._numComponents = 0;
        return;
    }
    kaVertexData* data = findEntry(_vertexDataList, edit._componentType, edit._componentIndex, false);
    // A block that the fill did not place (user id -1) is not in the vertex either.
    if (!data || data->getUserID() < 0) {
        kaReportWarning("Asking for a non existing component.");
        edit._numComponents = 0;
        return;
    }
    // With user id 12, stride 32 and start 5, the window starts 12 + 160 = 172 bytes in.
    edit._componentData +=
        static_cast<size_t>(data->getUserID()) + static_cast<size_t>(edit._stride) * edit._startIndex;
    // The requested count is the end of the window here; one below the start leaves no vertex.
    edit._numComponents = edit._numComponents > edit._startIndex ? edit._numComponents - edit._startIndex : 0;
    if (const kaDataList* list = data->getData()) {
        // The element size and count are updated only when the block has a data list; otherwise
        // the caller's values stay.
        edit._elementSize = static_cast<unsigned int>(list->getElementSize()) * data->getComponentSize();
        edit._elementCount = static_cast<unsigned int>(list->getElementCount());
    }
    edit._componentFraction = data->getComponentFraction();
    edit._componentFractionScale = data->getComponentFractionScale();
    edit._componentFractionOffset = data->getComponentFractionOffset();
}

// Marking dirty comes first, so every commit, even one that copies nothing back, makes the buffer
// be uploaded again.
void kaDxCommonVertexStream::commitComponentEdits(const kaComponentEditInfo2& edit)
{
    markDirty();
    // The copy-back runs only for abstract edits of component 0 with kept data, and not while
    // vertex-shader blending is on.
    if (!_initialVertexData || edit._componentIndex != 0 || _vertexShaderBlendingState || !edit._useAbstractData) {
        return;
    }
    kaVertexData* kept = findEntry(_initialVertexData, edit._componentType, 0, true);
    if (!kept) {
        kaReportWarning("Initial vertex data not found");
        return;
    }
    kaVertexData* concrete = findEntry(_vertexDataList, edit._componentType, 0, false);
    if (!concrete) {
        kaReportWarning("Concrete vertex data not found");
        return;
    }
    const kaDataList* concreteList = concrete->getData();
    // Without a stream, edit data, a placed block or a data list there is nothing to copy into, so
    // the commit ends after marking dirty.
    if (!_stream || !edit._componentData || concrete->getUserID() < 0 || !concreteList) return;
    const unsigned int bytesInVertex =
        static_cast<unsigned int>(concreteList->getElementSize()) * concrete->getComponentSize();
    // Only the component's own bytes of each vertex are written.
    unsigned int bytes = edit._stride < bytesInVertex ? edit._stride : bytesInVertex;
    if (bytesInVertex == 12 && (edit._stride == 12 || edit._stride == 16)) bytes = 12;
    unsigned int count = edit._numComponents;
    // The count is clamped to the vertices from startIndex to the end. With 100 vertices, start 90
    // and 20 requested, 10 are copied.
    if (edit._startIndex >= _count) count = 0;
    else if (count > _count - edit._startIndex) count = _count - edit._startIndex;
    unsigned char* destination =
        static_cast<unsigned char*>(_stream) + concrete->getUserID() + static_cast<size_t>(_stride) * edit._startIndex;
    const unsigned char* source = edit._componentData;
    // The source steps by the kept copy's stride and the destination by the interleaved vertex
    // stride.
    for (unsigned int v = 0; v < count; ++v) {
        std::memcpy(destination, source, bytes);
        source += edit._stride;
        destination += _stride;
    }
}

// Rewrites the whole concrete stream from the vertex data and marks it for upload; an unconfigured
// stream is left alone.
void kaDxCommonVertexStream::refillConcreteBuffer()
{
    if (!_isConfigured) return;
    fillVertexBuffer_Dx(static_cast<unsigned char*>(_stream), _count, _stride);
    markDirty();
}

void kaDxCommonVertexStream::blendVertices(unsigned int blendSequence, unsigned int matrixCount,
                                           const kaMatrix44f* matrices, const kaMatrix44f* normalMatrices, bool normals,
                                           bool tangents, bool binormals)
{
    // Both checks only report; blending continues.
    if (matrixCount >= 256) kaReportError("no more than 256 matrices are supported for vertex blending!!");
    if (_computedWeightCount != _computedIndexCount) {
        kaReportError("the number of weights and indices should be the same for vertex blending !");
    }
    if (_count == 0) return;
    // The same blend sequence on a buffer that is not dirty has already been blended, so the work
    // is skipped.
    if (_blendIndex == blendSequence && !vertexBufferDirty_Dx()) return;
    kaDxStatistics::add(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT, _count);
    // The sequence is recorded and the buffer marked before any check below can return, so a
    // failed blend is not retried for the same sequence.
    _blendIndex = blendSequence;
    markDirty();
    if (!_initialPositions) {
        kaReportInternalError(__FILE__, __LINE__, "_initialPositions should not be NULL.");
        return;
    }
    if (!kaVec4fList::dynamicCast(_initialPositions->getData())) {
        kaReportError("_initialPositions must be of type kaVec4fList");
    }
    if (_initialNormals && !kaVec4fList::dynamicCast(_initialNormals->getData())) {
        kaReportError("_initialNormals must be of type kaVec4fList");
    }
    if (_initialTangents && !kaVec4fList::dynamicCast(_initialTangents->getData())) {
        kaReportError("_initialTangents must be of type kaVec4fList");
    }
    if (_initialBinormals && !kaVec4fList::dynamicCast(_initialBinormals->getData())) {
        kaReportError("_initialBinormals must be of type kaVec4fList");
    }
    const kaFloatList* weightList = _blendWeights ? kaFloatList::dynamicCast(_blendWeights->getData()) : nullptr;
    const kaUnsignedCharList* indexList =
        _blendIndices ? kaUnsignedCharList::dynamicCast(_blendIndices->getData()) : nullptr;
    if (!weightList) kaReportError("_blendWeights must be of type kaFloatList");
    if (!indexList) kaReportError("_blendIndices must be of type kaUnsignedCharList");
    const float* weights = weightList ? weightList->getArray() : nullptr;
    const unsigned char* indices = indexList ? indexList->getArray() : nullptr;
    const unsigned int n = _computedWeightCount;
    // Weights and indices are read n per vertex: the lists must hold as many for every vertex.
    const bool complete = weights && indices && n > 0 &&
        static_cast<unsigned int>(weightList->getCount()) >= _count * n &&
        static_cast<unsigned int>(indexList->getCount()) >= _count * n;

    // One row per blendable component: its type, its kept source vectors, whether to blend it, and
    // whether it uses the position palette.
    struct Kind {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        kaVertexData* kept;
        bool wanted;
        bool position;
    };
    // Positions are always blended. Normals, tangents and binormals are blended only when the
    // caller asks and the stream has them.
    const Kind kinds[4] = {
        {VD::KA_VERTEX_COMPONENT_POSITION, _initialPositions, true, true},
        {VD::KA_VERTEX_COMPONENT_NORMAL, _initialNormals, normals && hasComponent_Dx(HAS_NORMAL), false},
        {VD::KA_VERTEX_COMPONENT_TANGENT, _initialTangents, tangents && hasComponent_Dx(HAS_TANGENT), false},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, _initialBinormals, binormals && hasComponent_Dx(HAS_BINORMAL), false}};
    for (const Kind& kind : kinds) {
        if (!kind.wanted) continue;
        kaComponentEditInfo2 edit;
        edit._componentType = kind.type;
        edit._componentIndex = 0;
        // A concrete window points straight into the stream at this component's offset, so the
        // blend writes into the vertices.
        edit._useAbstractData = false;
        getEditableComponent(edit);
        if (!edit._componentData) continue;
        const kaVec4fList* source = kind.kept ? kaVec4fList::dynamicCast(kind.kept->getData()) : nullptr;
        unsigned int count = edit._numComponents;
        // The count is clamped to the kept vectors, so reads never go past the source list.
        if (source && static_cast<unsigned int>(source->getCount()) < count) count = source->getCount();
        // When the weights or indices are incomplete the blend is skipped, but the commit below
        // still marks the buffer dirty.
        if (source && complete && count > 0) {
            // Positions use the matrices and the other components use the normal matrices.
            const kaMatrix44f* palette = kind.position ? matrices : normalMatrices;
            // Only positions with other than one weight per vertex use the general routine;
            // everything else uses the one-weight routine.
            if (kind.position && n != 1) {
                kaVectorBlending::blendVectors(source->getArray(), count, weights, indices, n, palette, matrixCount,
                                               edit._componentData, _stride);
            } else {
                kaVectorBlending::blendVectorsOneWeight(source->getArray(), count, weights, indices, n, palette,
                                                        matrixCount, edit._componentData, _stride);
            }
        }
        // Because the edit is not abstract, this commit only marks the buffer dirty.
        commitComponentEdits(edit);
    }
}

} // namespace Gfx
} // namespace Vesk
