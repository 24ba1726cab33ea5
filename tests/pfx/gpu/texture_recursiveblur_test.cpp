// The recursive directional blur: its base sample count and plan, the passes drawn through the work texture
// and the source (which the blur overwrites from three passes on) against the CPU reference, the uniform camera
// blur vector and its blur, and the refused plans and inputs.
#include "MotionTestFixture.h"

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxRecursiveBlur : public PfxTest::MotionTest {
protected:
    // The passes of a blur of `pixels` (x, y) over `src` as the reference makes them: each pass's image,
    // quantised to float16 as the textures store it.
    std::vector<PfxRef::Image> ReferencePasses(const PfxRef::Image& src, double px, double py, int n, int limit,
                                               PfxRef::Color colour)
    {
        const double L = std::hypot(px, py);
        const PfxRef::BlurPlan plan = PfxRef::RecursivePlan(L, n, false, limit, 1.0);
        std::vector<PfxRef::Image> images;
        PfxRef::Image current = src;
        const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
        double scale = plan.spacing / L;
        for (int p = 0; p < plan.passes; ++p) {
            const bool last = p == plan.passes - 1;
            const int count = last ? plan.finalSamples : n;
            const PfxRef::Color weight = (last ? colour : PfxRef::Color(1.0f)) * (1.0f / count);
            current = PfxRef::DirectionalPass(current, clamp, src.width, src.height, {0, 0, 1, 1}, count,
                                              px * scale / src.width, py * scale / src.height, weight);
            PfxRef::Quantize(current, PfxRef::TARGET_FLOAT16);
            images.push_back(current);
            scale *= n;
        }
        return images;
    }
};

// A bright vertical bar on a dark ramp: a horizontal blur spreads it.
PfxRef::Image Bars(int w, int h)
{
    PfxRef::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float bar = (x >= w / 2 - 2 && x < w / 2 + 2) ? 1.0f : 0.0f;
            image.at(x, y) = PfxRef::Color(bar + 0.1f * y / h, 0.2f + 0.5f * x / w, bar * 0.5f, 1.0f);
        }
    return image;
}

} // namespace

TEST_F(PfxRecursiveBlur, BaseSampleCountsAndPlans)
{
    CTextureUtil* util = Util();
    Capture::clear();
    struct Base {
        int set, even, odd;
    };
    for (const Base& b : {Base{0, 4, 5}, Base{1, 4, 5}, Base{6, 6, 7}, Base{7, 7, 7}, Base{8, 8, 9}}) {
        EXPECT_EQ(util->SetRecursiveBlurBaseSamples(b.set), S_OK);
        EXPECT_EQ(util->GetRecursiveBlurBaseSamples(false), b.even) << b.set;
        EXPECT_EQ(util->GetRecursiveBlurBaseSamples(true), b.odd) << b.set;
    }
    EXPECT_TRUE(AssertConditions().empty());
    EXPECT_EQ(util->SetRecursiveBlurBaseSamples(9), S_OK); // reported and kept
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"m_iRecursiveBlurBaseSamples <= 8"});
    EXPECT_EQ(util->GetRecursiveBlurBaseSamples(false), 9);
    util->SetRecursiveBlurBaseSamples(0);

    // 100 pixels with 4 base samples: 101 samples wanted, 4 passes, a last pass of 2, spacing 100 / 127.
    CRenderTexture* src = MakeTexture(128, 32, GPUFMT_A16B16G16R16F);
    struct Case {
        VECTORT2<float> blur;
        int limit, passes, finalSamples;
        VECTORT2<float> step;
    };
    const Case cases[] = {
        {{-100.0f / 128, 0}, 0, 4, 2, {100.0f / 127, 0}},
        {{-100.0f / 128, 0}, 2, 2, 4, {100.0f / 15, 0}},
        {{0, 24.0f / 32}, 0, 3, 2, {0, -24.0f / 31}}, // 25 samples: 4^2 < 25 <= 4^3, ceil(100 / 64) = 2
        {{0, 0}, 0, 0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        int base = 0, passes = -1, finalSamples = -1;
        VECTORT2<float> step(-1, -1);
        EXPECT_EQ(util->GetRecursiveBlurSamples(src, &c.blur, c.limit, 1.0f, FXFMT_DEFAULT, &base, &passes,
                                                &finalSamples, &step),
                  S_OK);
        const PfxRef::BlurPlan plan =
            PfxRef::RecursivePlan(std::hypot(c.blur.x * 128.0, c.blur.y * 32.0), 4, false, c.limit, 1.0);
        SCOPED_TRACE(std::to_string(c.blur.x) + ", " + std::to_string(c.blur.y));
        EXPECT_EQ(base, 4);
        EXPECT_EQ(passes, plan.passes);
        EXPECT_EQ(finalSamples, plan.finalSamples);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(finalSamples, c.finalSamples);
        EXPECT_NEAR(step.x, c.step.x, 1e-5);
        EXPECT_NEAR(step.y, c.step.y, 1e-5);
    }
    // The encoding pairs that read and write HDR encodings have no one-texture technique: no plan, no draw.
    Capture::clear();
    int passes = -1;
    const VECTORT2<float> blur(0.5f, 0);
    EXPECT_EQ(
        util->GetRecursiveBlurSamples(src, &blur, 0, 1.0f, FXFMT_LOGRGB_LOGRGB, nullptr, &passes, nullptr, nullptr),
        E_NOTIMPL);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"s_nSamples >= 2"});
    EXPECT_EQ(util->GetRecursiveBlurSamples(src, &blur, 0, 0.5f, FXFMT_DEFAULT, nullptr, nullptr, nullptr, nullptr),
              E_INVALIDARG);
}

TEST_F(PfxRecursiveBlur, FourPassesPingPongThroughWorkAndSource)
{
    Util();
    PfxRef::Image image = Bars(128, 16);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(128, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(128, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const VECTORT2<float> blur(-100.0f / 128, 0);
    const VECTORT4<float> colour(1.0f, 0.5f, 1.0f, 1.0f);
    src->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(13));
    work->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    ASSERT_EQ(
        InScene([&] { return m_util->RecursiveBlur(src, dst, work, &blur, 0, 1.0f, FXFMT_DEFAULT, &colour, true); }),
        S_OK);
    const std::vector<PfxRef::Image> passes = ReferencePasses(image, 100, 0, 4, 0, C(colour));
    ASSERT_EQ(passes.size(), 4u);
    // Pass 0 wrote the work texture, pass 1 the source, pass 2 the work texture again, pass 3 the destination.
    ExpectNear(dst, passes[3], 2e-3);
    ExpectNear(work, passes[2], 2e-3);
    ExpectNear(src, passes[1], 2e-3);
    // Samples run from each pixel against the vector (to the right here): the bar spreads 100 pixels to the left.
    const PfxRef::Image result = ReadBack(dst);
    EXPECT_GT(result.at(30, 8).b, 0.01f);
    EXPECT_NEAR(result.at(100, 8).b, 0.0f, 1e-3);
    EXPECT_EQ(src->GetGPUTexture()->GetSamplerStateMode(), 13) << "the pass sources' modes restored";
    EXPECT_EQ(work->GetGPUTexture()->GetSamplerStateMode(), 5);
}

TEST_F(PfxRecursiveBlur, SourceAsDestinationWithAnEvenPassCount)
{
    Util();
    PfxRef::Image image = Bars(64, 16);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const VECTORT2<float> blur(-12.0f / 64, 0); // 13 samples: two passes, 4 then 4
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(
        InScene([&] { return m_util->RecursiveBlur(src, src, work, &blur, 0, 1.0f, FXFMT_DEFAULT, &white, true); }),
        S_OK);
    ExpectNear(src, ReferencePasses(image, 12, 0, 4, 0, PfxRef::Color(1.0f)).back(), 2e-3);
}

TEST_F(PfxRecursiveBlur, ABaseCountAboveSixteenIsCappedAtSixteen)
{
    // The one-texture table holds up to 32 samples, a pass up to 16: a set count of 20 is reported and blurs
    // with passes of 16.
    Util();
    Capture::clear();
    m_util->SetRecursiveBlurBaseSamples(20);
    PfxRef::Image image = Bars(128, 8);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(128, 8, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(128, 8, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const VECTORT2<float> blur(-40.0f / 128, 0); // 41 samples: 16, then 3
    int base = 0, passes = 0, finalSamples = 0;
    ASSERT_EQ(
        m_util->GetRecursiveBlurSamples(src, &blur, 0, 1.0f, FXFMT_DEFAULT, &base, &passes, &finalSamples, nullptr),
        S_OK);
    EXPECT_EQ(base, 16);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(finalSamples, 3);
    const VECTORT4<float> white(1.0f);
    ASSERT_EQ(
        InScene([&] { return m_util->RecursiveBlur(src, dst, work, &blur, 0, 1.0f, FXFMT_DEFAULT, &white, true); }),
        S_OK);
    ExpectNear(dst, ReferencePasses(image, 40, 0, 16, 0, PfxRef::Color(1.0f)).back(), 2e-3);
    const std::vector<std::wstring> checks = AssertConditions();
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks.front(), L"m_iRecursiveBlurBaseSamples <= 8");
}

TEST_F(PfxRecursiveBlur, ZeroVectorCopiesOrLeavesTheSource)
{
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(32, 32);
    CRenderTexture* src = Source(image, GPUFMT_A8R8G8B8);
    CRenderTexture* dst = Filled(32, 32, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    const VECTORT2<float> none(0, 0);
    const VECTORT4<float> white(1.0f);
    // Without a work texture: one pass of one sample in the default format, a copy.
    ASSERT_EQ(InScene([&] {
                  return m_util->RecursiveBlur(src, dst, nullptr, &none, 0, 1.0f, FXFMT_RGB_REINHARDRGB, &white, true);
              }),
              S_OK);
    EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), m_util->RefShaderSet().hfx.tech_MadT1_Sn[0][0]);
    ExpectNear(dst, image, 0.5 / 255);
    ASSERT_EQ(InScene([&] { return m_util->RecursiveBlur(src, src, nullptr, &none, 0, 1.0f, 0, &white, true); }), S_OK);
    ExpectNear(src, image, 0.0);
}

TEST_F(PfxRecursiveBlur, RefusedPlansAndInputsDrawNothing)
{
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(64, 16);
    CRenderTexture* src = Source(image, GPUFMT_A8R8G8B8);
    CRenderTexture* work = Filled(64, 16, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 16, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    const VECTORT4<float> white(1.0f);
    const VECTORT2<float> twoPasses(-12.0f / 64, 0), threePasses(-40.0f / 64, 0), onePass(-2.0f / 64, 0);
    const VECTORT2<float> nan(std::nanf(""), 0);
    struct Case {
        const char* name;
        CRenderTexture *src, *dst, *work;
        const VECTORT2<float>* blur;
        float spacing;
        const VECTORT4<float>* colour;
        std::vector<std::wstring> checks;
    };
    const Case cases[] = {
        {"two passes without a work texture", src, dst, nullptr, &twoPasses, 1, &white, {L"nPasses == 1"}},
        {"source as destination with three passes", src, src, work, &threePasses, 1, &white, {}},
        {"source as destination with one pass", src, src, work, &onePass, 1, &white, {L"nPasses >= 2"}},
        {"source as destination without a work texture",
         src,
         src,
         nullptr,
         &twoPasses,
         1,
         &white,
         {L"nPasses == 1", L"pSrcTex != pDstTex", L"pWorkTex"}},
        {"work texture as destination", src, work, work, &twoPasses, 1, &white, {}},
        {"no destination", src, nullptr, work, &twoPasses, 1, &white, {}},
        {"no source", nullptr, dst, work, &twoPasses, 1, &white, {}},
        {"no colour", src, dst, work, &twoPasses, 1, nullptr, {}},
        {"no vector", src, dst, work, nullptr, 1, &white, {}},
        {"a vector of NaN", src, dst, work, &nan, 1, &white, {}},
        {"a spacing below one texel", src, dst, work, &twoPasses, 0.5f, &white, {}},
        {"a negative spacing", src, dst, work, &twoPasses, -2, &white, {}},
    };
    const PfxRef::Image before = ReadBack(dst), workBefore = ReadBack(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture::clear();
        EXPECT_EQ(InScene([&] {
                      return m_util->RecursiveBlur(c.src, c.dst, c.work, c.blur, 0, c.spacing, FXFMT_DEFAULT, c.colour,
                                                   true);
                  }),
                  E_INVALIDARG);
        EXPECT_EQ(AssertConditions(), c.checks);
        ExpectNear(dst, before, 0.0);
        ExpectNear(work, workBefore, 0.0);
        ExpectNear(src, image, 0.0);
    }
}

TEST_F(PfxRecursiveBlur, AFailingLaterPassIsReturned)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    Util();
    PfxRef::Image image = Bars(64, 16);
    CRenderTexture* src = Source(image, GPUFMT_A8R8G8B8);
    CRenderTexture* work = Filled(64, 16, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 16, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    src->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(13));
    work->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    const VECTORT2<float> twoPasses(-12.0f / 64, 0);
    const VECTORT4<float> white(1.0f);
    // The first pass binds and draws; the device refuses the second pass's target.
    m_seam->resetCalls();
    m_seam->injectFrom("IDirect3DDevice9::SetRenderTarget", 2, D3DERR_INVALIDCALL);
    Capture::clear();
    EXPECT_EQ(InScene([&] { return m_util->RecursiveBlur(src, dst, work, &twoPasses, 0, 1.0f, 0, &white, true); }),
              D3DERR_INVALIDCALL);
    m_seam->clear("IDirect3DDevice9::SetRenderTarget");
    // The render texture's check of its binding, then the blur's.
    EXPECT_EQ(AssertConditions(), (std::vector<std::wstring>{L"_SUCCEEDED(hr)", L"_SUCCEEDED(hr)"}));
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 1);
    EXPECT_EQ(src->GetGPUTexture()->GetSamplerStateMode(), 13);
    EXPECT_EQ(work->GetGPUTexture()->GetSamplerStateMode(), 5);
    ExpectNear(dst, PfxRef::Image(64, 16, PfxRef::Color(0.0f)), 0.0);
}

TEST_F(PfxRecursiveBlur, UniformCameraBlurVector)
{
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(0.75, 0.5, 1, 100); // aspect 1.5
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    VECTORT2<float> v(9, 9);
    CTextureUtil::GetCameraScreenBlurVector(&v, &identity, &identity, &P, 1.0f, 0.05f, nullptr);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    // A yaw by a: the previous view axis lands at tan(a) m00 in normalised device units; the vector is
    // proportional to the angle: -m00 a t / 2 in texture units (x to the left for a yaw to the right).
    const double a = 0.02;
    const MATRIXT44<float> yawed = ToMatrix(PfxRef::Mat4::RotationY(a));
    CTextureUtil::GetCameraScreenBlurVector(&v, &identity, &yawed, &P, 0.5f, 0.0f, nullptr);
    EXPECT_NEAR(v.x, -projection.m[0][0] * a * 0.5 / 2, 1e-6);
    EXPECT_NEAR(v.y, 0.0, 1e-7);
    // Beyond the limit (a fraction of the screen height): aspect-corrected length 2 fMaxBlur, halved.
    CTextureUtil::GetCameraScreenBlurVector(&v, &identity, &yawed, &P, 1.0f, 0.01f, nullptr);
    EXPECT_NEAR(std::hypot(v.x * 1.5, v.y), 0.01, 1e-6);
    EXPECT_LT(v.x, 0.0f);
    // Scale in the camera matrices is removed first.
    const MATRIXT44<float> scaled =
        ToMatrix(PfxRef::Mat4::RotationY(a) * PfxRef::Mat4::Translation(5, 0, 0) * PfxRef::Mat4::Identity());
    MATRIXT44<float> big = scaled;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) big(r, c) *= 3.0f;
    VECTORT2<float> w(0, 0);
    CTextureUtil::GetCameraScreenBlurVector(&w, &identity, &big, &P, 0.5f, 0.0f, nullptr);
    EXPECT_NEAR(w.x, -projection.m[0][0] * a * 0.5 / 2, 1e-6);
}

TEST_F(PfxRecursiveBlur, UniformCameraModeBlursAlongTheVector)
{
    Util();
    PfxRef::Image image = Bars(64, 16);
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    CRenderTexture* work = Filled(64, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    CRenderTexture* dst = Filled(64, 16, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const PfxRef::Mat4 projection = PfxRef::Mat4::Perspective(1.0, 0.25, 1, 100);
    const MATRIXT44<float> P = ToMatrix(projection), identity = ToMatrix(PfxRef::Mat4::Identity());
    const double a = -0.1; // the vector points right, the samples run left from each pixel
    const MATRIXT44<float> previous = ToMatrix(PfxRef::Mat4::RotationY(a));
    const VECTORT4<float> white(1.0f);
    int passes = 0;
    VECTORT2<float> vector;
    ASSERT_EQ(m_util->GetMotionBlurCameraParameters(src, &identity, &previous, &P, 1.0f, 0.0f, 0, 1.0f, nullptr,
                                                    FXFMT_DEFAULT, nullptr, &passes, nullptr, &vector, nullptr),
              S_OK);
    EXPECT_NEAR(vector.x, -a / 2, 1e-6); // m00 = 1
    EXPECT_EQ(passes, 2);                // 64 * 0.05 = 3.2 pixels: 4.2 samples
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCamera(src, dst, work, &identity, &previous, &P, 1.0f, 0.0f, 0, 1.0f,
                                                  nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    ExpectNear(dst, ReferencePasses(image, a / 2 * 64, 0, 4, 0, PfxRef::Color(1.0f)).back(), 2e-3);
    // Equal cameras leave the image as it was.
    ASSERT_EQ(InScene([&] {
                  return m_util->MotionBlurCamera(src, dst, work, &identity, &identity, &P, 1.0f, 0.0f, 0, 1.0f,
                                                  nullptr, FXFMT_DEFAULT, &white, true);
              }),
              S_OK);
    ExpectNear(dst, image, 0.0);
    // A camera matrix of NaN is refused.
    MATRIXT44<float> broken = identity;
    broken(1, 1) = std::nanf("");
    EXPECT_EQ(m_util->MotionBlurCamera(src, dst, work, &identity, &broken, &P, 1.0f, 0.0f, 0, 1.0f, nullptr,
                                       FXFMT_DEFAULT, &white, true),
              E_INVALIDARG);
}
