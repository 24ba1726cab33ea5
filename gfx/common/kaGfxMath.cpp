/*
 * Clamps a float to [min, max]; when min exceeds max, min wins.
 */
#include <kaGfx/kaGfxMath.h>

namespace Vesk {
namespace Gfx {

float clampFloat(float value, float min, float max)
{
    if (min > value) return min;
    if (max < value) return max;
    return value;
}

} // namespace Gfx
} // namespace Vesk
