/*
 * Keeps a growable list of object pointers on top of the kaDataList byte storage, pairing every
 * stored pointer with one hold and every pointer that leaves a slot with one drop. Insertion goes
 * through the base storage first and holds afterwards, and removal copies the leaving pointers out
 * before dropping them. Sorted operations default to ordering by pointer address, and a list must
 * stay ordered by one comparator for binaryInsert and sortedFind to work. The file also searches
 * elements by a reflected field value and sets the element kind that reflection records for the
 * list's _data storage.
 */
#include <basken/kaDataList.h>

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace Vesk {

kaObjectPointerList::kaObjectPointerList() {}

// Orders two slots by the address they hold, not by object content; the sorted methods fall back
// to it when given no comparator. Both arguments point at slots, so a comparator passed to the
// sorted methods must take the same kaObject* const* form.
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
        // The slot is cleared before the drop, so code reached from the drop finds no pointer to
        // the object being released.
        slots()[i] = nullptr;
        drop(object);
    }
    _count = 0;
}

void kaObjectPointerList::userRelease()
{
    kaDataList::userRelease();
}

void kaObjectPointerList::postRead()
{
    kaDataList::postRead();
    // Slots past the count must be empty: a later append would overwrite what they hold.
    const size_t slotCount = _data ? kaMemory::getBlockSize(_data) / sizeof(kaObject*) : 0;
    for (size_t i = static_cast<size_t>(_count); i < slotCount; ++i) {
        if (slots()[i]) {
            kaObjectFileReader::refuseCurrentFile("an object list holds objects past its count");
            return;
        }
    }
}

kaObject* kaObjectPointerList::get(int index) const
{
    // An out-of-range index gives null after a report, which a caller cannot tell apart from a
    // stored null.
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
    // The new object is held before the old one is dropped; setting a slot to the object it
    // already has would otherwise drop that object first and possibly end it.
    hold(object);
    kaObject* old = slots()[index];
    slots()[index] = object;
    drop(old);
}

void kaObjectPointerList::setAll(kaObject* object)
{
    // Each slot takes its own hold: with a count of 3 the object gains three holds.
    for (int i = 0; i < _count; ++i) set(i, object);
}

bool kaObjectPointerList::setCount(int count)
{
    if (count < 0) {
        kaReportError("setCount() given count (%d) that was not >= 0", count);
        return false;
    }
    // Shrinking goes through remove so that the cut elements are dropped; only growing uses the
    // raw resize.
    if (count < _count) return remove(count, _count - count);
    return resizeAndSetCount(count, getElementSize());
}

int kaObjectPointerList::append(kaObject* object)
{
    if (!kaDataList::append(1, &object, getElementSize())) return -1;
    // The hold comes only after the storage append succeeds, so a failed append leaves the
    // object's holds unchanged and returns -1. On success the new index is the old count, e.g. 3
    // when the list grows from 3 to 4.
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
    // The base insert copies only the pointer bytes, so each new slot is held here once; when the
    // base insert fails nothing is held.
    for (int i = 0; i < n; ++i) hold(slots()[index + i]);
    return true;
}

int kaObjectPointerList::appendUnique(kaObject* object, CompareFunction compare, void* userData)
{
    // With a comparator, "already present" means compares equal to some element; without one it
    // means the same pointer.
    const int found = compare ? find(object, compare, 0, userData) : find(object, 0);
    return found >= 0 ? found : append(object);
}

int kaObjectPointerList::prependUnique(kaObject* object, CompareFunction compare, void* userData)
{
    const int found = compare ? find(object, compare, 0, userData) : find(object, 0);
    if (found >= 0) return found;
    // Returns the existing index if found, 0 after a successful insert at the front, and -1 if
    // that insert fails.
    return insert(0, object) ? 0 : -1;
}

bool kaObjectPointerList::concatenate(const kaObjectPointerList* other)
{
    // A null or empty other list counts as success and leaves this list unchanged.
    if (!other || other->_count == 0) return true;
    return insert(_count, other->_count, other->getArray());
}

int kaObjectPointerList::sortedAdd(kaObject* object, CompareFunction compare, void* userData)
{
    // binaryInsert gives the position that keeps the order, so the list must already be sorted by
    // the same comparator (address order when none is given).
    const int index = binaryInsert(&object, compare ? compare : &compareAddresses, userData, getElementSize());
    return insert(index, object) ? index : -1;
}

int kaObjectPointerList::sortedAddUnique(kaObject* object, CompareFunction compare, void* userData)
{
    CompareFunction order = compare ? compare : &compareAddresses;
    // The same order is used for the lookup and for the insert position, so a found element and a
    // new one agree on where they belong.
    const int found = kaDataList::sortedFind(&object, order, userData, getElementSize());
    if (found >= 0) return found;
    const int index = binaryInsert(&object, order, userData, getElementSize());
    return insert(index, object) ? index : -1;
}

int kaObjectPointerList::find(const kaObject* object, int start) const
{
    // A negative start is treated as 0.
    for (int i = start < 0 ? 0 : start; i < _count; ++i) {
        if (slots()[i] == object) return i;
    }
    return -1;
}

int kaObjectPointerList::find(const kaObject* object, CompareFunction compare, int start, void* userData) const
{
    // The comparator receives the address of the local pointer, matching the slot addresses it
    // gets for the elements.
    return kaDataList::find(&object, compare, start, userData, getElementSize());
}

int kaObjectPointerList::sortedFind(const kaObject* object, CompareFunction compare, void* userData) const
{
    return kaDataList::sortedFind(&object, compare ? compare : &compareAddresses, userData, getElementSize());
}

bool kaObjectPointerList::remove(int index, int n)
{
    // The whole range index..index+n-1 must lie inside the count; n of 0 at index equal to the
    // count is accepted and removes nothing.
    if (n < 0 || index < 0 || index + n > _count) {
        kaReportError("remove() given an index (%d) and count (%d) not within getCount() (%d)", index, n, _count);
        return false;
    }
    if (!checkStorage(getElementSize())) return false;
    // Released after the list is consistent again (a release may reach this list).
    std::vector<kaObject*> removed;
    try {
        // If the copy cannot be allocated the method returns false before the storage changes, so
        // the list and the holds stay as they were.
        removed.assign(slots() + index, slots() + index + n);
    } catch (const std::bad_alloc&) {
        kaReportError("remove() has no memory to remove %d elements", n);
        return false;
    }
    kaDataList::remove(index, n, getElementSize());
    // Drops happen only after the base remove has closed the gap, per the comment above.
    for (kaObject* object : removed) drop(object);
    return true;
}

int kaObjectPointerList::removeByValue(const kaObject* object, int start)
{
    const int index = find(object, start);
    // Returns 0 when an element was removed and 1 when none matched.
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::removeByValue(const kaObject* object, CompareFunction compare, int start, void* userData)
{
    const int index = find(object, compare, start, userData);
    // Same 0 and 1 results as the identity overload, with the comparator deciding the match.
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::removeAllByValue(const kaObject* object, int start)
{
    int removed = 0;
    // i is not advanced after a removal because the next element shifts into slot i. For [A, A, B]
    // and A: slot 0 goes twice, then B is kept, and 2 is returned.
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

int kaObjectPointerList::removeAllByValue(const kaObject* object, CompareFunction compare, int start, void* userData)
{
    // Without a comparator the identity scan is used.
    if (!compare) return removeAllByValue(object, start);
    int removed = 0;
    for (int i = start < 0 ? 0 : start; i < _count;) {
        // The element's slot address is the first argument and the sought object's address the
        // second.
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
    // A null comparator means address order, as in sortedFind.
    const int index = sortedFind(object, compare, userData);
    if (index < 0) return 1;
    remove(index);
    return 0;
}

int kaObjectPointerList::sortedRemoveAllByValue(const kaObject* object, CompareFunction compare, void* userData)
{
    CompareFunction order = compare ? compare : &compareAddresses;
    // The binary search may land on any one of a run of equal elements, so the run is widened both
    // ways. For [a, b, b, b, c] finding b at 2, first becomes 1 and last 3, and all three go in
    // one remove call.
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
    // An empty list is skipped rather than passed to remove.
    if (_count > 0) remove(0, _count);
}

namespace {

// Returns the first element whose field value equals value, scanning in list order. It skips null
// slots and objects that are not of the field's owner class, so field->get is only used on objects
// that have the field. A null field gives null.
template <class Field, class Value, class Equal>
kaObject* searchList(const kaObjectPointerList& list, const Field* field, Value value, Equal equal)
{
    if (!field) return nullptr;
    for (int i = 0; i < list.getCount(); ++i) {
        kaObject* object = list.getArray()[i];
        if (!object) continue;
        kaMetaObject* owner = field->getOwnerMeta();
        if (owner && !object->isOfType(owner)) continue;
        // For floats the lambda's == means NaN never matches.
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
    // A null string on either side counts as the empty string, so a null field value matches both
    // "" and a null value.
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

namespace {

// The element kinds made for list classes: one per element class and counting, kept for the run in
// the meta-data pool like the kinds' shared instances.
kaObjectRefMetaField* listElementField(kaMetaObject* elementClass, bool counted)
{
    // Allocated once and never freed, so the cached fields outlive every list class that points to
    // them.
    static std::map<std::pair<kaMetaObject*, bool>, kaObjectRefMetaField*>* fields =
        new std::map<std::pair<kaMetaObject*, bool>, kaObjectRefMetaField*>;
    // operator[] inserts a null entry for a new key. If the pool gives no field, the entry stays
    // null and a later call tries again.
    kaObjectRefMetaField*& field = (*fields)[std::make_pair(elementClass, counted)];
    if (!field) {
        field = kaObjectRefMetaField::_instantiateFromPool(kaMemoryPoolMetaData_function());
        if (field) field->setMetaObject(elementClass)->setRefCounted(counted);
    }
    return field;
}

} // namespace

// Replaces the inherited _data field so that the list's storage is described as pointers to
// elementClass. Whether those pointers are counted is taken from the inherited element kind, and
// is counted when that kind is not an object-reference field. Returns false when there is no _data
// field or no element kind could be made.
bool kaSetListElementClass(kaClassRegistration& registration, kaMetaObject* elementClass,
                           kaArkRegisterFunction registerElement)
{
    kaMemoryRefMetaField* data = registration.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (!data) return false;
    const kaObjectRefMetaField* inherited = kaObjectRefMetaField::dynamicCast(data->getMemType());
    const bool counted = inherited ? inherited->holdsReference() : true;
    kaObjectRefMetaField* element = nullptr;
    try {
        // A bad_alloc from the map insertion is caught here and reported the same way as a failed
        // pool allocation.
        element = listElementField(elementClass, counted);
    } catch (const std::bad_alloc&) {
    }
    if (!element) {
        kaReportError("Class %s: no memory for the kind of its elements", registration.getMetaObject()->getName());
        return false;
    }
    data->setMemType(element, sizeof(kaObject*));
    // Makes registerElement a dependency of this class's registration.
    registration.addDependency(registerElement);
    return true;
}

kaObjectList::kaObjectList() {}

KA_REFLECT_CLASS(kaCoreReflection, kaObjectList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    // Plain object lists store counted pointers: each element is described with the shared counted
    // object-reference field.
    if (data) data->setMemType(kaObjectRefMetaField::getMetaField(), sizeof(kaObject*));
}

kaNonRefCountedObjectList::kaNonRefCountedObjectList() {}

KA_REFLECT_CLASS(kaCoreReflection, kaNonRefCountedObjectList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    // Same as kaObjectList but with the shared non-counted field, so elements are stored without
    // taking references.
    if (data) data->setMemType(kaObjectRefMetaField::getNonRefCountedMetaField(), sizeof(kaObject*));
}

} // namespace Vesk
