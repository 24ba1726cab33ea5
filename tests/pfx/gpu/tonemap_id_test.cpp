// The maps over HDR tone-map ids: the operator that follows a pre-map, and the operators an HDR remap can use.
#include "gpu/gputextureutil.h"

#include <gtest/gtest.h>

using namespace PPFX;

TEST(PfxTonemapId, PostTonemapAndRemapAvailability)
{
    struct Case {
        int id;
        int post;
        bool remap;
    };
    const Case cases[] = {
        {-1, -1, false}, {0, 0, false}, {1, 1, false},  {2, 2, true},   {3, 2, true},   {4, 4, true},
        {5, 4, true},    {6, 6, true},  {7, 6, true},   {8, 8, true},   {9, 8, true},   {10, 10, false},
        {11, 10, true},  {12, 1, true}, {13, 10, true}, {14, 14, true}, {15, 14, true}, {16, 16, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HDRTMAP_GetPostTonemap(c.id), c.post) << c.id;
        EXPECT_EQ(HDRTMAP_IsRemapHdrAvailable(c.id), c.remap) << c.id;
    }
}
