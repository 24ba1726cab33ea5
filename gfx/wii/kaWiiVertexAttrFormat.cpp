/*
 * Emits display-list packets that program the Wii vertex attribute format, the vertex descriptor
 * and the array base and stride registers. dlSetVtxAttrFmt and dlSetVtxDesc each start from
 * defaults and walk an attribute list up to its KA_WII_ATTR_END entry. They pack the fields into
 * register words, reserve room for every write of the call and then emit them, so a failed
 * reservation writes nothing. Wii::setVertexAttr builds a format list from a compact key with
 * buildVtxAttrFmtList and hands it to dlSetVtxAttrFmt for one format slot.
 */
#include "wii/kaWiiVertexAttrFormat.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiDisplayListPackets.h"

namespace Vesk {
namespace Gfx {

namespace {

const uint8_t kCPVcdLo = 0x50;
const uint8_t kCPVcdHi = 0x60;
const uint8_t kCPVatA = 0x70;
const uint8_t kCPVatB = 0x80;
const uint8_t kCPVatC = 0x90;
const uint8_t kCPArrayBase = 0xA0;
const uint8_t kCPArrayStride = 0xB0;
const uint16_t kXFVertexOutputs = 0x1008;

const int kTexCoordCount = 8;

// Count, component type and fraction of one attribute, as they are packed into the format words.
struct ComponentFormat {
    uint32_t cnt;
    uint32_t type;
    uint32_t frac;
};

// count, type and fraction of one texture coordinate as 9 bits
uint32_t texCoordBits(const ComponentFormat& format)
{
    // The count takes bit 0, the type bits 1 to 3 and the fraction starts at bit 4.
    return format.cnt | (format.type << 1) | (format.frac << 4);
}

bool isTexCoord(uint32_t attr)
{
    // The eight texture coordinate attributes are taken to be consecutive from
    // KA_WII_ATTR_TEX_COORD0.
    return attr >= KA_WII_ATTR_TEX_COORD0 && attr < KA_WII_ATTR_TEX_COORD0 + kTexCoordCount;
}

} // namespace

void dlSetVtxAttrFmt(uint32_t formatSlot, const _GXVtxAttrFmtList* list)
{
    // These defaults are packed for any attribute the list does not name: float XYZ positions and
    // normals, RGBA8 colours and float ST coordinates.
    ComponentFormat position = {KA_WII_POS_XYZ, KA_WII_COMP_F32, 0};
    ComponentFormat normal = {KA_WII_NRM_XYZ, KA_WII_COMP_F32, 0};
    ComponentFormat color[2] = {{KA_WII_CLR_RGBA, KA_WII_COMP_RGBA8, 0}, {KA_WII_CLR_RGBA, KA_WII_COMP_RGBA8, 0}};
    ComponentFormat texCoord[kTexCoordCount];
    for (ComponentFormat& format : texCoord) format = {KA_WII_TEX_ST, KA_WII_COMP_F32, 0};
    uint32_t normalIndex3 = 0;

    for (const _GXVtxAttrFmtList* entry = list; entry->attr != KA_WII_ATTR_END; ++entry) {
        if (entry->attr == KA_WII_ATTR_POSITION) {
            position = {entry->cnt, entry->type, entry->frac};
        } else if (entry->attr == KA_WII_ATTR_NORMAL || entry->attr == KA_WII_ATTR_NBT) {
            normal.type = entry->type;
            // The NBT3 count is packed as the NBT count, and the distinction moves to bit 31 of
            // word A.
            normalIndex3 = entry->cnt == KA_WII_NRM_NBT3 ? 1u : 0u;
            normal.cnt = entry->cnt == KA_WII_NRM_NBT3 ? KA_WII_NRM_NBT : entry->cnt;
        } else if (entry->attr == KA_WII_ATTR_COLOR0 || entry->attr == KA_WII_ATTR_COLOR1) {
            // COLOR1 is taken to follow COLOR0 directly, so the difference selects entry 0 or 1.
            ComponentFormat& target = color[entry->attr - KA_WII_ATTR_COLOR0];
            target.cnt = entry->cnt;
            target.type = entry->type;
        } else if (isTexCoord(entry->attr)) {
            texCoord[entry->attr - KA_WII_ATTR_TEX_COORD0] = {entry->cnt, entry->type, entry->frac};
        }
        // matrix indices and the matrix and light arrays have no format
    }

    // Word A holds the position, the normal, both colours and texture set 0. Texture set 0 fills
    // bits 21 to 29.
    const uint32_t wordA = position.cnt | (position.type << 1) | (position.frac << 4) | (normal.cnt << 9) |
        (normal.type << 10) | (color[0].cnt << 13) | (color[0].type << 14) | (color[1].cnt << 17) |
        (color[1].type << 18) | (texCoordBits(texCoord[0]) << 21) | (1u << 30) | (normalIndex3 << 31);
    // Texture sets 1 to 3 take nine bits each. Set 4 is split: its count and type end word B at
    // bits 27 and 28, and its fraction opens word C.
    const uint32_t wordB = texCoordBits(texCoord[1]) | (texCoordBits(texCoord[2]) << 9) |
        (texCoordBits(texCoord[3]) << 18) | (texCoord[4].cnt << 27) | (texCoord[4].type << 28) | (1u << 31);
    // Set 4's fraction sits at bit 0 of word C, so set 5 starts at bit 5, set 6 at bit 14 and set
    // 7 at bit 23.
    const uint32_t wordC = texCoord[4].frac | (texCoordBits(texCoord[5]) << 5) | (texCoordBits(texCoord[6]) << 14) |
        (texCoordBits(texCoord[7]) << 23);
    if (!dlReservePacket(3 * 6)) return; // the three words of the slot together
    // The format slot is added to each register base, selecting that slot's three registers.
    dlWriteCPReg(static_cast<uint8_t>(kCPVatA + formatSlot), wordA);
    dlWriteCPReg(static_cast<uint8_t>(kCPVatB + formatSlot), wordB);
    dlWriteCPReg(static_cast<uint8_t>(kCPVatC + formatSlot), wordC);
}

void dlSetVtxDesc(const _GXVtxDescList* list)
{
    // Every matrix index present sets its bit; an entry of type NONE clears it again, so the last
    // entry for an attribute decides.
    uint32_t matrixIndices = 0; // bit 0 position/normal matrix, bits 1-8 texture matrices 0-7
    uint32_t position = KA_WII_INPUT_DIRECT;
    uint32_t normal = KA_WII_INPUT_NONE;
    uint32_t normalKind = 0; // 1 normal, 2 interleaved normal/binormal/tangent
    uint32_t color[2] = {KA_WII_INPUT_NONE, KA_WII_INPUT_NONE};
    uint32_t texCoord[kTexCoordCount] = {};

    for (const _GXVtxDescList* entry = list; entry->attr != KA_WII_ATTR_END; ++entry) {
        const uint32_t attr = entry->attr;
        // Every attribute up to the eighth texture matrix index is taken for a matrix index,
        // numbered from 0.
        if (attr <= KA_WII_ATTR_TEX_MTX_INDEX0 + 7) {
            const uint32_t bit = 1u << attr; // the position/normal index is bit 0, texture index n bit n + 1
            matrixIndices = entry->type != KA_WII_INPUT_NONE ? matrixIndices | bit : matrixIndices & ~bit;
        } else if (attr == KA_WII_ATTR_POSITION) {
            position = entry->type;
        } else if (attr == KA_WII_ATTR_NORMAL || attr == KA_WII_ATTR_NBT) {
            // A NONE entry is ignored here, so it never clears an earlier normal or NBT entry.
            if (entry->type != KA_WII_INPUT_NONE) {
                normal = entry->type;
                normalKind = attr == KA_WII_ATTR_NORMAL ? 1u : 2u;
            }
        } else if (attr == KA_WII_ATTR_COLOR0 || attr == KA_WII_ATTR_COLOR1) {
            color[attr - KA_WII_ATTR_COLOR0] = entry->type;
        } else if (isTexCoord(attr)) {
            texCoord[attr - KA_WII_ATTR_TEX_COORD0] = entry->type;
        }
        // the matrix and light arrays are not part of the descriptor
    }

    // The transform unit's output counts follow the attributes present, not the highest one listed.
    uint32_t colorCount = 0;
    // Example: colour 0 direct and colour 1 absent give a count of 1.
    for (uint32_t input : color) colorCount += input != KA_WII_INPUT_NONE ? 1u : 0u;
    uint32_t texCoordCount = 0;
    uint32_t texCoordInputs = 0;
    for (int i = 0; i < kTexCoordCount; ++i) {
        texCoordCount += texCoord[i] != KA_WII_INPUT_NONE ? 1u : 0u;
        // Each texture set takes two bits of the high descriptor word, in set order.
        texCoordInputs |= texCoord[i] << (2 * i);
    }

    // Example: texture sets 0 and 2 present give a texture count of 2, although set 2 is the
    // highest listed.
    if (!dlReservePacket(2 * 6 + 9)) return; // the descriptor's three loads together
    // The matrix index bits sit below bit 9, followed by two bits each for position, normal,
    // colour 0 and colour 1.
    dlWriteCPReg(kCPVcdLo, matrixIndices | (position << 9) | (normal << 11) | (color[0] << 13) | (color[1] << 15));
    dlWriteCPReg(kCPVcdHi, texCoordInputs);
    // The colour count takes bits 0 and 1, the normal kind bits 2 and 3, and the texture count
    // starts at bit 4.
    dlWriteXFReg(kXFVertexOutputs, colorCount | (normalKind << 2) | (texCoordCount << 4));
}

void dlSetArray(uint32_t attr, uint32_t baseAddress, uint8_t stride)
{
    // NBT uses the same array index as the normal; every other attribute counts from the position,
    // at index 0.
    const uint32_t index = attr == KA_WII_ATTR_NBT ? 1u : attr - KA_WII_ATTR_POSITION;
    if (!dlReservePacket(2 * 6)) return; // base and stride together
    dlWriteCPReg(static_cast<uint8_t>(kCPArrayBase + index), baseAddress + 0x80000000u);
    dlWriteCPReg(static_cast<uint8_t>(kCPArrayStride + index), stride);
}

uint32_t dlBufferAddress(const void* buffer)
{
    // The pointer is cut to 32 bits, which assumes buffers lie in the low 32-bit address space.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
}

namespace Wii {

void buildVtxAttrFmtList(uint32_t key, _GXVtxAttrFmtList* list)
{
    // Key bits: 0x01 position, 0x02 normal (as NBT when 0x80 is also set), 0x04 colour 0, and bits
    // 3 to 5 the texture set count.
    int n = 0;
    if (key & 0x01u) list[n++] = {KA_WII_ATTR_POSITION, KA_WII_POS_XYZ, KA_WII_COMP_F32, 0};
    if (key & 0x02u) {
        if (key & 0x80u) {
            list[n++] = {KA_WII_ATTR_NBT, KA_WII_NRM_NBT, KA_WII_COMP_F32, 0};
        } else {
            list[n++] = {KA_WII_ATTR_NORMAL, KA_WII_NRM_XYZ, KA_WII_COMP_F32, 0};
        }
    }
    if (key & 0x04u) list[n++] = {KA_WII_ATTR_COLOR0, KA_WII_CLR_RGBA, KA_WII_COMP_RGBA8, 0};
    // Example: key 0x1B gives position, normal and (0x1B >> 3) & 7 = 3 texture sets, so six
    // entries including the end.
    const uint32_t texCoordSets = (key >> 3) & 7u;
    for (uint32_t set = 0; set < texCoordSets; ++set) {
        list[n++] = {KA_WII_ATTR_TEX_COORD0 + set, KA_WII_TEX_ST, KA_WII_COMP_F32, 0};
    }
    // With every bit set the list has 11 entries: position, normal, colour, seven texture sets and
    // the end marker.
    list[n] = {KA_WII_ATTR_END, 0, 0, 0};
}

void setVertexAttr(int formatSlot, uint32_t key)
{
    // The list buffer must hold the 11 entries the fullest key produces.
    _GXVtxAttrFmtList list[KA_WII_VTX_ATTR_FMT_LIST_SIZE];
    buildVtxAttrFmtList(key, list);
    dlSetVtxAttrFmt(static_cast<uint32_t>(formatSlot), list);
}

} // namespace Wii

} // namespace Gfx
} // namespace Vesk
