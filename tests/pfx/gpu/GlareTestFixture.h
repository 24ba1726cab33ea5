// Fixture of the glare stage tests: the texture-pass fixture plus glares made on the device and released
// before the checks of the texture fixture run.
#pragma once

#include "TextureTestFixture.h"
#include "gpu/gpuglaredef.h"
#include "gpu/gpurenderglare.h"
#include "gpu/gpurendertexturearray.h"

namespace PfxTest {

class GlareTest : public TextureTest {
protected:
    void TearDown() override
    {
        for (PPFX::CRenderGlare* glare : m_glares) glare->Release();
        m_glares.clear();
        EXPECT_EQ(PPFX::__CGlare_GenerateStaticObjects::GetRefCount(), 0);
        EXPECT_FALSE(PPFX::CGlareDef::HasLibrary()) << "the glare library outlives the last glare";
        TextureTest::TearDown();
    }

    // A glare of the record's sizes (on the device, with the texture utility's pool behind it).
    static PPFX::RENDERGLARE_PARAM Param(uint32_t w, uint32_t h, uint32_t sourceW = 0, uint32_t sourceH = 0)
    {
        PPFX::RENDERGLARE_PARAM p;
        p.m_uiWidth = w;
        p.m_uiHeight = h;
        p.m_uiSourceWidth = sourceW ? sourceW : 4 * w;
        p.m_uiSourceHeight = sourceH ? sourceH : 4 * h;
        p.m_eGlareFormat = PPFX::GPUFMT_A16B16G16R16F;
        return p;
    }

    PPFX::CRenderGlare* MakeGlare(const PPFX::RENDERGLARE_PARAM& p, HRESULT expected = S_OK)
    {
        Util();
        PPFX::CRenderGlare* glare = PPFX::CRenderGlare::Create(__FILE__, __LINE__, "test");
        EXPECT_NE(glare, nullptr);
        m_glares.push_back(glare);
        EXPECT_EQ(glare->Initialize(p), expected);
        if (expected == S_OK) {
            EXPECT_EQ(glare->InitializeDevice(Gpu()), S_OK);
        }
        return glare;
    }

    std::vector<PPFX::CRenderGlare*> m_glares;
};

} // namespace PfxTest
