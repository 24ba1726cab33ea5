// At the end of the run nothing of ours may be left: no tracked block of the post-effects library and no
// object of the Direct3D 9 test seam.
#include "D3D9Seam.h"
#include "PfxMemoryAllocator.h"

#include <gtest/gtest.h>

namespace {

class PfxLeakCheck : public ::testing::Environment {
public:
    void TearDown() override
    {
        EXPECT_EQ(PPFX::gCurrentMemAllocCount, 0) << "tracked blocks left at the end of the run";
        EXPECT_EQ(PPFX::gCurrentMemAllocSize, 0);
        EXPECT_EQ(VeskTest::D3D9Seam::liveObjects(), 0) << "test seam objects left at the end of the run";
    }
};

const ::testing::Environment* const s_leakCheck = ::testing::AddGlobalTestEnvironment(new PfxLeakCheck);

} // namespace
