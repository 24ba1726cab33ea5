// The pipeline's per-frame work on the real device: the tone-map selection of each dynamic range mode, the
// parameters of the final tone map, the per-frame effect states, the feedback pass drawn and read back
// against the mix of the previous and the tone-mapped frame, the tone-map resample pass, the camera motion
// blur (uniform, and by velocity along an application's velocity texture) against the texture passes' own,
// and the automatic exposure measuring a scene of known luminance frame after frame and adapting toward the
// key.
#include "PipelineTestFixture.h"
#include "gpu/gputextureluminance.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxPostEffectFrameDevice : public PfxTest::PipelineTest {
protected:
    // A pipeline initialised on the test device (64 x 64 output) with effect buffers of the size given (the
    // glare at quality 0 needs more than 64) and the flags given.
    CPostEffect& Pipeline(uint32_t uiFlags, int iGlare = 0, int iDepthOfField = -1, uint32_t uiSize = 128)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = uiSize;
        param.m_uiEffectBufferHeight = uiSize;
        return Initialized(param, uiFlags, iGlare, iDepthOfField);
    }

    // The auto exposure's set-up: no glare, a linear tone map of the factor given at 60 frames a second, and
    // the scene (*ppScene) a grey of the luminance given.
    void GreyScene(CPostEffect& pipeline, float fToneMapFactor, float fLuminance, CRenderTexture** ppScene)
    {
        ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, 0, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetTonemapFunction(PFXTM_LINEAR, fToneMapFactor), S_OK);
        ASSERT_EQ(pipeline.SetRenderSceneElapsedTime(1.0f / 60.0f), S_OK);
        ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
        *ppScene = pipeline.GetRenderSceneHdrTexture();
        ASSERT_NE(*ppScene, nullptr);
        Fill(*ppScene, PfxRef::Color(fLuminance, fLuminance, fLuminance, 1.0f));
    }

    void Fill(CRenderTexture* texture, const PfxRef::Color& colour)
    {
        Upload(texture, PfxRef::Image(int(texture->GetWidth()), int(texture->GetHeight()), colour));
    }

    // Black and white vertical bars eight pixels wide, opaque.
    static PfxRef::Image Bars(int w, int h)
    {
        PfxRef::Image bars(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bars.at(x, y) = (x / 8) % 2 ? PfxRef::Color(1, 1, 1, 1) : PfxRef::Color(0, 0, 0, 1);
        return bars;
    }

    // A render texture of the test's own on the pipeline's device (released by the test).
    CRenderTexture* Target(const char* name, int w, int h, EGPU_FORMAT format)
    {
        CRenderTexture* t = CRenderTexture::Create(__FILE__, __LINE__, name);
        EXPECT_EQ(t->Initialize(uint32_t(w), uint32_t(h), format), S_OK);
        EXPECT_EQ(t->InitializeDevice(m_pipeline->GetGPUDevice()), S_OK);
        return t;
    }
};

} // namespace

TEST_F(PfxPostEffectFrameDevice, ToneMapSelectionByDynamicRangeMode)
{
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t tonemap;
        float factor;
        int32_t resolved, hdr;
        float whitePoint;
        int32_t toEffectToRender;
    };
    const Case cases[] = {
        {"automatic, HDR", 0, PFXTM_AUTO, 100.0f, PFXTM_SENSITOMETRIC, HDRTMAP_SENSITOMETRIC, 32.0f, 0},
        {"automatic, glare remap", PFXDR_LDR_REMAP_GLARE, PFXTM_AUTO, 100.0f, PFXTM_LDR_REMAP_LOG, HDRTMAP_LINEARSAT,
         16.0f, FXFMT_LOGRGB_LOGRGB},
        {"automatic, effect remap", PFXDR_LDR_REMAP_EFFECTS, PFXTM_AUTO, 100.0f, PFXTM_REMAP_LOG, HDRTMAP_LOG_PREMAP,
         16.0f, FXFMT_LOGRGB_LOGRGB},
        {"Reinhard-sensitometric, effect remap", PFXDR_LDR_REMAP_EFFECTS, PFXTM_REMAP_REINHARD_SENSITOMETRIC, 8.0f,
         PFXTM_REMAP_REINHARD_SENSITOMETRIC, HDRTMAP_REINHARD_SENSITOMETRIC_PREMAP, 8.0f,
         FXFMT_REINHARDRGB_REINHARDRGB},
        {"Reinhard, effect remap", PFXDR_LDR_REMAP_EFFECTS, PFXTM_REMAP_REINHARD, 8.0f, PFXTM_REMAP_REINHARD,
         HDRTMAP_REINHARD_PREMAP, 8.0f, FXFMT_REINHARDRGB_REINHARDRGB},
        {"alpha luminance, effect remap", PFXDR_LDR_REMAP_EFFECTS, PFXTM_REMAP_ALPHALUM, 8.0f, PFXTM_REMAP_ALPHALUM,
         HDRTMAP_ALPHALUM_PREMAP, 8.0f, FXFMT_RGB_RGB},
        {"Reinhard, HDR", 0, PFXTM_REINHARD, 8.0f, PFXTM_REINHARD, HDRTMAP_REINHARD, 8.0f, 0},
        {"small factor", 0, PFXTM_REINHARD, 0.05f, PFXTM_REINHARD, HDRTMAP_REINHARD, 0.1f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPostEffect& pipeline = Pipeline(c.flags);
        ASSERT_EQ(pipeline.SetTonemapFunction(c.tonemap, c.factor), S_OK);
        ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
        EXPECT_EQ(pipeline.GetTonemapFunction(), c.resolved);
        EXPECT_EQ(pipeline.GetHdrTonemap(), c.hdr);
        EXPECT_FLOAT_EQ(pipeline.GetTonemapMaxMappingLuminance(), c.whitePoint);
        EXPECT_EQ(pipeline.GetToEffectToRenderFormat(), c.toEffectToRender);
        // with no destination of its own the final pass renders into the output of the configuration
        EXPECT_EQ(pipeline.GetTonemapOutputSurface(), pipeline.GetRenderTargetDefault());
        EXPECT_TRUE(Capture::asserts().empty());
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
    }
}

TEST_F(PfxPostEffectFrameDevice, ToneMapPassParameters)
{
    // glare-only remap without pre-mapping: the mapping pair reaches the pass as (A / B, 1)
    {
        CPostEffect& pipeline = Pipeline(PFXDR_LDR_REMAP_GLARE);
        ASSERT_EQ(pipeline.SetTonemapFunction(PFXTM_LDR_REMAP_LOG, 8.0f), S_OK);
        ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
        float a = 0, b = 0;
        ASSERT_EQ(pipeline.GetTonemapPassParameters(nullptr, &a, &b, nullptr, nullptr, nullptr, nullptr, nullptr),
                  S_OK);
        EXPECT_FLOAT_EQ(a, 8.0f);
        EXPECT_FLOAT_EQ(b, 1.0f);
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
    }
    CPostEffect& pipeline = Pipeline(0);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    int32_t id = -2;
    float glare = -1, backEnd = 0;
    bool bBackEnd = true;
    const MATRIXT44<float>*m0 = nullptr, *m1 = nullptr;
    ASSERT_EQ(pipeline.GetTonemapPassParameters(&id, nullptr, nullptr, &glare, &bBackEnd, &backEnd, &m0, &m1), S_OK);
    EXPECT_EQ(id, HDRTMAP_SENSITOMETRIC);
    EXPECT_EQ(glare, 1.0f); // the default bloom runs
    EXPECT_FALSE(bBackEnd);
    EXPECT_EQ(backEnd, 1.0f);
    EXPECT_EQ(m0, nullptr);
    EXPECT_EQ(m1, nullptr);

    // an enabled scene-colour matrix with the scene colour matrix at identity: that matrix itself
    ASSERT_EQ(pipeline.MultiplyMatrixColorSaturation(PFXMTX_SCENECOLOR, 0.5f), S_OK);
    ASSERT_EQ(pipeline.GetTonemapPassParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m0, &m1), S_OK);
    EXPECT_EQ(m1, pipeline.GetTransformMatrix(PFXMTX_SCENECOLOR));
    // a scene colour matrix: scene colour first, then the enabled matrix
    ASSERT_EQ(pipeline.SetSceneColorMatrix(2, 0, 0, 0, 2, 0, 0, 0, 2), S_OK);
    ASSERT_EQ(pipeline.GetTonemapPassParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m0, &m1), S_OK);
    ASSERT_NE(m1, nullptr);
    const MATRIXT44<float>& s = *pipeline.GetTransformMatrix(PFXMTX_SCENECOLOR);
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) EXPECT_NEAR((*m1)(r, col), 2.0f * s(r, col), 1e-6f) << r << col;
    ASSERT_EQ(pipeline.InitializeMatrix(PFXMTX_SCENECOLOR), S_OK);
    ASSERT_EQ(pipeline.GetTonemapPassParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &m0, &m1), S_OK);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ((*m1)(0, 0), 2.0f);
    EXPECT_EQ((*m1)(0, 1), 0.0f);

    // no glare: blend 0
    ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, 0, 1.0f), S_OK);
    ASSERT_EQ(pipeline.GetTonemapPassParameters(nullptr, nullptr, nullptr, &glare, nullptr, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(glare, 0.0f);
}

TEST_F(PfxPostEffectFrameDevice, FrameStatesWithoutEffects)
{
    CPostEffect& pipeline = Pipeline(0);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    EXPECT_FALSE(pipeline.GetEnabledDepthOfFieldThisFrame()); // no depth of field made
    EXPECT_FALSE(pipeline.GetEnabledInternalMotionBlurCamera());
    EXPECT_EQ(pipeline.GetInternalMotionBlurCameraMode(), -1);
    EXPECT_EQ(pipeline.GetMotionBlurCameraNumRecurrences(), 0);
    EXPECT_FALSE(pipeline.GetEnabledAnyDepthBaseEffect());
    EXPECT_FALSE(pipeline.GetEnabledAnyEffectsToApplyHdr());
    EXPECT_FALSE(pipeline.GetRequireDepthTexture());
    // no camera change: nothing moved, nothing turned
    bool beyond = true, moved = true, frustum = true, rotation = true, any = true;
    ASSERT_EQ(pipeline.GetCameraChange(&beyond, &moved, &frustum, &rotation, &any), S_OK);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(rotation);
    EXPECT_FALSE(any);
    // a turned and moved camera
    MATRIXT44<float> turned(EPFX_IDENTITY_TAG), identity(EPFX_IDENTITY_TAG);
    turned(0, 0) = 0.0f;
    turned(0, 2) = -1.0f;
    turned(2, 0) = 1.0f;
    turned(2, 2) = 0.0f;
    turned(3, 0) = 3.0f;
    turned(3, 1) = 4.0f;
    ASSERT_EQ(pipeline.SetCameraMatrices(&turned, &identity), S_OK);
    ASSERT_EQ(pipeline.SetMotionBlurCameraRange(0.0f, 5.0f), S_OK);
    ASSERT_EQ(pipeline.GetCameraChange(&beyond, &moved, &frustum, &rotation, &any), S_OK);
    EXPECT_TRUE(beyond); // length 5 reaches the move threshold 5
    EXPECT_TRUE(moved);
    EXPECT_TRUE(rotation);
    EXPECT_TRUE(any);
}

TEST_F(PfxPostEffectFrameDevice, FeedbackPassMixesThePreviousAndTheToneMappedFrame)
{
    struct Case {
        float blend, weight, tau;
        float expectedBlend, expectedWeight;
    };
    const Case cases[] = {
        {0.5f, -1.0f, 0.0f, 0.5f, 0.5f},
        {0.25f, 0.75f, 1.0f / 30.0f, 0.5f, 0.5f}, // at a frame time of 1/60
        {0.2f, 0.3f, 0.0f, 0.2f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        CPostEffect& pipeline = Pipeline(PFXINIT_FEEDBACK);
        ASSERT_EQ(pipeline.SetTonemapFunction(PFXTM_LINEAR, 1.0f), S_OK);
        ASSERT_EQ(pipeline.SetFeedbackEnable(true), S_OK);
        ASSERT_EQ(pipeline.SetFeedbackParameters(c.blend, c.weight, c.tau), S_OK);
        ASSERT_EQ(pipeline.SetRenderSceneElapsedTime(1.0f / 60.0f), S_OK);
        ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, 0, 1.0f), S_OK);
        ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);

        CRenderTexture* scene = pipeline.GetRenderSceneHdrTexture();
        CRenderTexture* previous = pipeline.GetFeedbackTexture(PFXVIEW_CURRENT, 1);
        CRenderTexture* current = pipeline.GetFeedbackTexture(PFXVIEW_CURRENT, 0);
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(previous, nullptr);
        ASSERT_NE(current, nullptr);
        Fill(scene, PfxRef::Color(0.6f, 0.3f, 0.1f, 1.0f));
        Fill(previous, PfxRef::Color(0.2f, 0.8f, 0.4f, 1.0f));
        ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_Feedback(scene); }), S_OK);
        EXPECT_TRUE(pipeline.GetAlreadyTonemappedTemporaly());

        // the tone-mapped frame as the pass wrote it, and the mix of it with the previous frame
        const PfxRef::Image tonemapped = ReadBack(pipeline.GetFeedbackTonemapTexture(PFXVIEW_CURRENT));
        const PfxRef::Image previousImage = ReadBack(previous);
        const PfxRef::Image mixed = ReadBack(current);
        const PfxRef::Color t = tonemapped.at(5, 7);
        EXPECT_GT(t.r, t.g); // the scene's colour order survives the linear tone map
        EXPECT_GT(t.g, t.b);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < mixed.height; y += 9)
            for (int x = 0; x < mixed.width; x += 9)
                for (int i = 0; i < 3; ++i) {
                    const float expected =
                        previousImage.at(x, y)[i] * c.expectedBlend + tonemapped.at(x, y)[i] * c.expectedWeight;
                    if (std::fabs(mixed.at(x, y)[i] - expected) > 2.5f / 255.0f && wrong++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + "[" + std::to_string(i) +
                            "]: " + std::to_string(mixed.at(x, y)[i]) + " expected " + std::to_string(expected) +
                            " (previous " + std::to_string(previousImage.at(x, y)[i]) + ", tone-mapped " +
                            std::to_string(tonemapped.at(x, y)[i]) + ")";
                }
        EXPECT_EQ(wrong, 0) << first;
        EXPECT_TRUE(Capture::asserts().empty());
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
    }
}

TEST_F(PfxPostEffectFrameDevice, AutoExposureAdaptsToAKnownLuminance)
{
    CPostEffect& pipeline = Pipeline(0);
    const float luminance = 0.72f; // a grey scene four times the key luminance
    CRenderTexture* scene = nullptr;
    ASSERT_NO_FATAL_FAILURE(GreyScene(pipeline, 4.0f, luminance, &scene));
    EXPECT_FALSE(pipeline.GetAutoExposureEnable(0));
    EXPECT_EQ(pipeline.GetAutoExposureAdjusted(0), 1.0f);

    // disabled: nothing measured, the proposal stays, the frame index still advances
    for (int i = 0; i < 3; ++i) ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_AutoExposure(scene); }), S_OK);
    EXPECT_EQ(pipeline.GetAutoExposureParam(0)->m_iSubProcessFrameIndex, 3);
    EXPECT_EQ(pipeline.GetAutoExposureAdjusted(0), 1.0f);

    ASSERT_EQ(pipeline.ResetAutoExposure(0, 0.18f, 1.0f), S_OK);
    ASSERT_EQ(pipeline.SetAutoExposureEnable(0, true), S_OK);
    float previous = 1.0f;
    bool darkened = false;
    for (int frame = 0; frame < 600; ++frame) {
        ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_AutoExposure(scene); }), S_OK);
        ASSERT_NO_FATAL_FAILURE(WaitForDevice());
        const float e = pipeline.GetAutoExposureAdjusted(0);
        ASSERT_EQ(pipeline.SetTonemapExposure(e), S_OK); // the application applies the proposal
        // at most 8 stops a second at 1/60 second a frame
        EXPECT_GE(std::log2(e), std::log2(previous) - 8.0f / 60.0f - 1e-4f) << frame;
        darkened = darkened || e < previous;
        previous = e;
    }
    EXPECT_TRUE(darkened);
    // the measured scene luminance (the tone map undone) is the grey of the scene, every row of the analysis
    // counted: within one step of the 8-bit reading (1 / 255 of a display value near 0.22, 1.8 %)
    CTextureLuminanceManage* manager = pipeline.GetAutoExposureParam(0)->m_pQuerySceneLuminance;
    ASSERT_NE(manager, nullptr);
    EXPECT_NEAR(manager->GetResult(), luminance, luminance * 0.02f);
    // settled on the exposure that brings the measurement 85 % of the way (in stops) to the key; the reading
    // moves in 8-bit steps, each moving that exposure by 0.85 x 1.8 %, so the proposal hunts within one step
    const float key = manager->GetTonemappedLuminance(0.18f, pipeline.GetTonemapMaxMappingLuminance(), 1.0f);
    const double target = std::pow(2.0, std::log2(key / manager->GetResult()) * 0.85);
    EXPECT_NEAR(pipeline.GetAutoExposureAdjusted(0), target, target * 0.015);
    EXPECT_LT(pipeline.GetAutoExposureAdjusted(0), 1.0f);
}

TEST_F(PfxPostEffectFrameDevice, AutoExposureDrawsEveryRowOfItsAnalysisTexture)
{
    // 16 rows of analysis for 128-pixel effect buffers: five bands of rounded height three would leave a row
    // between the third and the fourth band undrawn, black in the measured mean.
    CPostEffect& pipeline = Pipeline(0);
    CRenderTexture* scene = nullptr;
    ASSERT_NO_FATAL_FAILURE(GreyScene(pipeline, 1.0f, 0.5f, &scene));
    ASSERT_EQ(pipeline.ResetAutoExposure(0, 0.18f, 1.0f), S_OK);
    ASSERT_EQ(pipeline.SetAutoExposureEnable(0, true), S_OK);
    for (int band = 0; band < 5; ++band)
        ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_AutoExposure(scene); }), S_OK);
    CRenderTexture* analysis = pipeline.GetAutoExposureParam(0)->m_pQuerySceneLuminance->GetSourceTexture();
    ASSERT_NE(analysis, nullptr);
    ASSERT_EQ(analysis->GetHeight(), 16u);
    const PfxRef::Image image = ReadBack(analysis);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) ASSERT_NEAR(image.at(x, y).g, 0.5f, 1.0f / 255.0f) << x << "," << y;
}

TEST_F(PfxPostEffectFrameDevice, BlurFactorFromTheGreenOfAUserTextureIntoTheSceneAlpha)
{
    CPostEffect& pipeline = Pipeline(PFXINIT_DEPTHFACTORSOURCETEXTURE, 0, 0);
    CRenderTexture* scene = pipeline.GetRenderSceneHdrTexture();
    ASSERT_NE(scene, nullptr);
    const int w = int(scene->GetWidth()), h = int(scene->GetHeight());
    CRenderTexture* factor = CRenderTexture::Create(__FILE__, __LINE__, "factor");
    ASSERT_NE(factor, nullptr);
    ASSERT_EQ(factor->Initialize(uint32_t(w), uint32_t(h), GPUFMT_A16B16G16R16F), S_OK);
    ASSERT_EQ(factor->InitializeDevice(pipeline.GetGPUDevice()), S_OK);
    PfxRef::Image factors(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) factors.at(x, y) = PfxRef::Color(0.9f, float(x) / float(w), 0.1f, 0.7f);
    PfxRef::Quantize(factors, PfxRef::TARGET_FLOAT16);
    Upload(factor, factors);
    const PfxRef::Color colour(0.3f, 0.4f, 0.5f, 0.0f);
    Fill(scene, colour);

    ASSERT_EQ(pipeline.SetDepthFactorSource(PFXDFSRC_G, factor->GetGPUTexture(), PFXDFFMT_EFFECTFACTOR_OPTIMIZED),
              S_OK);
    ASSERT_EQ(pipeline.SetRenderScenePerspective(1.0f, 100.0f, 0.8f), S_OK);
    ASSERT_EQ(pipeline.SetDepthOfFieldByDiameter(10.0f, 0.03f, 0.024f), S_OK);
    ASSERT_EQ(pipeline.SetDepthOfFieldEnable(true), S_OK);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    EXPECT_TRUE(pipeline.GetEnabledDepthOfFieldThisFrame());
    EXPECT_TRUE(pipeline.GetEnabledAnyDepthBaseEffect());
    EXPECT_FALSE(pipeline.GetDepthToDepthOfFieldFactorAlpha()); // a user texture, not the depth texture
    EXPECT_FALSE(pipeline.GetDepthOfFieldBlurFactorStoredToAlpha());

    ASSERT_EQ(InScene([&] { return pipeline.PrepareDepthOfFieldBlurFactor(); }), S_OK);
    EXPECT_TRUE(pipeline.GetDepthOfFieldBlurFactorStoredToAlpha());
    // the factor format is the stage's own: alpha is the green of the user texture, the colour stays
    PfxRef::Image expected(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            expected.at(x, y) = colour;
            expected.at(x, y).a = factors.at(x, y).g;
        }
    ExpectMatches(scene, expected);

    // a second call in the frame writes nothing
    Fill(factor, PfxRef::Color(0.0f, 0.0f, 0.0f, 0.0f));
    ASSERT_EQ(InScene([&] { return pipeline.PrepareDepthOfFieldBlurFactor(); }), S_OK);
    ExpectMatches(scene, expected);
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
    factor->Release();
}

TEST_F(PfxPostEffectFrameDevice, CameraMotionBlurRunsWhenTheCameraTurns)
{
    CPostEffect& pipeline = Pipeline(PFXINIT_MOTIONBLUR);
    ASSERT_EQ(pipeline.SetMotionBlurEnable(true), S_OK);
    ASSERT_EQ(pipeline.SetMotionBlurMode(PFXMB_CAMERA_ROTATION_UNIFORM), S_OK);
    ASSERT_EQ(pipeline.SetRenderScenePerspective(1.0f, 100.0f, 0.8f), S_OK);
    const MATRIXT44<float> identity(EPFX_IDENTITY_TAG);

    // equal cameras: nothing measured, the blur stays off whatever the thresholds
    ASSERT_EQ(pipeline.SetCameraMatrices(&identity, &identity), S_OK);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    EXPECT_FALSE(pipeline.GetEnabledInternalMotionBlurCamera());
    EXPECT_EQ(pipeline.GetInternalMotionBlurCameraMode(), -1);

    // a camera turned by 0.1 radian about y
    MATRIXT44<float> turned(EPFX_IDENTITY_TAG);
    const float a = 0.1f;
    turned(0, 0) = std::cos(a);
    turned(0, 2) = -std::sin(a);
    turned(2, 0) = std::sin(a);
    turned(2, 2) = std::cos(a);
    ASSERT_EQ(pipeline.SetCameraMatrices(&identity, &turned), S_OK);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    ASSERT_TRUE(pipeline.GetEnabledInternalMotionBlurCamera());
    EXPECT_EQ(pipeline.GetInternalMotionBlurCameraMode(), PFXMB_CAMERA_ROTATION_UNIFORM);
    const int passes = pipeline.GetMotionBlurCameraNumRecurrences();
    EXPECT_GE(passes, 1);
    EXPECT_FALSE(pipeline.GetMotionBlurCameraBeforeDepthOfField()); // no falloff in the uniform mode
    EXPECT_TRUE(pipeline.GetEnabledAnyEffectsToApplyHdr());

    const uint32_t hdr = pipeline.GetBufferIndex_RenderSceneHdr();
    // the blur reads the HDR scene; with two or more recurrences it takes a work buffer, and the result lands
    // in the buffer after that in the ring (the scene itself again when there is one work buffer)
    const uint32_t result = pipeline.AssignMotionBlurBufferIndices(hdr);
    const uint32_t next = pipeline.GetNextEffectBufferIndex(hdr);
    EXPECT_EQ(result, passes >= 2 ? pipeline.GetNextEffectBufferIndex(next) : next);
    CRenderTexture* source = pipeline.GetRenderBuffer()->GetTexture(int(hdr));
    CRenderTexture* blurred = pipeline.GetRenderBuffer()->GetTexture(int(result));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(blurred, nullptr);
    const int w = int(source->GetWidth()), h = int(source->GetHeight());
    const PfxRef::Image bars = Bars(w, h);
    Upload(source, bars);
    ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_InternalMotionBlurCamera(); }), S_OK);
    const PfxRef::Image drawn = ReadBack(blurred);

    // the texture passes' own camera blur of the same bars with the pipeline's projection and parameters
    CTextureUtil* util = CSingleTextureUtil::GetInstance();
    ASSERT_NE(util, nullptr);
    auto make = [&](const char* name) { return Target(name, w, h, source->GetFormat()); };
    CRenderTexture *src = make("src"), *dst = make("dst"), *work = make("work");
    Upload(src, bars);
    const MATRIXT44<float> P = pipeline.GetRenderSceneProjectionMatrix(true, true, false);
    const VECTORT4<float> white(1.0f);
    const VECTORT2<float> scale(1.0f, 1.0f);
    ASSERT_EQ(InScene([&] {
                  return util->MotionBlurCamera(src, dst, work, &identity, &turned, &P, 1.0f, 0.1f, passes, 1.0f,
                                                &scale, FXFMT_RGB_RGB, &white, true);
              }),
              S_OK);
    const PfxRef::Image reference = ReadBack(dst);
    int differs = 0, blurredPixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::fabs(drawn.at(x, y).r - reference.at(x, y).r) > 1e-3f) ++differs;
            if (drawn.at(x, y).r > 0.02f && drawn.at(x, y).r < 0.98f) ++blurredPixels;
        }
    EXPECT_EQ(differs, 0);
    EXPECT_GT(blurredPixels, w * h / 8); // the bars' edges are smeared
    for (CRenderTexture* t : {src, dst, work}) t->Release();
}

TEST_F(PfxPostEffectFrameDevice, VelocityMotionBlurReadsTheApplicationsVelocityTexture)
{
    // no internal velocity texture: the application supplies one
    CPostEffect& pipeline = Pipeline(PFXINIT_MOTIONBLUR);
    CRenderTexture* scene = pipeline.GetRenderSceneHdrTexture();
    ASSERT_NE(scene, nullptr);
    const int w = int(scene->GetWidth()), h = int(scene->GetHeight());

    // a float texture of the application (not a render texture), velocities stored signed: the right half
    // moves left and a little up, the left half stands still
    PfxRef::Image velocities(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            velocities.at(x, y) =
                x < w / 2 ? PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f) : PfxRef::Color(-0.08f, 0.02f, 0.0f, 1.0f);
    PfxRef::Quantize(velocities, PfxRef::TARGET_FLOAT16);
    IGPUTexture* user = IGPUTexture::CreateTexture(pipeline.GetGPUDevice(), uint32_t(w), uint32_t(h), 1,
                                                   GPUFMT_A16B16G16R16F, GPUMULTISAMPLE_NONE, 0, 0, 0);
    ASSERT_NE(user, nullptr);
    std::vector<uint16_t> halves;
    for (const PfxRef::Color& c : velocities.pixels)
        for (int i = 0; i < 4; ++i) halves.push_back(PfxRef::FloatToHalf(c[i]));
    ASSERT_EQ(user->WritePixels(halves.data(), 0, 0, false), S_OK);

    ASSERT_EQ(pipeline.SetMotionBlurEnable(true), S_OK);
    ASSERT_EQ(pipeline.SetMotionBlurMode(PFXMB_VELOCITYBASE), S_OK);
    ASSERT_EQ(pipeline.SetRenderScenePerspective(1.0f, 100.0f, 0.8f), S_OK);
    const float scale[2] = {1.0f, 1.0f};
    ASSERT_EQ(pipeline.SetMotionBlurVelocitySource(1, user, 0, scale, false), S_OK);
    const MATRIXT44<float> identity(EPFX_IDENTITY_TAG);
    ASSERT_EQ(pipeline.SetCameraMatrices(&identity, &identity), S_OK);
    // a still camera: the application's velocities alone ask for the blur
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    ASSERT_TRUE(pipeline.GetEnabledInternalMotionBlurCamera());
    EXPECT_EQ(pipeline.GetInternalMotionBlurCameraMode(), PFXMB_VELOCITYBASE);
    const int passes = pipeline.GetMotionBlurCameraNumRecurrences();
    EXPECT_GE(passes, 1);

    // the plan keeps no velocity buffer: the result follows the work buffer as in the other modes
    const uint32_t hdr = pipeline.GetBufferIndex_RenderSceneHdr();
    const uint32_t result = pipeline.AssignMotionBlurBufferIndices(hdr);
    const uint32_t next = pipeline.GetNextEffectBufferIndex(hdr);
    EXPECT_EQ(result, passes >= 2 ? pipeline.GetNextEffectBufferIndex(next) : next);
    CRenderTexture* source = pipeline.GetRenderBuffer()->GetTexture(int(hdr));
    CRenderTexture* blurred = pipeline.GetRenderBuffer()->GetTexture(int(result));
    ASSERT_NE(blurred, nullptr);
    const PfxRef::Image bars = Bars(w, h);
    Upload(source, bars);
    Capture::clear();
    ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_InternalMotionBlurCamera(); }), S_OK);
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
    const PfxRef::Image drawn = ReadBack(blurred);

    // the texture passes' velocity blur of the same bars along the same velocities in a render texture
    CTextureUtil* util = CSingleTextureUtil::GetInstance();
    ASSERT_NE(util, nullptr);
    auto make = [&](const char* name, EGPU_FORMAT format) { return Target(name, w, h, format); };
    CRenderTexture *src = make("src", source->GetFormat()), *dst = make("dst", source->GetFormat()),
                   *work = make("work", source->GetFormat()), *velocity = make("velocity", GPUFMT_A16B16G16R16F);
    Upload(src, bars);
    Upload(velocity, velocities);
    const MATRIXT44<float> P = pipeline.GetRenderSceneProjectionMatrix(true, true, false);
    const MATRIXT44<float> R = pipeline.GetRenderSceneProjectionMatrix(false, true, false);
    const VECTORT2<float> decode(1.0f, 0.0f), velocityScale(1.0f, 1.0f), screenScale(1.0f, 1.0f);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  return util->MotionBlurCameraVelocity(
                      src, dst, work, velocity, false, &identity, &identity, &P, &R, src, FXSRC_A, &decode, nullptr, 0,
                      &velocityScale, 1.0f, 0.1f, false, 0.0f, passes, 1.0f, &screenScale, FXFMT_RGB_RGB, &white, true);
              }),
              S_OK);
    const PfxRef::Image reference = ReadBack(dst);
    int differs = 0, smearedLeft = 0, smearedRight = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::fabs(drawn.at(x, y).r - reference.at(x, y).r) > 1e-3f) ++differs;
            if (drawn.at(x, y).r > 0.02f && drawn.at(x, y).r < 0.98f) ++(x < w / 2 - 16 ? smearedLeft : smearedRight);
        }
    EXPECT_EQ(differs, 0);
    EXPECT_EQ(smearedLeft, 0);          // the still half keeps its bars
    EXPECT_GT(smearedRight, w * h / 8); // the moving half is smeared along the application's velocities

    // the pass only reads an application's texture: it never makes the camera velocity into it, and it
    // refuses to read the texture it writes
    for (const bool makeInto : {true, false}) {
        SCOPED_TRACE(makeInto ? "made into" : "the destination's");
        EXPECT_EQ(InScene([&] {
                      return util->MotionBlurCameraVelocity(
                          src, dst, work, makeInto ? user : dst->GetGPUTexture(), makeInto, &identity, &identity, &P,
                          &R, src, FXSRC_A, &decode, nullptr, 0, &velocityScale, 1.0f, 0.1f, false, 0.0f, passes, 1.0f,
                          &screenScale, FXFMT_RGB_RGB, &white, true);
                  }),
                  E_INVALIDARG);
    }
    for (CRenderTexture* t : {src, dst, work, velocity}) t->Release();
    EXPECT_EQ(pipeline.SetMotionBlurVelocitySource(-2, nullptr, -2, scale, false), S_OK);
    user->Release();
}

TEST_F(PfxPostEffectFrameDevice, AutoFocusFollowsTheDepthAtTheFocusPoint)
{
    CPostEffect& pipeline = Pipeline(PFXINIT_DEPTHFACTORSOURCETEXTURE, 0, 0);
    CRenderTexture* scene = pipeline.GetRenderSceneHdrTexture();
    ASSERT_NE(scene, nullptr);
    // a depth-buffer value in green: the object at 5 m with near 1 m and far 100 m
    const float n = 1.0f, f = 100.0f, distance = 5.0f;
    const float z = (distance - n) * f / ((f - n) * distance);
    CRenderTexture* depth = CRenderTexture::Create(__FILE__, __LINE__, "depth");
    ASSERT_EQ(depth->Initialize(16, 16, GPUFMT_A16B16G16R16F), S_OK);
    ASSERT_EQ(depth->InitializeDevice(pipeline.GetGPUDevice()), S_OK);
    Fill(depth, PfxRef::Color(0.0f, z, 0.0f, 1.0f));
    ASSERT_EQ(pipeline.SetDepthFactorSource(PFXDFSRC_G, depth->GetGPUTexture(), PFXDFFMT_DEPTHVALUE), S_OK);
    ASSERT_EQ(pipeline.SetRenderScenePerspective(n, f, 0.8f), S_OK);
    ASSERT_EQ(pipeline.SetRenderSceneElapsedTime(1.0f / 60.0f), S_OK);
    ASSERT_EQ(pipeline.SetDepthOfFieldByDiameter(20.0f, 0.03f, 0.024f), S_OK);
    ASSERT_EQ(pipeline.SetDepthOfFieldEnable(true), S_OK);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    ASSERT_TRUE(pipeline.GetEnabledDepthOfFieldThisFrame());
    EXPECT_NEAR(pipeline.GetAutoFocusDistanceAdjusted(0), 251.249f, 1e-3f); // the reset of the initialisation

    ASSERT_EQ(pipeline.ResetAutoFocus(0, 20.0f), S_OK);
    ASSERT_EQ(pipeline.SetAutoFocusEnable(0, true), S_OK);
    float focus = 20.0f;
    // a measurement every eighteen frames, each read back when the device has it (each frame waited for, as
    // a presented one): the frames run until the focus arrives (or a cap)
    int frame = 0;
    for (; frame < 20000 && std::fabs(focus - distance) > distance * 0.02f; ++frame) {
        ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
        ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_AutoFocus(); }), S_OK);
        ASSERT_NO_FATAL_FAILURE(WaitForDevice());
        const float next = pipeline.GetAutoFocusDistanceAdjusted(0);
        ASSERT_LE(next, focus * (1.0f + 1e-4f)) << frame; // only nearer, toward 5 m
        focus = next;
        // the application follows the proposal with its lens
        ASSERT_EQ(pipeline.SetDepthOfFieldByDiameter(focus, 0.03f, 0.024f), S_OK);
    }
    CTextureLuminanceManage* manager = pipeline.GetAutoFocusParam(0)->m_pQuerySceneDepth;
    ASSERT_NE(manager, nullptr);
    EXPECT_NEAR(manager->GetResult(), distance, distance * 0.05f); // the measured view distance
    EXPECT_NEAR(focus, distance, distance * 0.02f);
    EXPECT_GT(frame, 120); // adapted over frames, not at once
    depth->Release();
}

TEST_F(PfxPostEffectFrameDevice, ToneMapResamplePassWritesTheTemporaryResult)
{
    // effect buffers half the output's size: the tone map resamples through the convolution filter's own pass
    CPostEffect& pipeline = Pipeline(0, 7, -1, 32);
    ASSERT_TRUE(pipeline.GetAvailableTonemapConvolutionFilter());
    ASSERT_EQ(pipeline.SetTonemapFunction(PFXTM_LINEAR, 1.0f), S_OK);
    ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, 0, 1.0f), S_OK);
    ASSERT_EQ(pipeline.UpdateEffectStates(), S_OK);
    ASSERT_TRUE(pipeline.GetEffectiveTonemapResampleFilterPassEnable());
    CRenderTexture* scene = pipeline.GetRenderSceneHdrTexture();
    CRenderTexture* result = pipeline.GetTemporalyTonemapResultTexture();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(result, nullptr);
    const PfxRef::Color grey(0.25f, 0.5f, 0.75f, 1.0f);
    Fill(scene, grey);
    Fill(result, PfxRef::Color(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(pipeline.GetAlreadyTonemappedTemporaly());
    ASSERT_EQ(InScene([&] { return pipeline.ApplyEffects_TonemapResample(scene); }), S_OK);
    EXPECT_TRUE(pipeline.GetAlreadyTonemappedTemporaly());
    // the linear tone map of a uniform grey at exposure 1 in the middle; towards the edges the filter reaches
    // the black border, and every texel is written
    const PfxRef::Image image = ReadBack(result);
    const int w = image.width, h = image.height;
    for (int y = h / 2 - 1; y <= h / 2; ++y)
        for (int x = w / 2 - 1; x <= w / 2; ++x)
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(image.at(x, y)[i], grey[i], 2.5f / 255.0f) << x << "," << y;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_GT(image.at(x, y).b, 0.1f) << x << "," << y;
    EXPECT_TRUE(Capture::asserts().empty()) << Capture::text();
}
