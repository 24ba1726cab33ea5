/*
 * Bump allocation for scratch data: kaWiiSimplePool carves one 32-byte-aligned block front to back
 * and frees it all at once, and wiiDoublePool alternates two such pools. Call construct, then
 * init, then allocate with reset or flip, and release at the end. init releases any earlier block
 * itself.
 */
#include "wii/kaWiiSimplePool.h"

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {

namespace {

const char* const kSource = "wii/kaWiiSimplePool";

unsigned int roundUp(unsigned int value, unsigned int multiple)
{
    // Example: roundUp(50, 32) = 81 / 32 x 32 = 64. value + multiple - 1 can wrap near 4 GiB, so
    // the callers clamp first.
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

void kaWiiSimplePool::construct()
{
    _arena = false;
    _base = nullptr;
    _end = nullptr;
    _cursor = nullptr;
    _capacity = 0;
    _used = 0;
    _requested = 0;
    _peakRequested = 0;
    _peakUsed = 0;
}

void kaWiiSimplePool::init(unsigned int size, bool arena)
{
    release();
    _arena = arena;
    // A size within 31 bytes of 4 GiB cannot be raised to a multiple of 32: no block.
    const unsigned int rounded = size > 0xFFFFFFE0u ? 0u : roundUp(size, 32);
    _base = rounded ? static_cast<unsigned char*>(kaMemory::kaMallocAlignedFromPoolTracked(
                          rounded, 32, kaMemoryPoolSystem_function(), 16, "Gfx", "kaWiiSimplePool", kSource, __LINE__))
                    : nullptr;
    // A failed or zero-size block leaves capacity 0, so every later allocate is refused.
    _capacity = _base ? rounded : 0;
    _end = _base ? _base + _capacity : nullptr;
    _cursor = _base;
    _used = 0;
    _requested = 0;
}

void kaWiiSimplePool::release()
{
    if (_base) kaMemory::kaFreeTracked(_base, 16, "Gfx", "kaWiiSimplePool", kSource, __LINE__);
    _base = nullptr;
    _end = nullptr;
    _cursor = nullptr;
    _capacity = 0;
    _used = 0;
}

void kaWiiSimplePool::reset()
{
    // The block and both peaks stay.
    _cursor = _base;
    _used = 0;
    _requested = 0;
}

void* kaWiiSimplePool::allocate(unsigned int size)
{
    // Example: size 5 becomes 8. The clamp keeps roundUp from wrapping.
    const unsigned int rounded = size > 0xFFFFFFFCu ? 0xFFFFFFFCu : roundUp(size, 4);
    if (rounded >= _capacity)
        kaReportError("Allocation request larger than entire vertex blend pool. Configure a larger pool");
    void* result = nullptr;
    // In 64 bits: used + size never wraps.
    if (static_cast<unsigned long long>(_used) + rounded < _capacity) {
        result = _cursor;
        _cursor += rounded;
        _used += rounded;
        if (_used > _peakUsed) _peakUsed = _used;
    } else {
        const unsigned long long wanted = static_cast<unsigned long long>(_used) + rounded;
        kaReportWarning(" Not enough space in vertex blend pool for this allocation. (%d/%d) It will be broken draw.",
                        static_cast<int>(wanted), static_cast<int>(_capacity));
    }
    // The running total saturates at 0xFFFFFFFF instead of wrapping.
    _requested =
        static_cast<unsigned long long>(_requested) + rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu : _requested + rounded;
    if (_requested > _peakRequested) _peakRequested = _requested;
    return result;
}

void wiiDoublePool::construct()
{
    _poolA.construct();
    _poolB.construct();
    _current = nullptr;
}

void wiiDoublePool::init(unsigned int size, bool arena)
{
    _poolA.init(size, arena);
    _poolB.init(size, arena);
    _current = &_poolA;
}

void wiiDoublePool::release()
{
    _poolA.release();
    _poolB.release();
}

void* wiiDoublePool::allocate(unsigned int size)
{
    if (!_current) {
        kaReportWarning(" Not enough space in vertex blend pool for this allocation. (%d/%d) It will be broken draw.",
                        static_cast<int>(size), 0);
        return nullptr;
    }
    return _current->allocate(size);
}

void wiiDoublePool::flip()
{
    // Example: after init A is current. flip empties B and makes it current, and the next flip
    // empties A. A null _current also lands on A.
    if (_current != &_poolA) {
        _poolA.reset();
        _current = &_poolA;
    } else {
        _poolB.reset();
        _current = &_poolB;
    }
}

} // namespace Gfx
} // namespace Vesk
