/*
 * Connects libpng to the engine: allocate takes blocks from the pool named in the Memory record
 * libpng holds as its memory pointer, free and freeBlock release those blocks, and error and
 * warning pass libpng's messages to the engine's reports.
 */
#include "image/kaPngCallbacks.h"

#include <kaGfx/kaGfxMemory.h>

#include <basken/kaMemory.h>
#include <basken/kaReport.h>

namespace Vesk {
namespace Gfx {
namespace kaPngCallbacks {

png_voidp allocate(png_structp png, png_alloc_size_t size)
{
    const Memory* memory = static_cast<const Memory*>(png_get_mem_ptr(png));
    if (!memory) return nullptr;
    return kaMemory::kaMallocFromPoolTracked(size, memory->pool, 16, "Gfx", memory->description, __FILE__, __LINE__, 0);
}

void free(png_structp, png_voidp block)
{
    freeBlock(block);
}

void error(png_structp png, png_const_charp message)
{
    kaReportError("INTERNAL PNG ERROR: %s", message ? message : "");
    // png_longjmp does not return; it lands at the setjmp of decode or encode.
    png_longjmp(png, 1);
}

void warning(png_structp, png_const_charp message)
{
    kaReportWarning("PNG WARN: %s", message ? message : "");
}

void freeBlock(void* block)
{
    if (block) kaFreeTrackedInline(block, 16, "Gfx", nullptr, __FILE__, __LINE__, 0);
}

} // namespace kaPngCallbacks
} // namespace Gfx
} // namespace Vesk
