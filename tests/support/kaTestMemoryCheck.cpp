/*
 * Counts the live blocks of the memory pools and checks, around a whole test run, that the count
 * ends where it began. A set keeps each pool once even when several ids are bound to it, and the
 * meta-data pool is left out. The gtest environment takes the first count in SetUp, after the
 * run-long singletons exist, and compares it with a second count in TearDown.
 */
#include <kaTestMemoryCheck.h>

#include <basken/kaFileContext.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaResource.h>

#include <set>

namespace Vesk {

long kaTestLiveTrackedBlocks()
{
    std::set<kaMemoryPool*> pools;
    kaMemoryPool* metaData = kaMemoryPoolMetaData_function();
    for (unsigned int id = 0; id < KA_MEMORY_POOL_ID_COUNT; ++id) {
        kaMemoryPool* pool = kaGetMemoryPool(id);
        if (pool && pool != metaData) pools.insert(pool);
    }
    long blocks = 0;
    for (kaMemoryPool* pool : pools) blocks += pool->getBlockCount();
    return blocks;
}

namespace {

class TrackedMemoryCheck : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Singletons of the core that live for the whole run, made now so that they are not counted.
        kaFileContext::getInstance();
        kaResource::getSystemDirectory();
        // The count comes after both singletons are made, so their blocks are part of the baseline
        // and are not reported.
        _blocksAtStart = kaTestLiveTrackedBlocks();
    }
    void TearDown() override
    {
        // Any difference fails, in either direction: fewer blocks at the end fail as well as more.
        EXPECT_EQ(_blocksAtStart, kaTestLiveTrackedBlocks()) << "tracked blocks left behind by the tests";
    }

private:
    long _blocksAtStart = 0;
};

} // namespace

::testing::Environment* kaTestNewTrackedMemoryCheck()
{
    return new TrackedMemoryCheck;
}

} // namespace Vesk
