#ifndef BASKEN_KADATALIST_H
#define BASKEN_KADATALIST_H

// Core lists.
//
// kaDataList: a growable array of plain elements. Fields, in order after the
// object header: count (32-bit), capacity (32-bit), _data (the storage: a memory
// block of capacity elements owned by the list). The element size is not stored:
// the typed layers pass it to every routine (getElementSize() answers it for the
// list's own class; 1 for a plain kaDataList). Elements are copied byte for byte.
// Storage grows to the larger of what is needed, twice the capacity and 4
// elements. Values handed to append/insert may lie inside the list itself.
//
// Compare functions answer <0, 0, >0 for (first, second, userData); the sorted
// routines need the list in ascending order. Searches answer -1 for no element.
// Sorted searches (sortedFind) answer the first of equal elements; insertion
// positions (binaryInsert, sortedFindIndex) lie after the equal elements, so
// sorted insertion keeps the order in which equal values came. Both bisect with
// kaLowerBound / kaUpperBound below.
//
// kaObjectList holds one reference per element; kaNonRefCountedObjectList holds
// none. The scalar lists (kaIntList, kaFloatList, ...) are typed value lists.
//
// Lists read from object files: count, capacity and storage come from the file. After
// reading, a list whose count and capacity its storage cannot hold (measured with
// getElementSize()) is reported and emptied; an object list with objects past its count
// makes the file refused. Lists whose element size only their callers know (hash buckets,
// handle pools, typed layers) are checked again by every routine given an element size:
// storage shorter than capacity x element size is reported, the list is emptied and the
// routine fails (checkStorage does the same for callers that reach the storage directly).
// Releasing a list trusts only its storage block: what its slots hold is given up slot by
// slot over the whole block, whatever count and capacity say.

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaObject.h>

namespace Vesk {

class kaMemoryRefMetaField;

// Bisection over positions 0..count-1 of a sorted sequence. kaLowerBound answers the first
// position whose element does not order before the value (elementBefore(i): element i orders
// before it); kaUpperBound the first whose element orders after it (valueBefore(i): the value
// orders before element i). Both answer count when there is none.
template <class ElementBefore>
int kaLowerBound(int count, ElementBefore elementBefore)
{
    int lo = 0, hi = count < 0 ? 0 : count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (elementBefore(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

template <class ValueBefore>
int kaUpperBound(int count, ValueBefore valueBefore)
{
    int lo = 0, hi = count < 0 ? 0 : count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (valueBefore(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

class BASKEN_API kaDataList : public kaObject {
    KA_DECLARE_CLASS(kaDataList, kaObject)
    KA_DECLARE_FIELD(kaIntMetaField, count)
    KA_DECLARE_FIELD(kaIntMetaField, capacity)
    KA_DECLARE_FIELD(kaMemoryRefMetaField, data)

public:
    typedef int (*CompareFunction)(const void* first, const void* second, void* userData);

    kaDataList();

    virtual int getElementSize() const;
    virtual int getElementCount() const { return _count; }
    void clean() override;
    void userRelease() override;
    // A list read from a file whose count, capacity and storage disagree is reported and emptied.
    void postRead() override;
    // A copy whose storage could not be made (no memory) is left empty.
    void userCopyDeep(const kaObject* source) override;
    void userCopyShallow(const kaObject* source) override;

    int getCount() const { return _count; }
    int getCapacity() const { return _capacity; }
    bool isEmpty() const { return _count == 0; }
    void* getData() { return _data; }
    const void* getData() const { return _data; }

    // Storage. Each answers false (with a report) when it cannot do its work.
    // Sets the capacity (never below the count); 0 frees the storage.
    bool setCapacity(int capacity, int elementSize);
    // Sets the count, growing the storage when needed; new elements are zero.
    bool resizeAndSetCount(int count, int elementSize);
    // Sets the count within the capacity (no element written).
    void setCountInCapacity(int count);
    bool append(int n, const void* values, int elementSize);
    bool insert(int index, int n, const void* values, int elementSize);
    // Removes n elements from index; the storage beyond the new count is zero-filled.
    bool remove(int index, int n, int elementSize);
    void removeAll() { _count = 0; }
    // Zero-fills the elements in use.
    void clearAll(int elementSize);
    // True when count and capacity are sound (0 <= count <= capacity) and the storage holds
    // capacity elements of the size. checkStorage reports a list that fails, empties it (what its
    // slots hold is given up) and answers false.
    bool holdsStorage(int elementSize) const;
    bool checkStorage(int elementSize);

    // Searches with a compare function.
    int find(const void* value, CompareFunction compare, int start, void* userData, int elementSize) const;
    // The first element equal to value in the sorted list, else -1.
    int sortedFind(const void* value, CompareFunction compare, void* userData, int elementSize) const;
    // The position where value belongs in the sorted list (after equal elements).
    int binaryInsert(const void* value, CompareFunction compare, void* userData, int elementSize) const;
    int findFirstUnsorted(CompareFunction compare, void* userData, int elementSize) const;
    // Stable ascending sort by adjacent exchanges.
    void bubbleSort(CompareFunction compare, void* userData, int elementSize);

    // Word-sized forms (4-byte elements).
    bool append4(unsigned int value) { return append(1, &value, 4); }
    bool insert4(int index, unsigned int value) { return insert(index, 1, &value, 4); }
    bool remove4(int index) { return remove(index, 1, 4); }
    int find4(unsigned int value, int start) const;
    int sortedFind4(unsigned int value, CompareFunction compare, void* userData) const
    {
        return sortedFind(&value, compare, userData, 4);
    }
    int binaryInsert4(unsigned int value, CompareFunction compare, void* userData) const
    {
        return binaryInsert(&value, compare, userData, 4);
    }
    void bubbleSort4(CompareFunction compare, void* userData) { bubbleSort(compare, userData, 4); }

protected:
    // Gives back what the elements of the whole storage hold (object lists: their references),
    // measured by the storage block, not by count or capacity.
    virtual void releaseStorageElements() {}
    // Gives up the elements and the storage: count and capacity 0.
    void emptyStorage();
    // The storage field of this list's class (it carries the pool and alignment of the storage).
    kaMemoryRefMetaField* getStorageField() const;
    char* elementAddress(int index, int elementSize) const
    {
        return static_cast<char*>(_data) + static_cast<size_t>(index) * static_cast<size_t>(elementSize);
    }

    int _count;
    int _capacity;
    void* _data;
};

// Shared body of the two object lists: elements are kaObject pointers.
class BASKEN_API kaObjectPointerList : public kaDataList {
public:
    kaObjectPointerList();

    int getElementSize() const override { return static_cast<int>(sizeof(kaObject*)); }
    void userRelease() override;
    // A list read from a file with objects past its count makes the file refused.
    void postRead() override;

    // Null (with a report) for an index outside 0..count-1.
    kaObject* get(int index) const;
    kaObject* const* getArray() const { return static_cast<kaObject* const*>(_data); }
    kaObject* getFirst() const { return get(0); }
    kaObject* getLast() const { return get(_count - 1); }
    void set(int index, kaObject* object);
    void setAll(kaObject* object);
    // Grows with nulls or drops (releasing) elements at the end.
    bool setCount(int count);

    int append(kaObject* object);
    bool append(int n, kaObject* const* objects);
    int appendUnique(kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);
    bool insert(int index, kaObject* object) { return insert(index, 1, &object); }
    bool insert(int index, int n, kaObject* const* objects);
    bool prepend(kaObject* object) { return insert(0, object); }
    int prependUnique(kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);
    bool concatenate(const kaObjectPointerList* other);
    // Insertion in a sorted list (null compare: by address).
    int sortedAdd(kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);
    int sortedAddUnique(kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);

    int find(const kaObject* object, int start = 0) const;
    int find(const kaObject* object, CompareFunction compare, int start, void* userData) const;
    int sortedFind(const kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr) const;

    bool remove(int index, int n = 1);
    // 0 when one was removed, 1 when there was none.
    int removeByValue(const kaObject* object, int start = 0);
    int removeByValue(const kaObject* object, CompareFunction compare, int start, void* userData);
    // The number removed.
    int removeAllByValue(const kaObject* object, int start = 0);
    int removeAllByValue(const kaObject* object, CompareFunction compare, int start, void* userData);
    int sortedRemoveByValue(const kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);
    int sortedRemoveAllByValue(const kaObject* object, CompareFunction compare = nullptr, void* userData = nullptr);
    void removeAll();

    // The first element whose field holds the value (null when none).
    kaObject* search(const kaIntMetaField* field, int value) const;
    kaObject* search(const kaUnsignedIntMetaField* field, unsigned int value) const;
    kaObject* search(const kaFloatMetaField* field, float value) const;
    kaObject* search(const kaStringMetaField* field, const char* value) const;
    kaObject* search(const kaObjectRefMetaField* field, const kaObject* value) const;
    kaObject* search(const kaMemoryRefMetaField* field, const void* value) const;
    kaObject* search(const kaRawRefMetaField* field, const void* value) const;

    // Compare function of the address order.
    static int compareAddresses(const void* first, const void* second, void* userData);

protected:
    void releaseStorageElements() override;
    virtual bool holdsReferences() const = 0;
    void hold(kaObject* object) const
    {
        if (holdsReferences()) kaObject::ref(object);
    }
    void drop(kaObject* object) const
    {
        if (holdsReferences()) kaObject::release(object);
    }
    kaObject** slots() const { return static_cast<kaObject**>(_data); }
};

// The class of an object list's elements, named in the list class's KA_REFLECT_CLASS body
// (KA_LIST_ELEMENT_CLASS(kaStringObj)): the list's storage field takes an element kind of that
// class, so that an object file whose list holds an object of another class is refused, and the
// element class registers with the list's. False (with a report) when the class has no storage
// field to re-declare.
BASKEN_API bool kaSetListElementClass(kaClassRegistration& registration, kaMetaObject* elementClass,
                                      kaArkRegisterFunction registerElement);
#define KA_LIST_ELEMENT_CLASS(ElementClass) \
    ::Vesk::kaSetListElementClass(kaRegistration_, ElementClass::getClassTypeLazy(), &ElementClass::arkRegister)

class BASKEN_API kaObjectList : public kaObjectPointerList {
    KA_DECLARE_CLASS(kaObjectList, kaDataList)

public:
    kaObjectList();

protected:
    bool holdsReferences() const override { return true; }
};

class BASKEN_API kaNonRefCountedObjectList : public kaObjectPointerList {
    KA_DECLARE_CLASS(kaNonRefCountedObjectList, kaDataList)

public:
    kaNonRefCountedObjectList();

protected:
    bool holdsReferences() const override { return false; }
};

// Typed value lists over kaDataList.
template <class V>
class kaValueList : public kaDataList {
public:
    typedef V ValueType;

    int getElementSize() const override { return static_cast<int>(sizeof(V)); }

    // The element (0 with a report for an index outside 0..count-1).
    V get(int index) const
    {
        if (!checkIndex(index)) return V();
        return getArray()[index];
    }
    void set(int index, V value)
    {
        if (checkIndex(index)) getArray()[index] = value;
    }
    V* getArray() { return static_cast<V*>(_data); }
    const V* getArray() const { return static_cast<const V*>(_data); }
    bool setCount(int count) { return resizeAndSetCount(count, static_cast<int>(sizeof(V))); }
    bool setCapacity(int capacity) { return kaDataList::setCapacity(capacity, static_cast<int>(sizeof(V))); }
    int append(V value) { return kaDataList::append(1, &value, static_cast<int>(sizeof(V))) ? _count - 1 : -1; }
    bool append(int n, const V* values) { return kaDataList::append(n, values, static_cast<int>(sizeof(V))); }
    bool insert(int index, V value) { return kaDataList::insert(index, 1, &value, static_cast<int>(sizeof(V))); }
    bool remove(int index, int n = 1) { return kaDataList::remove(index, n, static_cast<int>(sizeof(V))); }
    int find(V value, int start = 0) const
    {
        for (int i = start < 0 ? 0 : start; i < _count; ++i) {
            if (getArray()[i] == value) return i;
        }
        return -1;
    }
    // 0 when one was removed, 1 when there was none.
    int removeByValue(V value, int start = 0)
    {
        const int index = find(value, start);
        if (index < 0) return 1;
        remove(index);
        return 0;
    }
    int appendUnique(V value)
    {
        const int index = find(value);
        return index >= 0 ? index : append(value);
    }
    // The index of the first element equal to value in the sorted list, else -1.
    int sortedFind(V value) const
    {
        const V* array = getArray();
        const int index = kaLowerBound(_count, [&](int i) { return array[i] < value; });
        return index < _count && !(value < array[index]) ? index : -1;
    }
    // The position where value belongs in the sorted list (after equal elements).
    int sortedFindIndex(V value) const
    {
        const V* array = getArray();
        return kaUpperBound(_count, [&](int i) { return value < array[i]; });
    }
    int sortedAdd(V value)
    {
        const int index = sortedFindIndex(value);
        return insert(index, value) ? index : -1;
    }
    int sortedAddUnique(V value)
    {
        const int found = sortedFind(value);
        return found >= 0 ? found : sortedAdd(value);
    }

protected:
    bool checkIndex(int index) const
    {
        if (index >= 0 && index < _count) return true;
        reportBadIndex(index, _count);
        return false;
    }
    static void reportBadIndex(int index, int count);
};

BASKEN_API void kaReportListIndex(int index, int count);
template <class V>
void kaValueList<V>::reportBadIndex(int index, int count)
{
    kaReportListIndex(index, count);
}

// A reflected typed value list of a library (its export macro first), and its registration
// in one source file of the library, with the meta field that describes its elements:
//   KA_DECLARE_VALUE_LIST(CORVALE_API, kaVec3fList, kaVec3f);                          // header
//   KA_REFLECT_VALUE_LIST(kaMathReflection, kaVec3fList, kaVec3fMetaField::getMetaField()) // source
// clang-format off
#define KA_DECLARE_VALUE_LIST(Api, List, V) \
    class Api List : public ::Vesk::kaValueList<V> { \
        KA_DECLARE_CLASS(List, ::Vesk::kaDataList) \
    public: \
        List() {} \
    }

// The list's storage field names the kind of its elements (for object files).
#define KA_REFLECT_VALUE_LIST(Traits, List, elementKind) \
    KA_REFLECT_CLASS(Traits, List, KA_CONCRETE) \
    { \
        ::Vesk::kaMemoryRefMetaField* data = \
            kaRegistration_.replaceInheritedField<::Vesk::kaMemoryRefMetaField>("_data", nullptr); \
        if (data) data->setMemType((elementKind), sizeof(List::ValueType)); \
    }
// clang-format on

KA_DECLARE_VALUE_LIST(BASKEN_API, kaCharList, char);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaUnsignedCharList, unsigned char);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaShortList, short);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaUnsignedShortList, unsigned short);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaIntList, int);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaUnsignedIntList, unsigned int);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaFloatList, float);
KA_DECLARE_VALUE_LIST(BASKEN_API, kaDoubleList, double);

} // namespace Vesk

#endif
