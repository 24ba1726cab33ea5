// The TEV program of the Wii context: the calls a recording TEV interface receives for the lighting,
// texturing, bump and blending cases, and the register loads the library's TEV interface writes.
#include "WiiContextFixture.h"

#include "wii/tev.h"
#include "wii/texture.h"

#include <kaTestSupport.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

typedef kaWiiVisualContext VC;

std::vector<std::string> gCalls;

void add(const char* format, ...) KA_PRINTF_FORMAT(1, 2);
void add(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gCalls.push_back(text);
}

std::string rowsText(const float m[3][4])
{
    std::string text;
    char number[32];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            std::snprintf(number, sizeof number, "%s%g", text.empty() ? "" : " ", m[r][c]);
            text += number;
        }
    }
    return text;
}

void swapCall(uint32_t s, uint32_t r, uint32_t t)
{
    add("swap %u %u %u", s, r, t);
}
void colorOp(uint32_t s, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t out)
{
    add("colorOp %u %u %u %u %d %u", s, op, bias, scale, clamp, out);
}
void colorIn(uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    add("colorIn %u %u %u %u %u", s, a, b, c, d);
}
void alphaOp(uint32_t s, uint32_t op, uint32_t bias, uint32_t scale, bool clamp, uint32_t out)
{
    add("alphaOp %u %u %u %u %d %u", s, op, bias, scale, clamp, out);
}
void alphaIn(uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    add("alphaIn %u %u %u %u %u", s, a, b, c, d);
}
void direct(uint32_t s)
{
    add("direct %u", s);
}
void indMatrix(uint32_t id, const float m[2][3], int8_t scale)
{
    add("indMatrix %u %g %g %g %g %g %g %d", id, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], scale);
}
void indirect(uint32_t s, uint32_t ind, uint32_t format, uint32_t bias, uint32_t matrix, uint32_t ws, uint32_t wt,
              bool addPrev, bool lod, uint32_t alpha)
{
    add("indirect %u %u %u %u %u %u %u %d %d %u", s, ind, format, bias, matrix, ws, wt, addPrev, lod, alpha);
}
void bumpST(uint32_t s, uint32_t ind, uint32_t matrix)
{
    add("bumpST %u %u %u", s, ind, matrix);
}
void tile(uint32_t s, uint32_t ind, uint16_t ss, uint16_t st, uint16_t ps, uint16_t pt, uint32_t format,
          uint32_t matrix, uint32_t bias, uint32_t alpha)
{
    add("tile %u %u %u %u %u %u %u %u %u %u", s, ind, ss, st, ps, pt, format, matrix, bias, alpha);
}
void texMatrix(const float m[3][4], uint32_t id, uint32_t type)
{
    add("texMatrix %u %u: %s", id, type, rowsText(m).c_str());
}
void coordGen(uint32_t coord, uint32_t type, uint32_t source, uint32_t matrix)
{
    add("coordGen %u %u %u %u", coord, type, source, matrix);
}
void coordGenNormalized(uint32_t coord, uint32_t type, uint32_t source, uint32_t matrix, bool normalize, uint32_t post)
{
    add("coordGenNormalized %u %u %u %u %d %u", coord, type, source, matrix, normalize, post);
}
void coordScale(uint32_t coord, bool enable, uint16_t w, uint16_t h)
{
    add("coordScale %u %d %u %u", coord, enable, w, h);
}
void bumpMatrix(const float[3][4], uint32_t id)
{
    add("bumpMatrix %u", id);
}
void indOrder(uint32_t ind, uint32_t coord, uint32_t map)
{
    add("indOrder %u %u %u", ind, coord, map);
}
void indScale(uint32_t ind, uint32_t s, uint32_t t)
{
    add("indScale %u %u %u", ind, s, t);
}
void indCount(uint32_t n)
{
    add("indCount %u", n);
}
void order(uint32_t s, uint32_t coord, uint32_t map, uint32_t channel)
{
    add("order %u %u %u %u", s, coord, map, channel);
}
void coordCount(uint32_t n)
{
    add("coordCount %u", n);
}
void stageCount(uint32_t n)
{
    add("stageCount %u", n);
}

const GXTevInterface kRecording = {&swapCall,
                                   &colorOp,
                                   &colorIn,
                                   &alphaOp,
                                   &alphaIn,
                                   &direct,
                                   &indMatrix,
                                   &indirect,
                                   &bumpST,
                                   &tile,
                                   &texMatrix,
                                   &coordGen,
                                   &coordGenNormalized,
                                   &coordScale,
                                   &bumpMatrix,
                                   &indOrder,
                                   &indScale,
                                   &indCount,
                                   &order,
                                   &coordCount,
                                   &stageCount};

typedef std::vector<std::string> Calls;

// The calls of the ambient stage as hardware stage 0 (c: its colour input b).
Calls ambientStage(int c)
{
    return {"order 0 0 255 4",     "direct 0",
            "colorOp 0 0 0 0 1 0", "colorIn 0 15 " + std::to_string(c) + " 12 10",
            "alphaOp 0 0 0 0 1 0", "alphaIn 0 7 7 7 5"};
}

Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A texture stage with the MODULATE preset as hardware stage s (b: its colour input b; alpha b as given).
Calls modulateStage(int s, int colorB, int alphaB)
{
    const std::string n = std::to_string(s);
    return {"swap " + n + " 0 0",
            "colorOp " + n + " 0 0 0 1 0",
            "colorIn " + n + " 15 " + std::to_string(colorB) + " 8 15",
            "alphaOp " + n + " 0 0 0 1 0",
            "alphaIn " + n + " 7 " + std::to_string(alphaB) + " 4 7",
            "direct " + n};
}

class WiiTevProgramTest : public WiiContextTest {
protected:
    void SetUp() override
    {
        WiiContextTest::SetUp();
        gCalls.clear();
        openSettled();
    }

    // The context's state with the first n stages enabled, every one MODULATE from its own vertex
    // coordinate set.
    UpdateTevParams params(int enabled)
    {
        for (int stage = 0; stage < enabled; ++stage)
            context()->setTextureStageFunc_WII(stage, VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE);
        UpdateTevParams p;
        context()->fillTevParams(&p);
        for (int stage = 0; stage < enabled; ++stage) {
            p.stageEnable[stage] = 1;
            p.coordIndex[stage] = stage;
        }
        return p;
    }

    Calls compile(const UpdateTevParams& p)
    {
        gCalls.clear();
        context()->updateTevInternal(&kRecording, &p);
        return gCalls;
    }

    // A texture of the context, loaded into texture map `map`.
    int textureInMap(int map)
    {
        const int handle =
            context()->createTexture(8, 8, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        context()->getTextureRecord(handle)->_texMapId = map;
        return handle;
    }

    static std::string text(const Calls& calls)
    {
        std::string all;
        for (const std::string& call : calls) all += "  " + call + "\n";
        return all;
    }
};

#define EXPECT_CALLS(expected, actual) EXPECT_EQ(text(expected), text(actual))

} // namespace

TEST_F(WiiTevProgramTest, WithoutTexturesOrLightingOneStagePassesTheRasterisedColour)
{
    UpdateTevParams p = params(0);
    EXPECT_CALLS(Calls({"coordCount 1", "coordGen 0 1 0 60"}) + ambientStage(15) +
                     Calls({"indCount 0", "stageCount 1"}),
                 compile(p));
    EXPECT_EQ(1, context()->getMaxTexStages());

    // The specular channel adds a stage with the second colour channel; ambient mode 2 scales it by colour
    // register 1 (input 4) in its place; ambient mode 1 adds colour register 2 (input 6) in the first.
    p.specularChannel = true;
    const Calls second = {
        "direct 1",         "order 1 255 255 5", "colorOp 1 0 0 0 1 0", "colorIn 1 15 10 12 0", "alphaOp 1 0 0 0 1 0",
        "alphaIn 1 7 7 7 0"};
    EXPECT_CALLS(Calls({"coordCount 1", "coordGen 0 1 0 60"}) + ambientStage(15) + second +
                     Calls({"indCount 0", "stageCount 2"}),
                 compile(p));
    p.ambientMode = 3;
    Calls scaled = second;
    scaled[3] = "colorIn 1 15 10 4 0";
    EXPECT_CALLS(Calls({"coordCount 1", "coordGen 0 1 0 60"}) + ambientStage(6) + scaled +
                     Calls({"indCount 0", "stageCount 2"}),
                 compile(p));
    EXPECT_EQ(2, context()->getMaxTexStages());
}

TEST_F(WiiTevProgramTest, AmbientPreStagesRunBeforeTheTextureStagesWhichReadTheirResult)
{
    UpdateTevParams p = params(2);
    p.ambientMode = 1;
    p.stageTexture[0] = textureInMap(2);
    // Stage 0 stored MODULATE with the rasterised colour and alpha (it has no previous stage); as hardware
    // stage 1 it reads the ambient stage's colour (0) as its input b; its alpha stays the rasterised alpha.
    const Calls expected = Calls({"coordCount 1", "coordGen 0 1 0 60"}) + ambientStage(6) + modulateStage(1, 0, 5) +
        modulateStage(2, 0, 0) +
        Calls({"coordGen 0 1 4 60", "coordScale 0 0 0 0", "coordGen 1 1 5 60", "coordScale 1 0 0 0", "indCount 0",
               "order 1 0 2 4", "order 2 1 255 4", "coordCount 2", "stageCount 3"});
    EXPECT_CALLS(expected, compile(p));
    EXPECT_EQ(3, context()->getMaxTexStages());
    context()->deleteTexture(p.stageTexture[0]);
    // The caller's input b of stage 0 is what it was.
    VC::KA_GFX_TEXTURE_COLOR_INPUT a, b, c, d;
    context()->getTextureStageColorInput(0, a, b, c, d);
    EXPECT_EQ(VC::KA_GFX_TEXTURE_COLOR_INPUT_RASC, b);
}

TEST_F(WiiTevProgramTest, SpecularAndSubtractiveStagesFollowTheTextureStages)
{
    UpdateTevParams p = params(2);
    p.specularChannel = true;
    const Calls specular = {"colorOp 2 0 0 0 1 0", "colorIn 2 15 10 12 0", "alphaOp 2 0 0 0 1 0",
                            "alphaIn 2 7 7 7 0",   "order 2 255 255 5",    "direct 2"};
    const Calls texGen = {"coordGen 0 1 4 60", "coordScale 0 0 0 0", "coordGen 1 1 5 60", "coordScale 1 0 0 0",
                          "indCount 0",        "order 0 0 255 4",    "order 1 1 255 4"};
    EXPECT_CALLS(modulateStage(0, 10, 5) + modulateStage(1, 0, 0) + texGen + specular +
                     Calls({"coordCount 2", "stageCount 3"}),
                 compile(p));

    // A stage that reads the specular channel itself takes channel 1, and no specular stage is added.
    p.colorSource[1] = VC::KA_GFX_TEXTURE_COLOR_SOURCE_SPECULAR;
    Calls own = modulateStage(0, 10, 5) + modulateStage(1, 0, 0) + texGen + Calls({"coordCount 2", "stageCount 2"});
    own[18] = "order 1 1 255 5";
    EXPECT_CALLS(own, compile(p));

    // Subtractive blending with the inverse source alpha: previous colour x (1 - previous alpha).
    p.specularChannel = false;
    p.colorSource[1] = VC::KA_GFX_TEXTURE_COLOR_SOURCE_DIFFUSE;
    context()->setBlendMode_WII(VC::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_INV_SRC_ALPHA);
    const Calls subtract = {"colorOp 2 0 0 0 1 0", "colorIn 2 0 15 1 15", "alphaOp 2 0 0 0 1 0",
                            "alphaIn 2 7 7 7 0",   "order 2 255 255 255", "direct 2"};
    EXPECT_CALLS(modulateStage(0, 10, 5) + modulateStage(1, 0, 0) + texGen + Calls({"coordCount 2"}) + subtract +
                     Calls({"stageCount 3"}),
                 compile(p));
    context()->setBlendMode_WII(VC::KA_GFX_WII_BLEND_MODE_SUBTRACT_WITH_SRC_ALPHA);
    const Calls calls = compile(p);
    EXPECT_EQ("colorIn 2 15 0 1 15", calls[calls.size() - 6]);
}

TEST_F(WiiTevProgramTest, CoordinateGenerationTakesMatrixSlotsOnlyWhereAMatrixIsNeeded)
{
    UpdateTevParams p = params(4);
    // Model view: scale 2 and translation (1, 2, 3) (engine matrices carry the translation in row 3).
    p.modelView = kaMatrix44f(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    p.coordSource[1] = KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION;
    p.coordSource[2] = 3; // camera-space normal
    p.coordSource[3] = 5; // bump map of the Wii's numbering: reads stage 2's coordinate
    p.manualScaleEnable[2] = 1;
    p.manualScaleWidth[2] = 64;
    p.manualScaleHeight[2] = 32;
    const Calls calls = compile(p);
    const Calls texGen(calls.begin() + 24, calls.begin() + 33);
    EXPECT_CALLS(Calls({"coordGen 0 1 4 60", "coordScale 0 0 0 0", "texMatrix 30 1: 2 0 0 1 0 2 0 2 0 0 0 1",
                        "coordGen 1 1 0 30", "coordScale 1 0 0 0", "texMatrix 33 1: 2 0 0 0 0 2 0 0 0 0 0 1",
                        "coordGen 2 1 1 33", "coordScale 2 1 64 32", "coordGen 3 2 14 60"}),
                 texGen);
    EXPECT_EQ("bumpMatrix 0", calls[33]);
    EXPECT_EQ("order 3 3 255 4", calls[calls.size() - 3]);

    // A bump map on stage 0 has no stage before it: it generates nothing.
    p = params(1);
    p.coordSource[0] = 5;
    for (const std::string& call : compile(p)) EXPECT_EQ(std::string::npos, call.find("coordGen")) << call;
}

// A texture matrix is handed on as the engine matrix's columns 0, 1 and 3 (s, t and the divisor q), for both
// generation types: type 0 (projective, loaded with three rows) and type 1 (2 x 4, whose load leaves the third
// row out, though an application's own TEV interface receives it); from vertex coordinates and from the
// camera-space position (model view the identity).
TEST_F(WiiTevProgramTest, TextureMatricesAreHandedOnWithTheirDivisorRow)
{
    // M0 .. M15 = 1 .. 16 row by row.
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0,
                         kaMatrix44f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    const std::string rows = "1 5 9 13 2 6 10 14 4 8 12 16";
    const struct {
        bool projective;
        int source;
        const char* what;
    } cases[] = {
        {false, KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, "2 x 4 from vertex coordinates"},
        {true, KA_GFX_TEXTURE_COORD_SOURCE_VERTEX, "projective from vertex coordinates"},
        {false, KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, "2 x 4 from the position"},
        {true, KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, "projective from the position"},
    };
    for (const auto& c : cases) {
        UpdateTevParams p = params(1);
        p.modelView = kaMatrix44f();
        p.coordSource[0] = c.source;
        p.textureMatrixState[0] = 1;
        p.projective[0] = c.projective ? 1 : 0;
        const Calls calls = compile(p);
        const std::string expected = std::string("texMatrix 30 ") + (c.projective ? "0" : "1") + ": " + rows;
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << c.what << "\n" << text(calls);
    }
}

TEST_F(WiiTevProgramTest, AProgramLongerThanTheHardwareDropsItsSurplusStages)
{
    UpdateTevParams p = params(16);
    p.ambientMode = 1;
    kaReportCapture reports;
    const Calls calls = compile(p);
    for (const std::string& call : calls) {
        unsigned int stage = 0;
        if (std::sscanf(call.c_str(), "%*s %u", &stage) == 1 && call.compare(0, 5, "coord") != 0 &&
            call.compare(0, 3, "ind") != 0 && call.compare(0, 5, "stage") != 0) {
            EXPECT_LT(stage, 16u) << call;
        }
    }
    EXPECT_EQ("stageCount 16", calls.back());
    EXPECT_EQ(1, reports.countContaining("TEV stage 16 dropped"));
    // The texture coordinates ran out at 8: the pool's report.
    EXPECT_LE(1, reports.countContaining("Configuration used too many gx Texture Generation Coords resources"));
}

TEST_F(WiiTevProgramTest, IndirectLookupsWithoutAnIndirectStageAreSkipped)
{
    UpdateTevParams p = params(1);
    context()->setIndirectTextureStageState(0, true);
    context()->setIndirectTextureStageFunctionWarp(0, 0.25f, 0.5f);
    kaReportCapture reports;
    const Calls calls = compile(p);
    // No binding gave the stage an indirect stage: the stage reads its texture directly.
    EXPECT_EQ("direct 0", calls[5]);
    EXPECT_EQ(1, reports.countContaining("has an indirect function but no indirect stage"));
    for (const std::string& call : calls) EXPECT_EQ(std::string::npos, call.find("indMatrix")) << call;
}

TEST_F(WiiTevProgramTest, TheCompiledProgramIsWrittenAsRegisterLoads)
{
    context()->invalidateMode(VC::KA_GFX_MODE_UPDATE_TEV);
    flush();
    // The program without textures (see above), through the library's TEV interface (the bytes and their
    // derivation are in WiiContextFixture.h).
    EXPECT_TRUE(sameLoads(written(), untexturedTevProgram()));
    UpdateTevParams p;
    context()->fillTevParams(&p);
    p.specularChannel = true;
    clearList();
    context()->updateTevInternal(&GXTevInterface::getDefault(), &p);
    EXPECT_TRUE(sameLoads(written(), untexturedTevProgram(true)));
    EXPECT_EQ(0u, context()->getNeedsValidate());
}

TEST_F(WiiTevProgramTest, TheLibrarysOperationsWriteTheirRegisters)
{
    const GXTevInterface& gx = GXTevInterface::getDefault();
    const float half[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    // Matrix 1, scale exponent -1: -1 + 17 = 16 = 01 00 00 in two-bit pieces (A 0, B 0, C 1); 0.5 x 1024 =
    // 200 in row 0 of column 0 (bits 0-10) and row 1 of column 1 (bits 11-21).
    gx.setIndirectMatrix(1, half, -1);
    // Bump lookup from stage 1 with indirect stage 2: the s matrix 5 and t matrix 9 of matrix 1, bias ST 3,
    // wraps 6 (zero); the third stage adds the previous offsets.
    gx.setStageBumpST(1, 2, 1);
    // Indirect stage 1 from coordinate 3, map 5: (5 | 3 << 3) << 6; indirect stage 3 scales 2, 4 at bits 8-15
    // of RAS1_SS1.
    gx.setIndirectOrder(1, 3, 5);
    gx.setIndirectScale(3, 2, 4);
    // Stage 3 (odd: bits 12-23): coordinate 1, map 2, enabled, raster channel 1: 1 << 3 | 2 | 1 << 6 | 1 << 7.
    gx.setStageOrder(3, 1, 2, 5);
    // GR16_GT (10) into register 0: bias 3, subtract 0, clamp, scale (10 >> 1) & 3 = 1, output 1.
    gx.setStageColorOperation(2, 10, 0, 0, true, 1);
    // Coordinate 1 from normals through matrix 30, normalized through post matrix 64: projection 1 << 1,
    // form 1 << 2, row 1 << 7; matrix index A with 30 (1E) at bits 12-17.
    gx.setCoordGenerationNormalized(1, 0, 1, 30, true, 64);
    // Swap table 2: red from alpha (3), green from blue (2); blue from green (1), alpha from red (0).
    GXTevSwapInterface::getDefault().setSwapTable(2, 3, 2, 1, 0);
    EXPECT_TRUE(sameLoads(written(),
                          "61 06 00 02 00  61 07 10 00 00  61 08 40 00 00"
                          "61 11 06 CA 32  61 12 16 D2 32  61 13 10 00 02"
                          "61 FE 00 0F C0  61 27 00 07 40"
                          "61 FE 00 FF 00  61 26 00 42 00"
                          "61 FE FF F0 00  61 29 0C A0 00"
                          "61 FE FF 00 00  61 C4 5B 00 00"
                          "10 00 00 10 41 00 00 00 86  10 00 00 10 51 00 00 01 00"
                          "08 30 3C F1 EF 00  10 00 00 10 18 3C F1 EF 00"
                          "61 FE 00 00 0F  61 FA 00 00 0B  61 FE 00 00 0F  61 FB 00 00 01"));
}

TEST_F(WiiTevProgramTest, TheLibrarysOperationsRefuseWhatTheirRegistersCannotHold)
{
    const GXTevInterface& gx = GXTevInterface::getDefault();
    const float half[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    kaReportCapture reports;
    gx.setStageColorInputs(16, 15, 15, 15, 15);     // stage 16
    gx.setStageColorInputs(0, 16, 15, 15, 15);      // TEXRRR has no 4-bit code
    gx.setStageAlphaInputs(0, 8, 7, 7, 7);          // alpha input 8
    gx.setStageColorOperation(0, 5, 0, 0, true, 0); // no operation 5
    gx.setIndirectMatrix(4, half, 0);               // matrix 4
    gx.setStageBumpST(14, 0, 1);                    // needs stages 14 to 16
    gx.setIndirectOrder(4, 0, 0);                   // indirect stage 4
    gx.setStageOrder(0, 8, 0, 4);                   // coordinate 8
    gx.setStageOrder(0, 0, 0, 6);                   // channel 6
    gx.setCoordGeneration(0, 11, 0, 60);            // type 11
    gx.setCoordGeneration(0, 1, 0, 31);             // 31 is no texture matrix
    gx.setStageCount(0);
    gx.setStageCount(17);
    GXTevSwapInterface::getDefault().setSwapTable(4, 0, 1, 2, 3);
    EXPECT_EQ(14, reports.count());
    EXPECT_EQ(0u, written().size());
}

TEST_F(WiiTevProgramTest, ThePresetStageFunctionsCompileToTheirCombiners)
{
    // Stage 1 (stage 0 would read the rasterised colour for the previous one). Codes: colour CPREV 0,
    // APREV 1, TEXC 8, TEXA 9, ZERO 15; alpha APREV 0, TEXA 4, ZERO 7; bias ADDHALF 1, SUBHALF 2; scale
    // TWO 1, FOUR 2; operation SUB 1.
    struct Row {
        VC::KA_GFX_TEXTURE_STAGE_FUNC function;
        const char* color;
        const char* operation;
        const char* alpha;
    };
    const Row rows[] = {
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_REPLACE, "15 15 15 8", "0 0 0", "7 7 7 4"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE, "15 0 8 15", "0 0 0", "7 0 4 7"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE_2X, "15 0 8 15", "0 0 1", "7 0 4 7"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_MODULATE_4X, "15 0 8 15", "0 0 2", "7 0 4 7"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD, "8 15 15 0", "0 0 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD_SIGNED, "8 15 15 0", "0 2 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD_SIGNED_2X, "8 15 15 0", "0 2 1", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_SUBTRACT, "8 15 15 0", "1 0 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD_SMOOTH, "8 15 0 0", "1 0 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_BLEND_TEXTURE_ALPHA, "0 8 9 15", "0 0 0", "7 4 0 7"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_BLEND_PREV_STAGE_ALPHA, "8 0 1 15", "0 0 0", "7 4 0 7"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_PASS, "15 15 15 0", "0 0 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_ADD_ADDHALF, "8 15 15 0", "0 1 0", "7 7 7 0"},
        {VC::KA_GFX_TEXTURE_STAGE_FUNC_SUBTRACT_ADDHALF, "8 15 15 0", "1 1 0", "7 7 7 0"},
    };
    for (const Row& row : rows) {
        UpdateTevParams p = params(2);
        context()->setTextureStageFunc_WII(1, row.function);
        context()->fillTevParams(&p);
        p.stageEnable[0] = p.stageEnable[1] = 1;
        const Calls calls = compile(p);
        EXPECT_CALLS(Calls({"colorOp 1 " + std::string(row.operation) + " 1 0", "colorIn 1 " + std::string(row.color),
                            "alphaOp 1 0 0 0 1 0", "alphaIn 1 " + std::string(row.alpha)}),
                     Calls(calls.begin() + 7, calls.begin() + 11))
            << "function " << row.function;
        EXPECT_EQ(row.function, context()->getTextureStageFunc_WII(1));
    }
}
