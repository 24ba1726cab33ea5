// The typed integer hash table.
#include "GfxTestClasses.h"

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Each test gets a fresh table from makeTable, so bucket counts and element counts start at zero.
class IntHashTableTest : public GfxTest {};

// Each n used here maps to its own non-null address-sized value that is never dereferenced, so a
// test can compare what lookup wrote with what was inserted.
void* value(int n)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + n));
}

// The bucket count is set before any insert. With 64 slots, key 69 lands in slot 5 like key 5,
// since 69 - 64 = 5. With 0 slots, every operation is refused.
kaSmartPointer<kaGfxTestPointerTable> makeTable(int buckets)
{
    kaSmartPointer<kaGfxTestPointerTable> table = makeTracked<kaGfxTestPointerTable>();
    table->setBucketCount(buckets);
    return table;
}

} // namespace

TEST_F(IntHashTableTest, InsertLookupAndRemove)
{
    kaSmartPointer<kaGfxTestPointerTable> table = makeTable(64);
    // found is seeded with a value no insert uses, so a later match can only come from a lookup
    // writing it.
    void* found = value(0);
    // A lookup in an empty slot makes no bucket; an insert does.
    EXPECT_FALSE(table->lookup(5, found));
    EXPECT_EQ(nullptr, table->getBucket(5));
    EXPECT_TRUE(table->insert(5, value(5)));
    ASSERT_NE(nullptr, table->getBucket(5));
    EXPECT_TRUE(table->lookup(5, found));
    EXPECT_EQ(value(5), found);

    // Inserting a key again keeps one pair with the new value.
    EXPECT_TRUE(table->insert(5, value(50)));
    EXPECT_EQ(1, table->getNumElements());
    EXPECT_EQ(1, table->getBucket(5)->getCount());
    // The three-argument lookup also hands back the key's hash, which is the key's unsigned value:
    // 5 gives 5u, and -3 gives 0xfffffffd, which is 61 modulo 64.
    unsigned int hash = 0;
    EXPECT_TRUE(table->lookup(5, hash, found));
    EXPECT_EQ(5u, hash);
    EXPECT_EQ(value(50), found);

    // Keys 5 and 69 share slot 5 and are told apart by the key list.
    EXPECT_TRUE(table->insert(69, value(69)));
    EXPECT_EQ(2, table->getBucket(5)->getCount());
    EXPECT_TRUE(table->lookup(69, found));
    EXPECT_EQ(value(69), found);
    EXPECT_TRUE(table->lookup(5, found));
    EXPECT_EQ(value(50), found);
    EXPECT_TRUE(table->insert(-3, value(3))); // hash 0xfffffffd: slot 61
    EXPECT_NE(nullptr, table->getBucket(61));

    // Removing an absent key changes nothing.
    EXPECT_FALSE(table->remove(133));
    EXPECT_FALSE(table->remove(6));
    EXPECT_EQ(3, table->getNumElements());
    EXPECT_TRUE(table->remove(5));
    EXPECT_EQ(2, table->getNumElements());
    EXPECT_FALSE(table->lookup(5, found));
    EXPECT_TRUE(table->lookup(69, found));
    EXPECT_EQ(value(69), found);
    EXPECT_TRUE(table->remove(69));
    EXPECT_NE(nullptr, table->getBucket(5)); // an emptied bucket stays
    EXPECT_EQ(0, table->getBucket(5)->getCount());

    // The owner's walk over the values.
    table->insert(7, value(7));
    // The walk visits every slot below getBucketCount, skips slots with no bucket, and overwrites
    // each stored value through the static accessor. Keys are untouched, so lookup(7) still
    // succeeds but answers null.
    for (int slot = 0; slot < table->getBucketCount(); ++slot) {
        kaIntHashBucket* bucket = table->getBucket(slot);
        if (!bucket) continue;
        for (int i = 0; i < bucket->getCount(); ++i) kaGfxTestPointerTable::setBucketElement(bucket, i, nullptr);
    }
    EXPECT_TRUE(table->lookup(7, found));
    EXPECT_EQ(nullptr, found);
    // Key -3 is the only pair in slot 61, so its value sits at index 0.
    EXPECT_EQ(nullptr, kaGfxTestPointerTable::getBucketElement(table->getBucket(61), 0));
}

TEST_F(IntHashTableTest, ATableWithoutBucketsRefusesWithAReport)
{
    // With zero buckets, insert, lookup and remove each fail and file one error report. found
    // keeps its seeded value because lookup writes nothing.
    kaSmartPointer<kaGfxTestPointerTable> table = makeTable(0);
    kaReportCapture reports;
    void* found = value(1);
    EXPECT_FALSE(table->insert(1, value(1)));
    EXPECT_FALSE(table->lookup(1, found));
    EXPECT_FALSE(table->remove(1));
    EXPECT_EQ(value(1), found);
    EXPECT_EQ(0, table->getNumElements());
    // One report per refused call, three in all, and every one at error level.
    ASSERT_EQ(3, reports.count());
    EXPECT_STREQ("kaIntHashTable has no buckets.", reports.getText(0));
    EXPECT_EQ(3, reports.count(KA_REPORT_LEVEL_ERROR));
}

TEST_F(IntHashTableTest, BucketsOutOfSyncAreReported)
{
    // With 8 buckets, key 2 lands in slot 2, which the bucket lookup below relies on.
    kaSmartPointer<kaGfxTestPointerTable> table = makeTable(8);
    table->insert(2, value(2));
    kaIntHashBucket* bucket = table->getBucket(2);
    ASSERT_NE(nullptr, bucket);
    // Appending to the bucket's value list alone leaves it one entry longer than its key list.
    EXPECT_TRUE(kaGfxTestPointerTable::appendBucketElement(bucket, value(9))); // a value without a key
    kaReportCapture reports;
    void* found = nullptr;
    // The lookup still finds key 2 at its key-list position and returns the right value, but
    // reports the length mismatch once.
    EXPECT_TRUE(table->lookup(2, found));
    EXPECT_EQ(value(2), found);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("_keyList is out of sync with _data list", reports.getText(0));
    // Dropping the extra value at index 1 makes the two lists equal again, and the next lookup
    // files no report.
    EXPECT_TRUE(kaGfxTestPointerTable::removeBucketElement(bucket, 1));
    reports.clear();
    EXPECT_TRUE(table->lookup(2, found));
    EXPECT_EQ(0, reports.count());
}
