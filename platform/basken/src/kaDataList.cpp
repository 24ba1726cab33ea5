#include <basken/kaDataList.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace Vesk {

namespace {

const int kMinimumCapacity = 4;

} // namespace

void kaReportListIndex(int index, int count)
{
    kaReportError("get() given an index (%d) not between 0 and getCount()-1 (%d), inclusive", index, count - 1);
}

// ---------------------------------------------------------------------------
// kaDataList

kaDataList::kaDataList() : _count(0), _capacity(0), _data(nullptr)
{
}

int kaDataList::getElementSize() const
{
    return 1;
}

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
    if (_data) kaMemory::kaFreeTracked(_data, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
    _data = nullptr;
    _count = 0;
    _capacity = 0;
}

void kaDataList::postRead()
{
    kaObject::postRead();
    const size_t elementSize = static_cast<size_t>(getElementSize());
    const size_t storage = _data ? kaMemory::getBlockSize(_data) : 0;
    const bool consistent = _count >= 0 && _capacity >= 0 && _count <= _capacity &&
                            static_cast<size_t>(_capacity) * elementSize <= storage;
    if (consistent) return;
    kaReportError("A list was read with a count (%d) and capacity (%d) its storage (%u bytes) cannot hold: emptied",
                  _count, _capacity, static_cast<unsigned int>(storage));
    releaseStorageElements();
    _count = 0;
    _capacity = static_cast<int>(storage / elementSize);
    setCapacity(0, static_cast<int>(elementSize));
}

void kaDataList::clean()
{
    if (_capacity > _count) setCapacity(_count, getElementSize());
}

bool kaDataList::setCapacity(int capacity, int elementSize)
{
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
    if (bytes / static_cast<size_t>(elementSize) != static_cast<size_t>(capacity)) return false;
    kaMemoryRefMetaField* field = getStorageField();
    void* block = field ? field->allocateBlock(bytes, this)
                        : kaMemory::kaMallocTracked(bytes, 0x10000, nullptr, "kaDataList", __FILE__, __LINE__, 0);
    if (!block) {
        kaReportError("kaDataList could not grow to %d elements of %d bytes", capacity, elementSize);
        return false;
    }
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
    if (count > _capacity) {
        int capacity = _capacity * 2;
        if (capacity < count) capacity = count;
        if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
        if (!setCapacity(capacity, elementSize)) return false;
    }
    if (count > _count) {
        std::memset(elementAddress(_count, elementSize), 0,
                    static_cast<size_t>(count - _count) * static_cast<size_t>(elementSize));
    }
    _count = count;
    return true;
}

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
    if (n < 0 || index < 0 || index > _count || elementSize <= 0) {
        kaReportError("insert() given an index (%d) not between 0 and getCount() (%d) or a count (%d) below 0", index,
                      _count, n);
        return false;
    }
    if (n == 0) return true;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(elementSize);
    // The values may lie inside this list: take them before the storage moves.
    std::vector<unsigned char> copy;
    const char* begin = static_cast<const char*>(_data);
    const char* source = static_cast<const char*>(values);
    if (values && _data && source < begin + static_cast<size_t>(_capacity) * static_cast<size_t>(elementSize) &&
        source + bytes > begin) {
        copy.assign(source, source + bytes);
        source = reinterpret_cast<const char*>(copy.data());
    }
    const int oldCount = _count;
    if (!resizeAndSetCount(_count + n, elementSize)) return false;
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
    char* at = elementAddress(index, elementSize);
    const size_t removed = static_cast<size_t>(n) * static_cast<size_t>(elementSize);
    std::memmove(at, at + removed, static_cast<size_t>(_count - index - n) * static_cast<size_t>(elementSize));
    _count -= n;
    std::memset(elementAddress(_count, elementSize), 0, removed);
    return true;
}

void kaDataList::clearAll(int elementSize)
{
    if (_count > 0 && _data) std::memset(_data, 0, static_cast<size_t>(_count) * static_cast<size_t>(elementSize));
}

int kaDataList::find(const void* value, CompareFunction compare, int start, void* userData, int elementSize) const
{
    if (!compare) return -1;
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (compare(elementAddress(i, elementSize), value, userData) == 0) return i;
    }
    return -1;
}

int kaDataList::find4(unsigned int value, int start) const
{
    const unsigned int* words = static_cast<const unsigned int*>(_data);
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (words[i] == value) return i;
    }
    return -1;
}

int kaDataList::sortedFind(const void* value, CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare || _count == 0) return -1;
    int lo = 0, hi = _count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int order = compare(elementAddress(mid, elementSize), value, userData);
        if (order < 0) lo = mid + 1;
        else if (order > 0) hi = mid - 1;
        else return mid;
    }
    if (lo < 0 || lo >= _count) return -1;
    return compare(elementAddress(lo, elementSize), value, userData) == 0 ? lo : -1;
}

int kaDataList::binaryInsert(const void* value, CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare || _count == 0) return 0;
    int lo = 0, hi = _count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int order = compare(elementAddress(mid, elementSize), value, userData);
        if (order < 0) lo = mid + 1;
        else if (order > 0) hi = mid - 1;
        else return mid;
    }
    if (lo < 0) return 0;
    if (lo >= _count) return _count;
    return compare(elementAddress(lo, elementSize), value, userData) >= 0 ? lo : lo + 1;
}

int kaDataList::findFirstUnsorted(CompareFunction compare, void* userData, int elementSize) const
{
    if (!compare) return -1;
    for (int i = 1; i < _count; ++i) {
        if (compare(elementAddress(i, elementSize), elementAddress(i - 1, elementSize), userData) < 0) return i;
    }
    return -1;
}

void kaDataList::bubbleSort(CompareFunction compare, void* userData, int elementSize)
{
    if (!compare || _count < 2) return;
    std::vector<unsigned char> temp(static_cast<size_t>(elementSize));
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
// Object lists

kaObjectPointerList::kaObjectPointerList()
{
}

int kaObjectPointerList::compareAddresses(const void* first, const void* second, void*)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(*static_cast<kaObject* const*>(first));
    const uintptr_t b = reinterpret_cast<uintptr_t>(*static_cast<kaObject* const*>(second));
    return a < b ? -1 : (a > b ? 1 : 0);
}

void kaObjectPointerList::releaseStorageElements()
{
    // The whole storage (elements past the count are null in a sound list), measured by the
    // block itself so that a list whose count and capacity disagree is released safely.
    const size_t slotCount = _data ? kaMemory::getBlockSize(_data) / sizeof(kaObject*) : 0;
    for (size_t i = 0; i < slotCount; ++i) {
        kaObject* object = slots()[i];
        slots()[i] = nullptr;
        drop(object);
    }
    _count = 0;
}

void kaObjectPointerList::userRelease()
{
    releaseStorageElements();
    kaDataList::userRelease();
}

kaObject* kaObjectPointerList::get(int index) const
{
    if (index < 0 || index >= _count) {
        kaReportListIndex(index, _count);
        return nullptr;
    }
    return slots()[index];
}

void kaObjectPointerList::set(int index, kaObject* object)
{
    if (index < 0 || index >= _count) {
        kaReportError("set() given an index (%d) not between 0 and getCount()-1 (%d), inclusive", index, _count - 1);
        return;
    }
    hold(object);
    kaObject* old = slots()[index];
    slots()[index] = object;
    drop(old);
}

void kaObjectPointerList::setAll(kaObject* object)
{
    for (int i = 0; i < _count; ++i) set(i, object);
}

bool kaObjectPointerList::setCount(int count)
{
    if (count < 0) {
        kaReportError("setCount() given count (%d) that was not >= 0", count);
        return false;
    }
    if (count < _count) return remove(count, _count - count);
    return resizeAndSetCount(count, getElementSize());
}

int kaObjectPointerList::append(kaObject* object)
{
    if (!kaDataList::append(1, &object, getElementSize())) return -1;
    hold(object);
    return _count - 1;
}

bool kaObjectPointerList::append(int n, kaObject* const* objects)
{
    return insert(_count, n, objects);
}

bool kaObjectPointerList::insert(int index, int n, kaObject* const* objects)
{
    if (!kaDataList::insert(index, n, objects, getElementSize())) return false;
    for (int i = 0; i < n; ++i) hold(slots()[index + i]);
    return true;
}

int kaObjectPointerList::appendUnique(kaObject* object, CompareFunction compare, void* userData)
{
    const int found = compare ? find(object, compare, 0, userData) : find(object, 0);
    return found >= 0 ? found : append(object);
}

int kaObjectPointerList::prependUnique(kaObject* object, CompareFunction compare, void* userData)
{
    const int found = compare ? find(object, compare, 0, userData) : find(object, 0);
    if (found >= 0) return found;
    return insert(0, object) ? 0 : -1;
}

bool kaObjectPointerList::concatenate(const kaObjectPointerList* other)
{
    if (!other || other->_count == 0) return true;
    return insert(_count, other->_count, other->getArray());
}

int kaObjectPointerList::sortedAdd(kaObject* object, CompareFunction compare, void* userData)
{
    const int index = binaryInsert(&object, compare ? compare : &compareAddresses, userData, getElementSize());
    return insert(index, object) ? index : -1;
}

int kaObjectPointerList::sortedAddUnique(kaObject* object, CompareFunction compare, void* userData)
{
    CompareFunction order = compare ? compare : &compareAddresses;
    const int index = binaryInsert(&object, order, userData, getElementSize());
    if (index < _count && order(&object, &slots()[index], userData) == 0) return index;
    return insert(index, object) ? index : -1;
}

int kaObjectPointerList::find(const kaObject* object, int start) const
{
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (slots()[i] == object) return i;
    }
    return -1;
}

int kaObjectPointerList::find(const kaObject* object, CompareFunction compare, int start, void* userData) const
{
    return kaDataList::find(&object, compare, start, userData, getElementSize());
}

int kaObjectPointerList::sortedFind(const kaObject* object, CompareFunction compare, void* userData) const
{
    return kaDataList::sortedFind(&object, compare ? compare : &compareAddresses, userData, getElementSize());
}

bool kaObjectPointerList::remove(int index, int n)
{
    if (n < 0 || index < 0 || index + n > _count) {
        kaReportError("remove() given an index (%d) and count (%d) not within getCount() (%d)", index, n, _count);
        return false;
    }
    // Released after the list is consistent again (a release may reach this list).
    std::vector<kaObject*> removed(slots() + index, slots() + index + n);
    kaDataList::remove(index, n, getElementSize());
    for (kaObject* object : removed) drop(object);
    return true;
}

int kaObjectPointerList::removeByValue(const kaObject* object, int start)
{
    const int index = find(object, start);
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::removeByValue(const kaObject* object, CompareFunction compare, int start, void* userData)
{
    const int index = find(object, compare, start, userData);
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::removeAllByValue(const kaObject* object, int start)
{
    int removed = 0;
    for (int i = start < 0 ? 0 : start; i < _count;) {
        if (slots()[i] == object) {
            remove(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

int kaObjectPointerList::removeAllByValue(const kaObject* object, CompareFunction compare, int start,
                                          void* userData)
{
    if (!compare) return removeAllByValue(object, start);
    int removed = 0;
    for (int i = start < 0 ? 0 : start; i < _count;) {
        if (compare(&slots()[i], &object, userData) == 0) {
            remove(i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

int kaObjectPointerList::sortedRemoveByValue(const kaObject* object, CompareFunction compare, void* userData)
{
    const int index = sortedFind(object, compare, userData);
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::sortedRemoveAllByValue(const kaObject* object, CompareFunction compare, void* userData)
{
    CompareFunction order = compare ? compare : &compareAddresses;
    const int index = sortedFind(object, order, userData);
    if (index < 0) return 0;
    int first = index, last = index;
    while (first > 0 && order(&slots()[first - 1], &object, userData) == 0) --first;
    while (last + 1 < _count && order(&slots()[last + 1], &object, userData) == 0) ++last;
    remove(first, last - first + 1);
    return last - first + 1;
}

void kaObjectPointerList::removeAll()
{
    if (_count > 0) remove(0, _count);
}

namespace {

template <class Field, class Value, class Equal>
kaObject* searchList(const kaObjectPointerList& list, const Field* field, Value value, Equal equal)
{
    if (!field) return nullptr;
    for (int i = 0; i < list.getCount(); ++i) {
        kaObject* object = list.getArray()[i];
        if (!object) continue;
        kaMetaObject* owner = field->getOwnerMeta();
        if (owner && !object->isOfType(owner)) continue;
        if (equal(field->get(object), value)) return object;
    }
    return nullptr;
}

} // namespace

kaObject* kaObjectPointerList::search(const kaIntMetaField* field, int value) const
{
    return searchList(*this, field, value, [](int a, int b) { return a == b; });
}

kaObject* kaObjectPointerList::search(const kaUnsignedIntMetaField* field, unsigned int value) const
{
    return searchList(*this, field, value, [](unsigned int a, unsigned int b) { return a == b; });
}

kaObject* kaObjectPointerList::search(const kaFloatMetaField* field, float value) const
{
    return searchList(*this, field, value, [](float a, float b) { return a == b; });
}

kaObject* kaObjectPointerList::search(const kaStringMetaField* field, const char* value) const
{
    return searchList(*this, field, value,
                      [](const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; });
}

kaObject* kaObjectPointerList::search(const kaObjectRefMetaField* field, const kaObject* value) const
{
    return searchList(*this, field, value, [](const kaObject* a, const kaObject* b) { return a == b; });
}

kaObject* kaObjectPointerList::search(const kaMemoryRefMetaField* field, const void* value) const
{
    return searchList(*this, field, value, [](const void* a, const void* b) { return a == b; });
}

kaObject* kaObjectPointerList::search(const kaRawRefMetaField* field, const void* value) const
{
    return searchList(*this, field, value, [](const void* a, const void* b) { return a == b; });
}

kaObjectList::kaObjectList()
{
}

KA_REFLECT_CLASS(kaCoreReflection, kaObjectList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data) data->setMemType(kaObjectRefMetaField::getMetaField(), sizeof(kaObject*));
}

kaNonRefCountedObjectList::kaNonRefCountedObjectList()
{
}

KA_REFLECT_CLASS(kaCoreReflection, kaNonRefCountedObjectList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data) data->setMemType(kaObjectRefMetaField::getNonRefCountedMetaField(), sizeof(kaObject*));
}

// ---------------------------------------------------------------------------
// Value lists

#define KA_REFLECT_VALUE_LIST(List, Kind) \
    KA_REFLECT_CLASS(kaCoreReflection, List, KA_CONCRETE) \
    { \
        kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr); \
        if (data) data->setMemType(Kind::getMetaField()); \
    }

KA_REFLECT_VALUE_LIST(kaCharList, kaCharMetaField)
KA_REFLECT_VALUE_LIST(kaUnsignedCharList, kaUnsignedCharMetaField)
KA_REFLECT_VALUE_LIST(kaShortList, kaShortMetaField)
KA_REFLECT_VALUE_LIST(kaUnsignedShortList, kaUnsignedShortMetaField)
KA_REFLECT_VALUE_LIST(kaIntList, kaIntMetaField)
KA_REFLECT_VALUE_LIST(kaUnsignedIntList, kaUnsignedIntMetaField)
KA_REFLECT_VALUE_LIST(kaFloatList, kaFloatMetaField)
KA_REFLECT_VALUE_LIST(kaDoubleList, kaDoubleMetaField)

} // namespace Vesk
