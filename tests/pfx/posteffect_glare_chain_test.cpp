// The glare of the scene end on the real device against the CPU reference chain: a pipeline configured as an
// application configures it (glare quality, init record, shape, glare parameters, exposure, vignette) runs
// one frame on an HDR scene with bright spots; the glare image the final tone map samples is read back and
// compared with the chain computed from the scene buffer as the stage read it, and so is every intermediate
// buffer on the way when the chain disagrees. A wrong parameter in the reference must show; and the final
// tone map of scene and reference glare must give the frame the device wrote.
#include "PfxCpuGlareChainReference.h"
#include "gpu/TextureTestFixture.h"
#include "ppfxposteffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// The worst excess of |actual - expected| over relative x |expected| + floor x (peak of expected), and where.
struct Difference {
    float excess = 0.0f, actual = 0.0f, expected = 0.0f, peak = 0.0f;
    int x = 0, y = 0, channel = 0;
    bool sized = true;
    std::string Report() const
    {
        if (!sized) return "the sizes differ";
        char text[200];
        std::snprintf(text, sizeof text, "worst texel (%d, %d) channel %d: device %g, reference %g (peak %g)", x, y,
                      channel, double(actual), double(expected), double(peak));
        return text;
    }
};

Difference Differ(const PfxRef::Image& actual, const PfxRef::Image& expected, float relative, float floor)
{
    Difference d;
    if (actual.width != expected.width || actual.height != expected.height) {
        d.sized = false;
        d.excess = 1.0f;
        return d;
    }
    for (const PfxRef::Color& c : expected.pixels)
        for (int i = 0; i < 3; ++i) d.peak = std::max(d.peak, std::fabs(c[i]));
    d.excess = -1.0f;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            for (int i = 0; i < 3; ++i) {
                const float e = expected.at(x, y)[i], a = actual.at(x, y)[i];
                const float excess = std::fabs(a - e) - (relative * std::fabs(e) + floor * d.peak);
                if (excess > d.excess) d = Difference{excess, a, e, d.peak, x, y, i, true};
            }
    return d;
}

// A pipeline configuration as an application gives it, and the glare settings it sets.
struct GlareCase {
    const char* what;
    int sceneWidth, sceneHeight, quality;
    unsigned glareBufferWidth;
    bool parts; // star, ghost and afterimage buffers made (the init record's defaults)
    int shape;
    float strength, threshold;
    int32_t brightPass;
    float remap, exposure, vignette;
};

class PfxGlareChain : public PfxTest::TextureTest {
protected:
    void TearDown() override
    {
        if (m_pipeline) {
            EXPECT_EQ(m_pipeline->Uninitialize(nullptr), S_OK);
            m_pipeline.reset();
        }
        PfxTest::TextureTest::TearDown();
    }

    static PfxRef::GlareAppSettings App(const GlareCase& c)
    {
        PfxRef::GlareAppSettings app;
        app.sceneWidth = c.sceneWidth;
        app.sceneHeight = c.sceneHeight;
        app.glareQuality = c.quality;
        app.glareBufferWidth = c.glareBufferWidth;
        if (!c.parts) {
            app.glareStarMaxStreaks = 0;
            app.glareGhost = false;
            app.glareAfterimage = false;
        }
        app.shape = c.shape;
        app.luminanceScale = c.strength;
        app.threshold = c.threshold;
        app.brightPass = c.brightPass;
        app.remapFactor = c.remap;
        app.tonemapExposure = c.exposure;
        app.vignetteIntensity = c.vignette;
        app.vignetteFovDependence = 0.05f;
        app.tanHalfFov = std::tan(0.5f * kFovY);
        return app;
    }

    CPostEffect& Configure(const GlareCase& c)
    {
        PFX_INITPARAM param;
        param.m_uiEffectBufferWidth = uint32_t(c.sceneWidth);
        param.m_uiEffectBufferHeight = uint32_t(c.sceneHeight);
        param.m_uiGlareBufferWidth = c.glareBufferWidth;
        if (!c.parts) {
            param.m_uiGlareStarMaxStreaks = 0;
            param.m_bGlareGhost = false;
            param.m_bGlareAfterimage = false;
        }
        m_pipeline.reset(new CPostEffect());
        PFX_DEVICEPARAM device = {D3DDevice(), nullptr};
        EXPECT_EQ(m_pipeline->Initialize(&device, c.quality, -1, 0, &param), S_OK) << Capture::text();
        Capture::clear();
        CPostEffect& p = *m_pipeline;
        EXPECT_EQ(p.SetGlareShape(c.shape), S_OK);
        EXPECT_EQ(p.SetGlareParameters(c.strength, c.threshold, c.brightPass, c.remap), S_OK);
        EXPECT_EQ(p.SetTonemapFunction(PFXTM_REINHARD, 4.0f), S_OK);
        EXPECT_EQ(p.SetTonemapExposure(c.exposure), S_OK);
        // The frame tone-mapped straight into the output (no tone-mapped copy filtered down to its size).
        EXPECT_EQ(p.SetTonemapResampleFilter(PFXRSF_LINEAR, 1.0f), S_OK);
        EXPECT_EQ(p.SetRenderScenePerspective(0.5f, 50.0f, kFovY), S_OK);
        EXPECT_EQ(p.SetVignetteParameters(c.vignette, 0.05f), S_OK);
        return p;
    }

    // Dark, slightly coloured ground below every threshold; bright blocks and single texels of several
    // colours and strengths, one near a corner and one on the edge, where the borders cut the blurs.
    static PfxRef::Image Scene(int w, int h)
    {
        PfxRef::Image image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.at(x, y) = PfxRef::Color(0.05f + 0.2f * x / w, 0.04f + 0.15f * y / h, 0.08f, 1.0f);
        const auto block = [&](float fx, float fy, int size, PfxRef::Color c) {
            const int x0 = int(fx * w), y0 = int(fy * h);
            for (int y = y0; y < y0 + size && y < h; ++y)
                for (int x = x0; x < x0 + size && x < w; ++x) image.at(x, y) = c;
        };
        block(0.30f, 0.35f, 4, PfxRef::Color(60.0f, 30.0f, 10.0f, 1.0f));
        block(0.62f, 0.55f, 3, PfxRef::Color(2.0f, 4.0f, 1.5f, 1.0f));
        block(0.80f, 0.25f, 1, PfxRef::Color(120.0f, 120.0f, 200.0f, 1.0f));
        block(0.02f, 0.05f, 2, PfxRef::Color(30.0f, 8.0f, 8.0f, 1.0f));
        block(0.45f, 0.99f, 6, PfxRef::Color(5.0f, 5.0f, 5.0f, 1.0f));
        block(0.10f, 0.75f, 8, PfxRef::Color(0.9f, 1.2f, 0.7f, 1.0f)); // straddles the thresholds
        return image;
    }

    // One frame: the scene written into the render-scene buffer and read back as the glare stage reads it,
    // the chain run; the glare image the tone map sampled and the output frame read back.
    void Frame(const GlareCase& c, PfxRef::Image& scene, PfxRef::Image& glare, PfxRef::Image* output = nullptr)
    {
        CPostEffect& p = *m_pipeline;
        ASSERT_EQ(p.BeginPostEffectScene(1, nullptr, 1.0f, 0, -1), S_OK);
        CRenderTexture* buffer = p.GetCurrentRenderSceneTexture();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(int(buffer->GetWidth()), c.sceneWidth);
        ASSERT_EQ(TargetOf(buffer->GetFormat()), PfxRef::TARGET_FLOAT16);
        PfxRef::Image image = Scene(c.sceneWidth, c.sceneHeight);
        Upload(buffer, image);
        scene = ReadBack(buffer);
        ASSERT_EQ(p.EndPostEffectScene(0, 0), S_OK) << Capture::text();
        CRenderTexture* result = p.GetRenderGlare()->GetGlareResultEffectiveTexture();
        ASSERT_NE(result, nullptr);
        glare = ReadBack(result);
        if (output) {
            IDirect3DSurface9* back = nullptr;
            ASSERT_EQ(D3DDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
            *output = PfxTest::ReadSurface(D3DDevice(), back, 64, 64);
            back->Release();
        }
    }

    // The device's intermediate buffers against the reference's, for the report of a disagreement.
    std::string Stages(const PfxRef::GlareChainStages& st)
    {
        CRenderGlare* g = m_pipeline->GetRenderGlare();
        std::string text;
        const auto add = [&](const char* what, CRenderTexture* t, const PfxRef::Image& ref) {
            if (!t || !ref.width) return;
            const PfxRef::Image dev = ReadBack(t);
            double sd = 0, sr = 0;
            for (size_t i = 0; i < ref.pixels.size() && i < dev.pixels.size(); ++i) {
                sd += dev.pixels[i].r + dev.pixels[i].g + dev.pixels[i].b;
                sr += ref.pixels[i].r + ref.pixels[i].g + ref.pixels[i].b;
            }
            text += std::string(what) + ": " + Differ(dev, ref, kRelative, kFloor).Report() + " sums " +
                std::to_string(sd) + " " + std::to_string(sr) + "\n";
        };
        for (int i = 0; i < g->GetNumResizeWorks() && i < int(st.reduced.size()); ++i)
            add("reduction", g->GetResizeWork(i), st.reduced[size_t(i)]);
        add("bright pass", g->GetGlareSource()->RefTexture(1), st.source);
        for (int i = 0; i < g->GetNumActiveBloomGaussianLevels() && i < int(st.levels.size()); ++i) {
            add("level", g->GetBloomLevelInfo(i)->m_pLevelSource, st.levels[size_t(i)]);
            add("enlarged level", g->GetBloomLevelInfo(i)->m_pLevelUpsample, st.enlarged[size_t(i)]);
        }
        add("result", g->GetGlareResult(), st.result);
        return text;
    }

    static constexpr float kFovY = 0.9f;
    // The device's glare within 1.5e-3 of the value plus 1e-5 of the image's peak: every buffer on the way is
    // float16, written rounded toward zero by device and reference alike; where a texel of an intermediate
    // buffer lies at a rounding step the two may keep neighbouring halves (at most 1/1024 of the value
    // apart), which the later passes carry on. Measured: at most 1.003e-3 over the cases below.
    static constexpr float kRelative = 1.5e-3f, kFloor = 1e-5f;
    std::unique_ptr<CPostEffect> m_pipeline;
};

const GlareCase kCases[] = {
    // The extension's end-to-end configuration: quality 0, bloom, threshold 0.6.
    {"end to end", 320, 180, 0, 0, true, PFXGS_BLOOM, 1.0f, 0.6f, PFXGBP_THRESHOLD, 1.0f, 2.0f, 0.0f},
    // The demo's: quality 2, a glare a quarter of the frame wide, bloom of strength 6, threshold 0.5 with
    // the remapping bright pass (remap factor 1: by luminance).
    {"demo", 320, 180, 2, 80, true, PFXGS_BLOOM, 6.0f, 0.5f, PFXGBP_THRESHOLD_REMAP, 1.0f, 1.5f, 0.0f},
    // The pipeline's glare defaults (threshold 0: the scene copied, scaled) on a small frame.
    {"defaults", 160, 90, 2, 0, true, PFXGS_BLOOM, 1.0f, 0.0f, PFXGBP_THRESHOLD_REMAP, 1.0f, 1.0f, 0.0f},
    // Six levels (reduced and enlarged ones), the remapping bright pass with a white point, the vignette.
    {"six levels", 320, 180, 4, 0, true, PFXGS_BLOOM, 2.0f, 1.0f, PFXGBP_THRESHOLD_REMAP, 4.0f, 1.0f, 0.8f},
    // A tinted shape made bloom-only by the init record (no star, ghost or afterimage buffers).
    {"tinted levels", 320, 180, 4, 0, false, PFXGS_CROSSSCREENFILTER, 1.5f, 0.8f, PFXGBP_THRESHOLD, 1.0f, 1.0f,
     0.0f},
};

TEST_F(PfxGlareChain, DeviceGlareEqualsTheReferenceChain)
{
    for (const GlareCase& c : kCases) {
        SCOPED_TRACE(c.what);
        CPostEffect& p = Configure(c);
        const PfxRef::GlareChainSettings s = PfxRef::GlareChainSettingsFor(App(c));
        ASSERT_TRUE(PfxRef::Supported(s));
        ASSERT_TRUE(s.enabled);
        // The settings describe the buffers the pipeline made.
        CRenderGlare* g = p.GetRenderGlare();
        ASSERT_EQ(int(g->GetGlareSource()->RefTexture(1)->GetWidth()), s.width);
        ASSERT_EQ(int(g->GetGlareSource()->RefTexture(1)->GetHeight()), s.height);
        ASSERT_EQ(g->GetNumResizeWorks(), int(s.resizeWidths.size()));

        PfxRef::Image scene, glare;
        Frame(c, scene, glare);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(g->GetNumActiveBloomGaussianLevels(), int(s.levels.size()));
        PfxRef::GlareChainStages stages;
        const PfxRef::Image expected = PfxRef::GlareChain(scene, s, &stages);
        const Difference d = Differ(glare, expected, kRelative, kFloor);
        EXPECT_LE(d.excess, 0.0f) << d.Report() << "\n" << Stages(stages);
        ASSERT_EQ(expected.width, s.upsampleWidth); // every case enlarges the result for the tone map
        EXPECT_EQ(p.Uninitialize(nullptr), S_OK);
        m_pipeline.reset();
    }
}

TEST_F(PfxGlareChain, AWrongSettingInTheReferenceShows)
{
    // The end-to-end configuration; the reference made with one value off must disagree with the device.
    const GlareCase& c = kCases[0];
    Configure(c);
    PfxRef::Image scene, glare;
    Frame(c, scene, glare);
    ASSERT_FALSE(HasFatalFailure());
    const PfxRef::GlareAppSettings right = App(c);
    ASSERT_LE(Differ(glare, PfxRef::GlareChain(scene, PfxRef::GlareChainSettingsFor(right)), kRelative, kFloor).excess,
              0.0f);
    const struct {
        const char* what;
        void (*change)(PfxRef::GlareAppSettings&);
    } wrong[] = {
        {"threshold 10 % high", [](PfxRef::GlareAppSettings& a) { a.threshold *= 1.1f; }},
        {"threshold 10 % low", [](PfxRef::GlareAppSettings& a) { a.threshold *= 0.9f; }},
        {"strength 2 % low", [](PfxRef::GlareAppSettings& a) { a.luminanceScale *= 0.98f; }},
        {"exposure 2 % high", [](PfxRef::GlareAppSettings& a) { a.tonemapExposure *= 1.02f; }},
        {"the luminance bright pass", [](PfxRef::GlareAppSettings& a) { a.brightPass = PFXGBP_THRESHOLD_REMAP; }},
    };
    for (const auto& w : wrong) {
        PfxRef::GlareAppSettings app = right;
        w.change(app);
        const Difference d = Differ(glare, PfxRef::GlareChain(scene, PfxRef::GlareChainSettingsFor(app)), kRelative,
                                    kFloor);
        EXPECT_GT(d.excess, 0.0f) << w.what << " passes unnoticed";
    }
}

TEST_F(PfxGlareChain, ToneMapOfTheSceneAndTheReferenceGlareIsTheFrame)
{
    // The demo's configuration: the frame on the 64 x 64 back buffer is the REINHARD tone map (M = 4) of the
    // scene and the reference glare, both read bilinearly over the frame, within 1 LSB (the device's dither of
    // an 8-bit output moves a pixel by less than that).
    const GlareCase& c = kCases[1];
    Configure(c);
    PfxRef::Image scene, glare, output;
    Frame(c, scene, glare, &output);
    ASSERT_FALSE(HasFatalFailure());
    const PfxRef::GlareChainSettings s = PfxRef::GlareChainSettingsFor(App(c));
    const PfxRef::Image reference = PfxRef::GlareChain(scene, s);
    PfxRef::ToneMap t;
    t.op = 2;
    t.curve = PfxRef::Curve{4.0f, 1.0f};
    t.exposure = c.exposure;
    t.glareScale = s.toneMapGlareScale;
    const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    const auto frame = [&](const PfxRef::Image& g) {
        PfxRef::Image out(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                out.at(x, y) = PfxRef::ToneMapPixel(t, PfxRef::Sample(scene, clamp, (x + 0.5f) / 64, (y + 0.5f) / 64),
                                                    PfxRef::SampleGlare(g, x, y, 64, 64), 0.0f, 0.0f, 0.0f);
        PfxRef::Quantize(out, PfxRef::TARGET_UNORM8);
        return out;
    };
    std::string report;
    EXPECT_TRUE(PfxRef::Compare(output, frame(reference), PfxRef::TARGET_UNORM8, &report, 3)) << report;
    // Without the glare the frame is darker than the device's: the glare is in it.
    t.glareScale = 0.0f;
    EXPECT_FALSE(PfxRef::Compare(output, frame(reference), PfxRef::TARGET_UNORM8, nullptr, 3));
}

} // namespace
