#ifndef GFX_IMAGE_KAPNGCALLBACKS_H
#define GFX_IMAGE_KAPNGCALLBACKS_H

// libpng's callbacks of the PNG reader and writer. libpng's blocks come from the memory pool that the
// load or save hands libpng as its memory pointer (a Memory record of its own, passed to
// png_create_read_struct_2 / png_create_write_struct_2), tracked under the record's description; an
// error is reported ("INTERNAL PNG ERROR: ...") and jumps back to the reader's or writer's set-up
// point; a warning is reported ("PNG WARN: ...").

#include <png.h>

namespace Vesk {
class kaMemoryPool;

namespace Gfx {
namespace kaPngCallbacks {

// libpng's memory pointer: where one load's or save's blocks come from. It lives as long as libpng's
// structures.
struct Memory {
    kaMemoryPool* pool;
    const char* description;
};

png_voidp allocate(png_structp png, png_alloc_size_t size);
void free(png_structp png, png_voidp block);
void error(png_structp png, png_const_charp message);
void warning(png_structp png, png_const_charp message);

// Frees a block of the graphics library (null: nothing).
void freeBlock(void* block);

} // namespace kaPngCallbacks
} // namespace Gfx
} // namespace Vesk

#endif
