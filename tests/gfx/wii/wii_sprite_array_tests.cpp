// The Wii sprite array: six corner vertices per sprite in view space, the ring of vertex arrays, the
// copies of changed colours, and what a draw leaves bound.
#include "WiiGeometryFixture.h"
#include "common/VertexData2Support.h"

#include "wii/kaWiiSpriteArray2.h"
#include "wii/kaWiiVertexStream.h"

#include <basken/kaMemoryPool.h>
#include <corvale/kaMathLists.h>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// The helpers build sprite arrays from position, size and colour blocks, and read back what a draw
// wrote into the stream of one ring array.
class WiiSpriteArrayTest : public WiiGeometryTest {
protected:
    // Sprites at (s, 0, 0) with sizes (1, 2) (half width and half height), colours (s, 0, 0, 255).
    kaSmartPointer<kaWiiSpriteArray2> makeSprites(int count, int ring)
    {
        // makeSprites configures a ring of the given number of vertex arrays and binds the sprites
        // to the context, so drawSprites draws from them.
        kaSmartPointer<kaWiiSpriteArray2> sprites(kaWiiSpriteArray2::instantiateRefTracked(16, "Gfx", "test"));
        kaSmartPointer<kaVec3fList> centres = makeList<kaVec3fList>(count);
        kaSmartPointer<kaVec2fList> sizes = makeList<kaVec2fList>(count);
        kaSmartPointer<kaVec4ucList> colors = makeList<kaVec4ucList>(count);
        for (int s = 0; s < count; ++s) {
            centres->getArray()[s] = kaVec3f(float(s), 0, 0);
            sizes->getArray()[s] = kaVec2f(1, 2);
            // Sprite s gets s as its first colour byte, so sprite 0 has colour (0, 0, 0, 255).
            colors->getArray()[s] = kaVec4uc(static_cast<unsigned char>(s), 0, 0, 255);
        }
        for (auto block :
             {makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, centres),
              makeBlock(VD::KA_VERTEX_COMPONENT_SIZE, 0, sizes), makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, colors)})
            sprites->getObjectList()->append(block.getRaw());
        sprites->configure(context(), ring);
        context()->setSpriteArray(sprites);
        return sprites;
    }

    static kaVertexData* ringComponent(kaWiiSpriteArray2* sprites, int ring, VD::KA_VERTEX_COMPONENT_TYPE type)
    {
        // ringComponent looks up index 0 of the given component type in the data list of the
        // stream of ring array number ring.
        kaVertexStream* stream = sprites->getVertexArrayList()->get(ring)->getVertexStream();
        return stream->getVertexDataList()->findVertexData(type, 0);
    }

    static const kaVec3f* ringPositions(kaWiiSpriteArray2* sprites, int ring)
    {
        return static_cast<const kaVec3f*>(
            ringComponent(sprites, ring, VD::KA_VERTEX_COMPONENT_POSITION)->getData()->getData());
    }
};

} // namespace

TEST_F(WiiSpriteArrayTest, ASpriteIsTwoTrianglesOfItsCornersInViewSpace)
{
    auto sprites = makeSprites(1, 1);
    EXPECT_EQ(0u, sprites->getColorSpaceFormat());
    // The last row holds the translation, which moves everything to z = -5.
    kaMatrix44f view(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1);
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, view);
    clearList();
    context()->drawSprites(1, 0);
    const kaVec3f* corners = ringPositions(sprites, 0);
    // Sprite 0 sits at the origin with half sizes (1, 2), so its corners are x = ±1, y = ±2 at z =
    // -5. The first triangle is top-left, bottom-left, top-right; the second is bottom-right,
    // top-right, bottom-left.
    const kaVec3f expected[6] = {kaVec3f(-1, 2, -5), kaVec3f(-1, -2, -5), kaVec3f(1, 2, -5),
                                 kaVec3f(1, -2, -5), kaVec3f(1, 2, -5),   kaVec3f(-1, -2, -5)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(expected[k], corners[k]) << k;
    // The whole ring array: its recorded list of six vertices in slot 2, each position, colour and
    // texture coordinate an index.
    EXPECT_EQ("92 00 06 00 00 00 01 01 01 02 02 02 03 03 03 04 04 04 05 05 05", primitiveText());
    // The view matrix and stream 0 are as they were.
    kaMatrix44f after;
    context()->getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, after);
    // drawSprites leaves the caller's modelview matrix as it was and leaves stream 0 empty.
    EXPECT_EQ(view, after);
    EXPECT_EQ(nullptr, context()->getVertexArray(0u));
    // Configured once.
    kaReportCapture reports;
    // A second configure answers true but only reports, and the ring keeps its one array rather
    // than the four asked for.
    EXPECT_TRUE(sprites->configure(context(), 4));
    EXPECT_EQ(1, reports.countContaining("kaWiiSpriteArray2 already configured."));
    EXPECT_EQ(1, sprites->getVertexArrayList()->getCount());
}

TEST_F(WiiSpriteArrayTest, SpritesTenToFourteenAreVertices60To89WithoutAnIndexArray)
{
    auto sprites = makeSprites(20, 1);
    auto indices = makeIndices({0, 1, 2});
    auto other = makeArray(format(false, false, 0), 3);
    // An index array and a classic array are bound first, so the test can see that drawSprites
    // binds them again afterwards.
    context()->setIndexArray(indices);
    context()->setVertexArray(other.getRaw());
    clearList();
    // Five sprites starting at sprite 10, six vertices each, give vertices 10 x 6 = 60 to 15 x 6 -
    // 1 = 89. That is thirty vertices, 0x1E in the header, and no index array is used.
    context()->drawSprites(5, 10);
    std::string expected = "92 00 1E ";
    // Each vertex writes its number three times, once each for position, colour and texture
    // coordinate.
    for (unsigned int v = 60; v < 90; ++v) expected += u8(v) + u8(v) + u8(v);
    EXPECT_EQ(hexText(hexBytes(expected)), primitiveText());
    const kaVec3f* corners = ringPositions(sprites, 0);
    // Vertex 60 is the first corner (-1, +2) of sprite 10, centred at x = 10, which gives (9, 2,
    // 0). Vertex 89 is the last corner (-1, -2) of sprite 14, which gives (13, -2, 0). Vertices 59
    // and 90 stay zero because only the drawn sprites are written.
    EXPECT_EQ(kaVec3f(9, 2, 0), corners[60]);
    EXPECT_EQ(kaVec3f(13, -2, 0), corners[89]);
    EXPECT_EQ(kaVec3f(0, 0, 0), corners[59]);
    EXPECT_EQ(kaVec3f(0, 0, 0), corners[90]);
    // The caller's index array and classic array are bound again.
    EXPECT_EQ(indices.getRaw(), context()->getIndexArray());
    EXPECT_EQ(other.getRaw(), context()->getVertexArray());
    context()->setIndexArray(nullptr);
    context()->setVertexArray(static_cast<kaVertexArray*>(nullptr));
}

TEST_F(WiiSpriteArrayTest, TheRingTakesTurnsAndAColourChangeIsCopiedByAsManyDrawsAsTheRingHas)
{
    // With a ring of three, the current index runs 0, 1, 2 and then wraps to 0.
    auto sprites = makeSprites(2, 3);
    std::vector<int> used;
    for (int d = 0; d < 4; ++d) {
        used.push_back(sprites->getCurrentVertexIndex());
        context()->drawSprites(2, 0);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), used);

    // The ring arrays share their components; each draw after a change copies the colours again, as many
    // draws as the ring has arrays.
    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_COLOR;
    // The edit is opened only once, before the loop, and every later colour change goes through
    // it.
    sprites->getEditableComponent(edit);
    auto ringColor = [&](int vertex) {
        return static_cast<const unsigned int*>(
            ringComponent(sprites, 0, VD::KA_VERTEX_COMPONENT_COLOR)->getData()->getData())[vertex];
    };
    const unsigned int colors[4] = {0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 0xFF0000DDu};
    // Copies reach ring 0 for three draws after the edit, as many as the ring has arrays. AA, BB
    // and CC arrive, but DD, set before the fourth draw, does not, so ring 0 keeps CC.
    const unsigned int copied[4] = {0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 0xFF0000CCu};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        edit.getColor(1) = colors[d];
        context()->drawSprites(2, 0);
        // Vertices 6 to 11 are the six corners of sprite 1, whose colour is edited. Vertex 0
        // belongs to sprite 0, which is never edited.
        for (int k = 6; k < 12; ++k) EXPECT_EQ(copied[d], ringColor(k)) << k;
        EXPECT_EQ(0xFF000000u, ringColor(0));
    }
}

TEST_F(WiiSpriteArrayTest, SpritesWithoutARingDrawNothing)
{
    kaSmartPointer<kaWiiSpriteArray2> sprites(kaWiiSpriteArray2::instantiateRefTracked(16, "Gfx", "test"));
    sprites->getObjectList()->append(makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2)).getRaw());
    // With a ring of zero arrays, the sprite array is bound but has nothing to draw into.
    sprites->configure(context(), 0);
    context()->setSpriteArray(sprites);
    clearList();
    kaReportCapture reports;
    context()->drawSprites(1, 0);
    EXPECT_EQ(1, reports.countContaining("has no vertex arrays to draw with"));
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiSpriteArrayTest, ASpriteArrayWhosePoolRunsDryDrawsAWholeRingOrNothing)
{
    // The pool gives out at every point of the configuration in turn: what the ring holds then is drawn
    // whole, or the draw writes nothing.
    int whole = 0;
    // The limit is the bytes in use plus extra, so each pass lets the configuration run 16 bytes
    // further before the pool refuses.
    for (size_t extra = 0; extra <= 4096; extra += 16) {
        SCOPED_TRACE(extra);
        kaSmartPointer<kaMemoryPool> pool;
        pool.adopt(kaMemoryPool::_instantiateFromPool(nullptr));
        kaSmartPointer<kaWiiSpriteArray2> sprites;
        sprites.adopt(
            kaWiiSpriteArray2::instantiateFromPoolTracked(pool.getRaw(), 16, "Gfx", "test", __FILE__, __LINE__, 0));
        ASSERT_TRUE(sprites);
        sprites->getObjectList()->append(
            makeBlock(VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(2)).getRaw());
        sprites->getObjectList()->append(
            makeBlock(VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(2)).getRaw());
        pool->setLimit(pool->getBytesInUse() + extra);
        kaReportCapture reports;
        sprites->configure(context(), 2);
        pool->setLimit(0);
        context()->setSpriteArray(sprites);
        clearList();
        context()->drawSprites(2, 0);
        const std::string primitives = primitiveText();
        // An empty text is the draw that wrote nothing. Any other text must be the whole
        // two-sprite ring.
        if (!primitives.empty()) {
            ++whole;
            // Twelve vertices, position, colour and texture coordinate of each an index.
            std::string expected = "92 00 0C";
            for (int v = 0; v < 12; ++v) {
                // substr keeps only the two hex digits of each u8 text, so the spacing matches
                // primitiveText.
                for (int k = 0; k < 3; ++k) expected += " " + u8(v).substr(0, 2);
            }
            EXPECT_EQ(expected, primitives);
        }
        context()->setSpriteArray(nullptr);
    }
    // At least one limit let the configuration finish, so the whole-ring branch was actually
    // checked.
    EXPECT_GT(whole, 0);
}
