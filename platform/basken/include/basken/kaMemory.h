#ifndef BASKEN_KAMEMORY_H
#define BASKEN_KAMEMORY_H

// Tracked memory of the engine.
//
// Every block comes from a memory pool (kaMemoryPool, see kaMemoryPool.h) and
// remembers it, so a block is always freed or reallocated through its own pool
// whatever pool the caller names. Blocks are 16-byte aligned unless a larger
// alignment is asked for.
//
// Tracked calls carry a tracking record: tag (a library's id: 16 for the graphics
// library, 0x10000 for the others), category (for example "Gfx", may be null),
// description (a function or purpose, may be null), source file, line and depth
// (each forwarding layer adds one). The record goes to the allocation recorder,
// when one is installed (kaSetAllocationRecorder), for every tracked allocation,
// reallocation and free and for every object-memory event.
//
// Pools are also reached by id: each kaMemoryPool<Name>_function() returns an
// adaptor that converts to the pool currently bound to that id (kaGetMemoryPool);
// kaSetMemoryPool binds another pool to an id (null restores the core's own pool).

#include <basken/BaskenApi.h>

#include <cstddef>

namespace Vesk {

class kaMemoryPool;

typedef unsigned int kaMemoryPoolId;

// Pool ids of the core. The numbers of the pools that applications can rebind
// through the visual context's deprecated setters are fixed.
enum KA_MEMORY_POOL_ID {
    KA_MEMORY_POOL_DEFAULT = 0,
    KA_MEMORY_POOL_SYSTEM = 1,
    KA_MEMORY_POOL_METADATA = 2,
    KA_MEMORY_POOL_STATIC = 3,
    KA_MEMORY_POOL_CLUT = 4,
    KA_MEMORY_POOL_IMAGEOBJECT = 5,
    KA_MEMORY_POOL_PPFX = 6,
    KA_MEMORY_POOL_STRING = 7,
    KA_MEMORY_POOL_FILE = 8,
    KA_MEMORY_POOL_STATISTICS = 20,
    KA_MEMORY_POOL_VERTEX = 26,
    KA_MEMORY_POOL_IMAGE = 27,
    KA_MEMORY_POOL_TEMPORARY = 35,
    KA_MEMORY_POOL_TEXTURE = 39,
    KA_MEMORY_POOL_DRIVERDATA = 41,
    KA_MEMORY_POOL_LIST = 43,
    KA_MEMORY_POOL_ID_COUNT = 48
};

// What the pool accessors return: a pool id that converts to the pool bound to it.
class BASKEN_API kaMemoryPoolAdaptor {
public:
    explicit kaMemoryPoolAdaptor(kaMemoryPoolId id) : _id(id) {}
    operator kaMemoryPool*() const;
    kaMemoryPool* operator->() const;
    kaMemoryPoolId getId() const { return _id; }

private:
    kaMemoryPoolId _id;
};

// The pool bound to an id (the core's own pool of that id unless rebound); null for an unknown id.
BASKEN_API kaMemoryPool* kaGetMemoryPool(kaMemoryPoolId id);
// Binds a pool to an id (the binding takes a reference); null restores the core's own pool.
BASKEN_API void kaSetMemoryPool(kaMemoryPoolId id, kaMemoryPool* pool);
// The pool bound to the id of a pool name ("Image", "Temporary", ...); null for an unknown name.
BASKEN_API kaMemoryPool* kaGetMemoryPoolByName(const char* name);
// The id of a pool name, or -1 (as kaMemoryPoolId) for an unknown name.
BASKEN_API kaMemoryPoolId kaGetMemoryPoolId(const char* name);

BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolDefault_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolSystem_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolMetaData_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolStatic_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolClut_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolImageObject_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolPPFX_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolString_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolFile_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolStatistics_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolVertex_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolImage_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolTemporary_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolTexture_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolDriverData_function();
BASKEN_API kaMemoryPoolAdaptor kaMemoryPoolList_function();

// One tracking record as the allocation recorder sees it.
struct kaAllocationRecord {
    enum Kind { ALLOCATE, REALLOCATE, FREE, OBJECT_ALLOCATE, OBJECT_FREE };
    Kind kind;
    kaMemoryPool* pool;
    const void* block; // the block (the new block for a reallocation)
    size_t size;       // bytes asked for (0 for a free)
    size_t alignment;
    unsigned int tag;
    const char* category;
    const char* name; // class name of an object event, else null
    const char* description;
    const char* file;
    int line;
    int depth;
};

typedef void (*kaAllocationRecorder)(const kaAllocationRecord& record, void* userData);

// Installs the allocation recorder (null: none). Keeps one recorder.
BASKEN_API void kaSetAllocationRecorder(kaAllocationRecorder recorder, void* userData);
BASKEN_API kaAllocationRecorder kaGetAllocationRecorder(void** userData);

// Records an object's memory event (allocation true, or release): the reflection
// code calls it after creating an object in a pool.
BASKEN_API void kaRecordObjectMemoryEvent(kaMemoryPool* pool, bool allocation, const void* storage, size_t size,
                                          size_t alignment, unsigned int tag, const char* category, const char* name,
                                          const char* description, const char* file, int line, int depth);

// Tracked allocation. Every call returns null when the pool is exhausted; free
// and reallocate accept null blocks. A null pool means the default pool.
struct BASKEN_API kaMemory {
    static void* kaMallocTracked(size_t size, unsigned int tag, const char* category, const char* description = nullptr,
                                 const char* file = nullptr, int line = 0, int depth = 0);
    static void* kaMallocAlignedTracked(size_t size, size_t alignment, unsigned int tag, const char* category,
                                        const char* description = nullptr, const char* file = nullptr, int line = 0,
                                        int depth = 0);
    static void* kaMallocFromPoolTracked(size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                                         const char* description = nullptr, const char* file = nullptr, int line = 0,
                                         int depth = 0);
    static void* kaMallocAlignedFromPoolTracked(size_t size, size_t alignment, kaMemoryPool* pool, unsigned int tag,
                                                const char* category, const char* description = nullptr,
                                                const char* file = nullptr, int line = 0, int depth = 0);
    // Reallocation keeps the block's pool and alignment; size 0 frees and answers null.
    static void* kaReallocTracked(void* block, size_t size, unsigned int tag, const char* category,
                                  const char* description = nullptr, const char* file = nullptr, int line = 0,
                                  int depth = 0);
    static void* kaReallocAlignedTracked(void* block, size_t size, size_t alignment, unsigned int tag,
                                         const char* category, const char* description = nullptr,
                                         const char* file = nullptr, int line = 0, int depth = 0);
    // A new block from the pool when block is null (default pool when pool is null too).
    static void* kaReallocFromPoolTracked(void* block, size_t size, kaMemoryPool* pool, unsigned int tag,
                                          const char* category, const char* description = nullptr,
                                          const char* file = nullptr, int line = 0, int depth = 0);
    static void kaFreeTracked(void* block, unsigned int tag, const char* category, const char* description = nullptr,
                              const char* file = nullptr, int line = 0, int depth = 0);
    // The block goes back to its own pool; the pool argument is only checked.
    static void kaFreeToPoolTracked(void* block, kaMemoryPool* pool, unsigned int tag, const char* category,
                                    const char* description = nullptr, const char* file = nullptr, int line = 0,
                                    int depth = 0);

    // The pool a block (or an engine object made by the core) came from; null for other memory.
    static kaMemoryPool* getMemoryPool(const void* block);
    // Bytes asked for when the block was made; 0 for null.
    static size_t getBlockSize(const void* block);
    // True when the address is a live block of a pool.
    static bool isBlock(const void* block);
};

} // namespace Vesk

#endif
