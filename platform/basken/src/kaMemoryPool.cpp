#include <basken/kaMemoryPool.h>

#include <basken/kaMetaObject.h>
#include <basken/kaReport.h>

#include "kaMemoryInternal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Vesk {

namespace {

const unsigned int kBlockMagic = 0x6b61424bu; // "KBak"
const size_t kDefaultAlignment = 16;

unsigned int magicFor(const void* user)
{
    return kBlockMagic ^ static_cast<unsigned int>(reinterpret_cast<uintptr_t>(user) >> 4);
}

} // namespace

kaMemoryBlockHeader* kaMemoryHeaderOf(const void* block)
{
    if (!block) return nullptr;
    if ((reinterpret_cast<uintptr_t>(block) & (kDefaultAlignment - 1)) != 0) return nullptr;
    kaMemoryBlockHeader* header =
        reinterpret_cast<kaMemoryBlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                               sizeof(kaMemoryBlockHeader));
    if (header->magic != magicFor(block)) return nullptr;
    return header;
}

kaMemoryPool::kaMemoryPool()
    : _poolName(nullptr), _blocks(nullptr), _blockCount(0), _bytesInUse(0), _limit(0), _lock(new std::mutex)
{
}

kaMemoryPool::~kaMemoryPool()
{
    delete _lock;
}

void kaMemoryPool::userRelease()
{
    kaObject::userRelease();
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
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    if ((alignment & (alignment - 1)) != 0) {
        kaReportError("Memory alignment %u is not a power of two", static_cast<unsigned int>(alignment));
        return nullptr;
    }
    const size_t overhead = sizeof(kaMemoryBlockHeader) + (alignment > kDefaultAlignment ? alignment : 0);
    if (size > static_cast<size_t>(-1) - overhead) return nullptr;
    {
        std::lock_guard<std::mutex> guard(*_lock);
        if (_limit && (size > _limit || _bytesInUse > _limit - size)) return nullptr;
    }
    char* raw = static_cast<char*>(std::malloc(size + overhead));
    if (!raw) return nullptr;
    uintptr_t user = reinterpret_cast<uintptr_t>(raw) + sizeof(kaMemoryBlockHeader);
    user = (user + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    void* block = reinterpret_cast<void*>(user);
    kaMemoryBlockHeader* header = reinterpret_cast<kaMemoryBlockHeader*>(user - sizeof(kaMemoryBlockHeader));
    header->pool = this;
    header->size = size;
    header->alignment = alignment;
    header->offset = static_cast<unsigned int>(user - reinterpret_cast<uintptr_t>(raw));
    header->magic = magicFor(block);
    std::lock_guard<std::mutex> guard(*_lock);
    header->prev = nullptr;
    header->next = _blocks;
    if (_blocks) _blocks->prev = header;
    _blocks = header;
    ++_blockCount;
    _bytesInUse += size;
    return block;
}

void kaMemoryPool::_freeBlock(void* block)
{
    kaMemoryBlockHeader* header = kaMemoryHeaderOf(block);
    if (!header) {
        kaReportError("Memory block %p freed that no memory pool gave out (or freed twice)", block);
        return;
    }
    kaMemoryPool* owner = header->pool;
    {
        std::lock_guard<std::mutex> guard(*owner->_lock);
        if (header->prev) header->prev->next = header->next;
        else owner->_blocks = header->next;
        if (header->next) header->next->prev = header->prev;
        --owner->_blockCount;
        owner->_bytesInUse -= header->size;
    }
    header->magic = 0;
    std::free(reinterpret_cast<char*>(block) - header->offset);
}

void kaMemoryPool::freeAllBlocks()
{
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
    void* moved = header->pool->_allocateBlock(size, header->alignment);
    if (!moved) return nullptr;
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
    kaMemoryRecord(kaAllocationRecord::FREE, this, block, 0, 0, tag, category, nullptr, description, file, line, depth);
    _freeBlock(block);
}

KA_REFLECT_CLASS(kaCoreReflection, kaMemoryPool, KA_CONCRETE)
{
}

kaArenaMemoryPool::kaArenaMemoryPool() : _active(false)
{
}

bool kaArenaMemoryPool::activate()
{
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

KA_REFLECT_CLASS(kaCoreReflection, kaArenaMemoryPool, KA_CONCRETE)
{
}

} // namespace Vesk
