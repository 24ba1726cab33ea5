// The shader set and the texture utility on the real device: the technique tables against the provision
// lists of the shader set, the element names of the sampler array, vertex declarations, the reset with a
// kept effect, shader model 2 through the seam; the utility textures, the random table, the single-instance
// holder, reserve and reset.
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <set>
#include <string>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxTextureUtil : public PfxTest::TextureTest {};

// Entry f is the format column of every technique table row and the suffix added to the family
// name; entry 0 adds nothing. For example, row 1 with f = 1 gives "tech_MadT1_S1_REINHARDRGB_RGB".
// The 21 entries match the f < 21 bound of the table loop.
const char* const kFormatSuffix[21] = {"",
                                       "_REINHARDRGB_RGB",
                                       "_REINHARDRGB_RGBFAST",
                                       "_RGB_REINHARDRGB",
                                       "_REINHARDRGBLUM_RGB",
                                       "_REINHARDRGBLUM_RGBFAST",
                                       "_RGB_REINHARDRGBLUM",
                                       "_LOGRGB_RGB",
                                       "_LOGRGB_RGBFAST",
                                       "_RGB_LOGRGB",
                                       "_LOGRGBLUM_RGB",
                                       "_LOGRGBLUM_RGBFAST",
                                       "_RGB_LOGRGBLUM",
                                       "_RGBALUM_RGB",
                                       "_RGBALUM_RGBFAST",
                                       "_RGB_RGBALUM",
                                       "_REINHARDRGB_REINHARDRGB",
                                       "_REINHARDRGBLUM_REINHARDRGBLUM",
                                       "_LOGRGB_LOGRGB",
                                       "_LOGRGBLUM_LOGRGBLUM",
                                       "_RGBALUM_RGBALUM"};

// Both ends are inclusive, so Range(1, 3) gives {1, 2, 3}; when a > b the result is empty.
std::vector<int> Range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}
// The first vector is taken by value and b is appended to that copy, so Join(Range(1, 2), {5})
// gives {1, 2, 5}.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Which (count, format) entries of a family the container provides, as the shader set's table lists them.
struct Provision {
    // These are 1-based sample counts, the n of the technique name, so the table row is n - 1.
    std::vector<int> counts;
    // These are indices into kFormatSuffix; every count is paired with every format listed here.
    std::vector<int> formats;
};

struct FamilyCase {
    const char* name;
    // The accessor returns the first row of the family's two-dimensional handle array, so the test
    // can index table[n - 1][f] whatever the array is called.
    const FXHANDLE_FXFMT* (*table)(const TEXSHADERHANDLES&);
    // This is how many rows are checked; each row is scanned across all 21 formats.
    int rows;
    // The provided set is the union of the cross products of these provisions.
    std::vector<Provision> provided;
};

} // namespace

TEST_F(PfxTextureUtil, TechniqueTablesHoldExactlyTheProvidedEntries)
{
    CTextureUtil* util = Util();
    const TEXSHADERHANDLES& hfx = util->RefShaderSet().hfx;
    IGPUEffect* effect = util->GetEffect();
    ASSERT_NE(effect, nullptr);
    // A family with several provisions, such as tech_MadT, provides Range(1, 16) × {0, 16..20},
    // then Range(1, 5) × {3}, then {3, 4} × {6, 9, 12}.
    const std::vector<FamilyCase> families = {
        {"tech_MadT1_S",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadT1_Sn[0]; },
         32,
         {{Join(Range(1, 20), {24, 25, 28}), {0}}, {Join(Range(1, 7), {9, 12, 16, 20, 24, 25}), Range(1, 15)}}},
        {"tech_MadScalarWeightT1_S",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadScalarWeightT1_Sn[0]; },
         32,
         {{Range(21, 32), {0}}}},
        {"tech_MadAlphaT1_S", [](const TEXSHADERHANDLES& h) { return &h.tech_MadAlphaT1_Sn[0]; }, 32, {{{1}, {0}}}},
        {"tech_MadT2_S", [](const TEXSHADERHANDLES& h) { return &h.tech_MadT2_Sn[0]; }, 32, {{{5}, {0}}}},
        {"tech_MadAlphaColorT2_R_S",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadAlphaColorT2_R_Sn[0]; },
         1,
         {{{1}, {0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14}}}},
        {"tech_MadAlphaColorT2_A_S",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadAlphaColorT2_A_Sn[0]; },
         1,
         {{{1}, {0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14}}}},
        {"tech_MadTexCoordT", [](const TEXSHADERHANDLES& h) { return &h.tech_MadTexCoordTn[0]; }, 16, {{{1, 2}, {0}}}},
        {"tech_MadT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadTn[0]; },
         16,
         {{Range(1, 16), {0, 16, 17, 18, 19, 20}}, {Range(1, 5), {3}}, {{3, 4}, {6, 9, 12}}}},
        {"tech_MadLumGammaT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadLumGammaTn[0]; },
         16,
         {{Join(Range(1, 12), {16}), {0}}}},
        {"tech_MadOffsetT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadOffsetTn[0]; },
         16,
         {{{1, 2}, {0}}, {{1}, Range(1, 15)}}},
        {"tech_MadOffsetVignetteT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MadOffsetVignetteTn[0]; },
         16,
         {{{1}, {0, 1, 4, 7, 10, 13}}}},
        {"tech_MaxColorT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MaxColorTn[0]; },
         16,
         {{Join(Range(2, 9), {12, 16}), {0}}}},
        {"tech_MaxColorLumGammaT",
         [](const TEXSHADERHANDLES& h) { return &h.tech_MaxColorLumGammaTn[0]; },
         16,
         {{Join(Range(1, 12), {16}), {0}}}},
    };
    for (const FamilyCase& family : families) {
        // A std::set is used so that a pair listed by two provisions, like (3, 3) in tech_MadT, is
        // counted once.
        std::set<std::pair<int, int>> provided;
        for (const Provision& p : family.provided)
            for (int n : p.counts)
                for (int f : p.formats) provided.insert({n, f});
        const FXHANDLE_FXFMT* table = family.table(hfx);
        for (int n = 1; n <= family.rows; ++n) {
            for (int f = 0; f < 21; ++f) {
                const std::string name = family.name + std::to_string(n) + kFormatSuffix[f];
                // A provided pair must hold a non-zero handle equal to the effect's own lookup by
                // name. Any other pair must read 0, so the table holds exactly the listed entries
                // and nothing more.
                if (provided.count({n, f})) {
                    EXPECT_NE(table[n - 1][f], 0u) << name;
                    EXPECT_EQ(table[n - 1][f], effect->GetTechniqueByName(name.c_str())) << name;
                } else {
                    EXPECT_EQ(table[n - 1][f], 0u) << name;
                }
            }
        }
    }
    // The named entries, the alpha selectors and the constant-colour table.
    EXPECT_EQ(hfx.tech_MadT1_Sn[0][0], effect->GetTechniqueByName("tech_MadT1_S1"));
    EXPECT_EQ(hfx.tech_MadT1_Sn[0][1], effect->GetTechniqueByName("tech_MadT1_S1_REINHARDRGB_RGB"));
    // Row 8 (index 7) has format 0 because 8 lies in Range(1, 20). It lacks format 1 because the
    // second tech_MadT1_S provision skips 8 (1..7, then 9).
    EXPECT_NE(hfx.tech_MadT1_Sn[7][0], 0u);
    EXPECT_EQ(hfx.tech_MadT1_Sn[7][1], 0u);
    const char* alpha[4] = {"tech_Alpha_R", "tech_Alpha_G", "tech_Alpha_B", "tech_Alpha_A"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(hfx.tech_Alpha[c], effect->GetTechniqueByName(alpha[c]));
    EXPECT_NE(hfx.tech_ConstantColor, 0u);
    // Index 0 of the O4 table shares the plain constant-colour handle, indices 1 and 2 stay empty,
    // and index 3 is resolved by its own name.
    EXPECT_EQ(hfx.tech_ConstantColorO4[0], hfx.tech_ConstantColor);
    EXPECT_EQ(hfx.tech_ConstantColorO4[1], 0u);
    EXPECT_EQ(hfx.tech_ConstantColorO4[2], 0u);
    EXPECT_EQ(hfx.tech_ConstantColorO4[3], effect->GetTechniqueByName("tech_ConstantColorO4"));
    // Families that other stages bring read 0 for now.
    EXPECT_EQ(hfx.tech_Feedback[1][0], 0u);
    EXPECT_EQ(hfx.tech_DepthEncode[0], 0u);
}

TEST_F(PfxTextureUtil, ParametersAndSamplerElements)
{
    CTextureUtil* util = Util();
    const TEXSHADERHANDLES& hfx = util->RefShaderSet().hfx;
    IGPUEffect* effect = util->GetEffect();
    // Each element of the sampler array is resolved by its bracketed name. GetSamplerHandle(i)
    // must hand back that same element handle.
    for (int i = 0; i < 16; ++i) {
        const std::string name = "asamp2D_Texture[" + std::to_string(i) + "]";
        EXPECT_NE(hfx.atex2D_Texture[i], 0u) << name;
        EXPECT_EQ(hfx.atex2D_Texture[i], effect->GetParameterByName(0, name.c_str())) << name;
        EXPECT_EQ(util->GetSamplerHandle(i), hfx.atex2D_Texture[i]);
    }
    // The two single-texture handles alias the first two array elements.
    EXPECT_EQ(hfx.tex2D_Texture0, hfx.atex2D_Texture[0]);
    EXPECT_EQ(hfx.tex2D_Texture1, hfx.atex2D_Texture[1]);
    EXPECT_NE(hfx.afRGBA_Modulate, 0u);
    EXPECT_NE(hfx.fParam_HDRFormatFactor_REINHARDRGB, 0u);
    // The screen-space scale set by the initialisation.
    VECTORT4<float> scale(0.0f);
    ASSERT_EQ(effect->GetValue(hfx.fParam_ScreenSpaceScale, &scale), S_OK);
    EXPECT_EQ(scale, VECTORT4<float>(1.0f, -1.0f, 0.0f, 0.0f));
    // Creation with the effect already there changes nothing.
    TEXSHADERHANDLES before = hfx;
    EXPECT_EQ(util->RefShaderSet().CreateEffect(Gpu()), S_OK);
    EXPECT_EQ(std::memcmp(&before, &hfx, sizeof(before)), 0);
}

TEST_F(PfxTextureUtil, VertexDeclarationsAreMadeOnceAndNeedADevice)
{
    // A fresh set has no effect, so the T1 declaration fails and records one assertion whose
    // condition text is m_pEffect.
    TEXSHADERSET set;
    Capture::clear();
    EXPECT_EQ(set.CreateVertexDeclT1(), E_FAIL); // no effect
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"m_pEffect"});
    TEXSHADERSET& shaders = Util()->RefShaderSet();
    EXPECT_EQ(shaders.CreateVertexDeclT1(), S_OK);
    // A second request for an existing declaration reports S_FALSE instead of making another.
    EXPECT_EQ(shaders.CreateVertexDeclT1(), S_FALSE);
    EXPECT_EQ(shaders.CreateVertexDeclT2(), S_OK);
    EXPECT_EQ(shaders.CreateVertexDeclT4(), S_OK);
    // The slot is the coordinate count minus one. Slot 2 stays empty because no three-set
    // declaration was asked for.
    EXPECT_EQ(shaders.m_apVertexDecl[2], nullptr);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT count = 0;
    ASSERT_EQ(shaders.m_apVertexDecl[3]->GetDeclaration(elements, &count), D3D_OK);
    // The element count includes the end marker, so 6 means position, four texture coordinate sets
    // and the end.
    ASSERT_EQ(count, 6u); // position, four coordinate sets, end
    // Element 4 is the last coordinate set, hence usage index 3.
    EXPECT_EQ(elements[4].Offset, 32);
    EXPECT_EQ(elements[4].UsageIndex, 3);
}

TEST_F(PfxTextureUtil, ShaderModel2DeviceReadsZeroForShaderModel3Techniques)
{
    // The seam wraps the real device and lowers the reported caps to shader model 2 before the GPU
    // device is created from it.
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_seam->editCaps = [](D3DCAPS9& caps) {
        caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    };
    m_gpu = CreateDevice(m_seam->device());
    EXPECT_FALSE(m_gpu->IsSupported_ShaderModel3());
    const TEXSHADERHANDLES& hfx = Util()->RefShaderSet().hfx;
    // Rows are indexed by sample count minus one, so index 19 is 20 samples and index 23 is 24
    // samples.
    EXPECT_NE(hfx.tech_MadT1_Sn[19][0], 0u); // 20 samples fit shader model 2
    EXPECT_EQ(hfx.tech_MadT1_Sn[23][0], 0u); // 24 samples need shader model 3
    EXPECT_NE(hfx.tech_MadT1_Sn[6][1], 0u);  // 7 REINHARDRGB samples fit
    EXPECT_EQ(hfx.tech_MadT1_Sn[8][1], 0u);  // 9 do not
    EXPECT_NE(hfx.tech_MadScalarWeightT1_Sn[20][0], 0u);
    // A zero table entry does not mean the technique is absent: the effect still has it, but the
    // table leaves it out for this device.
    EXPECT_NE(Util()->GetEffect()->GetTechniqueByName("tech_MadT1_S24"), 0u); // it exists, the device cannot run it
}

TEST_F(PfxTextureUtil, KeptEffectSurvivesAResetWithEveryHandle)
{
    CTextureUtil* util = Util();
    IGPUEffect* effect = util->GetEffect();
    ASSERT_EQ(util->RefShaderSet().CreateVertexDeclT1(), S_OK);
    // The handles are snapshotted so that they can be compared byte-for-byte after the reset
    // cycle.
    const TEXSHADERHANDLES before = util->RefShaderSet().hfx;
    // Uninitialising keeps the reserved device and the effect. It drops the GPU device, the vertex
    // declarations and the dither texture, and leaves no GPU resource referenced.
    EXPECT_EQ(CSingleTextureUtil::UninitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(util->GetReservedDevice(), Gpu());
    EXPECT_EQ(util->GetGPUDevice(), nullptr);
    EXPECT_EQ(util->GetEffect(), effect);
    EXPECT_EQ(util->RefShaderSet().m_apVertexDecl[0], nullptr);
    EXPECT_EQ(util->GetDitherTexture(), nullptr);
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
    // Re-initialising reuses the kept effect, so every handle comes back identical. Declarations
    // and utility textures are rebuilt.
    EXPECT_EQ(CSingleTextureUtil::InitializeDevice(Gpu()), S_OK);
    EXPECT_EQ(util->GetEffect(), effect);
    EXPECT_EQ(std::memcmp(&before, &util->RefShaderSet().hfx, sizeof(before)), 0);
    EXPECT_EQ(util->RefShaderSet().CreateVertexDeclT1(), S_OK); // made again on demand
    EXPECT_NE(util->GetDitherTexture(), nullptr);
}

TEST_F(PfxTextureUtil, UtilityTexturesHoldTheirTexels)
{
    CTextureUtil* util = Util();
    // Each texel of the 4×4 dither texture carries its value in all four bytes.
    const BYTE dither[4][4] = {{129, 0, 161, 31}, {63, 193, 95, 225}, {177, 47, 145, 15}, {111, 241, 79, 209}};
    IDirect3DTexture9* texture = util->GetDitherTexture()->GetD3DTexture();
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(static_cast<const BYTE*>(locked.pBits)[r * locked.Pitch + c * 4 + k], dither[r][c]) << r << c;
    texture->UnlockRect(0);
    EXPECT_EQ(util->GetDitherTexture()->GetSamplerStateMode(), 13);

    texture = util->GetAnalyzerTexture()->GetD3DTexture();
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch / 4 turns the byte pitch into a DWORD stride. Each texel holds its index 16y + x
    // repeated in all four bytes, for example y = 1, x = 2 gives 18 and so 0x12121212.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(static_cast<const DWORD*>(locked.pBits)[y * locked.Pitch / 4 + x],
                      DWORD(16 * y + x) * 0x01010101u);
    texture->UnlockRect(0);
    EXPECT_EQ(util->GetZeroTexture()->GetSamplerStateMode(), 5);
    EXPECT_EQ(util->GetMeasurementTexture()->GetGPUWidth(), 16u);
    EXPECT_NE(util->GetDepthMeasurement(), nullptr);

    // The random table is static and needs no device. Its first entry is checked to four decimal
    // places, and entry 7 has zero z and w.
    const VECTORT4<float>* random = CTextureUtil::GetRandomTable();
    EXPECT_NEAR(random[0].x, -0.2629f, 1e-4f);
    EXPECT_NEAR(random[0].y, 0.6635f, 1e-4f);
    EXPECT_EQ(random[7].z, 0.0f);
    EXPECT_EQ(random[7].w, 0.0f);
}

TEST_F(PfxTextureUtil, SingleInstanceCounting)
{
    // With no instance, Release returns 0 and the static device calls return E_UNEXPECTED instead
    // of acting.
    EXPECT_EQ(CSingleTextureUtil::Release(), 0); // none
    EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 0);
    EXPECT_EQ(CSingleTextureUtil::InitializeDevice(Gpu()), E_UNEXPECTED);
    EXPECT_EQ(CSingleTextureUtil::UninitializeDevice(nullptr), E_UNEXPECTED);
    // Every AddRef returns the one shared instance and raises the count. Release returns the count
    // that remains, and the instance lives on while that count is above zero.
    CTextureUtil* a = CSingleTextureUtil::AddRef();
    CTextureUtil* b = CSingleTextureUtil::AddRef();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(a->GetName()), "CTextureUtil");
    EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 2);
    EXPECT_EQ(CSingleTextureUtil::Release(), 1);
    EXPECT_EQ(CSingleTextureUtil::GetInstance(), a);
    Capture::clear();
    // The trace level is raised to 2 so that InitializeDevice logs its success line. With a null
    // device it still succeeds but loads no effect.
    PfxTest::LevelGuard levels;
    gPfxTraceLevel = 2;
    EXPECT_EQ(a->InitializeDevice(nullptr), S_OK);
    EXPECT_NE(Capture::text().find("==== CTextureUtil::InitializeDevice(m_pGPUDevice: NULL) succeeded. ====\n"),
              std::string::npos);
    EXPECT_EQ(a->GetEffect(), nullptr);
    // The last release drops the count to zero and the instance goes with it.
    EXPECT_EQ(CSingleTextureUtil::Release(), 0);
    EXPECT_EQ(CSingleTextureUtil::GetInstance(), nullptr);
}

TEST_F(PfxTextureUtil, SharedPoolInitialisationProtocol)
{
    m_util = CSingleTextureUtil::AddRef();
    // With shared-pool initialisation switched off, InitializeDevice leaves pool textures without
    // device resources. A texture allocated afterwards stays empty until
    // InitializeDeviceSharedTexturePool is called explicitly.
    EXPECT_EQ(m_util->EnableInitializeDeviceSharedTexturePool(false), S_OK);
    ASSERT_EQ(m_util->InitializeDevice(Gpu()), S_OK);
    CRenderTexture* texture = nullptr;
    m_util->GetTexturePool()->AllocateTexture(&texture, 32, 32, GPUFMT_A8R8G8B8, true, 0, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->HasDeviceResources());
    Capture::clear();
    // The explicit call must give the waiting texture its resources without raising any assertion.
    EXPECT_EQ(m_util->InitializeDeviceSharedTexturePool(), S_OK);
    EXPECT_TRUE(Capture::asserts().empty());
    EXPECT_TRUE(texture->HasDeviceResources());
    m_util->GetTexturePool()->ReleaseTexture(texture);
}

namespace {

// An allocator whose raw blocks can be refused from a moment on.
class RefusingAllocator : public CPfxMemoryAllocator {
public:
    // While refuse is set, every raw block request returns nullptr. Otherwise the request passes
    // to the base allocator.
    bool refuse = false;
    void* AllocMemory(size_t size, const char* file, int line) override
    {
        return refuse ? nullptr : CPfxMemoryAllocator::AllocMemory(size, file, line);
    }
};

} // namespace

TEST_F(PfxTextureUtil, EffectCreationFailureIsLoggedAndReturned)
{
    RefusingAllocator allocator;
    // The allocator is installed before the set is built, so any allocation made inside the block
    // goes through it.
    ASSERT_EQ(SetMemoryAllocator(&allocator), S_OK);
    {
        IGPUDevice* gpu = Gpu();
        TEXSHADERSET set;
        // Refusal covers only InitializeDevice, and it is lifted before the checks so that the
        // captured text and the strings can still be allocated.
        allocator.refuse = true;
        Capture::clear();
        const HRESULT hr = set.InitializeDevice(gpu, false);
        allocator.refuse = false;
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(set.m_pEffect, nullptr);
        EXPECT_EQ(set.hfx.tech_MadT1_Sn[0][0], 0u) << "no handle is resolved";
        const std::string text = Capture::text();
        // The failure is logged twice: once by CreateEffect, naming the effect-file call, and once
        // by InitializeDevice, naming CreateEffect. Both lines carry the error code.
        EXPECT_NE(text.find("TEXSHADERSET::CreateEffect(): IGPUEffect::CreateEffectFromFile() failed (E:0x"),
                  std::string::npos);
        EXPECT_NE(text.find("TEXSHADERSET::InitializeDevice(): CreateEffect() failed (E:0x"), std::string::npos);
    }
    // The device is released and cleared while the refusing allocator is still installed, and only
    // then is the default allocator restored.
    m_gpu->Release();
    m_gpu = nullptr;
    EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
}
