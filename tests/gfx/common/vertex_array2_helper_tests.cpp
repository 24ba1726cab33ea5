// kaVertexArray2Helper: configuration, usage flags, component access and the derived format.
#include "VertexData2Support.h"

#include <kaGfx/kaVertexStream.h>

#include <basken/kaMetaObject.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture with nothing of its own beyond GfxTest; it only groups the helper tests.
class VertexArray2HelperTest : public GfxTest {};

// Positions, two texture sets, three blend weights and four blend indices. Configure turns this
// into five blocks, and getVertexFormat can read the same format back from them.
kaVertexFormat skinnedFormat()
{
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setTextureCoordCount(2);
    format.setBlendWeightCount(3);
    format.setBlendIndexCount(4);
    return format;
}

} // namespace

TEST_F(VertexArray2HelperTest, ConfigureBuildsOneBlockPerComponentInOrder)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    // On an empty array configure returns the vertex count it was asked for, here 10.
    EXPECT_EQ(10u, kaVertexArray2Helper::configure(array, skinnedFormat(), 10, 0, nullptr));
    kaObjectList* blocks = array->getObjectList();
    // There is one block each for positions, texture set 0 and texture set 1. Weights and indices
    // get a single block each that holds several values per vertex, not one block per stage.
    ASSERT_EQ(5, blocks->getCount());
    struct Expected {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        unsigned int index;
        unsigned int size;
        const char* list;
        int elements;
    };
    // Vector lists hold one element per vertex. Scalar weight and index lists hold size × count
    // elements: 3 × 10 = 30 floats and 4 × 10 = 40 bytes.
    const Expected expected[] = {{VD::KA_VERTEX_COMPONENT_POSITION, 0, 1, "kaVec3fList", 10},
                                 {VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 1, "kaVec2fList", 10},
                                 {VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, 1, "kaVec2fList", 10},
                                 {VD::KA_VERTEX_COMPONENT_WEIGHT, 0, 3, "kaFloatList", 30},
                                 {VD::KA_VERTEX_COMPONENT_INDEX, 0, 4, "kaUnsignedCharList", 40}};
    for (int i = 0; i < 5; ++i) {
        // dynamicCast gives null for an entry that is not vertex data, and the ASSERT stops the
        // test before it is dereferenced.
        const kaVertexData* block = kaVertexData::dynamicCast(blocks->get(i));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(expected[i].type, block->getComponentType()) << i;
        EXPECT_EQ(expected[i].index, block->getComponentIndex()) << i;
        EXPECT_EQ(expected[i].size, block->getComponentSize()) << i;
        EXPECT_STREQ(expected[i].list, block->getData()->getMeta()->getName()) << i;
        EXPECT_EQ(expected[i].elements, block->getData()->getCount()) << i;
        EXPECT_EQ(1, block->getRefCount()) << i; // held by the list only
    }
    // Configured once: the warning and the count, nothing added.
    kaReportCapture reports;
    // The 4 requested here is ignored. The call returns the 10 from the first configure.
    EXPECT_EQ(10u, kaVertexArray2Helper::configure(array, skinnedFormat(), 4, 0, nullptr));
    EXPECT_EQ(5, blocks->getCount());
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_WARNING));
    EXPECT_STREQ("Vertex array is already configured!", reports.getLastText());
    // The format is rebuilt from the blocks, so matching skinnedFormat() shows that configure and
    // getVertexFormat agree for this format.
    EXPECT_EQ(skinnedFormat(), kaVertexArray2Helper::getVertexFormat(array));
}

TEST_F(VertexArray2HelperTest, FormatsWithoutPositionsAndPointSpriteSizes)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaVertexFormat format;
    format.setHasNormals(true);
    format.setPointSpriteCoordCount(2);
    // configure returns 3, but getCount(0) reads 0 because the count comes from index-0 positions
    // and this format has none.
    EXPECT_EQ(3u, kaVertexArray2Helper::configure(array, format, 3, 0, nullptr));
    EXPECT_EQ(0u, array->getCount(0));
    // Without positions the array does not count as configured: the blocks are made again.
    kaVertexArray2Helper::configure(array, format, 3, 0, nullptr);
    // Each call adds a normals block and a sizes block, so two calls leave 2 + 2 = 4 blocks.
    EXPECT_EQ(4, array->getObjectList()->getCount());
    // A sprite coord count of 2 keeps width and height per vertex in a kaVec2fList. The count of 1
    // further down gives a kaFloatList.
    const kaVertexData* sizes = array->findVertexData(VD::KA_VERTEX_COMPONENT_SIZE, 0);
    ASSERT_NE(nullptr, sizes);
    EXPECT_STREQ("kaVec2fList", sizes->getData()->getMeta()->getName());

    kaSmartPointer<kaVertexArray2> single = makeArray2();
    format.setPointSpriteCoordCount(1);
    kaVertexArray2Helper::configure(single, format, 3, 0, nullptr);
    EXPECT_STREQ("kaFloatList",
                 single->findVertexData(VD::KA_VERTEX_COMPONENT_SIZE, 0)->getData()->getMeta()->getName());
}

TEST_F(VertexArray2HelperTest, MemberConfigureCreatesTheArrayOnce)
{
    // The helper starts without an array. Its member configure creates one of the Direct3D 9
    // class.
    kaSmartPointer<kaVertexArray2Helper> helper(kaVertexArray2Helper::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ(10u, helper->configure(skinnedFormat(), 10, 0, nullptr));
    ASSERT_NE(nullptr, helper->getVertexArray());
    EXPECT_STREQ("kaDx9VertexArray2", helper->getVertexArray()->getMeta()->getName());
    kaReportCapture reports;
    // Once the helper owns a configured array, configure returns 0 and logs one notice instead of
    // building again.
    EXPECT_EQ(0u, helper->configure(skinnedFormat(), 10, 0, nullptr));
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_NOTICE));
    // reconfigure with 20 also returns 0, and the count stays 10.
    EXPECT_EQ(0u, helper->reconfigure(skinnedFormat(), 20, 0, nullptr));
    EXPECT_EQ(10u, helper->getVertexArray()->getCount(0));
}

TEST_F(VertexArray2HelperTest, UsageFlagsBecomeTheStreamAccessMode)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    // A fresh array has no vertex stream, and its usage flags read as 0.
    EXPECT_EQ(0u, kaVertexArray2Helper::getUsageFlags(array));
    kaVertexArray2Helper::setUsageFlags(array, KA_GFX_USAGE_WRITE_ONLY | KA_GFX_USAGE_FREQUENT_UPDATES);
    // setUsageFlags creates the stream that the fresh array lacks.
    ASSERT_NE(nullptr, array->getVertexStream());
    EXPECT_EQ(kaVertexStream::KA_VERTEX_ACCESS_WRITE, array->getVertexStream()->getAccessMode());
    // Only WRITE_ONLY comes back. The flags are rebuilt from the access mode, which does not
    // record FREQUENT_UPDATES.
    EXPECT_EQ(static_cast<unsigned int>(KA_GFX_USAGE_WRITE_ONLY), kaVertexArray2Helper::getUsageFlags(array));
    kaVertexArray2Helper::setUsageFlags(array, KA_GFX_USAGE_FREQUENT_UPDATES);
    // Without WRITE_ONLY the mode is read-write, which reads back as no flags at all.
    EXPECT_EQ(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE, array->getVertexStream()->getAccessMode());
    EXPECT_EQ(0u, kaVertexArray2Helper::getUsageFlags(array));
}

TEST_F(VertexArray2HelperTest, ComponentsReadAndWrittenByVertex)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaVertexFormat format = skinnedFormat();
    format.setHasNormals(true);
    format.setHasVertexColors(true);
    format.setHasTangents(true);
    kaVertexArray2Helper::configure(array, format, 10, 0, nullptr);
    // Clearing every dirty flag first lets each check below show which call marked a block.
    for (int i = 0; i < array->getObjectList()->getCount(); ++i) {
        kaVertexData::dynamicCast(array->getObjectList()->get(i))->setDirty(false);
    }

    kaVertexArray2Helper::setPosition(array, 2, kaVec3f(1, 2, 3));
    kaVec3f p;
    kaVertexArray2Helper::getPosition(array, 2, p);
    EXPECT_EQ(kaVec3f(1, 2, 3), p);
    EXPECT_TRUE(array->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0)->getDirty());
    kaVertexArray2Helper::setTangent(array, 9, kaVec3f(0, 0, 1));
    EXPECT_EQ(kaVec3f(0, 0, 1), *kaVertexArray2Helper::getTangent(array, 9));

    // Colours round-trip as packed 32-bit values. The vec4 form scales each byte by 1/255: the low
    // byte 0x10 gives x = 16/255, and the 0xFF byte gives z = 1.
    kaVertexArray2Helper::setColor(array, 1, 0x80FF0010u);
    EXPECT_EQ(0x80FF0010u, kaVertexArray2Helper::getColor(array, 1));
    kaVec4f color;
    kaVertexArray2Helper::getColor(array, 1, color);
    EXPECT_FLOAT_EQ(16.0f / 255.0f, color.x);
    EXPECT_FLOAT_EQ(1.0f, color.z);

    // Weights are stored vertex-major: stage 1 of vertex 4 is element 13.
    kaVertexArray2Helper::setWeight(array, 1, 4, 0.5f);
    const kaFloatList* weights = kaFloatList::dynamicCast(kaVertexArray2Helper::getWeightList(array, 0));
    ASSERT_NE(nullptr, weights);
    EXPECT_FLOAT_EQ(0.5f, weights->get(13));
    EXPECT_FLOAT_EQ(0.5f, kaVertexArray2Helper::getWeight(array, 1, 4));
    // Arguments are stage then vertex, as with weights: stage 3 of vertex 9 is byte 9 × 4 + 3 =
    // 39, the last of 40.
    kaVertexArray2Helper::setBlendMatrixIndex(array, 3, 9, 77);
    EXPECT_EQ(77, kaVertexArray2Helper::getBlendMatrixIndex(array, 3, 9));
    // Both counts come from the component sizes given by the format: 4 indices and 3 weights per
    // vertex.
    EXPECT_EQ(4u, kaVertexArray2Helper::getIndexCount(array));
    EXPECT_EQ(3u, kaVertexArray2Helper::getWeightCount(array));

    kaVertexData* coords = array->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1);
    kaVertexArray2Helper::setTextureCoord(array, 1, 0, kaVec2f(0.25f, 0.75f));
    // The flag is cleared after the write, so the check below isolates the out-parameter read.
    coords->setDirty(false);
    kaVec2f coord;
    kaVertexArray2Helper::getTextureCoord(array, 1, 0, coord);
    EXPECT_EQ(kaVec2f(0.25f, 0.75f), coord);
    EXPECT_FALSE(coords->getDirty());
    // The pointer form hands out writable data: the block counts as changed. Positions do not.
    EXPECT_EQ(kaVec2f(0.25f, 0.75f), *kaVertexArray2Helper::getTextureCoord(array, 1, 0));
    EXPECT_TRUE(coords->getDirty());
    kaVertexData* positions = array->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    positions->setDirty(false);
    kaVertexArray2Helper::getPosition(array, 2);
    EXPECT_FALSE(positions->getDirty());
}

TEST_F(VertexArray2HelperTest, AccessorsCheckWhatTheyReach)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaVertexArray2Helper::configure(array, skinnedFormat(), 10, 0, nullptr);
    kaReportCapture reports;

    // Vertices past the list are refused, not written.
    kaVertexArray2Helper::setPosition(array, 10, kaVec3f(1, 1, 1));
    // 0xFFFFFFFF is far past the 10 vertices, so the pointer getter returns null.
    EXPECT_EQ(nullptr, kaVertexArray2Helper::getPosition(array, 0xFFFFFFFFu));
    kaVertexArray2Helper::setWeight(array, 2, 9, 1.0f); // element 29: the last one
    kaVertexArray2Helper::setWeight(array, 3, 9, 1.0f); // element 30: past the list
    // The in-range write at element 29 landed and reads back.
    EXPECT_FLOAT_EQ(1.0f, kaVertexArray2Helper::getWeight(array, 2, 9));
    // There are three errors: setPosition at vertex 10, setWeight at element 30, and getPosition
    // at 0xFFFFFFFF.
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_ERROR));

    reports.clear();
    // The skinned format has no normals or colours, and each getter's report names the missing
    // component.
    kaVertexArray2Helper::getNormal(array, 0);
    EXPECT_STREQ("Current vertex array has no normal vertex data.", reports.getLastText());
    kaVertexArray2Helper::getColor(array, 0);
    EXPECT_STREQ("Current vertex array has no color vertex data.", reports.getLastText());
    // A null array is refused with its own message.
    kaVertexArray2Helper::getPosition(nullptr, 0);
    EXPECT_STREQ("Expected vertex array!", reports.getLastText());

    // Weights in a vector list: the stage must lie inside the vector.
    kaSmartPointer<kaVertexArray2> vectors = makeArray2();
    attach(vectors, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2));
    // The weight list is a kaVec2fList, so each vertex vector holds two stages, 0 and 1.
    attach(vectors, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaVec2fList>(2));
    kaVertexArray2Helper::setWeight(vectors, 2, 0, 0.5f);
    EXPECT_STREQ("Invalid weight stage.", reports.getLastText());
    // For a kaVec2fList weight block the count is 2, the vector width.
    EXPECT_EQ(2u, kaVertexArray2Helper::getWeightCount(vectors));

    // Compressed weights are answered with a detail report.
    kaSmartPointer<kaVertexArray2> packed = makeArray2();
    // Byte weights with a component size of 3 count as compressed. getWeight answers 0 at detail
    // level, not as an error, yet getWeightCount still gives 3.
    attach(packed, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaUnsignedCharList>(6), 3);
    reports.clear();
    EXPECT_EQ(0.0f, kaVertexArray2Helper::getWeight(packed, 0, 0));
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_DETAIL));
    EXPECT_STREQ("Current vertex array blend weight vertex data is compressed.", reports.getLastText());
    EXPECT_EQ(3u, kaVertexArray2Helper::getWeightCount(packed));
}

TEST_F(VertexArray2HelperTest, FormatCountsConsecutiveTextureSets)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2));
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(2));
    // There is no texture set 1, so set 2 is not counted: only the unbroken run from set 0 gives
    // the count of 1.
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, makeList<kaVec2fList>(2));
    // The blend index count of 4 comes from the kaVec4ucList width. With no weight block the
    // weight count is 0.
    attach(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, makeList<kaVec4ucList>(2));
    const kaVertexFormat format = kaVertexArray2Helper::getVertexFormat(array);
    EXPECT_TRUE(format.hasPositions());
    EXPECT_EQ(1, format.getTextureCoordCount());
    EXPECT_EQ(4, format.getBlendIndexCount());
    EXPECT_EQ(0, format.getBlendWeightCount());
}

TEST_F(VertexArray2HelperTest, UncompressedPositionsAndPointSpriteSizes)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    // Six shorts with a component size of 3 make two vertices, and vertex 0 reads back as the
    // floats (-2, 5, 7).
    kaVertexData* block =
        attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeListOf<kaShortList>({-2, 5, 7, 1, 1, 1}), 3);
    kaVec3f p;
    kaVertexArray2Helper::getPositionUncompressed(array, 0, p);
    EXPECT_EQ(kaVec3f(-2, 5, 7), p);
    // A component size of 4 no longer fits three-component positions. The uncompressed read then
    // yields a zero vector, and nothing is reported.
    block->setComponentSize(4);
    kaReportCapture reports;
    kaVertexArray2Helper::getPositionUncompressed(array, 0, p);
    EXPECT_EQ(kaVec3f(0, 0, 0), p);
    EXPECT_EQ(0, reports.count());

    kaSmartPointer<kaVertexArray2Helper> helper(kaVertexArray2Helper::instantiateRefTracked(16, "Gfx"));
    // With no array set, the getter returns 0 and reports it.
    EXPECT_EQ(0.0f, helper->getPointSpriteSize(0));
    EXPECT_STREQ("kaVertexArray2Helper has no vertex array set.", reports.getLastText());
    helper->setVertexArray(array);
    // The sizes block is attached after setVertexArray and is still found by the calls below.
    attach(array, VD::KA_VERTEX_COMPONENT_SIZE, 0, makeList<kaVec2fList>(2));
    helper->setPointSpriteSize(1, kaVec2f(3, 4));
    kaVec2f size;
    helper->getPointSpriteSize(1, size);
    EXPECT_EQ(kaVec2f(3, 4), size);
    // The scalar setter is refused on a kaVec2fList sizes block, and the report names the list
    // type it expected.
    helper->setPointSpriteSize(1, 2.0f);
    EXPECT_STREQ("Current vertex array sprite size vertex data is not of type kaFloatList.", reports.getLastText());
}
