// Luminance measurement on the real device: the intensity analysis counted by occlusion queries, the
// texture-level combine passes and the constant-colour frame, the texture luminance (reduction chain, mode
// selection, the measured luminance of a known image in each read-back mode), the luminance manager's
// history, delay and adaptation over scripted frames; queries that never answer and a lost device through
// the seam.
#include "TextureTestFixture.h"
#include "gpu/GPUQuery.h"
#include "gpu/GPUTexture.h"
#include "gpu/gputextureluminance.h"

#include <cmath>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxLuminance : public PfxTest::TextureTest {
protected:
    void TearDown() override
    {
        for (IGPUQueryOcclusion* q : m_queries) q->Release();
        m_queries.clear();
        for (CGPUResourceManage* o : m_objects) o->Release();
        m_objects.clear();
        IGPUBaseQuery::SetResultClock(nullptr); // the fixture gives the timeout back
        PfxTest::TextureTest::TearDown();
    }

    // The utility on a device seen through the seam (its queries can be held back or lost), optionally one
    // without occlusion queries.
    void Start(bool noOcclusionQueries = false)
    {
        m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
        if (noOcclusionQueries) m_seam->inject("IDirect3DDevice9::CreateQuery", D3DERR_NOTAVAILABLE);
        m_gpu = CreateDevice(m_seam->device());
        Util();
        Capture::clear(); // the failed checks of the technique tables of stages not built here
        m_seam->queryGetData = [this](IDirect3DQuery9* real, void* data, DWORD size, DWORD flags) {
            if (m_lost) return D3DERR_DEVICELOST;
            if (m_holdQueries) return S_FALSE;
            return real->GetData(data, size, flags);
        };
    }

    IGPUQueryOcclusion* Query()
    {
        IGPUQueryOcclusion* q = nullptr;
        EXPECT_EQ(m_gpu->CreateQueryOcclusion(&q), S_OK);
        if (q) m_queries.push_back(q);
        return q;
    }

    // A float16 texture whose texel (0, 0) is the colour, point-sampled.
    CRenderTexture* Texel(PfxRef::Color c)
    {
        PfxRef::Image image(4, 4, c);
        CRenderTexture* t = Source(image, GPUFMT_A16B16G16R16F);
        t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
        return t;
    }

    template <typename T>
    T* Keep(T* object)
    {
        m_objects.push_back(object);
        return object;
    }

    CTextureLuminance* Luminance(CRenderTexture* source, int channels, int factor)
    {
        CTextureLuminance* l = Keep(PFX_NEW("test") CTextureLuminance("test"));
        EXPECT_EQ(l->Initialize(source, channels, factor), S_OK);
        EXPECT_EQ(l->InitializeDevice(m_gpu), S_OK);
        return l;
    }

    std::vector<IGPUQueryOcclusion*> m_queries;
    std::vector<CGPUResourceManage*> m_objects;
    bool m_holdQueries = false;
    bool m_lost = false;
};

// The mean of an 8-bit image reduced in box steps as the measurement does: each step averages 2 x 2 texels
// (1 x 2 or 2 x 1 where a side is 1 already) and stores 8 bits.
PfxRef::Color BoxMean(PfxRef::Image image)
{
    while (image.width > 1 || image.height > 1) {
        const int w = std::max(image.width / 2, 1), h = std::max(image.height / 2, 1);
        PfxRef::Image next(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                PfxRef::Color sum;
                int n = 0;
                for (int dy = 0; dy < (image.height > 1 ? 2 : 1); ++dy)
                    for (int dx = 0; dx < (image.width > 1 ? 2 : 1); ++dx, ++n)
                        sum = sum + image.at(2 * x + dx < image.width ? 2 * x + dx : x, 2 * y + dy);
                next.at(x, y) = sum * (1.0f / n);
            }
        PfxRef::Quantize(next, PfxRef::TARGET_UNORM8);
        image = next;
    }
    return image.at(0, 0);
}

float Weighted(const PfxRef::Color& c)
{
    return 0.222015f * c.r + 0.706655f * c.g + 0.07133f * c.b;
}

} // namespace

// ---- analysis --------------------------------------------------------------------------------------------

TEST_F(PfxLuminance, AnalysisCountsTheRampValuesBelowEachChannel)
{
    Start();
    // Texel (0, 0): red -0.25, green 0.5, blue 1.0, alpha 1.5 (the rest of the texture differs).
    PfxRef::Image image(4, 4, PfxRef::Color(0.9f, 0.1f, 0.2f, 0.3f));
    image.at(0, 0) = PfxRef::Color(-0.25f, 0.5f, 1.0f, 1.5f);
    CRenderTexture* t = Source(image, GPUFMT_A16B16G16R16F);
    t->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5));
    IGPUQueryOcclusion* q[4] = {Query(), Query(), Query(), Query()};
    ASSERT_EQ(InScene([&] { return m_util->AnalyzeLuminance(t->GetGPUTexture(), q, 4, nullptr); }), S_OK);
    const int32_t expected[4] = {0, 128, 255, 256};
    for (int i = 0; i < 4; ++i) {
        int32_t count = -1;
        ASSERT_EQ(q[i]->GetResult(&count, true), S_OK);
        EXPECT_EQ(count, expected[i]) << "channel " << i;
    }
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{});
    EXPECT_EQ(CRenderTexture::GetCurrentRenderTexturePtr(0), nullptr); // the measurement target is let go

    // Two channels: luminance (default weights) then alpha.
    CRenderTexture* grey = Texel(PfxRef::Color(0.25f, 0.25f, 0.25f, 0.75f));
    ASSERT_EQ(InScene([&] { return m_util->AnalyzeLuminance(grey->GetGPUTexture(), q, 2, nullptr); }), S_OK);
    VECTORT4<float> weight;
    m_util->GetEffect()->GetVectorArray(m_util->RefShaderSet().hfx.afRGBA_Modulate, &weight, 1);
    EXPECT_EQ(weight, VECTORT4<float>(0.0f, 0.0f, 0.0f, 1.0f)); // the last channel drawn: alpha
    int32_t counts[2];
    ASSERT_EQ(q[0]->GetResult(&counts[0], true), S_OK);
    ASSERT_EQ(q[1]->GetResult(&counts[1], true), S_OK);
    EXPECT_EQ(counts[0], 64); // ramp values 0 .. 63 lie below 0.25 (the weights add up to 1)
    EXPECT_EQ(counts[1], 192);
    ASSERT_EQ(InScene([&] { return m_util->AnalyzeLuminance(grey->GetGPUTexture(), q, 1, nullptr); }), S_OK);
    m_util->GetEffect()->GetVectorArray(m_util->RefShaderSet().hfx.afRGBA_Modulate, &weight, 1);
    EXPECT_EQ(weight, VECTORT4<float>(0.298912f, 0.586611f, 0.114478f, 0.0f));

    // Refused: channel counts outside 1..4 and a missing query, before any query is begun.
    IGPUQueryOcclusion* withNull[2] = {q[0], nullptr};
    m_seam->resetCalls();
    Capture::clear();
    EXPECT_EQ(m_util->AnalyzeLuminance(grey->GetGPUTexture(), q, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_util->AnalyzeLuminance(grey->GetGPUTexture(), q, 5, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_util->AnalyzeLuminance(grey->GetGPUTexture(), withNull, 2, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_util->AnalyzeLuminance(nullptr, q, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_seam->calls("IDirect3DQuery9::Issue"), 0);
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"nChannels >= 1 && nChannels <= 4", L"nChannels >= 1 && nChannels <= 4",
                                         L"pQueryOcclusion"}));
}

TEST_F(PfxLuminance, CombinePassesWeighMaximiseAndFrame)
{
    Start();
    const PfxRef::Sampler point{PfxRef::FILTER_POINT, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    const PfxRef::Sampler linear{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};
    PfxRef::Image images[3] = {PfxRef::Image::Gradient(16, 16), PfxRef::Image::HdrRamp(16, 16, 0.9f),
                               PfxRef::Image::Gradient(8, 8)};
    CRenderTexture* sources[3];
    for (int i = 0; i < 3; ++i) {
        sources[i] = Source(images[i], GPUFMT_A8R8G8B8);
        sources[i]->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(8 + i));
    }
    CRenderTexture* dst = MakeTexture(16, 16, GPUFMT_A8R8G8B8);
    const VECTORT4<float> weights[3] = {VECTORT4<float>(0.25f), VECTORT4<float>(0.5f, 0.25f, 0.125f, 1.0f),
                                        VECTORT4<float>(0.2f)};
    // A source of the destination's size is point-sampled, the 8 x 8 one filtered (it covers the same area).
    auto sample = [&](int i, float u, float v) { return PfxRef::Sample(images[i], i == 2 ? linear : point, u, v); };
    struct Case {
        float scale, gamma;
        bool nullWeights;
    };
    for (const Case& c : {Case{1.0f, 1.0f, false}, Case{2.0f, 1.0f, true}, Case{0.5f, 2.0f, false}}) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + ", gamma " + std::to_string(c.gamma));
        ASSERT_EQ(InScene([&] {
                      return m_util->DrawTexturesMadLumGamma(dst, 3, sources, c.nullWeights ? nullptr : weights,
                                                             c.scale, c.gamma, 0, true);
                  }),
                  S_OK);
        ExpectMatches(dst, PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
                          PfxRef::Color sum;
                          for (int i = 0; i < 3; ++i) {
                              const VECTORT4<float> w = c.nullWeights ? VECTORT4<float>(1.0f) : weights[i];
                              sum = sum + sample(i, u, v) * PfxRef::Color(w.x, w.y, w.z, w.w) * c.scale;
                          }
                          if (c.gamma != 1.0f) {
                              const float L = (sum.r + sum.g + sum.b) / 3.0f;
                              const float f = std::pow(std::min(std::max(L, 0.0f), 65000.0f), 1.0f / c.gamma) /
                                  (L + std::ldexp(1.0f, -22));
                              sum = PfxRef::Color(sum.r * f, sum.g * f, sum.b * f, sum.a);
                          }
                          return sum;
                      }));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(int(sources[i]->GetGPUTexture()->GetSamplerStateMode()), 8 + i);
    }

    // Maximum colour: rgb = max over the sources of texel * weight, times the colour; alpha 0.
    const float scalars[3] = {0.8f, 0.6f, 1.0f};
    const VECTORT4<float> colour(1.0f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(InScene([&] { return m_util->DrawTexturesMaxColor(dst, 3, sources, colour, scalars, 1.0f, 0, true); }),
              S_OK);
    ExpectMatches(dst, PfxRef::DrawQuad(16, 16, {0, 0, 16, 16}, {0, 0, 1, 1}, [&](float u, float v) {
                      PfxRef::Color m;
                      for (int i = 0; i < 3; ++i) {
                          const PfxRef::Color s = sample(i, u, v) * scalars[i];
                          for (int k = 0; k < 3; ++k) m[k] = std::max(m[k], s[k]);
                      }
                      return PfxRef::Color(m.r * colour.x, m.g * colour.y, m.b * colour.z, 0.0f);
                  }));

    // More sources than the passes hold are refused before anything is bound.
    CRenderTexture* many[17];
    for (CRenderTexture*& s : many) s = sources[0];
    EXPECT_EQ(m_util->DrawTexturesMadLumGamma(dst, 17, many, nullptr, 1.0f, 1.0f, 0, false), E_INVALIDARG);
    EXPECT_EQ(m_util->DrawTexturesMaxColor(dst, 17, many, colour, nullptr, 1.0f, 0, false), E_INVALIDARG);
    EXPECT_EQ(m_util->DrawTexturesMadLumGamma(dst, 2, many, nullptr, 1.0f, 1.0f, 0, false), S_OK);
    EXPECT_EQ(m_util->DrawTexturesMadLumGamma(nullptr, 2, many, nullptr, 1.0f, 1.0f, 0, false), E_INVALIDARG);

    // A one-pixel frame in the constant colour touches exactly the outermost ring; the effect's technique and
    // constants are as they were.
    const VECTORT4<float> black(0.0f), red(1.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(dst->Clear(&black), S_OK);
    const VECTORT4<float> marks[4] = {VECTORT4<float>(0.1f), VECTORT4<float>(0.2f), VECTORT4<float>(0.3f),
                                      VECTORT4<float>(0.4f)};
    m_util->GetEffect()->SetVectorArray(m_util->RefShaderSet().hfx.afRGBA_Constant, marks, 4);
    m_util->GetEffect()->SetTechnique(m_util->RefShaderSet().hfx.tech_Alpha[0]);
    ASSERT_EQ(InScene([&] {
                  Bind(dst);
                  return m_util->DrawRectGPU_ConstantColor(2, 3, 10, 8, 1, &red, FXDRAW_QUAD);
              }),
              S_OK);
    const PfxRef::Image frame = ReadBack(dst);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 12 && y >= 3 && y < 11;
            const bool ring = inside && (x == 2 || x == 11 || y == 3 || y == 10);
            EXPECT_EQ(frame.at(x, y).r, ring ? 1.0f : 0.0f) << x << ", " << y;
        }
    EXPECT_EQ(CurrentTechnique(), m_util->RefShaderSet().hfx.tech_Alpha[0]);
    VECTORT4<float> after[4];
    m_util->GetEffect()->GetVectorArray(m_util->RefShaderSet().hfx.afRGBA_Constant, after, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], marks[i]);
    EXPECT_EQ(m_util->GetHandle_tech_ConstantColor(1), m_util->RefShaderSet().hfx.tech_ConstantColor);
    EXPECT_EQ(m_util->GetHandle_tech_ConstantColor(4), m_util->RefShaderSet().hfx.tech_ConstantColorO4[3]);
}

// ---- texture luminance -----------------------------------------------------------------------------------

TEST_F(PfxLuminance, ReductionChainSizes)
{
    Start();
    struct Case {
        uint32_t w, h;
        int factor;
        std::vector<std::pair<uint32_t, uint32_t>> chain;
    };
    const Case cases[] = {
        {256, 128, 2, {{128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}}},
        {256, 256, 3, {{86, 86}, {29, 29}, {10, 10}, {4, 4}, {2, 2}}},
        {300, 200, 1, {{128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}}}, // floor powers of two; 1 as 2
        {4, 4, 0, {{2, 2}}},
        {2, 64, 2, {}},
        {64, 2, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " by " + std::to_string(c.factor));
        CRenderTexture* source = MakeTexture(c.w, c.h, GPUFMT_A8R8G8B8);
        CTextureLuminance* l = Luminance(source, 1, c.factor);
        ASSERT_EQ(l->GetNumResizeWorks(), int(c.chain.size()));
        for (size_t i = 0; i < c.chain.size(); ++i) {
            EXPECT_EQ(l->GetResizeWork(int(i))->GetWidth(), c.chain[i].first);
            EXPECT_EQ(l->GetResizeWork(int(i))->GetHeight(), c.chain[i].second);
            EXPECT_EQ(l->GetResizeWork(int(i))->GetFormat(), GPUFMT_A8R8G8B8);
        }
        EXPECT_EQ(l->GetLuminanceTexture()->GetWidth(), 1u);
        EXPECT_EQ(l->GetAnalyzeMode(), TLANA_ASYNCPIXELCOUNT);
        EXPECT_EQ(l->GetNumProcChannels(), 1);
    }
    // Refused channel counts.
    CTextureLuminance* bad = Keep(PFX_NEW("test") CTextureLuminance(""));
    Capture::clear();
    EXPECT_EQ(bad->Initialize(nullptr, 5, 2), E_INVALIDARG);
    EXPECT_EQ(bad->Initialize(nullptr, 0, 2), E_INVALIDARG);
}

TEST_F(PfxLuminance, MeasuresTheMeanOfAKnownImageInEachReadBackMode)
{
    for (bool pixelCount : {true, false}) {
        SCOPED_TRACE(pixelCount ? "occlusion pixel counts" : "synchronous read-back");
        Start(!pixelCount);
        PfxRef::Image image = PfxRef::Image::Gradient(64, 32);
        for (PfxRef::Color& c : image.pixels) c = c * PfxRef::Color(0.9f, 0.6f, 1.0f, 1.0f);
        CRenderTexture* source = Source(image, GPUFMT_A8R8G8B8);
        CTextureLuminance* l = Luminance(source, 4, 2);
        ASSERT_EQ(l->GetAnalyzeMode(), pixelCount ? TLANA_ASYNCPIXELCOUNT : TLANA_SYNCREAD);
        EXPECT_EQ(l->GetNumProcChannels(), pixelCount ? 4 : 0);
        EXPECT_EQ(l->UpdateResult(false), S_OK); // nothing pending
        EXPECT_EQ(l->IsReadyForBegin(), S_OK);
        ASSERT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), S_OK);
        EXPECT_EQ(l->GetAnalyzeTexture(), l->GetResizeWork(l->GetNumResizeWorks() - 1));
        // A second begin before the result is collected.
        if (pixelCount) {
            EXPECT_EQ(l->IsReadyForBegin(), E_UNEXPECTED);
            EXPECT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), E_UNEXPECTED);
        }
        HRESULT hr;
        for (int i = 0; (hr = l->UpdateResult(true)) == S_FALSE && i < 1000; ++i) Sleep(1);
        ASSERT_EQ(hr, S_OK);
        const PfxRef::Color mean = BoxMean(image);
        const VECTORT4<float> colour = l->GetResultColor(false);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(colour[k], mean[k], 2.5f / 255.0f) << "channel " << k;
        EXPECT_NEAR(l->GetResultLuminance(false), Weighted(PfxRef::Color(colour.x, colour.y, colour.z, 0)), 1e-5f);
        EXPECT_NEAR(l->GetResultLuminance(false), Weighted(mean), 2.5f / 255.0f);
        EXPECT_EQ(l->IsReadyForBegin(), S_OK);
        // Measuring again without a source takes the texture measured last.
        ASSERT_EQ(InScene([&] { return l->BeginAnalyze(nullptr, false); }), S_OK);
        for (int i = 0; (hr = l->UpdateResult(true)) == S_FALSE && i < 1000; ++i) Sleep(1);
        EXPECT_NEAR(l->GetResultLuminance(true), Weighted(mean), 2.5f / 255.0f);
        TearDown();
        SetUp();
    }
}

TEST_F(PfxLuminance, OneChannelCountsReadAsFractionsOf255)
{
    Start();
    struct Case {
        PfxRef::Color texel;
        float luminance;
    };
    // White lets all 256 ramp pixels through (the default weights add up to just above 1): read as 1.0.
    // A grey reads as its byte within one count.
    for (const Case& c : {Case{PfxRef::Color(1.0f), 1.0f}, Case{PfxRef::Color(0.0f), 0.0f},
                          Case{PfxRef::Color(0.4f, 0.4f, 0.4f, 1.0f), 102.5f / 255.0f}}) {
        CRenderTexture* source = MakeTexture(1, 1, GPUFMT_A8R8G8B8);
        Upload(source, PfxRef::Image(1, 1, c.texel));
        CTextureLuminance* l = Luminance(source, 1, 2);
        EXPECT_EQ(l->GetNumResizeWorks(), 0);
        ASSERT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), S_OK);
        EXPECT_EQ(l->GetAnalyzeTexture(), source); // no step: the source itself
        EXPECT_NEAR(l->GetResultLuminance(true), c.luminance,
                    c.luminance == 0.0f || c.luminance == 1.0f ? 1e-6f : 0.51f / 255.0f);
        EXPECT_EQ(l->GetResultColor(true).w, 0.0f);
    }
}

TEST_F(PfxLuminance, QueriesThatNeverAnswerAndALostDevice)
{
    Start();
    CRenderTexture* source = MakeTexture(8, 8, GPUFMT_A8R8G8B8);
    Upload(source, PfxRef::Image(8, 8, PfxRef::Color(0.5f, 0.5f, 0.5f, 1.0f)));
    CTextureLuminance* l = Luminance(source, 3, 2);
    // Nothing measured yet and no source: refused, nothing pending.
    EXPECT_EQ(InScene([&] { return l->BeginAnalyze(nullptr, true); }), E_INVALIDARG);
    EXPECT_EQ(l->IsReadyForBegin(), S_OK);
    // A measurement the device refuses to start is not left pending.
    m_seam->inject("IDirect3DQuery9::Issue", D3DERR_INVALIDCALL);
    EXPECT_TRUE(_FAILED(InScene([&] { return l->BeginAnalyze(source, true); })));
    m_seam->clear("IDirect3DQuery9::Issue");
    EXPECT_EQ(l->IsReadyForBegin(), S_OK);
    ASSERT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), S_OK);
    // Never answered: polls say "still working"; a flushed read waits, bounded, and leaves it pending.
    m_holdQueries = true;
    EXPECT_EQ(l->UpdateResult(false), S_FALSE);
    EXPECT_EQ(l->UpdateResult(true), S_FALSE);
    IGPUBaseQuery::SetResultTimeout(50);
    static unsigned long long s_now;
    s_now = 0;
    IGPUBaseQuery::SetResultClock([]() { return s_now += 10; });
    Capture::clear();
    EXPECT_EQ(l->GetResultLuminance(true), -1.0f);
    EXPECT_NE(Capture::text().find("IGPUQueryOcclusion::GetResult(): no result after 5 polls (50 ms).\n"),
              std::string::npos);
    EXPECT_EQ(l->IsReadyForBegin(), E_UNEXPECTED);
    // The answer arrives: the measurement completes.
    IGPUBaseQuery::SetResultClock(nullptr);
    IGPUBaseQuery::SetResultTimeout(kPatientResultTimeout);
    m_holdQueries = false;
    HRESULT hr = S_FALSE;
    for (int i = 0; i < 2000 && (hr = l->UpdateResult(true)) == S_FALSE; ++i) Sleep(1);
    EXPECT_EQ(hr, S_OK);
    EXPECT_NEAR(l->GetResultLuminance(false), 128.0f / 255.0f, 1.5f / 255.0f);

    // Lost while pending: the loss is passed on; after the device comes back the object measures again.
    ASSERT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), S_OK);
    m_lost = true;
    EXPECT_EQ(l->UpdateResult(false), D3DERR_DEVICELOST);
    EXPECT_EQ(l->GetResultLuminance(false), -1.0f);
    ASSERT_EQ(l->UninitializeDevice(), S_OK);
    m_lost = false;
    ASSERT_EQ(l->InitializeDevice(m_gpu), S_OK);
    EXPECT_EQ(l->IsReadyForBegin(), S_OK);
    ASSERT_EQ(InScene([&] { return l->BeginAnalyze(source, true); }), S_OK);
    EXPECT_NEAR(l->GetResultLuminance(true), 128.0f / 255.0f, 1.5f / 255.0f);
}

// ---- manager ---------------------------------------------------------------------------------------------

namespace {

class PfxLuminanceManage : public PfxLuminance {
protected:
    CTextureLuminanceManage* Manager(int type, uint32_t w, uint32_t h)
    {
        CTextureLuminanceManage* m = Keep(PFX_NEW("test") CTextureLuminanceManage("exposure"));
        EXPECT_EQ(m->InitializeWithParam(type, w, h), S_OK);
        EXPECT_EQ(m->InitializeDevice(m_gpu), S_OK);
        return m;
    }

    // Measures a flat grey of `byte` / 255 that completes after `frames` Update calls.
    void Measure(CTextureLuminanceManage* m, int byte, int frames, float exposure = 1.0f, float M = 64.0f)
    {
        Upload(m->GetSourceTexture(),
               PfxRef::Image(8, 8, PfxRef::Color(byte / 255.0f, byte / 255.0f, byte / 255.0f, 1.0f)));
        ASSERT_EQ(m->IsResultReady(), S_OK);
        ASSERT_EQ(InScene([&] { return m->BeginAnalyze(exposure, M, 0.0f, 0.0f, true); }), S_OK);
        m_holdQueries = true;
        for (int i = 1; i < frames; ++i) ASSERT_EQ(m->Update(), S_OK);
        m_holdQueries = false;
        WaitForQueries(m);
        ASSERT_EQ(m->Update(), S_OK); // collected here
    }

    // The device has answered the measurement's last query (the manager then collects at its next Update).
    void WaitForQueries(CTextureLuminanceManage* m)
    {
        CTextureLuminance* l = m->GetQueryLuminance();
        IGPUQueryOcclusion* last = l->GetQuery(l->GetNumProcChannels() - 1);
        HRESULT hr = S_FALSE;
        for (int i = 0; i < 2000 && (hr = last->IsReady(true)) == S_FALSE; ++i) Sleep(1);
        ASSERT_EQ(hr, S_OK);
    }
};

} // namespace

TEST_F(PfxLuminanceManage, DefaultsHistoryIndexAndSetters)
{
    Start();
    CTextureLuminanceManage* m = Manager(TLMNGAT_RGBA, 8, 8);
    EXPECT_STREQ(m->GetName(), "CTextureLuminanceManage exposure");
    EXPECT_STREQ(m->GetQueryLuminance()->GetName(),
                 "CTextureLuminance CTextureLuminanceManage exposure::m_pQueryLuminance");
    EXPECT_EQ(m->GetDelayFrames(), 4);
    EXPECT_EQ(m->GetAdaptationFactor(), 0.25f);
    EXPECT_EQ(m->GetTonemapType(), HDRTMAP_REINHARD);
    EXPECT_EQ(m->GetResult(), 0.0f);
    EXPECT_EQ(m->GetScreenLuminance(), 0.0f);
    EXPECT_EQ(m->RefResultColor(), VECTORT4<float>(0.0f));
    EXPECT_EQ(m->GetQueryLuminance()->GetNumProcChannels(), 4);
    ASSERT_EQ(m->Update(), S_OK); // nothing measured: the outputs stay
    EXPECT_EQ(m->GetResult(), 0.0f);
    EXPECT_EQ(m->SetTonemapType(-1), S_OK);
    EXPECT_EQ(m->GetTonemapType(), 2);
    m->SetTonemapType(7);
    EXPECT_EQ(m->GetTonemapType(), 7);
    // The delay stays inside 0..15: 16 would wrap the 17 slots and reverse the interpolation.
    const std::pair<int, int> delays[] = {{16, 15}, {15, 15}, {100, 15}, {-3, 0}, {0, 0}};
    for (const auto& d : delays) {
        m->SetDelayFrames(d.first);
        EXPECT_EQ(m->GetDelayFrames(), d.second) << d.first;
    }
    for (int k = 0; k < 17; ++k) EXPECT_EQ(m->GetHistoryIndex(k), k);
    EXPECT_EQ(m->GetHistoryIndex(-1), 16);
    EXPECT_EQ(CTextureLuminanceManage::GetNumChannels(TLMNGAT_DEPTH), 3);
    EXPECT_EQ(CTextureLuminanceManage::GetNumChannels(TLMNGAT_LUMINANCE), 1);
    EXPECT_EQ(CTextureLuminanceManage::GetNumChannels(TLMNGAT_RGBA), 4);
    EXPECT_EQ(CTextureLuminanceManage::GetNumChannels(TLMNGAT_UNKNOWN), 0);

    // LogLerp: the geometric mean at 0.5, a at 0, and 0 stays 0 (the epsilon keeps the logarithm finite).
    EXPECT_NEAR(CTextureLuminanceManage::LogLerp(2.0f, 8.0f, 0.5f), 4.0f, 1e-5f);
    EXPECT_EQ(CTextureLuminanceManage::LogLerp(3.0f, 8.0f, 0.0f), 3.0f);
    EXPECT_NEAR(CTextureLuminanceManage::LogLerp(0.0f, 0.0f, 0.5f), 0.0f, 1e-30f);
    EXPECT_TRUE(std::isfinite(CTextureLuminanceManage::LogLerp(0.0f, 5.0f, 0.5f)));

    // Refused records.
    CTextureLuminanceManage* bad = Keep(PFX_NEW("test") CTextureLuminanceManage(nullptr));
    EXPECT_STREQ(bad->GetName(), "CTextureLuminanceManage");
    EXPECT_EQ(bad->Initialize(nullptr), E_INVALIDARG);
    EXPECT_EQ(bad->InitializeWithParam(TLMNGAT_UNKNOWN, 8, 8), E_INVALIDARG);
    EXPECT_EQ(bad->InitializeWithParam(TLMNGAT_NUM_ANALYZETYPES, 8, 8), E_INVALIDARG);
    EXPECT_TRUE(_FAILED(bad->InitializeWithParam(TLMNGAT_RGB, 0, 8)));
}

TEST_F(PfxLuminanceManage, DelayedAndInterpolatedOutputOverScriptedFrames)
{
    Start();
    // Three channels: a grey of byte c reads exactly c / 255 (one luminance channel would count the ramp
    // value equal to it too, as its weights add up to just above 1).
    CTextureLuminanceManage* m = Manager(TLMNGAT_RGB, 8, 8);
    m->SetTonemapType(HDRTMAP_LINEAR); // the result is the measured luminance over the exposure
    m->SetDelayFrames(0);
    m->SetAdaptationFactor(1.0f);
    const float a = 51.0f / 255.0f, b = 204.0f / 255.0f;
    Measure(m, 51, 2, 2.0f);
    // Stored in this call: t = 0, the output is still the previous (initial) value.
    EXPECT_EQ(m->GetScreenLuminance(), 0.0f);
    // The new measurement took 2 calls: half way after one more, there after two, and it stays.
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), a / 2.0f, 1e-5f);
    EXPECT_NEAR(m->GetResult(), (a / 2.0f) / ((1.0f + 2.0f) / 2.0f), 1e-5f); // exposures interpolated too
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), a, 1e-5f);
    EXPECT_NEAR(m->GetResult(), a / 2.0f, 1e-5f);
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), a, 1e-5f);

    // Adaptation 0.5: the smoothed value moves half way. This measurement took 4 calls (3 before it began):
    // the output moves a quarter of the way per call.
    m->SetAdaptationFactor(0.5f);
    const float ab = (a + b) / 2.0f;
    Measure(m, 204, 1);
    EXPECT_NEAR(m->GetScreenLuminance(), a, 1e-5f);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(m->Update(), S_OK);
        EXPECT_NEAR(m->GetScreenLuminance(), a + (ab - a) * i / 4.0f, 1e-6f) << i;
    }
    // A delay of 1 shows the measurement before the newest (the first one, done).
    m->SetDelayFrames(1);
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), a, 1e-5f);
    Measure(m, 204, 1);
    EXPECT_NEAR(m->GetScreenLuminance(), a, 1e-5f); // t = 0: the older of the two delayed entries
    for (int i = 0; i < 4; ++i) ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), ab, 1e-5f);

    // Adaptation 0: nothing moves from the values SetExposure put in every slot.
    const VECTORT4<float> grey(0.3f);
    m->SetExposure(0.3f, grey, 1.5f, 64.0f, 0.0f, 0.0f, true);
    EXPECT_NEAR(m->GetResult(), 0.2f, 1e-5f);
    m->SetAdaptationFactor(0.0f);
    Measure(m, 204, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), 0.3f, 1e-5f);
    EXPECT_EQ(m->RefResultColor(), grey);
}

TEST_F(PfxLuminanceManage, ReinhardUndoneAndDepthDecoded)
{
    Start();
    CTextureLuminanceManage* m = Manager(TLMNGAT_RGB, 8, 8);
    m->SetDelayFrames(0);
    m->SetAdaptationFactor(1.0f);
    Measure(m, 128, 1, 4.0f, 64.0f);
    ASSERT_EQ(m->Update(), S_OK);
    const float y = m->GetScreenLuminance();
    EXPECT_NEAR(y, 128.0f / 255.0f, 1.5f / 255.0f);
    // REINHARD undone with U = 1, over the exposure.
    EXPECT_NEAR(m->GetResult(), HDRTMAP_InverseReinhard(y, 64.0f, 1.0f) / 4.0f, 1e-5f);

    // The depth manager decodes green (high byte) and blue (low byte) and blends in log space.
    CTextureLuminanceManage* depth = Manager(TLMNGAT_DEPTH, 1, 1);
    depth->SetDelayFrames(0);
    depth->SetAdaptationFactor(1.0f);
    Upload(depth->GetSourceTexture(), PfxRef::Image(1, 1, PfxRef::Color(0.0f, 128.0f / 255.0f, 64.0f / 255.0f, 1.0f)));
    ASSERT_EQ(InScene([&] { return depth->BeginAnalyze(1.0f, 1.0f, 0.5f, 100.0f, true); }), S_OK);
    WaitForQueries(depth);
    ASSERT_EQ(depth->Update(), S_OK);
    ASSERT_EQ(depth->Update(), S_OK);
    const float z = 128.0f / 256.0f + 64.0f / 65536.0f; // 0.5 * 255 / 256 of green 0.5 would be 0.498046875
    EXPECT_NEAR(depth->GetResult(), -100.0f * 0.5f / ((100.0f - 0.5f) * z - 100.0f), 1e-3f);
}

TEST_F(PfxLuminanceManage, ANeverAnsweringMeasurementAndADeviceReset)
{
    Start();
    CTextureLuminanceManage* m = Manager(TLMNGAT_LUMINANCE, 8, 8);
    m->SetDelayFrames(0);
    m->SetAdaptationFactor(1.0f);
    m->SetTonemapType(HDRTMAP_LINEAR);
    Upload(m->GetSourceTexture(), PfxRef::Image(8, 8, PfxRef::Color(0.6f)));
    ASSERT_EQ(InScene([&] { return m->BeginAnalyze(1.0f, 64.0f, 0.0f, 0.0f, true); }), S_OK);
    // Never answered: every frame says "still measuring", nothing is stored, no new measurement may begin.
    m_holdQueries = true;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(m->Update(), S_OK);
    EXPECT_EQ(m->GetScreenLuminance(), 0.0f);
    EXPECT_EQ(m->IsResultReady(), E_UNEXPECTED);
    EXPECT_EQ(InScene([&] { return m->BeginAnalyze(1.0f, 64.0f, 0.0f, 0.0f, true); }), E_UNEXPECTED);
    // Lost: the loss is returned, the outputs are recomputed from the unchanged history.
    m_holdQueries = false;
    m_lost = true;
    EXPECT_EQ(m->Update(), D3DERR_DEVICELOST);
    EXPECT_EQ(m->GetScreenLuminance(), 0.0f);
    // The reset: the device part goes and comes back; the defaults return and measuring works again.
    ASSERT_EQ(m->UninitializeDevice(), S_OK);
    m_lost = false;
    ASSERT_EQ(m->InitializeDevice(m_gpu), S_OK);
    EXPECT_EQ(m->GetDelayFrames(), 4);
    EXPECT_EQ(m->IsResultReady(), S_OK);
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_EQ(m->GetScreenLuminance(), 0.0f); // no phantom measurement from before the reset
    m->SetDelayFrames(0);
    m->SetAdaptationFactor(1.0f);
    Upload(m->GetSourceTexture(), PfxRef::Image(8, 8, PfxRef::Color(0.6f)));
    Measure(m, 153, 1); // two calls since the reset
    ASSERT_EQ(m->Update(), S_OK);
    ASSERT_EQ(m->Update(), S_OK);
    EXPECT_NEAR(m->GetScreenLuminance(), 153.0f / 255.0f, 1.5f / 255.0f);
}
