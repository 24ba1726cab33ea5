/*
 * Stores elements, whose size the caller passes to each call, in one block, with a count in use
 * and a capacity. Most operations first check that the count and capacity fit the block; a list
 * that fails the check is reported and emptied, and the same check guards lists read from files or
 * copied. Growth goes through setCapacity, which allocates through the reflected "_data" field
 * when one is found, copies the counted elements and frees the old block.
 */
#include <basken/kaDataList.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Vesk {

namespace {

// The smallest capacity that resizeAndSetCount grows to.
const int kMinimumCapacity = 4;

} // namespace

// Reports the last valid index, count - 1; for an empty list that is -1.
void kaReportListIndex(int index, int count)
{
    kaReportError("get() given an index (%d) not between 0 and getCount()-1 (%d), inclusive", index, count - 1);
}

// ---------------------------------------------------------------------------
// kaDataList

kaDataList::kaDataList() : _count(0), _capacity(0), _data(nullptr) {}

int kaDataList::getElementSize() const
{
    return 1;
}

// Uses the class's reflected "_data" field when it is a memory ref field, and k_data otherwise.
kaMemoryRefMetaField* kaDataList::getStorageField() const
{
    kaMetaObject* meta = getMeta();
    kaMetaField* field = meta ? meta->getMetaField("_data") : nullptr;
    kaMemoryRefMetaField* storage = kaMemoryRefMetaField::dynamicCast(field);
    return storage ? storage : k_data;
}

void kaDataList::userRelease()
{
    kaObject::userRelease();
    emptyStorage();
}

// Elements are released and the fields cleared before the block is freed, so the list is empty
// whether or not the block is freed.
void kaDataList::emptyStorage()
{
    releaseStorageElements();
    void* data = _data;
    _data = nullptr;
    _count = 0;
    _capacity = 0;
    // Memory that no pool gave out (set through the field by hand) is not ours to free.
    if (data && kaMemory::isBlock(data)) {
        kaMemory::kaFreeTracked(data, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
    }
}

// Checks that 0 <= count <= capacity and that capacity elements fit the block. A capacity of 10
// four-byte elements needs 40 bytes, so a 32-byte block fails. A null block passes only with
// capacity 0.
bool kaDataList::holdsStorage(int elementSize) const
{
    if (elementSize <= 0 || _count < 0 || _capacity < 0 || _count > _capacity) return false;
    if (!_data) return _capacity == 0;
    const size_t storage = kaMemory::getBlockSize(_data);
    return static_cast<size_t>(_capacity) <= storage / static_cast<size_t>(elementSize);
}

bool kaDataList::checkStorage(int elementSize)
{
    if (holdsStorage(elementSize)) return true;
    // A bad element size fails without emptying the list.
    if (elementSize <= 0) return false;
    const size_t storage = _data ? kaMemory::getBlockSize(_data) : 0;
    kaReportError("A list with a count (%d) and capacity (%d) its storage (%u bytes) cannot hold in elements of %d "
                  "bytes: emptied",
                  _count, _capacity, static_cast<unsigned int>(storage), elementSize);
    emptyStorage();
    return false;
}

void kaDataList::postRead()
{
    kaObject::postRead();
    // Counts read from a file are checked against the block that was actually read.
    if (holdsStorage(getElementSize())) return;
    const size_t storage = _data ? kaMemory::getBlockSize(_data) : 0;
    kaReportError("A list was read with a count (%d) and capacity (%d) its storage (%u bytes) cannot hold: emptied",
                  _count, _capacity, static_cast<unsigned int>(storage));
    emptyStorage();
}

void kaDataList::userCopyDeep(const kaObject* source)
{
    kaObject::userCopyDeep(source);
    // A copy whose storage could not be made holds the count and capacity of its source only.
    if (!holdsStorage(getElementSize())) emptyStorage();
}

void kaDataList::userCopyShallow(const kaObject* source)
{
    kaObject::userCopyShallow(source);
    if (!holdsStorage(getElementSize())) emptyStorage();
}

void kaDataList::clean()
{
    // Shrinks the capacity down to the count; an empty list frees its block.
    if (_capacity > _count) setCapacity(_count, getElementSize());
}

bool kaDataList::setCapacity(int capacity, int elementSize)
{
    if (elementSize > 0 && !checkStorage(elementSize)) return false;
    if (capacity < _count || elementSize <= 0) {
        kaReportError("setCapacity() given a capacity (%d) that was not >= getCount() (%d)", capacity, _count);
        return false;
    }
    if (capacity == _capacity) return true;
    if (capacity == 0) {
        kaMemory::kaFreeTracked(_data, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
        _data = nullptr;
        _capacity = 0;
        return true;
    }
    const size_t bytes = static_cast<size_t>(capacity) * static_cast<size_t>(elementSize);
    // Dividing back gives the capacity only if the product did not overflow size_t.
    if (bytes / static_cast<size_t>(elementSize) != static_cast<size_t>(capacity)) return false;
    kaMemoryRefMetaField* field = getStorageField();
    // The block comes from the storage field, with this list as owner, and comes from the tracked
    // heap only when no field is found.
    void* block = field ? field->allocateBlock(bytes, this)
                        : kaMemory::kaMallocTracked(bytes, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
    if (!block) {
        kaReportError("kaDataList could not grow to %d elements of %d bytes", capacity, elementSize);
        return false;
    }
    // The whole new block is zeroed and then only the counted elements are copied, so slots past
    // the count start at zero.
    std::memset(block, 0, bytes);
    if (_data) {
        const size_t keep = static_cast<size_t>(_count) * static_cast<size_t>(elementSize);
        std::memcpy(block, _data, keep);
        kaMemory::kaFreeTracked(_data, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
    }
    _data = block;
    _capacity = capacity;
    return true;
}

bool kaDataList::resizeAndSetCount(int count, int elementSize)
{
    if (count < 0) {
        kaReportError("setCount() given count (%d) that was not >= 0", count);
        return false;
    }
    if (!checkStorage(elementSize)) return false;
    // Growth doubles the capacity but takes at least the count and at least four. Capacity 4
    // growing to count 5 gives 8, capacity 0 to count 1 gives 4, and capacity 4 to count 20 gives
    // 20.
    if (count > _capacity) {
        int capacity = _capacity * 2;
        if (capacity < count) capacity = count;
        if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
        if (!setCapacity(capacity, elementSize)) return false;
    }
    // Only slots that become counted are zeroed; shrinking the count keeps the capacity and leaves
    // the old bytes in place.
    if (count > _count) {
        std::memset(elementAddress(_count, elementSize), 0,
                    static_cast<size_t>(count - _count) * static_cast<size_t>(elementSize));
    }
    _count = count;
    return true;
}

// Changes only the count, with no allocation and no zeroing; counts from 0 to the capacity are
// accepted.
void kaDataList::setCountInCapacity(int count)
{
    if (count < 0 || count > _capacity) {
        kaReportError("setCount() given count (%d) that was not between 0 and the capacity (%d)", count, _capacity);
        return;
    }
    _count = count;
}

bool kaDataList::append(int n, const void* values, int elementSize)
{
    return insert(_count, n, values, elementSize);
}

bool kaDataList::insert(int index, int n, const void* values, int elementSize)
{
    // The index may equal the count, which is how append adds at the end.
    if (n < 0 || index < 0 || index > _count || elementSize <= 0) {
        kaReportError("insert() given an index (%d) not between 0 and getCount() (%d) or a count (%d) below 0", index,
                      _count, n);
        return false;
    }
    if (!checkStorage(elementSize)) return false;
    if (n == 0) return true;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(elementSize);
    // The values may lie inside this list: take them before the storage moves.
    std::vector<unsigned char> copy;
    const char* begin = static_cast<const char*>(_data);
    const char* source = static_cast<const char*>(values);
    if (values && _data && source < begin + static_cast<size_t>(_capacity) * static_cast<size_t>(elementSize) &&
        source + bytes > begin) {
        try {
            copy.assign(source, source + bytes);
        } catch (const std::bad_alloc&) {
            kaReportError("insert() could not copy %d elements of %d bytes", n, elementSize);
            return false;
        }
        source = reinterpret_cast<const char*>(copy.data());
    }
    const int oldCount = _count;
    if (!resizeAndSetCount(_count + n, elementSize)) return false;
    // Example: with count 3, inserting 2 at index 1 grows the count to 5, moves elements 1 and 2
    // to slots 3 and 4, then fills slots 1 and 2. Null values fill them with zeros.
    char* at = elementAddress(index, elementSize);
    std::memmove(at + bytes, at, static_cast<size_t>(oldCount - index) * static_cast<size_t>(elementSize));
    if (source) std::memcpy(at, source, bytes);
    else std::memset(at, 0, bytes);
    return true;
}

bool kaDataList::remove(int index, int n, int elementSize)
{
    if (n < 0 || index < 0 || index + n > _count || elementSize <= 0) {
        kaReportError("remove() given an index (%d) and count (%d) not within getCount() (%d)", index, n, _count);
        return false;
    }
    if (!checkStorage(elementSize)) return false;
    // Example: with count 5, removing 2 at index 1 moves elements 3 and 4 down to slots 1 and 2,
    // sets the count to 3 and zeroes slots 3 and 4.
    char* at = elementAddress(index, elementSize);
    const size_t removed = static_cast<size_t>(n) * static_cast<size_t>(elementSize);
    std::memmove(at, at + removed, static_cast<size_t>(_count - index - n) * static_cast<size_t>(elementSize));
    _count -= n;
    std::memset(elementAddress(_count, elementSize), 0, removed);
    return true;
}

void kaDataList::clearAll(int elementSize)
{
    if (!checkStorage(elementSize)) return;
    if (_count > 0 && _data) std::memset(_data, 0, static_cast<size_t>(_count) * static_cast<size_t>(elementSize));
}

int kaDataList::find(const void* value, CompareFunction compare, int start, void* userData, int elementSize) const
{
    if (!compare || !holdsStorage(elementSize)) return -1;
    // compare returns 0 on a match; a negative start is read as 0.
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (compare(elementAddress(i, elementSize), value, userData) == 0) return i;
    }
    return -1;
}

int kaDataList::find4(unsigned int value, int start) const
{
    // Compares the data as 4-byte unsigned words, whatever the list's own element size.
    if (!holdsStorage(4)) return -1;
    const unsigned int* words = static_cast<const unsigned int*>(_data);
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (words[i] == value) return i;
    }
    return -1;
}

// Needs the list sorted by compare. The predicate given to kaLowerBound asks whether an element
// sorts before the value, and the index it yields counts as found only if that element compares
// equal.
int kaDataList::sortedFind(const void* value, CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare || !holdsStorage(elementSize)) return -1;
    const int index =
        kaLowerBound(_count, [&](int i) { return compare(elementAddress(i, elementSize), value, userData) < 0; });
    return index < _count && compare(elementAddress(index, elementSize), value, userData) == 0 ? index : -1;
}

// Computes where the value would go without inserting it; the predicate asks whether an element
// sorts after the value. Yields 0 when compare is null or the storage is bad.
int kaDataList::binaryInsert(const void* value, CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare || !holdsStorage(elementSize)) return 0;
    return kaUpperBound(_count, [&](int i) { return compare(elementAddress(i, elementSize), value, userData) > 0; });
}

// Gives the index of the first element that sorts before the one ahead of it: [1, 4, 2] gives 2. A
// sorted list, or one with fewer than two elements, gives -1.
int kaDataList::findFirstUnsorted(CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare || !holdsStorage(elementSize)) return -1;
    for (int i = 1; i < _count; ++i) {
        if (compare(elementAddress(i, elementSize), elementAddress(i - 1, elementSize), userData) < 0) return i;
    }
    return -1;
}

// Only elements that compare greater are swapped, so equal elements keep their order. If the swap
// buffer cannot be allocated, the list is left as it is.
void kaDataList::bubbleSort(CompareFunction compare, void* userData, int elementSize)
{
    if (!compare || _count < 2 || !checkStorage(elementSize)) return;
    std::vector<unsigned char> temp;
    try {
        temp.resize(static_cast<size_t>(elementSize));
    } catch (const std::bad_alloc&) {
        kaReportError("bubbleSort() has no memory for an element of %d bytes", elementSize);
        return;
    }
    int start = 1;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        int nextStart = 1;
        for (int k = start; k < _count; ++k) {
            char* a = elementAddress(k - 1, elementSize);
            char* b = elementAddress(k, elementSize);
            if (compare(a, b, userData) > 0) {
                std::memcpy(temp.data(), a, static_cast<size_t>(elementSize));
                std::memcpy(a, b, static_cast<size_t>(elementSize));
                std::memcpy(b, temp.data(), static_cast<size_t>(elementSize));
                // The next pass starts one pair before this pass's first swap, since the pairs
                // before it were already in order. In [2, 1, 3] the swap at k 1 gives start 1, and
                // the second pass finds nothing to swap.
                if (!exchanged) nextStart = k - 1 < 1 ? 1 : k - 1;
                exchanged = true;
            }
        }
        start = nextStart;
    }
}

KA_REFLECT_CLASS(kaCoreReflection, kaDataList, KA_CONCRETE)
{
    KA_FIELD(count);
    KA_FIELD(capacity);
    KA_FIELD(data)->setDestruct(true)->setReleaseOnReset(true)->setReleaseOnCopy(true);
}

// ---------------------------------------------------------------------------
// Value lists

KA_REFLECT_VALUE_LIST(kaCoreReflection, kaCharList, kaCharMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaUnsignedCharList, kaUnsignedCharMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaShortList, kaShortMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaUnsignedShortList, kaUnsignedShortMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaIntList, kaIntMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaUnsignedIntList, kaUnsignedIntMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaFloatList, kaFloatMetaField::getMetaField())
KA_REFLECT_VALUE_LIST(kaCoreReflection, kaDoubleList, kaDoubleMetaField::getMetaField())

} // namespace Vesk
