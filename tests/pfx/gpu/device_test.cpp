// Device wrapper: life cycle and reference counts, frame buffers, render-target, depth-stencil and texture
// slots, capability flags and the GPU byte total.
#include "GPUTestFixture.h"

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::RefCountOf;

namespace {

class PfxGpuDevice : public PfxTest::GpuTest {
protected:
    // Creates a bare Direct3D render target that the wrapper never saw, in A8R8G8B8 with no
    // multisampling and not lockable; the caller owns the returned reference and must release it,
    // as the last line of the override test does.
    IDirect3DSurface9* CreateD3DRenderTarget(UINT width = 32, UINT height = 16)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(D3DDevice()->CreateRenderTarget(width, height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &surface, nullptr),
                  D3D_OK);
        return surface;
    }
    // Returns only the address of the surface bound at the given slot, or null when the slot is
    // empty, with no reference added, so it stays valid only while the device keeps that surface
    // bound.
    IDirect3DSurface9* CurrentD3DRenderTarget(DWORD index = 0)
    {
        IDirect3DSurface9* surface = nullptr;
        D3DDevice()->GetRenderTarget(index, &surface);
        if (surface) surface->Release(); // the device keeps its own reference; only the address is compared
        return surface;
    }
};

} // namespace

TEST_F(PfxGpuDevice, InitialisesFromTheDeviceAndReleasesEveryReference)
{
    // The back buffer and the depth surface are recorded before the wrapper exists, so later
    // checks can tell that the wrapper adopted these same surfaces and did not make new ones.
    IDirect3DSurface9* backBuffer = CurrentD3DRenderTarget();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3DDevice()->GetDepthStencilSurface(&depth), D3D_OK);
    depth->Release();
    // Baseline for the check after the final release that the wrapper gave back every back-buffer
    // reference it took.
    const ULONG backBufferRefs = RefCountOf(backBuffer);

    IGPUDevice* gpu = CreateDevice();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->GetRefCount(), 1u);
    EXPECT_EQ(gpu->GetD3DDevice(), D3DDevice());
    // The wrapper holds a reference of its own on the Direct3D device, so the count rises above
    // the fixture's baseline m_baseRefs.
    EXPECT_GT(RefCountOf(D3DDevice()), m_baseRefs);

    // The render target 0 of the device became the back buffer, bound as render target 0; the device's
    // depth-stencil surface became the default depth-stencil surface.
    IGPUSurface* surface = nullptr;
    ASSERT_EQ(gpu->GetBackBuffer(&surface), S_OK);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetD3DSurface(), backBuffer);
    EXPECT_EQ(surface->GetOrigin(), EGPURO_DEFAULTBACKBUFFER);
    // The test device's back buffer is 64 pixels wide, the same figure the full viewport and the
    // static init parameters report below.
    EXPECT_EQ(surface->RefPixelDesc().m_uiWidth, 64u);
    EXPECT_EQ(surface->GetUsage(), static_cast<uint32_t>(GPUUSAGE_RENDERTARGET));
    EXPECT_EQ(gpu->GetRenderTarget(0), surface);
    // GetBackBuffer added a reference for the caller, which must be returned before the wrapper's
    // own release is counted.
    surface->Release();
    ASSERT_EQ(gpu->AcquireDepthStencilSurface(&surface), S_OK);
    EXPECT_EQ(surface->GetD3DSurface(), depth);
    EXPECT_EQ(surface->GetOrigin(), EGPURO_DEFAULTDEPTHSTENCIL);
    EXPECT_EQ(surface->RefPixelDesc().m_eFormat, GPUFMT_D24S8);
    surface->Release();
    // Creating the wrapper left the device's render target 0 unchanged.
    EXPECT_EQ(CurrentD3DRenderTarget(), backBuffer);

    const GPUVIEWPORT& full = gpu->GetFullViewport();
    EXPECT_EQ(full.X, 0u);
    EXPECT_EQ(full.Width, 64u);
    EXPECT_EQ(full.Height, 64u);
    EXPECT_EQ(full.MaxZ, 1.0f);
    EXPECT_EQ(IGPUDevice::GetInitParam().m_uiBackBufferWidth, 64u);

    EXPECT_FALSE(gpu->IsSupported_Texture_DirectoryRenderToSelfTexture());
    EXPECT_FALSE(gpu->IsSupported_Texture_FreeToRenderToSelfTexture());
    EXPECT_FALSE(gpu->IsSupported_Texture_DirectoryFetchFromDepthTexture());
    EXPECT_FALSE(gpu->IsSupported_DepthTexture());
    EXPECT_TRUE(gpu->IsSupported_RestoreDeviceStates());
    EXPECT_FALSE(gpu->m_bSupported_AsyncAccessRendertarget);
    EXPECT_TRUE(gpu->IsSupported_Query_Occlusion());
    EXPECT_EQ(gpu->GetRenderStateMode(), 0);
    EXPECT_EQ(gpu->GetGPUAllocatedMemorySizeInBytes(), 0);

    // The test held the only reference, so the wrapper is destroyed here and the back-buffer count
    // must be back at its baseline.
    EXPECT_EQ(gpu->Release(), 0u);
    EXPECT_EQ(RefCountOf(backBuffer), backBufferRefs);
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(PfxGpuDevice, CreateWithoutDeviceGivesNothing)
{
    // Without a device no wrapper is made and no tracked allocation is left behind.
    EXPECT_EQ(IGPUDevice::CreateDevice(nullptr, nullptr), nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, 0);
}

TEST_F(PfxGpuDevice, CapsTestsFollowTheDeviceCaps)
{
    // The seam wraps the real device and lets the test rewrite the caps the wrapper reads at
    // creation.
    VeskTest::D3D9Seam seam(D3DDevice());
    seam.editCaps = [](D3DCAPS9& caps) {
        // With the POW2 flag together with NONPOW2CONDITIONAL, only conditional non-power-of-two
        // support is reported; the second creation clears TextureCaps, which removes the POW2
        // restriction and turns unconditional support on.
        caps.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        caps.TextureAddressCaps = D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_MIRRORONCE;
        caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    };
    IGPUDevice* gpu = CreateDevice(seam.device());
    ASSERT_NE(gpu, nullptr);
    EXPECT_FALSE(gpu->IsSupported_Texture_NonPow2Unconditional());
    EXPECT_TRUE(gpu->IsSupported_Texture_NonPow2Conditional());
    EXPECT_TRUE(gpu->IsSupported_Texture_NonPow2());
    EXPECT_FALSE(gpu->IsSupported_TextureAddress_Border());
    EXPECT_FALSE(gpu->IsSupported_ShaderModel3());
    EXPECT_EQ(gpu->GetPixelShaderVersion(), static_cast<DWORD>(D3DPS_VERSION(2, 0)));
    // The caps list MIRRORONCE among the address modes, and that is the mode answered here.
    EXPECT_EQ(gpu->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP), static_cast<DWORD>(D3DTADDRESS_MIRRORONCE));
    gpu->Release();

    seam.editCaps = [](D3DCAPS9& caps) {
        caps.TextureCaps = 0;
        caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    };
    // A new wrapper reads the edited caps again; caps are taken at creation, not on each query.
    gpu = CreateDevice(seam.device());
    EXPECT_TRUE(gpu->IsSupported_Texture_NonPow2Unconditional());
    EXPECT_FALSE(gpu->IsSupported_Texture_NonPow2Conditional());
    EXPECT_TRUE(gpu->IsSupported_ShaderModel3());
    gpu->Release();
}

TEST_F(PfxGpuDevice, OcclusionQuerySupportComesFromTheDevice)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // A failing CreateQuery during creation is what turns occlusion-query support off.
    seam.inject("IDirect3DDevice9::CreateQuery", D3DERR_NOTAVAILABLE);
    IGPUDevice* gpu = CreateDevice(seam.device());
    EXPECT_FALSE(gpu->IsSupported_Query_Occlusion());
    EXPECT_TRUE(Capture::asserts().empty()); // "not available" is an answer, not a fault
    gpu->Release();
}

TEST_F(PfxGpuDevice, EffectiveBackBufferOverridesRenderTargetZero)
{
    // A 32 x 16 target, so its width tells it apart from the 64 x 64 device back buffer in every
    // check below.
    IDirect3DSurface9* output = CreateD3DRenderTarget(32, 16);
    GPUDEVICE_INITPARAM param;
    param.m_pEffectiveBackBuffer = output;
    IGPUDevice* gpu = CreateDevice(nullptr, &param);
    ASSERT_NE(gpu, nullptr);
    IGPUSurface* backBuffer = nullptr;
    gpu->GetBackBuffer(&backBuffer);
    EXPECT_EQ(backBuffer->GetD3DSurface(), output);
    EXPECT_EQ(backBuffer->RefPixelDesc().m_uiWidth, 32u);
    EXPECT_EQ(gpu->GetFullViewport().Width, 32u);
    // The wrapper bound the override as the device's render target 0 at creation.
    EXPECT_EQ(CurrentD3DRenderTarget(), output);
    backBuffer->Release();

    // After a device loss the buffers are taken anew; a reset without a record keeps the override.
    gpu->UninitializeDeviceBuffers();
    EXPECT_EQ(gpu->GetBackBuffer(&backBuffer), S_OK);
    // With the buffers dropped, GetBackBuffer still succeeds but hands back null.
    EXPECT_EQ(backBuffer, nullptr);
    EXPECT_EQ(gpu->GetRenderTarget(0), nullptr);
    // ResetDevice takes the buffers again and, given no record, picks up the override from the
    // stored init parameters.
    EXPECT_EQ(gpu->ResetDevice(nullptr), S_OK);
    gpu->GetBackBuffer(&backBuffer);
    EXPECT_EQ(backBuffer->GetD3DSurface(), output);
    backBuffer->Release();
    gpu->Release();

    // Without an override, whatever is bound as render target 0 (here still the off-screen target) is the
    // back buffer.
    gpu = CreateDevice();
    gpu->GetBackBuffer(&backBuffer);
    EXPECT_EQ(backBuffer->GetD3DSurface(), output);
    backBuffer->Release();
    gpu->SetRenderTarget(0, nullptr); // back buffer 0 of the swap chain again
    EXPECT_EQ(gpu->GetRenderTarget(0), nullptr);
    EXPECT_NE(CurrentD3DRenderTarget(), output);
    gpu->Release();
    // The creation reference is released last, after every wrapper that adopted the surface is
    // gone.
    output->Release();
}

TEST_F(PfxGpuDevice, DeviceWithoutDepthStencilSurface)
{
    ASSERT_EQ(D3DDevice()->SetDepthStencilSurface(nullptr), D3D_OK);
    IGPUDevice* gpu = CreateDevice();
    // A non-null sentinel shows that a failing call still writes null to the output.
    IGPUSurface* surface = reinterpret_cast<IGPUSurface*>(1);
    EXPECT_EQ(gpu->AcquireDepthStencilSurface(&surface), D3DERR_NOTFOUND);
    EXPECT_EQ(surface, nullptr);
    IDirect3DSurface9* depth = nullptr;
    // Creating the wrapper did not bind any depth surface in its place.
    EXPECT_EQ(D3DDevice()->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    gpu->Release();
}

TEST_F(PfxGpuDevice, NoBackBufferFailsTheCreation)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // Both ways of finding a back buffer fail: nothing is bound at slot 0 and GetBackBuffer is
    // refused.
    seam.noRenderTarget = true;
    seam.inject("IDirect3DDevice9::GetBackBuffer", D3DERR_INVALIDCALL);
    EXPECT_EQ(IGPUDevice::CreateDevice(nullptr, seam.device()), nullptr);
    const std::string text = Capture::text();
    // The inner failure is traced first, then the caller's failure, so both levels must appear in
    // the captured text.
    EXPECT_NE(text.find("IGPUDevice::InitializeDeviceBuffers(): GetD3DDeviceBackBuffer() failed (E:0x0).\n"
                        "Effective backbuffer must be set as the render target.\n"),
              std::string::npos);
    EXPECT_NE(text.find("IGPUDevice::InitializeDevice(): InitializeDeviceBuffers() failed (E:0x80004005).\n"),
              std::string::npos);
}

TEST_F(PfxGpuDevice, RenderTargetSlots)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // The wrapper is told of one simultaneous render target while the real device accepts more.
    seam.editCaps = [](D3DCAPS9& caps) { caps.NumSimultaneousRTs = 1; };
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUSurface* target = nullptr;
    ASSERT_EQ(gpu->CreateRenderTarget(16, 16, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &target), S_OK);

    // The real device has more slots than the caps the wrapper was given: bind one at slot 2.
    ASSERT_EQ(gpu->SetRenderTarget(2, target), S_OK);
    // Two references: the creation one and the one held by the wrapper's slot-2 entry.
    EXPECT_EQ(target->GetRefCount(), 2u);
    EXPECT_EQ(CurrentD3DRenderTarget(2), target->GetD3DSurface());
    // Slot 2 is beyond the caps: unbinding it calls nothing and lets go of the held entry.
    seam.resetCalls();
    EXPECT_EQ(gpu->SetRenderTarget(2, nullptr), S_OK);
    EXPECT_EQ(seam.calls("IDirect3DDevice9::SetRenderTarget"), 0);
    EXPECT_EQ(target->GetRefCount(), 1u);
    EXPECT_EQ(gpu->GetRenderTarget(2), nullptr);
    // The wrapper made no device call for slot 2, so the real device is cleared directly here.
    D3DDevice()->SetRenderTarget(2, nullptr);

    IGPUSurface* out = target;
    // Slot 1 is empty: the call fails with not-found and still writes null over the previous
    // value.
    EXPECT_EQ(gpu->AcquireRenderTarget(1, &out), D3DERR_NOTFOUND);
    EXPECT_EQ(out, nullptr);
    // The captured assertions are cleared so AssertConditions lists only the four refusals that
    // follow, in call order.
    Capture::clear();
    EXPECT_EQ(gpu->AcquireRenderTarget(4, &out), E_INVALIDARG);
    EXPECT_EQ(gpu->AcquireRenderTarget(0, nullptr), E_INVALIDARG);
    // A slot past the wrapper's entries is refused before anything is stored.
    EXPECT_EQ(gpu->SetRenderTarget(4, target), E_INVALIDARG);
    EXPECT_EQ(gpu->SetRenderTarget(7, nullptr), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"uiRenderTargetIndex < NUM_MRTS", L"ppRenderTarget",
                                         L"uiRenderTargetIndex < NUM_MRTS", L"uiRenderTargetIndex < NUM_MRTS"}));

    // A refused bind keeps the held entry.
    ASSERT_EQ(gpu->SetRenderTarget(0, target), S_OK);
    seam.inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    IGPUSurface* backBuffer = nullptr;
    gpu->GetBackBuffer(&backBuffer);
    Capture::clear();
    // The device refuses the bind, so the wrapper's slot 0 must keep holding the earlier target.
    EXPECT_EQ(gpu->SetRenderTarget(0, backBuffer), D3DERR_INVALIDCALL);
    EXPECT_NE(Capture::text().find("IGPUDevice::SetRenderTarget(): GetD3DDevice()->SetRenderTarget() failed.\n"),
              std::string::npos);
    EXPECT_EQ(gpu->GetRenderTarget(0), target);
    seam.clear("IDirect3DDevice9::SetRenderTarget");
    ASSERT_EQ(gpu->AcquireRenderTarget(0, &out), S_OK);
    EXPECT_EQ(out, target);
    // Three references: creation, the slot-0 entry and the one AcquireRenderTarget just added for
    // the caller.
    EXPECT_EQ(target->GetRefCount(), 3u);
    out->Release();
    // Binding the back buffer again releases the slot-0 entry, so the release below destroys the
    // target.
    gpu->SetRenderTarget(0, backBuffer);
    backBuffer->Release();

    target->Release();
    gpu->Release();
}

TEST_F(PfxGpuDevice, DepthStencilAndTextureSlotsHoldWhatIsBound)
{
    IGPUDevice* gpu = CreateDevice();
    IGPUSurface* depth = nullptr;
    ASSERT_EQ(gpu->CreateDepthStencilSurface(64, 64, GPUFMT_D24S8, GPUMULTISAMPLE_NONE, 0, &depth), S_OK);
    // GetDepthStencilSurface adds no reference, so the test takes one itself to keep the default
    // surface alive while another is bound.
    IGPUSurface* defaultDepth = gpu->GetDepthStencilSurface();
    defaultDepth->AddRef();
    ASSERT_EQ(gpu->SetDepthStencilSurface(depth), S_OK);
    // Two references: creation and the wrapper's depth-stencil entry.
    EXPECT_EQ(depth->GetRefCount(), 2u);
    IDirect3DSurface9* bound = nullptr;
    D3DDevice()->GetDepthStencilSurface(&bound);
    EXPECT_EQ(bound, depth->GetD3DSurface());
    bound->Release();
    ASSERT_EQ(gpu->SetDepthStencilSurface(defaultDepth), S_OK);
    // Binding the default again dropped the wrapper's entry on the created surface.
    EXPECT_EQ(depth->GetRefCount(), 1u);
    defaultDepth->Release();
    depth->Release();

    IGPUTexture* texture = nullptr;
    ASSERT_EQ(gpu->CreateTexture(8, 8, 1, 0, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, &texture, 0), S_OK);
    Capture::clear();
    // Sampler 16 is past the wrapper's sampler entries and is refused before anything is stored.
    EXPECT_EQ(gpu->SetTexture(16, texture), E_INVALIDARG);
    IGPUBaseTexture* out = nullptr;
    // Slot 3 holds nothing yet, so the answer is not-found rather than an empty success.
    EXPECT_EQ(gpu->GetTexture(3, &out), D3DERR_NOTFOUND);
    EXPECT_EQ(gpu->GetTexture(16, &out), E_INVALIDARG);
    EXPECT_EQ(gpu->GetTexture(3, nullptr), E_INVALIDARG);
    EXPECT_EQ(
        AssertConditions(),
        (std::vector<std::wstring>{L"uiSamplerIndex < NUM_SAMPLERS", L"uiSamplerIndex < NUM_SAMPLERS", L"ppTexture"}));
    ASSERT_EQ(gpu->SetTexture(3, texture), S_OK);
    IDirect3DBaseTexture9* d3dTexture = nullptr;
    D3DDevice()->GetTexture(3, &d3dTexture);
    EXPECT_EQ(d3dTexture, texture->GetD3DBaseTexture());
    d3dTexture->Release();
    ASSERT_EQ(gpu->GetTexture(3, &out), S_OK);
    EXPECT_EQ(out, texture);
    out->Release();
    // The wrapper lets go of a texture still bound when it goes: nothing is left behind.
    EXPECT_EQ(texture->Release(), 1u);
    // The real device still has the texture bound at stage 3 and is cleared directly before the
    // wrapper goes.
    D3DDevice()->SetTexture(3, nullptr);
    gpu->Release();
}

TEST_F(PfxGpuDevice, IsSameDevice)
{
    IGPUDevice* gpu = CreateDevice();
    IGPUDevice* other = CreateDevice();
    // Null is accepted as the same device; only a different wrapper object fails.
    EXPECT_EQ(gpu->IsSameDevice(nullptr), S_OK);
    EXPECT_EQ(gpu->IsSameDevice(gpu), S_OK);
    EXPECT_EQ(gpu->IsSameDevice(other), E_FAIL); // another wrapper around the same device
    other->Release();
    gpu->Release();
}

TEST_F(PfxGpuDevice, CooperativeLevelIsTheDevicesAnswer)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    // Each answer is the device's own, passed through unchanged, including the injected loss
    // codes.
    EXPECT_EQ(gpu->TestCooperativeLevel(), D3D_OK);
    seam.inject("IDirect3DDevice9::TestCooperativeLevel", D3DERR_DEVICELOST);
    EXPECT_EQ(gpu->TestCooperativeLevel(), D3DERR_DEVICELOST);
    seam.inject("IDirect3DDevice9::TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_EQ(gpu->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    gpu->Release();
}

TEST_F(PfxGpuDevice, GpuByteTotal)
{
    IGPUDevice* gpu = CreateDevice();
    // The total is a plain signed counter that the two calls move up and down.
    gpu->IncreaseGPUAllocatedMemorySizeInBytes(100);
    EXPECT_EQ(gpu->GetGPUAllocatedMemorySizeInBytes(), 100);
    gpu->DecreaseGPUAllocatedMemorySizeInBytes(100);
    EXPECT_EQ(gpu->GetGPUAllocatedMemorySizeInBytes(), 0);
    EXPECT_TRUE(Capture::asserts().empty());
    gpu->DecreaseGPUAllocatedMemorySizeInBytes(8);
    // Going below zero is asserted but not clamped: 0 - 8 leaves -8.
    EXPECT_EQ(gpu->GetGPUAllocatedMemorySizeInBytes(), -8);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"m_GPUAllocatedMemorySizeInBytes >= 0"});

    // A total left over at destruction is traced and asserted; the destruction goes on.
    gpu->SetGPUAllocatedMemorySizeInBytes(12);
    // Trace level 1 is needed for the destructor's leftover-total line to be written.
    gPfxTraceLevel = 1;
    Capture::clear();
    EXPECT_EQ(gpu->Release(), 0u);
    EXPECT_NE(Capture::text().find("IGPUDevice::~IGPUDevice(): uiGPUAllocatedMemorySizeInBytes: 12\n"),
              std::string::npos);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"uiGPUAllocatedMemorySizeInBytes == 0"});
}

TEST_F(PfxGpuDevice, InitialisingAgainLeavesNothingBehind)
{
    // Trace level 1 makes the creation's success line appear in the captured text.
    gPfxTraceLevel = 1;
    IGPUDevice* gpu = CreateDevice();
    EXPECT_NE(Capture::text().find("==== IGPUDevice::InitializeDevice() succeeded. ====\n"), std::string::npos);
    // A second InitializeDevice on the same wrapper succeeds and must release the buffers it took
    // the first time.
    EXPECT_EQ(gpu->InitializeDevice(nullptr, D3DDevice()), S_OK);
    IGPUSurface* backBuffer = nullptr;
    gpu->GetBackBuffer(&backBuffer);
    // A count above three would mean the first initialisation's references were kept.
    EXPECT_EQ(backBuffer->GetRefCount(), 3u); // ours, the wrapper's and render-target entry 0
    backBuffer->Release();
    gpu->Release();
}
