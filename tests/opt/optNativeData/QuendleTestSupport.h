#ifndef TESTS_OPT_OPTNATIVEDATA_QUENDLETESTSUPPORT_H
#define TESTS_OPT_OPTNATIVEDATA_QUENDLETESTSUPPORT_H

// What the Xenon plug-in's tests share: the plug-in loaded by name, geometry built as the optimizer
// hands it over (a geometry attribute over a Direct3D vertex array with its stream), the framework's
// calls that drive the plug-in's classes, and a decoder of the Xenon stream block written from the
// console's layouts (big-endian header, 12-byte elements, components by their declaration type).

#include <basken/kaLibrary.h>
#include <basken/kaSmartPointer.h>
#include <brannic/kaCompressGeometryHelper.h>
#include <brannic/kaNativeGeometryConverter.h>
#include <corvale/kaMathLists.h>
#include <kaGfx/kaDxCommonVertexArray2.h>
#include <kaGfx/kaDxCommonVertexStream.h>
#include <kaGfx/kaVertexData.h>
#include <kaTestSupport.h>
#include <mirrel/kaGeometryAttr2.h>
#include <wyndle/kaAttrSet.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Vesk {
namespace QuendleTest {

typedef Gfx::kaVertexData VD;

// The plug-in library, loaded once for the run (null when it does not load).
kaLibrary* quendle();

class QuendleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<kaTestRegistryScope> _scope;
};

// A geometry attribute over a new Direct3D vertex array with a Direct3D stream (unit id given).
kaSmartPointer<kaGeometryAttr2> makeGeometry(short unitID = 0);
Gfx::kaDxCommonVertexArray2* arrayOf(const kaGeometryAttr2* geometry);
// Attaches a block over the list to the geometry's array; answers the block.
VD* attach(kaGeometryAttr2* geometry, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, kaDataList* list,
           unsigned int componentSize = 1, int compressionType = -1);

template <class List>
kaSmartPointer<List> listOf(std::initializer_list<typename List::ValueType> values)
{
    kaSmartPointer<List> list(List::instantiateRefTracked(0x10000, nullptr));
    for (const typename List::ValueType& value : values) list->append(value);
    return list;
}
// A byte list of the given bytes.
kaSmartPointer<kaUnsignedCharList> bytesOf(std::initializer_list<unsigned char> values);
std::vector<unsigned char> bytesIn(const kaDataList* list);

// The framework's calls on the plug-in's classes, made by name.
kaSmartPointer<kaCompressGeometryHelper> makeCompressor();
kaSmartPointer<kaNativeGeometryConverter> makeConverter();
kaSmartPointer<kaCompressGeometryAttr2>
compressionSettings(KA_COMPRESS_GEOMETRY_STATE normals, KA_COMPRESS_GEOMETRY_STATE weights,
                    KA_COMPRESS_GEOMETRY_STATE texcoords,
                    KA_COMPRESS_GEOMETRY_STATE tangents = KA_COMPRESS_GEOMETRY_STATE_NONE,
                    KA_COMPRESS_GEOMETRY_STATE binormals = KA_COMPRESS_GEOMETRY_STATE_NONE);
// compress through the framework's run over a set holding the one geometry; the compress answer.
bool compress(kaGeometryAttr2* geometry, kaCompressGeometryAttr2* settings);
// convert through the framework's run; true when the geometry was processed.
bool convert(kaGeometryAttr2* geometry, bool removeOriginalVertexData = false);

// The Xenon stream block attached to a geometry (the last block of type STREAM_XENON), or null.
const VD* xenonBlock(const kaGeometryAttr2* geometry);
int countBlocks(const kaGeometryAttr2* geometry, VD::KA_VERTEX_COMPONENT_TYPE type);

// The decoded block.
struct Element {
    unsigned int stream, offset, type, method, usage, usageIndex;
};
struct DecodedBlock {
    bool valid = false;
    unsigned int headerWord = 0, count = 0, stride = 0, declarationBytes = 0;
    std::vector<Element> elements;
    std::vector<unsigned char> vertices; // big-endian, as in the block
    // Component of vertex v of the element with that usage and usage index, decoded to floats by the
    // element's type (unit vectors from 10-bit fields / 511, normalised bytes and words / 255 and
    // / 65535, halves, big-endian floats; colours as red, green, blue, alpha / 255); empty when none.
    std::vector<float> component(unsigned int usage, unsigned int usageIndex, unsigned int vertex) const;
    // The raw big-endian bytes of that component.
    std::vector<unsigned char> raw(unsigned int usage, unsigned int usageIndex, unsigned int vertex) const;
};
DecodedBlock decode(const VD* block);
// A half float read from its 16 bits.
float halfToFloat(std::uint16_t half);

} // namespace QuendleTest
} // namespace Vesk

#endif
