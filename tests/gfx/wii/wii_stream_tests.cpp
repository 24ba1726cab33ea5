// Second-generation arrays on the Wii: vertex counts, component descriptions, the attribute writers, strip
// lists, the stream's display list (planned size, recording, reuse), stored compiled data, the cached
// attribute records with their format key, edit windows, CPU blending, and refused draws.
#include "WiiGeometryFixture.h"
#include "common/ObjectFileEdit.h"
#include "common/RecordingVisualContext.h"
#include "common/VertexData2Support.h"

#include "wii/kaWiiVertexArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <corvale/kaMathLists.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// The helpers make second-generation Wii arrays with a stream of their own, and read back the
// stream's compiled state and the context's statistic counters.
class WiiStreamTest : public WiiGeometryTest {
protected:
    kaSmartPointer<kaWiiVertexArray2> makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_MODE mode)
    {
        // The access mode decides how the stream is drawn in these tests. Read sends the data as
        // it is, write records copies of the vertices, and read-write records indices into the
        // data.
        kaSmartPointer<kaWiiVertexArray2> array(kaWiiVertexArray2::instantiateRefTracked(16, "Gfx", "test"));
        kaSmartPointer<kaWiiVertexStream> stream(kaWiiVertexStream::instantiateRefTracked(16, "Gfx", "test"));
        stream->setAccessMode(mode);
        array->setVertexStream(stream.getRaw());
        return array;
    }

    static kaWiiVertexStream* streamOf(kaVertexArray2* array)
    {
        // dynamicCast gives null for a stream that is not a Wii stream.
        return kaWiiVertexStream::dynamicCast(array->getVertexStream());
    }

    // Positions (v, 2v, -v) as floats.
    static kaSmartPointer<kaVec3fList> positions(int count)
    {
        // Position v is (v, 2v, -v), so the bytes of any written vertex tell which vertex it is.
        kaSmartPointer<kaVec3fList> list = makeList<kaVec3fList>(count);
        for (int v = 0; v < count; ++v) list->getArray()[v] = kaVec3f(float(v), 2.0f * v, -float(v));
        return list;
    }

    long long counter(KA_GFX_STATISTIC statistic) const { return *kaWiiVisualContext::getStatisticCounter(statistic); }
};

} // namespace

TEST_F(WiiStreamTest, VertexCountsOfPrimitiveCounts)
{
    struct Case {
        int type, n, vertices;
    };
    const Case cases[] = {{KA_GFX_DRAW_TRIANGLES, 4, 12},   {KA_GFX_DRAW_TRIANGLE_STRIP, 4, 6},
                          {KA_GFX_DRAW_TRIANGLE_FAN, 4, 6}, {KA_GFX_DRAW_LINE_STRIP, 4, 5},
                          {KA_GFX_DRAW_LINES, 4, 8},        {KA_GFX_DRAW_POINTS, 4, 4},
                          {KA_GFX_DRAW_SPRITE, 4, 4},       {KA_GFX_DRAW_DRAWMULTIPLE + 1, 4, 4}};
    kaReportCapture reports;
    for (const Case& c : cases) EXPECT_EQ(c.vertices, kaWiiVisualContext::getVertexCountForPrimitives(c.type, c.n));
    EXPECT_EQ(0, reports.count());
    // Quads are not supported; they give 0 vertices and one report.
    EXPECT_EQ(0, kaWiiVisualContext::getVertexCountForPrimitives(KA_GFX_DRAW_QUADS, 4));
    EXPECT_EQ(1, reports.countContaining("Invalid parameter for the primitive type."));
    // And back: whole primitives of a vertex count.
    EXPECT_EQ(3, kaWiiVertexStream::getPrimitiveCountForVertices(KA_GFX_DRAW_TRIANGLES, 10));
    // The inverse rounds down to whole primitives. 10 vertices make 3 triangles with one left
    // over, 10 - 2 = 8 strip triangles and 10 - 1 = 9 line segments.
    EXPECT_EQ(8, kaWiiVertexStream::getPrimitiveCountForVertices(KA_GFX_DRAW_TRIANGLE_STRIP, 10));
    EXPECT_EQ(9, kaWiiVertexStream::getPrimitiveCountForVertices(KA_GFX_DRAW_LINE_STRIP, 10));
}

TEST_F(WiiStreamTest, ComponentsAreDescribedInTheWiisTerms)
{
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx", "test"));
    kaSmartPointer<kaUnsignedShortList> rgba4 = makeList<kaUnsignedShortList>(4);
    kaSmartPointer<kaVertexData> rgba4Block = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 1, rgba4);
    rgba4Block->setUserID(9);
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(300)));
    // The trailing 3 is the component size, so the 12 vectors are three per vertex: normal,
    // binormal and tangent.
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaVec3fList>(12), 3));
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec3ucList>(4)));
    list->append(rgba4Block);
    // 508 shorts taken in pairs are the 254 coordinates of texture set 2.
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, makeList<kaShortList>(508), 2));
    // A fraction of 8 bits, which comes back as frac.
    list->get(4)->setComponentFraction(8);
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaFloatList>(4)));
    struct Case {
        const char* name;
        VD::KA_VERTEX_COMPONENT_TYPE type;
        int index;
        _GXVtxAttrFmtList format;
        uint32_t inputWithIndices;
    };
    const Case cases[] = {
        {"300 float positions", VD::KA_VERTEX_COMPONENT_POSITION, 0, {9, 1, 4, 0}, 3},
        {"three vectors a vertex: normal, binormal, tangent", VD::KA_VERTEX_COMPONENT_NORMAL, 0, {25, 1, 4, 0}, 2},
        {"three bytes", VD::KA_VERTEX_COMPONENT_COLOR, 0, {11, 0, 1, 0}, 2},
        {"16-bit colours of user id 9", VD::KA_VERTEX_COMPONENT_COLOR, 1, {12, 1, 3, 0}, 2},
        {"254 signed 16-bit pairs", VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, {15, 1, 3, 8}, 2},
        {"weights are no attribute", VD::KA_VERTEX_COMPONENT_WEIGHT, 0, {255, 0, 4, 0}, 2},
    };
    auto indices = makeIndices({0, 1});
    // Each component is described twice: once without an index array and once with one bound.
    for (bool indexed : {false, true}) {
        context()->setIndexArray(indexed ? indices.getRaw() : nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            kaVertexData* data = nullptr;
            unsigned char* base = nullptr;
            _GXVtxAttrFmtList format = {};
            _GXVtxDescList descriptor = {};
            // getComponentData fills the data block, its base pointer, the format and the
            // descriptor for one component type and index.
            EXPECT_TRUE(context()->getComponentData(list, c.type, c.index, 0, &data, &base, &format, &descriptor));
            EXPECT_EQ(c.format.attr, format.attr);
            EXPECT_EQ(c.format.cnt, format.cnt);
            EXPECT_EQ(c.format.type, format.type);
            EXPECT_EQ(c.format.frac, format.frac);
            EXPECT_EQ(c.format.attr, descriptor.attr);
            // Weights have attr 255, which means no attribute, so their input type is not checked.
            if (c.format.attr != 255) {
                // With indices, the 300 positions take input type 3 and the smaller components 2;
                // these are the 16-bit and 8-bit index widths the planning test below counts.
                // Without indices every input is 1.
                EXPECT_EQ(indexed ? c.inputWithIndices : 1u, descriptor.type);
            }
            // base is the start of the component's own data, not a copy of it.
            EXPECT_EQ(static_cast<const void*>(data->getData()->getData()), base);
        }
    }
    context()->setIndexArray(nullptr);
    kaVertexData* data = nullptr;
    unsigned char* base = nullptr;
    _GXVtxAttrFmtList format = {};
    _GXVtxDescList descriptor = {};
    // Texture set 0 is not in the list, so the call answers false with attr 255 and a null base.
    EXPECT_FALSE(
        context()->getComponentData(list, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, 0, &data, &base, &format, &descriptor));
    EXPECT_EQ(255u, format.attr);
    EXPECT_EQ(nullptr, base);
}

TEST_F(WiiStreamTest, EachAttributeIsWrittenBigEndianInItsOwnForm)
{
    struct Case {
        const char* name;
        std::function<void(kaVertexArray2*)> attach;
        std::string vertex1; // the bytes of vertex 1 after the position
    };
    auto shortTexcoords = [](kaVertexArray2* a) {
        // Vertex 1 is the pair (-3, 0x1234), written big-endian as FF FD 12 34.
        kaSmartPointer<kaShortList> list = makeListOf<kaShortList>({1, 2, -3, 0x1234});
        attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, list, 2);
    };
    auto byteColors = [](kaVertexArray2* a) {
        kaSmartPointer<kaVec4ucList> list = makeList<kaVec4ucList>(2);
        // Only vertex 1 is set, and its four bytes go out in order.
        list->getArray()[1] = kaVec4uc(0x11, 0x22, 0x33, 0x44);
        attach(a, VD::KA_VERTEX_COMPONENT_COLOR, 0, list);
    };
    auto wordColors = [](kaVertexArray2* a) {
        // The word 0x11223344 goes out big-endian, giving the same four bytes as the byte colour.
        attach(a, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeListOf<kaUnsignedIntList>({0, 0x11223344u}));
    };
    auto rgb565 = [](kaVertexArray2* a) {
        // Colour set 1 holds the 16-bit word 0xF81F, written as F8 1F.
        attach(a, VD::KA_VERTEX_COMPONENT_COLOR, 1, makeListOf<kaUnsignedShortList>({0, 0xF81F}));
    };
    auto byteNormals = [](kaVertexArray2* a) {
        // Vertex 1 is (64, -64, 1) as signed bytes, which is 40 C0 01.
        attach(a, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeListOf<kaCharList>({0, 0, 0, 64, -64, 1}), 3);
    };
    auto interleaved = [](kaVertexArray2* a) {
        kaSmartPointer<kaVec3fList> list = makeList<kaVec3fList>(6);
        // Six vectors at three per vertex: vertex 1 is vectors 3, 4 and 5, whose x components are
        // 3, 4 and 5.
        for (int i = 0; i < 6; ++i) list->getArray()[i] = kaVec3f(float(i), 0, 0);
        attach(a, VD::KA_VERTEX_COMPONENT_NORMAL, 0, list, 3);
    };
    const Case cases[] = {
        {"signed 16-bit texture coordinates", shortTexcoords, "FF FD 12 34"},
        {"a colour of four bytes", byteColors, "11 22 33 44"},
        {"a packed colour word", wordColors, "11 22 33 44"},
        {"RGB565 in the second colour", rgb565, "F8 1F"},
        {"signed byte normals", byteNormals, "40 C0 01"},
        {"normal, binormal and tangent records", interleaved,
         f32(3) + f32(0) + f32(0) + f32(4) + f32(0) + f32(0) + f32(5) + f32(0) + f32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The positions are unsigned bytes of size 3, so {1, ..., 6} are two vertices, (1, 2, 3)
        // and (4, 5, 6).
        auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
        // Unsigned byte positions: three bytes a vertex.
        attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeListOf<kaUnsignedCharList>({1, 2, 3, 4, 5, 6}), 3);
        c.attach(array);
        context()->setVertexArray(array.getRaw(), 0);
        clearList();
        kaReportCapture reports;
        // One line uses vertices 0 and 1, hence the vertex count 02 in the header.
        context()->draw(KA_GFX_DRAW_LINES, 1, 0);
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
        const std::string text = primitiveText();
        // Slot 3 for a stream drawn as it is; every attribute direct.
        EXPECT_EQ(0, text.rfind("AB 00 02 01 02 03 ", 0)) << text;
        // Vertex 1's position 04 05 06 is followed directly by the case's attribute bytes.
        EXPECT_NE(std::string::npos, text.find("04 05 06 " + hexText(hexBytes(c.vertex1)))) << text;
        context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    }
}

TEST_F(WiiStreamTest, StripListsDrawOnePrimitivePerStripAndCountTheirTriangles)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    // 27 bytes of size 3 make 9 vertices, exactly the 4 + 5 of the strips.
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaUnsignedCharList>(27), 3);
    auto lengths = makeLengths({4, 5});
    context()->setPrimLengthArray(lengths);
    context()->setVertexArray(array.getRaw(), 0);
    // The counter is read before the draw, so the check below counts only this draw's triangles.
    const long long triangles = counter(KA_GFX_STATISTIC_TRIANGLE_COUNT);
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 0);
    const Bytes primitives = split().primitives;
    // Each strip is a 3-byte header followed by 3 position bytes per vertex: 3 + 12 + 3 + 15 = 33.
    ASSERT_EQ(3u + 4 * 3 + 3 + 5 * 3, primitives.size());
    EXPECT_EQ("9B 00 04", hexText(Bytes(primitives.begin(), primitives.begin() + 3)));
    // The second header starts after 3 + 4 x 3 = 15 bytes.
    EXPECT_EQ("9B 00 05", hexText(Bytes(primitives.begin() + 15, primitives.begin() + 18)));
    // Strips of 4 and 5 vertices make 4 - 2 = 2 and 5 - 2 = 3 triangles.
    EXPECT_EQ(triangles + 2 + 3, counter(KA_GFX_STATISTIC_TRIANGLE_COUNT));
    // Strips past the lengths, or past the vertices, write nothing.
    struct Refused {
        int count, offset, first;
        const char* report;
    };
    // The fields are count, offset and first, as passed to drawMultiple. Two strips from strip 1
    // need a third length. An offset of 1 pushes the last of the 9 vertices past the array.
    const Refused refused[] = {{2, 0, 1, "exceed the current kaPrimLengthArray count"},
                               {2, 1, 0, "past the 9 the vertex"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.report);
        clearList();
        kaReportCapture reports;
        context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, r.count, r.offset, r.first);
        EXPECT_EQ(1, reports.countContaining(r.report));
        // A refused strip draw writes no primitives at all, not even the strips that would have
        // fit.
        EXPECT_TRUE(split().primitives.empty());
    }
}

TEST_F(WiiStreamTest, AWriteStreamRecordsItsVerticesOnceAndDrawsTheRecording)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(10));
    kaSmartPointer<kaVec2fList> coords = makeList<kaVec2fList>(10);
    // Texture coordinates (0.5v, 1) give each vertex 12 + 8 = 20 bytes.
    for (int v = 0; v < 10; ++v) coords->getArray()[v] = kaVec2f(0.5f * v, 1.0f);
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, coords);
    context()->setVertexArray(array.getRaw(), 0);
    // The counter is read before the draw, so the later check counts only this stream.
    const long long listed = counter(KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT);
    // Three triangles use the first 9 of the 10 vertices.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 3, 0);
    kaWiiVertexStream* stream = streamOf(array);
    ASSERT_NE(nullptr, stream->getCompiledDisplayList());
    // Copy mode: the vertices themselves, no arrays; format slot 2. Three whole triangles of 20 bytes a
    // vertex after a 3-byte header.
    std::string recorded = "92 00 09 ";
    for (int v = 0; v < 9; ++v) recorded += f32(float(v)) + f32(2.0f * v) + f32(-float(v)) + f32(0.5f * v) + f32(1.0f);
    // 3 header bytes + 9 x 20 = 183. Once recorded, the buffer is exactly as long as what it
    // holds.
    EXPECT_EQ(183u, stream->getDmaBufferSize());
    EXPECT_EQ(hexText(hexBytes(recorded)),
              hexText(Bytes(stream->getCompiledDisplayList(), stream->getCompiledDisplayList() + 183)));
    EXPECT_EQ(2u, stream->getAttrIndexCompiled());
    // Every cached record except the terminator has stride 0, because copy mode sends no arrays.
    for (int i = 0; i < stream->getVertexCachedCount() - 1; ++i)
        EXPECT_EQ(0u, stream->getVertexDataCachedList()[i].stride);
    // The draw of the whole stream copies the recording after the formats of slot 2.
    EXPECT_EQ(hexText(hexBytes(recorded)), primitiveText());
    for (const Load& load : decode(split().setup)) EXPECT_FALSE(load.kind == Load::CP && (load.address & 0xF0) == 0xA0);
    EXPECT_NE(std::string::npos, hexText(split().setup).find("08 72 "));
    // The counter grows by 10, the stream's vertex count, not by the 9 vertices recorded.
    EXPECT_EQ(listed + 10, counter(KA_GFX_STATISTIC_RENDERLISTED_VERTEX_COUNT));
    // A draw of part of it writes its primitives.
    clearList();
    // One triangle from vertex 3 is not the recorded draw, so it is written directly, starting
    // with position (3, 6, -3).
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 3);
    EXPECT_EQ(0, primitiveText().rfind("92 00 03 " + hexText(hexBytes(f32(3) + f32(6) + f32(-3))), 0));
}

TEST_F(WiiStreamTest, TheDisplayListIsPlannedFromTheVerticesTheDescriptorsAndTheStrips)
{
    // Sent as it is: 3 + 10 x (12 + 8) bytes, then 1, rounded up to 32, and 32 more.
    auto direct = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(direct, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(10));
    attach(direct, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(10));
    context()->setVertexArray(direct.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    kaWiiVertexStream* stream = streamOf(direct);
    stream->setPrimitive(KA_GFX_DRAW_TRIANGLES);
    stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    // Planned for 10 vertices: 3 + 10 x 20 = 203, plus 1 is 204, rounded up to 224, plus 32 is
    // 256.
    stream->beginDisplayListCreation(context(), 10);
    EXPECT_EQ(256u, stream->getDmaBufferSize());
    // Of the 10 vertices only 9 make whole triangles, 3 of them.
    EXPECT_EQ(9u, stream->getVertexCountCompiled());
    EXPECT_EQ(3u, stream->getPrimCountCompiled());

    // As indices: 3 + 10 + 20 + 10 (8-bit position and texture indices, 16-bit colour indices: 300
    // colours), then 1, rounded up to 32, and 32 more.
    auto indexed = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(indexed, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(10));
    attach(indexed, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(10));
    attach(indexed, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(300));
    auto indices = makeIndices({0, 1, 2});
    context()->setVertexArray(indexed.getRaw(), 0);
    context()->setIndexArray(indices);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    stream = streamOf(indexed);
    ASSERT_EQ(4, stream->getVertexCachedCount());
    // Record 1 takes input type 3, the 16-bit index used for the 300 colours.
    EXPECT_EQ(3u, stream->getVertexDescList()[1].type);
    stream->setPrimitive(KA_GFX_DRAW_TRIANGLES);
    stream->setAccessMode(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
    stream->beginDisplayListCreation(context(), 10);
    // 3 + 10 + 20 + 10 = 43, plus 1 is 44, rounded up to 64, plus 32 is 96.
    EXPECT_EQ(96u, stream->getDmaBufferSize());
    // Strips (4, 5): 9 vertices, 5 triangles.
    auto lengths = makeLengths({4, 5});
    context()->setPrimLengthArray(lengths);
    // A multiple draw is passed as KA_GFX_DRAW_DRAWMULTIPLE plus the strip kind, and the lengths
    // come from the bound strip array.
    stream->setPrimitive(static_cast<KA_GFX_DRAW>(KA_GFX_DRAW_DRAWMULTIPLE + KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS));
    stream->beginDisplayListCreation(context(), 2);
    // Strips of 4 and 5 give 9 vertices and 2 + 3 = 5 triangles.
    EXPECT_EQ(9u, stream->getRenderListedVertexCount());
    EXPECT_EQ(5u, stream->getPrimCountCompiled());
    context()->setIndexArray(nullptr);
    context()->setPrimLengthArray(nullptr);
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

TEST_F(WiiStreamTest, AReadWriteStreamRecordsIndicesAndDrawsItsEdits)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
    kaSmartPointer<kaVec3fList> list = positions(3);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, list);
    context()->setVertexArray(array.getRaw(), 0);
    // Read-write mode records indices, one byte each for these three vertices, instead of the
    // vertex data.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    kaWiiVertexStream* stream = streamOf(array);
    ASSERT_NE(nullptr, stream->getCompiledDisplayList());
    // The buffer is exactly the 6 recorded bytes, with no rounding left over from planning.
    EXPECT_EQ("92 00 03 00 01 02",
              hexText(Bytes(stream->getCompiledDisplayList(),
                            stream->getCompiledDisplayList() + stream->getDmaBufferSize())));
    // The array points at the data itself, so that edits reach the drawing.
    EXPECT_NE(std::string::npos, hexText(split().setup).find(hexText(hexBytes(arrayLoads(0, list->getArray(), 12)))));
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_POSITION;
    edit._startIndex = 1;
    array->getEditableComponent(edit);
    // An edit opened at index 1 points straight into the caller's list at element 1. It has the
    // 12-byte stride of a float triple and 3 - 1 = 2 components left.
    ASSERT_EQ(reinterpret_cast<unsigned char*>(list->getArray() + 1), edit._componentData);
    EXPECT_EQ(12u, edit._stride);
    EXPECT_EQ(2u, edit._numComponents);
    // Committing the edit marks the stream dirty.
    array->commitComponentEdits(edit);
    EXPECT_TRUE(stream->getDirtyState());
}

TEST_F(WiiStreamTest, NormalsBinormalsAndTangentsBecomeOneComponentOfRecords)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(100));
    kaSmartPointer<kaVec3fList> n = makeList<kaVec3fList>(100), b = makeList<kaVec3fList>(100),
                                t = makeList<kaVec3fList>(100);
    for (int v = 0; v < 100; ++v) {
        n->getArray()[v] = kaVec3f(float(v), 0, 0);
        b->getArray()[v] = kaVec3f(0, float(v), 0);
        t->getArray()[v] = kaVec3f(0, 0, float(v));
    }
    attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, n);
    attach(array, VD::KA_VERTEX_COMPONENT_BINORMAL, 0, b);
    attach(array, VD::KA_VERTEX_COMPONENT_TANGENT, 0, t);
    context()->setVertexArray(array.getRaw(), 0);
    // Drawing configures the stream, which folds normals, binormals and tangents into one normal
    // component.
    context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    kaWiiVertexStream* stream = streamOf(array);
    ASSERT_TRUE(stream->isConfigured());
    kaVertexDataList* list = stream->getVertexDataList();
    EXPECT_EQ(nullptr, list->findVertexData(VD::KA_VERTEX_COMPONENT_BINORMAL, 0));
    const kaVertexData* records = list->findVertexData(VD::KA_VERTEX_COMPONENT_NORMAL, 0);
    ASSERT_NE(nullptr, records);
    EXPECT_EQ(3u, records->getComponentSize());
    // 300 vectors: three per vertex for 100 vertices, in records of component size 3.
    EXPECT_EQ(300, records->getData()->getCount());
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_BINORMAL;
    edit._startIndex = 0;
    stream->getEditableComponent(edit);
    // Binormals lie 12 bytes into each 36-byte record, right after the normal, so vertex 7's
    // binormal is (0, 7, 0).
    EXPECT_EQ(static_cast<const unsigned char*>(records->getData()->getData()) + 12, edit._componentData);
    EXPECT_EQ(36u, edit._stride);
    EXPECT_EQ(kaVec3f(0, 7, 0), edit.getBinormal(7));
    // Binormals without normals are refused.
    auto bad = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(bad, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(2));
    attach(bad, VD::KA_VERTEX_COMPONENT_BINORMAL, 0, makeList<kaVec3fList>(2));
    context()->setVertexArray(bad.getRaw(), 0);
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    EXPECT_EQ(1, reports.countContaining("You cannot have binormals without tangents or normals"));
    // The same refusal also reports that the array could not be configured, so there are two
    // reports.
    EXPECT_EQ(1, reports.countContaining("We were not able to configure this vertex array"));
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

TEST_F(WiiStreamTest, CachedRecordsCarryTheFormatKey)
{
    struct Case {
        const char* name;
        std::function<void(kaVertexArray2*)> attach;
        unsigned long long key;
        int records; // with the terminator
        const char* report;
    };
    // Texture set 2 is dropped and only set 0 gets a record; with position and the terminator that
    // makes three.
    auto floatAndSets02 = [this](kaVertexArray2* a) {
        attach(a, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(4));
        attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(4));
        attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 2, makeList<kaVec2fList>(4));
    };
    // 16-bit positions with 5 fraction bits, byte normals, 3-byte colours and 16-bit coordinates
    // with 8 fraction bits make four records and a terminator.
    auto compressed = [](kaVertexArray2* a) {
        kaVertexData* p = attach(a, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaShortList>(12), 3);
        p->setComponentFraction(5);
        attach(a, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaCharList>(12), 3);
        attach(a, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec3ucList>(4));
        kaVertexData* t = attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaUnsignedShortList>(8), 2);
        t->setComponentFraction(8);
    };
    // Set 1 uses shorts while set 0 uses floats. The stream reports this yet still records four
    // entries.
    auto mixedSets = [this](kaVertexArray2* a) {
        attach(a, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(4));
        attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(4));
        attach(a, VD::KA_VERTEX_COMPONENT_TEXCOORD, 1, makeList<kaShortList>(8), 2);
    };
    const Case cases[] = {
        {"float positions, sets 0 and 2: only set 0", floatAndSets02, 0x1 | 0x100000, 3, nullptr},
        {"compressed components", compressed, 0x2 | (5 << 6) | 0x4000 | 0x20000 | 0x200000 | (8ull << 26), 5, nullptr},
        {"two texture formats", mixedSets, 0x1 | 0x100000 | 0x400000, 4,
         "All texture coords must use same format. current implementation limitation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
        c.attach(array);
        context()->setVertexArray(array.getRaw(), 0);
        kaReportCapture reports;
        context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
        kaWiiVertexStream* stream = streamOf(array);
        EXPECT_EQ(c.key, stream->getVtxAttrIndexCached());
        EXPECT_EQ(c.records, stream->getVertexCachedCount());
        // The last cached record is the terminator, attr 255.
        EXPECT_EQ(255u, stream->getVertexAttrList()[c.records - 1].attr);
        // Without an expected report, no internal error may be raised.
        if (c.report) {
            EXPECT_EQ(1, reports.countContaining(c.report));
        } else EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_INTERNAL_ERROR));
        context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    }
}

TEST_F(WiiStreamTest, StoredCompiledDataIsAdoptedWithoutCopyingOrFreeingIt)
{
    // Positions and the stored display list of one triangle, with its three record lists.
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
    kaSmartPointer<kaVec3fList> list = positions(3);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, list);
    kaSmartPointer<kaWiiCompiledStream> compiled(kaWiiCompiledStream::instantiateRefTracked(16, "Gfx", "test"));
    kaSmartPointer<kaUnsignedCharAlignedList> display(
        kaUnsignedCharAlignedList::instantiateRefTracked(16, "Gfx", "test"));
    // The stored display list is the same three-index triangle that a read-write stream records.
    for (uint8_t byte : hexBytes("92 00 03 00 01 02")) display->append(byte);
    const _GXVtxAttrFmtList formats[2] = {{9, 1, 4, 0}, {255, 1, 4, 0}};
    const _GXVtxDescList descriptors[2] = {{9, 2}, {255, 0}};
    // Each list ends in a terminator of attr 255, and the cached count of 2 includes it.
    const VertexDataCacheFileEntry records[2] = {{9, 12, 12, 0, 0}, {255, 0, 0, 0, 0}};
    auto bytesList = [](const void* data, size_t size) {
        kaSmartPointer<kaUnsignedCharList> bytes(kaUnsignedCharList::instantiateRefTracked(16, "Gfx", "test"));
        bytes->append(static_cast<int>(size), static_cast<const unsigned char*>(data));
        return bytes;
    };
    auto formatList = bytesList(formats, sizeof formats);
    auto descriptorList = bytesList(descriptors, sizeof descriptors);
    compiled->setDisplayList(display);
    compiled->setVertexAttrList(formatList);
    compiled->setVertexDescList(descriptorList);
    compiled->setVertexDataCachedList(bytesList(records, sizeof records));
    compiled->setVertexCachedCount(2);
    compiled->setVertexCountCompiled(3);
    compiled->setRenderListedVertexCount(3);
    compiled->setVtxAttrIndexCached(1);
    // The compiled data is attached as a component of its own, next to the positions.
    attach(array, VD::KA_VERTEX_COMPONENT_STREAM_WII, 0, compiled);
    context()->setVertexArray(array.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    kaWiiVertexStream* stream = streamOf(array);
    ASSERT_TRUE(stream->getHasNativeData());
    // The stream draws from the stored bytes themselves and does not own them.
    EXPECT_EQ(display->getArray(), stream->getDmaBuffer());
    EXPECT_FALSE(stream->getDmaBufferOwn());
    EXPECT_EQ(reinterpret_cast<const _GXVtxDescList*>(descriptorList->getArray()), stream->getVertexDescList());
    // The arrays point at the positions; the stored primitives follow the formats of slot 2.
    EXPECT_TRUE(sameLoads(split().setup,
                          arrayLoads(0, list->getArray(), 12) +
                              "08 50 00 00 04 00 08 60 00 00 00 00 10 00 00 10 08 00 00 00 00 "
                              "08 72 41 37 70 09 08 82 C8 24 12 09 08 92 04 82 41 20"));
    // The stored primitives are written as they were stored.
    EXPECT_EQ("92 00 03 00 01 02", primitiveText());
    // New records: the borrowed lists are replaced by the stream's own, never resized or freed.
    const _GXVtxAttrFmtList more[3] = {{9, 1, 4, 0}, {13, 1, 4, 0}, {255, 1, 4, 0}};
    const _GXVtxDescList moreDescriptors[3] = {{9, 2}, {13, 2}, {255, 0}};
    const VertexDataCacheEntry moreData[3] = {};
    // Three records are more than the two borrowed ones, so the stream takes lists of its own.
    stream->resizeVertexCache(context(), 3, more, moreDescriptors, moreData, 0x100001);
    EXPECT_TRUE(stream->ownsVertexCacheLists());
    array->reset();
    EXPECT_FALSE(stream->isConfigured());
    // After reset the borrowed display list and formats are unchanged, so the stream neither wrote
    // into them nor freed them.
    EXPECT_EQ("92 00 03 00 01 02", hexText(Bytes(display->getArray(), display->getArray() + display->getCount())));
    EXPECT_EQ(0, std::memcmp(formatList->getArray(), formats, sizeof formats));
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);

    // Stored data whose lists are shorter than their count is refused and draws nothing.
    compiled->setVertexCachedCount(5);
    // The compiled data now claims 5 records over lists of 2 entries, and a fresh array adopting
    // it is refused.
    auto damaged = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
    attach(damaged, VD::KA_VERTEX_COMPONENT_POSITION, 0, list);
    attach(damaged, VD::KA_VERTEX_COMPONENT_STREAM_WII, 0, compiled);
    context()->setVertexArray(damaged.getRaw(), 0);
    clearList();
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(1,
              reports.countContaining("Damaged compiled vertex stream: cached record lists shorter than their count"));
    // Not even setup bytes are written.
    EXPECT_TRUE(written().empty());
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

TEST_F(WiiStreamTest, BlendedStreamsEqualTheWeightedMatrixBlend)
{
    alignas(16) static kaMatrix44f palette[2] = {kaMatrix44f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1),
                                                 kaMatrix44f(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)};
    // Two palette matrices: the first adds (1, 2, 3), and the second turns x into y.
    context()->setBlendingMatrices(2, palette);
    context()->setVertexBlendingState(true);
    const float weights[3][2] = {{1.0f, 0.0f}, {0.5f, 0.5f}, {0.25f, 0.75f}};
    const unsigned char indices[3][2] = {{0, 1}, {1, 0}, {0, 1}};
    struct Case {
        const char* name;
        bool compressed;
    };
    // Both cases hold the same positions and the same weight pairs, so one reference blend serves
    // both.
    for (const Case& c : {Case{"float positions", false}, Case{"16-bit positions with 4 fraction bits", true}}) {
        SCOPED_TRACE(c.name);
        auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE);
        if (c.compressed) {
            // 16 x (v, 2v, -v): the fraction of 4 bits gives (v, 2v, -v).
            kaSmartPointer<kaShortList> p = makeList<kaShortList>(9);
            for (int v = 0; v < 3; ++v) {
                // 16v with 4 fraction bits is v again, so the compressed positions equal (v, 2v,
                // -v).
                p->getArray()[3 * v] = static_cast<short>(16 * v);
                p->getArray()[3 * v + 1] = static_cast<short>(32 * v);
                p->getArray()[3 * v + 2] = static_cast<short>(-16 * v);
            }
            attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, p, 3)->setComponentFraction(4);
            kaSmartPointer<kaUnsignedCharList> w = makeList<kaUnsignedCharList>(6);
            // Byte weights are truncated: 0.5 x 255 = 127.5 becomes 127, and 127 / 255 is the
            // weight the reference uses below.
            for (int i = 0; i < 6; ++i) w->getArray()[i] = static_cast<unsigned char>(weights[i / 2][i % 2] * 255.0f);
            attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, w, 2);
        } else {
            attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(3));
            attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0,
                   makeListOf<kaFloatList>({1.0f, 0.0f, 0.5f, 0.5f, 0.25f, 0.75f}), 2);
        }
        // Vertex 0 blends matrices 0 and 1, vertex 1 blends 1 and 0, and vertex 2 blends 0 and 1,
        // matching the indices table.
        attach(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, makeListOf<kaUnsignedCharList>({0, 1, 1, 0, 0, 1}), 2);
        context()->setVertexArray(array.getRaw(), 0);
        clearList();
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        kaWiiVertexStream* stream = streamOf(array);
        // No display list for a blended stream; positions go out as floats.
        EXPECT_EQ(nullptr, stream->getCompiledDisplayList());
        // Positions go out as three floats, 12 bytes, even from 16-bit input, and the stream gets
        // no display list.
        EXPECT_EQ(12u, stream->getVertexDataCachedList()[0].arrayStride);
        const Bytes primitives = split().primitives;
        // A 3-byte header followed by three 12-byte positions.
        ASSERT_EQ(3u + 3 * 12, primitives.size());
        for (int v = 0; v < 3; ++v) {
            const float w[2] = {
                c.compressed ? static_cast<unsigned char>(weights[v][0] * 255.0f) / 255.0f : weights[v][0],
                c.compressed ? static_cast<unsigned char>(weights[v][1] * 255.0f) / 255.0f : weights[v][1]};
            // referenceBlend computes the weighted sum of the palette matrices applied to the
            // position, and the written floats must match it exactly.
            const Float3 expected = referenceBlend(palette, {float(v), 2.0f * v, -float(v)}, w, indices[v], 2);
            const Float3 got = readFloat3(primitives.data() + 3 + 12 * v);
            EXPECT_EQ(expected.x, got.x) << v;
            EXPECT_EQ(expected.y, got.y) << v;
            EXPECT_EQ(expected.z, got.z) << v;
        }
        context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
    }
}

TEST_F(WiiStreamTest, DrawsThatCannotBeMadeWriteNothing)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(6));
    auto noPositions = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    attach(noPositions, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(6));
    auto sizeZero = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    // A position component of size 0.
    attach(sizeZero, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(6), 0);
    // Index 9 lies past the 6 vertices, but the draw below is refused first because it needs more
    // indices than the array holds.
    auto indices = makeIndices({0, 1, 9});
    struct Case {
        const char* name;
        kaVertexArray2* array;
        std::function<void()> draw;
        const char* report;
    };
    kaWiiVisualContext* c = context();
    // Two triangles from vertex 1 read vertices 1 to 6, and vertex 6 is past the 6 positions.
    const Case cases[] = {
        {"no array", nullptr, [c] { c->draw(KA_GFX_DRAW_POINTS, 1, 0); },
         "cannot draw if there's no vertex array bound"},
        {"past the vertices", array.getRaw(), [c] { c->draw(KA_GFX_DRAW_TRIANGLES, 2, 1); },
         "The draw reads vertex 6 of a vertex stream component of 6 vertices"},
        {"no positions", noPositions.getRaw(), [c] { c->draw(KA_GFX_DRAW_POINTS, 1, 0); },
         "Cannot find a vertex data position for configuration"},
        {"components of size 0", sizeZero.getRaw(), [c] { c->draw(KA_GFX_DRAW_POINTS, 1, 0); },
         "A vertex data component of size 0 cannot be drawn"},
        {"quads", array.getRaw(), [c] { c->draw(KA_GFX_DRAW_QUADS, 1, 0); },
         "Invalid parameter for the primitive type."},
        {"no strip lengths", array.getRaw(),
         [c] {
             // The entry refuses a missing strip-length array itself.
             c->drawMultiple(KA_GFX_DRAW_MULTIPLE_LINE_STRIPS, 1, 0, 0);
         },
         "Invalid strip array for drawMultiple"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case binds its own array, or none, and draws under a fresh report capture.
        context()->setVertexArray(k.array, 0);
        clearList();
        kaReportCapture reports;
        k.draw();
        EXPECT_EQ(1, reports.countContaining(k.report));
        // Each refused draw writes no primitives.
        EXPECT_TRUE(split().primitives.empty()) << primitiveText();
    }
    // With an index array: indices past the index array are refused; direct data is read at the indices.
    context()->setVertexArray(array.getRaw(), 0);
    context()->setIndexArray(indices);
    clearList();
    kaReportCapture reports;
    // Two lines need 4 indices, one more than the 3 bound.
    context()->draw(KA_GFX_DRAW_LINES, 2, 0);
    EXPECT_EQ(1, reports.countContaining("past the 3 indices of the bound index array"));
    EXPECT_TRUE(split().primitives.empty());
    context()->setIndexArray(nullptr);
    context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0);
}

TEST_F(WiiStreamTest, ACopyThatSharesTheStreamLeavesItRecordedWhenReleased)
{
    auto array = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_WRITE);
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(3));
    context()->setVertexArray(array.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    const std::string drawn = primitiveText();
    ASSERT_EQ(0u, drawn.find("92 00 03 "));
    // A shallow copy shares the stream; releasing it leaves the original's recording as it was.
    kaObject* copy = array->createCopy(false, nullptr);
    // createCopy with false makes a shallow copy that shares the stream.
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(array->getVertexStream(), kaWiiVertexArray2::dynamicCast(copy)->getVertexStream());
    kaObject::release(copy);
    // Releasing the copy leaves the stream's recording in place, and the next draw writes the same
    // bytes.
    ASSERT_NE(nullptr, streamOf(array)->getCompiledDisplayList());
    clearList();
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(drawn, primitiveText());
}

// A configuration the stream refuses leaves the context's arrays as the caller had bound them. A file
// naming the Wii array, read into a pool of its own and configured for a context of another platform,
// gives every block back to that pool when it is released.
TEST_F(WiiStreamTest, ARefusedConfigurationLeavesTheCallersArraysBound)
{
    kaSmartPointer<kaVertexArray2> written = makeArray2();
    attach(written, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(3));
    // The plain array is written to records, then its class name is swapped for the Wii one so
    // that reading it back makes a Wii array.
    Fuzz::ObjectFileModel model = recordsOf({written.getRaw()});
    const uint32_t base = model.text("kaVertexArray2");
    for (Fuzz::FileObject& object : model.objects) {
        if (object.className == base) object.className = model.text("kaWiiVertexArray2");
    }
    const Fuzz::Bytes bytes = model.serialize();
    kaSmartPointer<kaGfxTestVisualContext> other = makeTestVisualContext();
    kaMemoryPool* pool = kaMemoryPool::_instantiateFromPool(nullptr);
    kaObject* read = nullptr;
    // The array is read into a pool of its own, so the block count can be checked after release.
    ASSERT_EQ(1, kaObjectFile::readBuffer(bytes.data(), bytes.size(), &read, 1, pool));
    ASSERT_NE(nullptr, kaWiiVertexArray2::dynamicCast(read));
    {
        kaReportCapture reports;
        // Against a context of another platform, configure refuses and binds nothing.
        EXPECT_FALSE(kaWiiVertexArray2::dynamicCast(read)->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, other));
        EXPECT_EQ(1, reports.countContaining("A Wii vertex stream is drawn by a Wii visual context only"));
    }
    EXPECT_EQ(nullptr, other->getVertexArray(0u));
    kaObject::release(read);
    // Once released, the read array leaves no block in its pool.
    EXPECT_EQ(0, pool->getBlockCount());
    other->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0u);
    other = nullptr;
    pool->release();

    // On the Wii context: the array or the classic array bound before a refused configuration stays bound.
    auto bound = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(bound, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(3));
    kaSmartPointer<kaWiiVertexArray1_1> classic(kaWiiVertexArray1_1::instantiateRefTracked(16, "Gfx", "test"));
    auto refused = makeStreamArray(kaVertexStream::KA_VERTEX_ACCESS_READ);
    attach(refused, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions(3));
    // A binormal with neither a normal nor a tangent makes this array's configuration fail.
    attach(refused, VD::KA_VERTEX_COMPONENT_BINORMAL, 0, makeList<kaVec3fList>(3));
    for (bool second : {true, false}) {
        SCOPED_TRACE(second ? "a second-generation array bound" : "a classic array bound");
        if (second) context()->setVertexArray(bound.getRaw(), 0u);
        else context()->setVertexArray(classic.getRaw());
        kaReportCapture reports;
        EXPECT_FALSE(refused->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context()));
        EXPECT_EQ(1, reports.countContaining("You cannot have binormals without tangents or normals"));
        // Whichever array was bound before stays bound, and the other slot stays empty.
        EXPECT_EQ(second ? bound.getRaw() : nullptr, context()->getVertexArray(0u));
        EXPECT_EQ(second ? nullptr : classic.getRaw(), context()->getVertexArray());
        context()->setVertexArray(static_cast<kaVertexArray2*>(nullptr), 0u);
        context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
    }
}
