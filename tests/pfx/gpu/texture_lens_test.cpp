// The lens distortion: the fit of the lens to the field of view, single points mapped through the lens both
// ways, the distorted image drawn against the CPU reference, and the refused inputs.
#include "MotionTestFixture.h"

#include <ppfx/PfxPostEffectTypes.h>

#include <cmath>
#include <limits>

using namespace PPFX;
using PfxTest::Capture;

namespace {

class PfxLensDistortion : public PfxTest::MotionTest {};

// Lens arguments in the order of the texture utility's lens calls.
struct Lens {
    float fov = 1.0f, aspect = 2.0f, power = 0.0f;
    float border = 0.0f, pincushionLimit = 0.0f, barrelLimit = 0.0f, pincushionScale = 0.0f;
    float edgeRatio = 0.1f, vignette = 0.0f;
    int base = PFXDISTFOV_VERTICAL;
    float scale = 1.0f;

    PfxRef::LensSettings Reference() const
    {
        PfxRef::LensSettings s;
        s.fov = fov;
        s.aspect = aspect;
        s.power = power;
        s.border = border;
        s.pincushionLimit = pincushionLimit;
        s.barrelLimit = barrelLimit;
        s.pincushionScale = pincushionScale;
        s.base = base;
        s.scale = scale;
        s.edgeRatio = edgeRatio;
        s.vignettePower = vignette;
        return s;
    }
    void Fit(float* fFov, float* fAspectX, float* fAspectY, float* k) const
    {
        EXPECT_EQ(CTextureUtil::CalculateLensDistortionFit(fov, aspect, power, border, pincushionLimit, barrelLimit,
                                                           pincushionScale, base, scale, fFov, fAspectX, fAspectY, k),
                  S_OK);
    }
    VECTORT2<float> Map(bool screenToSource, VECTORT2<float> position) const
    {
        return CTextureUtil::CalculateLensDistortionParameters(screenToSource, position, fov, aspect, power, border,
                                                               pincushionLimit, barrelLimit, pincushionScale, base,
                                                               scale);
    }
};

} // namespace

TEST_F(PfxLensDistortion, FitToTheFieldOfView)
{
    Capture::clear();
    // The diagonal base at 16:9: the image's half-diagonal is 1 in lens coordinates.
    Lens diagonal;
    diagonal.aspect = 16.0f / 9.0f;
    diagonal.power = 0.5f;
    diagonal.base = PFXDISTFOV_DIAGONAL;
    float fov = 0, ax = 0, ay = 0, k = 0;
    diagonal.Fit(&fov, &ax, &ay, &k);
    EXPECT_NEAR(ay, 9.0 / std::sqrt(337.0), 1e-6);
    EXPECT_NEAR(ax, 16.0 / std::sqrt(337.0), 1e-6);
    EXPECT_NEAR(fov, 2 * std::atan(std::tan(0.5) * std::sqrt(337.0) / 9.0), 1e-5);
    EXPECT_EQ(k, 0.5f);

    // The power against the field of view with the border B = 1.2 (pincushion limit 0.6, barrel limit 1.8).
    struct Case {
        float fov;
        double power;
    };
    const double p = 0.8;
    const Case cases[] = {
        {1.2f, 0.0},                           // at the border: no distortion
        {1.5f, p * std::cbrt(0.3 / 0.6)},      // barrel side, below the limit
        {1.8f, p},                             // at the barrel limit
        {2.5f, p},                             // beyond it
        {0.9f, p * (0.9 - 1.2) / (1.2 - 0.6)}, // pincushion side
        {0.6f, -p},                            // at the pincushion limit
        {0.3f, -p},                            // below it
    };
    for (const Case& c : cases) {
        for (int base = PFXDISTFOV_VERTICAL; base <= PFXDISTFOV_DIAGONAL; ++base) {
            SCOPED_TRACE(std::to_string(c.fov) + " base " + std::to_string(base));
            Lens lens;
            lens.fov = c.fov;
            lens.aspect = 1.5f;
            lens.power = float(p);
            lens.border = 1.2f;
            lens.pincushionLimit = 0.6f;
            lens.barrelLimit = 1.8f;
            lens.pincushionScale = 0.9f;
            lens.base = base;
            lens.scale = 1.25f;
            lens.Fit(&fov, &ax, &ay, &k);
            EXPECT_NEAR(k, c.power, 1e-6);
            const PfxRef::LensFit fit = PfxRef::FitLens(lens.Reference());
            EXPECT_NEAR(fov, fit.fov, 1e-5);
            EXPECT_NEAR(ax, fit.aspectX, 1e-6);
            EXPECT_NEAR(ay, fit.aspectY, 1e-6);
            // Without a border (0, or outside (0, pi)) neither the field of view nor the power change.
            for (const float none : {0.0f, 3.5f}) {
                lens.border = none;
                lens.scale = 1.0f;
                lens.base = PFXDISTFOV_VERTICAL;
                lens.Fit(&fov, &ax, &ay, &k);
                EXPECT_FLOAT_EQ(fov, c.fov);
                EXPECT_EQ(k, float(p));
                EXPECT_EQ(ax, 1.5f);
                EXPECT_EQ(ay, 1.0f);
            }
        }
    }
    // A zoom of 2 halves the extents and widens the field of view: 2 atan(2 tan(fov / 2)).
    Lens zoom;
    zoom.scale = 2.0f;
    zoom.Fit(&fov, &ax, &ay, &k);
    EXPECT_FLOAT_EQ(ax, 1.0f);
    EXPECT_FLOAT_EQ(ay, 0.5f);
    EXPECT_NEAR(fov, 2 * std::atan(2 * std::tan(0.5)), 1e-6);
    EXPECT_TRUE(AssertConditions().empty());
    // An unknown base is reported and fits nothing.
    zoom.base = 3;
    zoom.Fit(&fov, &ax, &ay, &k);
    EXPECT_EQ(ax, 0.0f);
    EXPECT_EQ(ay, 0.0f);
    EXPECT_EQ(AssertConditions(),
              std::vector<std::wstring>{L"eFovBase == PFXDISTFOV_VERTICAL || eFovBase == PFXDISTFOV_HORIZONTAL || "
                                        L"eFovBase == PFXDISTFOV_DIAGONAL"});
    // Null outputs are skipped.
    EXPECT_EQ(CTextureUtil::CalculateLensDistortionFit(1, 1, 1, 0, 0, 0, 0, 0, 1, nullptr, nullptr, nullptr, nullptr),
              S_OK);
}

TEST_F(PfxLensDistortion, PointsThroughTheLens)
{
    struct Case {
        const char* name;
        Lens lens;
        VECTORT2<float> fixed[2]; // points the lens keeps in place: the ends of the fitted extent
    };
    Lens barrel, pincushion, diagonal;
    barrel.power = 1.0f;
    pincushion.power = -0.6f;
    pincushion.base = PFXDISTFOV_HORIZONTAL;
    pincushion.aspect = 1.5f;
    diagonal.power = 1.0f;
    diagonal.base = PFXDISTFOV_DIAGONAL;
    diagonal.aspect = 16.0f / 9.0f;
    diagonal.fov = 1.3f;
    const Case cases[] = {
        {"barrel, vertical", barrel, {{0.5f, 0.0f}, {0.5f, 1.0f}}},
        {"pincushion, horizontal", pincushion, {{0.0f, 0.5f}, {1.0f, 0.5f}}},
        {"diagonal", diagonal, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool toSource : {true, false}) {
            const VECTORT2<float> centre = c.lens.Map(toSource, VECTORT2<float>(0.5f, 0.5f));
            EXPECT_EQ(centre.x, 0.5f);
            EXPECT_EQ(centre.y, 0.5f);
            for (const VECTORT2<float>& f : c.fixed) {
                const VECTORT2<float> mapped = c.lens.Map(toSource, f);
                EXPECT_NEAR(mapped.x, f.x, 1e-5);
                EXPECT_NEAR(mapped.y, f.y, 1e-5);
            }
        }
        // A grid: each point as the reference maps it; with the power 1 the reverse mapping brings it back.
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const VECTORT2<float> point(0.05f + 0.1125f * i, 0.05f + 0.1125f * j);
                const VECTORT2<float> source = c.lens.Map(true, point);
                double u = point.x, v = point.y;
                PfxRef::MapLensPoint(c.lens.Reference(), true, u, v);
                EXPECT_NEAR(source.x, u, 1e-5) << i << ", " << j;
                EXPECT_NEAR(source.y, v, 1e-5) << i << ", " << j;
                double su = source.x, sv = source.y;
                PfxRef::MapLensPoint(c.lens.Reference(), false, su, sv);
                const VECTORT2<float> back = c.lens.Map(false, source);
                EXPECT_NEAR(back.x, su, 1e-5) << i << ", " << j;
                EXPECT_NEAR(back.y, sv, 1e-5) << i << ", " << j;
                if (c.lens.power == 1.0f) {
                    EXPECT_NEAR(back.x, point.x, 1e-4) << i << ", " << j;
                    EXPECT_NEAR(back.y, point.y, 1e-4) << i << ", " << j;
                }
            }
    }
    // The pass's own direction (screen to source) with a barrel lens reads an off-centre pixel from nearer the
    // centre: the middle of the image is magnified.
    const VECTORT2<float> source = barrel.Map(true, VECTORT2<float>(0.7f, 0.5f));
    EXPECT_LT(source.x, 0.7f);
    EXPECT_GT(source.x, 0.5f);
    EXPECT_EQ(source.y, 0.5f);
}

TEST_F(PfxLensDistortion, DistortedImageAgainstTheReference)
{
    Util();
    PfxRef::Image image = PfxRef::Image::Checkerboard(64, 32, 4, PfxRef::Color(0.9f, 0.7f, 0.2f, 1.0f),
                                                      PfxRef::Color(0.1f, 0.3f, 0.6f, 0.5f));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) image.at(x, y).b += 0.3f * x / 64;
    CRenderTexture* src = Source(image, GPUFMT_A16B16G16R16F);
    // The pass sets linear filtering and keeps the texture's addressing: clamp here.
    src->GetGPUTexture()->SetSamplerStateMode(static_cast<EGPU_SAMPLERSTATEMODE>(5)); // point, clamp
    CRenderTexture* dst = Filled(64, 32, GPUFMT_A16B16G16R16F, PfxRef::Color(0.0f));
    const PfxRef::Sampler clamp{PfxRef::FILTER_LINEAR, PfxRef::ADDRESS_CLAMP, PfxRef::Color()};

    struct Case {
        const char* name;
        Lens lens;
    };
    Case cases[4];
    cases[0].name = "barrel, vertical base";
    cases[0].lens.power = 0.7f;
    cases[1].name = "pincushion, diagonal base, edge fade";
    cases[1].lens.power = -0.5f;
    cases[1].lens.base = PFXDISTFOV_DIAGONAL;
    cases[1].lens.edgeRatio = 0.3f;
    cases[1].lens.vignette = 2.0f;
    cases[1].lens.fov = 1.4f;
    cases[2].name = "no power, horizontal base, zoomed; the aspect from the source";
    cases[2].lens.base = PFXDISTFOV_HORIZONTAL;
    cases[2].lens.scale = 1.2f;
    cases[2].lens.aspect = 0.0f;
    cases[3].name = "border fit on the barrel side";
    cases[3].lens.power = 0.9f;
    cases[3].lens.border = 0.8f;
    cases[3].lens.barrelLimit = 1.6f;
    cases[3].lens.fov = 1.2f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lens& l = c.lens;
        ASSERT_EQ(InScene([&] {
                      return m_util->DrawRectGPU_LensDistortion(
                          src, dst, l.fov, l.aspect, l.power, l.border, l.pincushionLimit, l.barrelLimit,
                          l.pincushionScale, l.edgeRatio, l.vignette, l.base, l.scale, FXFMT_RGB_RGB, 0);
                  }),
                  S_OK);
        EXPECT_EQ(m_util->GetEffect()->GetCurrentTechnique(), m_util->RefShaderSet().hfx.tech_LensDistortion[1]);
        PfxRef::LensSettings settings = l.Reference();
        if (settings.aspect <= 0) settings.aspect = 2.0;
        ExpectNear(dst, PfxRef::LensDistortion(image, clamp, 64, 32, 1.0, 1.0, settings), 4e-3);
        EXPECT_EQ(src->GetGPUTexture()->GetSamplerStateMode(), 4) << "linear filtering, the addressing kept";
    }
    // Without power the frame is the source through the four-tap filter: the centre of a flat cell unchanged.
    const PfxRef::Image flat = ReadBack(dst);
    EXPECT_NEAR(flat.at(2, 2).r, image.at(2, 2).r, 1e-3);
}

TEST_F(PfxLensDistortion, RefusedInputsDrawNothing)
{
    m_seam.reset(new VeskTest::D3D9Seam(D3DDevice()));
    m_gpu = CreateDevice(m_seam->device());
    Util();
    PfxRef::Image image = PfxRef::Image::Gradient(32, 16);
    CRenderTexture* src = Source(image, GPUFMT_A8R8G8B8);
    CRenderTexture* dst = Filled(32, 16, GPUFMT_A8R8G8B8, PfxRef::Color(0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        CRenderTexture *src, *dst;
        float fov;
        int base;
        float scale;
        HRESULT result;
    };
    const Case cases[] = {
        {"no source", nullptr, dst, 1.0f, 0, 1.0f, E_INVALIDARG},
        {"no destination", src, nullptr, 1.0f, 0, 1.0f, E_INVALIDARG},
        {"the source as destination", src, src, 1.0f, 0, 1.0f, E_INVALIDARG},
        {"an unknown base", src, dst, 1.0f, 3, 1.0f, E_INVALIDARG},
        {"a field of view of NaN", src, dst, nan, 0, 1.0f, E_INVALIDARG},
        {"a field of view of 0", src, dst, 0.0f, 0, 1.0f, E_INVALIDARG},
        {"a half turn", src, dst, 3.2f, 0, 1.0f, E_INVALIDARG},
        {"a zoom of 0", src, dst, 1.0f, 0, 0.0f, E_INVALIDARG},
    };
    auto draw = [&](CRenderTexture* s, CRenderTexture* d, float fov, int base, float scale) {
        return InScene([&] {
            return m_util->DrawRectGPU_LensDistortion(s, d, fov, 0.0f, 0.5f, 0, 0, 0, 0, 0.1f, 0, base, scale,
                                                      FXFMT_RGB_RGB, 0);
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_seam->resetCalls();
        EXPECT_EQ(draw(c.src, c.dst, c.fov, c.base, c.scale), c.result);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
        EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    }
    // Without the filtered technique: E_NOTIMPL, reported, nothing bound or drawn.
    FXHANDLE& technique = m_util->RefShaderSet().hfx.tech_LensDistortion[1];
    const FXHANDLE saved = technique;
    technique = 0;
    Capture::clear();
    m_seam->resetCalls();
    EXPECT_EQ(draw(src, dst, 1.0f, 0, 1.0f), E_NOTIMPL);
    technique = saved;
    EXPECT_EQ(AssertConditions(), std::vector<std::wstring>{L"hTech"});
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::SetRenderTarget"), 0);
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    // A destination the device refuses to bind: its failure, nothing drawn.
    m_seam->resetCalls();
    m_seam->inject("IDirect3DDevice9::SetRenderTarget", D3DERR_INVALIDCALL);
    EXPECT_EQ(draw(src, dst, 1.0f, 0, 1.0f), D3DERR_INVALIDCALL);
    m_seam->clear("IDirect3DDevice9::SetRenderTarget");
    EXPECT_EQ(m_seam->calls("IDirect3DDevice9::DrawIndexedPrimitiveUP"), 0);
    ExpectNear(dst, PfxRef::Image(32, 16, PfxRef::Color(0.0f)), 0.0);
    // A wrong encoding pair is reported and drawn as the default one.
    Capture::clear();
    EXPECT_EQ(InScene([&] {
                  return m_util->DrawRectGPU_LensDistortion(src, dst, 1.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0.1f, 0, 0, 1.0f,
                                                            FXFMT_LOGRGB_LOGRGB, 0);
              }),
              S_OK);
    // (by the pass and by its drawing core)
    EXPECT_EQ(AssertConditions(),
              (std::vector<std::wstring>{L"eFormat == FXFMT_RGB_RGB", L"eFormat == FXFMT_RGB_RGB"}));
}
