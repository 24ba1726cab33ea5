// The glare stage's set-up: the record's refusals and normalisation, the textures made for it (sizes and
// counts of the bloom levels, star, ghost and afterimage buffers, resize works from the shared pool), the
// trim-circle texture's texels, the setters' defaults and rules, the views and the shared library holder.
#include "GlareTestFixture.h"
#include "gpu/GPUTexture.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxRenderGlareSetup : public PfxTest::GlareTest {};

} // namespace

TEST_F(PfxRenderGlareSetup, RefusedRecordsCreateNothing)
{
    struct Case {
        const char* name;
        void (*edit)(RENDERGLARE_PARAM&);
        HRESULT expected;
    };
    const Case cases[] = {
        {"width 15", [](RENDERGLARE_PARAM& p) { p.m_uiWidth = 15; }, E_INVALIDARG},
        {"width 16", [](RENDERGLARE_PARAM& p) { p.m_uiWidth = 16; }, S_OK},
        {"height 15", [](RENDERGLARE_PARAM& p) { p.m_uiHeight = 15; }, E_INVALIDARG},
        {"17 levels", [](RENDERGLARE_PARAM& p) { p.m_nBloomGaussianLevels = 17; }, E_INVALIDARG},
        {"-1 levels", [](RENDERGLARE_PARAM& p) { p.m_nBloomGaussianLevels = -1; }, E_INVALIDARG},
        {"17 streaks", [](RENDERGLARE_PARAM& p) { p.m_nMaxStarStreaks = 17; }, E_INVALIDARG},
        {"resize without source",
         [](RENDERGLARE_PARAM& p) {
             p.m_bResizeWorks = true;
             p.m_uiSourceHeight = 0;
         },
         E_INVALIDARG},
        // A factor below 2 would never make a step smaller (a division by log 1).
        {"resize factor 1",
         [](RENDERGLARE_PARAM& p) {
             p.m_bResizeWorks = true;
             p.m_uiResizeFactor = 1;
         },
         E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RENDERGLARE_PARAM p = Param(32, 16);
        c.edit(p);
        Capture capture;
        CRenderGlare* glare = MakeGlare(p, c.expected);
        EXPECT_EQ(glare->GetGlareSource() != nullptr, c.expected == S_OK);
        EXPECT_EQ(glare->GetGlareResult() != nullptr, c.expected == S_OK);
        EXPECT_EQ(glare->CheckDeviceResources(), c.expected == S_OK ? S_OK : E_FAIL);
        if (c.expected != S_OK) {
            EXPECT_NE(Capture::text().find("PFX_ASSERT(_SUCCEEDED(hr)) failed.\n"), std::string::npos);
        }
    }
    EXPECT_EQ(CRenderGlare::ValidateParam(Param(16, 16)), S_OK);
}

TEST_F(PfxRenderGlareSetup, NormalisationOfLevelsStreaksAndUpsampleBlend)
{
    // Levels 0 at a 64-pixel-wide glare: min(8, log2 64 - 1 + 2 - 1) = 6.
    CRenderGlare* a = MakeGlare(Param(64, 32));
    EXPECT_EQ(a->GetGlareParam().m_nBloomGaussianLevels, 6);
    EXPECT_EQ(a->GetNumActiveBloomGaussianLevels(), 6);
    EXPECT_EQ(a->GetGlareParam().m_nFullSizeBloomLevels, 2);
    EXPECT_EQ(a->GetGlareParam().m_nMaxStarStreaks, 0);
    EXPECT_EQ(a->GetStarGeneration(), nullptr); // no streaks: no star textures
    EXPECT_EQ(a->GetGlareParamInit().m_nBloomGaussianLevels, 0);

    // Streaks -5 become 16: 16 line textures and two work textures; the lines are point-filtered.
    RENDERGLARE_PARAM p = Param(32, 16);
    p.m_nMaxStarStreaks = -5;
    p.m_fResultUpsampleBlend = 1.5f;
    p.m_uiSourceWidth = 256;
    CRenderGlare* b = MakeGlare(p);
    EXPECT_EQ(b->GetGlareParam().m_nMaxStarStreaks, 16);
    ASSERT_NE(b->GetStarGeneration(), nullptr);
    EXPECT_EQ(b->GetStarGeneration()->GetNumTextures(), 18);
    EXPECT_EQ(b->GetStarGeneration()->GetGPUTexture(15)->GetSamplerStateMode() & 3, EGPUSSF_FILTER_POINT);
    EXPECT_EQ(b->GetStarGeneration()->GetGPUTexture(16)->GetSamplerStateMode() & 3, EGPUSSF_FILTER_LINEAR);
    // Upsample blend 1.5 becomes 1.0; the upsampled result is min(2 w, 128) wide with the glare's aspect.
    EXPECT_EQ(b->GetGlareParam().m_fResultUpsampleBlend, 1.0f);
    ASSERT_NE(b->GetGlareResultUpsample(), nullptr);
    EXPECT_EQ(b->GetGlareResultUpsample()->GetWidth(), 64u);
    EXPECT_EQ(b->GetGlareResultUpsample()->GetHeight(), 32u);
    EXPECT_EQ(b->GetGlareResultUpsampleBlend(), 1.0f);
    EXPECT_EQ(b->GetGlareResultEffectiveTexture(), b->GetGlareResultUpsample());

    // A glare as wide as the upsample limit: no upsampled result, the blend setter reports S_FALSE.
    RENDERGLARE_PARAM q = Param(64, 32);
    q.m_fResultUpsampleBlend = 0.5f;
    q.m_uiResultUpsampleMaxWidth = 64;
    CRenderGlare* c = MakeGlare(q);
    EXPECT_EQ(c->GetGlareParam().m_fResultUpsampleBlend, 0.0f);
    EXPECT_EQ(c->GetGlareResultUpsample(), nullptr);
    EXPECT_EQ(c->SetGlareResultUpsampleBlend(0.7f), S_FALSE);
    EXPECT_EQ(c->GetGlareResultEffectiveTexture(), c->GetGlareResult());
    // Views: at least one.
    EXPECT_EQ(c->GetNumViews(), 1u);
}

TEST_F(PfxRenderGlareSetup, BloomLevelsResizeWorksAndSourceTextures)
{
    // A 320 x 180 glare on a 1280 x 720 scene, resize works on: r = 181 / 720, one work of 640 x 360.
    RENDERGLARE_PARAM p = Param(320, 180, 1280, 720);
    p.m_bResizeWorks = true;
    p.m_fStarSoftness = 0.5f;
    CRenderGlare* glare = MakeGlare(p);
    ASSERT_EQ(glare->GetNumResizeWorks(), 1);
    ASSERT_NE(glare->GetResizeWork(0), nullptr);
    EXPECT_EQ(glare->GetResizeWork(0)->GetWidth(), 640u);
    EXPECT_EQ(glare->GetResizeWork(0)->GetHeight(), 360u);
    EXPECT_EQ(glare->GetResizeWork(0)->GetFormat(), GPUFMT_A16B16G16R16F);

    // With star softness the source has a third texture.
    EXPECT_EQ(glare->GetGlareSource()->GetNumTextures(), 3);
    EXPECT_EQ(glare->GetGlareParam().m_nBloomGaussianLevels, 8);
    struct Level {
        uint32_t w, h;
        int textures;
        int reduction;
        float scale;
    };
    // Levels 0 and 1 at glare size; then halved; 80 <= 1280 / 16 gives level 3 a double-size copy, and so
    // on; the last level always has one; nothing below 3 x 3.
    const Level levels[8] = {{320, 180, 2, -1, 1.0f}, {320, 180, 2, 0, 1.0f}, {160, 90, 3, 1, 0.5f},
                             {80, 45, 4, 2, 0.25f},   {40, 23, 4, 3, 0.125f}, {20, 12, 4, 4, 0.0625f},
                             {10, 6, 4, 5, 0.03125f}, {5, 3, 4, 6, 0.015625f}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        CRenderTextureArray* level = glare->GetBloomGeneration(i);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetNumTextures(), levels[i].textures);
        EXPECT_EQ(level->GetTexture(0)->GetWidth(), levels[i].w);
        EXPECT_EQ(level->GetTexture(0)->GetHeight(), levels[i].h);
        const CRenderGlare::BLOOMLEVELINFO* info = glare->GetBloomLevelInfo(i);
        EXPECT_EQ(info->m_nReduction, levels[i].reduction);
        EXPECT_EQ(info->m_fScale, levels[i].scale);
        EXPECT_EQ(info->m_fSampleScale, std::ldexp(1.0f, i) * levels[i].scale);
        EXPECT_EQ(info->m_pLevelSource, level->GetTexture(0));
        EXPECT_EQ(info->m_pLevelWork, level->GetTexture(1));
        EXPECT_EQ(info->m_pLevelInput,
                  levels[i].reduction > 0 ? level->GetTexture(2) : glare->GetGlareSource()->GetTexture(1));
        if (levels[i].textures == 4) {
            ASSERT_NE(info->m_pLevelUpsample, nullptr);
            EXPECT_EQ(info->m_pLevelUpsample->GetWidth(), 2 * levels[i].w);
            EXPECT_EQ(info->m_pLevelUpsample->GetHeight(), 2 * levels[i].h);
        } else {
            EXPECT_EQ(info->m_pLevelUpsample, nullptr);
        }
    }
    // Ghost, afterimage and result textures at glare size.
    ASSERT_NE(glare->GetGhostGeneration(), nullptr);
    EXPECT_EQ(glare->GetGhostGeneration()->GetNumTextures(), 2);
    EXPECT_EQ(glare->GetGhostGeneration()->GetGPUTexture(0)->GetSamplerStateMode() >> 2, EGPUSSF_ADDRESS_CLAMP);
    EXPECT_EQ(glare->GetGhostGeneration()->GetGPUTexture(1)->GetSamplerStateMode() >> 2, EGPUSSF_ADDRESS_BORDER);
    ASSERT_NE(glare->GetAfterimageGeneration(0), nullptr);
    EXPECT_EQ(glare->GetAfterimageGeneration(0)->GetNumTextures(), 2);
    EXPECT_EQ(glare->GetBloomResult()->GetWidth(), 320u);
    EXPECT_EQ(glare->GetGlareResult()->GetHeight(), 180u);
    EXPECT_EQ(glare->CheckDeviceResources(), S_OK);

    // Releasing the system objects gives the resize work back to the pool and clears everything.
    EXPECT_EQ(glare->ReleaseSystemObjects(), S_OK);
    EXPECT_EQ(glare->GetGlareSource(), nullptr);
    EXPECT_EQ(glare->GetNumResizeWorks(), 0);
    EXPECT_EQ(glare->CheckDeviceResources(), E_FAIL);
}

TEST_F(PfxRenderGlareSetup, TrimCircleTexels)
{
    CRenderGlare* glare = MakeGlare(Param(32, 16));
    IGPUTexture* trim = glare->GetTrimCircleTexture();
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->GetSamplerStateMode(), 4);
    EXPECT_EQ(trim->RefPixelDesc().m_uiWidth, 64u);
    EXPECT_EQ(trim->RefPixelDesc().m_eFormat, GPUFMT_A8);
    IDirect3DTexture9* texture = trim->GetD3DTexture();
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto texel = [&](int x, int y) { return int(static_cast<const BYTE*>(locked.pBits)[y * locked.Pitch + x]); };
    // Inside radius 0.5: 255; the corners and the edge midpoints (r about 0.9995): 0; in between the linear
    // fall: texel (48, 32) lies at r = 2 x 48 / 64 x 65 / 64 - 1 = 0.5234 (the texel grid spans 65 / 64),
    // (1 - r) / 0.5 = 0.953 -> 243.
    EXPECT_EQ(texel(32, 32), 255);
    EXPECT_EQ(texel(31, 31), 255);
    EXPECT_EQ(texel(0, 0), 0);
    EXPECT_EQ(texel(63, 63), 0);
    EXPECT_EQ(texel(63, 32), 0);
    EXPECT_NEAR(texel(48, 32), 243, 1);
    EXPECT_NEAR(texel(32, 48), 243, 1);
    texture->UnlockRect(0);

    // Without ghosts there is no trim circle and no ghost buffer.
    RENDERGLARE_PARAM p = Param(32, 16);
    p.m_bGhost = false;
    p.m_bAfterimage = false;
    CRenderGlare* plain = MakeGlare(p);
    EXPECT_EQ(plain->GetTrimCircleTexture(), nullptr);
    EXPECT_EQ(plain->GetGhostGeneration(), nullptr);
    EXPECT_EQ(plain->GetAfterimageTexture(0, -1), nullptr);
    EXPECT_EQ(plain->FlipAfterimage(-1), -1);
    // A device loss releases it, the reset makes it again.
    EXPECT_EQ(glare->UninitializeDevice(), S_OK);
    EXPECT_EQ(glare->GetTrimCircleTexture(), nullptr);
    EXPECT_EQ(glare->InitializeDevice(Gpu()), S_OK);
    EXPECT_NE(glare->GetTrimCircleTexture(), nullptr);
}

TEST_F(PfxRenderGlareSetup, SetterDefaultsAndRules)
{
    RENDERGLARE_PARAM p = Param(64, 32);
    p.m_eDefaultFrameSourceFormat = 4;
    p.m_eDefaultFrameGlareFormat = 0;
    p.m_eDefaultFrameOutputFormat = 1;
    p.m_nViews = 2;
    CRenderGlare* g = MakeGlare(p);
    EXPECT_EQ(g->GetFrameSourceFormat(), 4);
    EXPECT_EQ(g->GetFrameOutputFormat(), 1);
    EXPECT_EQ(g->SetFrameParameters(7, -1, 0), S_OK);
    EXPECT_EQ(g->GetFrameSourceFormat(), 7);
    EXPECT_EQ(g->GetFrameGlareFormat(), 0);
    EXPECT_EQ(g->GetFrameOutputFormat(), 0);
    // Active levels: 0 or beyond the count selects all.
    EXPECT_EQ(g->SetNumActiveBloomGaussianLevels(3), S_OK);
    EXPECT_EQ(g->GetNumActiveBloomGaussianLevels(), 3);
    EXPECT_EQ(g->SetNumActiveBloomGaussianLevels(0), S_OK);
    EXPECT_EQ(g->GetNumActiveBloomGaussianLevels(), 6);
    EXPECT_EQ(g->SetNumActiveBloomGaussianLevels(99), S_OK);
    EXPECT_EQ(g->GetNumActiveBloomGaussianLevels(), 6);
    // Star softness needs a record softness.
    EXPECT_EQ(g->SetStarSoftness(0.5f), S_FALSE);
    EXPECT_EQ(g->GetStarSoftness(), 0.0f);
    // Mapping luminance: defaults by format class (float16: "other" 64), values <= 0 give the default.
    EXPECT_EQ(g->GetDefaultMaxMappingLuminance(), 64.0f);
    EXPECT_EQ(g->GetEffectiveMaxMappingLuminance(), 64.0f);
    g->SetMaxMappingLuminance_Other(32.0f);
    g->SetMappingFactor_Other(2.0f);
    EXPECT_EQ(g->GetEffectiveMaxMappingLuminance(), 64.0f);
    g->SetMaxMappingLuminance_Other(-1.0f);
    g->SetMappingFactor_Other(0.0f);
    EXPECT_EQ(g->GetEffectiveMaxMappingLuminance(), 64.0f);
    g->SetMaxMappingLuminance_Int8(10.0f);
    EXPECT_EQ(g->GetEffectiveMaxMappingLuminance(), 64.0f); // the 8-bit class applies only in precision mode
    // Perspective: 0 gives tan 22.5 degrees.
    EXPECT_EQ(g->SetRenderScenePerspective(0.0f, 0.0f, 0.0f), S_OK);
    EXPECT_NEAR(g->GetTanHalfFov(), 0.41421f, 1e-5f);
    EXPECT_NEAR(g->GetFov(), 3.1415927f / 4.0f, 1e-6f);
    // The vignette rectangle: off gives (0, 0, 0, 0); on, v = p0 ((1 - p1) tan 22.5 + p1 tanHalfFov), aspect 2.
    g->SetRenderScenePerspective(1.0f, 0.0f, 0.0f);
    const float v = 1.0f * (0.95f * 0.41421357f + 0.05f * 1.0f);
    const VECTORT4<float> rect = g->GetVignetteRect();
    EXPECT_NEAR(rect.x, -2.0f * v, 1e-6f);
    EXPECT_NEAR(rect.y, -v, 1e-6f);
    EXPECT_NEAR(rect.z, 2.0f * v, 1e-6f);
    EXPECT_NEAR(rect.w, v, 1e-6f);
    g->SetRenderScenePerspective(1.0f, 0.5f, 0.0f);
    g->SetVignetteSimulate(true); // v = 1
    EXPECT_EQ(g->GetVignetteRect(), VECTORT4<float>(-3.0f, -1.0f, 1.0f, 1.0f));
    g->SetVignetteEnable(false);
    EXPECT_EQ(g->GetVignetteRect(), VECTORT4<float>(0.0f));

    // Views: per-view luminance, the active view, the afterimage flip of each view on its own.
    EXPECT_EQ(g->GetNumViews(), 2u);
    EXPECT_EQ(g->GetViewLuminance(1), 1.0f);
    EXPECT_EQ(g->SetActiveView(1), S_OK);
    EXPECT_EQ(g->SetViewLuminance(0.25f, -1), S_OK);
    EXPECT_EQ(g->GetViewLuminance(1), 0.25f);
    EXPECT_EQ(g->GetViewLuminance(0), 1.0f);
    EXPECT_EQ(g->FlipAfterimage(-1), 1);
    EXPECT_EQ(g->FlipAfterimage(-1), 0);
    EXPECT_EQ(g->FlipAfterimage(0), 1);
    EXPECT_EQ(g->GetAfterimageTexture(-1, 0), g->GetAfterimageGeneration(0)->GetTexture(1));
    Capture capture;
    EXPECT_EQ(g->SetActiveView(2), E_INVALIDARG);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"uiActiveView < GetNumViews()");
    EXPECT_EQ(g->GetActiveView(), 1u);
}

TEST_F(PfxRenderGlareSetup, OneLibraryHolderSharedByEveryGlare)
{
    EXPECT_FALSE(CGlareDef::HasLibrary());
    CRenderGlare* a = MakeGlare(Param(32, 16));
    CRenderGlare* b = MakeGlare(Param(32, 16));
    EXPECT_EQ(__CGlare_GenerateStaticObjects::GetRefCount(), 2);
    const CGlareDef* preset = CGlareDef::GetPreset(PFXGS_STANDARD);
    ASSERT_NE(preset, nullptr);
    // Destroying one glare keeps the library that the other still uses.
    a->Release();
    m_glares.erase(m_glares.begin());
    EXPECT_TRUE(CGlareDef::HasLibrary());
    EXPECT_EQ(CGlareDef::GetPreset(PFXGS_STANDARD), preset);
    EXPECT_STREQ(preset->m_pszName, "Standard");
    (void)b;
    // The last glare frees it (checked by the fixture).
}
