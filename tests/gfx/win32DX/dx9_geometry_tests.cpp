// Geometry on the Direct3D 9 visual context, on a real window and device: vertex and index buffers of
// the classic arrays, streams and index arrays, vertex declarations and their caches, the draw calls
// with the exact Direct3D draws they issue, skinning on the processor, and the pixels each kind of
// geometry draws. The transforms of the device stay identity, so positions are in clip space; the
// render states the context does not send yet (lighting, culling, the first texture stage) are set on
// the device directly.
#include "Dx9ContextFixture.h"

#include "../common/VertexArrayPeek.h"
#include "../common/VertexData2Support.h"

#include "win32DX/kaDxVertexArray2.h"
#include "win32DX9/kaDx9IndexArray.h"
#include "win32DX9/kaDx9VertexStream.h"

#include <kaGfx/kaDxCommonVertexArray2.h>
#include <kaGfx/kaDxVertexDeclaration.h>
#include <kaGfx/kaIndexArray.h>
#include <kaGfx/kaPrimLengthArray.h>
#include <kaGfx/kaSpriteArray2.h>

#include <basken/kaReport.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// The clear colour below has alpha 1.0 yet this value is zero, so the pixels read back carry only
// red, green and blue; a cleared frame reads as exactly this.
const DWORD kBlack = 0x000000u;
// Engine colours (red in bits 0-7) and the pixels they give.
const unsigned int kRed = 0xFF0000FFu;
// Green sits in bits 8-15 in both orders, so its pixel value differs from the engine colour only
// by the missing alpha byte.
const unsigned int kGreen = 0xFF00FF00u;
// Blue is in bits 16-23 of the engine colour but ends up in the low byte of the pixel.
const unsigned int kBlue = 0xFFFF0000u;
// Pixels read as 0xRRGGBB, so the engine's byte order comes out reversed: red moves from the low
// byte of the colour to the high byte of the pixel.
const DWORD kRedPixel = 0xFF0000u;
const DWORD kGreenPixel = 0x00FF00u;
const DWORD kBluePixel = 0x0000FFu;

// Each vertex is given as an x, y pair in clip space; the helpers below add the depth.
typedef FlatVertex Vertex;

// Every test starts with an opened context on a real device. The helpers build arrays on that
// context and bracket the draws, and the seam records what reaches the device.
class Dx9GeometryTest : public Dx9ContextTest {
protected:
    // The assertion stops the test when the context does not open, so no test body runs without a
    // device. Tests that need other settings call opens() again themselves.
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        ASSERT_TRUE(opens());
    }

    // A frame cleared to black, with the states the context does not send yet set on the device.
    void beginFrame()
    {
        // The device states below are set only after beginDraw succeeds, so they apply to the
        // frame that the pixel checks read.
        ASSERT_TRUE(context()->beginDraw());
        IDirect3DDevice9* d = device();
        // Lighting off lets the vertex colours reach the pixels unchanged; with culling off the
        // winding of the test triangles does not matter.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Depth testing is off, so a later draw in the same frame covers an earlier one whatever
        // the depths.
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Stage 0 passes the diffuse colour and alpha straight through, so each pixel equals the
        // interpolated vertex colour. With flat colours per primitive that is exactly one of the
        // k*Pixel values.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // No texture is bound, so nothing left over from another test can tint the result.
        d->SetTexture(0, nullptr);
        context()->setClearColor(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f));
        // Depth is cleared along with colour even though depth testing is off, so the frame starts
        // from the same state every time.
        context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR | KA_GFX_RENDER_BUFFER_BITS_DEPTH);
    }
    void endFrame() { context()->endDraw(); }

    // A classic array of positions (z = 0.5) and colours, configured on the context.
    kaSmartPointer<kaDx9VertexArray1_1> classic(const std::vector<Vertex>& vertices,
                                                const std::vector<unsigned int>& colors, unsigned int usage = 0)
    {
        // The format asks for positions and colours only, with no normals and no texture sets.
        // That gives a 16-byte vertex: 12 bytes of position and 4 of colour.
        kaSmartPointer<kaDx9VertexArray1_1> va = makeVertexArray();
        va->configure(formatOf(true, false, true, 0), static_cast<unsigned int>(vertices.size()), usage, context());
        for (unsigned int v = 0; v < vertices.size(); ++v) {
            va->setPosition(v, kaVec3f(vertices[v].x, vertices[v].y, 0.5f));
            // Colours repeat when the list is shorter than the vertex list, so a single colour
            // fills every vertex. The list must not be empty, since the index is taken modulo its
            // size.
            va->setColor(v, colors[v % colors.size()]);
        }
        return va;
    }

    kaSmartPointer<kaIndexArray> indices(const std::vector<unsigned int>& values, KA_GFX_INDEX_DATA_SIZE size,
                                         unsigned int usage = 0)
    {
        kaSmartPointer<kaIndexArray> ia(kaIndexArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
        // The size and usage given here decide the index buffer the context makes: format, byte
        // length and whether it is dynamic.
        ia->configure(static_cast<unsigned int>(values.size()), usage, size, context());
        // Indices are written one by one after configure, so the buffer is dirty until the first
        // update or draw uploads it.
        for (unsigned int i = 0; i < values.size(); ++i) ia->setIndex(i, values[i]);
        return ia;
    }

    // The draws, buffer creations and declarations that reached the device from here on.
    void resetLogs() { seam().resetCalls(); }
    const std::vector<VeskTest::D3D9Seam::DrawCall>& draws() { return seam().draws; }
};

// A triangle on the left half of the window, and one on the right half.
const std::vector<Vertex> kLeftTriangle = {{-0.9f, -0.9f}, {-0.9f, 0.9f}, {-0.1f, 0.0f}};
// This triangle spans x from 0.1 to 0.9, so (0.3, 0.0) falls inside it and anything left of x =
// 0.1, such as (-0.5, 0.0), stays outside.
const std::vector<Vertex> kRightTriangle = {{0.1f, -0.9f}, {0.1f, 0.9f}, {0.9f, 0.0f}};

// Every field of a declaration element is compared, and the method is always required to be the
// default one, so no test has to spell it out.
bool sameElement(const D3DVERTEXELEMENT9& e, int stream, int offset, int type, int usage, int usageIndex)
{
    return e.Stream == stream && e.Offset == offset && e.Type == type && e.Method == D3DDECLMETHOD_DEFAULT &&
        e.Usage == usage && e.UsageIndex == usageIndex;
}

} // namespace

// ---------------------------------------------------------------------------
// Classic arrays

TEST_F(Dx9GeometryTest, ClassicTriangleListDrawsFromItsVertexBuffer)
{
    // The logs are reset before the array exists, so the buffer that its configure makes is the
    // first creation recorded.
    resetLogs();
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(kLeftTriangle, {kRed, kGreen, kBlue});
    // A dynamic write-only buffer of the whole block in the default pool, registered with the context.
    ASSERT_EQ(1u, seam().bufferCreations.size());
    // A false index flag marks a vertex buffer. Its length is 3 vertices times the 16-byte stride:
    // 48 bytes.
    EXPECT_FALSE(seam().bufferCreations[0].index);
    EXPECT_EQ(3u * 16u, seam().bufferCreations[0].length);
    // A usage of 0 gives a dynamic buffer; the usage test further down shows which flags make it
    // static.
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC), seam().bufferCreations[0].usage);
    EXPECT_EQ(D3DPOOL_DEFAULT, seam().bufferCreations[0].pool);
    EXPECT_TRUE(va->vertexBufferExists_Dx());
    EXPECT_EQ(context(), va->getContext_Dx());
    // find returns the position in the context's list, and 0 means this array was the first one
    // registered.
    EXPECT_EQ(0, context()->getRegisteredVertexArrays()->find(va.getRaw()));
    // Recolouring after the buffer exists only marks it dirty; the draw uploads the new colours,
    // which is why the array is no longer dirty after the frame.
    for (unsigned int v = 0; v < 3; ++v) va->setColor(v, kRed);

    // The statistic counters are static and shared by every test, so only their change across this
    // draw is checked.
    const long long triangles = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT);
    const long long calls = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // (-0.7, 0.0) lies inside the left triangle and reads red because every vertex was recoloured;
    // (0.5, 0.0) is outside it and stays black.
    EXPECT_EQ(kRedPixel, pixelAt(-0.7f, 0.0f));
    EXPECT_EQ(kBlack, pixelAt(0.5f, 0.0f));
    endFrame();
    EXPECT_FALSE(va->vertexBufferDirty_Dx());
    EXPECT_EQ(triangles + 1, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT));
    EXPECT_EQ(calls + 1, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT));

    // No index array is bound, so draw() issues a plain DrawPrimitive with 1 triangle starting at
    // vertex 0.
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ("DrawPrimitive", draws()[0].call);
    EXPECT_EQ(D3DPT_TRIANGLELIST, draws()[0].type);
    EXPECT_EQ(0u, draws()[0].start);
    EXPECT_EQ(1u, draws()[0].primitiveCount);
    // Position and colour, one declaration for the layout.
    ASSERT_EQ(1u, seam().declarations.size());
    // Two elements and the end marker: a declaration always ends with an element on stream 0xFF of
    // type UNUSED.
    const std::vector<D3DVERTEXELEMENT9>& decl = seam().declarations[0];
    ASSERT_EQ(3u, decl.size());
    EXPECT_TRUE(sameElement(decl[0], 0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
    EXPECT_TRUE(sameElement(decl[1], 0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
    EXPECT_EQ(0xFF, decl[2].Stream);
    EXPECT_EQ(D3DDECLTYPE_UNUSED, decl[2].Type);

    // Leaving the context releases the buffer and unregisters the array.
    va->reset();
    EXPECT_FALSE(va->vertexBufferExists_Dx());
    EXPECT_EQ(0, context()->getRegisteredVertexArrays()->getCount());
}

TEST_F(Dx9GeometryTest, ClassicDeclarationElementsAndKeys)
{
    // Positions, normals, colours and two texture sets: offsets 0, 12, 24, 28.
    kaSmartPointer<kaDx9VertexArray1_1> va = makeVertexArray();
    // Five elements follow from this format: a 12-byte position, a 12-byte normal, a 4-byte colour
    // and two 8-byte texture sets. The second set therefore ends at byte 44.
    va->configure(formatOf(true, true, true, 2), 4, 0, context());
    // Binding with the _Dx call puts the classic array on a chosen stream without a draw, so the
    // element list and key can be read directly.
    context()->setVertexArray_Dx(va.getRaw(), 0);
    D3DVERTEXELEMENT9 elements[kaDxVisualContext::MAX_VERTEX_ELEMENTS];
    // The list is built from every classic array bound on the streams, in stream order, and closed
    // by the end marker.
    context()->buildVertexElementList_Dx_va1(elements);
    EXPECT_TRUE(sameElement(elements[0], 0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
    EXPECT_TRUE(sameElement(elements[1], 0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0));
    EXPECT_TRUE(sameElement(elements[2], 0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
    EXPECT_TRUE(sameElement(elements[3], 0, 28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0));
    EXPECT_TRUE(sameElement(elements[4], 0, 36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1));
    EXPECT_EQ(0xFF, elements[5].Stream);
    const unsigned int oneStream = context()->computeVertexDeclarationHashVA1();
    // With one stream the key is the seed 7 plus 31 times that array's format flags.
    EXPECT_EQ(7u + 31u * va->getVertexFormat().getFlags(), oneStream);

    // The same array on streams 0 and 1: usage indices run across the streams.
    context()->setVertexArray_Dx(va.getRaw(), 1);
    context()->buildVertexElementList_Dx_va1(elements);
    EXPECT_TRUE(sameElement(elements[5], 1, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 1));
    EXPECT_TRUE(sameElement(elements[9], 1, 36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 3));
    EXPECT_EQ(0xFF, elements[10].Stream);
    // A gap ends the key walk but not the element build.
    context()->setVertexArray_Dx(nullptr, 1);
    context()->setVertexArray_Dx(va.getRaw(), 2);
    EXPECT_EQ(oneStream, context()->computeVertexDeclarationHashVA1());
    context()->buildVertexElementList_Dx_va1(elements);
    EXPECT_TRUE(sameElement(elements[5], 2, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 1));
    // Stream 2 is emptied so the array is not left bound when the test ends.
    context()->setVertexArray_Dx(nullptr, 2);
}

TEST_F(Dx9GeometryTest, SystemMemoryArraysDrawWithUserPointers)
{
    GfxSettings settings;
    // Both switches are turned off, so the opens() below makes a context that never creates vertex
    // buffers, and it says so once.
    settings.set("autoVertexBuffers", 0);
    settings.set("forceVertexBuffers", 0);
    {
        kaReportCapture reports;
        ASSERT_TRUE(opens());
        EXPECT_EQ(1, reports.countContaining("Vertex buffers are disabled."));
    }
    resetLogs();
    // Two triangles as a strip from vertex 1 on: vertices 1 to 4 cover the right half.
    const std::vector<Vertex> strip = {{-0.9f, 0.9f}, {0.1f, -0.9f}, {0.1f, 0.9f}, {0.9f, -0.9f}, {0.9f, 0.9f}};
    // Such an array keeps its vertices in system memory: it has no buffer, no context, no
    // registration, and nothing was created on the device.
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(strip, {kGreen});
    EXPECT_FALSE(va->vertexBufferExists_Dx());
    EXPECT_EQ(nullptr, va->getContext_Dx());
    EXPECT_EQ(0, context()->getRegisteredVertexArrays()->getCount());
    EXPECT_TRUE(seam().bufferCreations.empty());

    beginFrame();
    context()->setVertexArray(va.getRaw());
    // Two strip triangles from vertex 1 use vertices 1 to 4, which fill the right half of the
    // window. Vertex 0 on the left is skipped, so the left half stays black.
    context()->drawNonIndexed(KA_GFX_DRAW_TRIANGLE_STRIP, 2, 1);
    EXPECT_EQ(kGreenPixel, pixelAt(0.5f, 0.5f));
    EXPECT_EQ(kGreenPixel, pixelAt(0.5f, -0.5f));
    EXPECT_EQ(kBlack, pixelAt(-0.5f, 0.0f));
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ("DrawPrimitiveUP", draws()[0].call);
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, draws()[0].type);
    EXPECT_EQ(2u, draws()[0].primitiveCount);
    // The user pointer is the address of vertex 1 inside the array's own system memory, and the
    // stride is the 16-byte vertex.
    EXPECT_EQ(VERTEX_DATA(va.getRaw(), 1), draws()[0].data);
    EXPECT_EQ(16u, draws()[0].stride);

    // Indexed from system memory, with 16- and 8-bit indices (the 8-bit ones widened for the device).
    for (KA_GFX_INDEX_DATA_SIZE size : {KA_GFX_INDEX_SIZE_16_BIT, KA_GFX_INDEX_SIZE_8_BIT}) {
        SCOPED_TRACE(size);
        // Only colour is cleared, so the strip's pixels are gone before the indexed draw is
        // checked.
        context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
        // The two 9s are never read: the draw starts at index 2, so it uses only 1, 2 and 3. These
        // are the triangle (0.1, -0.9), (0.1, 0.9), (0.9, -0.9).
        kaSmartPointer<kaIndexArray> ia = indices({9, 9, 1, 2, 3}, size);
        EXPECT_FALSE(kaDxIndexArray::dynamicCast(ia.getRaw())->indexBufferExists_Dx());
        context()->setIndexArray(ia.getRaw());
        resetLogs();
        // One triangle from index 2 over vertices 0 to 4, hence numVertices 5. With 16-bit indices
        // the index pointer is the raw data plus 2 indices times 2 bytes: 4 bytes.
        context()->drawIndexed(KA_GFX_DRAW_TRIANGLES, 1, 2, 0, 4);
        ASSERT_EQ(1u, draws().size());
        EXPECT_EQ("DrawIndexedPrimitiveUP", draws()[0].call);
        EXPECT_EQ(D3DFMT_INDEX16, draws()[0].indexFormat);
        EXPECT_EQ(5u, draws()[0].numVertices);
        EXPECT_EQ(VERTEX_DATA(va.getRaw(), 0), draws()[0].data);
        // 8-bit indices are widened into other memory before the draw, so the pointer into the
        // array's raw data can be compared only for 16-bit indices.
        if (size == KA_GFX_INDEX_SIZE_16_BIT) {
            EXPECT_EQ(ia->getRawIndexData() + 4, draws()[0].indexData);
        }
        // The triangle's long edge crosses y = 0 at x = 0.5, so (0.3, 0.0) is inside it and (0.8,
        // 0.5) is outside.
        EXPECT_EQ(kGreenPixel, pixelAt(0.3f, 0.0f));
        EXPECT_EQ(kBlack, pixelAt(0.8f, 0.5f));
        context()->setIndexArray(nullptr);
    }
    endFrame();
}

TEST_F(Dx9GeometryTest, IndexedStripAndIndexBufferFormats)
{
    resetLogs();
    // A quad over the whole window as a strip of two triangles.
    const std::vector<Vertex> quad = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(quad, {kBlue});
    // Each index size maps to a device format and byte width. 8-bit indices have no device format
    // of their own, so they get a 16-bit buffer.
    struct Case {
        KA_GFX_INDEX_DATA_SIZE size;
        D3DFORMAT format;
        UINT bytesPerIndex;
    } cases[] = {{KA_GFX_INDEX_SIZE_16_BIT, D3DFMT_INDEX16, 2},
                 {KA_GFX_INDEX_SIZE_32_BIT, D3DFMT_INDEX32, 4},
                 {KA_GFX_INDEX_SIZE_8_BIT, D3DFMT_INDEX16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        resetLogs();
        kaSmartPointer<kaIndexArray> ia = indices({0, 1, 2, 3}, c.size);
        // Unlike vertex arrays, an index array made with usage 0 gets a static write-only buffer,
        // 4 indices times the width in bytes.
        ASSERT_EQ(1u, seam().bufferCreations.size());
        EXPECT_TRUE(seam().bufferCreations[0].index);
        EXPECT_EQ(c.format, seam().bufferCreations[0].format);
        EXPECT_EQ(4 * c.bytesPerIndex, seam().bufferCreations[0].length);
        EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY), seam().bufferCreations[0].usage);
        EXPECT_EQ(D3DPOOL_DEFAULT, seam().bufferCreations[0].pool);

        beginFrame();
        context()->setVertexArray(va.getRaw());
        context()->setIndexArray(ia.getRaw());
        // With an index array bound, draw() issues DrawIndexedPrimitive; the two strip triangles
        // over the 4 corners cover the whole window.
        context()->draw(KA_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
        EXPECT_EQ(kBluePixel, pixelAt(-0.5f, 0.5f));
        EXPECT_EQ(kBluePixel, pixelAt(0.5f, -0.5f));
        endFrame();
        ASSERT_EQ(1u, draws().size());
        EXPECT_EQ("DrawIndexedPrimitive", draws()[0].call);
        EXPECT_EQ(D3DPT_TRIANGLESTRIP, draws()[0].type);
        EXPECT_EQ(0, draws()[0].baseVertex);
        EXPECT_EQ(0u, draws()[0].minVertex);
        EXPECT_EQ(4u, draws()[0].numVertices);
        EXPECT_EQ(0u, draws()[0].start);
        EXPECT_EQ(2u, draws()[0].primitiveCount);
        // The draw uploaded the indices, so the buffer is no longer dirty.
        EXPECT_FALSE(kaDxIndexArray::dynamicCast(ia.getRaw())->indexBufferDirty_Dx());
        // The index array is unbound before it goes out of scope, so the next case starts with
        // none bound.
        context()->setIndexArray(nullptr);
    }
}

TEST_F(Dx9GeometryTest, IndexRefillLockFlags)
{
    // Static buffers lock with no flag; dynamic ones discard, and add no-overwrite when only
    // no-overwrite edits made them dirty.
    const struct {
        unsigned long usage;
        unsigned char dirty;
        unsigned long flags;
    } cases[] = {{D3DUSAGE_WRITEONLY, kaDxIndexArray::DIRTY, 0},
                 {D3DUSAGE_WRITEONLY, kaDxIndexArray::DIRTY_NO_OVERWRITE, 0},
                 {D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kaDxIndexArray::DIRTY, D3DLOCK_DISCARD},
                 {D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kaDxIndexArray::DIRTY | kaDxIndexArray::DIRTY_NO_OVERWRITE,
                  D3DLOCK_DISCARD},
                 {D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kaDxIndexArray::DIRTY_NO_OVERWRITE,
                  D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE}};
    // getLockFlags_Dx is checked as a pure function of the usage and dirty flags, with no buffer
    // involved.
    for (const auto& c : cases) EXPECT_EQ(c.flags, kaDxIndexArray::getLockFlags_Dx(c.usage, c.dirty));

    // A discard edit committed with no-overwrite leaves only the no-overwrite bit; frequent updates
    // give a dynamic buffer.
    resetLogs();
    // Frequent updates turn the index buffer dynamic, which the no-overwrite path below needs.
    kaSmartPointer<kaIndexArray> ia = indices({0, 1, 2, 3}, KA_GFX_INDEX_SIZE_16_BIT, KA_GFX_USAGE_FREQUENT_UPDATES);
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC), seam().bufferCreations.at(0).usage);
    kaDxIndexArray* dx = kaDxIndexArray::dynamicCast(ia.getRaw());
    // The first update uploads the indices set by the helper, so the edit below starts from a
    // clean buffer.
    dx->updateIndexBuffer_Dx();
    EXPECT_FALSE(dx->indexBufferDirty_Dx());
    unsigned short* window = ia->getEditableIndices16(KA_GFX_EDIT_DISCARD_CONTENTS, 0, 4);
    ASSERT_NE(nullptr, window);
    window[0] = 3;
    ia->commitIndexEdits(window, KA_GFX_COMMIT_NO_OVERWRITE, 0, 4);
    // The commit mode decides the dirty bits: a discard edit committed with no-overwrite keeps
    // only DIRTY_NO_OVERWRITE. The table above then locks a dynamic buffer with both discard and
    // no-overwrite.
    EXPECT_EQ(kaDxIndexArray::DIRTY_NO_OVERWRITE, dx->getIndexBufferDirtyFlags_Dx());
    dx->updateIndexBuffer_Dx();
    EXPECT_FALSE(dx->indexBufferDirty_Dx());

    // Without buffers an update only clears the flag.
    dx->reset();
    EXPECT_FALSE(dx->indexBufferExists_Dx());
    ia->setIndex16(1, 2);
    EXPECT_TRUE(dx->indexBufferDirty_Dx());
    dx->updateIndexBuffer_Dx();
    EXPECT_FALSE(dx->indexBufferDirty_Dx());
}

TEST_F(Dx9GeometryTest, DrawsMapToTheirDirect3DDrawsAndCounts)
{
    // Ten vertices with a buffer and an index array with a buffer.
    std::vector<Vertex> ten(10, Vertex{0.0f, 0.0f});
    // All ten vertices sit at the origin, so nothing shows on screen; only the draw calls and
    // counters are checked.
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(ten, {kRed});
    std::vector<unsigned int> zeros(30, 0);
    kaSmartPointer<kaIndexArray> ia = indices(zeros, KA_GFX_INDEX_SIZE_16_BIT);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->setIndexArray(ia.getRaw());
    resetLogs();
    // Four triangles from index 6. numVertices covers the whole array of 10 and the minimum vertex
    // is 0, whatever indices are used.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 4, 6);
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ("DrawIndexedPrimitive", draws()[0].call);
    EXPECT_EQ(D3DPT_TRIANGLELIST, draws()[0].type);
    EXPECT_EQ(0, draws()[0].baseVertex);
    EXPECT_EQ(0u, draws()[0].minVertex);
    EXPECT_EQ(10u, draws()[0].numVertices);
    EXPECT_EQ(6u, draws()[0].start);
    EXPECT_EQ(4u, draws()[0].primitiveCount);
    {
        kaReportCapture reports;
        // Indexed points are reported as unsupported, yet the draw still reaches the device: the
        // log grows to two draws.
        context()->drawIndexed(KA_GFX_DRAW_POINTS, 2, 0, 0, 9);
        EXPECT_EQ(1, reports.countContaining("Indexed point lists are not supported by DirectX."));
        EXPECT_EQ(2u, draws().size());
    }
    // Unbinding the index array makes the loop below draw without indices.
    context()->setIndexArray(nullptr);

    const struct {
        KA_GFX_DRAW type;
        int count;
        D3DPRIMITIVETYPE dxType;
        int vertices;
    } cases[] = {{KA_GFX_DRAW_POINTS, 5, D3DPT_POINTLIST, 5},
                 {KA_GFX_DRAW_LINES, 5, D3DPT_LINELIST, 10},
                 {KA_GFX_DRAW_LINE_STRIP, 5, D3DPT_LINESTRIP, 6},
                 {KA_GFX_DRAW_TRIANGLES, 3, D3DPT_TRIANGLELIST, 9},
                 {KA_GFX_DRAW_TRIANGLE_STRIP, 5, D3DPT_TRIANGLESTRIP, 7},
                 {KA_GFX_DRAW_TRIANGLE_FAN, 5, D3DPT_TRIANGLEFAN, 7}};
    // Vertex counting is switched on here; the loop still checks it only when the context exposes
    // a switch that is on.
    context()->setStatistic(KA_GFX_STATISTIC_VERTEX_COUNT, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // getNumVerts derives the vertices from the primitive count. Lines take 2n and a line
        // strip n + 1; triangles take 3n, and strips and fans n + 2, so 5 strip triangles use 7
        // vertices.
        EXPECT_EQ(c.vertices, kaDxVisualContext::getNumVerts(c.type, c.count));
        resetLogs();
        const long long triangles = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT);
        const long long calls = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT);
        const long long vertices = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_VERTEX_COUNT);
        context()->drawNonIndexed(c.type, c.count, 0);
        ASSERT_EQ(1u, draws().size());
        EXPECT_EQ(c.dxType, draws()[0].type);
        EXPECT_EQ(static_cast<UINT>(c.count), draws()[0].primitiveCount);
        // The triangle counter grows by the primitive count for every type, points and lines
        // included.
        EXPECT_EQ(triangles + c.count, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_TRIANGLE_COUNT));
        EXPECT_EQ(calls + 1, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT));
        const bool* counting = kaDxVisualContext::getVertexStatisticsSwitch();
        if (counting && *counting) {
            EXPECT_EQ(vertices + c.vertices, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_VERTEX_COUNT));
        }
    }
    // A count of 0 touches neither the device nor the statistics; a type that cannot be drawn counts
    // no vertex.
    resetLogs();
    const long long calls = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT);
    // A count of 0 leaves both the draw log and the draw-call counter unchanged.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 0, 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(calls, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_DRAW_CALL_COUNT));
    {
        kaReportCapture reports;
        // Quads have no Direct3D primitive, so they yield 0 vertices and a report.
        EXPECT_EQ(0, kaDxVisualContext::getNumVerts(KA_GFX_DRAW_QUADS, 3));
        EXPECT_EQ(1, reports.countContaining("Unrecognized primitive type."));
    }
    endFrame();
}

TEST_F(Dx9GeometryTest, DrawMultipleDrawsOneStripPerPrimLength)
{
    // Entry 0 (4 vertices) is skipped; entry 1 (5 vertices) is drawn from vertex 0, entry 2 (6) from 5.
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(std::vector<Vertex>(11, Vertex{0.0f, 0.0f}), {kGreen});
    // Three strip lengths are configured: 4, 5 and 6 vertices.
    kaSmartPointer<kaPrimLengthArray> lengths(
        kaPrimLengthArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    lengths->configure(3, 32, context());
    lengths->setPrimLength(0, 4);
    lengths->setPrimLength(1, 5);
    lengths->setPrimLength(2, 6);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->setPrimLengthArray(lengths.getRaw());
    resetLogs();
    // Two strips from entry 1. The first starts at vertex 0 and is 5 - 2 = 3 triangles; the second
    // starts after it at vertex 5 and is 6 - 2 = 4 triangles. Entry 0's 4 vertices do not move the
    // start.
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 1);
    ASSERT_EQ(2u, draws().size());
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, draws()[0].type);
    EXPECT_EQ(0u, draws()[0].start);
    EXPECT_EQ(3u, draws()[0].primitiveCount);
    EXPECT_EQ(5u, draws()[1].start);
    EXPECT_EQ(4u, draws()[1].primitiveCount);
    endFrame();

    // Strips past the prim lengths are refused.
    kaReportCapture reports;
    resetLogs();
    // Three strips from entry 1 would need entries 1 to 3, but only 3 entries exist, so the call
    // is refused before any draw.
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 3, 0, 1);
    EXPECT_EQ(1, reports.countContaining("Primitive offset exceed the allocated number of primitive."));
    EXPECT_TRUE(draws().empty());
}

TEST_F(Dx9GeometryTest, DrawMultiplePixels)
{
    // Two strips of 4 vertices: the left half green, the right half blue.
    const std::vector<Vertex> vertices = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {-0.05f, -1.0f}, {-0.05f, 1.0f},
                                          {0.05f, -1.0f}, {0.05f, 1.0f}, {1.0f, -1.0f},   {1.0f, 1.0f}};
    kaSmartPointer<kaDx9VertexArray1_1> va =
        classic(vertices, {kGreen, kGreen, kGreen, kGreen, kBlue, kBlue, kBlue, kBlue});
    kaSmartPointer<kaPrimLengthArray> lengths(
        kaPrimLengthArray::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    lengths->configure(2, 32, context());
    lengths->setPrimLength(0, 4);
    lengths->setPrimLength(1, 4);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->setPrimLengthArray(lengths.getRaw());
    // Starting at entry 0 this time, both strips are drawn, one per length.
    context()->drawMultiple(KA_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 0, 0);
    EXPECT_EQ(kGreenPixel, pixelAt(-0.5f, 0.5f));
    EXPECT_EQ(kGreenPixel, pixelAt(-0.5f, -0.5f));
    EXPECT_EQ(kBluePixel, pixelAt(0.5f, 0.5f));
    EXPECT_EQ(kBluePixel, pixelAt(0.5f, -0.5f));
    // The centre lies in the gap between the strips, so it stays black.
    EXPECT_EQ(kBlack, pixelAt(0.0f, 0.0f));
    endFrame();
}

// ---------------------------------------------------------------------------
// Buffers: usage, pools, rotation, device loss

TEST_F(Dx9GeometryTest, VertexBufferUsageAndPools)
{
    const std::vector<Vertex> tri = kLeftTriangle;
    const struct {
        unsigned int usage;
        DWORD dxUsage;
    } cases[] = {{0, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC},
                 {KA_GFX_USAGE_EDIT_ONCE, D3DUSAGE_WRITEONLY},
                 {KA_GFX_USAGE_EDIT_ONCE | KA_GFX_USAGE_FREQUENT_UPDATES, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC},
                 {KA_GFX_USAGE_EDIT_ONCE | KA_GFX_USAGE_UPDATE_AFTER_DRAW, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC},
                 {KA_GFX_USAGE_EDIT_ONCE | kaDxVisualContext::KA_GFX_USAGE_DX_SOFTWARE_VERTEX_PROCESSING,
                  D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        resetLogs();
        kaSmartPointer<kaDx9VertexArray1_1> va = classic(tri, {kRed}, c.usage);
        ASSERT_EQ(1u, seam().bufferCreations.size());
        EXPECT_EQ(c.dxUsage, seam().bufferCreations[0].usage);
    }

    // Out of video memory: a system-memory buffer, one notice, and the defragment request.
    seam().createBufferResult = [](UINT, DWORD, D3DPOOL pool) {
        return pool == D3DPOOL_DEFAULT ? static_cast<HRESULT>(D3DERR_OUTOFVIDEOMEMORY) : S_OK;
    };
    // The flag is cleared first, so its state after the creation shows that the failure set it.
    context()->setNeedDefragment(false);
    {
        kaReportCapture reports;
        resetLogs();
        kaSmartPointer<kaDx9VertexArray1_1> va = classic(tri, {kRed});
        EXPECT_TRUE(va->vertexBufferExists_Dx());
        // Two creations: the failed attempt in the default pool, then the one in system memory.
        ASSERT_EQ(2u, seam().bufferCreations.size());
        EXPECT_EQ(D3DPOOL_SYSTEMMEM, seam().bufferCreations[1].pool);
        EXPECT_EQ(1, reports.countContaining("Unable to allocate vertex buffer in D3DPOOL_DEFAULT."));
        EXPECT_TRUE(context()->getNeedDefragment());
        context()->setNeedDefragment(false);
        // Index arrays follow the same fallback: system memory, one notice, and the defragment
        // request set again.
        kaSmartPointer<kaIndexArray> ia = indices({0, 1, 2}, KA_GFX_INDEX_SIZE_16_BIT);
        EXPECT_TRUE(kaDxIndexArray::dynamicCast(ia.getRaw())->indexBufferExists_Dx());
        EXPECT_EQ(D3DPOOL_SYSTEMMEM, seam().bufferCreations.back().pool);
        EXPECT_EQ(1, reports.countContaining("Unable to allocate index buffer in D3DPOOL_DEFAULT."));
        EXPECT_TRUE(context()->getNeedDefragment());
        // It still draws.
        beginFrame();
        context()->setVertexArray(va.getRaw());
        context()->setIndexArray(ia.getRaw());
        // Buffers in system memory still draw, as the red pixel shows.
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        EXPECT_EQ(kRedPixel, pixelAt(-0.7f, 0.0f));
        endFrame();
        context()->setIndexArray(nullptr);
    }
    // Any other failure: no buffer, the array draws from system memory and is not registered.
    seam().createBufferResult = [](UINT, DWORD, D3DPOOL) { return static_cast<HRESULT>(E_FAIL); };
    {
        kaReportCapture reports;
        kaSmartPointer<kaDx9VertexArray1_1> va = classic(tri, {kRed});
        EXPECT_FALSE(va->vertexBufferExists_Dx());
        EXPECT_EQ(nullptr, va->getContext_Dx());
        EXPECT_EQ(1, reports.countContaining("Failed to create vertex buffer with 3 vertices."));
        // find returns -1 for an array that is not registered, so adding 1 gives 0.
        EXPECT_EQ(0, context()->getRegisteredVertexArrays()->find(va.getRaw()) + 1);
    }
    // The hook is cleared, so buffer creation on the seam succeeds again.
    seam().createBufferResult = nullptr;
}

TEST_F(Dx9GeometryTest, TripleBuffersRotateAtEachRefill)
{
    const long long allocated = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED);
    resetLogs();
    // A triple-buffered array makes three buffers of 3 vertices times 16 bytes, 48 bytes each, and
    // the allocation statistic grows by all 144 bytes.
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(kLeftTriangle, {kRed}, KA_GFX_USAGE_TRIPLE_BUFFER_DX);
    ASSERT_EQ(3u, seam().bufferCreations.size());
    for (const auto& creation : seam().bufferCreations) EXPECT_EQ(48u, creation.length);
    EXPECT_EQ(allocated + 3 * 48, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED));
    void* const first = va->getVertexBufferInternal();
    void* const second = va->getVertexBufferDoubleInternal();
    void* const third = va->getVertexBufferTripleInternal();
    // Each refill writes the buffer the device used least recently.
    std::vector<void*> written;
    // Each pass dirties vertex 0 so the update really refills; the buffer it writes then becomes
    // the array's current one.
    for (int refill = 0; refill < 4; ++refill) {
        va->setColor(0, kRed);
        va->updateVertexBuffer_Dx();
        written.push_back(va->getVertexBufferInternal());
    }
    // The rotation runs from the first buffer to the second, the third, back to the first, and on
    // to the second again.
    EXPECT_EQ(std::vector<void*>({second, third, first, second}), written);

    // Setting the usage on an array with a buffer makes the buffers again; no error on rotation.
    kaSmartPointer<kaDx9VertexArray1_1> other = classic(kLeftTriangle, {kRed});
    kaReportCapture reports;
    // other already has a buffer, so changing its usage to triple buffering has to make the extra
    // buffers before the update below rotates through them.
    other->setUsageFlags(KA_GFX_USAGE_TRIPLE_BUFFER_DX);
    EXPECT_NE(nullptr, other->getVertexBufferTripleInternal());
    other->setColor(0, kRed);
    other->updateVertexBuffer_Dx();
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    va = nullptr;
    other = nullptr;
    // Releasing both arrays frees every buffer they made, so the allocation statistic returns to
    // its starting value.
    EXPECT_EQ(allocated, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_VERTEX_BUFFER_ALLOCATED));
}

TEST_F(Dx9GeometryTest, BuffersSurviveADeviceResetWithTheirContents)
{
    const std::vector<Vertex> quad = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(quad, {kGreen});
    kaSmartPointer<kaIndexArray> ia = indices({0, 1, 2, 3}, KA_GFX_INDEX_SIZE_16_BIT);
    // The second-generation array makes its buffer only when it is configured, which here happens
    // at its first draw below.
    kaSmartPointer<kaVertexArray2> a2 = makeFlatArray2(kRightTriangle, {kBlue});
    beginFrame();
    context()->setVertexArray(a2.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    endFrame();
    kaDxVertexStream* vs = kaDxVertexStream::dynamicCast(a2->getVertexStream());
    ASSERT_NE(nullptr, vs);
    ASSERT_TRUE(vs->vertexBufferExists_Dx());
    EXPECT_FALSE(vs->vertexBufferDirty_Dx());

    for (bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild);
        resetLogs();
        // In the second pass Reset answers D3DERR_DEVICELOST until cleared below, yet resetDevice
        // still succeeds.
        if (rebuild) seam().inject("IDirect3DDevice9::Reset", D3DERR_DEVICELOST);
        ASSERT_TRUE(context()->resetDevice());
        seam().clear("IDirect3DDevice9::Reset");
        // Released and made again in the default pool, dirty, still registered.
        int vertexBuffers = 0, indexBuffers = 0;
        // Every buffer made again goes into the default pool: two vertex buffers (the classic
        // array and the stream) and the index buffer.
        for (const auto& creation : seam().bufferCreations) {
            EXPECT_EQ(D3DPOOL_DEFAULT, creation.pool);
            (creation.index ? indexBuffers : vertexBuffers)++;
        }
        EXPECT_EQ(2, vertexBuffers);
        EXPECT_EQ(1, indexBuffers);
        // The new buffers are marked dirty, so the next draw uploads the kept data; the green and
        // blue pixels below show that the contents came back.
        EXPECT_TRUE(va->vertexBufferDirty_Dx());
        EXPECT_TRUE(vs->vertexBufferDirty_Dx());
        EXPECT_EQ(1, context()->getRegisteredVertexArrays()->getCount());
        EXPECT_EQ(1, context()->getRegisteredVertexStreams()->getCount());
        EXPECT_EQ(1, context()->getRegisteredIndexArrays()->getCount());

        beginFrame();
        context()->setVertexArray(va.getRaw());
        context()->setIndexArray(ia.getRaw());
        context()->draw(KA_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
        EXPECT_EQ(kGreenPixel, pixelAt(0.5f, 0.5f));
        context()->setIndexArray(nullptr);
        // Only colour is cleared between the two draws, so the blue check sees just the second
        // draw.
        context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
        context()->setVertexArray(a2.getRaw(), 0);
        context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
        EXPECT_EQ(kBluePixel, pixelAt(0.3f, 0.0f));
        EXPECT_EQ(kBlack, pixelAt(-0.5f, 0.0f));
        endFrame();
    }

    // A restore that fails detaches the object from the context (which it then no longer points to);
    // it keeps its data and gets a buffer again when it is next bound.
    seam().createBufferResult = [](UINT, DWORD, D3DPOOL) { return static_cast<HRESULT>(E_FAIL); };
    {
        kaReportCapture reports;
        ASSERT_TRUE(context()->resetDevice());
        EXPECT_EQ(1, reports.countContaining("Failed to restore index buffer with 4 indices."));
        // No "not found." report appears, so detaching during the restore does not try to
        // unregister an object twice.
        EXPECT_EQ(0, reports.countContaining("not found."));
        EXPECT_EQ(0, context()->getRegisteredVertexArrays()->getCount());
        EXPECT_EQ(0, context()->getRegisteredVertexStreams()->getCount());
        EXPECT_EQ(0, context()->getRegisteredIndexArrays()->getCount());
        EXPECT_FALSE(va->vertexBufferExists_Dx());
        EXPECT_EQ(nullptr, va->getContext_Dx());
        EXPECT_EQ(nullptr, vs->getContext_Dx());
    }
    // With creation working again, binding the array and drawing makes its buffer anew, which the
    // DrawIndexedPrimitive below shows.
    seam().createBufferResult = nullptr;
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->setIndexArray(ia.getRaw());
    resetLogs();
    context()->draw(KA_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
    EXPECT_EQ("DrawIndexedPrimitive", draws().at(0).call);
    EXPECT_EQ(kGreenPixel, pixelAt(-0.5f, -0.5f));
    endFrame();
    context()->setIndexArray(nullptr);
}

TEST_F(Dx9GeometryTest, ReleasingTheContextDetachesEveryArray)
{
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(kLeftTriangle, {kRed});
    kaSmartPointer<kaIndexArray> ia = indices({0, 1, 2}, KA_GFX_INDEX_SIZE_16_BIT);
    kaSmartPointer<kaVertexArray2> a2 = makeFlatArray2(kRightTriangle, {kBlue});
    // The array is configured directly here, so its stream has a buffer before any draw.
    ASSERT_TRUE(a2->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context()));
    kaDxVertexStream* vs = kaDxVertexStream::dynamicCast(a2->getVertexStream());
    ASSERT_TRUE(vs->vertexBufferExists_Dx());
    // A copy gets a buffer of its own on the same context.
    kaSmartPointer<kaObject> copy = va->createCopyRef(true);
    kaDxVertexArray1_1* copied = kaDxVertexArray1_1::dynamicCast(copy.getRaw());
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(context(), copied->getContext_Dx());
    EXPECT_TRUE(copied->vertexBufferExists_Dx());
    EXPECT_NE(va->getVertexBufferInternal(), copied->getVertexBufferInternal());
    copy = nullptr;

    // Every object, whatever its kind, loses its context pointer and its buffer when the context
    // is released.
    releaseContext();
    EXPECT_EQ(nullptr, va->getContext_Dx());
    EXPECT_FALSE(va->vertexBufferExists_Dx());
    EXPECT_EQ(nullptr, kaDxIndexArray::dynamicCast(ia.getRaw())->getContext_Dx());
    EXPECT_EQ(nullptr, vs->getContext_Dx());
    EXPECT_FALSE(vs->vertexBufferExists_Dx());
}

// ---------------------------------------------------------------------------
// Second-generation arrays and declarations

TEST_F(Dx9GeometryTest, SecondGenerationArrayWithTwoStreams)
{
    // Positions on stream 0, colours on stream 1.
    kaSmartPointer<kaVertexArray2> positions = makeFlatArray2(kLeftTriangle, {});
    kaSmartPointer<kaVertexArray2> colors = makeArray2();
    attach(colors, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeColorList({kRed}, 3));
    resetLogs();
    beginFrame();
    context()->setVertexArray(positions.getRaw(), 0);
    context()->setVertexArray(colors.getRaw(), 1);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(kRedPixel, pixelAt(-0.7f, 0.0f));
    EXPECT_EQ(kBlack, pixelAt(0.5f, 0.0f));
    // Both arrays were configured by the draw, each with a dynamic buffer (read-write access).
    ASSERT_EQ(2u, seam().bufferCreations.size());
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC), seam().bufferCreations[0].usage);
    ASSERT_EQ(1u, seam().declarations.size());
    const std::vector<D3DVERTEXELEMENT9>& decl = seam().declarations[0];
    ASSERT_EQ(3u, decl.size());
    EXPECT_TRUE(sameElement(decl[0], 0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
    EXPECT_TRUE(sameElement(decl[1], 1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
    EXPECT_EQ(0xFF, decl[2].Stream);
    // One stream source per bound stream, with the streams' strides.
    ASSERT_EQ(2u, seam().streamSources.size());
    EXPECT_EQ(12u, seam().streamSources[0].stride);
    EXPECT_EQ(1u, seam().streamSources[1].stream);
    EXPECT_EQ(4u, seam().streamSources[1].stride);
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ("DrawPrimitive", draws()[0].call);

    // The same layout again: looked up, not created; a new layout gets its own declaration.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    context()->setVertexArray(nullptr, 1);
    kaSmartPointer<kaVertexArray2> coloured = makeFlatArray2(kRightTriangle, {kGreen});
    context()->setVertexArray(coloured.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(kGreenPixel, pixelAt(0.3f, 0.0f));
    context()->setVertexArray(positions.getRaw(), 0);
    context()->setVertexArray(colors.getRaw(), 1);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    endFrame();
    EXPECT_EQ(2u, seam().declarations.size());
    EXPECT_EQ(2, seam().calls("IDirect3DDevice9::CreateVertexDeclaration"));
    // Stream 1 is emptied so the colour array is not left bound.
    context()->setVertexArray(nullptr, 1);
}

TEST_F(Dx9GeometryTest, SecondGenerationKeyAndElementsOfTheBoundStreams)
{
    // makeFlatArray2 with a colour lays the colour out first, so the position follows it at byte
    // 4.
    kaSmartPointer<kaVertexArray2> a = makeFlatArray2(kLeftTriangle, {kRed});
    kaSmartPointer<kaVertexArray2> b = makeArray2();
    attach(b, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaVec2fList>(3));
    attach(b, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaVec3fList>(3));
    // Both arrays are configured up front, so their streams have element lists before anything is
    // drawn.
    ASSERT_TRUE(a->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context()));
    ASSERT_TRUE(b->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context()));
    context()->setVertexArray(a.getRaw(), 0);
    context()->setVertexArray(b.getRaw(), 1);
    D3DVERTEXELEMENT9 elements[kaDxVisualContext::MAX_VERTEX_ELEMENTS];
    // The elements come from the bound streams in stream order, each with offsets inside its own
    // stream.
    context()->buildVertexElementList2_Dx(elements);
    // Stream 0: colour at 0, position at 4; stream 1: texture coordinates at 0, normal (usage index 1) at 8.
    EXPECT_TRUE(sameElement(elements[0], 0, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
    EXPECT_TRUE(sameElement(elements[1], 0, 4, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0));
    EXPECT_TRUE(sameElement(elements[2], 1, 0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0));
    EXPECT_TRUE(sameElement(elements[3], 1, 8, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 1));
    EXPECT_EQ(0xFF, elements[4].Stream);

    // The key: 7, then per element stream, usage and offset, times 31 each; the streams keep their lists.
    unsigned int key = 7;
    const int expected[4][3] = {{0, D3DDECLUSAGE_COLOR, 0},
                                {0, D3DDECLUSAGE_POSITION, 4},
                                {1, D3DDECLUSAGE_TEXCOORD, 0},
                                {1, D3DDECLUSAGE_NORMAL, 8}};
    for (const auto& e : expected) {
        // The arithmetic is unsigned, so the key wraps around the same way the context's does.
        key = key * 31u + static_cast<unsigned int>(e[0]);
        key = key * 31u + static_cast<unsigned int>(e[1]);
        key = key * 31u + static_cast<unsigned int>(e[2]);
    }
    EXPECT_EQ(key, context()->computeVertexDeclarationHash());
    kaDxCommonVertexStream* first = kaDxCommonVertexStream::dynamicCast(a->getVertexStream());
    // Stream 0 holds its own two elements, colour and position.
    EXPECT_EQ(2, first->getDxVertexDeclaration()->getCount());
    // Resetting the stream empties its list.
    a->reset();
    EXPECT_EQ(0, first->getDxVertexDeclaration()->getCount());
    context()->setVertexArray(nullptr, 1);
    context()->setVertexArray(nullptr, 0);
}

TEST_F(Dx9GeometryTest, StreamElementBuilderRules)
{
    // Sizes come from the declaration type: FLOAT3 is 12 bytes, FLOAT16_4 is 8 and UBYTE4 is 4.
    EXPECT_EQ(12, getDeclTypeSize(D3DDECLTYPE_FLOAT3));
    EXPECT_EQ(8, getDeclTypeSize(D3DDECLTYPE_FLOAT16_4));
    EXPECT_EQ(4, getDeclTypeSize(D3DDECLTYPE_UBYTE4));
    {
        kaReportCapture reports;
        // An unknown type is reported and sized 0.
        EXPECT_EQ(0, getDeclTypeSize(D3DDECLTYPE_UNUSED));
        EXPECT_EQ(1, reports.countContaining("Unknown decl type"));
    }
    const struct {
        VD::KA_VERTEX_COMPONENT_TYPE type;
        int index;
        bool accepted;
    } components[] = {{VD::KA_VERTEX_COMPONENT_TEXCOORD, 8, false}, {VD::KA_VERTEX_COMPONENT_TEXCOORD, 7, true},
                      {VD::KA_VERTEX_COMPONENT_WEIGHT, 1, false},   {VD::KA_VERTEX_COMPONENT_TANGENT, 5, true},
                      {VD::KA_VERTEX_COMPONENT_RADIAN, 0, false},   {VD::KA_VERTEX_COMPONENT_POSITION, 1, true},
                      {VD::KA_VERTEX_COMPONENT_POSITION, 2, false}, {VD::KA_VERTEX_COMPONENT_NONE, 0, false}};
    for (const auto& c : components) {
        EXPECT_EQ(c.accepted, kaDxCommonVertexArray2::validateComponent_Dx(c.type, c.index))
            << c.type << " " << c.index;
    }

    // Two positions (one packed as FLOAT16_4), byte texture coordinates without compression type, and
    // weights and indices under skinning on the processor (a stream laid out without a context).
    kaSmartPointer<kaVertexStream> stream(
        kaVertexStream::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaVertexDataList> list(kaVertexDataList::instantiateRefTracked(16, "Gfx"));
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3)).getRaw());
    kaSmartPointer<kaVertexData> packed = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 1, makeList<kaVec4fList>(3));
    packed->setCompressionType(D3DDECLTYPE_FLOAT16_4);
    list->append(packed.getRaw());
    // Six bytes with 2 per vertex: 3 vertices of 2-byte texture coordinates.
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeList<kaUnsignedCharList>(6), 2).getRaw());
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaFloatList>(6), 2).getRaw());
    list->append(makeBlock(VD::KA_VERTEX_COMPONENT_INDEX, 0, makeList<kaUnsignedCharList>(6), 2).getRaw());
    {
        // The stream is configured with no context, and the capture holds back whatever that
        // configure reports.
        kaReportCapture quiet;
        ASSERT_TRUE(stream->configure(list, nullptr, nullptr, nullptr));
    }
    D3DVERTEXELEMENT9 elements[16];
    // Three elements come out: the weights and indices get none here, and the rest are laid out on
    // stream 1.
    ASSERT_EQ(3, buildStreamVertexElements(stream.getRaw(), 1, elements));
    // Byte texture coordinates with no compression type get the UNUSED type and take 2 bytes, so
    // the first position starts at byte 2.
    EXPECT_TRUE(sameElement(elements[0], 1, 0, D3DDECLTYPE_UNUSED, D3DDECLUSAGE_TEXCOORD, 0));
    // The first position starts at byte 2 and takes 12 bytes, so the packed one starts at 2 + 12 =
    // 14.
    EXPECT_TRUE(sameElement(elements[1], 1, 2, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 1));
    // The packed position advances by its block's size (16 bytes), not by the type's.
    EXPECT_TRUE(sameElement(elements[2], 1, 14, D3DDECLTYPE_FLOAT16_4, D3DDECLUSAGE_POSITION, 2));

    kaSmartPointer<kaVertexArray2> empty = makeArray2();
    kaReportCapture reports;
    // An array without a stream builds no element and reports the missing stream.
    EXPECT_EQ(0, kaDxCommonVertexArray2::dynamicCast(empty.getRaw())->buildVertexElementList(0, elements));
    EXPECT_EQ(1, reports.countContaining("Vertex stream should not be NULL"));
}

TEST_F(Dx9GeometryTest, StreamBufferUsageFollowsTheAccessMode)
{
    for (kaVertexStream::KA_VERTEX_ACCESS_MODE mode :
         {kaVertexStream::KA_VERTEX_ACCESS_READ, kaVertexStream::KA_VERTEX_ACCESS_READ_WRITE}) {
        SCOPED_TRACE(mode);
        kaSmartPointer<kaVertexArray2> array = makeFlatArray2(kLeftTriangle, {kRed});
        kaSmartPointer<kaVertexStream> stream(
            kaVertexStream::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
        // The access mode has to be set before configure, since configure chooses the buffer usage
        // from it.
        stream->setAccessMode(mode);
        array->setVertexStream(stream);
        resetLogs();
        ASSERT_TRUE(array->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context()));
        ASSERT_EQ(1u, seam().bufferCreations.size());
        // Read access gives a static buffer; read-write gives a dynamic one.
        const DWORD expected =
            mode == kaVertexStream::KA_VERTEX_ACCESS_READ ? D3DUSAGE_WRITEONLY : D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
        EXPECT_EQ(expected, seam().bufferCreations[0].usage);
        // Colour plus position make 16 bytes per vertex over 3 vertices: 48 bytes.
        EXPECT_EQ(3u * 16u, seam().bufferCreations[0].length);
    }

    // A stream whose vertex takes no bytes gets no buffer and stays unregistered.
    kaSmartPointer<kaVertexArray2> weightsOnly = makeArray2();
    attach(weightsOnly, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeList<kaFloatList>(3));
    kaReportCapture reports;
    // Weights alone lay out no bytes, so the stride is 0. The buffer is refused, and the stream
    // gets no context and no registration.
    weightsOnly->configure(KA_GFX_DRAW_TRIANGLES, nullptr, nullptr, context());
    kaDxVertexStream* vs = kaDxVertexStream::dynamicCast(weightsOnly->getVertexStream());
    ASSERT_NE(nullptr, vs);
    EXPECT_EQ(1, reports.countContaining("Can not create 0 length vertex buffers (getCount() = 3, stride = 0)."));
    EXPECT_EQ(1, reports.countContaining("Failed to create vertex buffer with 3 vertices."));
    EXPECT_EQ(nullptr, vs->getContext_Dx());
    EXPECT_EQ(-1, context()->getRegisteredVertexStreams()->find(vs));
}

// ---------------------------------------------------------------------------
// Skinning on the processor

TEST_F(Dx9GeometryTest, ClassicSkinnedMeshLandsWhereItsMatricesPutIt)
{
    GfxSettings settings;
    // With shader blending disabled the reopened context skins on the processor, as the assertion
    // after configure checks.
    settings.set("disableVertexShaderBlending", 1);
    ASSERT_TRUE(opens());
    // The left triangle, vertices 0 and 1 on matrix 0 (moves right by 1.0), vertex 2 on matrix 1 (stays).
    kaSmartPointer<kaDx9VertexArray1_1> va = makeVertexArray();
    va->configure(formatOf(true, false, true, 0, 1, 1), 3, 0, context());
    ASSERT_FALSE(va->getVertexShaderBlendingState_Dx());
    for (unsigned int v = 0; v < 3; ++v) {
        va->setPosition(v, kaVec3f(kLeftTriangle[v].x, kLeftTriangle[v].y, 0.5f));
        va->setColor(v, kRed);
        va->setWeight(0, v, 1.0f);
        // Every vertex is fully on one matrix: vertices 0 and 1 on matrix 0, vertex 2 on matrix 1.
        va->setBlendMatrixIndex(0, v, v < 2 ? 0 : 1);
    }
    alignas(16) static kaMatrix44f matrices[2];
    matrices[0].makeIdentity();
    matrices[0].setTranslation(kaVec3f(1.0f, 0.0f, 0.0f));
    matrices[1].makeIdentity();
    context()->setBlendingMatrices(2, matrices);
    // Blending takes effect from the next draw, using the two matrices set just above.
    context()->setVertexBlendingState(true);

    const long long blended = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // Vertices (0.1, -0.9), (0.1, 0.9), (-0.1, 0): a thin triangle across the middle, wider on the right.
    EXPECT_EQ(kRedPixel, pixelAt(0.05f, 0.0f));
    EXPECT_EQ(kBlack, pixelAt(-0.7f, 0.0f));
    kaVec3f moved;
    // The deformed position is read straight from the vertex memory at the position offset: -0.9 +
    // 1.0 = 0.1.
    std::memcpy(&moved, VERTEX_DATA(va.getRaw(), 0) + va->getPositionOffset_Dx(), sizeof moved);
    EXPECT_FLOAT_EQ(0.1f, moved.x);
    // The undeformed positions stay what the accessors give.
    EXPECT_FLOAT_EQ(-0.9f, va->getPosition(0)->x);
    // Each of the 3 vertices counts once as blended on the processor.
    EXPECT_EQ(blended + 3, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
    // Once per blend sequence: a second draw does not blend again; new matrices do.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(blended + 3, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
    // Setting the matrices again starts a new blend sequence, so the next draw blends the 3
    // vertices once more.
    context()->setBlendingMatrices(2, matrices);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(blended + 6, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
    endFrame();

    // Blending without matrices does nothing; too many matrices are reported and still blend.
    kaReportCapture reports;
    // With a matrix count of 0 the call only reports and blends nothing; the counter check below
    // shows that.
    va->blendVertices(99, 0, matrices, nullptr, false);
    EXPECT_EQ(1, reports.countContaining("attempting to blendVertices with no blend matrices."));
    std::vector<kaMatrix44f> many(300);
    // 300 matrices exceed the 256 supported, which is reported, yet the 3 vertices are still
    // blended: 3 + 3 + 3 = 9.
    va->blendVertices(100, 300, many.data(), nullptr, false);
    EXPECT_EQ(1, reports.countContaining("no more than 256 matrices are supported for vertex blending!!"));
    EXPECT_EQ(blended + 9, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
}

TEST_F(Dx9GeometryTest, StreamSkinnedOnTheProcessorDrawsItsDeformedPositions)
{
    // Second-generation streams skin on the processor unless a vertex shader does it.
    kaSmartPointer<kaVertexArray2> array = makeFlatArray2(kLeftTriangle, {kGreen});
    // Two weights and two bone indices per vertex: vertex 0 is half on matrix 0 and half on matrix
    // 1, and vertices 1 and 2 are fully on matrix 0.
    kaSmartPointer<kaFloatList> weights = makeListOf<kaFloatList>({0.5f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f});
    kaSmartPointer<kaUnsignedCharList> boneIndices = makeListOf<kaUnsignedCharList>({0, 1, 0, 1, 0, 1});
    attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, weights, 2);
    attach(array, VD::KA_VERTEX_COMPONENT_INDEX, 0, boneIndices, 2);
    alignas(16) static kaMatrix44f matrices[2];
    matrices[0].makeIdentity();
    matrices[0].setTranslation(kaVec3f(1.0f, 0.0f, 0.0f));
    matrices[1].makeIdentity();
    // Matrix 1 moves by (1.0, 0.2), so half of it on top of half of matrix 0 moves vertex 0 by
    // (1.0, 0.1).
    matrices[1].setTranslation(kaVec3f(1.0f, 0.2f, 0.0f));
    context()->setBlendingMatrices(2, matrices);
    context()->setVertexBlendingState(true);

    const long long blended = kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT);
    beginFrame();
    context()->setVertexArray(array.getRaw(), 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    kaDxVertexStream* vs = kaDxVertexStream::dynamicCast(array->getVertexStream());
    ASSERT_NE(nullptr, vs);
    EXPECT_FALSE(vs->getVertexShaderBlendingState());
    ASSERT_NE(nullptr, vs->getInitialPositions());
    // Vertex 0 is half on each matrix: (-0.9 + 1.0, -0.9 + 0.1); the others move right by 1.0.
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_POSITION;
    edit._useAbstractData = false;
    // With _useAbstractData false the edit gives the stream's stored positions, which already hold
    // the blended values.
    vs->getEditableComponent(edit);
    ASSERT_NE(nullptr, edit._componentData);
    kaVec3f p0;
    std::memcpy(&p0, edit._componentData, sizeof p0);
    EXPECT_NEAR(0.1f, p0.x, 1e-6f);
    EXPECT_NEAR(-0.8f, p0.y, 1e-6f);
    vs->commitComponentEdits(edit);
    // The deformed triangle is (0.1, -0.8), (0.1, 0.9), (0.9, 0.0), which covers (0.3, 0.0) and
    // leaves the left half black.
    EXPECT_EQ(kGreenPixel, pixelAt(0.3f, 0.0f));
    EXPECT_EQ(kBlack, pixelAt(-0.5f, 0.0f));
    EXPECT_EQ(blended + 3, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
    // The commit above dirtied the buffer, so the same sequence blends again; then not any more.
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(blended + 6, kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_CPU_BLEND_VERTEX_COUNT));
    endFrame();
}

// ---------------------------------------------------------------------------
// Sprites

TEST_F(Dx9GeometryTest, SpriteArraysDrawCameraFacingQuads)
{
    kaSmartPointer<kaSpriteArray2> sprites(
        kaSpriteArray2::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaVec3fList> centres =
        makeListOf<kaVec3fList>({kaVec3f(-0.5f, 0.5f, 0.5f), kaVec3f(0.5f, -0.5f, 0.5f)});
    kaSmartPointer<kaVertexData> positions = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, centres);
    sprites->getObjectList()->append(positions.getRaw());
    // One colour per sprite: red for the first, blue for the second.
    kaSmartPointer<kaVertexData> colours = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, makeColorList({kRed, kBlue}, 2));
    sprites->getObjectList()->append(colours.getRaw());
    kaSmartPointer<kaFloatList> sizeList = makeListOf<kaFloatList>({0.25f, 0.25f});
    kaSmartPointer<kaVertexData> sizes = makeBlock(VD::KA_VERTEX_COMPONENT_SIZE, 0, sizeList);
    sprites->getObjectList()->append(sizes.getRaw());
    // The sprites are configured on the context and then bound; drawSprites draws from the arrays
    // this configure prepares.
    ASSERT_TRUE(sprites->configure(context(), 3));
    context()->setSpriteArray(sprites.getRaw());

    beginFrame();
    resetLogs();
    // Two sprites make 4 corners each, 8 vertices in all, drawn as 2 triangles each from index 0.
    context()->drawSprites(2, 0);
    // Each sprite is a quad of half-size 0.25 around its centre.
    EXPECT_EQ(kRedPixel, pixelAt(-0.5f, 0.5f));
    // (-0.7, 0.3) is 0.2 from the first centre on each axis, inside its half-size of 0.25. (-0.2,
    // 0.5) is 0.3 away and stays black.
    EXPECT_EQ(kRedPixel, pixelAt(-0.7f, 0.3f));
    EXPECT_EQ(kBluePixel, pixelAt(0.5f, -0.5f));
    EXPECT_EQ(kBlack, pixelAt(-0.5f, -0.5f));
    EXPECT_EQ(kBlack, pixelAt(-0.2f, 0.5f));
    ASSERT_EQ(1u, draws().size());
    EXPECT_EQ("DrawIndexedPrimitive", draws()[0].call);
    EXPECT_EQ(D3DPT_TRIANGLELIST, draws()[0].type);
    EXPECT_EQ(8u, draws()[0].numVertices);
    EXPECT_EQ(0u, draws()[0].start);
    EXPECT_EQ(4u, draws()[0].primitiveCount);

    // The second sprite alone: the next ring array, from index 6.
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    resetLogs();
    context()->drawSprites(1, 1);
    ASSERT_EQ(1u, draws().size());
    // With 6 indices per sprite, the second sprite starts at index 6 and is 2 triangles.
    EXPECT_EQ(6u, draws()[0].start);
    EXPECT_EQ(2u, draws()[0].primitiveCount);
    EXPECT_EQ(kBluePixel, pixelAt(0.5f, -0.5f));
    EXPECT_EQ(kBlack, pixelAt(-0.5f, 0.5f));
    endFrame();
    // The sprite array's bindings are taken off again.
    EXPECT_EQ(nullptr, context()->getVertexArray(0u));
    EXPECT_EQ(nullptr, context()->getIndexArray());
    context()->setSpriteArray(nullptr);
}

TEST_F(Dx9GeometryTest, SpriteArraysPastSixteenBitCornersDrawTheirLastSprites)
{
    // 16385 sprites: 65540 corners. All but the last lie outside the view; the last sits in the middle.
    const int count = 16385;
    kaSmartPointer<kaSpriteArray2> sprites(
        kaSpriteArray2::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
    kaSmartPointer<kaVec3fList> centres = makeList<kaVec3fList>(count);
    // Centres at (5, 5) lie far outside clip space, so only the last sprite can light a pixel.
    for (int s = 0; s < count; ++s) centres->getArray()[s] = kaVec3f(5.0f, 5.0f, 0.5f);
    centres->getArray()[count - 1] = kaVec3f(0.0f, 0.0f, 0.5f);
    kaSmartPointer<kaVertexData> positions = makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, centres);
    sprites->getObjectList()->append(positions.getRaw());
    kaSmartPointer<kaVertexData> colours = makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, makeColorList({kRed}, count));
    sprites->getObjectList()->append(colours.getRaw());
    ASSERT_TRUE(sprites->configure(context(), 1));
    context()->setSpriteArray(sprites.getRaw());

    beginFrame();
    context()->drawSprites(count, 0);
    EXPECT_EQ(kRedPixel, pixelAt(0.0f, 0.0f));
    context()->clearRenderDestination(KA_GFX_RENDER_BUFFER_BITS_COLOR);
    // Drawing only the last sprite, starting at sprite 16384, has to reach its corners too.
    context()->drawSprites(1, count - 1);
    EXPECT_EQ(kRedPixel, pixelAt(0.0f, 0.0f));
    endFrame();
    context()->setSpriteArray(nullptr);
}

// ---------------------------------------------------------------------------
// Bindings and the dirty mask

TEST_F(Dx9GeometryTest, StateUpdateRunsOnlyForDirtyGroups)
{
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(kLeftTriangle, {kRed});
    kaSmartPointer<kaVertexArray2> a2 = makeFlatArray2(kRightTriangle, {kGreen});
    beginFrame();
    context()->setVertexArray(va.getRaw());
    // A classic array does not use the second-generation path, and binding it marks the
    // second-generation bindings to be discarded.
    EXPECT_FALSE(context()->getUsesVertexArray2());
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_DISCARD_VERTEX_ARRAY2));
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    // The draw sends everything that was dirty, so no dirty flag is left.
    EXPECT_EQ(0u, context()->getDirtyFlags());

    // Nothing dirty: no declaration, no stream binding; only the buffer refresh (the edit below).
    resetLogs();
    // The colour edit dirties only the buffer, so the next draw refreshes it without setting a
    // declaration or a stream again.
    va->setColor(0, kGreen);
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::SetVertexDeclaration"));
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::SetStreamSource"));
    EXPECT_FALSE(va->vertexBufferDirty_Dx());
    ASSERT_EQ(1u, draws().size());

    // The other generation: its discard bit, its declaration and its stream.
    resetLogs();
    context()->setVertexArray(a2.getRaw(), 0);
    EXPECT_TRUE(context()->getUsesVertexArray2());
    // Binding the second generation marks the classic bindings for discard, and its draw sets one
    // declaration and one stream source.
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_DISCARD_VERTEX_ARRAY1_1));
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetVertexDeclaration"));
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::SetStreamSource"));
    EXPECT_EQ(kGreenPixel, pixelAt(0.3f, 0.0f));
    endFrame();
    // getVertexArray() still gives the classic array after the other generation's draw, so that
    // binding is kept.
    EXPECT_EQ(va.getRaw(), context()->getVertexArray());

    kaReportCapture reports;
    // Stream 16 is past the last stream, so the binding is refused, and reading that stream back
    // reports an invalid index.
    context()->setVertexArray(a2.getRaw(), 16);
    EXPECT_EQ(1, reports.countContaining("You cannot assign a DxVertexArray2 above the maximum number of streams."));
    EXPECT_EQ(nullptr, context()->getVertexArray(16u));
    EXPECT_EQ(1, reports.countContaining("Invalid stream index for a vertex array."));
    // Unregistering an array that was never registered is reported and leaves the list at its one
    // array.
    context()->unregisterVertexArray(makeVertexArray().getRaw());
    EXPECT_EQ(1, reports.countContaining("Vertex array not found."));
    EXPECT_EQ(1, context()->getRegisteredVertexArrays()->getCount());
    // A device made for hardware vertex processing cannot switch to software processing.
    if (context()->getDxDeviceFlags() & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        context()->setSoftwareVertexProcessingState_Dx(true);
        EXPECT_EQ(1, reports.countContaining("Software vertex processing is not available"));
        EXPECT_FALSE(context()->getSoftwareVertexProcessingState_Dx());
    }
    context()->setVertexArray(nullptr, 0);
}

TEST_F(Dx9GeometryTest, SwitchingToSoftwareBlendingMakesADynamicBufferAndBindsAgain)
{
    kaSmartPointer<kaDx9VertexArray1_1> va = makeVertexArray();
    // Edit-once usage gives a static buffer while the shader does the blending.
    va->configure(formatOf(true, false, true, 0, 2, 2), 3, KA_GFX_USAGE_EDIT_ONCE, context());
    ASSERT_TRUE(va->getVertexShaderBlendingState_Dx()) << "the device runs no vertex shaders in hardware";
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY), va->getDxVertexBufferUsageFlags());
    const unsigned char stride = va->getStride_Dx();
    context()->setVertexArray(va.getRaw());
    beginFrame();
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    endFrame();
    resetLogs();
    // Moving blending to the processor makes the vertex 20 bytes smaller. It keeps the undeformed
    // positions and makes a new dynamic buffer, so the processor can rewrite it.
    va->setVertexShaderBlendingState_Dx(false);
    EXPECT_EQ(stride - 20, va->getStride_Dx());
    EXPECT_EQ(2, va->getInternalWeightCount_Dx());
    EXPECT_NE(nullptr, va->getInitialPositions());
    ASSERT_EQ(1u, seam().bufferCreations.size());
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC), seam().bufferCreations[0].usage);
    EXPECT_EQ(context(), va->getContext_Dx());
    // The array stays on the context, and the vertex array bit is dirty, so the next draw binds
    // the new buffer.
    EXPECT_TRUE(context()->isAnythingDirty(kaDxVisualContext::DIRTY_VERTEX_ARRAY));
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

// ---------------------------------------------------------------------------
// Patches and the vertex dump

namespace {

// A 4x4 grid of control points over the middle of the window.
std::vector<Vertex> controlGrid()
{
    // 16 points row by row, from -0.6 to 0.6 in steps of 0.4: point (row, column) has index row *
    // 4 + column.
    std::vector<Vertex> points;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            points.push_back(Vertex{-0.6f + 0.4f * column, -0.6f + 0.4f * row});
        }
    }
    return points;
}

// The device reports hardware rectangle patches (the caps edited before the context opens).
class Dx9HardwarePatchTest : public Dx9GeometryTest {
protected:
    // Dx9GeometryTest::SetUp is skipped on purpose: it would open the context before the caps are
    // edited, and the context reads them when it opens.
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        seam().editCaps = [](D3DCAPS9& caps) { caps.DevCaps |= D3DDEVCAPS_RTPATCHES; };
        ASSERT_TRUE(opens());
    }
};

} // namespace

TEST_F(Dx9HardwarePatchTest, PatchArraysDrawThroughTheDevicesRectanglePatches)
{
    resetLogs();
    // Patch usage adds the rectangle patch flag to the vertex buffer.
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(controlGrid(), {kRed}, KA_GFX_USAGE_RT_PATCH);
    ASSERT_EQ(1u, seam().bufferCreations.size());
    EXPECT_TRUE(seam().bufferCreations[0].usage & D3DUSAGE_RTPATCHES);
    context()->setPatchSubdivision(3, 5);
    // The real device under test draws no patches: its answer is replaced by success.
    seam().inject("IDirect3DDevice9::DrawRectPatch", S_OK);
    beginFrame();
    context()->setVertexArray(va.getRaw());
    resetLogs();
    kaReportCapture reports;
    // A patch on a device with patch support goes to DrawRectPatch and through no primitive draw,
    // so the draw log stays empty.
    context()->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    EXPECT_EQ(1, seam().calls("IDirect3DDevice9::DrawRectPatch"));
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_ERROR));
    // A failing patch draw is reported with the call that failed.
    seam().inject("IDirect3DDevice9::DrawRectPatch", D3DERR_INVALIDCALL);
    // The injected failure is reported under the call's name.
    context()->drawPatch(KA_GFX_DRAW_PATCH_BSPLINE, 4, 4, 0);
    EXPECT_EQ(2, seam().calls("IDirect3DDevice9::DrawRectPatch"));
    EXPECT_EQ(1, reports.countContaining("DrawRectPatch"));
    endFrame();
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(Dx9GeometryTest, PatchArraysWithoutDeviceSupportAreTessellatedOnTheProcessor)
{
    // This fixture leaves the caps alone, so the device reports no rectangle patches.
    std::vector<Vertex> grid = controlGrid();
    kaSmartPointer<kaDx9VertexArray1_1> plain = classic(grid, {kGreen});
    context()->setPatchSubdivision(4, 4);
    beginFrame();
    // Lighting and culling go through the context here too, since the tessellated surface is drawn
    // by the context's own draws.
    context()->setLightingState(false);
    context()->setCullFaceState(false);
    context()->setVertexArray(plain.getRaw());
    resetLogs();
    kaReportCapture reports;
    // The processor tessellates the 4 by 4 Bezier grid and draws the result with ordinary draws
    // instead of DrawRectPatch.
    context()->drawPatch(KA_GFX_DRAW_PATCH_BEZIER, 4, 4, 0);
    // The grid and its indices are the context's own arrays: nothing is reported.
    EXPECT_EQ(0, reports.count()) << (reports.count() ? reports.getText(0) : "");
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::DrawRectPatch"));
    // The tessellated surface covers the middle of the grid; outside it stays black.
    EXPECT_FALSE(draws().empty());
    // A uniform green patch stays green all over, its centre included.
    for (float at : {-0.4f, 0.0f, 0.4f}) EXPECT_EQ(kGreenPixel, pixelAt(at, at)) << at;
    // (-0.9, 0.9) is outside the grid, which spans -0.6 to 0.6, so it stays black.
    EXPECT_EQ(kBlack, pixelAt(-0.9f, 0.9f));
    endFrame();
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(Dx9GeometryTest, VertexDumpReportsEveryDrawnVertex)
{
    kaSmartPointer<kaDx9VertexArray1_1> va = classic(kLeftTriangle, {kRed, kGreen, kBlue});
    beginFrame();
    context()->setVertexArray(va.getRaw());
    // The dump switch is static, so it is turned off again right after the one draw it should
    // cover.
    kaDxVisualContext::setDumpVertexArrays(true);
    kaReportCapture reports;
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    kaDxVisualContext::setDumpVertexArrays(false);
    // One triangle over the 16-byte vertices 0 to 2 of the 3 in the array.
    EXPECT_EQ(1, reports.countContaining("Drawing 1 Triangles(s) with a struct size of 16 bytes each."));
    EXPECT_EQ(1, reports.countContaining("Using vertex range 0..2, inclusive. (3 vertices in array)"));
    for (const char* line :
         {"Stream 0, Vertex #0:", "Stream 0, Vertex #2:", "\tPosition(-0.900000, -0.900000,  0.500000)",
          "\tPosition(-0.100000,  0.000000,  0.500000)", "\tRGBA( 1.000000,  0.000000,  0.000000,  1.000000)",
          "\tRGBA( 0.000000,  0.000000,  1.000000,  1.000000)"}) {
        EXPECT_EQ(1, reports.countContaining(line)) << line;
    }
    // No vertex past the drawn range is dumped.
    EXPECT_EQ(0, reports.countContaining("Vertex #3:"));
    // Switched off, a draw reports nothing.
    reports.clear();
    context()->draw(KA_GFX_DRAW_TRIANGLES, 1, 0);
    EXPECT_EQ(0, reports.count());
    endFrame();
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}
