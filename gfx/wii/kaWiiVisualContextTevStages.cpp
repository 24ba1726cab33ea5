// kaWiiVisualContext: the texture-environment stage state: the per-stage TEV settings and their presets,
// the coordinate sources, swap tables, konstant colours and colour registers, the indirect set-up, and
// the mode-update steps of the swap tables and the TEV colours.
#include "common/kaNestedMetaEnum.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaReport.h>

#include <cmath>
#include <initializer_list>

namespace Vesk {
namespace Gfx {

// Keeps the texture-environment (TEV) state of each stage in member arrays indexed by stage, along
// with the swap tables, konstant colours, colour registers and indirect settings. An out-of-range
// stage, row or register index is reported through kaReportError and leaves state unchanged.
// Setters that store a value set a bit in _needsValidate: kTev, kTevSwap, kTex or kTevColors.
// updateTevSwap and updateTevColors emit the swap tables and colour registers and then clear their
// own bits. Engine texture functions map onto a table of TEV presets, which
// setTextureStageFunc_WII expands into inputs, functions and outputs. getTextureStageFunc_WII
// recovers the preset by matching the stored settings against the same table.
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_INPUT, KA_GFX_TEXTURE_COLOR_INPUT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_ALPHA_INPUT, KA_GFX_TEXTURE_ALPHA_INPUT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_BIAS, KA_GFX_TEXTURE_COLOR_BIAS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_SCALE, KA_GFX_TEXTURE_COLOR_SCALE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_ALPHA_BIAS, KA_GFX_TEXTURE_ALPHA_BIAS_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_ALPHA_SCALE, KA_GFX_TEXTURE_ALPHA_SCALE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_OP, KA_GFX_TEXTURE_COLOR_OP_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_ALPHA_OP, KA_GFX_TEXTURE_ALPHA_OP_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_OUTPUT, KA_GFX_TEXTURE_COLOR_OUTPUT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_ALPHA_OUTPUT, KA_GFX_TEXTURE_ALPHA_OUTPUT_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE,
                               KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_INDIRECT_TEXTURE_FUNCTION,
                               KA_GFX_INDIRECT_TEXTURE_FUNCTION_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_COLOR_SOURCE, KA_GFX_TEXTURE_COLOR_SOURCE_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_SWAP, KA_GFX_TEXTURE_SWAP_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION,
                               KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiVisualContext, KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION,
                               KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_VALUES)

// The stage functions and the Wii coordinate sources share their value names with the engine's
// enumerations (KA_GFX_TEXTURE_FUNCTION_..., KA_GFX_TEXTURE_COORD_SOURCE_...), with other numbers: their
// descriptions carry those names.
kaMetaEnum* kaWiiVisualContext::getKA_GFX_TEXTURE_STAGE_FUNCMetaEnum()
{
    // names and values are parallel arrays: the i-th name labels the i-th value that the macro
    // expands. The list must therefore keep the macro's order and length.
    static const char* const names[] = {"KA_GFX_TEXTURE_FUNCTION_REPLACE",
                                        "KA_GFX_TEXTURE_FUNCTION_MODULATE",
                                        "KA_GFX_TEXTURE_FUNCTION_MODULATE_2X",
                                        "KA_GFX_TEXTURE_FUNCTION_MODULATE_4X",
                                        "KA_GFX_TEXTURE_FUNCTION_ADD",
                                        "KA_GFX_TEXTURE_FUNCTION_ADD_SIGNED",
                                        "KA_GFX_TEXTURE_FUNCTION_ADD_SIGNED_2X",
                                        "KA_GFX_TEXTURE_FUNCTION_SUBTRACT",
                                        "KA_GFX_TEXTURE_FUNCTION_ADD_SMOOTH",
                                        "KA_GFX_TEXTURE_FUNCTION_BLEND_TEXTURE_ALPHA",
                                        "KA_GFX_TEXTURE_FUNCTION_BLEND_PREV_STAGE_ALPHA",
                                        "KA_GFX_TEXTURE_FUNCTION_PASS",
                                        "KA_GFX_TEXTURE_FUNCTION_ADD_ADDHALF",
                                        "KA_GFX_TEXTURE_FUNCTION_SUBTRACT_ADDHALF"};
    // Each entry of the Wii value macro is expanded through KA_META_ENUM_VALUE_. The count handed
    // to createMetaEnum is taken from this array alone, not from names.
    static const int values[] = {KA_GFX_TEXTURE_STAGE_FUNC_WII_VALUES(KA_META_ENUM_VALUE_)};
    // A function-local static, so the meta enumeration is created on the first call only. Later
    // calls return the same pointer without rebuilding it.
    static kaMetaEnum* const metaEnum = kaMetaEnum::createMetaEnum(
        "KA_GFX_TEXTURE_STAGE_FUNC", names, values, static_cast<int>(sizeof(values) / sizeof(values[0])));
    return metaEnum;
}

kaMetaEnum* kaWiiVisualContext::getKA_GFX_TEXTURE_COORD_SOURCE_WIIMetaEnum()
{
    // The same pairing rule applies: each name must sit at the index of the value it labels in
    // KA_GFX_TEXTURE_COORD_SOURCE_WII_VALUES.
    static const char* const names[] = {"KA_GFX_TEXTURE_COORD_SOURCE_VERTEX",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_NORMAL",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_BUMP_MAP",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_BINORMAL",
                                        "KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_TANGENT"};
    static const int values[] = {KA_GFX_TEXTURE_COORD_SOURCE_WII_VALUES(KA_META_ENUM_VALUE_)};
    static kaMetaEnum* const metaEnum = kaMetaEnum::createMetaEnum(
        "KA_GFX_TEXTURE_COORD_SOURCE_WII", names, values, static_cast<int>(sizeof(values) / sizeof(values[0])));
    return metaEnum;
}

namespace {

// Shorthand that keeps the preset table and the constants below readable.
typedef kaWiiVisualContext VC;

// Each mode-update kind is one bit of _needsValidate. Setters OR the bit in to ask for that state
// to be emitted again, and an update function clears its bit after emitting. For example,
// setTextureConstantRegister sets kTevColors and updateTevColors clears it.
const unsigned int kTev = 1u << VC::KA_GFX_MODE_UPDATE_TEV;
const unsigned int kTevSwap = 1u << VC::KA_GFX_MODE_UPDATE_TEV_SWAP;
const unsigned int kTex = 1u << VC::KA_GFX_MODE_UPDATE_TEX;
const unsigned int kTevColors = 1u << VC::KA_GFX_MODE_UPDATE_TEV_COLORS;
// Highest valid stage index. Every per-stage method accepts 0 .. kLastStage inclusive.
const int kLastStage = VC::MAX_NUM_TEXTURE_STAGES - 1;

// One preset stage function: the stage computes d op ((1 - c) a + c b), biased, scaled and clamped.
struct Preset {
    // Colour inputs in a, b, c, d order, the same order as the arguments of
    // setTextureStageColorInput.
    VC::KA_GFX_TEXTURE_COLOR_INPUT color[4];
    VC::KA_GFX_TEXTURE_COLOR_BIAS colorBias;
    VC::KA_GFX_TEXTURE_COLOR_SCALE colorScale;
    VC::KA_GFX_TEXTURE_COLOR_OP colorOp;
    // Alpha inputs in a, b, c, d order. Rows hold no alpha bias, scale or operation because every
    // preset uses ZERO, ONE and ADD for them.
    VC::KA_GFX_TEXTURE_ALPHA_INPUT alpha[4];
};

// Short aliases keep each table row on one line. CTEXA and CAPREV are the colour-input constants
// TEXA and APREV, distinct from the alpha-input TEXA and APREV further down.
const VC::KA_GFX_TEXTURE_COLOR_INPUT CZERO = VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO;
const VC::KA_GFX_TEXTURE_COLOR_INPUT CPREV = VC::KA_GFX_TEXTURE_COLOR_INPUT_CPREV;
const VC::KA_GFX_TEXTURE_COLOR_INPUT TEXC = VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXC;
const VC::KA_GFX_TEXTURE_COLOR_INPUT CTEXA = VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXA;
const VC::KA_GFX_TEXTURE_COLOR_INPUT CAPREV = VC::KA_GFX_TEXTURE_COLOR_INPUT_APREV;
const VC::KA_GFX_TEXTURE_ALPHA_INPUT AZERO = VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO;
const VC::KA_GFX_TEXTURE_ALPHA_INPUT APREV = VC::KA_GFX_TEXTURE_ALPHA_INPUT_APREV;
const VC::KA_GFX_TEXTURE_ALPHA_INPUT TEXA = VC::KA_GFX_TEXTURE_ALPHA_INPUT_TEXA;
const VC::KA_GFX_TEXTURE_COLOR_BIAS B0 = VC::KA_GFX_TEXTURE_COLOR_BIAS_ZERO;
const VC::KA_GFX_TEXTURE_COLOR_BIAS BADD = VC::KA_GFX_TEXTURE_COLOR_BIAS_ADDHALF;
const VC::KA_GFX_TEXTURE_COLOR_BIAS BSUB = VC::KA_GFX_TEXTURE_COLOR_BIAS_SUBHALF;
const VC::KA_GFX_TEXTURE_COLOR_SCALE S1 = VC::KA_GFX_TEXTURE_COLOR_SCALE_ONE;
const VC::KA_GFX_TEXTURE_COLOR_SCALE S2 = VC::KA_GFX_TEXTURE_COLOR_SCALE_TWO;
const VC::KA_GFX_TEXTURE_COLOR_SCALE S4 = VC::KA_GFX_TEXTURE_COLOR_SCALE_FOUR;
const VC::KA_GFX_TEXTURE_COLOR_OP ADD = VC::KA_GFX_TEXTURE_COLOR_OP_ADD;
const VC::KA_GFX_TEXTURE_COLOR_OP SUB = VC::KA_GFX_TEXTURE_COLOR_OP_SUB;

// One row per KA_GFX_TEXTURE_STAGE_FUNC value, in value order. Outputs are the previous register, clamps
// on, alpha bias ZERO, scale ONE, operation ADD.
const Preset kPresets[] = {
    {{CZERO, CZERO, CZERO, TEXC}, B0, S1, ADD, {AZERO, AZERO, AZERO, TEXA}},     // REPLACE
    {{CZERO, CPREV, TEXC, CZERO}, B0, S1, ADD, {AZERO, APREV, TEXA, AZERO}},     // MODULATE
    {{CZERO, CPREV, TEXC, CZERO}, B0, S2, ADD, {AZERO, APREV, TEXA, AZERO}},     // MODULATE_2X
    {{CZERO, CPREV, TEXC, CZERO}, B0, S4, ADD, {AZERO, APREV, TEXA, AZERO}},     // MODULATE_4X
    {{TEXC, CZERO, CZERO, CPREV}, B0, S1, ADD, {AZERO, AZERO, AZERO, APREV}},    // ADD
    {{TEXC, CZERO, CZERO, CPREV}, BSUB, S1, ADD, {AZERO, AZERO, AZERO, APREV}},  // ADD_SIGNED
    {{TEXC, CZERO, CZERO, CPREV}, BSUB, S2, ADD, {AZERO, AZERO, AZERO, APREV}},  // ADD_SIGNED_2X
    {{TEXC, CZERO, CZERO, CPREV}, B0, S1, SUB, {AZERO, AZERO, AZERO, APREV}},    // SUBTRACT
    {{TEXC, CZERO, CPREV, CPREV}, B0, S1, SUB, {AZERO, AZERO, AZERO, APREV}},    // ADD_SMOOTH
    {{CPREV, TEXC, CTEXA, CZERO}, B0, S1, ADD, {AZERO, TEXA, APREV, AZERO}},     // BLEND_TEXTURE_ALPHA
    {{TEXC, CPREV, CAPREV, CZERO}, B0, S1, ADD, {AZERO, TEXA, APREV, AZERO}},    // BLEND_PREV_STAGE_ALPHA
    {{CZERO, CZERO, CZERO, CPREV}, B0, S1, ADD, {AZERO, AZERO, AZERO, APREV}},   // PASS
    {{TEXC, CZERO, CZERO, CPREV}, BADD, S1, ADD, {AZERO, AZERO, AZERO, APREV}},  // ADD_ADDHALF
    {{TEXC, CZERO, CZERO, CPREV}, BADD, S1, SUB, {AZERO, AZERO, AZERO, APREV}}}; // SUBTRACT_ADDHALF
// The row count bounds both the range check in setTextureStageFunc_WII and the search in
// getTextureStageFunc_WII, so a new row extends both.
const int kPresetCount = static_cast<int>(sizeof(kPresets) / sizeof(kPresets[0]));

// Inclusive at both ends: inRange(3, 3) is true, while inRange(-1, 3) and inRange(4, 3) are false.
bool inRange(int value, int last)
{
    return value >= 0 && value <= last;
}

// A value of a stage-state enumeration: false, reported, outside 0 .. last.
bool checkValue(int value, int last, const char* what)
{
    // Enumeration arguments arrive here as int, so a value cast from outside the declared
    // enumerators also fails. Callers then return without storing anything.
    if (inRange(value, last)) return true;
    kaReportError("Given %s (%d) out of range [0..%d]", what, value, last);
    return false;
}

// A float channel as an integer, truncated toward zero (0 for a value no integer holds).
int truncated(float value)
{
    // The negated comparison also rejects NaN, for which every comparison is false. Because
    // 2147483648.0f is exactly 2^31, only values strictly inside the int range reach the cast.
    // Examples: 2.9f gives 2, -3.7f gives -3, 1e10f gives 0.
    if (!(std::fabs(value) < 2147483648.0f)) return 0;
    return static_cast<int>(value);
}

} // namespace

// The message is a printf-style format that receives the stage and then kLastStage. Every caller's
// message must therefore carry two %d conversions in that order.
bool kaWiiVisualContext::checkTevStage(int stage, const char* message) const
{
    if (inRange(stage, kLastStage)) return true;
    kaReportError(message, stage, kLastStage);
    return false;
}

// ---------------------------------------------------------------------------
// Engine texture functions and coordinate sources

void kaWiiVisualContext::setTextureStageFunc(int stage, KA_GFX_TEXTURE_FUNCTION function)
{
    // The stage is checked before the function, so an invalid stage never reaches _texStageFunc.
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    KA_GFX_TEXTURE_STAGE_FUNC preset;
    // Only REPLACE, MODULATE and ADD have a preset here. Any other engine function is reported and
    // leaves the stage unchanged.
    switch (function) {
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_REPLACE:
        preset = KA_GFX_TEXTURE_STAGE_FUNC_REPLACE;
        break;
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE:
        preset = KA_GFX_TEXTURE_STAGE_FUNC_MODULATE;
        break;
    case ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_ADD:
        preset = KA_GFX_TEXTURE_STAGE_FUNC_ADD;
        break;
    default:
        kaReportError("Bad value for texture function stage %d: %d", stage, static_cast<int>(function));
        return;
    }
    // The engine value is recorded first. The preset then rewrites every TEV input, function and
    // output of the stage.
    _texStageFunc[stage] = function;
    setTextureStageFunc_WII(stage, preset);
}

KA_GFX_TEXTURE_FUNCTION kaWiiVisualContext::getTextureStageFunc(int stage)
{
    // This uses inRange rather than checkTevStage, so the report carries no stage number. The
    // fallback value is MODULATE.
    if (!inRange(stage, kLastStage)) {
        kaReportError("Invalid texture stage.");
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE;
    }
    // The answer comes from the stored TEV settings, not from _texStageFunc. A stage configured
    // directly through the TEV setters therefore reports whichever preset those settings match.
    switch (getTextureStageFunc_WII(stage)) {
    case KA_GFX_TEXTURE_STAGE_FUNC_REPLACE:
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_REPLACE;
    case KA_GFX_TEXTURE_STAGE_FUNC_MODULATE:
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_MODULATE;
    case KA_GFX_TEXTURE_STAGE_FUNC_ADD:
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_ADD;
    // Any other preset, such as MODULATE_2X or PASS, is warned about and read back as REPLACE.
    default:
        kaReportWarning("texture function for stage %d is not replace, modulate, or add", stage);
        return ::Vesk::Gfx::KA_GFX_TEXTURE_FUNCTION_REPLACE;
    }
}

// Neither source nor index is validated. They are only stored, and kTev requests revalidation.
void kaWiiVisualContext::setTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE source, int index)
{
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return;
    _texCoordSource[stage] = source;
    _texCoordIndex[stage] = index;
    _needsValidate |= kTev;
}

// On an invalid stage, source and index keep whatever the caller passed in.
void kaWiiVisualContext::getTextureStageCoordSource(int stage, KA_GFX_TEXTURE_COORD_SOURCE& source, int& index) const
{
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return;
    source = _texCoordSource[stage];
    index = _texCoordIndex[stage];
}

// ---------------------------------------------------------------------------
// TEV settings of a stage

void kaWiiVisualContext::setTextureStageFunc_WII(int stage, KA_GFX_TEXTURE_STAGE_FUNC function)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // The enum value indexes kPresets directly, so the rows must stay in KA_GFX_TEXTURE_STAGE_FUNC
    // value order.
    if (!inRange(function, kPresetCount - 1)) {
        kaReportError("Bad value for texture stage func");
        return;
    }
    // Example, MODULATE: a = ZERO, b = CPREV, c = TEXC, d = ZERO, so the stage gives 0 + (1 -
    // TEXC)·0 + TEXC·CPREV = TEXC·CPREV at scale ONE. MODULATE_2X differs only by scale TWO,
    // doubling that product.
    const Preset& p = kPresets[function];
    // Each step goes through the public setter. The stage-0 substitution of CPREV and APREV, the
    // range checks and the kTev bit all apply just as for any other caller.
    setTextureStageColorInput(stage, p.color[0], p.color[1], p.color[2], p.color[3]);
    setTextureStageAlphaInput(stage, p.alpha[0], p.alpha[1], p.alpha[2], p.alpha[3]);
    setTextureStageColorFunction(stage, p.colorBias, p.colorScale, p.colorOp, true);
    // The alpha function, both clamps and both outputs are the same for every preset.
    setTextureStageAlphaFunction(stage, KA_GFX_TEXTURE_ALPHA_BIAS_ZERO, KA_GFX_TEXTURE_ALPHA_SCALE_ONE,
                                 KA_GFX_TEXTURE_ALPHA_OP_ADD, true);
    setTextureStageColorOutput(stage, KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_PREV);
    setTextureStageAlphaOutput(stage, KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_PREV);
}

kaWiiVisualContext::KA_GFX_TEXTURE_STAGE_FUNC kaWiiVisualContext::getTextureStageFunc_WII(int stage) const
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return KA_GFX_TEXTURE_STAGE_FUNC_MODULATE;
    // Inputs are read back as stored, which means after any stage-0 substitution made by
    // setTextureStageColorInput or setTextureStageAlphaInput.
    const char color[4] = {_texStageColorInputA[stage], _texStageColorInputB[stage], _texStageColorInputC[stage],
                           _texStageColorInputD[stage]};
    const char alpha[4] = {_texStageAlphaInputA[stage], _texStageAlphaInputB[stage], _texStageAlphaInputC[stage],
                           _texStageAlphaInputD[stage]};
    // Rows are tried in order, and the first row wins if its colour bias, scale and operation and
    // all eight inputs match. The stage must also have alpha bias ZERO, scale ONE and op ADD.
    // Clamps and output registers are not compared. No match returns MODULATE, the same value an
    // invalid stage yields.
    for (int row = 0; row < kPresetCount; ++row) {
        const Preset& p = kPresets[row];
        bool same = _texStageColorScale[stage] == p.colorScale && _texStageColorBias[stage] == p.colorBias &&
            _texStageColorOp[stage] == p.colorOp && _texStageAlphaScale[stage] == KA_GFX_TEXTURE_ALPHA_SCALE_ONE &&
            _texStageAlphaBias[stage] == KA_GFX_TEXTURE_ALPHA_BIAS_ZERO &&
            _texStageAlphaOp[stage] == KA_GFX_TEXTURE_ALPHA_OP_ADD;
        // The loop stops at the first differing colour or alpha input pair.
        for (int i = 0; i < 4 && same; ++i) same = color[i] == p.color[i] && alpha[i] == p.alpha[i];
        if (same) return static_cast<KA_GFX_TEXTURE_STAGE_FUNC>(row);
    }
    return KA_GFX_TEXTURE_STAGE_FUNC_MODULATE;
}

void kaWiiVisualContext::setTextureStageColorInput(int stage, KA_GFX_TEXTURE_COLOR_INPUT a,
                                                   KA_GFX_TEXTURE_COLOR_INPUT b, KA_GFX_TEXTURE_COLOR_INPUT c,
                                                   KA_GFX_TEXTURE_COLOR_INPUT d)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // The arguments are copied into a local array so that substitution can rewrite entries.
    // Nothing is stored unless all four pass the check.
    KA_GFX_TEXTURE_COLOR_INPUT inputs[4] = {a, b, c, d};
    for (KA_GFX_TEXTURE_COLOR_INPUT& input : inputs) {
        // ZERO is the highest accepted colour input, so the valid range is 0 .. ZERO. The first
        // bad input returns before any member is written.
        if (!checkValue(input, KA_GFX_TEXTURE_COLOR_INPUT_ZERO, "colour input")) return;
        // Stage 0 has no previous stage: it reads the rasterised colour and alpha.
        if (stage == 0 && input == KA_GFX_TEXTURE_COLOR_INPUT_CPREV) input = KA_GFX_TEXTURE_COLOR_INPUT_RASC;
        // Example: on stage 0 the MODULATE preset stores b = RASC instead of CPREV, while on stage
        // 1 it stores CPREV unchanged.
        if (stage == 0 && input == KA_GFX_TEXTURE_COLOR_INPUT_APREV) input = KA_GFX_TEXTURE_COLOR_INPUT_RASA;
    }
    // Inputs are narrowed to char here and widened back by the cast in getTextureStageColorInput.
    _texStageColorInputA[stage] = static_cast<char>(inputs[0]);
    _texStageColorInputB[stage] = static_cast<char>(inputs[1]);
    _texStageColorInputC[stage] = static_cast<char>(inputs[2]);
    _texStageColorInputD[stage] = static_cast<char>(inputs[3]);
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageColorInput(int stage, KA_GFX_TEXTURE_COLOR_INPUT& a,
                                                   KA_GFX_TEXTURE_COLOR_INPUT& b, KA_GFX_TEXTURE_COLOR_INPUT& c,
                                                   KA_GFX_TEXTURE_COLOR_INPUT& d) const
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    a = static_cast<KA_GFX_TEXTURE_COLOR_INPUT>(_texStageColorInputA[stage]);
    b = static_cast<KA_GFX_TEXTURE_COLOR_INPUT>(_texStageColorInputB[stage]);
    c = static_cast<KA_GFX_TEXTURE_COLOR_INPUT>(_texStageColorInputC[stage]);
    d = static_cast<KA_GFX_TEXTURE_COLOR_INPUT>(_texStageColorInputD[stage]);
}

void kaWiiVisualContext::setTextureStageColorSource(int stage, KA_GFX_TEXTURE_COLOR_SOURCE source)
{
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return;
    // Accepted range is 0 .. SPECULAR.
    if (!checkValue(source, KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR, "colour source")) return;
    _texStageColorSource[stage] = static_cast<char>(source);
    _needsValidate |= kTev;
}

kaWiiVisualContext::KA_GFX_TEXTURE_COLOR_SOURCE kaWiiVisualContext::getTextureStageColorSource(int stage) const
{
    // An invalid stage yields PREVIOUS_STAGE.
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return KA_GFX_TEXTURE_COLOR_SOURCE_PREVIOUS_STAGE;
    return static_cast<KA_GFX_TEXTURE_COLOR_SOURCE>(_texStageColorSource[stage]);
}

void kaWiiVisualContext::setTextureStageColorFunction(int stage, KA_GFX_TEXTURE_COLOR_BIAS bias,
                                                      KA_GFX_TEXTURE_COLOR_SCALE scale, KA_GFX_TEXTURE_COLOR_OP op,
                                                      bool clamp)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // The three checks short-circuit, so only the first bad argument is reported. None of the four
    // members is written unless all three pass.
    if (!checkValue(bias, KA_GFX_TEXTURE_COLOR_BIAS_SUBHALF, "colour bias") ||
        !checkValue(scale, KA_GFX_TEXTURE_COLOR_SCALE_HALF, "colour scale") ||
        !checkValue(op, KA_GFX_TEXTURE_COLOR_OP_RGB8_EQ, "colour operation"))
        return;
    _texStageColorBias[stage] = static_cast<char>(bias);
    _texStageColorScale[stage] = static_cast<char>(scale);
    _texStageColorOp[stage] = static_cast<char>(op);
    // The clamp flag is stored as 1 or 0, and the getter turns any non-zero value back into true.
    _texStageColorClamp[stage] = clamp ? 1 : 0;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageColorFunction(int stage, KA_GFX_TEXTURE_COLOR_BIAS& bias,
                                                      KA_GFX_TEXTURE_COLOR_SCALE& scale, KA_GFX_TEXTURE_COLOR_OP& op,
                                                      bool& clamp) const
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    bias = static_cast<KA_GFX_TEXTURE_COLOR_BIAS>(_texStageColorBias[stage]);
    scale = static_cast<KA_GFX_TEXTURE_COLOR_SCALE>(_texStageColorScale[stage]);
    op = static_cast<KA_GFX_TEXTURE_COLOR_OP>(_texStageColorOp[stage]);
    clamp = _texStageColorClamp[stage] != 0;
}

void kaWiiVisualContext::setTextureStageAlphaInput(int stage, KA_GFX_TEXTURE_ALPHA_INPUT a,
                                                   KA_GFX_TEXTURE_ALPHA_INPUT b, KA_GFX_TEXTURE_ALPHA_INPUT c,
                                                   KA_GFX_TEXTURE_ALPHA_INPUT d)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // Same pattern as the colour inputs: check all four against 0 .. ZERO, substitute on stage 0,
    // then store.
    KA_GFX_TEXTURE_ALPHA_INPUT inputs[4] = {a, b, c, d};
    for (KA_GFX_TEXTURE_ALPHA_INPUT& input : inputs) {
        if (!checkValue(input, KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, "alpha input")) return;
        // Alpha inputs have a single substitution: APREV becomes RASA on stage 0.
        if (stage == 0 && input == KA_GFX_TEXTURE_ALPHA_INPUT_APREV) input = KA_GFX_TEXTURE_ALPHA_INPUT_RASA;
    }
    _texStageAlphaInputA[stage] = static_cast<char>(inputs[0]);
    _texStageAlphaInputB[stage] = static_cast<char>(inputs[1]);
    _texStageAlphaInputC[stage] = static_cast<char>(inputs[2]);
    _texStageAlphaInputD[stage] = static_cast<char>(inputs[3]);
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageAlphaInput(int stage, KA_GFX_TEXTURE_ALPHA_INPUT& a,
                                                   KA_GFX_TEXTURE_ALPHA_INPUT& b, KA_GFX_TEXTURE_ALPHA_INPUT& c,
                                                   KA_GFX_TEXTURE_ALPHA_INPUT& d) const
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    a = static_cast<KA_GFX_TEXTURE_ALPHA_INPUT>(_texStageAlphaInputA[stage]);
    b = static_cast<KA_GFX_TEXTURE_ALPHA_INPUT>(_texStageAlphaInputB[stage]);
    c = static_cast<KA_GFX_TEXTURE_ALPHA_INPUT>(_texStageAlphaInputC[stage]);
    d = static_cast<KA_GFX_TEXTURE_ALPHA_INPUT>(_texStageAlphaInputD[stage]);
}

void kaWiiVisualContext::setTextureStageAlphaFunction(int stage, KA_GFX_TEXTURE_ALPHA_BIAS bias,
                                                      KA_GFX_TEXTURE_ALPHA_SCALE scale, KA_GFX_TEXTURE_ALPHA_OP op,
                                                      bool clamp)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // As with the colour function, the first failing check reports and returns before bias, scale,
    // operation or clamp are written.
    if (!checkValue(bias, KA_GFX_TEXTURE_ALPHA_BIAS_SUBHALF, "alpha bias") ||
        !checkValue(scale, KA_GFX_TEXTURE_ALPHA_SCALE_HALF, "alpha scale") ||
        !checkValue(op, KA_GFX_TEXTURE_ALPHA_OP_A8_EQ, "alpha operation"))
        return;
    _texStageAlphaBias[stage] = static_cast<char>(bias);
    _texStageAlphaScale[stage] = static_cast<char>(scale);
    _texStageAlphaOp[stage] = static_cast<char>(op);
    _texStageAlphaClamp[stage] = clamp ? 1 : 0;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageAlphaFunction(int stage, KA_GFX_TEXTURE_ALPHA_BIAS& bias,
                                                      KA_GFX_TEXTURE_ALPHA_SCALE& scale, KA_GFX_TEXTURE_ALPHA_OP& op,
                                                      bool& clamp) const
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    bias = static_cast<KA_GFX_TEXTURE_ALPHA_BIAS>(_texStageAlphaBias[stage]);
    scale = static_cast<KA_GFX_TEXTURE_ALPHA_SCALE>(_texStageAlphaScale[stage]);
    op = static_cast<KA_GFX_TEXTURE_ALPHA_OP>(_texStageAlphaOp[stage]);
    clamp = _texStageAlphaClamp[stage] != 0;
}

void kaWiiVisualContext::setTextureStageColorOutput(int stage, KA_GFX_TEXTURE_COLOR_OUTPUT output)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // REGISTER_PREV is the highest accepted colour output.
    if (!checkValue(output, KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_PREV, "colour output")) return;
    _texStageColorOutputReg[stage] = static_cast<char>(output);
    _needsValidate |= kTev;
}

kaWiiVisualContext::KA_GFX_TEXTURE_COLOR_OUTPUT kaWiiVisualContext::getTextureStageColorOutput(int stage) const
{
    // An invalid stage yields REGISTER_0.
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_0;
    return static_cast<KA_GFX_TEXTURE_COLOR_OUTPUT>(_texStageColorOutputReg[stage]);
}

void kaWiiVisualContext::setTextureStageAlphaOutput(int stage, KA_GFX_TEXTURE_ALPHA_OUTPUT output)
{
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return;
    // REGISTER_PREV is likewise the highest accepted alpha output.
    if (!checkValue(output, KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_PREV, "alpha output")) return;
    _texStageAlphaOutputReg[stage] = static_cast<char>(output);
    _needsValidate |= kTev;
}

kaWiiVisualContext::KA_GFX_TEXTURE_ALPHA_OUTPUT kaWiiVisualContext::getTextureStageAlphaOutput(int stage) const
{
    // An invalid stage yields REGISTER_0.
    if (!checkTevStage(stage, "Given stage (%d) out of range [0..%d]")) return KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_0;
    return static_cast<KA_GFX_TEXTURE_ALPHA_OUTPUT>(_texStageAlphaOutputReg[stage]);
}

// ---------------------------------------------------------------------------
// Coordinate scale and projection

void kaWiiVisualContext::setTextureStageCoordManualScale(int stage, bool enable, int width, int height)
{
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return;
    // Width and height are stored as given, with no range check, whether or not enable is set.
    _texCoordManualScaleEnable[stage] = enable;
    _texCoordManualScaleWidth[stage] = width;
    _texCoordManualScaleHeight[stage] = height;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageCoordManualScale(int stage, bool& enable, int& width, int& height) const
{
    if (!checkTevStage(stage, "stage (%d) out of range [0..%d]")) return;
    enable = _texCoordManualScaleEnable[stage];
    width = _texCoordManualScaleWidth[stage];
    height = _texCoordManualScaleHeight[stage];
}

void kaWiiVisualContext::setTextureMatrixProjectiveState_WII(int stage, bool projective)
{
    if (!checkTevStage(stage, "Given texture stage index (%d) out of range [0,%d]")) return;
    // Writing the value already held returns early, so an unchanged flag requests no TEV
    // revalidation.
    if (_texStageProjective[stage] == projective) return;
    _texStageProjective[stage] = projective;
    _needsValidate |= kTev;
}

bool kaWiiVisualContext::getTextureMatrixProjectiveState_WII(int stage) const
{
    if (!checkTevStage(stage, "Given texture stage index (%d) out of range [0,%d]")) return false;
    return _texStageProjective[stage];
}

// ---------------------------------------------------------------------------
// Swap tables

void kaWiiVisualContext::initSwapTable()
{
    // Every stage selects swap table 0 for both its raster colour and its texture colour.
    for (int stage = 0; stage < MAX_NUM_TEXTURE_STAGES; ++stage) {
        _texStageRasterColorSwap[stage] = 0;
        _texStageTextureColorSwap[stage] = 0;
    }
    // Each of the four tables maps every channel to itself.
    for (int row = 0; row < 4; ++row) {
        _tevSwapTableRed[row] = KA_GFX_TEXTURE_SWAP_RED;
        _tevSwapTableGreen[row] = KA_GFX_TEXTURE_SWAP_GREEN;
        _tevSwapTableBlue[row] = KA_GFX_TEXTURE_SWAP_BLUE;
        _tevSwapTableAlpha[row] = KA_GFX_TEXTURE_SWAP_ALPHA;
    }
    // Asks updateTevSwap to emit the reset tables.
    _needsValidate |= kTevSwap;
}

void kaWiiVisualContext::setTextureSwapTableEntry(int row, KA_GFX_TEXTURE_SWAP red, KA_GFX_TEXTURE_SWAP green,
                                                  KA_GFX_TEXTURE_SWAP blue, KA_GFX_TEXTURE_SWAP alpha)
{
    // Rows 0 .. 3 are the four swap tables.
    if (!inRange(row, 3)) {
        kaReportError("given parameter row (%d) must be in the range [0..3]", row);
        return;
    }
    // All four sources are checked before any is written, so one bad source leaves the whole row
    // unchanged. ALPHA is the highest accepted source.
    for (KA_GFX_TEXTURE_SWAP source : {red, green, blue, alpha}) {
        if (!checkValue(source, KA_GFX_TEXTURE_SWAP_ALPHA, "swap source")) return;
    }
    _tevSwapTableRed[row] = static_cast<char>(red);
    _tevSwapTableGreen[row] = static_cast<char>(green);
    _tevSwapTableBlue[row] = static_cast<char>(blue);
    _tevSwapTableAlpha[row] = static_cast<char>(alpha);
    _needsValidate |= kTevSwap;
}

void kaWiiVisualContext::getTextureSwapTableEntry(int row, KA_GFX_TEXTURE_SWAP& red, KA_GFX_TEXTURE_SWAP& green,
                                                  KA_GFX_TEXTURE_SWAP& blue, KA_GFX_TEXTURE_SWAP& alpha) const
{
    if (!inRange(row, 3)) {
        kaReportError("given parameter row (%d) must be in the range [0..3]", row);
        return;
    }
    red = static_cast<KA_GFX_TEXTURE_SWAP>(_tevSwapTableRed[row]);
    green = static_cast<KA_GFX_TEXTURE_SWAP>(_tevSwapTableGreen[row]);
    blue = static_cast<KA_GFX_TEXTURE_SWAP>(_tevSwapTableBlue[row]);
    alpha = static_cast<KA_GFX_TEXTURE_SWAP>(_tevSwapTableAlpha[row]);
}

void kaWiiVisualContext::setTextureStageSwapMode(int stage, int rasterSelect, int textureSelect)
{
    if (!checkTevStage(stage, "given parameter stage (%d) must be in the range [0..%d]")) return;
    // Both selections are swap-table rows 0 .. 3. Each is checked before either is stored.
    if (!inRange(rasterSelect, 3)) {
        kaReportError("given parameter rasterSelect (%d) must be in the range [0..3]", rasterSelect);
        return;
    }
    if (!inRange(textureSelect, 3)) {
        kaReportError("given parameter textureSelect (%d) must be in the range [0..3]", textureSelect);
        return;
    }
    // The per-stage selections are stage state, so kTev is set. kTevSwap is set by the setters
    // that change the tables themselves.
    _texStageTextureColorSwap[stage] = static_cast<char>(textureSelect);
    _texStageRasterColorSwap[stage] = static_cast<char>(rasterSelect);
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getTextureStageSwapMode(int stage, int& rasterSelect, int& textureSelect) const
{
    if (!checkTevStage(stage, "given parameter stage (%d) must be in the range [0..%d]")) return;
    rasterSelect = _texStageRasterColorSwap[stage];
    textureSelect = _texStageTextureColorSwap[stage];
}

void kaWiiVisualContext::updateTevSwap()
{
    // The params hold the four member tables, which the internal step reads during the call.
    const UpdateTevSwapParams params = {_tevSwapTableRed, _tevSwapTableGreen, _tevSwapTableBlue, _tevSwapTableAlpha};
    // The emitter and tables are passed in as arguments. Here they are the current swap interface
    // and this context's own tables.
    updateTevSwapInternal(&Wii::currentTevSwapInterface(), &params);
    // The bit is cleared once the call returns.
    _needsValidate &= ~kTevSwap;
}

void kaWiiVisualContext::updateTevSwapInternal(const GXTevSwapInterface* emitter, const UpdateTevSwapParams* params)
{
    // A missing emitter, function pointer or params is reported as an internal error, and no table
    // is emitted.
    if (!emitter || !emitter->setSwapTable || !params) {
        kaReportInternalError(__FILE__, __LINE__, "emitter && emitter->setSwapTable && params");
        return;
    }
    // Table t receives entry t of each channel array, with every value narrowed to uint8_t for the
    // emitter.
    for (uint32_t table = 0; table < 4; ++table) {
        emitter->setSwapTable(table, static_cast<uint8_t>(params->red[table]),
                              static_cast<uint8_t>(params->green[table]), static_cast<uint8_t>(params->blue[table]),
                              static_cast<uint8_t>(params->alpha[table]));
    }
}

// ---------------------------------------------------------------------------
// Konstant colours and colour registers

void kaWiiVisualContext::setTextureConstantRegister(int which, unsigned int color)
{
    // Four konstant registers, 0 .. 3. Each holds a packed colour that updateTevColors splits into
    // bytes.
    if (!inRange(which, 3)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", which, 3);
        return;
    }
    _konst[which] = color;
    _needsValidate |= kTevColors;
}

unsigned int kaWiiVisualContext::getTextureConstantRegister(int which) const
{
    if (!inRange(which, 3)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", which, 3);
        // An invalid index yields 0.
        return 0;
    }
    return _konst[which];
}

void kaWiiVisualContext::setTextureStageConstantRegisterColorSelection(
    int stage, KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION selection)
{
    // Selections 0 .. 31 are accepted. The range RESERVED_1 .. RESERVED_4 is reported, but with no
    // return after the report it is still stored.
    if (!inRange(selection, 31)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", static_cast<int>(selection), 31);
        return;
    }
    if (selection >= KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_1 &&
        selection <= KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_RESERVED_4)
        kaReportError("given parameter 'which' (%d) is using an illegal value", static_cast<int>(selection));
    // The stage is checked after the selection, so when both are invalid only the selection is
    // reported.
    if (!checkTevStage(stage, "given parameter 'stage' (%d) must be in the range [0 .. %d]")) return;
    _tevKonstColor[stage] = static_cast<char>(selection);
    _needsValidate |= kTevColors;
}

kaWiiVisualContext::KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION
kaWiiVisualContext::getTextureStageConstantRegisterColorSelection(int stage) const
{
    // An invalid stage yields SELECTION_1.
    if (!checkTevStage(stage, "given parameter 'stage' (%d) must be in the range [0 .. %d]"))
        return KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1;
    return static_cast<KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION>(_tevKonstColor[stage]);
}

void kaWiiVisualContext::setTextureStageConstantRegisterAlphaSelection(
    int stage, KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION selection)
{
    // Same rules as the colour selection, with the reported range RESERVED_1 .. RESERVED_8. Those
    // values are reported and still stored.
    if (!inRange(selection, 31)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", static_cast<int>(selection), 31);
        return;
    }
    if (selection >= KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_1 &&
        selection <= KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_RESERVED_8)
        kaReportError("given parameter 'which' (%d) is using an illegal value", static_cast<int>(selection));
    // Here too the stage check comes after the selection checks.
    if (!checkTevStage(stage, "given parameter 'stage' (%d) must be in the range [0 .. %d]")) return;
    _tevKonstAlpha[stage] = static_cast<char>(selection);
    _needsValidate |= kTevColors;
}

kaWiiVisualContext::KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION
kaWiiVisualContext::getTextureStageConstantRegisterAlphaSelection(int stage) const
{
    // An invalid stage yields SELECTION_1.
    if (!checkTevStage(stage, "given parameter 'stage' (%d) must be in the range [0 .. %d]"))
        return KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1;
    return static_cast<KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION>(_tevKonstAlpha[stage]);
}

void kaWiiVisualContext::setTextureEnvironmentColor(int which, unsigned int color)
{
    // Three colour registers, 0 .. 2.
    if (!inRange(which, 2)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", which, 2);
        return;
    }
    // The lowest byte becomes x and the top byte becomes w. For example, 0x80402010 gives (16, 32,
    // 64, 128). The register holds floats, which setTextureEnvironmentSignedColor writes directly.
    _tevColor[which] = kaVec4f(static_cast<float>(color & 0xFF), static_cast<float>((color >> 8) & 0xFF),
                               static_cast<float>((color >> 16) & 0xFF), static_cast<float>(color >> 24));
    _needsValidate |= kTevColors;
}

void kaWiiVisualContext::setTextureEnvironmentSignedColor(int which, const kaVec4f& color)
{
    if (!inRange(which, 2)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", which, 2);
        return;
    }
    // The colour is stored unconverted. Channels are only truncated to integers when read back or
    // emitted.
    _tevColor[which] = color;
    _needsValidate |= kTevColors;
}

unsigned int kaWiiVisualContext::getTextureEnvironmentColor(int which) const
{
    if (!inRange(which, 2)) {
        kaReportError("given parameter 'which' (%d) must be in the range [0 .. %d]", which, 2);
        return 0;
    }
    // An invalid index has already returned 0 above.
    const kaVec4f& c = _tevColor[which];
    const float channels[4] = {c.x, c.y, c.z, c.w};
    unsigned int value = 0;
    // Channel i is truncated and shifted into byte i, the inverse of setTextureEnvironmentColor.
    // For example, (16, 32, 64, 128) gives 16 + 32·2^8 + 64·2^16 + 128·2^24 = 0x80402010.
    for (int i = 0; i < 4; ++i) value += static_cast<unsigned int>(truncated(channels[i])) << (8 * i);
    return value;
}

void kaWiiVisualContext::updateTevColors()
{
    // Each konstant register is split lowest byte first into the four components. For example,
    // 0x80402010 gives {0x10, 0x20, 0x40, 0x80}.
    for (uint32_t k = 0; k < 4; ++k) {
        const unsigned int v = _konst[k];
        const _GXColor color = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                static_cast<uint8_t>(v >> 24)};
        dlSetTevKColor(k, color);
    }
    // Colour registers 0, 1, 2 are the hardware registers 1, 2, 3 (0 is the previous-stage register).
    static const uint32_t kHardwareRegister[3] = {1, 2, 3};
    for (int r = 0; r < 3; ++r) {
        const kaVec4f& c = _tevColor[r];
        // Float channels are truncated toward zero and then narrowed to 16-bit signed components.
        // For example, (-12.8, 255.0, 0.5, 1.0) gives (-12, 255, 0, 1).
        const _GXColorS10 color = {static_cast<int16_t>(truncated(c.x)), static_cast<int16_t>(truncated(c.y)),
                                   static_cast<int16_t>(truncated(c.z)), static_cast<int16_t>(truncated(c.w))};
        dlSetTevColorS10(kHardwareRegister[r], color);
    }
    // The bit is cleared only after all seven registers, four konstant and three colour, have been
    // emitted.
    _needsValidate &= ~kTevColors;
}

// ---------------------------------------------------------------------------
// Indirect lookups

void kaWiiVisualContext::setIndirectTextureStageState(int stage, bool enable)
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    _indirectTexStageEnable[stage] = enable;
    // Turning indirect lookup on or off touches both texture and TEV state, so both bits are set.
    _needsValidate |= kTex | kTev;
}

bool kaWiiVisualContext::getIndirectTextureStageState(int stage) const
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return false;
    return _indirectTexStageEnable[stage];
}

void kaWiiVisualContext::setIndirectTextureStageFunction(int stage, KA_GFX_INDIRECT_TEXTURE_FUNCTION function)
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    // Accepted range is 0 .. BUMP_ENVIRONMENT_ST.
    if (!checkValue(function, KA_GFX_INDIRECT_TEXTURE_FUNCTION_BUMP_ENVIRONMENT_ST, "indirect function")) return;
    _indirectTexStageFunc[stage] = function;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::getIndirectTextureStageFunc(int stage, KA_GFX_INDIRECT_TEXTURE_FUNCTION& function) const
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    // An invalid stage leaves function as the caller passed it.
    function = static_cast<KA_GFX_INDIRECT_TEXTURE_FUNCTION>(_indirectTexStageFunc[stage]);
}

void kaWiiVisualContext::setIndirectTextureStageFunctionTile(int stage, int sizeS, int sizeT, int spacingS,
                                                             int spacingT)
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    // Selects the tile function and its parameters in one call. The sizes and spacings are stored
    // without range checks.
    _indirectTexStageFunc[stage] = KA_GFX_INDIRECT_TEXTURE_FUNCTION_TILE;
    _indirectTileSizeS[stage] = sizeS;
    _indirectTileSizeT[stage] = sizeT;
    _indirectTileSpacingS[stage] = spacingS;
    _indirectTileSpacingT[stage] = spacingT;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::setIndirectTextureStageFunctionWarp(int stage, float scaleX, float scaleY)
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    // Likewise for warp: the function becomes WARP and both scales are stored as given.
    _indirectTexStageFunc[stage] = KA_GFX_INDIRECT_TEXTURE_FUNCTION_WARP;
    _indirectWarpScaleX[stage] = scaleX;
    _indirectWarpScaleY[stage] = scaleY;
    _needsValidate |= kTev;
}

void kaWiiVisualContext::setIndirectTextureStageCoordSource(int stage, KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE source)
{
    if (!checkTevStage(stage, "Given stage (%d) is out of range 0 .. %d")) return;
    // CAMERA_SPACE_POSITION is the highest accepted indirect coordinate source.
    if (!checkValue(source, KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, "indirect coordinate source"))
        return;
    _indirectTexStageCoordSource[stage] = source;
    _needsValidate |= kTev;
}

} // namespace Gfx
} // namespace Vesk
