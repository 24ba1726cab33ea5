/*
 * Tests the memory pool layer: the named global pools and their fixed ids, rebinding an id to
 * another pool, the records that tracked allocations leave, and aligned allocation and
 * reallocation. It also covers null and zero-size input, pool limits, reports when freeing memory
 * that no pool gave out, arena pools, and the rule that a released pool lives on while blocks
 * still point at it. Several tests compare the default pool's block count before and after. A pool
 * made with a null parent is itself one block in that pool, so its destruction shows as a drop of
 * one.
 */
#include "example_classes.h"

#include <basken/kaMemoryPool.h>
#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

using namespace Vesk;

namespace {

// Resets process-wide state before and after every test. A failed ASSERT returns from the test
// early and skips its own cleanup, and the reset keeps that from reaching the next test.
class CoreMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }
};

} // namespace

// Checks that every adaptor in the table gives a non-null pool, and that the pool's own name, the
// lookup by name and the lookup by the adaptor's id all find that same pool.
TEST_F(CoreMemoryTest, PoolsByIdAndByName)
{
    // Pairs an adaptor with the name its pool must report, so a failing check prints the case's
    // name.
    struct Case {
        kaMemoryPoolAdaptor adaptor;
        const char* name;
    };
    const Case cases[] = {
        {kaMemoryPoolImage_function(), "Image"},         {kaMemoryPoolImageObject_function(), "ImageObject"},
        {kaMemoryPoolClut_function(), "Clut"},           {kaMemoryPoolStatic_function(), "Static"},
        {kaMemoryPoolTemporary_function(), "Temporary"}, {kaMemoryPoolMetaData_function(), "MetaData"},
        {kaMemoryPoolSystem_function(), "System"},       {kaMemoryPoolStatistics_function(), "Statistics"},
        {kaMemoryPoolPPFX_function(), "PPFX"},           {kaMemoryPoolVertex_function(), "Vertex"},
        {kaMemoryPoolTexture_function(), "Texture"},     {kaMemoryPoolDriverData_function(), "DriverData"},
        {kaMemoryPoolList_function(), "List"},
    };
    for (const Case& c : cases) {
        // The adaptor converts to the pool that is bound to its id at this moment, which is why
        // rebinding in the next test changes what it gives.
        kaMemoryPool* pool = c.adaptor;
        // ASSERT rather than EXPECT: the lines below dereference the pool and would crash on null.
        ASSERT_NE(nullptr, pool) << c.name;
        EXPECT_STREQ(c.name, pool->getPoolName());
        EXPECT_EQ(pool, kaGetMemoryPoolByName(c.name)) << c.name;
        EXPECT_EQ(pool, kaGetMemoryPool(c.adaptor.getId())) << c.name;
    }
    // The ids the visual context's deprecated setters bind.
    EXPECT_EQ(41u, kaMemoryPoolDriverData_function().getId());
    EXPECT_EQ(26u, kaMemoryPoolVertex_function().getId());
    EXPECT_EQ(35u, kaMemoryPoolTemporary_function().getId());
    EXPECT_EQ(27u, kaMemoryPoolImage_function().getId());
    EXPECT_EQ(39u, kaMemoryPoolTexture_function().getId());
    EXPECT_EQ(20u, kaMemoryPoolStatistics_function().getId());
    EXPECT_EQ(43u, kaMemoryPoolList_function().getId());
    // Unknown names and ids answer null rather than some fallback pool. Id 44 is one past List's
    // 43, the highest id pinned above.
    EXPECT_EQ(nullptr, kaGetMemoryPoolByName("NoSuchPool"));
    EXPECT_EQ(nullptr, kaGetMemoryPool(44));
}

// Binding a pool to a standard id takes a reference on it. Binding null drops that reference and
// brings back the pool the id had before.
TEST_F(CoreMemoryTest, SetMemoryPoolRebindsAnIdAndNullRestoresIt)
{
    kaMemoryPool* own = kaMemoryPoolTemporary_function();
    // A private pool, whose single creation reference is taken over by the smart pointer, so its
    // count starts at 1.
    kaSmartPointer<kaMemoryPool> mine(kaMemoryPool::instantiateRefTracked(0x10000, nullptr));
    ASSERT_NE(nullptr, mine.getRaw());
    EXPECT_EQ(1, mine->getRefCount());

    kaSetMemoryPool(KA_MEMORY_POOL_TEMPORARY, mine);
    EXPECT_EQ(2, mine->getRefCount()); // the binding holds a reference
    // The cast turns the adaptor into the pool it resolves to, so the comparison goes through the
    // live binding.
    EXPECT_EQ(mine.getRaw(), static_cast<kaMemoryPool*>(kaMemoryPoolTemporary_function()));
    EXPECT_EQ(mine.getRaw(), kaGetMemoryPoolByName("Temporary"));

    // Null unbinds: the count falls from 2 back to 1 and the adaptor again gives the pool saved in
    // own. The smart pointer then destroys the private pool when the test ends.
    kaSetMemoryPool(KA_MEMORY_POOL_TEMPORARY, nullptr);
    EXPECT_EQ(1, mine->getRefCount());
    EXPECT_EQ(own, static_cast<kaMemoryPool*>(kaMemoryPoolTemporary_function()));
}

// One tracked aligned allocation must leave exactly one ALLOCATE record that carries every
// argument unchanged. The matching free must leave a FREE record with the free's own arguments.
TEST_F(CoreMemoryTest, TrackedAllocationsRecordTheirTrackingData)
{
    // Collects allocation events while it is in scope: one record for the malloc below and a
    // second one for the free.
    kaAllocationCapture records;
    kaMemoryPool* image = kaMemoryPoolImage_function();
    void* block =
        kaMemory::kaMallocAlignedFromPoolTracked(300, 128, image, 16, "Gfx", "pixels", "common/kaImage", 77, 2);
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(1, records.count());
    const kaAllocationRecord* record = records.get(0);
    EXPECT_EQ(kaAllocationRecord::ALLOCATE, record->kind);
    EXPECT_EQ(image, record->pool);
    EXPECT_EQ(block, record->block);
    EXPECT_EQ(300u, record->size);
    EXPECT_EQ(128u, record->alignment);
    EXPECT_EQ(16u, record->tag);
    EXPECT_STREQ("Gfx", record->category);
    EXPECT_STREQ("pixels", record->description);
    EXPECT_STREQ("common/kaImage", record->file);
    EXPECT_EQ(77, record->line);
    EXPECT_EQ(2, record->depth);

    // The block itself remembers its pool and the requested size, 300, not a size rounded up for
    // alignment.
    EXPECT_EQ(image, kaMemory::getMemoryPool(block));
    EXPECT_EQ(300u, kaMemory::getBlockSize(block));
    // The free record takes the tag and the null category of this call, not the values stored at
    // allocation.
    kaMemory::kaFreeTracked(block, 0x10000, nullptr, nullptr, "here", 5, 0);
    ASSERT_EQ(2, records.count());
    EXPECT_EQ(kaAllocationRecord::FREE, records.get(1)->kind);
    EXPECT_EQ(0x10000u, records.get(1)->tag);
    EXPECT_EQ(nullptr, records.get(1)->category);
}

// Every size and alignment pair must give an aligned block. Growing that block threefold must keep
// both the alignment and the old contents.
TEST_F(CoreMemoryTest, AlignedAllocationsAreAligned)
{
    const size_t alignments[] = {0, 4, 16, 32, 64, 128, 256, 4096};
    for (size_t alignment : alignments) {
        for (size_t size : {1u, 15u, 129u, 5000u}) {
            void* block = kaMemory::kaMallocAlignedTracked(size, alignment, 0x10000, nullptr);
            ASSERT_NE(nullptr, block);
            // Alignments below 16, 0 included, still give at least 16-byte alignment. For example,
            // 4 is checked against 16 while 64 is checked against 64.
            const size_t expected = alignment < 16 ? 16 : alignment;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % expected) << alignment << " " << size;
            // Fills the block so the reallocation can be shown to copy: the last old byte, at size
            // - 1, must still read 0xab.
            std::memset(block, 0xab, size);
            // Reallocation keeps the pool and the alignment.
            void* grown = kaMemory::kaReallocTracked(block, size * 3, 0x10000, nullptr);
            ASSERT_NE(nullptr, grown);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(grown) % expected);
            EXPECT_EQ(0xab, static_cast<unsigned char*>(grown)[size - 1]);
            kaMemory::kaFreeTracked(grown, 0x10000, nullptr);
        }
    }
    // Raising the alignment on reallocation moves the block.
    void* block = kaMemory::kaMallocTracked(10, 0x10000, nullptr);
    // A 10-byte block made with default alignment is grown to 20 bytes with alignment 512, and the
    // result must be 512-aligned.
    void* moved = kaMemory::kaReallocAlignedTracked(block, 20, 512, 0x10000, nullptr);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(moved) % 512);
    kaMemory::kaFreeTracked(moved, 0x10000, nullptr);
}

// Null and zero-size input on a pool: freeing null does nothing, reallocating null allocates, and
// reallocating to 0 frees.
TEST_F(CoreMemoryTest, PoolOperationsAcceptNullAndCountBlocks)
{
    kaSmartPointer<kaMemoryPool> pool(kaMemoryPool::instantiateRefTracked(0x10000, nullptr));
    // Freeing null is expected to return quietly, with no crash and nothing counted.
    pool->free(nullptr);
    void* block = pool->reallocate(nullptr, 40); // null block: a new one
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(1, pool->getBlockCount());
    EXPECT_EQ(40u, pool->getBytesInUse());
    // Growing replaces the size rather than adding to it: 400 bytes in use, not 440, and still a
    // single block.
    void* grown = pool->reallocate(block, 400);
    EXPECT_EQ(1, pool->getBlockCount());
    EXPECT_EQ(400u, pool->getBytesInUse());
    EXPECT_EQ(nullptr, pool->reallocate(grown, 0)); // size 0 frees
    EXPECT_EQ(0, pool->getBlockCount());
    // The kaMemory entry point accepts a null block in the same way.
    kaMemory::kaFreeTracked(nullptr, 0x10000, nullptr);
}

// A pool with a limit of 1000 bytes: 800 fits, but 800 + 300 = 1100 does not, and neither does
// growing to 2000.
TEST_F(CoreMemoryTest, ExhaustedPoolAnswersNull)
{
    kaSmartPointer<kaMemoryPool> pool(kaMemoryPool::instantiateRefTracked(0x10000, nullptr));
    pool->setLimit(1000);
    void* first = kaMemory::kaMallocFromPoolTracked(800, pool, 0x10000, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, kaMemory::kaMallocFromPoolTracked(300, pool, 0x10000, nullptr));
    // A failed reallocation returns null and leaves the original block valid and unchanged, so the
    // caller still owns first.
    EXPECT_EQ(nullptr, kaMemory::kaReallocTracked(first, 2000, 0x10000, nullptr));
    EXPECT_EQ(800u, kaMemory::getBlockSize(first)); // the old block stays
    // Frees through the entry point that names the pool, and the pool's block count must return to
    // 0.
    kaMemory::kaFreeToPoolTracked(first, pool, 0x10000, nullptr);
    EXPECT_EQ(0, pool->getBlockCount());
}

// A free of memory no pool gave out, and a second free of the same block, each give one report and
// no crash.
TEST_F(CoreMemoryTest, FreeingMemoryNoPoolGaveOutIsReportedNotFollowed)
{
    kaReportCapture reports;
    // A 16-aligned static buffer that no pool handed out. Offset 48 leaves readable bytes in front
    // of the pointer, so any header check reads ordinary memory.
    alignas(16) static unsigned char notABlock[64] = {};
    kaMemory::kaFreeTracked(notABlock + 48, 0x10000, nullptr);
    EXPECT_EQ(1, reports.count());
    void* block = kaMemory::kaMallocTracked(8, 0x10000, nullptr);
    kaMemory::kaFreeTracked(block, 0x10000, nullptr);
    // The first free of block produced no report. The second one gives the only new report, which
    // brings the total to 2.
    kaMemory::kaFreeTracked(block, 0x10000, nullptr); // twice
    EXPECT_EQ(2, reports.count());
}

// An arena hands out nothing until it is activated, and activation works only once. Releasing it
// frees all of its blocks together with the arena.
TEST_F(CoreMemoryTest, ArenaNeedsActivationAndFreesEverythingWithItsLastReference)
{
    // A null pool argument makes the arena an object in the default pool, as the block count at
    // the end shows.
    kaArenaMemoryPool* arena =
        kaArenaMemoryPool::instantiateFromPoolTracked(nullptr, 0x10000, nullptr, nullptr, "common/kaLuaState", 1, 0);
    ASSERT_NE(nullptr, arena);
    EXPECT_EQ(nullptr, arena->allocate(16)); // not active yet
    EXPECT_TRUE(arena->activate());
    EXPECT_FALSE(arena->activate());
    // Ten 100-byte blocks, none of which is ever freed one by one.
    for (int i = 0; i < 10; ++i) ASSERT_NE(nullptr, kaMemory::kaMallocFromPoolTracked(100, arena, 0x10000, nullptr));
    EXPECT_EQ(10, arena->getBlockCount());
    kaMemoryPool* defaultPool = kaMemoryPoolDefault_function();
    const int before = defaultPool->getBlockCount();
    arena->release(); // frees the ten blocks and the arena itself
    // One fewer than before: the arena object counted in the default pool, but its ten blocks did
    // not.
    EXPECT_EQ(before - 1, defaultPool->getBlockCount());
}

// The creator's release does not destroy a pool that still has live blocks. The pool keeps serving
// them and goes away quietly with the last free.
TEST_F(CoreMemoryTest, PoolReleasedWithLiveBlocksLivesUntilTheLastIsFreed)
{
    kaMemoryPool* defaultPool = kaMemoryPoolDefault_function();
    const int before = defaultPool->getBlockCount();
    // The plain instantiate returns a raw pointer that holds the creation reference. The release
    // below drops that reference.
    kaMemoryPool* pool = kaMemoryPool::instantiateFromPoolTracked(nullptr, 0x10000, nullptr);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(before + 1, defaultPool->getBlockCount()); // the pool object itself
    void* first = kaMemory::kaMallocFromPoolTracked(64, pool, 0x10000, nullptr);
    void* second = kaMemory::kaMallocFromPoolTracked(32, pool, 0x10000, nullptr);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);

    // Placed after setup so that only reports from the release onward are counted. None are
    // expected, because using a released but living pool is legal.
    kaReportCapture reports;
    pool->release(); // its creator lets go; the blocks still hold it
    EXPECT_EQ(before + 1, defaultPool->getBlockCount());
    EXPECT_EQ(pool, kaMemory::getMemoryPool(first));
    EXPECT_EQ(2, pool->getBlockCount());
    // 64 + 32 = 96 bytes from the two blocks.
    EXPECT_EQ(96u, pool->getBytesInUse());
    void* grown = kaMemory::kaReallocTracked(first, 128, 0x10000, nullptr); // still served by its pool
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(pool, kaMemory::getMemoryPool(grown));
    kaMemory::kaFreeTracked(grown, 0x10000, nullptr);
    // Still before + 1: second keeps the pool alive.
    EXPECT_EQ(before + 1, defaultPool->getBlockCount());
    kaMemory::kaFreeTracked(second, 0x10000, nullptr); // the last block: the pool goes with it
    EXPECT_EQ(before, defaultPool->getBlockCount());
    EXPECT_EQ(0, reports.count());
}

// Once its last block is freed, a pool holds only its creator's reference, so a single release
// destroys it at once.
TEST_F(CoreMemoryTest, PoolWithoutBlocksGoesWithItsLastReference)
{
    kaMemoryPool* defaultPool = kaMemoryPoolDefault_function();
    const int before = defaultPool->getBlockCount();
    kaMemoryPool* pool = kaMemoryPool::instantiateFromPoolTracked(nullptr, 0x10000, nullptr);
    ASSERT_NE(nullptr, pool);
    kaMemory::kaFreeTracked(kaMemory::kaMallocFromPoolTracked(8, pool, 0x10000, nullptr), 0x10000, nullptr);
    EXPECT_EQ(1, pool->getRefCount()); // the blocks' hold went with them
    pool->release();
    EXPECT_EQ(before, defaultPool->getBlockCount());
}

// None of the block queries or frees may read a header in front of memory that no pool gave out. A
// memory-reference field that points there must be shared by a deep copy and refused by a writer.
TEST_F(CoreMemoryTest, ForeignPageAlignedMemoryIsNeverReadAsABlock)
{
    // A committed page behind a reserved but uncommitted one: the bytes in front of it are not
    // readable, so reading a block header there would fault.
    unsigned char* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(nullptr, region);
    // Commits only the second page, so the first page of the reservation stays unreadable.
    unsigned char* page = static_cast<unsigned char*>(VirtualAlloc(region + 4096, 4096, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(region + 4096, page);
    MEMORY_BASIC_INFORMATION before = {};
    // Queries the last byte of the first page. If it were committed, the test would prove nothing
    // about faults.
    ASSERT_NE(0u, VirtualQuery(page - 1, &before, sizeof(before)));
    EXPECT_NE(static_cast<DWORD>(MEM_COMMIT), before.State); // nothing readable in front of the page

    kaReportCapture reports;
    // The three queries must answer false, 0 and null without faulting.
    EXPECT_FALSE(kaMemory::isBlock(page));
    EXPECT_EQ(0u, kaMemory::getBlockSize(page));
    EXPECT_EQ(nullptr, kaMemory::getMemoryPool(page));
    kaMemory::kaFreeTracked(page, 0x10000, nullptr);
    EXPECT_EQ(nullptr, kaMemory::kaReallocTracked(page, 64, 0x10000, nullptr));
    kaMemoryPoolDefault_function()->free(page);
    // Six calls above, and exactly three error reports are expected from them.
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_ERROR));

    // Through a memory-reference field: a deep copy shares the foreign memory, a write refuses it.
    Example::kaExampleNode::arkRegister();
    kaSmartPointer<Example::kaExampleNode> node(Example::kaExampleNode::instantiateRefTracked(16, "Gfx"));
    ASSERT_TRUE(node);
    node->_samples = reinterpret_cast<float*>(page);
    // Deep copy: the copy's _samples must equal page, so the foreign memory is shared, not
    // duplicated.
    kaObject* copy = node->createCopy(true, nullptr);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(reinterpret_cast<float*>(page), static_cast<Example::kaExampleNode*>(copy)->_samples);
    static_cast<Example::kaExampleNode*>(copy)->_samples = nullptr; // not the copy's to free
    copy->release();
    // Drops reports from the copy so that only the writer's report is counted.
    reports.clear();
    kaObjectFileWriter writer;
    kaObject* root = node.getRaw();
    // Writing still succeeds but reports the foreign field exactly once.
    EXPECT_TRUE(writer.writeObjects(&root, 1));
    EXPECT_EQ(1, reports.countContaining("holds memory that no pool gave out"));
    // Cleared for the same reason as the copy, before the node is released and the region is
    // handed back.
    node->_samples = nullptr;
    VirtualFree(region, 0, MEM_RELEASE);
}

// After a free, a block is no longer taken for a block and its size reads 0. These queries on
// freed memory produce no report.
TEST_F(CoreMemoryTest, FreedBlocksAreKnownAsFreed)
{
    kaReportCapture reports;
    void* block = kaMemory::kaMallocTracked(16, 0x10000, nullptr);
    ASSERT_TRUE(kaMemory::isBlock(block));
    kaMemory::kaFreeTracked(block, 0x10000, nullptr);
    EXPECT_FALSE(kaMemory::isBlock(block));
    EXPECT_EQ(0u, kaMemory::getBlockSize(block));
    EXPECT_EQ(0, reports.count());
}
