#ifndef KAGFX_KATHANDLEPOOL_H
#define KAGFX_KATHANDLEPOOL_H

// kaTHandlePool<T>: records of type T addressed by 16-bit indices, over the core's handle pool
// (kaHandlePool: record storage, free list, freeElement, isIndexAllocated, getCapacity).
//
//   setCapacity(n)    the initial sizing: at least 4 records, zero-filled, all free
//                     (detail report "<class> inital capacity=<n>", once per instance)
//   getFreeElement()  a free index, the last one on the free list; when none is free the pool
//                     grows to twice its capacity below 1024 records, else by 1024 (at least 4,
//                     detail report "<class> expanded <old> -> <new>"), so the highest new index
//                     comes first. A pool of 65536 records (every 16-bit index) does not grow:
//                     the core reports it and the answer is -1.
//   getElement(i)     the record; an index not in use is reported ("Handle is not allocated (%d)")
//                     and still answered while it lies inside the pool; outside it the answer is null.
//
// Records are plain structures: a record handed out again is not cleared. Owners form handles by
// or-ing a kind bit of HANDLE_TYPE above the index. The template is not a registered class: the
// pools of the library derive from it and register with kaHandlePool as their reflected parent.

#include <kaGfx/DravikApi.h>
#include <kaGfx/kaGfxEnums.h>

#include <basken/kaHandlePool.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

// clang-format off
#define HANDLE_TYPE_VALUES(X) \
    X(HANDLE_TEXTURE, 0x10000) X(HANDLE_BUFFER, 0x20000) X(HANDLE_SWAPCHAINTEXTURE, 0x40000) X(HANDLE_MASK, 0xffff) \
    X(HANDLE_TYPE_MASK, static_cast<int>(0xffff0000u))
// clang-format on
KA_GFX_DECLARE_ENUM(HANDLE_TYPE, HANDLE_TYPE_VALUES);
KA_DECLARE_META_ENUM(DRAVIK_API, HANDLE_TYPE);

template <class T>
class kaTHandlePool : public kaHandlePool {
public:
    typedef T RecordType;

    kaTHandlePool() {}

    // Creation of plain core pools (a registered pool class has its own creators).
    static kaHandlePool* _instantiate() { return kaHandlePool::_instantiate(); }
    static kaHandlePool* _instantiate(kaMemoryPool* pool) { return kaHandlePool::_instantiate(pool); }
    static kaHandlePool* _instantiateFromPool(kaMemoryPool* pool) { return kaHandlePool::_instantiateFromPool(pool); }
    static kaHandlePool* instantiateFromPoolTracked(kaMemoryPool* pool, unsigned int tag, const char* category,
                                                    const char* description = nullptr, const char* file = nullptr,
                                                    int line = 0, int depth = 0)
    {
        return kaHandlePool::instantiateFromPoolTracked(pool, tag, category, description, file, line, depth + 1);
    }

    bool setCapacity(int capacity)
    {
        if (capacity < MIN_CAPACITY) capacity = MIN_CAPACITY;
        if (!kaHandlePool::setCapacity(capacity, recordSize())) return false;
        kaReportDetail("%s inital capacity=%d", className(), capacity);
        return true;
    }

    int getFreeElement()
    {
        const int old = _capacity;
        const int index = kaHandlePool::getFreeElement(recordSize());
        if (_capacity != old) kaReportDetail("%s expanded %d -> %d", className(), old, _capacity);
        return index;
    }

    T* getElement(int index) const
    {
        if (!isIndexAllocated(index)) kaReportError("Handle is not allocated (%d)", index);
        return static_cast<T*>(kaHandlePool::getElement(index, recordSize()));
    }

private:
    static int recordSize() { return static_cast<int>(sizeof(T)); }
    const char* className() const
    {
        const kaMetaObject* meta = getMeta();
        return meta ? meta->getName() : "kaHandlePool";
    }
};

} // namespace Gfx
} // namespace Vesk

#endif
