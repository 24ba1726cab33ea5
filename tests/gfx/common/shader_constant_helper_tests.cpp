// The named shader-constant store: entries by name, value kinds, change counters, the lists that
// array constants hold, deactivation, and the state modifiers that need no context matrices (those
// that do are tested on the Direct3D context).
#include "GfxTestClasses.h"

#include <kaGfx/kaGfxShader.h>
#include <kaGfx/kaShaderConstantHelper.h>
#include <kaGfx/kaVisualContext.h>

#include "dxCommon/kaDxShaderConstantHelper.h"

#include <basken/kaReport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class ShaderConstantHelperTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        _store.adopt(
            kaShaderConstantHelper::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__));
        ASSERT_TRUE(_store);
        activateWithoutContext();
    }
    // The store alone, with no context (the Direct3D class reports that and goes on).
    void activateWithoutContext()
    {
        kaReportCapture reports;
        _store->activate(nullptr);
    }
    void TearDown() override
    {
        _store = nullptr;
        GfxTest::TearDown();
    }

    unsigned short counter(int index) const { return _store->getConstant(index)->_changeCount; }

    kaSmartPointer<kaVec4fList> newList(int count)
    {
        kaSmartPointer<kaVec4fList> list;
        list.adopt(kaVec4fList::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__, 0));
        list->setCount(count);
        return list;
    }

    kaSmartPointer<kaShaderConstantHelper> _store;
};

} // namespace

TEST_F(ShaderConstantHelperTest, IsTheDirect3DClassSizedByItsSetting)
{
    EXPECT_NE(nullptr, kaDxShaderConstantHelper::dynamicCast(_store));
    EXPECT_EQ(128, _store->getConstantList()->getCapacity());
}

TEST_F(ShaderConstantHelperTest, SingleValuesCountOnlyRealChanges)
{
    const kaStringRef name("matrix.mvp");
    EXPECT_EQ(-1, _store->findShaderConstantIndex(name));
    kaMatrix44f m;
    EXPECT_FALSE(_store->getMatrixConstant(name, m)); // getting creates nothing
    EXPECT_EQ(-1, _store->findShaderConstantIndex(name));
    const int index = _store->getShaderConstantIndex(name);
    ASSERT_NE(-1, index);
    EXPECT_EQ(index, _store->getShaderConstantIndex(name));
    EXPECT_EQ(KA_VC_CONSTANT_NONE, _store->getConstant(index)->_kind);
    EXPECT_EQ(65535, counter(index));
    const kaMatrix44f a(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    _store->setMatrixConstant(index, a);
    EXPECT_EQ(0, counter(index));
    _store->setMatrixConstant(name, a);
    EXPECT_EQ(0, counter(index));
    _store->setMatrixConstant(index, kaMatrix44f());
    EXPECT_EQ(1, counter(index));
    EXPECT_TRUE(_store->getMatrixConstant(name, m));
    EXPECT_EQ(kaMatrix44f(), m);

    // Each kind keeps its value; another kind on the same entry counts a change.
    _store->setVectorConstant(name, kaVec4f(1, 2, 3, 4));
    EXPECT_EQ(2, counter(index));
    kaVec4f v;
    EXPECT_TRUE(_store->getVectorConstant(index, v));
    EXPECT_EQ(kaVec4f(1, 2, 3, 4), v);
    _store->setIntegerConstant(kaStringRef("loops"), kaVec4i(3, 0, 1, 0));
    kaVec4i iv;
    EXPECT_TRUE(_store->getIntegerConstant(kaStringRef("loops"), iv));
    EXPECT_EQ(kaVec4i(3, 0, 1, 0), iv);
    _store->setBoolConstant(kaStringRef("skin"), 1);
    int b = 0;
    EXPECT_TRUE(_store->getBoolConstant(kaStringRef("skin"), b));
    EXPECT_EQ(1, b);

    // A getter of the wrong kind reports and still answers.
    kaReportCapture reports;
    EXPECT_TRUE(_store->getMatrixConstant(index, m));
    EXPECT_EQ(1, reports.countContaining("Incorrect data type for constant"));

    // Index -1 is no constant; setDirtyConstant forces a change.
    _store->setVectorConstant(-1, v);
    EXPECT_FALSE(_store->getVectorConstant(-1, v));
    _store->setDirtyConstant(index);
    EXPECT_EQ(3, counter(index));
}

TEST_F(ShaderConstantHelperTest, ArrayConstantsHoldTheirListsAndAlwaysCount)
{
    kaSmartPointer<kaVec4fList> first = newList(4);
    kaSmartPointer<kaVec4fList> second = newList(2);
    const int index = _store->getShaderConstantIndex(kaStringRef("light.point.diffuse"));
    _store->setVectorArrayConstant(index, first);
    EXPECT_EQ(2, first->getRefCount());
    _store->setVectorArrayConstant(index, first);
    EXPECT_EQ(1, counter(index)); // the same list again counts again
    EXPECT_EQ(2, first->getRefCount());
    kaVec4fList* out = nullptr;
    EXPECT_TRUE(_store->getVectorArrayConstant(index, out));
    EXPECT_EQ(first.getRaw(), out);
    EXPECT_EQ(2, counter(index)); // handed out for writing in place
    _store->setVectorArrayConstant(index, second);
    EXPECT_EQ(1, first->getRefCount());
    EXPECT_EQ(2, second->getRefCount());

    // A single value replacing a list gives the list back.
    _store->setVectorConstant(index, kaVec4f(1, 1, 1, 1));
    EXPECT_EQ(1, second->getRefCount());

    // A list getter of the wrong kind reports and hands out no list.
    kaReportCapture reports;
    out = first;
    EXPECT_TRUE(_store->getVectorArrayConstant(index, out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, reports.countContaining("Incorrect data type for constant"));

    // Removing an entry and deactivating give the lists back and free the entries.
    _store->setVectorArrayConstant(kaStringRef("a"), first);
    _store->setVectorArrayConstant(kaStringRef("b"), second);
    EXPECT_EQ(2, first->getRefCount());
    _store->removeConstant(kaStringRef("a"));
    EXPECT_EQ(1, first->getRefCount());
    EXPECT_EQ(-1, _store->findShaderConstantIndex(kaStringRef("a")));
    _store->removeConstant(kaStringRef("never there"));
    _store->deactivate();
    EXPECT_EQ(1, second->getRefCount());
    EXPECT_FALSE(_store->getConstantList()->isIndexAllocated(index));
    EXPECT_EQ(nullptr, _store->getVisualContext());
}

TEST_F(ShaderConstantHelperTest, ListGettersOfTheWrongKindReportEachAtItsOwnSite)
{
    const int index = _store->getShaderConstantIndex(kaStringRef("light.ambient"));
    _store->setVectorConstant(index, kaVec4f(1, 2, 3, 4));
    kaReportCapture reports(KA_REPORT_ANSWER_SILENCE);
    kaIntList* bools = nullptr;
    kaMatrix44fList* matrices = nullptr;
    EXPECT_TRUE(_store->getBoolArrayConstant(index, bools));
    EXPECT_TRUE(_store->getBoolArrayConstant(index, bools)); // silenced
    EXPECT_TRUE(_store->getMatrixArrayConstant(index, matrices));
    EXPECT_EQ(nullptr, bools);
    EXPECT_EQ(nullptr, matrices);
    EXPECT_EQ(2, reports.countContaining("Incorrect data type for constant"));
    // The vector itself is still there for the right getter.
    kaVec4f v;
    EXPECT_TRUE(_store->getVectorConstant(index, v));
    EXPECT_EQ(kaVec4f(1, 2, 3, 4), v);
}

TEST_F(ShaderConstantHelperTest, AFullTableReportsAndStillAddsTheEntry)
{
    GfxSettings settings;
    settings.set("KA_GFX_VC_SHADERCONSTANT_ARRAY_SIZE", 65535);
    _store->deactivate();
    activateWithoutContext();
    EXPECT_EQ(65535, _store->getConstantList()->getCapacity());
    kaReportCapture reports;
    const int index = _store->getShaderConstantIndex(kaStringRef("one too many"));
    EXPECT_NE(-1, index);
    EXPECT_EQ(index, _store->findShaderConstantIndex(kaStringRef("one too many")));
    EXPECT_EQ(1, reports.countContaining("Too many shader constants added"));
}

TEST_F(ShaderConstantHelperTest, MatrixModifiersTransposeAndInvertInTurnAndStopAtAVectorOne)
{
    const kaMatrix44f scaleMove(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1);
    const kaMatrix44f inverse(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1);
    kaMatrix44f transposedInverse;
    transposedInverse.transpose(inverse);
    const kaMatrix44f singular(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    struct Case {
        std::vector<KA_GFX_STATE_MODIFIER> modifiers;
        kaMatrix44f expected;
        int reports;
    };
    const Case cases[] = {
        {{KA_GFX_STATE_MODIFIER_NONE}, scaleMove, 0},
        {{KA_GFX_STATE_MODIFIER_INVERT}, inverse, 0},
        {{KA_GFX_STATE_MODIFIER_INVERT, KA_GFX_STATE_MODIFIER_TRANSPOSE}, transposedInverse, 0},
        {{KA_GFX_STATE_MODIFIER_INVERT, KA_GFX_STATE_MODIFIER_INVERT}, scaleMove, 0},
        // A vector modifier ends the call; the inversion before it stays, the transpose after it is skipped.
        {{KA_GFX_STATE_MODIFIER_INVERT, KA_GFX_STATE_MODIFIER_W_ONE, KA_GFX_STATE_MODIFIER_TRANSPOSE}, inverse, 1},
    };
    for (const Case& c : cases) {
        kaSmartPointer<kaGfxStateModifierList> modifiers = makeTracked<kaGfxStateModifierList>();
        for (KA_GFX_STATE_MODIFIER m : c.modifiers) modifiers->append(m);
        kaSmartPointer<kaMatrix44fList> values = makeTracked<kaMatrix44fList>();
        values->append(scaleMove);
        values->append(singular); // has no inverse: stays as it is
        kaReportCapture reports;
        _store->applyModifiers(values.getRaw(), modifiers.getRaw());
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) EXPECT_NEAR(c.expected(r, col), values->get(0)(r, col), 1e-6f);
        EXPECT_EQ(singular, values->get(1));
        EXPECT_EQ(c.reports, reports.countContaining("Invalid or inappropriate state modifier 26"));
    }
}

TEST_F(ShaderConstantHelperTest, VectorModifiersWithoutMatricesAndTheInvalidOnes)
{
    struct Case {
        KA_GFX_STATE_MODIFIER modifier;
        kaVec4f expected;
    };
    const kaVec4f v(3, 0, 4, 2);
    const Case cases[] = {
        {KA_GFX_STATE_MODIFIER_NORMALIZE3, kaVec4f(0.6f, 0, 0.8f, 2)},
        {KA_GFX_STATE_MODIFIER_NORMALIZE4,
         kaVec4f(3 / std::sqrt(29.0f), 0, 4 / std::sqrt(29.0f), 2 / std::sqrt(29.0f))},
        {KA_GFX_STATE_MODIFIER_NEGATE3, kaVec4f(-3, 0, -4, 2)},
        {KA_GFX_STATE_MODIFIER_NEGATE4, kaVec4f(-3, 0, -4, -2)},
        {KA_GFX_STATE_MODIFIER_W_ZERO, kaVec4f(3, 0, 4, 0)},
        {KA_GFX_STATE_MODIFIER_W_ONE, kaVec4f(3, 0, 4, 1)},
        // Matrix-only modifiers are invalid on vectors: reported, the vector untouched.
        {KA_GFX_STATE_MODIFIER_TRANSPOSE, v},
        {KA_GFX_STATE_MODIFIER_INVERT, v},
        {static_cast<KA_GFX_STATE_MODIFIER>(27), v},
        // Without a current context there are no matrices to transform by: the vector stays.
        {KA_GFX_STATE_MODIFIER_XFORM44_MODELVIEW, v},
    };
    ASSERT_EQ(nullptr, kaVisualContext::getInstance());
    for (const Case& c : cases) {
        kaSmartPointer<kaGfxStateModifierList> modifiers = makeTracked<kaGfxStateModifierList>();
        modifiers->append(c.modifier);
        kaSmartPointer<kaVec4fList> values = makeTracked<kaVec4fList>();
        values->append(v);
        values->append(kaVec4f()); // a zero vector has no direction and stays zero when normalised
        kaReportCapture reports;
        _store->applyModifiers(values.getRaw(), modifiers.getRaw());
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.expected[i], values->get(0)[i], 1e-6f) << c.modifier;
        const bool invalid = c.modifier == KA_GFX_STATE_MODIFIER_TRANSPOSE ||
            c.modifier == KA_GFX_STATE_MODIFIER_INVERT || c.modifier > KA_GFX_STATE_MODIFIER_W_ONE;
        EXPECT_EQ(invalid ? 1 : 0, reports.countContaining("Invalid or inappropriate state modifier")) << c.modifier;
        if (c.modifier == KA_GFX_STATE_MODIFIER_NORMALIZE3 || c.modifier == KA_GFX_STATE_MODIFIER_NORMALIZE4) {
            EXPECT_EQ(kaVec4f(), values->get(1));
        }
    }
}
