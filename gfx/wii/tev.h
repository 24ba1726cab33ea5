#ifndef GFX_WII_TEV_H
#define GFX_WII_TEV_H

// The texture environment (TEV) of the Wii context: the tables of operations its TEV program and swap
// tables are handed to, and the record the TEV program is compiled from.
//
// At a mode update the context compiles its stage state, the bound textures and the lighting results
// into a TEV program and hands it call by call to a GXTevInterface; the swap tables go to a
// GXTevSwapInterface. The library's own tables write each call as register loads into the current
// display list (registers and fields in kaWiiRegisterLayout.h):
//   setStageSwap                BP mask 00000F, BP ALPHA_ENV (C1 + 2 stage): raster and texture swap
//   setStageColorOperation      BP mask FF0000, BP COLOR_ENV (C0 + 2 stage): bias, sub, clamp, scale, dest
//   setStageColorInputs         BP mask 00FFFF, BP COLOR_ENV: d, c, b, a
//   setStageAlphaOperation      BP mask FF0000, BP ALPHA_ENV
//   setStageAlphaInputs         BP mask 00FFF0, BP ALPHA_ENV: d, c, b, a
//   setStageDirect              BP IND_CMD (10 + stage) = 0
//   setIndirectMatrix           BP IND_MTX (06 + 3 (id - 1), three loads)
//   setStageIndirect            BP IND_CMD
//   setStageBumpST              BP IND_CMD of the stage and the two after it
//   setStageIndirectTile        BP IND_MTX of the matrix (the spacings), then BP IND_CMD
//   loadTextureMatrix           XF texture or post-transform matrix (dlLoadTexMtx)
//   setCoordGeneration(Normalized)  XF TEXGEN (1040 + n), XF POSTTEXGEN (1050 + n), then the matrix
//                               index: CP 30 and XF 1018 (coordinates 0-3) or CP 40 and XF 1019 (4-7)
//   setCoordScale               BP SU_SSIZE, SU_TSIZE (30 + 2n, 31 + 2n) when enabled; nothing when not
//                               (the coordinates then take the scale of the texture they address)
//   loadBumpMatrix              nothing: the emboss generation reads the normal matrix and the light
//                               that the matrix and lighting updates load
//   setIndirectOrder            BP mask of the stage's 6 bits, BP RAS1_IREF (27)
//   setIndirectScale            BP mask of the stage's 8 bits, BP RAS1_SS0 / RAS1_SS1 (25, 26)
//   setIndirectStageCount       BP mask 070000, BP GEN_MODE
//   setStageOrder               BP mask 000FFF (even stage) or FFF000 (odd), BP RAS1_TREF (28 + stage / 2)
//   setCoordGenerationCount     BP mask 00000F, BP GEN_MODE, then XF NUM_TEXGENS (103F)
//   setStageCount               BP mask 003C00, BP GEN_MODE (count - 1)
//   setSwapTable                BP mask 00000F, BP KSEL (F6 + 2 table): red, green; the same on
//                               F7 + 2 table: blue, alpha
// A call whose stage, indirect stage, coordinate, matrix, table or input code lies outside what its
// register can hold is reported and writes nothing.
//
// An application that drives the hardware otherwise installs its own tables with
// kaWiiVisualContext::setTevInterfaces; a slot left null keeps the library's operation.

#include "wii/kaWiiDisplayListPackets.h"

#include <kaGfx/DravikApi.h>

#include <corvale/kaMatrix44f.h>

#include <cstdint>

namespace Vesk {
namespace Gfx {

struct DRAVIK_API GXTevInterface {
    void (*setStageSwap)(uint32_t stage, uint32_t rasterSwap, uint32_t textureSwap);
    void (*setStageColorOperation)(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                                   uint32_t output);
    void (*setStageColorInputs)(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void (*setStageAlphaOperation)(uint32_t stage, uint32_t op, uint32_t bias, uint32_t scale, bool clamp,
                                   uint32_t output);
    void (*setStageAlphaInputs)(uint32_t stage, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void (*setStageDirect)(uint32_t stage);
    // matrix id 1-3; scaleExponent -17 .. 46
    void (*setIndirectMatrix)(uint32_t matrix, const float offsets[2][3], int8_t scaleExponent);
    void (*setStageIndirect)(uint32_t stage, uint32_t indirectStage, uint32_t format, uint32_t bias, uint32_t matrix,
                             uint32_t wrapS, uint32_t wrapT, bool addPrevious, bool unmodifiedLod,
                             uint32_t alphaSelect);
    void (*setStageBumpST)(uint32_t stage, uint32_t indirectStage, uint32_t matrix);
    void (*setStageIndirectTile)(uint32_t stage, uint32_t indirectStage, uint16_t sizeS, uint16_t sizeT,
                                 uint16_t spacingS, uint16_t spacingT, uint32_t format, uint32_t matrix, uint32_t bias,
                                 uint32_t alphaSelect);
    void (*loadTextureMatrix)(const float matrix[3][4], uint32_t id, uint32_t type);
    void (*setCoordGeneration)(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix);
    void (*setCoordGenerationNormalized)(uint32_t coordinate, uint32_t type, uint32_t source, uint32_t matrix,
                                         bool normalize, uint32_t postMatrix);
    void (*setCoordScale)(uint32_t coordinate, bool enable, uint16_t width, uint16_t height);
    void (*loadBumpMatrix)(const float matrix[3][4], uint32_t id);
    void (*setIndirectOrder)(uint32_t indirectStage, uint32_t coordinate, uint32_t textureMap);
    void (*setIndirectScale)(uint32_t indirectStage, uint32_t scaleS, uint32_t scaleT);
    void (*setIndirectStageCount)(uint32_t count);
    void (*setStageOrder)(uint32_t stage, uint32_t coordinate, uint32_t textureMap, uint32_t channel);
    void (*setCoordGenerationCount)(uint32_t count);
    void (*setStageCount)(uint32_t count);

    // The library's table (writes into the current display list).
    static const GXTevInterface& getDefault();
};

struct DRAVIK_API GXTevSwapInterface {
    void (*setSwapTable)(uint32_t table, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);

    static const GXTevSwapInterface& getDefault();
};

// The swap tables as the swap update reads them: for swap table t, red[t], green[t], blue[t], alpha[t]
// are the source channels (0 red .. 3 alpha) of that channel.
struct UpdateTevSwapParams {
    const char* red;
    const char* green;
    const char* blue;
    const char* alpha;
};

// What the TEV program is compiled from: the context's state copied once (every per-stage array holds
// the 16 texture stages).
struct UpdateTevParams {
    static const int STAGES = 16;

    kaMatrix44f modelView;
    bool specularChannel;
    uint8_t ambientMode; // 1: colour register 2 holds an added colour; 2: register 1 scales the second channel
    uint8_t stageEnable[STAGES];
    int32_t stageTexture[STAGES];
    uint8_t rasterSwap[STAGES];
    uint8_t textureSwap[STAGES];
    uint8_t colorOp[STAGES];
    uint8_t colorBias[STAGES];
    uint8_t colorScale[STAGES];
    uint8_t colorClamp[STAGES];
    uint8_t colorOutput[STAGES];
    uint8_t colorInputA[STAGES];
    uint8_t colorInputB[STAGES];
    uint8_t colorInputC[STAGES];
    uint8_t colorInputD[STAGES];
    uint8_t alphaOp[STAGES];
    uint8_t alphaBias[STAGES];
    uint8_t alphaScale[STAGES];
    uint8_t alphaClamp[STAGES];
    uint8_t alphaOutput[STAGES];
    uint8_t alphaInputA[STAGES];
    uint8_t alphaInputB[STAGES];
    uint8_t alphaInputC[STAGES];
    uint8_t alphaInputD[STAGES];
    int32_t coordSource[STAGES];
    int32_t coordIndex[STAGES];
    uint8_t manualScaleEnable[STAGES];
    int32_t manualScaleWidth[STAGES];
    int32_t manualScaleHeight[STAGES];
    uint8_t projective[STAGES];
    uint8_t textureMatrixState[STAGES];
    uint8_t colorSource[STAGES];
};

namespace Wii {

// The installed tables back to the library's (kaWiiResetProcessState), and the default table's shadow of
// the matrix-index registers back to its state at load.
void resetTev();

// The tables the TEV program and the swap update hand their calls to.
const GXTevInterface& currentTevInterface();
const GXTevSwapInterface& currentTevSwapInterface();
// A table whose empty slots (or a null table) take the library's operations.
GXTevInterface completeTev(const GXTevInterface* table);
// The coordinate the TEV program last gave each key back to 0 (kaWiiResetProcessState).
void resetTevProgram();
// Installs the tables (null, or a null slot: the library's operation).
void installTevInterfaces(const GXTevInterface* tev, const GXTevSwapInterface* swap);

} // namespace Wii

} // namespace Gfx
} // namespace Vesk

#endif
