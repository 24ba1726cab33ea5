#ifndef GFX_WII_KAWIIVERTEXATTRFORMAT_H
#define GFX_WII_KAWIIVERTEXATTRFORMAT_H

// Vertex attribute formats of the Wii GPU: the vertex descriptor (which attributes a vertex has and
// whether each comes as direct data or as an 8- or 16-bit index), the eight vertex format slots (count,
// type and fraction bits of each attribute) and the attribute arrays (base address and stride), with the
// packets that load them into the current display list, and the attribute format list that describes a
// classic vertex array.
//
// Vertex attribute key of a classic array: bit 0 positions, bit 1 normals, bit 2 colours, bits 3-5 the
// number of texture coordinate sets, bit 6 point-sprite sizes (not an attribute), bit 7 normals stored as
// interleaved normal/binormal/tangent triples.

#include <kaGfx/DravikApi.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

// Attribute identifiers. Texture matrix indices, texture coordinates and format slots are numbered
// consecutively.
enum KA_WII_ATTR : uint32_t {
    KA_WII_ATTR_POS_NRM_MTX_INDEX = 0,
    KA_WII_ATTR_TEX_MTX_INDEX0 = 1, // .. 8 for texture matrix index 7
    KA_WII_ATTR_POSITION = 9,
    KA_WII_ATTR_NORMAL = 10,
    KA_WII_ATTR_COLOR0 = 11,
    KA_WII_ATTR_COLOR1 = 12,
    KA_WII_ATTR_TEX_COORD0 = 13, // .. 20 for texture coordinate 7
    KA_WII_ATTR_POS_MTX_ARRAY = 21,
    KA_WII_ATTR_NRM_MTX_ARRAY = 22,
    KA_WII_ATTR_TEX_MTX_ARRAY = 23,
    KA_WII_ATTR_LIGHT_ARRAY = 24,
    KA_WII_ATTR_NBT = 25,
    KA_WII_ATTR_END = 255
};

// Input types of the vertex descriptor.
enum KA_WII_INPUT : uint32_t {
    KA_WII_INPUT_NONE = 0,
    KA_WII_INPUT_DIRECT = 1,
    KA_WII_INPUT_INDEX8 = 2,
    KA_WII_INPUT_INDEX16 = 3
};

// Component counts (per attribute kind) and component types.
enum KA_WII_COMP_COUNT : uint32_t {
    KA_WII_POS_XY = 0,
    KA_WII_POS_XYZ = 1,
    KA_WII_NRM_XYZ = 0,
    KA_WII_NRM_NBT = 1,
    KA_WII_NRM_NBT3 = 2, // normal, binormal and tangent with three separate indices
    KA_WII_CLR_RGB = 0,
    KA_WII_CLR_RGBA = 1,
    KA_WII_TEX_S = 0,
    KA_WII_TEX_ST = 1
};

enum KA_WII_COMP_TYPE : uint32_t {
    KA_WII_COMP_U8 = 0,
    KA_WII_COMP_S8 = 1,
    KA_WII_COMP_U16 = 2,
    KA_WII_COMP_S16 = 3,
    KA_WII_COMP_F32 = 4,
    KA_WII_COMP_RGB565 = 0,
    KA_WII_COMP_RGB8 = 1,
    KA_WII_COMP_RGBX8 = 2,
    KA_WII_COMP_RGBA4 = 3,
    KA_WII_COMP_RGBA6 = 4,
    KA_WII_COMP_RGBA8 = 5
};

// One entry of an attribute format list; a list ends with an entry whose attribute is KA_WII_ATTR_END.
struct _GXVtxAttrFmtList {
    uint32_t attr;
    uint32_t cnt;
    uint32_t type;
    uint8_t frac; // fixed-point shift of integer types
};

// One entry of a vertex descriptor list; ends with attribute KA_WII_ATTR_END.
struct _GXVtxDescList {
    uint32_t attr;
    uint32_t type; // KA_WII_INPUT
};

// Entries a list built from a key needs at most (three attributes, seven texture coordinate sets, end).
const int KA_WII_VTX_ATTR_FMT_LIST_MAX_FROM_KEY = 11;
// Room setVertexAttr keeps for a list.
const int KA_WII_VTX_ATTR_FMT_LIST_SIZE = 27;

// CP 0x70, 0x80 and 0x90 + slot: the attribute formats of a format slot (0-7). Attributes not listed take
// the defaults (position XYZ float, normal XYZ float, colours RGBA8, texture coordinates ST float, no
// fraction); a later entry for the same attribute wins.
DRAVIK_API void dlSetVtxAttrFmt(uint32_t formatSlot, const _GXVtxAttrFmtList* list);
// CP 0x50, CP 0x60 and XF 0x1008: the vertex descriptor. Unlisted attributes are absent, except the
// position, which is direct unless listed otherwise.
DRAVIK_API void dlSetVtxDesc(const _GXVtxDescList* list);
// CP 0xA0 + i and 0xB0 + i: base address and stride of an attribute's array (i = 1 for the interleaved
// normals, attribute - 9 otherwise). The base goes out as base + 0x80000000 modulo 2^32 (its top bit
// flipped), the physical form the GPU reads.
DRAVIK_API void dlSetArray(uint32_t attr, uint32_t baseAddress, uint8_t stride);
// The 32-bit address the display list carries for a buffer of this process: the low 32 bits of the
// pointer (the list's address fields are 32 bits wide; see dlSetArray for the form the GPU gets).
DRAVIK_API uint32_t dlBufferAddress(const void* buffer);

namespace Wii {

// Fills list (room for KA_WII_VTX_ATTR_FMT_LIST_MAX_FROM_KEY entries) with the attributes a key names:
// position XYZ float, then the normal (interleaved NBT with bit 7) as float, colour 0 RGBA8, texture
// coordinates 0 .. n-1 as ST float, then the end entry.
DRAVIK_API void buildVtxAttrFmtList(uint32_t key, _GXVtxAttrFmtList* list);
// Builds the list of a key and writes it into a vertex format slot (0-7).
DRAVIK_API void setVertexAttr(int formatSlot, uint32_t key);

} // namespace Wii

} // namespace Gfx
} // namespace Vesk

#endif
