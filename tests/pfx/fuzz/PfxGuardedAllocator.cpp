/*
 * Hands out each of the library's blocks from pages of its own, followed by one page made
 * inaccessible, placing the block so that it ends at that page or up to 3 bytes before it.
 * AllocMemory rounds the size up to whole pages, gets kept or new pages from take and records the
 * block in m_live. FreeMemory finds the block there and passes its pages to keep, and sends blocks
 * it does not find to the base allocator. Kept pages are reused only for the same readable size
 * and are released by the destructor.
 */
#include "PfxGuardedAllocator.h"

#include <windows.h>

namespace PfxFuzz {

namespace {

const size_t kPage = 4096;
// keep releases freed pages instead of keeping them once the kept total would pass this.
const size_t kMostKeptBytes = 64u << 20; // pages kept for reuse, in all

} // namespace

GuardedAllocator::GuardedAllocator(size_t most) : m_most(most) {}

GuardedAllocator::~GuardedAllocator()
{
    for (const auto& kept : m_kept) VirtualFree(kept.second, 0, MEM_RELEASE);
    for (const auto& live : m_live) VirtualFree(live.second.base, 0, MEM_RELEASE);
}

GuardedAllocator::Pages GuardedAllocator::take(size_t readable)
{
    const auto found = m_kept.find(readable);
    if (found != m_kept.end()) {
        Pages pages = {found->second, readable};
        m_kept.erase(found);
        m_keptBytes -= readable;
        return pages;
    }
    uint8_t* base =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, readable + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    // If the guard page cannot be made inaccessible, the whole reservation is released and null is
    // returned, so AllocMemory falls back to the heap instead of giving out an unguarded block as
    // if it were guarded.
    if (base && !VirtualProtect(base + readable, kPage, PAGE_NOACCESS, &old)) {
        VirtualFree(base, 0, MEM_RELEASE);
        base = nullptr;
    }
    return {base, readable};
}

void GuardedAllocator::keep(const Pages& pages)
{
    if (m_keptBytes + pages.readable > kMostKeptBytes) {
        VirtualFree(pages.base, 0, MEM_RELEASE);
        return;
    }
    m_kept.emplace(pages.readable, pages.base);
    m_keptBytes += pages.readable;
}

void* GuardedAllocator::AllocMemory(size_t size, const char* file, int line)
{
    if (m_live.size() >= m_most || size == 0 || size > (size_t(1) << 30))
        return PPFX::CPfxMemoryAllocator::AllocMemory(size, file, line);
    const size_t readable = (size + kPage - 1) / kPage * kPage;
    const Pages pages = take(readable);
    if (!pages.base) return PPFX::CPfxMemoryAllocator::AllocMemory(size, file, line);
    // For example, size 10 gives readable 4096 and offset 4086 & ~3 = 4084, so the block's last
    // byte is 2 bytes short of the guard page.
    uint8_t* block = pages.base + ((readable - size) & ~static_cast<size_t>(3));
    m_live.emplace(block, pages);
    return block;
}

void GuardedAllocator::FreeMemory(void* block)
{
    const auto found = m_live.find(block);
    if (found == m_live.end()) {
        PPFX::CPfxMemoryAllocator::FreeMemory(block);
        return;
    }
    const Pages pages = found->second;
    m_live.erase(found);
    keep(pages);
}

} // namespace PfxFuzz
