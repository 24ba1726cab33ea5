// The glare stage's frame on the real device: the frame values (intensity, level offset, bloom weights), the
// stages each preset runs and skips, the bloom's energy within its level weights, the star's streak
// directions, the afterimage's fresh and kept parts over frames, the refusals of GenerateGlare; and the tone
// map to a surface (automatic dither, sRGB write, viewport clipping, the box copy, blend state, the written
// pixels against the reference).
#include "GlareTestFixture.h"
#include "gpu/GPUDevice.h"
#include "gpu/GPUEffect.h"
#include "gpu/GPUTexture.h"

#include <cfloat>
#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxRenderGlare : public PfxTest::GlareTest {
protected:
    static constexpr int GW = 32, GH = 16;

    // A float16 scene four times the glare's size: dark ground and a few bright points.
    CRenderTexture* Scene(int scale = 4, float peak = 200.0f)
    {
        const int w = GW * scale, h = GH * scale;
        PfxRef::Image image(w, h, PfxRef::Color(0.05f, 0.05f, 0.05f, 1.0f));
        const int points[3][2] = {{w / 2, h / 2}, {w / 5, h / 4}, {3 * w / 4, 3 * h / 4}};
        for (const auto& p : points)
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    image.at(p[0] + dx, p[1] + dy) = PfxRef::Color(peak, peak, peak, 1.0f);
        return Source(image, GPUFMT_A16B16G16R16F);
    }

    CRenderGlare* Glare(bool ghost = true, bool afterimage = true, int streaks = 8)
    {
        RENDERGLARE_PARAM p = Param(GW, GH);
        p.m_bGhost = ghost;
        p.m_bAfterimage = afterimage;
        p.m_nMaxStarStreaks = streaks;
        return MakeGlare(p);
    }

    HRESULT Generate(CRenderGlare* glare, CRenderTexture* scene, int shape, float intensity = 1.0f,
                     const CGlareDef* user = nullptr, float threshold = 1.0f, float afterimageScale = 0.1f,
                     float roll = 0.0f)
    {
        return InScene([&] {
            return glare->GenerateGlare(scene, 1.0f, intensity, threshold, FXBPT_THRESHOLD, 1.0f, shape, user,
                                        afterimageScale, roll, false);
        });
    }

    static double Sum(const PfxRef::Image& image, int channel = 0)
    {
        double s = 0.0;
        for (const PfxRef::Color& c : image.pixels) s += c[channel];
        return s;
    }
};

} // namespace

TEST_F(PfxRenderGlare, FrameValuesAndRefusals)
{
    CRenderGlare* glare = Glare();
    CRenderTexture* quarter = Scene(4);
    CRenderTexture* half = Scene(2);
    CRenderTexture* eighth = Scene(8);
    Capture capture;
    // Refused before anything is set.
    EXPECT_EQ(glare->GenerateGlare(nullptr, 1, 1, 1, 1, 1, PFXGS_STANDARD, nullptr, 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(glare->GenerateGlare(quarter, 1, 1, 1, 1, 1, PFXGS_NUM, nullptr, 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(glare->GenerateGlare(quarter, 1, 1, 1, 1, 1, -2, nullptr, 0, 0, false), E_INVALIDARG);
    EXPECT_EQ(glare->GetGlareDef(), nullptr);
    // Shape -1 without a user definition: E_FAIL, nothing drawn.
    EXPECT_EQ(glare->GenerateGlare(quarter, 1, 1, 1, 1, 1, -1, nullptr, 0, 0, false), E_FAIL);

    // The level offset: 0 for a quarter of the source width, 1 for half, -1 for an eighth.
    const struct {
        CRenderTexture* scene;
        int offset;
    } offsets[] = {{quarter, 0}, {half, 1}, {eighth, -1}};
    for (const auto& o : offsets) {
        ASSERT_EQ(Generate(glare, o.scene, PFXGS_BLOOM), S_OK);
        EXPECT_EQ(glare->GetBloomLevelOffset(), o.offset);
    }
    // Intensity 0.035 M glareLum intensity; a negative intensity is 1.0.
    ASSERT_EQ(Generate(glare, quarter, PFXGS_CHEAPLENSCAMERA, 0.5f), S_OK);
    EXPECT_FLOAT_EQ(glare->GetGlareIntensity(), 0.035f * 64.0f * 1.2f * 0.5f);
    ASSERT_EQ(Generate(glare, quarter, PFXGS_CHEAPLENSCAMERA, -3.0f), S_OK);
    EXPECT_EQ(glare->GetIntensityScale(), 1.0f);
    EXPECT_FLOAT_EQ(glare->GetGlareIntensity(), 0.035f * 64.0f * 1.2f);
    // Base weight 2^-(F - 1) x 2.2 x gain with F = 2.
    EXPECT_FLOAT_EQ(glare->GetBloomBaseWeight(), 0.5f * 2.2f);
    // Bloom scale 1 leaves the bloom luminance unscaled; scale 2 with 6 active levels (a 64-wide glare):
    // N = 4, 4 / (4 + 4 - 1.4142).
    const float B = 1.2f * glare->GetGlareIntensity();
    EXPECT_FLOAT_EQ(glare->GetBloomLuminance(), B);
    CRenderGlare* wide = MakeGlare(Param(64, 32));
    ASSERT_EQ(Generate(wide, Scene(8), PFXGS_CHEAPLENSCAMERA, -3.0f), S_OK);
    ASSERT_EQ(wide->GetNumActiveBloomGaussianLevels(), 6);
    wide->SetBloomScale(2.0f);
    EXPECT_NEAR(wide->GetBloomLuminance(), B * 4.0f / (4.0f + 4.0f - std::sqrt(2.0f)), 1e-5f * B);
    glare->SetBloomScale(2.0f);
    // Level weights s^i g^i.
    glare->SetBloomLevelGain(1.5f);
    EXPECT_FLOAT_EQ(glare->GetBloomLevelWeight(3), 27.0f);
    // Star weight 0.04 x star luminance x intensity; the glare size scale (w / 320) (1 / (2 tanHalfFov))^e.
    EXPECT_FLOAT_EQ(glare->GetStarLuminance(), 0.04f * 1.0f * glare->GetGlareIntensity());
    glare->SetRenderScenePerspective(0.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(glare->GetGlareSizeScale(0.5f), 32.0f / 320.0f);
}

TEST_F(PfxRenderGlare, StagesRunAndSkipPerPreset)
{
    CRenderGlare* glare = Glare();
    CRenderTexture* scene = Scene();
    PfxTest::LevelGuard guard;
    gPfxTraceLevel = 2;
    // From the preset table: glare, ghost, star luminance and afterimage duration, luminance.
    const struct {
        int shape;
        bool star, ghost, afterimage;
    } rows[] = {
        {PFXGS_DISABLE, false, false, false},        {PFXGS_BLOOM, false, false, false},
        {PFXGS_LENSFLARE, false, true, true},        {PFXGS_STANDARD, true, true, true},
        {PFXGS_CHEAPLENSCAMERA, true, true, true},   {PFXGS_AFTERIMAGE, true, true, true},
        {PFXGS_CROSSSCREENFILTER, true, true, true}, {PFXGS_SPECTRALCROSSFILTER, true, true, true},
        {PFXGS_SNOWCROSSFILTER, true, true, true},   {PFXGS_SPECTRALSNOWCROSS, true, true, true},
        {PFXGS_SUNNYCROSSFILTER, true, true, true},  {PFXGS_SPECTRALSUNNYCROSS, true, true, true},
        {PFXGS_HORIZONTALSTREAK, true, true, false}, {PFXGS_VERTICALSTREAK, true, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.shape);
        Capture capture;
        ASSERT_EQ(Generate(glare, scene, r.shape), S_OK);
        const std::string text = Capture::text();
        auto ran = [&](const char* stage) {
            return text.find(std::string("CRenderGlare::GenerateGlare_") + stage + "() succeeded.") !=
                std::string::npos;
        };
        auto skipped = [&](const char* stage) {
            return text.find(std::string("CRenderGlare::GenerateGlare_") + stage + "() skipped.") != std::string::npos;
        };
        EXPECT_TRUE(ran("Source"));
        EXPECT_TRUE(ran("Bloom"));
        EXPECT_EQ(ran("Star"), r.star);
        EXPECT_EQ(skipped("Star"), !r.star);
        EXPECT_EQ(ran("Ghost"), r.ghost);
        EXPECT_EQ(ran("Afterimage"), r.afterimage);
        const bool bloomOnly = !r.star && !r.ghost && !r.afterimage;
        EXPECT_EQ(glare->IsBloomOnly(), bloomOnly);
        // Bloom only and no upsample blend: the bloom went straight into the result, the composite is skipped.
        EXPECT_EQ(skipped("Composite"), bloomOnly);
        EXPECT_NE(text.find("CRenderGlare::GenerateGlare() succeeded."), std::string::npos);
        // The order of the stages.
        const size_t source = text.find("GenerateGlare_Source()"), bloom = text.find("GenerateGlare_Bloom()"),
                     star = text.find("GenerateGlare_Star()"), ghost = text.find("GenerateGlare_Ghost()"),
                     after = text.find("GenerateGlare_Afterimage()"),
                     composite = text.find("GenerateGlare_Composite()");
        EXPECT_LT(source, bloom);
        EXPECT_LT(bloom, star);
        EXPECT_LT(star, ghost);
        EXPECT_LT(ghost, after);
        EXPECT_LT(after, composite);
    }
    // A glare with no star, ghost or afterimage textures runs the bloom alone whatever the preset.
    CRenderGlare* plain = Glare(false, false, 0);
    Capture capture;
    ASSERT_EQ(Generate(plain, scene, PFXGS_STANDARD), S_OK);
    EXPECT_TRUE(plain->IsBloomOnly());
}

TEST_F(PfxRenderGlare, BloomKeepsTheEnergyOfItsLevelWeights)
{
    CRenderGlare* glare = Glare(false, false, 0);
    CRenderTexture* scene = Scene();
    ASSERT_EQ(Generate(glare, scene, PFXGS_BLOOM), S_OK);
    // The bright pass: (c - 1) / M per channel over the reduced scene.
    const PfxRef::Image bright = ReadBack(glare->GetGlareSource()->GetTexture(1));
    const double brightSum = Sum(bright);
    ASSERT_GT(brightSum, 0.0);
    // Every level's blur and resampling keep the mean, so the composed result holds the sum of the level
    // weights B / (s g)^i times the bright energy (less what the borders cut off).
    double weights = 0.0;
    for (int i = 0; i < glare->GetNumActiveBloomGaussianLevels(); ++i)
        weights += glare->GetBloomLuminance() / glare->GetBloomLevelWeight(i);
    const PfxRef::Image result = ReadBack(glare->GetGlareResult());
    const double resultSum = Sum(result);
    EXPECT_GT(resultSum, 0.6 * weights * brightSum);
    EXPECT_LT(resultSum, 1.05 * weights * brightSum);
    for (const PfxRef::Color& c : result.pixels) EXPECT_GE(c.r, 0.0f);
    // The brightest glare pixel lies over the brightest source point (the centre of the image).
    int bx = 0, by = 0;
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x)
            if (result.at(x, y).r > result.at(bx, by).r) bx = x, by = y;
    EXPECT_NEAR(bx, GW / 2, 1);
    EXPECT_NEAR(by, GH / 2, 1);
}

TEST_F(PfxRenderGlare, StarStreaksFollowTheirLines)
{
    CRenderGlare* glare = Glare(false, false, 8);
    // One bright point in the middle.
    PfxRef::Image image(4 * GW, 4 * GH, PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f));
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) image.at(2 * GW + dx, 2 * GH + dy) = PfxRef::Color(500.0f, 500.0f, 500.0f, 1.0f);
    CRenderTexture* scene = Source(image, GPUFMT_A16B16G16R16F);
    const int cx = GW / 2, cy = GH / 2;
    struct Case {
        int shape;
        bool horizontal, vertical;
    };
    const Case cases[] = {{PFXGS_HORIZONTALSTREAK, true, false},
                          {PFXGS_VERTICALSTREAK, false, true},
                          {PFXGS_STANDARD, true, true}}; // "Cross", inclination 0: a plus
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        ASSERT_EQ(Generate(glare, scene, c.shape, 1.0f, nullptr, 1.0f, 0.0f), S_OK);
        const PfxRef::Image star = ReadBack(glare->GetStarResult());
        const float centre = star.at(cx, cy).r;
        ASSERT_GT(centre, 0.0f);
        const float left = star.at(cx - 5, cy).r, right = star.at(cx + 5, cy).r;
        const float up = star.at(cx, cy - 4).r, down = star.at(cx, cy + 4).r;
        const float diagonal = star.at(cx + 4, cy + 4).r;
        EXPECT_EQ(left > 1e-4f * centre && right > 1e-4f * centre, c.horizontal) << left << " " << right;
        EXPECT_EQ(up > 1e-4f * centre && down > 1e-4f * centre, c.vertical) << up << " " << down;
        EXPECT_LT(diagonal, 1e-4f * centre);
    }
    // The cross turns with the camera roll: a quarter turn swaps nothing, an eighth puts it on the diagonals.
    ASSERT_EQ(Generate(glare, scene, PFXGS_STANDARD, 1.0f, nullptr, 1.0f, 0.0f, 3.1415927f / 4.0f), S_OK);
    const PfxRef::Image turned = ReadBack(glare->GetStarResult());
    const float centre = turned.at(cx, cy).r;
    EXPECT_GT(turned.at(cx + 4, cy + 4).r + turned.at(cx + 4, cy - 4).r, 1e-4f * centre);
    EXPECT_LT(turned.at(cx + 6, cy).r, 1e-4f * centre);
}

TEST_F(PfxRenderGlare, AfterimageAddsTheFreshImageToTheKeptHistory)
{
    CRenderGlare* glare = Glare(false, true, 0);
    CRenderTexture* scene = Scene();
    const float fScale = 0.1f;
    ASSERT_EQ(Generate(glare, scene, PFXGS_AFTERIMAGE, 1.0f, nullptr, 1.0f, fScale), S_OK);
    const PfxRef::Image first = ReadBack(glare->GetAfterimageTexture(-1, -1));
    ASSERT_GT(Sum(first), 0.0);
    ASSERT_EQ(Generate(glare, scene, PFXGS_AFTERIMAGE, 1.0f, nullptr, 1.0f, fScale), S_OK);
    const PfxRef::Image input = ReadBack(glare->GetBloomLevelInfo(0)->m_pLevelSource);
    const PfxRef::Image second = ReadBack(glare->GetAfterimageTexture(-1, -1));
    // h = 1.6 (float glare), t = 0.1 / 6: fresh = 1 - 0.5^(h^2 t / 0.05) times luminance 1 x 0.125 x intensity,
    // keep = 0.5^((t / h) / 0.05); the result less 1/32767, at least 0.
    const float t = fScale / 6.0f;
    const float fresh = (1.0f - std::pow(0.5f, 1.6f * 1.6f * t / 0.05f)) * 0.125f * glare->GetGlareIntensity();
    const float keep = std::pow(0.5f, (t / 1.6f) / 0.05f);
    PfxRef::Image expected(GW, GH);
    for (int i = 0; i < GW * GH; ++i) {
        const PfxRef::Color& in = input.pixels[size_t(i)];
        const PfxRef::Color& prev = first.pixels[size_t(i)];
        for (int k = 0; k < 4; ++k)
            expected.pixels[size_t(i)][k] = std::max(in[k] * fresh + prev[k] * keep - 1.0f / 32767.0f, 0.0f);
    }
    PfxRef::Quantize(expected, PfxRef::TARGET_FLOAT16);
    std::string report;
    EXPECT_TRUE(PfxRef::Compare(second, expected, PfxRef::TARGET_FLOAT16, &report, 3)) << report;
    // Skipping the afterimage leaves the history alone.
    const int active = glare->GetAfterimageGeneration(0)->GetActiveTexture();
    ASSERT_EQ(InScene([&] {
                  return glare->GenerateGlare(scene, 1.0f, 1.0f, 1.0f, 1, 1.0f, PFXGS_AFTERIMAGE, nullptr, fScale, 0.0f,
                                              true);
              }),
              S_OK);
    EXPECT_EQ(glare->GetAfterimageGeneration(0)->GetActiveTexture(), active);
}

// ---- tone map to surface ---------------------------------------------------------------------------------

TEST_F(PfxRenderGlare, TonemapAutomaticDitherByTheDestinationFormat)
{
    CRenderGlare* glare = Glare(false, false, 0);
    PfxRef::Image image(GW, GH, PfxRef::Color(0.25f, 0.5f, 0.75f, 1.0f));
    CRenderTexture* scene = Source(image, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> alpha(0.0f, 0.0f, 0.0f, 1.0f);
    const TEXSHADERHANDLES& hfx = m_util->RefShaderSet().hfx;
    const struct {
        EGPU_FORMAT format;
        float dither;
    } cases[] = {{GPUFMT_A2R10G10B10, 0.0009775171f},
                 {GPUFMT_A8R8G8B8, 0.003921569f},
                 {GPUFMT_R5G6B5, 0.032258064f},
                 {GPUFMT_A16B16G16R16F, -1.0f}}; // no dither: the parameter is not touched
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        CRenderTexture* dst = MakeTexture(GW, GH, c.format);
        const VECTORT4<float> sentinel(-1.0f);
        m_util->GetEffect()->SetVectorArray(hfx.fParam_DitherOffsetScale, &sentinel, 1);
        ASSERT_EQ(InScene([&] {
                      return glare->TonemapToSurface(dst->GetGPURenderSurface(), true, 0, 0, 0, 0, scene, 0.0f, false,
                                                     1.0f, HDRTMAP_REINHARD, 64.0f, 1.0f, -FLT_MAX, nullptr, nullptr,
                                                     1.0f, &alpha, nullptr, 0, 0, 0.0f);
                  }),
                  S_OK);
        VECTORT4<float> v;
        m_util->GetEffect()->GetValue(hfx.fParam_DitherOffsetScale, &v);
        EXPECT_FLOAT_EQ(v.x, c.dither);
    }
    // Without a destination -FLT_MAX means no dither (never -FLT_MAX into the shader).
    CRenderTexture* dst = MakeTexture(GW, GH, GPUFMT_A8R8G8B8);
    const VECTORT4<float> sentinel(-1.0f);
    m_util->GetEffect()->SetVectorArray(hfx.fParam_DitherOffsetScale, &sentinel, 1);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
    GPUVIEWPORT vp;
    vp.Width = GW;
    vp.Height = GH;
    Gpu()->SetViewport(&vp);
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(nullptr, false, GW, GH, 0, 0, scene, 0.0f, false, 1.0f,
                                                 HDRTMAP_REINHARD, 64.0f, 1.0f, -FLT_MAX, nullptr, nullptr, 1.0f,
                                                 &alpha, nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    VECTORT4<float> v;
    m_util->GetEffect()->GetValue(hfx.fParam_DitherOffsetScale, &v);
    EXPECT_EQ(v.x, -1.0f);
    // Drawn into the target already bound (the glare's vignette is on by default: off for the check).
    glare->SetVignetteEnable(false);
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(nullptr, false, GW, GH, 0, 0, scene, 0.0f, false, 1.0f,
                                                 HDRTMAP_REINHARD, 64.0f, 1.0f, -FLT_MAX, nullptr, nullptr, 1.0f,
                                                 &alpha, nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    const PfxRef::Image drawn = ReadBack(dst);
    EXPECT_NEAR(drawn.at(3, 3).b, PfxRef::ReinhardCurve(0.75f, PfxRef::Curve{64.0f, 1.0f}), 1.0f / 255.0f);
}

TEST_F(PfxRenderGlare, TonemapWritesSceneAndGlareThroughTheToneMap)
{
    CRenderGlare* glare = Glare(false, false, 0);
    PfxRef::Image sceneImage = PfxRef::Image::HdrRamp(GW, GH, 8.0f);
    CRenderTexture* scene = Source(sceneImage, GPUFMT_A16B16G16R16F);
    PfxRef::Image glareImage(GW, GH);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) glareImage.at(x, y) = PfxRef::Color(0.02f * x, 0.01f * y, 0.1f, 0.0f);
    PfxRef::Quantize(glareImage, PfxRef::TARGET_FLOAT16);
    Upload(glare->GetGlareResult(), glareImage);
    CRenderTexture* dst = MakeTexture(GW, GH, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> alpha(0.0f, 0.0f, 0.0f, 1.0f);
    glare->SetVignetteEnable(false);
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(dst->GetGPURenderSurface(), true, 0, 0, 0, 0, scene, 0.5f, false, 1.0f,
                                                 HDRTMAP_REINHARD, 64.0f, 1.0f, 0.0f, nullptr, nullptr, 2.0f, &alpha,
                                                 nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    PfxRef::ToneMap t;
    t.op = HDRTMAP_REINHARD;
    t.curve = PfxRef::Curve{64.0f, 1.0f};
    t.exposure = 2.0f;
    t.glareScale = 0.5f;
    t.alphaWeights = PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f);
    PfxRef::Image expected(GW, GH);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x)
            expected.at(x, y) = PfxRef::ToneMapPixel(t, sceneImage.at(x, y), glareImage.at(x, y), 0, 0, 0);
    ExpectMatches(dst, expected);

    // Glare scale 0: the zero texture stands in for the glare.
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(dst->GetGPURenderSurface(), true, 0, 0, 0, 0, scene, 0.0f, false, 1.0f,
                                                 HDRTMAP_REINHARD, 64.0f, 1.0f, 0.0f, nullptr, nullptr, 2.0f, &alpha,
                                                 nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x)
            expected.at(x, y) = PfxRef::ToneMapPixel(t, sceneImage.at(x, y), PfxRef::Color(), 0, 0, 0);
    ExpectMatches(dst, expected);
}

TEST_F(PfxRenderGlare, TonemapViewportGammaBlendAndBoxCopy)
{
    CRenderGlare* glare = Glare(false, false, 0);
    const VECTORT4<float> alpha(0.0f, 0.0f, 0.0f, 1.0f);
    glare->SetVignetteEnable(false);

    // A rectangle from x = -10, 100 wide, in a 32-wide target: viewport (0, 0, 90 clipped to 32), the quad at
    // -10: pixel 0 shows scene u = 10.5 / 100.
    PfxRef::Image ramp(100, GH);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < 100; ++x) ramp.at(x, y) = PfxRef::Color(x / 100.0f, 0.5f, 0.25f, 1.0f);
    CRenderTexture* wide = Source(ramp, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(GW, GH, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(nullptr, false, 100, 8, -10, 0, wide, 0.0f, false, 1.0f, -1, 64.0f,
                                                 1.0f, 0.0f, nullptr, nullptr, 1.0f, &alpha, nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    GPUVIEWPORT vp;
    Gpu()->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Y, 0u);
    EXPECT_EQ(vp.Width, uint32_t(GW));
    EXPECT_EQ(vp.Height, 8u);
    const PfxRef::Image drawn = ReadBack(dst);
    EXPECT_NEAR(drawn.at(0, 0).r, 0.10f, 2e-3f);
    EXPECT_NEAR(drawn.at(5, 0).r, 0.15f, 2e-3f);

    // The box copy: radius 3 is clamped to 1, taps half a texel from the centre: a one-texel checkerboard
    // becomes flat grey; radius -0.4 gives taps 0.2 texel away, which keep most of each texel.
    PfxRef::Image checker = PfxRef::Image::Checkerboard(GW, GH, 1, PfxRef::Color(1.0f), PfxRef::Color(0.0f));
    CRenderTexture* checkerTex = Source(checker, GPUFMT_A16B16G16R16F);
    const struct {
        float radius;
        float expectedWhite;
    } boxes[] = {{3.0f, 0.5f}, {-0.4f, 0.8f * 0.8f + 0.2f * 0.2f}};
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.radius);
        ASSERT_EQ(InScene([&] {
                      return glare->TonemapToSurface(dst->GetGPURenderSurface(), true, 0, 0, 0, 0, checkerTex, 0.0f,
                                                     false, 1.0f, -1, 64.0f, 1.0f, 0.0f, nullptr, nullptr, 1.0f, &alpha,
                                                     nullptr, 0, PFXRSF_CONVOLUTION, box.radius);
                  }),
                  S_OK);
        const PfxRef::Image boxed = ReadBack(dst);
        const int wx = checker.at(4, 4).r > 0.5f ? 4 : 5;
        EXPECT_NEAR(boxed.at(wx, 4).r, box.expectedWhite, 2e-3f);
    }

    // Blend mode 2 adds to the destination and leaves blending off behind it.
    PfxRef::Image flat(GW, GH, PfxRef::Color(0.25f, 0.25f, 0.25f, 1.0f));
    CRenderTexture* flatTex = Source(flat, GPUFMT_A16B16G16R16F);
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_EQ(InScene([&] {
                      return glare->TonemapToSurface(dst->GetGPURenderSurface(), true, 0, 0, 0, 0, flatTex, 0.0f, false,
                                                     1.0f, -1, 64.0f, 1.0f, 0.0f, nullptr, nullptr, 1.0f, &alpha,
                                                     nullptr, pass == 0 ? 0 : 2, 0, 0.0f);
                  }),
                  S_OK);
    EXPECT_NEAR(ReadBack(dst).at(7, 7).r, 0.5f, 2e-3f);
    EXPECT_EQ(Gpu()->GetBlendMode(), EGPURSF_BLEND_NONE);

    // Gamma correction with gamma 0 on a destination with sRGB writes: the device converts, the shader does
    // not; the sRGB write state is off afterwards.
    CRenderTexture* rgba8 = MakeTexture(GW, GH, GPUFMT_A8R8G8B8);
    const bool srgb = (rgba8->GetGPURenderSurface()->GetFormatCapability() & 0x40000u) != 0;
    ASSERT_EQ(InScene([&] {
                  return glare->TonemapToSurface(rgba8->GetGPURenderSurface(), true, 0, 0, 0, 0, flatTex, 0.0f, true,
                                                 0.0f, HDRTMAP_LINEAR, 64.0f, 1.0f, 0.0f, nullptr, nullptr, 1.0f,
                                                 &alpha, nullptr, 0, 0, 0.0f);
              }),
              S_OK);
    EXPECT_EQ(Gpu()->GetSRGBWriteMode(), 0);
    const float linear = 0.25f;
    const float expected = srgb ? 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f : std::pow(linear, 1.0f / 2.2f);
    EXPECT_NEAR(ReadBack(rgba8).at(3, 3).r, expected, 2.0f / 255.0f) << (srgb ? "sRGB write" : "shader gamma 2.2");
}

TEST_F(PfxRenderGlare, BloomTintsTheOuterLevelsFromTheChromaticLevel)
{
    // 8 levels on a glare a quarter of the scene's width: tints start at level 4 + 0 - 1 = 3 and run blue,
    // green, red, blue, green; far from a point light the tinted levels colour the bloom, near it the untinted
    // levels 0 to 2 dominate.
    RENDERGLARE_PARAM p = Param(256, 128);
    p.m_bGhost = false;
    p.m_bAfterimage = false;
    CRenderGlare* glare = MakeGlare(p);
    ASSERT_EQ(glare->GetGlareParam().m_nBloomGaussianLevels, 8);
    PfxRef::Image image(1024, 512, PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f));
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) image.at(508 + dx, 252 + dy) = PfxRef::Color(1000.0f, 1000.0f, 1000.0f, 1.0f);
    CRenderTexture* scene = Source(image, GPUFMT_A16B16G16R16F);
    CGlareDef tinted, plain;
    tinted.SetUserDefined("tinted", 1.0f, 1.0f, 0.4f, 4, 0.0f, 1.0f, 0.0f, false, 0.0f, 0, 0, 0, 0, 0, false, 0.0f,
                          false, 0.0f, 0.0f, 0.0f);
    plain.SetUserDefined("plain", 1.0f, 1.0f, 0.0f, 4, 0.0f, 1.0f, 0.0f, false, 0.0f, 0, 0, 0, 0, 0, false, 0.0f, false,
                         0.0f, 0.0f, 0.0f);
    ASSERT_EQ(Generate(glare, scene, -1, 1.0f, &plain), S_OK);
    const PfxRef::Color grey = ReadBack(glare->GetGlareResult()).at(128 + 40, 64);
    EXPECT_NEAR(grey.r, grey.b, 1e-3f * grey.b);
    ASSERT_GT(grey.r, 0.0f);
    ASSERT_EQ(Generate(glare, scene, -1, 1.0f, &tinted), S_OK);
    const PfxRef::Color outer = ReadBack(glare->GetGlareResult()).at(128 + 40, 64);
    EXPECT_GT(std::fabs(outer.r / outer.b - 1.0f), 0.1f);
    EXPECT_GT(std::fabs(outer.g / outer.b - 1.0f), 0.1f);
    const PfxRef::Color inner = ReadBack(glare->GetGlareResult()).at(128, 64);
    EXPECT_NEAR(inner.r / inner.b, 1.0f, 0.1f);
}

TEST_F(PfxRenderGlare, GhostsLieMirroredThroughTheCentre)
{
    CRenderGlare* glare = Glare(true, false, 0);
    // One bright point in the upper right quarter of the scene.
    PfxRef::Image image(4 * GW, 4 * GH, PfxRef::Color(0.0f, 0.0f, 0.0f, 1.0f));
    const int px = 3 * GW + 4, py = GH;
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) image.at(px + dx, py + dy) = PfxRef::Color(500.0f, 500.0f, 500.0f, 1.0f);
    CRenderTexture* scene = Source(image, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(Generate(glare, scene, PFXGS_LENSFLARE, 1.0f, nullptr, 1.0f, 0.0f), S_OK);
    // The first pass: every ghost is a copy scaled by a negative factor (-0.25 to -1) about the centre, so
    // nearly all its light lies in the lower left quarter (the sources are blurred bloom levels, whose tails
    // reach a little beyond), on the line from the centre to the mirrored point.
    const PfxRef::Image first = ReadBack(glare->GetGhostGeneration()->GetTexture(1));
    const float cx = GW / 2.0f, cy = GH / 2.0f;
    const float mx = cx - ((px + 2) / 4.0f - cx), my = cy - ((py + 2) / 4.0f - cy); // the mirrored point (scale -1)
    double inside = 0.0, total = 0.0;
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) {
            const float e = first.at(x, y).r;
            total += e;
            if (x + 0.5f <= cx + 1.0f && y + 0.5f >= cy - 1.0f) inside += e;
        }
    ASSERT_GT(total, 0.0);
    EXPECT_GT(inside, 0.85 * total);
    // The brightest ghost lies on that line, between the centre and the full-size mirror (scale -1).
    int bx = 0, by = 0;
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x)
            if (first.at(x, y).r > first.at(bx, by).r) bx = x, by = y;
    const float ux = mx - cx, uy = my - cy, length = std::sqrt(ux * ux + uy * uy);
    const float vx = bx + 0.5f - cx, vy = by + 0.5f - cy;
    EXPECT_LT(std::fabs(ux * vy - uy * vx) / length, 1.5f) << bx << " " << by;
    EXPECT_GT(ux * vx + uy * vy, 0.0f);
    EXPECT_LT(std::sqrt(vx * vx + vy * vy), length + 1.5f);
}

TEST_F(PfxRenderGlare, ResizeWorksAndUpsampledResult)
{
    // A glare fed through a resize work (the scene eight times the glare's width) and an upsampled result.
    RENDERGLARE_PARAM p = Param(GW, GH, 8 * GW, 8 * GH);
    p.m_bResizeWorks = true;
    p.m_fResultUpsampleBlend = 0.5f;
    p.m_bGhost = false;
    p.m_bAfterimage = false;
    CRenderGlare* glare = MakeGlare(p);
    ASSERT_EQ(glare->GetNumResizeWorks(), 2);
    ASSERT_NE(glare->GetGlareResultUpsample(), nullptr);
    CRenderTexture* scene = Scene(8);
    ASSERT_EQ(Generate(glare, scene, PFXGS_BLOOM), S_OK);
    // The works hold the reduced scene: the bright centre point survives each halving.
    const PfxRef::Image work = ReadBack(glare->GetResizeWork(1));
    EXPECT_EQ(glare->GetResizeWork(1)->GetWidth(), uint32_t(2 * GW));
    EXPECT_GT(work.at(GW, GH).r, 1.0f);
    // Bloom only with an upsample blend: the composite resamples the result into the upsampled copy.
    EXPECT_EQ(glare->GetGlareResultEffectiveTexture(), glare->GetGlareResultUpsample());
    const PfxRef::Image up = ReadBack(glare->GetGlareResultUpsample());
    const PfxRef::Image result = ReadBack(glare->GetGlareResult());
    EXPECT_GT(up.at(GW, GH).r, 0.0f);
    // The resample keeps the mean: the copy's mean equals the result's within the blend's spread.
    EXPECT_NEAR(Sum(up) / (up.width * up.height), Sum(result) / (result.width * result.height),
                0.05 * Sum(result) / (result.width * result.height));
}
