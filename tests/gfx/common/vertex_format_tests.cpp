// Vertex formats, components, filters and the edit-window records with their accessors.
#include "GfxTestClasses.h"

#include <kaGfx/kaComponentEditInfo2.h>
#include <kaGfx/kaVertexArray.h>
#include <kaGfx/kaVertexFormat.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class VertexFormatTest : public GfxTest {};

// Builds a format with only the blend-weight, texture-set and point-sprite counts set and no flag
// bits.
kaVertexFormat makeFormat(unsigned char weights, unsigned char sets, unsigned char sprites = 0)
{
    kaVertexFormat format;
    format.setBlendWeightCount(weights);
    format.setTextureCoordCount(sets);
    format.setPointSpriteCoordCount(sprites);
    return format;
}

} // namespace

TEST_F(VertexFormatTest, WordsOfFlagsAndCounts)
{
    kaVertexFormat format;
    EXPECT_TRUE(format.empty());
    EXPECT_EQ(0u, format.getFlags());
    format.setHasPositions(true);
    format.setBlendWeightCount(3);
    // 0x31 is the positions bit 0x1 plus the blend weight count 3 stored from bit 4 (3 << 4 =
    // 0x30).
    EXPECT_EQ(0x31u, format.getFlags());
    EXPECT_EQ(3, format.getBlendWeightCount());
    EXPECT_FALSE(format.empty());

    // Each row holds one boolean flag's setter, its getter and the single bit it owns.
    struct FlagCase {
        void (kaVertexFormat::*set)(bool);
        bool (kaVertexFormat::*has)() const;
        unsigned int bit;
    };
    const FlagCase flags[] = {
        {&kaVertexFormat::setHasPositions, &kaVertexFormat::hasPositions, 0x1},
        {&kaVertexFormat::setHasNormals, &kaVertexFormat::hasNormals, 0x2},
        {&kaVertexFormat::setHasVertexColors, &kaVertexFormat::hasVertexColors, 0x4},
        {&kaVertexFormat::setHasBinormals, &kaVertexFormat::hasBinormals, 0x400000},
        {&kaVertexFormat::setHasTangents, &kaVertexFormat::hasTangents, 0x800000},
        {&kaVertexFormat::setHasSpriteRadians, &kaVertexFormat::hasSpriteRadians, 0x1000000},
    };
    for (const FlagCase& c : flags) {
        // Clearing one flag in a word with every bit set must leave all the other bits, and
        // setting it on an empty format must give that bit alone, so each setter touches only its
        // own bit.
        kaVertexFormat f(0xFFFFFFFFu);
        (f.*c.set)(false);
        EXPECT_EQ(~c.bit, f.getFlags());
        EXPECT_FALSE((f.*c.has)());
        kaVertexFormat g;
        (g.*c.set)(true);
        EXPECT_EQ(c.bit, g.getFlags());
    }

    kaReportCapture reports;
    kaVertexFormat sets;
    // 15 texture sets give 0xF0000, so the count takes bits 16 to 19, and 15, the largest value
    // that fits, is stored without a report.
    sets.setTextureCoordCount(15);
    EXPECT_EQ(0xF0000u, sets.getFlags());
    EXPECT_EQ(0, reports.count());
    // The second call replaces the first, so counts 1 then 2 leave 2 (0x200000), not 3, in the
    // field just above the texture count.
    sets.setPointSpriteCoordCount(1);
    sets.setPointSpriteCoordCount(2);
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(0x2F0000u, sets.getFlags());
    // Zero clears the sprite field and raises no report.
    sets.setPointSpriteCoordCount(0);
    EXPECT_EQ(0xF0000u, sets.getFlags());
    EXPECT_EQ(0, reports.count());
}

TEST_F(VertexFormatTest, CountsThatDoNotFitAreReportedAndNotStored)
{
    kaReportCapture reports;
    // The format starts with positions and 15 texture sets.
    kaVertexFormat format(0x0F0001u); // positions, 15 texture sets
    // 16 needs a fifth bit, so the setter reports its assertion text and source file and keeps the
    // old count.
    format.setTextureCoordCount(16);
    EXPECT_EQ(1,
              reports.countContaining("textureCoordCountParam == (textureCoordCountParam & (TEXTURE_COORD_MASK >> "
                                      "TEXTURE_COORD_SHIFT))"));
    EXPECT_EQ(1, reports.countContaining("In file kaVertexArray.kao on line"));
    // Each count that is too large is reported once and dropped: 17 blend weights, 200 blend
    // indices, and sprite counts 3 and 4, which give two reports of the same condition.
    format.setBlendWeightCount(17);
    format.setBlendIndexCount(200);
    format.setPointSpriteCoordCount(3);
    format.setPointSpriteCoordCount(4);
    EXPECT_EQ(1, reports.countContaining("blendWeightCountParam"));
    EXPECT_EQ(1, reports.countContaining("blendMatricesCountParam"));
    EXPECT_EQ(2, reports.countContaining("coordCount>0 && coordCount<3"));
    // Nothing ran into the neighbouring fields (binormals sit above the sprite count).
    EXPECT_EQ(0x0F0001u, format.getFlags());
    EXPECT_FALSE(format.hasBinormals());
}

TEST_F(VertexFormatTest, UnionTakesTheLargerAndIntersectionTheSmallerCount)
{
    // a has positions, 2 weights and 1 set; b has normals, 1 weight and 3 sets.
    kaVertexFormat a = makeFormat(2, 1);
    a.setHasPositions(true);
    kaVertexFormat b = makeFormat(1, 3);
    b.setHasNormals(true);
    // The union ORs the flag bits but takes the larger of each count, so it has 2 weights, 3 sets
    // and both flags.
    const kaVertexFormat both = a | b;
    EXPECT_EQ(2, both.getBlendWeightCount());
    EXPECT_EQ(3, both.getTextureCoordCount());
    EXPECT_TRUE(both.hasPositions() && both.hasNormals());
    // The intersection ANDs the flags, so neither flag survives, and it takes the smaller of each
    // count, giving 1 weight and 1 set.
    const kaVertexFormat common = a & b;
    EXPECT_EQ(1, common.getBlendWeightCount()); // not 2 & 1 = 0
    EXPECT_EQ(1, common.getTextureCoordCount());
    EXPECT_FALSE(common.hasPositions() || common.hasNormals());

    const kaVertexFormat one = makeFormat(0, 0, 1);
    const kaVertexFormat two = makeFormat(0, 0, 2);
    // The sprite count follows the same rule: 2, the larger, for the union and 1, the smaller, for
    // the intersection.
    EXPECT_EQ(2, (one | two).getPointSpriteCoordCount());
    EXPECT_EQ(1, (one & two).getPointSpriteCoordCount());
    // Equality compares the whole flag word; 0x31 and 0x21 differ only in the blend weight count,
    // 3 against 2.
    EXPECT_TRUE(kaVertexFormat(0x31) == kaVertexFormat(0x31));
    EXPECT_TRUE(kaVertexFormat(0x31) != kaVertexFormat(0x21));
}

TEST_F(VertexFormatTest, ComponentsAreCompatibleByFlagOrByCount)
{
    // oneSet has 2 weights and 1 texture set; twoSets has the same plus a second set and normals.
    kaVertexFormat oneSet = makeFormat(2, 1);
    kaVertexFormat twoSets = makeFormat(2, 2);
    twoSets.setHasNormals(true);
    struct Case {
        KA_GFX_VERTEX_COMPONENT type;
        unsigned int index;
        bool withOneSet;
        bool withTwoSets;
    };
    // Counted components match only when their index is below the count: texture set 1 needs two
    // sets, and blend weight index 1 fits two weights but index 2 does not. Normal 5 matches
    // twoSets although its index is 5, because normals are matched by flag. Neither format has
    // blend indices or positions.
    const Case cases[] = {
        {KA_GFX_TEXTURE_COORD, 1, false, true}, {KA_GFX_TEXTURE_COORD, 0, true, true},
        {KA_GFX_NORMAL, 5, false, true},        {KA_GFX_BLEND_WEIGHT, 1, true, true},
        {KA_GFX_BLEND_WEIGHT, 2, false, false}, {KA_GFX_BLEND_INDEX, 0, false, false},
        {KA_GFX_POSITION, 0, false, false},
    };
    kaReportCapture reports;
    for (const Case& c : cases) {
        kaVertexComponent component;
        component.setType(c.type, c.index);
        EXPECT_EQ(c.withOneSet, component.isCompatible(oneSet)) << c.type << " " << c.index;
        EXPECT_EQ(c.withTwoSets, component.isCompatible(twoSets)) << c.type << " " << c.index;
    }
    // None of these cases raises a report.
    EXPECT_EQ(0, reports.count());

    kaVertexComponent odd;
    // A type value outside the known ones is reported and is not compatible, even with a format
    // that has every bit set.
    odd.setType(static_cast<KA_GFX_VERTEX_COMPONENT>(10), 0);
    EXPECT_FALSE(odd.isCompatible(kaVertexFormat(0xFFFFFFFFu)));
    EXPECT_EQ(1, reports.countContaining("0 && \"undefined type\""));
    EXPECT_EQ(1, reports.countContaining(".\\common/kaVertexFormat"));

    kaVertexComponent huge;
    // An index of 2147483647 is reported but still stored.
    huge.setType(KA_GFX_TEXTURE_COORD, 2147483647u);
    EXPECT_STREQ("index must be less than 2147483647 (it is 2147483647).", reports.getLastText());
    EXPECT_EQ(2147483647u, huge.getIndex());
}

TEST_F(VertexFormatTest, FilterMasksFormatsBitByBit)
{
    // The format has 3 weights, 2 sets, positions and normals.
    kaVertexFormat format = makeFormat(3, 2);
    format.setHasPositions(true);
    format.setHasNormals(true);
    kaVertexComponentFilter filter;
    // A new filter has every bit enabled, so filtering returns the format unchanged.
    EXPECT_EQ(0xFFFFFFFFu, static_cast<unsigned int>(filter));
    // filter << format ANDs the format's flag word with the filter's word.
    EXPECT_EQ(format, filter << format);
    // Disabling normals clears only bit 0x2 of the result.
    filter.enableNormals(false);
    EXPECT_EQ(format.getFlags() & ~0x2u, (filter << format).getFlags());
    // With everything disabled the result is empty; enabling positions (0x1) and colors (0x4) then
    // gives exactly 0x5.
    filter.enableAll(false);
    EXPECT_TRUE((filter << format).empty());
    filter.enablePosition(true);
    filter.enableVertexColors(true);
    EXPECT_EQ(0x5u, static_cast<unsigned int>(filter));
}

TEST_F(VertexFormatTest, DefaultEditInfo2AndItsChecks)
{
    kaComponentEditInfo2 info;
    EXPECT_EQ(1u, info._componentType); // positions
    EXPECT_EQ(0u, info._componentIndex);
    EXPECT_EQ(0u, info._startIndex);
    EXPECT_EQ(0u, info._numComponents);
    EXPECT_EQ(nullptr, info._componentData);
    // Abstract data is used by default.
    EXPECT_TRUE(info._useAbstractData);

    // Three positions, a stride of one kaVec3f and a window of two elements.
    kaVec3f positions[3] = {kaVec3f(1, 2, 3), kaVec3f(4, 5, 6), kaVec3f(7, 8, 9)};
    info._componentData = reinterpret_cast<unsigned char*>(positions);
    info._stride = sizeof(kaVec3f);
    info._numComponents = 2;
    kaReportCapture reports;
    // getPosition(1) reads at data + 1 × stride, which is positions[1], whose y is 5.
    EXPECT_EQ(5.0f, info.getPosition(1).y);
    EXPECT_EQ(0, reports.count());

    // One past the window: reported, and the element handed out is none of the array's.
    kaVec3f& past = info.getPosition(2);
    EXPECT_STREQ("offset exceed the maximum valid pointer in kaComponentEditInfo2", reports.getLastText());
    EXPECT_NE(static_cast<void*>(&positions[2]), static_cast<void*>(&past));
    // Writing through the returned reference leaves positions[2] as it was, and getDataPtr gives
    // null for the same index.
    past.set(0, 0, 0);
    EXPECT_EQ(7.0f, positions[2].x);
    EXPECT_EQ(nullptr, info.getDataPtr(2));

    // Another component type is reported and read all the same; getDataPtr does not look at the type.
    reports.clear();
    // With this type value getNormal passes its type check without a report.
    info._componentType = 3;
    EXPECT_EQ(4.0f, info.getNormal(1).x);
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(1.0f, info.getPosition(0).x);
    EXPECT_STREQ("Wrong component type in kaComponentEditInfo2", reports.getLastText());
    reports.clear();
    // getDataPtr(1) is data + stride, the address of positions[1].
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&positions[1]), info.getDataPtr(1));
    EXPECT_EQ(0, reports.count());

    // No data, no stride: reported, and the result is the zeroed scratch element.
    kaComponentEditInfo2 empty;
    // A count of 4 with null data and zero stride, so one call reports both problems.
    empty._numComponents = 4;
    EXPECT_EQ(0.0f, empty.getPosition(0).x);
    EXPECT_EQ(1, reports.countContaining("No valid pointer in kaComponentEditInfo2"));
    EXPECT_EQ(1, reports.countContaining("No valid stride in kaComponentEditInfo2"));
    // The copy keeps pointer, stride, count and type, so it reads the same array: getNormal(1).y
    // is positions[1].y, which is 5.
    const kaComponentEditInfo2 copy = info;
    EXPECT_EQ(2u, copy._numComponents);
    EXPECT_EQ(5.0f, copy.getNormal(1).y);
}

TEST_F(VertexFormatTest, ClassicWindowAccessorsCheckDataTypeAndStride)
{
    float normals[6] = {1, 2, 3, 4, 5, 6};
    // A classic window marked as positions over a plain float array, with a 12-byte stride of
    // three floats per element.
    kaComponentEditInfo window;
    window._componentType.setType(KA_GFX_POSITION, 0);
    window._componentData = reinterpret_cast<unsigned char*>(normals);
    window._stride = 12;
    kaReportCapture reports;
    // The window's kind is reported, its element still read.
    EXPECT_EQ(&kaGetNormal(window, 1).x, &normals[3]);
    EXPECT_EQ(1, reports.countContaining("componentInfo._componentType.getType() == KA_GFX_NORMAL"));
    EXPECT_EQ(1, reports.countContaining("kaVertexArray.kao"));

    // The component index is not looked at: the filler placed the data on that component.
    window._componentType.setType(KA_GFX_BLEND_WEIGHT, 3);
    // With a 4-byte stride each weight is one float, so element 2 is normals[2].
    window._stride = 4;
    EXPECT_EQ(&normals[2], &kaGetBlendWeight(window, 2));

    reports.clear();
    // A window with no data and no stride.
    kaComponentEditInfo broken;
    broken._componentType.setType(KA_GFX_TEXTURE_COORD, 0);
    // Both checks report, and a fallback element is returned instead of a computed address.
    kaVec2f& coord = kaGetTextureCoord2D(broken, 5);
    coord.x = 9.0f; // writes go nowhere that matters
    EXPECT_EQ(1, reports.countContaining("componentInfo._componentData != NULL"));
    EXPECT_EQ(1, reports.countContaining("componentInfo._stride > 0"));
    // The next fallback reads 0, so the 9 written earlier did not carry over.
    EXPECT_EQ(0.0f, kaGetTextureCoord2D(broken, 0).x);
}
