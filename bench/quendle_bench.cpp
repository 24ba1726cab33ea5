// Xenon plug-in benchmark: the optimizer's Xenon pass (compression, then conversion to the Xenon stream
// block) over 100,000 vertices with position, normal, tangent, binormal, two texture-coordinate sets
// and four blend weights; the baseline is memcpy of as many bytes as the block holds, in the same run.
// The plug-in is loaded by name as the optimizer loads it. Prints both times and their ratio, and checks
// the block it made (header, stride, first and last position).

#include <basken/kaLibrary.h>
#include <basken/kaSmartPointer.h>
#include <brannic/kaCompressGeometryHelper.h>
#include <brannic/kaNativeGeometryConverter.h>
#include <corvale/kaMathLists.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexData.h>
#include <kaGfx/kaVertexStream.h>
#include <mirrel/kaGeometryAttr2.h>
#include <wyndle/kaAttrSet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Vesk;

namespace {

typedef Gfx::kaVertexData VD;
const int kVertices = 100000;

// A new reference-tracked list of the given type, owned by the smart pointer; the caller sets its
// size and fills it.
template <class List>
kaSmartPointer<List> newList()
{
    return kaSmartPointer<List>(List::instantiateRefTracked(0x10000, nullptr));
}

// Wraps a list in a vertex-data block of the given component type and index and appends it to the
// array's object list. The weights pass componentSize 4, so four floats of the list make up one
// vertex's weights.
void attach(Gfx::kaVertexArray2* array, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, kaDataList* list,
            unsigned int componentSize = 1)
{
    kaSmartPointer<VD> block(VD::instantiateRefTracked(0x10000, nullptr));
    block->setComponentType(type);
    block->setComponentIndex(index);
    block->setComponentSize(componentSize);
    block->setData(list);
    array->getObjectList()->append(block);
}

// Builds one geometry attribute holding all seven components in a new attribute set. Each round
// builds a fresh scene, because the pass leaves its Xenon block in the scene it converts, and
// xenonBlock reads it from there.
kaSmartPointer<kaAttrSet> makeScene()
{
    kaSmartPointer<kaVec3fList> positions = newList<kaVec3fList>(), normals = newList<kaVec3fList>(),
                                tangents = newList<kaVec3fList>(), binormals = newList<kaVec3fList>();
    kaSmartPointer<kaVec2fList> uv0 = newList<kaVec2fList>(), uv1 = newList<kaVec2fList>();
    kaSmartPointer<kaFloatList> weights = newList<kaFloatList>();
    for (kaDataList* list :
         {static_cast<kaDataList*>(positions), static_cast<kaDataList*>(normals), static_cast<kaDataList*>(tangents),
          static_cast<kaDataList*>(binormals), static_cast<kaDataList*>(uv0), static_cast<kaDataList*>(uv1)}) {
        // Each of the six lists gets kVertices elements of its own element size; the weights are
        // sized apart because they need four floats per vertex.
        list->resizeAndSetCount(kVertices, list->getElementSize());
    }
    // Four floats per vertex, matching the component size of 4 given to the weights' block below.
    weights->setCount(4 * kVertices);
    for (int i = 0; i < kVertices; ++i) {
        // t steps by 0.001 per vertex, and the same float expression is used by the final check,
        // so the stored position can be compared exactly.
        const float t = static_cast<float>(i) * 0.001f;
        positions->getArray()[i] = kaVec3f(t, -t, 2.0f * t);
        normals->getArray()[i] = kaVec3f(std::cos(t), std::sin(t), 0.5f);
        tangents->getArray()[i] = kaVec3f(-std::sin(t), std::cos(t), 0.0f);
        binormals->getArray()[i] = kaVec3f(0.25f, 0.5f, std::cos(t));
        uv0->getArray()[i] = kaVec2f(t, 1.0f - t);
        uv1->getArray()[i] = kaVec2f(2.0f * t, t * t);
        for (int j = 0; j < 4; ++j) weights->getArray()[4 * i + j] = 0.25f;
    }
    kaSmartPointer<Gfx::kaVertexArray2> array(Gfx::kaVertexArray2::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<Gfx::kaVertexStream> stream(Gfx::kaVertexStream::instantiateRefTracked(16, "Gfx"));
    array->setVertexStream(stream);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, normals);
    attach(array, VD::KA_VERTEX_COMPONENT_TANGENT, 0, tangents);
    attach(array, VD::KA_VERTEX_COMPONENT_BINORMAL, 0, binormals);
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, uv0);
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, uv1);
    attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, weights, 4);
    kaSmartPointer<kaGeometryAttr2> geometry(kaGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    geometry->setVertexArray(array);
    kaSmartPointer<kaAttrSet> scene(kaAttrSet::instantiateRefTracked(0x10000, nullptr));
    scene->append(geometry);
    return scene;
}

// Returns the first vertex-data block of the Xenon stream type in the scene's first geometry, or
// null when the pass made none. It assumes item 0 is a geometry attribute, as makeScene builds it.
const VD* xenonBlock(kaAttrSet* scene)
{
    const kaGeometryAttr2* geometry = kaGeometryAttr2::dynamicCast(scene->get(0));
    const kaObjectList* objects = geometry->getVertexArray()->getObjectList();
    for (int i = 0; i < objects->getCount(); ++i) {
        const VD* block = VD::dynamicCast(objects->get(i));
        if (block && block->getComponentType() == VD::KA_VERTEX_COMPONENT_STREAM_XENON) return block;
    }
    return nullptr;
}

// Reads four bytes as a big-endian unsigned word; for example, 00 01 86 A0 gives 100,000.
unsigned int be32(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
        (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

// Copies the word's bits into a float with memcpy rather than a pointer cast, so the byte order is
// handled by be32 alone.
float beFloat(const unsigned char* p)
{
    const unsigned int bits = be32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

int main()
{
    // The helper and converter below are asked for by class name, so the plug-in is loaded before
    // either is created.
    if (!kaLibraryLoader::loadLibrary("quendle.dll")) {
        std::printf("quendle bench: failed (the plug-in does not load)\n");
        return 1;
    }
    kaSmartPointer<kaCompressGeometryHelper> compressor =
        kaCompressGeometryHelper::createHelper("kaXenonCompressGeometry");
    kaSmartPointer<kaNativeGeometryConverter> converter =
        kaNativeGeometryConverter::createConverter("kaXenonNativeGeometryConverter");
    // These settings give 8-bit normals, tangents, binormals and texture coordinates and 16-bit
    // weights, which sets the 40-byte stride the check expects.
    kaSmartPointer<kaCompressGeometryAttr2> settings(kaCompressGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    settings->setTargetType(Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_XENON);
    settings->setNormalCompressionState(KA_COMPRESS_GEOMETRY_STATE_8BIT);
    settings->setTangentCompressionState(KA_COMPRESS_GEOMETRY_STATE_8BIT);
    settings->setBinormalCompressionState(KA_COMPRESS_GEOMETRY_STATE_8BIT);
    settings->setTexcoordCompressionState(KA_COMPRESS_GEOMETRY_STATE_8BIT);
    settings->setWeightCompressionState(KA_COMPRESS_GEOMETRY_STATE_16BIT);
    kaSmartPointer<kaNativeGeometryConverterParameters> parameters(
        kaNativeGeometryConverterParameters::instantiateRefTracked(0x10000, nullptr));
    if (!compressor || !converter) {
        std::printf("quendle bench: failed (no Xenon classes)\n");
        return 1;
    }

    double convert = 1e30, copy = 1e30;
    std::vector<unsigned char> block;
    // Five rounds, each on a fresh scene; the best time is kept, and the bytes of the last round's
    // block are kept for the copy and the check.
    for (int round = 0; round < 5; ++round) {
        kaSmartPointer<kaAttrSet> scene = makeScene();
        const auto start = std::chrono::steady_clock::now();
        // The timed span covers compression and conversion together, and each must report exactly
        // one converted item.
        const int compressed = kaCompressGeometryHelper::compressAll(compressor, scene, settings);
        const int converted = kaNativeGeometryConverter::convert(converter, parameters, scene);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const VD* xenon = xenonBlock(scene);
        if (compressed != 1 || converted != 1 || !xenon) {
            std::printf("quendle bench: failed (the pass did not convert)\n");
            return 1;
        }
        convert = std::min(convert, elapsed.count());
        const unsigned char* bytes = static_cast<const unsigned char*>(xenon->getData()->getData());
        // The block's list count is taken as its length in bytes.
        block.assign(bytes, bytes + xenon->getData()->getCount());
    }
    std::vector<unsigned char> target(block.size());
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(target.data(), block.data(), block.size());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        copy = std::min(copy, elapsed.count());
    }

    // 12 position bytes, three packed vectors, two pairs of halves, four 16-bit weights.
    const unsigned int stride = 12 + 3 * 4 + 2 * 4 + 8;
    // The header is four big-endian words: a 1, the vertex count, the stride, and the
    // declaration's byte length, which is skipped before the vertex data. A block shorter than 16
    // bytes gives 0 here instead of reading past its end.
    const size_t declaration = block.size() >= 16 ? be32(&block[12]) : 0;
    // The last vertex starts after the 16-byte header, the declaration and 99,999 strides: 16 + 84
    // + 99,999 × 40 = 4,000,060.
    const unsigned char* last = block.data() + 16 + declaration + static_cast<size_t>(kVertices - 1) * stride;
    // The size comparison comes first and && short-circuits, so the header and last are read only
    // when the block really is 4,000,100 bytes. The declaration must be 84 bytes (7 × 12) for the
    // seven attached components. The memcmp also confirms that the timed copy was complete.
    const bool sound = block.size() == 16 + declaration + static_cast<size_t>(kVertices) * stride &&
        be32(&block[0]) == 1 && be32(&block[4]) == static_cast<unsigned int>(kVertices) && be32(&block[8]) == stride &&
        declaration == 7 * 12 && std::memcmp(target.data(), block.data(), block.size()) == 0 &&
        beFloat(last) == (kVertices - 1) * 0.001f && beFloat(last + 8) == 2.0f * ((kVertices - 1) * 0.001f);
    if (!sound) {
        std::printf("quendle bench: failed (the Xenon block is not what was converted)\n");
        return 1;
    }
    std::printf("quendle: Xenon pass over %d vertices (%zu bytes):  %.4f s\n", kVertices, block.size(), convert);
    std::printf("quendle: memcpy of the same bytes:                      %.6f s\n", copy);
    // A zero copy time is replaced by 1e-9 so that the ratio stays finite.
    std::printf("quendle: Xenon pass / memcpy = %.1fx\n", convert / (copy > 0 ? copy : 1e-9));
    return 0;
}
