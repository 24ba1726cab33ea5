// At the end of the run the program has left nothing behind that the extension and the pipeline made: no
// block in the engine's post-effect pool, no object in the post-effect library's resource registry (and no
// reference it counts). The tracked blocks of every pool, the post-effect library's tracked blocks and the
// Direct3D objects of the test seam are checked by the environments the program shares with the graphics and
// post-effect tests.
#include "gpu/GPUResourceManage.h"

#include <basken/kaMemoryPool.h>

#include <gtest/gtest.h>

namespace {

class PpfxAfterRunCheck : public ::testing::Environment {
public:
    void SetUp() override
    {
        _poolBlocks = PoolBlocks();
        _registered = PPFX::CGPUResourceManage::GetRegisteredGPUResourceArrayCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(PoolBlocks(), _poolBlocks) << "post-effect pool blocks left at the end of the run";
        EXPECT_EQ(PPFX::CGPUResourceManage::GetRegisteredGPUResourceArrayCount(), _registered)
            << "post-effect resources left in the registry at the end of the run";
        EXPECT_EQ(PPFX::CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
        EXPECT_EQ(PPFX::CGPUResourceManage::GetStaticGPUDevice(), nullptr);
    }

private:
    static int PoolBlocks()
    {
        Vesk::kaMemoryPool* pool = Vesk::kaGetMemoryPool(Vesk::KA_MEMORY_POOL_PPFX);
        return pool ? pool->getBlockCount() : 0;
    }

    int _poolBlocks = 0;
    int32_t _registered = 0;
};

const ::testing::Environment* const s_afterRunCheck = ::testing::AddGlobalTestEnvironment(new PpfxAfterRunCheck);

} // namespace
