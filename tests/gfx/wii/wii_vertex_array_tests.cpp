// The Wii classic vertex array: configuration, the interleaved normal records, colours, the per-vertex
// accessors and their refusals, edit windows, the validations of the flush, and the conversion to the
// saved layout and back.
#include "WiiGeometryFixture.h"

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiVertexArrayTest = WiiGeometryTest;

// Reads the three floats at a byte offset into a copy; memcpy makes no alignment demand on the raw
// record bytes. In a 36-byte record layout, vertex v's normal sits at 36 * v, its binormal 12
// bytes later and its tangent 24 bytes later.
kaVec3f vectorAt(const unsigned char* bytes, size_t offset)
{
    kaVec3f v;
    std::memcpy(&v, bytes + offset, 12);
    return v;
}

// A format with normals, binormals and tangents (and positions and one texture set).
kaVertexFormat fullNormals()
{
    kaVertexFormat f;
    f.setHasPositions(true);
    f.setHasNormals(true);
    f.setHasBinormals(true);
    f.setHasTangents(true);
    f.setTextureCoordCount(1);
    return f;
}

} // namespace

TEST_F(WiiVertexArrayTest, ConfigureAllocatesTheComponentsOnceAndStartsDirty)
{
    auto array = makeArray(format(false, true, 2), 10);
    // The table, 12 + 4 + 2 x 8 bytes a vertex.
    kaSmartPointer<kaWiiVertexArray1_1> fresh(kaWiiVertexArray1_1::instantiateRefTracked(16, "Gfx", "test"));
    // A freshly instantiated array reports DIRTY before it is configured.
    EXPECT_EQ(kaWiiVertexArray1_1::DIRTY, fresh->getWiiVertexBufferDirtyFlags());
    // The expected size is 20 pointer-sized table slots plus the per-vertex bytes. With 8-byte
    // pointers this is 160 + 10 x 32 = 480.
    EXPECT_EQ(20u * sizeof(void*) + 10u * 32u, fresh->configure(format(false, true, 2), 10, 0, nullptr));
    kaReportCapture reports;
    // A second configure returns 0, reports once and changes nothing: the count stays 10 and the
    // format still has no normals, so the first configuration wins.
    EXPECT_EQ(0u, fresh->configure(format(true, false, 0), 20, 0, nullptr));
    EXPECT_EQ(1, reports.countContaining("vertex array has already been configured."));
    EXPECT_EQ(10u, fresh->getCount());
    EXPECT_FALSE(fresh->getVertexFormat().hasNormals());
    // Point sprites get normals.
    kaVertexFormat sprites = format(false, false, 0);
    // A format with only a point-sprite coordinate set and no normals comes back from configure
    // with normals, and their storage exists.
    sprites.setPointSpriteCoordCount(1);
    kaSmartPointer<kaWiiVertexArray1_1> withSprites(kaWiiVertexArray1_1::instantiateRefTracked(16, "Gfx", "test"));
    withSprites->configure(sprites, 3, 0, nullptr);
    EXPECT_TRUE(withSprites->getVertexFormat().hasNormals());
    EXPECT_NE(nullptr, withSprites->normalData());
}

TEST_F(WiiVertexArrayTest, BinormalsAndTangentsShareThe36ByteNormalRecords)
{
    struct Case {
        const char* name;
        bool binormals, tangents;
    };
    // Binormals and tangents are each also tried alone, so the 36-byte record is expected even
    // when only one of them is present.
    const Case cases[] = {{"both", true, true}, {"binormals", true, false}, {"tangents", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = makeArray(format(true, false, 0, c.binormals, c.tangents), 4);
        ASSERT_TRUE(array->hasInterleavedNormals());
        array->setNormal(2, kaVec3f(1, 2, 3));
        if (c.binormals) array->setBinormal(2, kaVec3f(4, 5, 6));
        if (c.tangents) array->setTangent(2, kaVec3f(7, 8, 9));
        const unsigned char* records = array->normalData();
        // Vertex 2's record starts at 2 x 36 = 72. The binormal is at 72 + 12 = 84 and the tangent
        // at 72 + 24 = 96.
        EXPECT_EQ(kaVec3f(1, 2, 3), vectorAt(records, 72));
        if (c.binormals) {
            EXPECT_EQ(kaVec3f(4, 5, 6), vectorAt(records, 84));
        }
        if (c.tangents) {
            EXPECT_EQ(kaVec3f(7, 8, 9), vectorAt(records, 96));
        }
        // The neighbours stay as they were; the getters read the records.
        EXPECT_EQ(kaVec3f(0, 0, 1), vectorAt(records, 36));
        // Offsets 36 and 108 are the normals of vertices 1 and 3. They keep the (0, 0, 1) they
        // were given before the edit.
        EXPECT_EQ(kaVec3f(0, 0, 1), vectorAt(records, 108));
        kaVec3f read;
        array->getNormal(2, read);
        EXPECT_EQ(kaVec3f(1, 2, 3), read);
        if (c.tangents) {
            array->getTangent(2, read);
            EXPECT_EQ(kaVec3f(7, 8, 9), read);
        }
    }
}

TEST_F(WiiVertexArrayTest, ColoursAreKeptRedFirstAndGivenBackInTheEnginesOrder)
{
    auto array = makeArray(format(false, true, 0), 2);
    // The engine's word carries red in its low byte: 0x11 is red and 0x44 is alpha, as the float
    // read below confirms.
    array->setColor(1, 0x44332211u);
    // Stored red in the top byte: the word 0x11223344.
    unsigned int stored;
    // Vertex 1's colour starts 4 bytes in. The memcpy reads the word in native order.
    std::memcpy(&stored, array->colorData() + 4, 4);
    EXPECT_EQ(0x11223344u, stored);
    EXPECT_EQ(0x44332211u, array->getColor(1));
    kaVec4f color;
    array->getColor(1, color);
    EXPECT_EQ(kaVec4f(0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f), color);
    array->setColor(0, kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    std::memcpy(&stored, array->colorData(), 4);
    // A float colour of opaque red is packed with red in the top byte and alpha in the low byte,
    // giving 0xFF0000FF.
    EXPECT_EQ(0xFF0000FFu, stored);
}

TEST_F(WiiVertexArrayTest, AccessorsRefuseWhatTheArrayDoesNotHave)
{
    // Three vertices, with normals and one texture set but no binormals, tangents or colours, so
    // every case below asks for something the array lacks.
    auto array = makeArray(format(true, false, 1), 3);
    struct Case {
        const char* name;
        std::function<bool()> access; // true when something was handed out
        const char* report;
    };
    kaWiiVertexArray1_1* a = array.getRaw();
    const Case cases[] = {
        {"position past the end", [a] { return a->getPosition(3) != nullptr; },
         "Given parameter index (3) must be less than the number of vertexes configured (3)"},
        {"binormal of a format without", [a] { return a->getBinormal(0) != nullptr; },
         "It is illegal to call getBinormal on vertex arrays that are not configured with binormals"},
        {"tangent set",
         [a] {
             // setTangent returns nothing, so this case can only be judged by its report. The
             // lambda returns false to pass the first check.
             a->setTangent(0, kaVec3f(1, 1, 1));
             return false;
         },
         "It is illegal to call setTangent on vertex arrays that are not configured with tangents"},
        {"second texture set", [a] { return a->getTextureCoord(1, 0) != nullptr; },
         "Texture coordinate set 1 is not configured"},
        {"colour of a format without", [a] { return a->getColor(0) != 0; }, "was not configured with colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaReportCapture reports;
        // Every refused access hands out null or 0 and produces exactly one matching report.
        EXPECT_FALSE(c.access());
        EXPECT_EQ(1, reports.countContaining(c.report));
    }
    // Write-only arrays report a read twice and read all the same.
    auto writeOnly = makeArray(format(false, false, 0), 2, KA_GFX_USAGE_WRITE_ONLY);
    kaReportCapture reports;
    kaVec3f position;
    writeOnly->getPosition(1, position);
    // A single read of a write-only array produces two reports: the usage message and the failed
    // assertion text.
    EXPECT_EQ(2, reports.count());
    EXPECT_EQ(1,
              reports.countContaining("It is illegal to call getPosition on vertex arrays configured with "
                                      "KA_GFX_USAGE_WRITE_ONLY."));
    EXPECT_EQ(1, reports.countContaining("!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY)"));
    EXPECT_EQ(kaVec3f(1.0f, 1.5f, -1.0f), position);
}

TEST_F(WiiVertexArrayTest, EditWindowsPointIntoTheComponentArrays)
{
    // The full set of normals plus three blend weights and two blend indices, over 100 vertices.
    // The strides below follow from these counts.
    kaVertexFormat f = fullNormals();
    f.setBlendWeightCount(3);
    f.setBlendIndexCount(2);
    auto array = makeArray(f, 100);
    struct Case {
        const char* name;
        KA_GFX_VERTEX_COMPONENT type;
        unsigned int index, start, count;
        const unsigned char* base;
        size_t offset;
        unsigned int stride;
        unsigned int covered;
    };
    const unsigned char* weights = reinterpret_cast<const unsigned char*>(array->getBlendWeights());
    // A count of 0 means up to the end. Positions from vertex 10 cover 100 - 10 = 90 and start 10
    // x 12 = 120 bytes in. Record windows use stride 36 at 5 x 36 = 180, plus 12 or 24. Weight 1
    // of vertex 2 is float 2 x 3 + 1. Blend index 1 of vertex 4 is byte 4 x 2 + 1. A texture
    // window from the last vertex, 99, covers 1.
    const Case cases[] = {
        {"positions from 10 to the end", KA_GFX_POSITION, 0, 10, 0, array->positionData(), 120, 12, 90},
        {"normals", KA_GFX_NORMAL, 0, 5, 1, array->normalData(), 180, 36, 1},
        {"binormals of vertex 5", KA_GFX_BINORMAL, 0, 5, 1, array->normalData(), 192, 36, 1},
        {"tangents of vertex 5", KA_GFX_TANGENT, 0, 5, 1, array->normalData(), 204, 36, 1},
        {"second weight from vertex 2", KA_GFX_BLEND_WEIGHT, 1, 2, 3, weights, 4 * (2 * 3 + 1), 12, 3},
        {"second index", KA_GFX_BLEND_INDEX, 1, 4, 1, array->getBlendIndices(), 4 * 2 + 1, 2, 1},
        {"texture set 0", KA_GFX_TEXTURE_COORD, 0, 99, 0, array->textureCoordData(0), 99 * 8, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaComponentEditInfo edit;
        edit._componentType.setType(c.type, c.index);
        edit._startIndex = c.start;
        edit._numComponents = c.count;
        kaReportCapture reports;
        array->getEditableComponent(&edit, 0);
        EXPECT_EQ(c.base + c.offset, edit._componentData);
        EXPECT_EQ(c.stride, edit._stride);
        EXPECT_EQ(c.covered, edit._numComponents);
        EXPECT_EQ(0, reports.count());
        // Committing any window leaves the array DIRTY, so its hardware data is rebuilt at the
        // next flush.
        array->commitComponentEdits(edit, 0);
        EXPECT_EQ(kaWiiVertexArray1_1::DIRTY, array->getWiiVertexBufferDirtyFlags());
    }
    // Windows past the end, or of a weight past the weights, give no access.
    struct Refused {
        KA_GFX_VERTEX_COMPONENT type;
        unsigned int index, start, count;
        const char* report;
    };
    // 90 + 20 exceeds 100. A start of 100 is refused even with count 0 ("to the end"). Weight
    // index 3 and blend index 2 are each one past their per-vertex counts of 3 and 2.
    const Refused refused[] = {{KA_GFX_POSITION, 0, 90, 20, "_startIndex + componentInfo->_numComponents <= _numVerts"},
                               {KA_GFX_POSITION, 0, 100, 0, "_startIndex + componentInfo->_numComponents <= _numVerts"},
                               {KA_GFX_BLEND_WEIGHT, 3, 0, 1, "Weight index bigger than weight count per vertex"},
                               {KA_GFX_BLEND_INDEX, 2, 0, 1, "index bigger than blend index count per vertex"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.report);
        kaComponentEditInfo edit;
        edit._componentType.setType(r.type, r.index);
        edit._startIndex = r.start;
        edit._numComponents = r.count;
        kaReportCapture reports;
        array->getEditableComponent(&edit, 0);
        // A refused window comes back with null data and stride 0. At least one report names the
        // failed check.
        EXPECT_EQ(nullptr, edit._componentData);
        EXPECT_EQ(0u, edit._stride);
        EXPECT_LE(1, reports.countContaining(r.report));
    }
}

TEST_F(WiiVertexArrayTest, TheFlushValidatesNormalsAndWeightsWhenTheSettingsAskForIt)
{
    kaVertexFormat f = format(true, false, 0);
    f.setBlendWeightCount(2);
    f.setBlendIndexCount(2);
    struct Case {
        const char* name;
        kaVec3f normal;
        float w0, w1;
        const char* detail; // null: the vertex passes
        const char* warning;
    };
    // The tolerances, as set by these cases: a normal of length 0.975 passes and 0.97 fails.
    // Weights summing to 0.99 pass and 0.9 fail. The 0.5/0.52 pair, summing to 1.02, draws the
    // warning with no detail report. A negative weight draws both.
    const Case cases[] = {
        {"short normal within the tolerance", kaVec3f(0, 0, 0.975f), 0.5f, 0.5f, nullptr, nullptr},
        {"short normal", kaVec3f(0, 0, 0.97f), 0.5f, 0.5f, "isn't unit length",
         "Vertex array has normals that are not unit length."},
        {"weights summing to 0.99", kaVec3f(0, 0, 1), 0.5f, 0.49f, nullptr, nullptr},
        {"weights summing to 0.9", kaVec3f(0, 0, 1), 0.6f, 0.3f, "do not sum to 1.0",
         "Vertex array has invalid blending weights."},
        {"rising weights within the tolerance", kaVec3f(0, 0, 1), 0.5f, 0.52f, nullptr,
         "Vertex array has invalid blending weights."},
        {"a negative weight", kaVec3f(0, 0, 1), 1.1f, -0.1f, "is negative",
         "Vertex array has invalid blending weights."},
    };
    _settings.set("validateNormals", 1);
    _settings.set("validateBlendWeights", 1);
    // The class settings are reset after the fixture's values change and before any array is made,
    // so the flushes below run with validation on.
    kaWiiVertexArray1_1::resetSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto array = makeArray(f, 1);
        array->setNormal(0, c.normal);
        array->setWeight(0, 0, c.w0);
        array->setWeight(1, 0, c.w1);
        kaReportCapture reports;
        array->flushCaches();
        // The flush cleans the array whether or not its data passed validation.
        EXPECT_EQ(kaWiiVertexArray1_1::CLEAN, array->getWiiVertexBufferDirtyFlags());
        // When a detail is expected, exactly one report must contain it. Otherwise no detail-level
        // report may appear at all.
        EXPECT_EQ(c.detail ? 1 : 0,
                  c.detail ? reports.countContaining(c.detail) : reports.count(KA_REPORT_LEVEL_DETAIL));
        EXPECT_EQ(c.warning ? 1 : 0, reports.count(KA_REPORT_LEVEL_WARNING));
        if (c.warning) {
            EXPECT_EQ(1, reports.countContaining(c.warning));
        }
        // A clean array is not checked again.
        reports.clear();
        // A second flush of a clean array does no validation and reports nothing.
        array->flushCaches();
        EXPECT_EQ(0, reports.count());
    }
    // Without the settings nothing is checked.
    _settings.set("validateNormals", 0);
    _settings.set("validateBlendWeights", 0);
    kaWiiVertexArray1_1::resetSettings();
    auto array = makeArray(f, 1);
    // A normal of length 2, far outside the tolerance, passes silently once both settings are 0.
    array->setNormal(0, kaVec3f(0, 0, 2));
    kaReportCapture reports;
    array->flushCaches();
    EXPECT_EQ(0, reports.count());
}

TEST_F(WiiVertexArrayTest, TheSavedLayoutSeparatesTheRecordsAndSwapsTheFloats)
{
    kaVertexFormat f = fullNormals();
    f.setHasVertexColors(true);
    f.setPointSpriteCoordCount(2);
    auto array = makeArray(f, 10);
    for (unsigned int v = 0; v < 10; ++v) {
        array->setBinormal(v, kaVec3f(1.0f + v, 0, 0));
        array->setTangent(v, kaVec3f(0, 2.0f + v, 0));
        array->setPointSpriteSize(v, kaVec2f(2.0f * v, 4.0f * v));
    }
    auto bytesOf = [](const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        return Bytes(p, p + size);
    };
    // The concrete bytes are copied before the conversion: 10 vertices of 12-byte positions,
    // 36-byte records, 4-byte colours, 8-byte coordinates and 8 bytes of sprite sizes.
    const Bytes positions = bytesOf(array->positionData(), 120);
    const Bytes records = bytesOf(array->normalData(), 360);
    const Bytes colors = bytesOf(array->colorData(), 40);
    const Bytes coords = bytesOf(array->textureCoordData(0), 80);
    const Bytes sizes = bytesOf(array->pointSpriteData(), 80);

    array->makeAbstract(kaVertexArray1_1::getClassMeta());
    // Saved: normals, binormals and tangents apart, every float in the opposite byte order; colours as
    // they were.
    void* const* table = array->getRawVertexData();
    // Reverses the four bytes of the float's bit pattern. For example, 1.0f, 0x3F800000, becomes
    // 0x0000803F.
    auto swapped = [](float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
    };
    // Reads the index-th 32-bit word of one table slot in native order, so the swapped
    // expectations compare directly.
    auto savedWord = [&](unsigned int slot, size_t index) {
        uint32_t word;
        std::memcpy(&word, static_cast<const uint8_t*>(table[slot]) + 4 * index, 4);
        return word;
    };
    for (unsigned int v = 0; v < 10; ++v) {
        SCOPED_TRACE(v);
        // Each saved vector takes 3 words per vertex. The binormal (1 + v, 0, 0) is checked by its
        // x word, the tangent by its y word and the default normal (0, 0, 1) by its z word.
        EXPECT_EQ(swapped(1.0f + v), savedWord(kaVertexArray1_1::SLOT_BINORMAL, 3 * v));
        EXPECT_EQ(swapped(2.0f + v), savedWord(kaVertexArray1_1::SLOT_TANGENT, 3 * v + 1));
        EXPECT_EQ(swapped(1.0f), savedWord(kaVertexArray1_1::SLOT_NORMAL, 3 * v + 2));
        // Both sizes of every sprite (kept as halves).
        EXPECT_EQ(swapped(static_cast<float>(v)), savedWord(kaVertexArray1_1::SLOT_POINT_SPRITE, 2 * v));
        EXPECT_EQ(swapped(2.0f * v), savedWord(kaVertexArray1_1::SLOT_POINT_SPRITE, 2 * v + 1));
    }
    EXPECT_EQ(colors, bytesOf(table[kaVertexArray1_1::SLOT_COLOR], 40));

    // Going concrete again restores every component byte for byte, empties the separate binormal
    // slot and leaves the array DIRTY.
    array->makeConcrete(kaVertexArray1_1::getClassMeta());
    EXPECT_EQ(positions, bytesOf(array->positionData(), 120));
    EXPECT_EQ(records, bytesOf(array->normalData(), 360));
    EXPECT_EQ(colors, bytesOf(array->colorData(), 40));
    EXPECT_EQ(coords, bytesOf(array->textureCoordData(0), 80));
    EXPECT_EQ(sizes, bytesOf(array->pointSpriteData(), 80));
    EXPECT_EQ(nullptr, array->getRawVertexData()[kaVertexArray1_1::SLOT_BINORMAL]);
    EXPECT_EQ(kaWiiVertexArray1_1::DIRTY, array->getWiiVertexBufferDirtyFlags());
}

TEST_F(WiiVertexArrayTest, AnArrayOfNoVerticesGoesToTheSavedLayoutAndBackWithItsRecords)
{
    // With and without normals beside the binormals and tangents.
    for (bool normals : {true, false}) {
        SCOPED_TRACE(normals);
        kaVertexFormat f = fullNormals();
        f.setHasNormals(normals);
        // An array of zero vertices, taken twice through the saved layout and back.
        auto array = makeArray(f, 0);
        kaReportCapture reports;
        array->makeAbstract(kaVertexArray1_1::getClassMeta());
        array->makeConcrete(kaVertexArray1_1::getClassMeta());
        array->makeAbstract(kaVertexArray1_1::getClassMeta());
        array->makeConcrete(kaVertexArray1_1::getClassMeta());
        EXPECT_EQ(0, reports.count()) << reports.getLastText();
        // After the round trips, the normal slot holds storage even when the format has no
        // normals, because the binormals and tangents keep their records there.
        EXPECT_NE(nullptr, array->getRawVertexData()[kaVertexArray1_1::SLOT_NORMAL]);
        // Releasing the array must report nothing either.
        array = nullptr;
        EXPECT_EQ(0, reports.count()) << reports.getLastText();
    }
}
