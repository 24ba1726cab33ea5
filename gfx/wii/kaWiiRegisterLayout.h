#ifndef GFX_WII_KAWIIREGISTERLAYOUT_H
#define GFX_WII_KAWIIREGISTERLAYOUT_H

// The Wii GPU registers the back end writes, with their bit fields: the one description the packet
// writers (kaWiiDisplayListPackets.h, kaWiiVertexAttrFormat.h) follow. Bits not listed are 0.
//
// Packets (most significant byte first):
//   BP load   61 | u32: register in bits 24-31, value in bits 0-23
//   BP mask   a BP load of register FE: the value selects the bits the next BP load changes
//   CP load   08 | register (u8) | value (u32)
//   XF load   10 | u16 word count - 1 | u16 address | the words (u32 each)
//
// BP registers (pixel engine, TEV, fog)
//   00 GEN_MODE       4-6 colour channel count; 14-15 cull (0 none, 1 back, 2 front, 3 all: the engine's
//                     front and back swapped, see dlSetCullMode). Written through masks: 000070 for the
//                     channel count, 00C000 for the cull mode.
//   40 Z_MODE         0 compare enable; 1-3 compare function (0 never .. 7 always); 4 update enable
//   41 BLEND_MODE     0 blend enable; 1 logic enable; 2 dither; 3 colour update; 4 alpha update;
//                     5-7 destination factor; 8-10 source factor; 11 subtract; 12-15 logic operation.
//                     Written after the mask 00FFE3 (dither and the updates are kept).
//   42 CONST_ALPHA    0-7 alpha; 8 enable
//   E0 + 2r TEV_REG_RA   r = 0-3: 0-10 red; 12-22 alpha; 23 konstant (1: konstant colour register r)
//   E1 + 2r TEV_REG_BG   0-10 blue; 12-22 green; 23 konstant. A colour register is written once RA then
//                     three times BG; a konstant register once each.
//   EE FOG_A          0-19 the float a without its low 12 mantissa bits
//   EF FOG_B_MANTISSA 0-23 b x 8388638 (truncated)
//   F0 FOG_B_SHIFT    0-4 the exponent of b's scaling
//   F1 FOG_C          0-19 the float c without its low 12 mantissa bits; 20 orthographic; 21-23 function
//   F2 FOG_COLOR      0-7 blue; 8-15 green; 16-23 red
//   F3 ALPHA_COMPARE  0-7 reference 0; 8-15 reference 1; 16-18 function 0; 19-21 function 1;
//                     22-23 combine operation (0 and, 1 or, 2 xor, 3 xnor)
//   FE MASK           0-23 the bits of the next BP load that change
//
// Texture environment (BP; the library's TEV and swap tables, tev.h). n: stage 0-15, i: indirect stage
// 0-3, m: indirect matrix 1-3, c: texture coordinate 0-7.
//   00 GEN_MODE       0-3 texture coordinate count; 10-13 TEV stage count - 1; 16-18 indirect stage
//                     count. Written through masks: 00000F, 003C00, 070000.
//   06 + 3(m-1) .. 08 + 3(m-1)  IND_MTX A, B, C: column 0, 1, 2 of the 2 x 3 matrix: 0-10 row 0,
//                     11-21 row 1 (signed, x 1024, truncated); 22-23 two bits of (scale exponent + 17),
//                     the low two in A, the next in B, the top two in C
//   10 + n IND_CMD    0-1 indirect stage; 2-3 format; 4-6 bias; 7-8 bump alpha; 9-12 matrix (0 off,
//                     1-3 matrix m, 5-7 the s matrix of m, 9-11 the t matrix of m); 13-15 wrap s; 16-18
//                     wrap t (0 off, 1-5 tile 256 .. 16, 6 zero); 19 unmodified LOD; 20 add previous
//   25 RAS1_SS0       indirect stages 0 (0-7) and 1 (8-15): 0-3 s scale code, 4-7 t scale code
//   26 RAS1_SS1       indirect stages 2 and 3, the same
//   27 RAS1_IREF      indirect stage i at 6i: 0-2 texture map, 3-5 coordinate
//   28 + n/2 RAS1_TREF  even stage at 0, odd stage at 12: 0-2 texture map, 3-5 coordinate, 6 texture
//                     enable, 7-9 colour channel (0 channel 0, 1 channel 1, 7 none)
//   30 + 2c SU_SSIZE  0-15 the s scale of coordinate c - 1
//   31 + 2c SU_TSIZE  0-15 the t scale - 1
//   C0 + 2n COLOR_ENV 0-3 d; 4-7 c; 8-11 b; 12-15 a; 16-17 bias (3: compare); 18 subtract (compare:
//                     equal); 19 clamp; 20-21 scale (compare: the compared width); 22-23 output
//   C1 + 2n ALPHA_ENV 0-1 raster swap; 2-3 texture swap; 4-6 d; 7-9 c; 10-12 b; 13-15 a; 16-23 as colour
//   F6 + 2t KSEL      swap table t: 0-1 red source, 2-3 green source
//   F7 + 2t KSEL      swap table t: 0-1 blue source, 2-3 alpha source
//   Colour operations 0 add, 1 subtract; compare codes 8-15 give bias 3, subtract = code bit 0, scale =
//   code bits 1-2. The inputs are the 4-bit (colour) and 3-bit (alpha) codes of the TEV program.
//
// CP registers (vertex formats): see kaWiiVertexAttrFormat.h (50, 60, 70-77, 80-87, 90-97, A0+, B0+).
//
// XF registers (transform unit)
//   0000 + 4m         position and texture matrices m (3 x 4 floats, row by row; 3 x 2 rows for 2 x 4)
//   0400 + 3m         normal matrices m (3 x 3 floats)
//   0500 + 4(m - 64)  post-transform texture matrices (3 x 4 floats)
//   0600 + 16n        light n (0-7), 16 words:
//                       0-2   0
//                       3     colour, RGBA8 (red in bits 24-31, alpha in bits 0-7)
//                       4-6   angle attenuation a0, a1, a2 (floats)
//                       7-9   distance attenuation k0, k1, k2 (floats)
//                       10-12 position x, y, z (floats)
//                       13-15 direction x, y, z (floats)
//   1008 VTX_OUTPUTS  0-1 colour count; 2-3 normal kind; 4-7 texture coordinate count
//   1009 NUM_COLORS   0-1 colour channel count (1 or 2)
//   100A, 100B        ambient colour of channel 0, 1: RGBA8 (red in bits 24-31)
//   100C, 100D        material colour of channel 0, 1: RGBA8
//   100E, 100F        colour control of channel 0, 1 (below)
//   1010, 1011        alpha control of channel 0, 1 (below)
//   1020 PROJECTION   six floats (p0 .. p5) and the type (0 perspective, 1 orthographic)
//   1018 MATINDEX_A   0-5 position matrix; 6-11, 12-17, 18-23, 24-29 texture matrix of coordinates 0-3
//   1019 MATINDEX_B   0-5, 6-11, 12-17, 18-23 texture matrix of coordinates 4-7 (CP 30 and 40 hold the
//                     same two words for the vertex loader)
//   103F NUM_TEXGENS  texture coordinate count
//   1040 + c TEXGEN   1 projection (1: 3 x 4 matrix); 2 input form (1: three components); 4-6 kind (0
//                     matrix, 1 emboss, 2 colour 0, 3 colour 1); 7-11 source row (0 position, 1 normal,
//                     2 colours, 3 binormal, 4 tangent, 5-12 vertex coordinate 0-7); 12-14 emboss source
//                     coordinate; 15-17 emboss light
//   1050 + c POSTTEXGEN  0-5 post-transform matrix - 64; 8 normalize
//
// Channel control word (XF 100E-1011):
//   0      material source (0 register, 1 vertex colour)
//   1      lighting enable
//   2-5    lights 0-3 of the light mask
//   6      ambient source (0 register, 1 vertex colour)
//   7-8    diffuse function (0 none, 1 sign, 2 clamp); 0 whenever the attenuation function is specular
//   9      attenuation enable (attenuation function not 2 = none)
//   10     attenuation select (0 specular, 1 otherwise: spot)
//   11-14  lights 4-7 of the light mask
// Channel ids of the lighting calls: 0 colour 0, 1 colour 1, 2 alpha 0, 3 alpha 1, 4 colour and alpha 0,
// 5 colour and alpha 1. A colour id writes the colour control, an alpha id the alpha control, ids 4 and 5
// both (colour first). The ambient and material colours of a channel are one RGBA8 register each: every
// id of the channel writes the whole register.

// Texture maps and lookup tables (the library's texture emitter, textureBinding.cpp). Map m (0-7) has
// its registers at base + m for m < 4 and base + 0x20 + (m - 4) from 4 on:
//   80 TX_MODE0       0-1 wrap S (0 clamp, 1 repeat); 2-3 wrap T; 4 magnification (0 near, 1 linear);
//                     5-7 minification (0 near, 4 linear, 1 near-mip-near, 5 linear-mip-near,
//                     2 near-mip-linear, 6 linear-mip-linear)
//   84 TX_MODE1       0-7 minimum level of detail x 16 (0); 8-15 maximum level of detail x 16
//   88 TX_IMAGE0      0-9 width - 1; 10-19 height - 1; 20-23 hardware texture format
//   8C TX_IMAGE1      0-14 even texture-memory offset >> 5; 15-17 and 18-20 cache size (3: 32 KiB)
//   90 TX_IMAGE2      0-14 odd texture-memory offset >> 5; 15-17 and 18-20 cache size (3: 32 KiB)
//   94 TX_IMAGE3      0-23 texture address >> 5 (the low 29 bits of the list's 32-bit address)
//   98 TX_TLUT        0-9 lookup-table offset in texture memory >> 9; 10-11 lookup-table format
// Texture memory: map m caches at even offset m x 0x8000 and odd offset 0x80000 + m x 0x8000; TLUT slot n
// (0-19) lies at 0x40000 + n x 0x2000 (after the even caches).
//   64 LOADTLUT0      0-23 lookup-table address >> 5
//   65 LOADTLUT1      0-9 texture-memory offset >> 9; 10-20 entry count / 16
// A texture-object load writes MODE0, MODE1, IMAGE0, IMAGE1, IMAGE2, IMAGE3 and, for palette textures,
// TLUT; a TLUT load writes LOADTLUT0 then LOADTLUT1.

#include <cstdint>

namespace Vesk {
namespace Gfx {
namespace WiiRegister {

// BP
const uint32_t BP_GEN_MODE = 0x00;
const uint32_t BP_Z_MODE = 0x40;
const uint32_t BP_BLEND_MODE = 0x41;
const uint32_t BP_CONST_ALPHA = 0x42;
const uint32_t BP_TEV_REG_RA = 0xE0;
const uint32_t BP_FOG_A = 0xEE;
const uint32_t BP_FOG_B_MANTISSA = 0xEF;
const uint32_t BP_FOG_B_SHIFT = 0xF0;
const uint32_t BP_FOG_C = 0xF1;
const uint32_t BP_FOG_COLOR = 0xF2;
const uint32_t BP_ALPHA_COMPARE = 0xF3;
const uint32_t BP_MASK = 0xFE;

const uint32_t GEN_MODE_COLOR_CHANNELS_SHIFT = 4;
const uint32_t GEN_MODE_COLOR_CHANNELS_MASK = 0x000070;
const uint32_t GEN_MODE_CULL_SHIFT = 14;
const uint32_t GEN_MODE_CULL_MASK = 0x00C000;

// XF
const uint16_t XF_NORMAL_MATRICES = 0x0400;
const uint16_t XF_POST_MATRICES = 0x0500;
const uint16_t XF_LIGHTS = 0x0600;
const uint16_t XF_LIGHT_SIZE = 16;
const uint16_t XF_VTX_OUTPUTS = 0x1008;
const uint16_t XF_NUM_COLORS = 0x1009;
const uint16_t XF_AMBIENT_COLOR0 = 0x100A;
const uint16_t XF_MATERIAL_COLOR0 = 0x100C;
const uint16_t XF_COLOR_CONTROL0 = 0x100E;
const uint16_t XF_ALPHA_CONTROL0 = 0x1010;
const uint16_t XF_PROJECTION = 0x1020;

// Texture environment
const uint32_t BP_IND_MTX = 0x06;
const uint32_t BP_IND_CMD = 0x10;
const uint32_t BP_RAS1_SS0 = 0x25;
const uint32_t BP_RAS1_IREF = 0x27;
const uint32_t BP_RAS1_TREF = 0x28;
const uint32_t BP_SU_SSIZE = 0x30;
const uint32_t BP_COLOR_ENV = 0xC0;
const uint32_t BP_ALPHA_ENV = 0xC1;
const uint32_t BP_KSEL = 0xF6;
const uint32_t GEN_MODE_TEXGENS_MASK = 0x00000F;
const uint32_t GEN_MODE_TEV_STAGES_SHIFT = 10;
const uint32_t GEN_MODE_TEV_STAGES_MASK = 0x003C00;
const uint32_t GEN_MODE_IND_STAGES_SHIFT = 16;
const uint32_t GEN_MODE_IND_STAGES_MASK = 0x070000;
const uint8_t CP_MATINDEX_A = 0x30;
const uint8_t CP_MATINDEX_B = 0x40;
const uint16_t XF_MATINDEX_A = 0x1018;
const uint16_t XF_NUM_TEXGENS = 0x103F;
const uint16_t XF_TEXGEN = 0x1040;
const uint16_t XF_POSTTEXGEN = 0x1050;

// Channel control word fields.
const uint32_t CHAN_MATERIAL_SOURCE_SHIFT = 0;
const uint32_t CHAN_LIGHTING_SHIFT = 1;
const uint32_t CHAN_LIGHTS_LOW_SHIFT = 2;
const uint32_t CHAN_AMBIENT_SOURCE_SHIFT = 6;
const uint32_t CHAN_DIFFUSE_SHIFT = 7;
const uint32_t CHAN_ATTENUATION_ENABLE_SHIFT = 9;
const uint32_t CHAN_ATTENUATION_SELECT_SHIFT = 10;
const uint32_t CHAN_LIGHTS_HIGH_SHIFT = 11;

// Texture maps and lookup tables.
const uint32_t BP_TX_MODE0 = 0x80;
const uint32_t BP_TX_MODE1 = 0x84;
const uint32_t BP_TX_IMAGE0 = 0x88;
const uint32_t BP_TX_IMAGE1 = 0x8C;
const uint32_t BP_TX_IMAGE2 = 0x90;
const uint32_t BP_TX_IMAGE3 = 0x94;
const uint32_t BP_TX_TLUT = 0x98;
const uint32_t BP_TX_HIGH_MAPS = 0x20; // added to the register of maps 4-7 (less 4)
const uint32_t BP_LOADTLUT0 = 0x64;
const uint32_t BP_LOADTLUT1 = 0x65;
const uint32_t TMEM_EVEN_MAP_STRIDE = 0x8000;
const uint32_t TMEM_ODD_BASE = 0x80000;
const uint32_t TMEM_TLUT_BASE = 0x40000;
const uint32_t TMEM_TLUT_STRIDE = 0x2000;
const uint32_t TX_CACHE_32K = 3;

} // namespace WiiRegister
} // namespace Gfx
} // namespace Vesk

#endif
