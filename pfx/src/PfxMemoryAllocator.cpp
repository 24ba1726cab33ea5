// Tracked allocation of the post-effects library.
#include "PfxMemoryAllocator.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace PPFX {

SOLLUNE_API CPfxMemoryAllocator gDefaultMemoryAllocator;
// Every PFX_NEW, PFX_NEW_ARRAY and delete form reads this pointer at the time of the call. It
// starts at the built-in allocator.
SOLLUNE_API CPfxMemoryAllocator* gpCurrentMemoryAllocator = &gDefaultMemoryAllocator;
SOLLUNE_API int32_t gCurrentMemAllocCount = 0;
SOLLUNE_API int64_t gCurrentMemAllocSize = 0;
SOLLUNE_API int64_t gMaxMemAllocSize = 0;
SOLLUNE_API uint32_t gMemAllocSerial = 0;
// Trap switch: all ones means no trap. Setting N warns and asserts when the request with serial N
// succeeds. Serials start at 0, so N = 5 traps the sixth request.
SOLLUNE_API uint32_t gMemAllocBreakSerial = 0xFFFFFFFFu;
SOLLUNE_API PFX_MEMORYHEADER gMemAllocList = {};

void* CPfxMemoryAllocator::AllocMemory(size_t size, const char* /*file*/, int /*line*/)
{
    return std::malloc(size);
}

void CPfxMemoryAllocator::FreeMemory(void* block)
{
    std::free(block);
}

void* CPfxMemoryAllocator::Alloc(size_t size, const char* file, int line, const char* name)
{
    PFX_MEMORYHEADER* header = nullptr;
    // Guard against size_t wrap. For a size above SIZE_MAX minus the header size, no allocation is
    // attempted and null is returned, yet the serial still advances.
    if (size <= SIZE_MAX - sizeof(PFX_MEMORYHEADER))
        header = static_cast<PFX_MEMORYHEADER*>(AllocMemory(size + sizeof(PFX_MEMORYHEADER), file, line));

    // Only a block that was obtained counts as outstanding; the serial advances for every request.
    if (header) {
        ++gCurrentMemAllocCount;
        header->m_pszFile = file;
        header->m_iLine = line;
        header->m_pszName = name;
        header->m_uiSize = size;
        header->m_uiSerial = gMemAllocSerial;
        header->m_pReserved = nullptr;
        // Links the block as the newest: it points to the previous newest as its older block, that
        // block points back to it, and the anchor now points to it. Because the newest block's
        // m_pNewer is the anchor, Free can write through m_pNewer without a null check.
        header->m_pOlder = gMemAllocList.m_pOlder;
        if (header->m_pOlder) header->m_pOlder->m_pNewer = header;
        header->m_pNewer = &gMemAllocList;
        gMemAllocList.m_pOlder = header;

        gCurrentMemAllocSize += static_cast<int64_t>(size);
        if (gCurrentMemAllocSize > gMaxMemAllocSize) gMaxMemAllocSize = gCurrentMemAllocSize;

        // The trap fires after the block is linked and counted, so the block already shows in the
        // list when the assertion stops.
        if (gMemAllocBreakSerial != 0xFFFFFFFFu && gMemAllocBreakSerial == gMemAllocSerial) {
            PFX_WARNING("CPfxMemoryAllocator::Alloc(): The memory allocation trap. (indicated "
                        "SetMemoryAllocationBreak(%d))\n",
                        static_cast<int>(gMemAllocBreakSerial));
            PFX_ASSERT(false);
        }
    }
    ++gMemAllocSerial;
    // The caller's bytes start right behind the header; Free steps back by one header to find it.
    return header ? header + 1 : nullptr;
}

void CPfxMemoryAllocator::Free(void* pointer)
{
    if (!pointer) return;
    PFX_MEMORYHEADER* header = static_cast<PFX_MEMORYHEADER*>(pointer) - 1;
    // Unlinking mirrors the insert: the newer neighbour (possibly the anchor) skips this block,
    // and an older neighbour, if any, points back to the newer one. The pointer must come from
    // Alloc, because the header in front of it is read without checks.
    header->m_pNewer->m_pOlder = header->m_pOlder;
    if (header->m_pOlder) header->m_pOlder->m_pNewer = header->m_pNewer;
    --gCurrentMemAllocCount;
    // The size subtracted is the one recorded in the header, so the byte counter matches what
    // Alloc added.
    gCurrentMemAllocSize -= static_cast<int64_t>(header->m_uiSize);
    FreeMemory(header);
}

namespace {

void PrintDumpLine(const char* line)
{
    PfxDebugPrintf("%s", line);
}

} // namespace

void CPfxMemoryAllocator::DumpMemoryInfo(PFX_MEMORYDUMPOUTPUTFUNC output)
{
    if (!output) output = PrintDumpLine;
    char line[256];

    output("-----------------------------------\n");
    output("PPFX: Dumping memory usage info.\n");
    std::snprintf(line, sizeof(line),
                  "PPFX: Max simultaneously allocated memory: %" PRId64 " bytes (%.2f KB / %.2f MB).\n",
                  gMaxMemAllocSize, gMaxMemAllocSize / 1024.0, gMaxMemAllocSize / 1024.0 / 1024.0);
    output(line);

    // Any block still linked at dump time is reported as a leak, listed from the newest to the
    // oldest.
    if (gMemAllocList.m_pOlder) {
        output("PPFX: Detected memory leaks...\n");

        // The address is printed in full: as many hex digits as a pointer has nibbles.
        static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "pointers of 4 or 8 bytes");
        const char* addressFormat = sizeof(void*) == 8 ? "0x%016" PRIx64 : "0x%08" PRIx32;
        char format[64];
        // Builds the line format in two steps: each %% becomes %, and the address conversion is
        // spliced in. On 64-bit builds the address part therefore reads 0x%016 followed by
        // PRIx64's conversion.
        std::snprintf(format, sizeof(format), "%%s(%%d) : {%%d} %%s %s, %%d bytes long.\n", addressFormat);

        for (const PFX_MEMORYHEADER* block = gMemAllocList.m_pOlder; block; block = block->m_pOlder) {
            const char* name = block->m_pszName ? block->m_pszName : "";
            // The address printed is the one Alloc returned, not the header's.
            const uintptr_t address = reinterpret_cast<uintptr_t>(block + 1);
            if constexpr (sizeof(void*) == 8)
                std::snprintf(line, sizeof(line), format, block->m_pszFile, static_cast<int>(block->m_iLine),
                              static_cast<int>(block->m_uiSerial), name, static_cast<uint64_t>(address),
                              static_cast<int>(block->m_uiSize));
            else
                std::snprintf(line, sizeof(line), format, block->m_pszFile, static_cast<int>(block->m_iLine),
                              static_cast<int>(block->m_uiSerial), name, static_cast<uint32_t>(address),
                              static_cast<int>(block->m_uiSize));
            output(line);
        }
    } else {
        output("PPFX: Did not detect any memory leaks.\n");
    }
    output("-----------------------------------\n");
}

HRESULT SetMemoryAllocator(CPfxMemoryAllocator* allocator)
{
    // Blocks are freed through whichever allocator is current at delete time. Switching while any
    // are outstanding would hand them to a FreeMemory that did not make them.
    if (gCurrentMemAllocCount != 0) {
        PFX_ERROR("SetMemoryAllocator(): Call when any pfx interface is not instantiated yet.\n");
        PFX_ASSERT(!gCurrentMemAllocCount);
        return E_FAIL;
    }
    gpCurrentMemoryAllocator = allocator ? allocator : &gDefaultMemoryAllocator;
    return S_OK;
}

} // namespace PPFX
