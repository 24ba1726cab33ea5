/*
 * Tests the list containers: raw byte storage in kaDataList with an explicit element size on each
 * call, object lists that hold references next to the non-counting variant, typed value lists and
 * their sorted operations, round trips through the object file writer and reader, the reading of a
 * corrupted element count, and agreement of the bisection helpers with std::lower_bound and
 * std::upper_bound. Every test runs between two process state resets. Failing list calls are
 * checked through a kaReportCapture made just before them, by report count and text.
 */
#include "example_classes.h"

#include <basken/kaDataList.h>
#include <basken/kaObjectFile.h>
#include <kaTestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Vesk;
using namespace Vesk::Example;

namespace {

class CoreListTest : public ::testing::Test {
protected:
    void SetUp() override { kaTestResetProcessState(); }
    void TearDown() override { kaTestResetProcessState(); }
};

// Copies the elements through the raw array pointer and the count, so a whole list can be checked
// with one EXPECT_EQ against a vector.
std::vector<int> contents(const kaIntList* list)
{
    return std::vector<int>(list->getArray(), list->getArray() + list->getCount());
}

// Uses comparisons rather than a - b, so values near the int limits can't overflow; the context
// argument is ignored.
int compareInts(const void* first, const void* second, void*)
{
    const int a = *static_cast<const int*>(first);
    const int b = *static_cast<const int*>(second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

TEST_F(CoreListTest, DataListStorageRoutines)
{
    // kaDataList stores untyped bytes, so each call below passes 4 as the size of one int element.
    kaSmartPointer<kaDataList> list(kaDataList::instantiateRefTracked(0x10000, nullptr));
    EXPECT_EQ(0, list->getCount());
    EXPECT_EQ(nullptr, list->getData());
    const int values[] = {5, 1, 4};
    ASSERT_TRUE(list->append(3, values, 4));
    EXPECT_EQ(3, list->getCount());
    EXPECT_GE(list->getCapacity(), 4);
    // The 9 lands at index 1 and shifts 1 and 4 right; find4 scans from its start index, so
    // starting at 2 misses it.
    ASSERT_TRUE(list->insert4(1, 9u)); // 5 9 1 4
    EXPECT_EQ(1, list->find4(9u, 0));
    EXPECT_EQ(-1, list->find4(9u, 2));
    // A value taken from the list itself while the storage grows.
    ASSERT_TRUE(list->setCapacity(4, 4));
    // Capacity equals the count, so this append must grow storage while its source points into the
    // old buffer; the test expects the copied 9 to arrive intact.
    ASSERT_TRUE(list->append(1, static_cast<int*>(list->getData()) + 1, 4)); // 5 9 1 4 9
    EXPECT_EQ(9, static_cast<int*>(list->getData())[4]);
    // Removes two elements from index 0, so 5 9 1 4 9 becomes 1 4 9.
    ASSERT_TRUE(list->remove(0, 2, 4)); // 1 4 9
    EXPECT_EQ(3, list->getCount());
    EXPECT_EQ(1, static_cast<int*>(list->getData())[0]);
    EXPECT_EQ(0, static_cast<int*>(list->getData())[3]); // the freed end is zero

    // On the sorted 1 4 9, findFirstUnsorted returns -1 when no pair is out of order.
    list->bubbleSort(&compareInts, nullptr, 4);
    EXPECT_EQ(-1, list->findFirstUnsorted(&compareInts, nullptr, 4));
    const int four = 4, five = 5, zero = 0, ten = 10;
    EXPECT_EQ(1, list->sortedFind(&four, &compareInts, nullptr, 4));
    EXPECT_EQ(-1, list->sortedFind(&five, &compareInts, nullptr, 4));
    // binaryInsert returns the position only and leaves the list as 1 4 9: 5 fits at 2, 0 at 0, 10
    // at 3.
    EXPECT_EQ(2, list->binaryInsert(&five, &compareInts, nullptr, 4));
    EXPECT_EQ(0, list->binaryInsert(&zero, &compareInts, nullptr, 4));
    EXPECT_EQ(3, list->binaryInsert(&ten, &compareInts, nullptr, 4));

    kaReportCapture reports;
    // Each rejected call raises one report, and the text for the negative count is the second
    // report, at index 1.
    EXPECT_FALSE(list->setCapacity(1, 4)); // below the count
    EXPECT_FALSE(list->resizeAndSetCount(-1, 4));
    EXPECT_EQ(2, reports.count());
    EXPECT_STREQ("setCount() given count (-1) that was not >= 0", reports.getText(1));
    // clean trims capacity to the count of 3; removeAll empties the list but keeps that capacity.
    list->clean();
    EXPECT_EQ(3, list->getCapacity());
    list->removeAll();
    EXPECT_EQ(3, list->getCapacity());
}

TEST_F(CoreListTest, ObjectListHoldsOneReferencePerElement)
{
    kaSmartPointer<kaObjectList> list(kaObjectList::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaExampleLeaf> a(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
    kaSmartPointer<kaExampleLeaf> b(kaExampleLeaf::instantiateRefTracked(16, "Gfx"));
    // Each slot holds its own reference, so a with two slots plus the smart pointer counts 3;
    // appendUnique returns a's existing index 0 instead of adding.
    EXPECT_EQ(0, list->append(a));
    EXPECT_EQ(1, list->append(b));
    EXPECT_EQ(2, list->append(a));
    EXPECT_EQ(3, a->getRefCount());
    EXPECT_EQ(0, list->appendUnique(a));
    EXPECT_EQ(3, list->getCount());
    EXPECT_EQ(b.getRaw(), list->get(1));

    // a now fills all three slots, so its count is 4: three slots plus the smart pointer.
    list->set(1, a); // b loses the list's reference
    EXPECT_EQ(1, b->getRefCount());
    EXPECT_EQ(4, a->getRefCount());
    // removeAllByValue returns how many slots it cleared and releases one reference for each.
    EXPECT_EQ(3, list->removeAllByValue(a));
    EXPECT_EQ(1, a->getRefCount());
    EXPECT_EQ(1, list->removeByValue(a)); // absent

    list->append(a);
    list->append(b);
    EXPECT_EQ(kaExampleLeaf::getk_count()->get(a), 3);
    a->_count = 17;
    // search walks the elements and returns the first whose field, read through the given field
    // accessor, equals the value, or null.
    EXPECT_EQ(a.getRaw(), list->search(kaExampleLeaf::getk_count(), 17));
    EXPECT_EQ(nullptr, list->search(kaExampleLeaf::getk_count(), 18));
    b->_label = "bee";
    EXPECT_EQ(b.getRaw(), list->search(kaExampleLeaf::getk_label(), "bee"));
    list->removeAll();
    EXPECT_EQ(1, a->getRefCount());
    EXPECT_EQ(1, b->getRefCount());

    kaReportCapture reports;
    // Reading index 0 of an empty list returns null and raises one report.
    EXPECT_EQ(nullptr, list->get(0));
    EXPECT_EQ(1, reports.count());

    // The non-reference-counting list holds none.
    kaSmartPointer<kaNonRefCountedObjectList> plain(kaNonRefCountedObjectList::instantiateRefTracked(0x10000, nullptr));
    plain->append(a);
    plain->insert(0, b);
    EXPECT_EQ(1, a->getRefCount());
    EXPECT_EQ(b.getRaw(), plain->getFirst());
    EXPECT_EQ(a.getRaw(), plain->getLast());
    plain = nullptr;
    EXPECT_EQ(1, a->getRefCount());

    // Sorted forms order by address unless given a compare function.
    list->sortedAdd(b);
    list->sortedAdd(a);
    EXPECT_LT(reinterpret_cast<uintptr_t>(list->get(0)), reinterpret_cast<uintptr_t>(list->get(1)));
    // Adding an element that is already present returns its index 0 and leaves the count at 2.
    EXPECT_EQ(0, list->sortedAddUnique(list->get(0)));
    EXPECT_EQ(2, list->getCount());
    EXPECT_EQ(1, list->sortedFind(list->get(1)));
}

TEST_F(CoreListTest, IntListSortedOperations)
{
    kaSmartPointer<kaIntList> list(kaIntList::instantiateRefTracked(0x10000, nullptr));
    // sortedAdd keeps ascending order and accepts duplicates.
    for (int v : {5, -1, 9, 5, 0}) list->sortedAdd(v);
    EXPECT_EQ((std::vector<int>{-1, 0, 5, 5, 9}), contents(list));
    EXPECT_EQ(-1, list->sortedFind(4));
    EXPECT_EQ(0, list->sortedFind(-1));
    EXPECT_EQ(4, list->sortedFind(9));
    // With two 5s at indexes 2 and 3, either index is accepted here.
    const int five = list->sortedFind(5);
    EXPECT_TRUE(five == 2 || five == 3);
    const int unique = list->sortedAddUnique(5);
    EXPECT_TRUE(unique == 2 || unique == 3);
    EXPECT_EQ(5, list->getCount());
    // A new -1 goes after the equal -1 at index 0, so it lands at index 1.
    EXPECT_EQ(1, list->sortedAdd(-1)); // after the equal element
    EXPECT_EQ(6, list->getCount());

    kaReportCapture reports;
    // Index 6 equals the count, so get returns 0 and raises one report.
    EXPECT_EQ(0, list->get(6));
    EXPECT_EQ(1, reports.count());

    kaSmartPointer<kaUnsignedIntList> words(kaUnsignedIntList::instantiateRefTracked(0x10000, nullptr));
    words->append(0x80000000u);
    words->append(1u);
    EXPECT_EQ(1, words->find(1u));
    kaSmartPointer<kaFloatList> floats(kaFloatList::instantiateRefTracked(0x10000, nullptr));
    floats->append(0.5f);
    EXPECT_EQ(0.5f, floats->get(0));
    kaSmartPointer<kaUnsignedCharList> bytes(kaUnsignedCharList::instantiateRefTracked(0x10000, nullptr));
    bytes->setCount(3);
    bytes->set(2, 200);
    EXPECT_EQ(200, bytes->get(2));
    // The class meta describes the list's "_data" field as a memory reference whose element type
    // is the unsigned char field type.
    EXPECT_EQ(
        kaUnsignedCharMetaField::getMetaField(),
        kaMemoryRefMetaField::dynamicCast(kaUnsignedCharList::getClassMeta()->getMetaField("_data"))->getMemType());
}

TEST_F(CoreListTest, ListsSurviveObjectFiles)
{
    kaSmartPointer<kaObjectList> list(kaObjectList::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaIntList> numbers(kaIntList::instantiateRefTracked(0x10000, nullptr));
    numbers->append(1);
    numbers->append(2);
    // The same list is appended twice, so the reader must rebuild one shared copy: both slots are
    // equal and its count is 2, one per slot.
    list->append(numbers);
    list->append(numbers);
    kaObject* root = list.getRaw();
    kaObjectFileWriter writer;
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    kaObject* read = nullptr;
    ASSERT_EQ(1, kaObjectFile::readBuffer(writer.getData(), writer.getSize(), &read, 1));
    kaObjectList* copy = kaObjectList::dynamicCast(read);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(2, copy->getCount());
    EXPECT_EQ(copy->get(0), copy->get(1));
    kaIntList* copyNumbers = kaIntList::dynamicCast(copy->get(0));
    ASSERT_NE(nullptr, copyNumbers);
    EXPECT_EQ(2, copyNumbers->getRefCount());
    EXPECT_EQ((std::vector<int>{1, 2}), contents(copyNumbers));
    // Drops the root reference that readBuffer handed back.
    read->release();
}

TEST_F(CoreListTest, CorruptedListCountsAreEmptiedNotFollowed)
{
    kaSmartPointer<kaObjectList> list(kaObjectList::instantiateRefTracked(0x10000, nullptr));
    kaSmartPointer<kaIntList> numbers(kaIntList::instantiateRefTracked(0x10000, nullptr));
    list->append(numbers);
    kaObject* root = list.getRaw();
    kaObjectFileWriter writer;
    ASSERT_TRUE(writer.writeObjects(&root, 1));
    std::vector<unsigned char> file(writer.getData(), writer.getData() + writer.getSize());
    // Find the "_count" payload of the list (the first object record) and make it huge.
    const std::string bytes(file.begin(), file.end());
    ASSERT_NE(std::string::npos, bytes.find("_count"));
    // The list is object 1: its first field is _count (string index of "_count"), length 4, value 1.
    bool patched = false;
    // Scans for a 12-byte window shaped like the list's _count record and changes only its last
    // value byte.
    for (size_t i = 0; i + 12 <= file.size(); ++i) {
        if (file[i + 4] == 4 && file[i + 5] == 0 && file[i + 8] == 1 && file[i + 9] == 0 && file[i + 10] == 0 &&
            file[i + 11] == 0) {
            file[i + 11] = 0x40; // count 0x40000001
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    kaReportCapture reports;
    kaObject* read = nullptr;
    // The reader may reject the file outright; if it returns the list, the list must be empty
    // rather than sized by the huge count, and either way a report is expected.
    const int roots = kaObjectFile::readBuffer(file.data(), file.size(), &read, 1);
    if (roots == 1) {
        kaObjectList* copy = kaObjectList::dynamicCast(read);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(0, copy->getCount());
        read->release();
    }
    EXPECT_GE(reports.count(), 1);
    // Reading the corrupted copy leaves the original numbers object untouched.
    EXPECT_EQ(2, numbers->getRefCount()); // the original list and the smart pointer
}

TEST_F(CoreListTest, BisectionMatchesTheStandardBoundsWithRepeatedValues)
{
    // Sorted sequences of 0..17 elements with runs of equal values; every probe value from below
    // the first to above the last.
    for (int size = 0; size <= 17; ++size) {
        std::vector<int> values;
        // Makes runs of three equal values two apart, so odd probes fall between runs and even
        // ones hit a run.
        for (int i = 0; i < size; ++i) values.push_back((i / 3) * 2); // 0 0 0 2 2 2 4 ...
        kaSmartPointer<kaIntList> list(kaIntList::instantiateRefTracked(0x10000, nullptr));
        ASSERT_TRUE(list);
        for (int v : values) list->append(v);
        // Probes run from below the first value to one past the largest run value.
        for (int probe = -1; probe <= (size / 3) * 2 + 1; ++probe) {
            const int lower = static_cast<int>(std::lower_bound(values.begin(), values.end(), probe) - values.begin());
            const int upper = static_cast<int>(std::upper_bound(values.begin(), values.end(), probe) - values.begin());
            const bool present = lower < upper;
            // kaLowerBound returns the first index whose "less than probe" predicate is false, and
            // kaUpperBound the first whose "probe less than" predicate is true.
            EXPECT_EQ(lower, kaLowerBound(size, [&](int i) { return values[static_cast<size_t>(i)] < probe; }))
                << size << " " << probe;
            EXPECT_EQ(upper, kaUpperBound(size, [&](int i) { return probe < values[static_cast<size_t>(i)]; }))
                << size << " " << probe;
            // Sorted searches answer the first equal element; insertion positions lie after the run.
            EXPECT_EQ(present ? lower : -1, list->sortedFind(probe)) << size << " " << probe;
            EXPECT_EQ(upper, list->sortedFindIndex(probe)) << size << " " << probe;
            EXPECT_EQ(present ? lower : -1, list->kaDataList::sortedFind(&probe, &compareInts, nullptr, 4))
                << size << " " << probe;
            // binaryInsert leaves the list unchanged, so the same list serves every probe, and it
            // reports the slot after the equal run.
            EXPECT_EQ(upper, list->binaryInsert(&probe, &compareInts, nullptr, 4)) << size << " " << probe;
        }
    }
}
