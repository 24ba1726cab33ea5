#ifndef GFX_COMMON_KAEDITSCRATCH_H
#define GFX_COMMON_KAEDITSCRATCH_H

// Where an edit-window accessor points after a failed check (no data, no stride, an element past the
// window): a zeroed element of the accessor's type that belongs to no array, so that neither a read
// nor a write through the result reaches memory the window does not cover.

namespace Vesk {
namespace Gfx {

template <class T>
T& kaEditScratch()
{
    static T scratch;
    scratch = T();
    return scratch;
}

} // namespace Gfx
} // namespace Vesk

#endif
