#ifndef BASKEN_KAHANDLEPOOL_H
#define BASKEN_KAHANDLEPOOL_H

// kaHandlePool: a table of fixed-size records addressed by 16-bit indices (handles), with a
// list of the free indices. The record size is not stored: callers pass it (the typed layer
// kaTHandlePool<T> passes sizeof(T)).
//
// The list fields (kaDataList) hold the records: record i lives at position i; the count
// equals the capacity. The free list (_freeList, a kaUnsignedShortList held by the pool)
// holds the free indices; an index is in use when it lies in 0..capacity-1 and is not on it.
// Free indices are taken from the end of the free list; after sizing or growth the new
// indices lie on it in ascending order, so the highest new index is handed out first.
//
//   setCapacity(n, size)   sizing: grows the pool to n (at least 4) records; the new ones are
//                          zeroed and free, the handles given out and the free indices stay
//   getFreeElement(size)   a free index; when none is free the pool grows to the smaller of
//                          twice its capacity and its capacity + 1024 (at least 4, at most
//                          65536 records: a full pool of 65536 answers -1 with an error)
//   freeElement(index)     puts an index in use back on the free list (an index not in use
//                          is reported and not put back, so it is never handed out twice)
//   isIndexAllocated(index), getElement(index, size) (null outside the pool)
//
// Whether an index is free is answered from a table of marks kept beside the free list (so that
// freeing and testing take constant time); the table is rebuilt when the free list was changed
// other than through the pool (its count or storage differ from what the pool last saw).
// A pool read from an object file must have its count equal to its capacity (at most 65536) and
// a free list of distinct indices below the capacity: else the file is refused. A pool whose
// storage is shorter than capacity x the record size a call passes is reported and emptied (no
// record, no free index) before the call goes on.

#include <basken/kaDataList.h>
#include <basken/kaSmartPointer.h>

#include <vector>

namespace Vesk {

class BASKEN_API kaHandlePool : public kaDataList {
    KA_DECLARE_CLASS(kaHandlePool, kaDataList)
    KA_DECLARE_FIELD(kaObjectRefMetaField, freeList)

public:
    enum { MAX_CAPACITY = 65536, MIN_CAPACITY = 4, GROWTH_LIMIT = 1024 };

    kaHandlePool();

    bool setCapacity(int capacity, int elementSize);
    int getFreeElement(int elementSize);
    void freeElement(int index);
    bool isIndexAllocated(int index) const;
    void* getElement(int index, int elementSize) const;
    // Records in use.
    int getAllocatedCount() const;

    // The free list (made on first use when the pool was not made with its fields).
    kaUnsignedShortList* getFreeList();
    const kaUnsignedShortList* getFreeList() const { return _freeList; }
    // The capacity a full pool of the given capacity grows to.
    static int getGrowthCapacity(int capacity);
    // Free-list entries the pools of the process have visited so far to tell which indices are free:
    // each entry when the marks are rebuilt, each new index when a pool grows. Taking, freeing and
    // testing an index visit none.
    static unsigned long long getFreeListVisitCount();

    // Checks a pool read from a file (see above).
    void postRead() override;

protected:
    // Zeroes records old..capacity-1 and appends them to the free list, ascending.
    bool addFreeRange(int oldCapacity, int capacity);
    // A pool whose storage cannot hold its records of that size is reported and emptied.
    void checkPool(int elementSize);

    kaSmartPointer<kaUnsignedShortList> _freeList;

private:
    bool isFree(int index) const;
    void setFreeMark(int index, bool free);
    // Marks of the free indices, and the free list as the marks last saw it.
    mutable std::vector<unsigned char> _freeMarks;
    mutable const void* _marksList;
    mutable const void* _marksData;
    mutable int _marksCount;
};

} // namespace Vesk

#endif
