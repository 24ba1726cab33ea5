// The post-effect context after a successful initialisation: every one of its operations reaches the
// pipeline. A setter is seen in the pipeline's state afterwards; a getter answers what the pipeline was
// given (through the pipeline's own setters) rather than its neutral value; the scene and filter operations
// are seen in the scene state they leave.
#include "PfxContext.h"
#include "gpu/GPUTestFixture.h"
#include "ppfxposteffect.h"

#include <ppfx/PfxSceneTypes.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace PPFX;

namespace PfxTest {
namespace {

// Each test stores the context it creates in m_context so TearDown can release it. A count of 0
// there shows nothing else kept a reference.
class ContextForwardTest : public GpuTest {
protected:
    void TearDown() override
    {
        if (m_context) {
            EXPECT_EQ(m_context->Release(), 0u);
        }
        GpuTest::TearDown();
    }

    IPfxContext_Dx9* m_context = nullptr;
};

// A value the pipeline answers (not its neutral 0) and the context's answer.
void Same(float pipelineValue, float contextValue)
{
    EXPECT_GT(pipelineValue, 0.0f);
    EXPECT_EQ(contextValue, pipelineValue);
}

// A vector the pipeline answers (not the neutral zero vector), the context's answer and its array form.
void Same(const VECTORT4<float>& pipelineValue, const VECTORT4<float>& contextValue, HRESULT filled, const float* array)
{
    EXPECT_NE(pipelineValue, VECTORT4<float>(0.0f));
    EXPECT_EQ(contextValue, pipelineValue);
    EXPECT_EQ(filled, S_OK);
    EXPECT_EQ(VECTORT4<float>(array[0], array[1], array[2], array[3]), pipelineValue);
}

// Reads the 16 colour-matrix floats. The saturation check below indexes them as row * 4 + column.
std::vector<float> Matrix(const CPostEffect& pipeline)
{
    std::vector<float> m(16);
    pipeline.GetColorMatrix(m.data());
    return m;
}

TEST_F(ContextForwardTest, EveryOperationReachesThePipeline)
{
    m_context = InstantiatePfxContext();
    ASSERT_NE(m_context, nullptr);
    IPfxContext_Dx9& context = *m_context;
    PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
    PFX_INITPARAM param;
    // 192 by 128 gives the aspect ratio of 1.5 checked near the end. Two views let view 1 be used
    // by the auto-exposure and active-view cases.
    param.m_uiEffectBufferWidth = 192;
    param.m_uiEffectBufferHeight = 128;
    param.m_nEffectViews = 2;
    ASSERT_EQ(context.Initialize(&device, 0, 0, PFXDR_HDR | PFXGP_HIGH, &param), S_OK) << Capture::text();
    // The pipeline is reached directly to read state back and, in some cases, to set what the
    // context must answer.
    CPostEffect& pipeline = *context.GetPostEffect();
    // Clearing here limits the "Called before" search at the end of the loop to output of the
    // cases.
    Capture::clear();

    float out[16] = {};
    PFX_GLARESHAPEDEF fromContext = {}, fromPipeline = {};
    // Taken right after initialisation; the colour cases compare against it and reset to it.
    const std::vector<float> identity = Matrix(pipeline);
    // Each operation through the context, then what the pipeline shows of it.
    const struct {
        const char* op;
        std::function<void()> check;
    } cases[] = {
        {"SetRenderSceneParameters",
         [&] {
             // The arguments are near, far, field of view, elapsed time and luminance scale, in
             // that order, as the getters read them back.
             EXPECT_EQ(context.SetRenderSceneParameters(0.5f, 300.0f, 0.9f, 0.02f, 3.0f), S_OK);
             EXPECT_EQ(pipeline.GetRenderSceneNear(), 0.5f);
             EXPECT_EQ(pipeline.GetRenderSceneFar(), 300.0f);
             EXPECT_EQ(pipeline.GetRenderSceneFieldOfView(), 0.9f);
             EXPECT_EQ(pipeline.GetRenderSceneElapsedTime(), 0.02f);
             EXPECT_EQ(pipeline.GetRenderSceneLuminanceScale(), 3.0f);
         }},
        {"SetRenderScenePerspective",
         [&] {
             EXPECT_EQ(context.SetRenderScenePerspective(2.0f, 500.0f, 0.6f), S_OK);
             EXPECT_EQ(pipeline.GetRenderSceneNear(), 2.0f);
             EXPECT_EQ(pipeline.GetRenderSceneFar(), 500.0f);
             EXPECT_EQ(pipeline.GetRenderSceneFieldOfView(), 0.6f);
         }},
        {"SetRenderSceneLuminanceScale",
         [&] {
             EXPECT_EQ(context.SetRenderSceneLuminanceScale(0.25f), S_OK);
             EXPECT_EQ(pipeline.GetRenderSceneLuminanceScale(), 0.25f);
         }},
        {"SetRenderSceneElapsedTime",
         [&] {
             EXPECT_EQ(context.SetRenderSceneElapsedTime(0.05f), S_OK);
             EXPECT_EQ(pipeline.GetRenderSceneElapsedTime(), 0.05f);
         }},
        {"SetGlareParameters",
         [&] {
             EXPECT_EQ(context.SetGlareParameters(1.5f, 0.7f, PFXGBP_THRESHOLD_REMAP, 2.0f), S_OK);
             EXPECT_EQ(pipeline.GetGlareLuminanceScale(), 1.5f);
             EXPECT_EQ(pipeline.GetGlareThreshold(), 0.7f);
             EXPECT_EQ(pipeline.GetGlareBrightPass(), PFXGBP_THRESHOLD_REMAP);
             EXPECT_EQ(pipeline.GetGlareRemapFactor(), 2.0f);
         }},
        {"SetGlareShape",
         [&] {
             EXPECT_EQ(context.SetGlareShape(PFXGS_DISABLE), S_OK);
             EXPECT_EQ(pipeline.GetGlareShape(), PFXGS_DISABLE);
         }},
        {"GetGlareShapeDefinition",
         [&] {
             // Both objects are asked for the same shape index. Each call returns the structure it
             // was given, then two of its fields are compared.
             EXPECT_EQ(context.GetGlareShapeDefinition(&fromContext, PFXGS_DISABLE + 1), &fromContext);
             ASSERT_EQ(pipeline.GetGlareShapeDefinition(&fromPipeline, PFXGS_DISABLE + 1), &fromPipeline);
             EXPECT_EQ(fromContext.m_fGlareLuminance, fromPipeline.m_fGlareLuminance);
             EXPECT_EQ(fromContext.m_nStarLines, fromPipeline.m_nStarLines);
         }},
        {"SetDepthOfFieldEnable",
         [&] {
             // Turned on here because ApplyDepthOfFieldFilter later needs it on and switches it
             // off.
             EXPECT_EQ(context.SetDepthOfFieldEnable(true), S_OK);
             EXPECT_TRUE(pipeline.GetDepthOfFieldEnable());
         }},
        {"SetDepthOfFieldByFnumber",
         [&] {
             // The arguments are focus distance 7, f-number 2.8 and image plane size 0.036. The
             // distances are compared with a tolerance because they come back from the pipeline's
             // stored state rather than as given.
             EXPECT_EQ(context.SetDepthOfFieldByFnumber(7.0f, 2.8f, 0.036f), S_OK);
             EXPECT_EQ(pipeline.GetImagePlaneSize(), 0.036f);
             EXPECT_FLOAT_EQ(pipeline.GetFocusDistance(), 7.0f);
             EXPECT_FLOAT_EQ(pipeline.GetApertureFnumber(), 2.8f);
         }},
        // The lens getters answer the pipeline's values of the depth of field just set.
        {"GetFocusDistance", [&] { EXPECT_FLOAT_EQ(context.GetFocusDistance(), 7.0f); }},
        {"GetApertureFnumber", [&] { EXPECT_FLOAT_EQ(context.GetApertureFnumber(), 2.8f); }},
        {"GetFocalLength", [&] { Same(pipeline.GetFocalLength(), context.GetFocalLength()); }},
        {"GetApertureDiameter",
         [&] {
             // The diameter is focal length over f-number. A focal length of 50 would give about
             // 17.86.
             EXPECT_FLOAT_EQ(context.GetApertureDiameter(), pipeline.GetFocalLength() / 2.8f);
             EXPECT_GT(context.GetApertureDiameter(), 0.0f);
         }},
        {"GetFarFocusDistance", [&] { Same(pipeline.GetFarFocusDistance(), context.GetFarFocusDistance()); }},
        {"GetFrontDepthOfField", [&] { Same(pipeline.GetFrontDepthOfField(), context.GetFrontDepthOfField()); }},
        {"GetEffectiveFnumber", [&] { Same(pipeline.GetEffectiveFnumber(), context.GetEffectiveFnumber()); }},
        {"GetDepthFactorBaseDistance",
         [&] { Same(pipeline.GetDepthFactorBaseDistance(), context.GetDepthFactorBaseDistance()); }},
        {"GetDepthOfFieldFactorScaleOffset",
         [&] {
             // The context's getter is called in both its value and its array form; out holds the
             // array result.
             Same(pipeline.GetDepthOfFieldFactorScaleOffset(), context.GetDepthOfFieldFactorScaleOffset(),
                  context.GetDepthOfFieldFactorScaleOffset(out), out);
         }},
        {"GetDepthFactorScaleOffset",
         [&] {
             Same(pipeline.GetDepthFactorScaleOffset(), context.GetDepthFactorScaleOffset(),
                  context.GetDepthFactorScaleOffset(out), out);
         }},
        {"GetDepthConversionFactor",
         [&] {
             Same(pipeline.GetDepthConversionFactor(PFXDFFMT_DEPTHVALUE, PFXDFFMT_EFFECTFACTOR),
                  context.GetDepthConversionFactor(PFXDFFMT_DEPTHVALUE, PFXDFFMT_EFFECTFACTOR),
                  context.GetDepthConversionFactor(out, PFXDFFMT_DEPTHVALUE, PFXDFFMT_EFFECTFACTOR), out);
         }},
        {"SetApertureFilterLevelVisualize",
         [&] { EXPECT_EQ(context.SetApertureFilterLevelVisualize(false), S_OK); }}, // S_FALSE without the stage
        {"SetTonemapExposure",
         [&] {
             EXPECT_EQ(context.SetTonemapExposure(2.5f), S_OK);
             EXPECT_EQ(pipeline.GetTonemapExposure(), 2.5f);
         }},
        {"SetTonemapFunction",
         [&] {
             EXPECT_EQ(context.SetTonemapFunction(PFXTM_LINEAR, 3.0f), S_OK);
             EXPECT_EQ(pipeline.GetTonemapFunction(), PFXTM_LINEAR);
         }},
        {"SetTonemapBackEnd",
         [&] {
             EXPECT_EQ(context.SetTonemapBackEnd(0.3f, 0.4f), S_OK);
             EXPECT_EQ(pipeline.GetTonemapBackEnd0(), 0.3f);
             EXPECT_EQ(pipeline.GetTonemapBackEnd1(), 0.4f);
         }},
        {"SetTonemapParameters",
         [&] {
             EXPECT_EQ(context.SetTonemapParameters(1.25f, 0.1f, PFXTM_REINHARD, 4.0f, 0.2f), S_OK);
             EXPECT_EQ(pipeline.GetTonemapExposure(), 1.25f);
             EXPECT_EQ(pipeline.GetTonemapBackEnd0(), 0.1f);
             EXPECT_EQ(pipeline.GetTonemapFunction(), PFXTM_REINHARD);
             EXPECT_EQ(pipeline.GetTonemapBackEnd1(), 0.2f);
         }},
        {"SetVignetteParameters",
         [&] {
             EXPECT_EQ(context.SetVignetteParameters(0.4f, 0.06f), S_OK);
             EXPECT_EQ(pipeline.GetVignetteIntensity(), 0.4f);
             EXPECT_EQ(pipeline.GetVignetteFovDependence(), 0.06f);
         }},
        {"GetAutoExposureEnable",
         [&] {
             // Set through the pipeline for view 1 only, then read through the context. View 0,
             // left alone, still answers false.
             ASSERT_EQ(pipeline.SetAutoExposureEnable(1, true), S_OK);
             EXPECT_TRUE(context.GetAutoExposureEnable(1));
             EXPECT_FALSE(context.GetAutoExposureEnable(0));
         }},
        {"GetAutoExposureAdjusted",
         [&] {
             // The adjusted value is positive once auto exposure is on, so the equality below is
             // not a match of two zeros.
             EXPECT_GT(pipeline.GetAutoExposureAdjusted(1), 0.0f);
             EXPECT_EQ(context.GetAutoExposureAdjusted(1), pipeline.GetAutoExposureAdjusted(1));
         }},
        {"GetAutoExposureScreenLuminance",
         [&] { EXPECT_EQ(context.GetAutoExposureScreenLuminance(1), pipeline.GetAutoExposureScreenLuminance(1)); }},
        {"GetActiveView",
         [&] {
             // View 0 is restored so the scene cases that follow start from the view they had
             // before.
             ASSERT_EQ(pipeline.SetActiveView(1), S_OK);
             EXPECT_EQ(context.GetActiveView(), 1);
             ASSERT_EQ(pipeline.SetActiveView(0), S_OK);
         }},
        {"BeginPostEffectScene",
         [&] {
             const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
             EXPECT_EQ(context.BeginPostEffectScene(1, grey, 1.0f, 0, -1), S_OK);
             // BeginPostEffectScene leaves the pipeline inside a begin/end pair until
             // EndPostEffectScene.
             EXPECT_TRUE(pipeline.GetInBeginEnd());
         }},
        {"ApplyApertureFilter",
         [&] { // inside the scene: a filter of level 0 or less is the pipeline's S_FALSE, the scene goes on
             EXPECT_EQ(context.ApplyApertureFilter(-1.0f, PFXAFSP_LEVEL, 0, 1.0f, 0, true), S_FALSE);
             EXPECT_TRUE(pipeline.GetInBeginEnd());
         }},
        {"ApplyDepthOfFieldFilter",
         [&] { // the depth of field is on: it is filtered into the scene and then switched off
             EXPECT_EQ(context.ApplyDepthOfFieldFilter(-1, -1, PFXTF_ENABLEDEPTHOFFIELD, 1.0f, 0, true), S_OK)
                 << Capture::text();
             EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());
             EXPECT_TRUE(pipeline.GetInBeginEnd());
         }},
        {"EndPostEffectScene",
         [&] {
             // The swap index alternates between 0 and 1 on each scene end: 1u - swap maps 0 to 1
             // and 1 to 0.
             const uint32_t swap = pipeline.GetSwapIndex(PFXVIEW_CURRENT);
             EXPECT_EQ(context.EndPostEffectScene(0, 0), S_OK) << Capture::text();
             EXPECT_FALSE(pipeline.GetInBeginEnd());
             EXPECT_EQ(pipeline.GetSwapIndex(PFXVIEW_CURRENT), 1u - swap);
         }},
        {"MultiplyMatrixColorSaturation",
         [&] {
             // Saturation 0 turns the output grey. The loop below checks that each of the three
             // inputs weighs the same in every output row.
             EXPECT_EQ(context.MultiplyMatrixColorSaturation(PFXMTX_COLOR, 0.0f), S_OK);
             const std::vector<float> m = Matrix(pipeline);
             EXPECT_NE(m, identity);
             for (int row = 0; row < 3; ++row) { // a grey output: each input weighs alike in the three outputs
                 EXPECT_FLOAT_EQ(m[row * 4 + 0], m[row * 4 + 1]) << row;
                 EXPECT_FLOAT_EQ(m[row * 4 + 0], m[row * 4 + 2]) << row;
             }
         }},
        {"GetColorMatrix",
         [&] {
             EXPECT_EQ(context.GetColorMatrix(out), S_OK);
             EXPECT_EQ(std::vector<float>(out, out + 16), Matrix(pipeline));
         }},
        {"InitializeMatrix",
         [&] {
             // Resetting here also gives the following colour cases a clean starting matrix.
             EXPECT_EQ(context.InitializeMatrix(PFXMTX_COLOR), S_OK);
             EXPECT_EQ(Matrix(pipeline), identity);
         }},
        {"MultiplyMatrixColorBrightness",
         [&] {
             EXPECT_EQ(context.MultiplyMatrixColorBrightness(PFXMTX_COLOR, 2.0f), S_OK);
             EXPECT_NE(Matrix(pipeline), identity);
             // Reset through the pipeline so the next case compares against the initial matrix
             // again.
             pipeline.InitializeMatrix(PFXMTX_COLOR);
         }},
        {"MultiplyMatrixColorContrast",
         [&] {
             EXPECT_EQ(context.MultiplyMatrixColorContrast(PFXMTX_COLOR, 2.0f), S_OK);
             EXPECT_NE(Matrix(pipeline), identity);
             pipeline.InitializeMatrix(PFXMTX_COLOR);
         }},
        {"MultiplyMatrixColorHue",
         [&] {
             EXPECT_EQ(context.MultiplyMatrixColorHue(PFXMTX_COLOR, 1.0f, true), S_OK);
             const std::vector<float> hue = Matrix(pipeline);
             EXPECT_NE(hue, identity);
             pipeline.InitializeMatrix(PFXMTX_COLOR);
             // The same angle through the pipeline with the switch false. A different matrix shows
             // the context passed its true on rather than dropping it.
             ASSERT_EQ(pipeline.MultiplyMatrixColorHue(PFXMTX_COLOR, 1.0f, false), S_OK);
             EXPECT_NE(Matrix(pipeline), hue) << "the YCbCr switch reaches the pipeline";
             pipeline.InitializeMatrix(PFXMTX_COLOR);
         }},
        {"GetDynamicRangeMode", [&] { EXPECT_EQ(context.GetDynamicRangeMode(), uint32_t(PFXDR_HDR)); }},
        {"GetDynamicRangeModeEnable",
         [&] {
             // HDR and high glare precision were requested at Initialize; the modes not requested
             // answer false.
             EXPECT_TRUE(context.GetDynamicRangeModeEnable(PFXDR_HDR));
             EXPECT_FALSE(context.GetDynamicRangeModeEnable(PFXDR_LDR_REMAP_EFFECTS));
         }},
        {"GetGlarePrecisionMode", [&] { EXPECT_EQ(context.GetGlarePrecisionMode(), uint32_t(PFXGP_HIGH)); }},
        {"GetGlarePrecisionModeEnable",
         [&] {
             EXPECT_TRUE(context.GetGlarePrecisionModeEnable(PFXGP_HIGH));
             EXPECT_FALSE(context.GetGlarePrecisionModeEnable(PFXGP_LOW));
         }},
        {"GetDepthOfFieldEdgeQuality",
         [&] { EXPECT_EQ(context.GetDepthOfFieldEdgeQuality(), pipeline.GetDepthOfFieldEdgeQuality()); }},
        {"GetDepthOfFieldEdgeQualityAvailability",
         [&] {
             // The pipeline's current edge quality must be available, and the context must agree.
             const int32_t quality = pipeline.GetDepthOfFieldEdgeQuality();
             EXPECT_TRUE(pipeline.GetDepthOfFieldEdgeQualityAvailability(quality));
             EXPECT_TRUE(context.GetDepthOfFieldEdgeQualityAvailability(quality));
         }},
        {"GetAspectRatio", [&] { EXPECT_FLOAT_EQ(context.GetAspectRatio(), 192.0f / 128.0f); }},
        // This device has no depth textures: the pipeline's answer is the neutral one.
        {"GetDepthTextureAvailability",
         [&] { EXPECT_EQ(context.GetDepthTextureAvailability(), pipeline.GetDepthTextureAvailability()); }},
    };
    // SCOPED_TRACE names the operation in any failure. The missing "Called before" text shows the
    // context treated itself as initialised for each case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        c.check();
        EXPECT_EQ(Capture::text().find("Called before"), std::string::npos);
    }
}

} // namespace
} // namespace PfxTest
