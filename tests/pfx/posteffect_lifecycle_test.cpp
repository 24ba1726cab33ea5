// The pipeline's life cycle on this machine's device: initialisation with the default effect state, a
// second initialisation, release, the lost device (the wrapper kept for the next initialisation, a real
// Direct3D reset in between), the refusals of every creation step through the Direct3D 9 seam, the active
// view and the start of a post-effect scene read back from the scene buffers.
#include "D3D9Seam.h"
#include "PfxTestMath.h"
#include "PostEffectTestFixture.h"
#include "gpu/GPUResourceManage.h"
#include "gpu/gpuclassutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::kPi;

namespace {

class PfxPostEffectLifeCycle : public PfxTest::PostEffectTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0) << "registry entries left";
        EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 0);
        PostEffectTest::TearDown();
    }

    // Glare quality 3: the smallest glare buffers that fit the 64 x 64 test device (16 pixels). The reports
    // of the shader set's first creation are not the pipeline's: they are dropped.
    HRESULT Init(CPostEffect& pipeline, uint32_t flags = 0, const PFX_INITPARAM* param = nullptr,
                 IDirect3DDevice9* device = nullptr, int glare = 3, int dof = 0)
    {
        PFX_DEVICEPARAM dp = {device ? device : D3DDevice(), nullptr};
        return pipeline.Initialize(&dp, glare, dof, flags, param);
    }

    // The colour of one pixel of a render texture of 8 bits per channel.
    DWORD Pixel(CRenderTexture* texture, UINT x = 3, UINT y = 5)
    {
        IGPUSurface* surface = texture->GetGPURenderSurfaceLevel(0);
        return ReadPixel(surface->GetD3DSurface(), x, y);
    }

    // A white quad at depth z over the bound target, drawn where z is less than the depth buffer's value.
    void DrawQuadAtDepth(float z)
    {
        struct Vertex {
            float x, y, z, rhw;
            DWORD colour;
        };
        const Vertex quad[4] = {{-0.5f, -0.5f, z, 1.0f, 0xFFFFFFFFu},
                                {63.5f, -0.5f, z, 1.0f, 0xFFFFFFFFu},
                                {-0.5f, 63.5f, z, 1.0f, 0xFFFFFFFFu},
                                {63.5f, 63.5f, z, 1.0f, 0xFFFFFFFFu}};
        IDirect3DDevice9* d = D3DDevice();
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetTexture(0, nullptr);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->BeginScene();
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        d->EndScene();
    }

    static PFX_INITPARAM Rgba8(int nAuxiliary = 0)
    {
        PFX_INITPARAM param;
        param.m_eEffectBufferFormat = D3DFMT_A8R8G8B8;
        param.m_nAuxiliaryRenderSceneBuffers = nAuxiliary;
        return param;
    }
};

} // namespace

TEST_F(PfxPostEffectLifeCycle, InitializeBuildsEverythingAndLeavesTheDefaults)
{
    EXPECT_EQ(PFX_TONEMAP_MAPPINGFACTOR_DEFAULT, 64.0f);
    EXPECT_EQ(PFX_VIGNETTE_FOVDEPENDENCE_DEFAULT, 0.05f);
    {
        CPostEffect pipeline;
        ASSERT_EQ(Init(pipeline), S_OK);
        ASSERT_NE(pipeline.GetGPUDevice(), nullptr);
        EXPECT_GT(pipeline.GetGPUDevice()->GetGPUAllocatedMemorySizeInBytes(), 0);
        ASSERT_NE(pipeline.GetRenderBuffer(), nullptr);
        ASSERT_NE(pipeline.GetRenderSceneTexture(), nullptr);
        EXPECT_EQ(pipeline.GetRenderSceneTexture()->GetWidth(), 64u);
        EXPECT_NE(pipeline.GetRenderGlare(), nullptr);
        EXPECT_TRUE(pipeline.GetDepthOfField()->GetNumApertureFilterLevels() > 0);
        EXPECT_NE(pipeline.GetAutoExposureParam(0)->m_pQuerySceneLuminance, nullptr);
        EXPECT_EQ(std::string(pipeline.GetAutoExposureParam(0)->m_pQuerySceneLuminance->GetName()),
                  "CTextureLuminanceManage CPostEffect::m_pAutoExposureParam[0].m_pQuerySceneLuminance");
        EXPECT_FALSE(pipeline.GetInBeginEnd());

        // tone map (1.0, 1.0, -1, 64.0, 0.0): no remap, so the mapping pair is (64, 1)
        EXPECT_EQ(pipeline.GetTonemapExposure(), 1.0f);
        EXPECT_EQ(pipeline.GetTonemapBackEnd0(), 1.0f);
        EXPECT_EQ(pipeline.GetTonemapFunction(), PFXTM_SENSITOMETRIC); // -1, resolved by the frame state
        EXPECT_EQ(pipeline.GetTonemapMappingFactorA(), 64.0f);
        EXPECT_EQ(pipeline.GetTonemapMappingFactorB(), 1.0f);
        EXPECT_EQ(pipeline.GetTonemapBackEnd1(), 0.0f);
        // glare (1.0, 0.0, threshold remap, 1.0), shape bloom; vignette off
        EXPECT_EQ(pipeline.GetGlareLuminanceScale(), 1.0f);
        EXPECT_EQ(pipeline.GetGlareThreshold(), 0.0f);
        EXPECT_EQ(pipeline.GetGlareBrightPass(), PFXGBP_THRESHOLD_REMAP);
        EXPECT_EQ(pipeline.GetGlareRemapFactor(), 1.0f);
        EXPECT_EQ(pipeline.GetGlareShape(), PFXGS_BLOOM);
        EXPECT_FALSE(pipeline.GetVignetteEnable());
        EXPECT_EQ(pipeline.GetVignetteFovDependence(), 0.05f);
        // depth of field by diameter (0, 0.02897, 0.024), enabled since it was made
        EXPECT_TRUE(pipeline.GetDepthOfFieldEnable());
        EXPECT_EQ(pipeline.GetApertureParamType(), PFXAPP_DIAMETER);
        EXPECT_EQ(pipeline.GetApertureParam(), 0.02897f);
        EXPECT_EQ(pipeline.GetImagePlaneSize(), 0.024f);
        // near 1, far 1000, 45 degrees; elapsed 1/60; view 0; swap indices 0
        EXPECT_EQ(pipeline.GetRenderSceneNear(), 1.0f);
        EXPECT_EQ(pipeline.GetRenderSceneFar(), 1000.0f);
        EXPECT_NEAR(pipeline.GetRenderSceneFieldOfView(), kPi / 4.0f, 1e-6f);
        EXPECT_NEAR(pipeline.GetReferenceFieldOfView(), kPi / 4.0f, 1e-6f);
        EXPECT_FLOAT_EQ(pipeline.GetRenderSceneElapsedTime(), 1.0f / 60.0f);
        EXPECT_EQ(pipeline.GetRenderSceneLuminanceScale(), 1.0f);
        EXPECT_EQ(pipeline.GetActiveView(), 0);
        EXPECT_EQ(pipeline.GetSwapIndex(0), 0u);
        // the rest of the default state
        EXPECT_EQ(pipeline.GetMultisampleMode(), PFXMSM_MULTISAMPLE_AUTO);
        EXPECT_FALSE(pipeline.GetMotionBlurEnable());
        EXPECT_EQ(pipeline.GetMotionBlurMode(), PFXMB_CAMERA_ROTATION_PERSPECTIVE);
        EXPECT_FALSE(pipeline.GetFeedbackEnable());
        EXPECT_EQ(pipeline.GetFeedbackWeight(), -3.4028235e38f);
        EXPECT_FALSE(pipeline.GetAutoExposureEnable(0));
        EXPECT_EQ(pipeline.GetAutoExposureAdjusted(0), 1.0f);
        EXPECT_TRUE(pipeline.GetTonemapViewportRelative());
        EXPECT_EQ(pipeline.RefTonemapViewportScale(), VECTORT4<float>(1.0f, 1.0f, 0.0f, 0.0f));
        EXPECT_EQ(pipeline.GetDepthFactorSource(), PFXDFSRC_A);
        EXPECT_EQ(pipeline.GetDepthFactorFormat(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED);
        EXPECT_FALSE(pipeline.GetReverseDepth());
        EXPECT_TRUE(pipeline.GetGlareThresholdHdr());
        EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();

        // Released twice: the second call finds nothing and changes nothing.
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
        EXPECT_EQ(pipeline.GetGPUDevice(), nullptr);
        EXPECT_EQ(pipeline.GetRenderBuffer(), nullptr);
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
        EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
    }
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}

// A working start looks like one: the container has no water technique and no built pass draws with it, so
// its absence is one error line in the log and raises no assertion (nothing on stderr, no debugger stop).
TEST_F(PfxPostEffectLifeCycle, AWorkingStartRaisesNoAssertionAndLogsTheMissingWaterTechnique)
{
    CPostEffect pipeline;
    PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
    Capture::clear();
    ASSERT_EQ(pipeline.Initialize(&device, 3, 0, 0, nullptr), S_OK) << Capture::text();
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
    const std::vector<std::string>& lines = Capture::lines();
    const auto message = std::find(lines.begin(), lines.end(), "PFX_ASSERT(hfx.tech_UpdateWaterHeight) failed.\n");
    ASSERT_NE(message, lines.end()) << Capture::text();
    ASSERT_NE(message, lines.begin());
    const std::string& prefix = *(message - 1);
    EXPECT_NE(prefix.find("gputexshaderset.cpp("), std::string::npos) << prefix;
    EXPECT_NE(prefix.find(" PPFX ERROR: "), std::string::npos) << prefix;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *message), 1);
    EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
}

TEST_F(PfxPostEffectLifeCycle, NullRecordIsTheDefaultRecordAndDepthOfFieldMayBeLeftOut)
{
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline, 0, nullptr, nullptr, 5, -1), S_OK);
    EXPECT_EQ(pipeline.GetNumViews(), 1);
    // Without depth of field its stage exists but is not built, and it cannot be switched on.
    ASSERT_NE(pipeline.GetDepthOfField(), nullptr);
    EXPECT_EQ(pipeline.GetDepthOfField()->GetNumApertureFilterLevels(), 0);
    EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());
    EXPECT_EQ(pipeline.SetDepthOfFieldEnable(true), S_FALSE);
    EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());
    EXPECT_EQ(pipeline.GetFocalLength(), 0.0f);
    EXPECT_EQ(pipeline.GetFeedbackTexture(0, 0), nullptr);
}

TEST_F(PfxPostEffectLifeCycle, SecondInitializeKeepsTheWrapperAndResetsTheSettings)
{
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline), S_OK);
    IGPUDevice* wrapper = pipeline.GetGPUDevice();
    ASSERT_EQ(pipeline.SetVignetteParameters(0.7f, 0.3f), S_OK);
    ASSERT_EQ(pipeline.SetTonemapExposure(2.5f), S_OK);
    ASSERT_EQ(pipeline.SetActiveView(0), S_OK);
    EXPECT_TRUE(pipeline.GetVignetteEnable());

    PFX_INITPARAM param = Rgba8(1);
    param.m_nEffectViews = 2;
    ASSERT_EQ(Init(pipeline, PFXINIT_FEEDBACK, &param, nullptr, 4, -1), S_OK);
    EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);
    EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 1);
    EXPECT_FALSE(pipeline.GetVignetteEnable());
    EXPECT_EQ(pipeline.GetTonemapExposure(), 1.0f);
    EXPECT_EQ(pipeline.GetNumViews(), 2);
    // two views: two measurements each and two feedback arrays, named by view
    EXPECT_EQ(std::string(pipeline.GetAutoFocusParam(1)->m_pQuerySceneDepth->GetName()),
              "CTextureLuminanceManage CPostEffect::m_pAutoFocusParam[1].m_pQuerySceneDepth");
    ASSERT_NE(pipeline.GetFeedbackBuffer(1), nullptr);
    EXPECT_EQ(std::string(pipeline.GetFeedbackBuffer(1)->GetName()),
              "CRenderTextureArray CPostEffect::m_ppFeedbackBuffer[1]");
    EXPECT_EQ(pipeline.GetFeedbackBuffer(1)->GetNumTextures(), 2);
    EXPECT_EQ(pipeline.GetTonemapConvolutionTexture(), nullptr); // never with feedback
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}

TEST_F(PfxPostEffectLifeCycle, LostDeviceKeepsTheWrapperForTheNextInitialization)
{
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline), S_OK);
    IGPUDevice* wrapper = pipeline.GetGPUDevice();

    EXPECT_EQ(pipeline.OnLostDevice(), S_OK);
    EXPECT_TRUE(pipeline.IsDeviceResetReserved());
    EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);
    EXPECT_EQ(wrapper->GetRefCount(), 1u);
    EXPECT_EQ(wrapper->GetGPUAllocatedMemorySizeInBytes(), 0);
    EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
    EXPECT_EQ(pipeline.GetRenderBuffer(), nullptr);
    // Released again with the same wrapper: already done.
    EXPECT_EQ(pipeline.Uninitialize(wrapper), S_OK);
    EXPECT_TRUE(pipeline.IsDeviceResetReserved());

    ASSERT_EQ(Init(pipeline), S_OK);
    EXPECT_FALSE(pipeline.IsDeviceResetReserved());
    EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);

    // A release without a wrapper to keep after a loss drops the reservation and the wrapper.
    EXPECT_EQ(pipeline.OnLostDevice(), S_OK);
    EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
    EXPECT_FALSE(pipeline.IsDeviceResetReserved());
    EXPECT_EQ(pipeline.GetGPUDevice(), nullptr);
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}

TEST_F(PfxPostEffectLifeCycle, TwentyLostAndResetCyclesThroughTheSeamLeaveNothingBehind)
{
    VeskTest::D3D9Seam seam(D3DDevice());
    IDirect3DSwapChain9* swapChain = nullptr;
    ASSERT_EQ(D3DDevice()->GetSwapChain(0, &swapChain), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    ASSERT_EQ(swapChain->GetPresentParameters(&pp), D3D_OK);
    swapChain->Release();

    const float clear[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    PFX_INITPARAM param = Rgba8();
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline, 0, &param, seam.device()), S_OK);
    IGPUDevice* wrapper = pipeline.GetGPUDevice();
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        // A device that reports itself lost: everything goes, the wrapper stays, the real reset succeeds
        // (it refuses while any default-pool resource or state block is left).
        seam.lostCooperativeLevels = 1;
        ASSERT_EQ(seam.device()->TestCooperativeLevel(), D3DERR_DEVICELOST);
        ASSERT_EQ(pipeline.OnLostDevice(), S_OK);
        EXPECT_EQ(wrapper->GetGPUAllocatedMemorySizeInBytes(), 0);
        EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
        ASSERT_EQ(seam.device()->Reset(&pp), D3D_OK);
        ASSERT_EQ(Init(pipeline, 0, &param, seam.device()), S_OK);
        EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);
        // The settings are the defaults again, and the scene buffer takes the scene as before.
        EXPECT_EQ(pipeline.GetTonemapExposure(), 1.0f);
        ASSERT_EQ(pipeline.SetTonemapExposure(2.0f), S_OK);
        ASSERT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, -1.0f, 0, -1), S_OK);
        pipeline.SetInBeginEnd(false);
        EXPECT_EQ(Pixel(pipeline.GetRenderSceneTexture()), 0xFFFF00FFu);
    }
    EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}

TEST_F(PfxPostEffectLifeCycle, ArgumentsRefusedBeforeAnythingIsBuilt)
{
    CPostEffect pipeline;
    EXPECT_EQ(pipeline.Initialize(nullptr, 3, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_NE(Capture::text().find("CPostEffect::Initialize(): DeviceParam must be set.\n"), std::string::npos);
    Capture::clear();
    EXPECT_EQ(Init(pipeline, 0, nullptr, nullptr, -1), E_INVALIDARG);
    EXPECT_NE(Capture::text().find("Argment iGlareQuality must be greater than or equal to 0.\n"), std::string::npos);
    PFX_INITPARAM noViews;
    noViews.m_nEffectViews = 0;
    EXPECT_EQ(Init(pipeline, 0, &noViews), E_INVALIDARG);
    EXPECT_EQ(pipeline.GetGPUDevice(), nullptr);

    // A refusal after a good initialisation releases it and keeps the wrapper for the next one.
    ASSERT_EQ(Init(pipeline), S_OK);
    IGPUDevice* wrapper = pipeline.GetGPUDevice();
    EXPECT_EQ(Init(pipeline, 0, &noViews), E_INVALIDARG);
    EXPECT_EQ(pipeline.GetRenderBuffer(), nullptr);
    EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);
    EXPECT_EQ(wrapper->GetGPUAllocatedMemorySizeInBytes(), 0);
    ASSERT_EQ(Init(pipeline), S_OK);
    EXPECT_EQ(pipeline.GetGPUDevice(), wrapper);
}

TEST_F(PfxPostEffectLifeCycle, EveryRefusedCreationTearsTheHalfBuiltPipelineDown)
{
    // Each Direct3D creation the initialisation makes is refused in turn (the nth and every later one):
    // the initialisation returns a failure, nothing is left, and the next one on a good device succeeds.
    struct Step {
        const char* call;
        HRESULT result;
    };
    const Step steps[] = {
        {"IDirect3DDevice9::CreateTexture", E_OUTOFMEMORY},
        {"IDirect3DDevice9::CreateDepthStencilSurface", E_OUTOFMEMORY},
        {"IDirect3DDevice9::CreateStateBlock", E_OUTOFMEMORY},
        {"IDirect3D9::CheckDepthStencilMatch", D3DERR_NOTAVAILABLE},
    };
    PFX_INITPARAM param;
    param.m_nEffectViews = 2;
    const uint32_t flags = PFXINIT_FEEDBACK | PFXINIT_REDUCEDWORKS | PFXINIT_LENSDISTORTION;
    for (const Step& step : steps) {
        int calls = 0;
        {
            VeskTest::D3D9Seam seam(D3DDevice());
            CPostEffect pipeline;
            ASSERT_EQ(Init(pipeline, flags, &param, seam.device()), S_OK);
            calls = seam.calls(step.call);
        }
        SCOPED_TRACE(step.call);
        ASSERT_GT(calls, 0);
        // every one of the first few, and the last
        for (int nth = 1; nth <= calls; nth = nth < 6 ? nth + 1 : (nth < calls ? calls : calls + 1)) {
            SCOPED_TRACE(nth);
            VeskTest::D3D9Seam seam(D3DDevice());
            seam.injectFrom(step.call, nth, step.result);
            CPostEffect pipeline;
            Capture::clear();
            const HRESULT hr = Init(pipeline, flags, &param, seam.device());
            EXPECT_TRUE(_FAILED(hr)) << std::hex << hr;
            EXPECT_NE(Capture::text().find("CPostEffect::Initialize()"), std::string::npos);
            // The shared texture utility makes the first textures: its failure tears down like the others.
            if (nth == 1 && std::strcmp(step.call, "IDirect3DDevice9::CreateTexture") == 0) {
                EXPECT_NE(Capture::text().find("CSingleTextureUtil::InitializeDevice() failed"), std::string::npos);
            }
            EXPECT_EQ(pipeline.GetGPUDevice(), nullptr);
            EXPECT_EQ(pipeline.GetRenderBuffer(), nullptr);
            EXPECT_EQ(CGPUResourceManage::GetNumGPUResourceReferenced(), 0);
            EXPECT_EQ(CSingleTextureUtil::GetRefCount(), 0);
            seam.clearAll();
            EXPECT_EQ(Init(pipeline, flags, &param, seam.device()), S_OK);
        }
    }
    Capture::clear();
}

TEST_F(PfxPostEffectLifeCycle, ActiveViewAndStructuralCallsInsideAScene)
{
    PFX_INITPARAM param = Rgba8();
    param.m_nEffectViews = 2;
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline, 0, &param), S_OK);
    EXPECT_EQ(pipeline.SetActiveView(2), E_INVALIDARG);
    EXPECT_EQ(pipeline.SetActiveView(-1), E_INVALIDARG);
    EXPECT_EQ(pipeline.GetActiveView(), 0);
    ASSERT_EQ(pipeline.SetAutoExposureEnable(1, true), S_OK);
    EXPECT_FALSE(pipeline.GetAutoExposureEnable(PFXVIEW_CURRENT));
    ASSERT_EQ(pipeline.SetActiveView(1), S_OK);
    EXPECT_TRUE(pipeline.GetAutoExposureEnable(PFXVIEW_CURRENT));
    EXPECT_EQ(pipeline.GetRenderGlare()->GetActiveView(), 1u);
    Capture::clear();

    ASSERT_EQ(pipeline.BeginPostEffectScene(0, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_TRUE(pipeline.GetInBeginEnd());
    PFX_DEVICEPARAM dp = {D3DDevice(), nullptr};
    struct Call {
        const char* name;
        HRESULT hr;
    };
    const Call calls[] = {
        {"Initialize", pipeline.Initialize(&dp, 3, 0, 0, nullptr)},
        {"Uninitialize", pipeline.Uninitialize(nullptr)},
        {"SetActiveView", pipeline.SetActiveView(0)},
        {"SetMultisampleMode", pipeline.SetMultisampleMode(PFXMSM_SINGLESAMPLE)},
        {"SetRenderSceneViewportScale", pipeline.SetRenderSceneViewportScale(0.5f, 0.5f, 0.0f, 0.0f, false)},
        {"SetRenderSceneHeightReverse_Gcm", pipeline.SetRenderSceneHeightReverse_Gcm(true)},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.hr, E_FAIL);
        EXPECT_NE(Capture::text().find(std::string("CPostEffect::") + call.name +
                                       "(): Cannot call while BeginPostEffectScene() and EndPostEffectScene().\n"),
                  std::string::npos);
    }
    EXPECT_EQ(pipeline.GetActiveView(), 1);
    EXPECT_NE(pipeline.GetRenderBuffer(), nullptr);
    pipeline.SetInBeginEnd(false);
}

TEST_F(PfxPostEffectLifeCycle, SceneStartBindsAndClearsTheChosenBuffer)
{
    PFX_INITPARAM param = Rgba8(2);
    param.m_uiRenderSceneWidth = 64; // the same size: the scene stays in the HDR buffer, its auxiliaries follow
    CPostEffect pipeline;
    ASSERT_EQ(Init(pipeline, 0, &param), S_OK);
    CRenderTextureArray* buffers = pipeline.GetRenderBuffer();
    const uint32_t aux = pipeline.GetBufferIndex_RenderSceneAuxiliary();
    ASSERT_EQ(aux, 1u);

    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // -1: the render-scene buffer, with the clear colour
    ASSERT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET, red, -1.0f, 0, -1), S_OK);
    EXPECT_EQ(pipeline.GetBufferIndex_CurrentRenderScene(), 0u);
    EXPECT_EQ(pipeline.GetClearDepth(), -1.0f); // stored as given
    pipeline.SetInBeginEnd(false);
    EXPECT_EQ(Pixel(buffers->GetTexture(0)), 0xFFFF0000u);
    EXPECT_EQ(Pixel(buffers->GetTexture(2)), 0x00000000u);
    // k: auxiliary buffer k
    ASSERT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET, blue, 0.5f, 0, 1), S_OK);
    EXPECT_EQ(pipeline.GetBufferIndex_CurrentRenderScene(), aux + 1);
    pipeline.SetInBeginEnd(false);
    EXPECT_EQ(Pixel(buffers->GetTexture(static_cast<int>(aux + 1))), 0xFF0000FFu);
    EXPECT_EQ(Pixel(buffers->GetTexture(0)), 0xFFFF0000u);
    // without the clear flag the buffer keeps what it holds
    ASSERT_EQ(pipeline.BeginPostEffectScene(0, blue, 1.0f, 0, -1), S_OK);
    pipeline.SetInBeginEnd(false);
    EXPECT_EQ(Pixel(buffers->GetTexture(0)), 0xFFFF0000u);
    // The depth clear: -1 stands for the far plane (1.0), where a quad at 0.9 is drawn; 0.5 is taken as given;
    // with reversed depth -1 stands for 0.0, in front of everything.
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    struct DepthCase {
        bool reverse;
        float clearDepth;
        DWORD expected;
    };
    const DepthCase depthCases[] = {{false, -1.0f, 0xFFFFFFFFu},
                                    {false, 0.5f, 0xFF000000u},
                                    {true, -1.0f, 0xFF000000u},
                                    {true, 0.95f, 0xFFFFFFFFu}};
    for (const DepthCase& c : depthCases) {
        SCOPED_TRACE(c.clearDepth);
        ASSERT_EQ(pipeline.SetReverseDepth(c.reverse, false), S_OK);
        ASSERT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, c.clearDepth, 0, -1), S_OK);
        DrawQuadAtDepth(0.9f);
        pipeline.SetInBeginEnd(false);
        EXPECT_EQ(Pixel(buffers->GetTexture(0)), c.expected);
    }
    ASSERT_EQ(pipeline.SetReverseDepth(false, true), S_OK);
    const float redAgain[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET, redAgain, 1.0f, 0, -1), S_OK);
    pipeline.SetInBeginEnd(false);

    // an auxiliary index beyond the buffers is refused, never used
    EXPECT_EQ(pipeline.BeginPostEffectScene(D3DCLEAR_TARGET, blue, 1.0f, 0, 2), E_INVALIDARG);
    EXPECT_FALSE(pipeline.GetInBeginEnd());
    EXPECT_EQ(Pixel(buffers->GetTexture(0)), 0xFFFF0000u);
    Capture::clear();
}
