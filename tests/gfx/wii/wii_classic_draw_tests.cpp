// Classic vertex arrays drawn by the Wii context: the draw entries, the draw preparation (vertex format
// cache, attribute arrays, vertex descriptor, blending ring) and the primitive writer, as bytes of the
// display list; CPU blending against a reference of the weighted matrix blend; point sprites.
#include "WiiGeometryFixture.h"

#include <kaGfx/kaVertexArray2.h>

#include <algorithm>
#include <cmath>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

class WiiClassicDrawTest : public WiiGeometryTest {
protected:
    // The set-up of a first draw of positions-only arrays into slot 0 with 8-bit indices: the vertex
    // format of key 0x01, the position array, the descriptor (position: 8-bit index).
    std::string positionsOnlySetup(const kaWiiVertexArray1_1* array) const
    {
        // arrayLoads(0, …, 12) gives the base and stride loads of array 0 with a 12-byte stride.
        return "08 70 41 37 70 09  08 80 C8 24 12 09  08 90 04 82 41 20 " + arrayLoads(0, array->positionData(), 12) +
            "08 50 00 00 04 00  08 60 00 00 00 00  10 00 00 10 08 00 00 00 00";
    }

    // Counters add up across draws, so tests read a counter before a draw and compare the
    // difference.
    long long counter(KA_GFX_STATISTIC statistic) const { return *kaWiiVisualContext::getStatisticCounter(statistic); }
};

// Builds the hex of the 8-bit indices first through first + count - 1.
std::string indexRun(unsigned int first, unsigned int count)
{
    std::string text;
    for (unsigned int i = 0; i < count; ++i) text += u8(first + i);
    return text;
}

} // namespace

TEST_F(WiiClassicDrawTest, TrianglesSendThreeVerticesPerTriangleFromTheOffset)
{
    auto array = makeArray(format(false, false, 0), 30);
    context()->setVertexArray(array.getRaw());
    kaReportCapture reports;
    // Four triangles need 12 vertices, indices 10 through 21, under the header 90 00 0C.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 4, 10);
    EXPECT_TRUE(sameLoads(split().setup, positionsOnlySetup(array.getRaw())));
    EXPECT_EQ(hexText(hexBytes("90 00 0C " + indexRun(10, 12))), primitiveText());
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    // The draw stamps the array with the draw-sync token and leaves it clean.
    EXPECT_EQ(kaWiiVertexArray1_1::CLEAN, array->getWiiVertexBufferDirtyFlags());
}

TEST_F(WiiClassicDrawTest, EachPrimitiveTypeHasItsCodeAndVertexCount)
{
    struct Case {
        KA_GFX_DRAW type;
        int count;
        const char* header;
        unsigned int vertices;
    };
    const Case cases[] = {{KA_GFX_DRAW_POINTS, 3, "B8 00 03", 3},
                          {KA_GFX_DRAW_LINES, 3, "A8 00 06", 6},
                          {KA_GFX_DRAW_LINE_STRIP, 3, "B0 00 04", 4},
                          {KA_GFX_DRAW_TRIANGLE_STRIP, 3, "98 00 05", 5},
                          {KA_GFX_DRAW_TRIANGLE_FAN, 3, "A0 00 05", 5}};
    auto array = makeArray(format(false, false, 0), 10);
    context()->setVertexArray(array.getRaw());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The list is cleared per case so the primitive text holds only this draw.
        clearList();
        context()->draw(c.type, c.count, 0);
        EXPECT_EQ(hexText(hexBytes(std::string(c.header) + " " + indexRun(0, c.vertices))), primitiveText());
    }
}

TEST_F(WiiClassicDrawTest, QuadsAreRefusedButTheDrawIsPreparedAndStamped)
{
    auto array = makeArray(format(false, false, 0), 8);
    context()->setVertexArray(array.getRaw());
    kaReportCapture reports;
    // Unlike the refused draws in DrawsThatCannotBeMadeWriteNothing, a quad draw still writes its
    // set-up. Only the primitive is missing.
    context()->draw(KA_GFX_DRAW_QUADS, 1, 0);
    EXPECT_EQ(1, reports.countContaining("Invalid parameter."));
    EXPECT_TRUE(sameLoads(split().setup, positionsOnlySetup(array.getRaw())));
    EXPECT_TRUE(split().primitives.empty());
}

TEST_F(WiiClassicDrawTest, MultipleStripsWalkTheStripLengthsFromTheFirstStrip)
{
    auto array = makeArray(format(false, false, 0), 20);
    auto lengths = makeLengths({4, 5, 6});
    context()->setVertexArray(array.getRaw());
    context()->setPrimLengthArray(lengths);
    const long long triangles = counter(KA_GFX_STATISTIC_TRIANGLE_COUNT);
    // The arguments are strip type, strip count 2, vertex offset 0 and first strip 1. The strips
    // drawn have lengths 5 and 6, so they cover vertices 0 to 4 and 5 to 10, and make 5 - 2 + 6 -
    // 2 = 7 triangles.
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 1);
    EXPECT_EQ(hexText(hexBytes("98 00 05 " + indexRun(0, 5) + "98 00 06 " + indexRun(5, 6))), primitiveText());
    EXPECT_EQ(triangles + 3 + 4, counter(KA_GFX_STATISTIC_TRIANGLE_COUNT));
}

TEST_F(WiiClassicDrawTest, DrawsThatCannotBeMadeWriteNothing)
{
    auto array = makeArray(format(false, false, 0), 10);
    auto lengths = makeLengths({4, 5});
    auto indices = makeIndices({0, 1, 12});
    struct Case {
        const char* name;
        std::function<void()> draw;
        const char* report;
    };
    kaWiiVisualContext* c = context();
    // The bounds behind each case: 2 triangles from offset 5 need vertices up to 11, but there are
    // 10. Strips of 4 + 5 from offset 2 also end at 11. Two strips from strip 1 need a third
    // length. Index 12 at position 2 is past the vertices. Two lines need 4 indices, but there are
    // 3.
    const Case cases[] = {
        {"negative offset", [&] { c->draw(KA_GFX_DRAW_POINTS, 1, -1); }, "must be >= 0"},
        {"past the array", [&] { c->draw(KA_GFX_DRAW_TRIANGLES, 2, 5); },
         "offset+vertexCount <= (kaInt)va->getCount()"},
        {"strips past the array", [&] { c->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 2, 0); },
         "offset+vertexCount <= (kaInt)va->getCount()"},
        {"strips past the lengths", [&] { c->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 1); },
         "past the 2 strips"},
        {"negative strip offset", [&] { c->drawMultiple(KA_GFX_DRAW_MULTIPLE_LINE_STRIPS, 1, -3, 0); },
         "vertexOffset (-3) must be >= 0"},
        {"index past the vertices",
         [&] {
             c->setIndexArray(indices);
             c->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
             c->setIndexArray(nullptr);
         },
         "Index 12 at 2 is past the 10 vertices"},
        {"indices past the index array",
         [&] {
             c->setIndexArray(indices);
             c->draw(KA_GFX_DRAW_LINES, 2, 0);
             c->setIndexArray(nullptr);
         },
         "offset+vertexCount <= (kaInt)_pIndexArray->getCount()"},
    };
    context()->setVertexArray(array.getRaw());
    context()->setPrimLengthArray(lengths);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearList();
        kaReportCapture reports;
        k.draw();
        EXPECT_EQ(1, reports.countContaining(k.report));
        // These checks come before preparation, so not even the set-up loads are written.
        EXPECT_TRUE(written().empty()) << hexText(written());
    }
    // Without strip lengths nothing is read.
    context()->setPrimLengthArray(nullptr);
    clearList();
    kaReportCapture reports;
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 1, 0, 0);
    EXPECT_EQ(1, reports.countContaining("drawMultiple without current strip length array set"));
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiClassicDrawTest, SeventyThousandVerticesAreCutToOneHeaderOf65534)
{
    auto array = makeArray(format(false, false, 0), 70000);
    context()->setVertexArray(array.getRaw());
    const long long vertices = counter(KA_GFX_STATISTIC_VERTEX_COUNT);
    // 32 extra bytes let the start be rounded up to a 32-byte boundary and still leave 400000
    // bytes.
    std::vector<uint8_t> big(400032);
    // For example, data at an address 16 past a boundary moves forward 16 bytes, while an aligned
    // address gives (32 - 0) % 32 = 0.
    uint8_t* start = big.data() + (32 - reinterpret_cast<uintptr_t>(big.data()) % 32) % 32;
    _GDLObj list = {start, 400000u, start, start + 400000};
    kaWiiSDKWrapper::GDSetCurrent(&list);
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_POINTS, 70000, 0);
    EXPECT_EQ(1, reports.countContaining("vertex count >= 65535, truncating"));
    const SplitList parts = splitAtPrimitives(Bytes(list.start, list.cursor));
    // 16-bit indices (70000 vertices), 65534 of them.
    ASSERT_EQ(3u + 2u * 65534u, parts.primitives.size());
    // The count is 65534 (FF FE), and the last index is 65533 (FF FD).
    EXPECT_EQ("B8 FF FE", hexText(Bytes(parts.primitives.begin(), parts.primitives.begin() + 3)));
    EXPECT_EQ("FF FD", hexText(Bytes(parts.primitives.end() - 2, parts.primitives.end())));
    // The vertex statistic adds the 70000 requested, not the 65534 written.
    EXPECT_EQ(vertices + 70000, counter(KA_GFX_STATISTIC_VERTEX_COUNT));
}

TEST_F(WiiClassicDrawTest, IndicesAreBytesBelow255VerticesAndHalfWordsFrom255On)
{
    struct Case {
        unsigned int vertices;
        const char* primitive;
        const char* descriptor;
    };
    // Descriptor CP 50: position input in bits 9-10 (2: 8-bit index, 3: 16-bit index).
    const Case cases[] = {{254, "B8 00 02 FC FD", "08 50 00 00 04 00"},
                          {255, "B8 00 02 00 FC 00 FD", "08 50 00 00 06 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        auto array = makeArray(format(false, false, 0), c.vertices);
        EXPECT_EQ(c.vertices < 255 ? 2u : 3u, array->getIndexAttrType());
        context()->setVertexArray(array.getRaw());
        clearList();
        context()->draw(KA_GFX_DRAW_POINTS, 2, 252);
        EXPECT_EQ(hexText(hexBytes(c.primitive)), primitiveText());
        EXPECT_NE(std::string::npos, hexText(split().setup).find(hexText(hexBytes(c.descriptor))));
    }
}

TEST_F(WiiClassicDrawTest, EveryComponentOfAnIndexedVertexIsItsIndex)
{
    auto array = makeArray(format(true, true, 1), 10);
    context()->setVertexArray(array.getRaw());
    // With positions, normals, colours and one texture set all indexed, vertex 7 sends its index
    // once for each of the four attributes.
    context()->draw(KA_GFX_DRAW_POINTS, 1, 7);
    EXPECT_EQ(0x00Fu, context()->getVertexFuncSelect());
    EXPECT_EQ("B8 00 01 07 07 07 07", primitiveText());
    // Key 0x0F: the default words; arrays of positions, normals, colours and texture set 0; every input
    // an 8-bit index (CP 50 = 0x5400, CP 60 = 2), one colour, normals, one texture set (XF 1008 = 0x15).
    EXPECT_TRUE(sameLoads(split().setup,
                          "08 70 41 37 70 09  08 80 C8 24 12 09  08 90 04 82 41 20 " +
                              arrayLoads(0, array->positionData(), 12) + arrayLoads(1, array->normalData(), 12) +
                              arrayLoads(2, array->colorData(), 4) + arrayLoads(4, array->textureCoordData(0), 8) +
                              "08 50 00 00 54 00  08 60 00 00 00 02  10 00 00 10 08 00 00 00 15"));
}

TEST_F(WiiClassicDrawTest, CopyModeRecordingWritesTheVerticesThemselves)
{
    // Two other formats first, so that this one takes slot 2.
    auto a = makeArray(format(false, false, 0), 4);
    auto b = makeArray(format(false, true, 0), 4);
    // Each new format takes the next slot, so a and b take slots 0 and 1 and this array takes slot
    // 2. That makes the strip header 0x98 | 2 = 9A, with 4 vertices for two triangles.
    auto array = makeArray(format(false, false, 1), 4);
    for (kaWiiVertexArray1_1* other : {a.getRaw(), b.getRaw()}) {
        context()->setVertexArray(other);
        context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    }
    context()->setVertexArray(array.getRaw());
    // In copy mode the vertex data goes into the list in place of indices, 20 bytes per vertex.
    // Vertex v carries position (v, v + 0.5, -v) and coordinates (v, 0.25).
    context()->setRenderListMode_WII(kaWiiVisualContext::KA_RENDERLIST_MODE_COPY_WII);
    context()->beginRenderListDraw(7);
    clearList();
    context()->draw(KA_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
    EXPECT_TRUE(context()->endRenderListDraw());
    std::string expected = "9A 00 04 ";
    for (int v = 0; v < 4; ++v) {
        const float f = static_cast<float>(v);
        expected += f32(f) + f32(f + 0.5f) + f32(-f) + f32(f) + f32(0.25f);
    }
    EXPECT_EQ(hexText(hexBytes(expected)), primitiveText());
    // Position and texture set 0 direct (CP 50 = 0x200, CP 60 = 1), one texture set (XF 1008 = 0x10).
    EXPECT_NE(std::string::npos,
              hexText(split().setup)
                  .find(hexText(hexBytes("08 50 00 00 02 00 08 60 00 00 00 01 10 00 00 10 08 00 00 00 10"))));
}

TEST_F(WiiClassicDrawTest, NineKeysLoadNineFormatsTheNinthIntoSlotZero)
{
    // Keys 0x01, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F and 0x11 (two texture sets).
    std::vector<kaSmartPointer<kaWiiVertexArray1_1>> arrays;
    // format(k & 1, k & 2, k >> 2) gives eight distinct keys, and the ninth adds a second texture
    // set.
    for (unsigned int k = 0; k < 8; ++k) arrays.push_back(makeArray(format(k & 1, k & 2, k >> 2), 4));
    arrays.push_back(makeArray(format(false, false, 2), 4));
    std::vector<std::string> slots;
    for (auto& array : arrays) {
        context()->setVertexArray(array.getRaw());
        clearList();
        context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
        for (const Load& load : decode(split().setup)) {
            // Only the format loads CP 70 to 77 are collected, one per slot.
            if (load.kind == Load::CP && load.address >= 0x70 && load.address < 0x78) slots.push_back(load.name());
        }
        // The nth array draws into slot n - 1 for the first eight. The ninth wraps to slot 0, so
        // the expression maps a count of 8 to 0.
        EXPECT_EQ(slots.size() - 1 < 8 ? slots.size() - 1 : 0, context()->getVertexAttrIndex());
    }
    EXPECT_EQ(
        (std::vector<std::string>{"CP 70", "CP 71", "CP 72", "CP 73", "CP 74", "CP 75", "CP 76", "CP 77", "CP 70"}),
        slots);
    // A key still in a slot loads nothing; the same key twice in a row neither.
    context()->setVertexArray(arrays[3].getRaw());
    clearList();
    context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    for (const Load& load : decode(split().setup)) EXPECT_FALSE(load.kind == Load::CP && load.address == 0x73);
    EXPECT_EQ(3u, context()->getVertexAttrIndex());
    // makeModesCurrent forgets them: the next draw loads its format again.
    context()->makeModesCurrent();
    clearList();
    context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
    // The next load goes to slot 1, the one after the ninth key's slot 0. Forgetting the cached
    // keys does not move the slot position back.
    EXPECT_EQ(1u, context()->getVertexAttrIndex());
}

TEST_F(WiiClassicDrawTest, SelectionFollowsTheArrayTheBlendingAndTheIndices)
{
    struct Case {
        const char* name;
        kaVertexFormat format;
        bool blending;
        bool indexed;
        bool sprites;
        unsigned int selection;
    };
    kaVertexFormat sprites = format(false, true, 0);
    sprites.setPointSpriteCoordCount(2);
    kaVertexFormat oneSize = format(false, false, 0);
    oneSize.setPointSpriteCoordCount(1);
    // Each case sets the array, blending, index array and sprite mode before the draw, and checks
    // the selection the draw made.
    const Case cases[] = {
        {"positions", format(false, false, 0), false, false, false, 0x001},
        {"interleaved normals", format(true, true, 1, true, true), false, false, false, 0x10D},
        {"tangents alone interleave too", format(true, false, 0, false, true), false, false, false, 0x101},
        {"two texture sets", format(true, false, 2), false, false, false, 0x4000000B},
        {"blended while written", format(true, true, 1), true, false, false, 0x03C},
        {"blended interleaved while written", format(true, false, 0, true, false), true, false, false, 0x210},
        {"blended into the ring, normals not needed", format(true, true, 0), true, true, false, 0x005},
        {"sprites with colours and two sizes", sprites, false, false, true, 0x045},
        {"sprites of one size", oneSize, false, false, true, 0x081},
    };
    auto indices = makeIndices({0, 1, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = makeArray(c.format, 4);
        context()->setVertexArray(array.getRaw());
        context()->setVertexBlendingState(c.blending);
        context()->setIndexArray(c.indexed ? indices.getRaw() : nullptr);
        context()->setSpriteMode_WII(c.sprites);
        clearList();
        context()->draw(KA_GFX_DRAW_POINTS, 1, 0);
        EXPECT_EQ(c.selection, context()->getVertexFuncSelect());
    }
}

TEST_F(WiiClassicDrawTest, TheFirstBlendedIndexedDrawBuildsEightBuffersForItsVertices)
{
    auto array = makeArray(format(true, false, 0), 100);
    auto small = makeArray(format(true, false, 0), 50);
    auto indices = makeIndices({0, 1, 2});
    context()->setVertexBlendingState(true);
    context()->setLightingState(true);
    context()->setIndexArray(indices);
    context()->setVertexArray(array.getRaw());
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // The ring is sized from the first blended indexed draw: 8 buffers of 100 vertices × 2
    // components × 12 bytes = 2400.
    EXPECT_EQ(1, reports.countContaining("Configuring vertex blending buffers for 100 vertices, 2 components"));
    EXPECT_EQ(1, reports.countContaining("see kaWiiVisualContext::configureVertexBlendingBuffers_WII"));
    EXPECT_EQ(8, context()->getVertexBlendingBufferCount());
    EXPECT_EQ(2400u, context()->getVertexBlendingBufferSize());
    // Positions and normals are read from the ring buffer: the arrays point into it.
    EXPECT_EQ(0x003u, context()->getVertexFuncSelect());
    context()->setVertexArray(small.getRaw());
    reports.clear();
    // The 50 vertices fit the existing buffers, so nothing is reconfigured and the size stays
    // 2400.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(0, reports.countContaining("Configuring vertex blending buffers"));
    EXPECT_EQ(8, context()->getVertexBlendingBufferCount());
    EXPECT_EQ(2400u, context()->getVertexBlendingBufferSize());
    // The draw has passed: its buffer waits for nothing.
    EXPECT_FALSE(context()->getNeedGraphicsSync());
    context()->setIndexArray(nullptr);
}

namespace {

// Matrices exact in single precision: a translation, a scale with translation, a rotation of 90 degrees
// about z.
struct alignas(16) Palette {
    kaMatrix44f m[3];
    Palette()
    {
        m[0] = kaMatrix44f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1);
        m[1] = kaMatrix44f(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, 0, 0.5f, 1);
        m[2] = kaMatrix44f(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }
};

} // namespace

TEST_F(WiiClassicDrawTest, BlendedVerticesEqualTheWeightedMatrixBlend)
{
    alignas(16) static Palette palette;
    context()->setBlendingMatrices(3, palette.m);
    context()->setVertexBlendingState(true);
    struct Case {
        const char* name;
        unsigned int weights;
    };
    // With one weight the weight is 1.0 for every vertex.
    const Case cases[] = {{"two weights", 2}, {"one weight", 1}, {"no weights: the origin", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaVertexFormat f = format(true, false, 0);
        f.setBlendWeightCount(static_cast<unsigned char>(c.weights));
        f.setBlendIndexCount(static_cast<unsigned char>(c.weights));
        auto array = makeArray(f, 3);
        const float weightTable[3][2] = {{0.75f, 0.25f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
        const unsigned char indexTable[3][2] = {{0, 1}, {2, 0}, {1, 2}};
        for (unsigned int v = 0; v < 3; ++v) {
            for (unsigned int k = 0; k < c.weights; ++k) {
                array->setWeight(k, v, c.weights == 1 ? 1.0f : weightTable[v][k]);
                array->setBlendMatrixIndex(k, v, indexTable[v][k]);
            }
            array->setNormal(v, kaVec3f(1.0f, 0.0f, 0.0f));
        }
        context()->setVertexArray(array.getRaw());
        clearList();
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        const Bytes primitives = split().primitives;
        // The draw is not indexed, so the blended vertices go into the list: a 3-byte header plus
        // 3 vertices of 24 bytes, a position and a normal of three floats each.
        ASSERT_EQ(3u + 3u * 24u, primitives.size());
        for (unsigned int v = 0; v < 3; ++v) {
            const Float3 p = {static_cast<float>(v), v + 0.5f, -static_cast<float>(v)};
            const float one = 1.0f;
            const Float3 expected = referenceBlend(palette.m, p, c.weights == 1 ? &one : weightTable[v], indexTable[v],
                                                   static_cast<int>(c.weights));
            const Float3 got = readFloat3(primitives.data() + 3 + 24 * v);
            // Exact equality holds because every matrix and weight is exact in single precision.
            EXPECT_EQ(expected.x, got.x) << v;
            EXPECT_EQ(expected.y, got.y) << v;
            EXPECT_EQ(expected.z, got.z) << v;
            // Normals turn by the first index's matrix only (the origin's draw has no index: unturned).
            const Float3 normal = readFloat3(primitives.data() + 3 + 24 * v + 12);
            const Float3 turned = c.weights ? referenceVector(palette.m[indexTable[v][0]], {1, 0, 0}) : Float3{1, 0, 0};
            EXPECT_EQ(turned.x, normal.x) << v;
            EXPECT_EQ(turned.y, normal.y) << v;
            EXPECT_EQ(turned.z, normal.z) << v;
        }
    }
}

TEST_F(WiiClassicDrawTest, IndexedBlendingFillsTheRingBufferTheArraysPointAt)
{
    alignas(16) static Palette palette;
    context()->setBlendingMatrices(3, palette.m);
    context()->setVertexBlendingState(true);
    context()->setLightingState(true);
    kaVertexFormat f = format(true, false, 0);
    f.setBlendWeightCount(2);
    f.setBlendIndexCount(2);
    auto array = makeArray(f, 4);
    const float weights[4][2] = {{0.5f, 0.5f}, {0.25f, 0.75f}, {1.0f, 0.0f}, {0.125f, 0.875f}};
    const unsigned char matrixIndices[4][2] = {{0, 2}, {1, 0}, {2, 1}, {1, 1}};
    for (unsigned int v = 0; v < 4; ++v) {
        for (unsigned int k = 0; k < 2; ++k) {
            array->setWeight(k, v, weights[v][k]);
            array->setBlendMatrixIndex(k, v, matrixIndices[v][k]);
        }
        array->setNormal(v, kaVec3f(0.0f, 1.0f, 0.0f));
    }
    // Each index is sent twice, for position and normal, which gives 03 03 02 02 01 01.
    auto indices = makeIndices({3, 2, 1});
    context()->setIndexArray(indices);
    context()->setVertexArray(array.getRaw());
    // Normals turn by the inverse transposes of the matrices: the identity, half the identity and the
    // rotation itself.
    context()->setInverseTransposeState(true);
    // These are indexed by each vertex's first matrix index. The inverse transpose of a
    // translation is the identity, that of a scale by 2 is a scale by 0.5, and that of the
    // rotation is the rotation itself.
    const kaMatrix44f normalMatrices[3] = {
        kaMatrix44f(), kaMatrix44f(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1), palette.m[2]};
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ("90 00 03 03 03 02 02 01 01", primitiveText());
    // The position array points at the ring buffer of this draw, the normals 12 x 4 bytes into it.
    uint32_t positionBase = 0, normalBase = 0;
    for (const Load& load : decode(split().setup)) {
        // The base word has its top bit flipped, so subtracting 0x80000000 recovers the low 32
        // bits of the address.
        if (load.kind == Load::CP && load.address == 0xA0) positionBase = load.words[0] - 0x80000000u;
        if (load.kind == Load::CP && load.address == 0xA1) normalBase = load.words[0] - 0x80000000u;
    }
    kaWiiVisualContext::VertexBlendingBuffer* record = context()->getVertexBlendingBuffer();
    ASSERT_NE(nullptr, record);
    const float* blended = static_cast<const float*>(record->getBuffer());
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(blended)), positionBase);
    // The normals follow the 4 positions of 12 bytes each, 48 bytes in, which is float 12.
    EXPECT_EQ(positionBase + 48, normalBase);
    for (unsigned int v = 0; v < 4; ++v) {
        const Float3 p = {static_cast<float>(v), v + 0.5f, -static_cast<float>(v)};
        const Float3 expected = referenceBlend(palette.m, p, weights[v], matrixIndices[v], 2);
        EXPECT_EQ(expected.x, blended[3 * v]) << v;
        EXPECT_EQ(expected.y, blended[3 * v + 1]) << v;
        EXPECT_EQ(expected.z, blended[3 * v + 2]) << v;
        const Float3 turned = referenceVector(normalMatrices[matrixIndices[v][0]], {0, 1, 0});
        EXPECT_EQ(turned.x, blended[12 + 3 * v]) << v;
        EXPECT_EQ(turned.y, blended[12 + 3 * v + 1]) << v;
        EXPECT_EQ(turned.z, blended[12 + 3 * v + 2]) << v;
    }
    context()->setIndexArray(nullptr);
}

TEST_F(WiiClassicDrawTest, FortySpritesAreFortyQuadsWithTheDefaultCorners)
{
    auto array = makeArray(format(false, false, 0), 40);
    context()->setVertexArray(array.getRaw());
    context()->setSpriteMode_WII(true);
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_SPRITE, 40, 0);
    const Bytes primitives = split().primitives;
    // Each sprite is a 4-corner strip: 3 header bytes plus 4 corners of 20 bytes, 83 bytes in all.
    ASSERT_EQ(40u * (3u + 4u * 20u), primitives.size());
    const unsigned int slot = context()->getVertexAttrIndex();
    for (unsigned int s = 0; s < 40; ++s) {
        SCOPED_TRACE(s);
        const uint8_t* quad = primitives.data() + s * 83u;
        EXPECT_EQ(0x98u | slot, quad[0]);
        EXPECT_EQ(0u, quad[1]);
        EXPECT_EQ(4u, quad[2]);
        const float f = static_cast<float>(s);
        // The sprite size (1.0 by default) around the point; corners (0, 0), (0, 1), (1, 0), (1, 1).
        // In eye space (the identity model-view matrix): z is -f + 0.
        const float z = -f + 0.0f;
        // With size 1 around the point (f, f + 0.5, -f), the corners lie at x ± 1 and y ± 1.
        const float corners[4][5] = {{f - 1, f + 1.5f, z, 0, 0},
                                     {f - 1, f - 0.5f, z, 0, 1},
                                     {f + 1, f + 1.5f, z, 1, 0},
                                     {f + 1, f - 0.5f, z, 1, 1}};
        std::string expected = u8(0x98 | slot) + "00 04 ";
        for (const auto& corner : corners)
            expected += f32(corner[0]) + f32(corner[1]) + f32(corner[2]) + f32(corner[3]) + f32(corner[4]);
        EXPECT_EQ(hexText(hexBytes(expected)), hexText(Bytes(quad, quad + 83)));
    }
    // A sprite draw outside sprite mode is reported and drawn as a strip.
    context()->setSpriteMode_WII(false);
    clearList();
    context()->draw(KA_GFX_DRAW_SPRITE, 2, 0);
    EXPECT_EQ(1, reports.countContaining("the condition '_inSpriteMode' failed"));
    // Out of sprite mode, two sprite points become a 2-vertex strip with indices 00 and 01.
    EXPECT_EQ(hexText(hexBytes(u8(0x98 | context()->getVertexAttrIndex()) + "00 02 00 01")), primitiveText());
}

TEST_F(WiiClassicDrawTest, AClassicArrayAndAStreamArrayAreNeverBoundTogether)
{
    auto array = makeArray(format(false, false, 0), 4);
    kaSmartPointer<kaVertexArray2> stream(kaVertexArray2::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__));
    // Binding a stream array unbinds the classic one, and binding a classic array unbinds the
    // stream array.
    context()->setVertexArray(array.getRaw());
    context()->setVertexArray(stream.getRaw(), 0);
    EXPECT_EQ(nullptr, context()->getVertexArray());
    context()->setVertexArray(array.getRaw());
    EXPECT_EQ(nullptr, context()->getVertexArray(0u));
    // Arrays of another back end are refused.
    kaSmartPointer<kaVertexArray> other(kaVertexArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__));
    kaReportCapture reports;
    context()->setVertexArray(other.getRaw());
    EXPECT_EQ(1, reports.countContaining("draws the classic vertex arrays of the Wii only"));
    // A refused array leaves the previous classic array bound.
    EXPECT_EQ(array.getRaw(), context()->getVertexArray());
    // The classic array is unbound at the end of the test.
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}
