// The glare's source passes on the real device, read back against the CPU reference: the bright pass in
// every kind and vignette mode (and a decoded source), its rectangle and sampling rules, the lens ghosts'
// mirrored and scaled copies with and without the trim texture, and the refusals of both.
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxGlareSource : public PfxTest::TextureTest {
protected:
    static constexpr int W = 32, H = 8;

    // An HDR image: a grey ramp over 0..3 in the top rows, colours up to 6 below.
    PfxRef::Image HdrImage()
    {
        PfxRef::Image image(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float f = 3.0f * float(x) / float(W - 1);
                image.at(x, y) = y < H / 2 ? PfxRef::Color(f, f, f, 0.5f)
                                           : PfxRef::Color(2.0f * f, 0.25f * f + 0.1f * y, 0.5f, 0.75f);
            }
        return image;
    }

    struct Case {
        const char* name;
        int kind;
        float s, o, t, white;
        bool vignette;
        float sim[4];
    };

    // The reference of a bright pass whose source and target have the same size (point-sampled texels).
    PfxRef::Image Expected(const Case& c, const PfxRef::Image& src, const VECTORT4<float>& rect, float range)
    {
        PfxRef::BrightPass b;
        b.kind = c.kind;
        b.sourceScale = c.s;
        b.outputScale = c.o;
        b.threshold = c.t;
        b.remapWhite = c.white;
        // A simulated vignette without power and range falls back to none at all.
        b.vignette = c.vignette && !(c.sim[0] > 0.0f && c.sim[1] <= 0.0f && range <= 0.0f);
        b.vignetteSim = b.vignette && c.sim[0] > 0.0f;
        b.simTangent = c.sim[0];
        b.simPower = c.sim[1];
        b.simStart = c.sim[2];
        b.simRange = range;
        PfxRef::Image out(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float du = rect.x + (x + 0.5f) / W * (rect.z - rect.x);
                const float dv = rect.y + (y + 0.5f) / H * (rect.w - rect.y);
                out.at(x, y) = PfxRef::BrightPassPixel(b, src.at(x, y), du, dv);
            }
        return out;
    }

    // A ghost pass's reference: pixel centre uv, sample i at (uv - C) / scaler_i + C, bilinear with border 0.
    PfxRef::Image GhostExpected(const PfxRef::Image* const* sources, const int* sourceOf, const float* scaler,
                                const VECTORT4<float>* colour, const PfxRef::Image* trim, const float (*centre)[2])
    {
        const PfxRef::Sampler sampler{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER};
        PfxRef::Image out(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
                PfxRef::Color sum;
                for (int i = 0; i < 8; ++i) {
                    const float S = scaler[i] == 0.0f ? 1000.0f : 1.0f / scaler[i];
                    const float su = (u - centre[i][0]) * S + centre[i][0];
                    const float sv = (v - centre[i][1]) * S + centre[i][1];
                    PfxRef::Color c = PfxRef::Sample(*sources[sourceOf[i]], sampler, su, sv);
                    if (trim) c = c * PfxRef::Sample(*trim, sampler, su, sv).a;
                    sum = sum + c * PfxRef::Color(colour[i].x, colour[i].y, colour[i].z, colour[i].w);
                }
                out.at(x, y) = sum;
            }
        return out;
    }
};

} // namespace

TEST_F(PfxGlareSource, BrightPassKindsAndVignettesAgreeWithTheReference)
{
    Util();
    PfxRef::Image image = HdrImage();
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const VECTORT4<float> rect(-1.6f, -0.5f, 1.6f, 0.5f);
    const Case cases[] = {
        {"threshold", 1, 1.5f, 0.5f, 1.0f, 1.0f, false, {0, 0, 0, 0}},
        {"pass-through ignores the threshold", 0, 2.0f, 0.25f, 5.0f, 1.0f, false, {0, 0, 0, 0}},
        {"luminance", 2, 1.0f, 2.0f, 0.8f, 1.0f, false, {0, 0, 0, 0}},
        {"luminance remap", 3, 0.3f, 1.0f, 0.2f, 4.0f, false, {0, 0, 0, 0}},
        {"threshold, vignette", 1, 1.0f, 1.0f, 0.5f, 1.0f, true, {0, 0, 0, 0}},
        {"luminance, vignette", 2, 1.0f, 1.0f, 0.5f, 1.0f, true, {0, 0, 0, 0}},
        {"remap, vignette", 3, 0.2f, 1.0f, 0.1f, 2.0f, true, {0, 0, 0, 0}},
        {"threshold, simulated", 1, 1.0f, 1.0f, 0.25f, 1.0f, true, {0.8f, 4.0f, 0.9f, 0.3f}},
        {"luminance, simulated", 2, 1.0f, 1.0f, 0.25f, 1.0f, true, {0.5f, 2.0f, 0.6f, 0.5f}},
        {"remap, simulated", 3, 0.25f, 1.0f, 0.1f, 3.0f, true, {0.5f, 2.0f, 0.6f, 0.5f}},
        // No power and a negative range: no vignette at all, though a rectangle is given.
        {"simulated without power and range", 1, 1.0f, 1.0f, 0.25f, 1.0f, true, {0.5f, 0.0f, 0.6f, -1.0f}},
        // A range of 0 becomes one and a half target rows.
        {"simulated range of 0", 2, 1.0f, 1.0f, 0.0f, 1.0f, true, {0.5f, 2.0f, 0.6f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HRESULT hr = InScene([&] {
            return m_util->BrightPass(src, dst, c.s, c.o, c.t, c.kind, c.white, c.vignette ? &rect : nullptr, c.sim[0],
                                      c.sim[1], c.sim[2], c.sim[3], 0, 0, true);
        });
        ASSERT_EQ(hr, S_OK);
        const float range = c.sim[0] > 0.0f && c.sim[3] >= 0.0f ? std::fmax(c.sim[3], 1.5f / H) : c.sim[3];
        ExpectMatches(dst, Expected(c, image, rect, range));
    }
}

TEST_F(PfxGlareSource, BrightPassClampsDecodesAndSamplesByTheSizes)
{
    Util();
    PfxRef::Image image = HdrImage();
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);

    // Every result is kept inside [0, 64000]; alpha is 0 whatever the source holds.
    ASSERT_EQ(InScene([&] {
                  return m_util->BrightPass(src, dst, 1.0f, 30000.0f, 0.0f, 1, 1.0f, nullptr, 0, 0, 0, 0, 0, 0, true);
              }),
              S_OK);
    const PfxRef::Image clamped = ReadBack(dst);
    EXPECT_EQ(clamped.at(W - 1, 0).r, 64000.0f);
    EXPECT_EQ(clamped.at(0, 0).r, 0.0f);
    for (const PfxRef::Color& p : clamped.pixels) EXPECT_EQ(p.a, 0.0f);

    // A source stored with the REINHARDRGB encoding is decoded before the threshold (format 1).
    const PfxRef::Curve curve{64.0f, 1.0f};
    PfxRef::Image encoded(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) encoded.at(x, y) = PfxRef::Encode(PfxRef::ENC_REINHARDRGB, image.at(x, y), curve);
    CRenderTexture* encodedSrc = Source(encoded, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(m_util->UpdateLogTonemapParameters(64.0f, 1.0f), S_OK);
    ASSERT_EQ(InScene([&] {
                  return m_util->BrightPass(encodedSrc, dst, 1.0f, 1.0f, 0.5f, 2, 1.0f, nullptr, 0, 0, 0, 0, 1, 0,
                                            true);
              }),
              S_OK);
    PfxRef::Image decoded(W, H);
    for (int i = 0; i < W * H; ++i)
        decoded.pixels[size_t(i)] = PfxRef::Decode(PfxRef::ENC_REINHARDRGB, encoded.pixels[size_t(i)], curve);
    Case c{"decoded", 2, 1.0f, 1.0f, 0.5f, 1.0f, false, {0, 0, 0, 0}};
    ExpectMatches(dst, Expected(c, decoded, VECTORT4<float>(0.0f), 1.0f));

    // A destination of another size reads the filterable source bilinearly: a half-size target takes the
    // mean of each 2 x 2 block (the quad's samples fall on the texel corners).
    CRenderTexture* half = MakeTexture(W / 2, H / 2, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->BrightPass(src, half, 1.0f, 1.0f, 0.0f, 1, 1.0f, nullptr, 0, 0, 0, 0, 0, 0, true);
              }),
              S_OK);
    const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_BORDER};
    PfxRef::Image mean =
        PfxRef::DrawQuad(W / 2, H / 2, {0, 0, W / 2.0f, H / 2.0f}, {0, 0, 1, 1}, [&](float u, float v) {
            PfxRef::Color t = PfxRef::Sample(image, linear, u, v);
            t.a = 0.0f;
            return t;
        });
    PfxRef::Quantize(mean, PfxRef::TARGET_FLOAT16);
    std::string report;
    EXPECT_TRUE(PfxRef::Compare(ReadBack(half), mean, PfxRef::TARGET_FLOAT16, &report)) << report;
}

TEST_F(PfxGlareSource, BrightPassRefusalsAndTechniqueTable)
{
    Util();
    PfxRef::Image image = HdrImage();
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    Capture capture;
    // Null textures are refused before any state changes.
    EXPECT_EQ(m_util->BrightPass(nullptr, dst, 1, 1, 0, 1, 1, nullptr, 0, 0, 0, 0, 0, 0, true), E_INVALIDARG);
    EXPECT_EQ(m_util->BrightPass(src, nullptr, 1, 1, 0, 1, 1, nullptr, 0, 0, 0, 0, 0, 0, true), E_INVALIDARG);
    // A kind outside 0..3, a remap white point of 0, a format outside the table.
    EXPECT_EQ(InScene([&] { return m_util->BrightPass(src, dst, 1, 1, 0, 4, 1, nullptr, 0, 0, 0, 0, 0, 0, true); }),
              E_INVALIDARG);
    EXPECT_EQ(InScene([&] { return m_util->BrightPass(src, dst, 1, 1, 0, 3, 0, nullptr, 0, 0, 0, 0, 0, 0, true); }),
              E_INVALIDARG);
    // A format the table does not provide: the log line and E_NOTIMPL.
    Capture::clear();
    EXPECT_EQ(InScene([&] { return m_util->BrightPass(src, dst, 1, 1, 0, 1, 1, nullptr, 0, 0, 0, 0, 2, 0, true); }),
              E_NOTIMPL);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(hTech) failed.\n"), std::string::npos);

    // The table: the nine combinations with formats 0, 1, 4, 7, 10, 13; kind 0 and sample counts other than 1
    // have none.
    const char* kinds[4] = {nullptr, "THRESHOLD", "THRESHOLD_LUMINANCE", "THRESHOLD_LUMINANCE_REMAP"};
    const char* modes[3] = {"", "Vignette_", "VignetteSimulate_"};
    const char* formats[6] = {
        "", "_REINHARDRGB_RGB", "_REINHARDRGBLUM_RGB", "_LOGRGB_RGB", "_LOGRGBLUM_RGB", "_RGBALUM_RGB"};
    const int formatIndex[6] = {0, 1, 4, 7, 10, 13};
    for (int k = 1; k < 4; ++k)
        for (int m = 0; m < 3; ++m)
            for (int f = 0; f < 6; ++f) {
                const std::string name = std::string("tech_BrightPassT1_") + modes[m] + kinds[k] + "_S1" + formats[f];
                const FXHANDLE h = m_util->GetHandle_tech_BrightPassT1(k, m, 1, formatIndex[f]);
                EXPECT_NE(h, 0u) << name;
                EXPECT_EQ(h, m_util->GetEffect()->GetTechniqueByName(name.c_str())) << name;
                if (f > 0) {
                    EXPECT_EQ(m_util->GetHandle_tech_BrightPassT1(k, m, 1, formatIndex[f] + 1), 0u) << name;
                }
            }
    EXPECT_EQ(m_util->GetHandle_tech_BrightPassT1(0, 0, 1, 0), 0u);
    EXPECT_EQ(m_util->GetHandle_tech_BrightPassT1(1, 0, 2, 0), 0u);
    // A vignette mode outside 0..2: the debug assertion without a log line.
    Capture::clear();
    EXPECT_EQ(m_util->GetHandle_tech_BrightPassT1(1, 3, 1, 0), 0u);
    ASSERT_EQ(Capture::asserts().size(), 1u);
    EXPECT_EQ(Capture::asserts()[0].condition, L"iVignetteMode >= 0 && iVignetteMode < 3");
    EXPECT_TRUE(Capture::lines().empty());
}

TEST_F(PfxGlareSource, GhostCopiesAreMirroredAndScaledAboutTheCentre)
{
    Util();
    // One bright texel off the centre in each source, at different places.
    PfxRef::Image a(W, H), b(W, H), c(W, H);
    a.at(24, 1) = PfxRef::Color(4.0f, 2.0f, 1.0f, 1.0f);
    b.at(4, 6) = PfxRef::Color(1.0f, 3.0f, 1.0f, 1.0f);
    c.at(20, 5) = PfxRef::Color(1.0f, 1.0f, 5.0f, 1.0f);
    CRenderTexture* sa = Source(a, GPUFMT_A16B16G16R16F);
    CRenderTexture* sb = Source(b, GPUFMT_A16B16G16R16F);
    CRenderTexture* sc = Source(c, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const PfxRef::Image* sources[3] = {&a, &b, &c};
    const int sourceOf[8] = {0, 0, 0, 0, 1, 1, 2, 2};
    float centre[8][2];
    for (auto& p : centre) p[0] = p[1] = 0.5f;

    // One ghost at a time: scaler -0.5 reads the coordinates scaled by S = -2 about the centre, a copy of half
    // the size mirrored through the centre.
    float scaler[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    VECTORT4<float> colour[8];
    for (auto& col : colour) col = VECTORT4<float>(0.0f);
    scaler[0] = -0.5f;
    colour[0] = VECTORT4<float>(1.0f);
    ASSERT_EQ(InScene([&] { return m_util->DrawGhostTextures(sa, sb, sc, dst, scaler, colour, 0, 0); }), S_OK);
    PfxRef::Image expected = GhostExpected(sources, sourceOf, scaler, colour, nullptr, centre);
    ExpectMatches(dst, expected);
    // The texel at (24.5, 1.5) / (32, 8) lies (0.2656, -0.3125) from the centre: its copy lies at minus half
    // that, (0.3672, 0.6563), around pixel (11.25, 4.75) on the other side of the centre.
    const PfxRef::Image drawn = ReadBack(dst);
    int bx = 0, by = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (drawn.at(x, y).r > drawn.at(bx, by).r) bx = x, by = y;
    EXPECT_TRUE(bx >= 10 && bx <= 12) << bx;
    EXPECT_TRUE(by == 4 || by == 5) << by;
    EXPECT_GT(drawn.at(bx, by).r, 0.0f);

    // All eight ghosts at once with different scalers and colours (0 collapses its copy to the centre).
    const float scalers[8] = {-0.33f, -0.56f, 0.0f, 0.8f, -1.0f, 0.5f, -0.25f, 1.0f};
    for (int i = 0; i < 8; ++i) colour[i] = VECTORT4<float>(0.1f * (i + 1), 0.5f, 1.0f - 0.1f * i, 0.25f);
    ASSERT_EQ(InScene([&] { return m_util->DrawGhostTextures(sa, sb, sc, dst, scalers, colour, 0, 0); }), S_OK);
    ExpectMatches(dst, GhostExpected(sources, sourceOf, scalers, colour, nullptr, centre));
}

TEST_F(PfxGlareSource, GhostWithTrimTextureAndJitter)
{
    Util();
    PfxRef::Image a(W, H), d(W, H), trim(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            a.at(x, y) = PfxRef::Color(float(x) / W, float(y) / H, 0.5f, 1.0f);
            d.at(x, y) = PfxRef::Color(0.25f, 0.5f * (x % 3), 1.0f, 1.0f);
            trim.at(x, y) = PfxRef::Color(0.0f, 0.0f, 0.0f, x < W / 2 ? 1.0f : 0.5f * (y % 2));
        }
    CRenderTexture* sa = Source(a, GPUFMT_A16B16G16R16F);
    CRenderTexture* sd = Source(d, GPUFMT_A16B16G16R16F);
    CRenderTexture* st = Source(trim, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const PfxRef::Image* sources[4] = {&a, &a, &a, &d};
    const int sourceOf[8] = {0, 0, 0, 1, 1, 2, 2, 3};
    const float scalers[8] = {-0.33f, -0.56f, -0.75f, -0.4f, -0.9f, -0.25f, -0.5f, -1.0f};
    VECTORT4<float> colour[8];
    for (int i = 0; i < 8; ++i) colour[i] = VECTORT4<float>(0.2f, 0.1f * i, 0.3f, 0.0f);
    const float jitter = 0.5f;
    const VECTORT4<float>* random = CTextureUtil::GetRandomTable();
    float centre[8][2];
    for (int i = 0; i < 8; ++i) {
        centre[i][0] = 0.5f + random[i].x * scalers[i] * jitter;
        centre[i][1] = 0.5f + random[i].y * scalers[i] * jitter;
    }
    IGPUTexture* trimTexture = st->GetGPUTexture();
    const int modeBefore = trimTexture->GetSamplerStateMode();
    ASSERT_EQ(
        InScene([&] { return m_util->DrawGhost(sa, sa, sa, sd, trimTexture, dst, scalers, jitter, colour, 0, 0); }),
        S_OK);
    ExpectMatches(dst, GhostExpected(sources, sourceOf, scalers, colour, &trim, centre));
    EXPECT_EQ(trimTexture->GetSamplerStateMode(), modeBefore); // the sampler modes are given back

    // A scaler above 1 is reported and used.
    Capture capture;
    float wide[8];
    for (int i = 0; i < 8; ++i) wide[i] = scalers[i];
    wide[3] = 1.5f;
    ASSERT_EQ(InScene([&] { return m_util->DrawGhost(sa, sa, sa, sd, trimTexture, dst, wide, 0.0f, colour, 0, 0); }),
              S_OK);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(fabsf(afTexScaler[i]) <= 1.0f) failed.\n"), std::string::npos);
    float flat[8][2];
    for (auto& p : flat) p[0] = p[1] = 0.5f;
    ExpectMatches(dst, GhostExpected(sources, sourceOf, wide, colour, &trim, flat));
}

TEST_F(PfxGlareSource, GhostRefusalsDrawNothing)
{
    Util();
    PfxRef::Image a(W, H, PfxRef::Color(1.0f));
    CRenderTexture* sa = Source(a, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const float scalers[8] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f};
    VECTORT4<float> colour[8];
    for (auto& col : colour) col = VECTORT4<float>(1.0f);
    Capture capture;
    IGPUTexture* trim = sa->GetGPUTexture();
    EXPECT_EQ(m_util->DrawGhost(sa, nullptr, sa, sa, trim, dst, scalers, 0, colour, 0, 0), E_INVALIDARG);
    EXPECT_EQ(m_util->DrawGhost(sa, sa, sa, sa, nullptr, dst, scalers, 0, colour, 0, 0), E_INVALIDARG);
    EXPECT_EQ(m_util->DrawGhostTextures(sa, sa, sa, nullptr, scalers, colour, 0, 0), E_INVALIDARG);
    // No technique for an encoding format: E_NOTIMPL instead of a draw without a technique.
    EXPECT_EQ(m_util->DrawGhost(sa, sa, sa, sa, trim, dst, scalers, 0, colour, 1, 0), E_NOTIMPL);
    EXPECT_EQ(m_util->DrawGhostTextures(sa, sa, sa, dst, scalers, colour, 1, 0), E_NOTIMPL);
    EXPECT_EQ(m_util->GetHandle_tech_GlareGhost_T3(0),
              m_util->GetEffect()->GetTechniqueByName("tech_GlareGhost_PointSymmetryT3_S8"));
    EXPECT_EQ(m_util->GetHandle_tech_GlareGhost_T4_Trim(0),
              m_util->GetEffect()->GetTechniqueByName("tech_GlareGhost_PointSymmetryT4_S8_TrimT1_S8"));
    EXPECT_EQ(m_util->GetHandle_tech_GlareGhost_T3(21), 0u);
}
