/*
 * Puts a typed front on the core kaDataList. kaTDataListOps<T> does the work as static functions
 * over a core list, passing sizeof(T) as the element size to every core call, and the two list
 * templates forward each member to it with *this. The compare-function forms mostly hand the
 * search, insertion point or sort to the core list's own routines. The operator forms search,
 * bound and sort here, using kaTDataListOrder<T>. Type traits pick that order: plain operators,
 * int casts for enumerations, or address casts for pointers. Checks and reports sit in the Ops
 * functions, while exchange, sortPair and internalQuickSort take indices already known to be in
 * range.
 */
#ifndef KAGFX_KATDATALIST_H
#define KAGFX_KATDATALIST_H

// Typed views over the core's growable list (kaDataList) for plain element types.
//
//   kaTDataNoOperatorList<T>  every search, sorted insertion and sort takes a compare function
//                             (first element address, second element address, user data: <0, 0, >0);
//   kaTDataList<T>            the same, plus each of them in an operator form that orders with the
//                             element type's ==, < and > (enumerations as signed 32-bit values,
//                             pointers and function pointers as unsigned addresses).
//
// Elements are copied byte for byte. The storage belongs to the core list; the layer hands it the
// element size. Indices are 32-bit signed; -1 stands for no element. A value handed in may be an
// element of the list itself (it is copied before the storage moves or shifts).
//
// Bounds are reported as errors (each site once per instance when silenced):
//   get(i)   "get() called on an empty list." and/or the index report; it answers a zeroed
//            element that is not part of the list;
//   set, swap: the empty-list report, else the index reports; nothing changes;
//   setCount(n < 0), setCapacity(n < count): reported, nothing changes.
//
// Sorted operations need the list in ascending order. sortedFind answers the first of equal
// elements; sortedAdd and sortedFindIndex put a value after the elements equal to it, so sorted
// insertion keeps the order in which equal values came; sortedAddUnique answers an equal element
// when there is one.
//
// The templates are not registered classes: a reflected list derives from one and registers with
// the core list (kaDataList) as its reflected parent. Their creation functions create plain core lists.

#include <basken/kaDataList.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace Vesk {
namespace Gfx {

// The order and equality of the operator forms.
template <class T, class Enable = void>
struct kaTDataListOrder {
    // Used when T is neither an enumeration nor a pointer, since neither enable_if specialisation
    // below matches, so T itself must provide ==, < and >.
    static bool equal(const T& a, const T& b) { return a == b; }
    static bool less(const T& a, const T& b) { return a < b; }
    static bool greater(const T& a, const T& b) { return a > b; }
};

// Enumerations: as signed 32-bit values.
template <class T>
struct kaTDataListOrder<T, typename std::enable_if<std::is_enum<T>::value>::type> {
    static bool equal(T a, T b) { return static_cast<int>(a) == static_cast<int>(b); }
    static bool less(T a, T b) { return static_cast<int>(a) < static_cast<int>(b); }
    static bool greater(T a, T b) { return static_cast<int>(a) > static_cast<int>(b); }
};

// Object and function pointers: as unsigned addresses.
template <class T>
struct kaTDataListOrder<T, typename std::enable_if<std::is_pointer<T>::value>::type> {
    // Converting to uintptr_t gives every pair of pointers an order, including pointers into
    // different objects, which the built-in < on raw pointers does not promise.
    static uintptr_t address(T p) { return reinterpret_cast<uintptr_t>(p); }
    static bool equal(T a, T b) { return address(a) == address(b); }
    static bool less(T a, T b) { return address(a) < address(b); }
    static bool greater(T a, T b) { return address(a) > address(b); }
};

// The operations of the typed layer over a core list holding T elements. The list templates
// below are thin fronts over these; a list class of another family (kaTNonRefCountedObjectList)
// uses them for its elements too.
template <class T>
struct kaTDataListOps {
    typedef kaDataList::CompareFunction CompareFunction;
    typedef int (*QSortCompareFunction)(const void* first, const void* second);
    typedef kaTDataListOrder<T> Order;

    // Every core-list call here takes this as its element size, so a 12-byte T steps 12 bytes per
    // index.
    static int size() { return static_cast<int>(sizeof(T)); }
    // Casts away const so that the const operations (get, find, lowerBound) share one accessor;
    // get on a const list still hands out a T& through it.
    static T* array(const kaDataList& list) { return static_cast<T*>(const_cast<void*>(list.getData())); }

    // --- size and storage ---
    static bool setCount(kaDataList& list, int count)
    {
        if (count < 0) {
            kaReportError("setCount() given count (%d) that was not >= 0", count);
            return false;
        }
        // Growing past the capacity goes through the core resize and answers its result;
        // shrinking, or growing within the capacity, only moves the count through
        // setCountInCapacity with no resize call.
        if (count > list.getCapacity()) return list.resizeAndSetCount(count, size());
        list.setCountInCapacity(count);
        return true;
    }
    static bool setCapacity(kaDataList& list, int capacity)
    {
        // A capacity equal to the count is accepted; one below it would cut off live elements, so
        // it is refused with false.
        if (capacity < list.getCount()) {
            kaReportError("setCapacity() given a capacity (%d) that was not >= getCount() (%d)", capacity,
                          list.getCount());
            return false;
        }
        return list.setCapacity(capacity, size());
    }
    static void setCapacityToCount(kaDataList& list)
    {
        // Only shrinks: when the capacity already equals the count, no core call is made.
        if (list.getCapacity() > list.getCount()) list.setCapacity(list.getCount(), size());
    }
    static void clearAll(kaDataList& list)
    {
        // An empty list is left alone; the core clearAll runs only when there is something to
        // clear.
        if (list.getCount() > 0) list.clearAll(size());
    }

    // --- element access ---
    static T& get(const kaDataList& list, int index)
    {
        const int count = list.getCount();
        // With count 0 both reports fire for any index, since none lies in 0..-1. For example,
        // get(0) on an empty list reports the empty list and then "index (0) not between 0 and
        // getCount()-1 (-1)".
        if (count == 0) kaReportError("get() called on an empty list.");
        if (index < 0 || index >= count) {
            kaReportError("get() given an index (%d) not between 0 and getCount()-1 (%d), inclusive", index, count - 1);
            // No element there: a zeroed stand-in that is not part of the list.
            static T none;
            // The zeroed element is one static per T, shared by every list of that type. Each bad
            // get zeroes it again, so a reference taken earlier changes under its holder, and
            // writes to it never reach any list.
            std::memset(static_cast<void*>(&none), 0, sizeof(T));
            return none;
        }
        return array(list)[index];
    }
    static void set(kaDataList& list, int index, const T& value)
    {
        const int count = list.getCount();
        // An empty list gives one report and returns without the index report, unlike get.
        if (count == 0) {
            kaReportError("set() called on an empty list.");
            return;
        }
        if (index < 0 || index >= count) {
            kaReportError("set() given an index (%d) not between 0 and getCount()-1 (%d), inclusive", index, count - 1);
            return;
        }
        array(list)[index] = value;
    }
    static void setAll(kaDataList& list, const T& value)
    {
        // The loop reads this local copy rather than value, so what is written never depends on
        // whether value lies in the list being overwritten.
        const T copy = value;
        T* elements = array(list);
        for (int i = 0; i < list.getCount(); ++i) elements[i] = copy;
    }
    // Makes no bounds checks; swap and the sorts pass indices already inside 0..count-1. Because
    // it goes through a held copy, i == j leaves the element as it was.
    static void exchange(kaDataList& list, int i, int j)
    {
        T* elements = array(list);
        const T held = elements[i];
        elements[i] = elements[j];
        elements[j] = held;
    }
    static void swap(kaDataList& list, int i, int j)
    {
        // The checks come in the order empty, first index, second index, and only the first
        // failing one reports. swap(2, 2) is accepted and changes nothing.
        const int count = list.getCount();
        if (count == 0) {
            kaReportError("swap() called on an empty list.");
            return;
        }
        if (i < 0 || i >= count) {
            kaReportError("swap() first given index (%d) not between 0 and getCount()-1 (%d), inclusive", i, count - 1);
            return;
        }
        if (j < 0 || j >= count) {
            kaReportError("swap() second given index (%d) not between 0 and getCount()-1 (%d), inclusive", j,
                          count - 1);
            return;
        }
        exchange(list, i, j);
    }

    // --- insertion and removal ---
    static bool append(kaDataList& list, const T& value)
    {
        const T copy = value; // value may lie in the storage that grows
        const int count = list.getCount();
        // Within the capacity only the count moves before the slot at the old count is written.
        // Otherwise the core resize grows the storage and sets the count, and a failed resize
        // answers false before anything is written.
        if (count < list.getCapacity()) list.setCountInCapacity(count + 1);
        else if (!list.resizeAndSetCount(count + 1, size())) return false;
        array(list)[count] = copy;
        return true;
    }
    static bool append(kaDataList& list, int n, const T* values) { return list.append(n, values, size()); }
    static bool insert(kaDataList& list, int index, const T& value)
    {
        const T copy = value;
        return list.insert(index, 1, &copy, size());
    }
    static bool insert(kaDataList& list, int index, int n, const T* values)
    {
        return list.insert(index, n, values, size());
    }
    static bool remove(kaDataList& list, int index, int n) { return list.remove(index, n, size()); }

    // --- search with a compare function ---
    static int find(const kaDataList& list, const T& value, CompareFunction compare, int start, void* userData)
    {
        // A negative start searches from the first element.
        return list.find(&value, compare, start < 0 ? 0 : start, userData, size());
    }
    static int appendUnique(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        // Answers the index of an equal element already present, or else the new element's index
        // (the old count), or else -1 when the append fails. For example, on [5, 7] a value equal
        // to 7 answers 1 and adds nothing, while 9 answers 2.
        const int index = find(list, value, compare, 0, userData);
        if (index >= 0) return index;
        const int count = list.getCount();
        return append(list, value) ? count : -1;
    }
    static int prependUnique(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        // A new value goes to index 0, so every element already there moves up by one and indices
        // held elsewhere go stale. An existing equal element stays where it is and its index is
        // answered.
        const int index = find(list, value, compare, 0, userData);
        if (index >= 0) return index;
        return insert(list, 0, value) ? 0 : -1;
    }
    static int removeByValue(kaDataList& list, const T& value, CompareFunction compare, int start, void* userData)
    {
        const int index = find(list, value, compare, start, userData);
        // The answer is a status, not a count: 0 when the first match from start was removed, 1
        // when nothing matched.
        if (index < 0) return 1;
        remove(list, index, 1);
        return 0;
    }
    static int removeAllByValue(kaDataList& list, const T& value, CompareFunction compare, int start, void* userData)
    {
        const T copy = value; // value may be an element that the removal shifts
        int removed = 0;
        // i is not advanced after a removal because the next element shifts down into slot i. For
        // example, removing 2 from [2, 2, 5] tests index 0 twice and answers 2.
        for (int i = start < 0 ? 0 : start; i < list.getCount();) {
            if (compare(&array(list)[i], &copy, userData) == 0) {
                remove(list, i, 1);
                ++removed;
            } else {
                ++i;
            }
        }
        return removed;
    }

    // --- sorted lists with a compare function ---
    static int sortedFind(const kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        return list.sortedFind(&value, compare, userData, size());
    }
    static int sortedAdd(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        const T copy = value;
        // binaryInsert only finds the position; the insertion is a separate core call with the
        // same copy, and a failed insert answers -1.
        const int index = list.binaryInsert(&copy, compare, userData, size());
        return list.insert(index, 1, &copy, size()) ? index : -1;
    }
    static int sortedAddUnique(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        // Looks for an equal element first and answers its index without adding; otherwise inserts
        // as sortedAdd does.
        const int found = sortedFind(list, value, compare, userData);
        return found >= 0 ? found : sortedAdd(list, value, compare, userData);
    }
    static int sortedRemoveByValue(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        // Same status answer as removeByValue: 0 when removed, 1 when not found.
        const int index = sortedFind(list, value, compare, userData);
        if (index < 0) return 1;
        remove(list, index, 1);
        return 0;
    }
    static int sortedRemoveAllByValue(kaDataList& list, const T& value, CompareFunction compare, void* userData)
    {
        const T copy = value;
        // sortedFind answers the first of a run of equal elements, so the run is extended only
        // forward and removed in one core call. On [1, 2, 2, 2, 3], removing 2 finds index 1,
        // extends to 3 and answers 3. The answer here is a count, 0 when nothing matched.
        const int first = sortedFind(list, copy, compare, userData);
        if (first < 0) return 0;
        int last = first;
        while (last + 1 < list.getCount() && compare(&array(list)[last + 1], &copy, userData) == 0) ++last;
        const int length = last - first + 1;
        remove(list, first, length);
        return length;
    }

    // --- sorting with a compare function ---
    static int findFirstUnsorted(const kaDataList& list, CompareFunction compare, void* userData)
    {
        return list.findFirstUnsorted(compare, userData, size());
    }
    static void bubbleSort(kaDataList& list, CompareFunction compare, void* userData)
    {
        list.bubbleSort(compare, userData, size());
    }
    static void quickSort(kaDataList& list, QSortCompareFunction compare)
    {
        // std::qsort takes the plain two-argument compare, so there is no user data. It does not
        // guarantee that equal elements keep their order, unlike bubbleSort.
        if (list.getCount() >= 2) std::qsort(list.getData(), static_cast<size_t>(list.getCount()), sizeof(T), compare);
    }

    // --- operator forms ---
    static int find(const kaDataList& list, const T& value, int start)
    {
        const T* elements = array(list);
        // A linear scan with Order::equal, so it also works on unsorted lists. A negative start
        // begins at 0, and a start at or past the count answers -1.
        for (int i = start < 0 ? 0 : start; i < list.getCount(); ++i) {
            if (Order::equal(elements[i], value)) return i;
        }
        return -1;
    }
    static int appendUnique(kaDataList& list, const T& value)
    {
        const int index = find(list, value, 0);
        if (index >= 0) return index;
        const int count = list.getCount();
        return append(list, value) ? count : -1;
    }
    static int prependUnique(kaDataList& list, const T& value)
    {
        const int index = find(list, value, 0);
        if (index >= 0) return index;
        return insert(list, 0, value) ? 0 : -1;
    }
    static int removeByValue(kaDataList& list, const T& value, int start)
    {
        const int index = find(list, value, start);
        if (index < 0) return 1;
        remove(list, index, 1);
        return 0;
    }
    static int removeAllByValue(kaDataList& list, const T& value, int start)
    {
        const T copy = value;
        int removed = 0;
        for (int i = start < 0 ? 0 : start; i < list.getCount();) {
            if (Order::equal(array(list)[i], copy)) {
                remove(list, i, 1);
                ++removed;
            } else {
                ++i;
            }
        }
        return removed;
    }
    // The first position whose element does not order before the value.
    static int lowerBound(const kaDataList& list, const T& value)
    {
        const T* elements = array(list);
        // On [1, 2, 2, 3] with value 2, the predicate holds for index 0 only, so the answer is 1.
        // With value 4 it holds everywhere and the answer is the count, 4.
        return kaLowerBound(list.getCount(), [&](int i) { return Order::less(elements[i], value); });
    }
    // The position after the elements equal to the value.
    static int sortedFindIndex(const kaDataList& list, const T& value)
    {
        const T* elements = array(list);
        // The predicate tests value < element, which is true from the first larger element on. On
        // [1, 2, 2, 3] with value 2 that is index 3, the slot sortedAdd inserts into, behind both
        // 2s.
        return kaUpperBound(list.getCount(), [&](int i) { return Order::less(value, elements[i]); });
    }
    static int sortedFind(const kaDataList& list, const T& value)
    {
        // The lower bound is a match only when that element is also equal. Otherwise the answer is
        // -1, which also covers a value larger than every element (index equal to the count).
        const int index = lowerBound(list, value);
        return index < list.getCount() && Order::equal(array(list)[index], value) ? index : -1;
    }
    static int sortedAdd(kaDataList& list, const T& value)
    {
        const T copy = value;
        // Answers the index the value now holds, or -1 when the insert fails.
        const int index = sortedFindIndex(list, copy);
        return insert(list, index, copy) ? index : -1;
    }
    static int sortedAddUnique(kaDataList& list, const T& value)
    {
        const T copy = value;
        // Uses the lower bound rather than the upper: an equal element, if any, sits exactly there
        // and its index is answered. Otherwise nothing equal lies between the two bounds, so the
        // lower bound is also a correct insertion point.
        const int index = lowerBound(list, copy);
        if (index < list.getCount() && Order::equal(array(list)[index], copy)) return index;
        return insert(list, index, copy) ? index : -1;
    }
    static int sortedRemoveByValue(kaDataList& list, const T& value)
    {
        const int index = sortedFind(list, value);
        if (index < 0) return 1;
        remove(list, index, 1);
        return 0;
    }
    static int sortedRemoveAllByValue(kaDataList& list, const T& value)
    {
        const T copy = value;
        const int first = sortedFind(list, copy);
        if (first < 0) return 0;
        int last = first;
        while (last + 1 < list.getCount() && Order::equal(array(list)[last + 1], copy)) ++last;
        const int length = last - first + 1;
        remove(list, first, length);
        return length;
    }
    static int findFirstUnsorted(const kaDataList& list)
    {
        const T* elements = array(list);
        // Answers the index of the first element that orders before its predecessor, or -1 when
        // none does. [1, 3, 2] answers 2, lists of 0 or 1 elements answer -1, and equal neighbours
        // count as sorted.
        for (int i = 1; i < list.getCount(); ++i) {
            if (Order::less(elements[i], elements[i - 1])) return i;
        }
        return -1;
    }
    // Stable: equal elements never exchange. A pass starts just before the first exchange of the
    // pass before it.
    static void bubbleSort(kaDataList& list)
    {
        const int count = list.getCount();
        if (count < 2) return;
        T* elements = array(list);
        int start = 1;
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            int next = 1;
            for (int k = start; k < count; ++k) {
                if (Order::greater(elements[k - 1], elements[k])) {
                    // Trace on [3, 1, 2]: the first pass exchanges at k = 1 (next clamps 0 up to
                    // 1) and at k = 2, giving [1, 2, 3]. The second pass, from 1, finds nothing
                    // and the loop ends. next never drops below 1 because each step compares k - 1
                    // with k.
                    if (!exchanged) next = k - 1 < 1 ? 1 : k - 1;
                    exchange(list, k - 1, k);
                    exchanged = true;
                }
            }
            start = next;
        }
    }
    static void sortPair(kaDataList& list, int first)
    {
        T* elements = array(list);
        // Strict less, so an equal pair keeps its order.
        if (Order::less(elements[first + 1], elements[first])) exchange(list, first, first + 1);
    }
    static void quickSort(kaDataList& list)
    {
        const int count = list.getCount();
        // Lists of 0 or 1 elements are left alone; two elements need just one comparison.
        if (count >= 3) internalQuickSort(list, 0, count - 1);
        else if (count == 2) sortPair(list, 0);
    }
    // Median-of-three partition; sorts the left part recursively and loops on the right part.
    static void internalQuickSort(kaDataList& list, int lo, int hi)
    {
        T* elements = array(list);
        for (;;) {
            const int mid = (lo + hi) / 2;
            // The three compares leave elements[lo] <= pivot <= elements[hi]. For example, [5, 9,
            // 1, 7, 3] with lo 0, hi 4 and mid 2 becomes [1, 9, 3, 7, 5] with pivot 3. These end
            // values stop the unchecked scans below before they leave lo..hi.
            if (Order::greater(elements[lo], elements[mid])) exchange(list, lo, mid);
            if (Order::less(elements[hi], elements[mid])) exchange(list, hi, mid);
            if (Order::greater(elements[lo], elements[mid])) exchange(list, lo, mid);
            // Copied by value, since the exchanges below can move the element at mid.
            const T pivot = elements[mid];
            int j = hi;
            int i = lo;
            // j is decremented before its first test, so it never exceeds hi - 1. The right part j
            // + 1..hi therefore always holds at least one element, and each pass of the outer loop
            // shrinks the range.
            do --j;
            while (Order::less(pivot, elements[j]));
            do ++i;
            while (Order::greater(pivot, elements[i]));
            // Continuing the trace: j stops at 2 and i at 1, and the exchange gives [1, 3, 9, 7,
            // 5]. Then j stops at 1 and i at 2, ending the loop with left part 0..1 and right part
            // 2..4.
            while (i < j) {
                exchange(list, i, j);
                do --j;
                while (Order::less(pivot, elements[j]));
                do ++i;
                while (Order::greater(pivot, elements[i]));
            }
            // A part of three or more recurses (left) or loops (right), a part of two is ordered
            // by sortPair, and a part of one is already in place.
            const int left = j - lo + 1;
            if (left >= 3) internalQuickSort(list, lo, j);
            else if (left == 2) sortPair(list, lo);
            const int right = hi - j;
            if (right == 2) sortPair(list, j + 1);
            // In the trace the right part 2..4 has three elements, so the loop runs again with lo
            // = 2.
            if (right < 3) return;
            lo = j + 1;
        }
    }
};

template <class T>
class kaTDataNoOperatorList : public kaDataList {
public:
    typedef T ValueType;
    typedef kaTDataListOps<T> Ops;
    typedef typename Ops::QSortCompareFunction QSortCompareFunction;

    kaTDataNoOperatorList() {}

    // Creation of plain core lists (a reflected list class has its own creators).
    static kaDataList* _instantiate() { return kaDataList::_instantiate(); }
    static kaDataList* _instantiate(kaMemoryPool* pool) { return kaDataList::_instantiate(pool); }
    static kaDataList* _instantiateFromPool(kaMemoryPool* pool) { return kaDataList::_instantiateFromPool(pool); }
    static kaDataList* instantiateFromPoolTracked(kaMemoryPool* pool, unsigned int tag, const char* category,
                                                  const char* description = nullptr, const char* file = nullptr,
                                                  int line = 0, int depth = 0)
    {
        return kaDataList::instantiateFromPoolTracked(pool, tag, category, description, file, line, depth + 1);
    }

    // Overrides the core list's element size with sizeof(T).
    int getElementSize() const override { return Ops::size(); }
    // Gives back the capacity beyond the count.
    void clean() override { setCapacityToCount(); }

    // The pointer can go stale after any call that moves the storage, such as an append past the
    // capacity.
    const T* getArray() const { return static_cast<const T*>(_data); }
    T* getArray() { return static_cast<T*>(_data); }

    bool setCount(int count) { return Ops::setCount(*this, count); }
    bool setCapacity(int capacity) { return Ops::setCapacity(*this, capacity); }
    void setCapacityToCount() { Ops::setCapacityToCount(*this); }
    void clearAll() { Ops::clearAll(*this); }

    T& get(int index) { return Ops::get(*this, index); }
    const T& get(int index) const { return Ops::get(*this, index); }
    T& getFirst() { return get(0); }
    const T& getFirst() const { return get(0); }
    // On an empty list this is get(-1), which reports and answers the shared zeroed element;
    // getFirst does the same through get(0).
    T& getLast() { return get(_count - 1); }
    const T& getLast() const { return get(_count - 1); }
    void set(int index, const T& value) { Ops::set(*this, index, value); }
    void setAll(const T& value) { Ops::setAll(*this, value); }
    void swap(int first, int second) { Ops::swap(*this, first, second); }

    bool append(const T& value) { return Ops::append(*this, value); }
    bool append(int n, const T* values) { return Ops::append(*this, n, values); }
    bool concatenate(const kaTDataNoOperatorList& other)
    {
        // An empty other list makes no core call and answers true.
        return other._count > 0 ? Ops::append(*this, other._count, other.getArray()) : true;
    }
    bool insert(int index, const T& value) { return Ops::insert(*this, index, value); }
    bool insert(int index, int n, const T* values) { return Ops::insert(*this, index, n, values); }
    bool prepend(const T& value) { return Ops::insert(*this, 0, value); }
    bool prepend(int n, const T* values) { return Ops::insert(*this, 0, n, values); }
    bool remove(int index) { return Ops::remove(*this, index, 1); }
    bool remove(int index, int n) { return Ops::remove(*this, index, n); }
    bool removeFirst() { return remove(0); }
    bool removeLast() { return remove(_count - 1); }

    int find(const T& value, CompareFunction compare, int start, void* userData) const
    {
        return Ops::find(*this, value, compare, start, userData);
    }
    int appendUnique(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::appendUnique(*this, value, compare, userData);
    }
    int prependUnique(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::prependUnique(*this, value, compare, userData);
    }
    int removeByValue(const T& value, CompareFunction compare, int start, void* userData)
    {
        return Ops::removeByValue(*this, value, compare, start, userData);
    }
    int removeAllByValue(const T& value, CompareFunction compare, int start, void* userData)
    {
        return Ops::removeAllByValue(*this, value, compare, start, userData);
    }
    int sortedAdd(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedAdd(*this, value, compare, userData);
    }
    int sortedFind(const T& value, CompareFunction compare, void* userData = nullptr) const
    {
        return Ops::sortedFind(*this, value, compare, userData);
    }
    int sortedAddUnique(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedAddUnique(*this, value, compare, userData);
    }
    int sortedRemoveByValue(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedRemoveByValue(*this, value, compare, userData);
    }
    int sortedRemoveAllByValue(const T& value, CompareFunction compare, void* userData = nullptr)
    {
        return Ops::sortedRemoveAllByValue(*this, value, compare, userData);
    }
    int findFirstUnsorted(CompareFunction compare, void* userData = nullptr) const
    {
        return Ops::findFirstUnsorted(*this, compare, userData);
    }
    void bubbleSort(CompareFunction compare, void* userData = nullptr) { Ops::bubbleSort(*this, compare, userData); }
    void quickSort(QSortCompareFunction compare) { Ops::quickSort(*this, compare); }
};

template <class T>
class kaTDataList : public kaTDataNoOperatorList<T> {
    typedef kaTDataNoOperatorList<T> Base;
    typedef kaTDataListOps<T> Ops;

public:
    typedef kaDataList::CompareFunction CompareFunction;

    kaTDataList() {}

    // The compare-function forms stay reachable beside the operator forms.
    using Base::appendUnique;
    using Base::bubbleSort;
    using Base::find;
    using Base::findFirstUnsorted;
    using Base::prependUnique;
    using Base::quickSort;
    using Base::removeAllByValue;
    using Base::removeByValue;
    using Base::sortedAdd;
    using Base::sortedAddUnique;
    using Base::sortedFind;
    using Base::sortedRemoveAllByValue;
    using Base::sortedRemoveByValue;

    // Declaring find and the other names here would hide every base overload of the same name; the
    // using-declarations above bring the compare-function forms back.
    int find(const T& value, int start = 0) const { return Ops::find(*this, value, start); }
    int appendUnique(const T& value) { return Ops::appendUnique(*this, value); }
    int prependUnique(const T& value) { return Ops::prependUnique(*this, value); }
    int removeByValue(const T& value, int start = 0) { return Ops::removeByValue(*this, value, start); }
    int removeAllByValue(const T& value, int start = 0) { return Ops::removeAllByValue(*this, value, start); }

    int sortedFindIndex(const T& value) const { return Ops::sortedFindIndex(*this, value); }
    int sortedAdd(const T& value) { return Ops::sortedAdd(*this, value); }
    int sortedFind(const T& value) const { return Ops::sortedFind(*this, value); }
    int sortedAddUnique(const T& value) { return Ops::sortedAddUnique(*this, value); }
    int sortedRemoveByValue(const T& value) { return Ops::sortedRemoveByValue(*this, value); }
    int sortedRemoveAllByValue(const T& value) { return Ops::sortedRemoveAllByValue(*this, value); }

    int findFirstUnsorted() const { return Ops::findFirstUnsorted(*this); }
    void bubbleSort() { Ops::bubbleSort(*this); }
    void quickSort() { Ops::quickSort(*this); }
};

} // namespace Gfx
} // namespace Vesk

#endif
