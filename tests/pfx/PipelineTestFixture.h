// Fixture of the tests that run the whole pipeline on the real device: the texture-pass fixture plus one
// pipeline initialised on the test device and uninitialised after the test.
#pragma once

#include "gpu/TextureTestFixture.h"
#include "ppfxposteffect.h"

#include <memory>

namespace PfxTest {

class PipelineTest : public TextureTest {
protected:
    void TearDown() override
    {
        ReleasePipeline();
        TextureTest::TearDown();
    }

    // The pipeline initialised on the test device with the record, qualities and flags given; the reports of
    // the initialisation are cleared (the shader set reports the techniques of stages not in the container).
    PPFX::CPostEffect& InitializePipeline(const PPFX::PFX_INITPARAM& param, int iGlare, int iDepthOfField,
                                          uint32_t uiFlags)
    {
        m_pipeline.reset(new PPFX::CPostEffect());
        PPFX::PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
        EXPECT_EQ(m_pipeline->Initialize(&device, iGlare, iDepthOfField, uiFlags, &param), S_OK) << Capture::text();
        Capture::clear();
        return *m_pipeline;
    }

    void ReleasePipeline()
    {
        if (m_pipeline) {
            EXPECT_EQ(m_pipeline->Uninitialize(nullptr), S_OK);
        }
        m_pipeline.reset();
    }

    std::unique_ptr<PPFX::CPostEffect> m_pipeline;
};

} // namespace PfxTest
