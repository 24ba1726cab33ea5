// The end-of-run check of dravik_tests: every tracked block the tests made is gone again. The meta-data
// pool is left out: the class registry keeps its meta objects there for the whole run (a class the tests
// unregister keeps its meta object for its next registration). The core's system directory, made on first
// use and kept for the run, is made before the count is taken, with room in its information list (the
// library adds its converter information there while its classes are registered).
#include <basken/kaDirectory.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaResource.h>

#include <gtest/gtest.h>

#include <set>

namespace {

long liveTrackedBlocks()
{
    std::set<Vesk::kaMemoryPool*> pools;
    for (unsigned int id = 0; id < Vesk::KA_MEMORY_POOL_ID_COUNT; ++id) {
        if (Vesk::kaMemoryPool* pool = Vesk::kaGetMemoryPool(id)) pools.insert(pool);
    }
    pools.erase(Vesk::kaGetMemoryPool(Vesk::KA_MEMORY_POOL_METADATA));
    long blocks = 0;
    for (Vesk::kaMemoryPool* pool : pools) blocks += pool->getBlockCount();
    return blocks;
}

class TrackedMemoryCheck : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (Vesk::kaDirectory* system = Vesk::kaResource::getSystemDirectory()) {
            Vesk::kaObjectList* infos = system->getInfoList();
            if (infos && infos->getCapacity() < 8) infos->setCapacity(8, static_cast<int>(sizeof(Vesk::kaObject*)));
        }
        _blocksAtStart = liveTrackedBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(_blocksAtStart, liveTrackedBlocks()) << "tracked blocks left behind by the tests";
    }

private:
    long _blocksAtStart = 0;
};

::testing::Environment* const gTrackedMemoryCheck = ::testing::AddGlobalTestEnvironment(new TrackedMemoryCheck);

} // namespace
