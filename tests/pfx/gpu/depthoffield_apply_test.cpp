// The depth-of-field stage applied on the device: a textured scene whose alpha the blur-factor pass fills
// from a depth slope, run per quality preset and edge quality; the composite read back against the CPU
// reference of the composites over the stage's own level results; pixels at the focus distance keep their
// value, a constant image stays constant, the blur grows with the circle of confusion; the level counts,
// the stand-alone fractional filter and refused calls.
#include "PfxCpuDofReference.h"
#include "PfxCpuFilterReference.h"
#include "PfxMemoryAllocator.h"
#include "PfxTestMath.h"
#include "TextureTestFixture.h"
#include "gpu/GPUTexture.h"
#include "gpu/gpudepthoffield.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace PPFX;
using PfxTest::Capture;
using PfxTest::kPi;

namespace {

class PfxDofApply : public PfxTest::TextureTest {
protected:
    static constexpr int W = 128, H = 64;

    void TearDown() override
    {
        if (m_dof) m_dof->Release();
        m_dof = nullptr;
        PfxTest::TextureTest::TearDown();
    }

    static DEPTHOFFIELD_PARAM Param(int preset, uint32_t edge, int shape = EAPERTUREFM_DISC,
                                    EGPU_FORMAT format = GPUFMT_A16B16G16R16F, int levels = 4)
    {
        DEPTHOFFIELD_PARAM p;
        p.m_uiWidth = W / 2;
        p.m_uiHeight = H / 2;
        p.m_nApertureFilterLevels = levels;
        p.m_iApertureLevelPreset = preset;
        p.m_eApertureFilter = shape;
        p.m_uiEdgeQualityFlags = edge;
        p.m_eApertureFilterFormat = format;
        return p;
    }

    // A DISC_2_R3 record with a level 0 of W/2 x H/2 and the given level table (buffer size shift, aperture
    // level).
    static DEPTHOFFIELD_PARAM Disc2R3Param(std::initializer_list<std::pair<int, int>> table)
    {
        DEPTHOFFIELD_PARAM p =
            Param(-1, EDOFEDGEQUALITY_NONE, EAPERTUREFM_DISC_2_R3, GPUFMT_A16B16G16R16F, int(table.size()));
        int i = 0;
        for (const auto& e : table) p.m_aApertureDiameterLevel[i++].Set(e.first, e.second);
        return p;
    }

    // The stage over a W x H frame buffer, with a lens focused at 10 between planes at 1 and 101 whose
    // blur at infinity is `ratio` of the frame height.
    CDepthOfField* Stage(const DEPTHOFFIELD_PARAM& p, float ratio = 0.2f)
    {
        Util();
        if (!m_frame) m_frame = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
        if (m_dof) m_dof->Release();
        m_dof = PFX_NEW("CDepthOfField") CDepthOfField("apply");
        EXPECT_EQ(m_dof->InitializeDevice(Gpu()), S_OK);
        EXPECT_EQ(m_dof->Initialize(m_frame, p), S_OK);
        // The diameter whose circle of confusion at infinity is ratio x h: D = ratio h (s - f) / f.
        const float h = 0.024f, s = 10.0f, t = 0.4f;
        const float f = s * h / 2.0f / (t * s + h / 2.0f);
        EXPECT_EQ(m_dof->SetLensParameters(1.0f, 101.0f, t, 0, 0, s, h, ratio * h * (s - f) / f, EDOFAPP_DIAMETER, 0, 0,
                                           0, 0, 0),
                  S_OK);
        EXPECT_NEAR(m_dof->GetInfRatio(), ratio, 1e-4f);
        return m_dof;
    }

    // The scene: colour (with alpha) into the frame, then the blur factor from the depths through the pass.
    void Scene(const PfxRef::Image& colour, const std::vector<float>& depth)
    {
        PfxRef::Image c = colour;
        CRenderTexture* colourTex = Source(c, GPUFMT_A16B16G16R16F);
        CRenderTexture* depthTex = MakeTexture(W, H, GPUFMT_R32F);
        IDirect3DSurface9* staging = nullptr;
        ASSERT_EQ(D3DDevice()->CreateOffscreenPlainSurface(W, H, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &staging, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(staging->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                reinterpret_cast<float*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    depth[size_t(y * W + x)];
        staging->UnlockRect();
        ASSERT_EQ(D3DDevice()->UpdateSurface(staging, nullptr, depthTex->GetGPUSurface()->GetD3DSurface(), nullptr),
                  D3D_OK);
        staging->Release();
        const VECTORT4<float> store = m_dof->GetDofFactorStoreScaleOffset();
        depthTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        colourTex->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        ASSERT_EQ(InScene([&] {
                      Bind(m_frame, 2);
                      return m_util->DrawRectGPU_DepthOfFieldBlurFactorFromDepth(
                          0, 0, W, H, 0, 0, 1, 1, 1.0f, 101.0f, 10.0f, depthTex->GetGPUTexture(),
                          m_dof->IsQuantized() ? DOFFS_USNORM : DOFFS_DIRECT, colourTex->GetGPUTexture(), 0, false,
                          &store, 0);
                  }),
                  S_OK);
        m_scene = ReadBack(m_frame);
    }

    // The depth-buffer value of a distance d for the planes 1 and 101.
    static float DepthOf(float d) { return 101.0f * (d - 1.0f) / (d * 100.0f); }

    // Depths sloping from 2 (in front) on the left to 60 (behind) on the right.
    static std::vector<float> Slope()
    {
        std::vector<float> z(size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) z[size_t(y * W + x)] = DepthOf(2.0f + 58.0f * float(x) / float(W - 1));
        return z;
    }

    static PfxRef::Image Textured()
    {
        PfxRef::Image image = PfxRef::Image::Checkerboard(W, H, 4, PfxRef::Color(0.9f, 0.2f, 0.1f, 1.0f),
                                                          PfxRef::Color(0.1f, 0.3f, 0.8f, 1.0f));
        const PfxRef::Image g = PfxRef::Image::Gradient(W, H);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i].g = 0.5f * (image.pixels[i].g + g.pixels[i].r);
        return image;
    }

    HRESULT Apply(CRenderTexture* dst)
    {
        return InScene([&] { return m_dof->ApplyDepthOfField(m_frame, dst, true); });
    }

    // The composite the stage's quality draws, over the level results it left (read back).
    PfxRef::Image ExpectedComposite(int w, int h)
    {
        const uint32_t q = m_dof->GetActiveEdgeQualityFlags();
        const bool masked = (q & (EDOFEDGEF_BACKGROUNDMASK | EDOFEDGEF_FRONTMASK)) != 0;
        const int back = m_dof->GetNumBackLevels(), front = m_dof->GetNumFrontLevels();
        const int active = m_dof->GetNumActiveLevels();
        std::vector<PfxRef::Image> images;
        std::vector<PfxRef::DofPair> k{{0, 0}};
        auto add = [&](CRenderTexture* t, const VECTORT2<float>& v) {
            images.push_back(ReadBack(t));
            k.push_back({v.x, v.y});
        };
        if (!masked) {
            for (int i = 0; i < active; ++i)
                add(m_dof->GetLevel(i)->m_pResult, m_dof->GetLevel(i)->m_vShaderLevelBlendFactor);
        } else {
            for (int i = back - 1; i >= 0; --i)
                add(m_dof->GetLevel(i)->m_pResultMaskedBackground, m_dof->GetLevel(i)->m_vShaderLevelBlendFactor);
            for (int i = 0; i < front; ++i)
                add(m_dof->GetLevel(i)->m_pResult, m_dof->GetLevel(i)->m_vShaderFrontLevelBlendFactor);
        }
        PfxRef::DofStore store{m_dof->GetDofFactorStoreScaleOffset().x};
        const PfxRef::DofStore* pStore = m_dof->IsQuantized() ? &store : nullptr;
        const bool bytes = m_dof->GetResultFormat() == GPUFMT_A8R8G8B8;
        PfxRef::Image expected(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
                std::vector<PfxRef::Color> slots{m_scene.at(x, y)};
                for (const PfxRef::Image& image : images) {
                    const bool same = image.width == w && image.height == h;
                    const PfxRef::Sampler sampler{same ? PfxRef::FILTER_POINT : PfxRef::FILTER_LINEAR,
                                                  PfxRef::ADDRESS_CLAMP, PfxRef::Color(0.0f)};
                    PfxRef::Color sample = PfxRef::Sample(image, sampler, u, v);
                    // Bytes are filtered to bytes: the front chain's square roots would magnify the rest.
                    if (bytes)
                        for (int ch = 0; ch < 4; ++ch) sample[ch] = std::nearbyint(sample[ch] * 255.0f) / 255.0f;
                    slots.push_back(sample);
                }
                PfxRef::Color c;
                if (q == EDOFEDGEQUALITY_NONE || q == EDOFEDGEQUALITY_REDUCED)
                    c = PfxRef::DofCompositeBlurred(slots, k, pStore);
                else if (q == EDOFEDGEQUALITY_FBLUR) {
                    slots.resize(size_t(std::max(back, front) + 1));
                    c = PfxRef::DofCompositeFrontBlur(slots, k, back, front, pStore);
                } else c = PfxRef::DofCompositeMasked(slots, k, back, front, pStore);
                expected.at(x, y) = c;
            }
        return expected;
    }

    CDepthOfField* m_dof = nullptr;
    CRenderTexture* m_frame = nullptr;
    PfxRef::Image m_scene;
};

TEST_F(PfxDofApply, EveryPresetAndEdgeQualityComposesTheLevels)
{
    struct Case {
        int preset;
        uint32_t edge;
        int shape;
        EGPU_FORMAT format;
    } cases[] = {
        {0, EDOFEDGEQUALITY_NONE, EAPERTUREFM_DISC, GPUFMT_A16B16G16R16F},
        {1, EDOFEDGEQUALITY_REDUCED, EAPERTUREFM_GAUSSIAN, GPUFMT_A16B16G16R16F},
        {2, EDOFEDGEQUALITY_FBLUR, EAPERTUREFM_SQUARE_R, GPUFMT_A16B16G16R16F},
        {3, EDOFEDGEQUALITY_FBLUR_BMASK, EAPERTUREFM_HEXAGON_R, GPUFMT_A16B16G16R16F},
        {4, EDOFEDGEQUALITY_FBLUR_BMASK_ONCE, EAPERTUREFM_HEXAGON_FLAT, GPUFMT_A16B16G16R16F},
        {5, EDOFEDGEQUALITY_FBLUR_BMASK_NONE, EAPERTUREFM_DISC, GPUFMT_A16B16G16R16F},
        {6, EDOFEDGEQUALITY_FBLUR_BMASK_FMASK, EAPERTUREFM_DISC, GPUFMT_A16B16G16R16F},
        {0, EDOFEDGEQUALITY_FBLUR_BMASK_FMASK_ONCE, EAPERTUREFM_GAUSSIAN, GPUFMT_A16B16G16R16F},
        {0, EDOFEDGEQUALITY_FBLUR, EAPERTUREFM_DISC, GPUFMT_A8R8G8B8},
        {1, EDOFEDGEQUALITY_FBLUR_BMASK, EAPERTUREFM_DISC, GPUFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " edge " << c.edge << " shape " << c.shape
                                        << " format " << c.format);
        Stage(Param(c.preset, c.edge, c.shape, c.format));
        Scene(Textured(), Slope());
        CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(Apply(dst), S_OK);
        EXPECT_GT(m_dof->GetNumActiveLevels(), 0);
        const PfxRef::Image expected = ExpectedComposite(W, H);
        if (c.format != GPUFMT_A8R8G8B8) {
            ExpectMatches(dst, expected);
        } else {
            // Byte levels: the front chain's square root of alpha differences turns a filtering step of one
            // byte into a visible weight, so a few pixels may differ; the rest agree closely.
            const PfxRef::Image out = ReadBack(dst);
            int off = 0;
            float worst = 0.0f;
            for (size_t i = 0; i < out.pixels.size(); ++i)
                for (int ch = 0; ch < 4; ++ch) {
                    const float d = std::fabs(out.pixels[i][ch] - expected.pixels[i][ch]);
                    worst = std::max(worst, d);
                    if (d > 0.01f) {
                        ++off;
                        break;
                    }
                }
            EXPECT_LE(off, W * H / 50);
            EXPECT_LT(worst, 0.2f);
        }
        // Something was blurred: the far right differs from the scene.
        const PfxRef::Image out = ReadBack(dst);
        float change = 0.0f;
        for (int y = 0; y < H; ++y) change += std::fabs(out.at(W - 2, y).r - m_scene.at(W - 2, y).r);
        EXPECT_GT(change, 0.05f);
    }
}

TEST_F(PfxDofApply, FocusedPixelsKeepTheirValueAndConstantImagesStayConstant)
{
    for (uint32_t edge :
         {uint32_t(EDOFEDGEQUALITY_NONE), uint32_t(EDOFEDGEQUALITY_FBLUR), uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK)}) {
        SCOPED_TRACE(edge);
        Stage(Param(0, edge));
        // Left half at the focus distance, right half far behind: nothing lies in front.
        std::vector<float> z(size_t(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) z[size_t(y * W + x)] = DepthOf(x < W / 2 ? 10.0f : 80.0f);
        Scene(Textured(), z);
        CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(Apply(dst), S_OK);
        const PfxRef::Image out = ReadBack(dst);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W / 2 - 16; ++x) {
                ASSERT_NEAR(out.at(x, y).r, m_scene.at(x, y).r, 2e-3f) << x << "," << y;
                ASSERT_NEAR(out.at(x, y).b, m_scene.at(x, y).b, 2e-3f) << x << "," << y;
            }
        // A constant colour stays that colour, whatever the depths.
        Scene(PfxRef::Image(W, H, PfxRef::Color(0.25f, 0.5f, 0.75f, 1.0f)), Slope());
        ASSERT_EQ(Apply(dst), S_OK);
        const PfxRef::Image flat = ReadBack(dst);
        for (const PfxRef::Color& c : flat.pixels) {
            ASSERT_NEAR(c.r, 0.25f, 2e-3f);
            ASSERT_NEAR(c.g, 0.5f, 2e-3f);
            ASSERT_NEAR(c.b, 0.75f, 2e-3f);
        }
    }
}

TEST_F(PfxDofApply, BlurGrowsWithTheCircleOfConfusion)
{
    // A uniform far depth: the larger the blur at infinity, the further a sharp edge spreads.
    std::vector<float> behind(size_t(W * H), DepthOf(90.0f));
    PfxRef::Image edge(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) edge.at(x, y) = x < W / 2 ? PfxRef::Color(1, 1, 1, 1) : PfxRef::Color(0, 0, 0, 1);
    float lastWidth = -1.0f;
    for (float ratio : {0.02f, 0.1f, 0.3f}) {
        SCOPED_TRACE(ratio);
        Stage(Param(0, EDOFEDGEQUALITY_NONE), ratio);
        Scene(edge, behind);
        CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
        ASSERT_EQ(Apply(dst), S_OK);
        const PfxRef::Image out = ReadBack(dst);
        // The width of the ramp: pixels of the middle row strictly between 2 % and 98 %.
        float width = 0.0f;
        for (int x = 0; x < W; ++x) {
            const float r = out.at(x, H / 2).r;
            if (r > 0.02f && r < 0.98f) width += 1.0f;
        }
        EXPECT_GT(width, lastWidth);
        lastWidth = width;
    }
}

TEST_F(PfxDofApply, StepwiseResizeReducesTheFrameThroughTheChain)
{
    // Level 0 a quarter of the frame: one resize work of half the frame on the way.
    DEPTHOFFIELD_PARAM p = Param(0, EDOFEDGEQUALITY_NONE);
    p.m_uiWidth = W / 4;
    p.m_uiHeight = H / 4;
    p.m_bStepwiseSourceResize = true;
    CDepthOfField* dof = Stage(p);
    ASSERT_EQ(dof->GetNumResizeWorks(), 1);
    Scene(Textured(), Slope());
    CRenderTexture* dst = MakeTexture(W, H, GPUFMT_A16B16G16R16F);
    ASSERT_EQ(Apply(dst), S_OK);
    // The work holds the frame halved (the mean of each 2 x 2 block), level 0's source the work halved again.
    PfxRef::Image half(W / 2, H / 2), quarter(W / 4, H / 4);
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W / 2; ++x)
            half.at(x, y) = (m_scene.at(2 * x, 2 * y) + m_scene.at(2 * x + 1, 2 * y) + m_scene.at(2 * x, 2 * y + 1) +
                             m_scene.at(2 * x + 1, 2 * y + 1)) *
                0.25f;
    PfxRef::Quantize(half, PfxRef::TARGET_FLOAT16);
    for (int y = 0; y < H / 4; ++y)
        for (int x = 0; x < W / 4; ++x)
            quarter.at(x, y) = (half.at(2 * x, 2 * y) + half.at(2 * x + 1, 2 * y) + half.at(2 * x, 2 * y + 1) +
                                half.at(2 * x + 1, 2 * y + 1)) *
                0.25f;
    ExpectMatches(dof->GetResizeWork(0), half);
    ExpectMatches(dof->GetLevel(0)->m_pSource, quarter);
}

TEST_F(PfxDofApply, LevelCountsLimitsAndMasks)
{
    CDepthOfField* dof = Stage(Param(0, EDOFEDGEQUALITY_FBLUR_BMASK, EAPERTUREFM_DISC, GPUFMT_A16B16G16R16F, 4));
    ASSERT_EQ(dof->ApplyDepthOfField_Source(m_frame), S_OK);
    EXPECT_EQ(dof->GetNumActiveLevels(), std::max(dof->GetNumFrontLevels(), dof->GetNumBackLevels()));
    EXPECT_GT(dof->GetNumBackLevels(), 0);
    EXPECT_EQ(dof->GetNumBackMaskedLevels(), dof->GetNumBackLevels());
    // Per level: the shader factors are the blend factors with the scale times the blur at infinity.
    for (int i = 0; i < 4; ++i) {
        const DOFLEVEL_PARAM* level = dof->GetLevel(i);
        EXPECT_FLOAT_EQ(level->m_vShaderLevelBlendFactor.x, level->m_vLevelBlendFactor.x * dof->GetInfRatio());
        EXPECT_FLOAT_EQ(level->m_vShaderFrontLevelBlendFactor.y, level->m_vFrontLevelBlendFactor.y);
    }
    ASSERT_EQ(dof->SetApertureFilterLevelLimits(0, 2), S_OK);
    ASSERT_EQ(dof->ApplyDepthOfField_Source(m_frame), S_OK);
    EXPECT_EQ(dof->GetNumFrontLevels(), 0);
    EXPECT_LE(dof->GetNumBackLevels(), 2);
    // The far plane at the focus distance: with the background mask only level 0 (offset 0) is needed behind.
    const float h = 0.024f, t = 0.4f;
    ASSERT_EQ(dof->SetApertureFilterLevelLimits(-1, -1), S_OK);
    ASSERT_EQ(dof->SetLensParameters(1.0f, 10.0f, t, 0, 0, 10.0f, h, 0.5f, EDOFAPP_DIAMETER, 0, 0, 0, 0, 0), S_OK);
    dof->ComputeLevelBlendFactors();
    ASSERT_EQ(dof->ApplyDepthOfField_Source(m_frame), S_OK);
    EXPECT_EQ(dof->GetNumBackLevels(), 1);
    ASSERT_EQ(dof->SetActiveEdgeQuality(EDOFEDGEQUALITY_NONE), S_OK);
    dof->ComputeLevelBlendFactors();
    ASSERT_EQ(dof->ApplyDepthOfField_Source(m_frame), S_OK);
    EXPECT_EQ(dof->GetNumBackLevels(), 0);

    // Masking once and never.
    for (uint32_t edge : {uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK_ONCE), uint32_t(EDOFEDGEQUALITY_FBLUR_BMASK_NONE)}) {
        dof = Stage(Param(0, edge));
        ASSERT_EQ(dof->ApplyDepthOfField_Source(m_frame), S_OK);
        ASSERT_GT(dof->GetNumBackLevels(), 1);
        EXPECT_EQ(dof->GetNumBackMaskedLevels(), edge == EDOFEDGEQUALITY_FBLUR_BMASK_ONCE ? 1 : 0);
    }
}

TEST_F(PfxDofApply, StandAloneFractionalFilter)
{
    CDepthOfField* dof = Stage(Param(0, EDOFEDGEQUALITY_NONE));
    Scene(Textured(), Slope());
    const PfxRef::Image marker(W, H, PfxRef::Color(0.5f, 0.5f, 0.5f, 1.0f));
    PfxRef::Image m = marker;
    CRenderTexture* dst = Source(m, GPUFMT_A16B16G16R16F);
    // Level 0 or below: nothing drawn.
    EXPECT_EQ(InScene([&] { return dof->ApplyApertureFilter(0.0f, m_frame, dst, -1, -1, false); }), S_OK);
    EXPECT_EQ(InScene([&] { return dof->ApplyApertureFilter(-2.0f, m_frame, dst, -1, -1, false); }), S_OK);
    ExpectMatches(dst, m);

    struct Case {
        float level;
        int first, second; // -1: the frame itself
        float fraction;
    } cases[] = {{0.5f, -1, 0, 0.5f}, {2.25f, 1, 2, 0.25f}, {1.0f, 0, 0, 0.0f}, {9.0f, 3, 3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(InScene([&] { return dof->ApplyApertureFilter(c.level, m_frame, dst, -1, -1, false); }), S_OK);
        const PfxRef::Image first = c.first < 0 ? m_scene : ReadBack(dof->GetLevel(c.first)->m_pResult);
        const PfxRef::Image second = ReadBack(dof->GetLevel(c.second)->m_pResult);
        PfxRef::Image expected(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
                const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color(0.0f)};
                const PfxRef::Color a = first.width == W ? first.at(x, y) : PfxRef::Sample(first, linear, u, v);
                const PfxRef::Color b = second.width == W ? second.at(x, y) : PfxRef::Sample(second, linear, u, v);
                expected.at(x, y) = a * (1.0f - c.fraction) + b * c.fraction;
            }
        ExpectMatches(dst, expected, 3);
    }
}

// ---- the twelve-sided disc of nine taps ------------------------------------------------------------------------

// What a DISC_2_R3 level draws from its source: three squares of nine texels (ends 0.71) turned by 0, 30 and
// 60 degrees, each along its axis and then across, bilinear where the taps fall between texels, mirrored at the
// edges, into float16 textures (`squares`); their mean at the result's size; with the result blur of radius
// `blur` the Gaussian of that radius in place, across and then down, over the taps its weight threshold keeps.
// Every store is rounded as the device stores a float16 (to the nearest, or cut towards zero).
PfxRef::Image Disc2R3Reference(const PfxRef::Image& src, int resultWidth, int resultHeight, float blur,
                               bool halfTowardZero, std::vector<PfxRef::Image>& squares)
{
    using namespace PfxRef;
    const int w = src.width, h = src.height;
    const Kernel line = Normalized(Row(-4, {0.71f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.71f}));
    const Sampler mirror{FILTER_LINEAR, ADDRESS_MIRROR, Color(0.0f)};
    squares.clear();
    for (int k = 0; k < 3; ++k) {
        const float angle = float(k) * kPi / 6.0f;
        Image along = FilterPass(src, mirror, w, h, Taps(Rotated(line, angle), w, h));
        Quantize(along, TARGET_FLOAT16, halfTowardZero);
        squares.push_back(FilterPass(along, mirror, w, h, Taps(Rotated(line, angle + kPi / 2.0f), w, h)));
        Quantize(squares.back(), TARGET_FLOAT16, halfTowardZero);
    }
    const bool same = resultWidth == w && resultHeight == h;
    const Sampler combine{same ? FILTER_POINT : FILTER_LINEAR, ADDRESS_CLAMP, Color(0.0f)};
    Image mean = DrawQuad(resultWidth, resultHeight, {0, 0, float(resultWidth), float(resultHeight)}, {0, 0, 1, 1},
                          [&](float u, float v) {
                              Color sum;
                              for (const Image& square : squares)
                                  sum = sum + Sample(square, combine, u, v) * (1.0f / 3.0f);
                              return sum;
                          });
    Quantize(mean, TARGET_FLOAT16, halfTowardZero);
    if (blur <= 0.0f) return mean;
    // The taps out to the blur's reach at the density 0.002, weighing 1 together.
    const int reach = GaussianReach(blur, 0.002);
    Kernel gaussian;
    for (const KernelTap& t : Gaussian(blur, 30))
        if (std::fabs(t.dx) <= float(reach)) gaussian.push_back(t);
    gaussian = Normalized(gaussian);
    Image across = FilterPass(mean, mirror, resultWidth, resultHeight, Taps(gaussian, resultWidth, resultHeight));
    Quantize(across, TARGET_FLOAT16, halfTowardZero);
    return FilterPass(across, mirror, resultWidth, resultHeight, Taps(Transposed(gaussian), resultWidth, resultHeight));
}

// A level source: chequered colours over a gradient, and one HDR texel whose spread shows the kernel's outline.
PfxRef::Image LevelPattern(int w, int h)
{
    PfxRef::Image image = PfxRef::Image::Checkerboard(w, h, 3, PfxRef::Color(0.9f, 0.2f, 0.1f, 1.0f),
                                                      PfxRef::Color(0.1f, 0.3f, 0.8f, 0.5f));
    const PfxRef::Image g = PfxRef::Image::Gradient(w, h);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i].g = 0.5f * (image.pixels[i].g + g.pixels[i].r);
    image.at(w / 3, h / 2) = PfxRef::Color(4.0f, 3.0f, 2.0f, 1.0f);
    PfxRef::Quantize(image, PfxRef::TARGET_FLOAT16);
    return image;
}

TEST_F(PfxDofApply, Disc2R3LevelsAverageThreeTurnedSquares)
{
    // Nine taps at 64 x 32, 32 x 16 and 16 x 8: the smaller two are small levels whose results are blurred while
    // brought to twice their size (extra diameters 0.5 and 0.75).
    CDepthOfField* dof = Stage(Disc2R3Param({{0, 2}, {1, 2}, {2, 2}}));
    const bool halfTowardZero = PfxTest::DeviceStoresHalfTowardZero(D3DDevice());
    const struct {
        int level;
        float select; // the result select: 0 leaves the result blur out
        float blur;   // the level's extra diameter, the radius of the result blur when it is in force
    } cases[] = {{0, 1.0f, 0.0f}, {1, 1.0f, 0.5f}, {2, 1.0f, 0.75f}, {1, 0.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " select " << c.select);
        const DOFLEVEL_PARAM* level = dof->GetLevel(c.level);
        ASSERT_EQ(level->m_iApertureDiameterParam, 9);
        ASSERT_EQ(level->m_fResultBlurScale, c.blur);
        ASSERT_EQ(dof->SetResultSelect(c.select), S_OK);
        const PfxRef::Image src = LevelPattern(int(level->m_uiWidth), int(level->m_uiHeight));
        Upload(level->m_pSource, src);
        Capture::clear();
        ASSERT_EQ(InScene([&] { return dof->ApplyDepthOfField_ApertureFilterLevel(c.level); }), S_OK);
        EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"param.m_eApertureFilter != EAPERTUREFM_DISC_2_R3"});
        std::vector<PfxRef::Image> squares;
        const PfxRef::Image expected =
            Disc2R3Reference(src, int(level->m_pResult->GetWidth()), int(level->m_pResult->GetHeight()),
                             c.select != 0.0f ? c.blur : 0.0f, halfTowardZero, squares);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(testing::Message() << "square turned by " << 30 * k << " degrees");
            ExpectMatches(level->m_apWork[k], squares[size_t(k)]);
        }
        ExpectMatches(level->m_pResult, expected);
    }
}

TEST_F(PfxDofApply, Disc2R3RefusesOtherTapCountsAndDisc2R2DrawsNothing)
{
    // DISC_2_R3 at aperture levels 0, 1 and 2: 3, 5 and 9 taps, all at 64 x 32.
    CDepthOfField* dof = Stage(Disc2R3Param({{0, 0}, {0, 1}, {0, 2}}));
    const PfxRef::Image marker(64, 32, PfxRef::Color(0.5f, 0.25f, 0.125f, 1.0f));
    auto expectUntouched = [&](const DOFLEVEL_PARAM* level) { ExpectMatches(level->m_pResult, marker); };
    for (int i = 0; i < 3; ++i) {
        Upload(dof->GetLevel(i)->m_pSource, LevelPattern(64, 32));
        Upload(dof->GetLevel(i)->m_pResult, marker);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "level " << i << ", " << dof->GetLevel(i)->m_iApertureDiameterParam
                                        << " taps");
        Capture::clear();
        EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField_ApertureFilterLevel(i); }), E_NOTIMPL);
        EXPECT_NE(Capture::text().find("PFX_ASSERT(param.m_iApertureDiameterParam == 9) failed.\n"), std::string::npos);
        expectUntouched(dof->GetLevel(i));
    }
    // Every level in turn: the last failure is returned, the nine-tap level is drawn.
    EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField_ApertureFilterAllLevels(); }), E_NOTIMPL);
    EXPECT_FALSE(PfxRef::Compare(ReadBack(dof->GetLevel(2)->m_pResult), marker, PfxRef::TARGET_FLOAT16));

    // A pass that cannot run ends the level with its failure; no mean of stale squares is drawn.
    Upload(dof->GetLevel(2)->m_pResult, marker);
    CRenderTexture* intermediate = dof->GetLevel(2)->m_apWork[3];
    ASSERT_EQ(intermediate->UninitializeDevice(), S_OK);
    EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField_ApertureFilterLevel(2); }), E_INVALIDARG);
    expectUntouched(dof->GetLevel(2));
    ASSERT_EQ(intermediate->InitializeDevice(Gpu()), S_OK);

    // DISC_2_R2 has no passes at all.
    DEPTHOFFIELD_PARAM p = Disc2R3Param({{0, 2}});
    p.m_eApertureFilter = EAPERTUREFM_DISC_2_R2;
    dof = Stage(p);
    Upload(dof->GetLevel(0)->m_pResult, marker);
    Capture::clear();
    EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField_ApertureFilterLevel(0); }), E_NOTIMPL);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(param.m_eApertureFilter != EAPERTUREFM_DISC_2_R2) failed.\n"),
              std::string::npos);
    EXPECT_NE(Capture::text().find("PFX_ASSERT(false) failed.\n"), std::string::npos);
    expectUntouched(dof->GetLevel(0));
}

TEST_F(PfxDofApply, RefusedCallsChangeNothing)
{
    CDepthOfField* unbound = PFX_NEW("CDepthOfField") CDepthOfField("unbound");
    EXPECT_EQ(unbound->ApplyDepthOfField(nullptr, nullptr, false), E_FAIL); // no device
    unbound->Release();
    CDepthOfField* dof = Stage(Param(0, EDOFEDGEQUALITY_NONE));
    Scene(Textured(), Slope());
    CRenderTexture* unmade = CRenderTexture::Create(__FILE__, __LINE__, "unmade");
    ASSERT_EQ(unmade->Initialize(W, H, GPUFMT_A16B16G16R16F), S_OK);
    EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField(m_frame, unmade, false); }), E_INVALIDARG);
    unmade->Release();
    // Without destination the frame itself is written (the device renders into the texture it samples).
    if (m_gpu->IsSupported_Texture_DirectoryRenderToSelfTexture()) {
        EXPECT_EQ(InScene([&] { return dof->ApplyDepthOfField(nullptr, nullptr, false); }), S_OK);
    }
}

} // namespace
