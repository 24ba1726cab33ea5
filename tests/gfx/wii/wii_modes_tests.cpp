// Render modes and fog of the Wii context: what the setters mark, what the mode update writes and in
// which order, and the video mode.
#include "WiiContextFixture.h"

#include <cstdio>

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

typedef kaWiiVisualContext Context;

unsigned int bit(Context::KA_GFX_MODE_UPDATE_WII mode)
{
    return 1u << mode;
}

// Perspective and orthographic projections of near 1 and far 3 (exact in single precision).
const kaMatrix44f kPerspective(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0);
const kaMatrix44f kOrthographic(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -2, 1);

class WiiModesTest : public WiiContextTest {
protected:
    void SetUp() override
    {
        WiiContextTest::SetUp();
        ASSERT_EQ(0, openContext());
        context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, kPerspective);
        flush();
        clearList();
    }

    // The fog of near 1, far 3 at start 1, end 3 in colour (1, 0.5, 0).
    void linearFog()
    {
        context()->setFogState(true);
        context()->setFogMode(KA_GFX_FOG_MODE_LINEAR);
        context()->setFogNear(1.0f);
        context()->setFogFar(3.0f);
        context()->setFogColor(kaVec4f(1.0f, 0.5f, 0.0f, 1.0f));
    }
};

} // namespace

TEST_F(WiiModesTest, TheModeUpdateWritesTheMarkedGroupsInItsOrder)
{
    // Set in another order than the update writes them.
    context()->setCullFaceState(true);
    context()->setCullFaceMode(KA_GFX_CULL_FACE_MODE_BACK);
    linearFog();
    context()->setAlphaTestState(true);
    context()->setAlphaFunc(KA_GFX_ALPHA_FUNCTION_GREATER);
    context()->setAlphaRefValue(0.5f);
    context()->setBlendingState(true);
    context()->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_SOURCE_ALPHA,
                                            KA_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
    context()->setDepthTestState(true);
    context()->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
    context()->setDepthWriteState(true);
    const long long validations = *Context::getStatisticCounter(KA_GFX_STATISTIC_STATE_VALIDATE_COUNT);
    flush();
    EXPECT_EQ(validations + 1, *Context::getStatisticCounter(KA_GFX_STATISTIC_STATE_VALIDATE_COUNT));
    // Depth: compare on, LEQUAL (3), update on. Blend: mask, then blend on, destination factor 5, source
    // factor 4, logic operation NOOP (5). Alpha compare: GREATER (4) against 0.5 x 255 = 127, always (7) for
    // the second function. Fog, linear in perspective (2): a = 3 x 1 / (2 x 2) = 0.75 and b = 3/2 halved to
    // 0.75 with shift 2, so a / 4 = 0.1875; b x 8388638 = 6291478; c = 1 / 2; colour (255, 127, 0).
    // Cull: the back face is the hardware's code 2.
    EXPECT_TRUE(sameLoads(written(),
                          "61 40 00 00 17"
                          "61 FE 00 FF E3  61 41 00 54 A1"
                          "61 F3 3C 00 7F"
                          "61 EE 03 E4 00  61 EF 60 00 16  61 F0 00 00 02  61 F1 43 F0 00  61 F2 FF 7F 00"
                          "61 FE 00 C0 00  61 00 00 80 00"));
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiModesTest, SwitchedOffStatesWriteTheirNeutralForms)
{
    struct OffCase {
        const char* name;
        std::function<void(Context*)> set;
        const char* bytes;
    };
    const OffCase cases[] = {
        // Blending off: blend type 0 whatever the Wii blend mode; the factors stay.
        {"blending off",
         [](Context* c) {
             c->setBlendMode_WII(Context::KA_GFX_WII_BLEND_MODE_SUBTRACT);
             c->setBlendingSourceDestination(KA_GFX_BLENDING_FUNCTION_ONE, KA_GFX_BLENDING_FUNCTION_DESTINATION_ALPHA);
             c->setBlendingState(false);
         },
         "61 FE 00 FF E3  61 41 00 51 C0"},
        // Alpha test off: "always" with the stored reference.
        {"alpha test off",
         [](Context* c) {
             c->setAlphaFunc(KA_GFX_ALPHA_FUNCTION_LESS);
             c->setAlphaRefValue(1.0f);
             c->setAlphaTestState(false);
         },
         "61 F3 3F 00 FF"},
        // Depth test off: compare off, the function and the update as set.
        {"depth test off",
         [](Context* c) {
             c->setDepthTestFunction(KA_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
             c->setDepthTestState(false);
         },
         "61 40 00 00 16"},
        {"culling off", [](Context* c) { c->setCullFaceState(false); }, "61 FE 00 C0 00  61 00 00 00 00"},
        {"front faces culled",
         [](Context* c) {
             c->setCullFaceState(true);
             c->setCullFaceMode(KA_GFX_CULL_FACE_MODE_FRONT);
         },
         "61 FE 00 C0 00  61 00 00 40 00"},
    };
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearList();
        c.set(context());
        flush();
        EXPECT_TRUE(sameLoads(written(), c.bytes));
    }
}

TEST_F(WiiModesTest, WiiBlendModesAndLogicOperations)
{
    // A logic operation changed under BLEND marks nothing; switching to LOGIC writes it.
    context()->setBlendingState(true);
    flush();
    context()->setBlendLogicMode_WII(Context::KA_GFX_WII_BLEND_LOGIC_MODE_XOR);
    EXPECT_EQ(0u, context()->getNeedsValidate());
    clearList();
    context()->setBlendMode_WII(Context::KA_GFX_WII_BLEND_MODE_LOGIC);
    EXPECT_EQ(bit(Context::KA_GFX_MODE_UPDATE_BLEND), context()->getNeedsValidate());
    flush();
    // Logic enable (bit 1), source ONE (0x100) ... as set by the defaults: source alpha 4, destination 5.
    EXPECT_TRUE(sameLoads(written(), "61 FE 00 FF E3  61 41 00 64 A2"));

    // The subtractive modes that take the source alpha need the TEV as well.
    struct TevCase {
        Context::KA_GFX_WII_BLEND_MODE mode;
        bool tev;
    };
    const TevCase cases[] = {{Context::KA_GFX_WII_BLEND_MODE_BLEND, false},
                             {Context::KA_GFX_WII_BLEND_MODE_SUBTRACT, false},
                             {Context::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA, true},
                             {Context::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA, true}};
    for (const TevCase& c : cases) {
        SCOPED_TRACE(c.mode);
        context()->setBlendMode_WII(c.mode);
        flush();
        context()->setBlendingState(true);
        EXPECT_EQ(c.tev, (context()->getNeedsValidate() & bit(Context::KA_GFX_MODE_UPDATE_TEV)) != 0);
    }
    // Subtract: blend and subtract bits (0x801).
    // Leaving a subtractive mode with alpha compiles the TEV program again, without its blending stage.
    clearList();
    context()->setBlendMode_WII(Context::KA_GFX_WII_BLEND_MODE_SUBTRACT);
    flush();
    EXPECT_TRUE(sameLoads(written(), "61 FE 00 FF E3  61 41 00 6C A1" + untexturedTevProgram()));
}

TEST_F(WiiModesTest, TheScissorIsMarkedOnlyWhereItCounts)
{
    context()->setScissorType(KA_GFX_SCISSOR_TYPE_EQUALS_VIEWPORT);
    flush();
    context()->setScissor(1, 2, 3, 4);
    EXPECT_EQ(0u, context()->getNeedsValidate());
    int x, y, w, h;
    context()->getScissor(x, y, w, h);
    EXPECT_EQ(3, w);
    context()->setScissoringState(true);
    EXPECT_TRUE(context()->getScissoringState());
    EXPECT_EQ(bit(Context::KA_GFX_MODE_UPDATE_SCISSOR), context()->getNeedsValidate());
    flush();
    context()->setScissor(0, 0, 8, 8);
    context()->setScissorWindow(0, 0, 8, 8);
    EXPECT_EQ(bit(Context::KA_GFX_MODE_UPDATE_SCISSOR), context()->getNeedsValidate());
    // The scissor and clipping groups write nothing.
    clearList();
    flush();
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiModesTest, FogNearAndFarComeFromTheProjection)
{
    linearFog();
    // Orthographic, element 10 = -1: near ((a + 1) / (b / 2)) / 2 = 1, far a / (b / 2) - near = 3. Linear
    // orthographic fog (10): a = (3 - 1) / (3 - 1) = 1, c = (1 - 1) / 2 = 0, no b.
    context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, kOrthographic);
    flush();
    // The fog is written before the matrices, the TEV program (compiled again for the new matrices) after.
    std::vector<std::string> names = {"BP EE", "BP EF", "BP F0", "BP F1", "BP F2", "XF 0000", "XF 1020"};
    const std::vector<std::string> tev = untexturedTevRegisters();
    names.insert(names.end(), tev.begin(), tev.end());
    EXPECT_EQ(names, registerNames(written()));
    Bytes fog = written();
    fog.resize(25);
    EXPECT_TRUE(sameLoads(fog, "61 EE 03 F8 00  61 EF 00 00 00  61 F0 00 00 00  61 F1 50 00 00  61 F2 FF 7F 00"));

    // Fog off: type 0 in the same registers.
    clearList();
    context()->setFogState(false);
    context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, kPerspective);
    flush();
    Bytes off = written();
    off.resize(25);
    EXPECT_TRUE(sameLoads(off, "61 EE 03 E4 00  61 EF 60 00 16  61 F0 00 00 02  61 F1 03 F0 00  61 F2 FF 7F 00"));
}

TEST_F(WiiModesTest, WithoutAProjectionTheFogIsSwitchedOff)
{
    linearFog();
    context()->popMatrix(KA_GFX_MATRIX_STACK_PROJECTION);
    ASSERT_EQ(nullptr, context()->getMatrix(KA_GFX_MATRIX_STACK_PROJECTION));
    kaReportCapture reports;
    flush();
    EXPECT_EQ(1, reports.countContaining("Drawing with no projection matrix set"));
    std::vector<Load> fog;
    for (const Load& load : decode(written())) {
        if (load.kind == Load::BP && load.address >= 0xEE && load.address <= 0xF2) fog.push_back(load);
    }
    ASSERT_EQ(5u, fog.size());
    // Function 0 and the perspective flag clear: no fog.
    EXPECT_EQ(0u, fog[3].words[0] >> 20);
    // The position matrix follows; there is no projection to load.
    EXPECT_EQ(std::vector<std::string>({"BP EE", "BP EF", "BP F0", "BP F1", "BP F2", "XF 0000"}),
              registerNames(written()));
}

TEST_F(WiiModesTest, MakingTheModesCurrentWritesEveryGroupOnce)
{
    const long long lighting = *Context::getStatisticCounter(KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT);
    context()->makeModesCurrent();
    EXPECT_EQ(0xFFFFFFFFu, context()->getNeedsValidate());
    flush();
    EXPECT_EQ(lighting + 1, *Context::getStatisticCounter(KA_GFX_STATISTIC_LIGHTING_VALIDATE_COUNT));
    // Depth, blend, alpha compare, fog, cull, the position matrix and the projection, then the lighting
    // (lighting off: one channel, both channels from the vertex colour), the TEV program, the four swap
    // tables, the four konstant colours and the three colour registers.
    std::vector<std::string> names({"BP 40",   "BP FE",   "BP 41",   "BP F3",   "BP EE",   "BP EF",
                                    "BP F0",   "BP F1",   "BP F2",   "BP FE",   "BP 00",   "XF 0000",
                                    "XF 1020", "BP FE",   "BP 00",   "XF 1009", "XF 100E", "XF 1010",
                                    "XF 100A", "XF 100C", "XF 100F", "XF 1011", "XF 100B", "XF 100D"});
    const std::vector<std::string> tev = untexturedTevRegisters();
    names.insert(names.end(), tev.begin(), tev.end());
    for (int table = 0; table < 4; ++table) {
        char ksel[2][8];
        std::snprintf(ksel[0], sizeof ksel[0], "BP %02X", 0xF6 + 2 * table);
        std::snprintf(ksel[1], sizeof ksel[1], "BP %02X", 0xF7 + 2 * table);
        names.insert(names.end(), {"BP FE", ksel[0], "BP FE", ksel[1]});
    }
    names.insert(names.end(), {"BP E0", "BP E1", "BP E2", "BP E3", "BP E4", "BP E5", "BP E6", "BP E7"});
    names.insert(names.end(), {"BP E2", "BP E3", "BP E3", "BP E3", "BP E4", "BP E5", "BP E5", "BP E5"});
    names.insert(names.end(), {"BP E6", "BP E7", "BP E7", "BP E7"});
    EXPECT_EQ(names, registerNames(written()));
    EXPECT_TRUE(context()->getCopyFilterState_WII());
}

TEST_F(WiiModesTest, DestinationAlphaIsWrittenAtOnce)
{
    context()->setDestinationAlpha_WII(true, 0x80);
    EXPECT_TRUE(sameLoads(written(), "61 42 00 01 80"));
    bool enable = false;
    unsigned char value = 0;
    context()->getDestinationAlpha_WII(enable, value);
    EXPECT_TRUE(enable);
    EXPECT_EQ(0x80, value);
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiModesTest, StatesTheWiiDoesNotHave)
{
    context()->setStencilState(true);
    context()->setStencilRefVal(5);
    context()->setStencilWriteMask(0xFF);
    EXPECT_FALSE(context()->getStencilState());
    EXPECT_EQ(0u, context()->getStencilRefVal());
    EXPECT_EQ(0u, context()->getStencilWriteMask());
    context()->setRenderMode(KA_GFX_RENDER_MODE_LINES);
    EXPECT_EQ(KA_GFX_RENDER_MODE_FILL, context()->getRenderMode());
    context()->setShadingMode(KA_GFX_SHADING_MODE_FACET);
    EXPECT_EQ(KA_GFX_SHADING_MODE_FACET, context()->getShadingMode());
    EXPECT_EQ(0u, context()->getNeedsValidate());
    // Vertex blending marks the matrices, only on a change.
    context()->setVertexBlendingState(true);
    EXPECT_EQ(bit(Context::KA_GFX_MODE_UPDATE_MATRICES), context()->getNeedsValidate());
    flush();
    context()->setVertexBlendingState(true);
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiModesTest, VideoModeFieldsAndSwapInterval)
{
    struct VideoCase {
        float refresh;
        int interval;
        int expected;
    };
    const VideoCase cases[] = {{29.97f, 1, 2}, {60.0f, 1, 1}, {60.0f, 3, 3}, {50.0f, 0, 1}, {24.0f, 1, 1}};
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.refresh);
        makeContext();
        kaVideoFormat format = {};
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&format);
        bytes[1] = 0;
        format._width = 1;  // field count
        format._height = 2; // field size
        format._refreshRate = c.refresh;
        format._presentationInterval = c.interval;
        bytes[20] = KA_GFX_VIDEO_FORMAT_PAL;
        EXPECT_EQ(0, context()->setVideoMode(format));
        kaVideoFormat back = {};
        context()->getVideoMode(back);
        const unsigned char* backBytes = reinterpret_cast<const unsigned char*>(&back);
        EXPECT_EQ(c.expected, back._presentationInterval);
        EXPECT_EQ(1, back._width);
        EXPECT_EQ(2, back._height);
        EXPECT_EQ(0, backBytes[1]);
        EXPECT_EQ(KA_GFX_VIDEO_FORMAT_PAL, backBytes[20]);
    }
    // Refused while open.
    ASSERT_EQ(0, openContext());
    kaVideoFormat format = {};
    EXPECT_EQ(1, context()->setVideoMode(format));
}
