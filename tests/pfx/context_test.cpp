// The post-effect context: its life cycle without a pipeline, the refusals of every operation before a
// successful initialisation, and the allocation failures of its pipeline.
#include "PfxContext.h"
#include "PfxFailingAllocator.h"
#include "PfxRenderToTexture.h"
#include "gpu/GPUTestFixture.h"
#include "ppfxposteffect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace PPFX;

namespace PfxTest {
namespace {

// Every test installs the failing allocator before any context exists, so pipeline allocations go
// through it. Trace level 1 makes the context's trace records reach the capture.
class ContextTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        ASSERT_EQ(SetMemoryAllocator(&m_allocator), S_OK);
        gPfxTraceLevel = 1;
    }
    void TearDown() override
    {
        // Tests that release the context themselves set m_context to null first, so it is not
        // released twice.
        if (m_context) m_context->Release();
        // The allocator is disarmed before it is uninstalled, so teardown allocations are not
        // refused.
        m_allocator.Disarm();
        EXPECT_EQ(SetMemoryAllocator(nullptr), S_OK);
        GpuTest::TearDown();
    }

    IPfxContext_Dx9* NewContext()
    {
        m_context = InstantiatePfxContext();
        EXPECT_NE(m_context, nullptr);
        return m_context;
    }

    // The trace records written, message texts only.
    static inline const std::string kTracePrefix = " : PPFX: ";
    // Collects the message that follows each trace prefix. The bound i + 1 < size leaves out a
    // prefix that is the last line, since it has no message.
    static std::vector<std::string> Traces()
    {
        std::vector<std::string> traces;
        const std::vector<std::string>& lines = Capture::lines();
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].size() >= kTracePrefix.size() &&
                lines[i].compare(lines[i].size() - kTracePrefix.size(), kTracePrefix.size(), kTracePrefix) == 0)
                traces.push_back(lines[i + 1]);
        return traces;
    }

    FailingAllocator m_allocator;
    IPfxContext_Dx9* m_context = nullptr;
};

TEST_F(ContextTest, NewContextHasNoPipelineAndDestroysQuietly)
{
    IPfxContext_Dx9* context = NewContext();
    // IsAvailable answers 0 here. The device tests show 1 once initialised, 2 inside a scene and
    // -2 after device loss.
    EXPECT_EQ(context->IsAvailable(), 0);
    EXPECT_EQ(context->GetRefCount(), 1u);
    EXPECT_EQ(context->GetPostEffect(), nullptr);

    Capture::clear();
    // Device loss on a context with no pipeline still succeeds and writes only its opening and
    // closing traces.
    EXPECT_EQ(context->OnLostDevice_Dx9(), S_OK);
    EXPECT_EQ(Traces(),
              (std::vector<std::string>{"==== IPfxContext_Dx9::OnLostDevice_Dx9() ====\n",
                                        "==== IPfxContext_Dx9::OnLostDevice_Dx9() succeeded. ====\n"}));
    Capture::clear();
    // m_context is cleared before this Release so TearDown does not release the context again.
    m_context = nullptr;
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(Traces(),
              (std::vector<std::string>{"==== IPfxBaseContext::~IPfxBaseContext() ====\n",
                                        "==== IPfxBaseContext::~IPfxBaseContext() succeeded. ====\n"}));
    EXPECT_TRUE(Capture::asserts().empty());
}

TEST_F(ContextTest, OperationsBeforeInitializationReachNothing)
{
    IPfxContext_Dx9* context = NewContext();
    float afOut[16] = {7.0f, 7.0f, 7.0f, 7.0f};
    PFX_GLARESHAPEDEF def = {};
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Each operation with what it must answer before an initialisation succeeded.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> refused = {
        {"SetRenderSceneParameters", [&] { return context->SetRenderSceneParameters(1, 100, 0.7f, 0.016f, 1); }},
        {"SetRenderScenePerspective", [&] { return context->SetRenderScenePerspective(1, 100, 0.7f); }},
        {"SetRenderSceneLuminanceScale", [&] { return context->SetRenderSceneLuminanceScale(1); }},
        {"SetRenderSceneElapsedTime", [&] { return context->SetRenderSceneElapsedTime(0.016f); }},
        {"SetGlareParameters", [&] { return context->SetGlareParameters(1, 0, 0, 1); }},
        {"SetGlareShape", [&] { return context->SetGlareShape(0); }},
        {"SetDepthOfFieldEnable", [&] { return context->SetDepthOfFieldEnable(true); }},
        {"SetDepthOfFieldByFnumber", [&] { return context->SetDepthOfFieldByFnumber(5, 2.8f, 0.024f); }},
        {"GetDepthOfFieldFactorScaleOffset", [&] { return context->GetDepthOfFieldFactorScaleOffset(afOut); }},
        {"GetDepthFactorScaleOffset", [&] { return context->GetDepthFactorScaleOffset(afOut); }},
        {"GetDepthConversionFactor", [&] { return context->GetDepthConversionFactor(afOut, 0, 1); }},
        {"SetTonemapExposure", [&] { return context->SetTonemapExposure(1); }},
        {"SetTonemapFunction", [&] { return context->SetTonemapFunction(0, 1); }},
        {"SetTonemapBackEnd", [&] { return context->SetTonemapBackEnd(1, 0); }},
        {"SetTonemapParameters", [&] { return context->SetTonemapParameters(1, 1, 0, 1, 0); }},
        {"SetVignetteParameters", [&] { return context->SetVignetteParameters(1, 0.05f); }},
        {"BeginPostEffectScene", [&] { return context->BeginPostEffectScene(0, clear, 1, 0, -1); }},
        {"EndPostEffectScene", [&] { return context->EndPostEffectScene(0, 0); }},
        {"ApplyApertureFilter", [&] { return context->ApplyApertureFilter(1, 1, 0, 1, 0, true); }},
        {"ApplyDepthOfFieldFilter", [&] { return context->ApplyDepthOfFieldFilter(-1, -1, 0, 1, 0, true); }},
        {"SetApertureFilterLevelVisualize", [&] { return context->SetApertureFilterLevelVisualize(true); }},
        {"GetColorMatrix", [&] { return context->GetColorMatrix(afOut); }},
        {"InitializeMatrix", [&] { return context->InitializeMatrix(0); }},
        {"MultiplyMatrixColorHue", [&] { return context->MultiplyMatrixColorHue(0, 1, true); }},
        {"MultiplyMatrixColorSaturation", [&] { return context->MultiplyMatrixColorSaturation(0, 1); }},
        {"MultiplyMatrixColorBrightness", [&] { return context->MultiplyMatrixColorBrightness(0, 1); }},
        {"MultiplyMatrixColorContrast", [&] { return context->MultiplyMatrixColorContrast(0, 1); }},
    };
    for (const auto& op : refused) {
        Capture::clear();
        // Every refusal is E_FAIL plus an error naming the operation under IPfxBaseContext, not
        // the derived class.
        EXPECT_EQ(op.second(), E_FAIL) << op.first;
        EXPECT_NE(Capture::text().find(std::string("IPfxBaseContext::") + op.first +
                                       "(): Called before IPfxBaseContext::Initialize() succeeded.\n"),
                  std::string::npos)
            << op.first;
    }
    EXPECT_EQ(afOut[0], 7.0f); // nothing written
    // The getters answer their neutral values.
    EXPECT_FALSE(context->GetDepthTextureAvailability());
    EXPECT_EQ(context->GetActiveView(), 0);
    EXPECT_EQ(context->GetGlareShapeDefinition(&def, 0), nullptr);
    const VECTORT4<float> v = context->GetDepthConversionFactor(0, 1);
    EXPECT_EQ(v, VECTORT4<float>(0.0f));
    EXPECT_EQ(context->GetDepthOfFieldFactorScaleOffset(), VECTORT4<float>(0.0f));
    EXPECT_EQ(context->GetDepthFactorScaleOffset(), VECTORT4<float>(0.0f));
    for (float value : {context->GetDepthFactorBaseDistance(), context->GetFocusDistance(), context->GetFocalLength(),
                        context->GetApertureFnumber(), context->GetApertureDiameter(), context->GetFarFocusDistance(),
                        context->GetFrontDepthOfField(), context->GetEffectiveFnumber(), context->GetAspectRatio()})
        EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(context->GetAutoExposureEnable(0));
    EXPECT_EQ(context->GetDynamicRangeMode(), 0u);
    EXPECT_FALSE(context->GetDynamicRangeModeEnable(0xF));
    EXPECT_EQ(context->GetGlarePrecisionMode(), 0u);
    EXPECT_FALSE(context->GetGlarePrecisionModeEnable(0xF0));
    EXPECT_FALSE(context->GetDepthOfFieldEdgeQualityAvailability(1));
    EXPECT_EQ(context->GetDepthOfFieldEdgeQuality(), 0);
    EXPECT_EQ(context->IsAvailable(), 0);
}

// A null array is checked before initialisation, so it gives E_INVALIDARG and the assertion
// record, and no "Called before" text.
TEST_F(ContextTest, ArrayFillingOverloadsRefuseANullArray)
{
    IPfxContext_Dx9* context = NewContext();
    struct Case {
        std::function<HRESULT()> call;
        const char* line;
    } const cases[] = {
        {[&] { return context->GetDepthOfFieldFactorScaleOffset(nullptr); },
         "PFX_ASSERT(afOutDepthOfFieldFactorScaleOffset) failed.\n"},
        {[&] { return context->GetDepthFactorScaleOffset(nullptr); },
         "PFX_ASSERT(afOutDepthFactorScaleOffset) failed.\n"},
        {[&] { return context->GetDepthConversionFactor(nullptr, 0, 1); },
         "PFX_ASSERT(afOutDepthConversionFactor) failed.\n"},
    };
    for (const Case& c : cases) {
        Capture::clear();
        EXPECT_EQ(c.call(), E_INVALIDARG) << c.line;
        EXPECT_NE(Capture::text().find(c.line), std::string::npos) << c.line;
        EXPECT_EQ(Capture::text().find("Called before"), std::string::npos) << "the array is checked first";
    }
}

TEST_F(ContextTest, UnallocatedPipelineLeavesTheContextWithout)
{
    IPfxContext_Dx9* context = NewContext();
    PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
    // The allocator is armed for the context's source file. Initialize must give E_OUTOFMEMORY
    // after exactly one refused allocation and leave no pipeline behind.
    m_allocator.Arm("PfxContext.cpp");
    EXPECT_EQ(context->Initialize(&device, 0, -1, 0, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(m_allocator.Refused(), 1);
    EXPECT_EQ(context->IsAvailable(), 0);
    EXPECT_EQ(context->GetPostEffect(), nullptr);
    // After the failed Initialize the operations are still refused as before initialisation.
    EXPECT_EQ(context->SetTonemapExposure(1.0f), E_FAIL);
}

} // namespace
} // namespace PfxTest

namespace PfxTest {
namespace {

// The context on a pipeline initialised on the real device.
class ContextOnDeviceTest : public ContextTest {
protected:
    // Initialises on the real device with a 128 by 128 effect buffer and the same mode arguments
    // each time, so repeated calls are comparable.
    HRESULT Initialize(IPfxContext_Dx9* context)
    {
        PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = 128;
        param.m_uiEffectBufferHeight = 128;
        return context->Initialize(&device, 0, -1, 0, &param);
    }
};

TEST_F(ContextOnDeviceTest, LifeCycleAndAvailability)
{
    IPfxContext_Dx9* context = NewContext();
    // Message level 1 lets the "GPU Resource used" message record through, alongside the traces.
    gPfxMessageLevel = 1;
    Capture::clear();
    ASSERT_EQ(Initialize(context), S_OK) << Capture::text();
    const std::string log = Capture::text();
    for (const char* line : {"PPFX: ==== IPfxBaseContext::Initialize() ====\n",
                             "PPFX: GPU Resource used: ", "PPFX: ==== IPfxBaseContext::Initialize() succeeded. ====\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    CPostEffect* pipeline = context->GetPostEffect();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(context->IsAvailable(), 1);
    // The render-scene texture is exposed through a render-to-texture interface holding a reference on it.
    IPfxBaseRenderToTexture* scene = IPfxBaseContext::GetRenderSceneTexture();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetRenderTexture(), pipeline->GetRenderSceneTexture());
    EXPECT_EQ(scene->GetPfxContext(), context);
    // Two references: one from the pipeline and one held by the interface.
    EXPECT_EQ(pipeline->GetRenderSceneTexture()->GetReferenceCount(), 2);

    // Operations reach the pipeline; refusals of the pipeline come back unchanged.
    EXPECT_EQ(context->SetTonemapExposure(2.0f), S_OK);
    EXPECT_EQ(pipeline->GetTonemapExposure(), 2.0f);
    // Exposure 0 is refused by the pipeline, and the context passes E_INVALIDARG back. The earlier
    // 2.0 stays.
    EXPECT_EQ(context->SetTonemapExposure(0.0f), E_INVALIDARG);
    EXPECT_EQ(pipeline->GetTonemapExposure(), 2.0f);
    EXPECT_EQ(context->GetAspectRatio(), pipeline->GetAspectRatio());
    EXPECT_GT(context->GetAspectRatio(), 0.0f);
    float afOut[4] = {};
    // Converting a format into itself gives (1, 0, 1, 0).
    EXPECT_EQ(context->GetDepthConversionFactor(afOut, PFXDFFMT_DEPTHVALUE, PFXDFFMT_DEPTHVALUE), S_OK);
    EXPECT_EQ(VECTORT4<float>(afOut[0], afOut[1], afOut[2], afOut[3]), VECTORT4<float>(1.0f, 0.0f, 1.0f, 0.0f));

    // Inside a scene 2, ready again after its end.
    ASSERT_EQ(context->BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(context->IsAvailable(), 2);
    EXPECT_EQ(context->EndPostEffectScene(0, 0), S_OK) << Capture::text();
    EXPECT_EQ(context->IsAvailable(), 1);
    // Ending with no scene open is refused with E_FAIL.
    EXPECT_EQ(context->EndPostEffectScene(0, 0), E_FAIL);

    // Device loss: -2, the render-scene interface gone, operations refused; the next Initialize reuses the
    // pipeline object and its device wrapper.
    IGPUDevice* wrapper = pipeline->GetGPUDevice();
    Capture::clear();
    EXPECT_EQ(context->OnLostDevice_Dx9(), S_OK);
    EXPECT_NE(Capture::text().find("IPfxBaseContext::OnLostDevice_Dx9(): s_pSinglePostEffect->OnLostDevice() "
                                   "succeeded.\n"),
              std::string::npos);
    EXPECT_EQ(context->IsAvailable(), -2);
    EXPECT_EQ(IPfxBaseContext::GetRenderSceneTexture(), nullptr);
    EXPECT_EQ(context->SetTonemapExposure(1.0f), E_FAIL);
    // After device loss a new Initialize makes the context available again on the same pipeline
    // object.
    ASSERT_EQ(Initialize(context), S_OK);
    EXPECT_EQ(context->GetPostEffect(), pipeline);
    EXPECT_EQ(pipeline->GetGPUDevice(), wrapper);
    EXPECT_EQ(context->IsAvailable(), 1);
    // The 2.0 set before the loss is gone; initialisation restores the default exposure of 1.
    EXPECT_EQ(pipeline->GetTonemapExposure(), 1.0f); // a new initialisation restores the defaults

    // A second Initialize keeps the pipeline and makes a new render-scene interface.
    ASSERT_EQ(Initialize(context), S_OK);
    EXPECT_EQ(context->GetPostEffect(), pipeline);
    EXPECT_NE(IPfxBaseContext::GetRenderSceneTexture(), nullptr);

    // Destroying the context uninitialises and deletes the pipeline.
    Capture::clear();
    // Cleared before Release so TearDown does not release the destroyed context.
    m_context = nullptr;
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_NE(Capture::text().find("IPfxBaseContext::~IPfxBaseContext(): s_pSinglePostEffect->Uninitialize() "
                                   "succeeded.\n"),
              std::string::npos);
    // Destroying the context also clears the static render-scene interface.
    EXPECT_EQ(IPfxBaseContext::GetRenderSceneTexture(), nullptr);
}

TEST_F(ContextOnDeviceTest, UnallocatedRenderSceneInterfaceLeavesTheContextConsistent)
{
    IPfxContext_Dx9* context = NewContext();
    // The allocator is armed for the render-to-texture source file. Initialize fails with one
    // refusal, leaving no interface and the context still refusing operations.
    m_allocator.Arm("PfxRenderToTexture.cpp");
    EXPECT_EQ(Initialize(context), E_OUTOFMEMORY);
    EXPECT_EQ(m_allocator.Refused(), 1);
    m_allocator.Disarm();
    EXPECT_EQ(IPfxBaseContext::GetRenderSceneTexture(), nullptr);
    EXPECT_EQ(context->SetTonemapExposure(2.0f), E_FAIL); // not a successful initialisation
    // Once disarmed, a new Initialize on the same context succeeds and the operations reach the
    // pipeline.
    ASSERT_EQ(Initialize(context), S_OK);
    EXPECT_EQ(context->IsAvailable(), 1);
    EXPECT_EQ(context->SetTonemapExposure(2.0f), S_OK);
}

} // namespace
} // namespace PfxTest
