// The Direct3D classic vertex array's memory side: interleaved layout and vertex-format bits,
// per-vertex access, edit windows, and the conversions between the abstract and interleaved layouts.
#include "../common/ObjectFileEdit.h"
#include "../common/VertexArrayPeek.h"

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <corvale/kaMatrix44f.h>
#include <kaGfx/kaGfxMemory.h>

#include <kaTestMemoryCheck.h>

#include <cstring>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture for every test below; it adds nothing to GfxTest, so each test builds its own arrays
// through makeVertexArray().
class DxVertexArrayTest : public GfxTest {};

// Builds the widest format the tests use: going by the layout table below, normals, colours, two
// texture sets, two blend weights and two blend indices, plus binormals and tangents. The round
// trips and file tests use it so that every component array is present.
kaVertexFormat fullFormat()
{
    // With the argument order the layout table implies (normals, colours, texture sets, weights,
    // indices), this asks for two of each counted component.
    kaVertexFormat format = formatOf(true, true, true, 2, 2, 2);
    format.setHasBinormals(true);
    format.setHasTangents(true);
    return format;
}

// Gives every component of every vertex a value of its own.
void fill(kaDxVertexArray1_1* array)
{
    // Only components the format declares are written, so fill() works on any configured array;
    // calling it before configure() would write nothing, because the count is zero.
    const kaVertexFormat& format = array->getVertexFormat();
    for (unsigned int v = 0; v < array->getCount(); ++v) {
        // Every value below is derived from the vertex index, so a value copied to the wrong
        // vertex shows up in expectFilled().
        const float f = float(v);
        if (format.hasPositions()) array->setPosition(v, kaVec3f(f, f + 0.5f, -f));
        if (format.hasNormals()) array->setNormal(v, kaVec3f(0, 1, f));
        // For vertex 3 this gives 0x80000000 | 0x30000 | 0x2211 = 0x80032211: the high byte keeps
        // the alpha byte non-zero, the index sits in bits 16 to 23 and the low bytes are fixed, so
        // all four bytes can be told apart after a byte-order conversion.
        if (format.hasVertexColors()) array->setColor(v, 0x80000000u | (v << 16) | 0x2211u);
        for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s) {
            // The y component holds the stage number, so coordinates swapped between stages do not
            // match.
            array->setTextureCoord(s, v, kaVec2f(f * 0.25f, float(s)));
        }
        // Weights are written only for two-weight formats; 0.25 and 0.75 add up to 1, so they also
        // pass weight validation.
        if (format.getBlendWeightCount() == 2) {
            array->setWeight(0, v, 0.25f);
            array->setWeight(1, v, 0.75f);
        }
        for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i) {
            // Vertex v gets indices 4v, 4v+1, and so on, which stays below 256 for the small
            // counts used here (at most 8 vertices with up to 4 indices).
            array->setBlendMatrixIndex(i, v, static_cast<unsigned char>(v * 4 + i));
        }
        if (format.hasBinormals()) array->setBinormal(v, kaVec3f(f, 2, 0));
        if (format.hasTangents()) array->setTangent(v, kaVec3f(3, f, 0));
    }
}

// Checks back the values fill() wrote. It reads one or two components per attribute, chosen so
// that each read value depends on the vertex index or the stage, and it relies on the array
// reporting the same format it was filled with.
void expectFilled(const kaDxVertexArray1_1* array)
{
    const kaVertexFormat& format = array->getVertexFormat();
    for (unsigned int v = 0; v < array->getCount(); ++v) {
        // Tags each failure with the vertex index, because the loop runs the same expectations for
        // every vertex.
        SCOPED_TRACE(v);
        const float f = float(v);
        kaVec3f vector;
        if (format.hasPositions()) {
            // The position is copied out rather than read through a pointer, so this also works
            // while the array is in the Direct3D layout.
            array->getPosition(v, vector);
            EXPECT_EQ(f + 0.5f, vector.y);
            EXPECT_EQ(-f, vector.z);
        }
        if (format.hasNormals()) {
            EXPECT_EQ(f, array->getNormal(v)->z);
        }
        if (format.hasVertexColors()) {
            // Compares the packed value in the engine's byte order, so a colour left in Direct3D
            // order fails here.
            EXPECT_EQ(0x80000000u | (v << 16) | 0x2211u, array->getColor(v));
        }
        for (unsigned int s = 0; s < format.getTextureCoordCount(); ++s) {
            EXPECT_EQ(f * 0.25f, array->getTextureCoord(s, v)->x);
            EXPECT_EQ(float(s), array->getTextureCoord(s, v)->y);
        }
        if (format.getBlendWeightCount() == 2) {
            EXPECT_EQ(0.25f, array->getWeight(0, v));
            EXPECT_EQ(0.75f, array->getWeight(1, v));
        }
        for (unsigned int i = 0; i < format.getBlendIndexCount(); ++i) {
            EXPECT_EQ(v * 4 + i, array->getBlendMatrixIndex(i, v));
        }
        if (format.hasBinormals()) {
            EXPECT_EQ(f, array->getBinormal(v)->x);
        }
        if (format.hasTangents()) {
            EXPECT_EQ(f, array->getTangent(v)->y);
        }
    }
}

} // namespace

// Checks the interleaved layout configure() builds for several formats: stride, per-component byte
// offsets, the vertex-format bits and the marker in the reserved field that tags the Direct3D
// layout.
TEST_F(DxVertexArrayTest, InterleavedLayoutAndVertexFormatBits)
{
    // One row per format: expected stride, the offset of each component (X where the layout has
    // none) and the expected vertex-format bits.
    struct Case {
        const char* name;
        kaVertexFormat format;
        unsigned int stride;
        unsigned int position, weights, indices, normal, color, texCoord, binormal, tangent;
        unsigned int fvf;
    };
    // Offset returned for a component the layout does not contain.
    const unsigned int X = kaDxVertexArray1_1::INVALID_OFFSET;
    // Bump layout: per the table, no normals or colours, two texture sets, then binormals and
    // tangents.
    kaVertexFormat bump2 = formatOf(true, false, false, 2);
    bump2.setHasBinormals(true);
    bump2.setHasTangents(true);
    // Same bump format with seven texture sets: the table expects binormal and tangent offsets of
    // X and a stride of 68, that is 12 bytes of position plus 7 × 8 bytes of coordinates.
    kaVertexFormat bump7 = bump2;
    bump7.setTextureCoordCount(7);
    // Worked example for "plain": position 12 bytes at 0, normal 12 at 12, colour 4 at 24, two
    // 8-byte texture sets at 28, so 28 + 16 = 44. For "two weights" the weights take 16 bytes at
    // 12 (four floats, although the format asks for two), the indices 4 bytes at 28, and the
    // normal ends at 32 + 12 = 44.
    const Case cases[] = {
        {"plain", formatOf(true, true, true, 2), 44, 0, X, X, 12, 24, 28, X, X, 0x252},
        {"two weights", formatOf(true, true, false, 0, 2, 2), 44, 0, 12, 28, 32, X, X, X, X, 0x100C + 0x10},
        {"bump map", bump2, 52, 0, X, X, X, X, 12, 28, 40, 0x2 + 0x400 + 0x100000 + 0x400000},
        {"seven sets", bump7, 68, 0, X, X, X, X, 12, X, X, 0x2 + 0x700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
        // Three vertices are enough for offsets and stride; the trailing arguments are no usage
        // flags and a null last argument.
        array->configure(c.format, 3, 0, nullptr);
        EXPECT_EQ(c.stride, array->getStride_Dx());
        EXPECT_EQ(c.position, array->getPositionOffset_Dx());
        EXPECT_EQ(c.weights, array->getBlendWeightOffset_Dx());
        EXPECT_EQ(c.indices, array->getBlendIndexOffset_Dx());
        EXPECT_EQ(c.normal, array->getNormalOffset_Dx());
        EXPECT_EQ(c.color, array->getColorOffset_Dx());
        EXPECT_EQ(c.texCoord, array->getTexCoordOffset_Dx());
        EXPECT_EQ(c.binormal, array->getBinormalOffset_Dx());
        EXPECT_EQ(c.tangent, array->getTangentOffset_Dx());
        // None of the formats asks for point sizes, so this offset is X in every case.
        EXPECT_EQ(X, array->getPointSizeOffset_Dx());
        EXPECT_EQ(c.fvf, array->getFVFFlags_Dx());
        // configure() marks the array as interleaved; the conversion tests below expect 0 here in
        // the abstract layout.
        EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, array->getReserved1_Dx());
    }

    // The weights and index bytes the format does not use are zero in every vertex.
    kaSmartPointer<kaDx9VertexArray1_1> blended = makeVertexArray();
    // Two weights and two indices, which per the table above occupy four weight floats and four
    // index bytes per vertex.
    blended->configure(formatOf(true, false, false, 0, 2, 2), 4, 0, nullptr);
    // The layout reserves four weights even though the format declares two.
    EXPECT_EQ(4, blended->getInternalWeightCount_Dx());
    for (unsigned int v = 0; v < 4; ++v) {
        const unsigned char* vertex = blended->getVertexData_Dx(v);
        float w2, w3;
        // Weight slots 2 and 3 start 8 and 12 bytes after the weight block at offset 12.
        std::memcpy(&w2, vertex + 12 + 8, 4);
        std::memcpy(&w3, vertex + 12 + 12, 4);
        EXPECT_EQ(0.0f, w2);
        EXPECT_EQ(0.0f, w3);
        // The index bytes start at offset 28; bytes 2 and 3 are the ones past the format's two
        // indices.
        EXPECT_EQ(0, vertex[28 + 2]);
        EXPECT_EQ(0, vertex[28 + 3]);
    }
}

// A second configure() is refused with a report and leaves the first configuration untouched; a
// format whose blend weight and index counts differ is reported.
TEST_F(DxVertexArrayTest, ConfigureTwiceIsRefusedAndMismatchedBlendCountsReported)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    kaReportCapture reports;
    // configure() returns the bytes it allocated: 21 pointer-sized table entries plus 10 vertices
    // of 20 bytes each (12 for the position plus 8 for one texture set).
    const unsigned int bytes = array->configure(formatOf(true, false, false, 1), 10, 0, nullptr);
    EXPECT_EQ(21 * sizeof(void*) + 10 * 20, bytes);
    // The second call returns 0. The count and stride checked next still belong to the first call,
    // not to the 5-vertex format with normals.
    EXPECT_EQ(0u, array->configure(formatOf(true, true, false, 0), 5, 0, nullptr));
    EXPECT_STREQ("Attempted to call configure() twice.", reports.getLastText());
    EXPECT_EQ(10u, array->getCount());
    EXPECT_EQ(20, array->getStride_Dx());

    kaSmartPointer<kaDx9VertexArray1_1> odd = makeVertexArray();
    // Two weights but one index; only the report is checked here, and the array is still built.
    odd->configure(formatOf(true, false, false, 0, 2, 1), 2, 0, nullptr);
    EXPECT_EQ(1, reports.countContaining("The number of blend weights and blend matrix indices must be the same."));
}

// Colours come in and go out in the engine's packed order but are stored in another byte order in
// the vertex. The low byte of the engine value is x and the high byte is w.
TEST_F(DxVertexArrayTest, ColoursAreStoredInDirect3DOrder)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(formatOf(true, false, true, 0), 2, 0, nullptr);
    array->setColor(1, 0x11223344u); // bytes from bit 0 up: 0x44, 0x33, 0x22, 0x11
    // Reads the raw vertex bytes at the colour offset of vertex 1.
    const unsigned char* stored = array->getVertexData_Dx(1) + array->getColorOffset_Dx();
    // Stored bytes are 0x22, 0x33, 0x44, 0x11: the engine's bytes 0 and 2 trade places, and bytes
    // 1 and 3 stay where they are.
    EXPECT_EQ(0x22, stored[0]);
    EXPECT_EQ(0x33, stored[1]);
    EXPECT_EQ(0x44, stored[2]);
    EXPECT_EQ(0x11, stored[3]);
    EXPECT_EQ(0x11223344u, array->getColor(1));
    kaVec4f color;
    array->getColor(1, color);
    // The float getter maps each byte to 0..1 in the engine's order: x comes from the low byte
    // 0x44 and w from the high byte 0x11.
    EXPECT_FLOAT_EQ(0x44 / 255.0f, color.x);
    EXPECT_FLOAT_EQ(0x11 / 255.0f, color.w);
    array->setColor(0, kaVec4f(1, 0, 0, 1));
    // The float setter packs x = 1 into the low byte and w = 1 into the high byte, giving
    // 0xFF0000FF.
    EXPECT_EQ(0xFF0000FFu, array->getColor(0));
    // Writing colours marks the vertex buffer as dirty with no other dirty bits set.
    EXPECT_EQ(unsigned(kaDxVertexArray1_1::DIRTY), array->getVertexBufferDirtyFlags_Dx());
}

// Each bad access is reported and the call returns without writing. The format has one texture set
// and two weights and indices, and only two vertices, so index 2 and stage 1 are both out of
// range.
TEST_F(DxVertexArrayTest, AccessChecksEndTheCallWithoutTouchingMemory)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(formatOf(true, false, false, 1, 2, 2), 2, KA_GFX_USAGE_WRITE_ONLY, nullptr);
    kaReportCapture reports;
    // Vertex index 2 equals the count of 2, so the call is refused.
    array->setPosition(2, kaVec3f(1, 1, 1));
    EXPECT_STREQ("Vertex index greater than total vertex count", reports.getLastText());
    array->setNormal(0, kaVec3f(1, 1, 1));
    EXPECT_STREQ("setting normal on a vertex array containing no normals !", reports.getLastText());
    array->setTextureCoord(1, 0, kaVec2f(1, 1));
    EXPECT_STREQ("setting texture coords on a vertex array without texture coords for stage!", reports.getLastText());
    // The weight getter returns 0 for a refused weight index.
    EXPECT_EQ(0.0f, array->getWeight(2, 0));
    EXPECT_STREQ("weight index out of range", reports.getLastText());
    // A weight above 1 is reported; whether the value is still stored is not checked here.
    array->setWeight(1, 0, 2.0f);
    EXPECT_EQ(1, reports.countContaining("Blend weight must be between 0 and 1.0f"));

    // A write-only array is still read, after the notice.
    reports.clear();
    // The write-only flag from configure() is still set, so the read that follows produces a
    // notice.
    array->setPosition(1, kaVec3f(7, 8, 9));
    EXPECT_EQ(8.0f, array->getPosition(1)->y);
    // Exactly one notice, and it is the only report at notice level.
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_NOTICE));
    EXPECT_EQ(1,
              reports.countContaining("It is illegal to call getPosition on vertex arrays configured with "
                                      "KA_GFX_USAGE_WRITE_ONLY."));
    // The assertion text is reported as well, so the notice and this report come from the same
    // check.
    EXPECT_EQ(1, reports.countContaining("!(_usageFlags & KA_GFX_USAGE_WRITE_ONLY)"));
}

// With three weights, validateBlendWeights() sets the last weight of each vertex from the other
// two, and reports vertices whose weights add up to more than 1.
TEST_F(DxVertexArrayTest, ValidateBlendWeightsUnderVertexShaderBlending)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(formatOf(true, false, false, 0, 3, 3), 2, 0, nullptr);
    // Vertex-shader blending is on by default after configure(), as other tests also rely on.
    ASSERT_TRUE(array->getVertexShaderBlendingState_Dx());
    array->setWeight(0, 0, 0.5f);
    array->setWeight(1, 0, 0.25f);
    array->setWeight(0, 1, 0.75f);
    array->setWeight(1, 1, 0.5f);
    kaReportCapture reports;
    array->validateBlendWeights();
    // Vertex 0 adds up 0.5 + 0.25 = 0.75, so its third weight is 1 − 0.75 = 0.25.
    EXPECT_EQ(0.25f, array->getWeight(2, 0));
    // Vertex 1 adds up 0.75 + 0.5 = 1.25, which is out of range: it is reported with that sum, and
    // its third weight is expected to be 0.
    EXPECT_EQ(0.0f, array->getWeight(2, 1));
    EXPECT_STREQ("The sum of the blend weights for vertex #1 is 1.250000, which is not between 0.0f and 1.0f.\n",
                 reports.getLastText());

    kaSmartPointer<kaDx9VertexArray1_1> single = makeVertexArray();
    single->configure(formatOf(true, false, false, 0, 1, 1), 2, 0, nullptr);
    // With one weight per vertex and nothing set, validation gives each vertex a weight of 1.
    single->validateBlendWeights();
    EXPECT_EQ(1.0f, single->getWeight(0, 0));
    EXPECT_EQ(1.0f, single->getWeight(0, 1));
}

// Edit windows: getEditableComponent() opens a strided view over one component,
// commitComponentEdits() closes it, and any other get or set call in between is reported.
TEST_F(DxVertexArrayTest, EditWindows)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    // Six vertices with colours and one texture set, so colour edits and texture-coordinate edits
    // can be checked on the same array.
    array->configure(formatOf(true, false, true, 1), 6, 0, nullptr);
    fill(array.getRaw());
    // The argument passed to setBlendSequence() is not checked by any expectation in this test.
    array->setBlendSequence(0);
    kaReportCapture reports;

    // Count 0 covers the vertices from the start on; the colours are in the engine's order meanwhile.
    kaComponentEditInfo colors;
    colors._componentType.setType(KA_GFX_COLOR, 0);
    colors._startIndex = 2;
    const unsigned char dirtyBefore = array->getVertexBufferDirtyFlags_Dx();
    array->getEditableComponent(&colors, 0);
    // Start index 2 with a count of 0 covers the rest of the array: 6 − 2 = 4 colours.
    EXPECT_EQ(4u, colors._numComponents);
    EXPECT_EQ(array->getStride_Dx(), colors._stride);
    // Window entry 1 is vertex 3, and it reads back in the engine's order while the window is
    // open.
    EXPECT_EQ(0x80000000u | (3u << 16) | 0x2211u, kaGetColor(colors, 1));
    // The open window is counted until it is committed.
    EXPECT_EQ(1, array->getEditCount_Dx());
    // Any access meanwhile is reported (and still done).
    EXPECT_EQ(0.0f, array->getPosition(0)->x);
    EXPECT_EQ(1,
              reports.countContaining("commitComponentEdits() must be called before calling any other get/set "
                                      "functions."));
    // Committing as unchanged closes the window without marking the buffer dirty, and the colours
    // are back in Direct3D order, which the expectFilled() call below checks.
    array->commitComponentEdits(colors, KA_GFX_COMMIT_UNCHANGED);
    EXPECT_EQ(0, array->getEditCount_Dx());
    EXPECT_EQ(dirtyBefore, array->getVertexBufferDirtyFlags_Dx());
    expectFilled(array.getRaw());

    // A discard edit of texture coordinates, committed without overwrite.
    kaComponentEditInfo coords;
    coords._componentType.setType(KA_GFX_TEXTURE_COORD, 0);
    // Two coordinates starting at vertex 0, so window entry 1 is vertex 1.
    coords._numComponents = 2;
    array->getEditableComponent(&coords, KA_GFX_EDIT_DISCARD_CONTENTS);
    kaGetTextureCoord2D(coords, 1) = kaVec2f(9, 9);
    // A no-overwrite commit keeps the change and sets the no-overwrite dirty bit.
    array->commitComponentEdits(coords, KA_GFX_COMMIT_NO_OVERWRITE);
    EXPECT_EQ(9.0f, array->getTextureCoord(0, 1)->y);
    EXPECT_NE(0, array->getVertexBufferDirtyFlags_Dx() & kaDxVertexArray1_1::DIRTY_NO_OVERWRITE);

    // Refused windows: a component the array lacks, a start past the end (also with count 0),
    // and a commit without a window.
    reports.clear();
    kaComponentEditInfo normals;
    normals._componentType.setType(KA_GFX_NORMAL, 0);
    array->getEditableComponent(&normals, 0);
    EXPECT_STREQ("The vertex array does not contain the requested component.", reports.getLastText());
    kaComponentEditInfo past;
    past._componentType.setType(KA_GFX_POSITION, 0);
    past._startIndex = 8;
    array->getEditableComponent(&past, 0);
    // Start 8 is past the 6 vertices: no data is handed out.
    EXPECT_EQ(nullptr, past._componentData);
    past._startIndex = 4;
    // Start 4 plus this count is 2 in 32-bit arithmetic, which is within the 6 vertices, so the
    // bound check has to be made in a way that does not wrap.
    past._numComponents = 0xFFFFFFFEu; // wraps to 2 when added in 32 bits
    array->getEditableComponent(&past, 0);
    EXPECT_EQ(nullptr, past._componentData);
    // Both refusals above fail the same bound check, which gives one report each.
    EXPECT_EQ(2, reports.countContaining("componentInfo->_startIndex + componentInfo->_numComponents <= _numVerts"));
    // None of the refused requests leaves a window open.
    EXPECT_EQ(0, array->getEditCount_Dx());
    kaComponentEditInfo stray;
    stray._componentType.setType(KA_GFX_POSITION, 0);
    array->commitComponentEdits(stray, 0);
    EXPECT_STREQ("commitComponentEdits() called without a corresponding call to getEditableComponent().",
                 reports.getLastText());
    // A null request is refused with a report.
    array->getEditableComponent(nullptr, 0);
    EXPECT_STREQ("componentInfo can not be NULL.", reports.getLastText());
}

// makeAbstract() moves the interleaved vertices into one array per component, and makeConcrete()
// moves them back. This is tried for each combination of vertex-shader blending and bump mapping,
// set before configure().
TEST_F(DxVertexArrayTest, AbstractAndConcreteAgainHoldTheSameVertices)
{
    struct Case {
        const char* name;
        bool vertexShaderBlending;
        bool bumpMap;
    };
    const Case cases[] = {
        {"vertex-shader blending, bump map", true, true},
        {"software blending, bump map", false, true},
        {"vertex-shader blending, no bump map", true, false},
        {"software blending, no bump map", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
        array->setVertexShaderBlendingState_Dx(c.vertexShaderBlending);
        array->setVertexShaderBumpmapState_Dx(c.bumpMap);
        // The write-only flag here is cleared before the reads below, so none of those reads adds
        // a notice.
        array->configure(fullFormat(), 5, KA_GFX_USAGE_WRITE_ONLY, nullptr);
        EXPECT_EQ(c.vertexShaderBlending, array->getVertexShaderBlendingState_Dx());
        EXPECT_EQ(c.bumpMap, array->getVertexShaderBumpmapState_Dx());
        fill(array.getRaw());
        // Clearing the flags stops the reads below from producing notices, which would break the
        // zero-report check.
        array->setUsageFlags(0);
        kaReportCapture reports;
        array->makeAbstract(kaVertexArray1_1::getClassMeta());
        // The abstract layout has 0 in the field that held the interleaved marker.
        EXPECT_EQ(0, array->getReserved1_Dx());
        // The abstract table has 20 pointer-sized entries, one fewer than the Direct3D table that
        // configure() allocated.
        EXPECT_EQ(20 * sizeof(void*), kaMemory::getBlockSize(array->getRawVertexData()));
        const kaVec3f* positions =
            static_cast<const kaVec3f*>(array->getRawVertexData()[kaVertexArray1_1::SLOT_POSITION]);
        ASSERT_NE(nullptr, positions);
        // Vertex 4 was filled at y = 4 + 0.5.
        EXPECT_EQ(4.5f, positions[4].y);
        const unsigned int* colors =
            static_cast<const unsigned int*>(array->getRawVertexData()[kaVertexArray1_1::SLOT_COLOR]);
        EXPECT_EQ(0x80000000u | (4u << 16) | 0x2211u, colors[4]); // the engine's order
        ASSERT_NE(nullptr, array->getBlendWeights());
        // The abstract blend arrays hold two entries per vertex: entry 3×2+1 is vertex 3's second
        // weight (0.75) and second index (3×4+1 = 13).
        EXPECT_EQ(0.75f, array->getBlendWeights()[3 * 2 + 1]);
        EXPECT_EQ(3 * 4 + 1, array->getBlendIndices()[3 * 2 + 1]);

        array->makeConcrete(kaVertexArray1_1::getClassMeta());
        // Neither conversion produces a report.
        EXPECT_EQ(0, reports.count());
        // The blending state chosen before configure() survives the round trip.
        EXPECT_EQ(c.vertexShaderBlending, array->getVertexShaderBlendingState_Dx());
        EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, array->getReserved1_Dx());
        expectFilled(array.getRaw());

        // The wrong layout for each conversion is refused.
        array->makeConcrete(kaVertexArray1_1::getClassMeta());
        EXPECT_EQ(1, reports.countContaining("The vertex should not already be in DirectX format."));
    }
}

// Turning vertex-shader blending off after configure() rebuilds the interleaved layout for
// software blending, and cache() turns it on again and rebuilds the original layout.
TEST_F(DxVertexArrayTest, SwitchingToSoftwareBlendingRebuildsTheLayout)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    // Normals, one texture set, two weights and two indices over four vertices.
    array->configure(formatOf(true, true, false, 1, 2, 2), 4, 0, nullptr);
    fill(array.getRaw());
    const unsigned int stride = array->getStride_Dx();
    array->setVertexShaderBlendingState_Dx(false);
    // The stride shrinks by 20 bytes, the size of the four weight floats and four index bytes the
    // vertex-shader layout gives a blended vertex.
    EXPECT_EQ(stride - 20, array->getStride_Dx());
    EXPECT_EQ(2, array->getInternalWeightCount_Dx());
    ASSERT_NE(nullptr, array->getInitialPositions());
    // The kept initial positions have w = 1.
    EXPECT_EQ(1.0f, array->getInitialPositions()[3].w);
    // The kept initial normals match fill()'s normal of (0, 1, 3) for vertex 3.
    EXPECT_EQ(3.0f, array->getInitialNormals()[3].z);
    expectFilled(array.getRaw());
    // cache() turns vertex-shader blending on again.
    array->cache();
    EXPECT_TRUE(array->getVertexShaderBlendingState_Dx());
    EXPECT_EQ(stride, array->getStride_Dx());
    expectFilled(array.getRaw());
}

// Writing an array to an object file converts it to the abstract layout for the write and then
// back. Reading the file gives an interleaved copy with the same class, count, usage, format and
// vertices.
TEST_F(DxVertexArrayTest, ObjectFileRoundTrip)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(fullFormat(), 4, KA_GFX_USAGE_EDIT_ONCE, nullptr);
    fill(array.getRaw());
    kaObjectFileWriter writer;
    kaObject* root = array.getRaw();
    // Writes the array as the only root object.
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    // Writing passes through the abstract layout and back.
    EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, array->getReserved1_Dx());
    expectFilled(array.getRaw());

    kaObject* read = nullptr;
    // Reads exactly one object back from the written buffer.
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    kaSmartPointer<kaDx9VertexArray1_1> copy(kaDx9VertexArray1_1::dynamicCast(read));
    // The smart pointer now holds the array, so the reference returned by readBuffer is dropped.
    read->release();
    ASSERT_NE(nullptr, copy.getRaw());
    EXPECT_EQ(kaDx9VertexArray1_1::getClassMeta(), copy->getMeta());
    EXPECT_EQ(4u, copy->getCount());
    EXPECT_EQ(unsigned(KA_GFX_USAGE_EDIT_ONCE), copy->getUsageFlags());
    EXPECT_EQ(fullFormat(), copy->getVertexFormat());
    EXPECT_EQ(kaDxVertexArray1_1::INTERLEAVED_MARKER, copy->getReserved1_Dx());
    expectFilled(copy.getRaw());
}

// An array read from a file must hold the vertices it counts in every component array of its format,
// and a file cannot give it the Direct3D layout: either is refused, before a vertex is copied (a count
// raised to two billion with arrays of four took the reader into a loop over them all).
TEST_F(DxVertexArrayTest, ObjectFilesWhoseArraysDoNotHoldTheirVerticesAreRefused)
{
    // The source array for every damaged file below: the full format with four vertices.
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(fullFormat(), 4, 0, nullptr);
    fill(array.getRaw());
    // Three texture sets where the file holds arrays for two.
    kaVertexFormat threeSets = fullFormat();
    threeSets.setTextureCoordCount(3);
    // A point-sprite set for which the file holds no array.
    kaVertexFormat sprites = fullFormat();
    sprites.setPointSpriteCoordCount(1);
    const char* const short_ = "a vertex array whose component arrays do not hold its vertices";
    const struct {
        const char* field;
        Fuzz::Bytes payload;
        const char* reason;
    } cases[] = {
        {"_numVerts", Fuzz::intPayload(5), short_},
        {"_numVerts", Fuzz::intPayload(0x7fffffff), short_},
        {"_vertexFormat", Fuzz::intPayload(static_cast<int>(threeSets.getFlags())), short_},
        {"_vertexFormat", Fuzz::intPayload(static_cast<int>(sprites.getFlags())), short_},
        {"_vertexFormat", Fuzz::intPayload(0), short_},
        {"_blendWeights", Fuzz::nullBlockPayload(), short_},
        {"_reserved1", Fuzz::Bytes{static_cast<unsigned char>(kaDxVertexArray1_1::INTERLEAVED_MARKER)},
         "a vertex array read in the Direct3D layout"},
    };
    // Each case damages one field of a fresh file model and expects the read to fail with the
    // given reason.
    for (const auto& c : cases) {
        Fuzz::ObjectFileModel model = recordsOf({array.getRaw()});
        setField(model, "kaVertexArray1_1", c.field, c.payload);
        kaReportCapture reports;
        kaSmartPointer<kaObject> root;
        // With the tracked block count unchanged, a refused read leaves nothing allocated.
        const long blocks = kaTestLiveTrackedBlocks();
        EXPECT_EQ(-1, readRecords(model, root)) << c.field;
        EXPECT_EQ(1, reports.countContaining(c.reason)) << c.field;
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << c.field;
    }

    // The first-generation form: the format comes from the vertex type, the arrays are checked against it.
    kaSmartPointer<kaDx9VertexArray1_1> plain = makeVertexArray();
    plain->configure(formatOf(true, true, true, 2), 3, 0, nullptr);
    fill(plain.getRaw());
    Fuzz::ObjectFileModel old = recordsOf({plain.getRaw()});
    // Renames the record to the first-generation class so that the reader takes the format from
    // _vtype.
    old.objects[0].className = old.text("kaVertexArray");
    // This vertex type is expected to give the same format as the written array: normals, colours
    // and two texture sets.
    setField(old, "kaVertexArray", "_vtype", Fuzz::intPayload(0x1 | 0x4 | 0x10 | 0x30000));
    kaSmartPointer<kaObject> root;
    ASSERT_EQ(1, readRecords(old, root));
    kaDx9VertexArray1_1* read = kaDx9VertexArray1_1::dynamicCast(root.getRaw());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(formatOf(true, true, true, 2), read->getVertexFormat());
    expectFilled(read);
    // A vertex type with texture sets its arrays lack.
    setField(old, "kaVertexArray", "_vtype", Fuzz::intPayload(0x1 | 0x4 | 0x10 | 0x70000));
    kaReportCapture reports;
    EXPECT_EQ(-1, readRecords(old, root));
    EXPECT_EQ(1, reports.countContaining(short_));
}

// A shallow copy takes copies of the component arrays: the two arrays released one after the other free
// each their own (they freed the same table twice).
TEST_F(DxVertexArrayTest, ShallowCopiesOwnTheirComponentArrays)
{
    // createCopy(false, nullptr) makes a shallow copy; the block count is taken after fill() so
    // that only blocks the copy creates and frees count.
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(fullFormat(), 4, 0, nullptr);
    fill(array.getRaw());
    const long blocks = kaTestLiveTrackedBlocks();
    kaSmartPointer<kaObject> copy;
    copy.adopt(array->createCopy(false, nullptr));
    kaDx9VertexArray1_1* shallow = kaDx9VertexArray1_1::dynamicCast(copy.getRaw());
    ASSERT_NE(nullptr, shallow);
    // The copy has its own component table, not the original's.
    EXPECT_NE(array->getRawVertexData(), shallow->getRawVertexData());
    expectFilled(shallow);
    // Releasing the copy first must leave the original readable and must free every block the copy
    // took.
    copy = nullptr;
    expectFilled(array.getRaw());
    EXPECT_EQ(blocks, kaTestLiveTrackedBlocks());
}

// A file may give an array blocks its format has no component for (texture sets, blend weights and
// indices of another format): reconfigured and released, the array frees them too (they were left
// behind with the old component table).
TEST_F(DxVertexArrayTest, BlocksAFileGivesBeyondTheFormatAreFreed)
{
    // The file is written from the full format, but its format field is replaced by one with no
    // texture sets, weights or indices, while their blocks stay in the file.
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    array->configure(fullFormat(), 4, 0, nullptr);
    fill(array.getRaw());
    const kaVertexFormat plain = formatOf(true, true, true, 0);
    Fuzz::ObjectFileModel model = recordsOf({array.getRaw()});
    setField(model, "kaVertexArray1_1", "_vertexFormat", Fuzz::intPayload(static_cast<int>(plain.getFlags())));
    // Runs once with plain release and once with reconfigure() before release; both must return to
    // the starting block count.
    for (bool reconfigure : {false, true}) {
        const long blocks = kaTestLiveTrackedBlocks();
        {
            kaSmartPointer<kaObject> root;
            ASSERT_EQ(1, readRecords(model, root));
            kaDx9VertexArray1_1* read = kaDx9VertexArray1_1::dynamicCast(root.getRaw());
            ASSERT_NE(nullptr, read);
            EXPECT_EQ(plain, read->getVertexFormat());
            kaVec3f position;
            // Vertex 3 was filled at (3, 3.5, −3), which shows the extra blocks did not displace
            // the positions.
            read->getPosition(3, position);
            EXPECT_FLOAT_EQ(3.0f, position[0]);
            EXPECT_FLOAT_EQ(3.5f, position[1]);
            EXPECT_FLOAT_EQ(-3.0f, position[2]);
            if (reconfigure) {
                // Reconfiguring to six vertices replaces the component storage; the blocks read
                // from the file must still be freed.
                read->reconfigure(plain, 6, 0, nullptr);
                EXPECT_EQ(6u, read->getCount());
            }
        }
        EXPECT_EQ(blocks, kaTestLiveTrackedBlocks()) << reconfigure;
    }
}

// Under vertex-shader blending a vertex holds four matrix indices: a format declaring more keeps its
// indices past the fourth out of the vertex (they were written over the next fields and, from the last
// vertex, past the end of the vertex block).
TEST_F(DxVertexArrayTest, BlendIndicesBeyondTheFourAVertexHoldsStayOutOfIt)
{
    kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
    // One weight and eight indices over two vertices, under vertex-shader blending.
    array->configure(formatOf(true, false, false, 0, 1, 8), 2, 0, nullptr);
    ASSERT_TRUE(array->getVertexShaderBlendingState_Dx());
    // The position of vertex 1 must survive the index writes made to vertex 0 and vertex 1.
    array->setPosition(1, kaVec3f(1.0f, 2.0f, 3.0f));
    kaReportCapture reports;
    for (unsigned int i = 0; i < 8; ++i) {
        // Indices 4 to 7 are refused for both vertices, which makes eight reports at least.
        array->setBlendMatrixIndex(i, 0, 0xAB);
        array->setBlendMatrixIndex(i, 1, 0xCD);
    }
    EXPECT_EQ(0xAB, array->getBlendMatrixIndex(3, 0));
    EXPECT_EQ(0xCD, array->getBlendMatrixIndex(3, 1));
    // An index past the fourth reads as 0.
    EXPECT_EQ(0, array->getBlendMatrixIndex(5, 1));
    const kaVec3f* position = array->getPosition(1);
    EXPECT_EQ(1.0f, position->x);
    EXPECT_EQ(2.0f, position->y);
    EXPECT_EQ(3.0f, position->z);
    EXPECT_GE(reports.countContaining("invalid index for the matrix index"), 8);

    kaComponentEditInfo edit;
    // An edit window on blend index 6 is refused like the accessors are.
    edit._componentType.setType(KA_GFX_BLEND_INDEX, 6);
    edit._startIndex = 0;
    edit._numComponents = 2;
    array->getEditableComponent(&edit, 0);
    EXPECT_EQ(nullptr, edit._componentData);
    EXPECT_EQ(1, reports.countContaining("Index greater than total blend indices count per vertex"));
}

// An array takes a larger component table for the Direct3D layout while the file is read: should a later
// object refuse the file, the table and the vertex block in it go too (the moved table was left behind).
TEST_F(DxVertexArrayTest, ARefusalAfterTheLayoutWasBuiltFreesTheArraysTable)
{
    // The first array has the full format and reads cleanly; the second is damaged so that the
    // read fails after the first has been built.
    kaSmartPointer<kaDx9VertexArray1_1> first = makeVertexArray();
    first->configure(fullFormat(), 4, 0, nullptr);
    fill(first.getRaw());
    kaSmartPointer<kaDx9VertexArray1_1> second = makeVertexArray();
    second->configure(formatOf(true, true, true, 2), 3, 0, nullptr);
    fill(second.getRaw());
    Fuzz::ObjectFileModel model = recordsOf({first.getRaw(), second.getRaw()});
    // The second array counts more vertices than its arrays hold: it refuses the file once the first
    // has built its layout.
    const uint32_t count = model.text("_numVerts");
    ASSERT_EQ(2u, model.objects.size());
    bool damaged = false;
    for (Fuzz::FileField& field : model.objects[1].fields) {
        if (field.name != count) continue;
        // Nine vertices counted where three are held.
        field.payload = Fuzz::intPayload(9);
        damaged = true;
    }
    ASSERT_TRUE(damaged);
    const long blocks = kaTestLiveTrackedBlocks();
    kaReportCapture reports;
    kaSmartPointer<kaObject> root;
    EXPECT_EQ(-1, readRecords(model, root));
    EXPECT_EQ(1, reports.countContaining("a vertex array whose component arrays do not hold its vertices"));
    // The first array's table and vertex block are freed along with everything else.
    EXPECT_EQ(blocks, kaTestLiveTrackedBlocks());
}

// Software blending keeps the matrix indices beside the vertices, a row per vertex: the accessors and
// edit windows step by the format's index count, the blend by its weight count. When the two counts
// differ (a format the configuration reports as wrong) the rows must still lie inside the index block:
// more indices than weights were written past it, and more weights than indices read past it.
TEST_F(DxVertexArrayTest, SoftwareBlendingKeepsEveryIndexRowInsideItsBlock)
{
    kaMatrix44f matrices[2];
    matrices[0].makeIdentity();
    matrices[1].makeIdentity();
    // Row 3 column 0 is the translation that matrix 1 adds to x.
    matrices[1][3][0] = 10.0f; // moves x by 10
    const unsigned int n = 5;
    {
        SCOPED_TRACE("two indices, one weight");
        kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
        // Software blending is chosen before configure(), so the index block is built for this
        // format.
        array->setVertexShaderBlendingState_Dx(false);
        kaReportCapture reports;
        array->configure(formatOf(true, false, false, 0, 1, 2), n, 0, nullptr);
        ASSERT_FALSE(array->getVertexShaderBlendingState_Dx());
        // The count mismatch is reported, and configure() still goes on.
        EXPECT_EQ(1, reports.countContaining("The number of blend weights and blend matrix indices must be the same."));
        for (unsigned int v = 0; v < n; ++v) {
            array->setPosition(v, kaVec3f(float(v), 0.0f, 0.0f));
            array->setWeight(0, v, 1.0f);
            array->setBlendMatrixIndex(0, v, 1);
            array->setBlendMatrixIndex(1, v, static_cast<unsigned char>(0x40 + v));
        }
        // kaGfxBlockHolds checks that the index block has room for n rows of 2 indices.
        EXPECT_TRUE(kaGfxBlockHolds(array->getBlendIndices(), n, 2));
        for (unsigned int v = 0; v < n; ++v) {
            EXPECT_EQ(1, array->getBlendMatrixIndex(0, v)) << v;
            // Each vertex keeps its own second index, 0x40 + v, so rows do not overlap.
            EXPECT_EQ(0x40 + v, array->getBlendMatrixIndex(1, v)) << v;
        }
    }
    {
        SCOPED_TRACE("two weights, one index");
        kaSmartPointer<kaDx9VertexArray1_1> array = makeVertexArray();
        // Configured under vertex-shader blending; the index block comes from the abstract layout
        // at one index per vertex.
        array->configure(formatOf(true, false, false, 0, 2, 1), n, 0, nullptr);
        for (unsigned int v = 0; v < n; ++v) {
            array->setPosition(v, kaVec3f(float(v), 0.0f, 0.0f));
            array->setWeight(0, v, 0.5f);
            array->setWeight(1, v, 0.5f);
            array->setBlendMatrixIndex(0, v, 1);
        }
        // The abstract layout keeps one index per vertex, and software blending keeps that block.
        array->setVertexShaderBlendingState_Dx(false);
        ASSERT_FALSE(array->getVertexShaderBlendingState_Dx());
        // The block does not hold two indices per vertex, which is the number the two-weight blend
        // would step by.
        ASSERT_FALSE(kaGfxBlockHolds(array->getBlendIndices(), n, 2));
        ASSERT_NE(nullptr, array->getVertexData_Dx(0));
        const size_t bytes = static_cast<size_t>(array->getStride_Dx()) * n;
        // Snapshot of every vertex byte, taken to show that blendVertices changes nothing.
        const std::string before(reinterpret_cast<const char*>(array->getVertexData_Dx(0)), bytes);
        kaReportCapture reports;
        // Blends with the two matrices; because the counts do not match, both mismatches are
        // reported and the call does no blending.
        array->blendVertices(1, 2, matrices, nullptr, false);
        EXPECT_EQ(
            1, reports.countContaining("the number of weights and indices should be the same for vertex blending !"));
        EXPECT_EQ(1, reports.countContaining("blend matrix indices do not hold 2 per vertex"));
        // Nothing blended from indices read past the block: the vertices are as they were.
        EXPECT_EQ(before, std::string(reinterpret_cast<const char*>(array->getVertexData_Dx(0)), bytes));
    }
}
