// The Direct3D 9 context's render modes and fog on a real device: what each setter writes (read back
// from the device and from the seam's log of render states), the conversion tables, the disable
// switches, setupModes and setupFog, and fixed-function draws that show depth test, culling,
// blending and fog.
#include "ContextPeek.h"
#include "Dx9ContextFixture.h"

#include "win32DX/kaDxContextExtensions.h"

#include <basken/kaReport.h>

#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Reads the class-wide state-change statistic through a static call; written() subtracts two
// readings of it to get the number of changes an action counted.
long long stateChanges()
{
    return kaDxVisualContext::getStatisticCounter(KA_GFX_STATISTIC_STATE_CHANGE_COUNT);
}

// Ordered render-state writes as (state, value) pairs; repeats are kept in order, so two writes of
// one state appear as two entries.
typedef std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> StateLog;

// Every test here starts with an opened context: SetUp asserts opens(), and a failed assertion
// there ends the test before its body runs.
class Dx9RenderStateTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        ASSERT_TRUE(opens());
    }

    DWORD state(D3DRENDERSTATETYPE type)
    {
        // Sentinel start value: if GetRenderState leaves the output unwritten, the caller sees
        // this value instead of a plausible zero.
        DWORD value = 0xDEADBEEF;
        device()->GetRenderState(type, &value);
        return value;
    }

    // The render states written while the action runs, and the state changes it counted.
    StateLog written(const std::function<void()>& action, long long* counted = nullptr)
    {
        // Clearing the seam's log first means the returned log holds only the writes made while
        // the action runs.
        seam().renderStates.clear();
        const long long before = stateChanges();
        action();
        // The count is optional; with nullptr only the log is returned.
        if (counted) *counted = stateChanges() - before;
        // Returned by value, so the caller keeps this snapshot even after the seam's log is
        // cleared again.
        return seam().renderStates;
    }

    // Stage 0 passes the vertex colour (the texture stages are not the context's yet).
    void passDiffuse()
    {
        // With no texture bound and SELECTARG1 on the diffuse argument, stage 0 passes the vertex
        // colour and alpha straight through, so an unblended, unfogged draw reads back the vertex
        // colour.
        device()->SetTexture(0, nullptr);
        device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // A quad over the whole target at depth z (engine clip space: -1 near, 1 far), counter-clockwise
    // on screen when ccw.
    void drawQuad(float z, DWORD color, bool ccw = false)
    {
        // Strip order bottom-left, top-left, bottom-right, top-right; swapping the second and
        // third vertices reverses the winding of both strip triangles, which the culling test
        // relies on.
        ColoredVertex quad[4] = {{-1, -1, z, color}, {-1, 1, z, color}, {1, -1, z, color}, {1, 1, z, color}};
        if (ccw) std::swap(quad[1], quad[2]);
        // The vertex format must match the four fields given to each vertex above: position x, y,
        // z, then one diffuse colour.
        device()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        // Four strip vertices make two triangles drawn from user memory, one ColoredVertex apart.
        device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColoredVertex));
    }

    // The centre pixel, masked with kRgb, so the expected colours below are written without an
    // alpha byte.
    DWORD centre() { return readPixel(kWidth / 2, kHeight / 2) & kRgb; }

    // The default clear is opaque black, so any drawn quad gives a non-zero centre.
    void beginFrame(DWORD clear = 0xFF000000)
    {
        ASSERT_TRUE(context()->beginDraw());
        // Depth is cleared to 1.0, the far end, so a frame's first quad passes the LEQUAL default
        // wherever it lies.
        device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        passDiffuse();
        context()->setLightingState(false);
        // With lighting on, the vertices would be lit rather than coloured by their diffuse value;
        // this direct device write turns it off whatever the context setter wrote.
        device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
};

} // namespace

// Each case starts from the defaults and checks the ordered writes, the counted changes and the
// final device value.
TEST_F(Dx9RenderStateTest, EachModeSetterWritesItsConvertedState)
{
    // One case per setter: a name for the failure trace, the call to make, and the exact writes
    // expected in order.
    struct Case {
        const char* name;
        std::function<void(kaDxVisualContext*)> set;
        // Expected values show the conversions: alpha ref 0.5 × 255 = 127.5 is written as 127 and
        // 1.0 as 255; the colour mask (red, blue) becomes 1 + 4 = 5, the red and blue write-enable
        // bits.
        StateLog expected;
    } cases[] = {
        {"alpha test", [](kaDxVisualContext* c) { c->setAlphaTestState(true); }, {{D3DRS_ALPHATESTENABLE, 1}}},
        {"alpha func",
         [](kaDxVisualContext* c) { c->setAlphaFunc(KA_GFX_ALPHA_FUNCTION_NOTEQUAL); },
         {{D3DRS_ALPHAFUNC, D3DCMP_NOTEQUAL}}},
        {"alpha ref 0.5", [](kaDxVisualContext* c) { c->setAlphaRefValue(0.5f); }, {{D3DRS_ALPHAREF, 127}}},
        {"alpha ref 1.0", [](kaDxVisualContext* c) { c->setAlphaRefValue(1.0f); }, {{D3DRS_ALPHAREF, 255}}},
        {"clipping", [](kaDxVisualContext* c) { c->setViewportClippingState(false); }, {{D3DRS_CLIPPING, 0}}},
        {"colour mask",
         [](kaDxVisualContext* c) { c->setColorMask(true, false, true, false); },
         {{D3DRS_COLORWRITEENABLE, 5}}},
        {"flat shading",
         [](kaDxVisualContext* c) { c->setShadingMode(KA_GFX_SHADING_MODE_FACET); },
         {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}},
        {"depth off", [](kaDxVisualContext* c) { c->setDepthTestState(false); }, {{D3DRS_ZENABLE, D3DZB_FALSE}}},
        {"depth func",
         [](kaDxVisualContext* c) { c->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_GREATER); },
         {{D3DRS_ZFUNC, D3DCMP_GREATER}}},
        {"depth write", [](kaDxVisualContext* c) { c->setDepthWriteState(false); }, {{D3DRS_ZWRITEENABLE, 0}}},
        {"wireframe",
         [](kaDxVisualContext* c) { c->setRenderMode(KA_GFX_RENDER_MODE_LINES); },
         {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}},
        {"points",
         [](kaDxVisualContext* c) { c->setRenderMode(KA_GFX_RENDER_MODE_POINTS); },
         {{D3DRS_FILLMODE, D3DFILL_POINT}}},
        {"blending", [](kaDxVisualContext* c) { c->setBlendingState(true); }, {{D3DRS_ALPHABLENDENABLE, 1}}},
        {"blend factors",
         [](kaDxVisualContext* c) {
             // Two writes, source factor before destination factor.
             c->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_DESTINATION_COLOR,
                                             KA_GFX_BLENDING_FUNCTION_ONE_MINUS_DESTINATION_ALPHA);
         },
         {{D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA}}},
        {"stencil", [](kaDxVisualContext* c) { c->setStencilState(true); }, {{D3DRS_STENCILENABLE, 1}}},
        {"stencil ref", [](kaDxVisualContext* c) { c->setStencilRefVal(7); }, {{D3DRS_STENCILREF, 7}}},
        {"stencil func",
         [](kaDxVisualContext* c) { c->setStencilFunc(KA_GFX_STENCIL_FUNCTION_LEQUAL); },
         {{D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL}}},
        {"stencil ops",
         [](kaDxVisualContext* c) {
             // Arguments are stencil-fail, depth-pass, depth-fail; the log order is FAIL, PASS,
             // ZFAIL, and the engine's INCR becomes the saturating INCRSAT.
             c->setStencilOps(KA_GFX_STENCIL_OPERATION_REPLACE, KA_GFX_STENCIL_OPERATION_INCR,
                              KA_GFX_STENCIL_OPERATION_KEEP);
         },
         {{D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE},
          {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
          {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP}}},
        {"stencil ops wrap",
         [](kaDxVisualContext* c) {
             // The wrapping engine operations map to Direct3D's plain INCR and DECR, which wrap.
             c->setStencilOps(KA_GFX_STENCIL_OPERATION_INCR_WRAP, KA_GFX_STENCIL_OPERATION_DECR_WRAP,
                              KA_GFX_STENCIL_OPERATION_INVERT);
         },
         {{D3DRS_STENCILFAIL, D3DSTENCILOP_INCR},
          {D3DRS_STENCILPASS, D3DSTENCILOP_DECR},
          {D3DRS_STENCILZFAIL, D3DSTENCILOP_INVERT}}},
        {"stencil masks",
         [](kaDxVisualContext* c) {
             // The read mask goes to STENCILMASK and the write mask to STENCILWRITEMASK, one write
             // each.
             c->setStencilReadMask(0x0F);
             c->setStencilWriteMask(0xF0);
         },
         {{D3DRS_STENCILMASK, 0x0F}, {D3DRS_STENCILWRITEMASK, 0xF0}}},
        {"dither", [](kaDxVisualContext* c) { c->setDitherState(true); }, {{D3DRS_DITHERENABLE, 1}}},
        {"normals", [](kaDxVisualContext* c) { c->setNormalizeNormalsState(true); }, {{D3DRS_NORMALIZENORMALS, 1}}},
        {"cull back",
         [](kaDxVisualContext* c) {
             // Culling is off after the reset, so the mode call writes nothing; only turning
             // culling on writes the stored BACK mode, as CW.
             c->setCullFaceMode(KA_GFX_CULL_FACE_MODE_BACK);
             c->setCullFaceState(true);
         },
         {{D3DRS_CULLMODE, D3DCULL_CW}}},
        {"cull front while on",
         [](kaDxVisualContext* c) {
             // Turning culling on first writes the default mode (CW); the mode change then writes
             // again while culling is on, giving two writes of the same state.
             c->setCullFaceState(true);
             c->setCullFaceMode(KA_GFX_CULL_FACE_MODE_FRONT);
         },
         {{D3DRS_CULLMODE, D3DCULL_CW}, {D3DRS_CULLMODE, D3DCULL_CCW}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset runs before written() clears the log, so its own writes do not appear in the
        // case's log.
        context()->resetToDefault(KA_GFX_DEFAULT_STATE_ALL);
        long long counted = 0;
        kaReportCapture reports;
        const StateLog log = written([&] { c.set(context()); }, &counted);
        EXPECT_EQ(c.expected, log);
        // Each write counts as exactly one state change.
        EXPECT_EQ(static_cast<long long>(c.expected.size()), counted);
        // The device holds the last value written to each state.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Only the last write to each state is compared with the device, because earlier ones
            // are overwritten; in the last case the CW entry is skipped and CCW is checked.
            bool last = true;
            for (size_t j = i + 1; j < c.expected.size(); ++j)
                last = last && c.expected[j].first != c.expected[i].first;
            if (last) {
                EXPECT_EQ(c.expected[i].second, state(c.expected[i].first));
            }
        }
        // A valid setter must raise no internal-error report.
        EXPECT_EQ(0, reports.count(KA_REPORT_LEVEL_INTERNAL_ERROR));
    }
}

TEST_F(Dx9RenderStateTest, GettersAnswerTheStoredValuesAndSetWritesAgainWhenUnchanged)
{
    // The getter answers the stored float, not the 127 the device holds.
    context()->setAlphaRefValue(0.5f);
    EXPECT_FLOAT_EQ(0.5f, context()->getAlphaRefValue());
    context()->setStencilOps(KA_GFX_STENCIL_OPERATION_ZERO, KA_GFX_STENCIL_OPERATION_DECR,
                             KA_GFX_STENCIL_OPERATION_INVERT);
    KA_GFX_STENCIL_OPERATION sf, zp, zf;
    context()->getStencilOps(sf, zp, zf);
    EXPECT_EQ(KA_GFX_STENCIL_OPERATION_ZERO, sf);
    EXPECT_EQ(KA_GFX_STENCIL_OPERATION_DECR, zp);
    EXPECT_EQ(KA_GFX_STENCIL_OPERATION_INVERT, zf);
    context()->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_ONE, KA_GFX_BLENDING_FUNCTION_ZERO);
    KA_GFX_BLENDING_FUNCTION src, dst;
    context()->getBlendingSourceDestination(src, dst);
    EXPECT_EQ(KA_GFX_BLENDING_FUNCTION_ONE, src);
    EXPECT_EQ(KA_GFX_BLENDING_FUNCTION_ZERO, dst);
    bool r, g, b, a;
    context()->setColorMask(false, true, false, true);
    context()->getColorMask(r, g, b, a);
    EXPECT_FALSE(r);
    EXPECT_TRUE(g);
    EXPECT_FALSE(b);
    EXPECT_TRUE(a);
    // No comparison with the stored value: each call writes and counts.
    long long counted = 0;
    // Two identical calls still produce two log entries and two counted changes.
    const StateLog log = written(
        [&] {
            context()->setDepthWriteState(true);
            context()->setDepthWriteState(true);
        },
        &counted);
    EXPECT_EQ(2u, log.size());
    EXPECT_EQ(2, counted);
}

TEST_F(Dx9RenderStateTest, CullModeIsWrittenOnlyWhileCullingIsOn)
{
    // With culling off, a mode change is stored but not written and not counted.
    context()->setCullFaceState(false);
    long long counted = 0;
    EXPECT_TRUE(written([&] { context()->setCullFaceMode(KA_GFX_CULL_FACE_MODE_FRONT); }, &counted).empty());
    EXPECT_EQ(0, counted);
    EXPECT_EQ(KA_GFX_CULL_FACE_MODE_FRONT, context()->getCullFaceMode());
    // The device keeps CULLMODE at NONE, its value while culling is off.
    EXPECT_EQ(DWORD(D3DCULL_NONE), state(D3DRS_CULLMODE));
    context()->setCullFaceState(true);
    // Turning culling on writes the stored FRONT mode, which converts to CCW.
    EXPECT_EQ(DWORD(D3DCULL_CCW), state(D3DRS_CULLMODE));
}

TEST_F(Dx9RenderStateTest, DisableSwitchesKeepTheirStatesOff)
{
    // The extension comes from the pool and is cast to the Direct3D type; the assertion below ends
    // the test if the pool returns null.
    kaSmartPointer<kaDxDisableExt> ext;
    ext.adopt(static_cast<kaDxDisableExt*>(
        kaDisableExt::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
    ASSERT_TRUE(ext);
    struct Case {
        kaDisableExt::KA_GFX_DISABLE_STATE state;
        std::function<void(kaDxVisualContext*)> enable;
        std::function<bool(kaDxVisualContext*)> get;
        D3DRENDERSTATETYPE renderState;
        DWORD off;
    } cases[] = {
        {kaDisableExt::KA_GFX_DISABLE_ALPHATEST, [](kaDxVisualContext* c) { c->setAlphaTestState(true); },
         [](kaDxVisualContext* c) { return c->getAlphaTestState(); }, D3DRS_ALPHATESTENABLE, 0},
        {kaDisableExt::KA_GFX_DISABLE_BLENDING, [](kaDxVisualContext* c) { c->setBlendingState(true); },
         [](kaDxVisualContext* c) { return c->getBlendingState(); }, D3DRS_ALPHABLENDENABLE, 0},
        {kaDisableExt::KA_GFX_DISABLE_CULLFACE, [](kaDxVisualContext* c) { c->setCullFaceState(true); },
         [](kaDxVisualContext* c) { return c->getCullFaceState(); }, D3DRS_CULLMODE, D3DCULL_NONE},
        {kaDisableExt::KA_GFX_DISABLE_DEPTHTEST, [](kaDxVisualContext* c) { c->setDepthTestState(true); },
         [](kaDxVisualContext* c) { return c->getDepthTestState(); }, D3DRS_ZENABLE, D3DZB_FALSE},
        {kaDisableExt::KA_GFX_DISABLE_CLIPPING, [](kaDxVisualContext* c) { c->setViewportClippingState(true); },
         [](kaDxVisualContext* c) { return c->getViewportClippingState(); }, D3DRS_CLIPPING, 0},
        {kaDisableExt::KA_GFX_DISABLE_STENCIL, [](kaDxVisualContext* c) { c->setStencilState(true); },
         [](kaDxVisualContext* c) { return c->getStencilState(); }, D3DRS_STENCILENABLE, 0},
        {kaDisableExt::KA_GFX_DISABLE_FOG, [](kaDxVisualContext* c) { c->setFogState(true); },
         [](kaDxVisualContext* c) { return c->getFogState(); }, D3DRS_FOGENABLE, 0},
    };
    for (const Case& c : cases) {
        // The failure trace shows the render state's number.
        SCOPED_TRACE(c.renderState);
        // While a switch is set, the enabling call leaves the getter false and the device at its
        // off value; for culling that value is CULLMODE NONE.
        ext->setDisableCapability(c.state, true);
        kaReportCapture reports;
        c.enable(context());
        EXPECT_FALSE(c.get(context()));
        EXPECT_EQ(c.off, state(c.renderState));
        // Clearing the switch at the end of each case keeps it from affecting later cases, and the
        // same enabling call now takes effect.
        ext->setDisableCapability(c.state, false);
        c.enable(context());
        EXPECT_TRUE(c.get(context()));
    }
}

TEST_F(Dx9RenderStateTest, ValuesOutsideTheirEnumerationAreReportedAndChangeNothing)
{
    kaReportCapture reports;
    const StateLog log = written([&] {
        // Each value is just past its table in ConversionTables or below zero: 8 compare
        // functions, 2 shade modes, 3 fill modes, 11 blend modes, 8 stencil operations, 3 fog
        // modes; stencil function 9 and depth function -1 are also outside.
        context()->setAlphaFunc(static_cast<KA_GFX_ALPHA_FUNCTION>(8));
        context()->setShadingMode(static_cast<KA_GFX_SHADING_MODE>(2));
        context()->setDepthTestFunction(static_cast<KA_GFX_DEPTH_TEST_FUNCTION>(-1));
        context()->setRenderMode(static_cast<KA_GFX_RENDER_MODE>(3));
        context()->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_ONE,
                                                static_cast<KA_GFX_BLENDING_FUNCTION>(11));
        context()->setStencilFunc(static_cast<KA_GFX_STENCIL_FUNCTION>(9));
        context()->setStencilOps(KA_GFX_STENCIL_OPERATION_KEEP, static_cast<KA_GFX_STENCIL_OPERATION>(8),
                                 KA_GFX_STENCIL_OPERATION_KEEP);
        context()->setCullFaceMode(static_cast<KA_GFX_CULL_FACE_MODE>(2));
        context()->setFogMode(static_cast<KA_GFX_FOG_MODE>(3));
    });
    // No setter writes anything; the message text is checked for four of them.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(
        1,
        reports.countContaining("(afunc >= KA_GFX_ALPHA_FUNCTION_NEVER) && (afunc <= KA_GFX_ALPHA_FUNCTION_ALWAYS)"));
    EXPECT_EQ(1,
              reports.countContaining("(mode >= KA_GFX_SHADING_MODE_FACET) && (mode <= KA_GFX_SHADING_MODE_SMOOTH)"));
    EXPECT_EQ(1,
              reports.countContaining("(destMode >= KA_GFX_BLENDING_FUNCTION_ZERO) && (destMode <= "
                                      "KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA_SATURATE)"));
    EXPECT_EQ(1, reports.countContaining("(mode >= KA_GFX_FOG_MODE_LINEAR) && (mode <= KA_GFX_FOG_MODE_EXP2)"));
    // Every rejected setter leaves the value the opened context already had.
    EXPECT_EQ(KA_GFX_ALPHA_FUNCTION_GEQUAL, context()->getAlphaFunc());
    EXPECT_EQ(KA_GFX_SHADING_MODE_SMOOTH, context()->getShadingMode());
    EXPECT_EQ(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL, context()->getDepthTestFunction());
    EXPECT_EQ(KA_GFX_RENDER_MODE_FILL, context()->getRenderMode());
    EXPECT_EQ(KA_GFX_STENCIL_FUNCTION_ALWAYS, context()->getStencilFunc());
    EXPECT_EQ(KA_GFX_FOG_MODE_EXP2, context()->getFogMode());

    // The blend equation: an unknown one is reported; a known one is written and not counted.
    long long counted = 0;
    // Five equations are known (indices 0 to 4), so 5 is rejected with its own message, and the
    // stored ADD stays.
    context()->setBlendingEquation_Dx(static_cast<KA_GFX_BLENDING_EQUATION>(5));
    EXPECT_EQ(1, reports.countContaining("Unknown blend equation 5."));
    EXPECT_EQ(KA_GFX_BLENDING_EQUATION_ADD, context()->getBlendingEquation_Dx());
    // A valid equation reaches the device's BLENDOP and the getter, yet adds nothing to the
    // state-change count.
    written([&] { context()->setBlendingEquation_Dx(KA_GFX_BLENDING_EQUATION_REVERSE_SUBTRACT); }, &counted);
    EXPECT_EQ(0, counted);
    EXPECT_EQ(DWORD(D3DBLENDOP_REVSUBTRACT), state(D3DRS_BLENDOP));
    EXPECT_EQ(KA_GFX_BLENDING_EQUATION_REVERSE_SUBTRACT, context()->getBlendingEquation_Dx());
}

TEST_F(Dx9RenderStateTest, ConversionTables)
{
    // Index i of an engine enum maps to values[i]; for example fill {3, 2, 1} is SOLID, WIREFRAME,
    // POINT for FILL, LINES, POINTS, and cull {1, 1, 2, 3} sends two engine values to NONE.
    struct Case {
        kaDxVisualContext::ENUM_TYPE type;
        std::vector<int> values;
    } cases[] = {
        {kaDxVisualContext::ENUM_COMPARE_FUNCTION, {1, 2, 3, 4, 5, 6, 7, 8}},
        {kaDxVisualContext::ENUM_SHADE_MODE, {1, 2}},
        {kaDxVisualContext::ENUM_FILL_MODE, {3, 2, 1}},
        {kaDxVisualContext::ENUM_BLEND_MODE, {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11}},
        {kaDxVisualContext::ENUM_BLEND_EQUATION, {1, 2, 3, 4, 5}},
        {kaDxVisualContext::ENUM_STENCIL_OP, {1, 2, 3, 4, 7, 5, 8, 6}},
        {kaDxVisualContext::ENUM_CULL_MODE, {1, 1, 2, 3}},
        {kaDxVisualContext::ENUM_ZBUF_STATE, {0, 1}},
        {kaDxVisualContext::ENUM_FOG_MODE, {3, 1, 2}},
        {kaDxVisualContext::ENUM_TEXTURE_FILTER, {1, 2, 1, 1, 2, 2, 3}},
        {kaDxVisualContext::ENUM_TEXTURE_ADDRESS, {3, 1, 3, 1}},
        {kaDxVisualContext::ENUM_TEXTURE_COORD_SOURCE, {0, 0x20000, 0x40000, 0x10000, 0x30000}},
        {kaDxVisualContext::ENUM_PRIMITIVE, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(c.values[i], kaDxVisualContext::convertVelmoraEnums_Dx(c.type, static_cast<int>(i)))
                << c.type << " " << i;
        kaReportCapture reports;
        // Index equal to the table size, one past the end, returns 0 and raises exactly one
        // internal error.
        EXPECT_EQ(0, kaDxVisualContext::convertVelmoraEnums_Dx(c.type, static_cast<int>(c.values.size())));
        EXPECT_EQ(1, reports.count(KA_REPORT_LEVEL_INTERNAL_ERROR));
    }
    kaReportCapture reports;
    // Thirteen tables are listed above; type 13 is rejected as an unknown table.
    EXPECT_EQ(0, kaDxVisualContext::convertVelmoraEnums_Dx(static_cast<kaDxVisualContext::ENUM_TYPE>(13), 0));
    EXPECT_EQ(1, reports.countContaining("Invalid internal enum type"));
}

TEST_F(Dx9RenderStateTest, SetupModesWritesTheStoredModesInOrder)
{
    context()->setAlphaRefValue(0.5f);
    context()->setCullFaceState(true);
    context()->setCullFaceMode(KA_GFX_CULL_FACE_MODE_FRONT);
    context()->setStencilOps(KA_GFX_STENCIL_OPERATION_ZERO, KA_GFX_STENCIL_OPERATION_REPLACE,
                             KA_GFX_STENCIL_OPERATION_INVERT);
    long long counted = 0;
    // ContextPeek runs the context's mode set-up directly, outside open and reset.
    const StateLog log = written([&] { ContextPeek::runSetupModes(context()); }, &counted);
    const std::vector<D3DRENDERSTATETYPE> order = {
        D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC,   D3DRS_ALPHAREF,      D3DRS_SHADEMODE,        D3DRS_CULLMODE,
        D3DRS_ZENABLE,         D3DRS_ZFUNC,       D3DRS_FILLMODE,      D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
        D3DRS_DESTBLEND,       D3DRS_BLENDOP,     D3DRS_STENCILENABLE, D3DRS_STENCILFAIL,      D3DRS_STENCILZFAIL,
        D3DRS_STENCILPASS,     D3DRS_STENCILFUNC, D3DRS_STENCILREF,    D3DRS_STENCILMASK,      D3DRS_STENCILWRITEMASK,
        D3DRS_NORMALIZENORMALS};
    // Asserted, so the indexing below stays inside the log.
    ASSERT_EQ(order.size(), log.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], log[i].first) << i;
    // 4 + 15 for the sixteen states of culling, depth, fill, blending and stencil, + normals.
    EXPECT_EQ(20, counted);
    // Alpha ref 0.5 is written as 127, and FRONT with culling on as CCW.
    EXPECT_EQ(127u, log[2].second);
    EXPECT_EQ(DWORD(D3DCULL_CCW), log[4].second);
    // Set-up writes FAIL, ZFAIL, PASS: ZERO (first argument), INVERT (third), REPLACE (second),
    // unlike the setter's FAIL, PASS, ZFAIL order.
    EXPECT_EQ(DWORD(D3DSTENCILOP_ZERO), log[13].second);
    EXPECT_EQ(DWORD(D3DSTENCILOP_INVERT), log[14].second);
    EXPECT_EQ(DWORD(D3DSTENCILOP_REPLACE), log[15].second);

    // The setting "normalizeNormals" decides the normals state.
    _settings.set("normalizeNormals", 1);
    kaReportCapture reports;
    // The set-up logs the setting it read and takes the normals state from it.
    ContextPeek::runSetupModes(context());
    EXPECT_EQ(1, reports.countContaining("normalizeNormals = 1"));
    EXPECT_TRUE(context()->getNormalizeNormalsState());
    EXPECT_EQ(1u, state(D3DRS_NORMALIZENORMALS));
}

TEST_F(Dx9RenderStateTest, SetupModesTurnsDitherOnBelow24ColourBitsOnly)
{
    // 32-bit back buffer: dithering stays as it was.
    context()->setDitherState(false);
    // No DITHERENABLE write at all with the default back buffer.
    StateLog log = written([&] { ContextPeek::runSetupModes(context()); });
    for (const auto& entry : log) EXPECT_NE(D3DRS_DITHERENABLE, entry.first);
    // 16-bit back buffer (when the adapter offers one for the window).
    releaseContext();
    // Reopens asking for 16 colour bits; the test is skipped when the window still gets 24 or
    // more.
    ASSERT_TRUE(opens(16));
    if (context()->getColorBitsPerPixel(_windowHandle) >= 24) GTEST_SKIP() << "no 16-bit back buffer";
    // Opening ends with the defaults (dithering off); the set-up of a reset turns it on.
    context()->setDitherState(false);
    // Below 24 colour bits the set-up turns dithering on, in both the stored state and the device.
    ContextPeek::runSetupModes(context());
    EXPECT_TRUE(context()->getDitherState());
    EXPECT_EQ(1u, state(D3DRS_DITHERENABLE));
}

TEST_F(Dx9RenderStateTest, NormalsAreNormalisedForReflectionVectorsAndEmulatedSphereMaps)
{
    // A camera-space reflection source on stage 3 forces NORMALIZENORMALS on at the device, while
    // the stored state keeps the false that was asked for.
    ContextPeek::texCoordSource(context())[3] = KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_REFLECTION_VEC;
    context()->setNormalizeNormalsState(false);
    EXPECT_FALSE(context()->getNormalizeNormalsState());
    EXPECT_EQ(1u, state(D3DRS_NORMALIZENORMALS));
    // A sphere map alone does not force it.
    ContextPeek::texCoordSource(context())[3] = KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP;
    context()->setNormalizeNormalsState(false);
    EXPECT_EQ(0u, state(D3DRS_NORMALIZENORMALS));
    // With hardware sphere mapping disabled, the sphere map again forces normalisation.
    ContextPeek::disableHardwareSphereMapping(context()) = true;
    context()->setNormalizeNormalsState(false);
    EXPECT_EQ(1u, state(D3DRS_NORMALIZENORMALS));
}

TEST_F(Dx9RenderStateTest, StencilWithoutStencilPlanesIsReported)
{
    kaReportCapture reports;
    // Stencil is turned on and stored even though the report says the target has no stencil
    // planes.
    context()->setStencilState(true);
    EXPECT_EQ(1, reports.countContaining("Stencil enabled, but render target does not contain any stencil planes."));
    EXPECT_TRUE(context()->getStencilState());
    reports.clear();
    releaseContext();
    // Reopens with other arguments; the test is skipped unless the window then has stencil bits.
    ASSERT_TRUE(opens(-1, -1, 24, 8));
    if (context()->getStencilBitsPerPixel(_windowHandle) < 1) GTEST_SKIP() << "no stencil format";
    context()->setStencilState(true);
    EXPECT_EQ(0, reports.countContaining("stencil planes"));
}

TEST_F(Dx9RenderStateTest, SettersWithoutADeviceStoreOrReport)
{
    releaseContext();
    // A new context without open has no device.
    makeContext();
    kaReportCapture reports;
    // The depth function is stored, and the failed device check is reported.
    context()->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_ALWAYS);
    EXPECT_EQ(KA_GFX_DEPTH_TEST_FUNCTION_ALWAYS, context()->getDepthTestFunction());
    EXPECT_EQ(1, reports.countContaining("'deviceExists_Dx()'"));
    // Fog needs the device: nothing changes.
    context()->setFogDensity(0.5f);
    EXPECT_FLOAT_EQ(0.0f, context()->getFogDensity());
    // Once open, the stored modes reach the device.
    ASSERT_EQ(0, context()->open());
    // Open writes its own defaults, so the device gets LEQUAL rather than the stored ALWAYS.
    EXPECT_EQ(DWORD(D3DCMP_LESSEQUAL), state(D3DRS_ZFUNC)); // the defaults of open win
}

TEST_F(Dx9RenderStateTest, FogSettersWriteAtOnceAndGettersDoNotAskTheDevice)
{
    struct Case {
        const char* name;
        std::function<void(kaDxVisualContext*)> set;
        D3DRENDERSTATETYPE state;
        DWORD value;
    } cases[] = {
        {"on", [](kaDxVisualContext* c) { c->setFogState(true); }, D3DRS_FOGENABLE, 1},
        {"linear", [](kaDxVisualContext* c) { c->setFogMode(KA_GFX_FOG_MODE_LINEAR); }, D3DRS_FOGVERTEXMODE, 3},
        {"exp", [](kaDxVisualContext* c) { c->setFogMode(KA_GFX_FOG_MODE_EXP); }, D3DRS_FOGVERTEXMODE, 1},
        {"exp2", [](kaDxVisualContext* c) { c->setFogMode(KA_GFX_FOG_MODE_EXP2); }, D3DRS_FOGVERTEXMODE, 2},
        {"density", [](kaDxVisualContext* c) { c->setFogDensity(0.25f); }, D3DRS_FOGDENSITY, floatBits(0.25f)},
        {"start", [](kaDxVisualContext* c) { c->setFogNear(2.5f); }, D3DRS_FOGSTART, floatBits(2.5f)},
        {"end", [](kaDxVisualContext* c) { c->setFogFar(40.0f); }, D3DRS_FOGEND, floatBits(40.0f)},
        {"colour", [](kaDxVisualContext* c) { c->setFogColor(kaVec4f(1.0f, 0.5f, 0.0f, 1.0f)); }, D3DRS_FOGCOLOR,
         0xFFFF7F00},
        {"colour out of range", [](kaDxVisualContext* c) { c->setFogColor(kaVec4f(1.5f, -0.5f, 0.0f, 0.0f)); },
         D3DRS_FOGCOLOR, 0x007E8100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the fog dirty flag first means the check below sees only what this setter
        // marked.
        context()->clearDirtyFlags(kaDxVisualContext::DIRTY_FOG);
        long long counted = 0;
        const StateLog log = written([&] { c.set(context()); }, &counted);
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.state, log[0].first);
        // Float states such as density, start and end are written as the float's bit pattern.
        EXPECT_EQ(c.value, log[0].second);
        EXPECT_EQ(1, counted);
        EXPECT_EQ(c.value, state(c.state));
        // Only FOGENABLE and FOGVERTEXMODE writes mark fog dirty.
        const bool marks = c.state == D3DRS_FOGENABLE || c.state == D3DRS_FOGVERTEXMODE;
        EXPECT_EQ(marks, context()->isAnythingDirty(kaDxVisualContext::DIRTY_FOG));
    }
    // Resetting the call counts first lets the check below prove the getters read the stored
    // values, including the unclamped colour, without asking the device.
    seam().resetCalls();
    EXPECT_TRUE(context()->getFogState());
    EXPECT_EQ(KA_GFX_FOG_MODE_EXP2, context()->getFogMode());
    EXPECT_FLOAT_EQ(0.25f, context()->getFogDensity());
    EXPECT_FLOAT_EQ(2.5f, context()->getFogNear());
    EXPECT_FLOAT_EQ(40.0f, context()->getFogFar());
    kaVec4f color;
    context()->getFogColor(color);
    EXPECT_EQ(kaVec4f(1.5f, -0.5f, 0.0f, 0.0f), color);
    EXPECT_EQ(0, seam().calls("IDirect3DDevice9::GetRenderState"));

    // The same density twice: written and counted twice.
    long long counted = 0;
    // Repeating a density is written and counted each time.
    EXPECT_EQ(2u,
              written(
                  [&] {
                      context()->setFogDensity(0.25f);
                      context()->setFogDensity(0.25f);
                  },
                  &counted)
                  .size());
    EXPECT_EQ(2, counted);
}

TEST_F(Dx9RenderStateTest, SetupFogRewritesAllSix)
{
    releaseContext();
    // A fresh context, so its fog state is the new context's defaults.
    makeContext();
    // A new context's fog, as setupFog finds it during open.
    seam().renderStates.clear();
    ASSERT_EQ(0, context()->open());
    long long counted = 0;
    // Fog defaults restored before the set-up runs.
    context()->resetToDefault(KA_GFX_DEFAULT_STATE_FOG);
    const StateLog log = written([&] { ContextPeek::runSetupFog(context()); }, &counted);
    // Six writes in this order: fog off, vertex mode 2 (EXP2), density 0, opaque black, start 1.0,
    // end 1000.0.
    const StateLog expected = {
        {D3DRS_FOGENABLE, 0},         {D3DRS_FOGVERTEXMODE, 2},          {D3DRS_FOGDENSITY, 0},
        {D3DRS_FOGCOLOR, 0xFF000000}, {D3DRS_FOGSTART, floatBits(1.0f)}, {D3DRS_FOGEND, floatBits(1000.0f)}};
    EXPECT_EQ(expected, log);
    EXPECT_EQ(6, counted);
}

TEST_F(Dx9RenderStateTest, LinearFogColoursADistantQuad)
{
    context()->setFogColor(kaVec4f(1.0f, 0.0f, 0.0f, 1.0f));
    context()->setFogMode(KA_GFX_FOG_MODE_LINEAR);
    context()->setFogNear(0.0f);
    // Linear fog from 0 to 0.1 with red fog colour; the quad at -0.5 lies past the end, so fog
    // covers it fully.
    context()->setFogFar(0.1f);
    // The view carries the handedness flip: a quad in front of the camera (negative engine z) lies
    // at a positive fog distance.
    for (bool fog : {false, true}) {
        beginFrame();
        // Fog is toggled after beginFrame, so the same draw shows the blue quad with fog off and
        // pure red with it on.
        context()->setFogState(fog);
        drawQuad(-0.5f, 0xFF0000FF);
        EXPECT_EQ(fog ? 0x00FF0000u : 0x000000FFu, centre()) << fog;
        context()->endDraw();
    }
}

TEST_F(Dx9RenderStateTest, DepthTestCullingAndBlendingShowInADraw)
{
    // Depth: a far quad after a near one is hidden with LEQUAL, shown with ALWAYS.
    beginFrame();
    // The green near quad fills the depth buffer; the red far quad then fails LEQUAL and the
    // centre stays green.
    drawQuad(-0.5f, 0xFF00FF00);
    drawQuad(0.5f, 0xFFFF0000);
    EXPECT_EQ(0x0000FF00u, centre());
    // With ALWAYS the same far quad passes and replaces the green.
    context()->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_ALWAYS);
    drawQuad(0.5f, 0xFFFF0000);
    EXPECT_EQ(0x00FF0000u, centre());
    context()->endDraw();
    // LEQUAL is restored so the culling frames test depth from the default.
    context()->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL);

    // Culling: back faces (clockwise on screen after the flip) are culled, front faces with FRONT.
    context()->setCullFaceState(true);
    for (int mode = 0; mode < 2; ++mode) {
        // Modes 0 and 1 are the only valid cull modes, since 2 is rejected in the out-of-range
        // test.
        context()->setCullFaceMode(static_cast<KA_GFX_CULL_FACE_MODE>(mode));
        for (bool ccw : {false, true}) {
            beginFrame();
            drawQuad(0.0f, 0xFFFFFFFF, ccw);
            // The clear is black and the quad white, so any non-zero centre means the quad
            // survived culling.
            const bool drawn = centre() != 0;
            context()->endDraw();
            // Exactly one winding survives each mode, and the modes keep opposite ones.
            EXPECT_EQ(drawn, (mode == 0) == ccw) << "mode " << mode << " ccw " << ccw;
        }
    }
    context()->setCullFaceState(false);

    // Blending: source alpha over the target.
    beginFrame(0xFF0000FF);
    context()->setBlendingState(true);
    context()->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA,
                                            KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
    drawQuad(0.0f, 0x80FF0000);
    const DWORD blended = centre();
    context()->endDraw();
    // Alpha 0x80 is about 0.502, so red 255 × 0.502 ≈ 0x80 and blue 255 × 0.498 ≈ 0x7F, within 2
    // for rounding.
    EXPECT_NEAR(0x80, (blended >> 16) & 0xFF, 2);
    EXPECT_NEAR(0x7F, blended & 0xFF, 2);
    // Blending is turned off again before the test ends.
    context()->setBlendingState(false);
}
