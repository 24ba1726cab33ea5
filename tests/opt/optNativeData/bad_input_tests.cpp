// Geometry the Xenon converter refuses: it reports, answers false and leaves the geometry as it was.
#include "QuendleTestSupport.h"

#include <functional>
#include <string>

namespace Vesk {
namespace QuendleTest {
namespace {

class XenonBadInputTest : public QuendleTest {};

// The array's blocks as they were before a conversion (their count, each block's user ID and the
// data list it points at), so a refused conversion can be shown to have written nothing back.
struct Snapshot {
    int blocks;
    std::vector<int> userIDs;
    std::vector<const kaDataList*> lists;
};

Snapshot snapshotOf(const kaGeometryAttr2* geometry)
{
    Snapshot s;
    const kaObjectList* objects = geometry->getVertexArray()->getObjectList();
    s.blocks = objects->getCount();
    for (int i = 0; i < objects->getCount(); ++i) {
        const VD* block = VD::dynamicCast(objects->get(i));
        // Entries that are not vertex data blocks record -99 and a null list, so both vectors stay
        // aligned with the object list by index.
        s.userIDs.push_back(block ? block->getUserID() : -99);
        s.lists.push_back(block ? block->getData() : nullptr);
    }
    return s;
}

TEST_F(XenonBadInputTest, RefusedGeometryStaysAsItWas)
{
    typedef std::function<void(kaGeometryAttr2*)> Fill;
    auto positions = [](kaGeometryAttr2* g, int n) {
        kaSmartPointer<kaVec3fList> list = listOf<kaVec3fList>({});
        for (int i = 0; i < n; ++i) list->append(kaVec3f(static_cast<float>(i), 0, 0));
        attach(g, VD::KA_VERTEX_COMPONENT_POSITION, 0, list);
    };
    // Each case builds one fault on a fresh geometry and names the one report text the converter
    // must give for it.
    const struct {
        const char* what;
        Fill fill;
        const char* report;
    } cases[] = {
        {"no positions",
         [](kaGeometryAttr2* g) {
             attach(g, VD::KA_VERTEX_COMPONENT_NORMAL, 0, listOf<kaVec3fList>({{0, 0, 1}}));
         },
         "Cannot find a vertex data position for configuration"},
        {"counts that differ",
         [&](kaGeometryAttr2* g) {
             positions(g, 3);
             // Three positions against two colours, so the per-block vertex counts disagree.
             attach(g, VD::KA_VERTEX_COMPONENT_COLOR, 0, listOf<kaVec4ucList>({{1, 2, 3, 4}, {1, 2, 3, 4}}));
         },
         "Invalid vertex count for this configuration"},
        {"an unknown component type",
         [&](kaGeometryAttr2* g) {
             positions(g, 2);
             VD* odd = attach(g, VD::KA_VERTEX_COMPONENT_COLOR, 0, listOf<kaFloatList>({1, 2}));
             // The type is changed after attach, so the block is built as a colour and only then
             // given a type the converter has no layout for.
             odd->setComponentType(static_cast<VD::KA_VERTEX_COMPONENT_TYPE>(42));
         },
         "Unsupported vertex stream type"},
        {"five weights a vertex",
         [&](kaGeometryAttr2* g) {
             positions(g, 1);
             attach(g, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, listOf<kaFloatList>({0.2f, 0.2f, 0.2f, 0.2f, 0.2f}), 5);
         },
         "Vertex shader blending supports a maximum of 4 weights per vertex."},
        {"unpacked byte weights",
         [&](kaGeometryAttr2* g) {
             positions(g, 1);
             // A plain byte list of four weights per vertex with the default compression type of
             // -1, unlike the packed bytes that weight compression produces.
             attach(g, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, bytesOf({1, 2, 3, 4}), 4);
         },
         "Unsupported blend weight format"},
        {"a packed form the layout does not know",
         [&](kaGeometryAttr2* g) {
             positions(g, 1);
             // The block claims a compression type that the converter's layout does not list, so
             // the whole geometry is refused.
             attach(g, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, bytesOf({0, 0, 0, 0, 0, 0, 0, 0}), 8, 0x1A2360);
         },
         "Unsupported compression type in vertex data"},
        {"a vertex above 255 bytes",
         [&](kaGeometryAttr2* g) {
             positions(g, 1);
             // The 12-byte position plus 21 sets of three floats give 12 + 21 × 12 = 264 bytes per
             // vertex, past 255; 20 sets would give 252 and pass.
             for (unsigned int s = 0; s < 21; ++s)
                 attach(g, VD::KA_VERTEX_COMPONENT_TEXCOORD, s, listOf<kaVec3fList>({{1, 2, 3}}));
         },
         "exceeds the largest stride of 255 bytes"},
        {"more than 255 elements",
         [&](kaGeometryAttr2* g) {
             positions(g, 1);
             // One position and 255 texture sets make 256 elements, one past the limit; the empty
             // sets of size 0 keep the vertex small, so the stride stays within bounds.
             for (unsigned int s = 0; s < 255; ++s)
                 attach(g, VD::KA_VERTEX_COMPONENT_TEXCOORD, s, listOf<kaVec2fList>({}), 0);
         },
         "holds at most 255 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
        c.fill(geometry);
        // Taken after filling and before converting, so the comparison covers only what the
        // conversion itself changed.
        const Snapshot before = snapshotOf(geometry);
        kaReportCapture reports;
        EXPECT_FALSE(convert(geometry));
        EXPECT_EQ(reports.countContaining(c.report), 1) << reports.getLastText();
        EXPECT_EQ(xenonBlock(geometry), nullptr);
        const Snapshot after = snapshotOf(geometry);
        EXPECT_EQ(after.blocks, before.blocks);
        EXPECT_EQ(after.userIDs, before.userIDs);
        EXPECT_EQ(after.lists, before.lists);
        const Gfx::kaDxCommonVertexStream* stream =
            Gfx::kaDxCommonVertexStream::dynamicCast(geometry->getVertexArray()->getVertexStream());
        // A refused run leaves no vertex data list on the stream and vertex shader blending off.
        EXPECT_EQ(stream->getVertexDataList(), nullptr);
        EXPECT_FALSE(stream->getVertexShaderBlendingState());
    }
}

TEST_F(XenonBadInputTest, GeometryWithoutDirect3DArrayOrStream)
{
    kaSmartPointer<kaNativeGeometryConverter> converter = makeConverter();
    ASSERT_NE(nullptr, converter.getRaw());
    kaSmartPointer<kaGeometryAttr2> noArray(kaGeometryAttr2::instantiateRefTracked(0x10000, nullptr));
    kaReportCapture reports;
    // Called on the converter directly rather than through the framework run; both calls answer
    // false, yet the report appears only once, at internal-error level.
    EXPECT_FALSE(converter->configure(noArray.getRaw()));
    EXPECT_FALSE(converter->process(noArray));
    EXPECT_EQ(reports.countContaining("geoAttr has a NULL vertex array."), 1);
    EXPECT_EQ(reports.getLevel(0), KA_REPORT_LEVEL_INTERNAL_ERROR);

    kaSmartPointer<kaGeometryAttr2> noStream = makeGeometry();
    // The array is kept but its stream is removed, and a position is added, so the missing stream
    // is the only fault.
    noStream->getVertexArray()->setVertexStream(nullptr);
    attach(noStream, VD::KA_VERTEX_COMPONENT_POSITION, 0, listOf<kaVec3fList>({{1, 2, 3}}));
    reports.clear();
    EXPECT_FALSE(convert(noStream));
    EXPECT_EQ(reports.countContaining("geoAttr has a NULL vertex stream."), 1);
    EXPECT_EQ(xenonBlock(noStream), nullptr);
}

TEST_F(XenonBadInputTest, PositionsNotAWholeNumberOfVerticesAreReportedAndConverted)
{
    kaSmartPointer<kaGeometryAttr2> geometry = makeGeometry();
    // With two vectors per vertex, three vectors make one whole vertex (3 / 2 rounded down) of 2 ×
    // 12 = 24 bytes; the leftover vector is reported, but conversion still succeeds.
    attach(geometry, VD::KA_VERTEX_COMPONENT_POSITION, 0, listOf<kaVec3fList>({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), 2);
    kaReportCapture reports;
    ASSERT_TRUE(convert(geometry));
    EXPECT_EQ(reports.countContaining("Invalid vertex count for this configuration"), 1);
    const DecodedBlock decoded = decode(xenonBlock(geometry));
    ASSERT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.count, 1u);
    EXPECT_EQ(decoded.stride, 24u);
    // Usage 0 is the position; the first vertex's first vector comes back unchanged.
    EXPECT_EQ(decoded.component(0, 0, 0), (std::vector<float>{1, 2, 3}));
}

} // namespace
} // namespace QuendleTest
} // namespace Vesk
