#ifndef GFX_WII_KAWIIDISPLAYLISTPACKETS_H
#define GFX_WII_KAWIIDISPLAYLISTPACKETS_H

// Register packets of the display-list writer: pixel-engine modes, TEV colours, alpha compare, culling,
// fog, transform-unit loads (matrices, projection, lights, colour channels, single registers) and
// command-processor registers. The registers and their bit fields are described in kaWiiRegisterLayout.h.
//
// Packets:
//   BP register load  0x61, then a u32: register number in bits 24-31, value in bits 0-23
//   BP mask           a BP load of register 0xFE; its value selects the bits the next BP load changes
//   CP register load  0x08, register number, u32 value
//   XF load           0x10, u16 (word count - 1), u16 transform-unit address, then the u32 words
//
// Each register word is built completely and written with one 4-byte reservation (kaWiiDisplayList.h);
// a whole packet (with the mask that belongs to it) is checked first and dropped whole when it does not
// fit, so the list never holds part of a packet.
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

// A hardware light: the 16 words of its transform-unit registers, in their order.
struct _GXLightObj {
    uint32_t reserved[3]; // sent as they are (0 in every object the context fills)
    uint32_t color;       // RGBA8, red in bits 24-31
    float angleAtten[3];  // a0, a1, a2
    float distAtten[3];   // k0, k1, k2
    float position[3];
    float direction[3];
};
static_assert(sizeof(_GXLightObj) == 64, "a light object is 16 words");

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

// One BP load: 0x61, then the register in the top byte and the value's low 24 bits.
DRAVIK_API void dlWriteBPReg(uint32_t reg, uint32_t value);
DRAVIK_API void dlWriteXFHeader(uint16_t address, uint8_t wordCount);
DRAVIK_API void dlWriteXFReg(uint16_t address, uint32_t value);
DRAVIK_API void dlWriteCPReg(uint8_t reg, uint32_t value);

// 3x4 matrices are row-major: mtx[row][column].
DRAVIK_API void dlLoadPosMtx(const float mtx[3][4], uint32_t slot);
DRAVIK_API void dlLoadNrmMtx(const float mtx[3][4], uint32_t slot);
DRAVIK_API void dlLoadTexMtx(const float mtx[3][4], uint32_t slot, uint32_t type);
// The seven projection words at XF 0x1020 from a row-major 4x4 matrix.
DRAVIK_API void dlSetProjection(const float mtx[4][4], uint32_t type);

// Lighting. A light bit is 1 << n for the hardware light n (0-7); channel ids are 0 colour 0, 1 colour 1,
// 2 alpha 0, 3 alpha 1, 4 colour and alpha 0, 5 colour and alpha 1. A light bit or channel id outside
// these is reported and nothing is written.
// XF 0x600 + 16 n: the 16 words of the light object.
DRAVIK_API void dlLoadLightObj(const _GXLightObj* light, uint32_t lightBit);
// BP mask 0x000070, BP 0x00 with the count in bits 4-6, then XF 0x1009 = count.
DRAVIK_API void dlSetNumChans(uint32_t count);
// XF 0x100A + (channel & 1) (ambient) or 0x100C + (channel & 1) (material): the colour as RGBA8.
DRAVIK_API void dlSetChanAmbColor(uint32_t channel, _GXColor color);
DRAVIK_API void dlSetChanMatColor(uint32_t channel, _GXColor color);
// XF 0x100E + c (colour) and/or 0x1010 + c (alpha): the channel control word (sources 0 register,
// 1 vertex; diffuse function 0 none, 1 sign, 2 clamp; attenuation function 0 specular, 1 spot, 2 none).
DRAVIK_API void dlSetChanCtrl(uint32_t channel, uint32_t enable, uint32_t ambientSource, uint32_t materialSource,
                              uint32_t lightMask, uint32_t diffuseFunction, uint32_t attenuationFunction);

} // namespace Gfx
} // namespace Vesk

#endif
