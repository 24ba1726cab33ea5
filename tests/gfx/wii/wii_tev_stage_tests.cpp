// The texture-environment stage state of the Wii context: the engine functions and their presets, the
// colour registers and konstant colours (and their register loads), the swap tables, and the calls that
// name a stage, row, selection or register that does not exist.
#include "WiiContextFixture.h"

#include <kaTestSupport.h>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

typedef kaWiiVisualContext VC;

// Fixture whose set-up runs the base set-up and then openSettled before every test, so each test
// begins from an opened context.
class WiiTevStageTest : public WiiContextTest {
protected:
    void SetUp() override
    {
        WiiContextTest::SetUp();
        openSettled();
    }
};

// Bit of the TEV update mode within getNeedsValidate; a test ANDs with it to see whether a setter
// flagged the TEV program for rebuilding.
const unsigned int kTev = 1u << VC::KA_GFX_MODE_UPDATE_TEV;

} // namespace

TEST_F(WiiTevStageTest, EngineFunctionsSetTheirPresetsAndStageZeroReadsTheRasterisedColour)
{
    context()->setTextureStageFunc(0, KA_GFX_TEXTURE_FUNCTION_ADD);
    // ADD is TEXC + CPREV; stage 0 has no previous stage and stores the rasterised colour instead.
    expectColorInputs(0, VC::KA_GFX_TEXTURE_COLOR_INPUT_TEXC, VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO,
                      VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO, VC::KA_GFX_TEXTURE_COLOR_INPUT_RASC);
    // The alpha side does the same substitution: stage 0's alpha input d becomes the rasterised
    // alpha instead of the previous stage's alpha.
    VC::KA_GFX_TEXTURE_ALPHA_INPUT a, b, c, d;
    context()->getTextureStageAlphaInput(0, a, b, c, d);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_ALPHA_INPUT_RASA, d);
    // Setting a function marks the TEV update as pending; nothing is written until a flush.
    EXPECT_NE(0u, context()->getNeedsValidate() & kTev);
    // The stored settings are no preset any more: the engine getter answers MODULATE.
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_MODULATE, context()->getTextureStageFunc(0));

    // Stage 1 has a previous stage, so ADD's inputs are stored unchanged and the getter recognises
    // the preset again; the later REPLACE overwrites them completely.
    context()->setTextureStageFunc(1, KA_GFX_TEXTURE_FUNCTION_ADD);
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_ADD, context()->getTextureStageFunc(1));
    context()->setTextureStageFunc(1, KA_GFX_TEXTURE_FUNCTION_REPLACE);
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_REPLACE, context()->getTextureStageFunc(1));

    // A preset the engine has no name for answers REPLACE with a warning.
    kaReportCapture reports;
    // ADD_SMOOTH is a Wii preset with no engine counterpart, so the engine getter falls back to
    // REPLACE and reports it once.
    context()->setTextureStageFunc_WII(2, VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD_SMOOTH);
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_REPLACE, context()->getTextureStageFunc(2));
    EXPECT_EQ(1, reports.countContaining("texture function for stage 2 is not replace, modulate, or add"));
    // Stage 16 lies outside 0..15: the getter answers MODULATE and reports the invalid stage
    // instead of reading any stored state.
    EXPECT_EQ(KA_GFX_TEXTURE_FUNCTION_MODULATE, context()->getTextureStageFunc(16));
    EXPECT_EQ(1, reports.countContaining("Invalid texture stage."));
}

TEST_F(WiiTevStageTest, ColourRegistersKeepTheirBytesAndGoToTheHardwareWithTheKonstantColours)
{
    // Bytes from the low one up: 16, 0, 255, 128.
    context()->setTextureEnvironmentColor(0, 0x80FF0010u);
    EXPECT_EQ(0x80FF0010u, context()->getTextureEnvironmentColor(0));
    // A red of -1 reads back through the unsigned getter as all ones, while the loads below carry
    // it as the 11-bit value 7FF.
    context()->setTextureEnvironmentSignedColor(1, kaVec4f(-1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(0xFFFFFFFFu, context()->getTextureEnvironmentColor(1));
    // Blue 300 exceeds a byte; the loads below carry it unclamped as 12C (300).
    context()->setTextureEnvironmentSignedColor(2, kaVec4f(-1.0f, 0.0f, 300.0f, 0.0f));
    context()->setTextureConstantRegister(1, 0x11223344u); // red 44, green 33, blue 22, alpha 11
    EXPECT_EQ(0x11223344u, context()->getTextureConstantRegister(1));
    // Worked load: colour register 0 becomes hardware register 1 at E2 with red 0x10 | alpha 0x80
    // << 12 = 08 00 10, then E3 with blue FF | green 0 << 12 = 00 00 FF, repeated three times.
    flush();
    // Konstant k: E0 + 2k red | alpha << 12 | 1 << 23, then E1 + 2k blue | green << 12 | 1 << 23.
    // Colour register r as hardware register r + 1: red and alpha once, blue and green three times, 11 bits
    // each (-1 is 7FF).
    EXPECT_TRUE(sameLoads(written(),
                          "61 E0 80 00 00  61 E1 80 00 00"
                          "61 E2 81 10 44  61 E3 83 30 22"
                          "61 E4 80 00 00  61 E5 80 00 00"
                          "61 E6 80 00 00  61 E7 80 00 00"
                          "61 E2 08 00 10  61 E3 00 00 FF  61 E3 00 00 FF  61 E3 00 00 FF"
                          "61 E4 00 07 FF  61 E5 00 00 00  61 E5 00 00 00  61 E5 00 00 00"
                          "61 E6 00 07 FF  61 E7 00 01 2C  61 E7 00 01 2C  61 E7 00 01 2C"));
    // The flush clears every pending update flag, the TEV flag among them.
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiTevStageTest, SwapTablesStartAsTheIdentityAndGoToTheHardware)
{
    VC::KA_GFX_TEXTURE_SWAP r, g, b, a;
    // Table 3 was never set, so it still holds the identity order red, green, blue, alpha.
    context()->getTextureSwapTableEntry(3, r, g, b, a);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_SWAP_RED, r);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_SWAP_ALPHA, a);
    context()->setTextureSwapTableEntry(1, VC::KA_GFX_TEXTURE_SWAP_ALPHA, VC::KA_GFX_TEXTURE_SWAP_ALPHA,
                                        VC::KA_GFX_TEXTURE_SWAP_ALPHA, VC::KA_GFX_TEXTURE_SWAP_RED);
    // Stage 2 selects swap table 1 for the raster colour and table 3 for the texture colour; the
    // getter reads both back unchanged.
    context()->setTextureStageSwapMode(2, 1, 3);
    int raster = -1, texture = -1;
    context()->getTextureStageSwapMode(2, raster, texture);
    EXPECT_EQ(1, raster);
    EXPECT_EQ(3, texture);
    // Only loads written after this clear are compared, so the earlier set-up traffic does not
    // interfere.
    clearList();
    context()->invalidateMode(VC::KA_GFX_MODE_UPDATE_TEV_SWAP);
    flush();
    // KSEL F6 + 2t: red | green << 2; F7 + 2t: blue | alpha << 2, each after the mask 00000F. Identity:
    // 0 | 1 << 2 = 4, 2 | 3 << 2 = E; table 1: 3 | 3 << 2 = F, 3 | 0 = 3.
    const Bytes bytes = written();
    const std::string swaps = "61 FE 00 00 0F  61 F6 00 00 04  61 FE 00 00 0F  61 F7 00 00 0E"
                              "61 FE 00 00 0F  61 F8 00 00 0F  61 FE 00 00 0F  61 F9 00 00 03"
                              "61 FE 00 00 0F  61 FA 00 00 04  61 FE 00 00 0F  61 FB 00 00 0E"
                              "61 FE 00 00 0F  61 FC 00 00 04  61 FE 00 00 0F  61 FD 00 00 0E";
    // The swap update follows the TEV program in the mode update.
    ASSERT_GE(bytes.size(), 80u);
    // The swap block is the trailing 80 bytes: four tables, each written as two mask loads and two
    // KSEL loads, gives 16 loads of 5 bytes.
    EXPECT_TRUE(sameLoads(Bytes(bytes.end() - 80, bytes.end()), swaps));
}

TEST_F(WiiTevStageTest, ConstantSelectionsAreCheckedAndReservedOnesKept)
{
    kaReportCapture reports;
    // Selection 9 gets a report but is still stored, so the getter returns 9 instead of an earlier
    // value.
    context()->setTextureStageConstantRegisterColorSelection(
        3, static_cast<VC::KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION>(9));
    EXPECT_EQ(1, reports.countContaining("given parameter 'which' (9) is using an illegal value"));
    EXPECT_EQ(9, context()->getTextureStageConstantRegisterColorSelection(3));
    // A named selection reads back as its numeric code, 30 for K2_ALPHA.
    context()->setTextureStageConstantRegisterAlphaSelection(3, VC::KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_K2_ALPHA);
    EXPECT_EQ(30, context()->getTextureStageConstantRegisterAlphaSelection(3));
    // Like the colour case, the alpha selection 15 is reported as illegal yet kept.
    context()->setTextureStageConstantRegisterAlphaSelection(
        3, static_cast<VC::KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION>(15));
    EXPECT_EQ(1, reports.countContaining("given parameter 'which' (15) is using an illegal value"));
    EXPECT_EQ(15, context()->getTextureStageConstantRegisterAlphaSelection(3));
}

TEST_F(WiiTevStageTest, StagesRowsSelectionsAndRegistersOutsideTheirRangesChangeNothing)
{
    // Known values go in first and are flushed and cleared, so any later change to them or any new
    // load can only come from the invalid calls below.
    context()->setTextureStageFunc_WII(15, VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE);
    context()->setTextureConstantRegister(3, 0x01020304u);
    context()->setTextureEnvironmentColor(2, 0x05060708u);
    context()->setTextureStageSwapMode(15, 2, 2);
    flush();
    clearList();
    const VC::KA_GFX_TEXTURE_COLOR_INPUT zero = VC::KA_GFX_TEXTURE_COLOR_INPUT_ZERO;
    const VC::KA_GFX_TEXTURE_ALPHA_INPUT azero = VC::KA_GFX_TEXTURE_ALPHA_INPUT_ZERO;
    // The capture starts here, so only the invalid calls that follow are counted.
    kaReportCapture reports;
    context()->setTextureStageFunc(16, KA_GFX_TEXTURE_FUNCTION_ADD);
    context()->setTextureStageFunc(-1, KA_GFX_TEXTURE_FUNCTION_ADD);
    // Function code 3 is outside the engine functions, even though stage 15 itself is valid.
    context()->setTextureStageFunc(15, static_cast<KA_GFX_TEXTURE_FUNCTION>(3));
    context()->setTextureStageFunc_WII(15, static_cast<VC::KA_GFX_TEXTURE_STAGE_FUNC>(14));
    context()->setTextureStageColorInput(16, zero, zero, zero, zero);
    // Colour input 19 and scale 4 on the valid stage 15 are rejected for the value, not the stage.
    context()->setTextureStageColorInput(15, static_cast<VC::KA_GFX_TEXTURE_COLOR_INPUT>(19), zero, zero, zero);
    context()->setTextureStageAlphaInput(16, azero, azero, azero, azero);
    context()->setTextureStageColorFunction(16, VC::KA_GFX_TEXTURE_COLOR_BIAS_ZERO, VC::KA_GFX_TEXTURE_COLOR_SCALE_ONE,
                                            VC::KA_GFX_TEXTURE_COLOR_OP_ADD, true);
    context()->setTextureStageColorFunction(15, VC::KA_GFX_TEXTURE_COLOR_BIAS_ZERO,
                                            static_cast<VC::KA_GFX_TEXTURE_COLOR_SCALE>(4),
                                            VC::KA_GFX_TEXTURE_COLOR_OP_ADD, true);
    context()->setTextureStageAlphaOutput(16, VC::KA_GFX_TEXTURE_ALPHA_OUTPUT_REGISTER_0);
    context()->setTextureStageColorSource(16, VC::KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR);
    context()->setTextureStageCoordSource(16, KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);
    context()->setTextureStageCoordManualScale(16, true, 4, 4);
    context()->setTextureMatrixProjectiveState_WII(16, true);
    context()->setTextureSwapTableEntry(4, VC::KA_GFX_TEXTURE_SWAP_RED, VC::KA_GFX_TEXTURE_SWAP_RED,
                                        VC::KA_GFX_TEXTURE_SWAP_RED, VC::KA_GFX_TEXTURE_SWAP_RED);
    context()->setTextureStageSwapMode(16, 0, 0);
    // Swap selections must lie in 0..3 for both the raster side (4 here) and the texture side (-1
    // next).
    context()->setTextureStageSwapMode(15, 4, 0);
    context()->setTextureStageSwapMode(15, 0, -1);
    context()->setTextureConstantRegister(4, 0);
    context()->setTextureStageConstantRegisterColorSelection(16, VC::KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION_1);
    // Konstant selections run from 0 to 31, so 32 is rejected even on the valid stage 0.
    context()->setTextureStageConstantRegisterColorSelection(
        0, static_cast<VC::KA_GFX_TEXTURE_CONSTANT_COLOR_SELECTION>(32));
    context()->setTextureStageConstantRegisterAlphaSelection(16, VC::KA_GFX_TEXTURE_CONSTANT_ALPHA_SELECTION_1);
    // Environment colour registers run from 0 to 2, so 3 is rejected, as is -1 for the signed
    // setter.
    context()->setTextureEnvironmentColor(3, 0);
    context()->setTextureEnvironmentSignedColor(-1, kaVec4f(0, 0, 0, 0));
    context()->setIndirectTextureStageState(16, true);
    context()->setIndirectTextureStageFunction(16, VC::KA_GFX_INDIRECT_TEXTURE_FUNCTION_WARP);
    context()->setIndirectTextureStageFunctionTile(16, 16, 16, 0, 0);
    context()->setIndirectTextureStageFunctionWarp(16, 1, 1);
    context()->setIndirectTextureStageCoordSource(16, VC::KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VERTEX);
    // Each of the 29 calls above reports exactly once; the checks that follow confirm only a
    // sample of the messages.
    EXPECT_EQ(29, reports.count());
    EXPECT_EQ(1, reports.countContaining("Bad value for texture function stage 15: 3"));
    EXPECT_EQ(1, reports.countContaining("Bad value for texture stage func"));
    EXPECT_EQ(1, reports.countContaining("given parameter row (4) must be in the range [0..3]"));
    EXPECT_EQ(1, reports.countContaining("given parameter rasterSelect (4) must be in the range [0..3]"));
    EXPECT_EQ(1, reports.countContaining("given parameter textureSelect (-1) must be in the range [0..3]"));
    EXPECT_EQ(1, reports.countContaining("given parameter 'which' (3) must be in the range [0 .. 2]"));
    EXPECT_EQ(1, reports.countContaining("given parameter 'which' (32) must be in the range [0 .. 31]"));
    // Only one of the stage-16 calls uses this exact wording; the others report the stage in their
    // own way.
    EXPECT_EQ(1, reports.countContaining("Given texture stage index (16) out of range [0,15]"));
    // No rejected call flagged an update, none touched the stored values set at the start, and
    // none wrote a load.
    EXPECT_EQ(0u, context()->getNeedsValidate());
    EXPECT_EQ(VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE, context()->getTextureStageFunc_WII(15));
    EXPECT_EQ(0x01020304u, context()->getTextureConstantRegister(3));
    EXPECT_EQ(0x05060708u, context()->getTextureEnvironmentColor(2));
    int raster = -1, texture = -1;
    context()->getTextureStageSwapMode(15, raster, texture);
    EXPECT_EQ(2, raster);
    EXPECT_EQ(2, texture);
    EXPECT_EQ(0u, written().size());
}
