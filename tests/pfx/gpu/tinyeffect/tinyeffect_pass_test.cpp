// The effect runtime's pass: Begin/BeginPass rules, what reaches the device and when, sampler states, device
// loss, devices without shader model 3, failures of the device, the per-pass trace.
#include "TfxTestEffect.h"
#include "gpu/GPUDevice.h"
#include "gpu/GPUTexture.h"

#include <cstring>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::V;

namespace {

// Tests the effect runtime's pass. Each test loads an effect, usually the small container, sets
// values or textures, runs Begin and BeginPass, and then reads back what the Direct3D 9 device
// holds. Pass is the shared path: it chooses a technique by name, begins with the given flags,
// begins pass 0, ends, and returns only BeginPass's result. PixelConstants reads pixel-shader
// float registers back from the device. Tests that count or fail device calls wrap the device in a
// D3D9Seam and give its device to both Load and CreateDevice. Capture collects the log text and
// the asserts each test checks.
class PfxTinyEffectPass : public PfxTest::EffectTest {
protected:
    // Chooses the technique and runs Begin and BeginPass(0); the pass's result.
    HRESULT Pass(CTinyEffect* effect, const char* technique, uint32_t flags = 0)
    {
        // The check is not fatal, so an unknown name still reaches Begin. GetTechniqueByName then
        // yields 0, which SetTechnique refuses.
        EXPECT_EQ(effect->SetTechnique(effect->GetTechniqueByName(technique)), S_OK) << technique;
        EXPECT_EQ(effect->Begin(nullptr, flags), S_OK);
        const HRESULT hr = effect->BeginPass(0);
        // End runs before the return, so each call leaves the effect outside Begin. The device
        // keeps what BeginPass bound, and the caller reads it afterwards.
        effect->End();
        return hr;
    }

    // Each register is four floats, so register r's x lies at index 4*(r-first). For example,
    // PixelConstants(0, 10) puts register 4's x at c[16].
    std::vector<float> PixelConstants(UINT first, UINT count)
    {
        std::vector<float> values(4 * count);
        EXPECT_EQ(D3DDevice()->GetPixelShaderConstantF(first, values.data(), count), D3D_OK);
        return values;
    }
};

} // namespace

TEST_F(PfxTinyEffectPass, BeginAndBeginPassRules)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->BeginPass(0), E_INVALIDARG) << "no Begin";
    // passes starts at 7, so the check proves Begin writes the count (1 here) instead of leaving
    // it alone.
    uint32_t passes = 7;
    EXPECT_EQ(effect->Begin(&passes, 0), S_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(effect->GetPassCount(), 1u);
    // Begin succeeds without a technique, but BeginPass then fails with E_FAIL, not E_INVALIDARG.
    EXPECT_EQ(effect->BeginPass(0), E_FAIL) << "no technique chosen";
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("tech_A")), S_OK);
    // Each technique of the small container has one pass, so index 1 and the all-ones index are
    // out of range.
    EXPECT_EQ(effect->BeginPass(1), E_INVALIDARG);
    EXPECT_EQ(effect->BeginPass(0xFFFFFFFFu), E_INVALIDARG);
    EXPECT_EQ(effect->BeginPass(0), S_OK);
    EXPECT_EQ(effect->BeginPass(0), S_OK) << "no EndPass: every BeginPass applies the whole state";
    EXPECT_EQ(effect->CommitChanges(), S_OK);
    EXPECT_EQ(effect->End(), S_OK);
    // End sets the pass count back to 0, so BeginPass(0) is out of range again.
    EXPECT_EQ(effect->GetPassCount(), 0u);
    EXPECT_EQ(effect->BeginPass(0), E_INVALIDARG) << "after End";
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTinyEffectPass, ValuesReachTheDeviceAtBeginPassOnly)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    const MATRIXT44<float> m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const MATRIXT44<float> t[2] = {MATRIXT44<float>(21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36),
                                   MATRIXT44<float>(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
    const float scale = 0.5f;
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName("m44_Color"), &m), S_OK);
    ASSERT_EQ(effect->SetFloat(effect->GetParameterByName("fParam_Gamma"), 2.5f), S_OK);
    ASSERT_EQ(effect->SetFloatArray(effect->GetParameterByName("afParam_Scale"), &scale, 1), S_OK);
    ASSERT_EQ(effect->SetMatrixArray(effect->GetParameterByName("am44_Transform"), t, 2), S_OK);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("tech_B")), S_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
    ASSERT_EQ(effect->BeginPass(0), S_OK);

    // Matrices arrive by columns (register i holds column i), floats in the first component.
    const std::vector<float> c = PixelConstants(0, 10);
    // m was built row by row from 1 to 16, so its first column is 1,5,9,13 and its second is
    // 2,6,10,14.
    EXPECT_EQ(std::vector<float>(c.begin(), c.begin() + 8), (std::vector<float>{1, 5, 9, 13, 2, 6, 10, 14}));
    // c[16] is register 4's x, where ps_B reads fParam_Gamma.
    EXPECT_EQ(c[16], 2.5f);
    // Register 5 holds the one element of afParam_Scale.
    EXPECT_EQ(c[20], 0.5f);
    // Indices 24 to 27 are register 6, the first column of t[0]. ps_B references one of the two
    // matrices, so t[1] is not read back.
    EXPECT_EQ(std::vector<float>(c.begin() + 24, c.begin() + 28), (std::vector<float>{21, 25, 29, 33}));

    // A value set after BeginPass waits for the next one.
    ASSERT_EQ(effect->SetFloat(effect->GetParameterByName("fParam_Gamma"), 7.0f), S_OK);
    // The device still holds 2.5 after SetFloat(7), so the setter wrote only the effect's storage.
    EXPECT_EQ(PixelConstants(4, 1)[0], 2.5f);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    EXPECT_EQ(PixelConstants(4, 1)[0], 7.0f);
    effect->End();

    // The vertex program's constant.
    const VECTORT4<float> screen = V(1, -1, 0, 0);
    ASSERT_EQ(effect->SetValue(effect->GetParameterByName("fParam_ScreenSpaceScale"), &screen), S_OK);
    // tech_A's vs_A reads fParam_ScreenSpaceScale, which lands in vertex register 0.
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    float vs[4];
    ASSERT_EQ(D3DDevice()->GetVertexShaderConstantF(0, vs, 1), D3D_OK);
    EXPECT_EQ(std::vector<float>(vs, vs + 4), (std::vector<float>{1, -1, 0, 0}));
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTinyEffectPass, TexturesBindToTheirSamplers)
{
    IGPUDevice* gpu = CreateDevice();
    ASSERT_NE(gpu, nullptr);
    IGPUTexture* textures[2] = {
        IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0),
        IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0)};
    ASSERT_TRUE(textures[0] && textures[1]);
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    const TFXHANDLE sampler = effect->GetParameterByName("asamp2D_Texture");
    ASSERT_EQ(effect->SetTexture(sampler, textures[0]), S_OK);
    // Element handles are consecutive, so sampler + 1 and sampler + 2 address elements 1 and 2.
    ASSERT_EQ(effect->SetTexture(sampler + 1, textures[1]), S_OK);
    ASSERT_EQ(effect->SetTexture(sampler + 2, textures[1]), S_OK); // not read by ps_A: stays unbound
    // Stage 5 is filled beforehand, so the loop also proves BeginPass empties stages that ps_A
    // does not use.
    D3DDevice()->SetTexture(5, textures[0]->GetD3DBaseTexture());
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    for (DWORD stage = 0; stage < 6; ++stage) {
        IDirect3DBaseTexture9* bound = nullptr;
        D3DDevice()->GetTexture(stage, &bound);
        // Elements 0 and 1 have resource indices 0 and 1 in ps_A, so they land on stages 0 and 1.
        EXPECT_EQ(bound, stage < 2 ? textures[stage]->GetD3DBaseTexture() : nullptr) << stage;
        // GetTexture adds a reference, which must be released.
        if (bound) bound->Release();
    }
    // ps_C reads asamp2D_Texture[0] at sampler 2.
    ASSERT_EQ(Pass(effect, "tech_C"), S_OK);
    IDirect3DBaseTexture9* bound = nullptr;
    D3DDevice()->GetTexture(2, &bound);
    // The same element binds wherever the program's constant table places it.
    EXPECT_EQ(bound, textures[0]->GetD3DBaseTexture());
    if (bound) bound->Release();
    textures[0]->Release();
    textures[1]->Release();
    gpu->Release();
}

TEST_F(PfxTinyEffectPass, BeginFlagLeavesSamplerStatesAlone)
{
    // The effect and the GPU device are both made on the seam's device, so every call they make is
    // recorded.
    VeskTest::D3D9Seam seam(D3DDevice());
    IGPUDevice* gpu = CreateDevice(seam.device());
    ASSERT_NE(gpu, nullptr);
    IGPUTexture* texture = IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0);
    ASSERT_NE(texture, nullptr);
    // The point filter set on the texture is what the second pass must send as sampler state.
    ASSERT_EQ(texture->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(EGPUSSF_FILTER_POINT)), S_OK);
    CTinyEffect* effect = Load(PfxTest::SmallContainer(), false, seam.device());
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName("asamp2D_Texture"), texture), S_OK);

    // Clearing here drops the calls made during setup, so the counts cover the pass alone.
    seam.samplerStates.clear();
    seam.resetCalls();
    ASSERT_EQ(Pass(effect, "tech_A", CTinyEffect::BEGIN_DONOTAPPLYSAMPLERSTATEMODE), S_OK);
    EXPECT_TRUE(seam.samplerStates.empty());
    EXPECT_EQ(seam.calls("IDirect3DDevice9::SetTexture"), 17) << "16 stages cleared, one texture bound";

    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    ASSERT_FALSE(seam.samplerStates.empty());
    // Only element 0 holds a texture, so sampler states go to sampler 0 alone.
    for (const auto& state : seam.samplerStates) EXPECT_EQ(std::get<0>(state), 0u) << "sampler 0 only";
    EXPECT_NE(std::find(seam.samplerStates.begin(), seam.samplerStates.end(),
                        std::make_tuple(DWORD(0), D3DSAMP_MINFILTER, DWORD(D3DTEXF_POINT))),
              seam.samplerStates.end());

    texture->Release();
    gpu->Release();
}

TEST_F(PfxTinyEffectPass, DeviceLossDropsShadersAndTextures)
{
    IGPUDevice* gpu = CreateDevice();
    IGPUTexture* texture = IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0);
    ASSERT_NE(texture, nullptr);
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    const TFXHANDLE sampler = effect->GetParameterByName("asamp2D_Texture");
    // All four elements get the texture, so the check after OnLostDevice covers each of them.
    for (TFXHANDLE h = sampler; h < sampler + 4; ++h) ASSERT_EQ(effect->SetTexture(h, texture), S_OK);
    const float gamma = 3.0f;
    ASSERT_EQ(effect->SetFloat(effect->GetParameterByName("fParam_Gamma"), gamma), S_OK);
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    ASSERT_EQ(Pass(effect, "tech_B"), S_OK);
    // Program 1 is ps_A. Its table pointer is kept to show that OnLostDevice leaves it in place.
    const CTinyEffectProgram* psA = effect->GetProgramObject(1);
    ID3DXConstantTable* table = psA->m_pD3DShaderParameterTable;
    ASSERT_TRUE(psA->IsCreated());

    EXPECT_EQ(effect->OnLostDevice(), S_OK);
    for (int i = 0; i < 4; ++i) {
        IGPUBaseTexture* stored = reinterpret_cast<IGPUBaseTexture*>(1);
        // Handles are 1-based and the parameter list is 0-based, hence sampler - 1 + i. stored
        // starts non-null, so a copy that never happened would fail.
        std::memcpy(&stored, effect->GetGlobalParameterObject(static_cast<int>(sampler) - 1 + i)->m_pData,
                    sizeof(stored));
        EXPECT_EQ(stored, nullptr) << "no texture reference survives";
    }
    // Every program loses its shader, not only the programs of the two techniques that were run.
    for (int i = 0; i < effect->GetProgramCount(); ++i) EXPECT_FALSE(effect->GetProgramObject(i)->IsCreated());
    EXPECT_EQ(psA->m_pD3DShaderParameterTable, table) << "tables and bindings come from the code and stay";
    // The three bindings are afRGBA_Modulate and two sampler elements.
    EXPECT_EQ(psA->m_apProgramParameter.size(), 3);
    float value = 0;
    ASSERT_EQ(effect->GetValue(effect->GetParameterByName("fParam_Gamma"), &value), S_OK);
    EXPECT_EQ(value, gamma) << "other values stay";

    // Back after the reset: the shaders are made again at the next pass.
    EXPECT_EQ(effect->OnResetDevice(), S_OK);
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    EXPECT_TRUE(psA->IsCreated());
    EXPECT_NE(effect->GetFragmentProgram(effect->GetTechniqueByName("tech_A")), nullptr);
    texture->Release();
    gpu->Release();
}

TEST_F(PfxTinyEffectPass, DeviceWithoutShaderModel3)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    // The reported pixel shader version drops to 2.0 before the effect reads the caps.
    seam.editCaps = [](D3DCAPS9& caps) { caps.PixelShaderVersion = D3DPS_VERSION(2, 0); };
    CTinyEffect* effect = Load(GetTfxoImage(), GetTfxoImageSize(), true, seam.device());
    ASSERT_NE(effect, nullptr);
    const TFXHANDLE sm3 = effect->GetTechniqueByName("tech_MadT1_S24");
    const TFXHANDLE sm2 = effect->GetTechniqueByName("tech_MadT1_S8");
    // ApplyTechniquePrograms refuses the technique whose fragment program needs ps_3_0 and accepts
    // the other.
    EXPECT_EQ(effect->ApplyTechniquePrograms(sm3), E_INVALIDARG);
    EXPECT_EQ(effect->ApplyTechniquePrograms(sm2), S_OK);
    // The pass still returns S_OK. It skips the shader, and no CreatePixelShader call reaches the
    // device.
    ASSERT_EQ(Pass(effect, "tech_MadT1_S24"), S_OK);
    EXPECT_EQ(effect->GetFragmentProgram(sm3), nullptr) << "ps_3_0: no shader on this device";
    EXPECT_EQ(seam.calls("IDirect3DDevice9::CreatePixelShader"), 0);
    CTinyEffectProgram* program =
        effect->GetProgramObject(effect->GetTechniqueObject(static_cast<int>(sm3) - 1)->m_idFragmentProgram);
    // A direct CreateProgram call reports E_NOTIMPL for this profile on this device.
    EXPECT_EQ(effect->CreateProgram(program), E_NOTIMPL);
    ASSERT_EQ(Pass(effect, "tech_MadT1_S8"), S_OK);
    EXPECT_NE(effect->GetFragmentProgram(sm2), nullptr);
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTinyEffectPass, DeviceFailures)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    CTinyEffect* effect = Load(PfxTest::SmallContainer(), false, seam.device());
    ASSERT_NE(effect, nullptr);

    // A shader the device will not make: logged, the program has no shader, the pass goes on.
    seam.inject("IDirect3DDevice9::CreatePixelShader", E_OUTOFMEMORY);
    EXPECT_EQ(Pass(effect, "tech_A"), S_OK);
    EXPECT_EQ(effect->GetFragmentProgram(effect->GetTechniqueByName("tech_A")), nullptr);
    // The log carries the device's HRESULT in hex.
    EXPECT_NE(Capture::text().find("CTinyEffect::CreateProgram(): pD3DDevice->CreatePixelShader() failed "
                                   "(0x8007000e).\n"),
              std::string::npos);
    seam.clearAll();
    // OnLostDevice drops the created programs, so the next pass makes its shaders again under the
    // new injection.
    effect->OnLostDevice();

    // A shader that cannot be bound: logged and asserted, not the pass's result.
    Capture::clear();
    seam.inject("IDirect3DDevice9::SetVertexShader", E_FAIL);
    EXPECT_EQ(Pass(effect, "tech_A"), S_OK);
    EXPECT_NE(Capture::text().find("CTinyEffect::SetPassState(): pD3DDevice->SetVertexShader() failed (0x80004005).\n"),
              std::string::npos);
    // The failed SetVertexShader raises exactly one assert, yet BeginPass still returns S_OK.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"_SUCCEEDED(hr)"});
    seam.clearAll();

    // A texture that cannot be bound: the pass's result.
    IGPUDevice* gpu = CreateDevice(seam.device());
    IGPUTexture* texture = IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName("asamp2D_Texture"), texture), S_OK);
    seam.inject("IDirect3DDevice9::SetTexture", D3DERR_INVALIDCALL);
    // A failed SetTexture is returned by BeginPass unchanged, unlike the two shader failures
    // above.
    EXPECT_EQ(Pass(effect, "tech_A"), D3DERR_INVALIDCALL);
    seam.clearAll();

    texture->Release();
    gpu->Release();
}

TEST_F(PfxTinyEffectPass, ParameterOfAnInvalidType)
{
    // The text declares a parameter that ps_B reads with a type outside 1 to 4.
    std::string text = PfxTest::SmallText();
    // The 16 replaced characters are exactly "fParam_Gamma,1,0", so only the type field changes,
    // from 1 to 9.
    text.replace(text.find("fParam_Gamma,1,0"), 16, "fParam_Gamma,9,0");
    CTinyEffect* effect = Load(PfxTest::SmallContainer(text));
    ASSERT_NE(effect, nullptr);
    Capture::clear();
    // ps_B reads fParam_Gamma, so tech_B's pass fails with E_FAIL and logs the bad type.
    EXPECT_EQ(Pass(effect, "tech_B"), E_FAIL);
    EXPECT_NE(Capture::text().find("Invalid pGlobalParameter->m_eType: 9: invalid ETFXPARAMETERTYPE.\n"),
              std::string::npos);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("tech_B")), S_OK);
    // CommitChanges fails the same way for tech_B. tech_A does not read the parameter, so it
    // succeeds.
    EXPECT_EQ(effect->CommitChanges(), E_FAIL);
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("tech_A")), S_OK);
    EXPECT_EQ(effect->CommitChanges(), S_OK);
}

// A technique of a text-only effect has no code: its pass reports that and binds no shader (the runtime
// never hands the not-created marker to the device).
TEST_F(PfxTinyEffectPass, TechniqueWithoutCodeBindsNoShader)
{
    CTinyEffect* embedded = LoadEmbedded();
    ASSERT_NE(embedded, nullptr);
    // The embedded effect binds a vertex shader first, so the null reads below prove that the
    // text-only pass unbinds it.
    ASSERT_EQ(Pass(embedded, "tech_MadT1_S1"), S_OK);
    IDirect3DVertexShader9* before = nullptr;
    D3DDevice()->GetVertexShader(&before);
    ASSERT_NE(before, nullptr);
    before->Release();

    // The effect is text only, with one technique, an empty global parameter list and no program
    // code.
    CTinyEffect* effect = LoadText("Fx\n1\ntech_A,vs_A,0,ps_A,1\nGlobalParameter:\n0\n");
    ASSERT_NE(effect, nullptr);
    Capture::clear();
    EXPECT_EQ(Pass(effect, "tech_A"), S_OK);
    // Both pointers start at 1, so a getter that wrote nothing would fail the null checks.
    IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
    IDirect3DPixelShader9* ps = reinterpret_cast<IDirect3DPixelShader9*>(1);
    D3DDevice()->GetVertexShader(&vs);
    D3DDevice()->GetPixelShader(&ps);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
    const std::vector<std::wstring> asserts = AssertConditions();
    // Two of each assert are raised, and no shader reaches the device.
    EXPECT_EQ(std::count(asserts.begin(), asserts.end(), L"m_pTfxoMemImage"), 2);
    EXPECT_EQ(std::count(asserts.begin(), asserts.end(), L"pProgram->m_tfxProgram != __s_tfxProgramDummy"), 2);
    // Technique 1 exists but has no code, so ApplyTechniquePrograms refuses it.
    EXPECT_EQ(effect->ApplyTechniquePrograms(1), E_INVALIDARG);
}

TEST_F(PfxTinyEffectPass, PassTrace)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    IGPUDevice* gpu = CreateDevice();
    IGPUTexture* texture = IGPUTexture::CreateTexture(gpu, 2, 2, 1, GPUFMT_A8R8G8B8, GPUMULTISAMPLE_NONE, 0, 0, 0);
    // Only element 1 gets a texture, so the trace shows element 0 as NULL and element 1 with its
    // resource index.
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName("asamp2D_Texture[1]"), texture), S_OK);
    effect->SetTraceEnable(true);
    Capture::clear();
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    // The trace gives the technique and its programs, then each program's parameter count, then
    // each parameter as index/count, name and type.
    EXPECT_EQ(Capture::text(),
              "\ntechnique name: tech_A\n  vertexprogram name:   vs_A\n"
              "  fragmentprogram name: ps_A\n"
              "\nprogram: vs_A has 1 parameters.\n"
              "\nparameter 0/1: fParam_ScreenSpaceScale.\nfloat4\n"
              "\nprogram: ps_A has 3 parameters.\n"
              "\nparameter 0/3: afRGBA_Modulate.\nfloat4[2]\n"
              "\nparameter 1/3: asamp2D_Texture[0].\nsampler\n  NULL texture.\n"
              "\nparameter 2/3: asamp2D_Texture[1].\nsampler\npProgramParameter->m_iResourceIndex: 1\n");
    effect->SetTraceEnable(false);
    Capture::clear();
    ASSERT_EQ(Pass(effect, "tech_A"), S_OK);
    // With tracing off, the same pass writes nothing.
    EXPECT_EQ(Capture::text(), "");
    // OnLostDevice clears the effect's texture references before the texture is released.
    effect->OnLostDevice();
    texture->Release();
    gpu->Release();
}
