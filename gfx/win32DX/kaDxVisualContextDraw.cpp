// kaDxVisualContext: the draw calls. Every draw runs the same road: preDrawCheck (validation, reports
// only), preDrawSetup (pending arrays, configuration of second-generation arrays, the state update,
// statistics, optional dump), one Direct3D draw through kaCheckDXCall, then postDrawCleanup.
// Second-generation data and classic arrays with a vertex buffer are drawn from their buffers; classic
// arrays kept in system memory with the user-pointer calls.
#include "win32DX/kaDxVisualContext.h"

#include "win32DX/index.h"
#include "win32DX/kaDxVertexArray2.h"
#include "win32DX/kaDxVertexStream.h"
#include "win32DX/vertex.h"

#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaVertexArray2.h>

#include <basken/kaReport.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Vesk {
namespace Gfx {

namespace {

// Maps each of the six supported draw types to its Direct3D primitive type. Any other value falls
// to the default and yields a zero primitive type.
D3DPRIMITIVETYPE toDxPrimitive(KA_GFX_DRAW type)
{
    switch (type) {
    case KA_GFX_DRAW_POINTS:
        return D3DPT_POINTLIST;
    case KA_GFX_DRAW_LINES:
        return D3DPT_LINELIST;
    case KA_GFX_DRAW_LINE_STRIP:
        return D3DPT_LINESTRIP;
    case KA_GFX_DRAW_TRIANGLES:
        return D3DPT_TRIANGLELIST;
    case KA_GFX_DRAW_TRIANGLE_STRIP:
        return D3DPT_TRIANGLESTRIP;
    case KA_GFX_DRAW_TRIANGLE_FAN:
        return D3DPT_TRIANGLEFAN;
    default:
        return static_cast<D3DPRIMITIVETYPE>(0);
    }
}

// Gives the readable name that dumpVertexArray prints in its first report line. Unknown types
// print as "<UNKNOWN>".
const char* primitiveName(KA_GFX_DRAW type)
{
    switch (type) {
    case KA_GFX_DRAW_POINTS:
        return "Points";
    case KA_GFX_DRAW_LINES:
        return "Lines";
    case KA_GFX_DRAW_LINE_STRIP:
        return "Line Strip";
    case KA_GFX_DRAW_TRIANGLES:
        return "Triangles";
    case KA_GFX_DRAW_TRIANGLE_STRIP:
        return "Triangle Strip";
    case KA_GFX_DRAW_TRIANGLE_FAN:
        return "Triangle Fan";
    default:
        return "<UNKNOWN>";
    }
}

} // namespace

// Counts the vertices (or indices) that numPrimitives of a type read. For example, 4 primitives
// read 4 points, 8 line-list vertices, 5 line-strip vertices, 12 triangle-list vertices, or 6
// strip or fan vertices. An unknown type is reported and counts as 0.
int kaDxVisualContext::getNumVerts(KA_GFX_DRAW type, int numPrimitives)
{
    switch (type) {
    case KA_GFX_DRAW_POINTS:
        return numPrimitives;
    case KA_GFX_DRAW_LINES:
        return 2 * numPrimitives;
    case KA_GFX_DRAW_LINE_STRIP:
        return numPrimitives + 1;
    case KA_GFX_DRAW_TRIANGLES:
        return 3 * numPrimitives;
    case KA_GFX_DRAW_TRIANGLE_STRIP:
    case KA_GFX_DRAW_TRIANGLE_FAN:
        return numPrimitives + 2;
    default:
        kaReportError("Unrecognized primitive type.");
        return 0;
    }
}

// Vertex count of stream 0, or 0 when nothing is bound there, so callers passing getArrayCount() -
// 1 as the last vertex pass -1 in that case. For second-generation data, a configured stream's
// count wins over the array's own count for component 0.
int kaDxVisualContext::getArrayCount() const
{
    if (_usesVertexArray2) {
        kaVertexArray2* array = _vertexArray2[0];
        if (!array) return 0;
        kaDxVertexStream* vs = getVertexStream(0);
        if (vs && vs->isConfigured()) return static_cast<int>(vs->getCount());
        return static_cast<int>(array->getCount(0));
    }
    return _vertexArray[0] ? static_cast<int>(_vertexArray[0]->getCount()) : 0;
}

// ---------------------------------------------------------------------------
// Draws

void kaDxVisualContext::draw(KA_GFX_DRAW type, int primitiveCount, int offset)
{
    // With neither a current nor a saved index array, offset is a first vertex. Otherwise it is a
    // first index.
    if (!_indexArray && !_savedIndexArray) {
        drawNonIndexed(type, primitiveCount, offset);
        return;
    }
    if (_usesVertexArray2) KA_CHECK(_vertexArray2[0] != NULL);
    else KA_CHECK(_vertexArray[0] != NULL);
    // The indexed draw may touch the whole array. With 100 vertices the range is 0..99.
    drawIndexed(type, primitiveCount, offset, 0, getArrayCount() - 1);
}

void kaDxVisualContext::drawNonIndexed(KA_GFX_DRAW type, int numPrimitives, int vertexOffset)
{
    // Zero or negative counts return before any check, setup or statistic.
    if (numPrimitives <= 0) return;
    // A low of -1 tells preDrawCheck the draw is non-indexed, so it checks offset plus the
    // vertices read against the vertex array instead of the index array.
    preDrawCheck(type, numPrimitives, vertexOffset, -1, -1);
    // Nothing can be drawn without a bound array.
    if (_usesVertexArray2 ? (!_vertexArray2[0] && !_savedVertexArray2) : (!_vertexArray[0] && !_savedVertexArray)) {
        return;
    }
    // Setup runs before the device test below, so saved arrays are restored and statistics are
    // counted even when no device exists.
    preDrawSetup(type, numPrimitives, vertexOffset, getArrayCount() - 1);
    if (!deviceExists_Dx()) return;
    const D3DPRIMITIVETYPE dxPrimType = toDxPrimitive(type);
    kaDxVertexArray1_1* va = _vertexArray[0];
    // Second-generation data is always drawn from its buffers. Classic arrays are drawn from them
    // only when stream 0 has a vertex buffer. vertexOffset becomes the start vertex.
    if (_usesVertexArray2 || (va && va->vertexBufferExists_Dx())) {
        kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->DrawPrimitive( dxPrimType, vertexOffset, numPrimitives)",
                      getDevice(this)->DrawPrimitive(dxPrimType, static_cast<UINT>(vertexOffset),
                                                     static_cast<UINT>(numPrimitives)));
    } else if (va && VERTEX_DATA(va, 0)) {
        // System-memory path: the pointer starts at the vertexOffset-th vertex. If stream 0 has
        // neither a buffer nor vertex data, nothing is drawn, but cleanup still runs.
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->DrawPrimitiveUP(dxPrimType, numPrimitives, VERTEX_DATA(_vertexArray[0], "
                      "vertexOffset), STRIDE(_vertexArray[0]))",
                      getDevice(this)->DrawPrimitiveUP(dxPrimType, static_cast<UINT>(numPrimitives),
                                                       VERTEX_DATA(va, static_cast<unsigned int>(vertexOffset)),
                                                       STRIDE(va)));
    }
    postDrawCleanup();
}

void kaDxVisualContext::drawIndexed(KA_GFX_DRAW type, int numPrimitives, int indexOffset, int minVertexIndex,
                                    int maxVertexIndex)
{
    if (numPrimitives <= 0) return;
    // minVertexIndex goes in as low; any value >= 0 makes preDrawCheck check the index range.
    preDrawCheck(type, numPrimitives, indexOffset, minVertexIndex, maxVertexIndex);
    if (_usesVertexArray2 ? (!_vertexArray2[0] && !_savedVertexArray2) : (!_vertexArray[0] && !_savedVertexArray)) {
        return;
    }
    // With no index array, the draw stops here after the check has reported, before any setup or
    // statistics.
    if (!_indexArray && !_savedIndexArray) return;
    preDrawSetup(type, numPrimitives, minVertexIndex, maxVertexIndex);
    if (!deviceExists_Dx()) return;
    // Example: a minimum of 10 and a maximum of 19 give 10 vertices.
    const int vertexCount = maxVertexIndex - minVertexIndex + 1;
    // A bad range is only reported; the draw still proceeds with these values.
    if (minVertexIndex < 0 || vertexCount <= 0) {
        kaReportError("Invalid minVertexIndex(%d) and/or maxVertexIndex(%d).", minVertexIndex, maxVertexIndex);
    }
    const D3DPRIMITIVETYPE dxPrimType = toDxPrimitive(type);
    kaDxVertexArray1_1* va = _vertexArray[0];
    kaIndexArray* ia = _indexArray;
    // The cast yields null for index arrays of another kind, which rules out the buffered path for
    // classic vertex arrays.
    kaDxIndexArray* dxIndices = kaDxIndexArray::dynamicCast(ia);
    // Classic arrays need both a vertex buffer and an index buffer for this path. The base vertex
    // index is 0 and indexOffset is the start index.
    if (_usesVertexArray2 || (va && va->vertexBufferExists_Dx() && dxIndices && dxIndices->indexBufferExists_Dx())) {
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->DrawIndexedPrimitive( dxPrimType, 0, minVertexIndex, vertexCount, indexOffset, "
                      "numPrimitives)",
                      getDevice(this)->DrawIndexedPrimitive(
                          dxPrimType, 0, static_cast<UINT>(minVertexIndex), static_cast<UINT>(vertexCount),
                          static_cast<UINT>(indexOffset), static_cast<UINT>(numPrimitives)));
    } else if (va && ia && ia->getRawIndexData() && VERTEX_DATA(va, 0)) {
        // System-memory path: the index pointer is advanced by indexOffset entries of the array's
        // own size.
        const unsigned char* indices = ia->getRawIndexData();
        D3DFORMAT indexFormat = D3DFMT_INDEX32;
        const void* indexData = nullptr;
        // Declared outside the switch so the widened copy outlives the draw call that reads it
        // through indexData.
        std::vector<unsigned short> widened;
        switch (ia->getDataSize()) {
        case KA_GFX_INDEX_SIZE_16_BIT:
            indexFormat = D3DFMT_INDEX16;
            // Two bytes per index. An indexOffset of 5 starts at byte 10.
            indexData = indices + static_cast<size_t>(indexOffset) * 2;
            break;
        case KA_GFX_INDEX_SIZE_8_BIT: {
            // The device reads no 8-bit indices: the ones the draw reads are widened to 16 bits.
            indexFormat = D3DFMT_INDEX16;
            // Only the indices the draw reads are copied, clamped to what the array holds past
            // indexOffset. For example, 2 triangles (6 indices) at offset 8 in a 12-entry array
            // copy 4. The buffer keeps at least one element so data() points at storage.
            const int count = getNumVerts(type, numPrimitives);
            const int available = static_cast<int>(ia->getCount()) - indexOffset;
            const int widenedCount = count < available ? count : (available > 0 ? available : 0);
            widened.resize(static_cast<size_t>(widenedCount > 0 ? widenedCount : 1), 0);
            for (int i = 0; i < widenedCount; ++i) widened[i] = indices[indexOffset + i];
            indexData = widened.data();
            break;
        }
        default:
            // Any other size is taken as 32-bit, 4 bytes per index.
            indexData = indices + static_cast<size_t>(indexOffset) * 4;
            break;
        }
        // The vertex pointer starts at vertex 0, because the index values address the array from
        // its start.
        kaCheckDXCall(__FILE__, __LINE__,
                      "getDevice(this)->DrawIndexedPrimitiveUP( dxPrimType, minVertexIndex, vertexCount, "
                      "numPrimitives, indexData, indexFormat, VERTEX_DATA(_vertexArray[0], 0), "
                      "STRIDE(_vertexArray[0]))",
                      getDevice(this)->DrawIndexedPrimitiveUP(
                          dxPrimType, static_cast<UINT>(minVertexIndex), static_cast<UINT>(vertexCount),
                          static_cast<UINT>(numPrimitives), indexData, indexFormat, VERTEX_DATA(va, 0), STRIDE(va)));
    }
    // Runs only after a draw attempt; the early returns above skip it.
    postDrawCleanup();
}

void kaDxVisualContext::drawMultiple(KA_GFX_DRAW_MULTIPLE multiType, int count, int offset, int firstEntry)
{
    // extra is how many more vertices a strip has than primitives: n vertices make n-1 line-strip
    // segments or n-2 strip or fan triangles.
    KA_GFX_DRAW stripType = KA_GFX_DRAW_POINTS;
    int extra = 0;
    switch (multiType) {
    case KA_GFX_DRAW_MULTIPLE_LINE_STRIPS:
        stripType = KA_GFX_DRAW_LINE_STRIP;
        extra = 1;
        break;
    case KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS:
        stripType = KA_GFX_DRAW_TRIANGLE_STRIP;
        extra = 2;
        break;
    case KA_GFX_DRAW_MULTIPLE_TRIANGLE_FANS:
        stripType = KA_GFX_DRAW_TRIANGLE_FAN;
        extra = 2;
        break;
    default:
        // The unsupported type is only reported. The loop would then draw points with no extra
        // vertices.
        kaReportError("drawMultiple does not primitive type %d", static_cast<int>(multiType));
        break;
    }
    const bool haveVertices =
        _usesVertexArray2 ? (_vertexArray2[0] || _savedVertexArray2) : (_vertexArray[0] || _savedVertexArray);
    if (!haveVertices) {
        kaReportError("No vertex array has been set.");
        return;
    }
    if (!_stripLengthArray) {
        kaReportError("No prim length array has been set.");
        return;
    }
    // One unsigned int per strip, giving its vertex count.
    const unsigned int* lengths = reinterpret_cast<const unsigned int*>(_stripLengthArray->getRawPrimLengthData());
    if (!lengths) {
        kaReportError("Invalid Primitive Length array in drawMultiple.");
        return;
    }
    // Strips past the prim-length array are not read.
    if (firstEntry < 0 || count < 0 || firstEntry + count > static_cast<int>(_stripLengthArray->getCount())) {
        kaReportError("Primitive offset exceed the allocated number of primitive.");
        return;
    }
    // The restore must be enabled on entry. Disabling it keeps each inner draw's postDrawCleanup
    // from clearing _mvmSetToIdentity, so the flag is cleared at most once, after the last strip.
    KA_CHECK(_enableMVMRestore);
    _enableMVMRestore = false;
    // Taken once, so every strip's indexed draw uses the same 0..count-1 vertex range.
    const int arrayCount = getArrayCount();
    for (int entry = firstEntry; entry < firstEntry + count; ++entry) {
        const unsigned int* pNumPrimitives = lengths + entry;
        KA_CHECK(*pNumPrimitives > 0);
        const int length = static_cast<int>(*pNumPrimitives);
        // offset is a first index when indexed and a first vertex otherwise. Example:
        // triangle-strip lengths {4, 5} from offset 0 draw 2 triangles at 0, then 3 at 4.
        if (_indexArray || _savedIndexArray) drawIndexed(stripType, length - extra, offset, 0, arrayCount - 1);
        else drawNonIndexed(stripType, length - extra, offset);
        // Strips are consecutive, so the next one starts right after this strip's vertices, not
        // its primitives.
        offset += length;
    }
    _enableMVMRestore = true;
    postDrawCleanup();
}

void kaDxVisualContext::drawPatch(KA_GFX_DRAW_PATCH type, int width, int height, unsigned int flags)
{
    // A classic array must have a vertex buffer. Without the RT patch usage flag, the patch is
    // tessellated in software instead of by the device.
    if (!_usesVertexArray2) {
        kaDxVertexArray1_1* va = _vertexArray[0];
        if (!va || !va->vertexBufferExists_Dx()) return;
        if (!(va->getUsageFlags() & KA_GFX_USAGE_RT_PATCH)) {
            softwareTesselatePatch(type, width, height, flags);
            return;
        }
    } else if (!_vertexArray2[0]) {
        return;
    }
    // No preDrawCheck here. Setup records width*height as a point count for the statistics.
    preDrawSetup(KA_GFX_DRAW_POINTS, width * height, 0, getArrayCount() - 1);
    if (!deviceExists_Dx()) return;
    // Segments per patch edge: U for edges 0 and 2, V for edges 1 and 3.
    const float segments[4] = {static_cast<float>(_patchDivU), static_cast<float>(_patchDivV),
                               static_cast<float>(_patchDivU), static_cast<float>(_patchDivV)};
    D3DRECTPATCH_INFO patch_info;
    // Zeroed so that every field not set below is zero.
    std::memset(&patch_info, 0, sizeof patch_info);
    patch_info.StartVertexOffsetWidth = 0;
    patch_info.StartVertexOffsetHeight = 0;
    patch_info.Width = static_cast<UINT>(width);
    patch_info.Height = static_cast<UINT>(height);
    // A stride equal to the width means control-point rows follow each other with no gap.
    patch_info.Stride = static_cast<UINT>(width);
    // Every type other than B-spline uses the Bézier basis.
    patch_info.Basis = type == KA_GFX_DRAW_PATCH_BSPLINE ? D3DBASIS_BSPLINE : D3DBASIS_BEZIER;
    patch_info.Degree = D3DDEGREE_CUBIC;
    // Handle 0 tells Direct3D not to cache the patch, so it is tessellated on each call.
    kaCheckDXCall(__FILE__, __LINE__, "getDevice(this)->DrawRectPatch(0, level, &patch_info)",
                  getDevice(this)->DrawRectPatch(0, segments, &patch_info));
    postDrawCleanup();
}

// ---------------------------------------------------------------------------
// Draw steps

void kaDxVisualContext::preDrawCheck(KA_GFX_DRAW primType, int numPrimitives, int offset, int low, int)
{
    // Relies on the six draw types being contiguous from points to fan.
    const bool typeOk = primType >= KA_GFX_DRAW_POINTS && primType <= KA_GFX_DRAW_TRIANGLE_FAN;
    // Every problem found here is only reported; the caller decides whether to go on.
    if (_usesVertexArray2) {
        KA_CHECK(deviceExists_Dx());
        if (!getVertexArray(0) && !_savedVertexArray2)
            kaReportInternalError(__FILE__, __LINE__, "getVertexArray(0) != NULL");
        if (!typeOk) {
            kaReportInternalError(__FILE__, __LINE__,
                                  "(primType >= KA_GFX_DRAW_POINTS) && (primType <= KA_GFX_DRAW_TRIANGLE_FAN)");
        }
        // Only for non-indexed draws with a bound array. Example: 4 triangles at offset 90 read 12
        // vertices; 102 > 100 is reported for a 100-vertex array.
        if (low < 0 && _vertexArray2[0] && getNumVerts(primType, numPrimitives) + offset > getArrayCount()) {
            kaReportInternalError(__FILE__, __LINE__,
                                  "getNumVerts(primType, numPrimitives) + offset <= (kaInt)va->getCount()");
        }
    } else {
        // The saved array is preferred, since preDrawSetup will bind it before drawing.
        kaDxVertexArray1_1* va = _savedVertexArray ? _savedVertexArray.getRaw() : _vertexArray[0].getRaw();
        KA_CHECK(deviceExists_Dx());
        KA_CHECK(va != NULL);
        if (!typeOk) {
            kaReportInternalError(__FILE__, __LINE__,
                                  "(primType >= KA_GFX_DRAW_POINTS) && (primType <= KA_GFX_DRAW_TRIANGLE_FAN)");
        }
        if (va) {
            if (va->getEditCount_Dx() != 0) {
                kaReportError("Can not render with a vertex array that is being edited with getEditableComponent().");
            }
            const bool buffered = va->vertexBufferExists_Dx();
            // Streams 1 and up must agree with stream 0. When stream 0 is buffered, any unbuffered
            // stream is reported. When it is not, every other bound stream is reported.
            for (int stream = 1; stream < MAX_NUM_VERTEX_STREAMS; ++stream) {
                kaDxVertexArray1_1* other = _vertexArray[stream];
                if (!other) continue;
                if (buffered && !other->vertexBufferExists_Dx()) {
                    kaReportError("If stream 0 uses vertex buffers, all other streams must also use vertex buffers.");
                } else if (!buffered) {
                    kaReportError("The vertex array bound to stream %d is not using a vertex buffer.\nIn order to use "
                                  "multiple vertex streams, all streams must use vertex buffers.",
                                  stream);
                }
            }
            if (!buffered) KA_CHECK(VERTEX_DATA(va, 0) != NULL);
            if (low < 0 && getNumVerts(primType, numPrimitives) + offset > static_cast<int>(va->getCount())) {
                kaReportInternalError(__FILE__, __LINE__,
                                      "getNumVerts(primType, numPrimitives) + offset <= (kaInt)va->getCount()");
            }
        }
    }
    // Indexed draws check offset plus the indices read against the index array's count, e.g. 2
    // triangles at offset 8 need 14 entries.
    if (low >= 0) {
        kaIndexArray* ia = _savedIndexArray ? _savedIndexArray.getRaw() : _indexArray.getRaw();
        KA_CHECK(ia != NULL);
        if (!ia) return;
        if (getNumVerts(primType, numPrimitives) + offset > static_cast<int>(ia->getCount())) {
            kaReportInternalError(__FILE__, __LINE__,
                                  "getNumVerts(primType, numPrimitives) + offset <= (kaInt)ia->getCount()");
        }
        kaDxIndexArray* dxIndices = kaDxIndexArray::dynamicCast(ia);
        if (dxIndices && dxIndices->getEditCount_Dx() != 0) {
            kaReportError("Can not render with an index array that is being edited with getEditableComponent().");
        }
        if (primType == KA_GFX_DRAW_POINTS) kaReportError("Indexed point lists are not supported by DirectX.");
        // A notice only. It fires when vertex buffers are in use but the index array has no
        // Direct3D index buffer.
        const bool vertexBuffers = _usesVertexArray2 || (_vertexArray[0] && _vertexArray[0]->vertexBufferExists_Dx());
        if (vertexBuffers && !(dxIndices && dxIndices->indexBufferExists_Dx())) {
            kaReportNotice("No index buffer found.  This is may be the result of an out of memory error during index "
                           "buffer allocation.\nReverting to system-memory index and vertex arrays.");
        }
    }
}

void kaDxVisualContext::preDrawSetup(KA_GFX_DRAW type, int numPrimitives, int firstVertex, int lastVertex)
{
    if (_usesVertexArray2) {
        // The local smart pointer holds the saved array while the setter clears
        // _savedVertexArray2, which the check then expects to be null.
        if (_savedVertexArray2) {
            kaSmartPointer<kaVertexArray2> saved(_savedVertexArray2);
            setVertexArray(saved.getRaw(), 0);
            KA_CHECK(_savedVertexArray2 == NULL);
        }
        // Streams are visited in order up to the first empty slot. Each unconfigured array is
        // configured for this draw type and the current index array.
        for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS && _vertexArray2[stream]; ++stream) {
            kaVertexArray2* array = _vertexArray2[stream];
            kaVertexStream* vs = array->getVertexStream();
            if (!vs || !vs->isConfigured()) array->configure(type, getIndexArray(), nullptr, this);
        }
    } else if (_savedVertexArray) {
        kaSmartPointer<kaDxVertexArray1_1> saved(_savedVertexArray);
        setVertexArray_Dx(saved.getRaw(), 0);
        KA_CHECK(_savedVertexArray == NULL);
    }
    // Index arrays are restored after vertex arrays, so the configuration above sees the index
    // array that was current before the restore.
    if (_savedIndexArray) {
        kaSmartPointer<kaIndexArray> saved(_savedIndexArray);
        setIndexArray(saved.getRaw());
        KA_CHECK(_savedIndexArray == NULL);
    }
    // The state update receives the vertex range of this draw.
    updateContextState(firstVertex, lastVertex);

    // The triangle statistic takes the primitive count whatever the type, so 10 lines add 10.
    addStatistic(KA_GFX_STATISTIC_TRIANGLE_COUNT, numPrimitives);
    addStatistic(KA_GFX_STATISTIC_DRAW_CALL_COUNT, 1);
    // Vertex statistics need both the switch to exist and to be on. Blend vertices are counted
    // only for weighted data drawn without the fixed function path.
    const bool* vertexStatistics = getVertexStatisticsSwitch();
    if (vertexStatistics && *vertexStatistics) {
        const int vertices = getNumVerts(type, numPrimitives);
        addStatistic(KA_GFX_STATISTIC_VERTEX_COUNT, vertices);
        if (boundDataHasWeights() && !_useFixedFunction)
            addStatistic(KA_GFX_STATISTIC_GPU_BLEND_VERTEX_COUNT, vertices);
    }
    // Accumulates until endDraw resets it while the frame rate is shown.
    _primitiveCount += numPrimitives;
    if (getDumpVertexArrays()) dumpVertexArray(numPrimitives, type, firstVertex, lastVertex);
}

void kaDxVisualContext::postDrawCleanup()
{
    // Clears the identity flag after a draw unless drawMultiple has held the restore off.
    if (_mvmSetToIdentity && _enableMVMRestore) _mvmSetToIdentity = false;
}

void kaDxVisualContext::dumpVertexArray(int numPrimitives, KA_GFX_DRAW type, int firstVertex, int lastVertex)
{
    // Second-generation arrays print their own data; the header lines below are for classic
    // arrays.
    if (_usesVertexArray2) {
        if (_vertexArray2[0]) _vertexArray2[0]->dumpVertexData();
        return;
    }
    kaDxVertexArray1_1* va0 = _vertexArray[0];
    if (!va0) return;
    kaReportInfo("Drawing %d %s(s) with a struct size of %d bytes each.", numPrimitives, primitiveName(type),
                 static_cast<int>(va0->getStride_Dx()));
    kaReportInfo("    Using vertex range %d..%d, inclusive. (%d vertices in array)", firstVertex, lastVertex,
                 static_cast<int>(va0->getCount()));
    for (int stream = 0; stream < MAX_NUM_VERTEX_STREAMS; ++stream) {
        kaDxVertexArray1_1* va = _vertexArray[stream];
        if (!va) continue;
        const kaVertexFormat& format = va->getVertexFormat();
        // Each stream's range is clamped to its own count and the first vertex to 0. For example,
        // a last vertex of 99 on a 50-vertex stream stops at 49.
        const int last =
            lastVertex < static_cast<int>(va->getCount()) ? lastVertex : static_cast<int>(va->getCount()) - 1;
        for (int v = firstVertex < 0 ? 0 : firstVertex; v <= last; ++v) {
            const unsigned int vertex = static_cast<unsigned int>(v);
            kaReportInfo("Stream %d, Vertex #%d:", stream, v);
            if (format.hasPositions()) {
                kaVec3f p;
                va->getPosition(vertex, p);
                kaReportInfo("\tPosition(%9.6f, %9.6f, %9.6f)", p.x, p.y, p.z);
            }
            if (format.hasNormals()) {
                kaVec3f n;
                va->getNormal(vertex, n);
                kaReportInfo("\tNormal(%9.6f, %9.6f, %9.6f)", n.x, n.y, n.z);
            }
            if (format.hasVertexColors()) {
                kaVec4f c;
                va->getColor(vertex, c);
                kaReportInfo("\tRGBA(%9.6f, %9.6f, %9.6f, %9.6f)", c.x, c.y, c.z, c.w);
            }
            // Point sprite sizes print as one or two values, depending on the format.
            if (format.getPointSpriteCoordCount() == 1) {
                kaReportInfo("\tsize(%9.6f)", va->getPointSpriteSize(vertex));
            } else if (format.getPointSpriteCoordCount() == 2) {
                kaVec2f size;
                va->getPointSpriteSize(vertex, size);
                kaReportInfo("\tsize(%9.6f, %9.6f)", size.x, size.y);
            }
            for (unsigned int set = 0; set < format.getTextureCoordCount(); ++set) {
                kaVec2f uv;
                va->getTextureCoord(set, vertex, uv);
                kaReportInfo("\tUV #%d(%9.6f, %9.6f)", static_cast<int>(set), uv.x, uv.y);
            }
            // Weights are joined on one line, each one prefixed by a two-digit matrix index when
            // the format has indices, such as "[03] 0.250000".
            if (format.getBlendWeightCount() > 0) {
                std::string text;
                for (unsigned int w = 0; w < format.getBlendWeightCount(); ++w) {
                    char part[48];
                    if (format.getBlendIndexCount() > 0) {
                        std::snprintf(part, sizeof part, "[%02d]",
                                      static_cast<int>(va->getBlendMatrixIndex(w, vertex)));
                        text += part;
                    }
                    std::snprintf(part, sizeof part, "%9.6f", static_cast<double>(va->getWeight(w, vertex)));
                    text += part;
                }
                kaReportInfo("\tweights (%s)", text.c_str());
            }
            if (format.hasBinormals()) {
                kaVec3f b;
                va->getBinormal(vertex, b);
                kaReportInfo("\tBinormal(%9.6f, %9.6f, %9.6f)", b.x, b.y, b.z);
            }
            if (format.hasTangents()) {
                kaVec3f t;
                va->getTangent(vertex, t);
                kaReportInfo("\tTangent(%9.6f, %9.6f, %9.6f)", t.x, t.y, t.z);
            }
        }
    }
}

} // namespace Gfx
} // namespace Vesk
