#ifndef BASKEN_KAMEMORYPOOL_H
#define BASKEN_KAMEMORYPOOL_H

// Memory pools. A pool hands out blocks (16-byte aligned unless asked for more),
// keeps count of its live blocks and bytes, and takes its blocks back.
// Operations accept null blocks. Pools are engine objects (reference counted
// and reflected); the core's own pools (kaMemory.h: pools by id and name) live
// for the whole run. While a pool has live blocks they hold one reference on it
// together, so a pool released with blocks still out lives until the last of
// them is freed (arena pools excepted: they free their blocks with them).
//
// kaArenaMemoryPool: a pool for one owner (a script state, a binding): it must
// be activated once after creation; every block still live when its last
// reference goes is freed with it.

#include <basken/kaMemory.h>
#include <basken/kaObject.h>

#include <mutex>

namespace Vesk {

struct kaMemoryBlockHeader;

class BASKEN_API kaMemoryPool : public kaObject {
    KA_DECLARE_CLASS(kaMemoryPool, kaObject)

public:
    kaMemoryPool();
    ~kaMemoryPool() override;

    // Plain (untracked) operations. alignment 0 means the default (16).
    void* allocate(size_t size, size_t alignment = 0);
    void* reallocate(void* block, size_t size);
    void free(void* block);

    // Tracked operations: as the plain ones, and the record goes to the allocation recorder.
    void* allocateTracked(size_t size, size_t alignment, unsigned int tag, const char* category,
                          const char* description, const char* file, int line, int depth);
    void* reallocateTracked(void* block, size_t size, unsigned int tag, const char* category, const char* description,
                            const char* file, int line, int depth);
    void freeTracked(void* block, unsigned int tag, const char* category, const char* description, const char* file,
                     int line, int depth);

    // The pool's name (core pools: "Image", "Temporary", ...); null when unnamed.
    const char* getPoolName() const { return _poolName; }
    void setPoolName(const char* name) { _poolName = name; }
    // Live blocks and bytes.
    int getBlockCount() const;
    size_t getBytesInUse() const;
    // A byte limit (0: none): allocations beyond it answer null. For tests of exhaustion.
    void setLimit(size_t bytes) { _limit = bytes; }
    size_t getLimit() const { return _limit; }

    // Whether the pool gives out blocks (arena pools only after activation).
    virtual bool isActive() const { return true; }

    void userRelease() override;

    // Used by kaMemory: allocation and release of blocks of this pool.
    void* _allocateBlock(size_t size, size_t alignment);
    void _freeBlock(void* block);
    // Whether live blocks hold a reference on the pool (set before the first block is given out).
    void _setHeldByBlocks(bool held) { _heldByBlocks = held; }

protected:
    // Frees every live block (arena pools at release).
    void freeAllBlocks();

private:
    kaMemoryPool(const kaMemoryPool&) = delete;
    kaMemoryPool& operator=(const kaMemoryPool&) = delete;

    const char* _poolName;
    kaMemoryBlockHeader* _blocks;
    int _blockCount;
    size_t _bytesInUse;
    size_t _limit;
    std::mutex* _lock;
    bool _heldByBlocks;
};

class BASKEN_API kaArenaMemoryPool : public kaMemoryPool {
    KA_DECLARE_CLASS(kaArenaMemoryPool, kaMemoryPool)

public:
    kaArenaMemoryPool();
    // Makes a new arena ready; false when it was active already.
    bool activate();
    bool isActive() const override { return _active; }
    void userRelease() override;

private:
    bool _active;
};

} // namespace Vesk

#endif
