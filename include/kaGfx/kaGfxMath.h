#ifndef KAGFX_KAGFXMATH_H
#define KAGFX_KAGFXMATH_H

#include <kaGfx/DravikApi.h>

namespace Vesk {
namespace Gfx {

// min when min is greater than value, else max when max is less than value, else value. The lower
// bound is tested first (with min above max, values below min give min and all others max); a NaN
// value comes back unchanged and a NaN bound never takes effect.
DRAVIK_API float clampFloat(float value, float min, float max);

} // namespace Gfx
} // namespace Vesk

#endif
