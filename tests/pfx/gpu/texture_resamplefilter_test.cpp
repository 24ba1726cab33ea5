// The separable Gaussian resample filters and the radius blur drawn on the device and read back against the
// CPU reference: the tap count from the weight threshold or the count, bilinear and point taps, per-channel
// radii, colour folding and weight scale, the wide scalar form; the radius blur's levels, blend and expansion
// against a direct Gaussian; constant images, a failing pass, refused arguments.
#include "FilterTestFixture.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxResampleFilter : public PfxTest::FilterTest {
protected:
    // Smooth shapes and a hard-edged block.
    static PfxRef::Image Picture(int w, int h)
    {
        PfxRef::Image image = PfxRef::Image::Gradient(w, h);
        for (int y = h / 4; y < h / 2; ++y)
            for (int x = w / 3; x < w / 2 + 2; ++x) image.at(x, y) = PfxRef::Color(1.0f, 0.95f, 0.1f, 1.0f);
        return image;
    }

    // A separable blur of one kernel per axis: the first pass (times `first`, sampling with `sampler`) stored
    // in `work`, the second times `colour`.
    static PfxRef::Image Separable(const PfxRef::Image& src, const PfxRef::Kernel& k, PfxRef::Target work,
                                   PfxRef::Color colour = PfxRef::Color(1.0f), float first = 1.0f,
                                   PfxRef::Sampler sampler = Clamp(PfxRef::FILTER_POINT))
    {
        PfxRef::Image pass = PfxRef::FilterPass(src, sampler, src.width, src.height,
                                                PfxRef::Taps(k, src.width, src.height, PfxRef::Color(first)));
        PfxRef::Quantize(pass, work);
        return PfxRef::FilterPass(pass, Clamp(PfxRef::FILTER_POINT), src.width, src.height,
                                  PfxRef::Taps(PfxRef::Transposed(k), src.width, src.height, colour));
    }
};

// A smooth image: a few wide bumps on a slope (what a blur of a large radius keeps).
PfxRef::Image Smooth(int w, int h)
{
    PfxRef::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float fx = (x + 0.5f) / w, fy = (y + 0.5f) / h;
            const float bump = std::exp(-((fx - 0.35f) * (fx - 0.35f) + (fy - 0.4f) * (fy - 0.4f)) * 20.0f);
            const float bump2 = std::exp(-((fx - 0.7f) * (fx - 0.7f) + (fy - 0.65f) * (fy - 0.65f)) * 30.0f);
            image.at(x, y) = PfxRef::Color(0.2f + 0.6f * bump, 0.1f + 0.3f * fx + 0.5f * bump2, 0.5f * fy, 1.0f);
        }
    return image;
}

} // namespace

TEST_F(PfxResampleFilter, TheThresholdOrTheCountPicksTheTaps)
{
    Util(true);
    // Float16 storage: the work texture between the passes adds no rounding worth a bound.
    PfxRef::Image src = Picture(32, 32);
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f);
    struct Case {
        const char* name;
        float radius, threshold;
        bool point, inPlace;
        int draws, lastTaps;   // draws, taps of the last pass
        PfxRef::Kernel kernel; // along x, by definition
        bool single;           // one 3 x 3 quad
    };
    const Case cases[] = {
        // Density weights of radius 1 at 0 .. 4: 0.399, 0.242, 0.054, 0.0044, 0.00013: n = 4, the 7-texel form
        // in 4 bilinear taps.
        {"radius 1, threshold 0.002", 1.0f, 0.002f, false, false, 2, 4, PfxRef::Gaussian(1.0f, 3), false},
        // Radius 3 drops below 0.002 at distance 9: 9 bilinear taps over -8 .. 8 texels.
        {"radius 3, threshold 0.002", 3.0f, 0.002f, false, false, 2, 9, PfxRef::Gaussian(3.0f, 8), false},
        // Point taps: 2 x 9 - 1 = 17, at most 15 (-7 .. 7).
        {"radius 3, point taps", 3.0f, 0.002f, true, false, 2, 15, PfxRef::Gaussian(3.0f, 7), false},
        // The count 7: the general path with 7 bilinear taps (-6 .. 6).
        {"7 taps", 2.0f, -7.0f, false, false, 2, 7, PfxRef::Gaussian(2.0f, 6), false},
        // The count 2: one 3 x 3 quad of five bilinear taps when the destination is another texture, ...
        {"2 taps", 0.8f, -2.0f, false, false, 1, 5, PfxRef::Gaussian(0.8f, 1), true},
        // ... in place the 3-texel form in two passes of two bilinear taps.
        {"2 taps in place", 0.8f, -2.0f, false, true, 2, 2, PfxRef::Gaussian(0.8f, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* work = Target(32, 32, GPUFMT_A16B16G16R16F);
        CRenderTexture* dst = c.inPlace ? Source(src, GPUFMT_A16B16G16R16F) : Target(32, 32, GPUFMT_A16B16G16R16F);
        ResetDraws();
        ASSERT_EQ(InScene([&] {
                      return m_util->ResampleFilter(c.inPlace ? dst : source, work, dst, VECTORT4<float>(c.radius),
                                                    1.0f, c.threshold, FXFMT_RGB_RGB, white, false, false, c.point, 0,
                                                    0);
                  }),
                  S_OK);
        EXPECT_EQ(Draws(), c.draws);
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[c.lastTaps - 1][0]);
        if (c.single)
            Expect(dst,
                   PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                                      PfxRef::Taps(PfxRef::Outer(c.kernel, PfxRef::Transposed(c.kernel)), 32, 32)));
        else Expect(dst, Separable(src, c.kernel, PfxRef::TARGET_FLOAT16));
        EXPECT_EQ(source->GetGPUTexture()->GetSamplerFilterMode(), EGPUSSF_FILTER_LINEAR);
        EXPECT_EQ(work->GetGPUTexture()->GetSamplerFilterMode(), EGPUSSF_FILTER_LINEAR);
    }
}

TEST_F(PfxResampleFilter, PerChannelRadii)
{
    Util();
    PfxRef::Image src = Picture(32, 32);
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Target(32, 32, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f);
    const float radii[4] = {1.0f, 2.0f, 1.0f, 0.5f};
    // Without the flag, radii that differ take point taps: the largest radius (2) gives n = 7 at 0.002, so
    // 13 point taps (-6 .. 6) per pass, each channel weighted by its own Gaussian.
    CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->ResampleFilter(source, work, dst,
                                                VECTORT4<float>(radii[0], radii[1], radii[2], radii[3]), 1.0f, 0.002f,
                                                FXFMT_RGB_RGB, white, false, false, false, 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[12][0]);
    const PfxRef::Image drawn = ReadBack(dst);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        PfxRef::Image expected = Separable(src, PfxRef::Gaussian(radii[c], 6), PfxRef::TARGET_FLOAT16);
        PfxRef::Quantize(expected, PfxRef::TARGET_FLOAT16);
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(Channel(drawn, c), Channel(expected, c), PfxRef::TARGET_FLOAT16, &report, 1))
            << report;
    }
    // The flag: bilinear taps at the mean of the channels' positions (7 of them), weights per channel. Where a
    // channel's own pair splits otherwise, this approximates: within two hundredths on smooth content.
    PfxRef::Image smooth = Smooth(32, 32);
    CRenderTexture* smoothSource = Source(smooth, GPUFMT_A16B16G16R16F);
    CRenderTexture* flagged = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->ResampleFilter(smoothSource, work, flagged,
                                                VECTORT4<float>(-radii[0], radii[1], radii[2], radii[3]), 1.0f, 0.002f,
                                                FXFMT_RGB_RGB, white, false, false, false, 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[6][0]);
    const PfxRef::Image flaggedDrawn = ReadBack(flagged);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE("flagged channel " + std::to_string(c));
        const PfxRef::Image expected = Separable(smooth, PfxRef::Gaussian(radii[c], 6), PfxRef::TARGET_FLOAT16);
        std::string report;
        EXPECT_TRUE(Within(Channel(flaggedDrawn, c), Channel(expected, c), 0.02f, &report, 1)) << report;
    }
}

TEST_F(PfxResampleFilter, ColourAndWeightScale)
{
    Util();
    PfxRef::Image src = Picture(32, 32);
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Target(32, 32, GPUFMT_A16B16G16R16F);
    const PfxRef::Kernel k = PfxRef::Gaussian(2.0f, 6);
    struct Case {
        const char* name;
        VECTORT4<float> colour;
        float scale;
        float verticalSum; // of the last pass's uploaded weights, red channel
    };
    const Case cases[] = {
        // A grey colour folds into the scale: each pass weighs sqrt(0.5).
        {"grey 0.5", VECTORT4<float>(0.5f), 1.0f, std::sqrt(0.5f)},
        // A colour enters the vertical pass per channel.
        {"colour", VECTORT4<float>(1.0f, 0.5f, 0.5f, 1.0f), 1.0f, 1.0f},
        // Scale 4: each pass weighs 2.
        {"scale 4", VECTORT4<float>(1.0f), 4.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(InScene([&] {
                      return m_util->ResampleFilter(source, work, dst, VECTORT4<float>(2.0f), c.scale, -7.0f,
                                                    FXFMT_RGB_RGB, c.colour, false, false, false, 0, 0);
                  }),
                  S_OK);
        const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, 7);
        VECTORT4<float> sum(0.0f);
        for (const VECTORT4<float>& w : weights) sum += w;
        EXPECT_NEAR(sum.x, c.verticalSum, 1e-5f);
        EXPECT_NEAR(sum.y, c.colour.y / c.colour.x * c.verticalSum, 1e-5f);
        // Each pass weighs the root of the scale (a grey colour folded into it); a colour enters the second.
        const bool grey = c.colour.x == c.colour.y;
        const float root = std::sqrt(c.scale * (grey ? c.colour.x : 1.0f));
        const PfxRef::Color second =
            grey ? PfxRef::Color(root) : PfxRef::Color(c.colour.x, c.colour.y, c.colour.z, c.colour.w) * root;
        // Two float16 roundings of values up to 4: within two units in the last place.
        Expect(dst, Separable(src, k, PfxRef::TARGET_FLOAT16, second, root), 0.008f);
        // The wide form hands a colour with channels that differ to the general one: the same picture.
        if (c.colour.x != c.colour.y) {
            CRenderTexture* weighted = Target(32, 32, GPUFMT_A16B16G16R16F);
            ASSERT_EQ(InScene([&] {
                          return m_util->ResampleFilterWeighted(source, work, weighted, VECTORT4<float>(2.0f), c.scale,
                                                                -7.0f, FXFMT_RGB_RGB, c.colour, false, false, false, 0,
                                                                0);
                      }),
                      S_OK);
            EXPECT_TRUE(PfxRef::Compare(ReadBack(weighted), ReadBack(dst), PfxRef::TARGET_FLOAT16));
        }
    }
}

TEST_F(PfxResampleFilter, TheWideFormOfOneRadius)
{
    Util(true);
    PfxRef::Image src = Picture(64, 64);
    CRenderTexture* source = Source(src);
    CRenderTexture* work = Target(64, 64);
    const VECTORT4<float> white(1.0f);
    struct Case {
        const char* name;
        float radius, threshold;
        int taps, reach;
    };
    const Case cases[] = {
        // Density weights of radius 5 fall below 0.002 at distance 14: 15 bilinear taps over -14 .. 14.
        {"radius 5, threshold 0.002", 5.0f, 0.002f, 15, 14},
        {"25 taps", 6.0f, -25.0f, 25, 24},
        {"31 taps", 8.0f, -31.0f, 31, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* dst = Target(64, 64);
        ASSERT_EQ(InScene([&] {
                      return m_util->ResampleFilterWeighted(source, work, dst, VECTORT4<float>(c.radius), 1.0f,
                                                            c.threshold, FXFMT_RGB_RGB, white, false, false, false, 0,
                                                            0);
                  }),
                  S_OK);
        const FXHANDLE hTech =
            c.taps > 28 ? Handles().tech_MadScalarWeightT1_Sn[c.taps - 1][0] : Handles().tech_MadT1_Sn[c.taps - 1][0];
        EXPECT_EQ(CurrentTechnique(), hTech);
        Expect(dst, Separable(src, PfxRef::Gaussian(c.radius, c.reach), PfxRef::TARGET_UNORM8));
    }
    // Only plain colour in bilinear taps: anything else is no part of this form.
    Capture::clear();
    ResetDraws();
    EXPECT_EQ(m_util->ResampleFilterWeighted(source, work, Target(64, 64), white, 1.0f, 0.002f, FXFMT_RGBALUM_RGB,
                                             white, false, false, false, 0, 0),
              E_NOTIMPL);
    EXPECT_EQ(m_util->ResampleFilterWeighted(source, work, Target(64, 64), white, 1.0f, 0.002f, FXFMT_RGB_RGB, white,
                                             false, false, true, 0, 0),
              E_NOTIMPL);
    EXPECT_EQ(Draws(), 0);
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"eFormat == FXFMT_RGB_RGB", L"!bPointSample"}));
}

TEST_F(PfxResampleFilter, ConstantImagesStayConstantAfterATableIsCut)
{
    Util();
    // The 15-tap table of radius 3 is cut to 9 taps, the 31-tap table of radius 5 to 15: the taps kept carry
    // the whole weight, so a flat image stays flat (8-bit storage: within one step).
    PfxRef::Image flat(32, 32, PfxRef::Color(0.95f, 0.6f, 0.3f, 1.0f));
    const PfxRef::Image expected = flat;
    CRenderTexture* source = Source(flat);
    CRenderTexture* work = Target(32, 32);
    const VECTORT4<float> white(1.0f);
    for (float radius : {3.0f, 5.0f}) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->ResampleFilter(source, work, dst, VECTORT4<float>(radius), 1.0f, 0.002f, 0, white,
                                                    false, false, false, 0, 0);
                  }),
                  S_OK);
        Expect(dst, expected);
        CRenderTexture* wide = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->ResampleFilterWeighted(source, work, wide, VECTORT4<float>(radius), 1.0f, 0.002f,
                                                            0, white, false, false, false, 0, 0);
                  }),
                  S_OK);
        Expect(wide, expected);
    }
}

TEST_F(PfxResampleFilter, AFailingPassEndsTheFilterWithItsCode)
{
    Util(true);
    PfxRef::Image src = Picture(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* work = Target(32, 32);
    CRenderTexture* dst = Target(32, 32);
    const VECTORT4<float> white(1.0f);
    // The first pass fails to bind its target: the failure is returned, and the source and the work texture,
    // set to point filtering for point taps, are filtered linearly again.
    m_seam->inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    for (bool point : {false, true}) {
        SCOPED_TRACE(point ? "point taps" : "bilinear taps");
        EXPECT_EQ(InScene([&] {
                      return m_util->ResampleFilter(source, work, dst, VECTORT4<float>(3.0f), 1.0f, 0.002f, 0, white,
                                                    false, false, point, 0, 0);
                  }),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(InScene([&] {
                      return m_util->ResampleFilterWeighted(source, work, dst, VECTORT4<float>(3.0f), 1.0f, 0.002f, 0,
                                                            white, false, false, false, 0, 0);
                  }),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(source->GetGPUTexture()->GetSamplerStateMode(), kLinearClamp);
        EXPECT_EQ(work->GetGPUTexture()->GetSamplerStateMode(), kLinearClamp);
    }
    m_seam->clearAll();
}

TEST_F(PfxResampleFilter, RefusedArgumentsDrawNothing)
{
    Util(true);
    PfxRef::Image src = Picture(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* work = Target(32, 32);
    CRenderTexture* dst = Target(32, 32);
    CRenderTexture* small = Target(16, 16);
    const VECTORT4<float> white(1.0f), two(2.0f);
    struct Case {
        const char* name;
        std::function<HRESULT()> run;
        std::vector<std::wstring> asserts;
    };
    const Case cases[] = {
        {"radius not a number",
         [&] {
             return m_util->ResampleFilter(source, work, dst, VECTORT4<float>(1, NAN, 1, 1), 1, 0.002f, 0, white, false,
                                           false, false, 0, 0);
         },
         {}},
        {"negative weight scale",
         [&] {
             return m_util->ResampleFilterSeparable7(source, work, dst, two, -1, -4, 0, white, false, false, false, 0,
                                                     0);
         },
         {}},
        {"negative grey colour",
         [&] {
             return m_util->ResampleFilterWeighted(source, work, dst, two, 1, 0.002f, 0, VECTORT4<float>(-1.0f), false,
                                                   false, false, 0, 0);
         },
         {}},
        {"work texture is the source",
         [&] {
             return m_util->ResampleFilter(source, source, dst, two, 1, 0.002f, 0, white, false, false, false, 0, 0);
         },
         {}},
        {"work texture is the destination",
         [&] {
             return m_util->ResampleFilterSeparable11(source, work, work, two, 1, -6, 0, white, false, false, false, 0,
                                                      0);
         },
         {}},
        {"no work texture",
         [&] {
             return m_util->ResampleFilterWeighted(source, nullptr, dst, two, 1, 0.002f, 0, white, false, false, false,
                                                   0, 0);
         },
         {}},
        {"sub-rectangle beyond the work texture",
         [&] {
             return m_util->ResampleFilter(source, small, dst, two, 1, 0.002f, 0, white, false, false, false, 20, 0);
         },
         {L"uiForceSubWidth <= pWorkTex->GetGPUWidth()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.run, E_INVALIDARG, c.asserts);
    }
}

// ---- radius blur ---------------------------------------------------------------------------------------------

class PfxRadiusBlur : public PfxResampleFilter {
protected:
    // A source (64 x 64 unless said), its work texture, and three reduced pairs of a half, a quarter and an
    // eighth of its size, every reduced texture
    // filled with a marker colour so that the test sees which ones a call wrote.
    void MakeLevels(PPFX::EGPU_FORMAT format, uint32_t size = 64)
    {
        m_src = Smooth(int(size), int(size));
        m_source = Source(m_src, format);
        m_work = Target(size, size, format);
        for (int l = 0; l < 3; ++l) {
            const uint32_t side = (size / 2) >> l;
            for (int k = 0; k < 2; ++k) {
                PfxRef::Image marker{int(side), int(side), kMarker};
                m_reduced[l * 2 + k] = Source(marker, format);
            }
        }
    }
    bool Marked(CRenderTexture* t)
    {
        const PfxRef::Image image = ReadBack(t);
        for (const PfxRef::Color& c : image.pixels)
            if (std::fabs(c.r - kMarker.r) > 0.01f || std::fabs(c.g - kMarker.g) > 0.01f) return false;
        return true;
    }
    HRESULT Blur(CRenderTexture* dst, float radius, int maxLevel = 3, float threshold = 0.002f)
    {
        return InScene([&] {
            return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(radius), 1.0f, threshold, FXFMT_RGB_RGB,
                                      VECTORT4<float>(1.0f), maxLevel, m_reduced, 4.0f, 2, false, false, false, 0, 0);
        });
    }

    const PfxRef::Color kMarker = PfxRef::Color(1.0f, 0.0f, 1.0f, 1.0f);
    PfxRef::Image m_src;
    CRenderTexture* m_source = nullptr;
    CRenderTexture* m_work = nullptr;
    CRenderTexture* m_reduced[6] = {};
};

TEST_F(PfxRadiusBlur, TheRadiusChoosesLevelAndBlend)
{
    Util(true);
    struct Case {
        const char* name;
        float radius;
        int maxLevel;
        int draws;
        bool sourceKept;
        bool written[3]; // level textures 1, 2, 3 written
    };
    const Case cases[] = {
        // log2(4 / 4) + 1 = 1: level 1 without a blend: one reduction, the blur, the expansion.
        {"radius 4", 4.0f, 3, 4, true, {true, false, false}},
        // log2(0.75) + 1 = 0.585 <= 0.75: the blur at full size.
        {"radius 3", 3.0f, 3, 2, true, {false, false, false}},
        // 0.807 > 0.75: blend 0.23 with the half-size blur of radius 1.75; the full-size blur overwrites the
        // source.
        {"radius 3.5", 3.5f, 3, 6, false, {true, false, false}},
        // 2.585: level 2 (0.585 <= 0.65): two reductions, the blur, one expansion to half size, the resample.
        {"radius 12", 12.0f, 3, 6, true, {true, true, false}},
        // No reduced levels: the full size, whatever the radius.
        {"radius 12 at full size only", 12.0f, 0, 2, true, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeLevels(GPUFMT_A16B16G16R16F);
        CRenderTexture* dst = Target(64, 64, GPUFMT_A16B16G16R16F);
        ResetDraws();
        ASSERT_EQ(Blur(dst, c.radius, c.maxLevel), S_OK);
        EXPECT_EQ(Draws(), c.draws);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(!Marked(m_reduced[l * 2]), c.written[l]) << "level " << l + 1;
        PfxRef::Image expected = m_src;
        PfxRef::Quantize(expected, PfxRef::TARGET_FLOAT16);
        EXPECT_EQ(PfxRef::Compare(ReadBack(m_source), expected, PfxRef::TARGET_FLOAT16), c.sourceKept);
        if (c.radius == 3.5f) {
            // The blend: (1 - b) the full size, b the next level, b = (log2(3.5 / 4) + 1 - 0.75) / 0.25.
            const float b = (std::log2(3.5f / 4.0f) + 1.0f - 0.75f) / 0.25f;
            EXPECT_NEAR(b, 0.23f, 0.005f);
            const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, 2);
            EXPECT_NEAR(weights[0].x, 1.0f - b, 1e-5f);
            EXPECT_NEAR(weights[1].x, b, 1e-5f);
            // The source now holds the full-size blur of radius 3.5 (density below 0.002 from 10 texels). The
            // reduction before it left the source with border addressing, as the resample does.
            const PfxRef::Sampler border{PfxRef::FILTER_POINT, PfxRef::ADDRESS_BORDER, PfxRef::Color()};
            Expect(m_source,
                   Separable(m_src, PfxRef::Gaussian(3.5f, 10), PfxRef::TARGET_FLOAT16, PfxRef::Color(1.0f), 1.0f,
                             border));
        }
        if (c.radius == 3.0f) Expect(dst, Separable(m_src, PfxRef::Gaussian(3.0f, 8), PfxRef::TARGET_FLOAT16));
    }
}

TEST_F(PfxRadiusBlur, LargeRadiiApproachADirectGaussian)
{
    Util();
    // Reduction, the blur at the level and the expansion approximate the Gaussian of the radius at full size.
    // On smooth content, away from the edges (the reductions leave their sources with border addressing): the
    // reductions and the four-tap expansion widen the kernel a little (about 7 per cent at radius 12, two
    // levels down), so the bound grows with the level.
    for (const auto& [radius, bound] : {std::pair<float, float>{3.5f, 0.005f}, {6.0f, 0.008f}, {12.0f, 0.03f}}) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        MakeLevels(GPUFMT_A16B16G16R16F, 128);
        CRenderTexture* dst = Target(128, 128, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(Blur(dst, radius), S_OK);
        const int reach = int(std::ceil(3 * radius));
        const PfxRef::Image expected = Separable(m_src, PfxRef::Gaussian(radius, reach), PfxRef::TARGET_FLOAT32);
        const PfxRef::Image drawn = ReadBack(dst);
        float worst = 0.0f;
        for (int y = reach; y < 128 - reach; ++y)
            for (int x = reach; x < 128 - reach; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::fabs(drawn.at(x, y)[c] - expected.at(x, y)[c]));
        EXPECT_LT(worst, bound);
    }
}

TEST_F(PfxRadiusBlur, AReduceFactorBelowTwoReducesOneLevelAStep)
{
    Util(true);
    // The same six draws and the same picture as with the factor 2 (fresh textures for each call: the
    // reductions leave their sources with border addressing).
    PfxRef::Image pictures[3];
    const uint32_t factors[3] = {2u, 0u, 1u};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE("factor " + std::to_string(factors[k]));
        MakeLevels(GPUFMT_A16B16G16R16F);
        CRenderTexture* dst = Target(64, 64, GPUFMT_A16B16G16R16F);
        ResetDraws();
        ASSERT_EQ(InScene([&] {
                      return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(12.0f), 1.0f, 0.002f,
                                                FXFMT_RGB_RGB, VECTORT4<float>(1.0f), 3, m_reduced, 4.0f, factors[k],
                                                false, false, false, 0, 0);
                  }),
                  S_OK);
        EXPECT_EQ(Draws(), 6);
        pictures[k] = ReadBack(dst);
        if (k > 0) {
            EXPECT_TRUE(PfxRef::Compare(pictures[k], pictures[0], PfxRef::TARGET_FLOAT16));
        }
    }
}

TEST_F(PfxRadiusBlur, AFailingStepEndsTheBlurWithItsCode)
{
    Util(true);
    MakeLevels(GPUFMT_A8R8G8B8);
    CRenderTexture* dst = Target(64, 64);
    m_seam->inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    EXPECT_EQ(Blur(dst, 12.0f), D3DERR_INVALIDCALL);
    m_seam->clearAll();
}

TEST_F(PfxRadiusBlur, RefusedArgumentsDrawNothing)
{
    Util(true);
    MakeLevels(GPUFMT_A8R8G8B8);
    CRenderTexture* dst = Target(64, 64);
    CRenderTexture* gap[6] = {m_reduced[0], m_reduced[1], nullptr, m_reduced[3], m_reduced[4], m_reduced[5]};
    const VECTORT4<float> white(1.0f);
    struct Case {
        const char* name;
        std::function<HRESULT()> run;
        HRESULT expected;
        std::vector<std::wstring> asserts;
    };
    const Case cases[] = {
        {"radius 0",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(0.0f), 1, 0.002f, 0, white, 3, m_reduced,
                                       4, 2, false, false, false, 0, 0);
         },
         E_INVALIDARG,
         {L"fRadius > 0.0f"}},
        {"no reduced textures",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(8.0f), 1, 0.002f, 0, white, 3, nullptr, 4,
                                       2, false, false, false, 0, 0);
         },
         E_INVALIDARG,
         {L"apReducedWork"}},
        {"a level without its texture",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(12.0f), 1, 0.002f, 0, white, 3, gap, 4, 2,
                                       false, false, false, 0, 0);
         },
         E_INVALIDARG,
         {}},
        {"level radius 0",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(8.0f), 1, 0.002f, 0, white, 3, m_reduced,
                                       0, 2, false, false, false, 0, 0);
         },
         E_INVALIDARG,
         {}},
        {"blend into its own source",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, m_source, VECTORT4<float>(3.5f), 1, 0.002f, 0, white, 3,
                                       m_reduced, 4, 2, false, false, false, 0, 0);
         },
         E_INVALIDARG,
         {L"pSrcTex != pDstTex"}},
        {"an encoding the wide blur cannot draw",
         [&] {
             return m_util->RadiusBlur(m_source, m_work, dst, VECTORT4<float>(8.0f), 1, 0.002f, FXFMT_RGB_REINHARDRGB,
                                       white, 3, m_reduced, 4, 2, false, false, false, 0, 0);
         },
         E_NOTIMPL,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.run, c.expected, c.asserts);
    }
}
