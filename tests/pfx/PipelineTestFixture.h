// Fixture of the tests that run the whole pipeline on the real device: the texture-pass fixture (a real
// device with its 64 x 64 back buffer as the pipeline's output, the stages' process-wide state reset after
// each test) and one pipeline, uninitialised before the checks of the texture fixture run.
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

    void ReleasePipeline()
    {
        if (m_pipeline) {
            EXPECT_EQ(m_pipeline->Uninitialize(nullptr), S_OK);
            m_pipeline.reset();
        }
    }

    // A new pipeline initialised on the test device with the record, flags and qualities given, drawing its
    // frames into `output` (null: render target 0, the back buffer); the log of the initialisation is cleared
    // (the shader set reports the techniques of stages not in the container).
    PPFX::CPostEffect& Initialized(const PPFX::PFX_INITPARAM& param, uint32_t uiFlags, int iGlare, int iDepthOfField,
                                   IDirect3DSurface9* output = nullptr)
    {
        ReleasePipeline();
        m_pipeline.reset(new PPFX::CPostEffect());
        PPFX::PFX_DEVICEPARAM device = {D3DDevice(), output};
        EXPECT_EQ(m_pipeline->Initialize(&device, iGlare, iDepthOfField, uiFlags, &param), S_OK) << Capture::text();
        Capture::clear();
        return *m_pipeline;
    }

    std::unique_ptr<PPFX::CPostEffect> m_pipeline;
};

} // namespace PfxTest
