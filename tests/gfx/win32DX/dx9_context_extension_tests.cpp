// The context extensions attached to a Direct3D 9 context on a real device: what each one writes to
// the device (read back from it), the depth bias of decals and its statistic, and the stage-function
// map of the multi-texture extension.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include "win32DX/kaDxContextExtensions.h"
#include "win32DX9/kaDx9ContextExtensions.h"

#include <kaGfx/kaContextExtensions.h>

#include <basken/kaReport.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Derives from the context only to reach the protected updatePixelPipeline; runUpdate calls it
// through a member pointer on a context typed as its base, so a test can push the stage state to
// the device on demand.
struct StagePeek : kaDx9VisualContext {
    static void runUpdate(kaDxVisualContext* c) { (c->*(&StagePeek::updatePixelPipeline))(); }
};

class Dx9ContextExtensionTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        // Every test here needs an open context; a failed open ends the test in SetUp.
        ASSERT_TRUE(opens());
    }

    // A pooled extension of type T attached to the open context; null if the pool gave nothing.
    template <class T>
    kaSmartPointer<T> attach()
    {
        kaSmartPointer<T> ext;
        ext.adopt(T::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
        if (ext) ext->setContext(context());
        return ext;
    }

    DWORD renderState(D3DRENDERSTATETYPE type)
    {
        // Returned unchanged if GetRenderState fails.
        DWORD value = 0xDEADBEEF;
        device()->GetRenderState(type, &value);
        return value;
    }
};

// A running total for the process, so the tests compare the values before and after a call.
long long stateChanges()
{
    return kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT);
}

} // namespace

TEST_F(Dx9ContextExtensionTest, BlendEquationReachesTheDeviceBlendOperation)
{
    kaSmartPointer<kaBlendEquationExt> blend = attach<kaBlendEquationExt>();
    ASSERT_TRUE(blend);
    const struct {
        kaBlendEquationExt::BLEND_EQUATION equation;
        DWORD op;
    } cases[] = {{kaBlendEquationExt::SUBTRACT, D3DBLENDOP_SUBTRACT},
                 {kaBlendEquationExt::REVERSE_SUBTRACT, D3DBLENDOP_REVSUBTRACT},
                 {kaBlendEquationExt::ADD, D3DBLENDOP_ADD}};
    // ADD runs last, leaving the device on ADD for whatever follows.
    for (const auto& c : cases) {
        blend->setEquation(c.equation);
        blend->applyEquation();
        EXPECT_EQ(c.op, renderState(D3DRS_BLENDOP)) << c.equation;
        // The context's record of the equation uses the same values as the extension's enum.
        EXPECT_EQ(static_cast<KA_GFX_BLENDING_EQUATION>(c.equation), context()->getBlendingEquation_Dx());
    }
}

TEST_F(Dx9ContextExtensionTest, DisabledTexturingKeepsEveryStageOff)
{
    kaSmartPointer<kaDisableExt> disable = attach<kaDisableExt>();
    ASSERT_TRUE(disable);
    disable->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_TEXTURE, true);
    // With texturing disabled, both stages stay off even when asked to turn on.
    for (int stage = 0; stage < 2; ++stage) {
        context()->setTextureStageState(stage, true);
        EXPECT_FALSE(context()->getTextureStageState(stage)) << stage;
    }
    disable->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_TEXTURE, false);
    context()->setTextureStageState(0, true);
    EXPECT_TRUE(context()->getTextureStageState(0));

    // A state without a switch: setting it changes nothing anywhere.
    disable->setDisableCapability(kaDisableExt::KA_GFX_DISABLE_MATRIX_OPTIMIZATION, true);
    // -1 answers for a capability the extension has no switch for.
    EXPECT_EQ(-1, disable->getDisableCapability(kaDisableExt::KA_GFX_DISABLE_MATRIX_OPTIMIZATION));
    EXPECT_FALSE(kaDxDisableExt::isDisabled(kaDisableExt::KA_GFX_DISABLE_MATRIX_OPTIMIZATION));
}

TEST_F(Dx9ContextExtensionTest, DecalOffsetSetsTheScaledDepthBiasAndCountsOneStateChange)
{
    kaSmartPointer<kaDecalExt> decal = attach<kaDecalExt>();
    ASSERT_TRUE(decal);
    kaReportCapture reports;
    const struct {
        float scale;
        unsigned int offset;
        float bias;
    } cases[] = {{-0.001f, 2, -0.002f}, {-0.001f, 0, -0.0f}, {0.5f, 3, 1.5f}, {-0.001f, 0x80000000u, -2147483.648f}};
    for (const auto& c : cases) {
        static_cast<kaDx9DecalExt*>(decal.getRaw())->setOffsetScale(c.scale);
        const long long before = stateChanges();
        // Cleared so that exactly the one SetRenderState made by setDecalOffset is seen.
        seam().renderStates.clear();
        decal->setDecalOffset(c.offset);
        EXPECT_EQ(c.offset, decal->getDecalOffset());
        EXPECT_EQ(floatBits(c.bias), renderState(D3DRS_DEPTHBIAS)) << c.offset;
        ASSERT_EQ(1u, seam().renderStates.size());
        EXPECT_EQ(D3DRS_DEPTHBIAS, seam().renderStates[0].first);
        EXPECT_EQ(1, stateChanges() - before);
    }
    EXPECT_EQ(0, reports.count());

    // A refused render state is reported through the Direct3D checker; the offset is kept.
    seam().inject("IDirect3DDevice9::SetRenderState", D3DERR_INVALIDCALL);
    decal->setDecalOffset(7);
    EXPECT_EQ(1, reports.countContaining("D3DRS_DEPTHBIAS"));
    EXPECT_EQ(1, reports.countContaining("D3DERR_INVALIDCALL"));
    EXPECT_EQ(7u, decal->getDecalOffset());
}

TEST_F(Dx9ContextExtensionTest, StageFunctionsMapToTheirDeviceOperations)
{
    kaSmartPointer<kaMultiTextureExt> multi = attach<kaMultiTextureExt>();
    ASSERT_TRUE(multi);
    context()->setTextureStageState(0, true);
    multi->setTextureStageType(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR,
                               kaMultiTextureExt::KA_MULTITEXTURE_STAGE_COMBINE2);
    // Indexed by the TEXTURE_FUNCTION value; indices 0 and 4 both give SELECTARG1.
    const DWORD expected[16] = {D3DTOP_SELECTARG1,
                                D3DTOP_MODULATE,
                                D3DTOP_ADD,
                                D3DTOP_SUBTRACT,
                                D3DTOP_SELECTARG1,
                                D3DTOP_SELECTARG2,
                                D3DTOP_MODULATE2X,
                                D3DTOP_MODULATE4X,
                                D3DTOP_ADDSIGNED,
                                D3DTOP_ADDSIGNED2X,
                                D3DTOP_ADDSMOOTH,
                                D3DTOP_BLENDTEXTUREALPHA,
                                D3DTOP_BLENDCURRENTALPHA,
                                D3DTOP_MODULATEALPHA_ADDCOLOR,
                                D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                                D3DTOP_BLENDDIFFUSEALPHA};
    for (int function = 0; function < 16; ++function) {
        multi->setTextureStageFunction(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR,
                                       static_cast<kaMultiTextureExt::TEXTURE_FUNCTION>(function));
        // Pushes the recorded function to the device before COLOROP is read back.
        StagePeek::runUpdate(context());
        DWORD op = 0;
        device()->GetTextureStageState(0, D3DTSS_COLOROP, &op);
        EXPECT_EQ(expected[function], op)
            << kaDxMultiTextureExt::getTEXTURE_FUNCTION_DXMetaEnum()->getEnumName(function);
    }

    // The arguments pass unchanged: the texture as argument 1 of the alpha function.
    multi->setTextureStageArgument(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_ALPHA, 1,
                                   kaMultiTextureExt::KA_MULTITEXTURE_ARGUMENT_TEXTURE, 0);
    int argument = -1;
    // Seeded with values the call must overwrite.
    unsigned int flags = 1;
    context()->getTextureStageArgument_Dx(0, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_ALPHA, 1, argument, flags);
    EXPECT_EQ(kaMultiTextureExt::KA_MULTITEXTURE_ARGUMENT_TEXTURE, argument);
    EXPECT_EQ(0u, flags);

    // A function past the table is refused and leaves the stage as it was.
    kaReportCapture reports;
    // 16 is one past the table's last entry; the stage keeps BLEND_DIFFUSE_ALPHA, the last
    // function set in the loop.
    multi->setTextureStageFunction(0, kaMultiTextureExt::KA_MULTITEXTURE_FUNCTION_TYPE_COLOR,
                                   static_cast<kaMultiTextureExt::TEXTURE_FUNCTION>(16));
    EXPECT_EQ(1, reports.countContaining("out of range"));
    EXPECT_EQ(kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_BLEND_DIFFUSE_ALPHA,
              context()->getTextureStageFunc_Dx(0, kaDxVisualContext::KA_GFX_TEXTURE_FUNCTION_TYPE_COLOR));
}
