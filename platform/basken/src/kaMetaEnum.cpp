/*
 * Keeps a process-wide registry of enum descriptions as a singly linked list, newest first,
 * guarded by one mutex that is never destroyed. createMetaEnum returns the entry already
 * registered under a name, so only one entry per name is ever created; unnamed entries are always
 * new and can never be found by name. An entry holds the caller's name and value arrays by
 * pointer, and all lookups scan them linearly.
 */
#include <basken/kaMetaEnum.h>

#include <cstring>
#include <mutex>

namespace Vesk {

namespace {

std::mutex& enumLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

kaMetaEnum*& firstEnum()
{
    static kaMetaEnum* first = nullptr;
    return first;
}

} // namespace

// A negative count becomes zero, so every loop over the arrays is skipped.
kaMetaEnum::kaMetaEnum(const char* name, const char* const* names, const int* values, int count)
    : _name(name), _names(names), _values(values), _count(count > 0 ? count : 0), _next(nullptr)
{}

kaMetaEnum* kaMetaEnum::createMetaEnum(const char* name, const char* const* names, const int* values, int count)
{
    std::lock_guard<std::mutex> guard(enumLock());
    if (name) {
        for (kaMetaEnum* metaEnum = firstEnum(); metaEnum; metaEnum = metaEnum->_next) {
            if (metaEnum->_name && std::strcmp(metaEnum->_name, name) == 0) return metaEnum;
        }
    }
    // Arrays missing on either side give an empty enum rather than one that reads through a null
    // pointer.
    kaMetaEnum* metaEnum = new kaMetaEnum(name, names, values, (names && values) ? count : 0);
    metaEnum->_next = firstEnum();
    firstEnum() = metaEnum;
    return metaEnum;
}

kaMetaEnum* kaMetaEnum::findMetaEnum(const char* name)
{
    if (!name) return nullptr;
    std::lock_guard<std::mutex> guard(enumLock());
    for (kaMetaEnum* metaEnum = firstEnum(); metaEnum; metaEnum = metaEnum->_next) {
        if (metaEnum->_name && std::strcmp(metaEnum->_name, name) == 0) return metaEnum;
    }
    return nullptr;
}

const char* kaMetaEnum::getEnumName(int value) const
{
    for (int i = 0; i < _count; ++i) {
        // For duplicate values the first name in the array wins.
        if (_values[i] == value) return _names[i];
    }
    return nullptr;
}

bool kaMetaEnum::getEnumValue(const char* name, int& value) const
{
    if (!name) return false;
    for (int i = 0; i < _count; ++i) {
        if (_names[i] && std::strcmp(_names[i], name) == 0) {
            value = _values[i];
            return true;
        }
    }
    return false;
}

const char* kaMetaEnum::getIndexedName(int index) const
{
    return index >= 0 && index < _count ? _names[index] : nullptr;
}

int kaMetaEnum::getIndexedValue(int index) const
{
    // Out of range gives 0, which cannot be told apart from a real value of 0.
    return index >= 0 && index < _count ? _values[index] : 0;
}

} // namespace Vesk
