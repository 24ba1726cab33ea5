// The library's enumerations: their descriptions, sizes, names and values.
#include "GfxTestClasses.h"

#include <kaGfx/kaGfxEnums.h>
#include <kaGfx/kaTHandlePool.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Checks the generated enumeration descriptions against the values the headers declare. Each
// description is reached through its getter function. The tests compare what the getter, the name
// lookup and the indexed tables report with each other and with fixed counts, names and numbers.
// The namesOf helper scans a name table to show where one value carries several names. The last
// test pins the enumerations to signed 32-bit storage at compile time and checks the bit layouts
// of palette texture formats and handle values.
class EnumTest : public GfxTest {};

// The names an enumeration gives a value, in table order.
std::vector<std::string> namesOf(const kaMetaEnum* metaEnum, int value)
{
    std::vector<std::string> names;
    // Scans the whole table instead of stopping at the first match, so a value with an alias
    // yields every name, in table order; an unknown value yields an empty vector.
    for (int i = 0; i < metaEnum->getCount(); ++i) {
        if (metaEnum->getIndexedValue(i) == value) names.push_back(metaEnum->getIndexedName(i));
    }
    return names;
}

// Signature of the generated get...MetaEnum functions, so one table below can list them all.
typedef kaMetaEnum* (*MetaEnumGetter)();

} // namespace

TEST_F(EnumTest, EveryEnumerationHasItsDescriptionOnceWithItsTableLength)
{
    // One row per enumeration: its getter, the name its description must report and the length of
    // its name table.
    struct Case {
        MetaEnumGetter getter;
        const char* name;
        // Counts names, not distinct values: KA_GFX_STATISTIC lists 225 names, and its values 96
        // and 222 each carry two of them (see the next test).
        int count;
    };
    const Case cases[] = {
        {&getKA_GFX_CAPABILITYMetaEnum, "KA_GFX_CAPABILITY", 30},
        {&getKA_GFX_CONTEXT_ERRORMetaEnum, "KA_GFX_CONTEXT_ERROR", 2},
        {&getKA_GFX_PLATFORMMetaEnum, "KA_GFX_PLATFORM", 11},
        {&getKA_GFX_VIDEO_FORMATMetaEnum, "KA_GFX_VIDEO_FORMAT", 9},
        {&getKA_GFX_MULTISAMPLE_TYPEMetaEnum, "KA_GFX_MULTISAMPLE_TYPE", 3},
        {&getKA_GFX_RENDERDESTINATION_TYPEMetaEnum, "KA_GFX_RENDERDESTINATION_TYPE", 3},
        {&getKA_GFX_RENDERDESTINATION_FLAGMetaEnum, "KA_GFX_RENDERDESTINATION_FLAG", 2},
        {&getKA_GFX_BUFFER_SELECTMetaEnum, "KA_GFX_BUFFER_SELECT", 8},
        {&getKA_GFX_RENDER_BUFFER_BITSMetaEnum, "KA_GFX_RENDER_BUFFER_BITS", 3},
        {&getKA_GFX_DRAWMetaEnum, "KA_GFX_DRAW", 9},
        {&getKA_GFX_DRAW_MULTIPLEMetaEnum, "KA_GFX_DRAW_MULTIPLE", 3},
        {&getKA_GFX_DRAW_PATCHMetaEnum, "KA_GFX_DRAW_PATCH", 2},
        {&getKA_GFX_PATCH_FLAGSMetaEnum, "KA_GFX_PATCH_FLAGS", 8},
        {&getKA_GFX_INDEX_DATA_SIZEMetaEnum, "KA_GFX_INDEX_DATA_SIZE", 3},
        {&getKA_GFX_USAGE_FLAGSMetaEnum, "KA_GFX_USAGE_FLAGS", 8},
        {&getKA_GFX_EDIT_FLAGSMetaEnum, "KA_GFX_EDIT_FLAGS", 1},
        {&getKA_GFX_COMMIT_FLAGSMetaEnum, "KA_GFX_COMMIT_FLAGS", 2},
        {&getKA_GFX_VERTEX_FIELD_MASKMetaEnum, "KA_GFX_VERTEX_FIELD_MASK", 6},
        {&getKA_GFX_VERTEX_COMPONENTMetaEnum, "KA_GFX_VERTEX_COMPONENT", 10},
        {&getKA_GFX_LIGHT_TYPEMetaEnum, "KA_GFX_LIGHT_TYPE", 3},
        {&getKA_GFX_LIGHT_ATTENUATIONMetaEnum, "KA_GFX_LIGHT_ATTENUATION", 3},
        {&getKA_GFX_MATERIAL_SIDEMetaEnum, "KA_GFX_MATERIAL_SIDE", 3},
        {&getKA_GFX_MATERIAL_COMPONENTMetaEnum, "KA_GFX_MATERIAL_COMPONENT", 6},
        {&getKA_GFX_MATERIAL_COMPONENT_KDMMetaEnum, "KA_GFX_MATERIAL_COMPONENT_KDM", 4},
        {&getKA_GFX_IMAGE_ORDERMetaEnum, "KA_GFX_IMAGE_ORDER", 9},
        {&getKA_GFX_IMAGE_CMPNTMetaEnum, "KA_GFX_IMAGE_CMPNT", 7},
        {&getKA_GFX_TEXTURE_USAGEMetaEnum, "KA_GFX_TEXTURE_USAGE", 5},
        {&getKA_GFX_TEXTURE_FILTERMetaEnum, "KA_GFX_TEXTURE_FILTER", 7},
        {&getKA_GFX_TEXTURE_WRAPMetaEnum, "KA_GFX_TEXTURE_WRAP", 4},
        {&getKA_GFX_TEXTURE_SOURCEMetaEnum, "KA_GFX_TEXTURE_SOURCE", 5},
        {&getKA_GFX_TEXTURE_MEMORYMetaEnum, "KA_GFX_TEXTURE_MEMORY", 3},
        {&getKA_GFX_TEXTURE_MODEMetaEnum, "KA_GFX_TEXTURE_MODE", 5},
        {&getKA_GFX_TEXTURE_FUNCTIONMetaEnum, "KA_GFX_TEXTURE_FUNCTION", 3},
        {&getKA_GFX_TEXTURE_COORD_SOURCEMetaEnum, "KA_GFX_TEXTURE_COORD_SOURCE", 9},
        {&getKA_GFX_TEXTURE_STATEMetaEnum, "KA_GFX_TEXTURE_STATE", 6},
        {&getKA_GFX_TEXTURE_CUBE_FACEMetaEnum, "KA_GFX_TEXTURE_CUBE_FACE", 7},
        {&getKA_GFX_VERTEX_PIPELINE_MODEMetaEnum, "KA_GFX_VERTEX_PIPELINE_MODE", 3},
        {&getKA_GFX_PIXEL_PIPELINE_MODEMetaEnum, "KA_GFX_PIXEL_PIPELINE_MODE", 7},
        {&getKA_GFX_PIPELINE_MODEMetaEnum, "KA_GFX_PIPELINE_MODE", 7},
        {&getKA_GFX_STATE_MODIFIERMetaEnum, "KA_GFX_STATE_MODIFIER", 27},
        {&getKA_GFX_COLOR_TEXTURE_FUNCTION_KDMMetaEnum, "KA_GFX_COLOR_TEXTURE_FUNCTION_KDM", 7},
        {&getKA_GFX_UTILCOLOR_TEXTURE_FUNCTION_KDMMetaEnum, "KA_GFX_UTILCOLOR_TEXTURE_FUNCTION_KDM", 9},
        {&getKA_GFX_NORMALMAP_TYPE_KDMMetaEnum, "KA_GFX_NORMALMAP_TYPE_KDM", 3},
        {&getKA_GFX_NORMALMAP_BASE_AXIS_KDMMetaEnum, "KA_GFX_NORMALMAP_BASE_AXIS_KDM", 6},
        {&getKA_GFX_TEXTURE_COORD_SOURCE_KDMMetaEnum, "KA_GFX_TEXTURE_COORD_SOURCE_KDM", 3},
        {&getKA_GFX_BLENDING_FUNCTIONMetaEnum, "KA_GFX_BLENDING_FUNCTION", 11},
        {&getKA_GFX_BLENDING_EQUATIONMetaEnum, "KA_GFX_BLENDING_EQUATION", 5},
        {&getKA_GFX_MATRIX_STACKMetaEnum, "KA_GFX_MATRIX_STACK", 14},
        {&getKA_GFX_DEFAULT_STATEMetaEnum, "KA_GFX_DEFAULT_STATE", 9},
        {&getKA_GFX_ALPHA_FUNCTIONMetaEnum, "KA_GFX_ALPHA_FUNCTION", 8},
        {&getKA_GFX_SHADING_MODEMetaEnum, "KA_GFX_SHADING_MODE", 2},
        {&getKA_GFX_CULL_FACE_MODEMetaEnum, "KA_GFX_CULL_FACE_MODE", 2},
        {&getKA_GFX_DEPTH_TEST_FUNCTIONMetaEnum, "KA_GFX_DEPTH_TEST_FUNCTION", 8},
        {&getKA_GFX_RENDER_MODEMetaEnum, "KA_GFX_RENDER_MODE", 3},
        {&getKA_GFX_RENDER_SIDEMetaEnum, "KA_GFX_RENDER_SIDE", 3},
        {&getKA_GFX_FOG_MODEMetaEnum, "KA_GFX_FOG_MODE", 3},
        {&getKA_GFX_STENCIL_FUNCTIONMetaEnum, "KA_GFX_STENCIL_FUNCTION", 8},
        {&getKA_GFX_STENCIL_OPERATIONMetaEnum, "KA_GFX_STENCIL_OPERATION", 8},
        {&getKA_GFX_SCISSOR_TYPEMetaEnum, "KA_GFX_SCISSOR_TYPE", 2},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT", 74},
        {&getKA_GFX_STATISTICMetaEnum, "KA_GFX_STATISTIC", 225},
        {&getHANDLE_TYPEMetaEnum, "HANDLE_TYPE", 5},
    };
    for (const Case& c : cases) {
        // Tags any failure in the shared loop body with the enumeration's name.
        SCOPED_TRACE(c.name);
        kaMetaEnum* metaEnum = c.getter();
        // ASSERT leaves the whole test, so a missing description also stops the remaining
        // enumerations; the lines below would dereference it.
        ASSERT_NE(nullptr, metaEnum);
        // A second call must give the same pointer, so the description is one object and not
        // rebuilt per call.
        EXPECT_EQ(metaEnum, c.getter());
        // Lookup by name must land on that same object, so the name registry and the getter agree.
        EXPECT_EQ(metaEnum, kaMetaEnum::findMetaEnum(c.name));
        EXPECT_STREQ(c.name, metaEnum->getName());
        EXPECT_EQ(c.count, metaEnum->getCount());
        // Every name comes back to its value.
        for (int i = 0; i < metaEnum->getCount(); ++i) {
            const char* name = metaEnum->getIndexedName(i);
            ASSERT_NE(nullptr, name);
            int value = 0;
            // The round trip runs from name to value only, because getEnumName returns a single
            // name for a shared value, so value to name would fail for aliases.
            EXPECT_TRUE(metaEnum->getEnumValue(name, value)) << name;
            EXPECT_EQ(metaEnum->getIndexedValue(i), value) << name;
        }
    }
}

// Where two names share a value, the table keeps both and getEnumName answers with the one listed
// first; the numbers around those values are pinned too.
TEST_F(EnumTest, ValuesWithTwoNamesKeepBoth)
{
    const std::vector<std::string> pipeline = {"KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER",
                                               "KA_GFX_PIXEL_PIPELINE_MODE_SHADER"};
    EXPECT_EQ(pipeline, namesOf(getKA_GFX_PIXEL_PIPELINE_MODEMetaEnum(), 2));
    // Both constants are 2, so asking by KA_GFX_PIXEL_PIPELINE_MODE_SHADER still gives the name
    // listed first.
    EXPECT_STREQ("KA_GFX_PIXEL_PIPELINE_MODE_DX_PIXEL_SHADER",
                 getKA_GFX_PIXEL_PIPELINE_MODEMetaEnum()->getEnumName(KA_GFX_PIXEL_PIPELINE_MODE_SHADER));

    const kaMetaEnum* statistic = getKA_GFX_STATISTICMetaEnum();
    const std::vector<std::string> at96 = {"KA_GFX_STATISTIC_REDUNDANT_START",
                                           "KA_GFX_STATISTIC_REDUNDANT_VERTEX_ARRAY"};
    const std::vector<std::string> at222 = {"KA_GFX_STATISTIC_REDUNDANT_TEXTURE_COORD_INDEX_7",
                                            "KA_GFX_STATISTIC_REDUNDANT_END"};
    // REDUNDANT_START shares 96 with REDUNDANT_VERTEX_ARRAY, between REDUNDANT_SHADER (95) and
    // REDUNDANT_STRIP_LENGTH (97); REDUNDANT_END shares 222 with TEXTURE_COORD_INDEX_7, one above
    // INDEX_6 at 221.
    EXPECT_EQ(at96, namesOf(statistic, 96));
    EXPECT_EQ(at222, namesOf(statistic, 222));
    // 79 is the MAX_COUNT entry itself, and the REDUNDANT block starts right after it at 80.
    EXPECT_EQ(79, KA_GFX_STATISTIC_MAX_COUNT);
    EXPECT_EQ(63, KA_GFX_PS3_START);
    EXPECT_EQ(78, KA_GFX_PS3_END);
    EXPECT_EQ(80, KA_GFX_STATISTIC_REDUNDANT_CONTEXT);
    EXPECT_EQ(95, KA_GFX_STATISTIC_REDUNDANT_SHADER);
    EXPECT_EQ(97, KA_GFX_STATISTIC_REDUNDANT_STRIP_LENGTH);
    EXPECT_EQ(221, KA_GFX_STATISTIC_REDUNDANT_TEXTURE_COORD_INDEX_6);
    // Every value from 0 to 222 has a name.
    for (int value = 0; value <= 222; ++value) EXPECT_NE(nullptr, statistic->getEnumName(value)) << value;
    // 223 is one past the end marker's value, so an unknown value yields a null name.
    EXPECT_EQ(nullptr, statistic->getEnumName(223));

    const kaMetaEnum* format = getKA_GFX_TEXTURE_FORMATMetaEnum();
    const std::pair<int, const char*> second[] = {{0, "KA_GFX_TEXTURE_FORMAT_INTENSITY_8"},
                                                  {3, "KA_GFX_TEXTURE_FORMAT_INTENSITY_ALPHA_16"},
                                                  {7, "KA_GFX_TEXTURE_FORMAT_RGBA_32"},
                                                  {12, "KA_GFX_TEXTURE_FORMAT_R5G5B5A3_16"},
                                                  {0x10000, "KA_GFX_TEXTURE_FORMAT_CLUT_INDEX8"},
                                                  {0x10001, "KA_GFX_TEXTURE_FORMAT_CLUT_INDEX4"},
                                                  {0x10002, "KA_GFX_TEXTURE_FORMAT_CLUT_INDEX_ALPHA_16"}};
    // Each listed value must have exactly two names, and the check is on the second in table
    // order.
    for (const auto& s : second) {
        const std::vector<std::string> names = namesOf(format, s.first);
        // ASSERT first, since names[1] would be out of range with a single name.
        ASSERT_EQ(2u, names.size()) << s.second;
        EXPECT_EQ(s.second, names[1]);
    }
    // The same order seen from the other side: CLUT_INDEX8 is 0x10000, whose first name is X_8.
    EXPECT_STREQ("KA_GFX_TEXTURE_FORMAT_X_8", format->getEnumName(KA_GFX_TEXTURE_FORMAT_CLUT_INDEX8));
}

TEST_F(EnumTest, SpecialValuesAreSigned32BitValues)
{
    // Checked at compile time: a signed 32-bit underlying type is what lets -1 and 0xFFFF0000 fit
    // the int values the descriptions hand back.
    static_assert(sizeof(KA_GFX_TEXTURE_FORMAT) == 4 &&
                      std::is_signed<std::underlying_type<KA_GFX_TEXTURE_FORMAT>::type>::value,
                  "enumerations are signed 32-bit values");
    static_assert(sizeof(KA_GFX_STATISTIC) == 4 && sizeof(HANDLE_TYPE) == 4, "enumerations are 32-bit values");
    struct Case {
        MetaEnumGetter getter;
        const char* name;
        int value;
    };
    // 0xFFFF0000u cast to int is -65536 as a 32-bit two's complement value.
    const Case cases[] = {
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_INVALID", -1},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK", static_cast<int>(0xFFFF0000u)},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_UNINTERPRETED", 0x8000},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_DDS", 0x8001},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_X_32", 0x10004},
        {&getKA_GFX_TEXTURE_FORMATMetaEnum, "KA_GFX_TEXTURE_FORMAT_B8R8_G8R8_PS3", 48},
        {&getKA_GFX_IMAGE_ORDERMetaEnum, "KA_GFX_IMAGE_ORDER_INVALID", -1},
        {&getKA_GFX_IMAGE_ORDERMetaEnum, "KA_GFX_IMAGE_ORDER_DX", 101},
        {&getKA_GFX_DEFAULT_STATEMetaEnum, "KA_GFX_DEFAULT_STATE_ALL", -1},
        {&getKA_GFX_TEXTURE_CUBE_FACEMetaEnum, "KA_GFX_TEXTURE_CUBE_FACE_NONE", -1},
        {&getKA_GFX_IMAGE_CMPNTMetaEnum, "KA_GFX_IMAGE_CMPNT_INVALID", -1},
        {&getKA_GFX_TEXTURE_USAGEMetaEnum, "KA_GFX_TEXTURE_USAGE_INVALID", -1},
        {&getKA_GFX_DRAWMetaEnum, "KA_GFX_DRAW_SPRITE", 0x1006},
        {&getKA_GFX_DRAWMetaEnum, "KA_GFX_DRAW_DRAWMULTIPLE", 0x2000},
        {&getKA_GFX_VERTEX_FIELD_MASKMetaEnum, "KA_GFX_VERTEX_FIELD_MASK_TEXTURE_COORD", 0xF0000},
        {&getKA_GFX_EDIT_FLAGSMetaEnum, "KA_GFX_EDIT_DISCARD_CONTENTS", 1},
        {&getKA_GFX_VERTEX_COMPONENTMetaEnum, "KA_GFX_POINT_SPRITE_RADIAN", 9},
        {&getKA_GFX_CAPABILITYMetaEnum, "KA_GFX_CAPABILITY_COUNT", 29},
        {&getKA_GFX_PLATFORMMetaEnum, "KA_GFX_PLATFORM_DEFAULT", 10},
        {&getHANDLE_TYPEMetaEnum, "HANDLE_TYPE_MASK", static_cast<int>(0xffff0000u)},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_TRUE(c.getter()->getEnumValue(c.name, value)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    EXPECT_EQ(-1, KA_GFX_DEFAULT_STATE_ALL);
    // The mask has its top bit set, so as a signed value it is below zero.
    EXPECT_LT(KA_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK, 0);

    // Only the palette formats have bits inside the palette mask.
    const kaMetaEnum* format = getKA_GFX_TEXTURE_FORMATMetaEnum();
    for (int i = 0; i < format->getCount(); ++i) {
        const std::string name = format->getIndexedName(i);
        const int value = format->getIndexedValue(i);
        // The mask itself and INVALID (-1, every bit set) overlap the mask by construction, so
        // both are left out.
        if (value == KA_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK || value == KA_GFX_TEXTURE_FORMAT_INVALID) continue;
        // X_8 (0x10000) to X_32 (0x10004) is the palette range: 0x10002 & 0xFFFF0000 is 0x10000,
        // non-zero, while DDS at 0x8001 gives 0.
        const bool palette = value >= KA_GFX_TEXTURE_FORMAT_X_8 && value <= KA_GFX_TEXTURE_FORMAT_X_32;
        EXPECT_EQ(palette, (value & KA_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK) != 0) << name;
    }

    // A handle keeps its type in the upper 16 bits and its pool index in the lower 16, one bit per
    // type.
    EXPECT_EQ(0x10000, HANDLE_TEXTURE);
    EXPECT_EQ(0x20000, HANDLE_BUFFER);
    EXPECT_EQ(0x40000, HANDLE_SWAPCHAINTEXTURE);
    EXPECT_EQ(0xffff, HANDLE_MASK);
    // HANDLE_TEXTURE | 7 is 0x10007; the type mask keeps 0x10000, and for HANDLE_BUFFER the index
    // mask 0xffff keeps 7.
    EXPECT_EQ(HANDLE_TEXTURE, (HANDLE_TEXTURE | 7) & HANDLE_TYPE_MASK);
    EXPECT_EQ(7, (HANDLE_BUFFER | 7) & HANDLE_MASK);
}
