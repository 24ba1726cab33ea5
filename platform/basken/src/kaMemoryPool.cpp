/*
 * Hands out blocks from malloc, each with a kaMemoryBlockHeader directly below it that records its
 * pool, size, alignment and distance back to the system allocation, and links it into its pool's
 * doubly linked list. A process-wide set of live block addresses, behind its own mutex, is checked
 * before any header is read, so frees and lookups of foreign or already freed addresses are
 * refused. Each pool's own mutex guards its list, block count and byte total, and the shown code
 * never holds the two locks at once. A pool takes a reference on itself when its first block goes
 * out and drops it with the last, unless told not to, as the arena is.
 */
#include <basken/kaMemoryPool.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include "kaMemoryInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace Vesk {

namespace {

const unsigned int kBlockMagic = 0x6b61424bu; // "KBak"
const size_t kDefaultAlignment = 16;

// The magic mixes in the block's own address, shifted past the four low bits that 16-byte
// alignment leaves zero, so a header only matches at the address it was written for.
unsigned int magicFor(const void* user)
{
    return kBlockMagic ^ static_cast<unsigned int>(reinterpret_cast<uintptr_t>(user) >> 4);
}

} // namespace

namespace {

// Every live block of every pool. A header is read only for an address found here, so an
// address no pool gave out (a Direct3D buffer, a page of its own) or a block freed before is
// never looked behind.
struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<const void*> blocks;
};

LiveBlocks& liveBlocks()
{
    // Never deleted, so frees that run during static destruction still find a working set and
    // mutex.
    static LiveBlocks* live = new LiveBlocks; // lives for the whole run
    return *live;
}

kaMemoryBlockHeader* headerBefore(const void* block)
{
    // The header always sits directly below the block, whatever the alignment, because the block
    // was placed header-size bytes or more past the raw allocation.
    return reinterpret_cast<kaMemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                                  sizeof(kaMemoryBlockHeader));
}

// Enters a new block; false when there is no memory for the entry.
bool enterBlock(const void* block)
{
    LiveBlocks& live = liveBlocks();
    std::lock_guard<std::mutex> guard(live.lock);
    // Growing the set can throw; the failure becomes false so the caller can give the raw memory
    // back instead of handing out an unlisted block.
    try {
        live.blocks.insert(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Takes a block out of the live set: its header, or null when the address is no live block.
kaMemoryBlockHeader* takeBlock(const void* block)
{
    if (!block) return nullptr;
    LiveBlocks& live = liveBlocks();
    std::lock_guard<std::mutex> guard(live.lock);
    // Finding and erasing under one lock means that of two frees of the same address only the
    // first gets a header back.
    auto found = live.blocks.find(block);
    if (found == live.blocks.end()) return nullptr;
    live.blocks.erase(found);
    return headerBefore(block);
}

} // namespace

// Unlike takeBlock this leaves the block live; it also checks the magic, so a listed address with
// a cleared or foreign header still yields null.
kaMemoryBlockHeader* kaMemoryHeaderOf(const void* block)
{
    if (!block) return nullptr;
    LiveBlocks& live = liveBlocks();
    std::lock_guard<std::mutex> guard(live.lock);
    if (live.blocks.find(block) == live.blocks.end()) return nullptr;
    kaMemoryBlockHeader* header = headerBefore(block);
    return header->magic == magicFor(block) ? header : nullptr;
}

kaMemoryPool::kaMemoryPool()
    : _poolName(nullptr), _blocks(nullptr), _blockCount(0), _bytesInUse(0), _limit(0), _lock(new std::mutex),
      _heldByBlocks(true)
{}

kaMemoryPool::~kaMemoryPool()
{
    delete _lock;
}

void kaMemoryPool::userRelease()
{
    kaObject::userRelease();
    // Runs after the base release, so the counts reported are the blocks still out at that point.
    if (_blockCount > 0) {
        kaReportWarning("Memory pool %s released with %d blocks (%u bytes) still in use",
                        _poolName ? _poolName : "(unnamed)", _blockCount, static_cast<unsigned int>(_bytesInUse));
    }
}

int kaMemoryPool::getBlockCount() const
{
    std::lock_guard<std::mutex> guard(*_lock);
    return _blockCount;
}

size_t kaMemoryPool::getBytesInUse() const
{
    std::lock_guard<std::mutex> guard(*_lock);
    return _bytesInUse;
}

void* kaMemoryPool::_allocateBlock(size_t size, size_t alignment)
{
    if (!isActive()) return nullptr;
    // Zero, or anything below 16, means the default 16; larger values are kept and must be powers
    // of two.
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    // Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 48 & 47
    // is 32, so 48 is refused.
    if ((alignment & (alignment - 1)) != 0) {
        kaReportError("Memory alignment %u is not a power of two", static_cast<unsigned int>(alignment));
        return nullptr;
    }
    // Extra room for rounding up is needed only above the default alignment. For 64 the overhead
    // is 48 + 64 = 112 bytes.
    const size_t overhead = sizeof(kaMemoryBlockHeader) + (alignment > kDefaultAlignment ? alignment : 0);
    // Refuses sizes whose total with the overhead would wrap past the largest size_t.
    if (size > static_cast<size_t>(-1) - overhead) return nullptr;
    {
        std::lock_guard<std::mutex> guard(*_lock);
        // A zero limit means none. The test never forms size plus bytes in use, so it cannot
        // overflow: with limit 100, 60 in use and size 50, 60 > 50 refuses.
        if (_limit && (size > _limit || _bytesInUse > _limit - size)) return nullptr;
    }
    char* raw = static_cast<char*>(std::malloc(size + overhead));
    if (!raw) return nullptr;
    uintptr_t user = reinterpret_cast<uintptr_t>(raw) + sizeof(kaMemoryBlockHeader);
    // Rounds up to the alignment. With raw at 0x1000 and alignment 64, user goes from 0x1030 to
    // 0x1040 and the header lands at 0x1010, still inside the allocation.
    user = (user + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    void* block = reinterpret_cast<void*>(user);
    kaMemoryBlockHeader* header = reinterpret_cast<kaMemoryBlockHeader*>(user - sizeof(kaMemoryBlockHeader));
    header->pool = this;
    header->size = size;
    header->alignment = alignment;
    // free must get back the exact malloc pointer, so the distance from raw to the block is kept;
    // 64 in the example above.
    header->offset = static_cast<unsigned int>(user - reinterpret_cast<uintptr_t>(raw));
    header->magic = magicFor(block);
    // The block is entered into the live set before it is linked into the pool, and on failure
    // nothing of it is left behind.
    if (!enterBlock(block)) {
        std::free(raw);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(*_lock);
    header->prev = nullptr;
    header->next = _blocks;
    if (_blocks) _blocks->prev = header;
    _blocks = header;
    // Live blocks keep the pool: a pool released while they are out goes with the last of them.
    if (_blockCount++ == 0 && _heldByBlocks) ref();
    _bytesInUse += size;
    return block;
}

void kaMemoryPool::_freeBlock(void* block)
{
    kaMemoryBlockHeader* header = takeBlock(block);
    // The same error covers a foreign address, a second free, and a listed address whose header no
    // longer matches.
    if (!header || header->magic != magicFor(block)) {
        kaReportError("Memory block %p freed that no memory pool gave out (or freed twice)", block);
        return;
    }
    kaMemoryPool* owner = header->pool;
    bool lastBlock;
    {
        // Locks the owner recorded in the header, not this pool, since any pool's free may be
        // handed another pool's block.
        std::lock_guard<std::mutex> guard(*owner->_lock);
        if (header->prev) header->prev->next = header->next;
        else owner->_blocks = header->next;
        if (header->next) header->next->prev = header->prev;
        lastBlock = --owner->_blockCount == 0 && owner->_heldByBlocks;
        owner->_bytesInUse -= header->size;
    }
    // Clearing the magic before the memory goes back keeps a stale header from matching if the
    // same bytes are read again.
    header->magic = 0;
    std::free(reinterpret_cast<char*>(block) - header->offset);
    // The blocks' hold on their pool goes with the last of them (may destroy a released pool).
    if (lastBlock) owner->release();
}

void kaMemoryPool::freeAllBlocks()
{
    // The head is re-read each pass, and the lock is dropped before _freeBlock, which takes the
    // same non-recursive mutex itself.
    for (;;) {
        kaMemoryBlockHeader* header;
        {
            std::lock_guard<std::mutex> guard(*_lock);
            header = _blocks;
        }
        if (!header) break;
        _freeBlock(reinterpret_cast<char*>(header) + sizeof(kaMemoryBlockHeader));
    }
}

void* kaMemoryPool::allocate(size_t size, size_t alignment)
{
    return _allocateBlock(size, alignment);
}

void* kaMemoryPool::reallocate(void* block, size_t size)
{
    // A null block allocates afresh in this pool with the default alignment.
    if (!block) return _allocateBlock(size, 0);
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    if (!header) {
        kaReportError("Memory block %p reallocated that no memory pool gave out", block);
        return nullptr;
    }
    if (size == 0) {
        _freeBlock(block);
        return nullptr;
    }
    // The new block comes from the owner's pool with the owner's alignment, not from this pool. If
    // it cannot be had, the old block is left as it was and null is returned.
    void* moved = header->pool->_allocateBlock(size, header->alignment);
    if (!moved) return nullptr;
    // Copies the smaller of the old and new sizes: growing 32 to 48 bytes copies 32, shrinking to
    // 16 copies 16.
    std::memcpy(moved, block, header->size < size ? header->size : size);
    _freeBlock(block);
    return moved;
}

void kaMemoryPool::free(void* block)
{
    if (block) _freeBlock(block);
}

void* kaMemoryPool::allocateTracked(size_t size, size_t alignment, unsigned int tag, const char* category,
                                    const char* description, const char* file, int line, int depth)
{
    // Only a successful allocation is recorded.
    void* block = _allocateBlock(size, alignment);
    if (block) {
        kaMemoryRecord(kaAllocationRecord::ALLOCATE, this, block, size, alignment, tag, category, nullptr, description,
                       file, line, depth);
    }
    return block;
}

void* kaMemoryPool::reallocateTracked(void* block, size_t size, unsigned int tag, const char* category,
                                      const char* description, const char* file, int line, int depth)
{
    // A zero size on a live block goes through freeTracked, so it is recorded as a FREE rather
    // than a REALLOCATE.
    if (block && size == 0) {
        freeTracked(block, tag, category, description, file, line, depth);
        return nullptr;
    }
    void* moved = reallocate(block, size);
    if (moved) {
        kaMemoryRecord(kaAllocationRecord::REALLOCATE, this, moved, size, 0, tag, category, nullptr, description, file,
                       line, depth);
    }
    return moved;
}

void kaMemoryPool::freeTracked(void* block, unsigned int tag, const char* category, const char* description,
                               const char* file, int line, int depth)
{
    if (!block) return;
    // Recorded before the free, while the address is still a live block.
    kaMemoryRecord(kaAllocationRecord::FREE, this, block, 0, 0, tag, category, nullptr, description, file, line, depth);
    _freeBlock(block);
}

KA_REFLECT_CLASS(kaCoreReflection, kaMemoryPool, KA_CONCRETE) {}

kaArenaMemoryPool::kaArenaMemoryPool() : _active(false)
{
    // An arena frees its blocks with its last reference: they do not keep it.
    _setHeldByBlocks(false);
}

bool kaArenaMemoryPool::activate()
{
    // Returns false when already active, so only the first activation succeeds.
    if (_active) return false;
    _active = true;
    return true;
}

void kaArenaMemoryPool::userRelease()
{
    // The arena takes every block still out with it.
    freeAllBlocks();
    _active = false;
    kaMemoryPool::userRelease();
}

KA_REFLECT_CLASS(kaCoreReflection, kaArenaMemoryPool, KA_CONCRETE) {}

} // namespace Vesk
