#include <basken/kaStringLists.h>

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <new>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaStringRefList, KA_CONCRETE)
{
    kaMemoryRefMetaField* data = kaRegistration_.replaceInheritedField<kaMemoryRefMetaField>("_data", nullptr);
    if (data) data->setMemType(kaStringMetaField::getMetaField(), sizeof(kaStringRef));
}

KA_REFLECT_CLASS(kaCoreReflection, kaStringObjList, KA_CONCRETE)
{
    KA_LIST_ELEMENT_CLASS(kaStringObj);
}

namespace {

kaStringRef* slots(void* data)
{
    return static_cast<kaStringRef*>(data);
}

} // namespace

const kaStringRef& kaStringRefList::get(int index) const
{
    static const kaStringRef none;
    if (index < 0 || index >= _count) {
        kaReportListIndex(index, _count);
        return none;
    }
    return getArray()[index];
}

void kaStringRefList::set(int index, const kaStringRef& value)
{
    if (index < 0 || index >= _count) {
        kaReportListIndex(index, _count);
        return;
    }
    slots(_data)[index] = value;
}

bool kaStringRefList::setCount(int count)
{
    if (count < 0) count = 0;
    // A list whose storage cannot hold its count is emptied first (its texts given up).
    checkStorage(getElementSize());
    // Zero bytes are empty references, so growing needs no construction.
    for (int i = count; i < _count; ++i) slots(_data)[i].clear();
    if (count <= _count) {
        setCountInCapacity(count);
        return true;
    }
    return resizeAndSetCount(count, getElementSize());
}

int kaStringRefList::append(const kaStringRef& value)
{
    const kaStringRef copy(value); // value may be an element of this list
    if (!resizeAndSetCount(_count + 1, getElementSize())) return -1;
    slots(_data)[_count - 1] = copy;
    return _count - 1;
}

bool kaStringRefList::remove(int index)
{
    if (index < 0 || index >= _count) {
        kaReportListIndex(index, _count);
        return false;
    }
    if (!checkStorage(getElementSize())) return false;
    slots(_data)[index].clear();
    // The bytes move down as they are: each reference keeps its count.
    return kaDataList::remove(index, 1, getElementSize());
}

int kaStringRefList::find(const char* text, int start) const
{
    for (int i = start < 0 ? 0 : start; i < _count; ++i)
        if (getArray()[i] == text) return i;
    return -1;
}

void kaStringRefList::removeAll()
{
    setCount(0);
}

void kaStringRefList::userRelease()
{
    kaDataList::userRelease();
}

void kaStringRefList::postRead()
{
    kaDataList::postRead();
    // Slots past the count must be empty: growing the list zero-fills them.
    const size_t slotCount = _data ? kaMemory::getBlockSize(_data) / sizeof(kaStringRef) : 0;
    for (size_t i = static_cast<size_t>(_count); i < slotCount; ++i) {
        if (!slots(_data)[i].isEmpty()) {
            kaObjectFileReader::refuseCurrentFile("a list of texts holds texts past its count");
            return;
        }
    }
}

void kaStringRefList::releaseStorageElements()
{
    // Every slot of the block (past the count they are empty in a sound list), measured by the
    // block itself so that a list whose count and capacity disagree gives up its texts safely.
    const size_t slotCount = _data ? kaMemory::getBlockSize(_data) / sizeof(kaStringRef) : 0;
    for (size_t i = 0; i < slotCount; ++i) slots(_data)[i].clear();
    _count = 0;
}

} // namespace Vesk
