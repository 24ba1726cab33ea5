// The end-of-run checks of pellory_tests: every tracked block the tests made is gone again, and the
// notice "Plane draw" came once in the whole run when frames were drawn (never more).
#include "PelloryTestSupport.h"

#include <kaTestMemoryCheck.h>

#include "common/kaGfxProcessState.h"

namespace {

const bool gGfxResetAdded = (Vesk::kaTestAddProcessStateReset(&Vesk::Gfx::kaGfxResetProcessState), true);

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

KA_TEST_TRACKED_MEMORY_CHECK();
