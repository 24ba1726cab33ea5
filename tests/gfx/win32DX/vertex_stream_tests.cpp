// The Direct3D vertex stream's memory side (layout, fill, kept copies for skinning on the processor,
// edit windows and their commits) and the Direct3D second-generation vertex array.
#include "../common/VertexData2Support.h"

#include "win32DX9/kaDx9VertexArray2.h"
#include "win32DX9/kaDx9VertexStream.h"

#include <basken/kaMetaObject.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class DxVertexStreamTest : public GfxTest {};

// Asks the generic factory for a stream and narrows it to the Direct3D type; the result is null if
// the factory returns some other class, which is why the first test asserts it before use.
kaSmartPointer<kaDxVertexStream> makeStream()
{
    kaSmartPointer<kaVertexStream> stream(
        kaVertexStream::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    return kaSmartPointer<kaDxVertexStream>(kaDxVertexStream::dynamicCast(stream.getRaw()));
}

// Blocks are appended in the order given; configure may reorder this same list, so tests can check
// the list afterwards.
kaSmartPointer<kaVertexDataList> listOf(std::initializer_list<kaVertexData*> blocks)
{
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    for (kaVertexData* block : blocks) list->append(block);
    return list;
}

// Configures without a visual context (the failed check it reports is expected here).
bool configure(kaDxVertexStream* stream, kaVertexDataList* list)
{
    // Capturing reports keeps the expected missing-context error out of the test output; only the
    // return value is passed back.
    kaReportCapture quiet;
    return stream->configure(list, nullptr, nullptr, nullptr);
}

// Address of vertex v in the interleaved buffer, computed as base + v * stride, e.g. vertex 3 at
// stride 20 starts 60 bytes in. There is no bounds check, so v must be below getCount().
const unsigned char* vertex(kaDxVertexStream* stream, unsigned int v)
{
    return static_cast<const unsigned char*>(stream->getRawVertexStream()) + v * stream->getStride();
}

template <class T>
T at(const unsigned char* bytes, unsigned int offset)
{
    // Copying through memcpy reads a value at any byte offset without relying on the buffer's
    // alignment for T.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

} // namespace

TEST_F(DxVertexStreamTest, LayoutOrdersComponentsByDescendingType)
{
    kaSmartPointer<kaVec3fList> positions = makeListOf<kaVec3fList>({kaVec3f(1, 2, 3), kaVec3f(4, 5, 6)});
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    kaSmartPointer<kaVertexData> n =
        makeBlock(VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeListOf<kaVec3fList>({kaVec3f(0, 1, 0), kaVec3f(0, 0, 1)}));
    kaSmartPointer<kaVertexData> t =
        makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeListOf<kaVec2fList>({kaVec2f(0.5f, 1), kaVec2f(1, 0)}));
    kaSmartPointer<kaVertexDataList> list = listOf({p, n, t});
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    ASSERT_NE(nullptr, stream.getRaw());

    kaReportCapture reports;
    // The call succeeds even though the missing visual context is reported as an internal error.
    ASSERT_TRUE(stream->configure(list, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_INTERNAL_ERROR)); // "vc != NULL"
    EXPECT_TRUE(stream->isConfigured());
    EXPECT_EQ(2u, stream->getCount());
    // Stride 32 is texcoord 8 + normal 12 + position 12 bytes.
    EXPECT_EQ(32, stream->getStride());
    EXPECT_EQ(97u, stream->getComponentFlags());
    EXPECT_EQ(1, stream->getComputedTexCoordCount());
    // Configure reordered the caller's list in place: the texcoord block, given last, is now
    // first.
    EXPECT_EQ(t.getRaw(), list->get(0));
    // After configure each block's user ID holds its byte offset in the vertex: texcoord 0, normal
    // 0 + 8 = 8, position 8 + 12 = 20.
    EXPECT_EQ(0, t->getUserID());
    EXPECT_EQ(8, n->getUserID());
    EXPECT_EQ(20, p->getUserID());
    EXPECT_EQ(kaVec2f(1, 0), at<kaVec2f>(vertex(stream, 1), 0));
    EXPECT_EQ(kaVec3f(0, 0, 1), at<kaVec3f>(vertex(stream, 1), 8));
    EXPECT_EQ(kaVec3f(4, 5, 6), at<kaVec3f>(vertex(stream, 1), 20));

    // Reset drops the buffer, the flags and the list, and returns the stream to its unconfigured
    // state.
    stream->reset();
    EXPECT_FALSE(stream->isConfigured());
    EXPECT_EQ(nullptr, stream->getRawVertexStream());
    EXPECT_EQ(0u, stream->getComponentFlags());
    EXPECT_EQ(nullptr, stream->getVertexDataList());
}

TEST_F(DxVertexStreamTest, ColoursAndVertexCount)
{
    // 12 positions and 10 colours: 10 vertices. Colours in Direct3D order: red and blue exchanged.
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(12));
    kaSmartPointer<kaUnsignedIntList> words = makeList<kaUnsignedIntList>(10);
    words->set(3, 0x11223344u);
    kaSmartPointer<kaVertexData> c = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, words);
    kaSmartPointer<kaVec4ucList> bytes = makeList<kaVec4ucList>(10);
    bytes->set(3, kaVec4uc(0x10, 0x20, 0x30, 0x40));
    kaSmartPointer<kaVertexData> specular = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 1, bytes);
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    ASSERT_TRUE(configure(stream, listOf({p, c, specular})));
    // The vertex count is the smallest block length, 10, not the 12 positions.
    EXPECT_EQ(10u, stream->getCount());
    // 12 bytes of position plus one 4-byte word for each of the two colours gives 20.
    EXPECT_EQ(20, stream->getStride());
    EXPECT_TRUE(stream->hasComponent_Dx(kaDxCommonVertexStream::HAS_DIFFUSE));
    EXPECT_TRUE(stream->hasComponent_Dx(kaDxCommonVertexStream::HAS_SPECULAR));
    const unsigned char* v3 = vertex(stream, 3);
    // The colour word 0x11223344 comes out as 0x11443322: the 0x22 and 0x44 bytes change places
    // while 0x11 and 0x33 stay put.
    EXPECT_EQ(0x11443322u, at<unsigned int>(v3, static_cast<unsigned int>(c->getUserID())));
    // Byte colour (0x10, 0x20, 0x30, 0x40) is packed with its fourth byte on top and its first and
    // third bytes exchanged, giving 0x40102030.
    EXPECT_EQ(0x40102030u, at<unsigned int>(v3, static_cast<unsigned int>(specular->getUserID())));

    // Nothing but abstract blocks or blocks of component size 0: no vertex, no configuration.
    kaSmartPointer<kaVertexData> abstract = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(4));
    abstract->setAbstract(true);
    kaSmartPointer<kaVertexData> empty = makeBlock(VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaVec3fList>(4), 0);
    kaSmartPointer<kaDxVertexStream> none = makeStream();
    // With both blocks skipped there is nothing to lay out, so configure fails.
    EXPECT_FALSE(configure(none, listOf({abstract, empty})));
    EXPECT_FALSE(none->isConfigured());
}

// A block without vertices (an empty colour list beside six positions) leaves the stream none: the
// count was taken from the other blocks and the colours read from the empty list.
TEST_F(DxVertexStreamTest, ABlockWithoutVerticesLeavesTheStreamNone)
{
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(6));
    kaSmartPointer<kaVertexData> c = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(0));
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    EXPECT_FALSE(configure(stream, listOf({p, c})));
    EXPECT_FALSE(stream->isConfigured());
    EXPECT_EQ(nullptr, stream->getRawVertexStream());
    // Blocks listed the other way round count the same.
    kaSmartPointer<kaDxVertexStream> other = makeStream();
    // Configure fails here as well, so the order of blocks in the list does not matter.
    EXPECT_FALSE(configure(other, listOf({c, p})));
}

TEST_F(DxVertexStreamTest, VertexShaderBlendingPutsFourWeightsAndIndicesInTheVertex)
{
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2));
    kaSmartPointer<kaVertexData> w =
        makeBlock(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeListOf<kaFloatList>({0.25f, 0.75f, 1, 0}), 2);
    kaSmartPointer<kaVertexData> i = makeBlock(VD::KA_VERTEX_COMPONENT_INDEX, 0,
                                               makeListOf<kaVec4ucList>({kaVec4uc(1, 2, 3, 4), kaVec4uc(5, 6, 7, 8)}));
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    // Blending must be switched on before configure, because it decides whether weights and
    // indices go into the vertex.
    stream->setVertexShaderBlendingState(true);
    ASSERT_TRUE(configure(stream, listOf({p, w, i})));
    // Stride 32 is 4 index bytes + 16 weight bytes + 12 position bytes.
    EXPECT_EQ(32, stream->getStride());
    // Blocks with two weights per vertex are widened to four in the vertex.
    EXPECT_EQ(4, stream->getInternalWeightCount_Dx());
    EXPECT_EQ(4, stream->getComputedIndexCount());
    // With blending in the shader, no processor-side copies are kept.
    EXPECT_EQ(nullptr, stream->getInitialVertexData());
    EXPECT_EQ(0, i->getUserID());
    EXPECT_EQ(4, w->getUserID());
    const unsigned char* v0 = vertex(stream, 0);
    EXPECT_EQ(kaVec4uc(1, 2, 3, 4), at<kaVec4uc>(v0, 0));
    // Vertex 0's two weights 0.25 and 0.75 are padded with zeros to fill the four float slots.
    EXPECT_EQ(kaVec4f(0.25f, 0.75f, 0, 0), at<kaVec4f>(v0, 4));
}

TEST_F(DxVertexStreamTest, TooManyWeightsSwitchToProcessorSkinningWithKeptCopies)
{
    kaSmartPointer<kaVertexData> p =
        makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeListOf<kaVec3fList>({kaVec3f(1, 2, 3), kaVec3f(4, 5, 6)}));
    // Ten floats at five per vertex over two vertices: more weights than shader blending takes.
    kaSmartPointer<kaVertexData> w = makeBlock(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaFloatList>(10), 5);
    kaSmartPointer<kaVertexData> i = makeBlock(VD::KA_VERTEX_COMPONENT_INDEX, 0, makeList<kaUnsignedCharList>(10), 5);
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    stream->setVertexShaderBlendingState(true);
    kaReportCapture reports;
    ASSERT_TRUE(stream->configure(listOf({p, w, i}), nullptr, nullptr, nullptr));
    // Configure still succeeds after the report, but it falls back to processor skinning and turns
    // the blending state off.
    EXPECT_EQ(1, reports.countContaining("Number of weights too large for vertex blending."));
    EXPECT_FALSE(stream->getVertexShaderBlendingState());
    // Weights and indices are left out of the vertex; only the 12-byte positions remain.
    EXPECT_EQ(12, stream->getStride()); // positions only
    ASSERT_NE(nullptr, stream->getInitialPositions());
    const kaVec4fList* kept = kaVec4fList::dynamicCast(stream->getInitialPositions()->getData());
    ASSERT_NE(nullptr, kept);
    // Kept positions are widened to four floats with w set to 1, e.g. (4, 5, 6) becomes (4, 5, 6,
    // 1).
    EXPECT_EQ(kaVec4f(4, 5, 6, 1), kept->get(1));
    // The kept copy is marked abstract, so it does not occupy space in the vertex layout.
    EXPECT_TRUE(stream->getInitialPositions()->getAbstract());
    ASSERT_NE(nullptr, stream->getBlendWeights());
    // The blend-weight block shares the caller's weight data object.
    EXPECT_EQ(w->getData(), stream->getBlendWeights()->getData());
    // The kept data holds three entries here.
    EXPECT_EQ(3, stream->getInitialVertexData()->getCount());
}

TEST_F(DxVertexStreamTest, EditWindowsOnKeptCopiesAndInterleavedVertices)
{
    kaSmartPointer<kaVec3fList> positions = makeList<kaVec3fList>(10);
    for (int v = 0; v < 10; ++v) positions->set(v, kaVec3f(float(v), 0, 0));
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, positions);
    kaSmartPointer<kaVertexData> t = makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(10));
    kaSmartPointer<kaVertexData> w = makeBlock(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaFloatList>(10));
    kaSmartPointer<kaVertexData> i = makeBlock(VD::KA_VERTEX_COMPONENT_INDEX, 0, makeList<kaUnsignedCharList>(10));
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    // Blending was never switched on, so weights and indices are kept off the vertex, as in the
    // previous test.
    ASSERT_TRUE(configure(stream, listOf({p, t, w, i})));
    // Texcoord 8 + position 12 = 20 bytes, with positions at offset 8.
    ASSERT_EQ(20, stream->getStride());

    // The default window reaches the kept four-float positions; the commit copies x, y, z over.
    kaComponentEditInfo2 kept;
    kept._startIndex = 2;
    kept._numComponents = 6;
    stream->getEditableComponent(kept);
    // The default window covers the kept four-float positions, 16 bytes apart, not the interleaved
    // buffer.
    EXPECT_EQ(16u, kept._stride);
    // For the kept copy the reported count is 8, which is start 2 plus the 6 asked.
    EXPECT_EQ(8u, kept._numComponents);
    EXPECT_EQ(static_cast<unsigned int>(KA_MATH_COLORSPACE_FORMAT_DX), kept._colorSpaceFormat);
    // Entry 1 of the window is vertex 3, because indices inside a window count from _startIndex.
    reinterpret_cast<kaVec4f&>(kept.getDataPtr(1)[0]) = kaVec4f(30, 31, 32, 1);
    // The commit writes the edited vertex back into the interleaved buffer and marks the vertex
    // buffer dirty for upload.
    stream->commitComponentEdits(kept);
    EXPECT_TRUE(stream->vertexBufferDirty_Dx());
    EXPECT_EQ(kaVec3f(30, 31, 32), at<kaVec3f>(vertex(stream, 3), 8));
    // Vertex 4 lies in the window but was not edited, so it keeps its value (4, 0, 0).
    EXPECT_EQ(kaVec3f(4, 0, 0), at<kaVec3f>(vertex(stream, 4), 8));

    // Without the kept copy: the interleaved positions; the count is the end of the window.
    kaComponentEditInfo2 direct;
    direct._useAbstractData = false;
    direct._startIndex = 2;
    direct._numComponents = 6;
    stream->getEditableComponent(direct);
    EXPECT_EQ(20u, direct._stride);
    // The requested 6 is read as an end index here, so the window holds 6 - 2 = 4 vertices.
    EXPECT_EQ(4u, direct._numComponents);
    EXPECT_EQ(kaVec3f(30, 31, 32), direct.getPosition(1));

    kaComponentEditInfo2 tail;
    tail._componentType = VD::KA_VERTEX_COMPONENT_TEXCOORD;
    tail._startIndex = 5;
    stream->getEditableComponent(tail);
    // With no count given, the window runs from vertex 5 through the last of the 10 vertices: 5
    // entries.
    EXPECT_EQ(5u, tail._numComponents);
    kaComponentEditInfo2 backwards;
    backwards._componentType = VD::KA_VERTEX_COMPONENT_TEXCOORD;
    backwards._startIndex = 7;
    backwards._numComponents = 3;
    stream->getEditableComponent(backwards);
    // End 3 lies before start 7, so the window is empty.
    EXPECT_EQ(0u, backwards._numComponents);

    kaReportCapture reports;
    kaComponentEditInfo2 missing;
    missing._componentType = VD::KA_VERTEX_COMPONENT_TEXCOORD;
    missing._componentIndex = 1;
    // There is only one texcoord set, so index 1 does not exist; the window is empty and an error
    // is reported.
    stream->getEditableComponent(missing);
    EXPECT_EQ(0u, missing._numComponents);
    EXPECT_STREQ("Asking for a non existing component.", reports.getLastText());
}

TEST_F(DxVertexStreamTest, UnconfiguredStreamOpensNoWindow)
{
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    kaReportCapture reports;
    kaComponentEditInfo2 edit;
    // An unconfigured stream has no buffer to expose; it leaves the data pointer null and issues
    // one notice.
    stream->getEditableComponent(edit);
    EXPECT_EQ(nullptr, edit._componentData);
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_NOTICE));
}

TEST_F(DxVertexStreamTest, CopiesOfAConfiguredStreamAreUnconfigured)
{
    kaSmartPointer<kaVertexData> p = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    kaSmartPointer<kaDxVertexStream> stream = makeStream();
    ASSERT_TRUE(configure(stream, listOf({p})));
    // Both deep and shallow copies are checked, and neither carries over the configuration or the
    // buffer.
    for (bool deep : {true, false}) {
        kaSmartPointer<kaObject> copy = stream->createCopyRef(deep);
        const kaDxVertexStream* dx = kaDxVertexStream::dynamicCast(copy.getRaw());
        ASSERT_NE(nullptr, dx);
        EXPECT_FALSE(dx->isConfigured()) << deep;
        EXPECT_EQ(nullptr, const_cast<kaDxVertexStream*>(dx)->getRawVertexStream()) << deep;
    }
    // Copying leaves the original's buffer in place.
    EXPECT_NE(nullptr, stream->getRawVertexStream());
}

TEST_F(DxVertexStreamTest, Direct3DArrayConfiguresItsStreamOnce)
{
    kaSmartPointer<kaVertexArray2> empty = makeArray2();
    // An array with no components makes no stream and fails to configure.
    EXPECT_FALSE(empty->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, empty->getVertexStream());

    kaSmartPointer<kaVertexArray2> unusable = makeArray2();
    attach(unusable, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaUnsignedCharList>(3));
    kaReportCapture reports;
    // An unsigned-char normal list has no layout on this platform, so configure fails and says
    // why.
    EXPECT_FALSE(unusable->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Vertex Component doesn't contain any usable data for this platform.", reports.getLastText());

    // Without a context the stream is made and waits unconfigured.
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(4));
    // Without a context configure still returns true; it creates the stream and records the
    // primitive, but leaves the stream unconfigured.
    EXPECT_TRUE(array->configure(KA_GFX_DRAW_LINES, nullptr, nullptr, nullptr));
    kaVertexStream* stream = array->getVertexStream();
    ASSERT_NE(nullptr, stream);
    EXPECT_STREQ("kaDx9VertexStream", stream->getMeta()->getName());
    EXPECT_EQ(KA_GFX_DRAW_LINES, stream->getPrimitive());
    EXPECT_FALSE(stream->isConfigured());

    // Configured through its stream: a second configure changes nothing; reset keeps the stream.
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    // The Direct3D block list is built from the array and passed to the stream's own configure,
    // bypassing the array.
    array->buildVertexDataList(list, KA_GFX_PLATFORM_DX);
    ASSERT_TRUE(configure(kaDxVertexStream::dynamicCast(stream), list));
    // Once the stream exists and is configured, array configure is a no-op; the primitive stays at
    // lines.
    EXPECT_TRUE(array->configure(KA_GFX_DRAW_POINTS, nullptr, nullptr, nullptr));
    EXPECT_EQ(KA_GFX_DRAW_LINES, stream->getPrimitive());
    kaComponentEditInfo2 edit;
    edit._useAbstractData = false;
    // The array hands the request on to its stream: all 4 vertices, at the 12-byte positions-only
    // stride.
    array->getEditableComponent(edit);
    EXPECT_EQ(4u, edit._numComponents);
    EXPECT_EQ(12u, edit._stride);
    // Resetting the array unconfigures the stream but keeps the same stream object attached.
    array->reset();
    EXPECT_FALSE(stream->isConfigured());
    EXPECT_EQ(stream, array->getVertexStream());
}
