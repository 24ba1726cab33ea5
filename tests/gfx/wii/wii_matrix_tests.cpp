// Matrix stacks of the Wii context: what marks the matrices, and the position matrix and projection the
// mode update writes.
#include "WiiContextFixture.h"

#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;
using namespace WiiTest;

namespace {

// Bits of the needs-validate mask that the mark cases compare against.
const unsigned int kMatrices = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_MATRICES;
const unsigned int kTexGen = 1u << kaWiiVisualContext::KA_GFX_MODE_UPDATE_TEXGEN_MATRICES;

class WiiMatrixTest : public WiiContextTest {
protected:
    void SetUp() override
    {
        WiiContextTest::SetUp();
        // openContext answers 0 on success.
        ASSERT_EQ(0, openContext());
        flush();
        // The first matrix of the process loads every matrix slot once.
        context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, kaMatrix44f());
        flush();
        // The list is cleared so that each test sees only the loads its own calls write.
        clearList();
    }

    void setProjection(const kaMatrix44f& projection)
    {
        context()->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, projection);
    }
};

// A translation built by calling setTranslation on a default-constructed matrix.
kaMatrix44f translation(float x, float y, float z)
{
    kaMatrix44f m;
    m.setTranslation(kaVec3f(x, y, z));
    return m;
}

} // namespace

TEST_F(WiiMatrixTest, TheFirstMatrixOfTheProcessLoadsEveryMatrixSlot)
{
    // Resetting the process state makes the next matrix the first one again, so it loads every
    // slot.
    kaWiiResetProcessState();
    clearList();
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, kaMatrix44f());
    std::vector<std::string> expected;
    // Slots 0, 3, …, 27 go to XF addresses 4 × slot (0 to 108). The same slots then go to 0x400 +
    // 3 × slot, and slots 30 to 57 go to 4 × slot (120 to 228): thirty loads in all.
    for (int slot = 0; slot < 30; slot += 3) expected.push_back(Load{Load::XF, uint32_t(4 * slot), {}}.name());
    for (int slot = 0; slot < 30; slot += 3) expected.push_back(Load{Load::XF, uint32_t(0x400 + 3 * slot), {}}.name());
    for (int slot = 30; slot < 60; slot += 3) expected.push_back(Load{Load::XF, uint32_t(4 * slot), {}}.name());
    EXPECT_EQ(expected, registerNames(written()));
    // Identity rows: the first words of slot 0.
    const std::vector<Load> loads = decode(written());
    EXPECT_EQ(std::vector<uint32_t>({0x3F800000, 0, 0, 0, 0, 0x3F800000, 0, 0, 0, 0, 0x3F800000, 0}), loads[0].words);
    clearList();
    // After the first load, setting a texture matrix writes nothing right away. It waits for the
    // mode update.
    context()->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_0, translation(1, 0, 0));
    EXPECT_TRUE(written().empty());
}

TEST_F(WiiMatrixTest, EachStackMarksWhatUsesIt)
{
    struct MarkCase {
        const char* name;
        std::function<void(kaWiiVisualContext*)> change;
        unsigned int dirty;
        unsigned int stacks;
    };
    // A non-identity matrix, so that every case that sets it makes a real change.
    const kaMatrix44f m = translation(1, 2, 3);
    // Stack bits: projection is bit 0, model-view bit 1, and texture n is bit 2 + n. Texture 3 is
    // therefore 1 << 5, texture 7 is 1 << 9, and texture 0 is 1 << 2. Projection changes mark the
    // matrices but never set a stack bit.
    const MarkCase cases[] = {
        {"model-view unchanged",
         [](kaWiiVisualContext* c) { c->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, kaMatrix44f()); }, 0, 0},
        {"model-view", [&](kaWiiVisualContext* c) { c->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, m); },
         kMatrices | kTexGen, 1u << 1},
        {"projection", [&](kaWiiVisualContext* c) { c->setMatrix(KA_GFX_MATRIX_STACK_PROJECTION, kaMatrix44f()); },
         kMatrices | kTexGen, 1u << 0},
        {"texture 3", [&](kaWiiVisualContext* c) { c->setMatrix(KA_GFX_MATRIX_STACK_TEXTURE_3, m); }, kTexGen, 1u << 5},
        {"pop projection",
         [](kaWiiVisualContext* c) {
             c->pushMatrix(KA_GFX_MATRIX_STACK_PROJECTION);
             c->popMatrix(KA_GFX_MATRIX_STACK_PROJECTION);
         },
         kMatrices, 0},
        {"pop model-view",
         [](kaWiiVisualContext* c) {
             c->pushMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
             c->popMatrix(KA_GFX_MATRIX_STACK_MODELVIEW);
         },
         kMatrices | kTexGen, 1u << 1},
        {"pop texture 7",
         [](kaWiiVisualContext* c) {
             c->pushMatrix(KA_GFX_MATRIX_STACK_TEXTURE_7);
             c->popMatrix(KA_GFX_MATRIX_STACK_TEXTURE_7);
         },
         kTexGen, 1u << 9},
        {"push-multiply projection",
         [&](kaWiiVisualContext* c) { c->pushPostMultiply(KA_GFX_MATRIX_STACK_PROJECTION, m); }, kMatrices | kTexGen,
         0},
        {"multiply model-view", [&](kaWiiVisualContext* c) { c->preMultiply(KA_GFX_MATRIX_STACK_MODELVIEW, m); },
         kMatrices | kTexGen, 1u << 1},
        {"multiply texture 0", [&](kaWiiVisualContext* c) { c->postMultiply(KA_GFX_MATRIX_STACK_TEXTURE_0, m); },
         kTexGen, 1u << 2},
        {"texture matrix state", [](kaWiiVisualContext* c) { c->setTextureMatrixState(3, true); }, kTexGen, 0},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A context of its own: the marks of the stacks are taken back only by the texture-coordinate update.
        makeContext();
        ASSERT_EQ(0, openContext());
        flush();
        ASSERT_EQ(0u, context()->getNeedsValidateMatrices());
        c.change(context());
        EXPECT_EQ(c.dirty, context()->getNeedsValidate());
        EXPECT_EQ(c.stacks, context()->getNeedsValidateMatrices());
    }
}

TEST_F(WiiMatrixTest, OnlyTheTenStacksOfTheContextExist)
{
    kaReportCapture reports;
    // The vertex-blend stacks have no entries and no matrix. Setting or pushing one is silently
    // ignored.
    EXPECT_EQ(0, context()->getStackSize(KA_GFX_MATRIX_STACK_VERTEX_BLEND_0));
    EXPECT_EQ(nullptr, context()->getMatrix(KA_GFX_MATRIX_STACK_VERTEX_BLEND_3));
    context()->setMatrix(KA_GFX_MATRIX_STACK_VERTEX_BLEND_1, translation(1, 1, 1));
    context()->pushMatrix(KA_GFX_MATRIX_STACK_VERTEX_BLEND_1);
    EXPECT_EQ(0, reports.count());
    // Multiplying a vertex-blend stack, or the out-of-range stack 40, is reported. Neither call
    // marks anything.
    context()->preMultiply(KA_GFX_MATRIX_STACK_VERTEX_BLEND_2, kaMatrix44f());
    context()->postMultiply(static_cast<KA_GFX_MATRIX_STACK>(40), kaMatrix44f());
    EXPECT_EQ(2, reports.countContaining("ERROR: unknown matrix stack."));
    EXPECT_EQ(0u, context()->getNeedsValidate());

    // Stages 16 and -1 lie outside 0 to 15 and are each reported. The texture-0 stack holds four
    // entries.
    context()->setTextureMatrixState(16, true);
    EXPECT_FALSE(context()->getTextureMatrixState(-1));
    EXPECT_EQ(2, reports.countContaining("stage out of range [0..15]"));
    EXPECT_EQ(4, context()->getStackSize(KA_GFX_MATRIX_STACK_TEXTURE_0));
    EXPECT_NE(0, context()->getStackSize(KA_GFX_MATRIX_STACK_TEXTURE_7));
}

TEST_F(WiiMatrixTest, ThePositionMatrixAndTheProjectionAsTheTransformUnitTakesThem)
{
    // A perspective projection (element 15 is 0) and a translated model-view matrix.
    setProjection(kaMatrix44f(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0));
    context()->setMatrix(KA_GFX_MATRIX_STACK_MODELVIEW, translation(1, 2, 3));
    // In the expected words, 3F800000, 40000000 and 40400000 are the translation 1, 2, 3. In the
    // projection, 40000000 is 2, 40800000 is 4, BF000000 is -0.5 and BFC00000 is -1.5.
    flush();
    // Position matrix 0: the rows of the transpose (translation in the last column). Projection: p0 = 2,
    // p1 = element (0, 2) of the transpose, p2 = 4, p3 = element (1, 2), then the third row halved against
    // the fourth: (-2 - (-1)) / 2 = -0.5 and (-3 - 0) / 2 = -1.5; type 0.
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 0B 00 00  3F800000 00000000 00000000 3F800000"
                          "  00000000 3F800000 00000000 40000000  00000000 00000000 3F800000 40400000"
                          "10 00 06 10 20  40000000 00000000 40800000 00000000 BF000000 BFC00000 00000000" +
                              untexturedTevProgram()));
}

TEST_F(WiiMatrixTest, AnOffCentreProjectionMovesItsOffsetsIntoTheModelViewMatrix)
{
    // Orthographic (element 15 is 1) with x and y offsets: both move into the model-view matrix as
    // (0.5 / 2, 0.25 / 4).
    setProjection(kaMatrix44f(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1));
    flush();
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 0B 00 00  3F800000 00000000 00000000 3E800000"
                          "  00000000 3F800000 00000000 3D800000  00000000 00000000 3F800000 00000000"
                          "10 00 06 10 20  40000000 00000000 40800000 00000000 3F000000 BF000000 00000001" +
                              untexturedTevProgram()));
    // Only an x offset: written as it is.
    clearList();
    // With no y offset, the 0.5 stays in the projection as p1 (3F000000), and the model-view keeps
    // no translation.
    setProjection(kaMatrix44f(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1));
    flush();
    EXPECT_TRUE(sameLoads(written(),
                          "10 00 0B 00 00  3F800000 00000000 00000000 00000000"
                          "  00000000 3F800000 00000000 00000000  00000000 00000000 3F800000 00000000"
                          "10 00 06 10 20  40000000 3F000000 40800000 00000000 3F000000 BF000000 00000001" +
                              untexturedTevProgram()));
}

TEST_F(WiiMatrixTest, ElementFifteenWithinFiveTenMillionthsOfZeroIsPerspective)
{
    struct TypeCase {
        float element15;
        uint32_t type;
    };
    // Cases on either side of the 5e-7 bound: 1e-7 and -4e-7 are perspective (type 0), while 1e-6
    // and 1 are orthographic (type 1).
    const TypeCase cases[] = {{0.0f, 0}, {1e-7f, 0}, {-4e-7f, 0}, {1e-6f, 1}, {1.0f, 1}};
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.element15);
        clearList();
        setProjection(kaMatrix44f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, c.element15));
        flush();
        const std::vector<Load> loads = decode(written());
        // The position matrix, the projection, then the TEV program compiled again.
        ASSERT_EQ(2u + untexturedTevRegisters().size(), loads.size());
        // The second load, at XF 0x1020, is the projection; its seventh word is the type.
        EXPECT_EQ(0x1020u, loads[1].address);
        EXPECT_EQ(c.type, loads[1].words[6]);
    }
}
