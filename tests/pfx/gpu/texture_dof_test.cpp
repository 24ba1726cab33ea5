// The depth-of-field passes drawn on the real device and read back against the CPU reference: the blur
// factor from an R32F depth (plain, with a colour texture, reversed, folded into the stored form), the depth
// encode and its inverse from a factor, the front-blur weight, the normalised background factor, the layer
// mask and its colour spread (plain and stored factors, sample counts beyond the vertex offsets), the three
// composites for several level counts and the shader-model-2 fallback of the masked one; the texture-level
// passes; refusals and missing techniques.
#include "PfxCpuDofReference.h"
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"

#include <cmath>
#include <set>
#include <string>

using namespace PPFX;
using PfxTest::Capture;

namespace {

// Builds a reference colour from four floats so expected pixels can be written inline, including
// alphas outside 0 to 1 such as the negative blur factors.
PfxRef::Color Plain(float r, float g, float b, float a)
{
    return PfxRef::Color(r, g, b, a);
}

// Base fixture for the depth-of-field draws: it uploads depths, prepares samplers and builds the
// CPU expectation pixel by pixel, which the derived fixtures reuse.
class PfxDofPass : public PfxTest::TextureTest {
protected:
    // A 16 by 4 target gives 64 pixels, so each ramp below steps by 1 / 63 and the last texel (W -
    // 1, H - 1) holds the ramp's end value.
    static constexpr int W = 16, H = 4;

    // An R32F render texture holding the depths (row by row).
    CRenderTexture* DepthTexture(const std::vector<float>& z, int w = W, int h = H)
    {
        // The R32F render texture lives in video memory and is filled by copying from a lockable
        // system-memory surface rather than locking it directly.
        CRenderTexture* texture = MakeTexture(uint32_t(w), uint32_t(h), GPUFMT_R32F);
        IDirect3DSurface9* target = texture->GetGPUSurface()->GetD3DSurface();
        IDirect3DSurface9* staging = nullptr;
        // UpdateSurface needs its source in the system-memory pool, which is why the staging
        // surface is created there with the same size and R32F format as the target.
        EXPECT_EQ(D3DDevice()->CreateOffscreenPlainSurface(UINT(w), UINT(h), D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &staging,
                                                           nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<float*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = z[size_t(y * w + x)];
        staging->UnlockRect();
        // The copy happens after UnlockRect, so every written depth is in the staging surface
        // before it reaches the texture; the staging surface is released right after.
        EXPECT_EQ(D3DDevice()->UpdateSurface(staging, nullptr, target, nullptr), D3D_OK);
        staging->Release();
        return texture;
    }

    // Depths from 0 to 1 (both ends included) with 0.5 among them.
    static std::vector<float> DepthRamp()
    {
        std::vector<float> z(size_t(W * H));
        // Index i holds i / 63, so index 0 is exactly 0 and index 63 is exactly 1.
        for (int i = 0; i < W * H; ++i) z[size_t(i)] = float(i) / float(W * H - 1);
        // Index 32 would hold 32 / 63 (about 0.508), so it is overwritten with 0.5 to give the
        // encode test an exact half; in a 16-wide image that is texel (0, 2).
        z[size_t(W * H / 2)] = 0.5f;
        return z;
    }

    // Every texture point-sampled with clamping (same-size passes read texel centres).
    void PointClamp(std::initializer_list<CRenderTexture*> textures)
    {
        // Applied to every listed texture before each draw, so a mode changed by an earlier pass
        // cannot leak into the next comparison.
        for (CRenderTexture* t : textures)
            t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    }

    // The same-size pass reference: shade(x, y) per pixel.
    template <typename F>
    static PfxRef::Image PerPixel(int w, int h, F shade)
    {
        // Fills the reference row by row, calling shade once per pixel, so the lambda can index
        // any source image at the same (x, y).
        PfxRef::Image image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.at(x, y) = shade(x, y);
        return image;
    }

    const float full[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// ---- technique tables ----------------------------------------------------------------------------------------

TEST_F(PfxDofPass, TechniqueTablesHoldExactlyTheProvidedEntries)
{
    // Util() creates the utility whose effect owns every technique; each getter below must return
    // the same handle as a lookup by the composed name.
    CTextureUtil* util = Util();
    IGPUEffect* effect = util->GetEffect();
    // The encoding suffixes as the shader set composes them (its suffix table is checked with the set).
    auto fmtOf = [](int f) { return std::string(TEXSHADERSET::GetSuffix_FXFMT(f)); };
    // A provided entry must be non-zero and equal to the name lookup; a missing one must be
    // exactly 0, so an unexpected extra program fails as surely as a missing one.
    auto check = [&](FXHANDLE handle, const std::string& name, bool provided) {
        if (provided) {
            EXPECT_NE(handle, 0u) << name;
            EXPECT_EQ(handle, effect->GetTechniqueByName(name.c_str())) << name;
        } else {
            EXPECT_EQ(handle, 0u) << name;
        }
    };
    // Index d picks the factor space: 0 adds nothing to the name, 1 adds "_USNORM" between the
    // base name and the remaining suffixes.
    const char* const space[2] = {"", "_USNORM"};
    for (int d = 0; d < 2; ++d) {
        // Plain and front-blur composites take 1 to 8 levels, and of the 21 encodings only
        // encoding 0 has a program; for example n = 3 and d = 1 must resolve to
        // "tech_DepthOfField_CompositeBlurredLevels_USNORM_T3".
        for (int n = 1; n <= 8; ++n)
            for (int f = 0; f < 21; ++f) {
                const std::string tn = std::string("_T") + std::to_string(n) + fmtOf(f);
                check(util->GetHandle_tech_DepthOfField_CompositeBlurredLevels_Tn(n, d, f),
                      std::string("tech_DepthOfField_CompositeBlurredLevels") + space[d] + tn, f == 0);
                check(util->GetHandle_tech_DepthOfField_CompositeBlurredLevelsFrontBlur_Tn(n, d, f),
                      std::string("tech_DepthOfField_CompositeBlurredLevelsFrontBlur") + space[d] + tn, f == 0);
            }
        // The two-chain composites are indexed by back and front counts 0 to 7 each; only
        // encodings 0, 1 and 20 are probed, and again only encoding 0 is provided.
        for (int b = 0; b < 8; ++b)
            for (int fr = 0; fr < 8; ++fr)
                for (int f : {0, 1, 20}) {
                    const std::string ts = "_TS" + std::to_string(b) + "_" + std::to_string(fr) + fmtOf(f);
                    check(util->GetHandle_tech_DepthOfField_CompositeBlurLevelsFrontBlur_TSn_n(b, fr, d, f),
                          std::string("tech_DepthOfField_CompositeBlurLevelsFrontBlur") + space[d] + ts, f == 0);
                    check(util->GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(b, fr, d, f),
                          std::string("tech_DepthOfField_CompositeMaskedBlurLevels") + space[d] + ts, f == 0);
                }
        // Sample counts and encodings for which the layer mask has a program; every other pair
        // from 1 to 25 samples and 0 to 20 encodings must read 0.
        const std::set<int> maskSamples = {1, 2, 4, 6, 8, 9, 12, 16, 20, 25};
        const std::set<int> maskFormats = {0, 1, 2, 4, 5, 7, 8, 10, 11};
        for (int n = 1; n <= 25; ++n) {
            for (int f = 0; f < 21; ++f)
                check(util->GetHandle_tech_DepthOfField_BackgroundLayerMaskT1_Sn(n, d, f),
                      std::string("tech_DepthOfField_BackgroundLayerMaskT1") + space[d] + "_S" + std::to_string(n) +
                          fmtOf(f),
                      maskSamples.count(n) && maskFormats.count(f));
            // The colour spread exists only for 5, 9 and 13 samples and has no encoding index.
            check(util->GetHandle_tech_DepthOfField_BackgroundLayerMaskMakeColorT1_Sn(n, d),
                  std::string("tech_DepthOfField_BackgroundLayerMaskMakeColorT1") + space[d] + "_S" + std::to_string(n),
                  n == 5 || n == 9 || n == 13);
        }
        // Cast index c selects the depth's type cast; only the first two (RVALUE and RGBA8) are
        // provided, so ARGB8 and ABGR8 read 0.
        const char* const cast[4] = {"_RVALUE", "_RGBA8", "_ARGB8", "_ABGR8"};
        const std::set<int> castFormats = {0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14};
        for (int c = 0; c < 4; ++c) {
            check(util->GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast(c, d),
                  std::string("tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCast") + space[d] + cast[c], c < 2);
            // In this name the sample count comes before the space suffix, unlike the other
            // tables; only the one-sample variant exists, for RVALUE and RGBA8, and only for the
            // encodings in castFormats.
            for (int n = 1; n <= 2; ++n)
                for (int f = 0; f < 21; ++f)
                    check(util->GetHandle_tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_Sn(c, d, n, f),
                          std::string("tech_DepthOfField_BlurFactorAlphaFromDepthTextureTypeCastT1_S") +
                              std::to_string(n) + space[d] + cast[c] + fmtOf(f),
                          n == 1 && c < 2 && castFormats.count(f));
        }
        check(util->GetHandle_tech_DepthOfField_NormalizeBackgroundBlurFactor(d),
              std::string("tech_DepthOfField_NormalizeBackgroundBlurFactor") + space[d], true);
        check(util->GetHandle_tech_DepthOfField_FrontBlurBlendFactor(d),
              std::string("tech_DepthOfField_FrontBlurBlendFactor") + space[d], true);
        const char* const channel[4] = {"_R", "_G", "_B", "_A"};
        for (int c = 0; c < 4; ++c)
            check(util->GetHandle_tech_DepthFromDofFactor(d, c),
                  std::string("tech_DepthFromDofFactor") + space[d] + channel[c], true);
    }
    // The depth encode table has no space index; RVALUE and RGBA8 are provided and ARGB8 is not.
    check(util->GetHandle_tech_DepthEncode(FXDCT_RVALUE), "tech_DepthEncode_RVALUE", true);
    check(util->GetHandle_tech_DepthEncode(FXDCT_RGBA8), "tech_DepthEncode_RGBA8", true);
    EXPECT_EQ(util->GetHandle_tech_DepthEncode(FXDCT_ARGB8), 0u);
    // Indices outside the tables read 0.
    EXPECT_EQ(util->GetHandle_tech_DepthEncode(-1), 0u);
    EXPECT_EQ(util->GetHandle_tech_DepthOfField_CompositeBlurredLevels_Tn(9, 0, 0), 0u);
    EXPECT_EQ(util->GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(8, 0, 0, 0), 0u);
    EXPECT_EQ(util->GetHandle_tech_DepthOfField_FrontBlurBlendFactor(2), 0u);
}

// ---- blur factor and depth ----------------------------------------------------------------------------------

TEST_F(PfxDofPass, BlurFactorFromDepthMatchesTheThinLensConversion)
{
    Util();
    const std::vector<float> z = DepthRamp();
    CRenderTexture* depth = DepthTexture(z);
    // The gradient colour is what the colour variants must pass through unchanged in RGB.
    PfxRef::Image colour = PfxRef::Image::Gradient(W, H);
    CRenderTexture* colourTex = Source(colour, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    // Store a = 0.25: the vector holds the encode pair (0.25, 0.75) and its inverse (4, -3), since
    // y = 0.25 f + 0.75 gives f = 4 y - 3.
    const PfxRef::DofStore store{0.25f};
    const VECTORT4<float> vStore(store.a, 1.0f - store.a, 1.0f / store.a, -(1.0f - store.a) / store.a);
    struct Case {
        bool colour, reverse, stored;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " reverse " << c.reverse << " stored " << c.stored);
        // The sampler modes are set again on each iteration so every case reads texel centres with
        // clamping.
        PointClamp({depth, colourTex});
        ASSERT_EQ(InScene([&] {
                      Bind(dst, 2);
                      // Near plane 1, far plane 101 and focus 10 are used here and in the
                      // reference; the depth texture, factor space, optional colour texture,
                      // reverse flag and store vector follow.
                      return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                          0, 0, W, H, 0, 0, 1, 1, 1.0f, 101.0f, 10.0f, depth->GetGPUTexture(),
                          c.stored ? DOFFS_USNORM : DOFFS_DIRECT, c.colour ? colourTex->GetGPUTexture() : nullptr, 0,
                          c.reverse, &vStore, 0);
                  }),
                  S_OK);
        const PfxRef::Image expected = PerPixel(W, H, [&](int x, int y) {
            // A reversed depth buffer is compared as 1 - z, so z = 0 is treated as the far end.
            const float d = c.reverse ? 1.0f - z[size_t(y * W + x)] : z[size_t(y * W + x)];
            float f = PfxRef::DofFactorOfDepth(d, 1.0f, 101.0f, 10.0f);
            if (c.stored) f = store.Encode(f);
            // Without a colour texture the expected RGB is zero and only alpha carries the factor.
            PfxRef::Color out = c.colour ? colour.at(x, y) : PfxRef::Color(0.0f);
            out.a = f;
            return out;
        });
        ExpectMatches(dst, expected);
    }
    // The hand-worked ends: z = 0 (the near plane) gives 1 - 10 / 1 = -9, z = 1 gives 1 - 10 / 101.
    PfxRef::Image image;
    // A plain draw without a store vector and without a colour texture, checked at the two ends of
    // the ramp.
    ASSERT_EQ(InScene([&] {
                  Bind(dst);
                  return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                      0, 0, W, H, 0, 0, 1, 1, 1.0f, 101.0f, 10.0f, depth->GetGPUTexture(), DOFFS_DIRECT, nullptr, 0,
                      false, nullptr, 0);
              }),
              S_OK);
    image = ReadBack(dst);
    // The half-float target spaces values near 9 by 1 / 128 (about 0.0078), so -9 is compared
    // within 0.01 while the end near 0.9 uses 0.001.
    EXPECT_NEAR(image.at(0, 0).a, -9.0f, 0.01f);
    EXPECT_NEAR(image.at(W - 1, H - 1).a, 1.0f - 10.0f / 101.0f, 0.001f);
}

TEST_F(PfxDofPass, DepthEncodeStoresSixteenBitsInGreenAndBlue)
{
    Util();
    const std::vector<float> z = DepthRamp();
    CRenderTexture* depth = DepthTexture(z);
    // An 8-bit target, so each stored channel is a multiple of 1 / 255 and is compared as a
    // rounded byte.
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A8R8G8B8);
    for (bool reverse : {false, true}) {
        PointClamp({depth});
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_DepthEncode(0, 0, W, H, 0, 0, 1, 1, depth->GetGPUTexture(), reverse,
                                                             0);
                  }),
                  S_OK);
        // Both orientations must match the CPU encode of the same (possibly reversed) depth.
        ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                          const float d = z[size_t(y * W + x)];
                          return PfxRef::DofDepthEncode(reverse ? 1.0f - d : d);
                      }));
    }
    // Depth 1 is clamped to 65535 / 65536: (0, 1, 1, 0); depth 0.5: (0, 128 / 255, 0, 0).
    PointClamp({depth});
    // The status is not asserted here: the same draw already succeeded in the loop, only the
    // readback values matter.
    InScene([&] {
        Bind(dst);
        return m_util->DrawRectGPU_DepthEncode(0, 0, W, H, 0, 0, 1, 1, depth->GetGPUTexture(), false, 0);
    });
    const PfxRef::Image image = ReadBack(dst);
    // Index 32 of a 16-wide image is x = 32 % 16 = 0 and y = 32 / 16 = 2, the texel set to exactly
    // 0.5 by DepthRamp.
    const PfxRef::Color one = image.at(W - 1, H - 1), half = image.at((W * H / 2) % W, (W * H / 2) / W);
    EXPECT_EQ(std::lround(one.g * 255), 255);
    EXPECT_EQ(std::lround(one.b * 255), 255);
    EXPECT_EQ(std::lround(half.g * 255), 128);
    EXPECT_EQ(std::lround(half.b * 255), 0);
    // Red and alpha are summed so a non-zero byte in either channel fails the check.
    EXPECT_EQ(std::lround(half.r * 255) + std::lround(half.a * 255), 0);
}

TEST_F(PfxDofPass, DepthFromFactorInvertsTheConversion)
{
    Util();
    // Factors between -9 (the near plane) and 0.9 in every channel; the stored form in the last case.
    PfxRef::Image factors(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // t runs 0 to 1 over the 64 pixels, so f runs from -9 at the first pixel to -9 + 9.9 =
            // 0.9 at the last.
            const float t = float(y * W + x) / float(W * H - 1);
            const float f = -9.0f + t * 9.9f;
            // Each channel holds a different mapping of the factor (f, f / 2, -f, f), so reading
            // the wrong channel gives a different depth and fails.
            factors.at(x, y) = Plain(f, 0.5f * f, -f, f);
        }
    CRenderTexture* src = Source(factors, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A8R8G8B8);
    // Blue is left to the scaled form below; the channel constant also indexes the reference
    // colour in the expectation.
    for (int channel : {FXSRC_R, FXSRC_G, FXSRC_A}) {
        SCOPED_TRACE(channel);
        PointClamp({src});
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_DepthFromDofFactor(0, 0, W, H, 0, 0, 1, 1, 1.0f, 101.0f, 10.0f,
                                                                    src->GetGPUTexture(), DOFFS_DIRECT, channel, 0);
                  }),
                  S_OK);
        // The expected value is the factor converted back to a depth with the same near, far and
        // focus and then encoded like DepthEncode.
        ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                          return PfxRef::DofDepthEncode(
                              PfxRef::DofDepthOfFactor(factors.at(x, y)[channel], 1.0f, 101.0f, 10.0f));
                      }));
    }
    // The scaled form takes the conversion pair itself: a = 1000 / 101, b = -9 for near 1, far 101, focus 10.
    const VECTORT2<float> pair(1000.0f / 101.0f, -9.0f);
    // The scaled form takes no near, far or focus of its own, so it must match the reference
    // computed from those three values through the pair alone.
    PointClamp({src});
    ASSERT_EQ(InScene([&] {
                  Bind(dst);
                  return m_util->DrawRectGPU_DepthFromDofFactorScaled(0, 0, W, H, 0, 0, 1, 1, &pair,
                                                                      src->GetGPUTexture(), FXSRC_B, 0);
              }),
              S_OK);
    ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                      return PfxRef::DofDepthEncode(PfxRef::DofDepthOfFactor(factors.at(x, y).b, 1.0f, 101.0f, 10.0f));
                  }));
    // Stored factors: decoded with the stage's store pair first.
    const PfxRef::DofStore store{0.5f};
    PfxRef::Image stored = factors;
    // Only alpha is stored-encoded, so the stored draw must read FXSRC_A.
    for (PfxRef::Color& c : stored.pixels) c.a = store.Encode(c.a);
    CRenderTexture* storedTex = Source(stored, GPUFMT_A16B16G16R16F);
    // The stored-factor techniques read the store pair from the utility, so it is set before the
    // draw; with a = 0.5 a factor f is held as 0.5 f + 0.5.
    ASSERT_EQ(m_util->SetScaleOffsetParameter(store.a), S_OK);
    PointClamp({storedTex});
    ASSERT_EQ(InScene([&] {
                  Bind(dst);
                  return m_util->DrawRectGPU_DepthFromDofFactor(0, 0, W, H, 0, 0, 1, 1, 1.0f, 101.0f, 10.0f,
                                                                storedTex->GetGPUTexture(), DOFFS_USNORM, FXSRC_A, 0);
              }),
              S_OK);
    // The reference decodes with the same store before converting to depth, so the GPU must undo
    // the encoding first.
    ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                      return PfxRef::DofDepthEncode(
                          PfxRef::DofDepthOfFactor(store.Decode(stored.at(x, y).a), 1.0f, 101.0f, 10.0f));
                  }));
}

// ---- front-blur weight and background factor -----------------------------------------------------------------

TEST_F(PfxDofPass, FrontBlurWeightAndNormalisedBackgroundFactor)
{
    Util();
    PfxRef::Image src = PfxRef::Image::Gradient(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) src.at(x, y).a = -3.0f + 6.0f * float(y * W + x) / float(W * H - 1);
    CRenderTexture* srcTex = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);

    // Alpha becomes s alpha + o, then the weight; scaled alphas of 2 and more store 1, negative ones 0.
    const VECTORT4<float> scale(1.0f, 1.0f, 1.0f, -1.5f), offset(0.0f, 0.0f, 0.0f, 0.25f);
    PointClamp({srcTex});
    ASSERT_EQ(InScene([&] {
                  Bind(dst);
                  return m_util->DrawRectGPU_DepthOfFieldFrontBlurBlendFactor(0, 0, W, H, 0, 0, 1, 1, scale, offset,
                                                                              srcTex->GetGPUTexture(), 0);
              }),
              S_OK);
    ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                      return PfxRef::DofFrontBlurWeight(src.at(x, y), Plain(1, 1, 1, -1.5f), Plain(0, 0, 0, 0.25f));
                  }));
    // Read back once so the two ends can be checked exactly against the clamp limits.
    const PfxRef::Image weights = ReadBack(dst);
    EXPECT_EQ(weights.at(0, 0).a, 1.0f);         // -1.5 x -3 + 0.25 = 4.75
    EXPECT_EQ(weights.at(W - 1, H - 1).a, 0.0f); // -1.5 x 3 + 0.25 < 0

    // The background level weight, plain and from stored factors.
    const PfxRef::DofPair k{0.8f, 0.3f};
    const PfxRef::DofStore store{0.25f};
    PfxRef::Image stored = src;
    // Only alpha is encoded with a = 0.25, so the stored source keeps the same colours as srcTex.
    for (PfxRef::Color& c : stored.pixels) c.a = store.Encode(c.a);
    CRenderTexture* storedTex = Source(stored, GPUFMT_A16B16G16R16F);
    // The stored case reads the utility's store pair, so it must be set before the USNORM draw.
    ASSERT_EQ(m_util->SetScaleOffsetParameter(store.a), S_OK);
    for (bool usn : {false, true}) {
        SCOPED_TRACE(usn);
        CRenderTexture* in = usn ? storedTex : srcTex;
        PointClamp({in});
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_DepthOfFieldNormalizeBackgroundBlurFactor(
                          0, 0, W, H, 0, 0, 1, 1, VECTORT2<float>(k.scale, k.offset), in->GetGPUTexture(),
                          usn ? DOFFS_USNORM : DOFFS_DIRECT, 0);
                  }),
                  S_OK);
        const PfxRef::Image& input = usn ? stored : src;
        ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                          // The reference receives the store only in the stored case, where it
                          // decodes before applying the pair.
                          return PfxRef::DofNormalize(input.at(x, y), k, usn ? &store : nullptr);
                      }));
    }
}

// ---- layer mask and colour spread ------------------------------------------------------------------------------

class PfxDofSamples : public PfxDofPass {
protected:
    // Sample offsets of whole texels around the centre: (0, 0), then rings outwards.
    static std::vector<VECTORT4<float>> Offsets(int n, int w, int h)
    {
        // Twenty-five whole-texel offsets: the centre, the four neighbours, the four diagonals,
        // then the ring at distance 2; the first n are used, so a count of 1 reads only the
        // centre.
        static const int ring[25][2] = {{0, 0},   {1, 0},  {-1, 0},  {0, 1},  {0, -1}, {1, 1},  {-1, -1},
                                        {1, -1},  {-1, 1}, {2, 0},   {-2, 0}, {0, 2},  {0, -2}, {2, 1},
                                        {-2, -1}, {1, 2},  {-1, -2}, {2, -1}, {-2, 1}, {2, 2},  {-2, -2},
                                        {2, -2},  {-2, 2}, {1, -2},  {-1, 2}};
        std::vector<VECTORT4<float>> offsets;
        for (int i = 0; i < n; ++i)
            offsets.push_back(VECTORT4<float>(ring[i][0] / float(w), ring[i][1] / float(h), 0.0f, 0.0f));
        return offsets;
    }

    // The texels the offsets read around (x, y), clamped at the edges.
    static std::vector<PfxRef::Color> Gather(const PfxRef::Image& image, const std::vector<VECTORT4<float>>& offsets,
                                             int x, int y)
    {
        std::vector<PfxRef::Color> samples;
        for (const VECTORT4<float>& o : offsets) {
            // Multiplying back by the size and rounding recovers the whole-texel step, and
            // clamping to the edges mirrors the clamped sampler, so an offset of -2 at x = 0 reads
            // x = 0.
            const int sx = std::min(std::max(x + int(std::lround(o.x * image.width)), 0), image.width - 1);
            const int sy = std::min(std::max(y + int(std::lround(o.y * image.height)), 0), image.height - 1);
            samples.push_back(image.at(sx, sy));
        }
        return samples;
    }

    // A colourful source whose factors run from -2 to 2 with a few pixels far behind.
    static PfxRef::Image Layers(const PfxRef::DofStore* store)
    {
        PfxRef::Image image = PfxRef::Image::Gradient(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // (x * 5 + y * 3) % 17 runs 0 to 16, giving factors -2 to 2 in steps of 0.25; for
                // example (3, 0) gives 15 and a factor of 1.75.
                float f = -2.0f + 4.0f * float((x * 5 + y * 3) % 17) / 16.0f;
                // With a store the factor is encoded, so the same source layout serves both
                // spaces.
                if (store) f = store->Encode(f);
                image.at(x, y).a = f;
            }
        return image;
    }
};

TEST_F(PfxDofSamples, LayerMaskKeepsTheSamplesBehindTheLevel)
{
    Util();
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const PfxRef::DofStore store{0.25f};
    ASSERT_EQ(m_util->SetScaleOffsetParameter(store.a), S_OK);
    // Pair (1, -0.5) with threshold 0.25 on both components decides which samples count as behind
    // the level.
    const PfxRef::DofPair k{1.0f, -0.5f};
    const float threshold = 0.25f;
    for (bool usn : {false, true}) {
        // A fresh source per space, created before the sample-count loop so every count reads the
        // same texture.
        PfxRef::Image src = Layers(usn ? &store : nullptr);
        CRenderTexture* srcTex = Source(src, GPUFMT_A16B16G16R16F);
        // 1, 4, 12 and 25 are all counts the mask table provides; 25 uses the whole ring table.
        for (int n : {1, 4, 12, 25}) {
            SCOPED_TRACE(testing::Message() << "usn " << usn << " samples " << n);
            const std::vector<VECTORT4<float>> offsets = Offsets(n, W, H);
            PointClamp({srcTex});
            ASSERT_EQ(InScene([&] {
                          Bind(dst);
                          // The offsets array must hold at least n entries; the pair, the two
                          // thresholds and the factor space follow, then two zeros.
                          return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMask(
                              0, 0, W, H, 0, 0, 1, 1, n, offsets.data(), VECTORT2<float>(k.scale, k.offset),
                              VECTORT2<float>(threshold, threshold), srcTex->GetGPUTexture(),
                              usn ? DOFFS_USNORM : DOFFS_DIRECT, 0, 0);
                      }),
                      S_OK);
            ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                              return PfxRef::DofLayerMask(Gather(src, offsets, x, y), k, threshold,
                                                          usn ? &store : nullptr);
                          }));
        }
    }
    // No sample behind the level: zero in all four channels (stored: the encoded zero factor 1 - a).
    PfxRef::Image front(W, H, Plain(0.5f, 0.5f, 0.5f, -3.0f));
    CRenderTexture* frontTex = Source(front, GPUFMT_A16B16G16R16F);
    for (bool usn : {false, true}) {
        const std::vector<VECTORT4<float>> offsets = Offsets(4, W, H);
        PointClamp({frontTex});
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMask(
                          0, 0, W, H, 0, 0, 1, 1, 4, offsets.data(), VECTORT2<float>(k.scale, k.offset),
                          VECTORT2<float>(threshold, threshold), frontTex->GetGPUTexture(),
                          usn ? DOFFS_USNORM : DOFFS_DIRECT, 0, 0);
                  }),
                  S_OK);
        ExpectMatches(dst, PfxRef::Image(W, H, Plain(0, 0, 0, usn ? 1.0f - store.a : 0.0f)));
    }
}

TEST_F(PfxDofSamples, ColourSpreadWeighsTheFirstSampleByItsFactor)
{
    Util();
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const PfxRef::DofStore store{0.25f};
    ASSERT_EQ(m_util->SetScaleOffsetParameter(store.a), S_OK);
    const PfxRef::DofPair k{1.5f, -0.25f};
    // Alphas between 0 and 1 in direct space; in stored space factors around the thresholds 0.025 and 0.001.
    PfxRef::Image direct = PfxRef::Image::Gradient(W, H);
    PfxRef::Image stored = direct;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) stored.at(x, y).a = store.Encode(0.0005f + 0.004f * float((x * 3 + y) % 11));
    CRenderTexture* directTex = Source(direct, GPUFMT_A16B16G16R16F);
    CRenderTexture* storedTex = Source(stored, GPUFMT_A16B16G16R16F);
    struct Case {
        int samples;
        bool usn;
        int bits;
        float threshold;
    } cases[] = {{5, false, -1, 0.0f}, {9, false, -1, 0.0f},   {13, false, -1, 0.0f},
                 {5, true, 8, 0.025f}, {13, true, 12, 0.025f}, {9, true, 16, 0.001f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "samples " << c.samples << " usn " << c.usn << " bits " << c.bits);
        const std::vector<VECTORT4<float>> offsets = Offsets(c.samples, W, H);
        // Direct cases read the plain gradient, stored ones the encoded alphas.
        CRenderTexture* in = c.usn ? storedTex : directTex;
        PointClamp({in});
        ASSERT_EQ(InScene([&] {
                      Bind(dst);
                      return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor(
                          0, 0, W, H, 0, 0, 1, 1, c.samples, offsets.data(), VECTORT2<float>(k.scale, k.offset),
                          in->GetGPUTexture(), c.usn ? DOFFS_USNORM : DOFFS_DIRECT, c.bits, 0);
                  }),
                  S_OK);
        const PfxRef::Image& input = c.usn ? stored : direct;
        ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                          // The reference gathers the same clamped samples and applies the pair
                          // and the case's threshold, decoding only in the stored cases.
                          return PfxRef::DofMakeColor(Gather(input, offsets, x, y), k, c.threshold,
                                                      c.usn ? &store : nullptr);
                      }));
    }
}

TEST_F(PfxDofSamples, FactorThresholdOfTheColourSpread)
{
    Util();
    CRenderTexture* bytes = MakeTexture(4, 4, GPUFMT_A8R8G8B8);
    CRenderTexture* halves = MakeTexture(4, 4, GPUFMT_A16B16G16R16F);
    struct Case {
        IGPUTexture* texture;
        int space, bits;
        float threshold;
    } cases[] = {{nullptr, DOFFS_DIRECT, -1, 0.0f},
                 {bytes->GetGPUTexture(), DOFFS_DIRECT, -1, 0.0f},
                 {bytes->GetGPUTexture(), DOFFS_USNORM, -1, 0.025f},
                 {nullptr, DOFFS_USNORM, -1, 0.001f},
                 {nullptr, DOFFS_USNORM, 8, 0.025f},
                 {nullptr, DOFFS_USNORM, 14, 0.025f},
                 {nullptr, DOFFS_USNORM, 15, 0.001f},
                 {nullptr, DOFFS_DIRECT, 0, 0.0f},
                 {halves->GetGPUTexture(), DOFFS_USNORM, -1, 0.001f}};
    // A static function compared with exact float equality, since the thresholds are returned, not
    // computed on the GPU.
    for (const Case& c : cases)
        EXPECT_EQ(CTextureUtil::GetDepthOfFieldFactorThreshold(c.texture, c.space, c.bits), c.threshold)
            << c.space << " " << c.bits;
}

// ---- composites -------------------------------------------------------------------------------------------

class PfxDofComposite : public PfxDofPass {
protected:
    // The three composites: one chain of levels, a front and back chain sharing slots, and masked
    // back and front chains with separate slots.
    enum Kind { BLURRED, FRONTBLUR, MASKED };

    // Slot 0 holds factors from -3 to 3 (stored with a store); the levels distinct colours and alphas
    // between 0 and 1.
    void MakeSlots(int nSlots, const PfxRef::DofStore* store)
    {
        // All four vectors are cleared together so their indices stay aligned: slot i has one
        // image, one texture, one GPU texture and one pair.
        m_images.clear();
        m_gpuTextures.clear();
        m_slotTextures.clear();
        for (int i = 0; i < nSlots; ++i) {
            PfxRef::Image image(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const float t = float(y * W + x) / float(W * H - 1);
                    // Slot 0 is the frame: colour (t, 1 - t, 0.5) and factors from -3 to 3, so
                    // some pixels lie in front (negative) and some behind.
                    if (i == 0) {
                        const float f = -3.0f + 6.0f * t;
                        image.at(x, y) = Plain(t, 1.0f - t, 0.5f, store ? store->Encode(f) : f);
                    } else {
                        // Each level gets its own colour and an alpha in steps of 1 / 12 from a
                        // different pattern, so mixing up two levels changes the result.
                        image.at(x, y) = Plain(0.1f * float(i), 1.0f - 0.08f * float(i), float((i * 37 + x) % 7) / 6.0f,
                                               float((x * (i + 2) + y * 5 + i) % 13) / 12.0f);
                    }
                }
            m_images.push_back(image);
            CRenderTexture* texture = Source(m_images.back(), GPUFMT_A16B16G16R16F);
            m_slotTextures.push_back(texture);
            m_gpuTextures.push_back(texture->GetGPUTexture());
        }
        m_factors.clear();
        // Slot 0 gets a zero pair; level i gets (0.6 + 0.3 i, -0.4 (i - 1)), for example level 1
        // (0.9, 0) and level 2 (1.2, -0.4).
        for (int i = 0; i < nSlots; ++i)
            m_factors.push_back(i == 0 ? VECTORT2<float>(0.0f, 0.0f)
                                       : VECTORT2<float>(0.6f + 0.3f * float(i), -0.4f * float(i - 1)));
    }

    HRESULT Draw(Kind kind, int n, int back, int front, int space, CRenderTexture* dst)
    {
        // Every slot texture is point-clamped before each draw, as the reference reads exact
        // texels.
        for (CRenderTexture* t : m_slotTextures) PointClamp({t});
        return InScene([&] {
            Bind(dst, 16);
            switch (kind) {
            case BLURRED:
                return m_util->DrawRectGPU_DepthOfFieldCompositeBlurredLevels(
                    0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, n, m_gpuTextures.data(), m_factors.data(), false, space, 0, 0);
            case FRONTBLUR:
                // The two-chain composites take back and front counts instead of a slot count, and
                // read their slots from the same arrays.
                return m_util->DrawRectGPU_DepthOfFieldCompositeBlurLevelsFrontBlur(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1,
                                                                                    back, front, m_gpuTextures.data(),
                                                                                    m_factors.data(), space, 0, 0);
            default:
                return m_util->DrawRectGPU_DepthOfFieldCompositeMaskedBlurLevels(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1,
                                                                                 back, front, m_gpuTextures.data(),
                                                                                 m_factors.data(), space, 0, 0);
            }
        });
    }

    PfxRef::Image Expected(Kind kind, int back, int front, const PfxRef::DofStore* store)
    {
        std::vector<PfxRef::DofPair> k;
        // The GPU pairs are copied into reference pairs in the same slot order.
        for (const VECTORT2<float>& v : m_factors) k.push_back({v.x, v.y});
        return PerPixel(W, H, [&](int x, int y) {
            std::vector<PfxRef::Color> slots;
            // The reference sees each slot's texel at (x, y), the same point the GPU reads at that
            // pixel.
            for (const PfxRef::Image& image : m_images) slots.push_back(image.at(x, y));
            if (kind == BLURRED) return PfxRef::DofCompositeBlurred(slots, k, store);
            if (kind == FRONTBLUR) return PfxRef::DofCompositeFrontBlur(slots, k, back, front, store);
            return PfxRef::DofCompositeMasked(slots, k, back, front, store);
        });
    }

    std::vector<PfxRef::Image> m_images;
    std::vector<CRenderTexture*> m_slotTextures;
    std::vector<IGPUTexture*> m_gpuTextures;
    std::vector<VECTORT2<float>> m_factors;
};

TEST_F(PfxDofComposite, EveryCompositeAgreesWithTheReference)
{
    Util();
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    const PfxRef::DofStore store{0.25f};
    ASSERT_EQ(m_util->SetScaleOffsetParameter(store.a), S_OK);
    struct Case {
        Kind kind;
        // back and front are the level counts of the two chains.
        int back, front; // the plain composite: back + 1 slots
        bool usn;
    } cases[] = {{BLURRED, 0, 0, false},   {BLURRED, 2, 0, false},   {BLURRED, 7, 0, false},   {BLURRED, 3, 0, true},
                 {FRONTBLUR, 0, 0, false}, {FRONTBLUR, 2, 1, false}, {FRONTBLUR, 1, 3, false}, {FRONTBLUR, 7, 7, false},
                 {FRONTBLUR, 3, 3, true},  {MASKED, 0, 2, false},    {MASKED, 3, 2, false},    {MASKED, 1, 0, false},
                 {MASKED, 7, 7, false},    {MASKED, 2, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " back " << c.back << " front " << c.front << " usn "
                                        << c.usn);
        // Slot count per kind: plain uses back + 1; front-blur shares levels, so max(back, front)
        // + 1, for example 1 and 3 give 4; masked keeps separate chains, so back + front + 1, for
        // example 7 and 7 give 15.
        const int nSlots = c.kind == BLURRED ? c.back + 1
            : c.kind == FRONTBLUR            ? std::max(c.back, c.front) + 1
                                             : c.back + c.front + 1;
        // New slots per case, so each draw works on textures sized to its own count.
        MakeSlots(nSlots, c.usn ? &store : nullptr);
        // The same counts go to the GPU draw and to the reference, and stored cases use
        // DOFFS_USNORM with slot 0 encoded by the store set above.
        ASSERT_EQ(Draw(c.kind, nSlots, c.back, c.front, c.usn ? DOFFS_USNORM : DOFFS_DIRECT, dst), S_OK);
        ExpectMatches(dst, Expected(c.kind, c.back, c.front, c.usn ? &store : nullptr));
    }
}

TEST_F(PfxDofComposite, PixelsInFrontTakeNothingFromTheBackChain)
{
    Util();
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    MakeSlots(3, nullptr);
    // Level alphas of 0: the front chain adds nothing either, so negative factors keep the frame.
    for (int i = 1; i < 3; ++i) {
        // Zero alpha on both levels, then re-uploaded so the GPU reads the same data as m_images.
        for (PfxRef::Color& c : m_images[size_t(i)].pixels) c.a = 0.0f;
        Upload(m_slotTextures[size_t(i)], m_images[size_t(i)]);
    }
    // Three slots with back and front both 2: both chains use levels 1 and 2.
    ASSERT_EQ(Draw(FRONTBLUR, 3, 2, 2, DOFFS_DIRECT, dst), S_OK);
    const PfxRef::Image image = ReadBack(dst);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (m_images[0].at(x, y).a < 0.0f) {
                EXPECT_NEAR(image.at(x, y).r, m_images[0].at(x, y).r, 1e-3f) << x << "," << y;
                EXPECT_NEAR(image.at(x, y).g, m_images[0].at(x, y).g, 1e-3f) << x << "," << y;
            }
}

TEST_F(PfxDofComposite, MaskedSevenAndSevenOnShaderModel2DropsTheLastFrontLevel)
{
    // The seam reports a shader-model 2.0 device, so the utility built on it selects only the
    // programs that model can run.
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_seam->editCaps = [](D3DCAPS9& caps) {
        caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    };
    // The device is recreated on the seam so the edited caps are what the utility sees.
    m_gpu = CreateDevice(m_seam->device());
    Util();
    // Under these caps the masked 7 and 7 program reads 0 while 7 and 6 exists, which is the
    // program the draw must fall back to.
    EXPECT_EQ(m_util->GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(7, 7, DOFFS_DIRECT, 0), 0u);
    ASSERT_NE(m_util->GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(7, 6, DOFFS_DIRECT, 0), 0u);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    // Fifteen slots for 7 back and 7 front levels, passed as asked even though one front level is
    // dropped.
    MakeSlots(15, nullptr);
    Capture capture;
    ASSERT_EQ(Draw(MASKED, 15, 7, 7, DOFFS_DIRECT, dst), S_OK);
    EXPECT_TRUE(Capture::asserts().empty()); // seven and seven: the expected case, nothing reported
    // The technique in use is the 7 and 6 one, with the same space and encoding.
    EXPECT_EQ(CurrentTechnique(), m_util->GetHandle_tech_DepthOfField_CompositeMaskedBlurLevels_TSn_n(7, 6, 0, 0));
    // The reference built with 6 front levels must match, so the 15th slot contributes nothing.
    ExpectMatches(dst, Expected(MASKED, 7, 6, nullptr));
}

// ---- texture-level passes, refusals ---------------------------------------------------------------------------

TEST_F(PfxDofSamples, TextureLevelPassesReduceAndKeepConstantImages)
{
    Util();
    const PfxRef::DofPair k{1.0f, -0.5f};
    // The mask from a source twice the size: four point samples per pixel, in rows.
    PfxRef::Image src = PfxRef::Image::Gradient(2 * W, 2 * H);
    for (int y = 0; y < 2 * H; ++y)
        for (int x = 0; x < 2 * W; ++x) src.at(x, y).a = -2.0f + 4.0f * float((x * 5 + y * 3) % 9) / 8.0f;
    CRenderTexture* srcTex = Source(src, GPUFMT_A16B16G16R16F);
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(InScene([&] {
                  return m_util->DepthOfFieldBackgroundLayerMask(srcTex, dst, VECTORT2<float>(k.scale, k.offset),
                                                                 VECTORT2<float>(0.25f, 0.25f), false, 0, true, true,
                                                                 0.0f, 0.0f, 1);
              }),
              S_OK);
    ExpectMatches(dst, PerPixel(W, H, [&](int x, int y) {
                      // The four samples are the pixel's 2 by 2 block, top row then bottom row.
                      const std::vector<PfxRef::Color> samples = {src.at(2 * x, 2 * y), src.at(2 * x + 1, 2 * y),
                                                                  src.at(2 * x, 2 * y + 1),
                                                                  src.at(2 * x + 1, 2 * y + 1)};
                      return PfxRef::DofLayerMask(samples, k, 0.25f, nullptr);
                  }));
    // The source had linear filtering before the pass, which point-samples, so the pass must
    // restore the saved mode afterwards.
    EXPECT_EQ(srcTex->GetGPUTexture()->GetSamplerStateMode(), EGPUSSF_FILTER_LINEAR); // the saved mode is back

    // Normalisation and colour spread of a constant image: the colour stays, alpha is the level weight.
    PfxRef::Image flat(W, H, Plain(0.3f, 0.6f, 0.9f, 0.5f));
    CRenderTexture* flatTex = Source(flat, GPUFMT_A16B16G16R16F);
    // Every diameter must keep a constant image constant, since all samples are equal.
    for (int diameter : {3, 5, 9, 17}) {
        SCOPED_TRACE(diameter);
        ASSERT_EQ(InScene([&] {
                      return m_util->DepthOfFieldBackgroundLayerMaskMakeColor(
                          flatTex, dst, diameter, VECTORT2<float>(k.scale, k.offset), false, -1, true);
                  }),
                  S_OK);
        ExpectMatches(dst, PfxRef::Image(W, H, Plain(0.3f, 0.6f, 0.9f, 0.0f)));
    }
    ASSERT_EQ(InScene([&] {
                  // Pair (4, 0) turns alpha 0.5 into g = 4 * 0.5 + 0 = 2, and the stored alpha
                  // follows from that g.
                  return m_util->DepthOfFieldNormalizeBackgroundBlurFactor(flatTex, dst, VECTORT2<float>(4.0f, 0.0f),
                                                                           false, true);
              }),
              S_OK);
    ExpectMatches(dst, PfxRef::Image(W, H, Plain(0.3f, 0.6f, 0.9f, 1.5f))); // g = 2: 1 + (2 - 1) / 2
}

TEST_F(PfxDofPass, RefusalsAndMissingTechniquesDrawNothing)
{
    Util();
    // Marker contents that every refused call must leave unchanged.
    PfxRef::Image marker(W, H, Plain(0.25f, 0.5f, 0.75f, 1.0f));
    // The target is created from the marker so any draw that slips through changes a known
    // pattern.
    CRenderTexture* dst = Source(marker, GPUFMT_A8R8G8B8);
    CRenderTexture* depth = DepthTexture(DepthRamp());
    // An A8R8G8B8 texture casts as ARGB8, for which the shader set has no program.
    CRenderTexture* argb = MakeTexture(W, H, GPUFMT_A8R8G8B8);
    CRenderTexture* halves = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    IGPUTexture* d = depth->GetGPUTexture();
    // Sixteen copies of the same texture, more than any composite takes, so only the counts decide
    // the result.
    IGPUTexture* slots[16];
    for (IGPUTexture*& t : slots) t = halves->GetGPUTexture();
    VECTORT2<float> factors[16];
    const VECTORT4<float> offsets[25] = {};
    // The middle slot is null, so a three-slot composite must reject it.
    IGPUTexture* missing[3] = {halves->GetGPUTexture(), nullptr, halves->GetGPUTexture()};
    struct Case {
        const char* what;
        HRESULT expected;
        // Each case names the refusal, the expected status and the call; a null or unreadable
        // input gives E_INVALIDARG, an input with no program gives E_NOTIMPL.
        std::function<HRESULT()> draw;
    } cases[] = {
        {"no depth", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, nullptr, 0,
                                                                        nullptr, 0, false, nullptr, 0);
         }},
        {"depth format without a cast", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                 0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, halves->GetGPUTexture(), 0, nullptr, 0, false, nullptr, 0);
         }},
        {"near plane 0", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(0, 0, W, H, 0, 0, 1, 1, 0, 101, 10, d, 0,
                                                                        nullptr, 0, false, nullptr, 0);
         }},
        {"focus 0", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(0, 0, W, H, 0, 0, 1, 1, 1, 101, 0, d, 0,
                                                                        nullptr, 0, false, nullptr, 0);
         }},
        {"factor space 2", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, d, 2,
                                                                        nullptr, 0, false, nullptr, 0);
         }},
        {"ARGB8 blur factor", E_NOTIMPL,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                 0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, argb->GetGPUTexture(), 0, nullptr, 0, false, nullptr, 0);
         }},
        {"encode without depth", E_INVALIDARG,
         [&] { return m_util->DrawRectGPU_DepthEncode(0, 0, W, H, 0, 0, 1, 1, nullptr, false, 0); }},
        {"ARGB8 encode", E_NOTIMPL,
         [&] { return m_util->DrawRectGPU_DepthEncode(0, 0, W, H, 0, 0, 1, 1, argb->GetGPUTexture(), false, 0); }},
        {"channel 4", E_INVALIDARG,
         [&] { return m_util->DrawRectGPU_DepthFromDofFactor(0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, d, 0, 4, 0); }},
        {"no factor texture", E_INVALIDARG,
         [&] { return m_util->DrawRectGPU_DepthFromDofFactor(0, 0, W, H, 0, 0, 1, 1, 1, 101, 10, nullptr, 0, 0, 0); }},
        {"no scaled pair", E_INVALIDARG,
         [&] { return m_util->DrawRectGPU_DepthFromDofFactorScaled(0, 0, W, H, 0, 0, 1, 1, nullptr, d, 0, 0); }},
        {"nine plain slots", E_INVALIDARG,
         [&] {
             // Nine slots is one past the eight-level plain table.
             return m_util->DrawRectGPU_DepthOfFieldCompositeBlurredLevels(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, 9, slots,
                                                                           factors, false, 0, 0, 0);
         }},
        {"a missing slot", E_INVALIDARG,
         [&] {
             return m_util->DrawRectGPU_DepthOfFieldCompositeBlurredLevels(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, 3,
                                                                           missing, factors, false, 0, 0, 0);
         }},
        {"eight back levels", E_INVALIDARG,
         [&] {
             // Eight back levels is one past the 0 to 7 range of the front-blur table.
             return m_util->DrawRectGPU_DepthOfFieldCompositeBlurLevelsFrontBlur(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, 8,
                                                                                 0, slots, factors, 0, 0, 0);
         }},
        {"masked format 21", E_INVALIDARG,
         [&] {
             // Encoding 21 is one past the 0 to 20 range probed in the table test.
             return m_util->DrawRectGPU_DepthOfFieldCompositeMaskedBlurLevels(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1,
                                                                              slots, factors, 0, 21, 0);
         }},
        {"composite with an encoding pair", E_NOTIMPL,
         [&] {
             // Encoding 1 is in range but composites provide only encoding 0, hence E_NOTIMPL
             // rather than E_INVALIDARG.
             return m_util->DrawRectGPU_DepthOfFieldCompositeBlurredLevels(0, 0, W, H, 0, 0, 1, 1, 0, 0, 1, 1, 2, slots,
                                                                           factors, false, 0, 1, 0);
         }},
        {"26 mask samples", E_INVALIDARG,
         [&] {
             // Twenty-six samples is one past the offset ring and the mask table.
             return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMask(0, 0, W, H, 0, 0, 1, 1, 26, offsets, factors[0],
                                                                        factors[0], d, 0, 0, 0);
         }},
        {"mask of a format without one", E_NOTIMPL,
         [&] {
             // Encoding 3 is absent from the mask's encodings, so the request is valid but has no
             // program.
             return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMask(0, 0, W, H, 0, 0, 1, 1, 4, offsets, factors[0],
                                                                        factors[0], d, 0, 3, 0);
         }},
        {"colour spread of 6 samples", E_NOTIMPL,
         [&] {
             // Six samples: the colour spread has programs for 5, 9 and 13 only.
             return m_util->DrawRectGPU_DepthOfFieldBackgroundLayerMaskMakeColor(0, 0, W, H, 0, 0, 1, 1, 6, offsets,
                                                                                 factors[0], d, 0, -1, 0);
         }},
        {"texture-level mask without a source", E_INVALIDARG,
         [&] {
             return m_util->DepthOfFieldBackgroundLayerMask(nullptr, dst, factors[0], factors[0], false, 0, false,
                                                            false, 0, 0, 1);
         }},
        {"texture-level normalisation without a target", E_INVALIDARG,
         [&] { return m_util->DepthOfFieldNormalizeBackgroundBlurFactor(halves, nullptr, factors[0], false, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so reports from one refusal do not carry over to the next.
        Capture capture;
        EXPECT_EQ(InScene([&] {
                      // The marker target is bound explicitly, since some refused calls return
                      // before binding anything.
                      EXPECT_EQ(CRenderTexture::SetRenderTexture(dst), S_OK);
                      return c.draw();
                  }),
                  c.expected);
        // The target must still hold the marker exactly, so no refused call may draw even partly.
        ExpectMatches(dst, marker);
    }
}

} // namespace
