#ifndef PPFX_KAPPFXMEMORYALLOCATOR_H
#define PPFX_KAPPFXMEMORYALLOCATOR_H

// The allocator bridge: the post-effects library's allocator whose raw blocks come from an engine memory
// pool (the core's "PPFX" pool while an extension lives). The library's tracked allocation puts its header
// in front of each block as with any allocator.

#include "PfxMemoryAllocator.h"

namespace Vesk {

class kaMemoryPool;

class kaPPFXMemoryAllocator : public PPFX::CPfxMemoryAllocator {
public:
    explicit kaPPFXMemoryAllocator(kaMemoryPool* pool) : _pool(pool) {}

    // A plain block of the pool (file and line are not passed on); null when the pool cannot supply it.
    void* AllocMemory(size_t size, const char* file, int line) override;
    void FreeMemory(void* block) override;

    kaMemoryPool* getPool() const { return _pool; }

private:
    kaMemoryPool* _pool;
};

} // namespace Vesk

#endif
