/*
 * Hands out and takes back integer handles to fixed-size records in a kaDataList whose count
 * always equals its capacity, so every slot exists and free ones are tracked separately. Free
 * indices sit on an unsigned short list used as a stack: getFreeElement pops the last one and
 * grows the pool when none are left, and freeElement pushes one back. One byte per index caches
 * which indices are free. The pool keeps it in step with its own list changes and rebuilds it on
 * the next isFree when the list's pointer, data or count differs from the recorded snapshot.
 */
#include <basken/kaHandlePool.h>

#include <basken/kaMetaObject.h>
#include <basken/kaObjectFile.h>
#include <basken/kaReport.h>

#include <atomic>
#include <cstring>
#include <new>

namespace Vesk {

KA_REFLECT_CLASS(kaCoreReflection, kaHandlePool, KA_CONCRETE)
{
    KA_FIELD(freeList)->setConstruct(true);
    KA_DEPENDS_ON(kaUnsignedShortList);
}

namespace {

std::atomic<unsigned long long> gFreeListVisits(0);

} // namespace

kaHandlePool::kaHandlePool() : _marksList(nullptr), _marksData(nullptr), _marksCount(-1) {}

unsigned long long kaHandlePool::getFreeListVisitCount()
{
    return gFreeListVisits.load(std::memory_order_relaxed);
}

int kaHandlePool::getGrowthCapacity(int capacity)
{
    // Doubles the capacity but adds at most GROWTH_LIMIT, then clamps to MIN_CAPACITY and
    // MAX_CAPACITY; a capacity of 0 becomes MIN_CAPACITY.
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

// ---------------------------------------------------------------------------
// Marks of the free indices

bool kaHandlePool::isFree(int index) const
{
    const kaUnsignedShortList* list = _freeList;
    if (!list || index < 0) return false;
    if (list != _marksList || list->getData() != _marksData || list->getCount() != _marksCount) {
        // The free list changed behind the pool's back (or the marks are new): mark it again.
        _marksList = nullptr;
        try {
            _freeMarks.assign(static_cast<size_t>(_capacity > 0 ? _capacity : 0), 0);
        } catch (const std::bad_alloc&) {
            _freeMarks.clear();
            gFreeListVisits.fetch_add(static_cast<unsigned long long>(list->getCount()), std::memory_order_relaxed);
            // Without memory for the marks, the answer comes from a linear search of the list and
            // nothing is cached.
            return list->find(static_cast<unsigned short>(index)) >= 0;
        }
        const unsigned short* entries = list->getArray();
        for (int i = 0; i < list->getCount(); ++i) {
            // Indices at or beyond the capacity get no mark and so read as not free.
            if (entries[i] < _freeMarks.size()) _freeMarks[entries[i]] = 1;
        }
        gFreeListVisits.fetch_add(static_cast<unsigned long long>(list->getCount()), std::memory_order_relaxed);
        _marksList = list;
        _marksData = list->getData();
        _marksCount = list->getCount();
    }
    return static_cast<size_t>(index) < _freeMarks.size() && _freeMarks[static_cast<size_t>(index)] != 0;
}

void kaHandlePool::setFreeMark(int index, bool free)
{
    // Called right after the pool changed its own free list: the marks follow when they were in
    // step before, else they are rebuilt on the next question.
    const kaUnsignedShortList* list = _freeList;
    if (!list || _marksList != list || index < 0) {
        _marksList = nullptr;
        return;
    }
    if (static_cast<size_t>(index) >= _freeMarks.size()) {
        try {
            _freeMarks.resize(static_cast<size_t>(index) + 1, 0);
        } catch (const std::bad_alloc&) {
            _marksList = nullptr;
            return;
        }
    }
    _freeMarks[static_cast<size_t>(index)] = free ? 1 : 0;
    _marksData = list->getData();
    _marksCount = list->getCount();
}

// ---------------------------------------------------------------------------

void kaHandlePool::checkPool(int elementSize)
{
    // Nothing is done for a nonpositive element size, or for a pool whose count matches its
    // capacity and whose storage holds that many records.
    if (elementSize <= 0 || (_count == _capacity && holdsStorage(elementSize))) return;
    const size_t storage = _data ? kaMemory::getBlockSize(_data) : 0;
    kaReportError("kaHandlePool with a count (%d) and capacity (%d) its storage (%u bytes) cannot hold in records "
                  "of %d bytes: emptied",
                  _count, _capacity, static_cast<unsigned int>(storage), elementSize);
    // Emptying both the storage and the free list restores a consistent empty pool; the marks are
    // dropped with them.
    emptyStorage();
    if (_freeList) _freeList->removeAll();
    _marksList = nullptr;
}

void kaHandlePool::postRead()
{
    kaDataList::postRead();
    // Refusing the file here keeps the count-equals-capacity rule that every other method relies
    // on.
    if (_count != _capacity || _capacity > MAX_CAPACITY) {
        kaObjectFileReader::refuseCurrentFile("a handle pool whose count differs from its capacity");
        return;
    }
    if (!_freeList) return;
    if (!_freeList->holdsStorage(static_cast<int>(sizeof(unsigned short))) || _freeList->getCount() > _capacity) {
        kaObjectFileReader::refuseCurrentFile("a handle pool whose free list its storage cannot hold");
        return;
    }
    std::vector<unsigned char> seen;
    try {
        seen.assign(static_cast<size_t>(_capacity), 0);
    } catch (const std::bad_alloc&) {
        kaObjectFileReader::refuseCurrentFile("no memory to check a handle pool");
        return;
    }
    const unsigned short* entries = _freeList->getArray();
    for (int i = 0; i < _freeList->getCount(); ++i) {
        // Each free index must be below the capacity and appear only once: with capacity 4, the
        // list 3, 1, 3 is refused at the second 3.
        if (entries[i] >= seen.size() || seen[entries[i]]) {
            kaObjectFileReader::refuseCurrentFile("a handle pool whose free list holds an index out of range or twice");
            return;
        }
        seen[entries[i]] = 1;
    }
    // The list came from the file, so the marks are rebuilt on the next isFree.
    _marksList = nullptr;
}

bool kaHandlePool::addFreeRange(int oldCapacity, int capacity)
{
    kaUnsignedShortList* freeList = getFreeList();
    if (!freeList) return false;
    // The indices already free stay on the list (a pool in use keeps its handles); the new ones follow.
    const bool marked =
        _marksList == freeList && _marksCount == freeList->getCount() && _marksData == freeList->getData();
    const int free = freeList->getCount();
    if (!freeList->setCount(free + capacity - oldCapacity)) return false;
    gFreeListVisits.fetch_add(static_cast<unsigned long long>(capacity - oldCapacity), std::memory_order_relaxed);
    // New indices follow the old free ones in ascending order. With old capacity 8, new capacity
    // 16 and 2 free entries, the list grows to 10 and positions 2 to 9 hold 8 to 15, so index 15
    // is handed out first.
    for (int k = 0; k < capacity - oldCapacity; ++k)
        freeList->set(free + k, static_cast<unsigned short>(oldCapacity + k));
    if (!marked) return true;
    for (int k = 0; k < capacity - oldCapacity; ++k) {
        setFreeMark(oldCapacity + k, true);
        if (_marksList != freeList) break; // no memory for the marks: rebuilt when next asked
    }
    return true;
}

bool kaHandlePool::setCapacity(int capacity, int elementSize)
{
    checkPool(elementSize);
    if (capacity < MIN_CAPACITY) capacity = MIN_CAPACITY;
    if (capacity > MAX_CAPACITY) capacity = MAX_CAPACITY;
    const int old = _capacity;
    // The pool never shrinks; a smaller or equal request succeeds without any change.
    if (capacity <= old) return true;
    if (!kaDataList::setCapacity(capacity, elementSize)) return false;
    // New records are zero (kaDataList zero-fills grown storage); every slot exists.
    std::memset(elementAddress(old, elementSize), 0, static_cast<size_t>(capacity - old) * elementSize);
    // Count is raised to the capacity to keep the invariant that checkPool checks.
    setCountInCapacity(capacity);
    return addFreeRange(old, capacity);
}

int kaHandlePool::getFreeElement(int elementSize)
{
    checkPool(elementSize);
    kaUnsignedShortList* freeList = getFreeList();
    if (!freeList) return -1;
    int free = freeList->getCount();
    if (free == 0) {
        if (_capacity >= MAX_CAPACITY) {
            kaReportError("kaHandlePool is full (%d records).", _capacity);
            return -1;
        }
        // Growth adds the new indices to the free list, so free is read again.
        if (!setCapacity(getGrowthCapacity(_capacity), elementSize)) return -1;
        free = freeList->getCount();
        if (free == 0) return -1;
    }
    const int index = freeList->get(free - 1);
    // Checked before the pop, because the snapshot count must equal the count as it was.
    const bool marked = _marksList == freeList && _marksCount == free && _marksData == freeList->getData();
    freeList->setCount(free - 1);
    if (marked) setFreeMark(index, false);
    return index;
}

bool kaHandlePool::isIndexAllocated(int index) const
{
    if (index < 0 || index >= _capacity) return false;
    return !isFree(index);
}

void kaHandlePool::freeElement(int index)
{
    // An index already free reports as not allocated, so a second free of the same handle is
    // reported and ignored.
    if (!isIndexAllocated(index)) {
        kaReportError("kaHandlePool::freeElement: index %d is not in use.", index);
        return;
    }
    kaUnsignedShortList* freeList = getFreeList();
    if (!freeList) return;
    const bool marked =
        _marksList == freeList && _marksCount == freeList->getCount() && _marksData == freeList->getData();
    if (freeList->append(static_cast<unsigned short>(index)) < 0) return;
    // Marks that are in step are updated for the pushed index; stale ones are dropped so the next
    // isFree rebuilds them.
    if (marked) setFreeMark(index, true);
    else _marksList = nullptr;
}

void* kaHandlePool::getElement(int index, int elementSize) const
{
    // Returns null for an index outside the capacity, or for storage too small to hold capacity
    // records of elementSize.
    if (index < 0 || index >= _capacity || !_data || !holdsStorage(elementSize)) return nullptr;
    return elementAddress(index, elementSize);
}

int kaHandlePool::getAllocatedCount() const
{
    return _capacity - (_freeList ? _freeList->getCount() : 0);
}

} // namespace Vesk
