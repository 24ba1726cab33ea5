/*
 * Builds register packets on top of the byte writers. A BP packet is a load code and a word with
 * the register in its top byte, a CP packet is a code, a register byte and a word, and an XF
 * packet is a header (code, word count minus one, address) followed by its words. Each function
 * reserves its whole packet, or group of packets such as a mask and the load it masks, before the
 * first byte, so every group is written complete or dropped. The blend, depth, cull, fog, matrix,
 * projection, light and channel setters turn their arguments into these words.
 */
#include "wii/kaWiiDisplayListPackets.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiRegisterLayout.h"

#include <basken/kaReport.h>

#include <cmath>
#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

const uint8_t kBPLoad = 0x61;
const uint8_t kCPLoad = 0x08;
const uint8_t kXFLoad = 0x10;

const uint32_t kBPMask = 0xFE;
const uint32_t kBPGenMode = 0x00;
const uint32_t kBPZMode = 0x40;
const uint32_t kBPBlendMode = 0x41;
const uint32_t kBPConstantAlpha = 0x42;
const uint32_t kBPTevColorRA = 0xE0; // + 2 x register; blue and green in the next register
const uint32_t kBPFogA = 0xEE;
const uint32_t kBPFogBMantissa = 0xEF;
const uint32_t kBPFogBShift = 0xF0;
const uint32_t kBPFogC = 0xF1;
const uint32_t kBPFogColor = 0xF2;
const uint32_t kBPAlphaCompare = 0xF3;

const uint16_t kXFNormalMatrices = 0x400;
const uint16_t kXFPostTexMatrices = 0x500;
const uint16_t kXFProjection = 0x1020;
// Texture matrix slots from 64 up go to the post-transform block; lower slots use the same 4 ×
// slot addresses as the position matrices.
const uint32_t kFirstPostTexMatrixSlot = 64;

// 24-bit binary fraction of the fog's b term (the constant is the hardware's, not 2^23).
const double kFogBMantissaScale = 8388638.0;

// Packet sizes in bytes: a BP packet is 1 + 4, a CP packet 1 + 1 + 4, and an XF header 1 + 2 + 2.
const unsigned int kBPSize = 5;
const unsigned int kCPSize = 6;
const unsigned int kXFHeaderSize = 5;

void writeBPReg(uint32_t reg, uint32_t value)
{
    // The value is ORed in unmasked, so it must fit in 24 bits or it spills into the register
    // byte; dlWriteBPReg masks it first.
    if (!dlReservePacket(kBPSize)) return;
    dlWriteU8(kBPLoad);
    dlPutU32((reg << 24) | value);
}

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t tevWord(uint32_t reg, int low, int high, bool konstant)
{
    // Two 11-bit fields, low at bits 0-10 and high at bits 12-22, with bit 23 marking a konstant
    // register; a negative S10 value keeps its low 11 bits, so -1 becomes 0x7FF.
    return (reg << 24) | (static_cast<uint32_t>(low) & 0x7FFu) | ((static_cast<uint32_t>(high) & 0x7FFu) << 12) |
        (konstant ? 1u << 23 : 0u);
}

void writeTevColor(uint32_t reg, int r, int g, int b, int a, bool konstant)
{
    const uint32_t ra = kBPTevColorRA + 2 * reg;
    const uint32_t bg = ra + 1;
    // A colour register takes its blue/green half in three loads; a konstant register in one.
    const int bgLoads = konstant ? 1 : 3;
    // A colour register reserves four packets (20 bytes) and a konstant register two (10 bytes),
    // so the red/alpha half never goes out without the other half.
    if (!dlReservePacket(kBPSize * (1 + bgLoads))) return;
    dlWriteU8(kBPLoad);
    dlPutU32(tevWord(ra, r, a, konstant));
    for (int i = 0; i < bgLoads; ++i) {
        dlWriteU8(kBPLoad);
        dlPutU32(tevWord(bg, b, g, konstant));
    }
}

void writeMatrixRows(const float mtx[3][4], int rows, int columns)
{
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) dlWriteF32(mtx[row][column]);
    }
}

uint32_t colorWord(_GXColor color)
{
    // Packed RGBA from high to low: (1, 2, 3, 4) gives 0x01020304.
    return (static_cast<uint32_t>(color.r) << 24) | (static_cast<uint32_t>(color.g) << 16) |
        (static_cast<uint32_t>(color.b) << 8) | color.a;
}

bool isChannel(uint32_t channel)
{
    // Channels 0-5 pass; the setters below then use only the low bit to choose register 0 or 1.
    if (channel <= 5) return true;
    kaReportError("Colour channel %u is not one of the channels 0 to 5", channel);
    return false;
}

} // namespace

void dlSetBlendMode(uint32_t type, uint32_t srcFactor, uint32_t dstFactor, uint32_t logicOp)
{
    // Reserving both packets keeps the mask from going out without its blend load; each writeBPReg
    // call then checks again and finds room.
    if (!dlReservePacket(2 * kBPSize)) return; // the mask and its load together
    writeBPReg(kBPMask, 0x00FFE3);
    // Blending is on for both BLEND and SUBTRACT; SUBTRACT also sets bit 11, LOGIC sets bit 1, and
    // any other type clears all three.
    const uint32_t blend = (type == KA_WII_BLEND_BLEND || type == KA_WII_BLEND_SUBTRACT) ? 1u : 0u;
    const uint32_t logic = type == KA_WII_BLEND_LOGIC ? 1u : 0u;
    const uint32_t subtract = type == KA_WII_BLEND_SUBTRACT ? 1u : 0u;
    writeBPReg(kBPBlendMode,
               blend | (logic << 1) | (dstFactor << 5) | (srcFactor << 8) | (subtract << 11) | (logicOp << 12));
}

void dlSetZMode(uint32_t compareEnable, uint32_t func, uint32_t updateEnable)
{
    writeBPReg(kBPZMode, compareEnable | (func << 1) | (updateEnable << 4));
}

void dlSetDstAlpha(uint32_t enable, uint8_t alpha)
{
    writeBPReg(kBPConstantAlpha, alpha | (enable << 8));
}

void dlSetTevColor(uint32_t reg, _GXColor color)
{
    writeTevColor(reg, color.r, color.g, color.b, color.a, false);
}

void dlSetTevColorS10(uint32_t reg, _GXColorS10 color)
{
    writeTevColor(reg, color.r, color.g, color.b, color.a, false);
}

void dlSetTevKColor(uint32_t reg, _GXColor color)
{
    writeTevColor(reg, color.r, color.g, color.b, color.a, true);
}

void dlSetAlphaCompare(uint32_t func0, uint8_t ref0, uint32_t op, uint32_t func1, uint8_t ref1)
{
    // Both reference values sit in the low 16 bits, the two functions at bits 16 and 19, and the
    // op that combines them at bit 22.
    writeBPReg(kBPAlphaCompare, ref0 | (static_cast<uint32_t>(ref1) << 8) | (func0 << 16) | (func1 << 19) | (op << 22));
}

void dlSetCullMode(uint32_t mode)
{
    // The hardware numbers front and back the other way round.
    const uint32_t hardwareMode = mode == 1 ? 2u : mode == 2 ? 1u : mode;
    // So mode 1 goes out as 2, mode 2 as 1, and any other mode as it is; the mask and the gen-mode
    // load are reserved together.
    if (!dlReservePacket(2 * kBPSize)) return;
    writeBPReg(kBPMask, 0x00C000);
    writeBPReg(kBPGenMode, hardwareMode << 14);
}

void dlSetFog(uint32_t type, float startZ, float endZ, float nearZ, float farZ, _GXColor color)
{
    const double s = startZ;
    const double e = endZ;
    const double n = nearZ;
    const double f = farZ;
    // Bit 3 of type chooses the orthographic formulas; the low three bits are the fog function,
    // sent in the c word.
    const uint32_t orthographic = (type >> 3) & 1u;
    const uint32_t function = type & 7u;

    float a = 0.0f;
    float c = 0.0f;
    uint32_t bMantissa = 0;
    uint32_t bShift = 0;
    if (!orthographic) {
        float b = 0.5f;
        // When near equals far or start equals end, the terms stay a = 0, b = 0.5, c = 0 and
        // nothing is divided by zero.
        if (n != f && s != e) {
            // Near 1, far 101, start 10, end 60 gives a = 101 / (100 × 50) = 0.0202, b = 1.01 and
            // c = 0.2.
            a = static_cast<float>(f * n / ((f - n) * (e - s)));
            b = static_cast<float>(f / (f - n));
            c = static_cast<float>(s / (e - s));
            // Near beyond far (b negative), or a range too wide for a float: no usable fog range; send the
            // same terms as for near = far.
            if (!(b > 0.0f) || !std::isfinite(b)) {
                a = 0.0f;
                b = 0.5f;
                c = 0.0f;
            }
        }
        // Normalise b into (0.5, 1]. A b below 0.5 (only with a near plane behind the eye) is sent as it is
        // with shift 1: the pair still encodes the same value, and the shift never drops below 1.
        bShift = 1;
        // Continuing the example: b = 1.01 halves once to 0.505 with shift 2, and a becomes 0.0202
        // / 4 = 0.00505.
        while (b > 1.0f) {
            b = b * 0.5f;
            ++bShift;
        }
        a = static_cast<float>(a / std::ldexp(1.0, static_cast<int>(bShift)));
        // The mantissa is b times the scale, truncated: b = 0.505 gives 4236262.
        bMantissa = static_cast<uint32_t>(static_cast<double>(b) * kFogBMantissaScale);
    } else if (n != f && s != e) {
        // Linear range with no b term: near 0, far 100, start 20, end 70 gives a = 2 and c = 0.4.
        a = static_cast<float>((f - n) / (e - s));
        c = static_cast<float>((s - n) / (e - s));
    }

    // a and c keep sign, exponent and 11 mantissa bits; the low 12 bits are dropped, not rounded.
    if (!dlReservePacket(5 * kBPSize)) return;
    writeBPReg(kBPFogA, floatBits(a) >> 12);
    writeBPReg(kBPFogBMantissa, bMantissa);
    writeBPReg(kBPFogBShift, bShift);
    // Shifting right by 12 keeps the top 20 bits of c; the orthographic flag goes in at bit 20 and
    // the function at bits 21-23.
    writeBPReg(kBPFogC, (floatBits(c) >> 12) | (orthographic << 20) | (function << 21));
    // Fog colour has no alpha: red, green and blue in bits 16-23, 8-15 and 0-7.
    writeBPReg(kBPFogColor, (static_cast<uint32_t>(color.r) << 16) | (static_cast<uint32_t>(color.g) << 8) | color.b);
}

void dlWriteXFHeader(uint16_t address, uint8_t wordCount)
{
    if (!dlReservePacket(kXFHeaderSize)) return;
    dlWriteU8(kXFLoad);
    // The count is sent minus one, so a single word sends 0; the callers here pass 1 to 16.
    dlWriteU16(static_cast<uint16_t>(wordCount - 1));
    dlWriteU16(address);
}

void dlWriteXFReg(uint16_t address, uint32_t value)
{
    // The header and its word are reserved together, so a header never goes out without its value.
    if (!dlReservePacket(kXFHeaderSize + 4)) return;
    dlWriteXFHeader(address, 1);
    dlPutU32(value);
}

void dlWriteBPReg(uint32_t reg, uint32_t value)
{
    // Masking to 24 bits keeps the value out of the register byte.
    writeBPReg(reg, value & 0xFFFFFF);
}

void dlWriteCPReg(uint8_t reg, uint32_t value)
{
    if (!dlReservePacket(kCPSize)) return;
    dlWriteU8(kCPLoad);
    dlWriteU8(reg);
    dlPutU32(value);
}

void dlLoadPosMtx(const float mtx[3][4], uint32_t slot)
{
    if (!dlReservePacket(kXFHeaderSize + 48)) return;
    // Address 4 × slot and twelve words: all three rows of four floats.
    dlWriteXFHeader(static_cast<uint16_t>(4 * slot), 12);
    writeMatrixRows(mtx, 3, 4);
}

void dlLoadNrmMtx(const float mtx[3][4], uint32_t slot)
{
    if (!dlReservePacket(kXFHeaderSize + 36)) return;
    // Normal matrices are 3x3: address 0x400 + 3 × slot and nine floats taken from the first three
    // columns, so the fourth column is not sent.
    dlWriteXFHeader(static_cast<uint16_t>(kXFNormalMatrices + 3 * slot), 9);
    writeMatrixRows(mtx, 3, 3);
}

void dlLoadTexMtx(const float mtx[3][4], uint32_t slot, uint32_t type)
{
    // Post-transform matrices are always 3x4, whatever type the caller names: the rows written follow
    // the count the header announces.
    uint16_t address;
    int rows;
    if (slot >= kFirstPostTexMatrixSlot) {
        address = static_cast<uint16_t>(kXFPostTexMatrices + 4 * (slot - kFirstPostTexMatrixSlot));
        rows = 3;
    } else {
        address = static_cast<uint16_t>(4 * slot);
        // Below slot 64, a 2x4 matrix sends only its first two rows (8 words); slot 70 goes to
        // address 0x518 with 12 words.
        rows = type == KA_WII_TEXMTX_2X4 ? 2 : 3;
    }
    if (!dlReservePacket(kXFHeaderSize + 16u * rows)) return;
    dlWriteXFHeader(address, static_cast<uint8_t>(4 * rows));
    writeMatrixRows(mtx, rows, 4);
}

void dlSetProjection(const float mtx[4][4], uint32_t type)
{
    if (!dlReservePacket(kXFHeaderSize + 28)) return;
    // Six matrix entries are sent: the offset column is 2 for perspective and 3 otherwise, and the
    // seventh word is the type itself.
    const int offsetColumn = type == KA_WII_PROJECTION_PERSPECTIVE ? 2 : 3;
    dlWriteXFHeader(kXFProjection, 7);
    dlWriteF32(mtx[0][0]);
    dlWriteF32(mtx[0][offsetColumn]);
    dlWriteF32(mtx[1][1]);
    dlWriteF32(mtx[1][offsetColumn]);
    dlWriteF32(mtx[2][2]);
    dlWriteF32(mtx[2][3]);
    dlPutU32(type);
}

void dlLoadLightObj(const _GXLightObj* light, uint32_t lightBit)
{
    int index = -1;
    // lightBit must be exactly one of the bits 0x01 to 0x80: 0x04 gives index 2, and a value with
    // two bits set matches none.
    for (int n = 0; n < 8; ++n) {
        if (lightBit == (1u << n)) index = n;
    }
    if (index < 0 || !light) {
        kaReportError("Light bit 0x%x is not one of the eight hardware lights", lightBit);
        return;
    }
    if (!dlReservePacket(kXFHeaderSize + 64)) return;
    // The header announces 16 words, and the loops below write the light's fields in this order to
    // fill them.
    dlWriteXFHeader(static_cast<uint16_t>(WiiRegister::XF_LIGHTS + WiiRegister::XF_LIGHT_SIZE * index), 16);
    for (uint32_t word : light->reserved) dlPutU32(word);
    dlPutU32(light->color);
    for (float value : light->angleAtten) dlWriteF32(value);
    for (float value : light->distAtten) dlWriteF32(value);
    for (float value : light->position) dlWriteF32(value);
    for (float value : light->direction) dlWriteF32(value);
}

void dlSetNumChans(uint32_t count)
{
    // The gen-mode mask, its load and the XF colour-count write are reserved as one group.
    if (!dlReservePacket(2 * kBPSize + kXFHeaderSize + 4)) return;
    writeBPReg(kBPMask, WiiRegister::GEN_MODE_COLOR_CHANNELS_MASK);
    writeBPReg(kBPGenMode,
               (count << WiiRegister::GEN_MODE_COLOR_CHANNELS_SHIFT) & WiiRegister::GEN_MODE_COLOR_CHANNELS_MASK);
    dlWriteXFReg(WiiRegister::XF_NUM_COLORS, count);
}

void dlSetChanAmbColor(uint32_t channel, _GXColor color)
{
    if (!isChannel(channel)) return;
    // Only the low bit of the channel picks the register: channels 0, 2 and 4 use register 0, and
    // channels 1, 3 and 5 use register 1.
    dlWriteXFReg(static_cast<uint16_t>(WiiRegister::XF_AMBIENT_COLOR0 + (channel & 1u)), colorWord(color));
}

void dlSetChanMatColor(uint32_t channel, _GXColor color)
{
    if (!isChannel(channel)) return;
    dlWriteXFReg(static_cast<uint16_t>(WiiRegister::XF_MATERIAL_COLOR0 + (channel & 1u)), colorWord(color));
}

void dlSetChanCtrl(uint32_t channel, uint32_t enable, uint32_t ambientSource, uint32_t materialSource,
                   uint32_t lightMask, uint32_t diffuseFunction, uint32_t attenuationFunction)
{
    using namespace WiiRegister;
    if (!isChannel(channel)) return;
    const uint32_t kAttenuationSpecular = 0;
    const uint32_t kAttenuationNone = 2;
    // Specular attenuation forces the diffuse field to 0; otherwise the low two bits of
    // diffuseFunction are kept.
    const uint32_t diffuse = attenuationFunction == kAttenuationSpecular ? 0u : diffuseFunction & 3u;
    // The eight-bit light mask is split in two: bits 0-3 go to the low lights field and bits 4-7
    // to the high one.
    const uint32_t word = ((materialSource & 1u) << CHAN_MATERIAL_SOURCE_SHIFT) |
        ((enable & 1u) << CHAN_LIGHTING_SHIFT) | ((lightMask & 0x0Fu) << CHAN_LIGHTS_LOW_SHIFT) |
        ((ambientSource & 1u) << CHAN_AMBIENT_SOURCE_SHIFT) | (diffuse << CHAN_DIFFUSE_SHIFT) |
        ((attenuationFunction != kAttenuationNone ? 1u : 0u) << CHAN_ATTENUATION_ENABLE_SHIFT) |
        ((attenuationFunction != kAttenuationSpecular ? 1u : 0u) << CHAN_ATTENUATION_SELECT_SHIFT) |
        (((lightMask >> 4) & 0x0Fu) << CHAN_LIGHTS_HIGH_SHIFT);
    const uint32_t index = channel & 1u;
    // Channels 0 and 1 set only the colour control, 2 and 3 only the alpha control, and 4 and 5
    // both; channel 5 writes the same word to colour and alpha control 1.
    const bool colour = channel == 0 || channel == 1 || channel >= 4;
    const bool alpha = channel == 2 || channel == 3 || channel >= 4;
    // Reserving both XF writes together keeps an overflow from separating the colour control from
    // the alpha control.
    if (!dlReservePacket((colour && alpha ? 2u : 1u) * (kXFHeaderSize + 4))) return;
    if (colour) dlWriteXFReg(static_cast<uint16_t>(XF_COLOR_CONTROL0 + index), word);
    if (alpha) dlWriteXFReg(static_cast<uint16_t>(XF_ALPHA_CONTROL0 + index), word);
}

} // namespace Gfx
} // namespace Vesk
