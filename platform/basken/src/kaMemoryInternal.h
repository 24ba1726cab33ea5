#ifndef BASKEN_SRC_KAMEMORYINTERNAL_H
#define BASKEN_SRC_KAMEMORYINTERNAL_H

#include <basken/kaMemory.h>

#include <cstddef>

namespace Vesk {

// Lies right before every block a pool gives out (48 bytes, so blocks stay 16-byte aligned).
struct kaMemoryBlockHeader {
    kaMemoryPool* pool;
    kaMemoryBlockHeader* prev;
    kaMemoryBlockHeader* next;
    size_t size;
    size_t alignment;
    unsigned int offset; // from the start of the system allocation to the block
    unsigned int magic;
};
static_assert(sizeof(kaMemoryBlockHeader) % 16 == 0, "block header must keep blocks 16-byte aligned");

// The header of a live pool block, or null.
kaMemoryBlockHeader* kaMemoryHeaderOf(const void* block);

// Hands a record to the allocation recorder, when one is installed.
void kaMemoryRecord(kaAllocationRecord::Kind kind, kaMemoryPool* pool, const void* block, size_t size, size_t alignment,
                    unsigned int tag, const char* category, const char* name, const char* description, const char* file,
                    int line, int depth);

} // namespace Vesk

#endif
