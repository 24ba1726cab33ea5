// The pipeline's save and restore of the device state around the effect chain (read back from the real
// device), and the swap indices of its effect views.
#include "PostEffectTestFixture.h"

#include <d3dx9.h>

#include <cstring>

#include <vector>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Returns the bit pattern of a float as a DWORD, the form float render states such as fog start,
// point size and depth bias take in SetRenderState and give back from GetRenderState; memcpy
// copies the four bytes without reading a float through a DWORD pointer.
DWORD AsDword(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// Render states, each with a value a device takes and that differs from the device's default.
const std::pair<D3DRENDERSTATETYPE, DWORD> s_renderStates[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
    {D3DRS_SHADEMODE, D3DSHADE_FLAT},
    {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_ALPHATESTENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_CW},
    {D3DRS_ZFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHAREF, 0x80},
    {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    {D3DRS_DITHERENABLE, TRUE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_FOGENABLE, TRUE},
    {D3DRS_SPECULARENABLE, TRUE},
    {D3DRS_FOGCOLOR, 0xFF00FF00},
    {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
    {D3DRS_FOGSTART, AsDword(2.0f)},
    {D3DRS_FOGEND, AsDword(20.0f)},
    {D3DRS_STENCILENABLE, TRUE},
    {D3DRS_STENCILFUNC, D3DCMP_EQUAL},
    {D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
    {D3DRS_STENCILREF, 5},
    {D3DRS_STENCILMASK, 0xF0},
    {D3DRS_STENCILWRITEMASK, 0x0F},
    {D3DRS_TEXTUREFACTOR, 0x12345678},
    {D3DRS_WRAP0, D3DWRAP_U},
    {D3DRS_CLIPPING, FALSE},
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_AMBIENT, 0x00404040},
    {D3DRS_COLORVERTEX, FALSE},
    {D3DRS_NORMALIZENORMALS, TRUE},
    {D3DRS_POINTSIZE, AsDword(4.0f)},
    {D3DRS_COLORWRITEENABLE, 0x3},
    {D3DRS_BLENDOP, D3DBLENDOP_SUBTRACT},
    {D3DRS_SCISSORTESTENABLE, TRUE},
    {D3DRS_SLOPESCALEDEPTHBIAS, AsDword(1.5f)},
    {D3DRS_TWOSIDEDSTENCILMODE, TRUE},
    {D3DRS_BLENDFACTOR, 0x80808080},
    {D3DRS_SRGBWRITEENABLE, TRUE},
    {D3DRS_DEPTHBIAS, AsDword(0.25f)},
    {D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_DESTALPHA},
};

// Each pair is set on every one of the 16 samplers, so ReadState reads 10 x 16 = 160 sampler
// values.
const std::pair<D3DSAMPLERSTATETYPE, DWORD> s_samplerStates[] = {
    {D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
    {D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
    {D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP},
    {D3DSAMP_BORDERCOLOR, 0xFF0000FF},
    {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
    {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
    {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
    {D3DSAMP_MAXMIPLEVEL, 2},
    {D3DSAMP_MAXANISOTROPY, 4},
    {D3DSAMP_SRGBTEXTURE, TRUE},
};

// Each pair is set on every one of the 8 texture stages, giving 7 x 8 = 56 values in ReadState.
const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> s_stageStates[] = {
    {D3DTSS_COLOROP, D3DTOP_ADD},
    {D3DTSS_COLORARG1, D3DTA_TFACTOR},
    {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
    {D3DTSS_ALPHAARG2, D3DTA_SPECULAR},
    {D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL | 1},
    {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2},
    {D3DTSS_RESULTARG, D3DTA_TEMP},
};

// Everything the test changes, read from the device.
struct DeviceState {
    // Filled in a fixed order: the 43 render states, then each sampler's 10 states, then each
    // stage's 7 states, then the FVF, 260 in all. Two reads compare element by element only
    // because every read uses this same order.
    std::vector<DWORD> values;
    std::vector<void*> objects; // shaders and textures (references dropped at once: compared, not used)
    D3DVIEWPORT9 viewport = {};
    D3DMATRIX transforms[3] = {};
    float vsConstants[8] = {};
    float psConstants[8] = {};
    RECT scissor = {};

    // The arrays and structs are compared byte for byte, so float fields match only when their
    // bits match exactly, not when they are merely close.
    bool operator==(const DeviceState& o) const
    {
        return values == o.values && objects == o.objects &&
            std::memcmp(&viewport, &o.viewport, sizeof(viewport)) == 0 &&
            std::memcmp(transforms, o.transforms, sizeof(transforms)) == 0 &&
            std::memcmp(vsConstants, o.vsConstants, sizeof(vsConstants)) == 0 &&
            std::memcmp(psConstants, o.psConstants, sizeof(psConstants)) == 0 &&
            std::memcmp(&scissor, &o.scissor, sizeof(scissor)) == 0;
    }
};

// Entry i is read into and written from transforms[i], so both ReadState and ChangeEverything walk
// world, view and projection in this order.
const D3DTRANSFORMSTATETYPE s_transforms[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};

// The Get calls add a reference to the object they return, and this drops it at once. The address
// stays usable as an identity for comparison because the device binding or the test still holds
// the object.
template <typename T>
void* Pointer(T* object)
{
    if (object) object->Release();
    return object;
}

// Reads every state that ChangeEverything writes: 260 DWORD values and 18 object addresses (16
// sampler textures, then the vertex shader and the pixel shader), plus the viewport, three
// transforms, two constant registers per shader type and the scissor rect.
DeviceState ReadState(IDirect3DDevice9* device)
{
    DeviceState s;
    DWORD v = 0;
    for (const auto& rs : s_renderStates) {
        device->GetRenderState(rs.first, &v);
        s.values.push_back(v);
    }
    for (DWORD sampler = 0; sampler < 16; ++sampler) {
        for (const auto& ss : s_samplerStates) {
            device->GetSamplerState(sampler, ss.first, &v);
            s.values.push_back(v);
        }
        IDirect3DBaseTexture9* texture = nullptr;
        device->GetTexture(sampler, &texture);
        s.objects.push_back(Pointer(texture));
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        for (const auto& ts : s_stageStates) {
            device->GetTextureStageState(stage, ts.first, &v);
            s.values.push_back(v);
        }
    }
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    device->GetVertexShader(&vs);
    device->GetPixelShader(&ps);
    s.objects.push_back(Pointer(vs));
    s.objects.push_back(Pointer(ps));
    device->GetFVF(&v);
    s.values.push_back(v);
    device->GetViewport(&s.viewport);
    for (int i = 0; i < 3; ++i) device->GetTransform(s_transforms[i], &s.transforms[i]);
    // Two four-float registers fill the eight floats of vsConstants; psConstants below is filled
    // the same way.
    device->GetVertexShaderConstantF(0, s.vsConstants, 2);
    device->GetPixelShaderConstantF(0, s.psConstants, 2);
    device->GetScissorRect(&s.scissor);
    return s;
}

// A shader of the device from assembly text (null when it cannot be made).
template <typename SHADER>
SHADER* MakeShader(IDirect3DDevice9* device, const char* text,
                   HRESULT (STDMETHODCALLTYPE IDirect3DDevice9::*create)(const DWORD*, SHADER**))
{
    ID3DXBuffer* code = nullptr;
    SHADER* shader = nullptr;
    // Returns null when assembly fails, so the caller's null check covers both assembly and
    // creation. The bytecode buffer is released once the create call has returned.
    if (SUCCEEDED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr))) {
        (device->*create)(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
        code->Release();
    }
    return shader;
}

// The fixture adds a single helper that puts the device into a state different from the one the
// first test read.
class PfxPostEffectState : public PfxTest::PostEffectTest {
protected:
    // Every state of the lists above changed, shaders, textures, viewport, transforms and constants set.
    void ChangeEverything(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, IDirect3DTexture9* texture)
    {
        // Writes the second value of each pair in the three lists, binds the same texture to all
        // 16 samplers, and sets the shaders, FVF, viewport, transforms, constants and scissor to
        // values that differ from the ones the first test reads.
        IDirect3DDevice9* device = D3DDevice();
        for (const auto& rs : s_renderStates) device->SetRenderState(rs.first, rs.second);
        for (DWORD sampler = 0; sampler < 16; ++sampler) {
            for (const auto& ss : s_samplerStates) device->SetSamplerState(sampler, ss.first, ss.second);
            device->SetTexture(sampler, texture);
        }
        for (DWORD stage = 0; stage < 8; ++stage)
            for (const auto& ts : s_stageStates) device->SetTextureStageState(stage, ts.first, ts.second);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        const D3DVIEWPORT9 viewport = {4, 8, 16, 32, 0.25f, 0.75f};
        device->SetViewport(&viewport);
        D3DMATRIX m = {};
        // Fills the matrix row by row with 1 to 16 (m[0][0] = 1, m[3][3] = 16). This is not the
        // identity, so every transform differs from the one read before.
        for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i + 1);
        for (D3DTRANSFORMSTATETYPE t : s_transforms) device->SetTransform(t, &m);
        // Two registers of four floats each; both shader types get the same eight values.
        const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        device->SetVertexShaderConstantF(0, constants, 2);
        device->SetPixelShaderConstantF(0, constants, 2);
        const RECT scissor = {1, 2, 30, 40};
        device->SetScissorRect(&scissor);
    }
};

} // namespace

TEST_F(PfxPostEffectState, PushChangePopGivesTheDeviceBack)
{
    IDirect3DDevice9* device = D3DDevice();
    IDirect3DVertexShader9* vs =
        MakeShader(device, "vs_2_0\ndcl_position v0\nmov oPos, v0\n", &IDirect3DDevice9::CreateVertexShader);
    IDirect3DPixelShader9* ps = MakeShader(device, "ps_2_0\nmov oC0, c0\n", &IDirect3DDevice9::CreatePixelShader);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_TRUE(vs && ps);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    {
        std::unique_ptr<CPostEffect> pipeline(new CPostEffect());
        Bind(*pipeline);
        // A vertex format of the application's (a device without one keeps the last one set).
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        // Read after the FVF is set, so the FVF value recorded is the application's format rather
        // than one left over from an earlier draw.
        const DeviceState before = ReadState(device);
        EXPECT_EQ(pipeline->PushDeviceState(), S_OK);
        EXPECT_TRUE(pipeline->GetInPushDeviceState());

        ChangeEverything(vs, ps, texture);
        const DeviceState changed = ReadState(device);
        // Each value really changed on the device (so the restore below is not trivially true).
        ASSERT_EQ(changed.values.size(), before.values.size());
        // The indexed loops print the index of any entry left unchanged. They rely on each listed
        // value differing from the device's current value; without that, the restore checks
        // further down would pass even if nothing was restored.
        for (size_t i = 0; i < before.values.size(); ++i) EXPECT_NE(changed.values[i], before.values[i]) << i;
        for (size_t i = 0; i < before.objects.size(); ++i) EXPECT_NE(changed.objects[i], before.objects[i]) << i;

        EXPECT_EQ(pipeline->PopDeviceState(), S_OK);
        EXPECT_FALSE(pipeline->GetInPushDeviceState());
        const DeviceState after = ReadState(device);
        // The equality also covers the viewport, transforms, constants and scissor, which the
        // index loops below do not report.
        EXPECT_TRUE(after == before);
        for (size_t i = 0; i < before.values.size(); ++i) EXPECT_EQ(after.values[i], before.values[i]) << i;
        for (size_t i = 0; i < before.objects.size(); ++i) EXPECT_EQ(after.objects[i], before.objects[i]) << i;

        // A second push captures what is current now.
        ChangeEverything(vs, ps, texture);
        // This capture holds the changed state, so the pop must undo the depth and texture changes
        // made after it and give back the state read into `changed`.
        EXPECT_EQ(pipeline->PushDeviceState(), S_OK);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetTexture(3, nullptr);
        EXPECT_EQ(pipeline->PopDeviceState(), S_OK);
        EXPECT_TRUE(ReadState(device) == changed);

        // Unbound before they go (the pipeline's state block lets go of them with the pipeline).
        for (DWORD sampler = 0; sampler < 16; ++sampler) device->SetTexture(sampler, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
    // Every push and pop above was balanced, so none of the pipeline's assert conditions may have
    // fired.
    EXPECT_TRUE(Capture::asserts().empty());
    // Released only after the pipeline's scope has closed and every binding has been cleared on
    // the device.
    texture->Release();
    vs->Release();
    ps->Release();
}

TEST_F(PfxPostEffectState, PopWithoutPushAndDevicesThatCannotRestore)
{
    IDirect3DDevice9* device = D3DDevice();
    std::unique_ptr<CPostEffect> pipeline(new CPostEffect());
    Bind(*pipeline);
    DWORD value = 0;

    // Nothing pushed: S_FALSE and the device as it is.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // With nothing pushed, the pop reports S_FALSE and leaves the cull mode as it was set.
    EXPECT_EQ(pipeline->PopDeviceState(), S_FALSE);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CW));

    // Pushed twice: the second capture is reported and still made.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(pipeline->PushDeviceState(), S_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(pipeline->PushDeviceState(), S_OK);
    // The second push hits one assert condition and still captures. Its CCW replaces the NONE
    // captured first, so the pop below restores CCW, and only one pop finds anything to restore.
    EXPECT_EQ(PfxTest::GpuTest::AssertConditions(), std::vector<std::wstring>{L"! GetInPushDeviceState()"});
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(pipeline->PopDeviceState(), S_OK);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    EXPECT_EQ(pipeline->PopDeviceState(), S_FALSE);

    // A device that cannot restore states: nothing captured, nothing applied.
    Capture::clear();
    // Turning this flag off on the device wrapper makes the push capture nothing, so the later pop
    // has nothing to apply and the NONE set in between stays.
    pipeline->GetGPUDevice()->m_bSupported_RestoreDeviceStates = false;
    EXPECT_EQ(pipeline->PushDeviceState(), S_FALSE);
    EXPECT_FALSE(pipeline->GetInPushDeviceState());
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(pipeline->PopDeviceState(), S_FALSE);
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    EXPECT_TRUE(Capture::asserts().empty());

    // The pipeline holds no GPR allocation on this platform.
    EXPECT_EQ(pipeline->CheckGprAllocation(), S_FALSE);
    EXPECT_TRUE(pipeline->IsOutsideGprAllocation());
    EXPECT_TRUE(Capture::asserts().empty());

    // Without its device wrapper the pipeline has nothing to capture.
    pipeline.reset(new CPostEffect());
    EXPECT_EQ(pipeline->PushDeviceState(), E_ABORT);
    EXPECT_EQ(pipeline->PopDeviceState(), S_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

TEST_F(PfxPostEffectState, SwapIndicesOfTheViews)
{
    PFX_INITPARAM param;
    param.m_nEffectViews = 2;
    // Two views are prepared, so the only valid view indices are 0 and 1, plus PFXVIEW_CURRENT.
    std::unique_ptr<CPostEffect> pipeline = Prepared(param, 0, 0, -1);
    // Before CreateSwapIndices the index array does not exist yet, so the toggle fails and its
    // assert names that array.
    EXPECT_EQ(pipeline->ToggleSwapIndex(0), E_FAIL); // none made yet
    EXPECT_EQ(PfxTest::GpuTest::AssertConditions(), std::vector<std::wstring>{L"m_puiSwapIndex"});
    Capture::clear();

    ASSERT_EQ(pipeline->CreateSwapIndices(), S_OK);
    EXPECT_EQ(pipeline->ToggleSwapIndex(1), S_OK);
    EXPECT_EQ(pipeline->GetSwapIndex(1), 1u);
    EXPECT_EQ(pipeline->GetSwapIndex(0), 0u);
    EXPECT_EQ(pipeline->ToggleSwapIndex(1), S_OK);
    EXPECT_EQ(pipeline->GetSwapIndex(1), 0u); // two toggles give it back
    // PFXVIEW_CURRENT resolves to view 0, so after this toggle view 0 reads 1 while view 1 stays
    // at 0.
    EXPECT_EQ(pipeline->ToggleSwapIndex(PFXVIEW_CURRENT), S_OK);
    EXPECT_EQ(pipeline->GetSwapIndex(0), 1u); // the active view is view 0
    EXPECT_TRUE(Capture::asserts().empty());

    // Views outside the views are refused and index nothing.
    for (int32_t view : {2, -2, int32_t(PFXVIEW_ALL)}) {
        SCOPED_TRACE(view);
        Capture::clear();
        EXPECT_EQ(pipeline->ToggleSwapIndex(view), E_INVALIDARG);
        EXPECT_EQ(
            PfxTest::GpuTest::AssertConditions(),
            (std::vector<std::wstring>{
                L"iEffectViewIndex == PFXVIEW_CURRENT || iEffectViewIndex >= 0 && iEffectViewIndex < GetNumViews()",
                L"iEffectViewIndex >= 0 && iEffectViewIndex < GetNumViews()"}));
    }
    // The refused calls left view 0 at 1. ResetSwapIndices then brings it back to 0.
    EXPECT_EQ(pipeline->GetSwapIndex(0), 1u);
    EXPECT_EQ(pipeline->ResetSwapIndices(), S_OK);
    EXPECT_EQ(pipeline->GetSwapIndex(0), 0u);
}
