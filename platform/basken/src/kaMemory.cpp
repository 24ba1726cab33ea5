/*
 * Maps fixed pool ids to memory pools and routes tracked allocations, reallocations and frees to
 * them, reporting each event to an optional recorder. Each id in the name table resolves first to
 * a pool bound with kaSetMemoryPool, and otherwise to a pool the core creates lazily; both tables
 * live in one mutex-guarded singleton. A block finds its own pool through the header that
 * kaMemoryHeaderOf reads, so reallocation and freeing go to the pool that gave the block out,
 * whatever pool the caller names. The recorder and its user data sit in a second guarded singleton
 * and are read fresh on each event.
 */
#include <basken/kaMemory.h>

#include <basken/kaMemoryPool.h>
#include <basken/kaReport.h>

#include "kaMemoryInternal.h"

#include <cstring>
#include <mutex>

namespace Vesk {

namespace {

struct PoolName {
    kaMemoryPoolId id;
    const char* name;
};

// Only ids in this table are valid: kaGetMemoryPool and kaSetMemoryPool reject any other id, even
// one below KA_MEMORY_POOL_ID_COUNT.
const PoolName kPoolNames[] = {
    {KA_MEMORY_POOL_DEFAULT, "Default"},
    {KA_MEMORY_POOL_SYSTEM, "System"},
    {KA_MEMORY_POOL_METADATA, "MetaData"},
    {KA_MEMORY_POOL_STATIC, "Static"},
    {KA_MEMORY_POOL_CLUT, "Clut"},
    {KA_MEMORY_POOL_IMAGEOBJECT, "ImageObject"},
    {KA_MEMORY_POOL_PPFX, "PPFX"},
    {KA_MEMORY_POOL_STRING, "String"},
    {KA_MEMORY_POOL_FILE, "File"},
    {KA_MEMORY_POOL_STATISTICS, "Statistics"},
    {KA_MEMORY_POOL_VERTEX, "Vertex"},
    {KA_MEMORY_POOL_IMAGE, "Image"},
    {KA_MEMORY_POOL_TEMPORARY, "Temporary"},
    {KA_MEMORY_POOL_TEXTURE, "Texture"},
    {KA_MEMORY_POOL_DRIVERDATA, "DriverData"},
    {KA_MEMORY_POOL_LIST, "List"},
};

// Both arrays are indexed by pool id. own holds pools the core created, bound holds pools set by
// callers, and a bound pool takes precedence.
struct PoolTable {
    std::mutex lock;
    kaMemoryPool* own[KA_MEMORY_POOL_ID_COUNT] = {};
    kaMemoryPool* bound[KA_MEMORY_POOL_ID_COUNT] = {};
};

PoolTable& poolTable()
{
    static PoolTable* table = new PoolTable; // lives for the whole run
    return *table;
}

const char* poolName(kaMemoryPoolId id)
{
    for (const PoolName& entry : kPoolNames) {
        if (entry.id == id) return entry.name;
    }
    return nullptr;
}

struct RecorderState {
    std::mutex lock;
    kaAllocationRecorder recorder = nullptr;
    void* userData = nullptr;
};

RecorderState& recorderState()
{
    static RecorderState* state = new RecorderState;
    return *state;
}

// A null pool means the default pool as it resolves at the time of the call.
kaMemoryPool* poolOrDefault(kaMemoryPool* pool)
{
    return pool ? pool : kaGetMemoryPool(KA_MEMORY_POOL_DEFAULT);
}

} // namespace

// A bound pool is returned as is. Otherwise the core's own pool for the id is created on first
// request under the lock, so concurrent first calls share one pool.
kaMemoryPool* kaGetMemoryPool(kaMemoryPoolId id)
{
    if (id >= KA_MEMORY_POOL_ID_COUNT) return nullptr;
    const char* name = poolName(id);
    if (!name) return nullptr;
    PoolTable& table = poolTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.bound[id]) return table.bound[id];
    if (!table.own[id]) {
        kaMemoryPool* pool = new kaMemoryPool; // the core's pools are never released
        pool->setPoolName(name);
        pool->_setHeldByBlocks(false);
        table.own[id] = pool;
    }
    return table.own[id];
}

// The new pool gets a reference before it is stored, and the old one is released only after the
// lock is dropped. Binding null makes later lookups fall back to the core's own pool.
void kaSetMemoryPool(kaMemoryPoolId id, kaMemoryPool* pool)
{
    if (id >= KA_MEMORY_POOL_ID_COUNT || !poolName(id)) {
        kaReportError("kaSetMemoryPool() given an unknown pool id (%u)", id);
        return;
    }
    PoolTable& table = poolTable();
    kaMemoryPool* old;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        old = table.bound[id];
        kaObject::ref(pool);
        table.bound[id] = pool;
    }
    kaObject::release(old);
}

// Matches names case-sensitively against the table. It returns the id cast from -1 when there is
// no match or no name.
kaMemoryPoolId kaGetMemoryPoolId(const char* name)
{
    if (!name) return static_cast<kaMemoryPoolId>(-1);
    for (const PoolName& entry : kPoolNames) {
        if (std::strcmp(entry.name, name) == 0) return entry.id;
    }
    return static_cast<kaMemoryPoolId>(-1);
}

kaMemoryPool* kaGetMemoryPoolByName(const char* name)
{
    const kaMemoryPoolId id = kaGetMemoryPoolId(name);
    return id == static_cast<kaMemoryPoolId>(-1) ? nullptr : kaGetMemoryPool(id);
}

// Resolves the id on every use rather than caching a pool, so an adaptor picks up pools bound
// after it was made.
kaMemoryPoolAdaptor::operator kaMemoryPool*() const
{
    return kaGetMemoryPool(_id);
}

kaMemoryPool* kaMemoryPoolAdaptor::operator->() const
{
    return kaGetMemoryPool(_id);
}

// Each expansion defines a named accessor that returns an adaptor for one pool id.
#define KA_POOL_ACCESSOR(Name, id) \
    kaMemoryPoolAdaptor kaMemoryPool##Name##_function() \
    { \
        return kaMemoryPoolAdaptor(id); \
    }
KA_POOL_ACCESSOR(Default, KA_MEMORY_POOL_DEFAULT)
KA_POOL_ACCESSOR(System, KA_MEMORY_POOL_SYSTEM)
KA_POOL_ACCESSOR(MetaData, KA_MEMORY_POOL_METADATA)
KA_POOL_ACCESSOR(Static, KA_MEMORY_POOL_STATIC)
KA_POOL_ACCESSOR(Clut, KA_MEMORY_POOL_CLUT)
KA_POOL_ACCESSOR(ImageObject, KA_MEMORY_POOL_IMAGEOBJECT)
KA_POOL_ACCESSOR(PPFX, KA_MEMORY_POOL_PPFX)
KA_POOL_ACCESSOR(String, KA_MEMORY_POOL_STRING)
KA_POOL_ACCESSOR(File, KA_MEMORY_POOL_FILE)
KA_POOL_ACCESSOR(Statistics, KA_MEMORY_POOL_STATISTICS)
KA_POOL_ACCESSOR(Vertex, KA_MEMORY_POOL_VERTEX)
KA_POOL_ACCESSOR(Image, KA_MEMORY_POOL_IMAGE)
KA_POOL_ACCESSOR(Temporary, KA_MEMORY_POOL_TEMPORARY)
KA_POOL_ACCESSOR(Texture, KA_MEMORY_POOL_TEXTURE)
KA_POOL_ACCESSOR(DriverData, KA_MEMORY_POOL_DRIVERDATA)
KA_POOL_ACCESSOR(List, KA_MEMORY_POOL_LIST)
#undef KA_POOL_ACCESSOR

void kaSetAllocationRecorder(kaAllocationRecorder recorder, void* userData)
{
    RecorderState& state = recorderState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.recorder = recorder;
    // The user data is dropped together with the recorder, so clearing the recorder also clears
    // what kaGetAllocationRecorder later reports.
    state.userData = recorder ? userData : nullptr;
}

kaAllocationRecorder kaGetAllocationRecorder(void** userData)
{
    RecorderState& state = recorderState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (userData) *userData = state.userData;
    return state.recorder;
}

void kaMemoryRecord(kaAllocationRecord::Kind kind, kaMemoryPool* pool, const void* block, size_t size, size_t alignment,
                    unsigned int tag, const char* category, const char* name, const char* description, const char* file,
                    int line, int depth)
{
    // The recorder and user data are copied under the lock, and the call is made after the lock is
    // released. A recorder may therefore set or get the recorder itself without deadlocking on the
    // non-recursive mutex.
    kaAllocationRecorder recorder;
    void* userData;
    {
        RecorderState& state = recorderState();
        std::lock_guard<std::mutex> guard(state.lock);
        recorder = state.recorder;
        userData = state.userData;
    }
    if (!recorder) return;
    kaAllocationRecord record;
    record.kind = kind;
    record.pool = pool;
    record.block = block;
    record.size = size;
    record.alignment = alignment;
    record.tag = tag;
    record.category = category;
    record.name = name;
    record.description = description;
    record.file = file;
    record.line = line;
    record.depth = depth;
    recorder(record, userData);
}

void kaRecordObjectMemoryEvent(kaMemoryPool* pool, bool allocation, const void* storage, size_t size, size_t alignment,
                               unsigned int tag, const char* category, const char* name, const char* description,
                               const char* file, int line, int depth)
{
    // A null pool is recorded as the default pool.
    kaMemoryRecord(allocation ? kaAllocationRecord::OBJECT_ALLOCATE : kaAllocationRecord::OBJECT_FREE,
                   poolOrDefault(pool), storage, size, alignment, tag, category, name, description, file, line, depth);
}

void* kaMemory::kaMallocTracked(size_t size, unsigned int tag, const char* category, const char* description,
                                const char* file, int line, int depth)
{
    // Unaligned requests pass alignment 0 to the pool.
    return poolOrDefault(nullptr)->allocateTracked(size, 0, tag, category, description, file, line, depth);
}

void* kaMemory::kaMallocAlignedTracked(size_t size, size_t alignment, unsigned int tag, const char* category,
                                       const char* description, const char* file, int line, int depth)
{
    return poolOrDefault(nullptr)->allocateTracked(size, alignment, tag, category, description, file, line, depth);
}

void* kaMemory::kaMallocFromPoolTracked(size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                                        const char* description, const char* file, int line, int depth)
{
    return poolOrDefault(pool)->allocateTracked(size, 0, tag, category, description, file, line, depth);
}

void* kaMemory::kaMallocAlignedFromPoolTracked(size_t size, size_t alignment, kaMemoryPool* pool, unsigned int tag,
                                               const char* category, const char* description, const char* file,
                                               int line, int depth)
{
    return poolOrDefault(pool)->allocateTracked(size, alignment, tag, category, description, file, line, depth);
}

void* kaMemory::kaReallocTracked(void* block, size_t size, unsigned int tag, const char* category,
                                 const char* description, const char* file, int line, int depth)
{
    // Passes a null pool, so a null block is allocated from the default pool.
    return kaReallocFromPoolTracked(block, size, nullptr, tag, category, description, file, line, depth);
}

void* kaMemory::kaReallocAlignedTracked(void* block, size_t size, size_t alignment, unsigned int tag,
                                        const char* category, const char* description, const char* file, int line,
                                        int depth)
{
    // A null block turns the call into a plain aligned allocation from the default pool.
    if (!block) {
        return poolOrDefault(nullptr)->allocateTracked(size, alignment, tag, category, description, file, line, depth);
    }
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    if (!header) {
        kaReportError("Memory block %p reallocated that no memory pool gave out", block);
        return nullptr;
    }
    // If the block already meets the requested alignment, its own pool reallocates it as usual.
    if (header->alignment >= alignment) {
        return header->pool->reallocateTracked(block, size, tag, category, description, file, line, depth);
    }
    // Otherwise the block is moved by hand to a block with the new alignment. The smaller of the
    // old and new sizes is copied: a 64-byte block resized to 32 copies 32. The old block is freed
    // without a record of its own, and a single REALLOCATE event stands for the whole move.
    kaMemoryPool* pool = header->pool;
    // Size zero frees the block and returns null, as a reallocation to nothing.
    if (size == 0) {
        pool->freeTracked(block, tag, category, description, file, line, depth);
        return nullptr;
    }
    void* moved = pool->_allocateBlock(size, alignment);
    if (!moved) return nullptr;
    std::memcpy(moved, block, header->size < size ? header->size : size);
    pool->_freeBlock(block);
    kaMemoryRecord(kaAllocationRecord::REALLOCATE, pool, moved, size, alignment, tag, category, nullptr, description,
                   file, line, depth);
    return moved;
}

void* kaMemory::kaReallocFromPoolTracked(void* block, size_t size, kaMemoryPool* pool, unsigned int tag,
                                         const char* category, const char* description, const char* file, int line,
                                         int depth)
{
    // The pool argument is used only when block is null; an existing block is reallocated in the
    // pool its header names.
    if (!block) return poolOrDefault(pool)->allocateTracked(size, 0, tag, category, description, file, line, depth);
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    if (!header) {
        kaReportError("Memory block %p reallocated that no memory pool gave out", block);
        return nullptr;
    }
    return header->pool->reallocateTracked(block, size, tag, category, description, file, line, depth);
}

void kaMemory::kaFreeTracked(void* block, unsigned int tag, const char* category, const char* description,
                             const char* file, int line, int depth)
{
    // Null is ignored, and a block with no header is reported and not passed to any pool.
    if (!block) return;
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    if (!header) {
        kaReportError("Memory block %p freed that no memory pool gave out (or freed twice)", block);
        return;
    }
    header->pool->freeTracked(block, tag, category, description, file, line, depth);
}

void kaMemory::kaFreeToPoolTracked(void* block, kaMemoryPool* pool, unsigned int tag, const char* category,
                                   const char* description, const char* file, int line, int depth)
{
    if (!block) return;
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    // A mismatch only warns. The block is still freed to the pool its header names, not to the
    // pool given.
    if (header && pool && header->pool != pool) {
        kaReportWarning("Memory block %p freed to pool %s but came from pool %s", block,
                        pool->getPoolName() ? pool->getPoolName() : "(unnamed)",
                        header->pool->getPoolName() ? header->pool->getPoolName() : "(unnamed)");
    }
    kaFreeTracked(block, tag, category, description, file, line, depth);
}

// These queries all read the block header, giving null, 0 or false for memory that no pool gave
// out.
kaMemoryPool* kaMemory::getMemoryPool(const void* block)
{
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    return header ? header->pool : nullptr;
}

size_t kaMemory::getBlockSize(const void* block)
{
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    return header ? header->size : 0;
}

bool kaMemory::isBlock(const void* block)
{
    return kaMemoryHeaderOf(block) != nullptr;
}

} // namespace Vesk
