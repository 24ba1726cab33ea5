// The library's float clamp.
#include "GfxTestClasses.h"

#include <kaGfx/kaGfxMath.h>

#include <cmath>
#include <limits>

using namespace Vesk::Gfx;

// Each row gives the value, bounds and expected result. With min 2 and max 1, the value 1.5 lies
// below min and gives 2, while 2.0 does not and gives max. A NaN bound takes no effect, so (5,
// NaN, 1) gives 1 and (5, NaN, NaN) gives 5.
TEST(ClampFloatTest, LowerBoundFirstNaNUnchangedAndNaNBoundsIgnored)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, min, max, expected;
    };
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 0.5f},
        {-0.5f, 0.0f, 1.0f, 0.0f},
        {1.5f, 0.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 1.0f},
        {-inf, 0.0f, 1.0f, 0.0f},
        {inf, 0.0f, 1.0f, 1.0f},
        // min above max: below min gives min, everything else max.
        {0.5f, 2.0f, 1.0f, 2.0f},
        {1.5f, 2.0f, 1.0f, 2.0f},
        {3.0f, 2.0f, 1.0f, 1.0f},
        {2.0f, 2.0f, 1.0f, 1.0f},
        // NaN bounds never take effect.
        {5.0f, nan, 1.0f, 1.0f},
        {-5.0f, 0.0f, nan, 0.0f},
        {5.0f, nan, nan, 5.0f},
    };
    for (const Case& c : cases) {
        // The streamed message prints the arguments of a failing row, since the loop alone does
        // not say which row failed.
        EXPECT_EQ(c.expected, clampFloat(c.value, c.min, c.max))
            << "clampFloat(" << c.value << ", " << c.min << ", " << c.max << ")";
    }
    // A NaN value comes back as NaN, also when min exceeds max.
    EXPECT_TRUE(std::isnan(clampFloat(nan, 0.0f, 1.0f)));
    EXPECT_TRUE(std::isnan(clampFloat(nan, 2.0f, 1.0f)));
}
