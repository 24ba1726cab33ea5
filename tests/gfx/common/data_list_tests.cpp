// Typed data lists: storage, element access with its reports, search, sorted lists and sorting.
#include "GfxTestClasses.h"

#include <kaGfx/kaMatrix44fPointerList.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace {

// Adds nothing to GfxTest; the tests below use it only so that they run under that fixture.
class DataListTest : public GfxTest {};

// Copies getCount() elements from getArray() into a vector, so EXPECT_EQ can compare and print a
// whole list at once. A count of 0 gives an empty range and so an empty vector.
template <class List>
std::vector<typename List::ValueType> contents(const List& list)
{
    return std::vector<typename List::ValueType>(list.getArray(), list.getArray() + list.getCount());
}

// Fixes the template argument for the int list, so call sites can compare against std::vector<int>
// literals.
std::vector<int> ints(const kaGfxTestIntList& list)
{
    return contents(list);
}

// Empties the list first, so afterwards it holds exactly values, in order, whatever it held
// before.
void fill(kaGfxTestIntList& list, const std::vector<int>& values)
{
    list.removeAll();
    for (int v : values) list.append(v);
}

// Three-way comparison on the first member only. Pairs with equal first values count as equal, so
// probes such as Pair{5, 0} match stored {5, 50}. The third pointer is ignored; it is there to
// match the list's compare-function signature.
int comparePairs(const void* first, const void* second, void*)
{
    const Pair* a = static_cast<const Pair*>(first);
    const Pair* b = static_cast<const Pair*>(second);
    return a->first < b->first ? -1 : (a->first > b->first ? 1 : 0);
}

// Counts comparisons made through comparePairsForQsort. Tests reset it before a quickSort to tell
// whether the sort compared anything at all.
int gQsortCalls = 0;
// Two-argument form for quickSort, which takes a compare without the extra pointer. It counts the
// call, then delegates to comparePairs.
int comparePairsForQsort(const void* first, const void* second)
{
    ++gQsortCalls;
    return comparePairs(first, second, nullptr);
}

// Extracts the first member of each pair, the only member comparePairs orders by.
std::vector<int> firsts(const kaGfxTestPairList& list)
{
    std::vector<int> values;
    for (int i = 0; i < list.getCount(); ++i) values.push_back(list.getArray()[i].first);
    return values;
}

} // namespace

// Every rejected call raises exactly one error report (get on an empty list raises two). It also
// leaves the contents and the capacity as they were.
TEST_F(DataListTest, BoundsAndSizesAreReportedAndChangeNothing)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    ASSERT_NE(nullptr, list.getRaw());
    // Bytes per element: 4 for this int list.
    EXPECT_EQ(4, list->getElementSize());
    // Collects the reports raised by the calls below, so the test can count them and check each
    // text and level.
    kaReportCapture reports;

    // get on an empty list: both reports.
    list->get(0);
    // The second report gives getCount()-1 as -1, the upper bound of an empty list.
    ASSERT_EQ(2, reports.count());
    EXPECT_STREQ("get() called on an empty list.", reports.getText(0));
    EXPECT_STREQ("get() given an index (0) not between 0 and getCount()-1 (-1), inclusive", reports.getText(1));
    reports.clear();
    // set and swap on an empty list give only the emptiness report, unlike get.
    list->set(0, 5);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("set() called on an empty list.", reports.getText(0));
    reports.clear();
    list->swap(0, 1);
    ASSERT_EQ(1, reports.count());
    EXPECT_STREQ("swap() called on an empty list.", reports.getText(0));

    fill(*list, {10, 20, 30});
    // Each case triggers one bad call. Its lambda captures nothing, so it converts to the plain
    // function pointer stored in call.
    struct Case {
        const char* what;
        void (*call)(kaGfxTestIntList&);
        const char* text;
    };
    // A bad get still returns 0, and the rejected setCount and setCapacity return false.
    // setCapacity(2) fails because 2 is below the count of 3.
    const Case cases[] = {
        {"get", [](kaGfxTestIntList& l) { EXPECT_EQ(0, l.get(3)); },
         "get() given an index (3) not between 0 and getCount()-1 (2), inclusive"},
        {"set", [](kaGfxTestIntList& l) { l.set(-1, 99); },
         "set() given an index (-1) not between 0 and getCount()-1 (2), inclusive"},
        {"swap first", [](kaGfxTestIntList& l) { l.swap(5, 0); },
         "swap() first given index (5) not between 0 and getCount()-1 (2), inclusive"},
        {"swap second", [](kaGfxTestIntList& l) { l.swap(0, 3); },
         "swap() second given index (3) not between 0 and getCount()-1 (2), inclusive"},
        {"setCount", [](kaGfxTestIntList& l) { EXPECT_FALSE(l.setCount(-2)); },
         "setCount() given count (-2) that was not >= 0"},
        {"setCapacity", [](kaGfxTestIntList& l) { EXPECT_FALSE(l.setCapacity(2)); },
         "setCapacity() given a capacity (2) that was not >= getCount() (3)"},
    };
    // Each case checks four things: a single ERROR-level report, its text, the contents still {10,
    // 20, 30}, and the capacity read before the call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        const int capacity = list->getCapacity();
        c.call(*list);
        ASSERT_EQ(1, reports.count());
        EXPECT_EQ(KA_REPORT_LEVEL_ERROR, reports.getLevel(0));
        EXPECT_STREQ(c.text, reports.getText(0));
        EXPECT_EQ((std::vector<int>{10, 20, 30}), ints(*list));
        EXPECT_EQ(capacity, list->getCapacity());
    }

    // Each site reports once when silenced.
    reports.clear();
    // set(7, 1) and set(8, 1) both fail for a count of 3. With the SILENCE answer given, the
    // second failure at the same call site adds no report.
    reports.setAnswer(KA_REPORT_ANSWER_SILENCE);
    list->set(7, 1);
    list->set(8, 1);
    EXPECT_EQ(1, reports.count());

    reports.clear();
    // Valid calls raise nothing. Swapping indices 0 and 2 turns {10, 20, 30} into {30, 20, 10}.
    list->swap(0, 2);
    EXPECT_EQ((std::vector<int>{30, 20, 10}), ints(*list));
    EXPECT_EQ(30, list->getFirst());
    EXPECT_EQ(10, list->getLast());
    // get returns a writable reference, so assigning through it changes element 1.
    list->get(1) = 21;
    EXPECT_EQ(21, list->get(1));
    EXPECT_EQ(0, reports.count());
}

TEST_F(DataListTest, StorageOperations)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    fill(*list, {1, 2, 3, 4});
    // Read after fill, so the check after removeAll compares against the capacity that held four
    // elements.
    const int capacity = list->getCapacity();

    // clearAll zeroes the elements and keeps the count; removeAll keeps the capacity.
    list->clearAll();
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), ints(*list));
    fill(*list, {1, 2, 3, 4});
    list->removeAll();
    EXPECT_EQ(0, list->getCount());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_EQ(capacity, list->getCapacity());

    // setCount within the capacity writes nothing; beyond it new elements are zero.
    EXPECT_TRUE(list->setCount(2));
    EXPECT_EQ((std::vector<int>{1, 2}), ints(*list));
    // Indices 2 and 3 held 3 and 4 in storage before. The loop still expects 0 from index 2 on, so
    // growing past the capacity zeroes every element past the old count.
    EXPECT_TRUE(list->setCount(capacity + 3));
    EXPECT_EQ(capacity + 3, list->getCount());
    for (int i = 2; i < list->getCount(); ++i) EXPECT_EQ(0, list->get(i)) << i;

    // setCapacity sets the capacity exactly. clean brings it back down to the count, and
    // setCapacityToCount on an empty list gives 0.
    EXPECT_TRUE(list->setCapacity(100));
    EXPECT_EQ(100, list->getCapacity());
    list->clean();
    EXPECT_EQ(list->getCount(), list->getCapacity());
    list->removeAll();
    list->setCapacityToCount();
    EXPECT_EQ(0, list->getCapacity());

    // Growth one element at a time.
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(list->append(i));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(i, list->get(i));

    // Trace from {1, 2}. append(3, values) gives 1,2,7,8,9. prepend(5) gives 5,1,2,7,8,9.
    // prepend(2, values) gives 7,8,5,1,2,7,8,9. insert(3, 6) gives 7,8,5,6,1,2,7,8,9. insert(1, 1,
    // values+2) puts 9 at index 1.
    int values[] = {7, 8, 9};
    fill(*list, {1, 2});
    EXPECT_TRUE(list->append(3, values));
    EXPECT_TRUE(list->prepend(5));
    EXPECT_TRUE(list->prepend(2, values));
    EXPECT_TRUE(list->insert(3, 6));
    EXPECT_TRUE(list->insert(1, 1, values + 2));
    EXPECT_EQ((std::vector<int>{7, 9, 8, 5, 6, 1, 2, 7, 8, 9}), ints(*list));
    // removeFirst gives 9,8,5,6,1,2,7,8,9 and removeLast drops the final 9. remove(2) drops the 5,
    // and remove(0, 2) removes two elements from index 0, leaving 6,1,2,7,8.
    EXPECT_TRUE(list->removeFirst());
    EXPECT_TRUE(list->removeLast());
    EXPECT_TRUE(list->remove(2));
    EXPECT_TRUE(list->remove(0, 2));
    EXPECT_EQ((std::vector<int>{6, 1, 2, 7, 8}), ints(*list));
    list->setAll(4);
    EXPECT_EQ((std::vector<int>{4, 4, 4, 4, 4}), ints(*list));

    kaSmartPointer<kaGfxTestIntList> other = makeTracked<kaGfxTestIntList>();
    fill(*other, {1, 2});
    // Appends other's elements after the list's own, leaving other unchanged.
    EXPECT_TRUE(list->concatenate(*other));
    EXPECT_EQ((std::vector<int>{4, 4, 4, 4, 4, 1, 2}), ints(*list));
}

// Each argument here is a reference into the list's own storage. The result must be right even
// though the call grows or shifts that storage.
TEST_F(DataListTest, ValuesTakenFromTheListItself)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    // Appending an element while the storage grows.
    fill(*list, {5});
    // Capacity equals the count of 1. The first append must therefore grow while its argument
    // refers to element 0 of the old storage.
    list->setCapacityToCount();
    for (int i = 0; i < 6; ++i) list->append(list->get(0));
    EXPECT_EQ((std::vector<int>{5, 5, 5, 5, 5, 5, 5}), ints(*list));

    // Removing every element equal to one that the removal shifts away.
    fill(*list, {3, 3, 1, 3, 2, 3});
    // Element 0 is itself one of the matches. The expected 4 removals show the value 3 is still
    // used after that element has been shifted away.
    EXPECT_EQ(4, list->removeAllByValue(list->get(0)));
    EXPECT_EQ((std::vector<int>{1, 2}), ints(*list));
    fill(*list, {1, 3, 3, 3, 7});
    // get(1) refers to the first of the three 3s, and all three go.
    EXPECT_EQ(3, list->sortedRemoveAllByValue(list->get(1)));
    EXPECT_EQ((std::vector<int>{1, 7}), ints(*list));
    fill(*list, {2, 2, 2});
    // removeByValue returns 0 when it removes an element and 1 when none is equal (see the tests
    // below). This leaves {2, 2}, and sortedAdd puts the new 2 at index 2, after the equal ones.
    EXPECT_EQ(0, list->removeByValue(list->get(2)));
    EXPECT_EQ(2, list->sortedAdd(list->get(0)));
    EXPECT_EQ((std::vector<int>{2, 2, 2}), ints(*list));
    // prependUnique returns 0, the index of the equal element already present, and inserts
    // nothing.
    EXPECT_EQ(0, list->prependUnique(list->get(1)));
    list->setAll(list->get(0));
    EXPECT_EQ((std::vector<int>{2, 2, 2}), ints(*list));
}

// find returns the first equal index at or after the start index, else -1. A start of 4 equals the
// count, so nothing is searched.
TEST_F(DataListTest, SearchAndValueRemoval)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    fill(*list, {4, 8, 6, 8});
    EXPECT_EQ(1, list->find(8));
    EXPECT_EQ(3, list->find(8, 2));
    EXPECT_EQ(-1, list->find(8, 4));
    EXPECT_EQ(-1, list->find(5));

    // appendUnique: the index of an equal element, else the new element's index.
    EXPECT_EQ(2, list->appendUnique(6));
    EXPECT_EQ(4, list->getCount());
    EXPECT_EQ(4, list->appendUnique(9));
    EXPECT_EQ(9, list->get(4));
    // 8 is already at index 1, so nothing is inserted. 1 is absent, so it goes to the front at
    // index 0.
    EXPECT_EQ(1, list->prependUnique(8));
    EXPECT_EQ(0, list->prependUnique(1));
    EXPECT_EQ((std::vector<int>{1, 4, 8, 6, 8, 9}), ints(*list));

    // 5 is absent, so the result is 1. Searching from index 3 finds the 8 at index 4 and leaves
    // the one at index 2.
    EXPECT_EQ(1, list->removeByValue(5));
    EXPECT_EQ(0, list->removeByValue(8, 3));
    EXPECT_EQ((std::vector<int>{1, 4, 8, 6, 9}), ints(*list));

    fill(*list, {0, 7, 7, 7, 2, 7});
    // Searching from index 2 removes the 7s at indices 2, 3 and 5 and returns that count. The 7 at
    // index 1 stays, and a value that is absent gives 0.
    EXPECT_EQ(3, list->removeAllByValue(7, 2));
    EXPECT_EQ((std::vector<int>{0, 7, 2}), ints(*list));
    EXPECT_EQ(0, list->removeAllByValue(5));
}

TEST_F(DataListTest, SortedLists)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    // On an empty list sortedFind reports -1. sortedFindIndex gives 0, the place the value would
    // be inserted.
    EXPECT_EQ(-1, list->sortedFind(3));
    EXPECT_EQ(0, list->sortedFindIndex(3));
    // Values added in any order end up ascending. findFirstUnsorted gives -1 when no element is
    // out of order.
    for (int v : {5, 1, 9, 3, 7}) list->sortedAdd(v);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 7, 9}), ints(*list));
    EXPECT_EQ(-1, list->findFirstUnsorted());
    // Value 2i+1 sits at index i, for example 7 at index 3.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i, list->sortedFind(2 * i + 1));
    EXPECT_EQ(-1, list->sortedFind(4));
    EXPECT_EQ(-1, list->sortedFind(0));
    EXPECT_EQ(-1, list->sortedFind(10));
    // For an absent value sortedFindIndex gives its insertion place: 4 goes before 5 at index 2,
    // and 10 goes at the count, 5.
    EXPECT_EQ(2, list->sortedFindIndex(4));
    EXPECT_EQ(5, list->sortedFindIndex(10));

    // sortedAddUnique answers the element already there; sortedAdd adds a second copy beside it.
    EXPECT_EQ(2, list->sortedAddUnique(5));
    EXPECT_EQ(5, list->getCount());
    const int at = list->sortedAdd(5);
    // The test accepts either index of the two equal 5s for the new copy.
    EXPECT_TRUE(at == 2 || at == 3);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 5, 7, 9}), ints(*list));
    EXPECT_EQ(2, list->sortedAddUnique(4));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5, 5, 7, 9}), ints(*list));

    // Same 0/1 results as removeByValue: 6 is absent and 4 is removed. sortedRemoveAllByValue
    // returns the number removed, 2 and then 0.
    EXPECT_EQ(1, list->sortedRemoveByValue(6));
    EXPECT_EQ(0, list->sortedRemoveByValue(4));
    EXPECT_EQ(2, list->sortedRemoveAllByValue(5));
    EXPECT_EQ(0, list->sortedRemoveAllByValue(5));
    EXPECT_EQ((std::vector<int>{1, 3, 7, 9}), ints(*list));

    fill(*list, {1, 3, 3, 3, 7});
    EXPECT_EQ(3, list->sortedRemoveAllByValue(3));
    EXPECT_EQ((std::vector<int>{1, 7}), ints(*list));
    fill(*list, {1, 4, 2});
    // The answer is the index of the first element smaller than the one before it: 2 follows 4 at
    // index 2.
    EXPECT_EQ(2, list->findFirstUnsorted());
}

// The enum list orders by signed value, so -1 comes first. The pointer list orders by unsigned
// address.
TEST_F(DataListTest, EnumerationsOrderSignedAndPointersUnsigned)
{
    kaSmartPointer<kaGfxTestModifierList> modifiers = makeTracked<kaGfxTestModifierList>();
    modifiers->sortedAdd(KA_GFX_STATE_MODIFIER_INVERT);
    modifiers->sortedAdd(KA_GFX_STATE_MODIFIER_NONE);
    modifiers->sortedAdd(static_cast<KA_GFX_STATE_MODIFIER>(-1));
    EXPECT_EQ(-1, static_cast<int>(modifiers->get(0)));
    EXPECT_EQ(KA_GFX_STATE_MODIFIER_NONE, modifiers->get(1));
    EXPECT_EQ(KA_GFX_STATE_MODIFIER_INVERT, modifiers->get(2));
    EXPECT_EQ(2, modifiers->sortedFind(KA_GFX_STATE_MODIFIER_INVERT));

    kaSmartPointer<kaGfxTestAddressList> addresses = makeTracked<kaGfxTestAddressList>();
    // Read as a signed integer, high would be negative. Finding it last after quickSort shows that
    // addresses compare as unsigned.
    const void* high = reinterpret_cast<const void*>(~uintptr_t(0) - 15);
    const void* low = reinterpret_cast<const void*>(uintptr_t(16));
    const void* mid = reinterpret_cast<const void*>(uintptr_t(1) << (sizeof(void*) * 8 - 2));
    for (const void* p : {high, low, mid}) addresses->append(p);
    addresses->quickSort();
    EXPECT_EQ(low, addresses->get(0));
    EXPECT_EQ(mid, addresses->get(1));
    EXPECT_EQ(high, addresses->get(2));
    EXPECT_EQ(2, addresses->sortedFind(high));

    // &m[0] is below &m[1] in the array. sortedAddUnique therefore inserts it in front at index 0,
    // even though appendUnique put &m[1] there first.
    kaSmartPointer<kaMatrix44fPointerList> matrices = makeTracked<kaMatrix44fPointerList>();
    kaMatrix44f m[2];
    EXPECT_EQ(0, matrices->appendUnique(&m[1]));
    EXPECT_EQ(0, matrices->sortedAddUnique(&m[0]));
    EXPECT_EQ(&m[0], matrices->getFirst());
    // Each element is a pointer, not a matrix.
    EXPECT_EQ(static_cast<int>(sizeof(kaMatrix44f*)), matrices->getElementSize());
}

TEST_F(DataListTest, SortsOrderEveryInputAndBubbleSortIsStable)
{
    kaSmartPointer<kaGfxTestIntList> list = makeTracked<kaGfxTestIntList>();
    // Two elements are exchanged directly; one or none stay as they are.
    fill(*list, {2, 1});
    list->quickSort();
    EXPECT_EQ((std::vector<int>{1, 2}), ints(*list));
    fill(*list, {3});
    list->quickSort();
    list->bubbleSort();
    EXPECT_EQ((std::vector<int>{3}), ints(*list));

    // The fixed seed makes the same inputs every run. Range 2 gives many equal values and range
    // 1000 few. The sizes include 0, 1, 2 and odd counts, and std::sort gives the expected order.
    std::mt19937 random(9);
    for (int size : {0, 1, 2, 3, 4, 5, 7, 16, 33, 100, 257}) {
        for (int range : {2, 5, 1000}) {
            std::vector<int> values(static_cast<size_t>(size));
            // For example, range 5 gives random()%5 in 0..4, minus 2, so -2..2.
            for (int& v : values) v = static_cast<int>(random() % range) - range / 2;
            std::vector<int> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            fill(*list, values);
            list->quickSort();
            EXPECT_EQ(sorted, ints(*list)) << "quickSort size " << size << " range " << range;
            fill(*list, values);
            list->bubbleSort();
            EXPECT_EQ(sorted, ints(*list)) << "bubbleSort size " << size << " range " << range;
        }
    }
    // Already sorted and reversed inputs.
    std::vector<int> up(64), down(64);
    for (int i = 0; i < 64; ++i) up[i] = i, down[i] = 63 - i;
    fill(*list, down);
    list->quickSort();
    EXPECT_EQ(up, ints(*list));
    fill(*list, up);
    list->quickSort();
    EXPECT_EQ(up, ints(*list));

    // Equal keys keep their order in the bubble sort.
    kaSmartPointer<kaGfxTestKeyedList> keyed = makeTracked<kaGfxTestKeyedList>();
    // Keys 1, 2, 3 hold tags {1, 4}, {3, 6} and {0, 2, 5}. The expected tags keep input order
    // within each key.
    const Keyed input[] = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {3, 5}, {2, 6}};
    for (const Keyed& k : input) keyed->append(k);
    keyed->bubbleSort();
    std::vector<int> tags;
    for (int i = 0; i < keyed->getCount(); ++i) tags.push_back(keyed->get(i).tag);
    EXPECT_EQ((std::vector<int>{1, 4, 3, 6, 0, 2, 5}), tags);
    // Sorted insertion puts an equal key after the ones there.
    EXPECT_EQ(4, keyed->sortedAdd(Keyed{2, 7}));
    EXPECT_EQ(7, keyed->get(4).tag);
}

TEST_F(DataListTest, ListWithoutOperatorsWorksWithCompareFunctions)
{
    kaSmartPointer<kaGfxTestPairList> list = makeTracked<kaGfxTestPairList>();
    // Eight bytes per Pair element.
    EXPECT_EQ(8, list->getElementSize());
    for (int v : {5, 1, 9, 3}) EXPECT_GE(list->sortedAdd(Pair{v, v * 10}, &comparePairs), 0);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 9}), firsts(*list));
    // Only first values are compared, so Pair{5, 0} finds {5, 50} at index 2. 4 is absent.
    EXPECT_EQ(2, list->sortedFind(Pair{5, 0}, &comparePairs));
    EXPECT_EQ(-1, list->sortedFind(Pair{4, 0}, &comparePairs));
    // 3 is present at index 1, so nothing is added and the count stays 4.
    EXPECT_EQ(1, list->sortedAddUnique(Pair{3, 0}, &comparePairs));
    EXPECT_EQ(4, list->getCount());
    EXPECT_EQ(3, list->find(Pair{9, 0}, &comparePairs, 1, nullptr));
    // 2 is absent and is appended at index 4. 3 is found at index 1, and 0 is inserted at the
    // front. This gives 0,1,3,5,9,2, whose first unsorted index is 5.
    EXPECT_EQ(4, list->appendUnique(Pair{2, 0}, &comparePairs));
    EXPECT_EQ(1, list->appendUnique(Pair{3, 0}, &comparePairs));
    EXPECT_EQ(0, list->prependUnique(Pair{0, 0}, &comparePairs));
    EXPECT_EQ((std::vector<int>{0, 1, 3, 5, 9, 2}), firsts(*list));
    EXPECT_EQ(5, list->findFirstUnsorted(&comparePairs));
    list->bubbleSort(&comparePairs);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 5, 9}), firsts(*list));
    // Absent 4 gives 1, removing 0 gives 0, and removing 9 gives 0, leaving 1,2,3,5.
    EXPECT_EQ(1, list->removeByValue(Pair{4, 0}, &comparePairs, 0, nullptr));
    EXPECT_EQ(0, list->removeByValue(Pair{0, 0}, &comparePairs, 0, nullptr));
    EXPECT_EQ(0, list->sortedRemoveByValue(Pair{9, 0}, &comparePairs));

    for (int v : {3, 3, 7}) list->sortedAdd(Pair{v, 0}, &comparePairs);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 3, 5, 7}), firsts(*list));
    // get(2) is a reference to the first of three 3s. All three are removed, giving 1,2,5,7, then
    // 7 is removed.
    EXPECT_EQ(3, list->sortedRemoveAllByValue(list->get(2), &comparePairs));
    EXPECT_EQ(1, list->removeAllByValue(Pair{7, 0}, &comparePairs, 0, nullptr));
    EXPECT_EQ((std::vector<int>{1, 2, 5}), firsts(*list));

    // Replacing 1 with 8 gives 8,2,5. Sorting it must call the counting compare at least once.
    list->set(0, Pair{8, 0});
    gQsortCalls = 0;
    list->quickSort(&comparePairsForQsort);
    EXPECT_EQ((std::vector<int>{2, 5, 8}), firsts(*list));
    EXPECT_GT(gQsortCalls, 0);
    // A single element is left as it is, with no comparison made.
    list->setCount(1);
    gQsortCalls = 0;
    list->quickSort(&comparePairsForQsort);
    EXPECT_EQ(0, gQsortCalls);
}
