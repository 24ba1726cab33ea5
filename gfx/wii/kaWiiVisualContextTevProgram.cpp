// kaWiiVisualContext: the TEV program: the stage state, the bound textures and the lighting results
// compiled into TEV stages and texture-coordinate generators, handed call by call to a TEV interface;
// and the reload of the texture-coordinate matrices when only the matrices changed.
#include "wii/HardwareSlotPool.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"
#include "wii/texture.h"

#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

namespace {

typedef kaWiiVisualContext VC;

// Bit of _needsValidate for a full TEV compile; updateTev clears it along with kTexGenMatrices,
// because a full compile loads every texture matrix as well.
const unsigned int kTev = 1u << VC::KA_GFX_MODE_UPDATE_TEV;
// Bit of _needsValidate for a matrix-only reload; updateTexGenMatrices clears just this bit and
// leaves kTev pending.
const unsigned int kTexGenMatrices = 1u << VC::KA_GFX_MODE_UPDATE_TEXGEN_MATRICES;
// Bounds every per-stage loop here and every hardware stage number that stageFits accepts.
const int kStages = VC::MAX_NUM_TEXTURE_STAGES;
// Stands for "none" in a coordinate, texture map or channel argument to setStageOrder, and is what
// takeCoordinate returns when the coordinate pool has no free slot.
const uint32_t kNone = 0xFF;
// The matrix id used when a generation needs no loaded matrix, or when the matrix pool is full.
const uint32_t kIdentity = 60;
// The fixed slot for the sphere map's post matrix; both updateTevInternal and updateTexGenMatrices
// load it under this id.
const uint32_t kPostMatrix = 64;
const uint32_t kChannel0 = 4; // colour and alpha 0
const uint32_t kChannel1 = 5; // colour and alpha 1: the specular channel

// Hardware codes of the stage-state values (the TEV program's numbers).
const uint8_t kColorInputCodes[] = {2, 4, 6, 0, 3, 5, 7, 1, 8, 16, 17, 18, 9, 10, 11, 12, 13, 14, 15};
// Each table is indexed by a stage-state value and read only through code(), so a value past the
// table's end falls back instead of reading out of range.
const uint8_t kAlphaInputCodes[] = {1, 2, 3, 0, 4, 5, 6, 7};
const uint8_t kColorOpCodes[] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kAlphaOpCodes[] = {0, 1, 14, 15};
const uint8_t kOutputCodes[] = {1, 2, 3, 0};
// Used both as the fallback for an out-of-range input and as the literal input of the helper
// stages below.
const uint8_t kColorZero = 15;
const uint8_t kColorPrevious = 0;
const uint8_t kAlphaZero = 7;

// Maps a stage-state value to its hardware code. For example, value 3 in kOutputCodes gives 0,
// while value 4 (N = 4) is reported and returns the fallback.
template <size_t N>
uint32_t code(const uint8_t (&codes)[N], uint8_t value, uint32_t fallback, const char* what)
{
    // N is deduced from the array, so adding an entry to a table widens the accepted range with no
    // other change.
    if (value < N) return codes[value];
    kaReportError("Stage %s (%d) has no TEV code: %u used", what, static_cast<int>(value), fallback);
    return fallback;
}

// The last coordinate given to each key of the coordinate pool (texture stages, 16 + stage for an
// indirect stage's own coordinate), kept from one compile to the next like the pool's slot map.
uint8_t gCoordinateOfKey[Wii::HardwareSlotPool::SLOT_MAP_SIZE];

// The full conversion: the 3 x 4 matrix of the transform unit from an engine matrix, its columns 0, 1 and 3
// as rows: (M0, M4, M8, M12), (M1, M5, M9, M13), (M3, M7, M11, M15). The third row is the divisor q of a
// projective generation; a 2 x 4 load leaves it out, but every matrix handed on carries it.
void fullConversion(const kaMatrix44f& m, float out[3][4])
{
    static const int kColumns[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m[c][kColumns[r]];
}

// The rotation conversion: the upper 3 x 3 part, no translation.
void rotationConversion(const kaMatrix44f& m, float out[3][4])
{
    // Uses the same m[c][r] indexing as fullConversion, but row 2 reads column 2 instead of 3 and
    // column 3 is zeroed, so any translation drops out.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[r][c] = m[c][r];
        out[r][3] = 0.0f;
    }
}

// The hardware stage numbers the emitter may be given: the surplus of a program longer than the
// hardware runs is dropped.
bool stageFits(uint32_t stage)
{
    // Any stage number at or past kStages is reported and refused, so callers skip their calls for
    // that stage.
    if (stage < static_cast<uint32_t>(kStages)) return true;
    kaReportError("TEV stage %u dropped: the hardware runs %d stages", stage, kStages);
    return false;
}

// The tile size as an indirect scale code (1 → 0 .. 256 → 8); another size is reported and gives 0.
uint32_t tileScale(int size, const char* message)
{
    // Tries the nine powers of two. For example, size 16 matches at code 4, while size 0 or 24
    // matches none, is reported, and ends up with the same code as size 1.
    for (uint32_t code = 0; code <= 8; ++code) {
        if (size == (1 << code)) return code;
    }
    // message is a format string whose single %d receives the size.
    kaReportError(message, size);
    return 0;
}

// Holds the completed emitter, so the helper stages below and the main compile issue their calls
// through the same interface.
struct Program {
    GXTevInterface gx;
    // The rasterised colour (plus colour register 2 with ambient mode 1) as hardware stage 0.
    void ambientStage(uint8_t ambientMode) const
    {
        // Always writes hardware stage 0, with no coordinate and no texture map, so the stage
        // reads only the channel.
        gx.setStageOrder(0, 0, kNone, kChannel0);
        gx.setStageDirect(0);
        gx.setStageColorOperation(0, 0, 0, 0, true, 0);
        // Bit 0 of ambientMode alone decides input b: a literal code when set, zero otherwise.
        gx.setStageColorInputs(0, kColorZero, (ambientMode & 1) ? 6 : kColorZero, 12, 10);
        gx.setStageAlphaOperation(0, 0, 0, 0, true, 0);
        gx.setStageAlphaInputs(0, kAlphaZero, kAlphaZero, kAlphaZero, 5);
    }
    // The second channel added to the previous colour (scaled by colour register 1: b = 4; else b = ONE).
    void secondChannelStage(uint32_t s, uint32_t scale, bool textured) const
    {
        // A stage past the hardware's range is reported and left unwritten.
        if (!stageFits(s)) return;
        // Both branches issue the same order and direct calls; only their position relative to the
        // operation calls differs.
        if (!textured) {
            gx.setStageDirect(s);
            gx.setStageOrder(s, kNone, kNone, kChannel1);
        }
        gx.setStageColorOperation(s, 0, 0, 0, true, 0);
        // scale becomes input c; callers pass 4 for ambient mode bit 1 and 12 for the specular
        // stage.
        gx.setStageColorInputs(s, kColorZero, 10, scale, 0);
        gx.setStageAlphaOperation(s, 0, 0, 0, true, 0);
        gx.setStageAlphaInputs(s, kAlphaZero, kAlphaZero, kAlphaZero, 0);
        if (textured) {
            gx.setStageOrder(s, kNone, kNone, kChannel1);
            gx.setStageDirect(s);
        }
    }
};

} // namespace

namespace Wii {

// Zeroes every key's stored coordinate, so any key not taken again after this reads coordinate 0
// in the next compile.
void resetTevProgram()
{
    std::memset(gCoordinateOfKey, 0, sizeof gCoordinateOfKey);
}

} // namespace Wii

// Only forwards the pair; updateTev later picks the installed TEV interface up through
// Wii::currentTevInterface.
void kaWiiVisualContext::setTevInterfaces(const GXTevInterface* tev, const GXTevSwapInterface* swap)
{
    Wii::installTevInterfaces(tev, swap);
}

// Copies the context's stage state into plain per-stage values, so updateTevInternal can compile
// from the parameters and the emitter alone. A null pointer is reported and nothing is written.
void kaWiiVisualContext::fillTevParams(UpdateTevParams* p) const
{
    if (!p) {
        kaReportInternalError(__FILE__, __LINE__, "params != NULL");
        return;
    }
    // Starts from a default matrix before getMatrix fills it from the model-view stack.
    p->modelView = kaMatrix44f();
    getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, p->modelView);
    p->specularChannel = _specularChannelEnable;
    p->ambientMode = static_cast<uint8_t>(_separateAmbientChannelMode);
    for (int i = 0; i < kStages; ++i) {
        // Flags become 0 or 1 and enum values are narrowed to bytes; updateTevInternal checks each
        // byte's range through code().
        p->stageEnable[i] = _texEnable[i] ? 1 : 0;
        p->stageTexture[i] = _currentTex[i];
        p->rasterSwap[i] = static_cast<uint8_t>(_texStageRasterColorSwap[i]);
        p->textureSwap[i] = static_cast<uint8_t>(_texStageTextureColorSwap[i]);
        p->colorOp[i] = static_cast<uint8_t>(_texStageColorOp[i]);
        p->colorBias[i] = static_cast<uint8_t>(_texStageColorBias[i]);
        p->colorScale[i] = static_cast<uint8_t>(_texStageColorScale[i]);
        p->colorClamp[i] = static_cast<uint8_t>(_texStageColorClamp[i]);
        p->colorOutput[i] = static_cast<uint8_t>(_texStageColorOutputReg[i]);
        p->colorInputA[i] = static_cast<uint8_t>(_texStageColorInputA[i]);
        p->colorInputB[i] = static_cast<uint8_t>(_texStageColorInputB[i]);
        p->colorInputC[i] = static_cast<uint8_t>(_texStageColorInputC[i]);
        p->colorInputD[i] = static_cast<uint8_t>(_texStageColorInputD[i]);
        p->alphaOp[i] = static_cast<uint8_t>(_texStageAlphaOp[i]);
        p->alphaBias[i] = static_cast<uint8_t>(_texStageAlphaBias[i]);
        p->alphaScale[i] = static_cast<uint8_t>(_texStageAlphaScale[i]);
        p->alphaClamp[i] = static_cast<uint8_t>(_texStageAlphaClamp[i]);
        p->alphaOutput[i] = static_cast<uint8_t>(_texStageAlphaOutputReg[i]);
        p->alphaInputA[i] = static_cast<uint8_t>(_texStageAlphaInputA[i]);
        p->alphaInputB[i] = static_cast<uint8_t>(_texStageAlphaInputB[i]);
        p->alphaInputC[i] = static_cast<uint8_t>(_texStageAlphaInputC[i]);
        p->alphaInputD[i] = static_cast<uint8_t>(_texStageAlphaInputD[i]);
        p->coordSource[i] = _texCoordSource[i];
        p->coordIndex[i] = _texCoordIndex[i];
        p->manualScaleEnable[i] = _texCoordManualScaleEnable[i] ? 1 : 0;
        p->manualScaleWidth[i] = _texCoordManualScaleWidth[i];
        p->manualScaleHeight[i] = _texCoordManualScaleHeight[i];
        p->projective[i] = _texStageProjective[i] ? 1 : 0;
        p->textureMatrixState[i] = _bTextureMatrixState[i] ? 1 : 0;
        p->colorSource[i] = static_cast<uint8_t>(_texStageColorSource[i]);
    }
}

// Runs a full compile of the current state through the installed interface, then marks both the
// TEV and the matrices as up to date.
void kaWiiVisualContext::updateTev()
{
    UpdateTevParams params;
    fillTevParams(&params);
    updateTevInternal(&Wii::currentTevInterface(), &params);
    // The compile has just loaded every texture matrix, so a pending matrix-only reload would only
    // repeat that work.
    _needsValidate &= ~(kTev | kTexGenMatrices);
    _needsValidateMatrices = 0;
}

// Builds the 3 x 4 generation matrix for a coordinate source. It returns false only for a vertex
// source with its matrix off and for an unknown source; in either case matrix is left unwritten.
bool kaWiiVisualContext::texGenMatrix(int source, int stage, bool textureMatrixOn, const kaMatrix44f& modelView,
                                      float matrix[3][4]) const
{
    kaMatrix44f texture;
    // With the matrix off, or with a stage past the texture matrix stacks, texture keeps
    // kaMatrix44f's default value.
    if (textureMatrixOn && stage < NUM_TEXTURE_MATRIX_STACKS)
        getMatrix(static_cast<KA_GFX_MATRIX_STACK>(KA_GFX_MATRIX_STACK_TEXTURE_0 + stage), texture);
    // A copy, so the caller's model view is never changed.
    kaMatrix44f m = modelView;
    switch (source) {
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_VERTEX:
        if (!textureMatrixOn) return false;
        fullConversion(texture, matrix);
        return true;
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_NORMAL:
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_BINORMAL:
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_TANGENT:
        // Directions: no translation.
        m[3][0] = m[3][1] = m[3][2] = 0.0f;
        m[3][3] = 1.0f;
        // fall through
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_POSITION:
        // These entries become the q row in fullConversion: with m[3][3] = 1 it reads (0, 0, 0,
        // 1), so q is 1 before any texture matrix is applied.
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
        m[3][3] = 1.0f;
        if (textureMatrixOn) m.postMultiply(texture);
        fullConversion(m, matrix);
        return true;
    case KA_GFX_TEXTURE_COORD_SOURCE_WII_SPHERE_MAP:
        // The sphere map ignores textureMatrixOn and the texture matrix; only the model view's
        // rotation is used.
        rotationConversion(m, matrix);
        return true;
    default:
        return false;
    }
}

// Compiles the snapshot in numbered steps: lighting pre-stages, the stage operations and indirect
// setups, coordinate generation, indirect coordinates, then stage order, with extra stages for
// specular and subtractive blending. Texture stage i becomes hardware stage i + pre. _maxTexStages
// collects the final stage count.
void kaWiiVisualContext::updateTevInternal(const GXTevInterface* emitter, const UpdateTevParams* p)
{
    if (!p) {
        kaReportInternalError(__FILE__, __LINE__, "params != NULL");
        return;
    }
    Program program;
    // Every call below goes through this completed copy rather than straight to emitter.
    program.gx = Wii::completeTev(emitter);
    const GXTevInterface& gx = program.gx;
    Wii::HardwareSlotPool& coordinates = Wii::texCoordGenPool;
    Wii::HardwareSlotPool& matrices = Wii::textureMatrixPool;

    // 1. The leading enabled stages.
    int count = 0;
    while (count < kStages && p->stageEnable[count]) ++count;
    _maxTexStages = count;
    // The extra specular stage needs a stage left over after the texture stages.
    const bool extraSpecular = p->specularChannel && count < kStages;
    // Both pools start empty on each compile, while gCoordinateOfKey keeps the previous compile's
    // values until a key is taken again.
    coordinates.reset();
    matrices.reset();

    // Stores the hardware id under key only when a slot was free; on failure, the key's old entry
    // remains for later readers of gCoordinateOfKey.
    auto takeCoordinate = [&](unsigned int key) -> uint32_t {
        const signed char index = coordinates.allocateHardwareSlot(key);
        if (index < 0) return kNone;
        const uint32_t id = static_cast<uint32_t>(coordinates.getHardwareId(index));
        gCoordinateOfKey[key] = static_cast<uint8_t>(id);
        return id;
    };
    auto takeMatrix = [&](unsigned int key) -> uint32_t {
        const signed char index = matrices.allocateHardwareSlot(key);
        return index < 0 ? kIdentity : static_cast<uint32_t>(matrices.getHardwareId(index));
    };
    // The generation type of a stage: a 3 x 4 matrix when the stage is projective and its matrix is on.
    auto typeOf = [&](int i) -> uint32_t { return (p->projective[i] != 0 && p->textureMatrixState[i] != 0) ? 0 : 1; };
    // A coordinate from the stage's vertex coordinate set, through its texture matrix when that is on.
    auto vertexCoordinate = [&](unsigned int key, int i) -> uint32_t {
        const uint32_t coordinate = takeCoordinate(key);
        if (coordinate == kNone) return kNone;
        // The stage's coordinate index is masked to 0..7 and offset by 4; for example, index 2
        // gives source 6.
        const uint32_t vertexSource = 4 + static_cast<uint32_t>(p->coordIndex[i] & 7);
        // With the matrix off, no matrix slot is taken and the generation runs through kIdentity.
        if (!p->textureMatrixState[i]) {
            gx.setCoordGeneration(coordinate, typeOf(i), vertexSource, kIdentity);
            return coordinate;
        }
        const uint32_t matrix = takeMatrix(key);
        float rows[3][4];
        // With a vertex source and the matrix on, texGenMatrix always returns true, so its result
        // is not checked.
        texGenMatrix(KA_GFX_TEXTURE_COORD_SOURCE_WII_VERTEX, i, true, p->modelView, rows);
        gx.loadTextureMatrix(rows, matrix, typeOf(i));
        gx.setCoordGeneration(coordinate, typeOf(i), vertexSource, matrix);
        return coordinate;
    };
    // A coordinate from the camera-space position (the model view, then the texture matrix when on).
    auto positionCoordinate = [&](unsigned int key, int i) -> uint32_t {
        // Takes the matrix before the coordinate, unlike vertexCoordinate, so the matrix is loaded
        // even when no coordinate slot is left.
        const uint32_t matrix = takeMatrix(key);
        float rows[3][4];
        texGenMatrix(KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_POSITION, i, p->textureMatrixState[i] != 0,
                     p->modelView, rows);
        gx.loadTextureMatrix(rows, matrix, typeOf(i));
        const uint32_t coordinate = takeCoordinate(key);
        if (coordinate != kNone) gx.setCoordGeneration(coordinate, typeOf(i), 0, matrix);
        return coordinate;
    };
    // Handle -1 means the stage has no texture.
    auto textureOf = [&](int handle) -> const Wii::Texture* {
        return handle == -1 ? nullptr : getTextureRecord(handle);
    };

    // The number of lighting stages placed in front of the texture stages.
    int pre = 0;
    if (count == 0) {
        // 2. No texture: the rasterised colour alone, with the lighting's extra stage.
        gx.setCoordGenerationCount(1);
        gx.setCoordGeneration(0, 1, 0, kIdentity);
        program.ambientStage(p->ambientMode);
        // Bit 1 of ambientMode takes stage 1 first. With both bit 1 and specular on, only the
        // scale-4 stage is added, never the specular one.
        if (p->ambientMode & 2) {
            program.secondChannelStage(1, 4, false);
            _maxTexStages = 2;
        } else if (extraSpecular) {
            program.secondChannelStage(1, 12, false);
            _maxTexStages = 2;
        } else {
            _maxTexStages = 1;
        }
        // No texture stage means no indirect stage.
        gx.setIndirectStageCount(0);
    } else {
        // 3. Pre-stages of the lighting; texture stage 0 then reads their result as its input b.
        uint8_t stage0InputB = p->colorInputB[0];
        // For example, ambientMode 3 gives pre = 2, so texture stage 0 runs as hardware stage 2.
        if (p->ambientMode != 0) {
            // The generation count set here is overwritten in step 8 by the number of coordinates
            // the pool actually used.
            gx.setCoordGenerationCount(1);
            gx.setCoordGeneration(0, 1, 0, kIdentity);
            program.ambientStage(p->ambientMode);
            pre = 1;
            if (p->ambientMode & 2) {
                program.secondChannelStage(1, 4, false);
                pre = 2;
            }
            stage0InputB = VC::KA_GFX_TEXTURE_COLOR_INPUT_CPREV;
        }

        // 4. The stages.
        const int* const function = _indirectTexStageFunc;
        for (int i = 0; i < count; ++i) {
            const uint32_t s = static_cast<uint32_t>(i + pre);
            // A stage past the hardware range gets no operations and no indirect setup.
            if (!stageFits(s)) continue;
            if (!p->stageEnable[i]) {
                gx.setStageDirect(s);
                continue;
            }
            gx.setStageSwap(s, p->rasterSwap[i], p->textureSwap[i]);
            gx.setStageColorOperation(s, code(kColorOpCodes, p->colorOp[i], 0, "colour operation"), p->colorBias[i],
                                      p->colorScale[i], p->colorClamp[i] != 0,
                                      code(kOutputCodes, p->colorOutput[i], 0, "colour output"));
            gx.setStageColorInputs(
                s, code(kColorInputCodes, p->colorInputA[i], kColorZero, "colour input"),
                code(kColorInputCodes, i == 0 ? stage0InputB : p->colorInputB[i], kColorZero, "colour input"),
                code(kColorInputCodes, p->colorInputC[i], kColorZero, "colour input"),
                code(kColorInputCodes, p->colorInputD[i], kColorZero, "colour input"));
            gx.setStageAlphaOperation(s, code(kAlphaOpCodes, p->alphaOp[i], 0, "alpha operation"), p->alphaBias[i],
                                      p->alphaScale[i], p->alphaClamp[i] != 0,
                                      code(kOutputCodes, p->alphaOutput[i], 0, "alpha output"));
            gx.setStageAlphaInputs(s, code(kAlphaInputCodes, p->alphaInputA[i], kAlphaZero, "alpha input"),
                                   code(kAlphaInputCodes, p->alphaInputB[i], kAlphaZero, "alpha input"),
                                   code(kAlphaInputCodes, p->alphaInputC[i], kAlphaZero, "alpha input"),
                                   code(kAlphaInputCodes, p->alphaInputD[i], kAlphaZero, "alpha input"));
            // Configures the stage's indirect lookup here, whether or not _indirectTexStageEnable
            // is set; step 6 checks that flag only for the indirect coordinates.
            const int f = function[i];
            if (f == KA_GFX_INDIRECT_TEXTURE_FUNCTION_DIRECT) {
                // A bump lookup also drives the two stages after its own.
                const int bumpST = KA_GFX_INDIRECT_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_ST;
                // For example, with function[2] the bump function, texture stages 3 and 4 skip
                // setStageDirect, as do stages 1 and 2 when function[0] is.
                const bool drivenByBump = (i == 1 && function[0] == bumpST) ||
                    (i >= 2 && (function[i - 1] == bumpST || function[i - 2] == bumpST));
                if (!drivenByBump) gx.setStageDirect(s);
                continue;
            }
            const int k = _texStageIndirectStage[i];
            // An out-of-range indirect stage is reported and the stage runs direct; step 6 then
            // skips it without a second report.
            if (k < 0 || k >= NUM_INDIRECT_TEXTURE_STAGES) {
                kaReportError("Texture stage %d has an indirect function but no indirect stage: its lookup is skipped",
                              i);
                gx.setStageDirect(s);
                continue;
            }
            const uint32_t indirect = static_cast<uint32_t>(k);
            switch (f) {
            case KA_GFX_INDIRECT_TEXTURE_FUNCTION_TILE: {
                // Each tile size must be a power of two from 1 to 256; any other size is reported
                // and gives scale code 0.
                const uint32_t scaleS = tileScale(_indirectTileSizeS[i], "Bad tile width %d");
                const uint32_t scaleT = tileScale(_indirectTileSizeT[i], "Bad tile height %d");
                const float half[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
                // The tile, warp and bump setups load indirect matrix slots 3, 2 and 1; the tile
                // and bump setups use the same half-scale rows.
                gx.setIndirectMatrix(3, half, 1);
                const Wii::Texture* texture = textureOf(_indirectTexStageTexture[i]);
                if (texture && texture->_texMapId >= 0)
                    gx.setIndirectOrder(indirect, gCoordinateOfKey[i], static_cast<uint32_t>(texture->_texMapId));
                // Step 6 skips setIndirectScale for tile stages, so this scale is the one that
                // stays.
                gx.setIndirectScale(indirect, scaleS, scaleT);
                gx.setStageIndirectTile(s, indirect, static_cast<uint16_t>(_indirectTileSizeS[i]),
                                        static_cast<uint16_t>(_indirectTileSizeT[i]),
                                        static_cast<uint16_t>(_indirectTileSpacingS[i]),
                                        static_cast<uint16_t>(_indirectTileSpacingT[i]), 2, 3, 0, 0);
                break;
            }
            case KA_GFX_INDIRECT_TEXTURE_FUNCTION_WARP: {
                const float warp[2][3] = {{_indirectWarpScaleX[i], 0.0f, 0.0f}, {0.0f, _indirectWarpScaleY[i], 0.0f}};
                gx.setIndirectMatrix(2, warp, 1);
                gx.setStageIndirect(s, indirect, 0, 3, 2, 0, 0, false, false, 0);
                break;
            }
            case KA_GFX_INDIRECT_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_ST: {
                const float half[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
                gx.setIndirectMatrix(1, half, -1);
                // The bump lookup is set only when the two following hardware stages exist;
                // otherwise it is reported and the stage keeps only its operations.
                if (s + 2 < static_cast<uint32_t>(kStages)) {
                    gx.setStageBumpST(s, indirect, 1);
                } else {
                    kaReportError("TEV stage %u dropped: the bump lookup needs the two stages after it", s);
                }
                break;
            }
            default:
                KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR,
                                   "given indirect tex stage func (%d) not implemented yet", f);
                break;
            }
        }

        // 5. Coordinate generation: pass 0 every source but bump maps, pass 1 the bump maps.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                const unsigned int key = static_cast<unsigned int>(i);
                const bool matrixOn = p->textureMatrixState[i] != 0;
                const bool projective = p->projective[i] != 0 && matrixOn;
                const uint32_t type = projective ? 0 : 1;
                const int source = p->coordSource[i];
                uint32_t coordinate = kNone;
                if (source == KA_GFX_TEXTURE_COORD_SOURCE_WII_BUMP_MAP) {
                    if (pass == 0) continue;
                    // Stage 0 has no earlier stage, so its bump map gets no coordinate.
                    if (i == 0) continue; // a bump map reads the coordinate of the stage before it
                    coordinate = takeCoordinate(key);
                    if (coordinate == kNone) continue;
                    // The source is 12 plus the previous stage's stored coordinate; if that stage
                    // failed to get a slot this compile, its older entry is used.
                    gx.setCoordGeneration(coordinate, 2, 12 + gCoordinateOfKey[i - 1], kIdentity);
                    // The bump matrix is the rotation part of a default kaMatrix44f.
                    kaMatrix44f bump;
                    float rows[3][4];
                    rotationConversion(bump, rows);
                    gx.loadBumpMatrix(rows, 0);
                    continue;
                }
                if (pass == 1) continue;
                float rows[3][4];
                switch (source) {
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_VERTEX:
                    coordinate = vertexCoordinate(key, i);
                    break;
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_POSITION:
                    coordinate = positionCoordinate(key, i);
                    break;
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_SPHERE_MAP: {
                    const uint32_t matrix = takeMatrix(key);
                    // The sphere map's return value is always true and its type is always 0,
                    // whatever the stage's projective flag.
                    texGenMatrix(source, i, matrixOn, p->modelView, rows);
                    gx.loadTextureMatrix(rows, matrix, 0);
                    // Maps s to 0.5x + 0.5 and t to -0.5y + 0.5. For example, x = -1 gives 0 and x
                    // = 1 gives 1, while y = 1 gives 0.
                    float post[3][4] = {{0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
                    gx.loadTextureMatrix(post, kPostMatrix, 0);
                    coordinate = takeCoordinate(key);
                    if (coordinate != kNone)
                        gx.setCoordGenerationNormalized(coordinate, 0, 1, matrix, true, kPostMatrix);
                    break;
                }
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_NORMAL:
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_BINORMAL:
                case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_TANGENT: {
                    const uint32_t matrix = takeMatrix(key);
                    texGenMatrix(source, i, matrixOn, p->modelView, rows);
                    gx.loadTextureMatrix(rows, matrix, type);
                    coordinate = takeCoordinate(key);
                    // Picks source 1, 2 or 3 for the normal, binormal or tangent.
                    const uint32_t row = source == KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_NORMAL ? 1
                        : source == KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_BINORMAL              ? 2
                                                                                                       : 3;
                    if (coordinate != kNone) gx.setCoordGeneration(coordinate, type, row, matrix);
                    break;
                }
                default:
                    kaReportError("bad texcoord source for stage %d", i);
                    break;
                }
                // A stage that got no coordinate gets no scale either.
                if (coordinate == kNone) continue;
                if (p->manualScaleEnable[i]) {
                    gx.setCoordScale(coordinate, true, static_cast<uint16_t>(p->manualScaleWidth[i]),
                                     static_cast<uint16_t>(p->manualScaleHeight[i]));
                } else {
                    gx.setCoordScale(coordinate, false, 0, 0);
                }
            }
        }

        // 6. Indirect coordinates.
        uint32_t indirectCount = 0;
        for (int i = 0; i < count; ++i) {
            const int f = function[i];
            // Only stages with the indirect flag set and a non-direct function take an indirect
            // coordinate.
            if (!_indirectTexStageEnable[i] || f == KA_GFX_INDIRECT_TEXTURE_FUNCTION_DIRECT) continue;
            const int k = _texStageIndirectStage[i];
            if (k < 0 || k >= NUM_INDIRECT_TEXTURE_STAGES) continue; // reported in step 4
            // Counted before the texture and coordinate checks, so a stage skipped below still
            // counts toward the indirect stage count.
            ++indirectCount;
            const unsigned int key = static_cast<unsigned int>(i);
            uint32_t coordinate = kNone;
            switch (_indirectTexStageCoordSource[i]) {
            case KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_SHARED:
                // Reads the coordinate stored under key k, the indirect stage number, rather than
                // under the texture stage i.
                coordinate = gCoordinateOfKey[k];
                break;
            case KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VERTEX:
                coordinate = vertexCoordinate(key, i);
                break;
            case KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION:
                // Uses key 16 + stage, so this key differs from the stage's own position key.
                coordinate = positionCoordinate(16 + key, i);
                break;
            default:
                kaReportError("bad indirect texcoord source (%d) for stage %d", _indirectTexStageCoordSource[i], i);
                break;
            }
            const int handle = _indirectTexStageTexture[i];
            const Wii::Texture* texture = textureOf(handle);
            // The stage is reported and skipped, but it stays counted.
            if (!texture || texture->_texMapId < 0) {
                KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR,
                                   "invalid texID for enabled indirect texture stage %d", k);
                continue;
            }
            if (coordinate == kNone) continue;
            gx.setIndirectOrder(static_cast<uint32_t>(k), coordinate, static_cast<uint32_t>(texture->_texMapId));
            // Tile stages keep the scale set in step 4; every other function gets scale 0, 0.
            if (f != KA_GFX_INDIRECT_TEXTURE_FUNCTION_TILE) gx.setIndirectScale(static_cast<uint32_t>(k), 0, 0);
        }
        gx.setIndirectStageCount(indirectCount);

        // 7. Stage order.
        bool specularStageUsed = false;
        for (int i = 0; i < count; ++i) {
            const uint32_t s = static_cast<uint32_t>(i + pre);
            const bool specular = p->colorSource[i] == KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR;
            // Set even for a stage dropped as past the hardware, so a dropped specular stage still
            // suppresses the extra specular stage.
            if (specular) specularStageUsed = true;
            if (s >= static_cast<uint32_t>(kStages)) continue; // dropped in step 4
            const uint32_t channel = specular ? kChannel1 : kChannel0;
            // The coordinate stored for this stage's key; if the stage got none this compile, this
            // is the older value.
            const uint32_t coordinate = gCoordinateOfKey[i];
            const int handle = p->stageTexture[i];
            // A stage without a texture handle is ordered with no texture map, unless
            // _currentTextureLogicalId is set, which is reported and left without a stage order.
            if (handle == -1) {
                if (_currentTextureLogicalId[i] == -1) {
                    gx.setStageOrder(s, coordinate, kNone, channel);
                } else {
                    KA_REPORT_AT_SITE_(::Vesk::KA_REPORT_LEVEL_INTERNAL_ERROR,
                                       "updateTexturesInternal() new texture manager is not supported.");
                }
                continue;
            }
            const Wii::Texture* texture = textureOf(handle);
            // An unloaded texture is reported and the stage is ordered with no texture map.
            if (!texture || texture->_texMapId < 0) {
                kaReportError("The texture of stage %d is not loaded into a texture map: the stage reads none", i);
                gx.setStageOrder(s, coordinate, kNone, channel);
                continue;
            }
            gx.setStageOrder(s, coordinate, static_cast<uint32_t>(texture->_texMapId), channel);
        }

        // 8. The specular stage, the pre-stages in the count, the coordinates.
        if (extraSpecular && !specularStageUsed) {
            program.secondChannelStage(static_cast<uint32_t>(_maxTexStages + pre), 12, true);
            ++_maxTexStages;
        }
        _maxTexStages += pre;
        // The number of coordinate slots taken in steps 5 and 6.
        gx.setCoordGenerationCount(static_cast<uint32_t>(coordinates.getUsedCount()));
    }

    // 9. Subtractive blending with alpha: one more stage scales the previous colour.
    if (_blendMode == KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA ||
        _blendMode == KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA) {
        // The check is > 15 while stageFits checks against kStages, so the two checks can report
        // the same stage.
        if (_maxTexStages > 15)
            kaReportError("blendMode subtract with alpha caused tev stage overflow (%d)", _maxTexStages);
        // The stage after every stage emitted so far, pre-stages included.
        const uint32_t s = static_cast<uint32_t>(_maxTexStages);
        if (stageFits(s)) {
            gx.setStageColorOperation(s, 0, 0, 0, true, 0);
            if (_blendMode == KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA)
                gx.setStageColorInputs(s, kColorZero, kColorPrevious, 1, kColorZero);
            else gx.setStageColorInputs(s, kColorPrevious, kColorZero, 1, kColorZero);
            gx.setStageAlphaOperation(s, 0, 0, 0, true, 0);
            gx.setStageAlphaInputs(s, kAlphaZero, kAlphaZero, kAlphaZero, 0);
            // The stage reads no coordinate, texture or channel, only the previous result.
            gx.setStageOrder(s, kNone, kNone, kNone);
            gx.setStageDirect(s);
        }
        // Counted even when stageFits dropped the stage; step 10 clamps the count.
        ++_maxTexStages;
    }

    // 10. The stage count (the hardware runs 1 to 16).
    int stages = _maxTexStages < 1 ? 1 : _maxTexStages;
    if (stages > kStages) stages = kStages;
    gx.setStageCount(static_cast<uint32_t>(stages));
}

// Reloads texture matrices without a full compile. It walks the enabled stages in order,
// allocating a matrix slot for each stage whose source needs one, and reloads a matrix only when
// its inputs changed. Bit 1 of _needsValidateMatrices means the model view changed, and bit i + 2
// means stage i's texture matrix changed.
void kaWiiVisualContext::updateTexGenMatrices()
{
    // Allocation restarts from an empty pool, taking the same keys in the same stage order as step
    // 5.
    Wii::textureMatrixPool.reset();
    _needsValidate &= ~kTexGenMatrices;
    if (_needsValidateMatrices != 0) {
        const bool modelViewChanged = (_needsValidateMatrices & 2u) != 0;
        kaMatrix44f modelView;
        getMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
        // Covers at most kStages stages, even when _maxTexStages was counted past that.
        const int stages = _maxTexStages < kStages ? _maxTexStages : kStages;
        for (int i = 0; i < stages; ++i) {
            if (!_texEnable[i]) continue;
            // The i + 2 < 32 guard keeps the shift within 32 bits.
            const bool textureChanged = i + 2 < 32 && (_needsValidateMatrices & (1u << (i + 2))) != 0;
            const bool matrixOn = _bTextureMatrixState[i];
            const uint32_t type = (_texStageProjective[i] && matrixOn) ? 0 : 1;
            const int source = _texCoordSource[i];
            float rows[3][4];
            switch (source) {
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_VERTEX: {
                // With the matrix off no slot is taken, matching vertexCoordinate.
                if (!matrixOn) break;
                const signed char index = Wii::textureMatrixPool.allocateHardwareSlot(static_cast<unsigned int>(i));
                // The slot is taken even when nothing is reloaded, so later stages keep the ids
                // they were given.
                if (index < 0 || !textureChanged) break;
                texGenMatrix(source, i, true, modelView, rows);
                dlLoadTexMtx(rows, static_cast<uint32_t>(Wii::textureMatrixPool.getHardwareId(index)), type);
                break;
            }
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_POSITION:
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_NORMAL:
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_BINORMAL:
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_CAMERA_SPACE_TANGENT: {
                const signed char index = Wii::textureMatrixPool.allocateHardwareSlot(static_cast<unsigned int>(i));
                // Reloaded when the model view changed, or when the stage's own texture matrix is
                // on and changed.
                if (index < 0 || !(modelViewChanged || (matrixOn && textureChanged))) break;
                texGenMatrix(source, i, matrixOn, modelView, rows);
                dlLoadTexMtx(rows, static_cast<uint32_t>(Wii::textureMatrixPool.getHardwareId(index)), type);
                break;
            }
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_SPHERE_MAP: {
                const signed char index = Wii::textureMatrixPool.allocateHardwareSlot(static_cast<unsigned int>(i));
                // The sphere map depends only on the model view, so a texture matrix change alone
                // reloads nothing.
                if (index < 0 || !modelViewChanged) break;
                texGenMatrix(source, i, matrixOn, modelView, rows);
                dlLoadTexMtx(rows, static_cast<uint32_t>(Wii::textureMatrixPool.getHardwareId(index)), 0);
                const float post[3][4] = {
                    {0.5f, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
                dlLoadTexMtx(post, kPostMatrix, 0);
                break;
            }
            // Bump maps take no matrix slot here, and their bump matrix is not reloaded.
            case KA_GFX_TEXTURE_COORD_SOURCE_WII_BUMP_MAP:
                break;
            default:
                kaReportError("bad texcoord source for stage %d", i);
                break;
            }
        }
    }
    // Cleared even when no reload ran.
    _needsValidateMatrices = 0;
}

} // namespace Gfx
} // namespace Vesk
