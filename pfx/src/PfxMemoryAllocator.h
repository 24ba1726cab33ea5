// Replaceable tracked allocator of the post-effects library.
//
// Every block carries a PFX_MEMORYHEADER in front of the caller's bytes; live blocks form one list from
// the newest to the oldest, with counters of outstanding blocks and bytes, a peak and serial numbers.
// All heap objects, arrays and buffers of the library come from gpCurrentMemoryAllocator through the
// creation forms at the end of this header.
#pragma once

#include "PfxBase.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace PPFX {

// Receives one line of the memory report.
typedef void (*PFX_MEMORYDUMPOUTPUTFUNC)(const char* line);

class SOLLUNE_API CPfxMemoryAllocator {
public:
    // Usage and leak report; null output means PfxDebugPrintf.
    virtual void DumpMemoryInfo(PFX_MEMORYDUMPOUTPUTFUNC output);
    // Raw block of the platform heap; null on failure.
    virtual void* AllocMemory(size_t size, const char* file, int line);
    // Returns a raw block made by AllocMemory.
    virtual void FreeMemory(void* block);

    // Tracked allocation: header + size bytes from AllocMemory; returns the bytes behind the header.
    void* Alloc(size_t size, const char* file, int line, const char* name);
    // Tracked free of a block made by Alloc; null is ignored.
    void Free(void* pointer);
};

// Tracking header. Seven fields, plus one spare word that keeps the caller's bytes 16-byte aligned on
// 64-bit builds (the header's size is what Alloc adds to each request).
struct PFX_MEMORYHEADER {
    const char* m_pszFile;
    intptr_t m_iLine;
    const char* m_pszName;
    size_t m_uiSize;
    uintptr_t m_uiSerial;
    PFX_MEMORYHEADER* m_pNewer; // the list anchor for the newest block
    PFX_MEMORYHEADER* m_pOlder; // null for the oldest block
    void* m_pReserved;
};
static_assert(sizeof(PFX_MEMORYHEADER) % 16 == 0, "tracked blocks keep 16-byte alignment");

extern SOLLUNE_API CPfxMemoryAllocator gDefaultMemoryAllocator;
extern SOLLUNE_API CPfxMemoryAllocator* gpCurrentMemoryAllocator;
extern SOLLUNE_API int32_t gCurrentMemAllocCount;  // outstanding tracked blocks
extern SOLLUNE_API int64_t gCurrentMemAllocSize;   // bytes outstanding, headers excluded (64-bit: no wrap)
extern SOLLUNE_API int64_t gMaxMemAllocSize;       // peak of gCurrentMemAllocSize
extern SOLLUNE_API uint32_t gMemAllocSerial;       // serial of the next allocation request
extern SOLLUNE_API uint32_t gMemAllocBreakSerial;  // allocation trap; all ones = none
extern SOLLUNE_API PFX_MEMORYHEADER gMemAllocList; // anchor: m_pOlder is the newest live block

// Installs an allocator (null: the built-in one). Refused with E_FAIL while tracked blocks are
// outstanding.
SOLLUNE_API HRESULT SetMemoryAllocator(CPfxMemoryAllocator* allocator);

// Record of a counted array made by PfxNewArray.
template <typename T>
struct PFX_COUNTEDARRAY {
    uint32_t m_uiCount;
    T* m_pArray;
    PFX_COUNTEDARRAY() : m_uiCount(0), m_pArray(nullptr) {}
};

namespace detail {
// Room in front of a counted array's elements: the 32-bit count, widened to the element alignment.
template <typename T>
constexpr size_t CountedArrayPrefix()
{
    static_assert(alignof(T) <= 16, "tracked blocks are 16-byte aligned");
    return alignof(T) > sizeof(uint32_t) ? alignof(T) : sizeof(uint32_t);
}
} // namespace detail

// Counted array: one tracked block holding the element count in its first 32-bit word, then the
// elements, which are default-initialized in index order. Returns element 0, or null.
template <typename T>
T* PfxNewArray(uint32_t count, CPfxMemoryAllocator* allocator, const char* file, int line)
{
    const size_t prefix = detail::CountedArrayPrefix<T>();
    void* block = allocator->Alloc(prefix + static_cast<size_t>(count) * sizeof(T), file, line, nullptr);
    if (!block) return nullptr;
    *static_cast<uint32_t*>(block) = count;
    T* elements = reinterpret_cast<T*>(static_cast<char*>(block) + prefix);
    for (uint32_t i = 0; i < count; ++i) ::new (static_cast<void*>(elements + i)) T;
    return elements;
}

// Frees an array made by PfxNewArray (elements destroyed from the last to the first); null is ignored.
template <typename T>
void PfxDeleteArray(T* array, CPfxMemoryAllocator* allocator)
{
    if (!array) return;
    char* block = reinterpret_cast<char*>(array) - detail::CountedArrayPrefix<T>();
    for (uint32_t i = *reinterpret_cast<uint32_t*>(block); i > 0; --i) array[i - 1].~T();
    allocator->Free(block);
}

template <typename T>
void PFX_DeleteArray(T* array, CPfxMemoryAllocator* allocator)
{
    PfxDeleteArray(array, allocator);
}

// Destroys and frees one object made with the tracked new; null is ignored. A polymorphic object is
// freed from its complete object's address, so a pointer to any of its bases will do.
template <typename T>
void PFX_Delete(T* object, CPfxMemoryAllocator* allocator)
{
    if (!object) return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>) block = dynamic_cast<void*>(object);
    else block = object;
    object->~T();
    allocator->Free(block);
}

} // namespace PPFX

// Tracked new: the object is constructed only when the allocation succeeded, else the expression
// yields null.
inline void* operator new(size_t size, PPFX::CPfxMemoryAllocator* allocator, const char* file, int line,
                          const char* name) noexcept
{
    return allocator->Alloc(size, file, line, name);
}

// Matching delete, reached only if a constructor throws; the library's constructors do not.
inline void operator delete(void*, PPFX::CPfxMemoryAllocator*, const char*, int, const char*) noexcept
{
    PFX_RUNTIME_ASSERT(0);
}

// Creation forms as the library writes them, all through the current allocator:
//   CFoo* p = PFX_NEW("name") CFoo(...);     PFX_DELETE(p);
//   char* a = PFX_NEW_ARRAY(char, n);        PFX_DELETE_ARRAY(a);
#define PFX_NEW(name) new (::PPFX::gpCurrentMemoryAllocator, __FILE__, __LINE__, name)
#define PFX_NEW_ARRAY(type, count) \
    ::PPFX::PfxNewArray<type>((count), ::PPFX::gpCurrentMemoryAllocator, __FILE__, __LINE__)
#define PFX_DELETE(object) ::PPFX::PFX_Delete((object), ::PPFX::gpCurrentMemoryAllocator)
#define PFX_DELETE_ARRAY(array) ::PPFX::PfxDeleteArray((array), ::PPFX::gpCurrentMemoryAllocator)
