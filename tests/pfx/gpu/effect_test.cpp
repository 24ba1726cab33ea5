// The effect wrapper on the real device: creation from the embedded container, drawing with its techniques
// (read-back pixels), device loss, and what the wrapper adds to the runtime.
#include "GPUTestFixture.h"
#include "gpu/GPUEffect.h"
#include "gpu/tinyeffect/TfxTestContainer.h"
#include "gpu/tinyeffect/tfxoimage.h"

#include <cstring>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::V;

namespace {

// Matches the vertex declaration in DrawQuad: a float2 position at byte 0 and a float2 texture
// coordinate at byte 8, with sizeof giving the 16-byte stride.
struct QuadVertex {
    float x, y, u, v;
};

class PfxGpuEffect : public PfxTest::GpuTest {
protected:
    // Every test gets a wrapper device before it runs.
    void SetUp() override
    {
        PfxTest::GpuTest::SetUp();
        m_gpu = CreateDevice();
    }
    // The effect goes first, then all 16 device stages are unbound so the device holds no texture,
    // then the textures and the wrapper are released.
    void TearDown() override
    {
        if (m_effect) m_effect->Release();
        for (DWORD stage = 0; stage < 16; ++stage) D3DDevice()->SetTexture(stage, nullptr);
        for (IGPUTexture* texture : m_textures) texture->Release();
        if (m_gpu) m_gpu->Release();
        PfxTest::GpuTest::TearDown();
    }

    // The effect is stored in m_effect so TearDown releases it even when a check fails.
    IGPUEffect* CreateEmbedded()
    {
        EXPECT_EQ(IGPUEffect::CreateEffect(m_gpu, GetTfxoImage(), GetTfxoImageSize(), 0, &m_effect, nullptr, true),
                  S_OK);
        return m_effect;
    }

    // A 2 x 2 texture of the four texels (top-left, top-right, bottom-left, bottom-right), point-sampled
    // and clamped.
    IGPUTexture* Texture(DWORD t00, DWORD t10, DWORD t01, DWORD t11)
    {
        IGPUTexture* texture =
            IGPUTexture::CreateTexture(m_gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0);
        EXPECT_NE(texture, nullptr);
        const DWORD texels[4] = {t00, t10, t01, t11};
        // The four texels are written in row order: top row left to right, then the bottom row.
        EXPECT_EQ(texture->WritePixels(texels, 0, 0, false), S_OK);
        // The shift binds tighter than the OR, so the clamp mode sits two bits above the point
        // filter.
        EXPECT_EQ(texture->SetSamplerStateMode(
                      static_cast<EGPU_SAMPLERSTATEMODE>(EGPUSSF_FILTER_POINT | EGPUSSF_ADDRESS_CLAMP << 2)),
                  S_OK);
        // Kept so TearDown releases every texture the test made.
        m_textures.push_back(texture);
        return texture;
    }

    // The name is streamed into the failure, so a missing parameter shows which one; a failed
    // ASSERT leaves only this helper, not the test.
    void SetVectors(const char* name, std::vector<VECTORT4<float>> values)
    {
        const TFXHANDLE h = m_effect->GetParameterByName(0, name);
        ASSERT_NE(h, 0u) << name;
        ASSERT_EQ(m_effect->SetVectorArray(h, values.data(), static_cast<uint32_t>(values.size())), S_OK);
    }

    // The whole 64 x 64 viewport as the texture passes draw it: pixel rectangle (0, 0, 64, 64) with the
    // half-pixel shift, the vertex programs turning y over; texture coordinates 0 to 1.
    HRESULT DrawQuad(const char* technique)
    {
        const TFXHANDLE h = m_effect->GetTechniqueByName(technique);
        EXPECT_NE(h, 0u) << technique;
        EXPECT_EQ(m_effect->ApplyTechniqueProgramsDefault(h), S_OK) << technique;
        EXPECT_EQ(m_effect->SetTechnique(h), S_OK);
        // Maps a pixel edge to clip space with a half-pixel shift: X(0) = (0 - 32.5) * 2 / 64 =
        // -1.015625 and X(64) = 0.984375.
        auto X = [](float p) { return (p - 32.0f - 0.5f) * 2.0f / 64.0f; };
        const QuadVertex quad[4] = {{X(0), X(64), 0, 1}, {X(0), X(0), 0, 0}, {X(64), X(64), 1, 1}, {X(64), X(0), 1, 0}};
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        IDirect3DDevice9* d = D3DDevice();
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(d->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        d->SetVertexDeclaration(declaration);
        // Depth testing and culling are switched off so the strip is drawn whatever its winding.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Clearing to a fixed colour first means every checked pixel comes from this draw, not
        // from a previous one.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
        uint32_t passes = 0;
        EXPECT_EQ(m_effect->Begin(&passes, 0), S_OK);
        // The pass result is what the helper returns; the quad is drawn only when the pass began.
        HRESULT hr = m_effect->BeginPass(0);
        d->BeginScene();
        if (SUCCEEDED(hr)) hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        d->EndScene();
        EXPECT_EQ(m_effect->CommitChanges(), S_OK);
        EXPECT_EQ(m_effect->End(), S_OK);
        // The declaration is unbound before it is released, so the device never keeps the released
        // object bound.
        d->SetVertexDeclaration(nullptr);
        declaration->Release();
        return hr;
    }

    // The four quarters' centres of the back buffer, RGB only.
    std::vector<DWORD> Quarters()
    {
        // Samples the centres at 16 and 48 in row order (top-left, top-right, bottom-left,
        // bottom-right), the same order as the texels, masking off alpha.
        std::vector<DWORD> pixels;
        for (UINT y : {16u, 48u})
            for (UINT x : {16u, 48u}) {
                DWORD pixel = 0;
                EXPECT_TRUE(m_test.readBackBufferPixel(x, y, pixel));
                pixels.push_back(pixel & 0x00FFFFFF);
            }
        return pixels;
    }

    IGPUDevice* m_gpu = nullptr;
    IGPUEffect* m_effect = nullptr;
    std::vector<IGPUTexture*> m_textures;
};

VECTORT4<float> Zero()
{
    return V(0, 0, 0, 0);
}

} // namespace

TEST_F(PfxGpuEffect, CreateFromTheEmbeddedContainer)
{
    // Trace level 2 makes creation write its start and success lines; it is reset before the
    // checks.
    gPfxTraceLevel = 2;
    ASSERT_NE(CreateEmbedded(), nullptr);
    gPfxTraceLevel = 0;
    EXPECT_NE(Capture::text().find("PPFX: ==== IGPUEffect::CreateEffect() ====\n"), std::string::npos);
    EXPECT_NE(Capture::text().find("PPFX: ==== IGPUEffect::CreateEffect() succeeded. ====\n"), std::string::npos);
    EXPECT_EQ(m_effect->GetResourceType(), EGPURT_EFFECT);
    EXPECT_EQ(m_effect->GetD3DResource(), nullptr);
    EXPECT_EQ(m_effect->GetRefCount(), 1u);
    EXPECT_EQ(m_effect->GetTinyEffect()->GetReferenceCount(), 1) << "the effect holds the only reference";
    GPUFX_EFFECT_DESC desc;
    // The descriptor is filled with a byte pattern first, so a field that GetDesc left unwritten
    // would fail its check.
    std::memset(&desc, 0xAB, sizeof(desc));
    EXPECT_EQ(m_effect->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Creator, nullptr);
    EXPECT_EQ(desc.Parameters, 0u);
    EXPECT_EQ(desc.Techniques, 1889u);
    EXPECT_EQ(desc.Functions, 0u);
    EXPECT_EQ(m_effect->GetDesc(nullptr), E_INVALIDARG);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"pDesc"});
    // The failed argument check shows up as a captured assertion but writes no error line.
    EXPECT_EQ(Capture::text().find("PFX_ASSERT(pDesc)"), std::string::npos) << "no error line";
}

TEST_F(PfxGpuEffect, CreateRefusals)
{
    // Baseline of tracked allocations, so the last check can show that the refused creations freed
    // everything.
    const int32_t blocks = gCurrentMemAllocCount;
    // A non-null sentinel proves that each refused creation writes null to the output.
    IGPUEffect* effect = reinterpret_cast<IGPUEffect*>(1);
    EXPECT_EQ(IGPUEffect::CreateEffect(m_gpu, GetTfxoImage(), GetTfxoImageSize(), 0, nullptr, nullptr, true),
              E_INVALIDARG);
    EXPECT_EQ(IGPUEffect::CreateEffect(m_gpu, nullptr, 0, 0, &effect, nullptr, true), E_FAIL);
    EXPECT_EQ(effect, nullptr);
    std::vector<uint8_t> damaged = PfxTest::SmallContainer();
    // One field of a small valid container is overwritten so that creation refuses it.
    PfxTest::SetField(damaged, 48, 8, "9999");
    effect = reinterpret_cast<IGPUEffect*>(1);
    EXPECT_EQ(IGPUEffect::CreateEffect(m_gpu, damaged.data(), static_cast<uint32_t>(damaged.size()), 0, &effect,
                                       nullptr, false),
              E_FAIL);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(gCurrentMemAllocCount, blocks) << "nothing is left of the refused effects";
}

// tech_MadT1_S1: texture 0 modulated by afRGBA_Modulate[0], drawn over the back buffer.
TEST_F(PfxGpuEffect, ModulatedTextureQuad)
{
    ASSERT_NE(CreateEmbedded(), nullptr);
    IGPUTexture* texture = Texture(0xFF8040C0, 0xFF40C080, 0xFFC08040, 0xFF204060);
    SetVectors("fParam_ScreenSpaceScale", {V(1, -1, 0, 0)});
    SetVectors("afUV_TexCoordOffsetV16", {Zero()});
    SetVectors("afRGBA_Modulate", {V(0.5f, 0.25f, 1.0f, 1.0f)});
    ASSERT_EQ(m_effect->SetTexture(m_effect->GetParameterByName(0, "asamp2D_Texture[0]"), texture), S_OK);
    ASSERT_EQ(DrawQuad("tech_MadT1_S1"), S_OK);
    // Each channel is the texel times its weight: 0xFF8040C0 gives 0x80 * 0.5 = 0x40, 0x40 * 0.25
    // = 0x10, 0xC0 * 1 = 0xC0, that is 0x004010C0.
    EXPECT_EQ(Quarters(), (std::vector<DWORD>{0x004010C0, 0x00203080, 0x00602040, 0x00101060}));

    // Device loss drops the texture reference and the shaders; after the reset the pass makes the shaders
    // again, and the texture is set anew.
    ASSERT_EQ(m_effect->OnLostDevice(), S_OK);
    // After the loss the vertex program slot holds the runtime's dummy program, not a device
    // shader.
    EXPECT_EQ(reinterpret_cast<IUnknown*>(m_effect->GetVertexProgram(0)), __s_tfxProgramDummy);
    ASSERT_EQ(m_effect->OnResetDevice(), S_OK);
    ASSERT_EQ(DrawQuad("tech_MadT1_S1"), S_OK);
    EXPECT_EQ(Quarters(), (std::vector<DWORD>{0, 0, 0, 0})) << "no texture after the loss";
    ASSERT_EQ(m_effect->SetTexture(m_effect->GetParameterByName(0, "asamp2D_Texture[0]"), texture), S_OK);
    ASSERT_EQ(DrawQuad("tech_MadT1_S1"), S_OK);
    EXPECT_EQ(Quarters(), (std::vector<DWORD>{0x004010C0, 0x00203080, 0x00602040, 0x00101060}));
}

// tech_MadT2: two textures at one coordinate, each weighted.
TEST_F(PfxGpuEffect, TwoTextureQuad)
{
    ASSERT_NE(CreateEmbedded(), nullptr);
    IGPUTexture* a = Texture(0xFF8040C0, 0xFF40C080, 0xFFC08040, 0xFF204060);
    IGPUTexture* b = Texture(0xFF204080, 0xFF204080, 0xFF204080, 0xFF204080);
    SetVectors("fParam_ScreenSpaceScale", {V(1, -1, 0, 0)});
    SetVectors("afRGBA_Modulate", {V(0.5f, 0.5f, 0.5f, 1.0f), V(0.5f, 0.5f, 0.5f, 0.0f)});
    const TFXHANDLE samplers = m_effect->GetParameterByName(0, "asamp2D_Texture");
    ASSERT_EQ(m_effect->SetTexture(samplers, a), S_OK);
    // Elements of the sampler array take consecutive handles, so the array handle plus one
    // addresses element 1.
    ASSERT_EQ(m_effect->SetTexture(samplers + 1, b), S_OK);
    ASSERT_EQ(DrawQuad("tech_MadT2"), S_OK);
    // Half of each texture: for the top-left texel (0x80 + 0x20) / 2 = 0x50, (0x40 + 0x40) / 2 =
    // 0x40 and (0xC0 + 0x80) / 2 = 0xA0, giving 0x005040A0.
    EXPECT_EQ(Quarters(), (std::vector<DWORD>{0x005040A0, 0x00308080, 0x00706060, 0x00204070}));
}

// tech_MadT1_S24 (shader model 3): 8 samples at the vertex program's coordinates and 16 at offsets added by
// the pixel program; here three quarters at the pixel's texel and one quarter half the texture to the right.
TEST_F(PfxGpuEffect, ShaderModel3Quad)
{
    ASSERT_NE(CreateEmbedded(), nullptr);
    if (!m_gpu->IsSupported_ShaderModel3()) GTEST_SKIP() << "no shader model 3 on this device";
    IGPUTexture* texture = Texture(0xFF8040C0, 0xFF40C080, 0xFFC08040, 0xFF204060);
    std::vector<VECTORT4<float>> weights(24, Zero()), offsets(16, Zero());
    // Weights 0 to 7 go with the vertex coordinates and 8 to 23 with offsets 0 to 15, so weight 23
    // alone takes the sample shifted by offset 15.
    weights[0] = weights[7] = weights[8] = weights[23] = V(0.25f, 0.25f, 0.25f, 0.25f);
    offsets[15] = V(0.5f, 0, 0, 0);
    SetVectors("fParam_ScreenSpaceScale", {V(1, -1, 0, 0)});
    SetVectors("afUV_TexCoordOffsetV16", std::vector<VECTORT4<float>>(8, Zero()));
    SetVectors("afUV_TexCoordOffsetP32", offsets);
    SetVectors("afRGBA_Modulate", weights);
    ASSERT_EQ(m_effect->SetTexture(m_effect->GetParameterByName(0, "asamp2D_Texture[0]"), texture), S_OK);
    ASSERT_EQ(DrawQuad("tech_MadT1_S24"), S_OK);
    // Top-left: 0.75 * 0x80 + 0.25 * 0x40 = 0x70 for red, likewise 0x60 and 0xB0; at the right
    // edge the shifted sample clamps to the same texel, leaving 0x0040C080 unchanged.
    EXPECT_EQ(Quarters(), (std::vector<DWORD>{0x007060B0, 0x0040C080, 0x00987048, 0x00204060}));
}

TEST_F(PfxGpuEffect, EmptyArraysAndSemantics)
{
    ASSERT_NE(CreateEmbedded(), nullptr);
    const TFXHANDLE modulate = m_effect->GetParameterByName(0, "afRGBA_Modulate");
    SetVectors("afRGBA_Modulate", {V(1, 2, 3, 4)});
    // Count 0 answers S_OK without the runtime, even for handles the runtime refuses.
    EXPECT_EQ(m_effect->SetVectorArray(modulate, nullptr, 0), S_OK);
    EXPECT_EQ(m_effect->SetVectorArray(0, nullptr, 0), S_OK);
    EXPECT_EQ(m_effect->GetVectorArray(0xFFFF, nullptr, 0), S_OK);
    EXPECT_EQ(m_effect->SetFloatArray(0, nullptr, 0), S_OK);
    EXPECT_EQ(m_effect->SetMatrixArray(0, nullptr, 0), S_OK);
    VECTORT4<float> value;
    // Reading back the one element shows that the count-0 calls above left the stored value alone.
    EXPECT_EQ(m_effect->GetVectorArray(modulate, &value, 1), S_OK);
    EXPECT_EQ(value.w, 4.0f) << "unchanged";
    EXPECT_EQ(m_effect->SetVectorArray(0, &value, 1), E_INVALIDARG) << "a count above 0 reaches the runtime";

    // Each lookup by semantic, the one with a parent handle and the one with a null name included,
    // answers handle 0.
    EXPECT_EQ(m_effect->GetParameterBySemantic(0, "COLOR"), 0u);
    EXPECT_EQ(m_effect->GetParameterBySemantic(modulate, "afRGBA_Modulate"), 0u);
    EXPECT_EQ(m_effect->GetParameterBySemantic(0, nullptr), 0u);

    // A parent handle is reported and ignored.
    EXPECT_EQ(m_effect->GetParameterByName(modulate, "afRGBA_Offset"),
              m_effect->GetParameterByName(0, "afRGBA_Offset"));
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"!hParameter"});
    EXPECT_EQ(m_effect->GetParameter(3), 4u);
}

TEST_F(PfxGpuEffect, TailReversedTechniqueNames)
{
    // Three techniques, "acb", "tA_hce" and "x"; a tail-reversed lookup keeps the first character
    // and reverses the rest, so "tech_A" becomes "t" + "A_hce".
    const std::vector<uint8_t> image = PfxTest::SmallContainer(
        "Fx\n3\nacb,vs_A,0,ps_A,1\ntA_hce,vs_A,0,ps_A,1\nx,vs_A,0,ps_A,1\n" + PfxTest::SmallGlobalText());
    ASSERT_EQ(IGPUEffect::CreateEffect(m_gpu, image.data(), static_cast<uint32_t>(image.size()), 0, &m_effect, nullptr,
                                       false),
              S_OK);
    EXPECT_EQ(m_effect->GetTechniqueByTailReversedName("abc"), m_effect->GetTechniqueByName("acb"));
    EXPECT_EQ(m_effect->GetTechniqueByTailReversedName("tech_A"), m_effect->GetTechniqueByName("tA_hce"));
    EXPECT_EQ(m_effect->GetTechniqueByTailReversedName("x"), m_effect->GetTechniqueByName("x"));
    EXPECT_NE(m_effect->GetTechniqueByName("x"), 0u);
    // "acb" would turn into "abc", which no technique is named, so the answer is 0, as it is for
    // the empty name.
    EXPECT_EQ(m_effect->GetTechniqueByTailReversedName("acb"), 0u);
    EXPECT_EQ(m_effect->GetTechniqueByTailReversedName(""), 0u);
    EXPECT_STREQ(m_effect->GetTechniqueName(m_effect->GetTechniqueByName("tA_hce")), "tA_hce");
}

TEST_F(PfxGpuEffect, DestroyingUnbindsTheShaders)
{
    ASSERT_NE(CreateEmbedded(), nullptr);
    // Drawing binds the technique's shaders on the device, so the test can watch the effect unbind
    // them on release.
    ASSERT_EQ(DrawQuad("tech_ConstantColor"), S_OK);
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    D3DDevice()->GetVertexShader(&vs);
    D3DDevice()->GetPixelShader(&ps);
    ASSERT_TRUE(vs && ps);
    EXPECT_EQ(vs, m_effect->GetVertexProgram(0));
    vs->Release();
    ps->Release();
    EXPECT_NE(m_effect->GetVertexProgramCode(0), nullptr);
    EXPECT_GT(m_effect->GetFragmentProgramCodeSize(0), 0u);
    EXPECT_EQ(m_effect->GetFragmentProgramCode(0), m_effect->GetTinyEffect()->GetFragmentProgramCode(0));
    EXPECT_EQ(m_effect->GetVertexProgramCodeSize(0), m_effect->GetTinyEffect()->GetVertexProgramCodeSize(0));

    EXPECT_EQ(m_effect->Release(), 0u);
    m_effect = nullptr;
    // After the last release the device holds no vertex or pixel shader.
    D3DDevice()->GetVertexShader(&vs);
    D3DDevice()->GetPixelShader(&ps);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
}

// A wrapper without a runtime (made directly, not by CreateEffect) answers failures instead of forwarding.
TEST_F(PfxGpuEffect, WithoutRuntime)
{
    // Made without CreateEffect, so no runtime is registered.
    IGPUEffect* effect = PFX_NEW("IGPUEffect") IGPUEffect(m_gpu);
    ASSERT_NE(effect, nullptr);
    // Registering a null runtime is refused, and the wrapper stays without one for the calls
    // below.
    EXPECT_EQ(effect->RegisterTinyEffect(nullptr), E_INVALIDARG);
    EXPECT_EQ(effect->SetTechnique(1), E_FAIL);
    EXPECT_EQ(effect->GetTechniqueByName("tech_MadT1_S1"), 0u);
    EXPECT_EQ(effect->BeginPass(0), E_FAIL);
    EXPECT_EQ(effect->GetVertexProgramCode(0), nullptr);
    GPUFX_EFFECT_DESC desc;
    // GetDesc still succeeds without a runtime and reports zero techniques.
    EXPECT_EQ(effect->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Techniques, 0u);
    EXPECT_EQ(effect->Release(), 0u);
}
