// The Xenon compression: unit vectors to 10:10:10 words, weights to normalised bytes and words,
// texture coordinates to the console's half floats, each block marked with its declaration type.
#include "QuendleTestSupport.h"

#include <cstring>

namespace Vesk {
namespace QuendleTest {
namespace {

class XenonCompressionTest : public QuendleTest {};

// Reads the packed bytes as 32-bit words in the host's byte order, dropping any trailing partial
// word; an empty list gives no words and skips memcpy.
std::vector<std::uint32_t> wordsIn(const kaDataList* list)
{
    const std::vector<unsigned char> bytes = bytesIn(list);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Like wordsIn, but reads 16-bit halves.
std::vector<std::uint16_t> halvesIn(const kaDataList* list)
{
    const std::vector<unsigned char> bytes = bytesIn(list);
    std::vector<std::uint16_t> halves(bytes.size() / 2);
    if (!halves.empty()) std::memcpy(halves.data(), bytes.data(), halves.size() * 2);
    return halves;
}

TEST_F(XenonCompressionTest, UnitVectorsPackToTenBitFields)
{
    // Each vector type runs alone with only its own switch on; the binormal uses the 16-bit state
    // and still gets the same 10-bit words.
    const struct {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        KA_COMPRESS_GEOMETRY_STATE normals, tangents, binormals;
    } components[] = {
        {VD::KA_VERTEX_COMPONENT_NORMAL, KA_COMPRESS_GEOMETRY_STATE_8BIT, KA_COMPRESS_GEOMETRY_STATE_NONE,
         KA_COMPRESS_GEOMETRY_STATE_NONE},
        {VD::KA_VERTEX_COMPONENT_TANGENT, KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_8BIT,
         KA_COMPRESS_GEOMETRY_STATE_NONE},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_NONE,
         KA_COMPRESS_GEOMETRY_STATE_16BIT},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(static_cast<int>(c.type));
        kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
        kaSmartPointer<kaVec3fList> vectors = listOf<kaVec3fList>(
            {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.70710677f}, {-0.5f, -0.5f, -0.70710677f}, {0, 2, 0}});
        VD* block = attach(geometry, c.type, 0, vectors);
        ASSERT_TRUE(compress(geometry,
                             compressionSettings(c.normals, KA_COMPRESS_GEOMETRY_STATE_NONE,
                                                 KA_COMPRESS_GEOMETRY_STATE_NONE, c.tangents, c.binormals)));
        // The same value is what the converter declares as the normal element's type in the
        // example block, so compressed blocks are marked with their declaration type.
        EXPECT_EQ(block->getCompressionType(), 0x2A2187);
        EXPECT_EQ(block->getComponentSize(), 4u);
        EXPECT_EQ(block->getComponentType(), c.type);
        ASSERT_NE(nullptr, kaUnsignedCharList::dynamicCast(block->getData()));
        // Each word holds x in bits 0-9, y in 10-19 and z in 20-29, each scaled by 511 with the
        // fraction dropped and negatives in 10-bit two's complement: 1 gives 0x1FF, -1 gives 1024
        // - 511 = 0x201, and 0.5 × 511 = 255.5 gives 255. Likewise 0.70710677 × 511 ≈ 361.3 gives
        // 361, and the negatives give 1024 - 255 = 0x301 and 1024 - 361 = 0x297. (0, 2, 0) is
        // normalised to (0, 1, 0) first.
        const std::vector<std::uint32_t> expected = {0x1FF,
                                                     0x201,
                                                     0x1FFu << 20,
                                                     255u | (255u << 10) | (361u << 20),
                                                     0x301u | (0x301u << 10) | (0x297u << 20),
                                                     0x1FFu << 10};
        EXPECT_EQ(wordsIn(block->getData()), expected);
        // The source vectors were normalised in place for whoever else holds them.
        EXPECT_EQ(vectors->get(5), kaVec3f(0, 1, 0));
    }
}

TEST_F(XenonCompressionTest, SixteenBitWeightsAreClampedAndZeroFilled)
{
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    // Component size 2 makes two vertices of two weights each.
    VD* block = attach(geometry, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, listOf<kaFloatList>({1.0f, 0.5f, 1.5f, -0.25f}), 2);
    kaReportCapture reports;
    ASSERT_TRUE(compress(geometry,
                         compressionSettings(KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_16BIT,
                                             KA_COMPRESS_GEOMETRY_STATE_NONE)));
    EXPECT_EQ(block->getCompressionType(), 0x1A205A);
    EXPECT_EQ(block->getComponentSize(), 8u);
    // Each vertex is widened to four 16-bit weights, with the missing two zero. Values are clamped
    // to 0..1 and scaled by 65535 with the fraction dropped: 0.5 gives 32767 = 0x7FFF, 1.5 gives
    // 0xFFFF and -0.25 gives 0.
    const std::vector<std::uint16_t> expected = {0xFFFF, 0x7FFF, 0, 0, 0xFFFF, 0x0000, 0, 0};
    EXPECT_EQ(halvesIn(block->getData()), expected);
    // Two weights are out of range, but the notice is given once in the run and nothing else is
    // reported.
    EXPECT_EQ(reports.countContaining("Non-normalized weight found"), 1);
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(XenonCompressionTest, EightBitWeightsFromFloatAndVectorLists)
{
    const struct {
        kaSmartPointer<kaDataList> list;
        unsigned int componentSize;
    } cases[] = {
        {kaSmartPointer<kaDataList>(listOf<kaFloatList>({1.0f, 0.5f, 2.0f, 0.0f})), 2},
        {kaSmartPointer<kaDataList>(listOf<kaVec2fList>({{1.0f, 0.5f}, {2.0f, 0.0f}})), 1},
    };
    for (const auto& c : cases) {
        kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
        VD* block = attach(geometry, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, c.list, c.componentSize);
        kaReportCapture reports;
        ASSERT_TRUE(compress(geometry,
                             compressionSettings(KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_8BIT,
                                                 KA_COMPRESS_GEOMETRY_STATE_NONE)));
        EXPECT_EQ(block->getCompressionType(), 0x1A2086);
        EXPECT_EQ(block->getComponentSize(), 4u);
        // Each vertex becomes four bytes with the first weight in the word's low byte as read
        // here. 1.0 gives 255 and 0.5 gives 127, so 0x7FFF; 2.0 clamps to 255 and 0.0 stays 0, so
        // 0xFF.
        EXPECT_EQ(wordsIn(block->getData()), (std::vector<std::uint32_t>{0x7FFF, 0xFF}));
        EXPECT_EQ(reports.countContaining("Non-normalized weight found"), 1);
    }
}

TEST_F(XenonCompressionTest, WeightBlocksThePackingCannotHoldStayAsTheyAre)
{
    const struct {
        kaSmartPointer<kaDataList> list;
        unsigned int componentSize;
        const char* report;
    } cases[] = {
        {kaSmartPointer<kaDataList>(listOf<kaFloatList>({0.2f, 0.2f, 0.2f, 0.2f, 0.2f})), 5,
         "Vertex shader blending supports a maximum of 4 weights per vertex."},
        {kaSmartPointer<kaDataList>(listOf<kaVec3fList>({{0.2f, 0.2f, 0.2f}, {0.2f, 0.2f, 0.2f}})), 2,
         "Vertex shader blending supports a maximum of 4 weights per vertex."},
        {kaSmartPointer<kaDataList>(listOf<kaFloatList>({0.2f, 0.8f})), 0, "Weight component size must not be 0"},
    };
    for (KA_COMPRESS_GEOMETRY_STATE state : {KA_COMPRESS_GEOMETRY_STATE_8BIT, KA_COMPRESS_GEOMETRY_STATE_16BIT}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.report);
            kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
            VD* block = attach(geometry, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, c.list, c.componentSize);
            kaReportCapture reports;
            // The answer is not checked here; only the untouched block and the report matter.
            compress(geometry,
                     compressionSettings(KA_COMPRESS_GEOMETRY_STATE_NONE, state, KA_COMPRESS_GEOMETRY_STATE_NONE));
            // The block keeps its own list and no compression type, whichever packing was asked
            // for.
            EXPECT_EQ(block->getData(), c.list.getRaw());
            EXPECT_EQ(block->getCompressionType(), -1);
            EXPECT_EQ(reports.countContaining(c.report), 1);
        }
    }
    // No weights at all: a notice, nothing else.
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    kaReportCapture reports;
    EXPECT_TRUE(compress(geometry,
                         compressionSettings(KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_8BIT,
                                             KA_COMPRESS_GEOMETRY_STATE_NONE)));
    EXPECT_EQ(reports.countContaining("Weight compression selected but no weights found"), 1);
}

TEST_F(XenonCompressionTest, TextureCoordinatesBecomeConsoleHalves)
{
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    VD* set0 = attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0,
                      listOf<kaVec2fList>({{0.5f, -2.0f}, {131008.0f, 1.0e6f}, {-1.0e6f, 65504.0f}}));
    kaSmartPointer<kaVec2fList> skipped = listOf<kaVec2fList>({{0.25f, 0.25f}});
    VD* set2 = attach(geometry, VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, skipped);
    ASSERT_TRUE(compress(geometry,
                         compressionSettings(KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_NONE,
                                             KA_COMPRESS_GEOMETRY_STATE_8BIT)));
    // Four bytes per vertex: two 16-bit halves.
    EXPECT_EQ(set0->getCompressionType(), 0x2C235F);
    EXPECT_EQ(set0->getComponentSize(), 4u);
    // 0.5 and -2.0 give ordinary halves. 131008 and 1e6 both give 0x7FFF, the largest magnitude,
    // and -1e6 gives its negative 0xFFFF, while 65504 keeps the pattern 0x7BFF.
    const std::vector<std::uint16_t> expected = {0x3800, 0xC000, 0x7FFF, 0x7FFF, 0xFFFF, 0x7BFF};
    EXPECT_EQ(halvesIn(set0->getData()), expected);
    // Set 1 is missing, so set 2 is not reached.
    EXPECT_EQ(set2->getData(), skipped.getRaw());
    EXPECT_EQ(set2->getCompressionType(), -1);
}

TEST_F(XenonCompressionTest, AnotherTargetIsReportedAndPackedAllTheSameOnce)
{
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    VD* normals = attach(geometry, VD::KA_VERTEX_COMPONENT_NORMAL, 0, listOf<kaVec3fList>({{1, 0, 0}}));
    kaSmartPointer<kaCompressGeometryAttr2> settings = compressionSettings(
        KA_COMPRESS_GEOMETRY_STATE_8BIT, KA_COMPRESS_GEOMETRY_STATE_NONE, KA_COMPRESS_GEOMETRY_STATE_8BIT);
    // A target other than Xenon is reported, yet the normals are still packed with the same
    // compression type as before.
    settings->setTargetType(Gfx::kaVertexArray2Helper::KA_COMPRESS_GEOMETRY_PS3);
    kaReportCapture reports;
    ASSERT_TRUE(compress(geometry, settings));
    EXPECT_EQ(reports.countContaining("Error, Xenon platform not selected for geometry compression"), 1);
    EXPECT_EQ(normals->getCompressionType(), 0x2A2187);
    // A second run leaves the packed block as it is.
    const kaDataList* packed = normals->getData();
    const std::vector<unsigned char> before = bytesIn(packed);
    // The block is already marked packed, so the second run keeps both its list object and its
    // bytes.
    ASSERT_TRUE(compress(geometry, settings));
    EXPECT_EQ(normals->getData(), packed);
    EXPECT_EQ(bytesIn(normals->getData()), before);

    // A geometry without a Direct3D vertex array is refused.
    kaSmartPointer<kaGeometryAttr2> empty(kaGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    reports.clear();
    EXPECT_FALSE(compress(empty, settings));
    EXPECT_EQ(reports.countContaining("Vertex array not found"), 1);
}

} // namespace
} // namespace QuendleTest
} // namespace Vesk
