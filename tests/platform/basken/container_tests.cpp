// Handle pools, the integer and string hash tables, string lists and the data stack.
#include <basken/kaHandlePool.h>
#include <basken/kaIntHashTable.h>
#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaSmartPointer.h>
#include <basken/kaStringIntHashTable.h>
#include <basken/kaStringLists.h>
#include <basken/kaTDataStack.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Vesk;

namespace {

// Three fields of different kinds, so isZero checks that fresh pool records are zeroed for an int,
// a float and a pointer alike.
struct Record {
    int a;
    float b;
    void* c;
};

kaSmartPointer<kaHandlePool> makePool()
{
    return kaSmartPointer<kaHandlePool>(kaHandlePool::instantiateRefTracked(0x10000, nullptr));
}

bool isZero(const Record* record)
{
    return record->a == 0 && record->b == 0.0f && record->c == nullptr;
}

// With the key as its own hash, the slot is the key modulo the bucket count, which makes
// collisions predictable: with 64 buckets, keys 5, 69 and 133 all land in slot 5.
unsigned int identityHash(int key)
{
    return static_cast<unsigned int>(key);
}

} // namespace

TEST(HandlePool, SmallSizesBecomeFourFreeRecordsHighestFirst)
{
    // Each size below four, including zero, is raised to four records.
    for (int asked : {0, 2, 4}) {
        kaSmartPointer<kaHandlePool> pool = makePool();
        ASSERT_TRUE(pool);
        ASSERT_TRUE(pool->setCapacity(asked, sizeof(Record)));
        EXPECT_EQ(pool->getCapacity(), 4);
        ASSERT_NE(pool->getFreeList(), nullptr);
        EXPECT_EQ(pool->getFreeList()->getCount(), 4);
        for (int i = 0; i < 4; ++i) {
            // The free list holds the indices in ascending order and getFreeElement takes from its
            // end, which is why the loop below gets 3, 2, 1, 0.
            EXPECT_EQ(pool->getFreeList()->get(i), i);
            EXPECT_FALSE(pool->isIndexAllocated(i));
            EXPECT_TRUE(isZero(static_cast<Record*>(pool->getElement(i, sizeof(Record)))));
        }
        for (int expected = 3; expected >= 0; --expected) EXPECT_EQ(pool->getFreeElement(sizeof(Record)), expected);
        // All four are handed out and none was added, so the next request would have to grow the
        // pool.
        EXPECT_EQ(pool->getAllocatedCount(), 4);
    }
}

TEST(HandlePool, GrowthDoublesThenAddsAThousandAndTwentyFour)
{
    kaSmartPointer<kaHandlePool> pool = makePool();
    ASSERT_TRUE(pool->setCapacity(4, sizeof(Record)));
    for (int i = 0; i < 4; ++i) {
        const int index = pool->getFreeElement(sizeof(Record));
        static_cast<Record*>(pool->getElement(index, sizeof(Record)))->a = 100 + index;
    }
    // All four in use: the pool grows to 8 and hands out 7; the new records are zero, the old ones kept.
    EXPECT_EQ(pool->getFreeElement(sizeof(Record)), 7);
    EXPECT_EQ(pool->getCapacity(), 8);
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(isZero(static_cast<Record*>(pool->getElement(i, sizeof(Record)))));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<Record*>(pool->getElement(i, sizeof(Record)))->a, 100 + i);
    EXPECT_EQ(pool->getFreeElement(sizeof(Record)), 6);

    // Below 1024 the capacity doubles, with four as the least; from 1024 it adds 1024 each step
    // and never passes 65536. E.g. 1000 becomes 2000, 2048 becomes 3072, 65000 stops at 65536 and
    // 65536 stays.
    const struct {
        int from, to;
    } steps[] = {{0, 4},       {2, 4},       {4, 8},       {512, 1024},    {1000, 2000},
                 {1024, 2048}, {2048, 3072}, {3072, 4096}, {65000, 65536}, {65536, 65536}};
    for (const auto& step : steps) EXPECT_EQ(kaHandlePool::getGrowthCapacity(step.from), step.to) << step.from;

    // A full pool of 1024 grows to 2048 and hands out 2047.
    kaSmartPointer<kaHandlePool> big = makePool();
    ASSERT_TRUE(big->setCapacity(1024, sizeof(int)));
    for (int i = 0; i < 1024; ++i) big->getFreeElement(sizeof(int));
    // Growth adds indices 1024 to 2047, and the highest of them comes out first.
    EXPECT_EQ(big->getFreeElement(sizeof(int)), 2047);
    EXPECT_EQ(big->getCapacity(), 2048);
}

TEST(HandlePool, FreeingAndTestingIndices)
{
    kaSmartPointer<kaHandlePool> pool = makePool();
    ASSERT_TRUE(pool->setCapacity(4, sizeof(Record)));
    // With four records and the highest handed first, a is 3 and b is 2.
    const int a = pool->getFreeElement(sizeof(Record));
    const int b = pool->getFreeElement(sizeof(Record));
    EXPECT_TRUE(pool->isIndexAllocated(a));
    EXPECT_TRUE(pool->isIndexAllocated(b));
    // Indices outside 0..3 count as not allocated, and getElement gives null for them rather than
    // a record.
    EXPECT_FALSE(pool->isIndexAllocated(-1));
    EXPECT_FALSE(pool->isIndexAllocated(4));
    EXPECT_EQ(pool->getElement(4, sizeof(Record)), nullptr);

    pool->freeElement(a);
    EXPECT_FALSE(pool->isIndexAllocated(a));
    EXPECT_EQ(pool->getFreeElement(sizeof(Record)), a); // a freed index comes back first

    // An index not in use is reported and not put on the free list twice.
    pool->freeElement(b);
    kaReportCapture reports;
    // The second free of b and the free of 99 are reported once each, and neither puts an index on
    // the free list.
    pool->freeElement(b);
    pool->freeElement(99);
    EXPECT_EQ(reports.count(), 2);
    std::vector<int> handed;
    for (int i = 0; i < 3; ++i) handed.push_back(pool->getFreeElement(sizeof(Record)));
    // b was freed last and comes back first, then 1 and 0. Three free indices serve three
    // requests, so the capacity stays 4.
    EXPECT_EQ(handed, (std::vector<int>{b, 1, 0}));
    EXPECT_EQ(pool->getCapacity(), 4);
}

TEST(HandlePool, SetCapacityOnAPoolInUseKeepsItsHandles)
{
    kaSmartPointer<kaHandlePool> pool = makePool();
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->setCapacity(8, sizeof(Record)));
    std::vector<int> taken;
    // From eight records these are indices 7 down to 3; the last, 3, is freed again below.
    for (int i = 0; i < 5; ++i) taken.push_back(pool->getFreeElement(sizeof(Record)));
    static_cast<Record*>(pool->getElement(taken[0], sizeof(Record)))->a = 41;
    pool->freeElement(taken[4]); // back on the list

    // Growing keeps which indices are out and what their records hold.
    ASSERT_TRUE(pool->setCapacity(20, sizeof(Record)));
    EXPECT_EQ(20, pool->getCapacity());
    EXPECT_EQ(4, pool->getAllocatedCount()); // the four handles still out
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool->isIndexAllocated(taken[i])) << taken[i];
    EXPECT_FALSE(pool->isIndexAllocated(taken[4]));
    EXPECT_EQ(41, static_cast<Record*>(pool->getElement(taken[0], sizeof(Record)))->a);

    // Every free index is handed out once and none that is in use.
    std::vector<int> handed;
    // 20 records minus the four still out leaves exactly 16 free indices.
    for (int i = 0; i < 16; ++i) handed.push_back(pool->getFreeElement(sizeof(Record)));
    std::vector<bool> seen(20, false);
    // Marks the four held indices as seen and leaves the freed one unmarked, so it may be handed
    // out again but no held index may.
    for (int index : taken) seen[static_cast<size_t>(index)] = index != taken[4];
    for (int index : handed) {
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 20);
        EXPECT_FALSE(seen[static_cast<size_t>(index)]) << index << " handed out twice";
        seen[static_cast<size_t>(index)] = true;
    }
    EXPECT_EQ(20, pool->getAllocatedCount());
}

TEST(HandlePool, CannotGrowBeyondSixteenBitIndices)
{
    kaSmartPointer<kaHandlePool> pool = makePool();
    // A request above 65536 records is cut to 65536, the number of 16-bit indices.
    ASSERT_TRUE(pool->setCapacity(70000, 1));
    EXPECT_EQ(pool->getCapacity(), 65536);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(pool->getFreeElement(1), 65535 - i);
    kaReportCapture reports;
    // A full pool at that size cannot grow: the request gives -1 with one report, and the capacity
    // stays as it was.
    EXPECT_EQ(pool->getFreeElement(1), -1);
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(pool->getCapacity(), 65536);
}

TEST(IntHashTable, InsertLookupAndRemove)
{
    kaSmartPointer<kaIntHashTable> table(kaIntHashTable::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(table);
    ASSERT_TRUE(table->setBucketCount(64));
    table->setHashFunc(&identityHash);
    EXPECT_EQ(table->getBucketCount(), 64);
    EXPECT_EQ(table->getCapacity(), 64);

    // A lookup in an empty slot answers false without making a bucket; an insert makes it.
    void* value = nullptr;
    // A miss in an empty slot leaves the slot without a bucket.
    EXPECT_FALSE(table->lookup(5, &value, sizeof(value)));
    EXPECT_EQ(table->getBucket(5), nullptr);
    void* five = reinterpret_cast<void*>(0x5555);
    // The table takes the value as bytes: the address of the pointer and its size, read back the
    // same way by lookup.
    ASSERT_TRUE(table->insert(5, &five, sizeof(five)));
    ASSERT_NE(table->getBucket(5), nullptr);
    EXPECT_EQ(table->getNumElements(), 1);

    // Keys 5 and 69 share slot 5 and are told apart by the key list.
    void* sixtyNine = reinterpret_cast<void*>(0x6969);
    // 69 modulo 64 is 5, so this lands in the same bucket as key 5.
    ASSERT_TRUE(table->insert(69, &sixtyNine, sizeof(sixtyNine)));
    EXPECT_EQ(table->getBucket(5)->getCount(), 2);
    EXPECT_EQ(table->getBucket(5)->getKeyList()->getCount(), 2);
    EXPECT_TRUE(table->lookup(5, &value, sizeof(value)));
    EXPECT_EQ(value, five);
    EXPECT_TRUE(table->lookup(69, &value, sizeof(value)));
    EXPECT_EQ(value, sixtyNine);
    // 133 modulo 64 is also 5; the key list tells it apart from the stored keys and the lookup
    // misses.
    EXPECT_FALSE(table->lookup(133, &value, sizeof(value)));

    // Inserting a key again keeps one pair with the new value.
    void* other = reinterpret_cast<void*>(0x7777);
    // Replaces the value for key 5 instead of adding a pair, so the count stays 2.
    ASSERT_TRUE(table->insert(5, &other, sizeof(other)));
    EXPECT_EQ(table->getNumElements(), 2);
    EXPECT_TRUE(table->lookup(5, &value, sizeof(value)));
    EXPECT_EQ(value, other);

    // Removing an absent key changes nothing; removing a key leaves its bucket in place.
    EXPECT_FALSE(table->remove(6, sizeof(void*)));
    EXPECT_FALSE(table->remove(133, sizeof(void*)));
    EXPECT_EQ(table->getNumElements(), 2);
    EXPECT_TRUE(table->remove(5, sizeof(void*)));
    EXPECT_EQ(table->getNumElements(), 1);
    EXPECT_FALSE(table->lookup(5, &value, sizeof(value)));
    EXPECT_TRUE(table->lookup(69, &value, sizeof(value)));
    EXPECT_EQ(value, sixtyNine);
    // The emptied bucket stays in place with a count of zero.
    EXPECT_TRUE(table->remove(69, sizeof(void*)));
    ASSERT_NE(table->getBucket(5), nullptr);
    EXPECT_EQ(table->getBucket(5)->getCount(), 0);

    // Negative keys hash to a large unsigned value; the slot is taken modulo the bucket count.
    int negative = -1;
    ASSERT_TRUE(table->insert(-1, &negative, sizeof(int)));
    // 0xffffffff modulo 64 is 63, so key -1 goes in the last slot.
    EXPECT_NE(table->getBucket(static_cast<int>(0xffffffffu % 64u)), nullptr);
}

TEST(IntHashTable, TableWithoutBucketsAndBucketsOutOfStep)
{
    kaSmartPointer<kaIntHashTable> table(kaIntHashTable::instantiateRefTracked(0x10000, nullptr));
    kaReportCapture reports;
    int value = 3;
    // Before setBucketCount, insert and lookup both fail and report once each.
    EXPECT_FALSE(table->insert(1, &value, sizeof(value)));
    EXPECT_FALSE(table->lookup(1, &value, sizeof(value)));
    EXPECT_EQ(reports.count(), 2);
    reports.clear();

    ASSERT_TRUE(table->setBucketCount(4));
    ASSERT_TRUE(table->insert(2, &value, sizeof(value)));
    // The key list now holds one key more than the data list; the lookup of key 2 still succeeds
    // but reports the mismatch.
    table->getBucket(2)->getKeyList()->append(6); // a key without its value
    EXPECT_TRUE(table->lookup(2, &value, sizeof(value)));
    EXPECT_EQ(reports.countContaining("_keyList is out of sync with _data list"), 1);
}

TEST(StringIntHashTable, NamesToValues)
{
    kaSmartPointer<kaStringIntHashTable> table(kaStringIntHashTable::instantiateRefTracked(0x10000, nullptr));
    ASSERT_TRUE(table);
    {
        kaReportCapture reports;
        EXPECT_FALSE(table->insert("a", 1));
        EXPECT_EQ(reports.countContaining("kaStringIntHashTable has no buckets."), 1);
    }
    // Two slots for six names, so each slot has to tell several names apart.
    ASSERT_TRUE(table->setBucketCount(2));
    EXPECT_EQ(table->getCapacity(), 2);
    // Enough names that both slots hold several; each keeps its own value.
    const char* names[] = {"matrix.mvp", "matrix.view", "light.point.diffuse", "light.spot.position", "x", "y"};
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(table->insert(names[i], i * 10));
    EXPECT_EQ(table->getNumElements(), 6);
    for (int i = 0; i < 6; ++i) {
        int value = -1;
        EXPECT_TRUE(table->lookup(names[i], value)) << names[i];
        EXPECT_EQ(value, i * 10);
    }
    // Names compare by text, with regard to case; empty names are never stored.
    int value = 77;
    // A miss leaves the value unchanged, as the 77 shows.
    EXPECT_FALSE(table->lookup("MATRIX.MVP", value));
    EXPECT_EQ(value, 77);
    // An empty name is refused on insert, and a null name misses on lookup.
    EXPECT_FALSE(table->insert("", 3));
    EXPECT_FALSE(table->lookup(nullptr, value));
    // A name inserted again keeps one pair with the new value; removing leaves the others.
    ASSERT_TRUE(table->insert("x", 99));
    EXPECT_EQ(table->getNumElements(), 6);
    EXPECT_TRUE(table->remove("matrix.view"));
    EXPECT_FALSE(table->remove("matrix.view"));
    EXPECT_EQ(table->getNumElements(), 5);
    EXPECT_FALSE(table->lookup("matrix.view", value));
    EXPECT_TRUE(table->lookup("x", value));
    EXPECT_EQ(value, 99);
    table->removeAllElements();
    EXPECT_EQ(table->getNumElements(), 0);
    EXPECT_FALSE(table->lookup("y", value));
}

TEST(StringLists, StringRefListKeepsItsTextsCounted)
{
    // Counting interned strings before and after the scope checks that the list, its copy and the
    // read-back list release every reference they took.
    const size_t before = kaStringRef::getInternedCount();
    {
        kaSmartPointer<kaStringRefList> list(kaStringRefList::instantiateRefTracked(0x10000, nullptr));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->append(kaStringRef("XY")), 0);
        EXPECT_EQ(list->append(kaStringRef("YZ")), 1);
        // Appending an element of the list stores the same reference, not a new string.
        EXPECT_EQ(list->append(list->get(0)), 2);
        EXPECT_TRUE(list->get(2).isSameReference(list->get(0)));
        for (int i = 0; i < 40; ++i) // growth moves the references
            list->append(kaStringRef("grow"));
        EXPECT_STREQ(list->get(1).getText(), "YZ");
        EXPECT_EQ(list->find("YZ"), 1);
        EXPECT_EQ(list->find("XZ"), -1);
        list->set(1, kaStringRef("XZ"));
        // Removing index 0 shifts the rest down, so the list starts XZ, XY, followed by the forty
        // "grow" entries.
        EXPECT_TRUE(list->remove(0));
        EXPECT_STREQ(list->get(0).getText(), "XZ");
        // Cutting to two keeps XZ and XY; growing to four then adds empty references.
        EXPECT_TRUE(list->setCount(2));
        EXPECT_STREQ(list->get(1).getText(), "XY");
        EXPECT_TRUE(list->setCount(4));
        EXPECT_TRUE(list->get(3).isEmpty());

        kaReportCapture reports;
        // Reading past the count gives an empty reference and one report.
        EXPECT_TRUE(list->get(4).isEmpty());
        EXPECT_EQ(reports.count(), 1);

        // Copies hold their own counts; object files keep the texts.
        kaSmartPointer<kaObject> copy = list->createCopyRef(true);
        kaStringRefList* copied = kaStringRefList::dynamicCast(copy.getRaw());
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(copied->getCount(), 4);
        // The copy shares the original's references rather than holding new strings.
        EXPECT_TRUE(copied->get(0).isSameReference(list->get(0)));
        kaObjectFileWriter writer;
        kaObject* roots[] = {list};
        ASSERT_TRUE(writer.writeObjects(roots, 1));
        kaObject* read[1] = {nullptr};
        // The list is written out and read back, and its texts come back in order.
        ASSERT_EQ(kaObjectFile::readBuffer(writer.getData(), writer.getSize(), read, 1), 1);
        kaSmartPointer<kaStringRefList> back(kaStringRefList::dynamicCast(read[0]));
        kaObject::release(read[0]);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->getCount(), 4);
        EXPECT_STREQ(back->get(0).getText(), "XZ");
        EXPECT_STREQ(back->get(1).getText(), "XY");
    }
    EXPECT_EQ(kaStringRef::getInternedCount(), before);
}

TEST(StringLists, StringObjListHoldsStringObjects)
{
    kaSmartPointer<kaStringObjList> list(kaStringObjList::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaStringObj> text(kaStringObj::instantiateRefTracked(0x10000, nullptr));
    text->setText("first");
    list->append(text);
    // The list takes its own reference to the object: one for the smart pointer and one for the
    // list.
    EXPECT_EQ(text->getRefCount(), 2);
    EXPECT_STREQ(list->get(0)->getText(), "first");
}

TEST(DataStack, PushPopAndTop)
{
    // Made with new: its last release gives back its storage (an object on the stack never has one).
    kaTDataStack<int>& stack = *new kaTDataStack<int>;
    kaReportCapture reports;
    // On an empty stack, getTop gives 0 and reports, pop fails and reports, and setTop reports and
    // stores nothing: three reports in all.
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(stack.getTop(), 0);
    EXPECT_FALSE(stack.pop());
    stack.setTop(4);
    EXPECT_EQ(reports.count(), 3);
    EXPECT_TRUE(stack.push(1));
    EXPECT_TRUE(stack.push(2));
    EXPECT_EQ(stack.getTop(), 2);
    // setTop overwrites the top element without changing the count.
    stack.setTop(5);
    EXPECT_EQ(stack.getTop(), 5);
    EXPECT_EQ(stack.getCount(), 2);
    EXPECT_TRUE(stack.pop());
    EXPECT_EQ(stack.getTop(), 1);
    // Raising the capacity keeps the one element.
    EXPECT_TRUE(stack.setCapacity(16));
    EXPECT_EQ(stack.getCapacity(), 16);
    EXPECT_EQ(stack.getCount(), 1);
    stack.release();
}
