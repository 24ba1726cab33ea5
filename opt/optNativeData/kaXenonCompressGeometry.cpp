/*
 * Packs a geometry's vertex components into the compact forms named by the Xenon declaration
 * types, replacing each block's float list with a new byte list. compress checks for a DX common
 * vertex array, then runs the per-component packers in a fixed order, each chosen by its
 * compression state in the settings. Unit vectors become three signed 10-bit fields in one 32-bit
 * word, weights become 8- or 16-bit unsigned lanes, and texture coordinates become half floats.
 * Each packer records the packed form and the bytes per vertex on the block, and the vertex layout
 * code later reads these to size and copy it.
 */
#include <kaOpt/optNativeData/kaXenonCompressGeometry.h>

#include <kaOpt/optNativeData/kaQuendleLibrary.h>

#include "kaXenonTypes.h"

#include <basken/kaReport.h>
#include <mirrel/kaGeometryAttr2.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vesk {

using namespace Xenon;
using Gfx::kaDxCommonVertexArray2;

// Registers the class as concrete with the library's reflection; it declares no fields.
KA_REFLECT_CLASS(kaQuendleReflection, kaXenonCompressGeometry, KA_CONCRETE) {}

namespace {

kaSmartPointer<kaUnsignedCharList> newByteList(size_t bytes)
{
    kaSmartPointer<kaUnsignedCharList> list;
    // The list is tracked under the library's reflection tag, and no pool is given.
    list.adopt(kaUnsignedCharList::instantiateFromPoolTracked(nullptr, kaQuendleReflection::tag, nullptr, nullptr,
                                                              __FILE__, __LINE__));
    // A list whose size cannot be set is dropped, so callers get null and must test it before
    // writing; the byte count is narrowed to int here.
    if (list && !list->setCount(static_cast<int>(bytes))) list = nullptr;
    return list;
}

// Gives the block its packed list, form and bytes per vertex.
void setPacked(VD* block, kaUnsignedCharList* bytes, int compressionType, unsigned int componentSize)
{
    block->setData(bytes);
    block->setCompressionType(compressionType);
    block->setComponentSize(componentSize);
}

// A unit-vector component x 511 (in double precision), truncated toward zero, as a 10-bit field.
std::uint32_t tenBits(float value)
{
    // For example, 0.5 scales to 255.5 and truncates to 255 (0xFF); -0.5 scales to -255.
    const double scaled = static_cast<double>(value) * 511.0;
    // A non-finite component (from a vector that is) packs as 0.
    const long long field = std::isfinite(scaled) ? static_cast<long long>(scaled) : 0;
    // The mask keeps the low 10 bits of the two's-complement value, so -255 becomes 1024 - 255 =
    // 769 (0x301), a signed 10-bit field.
    return static_cast<std::uint32_t>(field) & 0x3FFu;
}

bool packUnitVectors(kaDxCommonVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type)
{
    // Only component index 0 of the type is packed.
    VD* block = array ? array->findVertexData(type, 0) : nullptr;
    // A block already packed holds a byte list, so running the packer again fails here and returns
    // false instead of packing twice.
    if (!block || !isKind<kaVec3fList>(block->getData())) return false;
    kaVec3fList* vectors = static_cast<kaVec3fList*>(block->getData());
    const int n = vectors->getCount();
    // Four bytes per vertex, one 32-bit word each.
    kaSmartPointer<kaUnsignedCharList> bytes = newByteList(static_cast<size_t>(n) * 4);
    if (!bytes) return false;
    for (int i = 0; i < n; ++i) {
        kaVec3f& v = vectors->getArray()[i];
        // Normalization writes back into the source list, so the original vectors are changed
        // before they are packed.
        v.normalize();
        // x fills bits 0-9, y bits 10-19 and z bits 20-29; bits 30-31 stay zero.
        const std::uint32_t word = tenBits(v.x) | (tenBits(v.y) << 10) | (tenBits(v.z) << 20);
        std::memcpy(bytes->getArray() + static_cast<size_t>(i) * 4, &word, 4);
    }
    // The block now holds the packed bytes in place of its vector list, with 4 bytes per vertex.
    setPacked(block, bytes, PACKED_UNIT_VECTOR, 4);
    return true;
}

// A weight clamped to 0..1 (a NaN counts as 0), times the scale, truncated toward zero.
std::uint32_t packWeight(float weight, double scale)
{
    // For example, 1.7 clamps to 1.0 and -0.2 clamps to 0.0.
    const double w = weight > 1.0f ? 1.0 : (weight > 0.0f ? static_cast<double>(weight) : 0.0);
    // With scale 65535, a weight of 0.5 gives 32767.5, which truncates to 32767.
    return static_cast<std::uint32_t>(w * scale);
}

} // namespace

bool kaXenonCompressGeometry::compress(kaGeometryAttr2* geometry, kaCompressGeometryAttr2* settings)
{
    // Only a DX common vertex array can be packed; any other array type leaves array null.
    kaDxCommonVertexArray2* array = nullptr;
    if (geometry) {
        kaSmartPointer<Gfx::kaVertexArray2> vertexArray = geometry->getVertexArray();
        array = kaDxCommonVertexArray2::dynamicCast(vertexArray.getRaw());
    }
    // A null geometry, a non-DX array or null settings fails before any block is touched.
    if (!array || !settings) {
        kaReportError("Vertex array not found");
        return false;
    }
    // A non-Xenon target is only reported, and the packing below still runs.
    if (settings->getTargetType() != Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_XENON) {
        kaReportError("Error, Xenon platform not selected for geometry compression");
    }
    // Packers run in the order normals, weights, texcoords, tangents, binormals; their results are
    // ignored, so compress returns true even when a packer fails.
    if (settings->getNormalCompressionState() != KA_COMPRESS_GEOMETRY_STATE_NONE) compressNormals(array, settings);
    if (settings->getWeightCompressionState() != KA_COMPRESS_GEOMETRY_STATE_NONE) compressWeights(array, settings);
    if (settings->getTexcoordCompressionState() != KA_COMPRESS_GEOMETRY_STATE_NONE) compressTexcoords(array, settings);
    if (settings->getTangentCompressionState() != KA_COMPRESS_GEOMETRY_STATE_NONE) compressTangents(array, settings);
    if (settings->getBinormalCompressionState() != KA_COMPRESS_GEOMETRY_STATE_NONE) compressBinormals(array, settings);
    return true;
}

// Nothing to set up or tear down; packing keeps no state between calls.
void kaXenonCompressGeometry::init() {}

void kaXenonCompressGeometry::done() {}

bool kaXenonCompressGeometry::compressNormals(kaDxCommonVertexArray2* array, kaCompressGeometryAttr2*)
{
    // The settings are not consulted; a unit vector is always packed to the same 10-bit form.
    return packUnitVectors(array, VD::KA_VERTEX_COMPONENT_NORMAL);
}

bool kaXenonCompressGeometry::compressTangents(kaDxCommonVertexArray2* array, kaCompressGeometryAttr2*)
{
    return packUnitVectors(array, VD::KA_VERTEX_COMPONENT_TANGENT);
}

bool kaXenonCompressGeometry::compressBinormals(kaDxCommonVertexArray2* array, kaCompressGeometryAttr2*)
{
    return packUnitVectors(array, VD::KA_VERTEX_COMPONENT_BINORMAL);
}

bool kaXenonCompressGeometry::compressWeights(kaDxCommonVertexArray2* array, kaCompressGeometryAttr2* settings)
{
    // Only the weight block at component index 0 is packed.
    VD* block = array ? array->findVertexData(VD::KA_VERTEX_COMPONENT_WEIGHT, 0) : nullptr;
    if (!block) {
        kaReportNotice("Weight compression selected but no weights found");
        return false;
    }
    const kaDataList* list = block->getData();
    // The test is on the exact class, so a list derived from one of these fails silently with
    // false.
    if (!(isExact<kaFloatList>(list) || isExact<kaVec2fList>(list) || isExact<kaVec3fList>(list) ||
          isExact<kaVec4fList>(list))) {
        return false;
    }
    const unsigned int componentSize = block->getComponentSize();
    if (componentSize == 0) {
        kaReportError("Weight component size must not be 0");
        return false;
    }
    // Weights per vertex: the component size in list elements, each element holding one float per lane.
    const unsigned int floatsPerElement = static_cast<unsigned int>(list->getElementSize()) / 4;
    // For example, a Vec3f list (element size 12) with component size 1 gives 3 weights per
    // vertex, and a float list with component size 4 gives 4.
    const unsigned int perVertex = componentSize * floatsPerElement;
    if (perVertex > 4) {
        kaReportError("Vertex shader blending supports a maximum of 4 weights per vertex.");
        return false;
    }
    // floats counts every weight value in the list; vertices counts list elements per component
    // size. For example, 300 Vec3f elements with component size 1 give 900 floats and 300
    // vertices.
    const size_t floats = static_cast<size_t>(list->getCount()) * floatsPerElement;
    const size_t vertices = static_cast<size_t>(list->getCount()) / componentSize;
    const float* weights = static_cast<const float*>(list->getData());
    const KA_COMPRESS_GEOMETRY_STATE state =
        settings ? settings->getWeightCompressionState() : KA_COMPRESS_GEOMETRY_STATE_NONE;
    // The 16-bit form writes four unsigned 16-bit lanes, 8 bytes per vertex.
    if (state == KA_COMPRESS_GEOMETRY_STATE_16BIT) {
        kaSmartPointer<kaUnsignedCharList> bytes = newByteList(vertices * 8);
        if (!bytes) return false;
        // A weight count that does not divide into whole vertices is only reported; packing still
        // proceeds vertex by vertex.
        if (floats % perVertex != 0) kaReportError("Mismatch with number of weights and component size");
        for (size_t v = 0; v < vertices; ++v) {
            std::uint16_t values[4] = {0, 0, 0, 0};
            for (unsigned int j = 0; j < perVertex; ++j) {
                // The weights of vertex v sit at v * perVertex, one after another.
                const float w = weights[v * perVertex + j];
                if (w > 1.0f) kaReportNotice("Non-normalized weight found");
                // Weights above 1 are reported but still clamped to 65535 by packWeight.
                values[j] = static_cast<std::uint16_t>(packWeight(w, 65535.0));
            }
            // Lanes past perVertex stay zero, so a vertex with 3 weights has a zero fourth lane.
            std::memcpy(bytes->getArray() + v * 8, values, 8);
        }
        setPacked(block, bytes, PACKED_WEIGHTS_16, 8);
    } else if (state == KA_COMPRESS_GEOMETRY_STATE_8BIT) {
        kaSmartPointer<kaUnsignedCharList> bytes = newByteList(vertices * 4);
        if (!bytes) return false;
        if (floats % perVertex != 0) kaReportError("Mismatch with number of weights and component size");
        for (size_t v = 0; v < vertices; ++v) {
            std::uint32_t word = 0;
            for (unsigned int j = 0; j < perVertex; ++j) {
                const float w = weights[v * perVertex + j];
                if (w > 1.0f) kaReportNotice("Non-normalized weight found");
                // Lane j takes bits 8j to 8j+7; for example, 0.5 packs to 127, and at j = 1 this
                // sets bits 8-15 to 127.
                word |= (packWeight(w, 255.0) & 0xFFu) << (8 * j);
            }
            // Four bytes per vertex, one 32-bit word each.
            std::memcpy(bytes->getArray() + v * 4, &word, 4);
        }
        setPacked(block, bytes, PACKED_WEIGHTS_8, 4);
    } else {
        // Any other state, including NONE when settings is null, leaves the block unchanged and
        // still returns true.
        kaReportNotice("Unsupported weight compression state");
    }
    return true;
}

bool kaXenonCompressGeometry::compressTexcoords(kaDxCommonVertexArray2* array, kaCompressGeometryAttr2*)
{
    unsigned int sets = 0;
    while (array && array->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, sets)) ++sets;
    for (unsigned int s = 0; s < sets; ++s) {
        VD* block = array->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, s);
        const kaDataList* list = block->getData();
        // A set that is not a Vec2f list stops the loop with false; sets packed before it stay
        // packed.
        if (!isKind<kaVec2fList>(list)) return false;
        // For example, 100 Vec2f elements (8 bytes each) give 200 floats and so 400 packed bytes.
        const size_t floats = static_cast<size_t>(list->getCount()) * static_cast<size_t>(list->getElementSize()) / 4;
        kaSmartPointer<kaUnsignedCharList> bytes = newByteList(floats * 2);
        if (!bytes) return false;
        // A component size other than 1 is only reported, and the set is still packed.
        if (block->getComponentSize() != 1) kaReportError("Component size error in tex coord data");
        // Each float is read at a 4-byte stride and written as a 2-byte half float.
        XGFloatToHalfStream(bytes->getArray(), 2, list->getData(), 4, floats);
        // Two half floats make 4 bytes per vertex.
        setPacked(block, bytes, PACKED_TEXCOORD, 4);
    }
    return true;
}

} // namespace Vesk
