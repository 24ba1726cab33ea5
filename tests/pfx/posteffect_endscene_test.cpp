// The end of the post-effect scene on the real device: the refusals outside a scene, the scene end without
// effects, the swap-index rules, a frame through the chain with every effect off and a linear tone map (the
// output is the scene), the buffer plan of the effect ring, the blend-mode and bright-pass maps and the
// default vignette intensity; and the temporary filters' refusals.
#include "PipelineTestFixture.h"

#include <ppfx/PfxSceneTypes.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxEndScene : public PfxTest::PipelineTest {
protected:
    CPostEffect& Pipeline(uint32_t uiFlags, int iGlare = 0, int iDepthOfField = -1, int nEffectBuffers = 0)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = 128;
        param.m_uiEffectBufferHeight = 128;
        param.m_nAuxiliaryEffectBuffers = nEffectBuffers;
        return InitializePipeline(param, iGlare, iDepthOfField, uiFlags);
    }

    // Depth of field (by f-number), a Gaussian blur and the lens distortion on.
    static void EnableDepthOfFieldGaussianAndLens(CPostEffect& pipeline)
    {
        pipeline.SetDepthOfFieldEnable(true);
        pipeline.SetGaussianBlurEnable(true);
        pipeline.SetLensDistortionEnable(true);
        const VECTORT4<float> radius(2.0f);
        pipeline.SetGaussianBlurParameters(&radius, 0.0f);
        pipeline.SetLensDistortionSceneFieldOfView(0.2f);
        pipeline.SetDepthOfFieldByFnumber(5.0f, 1.4f, 0.024f);
    }

    // The back buffer's pixel (the pipeline's default output) read straight from the device.
    DWORD OutputPixel(UINT x, UINT y)
    {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        const DWORD pixel = back ? ReadPixel(back, x, y) : 0;
        if (back) back->Release();
        return pixel;
    }
    void ClearOutput(D3DCOLOR colour)
    {
        IDirect3DSurface9* back = nullptr;
        D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DDevice()->ColorFill(back, nullptr, colour);
        back->Release();
    }
};

TEST(PfxEndSceneMaps, BlendModesAndBrightPasses)
{
    Capture capture;
    const struct {
        int32_t in, out;
    } blend[] = {{0, 0}, {769, 1}, {1, 2}, {1281, 3}, {2049, 4}, {2, -1}, {0x300, -1}, {-1, -1}};
    for (const auto& c : blend) {
        Capture::clear();
        EXPECT_EQ(GPUUtil_GetBlendMode(c.in), c.out) << c.in;
        EXPECT_EQ(Capture::asserts().size(), c.out < 0 ? 2u : 0u) << c.in;
    }
    const struct {
        int32_t in, out;
    } bright[] = {{0, 1}, {1, 3}, {2, -1}, {-1, -1}};
    for (const auto& c : bright) EXPECT_EQ(GPUUtil_GetGlareBrightPassType(c.in), c.out) << c.in;
}

TEST_F(PfxEndScene, RefusedOutsideAScene)
{
    CPostEffect& pipeline = Pipeline(0);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), E_FAIL);
    EXPECT_NE(Capture::text().find("CPostEffect::EndPostEffectScene(): EndPostEffectScene() called without "
                                   "BeginPostEffectScene().\n"),
              std::string::npos);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"GetInBeginEnd()"});
    // After a complete frame a second end is refused the same way and draws nothing.
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
    ClearOutput(D3DCOLOR_XRGB(1, 2, 3));
    Capture::clear();
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), E_FAIL);
    EXPECT_EQ(OutputPixel(5, 5) & 0xFFFFFF, 0x010203u);
    // A second begin inside a scene is refused and leaves the open scene as it was: what was drawn into it
    // before still reaches the output.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, green, 1.0f, 0, -1), S_OK);
    Capture::clear();
    EXPECT_EQ(pipeline.BeginPostEffectScene(1, blue, 1.0f, 0, -1), E_FAIL);
    EXPECT_NE(Capture::text().find("CPostEffect::BeginPostEffectScene(): Cannot call while BeginPostEffectScene() "
                                   "and EndPostEffectScene().\n"),
              std::string::npos);
    EXPECT_TRUE(pipeline.GetInBeginEnd());
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
    const DWORD shown = OutputPixel(5, 5);
    EXPECT_GT((shown >> 8) & 0xFF, 0x40u) << std::hex << shown;
    EXPECT_EQ(shown & 0xFF, 0u) << std::hex << shown;
    // The temporary filters outside a scene: refused (no depth of field here: S_FALSE before the scene check).
    EXPECT_EQ(pipeline.ApplyApertureFilter(1.0f, PFXAFSP_LEVEL, 0, 1.0f, 0, true), S_FALSE);
    EXPECT_EQ(pipeline.ApplyDepthOfFieldFilter(-1, -1, PFXTF_ENABLEDEPTHOFFIELD, 1.0f, 0, true), S_FALSE);
    EXPECT_EQ(pipeline.ApplyApertureFilter(1.0f, 7, 0, 1.0f, 0, true), E_INVALIDARG);
}

TEST_F(PfxEndScene, NoEffectKeepsTheSwapIndexAndWritesNothing)
{
    CPostEffect& pipeline = Pipeline(0);
    ClearOutput(D3DCOLOR_XRGB(9, 8, 7));
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, red, 1.0f, 0, -1), S_OK);
    const uint32_t swap = pipeline.GetSwapIndex(PFXVIEW_CURRENT);
    EXPECT_EQ(pipeline.EndPostEffectScene(PFXENDSCENE_NOEFFECT, 0), S_OK);
    EXPECT_FALSE(pipeline.GetInBeginEnd());
    EXPECT_EQ(pipeline.GetSwapIndex(PFXVIEW_CURRENT), swap);
    EXPECT_EQ(OutputPixel(10, 10) & 0xFFFFFF, 0x090807u);
}

TEST_F(PfxEndScene, SwapIndexToggleRules)
{
    CPostEffect& pipeline = Pipeline(0);
    const struct {
        const char* what;
        uint32_t flags;
        bool skip;
        bool toggles;
    } cases[] = {
        {"plain end", 0, false, true},       {"keep flag", PFXENDSCENE_KEEPSWAPINDEX, false, false},
        {"skip switch", 0, true, false},     {"no effect", PFXENDSCENE_NOEFFECT, false, false},
        {"plain end again", 0, false, true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK) << c.what;
        const uint32_t before = pipeline.GetSwapIndex(PFXVIEW_CURRENT);
        pipeline.SetSkipSwapIndexToggle(c.skip);
        pipeline.EndPostEffectScene(c.flags, 0);
        pipeline.SetSkipSwapIndexToggle(false);
        EXPECT_EQ(pipeline.GetSwapIndex(PFXVIEW_CURRENT), c.toggles ? 1u - before : before) << c.what;
    }
}

TEST_F(PfxEndScene, WithoutEffectsALinearToneMapGivesTheScene)
{
    CPostEffect& pipeline = Pipeline(0);
    ASSERT_EQ(pipeline.SetGlareParameters(0.0f, 0.0f, PFXGBP_THRESHOLD, 1.0f), S_OK);
    ASSERT_EQ(pipeline.SetTonemapFunction(PFXTM_LINEAR, 1.0f), S_OK);
    ASSERT_EQ(pipeline.SetTonemapExposure(1.0f), S_OK);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, colour, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(pipeline.EndPostEffectScene(PFXENDSCENE_DEVICESTATE, 0), S_OK) << Capture::text();
    // The chain read the render scene directly: no effect needed the HDR buffer.
    EXPECT_TRUE(pipeline.GetDirectlyApplyEffectFromRenderScene());
    EXPECT_EQ(pipeline.GetBufferIndex_GlareSource(), pipeline.GetBufferIndex_RenderScene());
    EXPECT_EQ(pipeline.GetBufferIndex_TonemapSource(), pipeline.GetBufferIndex_RenderScene());
    const DWORD pixel = OutputPixel(32, 32);
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    EXPECT_NEAR(r, 64, 1) << std::hex << pixel;
    EXPECT_NEAR(g, 128, 1) << std::hex << pixel;
    EXPECT_NEAR(b, 191, 1) << std::hex << pixel;
    // The device state came back and render target 0 is the output.
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* back = nullptr;
    D3DDevice()->GetRenderTarget(0, &target);
    D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(target, back);
    target->Release();
    back->Release();
    EXPECT_FALSE(pipeline.GetInPushDeviceState());
}

TEST_F(PfxEndScene, VignetteDefaultIntensity)
{
    const struct {
        const char* what;
        uint32_t flags;
        int32_t tonemap;
        float expected;
    } cases[] = {
        {"no remap", PFXDR_HDR, PFXTM_REINHARD, 1.0f},
        {"LDR-linear part", PFXDR_LDR_REMAP_EFFECTS, PFXTM_LDR_REMAP_LOG, 0.0f},
        {"other remap", PFXDR_LDR_REMAP_EFFECTS, PFXTM_REMAP_LOG, 0.85f},
    };
    for (const auto& c : cases) {
        CPostEffect& pipeline = Pipeline(c.flags);
        pipeline.SetTonemapFunction(c.tonemap, 4.0f);
        pipeline.SetVignetteParameters(-1.0f, 0.05f);
        pipeline.UpdateEffectStates();
        EXPECT_FLOAT_EQ(pipeline.GetEffectiveVignetteIntensity(), c.expected) << c.what;
        pipeline.SetVignetteParameters(0.5f, 0.05f);
        EXPECT_FLOAT_EQ(pipeline.GetEffectiveVignetteIntensity(), 0.5f) << c.what;
        EXPECT_EQ(pipeline.Uninitialize(nullptr), S_OK);
        m_pipeline.reset();
    }
}

TEST_F(PfxEndScene, BufferPlanThroughTheEffectRing)
{
    // Depth of field, Gaussian blur and lens distortion on; two effect work buffers W0, W1 after the HDR
    // buffer H. Without rendering into the sampled texture the depth of field writes into the next buffer:
    // H -> W0, Gaussian W0 (work W1) -> H, lens distortion H -> W0, glare and tone map from W0.
    CPostEffect& pipeline = Pipeline(PFXINIT_LENSDISTORTION | PFXINIT_EFFECTWORKBUFFERS2, 0, 0);
    ASSERT_GE(pipeline.GetNumEffectBufferAuxiliary(), 2);
    ASSERT_FALSE(pipeline.GetDepthOfFieldRenderToSelf());
    EnableDepthOfFieldGaussianAndLens(pipeline);
    pipeline.UpdateEffectStates();
    ASSERT_TRUE(pipeline.GetEnabledDepthOfFieldThisFrame());
    ASSERT_TRUE(pipeline.IsGaussianBlurActive());
    const uint32_t H = pipeline.GetBufferIndex_RenderSceneHdr();
    const uint32_t W0 = pipeline.GetBufferIndex_EffectBufferAuxiliary();
    const uint32_t n = static_cast<uint32_t>(pipeline.GetNumEffectBufferAuxiliary());
    auto next = [&](uint32_t i) { return i == H ? W0 : (i + 1 < W0 + n ? i + 1 : H); };
    pipeline.AssignEffectBufferPlan(H);
    uint32_t current = H;
    EXPECT_EQ(pipeline.GetBufferIndex_DepthOfFieldSource(), current);
    current = next(current);
    EXPECT_EQ(pipeline.GetBufferIndex_DepthOfFieldResult(), current);
    EXPECT_EQ(pipeline.GetBufferIndex_AiryDiscSource(), current);
    EXPECT_EQ(pipeline.GetBufferIndex_AiryDiscResult(), current); // the airy disc is off: no buffer
    EXPECT_EQ(pipeline.GetBufferIndex_GaussianBlurWork(), next(current));
    current = next(next(current));
    EXPECT_EQ(pipeline.GetBufferIndex_GaussianBlurResult(), current);
    EXPECT_EQ(pipeline.GetBufferIndex_LensDistortionSource(), current);
    EXPECT_EQ(pipeline.GetBufferIndex_LensDistortionResult(), next(current));
    EXPECT_EQ(pipeline.GetBufferIndex_GlareSource(), next(current));
    EXPECT_EQ(pipeline.GetBufferIndex_TonemapSource(), next(current));
    if (n == 2) {
        EXPECT_EQ(pipeline.GetBufferIndex_DepthOfFieldResult(), W0);
        EXPECT_EQ(pipeline.GetBufferIndex_GaussianBlurResult(), H);
        EXPECT_EQ(pipeline.GetBufferIndex_TonemapSource(), W0);
    }
    // The chain runs every stage of that plan on the device.
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
    EXPECT_FALSE(pipeline.GetDirectlyApplyEffectFromRenderScene());
}

TEST_F(PfxEndScene, StagesRunInTheChainOrder)
{
    // Depth of field, Gaussian blur, lens distortion and glare on: the stages that announce themselves in the
    // trace run in the chain's order, inside the scene end, the depth of field and the glare once each.
    CPostEffect& pipeline = Pipeline(PFXINIT_LENSDISTORTION | PFXINIT_EFFECTWORKBUFFERS2, 0, 0);
    EnableDepthOfFieldGaussianAndLens(pipeline);
    ASSERT_EQ(pipeline.SetGlareParameters(1.0f, 0.5f, PFXGBP_THRESHOLD, 1.0f), S_OK);
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    PfxTest::LevelGuard levels;
    gPfxTraceLevel = 2;
    Capture::clear();
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK);
    gPfxTraceLevel = 0;
    const char* order[] = {
        "==== CPostEffect::EndPostEffectScene() ====", "==== CDepthOfField::ApplyDepthOfField() ====",
        "==== CRenderGlare::GenerateGlare() ====", "==== CRenderGlare::TonemapToSurface() ====",
        "==== CPostEffect::EndPostEffectScene() succeeded. ===="};
    std::vector<size_t> at;
    for (const char* stage : order) {
        std::vector<size_t> found;
        for (size_t i = 0; i < Capture::lines().size(); ++i)
            if (Capture::lines()[i].find(stage) != std::string::npos) found.push_back(i);
        // The final tone map is the last one drawn (the exposure measurement may tone-map before it).
        ASSERT_FALSE(found.empty()) << stage;
        if (std::string(stage).find("TonemapToSurface") == std::string::npos) {
            EXPECT_EQ(found.size(), 1u) << stage;
        }
        at.push_back(found.back());
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << Capture::text();
}

} // namespace

namespace {

TEST_F(PfxEndScene, TemporaryFiltersInsideAScene)
{
    CPostEffect& pipeline = Pipeline(0, 0, 0);
    ASSERT_TRUE(pipeline.GetAvailableDepthOfField());
    // Outside a scene.
    EXPECT_EQ(pipeline.ApplyApertureFilter(1.0f, PFXAFSP_LEVEL, 0, 1.0f, 0, true), E_FAIL);
    EXPECT_NE(Capture::text().find("CPostEffect::ApplyApertureFilter(): Call while BeginPostEffectScene() and "
                                   "EndPostEffectScene().\n"),
              std::string::npos);
    // A level of 0 or less filters nothing.
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(pipeline.ApplyApertureFilter(0.7f, PFXAFSP_LEVEL_FLOOR, 0, 1.0f, 0, true), S_FALSE);
    EXPECT_EQ(pipeline.ApplyApertureFilter(-1.0f, PFXAFSP_LEVEL, 0, 1.0f, 0, true), S_FALSE);
    // The depth-of-field filter with depth of field off and without its enabling flag changes nothing.
    pipeline.SetDepthOfFieldEnable(false);
    EXPECT_EQ(pipeline.ApplyDepthOfFieldFilter(-1, -1, 0, 1.0f, 0, true), S_FALSE);
    EXPECT_TRUE(pipeline.GetInBeginEnd());
    EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());

    // A checkerboard drawn so far is blurred: its mean stays, its contrast goes; the scene goes on.
    CRenderTexture* scene = pipeline.GetCurrentRenderSceneTexture();
    ASSERT_NE(scene, nullptr);
    const int w = int(scene->GetWidth()), h = int(scene->GetHeight());
    PfxRef::Image board(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = ((x / 4 + y / 4) % 2) ? 0.8f : 0.2f;
            board.at(x, y) = PfxRef::Color{v, v, v, 1.0f};
        }
    Upload(scene, board);
    pipeline.SetDepthOfFieldEnable(true);
    // Without a saved device state the restore answers S_FALSE, which the filter hands back.
    EXPECT_EQ(pipeline.ApplyApertureFilter(2.0f, PFXAFSP_LEVEL, 0, 1.0f, 0, true), S_FALSE) << Capture::text();
    EXPECT_TRUE(pipeline.GetInBeginEnd());
    EXPECT_FALSE(pipeline.GetInBeginEndTemporaryFilter());
    EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());
    const PfxRef::Image blurred = ReadBack(pipeline.GetCurrentRenderSceneTexture());
    double mean = 0.0, deviation = 0.0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) mean += blurred.at(x, y).r;
    mean /= double(w - 16) * double(h - 16);
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) deviation = std::max(deviation, std::fabs(blurred.at(x, y).r - mean));
    EXPECT_NEAR(mean, 0.5, 0.03);
    EXPECT_LT(deviation, 0.15) << "the checkerboard's 0.3 swing is blurred away";
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
}

} // namespace

namespace {

TEST_F(PfxEndScene, DepthOfFieldFilterInsideAScene)
{
    CPostEffect& pipeline = Pipeline(0, 0, 0);
    ASSERT_TRUE(pipeline.GetAvailableDepthOfField());
    ASSERT_NE(pipeline.GetDepthOfField(), nullptr);
    pipeline.GetDepthOfField()->SetApertureFilterLevelLimits(3, 4);
    pipeline.SetDepthOfFieldByFnumber(5.0f, 1.4f, 0.024f);
    ASSERT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    const uint32_t swap = pipeline.GetSwapIndex(PFXVIEW_CURRENT);
    const HRESULT hr = pipeline.ApplyDepthOfFieldFilter(1, -1, PFXTF_ENABLEDEPTHOFFIELD, 1.0f, 0, true);
    EXPECT_EQ(hr, S_OK) << Capture::text();
    EXPECT_TRUE(pipeline.GetInBeginEnd());
    EXPECT_FALSE(pipeline.GetInBeginEndTemporaryFilter());
    EXPECT_FALSE(pipeline.GetOnlyDepthOfFieldEnable());
    EXPECT_FALSE(pipeline.GetSkipSwapIndexToggle());
    EXPECT_FALSE(pipeline.GetDepthOfFieldEnable());
    EXPECT_EQ(pipeline.GetSwapIndex(PFXVIEW_CURRENT), swap); // the chain kept the view's swap index
    EXPECT_EQ(pipeline.GetDepthOfField()->GetApertureFilterLevelLimit(0), 3);
    EXPECT_EQ(pipeline.GetDepthOfField()->GetApertureFilterLevelLimit(1), 4);
    EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << Capture::text();
}

} // namespace
