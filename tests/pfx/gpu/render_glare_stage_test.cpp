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

    // The texels the weighted blur reaches: the first distance from 2 whose density weight falls below the
    // threshold gives (n / 2) x 2 + 1 bilinear taps, the centre and pairs of texels on each side.
    static int Reach(float r, float threshold)
    {
        int n = 31;
        for (int d = 2; d <= 30; ++d) {
            const double g = std::exp(-double(d) * d / (2.0 * r * r)) / (std::sqrt(2.0 * 3.14159265358979) * r);
            if (g < threshold) {
                n = d;
                break;
            }
        }
        return std::min((n / 2) * 2 + 1, 31) - 1;
    }

    // The two passes of the weighted blur of radius r: the Gaussian over -reach .. reach with sum 1 (a cut
    // kernel keeps the energy of the whole), along x into a float16 work texture, then along y.
    static PfxRef::Image Blur(const PfxRef::Image& src, float r)
    {
        const PfxRef::Kernel k = PfxRef::Gaussian(r, Reach(r, kFilterWeight));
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

    // Within 3e-3 of the value plus 1e-4 of the image's peak: float16 rounding of a chain of passes, where
    // the device and the reference may round a texel of an intermediate image to neighbouring halves.
    static void ExpectClose(const char* what, const PfxRef::Image& actual, const PfxRef::Image& expected)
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
                    const float excess = std::fabs(actual.at(x, y)[i] - e) - (3e-3f * std::fabs(e) + 1e-4f * peak);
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
    ASSERT_EQ(Reach(1.1f, kFilterWeight), 2);
    ASSERT_EQ(Reach(2.2f, kFilterWeight), 6);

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
