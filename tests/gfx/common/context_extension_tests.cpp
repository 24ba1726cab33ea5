// The visual context's extensions and their Direct3D classes.
#include "GfxTestClasses.h"
#include "RecordingVisualContext.h"

#include "kaGfxProcessState.h"
#include "win32DX/kaDxContextExtensions.h"
#include "win32DX9/kaDx9ContextExtensions.h"

#include <kaGfx/kaContextExtensions.h>

#include <basken/kaMetaObject.h>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class ContextExtensionTest : public GfxTest {};

// Adopts the object the pool creates with 16 and the two tags. A null result stays null, and
// callers check for it.
template <class T>
kaSmartPointer<T> make()
{
    kaSmartPointer<T> object;
    object.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test"));
    return object;
}

} // namespace

TEST_F(ContextExtensionTest, AbstractExtensionsAreMadeAsTheirDirect3DClassesAtTheirDefaults)
{
    // Each abstract extension type, when created, yields its Direct3D class, as the meta checks
    // below show.
    kaSmartPointer<kaBlendEquationExt> blend = make<kaBlendEquationExt>();
    kaSmartPointer<kaDecalExt> decal = make<kaDecalExt>();
    kaSmartPointer<kaDisableExt> disable = make<kaDisableExt>();
    kaSmartPointer<kaMultiTextureExt> multi = make<kaMultiTextureExt>();
    ASSERT_NE(nullptr, blend.getRaw());
    ASSERT_NE(nullptr, decal.getRaw());
    ASSERT_NE(nullptr, disable.getRaw());
    ASSERT_NE(nullptr, multi.getRaw());
    EXPECT_EQ(kaDxBlendEquationExt::getClassMeta(), blend->getMeta());
    EXPECT_EQ(kaDx9DecalExt::getClassMeta(), decal->getMeta());
    EXPECT_EQ(kaDx9DisableExt::getClassMeta(), disable->getMeta());
    EXPECT_EQ(kaDx9MultiTextureExt::getClassMeta(), multi->getMeta());
    EXPECT_EQ(kaBlendEquationExt::ADD, blend->getEquation());
    EXPECT_EQ(0u, decal->getDecalOffset());
    // The decal defaults are offset 0 and offset scale -0.001, the latter read through the
    // Direct3D 9 class.
    EXPECT_FLOAT_EQ(-0.001f, static_cast<kaDx9DecalExt*>(decal.getRaw())->getOffsetScale());

    const char* const abstractOnes[] = {"kaBlendEquationExt", "kaDecalExt",     "kaDisableExt",  "kaMultiTextureExt",
                                        "kaScissorExt",       "kaLineWidthExt", "kaUserUCodeExt"};
    // The lookups by name follow this registration call.
    dravik_arkRegister();
    for (const char* name : abstractOnes) {
        const kaMetaObject* meta = kaMetaObject::findType(name);
        ASSERT_TRUE(kaIsMetaObjectValid(meta)) << name;
        EXPECT_TRUE(meta->isAbstract()) << name;
        EXPECT_STREQ("kaContextExt", meta->getParent()->getName()) << name;
    }
    // kaScissorExt has no proxy class, unlike the four made above.
    EXPECT_EQ(nullptr, kaMetaObject::findType("kaScissorExt")->getAbstractProxy());
    EXPECT_FLOAT_EQ(1.0f, kaLineWidthExt::getk_fWidth()->getDefault());
    // Each check reads one enum name by index, for example index 13 of the disable states is
    // KA_GFX_DISABLE_STENCIL.
    EXPECT_STREQ("BLEND_CUSTOM_PSX2", kaBlendEquationExt::getBLEND_EQUATIONMetaEnum()->getEnumName(4));
    EXPECT_STREQ("KA_GFX_DISABLE_STENCIL", kaDisableExt::getKA_GFX_DISABLE_STATEMetaEnum()->getEnumName(13));
    EXPECT_STREQ("KA_MULTITEXTURE_ARGUMENT_TEXTURE", kaMultiTextureExt::getTEXTURE_ARGUMENTMetaEnum()->getEnumName(3));
    EXPECT_STREQ("KA_MULTITEXTURE_FUNCTION_BLEND_DIFFUSE_ALPHA",
                 kaDx9MultiTextureExt::getTEXTURE_FUNCTION_DX8MetaEnum()->getEnumName(15));
}

TEST_F(ContextExtensionTest, BlendEquationIsStoredUntilApplied)
{
    kaSmartPointer<kaBlendEquationExt> blend = make<kaBlendEquationExt>();
    blend->setEquation(kaBlendEquationExt::SUBTRACT);
    EXPECT_EQ(kaBlendEquationExt::SUBTRACT, blend->getEquation());
    kaReportCapture reports;
    // With no context, applying only reports the failed assertion.
    blend->applyEquation();
    EXPECT_EQ(1, reports.countContaining("'_context != NULL'"));

    // A context of another back end is reported, and attached all the same.
    kaSmartPointer<kaGfxTestVisualContext> context = make<kaGfxTestVisualContext>();
    reports.clear();
    // The context is of another back end. It is reported but still attached, and it is registered
    // under the extension's class name.
    blend->setContext(context);
    EXPECT_EQ(1, reports.countContaining("'context->isOfType(KA_NATIVE_VC_FUNCTYPE::getClassMeta())'"));
    EXPECT_EQ(context.getRaw(), blend->getContext());
    EXPECT_EQ(blend.getRaw(), context->getExt("kaBlendEquationExt"));
    context->clearCalls();
    // No calls reach the attached context when the equation is applied.
    blend->applyEquation();
    EXPECT_TRUE(context->calls.empty());
}

TEST_F(ContextExtensionTest, DisableSwitchesAreProcessWideAndOnlyForSupportedStates)
{
    kaSmartPointer<kaDisableExt> first = make<kaDisableExt>();
    kaSmartPointer<kaDisableExt> second = make<kaDisableExt>();
    // States 0 to 9 and 13 are supported. A switch set through one instance reads back through the
    // other and through the static isDisabled, so the state is shared. Unsupported states give -1
    // before and after setting.
    for (int state = 0; state <= kaDisableExt::KA_GFX_DISABLE_STENCIL; ++state) {
        const kaDisableExt::KA_GFX_DISABLE_STATE s = static_cast<kaDisableExt::KA_GFX_DISABLE_STATE>(state);
        const bool supported = state <= 9 || state == 13;
        EXPECT_EQ(supported ? 0 : -1, first->getDisableCapability(s)) << state;
        first->setDisableCapability(s, true);
        EXPECT_EQ(supported ? 1 : -1, second->getDisableCapability(s)) << state;
        EXPECT_EQ(supported, kaDxDisableExt::isDisabled(s)) << state;
        // The base answer: the feature is not handled.
        EXPECT_EQ(-1, first->kaDisableExt::getDisableCapability(s)) << state;
    }
    // The reset clears the shared switches, so the fog state set in the loop reads 0 again.
    kaGfxResetProcessState();
    EXPECT_EQ(0, second->getDisableCapability(kaDisableExt::KA_GFX_DISABLE_FOG));
}

TEST_F(ContextExtensionTest, DecalOffsetIsStoredWhenDetached)
{
    kaSmartPointer<kaDecalExt> decal = make<kaDecalExt>();
    kaReportCapture reports;
    // Without a context the offset is simply stored, and nothing is reported.
    decal->setDecalOffset(2);
    EXPECT_EQ(2u, decal->getDecalOffset());
    EXPECT_EQ(0, reports.count());
    kaSmartPointer<kaGfxTestVisualContext> context = make<kaGfxTestVisualContext>();
    decal->setContext(context);
    // With a context that is not Direct3D 9 the offset is still stored, but the type assertion is
    // reported.
    decal->setDecalOffset(3);
    EXPECT_EQ(3u, decal->getDecalOffset());
    EXPECT_EQ(1, reports.countContaining("'_context->isOfType(kaDx9VisualContext::getClassMeta())'"));
}

TEST_F(ContextExtensionTest, MultiTextureNeedsADirect3DContextAndMapsItsFunctions)
{
    kaSmartPointer<kaMultiTextureExt> multi = make<kaMultiTextureExt>();
    kaReportCapture reports;
    // Each of the three setters reports the missing context once.
    multi->setTextureStageType(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR,
                               kaMultiTextureExt::KA_MULTITEXTURE_STAGE_COMBINE1);
    multi->setTextureStageFunction(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR,
                                   kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_ADD);
    multi->setTextureStageArgument(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, 1,
                                   kaMultiTextureExt::KA_MULTITEXTURE_ARGUMENT_TEXTURE, 0);
    EXPECT_EQ(3, reports.countContaining("'_context != NULL'"));
    kaSmartPointer<kaGfxTestVisualContext> context = make<kaGfxTestVisualContext>();
    multi->setContext(context);
    EXPECT_EQ(1, reports.countContaining("'context->isOfType(kaDxVisualContext::getClassMeta())'"));

    // mapFunction(f) must equal expected[f] for f from 0 to 15, for example 3 maps to 8 and 4 maps
    // to 0. Anything outside that range gives -1.
    const int expected[16] = {0, 2, 5, 8, 0, 1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14};
    for (int f = 0; f < 16; ++f) EXPECT_EQ(expected[f], kaDxMultiTextureExt::mapFunction(f)) << f;
    EXPECT_EQ(-1, kaDxMultiTextureExt::mapFunction(16));
    EXPECT_EQ(-1, kaDxMultiTextureExt::mapFunction(-1));
}
