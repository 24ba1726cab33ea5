// An allocator of the post-effects library whose blocks each end right at a page that cannot be read, so that
// a read past the end of any block the library makes (a global parameter's values handed to D3DX, say) faults
// at once instead of reading the heap behind it unnoticed. Installed with PPFX::SetMemoryAllocator while no
// tracked block is outstanding, and removed the same way.
//
// A block's bytes end exactly at the page when its size is a multiple of 4 (value blocks always are), else up
// to 3 bytes before it: blocks start 4-byte aligned only, which the library's code reads on x86 as it reads
// aligned memory. Each guarded block holds pages of its own; freed pages are kept for blocks of the same page
// count. Beyond `most` live guarded blocks (a parameter of 65,535 elements has as many entries), blocks come
// from the heap unguarded.
#pragma once

#include "PfxMemoryAllocator.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace PfxFuzz {

class GuardedAllocator final : public PPFX::CPfxMemoryAllocator {
public:
    explicit GuardedAllocator(size_t most = 4096);
    ~GuardedAllocator(); // gives back the pages kept (every block must have been freed)
    GuardedAllocator(const GuardedAllocator&) = delete;
    GuardedAllocator& operator=(const GuardedAllocator&) = delete;

    void* AllocMemory(size_t size, const char* file, int line) override;
    void FreeMemory(void* block) override;

    // Whether a block that AllocMemory gave ends at an unreadable page.
    bool guards(const void* block) const { return m_live.count(block) != 0; }

private:
    struct Pages {
        uint8_t* base;
        size_t readable; // bytes before the unreadable page
    };
    // Pages of `readable` bytes followed by an unreadable page: kept ones, else new ones (null on failure).
    Pages take(size_t readable);
    void keep(const Pages& pages);

    size_t m_most;
    std::unordered_map<const void*, Pages> m_live; // guarded blocks and their pages
    std::multimap<size_t, uint8_t*> m_kept;        // freed pages by readable size
    size_t m_keptBytes = 0;
};

} // namespace PfxFuzz
