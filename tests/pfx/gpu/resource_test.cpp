// GPU resources on the real device: wrapper reference counts, GPU byte accounting, pools, level surfaces,
// sampler state modes of textures and writing pixels from memory.
#include "GPUTestFixture.h"
#include "gpu/GPUUtil.h"

#include <cstring>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Runs each GPU wrapper against a real Direct3D 9 device and checks reference counts, the device's
// counter of GPU bytes, pool choice, mip-level surfaces, sampler state modes and writing pixels
// from memory. Each test gets a fresh device from SetUp, and TearDown requires that device's byte
// counter to be back at zero. Every test therefore releases all it creates, or resets the counter
// itself. Results are judged by returned HRESULTs, by the list of assertion conditions that fired
// (AssertConditions after Capture::clear) and by captured log text. Failure tests build a second
// device over a D3D9Seam, which injects error codes per Direct3D call name and counts calls; those
// tests release that device themselves.
class PfxGpuResource : public PfxTest::GpuTest {
protected:
    void SetUp() override
    {
        PfxTest::GpuTest::SetUp();
        // With no argument CreateDevice wraps the fixture's own Direct3D device. The failure tests
        // pass seam.device() instead to get a device whose calls can be made to fail.
        m_gpu = CreateDevice();
    }
    void TearDown() override
    {
        if (m_gpu) {
            // Each creation adds its bytes to this counter and each release subtracts them, so a
            // leaked or wrongly counted resource shows up here as a nonzero value.
            EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 0);
            m_gpu->Release();
        }
        PfxTest::GpuTest::TearDown();
    }

    // Only the HRESULT is used; the quality level count written to levels is ignored.
    bool Supports4xMultisampling()
    {
        DWORD levels = 0;
        // If this fails, SurfacesCountTheirBytes skips its multisampled part after its other
        // checks have already run.
        return SUCCEEDED(m_gpu->CheckDeviceMultiSampleType(D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, &levels));
    }

    // Reads pixel (x, y) of a lockable surface.
    DWORD LockedPixel(IDirect3DSurface9* surface, UINT x, UINT y) { return ReadPixel(surface, x, y); }

    IGPUDevice* m_gpu = nullptr;
};

// Builds an opaque test image with pixel i = y * width + x, so pixel (x, y) is image[y * width +
// x], and neighbouring pixels differ. For example index 21 is 0xFF000000 | 21 * 0x010203 =
// 0xFF152A3F.
std::vector<DWORD> Pattern(UINT width, UINT height)
{
    std::vector<DWORD> pixels(width * height);
    for (UINT i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i * 0x010203u);
    return pixels;
}

} // namespace

TEST_F(PfxGpuResource, WrapperReferenceCount)
{
    IGPUSurface* surface = nullptr;
    ASSERT_EQ(m_gpu->CreateSurface(4, 4, GPUFMT_A8R8G8B8, &surface, GPUCREATE_POOL_SYSTEMMEM), S_OK);
    // The allocation count is taken after creation, so only what the final Release frees is
    // measured.
    const int32_t blocks = gCurrentMemAllocCount;
    EXPECT_EQ(surface->GetRefCount(), 1u);
    EXPECT_EQ(surface->AddRef(), 2u);
    EXPECT_EQ(surface->Release(), 1u);
    EXPECT_EQ(surface->Release(), 0u);
    // The last Release frees exactly one heap block, the wrapper itself.
    EXPECT_EQ(gCurrentMemAllocCount, blocks - 1);
}

TEST_F(PfxGpuResource, SurfacesCountTheirBytes)
{
    IGPUSurface* target = nullptr;
    ASSERT_EQ(m_gpu->CreateRenderTarget(256, 128, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &target), S_OK);
    // 256 x 128 pixels x 4 bytes of A8R8G8B8 = 131072.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 131072);
    EXPECT_TRUE(target->IsGPUResourceOwner());
    EXPECT_EQ(target->GetOrigin(), EGPURO_RESOURCEOBJECT);
    EXPECT_EQ(target->GetUsage(), static_cast<uint32_t>(GPUUSAGE_RENDERTARGET));
    EXPECT_EQ(target->GetResourceType(), EGPURT_SURFACE);
    EXPECT_EQ(target->GetD3DResourceType(), D3DRTYPE_SURFACE);
    EXPECT_NE(target->GetFormatCapability() & GPUUSAGE_RENDERTARGET, 0u);
    GPUPIXELDESC pd;
    ASSERT_EQ(target->GetPixelDesc(&pd), S_OK);
    EXPECT_EQ(pd.m_eFormat, GPUFMT_A8R8G8B8);
    EXPECT_EQ(pd.m_eResourceType, EGPURT_SURFACE);
    EXPECT_EQ(pd.m_uiWidth, 256u);
    EXPECT_EQ(pd.m_uiHeight, 128u);
    Capture::clear();
    // A null out-parameter is refused with E_INVALIDARG, and the assertion names the parameter.
    EXPECT_EQ(target->GetPixelDesc(nullptr), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"pPixelDesc"});
    IGPUSurface* depth = nullptr;
    ASSERT_EQ(m_gpu->CreateDepthStencilSurface(64, 32, GPUFMT_D24S8, GPUMULTISAMPLE_NONE, 0, &depth), S_OK);
    // The depth surface adds 64 x 32 x 4 bytes for D24S8 = 8192.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 131072 + 8192);
    depth->Release();
    target->Release();
    // Releasing both subtracts exactly what was added, so the counter is back at zero.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 0);

    // Usage 0x3 makes a render target: bit 0x1 is tested first.
    IGPUSurface* both =
        IGPUSurface::CreateSurface(m_gpu, 8, 8, GPUFMT_A8R8G8B8, 0x3, GPUMULTISAMPLE_NONE, 0, 0, nullptr, 0);
    ASSERT_NE(both, nullptr);
    D3DSURFACE_DESC desc;
    both->GetD3DSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    both->Release();

    // The skip comes after the single-sample checks, so those still count on devices without 4x
    // support.
    if (!Supports4xMultisampling()) GTEST_SKIP() << "the device has no 4x multisampling";
    ASSERT_EQ(m_gpu->CreateRenderTarget(256, 128, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_4_SAMPLES, 0, &target), S_OK);
    // Multisampled targets are counted per sample: 256 x 128 x 4 bytes x 4 samples = 524288.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 524288);
    // depth is reused here for a second multisampled render target; 640 x 480 x 4 x 4 = 4915200
    // bytes.
    ASSERT_EQ(m_gpu->CreateRenderTarget(640, 480, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_4_SAMPLES, 0, &depth), S_OK);
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 524288 + 4915200);
    // Multisampled containers cannot be written; the image is tested first.
    const DWORD pixel = 0;
    Capture::clear();
    // A null image fails on the pImage check and returns before the multisample check is reached,
    // so each call reports exactly one condition.
    EXPECT_EQ(target->ValidateWritePixels(nullptr, 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(target->WritePixels(&pixel, 0, 0, false), E_NOTIMPL);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"pImage", L"pd.m_eMultisampleType == GPUMULTISAMPLE_NONE"}));
    depth->Release();
    // Only the first target's 524288 bytes remain after the second is released.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 524288);
    target->Release();
}

TEST_F(PfxGpuResource, TexturesCountEveryLevel)
{
    IGPUTexture* texture = nullptr;
    // Level count 0 asks for the full chain: 256, 128 and so on down to 1 gives 9 levels.
    ASSERT_EQ(m_gpu->CreateTexture(256, 256, 0, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0), S_OK);
    EXPECT_EQ(texture->GetNumMipLevels(), 9u);
    EXPECT_EQ(texture->GetLevelCount(), 9u);
    // All levels are counted: 4 x (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1) = 4 x
    // 87381 = 349524.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 349524);
    EXPECT_EQ(texture->GetOrigin(), EGPURO_TEXTURE);
    EXPECT_EQ(texture->GetResourceType(), EGPURT_TEXTURE);
    EXPECT_EQ(texture->GetCreateFlags(), 0u);
    EXPECT_NE(texture->GetFormatCapability() & GPUUSAGE_QUERY_FILTER, 0u);
    EXPECT_TRUE(texture->IsUsageQuerySupported(GPUUSAGE_QUERY_FILTER | GPUUSAGE_QUERY_SRGBWRITE));
    texture->Release();
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 0);

    ASSERT_EQ(m_gpu->CreateTexture(64, 16, 3, GPUUSAGE_RENDERTARGET, GPUFMT_A16B16G16R16F, GPUMULTISAMPLE_NONE, 0,
                                   &texture, 0),
              S_OK);
    // A16B16G16R16F is 8 bytes per pixel; three levels of 64x16, 32x8 and 16x4 give 8 x 1344 =
    // 10752 bytes.
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 8 * (64 * 16 + 32 * 8 + 16 * 4));
    texture->Release();
}

// Shows how usage and creation flags map to a Direct3D pool. Render-target usage takes the default
// pool, no flag means managed, and when the managed and default flags are both set, managed wins.
TEST_F(PfxGpuResource, PoolSelection)
{
    const struct {
        uint32_t usage;
        uint32_t flags;
        D3DPOOL pool;
    } cases[] = {{GPUUSAGE_RENDERTARGET, 0, D3DPOOL_DEFAULT},
                 {0, 0, D3DPOOL_MANAGED},
                 {0, GPUCREATE_POOL_SYSTEMMEM, D3DPOOL_SYSTEMMEM},
                 {0, GPUCREATE_POOL_DEFAULT, D3DPOOL_DEFAULT},
                 {0, GPUCREATE_POOL_MANAGED | GPUCREATE_POOL_DEFAULT, D3DPOOL_MANAGED}};
    for (const auto& c : cases) {
        IGPUTexture* texture = nullptr;
        ASSERT_EQ(m_gpu->CreateTexture(8, 8, 1, c.usage, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, c.flags),
                  S_OK);
        D3DSURFACE_DESC desc;
        texture->GetD3DTexture()->GetLevelDesc(0, &desc);
        // The usage and flags are streamed into the failure message so a failing row can be
        // identified.
        EXPECT_EQ(desc.Pool, c.pool) << c.usage << " " << c.flags;
        texture->Release();
    }
    for (uint32_t flags : {uint32_t(GPUCREATE_POOL_SYSTEMMEM), uint32_t(GPUCREATE_POOL_DEFAULT)}) {
        IGPUSurface* surface = nullptr;
        ASSERT_EQ(m_gpu->CreateSurface(8, 8, GPUFMT_A8R8G8B8, &surface, flags), S_OK);
        D3DSURFACE_DESC desc;
        surface->GetD3DSurface()->GetDesc(&desc);
        EXPECT_EQ(desc.Pool, GPUUTIL_GetD3DPool(flags));
        EXPECT_EQ(surface->GetCreateFlags(), flags);
        // 8 x 8 x 4 = 256 bytes, counted alike for system-memory and default-pool surfaces.
        EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 256);
        surface->Release();
    }
}

TEST_F(PfxGpuResource, LevelSurfaces)
{
    IGPUTexture* texture = nullptr;
    ASSERT_EQ(
        m_gpu->CreateTexture(64, 32, 0, GPUUSAGE_RENDERTARGET, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0),
        S_OK);
    // 64x32 with a full chain: widths 64, 32, 16, 8, 4, 2 and 1 give 7 levels. The height reaches
    // 1 at level 5 and stays 1 for level 6.
    ASSERT_EQ(texture->GetNumMipLevels(), 7u);
    const int32_t bytes = m_gpu->GetGPUAllocatedMemorySizeInBytes();
    for (uint32_t level = 0; level < 7; ++level) {
        IGPUSurface* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(level, &surface), S_OK);
        // Count 2: one reference is held by the texture's cached level surface and one by the
        // caller.
        EXPECT_EQ(surface->GetRefCount(), 2u);
        EXPECT_EQ(surface->GetOrigin(), EGPURO_TEXTURELEVEL);
        EXPECT_EQ(surface->GetParentContainer(), texture);
        EXPECT_EQ(surface->GetLevel(), level);
        EXPECT_EQ(surface->GetSurfaceIndex(), 0u);
        // The texture owns the Direct3D memory, so level surfaces are not owners and add no bytes.
        EXPECT_FALSE(surface->IsGPUResourceOwner());
        EXPECT_EQ(surface->RefPixelDesc().m_uiWidth, GPUUTIL_GetMipLevelSize(64, level));
        IDirect3DSurface9* d3dLevel = nullptr;
        texture->GetD3DTexture()->GetSurfaceLevel(level, &d3dLevel);
        // The level wrapper wraps the same Direct3D surface the texture returns for that level.
        // The extra reference from the direct query is dropped on the next line.
        EXPECT_EQ(surface->GetD3DSurface(), d3dLevel);
        d3dLevel->Release();
        GPUPIXELDESC pd;
        ASSERT_EQ(texture->GetLevelPixelDesc(level, &pd), S_OK);
        EXPECT_EQ(pd.m_uiHeight, GPUUTIL_GetMipLevelSize(32, level));
        surface->Release();
    }
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), bytes); // levels never count
    Capture::clear();
    IGPUSurface* surface = nullptr;
    // Level 7 is one past the last; both level queries check the same bound and assert the same
    // condition.
    EXPECT_EQ(texture->GetSurfaceLevel(7, &surface), E_INVALIDARG);
    GPUPIXELDESC pd;
    EXPECT_EQ(texture->GetLevelPixelDesc(7, &pd), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"uiLevel < nMipLevels", L"uiLevel < nMipLevels"}));

    // A level surface can be a render target.
    ASSERT_EQ(texture->GetSurfaceLevel(1, &surface), S_OK);
    ASSERT_EQ(m_gpu->SetRenderTarget(0, surface), S_OK);
    ASSERT_EQ(m_gpu->Clear(D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
    // Level 1 is 32x16, so (31, 15) is its bottom-right pixel, showing the clear covered the whole
    // level.
    EXPECT_EQ(ReadPixel(surface->GetD3DSurface(), 31, 15), 0xFF336699u);
    IGPUSurface* backBuffer = nullptr;
    m_gpu->GetBackBuffer(&backBuffer);
    // Restoring the back buffer drops the device's hold on level 1. The level then has only the
    // texture's reference and the caller's, the 2 the release warning below reports.
    m_gpu->SetRenderTarget(0, backBuffer);
    backBuffer->Release();

    // Released while the caller still holds level 1: the level is detached, warned about, and lives on.
    Capture::clear();
    // The texture still reaches zero and frees its bytes although level 1 is held. The level is
    // logged, asserted on, then cut off from the texture but not destroyed.
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_NE(Capture::text().find("IGPUTexture::ReleaseLevelSurfacesAttachToTexture(): m_apGPUSurfaceMipmap[1]->"
                                   "GetRefCount() reference counter is non-zero: 2.\n"),
              std::string::npos);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"m_apGPUSurfaceMipmap[i]->GetRefCount() <= 1"});
    EXPECT_EQ(m_gpu->GetGPUAllocatedMemorySizeInBytes(), 0);
    EXPECT_FALSE(surface->IsAvailable());
    EXPECT_EQ(surface->GetParentContainer(), nullptr);
    // Only the caller's reference is left.
    EXPECT_EQ(surface->GetRefCount(), 1u);
    Capture::clear();
    // A detached surface is refused as a render target, and its final Release asserts IsAvailable
    // as well.
    EXPECT_EQ(m_gpu->SetRenderTarget(0, surface), E_INVALIDARG);
    EXPECT_EQ(surface->Release(), 0u);
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"pRenderTarget->IsAvailable()", L"IsAvailable()"}));
}

TEST_F(PfxGpuResource, TextureSamplerStateMode)
{
    IGPUTexture* texture = nullptr;
    ASSERT_EQ(m_gpu->CreateTexture(8, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0), S_OK);
    EXPECT_EQ(texture->GetSamplerStateMode(), 0);
    // The asserted values fit mode = address x 4 + filter: mirror alone gives 2 x 4 + 0 = 8, and
    // adding point filter gives 2 x 4 + 1 = 9.
    EXPECT_EQ(texture->SetSamplerAddressMode(EGPUSSF_ADDRESS_MIRROR), S_OK);
    EXPECT_EQ(texture->GetSamplerStateMode(), 8);
    EXPECT_EQ(texture->SetSamplerFilterMode(EGPUSSF_FILTER_POINT), S_OK);
    EXPECT_EQ(texture->GetSamplerStateMode(), 9);
    EXPECT_EQ(texture->GetSamplerFilterMode(), 1);
    EXPECT_EQ(texture->GetSamplerAddressMode(), 2);
    Capture::clear();
    // 16 is above EGPUSSF_MAX. EGPUSSF_UNKNOWN fails the same check through its lower bound.
    EXPECT_EQ(texture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(16)), E_INVALIDARG);
    EXPECT_EQ(texture->SetSamplerStateMode(EGPUSSF_UNKNOWN), E_INVALIDARG);
    // Filter 4 is at or past EGPUSSF_FILTER_NUM, and address -1 is below 0.
    EXPECT_EQ(texture->SetSamplerFilterMode(4), E_INVALIDARG);
    EXPECT_EQ(texture->SetSamplerAddressMode(-1), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"eStateMode >= 0 && eStateMode <= EGPUSSF_MAX",
                                         L"eStateMode >= 0 && eStateMode <= EGPUSSF_MAX",
                                         L"eFilterMode >= 0 && eFilterMode < EGPUSSF_FILTER_NUM",
                                         L"eAddressMode >= 0 && eAddressMode < EGPUSSF_ADDRESS_NUM"}));
    // Every refused setter left the mode unchanged at 9.
    EXPECT_EQ(texture->GetSamplerStateMode(), 9);

    // The texture's mode reaches a sampler of the device.
    ASSERT_EQ(texture->ApplySamplerStateMode(5, true), S_OK);
    DWORD value = 0;
    D3DDevice()->GetSamplerState(5, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    D3DDevice()->GetSamplerState(5, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_MIRROR));
    // A second apply of the same mode to the same sampler returns S_FALSE rather than S_OK.
    EXPECT_EQ(texture->ApplySamplerStateMode(5, true), S_FALSE);
    texture->Release();

    // A texture never registered has no mode: setting the filter of -1 computes -3, which is refused.
    IGPUTexture* empty = PFX_NEW("test") IGPUTexture(m_gpu);
    EXPECT_EQ(empty->GetSamplerStateMode(), EGPUSSF_UNKNOWN);
    // An unknown mode reads as filter 3 and address 3.
    EXPECT_EQ(empty->GetSamplerFilterMode(), 3);
    EXPECT_EQ(empty->GetSamplerAddressMode(), 3);
    EXPECT_EQ(empty->SetSamplerFilterMode(EGPUSSF_FILTER_POINT), E_INVALIDARG);
    EXPECT_EQ(empty->GetReserved(), 0u);
    Capture::clear();
    empty->Release(); // without levels: the level release reports the empty texture
    // Releasing a texture with no levels asserts the level count and then a failed HRESULT, but
    // still completes.
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"uiNumLevels >= 1", L"_SUCCEEDED(hr)"}));
}

TEST_F(PfxGpuResource, WritePixelsIntoSurfaces)
{
    const std::vector<DWORD> image = Pattern(8, 4);
    IGPUSurface* system = nullptr;
    ASSERT_EQ(m_gpu->CreateSurface(8, 4, GPUFMT_A8R8G8B8, &system, GPUCREATE_POOL_SYSTEMMEM), S_OK);
    ASSERT_EQ(system->WritePixels(image.data(), 0, 0, false), S_OK);
    EXPECT_EQ(ReadPixel(system->GetD3DSurface(), 0, 0), image[0]);
    // (7, 3) on an 8-wide image is index 3 x 8 + 7 = 31, the last pixel; (5, 2) below is 2 x 8 + 5
    // = 21.
    EXPECT_EQ(ReadPixel(system->GetD3DSurface(), 7, 3), image[31]);
    EXPECT_EQ(ReadPixel(system->GetD3DSurface(), 5, 2), image[21]);
    Capture::clear();
    EXPECT_EQ(system->WritePixels(image.data(), 1, 0, false), E_INVALIDARG);
    EXPECT_EQ(system->WritePixels(image.data(), 0, 1, false), E_INVALIDARG);
    // A surface has only level 0 and surface index 0; anything else is refused.
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"uiLevel == 0", L"uiSurfaceIndex == 0"}));
    system->Release();

    IGPUSurface* video = nullptr;
    ASSERT_EQ(m_gpu->CreateSurface(8, 4, GPUFMT_A8R8G8B8, &video, GPUCREATE_POOL_DEFAULT), S_OK);
    Capture::clear();
    // A default-pool surface cannot be written from memory and is refused by its pool check.
    EXPECT_EQ(video->WritePixels(image.data(), 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"dsd.Pool != D3DPOOL_DEFAULT"});
    video->Release();

    IGPUSurface* backBuffer = nullptr;
    m_gpu->GetBackBuffer(&backBuffer);
    Capture::clear();
    EXPECT_EQ(backBuffer->WritePixels(image.data(), 0, 0, false), E_INVALIDARG);
    // The back buffer is not a resource-object surface, so it is refused before any pool check.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"IsResourceObjectSurface()"});
    backBuffer->Release();

    // A format without a known pixel size copies nothing and says so.
    IGPUSurface* packed = nullptr;
    ASSERT_EQ(m_gpu->CreateSurface(4, 4, GPUFMT_R5G6B5, &packed, GPUCREATE_POOL_SYSTEMMEM), S_OK);
    m_gpu->SetGPUAllocatedMemorySizeInBytes(0); // R5G6B5 has no size in the table: nothing was counted
    // With no known bytes per pixel the write refuses the image instead of copying.
    EXPECT_EQ(packed->WritePixels(image.data(), 0, 0, false), E_INVALIDARG);
    packed->Release();
}

TEST_F(PfxGpuResource, WritePixelsIntoTextures)
{
    // Managed: through the level's surface.
    IGPUTexture* managed = nullptr;
    // 16x16 with a full chain has 5 levels (16, 8, 4, 2, 1), so level 2 is 4x4 and takes a 4x4
    // image.
    ASSERT_EQ(m_gpu->CreateTexture(16, 16, 0, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &managed, 0), S_OK);
    const std::vector<DWORD> level2 = Pattern(4, 4);
    ASSERT_EQ(managed->WritePixels(level2.data(), 2, 0, false), S_OK);
    IDirect3DSurface9* d3dLevel = nullptr;
    managed->GetD3DTexture()->GetSurfaceLevel(2, &d3dLevel);
    // (3, 2) on a 4-wide image is index 2 x 4 + 3 = 11.
    EXPECT_EQ(ReadPixel(d3dLevel, 3, 2), level2[11]);
    d3dLevel->Release();
    Capture::clear();
    // Level 5 is past the 5 levels; the null image below is refused on pImage.
    EXPECT_EQ(managed->WritePixels(level2.data(), 5, 0, false), E_INVALIDARG);
    EXPECT_EQ(managed->WritePixels(nullptr, 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"uiLevel < GetNumMipLevels()", L"pImage"}));
    managed->Release();

    // System memory: likewise.
    IGPUTexture* system = nullptr;
    ASSERT_EQ(
        m_gpu->CreateTexture(8, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &system, GPUCREATE_POOL_SYSTEMMEM),
        S_OK);
    const std::vector<DWORD> image = Pattern(8, 8);
    ASSERT_EQ(system->WritePixels(image.data(), 0, 0, false), S_OK);
    system->GetD3DTexture()->GetSurfaceLevel(0, &d3dLevel);
    // (6, 7) on an 8-wide image is index 7 x 8 + 6 = 62.
    EXPECT_EQ(ReadPixel(d3dLevel, 6, 7), image[62]);
    d3dLevel->Release();
    system->Release();

    // Default pool: through a staging texture, level 0 only. A render target lets us read it back.
    IGPUTexture* target = nullptr;
    ASSERT_EQ(m_gpu->CreateTexture(8, 8, 2, GPUUSAGE_RENDERTARGET, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &target, 0),
              S_OK);
    ASSERT_EQ(target->WritePixels(image.data(), 0, 0, false), S_OK);
    target->GetD3DTexture()->GetSurfaceLevel(0, &d3dLevel);
    EXPECT_EQ(ReadPixel(d3dLevel, 0, 0), image[0]);
    // (5, 3) is index 3 x 8 + 5 = 29.
    EXPECT_EQ(ReadPixel(d3dLevel, 5, 3), image[29]);
    d3dLevel->Release();
    Capture::clear();
    // Default-pool writes take level 0 only, so level 1 is refused although this texture has 2
    // levels.
    EXPECT_EQ(target->WritePixels(image.data(), 1, 0, false), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"uiLevel == 0"});
    target->Release();
}

TEST_F(PfxGpuResource, DefaultPoolWriteFailuresReleaseTheStagingTexture)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // The byte check in TearDown covers only m_gpu, so this device is released by hand at the end.
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUTexture* target = nullptr;
    ASSERT_EQ(gpu->CreateTexture(8, 8, 1, GPUUSAGE_RENDERTARGET, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &target, 0),
              S_OK);
    const std::vector<DWORD> image = Pattern(8, 8);
    seam.inject("IDirect3DDevice9::UpdateTexture", D3DERR_INVALIDCALL);
    // A failing UpdateTexture HRESULT is returned unchanged to the caller.
    EXPECT_EQ(target->WritePixels(image.data(), 0, 0, false), D3DERR_INVALIDCALL);
    seam.inject("IDirect3DDevice9::CreateTexture", E_OUTOFMEMORY);
    // Failing to create the staging texture likewise passes its HRESULT through.
    EXPECT_EQ(target->WritePixels(image.data(), 0, 0, false), E_OUTOFMEMORY);
    target->Release();
    gpu->Release();
}

TEST_F(PfxGpuResource, CreationFailures)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    seam.resetCalls();

    // Bad arguments are refused before Direct3D is asked, and nothing is written to the out-pointer.
    IGPUTexture* texture = reinterpret_cast<IGPUTexture*>(1);
    EXPECT_EQ(gpu->CreateTexture(0, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0), E_INVALIDARG);
    EXPECT_EQ(texture, reinterpret_cast<IGPUTexture*>(1));
    EXPECT_EQ(gpu->CreateTexture(8, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, nullptr, 0), E_INVALIDARG);
    IGPUSurface* surface = nullptr;
    EXPECT_EQ(gpu->CreateRenderTarget(8, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &surface), E_INVALIDARG);
    EXPECT_EQ(gpu->CreateDepthStencilSurface(8, 8, GPUFMT_D24S8, GPUMULTISAMPLE_NONE, 0, nullptr), E_INVALIDARG);
    Capture::clear();
    EXPECT_EQ(gpu->CreateSurface(0, 8, GPUFMT_A8R8G8B8, &surface, GPUCREATE_POOL_SYSTEMMEM), E_INVALIDARG);
    // Zero size and a null out-pointer share one combined condition in CreateSurface.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"ppSurface && uiWidth && uiHeight"});
    EXPECT_EQ(gpu->CreateQueryOcclusion(nullptr), E_INVALIDARG);
    // None of the refused calls reached a Direct3D creation method.
    EXPECT_EQ(seam.calls("IDirect3DDevice9::CreateTexture") + seam.calls("IDirect3DDevice9::CreateRenderTarget") +
                  seam.calls("IDirect3DDevice9::CreateOffscreenPlainSurface") +
                  seam.calls("IDirect3DDevice9::CreateDepthStencilSurface") +
                  seam.calls("IDirect3DDevice9::CreateQuery"),
              0);

    // Direct3D refuses: one error line naming the call, nothing counted, nothing alive.
    const struct {
        const char* call;
        std::function<HRESULT()> create;
        const char* error;
    } cases[] = {
        {"IDirect3DDevice9::CreateTexture",
         [&] { return gpu->CreateTexture(8, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0); },
         "IGPUDevice::CreateTexture(): IGPUTexture::CreateTexture() failed.\n"},
        {"IDirect3DDevice9::CreateRenderTarget",
         [&] { return gpu->CreateRenderTarget(8, 8, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &surface); },
         "IGPUSurface::CreateSurface(): pD3DDevice->CreateRenderTarget() failed.\n"},
        {"IDirect3DDevice9::CreateDepthStencilSurface",
         [&] { return gpu->CreateDepthStencilSurface(8, 8, GPUFMT_D24S8, GPUMULTISAMPLE_NONE, 0, &surface); },
         "IGPUDevice::CreateDepthStencilSurface(): IGPUSurface::CreateSurface() failed.\n"},
        {"IDirect3DDevice9::CreateOffscreenPlainSurface",
         [&] { return gpu->CreateSurface(8, 8, GPUFMT_A8R8G8B8, &surface, GPUCREATE_POOL_SYSTEMMEM); },
         "IGPUDevice::CreateSurface(): IGPUSurface::CreateSurface() failed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Each case makes one Direct3D creation call fail with E_OUTOFMEMORY. The wrapper reports
        // E_FAIL, logs the error line named in the case, asserts a failed HRESULT and counts no
        // bytes. The injection is cleared at the end of the pass so the next case runs normally.
        seam.inject(c.call, E_OUTOFMEMORY);
        Capture::clear();
        EXPECT_EQ(c.create(), E_FAIL);
        EXPECT_NE(Capture::text().find(c.error), std::string::npos);
        EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"_SUCCEEDED(hr)"});
        EXPECT_EQ(gpu->GetGPUAllocatedMemorySizeInBytes(), 0);
        seam.clear(c.call);
    }
    // The failed CreateTexture overwrote the earlier marker 1 with nullptr, and the failed surface
    // calls did the same to surface.
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(surface, nullptr);
    gpu->Release();
}

TEST_F(PfxGpuResource, CreationTraceLine)
{
    // Message level 1 turns on the creation trace.
    gPfxMessageLevel = 1;
    IGPUSurface* surface = nullptr;
    Capture::clear();
    ASSERT_EQ(m_gpu->CreateRenderTarget(640, 48, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &surface), S_OK);
    ASSERT_GE(Capture::lines().size(), 2u);
    // Each trace is written as a prefix line followed by a line giving the kind, size, format name
    // and code, MSAA count and quality, and usage bits.
    EXPECT_EQ(Capture::lines()[0], "PPFX: ");
    EXPECT_EQ(Capture::lines()[1],
              "RT    RT:\t 640 x   48,\tGPUFMT_A8R8G8B8 (0x0015),\tMSAA( 1x,  0),\tUsage 0x0001\n");
    surface->Release();
    Capture::clear();
    ASSERT_EQ(m_gpu->CreateSurface(4, 4, GPUFMT_R32F, &surface, GPUCREATE_POOL_SYSTEMMEM), S_OK);
    // A plain system-memory surface shows usage 0x0000, where the render target above showed
    // 0x0001.
    EXPECT_EQ(Capture::lines()[1], "PSURF :\t   4 x    4,\tGPUFMT_R32F (0x0072),\tMSAA( 1x,  0),\tUsage 0x0000\n");
    surface->Release();
}
