// The outstanding-bytes counters of the tracked allocator are 64-bit: blocks larger than 2 GiB in all
// neither wrap the count nor the peak.
#include "PfxMemoryAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using namespace PPFX;

namespace {

// Hands out only room for the header (Alloc writes nothing behind it), whatever the size asked.
class CHeaderOnlyAllocator : public CPfxMemoryAllocator {
public:
    void* AllocMemory(size_t, const char*, int) override { return std::malloc(sizeof(PFX_MEMORYHEADER)); }
    void FreeMemory(void* block) override { std::free(block); }
};

} // namespace

TEST(PfxAllocatorCounters, LargeBlocksAreCountedIn64Bits)
{
    CHeaderOnlyAllocator allocator;
    ASSERT_EQ(S_OK, SetMemoryAllocator(&allocator));
    const int64_t before = gCurrentMemAllocSize;
    const size_t large = size_t(3) << 30; // 3 GiB: beyond a signed 32-bit count
    void* first = gpCurrentMemoryAllocator->Alloc(large, __FILE__, __LINE__, "large");
    void* second = gpCurrentMemoryAllocator->Alloc(large, __FILE__, __LINE__, "large");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(before + 2 * static_cast<int64_t>(large), gCurrentMemAllocSize);
    EXPECT_GE(gMaxMemAllocSize, 2 * static_cast<int64_t>(large));
    gpCurrentMemoryAllocator->Free(second);
    gpCurrentMemoryAllocator->Free(first);
    EXPECT_EQ(before, gCurrentMemAllocSize);
    EXPECT_EQ(S_OK, SetMemoryAllocator(nullptr));
    gMaxMemAllocSize = 0; // as in a fresh library, for the tests that read the peak
}
