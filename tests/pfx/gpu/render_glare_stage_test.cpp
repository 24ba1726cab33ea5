// The whole glare stage on the real device against a reference stage composed from the per-pass references:
// a float16 scene of a few bright points on a dark ground, twice the glare's size, runs through GenerateGlare
// for several presets; the glare source, each bloom level, the composed bloom and the glare result are read
// back and compared with the bright pass, the separable Gaussian of each level (the kernel of the weighted
// blur: the Gaussian over the reach its density threshold gives, normalised to sum 1), the level weights of
// the bloom composition and the additive composite.
#include "GlareTestFixture.h"
#include "PfxCpuFilterReference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace PPFX;

namespace {

constexpr int GW = 64, GH = 32;         // the glare buffers
constexpr int SW = 2 * GW, SH = 2 * GH; // the scene
constexpr float kM = 64.0f;             // maximum mapping luminance of a float16 glare
constexpr float kThreshold = 1.0f;
constexpr float kFilterWeight = 0.01f; // the weighted blur's density threshold (the glare's default)

// Glare presets and the values of their definitions the bloom and composite depend on.
struct Preset {
    const char* name;
    int shape;
    float glareLuminance, bloomLuminance;
    bool star;
};

class PfxRenderGlareStage : public PfxTest::GlareTest {
protected:
    // Dark ground below the threshold; a coloured 2 x 2 block on a glare texel, a single texel the bright pass
    // reads as a quarter, and a block whose channels straddle the threshold. Every light lies at least 9 glare
    // texels from the edges, beyond the reach of both blurs together.
    static PfxRef::Image SceneImage()
    {
        PfxRef::Image image(SW, SH, PfxRef::Color(0.05f, 0.04f, 0.06f, 1.0f));
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                image.at(40 + dx, 24 + dy) = PfxRef::Color(200.0f, 120.0f, 40.0f, 1.0f);
                image.at(64 + dx, 44 + dy) = PfxRef::Color(1.5f, 3.0f, 0.5f, 1.0f);
            }
        image.at(89, 37) = PfxRef::Color(60.0f, 60.0f, 60.0f, 1.0f);
        return image;
    }

    // The two passes of the weighted blur of radius r: the Gaussian over -reach .. reach with sum 1 (a cut
    // kernel keeps the energy of the whole), along x into a float16 work texture, then along y.
    static PfxRef::Image Blur(const PfxRef::Image& src, float r)
    {
        const PfxRef::Kernel k = PfxRef::Gaussian(r, PfxRef::GaussianReach(r, kFilterWeight));
        const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
        PfxRef::Image work =
            PfxRef::FilterPass(src, point, src.width, src.height, PfxRef::Taps(k, src.width, src.height));
        PfxRef::Quantize(work, PfxRef::TARGET_FLOAT16);
        PfxRef::Image out = PfxRef::FilterPass(work, point, src.width, src.height,
                                               PfxRef::Taps(PfxRef::Transposed(k), src.width, src.height));
        PfxRef::Quantize(out, PfxRef::TARGET_FLOAT16);
        return out;
    }

    // The bright pass of threshold kind with the frame's luminance 1: the scene read bilinearly at the glare
    // texel centres (a 2 x 2 mean), (c - t) / M per channel, clamped, alpha 0.
    static PfxRef::Image BrightSource(const PfxRef::Image& scene)
    {
        PfxRef::BrightPass b;
        b.kind = 1;
        b.sourceScale = 1.0f;
        b.outputScale = 1.0f / kM;
        b.threshold = kThreshold;
        const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
        PfxRef::Image out = PfxRef::DrawQuad(GW, GH, {0, 0, GW, GH}, {0, 0, 1, 1}, [&](float u, float v) {
            return PfxRef::BrightPassPixel(b, PfxRef::Sample(scene, linear, u, v), 0.0f, 0.0f);
        });
        PfxRef::Quantize(out, PfxRef::TARGET_FLOAT16);
        return out;
    }

    static PfxRef::Image WeightedSum(const std::vector<PfxRef::Image>& images, const std::vector<float>& weights)
    {
        PfxRef::Image out(images[0].width, images[0].height);
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t p = 0; p < out.pixels.size(); ++p)
                out.pixels[p] = out.pixels[p] + images[i].pixels[p] * weights[i];
        PfxRef::Quantize(out, PfxRef::TARGET_FLOAT16);
        return out;
    }

    // Within `relative` of the value plus 1e-4 of the image's peak. 3e-3 covers float16 rounding of a chain of
    // passes, where the device and the reference may round a texel of an intermediate image to neighbouring
    // halves; the reduced levels take 1e-2, as the software rasteriser keeps bilinear weights to 1/256, which
    // shifts the merged texel pairs of a blur by up to 1/512 of the step between them where the small
    // levels are steep.
    static void ExpectClose(const char* what, const PfxRef::Image& actual, const PfxRef::Image& expected,
                            float relative = 3e-3f)
    {
        SCOPED_TRACE(what);
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        float peak = 0.0f;
        for (const PfxRef::Color& c : expected.pixels)
            for (int i = 0; i < 4; ++i) peak = std::max(peak, std::fabs(c[i]));
        ASSERT_GT(peak, 0.0f) << "the reference is black";
        float worst = 0.0f;
        int wx = 0, wy = 0, wc = 0;
        for (int y = 0; y < actual.height; ++y)
            for (int x = 0; x < actual.width; ++x)
                for (int i = 0; i < 4; ++i) {
                    const float e = expected.at(x, y)[i];
                    const float excess = std::fabs(actual.at(x, y)[i] - e) - (relative * std::fabs(e) + 1e-4f * peak);
                    if (excess > worst) {
                        worst = excess;
                        wx = x;
                        wy = y;
                        wc = i;
                    }
                }
        char report[160];
        std::snprintf(report, sizeof report, "worst texel (%d, %d) channel %d: drawn %g, reference %g (peak %g)", wx,
                      wy, wc, double(actual.at(wx, wy)[wc]), double(expected.at(wx, wy)[wc]), double(peak));
        EXPECT_EQ(worst, 0.0f) << report;
    }

    CRenderGlare* StageGlare()
    {
        RENDERGLARE_PARAM p = Param(GW, GH, SW, SH);
        p.m_nBloomGaussianLevels = 2; // both full size: no reduced or upsampled level
        p.m_nMaxStarStreaks = 8;
        p.m_bGhost = false;
        p.m_bAfterimage = false;
        CRenderGlare* glare = MakeGlare(p);
        EXPECT_EQ(glare->SetVignetteEnable(false), S_OK);
        return glare;
    }
};

} // namespace

TEST_F(PfxRenderGlareStage, GenerateGlareAgreesWithTheReferenceStagePerPreset)
{
    PfxRef::Image sceneImage = SceneImage();
    CRenderTexture* scene = Source(sceneImage, GPUFMT_A16B16G16R16F);

    // The stage composed from the per-pass references, the same for every preset up to the bloom weights.
    const PfxRef::Image source = BrightSource(sceneImage);
    // Level radii: the base weight 2^-(F - 1) x 2.2 (F = 2 full-size levels, gain 1) times the level's sample
    // scale 2^i.
    const PfxRef::Image level0 = Blur(source, 1.1f);
    const PfxRef::Image level1 = Blur(level0, 2.2f);
    ASSERT_EQ(PfxRef::GaussianReach(1.1f, kFilterWeight), 2);
    ASSERT_EQ(PfxRef::GaussianReach(2.2f, kFilterWeight), 6);

    const Preset presets[] = {
        {"Bloom", PFXGS_BLOOM, 1.0f, 1.0f, false},
        {"Standard", PFXGS_STANDARD, 1.0f, 1.0f, true},
        {"Cross Screen Filter", PFXGS_CROSSSCREENFILTER, 1.0f, 1.5f, true},
        {"Horizontal Streak", PFXGS_HORIZONTALSTREAK, 1.0f, 1.5f, true},
    };
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.name);
        CRenderGlare* glare = StageGlare();
        ASSERT_EQ(InScene([&] {
                      return glare->GenerateGlare(scene, 1.0f, 1.0f, kThreshold, FXBPT_THRESHOLD, 1.0f, preset.shape,
                                                  nullptr, 0.1f, 0.0f, false);
                  }),
                  S_OK);
        ASSERT_EQ(glare->GetNumActiveBloomGaussianLevels(), 2);

        ExpectClose("glare source", ReadBack(glare->GetGlareSource()->RefTexture(1)), source);
        ExpectClose("bloom level 0", ReadBack(glare->GetBloomLevelInfo(0)->m_pLevelSource), level0);
        ExpectClose("bloom level 1", ReadBack(glare->GetBloomLevelInfo(1)->m_pLevelSource), level1);

        // Every level weighs the bloom luminance B = bloom x 0.035 M glare (bloom scale 1 and level gain 1 of a
        // float glare leave the levels' weights at 1; two levels start no tint).
        const float B = preset.bloomLuminance * 0.035f * kM * preset.glareLuminance;
        const PfxRef::Image bloom = WeightedSum({level0, level1}, {B, B});
        const PfxRef::Image result = ReadBack(glare->GetGlareResult());
        if (!preset.star) {
            // Bloom only: composed straight into the result, no composite.
            ExpectClose("glare result", result, bloom);
            continue;
        }
        ExpectClose("bloom result", ReadBack(glare->GetBloomResult()), bloom);
        // The composite adds the drawn bloom and star (read back as the composite read them).
        const PfxRef::Image star = ReadBack(glare->GetStarResult());
        double starEnergy = 0.0;
        for (const PfxRef::Color& c : star.pixels) starEnergy += c.r;
        EXPECT_GT(starEnergy, 0.0) << "the star drew nothing";
        const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        const PfxRef::Image drawnBloom = ReadBack(glare->GetBloomResult());
        PfxRef::Image composite = PfxRef::DrawQuad(GW, GH, {0, 0, GW, GH}, {0, 0, 1, 1}, [&](float u, float v) {
            return PfxRef::Sample(drawnBloom, clamp, u, v) + PfxRef::Sample(star, clamp, u, v);
        });
        PfxRef::Quantize(composite, PfxRef::TARGET_FLOAT16);
        ExpectClose("glare result", result, composite);
    }
}

// The default six levels of a 64-wide glare: two full-size levels, then halvings (each a bilinear tap at the
// texel centre) down to 4 x 3 (no side below 3); the two smallest (at most a sixteenth of the source width)
// are also expanded to twice their size by four taps at +-0.375 texel. Every level blurs with the radius
// 2.2 in its own texels after the first (1.1); the composition samples each level's (expanded) result at the
// glare's texel centres, and tints levels 3, 4 and 5 blue, green and red with the bloom chromatic 0.4.
TEST_F(PfxRenderGlareStage, SixLevelsWithReductionsExpansionsAndTints)
{
    PfxRef::Image sceneImage = SceneImage();
    CRenderTexture* scene = Source(sceneImage, GPUFMT_A16B16G16R16F);

    const struct {
        int w, h;
        float radius;
        bool expanded;
    } levels[6] = {{64, 32, 1.1f, false}, {64, 32, 2.2f, false}, {32, 16, 2.2f, false},
                   {16, 8, 2.2f, false},  {8, 4, 2.2f, true},    {4, 3, 2.2f, true}};
    const PfxRef::Sampler border{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
    std::vector<PfxRef::Image> results, composed;
    PfxRef::Image input = BrightSource(sceneImage);
    for (int i = 0; i < 6; ++i) {
        if (i == 1) input = results.back(); // the second full-size level blurs the first
        if (i >= 2) {
            const PfxRef::Image& previous = results.back();
            input =
                PfxRef::DrawQuad(levels[i].w, levels[i].h, {0, 0, float(levels[i].w), float(levels[i].h)}, {0, 0, 1, 1},
                                 [&](float u, float v) { return PfxRef::Sample(previous, border, u, v); });
            PfxRef::Quantize(input, PfxRef::TARGET_FLOAT16);
        }
        results.push_back(Blur(input, levels[i].radius));
        if (!levels[i].expanded) {
            composed.push_back(results.back());
            continue;
        }
        const PfxRef::Image& level = results.back();
        const float du = 0.375f / float(level.width), dv = 0.375f / float(level.height);
        PfxRef::Image expanded = PfxRef::DrawQuad(
            2 * level.width, 2 * level.height, {0, 0, float(2 * level.width), float(2 * level.height)}, {0, 0, 1, 1},
            [&](float u, float v) {
                return (PfxRef::Sample(level, border, u - du, v - dv) + PfxRef::Sample(level, border, u + du, v - dv) +
                        PfxRef::Sample(level, border, u - du, v + dv) + PfxRef::Sample(level, border, u + du, v + dv)) *
                    0.25f;
            });
        PfxRef::Quantize(expanded, PfxRef::TARGET_FLOAT16);
        composed.push_back(expanded);
    }

    const Preset presets[] = {
        {"Bloom", PFXGS_BLOOM, 1.0f, 1.0f, false},
        {"Standard", PFXGS_STANDARD, 1.0f, 1.0f, true},
    };
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.name);
        RENDERGLARE_PARAM p = Param(GW, GH, SW, SH);
        p.m_nMaxStarStreaks = 8;
        p.m_bGhost = false;
        p.m_bAfterimage = false;
        CRenderGlare* glare = MakeGlare(p);
        ASSERT_EQ(glare->SetVignetteEnable(false), S_OK);
        ASSERT_EQ(InScene([&] {
                      return glare->GenerateGlare(scene, 1.0f, 1.0f, kThreshold, FXBPT_THRESHOLD, 1.0f, preset.shape,
                                                  nullptr, 0.1f, 0.0f, false);
                  }),
                  S_OK);
        ASSERT_EQ(glare->GetNumActiveBloomGaussianLevels(), 6);
        for (int i = 0; i < 6; ++i) {
            const std::string what = "bloom level " + std::to_string(i);
            ExpectClose(what.c_str(), ReadBack(glare->GetBloomLevelInfo(i)->m_pLevelSource), results[size_t(i)], 1e-2f);
            if (levels[i].expanded)
                ExpectClose((what + " expanded").c_str(), ReadBack(glare->GetBloomLevelInfo(i)->m_pLevelUpsample),
                            composed[size_t(i)], 1e-2f);
        }

        // Level colours: B each, the tinted ones c x 3 / (c.r + c.g + c.b) x B with c = white + (C - white) x 0.4.
        const float B = preset.bloomLuminance * 0.035f * kM * preset.glareLuminance;
        const float chromatic = preset.star ? 0.4f : 0.0f; // Standard: 0.5 x 0.8
        const PfxRef::Color tints[3] = {PfxRef::Color(0, 0, 1, 1), PfxRef::Color(0, 1, 0, 1),
                                        PfxRef::Color(1, 0, 0, 1)};
        const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        PfxRef::Image bloom = PfxRef::DrawQuad(GW, GH, {0, 0, GW, GH}, {0, 0, 1, 1}, [&](float u, float v) {
            PfxRef::Color sum;
            for (int i = 0; i < 6; ++i) {
                PfxRef::Color colour(B);
                if (chromatic > 0.0f && i >= 3) {
                    const PfxRef::Color c = PfxRef::Color(1.0f) + (tints[i - 3] - PfxRef::Color(1.0f)) * chromatic;
                    colour = c * (3.0f / (c.r + c.g + c.b) * B);
                }
                sum = sum + PfxRef::Sample(composed[size_t(i)], clamp, u, v) * colour;
            }
            return sum;
        });
        PfxRef::Quantize(bloom, PfxRef::TARGET_FLOAT16);
        ExpectClose("bloom", ReadBack(preset.star ? glare->GetBloomResult() : glare->GetGlareResult()), bloom, 1e-2f);
    }
}

// A scene four times the glare's width is first reduced into glare source texture 0 (the mean of each 4 x 4
// footprint, scaled by luminance / (M + t)), then the bright pass reads it texel for texel with the source
// scale M + t: the light above the threshold of each footprint's mean, over M.
TEST_F(PfxRenderGlareStage, AWideSceneIsReducedBeforeTheBrightPass)
{
    const int w = 4 * GW, h = 4 * GH;
    PfxRef::Image sceneImage(w, h, PfxRef::Color(0.05f, 0.04f, 0.06f, 1.0f));
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) sceneImage.at(80 + dx, 48 + dy) = PfxRef::Color(200.0f, 120.0f, 40.0f, 1.0f);
    sceneImage.at(178, 75) = PfxRef::Color(60.0f, 60.0f, 60.0f, 1.0f); // a sixteenth of it above the threshold
    CRenderTexture* scene = Source(sceneImage, GPUFMT_A16B16G16R16F);

    PfxRef::Image reduced(GW, GH);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) {
            PfxRef::Color sum;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) sum = sum + sceneImage.at(4 * x + i, 4 * y + j);
            reduced.at(x, y) = sum * (1.0f / 16.0f / (kM + kThreshold));
        }
    PfxRef::Quantize(reduced, PfxRef::TARGET_FLOAT16);
    PfxRef::BrightPass b;
    b.kind = 1;
    b.sourceScale = kM + kThreshold;
    b.outputScale = 1.0f / kM;
    b.threshold = kThreshold;
    PfxRef::Image source(GW, GH);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) source.at(x, y) = PfxRef::BrightPassPixel(b, reduced.at(x, y), 0.0f, 0.0f);
    PfxRef::Quantize(source, PfxRef::TARGET_FLOAT16);
    const PfxRef::Image level0 = Blur(source, 1.1f);
    const float B = 0.035f * kM; // Bloom: bloom and glare luminance 1
    const PfxRef::Image bloom = WeightedSum({level0, Blur(level0, 2.2f)}, {B, B});

    RENDERGLARE_PARAM p = Param(GW, GH, w, h);
    p.m_nBloomGaussianLevels = 2;
    CRenderGlare* glare = MakeGlare(p);
    ASSERT_EQ(glare->SetVignetteEnable(false), S_OK);
    ASSERT_EQ(InScene([&] {
                  return glare->GenerateGlare(scene, 1.0f, 1.0f, kThreshold, FXBPT_THRESHOLD, 1.0f, PFXGS_BLOOM,
                                              nullptr, 0.1f, 0.0f, false);
              }),
              S_OK);
    ExpectClose("reduced scene", ReadBack(glare->GetGlareSource()->RefTexture(0)), reduced);
    ExpectClose("glare source", ReadBack(glare->GetGlareSource()->RefTexture(1)), source);
    ExpectClose("glare result", ReadBack(glare->GetGlareResult()), bloom);
}
