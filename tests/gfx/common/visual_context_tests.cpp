// The visual context's interface and base state: current context, reflection, base answers and the
// reset of the render state to the engine defaults.
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include "kaGfxProcessState.h"
#include "win32DX/kaDxVisualContext.h"
#include "win32DX9/kaDx9SpriteArray2.h"
#include "win32DX9/kaDx9VisualContext.h"

#include <kaGfx/kaSpriteArray2.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaArkCore.h>
#include <basken/kaMetaObject.h>
#include <basken/kaRegistry.h>
#include <basken/kaTimer.h>
#include <corvale/kaBox.h>
#include <corvale/kaSphere.h>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Tests drive the visual context through a test context that records each setter, draw and create
// call it receives as a text string in `calls`, and compare those strings with expected lists.
// Each test first builds a context with `makeTestVisualContext`, calls `clearCalls` where only
// later calls matter, then acts and checks the recording. `GfxSettings` objects set values before
// a context is built or reset, and `kaReportCapture` collects the reports raised while it lives.
// The tests cover which context is current, meta-object registration, a new context's defaults,
// the base class's fixed answers, sprite drawing, and `resetToDefault` call order and settings
// handling.
class VisualContextTest : public GfxTest {};

// Builds the four calls the texture group of `resetToDefault` is expected to record for each
// stage, stage by stage. For example, `stageCalls(2)` gives eight strings: stage 0's four, then
// stage 1's four. Zero or fewer stages gives an empty list.
std::vector<std::string> stageCalls(int stages)
{
    std::vector<std::string> calls;
    for (int s = 0; s < stages; ++s) {
        const std::string n = std::to_string(s);
        calls.push_back("setTextureStageState(" + n + ",0)");
        calls.push_back("setTextureStageFunc(" + n + ",1)");
        calls.push_back("setTextureStageCoordSource(" + n + ",0,0)");
        calls.push_back("setTextureMatrixState(" + n + ",0)");
    }
    return calls;
}

} // namespace

TEST_F(VisualContextTest, FirstContextIsCurrentAndOnlyItsReleaseClearsIt)
{
    kaSmartPointer<kaGfxTestVisualContext> first = makeTestVisualContext();
    ASSERT_NE(nullptr, first.getRaw());
    EXPECT_EQ(first.getRaw(), kaVisualContext::getInstance());
    // A second context made while one is current does not take over as the current instance.
    kaSmartPointer<kaGfxTestVisualContext> second = makeTestVisualContext();
    EXPECT_EQ(first.getRaw(), kaVisualContext::getInstance());
    // Releasing a context that is not the current one leaves the current one.
    second = nullptr;
    EXPECT_EQ(first.getRaw(), kaVisualContext::getInstance());
    {
        // The capture is scoped to this block, so the deprecation notice from `findVisualContext`
        // is its first entry (index 0).
        kaReportCapture reports;
        EXPECT_EQ(first.getRaw(), kaVisualContext::findVisualContext());
        EXPECT_STREQ(
            "kaVisualContext::findVisualContext is being deprecated. Use kaVisualContext::getInstance instead.",
            reports.getText(0));
        EXPECT_EQ(KA_REPORT_LEVEL_DEPRECATED, reports.getLevel(0));
    }
    // Releasing the current context clears the instance, and the next context made becomes
    // current.
    first = nullptr;
    EXPECT_EQ(nullptr, kaVisualContext::getInstance());
    kaSmartPointer<kaGfxTestVisualContext> third = makeTestVisualContext();
    EXPECT_EQ(third.getRaw(), kaVisualContext::getInstance());
    // The tests' reset forgets the current context.
    kaGfxResetProcessState();
    EXPECT_EQ(nullptr, kaVisualContext::getInstance());
}

TEST_F(VisualContextTest, RegistersAbstractWithTheDirect3DContextAsProxyAndWriteName)
{
    // Registration must run before the meta object is read. The test expects the abstract base to
    // name the Direct3D 9 context as its proxy. Both Direct3D classes name the base as their write
    // proxy.
    kaVisualContext::arkRegister();
    kaMetaObject* meta = kaVisualContext::getClassMeta();
    ASSERT_TRUE(kaIsMetaObjectValid(meta));
    EXPECT_TRUE(meta->isAbstract());
    EXPECT_EQ(kaDx9VisualContext::getClassMeta(), meta->getAbstractProxy());
    EXPECT_EQ(kaDx9VisualContext::getClassMeta(), kaDxVisualContext::getClassMeta()->getAbstractProxy());
    EXPECT_EQ(meta, kaDx9VisualContext::getClassMeta()->getWriteProxy());
    EXPECT_EQ(meta, kaDxVisualContext::getClassMeta()->getWriteProxy());
    EXPECT_STREQ("kaContext", meta->getParent()->getName());
    kaVisualContextList::arkRegister();
    EXPECT_TRUE(kaIsMetaObjectValid(kaVisualContextList::getClassMeta()));

    // The enum meta object maps the raw values 128 and 4 back to their default-array-size names.
    kaMetaEnum* sizes = kaVisualContext::getKA_GFX_DEFAULT_ARRAY_SIZEMetaEnum();
    EXPECT_STREQ("KA_GFX_VC_SHADERCONSTANT_ARRAY_DEFAULT_SIZE", sizes->getEnumName(128));
    EXPECT_STREQ("KA_GFX_VC_RD_ARRAY_DEFAULT_SIZE", sizes->getEnumName(4));
}

TEST_F(VisualContextTest, NewContextStartsAtTheDefaults)
{
    GfxSettings settings;
    // The setting is set before the context is built, so `getShowFrameRate` being true shows that
    // construction reads it.
    settings.set("showFrameRate", 1);
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    ASSERT_NE(nullptr, context.getRaw());
    EXPECT_EQ(-1, kaVisualContext::getk_contextIndex()->get(context));
    EXPECT_TRUE(context->getShowFrameRate());
    EXPECT_FALSE(context->getCommandLineFrameRate());
    ASSERT_NE(nullptr, context->getTimer());
    EXPECT_GE(context->getTimer()->getElapsedSeconds(), 0.0f);
    ASSERT_NE(nullptr, context->getFrustumBox());
    ASSERT_NE(nullptr, context->getFrustumSphere());
    int u = 0, v = 0;
    context->getPatchSubdivision(u, v);
    EXPECT_EQ(2, u);
    EXPECT_EQ(2, v);
    EXPECT_TRUE(context->getInverseTransposeState());
    EXPECT_EQ(0, context->getBlendingMatricesCount());
    EXPECT_EQ(KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT, context->getScissorType());
    // The matrix is prefilled with 2s so the check proves `getViewMatrixHint` overwrites it with a
    // default-constructed matrix.
    kaMatrix44f hint(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2);
    context->getViewMatrixHint(hint);
    EXPECT_EQ(kaMatrix44f(), hint);
    EXPECT_EQ(nullptr, context->getTextureManager());
    EXPECT_FALSE(context->getUseGlobalTextureFilter());
    EXPECT_FALSE(context->getDitherState());
    EXPECT_EQ(0LL, context->getCurrentTime());
    // The value 0x123456789 needs more than 32 bits, so reading it back unchanged shows the
    // current time is kept at full 64-bit width.
    context->setCurrentTime(0x123456789LL);
    EXPECT_EQ(0x123456789LL, context->getCurrentTime());
}

TEST_F(VisualContextTest, BaseAnswersAreFixed)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Calling through the base pointer with `kaVisualContext::` qualification reaches the base
    // implementations instead of the test overrides.
    kaVisualContext* base = context;
    base->kaVisualContext::setFogColor(kaVec4f(0.5f, 0.5f, 0.5f, 0.5f));
    base->kaVisualContext::setFogNear(5.0f);
    // The fog colour is prefilled with 9s. The base getters then report fixed values: 0,0,0,1 and
    // a near of 1, not the 0.5 colour and near of 5 just set. So the base fog setters store
    // nothing.
    kaVec4f fog(9.0f, 9.0f, 9.0f, 9.0f);
    base->getFogColor(fog);
    EXPECT_EQ(kaVec4f(0.0f, 0.0f, 0.0f, 1.0f), fog);
    EXPECT_EQ(1.0f, base->getFogNear());
    EXPECT_EQ(1000.0f, base->getFogFar());
    EXPECT_EQ(0.0f, base->getFogDensity());
    EXPECT_EQ(KA_GFX_FOG_MODE_EXP2, base->getFogMode());
    EXPECT_EQ(KA_GFX_SHADING_MODE_SMOOTH, base->getShadingMode());
    // The base class creates no light and no render list and returns -1 for both. It also answers
    // -1 for a render destination texture.
    EXPECT_EQ(-1, base->createLight(KA_GFX_LIGHT_TYPE_POINT));
    EXPECT_EQ(KA_GFX_LIGHT_TYPE_DIRECTIONAL, base->getLightType(0));
    EXPECT_EQ(-1, base->createRenderList());
    EXPECT_EQ(-1, base->getRenderDestinationTexture(3));
    EXPECT_EQ(KA_GFX_CONTEXT_ERROR_NONE, base->getLastError());
    EXPECT_EQ(KA_GFX_MATERIAL_COMPONENT_NONE, base->getMaterialColorMode());
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_REPLACE, base->kaVisualContext::getTextureStageFunc(0));
    EXPECT_EQ(KA_GFX_VERTEX_PIPELINE_MODE_DEFAULT, base->getVertexPipelineMode());
    EXPECT_EQ(0xFFFFFFFFu, base->getVertexMask().getFlags());
    EXPECT_FALSE(base->setTextureSource(1, static_cast<void*>(nullptr)));
    // Unlike fog, the scissor type is kept by the base: the value set is read back.
    base->setScissorType(KA_GFX_SCISSOR_TYPE_INDEPENDENT);
    EXPECT_EQ(KA_GFX_SCISSOR_TYPE_INDEPENDENT, base->getScissorType());

    // Clears earlier recordings so only the draw and texture calls below are compared.
    context->clearCalls();
    // The expected list shows the base `drawIndexed` is recorded and then forwards its first three
    // values to `draw`, with triangles recorded as 3. The five-argument `createTexture` arrives
    // recorded with a sixth value of 1.
    base->drawIndexed(KA_GFX_DRAW_TRIANGLES, 10, 30, 0, 99);
    base->createTexture(16, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 2);
    const std::vector<std::string> expected = {"drawIndexed(3,10,30,0,99)", "draw(3,10,30)",
                                               "createTexture(16,8,7,0,2,1)"};
    EXPECT_EQ(expected, context->calls);
}

TEST_F(VisualContextTest, DrawSpritesHandsBothValuesToTheSpriteArrayAndReportsWithoutOne)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // Two calls with no sprite array set raise only one error report, so the missing-array error
    // is reported once, not on every call.
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    context->drawSprites(4, 0);
    context->drawSprites(4, 0);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("Did not set kaSpriteArray2.", reports.getText(0));
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));

    // An unconfigured Direct3D sprite array has no positions to draw: its own report shows that the
    // call reached it.
    kaSmartPointer<kaSpriteArray2> sprites;
    sprites.adopt(kaSpriteArray2::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    ASSERT_NE(nullptr, sprites.getRaw());
    context->setSpriteArray(sprites);
    EXPECT_EQ(sprites.getRaw(), context->getSpriteArray());
    // Clearing means `getLastText` can only come from the next `drawSprites`. The array's own
    // null-position report proves that `drawSprites` forwarded the call to it.
    reports.clear();
    context->drawSprites(4, 0);
    EXPECT_STREQ("sprite KA_VERTEX_COMPONENT_POSITION is NULL", reports.getLastText());
}

TEST_F(VisualContextTest, ResetToDefaultRunsTheGroupsInTheirOrder)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // The stage capability limits the texture group to two stages, that is, eight stage calls.
    context->maxTextureStages = 2;
    context->clearCalls();
    context->resetToDefault(KA_GFX_DEFAULT_STATE_ALL);
    std::vector<std::string> expected = {"setLightingState(0)",
                                         "setNormalizeNormalsState(0)",
                                         "setSceneAmbient((0,0,0,0))",
                                         "setColor((1,1,1,1))",
                                         "setMaterialShininess(0)",
                                         "setMaterialDiffuse((1,1,1,1))",
                                         "setMaterialEmissive((0,0,0,1))",
                                         "setMaterialAmbient((0,0,0,1))",
                                         "setMaterialSpecular((0,0,0,1))",
                                         "setMaterialSpecularState(1)",
                                         "setMaterialColorMode(0)"};
    // The texture-stage calls come after the lighting and material group and before blending.
    for (const std::string& call : stageCalls(2)) expected.push_back(call);
    const std::vector<std::string> rest = {"setBlendingState(0)",
                                           "setBlendingSourceDestination(4,5)",
                                           "setStencilState(0)",
                                           "setStencilRefVal(0)",
                                           "setStencilFunc(7)",
                                           "setStencilReadMask(4294967295)",
                                           "setStencilWriteMask(4294967295)",
                                           "setStencilOps(0,0,0)",
                                           "setFogState(0)",
                                           "setFogDensity(0)",
                                           "setFogMode(2)",
                                           "setFogColor((0,0,0,1))",
                                           "setFogNear(1)",
                                           "setFogFar(1000)",
                                           "setClearColor((0,0,0,1))",
                                           "setClearDepth(1)",
                                           "setClearStencil(0)",
                                           "setVertexBlendingState(0)",
                                           "setViewportClippingState(1)",
                                           "setColorMask(1,1,1,1)",
                                           "setShadingMode(1)",
                                           "setAlphaTestState(0)",
                                           "setAlphaFunc(6)",
                                           "setAlphaRefValue(0)",
                                           "setCullFaceState(0)",
                                           "setCullFaceMode(0)",
                                           "setDepthTestState(1)",
                                           "setDepthTestFunction(3)",
                                           "setDepthWriteState(1)",
                                           "setRenderMode(0)",
                                           "setDitherState(0)",
                                           "setScissorType(0)"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The final group sets each of the 16 vertex array streams to null, whatever the stage
    // capability.
    for (int stream = 0; stream < 16; ++stream) {
        expected.push_back("setVertexArray(null," + std::to_string(stream) + ")");
    }
    EXPECT_EQ(expected, context->calls);
}

TEST_F(VisualContextTest, TextureGroupResetsTheStagesTheCapabilityAllowsAtMostSixteen)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    struct Case {
        int capability;
        int stages;
    };
    // Each pair is a capability and the stages reset. A value of 0 or less resets one stage.
    // Values from 1 to 16 are used as given. Values from 17 to 512 are capped at 16. Above 512,
    // for example 513, only one stage is reset.
    const Case cases[] = {{0, 1}, {-3, 1}, {1, 1}, {8, 8}, {16, 16}, {20, 16}, {512, 16}, {513, 1}, {600, 1}};
    for (const Case& c : cases) {
        context->maxTextureStages = c.capability;
        context->clearCalls();
        context->resetToDefault(KA_GFX_DEFAULT_STATE_TEXTURE);
        // Streaming the capability labels any failure with the case that caused it.
        EXPECT_EQ(stageCalls(c.stages), context->calls) << c.capability;
    }
}

TEST_F(VisualContextTest, ModeSettingsAreReadAndBadValuesFallBackToTheDefaults)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    // The render-mode and modes flags together cover the shading, cull and fill settings checked
    // below.
    const KA_GFX_DEFAULT_STATE both =
        static_cast<KA_GFX_DEFAULT_STATE>(KA_GFX_DEFAULT_STATE_RENDER_MODE | KA_GFX_DEFAULT_STATE_MODES);
    {
        kaReportCapture reports;
        // With no settings given, shading uses its default of 1 and no report is raised.
        context->resetToDefault(both);
        EXPECT_EQ(std::vector<std::string>{"setShadingMode(1)"}, context->callsStartingWith("setShadingMode"));
        EXPECT_EQ(0, reports.count());
    }
    {
        GfxSettings settings;
        // Values within range replace the defaults: shading 0, culling enabled, cull mode 1 and
        // fill mode 2.
        settings.set("shadingMode", 0);
        settings.set("cullEnable", 1);
        settings.set("cullMode", 1);
        settings.set("fillMode", 2);
        context->clearCalls();
        context->resetToDefault(both);
        EXPECT_EQ(std::vector<std::string>{"setShadingMode(0)"}, context->callsStartingWith("setShadingMode"));
        EXPECT_EQ(std::vector<std::string>{"setCullFaceState(1)"}, context->callsStartingWith("setCullFaceState"));
        EXPECT_EQ(std::vector<std::string>{"setCullFaceMode(1)"}, context->callsStartingWith("setCullFaceMode"));
        EXPECT_EQ(std::vector<std::string>{"setRenderMode(2)"}, context->callsStartingWith("setRenderMode"));
    }
    {
        GfxSettings settings;
        // Shading 7, cull mode -1 and fill mode 3 are each out of range. Each one falls back to
        // its default and raises its own warning, so there are three warnings. The shading warning
        // comes first, at index 0.
        settings.set("shadingMode", 7);
        settings.set("cullMode", -1);
        settings.set("fillMode", 3);
        kaReportCapture reports;
        context->clearCalls();
        context->resetToDefault(both);
        EXPECT_EQ(std::vector<std::string>{"setShadingMode(1)"}, context->callsStartingWith("setShadingMode"));
        EXPECT_EQ(std::vector<std::string>{"setCullFaceMode(0)"}, context->callsStartingWith("setCullFaceMode"));
        EXPECT_EQ(std::vector<std::string>{"setRenderMode(0)"}, context->callsStartingWith("setRenderMode"));
        EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_WARNING));
        EXPECT_STREQ("The setting shadingMode (7) is out of range [0..1]; the default 1 is used.", reports.getText(0));
    }
}

TEST_F(VisualContextTest, EmptyMaskCallsNoSetterAndReadsNoSetting)
{
    kaSmartPointer<kaGfxTestVisualContext> context = makeTestVisualContext();
    GfxSettings settings;
    // A shading mode of 9 would warn if it were read. An empty mask records no calls and raises no
    // report, so no setting is consulted.
    settings.set("shadingMode", 9);
    kaReportCapture reports;
    context->clearCalls();
    context->resetToDefault(static_cast<KA_GFX_DEFAULT_STATE>(0));
    EXPECT_TRUE(context->calls.empty());
    EXPECT_EQ(0, reports.count());
}
