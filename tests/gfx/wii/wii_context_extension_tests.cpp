// The Wii context extensions: blend equations as Wii blend modes, the scissor switch and window, and the
// multi-texture descriptions turned into TEV stage settings (and their register loads).
#include "WiiContextFixture.h"

#include "wii/kaWiiContextExtensions.h"

#include <kaTestSupport.h>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

typedef kaWiiVisualContext VC;
typedef kaMultiTextureExt MT;

// Builds each object through the pool-tracked factory, tagged with this file and line for
// tracking, and hands the result to the smart pointer with adopt rather than plain assignment.
template <class T>
kaSmartPointer<T> make()
{
    kaSmartPointer<T> object;
    object.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
    return object;
}

class WiiContextExtensionTest : public WiiContextTest {
protected:
    // Runs the base setup first and then openSettled, so every test begins with context() ready to
    // be handed to an extension.
    void SetUp() override
    {
        WiiContextTest::SetUp();
        openSettled();
    }
};

} // namespace

TEST_F(WiiContextExtensionTest, BlendEquationsBecomeWiiBlendModes)
{
    kaSmartPointer<kaWiiBlendEquationExt> blend = make<kaWiiBlendEquationExt>();
    kaReportCapture reports;
    // Applying before setContext trips the '_context != NULL' assertion, which the capture counts
    // exactly once.
    blend->applyEquation(); // no context yet
    EXPECT_EQ(1, reports.countContaining("'_context != NULL'"));
    blend->setContext(context());
    // Indexed by equation number: equation 0 gives BLEND, 3 gives SUBTRACT_WITH_INV_SRC_ALPHA and
    // 4 gives LOGIC.
    const VC::KA_GFX_WII_BLEND_MODE modes[] = {VC::KA_GFX_WII_BLEND_MODE_BLEND, VC::KA_GFX_WII_BLEND_MODE_SUBTRACT,
                                               VC::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA,
                                               VC::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA,
                                               VC::KA_GFX_WII_BLEND_MODE_LOGIC};
    // Counting down means equation 0 is applied last, so the context ends on BLEND, which is the
    // mode the rejected equation 5 must leave in place below.
    for (int equation = 4; equation >= 0; --equation) {
        blend->setEquation(equation);
        blend->applyEquation();
        EXPECT_EQ(modes[equation], context()->getBlendMode_WII()) << equation;
    }
    // An equation that is no Wii blend mode is reported and leaves the mode.
    blend->setEquation(5);
    blend->applyEquation();
    EXPECT_EQ(VC::KA_GFX_WII_BLEND_MODE_BLEND, context()->getBlendMode_WII());
    EXPECT_EQ(1, reports.countContaining("Given blend equation (5) is not a Wii blend mode"));
    // Meta-enum index 3 names the same equation that modes[3] maps to SUBTRACT_WITH_INV_SRC_ALPHA.
    EXPECT_STREQ("SUBTRACT_INV_SRC_ALPHA", kaWiiBlendEquationExt::getBLEND_EQUATION_WIIMetaEnum()->getEnumName(3));

    // The first context stays.
    kaSmartPointer<kaWiiVisualContext> other = make<kaWiiVisualContext>();
    // A second setContext trips the '_context == NULL' assertion and keeps the first context, so
    // the LOGIC equation below lands on context(), not on other.
    blend->setContext(other.getRaw());
    EXPECT_EQ(1, reports.countContaining("'_context == NULL'"));
    blend->setEquation(4);
    blend->applyEquation();
    EXPECT_EQ(VC::KA_GFX_WII_BLEND_MODE_LOGIC, context()->getBlendMode_WII());
}

TEST_F(WiiContextExtensionTest, TheScissorWindowFollowsTheSwitch)
{
    kaSmartPointer<kaWiiScissorExt> scissor = make<kaWiiScissorExt>();
    // Seeded with -1 so a value the call never writes would show up in the checks.
    int x = -1, y = -1, w = -1, h = -1;
    // With no context yet, the extension's stored window already reads 640 by 480.
    scissor->getWindow(x, y, w, h);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    kaReportCapture reports;
    // The context starts with scissoring off, so the failed setState below is seen to leave it
    // untouched.
    context()->setScissoringState(false);
    scissor->setState(true);
    EXPECT_EQ(1, reports.countContaining("Context is NULL. You must call setContext before using setState"));
    EXPECT_FALSE(context()->getScissoringState());

    scissor->setContext(context());
    // The window is stored before the switch; turning the switch on copies 10, 20, 100, 50 into
    // the context's scissor.
    scissor->setWindow(10, 20, 100, 50);
    scissor->setState(true);
    EXPECT_TRUE(context()->getScissoringState());
    EXPECT_TRUE(scissor->getState());
    context()->getScissor(x, y, w, h);
    EXPECT_EQ(10, x);
    EXPECT_EQ(20, y);
    EXPECT_EQ(100, w);
    EXPECT_EQ(50, h);

    // Off: the window becomes the viewport.
    context()->setViewport(0, 0, 640, 480, 0.0f, 1.0f);
    // The viewport is set first because switching off writes the current viewport into the
    // context's scissor.
    scissor->setState(false);
    EXPECT_FALSE(context()->getScissoringState());
    context()->getScissor(x, y, w, h);
    EXPECT_EQ(0, x);
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    // The extension's own window now reads the viewport too (y 0, height 480), so turning off
    // replaced the stored 10, 20, 100, 50.
    scissor->getWindow(x, y, w, h);
    EXPECT_EQ(0, y);
    EXPECT_EQ(480, h);
}

TEST_F(WiiContextExtensionTest, MultiTextureArgumentsAndFunctionsBecomeStageSettings)
{
    kaSmartPointer<kaWiiMultiTextureExt> multi = make<kaWiiMultiTextureExt>();
    multi->setContext(context());
    // Stage 0 gets a type, then MODULATE, then argument 1 as texture; the argument left unset
    // yields the rasterised inputs.
    multi->setTextureStageType(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
                               MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    multi->setTextureStageFunction(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
                                   MT::KA_MULTITEXTURE_FUNCTION_MODULATE);
    multi->setTextureStageArgument(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA, 1,
                                   MT::KA_MULTITEXTURE_ARGUMENT_TEXTURE, 0);
    // Previous stage x texture; stage 0 reads the rasterised colour and alpha for the previous stage.
    expectColorInputs(0, VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO, VC::KA_GFX_TEXTURE_COLOR_INPUT_RASC,
                      VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXC, VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO);
    expectAlphaInputs(0, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, VC::KA_GFX_TEXTURE_ALPHA_INPUT_RASA,
                      VC::KA_GFX_TEXTURE_ALPHA_INPUT_TEXA, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO);
    // Stage 0 reads the rasterised colour from the diffuse channel.
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_SOURCE_DIFFUSE, context()->getTextureStageColorSource(0));

    // Emboss subtract on stage 2's colour: texture - colour register 0, add half, halved, unclamped, into
    // register 0; the alpha stays the previous alpha.
    multi->setTextureStageType(2, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
                               MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    // Only the colour side of stage 2 gets a texture argument, so its alpha side keeps the
    // previous-alpha pass-through.
    multi->setTextureStageArgument(2, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 0, MT::KA_MULTITEXTURE_ARGUMENT_TEXTURE,
                                   0);
    // EMBOSS_SUBTRACT belongs to kaWiiMultiTextureExt, so it is cast to the base TEXTURE_FUNCTION
    // type to pass it through the base signature.
    multi->setTextureStageFunction(
        2, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA,
        static_cast<MT::TEXTURE_FUNCTION>(kaWiiMultiTextureExt::KA_MULTITEXTURE_FUNCTION_EMBOSS_SUBTRACT));
    expectColorInputs(2, VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXC, VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO,
                      VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO, VC::KA_GFX_TEXTURE_COLOR_INPUT_C0);
    VC::KA_GFX_TEXTURE_COLOR_BIAS bias;
    VC::KA_GFX_TEXTURE_COLOR_SCALE scale;
    VC::KA_GFX_TEXTURE_COLOR_OP op;
    // Starts true so EXPECT_FALSE proves the getter wrote the flag.
    bool clamp = true;
    context()->getTextureStageColorFunction(2, bias, scale, op, clamp);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_BIAS_ADDHALF, bias);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_SCALE_HALF, scale);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_OP_SUB, op);
    EXPECT_FALSE(clamp);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_OUTPUT_REGISTER_0, context()->getTextureStageColorOutput(2));
    // Zeros in a, b and c with APREV in d pass the previous alpha through unchanged.
    expectAlphaInputs(2, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO,
                      VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, VC::KA_GFX_TEXTURE_ALPHA_INPUT_APREV);

    // Diffuse colour with a specular alpha argument: one rasterised channel only, the diffuse one.
    kaReportCapture reports;
    // Stage 3 takes diffuse for colour and then specular for alpha, but a stage has one rasterised
    // channel, so the second call reports and keeps diffuse.
    multi->setTextureStageArgument(3, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 0, MT::KA_MULTITEXTURE_ARGUMENT_DIFFUSE,
                                   0);
    multi->setTextureStageArgument(3, MT::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, 0, MT::KA_MULTITEXTURE_ARGUMENT_SPECULAR,
                                   0);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_SOURCE_DIFFUSE, context()->getTextureStageColorSource(3));
    EXPECT_EQ(1, reports.countContaining("cannot receive both specular and diffuse color components. Using diffuse."));
    // Once the colour argument is texture, only the specular alpha wants the rasterised channel,
    // so the stage switches to the specular source.
    multi->setTextureStageArgument(3, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 0, MT::KA_MULTITEXTURE_ARGUMENT_TEXTURE,
                                   0);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR, context()->getTextureStageColorSource(3));

    // Alpha functions without an alpha form warn and leave the previous alpha.
    multi->setTextureStageType(4, MT::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    multi->setTextureStageFunction(
        4, MT::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA,
        static_cast<MT::TEXTURE_FUNCTION>(kaWiiMultiTextureExt::KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR));
    EXPECT_EQ(1, reports.countContaining("KA_MULTITEXTURE_FUNCTION_MODULATE_ALPHA_ADD_COLOR not supported for alpha"));
    expectAlphaInputs(4, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO,
                      VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO, VC::KA_GFX_TEXTURE_ALPHA_INPUT_APREV);
}

TEST_F(WiiContextExtensionTest, MultiTextureCallsOutsideTheirRangesChangeNothing)
{
    kaSmartPointer<kaWiiMultiTextureExt> multi = make<kaWiiMultiTextureExt>();
    multi->setContext(context());
    // Flushing first clears the needs-validate flag, so a nonzero value at the end could only come
    // from these rejected calls.
    flush();
    kaReportCapture reports;
    // Each call breaks one range: stage 16 past 15, function type 3 past 2, argument number 2 past
    // 1, then function 27 and argument 4.
    multi->setTextureStageType(16, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    multi->setTextureStageFunction(0, static_cast<MT::TEXTURE_FUNCTION_TYPE>(3), MT::KA_MULTITEXTURE_FUNCTION_ADD);
    multi->setTextureStageArgument(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 2, MT::KA_MULTITEXTURE_ARGUMENT_TEXTURE,
                                   0);
    multi->setTextureStageFunction(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, static_cast<MT::TEXTURE_FUNCTION>(27));
    multi->setTextureStageArgument(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, 0, static_cast<MT::TEXTURE_ARGUMENT>(4),
                                   0);
    EXPECT_EQ(1, reports.countContaining("Given parameter stage (16) out of range [0..15]"));
    EXPECT_EQ(1, reports.countContaining("given parameter functionType (3) not in range [0..2]"));
    EXPECT_EQ(1, reports.countContaining("Given parameter argumentNumber (2) out of range [0..1]"));
    // Five reports for five calls: each rejected call reports exactly once.
    EXPECT_EQ(5, reports.count());
    // Zero shows that no rejected call marked the context for validation.
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiContextExtensionTest, AMultiTextureStageIsWrittenAsItsTevRegisters)
{
    kaSmartPointer<kaWiiMultiTextureExt> multi = make<kaWiiMultiTextureExt>();
    multi->setContext(context());
    const MT::TEXTURE_FUNCTION_TYPE both = MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR_AND_ALPHA;
    multi->setTextureStageType(1, both, MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    multi->setTextureStageFunction(
        1, both, static_cast<MT::TEXTURE_FUNCTION>(kaWiiMultiTextureExt::KA_MULTITEXTURE_FUNCTION_ADD_SIGNED_2X));
    // Argument 0 is the texture and argument 1 the previous stage output, for colour and alpha at
    // once.
    multi->setTextureStageArgument(1, both, 0, MT::KA_MULTITEXTURE_ARGUMENT_TEXTURE, 0);
    multi->setTextureStageArgument(1, both, 1, MT::KA_MULTITEXTURE_ARGUMENT_PREV_STAGE_OUTPUT, 0);
    // Both stages are enabled so the flush emits stage 1's registers.
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    // Clearing the list before flushing leaves written() holding only this flush's loads.
    clearList();
    flush();
    // Stage 1: texture + previous, less a half, doubled, clamped into the previous register.
    //   COLOR_ENV C2: bias SUBHALF 2 << 16, clamp 1 << 19, scale TWO 1 << 20 = 1A0000; inputs a TEXC 8,
    //   b ZERO F, c ZERO F, d CPREV 0 = 8FF0
    //   ALPHA_ENV C3: the same operation; inputs a TEXA 4 << 13, b ZERO 7 << 10, c ZERO 7 << 7, d APREV 0
    //   = 9F80 (swap tables 0)
    std::vector<std::string> stage1;
    // Only BP loads to addresses C2 and C3 are kept, in the order written.
    for (const Load& load : decode(written())) {
        if (load.kind == Load::BP && (load.address == 0xC2 || load.address == 0xC3)) stage1.push_back(load.text());
    }
    // The whole sequence is compared, so a change in the number or order of these five loads also
    // fails.
    EXPECT_EQ(std::vector<std::string>(
                  {"BP C3 = 000000", "BP C2 = 1A0000", "BP C2 = 008FF0", "BP C3 = 1A0000", "BP C3 = 009F80"}),
              stage1);
}

TEST_F(WiiContextExtensionTest, OnlyAWiiContextIsTaken)
{
    // Extensions are contexts too: one of them stands for a context of another kind.
    kaSmartPointer<kaWiiBlendEquationExt> notWii = make<kaWiiBlendEquationExt>();
    kaSmartPointer<kaWiiScissorExt> scissor = make<kaWiiScissorExt>();
    kaSmartPointer<kaWiiMultiTextureExt> multi = make<kaWiiMultiTextureExt>();
    kaSmartPointer<kaWiiBlendEquationExt> blend = make<kaWiiBlendEquationExt>();
    kaReportCapture reports;
    scissor->setContext(notWii.getRaw());
    multi->setContext(notWii.getRaw());
    blend->setContext(notWii.getRaw());
    // Each of the three setContext calls fails the isOfType check once.
    EXPECT_EQ(3, reports.countContaining("isOfType(kaWiiVisualContext::getClassMeta())"));
    // The rejected context is not stored; the extensions keep a null context.
    EXPECT_EQ(nullptr, scissor->getContext());
    EXPECT_EQ(nullptr, multi->getContext());
    scissor->setWindow(1, 2, 3, 4);
    EXPECT_EQ(1, reports.countContaining("Context is NULL. You must call setContext before using setWindow"));
    // The multi-texture call with no context is made, but none of its reports is checked.
    multi->setTextureStageType(0, MT::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR, MT::KA_MULTITEXTURE_STAGE_COMBINE1);
    blend->applyEquation();
    // A single '_context != NULL' report shows the blend extension also refused notWii.
    EXPECT_EQ(1, reports.countContaining("'_context != NULL'"));
    // The Wii context is still taken afterwards.
    blend->setContext(context());
    // The named LOGIC equation maps to the LOGIC blend mode, the same as equation 4 in the first
    // test.
    blend->setEquation(kaWiiBlendEquationExt::LOGIC);
    blend->applyEquation();
    EXPECT_EQ(VC::KA_GFX_WII_BLEND_MODE_LOGIC, context()->getBlendMode_WII());
}
