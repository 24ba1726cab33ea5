/*
 * Maps non-empty names to objects in an array kept in insertion order, looked up by a linear scan
 * that compares names case-sensitively or not by _caseSensitive. The map references each object it
 * stores and releases it when the entry is replaced or removed, when removeAll runs, or at user
 * release and destruction.
 */
#include <basken/kaObjectStringMap.h>

#include <basken/kaMetaObject.h>

#include <cstring>
#include <new>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaObjectStringMap, KA_CONCRETE) {}

kaObjectStringMap::kaObjectStringMap() : _entries(nullptr), _count(0), _capacity(0), _caseSensitive(true) {}

kaObjectStringMap::~kaObjectStringMap()
{
    removeAll();
    delete[] _entries;
}

int kaObjectStringMap::indexOf(const char* name) const
{
    // Null and empty names never match, so they can never be keys.
    if (!name || !*name) return -1;
    for (int i = 0; i < _count; ++i) {
        const kaStringRef& key = _entries[i].name;
        if (_caseSensitive ? key == name : key.isEqualNoCase(name)) return i;
    }
    return -1;
}

bool kaObjectStringMap::addObject(const char* name, kaObject* object)
{
    if (!name || !*name || !object) return false;
    const int index = indexOf(name);
    if (index >= 0) {
        // The new object is referenced before the old is released, so re-adding the same object
        // under its name keeps it alive. The stored name is also rewritten, which changes its
        // spelling when the map ignores case.
        kaObject::ref(object);
        kaObject::release(_entries[index].object);
        _entries[index].object = object;
        _entries[index].name = name;
        return true;
    }
    if (_count == _capacity) {
        // Capacity grows 8, 16, 32 and so on. If the new array cannot be allocated, false is
        // returned with the map unchanged.
        const int capacity = _capacity ? _capacity * 2 : 8;
        Entry* entries = new (std::nothrow) Entry[capacity];
        if (!entries) return false;
        for (int i = 0; i < _count; ++i) entries[i] = _entries[i];
        delete[] _entries;
        _entries = entries;
        _capacity = capacity;
    }
    kaObject::ref(object);
    _entries[_count].name = name;
    _entries[_count].object = object;
    ++_count;
    return true;
}

kaObject* kaObjectStringMap::findObject(const char* name) const
{
    const int index = indexOf(name);
    return index >= 0 ? _entries[index].object : nullptr;
}

bool kaObjectStringMap::removeByName(const char* name)
{
    const int index = indexOf(name);
    if (index < 0) return false;
    kaObject* object = _entries[index].object;
    // Later entries shift left, so the order of the rest is kept.
    for (int i = index; i + 1 < _count; ++i) _entries[i] = _entries[i + 1];
    --_count;
    _entries[_count].name.clear();
    _entries[_count].object = nullptr;
    // Released only after the entry has left the map.
    kaObject::release(object);
    return true;
}

void kaObjectStringMap::removeAll()
{
    while (_count > 0) {
        // Entries are emptied from the end, and each one is cleared before its object is released.
        --_count;
        kaObject* object = _entries[_count].object;
        _entries[_count].name.clear();
        _entries[_count].object = nullptr;
        kaObject::release(object);
    }
}

kaObject* kaObjectStringMap::getObject(int index) const
{
    return (index >= 0 && index < _count) ? _entries[index].object : nullptr;
}

const char* kaObjectStringMap::getName(int index) const
{
    return (index >= 0 && index < _count) ? _entries[index].name.getText() : nullptr;
}

void kaObjectStringMap::userRelease()
{
    removeAll();
    kaObject::userRelease();
}

} // namespace Vesk
