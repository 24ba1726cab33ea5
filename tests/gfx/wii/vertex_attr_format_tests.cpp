// Attribute format lists, the vertex format, descriptor and array packets.
#include "WiiDisplayListFixture.h"

#include "wii/kaWiiVertexAttrFormat.h"

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

using WiiVertexAttrTest = WiiDisplayListTest;

// The defaults of every attribute: position XYZ float, normal XYZ float, colours RGBA8, texture
// coordinates ST float, no fractions.
#define DEFAULT_FORMAT_WORDS(slot) "08 7" slot " 41 37 70 09  08 8" slot " C8 24 12 09  08 9" slot " 04 82 41 20"

// Renders each entry as attr/cnt/type/frac. It stops after the END entry, or after the maximum
// number of entries if there is no END.
std::string listText(const _GXVtxAttrFmtList* list)
{
    std::string text;
    for (int i = 0; i < KA_WII_VTX_ATTR_FMT_LIST_MAX_FROM_KEY; ++i) {
        text += std::to_string(list[i].attr) + "/" + std::to_string(list[i].cnt) + "/" + std::to_string(list[i].type) +
            "/" + std::to_string(list[i].frac) + " ";
        if (list[i].attr == KA_WII_ATTR_END) break;
    }
    return text;
}

} // namespace

TEST_F(WiiVertexAttrTest, KeysListTheirAttributesInHardwareOrder)
{
    struct KeyCase {
        uint32_t key;
        const char* list;
    };
    const KeyCase cases[] = {
        {0x00, "255/0/0/0 "},
        {0x40, "255/0/0/0 "}, // point-sprite sizes are no attribute
        {0x01, "9/1/4/0 255/0/0/0 "},
        {0x02, "10/0/4/0 255/0/0/0 "},
        {0x0F, "9/1/4/0 10/0/4/0 11/1/5/0 13/1/4/0 255/0/0/0 "},
        {0x8B, "9/1/4/0 25/1/4/0 13/1/4/0 255/0/0/0 "},
        {0x80, "255/0/0/0 "}, // interleaving means nothing without normals
        {0xFF,
         "9/1/4/0 25/1/4/0 11/1/5/0 13/1/4/0 14/1/4/0 15/1/4/0 16/1/4/0 17/1/4/0 18/1/4/0 19/1/4/0 "
         "255/0/0/0 "},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        // The array has room for the most entries any key yields, and buildVtxAttrFmtList ends the
        // list with END (255).
        _GXVtxAttrFmtList list[KA_WII_VTX_ATTR_FMT_LIST_MAX_FROM_KEY];
        Wii::buildVtxAttrFmtList(c.key, list);
        // Entries come out sorted by attribute number. In 0x8B the normal entry 10 is replaced by
        // 25, not added beside it, so 13 still follows.
        EXPECT_EQ(c.list, listText(list));
    }
}

TEST_F(WiiVertexAttrTest, SetVertexAttrLoadsTheFormatSlot)
{
    // setVertexAttr writes three CP loads for the slot, and the slot number is the low digit of
    // each register byte (7s, 8s, 9s). The keys here use only default formats, so most cases write
    // the same words. Only interleaved normals change a field, in the first word.
    const PacketCase cases[] = {
        {"positions", [] { Wii::setVertexAttr(3, 0x01); }, DEFAULT_FORMAT_WORDS("3")},
        {"positions, normals, colours", [] { Wii::setVertexAttr(3, 0x07); }, DEFAULT_FORMAT_WORDS("3")},
        {"one coordinate set", [] { Wii::setVertexAttr(3, 0x0F); }, DEFAULT_FORMAT_WORDS("3")},
        {"two coordinate sets", [] { Wii::setVertexAttr(3, 0x15); }, DEFAULT_FORMAT_WORDS("3")},
        {"interleaved normals", [] { Wii::setVertexAttr(0, 0x8B); },
         "08 70 41 37 72 09  08 80 C8 24 12 09  08 90 04 82 41 20"},
        {"slot 7", [] { Wii::setVertexAttr(7, 0xFF); }, "08 77 41 37 72 09  08 87 C8 24 12 09  08 97 04 82 41 20"},
    };
    checkPackets(cases);
}

TEST_F(WiiVertexAttrTest, AttributeFormatsOverrideTheDefaults)
{
    // dlSetVtxAttrFmt starts from the default words and overwrites the fields of each entry in the
    // list.
    const PacketCase cases[] = {
        {"every field",
         [] {
             // Position and normal matrix index entries and normal-matrix-array entries have no
             // format fields and are skipped.
             const _GXVtxAttrFmtList list[] = {
                 {KA_WII_ATTR_POSITION, KA_WII_POS_XY, KA_WII_COMP_S16, 8},
                 {KA_WII_ATTR_NBT, KA_WII_NRM_NBT3, KA_WII_COMP_S8, 6},     // index flag, count 1, fraction unused
                 {KA_WII_ATTR_COLOR0, KA_WII_CLR_RGB, KA_WII_COMP_RGB8, 3}, // colour fractions unused
                 {KA_WII_ATTR_COLOR1, KA_WII_CLR_RGBA, KA_WII_COMP_RGBA4, 0},
                 {KA_WII_ATTR_TEX_COORD0, KA_WII_TEX_S, KA_WII_COMP_U16, 7},
                 {KA_WII_ATTR_TEX_COORD0 + 4, KA_WII_TEX_ST, KA_WII_COMP_S16, 15}, // split over two words
                 {KA_WII_ATTR_TEX_COORD0 + 7, KA_WII_TEX_S, KA_WII_COMP_U8, 31},
                 {KA_WII_ATTR_POS_NRM_MTX_INDEX, 5, 5, 5}, // no format of their own
                 {KA_WII_ATTR_NRM_MTX_ARRAY, 1, 1, 1},
                 {KA_WII_ATTR_END, 0, 0, 0},
             };
             dlSetVtxAttrFmt(5, list);
         },
         "08 75 CE 8E 46 86  08 85 B8 24 12 09  08 95 F8 02 41 2F"},
        {"later entries win",
         [] {
             // Entries are applied in order, so a later entry for the same attribute overwrites an
             // earlier one.
             const _GXVtxAttrFmtList list[] = {
                 {KA_WII_ATTR_POSITION, KA_WII_POS_XYZ, KA_WII_COMP_F32, 0},
                 {KA_WII_ATTR_POSITION, KA_WII_POS_XY, KA_WII_COMP_U16, 3},
                 {KA_WII_ATTR_NORMAL, KA_WII_NRM_NBT3, KA_WII_COMP_F32, 0},
                 {KA_WII_ATTR_NBT, KA_WII_NRM_NBT, KA_WII_COMP_F32, 0}, // clears the index flag again
                 {KA_WII_ATTR_END, 0, 0, 0},
             };
             dlSetVtxAttrFmt(1, list);
         },
         "08 71 41 37 72 34  08 81 C8 24 12 09  08 91 04 82 41 20"},
    };
    checkPackets(cases);
}

TEST_F(WiiVertexAttrTest, VertexDescriptor)
{
    // dlSetVtxDesc always writes two CP loads and one XF load. Even an empty list writes all
    // three, so any earlier descriptor is replaced in full.
    const PacketCase cases[] = {
        {"indexed",
         [] {
             const _GXVtxDescList list[] = {{KA_WII_ATTR_POSITION, KA_WII_INPUT_INDEX16},
                                            {KA_WII_ATTR_NORMAL, KA_WII_INPUT_INDEX16},
                                            {KA_WII_ATTR_COLOR0, KA_WII_INPUT_INDEX8},
                                            {KA_WII_ATTR_TEX_COORD0, KA_WII_INPUT_INDEX16},
                                            {KA_WII_ATTR_END, 0}};
             dlSetVtxDesc(list);
         },
         "08 50 00 00 5E 00  08 60 00 00 00 03  10 00 00 10 08 00 00 00 15"},
        {"empty",
         [] {
             const _GXVtxDescList list[] = {{KA_WII_ATTR_END, 0}};
             dlSetVtxDesc(list);
         },
         "08 50 00 00 02 00  08 60 00 00 00 00  10 00 00 10 08 00 00 00 00"},
        // counts are of the attributes present (colour 1 alone is one colour, coordinates 2 and 7 are two)
        {"matrix indices, interleaved normals, gaps",
         [] {
             const _GXVtxDescList list[] = {{KA_WII_ATTR_POS_NRM_MTX_INDEX, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_TEX_MTX_INDEX0, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_TEX_MTX_INDEX0 + 7, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_POSITION, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_NBT, KA_WII_INPUT_INDEX8},
                                            {KA_WII_ATTR_COLOR1, KA_WII_INPUT_INDEX16},
                                            {KA_WII_ATTR_TEX_COORD0 + 2, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_TEX_COORD0 + 7, KA_WII_INPUT_INDEX8},
                                            {KA_WII_ATTR_NRM_MTX_ARRAY, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_END, 0}};
             dlSetVtxDesc(list);
         },
         "08 50 00 01 93 03  08 60 00 00 80 10  10 00 00 10 08 00 00 00 29"},
        // a normal entry without input changes nothing; otherwise the later one wins
        {"normal without input",
         [] {
             const _GXVtxDescList list[] = {{KA_WII_ATTR_NORMAL, KA_WII_INPUT_DIRECT},
                                            {KA_WII_ATTR_NBT, KA_WII_INPUT_NONE},
                                            {KA_WII_ATTR_POSITION, KA_WII_INPUT_NONE},
                                            {KA_WII_ATTR_END, 0}};
             dlSetVtxDesc(list);
         },
         "08 50 00 00 08 00  08 60 00 00 00 00  10 00 00 10 08 00 00 00 04"},
        {"later normal wins",
         [] {
             const _GXVtxDescList list[] = {{KA_WII_ATTR_NBT, KA_WII_INPUT_INDEX16},
                                            {KA_WII_ATTR_NORMAL, KA_WII_INPUT_INDEX8},
                                            {KA_WII_ATTR_END, 0}};
             dlSetVtxDesc(list);
         },
         "08 50 00 00 12 00  08 60 00 00 00 00  10 00 00 10 08 00 00 00 04"},
    };
    checkPackets(cases);
}

TEST_F(WiiVertexAttrTest, AttributeArraysCarryThePhysicalBase)
{
    // dlSetArray writes the base into CP A0 plus the array number and the stride into CP B0 plus
    // the same number. The base word is the address with its top bit flipped: 0x00001000 becomes
    // 80 00 10 00, 0x80001000 becomes 00 00 10 00 and 0xFFFFFFFF becomes 7F FF FF FF. The stride
    // is written as-is: 36 is 0x24.
    const PacketCase cases[] = {
        {"position", [] { dlSetArray(KA_WII_ATTR_POSITION, 0x00001000u, 12); }, "08 A0 80 00 10 00  08 B0 00 00 00 0C"},
        {"interleaved normals", [] { dlSetArray(KA_WII_ATTR_NBT, 0x12345678u, 36); },
         "08 A1 92 34 56 78  08 B1 00 00 00 24"},
        {"coordinate 0", [] { dlSetArray(KA_WII_ATTR_TEX_COORD0, 0x80001000u, 8); },
         "08 A4 00 00 10 00  08 B4 00 00 00 08"},
        {"colour 0", [] { dlSetArray(KA_WII_ATTR_COLOR0, 0xFFFFFFFFu, 4); }, "08 A2 7F FF FF FF  08 B2 00 00 00 04"},
        {"coordinate 7", [] { dlSetArray(KA_WII_ATTR_TEX_COORD0 + 7, 0u, 8); }, "08 AB 80 00 00 00  08 BB 00 00 00 08"},
        // a buffer of this process: the list carries the low 32 bits of its address
        {"buffer",
         [] {
             // dlBufferAddress keeps the low 32 bits, 0x5E6F7080, and flipping the top bit gives
             // DE 6F 70 80.
             const void* buffer = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1A2B3C4D5E6F7080ull));
             dlSetArray(KA_WII_ATTR_NORMAL, dlBufferAddress(buffer), 12);
         },
         "08 A1 DE 6F 70 80  08 B1 00 00 00 0C"},
    };
    checkPackets(cases);
}
