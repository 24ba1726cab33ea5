// kaVertexArray2Helper: bounds, scaling and translation, vertex copies, scale factors and compression.
#include "VertexData2Support.h"

#include <kaGfx/kaVertexArray.h>

#include <cmath>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Fixture for the kaVertexArray2Helper tests on ranges, scaling, scale factors, compression and
// vertex copies.
class VertexArray2CompressionTest : public GfxTest {};

typedef kaVertexArray2Helper H;

// The largest finite float. The helpers use it, and its negative, as the starting value for a
// minimum or maximum and for lanes that have no data.
const float kMax = 3.4028235e38f;

// Builds a vertex array with a single position block (set 0) holding the given points.
kaSmartPointer<kaVertexArray2> positionsArray(std::initializer_list<kaVec3f> positions)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, makeListOf<kaVec3fList>(positions));
    return array;
}

// Reads one position through the helper, so the test checks what the helper returns rather than
// the raw list.
kaVec3f positionOf(kaVertexArray2* array, unsigned int v)
{
    kaVec3f p;
    H::getPosition(array, v, p);
    return p;
}

} // namespace

// Minimum and maximum over one component, as a scalar and per lane. A float list's values are all
// compared as one scalar stream, and a missing component leaves the output unchanged.
TEST_F(VertexArray2CompressionTest, RangesOfComponents)
{
    kaSmartPointer<kaVertexArray2> array = positionsArray({kaVec3f(1, -2, 3), kaVec3f(-4, 5, 6)});
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, makeListOf<kaVec2fList>({kaVec2f(0.5f, 2), kaVec2f(1, -1)}));
    attach(array, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeList<kaVec4ucList>(2));
    attach(array, VD::KA_VERTEX_COMPONENT_NORMAL, 0, makeList<kaVec3fList>(0));
    attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeListOf<kaFloatList>({0.25f, 0.75f, 0.125f}));

    float value = 42.0f;
    H::getMinValue(array, VD::KA_VERTEX_COMPONENT_POSITION, value, 0);
    // The scalar form takes the minimum over every axis of every position: -4 from (-4, 5, 6).
    EXPECT_EQ(-4.0f, value);
    H::getMaxValue(array, VD::KA_VERTEX_COMPONENT_POSITION, value, 0);
    EXPECT_EQ(6.0f, value);
    H::getMinValue(array, VD::KA_VERTEX_COMPONENT_COLOR, value, 0);
    // A colour list gives 1e23f here instead of a value drawn from its entries.
    EXPECT_EQ(1e23f, value);
    H::getMinValue(array, VD::KA_VERTEX_COMPONENT_NORMAL, value, 0);
    // An empty normal list never lowers the start value, so kMax comes back.
    EXPECT_EQ(kMax, value);
    H::getMaxValue(array, VD::KA_VERTEX_COMPONENT_WEIGHT, value, 0);
    EXPECT_EQ(0.75f, value);
    value = 42.0f;
    // There is no tangent block, so the 42 set just before must survive.
    H::getMinValue(array, VD::KA_VERTEX_COMPONENT_TANGENT, value, 0);
    EXPECT_EQ(42.0f, value);

    kaVec4f vector;
    H::getMinValue(array, VD::KA_VERTEX_COMPONENT_POSITION, vector, 0);
    // Per-axis minimum: x min(1, -4), y min(-2, 5), z min(3, 6). The unused w lane keeps kMax.
    EXPECT_EQ(kaVec4f(-4, -2, 3, kMax), vector);
    H::getMaxValue(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, vector, 0);
    // Texture coordinates fill only x and y. The lanes with no data keep -kMax, the start value
    // for a maximum.
    EXPECT_EQ(kaVec4f(1, 2, -kMax, -kMax), vector);
    H::getMaxValue(array, VD::KA_VERTEX_COMPONENT_WEIGHT, vector, 0);
    // A float weight list fills only the x lane, with the largest of its three entries.
    EXPECT_EQ(kaVec4f(0.75f, -kMax, -kMax, -kMax), vector);
}

// scale and add work on vector lists only. A float list attached as positions is left as it is,
// and a vec2 list uses only the first two lanes of a kaVec4f.
TEST_F(VertexArray2CompressionTest, ScaleAndAddByTypeClass)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaSmartPointer<kaVec4fList> weights = makeListOf<kaVec4fList>({kaVec4f(1, 2, 3, 4)});
    kaVertexData* weightBlock = attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, weights);
    kaSmartPointer<kaFloatList> floats = makeListOf<kaFloatList>({1, 2, 3});
    attach(array, VD::KA_VERTEX_COMPONENT_POSITION, 0, floats);
    kaSmartPointer<kaVec2fList> coords = makeListOf<kaVec2fList>({kaVec2f(1, 1)});
    attach(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0, coords);
    // The dirty flag is cleared here so the check after scaling shows that scale sets it.
    weightBlock->setDirty(false);

    H::scale(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 2.0f, 0);
    EXPECT_EQ(kaVec4f(2, 4, 6, 8), weights->get(0));
    EXPECT_TRUE(weightBlock->getDirty());
    H::scale(array, VD::KA_VERTEX_COMPONENT_POSITION, 2.0f, 0); // positions are vectors only
    EXPECT_EQ(1.0f, floats->get(0));
    // Only x and y of the offset apply: (1 + 0.5, 1 - 1) = (1.5, 0). The 7s are ignored.
    H::add(array, VD::KA_VERTEX_COMPONENT_TEXCOORD, kaVec4f(0.5f, -1, 7, 7), 0);
    EXPECT_EQ(kaVec2f(1.5f, 0), coords->get(0));
    H::scale(array, VD::KA_VERTEX_COMPONENT_WEIGHT, kaVec4f(1, 0, 1, 0.5f), 0);
    // Per-lane factors on (2, 4, 6, 8): (2*1, 4*0, 6*1, 8*0.5).
    EXPECT_EQ(kaVec4f(2, 0, 6, 4), weights->get(0));
}

TEST_F(VertexArray2CompressionTest, ScaleFactorsForTheTargets)
{
    // Small meshes share the cell 32 with an origin on a multiple of 8.
    kaSmartPointer<kaVertexArray2> small = positionsArray({kaVec3f(1, 2, 3), kaVec3f(11, 12, 13)});
    kaVec4f s(9, 9, 9, 9);
    // The extents are 10 on each axis. These points keep the shared 1/32 factor and are not moved,
    // and the offset's w lane is kMax.
    H::computeScaleFactor(small, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_XENON, s);
    EXPECT_EQ(kaVec4f(1.0f / 32, 1.0f / 32, 1.0f / 32, 0), s);
    EXPECT_EQ(kaVec3f(1, 2, 3), positionOf(small, 0));
    EXPECT_EQ(kaVec4f(0, 0, 0, kMax),
              small->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0)->getComponentFractionOffset());

    kaSmartPointer<kaVertexArray2> large = positionsArray({kaVec3f(-5, 0, 0), kaVec3f(95, 10, 10)});
    // The positions move so the minimum sits at 0: (-5, 0, 0) becomes (0, 0, 0). Each factor is
    // one over the next power of two at or above the extent, so an x extent of 100 gives 1/128 and
    // y and z extents of 10 give 1/16.
    H::computeScaleFactor(large, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_PS3, s);
    EXPECT_EQ(kaVec4f(1.0f / 128, 1.0f / 16, 1.0f / 16, 0), s);
    EXPECT_EQ(kaVec3f(0, 0, 0), positionOf(large, 0));
    EXPECT_EQ(kaVec3f(100, 10, 10), positionOf(large, 1));

    kaSmartPointer<kaVertexArray2> negative = positionsArray({kaVec3f(-9.5f, 0, 0), kaVec3f(0, 1, 1)});
    H::computeScaleFactor(negative, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_OGL, s);
    // The x minimum of -9.5 rounds down to the multiple of 8 below it, so the offset is -16.
    EXPECT_EQ(-16.0f, negative->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0)->getComponentFractionOffset().x);

    // Texture coordinates: extents below 1 use 1, others the next power of two.
    for (const auto& c : {std::make_pair(0.5f, 1.0f), std::make_pair(3.5f, 0.25f)}) {
        kaSmartPointer<kaVertexArray2> uv = makeArray2();
        attach(uv, VD::KA_VERTEX_COMPONENT_TEXCOORD, 0,
               makeListOf<kaVec2fList>({kaVec2f(0, 0), kaVec2f(c.first, 0.25f)}));
        H::computeScaleFactor(uv, VD::KA_VERTEX_COMPONENT_TEXCOORD, H::KA_COMPRESS_GEOMETRY_PSX2, s);
        EXPECT_EQ(kaVec4f(c.second, c.second, 0, 0), s) << c.first;
    }

    // PSP: centred positions, a degenerate axis keeps its extent 1.
    kaSmartPointer<kaVertexArray2> psp = positionsArray({kaVec3f(-2, -4, 0), kaVec3f(2, 4, 0)});
    // w starts at 7 to show that the PSP path leaves the fourth lane alone.
    s = kaVec4f(0, 0, 0, 7);
    H::computeScaleFactor(psp, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_PSP, s);
    // The extent is 4 on x and 8 on y, centred on 0, so the factor is 1 / (extent / 2): 0.5 and
    // 0.25. z is flat, so its extent stays 1 and its factor is 1.
    EXPECT_EQ(kaVec4f(0.5f, 0.25f, 1, 7), s);
    const kaVertexData* pspBlock = psp->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    EXPECT_EQ(0.0f, pspBlock->getComponentFractionOffset().x);
    EXPECT_EQ(0.0f, pspBlock->getComponentFractionOffset().y);
    EXPECT_EQ(0.0f, pspBlock->getComponentFractionOffset().z);

    // GameCube: the factor is one and nothing else changes.
    kaSmartPointer<kaVertexArray2> cube = positionsArray({kaVec3f(5, 5, 5), kaVec3f(6, 7, 8)});
    // Every lane becomes 1, the positions stay as they are and the block's fraction scale is all
    // ones.
    H::computeScaleFactor(cube, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_GAMECUBE, s);
    EXPECT_EQ(kaVec4f(1, 1, 1, 1), s);
    EXPECT_EQ(kaVec3f(5, 5, 5), positionOf(cube, 0));
    EXPECT_EQ(kaVec4f(1, 1, 1, 1),
              cube->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0)->getComponentFractionScale());
}

// Each 16-bit format packs the colour into one unsigned short, and the 32-bit format gives 0. The
// expected values follow the bit placement. For RGB 565 with (0xFF, 0x80, 0x40), 0xFF>>3 = 31
// fills the low five bits, 0x80>>2 = 32 the next six and 0x40>>3 = 8 the top five, which gives
// 0x441F.
TEST_F(VertexArray2CompressionTest, ColoursPackTo16Bits)
{
    struct Case {
        int format;
        kaVec4uc color;
        unsigned short packed;
    };
    const Case cases[] = {{KA_GFX_TEXTURE_FORMAT_RGB_565_16, kaVec4uc(0xFF, 0x80, 0x40, 0xFF), 0x441F},
                          {KA_GFX_TEXTURE_FORMAT_RGBA_5551_16, kaVec4uc(0xFF, 0x80, 0x40, 0xFF), 0xA21F},
                          {KA_GFX_TEXTURE_FORMAT_RGBA_4444_16, kaVec4uc(0xFF, 0x80, 0x40, 0xFF), 0xF48F},
                          {KA_GFX_TEXTURE_FORMAT_RGBA_3328_16, kaVec4uc(0x00, 0xE4, 0x00, 0x00), 0x0038},
                          {KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, kaVec4uc(0xFF, 0x80, 0x40, 0xFF), 0x0000}};
    for (const Case& c : cases) {
        kaSmartPointer<kaVertexArray2> array = makeArray2();
        kaVertexData* block = attach(array, VD::KA_VERTEX_COMPONENT_COLOR, 0, makeListOf<kaVec4ucList>({c.color}));
        // A return of 0 is the compression error for every case, including the 32-bit one.
        EXPECT_EQ(0.0f,
                  H::compressVertexData(array, VD::KA_VERTEX_COMPONENT_COLOR, H::KA_COMPRESS_GEOMETRY_PSP, c.format,
                                        kaVec4f(1, 1, 1, 1), false, 0, 0));
        // The block's data list is replaced by an unsigned short list, which is read through
        // dynamicCast.
        const kaUnsignedShortList* packed = kaUnsignedShortList::dynamicCast(block->getData());
        ASSERT_NE(nullptr, packed) << c.format;
        EXPECT_EQ(c.packed, packed->get(0)) << c.format;
    }
}

TEST_F(VertexArray2CompressionTest, Psx2WeightsSumToOneInFixedPoint)
{
    kaSmartPointer<kaVertexArray2> array = makeArray2();
    kaVertexData* block =
        attach(array, VD::KA_VERTEX_COMPONENT_WEIGHT, 0, makeListOf<kaFloatList>({0.5f, 0.25f, 0.25f}), 3);
    // Fraction 7 on one-byte data is a fixed-point scale of 2^7 = 128, so 0.5 packs to 64 and each
    // 0.25 packs to 32. These add up to 128, which stands for one.
    const float error = H::compressVertexData(array, VD::KA_VERTEX_COMPONENT_WEIGHT, H::KA_COMPRESS_GEOMETRY_PSX2, 1,
                                              kaVec4f(1, 1, 1, 1), false, 7, 0);
    EXPECT_EQ(0.0f, error);
    const kaUnsignedCharList* packed = kaUnsignedCharList::dynamicCast(block->getData());
    ASSERT_NE(nullptr, packed);
    ASSERT_EQ(3, packed->getCount());
    EXPECT_EQ(64, packed->get(0));
    EXPECT_EQ(32, packed->get(1));
    EXPECT_EQ(32, packed->get(2));
    // The fraction and the one-byte component size are recorded on the block.
    EXPECT_EQ(7u, block->getComponentFraction());
    EXPECT_EQ(1u, block->getComponentSize());
}

TEST_F(VertexArray2CompressionTest, FloatCompressionBitSplitAndRefusals)
{
    // A fraction that does not fit is replaced by 2.
    kaSmartPointer<kaVertexArray2> array = positionsArray({kaVec3f(1.5f, 2.25f, 60)});
    kaVertexData* block = array->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    kaReportCapture reports;
    // A fraction of 10 cannot fit one-byte data, so the helper reports it at info level and uses 2
    // instead. Values are then multiplied by 2^2 = 4.
    const float error = H::compressVertexData(array, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_XENON, 1,
                                              kaVec4f(1, 1, 1, 1), false, 10, 0);
    EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_INFO));
    EXPECT_STREQ("Fraction is too big for the size of the data. Picked 2 as the fraction", reports.getLastText());
    EXPECT_EQ(2u, block->getComponentFraction());
    // The block's component size changes from 1 to 3 on this path.
    EXPECT_EQ(3u, block->getComponentSize());
    const kaUnsignedCharList* packed = kaUnsignedCharList::dynamicCast(block->getData());
    ASSERT_NE(nullptr, packed);
    EXPECT_EQ(6, packed->get(0));   // 1.5 * 4
    EXPECT_EQ(9, packed->get(1));   // 2.25 * 4
    // 60 * 4 = 240 still fits in one unsigned byte, so the error stays 0.
    EXPECT_EQ(240, packed->get(2)); // 60 * 4
    EXPECT_EQ(0.0f, error);

    // Scalar sizes other than 1 and 2 bytes: nothing is written.
    kaSmartPointer<kaVertexArray2> other = positionsArray({kaVec3f(1, 2, 3)});
    kaVertexData* otherBlock = other->findVertexData(VD::KA_VERTEX_COMPONENT_POSITION, 0);
    kaDataList* before = otherBlock->getData();
    // A scalar size of 4 is refused with -1, and the block's data, size and fraction are left as
    // they were.
    EXPECT_EQ(-1.0f,
              H::compressVertexData(other, VD::KA_VERTEX_COMPONENT_POSITION, H::KA_COMPRESS_GEOMETRY_XENON, 4,
                                    kaVec4f(1, 1, 1, 1), false, 4, 0));
    EXPECT_EQ(before, otherBlock->getData());
    EXPECT_EQ(1u, otherBlock->getComponentSize());
    EXPECT_EQ(0u, otherBlock->getComponentFraction());
    // No block, or no float or colour list: -1.
    EXPECT_EQ(-1.0f,
              H::compressVertexData(other, VD::KA_VERTEX_COMPONENT_NORMAL, H::KA_COMPRESS_GEOMETRY_XENON, 1,
                                    kaVec4f(1, 1, 1, 1), false, 4, 0));
}

// copyVertex copies only the components named in the format. Indices at or past the vertex count
// of 3 are reported and the copy is skipped.
TEST_F(VertexArray2CompressionTest, CopyVertexBetweenArrays)
{
    kaVertexFormat format;
    format.setHasPositions(true);
    format.setTextureCoordCount(2);
    kaSmartPointer<kaVertexArray2> source = makeArray2();
    kaSmartPointer<kaVertexArray2> target = makeArray2();
    kaVertexFormat withNormals = format;
    withNormals.setHasNormals(true);
    // Both arrays get normals, but the format passed to copyVertex does not, so the normal must
    // not be copied.
    H::configure(source, withNormals, 3, 0, nullptr);
    H::configure(target, withNormals, 3, 0, nullptr);
    H::setPosition(source, 1, kaVec3f(1, 2, 3));
    H::setNormal(source, 1, kaVec3f(0, 1, 0));
    H::setTextureCoord(source, 1, 1, kaVec2f(0.5f, 0.5f));
    kaVertexData* sourceCoords = source->findVertexData(VD::KA_VERTEX_COMPONENT_TEXCOORD, 1);
    // The source coordinates' dirty flag is cleared so the check below shows that the copy sets it
    // again.
    sourceCoords->setDirty(false);

    H::copyVertex(target, 2, source, 1, format);
    EXPECT_EQ(kaVec3f(1, 2, 3), positionOf(target, 2));
    // Texture coordinate set 1 of vertex 2 matches the source's.
    EXPECT_EQ(kaVec2f(0.5f, 0.5f), *H::getTextureCoord(target, 1, 2));
    kaVec3f normal;
    H::getNormal(target, 2, normal);
    EXPECT_EQ(kaVec3f(0, 0, 0), normal); // not in the format
    // The test expects the copy to mark the source's coordinate block dirty.
    EXPECT_TRUE(sourceCoords->getDirty());

    kaReportCapture reports;
    // The arrays hold vertices 0 to 2, so 3 is one past the end on the destination side; the next
    // call is one past the end on the source side.
    H::copyVertex(target, 3, source, 1, format);
    EXPECT_STREQ("Destination index is too big for copyVertex.", reports.getLastText());
    H::copyVertex(target, 0, source, 3, format);
    EXPECT_STREQ("Source index is too big for copyVertex.", reports.getLastText());
}
