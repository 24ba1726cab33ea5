// The second-generation vertex array: platform support table, vertex data lists, vertex counts, edit
// windows, the base configuration into a classic array and the text dump.
#include "VertexData2Support.h"

#include <kaGfx/kaVertexArray.h>

#include <basken/kaMetaObject.h>

#include <cstdio>
#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture with nothing of its own beyond GfxTest; it only groups the array tests.
class VertexArray2Test : public GfxTest {};

// The member pointer &Array2Peek::getInternalBuffer has kaVertexArray2 as its class, so it can be
// applied to any kaVertexArray2 without casting the object. Deriving is only needed to name the
// protected member.
struct Array2Peek : kaVertexArray2 {
    static kaObject* internalBuffer(kaVertexArray2* array) { return (array->*(&Array2Peek::getInternalBuffer))(); }
};

// A subclass of a math list: no platform accepts it.
class kaTestVec3fList : public kaVec3fList {
    // Registers the subclass with the meta system so it can be instantiated below. Being a class
    // distinct from kaVec3fList is what gets it refused in the support table.
    KA_DECLARE_CLASS(kaTestVec3fList, Vesk::kaVec3fList)
};
KA_GFX_REFLECT_CLASS(kaTestVec3fList, KA_CONCRETE) {}

// The order here fixes the digit order of every accepted string in the table.
const KA_GFX_PLATFORM kPlatforms[] = {KA_GFX_PLATFORM_OGL,      KA_GFX_PLATFORM_DX,   KA_GFX_PLATFORM_XBOX,
                                      KA_GFX_PLATFORM_GAMECUBE, KA_GFX_PLATFORM_PSX2, KA_GFX_PLATFORM_PSP,
                                      KA_GFX_PLATFORM_XENON,    KA_GFX_PLATFORM_PS3,  KA_GFX_PLATFORM_WII};

// The platforms (OGL DX XBOX GC PSX2 PSP XENON PS3 WII) that accept the block, as a string of 0/1.
std::string acceptedOn(const kaVertexData* block)
{
    std::string answer;
    // One character per platform, so every answer has nine characters.
    for (KA_GFX_PLATFORM platform : kPlatforms)
        answer += kaVertexArray2::isVertexDataSupported(block, platform) ? '1' : '0';
    return answer;
}

} // namespace

TEST_F(VertexArray2Test, InstantiatedArrayIsTheDirect3D9ArrayWrittenAsAPlainArray)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    ASSERT_NE(nullptr, array.getRaw());
    EXPECT_STREQ("kaDx9VertexArray2", array->getMeta()->getName());
    // The write proxy is the base meta, so the platform class writes itself out as a plain
    // kaVertexArray2.
    EXPECT_EQ(kaVertexArray2::getClassMeta(), array->getMeta()->getWriteProxy());
    ASSERT_NE(nullptr, array->getObjectList());
    EXPECT_EQ(0, array->getObjectList()->getCount());
    // There is no stream until usage flags are set.
    EXPECT_EQ(nullptr, array->getVertexStream());
}

TEST_F(VertexArray2Test, PlatformSupportTable)
{
    struct Case {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        kaSmartPointer<kaDataList> list;
        const char* accepted; // OGL DX XBOX GC PSX2 PSP XENON PS3 WII
    };
    // Read each row by position: a kaVec3fList of texture coordinates, "010000110", is accepted on
    // DX, XENON and PS3 only.
    const Case cases[] = {
        {VD::KA_VERTEX_COMPONENT_NORMAL, makeList<kaVec3fList>(1), "111111111"},
        {VD::KA_VERTEX_COMPONENT_NORMAL, makeList<kaUnsignedCharList>(3), "000111111"},
        {VD::KA_VERTEX_COMPONENT_TEXCOORD, makeList<kaVec3fList>(1), "010000110"},
        {VD::KA_VERTEX_COMPONENT_POSITION, makeList<kaVec4fList>(1), "011000000"},
        {VD::KA_VERTEX_COMPONENT_POSITION, makeList<kaShortList>(3), "000111001"},
        {VD::KA_VERTEX_COMPONENT_COLOR, makeList<kaUnsignedShortList>(1), "000101001"},
        {VD::KA_VERTEX_COMPONENT_COLOR, makeList<kaShortList>(1), "000010000"},
        {VD::KA_VERTEX_COMPONENT_BINORMAL, makeList<kaVec3fList>(1), "111100111"},
        {VD::KA_VERTEX_COMPONENT_TANGENT, makeList<kaUnsignedCharList>(3), "000000110"},
        {VD::KA_VERTEX_COMPONENT_WEIGHT, makeList<kaCharList>(1), "000111001"},
        {VD::KA_VERTEX_COMPONENT_SIZE, makeList<kaShortList>(1), "000010000"},
        {VD::KA_VERTEX_COMPONENT_CUSTOM, makeList<kaVec4fList>(1), "011000110"},
        {VD::KA_VERTEX_COMPONENT_INDEX, makeList<kaVec3ucList>(1), "111111111"},
        {VD::KA_VERTEX_COMPONENT_RADIAN, makeList<kaVec3fList>(1), "111111111"},
        {VD::KA_VERTEX_COMPONENT_STREAM_WII, makeList<kaUnsignedCharList>(1), "000000000"},
    };
    for (const Case& c : cases) {
        kaSmartPointer<kaVertexData> block = makeBlock(c.type, 0, c.list);
        // The message names the type number and list class so that a failing row can be found.
        EXPECT_EQ(c.accepted, acceptedOn(block)) << "type " << c.type << " " << c.list->getMeta()->getName();
        // DEFAULT answers as DX.
        EXPECT_EQ(kaVertexArray2::isVertexDataSupported(block, KA_GFX_PLATFORM_DX),
                  kaVertexArray2::isVertexDataSupported(block, KA_GFX_PLATFORM_DEFAULT));
    }
    // A platform outside the table accepts nothing for the platform-dependent types, while blend
    // indices and angles ignore the platform.
    EXPECT_FALSE(kaVertexArray2::isVertexDataSupported(
        makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(1)), KA_GFX_PLATFORM_MAX));
    // Index blocks answer true even for KA_GFX_PLATFORM_MAX, where a position block answers false.
    EXPECT_TRUE(kaVertexArray2::isVertexDataSupported(
        makeBlock(VD::KA_VERTEX_COMPONENT_INDEX, 0, makeList<kaVec4ucList>(1)), KA_GFX_PLATFORM_MAX));
    // Subclasses are accepted nowhere; a block without a list neither.
    kaSmartPointer<kaTestVec3fList> derived(kaTestVec3fList::instantiateRefTracked(16, "Gfx"));
    EXPECT_EQ("000000000", acceptedOn(makeBlock(VD::KA_VERTEX_COMPONENT_NORMAL, 0, derived)));
    // A block with a null list is refused on all nine platforms.
    EXPECT_EQ("000000000", acceptedOn(makeBlock(VD::KA_VERTEX_COMPONENT_NORMAL, 0, nullptr)));
}

TEST_F(VertexArray2Test, SupportTestReportsNullBlocksAndUnknownTypes)
{
    kaReportCapture reports;
    EXPECT_FALSE(kaVertexArray2::isVertexDataSupported(nullptr, KA_GFX_PLATFORM_DX));
    kaSmartPointer<kaVertexData> block =
        makeBlock(static_cast<VD::KA_VERTEX_COMPONENT_TYPE>(20), 0, makeList<kaFloatList>(1));
    // Type 20 lies outside the known component types and is reported as unsupported.
    EXPECT_FALSE(kaVertexArray2::isVertexDataSupported(block, KA_GFX_PLATFORM_DX));
    block->setComponentType(VD::KA_VERTEX_COMPONENT_NONE);
    EXPECT_FALSE(kaVertexArray2::isVertexDataSupported(block, KA_GFX_PLATFORM_DX));
    // Only two reports appear: a block of type NONE is refused without a message.
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("Invalid input parameter. Cant handle NULL object", reports.getText(0));
    EXPECT_STREQ("Unsupported vertex stream type", reports.getText(1));
}

TEST_F(VertexArray2Test, VertexDataListHoldsTheSupportedBlocksInAttachmentOrder)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaVertexData* normals = attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaVec3fList>(2));
    // Byte normals are refused on DX but accepted on XENON, so this block separates the two builds
    // below.
    attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 1, makeList<kaUnsignedCharList>(6));
    kaSmartPointer<kaGfxTestWidget> other(kaGfxTestWidget::instantiateRefTracked(16, "Gfx"));
    // A non-vertex-data object in the list is skipped by the build.
    array->getObjectList()->append(other.getRaw());
    kaVertexData* positions = attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2));

    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    list->append(normals); // emptied first
    // For DX the list gets the float normals and the positions in attachment order. The byte
    // normals and the widget are left out, and the normals appended beforehand do not survive.
    array->buildVertexDataList(list, KA_GFX_PLATFORM_DX);
    ASSERT_EQ(2, list->getCount());
    EXPECT_EQ(normals, list->get(0));
    EXPECT_EQ(positions, list->get(1));
    array->buildVertexDataList(list, KA_GFX_PLATFORM_XENON);
    // XENON also takes the byte normals, giving 3.
    EXPECT_EQ(3, list->getCount());

    kaReportCapture reports;
    // A null target list is reported, and nothing is built.
    array->buildVertexDataList(kaSmartPointer<kaVertexDataList>(), KA_GFX_PLATFORM_DX);
    EXPECT_STREQ("Invalid vertex data object list. Need to be instantiated first.", reports.getLastText());
}

TEST_F(VertexArray2Test, CountComesFromTheConcretePositionsOfThatIndex)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    EXPECT_EQ(0u, array->getCount(0));
    kaVertexData* abstract = attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(5));
    abstract->setAbstract(true);
    // An abstract positions block does not count, even with 5 elements.
    EXPECT_EQ(0u, array->getCount(0));
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec4fList>(7));
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 1, makeList<kaShortList>(9));
    // The concrete kaVec4fList at index 0 gives 7. Index 1 still reads 0 with its short list of 9.
    EXPECT_EQ(7u, array->getCount(0));
    EXPECT_EQ(0u, array->getCount(1));
}

TEST_F(VertexArray2Test, EditWindowOnAnUnconfiguredArray)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaSmartPointer<kaVec3fList> positions = makeList<kaVec3fList>(10);
    kaVertexData* block = attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    block->setDirty(false);
    // The fraction is set only to show that it is copied into the edit info.
    block->setComponentFraction(3);

    kaComponentEditInfo2 edit;
    edit._startIndex = 4;
    array->getEditableComponent(edit);
    // The stride is 12, one kaVec3f. Start 4 puts the data at byte 4 × 12 = 48, leaves 10 − 4 = 6
    // components in the window, and _elementCount reports the whole list of 10.
    EXPECT_EQ(12u, edit._stride);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(positions->getData()) + 48, edit._componentData);
    EXPECT_EQ(6u, edit._numComponents);
    EXPECT_EQ(10u, edit._elementCount);
    EXPECT_EQ(3u, edit._componentFraction);
    EXPECT_EQ(1u, edit._colorSpaceFormat);
    // Opening a window marks the block dirty, even on an unconfigured array.
    EXPECT_TRUE(block->getDirty());
    // Indices in the window are relative to the start: 4 + 5 = 9. The write lands directly in the
    // list.
    edit.getPosition(5) = kaVec3f(1, 2, 3);
    EXPECT_EQ(kaVec3f(1, 2, 3), positions->get(9));
    array->commitComponentEdits(edit);

    // A float list of three floats a vertex: the bound counts vertices, not floats.
    kaSmartPointer<kaFloatList> weights = makeList<kaFloatList>(30);
    attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, weights, 3);
    kaComponentEditInfo2 weightEdit;
    weightEdit._componentType = VD::KA_VERTEX_COMPONENT_WEIGHT;
    weightEdit._startIndex = 8;
    array->getEditableComponent(weightEdit);
    // Three floats per vertex give a stride of 3 × 4 = 12, and start 8 of 10 vertices leaves 2.
    EXPECT_EQ(12u, weightEdit._stride);
    EXPECT_EQ(2u, weightEdit._numComponents);
}

TEST_F(VertexArray2Test, EditWindowRefusals)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(10));
    // A normals block whose list is null.
    kaVertexData* empty = attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, nullptr);
    empty->setDirty(false);
    kaReportCapture reports;

    // A start at or past the end leaves the window closed.
    for (unsigned int start : {10u, 11u, 0xFFFFFFFFu}) {
        kaComponentEditInfo2 edit;
        edit._startIndex = start;
        array->getEditableComponent(edit);
        EXPECT_EQ(nullptr, edit._componentData) << start;
        EXPECT_EQ(0u, edit._numComponents) << start;
    }
    // Each of the three starts (10, 11 and 0xFFFFFFFF) adds one error.
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_ERROR));

    kaComponentEditInfo2 normals;
    normals._componentType = VD::KA_VERTEX_COMPONENT_NORMAL;
    array->getEditableComponent(normals);
    EXPECT_EQ(nullptr, normals._componentData);
    // The block is marked dirty before its null list is found and reported.
    EXPECT_TRUE(empty->getDirty());
    EXPECT_STREQ("Data list should not be NULL on vertexData object", reports.getLastText());

    kaComponentEditInfo2 missing;
    missing._componentType = VD::KA_VERTEX_COMPONENT_TANGENT;
    array->getEditableComponent(missing);
    EXPECT_EQ(nullptr, missing._componentData);
    // The total reaches 4, the three start errors plus the null-list one, so a missing tangent
    // component closes the window without a report.
    EXPECT_EQ(4, reports.count());
}

TEST_F(VertexArray2Test, BaseConfigurationBuildsAClassicArray)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaSmartPointer<kaVec3fList> positions = makeListOf<kaVec3fList>({kaVec3f(1, 2, 3), kaVec3f(4, 5, 6)});
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    attach(array, VD::KA_VERTEX_COMPONENT_COLOR, 0,
           makeListOf<kaVec4ucList>({kaVec4uc(0x11, 0x22, 0x33, 0x44), kaVec4uc(1, 2, 3, 4)}));
    attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeListOf<kaFloatList>({0.25f, 0.75f, 0.5f, 0.5f}), 2);
    attach(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, makeListOf<kaUnsignedCharList>({1, 2, 3, 4}), 2);
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeListOf<kaVec2fList>({kaVec2f(0.5f, 1), kaVec2f(1, 0)}));

    // The call is qualified, so the base-class configure runs instead of the Direct3D 9 override.
    // It builds a classic kaVertexArray as the internal buffer.
    ASSERT_TRUE(array->kaVertexArray2::configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, nullptr));
    kaVertexArray* classic = kaVertexArray::dynamicCast(Array2Peek::internalBuffer(array));
    ASSERT_NE(nullptr, classic);
    EXPECT_EQ(2u, classic->getCount());
    const kaVertexFormat& format = classic->getVertexFormat();
    EXPECT_TRUE(format.hasPositions());
    EXPECT_TRUE(format.hasVertexColors());
    // Weights come as two per vertex, from the component size of 2 on the four-float list.
    EXPECT_EQ(2, format.getBlendWeightCount());
    EXPECT_EQ(1, format.getTextureCoordCount());
    kaVec3f p;
    classic->getPosition(1, p);
    EXPECT_EQ(kaVec3f(4, 5, 6), p);
    // Bytes 0x11, 0x22, 0x33, 0x44 pack with the first byte lowest: 0x44332211.
    EXPECT_EQ(0x44332211u, classic->getColor(0));
    // Index 1 of vertex 1 is the fourth byte of {1, 2, 3, 4}: 4.
    EXPECT_EQ(4, classic->getBlendMatrixIndex(1, 1));
    EXPECT_FLOAT_EQ(0.5f, classic->getTextureCoord(0, 0)->x);
    EXPECT_FLOAT_EQ(0.25f, classic->getWeight(0, 0));

    // The qualified reset drops the internal buffer.
    array->kaVertexArray2::reset();
    EXPECT_EQ(nullptr, Array2Peek::internalBuffer(array));
}

TEST_F(VertexArray2Test, DumpPrintsEveryVertexOfTheSupportedBlocks)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    testing::internal::CaptureStdout();
    array->dumpVertexData();
    // An array with no blocks prints nothing.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());

    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeListOf<kaVec3fList>({kaVec3f(1, 2, 3), kaVec3f(4, 5, 6)}));
    // Two indices per vertex, each printed with a trailing space.
    attach(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, makeListOf<kaUnsignedCharList>({7, 8, 9, 10}), 2);
    // Not supported on Direct3D: not printed.
    attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaUnsignedCharList>(6));
    testing::internal::CaptureStdout();
    array->dumpVertexData();
    // Each vertex prints a header, then one line per supported block in attachment order, under
    // its component type name.
    EXPECT_EQ("Vertex #0:\n"
              "KA_VERTEX_COMPONENT_POSITION:\t1.000000 2.000000 3.000000\n"
              "KA_VERTEX_COMPONENT_INDEX:\t7 8 \n"
              "Vertex #1:\n"
              "KA_VERTEX_COMPONENT_POSITION:\t4.000000 5.000000 6.000000\n"
              "KA_VERTEX_COMPONENT_INDEX:\t9 10 \n",
              testing::internal::GetCapturedStdout());
}
