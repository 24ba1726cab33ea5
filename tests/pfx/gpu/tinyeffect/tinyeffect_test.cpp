// The effect runtime: loading (counts, shared programs, copies of the image, bindings to the constant
// tables), handles, the value setters and the technique lookup.
#include "TfxTestEffect.h"

#include <cstring>
#include <memory>
#include <set>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::V;

namespace {

// Tests loading and the value side of the effect runtime through an empty fixture over EffectTest.
// Each test loads the large embedded container or the small PfxTest one, then checks what was
// built: the counts, the shared programs, the image copy, the constant-table bindings, the
// handles, what the setters store and the technique lookup. Handles are 1-based: parameter handle
// h names global parameter object h - 1, technique handle t names technique object t - 1, and 0
// means none or, for program getters, the current technique. Loading makes no shader. The bindings
// appear in the pass trace, so the binding test runs passes before it reads them.
class PfxTinyEffect : public PfxTest::EffectTest {};

} // namespace

TEST_F(PfxTinyEffect, EmbeddedContainerLoads)
{
    CTinyEffect* effect = LoadEmbedded();
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->GetEffectName().GetBuffer(), "TexUtil_D3D");
    EXPECT_EQ(effect->GetTechniqueCount(), 1889);
    // There are 1900 programs for 1889 techniques because techniques that share a reference share
    // a program.
    EXPECT_EQ(effect->GetProgramCount(), 1900); // one per distinct reference
    EXPECT_EQ(effect->GetImageProgramCount(), 1900);
    EXPECT_EQ(effect->GetGlobalParameterCount(), 175); // the 33 parameters, one entry per array element
    EXPECT_EQ(effect->GetImage(), GetTfxoImage()) << "read in place";
    EXPECT_FALSE(effect->OwnsImage());
    for (int i = 0; i < effect->GetProgramCount(); ++i)
        EXPECT_FALSE(effect->GetProgramObject(i)->IsCreated()) << "no shader is made while loading";
    // No technique is current after loading, and 0 is the handle for none.
    EXPECT_EQ(effect->GetCurrentTechnique(), 0u);
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTinyEffect, ProgramsAreSharedByReference)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    // References "0", "1", "Fx\ps_B.pso", "3", "4" and the empty one (a text of its own, also record 0).
    ASSERT_EQ(effect->GetProgramCount(), 6);
    const CTinyEffectTechnique* a = effect->GetTechniqueObject(0);
    const CTinyEffectTechnique* b = effect->GetTechniqueObject(1);
    const CTinyEffectTechnique* d = effect->GetTechniqueObject(3);
    // Techniques 0 and 1 name the same vertex reference, so they get one program id.
    EXPECT_EQ(a->m_idVertexProgram, b->m_idVertexProgram);
    EXPECT_EQ(a->m_idFragmentProgram, d->m_idFragmentProgram);
    EXPECT_NE(a->m_idVertexProgram, d->m_idVertexProgram);
    // Technique 3's vertex program has a reference of its own, named vs_First.
    EXPECT_STREQ(effect->GetProgramObject(d->m_idVertexProgram)->m_strName.GetBuffer(), "vs_First");
    EXPECT_EQ(effect->GetProgramObject(a->m_idVertexProgram)->m_eProfileType, TFXPTYPE_VERTEX);
    EXPECT_EQ(effect->GetProgramObject(a->m_idFragmentProgram)->m_eProfileType, TFXPTYPE_FRAGMENT);
}

TEST_F(PfxTinyEffect, CopyOfTheImageOutlivesTheCallersMemory)
{
    std::unique_ptr<std::vector<uint8_t>> image(new std::vector<uint8_t>(PfxTest::SmallContainer()));
    // Loaded with false, the effect owns a copy of the image instead of reading the caller's
    // buffer.
    CTinyEffect* effect = Load(*image, false);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->OwnsImage());
    EXPECT_NE(effect->GetImage(), image->data());
    // The caller's buffer is overwritten and then freed, so the pass below can only read the copy.
    std::memset(image->data(), 0xCD, image->size());
    image.reset();
    const TFXHANDLE technique = effect->GetTechniqueByName("tech_A");
    ASSERT_EQ(effect->SetTechnique(technique), S_OK);
    ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
    EXPECT_EQ(effect->BeginPass(0), S_OK);
    // Handle 0 stands for the current technique.
    EXPECT_NE(effect->GetVertexProgram(0), nullptr);
    EXPECT_NE(effect->GetFragmentProgram(0), nullptr);
    EXPECT_EQ(effect->End(), S_OK);
}

TEST_F(PfxTinyEffect, CreateWithoutImageOrDevice)
{
    EXPECT_EQ(CTinyEffect::Create(nullptr, 100, D3DDevice(), true), nullptr);
    // Null data is refused with a single assert on pData.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"pData"});
    Capture::clear();
    // Without a device the effect loads (reported); it has no shader model and binds nothing.
    CTinyEffect* effect = CTinyEffect::Create(GetTfxoImage(), GetTfxoImageSize(), nullptr, true);
    ASSERT_NE(effect, nullptr);
    m_effects.push_back(effect);
    // The effect still loads without a device and raises one assert on tfxContext.
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"tfxContext"});
    const TFXHANDLE technique = effect->GetTechniqueByName("tech_MadT1_S1");
    EXPECT_EQ(effect->ApplyTechniquePrograms(technique), E_INVALIDARG);
    EXPECT_EQ(effect->SetTechnique(technique), S_OK);
    EXPECT_EQ(effect->Begin(nullptr, 0), S_OK);
    // Selection and Begin work, but BeginPass fails because there is no device to bind to.
    EXPECT_EQ(effect->BeginPass(0), E_FAIL);
}

TEST_F(PfxTinyEffect, ConstantTableBindings)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    // Running each technique's pass creates its programs' bindings before the checks.
    for (const char* name : {"tech_A", "tech_B"}) {
        ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName(name)), S_OK);
        ASSERT_EQ(effect->Begin(nullptr, 0), S_OK);
        ASSERT_EQ(effect->BeginPass(0), S_OK);
        effect->End();
    }
    struct Binding {
        const char* name;
        int global;
        int referenced;
        bool array;
        int resource;
    };
    // Each expected binding gives the name, the global parameter index, the elements referenced,
    // the array flag and the resource index.
    auto check = [&](int program, std::vector<Binding> expected) {
        const CTinyEffectProgram* p = effect->GetProgramObject(program);
        ASSERT_TRUE(p->m_bAvailableProgramParameter);
        ASSERT_EQ(p->m_apProgramParameter.size(), static_cast<int>(expected.size()));
        for (int i = 0; i < p->m_apProgramParameter.size(); ++i) {
            const CTinyEffectProgramParameter* b = p->m_apProgramParameter[i];
            SCOPED_TRACE(expected[i].name);
            EXPECT_STREQ(b->m_strName.GetBuffer(), expected[i].name);
            EXPECT_EQ(b->m_iGlobalParameter, expected[i].global);
            EXPECT_EQ(b->m_pGlobalParameter, effect->GetGlobalParameterObject(expected[i].global));
            EXPECT_EQ(b->m_nElementReferenced, expected[i].referenced);
            EXPECT_EQ(b->m_bArray, expected[i].array);
            EXPECT_EQ(b->m_iResourceIndex, expected[i].resource);
            EXPECT_NE(b->m_hParameter, nullptr);
        }
    };
    // vs_A: the screen-space scale. ps_A: 2 of 4 weights, one binding per sampler element. ps_B: the
    // matrix, the float, a one-element float array, 1 of 2 matrices.
    check(0, {{"fParam_ScreenSpaceScale", 8, 1, false, 0}});
    // afRGBA_Modulate's four elements fill entries 0 to 3, so asamp2D_Texture[0] is entry 4 and
    // [1] is entry 5. Each sampler element gets its own binding.
    check(1,
          {{"afRGBA_Modulate", 0, 2, true, 0},
           {"asamp2D_Texture[0]", 4, 1, false, 0},
           {"asamp2D_Texture[1]", 5, 1, false, 1}});
    // am44_Transform has two elements but references one, which matches the single column read
    // back in the pass test.
    check(2,
          {{"fParam_Gamma", 9, 1, false, 4},
           {"afParam_Scale", 10, 1, true, 5},
           {"m44_Color", 11, 1, false, 0},
           {"am44_Transform", 12, 1, true, 6}});
    EXPECT_EQ(Capture::asserts().size(), 0u);
}

TEST_F(PfxTinyEffect, EffectBuildingTraces)
{
    // The trace level is global, so it goes back to 0 right after the load to keep later steps
    // quiet.
    gPfxEffectTraceLevel = 1;
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    gPfxEffectTraceLevel = 0;
    ASSERT_NE(effect, nullptr);
    const std::string text = Capture::text();
    for (const char* line :
         {"PPFX FX: CTinyEffect::CreateGlobalParameter():\nstrName: afRGBA_Modulate\neType: 2\n"
          "nElements: 4\n",
          "\nm_strName       : afRGBA_Modulate\nm_strElementName: afRGBA_Modulate[3]\n",
          "pTechnique->m_strName: tech_B\n", "strFragmentProgramFile: Fx\\ps_B.pso\n",
          "\nm_apGlobalParameter.size(): 15\n", "m_apGlobalParameter[14]->m_strName: fRGBA_Unused\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    Capture::clear();
    gPfxEffectTraceLevel = 1;
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("tech_A")), S_OK);
    effect->Begin(nullptr, 0);
    effect->BeginPass(0);
    gPfxEffectTraceLevel = 0;
    const std::string pass = Capture::text();
    // The bindings are traced during BeginPass, not at load, so the level is raised again around
    // the pass.
    for (const char* line : {"CTinyEffect::CreateParameter(): \n1: ps_A\n",
                             "cgParameter name: afRGBA_Modulate[4] 2 elements referenced.\n",
                             "cgParameter name: asamp2D_Texture[4] 2 elements referenced.\n",
                             "cgParameter name: fParam_ScreenSpaceScale referenced.\n"})
        EXPECT_NE(pass.find(line), std::string::npos) << line;
}

TEST_F(PfxTinyEffect, ParameterHandles)
{
    CTinyEffect* effect = LoadEmbedded();
    ASSERT_NE(effect, nullptr);
    const TFXHANDLE texture = effect->GetParameterByName("asamp2D_Texture");
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(effect->GetParameterByName("asamp2D_Texture[0]"), texture);
    // "[i]" yields the array's handle + i. There are 16 elements, so [16] is not found.
    EXPECT_EQ(effect->GetParameterByName("asamp2D_Texture[2]"), texture + 2);
    EXPECT_EQ(effect->GetParameterByName("asamp2D_Texture[15]"), texture + 15);
    EXPECT_EQ(effect->GetParameterByName("asamp2D_Texture[16]"), 0u);
    EXPECT_EQ(effect->GetParameterByName("fParam_ScreenSpaceScale[0]"), 0u) << "a single value has no elements";
    EXPECT_EQ(effect->GetParameterByName(nullptr), 0u);
    // GetParameter turns index 4 into the 1-based handle 5.
    EXPECT_EQ(effect->GetParameter(4), 5u);
    // The first declared parameter gets handle 1.
    EXPECT_EQ(effect->GetParameterByName("afParam_TexCoordScaler8"), 1u) << "entries in declaration order";
}

TEST_F(PfxTinyEffect, SettersCopyAndRefuse)
{
    CTinyEffect* effect = LoadEmbedded();
    ASSERT_NE(effect, nullptr);
    const TFXHANDLE modulate = effect->GetParameterByName("afRGBA_Modulate");
    const TFXHANDLE offset = effect->GetParameterByName("afRGBA_Offset");
    const TFXHANDLE scale = effect->GetParameterByName("fParam_ScreenSpaceScale");
    const TFXHANDLE matrix = effect->GetParameterByName("m44_ColorTransformMatrix");
    const TFXHANDLE matrices = effect->GetParameterByName("am44_TransformMatrix");
    const TFXHANDLE scalars = effect->GetParameterByName("afParam_TexCoordScaler8");
    const TFXHANDLE gamma = effect->GetParameterByName("fParam_GammaCorrection");
    const TFXHANDLE texture = effect->GetParameterByName("asamp2D_Texture");

    // A count past the end of the array copies the remaining elements only.
    std::vector<VECTORT4<float>> vectors(40);
    for (int i = 0; i < 40; ++i) vectors[i] = V(float(i), 1, 2, 3);
    // Starting at element 30 of 32, only two vectors are written (x of 0 and 1). The other 38 are
    // dropped.
    EXPECT_EQ(effect->SetVectorArray(modulate + 30, vectors.data(), 40), S_OK);
    std::vector<VECTORT4<float>> out(32, V(-1, -1, -1, -1));
    // The read also stops at the array's 32 elements, so out needs no more room.
    EXPECT_EQ(effect->GetVectorArray(modulate, out.data(), 40), S_OK);
    EXPECT_EQ(out[29].x, 0.0f);
    EXPECT_EQ(out[30].x, 0.0f);
    EXPECT_EQ(out[31].x, 1.0f);
    VECTORT4<float> first;
    EXPECT_EQ(effect->GetVectorArray(offset, &first, 1), S_OK);
    EXPECT_EQ(first.x, 0.0f) << "the next parameter is untouched";

    // SetValue copies one element, at most 16 bytes: one row of a matrix.
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = float(i + 1);
    // On a 4x4 matrix, SetValue stores 16 bytes: stored[3] becomes 4 and stored[4] stays 0.
    EXPECT_EQ(effect->SetValue(matrix, values), S_OK);
    const uint8_t* data = effect->GetGlobalParameterObject(static_cast<int>(matrix) - 1)->m_pData;
    float stored[16];
    std::memcpy(stored, data, sizeof(stored));
    EXPECT_EQ(stored[3], 4.0f);
    EXPECT_EQ(stored[4], 0.0f);
    // SetMatrix copies all 16 floats.
    EXPECT_EQ(effect->SetMatrix(matrix, reinterpret_cast<const MATRIXT44<float>*>(values)), S_OK);
    std::memcpy(stored, data, sizeof(stored));
    EXPECT_EQ(stored[15], 16.0f);
    EXPECT_EQ(effect->SetMatrixArray(matrices + 7, reinterpret_cast<const MATRIXT44<float>*>(values), 3), S_OK);

    // SetFloat writes the first component; SetFloatArray takes FLOAT parameters only.
    EXPECT_EQ(effect->SetValue(scale, &vectors[5]), S_OK);
    EXPECT_EQ(effect->SetFloat(scale, 9.0f), S_OK);
    VECTORT4<float> v;
    EXPECT_EQ(effect->GetValue(scale, &v), S_OK);
    EXPECT_EQ(v.x, 9.0f);
    EXPECT_EQ(v.y, 1.0f);
    // From element 6, only elements 6 and 7 receive 1 and 2, and element 5 keeps 0.
    EXPECT_EQ(effect->SetFloatArray(scalars + 6, values, 8), S_OK);
    float scalarsOut[8];
    std::memcpy(scalarsOut, effect->GetGlobalParameterObject(static_cast<int>(scalars) - 1)->m_pData,
                sizeof(scalarsOut));
    EXPECT_EQ(scalarsOut[5], 0.0f);
    EXPECT_EQ(scalarsOut[6], 1.0f);
    EXPECT_EQ(scalarsOut[7], 2.0f);
    EXPECT_EQ(effect->SetFloat(gamma, 2.2f), S_OK);

    // Wrong types and handles are refused and store nothing.
    struct Refusal {
        const char* what;
        HRESULT result;
    } refusals[] = {
        {"SetFloatArray on FLOAT4", effect->SetFloatArray(modulate, values, 1)},
        {"SetVectorArray on FLOAT", effect->SetVectorArray(gamma, vectors.data(), 1)},
        {"GetVectorArray on FLOAT4x4", effect->GetVectorArray(matrix, out.data(), 1)},
        {"SetMatrix on FLOAT4", effect->SetMatrix(modulate, reinterpret_cast<const MATRIXT44<float>*>(values))},
        {"SetMatrixArray on FLOAT",
         effect->SetMatrixArray(gamma, reinterpret_cast<const MATRIXT44<float>*>(values), 1)},
        {"SetFloat on SAMPLER", effect->SetFloat(texture, 1.0f)},
        {"SetValue on SAMPLER", effect->SetValue(texture, values)},
        {"GetValue on SAMPLER", effect->GetValue(texture, values)},
        {"handle 0", effect->SetFloat(0, 1.0f)},
        {"handle past the end", effect->SetValue(176, values)},
        {"handle of all ones", effect->SetVectorArray(0xFFFFFFFFu, vectors.data(), 1)},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(r.result, E_INVALIDARG) << r.what;
    // gamma still holds 2.2 after the refused calls on it.
    EXPECT_EQ(effect->GetValue(gamma, &v), S_OK);
    EXPECT_EQ(v.x, 2.2f);
    // The refusals above raise no asserts, unlike SetTexture below.
    EXPECT_EQ(Capture::asserts().size(), 0u);

    // SetTexture reports what it refuses.
    EXPECT_EQ(effect->SetTexture(gamma, nullptr), E_INVALIDARG);
    EXPECT_EQ(effect->SetTexture(0, nullptr), E_INVALIDARG);
    // texture + 3 is the last sampler element, and a null texture is accepted there.
    EXPECT_EQ(effect->SetTexture(texture + 3, nullptr), S_OK);
    // One assert comes from the wrong type. The other comes from handle 0, whose index is -1.
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"pGlobalParam->m_eType == ETFXPT_SAMPLER",
                                         L"index >= 0 && index < (int)m_apGlobalParameter.size()"}));
}

TEST_F(PfxTinyEffect, TechniqueLookupByBinarySearch)
{
    // Every technique is found at its place; names before, between and after them are not.
    for (CTinyEffect* effect : {LoadEmbedded(), Load(PfxTest::SmallContainer())}) {
        ASSERT_NE(effect, nullptr);
        std::set<std::string> names;
        for (int i = 0; i < effect->GetTechniqueCount(); ++i)
            names.insert(effect->GetTechniqueName(static_cast<TFXHANDLE>(i + 1)));
        for (int i = 0; i < effect->GetTechniqueCount(); ++i) {
            const std::string name = effect->GetTechniqueName(static_cast<TFXHANDLE>(i + 1));
            EXPECT_EQ(effect->GetTechniqueByName(name.c_str()), static_cast<TFXHANDLE>(i + 1)) << name;
            // A neighbouring name (a suffix added, the last character dropped, or "~" appended) is
            // checked only when no technique has that name.
            for (const std::string& absent : {name + "_", name.substr(0, name.size() - 1), name + "~"})
                if (!names.count(absent)) {
                    EXPECT_EQ(effect->GetTechniqueByName(absent.c_str()), 0u) << absent;
                }
        }
        EXPECT_EQ(effect->GetTechniqueByName(""), 0u);
        EXPECT_EQ(effect->GetTechniqueByName("zzz"), 0u);
        EXPECT_EQ(effect->GetTechniqueByName(nullptr), 0u);
        // 0 and count + 1 are outside the handles 1 to count.
        EXPECT_EQ(effect->GetTechniqueName(0), nullptr);
        EXPECT_EQ(effect->GetTechniqueName(static_cast<TFXHANDLE>(effect->GetTechniqueCount() + 1)), nullptr);
    }
    // An empty list finds nothing.
    CTinyEffect* empty = LoadText("Fx\n0\nGlobalParameter:\n0\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetTechniqueByName("tech_A"), 0u);
}

TEST_F(PfxTinyEffect, TechniqueSelection)
{
    CTinyEffect* effect = Load(PfxTest::SmallContainer());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->SetTechnique(0), E_INVALIDARG);
    // The small container has four techniques, handles 1 to 4, so 5 is out of range.
    EXPECT_EQ(effect->SetTechnique(5), E_INVALIDARG);
    EXPECT_EQ(effect->GetCurrentTechnique(), 0u);
    EXPECT_EQ(effect->GetVertexProgram(0), nullptr) << "no technique chosen";
    EXPECT_EQ(effect->GetVertexProgramCode(0), nullptr);
    EXPECT_EQ(effect->SetTechnique(2), S_OK);
    EXPECT_EQ(effect->GetCurrentTechnique(), 2u);
    // With technique 2 current, handle 0 resolves to it.
    EXPECT_EQ(effect->GetFragmentProgramCode(0), effect->GetFragmentProgramCode(2));
    // Before any pass, the program holds the not-created marker instead of a shader.
    EXPECT_EQ(reinterpret_cast<IUnknown*>(effect->GetVertexProgram(0)), __s_tfxProgramDummy) << "not created yet";
    // ApplyTechniquePrograms takes an explicit handle, and 0 is refused.
    EXPECT_EQ(effect->ApplyTechniquePrograms(0), E_INVALIDARG);
    EXPECT_EQ(effect->ApplyTechniquePrograms(1), S_OK);
    EXPECT_EQ(Capture::asserts().size(), 0u);
}
