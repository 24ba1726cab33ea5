#ifndef KAGFX_KAGFXMEMORY_H
#define KAGFX_KAGFXMEMORY_H

// The graphics library's small memory helpers.
//
// kaGfxPlainObject: the base of the library's plain classes that are not engine objects (vertex
// formats, components, edit windows, internal tables). Their objects come from a memory pool with
// a tracking record:
//
//   ArrayList<Rec>* list = new (pool, 16, "Gfx", "lights", __FILE__, __LINE__, 0) ArrayList<Rec>(8, "name");
//   delete list;   // back to its pool, tracked with the category "Gfx"
//
// A null pool means the core's default pool; when the pool cannot give the memory the new-expression
// answers null and no constructor runs.

#include <kaGfx/DravikApi.h>

#include <basken/kaMemory.h>

#include <cstddef>

namespace Vesk {
namespace Gfx {

// Frees a tracked block, one level deeper in the tracking record.
inline void kaFreeTrackedInline(void* block, unsigned int tag, const char* category, const char* description,
                                const char* file, int line, int depth)
{
    kaMemory::kaFreeTracked(block, tag, category, description, file, line, depth + 1);
}

// Whether a block the memory pools gave out holds count elements of size bytes: a count of 0 fits
// anything, null and memory no pool gave out hold nothing. The classes read from object files check
// their counts against their blocks with it.
DRAVIK_API bool kaGfxBlockHolds(const void* block, unsigned long long count, unsigned long long size);

class DRAVIK_API kaGfxPlainObject {
public:
    static void* operator new(size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                              const char* description, const char* file, int line, int depth) noexcept;
    static void* operator new[](size_t size, kaMemoryPool* pool, unsigned int tag, const char* category,
                                const char* description, const char* file, int line, int depth) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    // Used only when a constructor throws.
    static void operator delete(void* block, kaMemoryPool*, unsigned int, const char*, const char*, const char*, int,
                                int) noexcept;
    static void operator delete[](void* block, kaMemoryPool*, unsigned int, const char*, const char*, const char*, int,
                                  int) noexcept;
};

} // namespace Gfx
} // namespace Vesk

#endif
