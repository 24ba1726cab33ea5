// The named shader-constant store: entries by name, value kinds, change counters, the lists that
// array constants hold, and deactivation.
#include "GfxTestClasses.h"

#include <kaGfx/kaShaderConstantHelper.h>

#include "dxCommon/kaDxShaderConstantHelper.h"

#include <basken/kaReport.h>

#include <gtest/gtest.h>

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
