#ifndef GFX_WII_KAWIIDISPLAYLISTPACKETS_H
#define GFX_WII_KAWIIDISPLAYLISTPACKETS_H

// Register packets of the display-list writer: pixel-engine modes, TEV colours, alpha compare, culling,
// fog, transform-unit loads (matrices, projection, single registers) and command-processor registers.
//
// Packets:
//   BP register load  0x61, then a u32: register number in bits 24-31, value in bits 0-23
//   BP mask           a BP load of register 0xFE; its value selects the bits the next BP load changes
//   CP register load  0x08, register number, u32 value
//   XF load           0x10, u16 (word count - 1), u16 transform-unit address, then the u32 words
//
// Each register word is built completely and written with one 4-byte reservation (kaWiiDisplayList.h).
// Arguments are not validated: values wider than their fields are shifted into place unchanged, except
// the TEV colour channels, which are cut to their 11-bit fields.
//
// Matrix slots are the transform unit's matrix identifiers: position and normal matrices 0, 3, ... 27,
// texture matrices 30, 33, ... 57, post-transform texture matrices 64 and up.

#include <kaGfx/DravikApi.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

// A colour of four 8-bit channels.
struct _GXColor {
    uint8_t r, g, b, a;
};

// A colour of four signed channels (the TEV registers keep 11 bits of each).
struct _GXColorS10 {
    int16_t r, g, b, a;
};

// Blend types of dlSetBlendMode.
enum KA_WII_BLEND_TYPE : uint32_t {
    KA_WII_BLEND_NONE = 0,
    KA_WII_BLEND_BLEND = 1,
    KA_WII_BLEND_LOGIC = 2,
    KA_WII_BLEND_SUBTRACT = 3
};

// Matrix types of dlLoadTexMtx and projection types of dlSetProjection.
enum KA_WII_TEXMTX_TYPE : uint32_t { KA_WII_TEXMTX_3X4 = 0, KA_WII_TEXMTX_2X4 = 1 };
enum KA_WII_PROJECTION_TYPE : uint32_t { KA_WII_PROJECTION_PERSPECTIVE = 0, KA_WII_PROJECTION_ORTHOGRAPHIC = 1 };

// BP mask 0x00FFE3, then BP 0x41: blend enable (types 1, 3), logic enable (type 2), destination factor
// (bits 5-7), source factor (bits 8-10), subtract (type 3), logic operation (bits 12-15). Dither and the
// colour and alpha updates (bits 2-4) keep their values.
DRAVIK_API void dlSetBlendMode(uint32_t type, uint32_t srcFactor, uint32_t dstFactor, uint32_t logicOp);
// BP 0x40: compare enable, compare function (bits 1-3), update enable (bit 4).
DRAVIK_API void dlSetZMode(uint32_t compareEnable, uint32_t func, uint32_t updateEnable);
// BP 0x42: alpha (bits 0-7), enable (bit 8).
DRAVIK_API void dlSetDstAlpha(uint32_t enable, uint8_t alpha);
// TEV colour register reg (0-3): BP (0xE0 + 2 reg) with red and alpha, then BP (0xE1 + 2 reg) with blue
// and green written three times.
DRAVIK_API void dlSetTevColor(uint32_t reg, _GXColor color);
DRAVIK_API void dlSetTevColorS10(uint32_t reg, _GXColorS10 color);
// Konstant colour register reg (0-3): the same two registers with bit 23 set, each once.
DRAVIK_API void dlSetTevKColor(uint32_t reg, _GXColor color);
// BP 0xF3: references (bits 0-7, 8-15), functions (bits 16-18, 19-21), combine operation (bits 22-23).
DRAVIK_API void dlSetAlphaCompare(uint32_t func0, uint8_t ref0, uint32_t op, uint32_t func1, uint8_t ref1);
// BP mask 0x00C000, then BP 0x00 with the hardware cull code in bits 14-15 (modes 1 and 2 swap).
DRAVIK_API void dlSetCullMode(uint32_t mode);
// Fog: BP 0xEE-0xF2. Type bits 0-2 select the fog function, bit 3 is the projection flag (orthographic).
DRAVIK_API void dlSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, _GXColor color);

DRAVIK_API void dlWriteXFHeader(uint16_t address, uint8_t wordCount);
DRAVIK_API void dlWriteXFReg(uint16_t address, uint32_t value);
DRAVIK_API void dlWriteCPReg(uint8_t reg, uint32_t value);

// 3x4 matrices are row-major: mtx[row][column].
DRAVIK_API void dlLoadPosMtx(const float mtx[3][4], uint32_t slot);
DRAVIK_API void dlLoadNrmMtx(const float mtx[3][4], uint32_t slot);
DRAVIK_API void dlLoadTexMtx(const float mtx[3][4], uint32_t slot, uint32_t type);
// The seven projection words at XF 0x1020 from a row-major 4x4 matrix.
DRAVIK_API void dlSetProjection(const float mtx[4][4], uint32_t type);

} // namespace Gfx
} // namespace Vesk

#endif
