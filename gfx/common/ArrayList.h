#ifndef DRAVIK_COMMON_ARRAYLIST_H
#define DRAVIK_COMMON_ARRAYLIST_H

// ArrayList<T>: a table of plain records addressed by 16-bit indices, with a free list; not an
// engine object. Its storage comes from the memory pool that holds the table itself (a table
// made with the plain-class new of kaGfxPlainObject), tracked with the category "Gfx".
//
//   ArrayList<Light> lights(8, "KA_GFX_VC_LIGHT_ARRAY_SIZE");  // 8 zeroed records, all free
//   int index = lights.getFreeElement(4);   // the last free index; none free: grows by 4 records
//   Light* light = lights.getElement(index);
//   lights.freeElement(index);
//
// The table starts full of free records (a count of 0 gives one) and hands out the highest free
// index first after it grows. It holds at most 65535 records: a request that would grow it past
// that, or that its memory pool cannot serve, is reported and answered -1 with the table as it was.
// Records are not cleared when handed out again. An index that is outside the table or already
// free is reported by freeElement and not put on the free list (it is never handed out twice);
// getElement reports an index outside the table (answer null) or not in use (answer the record).

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>
#include <basken/kaStringRef.h>

#include <cstring>

namespace Vesk {
namespace Gfx {

template <class T>
class ArrayList : public kaGfxPlainObject {
public:
    enum { MAX_ELEMENTS = 0xffff, ALIGNMENT = 16 };

    ArrayList() : ArrayList(8, nullptr) {}
    ArrayList(int count, const char* name)
        : numElem(0), maxFree(0), numFree(0), name(name), freeList(nullptr), elements(nullptr)
    {
        if (count < 1) count = 1;
        if (count > MAX_ELEMENTS) count = MAX_ELEMENTS;
        elements = static_cast<T*>(kaMemory::kaMallocAlignedFromPoolTracked(
            static_cast<size_t>(count) * sizeof(T), ALIGNMENT, pool(), 16, "Gfx", "ArrayList", __FILE__, __LINE__, 0));
        freeList = static_cast<unsigned short*>(
            kaMemory::kaMallocFromPoolTracked(static_cast<size_t>(count) * sizeof(unsigned short), pool(), 16, "Gfx",
                                              "ArrayList", __FILE__, __LINE__, 0));
        if (!elements || !freeList) {
            kaReportError("gfx internal list [%s] expansion failed", getName());
            release();
            return;
        }
        std::memset(static_cast<void*>(elements), 0, static_cast<size_t>(count) * sizeof(T));
        for (int i = 0; i < count; ++i) freeList[i] = static_cast<unsigned short>(i);
        numElem = maxFree = numFree = static_cast<unsigned short>(count);
    }
    ~ArrayList()
    {
        name.clear();
        release();
    }

    int getNum() const { return numElem; }
    int getNumUsed() const { return numElem - numFree; }

    // A free index; when none is free the table grows by n records (n >= 1).
    int getFreeElement(int n)
    {
        if (numFree > 0) return freeList[--numFree];
        const int grown = numElem + n;
        if (n < 1 || grown > MAX_ELEMENTS) {
            kaReportError("gfx internal list [%s] expansion failed", getName());
            return -1;
        }
        // The free list first: a table whose records could not grow keeps a larger free list only.
        if (n > maxFree) {
            void* list = growBlock(freeList, static_cast<size_t>(n) * sizeof(unsigned short), 0);
            if (!list) {
                kaReportError("gfx internal free list [%s] expansion failed", getName());
                return -1;
            }
            freeList = static_cast<unsigned short*>(list);
            maxFree = static_cast<unsigned short>(n);
        }
        void* records = growBlock(elements, static_cast<size_t>(grown) * sizeof(T), ALIGNMENT);
        if (!records) {
            kaReportError("gfx internal list [%s] expansion failed", getName());
            return -1;
        }
        elements = static_cast<T*>(records);
        std::memset(static_cast<void*>(elements + numElem), 0, static_cast<size_t>(n) * sizeof(T));
        kaReportNotice("gfx internal list [%s] expanded %d -> %d", getName(), static_cast<int>(numElem), grown);
        for (int k = 0; k < n; ++k) freeList[k] = static_cast<unsigned short>(numElem + k);
        numFree = static_cast<unsigned short>(n);
        numElem = static_cast<unsigned short>(grown);
        return freeList[--numFree];
    }

    void freeElement(int idx)
    {
        if (!((idx >= 0) && (idx < numElem))) {
            kaReportInternalError(SOURCE, __LINE__, "(idx >= 0) && (idx < numElem)");
            return;
        }
        if (!isIndexAllocated(idx)) {
            kaReportInternalError(SOURCE, __LINE__, "isIndexAllocated(idx)");
            return;
        }
        if (numFree >= maxFree) {
            const int grown = maxFree + 8;
            void* list = growBlock(freeList, static_cast<size_t>(grown) * sizeof(unsigned short), 0);
            if (!list) {
                kaReportError("gfx internal free list [%s] expansion failed", getName());
                return;
            }
            freeList = static_cast<unsigned short*>(list);
            maxFree = static_cast<unsigned short>(grown);
        }
        freeList[numFree++] = static_cast<unsigned short>(idx);
    }

    bool isIndexAllocated(int idx) const
    {
        if (idx < 0 || idx >= numElem) return false;
        for (int i = 0; i < numFree; ++i) {
            if (freeList[i] == idx) return false;
        }
        return true;
    }

    T* getElement(int idx)
    {
        if (idx < 0 || idx >= numElem) {
            kaReportError("array index(%d) out of limits(%d)", idx, static_cast<int>(numElem));
            return nullptr;
        }
        if (!isIndexAllocated(idx)) kaReportInternalError(SOURCE, __LINE__, "isIndexAllocated(idx)");
        return elements + idx;
    }

private:
    // The source named in the table's failed checks.
    static constexpr const char* SOURCE = "common\\../common/ArrayList";

    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;

    const char* getName() const { return name.getText(); }
    // The pool that holds the table (null: the default pool).
    kaMemoryPool* pool() const { return kaMemory::getMemoryPool(this); }
    // A block of the new size with the old contents; null (the old block kept) when it cannot be had.
    void* growBlock(void* block, size_t size, size_t alignment) const
    {
        if (!block)
            return kaMemory::kaMallocAlignedFromPoolTracked(size, alignment, pool(), 16, "Gfx", "ArrayList", __FILE__,
                                                            __LINE__, 0);
        return kaMemory::kaReallocAlignedTracked(block, size, alignment, 16, "Gfx", "ArrayList", __FILE__, __LINE__, 0);
    }
    void release()
    {
        kaFreeTrackedInline(elements, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        kaFreeTrackedInline(freeList, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
        elements = nullptr;
        freeList = nullptr;
        numElem = maxFree = numFree = 0;
    }

    unsigned short numElem;
    unsigned short maxFree;
    unsigned short numFree;
    kaStringRef name;
    unsigned short* freeList;
    T* elements;
};

} // namespace Gfx
} // namespace Vesk

#endif
