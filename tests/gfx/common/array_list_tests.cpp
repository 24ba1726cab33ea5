// The self-contained record table with 16-bit indices.
#include "GfxTestClasses.h"

#include "common/ArrayList.h"

#include <basken/kaMemoryPool.h>

#include <string>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

class ArrayListTest : public GfxTest {};

struct Light {
    int id;
    float color[4];
};

const char* const kFailedFree = "In file common\\../common/ArrayList on line";

} // namespace

// A table made for zero records still gets one, and free indices are handed out from the top down:
// with two records, index 1 comes first and then 0.
TEST_F(ArrayListTest, HandsOutTheLastFreeIndexAndGrowsByTheStep)
{
    ArrayList<Light> single(0, "single");
    EXPECT_EQ(1, single.getNum());
    EXPECT_EQ(0, single.getFreeElement(4));

    ArrayList<Light> lights(2, "KA_GFX_VC_LIGHT_ARRAY_SIZE");
    EXPECT_EQ(2, lights.getNum());
    EXPECT_EQ(0, lights.getNumUsed());
    EXPECT_EQ(1, lights.getFreeElement(4));
    EXPECT_EQ(0, lights.getFreeElement(4));
    EXPECT_EQ(2, lights.getNumUsed());
    lights.getElement(0)->id = 10;
    lights.getElement(1)->id = 11;

    // Once every record is in use, the table grows by the step passed to getFreeElement, here 2 +
    // 4 = 6. It hands out the new indices from the top (5, 4, 3, 2) and posts a single notice
    // naming the table.
    kaReportCapture reports;
    EXPECT_EQ(5, lights.getFreeElement(4));
    EXPECT_EQ(6, lights.getNum());
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_NOTICE, reports.getLevel(0));
    EXPECT_STREQ("gfx internal list [KA_GFX_VC_LIGHT_ARRAY_SIZE] expanded 2 -> 6", reports.getText(0));
    EXPECT_EQ(4, lights.getFreeElement(4));
    EXPECT_EQ(3, lights.getFreeElement(4));
    EXPECT_EQ(2, lights.getFreeElement(4));
    // New records start zeroed, and the records already there keep their values across the growth.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(0, lights.getElement(i)->id) << i;
    EXPECT_EQ(10, lights.getElement(0)->id);
    EXPECT_EQ(11, lights.getElement(1)->id);

    // A freed index goes back on the free list and is handed out again before the table grows any
    // further.
    lights.freeElement(3);
    EXPECT_FALSE(lights.isIndexAllocated(3));
    EXPECT_TRUE(lights.isIndexAllocated(4));
    EXPECT_FALSE(lights.isIndexAllocated(-1));
    EXPECT_FALSE(lights.isIndexAllocated(lights.getNum()));
    EXPECT_EQ(5, lights.getNumUsed());
    EXPECT_EQ(3, lights.getFreeElement(4));
    EXPECT_EQ(6, lights.getNum());

    // Freeing more indices than the free list was made for lengthens it.
    for (int i = 0; i < 6; ++i) lights.freeElement(i);
    // Emptying the whole table adds no further report, so no growth notice is posted on the way
    // down.
    EXPECT_EQ(0, lights.getNumUsed());
    EXPECT_EQ(1, reports.count());
}

TEST_F(ArrayListTest, BadIndicesAreReportedAndNeverHandedOutTwice)
{
    ArrayList<Light> lights(3, "lights");
    // In a fresh three-record table the first index handed out is the top one, 2.
    const int index = lights.getFreeElement(4);
    EXPECT_EQ(2, index);

    kaReportCapture reports;
    // Indices outside 0..getNum()-1 give a null pointer, and each one reports the index together
    // with the limit.
    EXPECT_EQ(nullptr, lights.getElement(3));
    EXPECT_EQ(nullptr, lights.getElement(-2));
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("array index(3) out of limits(3)", reports.getText(0));
    EXPECT_STREQ("array index(-2) out of limits(3)", reports.getText(1));

    reports.clear();
    // Reading a record that is not allocated posts an internal error but still returns the record.
    EXPECT_NE(nullptr, lights.getElement(1)); // free: reported, answered
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_INTERNAL_ERROR, reports.getLevel(0));
    EXPECT_EQ(0, std::string(reports.getText(0)).find(kFailedFree));
    EXPECT_NE(std::string::npos, std::string(reports.getText(0)).find("the condition 'isIndexAllocated(idx)' failed."));

    // Freeing an index twice, or one outside, records nothing.
    reports.clear();
    // The second free of the same index fails the allocation check, and index 7 fails the bounds
    // check. Each failure posts one report.
    lights.freeElement(index);
    lights.freeElement(index);
    lights.freeElement(7);
    ASSERT_EQ(2, reports.count());
    EXPECT_NE(std::string::npos, std::string(reports.getText(0)).find("'isIndexAllocated(idx)'"));
    EXPECT_NE(std::string::npos, std::string(reports.getText(1)).find("'(idx >= 0) && (idx < numElem)'"));
    // The free list hands indices back last-in first-out: 2, which was freed, then 1 and 0. Only
    // after that does the table grow to 3 + 4 = 7 and answer 6.
    EXPECT_EQ(2, lights.getFreeElement(4));
    EXPECT_EQ(1, lights.getFreeElement(4));
    EXPECT_EQ(0, lights.getFreeElement(4));
    EXPECT_EQ(6, lights.getFreeElement(4)); // all three in use: the table grows
}

TEST_F(ArrayListTest, StorageComesFromTheTablesPoolAndFailedGrowthKeepsTheTable)
{
    kaSmartPointer<kaMemoryPool> pool(kaMemoryPool::instantiateRefTracked(16, "Gfx"));
    ASSERT_NE(nullptr, pool.getRaw());
    kaAllocationCapture allocations;
    // The pool placement form puts the table object, its records and its free list in the given
    // pool, and the allocation is recorded under the description "lights".
    ArrayList<Light>* lights =
        new (pool, 16, "Gfx", "lights", __FILE__, __LINE__, 0) ArrayList<Light>(2, "KA_GFX_VC_LIGHT_ARRAY_SIZE");
    ASSERT_NE(nullptr, lights);
    EXPECT_EQ(3, pool->getBlockCount()); // the table, its records and its free list
    const kaAllocationRecord* record = allocations.findDescription("lights");
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(pool.getRaw(), record->pool);
    EXPECT_STREQ("Gfx", record->category);
    EXPECT_EQ(1, record->depth);

    lights->getFreeElement(4);
    lights->getFreeElement(4);
    lights->getElement(0)->id = 7;
    // Setting the limit to the bytes already in use stops the pool from handing out more memory,
    // while setLimit(0) lifts the limit again.
    pool->setLimit(pool->getBytesInUse()); // nothing more from this pool
    kaReportCapture reports;
    // The free list is grown before the records, so when its growth fails the answer is -1. The
    // size, the count in use and the record contents all stay as they were.
    EXPECT_EQ(-1, lights->getFreeElement(4));
    ASSERT_EQ(1, reports.count());
    EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
    EXPECT_STREQ("gfx internal free list [KA_GFX_VC_LIGHT_ARRAY_SIZE] expansion failed", reports.getText(0));
    EXPECT_EQ(2, lights->getNum());
    EXPECT_EQ(2, lights->getNumUsed());
    EXPECT_EQ(7, lights->getElement(0)->id);

    pool->setLimit(0);
    EXPECT_EQ(5, lights->getFreeElement(4));
    EXPECT_EQ(6, lights->getNum());
    EXPECT_EQ(7, lights->getElement(0)->id);

    // The records cannot grow (the free list is long enough): the table stays as it was.
    for (int i = 0; i < 3; ++i) lights->getFreeElement(4);
    pool->setLimit(pool->getBytesInUse());
    reports.clear();
    // This time the free list already has room for the next growth, so it is the record growth
    // that fails, with its own message.
    EXPECT_EQ(-1, lights->getFreeElement(4));
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("gfx internal list [KA_GFX_VC_LIGHT_ARRAY_SIZE] expansion failed", reports.getText(0));
    EXPECT_EQ(6, lights->getNum());
    EXPECT_EQ(6, lights->getNumUsed());
    EXPECT_EQ(7, lights->getElement(0)->id);
    pool->setLimit(0);
    // With the limit lifted, the table grows from 6 to 10 and hands out index 9.
    EXPECT_EQ(9, lights->getFreeElement(4));
    delete lights;
    // Deleting the table returns all three of its blocks to the pool.
    EXPECT_EQ(0, pool->getBlockCount());
}

// The table never holds more than 65535 records. A growth that would pass that size fails as a
// whole and is never cut short.
TEST_F(ArrayListTest, NeverGrowsPastSixteenBitIndices)
{
    ArrayList<int> table(65000, "big");
    EXPECT_EQ(65000, table.getNum());
    for (int i = 0; i < 65000; ++i) ASSERT_GE(table.getFreeElement(500), 0);
    // Growing from 65000 by 500 gives 65500 records, and the top one, 65499, is handed out first.
    EXPECT_EQ(65499, table.getFreeElement(500));
    EXPECT_EQ(65500, table.getNum());
    for (int i = 0; i < 499; ++i) ASSERT_GE(table.getFreeElement(500), 0);

    kaReportCapture reports;
    // Growing by 500 would reach 66000, which is past the cap, so the request fails and the size
    // stays at 65500.
    EXPECT_EQ(-1, table.getFreeElement(500)); // 66000 records would not have 16-bit indices
    EXPECT_STREQ("gfx internal list [big] expansion failed", reports.getLastText());
    EXPECT_EQ(65500, table.getNum());
    // A step of 35 reaches exactly 65535. Once that cap is full, a request with a step of 1 or of
    // 0 answers -1.
    EXPECT_EQ(65534, table.getFreeElement(35));
    EXPECT_EQ(65535, table.getNum());
    for (int i = 0; i < 34; ++i) ASSERT_GE(table.getFreeElement(1), 0);
    EXPECT_EQ(-1, table.getFreeElement(1));
    EXPECT_EQ(-1, table.getFreeElement(0));
    EXPECT_EQ(65535, table.getNumUsed());
}
