// The hexagonal and circular Gaussian blurs and the weighted sum of render textures drawn on the device and
// read back against the CPU reference: one-pass hexagons of diameter 3 and 5, the rhombus passes and final sum
// of diameters 9 and 17, the 13 x 13 core plus ring of the render-to-self blur; the weights the passes upload;
// in-place use, a failing draw, refused arguments.
#include "FilterTestFixture.h"
#include "PfxTestMath.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::kPi;

namespace {

// All helpers (Source, Target, Uploaded, Expect and so on) come from FilterTest.
class PfxGaussianBlur : public PfxTest::FilterTest {};

// The hexagon's centre and corners, (-sin(60 i deg), cos(60 i deg)).
PfxRef::Kernel HexagonCorners(float radius)
{
    // Centre tap first, with weight 1 like every corner. Callers scale the weights afterwards.
    PfxRef::Kernel k{{0.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 6; ++i)
        k.push_back({-std::sin(i * kPi / 3.0f) * radius, std::cos(i * kPi / 3.0f) * radius, 1.0f});
    return k;
}

// The 19 points of the hexagonal lattice of radius 2: centre, corners at 1 and 2, midpoints of the outer edges.
PfxRef::Kernel Hexagon19()
{
    // Taps 0 to 6 are the radius-1 hexagon, centre included.
    PfxRef::Kernel k = HexagonCorners(1.0f);
    const PfxRef::Kernel outer = HexagonCorners(2.0f);
    // Starting at index 1 skips the outer hexagon's centre, which would duplicate tap 0.
    for (int i = 1; i <= 6; ++i) k.push_back(outer[size_t(i)]);
    for (int i = 0; i < 6; ++i) {
        const PfxRef::KernelTap& a = outer[size_t(1 + i)];
        const PfxRef::KernelTap& b = outer[size_t(1 + (i + 1) % 6)];
        k.push_back({(a.dx + b.dx) / 2, (a.dy + b.dy) / 2, 1.0f});
    }
    return k;
}

} // namespace

TEST_F(PfxGaussianBlur, HexagonsOfDiameter3And5InOnePass)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    // An opaque yellow 8 x 4 bar on the gradient gives edges that a wrong tap position would show.
    for (int y = 10; y < 14; ++y)
        for (int x = 12; x < 20; ++x) src.at(x, y) = PfxRef::Color(1.0f, 1.0f, 0.0f, 1.0f);
    CRenderTexture* source = Source(src);
    const VECTORT4<float> colour(1.0f, 0.75f, 1.0f, 0.5f);
    struct Case {
        int diameter;
        float angle, scale;
        PfxRef::Kernel hexagon;
    };
    const Case cases[] = {
        {3, 0.0f, 1.0f, HexagonCorners(1.0f)}, {3, 0.4f, 2.0f, HexagonCorners(1.0f)}, {5, 0.2f, 1.0f, Hexagon19()}};
    for (const Case& c : cases) {
        SCOPED_TRACE("diameter " + std::to_string(c.diameter) + ", angle " + std::to_string(c.angle));
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlur(source, dst, nullptr, c.diameter, c.angle, c.scale, 1.0f,
                                                  FXFMT_RGB_RGB, colour, false, 0, 0);
                  }),
                  S_OK);
        const int n = int(c.hexagon.size());
        // The technique is chosen by tap count: index 6 for 7 taps, 18 for 19.
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[n - 1][0]);
        const std::vector<VECTORT4<float>> offsets = Uploaded(Handles().afUV_TexCoordOffsetV16, 8);
        const std::vector<VECTORT4<float>> weights = Uploaded(Handles().afRGBA_Modulate, n);
        const PfxRef::Kernel rotated = PfxRef::Rotated(c.hexagon, c.angle);
        for (int t = 0; t < 7; ++t) {
            // Offsets are uploaded in texture coordinates, so multiplying by the width of 32 gives
            // texels. Only the first 7 taps are checked in each case.
            EXPECT_NEAR(offsets[t].x * 32, rotated[size_t(t)].dx, 1e-4f) << t;
            EXPECT_NEAR(offsets[t].y * 32, rotated[size_t(t)].dy, 1e-4f) << t;
        }
        // Each weight is the colour scaled and divided by the tap count. For green at scale 2 with
        // 7 taps: 0.75 * 2 / 7 = 0.2143.
        for (int t = 0; t < n; ++t) EXPECT_NEAR(weights[t].y, 0.75f * c.scale / n, 1e-6f);
        if (n == 19) {
            for (int t = 13; t < 19; ++t)
                EXPECT_NEAR(std::hypot(rotated[size_t(t)].dx, rotated[size_t(t)].dy), std::sqrt(3.0f), 1e-5f);
        }
        // The reference uses the same turned taps, each weighing 1 / n, multiplied by the colour
        // times the scale.
        Expect(dst,
               PfxRef::FilterPass(src, Clamp(), 32, 32,
                                  PfxRef::Taps(PfxRef::Scaled(rotated, 1.0f / n), 32, 32, C(colour) * c.scale)));
    }
}

TEST_F(PfxGaussianBlur, HexagonsOfDiameter9And17FromThreeRhombi)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    // A white 16 x 4 bar on the gradient.
    for (int y = 12; y < 16; ++y)
        for (int x = 8; x < 24; ++x) src.at(x, y) = PfxRef::Color(1.0f);
    CRenderTexture* source = Source(src);
    CRenderTexture* work[4] = {Target(32, 32), Target(32, 32), Target(32, 32), Target(32, 32)};
    const VECTORT4<float> white(1.0f);
    const float angle = 0.25f;
    for (int diameter : {9, 17}) {
        SCOPED_TRACE("diameter " + std::to_string(diameter));
        // m = 4 for diameter 9 and 8 for 17. The lattice holds 1 + 3 m (m + 1) points: 1 + 3 * 20
        // = 61 and 1 + 3 * 72 = 217.
        const int m = diameter / 2;
        const float points = float(1 + 3 * m * (m + 1)); // 61 and 217
        CRenderTexture* dst = Target(32, 32);
        CRenderTexture* doubled = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlur(source, dst, work, diameter, angle, 1.0f, 1.0f, FXFMT_RGB_RGB, white,
                                                  false, 0, 0);
                  }),
                  S_OK);
        // The final sum of four textures: the source weighs one lattice point, each rhombus m (m + 1) of them.
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadTn[3][0]);
        const std::vector<VECTORT4<float>> sum = Uploaded(Handles().afRGBA_Modulate, 4);
        // The source weighs 1/61 for diameter 9, and each rhombus 20/61.
        EXPECT_NEAR(sum[0].x, 1.0f / points, 1e-6f);
        for (int i = 1; i < 4; ++i) EXPECT_NEAR(sum[i].x, m * (m + 1) / points, 1e-6f);
        // Every input of the sum is back to linear filtering once the blur returns.
        for (CRenderTexture* t : {source, work[0], work[1], work[2]})
            EXPECT_EQ(t->GetGPUTexture()->GetSamplerFilterMode(), EGPUSSF_FILTER_LINEAR);

        // The reference: per rhombus i a half-line of m taps along a, then m + 1 taps along a - 120 degrees.
        PfxRef::Image rhombus[3];
        for (int i = 0; i < 3; ++i) {
            // The three rhombi are 120 degrees apart, starting at the given angle of 0.25 rad.
            const float a = angle + i * 2.0f * kPi / 3.0f;
            PfxRef::Kernel half, across;
            // The half-line starts at k + 1 = 1 and leaves out the centre, which the source term
            // of the sum supplies.
            for (int k = 0; k < m; ++k) half.push_back({-std::sin(a) * (k + 1), std::cos(a) * (k + 1), 1.0f / m});
            const float a2 = a - 2.0f * kPi / 3.0f;
            for (int k = 0; k <= m; ++k) across.push_back({-std::sin(a2) * k, std::cos(a2) * k, 1.0f / (m + 1)});
            PfxRef::Image pass = PfxRef::FilterPass(src, Clamp(), 32, 32, PfxRef::Taps(half, 32, 32));
            // Each pass is quantised to 8 bits per channel, modelling how the result is stored
            // between passes.
            PfxRef::Quantize(pass, PfxRef::TARGET_UNORM8);
            rhombus[i] = PfxRef::FilterPass(pass, Clamp(), 32, 32, PfxRef::Taps(across, 32, 32));
            PfxRef::Quantize(rhombus[i], PfxRef::TARGET_UNORM8);
        }
        // The sum reads textures of the destination's size, so point sampling matches it texel for
        // texel.
        const PfxRef::Sampler point = Clamp(PfxRef::FILTER_POINT);
        Expect(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
                   PfxRef::Color c = PfxRef::Sample(src, point, u, v) * (1.0f / points);
                   for (const PfxRef::Image& r : rhombus)
                       c = c + PfxRef::Sample(r, point, u, v) * (m * (m + 1) / points);
                   return c;
               }));
        // The weight scale is no part of the large diameters' sum.
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlur(source, doubled, work, diameter, angle, 2.0f, 1.0f, FXFMT_RGB_RGB,
                                                  white, false, 0, 0);
                  }),
                  S_OK);
        // Scale 2 must give the same image as scale 1, compared at 8-bit precision.
        EXPECT_TRUE(PfxRef::Compare(ReadBack(doubled), ReadBack(dst), PfxRef::TARGET_UNORM8));
    }
}

TEST_F(PfxGaussianBlur, ConstantImagesStayConstant)
{
    Util();
    // A flat image through a kernel whose weights sum to 1, with clamped borders, must come out
    // unchanged, edges included.
    PfxRef::Image flat(32, 32, PfxRef::Color(0.3f, 0.6f, 0.9f, 1.0f));
    const PfxRef::Image expected = flat;
    CRenderTexture* source = Source(flat);
    CRenderTexture* work[4] = {Target(32, 32), Target(32, 32), Target(32, 32), Target(32, 32)};
    const VECTORT4<float> white(1.0f);
    for (int diameter : {3, 5, 9, 17}) {
        SCOPED_TRACE("diameter " + std::to_string(diameter));
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      // Every legal diameter, turned by an arbitrary 1.1 rad, with the work
                      // textures given even where unused.
                      return m_util->GaussianBlur(source, dst, work, diameter, 1.1f, 1.0f, 1.0f, 0, white, false, 0, 0);
                  }),
                  S_OK);
        Expect(dst, expected);
    }
    for (bool round : {false, true}) {
        SCOPED_TRACE(round ? "render to self, round corners" : "render to self");
        CRenderTexture* dst = Target(32, 32);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlurRenderToSelf(source, work[0], work[1], dst, 1.0f, round, 0, white,
                                                              false, false, 0, 0);
                  }),
                  S_OK);
        Expect(dst, expected);
    }
}

TEST_F(PfxGaussianBlur, RenderToSelfBlurIsACoreAndARing)
{
    Util();
    // An impulse on black shows the kernel itself.
    PfxRef::Image src(64, 64, PfxRef::Color(0.0f));
    // Two impulses on black show the kernel directly, including its colour scaling.
    src.at(30, 33) = PfxRef::Color(1.0f);
    src.at(12, 40) = PfxRef::Color(0.5f, 0.25f, 1.0f, 1.0f);
    // Half-float source and work textures keep the small kernel weights, which would be lost at 8
    // bits.
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* work0 = Target(64, 64, GPUFMT_A16B16G16R16F);
    CRenderTexture* work1 = Target(64, 64, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f);
    for (bool round : {false, true}) {
        SCOPED_TRACE(round ? "round corners" : "square corners");
        CRenderTexture* dst = Target(64, 64, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(InScene([&] {
                      return m_util->GaussianBlurRenderToSelf(source, work0, work1, dst, 1.0f, round, FXFMT_RGB_RGB,
                                                              white, false, false, 0, 0);
                  }),
                  S_OK);
        // The core weighs 169 / (169 + S), the ring S / (169 + S), S = 80 k + 8 with k 0.58 or 0.64.
        const float S = round ? 54.4f : 59.2f;
        const float wCore = 169.0f / (169.0f + S), wRing = S / (169.0f + S);
        // Checks the arithmetic above: for round corners wCore = 169 / 223.4 = 0.7565.
        EXPECT_NEAR(wCore, round ? 169.0f / 223.4f : 169.0f / 228.2f, 1e-6f);
        const PfxRef::Image drawn = ReadBack(dst);
        // The core's centre tap weighs 1 / 12.9^2. For round corners 0.7565 / 166.41 = 0.004546.
        EXPECT_NEAR(drawn.at(30, 33).r, wCore / (12.9f * 12.9f), 1e-5f);
        // Six texels left is the 13 x 13 core's outer column. Its weight is 0.95 of the centre's.
        EXPECT_NEAR(drawn.at(24, 33).r, wCore * 0.95f / (12.9f * 12.9f), 1e-5f); // the core's edge weight
        const PfxRef::Kernel kernel = PfxRef::Join(PfxRef::Scaled(PfxRef::CoreKernel13(), wCore),
                                                   PfxRef::Scaled(PfxRef::RingKernel(round), wRing));
        // A few float16 units of the largest values (0.03), through two stored passes.
        Expect(dst, PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 64, 64, PfxRef::Taps(kernel, 64, 64)), 4e-5f);
        // The ring alone.
        CRenderTexture* ring = Target(64, 64, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(InScene([&] {
                      // The ring drawn alone with a weight scale of 2.
                      return m_util->FilterRingTaps(source, ring, 2.0f, round, FXFMT_RGB_RGB, white, false, false, 0,
                                                    0);
                  }),
                  S_OK);
        // Round corners give the ring 28 taps, square corners 24.
        EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[(round ? 28 : 24) - 1][0]);
        Expect(ring,
               PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 64, 64,
                                  PfxRef::Taps(PfxRef::Scaled(PfxRef::RingKernel(round), 2.0f), 64, 64)),
               4e-5f);
    }
}

TEST_F(PfxGaussianBlur, RenderToSelfIntoItsSourceButNotIntoAWorkTexture)
{
    Util(true);
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* copy = Source(src);
    CRenderTexture* work0 = Target(32, 32);
    CRenderTexture* work1 = Target(32, 32);
    CRenderTexture* dst = Target(32, 32);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(InScene([&] {
                  return m_util->GaussianBlurRenderToSelf(source, work0, work1, dst, 1.0f, true, 0, white, false, false,
                                                          0, 0);
              }),
              S_OK);
    // The source is read by the core and the ring only: the sum may write it.
    ASSERT_EQ(InScene([&] {
                  // The same texture as source and destination. The result must equal the
                  // separate-destination draw at 8-bit precision.
                  return m_util->GaussianBlurRenderToSelf(copy, work0, work1, copy, 1.0f, true, 0, white, false, false,
                                                          0, 0);
              }),
              S_OK);
    EXPECT_TRUE(PfxRef::Compare(ReadBack(copy), ReadBack(dst), PfxRef::TARGET_UNORM8));
    // A work texture is read by the sum: this device cannot render into it.
    Capture::clear();
    ResetDraws();
    EXPECT_EQ(InScene([&] {
                  // The destination is work0. It is refused before any draw and reported under the
                  // device capability check.
                  return m_util->GaussianBlurRenderToSelf(source, work0, work1, work0, 1.0f, true, 0, white, false,
                                                          false, 0, 0);
              }),
              E_INVALIDARG);
    EXPECT_EQ(Draws(), 0);
    EXPECT_EQ(AssertConditions(),
              std::vector<std::wstring>{L"m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture()"});
}

TEST_F(PfxGaussianBlur, AFailingPassEndsTheBlurWithItsCode)
{
    Util(true);
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* work[4] = {Target(32, 32), Target(32, 32), Target(32, 32), Target(32, 32)};
    CRenderTexture* dst = Target(32, 32);
    const VECTORT4<float> white(1.0f);
    // (A failing draw is masked by the end of its effect pass: the quads return their last call. Bindings
    // fail instead.) The render-to-self blur returns the failure of its first pass, not S_OK.
    m_seam->inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    Capture::clear();
    EXPECT_EQ(InScene([&] {
                  return m_util->GaussianBlurRenderToSelf(source, work[0], work[1], dst, 1.0f, false, 0, white, false,
                                                          false, 0, 0);
              }),
              D3DERR_INVALIDCALL);
    // The failure is also reported through an assert.
    EXPECT_FALSE(AssertConditions().empty());
    m_seam->clearAll();
    // The large hexagon draws its six rhombus passes, then its sum fails unbinding the depth-stencil surface:
    // the failure is returned, every texture is filtered linearly again and keeps its own addressing (mirror
    // here; the sum clamps while it draws).
    const int kLinearMirror = 8;
    for (CRenderTexture* t : {source, work[0], work[1], work[2], work[3]})
        t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(kLinearMirror));
    // Binding the depth-stencil surface fails, which first happens in the final sum.
    m_seam->inject("IDirect3DDevice9::SetDepthStencilSurface", D3DERR_INVALIDCALL);
    ResetDraws();
    EXPECT_EQ(
        InScene([&] { return m_util->GaussianBlur(source, dst, work, 17, 0.0f, 1.0f, 1.0f, 0, white, false, 0, 0); }),
        D3DERR_INVALIDCALL);
    // Three rhombi of two passes each make 6 draws, all before the failing sum.
    EXPECT_EQ(Draws(), 6);
    // Each texture gets its own mirror addressing back, although the sum clamps while drawing.
    for (CRenderTexture* t : {source, work[0], work[1], work[2], work[3]})
        EXPECT_EQ(t->GetGPUTexture()->GetSamplerStateMode(), kLinearMirror);
    m_seam->clearAll();
}

TEST_F(PfxGaussianBlur, TheStepIsATexelOfTheSourceWhateverItsViewport)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(64, 64);
    CRenderTexture* source = Source(src);
    // A viewport of 16 x 8 at (32, 32) inside a 64 x 64 texture.
    ASSERT_EQ(source->SetViewport(32, 32, 16, 8), S_OK);
    CRenderTexture* dst = Target(32, 32);
    ASSERT_EQ(InScene([&] {
                  return m_util->GaussianBlur(source, dst, nullptr, 3, 0.0f, 1.0f, 1.0f, 0, VECTORT4<float>(1.0f),
                                              false, 0, 0);
              }),
              S_OK);
    // The first corner lies one texel up, not the viewport's offset plus one.
    const std::vector<VECTORT4<float>> offsets = Uploaded(Handles().afUV_TexCoordOffsetV16, 2);
    EXPECT_NEAR(offsets[1].x, 0.0f, 1e-7f);
    // Corner 0 of the hexagon is (0, 1) texel. One texel is 1/64 of the whole texture, not a step
    // scaled to the viewport or offset by it.
    EXPECT_NEAR(offsets[1].y, 1.0f / 64.0f, 1e-7f);
}

TEST_F(PfxGaussianBlur, WeightedSumOfRenderTextures)
{
    Util();
    PfxRef::Image a = PfxRef::Image::Gradient(32, 32);
    PfxRef::Image b = PfxRef::Image::Checkerboard(32, 32, 4, PfxRef::Color(0.2f, 0.4f, 0.6f, 0.8f),
                                                  PfxRef::Color(0.6f, 0.2f, 0.0f, 0.4f));
    PfxRef::Image half = PfxRef::Image::Gradient(16, 16);
    // The first source is 8-bit with mode 13. The third is 16 x 16, half the destination's size.
    CRenderTexture* sources[3] = {Source(a, GPUFMT_A8R8G8B8, 13), Source(b), Source(half)};
    CRenderTexture* dst = Target(32, 32);
    const VECTORT4<float> weights[3] = {VECTORT4<float>(0.5f), VECTORT4<float>(0.25f, 0.5f, 0.75f, 1.0f),
                                        VECTORT4<float>(0.5f, 0.0f, 0.5f, 0.0f)};
    // Three sources with per-channel weights, then a scale of 0.8 over the whole sum.
    ASSERT_EQ(InScene([&] { return m_util->DrawTexturesMadLumGamma(dst, 3, sources, weights, 0.8f, 1.0f, 0, true); }),
              S_OK);
    // Sources of the destination's size are read texel for texel, the smaller one filtered; every source has
    // its own sampler state mode back.
    const PfxRef::Sampler point = Clamp(PfxRef::FILTER_POINT), linear = Clamp();
    Expect(dst, PfxRef::DrawQuad(32, 32, {0, 0, 32, 32}, {0, 0, 1, 1}, [&](float u, float v) {
               return (PfxRef::Sample(a, point, u, v) * C(weights[0]) + PfxRef::Sample(b, point, u, v) * C(weights[1]) +
                       PfxRef::Sample(half, linear, u, v) * C(weights[2])) *
                   0.8f;
           }));
    EXPECT_EQ(sources[0]->GetGPUTexture()->GetSamplerStateMode(), 13);
    // The half-size source ends with mode 4, though it was filtered linearly while drawing.
    EXPECT_EQ(sources[2]->GetGPUTexture()->GetSamplerStateMode(), 4);
    // Null weights with a scale of 2: every source weighs (2, 2, 2, 2).
    ASSERT_EQ(InScene([&] {
                  // With null weights and a scale of 0.25, each uploaded weight equals the scale:
                  // (0.25, 0.25, 0.25, 0.25).
                  return m_util->DrawTexturesMadLumGamma(dst, sources[1], sources[1], nullptr, 0.25f, 1.0f, 0, false);
              }),
              S_OK);
    const std::vector<VECTORT4<float>> uploaded = Uploaded(Handles().afRGBA_Modulate, 2);
    EXPECT_EQ(uploaded[0], VECTORT4<float>(0.25f));
    EXPECT_EQ(uploaded[1], VECTORT4<float>(0.25f));
    // A count of 17 is refused, even outside a scene.
    EXPECT_EQ(m_util->DrawTexturesMadLumGamma(dst, 17, sources, nullptr, 1.0f, 1.0f, 0, false), E_INVALIDARG);
    // A range that starts at the destination itself is refused as well.
    EXPECT_EQ(m_util->DrawTexturesMadLumGamma(dst, dst, sources[0], nullptr, 1.0f, 1.0f, 0, false), E_INVALIDARG);
}

TEST_F(PfxGaussianBlur, RefusedArgumentsDrawNothing)
{
    Util(true);
    PfxRef::Image src = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* source = Source(src);
    CRenderTexture* dst = Target(32, 32);
    CRenderTexture* work[4] = {Target(32, 32), Target(32, 32), Target(32, 32), Target(32, 32)};
    // The third texture is 64 x 64, unlike the other three of 32 x 32.
    CRenderTexture* mixed[4] = {work[0], work[1], MakeTexture(64, 64, GPUFMT_A8R8G8B8), work[3]};
    // The second work texture is missing.
    CRenderTexture* missing[4] = {work[0], nullptr, work[2], work[3]};
    const VECTORT4<float> white(1.0f);
    struct Case {
        const char* name;
        std::function<HRESULT()> run;
        std::vector<std::wstring> asserts;
    };
    // Only diameters 3, 5, 9 and 17 pass this check, so 7, 4, 0 and -9 each report it.
    const std::wstring diameterCheck = L"nDiameter == 3 || nDiameter == 5 || nDiameter == 9 || nDiameter == 17";
    const Case cases[] = {
        {"diameter 7",
         [&] { return m_util->GaussianBlur(source, dst, work, 7, 0, 1, 1, 0, white, false, 0, 0); },
         {diameterCheck}},
        {"diameter 4",
         [&] { return m_util->GaussianBlur(source, dst, work, 4, 0, 1, 1, 0, white, false, 0, 0); },
         {diameterCheck}},
        {"diameter 0",
         [&] { return m_util->GaussianBlur(source, dst, work, 0, 0, 1, 1, 0, white, false, 0, 0); },
         {diameterCheck}},
        {"diameter -9",
         [&] { return m_util->GaussianBlur(source, dst, work, -9, 0, 1, 1, 0, white, false, 0, 0); },
         {diameterCheck}},
        {"no work textures",
         [&] { return m_util->GaussianBlur(source, dst, nullptr, 9, 0, 1, 1, 0, white, false, 0, 0); },
         {}},
        {"a missing work texture",
         [&] { return m_util->GaussianBlur(source, dst, missing, 9, 0, 1, 1, 0, white, false, 0, 0); },
         {}},
        {"a work texture of another size",
         [&] { return m_util->GaussianBlur(source, dst, mixed, 17, 0, 1, 1, 0, white, false, 0, 0); },
         {}},
        {"into its source",
         [&] { return m_util->GaussianBlur(source, source, work, 3, 0, 1, 1, 0, white, false, 0, 0); },
         {}},
        {"into a rhombus it sums",
         [&] { return m_util->GaussianBlur(source, work[1], work, 9, 0, 1, 1, 0, white, false, 0, 0); },
         {}},
        {"ring into its source",
         [&] { return m_util->FilterRingTaps(source, source, 1, false, 0, white, false, false, 0, 0); },
         {L"pSrcTex != pDstTex", L"m_pGPUDevice->IsSupported_Texture_DirectoryRenderToSelfTexture()"}},
        {"one work texture twice",
         [&] {
             return m_util->GaussianBlurRenderToSelf(source, work[0], work[0], dst, 1, false, 0, white, false, false, 0,
                                                     0);
         },
         {L"pWorkTex0 != pWorkTex1"}},
        {"sub-rectangle beyond the source",
         [&] { return m_util->GaussianBlur(source, dst, work, 5, 0, 1, 1, 0, white, false, 0, 48); },
         {L"uiForceSubHeight <= pSrcTex->GetGPUHeight()", L"uiForceSubHeight <= pDstTex->GetGPUHeight()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must return E_INVALIDARG, draw nothing, and report exactly its listed asserts
        // (none for the empty lists).
        ExpectRefused(c.run, E_INVALIDARG, c.asserts);
    }
}

TEST_F(PfxGaussianBlur, ShaderModel2DrawsTheWideKernels)
{
    ShaderModel2();
    Util();
    // Beyond 20 taps shader model 2 has the scalar-weight techniques only: one weight for every channel.
    PfxRef::Image src(64, 64, PfxRef::Color(0.0f));
    src.at(30, 33) = PfxRef::Color(1.0f);
    src.at(40, 20) = PfxRef::Color(0.5f, 0.25f, 1.0f, 1.0f);
    CRenderTexture* source = Source(src, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> white(1.0f);
    CRenderTexture* ring = Target(64, 64, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->FilterRingTaps(source, ring, 1.0f, true, FXFMT_RGB_RGB, white, false, false, 0, 0);
              }),
              S_OK);
    // The 28-tap round ring uses the scalar-weight technique of index 27.
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadScalarWeightT1_Sn[27][0]);
    Expect(ring,
           PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 64, 64, PfxRef::Taps(PfxRef::RingKernel(true), 64, 64)),
           4e-5f);
    CRenderTexture* hexagon = Target(64, 64, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->GaussianBlur(source, hexagon, nullptr, 5, 0.0f, 1.0f, 1.0f, FXFMT_RGB_RGB, white,
                                              false, 0, 0);
              }),
              S_OK);
    // The 19-tap hexagon is within reach of the per-channel technique.
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadT1_Sn[18][0]);
    Expect(hexagon,
           PfxRef::FilterPass(src, Clamp(), 64, 64, PfxRef::Taps(PfxRef::Scaled(Hexagon19(), 1.0f / 19), 64, 64)));
    CRenderTexture* work = Target(64, 64, GPUFMT_A16B16G16R16F);
    CRenderTexture* wide = Target(64, 64, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  // A separable Gaussian of width 8 through one work texture. Its technique index
                  // of 30 is again a scalar-weight one.
                  return m_util->ResampleFilterWeighted(source, work, wide, VECTORT4<float>(8.0f), 1.0f, -31.0f,
                                                        FXFMT_RGB_RGB, white, false, false, false, 0, 0);
              }),
              S_OK);
    EXPECT_EQ(CurrentTechnique(), Handles().tech_MadScalarWeightT1_Sn[30][0]);
    const PfxRef::Kernel g = PfxRef::Gaussian(8.0f, 30);
    PfxRef::Image pass = PfxRef::FilterPass(src, Clamp(PfxRef::FILTER_POINT), 64, 64, PfxRef::Taps(g, 64, 64));
    // The first pass is stored in float16 before the second, transposed pass reads it.
    PfxRef::Quantize(pass, PfxRef::TARGET_FLOAT16);
    Expect(wide,
           PfxRef::FilterPass(pass, Clamp(PfxRef::FILTER_POINT), 64, 64, PfxRef::Taps(PfxRef::Transposed(g), 64, 64)),
           4e-5f);
}
