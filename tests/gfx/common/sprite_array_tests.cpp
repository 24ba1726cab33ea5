// The sprite array base: supported blocks, count, edit windows, sizes and the corner expansion.
#include "VertexData2Support.h"

#include <kaGfx/kaSpriteArray2.h>

#include "win32DX9/kaDx9SpriteArray2.h"

#include <basken/kaMetaObject.h>

#include <cstring>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Adds nothing to GfxTest; it only gives these tests a fixture name of their own.
class SpriteArrayTest : public GfxTest {};

// The protected parts of the base, reached for the tests.
struct SpritePeek : kaDx9SpriteArray2 {
    // The member pointer is taken through SpritePeek, where protected access allows it, and then
    // applied to a plain kaSpriteArray2 pointer, so it reaches getSizeComponent on any sprite
    // array.
    static const float* sizes(kaSpriteArray2* array, int& step, int& heightOffset, float* scratch, int first)
    {
        return (array->*(&SpritePeek::getSizeComponent))(step, heightOffset, scratch, first);
    }
    // Returns a reference, so a test can set the internal format without configuring the array.
    static unsigned int& internalFormat(kaSpriteArray2* array) { return array->*(&SpritePeek::_internalFormat); }
    // Runs buildVertexDataList directly on an array that was never configured.
    static void build(kaSpriteArray2* array) { (array->*(&SpritePeek::buildVertexDataList))(); }
};

// Makes a sprite array through the base class; the first test shows which class comes back.
kaSmartPointer<kaSpriteArray2> makeSprites()
{
    return kaSmartPointer<kaSpriteArray2>(
        kaSpriteArray2::instantiateRefTracked(16, "Gfx", "test", __FILE__, __LINE__, 0));
}

// Wraps the data in a vertex data block of the given type and index and appends it to the object
// list. The returned raw pointer stays valid only while the object list keeps the block.
kaVertexData* attachSprite(kaSpriteArray2* sprites, VD::KA_VERTEX_COMPONENT_TYPE type, unsigned int index,
                           kaDataList* data)
{
    kaSmartPointer<kaVertexData> block = makeBlock(type, index, data);
    sprites->getObjectList()->append(block.getRaw());
    return block.getRaw();
}

} // namespace

TEST_F(SpriteArrayTest, InstantiatedArrayIsTheDirect3D9SpriteArray)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    ASSERT_NE(nullptr, sprites.getRaw());
    // The object's meta is the Direct3D 9 class, but its write proxy is the base class meta.
    EXPECT_STREQ("kaDx9SpriteArray2", sprites->getMeta()->getName());
    EXPECT_EQ(kaSpriteArray2::getClassMeta(), sprites->getMeta()->getWriteProxy());
    // The default sprite size is 0.5; getSizeComponent falls back to it when no size block is set.
    EXPECT_EQ(0.5f, sprites->getSpriteSize());
    EXPECT_FALSE(sprites->isConfigured());
    EXPECT_EQ(static_cast<unsigned int>(KA_MATH_COLORSPACE_FORMAT_DX), sprites->getColorSpaceFormat());
    ASSERT_NE(nullptr, sprites->getVertexDataList());
}

TEST_F(SpriteArrayTest, SupportedBlocksAndCount)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    kaVertexData* positions = attachSprite(sprites, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaUnsignedCharList>(9)); // not on Direct3D
    kaVertexData* sizes = attachSprite(sprites, VD::KA_VERTEX_COMPONENT_SIZE, 0, makeList<kaFloatList>(3));
    // The count stays zero while no internal format is set, even though blocks are attached.
    EXPECT_EQ(0u, sprites->getCount()); // not configured

    SpritePeek::build(sprites);
    ASSERT_EQ(2, sprites->getVertexDataList()->getCount());
    EXPECT_EQ(positions, sprites->getVertexDataList()->get(0));
    // The normal block is left out, so the vertex data list holds only the positions and the
    // sizes, in the order they were attached.
    EXPECT_EQ(sizes, sprites->getVertexDataList()->get(1));
    kaReportCapture reports;
    // A second build reports the list as already initialized, yet still appends, so the list grows
    // from 2 to 4 entries. Callers must build only once.
    SpritePeek::build(sprites);
    EXPECT_STREQ("_vertexDataList is already initialized.", reports.getLastText());
    EXPECT_EQ(4, sprites->getVertexDataList()->getCount());

    // The position bit alone makes the array configured; the count of 3 then comes from the
    // position list.
    SpritePeek::internalFormat(sprites) = kaSpriteArray2::KA_SPRITE_COMPONENT_POSITION;
    EXPECT_TRUE(sprites->isConfigured());
    EXPECT_EQ(3u, sprites->getCount());
}

TEST_F(SpriteArrayTest, EditWindowHonoursItsStart)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    kaSmartPointer<kaVec4ucList> colors = makeList<kaVec4ucList>(5);
    kaVertexData* block = attachSprite(sprites, VD::KA_VERTEX_COMPONENT_COLOR, 0, colors);
    SpritePeek::build(sprites);
    // The dirty flag is cleared first, so the check below shows that getEditableComponent sets it.
    block->setDirty(false);

    kaComponentEditInfo2 edit;
    edit._componentType = VD::KA_VERTEX_COMPONENT_COLOR;
    edit._startIndex = 2;
    sprites->getEditableComponent(edit);
    EXPECT_TRUE(block->getDirty());
    // Each colour is a Vec4uc of 4 bytes, so a start index of 2 gives the data start plus 2 × 4 =
    // 8 bytes, and 5 − 2 = 3 components are left.
    EXPECT_EQ(4u, edit._stride);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(colors->getData()) + 8, edit._componentData);
    EXPECT_EQ(3u, edit._numComponents);
    EXPECT_EQ(static_cast<unsigned int>(KA_MATH_COLORSPACE_FORMAT_DX), edit._colorSpaceFormat);
    // getColor counts from the window's start, so index 2 writes element 2 + 2 = 4; the test
    // expects the word's bytes in memory as 4, 3, 2, 1.
    edit.getColor(2) = 0x01020304u;
    EXPECT_EQ(kaVec4uc(4, 3, 2, 1), colors->get(4));

    kaReportCapture reports;
    kaComponentEditInfo2 past;
    past._componentType = VD::KA_VERTEX_COMPONENT_COLOR;
    // A start of 5 equals the count, one past the last colour: no data pointer comes back and
    // exactly one error is reported.
    past._startIndex = 5;
    sprites->getEditableComponent(past);
    EXPECT_EQ(nullptr, past._componentData);
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_ERROR));
}

TEST_F(SpriteArrayTest, SizesByComponentBits)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    float scratch = 0.0f;
    int step = -1, heightOffset = -1;
    // With no size block and no size bits set, the scratch float is filled with the default size
    // 0.5 and the step is 0, so every sprite reads that same value.
    EXPECT_EQ(&scratch, SpritePeek::sizes(sprites, step, heightOffset, &scratch, 1));
    EXPECT_EQ(0, step);
    EXPECT_EQ(0, heightOffset);
    EXPECT_EQ(0.5f, scratch);

    kaSmartPointer<kaVec2fList> pairs = makeListOf<kaVec2fList>({kaVec2f(1, 2), kaVec2f(3, 4)});
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_SIZE, 0, pairs);
    SpritePeek::build(sprites);
    // With the 2D size bit set, each sprite takes two floats (step 2) and the height sits one
    // float after the width. With first = 1 the pointer lands on the pair (3, 4).
    SpritePeek::internalFormat(sprites) = kaSpriteArray2::KA_SPRITE_COMPONENT_SIZE_2D;
    const float* size = SpritePeek::sizes(sprites, step, heightOffset, &scratch, 1);
    ASSERT_NE(nullptr, size);
    EXPECT_EQ(2, step);
    EXPECT_EQ(1, heightOffset);
    EXPECT_EQ(3.0f, size[0]);
    EXPECT_EQ(4.0f, size[heightOffset]);

    kaSmartPointer<kaSpriteArray2> missing = makeSprites();
    SpritePeek::internalFormat(missing) = kaSpriteArray2::KA_SPRITE_COMPONENT_SIZE_1D;
    kaReportCapture reports;
    // The 1D size bit is set but no SIZE block is attached, so the result is null and the missing
    // component is reported.
    EXPECT_EQ(nullptr, SpritePeek::sizes(missing, step, heightOffset, &scratch, 0));
    EXPECT_STREQ("getSizeComponent, KA_VERTEX_COMPONENT_SIZE not found.", reports.getLastText());
}

TEST_F(SpriteArrayTest, CornerExpansion)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    // Texture coordinates of the fixed rectangle, four and six corners a sprite, stride 12.
    std::vector<float> buffer(2 * 6 * 3, -1.0f);
    sprites->copyTextureCoords1D(buffer.data(), 12, 2, true);
    const float six[6][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}, {0, 0}};
    for (int sprite = 0; sprite < 2; ++sprite) {
        for (int corner = 0; corner < 6; ++corner) {
            const float* at = &buffer[(sprite * 6 + corner) * 3];
            EXPECT_EQ(six[corner][0], at[0]) << sprite << " " << corner;
            EXPECT_EQ(six[corner][1], at[1]) << sprite << " " << corner;
            EXPECT_EQ(-1.0f, at[2]);
        }
    }
    // Rectangles per sprite: (m.x, M.y), (m.x, m.y), (M.x, M.y), (M.x, m.y).
    const kaVec2f low[2] = {kaVec2f(0.1f, 0.2f), kaVec2f(0.5f, 0.6f)};
    const kaVec2f high[2] = {kaVec2f(0.3f, 0.4f), kaVec2f(0.7f, 0.8f)};
    kaVec2f corners[8];
    // With false, each sprite gets four corners, so two sprites fill 8 entries. Entry 4 is the
    // second sprite's first corner, (m.x, M.y) = (0.5, 0.8).
    sprites->copyTextureCoords2D(corners, sizeof(kaVec2f), low, high, 2, false);
    EXPECT_EQ(kaVec2f(0.1f, 0.4f), corners[0]);
    EXPECT_EQ(kaVec2f(0.1f, 0.2f), corners[1]);
    EXPECT_EQ(kaVec2f(0.3f, 0.4f), corners[2]);
    EXPECT_EQ(kaVec2f(0.3f, 0.2f), corners[3]);
    EXPECT_EQ(kaVec2f(0.5f, 0.8f), corners[4]);
    // Colours: one per sprite to each of its corners.
    const unsigned int colors[3] = {0xAAu, 0xBBu, 0xCCu};
    unsigned int written[13] = {};
    // A stride of 4 bytes, 3 colours and four corners each make 12 writes. written[12] stays zero,
    // which shows nothing is written past the last corner.
    sprites->copyColors(written, 4, colors, 3, false);
    for (int v = 0; v < 12; ++v) EXPECT_EQ(colors[v / 4], written[v]) << v;
    EXPECT_EQ(0u, written[12]);
}

TEST_F(SpriteArrayTest, Direct3DConfigurationBuildsTheRingAndTheIndices)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(3));
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_SIZE, 0, makeList<kaFloatList>(3));
    // The last argument asks for two ring arrays; the vertex array list count below matches it.
    ASSERT_TRUE(sprites->configure(nullptr, 2));
    kaDx9SpriteArray2* dx = kaDx9SpriteArray2::dynamicCast(sprites.getRaw());
    ASSERT_NE(nullptr, dx);
    // configure derives the internal format from the attached blocks. It also sets the 1D texture
    // coordinate bit, although no texture coordinate block was attached.
    EXPECT_EQ(static_cast<unsigned int>(
                  kaSpriteArray2::KA_SPRITE_COMPONENT_POSITION | kaSpriteArray2::KA_SPRITE_COMPONENT_COLOR |
                  kaSpriteArray2::KA_SPRITE_COMPONENT_TEXTURE_COORD_1D | kaSpriteArray2::KA_SPRITE_COMPONENT_SIZE_1D),
              SpritePeek::internalFormat(sprites));
    EXPECT_EQ(2, dx->getVertexArrayList()->getCount());
    EXPECT_EQ(3u, sprites->getCount());
    // Sprite s uses corners 4s to 4s + 3 as two triangles, (0, 1, 2) and (3, 2, 1), sharing the
    // 1–2 edge; three sprites make 18 16-bit indices.
    const unsigned short expected[18] = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 8, 9, 10, 11, 10, 9};
    for (unsigned int i = 0; i < 18; ++i) EXPECT_EQ(expected[i], dx->getIndexArray()->getIndex16(i)) << i;

    kaReportCapture reports;
    // A second configure still succeeds, reports one info message and adds no further ring arrays.
    EXPECT_TRUE(sprites->configure(nullptr, 2));
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_INFO));
    EXPECT_EQ(2, dx->getVertexArrayList()->getCount());
}

// Without ring arrays (none asked for, or none could be made in a pool that ran dry) the corner components
// have nothing to keep them: none is made, and the colours and coordinates are not written into freed
// ones (they were).
TEST_F(SpriteArrayTest, ARingWithoutArraysGetsNoCornerComponents)
{
    kaSmartPointer<kaSpriteArray2> sprites = makeSprites();
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeList<kaVec3fList>(3));
    attachSprite(sprites, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(3));
    // Asking for zero ring arrays still succeeds, and the Direct3D array then holds no vertex
    // arrays at all.
    EXPECT_TRUE(sprites->configure(nullptr, 0));
    kaDx9SpriteArray2* dx = kaDx9SpriteArray2::dynamicCast(sprites.getRaw());
    ASSERT_NE(nullptr, dx);
    EXPECT_EQ(0, dx->getVertexArrayList()->getCount());
}
