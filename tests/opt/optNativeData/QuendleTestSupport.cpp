/*
 * Test helpers that load the quendle library, build geometry attributes with a vertex array,
 * stream and data blocks, run the compressor and native converter (chosen by class name string) on
 * a one-geometry attribute set, and read back the resulting stream block. The fixture resets
 * process state around a registry scope and re-runs the library's register function in SetUp.
 * decode parses a block's bytes as big-endian: a 16-byte header (header word, count, stride,
 * declaration size), then 12-byte declaration elements, then count*stride vertex bytes. raw and
 * component then find one element by usage and usage index and slice or convert a single vertex's
 * bytes.
 */
#include "QuendleTestSupport.h"

#include <basken/kaMetaObject.h>
#include <kaGfx/kaVertexArray2.h>
#include <kaGfx/kaVertexStream.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace QuendleTest {

kaLibrary* quendle()
{
    return kaLibraryLoader::loadLibrary("quendle.dll");
}

void QuendleTest::SetUp()
{
    // Process state is reset before the new scope is made, and TearDown drops the scope before
    // resetting again, so each test starts and ends from the same state.
    kaTestResetProcessState();
    _scope.reset(new kaTestRegistryScope);
    kaLibrary* library = quendle();
    ASSERT_NE(nullptr, library);
    // Classes that an earlier test's scope unregistered register again.
    library->getRegisterFunction()();
}

void QuendleTest::TearDown()
{
    _scope.reset();
    kaTestResetProcessState();
}

kaSmartPointer<kaGeometryAttr2> makeGeometry(short unitID)
{
    kaSmartPointer<kaGeometryAttr2> geometry(kaGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<Gfx::kaVertexArray2> array(Gfx::kaVertexArray2::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<Gfx::kaVertexStream> stream(Gfx::kaVertexStream::instantiateRefTracked(16, "Gfx"));
    // The stream goes into the array and the array into the geometry, so attach can later reach
    // the array's object list through the geometry.
    array->setVertexStream(stream);
    geometry->setVertexArray(array);
    geometry->setUnitID(unitID);
    return geometry;
}

Gfx::kaDxCommonVertexArray2* arrayOf(const kaGeometryAttr2* geometry)
{
    return Gfx::kaDxCommonVertexArray2::dynamicCast(geometry->getVertexArray().getRaw());
}

VD* attach(kaGeometryAttr2* geometry, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index, kaDataList* list,
           unsigned int componentSize, int compressionType)
{
    kaSmartPointer<VD> block(VD::instantiateRefTracked(16, "Gfx"));
    block->setComponentType(type);
    block->setComponentIndex(index);
    block->setComponentSize(componentSize);
    block->setCompressionType(compressionType);
    block->setData(list);
    // Blocks are appended in call order; xenonBlock and countBlocks later scan this same list.
    geometry->getVertexArray()->getObjectList()->append(block);
    return block;
}

kaSmartPointer<kaUnsignedCharList> bytesOf(std::initializer_list<unsigned char> values)
{
    return listOf<kaUnsignedCharList>(values);
}

std::vector<unsigned char> bytesIn(const kaDataList* list)
{
    // A null list yields an empty vector rather than failing.
    if (!list) return {};
    const unsigned char* data = static_cast<const unsigned char*>(list->getData());
    // Length is count times element size, e.g. 3 elements of 4 bytes give 12 bytes; the count is
    // widened to size_t before multiplying.
    return std::vector<unsigned char>(data, data + static_cast<size_t>(list->getCount()) * list->getElementSize());
}

kaSmartPointer<kaCompressGeometryHelper> makeCompressor()
{
    return kaCompressGeometryHelper::createHelper("kaXenonCompressGeometry");
}

kaSmartPointer<kaNativeGeometryConverter> makeConverter()
{
    return kaNativeGeometryConverter::createConverter("kaXenonNativeGeometryConverter");
}

kaSmartPointer<kaCompressGeometryAttr2> compressionSettings(KA_COMPRESS_GEOMETRY_STATE normals,
                                                            KA_COMPRESS_GEOMETRY_STATE weights,
                                                            KA_COMPRESS_GEOMETRY_STATE texcoords,
                                                            KA_COMPRESS_GEOMETRY_STATE tangents,
                                                            KA_COMPRESS_GEOMETRY_STATE binormals)
{
    kaSmartPointer<kaCompressGeometryAttr2> settings(kaCompressGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    settings->setTargetType(Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_XENON);
    settings->setNormalCompressionState(normals);
    settings->setWeightCompressionState(weights);
    settings->setTexcoordCompressionState(texcoords);
    settings->setTangentCompressionState(tangents);
    settings->setBinormalCompressionState(binormals);
    return settings;
}

namespace {

kaSmartPointer<kaAttrSet> setOf(kaGeometryAttr2* geometry)
{
    kaSmartPointer<kaAttrSet> set(kaAttrSet::instantiateRefTracked(0x10000, nullptr));
    set->append(geometry);
    return set;
}

} // namespace

bool compress(kaGeometryAttr2* geometry, kaCompressGeometryAttr2* settings)
{
    kaSmartPointer<kaCompressGeometryHelper> compressor = makeCompressor();
    EXPECT_NE(nullptr, compressor.getRaw());
    // EXPECT_NE records a missing compressor but does not stop the test; only a return of exactly
    // 1 counts as success.
    return kaCompressGeometryHelper::compressAll(compressor, setOf(geometry), settings) == 1;
}

bool convert(kaGeometryAttr2* geometry, bool removeOriginalVertexData)
{
    kaSmartPointer<kaNativeGeometryConverter> converter = makeConverter();
    EXPECT_NE(nullptr, converter.getRaw());
    kaSmartPointer<kaNativeGeometryConverterParameters> parameters(
        kaNativeGeometryConverterParameters::instantiateRefTracked(0x10000, nullptr));
    parameters->setRemoveOriginalVertexData(removeOriginalVertexData);
    // Like compress, success means the converter returned exactly 1.
    return kaNativeGeometryConverter::convert(converter, parameters, setOf(geometry)) == 1;
}

const VD* xenonBlock(const kaGeometryAttr2* geometry)
{
    const kaObjectList* objects = geometry->getVertexArray()->getObjectList();
    const VD* found = nullptr;
    for (int i = 0; i < objects->getCount(); ++i) {
        const VD* block = VD::dynamicCast(objects->get(i));
        // No early exit, so when several stream blocks exist the last one in list order is
        // returned; none gives null.
        if (block && block->getComponentType() == VD::KA_VERTEX_COMPONENT_STREAM_XENON) found = block;
    }
    return found;
}

int countBlocks(const kaGeometryAttr2* geometry, VD::KA_VERTEX_COMPONENT_TYPE type)
{
    const kaObjectList* objects = geometry->getVertexArray()->getObjectList();
    int count = 0;
    for (int i = 0; i < objects->getCount(); ++i) {
        const VD* block = VD::dynamicCast(objects->get(i));
        if (block && block->getComponentType() == type) ++count;
    }
    return count;
}

namespace {

unsigned int be16(const unsigned char* p)
{
    // Bytes 0x12 0x34 give 0x1234.
    return (static_cast<unsigned int>(p[0]) << 8) | p[1];
}

unsigned int be32(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
        (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

float beFloat(const unsigned char* p)
{
    // The 32 bits are copied into a float unchanged, so the bytes must already hold an IEEE single
    // in big-endian order.
    const std::uint32_t bits = be32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// A signed 10-bit field as a float in -1..1.
float tenBits(unsigned int word, int shift)
{
    int field = static_cast<int>((word >> shift) & 0x3FFu);
    // Bit 9 is the sign: 0x3FF becomes 1023 - 1024 = -1.
    if (field & 0x200) field -= 0x400;
    // 0x1FF (511) gives exactly 1.0, while 0x200 (-512) gives about -1.002.
    return static_cast<float>(field) / 511.0f;
}

unsigned int typeBytes(unsigned int type)
{
    // Bytes per element for each listed type code; any other code gives 0, which makes raw return
    // an empty slice.
    switch (type) {
    case 0x2C83A4:
    case 0x2A2187:
    case 0x1A2086:
    case 0x1A2286:
    case 0x182886:
    case 0x2C235F:
        return 4;
    case 0x2C23A5:
    case 0x1A205A:
        return 8;
    case 0x2A23B9:
        return 12;
    case 0x1A23A6:
        return 16;
    default:
        return 0;
    }
}

} // namespace

float halfToFloat(std::uint16_t half)
{
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    // Exponent 0 is treated as subnormal, mantissa times 2^-24; otherwise 0x3C00 has exponent 15,
    // mantissa 0 and gives 1.0. Exponent 31 is handled like any other, so 0x7C00 gives 65536.
    const float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                          : std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
    return (half & 0x8000) ? -magnitude : magnitude;
}

DecodedBlock decode(const VD* block)
{
    DecodedBlock decoded;
    const std::vector<unsigned char> bytes = block ? bytesIn(block->getData()) : std::vector<unsigned char>();
    // With fewer than 16 bytes not even the header exists, so the result is returned with valid
    // untouched.
    if (bytes.size() < 16) return decoded;
    decoded.headerWord = be32(&bytes[0]);
    decoded.count = be32(&bytes[4]);
    decoded.stride = be32(&bytes[8]);
    decoded.declarationBytes = be32(&bytes[12]);
    // The total must match exactly: with a 24-byte declaration, count 3 and stride 20 the block is
    // 16 + 24 + 60 = 100 bytes. Any mismatch returns the header fields filled in but valid
    // untouched.
    if (bytes.size() != 16 + decoded.declarationBytes + static_cast<size_t>(decoded.count) * decoded.stride ||
        decoded.declarationBytes % 12 != 0) {
        return decoded;
    }
    for (unsigned int e = 0; e < decoded.declarationBytes / 12; ++e) {
        const unsigned char* p = &bytes[16 + 12 * e];
        // Within each 12-byte element, bytes 0-1 and 2-3 are big-endian 16-bit values, bytes 4-7 a
        // 32-bit value, bytes 8-10 single bytes; byte 11 is not read.
        decoded.elements.push_back(Element{be16(p), be16(p + 2), be32(p + 4), p[8], p[9], p[10]});
    }
    // Everything after the declaration is vertex data, laid out vertex by vertex at the stride.
    decoded.vertices.assign(bytes.begin() + 16 + decoded.declarationBytes, bytes.end());
    decoded.valid = true;
    return decoded;
}

std::vector<unsigned char> DecodedBlock::raw(unsigned int usage, unsigned int usageIndex, unsigned int vertex) const
{
    for (const Element& e : elements) {
        // The first element matching usage and index is used; a vertex at or past count is
        // skipped, so the result is empty.
        if (e.usage != usage || e.usageIndex != usageIndex || vertex >= count) continue;
        // For vertex 2, stride 20 and element offset 12, the slice starts at byte 52.
        const size_t start = static_cast<size_t>(vertex) * stride + e.offset;
        return std::vector<unsigned char>(vertices.begin() + start, vertices.begin() + start + typeBytes(e.type));
    }
    return {};
}

std::vector<float> DecodedBlock::component(unsigned int usage, unsigned int usageIndex, unsigned int vertex) const
{
    for (const Element& e : elements) {
        if (e.usage != usage || e.usageIndex != usageIndex) continue;
        // raw finds the same first matching element, so b holds exactly typeBytes of this
        // element's type, or nothing.
        const std::vector<unsigned char> b = raw(usage, usageIndex, vertex);
        if (b.empty()) return {};
        std::vector<float> out;
        switch (e.type) {
        case 0x2C83A4:
        case 0x2C23A5:
        case 0x2A23B9:
        case 0x1A23A6:
            // These codes hold only big-endian floats, one per 4 bytes: 8 bytes give two values,
            // 16 give four.
            for (size_t i = 0; i < b.size(); i += 4) out.push_back(beFloat(&b[i]));
            break;
        case 0x2A2187: {
            const unsigned int word = be32(&b[0]);
            // Three signed 10-bit fields, lowest bits first; the top two bits are ignored.
            out = {tenBits(word, 0), tenBits(word, 10), tenBits(word, 20)};
            break;
        }
        case 0x1A2086: {
            const unsigned int word = be32(&b[0]);
            // Bytes come out from the least significant up: word 0x11223344 gives 0x44/255 first
            // and 0x11/255 last.
            for (int j = 0; j < 4; ++j) out.push_back(static_cast<float>((word >> (8 * j)) & 0xFF) / 255.0f);
            break;
        }
        case 0x1A2286: {
            const unsigned int word = be32(&b[0]);
            // Same byte order as above, but left as raw 0-255 values.
            for (int j = 0; j < 4; ++j) out.push_back(static_cast<float>((word >> (8 * j)) & 0xFF));
            break;
        }
        case 0x182886: {
            const unsigned int argb = be32(&b[0]);
            // The shift order puts bits 16-23 first and the top byte, bits 24-31, last.
            for (int shift : {16, 8, 0, 24}) out.push_back(static_cast<float>((argb >> shift) & 0xFF) / 255.0f);
            break;
        }
        case 0x2C235F:
            out = {halfToFloat(static_cast<std::uint16_t>(be16(&b[0]))),
                   halfToFloat(static_cast<std::uint16_t>(be16(&b[2])))};
            break;
        case 0x1A205A:
            // Four big-endian 16-bit values, each scaled so 65535 maps to 1.0.
            for (int j = 0; j < 4; ++j) out.push_back(static_cast<float>(be16(&b[2 * j])) / 65535.0f);
            break;
        // A type with no conversion case returns an empty vector even though raw found bytes.
        default:
            break;
        }
        return out;
    }
    return {};
}

} // namespace QuendleTest
} // namespace Vesk
