// The library's TEV and swap-table operations: each call written as register loads into the current
// display list (tev.h lists them; kaWiiRegisterLayout.h gives the registers).
#include "wii/tev.h"

#include "wii/kaWiiDisplayList.h"
#include "wii/kaWiiDisplayListPackets.h"
#include "wii/kaWiiRegisterLayout.h"

#include <basken/kaReport.h>

#include <initializer_list>

namespace Vesk {
namespace Gfx {

namespace {

using namespace WiiRegister;

// One BP packet is 5 bytes: the command byte written by putBP, then the 32-bit register word.
const unsigned int kBPSize = 5;
const uint32_t kStages = 16;
const uint32_t kIndirectStages = 4;
const uint32_t kCoordinates = 8;
const uint32_t kIdentityMatrix = 60;
const uint32_t kPostIdentityMatrix = 125;
const uint32_t kFirstPostMatrix = 64;

// Writes one BP packet: the register number goes in the top 8 bits and the value is cut to 24
// bits. It reserves no space itself, so every caller reserves first.
void putBP(uint32_t reg, uint32_t value)
{
    dlWriteU8(0x61);
    dlPutU32((reg << 24) | (value & 0xFFFFFFu));
}

// A mask load and the load it limits, kept together.
void writeMasked(uint32_t reg, uint32_t mask, uint32_t value)
{
    // Both packets are reserved together, so either the mask and its load are both written or
    // neither is.
    if (!dlReservePacket(2 * kBPSize)) return;
    putBP(BP_MASK, mask);
    // The value is masked too, so bits outside the mask never reach the register.
    putBP(reg, value & mask);
}

bool isStage(uint32_t stage, const char* operation)
{
    if (stage < kStages) return true;
    kaReportError("%s: TEV stage %u out of range [0..%u]", operation, stage, kStages - 1);
    return false;
}

bool isIndirectStage(uint32_t stage, const char* operation)
{
    if (stage < kIndirectStages) return true;
    kaReportError("%s: indirect stage %u out of range [0..%u]", operation, stage, kIndirectStages - 1);
    return false;
}

bool isCoordinate(uint32_t coordinate, const char* operation)
{
    if (coordinate < kCoordinates) return true;
    kaReportError("%s: texture coordinate %u out of range [0..%u]", operation, coordinate, kCoordinates - 1);
    return false;
}

bool fits(uint32_t value, uint32_t limit, const char* what, const char* operation)
{
    if (value <= limit) return true;
    kaReportError("%s: %s %u out of range [0..%u]", operation, what, value, limit);
    return false;
}

// Bits 16-23 of a COLOR_ENV or ALPHA_ENV word: compare operations (codes 8-15) take bias 3 and carry
// their kind in the subtract and scale fields.
uint32_t operationBits(uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t output)
{
    // Compare operations (8-15) have their own field contents. Example: op 10 gives bias 3 and
    // scale (10 >> 1) & 3 = 1; op 15 gives scale 3.
    if (op >= 8) {
        bias = 3;
        scale = (op >> 1) & 3;
    }
    // Example: op 0, bias 1, scale 2, clamp on, output 0 gives 0x10000 | 0x80000 | 0x200000 =
    // 0x290000.
    return ((bias & 3) << 16) | ((op & 1) << 18) | ((clamp ? 1u : 0u) << 19) | ((scale & 3) << 20) |
        ((output & 3) << 22);
}

// Valid operations are 0, 1 and 8-15. Bias stops at 2 because 3 is the value operationBits forces
// for compares. For compare operations bias and scale are still checked, although operationBits
// then overwrites them.
bool isOperation(uint32_t op, uint32_t bias, uint32_t scale, uint32_t output, const char* operation)
{
    if (op > 15 || (op > 1 && op < 8)) {
        kaReportError("%s: operation %u is not a TEV operation", operation, op);
        return false;
    }
    return fits(bias, 2, "bias", operation) && fits(scale, 3, "scale", operation) &&
        fits(output, 3, "output register", operation);
}

void setStageSwap(uint32_t stage, uint32_t rasterSwap, uint32_t textureSwap)
{
    const char* const name = "setStageSwap";
    if (!isStage(stage, name) || !fits(rasterSwap, 3, "swap table", name) || !fits(textureSwap, 3, "swap table", name))
        return;
    // Colour and alpha registers interleave, two per stage; the swap selectors sit in the low 4
    // bits of the alpha register.
    writeMasked(BP_ALPHA_ENV + 2 * stage, 0x00000F, rasterSwap | (textureSwap << 2));
}

void setStageColorOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t output)
{
    const char* const name = "setStageColorOperation";
    if (!isStage(stage, name) || !isOperation(op, bias, scale, output, name)) return;
    writeMasked(BP_COLOR_ENV + 2 * stage, 0xFF0000, operationBits(op, bias, scale, clamp, output));
}

void setStageColorInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const char* const name = "setStageColorInputs";
    if (!isStage(stage, name)) return;
    // Any out-of-range input aborts before anything is written.
    for (uint32_t input : {a, b, c, d}) {
        if (!fits(input, 15, "colour input", name)) return;
    }
    // Four 4-bit inputs fill bits 0-15, with d lowest and a highest. The operation bits above are
    // kept by the mask.
    writeMasked(BP_COLOR_ENV + 2 * stage, 0x00FFFF, d | (c << 4) | (b << 8) | (a << 12));
}

void setStageAlphaOperation(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t output)
{
    const char* const name = "setStageAlphaOperation";
    if (!isStage(stage, name) || !isOperation(op, bias, scale, output, name)) return;
    writeMasked(BP_ALPHA_ENV + 2 * stage, 0xFF0000, operationBits(op, bias, scale, clamp, output));
}

void setStageAlphaInputs(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const char* const name = "setStageAlphaInputs";
    if (!isStage(stage, name)) return;
    for (uint32_t input : {a, b, c, d}) {
        if (!fits(input, 7, "alpha input", name)) return;
    }
    // Four 3-bit inputs fill bits 4-15. The mask leaves the swap selectors in bits 0-3 untouched.
    writeMasked(BP_ALPHA_ENV + 2 * stage, 0x00FFF0, (d << 4) | (c << 7) | (b << 10) | (a << 13));
}

// Packs an indirect command word: stage 0-1, format 2-3, bias 4-6, alpha 7-8, matrix 9-12, wrap S
// 13-15, wrap T 16-18, unmodified LOD 19, add previous 20.
uint32_t indirectCommand(uint32_t indirectStage, uint32_t format, uint32_t bias, uint32_t matrix, uint32_t wrapS,
                         uint32_t wrapT, bool addPrevious, bool unmodifiedLod, uint32_t alphaSelect)
{
    return (indirectStage & 3) | ((format & 3) << 2) | ((bias & 7) << 4) | ((alphaSelect & 3) << 7) |
        ((matrix & 15) << 9) | ((wrapS & 7) << 13) | ((wrapT & 7) << 16) | ((unmodifiedLod ? 1u : 0u) << 19) |
        ((addPrevious ? 1u : 0u) << 20);
}

void setStageIndirect(uint32_t stage, uint32_t indirectStage, uint32_t format, uint32_t bias, uint32_t matrix,
                      uint32_t wrapS, uint32_t wrapT, bool addPrevious, bool unmodifiedLod, uint32_t alphaSelect)
{
    const char* const name = "setStageIndirect";
    if (!isStage(stage, name) || !isIndirectStage(indirectStage, name) || !fits(format, 3, "format", name) ||
        !fits(bias, 7, "bias", name) || !fits(matrix, 15, "matrix", name) || !fits(wrapS, 6, "wrap", name) ||
        !fits(wrapT, 6, "wrap", name) || !fits(alphaSelect, 3, "alpha selection", name))
        return;
    // A single unmasked load, so every field of the stage's indirect command is replaced.
    dlWriteBPReg(
        BP_IND_CMD + stage,
        indirectCommand(indirectStage, format, bias, matrix, wrapS, wrapT, addPrevious, unmodifiedLod, alphaSelect));
}

void setStageDirect(uint32_t stage)
{
    if (!isStage(stage, "setStageDirect")) return;
    // An all-zero command clears every indirect field of the stage.
    dlWriteBPReg(BP_IND_CMD + stage, 0);
}

// Converts a matrix entry to an 11-bit two's-complement value with 10 fraction bits, truncating
// toward zero. Example: 0.5 gives 512 (0x200) and -0.25 gives -256 & 0x7FF = 0x700.
uint32_t offsetBits(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value * 1024.0f)) & 0x7FFu;
}

void setIndirectMatrix(uint32_t matrix, const float offsets[2][3], int8_t scaleExponent)
{
    const char* const name = "setIndirectMatrix";
    if (matrix < 1 || matrix > 3) {
        kaReportError("%s: indirect matrix %u out of range [1..3]", name, matrix);
        return;
    }
    // The scale exponent is stored with a bias of 17 in 6 bits, hence the accepted range -17 to
    // 46.
    const int biased = scaleExponent + 17;
    if (biased < 0 || biased > 63) {
        kaReportError("%s: scale exponent %d out of range [-17..46]", name, static_cast<int>(scaleExponent));
        return;
    }
    if (!dlReservePacket(3 * kBPSize)) return;
    for (uint32_t column = 0; column < 3; ++column) {
        // The 6-bit exponent is split into 2-bit pieces, one per column register. Example:
        // exponent 10 gives biased 27 (binary 011011), so columns 0, 1 and 2 receive 3, 2 and 1.
        const uint32_t scaleBits = (static_cast<uint32_t>(biased) >> (2 * column)) & 3u;
        // Matrix m uses three consecutive registers starting at 3 * (m - 1). Each holds row 0 of
        // its column in bits 0-10 and row 1 in bits 11-21.
        putBP(BP_IND_MTX + 3 * (matrix - 1) + column,
              offsetBits(offsets[0][column]) | (offsetBits(offsets[1][column]) << 11) | (scaleBits << 22));
    }
}

void setStageBumpST(uint32_t stage, uint32_t indirectStage, uint32_t matrix)
{
    const char* const name = "setStageBumpST";
    if (!isStage(stage, name) || !isIndirectStage(indirectStage, name)) return;
    if (matrix < 1 || matrix > 3) {
        kaReportError("%s: indirect matrix %u out of range [1..3]", name, matrix);
        return;
    }
    // The lookup occupies three consecutive stages, so the last usable first stage is 13.
    if (stage + 2 >= kStages) {
        kaReportError("%s: the bump lookup of stage %u needs the stages up to %u", name, stage, stage + 2);
        return;
    }
    const uint32_t wrapZero = 6;
    const uint32_t biasST = 3;
    // All three commands are reserved at once, so the sequence is written whole or not at all.
    if (!dlReservePacket(3 * kBPSize)) return;
    // The first two stages use the matrix field plus 4 and plus 8, and the second adds the
    // previous result. The third stage only adds the previous result, with every other field zero.
    putBP(BP_IND_CMD + stage,
          indirectCommand(indirectStage, 0, biasST, matrix + 4, wrapZero, wrapZero, false, false, 0));
    putBP(BP_IND_CMD + stage + 1,
          indirectCommand(indirectStage, 0, biasST, matrix + 8, wrapZero, wrapZero, true, false, 0));
    putBP(BP_IND_CMD + stage + 2, indirectCommand(indirectStage, 0, 0, 0, 0, 0, true, false, 0));
}

// The wrap code of a tile size: 256 .. 16 give 1 .. 5, any other 0 (no wrap).
uint32_t tileWrap(uint16_t size)
{
    switch (size) {
    case 256:
        return 1;
    case 128:
        return 2;
    case 64:
        return 3;
    case 32:
        return 4;
    case 16:
        return 5;
    default:
        return 0;
    }
}

// Calls this file's setIndirectMatrix and setStageIndirect directly, so an installed table does
// not change them. The matrix loads, then the stage command with unmodified LOD on and
// add-previous off.
void setStageIndirectTile(uint32_t stage, uint32_t indirectStage, uint16_t sizeS, uint16_t sizeT, uint16_t spacingS,
                          uint16_t spacingT, uint32_t format, uint32_t matrix, uint32_t bias, uint32_t alphaSelect)
{
    const char* const name = "setStageIndirectTile";
    if (!isStage(stage, name) || !isIndirectStage(indirectStage, name)) return;
    if (matrix < 1 || matrix > 3) {
        kaReportError("%s: indirect matrix %u out of range [1..3]", name, matrix);
        return;
    }
    // The spacing is divided by 1024 and offsetBits multiplies it back, so the register holds the
    // spacing itself. Example: spacing 64 gives 0.0625, which is stored as 64.
    const float offsets[2][3] = {{spacingS / 1024.0f, 0.0f, 0.0f}, {0.0f, spacingT / 1024.0f, 0.0f}};
    setIndirectMatrix(matrix, offsets, 10);
    setStageIndirect(stage, indirectStage, format, bias, matrix, tileWrap(sizeS), tileWrap(sizeT), false, true,
                     alphaSelect);
}

void loadTextureMatrix(const float matrix[3][4], uint32_t id, uint32_t type)
{
    // Accepted ids are the texture matrices 30, 33, ..., 57 and the post-transform matrices 64,
    // 67, ..., 124.
    const bool texture = id >= 30 && id <= 57 && id % 3 == 0;
    const bool post = id >= kFirstPostMatrix && id < kPostIdentityMatrix && (id - kFirstPostMatrix) % 3 == 0;
    if (!texture && !post) {
        kaReportError("loadTextureMatrix: %u is not a texture matrix", id);
        return;
    }
    dlLoadTexMtx(matrix, id, type);
}

// The matrix-index registers as last written: position matrix 0, every coordinate the identity.
uint32_t gMatrixIndex[2];

// Word 0 holds the position matrix in bits 0-5 (0 here) and coordinates 0-3 at bits 6-29. Word 1
// holds coordinates 4-7 at bits 0-23. Every coordinate field starts at the identity matrix, 60.
void resetMatrixIndex()
{
    gMatrixIndex[0] = kIdentityMatrix << 6 | kIdentityMatrix << 12 | kIdentityMatrix << 18 | kIdentityMatrix << 24;
    gMatrixIndex[1] = kIdentityMatrix | kIdentityMatrix << 6 | kIdentityMatrix << 12 | kIdentityMatrix << 18;
}

// Static object whose constructor fills gMatrixIndex before any coordinate generation edits it.
struct MatrixIndexInit {
    MatrixIndexInit() { resetMatrixIndex(); }
} gMatrixIndexInit;

// The TEXGEN word of a generation (false, reported, for a type or source the register cannot hold).
bool texGenWord(uint32_t type, uint32_t source, uint32_t& word, const char* name)
{
    // Sources 0-3 map through kRows with form 1. Sources 4-11 and 12-18 give rows 5 upward with
    // form 0. Sources 19-20 give row 2.
    static const uint32_t kRows[] = {0, 1, 3, 4}; // position, normal, binormal, tangent
    uint32_t row;
    uint32_t form = 1;
    if (source < 4) {
        row = kRows[source];
    } else if (source < 12) {
        row = 5 + (source - 4);
        form = 0;
    } else if (source < 19) {
        row = 5 + (source - 12);
        form = 0;
    } else if (source < 21) {
        row = 2;
        form = 0;
    } else {
        kaReportError("%s: coordinate source %u is not a generation source", name, source);
        return false;
    }
    // Types 0 and 1 are plain generations, and only type 0 sets bit 1. Example: type 0 from source
    // 0 gives (1 << 1) | (1 << 2) = 6; type 1 from source 4 gives 5 << 7 = 0x280.
    if (type == 0 || type == 1) {
        word = ((type == 0 ? 1u : 0u) << 1) | (form << 2) | (row << 7);
    } else if (type >= 2 && type <= 9) {
        if (source < 12 || source > 18) {
            kaReportError("%s: an emboss generation reads a generated coordinate, not source %u", name, source);
            return false;
        }
        // Emboss generation: the generated coordinate (source minus 12) goes to bits 12-14 and the
        // type minus 2 to bits 15-17.
        word = (form << 2) | (1u << 4) | (row << 7) | ((source - 12) << 12) | ((type - 2) << 15);
    } else if (type == 10) {
        if (source < 19) {
            kaReportError("%s: a colour generation reads a colour, not source %u", name, source);
            return false;
        }
        // Colour generation puts 2 for source 19 or 3 for source 20 into bits 4-5.
        word = (form << 2) | ((source == 19 ? 2u : 3u) << 4) | (row << 7);
    } else {
        kaReportError("%s: generation type %u is not one of 0 to 10", name, type);
        return false;
    }
    return true;
}

void writeCoordGeneration(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix, bool normalize,
                          uint32_t postMatrix, const char* name)
{
    if (!isCoordinate(coordinate, name)) return;
    uint32_t word;
    if (!texGenWord(type, source, word, name)) return;
    // A texture matrix is either the identity (60) or one of 30, 33, ..., 57.
    const bool matrixValid = matrix == kIdentityMatrix || (matrix >= 30 && matrix <= 57 && matrix % 3 == 0);
    if (!matrixValid) {
        kaReportError("%s: %u is not a texture matrix", name, matrix);
        return;
    }
    if (postMatrix < kFirstPostMatrix || postMatrix > kPostIdentityMatrix) {
        kaReportError("%s: %u is not a post-transform matrix", name, postMatrix);
        return;
    }
    const unsigned int half = coordinate < 4 ? 0 : 1;
    // Coordinates 0-3 sit after the 6-bit position field. Example: coordinate 2 shifts 18;
    // coordinate 5 shifts 6 in word 1.
    const unsigned int shift = half == 0 ? 6 * (coordinate + 1) : 6 * (coordinate - 4);
    gMatrixIndex[half] = (gMatrixIndex[half] & ~(0x3Fu << shift)) | (matrix << shift);
    // Two XF registers, the CP register and the XF register of the matrix index.
    if (!dlReservePacket(2 * 9 + 6 + 9)) return;
    dlWriteXFReg(static_cast<uint16_t>(XF_TEXGEN + coordinate), word);
    // The post-transform matrix is stored relative to 64, with the normalize flag in bit 8.
    dlWriteXFReg(static_cast<uint16_t>(XF_POSTTEXGEN + coordinate),
                 (postMatrix - kFirstPostMatrix) | ((normalize ? 1u : 0u) << 8));
    // The updated matrix index goes to both the CP and the XF register, so the two keep the same
    // value.
    dlWriteCPReg(half == 0 ? CP_MATINDEX_A : CP_MATINDEX_B, gMatrixIndex[half]);
    dlWriteXFReg(static_cast<uint16_t>(XF_MATINDEX_A + half), gMatrixIndex[half]);
}

void setCoordGeneration(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix)
{
    // Plain form: no normalization and the post-transform identity matrix.
    writeCoordGeneration(coordinate, type, source, matrix, false, kPostIdentityMatrix, "setCoordGeneration");
}

void setCoordGenerationNormalized(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix, bool normalize,
                                  uint32_t postMatrix)
{
    writeCoordGeneration(coordinate, type, source, matrix, normalize, postMatrix, "setCoordGenerationNormalized");
}

void setCoordScale(uint32_t coordinate, bool enable, uint16_t width, uint16_t height)
{
    const char* const name = "setCoordScale";
    // A disabled scale writes nothing and returns silently.
    if (!isCoordinate(coordinate, name) || !enable) return;
    if (width == 0 || height == 0) {
        kaReportError("%s: a manual scale of %u x %u", name, width, height);
        return;
    }
    if (!dlReservePacket(2 * kBPSize)) return;
    // Each coordinate has two consecutive registers holding the size minus one. Example: width 640
    // is stored as 639.
    putBP(BP_SU_SSIZE + 2 * coordinate, width - 1u);
    putBP(BP_SU_SSIZE + 2 * coordinate + 1, height - 1u);
}

void loadBumpMatrix(const float[3][4], uint32_t) {}

void setIndirectOrder(uint32_t indirectStage, uint32_t coordinate, uint32_t textureMap)
{
    const char* const name = "setIndirectOrder";
    if (!isIndirectStage(indirectStage, name) || !isCoordinate(coordinate, name) ||
        !fits(textureMap, 7, "texture map", name))
        return;
    // Each indirect stage owns 6 bits: the texture map in bits 0-2 and the coordinate in bits 3-5.
    // Example: stage 2, coordinate 1, map 3 gives 11 << 12.
    const uint32_t shift = 6 * indirectStage;
    writeMasked(BP_RAS1_IREF, 0x3Fu << shift, (textureMap | (coordinate << 3)) << shift);
}

void setIndirectScale(uint32_t indirectStage, uint32_t scaleS, uint32_t scaleT)
{
    const char* const name = "setIndirectScale";
    if (!isIndirectStage(indirectStage, name) || !fits(scaleS, 15, "scale", name) || !fits(scaleT, 15, "scale", name))
        return;
    // Two indirect stages share each register, 8 bits apiece, with scale S in the low nibble.
    // Example: stage 3 goes to register SS0 + 1 at shift 8.
    const uint32_t shift = 8 * (indirectStage & 1);
    writeMasked(BP_RAS1_SS0 + indirectStage / 2, 0xFFu << shift, (scaleS | (scaleT << 4)) << shift);
}

void setIndirectStageCount(uint32_t count)
{
    // The count check uses <=, so 0 to 4 indirect stages are accepted.
    if (!fits(count, kIndirectStages, "indirect stage count", "setIndirectStageCount")) return;
    writeMasked(BP_GEN_MODE, GEN_MODE_IND_STAGES_MASK, count << GEN_MODE_IND_STAGES_SHIFT);
}

void setStageOrder(uint32_t stage, uint32_t coordinate, uint32_t textureMap, uint32_t channel)
{
    const char* const name = "setStageOrder";
    if (!isStage(stage, name)) return;
    // 0xFF marks "no coordinate", "no map" or "no channel". A missing coordinate or map is written
    // as 0.
    const uint32_t none = 0xFF;
    if (coordinate != none && !isCoordinate(coordinate, name)) return;
    if (textureMap != none && !fits(textureMap, 7, "texture map", name)) return;
    uint32_t rasterChannel;
    switch (channel) {
    case 0: // colour 0
    case 2: // alpha 0
    case 4:
        rasterChannel = 0;
        break; // colour and alpha 0
    case 1:
    case 3:
    case 5:
        rasterChannel = 1;
        break;
    case none:
        rasterChannel = 7;
        break;
    default:
        kaReportError("%s: colour channel %u is not a channel", name, channel);
        return;
    }
    // Each stage's 12-bit field holds the map in bits 0-2, the coordinate in bits 3-5, a
    // map-enable bit 6 set only when a map is given, and the channel in bits 7-9. Example:
    // coordinate 1, map 1, channel 4 gives 8 | 1 | 64 = 73.
    const uint32_t half = (coordinate == none ? 0 : coordinate) << 3 | (textureMap == none ? 0 : textureMap) |
        (textureMap == none ? 0u : 1u) << 6 | rasterChannel << 7;
    // Two stages share each register; odd stages use the upper 12 bits.
    const uint32_t shift = (stage & 1) ? 12 : 0;
    writeMasked(BP_RAS1_TREF + stage / 2, 0xFFFu << shift, half << shift);
}

void setCoordGenerationCount(uint32_t count)
{
    if (!fits(count, kCoordinates, "coordinate count", "setCoordGenerationCount")) return;
    // One reservation covers the masked GEN_MODE pair and the XF count, so both units receive the
    // same count.
    if (!dlReservePacket(2 * kBPSize + 9)) return;
    putBP(BP_MASK, GEN_MODE_TEXGENS_MASK);
    putBP(BP_GEN_MODE, count);
    dlWriteXFReg(XF_NUM_TEXGENS, count);
}

void setStageCount(uint32_t count)
{
    if (count < 1 || count > kStages) {
        kaReportError("setStageCount: %u TEV stages, the hardware runs 1 to %u", count, kStages);
        return;
    }
    // The register holds the stage count minus one. Example: 16 stages are written as 15.
    writeMasked(BP_GEN_MODE, GEN_MODE_TEV_STAGES_MASK, (count - 1) << GEN_MODE_TEV_STAGES_SHIFT);
}

void setSwapTable(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    const char* const name = "setSwapTable";
    if (!fits(table, 3, "swap table", name)) return;
    for (uint32_t source : {red, green, blue, alpha}) {
        if (!fits(source, 3, "channel", name)) return;
    }
    // Each table uses two registers, red and green in one and blue and alpha in the next. Each
    // load fills only its low 4 bits behind its own mask, so the register's other bits stay as
    // they were.
    if (!dlReservePacket(4 * kBPSize)) return;
    putBP(BP_MASK, 0x00000F);
    putBP(BP_KSEL + 2 * table, red | (green << 2));
    putBP(BP_MASK, 0x00000F);
    putBP(BP_KSEL + 2 * table + 1, blue | (alpha << 2));
}

// Positional initialisation: the order must follow the member order of GXTevInterface.
const GXTevInterface kDefaultTev = {&setStageSwap,
                                    &setStageColorOperation,
                                    &setStageColorInputs,
                                    &setStageAlphaOperation,
                                    &setStageAlphaInputs,
                                    &setStageDirect,
                                    &setIndirectMatrix,
                                    &setStageIndirect,
                                    &setStageBumpST,
                                    &setStageIndirectTile,
                                    &loadTextureMatrix,
                                    &setCoordGeneration,
                                    &setCoordGenerationNormalized,
                                    &setCoordScale,
                                    &loadBumpMatrix,
                                    &setIndirectOrder,
                                    &setIndirectScale,
                                    &setIndirectStageCount,
                                    &setStageOrder,
                                    &setCoordGenerationCount,
                                    &setStageCount};

const GXTevSwapInterface kDefaultSwap = {&setSwapTable};

// The tables that currentTevInterface and currentTevSwapInterface return; resetTev and
// installTevInterfaces replace them.
GXTevInterface gTev = kDefaultTev;
GXTevSwapInterface gSwap = kDefaultSwap;

// A null given operation leaves the slot's existing operation in place.
template <class T>
void keep(T& slot, T given)
{
    if (given) slot = given;
}

} // namespace

// Always the library's table, whatever has been installed.
const GXTevInterface& GXTevInterface::getDefault()
{
    return kDefaultTev;
}

const GXTevSwapInterface& GXTevSwapInterface::getDefault()
{
    return kDefaultSwap;
}

namespace Wii {

// Restores both library tables and the cached matrix index state.
void resetTev()
{
    gTev = kDefaultTev;
    gSwap = kDefaultSwap;
    resetMatrixIndex();
}

const GXTevInterface& currentTevInterface()
{
    return gTev;
}

const GXTevSwapInterface& currentTevSwapInterface()
{
    return gSwap;
}

// A table whose empty slots take the library's operations.
GXTevInterface completeTev(const GXTevInterface* table)
{
    // Starts from the library's table, so a null table, or any null slot in it, yields the
    // library's operation.
    GXTevInterface result = kDefaultTev;
    if (!table) return result;
    keep(result.setStageSwap, table->setStageSwap);
    keep(result.setStageColorOperation, table->setStageColorOperation);
    keep(result.setStageColorInputs, table->setStageColorInputs);
    keep(result.setStageAlphaOperation, table->setStageAlphaOperation);
    keep(result.setStageAlphaInputs, table->setStageAlphaInputs);
    keep(result.setStageDirect, table->setStageDirect);
    keep(result.setIndirectMatrix, table->setIndirectMatrix);
    keep(result.setStageIndirect, table->setStageIndirect);
    keep(result.setStageBumpST, table->setStageBumpST);
    keep(result.setStageIndirectTile, table->setStageIndirectTile);
    keep(result.loadTextureMatrix, table->loadTextureMatrix);
    keep(result.setCoordGeneration, table->setCoordGeneration);
    keep(result.setCoordGenerationNormalized, table->setCoordGenerationNormalized);
    keep(result.setCoordScale, table->setCoordScale);
    keep(result.loadBumpMatrix, table->loadBumpMatrix);
    keep(result.setIndirectOrder, table->setIndirectOrder);
    keep(result.setIndirectScale, table->setIndirectScale);
    keep(result.setIndirectStageCount, table->setIndirectStageCount);
    keep(result.setStageOrder, table->setStageOrder);
    keep(result.setCoordGenerationCount, table->setCoordGenerationCount);
    keep(result.setStageCount, table->setStageCount);
    return result;
}

// The swap table is reset to the library's before the given one is applied, so a null swap drops
// any earlier override.
void installTevInterfaces(const GXTevInterface* tev, const GXTevSwapInterface* swap)
{
    gTev = completeTev(tev);
    gSwap = kDefaultSwap;
    if (swap) keep(gSwap.setSwapTable, swap->setSwapTable);
}

} // namespace Wii

} // namespace Gfx
} // namespace Vesk
