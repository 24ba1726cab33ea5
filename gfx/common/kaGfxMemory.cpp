/*
 * Checks whether a tracked memory block is large enough for an array, and sends the plain-object
 * operators new and delete through the tracked pool allocator. The placement forms take a pool, a
 * tag and a source position for the tracker. Every delete form frees with tag 16 and category
 * "Gfx" whatever placement arguments it receives. The placement deletes are the ones the language
 * calls when a constructor throws after the matching placement new.
 */
#include <kaGfx/kaGfxMemory.h>

namespace Vesk {
namespace Gfx {

// Zero count or zero size needs no memory, so the result is true even for a null block.
bool kaGfxBlockHolds(const void* block, unsigned long long count, unsigned long long size)
{
    if (count == 0 || size == 0) return true;
    // The division test comes before the multiply so an oversized request fails instead of
    // wrapping. Example: count 2^40 with size 2^30 exceeds ~0ull / size, which is about 2^34, and
    // gives false.
    if (!block || !kaMemory::isBlock(block) || count > ~0ull / size) return false;
    return count * size <= kaMemory::getBlockSize(block);
}

void* kaGfxPlainObject::operator new(size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                                     const char* description, const char* file, int line, int depth) noexcept
{
    return kaMemory::kaMallocFromPoolTracked(size, pool, tag, category, description, file, line, depth + 1);
}

void* kaGfxPlainObject::operator new[](size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                                       const char* description, const char* file, int line, int depth) noexcept
{
    return kaMemory::kaMallocFromPoolTracked(size, pool, tag, category, description, file, line, depth + 1);
}

// Both array and non-array deletes free the same way as blocks from kaMallocFromPoolTracked.
void kaGfxPlainObject::operator delete(void* block) noexcept
{
    kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

void kaGfxPlainObject::operator delete[](void* block) noexcept
{
    kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

void kaGfxPlainObject::operator delete(void* block, kaMemoryPool*, unsigned int, const char*, const char*, const char*,
                                       int, int) noexcept
{
    kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

void kaGfxPlainObject::operator delete[](void* block, kaMemoryPool*, unsigned int, const char*, const char*,
                                         const char*, int, int) noexcept
{
    kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

} // namespace Gfx
} // namespace Vesk
