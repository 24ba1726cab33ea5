// The end-of-run check of pellory_tests beside the graphics tests' own (compiled in from tests/gfx: the
// tracked-memory check and the graphics library's process-state reset): the notice "Plane draw" came
// once in the whole run when frames were drawn, never more.
#include "PelloryTestSupport.h"

namespace {

class PlaneDrawNoticeCheck : public ::testing::Environment {
public:
    void TearDown() override
    {
        using namespace Vesk::PelloryTest;
        EXPECT_LE(gPlaneDrawNotices, 1);
        if (gFramesDrawn > 0) {
            EXPECT_EQ(gPlaneDrawNotices, 1);
        }
    }
};

::testing::Environment* const gPlaneDrawNoticeCheck = ::testing::AddGlobalTestEnvironment(new PlaneDrawNoticeCheck);

} // namespace
