#ifndef GFX_COMMON_KAPSX2SWIZZLE_H
#define GFX_COMMON_KAPSX2SWIZZLE_H

// The PlayStation 2 layouts of palette indices: 8-bit (PSMT8) and 4-bit (PSMT4) indices arranged so that
// the texture uploads as 32-bit texels (PSMCT32). Sides are powers of two from 1 to 1024; the swizzled
// data takes width x height bytes (8-bit) or width x height / 2 bytes (4-bit), written as one run.

namespace Vesk {
namespace Gfx {
namespace kaPsx2Swizzle {

// Bytes of the swizzled data of an image (0 when the sides are not allowed).
int swizzledSize(int width, int height, bool fourBit);

// Linear rows (pitch bytes apart; 4-bit rows hold two indices a byte, the first in the low nibble) into
// the swizzled run. False (warned) when a side is not an allowed power of two.
bool swizzle(const unsigned char* linear, int pitch, int width, int height, bool fourBit, unsigned char* swizzled);

// The inverse: the swizzled run back into linear rows.
bool unswizzle(const unsigned char* swizzled, int width, int height, bool fourBit, unsigned char* linear, int pitch);

} // namespace kaPsx2Swizzle
} // namespace Gfx
} // namespace Vesk

#endif
