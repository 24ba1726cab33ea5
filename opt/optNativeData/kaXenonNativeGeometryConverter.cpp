/*
 * Turns a geometry's separate vertex blocks into a single Xenon stream block laid out for the
 * console. process first checks the array, its stream and the types of its blocks, then builds a
 * Xenon vertex data list and checks it with the layout helper before it changes anything. It then
 * gives that list to the stream, derives the vertex count and stride, builds the declaration,
 * interleaves and byte-swaps the vertices, and appends the result as a new stream block. The
 * removal of the original blocks, switched on through configure, runs last.
 */
#include <kaOpt/optNativeData/kaXenonNativeGeometryConverter.h>

#include <kaOpt/optNativeData/kaQuendleLibrary.h>
#include <kaOpt/optNativeData/kaXenonVertexLayout.h>

#include "kaXenonTypes.h"

#include <basken/kaMetaField.h>
#include <basken/kaReport.h>
#include <mirrel/kaGeometryAttr2.h>

#include <cstring>
#include <vector>

namespace Vesk {

using namespace Xenon;
using Gfx::kaDxCommonVertexArray2;

// Reports at the internal-error level, at the call site.
#define kaReportInternal(...) KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR, __VA_ARGS__)

KA_REFLECT_CLASS(kaQuendleReflection, kaXenonNativeGeometryConverter, KA_CONCRETE)
{
    // The reflected field defaults to keeping the original vertex data.
    KA_FIELD(removeOriginalVertexData)->setDefault(false);
}

kaXenonNativeGeometryConverter::kaXenonNativeGeometryConverter() : _removeOriginalVertexData(false) {}

// A copy keeps the removal flag along with the base converter's state.
kaXenonNativeGeometryConverter::kaXenonNativeGeometryConverter(const kaXenonNativeGeometryConverter& other)
    : kaNativeGeometryConverter(other), _removeOriginalVertexData(other._removeOriginalVertexData)
{}

void kaXenonNativeGeometryConverter::configure(kaNativeGeometryConverterParameters* parameters)
{
    kaNativeGeometryConverter::configure(parameters);
    // Null parameters turn removal off.
    _removeOriginalVertexData = parameters && parameters->getRemoveOriginalVertexData();
}

void kaXenonNativeGeometryConverter::init(kaAttrSet* attrSet)
{
    kaNativeGeometryConverter::init(attrSet);
}

void kaXenonNativeGeometryConverter::done()
{
    kaNativeGeometryConverter::done();
}

namespace {

const unsigned int kTag = kaQuendleReflection::tag;

// A byte list of that many zero bytes.
kaSmartPointer<kaUnsignedCharList> newByteList(kaMemoryPool* pool, size_t bytes)
{
    kaSmartPointer<kaUnsignedCharList> list;
    list.adopt(kaUnsignedCharList::instantiateFromPoolTracked(pool, kTag, nullptr, nullptr, __FILE__, __LINE__));
    if (list && !list->setCount(static_cast<int>(bytes))) list = nullptr;
    return list;
}

} // namespace

bool kaXenonNativeGeometryConverter::process(kaGeometryAttr2* geometry)
{
    kaDxCommonVertexArray2* array = nullptr;
    if (geometry) {
        kaSmartPointer<Gfx::kaVertexArray2> vertexArray = geometry->getVertexArray();
        array = kaDxCommonVertexArray2::dynamicCast(vertexArray.getRaw());
    }
    if (!array) {
        kaReportInternal("geoAttr has a NULL vertex array.");
        return false;
    }
    // The stream must be a DX common vertex stream; any other kind fails here.
    Stream* stream = Stream::dynamicCast(array->getVertexStream());
    if (!stream) {
        kaReportInternal("geoAttr has a NULL vertex stream.");
        return false;
    }
    // Blocks of a component type the graphics library does not know make the geometry unreadable.
    const kaObjectList* objects = array->getObjectList();
    // Every object in the array is checked before any change, so one block with an out-of-range
    // component type leaves the geometry as it was.
    for (int i = 0; objects && i < objects->getCount(); ++i) {
        const VD* block = VD::dynamicCast(objects->get(i));
        if (block && static_cast<unsigned int>(block->getComponentType()) >= VD::KA_VERTEX_COMPONENT_TYPE_COUNT) {
            kaReportError("Unsupported vertex stream type");
            return false;
        }
    }
    // The vertex data list is taken from the geometry's own memory pool.
    kaMemoryPool* pool = geometry->getMemoryPool();
    kaSmartPointer<Gfx::kaVertexDataList> list;
    list.adopt(static_cast<Gfx::kaVertexDataList*>(
        Gfx::kaVertexDataList::instantiateFromPoolTracked(pool, kTag, nullptr, nullptr, __FILE__, __LINE__)));
    if (!list) {
        kaReportError("Cannot create a vertex data list object");
        return false;
    }
    // Fills the list with the array's blocks as laid out for the Xenon platform.
    array->buildVertexDataList(list, Gfx::KA_GFX_PLATFORM_XENON);

    // Checked before anything changes: a geometry that cannot be laid out stays as it was.
    const VD* positions = list->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    if (!positions) {
        kaReportError("Cannot find a vertex data position for configuration");
        return false;
    }
    // validate makes sure the blocks agree on vertex count and fit the stride and declaration
    // limits, so the steps below are not reached for a list that cannot be laid out.
    if (!kaXenonVertexLayout::validate(list)) return false;
    // For example, 301 Vec3f positions with component size 3 leave a remainder of 1; this is only
    // reported and conversion goes on.
    if (positions->getComponentSize() != 0 && positions->getData() &&
        positions->getData()->getCount() % static_cast<int>(positions->getComponentSize()) != 0) {
        kaReportError("Invalid vertex count for this configuration");
    }

    // From here on the stream and array change.
    stream->setVertexDataList(list);
    stream->setVertexShaderBlendingState(true);
    // The count is the smallest vertex count of any sized block, and the stride is the per-vertex
    // byte total computed over the same list.
    const unsigned int count = kaXenonVertexLayout::computeVertexCount(list);
    stream->setCount(count);
    const unsigned char stride = kaXenonVertexLayout::computeVertexLayout(stream);
    stream->setStride(stride);
    // For example, 300 vertices at a stride of 32 give 9600 vertex bytes.
    const size_t vertexBytes = static_cast<size_t>(count) * stride;

    // One slot beyond the most elements buildVertexElements writes, so the terminator always fits.
    std::vector<XGVERTEXELEMENT> elements(kaXenonVertexLayout::kMaxElements, XGVERTEXELEMENT());
    const int n = kaXenonVertexLayout::buildVertexElements(array, geometry->getUnitID(), elements.data());
    // The terminator ends the declaration for the swap call that takes only the element pointer,
    // with no count.
    elements[static_cast<size_t>(n)] = XGVERTEXELEMENT{0xFF, 0, XGDECLTYPE_UNUSED, 0, 0, 0, 0};
    // The size stored in the block covers the n real elements only, without the terminator.
    const size_t declarationBytes = static_cast<size_t>(n) * sizeof(XGVERTEXELEMENT);

    // The block the console reads: header, declaration, vertices. The vertices are interleaved in host
    // order straight into their place (which starts zeroed), then swapped there.
    kaSmartPointer<kaUnsignedCharList> block = newByteList(nullptr, 16 + declarationBytes + vertexBytes);
    kaSmartPointer<VD> data;
    // The new block and its data come from no pool, not from the geometry's pool.
    data.adopt(VD::instantiateFromPoolTracked(nullptr, kTag, nullptr, nullptr, __FILE__, __LINE__));
    if (!block || !data) {
        kaReportError("Cannot create the Xenon stream block.");
        return false;
    }
    unsigned char* out = block->getArray();
    unsigned char* vertices = out + 16 + declarationBytes;
    // Each vertex lands at its stride slot after the header and declaration.
    kaXenonVertexLayout::interleaveVertexData(stream, vertices, count, stride);
    // Source and destination are the same, so the swap is done in place by the declared element
    // types.
    XGEndianSwapVertexBuffer(vertices, vertices, elements.data(), static_cast<std::uint16_t>(geometry->getUnitID()),
                             stream->getStride(), stream->getCount());
    static const XG_FIELD_WIDTH elementFields[6] = {XG_FIELD_16BIT, XG_FIELD_16BIT, XG_FIELD_32BIT,
                                                    XG_FIELD_8BIT,  XG_FIELD_8BIT,  XG_FIELD_8BIT};
    // Each of the n declaration elements is copied into the block, byte-swapped field by field.
    XGEndianSwapMemory(out + 16, elements.data(), elementFields, 6, sizeof(XGVERTEXELEMENT),
                       static_cast<unsigned int>(n));
    // The header holds 1, then vertex count, stride and declaration size, swapped into the first
    // 16 bytes.
    const std::uint32_t header[4] = {1u, count, stride, static_cast<std::uint32_t>(declarationBytes)};
    static const XG_FIELD_WIDTH headerFields[4] = {XG_FIELD_32BIT, XG_FIELD_32BIT, XG_FIELD_32BIT, XG_FIELD_32BIT};
    XGEndianSwapMemory(out, header, headerFields, 4, 16, 1);

    data->setData(block);
    // The new block is the Xenon stream component, index 0, with the stride as its component size.
    data->setComponentType(VD::KA_VERTEX_COMPONENT_STREAM_XENON);
    data->setComponentIndex(0);
    data->setComponentSize(stride);
    array->getObjectList()->append(data);
    // Reset runs after the append so that the array sees the new block.
    array->reset();
    // Removal happens only after the stream block is in place.
    if (_removeOriginalVertexData) removeOriginalVertexData(geometry);
    return true;
}

} // namespace Vesk
