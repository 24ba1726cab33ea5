/*
 * Routes the post-effects library's raw allocations and frees to the given pool; with no pool,
 * allocation yields null and freeing does nothing.
 */
#include "kaPPFXMemoryAllocator.h"

#include <basken/kaMemoryPool.h>

namespace Vesk {

void* kaPPFXMemoryAllocator::AllocMemory(size_t size, const char* /*file*/, int /*line*/)
{
    return _pool ? _pool->allocate(size) : nullptr;
}

void kaPPFXMemoryAllocator::FreeMemory(void* block)
{
    if (_pool) _pool->free(block);
}

} // namespace Vesk
