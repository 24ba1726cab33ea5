// The TEV program over bound textures: the texture maps the binding gave, indirect lookups, and the
// reload of the texture-coordinate matrices when only matrices changed.
#include "WiiTextureFixture.h"

#include "wii/tev.h"

#include <kaTestSupport.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

typedef kaWiiVisualContext VC;

std::vector<std::string> gBindingCalls;

void recordOrder(uint32_t s, uint32_t coord, uint32_t map, uint32_t channel)
{
    gBindingCalls.push_back("order " + std::to_string(s) + " " + std::to_string(coord) + " " + std::to_string(map) +
                            " " + std::to_string(channel));
}
void recordIndMatrix(uint32_t id, const float m[2][3], int8_t scale)
{
    char text[96];
    std::snprintf(text, sizeof text, "indMatrix %u %g %g %d", id, m[0][0], m[1][1], scale);
    gBindingCalls.push_back(text);
}
void recordIndirect(uint32_t s, uint32_t ind, uint32_t format, uint32_t bias, uint32_t matrix, uint32_t ws, uint32_t wt,
                    bool addPrev, bool lod, uint32_t alpha)
{
    char text[96];
    std::snprintf(text, sizeof text, "indirect %u %u %u %u %u %u %u %d %d %u", s, ind, format, bias, matrix, ws, wt,
                  addPrev, lod, alpha);
    gBindingCalls.push_back(text);
}
void recordIndOrder(uint32_t ind, uint32_t coord, uint32_t map)
{
    gBindingCalls.push_back("indOrder " + std::to_string(ind) + " " + std::to_string(coord) + " " +
                            std::to_string(map));
}
void recordIndScale(uint32_t ind, uint32_t s, uint32_t t)
{
    gBindingCalls.push_back("indScale " + std::to_string(ind) + " " + std::to_string(s) + " " + std::to_string(t));
}
void recordIndCount(uint32_t n)
{
    gBindingCalls.push_back("indCount " + std::to_string(n));
}

// Records the stage order and the indirect calls; the other slots keep the library's operations.
GXTevInterface recorder()
{
    GXTevInterface table = {};
    table.setStageOrder = &recordOrder;
    table.setIndirectMatrix = &recordIndMatrix;
    table.setStageIndirect = &recordIndirect;
    table.setIndirectOrder = &recordIndOrder;
    table.setIndirectScale = &recordIndScale;
    table.setIndirectStageCount = &recordIndCount;
    return table;
}

class WiiTevBindingTest : public WiiTextureTest {
protected:
    void SetUp() override
    {
        WiiTextureTest::SetUp();
        gBindingCalls.clear();
        openSettled();
    }

    // An 8 x 4 RGBA texture with its image, uploaded.
    int texture()
    {
        const int handle =
            context()->createTexture(8, 4, KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, KA_GFX_TEXTURE_SOURCE_IMAGE, 0, 0);
        _images.push_back(makeImage(KA_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 4, pattern(8 * 4 * 4)));
        context()->setTextureSource(handle, _images.back());
        context()->loadTexture(handle);
        return handle;
    }

    std::vector<kaSmartPointer<kaImage>> _images;
};

} // namespace

TEST_F(WiiTevBindingTest, StagesReadTheMapsTheirTexturesWereLoadedInto)
{
    const int a = texture();
    const int b = texture();
    const int warp = texture();
    context()->setTexture(b, 0);
    context()->setTexture(a, 1);
    context()->setTextureStageState(0, true);
    context()->setTextureStageState(1, true);
    context()->setIndirectTexture(warp, 1);
    context()->setIndirectTextureStageState(1, true);
    context()->setIndirectTextureStageFunctionWarp(1, 0.25f, 0.5f);
    const GXTevInterface table = recorder();
    kaWiiVisualContext::setTevInterfaces(&table, nullptr);
    flush();
    // Maps 0 and 1 for the stages' textures, 2 for the indirect texture; stage 1 warps through indirect
    // stage 0 (matrix 2 of the warp scales, bias ST 3); its coordinate source SHARED reads the coordinate of
    // the texture stage numbered as the indirect stage (0).
    EXPECT_EQ(std::vector<std::string>({"indMatrix 2 0.25 0.5 1", "indirect 1 0 0 3 2 0 0 0 0 0", "indOrder 0 0 2",
                                        "indScale 0 0 0", "indCount 1", "order 0 0 0 4", "order 1 1 1 4"}),
              gBindingCalls);

    // From its own vertex coordinates: a coordinate of its own, 2 (vertex set 0 of stage 1).
    context()->setIndirectTextureStageCoordSource(1, VC::KA_GFX_INDIRECT_TEXTURE_COORD_SOURCE_VERTEX);
    gBindingCalls.clear();
    flush();
    EXPECT_EQ("indOrder 0 2 2", gBindingCalls[2]);
    EXPECT_EQ("order 1 2 1 4", gBindingCalls.back());
}

TEST_F(WiiTevBindingTest, OnlyTheMatricesThatChangedAreLoadedAgain)
{
    const int a = texture();
    for (int stage = 0; stage < 4; ++stage) {
        context()->setTexture(a, stage);
        context()->setTextureStageState(stage, true);
    }
    context()->setTextureMatrixState(0, true); // vertex coordinates through texture matrix 30
    context()->setTextureStageCoordSource(1, KA_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION, 0); // matrix 33
    context()->setTextureStageCoordSource(2, KA_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);            // matrix 36
    flush();
    EXPECT_EQ(4, context()->getMaxTexStages());

    // A new model view: the position (33, two rows: XF 0084) and the sphere map (36, three rows: XF 0090,
    // and its post-transform matrix 64: XF 0500).
    kaMatrix44f modelView;
    modelView[3][0] = 5.0f;
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, modelView);
    clearList();
    context()->updateTexGenMatrices();
    EXPECT_EQ(std::vector<std::string>({"XF 0084", "XF 0090", "XF 0500"}), registerNames(written()));
    EXPECT_EQ(0u, context()->getNeedsValidateMatrices());
    // The position matrix takes the translation: row 0 ends in 5.
    EXPECT_EQ(0x40A00000u, decode(written())[0].words[3]);

    // A new texture matrix of stage 0: only its own matrix (30: XF 0078, two rows).
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, modelView);
    clearList();
    context()->updateTexGenMatrices();
    EXPECT_EQ(std::vector<std::string>({"XF 0078"}), registerNames(written()));
}

// What the transform unit receives for a projective stage: three rows, the third the divisor q from column 3
// of the texture matrix, in the compiled program and in the reload after the matrix alone changed; a 2 x 4
// stage receives the first two rows.
TEST_F(WiiTevBindingTest, TextureMatricesReachTheListWithTheirDivisorRow)
{
    const kaMatrix44f matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); // M0 .. M15 row by row
    const float rows[3][4] = {{1, 5, 9, 13}, {2, 6, 10, 14}, {4, 8, 12, 16}};
    context()->setTexture(texture(), 0);
    context()->setTextureStageState(0, true);
    context()->setTextureMatrixState(0, true); // vertex coordinates through texture matrix 30: XF 0078
    for (const bool projective : {false, true}) {
        SCOPED_TRACE(projective ? "projective" : "2 x 4");
        std::vector<uint32_t> expected;
        for (int r = 0; r < (projective ? 3 : 2); ++r) {
            for (int c = 0; c < 4; ++c) {
                uint32_t word;
                std::memcpy(&word, &rows[r][c], sizeof word);
                expected.push_back(word);
            }
        }
        auto loaded = [&](const char* when) {
            for (const Load& load : decode(written())) {
                if (load.kind == Load::XF && load.address == 0x78) {
                    EXPECT_EQ(expected, load.words) << when;
                    return;
                }
            }
            ADD_FAILURE() << when << ": no load of texture matrix 30";
        };
        context()->setTextureMatrixProjectiveState_WII(0, projective);
        context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, matrix);
        clearList();
        flush();
        loaded("compiled");
        context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, kaMatrix44f());
        context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, matrix);
        clearList();
        context()->updateTexGenMatrices();
        loaded("reloaded");
    }
}
