// The Xenon converter: the stream block (big-endian header, declaration and vertices) that it attaches
// to a geometry, compared with bytes worked out by hand from the console's layouts and decoded again.
#include "QuendleTestSupport.h"

#include <algorithm>
#include <cmath>

namespace Vesk {
namespace QuendleTest {
namespace {

// Keeps the example geometry's blocks in attach order, so tests can read the user IDs the
// converter writes back onto them.
class XenonConverterTest : public QuendleTest {
protected:
    // Positions, packed normals, colours and one packed texture-coordinate set, two vertices.
    kaSmartPointer<kaGeometryAttr2> examplGeometry(short unitID, kaDataList* colors)
    {
        // The unit ID selects the stream and offsets some usage indices, as the second test shows.
        kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry(unitID);
        // Cleared so indices 0-3 are this geometry's position, normal, colour and
        // texture-coordinate blocks only.
        _blocks.clear();
        _blocks.push_back(attach(geometry, VD::KA_VERTEX_COMPONENT_POSITION, 0,
                                 listOf<kaVec3fList>({{1.0f, 2.0f, 3.0f}, {-1.0f, 0.5f, 0.0f}})));
        // Two already-packed normal words stored lowest byte first: FF 01 00 00 is 0x1FF and 00 00
        // F0 1F is 0x1FF << 20.
        _blocks.push_back(attach(geometry, VD::KA_VERTEX_COMPONENT_NORMAL, 0,
                                 bytesOf({0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x1F}), 4, 0x2A2187));
        _blocks.push_back(attach(geometry, VD::KA_VERTEX_COMPONENT_COLOR, 0, colors));
        // Two pairs of packed halves stored lowest byte first: 0x3C00 and 0x3800, then 0xC000 and
        // 0; the block below stores each highest byte first.
        _blocks.push_back(attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0,
                                 bytesOf({0x00, 0x3C, 0x00, 0x38, 0x00, 0xC0, 0x00, 0x00}), 4, 0x2C235F));
        return geometry;
    }
    std::vector<VD*> _blocks;
};

// Four header words of 4 bytes and four 12-byte elements (48 declaration bytes) put the vertex
// data at 16 + 48 = 64, for a 112-byte block. The element offsets 0, 12, 16 and 20 come from a
// 12-byte position, a 4-byte normal word, a 4-byte colour and two 2-byte halves.
const std::vector<unsigned char> kExampleBlock = {
    // header: 1, two vertices, stride 24, 48 declaration bytes
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x30,
    // elements: stream, offset, type, method, usage, usage index, padding
    0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x23, 0xB9, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x0C, 0x00, 0x2A, 0x21, 0x87, 0x00, 0x03, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x10, 0x00, 0x18, 0x28, 0x86, 0x00, 0x0A, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x14, 0x00, 0x2C, 0x23, 0x5F, 0x00, 0x05, 0x00, 0x00, //
    // vertex 0: position (1, 2, 3), normal word 0x1FF, colour A R G B, halves 1.0 and 0.5
    0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, //
    0x00, 0x00, 0x01, 0xFF, 0x11, 0x44, 0x33, 0x22, 0x3C, 0x00, 0x38, 0x00, //
    // vertex 1: position (-1, 0.5, 0), normal word 0x1FF << 20, colour, halves -2.0 and 0
    0xBF, 0x80, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x1F, 0xF0, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0xC0, 0x00, 0x00, 0x00, //
};

TEST_F(XenonConverterTest, TheExampleGeometryGivesTheExactBlock)
{
    // Colours as 4-byte vectors (red, green, blue, alpha) and as 32-bit words whose bytes, lowest
    // first, are red, green, blue, alpha: both enter the vertex as A R G B.
    const kaSmartPointer<kaDataList> colorLists[] = {
        kaSmartPointer<kaDataList>(listOf<kaVec4ucList>({{0x44, 0x33, 0x22, 0x11}, {0x01, 0x02, 0x03, 0x04}})),
        kaSmartPointer<kaDataList>(listOf<kaUnsignedIntList>({0x11223344u, 0x04030201u})),
    };
    for (const kaSmartPointer<kaDataList>& colors : colorLists) {
        kaSmartPointer<kaGeometryAttr2> geometry = examplGeometry(0, colors);
        kaReportCapture reports;
        ASSERT_TRUE(convert(geometry));
        // A correct conversion raises no report at all.
        EXPECT_EQ(reports.count(), 0) << reports.getLastText();
        const VD* block = xenonBlock(geometry);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(bytesIn(block->getData()), kExampleBlock);
        EXPECT_NE(nullptr, kaUnsignedCharList::dynamicCast(block->getData()));
        EXPECT_EQ(block->getComponentIndex(), 0u);
        // The stream block's component size is the stride of 24 bytes, and it carries no
        // compression type.
        EXPECT_EQ(block->getComponentSize(), 24u);
        EXPECT_EQ(block->getCompressionType(), -1);
        // Each source block's user ID becomes its byte offset within the vertex, matching the
        // element offsets in the declaration.
        const int userIDs[4] = {0, 12, 16, 20};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(_blocks[static_cast<size_t>(i)]->getUserID(), userIDs[i]) << i;
        // The original blocks stay beside the new one; the array was reset.
        EXPECT_EQ(geometry->getVertexArray()->getObjectList()->getCount(), 5);
        const Gfx::kaDxCommonVertexStream* stream =
            Gfx::kaDxCommonVertexStream::dynamicCast(geometry->getVertexArray()->getVertexStream());
        ASSERT_NE(nullptr, stream);
        // After conversion the stream has no vertex data list and its component flags are zero.
        EXPECT_EQ(stream->getVertexDataList(), nullptr);
        EXPECT_EQ(stream->getComponentFlags(), 0u);
    }
}

TEST_F(XenonConverterTest, TheUnitIdNamesTheStreamAndOffsetsTheUsageIndices)
{
    kaSmartPointer<kaGeometryAttr2> geometry =
        examplGeometry(2, listOf<kaVec4ucList>({{0x44, 0x33, 0x22, 0x11}, {0x01, 0x02, 0x03, 0x04}}));
    ASSERT_TRUE(convert(geometry));
    const DecodedBlock decoded = decode(xenonBlock(geometry));
    ASSERT_TRUE(decoded.valid);
    ASSERT_EQ(decoded.elements.size(), 4u);
    // Position and normal take usage index 2 from the unit ID; colour and texture coordinate keep
    // their own index of 0.
    const unsigned int usageIndices[4] = {2, 2, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(decoded.elements[i].stream, 2u) << i;
        EXPECT_EQ(decoded.elements[i].usageIndex, usageIndices[i]) << i;
    }
    // The vertices are those of unit 0: every component of stream 2 was swapped.
    const std::vector<unsigned char> expectedVertices(kExampleBlock.begin() + 64, kExampleBlock.end());
    EXPECT_EQ(decoded.vertices, expectedVertices);
}

TEST_F(XenonConverterTest, RemovalOfTheOriginalDataFollowsTheParameters)
{
    for (bool remove : {false, true}) {
        kaSmartPointer<kaGeometryAttr2> geometry =
            examplGeometry(0, listOf<kaVec4ucList>({{0x44, 0x33, 0x22, 0x11}, {0x01, 0x02, 0x03, 0x04}}));
        ASSERT_TRUE(convert(geometry, remove));
        // With removal only the stream block is left; without it the four source blocks stay
        // beside it.
        EXPECT_EQ(geometry->getVertexArray()->getObjectList()->getCount(), remove ? 1 : 5);
        EXPECT_EQ(countBlocks(geometry, VD::KA_VERTEX_COMPONENT_STREAM_XENON), 1);
        EXPECT_EQ(countBlocks(geometry, VD::KA_VERTEX_COMPONENT_POSITION), remove ? 0 : 1);
        // Removal does not change the block's bytes.
        EXPECT_EQ(bytesIn(xenonBlock(geometry)->getData()), kExampleBlock);
    }
}

TEST_F(XenonConverterTest, TwoTextureSetsAndAbstractBlocks)
{
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    attach(geometry, VD::KA_VERTEX_COMPONENT_POSITION, 0, listOf<kaVec3fList>({{1, 2, 3}}));
    // Two colours against one position would be a count mismatch, but the abstract block is
    // skipped: conversion succeeds, it gets no element and its user ID stays 0.
    VD* hidden = attach(geometry, VD::KA_VERTEX_COMPONENT_COLOR, 0, listOf<kaVec4ucList>({{1, 2, 3, 4}, {5, 6, 7, 8}}));
    hidden->setAbstract(true);
    attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, listOf<kaVec2fList>({{0.25f, 0.75f}}));
    attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, listOf<kaVec2fList>({{-4.0f, 8.0f}}));
    ASSERT_TRUE(convert(geometry));
    EXPECT_EQ(hidden->getUserID(), 0);
    const DecodedBlock decoded = decode(xenonBlock(geometry));
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.count, 1u);
    // A 12-byte position plus two unpacked float pairs of 8 bytes each: 12 + 8 + 8 = 28.
    EXPECT_EQ(decoded.stride, 28u);
    ASSERT_EQ(decoded.elements.size(), 3u);
    EXPECT_EQ(decoded.elements[1].offset, 12u);
    // An unpacked float pair is declared with a different type from the packed halves (0x2C235F).
    EXPECT_EQ(decoded.elements[1].type, 0x2C23A5u);
    EXPECT_EQ(decoded.elements[1].usageIndex, 0u);
    EXPECT_EQ(decoded.elements[2].offset, 20u);
    EXPECT_EQ(decoded.elements[2].usageIndex, 1u);
    // The unpacked coordinates decode back exactly, as 32-bit floats.
    EXPECT_EQ(decoded.component(5, 0, 0), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(decoded.component(5, 1, 0), (std::vector<float>{-4.0f, 8.0f}));
    EXPECT_EQ(decoded.component(0, 0, 0), (std::vector<float>{1, 2, 3}));
}

// A skinned geometry compressed and converted through the framework's calls: every component decodes
// back to its input within the precision of its packing.
TEST_F(XenonConverterTest, ACompressedSkinnedGeometryDecodesBackWithinItsPrecision)
{
    // 40 vertices run the weight pattern through all five of its values eight times.
    const int n = 40;
    kaSmartPointer<kaVec3fList> positions = listOf<kaVec3fList>({});
    kaSmartPointer<kaVec3fList> normals = listOf<kaVec3fList>({});
    kaSmartPointer<kaVec3fList> tangents = listOf<kaVec3fList>({});
    kaSmartPointer<kaVec3fList> binormals = listOf<kaVec3fList>({});
    kaSmartPointer<kaVec2fList> uv0 = listOf<kaVec2fList>({});
    kaSmartPointer<kaVec2fList> uv1 = listOf<kaVec2fList>({});
    kaSmartPointer<kaFloatList> weights = listOf<kaFloatList>({});
    kaSmartPointer<kaVec4ucList> indices = listOf<kaVec4ucList>({});
    std::vector<kaVec3f> unitNormals, unitTangents, unitBinormals;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i);
        positions->append(kaVec3f(t * 0.5f, -t, t * t));
        // The inputs are not unit length; the third vector's y runs from -20 to 19.
        kaVec3f a(std::cos(t), std::sin(t), 0.3f), b(-std::sin(t), std::cos(t), -0.7f), c(0.2f, t - 20.0f, 1.0f);
        normals->append(a), tangents->append(b), binormals->append(c);
        // The lists keep the raw vectors. Compression normalises before packing, so the decoded
        // results are compared with these normalised copies.
        a.normalize(), b.normalize(), c.normalize();
        unitNormals.push_back(a), unitTangents.push_back(b), unitBinormals.push_back(c);
        uv0->append(kaVec2f(t / n, 1.0f - t / n));
        // The second set reaches 39 × 37.5 = 1462.5, which tests half precision at larger
        // magnitudes.
        uv1->append(kaVec2f(t * 37.5f, -t * 0.001f));
        // w0 runs through 0, 0.25, 0.5, 0.75 and 1, and the other three weights share 1 - w0 as a
        // half and two quarters. Each vertex's weights sum to 1, so no out-of-range notice is
        // expected.
        const float w0 = (i % 5) / 4.0f;
        for (float w : {w0, (1.0f - w0) * 0.5f, (1.0f - w0) * 0.25f, (1.0f - w0) * 0.25f}) weights->append(w);
        // The indices include 200 and 255, so the top of the byte range must pass through
        // unchanged.
        indices->append(kaVec4uc(static_cast<unsigned char>(i), 1, 200, 255));
    }
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry(1);
    attach(geometry, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    attach(geometry, VD::KA_VERTEX_COMPONENT_NORMAL, 0, normals);
    attach(geometry, VD::KA_VERTEX_COMPONENT_TANGENT, 0, tangents);
    attach(geometry, VD::KA_VERTEX_COMPONENT_BINORMAL, 0, binormals);
    attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, uv0);
    attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, uv1);
    attach(geometry, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, weights, 4);
    attach(geometry, VD::KA_VERTEX_COMPONENT_INDEX, 0, indices);
    kaReportCapture reports;
    // Compressing first means the converter receives packed vectors, packed weights and halves
    // rather than floats.
    ASSERT_TRUE(compress(geometry,
                         compressionSettings(KA_COMPRESS_GEOMETRY_STATE_8BIT, KA_COMPRESS_GEOMETRY_STATE_16BIT,
                                             KA_COMPRESS_GEOMETRY_STATE_8BIT, KA_COMPRESS_GEOMETRY_STATE_8BIT,
                                             KA_COMPRESS_GEOMETRY_STATE_8BIT)));
    ASSERT_TRUE(convert(geometry));
    EXPECT_EQ(reports.count(), 0) << reports.getLastText();

    const DecodedBlock decoded = decode(xenonBlock(geometry));
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.count, static_cast<unsigned int>(n));
    // 12 position + 3 x 4 packed vectors + 2 x 4 halves + 8 weights + 4 indices.
    EXPECT_EQ(decoded.stride, 44u);
    // Unit ID 1 names stream 1 for every element.
    for (const Element& e : decoded.elements) EXPECT_EQ(e.stream, 1u);
    const struct {
        unsigned int usage, usageIndex, type;
    } declared[] = {{0, 1, 0x2A23B9}, {3, 1, 0x2A2187}, {6, 1, 0x2A2187}, {7, 1, 0x2A2187},
                    {5, 0, 0x2C235F}, {5, 1, 0x2C235F}, {1, 0, 0x1A205A}, {2, 0, 0x1A2286}};
    // The element order is not assumed, so each expected element is searched for.
    for (const auto& d : declared) {
        bool found = false;
        for (const Element& e : decoded.elements)
            found |= e.usage == d.usage && e.usageIndex == d.usageIndex && e.type == d.type;
        EXPECT_TRUE(found) << d.usage << "/" << d.usageIndex;
    }
    auto expectNear = [](const std::vector<float>& got, std::initializer_list<float> want, float tolerance) {
        ASSERT_EQ(got.size(), want.size());
        size_t k = 0;
        for (float w : want) EXPECT_NEAR(got[k++], w, tolerance);
    };
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const unsigned int v = static_cast<unsigned int>(i);
        const kaVec3f& p = positions->get(i);
        // Positions stay 32-bit floats and must match exactly.
        expectNear(decoded.component(0, 1, v), {p.x, p.y, p.z}, 0.0f);
        // One step of a 10-bit field is 1/511; the small extra allows for float rounding.
        const float unit = 1.0f / 511.0f + 1e-6f;
        expectNear(decoded.component(3, 1, v), {unitNormals[v].x, unitNormals[v].y, unitNormals[v].z}, unit);
        expectNear(decoded.component(6, 1, v), {unitTangents[v].x, unitTangents[v].y, unitTangents[v].z}, unit);
        expectNear(decoded.component(7, 1, v), {unitBinormals[v].x, unitBinormals[v].y, unitBinormals[v].z}, unit);
        const kaVec2f& a = uv0->get(i);
        const kaVec2f& b = uv1->get(i);
        // uv0 lies in [0, 1], and 1/2048 is the spacing of halves just below 1.0.
        expectNear(decoded.component(5, 0, v), {a.x, a.y}, 1.0f / 2048.0f);
        // A half keeps 10 fraction bits, so its error grows with magnitude; the tolerance is the
        // larger coordinate over 1024.
        expectNear(decoded.component(5, 1, v), {b.x, b.y}, std::max(std::fabs(b.x), std::fabs(b.y)) / 1024.0f + 1e-6f);
        const float* w = weights->getArray() + 4 * i;
        // One step of a 16-bit normalised weight, plus float slack.
        expectNear(decoded.component(1, 0, v), {w[0], w[1], w[2], w[3]}, 1.0f / 65535.0f + 1e-7f);
        // Bone indices come back exactly as given.
        expectNear(decoded.component(2, 0, v), {static_cast<float>(i), 1, 200, 255}, 0.0f);
    }
}

} // namespace
} // namespace QuendleTest
} // namespace Vesk
