// Device wrapper states: per-state setters, the render and sampler state modes with their caches, the
// colour packing, viewport, scissor and clears; states are read back from the device.
#include "GPUTestFixture.h"
#include "gpu/GPUUtil.h"

#include <cmath>
#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxGpuDeviceState : public PfxTest::GpuTest {
protected:
    // The sentinel 0xDEADBEEF makes a read that leaves the value untouched show up as a mismatch,
    // apart from the checked HRESULT.
    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(D3DDevice()->GetRenderState(state, &value), D3D_OK);
        return value;
    }
    DWORD SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state)
    {
        DWORD value = 0xDEADBEEF;
        EXPECT_EQ(D3DDevice()->GetSamplerState(sampler, state, &value), D3D_OK);
        return value;
    }
    // Puts the states a render state mode writes to values no mode writes.
    void ScrambleRenderStates()
    {
        // ZERO/ZERO blending, the 0x3 mask and the enabled flags match no expected value in the
        // cases. A state that a mode failed to write therefore fails its check, rather than
        // passing on what the previous case left.
        D3DDevice()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        D3DDevice()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        D3DDevice()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        D3DDevice()->SetRenderState(D3DRS_COLORWRITEENABLE, 0x3);
        D3DDevice()->SetRenderState(D3DRS_SRGBWRITEENABLE, TRUE);
        D3DDevice()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    }
};

// Each field holds the value expected on the device after the mode is applied. A src of 0 means
// neither blend function is checked.
struct RenderModeCase {
    int mode;
    DWORD blendEnable;
    DWORD src; // 0: not written
    DWORD dest;
    DWORD colorWrite;
    DWORD srgb;
    DWORD scissor;
};

} // namespace

TEST_F(PfxGpuDeviceState, RenderStateModesWriteTheirStates)
{
    // From these cases the low three bits pick the blend, 8 is the alpha-only colour mask, 16
    // enables sRGB write and 32 enables scissor. For example 63 - 3 = 60 = 32 + 16 + 8 + 4, which
    // is blend-factor blending with every other field switched on.
    const RenderModeCase cases[] = {
        {0, FALSE, 0, 0, 0xF, FALSE, FALSE},
        {EGPURSF_BLEND_ALPHA, TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xF, FALSE, FALSE},
        {EGPURSF_BLEND_ADD, TRUE, D3DBLEND_ONE, D3DBLEND_ONE, 0xF, FALSE, FALSE},
        {EGPURSF_BLEND_SCREEN, TRUE, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, 0xF, FALSE, FALSE},
        {EGPURSF_BLEND_BLENDFACTOR, TRUE, D3DBLEND_ONE, D3DBLEND_BLENDFACTOR, 0xF, FALSE, FALSE},
        {8, FALSE, 0, 0, 0x8, FALSE, FALSE},                                          // alpha only
        {16 | EGPURSF_BLEND_ADD, TRUE, D3DBLEND_ONE, D3DBLEND_ONE, 0xF, TRUE, FALSE}, // sRGB write
        {32 | 8, FALSE, 0, 0, 0x8, FALSE, TRUE},                                      // scissor, alpha only
        {63 - 3, TRUE, D3DBLEND_ONE, D3DBLEND_BLENDFACTOR, 0x8, TRUE, TRUE},
    };
    IGPUDevice* gpu = CreateDevice();
    // The factor packs as ARGB, so 0.5 becomes 0x7F red, 0.25 becomes 0x3F green, 1.0 becomes 0xFF
    // blue and alpha 0 gives 0x007F3FFF, as checked for the blend-factor cases.
    const VECTORT4<float> factor(0.5f, 0.25f, 1.0f, 0.0f);
    gpu->SetStateModeParameters(&factor);
    for (const RenderModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ScrambleRenderStates();
        // The scramble went past the wrapper, so its cache still believes the last mode is on the
        // device. Resetting the cache makes the apply write every field again.
        gpu->ResetRenderStateModeCache();
        EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(c.mode), true), S_OK);
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), c.blendEnable);
        if (c.src) {
            EXPECT_EQ(RenderState(D3DRS_SRCBLEND), c.src);
            EXPECT_EQ(RenderState(D3DRS_DESTBLEND), c.dest);
        }
        if (c.dest == D3DBLEND_BLENDFACTOR) {
            // Only the blend-factor cases are checked for D3DRS_BLENDFACTOR; the other cases are
            // not asked about it.
            EXPECT_EQ(RenderState(D3DRS_BLENDFACTOR), 0x007F3FFFu);
        }
        EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), c.colorWrite);
        EXPECT_EQ(RenderState(D3DRS_SRGBWRITEENABLE), c.srgb);
        EXPECT_EQ(RenderState(D3DRS_SCISSORTESTENABLE), c.scissor);
        // The applied mode is recorded and reads back unchanged.
        EXPECT_EQ(gpu->GetRenderStateMode(), c.mode);
    }
    EXPECT_TRUE(Capture::asserts().empty());
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, RenderStateCacheWritesOnlyWhatChanged)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    ASSERT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0), true), S_OK);
    EXPECT_EQ(seam.renderStates.size(), 4u); // every field once: blend off, mask, sRGB, scissor

    seam.resetCalls();
    // The mode is already cached. With true the apply answers S_FALSE, while false answers S_OK;
    // neither writes a state.
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0), true), S_FALSE);
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0), false), S_OK);
    EXPECT_TRUE(seam.renderStates.empty());

    // Only the blend field changed: alpha blending on with ONE/ONE and nothing else.
    ASSERT_EQ(gpu->SetBlendMode(EGPURSF_BLEND_ADD), S_OK);
    EXPECT_TRUE(seam.renderStates.empty()); // the field setters write nothing
    // EGPURSF_UNKNOWN applies the mode put together by the field setters. Only the changed blend
    // field reaches the device.
    EXPECT_EQ(gpu->ApplyRenderStateMode(EGPURSF_UNKNOWN, true), S_OK);
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> blendAdd = {
        {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}};
    EXPECT_EQ(seam.renderStates, blendAdd);

    // New state-mode parameters empty the cache: the same mode writes all four fields again.
    seam.resetCalls();
    const VECTORT4<float> half(0.5f, 0.5f, 0.5f, 0.5f);
    gpu->SetStateModeParameters(&half);
    EXPECT_EQ(gpu->ApplyRenderStateMode(EGPURSF_BLEND_ADD, true), S_OK);
    // Six writes: blend enable, source, destination, colour mask, sRGB and scissor.
    EXPECT_EQ(seam.renderStates.size(), 6u);
    seam.resetCalls();
    ASSERT_EQ(gpu->SetBlendMode(EGPURSF_BLEND_BLENDFACTOR), S_OK);
    EXPECT_EQ(gpu->ApplyRenderStateMode(EGPURSF_UNKNOWN, true), S_OK);
    // A changed blend field writes its whole group, and the blend factor comes fourth. Half in
    // every channel packs to 0x7F7F7F7F.
    ASSERT_EQ(seam.renderStates.size(), 4u);
    EXPECT_EQ(seam.renderStates[3], std::make_pair(D3DRS_BLENDFACTOR, DWORD(0x7F7F7F7F)));

    // A failed write is returned and the mode is recorded all the same.
    seam.inject("IDirect3DDevice9::SetRenderState", D3DERR_INVALIDCALL);
    // Mode 8 is cached despite the failed write, so the repeat right after clearing the injection
    // answers S_FALSE and writes nothing.
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(8), true), D3DERR_INVALIDCALL);
    seam.clearAll();
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(8), true), S_FALSE);
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, InvalidRenderStateModes)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0), true);
    seam.resetCalls();
    Capture::clear();
    // 64 lies past EGPURSF_MAX and -2 lies below 0. Each refused call raises one assert, whose
    // condition text is listed below in call order.
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(64), true), E_INVALIDARG);
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(-2), true), E_INVALIDARG);
    EXPECT_EQ(gpu->SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(64)), E_INVALIDARG);
    EXPECT_EQ(gpu->SetBlendMode(5), E_INVALIDARG);
    EXPECT_EQ(gpu->SetColorMaskMode(2), E_INVALIDARG);
    EXPECT_EQ(gpu->SetSRGBWriteMode(-1), E_INVALIDARG);
    EXPECT_EQ(gpu->SetScissorTestMode(2), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{
                  L"eStateMode >= 0 && eStateMode <= EGPURSF_MAX", L"eStateMode >= 0 && eStateMode <= EGPURSF_MAX",
                  L"eStateMode >= 0 && eStateMode <= EGPURSF_MAX", L"eBlendMode >= 0 && eBlendMode < EGPURSF_BLEND_NUM",
                  L"eColorMaskMode >= 0 && eColorMaskMode < EGPURSF_COLORMASK_NUM",
                  L"eSrgbWriteMode >= 0 && eSrgbWriteMode < EGPURSF_SRGBWRITE_NUM",
                  L"eScissorTestMode >= 0 && eScissorTestMode < EGPURSF_SCISSORTEST_NUM"}));
    // No refused call writes a state or changes the recorded mode 0.
    EXPECT_TRUE(seam.renderStates.empty());
    EXPECT_EQ(gpu->GetRenderStateMode(), 0);

    // Blend value 7 writes no blend state, answers E_UNEXPECTED and is recorded in the cache.
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(7), true), E_UNEXPECTED);
    EXPECT_TRUE(seam.renderStates.empty());
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(7), true), S_FALSE);
    // With the alpha-only mask the mask is written and its result returned.
    gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0), true);
    seam.resetCalls();
    // 15 = 8 + 7, so the alpha-only mask is written after blend value 7, which writes nothing. The
    // mask's S_OK replaces blend value 7's E_UNEXPECTED as the result.
    EXPECT_EQ(gpu->ApplyRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(15), true), S_OK);
    EXPECT_EQ(seam.renderStates, (std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>{{D3DRS_COLORWRITEENABLE, 0x8}}));

    // Field setters and getters.
    gpu->SetRenderStateMode(static_cast<EGPU_RENDERSTATEMODE>(0));
    gpu->SetBlendMode(EGPURSF_BLEND_SCREEN);
    gpu->SetColorMaskMode(EGPURSF_COLORMASK_ALPHA);
    gpu->SetSRGBWriteMode(EGPURSF_SRGBWRITE_ENABLE);
    gpu->SetScissorTestMode(EGPURSF_SCISSORTEST_ENABLE);
    // The field setters combine into one mode: screen blend 3, plus mask 8, sRGB 16 and scissor
    // 32, gives 59.
    EXPECT_EQ(gpu->GetRenderStateMode(), 3 + 8 + 16 + 32);
    EXPECT_EQ(gpu->GetBlendMode(), EGPURSF_BLEND_SCREEN);
    EXPECT_EQ(gpu->GetColorMaskMode(), 1);
    EXPECT_EQ(gpu->GetSRGBWriteMode(), 1);
    EXPECT_EQ(gpu->GetScissorTestMode(), 1);
    gpu->SetBlendMode(EGPURSF_BLEND_NONE);
    // EGPURSF_BLEND_NONE clears only the blend bits, which leaves 56.
    EXPECT_EQ(gpu->GetRenderStateMode(), 8 + 16 + 32);
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, SamplerStateModesWriteFilterAndAddress)
{
    IGPUDevice* gpu = CreateDevice();
    const DWORD filters[4][3] = {{D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                 {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                 {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
                                 {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
    // Border addressing depends on the device caps. On the device used here, mirror addressing
    // comes back as D3DTADDRESS_MIRROR, which is checked after the loop.
    const DWORD border = gpu->IsSupported_TextureAddress_Border() ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
    const DWORD mirror = gpu->GetSupportedMirrorAddressMode(D3DTADDRESS_CLAMP);
    const DWORD addresses[4][3] = {{border, border, D3DTADDRESS_CLAMP},
                                   {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
                                   {mirror, mirror, D3DTADDRESS_CLAMP},
                                   {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}};
    // Each mode uses its own sampler index, so no earlier apply can have cached it. The low two
    // bits of the mode pick a row of filters and the bits above them pick a row of addresses.
    for (int mode = 0; mode <= EGPUSSF_MAX; ++mode) {
        SCOPED_TRACE(mode);
        const DWORD sampler = static_cast<DWORD>(mode);
        // The border colour is preset to white. Only the border address row, where mode >> 2 is 0,
        // writes transparent black over it; the other rows leave it white.
        D3DDevice()->SetSamplerState(sampler, D3DSAMP_BORDERCOLOR, 0xFFFFFFFF);
        EXPECT_EQ(gpu->ApplySamplerStateMode(sampler, static_cast<EGPU_SAMPLERSTATEMODE>(mode), true), S_OK);
        // For example, mode 6 takes filters[2] (linear, linear, point mip) and addresses[1] (clamp
        // on all three axes).
        const DWORD* f = filters[mode & 3];
        const DWORD* a = addresses[mode >> 2];
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MINFILTER), f[0]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MAGFILTER), f[1]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MIPFILTER), f[2]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_ADDRESSU), a[0]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_ADDRESSV), a[1]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_ADDRESSW), a[2]);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_BORDERCOLOR), (mode >> 2) == 0 ? 0u : 0xFFFFFFFFu);
    }
    EXPECT_EQ(mirror, static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_TRUE(Capture::asserts().empty());
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, SamplerStateCacheAndRefusals)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // A device without border, mirror and mirror-once addressing.
    seam.editCaps = [](D3DCAPS9& caps) { caps.TextureAddressCaps = D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_WRAP; };
    IGPUDevice* gpu = CreateDevice(seam.device());
    seam.resetCalls();
    // Filter 0 is combined with the border address row. The writes come in a fixed order: filters,
    // then border colour, then the three addresses.
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(EGPUSSF_ADDRESS_BORDER * 4), true),
              S_OK);
    // Border clamps on this device, but still writes the transparent black border colour first.
    using S = std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD>;
    const std::vector<S> border = {S{2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},   S{2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
                                   S{2, D3DSAMP_MIPFILTER, D3DTEXF_NONE},     S{2, D3DSAMP_BORDERCOLOR, 0},
                                   S{2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, S{2, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
                                   S{2, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP}};
    EXPECT_EQ(seam.samplerStates, border);

    seam.resetCalls();
    // This is the same mode as the border one just applied (the address bits of
    // EGPUSSF_ADDRESS_BORDER * 4 are 0), so nothing is written.
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(0), true), S_FALSE);
    // Only the address changes: mirror falls back to clamp, no filter is written.
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(EGPUSSF_ADDRESS_MIRROR * 4), true),
              S_OK);
    EXPECT_EQ(seam.samplerStates,
              (std::vector<S>{S{2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, S{2, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
                              S{2, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP}}));

    Capture::clear();
    seam.resetCalls();
    // Sampler 16 is past the slot range, mode 16 is past EGPUSSF_MAX and EGPUSSF_UNKNOWN fails the
    // same range check. Each call raises one assert in the order listed.
    EXPECT_EQ(gpu->ApplySamplerStateMode(16, static_cast<EGPU_SAMPLERSTATEMODE>(0), true), E_INVALIDARG);
    EXPECT_EQ(gpu->ApplySamplerStateMode(0, static_cast<EGPU_SAMPLERSTATEMODE>(16), true), E_INVALIDARG);
    EXPECT_EQ(gpu->ApplySamplerStateMode(0, EGPUSSF_UNKNOWN, true), E_INVALIDARG);
    EXPECT_EQ(gpu->ResetSamplerStateModeCache(16), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{
                  L"uiSamplerIndex < (UINT)GPU_MAX_SAMPLESLOTS", L"eStateMode >= 0 && eStateMode <= EGPUSSF_MAX",
                  L"eStateMode >= 0 && eStateMode <= EGPUSSF_MAX", L"iSamplerIndex < GPU_MAX_SAMPLESLOTS"}));
    EXPECT_TRUE(seam.samplerStates.empty());

    // A failed write is logged and leaves the cache as it was: the next apply writes again.
    seam.inject("IDirect3DDevice9::SetSamplerState", D3DERR_INVALIDCALL);
    Capture::clear();
    // 1 + 8 is filter row 1 with the mirror address row, which falls back to clamp here. The
    // address matches what sampler 2 already holds, so only the filter is attempted, and it fails;
    // 0x8876086c is D3DERR_INVALIDCALL.
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(1 + 8), true), D3DERR_INVALIDCALL);
    EXPECT_NE(Capture::text().find("IGPUDevice::ApplySamplerStateMode(): SetSamplerState_Filter() failed "
                                   "(E:0x8876086c).\n"),
              std::string::npos);
    seam.clearAll();
    seam.resetCalls();
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(1 + 8), true), S_OK);
    EXPECT_EQ(seam.samplerStates.size(), 3u); // the filter only: the address was applied before

    // Resetting one sampler's cache (or all) makes the next apply write everything.
    EXPECT_EQ(gpu->ResetSamplerStateModeCache(2), S_OK);
    seam.resetCalls();
    EXPECT_EQ(gpu->ApplySamplerStateMode(2, static_cast<EGPU_SAMPLERSTATEMODE>(1 + 8), true), S_OK);
    // Three filter writes and three address writes. The border colour is written only for the
    // border address row.
    EXPECT_EQ(seam.samplerStates.size(), 6u);
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, ColourPacking)
{
    // ToD3DCOLOR clamps each channel and packs ARGB. Alpha 1.0 gives 0xFF, red 1.5 clamps to 0xFF,
    // green -0.2 clamps to 0 and blue 0.5 gives 0x7F.
    EXPECT_EQ(VECTORT4<float>(1.5f, -0.2f, 0.5f, 1.0f).ToD3DCOLOR(), 0xFFFF007Fu);
    EXPECT_EQ(VECTORT4<float>(0.0f, 1.0f, 0.999f, 0.25f).ToD3DCOLOR(), 0x3F00FFFFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN channels pack to 0.
    EXPECT_EQ(VECTORT4<float>(nan, nan, nan, nan).ToD3DCOLOR(), 0u);

    IGPUDevice* gpu = CreateDevice();
    ASSERT_EQ(gpu->SetRenderState_BlendFactor(0.5f, 0.5f, 0.5f, 0.5f), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_BLENDFACTOR), 0x7F7F7F7Fu);
    // Not clamped: each channel keeps the low eight bits of its scaled value (1.5 -> 383 -> 0x7F).
    ASSERT_EQ(gpu->SetRenderState_BlendFactor(1.5f, 0.0f, 1.0f, 0.25f), D3D_OK);
    // Alpha 0.25 gives 0x3F, red 1.5 wraps to 0x7F, green gives 0 and blue 1.0 gives 0xFF.
    EXPECT_EQ(RenderState(D3DRS_BLENDFACTOR), 0x3F7F00FFu);
    const VECTORT4<float> grey(0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_EQ(gpu->SetSamplerState_BorderColor(1, &grey), D3D_OK);
    EXPECT_EQ(SamplerState(1, D3DSAMP_BORDERCOLOR), 0xFF7F7F7Fu);
    ASSERT_EQ(gpu->SetSamplerState_BorderColor(1, nullptr), D3D_OK);
    // A null colour writes transparent black.
    EXPECT_EQ(SamplerState(1, D3DSAMP_BORDERCOLOR), 0u);
    ASSERT_EQ(gpu->SetRenderState_AlphaFunc(D3DCMP_GREATER, 0.5f), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
    // The alpha reference scales the same way as a colour channel: 0.5 becomes 127.
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), 127u);
    ASSERT_EQ(gpu->SetDepthBias(2.0f, -0.5f), D3D_OK);
    // Both depth biases are stored as the raw bits of the float: 2.0f is 0x40000000 and -0.5f is
    // 0xBF000000.
    EXPECT_EQ(RenderState(D3DRS_SLOPESCALEDEPTHBIAS), 0x40000000u);
    EXPECT_EQ(RenderState(D3DRS_DEPTHBIAS), 0xBF000000u);
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, PerStateSettersWriteThrough)
{
    IGPUDevice* gpu = CreateDevice();
    // Each case pairs a one-value setter with the render state it writes. Every value written
    // differs from the Direct3D default.
    struct Case {
        HRESULT (IGPUDevice::*setter)(DWORD);
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Case cases[] = {
        {&IGPUDevice::SetRenderState_ColorWriteEnable, D3DRS_COLORWRITEENABLE, 0x5},
        {&IGPUDevice::SetRenderState_ZWriteEnable, D3DRS_ZWRITEENABLE, FALSE},
        {&IGPUDevice::SetRenderState_ZEnable, D3DRS_ZENABLE, D3DZB_FALSE},
        {&IGPUDevice::SetRenderState_ZFunc, D3DRS_ZFUNC, D3DCMP_GREATEREQUAL},
        {&IGPUDevice::SetRenderState_AlphaTestEnable, D3DRS_ALPHATESTENABLE, TRUE},
        {&IGPUDevice::SetRenderState_AlphaBlendEnable, D3DRS_ALPHABLENDENABLE, TRUE},
        {&IGPUDevice::SetRenderState_DitherEnable, D3DRS_DITHERENABLE, TRUE},
        {&IGPUDevice::SetRenderState_FogEnable, D3DRS_FOGENABLE, TRUE},
        {&IGPUDevice::SetRenderState_Lighting, D3DRS_LIGHTING, FALSE},
        {&IGPUDevice::SetRenderState_ScissorTestEnable, D3DRS_SCISSORTESTENABLE, TRUE},
        {&IGPUDevice::SetRenderState_StencilEnable, D3DRS_STENCILENABLE, TRUE},
        {&IGPUDevice::SetRenderState_FillMode, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {&IGPUDevice::SetRenderState_ShadeMode, D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {&IGPUDevice::SetRenderState_CullMode, D3DRS_CULLMODE, D3DCULL_CW},
        {&IGPUDevice::SetRenderState_SRGBWriteEnable, D3DRS_SRGBWRITEENABLE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ((gpu->*c.setter)(c.value), D3D_OK);
        EXPECT_EQ(RenderState(c.state), c.value);
    }
    ASSERT_EQ(gpu->SetRenderState_BlendFunc(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO), D3D_OK);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_DESTCOLOR));
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ZERO));
    ASSERT_EQ(gpu->SetSamplerState_Filter(4, D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(SamplerState(4, D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(SamplerState(4, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    ASSERT_EQ(gpu->SetSamplerState_Address(4, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP), D3D_OK);
    EXPECT_EQ(SamplerState(4, D3DSAMP_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    gpu->Release();
}

// These requests answer S_FALSE and leave the device and the recorded mode alone. OnBeginScene
// also writes no render or sampler state.
TEST_F(PfxGpuDeviceState, DirectRequestsTouchNothing)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    seam.resetCalls();
    const EGPU_RENDERSTATEMODE mode = gpu->GetRenderStateMode();
    EXPECT_EQ(gpu->SetColorWriteEnable(0), S_FALSE);
    EXPECT_EQ(gpu->SetAlphaBlendEnable(TRUE), S_FALSE);
    EXPECT_EQ(gpu->SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE), S_FALSE);
    EXPECT_EQ(gpu->SetBlendFactor(1, 1, 1, 1), S_FALSE);
    EXPECT_EQ(gpu->SetDitherEnable(TRUE), S_FALSE);
    EXPECT_EQ(gpu->SetScissorTestEnable(TRUE), S_FALSE);
    EXPECT_EQ(gpu->SetSRGBWriteEnable(TRUE), S_FALSE);
    EXPECT_EQ(gpu->SetSamplerFilter(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT), S_FALSE);
    EXPECT_EQ(gpu->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP), S_FALSE);
    EXPECT_EQ(gpu->OnBeginScene(), S_OK);
    EXPECT_TRUE(seam.renderStates.empty());
    EXPECT_TRUE(seam.samplerStates.empty());
    EXPECT_EQ(gpu->GetRenderStateMode(), mode);
    gpu->Release();
}

TEST_F(PfxGpuDeviceState, ViewportScissorAndClears)
{
    IGPUDevice* gpu = CreateDevice();
    EXPECT_EQ(gpu->SetViewport(nullptr), E_INVALIDARG);
    EXPECT_EQ(gpu->GetViewport(nullptr), E_INVALIDARG);
    GPUVIEWPORT viewport;
    // The arguments are width, height, x and y, then the depth range, as the read-back X of 4 and
    // Width of 20 show.
    GPUUtil_SetViewport(&viewport, 20, 10, 4, 6, 0.0f, 1.0f);
    ASSERT_EQ(gpu->SetViewport(&viewport), D3D_OK);
    GPUVIEWPORT read;
    ASSERT_EQ(gpu->GetViewport(&read), D3D_OK);
    EXPECT_EQ(read.X, 4u);
    EXPECT_EQ(read.Width, 20u);

    // Without a rectangle the scissor covers the current viewport.
    EXPECT_EQ(gpu->SetScissorRect(nullptr), S_OK);
    RECT scissor = {};
    D3DDevice()->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.left, 4);
    EXPECT_EQ(scissor.top, 6);
    EXPECT_EQ(scissor.right, 24);
    EXPECT_EQ(scissor.bottom, 16);
    const RECT rect = {1, 2, 3, 4};
    EXPECT_EQ(gpu->SetScissorRect(&rect), D3D_OK);
    D3DDevice()->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 3);
    GPUUtil_SetViewport(&viewport, 8, 8, 2, 2, 0.0f, 1.0f);
    // Right edge 2 + 8 = 10.
    EXPECT_EQ(gpu->SetScissorRectFromViewport(&viewport), D3D_OK);
    D3DDevice()->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 10);

    // A 64 by 64 viewport at the origin, so that the clears cover the pixels read at (3,3) and
    // (60,60).
    GPUUtil_SetViewport(&viewport, 64, 64, 0, 0, 0.0f, 1.0f);
    gpu->SetViewport(&viewport);
    IGPUSurface* backBuffer = nullptr;
    gpu->GetBackBuffer(&backBuffer);
    ASSERT_EQ(gpu->Clear(D3DCLEAR_TARGET, D3DCOLOR_XRGB(0x10, 0x20, 0x30), 1.0f, 0), D3D_OK);
    // Only the low 24 bits are compared, so the alpha channel of the read pixel is ignored.
    EXPECT_EQ(ReadPixel(backBuffer->GetD3DSurface(), 3, 3) & 0xFFFFFF, 0x102030u);
    const VECTORT4<float> colour(1.0f, 0.5f, 0.0f, 1.0f);
    ASSERT_EQ(gpu->ClearWithColor(D3DCLEAR_TARGET, &colour, 1.0f, 0), D3D_OK);
    // The colour (1, 0.5, 0) packs to 0xFF7F00 in the RGB bits.
    EXPECT_EQ(ReadPixel(backBuffer->GetD3DSurface(), 60, 60) & 0xFFFFFF, 0xFF7F00u);
    ASSERT_EQ(gpu->ClearWithColor(D3DCLEAR_TARGET, nullptr, 1.0f, 0), D3D_OK);
    // A null colour clears to black.
    EXPECT_EQ(ReadPixel(backBuffer->GetD3DSurface(), 60, 60) & 0xFFFFFF, 0u);
    backBuffer->Release();

    EXPECT_EQ(gpu->SetOptionFlag(true, 7), S_OK);
    EXPECT_EQ(gpu->SetOffset2D(0.5f, -1.0f), S_OK);
    EXPECT_TRUE(gpu->GetOptionFlag());
    EXPECT_EQ(gpu->GetOffset2D().y, -1.0f);
    gpu->ResetDevice(nullptr); // the buffer initialisation clears both
    EXPECT_FALSE(gpu->GetOptionFlag());
    EXPECT_EQ(gpu->GetOptionFlagWord(), 0u);
    EXPECT_EQ(gpu->GetOffset2D().x, 0.0f);
    gpu->Release();
}
