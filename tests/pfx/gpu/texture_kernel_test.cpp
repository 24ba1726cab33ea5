// The single-pass filter kernels drawn on the device and read back against the CPU reference: the general
// 3 x 3 kernel in bilinear and point taps, the fixed kernels of diameter 3, 5 and 9, the four-tap interleaved
// blur, the 3 x 3 Gaussian of a per-channel radius; which formats allow bilinear taps; refused arguments.
#include "FilterTestFixture.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxKernelFilter : public PfxTest::FilterTest {
protected:
    // A gradient with a bright block: smooth areas and hard edges.
    PfxRef::Image Picture(int w = 32, int h = 32)
    {
        PfxRef::Image image = PfxRef::Image::Gradient(w, h);
        for (int y = h / 4; y < h / 2; ++y)
            for (int x = w / 3; x < w / 2; ++x) image.at(x, y) = PfxRef::Color(1.0f, 0.9f, 0.05f, 1.0f);
        return image;
    }
};

// exp(-(x^2 + y^2) / (2 r^2)) on the 3 x 3 grid, normalised, or scaled by 1 / (sqrt(2 pi) r).
PfxRef::Kernel Gaussian3x3(float r, bool density)
{
    PfxRef::Kernel k;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) k.push_back({float(i), float(j), std::exp(-float(i * i + j * j) / (2 * r * r))});
    return density ? PfxRef::Scaled(k, 1.0f / (std::sqrt(2.0f * 3.14159265f) * r)) : PfxRef::Normalized(k);
}

} // namespace

TEST_F(PfxKernelFilter, LinearFilterableFormats)
{
    for (int f = -2; f <= 22; ++f) {
        const bool filterable =
            f == 0 || f == 2 || f == 3 || f == 5 || f == 8 || f == 9 || (f >= 11 && f <= 15) || f == 20;
        const bool source = f == 0 || f == 3 || f == 9 || f == 12 || f == 15 || f == 20;
        EXPECT_EQ(FXFMT_IsLinearFilterable(f), filterable) << f;
        EXPECT_EQ(FXFMT_IsLinearFilterableSource(f), source) << f;
    }
}

TEST_F(PfxKernelFilter, FixedKernelsOfDiameter3And5And9)
{
    Util();
    PfxRef::Image src = Picture();
    CRenderTexture* source = Source(src);
    const VECTORT4<float> colour(1.0f, 0.8f, 0.6f, 1.0f);
    const float kernel3[9] = {0.4f, 1, 0.4f, 1, 1, 1, 0.4f, 1, 0.4f};
    struct Case {
        const char* name;
        int mode;
        bool point;
        float scale;
        int taps;
        PfxRef::Kernel kernel;
    };
    const Case cases[] = {
        {"diameter 3, bilinear", 3, false, 0.9f, 5, PfxRef::Normalized(PfxRef::Grid3x3(kernel3))},
        {"diameter 3, point", 3, true, 0.9f, 9, PfxRef::Normalized(PfxRef::Grid3x3(kernel3))},
        {"diameter 5", 5, false, 1.0f, 9, PfxRef::Diameter5Kernel()},
        {"diameter 9", 9, false, 0.5f, 25, PfxRef::Diameter9Kernel()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->FilterMultiPass(source, dst, c.mode, c.scale, FXFMT_RGB_RGB, colour, false,
                                                     c.point, 0, 0);
                  }),
                  S_OK);
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[c.taps - 1][0]);
        // The weights uploaded add up to the colour times the scale.
        const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, c.taps);
        VECTORT4<float> sum(0.0f);
        for (const VECTORT4<float>& w : weights) sum += w;
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(sum[ch], colour[ch] * c.scale, 1e-5f);
        if (c.point) {
            // 0.4/6.6 at the corners, 1/6.6 elsewhere, row by row.
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(weights[i].w, (i % 2 == 0 && i != 4 ? 0.4f : 1.0f) / 6.6f * c.scale, 1e-6f) << i;
        }
        Expect(dst,
               PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                                  PfxRef::Taps(c.kernel, 32, 32, C(colour) * c.scale)));
    }
    // Only the three diameters.
    Capture::clear();
    EXPECT_EQ(m_util->FilterMultiPass(source, Target(32, 32), 4, 1.0f, 0, colour, false, false, 0, 0), E_NOTIMPL);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"_SUCCEEDED(hr)"});
}

TEST_F(PfxKernelFilter, Filter3x3InBilinearAndPointTaps)
{
    Util();
    PfxRef::Image src = Picture();
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    // Positive weights merge into five bilinear taps.
    const float smooth[9] = {1, 2, 3, 2, 4, 1, 0.5f, 1, 2};
    CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(
        InScene([&] { return m_util->Filter3x3(source, dst, smooth, true, FXFMT_RGB_RGB, white, false, false, 0, 0); }),
        S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[4][0]);
    Expect(dst,
           PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                              PfxRef::Taps(PfxRef::Normalized(PfxRef::Grid3x3(smooth)), 32, 32)),
           0.003f); // bilinear weights of the filtering hardware: a few thousandths
    // An edge detector sums to 0: normalising leaves it as it is; point taps.
    const float edges[9] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
    CRenderTexture* edgeDst = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->Filter3x3(source, edgeDst, edges, true, FXFMT_RGB_RGB, white, false, true, 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[8][0]);
    Expect(edgeDst,
           PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32, PfxRef::Taps(PfxRef::Grid3x3(edges), 32, 32)));
    // An encoding pair that is not filterable before its decode forces point taps.
    CRenderTexture* encoded = Target(32, 32, GPUFMT_A16B16G16R16F);
    for (int format : {FXFMT_REINHARDRGB_RGB, FXFMT_RGB_REINHARDRGBLUM}) {
        ASSERT_EQ(InScene([&] {
                      return m_util->Filter3x3(source, encoded, smooth, true, format, white, false, false, 0, 0);
                  }),
                  S_OK);
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[8][format]) << format;
    }
}

TEST_F(PfxKernelFilter, InterleavedFourTapBlur)
{
    Util();
    PfxRef::Image src = Picture();
    CRenderTexture* source = Source(src);
    const VECTORT4<float> white(1.0f);
    const float k121[3] = {1, 2, 1}, k161[3] = {1, 6, 1};
    auto separable = [](const float* a) {
        return PfxRef::Normalized(PfxRef::Outer(PfxRef::Row(-1, {a[0], a[1], a[2]}),
                                                PfxRef::Transposed(PfxRef::Row(-1, {a[0], a[1], a[2]}))));
    };
    struct Case {
        const char* name;
        float interleave;
        bool point;
        PfxRef::Kernel kernel;
    };
    const Case cases[] = {
        // Bilinear taps at +-0.5 texel, each 1/4: the (1, 2, 1) kernel; the point form draws it directly.
        {"1.0 bilinear", 1.0f, false, separable(k121)},
        {"1.0 point", 1.0f, true, separable(k121)},
        // 0.25 is raised to 0.5: the bilinear taps coincide at the centre; the point kernel is (1, 6, 1).
        {"0.25 bilinear", 0.25f, false, PfxRef::Single(0)},
        {"0.25 point", 0.25f, true, separable(k161)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlurSubRect(source, dst, 1.0f, FXFMT_RGB_RGB, white, c.interleave, false,
                                                         c.point, 0, 0);
                  }),
                  S_OK);
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[(c.point ? 9 : 4) - 1][0]);
        Expect(dst, PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32, PfxRef::Taps(c.kernel, 32, 32)));
    }
    // Taps beyond a texel or none at all are no blur.
    for (float interleave : {0.0f, -1.0f, 1.5f}) {
        Capture::clear();
        EXPECT_EQ(m_util->GaussianBlurSubRect(source, Target(32, 32), 1.0f, 0, white, interleave, false, false, 0, 0),
                  E_INVALIDARG);
        EXPECT_EQ(AssertConditions(),
                  std::vector<std::wstring>{L"fTexelInterleaved > 0.0f && fTexelInterleaved <= 1.0f"});
    }
}

TEST_F(PfxKernelFilter, Gaussian3x3OfAPerChannelRadius)
{
    Util();
    PfxRef::Image src = Picture();
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f), colour(1.0f, 0.5f, 2.0f, 1.0f);

    // One radius: five bilinear taps of the 3 x 3 Gaussian, normalised or as density weights.
    for (bool density : {false, true}) {
        SCOPED_TRACE(density ? "density" : "normalised");
        CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlur3x3(source, dst, VECTORT4<float>(1.0f), 1.0f, FXFMT_RGB_RGB, white,
                                                     density, false, false, 0, 0);
                  }),
                  S_OK);
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[4][0]);
        Expect(dst,
               PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                                  PfxRef::Taps(Gaussian3x3(1.0f, density), 32, 32)),
               0.004f);
    }

    // Radii that differ: point taps, each channel its own Gaussian (and colour).
    const VECTORT4<float> radius(1.0f, 2.0f, 0.5f, 1.0f);
    CRenderTexture* dst = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->GaussianBlur3x3(source, dst, radius, 0.5f, FXFMT_RGB_RGB, colour, false, false, false,
                                                 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[8][0]);
    const PfxRef::Image drawn = ReadBack(dst);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        PfxRef::Image expected =
            PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                               PfxRef::Taps(Gaussian3x3(radius[c], false), 32, 32, PfxRef::Color(0.5f * colour[c])));
        PfxRef::Quantize(expected, PfxRef::TARGET_FLOAT16);
        std::string report;
        EXPECT_TRUE(PfxRef::Compare(Channel(drawn, c), Channel(expected, c), PfxRef::TARGET_FLOAT16, &report, 1))
            << report;
    }

    // The flag: bilinear taps at the offsets of the largest radius (green), weights per channel. The other
    // channels' texel pairs are read in green's ratio: an approximation, a few hundredths here.
    CRenderTexture* flagged = Target(32, 32, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->GaussianBlur3x3(source, flagged, VECTORT4<float>(-1.0f, 2.0f, 1.0f, 1.0f), 1.0f,
                                                 FXFMT_RGB_RGB, white, false, false, false, 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[4][0]);
    const PfxRef::Image flaggedDrawn = ReadBack(flagged);
    const float radii[4] = {1.0f, 2.0f, 1.0f, 1.0f};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE("flagged channel " + std::to_string(c));
        const PfxRef::Image expected = PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 32, 32,
                                                          PfxRef::Taps(Gaussian3x3(radii[c], false), 32, 32));
        std::string report;
        EXPECT_TRUE(Within(Channel(flaggedDrawn, c), Channel(expected, c), c == 1 ? 0.004f : 0.05f, &report, 1))
            << report;
    }
}

TEST_F(PfxKernelFilter, RefusedArgumentsDrawNothing)
{
    Util(true);
    PfxRef::Image src = Picture();
    CRenderTexture* source = Source(src);
    CRenderTexture* dst = Target(32, 32);
    CRenderTexture* small = Target(16, 16);
    const VECTORT4<float> white(1.0f);
    const float kernel[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char* name;
        std::function<HRESULT()> run;
        std::vector<std::wstring> asserts;
    };
    const Case cases[] = {
        {"no kernel", [&] { return m_util->Filter3x3(source, dst, nullptr, true, 0, white, false, false, 0, 0); }, {}},
        {"no source", [&] { return m_util->FilterDiameter5(nullptr, dst, 1, 0, white, false, false, 0, 0); }, {}},
        {"into its source",
         [&] { return m_util->FilterDiameter9(source, source, 1, 0, white, false, false, 0, 0); },
         {}},
        {"into its source, 3 x 3",
         [&] { return m_util->Filter3x3(source, source, kernel, true, 0, white, false, false, 0, 0); },
         {}},
        {"sub-rectangle beyond the destination",
         [&] { return m_util->GaussianBlurSubRect(source, small, 1, 0, white, 1, false, false, 20, 0); },
         {L"uiForceSubWidth <= pDstTex->GetGPUWidth()"}},
        {"radius not a number",
         [&] {
             return m_util->GaussianBlur3x3(source, dst, VECTORT4<float>(NAN), 1, 0, white, false, false, false, 0, 0);
         },
         {}},
        {"format -1", [&] { return m_util->FilterDiameter3(source, dst, 1, -1, white, false, false, 0, 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.run, E_INVALIDARG, c.asserts);
    }
}
