#include <basken/kaHandlePool.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include <cstring>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaHandlePool, KA_CONCRETE)
{
    KA_FIELD(freeList)->setConstruct(true);
    KA_DEPENDS_ON(kaUnsignedShortList);
}

kaHandlePool::kaHandlePool() {}

int kaHandlePool::getGrowthCapacity(int capacity)
{
    int grown = 2 * capacity < capacity + GROWTH_LIMIT ? 2 * capacity : capacity + GROWTH_LIMIT;
    if (grown < MIN_CAPACITY) grown = MIN_CAPACITY;
    if (grown > MAX_CAPACITY) grown = MAX_CAPACITY;
    return grown;
}

kaUnsignedShortList* kaHandlePool::getFreeList()
{
    if (!_freeList)
        _freeList = kaUnsignedShortList::instantiateRefFromPoolTracked(getMemoryPool(), kaCoreReflection::tag, nullptr,
                                                                       "kaHandlePool", __FILE__, __LINE__, 0);
    return _freeList;
}

bool kaHandlePool::addFreeRange(int oldCapacity, int capacity)
{
    kaUnsignedShortList* freeList = getFreeList();
    if (!freeList) return false;
    // The indices already free stay on the list (a pool in use keeps its handles); the new ones follow.
    const int free = freeList->getCount();
    if (!freeList->setCount(free + capacity - oldCapacity)) return false;
    for (int k = 0; k < capacity - oldCapacity; ++k)
        freeList->set(free + k, static_cast<unsigned short>(oldCapacity + k));
    return true;
}

bool kaHandlePool::setCapacity(int capacity, int elementSize)
{
    if (capacity < MIN_CAPACITY) capacity = MIN_CAPACITY;
    if (capacity > MAX_CAPACITY) capacity = MAX_CAPACITY;
    const int old = _capacity;
    if (capacity <= old) return true;
    if (!kaDataList::setCapacity(capacity, elementSize)) return false;
    // New records are zero (kaDataList zero-fills grown storage); every slot exists.
    std::memset(elementAddress(old, elementSize), 0, static_cast<size_t>(capacity - old) * elementSize);
    setCountInCapacity(capacity);
    return addFreeRange(old, capacity);
}

int kaHandlePool::getFreeElement(int elementSize)
{
    kaUnsignedShortList* freeList = getFreeList();
    if (!freeList) return -1;
    int free = freeList->getCount();
    if (free == 0) {
        if (_capacity >= MAX_CAPACITY) {
            kaReportError("kaHandlePool is full (%d records).", _capacity);
            return -1;
        }
        if (!setCapacity(getGrowthCapacity(_capacity), elementSize)) return -1;
        free = freeList->getCount();
        if (free == 0) return -1;
    }
    const int index = freeList->get(free - 1);
    freeList->setCount(free - 1);
    return index;
}

bool kaHandlePool::isIndexAllocated(int index) const
{
    if (index < 0 || index >= _capacity) return false;
    return !_freeList || _freeList->find(static_cast<unsigned short>(index)) < 0;
}

void kaHandlePool::freeElement(int index)
{
    if (!isIndexAllocated(index)) {
        kaReportError("kaHandlePool::freeElement: index %d is not in use.", index);
        return;
    }
    getFreeList()->append(static_cast<unsigned short>(index));
}

void* kaHandlePool::getElement(int index, int elementSize) const
{
    if (index < 0 || index >= _capacity || !_data) return nullptr;
    return elementAddress(index, elementSize);
}

int kaHandlePool::getAllocatedCount() const
{
    return _capacity - (_freeList ? _freeList->getCount() : 0);
}

} // namespace Vesk
