/*
 * Implements three extensions of the Wii visual context (blend equation, scissor window and
 * multitexture stages) together with their reflection records. Each extension binds through
 * setContext, where wiiContext accepts only a kaWiiVisualContext. Its setters first store values
 * in the extension's fields and then push them to that context, so setContext must come first for
 * a call to reach the context. The scissor setters keep their values even without a context, but
 * report the error. The multitexture setters validate their input, store per-stage chars and call
 * update. update rebuilds one stage with updateInternal, which maps the stored function to a row
 * of kCombiners and the stored arguments to context inputs, and then sends the colour and alpha
 * settings.
 */
#include "wii/kaWiiContextExtensions.h"

#include "common/kaNestedMetaEnum.h"
#include "wii/kaWiiInternal.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiBlendEquationExt, BLEND_EQUATION_WII, BLEND_EQUATION_WII_VALUES)
KA_GFX_DEFINE_NESTED_META_ENUM(kaWiiMultiTextureExt, TEXTURE_FUNCTION_WII, KA_TEXTURE_FUNCTION_WII_VALUES)

// The contexts are back pointers: the context holds its extensions, not the other way round.
KA_GFX_REFLECT_CLASS(kaWiiBlendEquationExt, KA_CONCRETE)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
}

KA_GFX_REFLECT_CLASS(kaWiiScissorExt, KA_CONCRETE)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
    KA_FIELD(scissorEnable)->setDefault(false);
    KA_FIELD(scissorOrgX)->setDefault(0);
    KA_FIELD(scissorOrgY)->setDefault(0);
    // The default window is 640 by 480 at the origin, the same values setState's locals hold
    // before getViewport fills them.
    KA_FIELD(scissorWidth)->setDefault(640);
    KA_FIELD(scissorHeight)->setDefault(480);
}

KA_GFX_REFLECT_CLASS(kaWiiMultiTextureExt, KA_CONCRETE)
{
    KA_FIELD(context)->setRefCounted(false)->setPersistent(false);
    // The six per-stage arrays are reflected with no default; the constructor zeroes them instead.
    KA_FIELD(alphaArg);
    KA_FIELD(alphaType);
    KA_FIELD(alphaFunction);
    KA_FIELD(colorArg);
    KA_FIELD(colorType);
    KA_FIELD(colorFunction);
}

namespace {

typedef kaWiiVisualContext VC;

// The Wii context of an attachment: null (after a failed check) for a context of another kind.
kaWiiVisualContext* wiiContext(kaContext* context)
{
    // A null context yields null without a report, which lets the scissor and multitexture
    // setContext detach with null; only a context of another kind is reported.
    if (!context) return nullptr;
    if (!context->isOfType(kaWiiVisualContext::getClassMeta())) {
        kaReportInternalError(__FILE__, __LINE__, "context->isOfType(kaWiiVisualContext::getClassMeta())");
        return nullptr;
    }
    return static_cast<kaWiiVisualContext*>(context);
}

} // namespace

// ---------------------------------------------------------------------------
// kaWiiBlendEquationExt

void kaWiiBlendEquationExt::setContext(kaContext* context)
{
    // A null context is ignored rather than detaching, and a second attach is refused with a
    // report. Once _context is set, no path in this file clears it.
    if (!context) return;
    if (_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context == NULL");
        return;
    }
    kaWiiVisualContext* wii = wiiContext(context);
    if (!wii) return;
    // The base attach runs only after the kind check passes, so a non-Wii context leaves both the
    // base and _context unchanged.
    kaContextExt::setContext(context);
    _context = wii;
}

void kaWiiBlendEquationExt::applyEquation()
{
    if (!_context) {
        kaReportInternalError(__FILE__, __LINE__, "_context != NULL");
        return;
    }
    // The value must lie in ADD..LOGIC of the extension's own equation enum. It is then cast
    // straight to the context's blend mode, so the two enums are taken to share their numbers.
    if (_equation < ADD || _equation > LOGIC) {
        kaReportError("Given blend equation (%d) is not a Wii blend mode [0..%d]", _equation, static_cast<int>(LOGIC));
        return;
    }
    _context->setBlendMode_WII(static_cast<VC::KA_GFX_WII_BLEND_MODE>(_equation));
}

// ---------------------------------------------------------------------------
// kaWiiScissorExt

void kaWiiScissorExt::setContext(kaContext* context)
{
    // Unlike the blend extension, each call replaces the binding: a null or non-Wii context clears
    // _context and detaches the base with null.
    _context = wiiContext(context);
    kaContextExt::setContext(_context ? context : nullptr);
}

void kaWiiScissorExt::setState(bool enabled)
{
    // The flag is stored before the context check, so it is kept even when the call fails for lack
    // of a context.
    _scissorEnable = enabled;
    if (!_context) {
        kaReportError("Context is NULL. You must call setContext before using setState");
        return;
    }
    _context->setScissoringState(enabled);
    // Enabling re-sends the stored window. Disabling sets the window to the current viewport,
    // which also overwrites the stored window, so a later enable scissors to that viewport and not
    // to the earlier window. Example: with window (10,10,100,100), disabling while the viewport is
    // (0,0,640,480) and then enabling gives (0,0,640,480).
    if (enabled) {
        setWindow(_scissorOrgX, _scissorOrgY, _scissorWidth, _scissorHeight);
        return;
    }
    // The locals start at the reflected defaults so they are initialised before getViewport fills
    // them.
    int x = 0, y = 0, width = 640, height = 480;
    _context->getViewport(x, y, width, height);
    setWindow(x, y, width, height);
}

void kaWiiScissorExt::setWindow(int x, int y, int width, int height)
{
    // The window is stored before the context check, so applyWindow_WII can send it once a context
    // is attached.
    _scissorOrgX = x;
    _scissorOrgY = y;
    _scissorWidth = width;
    _scissorHeight = height;
    if (!_context) {
        kaReportError("Context is NULL. You must call setContext before using setWindow");
        return;
    }
    _context->setScissorWindow(x, y, width, height);
}

void kaWiiScissorExt::getWindow(int& x, int& y, int& width, int& height) const
{
    // Returns the stored values, not the context's current scissor window, and works without a
    // context.
    x = _scissorOrgX;
    y = _scissorOrgY;
    width = _scissorWidth;
    height = _scissorHeight;
}

void kaWiiScissorExt::applyWindow_WII()
{
    // Re-sends the stored window; through setWindow it reports an error when no context is
    // attached.
    setWindow(_scissorOrgX, _scissorOrgY, _scissorWidth, _scissorHeight);
}

// ---------------------------------------------------------------------------
// kaWiiMultiTextureExt

kaWiiMultiTextureExt::kaWiiMultiTextureExt() : _context(nullptr)
{
    // All-zero arrays give every stage type 0, function 0 (row 0 of kCombiners) and arguments 0,
    // which argumentOf and kColorOfArgument read as the previous stage's output.
    std::memset(_alphaArg, 0, sizeof _alphaArg);
    std::memset(_alphaType, 0, sizeof _alphaType);
    std::memset(_alphaFunction, 0, sizeof _alphaFunction);
    std::memset(_colorArg, 0, sizeof _colorArg);
    std::memset(_colorType, 0, sizeof _colorType);
    std::memset(_colorFunction, 0, sizeof _colorFunction);
}

void kaWiiMultiTextureExt::setContext(kaContext* context)
{
    // Same binding rule as the scissor extension: each call replaces the context, and a null or
    // non-Wii one detaches.
    _context = wiiContext(context);
    kaContextExt::setContext(_context ? context : nullptr);
}

bool kaWiiMultiTextureExt::checkStageAndType(int stage, int type) const
{
    // Shared check of every setter: the stage must be in 0..STAGES-1 and the type must be one of
    // the colour, alpha or combined function types.
    if (stage < 0 || stage >= STAGES) {
        kaReportError("Given parameter stage (%d) out of range [0..%d]", stage, STAGES - 1);
        return false;
    }
    if (type < KA_MULTITEXTURE_FUNCTION_TYPE_COLOR || type > KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA) {
        kaReportError("given parameter functionType (%d) not in range [0..2]", type);
        return false;
    }
    return true;
}

void kaWiiMultiTextureExt::setTextureStageType(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_STAGE_TYPE stageType)
{
    if (!checkStageAndType(stage, type)) return;
    if (stageType < KA_MULTITEXTURE_STAGE_DISABLE || stageType > KA_MULTITEXTURE_STAGE_COMBINE2) {
        kaReportError("given parameter stageType (%d) not in range [0..2]", static_cast<int>(stageType));
        return;
    }
    // The != tests store colour for the colour and combined types, and alpha for the alpha and
    // combined types. update then rebuilds only this stage.
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA) _colorType[stage] = static_cast<char>(stageType);
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_COLOR) _alphaType[stage] = static_cast<char>(stageType);
    update(stage);
}

void kaWiiMultiTextureExt::setTextureStageFunction(int stage, TEXTURE_FUNCTION_TYPE type, TEXTURE_FUNCTION function)
{
    if (!checkStageAndType(stage, type)) return;
    // The function is range checked as an int against the range of kCombiners rows and stored as a
    // char.
    const int value = static_cast<int>(function);
    if (value < KA_MULTITEXTURE_FUNCTION_REPLACE || value > KA_MULTITEXTURE_FUNCTION_REGISTER0_MODULATE_INVERT) {
        kaReportError("given parameter function (%d) not in range [0..%d]", value,
                      static_cast<int>(KA_MULTITEXTURE_FUNCTION_REGISTER0_MODULATE_INVERT));
        return;
    }
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA) _colorFunction[stage] = static_cast<char>(value);
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_COLOR) _alphaFunction[stage] = static_cast<char>(value);
    update(stage);
}

void kaWiiMultiTextureExt::setTextureStageArgument(int stage, TEXTURE_FUNCTION_TYPE type, int argument,
                                                   TEXTURE_ARGUMENT source, unsigned int)
{
    // The argument number is checked before the stage, so a bad argument is reported even when the
    // stage is also bad.
    if (argument < 0 || argument > 1) {
        kaReportError("Given parameter argumentNumber (%d) out of range [0..1]", argument);
        return;
    }
    if (!checkStageAndType(stage, type)) return;
    if (source < KA_MULTITEXTURE_ARGUMENT_PREV_STAGE_OUTPUT || source > KA_MULTITEXTURE_ARGUMENT_TEXTURE) {
        kaReportError("given parameter argument (%d) not in range [0..3]", static_cast<int>(source));
        return;
    }
    // Each stage owns two slots, 2 * stage + argument: stage 3 argument 1 is slot 7. The last
    // parameter is unnamed and not used.
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA) _colorArg[2 * stage + argument] = static_cast<char>(source);
    if (type != KA_MULTITEXTURE_FUNCTION_TYPE_COLOR) _alphaArg[2 * stage + argument] = static_cast<char>(source);
    update(stage);
}

void kaWiiMultiTextureExt::update(int stage)
{
    // Settings are computed even with no context, so any warnings still fire, and are then
    // dropped. With a context, eight calls send the colour source, colour function, inputs and
    // output, then the alpha function, inputs and output.
    const StageSettings s = updateInternal(stage);
    if (!_context) return;
    _context->setTextureStageColorSource(stage, static_cast<VC::KA_GFX_TEXTURE_COLOR_SOURCE>(s.colorSource));
    _context->setTextureStageColorFunction(stage, static_cast<VC::KA_GFX_TEXTURE_COLOR_BIAS>(s.colorBias),
                                           static_cast<VC::KA_GFX_TEXTURE_COLOR_SCALE>(s.colorScale),
                                           static_cast<VC::KA_GFX_TEXTURE_COLOR_OP>(s.colorOp), s.colorClamp);
    _context->setTextureStageColorInput(stage, static_cast<VC::KA_GFX_TEXTURE_COLOR_INPUT>(s.colorInput[0]),
                                        static_cast<VC::KA_GFX_TEXTURE_COLOR_INPUT>(s.colorInput[1]),
                                        static_cast<VC::KA_GFX_TEXTURE_COLOR_INPUT>(s.colorInput[2]),
                                        static_cast<VC::KA_GFX_TEXTURE_COLOR_INPUT>(s.colorInput[3]));
    _context->setTextureStageColorOutput(stage, static_cast<VC::KA_GFX_TEXTURE_COLOR_OUTPUT>(s.colorOutput));
    _context->setTextureStageAlphaFunction(stage, static_cast<VC::KA_GFX_TEXTURE_ALPHA_BIAS>(s.alphaBias),
                                           static_cast<VC::KA_GFX_TEXTURE_ALPHA_SCALE>(s.alphaScale),
                                           static_cast<VC::KA_GFX_TEXTURE_ALPHA_OP>(s.alphaOp), s.alphaClamp);
    _context->setTextureStageAlphaInput(stage, static_cast<VC::KA_GFX_TEXTURE_ALPHA_INPUT>(s.alphaInput[0]),
                                        static_cast<VC::KA_GFX_TEXTURE_ALPHA_INPUT>(s.alphaInput[1]),
                                        static_cast<VC::KA_GFX_TEXTURE_ALPHA_INPUT>(s.alphaInput[2]),
                                        static_cast<VC::KA_GFX_TEXTURE_ALPHA_INPUT>(s.alphaInput[3]));
    _context->setTextureStageAlphaOutput(stage, static_cast<VC::KA_GFX_TEXTURE_ALPHA_OUTPUT>(s.alphaOutput));
}

namespace {

// Colour and alpha inputs of the extension's arguments (previous stage, diffuse, specular, texture).
const int kColorOfArgument[4] = {VC::KA_GFX_TEXTURE_COLOR_INPUT_CPREV, VC::KA_GFX_TEXTURE_COLOR_INPUT_RASC,
                                 VC::KA_GFX_TEXTURE_COLOR_INPUT_RASC, VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXC};
// Diffuse and specular both map to the rasterised input. Which rasterised channel it carries is
// chosen by colorSource in updateInternal, so one stage can use only one of them.
const int kAlphaOfArgument[4] = {VC::KA_GFX_TEXTURE_ALPHA_INPUT_APREV, VC::KA_GFX_TEXTURE_ALPHA_INPUT_RASA,
                                 VC::KA_GFX_TEXTURE_ALPHA_INPUT_RASA, VC::KA_GFX_TEXTURE_ALPHA_INPUT_TEXA};

// Markers of the combiner table: the stage's first and second argument.
const int X1 = -1;
// resolve replaces these markers with the stage's first or second argument input; any other table
// entry is used as it stands.
const int X2 = -2;

// One function: colour inputs, bias, scale, operation, output, clamp; alpha inputs, bias, scale (its
// operation is ADD or SUB as the colour's; rows without alpha settings use the disabled ones).
struct Combiner {
    // color holds the four combiner inputs in order. bias, scale, op and clamp also serve the
    // alpha side, while output applies to colour only.
    int color[4];
    int bias, scale, op, output;
    bool clamp;
    // True only for rows 0 to 12. Rows 13 to 26 leave alpha zeroed with {}, and the alpha side
    // falls back to the disabled settings.
    bool hasAlpha;
    int alpha[4];
};

// Short aliases of the context's enum values used by kCombiners. Z, ONE, R0 to R2 and the C names
// are colour inputs; AZ and the A names are alpha inputs.
const int Z = VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO;
const int AZ = VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO;
const int ONE = VC::KA_GFX_TEXTURE_COLOR_INPUT_ONE;
const int R0 = VC::KA_GFX_TEXTURE_COLOR_INPUT_C0;
const int R1 = VC::KA_GFX_TEXTURE_COLOR_INPUT_C1;
const int R2 = VC::KA_GFX_TEXTURE_COLOR_INPUT_C2;
const int CPREV = VC::KA_GFX_TEXTURE_COLOR_INPUT_CPREV;
const int CTEXA = VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXA;
const int CAPREV = VC::KA_GFX_TEXTURE_COLOR_INPUT_APREV;
const int CRASA = VC::KA_GFX_TEXTURE_COLOR_INPUT_RASA;
const int ATEXA = VC::KA_GFX_TEXTURE_ALPHA_INPUT_TEXA;
const int AAPREV = VC::KA_GFX_TEXTURE_ALPHA_INPUT_APREV;
const int B0 = VC::KA_GFX_TEXTURE_COLOR_BIAS_ZERO;
const int BADD = VC::KA_GFX_TEXTURE_COLOR_BIAS_ADDHALF;
const int BSUB = VC::KA_GFX_TEXTURE_COLOR_BIAS_SUBHALF;
const int S1 = VC::KA_GFX_TEXTURE_COLOR_SCALE_ONE;
const int S2 = VC::KA_GFX_TEXTURE_COLOR_SCALE_TWO;
const int S4 = VC::KA_GFX_TEXTURE_COLOR_SCALE_FOUR;
const int SH = VC::KA_GFX_TEXTURE_COLOR_SCALE_HALF;
const int ADD = VC::KA_GFX_TEXTURE_COLOR_OP_ADD;
const int SUB = VC::KA_GFX_TEXTURE_COLOR_OP_SUB;
const int GR16 = VC::KA_GFX_TEXTURE_COLOR_OP_GR16_GT;
const int R8 = VC::KA_GFX_TEXTURE_COLOR_OP_R8_GT;
const int PREV = VC::KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_PREV;
const int REG0 = VC::KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_0;
const int REG1 = VC::KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_1;

// Indexed by the function value, 0 to 26. Example: row 10 ADD_SMOOTH with arguments texture then
// diffuse turns {X2, Z, X1, X1} into {RASC, ZERO, TEXC, TEXC}, with output to the previous
// register.
const Combiner kCombiners[27] = {
    {{Z, Z, Z, X1}, B0, S1, ADD, PREV, true, true, {AZ, AZ, AZ, X1}},           // 0 REPLACE
    {{Z, X1, X2, Z}, B0, S1, ADD, PREV, true, true, {AZ, X1, X2, AZ}},          // 1 MODULATE
    {{X1, Z, Z, X2}, B0, S1, ADD, PREV, true, true, {X1, AZ, AZ, X2}},          // 2 ADD
    {{X1, Z, Z, X2}, B0, S1, SUB, PREV, true, true, {X1, AZ, AZ, X2}},          // 3 SUBTRACT
    {{Z, Z, Z, X1}, B0, S1, ADD, PREV, true, true, {AZ, AZ, AZ, X1}},           // 4 SELECTARG1
    {{Z, Z, Z, X2}, B0, S1, ADD, PREV, true, true, {AZ, AZ, AZ, X2}},           // 5 SELECTARG2
    {{Z, X1, X2, Z}, B0, S2, ADD, PREV, true, true, {AZ, X1, X2, AZ}},          // 6 MODULATE_2X
    {{Z, X1, X2, Z}, B0, S4, ADD, PREV, true, true, {AZ, X1, X2, AZ}},          // 7 MODULATE_4X
    {{X1, Z, Z, X2}, BSUB, S1, ADD, PREV, true, true, {X1, AZ, AZ, X2}},        // 8 ADD_SIGNED
    {{X1, Z, Z, X2}, BSUB, S2, ADD, PREV, true, true, {X1, AZ, AZ, X2}},        // 9 ADD_SIGNED_2X
    {{X2, Z, X1, X1}, B0, S1, ADD, PREV, true, true, {X2, AZ, X1, X1}},         // 10 ADD_SMOOTH
    {{X1, X2, CTEXA, Z}, B0, S1, ADD, PREV, true, true, {X1, X2, ATEXA, AZ}},   // 11 BLEND_TEXTURE_ALPHA
    {{X1, X2, CAPREV, Z}, B0, S1, ADD, PREV, true, true, {X1, X2, AAPREV, AZ}}, // 12 BLEND_PREV_STAGE_ALPHA
    {{Z, CRASA, X2, X1}, B0, S1, ADD, PREV, true, false, {}},                   // 13 MODULATE_ALPHA_ADD_COLOR
    {{X2, Z, CRASA, X1}, B0, S1, ADD, PREV, true, false, {}},                   // 14 ..._ONE_MINUS_ALPHA_ADD_COLOR
    {{Z, Z, Z, X1}, BADD, S1, ADD, REG0, true, false, {}},                      // 15 EMBOSS_ADD
    {{X1, Z, Z, R0}, BADD, SH, SUB, REG0, false, false, {}},                    // 16 EMBOSS_SUBTRACT
    {{Z, R0, CPREV, Z}, B0, S2, ADD, PREV, true, false, {}},                    // 17 EMBOSS_MODULATE
    {{Z, Z, Z, X1}, B0, S1, ADD, REG0, true, false, {}},                        // 18 REPLACE_BYPASS
    {{Z, X1, Z, Z}, B0, S1, GR16, REG0, true, false, {}},                       // 19 SHADOW_COMPARE16
    {{R0, X1, ONE, Z}, B0, S1, R8, REG0, true, false, {}},                      // 20 SHADOW_COMPARE8
    {{Z, R0, ONE, R2}, B0, S1, ADD, REG1, true, false, {}},                     // 21 BYPASS_ADD
    {{Z, X1, R1, Z}, B0, S1, ADD, PREV, true, false, {}},                       // 22 BYPASS_MODULATE
    {{Z, X1, R0, X2}, B0, S1, ADD, PREV, true, false, {}},                      // 23 BYPASS_MODULATE_ADD
    {{Z, R0, X1, Z}, B0, S1, ADD, REG0, true, false, {}},                       // 24 REGISTER0_MODULATE
    {{ONE, X1, R0, Z}, B0, S1, ADD, REG1, true, false, {}},                     // 25 REGISTER1_ONE_MINUS_AND_MODULATE
    {{X1, Z, R0, Z}, B0, S1, ADD, REG0, true, false, {}}};                      // 26 REGISTER0_MODULATE_INVERT

int resolve(int input, int first, int second)
{
    return input == X1 ? first : input == X2 ? second : input;
}

int argumentOf(char value)
{
    // Any stored value outside 0..3 is read as 0, the previous stage output, so the four-entry
    // lookup tables are never indexed out of range.
    return value >= 0 && value <= 3 ? value : 0;
}

} // namespace

kaWiiMultiTextureExt::StageSettings kaWiiMultiTextureExt::updateInternal(int stage) const
{
    StageSettings s = {};
    // An out-of-range stage returns all-zero settings without reading the arrays.
    if (stage < 0 || stage >= STAGES) return s;
    // Each stage's two arguments, then their inputs: for example, texture and specular for colour
    // give c1 = TEXC and c2 = RASC.
    const int colorArgs[2] = {argumentOf(_colorArg[2 * stage]), argumentOf(_colorArg[2 * stage + 1])};
    const int alphaArgs[2] = {argumentOf(_alphaArg[2 * stage]), argumentOf(_alphaArg[2 * stage + 1])};
    const int c1 = kColorOfArgument[colorArgs[0]], c2 = kColorOfArgument[colorArgs[1]];
    const int a1 = kAlphaOfArgument[alphaArgs[0]], a2 = kAlphaOfArgument[alphaArgs[1]];

    // The rasterised channel the stage reads: the specular one only when no argument is the diffuse one.
    bool diffuse = false, specular = false;
    // All four arguments count, colour and alpha alike. Colour texture plus specular with alpha
    // diffuse sets both flags, so the source is diffuse and the warning below is raised.
    for (int argument : {colorArgs[0], colorArgs[1], alphaArgs[0], alphaArgs[1]}) {
        diffuse = diffuse || argument == KA_MULTITEXTURE_ARGUMENT_DIFFUSE;
        specular = specular || argument == KA_MULTITEXTURE_ARGUMENT_SPECULAR;
    }
    s.colorSource =
        specular && !diffuse ? VC::KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR : VC::KA_GFX_TEXTURE_COLOR_SOURCE_DIFFUSE;
    if (specular && diffuse) {
        KA_WII_REPORT_FIRST_TIME(kaReportWarning,
                                 "On Wii, a texture stage cannot receive both specular and diffuse "
                                 "color components. Using diffuse.");
    }
    // Both outputs start at the previous register. Only an enabled colour row can change the
    // colour one, and the alpha output is never changed.
    s.colorOutput = PREV;
    s.alphaOutput = VC::KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_PREV;

    // Alpha.
    const int alphaFunction = _alphaFunction[stage];
    // Alpha is on only for an enabled type and a row below EMBOSS_ADD that has alpha, which means
    // functions 0 to 12. Functions 13 and 14 are warned about below, while 15 to 26 fall to the
    // disabled settings without a report.
    const bool alphaOn = _alphaType[stage] != KA_MULTITEXTURE_STAGE_DISABLE && alphaFunction >= 0 &&
        alphaFunction < KA_MULTITEXTURE_FUNCTION_EMBOSS_ADD && kCombiners[alphaFunction].hasAlpha;
    if (_alphaType[stage] != KA_MULTITEXTURE_STAGE_DISABLE) {
        if (alphaFunction == KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR) {
            KA_WII_REPORT_FIRST_TIME(kaReportWarning,
                                     "Given function KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR not supported "
                                     "for alpha ");
        } else if (alphaFunction == KA_MULTITEXTURE_FUNCTION_MODULATE_ONE_MINUS_ALPHA_ADD_COLOR) {
            KA_WII_REPORT_FIRST_TIME(kaReportWarning,
                                     "Given function "
                                     "KA_MULTITEXTURE_FUNCTION_MODULATE_ONE_MINUS_ALPHA_ADD_COLOR "
                                     "not supported for alpha ");
        }
    }
    if (alphaOn) {
        // Alpha takes the colour row's bias, scale, op and clamp; these are colour enum values
        // that update casts to the alpha enum types.
        const Combiner& row = kCombiners[alphaFunction];
        for (int i = 0; i < 4; ++i) s.alphaInput[i] = resolve(row.alpha[i], a1, a2);
        s.alphaBias = row.bias;
        s.alphaScale = row.scale;
        s.alphaOp = row.op;
        s.alphaClamp = row.clamp;
    } else {
        // Disabled alpha uses the REPLACE layout (three zeros, then the argument) with the
        // previous stage's alpha as the argument.
        s.alphaInput[0] = s.alphaInput[1] = s.alphaInput[2] = AZ;
        s.alphaInput[3] = AAPREV;
        s.alphaBias = VC::KA_GFX_TEXTURE_ALPHA_BIAS_ZERO;
        s.alphaScale = VC::KA_GFX_TEXTURE_ALPHA_SCALE_ONE;
        s.alphaOp = VC::KA_GFX_TEXTURE_ALPHA_OP_ADD;
        s.alphaClamp = true;
    }

    // Colour.
    const int colorFunction = _colorFunction[stage];
    // Disabled colour, or a function outside the 27 rows, gets all-zero inputs in that layout and
    // keeps the previous-register output.
    if (_colorType[stage] == KA_MULTITEXTURE_STAGE_DISABLE || colorFunction < 0 || colorFunction > 26) {
        for (int& input : s.colorInput) input = Z;
        s.colorBias = B0;
        s.colorScale = S1;
        s.colorOp = ADD;
        s.colorClamp = true;
    } else {
        // Rows 15, 16, 18 to 21 and 24 to 26 write register 0 or 1 instead of the previous
        // register. Example: function 24 with first argument texture gives inputs {ZERO, C0, TEXC,
        // ZERO} and output register 0.
        const Combiner& row = kCombiners[colorFunction];
        for (int i = 0; i < 4; ++i) s.colorInput[i] = resolve(row.color[i], c1, c2);
        s.colorBias = row.bias;
        s.colorScale = row.scale;
        s.colorOp = row.op;
        s.colorOutput = row.output;
        s.colorClamp = row.clamp;
    }
    return s;
}

} // namespace Gfx
} // namespace Vesk
