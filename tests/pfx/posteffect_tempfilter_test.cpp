// The temporary filters inside a scene on the real device: what was drawn so far is blurred by the aperture
// filter at a level (given directly or as a circle of confusion) and comes back as the scene's background,
// read back against the blend of the depth-of-field stage's level results that the level names; the scene
// goes on over it and reaches the output; the depth-of-field filter's result becomes the scene.
#include "PipelineFrameFixture.h"
#include "gpu/gpudepthoffield.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxTemporaryFilter : public PfxTest::PipelineFrameTest {
protected:
    static constexpr int W = 128, H = 128;

    // A pipeline with depth of field (quality 0), one effect work buffer and one auxiliary scene buffer, the
    // scene open over the pattern in the main scene buffer (or the auxiliary one), the final tone map passing
    // the scene through.
    CPostEffect& OpenScene(int32_t iAuxiliary = -1)
    {
        if (!m_output) m_output = TargetSurface(W, H);
        PFX_INITPARAM param = Param(W, H, 1, 1);
        param.m_uiDepthOfFieldLevels = 4;
        CPostEffect& pipeline = Pipeline(param, 0, 0, 0, m_output);
        EXPECT_TRUE(pipeline.GetAvailableDepthOfField());
        PassThroughToneMap(pipeline);
        EXPECT_EQ(pipeline.BeginPostEffectScene(1, nullptr, 1.0f, 0, iAuxiliary), S_OK);
        CRenderTexture* scene = pipeline.GetCurrentRenderSceneTexture();
        m_scene = Stored(Pattern(W, H), scene);
        Upload(scene, m_scene);
        pipeline.SetDepthOfFieldEnable(true);
        return pipeline;
    }

    // What the aperture filter at `level` gives over the scene drawn: between the scene and the first level's
    // result below level 1, else between the results of the levels either side of it (the last one beyond
    // the last level), each read from the stage as it was left by the call.
    PfxRef::Image Filtered(CPostEffect& pipeline, float level)
    {
        CDepthOfField* dof = pipeline.GetDepthOfField();
        const int n = dof->GetNumApertureFilterLevels();
        level = std::min(level, float(n));
        const int whole = int(level);
        const float fraction = level - float(whole);
        const int upper = int(std::ceil(level)) - 1;
        const PfxRef::Image first = whole == 0 ? m_scene : ReadBack(dof->GetLevel(whole - 1)->m_pResult);
        const PfxRef::Image second = ReadBack(dof->GetLevel(upper)->m_pResult);
        const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color(0.0f)};
        PfxRef::Image expected(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
                auto at = [&](const PfxRef::Image& image) {
                    return image.width == W && image.height == H ? image.at(x, y) : PfxRef::Sample(image, linear, u, v);
                };
                expected.at(x, y) = at(first) * (1.0f - fraction) + at(second) * fraction;
            }
        return expected;
    }

    void ExpectScene(CPostEffect& pipeline, PfxRef::Image expected, const std::string& what)
    {
        CRenderTexture* scene = pipeline.GetCurrentRenderSceneTexture();
        PfxRef::Quantize(expected, TargetOf(scene->GetFormat()));
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(ReadBack(scene), expected, TargetOf(scene->GetFormat()), &report, 3))
            << what << ": " << report;
    }

    // Mean absolute difference of the colour channels.
    static double Difference(const PfxRef::Image& a, const PfxRef::Image& b)
    {
        double sum = 0.0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (int c = 0; c < 3; ++c) sum += std::fabs(a.pixels[i][c] - b.pixels[i][c]);
        return sum / double(a.pixels.size() * 3);
    }

    PfxRef::Image m_scene;
    IDirect3DSurface9* m_output = nullptr; // the frame's output, of the scene's size
};

TEST_F(PfxTemporaryFilter, ApertureFilterByLevelBlursTheSceneDrawnSoFar)
{
    // Below level 1 the filter cannot draw into the scene it samples on this device: it goes through the
    // effect work buffer and is copied back.
    // Drawing into the auxiliary scene buffer, the filtered scene comes back there.
    const struct {
        float size;
        int32_t kind;
        float level;
        int32_t auxiliary;
    } cases[] = {
        {0.5f, PFXAFSP_LEVEL, 0.5f, -1},        // from the scene to the first level
        {1.0f, PFXAFSP_LEVEL, 1.0f, -1},        // the first level
        {2.25f, PFXAFSP_LEVEL, 2.25f, -1},      // between two levels
        {2.75f, PFXAFSP_LEVEL_FLOOR, 2.0f, -1}, // rounded down
        {40.0f, PFXAFSP_LEVEL, 40.0f, -1},      // beyond the last level: the last level
        {0.5f, PFXAFSP_LEVEL, 0.5f, 0},         // the auxiliary buffer
        {2.25f, PFXAFSP_LEVEL, 2.25f, 0},       // the auxiliary buffer
    };
    for (const auto& c : cases) {
        const std::string what = "size " + std::to_string(c.size) + " kind " + std::to_string(c.kind) + " auxiliary " +
            std::to_string(c.auxiliary);
        CPostEffect& pipeline = OpenScene(c.auxiliary);
        ASSERT_FALSE(pipeline.GetGPUDevice()->IsSupported_Texture_DirectoryRenderToSelfTexture());
        ASSERT_GE(pipeline.GetDepthOfField()->GetNumApertureFilterLevels(), 3);
        ASSERT_EQ(pipeline.GetToEffectHdrFormat(), 0); // the scene is not encoded for the filter
        EXPECT_TRUE(SUCCEEDED(pipeline.ApplyApertureFilter(c.size, c.kind, 0, 1.0f, 0, true))) << what;
        EXPECT_TRUE(pipeline.GetInBeginEnd()) << what;
        EXPECT_FALSE(pipeline.GetInBeginEndTemporaryFilter()) << what;
        EXPECT_FALSE(pipeline.GetDepthOfFieldEnable()) << what;
        EXPECT_EQ(pipeline.GetCurrentAuxiliaryRenderSceneIndex(), c.auxiliary) << what;
        const PfxRef::Image expected = Filtered(pipeline, c.level);
        ExpectScene(pipeline, expected, what);
        EXPECT_GT(Difference(expected, m_scene), 0.02) << what << ": the reference is blurred";
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << what << Capture::text();
    }
}

TEST_F(PfxTemporaryFilter, ApertureFilterByCircleOfConfusion)
{
    // The ratio of the circle of confusion to the screen picks the level from the stage's level radii: a
    // fraction of the way between two radii is that fraction between the two levels (kind 3), the next whole
    // level when rounded up (kind 2); beyond the last radius the last level.
    CPostEffect& probe = OpenScene();
    CDepthOfField* dof = probe.GetDepthOfField();
    const int n = dof->GetNumApertureFilterLevels();
    ASSERT_GE(n, 3);
    std::vector<float> radius;
    for (int i = 0; i < n; ++i) radius.push_back(dof->GetLevel(i)->m_fCocToScreenRatio);
    for (int i = 1; i < n; ++i) ASSERT_GT(radius[i], radius[i - 1]) << "the levels' radii grow";
    ASSERT_EQ(probe.EndPostEffectScene(0, 0), S_OK);

    const struct {
        float ratio;
        int32_t kind;
        float level;
    } cases[] = {
        {radius[0] * 0.5f, PFXAFSP_COCRATIO, 0.5f},
        {radius[0] * 0.5f, PFXAFSP_COCRATIO_CEIL, 1.0f},
        {radius[0] + 0.25f * (radius[1] - radius[0]), PFXAFSP_COCRATIO, 1.25f},
        {radius[1] + 0.5f * (radius[2] - radius[1]), PFXAFSP_COCRATIO, 2.5f},
        {radius[1] + 0.5f * (radius[2] - radius[1]), PFXAFSP_COCRATIO_CEIL, 3.0f},
        {radius[2], PFXAFSP_COCRATIO, 3.0f},
        {radius[n - 1] * 2.0f, PFXAFSP_COCRATIO, float(n)},
    };
    for (const auto& c : cases) {
        const std::string what = "ratio " + std::to_string(c.ratio) + " kind " + std::to_string(c.kind);
        CPostEffect& pipeline = OpenScene();
        EXPECT_TRUE(SUCCEEDED(pipeline.ApplyApertureFilter(c.ratio, c.kind, 0, 1.0f, 0, true))) << what;
        EXPECT_TRUE(pipeline.GetInBeginEnd()) << what;
        ExpectScene(pipeline, Filtered(pipeline, c.level), what);
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << what;
    }
    // Without depth of field available nothing is filtered.
    CPostEffect& none = Pipeline(Param(W, H, 1), 0, 0, -1);
    ASSERT_FALSE(none.GetAvailableDepthOfField());
    ASSERT_EQ(none.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
    EXPECT_EQ(none.ApplyApertureFilter(0.1f, PFXAFSP_COCRATIO, 0, 1.0f, 0, true), S_FALSE);
    EXPECT_EQ(none.EndPostEffectScene(0, 0), S_OK);
}

TEST_F(PfxTemporaryFilter, TheSceneGoesOnOverTheFilteredBackground)
{
    // After the filter the application draws a sharp square over the blurred background (into render target
    // 0, where the restarted scene is bound) and ends the frame: the output shows both, and the square's
    // edges stay sharp.
    CPostEffect& pipeline = OpenScene();
    ASSERT_TRUE(SUCCEEDED(pipeline.ApplyApertureFilter(2.0f, PFXAFSP_LEVEL, PFXTF_DEVICESTATE, 1.0f, 0, true)))
        << Capture::text();
    PfxRef::Image expected = Filtered(pipeline, 2.0f);
    const D3DRECT square = {16, 24, 40, 48};
    ASSERT_EQ(D3DDevice()->Clear(1, &square, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 255, 255, 0), 1.0f, 0), D3D_OK);
    for (int y = square.y1; y < square.y2; ++y)
        for (int x = square.x1; x < square.x2; ++x) expected.at(x, y) = PfxRef::Color(1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(pipeline.EndPostEffectScene(PFXENDSCENE_DEVICESTATE, 0), S_OK) << Capture::text();
    EXPECT_TRUE(pipeline.GetDirectlyApplyEffectFromRenderScene()) << "depth of field was left off";
    ExpectImage(Output(pipeline.GetRenderTargetDefault()->GetD3DSurface()), expected, "frame");
}

TEST_F(PfxTemporaryFilter, DepthOfFieldFilterResultBecomesTheScene)
{
    // The depth of field of the chain runs on what was drawn (the factor in the scene's alpha: far behind
    // the focus on the left half, at the focus on the right) and its result is the scene's background, in
    // the buffer the scene was being drawn into. A very wide aperture, so that the far blur spans several
    // pixels at this size; the factor written as the pipeline asks (factor x scale + offset).
    for (int32_t auxiliary : {-1, 0}) {
        const std::string what = "auxiliary " + std::to_string(auxiliary);
        CPostEffect& pipeline = OpenScene(auxiliary);
        ASSERT_EQ(pipeline.SetDepthOfFieldByFnumber(6.5f, 0.05f, 0.024f), S_OK);
        pipeline.SetDepthOfFieldEnable(false);
        const VECTORT4<float> scaleOffset = pipeline.GetDepthFactorScaleOffset();
        CRenderTexture* scene = pipeline.GetCurrentRenderSceneTexture();
        PfxRef::Image drawn = m_scene;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                drawn.at(x, y).a = x < W / 2 ? scaleOffset.x + scaleOffset.y : scaleOffset.y; // far: factor 1
        drawn = Stored(drawn, scene);
        Upload(scene, drawn);
        const uint32_t swap = pipeline.GetSwapIndex(PFXVIEW_CURRENT);
        EXPECT_EQ(pipeline.ApplyDepthOfFieldFilter(-1, -1, PFXTF_ENABLEDEPTHOFFIELD, 1.0f, 0, true), S_OK)
            << what << Capture::text();
        EXPECT_TRUE(pipeline.GetInBeginEnd()) << what;
        EXPECT_FALSE(pipeline.GetDepthOfFieldEnable()) << what;
        EXPECT_EQ(pipeline.GetSwapIndex(PFXVIEW_CURRENT), swap) << what;
        EXPECT_EQ(pipeline.GetCurrentAuxiliaryRenderSceneIndex(), auxiliary) << what;
        // The depth of field wrote into another buffer of the ring, which was copied into the scene.
        const uint32_t result = pipeline.GetBufferIndex_DepthOfFieldResult();
        ASSERT_NE(result, pipeline.GetBufferIndex_CurrentRenderScene()) << what;
        const PfxRef::Image dofResult = ReadBack(pipeline.GetRenderBuffer()->GetTexture(result));
        const PfxRef::Image now = ReadBack(pipeline.GetCurrentRenderSceneTexture());
        ExpectScene(pipeline, dofResult, what + ": the scene is the depth of field's result");
        // What a user sees of it: the far half lost its chequer, the focused half kept it.
        double farChange = 0.0, nearChange = 0.0;
        for (int y = 8; y < H - 8; ++y)
            for (int x = 8; x < W - 8; ++x) {
                const double d = std::fabs(now.at(x, y).r - drawn.at(x, y).r);
                if (x < W / 2 - 16) farChange = std::max(farChange, d);
                if (x >= W / 2 + 16) nearChange = std::max(nearChange, d);
            }
        EXPECT_GT(farChange, 0.1) << what << ": the far half is blurred";
        EXPECT_LT(nearChange, 0.01) << what << ": the focused half is kept";
        EXPECT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK) << what;
    }
}

TEST_F(PfxTemporaryFilter, DepthOfFieldFilterOutsideASceneChangesNothing)
{
    // Outside a scene the call is refused with its message; the depth-of-field switch keeps its setting and
    // the output is not drawn.
    CPostEffect& pipeline = OpenScene();
    ASSERT_EQ(pipeline.EndPostEffectScene(0, 0), S_OK);
    ASSERT_EQ(pipeline.SetDepthOfFieldByFnumber(6.5f, 0.05f, 0.024f), S_OK);
    Fill(m_output, D3DCOLOR_XRGB(1, 2, 3));
    for (bool enabled : {false, true}) {
        pipeline.SetDepthOfFieldEnable(enabled);
        Capture::clear();
        EXPECT_EQ(pipeline.ApplyDepthOfFieldFilter(-1, -1, PFXTF_ENABLEDEPTHOFFIELD, 1.0f, 0, true), E_FAIL);
        EXPECT_NE(Capture::text().find("CPostEffect::ApplyDepthOfFieldFilter(): Call while BeginPostEffectScene() "
                                       "and EndPostEffectScene().\n"),
                  std::string::npos);
        EXPECT_EQ(pipeline.GetDepthOfFieldEnable(), enabled);
        EXPECT_FALSE(pipeline.GetInBeginEnd());
    }
    EXPECT_EQ(ReadPixel(m_output, 20, 20) & 0xFFFFFF, 0x010203u);
}

} // namespace
