// The post-effect extension on the Direct3D 9 visual context: attaching, configuring, the device callbacks,
// the allocator bridge to the engine's PPFX pool, the forwarding of the parameter members, and the library
// entry of sollune.
#include "PfxTestCapture.h"
#include "win32DX/Dx9ContextFixture.h"

#include <ppfx/headers/kaPPFXContextExt.h>
#include <ppfx/headers/kaSolluneLibrary.h>

#include "PfxContext.h"
#include "PfxMemoryAllocator.h"
#include "ppfxposteffect.h"

#include "dxCommon/kaDxDevice.h"
#include "wii/kaWiiVisualContext.h"

#include <basken/kaLibrary.h>
#include <basken/kaMemory.h>
#include <basken/kaMemoryPool.h>
#include <basken/kaMetaObject.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace PPFX;

namespace Vesk {
namespace Gfx {
namespace {

// Tests of the post-effect extension on a real Direct3D 9 context; each test creates the extension
// with newExtension() or attached() and keeps it in _ext. SetUp requires that no post-effect
// library allocation is outstanding and records the PPFX pool's block count. TearDown drops _ext
// before releasing the context, because the context's extension list also holds it. It then checks
// that the singleton and the post-effect context are gone, the default allocator is back, no
// allocation is left and the pool has its starting block count.
class PPFXContextExtTest : public Dx9ContextTest {
protected:
    void SetUp() override
    {
        Dx9ContextTest::SetUp();
        // Starting from zero allocations makes the TearDown check measure this test alone.
        ASSERT_EQ(gCurrentMemAllocCount, 0);
        _ppfxPoolBlocks = kaGetMemoryPool(KA_MEMORY_POOL_PPFX)->getBlockCount();
    }
    void TearDown() override
    {
        _ext = static_cast<kaPPFXContextExt*>(nullptr);
        releaseContext(); // the context's extension list holds the extension too
        EXPECT_EQ(kaPPFXContextExt::getInstance(), nullptr);
        EXPECT_EQ(kaPPFXContextExt::getPPFXContext(), nullptr);
        // While an extension lives, the library allocator points at the pool bridge; once the last
        // one is gone it must be the default again.
        EXPECT_EQ(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
        EXPECT_EQ(gCurrentMemAllocCount, 0);
        EXPECT_EQ(kaGetMemoryPool(KA_MEMORY_POOL_PPFX)->getBlockCount(), _ppfxPoolBlocks);
        Dx9ContextTest::TearDown();
    }

    kaPPFXContextExt* newExtension()
    {
        // The new extension stays in _ext until TearDown or the test clears it, and it becomes the
        // singleton that getInstance returns.
        _ext.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "test",
                                                                __FILE__, __LINE__));
        return _ext.getRaw();
    }
    // An extension attached to an opened context.
    kaPPFXContextExt* attached()
    {
        // EXPECT rather than ASSERT, because this helper returns a pointer; a failed open lets the
        // test go on and fail later.
        EXPECT_TRUE(opens());
        kaPPFXContextExt* ext = newExtension();
        ext->setContext(context());
        return ext;
    }
    static int lostFunctions()
    {
        // The device's callback lists may not exist before anything registers, so their count then
        // reads as 0.
        return kaDxDevice::_userDeviceLostFuncList ? kaDxDevice::_userDeviceLostFuncList->getCount() : 0;
    }
    static int resetFunctions()
    {
        return kaDxDevice::_userDeviceResetFuncList ? kaDxDevice::_userDeviceResetFuncList->getCount() : 0;
    }

    kaSmartPointer<kaPPFXContextExt> _ext;
    int _ppfxPoolBlocks = 0;
    // Effect buffers large enough for the glare's levels (the window is 160 x 120).
    PFX_INITPARAM _param = sized(256, 128);
    // Only the two buffer sizes are set; every other member keeps PFX_INITPARAM's defaults.
    static PFX_INITPARAM sized(uint32_t width, uint32_t height)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = width;
        param.m_uiEffectBufferHeight = height;
        return param;
    }
    // Collects the post-effect library's log, which the failure messages print through
    // Capture::text().
    PfxTest::Capture _pfxLog;
};

TEST_F(PPFXContextExtTest, ConfigureBeforeSetContextKeepsTheRecordAndReports)
{
    kaReportCapture reports;
    kaPPFXContextExt* ext = newExtension();
    EXPECT_EQ(kaPPFXContextExt::getInstance(), ext);
    PFX_INITPARAM param;
    param.m_nAuxiliaryRenderSceneBuffers = 3;
    // Without a context configure fails and reports, but it still stores the qualities, flags and
    // record for later use.
    EXPECT_FALSE(ext->configure(2, 4, 0x1000u, &param));
    EXPECT_EQ(1, reports.count());
    EXPECT_STREQ("kaPPFXContextExt not initialized, _vc==0x0, _pPFXContext=0x0.", reports.getLastText());
    EXPECT_EQ(ext->getGlareQuality(), 2);
    EXPECT_EQ(ext->getDepthOfFieldQuality(), 4);
    EXPECT_EQ(ext->getInitFlags(), 0x1000u);
    EXPECT_EQ(ext->getInitParam().m_nAuxiliaryRenderSceneBuffers, 3);
    // A null record keeps the stored one.
    EXPECT_FALSE(ext->configure(1, 1, 0, nullptr));
    EXPECT_EQ(ext->getInitParam().m_nAuxiliaryRenderSceneBuffers, 3);
    // Without a post-effect context the members reach nothing and answer neutral values.
    ext->setTonemapExposure(2.0f);
    EXPECT_EQ(ext->getAspectRatio(), 0.0f);
    float out[4] = {5, 5, 5, 5};
    // With no post-effect context, E_FAIL is returned and out is left untouched (still 5); the PS3
    // getter below likewise leaves its six outputs as they were.
    EXPECT_EQ(ext->getDepthFactorScaleOffset(out), E_FAIL);
    EXPECT_EQ(out[0], 5.0f);
    int values[6] = {1, 2, 3, 4, 5, 6};
    ext->getResourceMemoryAllocateUsed_PS3(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], i + 1);
}

TEST_F(PPFXContextExtTest, AttachesOnlyToADirect3D9ContextAndRegistersTheCallbacksOnce)
{
    ASSERT_TRUE(opens());
    kaPPFXContextExt* ext = newExtension();
    {
        kaReportCapture reports;
        kaSmartPointer<kaWiiVisualContext> wii;
        wii.adopt(static_cast<kaWiiVisualContext*>(
            kaWiiVisualContext::instantiateFromPoolTracked(nullptr, 16, "Gfx", "test", __FILE__, __LINE__)));
        ASSERT_NE(wii.getRaw(), nullptr);
        // A Wii context is refused with a report, and neither the extension nor the singleton gets
        // a context.
        ext->setContext(wii.getRaw());
        EXPECT_EQ(1, reports.countContaining("is not a Direct3D 9 visual context; nothing is attached."));
        EXPECT_EQ(ext->getVisualContext(), nullptr);
        EXPECT_EQ(ext->getContext(), nullptr);
        EXPECT_EQ(kaPPFXContextExt::getPPFXContext(), nullptr);
    }
    const int lost = lostFunctions();
    const int reset = resetFunctions();
    ext->setContext(context());
    EXPECT_EQ(ext->getVisualContext(), static_cast<kaVisualContext*>(context()));
    IPfxContext_Dx9* pfx = kaPPFXContextExt::getPPFXContext();
    ASSERT_NE(pfx, nullptr);
    EXPECT_EQ(pfx->IsAvailable(), 0); // attaching does not initialise the pipeline
    // Attaching to the Direct3D 9 context registers exactly one lost and one reset callback.
    EXPECT_EQ(lostFunctions(), lost + 1);
    EXPECT_EQ(resetFunctions(), reset + 1);
    ext->setContext(context());
    ext->setContext(nullptr);
    ext->setContext(context());
    // Attaching again, detaching and reattaching register nothing further.
    EXPECT_EQ(lostFunctions(), lost + 1);
    EXPECT_EQ(resetFunctions(), reset + 1);
    EXPECT_EQ(kaPPFXContextExt::getPPFXContext(), pfx); // the first post-effect context stays
}

TEST_F(PPFXContextExtTest, AllocatorBridgeTakesEveryPostEffectBlockFromThePool)
{
    kaMemoryPool* pool = kaGetMemoryPool(KA_MEMORY_POOL_PPFX);
    kaPPFXContextExt* ext = newExtension();
    ASSERT_NE(ext, nullptr);
    // Creating the extension alone installs the pool bridge in place of the default allocator.
    EXPECT_NE(gpCurrentMemoryAllocator, &gDefaultMemoryAllocator);
    const int before = pool->getBlockCount();
    void* block = gpCurrentMemoryAllocator->Alloc(100, __FILE__, __LINE__, "probe");
    ASSERT_NE(block, nullptr);
    // Each library allocation is one pool block: allocating 100 bytes adds one, and freeing it
    // takes it away.
    EXPECT_EQ(pool->getBlockCount(), before + 1);
    gpCurrentMemoryAllocator->Free(block);
    EXPECT_EQ(pool->getBlockCount(), before);
    // The post-effect context made by attaching comes from the pool too.
    ASSERT_TRUE(opens());
    ext->setContext(context());
    // After attaching, the pool has grown by exactly the number of library allocations still
    // outstanding.
    EXPECT_EQ(pool->getBlockCount(), before + gCurrentMemAllocCount);
    EXPECT_GT(gCurrentMemAllocCount, 0);
    // The release takes the context and the bridge away (the fixture checks the pool and the allocator).
}

TEST_F(PPFXContextExtTest, ASecondLivingExtensionStaysInert)
{
    kaPPFXContextExt* first = attached();
    kaReportCapture reports;
    kaSmartPointer<kaPPFXContextExt> second;
    second.adopt(kaPPFXContextExt::instantiateFromPoolTracked(nullptr, kaSolluneReflection::tag, nullptr, "test",
                                                              __FILE__, __LINE__));
    // While the first extension lives, a second is made but stays inert and refuses any context.
    EXPECT_EQ(1, reports.countContaining("stays inert."));
    second->setContext(context());
    EXPECT_EQ(1, reports.countContaining("is not the living one; nothing is attached."));
    EXPECT_EQ(second->getVisualContext(), nullptr);
    second = static_cast<kaPPFXContextExt*>(nullptr);
    // Dropping the inert one leaves the first as the singleton, with its post-effect context
    // intact.
    EXPECT_EQ(kaPPFXContextExt::getInstance(), first);
    EXPECT_NE(kaPPFXContextExt::getPPFXContext(), nullptr);
}

TEST_F(PPFXContextExtTest, ConfigureInitialisesAndTheResetReconfigures)
{
    kaPPFXContextExt* ext = attached();
    PFX_INITPARAM param;
    param.m_uiEffectBufferWidth = 256;
    param.m_uiEffectBufferHeight = 128;
    ASSERT_TRUE(ext->configure(0, -1, 0, &param)) << PfxTest::Capture::text();
    IPfxContext_Dx9* pfx = kaPPFXContextExt::getPPFXContext();
    // IsAvailable reads 0 after attach, 1 once configured, and 2 inside a post-effect scene.
    EXPECT_EQ(pfx->IsAvailable(), 1);
    EXPECT_EQ(ext->getDevParam().m_pD3DDevice, device());
    EXPECT_EQ(ext->getDevParam().m_pOutputSurface, nullptr);
    // 2.0 equals 256 / 128 of the effect buffer, not the window's 160 / 120.
    EXPECT_FLOAT_EQ(ext->getAspectRatio(), 2.0f);
    ext->setTonemapExposure(3.0f);
    CPostEffect* pipeline = pfx->GetPostEffect();
    EXPECT_EQ(pipeline->GetTonemapExposure(), 3.0f);
    // A frame through the extension.
    float clear[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    context()->beginDraw();
    ext->beginPostEffectScene(1, clear, 1.0f, 0, -1);
    EXPECT_EQ(pfx->IsAvailable(), 2);
    ext->endPostEffectScene(0, 0);
    EXPECT_EQ(pfx->IsAvailable(), 1);
    context()->endDraw();
    // The device reset runs the lost and reset callbacks: the pipeline comes back with the same configuration
    // (and the default settings).
    IGPUDevice* wrapper = pipeline->GetGPUDevice();
    ASSERT_TRUE(context()->resetDevice());
    EXPECT_EQ(pfx->IsAvailable(), 1);
    EXPECT_EQ(pfx->GetPostEffect(), pipeline);
    EXPECT_EQ(pipeline->GetGPUDevice(), wrapper);
    // The reset keeps the same pipeline and device wrapper and the same aspect, but the exposure
    // set earlier is back to 1.
    EXPECT_EQ(pipeline->GetTonemapExposure(), 1.0f);
    EXPECT_FLOAT_EQ(ext->getAspectRatio(), 2.0f);
}

TEST_F(PPFXContextExtTest, HueTurnsInTheYCbCrPlane)
{
    kaPPFXContextExt* ext = attached();
    ASSERT_TRUE(ext->configure(0, -1, 0, &_param)) << PfxTest::Capture::text();
    ext->initializeMatrix(PFXMTX_COLOR);
    ext->multiplyMatrixColorHue(PFXMTX_COLOR, 0.7f);
    float matrix[16] = {};
    ASSERT_EQ(ext->getColorMatrix(matrix), S_OK);
    // The same turn asked of a pipeline of our own, once in the YCbCr plane and once not.
    float expected[16] = {}, other[16] = {};
    {
        CPostEffect reference;
        reference.InitializeMatrix(PFXMTX_COLOR);
        reference.MultiplyMatrixColorHue(PFXMTX_COLOR, 0.7f, true);
        reference.GetColorMatrix(expected);
        reference.InitializeMatrix(PFXMTX_COLOR);
        reference.MultiplyMatrixColorHue(PFXMTX_COLOR, 0.7f, false);
        reference.GetColorMatrix(other);
    }
    // memcmp demands bit-for-bit equality with the YCbCr turn and inequality with the other turn,
    // so the extension's hue call must match the one made with the true flag.
    EXPECT_EQ(0, std::memcmp(matrix, expected, sizeof(matrix)));
    EXPECT_NE(0, std::memcmp(matrix, other, sizeof(matrix)));
}

TEST_F(PPFXContextExtTest, AReleasedExtensionIgnoresTheCallbacks)
{
    kaPPFXContextExt* ext = attached();
    ASSERT_TRUE(ext->configure(0, -1, 0, &_param)) << PfxTest::Capture::text();
    // Off the context's list and released: the callbacks stay registered with the device.
    ext->setContext(nullptr);
    context()->getExtList()->removeAll();
    _ext = static_cast<kaPPFXContextExt*>(nullptr);
    EXPECT_EQ(kaPPFXContextExt::getInstance(), nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, 0);
    // The callbacks outlive the extension; applying them by hand below must neither report nor
    // allocate anything in the library.
    ASSERT_GT(lostFunctions(), 0);
    kaReportCapture reports;
    kaDxDevice::_userDeviceLostFuncList->apply(device());
    kaDxDevice::_userDeviceResetFuncList->apply(device());
    EXPECT_EQ(0, reports.count());
    EXPECT_EQ(gCurrentMemAllocCount, 0); // nothing of the library was made again
}

TEST_F(PPFXContextExtTest, LibraryEntryRegistersTheExtension)
{
    // The library entry registers the extension's meta type after its dependency, kaVisualContext,
    // together with the six fields checked below.
    sollune_arkRegister();
    kaMetaObject* meta = kaPPFXContextExt::getClassMeta();
    ASSERT_NE(meta, nullptr);
    EXPECT_STREQ(meta->getName(), "kaPPFXContextExt");
    EXPECT_EQ(meta->getParent(), kaContextExt::getClassMeta());
    EXPECT_NE(kaVisualContext::getClassMeta(), nullptr); // its dependency registered first
    for (const char* name :
         {"_vc", "_iGlareQuality", "_iDepthOfFieldQuality", "_uiInitFlags", "_initParam", "_devParam"})
        EXPECT_NE(meta->getMetaField(name), nullptr) << name;
    kaSmartPointer<kaLibrary> library;
    // The library object can still be created after registration.
    createLibraryObject(library);
    EXPECT_NE(library.getRaw(), nullptr);
}

} // namespace
} // namespace Gfx
} // namespace Vesk
