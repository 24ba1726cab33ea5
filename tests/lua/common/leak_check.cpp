// At the end of the run: the binding's tracked memory, tables and registry are back where they started.
#include "LuaTestSupport.h"

#include <kaLua/kaLuaHashed.h>

#include <basken/kaMemoryPool.h>

using namespace Vesk;
using namespace Vesk::Lua;

namespace {

// Global gtest environment: SetUp takes a baseline of the default pool before any test runs, and
// TearDown compares the state after all tests against it.
class LuaLeakCheck : public ::testing::Environment {
public:
    // The warm-up state is made and released before the counts are read, so allocations made only
    // once become part of the baseline instead of showing up as leaks. The glue is shut down
    // before the snapshot, which matches the shut-down state that TearDown expects.
    void SetUp() override
    {
        // Everything the core makes once (class registrations, pools, thread handles) exists first.
        LuaTest::registerTestClasses();
        kaLuaGlue::initialize();
        {
            kaSmartPointer<kaLuaState> warm(kaLuaState::instantiateRefTracked(0x10000, nullptr, "warm-up"));
            warm->runString("x = 1");
        }
        kaLuaGlue::shutdown();
        _blocks = kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT)->getBlockCount();
        _bytes = kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT)->getBytesInUse();
    }

    void TearDown() override
    {
        // The counts must match exactly. A single block or byte still held in the default pool
        // fails the run.
        EXPECT_EQ(_blocks, kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT)->getBlockCount());
        EXPECT_EQ(_bytes, kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT)->getBytesInUse());
        // Every glue counter and table must be torn down, and every test class's live count must
        // be back to zero.
        EXPECT_EQ(0u, kaLuaGlue::Class::_Count);
        EXPECT_EQ(0u, kaLuaGlue::Method::_Count);
        EXPECT_EQ(0u, kaLuaGlue::Field::_Count);
        EXPECT_EQ(0u, kaLuaGlue::Enum::_Count);
        EXPECT_EQ(0u, kaLuaGlue::Enum::Value::_Count);
        EXPECT_EQ(nullptr, kaLuaGlue::Class::_Table);
        EXPECT_EQ(nullptr, kaLuaGlue::_MemPool);
        EXPECT_EQ(nullptr, kaLuaState::_RegistrySemaphore);
        EXPECT_EQ(0, LuaTest::kaLuaTestNode::s_live);
        EXPECT_EQ(0, LuaTest::Vec2::s_live);
        EXPECT_EQ(0, LuaTest::Plain::s_live);
        EXPECT_EQ(0, LuaTest::Widget::s_live);
    }

private:
    // Baseline of the default pool, written once in SetUp.
    int _blocks = 0;
    size_t _bytes = 0;
};

::testing::Environment* const s_leakCheck = ::testing::AddGlobalTestEnvironment(new LuaLeakCheck);

} // namespace
