// Fixture of the pipeline tests: the GPU fixture (a real device, log capture, nothing left alive) and the
// steps of the pipeline's initialisation that decide before anything is created, run on the real device or
// on a device of the Direct3D 9 seam that answers as another device would.
#pragma once

#include "gpu/GPUDevice.h"
#include "gpu/GPUTestFixture.h"
#include "ppfxposteffect.h"

#include <memory>

namespace PfxTest {

class PostEffectTest : public GpuTest {
protected:
    void TearDown() override
    {
        m_plan.reset();
        GpuTest::TearDown();
    }

    // A pipeline with the record and flags stored and prepared for the two qualities (the prepare result in
    // *phrPrepare when asked for).
    static std::unique_ptr<PPFX::CPostEffect> Prepared(const PPFX::PFX_INITPARAM& param, uint32_t uiFlags,
                                                       int iGlareQuality, int iDepthOfFieldQuality,
                                                       HRESULT* phrPrepare = nullptr)
    {
        std::unique_ptr<PPFX::CPostEffect> pipeline(new PPFX::CPostEffect());
        pipeline->SetInitParameters(uiFlags, &param);
        const HRESULT hr = pipeline->PrepareInitParameters(iGlareQuality, iDepthOfFieldQuality);
        if (phrPrepare) *phrPrepare = hr;
        else EXPECT_EQ(hr, S_OK);
        return pipeline;
    }

    // The pipeline bound to a device (the real one by default); the wrapper's capability flags may be changed
    // before the plan, as another device would answer them.
    void Bind(PPFX::CPostEffect& pipeline, IDirect3DDevice9* device = nullptr)
    {
        ASSERT_EQ(pipeline.InitializeDeviceWrapper(device ? device : D3DDevice(), nullptr, false), S_OK);
    }

    // The plan of a bound pipeline into m_plan.
    HRESULT Plan(PPFX::CPostEffect& pipeline, int iGlareQuality, int iDepthOfFieldQuality)
    {
        m_plan.reset(new PPFX::POSTEFFECT_PLAN());
        return pipeline.PlanInitialization(iGlareQuality, iDepthOfFieldQuality, m_plan.get());
    }

    // Prepared, bound to the real device and planned; the plan's result must be S_OK.
    std::unique_ptr<PPFX::CPostEffect> Planned(const PPFX::PFX_INITPARAM& param, uint32_t uiFlags, int iGlareQuality,
                                               int iDepthOfFieldQuality, IDirect3DDevice9* device = nullptr)
    {
        std::unique_ptr<PPFX::CPostEffect> pipeline = Prepared(param, uiFlags, iGlareQuality, iDepthOfFieldQuality);
        Bind(*pipeline, device);
        EXPECT_EQ(Plan(*pipeline, iGlareQuality, iDepthOfFieldQuality), S_OK);
        return pipeline;
    }

    // A record with the effect buffer size given (the render scene takes it unless given too).
    static PPFX::PFX_INITPARAM Sized(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiSceneWidth = 0,
                                     uint32_t uiSceneHeight = 0)
    {
        PPFX::PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = uiWidth;
        param.m_uiEffectBufferHeight = uiHeight;
        param.m_uiRenderSceneWidth = uiSceneWidth;
        param.m_uiRenderSceneHeight = uiSceneHeight;
        return param;
    }

    const PPFX::RENDERTEXTURE_INITPARAM& Buffer(uint32_t i) const { return m_plan->m_aRenderBuffer[i]; }

    std::unique_ptr<PPFX::POSTEFFECT_PLAN> m_plan;
};

} // namespace PfxTest
